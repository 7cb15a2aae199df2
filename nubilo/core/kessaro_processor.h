#pragma once

// One online backup: the worker that checks the account, hands the settings to the
// engine, launches it and polls its progress, and the event notifier that turns the
// engine's log messages into rows of the progress dialog. Both report only by window
// messages (progress_messages.h).

#include "kessaro_adapter/facade/crawler_facade.h"
#include "nubilo/core/threaded_processor.h"

#include <mutex>
#include <string>
#include <vector>

namespace Kessaro {

// Runs the account check on the worker's thread; true when the account may be used.
// Rows and the status line go to `window` when it is not null.
bool CheckAccount(HWND window, const std::u16string& login, const std::u16string& password);

class CKessaroProcessor : public CThreadedProcessor {
public:
    CKessaroProcessor(std::u16string login, std::u16string password, std::vector<std::u16string> folders,
                      std::vector<std::u16string> extensions, std::vector<std::u16string> excludedFolders);
    ~CKessaroProcessor() override;

    int Run() override;
    void RestartRunningBackup(bool restart) override;
    void SetEndCode(int endCode) override { endCode_ = endCode; }

private:
    // The steps after the account check; false with the end message and flag set when
    // the engine could not be launched.
    void RunBackup(std::u16string& endMessage, int& endFlag);
    void PollProgress(std::u16string& endMessage);
    void SendStatus(const std::u16string& text);
    void SendRow(const std::u16string& operation, const std::u16string& status);

    const std::u16string login_;
    const std::u16string password_;
    const std::vector<std::u16string> folders_;
    const std::vector<std::u16string> extensions_;
    const std::vector<std::u16string> excludedFolders_;
    std::atomic<int> endCode_{0};
};

// The one process-wide notifier: its log face turns each engine log message into rows
// and a status line for the progress window it holds; its status face only takes its
// lock. The window is given by the progress dialog when it opens and taken back when
// it ends, so late messages go nowhere.
class CEventNotifier : public Quillon::SignalEventNotification2<KessaroNative::CrawlerLogMessage*, bool>,
                       public Quillon::SignalEventNotification1<OnActiveStatusChangedTag> {
public:
    void notify(KessaroNative::CrawlerLogMessage* message, bool flag) override;
    void notify(int status) override;

    void SetWindow(HWND window);
    HWND Window();

    KessaroAdapted::LogSubscriber* LogFace() { return this; }
    KessaroAdapted::StatusSubscriber* StatusFace() { return this; }

private:
    // Serialises the messages; the window has its own lock so that the dialog's thread
    // can take it back while a message waits for that thread.
    std::mutex messageLock_;
    std::mutex windowLock_;
    HWND window_ = nullptr;
};

CEventNotifier& EventNotifier();

// The file name that a log message shows for a path (see the notifier).
std::u16string LogFileName(std::u16string path);

} // namespace Kessaro
