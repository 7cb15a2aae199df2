#pragma once

// Every request of the upload side goes through a poster: it posts a body on the
// dispatcher's kept-alive connection, reports the upload's progress, dumps
// bodies with the password masked when asked to, and answers with the service's
// text. The upload client derives from it.

#include "kessaro_crawler/upload/http_transport.h"
#include "kessaro_crawler/upload/result_codes.h"
#include "kessaro_crawler/upload/upload_messages.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tvn::crawler {

// What the crawler tells the upload side once, before the dispatchers start.
struct UploadContext {
    ServerAddress server;
    CommonParameters common;
    // CA file, time limit (HttpTimeoutMs) and, in tests only, the loopback map.
    TransportSettings transport;
    bool dumpRequests = false;  // --dumpRequests
    bool dumpResponses = false; // --dumpResponses
    bool veryFast = false;      // --veryFast
    int32_t throttleLevel = 99; // ThrottleManualNew
    // A private folder (0700) for the copies read out of a shadow copy.
    std::string temporaryFolder;

    // The crawler's log line.
    std::function<void(std::u16string_view)> log;
    // The status-text repository.
    ResourceText resourceText;
    // The console, where the dumps go; stdout when empty.
    std::function<void(std::string_view)> console;
    // The current file time; the system clock when empty.
    std::function<int64_t()> now;
};

// The listeners of one sender, all called on the sender's thread. The
// dispatcher relays them to its notifier and to the crawler's signals.
class UploadEvents {
public:
    virtual ~UploadEvents() = default;
    // A post's progress scaled to the file: label, fraction (1.0 with -1 bytes
    // when a post is over), bytes of the chunk, transfer flag.
    virtual void Progress(const std::u16string&, float, int64_t, bool) {}
    virtual void CertificateWarning() {}
    virtual void FileError(const std::u16string&, ErrorLevel) {}
    virtual void EnterMaintenance() {}
    virtual void ExitMaintenance() {}
    // The service reported a problem with the user's account.
    virtual void AccountProblem() {}
    virtual void FileResult(const std::u16string&, ResultCode, ErrorLevel) {}
    virtual void SegmentProgress(const std::u16string&, int64_t, int64_t) {}
};

// Scales a post's fraction to the whole file.
struct UploadProgress {
    int64_t total = 1;
    int64_t partOffset = 0;
    int64_t partSize = 1;
};

class WebserviceRequestPoster {
public:
    // connection: the dispatcher's, so that all its requests share one handle.
    // events may be null.
    WebserviceRequestPoster(const UploadContext& context,
                            std::shared_ptr<PersistentConnection> connection, UploadEvents* events);
    virtual ~WebserviceRequestPoster() = default;
    WebserviceRequestPoster(const WebserviceRequestPoster&) = delete;
    WebserviceRequestPoster& operator=(const WebserviceRequestPoster&) = delete;

    // The service's answer, whatever the HTTP status; empty once cancelled,
    // without a transfer. Throws WebException.
    std::u16string Post(const std::string& body, bool reportProgress);
    // The text as UTF-8 with its terminating zero byte.
    std::u16string PostText(std::u16string_view text, bool reportProgress);
    // A body read while it is sent (64-bit length).
    std::u16string PostStream(BodyReader& reader, bool reportProgress);

    // From any thread: no later post sends anything, and a post in progress ends.
    virtual void Cancel();
    bool IsCancelled() const { return cancelled_; }

    void SetServiceUrl(std::u16string url) { serviceUrl_ = std::move(url); }
    // false: a form ("application/x-www-form-urlencoded"); true: "application/octet-stream".
    void SetRawBody(bool raw) { rawBody_ = raw; }
    void SetProgressLabel(std::u16string label) { progressLabel_ = std::move(label); }
    UploadProgress& Progress() { return progress_; }
    // Reports a fraction of the current part, scaled to the file.
    void ReportProgress(float fraction, int64_t bytes);

    // Called after every failed transfer.
    virtual void OnRequestFailed() {}

    const UploadContext& Context() const { return context_; }
    UploadEvents* Events() const { return events_; }
    int64_t Now() const;

private:
    template <typename Send> std::u16string Exchange(int64_t size, bool reportProgress, Send send);
    void Dump(std::string_view text) const;

    const UploadContext& context_;
    std::shared_ptr<PersistentConnection> connection_;
    UploadEvents* events_;
    std::u16string serviceUrl_;
    bool rawBody_ = false;
    std::u16string progressLabel_;
    UploadProgress progress_;
    std::atomic<bool> cancelled_{false};
    // The request in flight, replaced and cancelled under the lock.
    std::mutex currentLock_;
    std::shared_ptr<HttpTransport> current_;
};

// The reaction to a failed post: for a known connection or certificate failure
// (kinds 3 and 4) the certificate warning, unless one is in progress; then the
// poster's OnRequestFailed. The request is not repeated.
void OnTransportError(const WebException& failure, WebserviceRequestPoster& poster);

// The chunk in which a post's progress is reported, 1 KiB to 100 KiB: about one
// second of the last measured rate. Shared by every poster of the process.
int32_t PostChunkSize();
void SetPostChunkSize(int32_t bytes);

} // namespace tvn::crawler
