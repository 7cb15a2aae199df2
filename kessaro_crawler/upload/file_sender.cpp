/*
 * Sends one file at a time to the upload service and leaves the outcome in a result code, counters
 * and events. SendFile refreshes the entry's checksum, asks the service whether it has the file,
 * and if not sends it in segments, as one body from memory, or streamed. The answer to the
 * whole-file question also sets the delay and segment size used afterwards. Reads go through
 * readPath_, which is either the original or a temporary shadow copy, while the service is told
 * the original path. Vanished or unreadable files travel as a FileGone exception up to SendFile.
 */
#include "kessaro_crawler/upload/file_sender.h"

#include "kessaro_crawler/upload/checksum.h"
#include "kessaro_crawler/upload/retry_rules.h"
#include "kessaro_crawler/upload/service_text.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

namespace tvn::crawler {

namespace {

// One shadow copy at a time, across every sender of the process.
std::atomic<int> shadowCopyLock{0};

// "5", "-5" and "5\r" read; "", "x" and "-" do not.
std::optional<int64_t> ReadDecimal(const std::u16string& text) {
    // Reading stops at the first character that is not a digit and ignores the rest, which is why
    // a trailing carriage return does no harm.
    std::size_t at = 0;
    const bool negative = at < text.size() && text[at] == u'-';
    if (negative)
        ++at;
    int64_t value = 0;
    std::size_t digits = 0;
    for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at, ++digits) {
        // Checked before multiplying, so value * 10 + 9 cannot overflow. The limit is
        // 922337203685477579; one more digit after a larger value gives no result, which also
        // turns away the last few numbers just below INT64_MAX.
        if (value > (INT64_MAX - 9) / 10)
            return std::nullopt;
        value = value * 10 + (text[at] - u'0');
    }
    if (digits == 0)
        return std::nullopt;
    return negative ? -value : value;
}

// Service texts may carry a password line; logs never show it.
std::u16string MaskedText(const std::u16string& text) {
    return platform::Utf8ToUtf16(MaskedForLog(platform::Utf16ToUtf8(text)));
}

// Null means the key is absent, which callers treat differently from an empty value. The pointer
// refers into the map, so the ResponseFields object must outlive its use.
const std::u16string* Field(const ResponseFields& fields, const std::u16string& key) {
    const auto found = fields.find(key);
    return found == fields.end() ? nullptr : &found->second;
}

// The body of a whole-file transfer read from the file as it goes. The bytes are
// checked against the declared checksum, the boundary and the file's time and
// size; when any disagrees the body's end is withheld, so the service never
// receives a complete body of bytes it was not told about.
class CheckedFileBody : public BodyReader {
public:
    // The size, checksum and write time are those declared to the service in the frame's head.
    // They are fixed here, and what is read later is compared with them.
    CheckedFileBody(const std::u16string& path, const SendFileFrame& frame, int64_t size,
                    std::u16string checksum, int64_t lastWriteTime)
        : path_(path), file_(path, 0, size), head_(frame.head), tail_(frame.tail),
          boundary_(platform::Utf16ToUtf8(frame.boundary)), size_(size),
          checksum_(std::move(checksum)), lastWriteTime_(lastWriteTime) {}

    bool IsOpen() const { return file_.IsOpen(); }
    bool Refused() const { return refused_; }

    // Known before a byte of the file is read, because it uses the declared size. Read must
    // therefore deliver exactly size_ file bytes or refuse.
    int64_t Size() const override {
        return static_cast<int64_t>(head_.size()) + size_ + static_cast<int64_t>(tail_.size());
    }

    int64_t Read(char* buffer, int64_t capacity) override {
        if (refused_)
            return -1;
        // The body comes in three phases: head, file, tail. One call serves one phase only, so it
        // may return less than capacity even though more follows.
        if (headDone_ < head_.size())
            return Copy(head_, headDone_, buffer, capacity);
        if (fileDone_ < size_) {
            // The cap stops a file that has grown from adding bytes beyond the declared size. A
            // file that has shrunk yields nothing before size_ is reached and ends in a refusal.
            const int64_t got = file_.Read(buffer, std::min(capacity, size_ - fileDone_));
            if (got <= 0)
                return Refuse();
            Inspect(std::string_view(buffer, static_cast<std::size_t>(got)));
            fileDone_ += got;
            // The bytes are already in the buffer, but returning -1 instead of their count keeps
            // the chunk that completed a boundary from being handed on.
            if (refused_)
                return -1;
            return got;
        }
        // The last gate: the file is compared just before the first tail byte leaves. Once part of
        // the tail has been copied, the test is not repeated.
        if (tailDone_ == 0 && !Agrees())
            return Refuse();
        return Copy(tail_, tailDone_, buffer, capacity);
    }

private:
    static int64_t Copy(const std::string& from, std::size_t& done, char* buffer,
                        int64_t capacity) {
        const std::size_t n =
            std::min<std::size_t>(from.size() - done, static_cast<std::size_t>(capacity));
        std::copy_n(from.data() + done, n, buffer);
        done += n;
        return static_cast<int64_t>(n);
    }

