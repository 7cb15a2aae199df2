/*
 * Drives the loopback server over real sockets and compares the bytes that come back, then what
 * the server recorded. A test scripts a server, connects a Client, sends a request written out by
 * hand and reads up to a marker or to the end of the connection. Where the server closes after its
 * reply, reading to the end yields the whole answer; where the reply is held or the connection is
 * kept alive, a marker has to end the read. The certificate test replaces this exchange with an
 * OpenSSL handshake.
 */
#include "testing/files/temporary_folder.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <future>
#include <memory>

namespace tvn::loopback {
namespace {

namespace fs = std::filesystem;

// A plain client socket connected to the server.
class Client {
public:
    explicit Client(std::uint16_t port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        EXPECT_EQ(::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    ~Client() { ::close(socket_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    int socket() const { return socket_; }

    // MSG_NOSIGNAL turns a connection the server already closed into a failed assertion instead of
    // a SIGPIPE that ends the whole test run. The assertion leaves only this method; the calling
    // test goes on.
    void Send(const std::string& text) {
        ASSERT_EQ(::send(socket_, text.data(), text.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(text.size()));
    }

    // Reads until the text holds `until` or the connection ends; errno of a
    // failed read stays in error.
    std::string Receive(const std::string& until = {}) {
        char buffer[4096];
        for (;;) {
            // The text gathered by earlier calls is searched first, and the whole of it is
            // returned: after Receive("|") gave "head|", the next Receive() gives "head|body". A
            // marker must therefore be text that has not come before, or the call returns without
            // reading.
            if (!until.empty() && received_.find(until) != std::string::npos)
                return received_;
            const ssize_t got = ::recv(socket_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                error = got < 0 ? errno : 0;
                return received_;
            }
            received_.append(buffer, static_cast<std::size_t>(got));
        }
    }

    int error = 0;

private:
    int socket_;
    std::string received_;
};

// The address space the process holds, in KiB: a thread ended but never
// joined keeps its stack there.
long AddressSpaceKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // "VmSize:" has seven characters. The number after it is padded and followed by a unit:
        // stol skips the blanks and stops at the unit, so "VmSize:   5120 kB" gives 5120.
        if (line.rfind("VmSize:", 0) == 0)
            return std::stol(line.substr(7));
    }
    return -1;
}

// A benchmark makes tens of thousands of connections to one server: a served
// connection's thread must not keep its stack until the server goes.
TEST(LoopbackHttpServerTest, AServedConnectionsThreadLetsGoOfItsStack) {
    HttpServer server;
    server.On("/", Answer("200 OK", "x"));
    const auto serve = [&server] {
        Client client(server.port());
        client.Send("GET / HTTP/1.1\r\nHost: here\r\n\r\n");
        EXPECT_NE(client.Receive().find("200 OK"), std::string::npos);
    };
    // The first round is left out of the measure, so that what the process sets up once does not
    // count as growth. At 8 MiB a stack, the limit of 100 MiB leaves room for about twelve threads
    // not yet gone, far below a hundred kept ones.
    serve();
    const long before = AddressSpaceKiB();
    for (int round = 0; round < 100; ++round)
        serve();
    // A hundred kept stacks would be some 800 MiB.
    EXPECT_LT(AddressSpaceKiB() - before, 100 * 1024);
}

TEST(LoopbackHttpServerTest, RoutesThenHandlerThenNotFoundAnswerAndEveryRequestIsRecorded) {
    HttpServer server([](const Request& request) {
        return Answer("200 OK", request.method + " " + request.body, {"X-Seen: handler"});
    });
    server.On("/routed", Answer("201 Created", "route"));
    HttpServer bare;

    Client routed(server.port());
    routed.Send("GET /routed HTTP/1.1\r\nHost: here\r\n\r\n");
    EXPECT_EQ(routed.Receive(), "HTTP/1.0 201 Created\r\nContent-Length: 5\r\n\r\nroute");

    Client handled(server.port());
    handled.Send("POST /any?x=%20 HTTP/1.1\r\ncontent-length: 7\r\nA:  b \r\n\r\npay");
    handled.Send("load");
    EXPECT_EQ(handled.Receive(),
              "HTTP/1.0 200 OK\r\nX-Seen: handler\r\nContent-Length: 12\r\n\r\nPOST payload");

    Client missing(bare.port());
    missing.Send("GET /x HTTP/1.0\r\n\r\n");
    EXPECT_EQ(missing.Receive(), "HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n");

    const std::vector<Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].text, "GET /routed HTTP/1.1\r\nHost: here\r\n\r\n");
    EXPECT_EQ(requests[1].target, "/any?x=%20");
    EXPECT_EQ(requests[1].Header("Content-Length"), "7");
    EXPECT_EQ(requests[1].Header("a"), "b");
    EXPECT_EQ(requests[1].Header("missing"), "");
    EXPECT_EQ(requests[1].body, "payload");
}

TEST(LoopbackHttpServerTest, AServerThatKeepsNoRequestsStillAnswersEachOne) {
    HttpServer server([](const Request& request) { return Answer("200 OK", request.body); });
    server.KeepNoRequests();
    Client client(server.port());
    client.Send("POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi");
    EXPECT_EQ(client.Receive(), "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nhi");
    EXPECT_TRUE(server.Requests().empty());
}

TEST(LoopbackHttpServerTest, StreamedBodiesReachTheirConsumerAndOthersStayWhole) {
    auto streamed = std::make_shared<std::string>();
    HttpServer server([](const Request& request) {
        return Answer("200 OK", request.method + ":" + request.body);
    });
    server.StreamBodies([streamed](const Request& head) -> HttpServer::BodyConsumer {
        // A null consumer leaves the body to the handler, which is why the later POST is answered
        // with "POST:hi" and the PUT with a bare "PUT:".
        if (head.method != "PUT")
            return nullptr;
        return [streamed](std::string_view block) { streamed->append(block); };
    });
    {
        Client client(server.port());
        client.Send("PUT /x HTTP/1.1\r\nContent-Length: 5\r\n\r\nhe");
        client.Send("llo");
        EXPECT_EQ(client.Receive(), "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\nPUT:");
    }
    EXPECT_EQ(*streamed, "hello");
    Client client(server.port());
    client.Send("POST /x HTTP/1.1\r\nContent-Length: 2\r\n\r\nhi");
    EXPECT_EQ(client.Receive(), "HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\nPOST:hi");
}

TEST(LoopbackHttpServerTest, ABodyOfAGigabyteIsReadToItsEndNotTakenAsEmpty) {
    HttpServer server([](const Request& request) { return Answer("200 OK", request.body); });
    Client client(server.port());
    // Three bytes of 1000000003 are sent, then the sending side is shut while the receiving side
    // stays open. Without that shutdown the server would wait for the rest and the client for an
    // answer.
    client.Send("POST /big HTTP/1.1\r\nContent-Length: 1000000003\r\n\r\nabc");
    ::shutdown(client.socket(), SHUT_WR);
    // Cut short long before its end: nothing is served.
    EXPECT_EQ(client.Receive(), "");
    EXPECT_TRUE(server.Requests().empty());
}

TEST(LoopbackHttpServerTest, GatesHoldTheRestOfTheReplyAndResetEndsTheConnection) {
    HttpServer server;
    server.On("/gated", Reply().Send("head|").WaitForGate("go").Send("body").Reset());
    Client client(server.port());
    client.Send("GET /gated HTTP/1.0\r\n\r\n");
    // Reading to the end here would block for good, since the gate opens only after this read.
    EXPECT_EQ(client.Receive("|"), "head|");
    server.OpenGate("go");
    EXPECT_EQ(client.Receive(), "head|body");
    EXPECT_EQ(client.error, ECONNRESET);
}

TEST(LoopbackHttpServerTest, StoppingEndsHeldConnections) {
    std::promise<void> answering;
    auto server = std::make_unique<HttpServer>([&](const Request& request) {
        answering.set_value();
        return request.target == "/hang" ? Reply().Send("held").Hang()
                                         : Reply().WaitForGate("never");
    });
    Client hanging(server->port());
    hanging.Send("GET /hang HTTP/1.0\r\n\r\n");
    answering.get_future().wait();
    // A promise can be fulfilled once, so the second request gets a fresh one before it is sent.
    answering = {};
    Client waiting(server->port());
    waiting.Send("GET /wait HTTP/1.0\r\n\r\n");
    answering.get_future().wait();
    // The held reply is sent after its handler returns: stopping before it went out would
    // end the connection with nothing sent, which is not what is tested here.
    ASSERT_EQ(hanging.Receive("held"), "held");

    // The destructor waits for both connections, so this returns only if it ends them itself. The
    // first client then still has "held" from before; the second got nothing, as its gate was not
    // opened.
    server.reset();
    EXPECT_EQ(hanging.Receive(), "held");
    EXPECT_EQ(waiting.Receive(), "");
}

TEST(LoopbackHttpServerTest, KeptAliveConnectionsCarryOneRequestAfterAnother) {
    HttpServer server([](const Request& request) {
        // Built by hand because Answer() writes an HTTP/1.0 head, while a kept connection needs
        // HTTP/1.1 and a length to tell where each reply ends.
        return Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: " +
                            std::to_string(request.body.size()) + "\r\n\r\n" + request.body);
    });
    server.KeepConnectionsOpen();
    Client client(server.port());
    // The second request arrives with the first: its bytes are kept for it.
    client.Send("POST /a HTTP/1.1\r\nContent-Length: 2\r\n\r\nabPOST /b HTTP/1.1\r\n"
                "Content-Length: 1\r\n\r\nc");
    // This marker fits the second answer alone: the blank line of the first is followed by "ab".
    EXPECT_EQ(client.Receive("\r\n\r\nc"),
              "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab"
              "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nc");
    client.Send("POST /c HTTP/1.1\r\nContent-Length: 3\r\nExpect: 100-continue\r\n\r\n");
    EXPECT_NE(client.Receive("HTTP/1.1 100 Continue\r\n\r\n").find("100 Continue"),
              std::string::npos);
    client.Send("def");
    EXPECT_NE(client.Receive("def").find("Content-Length: 3\r\n\r\ndef"), std::string::npos);
    Client other(server.port());
    other.Send("POST /d HTTP/1.1\r\nContent-Length: 0\r\n\r\n");
    // The connection stays open, so the read ends at the blank line, which with a length of 0 is
    // the end of the answer.
    other.Receive("\r\n\r\n");

