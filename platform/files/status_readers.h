#pragma once

// Status reads off the walking thread. A walk that needs every entry's status (size,
// times) gives a folder's names to a few threads that run the statx calls on the folder's
// descriptor, and takes the answers in the names' order: each answer is what EntryStatus
// gives for that name, as if the walk had read it itself.

#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace platform {

// The cores this process may run on (its affinity), at least one.
unsigned AllowedCores();

// The threads of one walk: one fewer than the cores the process may run on, at most
// kMaxThreads. They start at the first folder large enough to share, inherit the starting
// thread's priority, and are joined by Stop or the destructor, so none outlives the walk.
// Up to kMaxFolders folders are shared at once: the threads read them in the order they
// were given, and move to the next as soon as the one before has no name left that nobody
// reads, so a walk that gives its next folder before it has taken the statuses of the one
// before keeps them busy between folders. A folder given beyond that is read by its caller
// alone. Used from one thread.
class StatusReaders {
public:
    static constexpr unsigned kMaxThreads = 3;
    static constexpr std::size_t kMaxFolders = 4;
    // A shared folder's names are read ahead this many at a time, from where its walk is.
    static constexpr std::size_t kWindow = 1024;

    StatusReaders();
    explicit StatusReaders(unsigned threads);
    ~StatusReaders();
    StatusReaders(const StatusReaders&) = delete;
    StatusReaders& operator=(const StatusReaders&) = delete;

    // Joins the threads; the next large folder starts them again.
    void Stop();
    // How many threads a shared folder gets.
    unsigned Threads() const { return wanted_; }
    // How many threads are running now.
    std::size_t Running() const { return threads_.size(); }
    // How many statuses the threads (not the walk) have read so far.
    std::size_t ReadByThreads() const { return readByThreads_.load(std::memory_order_relaxed); }

private:
    friend class FolderStatuses;
    struct Slot;
    struct Job;

    bool Publish(Job& job);
    void Retire(Job& job, bool keepPlace);
    void Work();
    Job* NextWithNames() const;

    unsigned wanted_ = 0;
    std::vector<std::thread> threads_;
    // Answer rooms of retired folders, for the next ones (the walking thread's own).
    std::vector<std::unique_ptr<Slot[]>> spareSlots_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    // Guarded by mutex_: the shared folders in the order given, and each one's readers.
    std::vector<Job*> jobs_;
    bool stopping_ = false;
    std::atomic<std::size_t> readByThreads_{0};
};

// The statuses of the names of one open folder (a descriptor), read on `readers` when
// given and the names are many, else by Read itself. A null name is passed over. The
// names and the descriptor must outlive the object; its destructor waits until no
// thread reads them any more (at most the reads under way), also when the walk stops
// half way or never took any of them.
class FolderStatuses {
public:
    FolderStatuses(StatusReaders* readers, int folder, std::span<const char* const> names,
                   unsigned fields, bool followLink = false);
    ~FolderStatuses();
    FolderStatuses(const FolderStatuses&) = delete;
    FolderStatuses& operator=(const FolderStatuses&) = delete;

    // The status of names[index] as EntryStatus gives it: false with errno set. Asked in
    // rising order, each is read once; another order reads it again.
    bool Read(std::size_t index, struct statx& status);
    // Ends the reading ahead: later reads are made by Read itself, when asked (for a walk
    // that pauses, whose answers read ahead would grow old).
    void ReadAlone();

private:
    void Begin(std::size_t first);
    void End(bool keepPlace);

    StatusReaders* readers_;
    int folder_;
    std::span<const char* const> names_;
    unsigned fields_;
    bool followLink_;
    std::unique_ptr<StatusReaders::Job> job_;
    bool shared_ = false;
    std::size_t first_ = 0;
};

} // namespace platform
