#include "kessaro_adapter/engine_tools/http_client.h"

#include "kessaro_adapter/engine_tools/test_support/loopback_http_server.h"
#include "kessaro_adapter/engine_tools/test_support/test_certificates.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tvn::update {
namespace {

using testing::LoopbackHttpServer;
using testing::responseHead;
using testing::ScriptedReply;
namespace fs = std::filesystem;

std::string narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// Reaches the loopback servers: the URL keeps its own host ("localhost", which the test
// certificates name) and the scheme picks the server, so redirects between schemes work.
class LoopbackClient : public HttpClient {
public:
    LoopbackClient(const std::string& url, std::uint16_t plainPort, std::uint16_t tlsPort)
        : HttpClient(url), plainPort(plainPort), tlsPort(tlsPort) {
        // Generous: these bound only the tests that never get an answer.
        setTimeouts(std::chrono::seconds(20), std::chrono::seconds(20));
    }

protected:
    std::vector<Endpoint> resolveEndpoints() override {
        if (getHost() != "localhost")
            throw std::runtime_error("unknown host " + getHost());
        return {Endpoint{"127.0.0.1", isSecure() ? tlsPort : plainPort}};
    }

private:
    std::uint16_t plainPort;
    std::uint16_t tlsPort;
};

// Keeps every notification, and can act on the first progress report.
class Recorder : public events::IObserver<HttpEvent> {
public:
    void onEvent(const std::shared_ptr<HttpEvent>& event) override {
        events.push_back(event);
        if (onFirstProgress && std::dynamic_pointer_cast<HttpDownloadInfoEvent>(event)) {
            auto action = std::move(onFirstProgress);
            onFirstProgress = nullptr;
            action();
        }
    }

    std::vector<std::string> types() const {
        std::vector<std::string> result;
        for (const auto& event : events)
            result.push_back(event->getType());
        return result;
    }

    template <typename Event> std::vector<std::shared_ptr<Event>> all() const {
        std::vector<std::shared_ptr<Event>> result;
        for (const auto& event : events) {
            if (auto typed = std::dynamic_pointer_cast<Event>(event))
                result.push_back(typed);
        }
        return result;
    }

    std::vector<std::shared_ptr<HttpEvent>> events;
    std::function<void()> onFirstProgress;
};

class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("http_client_test_" + std::to_string(::getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        certificates = std::make_unique<testing::TestCertificates>(folder);
        tlsServer = std::make_unique<LoopbackHttpServer>(certificates->serverFile());
    }
    void TearDown() override {
        tlsServer.reset();
        fs::remove_all(folder);
    }

    std::unique_ptr<LoopbackClient> client(const std::string& url) {
        auto made = std::make_unique<LoopbackClient>(url, plainServer.port(), tlsServer->port());
        made->setCaCertificateFile(certificates->authorityFile().string());
        made->addObserver(recorder);
        return made;
    }

    // connect, then download; the body.
    std::string fetch(HttpClient& http) {
        std::ostringstream body;
        http.connect();
        http.download(body);
        return body.str();
    }

    fs::path folder;
    std::unique_ptr<testing::TestCertificates> certificates;
    LoopbackHttpServer plainServer;
    std::unique_ptr<LoopbackHttpServer> tlsServer;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
};

TEST(HttpClientUrlTest, ParsesAndEscapesAddresses) {
    struct Case {
        std::string url;
        int secure;
        std::string host;
        std::string path;
    };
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
    for (const std::string bad : {"ftp://example.org/file", "example.org/x", "http:/x"}) {
        try {
            HttpClient http(bad);
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), "Malformed URL: " + bad);
        }
    }
    HttpClient unchanged("http://example.org/a");
    EXPECT_FALSE(unchanged.setUrl("mailto:someone"));
    EXPECT_EQ(unchanged.getPath(), "/a");
}

