/*
 * Runs posters against a loopback HTTPS server and checks what arrives there, what the listeners
 * hear and what is dumped. The fixture supplies the certificates, the server and a context whose
 * console and log write into members; tests adjust that context before they construct a poster,
 * which keeps a reference to it. Timing tests replace the clock, so their chunk sizes do not
 * depend on the machine. The chunk setting is shared by the process and outlives a single test.
 */
#include "kessaro_crawler/upload/webservice_request_poster.h"

#include "testing/files/temporary_folder.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

namespace tvn::crawler {
namespace {

using namespace std::string_literals;

struct ProgressReport {
    float fraction;
    int64_t bytes;
};

class PosterEventLog : public UploadEvents {
public:
    void Progress(const std::u16string& label, float fraction, int64_t bytes,
                  bool transfer) override {
        EXPECT_TRUE(transfer);
        labels.push_back(label);
        reports.push_back({fraction, bytes});
    }
    void CertificateWarning() override {
        ++warnings;
        if (onWarning)
            onWarning();
    }

    std::vector<std::u16string> labels;
    std::vector<ProgressReport> reports;
    int warnings = 0;
    // Lets a test act while the warning is still being delivered.
    std::function<void()> onWarning;
};

class CountingPoster : public WebserviceRequestPoster {
public:
    using WebserviceRequestPoster::WebserviceRequestPoster;
    void OnRequestFailed() override { ++failures; }
    int failures = 0;
};

class PosterTest : public ::testing::Test {
protected:
    // The declaration order matters: the certificates are written into the folder and the server
    // loads its file from them, and destruction runs the other way round.
    testfiles::TemporaryFolder folder;
    loopback::TestCertificates certificates{folder.path() / "certificates"};
    loopback::HttpServer server{certificates.ServerFile()};
    std::string console;
    std::vector<std::u16string> logLines;
    UploadContext context;

