/*
 * Runs the main loop with scripted keys, a recording controller, a string stream as console and a
 * pause of one millisecond. Tests whose script ends in "q", or that stop the loop beforehand, call
 * Run directly; the others run it on a thread, wait for a recorded command, then call Quit and
 * join. Joining comes before the output and the key count are read, because the loop thread writes
 * both. Options and the pipe folder are process-wide and are put back after each test.
 */
#include "kessaro_crawler/crawler/ui_manager.h"

#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/pipe_channel.h"
#include "kessaro_crawler/crawler/pipe_test_client.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "kessaro_crawler/crawler/test_support/recording_controller.h"
#include "platform/pipes/named_pipes.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <sstream>
#include <thread>

namespace tvn::crawler {
namespace {

// Keys typed one per pass; `onKey` runs before a key is handed out.
class ScriptedKeys : public UI::ConsoleKeys {
public:
    // The counter lives outside because the manager takes ownership of this object, and the test
    // still needs the number afterwards.
    ScriptedKeys(std::string keys, int& reads, std::function<void(char)> onKey = {})
        : keys_(keys.begin(), keys.end()), reads_(reads), onKey_(std::move(onKey)) {}
    std::optional<char> NextKey() override {
        // Counts attempts, including those that find no key, so 0 proves that the loop did not
        // ask.
        ++reads_;
        if (keys_.empty())
            return std::nullopt;
        const char key = keys_.front();
        keys_.pop_front();
        // Runs on the loop's thread, after the commands of that pass have been executed.
        if (onKey_)
            onKey_(key);
        return key;
    }

private:
    std::deque<char> keys_;
    int& reads_;
    std::function<void(char)> onKey_;
};

class MainLoop : public ::testing::Test {
protected:
    MainLoop() : outgoing_(kOutgoingPipeName), manager_(outgoing_) {
        platform::SetPipeFolder(folder_.path() / "run");
        RunOptions::Instance().Reset();
        // Status output is off by default, which leaves only the closing newline in out_ unless a
        // test turns it on.
        RunOptions::Instance().statusDisplayMode = 0;
    }
    ~MainLoop() override {
        RunOptions::Instance().Reset();
        platform::SetPipeFolder({});
    }
    void Wire(std::string keys = {}, std::function<void(char)> onKey = {}) {
        UI::MainLoopWiring wiring;
        wiring.target = &target_;
        wiring.commands = &commands_;
        wiring.outgoing = &outgoing_;
        wiring.status = [] {
            // 3 left and 1 done make a share of 25.0%.
            return UI::MainLoopStatus{true, 3, 1, 2, u"Running"};
        };
        wiring.out = &out_;
        wiring.keys = std::make_unique<ScriptedKeys>(std::move(keys), keyReads_, std::move(onKey));
        wiring.pause = std::chrono::milliseconds(1);
        manager_.Wire(std::move(wiring));
    }

