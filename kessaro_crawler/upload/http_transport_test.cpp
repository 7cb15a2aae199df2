/*
 * Runs the transport against a loopback server, over TLS except where a test uses plain HTTP, and
 * checks the answers, the requests the server saw and the kind and message of failures. The
 * fixture supplies certificates and settings that lead a default-port URL to the server's own
 * port. PostOnce turns a thrown WebException into a value, so table-driven tests can compare
 * successes and failures alike. The exact messages pin libcurl's result numbers as well as the
 * transport's own texts.
 */
#include "kessaro_crawler/upload/http_transport.h"

#include "testing/files/temporary_folder.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <thread>

namespace tvn::crawler {
namespace {

using namespace std::string_literals;
using loopback::Answer;
using loopback::HttpServer;
using loopback::Reply;
using loopback::Request;

class HttpTransportTest : public ::testing::Test {
protected:
    testfiles::TemporaryFolder folder;
    // Must stay below the folder: members are initialised in declaration order, and this one takes
    // its path from it.
    loopback::TestCertificates certificates{folder.path() / "certificates"};

    // The service's own default-port address, sent to the loopback server.
    TransportSettings SettingsFor(const HttpServer& server, const char* host = "localhost",
                                  int defaultPort = 443) const {
        TransportSettings settings;
        settings.caFile = certificates.AuthorityFile().string();
        settings.timeoutMs = 60000;
        settings.connectTo = {std::string(host) + ":" + std::to_string(defaultPort) +
                              ":127.0.0.1:" + std::to_string(server.port())};
        return settings;
    }
};

// An empty kind means that nothing was thrown. After a failure the answer stays empty, because
// Post throws before the assignment.
struct Outcome {
    std::u16string answer;
    std::optional<int32_t> kind;
    std::string message;
};

Outcome PostOnce(HttpTransport& transport, const std::string& url, const std::string& type,
                 const std::string& body) {
    Outcome outcome;
    try {
        outcome.answer = transport.Post(url, type, body);
    } catch (const WebException& failure) {
        outcome.kind = failure.Kind();
        outcome.message = failure.what();
    }
    return outcome;
}

// Covers how answer bytes become text. "resp=\xC3" ends inside a two-byte UTF-8 sequence, so the
// whole answer is dropped, not just its last byte. The s suffix on "resp=1\0tail" matters: a plain
// literal would end at the zero, and the cut would go untested.
TEST_F(HttpTransportTest, ConversationsOverVerifiedTls) {
    const struct {
        const char* what;
        Reply reply;
        std::u16string answer;
    } cases[] = {
        {"answer", Answer("200 OK", "resp=1\ndelay=5\n"), u"resp=1\ndelay=5\n"},
        {"error status keeps its body", Answer("500 Internal Server Error", "resp=-99"),
         u"resp=-99"},
        {"answer not UTF-8", Answer("200 OK", "resp=\xC3"), u""},
        {"answer cut at its zero byte", Answer("200 OK", "resp=1\0tail"s), u"resp=1"},
        {"no answer bytes", Answer("200 OK", ""), u""},
        {"non-ASCII answer", Answer("200 OK", "reason=\xC3\xA9t\xC3\xA9"), u"reason=\u00e9t\u00e9"},
        {"answer at the bound", Answer("200 OK", std::string(LargestServiceAnswer, '1')),
         std::u16string(LargestServiceAnswer, u'1')},
    };
    for (const auto& c : cases) {
        // A new server and connection for each case keep a reply or an open connection from
        // reaching the next one.
        HttpServer server(certificates.ServerFile());
        server.On("/", c.reply);
        HttpTransport transport(std::make_shared<PersistentConnection>(), SettingsFor(server));
        const Outcome outcome = PostOnce(transport, "https://localhost", "", "a=hi\0"s);
        EXPECT_FALSE(outcome.kind) << c.what << ": " << outcome.message;
        EXPECT_EQ(outcome.answer, c.answer) << c.what;
    }
}

TEST_F(HttpTransportTest, SendsTheBodyWithItsContentTypeAndNoAgent) {
    const struct {
        std::string type;
        std::string sent;
    } cases[] = {
        {"", "application/x-www-form-urlencoded"},
        {"application/octet-stream", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        HttpServer server(certificates.ServerFile());
        server.On("/", Answer("200 OK", "resp=1"));
        HttpTransport transport(std::make_shared<PersistentConnection>(), SettingsFor(server));
        // Six bytes with zeros in the middle and at the end, and one that is not valid UTF-8. It
        // arrives whole only if the length comes from the string's size and the body is never
        // treated as text.
        const std::string body = "a=1\0\xff\0"s;
        transport.Post("https://localhost", c.type, body);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].Header("Content-Type"), c.sent);
        EXPECT_EQ(requests[0].Header("User-Agent"), "");
        EXPECT_EQ(requests[0].body, body);
    }
}

// Certificate failures carry kind 3 and an explanation; the others carry kind 2 and a message that
// ends in a space after the number. A certificate for another host gives the same result 60 as an
// untrusted one. In the cut answer only 6 of the 100 announced bytes arrive, which is result 18.
TEST_F(HttpTransportTest, FailuresCarryTheirKindAndMessage) {
    const struct {
        const char* what;
        std::filesystem::path identity;
        Reply reply;
        int32_t kind;
        std::string message;
    } cases[] = {
        {"untrusted certificate", certificates.UntrustedServerFile(), Answer("200 OK", "resp=1"), 3,
         "Http error (60) [Server SSL certificate can't be authenticated by known CA authorities]"},
        {"certificate for another host", certificates.OtherHostServerFile(),
         Answer("200 OK", "resp=1"), 3,
         "Http error (60) [Server SSL certificate can't be authenticated by known CA authorities]"},
        {"connection cut without an answer", certificates.ServerFile(), Reply().Cut(), 2,
         "Http error (52) "},
        {"answer cut short mid-body", certificates.ServerFile(),
         Reply().Send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nresp=1").Cut(), 2,
         "Http error (18) "},
        // A service answer is a few lines; a hostile one must not fill the memory.
        {"answer beyond the bound", certificates.ServerFile(),
         Answer("200 OK", std::string(LargestServiceAnswer + 1, '1')), 2, "Http error (23) "},
    };
    for (const auto& c : cases) {
        HttpServer server(c.identity);
        server.On("/", c.reply);
        HttpTransport transport(std::make_shared<PersistentConnection>(), SettingsFor(server));
        const Outcome outcome = PostOnce(transport, "https://localhost", "", "a=1");
        EXPECT_EQ(outcome.kind, c.kind) << c.what;
        EXPECT_EQ(outcome.message, c.message) << c.what;
        EXPECT_EQ(outcome.answer, u"") << c.what;
    }
}

TEST_F(HttpTransportTest, RefusedConnectionIsAKnownConnectionFailure) {
    std::uint16_t closedPort = 0;
    {
        HttpServer server;
        // The server lives only long enough to lend its port number; once the block ends nothing
        // listens there, and connecting is refused.
        closedPort = server.port();
    }
    TransportSettings settings;
    settings.connectTo = {"localhost:80:127.0.0.1:" + std::to_string(closedPort)};
    HttpTransport transport(std::make_shared<PersistentConnection>(), settings);
    const Outcome outcome = PostOnce(transport, "http://localhost", "", "a=1");
    EXPECT_EQ(outcome.kind, 3);
    EXPECT_EQ(outcome.message, "Http error (7) [Error establishing connection]");
}

// The empty answer alone would not prove much, since an answer without bytes looks the same; the
// server's empty request list shows that nothing was sent.
TEST_F(HttpTransportTest, EmptyBodySendsNothing) {
    HttpServer server(certificates.ServerFile());
    HttpTransport transport(std::make_shared<PersistentConnection>(), SettingsFor(server));
    EXPECT_EQ(transport.Post("https://localhost", "", ""), u"");
    EXPECT_TRUE(server.Requests().empty());
}

// The order matters: a POST comes first so that its method, body and content type could leak into
// the GET. Perform sets no method for a GET, so this test fails if the reset after each transfer
// is dropped.
TEST_F(HttpTransportTest, OneHandleServesEveryRequestAndCarriesNoOptionsOver) {
    HttpServer server(certificates.ServerFile());
    server.On("/", Answer("200 OK", "resp=1"));
    server.On("/checkconn.html", Answer("200 OK", "ok"));
    auto connection = std::make_shared<PersistentConnection>();
    HttpTransport transport(connection, SettingsFor(server));
    transport.Post("https://localhost", "", "a=1");
    void* const handle = connection->Handle();
    EXPECT_EQ(transport.Get("https://localhost/checkconn.html"), "ok");
    EXPECT_EQ(connection->Handle(), handle);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(requests[1].Header("Content-Type"), "");
}

TEST_F(HttpTransportTest, AbortEndsARunningTransfer) {
    // Set when the request reaches the server, so Abort is called while the transfer is surely
    // running; called earlier, it could find nothing to end and the post would hang. A promise can
    // be set only once, so this server can take just one request.
    std::promise<void> arrived;
    HttpServer server(
        [&arrived](const Request&) {
            arrived.set_value();
            return Reply().Hang();
        },
        certificates.ServerFile());
    HttpTransport transport(std::make_shared<PersistentConnection>(), SettingsFor(server));
    auto posted = std::async(std::launch::async,
                             [&] { return PostOnce(transport, "https://localhost", "", "a=1"); });
    arrived.get_future().wait();
    transport.Abort();
    const Outcome outcome = posted.get();
    EXPECT_EQ(outcome.kind, 2);
    // 42 is libcurl's result when a callback asks it to stop, here the progress function.
    EXPECT_EQ(outcome.message, "Http error (42) ");
}

// A peer that stops answering ends the transfer once nothing has moved for the
// time limit; there is no limit on the whole transfer's time.
TEST_F(HttpTransportTest, AStalledTransferEndsByItsLowSpeedLimit) {
    HttpServer server([](const Request&) { return Reply().Send("HTTP/1.0 200 OK\r\n").Hang(); },
                      certificates.ServerFile());
    TransportSettings settings = SettingsFor(server);
    // Becomes a low-speed time of 1 second, the shortest the transport sets. The server sends a
    // status line and then goes silent, so the connect timeout is already past and the stall check
    // gives result 28.
    settings.timeoutMs = 1000;
    HttpTransport transport(std::make_shared<PersistentConnection>(), settings);
    const Outcome outcome = PostOnce(transport, "https://localhost", "", "a=1");
    EXPECT_EQ(outcome.kind, 2);
    EXPECT_EQ(outcome.message, "Http error (28) ");
}

TEST_F(HttpTransportTest, AbortWithoutATransferLeavesTheNextOneAlone) {
    HttpServer server(certificates.ServerFile());
    server.On("/", Answer("200 OK", "resp=1"));
    HttpTransport transport(std::make_shared<PersistentConnection>(), SettingsFor(server));
    // Nothing is running, so this returns without waiting and without setting the cancel flag.
    transport.Abort();
    EXPECT_EQ(transport.Post("https://localhost", "", "a=1"), u"resp=1");
}

// Uses port 80 and a server without a certificate, as the URL is plain HTTP. The second reply
// resets the connection, and the resulting WebException must come back as false instead of
// reaching the caller.
TEST_F(HttpTransportTest, ConnectivityCheckFetchesOverPlainHttp) {
    HttpServer server;
    server.On("/checkconn.html", Answer("200 OK", "ok"));
    std::string bytes;
    EXPECT_TRUE(DownloadToBuffer("http://localhost/checkconn.html", bytes, 10000,
                                 SettingsFor(server, "localhost", 80)));
    EXPECT_EQ(bytes, "ok");
    server.On("/checkconn.html", Reply().Reset());
    EXPECT_FALSE(DownloadToBuffer("http://localhost/checkconn.html", bytes, 10000,
                                  SettingsFor(server, "localhost", 80)));
}

} // namespace
} // namespace tvn::crawler
