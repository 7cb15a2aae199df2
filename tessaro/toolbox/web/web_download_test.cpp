/*
 * Runs the three fetch functions against HTTP and TLS servers on the loopback address and checks
 * results, files on disk and the requests that arrived. Route answers by path: whole bodies,
 * redirections, a silent connection, one cut in the middle. The fixture gives each test a fresh
 * folder, a server, a port that refuses connections and an environment without proxies, and
 * afterwards resets the process-wide download settings. To count disk writes, the program defines
 * its own write(), which reports each call to FolderWrites before passing it on.
 */
#include "tessaro/toolbox/web/web_download.h"

#include "platform/places/places.h"
#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "tessaro/toolbox/file_helpers.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string_view>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tvn::loopback::Answer;
using tvn::loopback::HttpServer;
using tvn::loopback::Reply;
using tvn::loopback::Request;
using tvn::loopback::ResponseHead;
using tvn::loopback::TestCertificates;

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;

// The letters run on without a break, so a piece lost, repeated or swapped changes the content and
// not just the length. 100000 bytes also stay below the 1 MiB write buffer.
const std::string LargeBody = [] {
    std::string body(100000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>('a' + i % 26);
    return body;
}();

Reply Route(const Request& request) {
    const std::string& target = request.target;
    // A client that talks to a proxy sends the whole URL as the target. The second form lets this
    // same server stand in for a proxy.
    if (target == "/file.bin" || target == "http://example.invalid/file.bin")
        return Answer("200 OK", LargeBody);
    if (target == "/text")
        return Answer("200 OK", std::string("hello\0world", 11));
    if (target == "/empty")
        return Answer("200 OK", "");
    if (target == "/no-length")
        return Reply().Send(ResponseHead("200 OK", {}, 0, false) + std::string(5000, 'n'));
    if (target == "/moved" || target == "/moved-text") {
        return Answer("302 Found", "elsewhere",
                      {target == "/moved" ? "Location: /file.bin" : "Location: /text"});
    }
    if (target == "/loop")
        return Answer("302 Found", "again", {"Location: /loop"});
    if (target == "/hang")
        return Reply().Hang();
    // The head promises 100000 bytes and 40000 follow, so the client can tell that the body is
    // incomplete.
    if (target == "/cut")
        return Reply()
            .Send(ResponseHead("200 OK", {}, LargeBody.size()) + LargeBody.substr(0, 40000))
            .Cut();
    return Answer("404 Not Found", "not here");
}

// A port on 127.0.0.1 that refuses every connection for as long as this object lives: the
// socket stays bound without listening, so no other test can take the number meanwhile.
class RefusingPort {
public:
    // Port 0 in the zeroed address lets the kernel choose a free port, and getsockname then tells
    // which. Without a call to listen, connections to it are refused at once instead of waiting
    // for a time-out.
    RefusingPort() : socket(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (socket < 0 || ::bind(socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no port to hold");
        number = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(socket); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return number; }

private:
    int socket;
    int number = 0;
};

class WebDownloadTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                                 "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            // libcurl reads these variables by itself when no proxy is set on the handle, as in
            // QuerryWebFileMFC and HttpGetFile; a proxy of the machine would take the requests
            // away from the loopback server.
            environment.Set(name, std::nullopt);
        }
    }
    void TearDown() override {
        // Both settings belong to the process, not to the fixture, and would carry over into the
        // next test.
        SetTrustedCertificatesFile({});
        SetDownloadTimeoutsForTests(0ms);
    }

    std::u16string Target(const char* name = "download.bin") const {
        return platform::ToWindowsPath(temp.path() / name);
    }
    // Lists the whole folder, so a temporary file left beside the target shows up as well. Sorted
    // because a directory is read in no fixed order.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp.path()))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::unique_ptr<HttpServer> TlsServer(const fs::path& identity) const {
        return std::make_unique<HttpServer>(Route, identity);
    }

    TemporaryFolder temp;
    ScopedEnvironment environment;
    HttpServer server{Route};
    const RefusingPort refusing;
};

// --- HttpGet ------------------------------------------------------------------

