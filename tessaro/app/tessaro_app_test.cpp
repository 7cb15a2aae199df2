/*
 * Tests the program's entry class together with the application object behind it: exit requests
 * between processes, the order of exit states, the data folder, the clean-up of old executables,
 * the relaunch and a refused command line. The fixture registers its own application object and
 * observer, so most tests drive that object directly and compare the recorded events. Requests
 * between processes go through a peer program, whose printed lines also tell the test when the
 * peer is ready. The InitInstance test stands outside the fixture because InitInstance registers
 * an application itself.
 */
#include "tessaro/app/tessaro_app.h"

#include "platform/places/places.h"
#include "platform/ui/core/message_queue.h"
#include "tessaro/app/ihmdll_app.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "testing/files/child_process.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;

// A channel name of the tests' own, so a running copy of the program does not answer.
constexpr char kName[] = "tessaro-app-test";

// Records the application events it is told, and may react to them.
class EventLog : public Observer {
public:
    // The cast is unchecked: the log may observe only objects that send CApplicationNotification.
    // The event is recorded before onEvent runs, so an event caused from within onEvent would show
    // as a further entry.
    void Update(Observable*, INotification* notification) override {
        auto* event = static_cast<CApplicationNotification*>(notification);
        events.push_back(event->GetEvent());
        values.push_back(event->GetValue());
        if (onEvent)
            onEvent(event->GetEvent());
    }
    std::vector<int> events;
    std::vector<std::u16string> values;
    std::function<void(int)> onEvent;
};

// The instance channel's peer program in a child process.
class PeerProcess : public tvn::testfiles::ChildProcess {
public:
    explicit PeerProcess(std::vector<std::string> arguments)
        : ChildProcess(INSTANCE_PEER_PATH, std::move(arguments)) {}
};

class TessaroAppTest : public ::testing::Test {
protected:
    // The exiting flag and the registered application are shared by the whole process, so both are
    // set afresh for each test. The runtime folder is set before a test body can claim the
    // channel.
    TessaroAppTest() {
        environment_.Set("XDG_RUNTIME_DIR", runtime_.path().string());
        SetApplicationExiting(false);
        SetApplication(&application_);
        application_.AddObserver(&log_);
    }
    ~TessaroAppTest() override {
        // This body runs before the members are destroyed, so the global pointer is cleared while
        // application_ still exists.
        SetApplication(nullptr);
        SetApplicationExiting(false);
        // The option file is process-wide too. A test's local folder is already gone by now, so
        // the file is closed without writing to it.
        ProgramOptionFile().Close(OptionCloseWithoutSaving);
    }

    TemporaryFolder runtime_;
    ScopedEnvironment environment_;
    ScriptedPresenter presenter_;
    CIHMDLLApp application_;
    EventLog log_;
};

// WM_APP is 0x8000, so the first peer sends 0x8041 and the second ExitRequestMessage, 0x8040. Had
// the first been posted as well, it would come out of the queue ahead of the real request.
TEST_F(TessaroAppTest, AnExitRequestFromASecondProcessRunsRequestExit) {
    CTessaroApp app;
    ASSERT_EQ(app.ListenForExitRequests(kName), platform::InstanceClaim::Claimed);
    // A message number the program does not take is dropped by the receiver.
    PeerProcess other({"send", kName, "0x8041", "", "same-user"});
    EXPECT_EQ(other.ReadLine(), "delivered");
    PeerProcess second({"send", kName, std::to_string(ExitRequestMessage), "", "same-user"});
    ASSERT_EQ(second.ReadLine(), "delivered");

    MSG message{};
    // GetMessageW blocks, so it does not matter whether the post comes before or after the peer
    // prints "delivered".
    ASSERT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.message, ExitRequestMessage);
    EXPECT_TRUE(app.PreTranslateMessage(&message));
    EXPECT_EQ(log_.events, std::vector<int>{EVENT_APP_EXIT});
    EXPECT_EQ(application_.GetState(), 1);
    EXPECT_TRUE(IsApplicationExiting());
    // One delivered request gives exactly one queued message.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));

    MSG other_message{};
    // The same number, 0x8041, now handed straight to the filter, which must leave it for
    // dispatch.
    other_message.message = WM_APP + 0x41;
    EXPECT_FALSE(app.PreTranslateMessage(&other_message));
}

TEST_F(TessaroAppTest, TheExitRequestGoesOnlyToTheSameExecutable) {
    PeerProcess running({"hold", kName});
    // Reading "claimed" first makes sure the peer holds the channel before it is looked up.
    ASSERT_EQ(running.ReadLine(), "claimed");
    EXPECT_EQ(FindRunningInstance(kName), static_cast<DWORD>(running.pid()));
    // The peer program is another executable than this test: no request for it.
    EXPECT_FALSE(SendExitRequestToRunningInstance(kName));
    EXPECT_TRUE(SendExitRequestToRunningInstance(kName, false));
    // The peer prints the message number, a blank and the text sent with it, which is empty here:
    // "32832 ".
    EXPECT_EQ(running.ReadLine(), std::to_string(ExitRequestMessage) + " ");

    CTessaroApp second;
    // The peer still holds the name, so a second claim is turned down.
    EXPECT_EQ(second.ListenForExitRequests(kName), platform::InstanceClaim::AlreadyRunning);
}

