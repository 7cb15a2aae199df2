#pragma once

// The live statistics of the upload: every getter reads the queues, the
// configuration and the upload side as they are now. The results log keeps a
// snapshot of them with each backup cycle.

#include "kessaro_crawler/crawler/backup_queue.h"
#include "kessaro_crawler/crawler/crawler_records.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tvn::crawler::Model {

// What the statistics read from the owner of the two queues (the queue
// manager), so that they need not know the manager itself.
class BackupStatisticsSource {
public:
    virtual BackupQueue& FirstQueue() = 0;
    virtual BackupQueue& SecondQueue() = 0;
    // 0 when the upload side measures nothing.
    virtual double UploadSpeed() = 0;
    virtual double IntraTransferSpeed() = 0;
    virtual std::u16string FormatTimeToFinish() = 0;

protected:
    ~BackupStatisticsSource() = default;
};

class IBackupStatusStatistics2 {
public:
    virtual ~IBackupStatusStatistics2() = default;
    virtual std::uint64_t GetNumFilesBackedUp() const = 0;
    virtual std::uint64_t GetNumFilesEverBackedUp() const = 0;
    virtual std::uint64_t GetBytesToBackup() const = 0;
    virtual std::uint64_t GetBytesBackedUp() const = 0;
    virtual std::uint64_t GetNumFiles() const = 0;
    virtual double GetCurrentBytesPerSecIntraTransfer() const = 0;
    virtual double GetCurrentBytesPerSec() const = 0;
    virtual std::u16string GetTimeToFinishString() const = 0;
    virtual std::vector<std::u16string> GetBackupFolders() const = 0;
    virtual std::vector<std::u16string> GetExcludeFolders() const = 0;
};

class BackupStatistics2 : public IBackupStatusStatistics2 {
public:
    // Reads the given queues and their upload side; the rest is process-wide.
    explicit BackupStatistics2(BackupStatisticsSource& queues);

    // Entries of the second queue.
    std::uint64_t GetNumFilesBackedUp() const override;
    // Entries of both queues that were ever backed up.
    std::uint64_t GetNumFilesEverBackedUp() const override;
    // The first queue's byte total.
    std::uint64_t GetBytesToBackup() const override;
    // The second queue's byte total.
    std::uint64_t GetBytesBackedUp() const override;
    // Entries of both queues.
    std::uint64_t GetNumFiles() const override;
    // Bytes per second written during the current window; -1 until one was
    // measured, 0 without dispatchers.
    double GetCurrentBytesPerSecIntraTransfer() const override;
    // The main dispatcher's smoothed rate over settled files.
    double GetCurrentBytesPerSec() const override;
    std::u16string GetTimeToFinishString() const override;
    std::vector<std::u16string> GetBackupFolders() const override;
    // The crawl's exclusions in force, the crawler's own folders included.
    std::vector<std::u16string> GetExcludeFolders() const override;

private:
    BackupStatisticsSource& queues_;
};

// The values as the results log stores them.
BackupStatusStatistics2Static TakeSnapshot(const IBackupStatusStatistics2& statistics);

} // namespace tvn::crawler::Model
