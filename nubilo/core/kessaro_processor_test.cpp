#include "nubilo/core/kessaro_processor.h"

#include "nubilo/core/plugin_state.h"
#include "nubilo/core/plugin_texts.h"
#include "nubilo/core/progress_messages.h"
#include "nubilo/core/test_support/dialog_reading.h"
#include "nubilo/core/test_support/facade_double.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/localization.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

using nubilo::Text;
using nubilo::testing::FacadeDouble;
using nubilo::testing::InstantSleep;
using nubilo::testing::Progress;
using Events = std::vector<std::u16string>;
using Calls = std::vector<std::string>;

// Decimal digits are plain ASCII, so widening them character by character gives the right UTF-16
// text.
std::u16string Number(std::uint64_t value) {
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// A window standing in for the progress dialog: every message becomes one line,
// with the texts a sent message points to copied while it is handled.
class ProgressRecorder {
public:
    ProgressRecorder() {
        log_.handler = [this](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
            // The lock covers the event list, which the tests read through Taken while messages
            // may still be arriving.
            std::lock_guard lock(mutex_);
            switch (message) {
            case WM_PROGRESS_RANGE: events_.push_back(u"range " + Number(wParam)); return 0;
            case WM_PROGRESS_POSITION: events_.push_back(u"position " + Number(wParam)); return 0;
            case WM_PROGRESS_STATUS:
                events_.push_back(u"status " + std::u16string(reinterpret_cast<const char16_t*>(lParam)));
                return 0;
            case WM_PROGRESS_ROW: {
                // A null pointer is written as "(null)", which keeps it apart from an empty text.
                // The percentage loses its fraction: 50.9 would be recorded as 50.
                const auto* row = reinterpret_cast<const ProgressRow*>(lParam);
                events_.push_back(u"row " + std::u16string(row->operation ? row->operation : u"(null)") + u" | " +
                                  std::u16string(row->status ? row->status : u"(null)") + u" | " +
                                  Number(static_cast<std::uint64_t>(row->percent)));
                return 0;
            }
            case WM_PROGRESS_END: events_.push_back(u"end " + Number(wParam) + u" " + Number(lParam)); return 0;
            case WM_PROGRESS_ACTIVE: events_.push_back(u"active " + Number(wParam)); return 0;
            }
            return std::nullopt;
        };
        // Created after the handler is set, so the window never exists without its recorder.
        window_ = platform::testing::CreateRecordingWindow(log_);
    }
    // The handler captures `this`; destroying the window in the destructor's body, before the
    // members go, keeps it from touching a dead list or mutex.
    ~ProgressRecorder() { DestroyWindow(window_); }

    HWND Window() const { return window_; }
    Events Taken() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // The events of one kind ("row ", "range ", ...).
    Events Only(const std::u16string& prefix) {
        Events kept;
        for (const auto& event : Taken()) {
            // A search from the back that starts at position 0 can match only there, so this tests
            // for a prefix. The space that callers put after the word belongs to the match.
            if (event.rfind(prefix, 0) == 0)
                kept.push_back(event);
        }
        return kept;
    }

    std::vector<UINT> Posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }

    // Handles the window's messages until the worker's thread has ended and the queue is empty.
    void PumpUntilEnded(CThreadRuner& worker) {
        // The deadline turns a worker that hangs into a failed test instead of a test run that
        // never ends.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        MSG message{};
        while (std::chrono::steady_clock::now() < deadline) {
            // Read before the queue is emptied. A worker that had already ended here can post
            // nothing more, so a pass that then finds no message proves the queue is done; reading
            // it afterwards could miss a late end message.
            const bool running = worker.IsRunning();
            bool any = false;
            // Looking into the queue also lets sent messages through to the window, which frees a
            // worker waiting in SendMessageW.
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                // What the queue hands out was posted; sent messages reach the window without it.
                if (message.hwnd == window_) {
                    // The lock ends with this block because the handler takes the same mutex
                    // during DispatchMessageW; holding it any longer would block this thread on
                    // itself.
                    std::lock_guard lock(mutex_);
                    posted_.push_back(message.message);
                }
                DispatchMessageW(&message);
                any = true;
            }
            if (!running && !any)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        FAIL() << "the worker did not end";
    }

private:
    platform::testing::MessageLog log_;
    HWND window_ = nullptr;
    std::mutex mutex_;
    Events events_;
    std::vector<UINT> posted_;
};

