/*
 * Drives a channel while a test client plays the program at the other end, then compares what
 * arrives, what stays queued and what is printed. The fixture puts the pipes in a temporary folder
 * and collects console text, both through process-wide settings that it resets afterwards.
 * Activation is process-wide too and can outlast a test, so it matters when a test builds the
 * client, builds the channel and activates.
 */
#include "kessaro_crawler/crawler/pipe_channel.h"

#include "kessaro_crawler/crawler/pipe_test_client.h"
#include "testing/files/temporary_folder.h"
#include "platform/pipes/named_pipes.h"

#include <gtest/gtest.h>

namespace tvn::crawler {
namespace {

class OutgoingChannel : public ::testing::Test {
protected:
    OutgoingChannel() {
        platform::SetPipeFolder(folder_.path() / "run");
        SetConsoleForTests([this](const std::string& text) { console_ += text; });
    }
    // The console hook holds `this`, so it has to go before console_ is destroyed; a destructor's
    // body runs ahead of its members' destruction.
    ~OutgoingChannel() override {
        SetConsoleForTests(nullptr);
        platform::SetPipeFolder({});
    }
    // Uses up an activation another channel left behind.
    static void ConsumeOneShotActivation() {
        PipeChannel other(u"\\\\.\\pipe\\Other");
        other.EnsureConnected(false, false);
    }

    testfiles::TemporaryFolder folder_;
    std::string console_;
};

TEST_F(OutgoingChannel, FlushWritesTheQueueAsOneBatchOnce) {
    PipeTestClient client;
    PipeChannel channel(kOutgoingPipeName);
    channel.SetAutoConnect(true);
    // Comes after the channel is built, because only registered channels are marked.
    PipeChannel::ActivateAllChannels();
    const PipeMessageBytes messages[] = {PipeMessageBackupSuspended(), PipeMessageString(u"a"),
                                         PipeStatusReport({})};
    for (const PipeMessageBytes& message : messages)
        ASSERT_TRUE(channel.Send(message, false, false));
    channel.FlushBatch();
    channel.FlushBatch(); // nothing left: writes nothing
    ASSERT_TRUE(channel.Send(PipeMessageActiveStateChanged(), false, false));
    channel.FlushBatch();
    // Three flushes give two batches: the first carries three messages, the second nothing, the
    // third one.
    EXPECT_EQ(client.WaitForBatches(2), 2u);
    const std::vector<PipeMessageBytes> received = client.WaitForMessages(4);
    EXPECT_EQ(received, (std::vector<PipeMessageBytes>{messages[0], messages[1], messages[2],
                                                        PipeMessageActiveStateChanged()}));
    EXPECT_EQ(channel.QueuedMessages(), 0u);
}

TEST_F(OutgoingChannel, FlushOfAnInactiveChannelDropsTheQueue) {
    PipeTestClient client;
    ConsumeOneShotActivation();
    PipeChannel channel(kOutgoingPipeName);
    channel.SetAutoConnect(true);
    // Queuing succeeds even on a channel that may not connect; that is decided at the flush, which
    // then drops the message.
    ASSERT_TRUE(channel.Send(PipeMessageBackupActivated(), false, false));
    channel.FlushBatch();
    EXPECT_EQ(channel.QueuedMessages(), 0u);
    EXPECT_FALSE(channel.IsActivated());
    // What it sends once active is the first thing the client sees.
    ASSERT_TRUE(channel.Send(PipeMessageString(u"first"), true, true));
    EXPECT_EQ(client.WaitForMessages(1), std::vector<PipeMessageBytes>{PipeMessageString(u"first")});
}

TEST_F(OutgoingChannel, ImmediateSendWithoutTheControllingProgram) {
    PipeChannel channel(kOutgoingPipeName);
    EXPECT_FALSE(channel.Send(PipeMessageBackupActivated(), true, false));
    EXPECT_EQ(console_, "");
    // Same send, but now allowed to create the connection: the attempt fails and is printed,
    // whereas the call above returned false silently.
    EXPECT_FALSE(channel.Send(PipeMessageBackupActivated(), true, true));
    EXPECT_EQ(console_, "Error communicating to/from Kessaro Service - Make sure that the KessaroService is "
                        "running - Error creating pipe\n");
    EXPECT_FALSE(channel.IsActivated());
}

TEST_F(OutgoingChannel, QueuedMessagesWaitWhileTheProgramIsAbsentAndAutoConnectIsOn) {
    PipeChannel channel(kOutgoingPipeName);
    channel.SetAutoConnect(true);
    PipeChannel::ActivateAllChannels();
    ASSERT_TRUE(channel.Send(PipeMessageBackupActivated(), false, false));
    channel.FlushBatch();
    EXPECT_EQ(console_, "Error communicating to/from Kessaro Service - Error creating pipe\n");
    // A failed connection, unlike a refused one, keeps the message, so the second flush can
    // deliver it once the client exists.
    EXPECT_EQ(channel.QueuedMessages(), 1u);
    PipeTestClient client;
    channel.FlushBatch();
    EXPECT_EQ(client.WaitForMessages(1), std::vector<PipeMessageBytes>{PipeMessageBackupActivated()});
}

TEST_F(OutgoingChannel, NeverSendsAMessageWhoseLengthWordDisagrees) {
    PipeChannel channel(kOutgoingPipeName);
    PipeMessageBytes wrong = PipeMessageBackupActivated();
    // Now 13 bytes long while the length word still says 12.
    wrong.push_back(0);
    EXPECT_FALSE(channel.Send(wrong, false, false));
    // Two bytes cannot even hold the four-byte length word.
    EXPECT_FALSE(channel.Send(PipeMessageBytes{1, 0}, false, false));
    EXPECT_EQ(channel.QueuedMessages(), 0u);
}

} // namespace
} // namespace tvn::crawler
