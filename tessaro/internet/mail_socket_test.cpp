/*
 * Exercises SocketTolvane over real loopback connections: reading lines, sending in chunks with
 * progress and Stop, refused ports, TLS verification, packet counts and accepting. The peer is a
 * scripted HTTP server, a raw listening socket or a second SocketTolvane, depending on what the
 * test has to observe. The fixture starts the socket layer and installs the test authority before
 * a test connects, and removes that authority afterwards. Codes from Connect, ReceiveLine,
 * GetBuffer and a stopped SendBuffer are expected with the connection flag, whereas EngageSSL
 * called directly yields bare codes.
 */
#include "tessaro/internet/mail_socket.h"

#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "tessaro/internet/test_ports.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <thread>

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using tvn::loopback::HttpServer;
using tvn::loopback::Reply;
using tvn::loopback::TestCertificates;
using tvn::mailtest::FreePort;
using tvn::testfiles::TemporaryFolder;

// The request line the HTTP peer waits for before it plays its reply.
const std::string Request = "GET / HTTP/1.0\r\n\r\n";

class MailSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        StartWinsock();
        // The authority file is a process-wide setting, so it is installed anew for each test and
        // cleared in TearDown; otherwise it would stay in force for whatever runs next in the
        // process.
        SetMailTrustedCertificatesFile(certificates.AuthorityFile());
    }
    void TearDown() override { SetMailTrustedCertificatesFile({}); }

    // A plain peer that answers the request with these bytes, then closes.
    static Reply Playing(std::string bytes) { return Reply().Send(std::move(bytes)); }

    // Must stay declared before the certificates: they are built from its path, and reverse
    // destruction makes the folder outlive them.
    TemporaryFolder folder;
    TestCertificates certificates{folder.path()};
};

TEST_F(MailSocketTest, LinesAreReadWholeUpToTheBound) {
    const std::string longLine = std::string(5000, 'x') + "\r\n";
    struct Case {
        const char* what;
        std::string sent;
        int result;
        std::string firstLine;
    };
    // The bound counts the line feed: MaxReceivedLine - 1 letters plus the feed are exactly
    // 1048576 bytes and pass, while MaxReceivedLine + 10 letters hit the bound before any feed
    // arrives. The first case sends "next" behind the 5002-byte line, so the result must end at
    // the first feed even when both lines arrive together.
    const Case cases[] = {
        {"a line longer than the buffer", longLine + "next\r\n", 0, longLine},
        {"a line at the bound", std::string(MaxReceivedLine - 1, 'y') + "\n", 0,
         std::string(MaxReceivedLine - 1, 'y') + "\n"},
        {"a line beyond the bound", std::string(MaxReceivedLine + 10, 'z') + "\n",
         CodeLineTooLong | CodeMailConnectionFlag, ""},
        {"a close in the middle of a line", "half a li",
         CodeConnectionClosed | CodeMailConnectionFlag, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpServer server([&](const tvn::loopback::Request&) { return Playing(c.sent); });
        SocketTolvane socket;
        ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), 0);
        ASSERT_EQ(socket.SendBuffer(Request), 0);
        // Starts non-empty so that the failing cases prove the line is cleared: neither the old
        // text nor the partial "half a li" may come out.
        std::string line = "stale";
        EXPECT_EQ(socket.ReceiveLine(line), c.result);
        EXPECT_EQ(line, c.firstLine);
        EXPECT_EQ(socket.Disconnect(), 0);
    }
}

TEST_F(MailSocketTest, ChunkedSendReportsProgressAndStops) {
    // The peer never answers, which is enough here because SendBuffer does not wait for a reply.
    HttpServer server([](const tvn::loopback::Request&) { return Reply().Hang(); });
    {
        SocketTolvane socket;
        ScriptedProgress progress;
        socket.SetProgress(&progress);
        ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), 0);
        // 2500 bytes make chunks of 1024, 1024 and 452, hence three increments and three titles,
        // while the maximum counts whole kilobytes: 2500 / 1024 = 2.
        EXPECT_EQ(socket.SendBuffer(std::string(2500, 'a')), 0);
        EXPECT_EQ(progress.maximums, std::vector<LONGLONG>{2});
        EXPECT_EQ(progress.increments, 3);
        ASSERT_EQ(progress.titles.size(), 3u);
        // The sent count is capped at the total; a rate may follow.
        EXPECT_TRUE(progress.titles[2].starts_with(u"2 KB / 2 KB"));
        EXPECT_TRUE(progress.titles[0].starts_with(u"1 KB / 2 KB"));

        ScriptedProgress empty;
        socket.SetProgress(&empty);
        // An empty buffer is a success that still announces its maximum of 0 but has no chunk to
        // give a title for.
        EXPECT_EQ(socket.SendBuffer(""), 0);
        EXPECT_EQ(empty.maximums, std::vector<LONGLONG>{0});
        EXPECT_TRUE(empty.titles.empty());
    }
    SocketTolvane socket;
    ScriptedProgress stopping(1);
    socket.SetProgress(&stopping);
    ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), 0);
    // 5000 bytes would take five chunks; Stop must surface as a flagged code, not as a short but
    // successful send.
    EXPECT_EQ(socket.SendBuffer(std::string(5000, 'b')), CodeSendStopped | CodeMailConnectionFlag);
    // Stop is looked at after every chunk: the third one never left.
    EXPECT_EQ(stopping.increments, 2);
}