class KessaroProcessorTest : public ::testing::Test {
protected:
    void SetUp() override {
        nubilo::ResetPluginState();
        nubilo::State().profileName = u"Profile";
        GetLocalization().SetLanguage(1);
        facade_.SetOnlineProvider(2);
        // Cleared last, so that the call lists the tests compare begin with the run itself.
        facade_.ClearCalls();
    }

    std::unique_ptr<Kessaro::CKessaroProcessor> Worker() {
        // The three lists differ from each other, so one passed to the wrong facade call would
        // show. The folders have no drive letter and therefore reach the engine unchanged.
        return std::make_unique<Kessaro::CKessaroProcessor>(
            u"ann@example.org", u"secret", std::vector<std::u16string>{u"/home/ann/Documents", u"/home/ann/Pictures"},
            std::vector<std::u16string>{u"doc", u"xls"}, std::vector<std::u16string>{u"/home/ann/Documents/tmp"});
    }

    void Run(Kessaro::CKessaroProcessor& worker) {
        // The window must be set before the start, because the account check reports to it as the
        // worker's first visible step.
        worker.SetWindow(recorder_.Window());
        ASSERT_TRUE(worker.Start());
        recorder_.PumpUntilEnded(worker);
    }

    // Members are destroyed in reverse order, so the recorder's window goes first. A worker made
    // in a test is a local of that test and is gone before any of these.
    platform::testing::TestDriver driver_;
    FacadeDouble facade_;
    InstantSleep sleep_;
    ProgressRecorder recorder_;
};

TEST_F(KessaroProcessorTest, ARunCallsTheEngineInOrderAndEndsItselfWhenNothingRemainsAfterAHundredPolls) {
    // Only the first state has phase 1, which gives the single status 4467. Its file count of 0
    // posts no range, 40 posts one, and the second 40 none. The last state is repeated for the
    // remaining polls.
    facade_.progress = {Progress(0, 0, 1), Progress(40, 3), Progress(40, 12)};
    facade_.statsRemaining = 0;
    auto worker = Worker();
    Run(*worker);

    const auto calls = facade_.Calls();
    // Eleven calls of preparation and the first two polls; no statistics call stands between the
    // polls, since that starts at the hundredth.
    const Calls head(calls.begin(), calls.begin() + 13);
    EXPECT_EQ(head, (Calls{"SetBackupMode", "SetProfileName", "CreateCheckLogin", "SetCredentials",
                           "SetBackupFolders", "SetExtensionToBackupFilter", "SetBackupFoldersToExclude",
                           "LaunchKessaro", "NotifyServiceToWriteToPipe", "ApplyConfiguration",
                           "RestartDiskCrawling", "GetProgressInfo", "GetProgressInfo"}));
    // The hundredth poll is the first to ask for statistics; the answer is 0, so there is no
    // further poll.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetProgressInfo"), 100);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetBackupProgressStats"), 1);
    EXPECT_EQ(calls.back(), "StopKessaro");
    EXPECT_EQ(facade_.TextsPassed("SetProfileName"), std::vector<std::u16string>{u"Profile"});
    EXPECT_EQ(facade_.TextsPassed("LaunchKessaro"), std::vector<std::u16string>{u"Nubilo.exe"});
    EXPECT_EQ(facade_.ListsPassed(),
              (std::vector<std::vector<std::u16string>>{{u"/home/ann/Documents", u"/home/ann/Pictures"},
                                                        {u"doc", u"xls"},
                                                        {u"/home/ann/Documents/tmp"}}));
    // The scoped check object has been released by the time the run is over.
    EXPECT_EQ(facade_.OpenCheckLogins(), 0);

    EXPECT_EQ(recorder_.Only(u"range "), (Events{u"range 100", u"range 40"}));
    const Events positions = recorder_.Only(u"position ");
    ASSERT_EQ(positions.size(), 100U);
    EXPECT_EQ(positions[0], u"position 0");
    EXPECT_EQ(positions[1], u"position 3");
    EXPECT_EQ(positions[99], u"position 12");
    EXPECT_EQ(recorder_.Only(u"row "),
              (Events{u"row " + Text(4419) + u" | ann@example.org | 0", u"row " + Text(4419) + u" | " + Text(4420) + u" | 0",
                      u"row " + Text(4407) + u" | " + Text(4424) + u" | 0",
                      u"row " + Text(4425) + u" | " + Text(4432) + u" | 0"}));
    EXPECT_EQ(recorder_.Only(u"status "),
              (Events{u"status " + Text(4419), u"status " + Text(4455), u"status " + Text(4467),
                      u"status " + Text(4432)}));
    // Flag 0 because nothing failed, and end code 0 because SetEndCode was never called.
    EXPECT_EQ(recorder_.Taken().back(), u"end 0 0");
    // Counts and the end are posted; texts and rows are sent, since they point into the worker.
    const std::vector<UINT> posted = recorder_.Posted();
    EXPECT_EQ(std::count(posted.begin(), posted.end(), WM_PROGRESS_RANGE), 2);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), WM_PROGRESS_POSITION), 100);
    EXPECT_EQ(std::count(posted.begin(), posted.end(), WM_PROGRESS_END), 1);
    // 2 ranges, 100 positions and 1 end. A row or status that was posted instead of sent would
    // raise the sum.
    EXPECT_EQ(posted.size(), 103U);
    // Two seconds for the engine to start (in slices, so that a cancel ends them), a
    // hundred polls, three seconds for it to stop.
    EXPECT_EQ(sleep_.Count(100), 20 + 100 + 30);
}

