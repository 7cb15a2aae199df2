/*
 * Runs the real server loop on a second thread and talks to it through its Unix socket or through
 * the client calls. The fixture puts the sockets in a temporary folder, and a recording callback
 * gathers what the server delivers. The tests block on that record, on the socket file or on the
 * end of a connection, instead of sleeping for a guessed time. Each started server must be stopped
 * before the fixture's members go, which TearDown sees to. The message copy is tested apart,
 * without a server.
 */
#include "kessaro_crawler/upload/pipe_endpoint.h"

#include "platform/pipes/named_pipes.h"
#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvn::crawler {
namespace {

constexpr char16_t kName[] = u"\\\\.\\pipe\\KessaroBackupServicePipe20";

// Message(12) is 0C 00 00 00 followed by eight fill bytes: the length counts its own four bytes.
// The second loop condition keeps lengths below 4 inside the string.
std::string Message(std::uint32_t length, char fill = 'm') {
    std::string bytes(length, fill);
    for (int i = 0; i < 4 && i < static_cast<int>(length); ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes;
}

// What the server loop handed over, in order; waits are on a condition the calls open.
class RecordingCallback : public PipeServerCallback {
public:
    void OnMessage(const BYTE* message, std::size_t length) override {
        std::lock_guard guard(lock_);
        events_.push_back(std::string(reinterpret_cast<const char*>(message), length));
        // Messages are kept twice: events_ holds them in order with the errors between, messages_
        // holds them alone.
        messages_.push_back(events_.back());
        changed_.notify_all();
    }
    void OnError(const std::u16string& text, std::int32_t code) override {
        std::lock_guard guard(lock_);
        EXPECT_EQ(text, u"Error receiving message");
        EXPECT_EQ(code, 0);
        events_.push_back("error");
        ++errors_;
        changed_.notify_all();
    }
    std::vector<std::string> WaitForEvents(std::size_t count) {
        std::unique_lock guard(lock_);
        // The count is tested before sleeping, so events that came earlier are not missed. There
        // is no time limit: an event that fails to come blocks the test.
        changed_.wait(guard, [&] { return events_.size() >= count; });
        return events_;
    }

    // For tests in which the number of errors between the messages can vary.
    std::vector<std::string> WaitForMessages(std::size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return messages_.size() >= count; });
        return messages_;
    }
    std::size_t Errors() {
        std::lock_guard guard(lock_);
        return errors_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> events_;
    std::vector<std::string> messages_;
    std::size_t errors_ = 0;
};

// A client that writes raw bytes, also ones the pipe calls would refuse to send.
class RawClient {
public:
    // Connects straight to the socket file behind the pipe name, so nothing checks or frames the
    // bytes on the way out.
    RawClient() : socket_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, platform::PipeSocketPath(kName).c_str());
        connected_ = connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { close(socket_); }
    bool connected() const { return connected_; }
    void Send(const std::string& bytes) {
        // MSG_NOSIGNAL turns a write to a dropped connection into a failed call; without it
        // SIGPIPE could end the test program.
        ASSERT_EQ(::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // True when the server has dropped us (end of stream, or a reset for what it left unread).
    bool WaitUntilDropped() {
        char byte = 0;
        // Blocks while the connection is open and silent. End of stream gives 0 and a reset gives
        // -1, so both count as dropped.
        return recv(socket_, &byte, 1, 0) <= 0;
    }

private:
    int socket_;
    bool connected_ = false;
};

class ServedPipe : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to come before the first use of PipeSocketPath, so that server and clients agree on
        // the folder.
        platform::SetPipeFolder(folder_.path() / "run");
        endpoint_->callback = &callback_;
        // Spares the test of a failing creation the default wait of 1000 ms.
        endpoint_->creationFailureWaitMs = 0;
    }
    void TearDown() override {
        // Needed for tests that end early on a failed assertion or do not stop the server
        // themselves; after an earlier stop it does nothing.
        StopServing();
        platform::SetPipeFolder({});
    }
    void StartServing() {
        // The socket exists before any client tries it.
        ASSERT_EQ(platform::PipeSocketPath(kName).empty(), false);
        served_ = std::async(std::launch::async, [this] { return ServePipe(*endpoint_); });
    }
    int StopServing() {
        // The future is invalid before StartServing and again after get(), so a repeated stop
        // answers -1 instead of calling get() twice.
        if (!served_.valid())
            return -1;
        RequestStop(*endpoint_);
        // Waits for the serving thread to finish, so its effects can be checked right after.
        return served_.get();
    }
    // A client can connect once the socket is bound; the loop binds it at once, so
    // the test waits for the file instead of a time.
    void WaitForSocket() {
        struct stat status {};
        while (stat(platform::PipeSocketPath(kName).c_str(), &status) != 0)
            std::this_thread::yield();
    }