TEST_F(WebDownloadTest, HttpGetAnswersStatusAndBody) {
    struct Case {
        const char* path;
        int status;
        std::string answer;
    };
    const Case cases[] = {
        {"/text", 200, "hello"}, // the answer ends at the first zero byte
        {"/missing", 404, "not here"},
        {"/moved-text", 200, "hello"},
    };
    for (const Case& c : cases) {
        // Filled beforehand, so an answer that is not assigned, or only appended to, is noticed.
        std::string answer = "previous";
        EXPECT_EQ(HttpGet("http://127.0.0.1" + std::string(c.path), answer, server.port(), "", 0),
                  c.status)
            << c.path;
        EXPECT_EQ(answer, c.answer) << c.path;
    }
}

// An answer is held in memory whole: a server sending without end must not
// fill it. Up to the limit the answer arrives, past it the transfer fails.
TEST_F(WebDownloadTest, HttpGetRefusesAnAnswerTooLargeToHold) {
    // The two sizes lie on either side of the border: 16777216 bytes arrive whole, 16777217 fail
    // with -3 and leave the caller's string alone.
    for (const std::size_t size : {MaxHttpGetAnswer, MaxHttpGetAnswer + 1}) {
        SCOPED_TRACE(size);
        HttpServer large([size](const tvn::loopback::Request&) {
            return tvn::loopback::Answer("200 OK", std::string(size, 'a'));
        });
        std::string answer = "unchanged";
        const int status = HttpGet("http://127.0.0.1/large", answer, large.port(), "", 0);
        EXPECT_EQ(status, size > MaxHttpGetAnswer ? -3 : 200);
        EXPECT_EQ(answer.size(), size > MaxHttpGetAnswer ? std::string("unchanged").size() : size);
    }
}

// A server sending the client round in circles gets a bounded number of
// requests, as the file download allows, and the transfer fails.
TEST_F(WebDownloadTest, RedirectLoopsEndAfterTwentyRedirections) {
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/loop";
    const std::pair<const char*, std::function<int()>> fetches[] = {
        {"HttpGet",
         [&] {
             std::string answer;
             return HttpGet(url, answer, server.port(), "", 0);
         }},
        {"HttpGetFile", [&] { return HttpGetFile(url, temp.path() / "looped"); }},
        {"QuerryWebFileMFC",
         [&] {
             return QuerryWebFileMFC(u"/loop", u"127.0.0.1", server.port(), Target(), nullptr);
         }},
    };
    std::size_t before = 0;
    for (const auto& [what, fetch] : fetches) {
        SCOPED_TRACE(what);
        EXPECT_NE(fetch(), 0);
        // The server's list grows over all three fetches, so the earlier count is taken off. The
        // first request and 20 redirections make 21.
        const std::size_t requests = server.Requests().size();
        EXPECT_EQ(requests - before, 21u);
        before = requests;
    }
}

TEST_F(WebDownloadTest, HttpGetSendsBlanksEscaped) {
    std::string answer;
    HttpGet("http://127.0.0.1/with two blanks", answer, server.port(), "", 0);
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/with%20two%20blanks");
}

TEST_F(WebDownloadTest, HttpGetUsesTheGivenProxyAndNoOtherOne) {
    std::string answer;
    // Names under .invalid do not resolve, so status 200 can only come from the server given as
    // proxy, which knows the whole URL as a target.
    EXPECT_EQ(HttpGet("http://example.invalid/file.bin", answer, 80, "127.0.0.1", server.port()),
              200);
    EXPECT_EQ(answer.size(), LargeBody.size());

    // Without a proxy host the environment's proxy is not used either.
    environment.Set("http_proxy", "http://127.0.0.1:" + std::to_string(refusing.port()));
    // The variable points at a port that refuses connections, so if it were obeyed the result
    // would be -3.
    EXPECT_EQ(HttpGet("http://127.0.0.1/text", answer, server.port(), "", 0), 200);
}