    PosterTest() {
        // The pw line gives the response dump something to mask.
        server.On("/", loopback::Answer("200 OK", "resp=1\npw=hidden\ndelay=5\n"));
        context.server = {u"", u"localhost"};
        context.transport.caFile = certificates.AuthorityFile().string();
        context.transport.timeoutMs = 20000;
        // Sends connections meant for the service host to the port the loopback server was given.
        context.transport.connectTo = {"ws.localhost:443:127.0.0.1:" +
                                       std::to_string(server.port())};
        context.console = [this](std::string_view text) { console += text; };
        context.log = [this](std::u16string_view line) { logLines.emplace_back(line); };
    }
};

TEST_F(PosterTest, PostsTheTextWithItsZeroByteAsAForm) {
    WebserviceRequestPoster poster(context, nullptr, nullptr);
    // The caller receives the password unmasked; masking applies to the dumps alone.
    EXPECT_EQ(poster.PostText(u"a=1", false), u"resp=1\npw=hidden\ndelay=5\n");
    poster.SetRawBody(true);
    poster.Post("xyz", false);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    // The s suffix keeps the zero byte in the expected string, making it four bytes; a plain
    // literal would compare as three.
    EXPECT_EQ(requests[0].body, "a=1\0"s);
    EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(requests[1].Header("Content-Type"), "application/octet-stream");
}

TEST_F(PosterTest, ACancelledPosterSendsNothing) {
    WebserviceRequestPoster poster(context, nullptr, nullptr);
    poster.Cancel();
    EXPECT_EQ(poster.PostText(u"a=1", true), u"");
    EXPECT_TRUE(server.Requests().empty());
}

TEST_F(PosterTest, ACancelEndsAPostInProgress) {
    std::promise<void> arrived;
    loopback::HttpServer hanging(
        [&arrived](const loopback::Request&) {
            // A promise can be fulfilled once, so this handler relies on receiving a single
            // request.
            arrived.set_value();
            return loopback::Reply().Hang();
        },
        certificates.ServerFile());
    context.transport.connectTo = {"ws.localhost:443:127.0.0.1:" + std::to_string(hanging.port())};
    WebserviceRequestPoster poster(context, nullptr, nullptr);
    auto posted = std::async(std::launch::async, [&] {
        try {
            poster.PostText(u"a=1", false);
            return 0;
        } catch (const WebException& failure) {
            return failure.Kind();
        }
    });
    // Waiting for the request to reach the server guarantees that the cancel hits a transfer in
    // progress and not the early return in Post.
    arrived.get_future().wait();
    poster.Cancel();
    // A cancel in mid-transfer surfaces as a WebException of kind 2, unlike a cancel before the
    // post, which gives an empty answer. The value 0 would mean that the post returned normally.
    EXPECT_EQ(posted.get(), 2);
}

TEST_F(PosterTest, ProgressIsReportedPerChunkAndScaledToTheFile) {
    const struct {
        int32_t chunkSetting;
        std::vector<int64_t> chunks;
    } cases[] = {{1024, {1024, 1024, 952}}, {2047, {1024, 1024, 952}}, {2048, {2048, 952}}};
    for (const auto& c : cases) {
        PosterEventLog events;
        SetPostChunkSize(c.chunkSetting);
        // The clock stands still, so the measured time is zero and each post leaves the chunk size
        // at 1024.
        int64_t clock = 0;
        context.now = [&clock] { return clock; };
        WebserviceRequestPoster poster(context, nullptr, &events);
        poster.SetProgressLabel(u"C:\\f");
        // The post is the second half of a 6000-byte file, so its fractions run from just above
        // 0.5 to 1.0.
        poster.Progress() = UploadProgress{6000, 3000, 3000};
        poster.Post(std::string(3000, 'x'), true);
        // One report per chunk plus the closing one with -1 bytes.
        ASSERT_EQ(events.reports.size(), c.chunks.size() + 1) << c.chunkSetting;
        int64_t done = 0;
        for (std::size_t i = 0; i < c.chunks.size(); ++i) {
            done += c.chunks[i];
            EXPECT_EQ(events.reports[i].bytes, c.chunks[i]);
            EXPECT_NEAR(events.reports[i].fraction, (3000.0 + done) / 6000.0, 1e-6);
        }
        EXPECT_FLOAT_EQ(events.reports.back().fraction, 1.0f);
        EXPECT_EQ(events.reports.back().bytes, -1);
        EXPECT_EQ(events.labels.front(), u"C:\\f");
        // No measurable time: the smallest chunk.
        EXPECT_EQ(PostChunkSize(), 1024);
    }
}

TEST_F(PosterTest, ChunkSizeFollowsTheMeasuredRateWithinItsBounds) {
    const struct {
        int64_t elapsedTicks;
        int32_t chunk;
    } cases[] = {{10'000'000, 3000}, {10'000, 102400}, {100'000'000, 1024}};
    for (const auto& c : cases) {
        int64_t clock = 0;
        // Each reading advances the clock afterwards. Post reads it before and after its loop, so
        // it measures exactly elapsedTicks: 3000 bytes in 10,000,000 ticks (1 s) give 3000, in 1
        // ms the upper bound, and in 10 s a rate of 300, raised to 1024.
        context.now = [&clock, &c] {
            const int64_t now = clock;
            clock += c.elapsedTicks;
            return now;
        };
        WebserviceRequestPoster poster(context, nullptr, nullptr);
        poster.Post(std::string(3000, 'x'), true);
        EXPECT_EQ(PostChunkSize(), c.chunk) << c.elapsedTicks;
    }
    // Puts the process-wide setting back to its initial value for later tests.
    SetPostChunkSize(1024);
}

TEST_F(PosterTest, DumpsNeverShowThePassword) {
    context.dumpRequests = true;
    context.dumpResponses = true;
    WebserviceRequestPoster poster(context, nullptr, nullptr);
    poster.PostText(u"a=hi&pw=s3cret&pc=X", false);
    // Comparing the whole console also fixes the order, request before response. The request
    // body's zero byte is dumped too, hence the s suffix.
    EXPECT_EQ(console, "*********** Request dump *********\na=hi&pw=********&pc=X\0\n"
                       "*********** End dump *********\n"
                       "-----------------\nresp=1\npw=********\ndelay=5\n-----------------\n"s);
}

TEST_F(PosterTest, OnlyAKnownConnectionFailureWarnsAndNeverTwiceAtOnce) {
    const struct {
        int32_t kind;
        int warnings;
    } cases[] = {{2, 0}, {3, 1}, {4, 1}};
    for (const auto& c : cases) {
        PosterEventLog events;
        CountingPoster poster(context, nullptr, &events);
        // A failure during the warning finds it in progress.
        events.onWarning = [&] { OnTransportError(WebException(3, "again"), poster); };
        logLines.clear();
        OnTransportError(WebException(c.kind, "Http error"), poster);
        EXPECT_EQ(events.warnings, c.warnings) << c.kind;
        // The outer call always counts one failure, and the nested call made during a warning adds
        // the second: kind 2 gives 1, kinds 3 and 4 give 2.
        EXPECT_EQ(poster.failures, c.warnings + 1) << c.kind;
        EXPECT_EQ(logLines.size(), static_cast<std::size_t>(c.warnings)) << c.kind;
        if (c.warnings) {
            // The context has no resourceText, so the key itself is logged.
            EXPECT_EQ(logLines[0], u"HttpsCertificateWarning");
        }
    }
}

} // namespace
} // namespace tvn::crawler
