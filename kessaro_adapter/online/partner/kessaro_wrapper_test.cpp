/*
 * Drives KessaroWrapper and LogReceiver against a scripted partner library and checks what comes
 * out: calls recorded at the library boundary, XML events drained from the queue, trace text, or
 * the code of a raised NubiloException. A typical test fills a StandInScript, installs it with
 * SetScript before the run starts, runs one backup on the calling thread and then compares. The
 * script and the recorded calls are reached through free functions and shared by every wrapper in
 * the process, so tests that count calls depend on the fixture's reset or clear the record
 * themselves. Wait times are injected through CrawlerWait, which is how a test decides when a poll
 * goes on.
 */
#include "kessaro_adapter/online/partner/kessaro_wrapper.h"

#include <algorithm>
#include <sstream>
#include <thread>

#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/online/account/nubilo_exception.h"
#include "kessaro_adapter/online/partner/test_support/partner_fixture.h"
#include "kessaro_adapter/tools/call_tracer.h"

namespace tvn::kessaro {
namespace {

using platform::partner::MakeLogMessage;
using platform::partner::RecordedCall;
using platform::partner::testing::LoginOutcome;

// Phase 0, the default, is what a counted poll needs; a state with phase 1 is not counted towards
// the end of a run.
KessaroNative::BoundBackupProgressState progress(std::int64_t completed, std::int64_t total, std::int32_t phase = 0) {
    KessaroNative::BoundBackupProgressState state;
    state.completed = completed;
    state.total = total;
    state.phase = phase;
    return state;
}

// The result is compared as a whole string, so element order and the self-closing form of an empty
// file name matter. The percent is fixed at 0 and remaining is passed ready-made: 100 done of 1000
// is written as completed 100, remaining 900.
std::string infoEvent(std::int64_t completed, std::int64_t remaining, std::int64_t used, std::int64_t total,
                      const std::string& file) {
    return "<event type=\"online_backup_info\"><percent>0</percent><bytesCompleted>" + std::to_string(completed) +
           "</bytesCompleted><bytesToTransfer>" + std::to_string(remaining) +
           "</bytesToTransfer><usedOnlineSpace>" + std::to_string(used) + "</usedOnlineSpace><totalOnlineSpace>" +
           std::to_string(total) + "</totalOnlineSpace>" + (file.empty() ? "<fileName />" : "<fileName>" + file + "</fileName>") +
           "</event>";
}

// Adds to the partner fixture a wrapper wired to the fake service and one standard backup call, so
// that tests differ only in their script, password or product id.
class KessaroWrapperTest : public testing::PartnerFixture {
protected:
    // The default product id 1007 is one for which no subdomains are set, so tests that don't care
    // about editions see no such call.
    std::unique_ptr<KessaroWrapper> makeWrapper(const std::u16string& productId = u"1007") {
        return std::make_unique<KessaroWrapper>(u"unused", u"C:/data", productId, settings(), runWait());
    }

    // Polls wait until the stand-in handed over every scripted message, so that a run sees
    // them all before it counts its polls; other waits return at once.
    CrawlerWait runWait() {
        CrawlerWait wait = fastWait();
        // This replaces the recording sleep of fastWait(), so the fixture's list of sleeps stays
        // empty for these runs.
        wait.sleep = [](unsigned int milliseconds) {
            if (milliseconds == 50)
                platform::partner::WaitForLogMessagesSent(std::chrono::seconds(5));
        };
        return wait;
    }

