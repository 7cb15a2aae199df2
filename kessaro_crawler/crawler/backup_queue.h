#pragma once

// One backup queue: the container of its entries and the signals that tell
// the crawler's parts when it empties and which paths it announces. The first
// queue, from which the upload dispatchers take their files, also wakes a
// waiting dispatcher when an entry arrives.

#include "kessaro_crawler/crawler/crawler_records.h"
#include "kessaro_crawler/crawler/crawler_threads.h"
#include "kessaro_crawler/crawler/crawling_state.h"
#include "kessaro_crawler/crawler/file_queue_entry.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace tvn::crawler::Model {

// Codes up to this one are success or progress, higher ones failures.
inline constexpr std::uint8_t LastSuccessfulResultCode = 3;

// An entry's priority for the given state of its file, against the current
// backup cycle and the configuration's lowered extensions.
double QueuePriority(const std::u16string& path, const FileQueueEntry& entry,
                     std::uint64_t lastWriteTime, std::int64_t size, std::uint64_t now);
// The state of the results log's current cycle.
std::int32_t CurrentCycleStatus();

class BackupQueue {
public:
    BackupQueue() = default;
    virtual ~BackupQueue() = default;
    BackupQueue(const BackupQueue&) = delete;
    BackupQueue& operator=(const BackupQueue&) = delete;

    // After an entry was added: the queue is no longer empty.
    virtual void OnChanged();

    // Stores an entry that carries its full path, replacing a stored one.
    static void Add(BackupQueue& queue, const FileQueueEntry& entry);
    // The same for an entry stored at `path`, whatever path it carries.
    static void Add(BackupQueue& queue, const std::u16string& path, const FileQueueEntry& entry);
    // The entry's priority computed again (its queued time first set to now
    // when `stamp`), then Add.
    static void AddWithPriority(BackupQueue& queue, FileQueueEntry entry, bool stamp);

    // A new entry: stored, the queue told, the path announced.
    void AddAndAnnounce(const FileQueueEntry& entry);
    void AddAndAnnounce(const std::u16string& path, const FileQueueEntry& entry);
    // What AddAndAnnounce does once the entry is stored.
    void AnnounceAdded(const std::u16string& path);
    // Drops the entry; an emptied queue says so once; the path is announced.
    void Remove(const std::u16string& path);
    // A copy; the entry stays.
    bool Find(const std::u16string& path, FileQueueEntry& entry);
    void ScalePriority(const std::u16string& path, double factor);
    // Copies of the failed entries (and of those flagged secondary, with the
    // flag cleared), which leave the queue.
    std::vector<FileQueueEntry> TakeFailed();
    // The entries whose last result was a failure.
    std::vector<FileBackupStatus> Failures();
    // Sets `emptied` and fires emptiedSignal when the queue is empty and has
    // not said so yet.
    void AnnounceIfEmptied();

    NativeBackupQueueContainerTree tree;
    std::atomic<bool> emptied{false};
    SignalEvent<> emptiedSignal;
    SignalEvent<const std::u16string&> pathSignal;
};

// The first queue: dispatchers wait on it for their next file.
class BackupQueueSignalled : public BackupQueue {
public:
    BackupQueueSignalled();
    // Wakes every waiter before the event goes.
    ~BackupQueueSignalled() override;

    void OnChanged() override;

    // The entry with the highest priority (a copy; it stays queued). Waits
    // while the queue is empty; false when `abort` or `stop` was set or the
    // queue failed. `stop` lets a stopping dispatcher leave an empty queue.
    // Ends without an entry when `stop` turns true or `stopEvent` is set.
    bool GetNext(FileQueueEntry& entry, const std::atomic<bool>* stop = nullptr,
                 HANDLE stopEvent = nullptr);

    // Auto reset; set when an entry arrives while a GetNext runs.
    HANDLE wakeEvent = nullptr;
    std::atomic<bool> abort{false};
    // How long one wait of GetNext lasts.
    std::uint32_t waitMs = 1000;

private:
    // The GetNext calls running. Counted before their look at the tree, read after each
    // arrival's storing (the tree's lock orders the two): an arrival that no GetNext can
    // miss leaves the event alone, whose setting costs a look-up of its object.
    std::atomic<unsigned> getting_{0};
};

} // namespace tvn::crawler::Model
