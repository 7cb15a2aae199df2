#pragma once

// The crawler has no window: what a user sees is the controlling program at the
// other end of the pipes, plus the console status and single-key commands. The
// controller reports through UIManager; MacUIManager turns the reports into pipe
// messages and owns the main loop.

#include "kessaro_crawler/crawler/crawler_threads.h"
#include "kessaro_crawler/crawler/pipe_server.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

namespace tvn::crawler {

class PipeChannel;

namespace UI {

// Something the controller hands over to be run later (not run by this program).
class Invocation {
public:
    virtual ~Invocation() = default;
    virtual void Invoke() = 0;
};

class UIManager : public Quillon::SignalEventNotification3<const std::u16string&, float, const std::u16string&>,
                  public Quillon::SignalEventNotification0 {
public:
    ~UIManager() override = default;

    // The dispatcher manager's progress.
    void Notify(const std::u16string& text, float fraction, const std::u16string& second) override;
    // The argument-less signal: the controller is ready.
    void Notify() override { NotifyControllerReady(); }

    virtual bool IsAvailable() = 0;
    virtual void PromptAccountProblem() = 0;
    virtual void NotifyLoadingBegins() = 0;
    virtual void NotifyOther() = 0;
    virtual void NotifyLoadingEnded() = 0;
    virtual void NotifySuspending() = 0;
    virtual void NotifyBackupSuspended() = 0;
    virtual void NotifyDelayedStart(std::int64_t delay) = 0;
    virtual void NotifyPreparationBegins() = 0;
    virtual void NotifyPreparationEnded() = 0;
    virtual void NotifyBackupStarting() = 0;
    virtual void ShowProgress(const std::u16string& text, float fraction) = 0;
    virtual void NotifyShutdownEnded() = 0;
    virtual void NotifyStartRequested() = 0;
    virtual void Quit() = 0;
    virtual bool VetoConfigurationSave() = 0;
    virtual bool Query(std::int64_t value) = 0;
    virtual void PostInvocation(std::unique_ptr<Invocation> invocation) = 0;
    virtual void NotifyValue(std::int64_t value) = 0;
    virtual void LaunchAddress(const std::u16string& address, const std::u16string& query) = 0;
    virtual void LaunchAddressWithText(const std::u16string& address, const std::u16string& text) = 0;
    virtual bool ShowFileInformation(const std::u16string& first, const std::u16string& second) = 0;
    virtual void NotifyControllerReady() = 0;
    virtual void Run() {}

    // Raised when a user interface appears.
    SignalEvent<Quillon::OnUIAppearingTag> uiAppearing;
};

// What the status line shows.
struct MainLoopStatus {
    bool crawling = false;
    std::size_t toBackup = 0;
    std::size_t backedUp = 0;
    std::int64_t failures = 0;
    std::u16string cycleState;
};

// "Crawling... To Backup: ..." and "Status: ..." lines; the share is 0.0 % when
// both queues are empty.
std::string FormatMainLoopStatus(const MainLoopStatus& status);

// Keys typed on the console: the next character, none when nothing waits.
class ConsoleKeys {
public:
    virtual ~ConsoleKeys() = default;
    virtual std::optional<char> NextKey() = 0;
};
// Standard input, read without waiting.
std::unique_ptr<ConsoleKeys> MakeStandardInputKeys();

// What the main loop reaches. The process-wide loop is wired by the controller.
struct MainLoopWiring {
    CrawlerCommandTarget* target = nullptr;
    CommandQueue* commands = nullptr;
    PipeChannel* outgoing = nullptr;
    std::function<void()> ensurePipeHandler;
    std::function<MainLoopStatus()> status;
    std::ostream* out = nullptr;
    std::unique_ptr<ConsoleKeys> keys;
    // One pass's pause; tests shorten it.
    std::chrono::milliseconds pause{1000};
};

class MacUIManager : public UIManager {
public:
    explicit MacUIManager(PipeChannel& outgoing);

    // The process-wide one, on the outgoing channel; never destroyed.
    static MacUIManager& Instance();
    void Wire(MainLoopWiring wiring);

    bool IsAvailable() override { return true; }
    void PromptAccountProblem() override {}
    void NotifyLoadingBegins() override {}
    void NotifyOther() override {}
    void NotifyLoadingEnded() override {}
    void NotifySuspending() override {}
    void NotifyBackupSuspended() override;
    void NotifyDelayedStart(std::int64_t) override {}
    void NotifyPreparationBegins() override {}
    void NotifyPreparationEnded() override {}
    void NotifyBackupStarting() override;
    void ShowProgress(const std::u16string& text, float fraction) override;
    void NotifyShutdownEnded() override {}
    void NotifyStartRequested() override {}
    void Quit() override { stop_ = true; }
    bool VetoConfigurationSave() override { return false; }
    bool Query(std::int64_t) override { return false; }
    void PostInvocation(std::unique_ptr<Invocation>) override {}
    void NotifyValue(std::int64_t) override {}
    void LaunchAddress(const std::u16string& address, const std::u16string& query) override;
    void LaunchAddressWithText(const std::u16string& address, const std::u16string& text) override;
    bool ShowFileInformation(const std::u16string&, const std::u16string&) override { return false; }
    void NotifyControllerReady() override {}

    // The main loop: runs until the stop flag is set or "q" is typed.
    void Run() override;

    bool StopRequested() const { return stop_; }
    bool Finished() const { return finished_; }

private:
    void ShowStatus();
    // False when the loop must end at once.
    bool HandleKey(char key);
    void EndLoop();
    void MarkFinished();

    PipeChannel& outgoing_;
    MainLoopWiring wiring_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> finished_{false};
};

} // namespace UI

// The finished flag of the process's main loop (the service waits for it).
bool MainLoopFinished();

} // namespace tvn::crawler
