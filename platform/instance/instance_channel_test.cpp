/*
 * Drives the instance channel from both ends: claiming a program name, sending to whoever holds
 * it, and turning away wrong users, links, folders and frames. The fixture points XDG_RUNTIME_DIR
 * at a temporary folder, so a claim here does not meet one made by another test. A claim in this
 * process delivers into an Inbox, while Peer plays the second process and is followed through the
 * lines it prints. Bytes that the normal sender would not produce go through a raw socket from
 * Connect. The user id reader and the frame deadline live outside the fixture, so its destructor
 * puts both back.
 */
#include "platform/instance/instance_channel.h"

#include "testing/files/child_process.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using platform::InstanceChannel;
using platform::InstanceClaim;
using platform::InstanceMessage;
using platform::InstancePeer;
using platform::InstanceSend;
using platform::SendToRunningInstance;

// Also the stem of the folder name: the last two tests spell out "tessaro-test.instance" in full,
// so a change here has to be made there too.
constexpr char kProgram[] = "tessaro-test";
// Comes to 0x8040, which is 32832. The peer program gets it as that decimal text and parses it
// back.
constexpr std::uint32_t kStopMessage = 0x8000 + 0x40;

// Collects what the receiver gets, for the test thread to wait on.
class Inbox {
public:
    // The returned function keeps a pointer to this Inbox, so the Inbox has to outlive the
    // channel. The tests declare it before the channel, which makes the channel go first.
    platform::InstanceReceiver Receiver() {
        return [this](const InstanceMessage& message) {
            std::lock_guard guard(lock_);
            messages_.push_back(message);
            arrived_.notify_all();
        };
    }
    // Hands out a copy, so the caller can look through it without the lock. Tests call this right
    // after a send reports Delivered and expect the message to be there, so they depend on the
    // receiver having run by then.
    std::vector<InstanceMessage> Messages() {
        std::lock_guard guard(lock_);
        return messages_;
    }

private:
    std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<InstanceMessage> messages_;
};

// The peer program in a child process.
class Peer : public tvn::testfiles::ChildProcess {
public:
    // With runAs left out, the tests expect the child to count as the same user as this process.
    explicit Peer(std::vector<std::string> arguments, uid_t runAs = static_cast<uid_t>(-1))
        : ChildProcess(INSTANCE_PEER_PATH, std::move(arguments), runAs) {}
};

class InstanceChannelTest : public ::testing::Test {
protected:
    InstanceChannelTest() { environment_.Set("XDG_RUNTIME_DIR", runtime_.path().string()); }
    // Done here and not at the end of a test, because a failed ASSERT leaves the test body early
    // and the setting would leak into the next test.
    ~InstanceChannelTest() override {
        platform::SetInstancePeerUidReaderForTests(nullptr);
        platform::SetInstanceFrameDeadlineForTests(0);
    }

    // Uses EXPECT because gtest's fatal ASSERT works only in functions that return void. A failed
    // claim therefore comes back as null, and the caller has to hold the pointer for as long as
    // the claim should last.
    std::unique_ptr<InstanceChannel> ClaimInto(Inbox& inbox) {
        InstanceClaim outcome{};
        auto channel = InstanceChannel::Claim(kProgram, inbox.Receiver(), outcome);
        EXPECT_EQ(outcome, InstanceClaim::Claimed);
        return channel;
    }

    std::filesystem::path Folder() const { return platform::InstanceFolder(kProgram); }

    // A raw connection to the channel's socket, for playing a hostile peer.
    int Connect() const {
        // The caller owns the descriptor and closes it.
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Zeroed first, since the copy below leaves out the terminating null of the path.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (Folder() / "socket").string();
        std::memcpy(address.sun_path, path.c_str(), path.size());
        EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    }

    // Declared before environment_, so the folder is made first and destroyed last, after the
    // object that put its path into the environment.
    tvn::testfiles::TemporaryFolder runtime_;
    tvn::testfiles::ScopedEnvironment environment_;
};

TEST_F(InstanceChannelTest, AMessageFromASecondProcessReachesTheReceiver) {
    Inbox inbox;
    auto channel = ClaimInto(inbox);
    Peer sender({"send", kProgram, std::to_string(kStopMessage), "now", "same-user"});
    EXPECT_EQ(sender.ReadLine(), "delivered");
    // The peer exits with the numeric value of the send's outcome, and 0 is Delivered.
    EXPECT_EQ(sender.Wait(), 0);
    const auto messages = inbox.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].message, kStopMessage);
    EXPECT_EQ(messages[0].payload, "now");
    EXPECT_GT(messages[0].sender, 0);
}