    // Members are destroyed from last to first. The future goes first, and one made by std::async
    // waits for its thread, so the endpoint and the callback outlive the server loop.
    testfiles::TemporaryFolder folder_;
    std::unique_ptr<PipeEndpoint> endpoint_ = CreatePipeHolder(kName);
    RecordingCallback callback_;
    std::future<int> served_;
};

// The sizes lie around the read step of 10000 bytes: one message fills it exactly, the next needs
// a second read for a single byte. All four follow each other on one connection with no separator,
// so a wrong count would spoil the next message.
TEST_F(ServedPipe, DeliversEveryMessageOfOneClientWhole) {
    StartServing();
    WaitForSocket();
    RawClient client;
    ASSERT_TRUE(client.connected());
    const std::vector<std::string> sent = {Message(12), Message(10000, 'a'), Message(10001, 'b'),
                                           Message(2160, 'c')};
    for (const std::string& message : sent)
        client.Send(message);
    EXPECT_EQ(callback_.WaitForEvents(sent.size()), sent);
    // The client is still connected, because disconnectAfterEachMessage keeps its default of
    // false.
    EXPECT_TRUE(endpoint_->connected);
    EXPECT_EQ(StopServing(), 0);
}

// The short length word says 2 although four bytes are sent. The long one, 01 00 A0 00, is
// 10485761, one more than kMaximumPipeMessageBytes.
TEST_F(ServedPipe, RefusesUnreadableMessagesAndServesTheNextClient) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"nothing at all", ""},
        {"a message cut short", Message(100).substr(0, 60)},
        {"a length word below its own size", std::string("\x02\x00\x00\x00", 4)},
        {"longer than the biggest message", Message(20000).replace(0, 4, std::string("\x01\x00\xA0\x00", 4))},
    };
    StartServing();
    WaitForSocket();
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The inner scope closes this client before the good one connects, so the server meets
            // the end of its stream.
            RawClient bad;
            ASSERT_TRUE(bad.connected());
            bad.Send(c.bytes);
        }
        // Whether a client that leaves after its message costs an error too depends on
        // how fast it leaves; what counts is that nothing of the bad ones is delivered.
        RawClient good;
        // The list grows through the cases and the fill letter changes ('a', 'b' and so on), so a
        // message missing or repeated from an earlier case shows up too.
        expected.push_back(Message(12, static_cast<char>('a' + expected.size())));
        good.Send(expected.back());
        EXPECT_EQ(callback_.WaitForMessages(expected.size()), expected);
        EXPECT_GE(callback_.Errors(), expected.size());
    }
    EXPECT_EQ(StopServing(), 0);
}

TEST_F(ServedPipe, DropsAClientWhoseMessageIsTooLongWithoutWaitingForItsEnd) {
    StartServing();
    WaitForSocket();
    RawClient greedy;
    // The length word claims 10 MiB and one byte; the client stays connected.
    std::string claim = Message(20000);
    // The 20000 bytes sent are more than one read step, so the server finds more data waiting
    // after its first read and tests the length word there.
    claim.replace(0, 4, std::string("\x01\x00\xA0\x00", 4));
    greedy.Send(claim);
    EXPECT_EQ(callback_.WaitForEvents(1).back(), "error");
    // This client has not closed its end, so the end of the connection can come from the server
    // alone.
    EXPECT_TRUE(greedy.WaitUntilDropped());
    EXPECT_EQ(StopServing(), 0);
}