    int64_t Refuse() {
        refused_ = true;
        return -1;
    }

    // Keeps the bytes the checksum needs and looks for the boundary, also across
    // two reads. Called before fileDone_ counts the bytes. Only the file's last
    // ChecksumTailBytes are kept, and nothing is copied per read beyond them: a
    // gigabyte's body must not cost a gigabyte of copies into fresh memory.
    void Inspect(std::string_view bytes) {
        // One byte less than the boundary is the most that can end one read without being a full
        // match. With boundary XYZ, keep is 2: after a read ending in X, the carry holds it, and a
        // next read starting with YZ gives a seam containing XYZ.
        const std::size_t keep = boundary_.size() > 0 ? boundary_.size() - 1 : 0;
        std::string seam = carry_;
        seam.append(bytes.substr(0, std::min(bytes.size(), keep)));
        if (Holds(seam) || Holds(bytes))
            refused_ = true;
        // A read shorter than keep cannot fill the carry alone, so the end of the seam is used,
        // which still includes older bytes. This lets a boundary spread over three or more small
        // reads be found.
        if (bytes.size() >= keep)
            carry_.assign(bytes.substr(bytes.size() - keep));
        else
            carry_ = seam.substr(seam.size() - std::min(seam.size(), keep));
        // For a file 100 bytes longer than ChecksumTailBytes, tailStart is 100. A read covering
        // offsets 60 to 159 then skips 40 bytes and keeps 60, while a read ending at or before
        // offset 100 keeps none.
        const int64_t tailStart = std::max<int64_t>(0, size_ - ChecksumTailBytes);
        const int64_t end = fileDone_ + static_cast<int64_t>(bytes.size());
        if (end <= tailStart)
            return;
        const auto skip = static_cast<std::size_t>(std::max<int64_t>(0, tailStart - fileDone_));
        last_.append(bytes.substr(skip));
    }

    bool Holds(std::string_view bytes) const {
        if (boundary_.empty())
            return false;
        return std::search(bytes.begin(), bytes.end(), boundarySearcher_) != bytes.end();
    }

    // The write time and size are probed again after the last byte was read, so a change during
    // the transfer is noticed even where the checksum, which covers only the tail, would still
    // match.
    bool Agrees() const {
        const FileProbe probe = ProbeFile(path_);
        return probe.failure == FileFailure::None && probe.size == size_ &&
               probe.lastWriteTime == lastWriteTime_ && ChecksumOfTail(last_, size_) == checksum_;
    }

    std::u16string path_;
    FileRangeReader file_;
    std::string head_;
    std::string tail_;
    std::string boundary_;
    int64_t size_;
    std::u16string checksum_;
    int64_t lastWriteTime_;
    std::size_t headDone_ = 0;
    int64_t fileDone_ = 0;
    std::size_t tailDone_ = 0;
    // The searcher keeps iterators into boundary_, so it must be declared after that member and
    // boundary_ must not change afterwards. Copying or moving this object would leave the
    // iterators pointing into the old string.
    std::boyer_moore_horspool_searcher<std::string::const_iterator> boundarySearcher_{
        boundary_.begin(), boundary_.end()};
    // The last bytes seen so far, at most one less than the boundary's length.
    std::string carry_;
    std::string last_;
    bool refused_ = false;
};

} // namespace

// Without counters from the caller the sender counts into its own, so the other methods can use
// counters_ without a null check.
FileSender::FileSender(const UploadContext& context,
                       std::shared_ptr<PersistentConnection> connection, UploadEvents* events,
                       UploadCounters* counters, SenderServices services)
    : WebserviceRequestPoster(context, std::move(connection), events),
      counters_(counters ? counters : &ownCounters_), services_(std::move(services)) {}

// SendFile removes the copy itself on its normal paths; this covers an exception other than
// FileGone, which leaves SendFile before that step.
FileSender::~FileSender() {
    RemoveShadowCopy();
}

// Combines the delay the service last asked for with the configured throttle level. A service
// delay of 2000 ms becomes 5000 at level 2, stays 2000 at level 3 and becomes 1000 at level 5.
int32_t FileSender::GetDelay() const {
    if (Context().veryFast)
        return 0;
    const int32_t d = delayMs_;
    switch (Context().throttleLevel) {
    case 0:
        return std::max(d, 60000);
    case 1:
        return std::max(d, 30000);
    case 2:
        return std::max(d, 5000);
    case 3:
        return std::max(d, 1500);
    case 4:
        return std::max(d, 1000);
    case 5:
        return d / 2;
    default:
        return d;
    }
}

