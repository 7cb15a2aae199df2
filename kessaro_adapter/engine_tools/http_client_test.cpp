/*
 * Exercises HttpClient against scripted loopback servers, one plain and one TLS, and judges it by
 * the body it streams, the exceptions it throws and the order of the events it sends. A test
 * scripts a reply for a path, builds a client through the fixture, calls connect and then
 * download, and reads the outcome from a shared recorder. Gates in the replies hold body bytes
 * back until the test lets them go, which decides whether those bytes can arrive together with the
 * headers. Since one recorder serves every client the fixture makes, tests that run several
 * requests clear its events in between when they check them.
 */
#include "kessaro_adapter/engine_tools/http_client.h"

#include "kessaro_adapter/engine_tools/test_support/loopback_client.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <streambuf>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvn::update {
namespace {

using tvn::testfiles::TemporaryFolder;

using loopback::HttpServer;
using loopback::Reply;
using loopback::ResponseHead;
using loopback::TestCertificates;
using testing::LoopbackClient;
namespace fs = std::filesystem;

// Cuts each UTF-16 unit down to one char. That keeps ASCII intact, which is enough here because
// the texts searched for in event messages are ASCII.
std::string narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// Keeps every notification, and can act on the first progress report.
class Recorder : public events::IObserver<HttpEvent> {
public:
    // Stores the event first, so the report that triggers the action is already recorded when the
    // action runs. The action is moved out and the member cleared before the call: it runs once,
    // later progress reports find nothing to run, and the explicit nullptr is needed because a
    // moved-from std::function is left in an unspecified state.
    void onEvent(const std::shared_ptr<HttpEvent>& event) override {
        events.push_back(event);
        if (onFirstProgress && std::dynamic_pointer_cast<HttpDownloadInfoEvent>(event)) {
            auto action = std::move(onFirstProgress);
            onFirstProgress = nullptr;
            action();
        }
    }

    // Arrival order is kept, so tests can compare whole sequences or look at the first and last
    // entry.
    std::vector<std::string> types() const {
        std::vector<std::string> result;
        for (const auto& event : events)
            result.push_back(event->getType());
        return result;
    }

    // Selects by dynamic type and keeps arrival order. When no such event came the result is
    // empty, so a caller's at(0) throws and fails the test instead of reading past the end.
    template <typename Event> std::vector<std::shared_ptr<Event>> all() const {
        std::vector<std::shared_ptr<Event>> result;
        for (const auto& event : events) {
            if (auto typed = std::dynamic_pointer_cast<Event>(event))
                result.push_back(typed);
        }
        return result;
    }

    std::vector<std::shared_ptr<HttpEvent>> events;
    // Empty unless a test sets it. It runs inside the notification, so the download does not go on
    // to its next read until the action has returned.
    std::function<void()> onFirstProgress;
};

// Gives each test fresh servers, certificates and a recorder. Certificates are made in a temporary
// folder, the TLS server presents one of them, and clients are told to trust the authority behind
// it.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The certificates have to exist before the TLS server is built, as its constructor is
        // given the server file.
        certificates = std::make_unique<TestCertificates>(folder);
        tlsServer = std::make_unique<HttpServer>(certificates->ServerFile());
    }
    // Ends the TLS server while the certificates and their folder still exist.
    void TearDown() override { tlsServer.reset(); }

    std::unique_ptr<LoopbackClient> client(const std::string& url) {
        auto made = std::make_unique<LoopbackClient>(url, plainServer.port(), tlsServer->port());
        made->setCaCertificateFile(certificates->AuthorityFile().string());
        made->addObserver(recorder);
        return made;
    }

    // connect, then download; the body.
    std::string fetch(HttpClient& http) {
        // Exceptions from either call pass through to the test. Calling this with a temporary
        // client is fine, because the temporary lives until the end of the full expression and the
        // body is returned by value.
        std::ostringstream body;
        http.connect();
        http.download(body);
        return body.str();
    }

    // Declared first on purpose: folder is initialised from it, and members are destroyed in
    // reverse order, so the directory outlives the servers and certificates that come after it.
    const TemporaryFolder temporary;
    const fs::path folder = temporary.path();
    std::unique_ptr<TestCertificates> certificates;
    HttpServer plainServer;
    std::unique_ptr<HttpServer> tlsServer;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

