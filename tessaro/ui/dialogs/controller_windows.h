#pragma once

// The program's implementations of the windows the controller opens through
// tessaro/interfaces/: the controller's dialogs (the message box with "do not
// ask again", the simple progress window, the splash screen, the outgoing-server
// dialog, the password prompt and the skin) and the copy commands' windows (the
// progress window and the file-open chooser) and the synchronisation's progress
// window in its container. Each registers itself for its life, so the program
// makes one of each at start-up:
//
//     ControllerDialogs controllerDialogs;
//     CopyWindows copyWindows;
//     SyncWindows syncWindows;

#include "tessaro/interfaces/controller_dialogs.h"
#include "tessaro/interfaces/copy_windows.h"
#include "tessaro/interfaces/sync_progress_window.h"

#include <functional>
#include <memory>
#include <string>

class CSimpleSplashScreen;
class CWnd;

class ControllerDialogs : public IControllerDialogs {
public:
    ControllerDialogs();
    ~ControllerDialogs() override;
    ControllerDialogs(const ControllerDialogs&) = delete;
    ControllerDialogs& operator=(const ControllerDialogs&) = delete;

    int AskWithDoNotAsk(const std::u16string& message, int mode, bool offerDoNotAsk, bool& doNotAsk) override;
    std::unique_ptr<IProgress> CreateSimpleProgress(int pictureKind, int barCount) override;
    // Hides the splash screen ShowSplashScreen showed, after its minimum time.
    void HideSplashScreen() override;
    int ShowSmtpConfiguration(SmtpConfigurationAnswer& answer) override;
    int EnterPassword(std::u16string& password) override;
    int GetSkin() override;
    int SetSkin(int skinId) override;
    void InitializeSkinColours(int skinId) override;

    // The splash screen, made and shown at the start; false when the skin kit
    // could not paint it (it then stays hidden).
    bool ShowSplashScreen();
    // The password prompt (its window belongs to the set-up dialogs); without one
    // EnterPassword answers Cancel.
    void SetPasswordPrompt(std::function<int(std::u16string& password)> prompt);
    // What loads a skin's colour set as the program's colours (the calendar's
    // colours); without one nothing is loaded.
    void SetSkinColoursLoader(std::function<void(int skinId)> loader);

private:
    std::unique_ptr<CSimpleSplashScreen> cSplash;
    std::function<int(std::u16string&)> cPasswordPrompt;
    std::function<void(int)> cSkinColours;
};

class CopyWindows : public ICopyWindows {
public:
    CopyWindows();
    ~CopyWindows() override;
    CopyWindows(const CopyWindows&) = delete;
    CopyWindows& operator=(const CopyWindows&) = delete;

    std::unique_ptr<IProgressWindow> CreateProgressWindow(int pictureKind, int barCount) override;
    int ChooseFilesToOpen(const std::u16string& text, bool multipleSelection,
                          std::list<std::u16string>& selection) override;
};

class SyncWindows : public ISyncWindows {
public:
    SyncWindows();
    ~SyncWindows() override;
    SyncWindows(const SyncWindows&) = delete;
    SyncWindows& operator=(const SyncWindows&) = delete;

    // The progress window (template 165) inside its container (template 413), shown
    // and centred; none when the windows cannot be made.
    std::unique_ptr<ISyncProgressWindow> OpenSyncProgress(int progressFlag, bool withBackButtons) override;
    bool EnableMainWindow(bool enable) override;

    // Told with the container when the window shows (`atEnd` false) and when its end
    // report waits for the user (true).
    using ShownListener = std::function<void(CWnd& container, bool atEnd)>;
    void SetOnShown(ShownListener listener) { cOnShown = std::move(listener); }

private:
    ShownListener cOnShown;
};