TEST_F(HttpClientTest, GetOverTcpStreamsTheBodyWithProgress) {
    const std::string body(2000, 'x');
    plainServer.on("/data", ScriptedReply()
                                .send(responseHead("200 OK", {"Server: loopback"}, body.size()))
                                .waitForGate("body")
                                .send(body));
    auto http = client("http://localhost/data");
    std::ostringstream out;
    http->connect();
    plainServer.openGate("body");
    http->download(out);

    EXPECT_EQ(out.str(), body);
    EXPECT_EQ(plainServer.requests().at(0),
              "GET /data HTTP/1.0\r\nHost: localhost\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    EXPECT_NE(http->getResponseHeaders().find("Server: loopback"), std::string::npos);

    const auto types = recorder->types();
    ASSERT_GE(types.size(), 4u);
    EXPECT_EQ(types.front(), "http_connected");
    EXPECT_EQ(types[1], "http_download_begin");
    EXPECT_EQ(types.back(), "http_download_end");
    EXPECT_EQ(recorder->all<HttpDownloadBeginEvent>().at(0)->getSize(), 2000);
    auto progress = recorder->all<HttpDownloadInfoEvent>();
    ASSERT_GE(progress.size(), 4u); // reads of at most 512 bytes
    EXPECT_EQ(progress.back()->getDownloaded(), 2000);
    EXPECT_EQ(progress.back()->getPercent(), 100);
    EXPECT_EQ(progress.back()->getTimeLeft(), 0);
    for (const auto& info : progress)
        EXPECT_EQ(info->getSize(), 2000);
}

TEST_F(HttpClientTest, GetOverTlsVerifiesTheServerAndStreamsTheBody) {
    const std::string body(1500, 'y');
    tlsServer->on("/secure", ScriptedReply()
                                 .send(responseHead("200 OK", {}, body.size()))
                                 .waitForGate("body")
                                 .send(body));
    auto http = client("https://localhost/secure");
    std::ostringstream out;
    http->connect();
    tlsServer->openGate("body");
    http->download(out);

    EXPECT_EQ(out.str(), body);
    EXPECT_EQ(recorder->types().front(), "http_connected");
    EXPECT_EQ(recorder->types().back(), "http_download_end");
    EXPECT_FALSE(recorder->all<HttpDownloadInfoEvent>().empty());
}

TEST_F(HttpClientTest, BodyThatCameWithTheHeadersReportsNoProgress) {
    plainServer.on("/small", ScriptedReply().send(responseHead("200 OK", {}, 5) + "hello"));
    auto http = client("http://localhost/small");
    EXPECT_EQ(fetch(*http), "hello");
    EXPECT_EQ(recorder->types(), (std::vector<std::string>{"http_connected", "http_download_begin",
                                                           "http_download_end"}));
}

TEST_F(HttpClientTest, BadStatusesFailTheConnection) {
    for (const std::string status : {"404 Not Found", "204 No Content", "500 Server Error"}) {
        plainServer.on("/missing", ScriptedReply().send(responseHead(status, {}, 0)));
        recorder->events.clear();
        auto http = client("http://localhost/missing");
        EXPECT_THROW(http->connect(), std::exception);
        auto errors = recorder->all<HttpConnectionErrorEvent>();
        ASSERT_EQ(recorder->events.size(), 1u) << status;
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0]->getCode(), u"1");
        EXPECT_NE(narrow(errors[0]->getMessage())
                      .find("Server response error (bad status): HTTP/1.0 " + status),
                  std::string::npos)
            << narrow(errors[0]->getMessage());
    }
}

TEST_F(HttpClientTest, GarbledStatusLineIsAnInvalidResponse) {
    plainServer.on("/garbled", ScriptedReply().send("HELLO THERE\r\n\r\n"));
    auto http = client("http://localhost/garbled");
    EXPECT_THROW(http->connect(), std::exception);
    EXPECT_NE(narrow(recorder->all<HttpConnectionErrorEvent>().at(0)->getMessage())
                  .find("Invalid server response: HELLO THERE"),
              std::string::npos);
}