// The program names its folders by its drive letters, with backslashes; the engine names
// them by the file system's paths under its root "C:", and backs nothing up under a
// folder named the program's way.
TEST_F(KessaroProcessorTest, FoldersNamedByTheProgramsDriveLettersReachTheEngineNamedItsWay) {
    facade_.statsRemaining = 0;
    // One folder has a letter and one has none, so both branches of the conversion run; the
    // excluded folder is converted like the chosen ones.
    Kessaro::CKessaroProcessor worker(u"ann@example.org", u"secret",
                                      {u"C:\\home\\ann\\Documents", u"/home/ann/Pictures"}, {u"doc"},
                                      {u"C:\\home\\ann\\Documents\\tmp"});
    Run(worker);
    EXPECT_EQ(facade_.ListsPassed(),
              (std::vector<std::vector<std::u16string>>{{u"C:/home/ann/Documents", u"/home/ann/Pictures"},
                                                        {u"doc"},
                                                        {u"C:/home/ann/Documents/tmp"}}));
}

TEST_F(KessaroProcessorTest, ARangeThatStaysZeroIsNeverPosted) {
    // With no progress set, the file count stays at the 0 that PollProgress starts from, so only
    // the provisional range of 100 goes out.
    facade_.statsRemaining = 0;
    auto worker = Worker();
    Run(*worker);
    EXPECT_EQ(recorder_.Only(u"range "), Events{u"range 100"});
}

// The engine's counts are 64-bit and signed; the messages carry 32 unsigned bits.
TEST_F(KessaroProcessorTest, CountsBelowZeroOrPastThirtyTwoBitsArePostedWithinTheirRange) {
    // The raw count is compared and only the posted value is clamped: -1 differs from the starting
    // 0 and is therefore posted, as 0. The second state exceeds 4294967295 in both counts and
    // arrives as that limit.
    facade_.progress = {Progress(-1, -3), Progress(5000000000, 5000000001)};
    facade_.statsRemaining = 0;
    auto worker = Worker();
    Run(*worker);
    EXPECT_EQ(recorder_.Only(u"range "), (Events{u"range 100", u"range 0", u"range 4294967295"}));
    const Events positions = recorder_.Only(u"position ");
    ASSERT_FALSE(positions.empty());
    EXPECT_EQ(positions.front(), u"position 0");
    EXPECT_EQ(positions.back(), u"position 4294967295");
}

TEST_F(KessaroProcessorTest, WhileFilesRemainTheStatisticsAreAskedOnEveryPollFromTheHundredth) {
    // The first question comes at poll 100 and the fifth, which finds nothing remaining, at poll
    // 104: 99 polls without a question and 5 with one.
    facade_.statsCallsUntilNothingRemains = 5;
    auto worker = Worker();
    Run(*worker);
    const auto calls = facade_.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetProgressInfo"), 104);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetBackupProgressStats"), 5);
}