TEST_F(WebDownloadTest, HttpGetFailsOnUnreachableOrSilentServers) {
    // Without this the silent server would hold the test for the full 20 seconds.
    SetDownloadTimeoutsForTests(1000ms);
    std::string answer = "unchanged";
    EXPECT_EQ(HttpGet("http://127.0.0.1/text", answer, refusing.port(), "", 0), -3);
    EXPECT_EQ(HttpGet("http://127.0.0.1/hang", answer, server.port(), "", 0), -3);
    EXPECT_EQ(answer, "unchanged");
}

TEST_F(WebDownloadTest, HttpGetVerifiesTheServerCertificate) {
    const TestCertificates certificates(temp.path());
    const auto trusted = TlsServer(certificates.ServerFile());
    const auto untrusted = TlsServer(certificates.UntrustedServerFile());
    const auto misnamed = TlsServer(certificates.OtherHostServerFile());
    std::string answer;

    // The system's authorities know nothing of the test's.
    EXPECT_EQ(HttpGet("https://127.0.0.1/text", answer, trusted->port(), "", 0), -3);

    // Each fetch sets up a new handle and reads the setting then, so the same server that was
    // refused above is accepted now.
    SetTrustedCertificatesFile(certificates.AuthorityFile());
    EXPECT_EQ(HttpGet("https://127.0.0.1/text", answer, trusted->port(), "", 0), 200);
    EXPECT_EQ(answer, "hello");
    EXPECT_EQ(HttpGet("https://127.0.0.1/text", answer, untrusted->port(), "", 0), -3);

    // Signed by the trusted authority, but for another name.
    EXPECT_EQ(HttpGet("https://127.0.0.1/text", answer, misnamed->port(), "", 0), -3);
}

// Whatever a TLS server answers, no fetch it began goes on to a server in
// the clear.
TEST_F(WebDownloadTest, AFetchBegunOverTlsFollowsNoRedirectionIntoTheClear) {
    const TestCertificates certificates(temp.path());
    // With the authority trusted, the TLS connection itself succeeds, and what remains to stop the
    // fetch is the redirection to http.
    SetTrustedCertificatesFile(certificates.AuthorityFile());
    const std::string clear = "http://127.0.0.1:" + std::to_string(server.port()) + "/file.bin";
    HttpServer tls(
        [&clear](const Request&) { return Answer("302 Found", "", {"Location: " + clear}); },
        certificates.ServerFile());
    const std::string url = "https://127.0.0.1:" + std::to_string(tls.port()) + "/away";
    const std::pair<const char*, std::function<int()>> fetches[] = {
        {"HttpGet",
         [&] {
             std::string answer;
             return HttpGet(url, answer, tls.port(), "", 0);
         }},
        {"HttpGetFile", [&] { return HttpGetFile(url, temp.path() / "moved"); }},
        {"QuerryWebFileMFC",
         [&] {
             // The scheme is given with the name because the port is chosen by the system; without
             // it, any port but 443 means plain http.
             return QuerryWebFileMFC(u"/away", u"https://127.0.0.1", tls.port(), Target(), nullptr);
         }},
    };
    for (const auto& [what, fetch] : fetches) {
        SCOPED_TRACE(what);
        EXPECT_NE(fetch(), 200);
    }
    // The point for all three fetches: the plain server saw no request at all, not even one whose
    // answer was thrown away.
    EXPECT_TRUE(server.Requests().empty());
}

// --- HttpGetFile -----------------------------------------------------------------