TEST_F(HttpClientTest, FollowsRedirectsAndRefreshHeaders) {
    plainServer.on("/moved", ScriptedReply().send(responseHead(
                                 "301 Moved", {"Location: http://localhost/here"}, 0)));
    plainServer.on("/here", ScriptedReply().send(responseHead("200 OK", {}, 4) + "here"));
    plainServer.on(
        "/refresh",
        ScriptedReply().send(
            responseHead("200 OK", {"Refresh: 5; url=https://localhost/upgraded"}, 3) + "old"));
    tlsServer->on("/upgraded", ScriptedReply().send(responseHead("200 OK", {}, 8) + "upgraded"));
    plainServer.on(
        "/relative-refresh",
        ScriptedReply().send(responseHead("200 OK", {"refresh: 0; url=/elsewhere"}, 5) + "stays"));

    EXPECT_EQ(fetch(*client("http://localhost/moved")), "here");
    EXPECT_EQ(fetch(*client("http://localhost/refresh")), "upgraded");
    EXPECT_EQ(fetch(*client("http://localhost/relative-refresh")), "stays");
}

TEST_F(HttpClientTest, RedirectLoopsAndRelativeLocationsEndWithTheLoopError) {
    plainServer.on(
        "/a", ScriptedReply().send(responseHead("302 Found", {"Location: http://localhost/b"}, 0)));
    plainServer.on(
        "/b", ScriptedReply().send(responseHead("307 Again", {"LOCATION: http://localhost/a"}, 0)));
    plainServer.on("/relative",
                   ScriptedReply().send(responseHead("302 Found", {"Location: /a"}, 0)));
    struct Case {
        const char* url;
        const char* expected;
    };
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

TEST_F(HttpClientTest, RefusesARedirectFromHttpsToHttp) {
    tlsServer->on("/down", ScriptedReply().send(
                               responseHead("301 Moved", {"Location: http://localhost/plain"}, 0)));
    plainServer.on("/plain", ScriptedReply().send(responseHead("200 OK", {}, 5) + "plain"));
    auto http = client("https://localhost/down");
    EXPECT_THROW(http->connect(), std::exception);
    EXPECT_NE(narrow(recorder->all<HttpConnectionErrorEvent>().at(0)->getMessage())
                  .find("redirection from https to http refused"),
              std::string::npos);
    EXPECT_TRUE(plainServer.requests().empty());
}

TEST_F(HttpClientTest, WithoutContentLengthProgressHasNoPercentNorTimeLeft) {
    plainServer.on("/unsized", ScriptedReply()
                                   .send(responseHead("200 OK", {}, 0, false))
                                   .waitForGate("body")
                                   .send(std::string(700, 'z')));
    auto http = client("http://localhost/unsized");
    std::ostringstream out;
    http->connect();
    plainServer.openGate("body");
    http->download(out);
    EXPECT_EQ(out.str().size(), 700u);
    EXPECT_EQ(recorder->all<HttpDownloadBeginEvent>().at(0)->getSize(), 0);
    auto progress = recorder->all<HttpDownloadInfoEvent>();
    ASSERT_FALSE(progress.empty());
    for (const auto& info : progress) {
        EXPECT_EQ(info->getPercent(), 0);
        EXPECT_EQ(info->getTimeLeft(), -1);
    }
}

TEST_F(HttpClientTest, SilentServerEndsInATimeOut) {
    plainServer.on("/silent", ScriptedReply().hang());
    plainServer.on("/stalls", ScriptedReply().send(responseHead("200 OK", {}, 100)).hang());

    auto silent = client("http://localhost/silent");
    silent->setTimeouts(std::chrono::seconds(20), std::chrono::milliseconds(200));
    EXPECT_THROW(silent->connect(), std::exception);
    ASSERT_EQ(recorder->all<HttpConnectionErrorEvent>().size(), 1u);

    recorder->events.clear();
    auto stalls = client("http://localhost/stalls");
    stalls->setTimeouts(std::chrono::seconds(20), std::chrono::milliseconds(200));
    std::ostringstream out;
    stalls->connect();
    EXPECT_THROW(stalls->download(out), std::exception);
    EXPECT_EQ(recorder->types().back(), "http_download_error");
}

TEST_F(HttpClientTest, RefusesCertificatesThatDoNotVerify) {
    struct Case {
        const char* name;
        fs::path certificate;
    };
    const std::vector<Case> cases = {
        {"unknown authority", certificates->untrustedServerFile()},
        {"other host name", certificates->otherHostServerFile()},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LoopbackHttpServer server(test.certificate);
        server.on("/secret", ScriptedReply().send(responseHead("200 OK", {}, 6) + "secret"));
        recorder->events.clear();
        LoopbackClient http("https://localhost/secret", plainServer.port(), server.port());
        http.setCaCertificateFile(certificates->authorityFile().string());
        http.addObserver(recorder);
        EXPECT_THROW(http.connect(), std::exception);
        EXPECT_EQ(recorder->types(), std::vector<std::string>{"http_connection_error"});
        EXPECT_TRUE(server.requests().empty());

        // Only an explicit choice of the caller lets such a server through.
        LoopbackClient trusting("https://localhost/secret", plainServer.port(), server.port());
        trusting.setVerifyPeer(false);
        std::ostringstream out;
        trusting.connect();
        trusting.download(out);
        EXPECT_EQ(out.str(), "secret");
    }
}

TEST_F(HttpClientTest, StopEndsTheDownloadAtTheNextRead) {
    const std::string first(512, 'a');
    plainServer.on("/long", ScriptedReply()
                                .send(responseHead("200 OK", {}, 4096))
                                .waitForGate("first")
                                .send(first)
                                .waitForGate("second")
                                .send(std::string(512, 'b'))
                                .hang());
    auto http = client("http://localhost/long");
    http->stop(); // before download: no effect
    recorder->onFirstProgress = [&] {
        http->stop();
        plainServer.openGate("second");
    };
    std::ostringstream out;
    http->connect();
    plainServer.openGate("first");
    try {
        http->download(out);
        ADD_FAILURE() << "download was not stopped";
    } catch (const HttpClient::StoppedException& stopped) {
        EXPECT_EQ(std::string(stopped.what()), "Download stopped");
    }
    // The read that saw the stop is not written.
    EXPECT_FALSE(out.str().empty());
    EXPECT_EQ(out.str(), first.substr(0, out.str().size()));
    EXPECT_EQ(recorder->types().back(), "http_download_stopped");
}

TEST_F(HttpClientTest, ResetInTheMiddleOfTheBodyIsADownloadError) {
    plainServer.on("/broken", ScriptedReply()
                                  .send(responseHead("200 OK", {}, 10000))
                                  .waitForGate("body")
                                  .send(std::string(300, 'c'))
                                  .reset());
    auto http = client("http://localhost/broken");
    std::ostringstream out;
    http->connect();
    plainServer.openGate("body");
    EXPECT_THROW(http->download(out), std::exception);
    auto types = recorder->types();
    EXPECT_EQ(types.back(), "http_download_error");
    EXPECT_EQ(std::count(types.begin(), types.end(), "http_download_end"), 0);
}

TEST_F(HttpClientTest, HeaderNamesMatchInAnyCase) {
    plainServer.on("/case", ScriptedReply().send("HTTP/1.0 200 OK\r\ncontent-length: 10\r\n\r\n"
                                                 "0123456789"));
    auto http = client("http://localhost/case");
    EXPECT_EQ(fetch(*http), "0123456789");
    EXPECT_EQ(recorder->all<HttpDownloadBeginEvent>().at(0)->getSize(), 10);
}

} // namespace
} // namespace tvn::update
