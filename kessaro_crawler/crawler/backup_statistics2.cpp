/*
 * Computes the upload progress figures on demand from the two queues behind BackupStatisticsSource
 * and from the process-wide configuration and exclusions. Nothing is cached, so two calls of one
 * getter can differ while the queues change. TakeSnapshot copies the figures into a plain record
 * through the interface, calling one getter after another; it takes no lock itself, so the fields
 * are not guaranteed to describe one single instant.
 */
#include "kessaro_crawler/crawler/backup_statistics2.h"

#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/path_exclusions.h"

#include <algorithm>
#include <mutex>

namespace tvn::crawler::Model {

namespace {

// A negative total is raised to 0 before the cast; a total of -1 would otherwise become
// 18446744073709551615 bytes.
std::uint64_t Bytes(BackupQueue& queue) {
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, queue.tree.totalBytes()));
}

} // namespace

BackupStatistics2::BackupStatistics2(BackupStatisticsSource& queues) : queues_(queues) {}

std::uint64_t BackupStatistics2::GetNumFilesBackedUp() const {
    return queues_.SecondQueue().tree.EntryCount();
}

std::uint64_t BackupStatistics2::GetNumFilesEverBackedUp() const {
    // A changed file waiting in the first queue can still carry the stamp of an earlier backup, so
    // both queues are summed. A sum below zero is reported as 0.
    const std::int64_t stamped = static_cast<std::int64_t>(queues_.SecondQueue().tree.stampedCount()) +
                                 queues_.FirstQueue().tree.stampedCount();
    return static_cast<std::uint64_t>(std::max<std::int64_t>(0, stamped));
}

std::uint64_t BackupStatistics2::GetBytesToBackup() const {
    return Bytes(queues_.FirstQueue());
}

std::uint64_t BackupStatistics2::GetBytesBackedUp() const {
    return Bytes(queues_.SecondQueue());
}

std::uint64_t BackupStatistics2::GetNumFiles() const {
    return queues_.SecondQueue().tree.EntryCount() + queues_.FirstQueue().tree.EntryCount();
}

double BackupStatistics2::GetCurrentBytesPerSecIntraTransfer() const {
    return queues_.IntraTransferSpeed();
}

double BackupStatistics2::GetCurrentBytesPerSec() const {
    return queues_.UploadSpeed();
}

std::u16string BackupStatistics2::GetTimeToFinishString() const {
    return queues_.FormatTimeToFinish();
}

std::vector<std::u16string> BackupStatistics2::GetBackupFolders() const {
    // The guard lives until the returned list has been copied, so the caller's copy is unaffected
    // by later configuration changes.
    const std::lock_guard guard(Configuration::Lock());
    return Configuration::Instance().FoldersToBackup;
}

std::vector<std::u16string> BackupStatistics2::GetExcludeFolders() const {
    return PathCompositeManager::Instance().Exclusions();
}

BackupStatusStatistics2Static TakeSnapshot(const IBackupStatusStatistics2& statistics) {
    BackupStatusStatistics2Static snapshot;
    snapshot.numFilesBackedUp = statistics.GetNumFilesBackedUp();
    snapshot.numFilesEverBackedUp = statistics.GetNumFilesEverBackedUp();
    snapshot.bytesToBackup = statistics.GetBytesToBackup();
    snapshot.bytesBackedUp = statistics.GetBytesBackedUp();
    snapshot.numFiles = statistics.GetNumFiles();
    snapshot.currentBytesPerSecIntraTransfer = statistics.GetCurrentBytesPerSecIntraTransfer();
    snapshot.currentBytesPerSec = statistics.GetCurrentBytesPerSec();
    snapshot.timeToFinishString = statistics.GetTimeToFinishString();
    snapshot.backupFolders = statistics.GetBackupFolders();
    snapshot.excludeFolders = statistics.GetExcludeFolders();
    return snapshot;
}

} // namespace tvn::crawler::Model