// One client at a time: a client that stops in the middle of a message and stays
// connected must not keep every later client out.
TEST_F(ServedPipe, DropsAClientThatStallsMidMessageAndServesTheNext) {
    // In the last case 12000 of 15000 bytes are sent: the first step of 10000 is filled, and the
    // second read gets 2000 and then waits for the rest.
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"one byte of a length word", std::string("\x0C", 1)},
        {"a length word bigger than the bytes sent", Message(100).substr(0, 10)},
        {"a stall after the first read step", Message(15000).substr(0, 12000)},
    };
    // Set before the server starts and put back to 0 after it has stopped; the setting is not part
    // of the fixture and would carry over into later tests.
    platform::SetPipeStallLimitForTests(50);
    StartServing();
    WaitForSocket();
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawClient stalled;
        ASSERT_TRUE(stalled.connected());
        stalled.Send(c.bytes);
        // The stalled client keeps its end open throughout, so the good one is served because the
        // server let go, not because the other left.
        EXPECT_TRUE(stalled.WaitUntilDropped());
        RawClient good;
        expected.push_back(Message(12, static_cast<char>('a' + expected.size())));
        good.Send(expected.back());
        EXPECT_EQ(callback_.WaitForMessages(expected.size()), expected);
    }
    EXPECT_GE(callback_.Errors(), std::size(cases));
    EXPECT_EQ(StopServing(), 0);
    platform::SetPipeStallLimitForTests(0);
}

TEST_F(ServedPipe, AnswersOneWhenThePipeCannotBeCreated) {
    std::filesystem::create_directories(folder_.path() / "run");
    // Mode 0755 lets other users into the folder, and creating the pipe there is expected to fail.
    // ServePipe runs on the test's own thread, since it returns without serving.
    chmod((folder_.path() / "run").c_str(), 0755);
    EXPECT_EQ(ServePipe(*endpoint_), 1);
}

TEST_F(ServedPipe, StopEndsAServerWaitingForAClient) {
    StartServing();
    WaitForSocket();
    EXPECT_EQ(StopServing(), 0);
    // ServePipe closes and forgets the handle before it returns, and the socket file must be gone
    // with it.
    EXPECT_EQ(endpoint_->Handle(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(platform::PipeSocketPath(kName)));
}

TEST_F(ServedPipe, ClientOpensAServedPipeAndNotAnUnservedOne) {
    // No server runs under this longer name, so the open has to fail and leave the endpoint as it
    // was.
    PipeEndpoint client(u"\\\\.\\pipe\\KessaroBackupServicePipe20Log");
    EXPECT_FALSE(OpenPipeClient(client.name, client));
    EXPECT_EQ(client.Handle(), nullptr);
    EXPECT_FALSE(client.connected);

    StartServing();
    WaitForSocket();
    ASSERT_TRUE(OpenPipeClient(kName, client));
    EXPECT_TRUE(client.connected);
    const std::string message = Message(2012, 'x');
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(client.Handle(), message.data(), 2012, &written, nullptr));
    // The server is left running here; the local client closes its handle first, then TearDown
    // stops the loop.
    EXPECT_EQ(callback_.WaitForEvents(1).back(), message);
}

TEST(PipeMessageCopy, KeepsExactlyTheBytesItsLengthWordNames) {
    // The length word says 12 while 16 bytes are available, so "tail" must stay out of the copy.
    const std::string message = Message(12, 'q') + "tail";
    auto copy = PipeMessageCharDataContainer::CopyOf(reinterpret_cast<const BYTE*>(message.data()),
                                                     message.size());
    ASSERT_TRUE(copy);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy->Data()), copy->Size()), message.substr(0, 12));

    // The first two inputs are too short to hold a length word, the third names 3 bytes, below the
    // minimum of 4, and the last has 11 of the 12 bytes it names.
    struct Case {
        std::string bytes;
    } refused[] = {{""}, {"\x0c\x00\x00"}, {std::string("\x03\x00\x00\x00", 4)}, {Message(12).substr(0, 11)}};
    for (const Case& c : refused)
        EXPECT_FALSE(PipeMessageCharDataContainer::CopyOf(reinterpret_cast<const BYTE*>(c.bytes.data()),
                                                          c.bytes.size()));
}

} // namespace
} // namespace tvn::crawler