// Needs no server, as building a client only parses the URL. The scheme matches in any case while
// the host keeps its spelling, a missing path becomes "/", and a port stays part of the host.
TEST(HttpClientUrlTest, ParsesAndEscapesAddresses) {
    struct Case {
        std::string url;
        int secure;
        std::string host;
        std::string path;
    };
    // The third case shows that escaping is applied to text that is already escaped: in "/a b%20c"
    // the blank becomes "%20" and the existing "%" becomes "%25", giving "/a%20b%2520c".
    const std::vector<Case> cases = {
        {"HTTPS://Example.org/x?y=1", 1, "Example.org", "/x?y=1"},
        {"HTTP://example.org", 0, "example.org", "/"},
        {"http://example.org/a b%20c", 0, "example.org", "/a%20b%2520c"},
        {"http://server:8080/x", 0, "server:8080", "/x"},
    };
    for (const Case& test : cases) {
        HttpClient http(test.url);
        EXPECT_EQ(http.isSecure(), test.secure) << test.url;
        EXPECT_EQ(http.getHost(), test.host) << test.url;
        EXPECT_EQ(http.getPath(), test.path) << test.url;
    }
    // One address for each way to fail: another scheme, no scheme at all, and a single slash after
    // the colon.
    for (const std::string bad : {"ftp://example.org/file", "example.org/x", "http:/x"}) {
        // Caught by hand rather than with EXPECT_THROW because the message, which has to quote the
        // URL, is checked too.
        try {
            HttpClient http(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), "Malformed URL: " + bad);
        }
    }
    // Unlike the constructor, setUrl answers a bad address with false, and the path set earlier
    // has to survive.
    HttpClient unchanged("http://example.org/a");
    EXPECT_FALSE(unchanged.setUrl("mailto:someone"));
    EXPECT_EQ(unchanged.getPath(), "/a");
}

// The gate opens after connect has returned, so no body byte can arrive with the headers. Without
// it the whole body might already be there and no progress would be reported.
TEST_F(HttpClientTest, GetOverTcpStreamsTheBodyWithProgress) {
    const std::string body(2000, 'x');
    plainServer.On("/data", Reply()
                                .Send(ResponseHead("200 OK", {"Server: loopback"}, body.size()))
                                .WaitForGate("body")
                                .Send(body));
    auto http = client("http://localhost/data");
    std::ostringstream out;
    http->connect();
    plainServer.OpenGate("body");
    http->download(out);

    EXPECT_EQ(out.str(), body);
    // Compares the whole request byte for byte, so a changed, added or reordered header fails
    // here. The Host line has no port because the URL names none.
    EXPECT_EQ(plainServer.Requests().at(0).text,
              "GET /data HTTP/1.0\r\nHost: localhost\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    EXPECT_NE(http->getResponseHeaders().find("Server: loopback"), std::string::npos);

    const auto types = recorder->types();
    // Four is the least a download with progress can give: connected, begin, one progress report
    // and end. The assertion also guards the index used below.
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(types.front(), "http_connected");
    EXPECT_EQ(types[1], "http_download_begin");
    EXPECT_EQ(types.back(), "http_download_end");
    EXPECT_EQ(recorder->all<HttpDownloadBeginEvent>().at(0)->getSize(), 2000);
    // The body may arrive in several reads, so the number of reports is open. Only the last one
    // has fixed figures: 2000 of 2000 bytes, 100 percent, nothing left to wait for.
    auto progress = recorder->all<HttpDownloadInfoEvent>();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back()->getDownloaded(), 2000);
    EXPECT_EQ(progress.back()->getPercent(), 100);
    EXPECT_EQ(progress.back()->getTimeLeft(), 0);
    for (const auto& info : progress)
        EXPECT_EQ(info->getSize(), 2000);
}

// Verification is on by default, so this passes only if the certificate chains to the test
// authority and matches "localhost".
TEST_F(HttpClientTest, GetOverTlsVerifiesTheServerAndStreamsTheBody) {
    const std::string body(1500, 'y');
    tlsServer->On(
        "/secure",
        Reply().Send(ResponseHead("200 OK", {}, body.size())).WaitForGate("body").Send(body));
    auto http = client("https://localhost/secure");
    std::ostringstream out;
    http->connect();
    tlsServer->OpenGate("body");
    http->download(out);

    EXPECT_EQ(out.str(), body);
    EXPECT_EQ(recorder->types().front(), "http_connected");
    EXPECT_EQ(recorder->types().back(), "http_download_end");
    EXPECT_FALSE(recorder->all<HttpDownloadInfoEvent>().empty());
}