TEST_F(WebDownloadTest, HttpGetFileReplacesTheFileOnlyWithAWholeAnswer) {
    SetDownloadTimeoutsForTests(1000ms);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.port());
    struct Case {
        std::string url;
        int result;
    };
    const Case failures[] = {
        {base + "/cut", -3},
        {base + "/hang", -3},
        {"http://127.0.0.1:" + std::to_string(refusing.port()) + "/file.bin", -3},
    };
    for (const Case& c : failures) {
        // Written anew for each case, so one failure cannot hide behind what an earlier one left.
        temp.Write("setup.bin", "previous version");
        EXPECT_EQ(HttpGetFile(c.url, temp.path() / "setup.bin"), c.result) << c.url;
        EXPECT_EQ(ReadWholeFile(temp.path() / "setup.bin"), "previous version") << c.url;
        // No other name in the folder means that the partly written replacement is gone too.
        EXPECT_EQ(Files(), std::vector<std::string>{"setup.bin"}) << c.url;
    }
    EXPECT_EQ(HttpGetFile(base + "/file.bin", temp.path() / "setup.bin"), 0);
    EXPECT_EQ(ReadWholeFile(temp.path() / "setup.bin"), LargeBody);
    EXPECT_EQ(Files(), std::vector<std::string>{"setup.bin"});
    // A whole answer of another status is kept too, as its callers expect.
    EXPECT_EQ(HttpGetFile(base + "/missing", temp.path() / "setup.bin"), 404);
    EXPECT_EQ(ReadWholeFile(temp.path() / "setup.bin"), "not here");
}

TEST_F(WebDownloadTest, HttpGetFileReplacesALinkAtTheTargetWithoutWritingThroughIt) {
    temp.Write("elsewhere", "not to be touched");
    fs::create_symlink(temp.path() / "elsewhere", temp.path() / "setup.bin");
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/file.bin";
    EXPECT_EQ(HttpGetFile(url, temp.path() / "setup.bin"), 0);
    // The rename puts a regular file in place of the link itself. Writing through the link would
    // have kept the link and changed "elsewhere" instead.
    EXPECT_FALSE(fs::is_symlink(temp.path() / "setup.bin"));
    EXPECT_EQ(ReadWholeFile(temp.path() / "setup.bin"), LargeBody);
    EXPECT_EQ(ReadWholeFile(temp.path() / "elsewhere"), "not to be touched");
}

// --- QuerryWebFileMFC ---------------------------------------------------------

TEST_F(WebDownloadTest, DownloadWritesTheFileAndCountsKilobytes) {
    ScriptedProgress progress;
    EXPECT_EQ(QuerryWebFileMFC(u"/file.bin", u"127.0.0.1", server.port(), Target(), &progress), 0);
    EXPECT_EQ(ReadWholeFile(temp.path() / "download.bin"), LargeBody);
    EXPECT_EQ(progress.maximums, std::vector<LONGLONG>{100000 / 1024});
    // 100000 / 1023 rounded up is 98. It is a lower bound because each piece is rounded up on its
    // own, and how the body splits into pieces varies from run to run. The maximum above counts in
    // units of 1024, giving 97.
    EXPECT_GE(progress.increments, (100000 + 1022) / 1023);
    EXPECT_EQ(server.Requests()[0].Header("Cache-Control"), "no-cache");
}

// Counts this program's write() calls to files of one folder. The kernel's
// count of the process's writes would hold the test server's and the
// sanitizers' own as well, more of them the slower the run.
class FolderWrites {
public:
    // The links under /proc/self/fd show resolved paths, so the folder is resolved too, or a
    // symbolic link on the way to it would prevent any match. The slash at the end keeps a folder
    // such as "/tmp/ab" from counting for "/tmp/a". The state is static, so one object at a time
    // may live.
    explicit FolderWrites(const fs::path& folder) {
        const std::string path = fs::canonical(folder).string() + "/";
        std::lock_guard guard(lock);
        watchedLength = std::min(path.size(), sizeof watched);
        path.copy(watched, watchedLength);
        count = 0;
    }
    // A length of zero makes Note return early, so later writes are not looked up or counted.
    ~FolderWrites() {
        std::lock_guard guard(lock);
        watchedLength = 0;
    }
    FolderWrites(const FolderWrites&) = delete;
    FolderWrites& operator=(const FolderWrites&) = delete;

    long Count() const {
        std::lock_guard guard(lock);
        return count;
    }