    // The default password is the one the fixture registered for alice; another one gets the login
    // refused. No stop flag is passed, so the run must end by itself or through stop(). The size
    // limit of 5,000,000,000 does not fit in 32 bits, so narrowing it on the way to the engine
    // would show in the recorded call.
    void runOnce(KessaroWrapper& wrapper, const std::shared_ptr<events::EventQueue>& queue,
                 const std::u16string& password = u"pw-SECRET") {
        wrapper.runNubilo(u"alice", password, u"Profil", {u"C:/a"}, {u"C:/a/tmp"}, {u"doc"},
                          5'000'000'000, queue);
    }
};

// The labels "first" and "second" come from the fixture's settings: products 27 and 28 get the
// first, 1019 the second, and 1007 makes no subdomain call at all. The library is initialised in
// the same way for all four.
TEST_F(KessaroWrapperTest, TheEditionChoosesTheSubdomains) {
    struct Case {
        const char16_t* productId;
        std::vector<RecordedCall> subdomains;
    };
    const Case cases[] = {
        {u"28", {{"NubiloFacade_SetSubdomains", "first, ws, dav"}}},
        {u"27", {{"NubiloFacade_SetSubdomains", "first, ws, dav"}}},
        {u"1019", {{"NubiloFacade_SetSubdomains", "second, ws, dav"}}},
        {u"1007", {}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.productId, testCase.productId + std::char_traits<char16_t>::length(testCase.productId)));
        // The previous row's wrapper left its own construction and teardown calls in the shared
        // record. They must go before the next constructor runs, as the checks below compare
        // complete lists.
        platform::partner::ClearRecordedCalls();
        const auto wrapper = makeWrapper(testCase.productId);
        EXPECT_EQ(callsOf("NubiloFacade_SetSubdomains"), testCase.subdomains);
        EXPECT_EQ(callsOf("NubiloFacade_InitializeKessaro"),
                  (std::vector<RecordedCall>{{"NubiloFacade_InitializeKessaro", "1, C:/data/OnlineData, null"}}));
        const std::u16string domain = service.domain();
        EXPECT_EQ(callsOf("NubiloFacade_SetBaseDomainName"),
                  (std::vector<RecordedCall>{{"NubiloFacade_SetBaseDomainName", std::string(domain.begin(), domain.end())}}));
    }
}

// One wrapper serves all rows, so this also shows that a refused login leaves it usable for the
// next attempt.
TEST_F(KessaroWrapperTest, ALoginIsGoodOnlyWhenThePartnerSaysLoggedIn) {
    struct Case {
        const char* login;
        LoginOutcome outcome;
        int code; // -1: logged in
        const char* message;
    };
    // A server error wins over the account's own reason: reason 3 alone gives code 7, but in the
    // "server" row the same 3 comes with the server flag and gives code 1. Reasons 0 and 9 have no
    // message of their own and fall back to code 5.
    const Case cases[] = {
        {"alice", {}, -1, ""},
        {"generic", {false, false, false, 1}, 5, "KessaroCheckLogin UserAuthError::UserAuthErrorGeneric"},
        {"nobody", {false, false, false, 2}, 10, "KessaroCheckLogin UserAuthError::UserAuthErrorNotExistant"},
        {"badpw", {false, false, false, 3}, 7, "KessaroCheckLogin UserAuthError::UserAuthErrorPasswordNotValid"},
        {"expired", {false, false, false, 4}, 8, "KessaroCheckLogin UserAuthError::UserAuthErrorAccountExpired"},
        {"full", {false, false, false, 5}, 9, "KessaroCheckLogin UserAuthError::UserAuthErrorAccountFull"},
        {"server", {false, true, false, 3}, 1, "KessaroCheckLogin pCheckLogin->GetServerError()."},
        {"network", {false, false, true, 0}, 1, "KessaroCheckLogin pCheckLogin->GetNetworkError()."},
        // Neither logged in nor given a reason: not a login either.
        {"silent", {false, false, false, 0}, 5, "KessaroCheckLogin not logged in."},
        {"unknown", {false, false, false, 9}, 5, "KessaroCheckLogin not logged in."},
    };
    for (const Case& testCase : cases) {
        // The account alice already exists through the fixture with a matching password, so her
        // row tests an ordinary login rather than a scripted outcome.
        if (std::string(testCase.login) != "alice")
            service.setLoginOutcome(testCase.login, testCase.outcome);
    }
    const auto wrapper = makeWrapper();
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.login);
        const std::string login = testCase.login;
        try {
            wrapper->onlineLogin(std::u16string(login.begin(), login.end()), u"pw-SECRET");
            // Reached only when the login returned normally, which is right for the -1 row alone;
            // in the other rows this fails the test.
            EXPECT_EQ(testCase.code, -1) << "logged in";
        } catch (const online::NubiloException& failure) {
            EXPECT_EQ(failure.getCode(), testCase.code);
            EXPECT_EQ(std::string(failure.what()), std::string(testCase.message) + "\ncode: " + std::to_string(testCase.code));
        }
    }
    // Each login check must be released on the throwing paths too, not just after a good login.
    EXPECT_EQ(platform::partner::LiveLoginChecks(), 0);
}

