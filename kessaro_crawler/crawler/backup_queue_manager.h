#pragma once

// The crawler's two backup queues and what moves files between them. The
// first queue holds the files waiting for upload, highest priority first; the
// second the files already handled, with their results, so that a later crawl
// or change event can tell whether a file changed. The manager decides what
// enters the first queue, keeps both queues on disk between runs, starts new
// backup cycles and owns the crawl thread.

#include "kessaro_crawler/crawler/backup_queue.h"
#include "kessaro_crawler/crawler/backup_statistics2.h"
#include "kessaro_crawler/crawler/crawl_thread.h"
#include "kessaro_crawler/crawler/crawler_records.h"
#include "kessaro_crawler/crawler/crawler_threads.h"
#include "kessaro_crawler/upload/result_codes.h"
#include "kessaro_crawler/upload/retry_rules.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tvn::crawler::Model {

class BackupQueueManager;

// Ticks the manager's status watch.
class BackupStatusWatchTimer : public Quillon::Threading::Timer {
public:
    explicit BackupStatusWatchTimer(BackupQueueManager* manager) : manager_(manager) {}

protected:
    void OnTimer() override;

private:
    BackupQueueManager* manager_;
};

// What the manager asks of the upload side; every member may be left empty
// (the manager then decides alone).
struct UploadSide {
    // Whether a dispatcher may take the entry now; by default a file that
    // failed less than 5 s ago is refused and its priority lowered.
    std::function<bool(const FileQueueEntry& entry, DispatchThrottle& throttle, HANDLE stopEvent)>
        admitEntry;
    // The main dispatcher's smoothed upload speed in bytes per second.
    std::function<double()> uploadSpeed;
    // Bytes per second written in the main dispatcher's current window.
    std::function<double()> intraTransferSpeed;
    // Makes the file that is asked for manually come next.
    std::function<void(const std::u16string& path)> prepareManualUpload;
    // Wakes the prefetching dispatcher.
    std::function<void()> wakePrefetcher;
};