void FileSender::Log(const std::u16string& text) const {
    if (Context().log)
        Context().log(text);
}

void FileSender::Cancel() {
    {
        // The flag is set under the lock that Pause waits with. Otherwise the cancel could fall
        // between the waiter's test and its sleep, the notification would be lost and the pause
        // would run its full length.
        std::lock_guard guard(pauseLock_);
        WebserviceRequestPoster::Cancel();
    }
    pauseEnded_.notify_all();
}

void FileSender::Pause(int32_t ms) {
    if (ms <= 0 || IsCancelled())
        return;
    if (services_.pause) {
        services_.pause(ms);
        return;
    }
    std::unique_lock guard(pauseLock_);
    // The predicate ends the wait early on cancellation and ignores spurious wakeups. Callers have
    // to test IsCancelled themselves, since nothing here tells a finished pause from a cancelled
    // one.
    pauseEnded_.wait_for(guard, std::chrono::milliseconds(ms), [this] { return IsCancelled(); });
}

// Returns true when another attempt may start. The pause doubles with each attempt: the first
// waits FirstRetryPauseMs, the second twice that, the third four times, up to LongestRetryPauseMs.
// At UploadAttemptLimit it gives up without pausing.
bool FileSender::PauseBeforeRetry(int attempt) {
    if (attempt >= UploadAttemptLimit || IsCancelled())
        return false;
    int32_t ms = FirstRetryPauseMs;
    for (int i = 1; i < attempt && ms < LongestRetryPauseMs; ++i)
        ms *= 2;
    Pause(std::min(ms, LongestRetryPauseMs));
    return !IsCancelled();
}

void FileSender::OnRequestFailed() {
    result = ResultCode::ServerErrorMessage;
    if (Events())
        Events()->FileError(path_, ErrorLevel::WillRetry);
}

void FileSender::OnTransferError(const std::u16string& text) {
    failureText = text;
    result = ResultCode::TransferError;
    if (Events())
        Events()->FileError(path_, ErrorLevel::WillRetry);
}

void FileSender::FailWith(ResultCode code) {
    result = code;
    if (Events())
        Events()->FileError(path_, ErrorLevel::WillRetry);
}

void FileSender::FailForFile(FileFailure failure) {
    // A missing file is logged and gets its own result code but raises no event, unlike a file
    // that exists and cannot be read.
    if (failure == FileFailure::NotFound) {
        Log(u"Error backing up file, file not found\n" + path_);
        result = ResultCode::FileNotFound;
        return;
    }
    Log(u"Error backing up file, can't access file: " + path_);
    result = ResultCode::UnableToAccessFile;
    if (Events())
        Events()->FileError(path_, ErrorLevel::Warning);
}

ChecksumState FileSender::StateOf(const UploadEntry& entry) const {
    return ChecksumState{entry.checksum, entry.lastWriteTime, entry.size};
}

// Always from the file actually read: the original may be the very file that
// could not be opened.
void FileSender::Refresh(UploadEntry& entry, bool forced) {
    // Works on a copy, so the entry changes only when RefreshChecksum reports success. Clearing
    // WantedByServer then makes the next pass ask the service again, because its earlier wish
    // concerned the previous content. A failure is thrown, so callers can go on without testing
    // for it.
    ChecksumState state = StateOf(entry);
    FileFailure failure = FileFailure::None;
    if (RefreshChecksum(readPath_, state, forced, failure)) {
        entry.checksum = state.checksum;
        entry.lastWriteTime = state.lastWriteTime;
        entry.size = state.size;
        entry.flags &= static_cast<uint8_t>(~WantedByServer);
    }
    if (failure != FileFailure::None)
        throw FileGone{failure};
}

// The return value says whether the entry is settled: sent, already held by the service, or
// prefetched. The reason for a false is in result. Both paths are set before Settle runs, because
// the cleanup compares them to decide whether a copy exists.
bool FileSender::SendFile(UploadEntry& entry) {
    result = ResultCode::Transferring;
    path_ = entry.path;
    readPath_ = path_;
    SetProgressLabel(path_);
    bool settled = false;
    try {
        settled = Settle(entry);
    } catch (const FileGone& gone) {
        FailForFile(gone.failure);
        settled = false;
    }
    RemoveShadowCopy();
    return settled;
}