// Of the five messages, the two file-progress ones give an event each. The done and text messages
// give none of their own, but the closing event names b.txt, the file last reported done.
TEST_F(KessaroWrapperTest, ARunTurnsTheEnginesMessagesIntoInfoEventsAndEndsWhenNothingIsLeft) {
    platform::partner::StandInScript script;
    // The first state is still preparing. The second feeds the two file events, 1000 - 100 = 900
    // bytes left, and the third the closing one, with nothing left and the space figures 5 and 50
    // set below.
    script.boundProgress = {progress(0, 0, 1), progress(100, 1000), progress(1000, 1000)};
    script.boundProgress[2].usedOnlineSpace = 5;
    script.boundProgress[2].totalOnlineSpace = 50;
    script.stats = {{10, 0}};
    script.logMessages = {MakeLogMessage(u"C:\\a.txt", u"", 0, KessaroNative::MessageTypeFileProgress),
                          MakeLogMessage(u"C:\\a.txt", u"", 2, KessaroNative::MessageTypeFileDone),
                          MakeLogMessage(u"C:\\a.txt", u"", 0, KessaroNative::MessageTypeFileProgress),
                          MakeLogMessage(u"C:\\b.txt", u"", 6, KessaroNative::MessageTypeFileDone),
                          MakeLogMessage(u"note", u"", 0, KessaroNative::MessageTypeTextMessage)};
    platform::partner::SetScript(script);
    const auto queue = std::make_shared<events::EventQueue>();
    const auto wrapper = makeWrapper();
    // Drops the constructor's calls, so that the counts below belong to the run alone. The wrapper
    // is still alive when they are read, so its destructor adds nothing either.
    platform::partner::ClearRecordedCalls();
    runOnce(*wrapper, queue);
    EXPECT_EQ(events::testing::drain(*queue),
              (std::vector<std::string>{infoEvent(100, 900, 0, 0, "C:\\a.txt"), infoEvent(100, 900, 0, 0, "C:\\a.txt"),
                                        infoEvent(1000, 0, 5, 50, "C:\\b.txt")}));
    // The folder went in as C:/a; the engine is handed backslashes.
    EXPECT_EQ(callsOf("NubiloFacade_SetBackupFolders"),
              (std::vector<RecordedCall>{{"NubiloFacade_SetBackupFolders", "[C:\\a]"}}));
    EXPECT_EQ(callsOf("NubiloFacade_SetSizeExcludeFilter"),
              (std::vector<RecordedCall>{{"NubiloFacade_SetSizeExcludeFilter", "5000000000"}}));
    // 100 counted polls; the phase-1 poll is not counted.
    EXPECT_EQ(callsOf("NubiloFacade_GetProgressInfo").size(), 101u);
    EXPECT_EQ(callsOf("NubiloFacade_StopKessaro").size(), 1u);
    EXPECT_EQ(callsOf("NubiloFacade_UnSubscribeToLogMessages").size(), 1u);
}

// The 150 messages outnumber the 100 counted polls that end a run, so taking a single message per
// poll would leave some untold.
TEST_F(KessaroWrapperTest, EveryWaitingMessageIsTakenAtEachPoll) {
    platform::partner::StandInScript script;
    script.boundProgress = {progress(1, 10)};
    script.stats = {{1, 0}};
    for (int index = 0; index < 150; ++index) {
        const std::string path = "C:\\f" + std::to_string(index);
        script.logMessages.push_back(
            MakeLogMessage(std::u16string(path.begin(), path.end()), u"", 0, KessaroNative::MessageTypeFileProgress));
    }
    platform::partner::SetScript(script);
    const auto queue = std::make_shared<events::EventQueue>();
    const auto wrapper = makeWrapper();
    runOnce(*wrapper, queue);
    // One event per file in progress, and the closing one.
    EXPECT_EQ(events::testing::drain(*queue).size(), 151u);
}