TEST_F(KessaroProcessorTest, ARefusedAccountEndsAsInvalidWithoutLaunchingTheEngine) {
    facade_.login.loggedIn = false;
    facade_.login.authError = KessaroNative::Facade::UserAuthErrorPasswordNotValid;
    auto worker = Worker();
    Run(*worker);
    // The list ends with the check object: no credentials or folders were handed over, and no stop
    // is asked of an engine that never ran.
    EXPECT_EQ(facade_.Calls(), (Calls{"SetBackupMode", "SetProfileName", "CreateCheckLogin"}));
    // The check's own row comes first, with the reason; then Run shows the end message as a row
    // with an empty status and as the status line, before the end with flag 1.
    EXPECT_EQ(recorder_.Taken(),
              (Events{u"status " + Text(4419), u"row " + Text(4419) + u" | ann@example.org | 0",
                      u"row " + Text(4419) + u" | UserAuthErrorPasswordNotValid. | 0",
                      u"row Invalid Account |  | 0", u"status Invalid Account", u"end 1 0"}));
}

TEST_F(KessaroProcessorTest, AnEngineThatDoesNotStartEndsTheRunWithoutAStop) {
    facade_.launchSucceeds = false;
    auto worker = Worker();
    Run(*worker);
    EXPECT_EQ(facade_.Calls().back(), "LaunchKessaro");
    const Events events = recorder_.Taken();
    // The last three events are those Run adds after RunBackup has returned.
    EXPECT_EQ(Events(events.end() - 3, events.end()),
              (Events{u"row Error starting service. |  | 0", u"status Error starting service.", u"end 1 0"}));
}

TEST_F(KessaroProcessorTest, AnEngineOutOfReachIsStoppedAndTheRunFails) {
    facade_.pipeSucceeds = false;
    auto worker = Worker();
    Run(*worker);
    // The stop is the last facade call although the message follows it: Run shows the text only
    // after RunBackup has stopped the engine and waited.
    EXPECT_EQ(facade_.Calls().back(), "StopKessaro");
    EXPECT_EQ(recorder_.Taken().back(), u"end 1 0");
    // Text 4432, which closes a polled run, must not appear after the failure.
    EXPECT_EQ(recorder_.Only(u"status ").back(), u"status " + Text(4423));
}

// An engine failure inside the run must end the run, never the program.
TEST_F(KessaroProcessorTest, AnEngineErrorEndsTheRunAsFailedAndStopsTheEngine) {
    // This call comes before the launch, yet a stop is still expected: Run's handler cannot tell
    // how far the run got and asks for it in any case.
    facade_.failingFunction = "SetCredentials";
    auto worker = Worker();
    Run(*worker);
    EXPECT_EQ(facade_.Calls().back(), "StopKessaro");
    EXPECT_EQ(recorder_.Taken().back(), u"end 1 0");
    EXPECT_EQ(recorder_.Only(u"status ").back(), u"status " + Text(1302));
}

TEST_F(KessaroProcessorTest, TheAccountCheckNamesWhatWentWrong) {
    struct Case {
        nubilo::testing::LoginOutcome outcome;
        std::u16string text;
        bool success;
    };
    using KessaroNative::Facade::UserAuthError;
    // The first case combines a server error with a login and shows that the error wins. The last
    // uses a value outside the enumeration's names, which gives an empty text.
    const Case cases[] = {
        {{true, true, true, KessaroNative::Facade::UserAuthErrorNoError, 0}, Text(4421), false},
        {{false, false, true, KessaroNative::Facade::UserAuthErrorNoError, 0}, Text(4420), true},
        {{false, false, false, KessaroNative::Facade::UserAuthErrorNoError, 0}, u"UserAuthErrorNoError.", false},
        {{false, false, false, KessaroNative::Facade::UserAuthErrorGeneric, 0}, u"UserAuthErrorGeneric.", false},
        {{false, false, false, KessaroNative::Facade::UserAuthErrorNotExistant, 0}, u"UserAuthErrorNotExistant.", false},
        {{false, false, false, KessaroNative::Facade::UserAuthErrorAccountExpired, 0}, u"UserAuthErrorAccountExpired.", false},
        {{false, false, false, KessaroNative::Facade::UserAuthErrorAccountFull, 0}, u"UserAuthErrorAccountFull.", false},
        {{false, false, false, static_cast<UserAuthError>(9), 0}, u"", false},
    };
    for (const auto& testCase : cases) {
        facade_.login = testCase.outcome;
        ProgressRecorder recorder;
        std::atomic<bool> success{false};
        // The check sends its texts and waits for each to be handled, so it needs a thread of its
        // own while this one pumps.
        std::thread check([&] { success = Kessaro::CheckAccount(recorder.Window(), u"ann", u"pw"); });
        // The second row is the last thing CheckAccount sends, so once it is recorded the join
        // below cannot wait on an unhandled message.
        while (recorder.Only(u"row ").size() < 2)
            driver_.RunUntilIdle();
        check.join();
        EXPECT_EQ(success, testCase.success);
        EXPECT_EQ(recorder.Only(u"row ").back(), u"row " + Text(4419) + u" | " + testCase.text + u" | 0");
    }
    // With a null window nothing is sent, so the call can run on this thread; without a check
    // object it must return false.
    facade_.noCheckLogin = true;
    EXPECT_FALSE(Kessaro::CheckAccount(nullptr, u"ann", u"pw"));
}