TEST_F(InstanceChannelTest, TheFolderIsPrivateAndHoldsTheLockAndTheSocket) {
    Inbox inbox;
    auto channel = ClaimInto(inbox);
    struct stat status {};
    // lstat looks at the entry itself, so a link to some private folder would not pass for one.
    ASSERT_EQ(lstat(Folder().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    ASSERT_EQ(lstat((Folder() / "socket").c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 077, 0u);
    // For process 1234 the file holds "1234" and a newline.
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(Folder() / "lock"), std::to_string(getpid()) + "\n");
    // Giving up the channel has to remove the socket and free the name, so that a later sender
    // finds no instance instead of a dead socket.
    channel.reset();
    EXPECT_FALSE(tvn::testfiles::EntryExists(Folder() / "socket"));
    EXPECT_EQ(SendToRunningInstance(kProgram, kStopMessage), InstanceSend::NoInstance);
}

TEST_F(InstanceChannelTest, ASecondClaimWhileTheFirstRunsIsRefused) {
    Inbox inbox;
    auto channel = ClaimInto(inbox);
    InstanceClaim outcome{};
    // The claim has to exclude a second one within the same process as well. A plain fcntl record
    // lock would not do that, since a process does not conflict with its own locks.
    EXPECT_EQ(InstanceChannel::Claim(kProgram, nullptr, outcome), nullptr);
    EXPECT_EQ(outcome, InstanceClaim::AlreadyRunning);
    // This process is the instance: no other one runs.
    EXPECT_EQ(platform::RunningInstanceProcess(kProgram), 0);

    Peer other({"hold", kProgram});
    EXPECT_EQ(other.ReadLine(), "already");
}

TEST_F(InstanceChannelTest, TheLockOfAKilledInstanceIsTakenOver) {
    Peer holder({"hold", kProgram});
    ASSERT_EQ(holder.ReadLine(), "claimed");
    // SameUser is needed because the holder runs the peer program: the default check also compares
    // executables and would refuse it.
    EXPECT_EQ(SendToRunningInstance(kProgram, 7, "to-holder", InstancePeer::SameUser), InstanceSend::Delivered);
    EXPECT_EQ(holder.ReadLine(), "7 to-holder");
    EXPECT_GT(platform::RunningInstanceProcess(kProgram), 0);
    // The holder gets no chance to clean up, so what it leaves behind is what a crash leaves.
    holder.KillHard();
    EXPECT_EQ(platform::RunningInstanceProcess(kProgram), 0);
    // Its socket and lock file are still there, nobody behind them.
    EXPECT_TRUE(tvn::testfiles::EntryExists(Folder() / "socket"));
    EXPECT_EQ(SendToRunningInstance(kProgram, 7, {}, InstancePeer::SameUser), InstanceSend::NoInstance);

    Inbox inbox;
    auto channel = ClaimInto(inbox);
    ASSERT_NE(channel, nullptr);
    // The default check passes here, as sender and receiver are the same process.
    EXPECT_EQ(SendToRunningInstance(kProgram, 8, "to-us"), InstanceSend::Delivered);
    ASSERT_EQ(inbox.Messages().size(), 1u);
    EXPECT_EQ(inbox.Messages()[0].payload, "to-us");
}

TEST_F(InstanceChannelTest, OnlyTheSameExecutableIsSentToWhenAsked) {
    Peer holder({"hold", kProgram});
    ASSERT_EQ(holder.ReadLine(), "claimed");
    // The test program is not the peer program.
    EXPECT_EQ(SendToRunningInstance(kProgram, 1), InstanceSend::Refused);
    // Another process of the peer program is.
    Peer sender({"send", kProgram, "2", "x", "same-executable"});
    EXPECT_EQ(sender.ReadLine(), "delivered");
    EXPECT_EQ(holder.ReadLine(), "2 x");
    EXPECT_EQ(SendToRunningInstance(kProgram, 3, {}, InstancePeer::SameUser), InstanceSend::Delivered);
    // The peer prints number, space, payload, so an empty payload still leaves the space.
    EXPECT_EQ(holder.ReadLine(), "3 ");
}

TEST_F(InstanceChannelTest, APeerOfAnotherUserIsRefusedByBothEnds) {
    Inbox inbox;
    auto channel = ClaimInto(inbox);
    // Replaces the reader in this process only. The child still asks the kernel and sees the same
    // user, so it does connect and is then dropped by our receiver. That is why it reports
    // "failed" below, where our own sender reports Refused.
    platform::SetInstancePeerUidReaderForTests([](int, uid_t& uid) {
        uid = geteuid() + 1;
        return true;
    });
    // Our sender sees a foreign instance and sends nothing.
    EXPECT_EQ(SendToRunningInstance(kProgram, 1, {}, InstancePeer::SameUser), InstanceSend::Refused);
    // Our receiver sees a foreign sender and drops it.
    Peer sender({"send", kProgram, "1", "x", "same-user"});
    EXPECT_EQ(sender.ReadLine(), "failed");
    EXPECT_TRUE(inbox.Messages().empty());
}

TEST_F(InstanceChannelTest, AnotherRealUserCannotReachTheChannel) {
    if (geteuid() != 0)
        GTEST_SKIP() << "running as another user needs root";
    Inbox inbox;
    auto channel = ClaimInto(inbox);
    // Lets the other user pass through the runtime folder, so the refusal does not come merely
    // from a parent folder it cannot enter.
    ASSERT_EQ(chmod(runtime_.path().c_str(), 0755), 0);
    Peer sender({"send", kProgram, "1", "x", "same-user"}, 65534);
    EXPECT_EQ(sender.ReadLine(), "refused");
    EXPECT_TRUE(inbox.Messages().empty());
}

// Frames a hostile or broken peer sends; after each, a real message still gets through.
struct HostileFrame {
    const char* name;
    // A string with its own length, because the header words contain null bytes.
    std::string bytes;
    bool answered; // whether the receiver answers before dropping it
};

// Builds the 12 bytes of a frame header: four magic characters, then two words with the lowest
// byte first. A length of 100 becomes 64 00 00 00 in hex. The magic must have at least four
// characters.
std::string Header(const char* magic, std::uint32_t message, std::uint32_t length) {
    std::string header(magic, 4);
    for (std::uint32_t word : {message, length})
        for (int i = 0; i < 4; ++i)
            header.push_back(static_cast<char>((word >> (8 * i)) & 0xFF));
    return header;
}

TEST_F(InstanceChannelTest, HostileFramesAreDroppedAndTheChannelGoesOn) {
    // The two frames over the limit carry no payload at all, yet are answered. The receiver
    // therefore has to decide from the length in the header, before it reads or reserves anything
    // for the payload.
    const HostileFrame frames[] = {
        {"huge length", Header("TIC1", 1, 0xFFFFFFFFu), true},
        {"just over the limit", Header("TIC1", 1, platform::kInstancePayloadLimit + 1), true},
        {"garbled magic", Header("XXXX", 1, 3) + "abc", false},
        {"cut in the header", std::string("TIC1\x01", 5), false},
        {"cut in the payload", Header("TIC1", 1, 100) + "only a part", false},
        {"nothing", std::string(), false},
    };
    Inbox inbox;
    auto channel = ClaimInto(inbox);
    for (const auto& frame : frames) {
        SCOPED_TRACE(frame.name);
        const int fd = Connect();
        // MSG_NOSIGNAL turns a connection already closed by the receiver into an error instead of
        // a SIGPIPE that ends the test program. The empty frame sends 0 bytes and gets 0 back.
        ASSERT_EQ(send(fd, frame.bytes.data(), frame.bytes.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(frame.bytes.size()));
        // Closes the sending half only: the receiver sees the end of a cut frame at once instead
        // of waiting for its deadline, and the answer can still be read here.
        shutdown(fd, SHUT_WR);
        char answer = 0;
        const ssize_t got = recv(fd, &answer, 1, 0);
        if (frame.answered)
            EXPECT_EQ(answer, 'R');
        else
            EXPECT_LE(got, 0); // closed, or reset when bytes were left unread
        close(fd);
        EXPECT_EQ(SendToRunningInstance(kProgram, 5, "after"), InstanceSend::Delivered);
    }
    // One "after" message for each of the six frames. A hostile frame that reached the receiver
    // would make the count larger.
    EXPECT_EQ(inbox.Messages().size(), std::size(frames));
}

TEST_F(InstanceChannelTest, AStalledPeerIsDroppedAtTheDeadline) {
    platform::SetInstanceFrameDeadlineForTests(50);
    Inbox inbox;
    auto channel = ClaimInto(inbox);
    const int fd = Connect();
    // Promises 10 payload bytes and sends 2. The sending half stays open, so the receiver sees
    // neither a full frame nor an end, and only the deadline can finish it.
    const std::string half = Header("TIC1", 1, 10) + "ab";
    ASSERT_EQ(send(fd, half.data(), half.size(), MSG_NOSIGNAL), static_cast<ssize_t>(half.size()));
    char answer = 0;
    // Blocks until the receiver closes. Zero means an orderly close without an answer byte.
    EXPECT_EQ(recv(fd, &answer, 1, 0), 0);
    close(fd);
    // Back to the normal deadline, so that the real message is not held to the short one.
    platform::SetInstanceFrameDeadlineForTests(0);
    EXPECT_EQ(SendToRunningInstance(kProgram, 5, "after"), InstanceSend::Delivered);
}

TEST_F(InstanceChannelTest, AnOversizedPayloadIsNotSent) {
    Inbox inbox;
    auto channel = ClaimInto(inbox);
    // Tests both sides of the limit: one byte more fails in the sender, and exactly the limit goes
    // through.
    const std::string big(platform::kInstancePayloadLimit + 1, 'x');
    EXPECT_EQ(SendToRunningInstance(kProgram, 1, big), InstanceSend::Failed);
    const std::string largest(platform::kInstancePayloadLimit, 'y');
    EXPECT_EQ(SendToRunningInstance(kProgram, 1, largest), InstanceSend::Delivered);
    // The first message received is the largest allowed one, so nothing of the oversized one
    // arrived before it.
    EXPECT_EQ(inbox.Messages().at(0).payload, largest);
}

TEST_F(InstanceChannelTest, ALinkPlantedAtTheSocketPathIsNeverFollowed) {
    // Another listener somewhere else, the link pointing at it.
    tvn::testfiles::TemporaryFolder elsewhere;
    const std::filesystem::path decoy = elsewhere.path() / "decoy";
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, decoy.c_str(), decoy.string().size());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The decoy really listens, so a sender that followed the link would connect. A refusal then
    // shows that the link itself was noticed.
    ASSERT_EQ(listen(listener, 4), 0);

    std::filesystem::create_directory(Folder());
    // Mode 0700 makes the folder acceptable, which leaves the link as the one thing wrong with it.
    std::filesystem::permissions(Folder(), std::filesystem::perms::owner_all);
    std::filesystem::create_symlink(decoy, Folder() / "socket");
    // A sender refuses the link rather than connecting through it.
    EXPECT_EQ(SendToRunningInstance(kProgram, 1, {}, InstancePeer::SameUser), InstanceSend::Refused);

    // A new instance replaces the link itself, and leaves the decoy alone.
    Inbox inbox;
    auto channel = ClaimInto(inbox);
    EXPECT_TRUE(tvn::testfiles::EntryExists(decoy));
    struct stat status {};
    ASSERT_EQ(lstat((Folder() / "socket").c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(SendToRunningInstance(kProgram, 1, "real"), InstanceSend::Delivered);
    close(listener);
}

TEST_F(InstanceChannelTest, UnsafeFoldersAndNamesAreRefused) {
    InstanceClaim outcome{};
    // One name for each way to go wrong: empty, a leading dot, a separator, a path that climbs
    // out, and a space.
    for (const char* name : {"", ".hidden", "a/b", "../up", "white space"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(InstanceChannel::Claim(name, nullptr, outcome), nullptr);
        EXPECT_EQ(outcome, InstanceClaim::Failed);
        EXPECT_EQ(SendToRunningInstance(name, 1), InstanceSend::Failed);
    }

    // A folder others may enter is not ours to use.
    std::filesystem::create_directory(Folder());
    // Gives mode 0701. One execute bit for others is enough to make the folder unacceptable, even
    // though they could not list it.
    std::filesystem::permissions(Folder(), std::filesystem::perms::owner_all | std::filesystem::perms::others_exec);
    EXPECT_EQ(InstanceChannel::Claim(kProgram, nullptr, outcome), nullptr);
    EXPECT_EQ(outcome, InstanceClaim::Failed);
    EXPECT_EQ(SendToRunningInstance(kProgram, 1), InstanceSend::Refused);
    std::filesystem::remove(Folder());

    // Nor is a link in the folder's place, nor a link in the lock's place.
    tvn::testfiles::TemporaryFolder elsewhere;
    // The link's target is itself private, so the refusals below are due to the link.
    std::filesystem::permissions(elsewhere.path(), std::filesystem::perms::owner_all);
    std::filesystem::create_directory_symlink(elsewhere.path(), Folder());
    EXPECT_EQ(InstanceChannel::Claim(kProgram, nullptr, outcome), nullptr);
    EXPECT_EQ(SendToRunningInstance(kProgram, 1), InstanceSend::Refused);
    std::filesystem::remove(Folder());
    std::filesystem::create_directory(Folder());
    std::filesystem::permissions(Folder(), std::filesystem::perms::owner_all);
    std::filesystem::create_symlink(elsewhere.path() / "target", Folder() / "lock");
    EXPECT_EQ(InstanceChannel::Claim(kProgram, nullptr, outcome), nullptr);
    // Opening the lock must not create a file at the far end of the link either.
    EXPECT_FALSE(tvn::testfiles::EntryExists(elsewhere.path() / "target"));
}

TEST_F(InstanceChannelTest, AReceiverMayDestroyItsOwnChannel) {
    std::unique_ptr<InstanceChannel> channel;
    std::mutex lock;
    InstanceClaim outcome{};
    {
        // Held over the assignment: a receiver called early waits for the lock and cannot reset
        // the pointer before the new channel is stored in it.
        std::lock_guard guard(lock);
        channel = InstanceChannel::Claim(
            kProgram,
            [&](const InstanceMessage&) {
                std::lock_guard inner(lock);
                // Destroys the channel from inside its own receiver. A destructor that joined the
                // thread running this call would wait for itself forever.
                channel.reset();
            },
            outcome);
    }
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(SendToRunningInstance(kProgram, 1), InstanceSend::Delivered);
    {
        std::lock_guard guard(lock);
        EXPECT_EQ(channel, nullptr);
    }
    // The thread left to finish gave the channel up: a new instance can claim it.
    Inbox inbox;
    std::unique_ptr<InstanceChannel> next;
    // The claim is given up by a thread that may still be finishing, so early attempts can find
    // the name taken. A thousand tries with a millisecond between them allow about a second.
    for (int attempt = 0; attempt < 1000 && !next; ++attempt) {
        next = InstanceChannel::Claim(kProgram, inbox.Receiver(), outcome);
        if (!next)
            usleep(1000);
    }
    EXPECT_NE(next, nullptr);
}

TEST_F(InstanceChannelTest, TheFallbackFolderCarriesTheUid) {
    environment_.Set("XDG_RUNTIME_DIR", std::nullopt);
    // In the shared /tmp the uid keeps users apart: uid 1000 gets /tmp/tessaro-test.instance-1000.
    // A relative path in the variable, tried next, counts as no path.
    EXPECT_EQ(platform::InstanceFolder(kProgram),
              std::filesystem::path("/tmp") / ("tessaro-test.instance-" + std::to_string(geteuid())));
    environment_.Set("XDG_RUNTIME_DIR", "relative/path");
    EXPECT_EQ(platform::InstanceFolder(kProgram).parent_path(), "/tmp");
}

TEST_F(InstanceChannelTest, ARuntimeFolderThatIsNotOursPrivatelyGivesWayToTheFallback) {
    // A shared folder there would let another user take the name first.
    tvn::testfiles::TemporaryFolder place;
    const std::filesystem::path file = place.Write("file", "x");
    const std::filesystem::path open = place.path() / "open";
    std::filesystem::create_directory(open);
    std::filesystem::permissions(open, std::filesystem::perms::all);
    const std::filesystem::path fallback =
        std::filesystem::path("/tmp") / ("tessaro-test.instance-" + std::to_string(geteuid()));
    // Each value fails in its own way: not a folder, writable by others with mode 0777, and not
    // there at all.
    for (const std::filesystem::path& runtime : {file, open, place.path() / "missing"}) {
        SCOPED_TRACE(runtime);
        environment_.Set("XDG_RUNTIME_DIR", runtime.string());
        EXPECT_EQ(platform::InstanceFolder(kProgram), fallback);
    }
    environment_.Set("XDG_RUNTIME_DIR", runtime_.path().string());
    // Inside a runtime folder that passes the checks, the name needs no uid.
    EXPECT_EQ(platform::InstanceFolder(kProgram), runtime_.path() / "tessaro-test.instance");
}

} // namespace