// Head and body go out in one send, so the five bytes can already be in hand when the headers have
// been read. They are written without a further read, and it is reads that lead to progress
// reports; hence three events and no progress between begin and end.
TEST_F(HttpClientTest, BodyThatCameWithTheHeadersReportsNoProgress) {
    plainServer.On("/small", Reply().Send(ResponseHead("200 OK", {}, 5) + "hello"));
    auto http = client("http://localhost/small");
    EXPECT_EQ(fetch(*http), "hello");
    EXPECT_EQ(recorder->types(), (std::vector<std::string>{"http_connected", "http_download_begin",
                                                           "http_download_end"}));
}

// The 204 case shows that being a 2xx status is not enough for connect to succeed.
TEST_F(HttpClientTest, BadStatusesFailTheConnection) {
    for (const std::string status : {"404 Not Found", "204 No Content", "500 Server Error"}) {
        // Each pass scripts the same path anew, and the status expected in the message shows that
        // the latest reply is the one served.
        plainServer.On("/missing", Reply().Send(ResponseHead(status, {}, 0)));
        recorder->events.clear();
        auto http = client("http://localhost/missing");
        EXPECT_THROW(http->connect(), std::exception);
        auto errors = recorder->all<HttpConnectionErrorEvent>();
        // One event in total means that the error was reported once and that http_connected was
        // not sent before it.
        ASSERT_EQ(recorder->events.size(), 1u) << status;
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]->getCode(), u"1");
        EXPECT_NE(narrow(errors[0]->getMessage())
                      .find("Server response error (bad status): HTTP/1.0 " + status),
                  std::string::npos)
            << narrow(errors[0]->getMessage());
    }
}

// A first line that is not an HTTP status line gets its own message, distinct from the one for a
// well-formed line with an unwanted status.
TEST_F(HttpClientTest, GarbledStatusLineIsAnInvalidResponse) {
    plainServer.On("/garbled", Reply().Send("HELLO THERE\r\n\r\n"));
    auto http = client("http://localhost/garbled");
    EXPECT_THROW(http->connect(), std::exception);
    EXPECT_NE(narrow(recorder->all<HttpConnectionErrorEvent>().at(0)->getMessage())
                  .find("Invalid server response: HELLO THERE"),
              std::string::npos);
}

// Covers an absolute Location, a Refresh on a 200 answer, and a relative Refresh. The second also
// goes from http to https, which is allowed, and its own body "old" must not end up in the output.
// The relative Refresh is not followed, so the body that came with it is delivered.
TEST_F(HttpClientTest, FollowsRedirectsAndRefreshHeaders) {
    plainServer.On("/moved",
                   Reply().Send(ResponseHead("301 Moved", {"Location: http://localhost/here"}, 0)));
    plainServer.On("/here", Reply().Send(ResponseHead("200 OK", {}, 4) + "here"));
    plainServer.On(
        "/refresh",
        Reply().Send(ResponseHead("200 OK", {"Refresh: 5; url=https://localhost/upgraded"}, 3) +
                     "old"));
    tlsServer->On("/upgraded", Reply().Send(ResponseHead("200 OK", {}, 8) + "upgraded"));
    plainServer.On(
        "/relative-refresh",
        Reply().Send(ResponseHead("200 OK", {"refresh: 0; url=/elsewhere"}, 5) + "stays"));

    EXPECT_EQ(fetch(*client("http://localhost/moved")), "here");
    EXPECT_EQ(fetch(*client("http://localhost/refresh")), "upgraded");
    EXPECT_EQ(fetch(*client("http://localhost/relative-refresh")), "stays");
}

