#pragma once

// The history of backup cycles kept in the home folder, and the two
// process-wide hubs through which the crawler's parts learn about backup
// progress.

#include "kessaro_crawler/crawler/crawler_records.h"
#include "kessaro_crawler/crawler/crawler_threads.h"
#include "kessaro_crawler/crawler/results_log.h"
#include "kessaro_crawler/upload/result_codes.h"

#include <atomic>
#include <mutex>
#include <string>

namespace tvn::crawler {

// Newest first; index 0 is the current cycle.
class BackupResultsLog {
public:
    // The file name in the home folder.
    static constexpr char FileName[] = "backupResultsLogNative.dat";

    // One new cycle; reports are due `reportIntervalMinutes` after `created`.
    BackupResultsLog(DateTime created, std::int32_t reportIntervalMinutes);

    static std::u16string GetFilePath();
    // Replaces the file whole; "Error writing to file" when it cannot.
    void Save();
    // False when the file is missing, and (with the line "Error deserializing
    // backupLog" on standard output) when it is bad; the history then stays
    // as it was.
    bool Load();

    std::size_t CycleCount();
    // A copy of the cycle at `index` (none past the end).
    std::shared_ptr<BackupCycle> GetCycle(std::size_t index);
    // The current cycle's state and start (0 and a zero time when there is none), without
    // a copy of its failures: asked for every queued file.
    std::int32_t CurrentCycleStatus();
    DateTime CurrentCycleBegun();
    // Puts a new cycle (state 0) in front, keeping at most 100.
    void BeginCycle();

    // The current cycle takes the progress figures, the failed files and the
    // configuration's session statistics as they are now.
    void RefreshCurrentCycle(const BackupStatusStatistics2Static& progress,
                             const std::vector<FileBackupStatus>& failures);
    // Ends the current cycle with `state` at `now` and the snapshot above,
    // then starts a new session in the configuration's statistics.
    void EndCurrentCycle(std::int32_t state, DateTime now, const BackupStatusStatistics2Static& progress,
                         const std::vector<FileBackupStatus>& failures);
    // The status tick; true when a new cycle is due (the caller starts it).
    bool UpdateCurrentStatus(std::size_t firstQueueSize, std::size_t secondQueueSize, DateTime now);
    bool IsReportDue(DateTime now);
    // A file is being taken: a starting cycle begins running at `now`, an
    // ended one runs again with its end cleared.
    void MarkCurrentCycleRunning(DateTime now);

    SignalEvent<> changed;

    static constexpr std::size_t MaxCycles = 100;

private:
    // Sets currentBegun_ from the current cycle; under lock_.
    void NoteCurrentBegun();

    std::mutex lock_;
    BackupCycleList history_;
    // The current cycle's start, kept beside it for the priority of every queued file,
    // which reads it without the lock.
    std::atomic<std::int64_t> currentBegun_{0};
    DateTime lastReportTime_;
    std::int32_t reportIntervalMinutes_;
};

class ApplicationModel {
public:
    static ApplicationModel& Instance();
    BackupResultsLog& GetResultsLog() { return resultsLog_; }

    SignalEvent<Quillon::OnActiveStatusChangedTag> activeStatusChanged;
    SignalEvent<> uploadProgress;
    SignalEvent<> shutdownRequested;
    SignalEvent<> queuesCreated;
    SignalEvent<> queuesReset;
    SignalEvent<> uiNotice;
    SignalEvent<> cycleComplete;
    SignalEvent<Quillon::OnAccountProblemTag> accountProblem;
    SignalEvent<> queueTick;

private:
    ApplicationModel();
    BackupResultsLog resultsLog_;
};

class BackupSignals {
public:
    static BackupSignals& Instance();

    SignalEvent<const std::u16string&, const std::u16string&> fileStatus;
    SignalEvent<const ResultsLogEvent&> eventLog;
    SignalEvent<const std::u16string&> statusText;
    SignalEvent<const std::u16string&, std::int64_t, std::int64_t> fileProgress;
    SignalEvent<const std::u16string&, ResultCode, ErrorLevel> fileResult;
    SignalEvent<> backupComplete;
    SignalEvent<> backupSuspended;
    SignalEvent<> networkDown;
};

// Now as a file time.
DateTime CurrentDateTime();

} // namespace tvn::crawler
