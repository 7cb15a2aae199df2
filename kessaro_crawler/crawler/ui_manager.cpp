/*
 * Turns the controller's reports into messages on the outgoing channel and runs the main loop.
 * Wire supplies the loop's parts and has to come before Run; the loop skips parts that are not
 * set. Each pass shows the status, flushes batched messages, executes queued commands, pauses and
 * then handles at most one key. The loop ends through the stop flag or through "q", and both ways
 * call the target's Shutdown before marking the manager finished.
 */
#include "kessaro_crawler/crawler/ui_manager.h"

#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/pipe_channel.h"
#include "kessaro_crawler/crawler/pipe_messages.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "platform/text/encoding.h"

#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <mutex>
#include <thread>

namespace tvn::crawler {

namespace {

// Goes from false to true once and is not cleared here.
std::atomic<bool> processLoopFinished{false};
// Tells the manager made by Instance from others in the process, whose end must not count as the
// end of the main loop.
std::atomic<const UI::MacUIManager*> processManager{nullptr};

// The progress text's field holds 1 000 characters with its terminator.
constexpr std::size_t ProgressTextCharacters = 999;

class StandardInputKeys : public UI::ConsoleKeys {
public:
    // A poll time of 0 returns at once, so the loop is not held up. read bypasses stdio buffering,
    // which could hide waiting characters from the next poll; at end of input it returns 0, which
    // counts as no key.
    std::optional<char> NextKey() override {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, 0) != 1 || (input.revents & POLLIN) == 0)
            return std::nullopt;
        char key = 0;
        if (::read(STDIN_FILENO, &key, 1) != 1)
            return std::nullopt;
        return key;
    }
};

void Toggle(std::atomic<bool>& flag) {
    flag = !flag;
}

} // namespace

bool MainLoopFinished() {
    return processLoopFinished;
}