bool FileSender::Settle(UploadEntry& entry) {
    // MakeShadowCopy returns false only when cancelled while waiting its turn. A copy that could
    // not be made still returns true, and the original is read instead.
    if ((entry.flags & UseShadowCopy) && !MakeShadowCopy(entry))
        return false;
    Refresh(entry, false);
    if (entry.checksum.empty()) {
        result = ResultCode::FileNotFound;
        return false;
    }
    DoYouHaveItAnswer answer = DoYouHaveItAnswer::WantsIt;
    // An entry already marked as wanted is sent without asking again. One that also needs segments
    // is asked about anyway, since the segment size is taken from that answer.
    if (!((entry.flags & WantedByServer) && !(entry.flags & NeedsSegments))) {
        answer = DoYouHaveItAnswer::Failed;
        int64_t resume = -1;
        if (!AskUntilAnswered(entry, answer, entry.size, -1, {}, resume))
            return false;
    }
    if (answer == DoYouHaveItAnswer::WantsIt) {
        // Prefetching stops after the question and sends no content. NeedsSegments is recorded so
        // that the later real pass repeats the question and obtains the segment size.
        if (prefetchMode) {
            result = ResultCode::Prefetched;
            if (segmentSize_ > 0)
                entry.flags |= NeedsSegments;
            return true;
        }
        const bool sent = SendContent(entry);
        if (sent)
            ++counters_->filesActuallyTransferred;
        return sent;
    }
    ++counters_->filesAlreadyHaveit;
    result = ResultCode::AlreadyInVendrel;
    ReportProgress(1.0f, -1);
    return true;
}

// Repeats the question only while DoYouHaveIt reports AskAgain, with growing pauses in between.
// Any other failure, a used-up attempt limit or a cancellation ends it with false.
bool FileSender::AskUntilAnswered(UploadEntry& entry, DoYouHaveItAnswer& answer, int64_t length,
                                  int64_t segment, const std::u16string& segmentChecksum,
                                  int64_t& resumeSegment) {
    for (int attempt = 1;; ++attempt) {
        if (DoYouHaveIt(entry, answer, length, segment, segmentChecksum, resumeSegment))
            return true;
        if (answer != DoYouHaveItAnswer::AskAgain || !PauseBeforeRetry(attempt))
            return false;
    }
}

// True means a clear answer: WantsIt or HasIt. On false, AskAgain marks a failure worth repeating.
// Cancellation and some transport errors return without touching answer, so callers must pass it
// in as something other than AskAgain. A segment of -1 asks about the whole file.
bool FileSender::DoYouHaveIt(UploadEntry& entry, DoYouHaveItAnswer& answer, int64_t length,
                             int64_t segment, const std::u16string& segmentChecksum,
                             int64_t& resumeSegment) {
    SetRawBody(false);
    Question question;
    question.fileChecksum = entry.checksum;
    question.segmentChecksum = segmentChecksum;
    question.path = entry.path;
    question.size = length;
    question.totalSize = entry.size;
    question.lastWriteTime = entry.lastWriteTime;
    question.segment = segment;
    question.prefetching = prefetchMode;
    std::u16string text;
    try {
        text = PostText(DoYouHaveItText(question, Context().common), false);
    } catch (const WebException& failure) {
        lastResponse = platform::Utf8ToUtf16(failure.what());
        // A stop or skip is no failure of the service: nothing is reported.
        if (IsCancelled()) {
            result = ResultCode::ServerErrorMessage;
            return false;
        }
        ReportError(u"doyouhaveit network " + WebErrorKindToText(failure.Kind()),
                    u" - " + platform::Utf8ToUtf16(failure.what()), entry.path);
        // These two kinds are passed to OnTransportError and not retried, because answer keeps the
        // caller's value. Other kinds become AskAgain.
        if (failure.Kind() == 3 || failure.Kind() == 4) {
            OnTransportError(failure, *this);
            return false;
        }
        answer = DoYouHaveItAnswer::AskAgain;
        OnRequestFailed();
        return false;
    }
    if (IsCancelled()) {
        result = ResultCode::ServerErrorMessage;
        return false;
    }
    lastResponse = text;
    const ResponseFields fields = ParseResponse(text);
    const std::u16string* resp = Field(fields, u"resp");
    if (resp && *resp == u"2") {
        if (Events())
            Events()->AccountProblem();
        answer = DoYouHaveItAnswer::Failed;
        FailWith(ResultCode::ProblemWithUserAccount);
        return false;
    }
    // Maintenance is worth asking again about, whereas the account problem above ends the attempt.
    // Any reply that is neither of these two leaves maintenance mode just below, even if it later
    // proves unusable.
    if (resp && *resp == u"-99") {
        answer = DoYouHaveItAnswer::AskAgain;
        FailWith(ResultCode::ServerMaintenance);
        if (Events()) {
            Events()->EnterMaintenance();
            Events()->FileResult(path_, ResultCode::ServerMaintenance, ErrorLevel::Warning);
        }
        return false;
    }
    if (Events())
        Events()->ExitMaintenance();
    const std::u16string* delay = Field(fields, u"delay");
    const std::optional<int64_t> delayValue = delay ? ReadDecimal(*delay) : std::nullopt;
    // The delay is required: a reply without a readable one fails even if its resp field is fine.
    if (!delayValue) {
        ReportError(u"doyouhaveit parse delay",
                    u"Improper error response. Error parsing delay: [" + text + u"]", path_);
        answer = DoYouHaveItAnswer::Failed;
        OnRequestFailed();
        return false;
    }
    // A negative delay is accepted but leaves the previous one in force. Larger values are capped
    // so that the conversion to 32 bits cannot wrap.
    if (*delayValue >= 0)
        delayMs_ = static_cast<int32_t>(std::min<int64_t>(*delayValue, INT32_MAX));
    // Only the whole-file question sets the segment size. Taking it from segment replies as well
    // could shift the ranges while SendSegmented is still counting through them.
    if (segment == -1) {
        segmentSize_ = 0;
        if (const std::u16string* size = Field(fields, u"segsize"))
            segmentSize_ = ReadDecimal(*size).value_or(0);
        // Each segment is read into memory as a whole, so its size needs a ceiling. A size too
        // large is tolerated when the file is no bigger than it, because the file is then not
        // split.
        if (segmentSize_ > LargestSegmentBytes && entry.size > segmentSize_) {
            Log(u"Segment size out of range: [" +
                MaskedText(text) + u"] " + path_);
            segmentSize_ = 0;
            answer = DoYouHaveItAnswer::Failed;
            FailWith(ResultCode::ServerInternalError);
            return false;
        }
    }
    if (!resp) {
        ReportError(u"doyouhaveit resp", text, path_);
        answer = DoYouHaveItAnswer::Failed;
        FailWith(ResultCode::ServerInternalError);
        return false;
    }
    if (*resp == u"0") {
        answer = DoYouHaveItAnswer::WantsIt;
        return true;
    }
    if (*resp == u"1") {
        answer = DoYouHaveItAnswer::HasIt;
        // Optional: when the field is missing or unreadable, resumeSegment keeps the caller's
        // value of -1.
        if (const std::u16string* resume = Field(fields, u"resume_segment")) {
            if (const auto value = ReadDecimal(*resume))
                resumeSegment = *value;
        }
        return true;
    }
    ReportError(u"doyouhaveit resp error", text, path_);
    answer = DoYouHaveItAnswer::Failed;
    FailWith(ResultCode::ServerInternalError);
    return false;
}

