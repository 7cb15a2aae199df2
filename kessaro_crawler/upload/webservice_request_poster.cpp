/*
 * Sends request bodies to the service and turns the transfer into progress reports and masked
 * dumps. Post and PostStream both end in Exchange, which creates one transport per request on the
 * shared connection, publishes it for Cancel and returns the decoded answer. Post reports its
 * chunks before the transfer starts, while PostStream reports from inside the transfer as the
 * transport reads the body. The chunk size and the certificate-warning flag belong to the process,
 * so they are atomics, and posters on different threads influence each other through them.
 */
#include "kessaro_crawler/upload/webservice_request_poster.h"

#include "kessaro_crawler/upload/file_time.h"
#include "kessaro_crawler/upload/service_text.h"
#include "kessaro_crawler/upload/transfer_rate.h"
#include "platform/text/encoding.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace tvn::crawler {

namespace {

constexpr int32_t SmallestChunk = 1024;
constexpr int32_t LargestChunk = 102400;

std::atomic<int32_t> postChunkSize{SmallestChunk};
std::atomic<bool> certificateWarningInProgress{false};

// Unix time in microseconds is shifted to the 1601 epoch and multiplied by 10 to give 100 ns
// ticks; 1970-01-01 comes out as 116444736000000000.
int64_t SystemFileTime() {
    using namespace std::chrono;
    constexpr int64_t SecondsFrom1601To1970 = 11644473600;
    const auto since1970 = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    return (since1970.count() + SecondsFrom1601To1970 * 1'000'000) * 10;
}

// Reports the progress of a streamed body as its bytes are read.
class ReportingReader : public BodyReader {
public:
    ReportingReader(BodyReader& inner, WebserviceRequestPoster* poster)
        : inner_(inner), poster_(poster) {}
    int64_t Size() const override { return inner_.Size(); }
    int64_t Read(char* buffer, int64_t capacity) override {
        // A result of zero or less passes through unreported, so the end of the body or a read
        // error does not move the progress.
        const int64_t got = inner_.Read(buffer, capacity);
        if (got > 0 && poster_) {
            done_ += got;
            poster_->ReportProgress(
                static_cast<float>(static_cast<double>(done_) / static_cast<double>(Size())), got);
        }
        return got;
    }

private:
    BodyReader& inner_;
    WebserviceRequestPoster* poster_;
    int64_t done_ = 0;
};

} // namespace

int32_t PostChunkSize() {
    return postChunkSize;
}

void SetPostChunkSize(int32_t bytes) {
    postChunkSize = std::clamp(bytes, SmallestChunk, LargestChunk);
}

// The context is held by reference and the listener as a plain pointer, so both must outlive the
// poster.
WebserviceRequestPoster::WebserviceRequestPoster(const UploadContext& context,
                                                 std::shared_ptr<PersistentConnection> connection,
                                                 UploadEvents* events)
    : context_(context), connection_(std::move(connection)), events_(events),
      serviceUrl_(GetServiceUrl(context.server)) {
    if (!connection_)
        connection_ = std::make_shared<PersistentConnection>();
}

int64_t WebserviceRequestPoster::Now() const {
    return context_.now ? context_.now() : SystemFileTime();
}