// The first chain runs from /a to /b and back to /a, where the repeated address is noticed. In the
// second, the relative Location does not change the address, so the next request would repeat
// /relative; the error therefore names /relative and not /a.
TEST_F(HttpClientTest, RedirectLoopsAndRelativeLocationsEndWithTheLoopError) {
    plainServer.On("/a",
                   Reply().Send(ResponseHead("302 Found", {"Location: http://localhost/b"}, 0)));
    plainServer.On("/b",
                   Reply().Send(ResponseHead("307 Again", {"LOCATION: http://localhost/a"}, 0)));
    plainServer.On("/relative", Reply().Send(ResponseHead("302 Found", {"Location: /a"}, 0)));
    struct Case {
        const char* url;
        const char* expected;
    };
    // The expected addresses have two slashes after the host because the message is checked as it
    // is built, and the stored path already begins with a slash.
    for (const Case& test : {Case{"http://localhost/a", "http://localhost//a"},
                             Case{"http://localhost/relative", "http://localhost//relative"}}) {
        recorder->events.clear();
        auto http = client(test.url);
        EXPECT_THROW(http->connect(), std::exception);
        EXPECT_NE(narrow(recorder->all<HttpConnectionErrorEvent>().at(0)->getMessage())
                      .find(std::string("Server error (infinite redirection loop detected): ") +
                            test.expected),
                  std::string::npos)
            << test.url;
    }
}

// The plain server could answer /plain, so a client that followed the redirect would succeed and
// fail this test.
TEST_F(HttpClientTest, RefusesARedirectFromHttpsToHttp) {
    tlsServer->On("/down",
                  Reply().Send(ResponseHead("301 Moved", {"Location: http://localhost/plain"}, 0)));
    plainServer.On("/plain", Reply().Send(ResponseHead("200 OK", {}, 5) + "plain"));
    auto http = client("https://localhost/down");
    EXPECT_THROW(http->connect(), std::exception);
    EXPECT_NE(narrow(recorder->all<HttpConnectionErrorEvent>().at(0)->getMessage())
                  .find("redirection from https to http refused"),
              std::string::npos);
    // The refusal has to come before a request is sent in the clear, not after the answer to it.
    EXPECT_TRUE(plainServer.Requests().empty());
}

// The last argument of ResponseHead leaves Content-Length out, so the body ends where the server
// closes the connection.
TEST_F(HttpClientTest, WithoutContentLengthProgressHasNoPercentNorTimeLeft) {
    plainServer.On("/unsized", Reply()
                                   .Send(ResponseHead("200 OK", {}, 0, false))
                                   .WaitForGate("body")
                                   .Send(std::string(700, 'z')));
    auto http = client("http://localhost/unsized");
    std::ostringstream out;
    http->connect();
    plainServer.OpenGate("body");
    http->download(out);
    EXPECT_EQ(out.str().size(), 700u);
    EXPECT_EQ(recorder->all<HttpDownloadBeginEvent>().at(0)->getSize(), 0);
    auto progress = recorder->all<HttpDownloadInfoEvent>();
    ASSERT_FALSE(progress.empty());
    // With an unknown size the percentage stays 0 and the time left is -1, which keeps "unknown"
    // apart from the 0 of a finished download.
    for (const auto& info : progress) {
        EXPECT_EQ(info->getPercent(), 0);
        EXPECT_EQ(info->getTimeLeft(), -1);
    }
}

// Covers both phases: a server that never answers the request, and one that announces 100 bytes
// and sends none of them. The first has to end in a connection error, the second in a download
// error.
TEST_F(HttpClientTest, SilentServerEndsInATimeOut) {
    plainServer.On("/silent", Reply().Hang());
    plainServer.On("/stalls", Reply().Send(ResponseHead("200 OK", {}, 100)).Hang());

    auto silent = client("http://localhost/silent");
    // The connect time-out stays long so that it is the 200 millisecond read time-out that ends
    // the wait.
    silent->setTimeouts(std::chrono::seconds(20), std::chrono::milliseconds(200));
    EXPECT_THROW(silent->connect(), std::exception);
    ASSERT_EQ(recorder->all<HttpConnectionErrorEvent>().size(), 1u);

    // The short read time-out only once connected: a busy machine may take longer than that
    // to answer the request itself.
    recorder->events.clear();
    auto stalls = client("http://localhost/stalls");
    std::ostringstream out;
    stalls->connect();
    stalls->setTimeouts(std::chrono::seconds(20), std::chrono::milliseconds(200));
    EXPECT_THROW(stalls->download(out), std::exception);
    EXPECT_EQ(recorder->types().back(), "http_download_error");
}