bool FileSender::SendContent(UploadEntry& entry) {
    Progress().total = entry.size;
    if (segmentSize_ > 0 && entry.size > segmentSize_)
        return SendSegmented(entry);
    return SendWhole(entry);
}

// Compares with lastWriteTime_, noted when the transfer began, not with the entry's own time,
// which Refresh may have replaced since. A file that cannot be probed throws instead of counting
// as changed.
bool FileSender::IsFileUnchanged(const UploadEntry& entry) {
    const FileProbe probe = ProbeFile(readPath_);
    if (probe.failure != FileFailure::None)
        throw FileGone{probe.failure};
    return probe.lastWriteTime == lastWriteTime_ && probe.size == entry.size;
}

// For each segment: read it, ask whether the service has it, send it if not. A final whole-file
// question then confirms the result. Failures that may pass repeat the same segment after a pause.
bool FileSender::SendSegmented(UploadEntry& entry) {
    lastWriteTime_ = entry.lastWriteTime;
    const int64_t size = entry.size;
    const int64_t count = SegmentCount(size, segmentSize_);
    int repeats = 0;
    // The index is advanced in the body only, so a plain continue repeats the same segment.
    // repeats counts failures in a row and returns to 0 whenever a segment is done, so the attempt
    // limit applies per segment, not per file.
    for (int64_t i = 0; i < count;) {
        if (!IsFileUnchanged(entry)) {
            result = ResultCode::UnableToAccessFile;
            return false;
        }
        result = ResultCode::Transferring;
        const ByteRange range = SegmentRange(size, segmentSize_, i);
        FileFailure failure = FileFailure::None;
        const auto data = ReadFileRange(readPath_, range.offset, range.length, failure);
        if (!data)
            throw FileGone{failure};
        // Together with the check before the read, this brackets it: a change in between is caught
        // before the segment's checksum is declared.
        if (!IsFileUnchanged(entry) || static_cast<int64_t>(data->size()) < range.length) {
            result = ResultCode::UnableToAccessFile;
            return false;
        }
        const std::u16string segmentChecksum = ChecksumOfBytes(*data);
        Progress().partOffset = range.offset;
        Progress().partSize = range.length;
        DoYouHaveItAnswer answer = DoYouHaveItAnswer::Failed;
        int64_t resume = -1;
        if (!DoYouHaveIt(entry, answer, range.length, i, segmentChecksum, resume)) {
            if (answer != DoYouHaveItAnswer::AskAgain)
                return false;
            ++counters_->segmentsFailed;
            if (!PauseBeforeRetry(++repeats))
                return false;
            continue;
        }
        // Applies the throttling delay after each answered question, including for segments the
        // service already has.
        Pause(GetDelay());
        if (answer == DoYouHaveItAnswer::HasIt) {
            ReportProgress(1.0f, range.length);
            ++counters_->segmentsAlreadyHaveit;
            if (Events())
                Events()->SegmentProgress(path_, range.offset, size);
            repeats = 0;
            // The service may point past segments it holds. At i = 2 a resume of 5 jumps to 5,
            // while a resume of 1, or the default -1, moves on to 3. The loop thus never goes
            // backwards.
            i = resume > i ? resume : i + 1;
            continue;
        }
        bool networkFailure = false;
        const bool sent = SendWithRetries(
            [&](bool& broken) { return PostSendFile(*data, entry, segmentChecksum, i, broken); },
            networkFailure);
        if (!sent) {
            // Refusals were already repeated inside SendWithRetries and end the file here. A
            // network failure starts over with the question, as the service may have received the
            // segment although its reply was lost.
            if (!networkFailure)
                return false;
            ++counters_->segmentsFailed;
            if (!PauseBeforeRetry(++repeats))
                return false;
            continue;
        }
        if (Events())
            Events()->SegmentProgress(path_, range.offset, size);
        repeats = 0;
        ++i;
    }
    DoYouHaveItAnswer answer = DoYouHaveItAnswer::Failed;
    int64_t resume = -1;
    if (!AskUntilAnswered(entry, answer, size, -1, {}, resume))
        return false;
    if (answer == DoYouHaveItAnswer::HasIt) {
        // result is reset to Transferring for each segment and becomes Uploaded when one is sent.
        // If it still reads Transferring, the last segment handled was already held, and the file
        // is reported as present instead of uploaded.
        if (result == ResultCode::Transferring) {
            result = ResultCode::AlreadyInVendrel;
            Progress() = UploadProgress{};
            ReportProgress(1.0f, -1);
        }
        return true;
    }
    // Every segment was accepted or already held, yet the service still wants the file, so this
    // counts as a failed transfer.
    OnTransferError({});
    const std::u16string key = u"HandShakeError";
    lastResponse += (Context().resourceText ? Context().resourceText(key) : key) + u"\n";
    return false;
}