TEST_F(MailSocketTest, SendingWithoutConnectionFails) {
    SocketTolvane socket;
    // The result is a plain -1 rather than a Winsock code; with all its bits set, it also tests
    // positive for the connection flag.
    EXPECT_EQ(socket.SendBuffer("x"), -1);
}

TEST_F(MailSocketTest, ConnectingWhereNothingListensIsRefused) {
    SocketTolvane socket;
    EXPECT_EQ(socket.Connect("127.0.0.1", FreePort()),
              CodeConnectionRefused | CodeMailConnectionFlag);
}

// A port the profile holds beyond the 16 bits of a port is refused, never taken modulo
// 65536 to reach whatever listens at the remainder.
TEST_F(MailSocketTest, APortOutsideItsRangeIsRefusedBeforeConnecting) {
    const int listener = tvn::mailtest::ListeningSocket();
    const int port = tvn::mailtest::PortOf(listener);
    // The sums with port are congruent to it modulo 65536, the one from the smallest int included,
    // since 2^31 is a multiple of 65536. Cut to 16 bits, port + 65536 would therefore reach the
    // listener and Connect would return 0. The values 0, -1 and 65536 probe the edges of the
    // range.
    const int ports[] = {port + 65536, port - 65536, port + (1 << 20), 0, -1, 65536,
                         std::numeric_limits<int>::min() + port};
    for (const int wrong : ports) {
        SCOPED_TRACE(wrong);
        SocketTolvane socket;
        EXPECT_EQ(socket.Connect("127.0.0.1", wrong), CodeConnectFailed | CodeMailConnectionFlag);
        socket.Disconnect();
    }
    SocketTolvane socket;
    // Without this success the refusals above could just as well come from a dead listener. Nobody
    // calls accept: the kernel completes the connect from the listener's backlog.
    EXPECT_EQ(socket.Connect("127.0.0.1", port), 0) << "the port itself is reached";
    socket.Disconnect();
    ::close(listener);
}