    // Runs inside write() itself, on whichever thread is writing. Nothing in here may write to a
    // descriptor: that would come back to this function and wait for a lock its own thread holds.
    // snprintf only formats into memory.
    static void Note(int descriptor) {
        std::lock_guard guard(lock);
        if (watchedLength == 0)
            return;
        char link[64];
        std::snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
        char target[4096];
        const ssize_t length = ::readlink(link, target, sizeof target);
        // readlink adds no terminating zero, so its result is the only measure of the text, and -1
        // for a bad descriptor fails the comparison. Pipes and sockets give names such as
        // "pipe:[...]", which do not start with the folder.
        if (length >= static_cast<ssize_t>(watchedLength) &&
            std::string_view(target, watchedLength) == std::string_view(watched, watchedLength))
            ++count;
    }

private:
    // Plain values: writes may come before construction or after destruction
    // of the program's objects.
    static inline std::mutex lock;
    static inline char watched[4096] = {};
    static inline std::size_t watchedLength = 0;
    static inline long count = 0;
};

// Opens the gate of the next piece once the client has taken in the last one,
// so that the body arrives in as many pieces as the server sends.
class GateOpeningProgress : public ScriptedProgress {
public:
    explicit GateOpeningProgress(HttpServer& server) : server_(server) {}
    void IncrementBar() override {
        // The base class counts first, because the new count names the gate: the first step opens
        // gate 1, which lets the second piece go. The other way round, the server would wait for a
        // gate that the client opens one piece too late.
        ScriptedProgress::IncrementBar();
        server_.OpenGate(std::to_string(increments));
    }

private:
    HttpServer& server_;
};

TEST_F(WebDownloadTest, DownloadsReachTheDiskInFewLargeWrites) {
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/file.bin";
    {
        ScriptedProgress progress;
        const FolderWrites writes(temp.path());
        ASSERT_EQ(QuerryWebFileMFC(u"/file.bin", u"127.0.0.1", server.port(), Target(), &progress),
                  0);
        // 100000 bytes fit in the 1 MiB buffer and go out in one write at the commit. The bound of
        // 2 leaves room for one more. The block ends before the next count starts, since the
        // counter is shared.
        EXPECT_LE(writes.Count(), 2) << "100,000 bytes to QuerryWebFileMFC's file";
    }
    {
        const FolderWrites writes(temp.path());
        ASSERT_EQ(HttpGetFile(url, temp.path() / "other.bin"), 0);
        EXPECT_LE(writes.Count(), 2) << "100,000 bytes to HttpGetFile's file";
    }
    EXPECT_EQ(ReadWholeFile(temp.path() / "download.bin"), LargeBody);
    EXPECT_EQ(ReadWholeFile(temp.path() / "other.bin"), LargeBody);

    // A body that arrives in a hundred small pieces still goes to disk in one.
    constexpr std::size_t piece = 1000;
    Reply dripping;
    dripping.Send(ResponseHead("200 OK", {}, LargeBody.size()) + LargeBody.substr(0, piece));
    // The first 1000 bytes went with the head; starts 1000 to 99000 make 99 further pieces, each
    // behind its own gate. A piece is shorter than the progress slice of 1023, so one that arrives
    // whole brings one step and opens exactly the next gate.
    for (std::size_t start = piece, gate = 1; start < LargeBody.size(); start += piece, ++gate)
        dripping.WaitForGate(std::to_string(gate)).Send(LargeBody.substr(start, piece));
    server.On("/dripping", dripping);
    GateOpeningProgress progress(server);
    const FolderWrites writes(temp.path());
    ASSERT_EQ(QuerryWebFileMFC(u"/dripping", u"127.0.0.1", server.port(), Target("dripped.bin"),
                               &progress),
              0);
    EXPECT_GE(progress.increments, (100000 + 1022) / 1023);
    EXPECT_LE(writes.Count(), 2);
    EXPECT_EQ(ReadWholeFile(temp.path() / "dripped.bin"), LargeBody);
}

TEST_F(WebDownloadTest, DownloadWithoutLengthExpectsElevenThousandBytes) {
    ScriptedProgress progress;
    EXPECT_EQ(QuerryWebFileMFC(u"/no-length", u"127.0.0.1", server.port(), Target(), &progress), 0);
    // 11000 / 1024 is 10, although only 5000 bytes come: without a length in the head the end of
    // the connection ends the body.
    EXPECT_EQ(progress.maximums, std::vector<LONGLONG>{10});
    EXPECT_EQ(ReadWholeFile(temp.path() / "download.bin"), std::string(5000, 'n'));
}