// Each certificate fails for one reason: the first comes from an authority the client does not
// know, the second is for another host name.
TEST_F(HttpClientTest, RefusesCertificatesThatDoNotVerify) {
    struct Case {
        const char* name;
        fs::path certificate;
    };
    const std::vector<Case> cases = {
        {"unknown authority", certificates->UntrustedServerFile()},
        {"other host name", certificates->OtherHostServerFile()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A server of its own for each case, since the fixture's TLS server presents the valid
        // certificate. The client gets this server's port as its TLS port.
        HttpServer server(test.certificate);
        server.On("/secret", Reply().Send(ResponseHead("200 OK", {}, 6) + "secret"));
        recorder->events.clear();
        LoopbackClient http("https://localhost/secret", plainServer.port(), server.port());
        http.setCaCertificateFile(certificates->AuthorityFile().string());
        http.addObserver(recorder);
        EXPECT_THROW(http.connect(), std::exception);
        EXPECT_EQ(recorder->types(), std::vector<std::string>{"http_connection_error"});
        // The handshake has to fail before the request goes out, so the server never learns the
        // path that was asked for.
        EXPECT_TRUE(server.Requests().empty());

        // Only an explicit choice of the caller lets such a server through.
        LoopbackClient trusting("https://localhost/secret", plainServer.port(), server.port());
        // This client has neither a certificate bundle set nor an observer, so its success depends
        // on the switch alone and leaves the recorder untouched.
        trusting.setVerifyPeer(false);
        std::ostringstream out;
        trusting.connect();
        trusting.download(out);
        EXPECT_EQ(out.str(), "secret");
    }
}

// The 'a' bytes cause the first progress report, whose action stops the client and releases the
// 'b' bytes. The next read returns with those, notices the stop and ends the download. If the
// second piece were held back, that read would have nothing to return and would wait for its
// time-out.
TEST_F(HttpClientTest, StopEndsTheDownloadAtTheNextRead) {
    const std::string first(512, 'a');
    plainServer.On("/long", Reply()
                                .Send(ResponseHead("200 OK", {}, 4096))
                                .WaitForGate("first")
                                .Send(first)
                                .WaitForGate("second")
                                .Send(std::string(512, 'b'))
                                .Hang());
    auto http = client("http://localhost/long");
    http->stop(); // before download: no effect
    recorder->onFirstProgress = [&] {
        http->stop();
        plainServer.OpenGate("second");
    };
    std::ostringstream out;
    http->connect();
    plainServer.OpenGate("first");
    try {
        http->download(out);
        ADD_FAILURE() << "download was not stopped";
    } catch (const HttpClient::StoppedException& stopped) {
        EXPECT_EQ(std::string(stopped.what()), "Download stopped");
    }
    // The read that saw the stop is not written.
    EXPECT_FALSE(out.str().empty());
    // Compared as a prefix because the 512 bytes may be split over several reads, and the stop
    // follows the first report. The comparison also proves that no 'b' was written.
    EXPECT_EQ(out.str(), first.substr(0, out.str().size()));
    EXPECT_EQ(recorder->types().back(), "http_download_stopped");
}

// The server sends 300 of 10000 announced bytes and then resets the connection. The partial body
// must not pass for a finished download, so the end event has to be missing and not merely come
// before the error.
TEST_F(HttpClientTest, ResetInTheMiddleOfTheBodyIsADownloadError) {
    plainServer.On("/broken", Reply()
                                  .Send(ResponseHead("200 OK", {}, 10000))
                                  .WaitForGate("body")
                                  .Send(std::string(300, 'c'))
                                  .Reset());
    auto http = client("http://localhost/broken");
    std::ostringstream out;
    http->connect();
    plainServer.OpenGate("body");
    EXPECT_THROW(http->download(out), std::exception);
    auto types = recorder->types();
    EXPECT_EQ(types.back(), "http_download_error");
    EXPECT_EQ(std::count(types.begin(), types.end(), "http_download_end"), 0);
}

// The head is written out by hand to get a lower-case name. The body would arrive either way, so
// it is the size of 10 in the begin event that shows the header was understood.
TEST_F(HttpClientTest, HeaderNamesMatchInAnyCase) {
    plainServer.On("/case", Reply().Send("HTTP/1.0 200 OK\r\ncontent-length: 10\r\n\r\n"
                                         "0123456789"));
    auto http = client("http://localhost/case");
    EXPECT_EQ(fetch(*http), "0123456789");
    EXPECT_EQ(recorder->all<HttpDownloadBeginEvent>().at(0)->getSize(), 10);
}

// Uses HttpClient itself, not LoopbackClient, because the port under test has to come from the
// URL.
TEST_F(HttpClientTest, UrlWithAPortConnectsToThatPort) {
    plainServer.On("/file", Reply().Send(ResponseHead("200 OK", {}, 5) + "plain"));
    tlsServer->On("/file", Reply().Send(ResponseHead("200 OK", {}, 6) + "secure"));
    struct Case {
        std::string url;
        std::string body;
        std::string hostHeader;
    };
    const std::string plainPort = std::to_string(plainServer.port());
    const std::string tlsPort = std::to_string(tlsServer->port());
    // The TLS case shows that the name without the port goes into the handshake and the
    // certificate check.
    const std::vector<Case> cases = {
        {"http://127.0.0.1:" + plainPort + "/file", "plain", "127.0.0.1:" + plainPort},
        {"https://localhost:" + tlsPort + "/file", "secure", "localhost:" + tlsPort},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.url);
        HttpClient http(test.url);
        http.setCaCertificateFile(certificates->AuthorityFile().string());
        EXPECT_EQ(fetch(http), test.body);
    }
    // The Host header keeps the port, although the name used for the certificate check does not.
    EXPECT_EQ(plainServer.Requests().at(0).Header("Host"), cases[0].hostHeader);
    EXPECT_EQ(tlsServer->Requests().at(0).Header("Host"), cases[1].hostHeader);
}

