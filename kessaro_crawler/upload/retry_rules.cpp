/*
 * Turns the outcome of an upload attempt into a changed history and a decision for the queues.
 * RecordAttempt must run first, because DecideRetry grades the failure from the result and run it
 * stored. DecideRetry may also set the shadow copy flag on the entry and stamp the shared
 * throttle. AcceptIfNotRecentlyTried later reads the failure time to hold a file back for a while.
 */
#include "kessaro_crawler/upload/retry_rules.h"

#include "kessaro_crawler/upload/file_time.h"

namespace tvn::crawler {

namespace {

constexpr float Deprioritised = 0.9f;
constexpr float LargeFileDeprioritised = 0.54f;
constexpr int64_t LargeFileBytes = 204800;
constexpr int PermanentAfterRun = 20;
constexpr int ShadowCopyFromRun = 18;
constexpr double ShadowCopyAfterDays = 7.0;

float SizeFactor(const AttemptHistory& entry) {
    // The unsigned comparison turns an unknown size of -1 into a huge number, so such a file gets
    // 0.54 like a large one.
    return static_cast<uint64_t>(entry.size) > static_cast<uint64_t>(LargeFileBytes)
               ? LargeFileDeprioritised
               : Deprioritised;
}

bool IsPermanent(const AttemptHistory& entry) {
    // A path starting with a backslash, such as \\server\share\f.txt, is permanent from its first
    // failure.
    if (!entry.path.empty() && entry.path.front() == u'\\')
        return true;
    return !IsSuccessClass(entry.lastResult) && entry.resultRun > PermanentAfterRun;
}

// Two server errors less than 2 s apart make the dispatcher wait 5 s.
void ThrottleServerError(const AttemptHistory* entry, DispatchThrottle& throttle,
                         RetryDecision& decision, int64_t now) {
    // Errors 1.5 s apart give 1500, below 2000, so the dispatcher waits; 2.5 s apart they do not.
    if (static_cast<double>(now - throttle.lastServerError) / FileTimeTicksPerMillisecond < 2000.0)
        decision.waitMs = 5000;
    // Stored only after the comparison, which would otherwise see a distance of zero each time.
    throttle.lastServerError = now;
    if (entry)
        decision.priorityFactor = SizeFactor(*entry);
}

bool LastBackupOverAWeekAgo(AttemptHistory& entry, int64_t now) {
    const double days =
        static_cast<double>(now - entry.lastBackup) / FileTimeTicksPerSecond / 60 / 60 / 24;
    // A lastBackup of 0 counts as centuries ago, so a file never backed up passes; exactly 7 days
    // does not.
    if (days <= ShadowCopyAfterDays)
        return false;
    entry.flags |= UseShadowCopy;
    return true;
}

void HandleUnreadableFile(AttemptHistory& entry, RetryDecision& decision, int64_t now) {
    // The backup check comes last because it sets UseShadowCopy when it succeeds; a shorter run
    // must not reach it.
    if (!IsSuccessClass(entry.lastResult) && entry.resultRun >= ShadowCopyFromRun &&
        LastBackupOverAWeekAgo(entry, now)) {
        decision.readdToFirstQueue = true;
        return;
    }
    decision.priorityFactor = Deprioritised;
}

// The run counts results of one class; it stops at its top instead of turning
// negative, which would make a long-failing file look fresh.
int8_t NextRun(int8_t run) {
    return run == INT8_MAX ? run : static_cast<int8_t>(run + 1);
}

} // namespace

void RecordAttempt(AttemptHistory& entry, ResultCode code, int64_t now) {
    // Compared before lastResult is overwritten below, or the two classes would match every time.
    const bool sameClass = IsSuccessClass(entry.lastResult) == IsSuccessClass(code);
    if (IsSuccessClass(code)) {
        entry.flags &= static_cast<uint8_t>(~UseShadowCopy);
    } else {
        entry.flags &= static_cast<uint8_t>(~WantedByServer);
        entry.lastFailedAttempt = now;
    }
    entry.resultRun = sameClass ? NextRun(entry.resultRun) : int8_t{1};
    entry.lastResult = code;
}

RetryDecision DecideRetry(AttemptHistory& entry, DispatchThrottle& throttle, ResultCode code,
                          bool skipped, int64_t now) {
    RetryDecision decision;
    const ErrorLevel failed = IsPermanent(entry) ? ErrorLevel::Permanent : ErrorLevel::WillRetry;
    decision.level = failed;
    switch (code) {
    case ResultCode::Suspended:
        break;
    case ResultCode::ServerErrorMessage:
        ThrottleServerError(&entry, throttle, decision, now);
        break;
    case ResultCode::TransferError:
        decision.priorityFactor = SizeFactor(entry);
        break;
    case ResultCode::FileNotFound:
        decision.logLine = u"File not found, deleting from queue: " + entry.path;
        decision.removeFromQueues = true;
        decision.waitMs = 100;
        decision.level = ErrorLevel::None;
        break;
    case ResultCode::UnableToAccessFile:
        HandleUnreadableFile(entry, decision, now);
        // Warning replaces only WillRetry; a permanent failure stays permanent.
        decision.level = failed == ErrorLevel::Permanent ? failed : ErrorLevel::Warning;
        break;
    case ResultCode::Skipped:
        if (skipped)
            decision.priorityFactor = Deprioritised;
        decision.level = ErrorLevel::None;
        break;
    case ResultCode::ProblemWithUserAccount:
        // Without an entry the server error pause still applies, but the file keeps its priority.
        ThrottleServerError(nullptr, throttle, decision, now);
        break;
    default:
        decision.priorityFactor = Deprioritised;
        break;
    }
    return decision;
}

TakeDecision AcceptIfNotRecentlyTried(const AttemptHistory& entry, DispatchThrottle& throttle,
                                      int64_t now) {
    TakeDecision decision;
    if (static_cast<double>(now - entry.lastFailedAttempt) / FileTimeTicksPerSecond >= 5.0) {
        throttle.deferrals = 0;
        return decision;
    }
    decision.accept = false;
    decision.priorityFactor = Deprioritised;
    // The count spans files and is reset by an accepted one, so 100 deferrals in a row pass
    // without a wait and the 101st waits.
    if (++throttle.deferrals > 100)
        decision.waitMs = throttle.waitMs;
    return decision;
}

} // namespace tvn::crawler