// The engine runs from its launch on: a cancel must not wait for the start-up pause.
TEST_F(KessaroProcessorTest, ACancelDuringTheStartUpWaitStopsTheEngineAtOnce) {
    // Atomic because the sleep callback runs on the worker's thread.
    std::atomic<int> slices{0};
    auto worker = Worker();
    sleep_.onSleep = [&](DWORD) {
        if (++slices == 3)
            worker->Cancel();
    };
    Run(*worker);
    const auto calls = facade_.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetProgressInfo"), 0);
    EXPECT_EQ(calls.back(), "StopKessaro");
    // Three slices of the start-up wait, cut off by the cancel in the third, and then all thirty
    // of the stop wait.
    EXPECT_EQ(sleep_.Count(100), 3 + 30);
    // A cancel is not a failure, so the flag stays 0.
    EXPECT_EQ(recorder_.Taken().back(), u"end 0 0");
}

TEST_F(KessaroProcessorTest, AWorkerGoneAfterACancelHasEndedItsThread) {
    // Something always remains, so the run cannot end by itself and only the cancel can stop it.
    facade_.statsRemaining = 1;
    std::atomic<int> polls{0};
    sleep_.onSleep = [&](DWORD milliseconds) {
        if (milliseconds == 100)
            ++polls;
        // A short real pause keeps the worker from racing through its waits before this thread can
        // cancel.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    auto worker = Worker();
    // Nobody pumps messages in this test, so a window here would leave the worker stuck in its
    // first send.
    worker->SetWindow(nullptr);
    worker->Start();
    // Each 100 ms sleep counts, including the slices of the start-up wait, so the cancel may come
    // before the first poll.
    while (polls < 5)
        std::this_thread::yield();
    worker->Cancel();
    // The destructor joins the thread; the calls are read only after that.
    worker.reset();
    const auto calls = facade_.Calls();
    EXPECT_EQ(calls.back(), "StopKessaro");
    // A thread still alive would add facade calls during this pause and change the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(facade_.Calls().size(), calls.size());
}

TEST(LogFileName, TakesTheNameAfterTheLastBackslash) {
    // A lone backslash is too short to be trimmed, and one at the front does not separate a name.
    // Of two trailing backslashes only one is dropped, after which the path ends in a backslash
    // and is returned whole.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"C:\\docs\\a.txt", u"a.txt"}, {u"C:\\docs\\", u"docs"}, {u"C:\\docs/", u"docs"},
        {u"\\", u"\\"},                 {u"\\a", u"\\a"},         {u"a.txt", u"a.txt"},
        {u"C:\\docs\\\\", u"C:\\docs\\"}};
    for (const auto& [path, name] : cases)
        EXPECT_EQ(Kessaro::LogFileName(path), name) << std::string(path.begin(), path.end());
}

KessaroNative::CrawlerLogMessage LogMessage(const std::u16string& path, const std::u16string& text, float progress,
                                            int resultCode, int type) {
    // Zeroed first, so the copied texts end in a NUL. The copies are not bounded: both texts must
    // be shorter than their fields.
    KessaroNative::CrawlerLogMessage message{};
    std::copy(path.begin(), path.end(), message.path);
    std::copy(text.begin(), text.end(), message.text);
    message.progress = progress;
    message.resultCode = resultCode;
    message.messageType = type;
    return message;
}

class EventNotifierTest : public KessaroProcessorTest {
protected:
    void Notify(KessaroNative::CrawlerLogMessage message) {
        // `message` is this function's own copy and outlives the thread, which is joined below.
        std::thread engine([&] { Kessaro::EventNotifier().notify(&message, false); });
        // done_ must not hold before the last sent message is recorded; otherwise the join would
        // wait for a thread that itself waits for this one.
        while (!done_(recorder_))
            driver_.RunUntilIdle();
        engine.join();
        // A posted message does not hold the notifier back and may still be queued after the join,
        // so the queue is emptied once more.
        driver_.RunUntilIdle();
    }
    void SetUp() override {
        KessaroProcessorTest::SetUp();
        Kessaro::EventNotifier().SetWindow(recorder_.Window());
    }
    // The notifier lives as long as the process, so it must give up the window before the recorder
    // destroys it.
    void TearDown() override { Kessaro::EventNotifier().SetWindow(nullptr); }

