/*
 * Drives both ends of a pipe inside one process, over real sockets in a temporary folder, and
 * checks results, last errors and the exact bytes that arrive. The fixture points the module at
 * that folder before each test and afterwards resets the process-wide overrides: folder, peer uid
 * reader and stall limit. A client may wait in the listening socket's backlog, so one thread can
 * open the client, write to it and only then call ConnectNamedPipe. Tests that need one call
 * blocked while another runs use std::async. Bytes or sockets the pipe calls would not produce
 * come from plain Unix sockets at the path PipeSocketPath gives.
 */
#include "platform/pipes/named_pipes.h"

#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace {

constexpr char16_t kName[] = u"\\\\.\\pipe\\TestPipe";

// Builds a framed message of `length` bytes in total, length word included. Message(10001) starts
// with 11 27 00 00, since 10001 is 0x2711, followed by 9997 fill characters. Below four bytes only
// the part of the word that fits is written.
std::string Message(std::uint32_t length, char fill = 'm') {
    std::string bytes(length, fill);
    for (int i = 0; i < 4 && i < static_cast<int>(length); ++i)
        bytes[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return bytes;
}

// The default suits tests that do not care about the backlog; passing 1 lets a single waiting
// client fill it, so that the next open fails with ERROR_PIPE_BUSY.
HANDLE CreateServer(DWORD instances = PIPE_UNLIMITED_INSTANCES) {
    return CreateNamedPipeW(kName, PIPE_ACCESS_DUPLEX,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                            instances, 10240, 10240, 50000, nullptr);
}

HANDLE OpenClient() {
    return CreateFileW(kName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
}

// Reads a whole message through ERROR_MORE_DATA; the number of reads it took.
std::string ReadMessage(HANDLE pipe, DWORD step, int* reads = nullptr, DWORD* error = nullptr) {
    std::string message;
    for (int count = 1;; ++count) {
        std::string part(step, '\0');
        DWORD read = 0;
        const BOOL done = ReadFile(pipe, part.data(), step, &read, nullptr);
        // Appended before the result is looked at, because a failing read can still deliver bytes:
        // a message cut short comes back as the part that arrived.
        message.append(part.data(), read);
        if (reads)
            *reads = count;
        if (done)
            return message;
        // ERROR_MORE_DATA is the one failure that keeps the loop going. Any other ends it, and
        // `error` is written only then, so callers preset it to 0.
        if (GetLastError() != ERROR_MORE_DATA) {
            if (error)
                *error = GetLastError();
            return message;
        }
    }
}

// A raw client socket, for bytes the stand-in's own calls refuse to write.
int RawClient() {
    const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = platform::PipeSocketPath(kName).native();
    std::strcpy(address.sun_path, path.c_str());
    // On a Unix stream socket this completes once the connection is queued, without an accept, so
    // a test can write its bytes before the server calls ConnectNamedPipe.
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

class NamedPipes : public ::testing::Test {
protected:
    // The subfolder is not created here: the module has to make it itself, and the mode it gives
    // is part of what is tested.
    void SetUp() override { platform::SetPipeFolder(folder_.path() / "pipes"); }
    // Runs after a failed ASSERT too, so a test may return early without leaking its overrides
    // into the next. Null, 0 and the empty path each stand for the default.
    void TearDown() override {
        platform::SetPipePeerUidReaderForTests(nullptr);
        platform::SetPipeStallLimitForTests(0);
        platform::SetPipeFolder({});
    }

    tvn::testfiles::TemporaryFolder folder_;
};

TEST_F(NamedPipes, DeliversWholeMessagesAndKeepsTheirBoundaries) {
    HANDLE server = CreateServer();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = OpenClient();
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(ConnectNamedPipe(server, nullptr));

    const std::string first = Message(12, 'a');
    // One byte more than the 10000-byte buffer used below, so it must take two reads, of 10000
    // bytes and 1.
    const std::string second = Message(10001, 'b');
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(client, first.data(), 12, &written, nullptr));
    ASSERT_TRUE(WriteFile(client, second.data(), 10001, &written, nullptr));

    int reads = 0;
    // Both messages are already in the socket, 10013 bytes in a row. A read that took whatever
    // fits would run on into the second one; this one must stop after 12.
    EXPECT_EQ(ReadMessage(server, 10000, &reads), first);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(ReadMessage(server, 10000, &reads), second);
    EXPECT_EQ(reads, 2);

    // Replies travel the other way over the same connection.
    ASSERT_TRUE(WriteFile(server, first.data(), 12, &written, nullptr));
    EXPECT_EQ(ReadMessage(client, 3, &reads), first);
    // Three bytes at a time make four reads of a 12-byte message. The fourth ends exactly at the
    // boundary and must report success, not ERROR_MORE_DATA, or a fifth read would wait for a
    // message that never comes.
    EXPECT_EQ(reads, 4);
    CloseHandle(client);
    CloseHandle(server);
}

TEST_F(NamedPipes, SocketAndFolderAreClosedToOtherUsers) {
    HANDLE server = CreateServer();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    struct stat status {};
    ASSERT_EQ(stat(platform::PipeSocketPath(kName).c_str(), &status), 0);
    EXPECT_TRUE(S_ISSOCK(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((folder_.path() / "pipes").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    CloseHandle(server);
    // Closing the only server handle also removes the socket file, which
    // ASecondLiveServerOfTheNameIsRefused relies on to bind its own socket at the path.
    EXPECT_FALSE(std::filesystem::exists(platform::PipeSocketPath(kName)));
}

TEST_F(NamedPipes, RefusesAFolderOthersMayEnter) {
    std::filesystem::create_directories(folder_.path() / "open");
    // Set explicitly, since the mode a new folder gets depends on the umask. 0755 lets others
    // enter without writing, and that alone must be enough for a refusal.
    chmod((folder_.path() / "open").c_str(), 0755);
    platform::SetPipeFolder(folder_.path() / "open");
    EXPECT_EQ(CreateServer(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(NamedPipes, ARuntimeFolderOthersCanWriteOrThatIsNoFolderGivesWayToTheFallback) {
    // A folder set by SetPipeFolder wins over the environment, so the fixture's one has to be
    // cleared before XDG_RUNTIME_DIR counts.
    platform::SetPipeFolder({});
    tvn::testfiles::ScopedEnvironment environment;
    const std::filesystem::path open = folder_.path() / "open";
    std::filesystem::create_directory(open);
    std::filesystem::permissions(open, std::filesystem::perms::all);
    const std::filesystem::path fallback = std::filesystem::path("/tmp") / ("kessaro-" + std::to_string(geteuid()));
    // Three values that must be passed over: a folder anyone can write to, a regular file, and a
    // path that is not absolute.
    for (const std::string& runtime : {open.string(), folder_.Write("file", "x").string(), std::string("relative")}) {
        SCOPED_TRACE(runtime);
        environment.Set("XDG_RUNTIME_DIR", runtime);
        EXPECT_EQ(platform::PipeFolder(), fallback);
    }
    environment.Set("XDG_RUNTIME_DIR", folder_.path().string());
    EXPECT_EQ(platform::PipeFolder(), folder_.path() / "kessaro");
}

TEST_F(NamedPipes, ServerDropsAClientOfAnotherUserAndServesTheNext) {
    HANDLE server = CreateServer();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE stranger = OpenClient();
    HANDLE owner = OpenClient();
    ASSERT_NE(stranger, INVALID_HANDLE_VALUE);
    ASSERT_NE(owner, INVALID_HANDLE_VALUE);
    // The server accepts in arrival order: the first peer it checks plays another user.
    std::atomic<int> peersSeen{0};
    // Installed only after both clients are open. Opening a client checks the server's uid through
    // the same reader, so an earlier override would spend the first count on that check and not on
    // the server's.
    platform::SetPipePeerUidReaderForTests([&](int, uid_t& uid) {
        // The old value of the counter decides: 0 for the stranger gives a foreign uid, 1 for the
        // owner gives our own.
        uid = peersSeen++ == 0 ? geteuid() + 1 : geteuid();
        return true;
    });
    const std::string fromStranger = Message(16, 's');
    const std::string fromOwner = Message(16, 'o');
    DWORD written = 0;
    WriteFile(stranger, fromStranger.data(), 16, &written, nullptr);
    ASSERT_TRUE(WriteFile(owner, fromOwner.data(), 16, &written, nullptr));

    // A single call covers both peers: it drops the stranger, goes on waiting and returns with the
    // owner.
    ASSERT_TRUE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(ReadMessage(server, 100), fromOwner);
    DWORD error = 0;
    EXPECT_EQ(ReadMessage(stranger, 100, nullptr, &error), "");
    EXPECT_EQ(error, ERROR_BROKEN_PIPE);
    CloseHandle(stranger);
    CloseHandle(owner);
    CloseHandle(server);
}

TEST_F(NamedPipes, ClientRefusesAServerOfAnotherUser) {
    HANDLE server = CreateServer();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // In place before the open, so here it is the client's check of the server that meets the
    // foreign uid; the server never gets to accept.
    platform::SetPipePeerUidReaderForTests([](int, uid_t& uid) {
        uid = geteuid() + 1;
        return true;
    });
    EXPECT_EQ(OpenClient(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(server);
}

TEST_F(NamedPipes, OpeningAnUnservedNameFailsAtOnce) {
    EXPECT_EQ(OpenClient(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The error tells this apart from a wait that ran out: after 5000 ms it would be
    // ERROR_SEM_TIMEOUT.
    EXPECT_FALSE(WaitNamedPipeW(kName, 5000));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(NamedPipes, StaleSocketOfAGoneServerIsReplaced) {
    std::filesystem::create_directories(folder_.path() / "pipes");
    // No server has run yet to create the folder, so the test does, with exactly the mode the
    // module accepts; a wider one would be refused before the leftover socket mattered.
    chmod((folder_.path() / "pipes").c_str(), 0700);
    {
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, platform::PipeSocketPath(kName).c_str());
        ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Closing a bound socket leaves its file behind. The path now exists with nobody
        // listening, as after a server that died.
        close(stale);
    }
    EXPECT_EQ(OpenClient(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    HANDLE server = CreateServer();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE client = OpenClient();
    EXPECT_NE(client, INVALID_HANDLE_VALUE);
    CloseHandle(client);
    CloseHandle(server);
}

TEST_F(NamedPipes, ASecondLiveServerOfTheNameIsRefused) {
    HANDLE server = CreateServer();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    // Another process's server: a socket bound at the path, not through this process.
    const std::filesystem::path path = platform::PipeSocketPath(kName);
    // This server served only to get the pipe folder created. It must be gone before the bind
    // below, which fails while a file exists at the path.
    CloseHandle(server);
    const int other = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening is what makes this socket a live server, unlike the leftover in the test before,
    // so CreateServer must refuse the name and not replace the file.
    ASSERT_EQ(listen(other, 1), 0);
    EXPECT_EQ(CreateServer(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    close(other);
}

TEST_F(NamedPipes, WriteRefusesABufferWhoseLengthWordDisagrees) {
    HANDLE server = CreateServer();
    HANDLE client = OpenClient();
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    // The cases are 19 bytes that claim 20, 21 bytes that claim 20, and 3 bytes, too few to hold a
    // length word at all.
    struct Case {
        std::string bytes;
    } cases[] = {{Message(20).substr(0, 19)}, {Message(20) + "x"}, {std::string(3, '\3')}};
    for (const Case& c : cases) {
        EXPECT_FALSE(WriteFile(client, c.bytes.data(), static_cast<DWORD>(c.bytes.size()), &written, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_EQ(written, 0u);
    }
    CloseHandle(client);
    CloseHandle(server);
}

TEST_F(NamedPipes, ReadReportsBrokenAndUnframedStreams) {
    struct Case {
        const char* what;
        // Literals with zero bytes are built with an explicit size, since a plain C string would
        // end at the first zero.
        std::string bytes;
        DWORD error;
        // Bytes handed over before the error. Part of a length word is not delivered (0), while a
        // message of 100 cut after 60 gives those 60, its length word among them.
        std::size_t delivered;
    } cases[] = {
        {"nothing before the client goes", "", ERROR_BROKEN_PIPE, 0},
        {"half a length word", std::string("\x10\x00", 2), ERROR_BROKEN_PIPE, 0},
        {"a message cut short", Message(100).substr(0, 60), ERROR_BROKEN_PIPE, 60},
        {"a length word below its own size", std::string("\x03\x00\x00\x00", 4), ERROR_INVALID_DATA, 0},
    };
    HANDLE server = CreateServer();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int raw = RawClient();
        ASSERT_GE(raw, 0);
        ASSERT_EQ(write(raw, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        // Ends the stream after the bytes while the socket itself stays open, so the server finds
        // the data first and then the end.
        shutdown(raw, SHUT_WR);
        ASSERT_TRUE(ConnectNamedPipe(server, nullptr));
        DWORD error = 0;
        EXPECT_EQ(ReadMessage(server, 10000, nullptr, &error).size(), c.delivered);
        EXPECT_EQ(error, c.error);
        close(raw);
        // Frees the instance for the next case. After a bad length word there is no other way on,
        // as the next boundary is unknown.
        ASSERT_TRUE(DisconnectNamedPipe(server));
    }
    CloseHandle(server);
}

// A client that stops in the middle of a message and stays connected would hold the
// server's reader forever; once a message has begun, a stall ends the read.
TEST_F(NamedPipes, ReadGivesUpOnAClientThatStallsMidMessage) {
    struct Case {
        const char* what;
        std::string bytes;
        // Counts the length word once it is complete: 1 byte of it gives 0, 10 bytes of a message
        // of 100 give 10, and the four FF bytes plus "xyz" give 7.
        std::size_t delivered;
    } cases[] = {
        {"one byte of a length word", std::string("\x10", 1), 0},
        {"a length word bigger than the bytes sent", Message(100).substr(0, 10), 10},
        {"a length word of 4 GiB", std::string("\xFF\xFF\xFF\xFF", 4) + "xyz", 7},
    };
    // Short enough to keep the three stalls quick, and well under the 150 ms idle wait further
    // down.
    platform::SetPipeStallLimitForTests(50);
    HANDLE server = CreateServer();
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int raw = RawClient();
        ASSERT_GE(raw, 0);
        ASSERT_EQ(write(raw, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        ASSERT_TRUE(ConnectNamedPipe(server, nullptr));
        DWORD error = 0;
        EXPECT_EQ(ReadMessage(server, 10000, nullptr, &error).size(), c.delivered);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_SEM_TIMEOUT));
        ASSERT_TRUE(DisconnectNamedPipe(server));
        // Closed only after the read. An earlier close would end the stream, and the read would
        // report ERROR_BROKEN_PIPE and not a stall.
        close(raw);
    }
    // The next client is served as usual, and a client that is idle between messages
    // is not a stall.
    HANDLE client = OpenClient();
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(ConnectNamedPipe(server, nullptr));
    auto reply = std::async(std::launch::async, [server] { return ReadMessage(server, 10000); });
    // Three times the stall limit without a byte. Were the limit applied between messages too, the
    // reader would have given up by now and returned an empty string.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const std::string message = Message(12, 'q');
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(client, message.data(), 12, &written, nullptr));
    EXPECT_EQ(reply.get(), message);
    CloseHandle(client);
    CloseHandle(server);
}

TEST_F(NamedPipes, ConnectTellsAConnectedClientFromAGoneOne) {
    HANDLE server = CreateServer();
    HANDLE client = OpenClient();
    ASSERT_TRUE(ConnectNamedPipe(server, nullptr));
    EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);

    // A message still unread keeps the client "connected" after it has gone.
    const std::string message = Message(12);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(client, message.data(), 12, &written, nullptr));
    CloseHandle(client);
    EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_CONNECTED);
    EXPECT_EQ(ReadMessage(server, 100), message);
    // With the message read, nothing is left of the client, and the same call now answers
    // ERROR_NO_DATA.
    EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
    CloseHandle(server);
}

TEST_F(NamedPipes, CancelAbortsAWaitingConnectEvenWhenItComesFirst) {
    HANDLE server = CreateServer();
    // No call is waiting yet, so the cancel is kept and used up by the ConnectNamedPipe that
    // follows.
    ASSERT_TRUE(CancelIoEx(server, nullptr));
    EXPECT_FALSE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_OPERATION_ABORTED);

    // The error is fetched on the worker, next to the call that set it, because on Windows the
    // last error belongs to the calling thread.
    auto waiting = std::async(std::launch::async, [server] {
        const BOOL connected = ConnectNamedPipe(server, nullptr);
        return std::make_pair(connected, GetLastError());
    });
    // May run before or after the worker has begun to wait. Both orders must end the same way, so
    // the test needs no sleep to line them up.
    ASSERT_TRUE(CancelIoEx(server, nullptr));
    const auto [connected, error] = waiting.get();
    EXPECT_FALSE(connected);
    EXPECT_EQ(error, ERROR_OPERATION_ABORTED);
    CloseHandle(server);
}

TEST_F(NamedPipes, WaitSucceedsOnceTheServerHasRoomAndOpenUsesThatConnection) {
    HANDLE server = CreateServer(1);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    HANDLE first = OpenClient();
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenClient(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PIPE_BUSY);

    auto waiting = std::async(std::launch::async, [] { return WaitNamedPipeW(kName, 60000); });
    ASSERT_TRUE(ConnectNamedPipe(server, nullptr)); // takes the first client from the backlog
    EXPECT_TRUE(waiting.get());
    // Has to take over the connection the wait made. That one now fills the backlog's single
    // place, so a fresh connection would be refused as busy.
    HANDLE second = OpenClient();
    ASSERT_NE(second, INVALID_HANDLE_VALUE);
    const std::string message = Message(12, 'w');
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(second, message.data(), 12, &written, nullptr));
    CloseHandle(first);
    // The instance still holds the first client and must let go before it can accept the second,
    // whose message was written while it was still queued.
    ASSERT_TRUE(DisconnectNamedPipe(server));
    ASSERT_TRUE(ConnectNamedPipe(server, nullptr));
    EXPECT_EQ(ReadMessage(server, 100), message);
    CloseHandle(second);
    CloseHandle(server);
}

TEST_F(NamedPipes, RefusesNamesThatAreNotPlainPipeNames) {
    // In turn: no prefix, nothing after the prefix, a parent folder, each kind of separator inside
    // the name, and a drive path. A name with ".." or a slash could otherwise lead out of the pipe
    // folder.
    const char16_t* names[] = {u"KessaroBackupServicePipe", u"\\\\.\\pipe\\", u"\\\\.\\pipe\\..",
                               u"\\\\.\\pipe\\a/b", u"\\\\.\\pipe\\a\\b", u"C:\\pipe\\x"};
    for (const char16_t* name : names) {
        EXPECT_TRUE(platform::PipeSocketPath(name).empty());
        EXPECT_EQ(CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    }
    EXPECT_EQ(platform::PipeSocketPath(u"\\\\.\\pipe\\KessaroBackupServicePipe20Log"),
              folder_.path() / "pipes" / "KessaroBackupServicePipe20Log");
}

TEST_F(NamedPipes, OnlyMessageReadModeIsAccepted) {
    HANDLE server = CreateServer();
    HANDLE client = OpenClient();
    DWORD mode = PIPE_READMODE_MESSAGE;
    EXPECT_TRUE(SetNamedPipeHandleState(client, &mode, nullptr, nullptr));
    mode = PIPE_READMODE_BYTE;
    EXPECT_FALSE(SetNamedPipeHandleState(client, &mode, nullptr, nullptr));
    EXPECT_TRUE(IsPipeHandle(client));
    CloseHandle(client);
    EXPECT_FALSE(IsPipeHandle(client));
    // `mode` still holds the refused byte mode, so ERROR_INVALID_HANDLE also shows that the handle
    // is judged before the mode.
    EXPECT_FALSE(SetNamedPipeHandleState(client, &mode, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(server);
}

} // namespace