bool FileSender::SendWhole(UploadEntry& entry) {
    Progress().partOffset = 0;
    Progress().partSize = entry.size;
    lastWriteTime_ = entry.lastWriteTime;
    // Files above this size are streamed from disk so they need not fit in memory. Their
    // comparison with the declared values happens inside CheckedFileBody while sending, whereas
    // smaller files are compared below before anything is sent.
    if (entry.size > services_.streamAbove) {
        bool networkFailure = false;
        return SendWithRetries([&](bool& broken) { return PostStreamed(entry, broken); },
                               networkFailure);
    }
    FileFailure failure = FileFailure::None;
    ReadStamps stamps;
    const auto data = ReadFileRange(readPath_, 0, entry.size, failure, &stamps);
    if (!data)
        throw FileGone{failure};
    const std::u16string dataChecksum = ChecksumOfBytes(*data);
    // The checksum covers only a large file's tail: there the file's time tells
    // whether the bytes read are those of the version the transfer declares.
    const bool checksumCoversAll = entry.size < ChecksumTailBytes;
    // Captures the entry by reference, so the second call below compares the same bytes with the
    // refreshed checksum, size and time. If only the entry was out of date, the transfer goes
    // ahead.
    const auto mismatches = [&] {
        return dataChecksum != entry.checksum || static_cast<int64_t>(data->size()) != entry.size ||
               (!checksumCoversAll &&
                (!stamps.Steady() || stamps.read.lastWriteTime != entry.lastWriteTime));
    };
    if (mismatches()) {
        Refresh(entry, true);
        if (mismatches()) {
            const std::u16string lines =
                u"File checksum: " + entry.checksum + u"\nSeg checksum: " + dataChecksum +
                u"\nSize: " + IntegerText(entry.size) + u"\nSeg Size: " +
                IntegerText(static_cast<int64_t>(data->size())) + u" \npath:" + path_;
            Log(lines);
            ReportError(u"sendfile client_seg_mismatch", lines, path_);
            // The file is changing under the read: bytes the service was not
            // told about are never sent; the file is tried again later.
            result = ResultCode::UnableToAccessFile;
            if (Events())
                Events()->FileError(path_, ErrorLevel::Warning);
            return false;
        }
    }
    bool networkFailure = false;
    return SendWithRetries(
        [&](bool& broken) { return PostSendFile(*data, entry, dataChecksum, -1, broken); },
        networkFailure);
}

// Up to three attempts follow one another without a pause. A network failure, a cancellation or an
// unreadable file stops them early. networkFailure is cleared before each attempt, so on return it
// describes the last one only.
bool FileSender::SendWithRetries(const std::function<bool(bool&)>& attempt, bool& networkFailure) {
    for (int i = 0; i < 3; ++i) {
        networkFailure = false;
        if (attempt(networkFailure))
            return true;
        if (networkFailure || IsCancelled() || result == ResultCode::UnableToAccessFile)
            return false;
    }
    return false;
}