    // Enough for a record that sends one message; tests whose record sends more replace it with a
    // count.
    std::function<bool(ProgressRecorder&)> done_ = [](ProgressRecorder& recorder) {
        return !recorder.Taken().empty();
    };
};

TEST_F(EventNotifierTest, AFileInProgressShowsItsNameTextAndPercent) {
    done_ = [](ProgressRecorder& recorder) { return recorder.Taken().size() >= 2; };
    // Progress 0.5 becomes 50, and the status line puts the text before the file name.
    Notify(LogMessage(u"C:\\docs\\a.txt", u"Transferring", 0.5f, 0, 1));
    EXPECT_EQ(recorder_.Taken(), (Events{u"row a.txt | Transferring | 50", u"status Transferring a.txt"}));
}

TEST_F(EventNotifierTest, AnErrorOfAFileAddsARowOfItsOwn) {
    done_ = [](ProgressRecorder& recorder) { return recorder.Taken().size() >= 3; };
    // Code 6 is above 3 and adds the third event, a row with the text alone; being neither 5 nor
    // 13, it posts no state.
    Notify(LogMessage(u"C:\\docs\\b.doc", u"Error", 0, 6, 2));
    EXPECT_EQ(recorder_.Taken(),
              (Events{u"row b.doc | Error | 0", u"status Error b.doc", u"row Error | (null) | 0"}));
}

TEST_F(EventNotifierTest, ATextWithoutPathShowsTheTextAlone) {
    done_ = [](ProgressRecorder& recorder) { return recorder.Taken().size() >= 2; };
    // Neither the type nor the value 2.5 allows a percentage, and code 2 is too low for a row of
    // its own.
    Notify(LogMessage(u"", u"Uploaded", 2.5f, 2, 0));
    EXPECT_EQ(recorder_.Taken(), (Events{u"row Uploaded | (null) | 0", u"status Uploaded"}));
}

TEST_F(EventNotifierTest, InactiveAndActiveReportsArePosted) {
    // Type 3 lies outside 0 to 2, so there is no status line; the row comes from code 13 being
    // above 3.
    Notify(LogMessage(u"", u"Stopped", 0, 13, 3));
    EXPECT_EQ(recorder_.Taken(), (Events{u"row Stopped | (null) | 0", u"active 0"}));
    // The recorder keeps the first two events, so the second record's row and posted state bring
    // the count to four.
    done_ = [](ProgressRecorder& recorder) { return recorder.Taken().size() >= 4; };
    Notify(LogMessage(u"", u"Started", 0, 5, 3));
    EXPECT_EQ(recorder_.Taken().back(), u"active 1");
}

TEST_F(EventNotifierTest, AnUnterminatedRecordIsReadWithinItsFields) {
    KessaroNative::CrawlerLogMessage message = LogMessage(u"", u"", 0, 0, 2);
    // Filled to the last character, so neither field has a terminating NUL and only the capacity
    // can end the reading.
    std::fill(std::begin(message.text), std::end(message.text), u'x');
    std::fill(std::begin(message.path), std::end(message.path), u'y');
    // Gives the path a last backslash at index 5. The name is what follows: of the field's 1040
    // characters, 1034 remain after the first 6.
    message.path[5] = u'\\';
    done_ = [](ProgressRecorder& recorder) { return recorder.Taken().size() >= 2; };
    Notify(message);
    EXPECT_EQ(recorder_.Taken().front(), u"row " + std::u16string(1034, u'y') + u" | " + std::u16string(100, u'x') + u" | 0");
}

TEST_F(EventNotifierTest, WithoutAWindowMessagesGoNowhere) {
    Kessaro::EventNotifier().SetWindow(nullptr);
    // Type 2 and code 13 would give rows, a status and a posted state if there were a window.
    auto message = LogMessage(u"C:\\a", u"Error", 0, 13, 2);
    // Can be called on this thread because without a window it returns before sending anything.
    Kessaro::EventNotifier().notify(&message, false);
    driver_.RunUntilIdle();
    EXPECT_TRUE(recorder_.Taken().empty());
}

} // namespace