void WebserviceRequestPoster::Dump(std::string_view text) const {
    if (context_.console) {
        context_.console(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void WebserviceRequestPoster::ReportProgress(float fraction, int64_t bytes) {
    if (!events_)
        return;
    // With total 6000, part offset 3000 and part size 3000, a fraction of 1024/3000 is reported as
    // 4024/6000, about 0.67.
    events_->Progress(
        progressLabel_,
        ScaleProgress(fraction, progress_.total, progress_.partOffset, progress_.partSize), bytes,
        true);
}

template <typename Send>
std::u16string WebserviceRequestPoster::Exchange(int64_t size, bool reportProgress, Send send) {
    std::shared_ptr<HttpTransport> transport;
    {
        // The flag is tested and the transport published under one lock, the same one Cancel
        // takes. Either this call sees the cancel, or Cancel finds the transport to abort;
        // splitting the block would open a gap between the two.
        std::lock_guard guard(currentLock_);
        if (cancelled_)
            return {};
        transport = std::make_shared<HttpTransport>(connection_, context_.transport);
        // A cancel that comes while the request is being set up still ends it.
        transport->StopWhen(&cancelled_);
        current_ = transport;
    }
    const std::string url = platform::Utf16ToUtf8(serviceUrl_);
    const std::string type =
        rawBody_ ? "application/octet-stream" : "application/x-www-form-urlencoded";
    // Runs outside the lock, since Cancel must be able to take it while the transfer blocks. A
    // WebException leaves from here, skipping the final progress report and the response dump.
    const std::u16string answer = send(*transport, url, type);
    if (reportProgress && size > 0)
        ReportProgress(1.0f, -1);
    if (context_.dumpResponses)
        Dump("-----------------\n" + MaskedForLog(platform::Utf16ToUtf8(answer)) +
             "-----------------\n");
    return answer;
}

std::u16string WebserviceRequestPoster::Post(const std::string& body, bool reportProgress) {
    if (cancelled_)
        return {};
    if (context_.dumpRequests)
        Dump("*********** Request dump *********\n" + MaskedForLog(body) +
             "\n*********** End dump *********\n");
    const int64_t size = static_cast<int64_t>(body.size());
    if (reportProgress && size > 0) {
        // The body is handed over in chunks of about a second's worth, so that the
        // progress moves at the pace of the last measured rate.
        const int64_t start = Now();
        // Read once, so another poster changing the setting does not disturb this loop. The size
        // is rounded down to whole KiB: 2047 gives 1024, 2048 stays 2048.
        const int64_t chunk = std::max<int64_t>(SmallestChunk, PostChunkSize() / 1024 * 1024);
        // The loop reports and sends nothing; the whole body goes out in Exchange below. With 3000
        // bytes and a chunk of 1024 the reports carry 1024, 1024 and 952 bytes.
        for (int64_t offset = 0; offset < size; offset += chunk) {
            const int64_t n = std::min(chunk, size - offset);
            ReportProgress(
                static_cast<float>(static_cast<double>(offset + n) / static_cast<double>(size)), n);
        }
        const double elapsedMs = static_cast<double>(Now() - start) / FileTimeTicksPerMillisecond;
        // No elapsed time gives rate 0, which SetPostChunkSize raises to the smallest chunk, and
        // avoids a division by zero.
        const double rate = elapsedMs > 0 ? static_cast<double>(size) / elapsedMs * 1000 : 0;
        // Capped while still a double, because converting a rate beyond the int32_t range would be
        // undefined.
        SetPostChunkSize(static_cast<int32_t>(std::min<double>(rate, LargestChunk)));
        ReportProgress(1.0f, -1);
    }
    // Passes false because the closing 1.0 report has already been made above.
    return Exchange(size, false,
                    [&](HttpTransport& transport, const std::string& url, const std::string& type) {
                        return transport.Post(url, type, body);
                    });
}

std::u16string WebserviceRequestPoster::PostText(std::u16string_view text, bool reportProgress) {
    return Post(ToUtf8(text), reportProgress);
}

std::u16string WebserviceRequestPoster::PostStream(BodyReader& reader, bool reportProgress) {
    if (cancelled_)
        return {};
    if (context_.dumpRequests)
        Dump("*********** Request dump *********\n[" + std::to_string(reader.Size()) +
             " bytes read from the file]\n*********** End dump *********\n");
    // With a null poster the wrapper just forwards the reads.
    ReportingReader reporting(reader, reportProgress ? this : nullptr);
    return Exchange(reader.Size(), reportProgress,
                    [&](HttpTransport& transport, const std::string& url, const std::string& type) {
                        return transport.PostStream(url, type, reporting);
                    });
}

// The flag is never cleared, so a cancelled poster stays cancelled. The copied pointer keeps the
// transport alive for Abort, which is called after the lock is released.
void WebserviceRequestPoster::Cancel() {
    std::shared_ptr<HttpTransport> transport;
    {
        std::lock_guard guard(currentLock_);
        cancelled_ = true;
        transport = current_;
    }
    if (transport)
        transport->Abort();
}

void OnTransportError(const WebException& failure, WebserviceRequestPoster& poster) {
    const bool knownFailure = failure.Kind() == 3 || failure.Kind() == 4;
    bool idle = false;
    // The exchange succeeds for one caller at a time. A failure on another thread, or one raised
    // from inside the warning callback, skips the warning but still reaches OnRequestFailed.
    if (knownFailure && certificateWarningInProgress.compare_exchange_strong(idle, true)) {
        const UploadContext& context = poster.Context();
        const std::u16string key = u"HttpsCertificateWarning";
        const std::u16string text = context.resourceText ? context.resourceText(key) : key;
        if (context.log)
            context.log(text);
        if (poster.Events())
            poster.Events()->CertificateWarning();
        certificateWarningInProgress = false;
    }
    poster.OnRequestFailed();
}

} // namespace tvn::crawler