// Two ways to exceed the 4096 bytes: many complete lines without the blank line that ends the
// headers, and a status line that never ends. The second requires the limit to hold while the end
// of a line is still being searched for.
TEST_F(HttpClientTest, ResponseHeadersBeyondTheLimitFailTheConnection) {
    std::string flood = "HTTP/1.0 200 OK\r\n";
    while (flood.size() < 8000)
        flood += "X-Filler: " + std::string(100, 'f') + "\r\n";
    // Hanging afterwards keeps the connection open, so the failure cannot come from the end of the
    // stream.
    plainServer.On("/flood", Reply().Send(flood).Hang());
    plainServer.On("/endless-status", Reply().Send("HTTP/1.0 200 " + std::string(8000, 'o')).Hang());
    plainServer.On("/fits", Reply().Send(ResponseHead("200 OK", {"X-Small: yes"}, 2) + "ok"));
    for (const std::string target : {"/flood", "/endless-status"}) {
        SCOPED_TRACE(target);
        recorder->events.clear();
        auto http = client("http://localhost" + target);
        http->setSizeLimits(4096, HttpClient::defaultMaximumBodyBytes);
        EXPECT_THROW(http->connect(), std::exception);
        EXPECT_EQ(recorder->types(), std::vector<std::string>{"http_connection_error"});
        EXPECT_NE(narrow(recorder->all<HttpConnectionErrorEvent>().at(0)->getMessage())
                      .find("response headers too large"),
                  std::string::npos);
    }
    auto fits = client("http://localhost/fits");
    fits->setSizeLimits(4096, HttpClient::defaultMaximumBodyBytes);
    EXPECT_EQ(fetch(*fits), "ok");
}

