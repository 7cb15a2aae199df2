#pragma once

// What happens to a queued file after an upload attempt: the result it keeps,
// how much its priority drops, whether the dispatcher pauses, when it is read
// through a shadow copy, when it leaves the queues, and how severe the failure
// is for the listeners. The rules decide; the dispatcher applies the decision to
// the queues.

#include "kessaro_crawler/upload/result_codes.h"

#include <cstdint>
#include <string>

namespace tvn::crawler {

// Entry flags the rules use.
inline constexpr uint8_t WantedByServer = 2;
inline constexpr uint8_t UseShadowCopy = 8;
inline constexpr uint8_t Displaced = 16;

// The fields of a queued file that the rules read and change; times are file
// times (UTC, 100 ns units), 0 for never.
struct AttemptHistory {
    std::u16string path;
    int64_t size = -1;
    int64_t lastFailedAttempt = 0;
    int64_t lastBackup = 0;
    ResultCode lastResult = ResultCode::Transferring;
    int8_t resultRun = 0;
    uint8_t flags = 0;
};

// Shared by the dispatchers.
struct DispatchThrottle {
    int32_t waitMs = 10000; // 100 with --veryFast
    int32_t deferrals = 0;
    int64_t lastServerError = 0;
};

// What the dispatcher does with the queues. A factor of 1 leaves the priority.
struct RetryDecision {
    ErrorLevel level = ErrorLevel::None;
    int waitMs = 0;
    float priorityFactor = 1.0f;    // applied to the file in both queues
    bool removeFromQueues = false;  // the file is gone
    bool readdToFirstQueue = false; // with UseShadowCopy, priority kept
    std::u16string logLine;
};

void RecordAttempt(AttemptHistory& entry, ResultCode code, int64_t now);

// After RecordAttempt has stored the same code.
RetryDecision DecideRetry(AttemptHistory& entry, DispatchThrottle& throttle, ResultCode code,
                          bool skipped, int64_t now);

struct TakeDecision {
    bool accept = true;
    float priorityFactor = 1.0f;
    int waitMs = 0; // on the stop event, before the next take
};

// Keeps the main dispatcher from taking a file again within 5 s of its failure.
TakeDecision AcceptIfNotRecentlyTried(const AttemptHistory& entry, DispatchThrottle& throttle,
                                      int64_t now);

} // namespace tvn::crawler