// Sends 1000 + 10 messages before the first poll can take any. The receiver keeps the oldest 1000,
// which become 1000 file events plus the closing one, and the 10 latest appear only as a number in
// the trace.
TEST_F(KessaroWrapperTest, MessagesBeyondTheReceiversCapacityAreCountedInTheLog) {
    platform::partner::StandInScript script;
    script.boundProgress = {progress(1, 10)};
    script.stats = {{1, 0}};
    const std::size_t sent = LogReceiver::defaultCapacity + 10;
    for (std::size_t index = 0; index < sent; ++index) {
        const std::string path = "C:\\f" + std::to_string(index);
        script.logMessages.push_back(
            MakeLogMessage(std::u16string(path.begin(), path.end()), u"", 0, KessaroNative::MessageTypeFileProgress));
    }
    platform::partner::SetScript(script);
    std::ostringstream trace;
    // The stream is a local object, so it has to be unhooked before the test ends. The inner block
    // destroys the wrapper while the stream is still hooked up, which puts its last lines in the
    // trace too.
    dbg::setTraceStream(&trace);
    const auto queue = std::make_shared<events::EventQueue>();
    {
        const auto wrapper = makeWrapper();
        runOnce(*wrapper, queue);
    }
    dbg::setTraceStream(nullptr);
    // Every message arrived before the first poll: the first thousand are told.
    const std::vector<std::string> events = events::testing::drain(*queue);
    // An assertion rather than an expectation, because the next check indexes the list at 999.
    ASSERT_EQ(events.size(), LogReceiver::defaultCapacity + 1);
    EXPECT_NE(events[LogReceiver::defaultCapacity - 1].find("<fileName>C:\\f999</fileName>"), std::string::npos);
    EXPECT_NE(trace.str().find("log messages dropped : 10"), std::string::npos);
}

// Exercises the receiver alone, on one thread and with a capacity of 3, so the limit is reached
// with few messages.
TEST(LogReceiverTest, KeepsUpToItsCapacityUntilTakenAndCountsTheRest) {
    LogReceiver receiver(3);
    struct Round {
        int posted;
        std::size_t kept;
        std::size_t dropped;
    };
    // The third round posts 5 into room for 3, keeping 3 and dropping 2. The last round then fits
    // completely with a dropped count of 0, which shows that take() empties the queue and resets
    // the count.
    const Round rounds[] = {{0, 0, 0}, {2, 2, 0}, {5, 3, 2}, {3, 3, 0}};
    int number = 0;
    for (const Round& round : rounds) {
        SCOPED_TRACE(round.posted);
        // Numbers run on across rounds and count dropped messages too: the third round posts 2 to
        // 6 and keeps 2, 3 and 4, so the fourth starts at 7.
        const int first = number;
        for (int index = 0; index < round.posted; ++index) {
            // The message dies at the end of each pass, so the receiver has to store a copy and
            // not the pointer.
            KessaroNative::CrawlerLogMessage message = MakeLogMessage(u"C:\\f", u"", number++, 0);
            receiver.notify(&message, false);
        }
        const LogReceiver::Waiting waiting = receiver.take();
        ASSERT_EQ(waiting.messages.size(), round.kept);
        EXPECT_EQ(waiting.dropped, round.dropped);
        for (std::size_t index = 0; index < round.kept; ++index)
            EXPECT_EQ(waiting.messages[index].resultCode, first + static_cast<int>(index)) << "oldest first";
    }
    // A null message is ignored: it is neither stored nor a reason to fail.
    receiver.notify(nullptr, false);
    EXPECT_TRUE(receiver.take().messages.empty());
}

// A refused launch raises code 4. There is nothing to stop at that point, and not even the closing
// event is sent.
TEST_F(KessaroWrapperTest, ARunThatCannotLaunchFailsWithoutStoppingTheEngine) {
    platform::partner::StandInScript script;
    script.launchResult = false;
    platform::partner::SetScript(script);
    const auto queue = std::make_shared<events::EventQueue>();
    const auto wrapper = makeWrapper();
    try {
        runOnce(*wrapper, queue);
        ADD_FAILURE() << "a run that never started returned as done";
    } catch (const online::NubiloException& failure) {
        EXPECT_EQ(failure.getCode(), 4);
    }
    EXPECT_TRUE(callsOf("NubiloFacade_StopKessaro").empty());
    EXPECT_TRUE(events::testing::drain(*queue).empty());
}

// Here the launch itself succeeds, so unlike a failed launch the engine has to be stopped before
// the exception leaves.
TEST_F(KessaroWrapperTest, ARunWhoseServiceCannotBeReachedStopsTheEngineAndFails) {
    platform::partner::StandInScript script;
    script.notifyServiceResult = false;
    script.startCrawler = false;
    platform::partner::SetScript(script);
    const auto queue = std::make_shared<events::EventQueue>();
    const auto wrapper = makeWrapper();
    EXPECT_THROW(runOnce(*wrapper, queue), online::NubiloException);
    // Two stops are expected on this path, against one in a normal run. The log subscription is
    // never made.
    EXPECT_EQ(callsOf("NubiloFacade_StopKessaro").size(), 2u);
    EXPECT_TRUE(callsOf("NubiloFacade_SubscribeToLogMessages").empty());
}