TEST_F(WebDownloadTest, DownloadFollowsRedirectsAndKeepsEmptyFiles) {
    EXPECT_EQ(QuerryWebFileMFC(u"/moved", u"127.0.0.1", server.port(), Target("a"), nullptr), 0);
    EXPECT_EQ(ReadWholeFile(temp.path() / "a"), LargeBody);
    // With no body the write callback is not called, so the file has to be created after the
    // transfer has ended.
    EXPECT_EQ(QuerryWebFileMFC(u"/empty", u"127.0.0.1", server.port(), Target("b"), nullptr), 0);
    EXPECT_TRUE(fs::exists(temp.path() / "b"));
    EXPECT_EQ(fs::file_size(temp.path() / "b"), 0u);
}

TEST_F(WebDownloadTest, FailedDownloadsLeaveNoFile) {
    SetDownloadTimeoutsForTests(1000ms);
    struct Case {
        const char16_t* path;
        int port;
    };
    const Case cases[] = {
        {u"/missing", server.port()},
        {u"/hang", server.port()},
        {u"/file.bin", refusing.port()},
    };
    for (const Case& c : cases) {
        ScriptedProgress progress;
        EXPECT_EQ(QuerryWebFileMFC(c.path, u"127.0.0.1", c.port, Target(), &progress), 1);
        // Even the body of the 404 brings no step, because the status is checked before the first
        // piece is written or counted.
        EXPECT_EQ(progress.increments, 0);
    }
    EXPECT_TRUE(Files().empty());
}

TEST_F(WebDownloadTest, DownloadStoppedByTheUserIsReportedAndKeepsNothing) {
    temp.Write("download.bin", "previous version");
    // The progress cancels after three steps. The bytes written until then sit in the buffer and
    // the temporary file, and without a commit neither touches the earlier content. The stop is
    // asked about before each step, so the count stays at exactly 3.
    ScriptedProgress progress(3);
    EXPECT_EQ(QuerryWebFileMFC(u"/file.bin", u"127.0.0.1", server.port(), Target(), &progress),
              CodeStoppedByUser);
    EXPECT_EQ(progress.increments, 3);
    EXPECT_EQ(ReadWholeFile(temp.path() / "download.bin"), "previous version");
    EXPECT_EQ(Files(), std::vector<std::string>{"download.bin"});
}

TEST_F(WebDownloadTest, DownloadOverTlsNeedsATrustedCertificate) {
    const TestCertificates certificates(temp.path());
    const auto tls = TlsServer(certificates.ServerFile());
    EXPECT_EQ(QuerryWebFileMFC(u"/file.bin", u"https://127.0.0.1", tls->port(), Target(), nullptr),
              1);
    // The file is looked for by name because the certificates lie in the same folder, which is
    // therefore not empty.
    EXPECT_FALSE(fs::exists(temp.path() / "download.bin"));

    SetTrustedCertificatesFile(certificates.AuthorityFile());
    EXPECT_EQ(QuerryWebFileMFC(u"/file.bin", u"https://127.0.0.1", tls->port(), Target(), nullptr),
              0);
    EXPECT_EQ(ReadWholeFile(temp.path() / "download.bin"), LargeBody);
}

} // namespace

// Every write() of this program passes here on its way to the system's, so
// that FolderWrites can count those to its folder's files (visible to the
// shared libraries, whose calls it must take as well).
extern "C" __attribute__((visibility("default"))) ssize_t write(int descriptor, const void* data, size_t size) {
    using Write = ssize_t (*)(int, const void*, size_t);
    // RTLD_NEXT finds the definition that follows this one in the search order, the C library's;
    // calling write by name would come back here without end. The static keeps the address, so the
    // search is made once.
    static const auto next = reinterpret_cast<Write>(::dlsym(RTLD_NEXT, "write"));
    FolderWrites::Note(descriptor);
    return next(descriptor, data, size);
}
