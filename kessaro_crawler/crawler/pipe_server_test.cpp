/*
 * Drives a running PipeThread through a socket in a temporary folder, with one RecordingController
 * receiving both the direct calls and the queued commands. Handle sends requests and returns the
 * calls made on the pipe thread; ExecuteCommands then runs the queue on the test's own thread, so
 * the two halves of a request are checked apart. Replies are collected by the test client, which
 * serves the outgoing pipe. The watchdog is tested without a pipe, on a clock moved by hand.
 */
#include "kessaro_crawler/crawler/pipe_server.h"

#include "kessaro_crawler/crawler/pipe_test_client.h"
#include "kessaro_crawler/crawler/test_support/recording_controller.h"
#include "kessaro_crawler/upload/file_time.h"
#include "platform/pipes/named_pipes.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <thread>

namespace tvn::crawler {
namespace {

// The last request of every step: once it is handled, so is everything sent before.
const PipeMessageBytes kMarker = PipeTextRequest(kLowerFilePriorityRequest, u"marker");
// Must match the text the controller records for kMarker, or Handle would wait for a call that
// never comes.
constexpr char kMarkerCall[] = "LowerFilePriority(marker)";

class CommandPipe : public ::testing::Test {
protected:
    CommandPipe() {
        // Comes first, because the client and the server both find their pipes in this folder.
        platform::SetPipeFolder(folder_.path() / "run");
        SetConsoleForTests([this](const std::string& text) {
            // The text is written from the pipe thread while the test may be reading it.
            std::lock_guard guard(consoleLock_);
            console_ += text;
        });
        // Created before the server thread, so the outgoing pipe is already served when the first
        // reply is sent.
        client_ = std::make_unique<PipeTestClient>();
        thread_ = std::make_unique<PipeThread>(handler_, controller_, commands_, outgoing_);
        thread_->Start();
        // The socket appears under its name only once it listens.
        struct stat status {};
        while (stat(platform::PipeSocketPath(kCommandPipeName).c_str(), &status) != 0)
            std::this_thread::yield();
    }
    ~CommandPipe() override {
        // The thread goes first, as it still calls the controller, the handler and the console
        // hook. A result of 0 means the loop ended because it was asked to.
        EXPECT_EQ(thread_->Stop(), 0);
        thread_.reset();
        client_.reset();
        // The hook captures this fixture and must not outlive it.
        SetConsoleForTests(nullptr);
        platform::SetPipePeerUidReaderForTests(nullptr);
        platform::SetPipeFolder({});
    }

    // Sends the messages and then the marker, and answers the calls they caused.
    std::vector<std::string> Handle(const std::vector<PipeMessageBytes>& messages) {
        // Also removes the marker call of an earlier Handle, which would otherwise end the wait
        // too soon.
        controller_.ClearCalls();
        for (const PipeMessageBytes& message : messages)
            EXPECT_TRUE(client_->Send(message));
        EXPECT_TRUE(client_->Send(kMarker));
        std::vector<std::string> calls = controller_.WaitForCall(kMarkerCall);
        // The marker is handled last, so its call is the last one recorded; what remains was
        // caused by the given messages.
        calls.pop_back();
        return calls;
    }
    // Call it after Handle: once the marker has been handled, every command of the earlier
    // messages is in the queue.
    std::vector<std::string> ExecuteCommands() {
        controller_.ClearCalls();
        commands_.ExecuteAll(controller_);
        return controller_.Calls();
    }
    std::string Console() {
        std::lock_guard guard(consoleLock_);
        return console_;
    }