// The login comes before folders and launch, so a wrong password, code 7, must leave no trace of
// either in the recorded calls.
TEST_F(KessaroWrapperTest, ARefusedLoginEndsTheRunBeforeAnythingIsConfigured) {
    const auto queue = std::make_shared<events::EventQueue>();
    const auto wrapper = makeWrapper();
    try {
        runOnce(*wrapper, queue, u"wrong");
        ADD_FAILURE() << "ran with a refused login";
    } catch (const online::NubiloException& failure) {
        EXPECT_EQ(failure.getCode(), 7);
    }
    EXPECT_TRUE(callsOf("NubiloFacade_LaunchKessaro").empty());
    EXPECT_TRUE(callsOf("NubiloFacade_SetBackupFolders").empty());
}

// With phase 1 in every answer no poll is counted, so the limit of 100 counted polls never ends
// this run and stop() has to.
TEST_F(KessaroWrapperTest, ARunThatOnlyPreparesGoesOnUntilStopped) {
    platform::partner::StandInScript script;
    script.boundProgress = {progress(0, 0, 1)};
    script.startCrawler = false;
    platform::partner::SetScript(script);
    const auto queue = std::make_shared<events::EventQueue>();
    auto wait = fastWait();
    // Polls really sleep for a millisecond here, so the run's thread does not spin while the test
    // thread watches it.
    wait.sleep = [](unsigned int milliseconds) {
        if (milliseconds == 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    KessaroWrapper wrapper(u"unused", u"C:/data", u"1007", settings(), wait);
    std::thread run([&] { runOnce(wrapper, queue); });
    // Waiting for 150 polls goes past the 100 that would end a counted run. It also proves that
    // the run is under way before stop() is called, since a stop issued before a run starts can be
    // missed.
    while (callsOf("NubiloFacade_GetProgressInfo").size() < 150)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(callsOf("NubiloFacade_GetBackupProgressStats").empty());
    wrapper.stop();
    run.join();
    // A run stopped while still preparing has nothing to report, so the closing event is left out
    // as well.
    EXPECT_TRUE(events::testing::drain(*queue).empty());
    EXPECT_EQ(callsOf("NubiloFacade_StopKessaro").size(), 1u);
}

// Without a limit a check that never answers would hang the login. Running out of time gives code
// 1, as network and server errors do, and the abandoned check is still released.
TEST_F(KessaroWrapperTest, ALoginCheckThatNeverFinishesFailsAfterABoundedWait) {
    platform::partner::StandInScript script;
    script.loginChecksNeverFinish = true;
    platform::partner::SetScript(script);
    CrawlerWait wait = fastWait();
    wait.loginCheckLimit = std::chrono::milliseconds(30);
    // The sleep must take real time here; the 30 ms limit keeps the test short.
    wait.sleep = [](unsigned int) { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
    KessaroWrapper wrapper(u"unused", u"C:/data", u"1007", settings(), wait);
    try {
        wrapper.onlineLogin(u"alice", u"pw-SECRET");
        ADD_FAILURE() << "logged in without an answer";
    } catch (const online::NubiloException& failure) {
        EXPECT_EQ(failure.getCode(), 1);
        EXPECT_NE(std::string(failure.what()).find("timed out"), std::string::npos);
    }
    EXPECT_EQ(platform::partner::LiveLoginChecks(), 0);
}

// Both text fields are filled to the last element, leaving no terminator. The reader must stop at
// the end of the path field and not run on into whatever lies behind it.
TEST_F(KessaroWrapperTest, APathThatFillsItsFieldEndsWithTheField) {
    KessaroNative::CrawlerLogMessage full;
    std::fill(std::begin(full.path), std::end(full.path), u'x');
    std::fill(std::begin(full.text), std::end(full.text), u'y');
    full.messageType = KessaroNative::MessageTypeFileProgress;
    platform::partner::StandInScript script;
    script.boundProgress = {progress(1, 2)};
    script.stats = {{1, 0}};
    script.logMessages = {full};
    platform::partner::SetScript(script);
    const auto queue = std::make_shared<events::EventQueue>();
    const auto wrapper = makeWrapper();
    runOnce(*wrapper, queue);
    const std::vector<std::string> events = events::testing::drain(*queue);
    ASSERT_EQ(events.size(), 2u);
    // All 1040 characters of the path must arrive, directly followed by the closing tag.
    EXPECT_NE(events[0].find("<fileName>" + std::string(1040, 'x') + "</fileName>"), std::string::npos);
    // Four in a row are searched for because a single y already occurs in the event's own markup,
    // as in bytesCompleted.
    EXPECT_EQ(events[0].find("yyyy"), std::string::npos);
}

// The scripted state only ever prepares, so nothing but the flag can end this run. It returns
// normally, since a requested stop is not a failure.
TEST_F(KessaroWrapperTest, AStopFlagSetBeforeTheRunPollsEndsItAtItsFirstPoll) {
    platform::partner::StandInScript script;
    script.boundProgress = {progress(0, 0, 1)};
    script.startCrawler = false;
    platform::partner::SetScript(script);
    const auto wrapper = makeWrapper();
    const std::atomic<bool> stopRequested{true};
    wrapper->runNubilo(u"alice", u"pw-SECRET", u"Profil", {}, {}, {}, 0, std::make_shared<events::EventQueue>(),
                       &stopRequested);
    // No progress query at all means that the flag is read before the engine is asked, and the
    // engine is still stopped once.
    EXPECT_TRUE(callsOf("NubiloFacade_GetProgressInfo").empty());
    EXPECT_EQ(callsOf("NubiloFacade_StopKessaro").size(), 1u);
}

// The script is installed twice, first with answers and then without. A missing space answer
// raises code 5, whereas a file that is not found is simply false.
TEST_F(KessaroWrapperTest, AccountSpaceFileLookupAndListComparison) {
    platform::partner::StandInScript script;
    script.usedOnlineSpace = 3;
    script.totalOnlineSpace = 30;
    script.fileFound = true;
    platform::partner::SetScript(script);
    const auto wrapper = makeWrapper();
    EXPECT_EQ(wrapper->getAccountSpace(), (std::pair<std::int64_t, std::int64_t>{3, 30}));
    EXPECT_TRUE(wrapper->findFile(u"C:\\a.txt"));
    script.spaceAvailable = false;
    script.fileFound = false;
    platform::partner::SetScript(script);
    EXPECT_FALSE(wrapper->findFile(u"C:\\a.txt"));
    try {
        wrapper->getAccountSpace();
        ADD_FAILURE() << "space without an answer";
    } catch (const online::NubiloException& failure) {
        EXPECT_EQ(failure.getCode(), 5);
    }
    // Order does not matter but repeats do: b, a equals a, b, while a single a differs from a, a.
    EXPECT_TRUE(KessaroWrapper::sameLists({u"b", u"a"}, {u"a", u"b"}));
    EXPECT_FALSE(KessaroWrapper::sameLists({u"a"}, {u"a", u"a"}));
    EXPECT_THROW(wrapper->createAccount(u"a", u"b", u"EN", u"x"), online::NubiloException);
}

// Both ways in that take a password, the plain login and the full run, are traced from
// construction to destruction of the wrapper.
TEST_F(KessaroWrapperTest, NoLogLineHoldsThePassword) {
    platform::partner::StandInScript script;
    script.boundProgress = {progress(1, 1)};
    script.stats = {{1, 0}};
    platform::partner::SetScript(script);
    std::ostringstream trace;
    dbg::setTraceStream(&trace);
    {
        const auto wrapper = makeWrapper();
        wrapper->onlineLogin(u"alice", u"pw-SECRET");
        runOnce(*wrapper, std::make_shared<events::EventQueue>());
    }
    dbg::setTraceStream(nullptr);
    // Finding the login name proves that the trace was captured; on an empty trace the password
    // check below would pass without meaning anything.
    EXPECT_NE(trace.str().find("alice"), std::string::npos);
    EXPECT_EQ(trace.str().find("pw-SECRET"), std::string::npos);
}

// The destructor must ask whether a backup is running, stop it and only then tear the library
// down, as the last three calls in exactly this order.
TEST_F(KessaroWrapperTest, GoingAwayStopsARunningEngineAndTearsItDown) {
    platform::partner::StandInScript script;
    script.isBackupRunning = true;
    platform::partner::SetScript(script);
    makeWrapper().reset();
    const std::vector<platform::partner::RecordedCall> calls = platform::partner::RecordedCalls();
    // The indexes below subtract from an unsigned size, which would wrap around if fewer than
    // three calls were recorded.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[calls.size() - 3].function, "NubiloFacade_IsBackupRunning");
    EXPECT_EQ(calls[calls.size() - 2].function, "NubiloFacade_StopKessaro");
    EXPECT_EQ(calls.back().function, "NubiloFacade_TearDown");
}

} // namespace
} // namespace tvn::kessaro