    const std::vector<Request> requests = server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[1].target, "/b");
    EXPECT_EQ(requests[1].body, "c");
    EXPECT_EQ(requests[2].body, "def");
    EXPECT_EQ(requests[0].connection, 1);
    EXPECT_EQ(requests[2].connection, 1);
    EXPECT_EQ(requests[3].connection, 2);
    EXPECT_EQ(server.ConnectionCount(), 2);
}

// Whether a TLS handshake that checks the authority and the name "localhost" succeeds.
bool VerifiesForLocalhost(const fs::path& authority, std::uint16_t port) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_client_method()),
                                                              &SSL_CTX_free);
    // By default a client context lets the handshake go on when verification fails; with this, a
    // certificate that does not verify ends it.
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // Only this authority is loaded, so the system's own trusted certificates play no part.
    if (SSL_CTX_load_verify_locations(context.get(), authority.c_str(), nullptr) != 1)
        return false;
    // Declared before tls, so the SSL object is freed first and the socket closed after it;
    // SSL_set_fd leaves the closing to the Client.
    Client plain(port);
    std::unique_ptr<SSL, decltype(&SSL_free)> tls(SSL_new(context.get()), &SSL_free);
    // Without a name to compare, a certificate for another host would pass as long as its chain
    // leads to the authority.
    SSL_set1_host(tls.get(), "localhost");
    SSL_set_fd(tls.get(), plain.socket());
    return SSL_connect(tls.get()) == 1;
}

TEST(LoopbackHttpServerTest, OnlyTheServerCertificateVerifiesForLocalhost) {
    const tvn::testfiles::TemporaryFolder folder;
    {
        const TestCertificates certificates(folder.path() / "new");
        struct Case {
            fs::path identity;
            bool verifies;
        };
        // Each failing case breaks one condition: the second has the trusted issuer but another
        // name, the third the right names but an unknown issuer.
        for (const Case& test : {Case{certificates.ServerFile(), true},
                                 Case{certificates.OtherHostServerFile(), false},
                                 Case{certificates.UntrustedServerFile(), false}}) {
            HttpServer server(test.identity);
            EXPECT_EQ(VerifiesForLocalhost(certificates.AuthorityFile(), server.port()),
                      test.verifies)
                << test.identity;
        }
    }
}

} // namespace
} // namespace tvn::loopback