    testfiles::TemporaryFolder folder_;
    RecordingController controller_;
    CommandQueue commands_;
    // Declared before handler_, whose constructor already reads it through the lambda. Time stands
    // still until a test moves it.
    std::int64_t now_ = 130000000000000000;
    IPCHandler handler_{controller_, commands_, [this] { return now_; }};
    PipeChannel outgoing_{kOutgoingPipeName};
    std::unique_ptr<PipeTestClient> client_;
    std::unique_ptr<PipeThread> thread_;
    std::mutex consoleLock_;
    std::string console_;
};

TEST_F(CommandPipe, EveryRequestReachesWhatItNames) {
    // An empty list is a check too: nothing may happen on that side. The rows with "refused" show
    // that the server passes a verb or path on as received and leaves the refusal to the
    // controller.
    struct Case {
        const char* what;
        PipeMessageBytes request;
        std::vector<std::string> direct;   // on the pipe thread
        std::vector<std::string> commands; // on the main loop
    } cases[] = {
        {"refresh backup", PipeFlagRequest(103, 1), {"SetRunRequested(1)"}, {"RefreshBackup"}},
        {"restart backup", PipeFlagRequest(103, 0), {"SetRunRequested(1)"}, {"RestartBackup"}},
        {"restart engine",
         PipeRequestMessage(104),
         {"SetRunRequested(1)"},
         {"Suspend", "LoadConfigurationAndRestart(0,1)"}},
        {"suspend", PipeRequestMessage(105), {"SetRunRequested(0)"}, {"Suspend"}},
        {"shell verb", PipeShellMessageRequest(u"sendFile", u"C:\\a.txt"), {"OnShellMessage(sendFile,C:\\a.txt)"}, {}},
        {"unknown shell verb", PipeShellMessageRequest(u"erase", u"C:\\a.txt"), {"refused OnShellMessage(erase)"}, {}},
        {"configuration",
         PipeApplyConfigurationRequest(u"C:\\Kessaro\\prop.cppka", true),
         {},
         {"ApplyConfiguration(1,C:\\Kessaro\\prop.cppka)"}},
        {"configuration from elsewhere",
         PipeApplyConfigurationRequest(u"D:\\other\\prop.cppka", false),
         {},
         {"refused ApplyConfiguration(0,D:\\other\\prop.cppka)"}},
        {"client shutting down",
         PipeValueRequest(119, 2),
         {"Log: Received command to shutdown program", "RequestMainLoopStop"},
         {}},
        {"client notification of another kind", PipeValueRequest(119, 3), {}, {}},
        {"lower file priority", PipeTextRequest(122, u"C:\\b.txt"), {"LowerFilePriority(C:\\b.txt)"}, {}},
        {"lower extension priority", PipeTextRequest(123, u".DOC"), {"LowerExtensionPriority(.DOC)"}, {}},
        {"manual upload", PipeTextRequest(126, u"C:\\c.txt"), {"ManualUpload(C:\\c.txt)"}, {}},
        {"restart crawler", PipeRequestMessage(127), {}, {"RestartCrawler"}},
        {"log mode", PipeValueRequest(114, 1), {"SetResultsLogMode(1)"}, {}},
        {"unknown type", PipeRequestMessage(200), {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Handle({c.request}), c.direct);
        // Also empties the queue, so each row starts without commands from the one before.
        EXPECT_EQ(ExecuteCommands(), c.commands);
    }
    // Printed by the log mode row.
    EXPECT_NE(Console().find("Setting log mode to: 1\n"), std::string::npos);
}

TEST_F(CommandPipe, ShutdownNoticeOnlyLogsWhenTheClientJustSaysItLeaves) {
    controller_.shutdownNotificationOnly = true;
    // The whole list is compared, so a request to stop the main loop would fail the test.
    EXPECT_EQ(Handle({PipeValueRequest(119, 2)}),
              std::vector<std::string>{"Log: Received notification of client shutting down"});
}

TEST_F(CommandPipe, RepliesArriveOnTheOutgoingPipe) {
    controller_.backupRunning = true;
    controller_.status.stampedCount = 5;
    controller_.queuedFiles[u"C:\\q.txt"] = PipeFileInfo{u"C:\\q.txt", 0, 1, 2, 300, 1.5f, 2};
    controller_.cycles = {u"<ABackupCycle/>"};
    Handle({PipeValueRequest(114, 0)}); // the outgoing channel may now connect on its own
    // Both replies are with the outgoing channel when Handle returns, so the flush sends them
    // together. Waiting for that batch keeps them ahead of the four answers below, which arrive
    // without a flush.
    Handle({PipeRequestMessage(111), PipeValueRequest(119, 1)});
    outgoing_.FlushBatch();
    ASSERT_EQ(client_->WaitForBatches(1), 1u);
    // One hit and one miss of each kind: the second path is not queued, and index 1 is past the
    // only cycle. The different tags show which question each answer belongs to.
    Handle({PipeTextRequest(120, u"C:\\q.txt", 11), PipeTextRequest(120, u"C:\\none.txt", 12),
            PipeValueRequest(124, 0, 13), PipeValueRequest(124, 1, 14)});

    const std::vector<PipeMessageBytes> received = client_->WaitForMessages(6);
    ASSERT_EQ(received.size(), 6u);
    EXPECT_EQ(received[0], PipeMessageBackupActivated());
    EXPECT_EQ(received[1], PipeStatusReport(controller_.status));
    EXPECT_EQ(received[2], PipeMessageFileInfoResponse(11, controller_.queuedFiles[u"C:\\q.txt"]));
    EXPECT_EQ(received[3], PipeMessageFileInfoResponse(12, std::nullopt));
    EXPECT_EQ(received[4], PipeMessageBackupCycleResponse(13, u"<ABackupCycle/>"));
    EXPECT_EQ(received[5], PipeMessageBackupCycleResponse(14, std::nullopt));
    EXPECT_EQ(received[5].size(), 24u);
}

TEST_F(CommandPipe, RefusesMessagesThatDoNotMatchTheirLengthAndKeepsServing) {
    // The strings are given their size because they contain zero bytes, at which a plain literal
    // would end. The first announces 100 bytes and sends 8; the second announces 0x00A00001, or
    // 10485761. The last has a correct length of 12 but no flag byte, so it is complete as a
    // message and fails only in the parser.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut short, then the client goes", std::string("\x64\x00\x00\x00\x68\x00\x00\x00", 8)},
        {"longer than the biggest message", std::string("\x01\x00\xA0\x00\x68\x00\x00\x00", 8)},
        {"a length word below the header", std::string("\x08\x00\x00\x00\x68\x00\x00\x00", 8)},
        {"restart without its flag", std::string("\x0c\x00\x00\x00\x67\x00\x00\x00\xff\xff\xff\xff", 12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            PipeTestClient* client = client_.get();
            ASSERT_TRUE(client->Send(c.bytes));
            // Tells the server that no more bytes will come; without it, the first case would
            // leave the server waiting for the other 92. The next Send opens a new connection.
            client->Disconnect();
        }
        const std::vector<std::string> calls = Handle({});
        // Types 103 and 104 call SetRunRequested as soon as they are dispatched, so its absence
        // shows the request was not handled. A log line about the refusal is allowed.
        for (const std::string& call : calls)
            EXPECT_EQ(call.find("SetRunRequested"), std::string::npos) << call;
        EXPECT_TRUE(ExecuteCommands().empty());
    }
    // Still serving: a well-formed request after them all is handled.
    EXPECT_EQ(Handle({PipeRequestMessage(104)}), std::vector<std::string>{"SetRunRequested(1)"});
}

TEST_F(CommandPipe, ALengthMismatchIsLoggedAsRefused) {
    PipeMessageBytes shortRestart = PipeFlagRequest(103, 1);
    // Drops only the flag byte, the last of 13. The length word is then made to agree, so the
    // message arrives whole and the parser refuses it.
    shortRestart.resize(12);
    WritePipeUint32(shortRestart.data(), 12);
    EXPECT_EQ(Handle({shortRestart}),
              std::vector<std::string>{"Log: Refused a pipe message that does not match its length"});
    EXPECT_TRUE(ExecuteCommands().empty());
}

TEST_F(CommandPipe, AClientOfAnotherUserIsDroppedUnheard) {
    // Only the server's check sees another user; the client's own check of
    // the server runs on this thread. Whether the write still lands before
    // the server drops the client is a race, so only the drop is asked for.
    const std::thread::id testThread = std::this_thread::get_id();
    platform::SetPipePeerUidReaderForTests([testThread](int, uid_t& uid) {
        // The reader serves both ends in this process, and the calling thread tells them apart:
        // the test's thread sees the real user, the server's thread another one.
        uid = std::this_thread::get_id() == testThread ? geteuid() : geteuid() + 1;
        return true;
    });
    client_->Send(PipeRequestMessage(105));
    EXPECT_TRUE(client_->WaitUntilDropped());
    client_->Disconnect();
    // Restored before Handle, whose new connection must be accepted again.
    platform::SetPipePeerUidReaderForTests(nullptr);
    EXPECT_EQ(Handle({}), std::vector<std::string>{});
    // Handle has cleared the recorded calls, but a suspend request that had been heard would still
    // have its command in the queue.
    EXPECT_TRUE(ExecuteCommands().empty());
}

TEST_F(CommandPipe, EveryMessageCountsAsContact) {
    now_ += 40 * FileTimeTicksPerSecond;
    // No requests are given, so the marker alone is the contact.
    Handle({});
    EXPECT_EQ(handler_.LastContact(), now_);
}

TEST(ClientWatchdog, ClosesTheProgramOnlyAfterMoreThanThirtySilentSeconds) {
    struct Case {
        bool enabled;
        std::int64_t silentTicks;
        std::size_t closeCommands;
    } cases[] = {
        {true, 30 * FileTimeTicksPerSecond, 0},
        {true, 31 * FileTimeTicksPerSecond - 1, 0},
        {true, 31 * FileTimeTicksPerSecond, 1},
        {false, 3600 * FileTimeTicksPerSecond, 0},
    };
    for (const Case& c : cases) {
        RecordingController controller;
        controller.watchdogEnabled = c.enabled;
        CommandQueue commands;
        std::int64_t now = 1000;
        IPCHandler handler(controller, commands, [&] { return now; });
        // The handler took 1000 as its last contact, so the silence is exactly the ticks added
        // here.
        now += c.silentTicks;
        handler.Notify();
        commands.ExecuteAll(controller);
        // One "Shutdown" for each expected close command; a count of zero gives an empty list.
        EXPECT_EQ(controller.Calls(), std::vector<std::string>(c.closeCommands, "Shutdown"));
    }
}

} // namespace
} // namespace tvn::crawler