// The limit is inclusive: 3000 bytes pass at 3000 and fail at 2999. Without an announced length
// the excess shows only by counting the bytes as they arrive.
TEST_F(HttpClientTest, BodyBeyondTheLimitIsADownloadError) {
    const std::string body(3000, 'b');
    plainServer.On("/announced", Reply().Send(ResponseHead("200 OK", {}, body.size()) + body));
    plainServer.On("/unannounced", Reply()
                                       .Send(ResponseHead("200 OK", {}, 0, false))
                                       .WaitForGate("body")
                                       .Send(body));
    // Opened once before the loop, and it stays open for both requests to /unannounced.
    plainServer.OpenGate("body");
    struct Case {
        const char* target;
        std::uint64_t limit;
        bool fits;
    };
    for (const Case& test : {Case{"/announced", 2999, false}, Case{"/unannounced", 2999, false},
                             Case{"/announced", 3000, true}, Case{"/unannounced", 3000, true}}) {
        SCOPED_TRACE(std::string(test.target) + " " + std::to_string(test.limit));
        recorder->events.clear();
        auto http = client(std::string("http://localhost") + test.target);
        http->setSizeLimits(HttpClient::defaultMaximumHeaderBytes, test.limit);
        if (test.fits) {
            EXPECT_EQ(fetch(*http), body);
            continue;
        }
        std::ostringstream out;
        // Outside any expectation, because even an announced length above the limit lets connect
        // succeed; the failure belongs to download and is reported as a download error.
        http->connect();
        EXPECT_THROW(http->download(out), std::exception);
        EXPECT_EQ(recorder->types().back(), "http_download_error");
        EXPECT_NE(narrow(recorder->all<HttpDownloadErrorEvent>().at(0)->getMessage())
                      .find("response body too large"),
                  std::string::npos);
    }
}

// Cut ends the stream without the TLS goodbye. That counts as an error only when announced bytes
// are missing, as with 300 of 10000 here.
TEST_F(HttpClientTest, TlsStreamCutBeforeTheAnnouncedLengthIsAnError) {
    tlsServer->On("/cut", Reply()
                              .Send(ResponseHead("200 OK", {}, 10000))
                              .WaitForGate("body")
                              .Send(std::string(300, 'c'))
                              .Cut());
    tlsServer->On("/complete",
                  Reply().Send(ResponseHead("200 OK", {}, 300)).Send(std::string(300, 'c')).Cut());
    tlsServer->On("/unsized",
                  Reply().Send(ResponseHead("200 OK", {}, 0, false)).Send("all there is").Cut());
    tlsServer->OpenGate("body");

    auto cut = client("https://localhost/cut");
    std::ostringstream out;
    cut->connect();
    EXPECT_THROW(cut->download(out), std::exception);
    auto types = recorder->types();
    EXPECT_EQ(types.back(), "http_download_error");
    EXPECT_EQ(std::count(types.begin(), types.end(), "http_download_end"), 0);

    // Without the goodbye but with every announced byte (or nothing announced), the answer
    // stands as HTTP/1.0 has it.
    EXPECT_EQ(fetch(*client("https://localhost/complete")), std::string(300, 'c'));
    EXPECT_EQ(fetch(*client("https://localhost/unsized")), "all there is");
}

// The read time-out keeps its default of 60 seconds, so it cannot be what ends these requests. The
// message confirms that the deadline did, once during connect and once during download.
TEST_F(HttpClientTest, RequestDeadlineEndsARequestWhoseReadsComeInTime) {
    plainServer.On("/silent", Reply().Hang());
    plainServer.On("/trickles", Reply().Send(ResponseHead("200 OK", {}, 100) + "x").Hang());

    auto silent = client("http://localhost/silent");
    silent->setRequestDeadline(std::chrono::milliseconds(300));
    EXPECT_THROW(silent->connect(), std::exception);
    EXPECT_NE(narrow(recorder->all<HttpConnectionErrorEvent>().at(0)->getMessage())
                  .find("request deadline passed"),
              std::string::npos);

    recorder->events.clear();
    // The deadline counts from connect, which needs only a small part of it here.
    auto trickles = client("http://localhost/trickles");
    // Long enough for connect to finish on a slow machine; the rest of the second runs out while
    // download waits for the other 99 bytes.
    trickles->setRequestDeadline(std::chrono::milliseconds(1000));
    std::ostringstream out;
    trickles->connect();
    EXPECT_THROW(trickles->download(out), std::exception);
    EXPECT_EQ(recorder->types().back(), "http_download_error");
    EXPECT_NE(narrow(recorder->all<HttpDownloadErrorEvent>().at(0)->getMessage())
                  .find("request deadline passed"),
              std::string::npos);
}