class BackupQueueManager : public Quillon::SignalEventNotification0,
                           public CrawlerManager,
                           public BackupStatisticsSource {
public:
    // The process-wide manager, made by the first caller and never freed.
    static BackupQueueManager& Instance();

    // Tests make their own; the status watch starts at once.
    BackupQueueManager();
    ~BackupQueueManager() override;

    // Rebuilds the exclusions, makes missing queues, loads the state files
    // once when `loadState`, makes the crawl thread object.
    void Prepare(bool loadState);
    // Stops the crawl thread (waiting for it) and starts it again.
    void RestartCrawlThread();
    // Stops the crawl thread and waits for it.
    void StopCrawlThread();

    // CrawlerManager: the crawl thread's calls.
    bool Throttle() override;
    bool AddFile(const std::u16string& path, bool force) override;
    bool AddCrawledFile(const std::u16string& path, bool force) override;
    bool AddCrawledFile(const std::u16string& path, bool force, const FileInfo& info,
                        bool readable) override;
    bool IsDirectoryToCrawl(const std::u16string& path) override;
    bool AreFilesToCrawl(const std::u16string& path) override;

    // Queues a changed directory through the crawl thread: true when the path
    // was handled here (missing or a directory), `accepted` then tells whether
    // a crawl was requested.
    bool QueueChangedDirectory(const std::u16string& path, bool force, bool recursive,
                               bool& accepted);
    // A file or a directory that changed or is asked for; false when the
    // watch setting is checked and off.
    bool QueuePath(bool checkWatchSetting, const std::u16string& path, bool recursive, bool force,
                   bool& handled);
    // A manual upload of the path: it comes first.
    void QueueNow(const std::u16string& path);

    // The dispatchers' next file: false once dispatch stops.
    bool NextFileToUpload(FileQueueEntry& entry, HANDLE stopEvent);
    // After an upload attempt: the entry moves to the second queue unless the
    // file was queued again meanwhile.
    void RequeueEntry(const FileQueueEntry& entry, bool stamp);
    // The prefetcher heard that the service wants the file: the waiting entry
    // takes the mark. One settled or queued again meanwhile stays as it is.
    void MarkWanted(FileQueueEntry entry);
    // In both queues.
    void ScalePriority(const std::u16string& path, double factor);
    // A file or a directory subtree, from both queues.
    void RemovePath(const std::u16string& path);
    void ForgetRenamedPath(const std::u16string& oldPath);
    void LowerExtension(const std::u16string& extension);
    bool FindQueuedEntry(const std::u16string& path, FileQueueEntry& entry);
    void PruneQueues();
    void Refresh();
    void EmptyQueues();
    void NewBackupCycle();
    void LoadQueueState();
    // Both write nothing before the state was loaded. A failed write keeps
    // the old file and is logged.
    void SaveQueueState();
    void SaveQueueStateIfDirty();
    void UpdateTimeToFinish();
    std::u16string FormatTimeToFinish() override;
    float PeekHeadPriority();
    std::size_t FailureCount();
    std::vector<FileBackupStatus> AllFailures();

    // A change the file-system watcher reported: a directory is put up for
    // crawling, a file queued, a vanished path leaves both queues. Failures
    // are logged.
    void QueueWatchedChange(const std::u16string& path, bool recursive);
    // A rename: the new path queued, the old one gone from both queues.
    void QueueWatchedRename(const std::u16string& oldPath, const std::u16string& newPath);
    // The watcher lost events under a root: crawl it again.
    bool RequestCrawl(const std::u16string& path, bool forced, bool subtree);

    // The status watch's tick (every 10 s on the timer thread).
    void StatusWatchTick();

    // "<folder>\<base name><extension>" of a queue-state file.
    std::u16string StateFilePath(const char16_t* baseName, const char16_t* extension) const;

    BackupQueueSignalled& FirstQueue() override { return *firstQueue; }
    BackupQueue& SecondQueue() override { return *secondQueue; }
    double UploadSpeed() override { return uploadSide.uploadSpeed ? uploadSide.uploadSpeed() : 0; }
    double IntraTransferSpeed() override {
        return uploadSide.intraTransferSpeed ? uploadSide.intraTransferSpeed() : 0;
    }
    Crawler::CrawlThread* GetCrawlThread() { return crawlThread.get(); }

    std::atomic<std::int32_t> busyCount{0};
    std::atomic<std::int64_t> timeToFinish{0};
    std::atomic<std::uint64_t> lastSave{0};
    std::atomic<bool> stopDispatch{false};
    std::atomic<bool> dirty{false};
    std::atomic<bool> stateNotLoaded{true};
    std::atomic<double> headPriority{0};
    std::atomic<bool> pruning{false};
    // True while SaveQueueState writes (the status reply reads it).
    std::atomic<bool> queueStateSaving{false};

    SignalEvent<> queuesChangedSignal;
    SignalEvent<const std::u16string&> pathSignal;
    DispatchThrottle retryThrottle;

    // Seams: the upload side, the texts, the clock (by default the system's
    // time as of the coarse clock's last tick, a few milliseconds at most)
    // and the folder of the state files (the data folder when empty).
    UploadSide uploadSide;
    ResourceText texts;
    std::function<std::uint64_t()> clock;
    std::u16string stateFolder;

    static constexpr char16_t FirstQueueBaseName[] = u"backupState_20";
    static constexpr char16_t SecondQueueBaseName[] = u"backupState2_20";
    static constexpr char16_t WrittenExtension[] = u".2.dat";
    static constexpr char16_t OlderExtension[] = u".dat";

private:
    void Notify() override;                       // the first queue emptied
    void OnFirstQueueEmptied();

    bool CreateQueues();
    bool AddFileFrom(const std::u16string& path, bool force, bool crawled);
    void AddFileCore(const std::u16string& path, bool force, bool crawled, const FileInfo& info);
    bool AdmitEntry(const FileQueueEntry& entry, HANDLE stopEvent);
    void WriteQueueFile(BackupQueue& queue, const char16_t* baseName);
    void MergeSecondIntoFirst();
    std::u16string Text(std::u16string_view key) const;
    std::uint64_t Now() const;
    bool VeryFast() const;

    // One file's way into or out of the queues at a time: a crawl, a watcher
    // event and a dispatcher's result for the same file must not interleave.
    std::recursive_mutex queueing;
    std::unique_ptr<Crawler::CrawlThread> crawlThread;
    std::unique_ptr<BackupQueueSignalled> firstQueue;
    std::unique_ptr<BackupQueue> secondQueue;
    BackupStatusWatchTimer watchTimer{this};
};

} // namespace tvn::crawler::Model
