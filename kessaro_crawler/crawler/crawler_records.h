#pragma once

// The crawler's statistics and history records and their archive items, and
// the backup results log that keeps one record per backup cycle.

#include "kessaro_crawler/crawler/xml_archive.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tvn::crawler {

// A Windows file time (100 ns since 1601, UTC); 0 means never.
struct DateTime {
    std::int64_t timeRaw = 0;
    bool operator==(const DateTime&) const = default;
};

struct BackupStatistics1 {
    DateTime dateBackupSessionStart;
    DateTime dateCrawlingLastFinished;
    DateTime dateCrawlingLastStarted;
    DateTime dateBackupStopped;
    std::uint64_t numSegmentsPhysicallySent = 0;
    std::uint64_t numSegmentsAlreadyHaveit = 0;
    std::uint64_t numFilesAlreadyHaveit = 0;
    std::uint64_t numFilesActuallyTransferred = 0;
    std::uint64_t numFilesFailed = 0;
    std::uint64_t numFilesSuccess = 0;
    std::uint64_t numSegmentsFailed = 0;
    std::uint64_t numFilesTransferredAtBeginningOfSession = 0;

    // A new session from `now`: the counters to 0, the other dates kept.
    void Reset(DateTime now);
    bool operator==(const BackupStatistics1&) const = default;
};

struct BackupStatusStatistics2Static {
    std::uint64_t numFilesBackedUp = 0;
    std::uint64_t numFilesEverBackedUp = 0;
    std::uint64_t numFiles = 0;
    double currentBytesPerSecIntraTransfer = 0;
    double currentBytesPerSec = 0;
    std::u16string timeToFinishString;
    std::vector<std::u16string> backupFolders;
    std::vector<std::u16string> excludeFolders;
    std::uint64_t bytesBackedUp = 0;
    std::uint64_t bytesToBackup = 0;
    bool operator==(const BackupStatusStatistics2Static&) const = default;
};

struct FileBackupStatus {
    std::u16string filename;
    std::uint64_t fileSize = 0;
    DateTime lastFailedAttempt;
    std::int32_t numOfFailures = 0;
    std::int32_t resultCode = 0;
    bool operator==(const FileBackupStatus&) const = default;
};

struct BackupCycle {
    DateTime timeBegun;
    DateTime TimeCompleted;
    // 0 starting, 1 running, 2 first queue drained, 3 completed, 4 aborted.
    std::int32_t Status = 0;
    BackupStatistics1 StatisticsAtCompletion;
    BackupStatusStatistics2Static RunningStatisticsAtCompletion;
    std::vector<FileBackupStatus> ReportedFailures;
    bool operator==(const BackupCycle&) const = default;
};

// A null item of a stored list stays null.
using BackupCycleList = std::vector<std::shared_ptr<BackupCycle>>;

// Archive items of the records, shared by every archive that holds them.
void SaveItem(XmlArchiveWriter& archive, std::u16string_view name, const DateTime& value);
void SaveItem(XmlArchiveWriter& archive, std::u16string_view name, const BackupStatistics1& value);
void SaveItem(XmlArchiveWriter& archive, std::u16string_view name, const std::vector<std::u16string>& value);
void LoadItem(XmlArchiveReader& archive, std::u16string_view name, DateTime& value);
void LoadItem(XmlArchiveReader& archive, std::u16string_view name, BackupStatistics1& value);
void LoadItem(XmlArchiveReader& archive, std::u16string_view name, std::vector<std::u16string>& value);

// The results log ("BackupLogSerialize") and the pipe copy of one cycle
// ("ABackupCycle"): archive texts without a trailing NUL.
std::u16string BackupLogText(const BackupCycleList& cycles);
BackupCycleList ReadBackupLogText(std::u16string_view text);
std::u16string BackupCycleText(const BackupCycle& cycle);
BackupCycle ReadBackupCycleText(std::u16string_view text);

} // namespace tvn::crawler