    testfiles::TemporaryFolder folder_;
    // Declared before manager_, which keeps a reference to it.
    PipeChannel outgoing_;
    UI::MacUIManager manager_;
    RecordingController target_;
    CommandQueue commands_;
    std::ostringstream out_;
    int keyReads_ = 0;
};

// With the stop flag already set no pass takes place: no status is printed although the mode is 1,
// and the queued Suspend is not executed. Shutdown and the finished mark still have to happen.
TEST_F(MainLoop, StopRequestedBeforeTheLoopStillShutsDown) {
    Wire();
    RunOptions::Instance().statusDisplayMode = 1;
    commands_.Push(std::make_shared<SuspendCommand>());
    manager_.Quit();
    manager_.Run();
    EXPECT_EQ(out_.str(), "\n");
    EXPECT_EQ(target_.Calls(), std::vector<std::string>{"Shutdown"});
    EXPECT_TRUE(manager_.Finished());
}

TEST_F(MainLoop, WithoutStatusItStillRunsCommandsAndFlushesBatches) {
    PipeTestClient client;
    outgoing_.SetAutoConnect(true);
    PipeChannel::ActivateAllChannels();
    Wire();
    manager_.NotifyBackupStarting();
    commands_.Push(std::make_shared<SuspendCommand>());
    std::thread loop([this] { manager_.Run(); });
    // Each pass flushes before it executes commands, so once Suspend is recorded the batch sent
    // before the loop started has been flushed.
    target_.WaitForCall("Suspend");
    EXPECT_EQ(client.WaitForMessages(1), std::vector<PipeMessageBytes>{PipeMessageBackupActivated()});
    manager_.Quit();
    loop.join();
    EXPECT_EQ(out_.str(), "\n");
    EXPECT_EQ(target_.Calls(), (std::vector<std::string>{"Suspend", "Shutdown"}));
}

TEST_F(MainLoop, ConsoleKeysDriveTheControllerAndQEndsAtOnce) {
    // "f", "r" and "s" reach the controller, "z" has no meaning and must not end the loop, and "1"
    // to "4" each flip one switch.
    const std::string keys = "frsz1234q";
    Wire(keys, [this](char key) {
        // Arrives during the last pause: "q" ends before it runs.
        if (key == 'q')
            commands_.Push(std::make_shared<SuspendCommand>());
    });
    {
        const std::lock_guard guard(Configuration::Lock());
        // Opposite starting values show that "3" and "4" flip a switch in either direction and do
        // not merely turn it on.
        Configuration::Instance().dumpRequests = false;
        Configuration::Instance().dumpResponses = true;
    }
    manager_.Run();
    // The single Suspend comes from the "s" key; the command pushed along with "q" is still in the
    // queue, as the Pop below confirms.
    EXPECT_EQ(target_.Calls(), (std::vector<std::string>{"RefreshBackup", "RestartBackup", "Suspend", "Shutdown"}));
    EXPECT_TRUE(RunOptions::Instance().verbose);
    EXPECT_TRUE(RunOptions::Instance().dumpCrawler);
    EXPECT_TRUE(Configuration::Instance().dumpRequests);
    EXPECT_FALSE(Configuration::Instance().dumpResponses);
    EXPECT_TRUE(manager_.Finished());
    EXPECT_FALSE(manager_.StopRequested());
    EXPECT_NE(commands_.Pop(), nullptr);

    // "0" turns every switch off.
    UI::MacUIManager second(outgoing_);
    // Output, status and commands are left unset here, so this also shows that the loop copes
    // without them.
    UI::MainLoopWiring wiring;
    wiring.target = &target_;
    wiring.keys = std::make_unique<ScriptedKeys>("0q", keyReads_);
    wiring.pause = std::chrono::milliseconds(1);
    second.Wire(std::move(wiring));
    second.Run();
    EXPECT_FALSE(RunOptions::Instance().verbose);
    EXPECT_FALSE(RunOptions::Instance().dumpCrawler);
    EXPECT_FALSE(Configuration::Instance().dumpRequests);
}

// "q" is waiting but must not be read, so only Quit can end this loop. The pass that executes
// Suspend still goes past the key step before the stop is noticed, and a wrong read would
// therefore be counted by the time join returns.
TEST_F(MainLoop, DaemonModeNeverReadsKeys) {
    RunOptions::Instance().daemon = true;
    Wire("q");
    commands_.Push(std::make_shared<SuspendCommand>());
    std::thread loop([this] { manager_.Run(); });
    target_.WaitForCall("Suspend");
    manager_.Quit();
    loop.join();
    EXPECT_EQ(keyReads_, 0);
    EXPECT_EQ(target_.Calls(), (std::vector<std::string>{"Suspend", "Shutdown"}));
}

TEST_F(MainLoop, StatusIsPrintedEveryPassAndClearedInModeTwo) {
    RunOptions::Instance().statusDisplayMode = 2;
    Wire("q");
    manager_.Run();
    // A single pass: the clearing sequence, the two status lines, and then the extra newline that
    // "q" writes.
    EXPECT_EQ(out_.str(), "\x1b[2J\x1b[HCrawling... To Backup: 3 Backed up: 1 (25.0%) Failures: 2\nStatus: Running\n\n");
}

// Covers the edges of the share: nothing at all must give 0.0 without dividing by zero, 1 of 3 is
// rounded to 33.3, and an empty queue with 5 done gives 100.0.
TEST(MainLoopStatusLine, ShareOfBackedUpFiles) {
    struct Case {
        UI::MainLoopStatus status;
        std::string expected;
    };
    const Case cases[] = {
        {{false, 0, 0, 0, u"nop"}, "To Backup: 0 Backed up: 0 (0.0%) Failures: 0\nStatus: nop\n"},
        {{false, 2, 1, 0, u"Completed"}, "To Backup: 2 Backed up: 1 (33.3%) Failures: 0\nStatus: Completed\n"},
        {{true, 0, 5, 1, u""}, "Crawling... To Backup: 0 Backed up: 5 (100.0%) Failures: 1\nStatus: \n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UI::FormatMainLoopStatus(c.status), c.expected);
}

TEST_F(MainLoop, ReportsBecomePipeMessages) {
    PipeTestClient client;
    outgoing_.SetAutoConnect(true);
    PipeChannel::ActivateAllChannels();
    // Longer than the 999 characters that are sent, so the first message must arrive cut.
    const std::u16string longText(1200, u'x');
    manager_.ShowProgress(longText, 0.5f);
    manager_.NotifyBackupSuspended();
    manager_.NotifySuspending(); // nothing
    // Called through the signal's own interface, as a signal would do it; the third argument does
    // not reach the pipe.
    static_cast<Quillon::SignalEventNotification3<const std::u16string&, float, const std::u16string&>&>(manager_)
        .Notify(u"b", 0.25f, u"ignored");
    outgoing_.FlushBatch();
    // Sent after the flush and expected without another one, unlike the reports above.
    manager_.LaunchAddress(u"https://apps.example/s/results.php", u"q=1");
    const auto received = client.WaitForMessages(4);
    EXPECT_EQ(received[0], PipeMessageProgressNotification(std::u16string(999, u'x'), 0.5f));
    EXPECT_EQ(received[1], PipeMessageBackupSuspended());
    EXPECT_EQ(received[2], PipeMessageProgressNotification(u"b", 0.25f));
    EXPECT_EQ(received[3], PipeMessageLaunchURL(u"https://apps.example/s/results.php", u"q=1", false));
    EXPECT_FALSE(manager_.ShowFileInformation(u"a", u"b"));
    EXPECT_FALSE(manager_.VetoConfigurationSave());
}

} // namespace
} // namespace tvn::crawler
