#pragma once

// What tests use to script the stand-in partner library and to read what it was asked.
// One stand-in per loaded library file: the variants built for the loader keep their own.

#include "platform/partner/nubilo_facade.h"

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace platform::partner {

// One call of a facade function: its plain name and its arguments as text, separated by
// ", " (texts as UTF-8, lists as [a,b], flags 0/1, pointers as addresses, null as null).
struct RecordedCall {
    std::string function;
    std::string arguments;
    bool operator==(const RecordedCall&) const = default;
};

// How test frameworks print one.
inline void PrintTo(const RecordedCall& call, std::ostream* out) {
    *out << call.function << "(" << call.arguments << ")";
}

struct StandInScript {
    int buildNumber = 1353;
    bool initializeResult = true;
    bool launchResult = true;
    bool notifyServiceResult = true;
    bool restartBackupResult = true;
    bool restartDiskCrawlingResult = true;
    bool isBackupRunning = false;
    bool fileFound = false;
    // Login checks that never finish, as with a partner that hangs.
    bool loginChecksNeverFinish = false;
    // Whether a launch starts the crawler program "Strelvin.exe" (found beside the library
    // unless the run-time launch names a path); a launch that cannot start it fails.
    bool startCrawler = true;
    // One record per call of the linked GetProgressInfo, the last repeated.
    std::vector<KessaroNative::BackupProgressState> progress;
    // One record per progress poll of the run-time set (any selector but 2), the last
    // repeated.
    std::vector<KessaroNative::BoundBackupProgressState> boundProgress;
    // Selector 2 of the run-time GetProgressInfo: the account's space, or unavailable.
    bool spaceAvailable = true;
    std::int64_t usedOnlineSpace = 0;
    std::int64_t totalOnlineSpace = 0;
    // One pair per GetBackupProgressStats, the last repeated.
    std::vector<std::pair<std::int64_t, std::int64_t>> stats;
    // Sent to the log subscriber, in order, from the library's own thread once a launch
    // succeeded, with the interval between two.
    std::vector<KessaroNative::CrawlerLogMessage> logMessages;
    std::chrono::milliseconds logInterval{0};
};

// Back to the default script: the engine thread stopped, the crawler ended, subscribers
// and settings forgotten, the recorder emptied.
NUBILO_FACADE_API void ResetStandIn();
NUBILO_FACADE_API void SetScript(const StandInScript& script);
NUBILO_FACADE_API std::vector<RecordedCall> RecordedCalls();
NUBILO_FACADE_API void ClearRecordedCalls();
// Waits until every scripted log message was handed to a subscriber (or dropped for want
// of one); false when the wait ran out.
NUBILO_FACADE_API bool WaitForLogMessagesSent(std::chrono::milliseconds timeout);
// Login-check objects made and not yet released.
NUBILO_FACADE_API int LiveLoginChecks();
// The process id of the crawler program the last launch started, 0 when none runs.
NUBILO_FACADE_API long CrawlerProcessId();

// A log message as the partner sends one; texts longer than the record are cut.
NUBILO_FACADE_API KessaroNative::CrawlerLogMessage MakeLogMessage(const std::u16string& path,
                                                                const std::u16string& text,
                                                                std::int32_t resultCode,
                                                                std::int32_t messageType);

} // namespace platform::partner