namespace UI {

void UIManager::Notify(const std::u16string& text, float fraction, const std::u16string&) {
    ShowProgress(text, fraction);
}

std::string FormatMainLoopStatus(const MainLoopStatus& status) {
    std::string line;
    if (status.crawling)
        line += "Crawling... ";
    // toBackup counts what is still left, so the total is the sum: 2 left and 1 done give 100 / 3,
    // shown as 33.3.
    const std::size_t total = status.toBackup + status.backedUp;
    const double share = total == 0 ? 0.0 : static_cast<double>(status.backedUp) * 100.0 / static_cast<double>(total);
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.1f", share);
    line += "To Backup: " + std::to_string(status.toBackup) + " Backed up: " + std::to_string(status.backedUp) +
            " (" + percent + "%)" + " Failures: " + std::to_string(status.failures) + "\n";
    line += "Status: " + platform::Utf16ToUtf8(status.cycleState) + "\n";
    return line;
}

std::unique_ptr<ConsoleKeys> MakeStandardInputKeys() {
    return std::make_unique<StandardInputKeys>();
}

MacUIManager::MacUIManager(PipeChannel& outgoing) : outgoing_(outgoing) {}

MacUIManager& MacUIManager::Instance() {
    // The initialiser runs once even if threads make the first call together, and processManager
    // is set before anyone gets the pointer, so a loop cannot finish unrecognised.
    static MacUIManager* manager = [] {
        auto* made = new MacUIManager(GetOutgoingChannel());
        processManager = made;
        return made;
    }();
    return *manager;
}

void MacUIManager::Wire(MainLoopWiring wiring) {
    wiring_ = std::move(wiring);
}

void MacUIManager::NotifyBackupSuspended() {
    outgoing_.Send(PipeMessageBackupSuspended(), false, false);
}

void MacUIManager::NotifyBackupStarting() {
    outgoing_.Send(PipeMessageBackupActivated(), false, false);
}

void MacUIManager::ShowProgress(const std::u16string& text, float fraction) {
    // Longer text is cut to the field's size; for shorter text substr takes what there is.
    outgoing_.Send(PipeMessageProgressNotification(std::u16string_view(text).substr(0, ProgressTextCharacters), fraction),
                   false, false);
}

void MacUIManager::LaunchAddress(const std::u16string& address, const std::u16string& query) {
    outgoing_.Send(PipeMessageLaunchURL(address, query, false), true, false);
}

void MacUIManager::LaunchAddressWithText(const std::u16string& address, const std::u16string& text) {
    outgoing_.Send(PipeMessageLaunchURL(address, text, true), true, false);
}

void MacUIManager::ShowStatus() {
    // Read on each pass, so a changed mode shows at the next one. 0 prints nothing, 2 clears the
    // screen first, and other values print below the earlier output.
    const std::int32_t mode = RunOptions::Instance().statusDisplayMode;
    if (mode == 0 || !wiring_.status || wiring_.out == nullptr)
        return;
    std::ostream& out = *wiring_.out;
    // The console is cleared with the terminal's own escape, not through a shell.
    if (mode == 2)
        out << "\x1b[2J\x1b[H";
    out << FormatMainLoopStatus(wiring_.status());
    out.flush();
}

bool MacUIManager::HandleKey(char key) {
    RunOptions& options = RunOptions::Instance();
    CrawlerCommandTarget* target = wiring_.target;
    switch (key) {
    case '0': {
        options.verbose = false;
        options.dumpCrawler = false;
        // These two switches live in the shared configuration and change under its lock; the two
        // above are atomics and need none.
        const std::lock_guard guard(Configuration::Lock());
        Configuration::Instance().dumpRequests = false;
        Configuration::Instance().dumpResponses = false;
        return true;
    }
    case '1':
        Toggle(options.verbose);
        return true;
    case '2':
        Toggle(options.dumpCrawler);
        return true;
    case '3': {
        const std::lock_guard guard(Configuration::Lock());
        Configuration::Instance().dumpRequests = !Configuration::Instance().dumpRequests;
        return true;
    }
    case '4': {
        const std::lock_guard guard(Configuration::Lock());
        Configuration::Instance().dumpResponses = !Configuration::Instance().dumpResponses;
        return true;
    }
    case 'f':
        if (target != nullptr)
            target->RefreshBackup();
        return true;
    case 'r':
        if (target != nullptr)
            target->RestartBackup();
        return true;
    case 's':
        if (target != nullptr)
            target->Suspend();
        return true;
    case 'q':
        if (wiring_.out != nullptr)
            *wiring_.out << "\n";
        if (target != nullptr)
            target->Shutdown();
        // Run returns directly on false and does not reach EndLoop, so the newline, Shutdown and
        // this mark are done here, and Shutdown is called once.
        MarkFinished();
        return false;
    // Unknown characters, such as the newline after a typed key, are ignored and the loop goes on.
    default:
        return true;
    }
}

void MacUIManager::EndLoop() {
    if (wiring_.out != nullptr) {
        *wiring_.out << "\n";
        wiring_.out->flush();
    }
    if (wiring_.target != nullptr)
        wiring_.target->Shutdown();
    // Comes after Shutdown, so whoever waits for MainLoopFinished goes on only once that call has
    // returned.
    MarkFinished();
}

void MacUIManager::MarkFinished() {
    finished_ = true;
    if (this == processManager)
        processLoopFinished = true;
}

void MacUIManager::Run() {
    // The flag is looked at only between passes, so after Quit the current pass, with its pause,
    // is still completed.
    while (!stop_) {
        if (wiring_.ensurePipeHandler)
            wiring_.ensurePipeHandler();
        ShowStatus();
        outgoing_.FlushBatch();
        // Commands run on the loop's own thread; without a target they stay in the queue.
        if (wiring_.commands != nullptr && wiring_.target != nullptr)
            wiring_.commands->ExecuteAll(*wiring_.target);
        std::this_thread::sleep_for(wiring_.pause);
        if (RunOptions::Instance().daemon || !wiring_.keys)
            continue;
        // One key per pass: with the default pause of 1000 ms, three waiting keys take about three
        // seconds.
        const std::optional<char> key = wiring_.keys->NextKey();
        if (key && !HandleKey(*key))
            return;
    }
    EndLoop();
}

} // namespace UI

} // namespace tvn::crawler