TEST_F(TessaroAppTest, NoRunningInstanceIsFoundWhenNoneHoldsTheChannel) {
    EXPECT_EQ(FindRunningInstance(kName), 0u);
    EXPECT_FALSE(SendExitRequestToRunningInstance(kName));
    CTessaroApp app;
    ASSERT_EQ(app.ListenForExitRequests(kName), platform::InstanceClaim::Claimed);
    // This process is not "another" instance.
    EXPECT_EQ(FindRunningInstance(kName), 0u);
}

// The state goes from 1 for an exit to 2 for an urgent one and 3 after OnExit. A repeated request
// still answers 0 but tells the observers nothing.
TEST_F(TessaroAppTest, ExitRequestsReachTheObserversInOrderAndOnce) {
    EXPECT_EQ(application_.RequestExit(), 0);
    EXPECT_EQ(application_.RequestExit(), 0);
    EXPECT_EQ(application_.RequestUrgentExit(), 0);
    EXPECT_EQ(application_.RequestUrgentExit(), 0);
    EXPECT_EQ(log_.events, (std::vector<int>{EVENT_APP_EXIT, EVENT_APP_EXIT_URGENT}));
    EXPECT_EQ(application_.GetState(), 2);
    EXPECT_TRUE(IsApplicationExiting());
    EXPECT_EQ(application_.OnExit(), 0);
    EXPECT_EQ(application_.GetState(), 3);
}

TEST_F(TessaroAppTest, AnObserverAskingAgainWhileToldIsNotToldTwice) {
    // The observer asks again from inside its own notification. This ends only if the application
    // notes the exit before it tells anyone; otherwise the two calls would go on calling each
    // other.
    log_.onEvent = [this](int) { application_.RequestExit(); };
    application_.RequestExit();
    EXPECT_EQ(log_.events, std::vector<int>{EVENT_APP_EXIT});
}

TEST_F(TessaroAppTest, AnExitAskedForAfterAnUrgentOneOrAfterTheEndIsNotToldAgain) {
    application_.RequestExit();
    application_.RequestUrgentExit();
    application_.RequestExit();
    // A plain request after the urgent one does not take the state back from 2 to 1.
    EXPECT_EQ(application_.GetState(), 2);
    application_.OnExit();
    // A request still queued when the run has ended reaches nobody.
    application_.RequestExit();
    application_.RequestUrgentExit();
    EXPECT_EQ(log_.events, (std::vector<int>{EVENT_APP_EXIT, EVENT_APP_EXIT_URGENT}));
    EXPECT_EQ(application_.GetState(), 3);
}

TEST_F(TessaroAppTest, AttachObserverAddsAListener) {
    EventLog second;
    EXPECT_EQ(application_.AttachObserver(&second), 0);
    // The fixture's log_ is the first observer, so the attached one makes two.
    EXPECT_EQ(application_.CountObservers(), 2);
    application_.RequestUrgentExit();
    EXPECT_EQ(second.events, std::vector<int>{EVENT_APP_EXIT_URGENT});
}

TEST_F(TessaroAppTest, TheDataFolderIsCreatedWithItsOptionFileAndAnnounced) {
    TemporaryFolder base;
    const std::u16string baseFolder = platform::ToWindowsPath(base.path());
    ASSERT_EQ(application_.CreateAppDataPath(baseFolder), 0);
    const std::u16string dataPath = application_.GetDataPath();
    EXPECT_TRUE(fs::is_directory(platform::ToLinuxPath(dataPath)));
    EXPECT_TRUE(fs::exists(platform::ToLinuxPath(dataPath + u"\\infos8.dat")));
    EXPECT_TRUE(application_.IsNewDataFolder());
    EXPECT_EQ(log_.events, std::vector<int>{EVENT_APP_DATA_PATH_READY});
    // The event carries the data path, so an observer learns the folder from the notification
    // itself.
    EXPECT_EQ(log_.values, std::vector<std::u16string>{dataPath});

    // A later start in the same folder finds it.
    ProgramOptionFile().Close(OptionCloseWithoutSaving);
    // A new object, so the answer below comes from what is found on disk and not from what
    // application_ remembers.
    CIHMDLLApp later;
    ASSERT_EQ(later.CreateAppDataPath(baseFolder), 0);
    EXPECT_FALSE(later.IsNewDataFolder());
}