// In mode 1 the handshake is part of Connect, so a certificate failure is Connect's own result and
// carries the connection flag. The two failing cases separate the checks: one has an unknown
// authority with the right host, the other the wrong host name.
TEST_F(MailSocketTest, TlsPeerIsVerified) {
    struct Case {
        const char* what;
        std::filesystem::path identity;
        std::string host;
        int result;
    };
    const Case cases[] = {
        {"trusted, named by host name", certificates.ServerFile(), "localhost", 0},
        {"trusted, named by address", certificates.ServerFile(), "127.0.0.1", 0},
        {"an authority nobody trusts", certificates.UntrustedServerFile(), "localhost",
         CodeTlsHandshakeFailed | CodeMailConnectionFlag},
        {"a certificate for another host", certificates.OtherHostServerFile(), "localhost",
         CodeTlsHandshakeFailed | CodeMailConnectionFlag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HttpServer server([](const tvn::loopback::Request&) { return Reply().Send("+OK\r\n"); },
                          c.identity);
        SocketTolvane socket;
        socket.SetSSLMode(1);
        EXPECT_EQ(socket.Connect(c.host, server.port()), c.result);
        EXPECT_EQ(socket.IsSSLEngaged(), c.result == 0);
        if (c.result == 0) {
            std::string line;
            ASSERT_EQ(socket.SendBuffer(Request), 0);
            EXPECT_EQ(socket.ReceiveLine(line), 0);
            EXPECT_EQ(line, "+OK\r\n");
            // A second handshake on an engaged session changes nothing.
            EXPECT_EQ(socket.EngageSSL(3), CodeTlsAlreadyEngaged);
            EXPECT_TRUE(socket.IsSSLEngaged());
        }
        socket.Disconnect();
    }
}

TEST_F(MailSocketTest, SystemAuthoritiesAloneDoNotTrustTheTestAuthority) {
    // Takes back what SetUp installed. The same server certificate passes for "localhost" in
    // TlsPeerIsVerified, so the failure here comes from the missing authority alone.
    SetMailTrustedCertificatesFile({});
    HttpServer server(certificates.ServerFile());
    SocketTolvane socket;
    socket.SetSSLMode(1);
    EXPECT_EQ(socket.Connect("localhost", server.port()),
              CodeTlsHandshakeFailed | CodeMailConnectionFlag);
}

TEST_F(MailSocketTest, UnknownHandshakeCodeIsRefused) {
    HttpServer server(certificates.ServerFile());
    SocketTolvane socket;
    // No SSL mode is set, so Connect stops after TCP and the handshake code can be tried by hand;
    // 2 and 3 are the accepted ones.
    ASSERT_EQ(socket.Connect("localhost", server.port()), 0);
    EXPECT_EQ(socket.EngageSSL(7), CodeTlsUnknownProtocol);
    EXPECT_FALSE(socket.IsSSLEngaged());
}

// Packets that reached the accepted end of a connection so far.
std::uint32_t PacketsArrivedAt(int connection) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(connection, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return 0;
    // The count covers the whole life of the connection, handshake included, so callers must
    // compare two readings. If both readings fail, the difference is 0, which does not pass for
    // the expected 1.
    return info.tcpi_segs_in;
}

// A buffer leaves in full packets, not chunk by chunk: a chunk sent alone
// makes the next ones wait for its acknowledgement, which the peer holds back.
// A few kilobytes arrive as one packet; more arrives whole.
TEST_F(MailSocketTest, ABufferLeavesInFullPacketsNotChunkByChunk) {
    struct Case {
        std::size_t size;
        std::optional<std::uint32_t> packets;
    };
    // 1025 is one byte more than a chunk and 8000 needs eight chunks, yet both must arrive as one
    // packet. The two large sizes have no expected count; for them the content is what matters.
    const Case cases[] = {{10, 1}, {1025, 1}, {8000, 1}, {40000, std::nullopt}, {3000000, std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const int listener = tvn::mailtest::ListeningSocket();
        SocketTolvane client;
        ASSERT_EQ(client.Connect("127.0.0.1", tvn::mailtest::PortOf(listener)), 0);
        const int accepted = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        // Taken after accept and before the send, so that the packets of the handshake drop out of
        // the difference.
        const std::uint32_t before = PacketsArrivedAt(accepted);
        std::string sent(c.size, 'm');
        // Letters placed every 997 bytes, a step that does not divide the 1024-byte chunk, make a
        // swapped or repeated chunk visible; offset 997 gets 'j', because 997 % 26 is 9.
        for (std::size_t at = 0; at < sent.size(); at += 997)
            sent[at] = static_cast<char>('a' + at % 26);
        std::string arrived;
        // Reads on its own thread because a blocking send of 3000000 bytes can fill the socket
        // buffers and would then wait for a reader that never runs.
        std::thread reader([&] {
            char block[65536];
            while (arrived.size() < sent.size()) {
                const ssize_t got = ::recv(accepted, block, sizeof block, 0);
                if (got <= 0)
                    break;
                arrived.append(block, static_cast<std::size_t>(got));
            }
        });
        EXPECT_EQ(client.SendBuffer(sent), 0);
        // The join must come before the checks: the thread appends to the string without a lock,
        // and the packet count is final only once the data is in.
        reader.join();
        // Compared as a bool so that a mismatch does not print megabytes of text.
        EXPECT_TRUE(arrived == sent);
        if (c.packets) {
            EXPECT_EQ(PacketsArrivedAt(accepted) - before, *c.packets);
        }
        client.Disconnect();
        ::close(accepted);
        ::close(listener);
    }
}

TEST_F(MailSocketTest, AcceptedConnectionReadsWhatArrivesUntilTheClose) {
    SocketTolvane listener;
    const std::uint16_t port = FreePort();
    ASSERT_EQ(listener.Listen(port), 0);
    SocketTolvane client;
    // Connect returns before Accept is called because the listening socket queues the connection;
    // this lets one thread play both ends.
    ASSERT_EQ(client.Connect("127.0.0.1", port), 0);
    SocketTolvane accepted;
    ASSERT_EQ(listener.Accept(accepted), 0);

    const std::string sent = std::string(3000, 'q') + "end";
    ASSERT_EQ(client.SendBuffer(sent), 0);
    // Closing first makes GetBuffer end at the close instead of after its two seconds of silence.
    // The close is reported as a code, yet the 3003 bytes that came before it are still handed
    // out.
    ASSERT_EQ(client.Disconnect(), 0);
    std::string text;
    EXPECT_EQ(accepted.GetBuffer(text), CodeConnectionClosed | CodeMailConnectionFlag);
    EXPECT_EQ(text, sent);
}

} // namespace
