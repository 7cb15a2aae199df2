#pragma once

// The upload client: for one queued file it asks the service "doyouhaveit",
// sends what the service lacks whole or in checksummed segments ("sendfile"),
// reports protocol failures to the service's error log, and reads a file that
// another program holds through a shadow copy. A dispatcher makes a fresh
// sender for every file and reads its result afterwards.

#include "kessaro_crawler/upload/result_codes.h"
#include "kessaro_crawler/upload/sender_files.h"
#include "kessaro_crawler/upload/service_text.h"
#include "kessaro_crawler/upload/webservice_request_poster.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace tvn::crawler {

// Entry flag: the service gave a segment size while the prefetcher asked, so
// the question is asked again before the upload.
inline constexpr uint8_t NeedsSegments = 4;

// The fields of a queued file that the sender reads and changes.
struct UploadEntry {
    std::u16string path;
    std::u16string checksum;
    int64_t lastWriteTime = 0; // file time, UTC
    int64_t size = -1;
    uint8_t flags = 0; // WantedByServer, NeedsSegments, UseShadowCopy
};

// Shared by the senders of every dispatcher.
struct UploadCounters {
    std::atomic<int64_t> filesAlreadyHaveit{0};
    std::atomic<int64_t> filesActuallyTransferred{0};
    std::atomic<int64_t> segmentsAlreadyHaveit{0};
    std::atomic<int64_t> segmentsPhysicallySent{0};
    std::atomic<int64_t> segmentsFailed{0};
};

enum class DoYouHaveItAnswer { HasIt = 0, WantsIt = 1, Failed = 2, AskAgain = 3 };

// A question that must be asked again (maintenance, a broken transfer), or a
// segment whose transfer broke, is tried this many times in all, with pauses
// that start at the first and double up to the longest.
inline constexpr int UploadAttemptLimit = 6;
inline constexpr int32_t FirstRetryPauseMs = 1000;
inline constexpr int32_t LongestRetryPauseMs = 60000;

// Whole-file transfers above this many bytes are read from the file while they
// are sent instead of being held in memory.
inline constexpr int64_t StreamedTransferBytes = 8 * 1024 * 1024;

// A segment is held in memory while it is sent; a service asking for larger
// ones is answering wrongly, and the file is not sent.
inline constexpr int64_t LargestSegmentBytes = 256 * 1024 * 1024;

struct SenderServices {
    // Copies the file at source out of a shadow copy into target (a fresh empty
    // file); false when it could not.
    std::function<bool(const std::u16string& source, const std::u16string& target)> shadowCopy;
    // Waits ms milliseconds unless cancelled first; tests record the pauses.
    // Empty: a real wait that a cancel ends at once.
    std::function<void(int32_t ms)> pause;
    // Whole-file transfers above this size are streamed.
    int64_t streamAbove = StreamedTransferBytes;
};

class FileSender : public WebserviceRequestPoster {
public:
    FileSender(const UploadContext& context, std::shared_ptr<PersistentConnection> connection,
               UploadEvents* events, UploadCounters* counters, SenderServices services = {});
    ~FileSender() override;

    // The whole exchange for one file. True when the file is settled: the
    // service holds it, it was sent, or (prefetching) the service wants it.
    // Failures, file ones included, end as `result`; nothing is thrown.
    bool SendFile(UploadEntry& entry);

    // The pause before the dispatcher's next file, after the throttle level.
    int32_t GetDelay() const;

    void OnRequestFailed() override;
    // Also ends a pause in progress.
    void Cancel() override;

    ResultCode result = ResultCode::Transferring;
    std::u16string lastResponse;
    std::u16string failureText;
    bool prefetchMode = false;

    int32_t DelayMs() const { return delayMs_; }
    // The pause the service last asked for, carried over from the previous
    // file: a file sent without a question hears no pause of its own.
    void StartWithDelay(int32_t ms) { delayMs_ = ms; }
    int64_t SegmentSize() const { return segmentSize_; }

private:
    struct FileGone {
        FileFailure failure;
    };

    bool Settle(UploadEntry& entry);
    bool AskUntilAnswered(UploadEntry& entry, DoYouHaveItAnswer& answer, int64_t length,
                          int64_t segment, const std::u16string& segmentChecksum,
                          int64_t& resumeSegment);
    bool DoYouHaveIt(UploadEntry& entry, DoYouHaveItAnswer& answer, int64_t length, int64_t segment,
                     const std::u16string& segmentChecksum, int64_t& resumeSegment);
    void ParseDelay(const ResponseFields& fields, const std::u16string& answer);
    void ParseSegmentSize(const ResponseFields& fields);
    bool SendContent(UploadEntry& entry);
    bool SendSegmented(UploadEntry& entry);
    bool SendWhole(UploadEntry& entry);
    bool SendStreamed(UploadEntry& entry);
    bool IsFileUnchanged(const UploadEntry& entry);
    // At most three attempts; a broken transfer ends them at once.
    bool SendWithRetries(const std::function<bool(bool& networkFailure)>& attempt,
                         bool& networkFailure);
    bool PostSendFile(const std::string& data, UploadEntry& entry,
                      const std::u16string& segmentChecksum, int64_t segment, bool& networkFailure);
    bool PostStreamed(UploadEntry& entry, bool& networkFailure);
    bool HandleSendAnswer(const std::u16string& answer, UploadEntry& entry,
                          const std::u16string& segmentChecksum, int64_t segment, int64_t length,
                          const std::function<std::u16string()>& recomputedSegmentChecksum);
    void HandleSendFailure(const WebException& failure, const UploadEntry& entry,
                           bool& networkFailure);
    void ReportError(const std::u16string& errorCode, const std::u16string& errorData,
                     const std::u16string& path);
    void OnTransferError(const std::u16string& text);
    void FailWith(ResultCode code);
    void FailForFile(FileFailure failure);
    bool MakeShadowCopy(const UploadEntry& entry);
    void RemoveShadowCopy();
    void Pause(int32_t ms);
    // A pause before attempt number `attempt` (from 1); false when the attempts
    // are used up or the sender was cancelled.
    bool PauseBeforeRetry(int attempt);
    void Log(const std::u16string& text) const;
    ChecksumState StateOf(const UploadEntry& entry) const;
    void Refresh(UploadEntry& entry, bool forced);

    UploadCounters* counters_;
    UploadCounters ownCounters_;
    SenderServices services_;
    std::u16string path_;
    std::u16string readPath_;
    int64_t lastWriteTime_ = 0;
    int64_t segmentSize_ = 0;
    int32_t delayMs_ = 2000;

    std::mutex pauseLock_;
    std::condition_variable pauseEnded_;
};

// Holds a dispatcher's current sender: the dispatcher thread replaces it while
// another thread may cancel it, so both happen under one lock and a cancel
// never reaches a sender that is being destroyed.
class SenderSlot {
public:
    // Installs the next sender; the previous one is destroyed outside the lock.
    void Replace(std::unique_ptr<FileSender> sender);
    // Cancels the current sender, if any.
    void Cancel();
    FileSender* Current() const { return current_.get(); }

private:
    std::mutex lock_;
    std::unique_ptr<FileSender> current_;
};

} // namespace tvn::crawler