TEST_F(TessaroAppTest, ADataFolderThatCannotBeCreatedIsReported) {
    TemporaryFolder base;
    // A file stands where the folder must go.
    tvn::testfiles::WriteWholeFile(base.path() / "blocker", "not a folder");
    // A folder cannot be created beneath a regular file whoever runs the test, which missing
    // permissions would not ensure: root passes those.
    const std::u16string baseFolder = platform::ToWindowsPath(base.path() / "blocker");
    EXPECT_EQ(application_.CreateAppDataPath(baseFolder), CodeDataFolderNotCreated);
    EXPECT_EQ(presenter_.calls, std::vector<std::string>{"WarnUser 0x4001000c"});
    // The failure ends the call before the folder is announced or the option file opened.
    EXPECT_TRUE(log_.events.empty());
    EXPECT_FALSE(ProgramOptionFile().isOpen());
}

TEST_F(TessaroAppTest, OnlyAnOlderEditionsExecutablesAreRemoved) {
    TemporaryFolder program;
    for (const char* name : {"PardeloSync.exe", "pardelosync.exe", "KeplinSync_3.exe", "Other.exe"})
        tvn::testfiles::WriteWholeFile(program.path() / name, "x");
    tvn::testfiles::WriteWholeFile(program.path() / "kept" / "target.exe", "x");
    // Neither the link nor the file it points to may be removed.
    fs::create_symlink(program.path() / "kept" / "target.exe", program.path() / "OstrelSync_link.exe");
    application_.SetProgramFolder(platform::ToWindowsPath(program.path()));
    application_.DeleteOldExecutable();
    EXPECT_FALSE(fs::exists(program.path() / "PardeloSync.exe"));
    EXPECT_FALSE(fs::exists(program.path() / "KeplinSync_3.exe"));
    // Upper and lower case count: the same name in small letters is another file and stays.
    EXPECT_TRUE(fs::exists(program.path() / "pardelosync.exe"));
    EXPECT_TRUE(fs::exists(program.path() / "Other.exe"));
    EXPECT_TRUE(fs::is_symlink(program.path() / "OstrelSync_link.exe"));
    EXPECT_TRUE(fs::exists(program.path() / "kept" / "target.exe"));
}

// The marker's name holds blanks, so the quotes around it matter: without them touch would get
// three arguments and the expected file would not appear.
TEST_F(TessaroAppTest, OnExitStartsTheRelaunchTargetWithItsArguments) {
    TemporaryFolder folder;
    const fs::path marker = folder.path() / "started with blanks";
    // touch takes a Linux path: hand it over as is.
    application_.SetRelaunch(u"/usr/bin/touch", u"\"" + std::u16string(marker.u16string()) + u"\"");
    application_.OnExit();
    // The target runs as a process of its own, so its file may appear after OnExit returns. The
    // loop allows 500 x 10 ms, about five seconds.
    for (int round = 0; round < 500 && !fs::exists(marker); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_TRUE(presenter_.calls.empty());

    // A target that cannot be started is reported by one message. The calls were empty until here,
    // so it comes from this second OnExit.
    application_.SetRelaunch(u"/nonexistent/program", u"");
    application_.OnExit();
    EXPECT_EQ(presenter_.calls, std::vector<std::string>{"ShowMessage 0"});
}

TEST(SplitArgumentsTest, BlanksSeparateAndQuotesHoldThem) {
    // The two blanks after "a" yield no empty argument, the quotes keep "b c" whole, and the empty
    // quotes add nothing to "d". Standing alone, as below, they make one empty argument.
    EXPECT_EQ(SplitArguments(u"a  \"b c\" d\"\""), (std::vector<std::u16string>{u"a", u"b c", u"d"}));
    EXPECT_EQ(SplitArguments(u"\"\""), std::vector<std::u16string>{u""});
    EXPECT_TRUE(SplitArguments(u"   ").empty());
}

TEST(InitInstanceTest, ARefusedCommandLineIsShownAndTheRunStillEnds) {
    ScriptedPresenter presenter;
    CTessaroApp app;
    // The do-nothing run itself ends with 0, so the parse's refusal comes through as the result.
    EXPECT_EQ(app.InitInstance(u"--profile=\"Home\" --pwd=\"abc\""), CommandLinePasswordTooShort)
        << "the run ends as a failure";
    ASSERT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(presenter.calls[0].rfind("WarnUser ", 0), 0u);
    // Between the two calls the application is still registered while the branding is already
    // gone; ExitInstance then removes the application.
    EXPECT_NE(GetApplication(), nullptr);
    EXPECT_EQ(GetBrandingDealer(), nullptr);
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_EQ(GetApplication(), nullptr);

    // An unknown switch is left to the caller's one refusal message.
    CTessaroApp unknown;
    EXPECT_EQ(unknown.InitInstance(u"--bogus"), CommandLineIncomplete);
    // The count is still the one from the first run: InitInstance shows no warning for
    // CommandLineIncomplete.
    EXPECT_EQ(presenter.calls.size(), 1u);
    EXPECT_EQ(unknown.ExitInstance(), 0);
}

} // namespace