bool FileSender::PostSendFile(const std::string& data, UploadEntry& entry,
                              const std::u16string& segmentChecksum, int64_t segment,
                              bool& networkFailure) {
    SetRawBody(true);
    Transfer transfer;
    transfer.fileChecksum = entry.checksum;
    transfer.path = entry.path;
    transfer.totalSize = entry.size;
    transfer.lastWriteTime = entry.lastWriteTime;
    transfer.segment = segment;
    // Size and checksum declared here describe the bytes in this body, which may be one segment;
    // totalSize and fileChecksum describe the whole file.
    transfer.declaredSize = static_cast<int64_t>(data.size());
    transfer.declaredChecksum = segmentChecksum;
    const auto body = SendFileBody(transfer, data, Context().common);
    if (!body) {
        result = ResultCode::UnableToAccessFile;
        return false;
    }
    std::u16string answer;
    try {
        answer = Post(*body, true);
    } catch (const WebException& failure) {
        HandleSendFailure(failure, entry, networkFailure);
        return false;
    }
    if (IsCancelled()) {
        result = ResultCode::ServerErrorMessage;
        return false;
    }
    return HandleSendAnswer(answer, entry, segmentChecksum, segment,
                            static_cast<int64_t>(data.size()),
                            [&] { return ChecksumOfBytes(data); });
}

bool FileSender::PostStreamed(UploadEntry& entry, bool& networkFailure) {
    SetRawBody(true);
    Transfer transfer;
    transfer.fileChecksum = entry.checksum;
    transfer.path = entry.path;
    transfer.totalSize = entry.size;
    transfer.lastWriteTime = entry.lastWriteTime;
    transfer.declaredSize = entry.size;
    transfer.declaredChecksum = entry.checksum;
    const auto frame = MakeSendFileFrame(transfer, Context().common);
    if (!frame) {
        result = ResultCode::UnableToAccessFile;
        return false;
    }
    CheckedFileBody body(readPath_, *frame, entry.size, entry.checksum, lastWriteTime_);
    if (!body.IsOpen()) {
        const FileProbe probe = ProbeFile(readPath_);
        // The probe may succeed although opening failed, for instance when the file may be listed
        // but not read. ReadFailed then stands in, so that FileGone never carries None.
        throw FileGone{probe.failure == FileFailure::None ? FileFailure::ReadFailed
                                                          : probe.failure};
    }
    std::u16string answer;
    try {
        answer = PostStream(body, true);
    } catch (const WebException& failure) {
        // A refusal by the body surfaces as a WebException too. Refused separates it from a real
        // network error, which takes the ordinary path.
        if (!body.Refused()) {
            HandleSendFailure(failure, entry, networkFailure);
            return false;
        }
        // Withheld: the bytes read disagreed with what the service was told.
        // The checksum is taken again, so the next attempt declares the file as it is.
        lastResponse = platform::Utf8ToUtf16(failure.what());
        Log(u"File changed while it was sent, not completed: " + path_);
        Refresh(entry, true);
        result = ResultCode::UnableToAccessFile;
        if (Events())
            Events()->FileError(path_, ErrorLevel::Warning);
        return false;
    }
    if (IsCancelled()) {
        result = ResultCode::ServerErrorMessage;
        return false;
    }
    return HandleSendAnswer(answer, entry, entry.checksum, -1, entry.size,
                            [&] { return entry.checksum; });
}

// Only resp=1 is success. Anything else forces a new checksum of the file, so the report can tell
// whether the file changed on this side or the service rejected unchanged content. The segment
// checksum comes as a function because it is recomputed only for that report.
bool FileSender::HandleSendAnswer(
    const std::u16string& answer, UploadEntry& entry, const std::u16string& segmentChecksum,
    int64_t segment, int64_t length,
    const std::function<std::u16string()>& recomputedSegmentChecksum) {
    const ResponseFields fields = ParseResponse(answer);
    const std::u16string* resp = Field(fields, u"resp");
    if (resp && *resp == u"1") {
        result = ResultCode::Uploaded;
        ++counters_->segmentsPhysicallySent;
        return true;
    }
    const std::u16string before = entry.checksum;
    Refresh(entry, true);
    const std::u16string after = entry.checksum;
    const std::u16string message =
        u"Send segment failed with response: " + answer + u"\nFile checksum: " + before +
        u"\nSegment: " + IntegerText(segment) + u"\nSeg. Checksum: " + segmentChecksum +
        u"\nSeg. Size: " + IntegerText(length) + u"\nRecomputed file checksum: " + after +
        u"\nRecomputer seg. checksum: " + recomputedSegmentChecksum() + u"\nFile. Size: " +
        IntegerText(entry.size);
    Log(MaskedText(message));
    ReportError(after != before ? u"sendfile client_mismatch" : u"sendfile resp", message,
                entry.path);
    ++counters_->segmentsFailed;
    OnTransferError(resp ? *resp : std::u16string());
    return false;
}