// A stream buffer that takes nothing, as a full disk does.
class RefusingBuffer : public std::streambuf {
protected:
    // Both ways of writing are refused, single characters through overflow and blocks through
    // xsputn, so the stream turns bad whichever one the client uses.
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

// The network side works throughout, so the error can only come from the state of the output
// stream. A client that did not check it would report a complete download with nothing stored.
TEST_F(HttpClientTest, OutputThatCannotTakeTheBodyIsADownloadError) {
    plainServer.On("/data", Reply()
                                .Send(ResponseHead("200 OK", {}, 1000))
                                .WaitForGate("body")
                                .Send(std::string(1000, 'd')));
    plainServer.OpenGate("body");
    auto http = client("http://localhost/data");
    RefusingBuffer refusing;
    std::ostream out(&refusing);
    http->connect();
    EXPECT_THROW(http->download(out), std::exception);
    auto types = recorder->types();
    EXPECT_EQ(types.back(), "http_download_error");
    EXPECT_EQ(std::count(types.begin(), types.end(), "http_download_end"), 0);
}

// With at most 64 KiB per read, 8 MiB takes about 128 reads or more, so a report for each read
// would break the bound of 120. One percent is about 84 KB, more than a single read, and the
// values 0 to 100 allow 101 reports, which leaves some room for those the interval adds.
TEST_F(HttpClientTest, LargeBodyReportsProgressAboutOncePerPercent) {
    const std::size_t size = 8 * 1024 * 1024;
    plainServer.On("/large", Reply()
                                 .Send(ResponseHead("200 OK", {}, size))
                                 .WaitForGate("body")
                                 .Send(std::string(size, 'l')));
    plainServer.OpenGate("body");
    auto http = client("http://localhost/large");
    EXPECT_EQ(fetch(*http).size(), size);
    auto progress = recorder->all<HttpDownloadInfoEvent>();
    ASSERT_FALSE(progress.empty());
    // One per percent, and a few more only when the machine is slow enough for the interval.
    EXPECT_LE(progress.size(), 120u);
    // Strictly greater, so the final report must not repeat a byte count that was already
    // reported.
    for (std::size_t index = 1; index < progress.size(); ++index)
        EXPECT_GT(progress[index]->getDownloaded(), progress[index - 1]->getDownloaded());
    EXPECT_EQ(progress.back()->getDownloaded(), static_cast<int>(size));
    EXPECT_EQ(progress.back()->getPercent(), 100);
}

// Fails as memory running out would, on the first event of one type.
class FailingObserver : public events::IObserver<HttpEvent> {
public:
    // In the initialiser the inner name is the parameter, which is moved into the member of the
    // same name.
    explicit FailingObserver(std::string type) : type(std::move(type)) {}
    void onEvent(const std::shared_ptr<HttpEvent>& event) override {
        // Throwing just once lets the notifications that follow the failure go through.
        if (event->getType() != type || failed)
            return;
        // Set before the throw, since nothing after it would run.
        failed = true;
        throw std::bad_alloc();
    }

private:
    std::string type;
    bool failed = false;
};

// An exception thrown by an observer has to leave download with its type unchanged, hence
// bad_alloc and not just std::exception, and the recorder must still see a single closing event.
TEST_F(HttpClientTest, EveryFailureAfterTheBeginHasExactlyOneFinalEvent) {
    plainServer.On("/data", Reply()
                                .Send(ResponseHead("200 OK", {}, 1000))
                                .WaitForGate("body")
                                .Send(std::string(1000, 'd')));
    plainServer.OpenGate("body");
    struct Case {
        const char* failsOn;
        const char* finalEvent;
    };
    // A failure during begin or progress is closed by an error event. When the end notification
    // itself fails, the end has already been announced, so an error event must not follow it.
    for (const Case& test : {Case{"http_download_begin", "http_download_error"},
                             Case{"http_download_info", "http_download_error"},
                             Case{"http_download_end", "http_download_end"}}) {
        SCOPED_TRACE(test.failsOn);
        recorder->events.clear();
        auto http = client("http://localhost/data");
        // Added after the recorder, which client() has already registered.
        http->addObserver(std::make_shared<FailingObserver>(test.failsOn));
        std::ostringstream out;
        http->connect();
        EXPECT_THROW(http->download(out), std::bad_alloc);
        std::vector<std::string> finals;
        for (const std::string& type : recorder->types()) {
            if (type == "http_download_end" || type == "http_download_error" ||
                type == "http_download_stopped")
                finals.push_back(type);
        }
        // Comparing the whole list checks the kind and the count together: a second final event
        // fails as surely as a missing one.
        EXPECT_EQ(finals, std::vector<std::string>{test.finalEvent});
    }
}

} // namespace
} // namespace tvn::update