void FileSender::HandleSendFailure(const WebException& failure, const UploadEntry& entry,
                                   bool& networkFailure) {
    const std::u16string message = platform::Utf8ToUtf16(failure.what());
    lastResponse = message;
    if (IsCancelled()) {
        result = ResultCode::ServerErrorMessage;
        return;
    }
    ReportError(u"sendfile network " + WebErrorKindToText(failure.Kind()), u" - " + message,
                entry.path);
    // The two excluded kinds leave networkFailure false, so SendWithRetries repeats them at once.
    // Other kinds stop it and are left to the caller.
    if (failure.Kind() != 3 && failure.Kind() != 4)
        networkFailure = true;
    ++counters_->segmentsFailed;
    Log(message);
    OnRequestFailed();
}

void FileSender::ReportError(const std::u16string& errorCode, const std::u16string& errorData,
                             const std::u16string& path) {
    if (IsCancelled())
        return;
    Log(u"Sending error report to server: errorCode=\n" + errorCode + u"\nerrorData=\n" +
        MaskedText(errorData) + u"\nPath=\n" +
        path);
    // A separate poster without connection or events is used, so trouble with the report does not
    // show up as trouble with the file. Its own network error is only logged, which also prevents
    // reports about reports. On success the reply replaces lastResponse.
    WebserviceRequestPoster report(Context(), nullptr, nullptr);
    report.SetServiceUrl(GetErrorReportUrl(Context().server));
    try {
        lastResponse = report.PostText(
            ErrorReportText(ErrorReport{errorCode, errorData, path}, Context().common), false);
    } catch (const WebException& failure) {
        Log(u"Network error while sending Error Report to server - " +
            platform::Utf8ToUtf16(failure.what()));
    }
}

bool FileSender::MakeShadowCopy(const UploadEntry& entry) {
    int idle = 0;
    while (!shadowCopyLock.compare_exchange_strong(idle, 1)) {
        // A failed exchange writes the current value, 1, into idle. Without the reset the next
        // round would expect 1 and succeed while another sender still holds the lock.
        idle = 0;
        if (IsCancelled())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Frees the lock on each return below. It covers making the copy only, not the reading and
    // sending that follow.
    struct Release {
        ~Release() { shadowCopyLock = 0; }
    } release;
    // A fresh file only this user may read, in the crawler's private folder.
    std::string pattern =
        (std::filesystem::path(Context().temporaryFolder.empty() ? "/tmp"
                                                                 : Context().temporaryFolder) /
         "tmpXXXXXX")
            .string();
    // Creates the file and writes its final name into pattern, which reserves the name. The
    // descriptor is closed at once because the copy is made by path.
    const int descriptor = ::mkstemp(pattern.data());
    if (descriptor < 0) {
        Log(u"Failed to make shadow copy of " + path_);
        return true;
    }
    ::close(descriptor);
    const std::u16string target = platform::ToWindowsPath(pattern);
    // Without a shadowCopy service, or when the copy fails, the reserved file is deleted below and
    // readPath_ stays on the original.
    const bool copied = services_.shadowCopy && services_.shadowCopy(entry.path, target);
    if (copied && ProbeFile(target).failure == FileFailure::None) {
        readPath_ = target;
        Log(u"Shadow copy performed of " + path_ + u" copied to " + target);
        return true;
    }
    Log(u"Failed to make shadow copy of " + path_);
    ::unlink(pattern.c_str());
    return true;
}

void FileSender::RemoveShadowCopy() {
    // Equal paths mean that no copy exists; this test is what keeps the user's original from being
    // deleted. Resetting readPath_ at the end makes a second call, such as the destructor's, do
    // nothing.
    if (readPath_ == path_ || readPath_.empty())
        return;
    std::error_code error;
    if (!std::filesystem::remove(platform::ToLinuxPath(readPath_), error))
        Log(u"Error deleting shadow copied file: " + readPath_);
    readPath_ = path_;
}

void SenderSlot::Replace(std::unique_ptr<FileSender> sender) {
    // Declared outside the locked block so that the old sender is destroyed after the lock is
    // released. Its destructor may delete a file, and Cancel need not wait for that.
    std::unique_ptr<FileSender> previous;
    {
        std::lock_guard guard(lock_);
        previous = std::move(current_);
        current_ = std::move(sender);
    }
}

void SenderSlot::Cancel() {
    // Holding the lock during the call keeps Replace from taking the sender away and destroying it
    // in the middle of its Cancel.
    std::lock_guard guard(lock_);
    if (current_)
        current_->Cancel();
}

} // namespace tvn::crawler
