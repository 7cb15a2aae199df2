/*
 * Reads the statuses of a folder's entries ahead on several threads while the caller asks for them
 * by index. FolderStatuses cuts the names into windows and publishes each as a job; worker threads
 * and the caller draw chunks from the same atomic counter, and a chunk's done flag hands its slots
 * to the caller. The mutex guards the job list, the busy counts and the stop flag, while names and
 * slots are read without it. A job must therefore be retired before its fields are set anew or it
 * is destroyed.
 */
#include "platform/files/status_readers.h"

#include "platform/files/folder_listing.h"

#include <sched.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

namespace platform {

namespace {

// A shared folder is read in windows of this many names (the answers' room, reused from
// folder to folder), each cut in chunks that one thread reads at a time.
constexpr std::size_t kStatusWindow = StatusReaders::kWindow;
// The window has to be a multiple of this, as Job::done has one flag per whole chunk.
constexpr std::size_t kStatusChunk = 32;
// Fewer names are read faster alone than handed out.
constexpr std::size_t kShareFrom = 64;

// One core is left to the caller, which reads chunks too: 4 cores give at most 3 threads. With a
// single core there are none and the caller reads everything.
unsigned ThreadsFromCores() {
    const unsigned cores = AllowedCores();
    return cores > 1 ? std::min(cores - 1, StatusReaders::kMaxThreads) : 0;
}

} // namespace

// The affinity mask counts the cores this thread may run on, which can be fewer than the machine
// has. If the call fails the library's count is used, and as that may be 0 the answer is raised to
// at least 1.
unsigned AllowedCores() {
    unsigned cores = 0;
    cpu_set_t allowed;
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = static_cast<unsigned>(CPU_COUNT(&allowed));
    if (cores == 0)
        cores = std::thread::hardware_concurrency();
    return std::max(cores, 1u);
}

// The status counts only while error is 0. Slots are allocated uninitialised and those of null
// names are never filled.
struct StatusReaders::Slot {
    struct statx status;
    int error;
};

struct StatusReaders::Job {
    int folder = -1;
    unsigned fields = 0;
    bool followLink = false;
    const char* const* names = nullptr;
    std::size_t count = 0;
    std::size_t chunks = 0;
    std::unique_ptr<Slot[]> slots;
    // Guarded by the readers' mutex: in their list, and how many threads read it now.
    bool listed = false;
    unsigned busy = 0;
    // Each fetch_add gives a chunk to one reader only; the counter may run past the number of
    // chunks.
    std::atomic<std::size_t> nextChunk{0};
    std::atomic<bool> exhausted{false};
    std::atomic<bool> cancelled{false};
    std::array<std::atomic<std::uint32_t>, kStatusWindow / kStatusChunk> done{};

    // How many statuses it read.
    std::size_t ReadChunk(std::size_t chunk) {
        // The last chunk may be short: of 70 names, chunk 2 covers 64 to 69.
        const std::size_t end = std::min((chunk + 1) * kStatusChunk, count);
        std::size_t read = 0;
        for (std::size_t at = chunk * kStatusChunk; at < end; ++at) {
            if (cancelled.load(std::memory_order_relaxed))
                return read;
            if (names[at] == nullptr)
                continue;
            Slot& slot = slots[at];
            slot.error = 0;
            // A failure that left errno at 0 becomes EIO, or it would pass for success.
            if (!EntryStatus(folder, names[at], slot.status, fields, followLink))
                slot.error = errno != 0 ? errno : EIO;
            ++read;
        }
        // The release pairs with the acquire in FolderStatuses::Read, so whoever sees 1 also sees
        // the filled slots. A cancelled chunk keeps its 0.
        done[chunk].store(1, std::memory_order_release);
        done[chunk].notify_one();
        return read;
    }

    // Reads chunks until none is left or the walk went on without them.
    std::size_t ReadAll() {
        std::size_t read = 0;
        while (!cancelled.load(std::memory_order_relaxed)) {
            const std::size_t chunk = nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (chunk >= chunks)
                break;
            read += ReadChunk(chunk);
        }
        exhausted.store(true, std::memory_order_relaxed);
        return read;
    }
};

StatusReaders::StatusReaders() : wanted_(ThreadsFromCores()) {}

StatusReaders::StatusReaders(unsigned threads) : wanted_(std::min(threads, kMaxThreads)) {}

StatusReaders::~StatusReaders() {
    Stop();
}

// The flag is set under the mutex so that no worker misses it between its check and its sleep.
// Joining happens without the mutex, which the workers need to leave. Clearing the flag lets a
// later Publish start threads again.
void StatusReaders::Stop() {
    {
        const std::lock_guard hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
    const std::lock_guard hold(mutex_);
    stopping_ = false;
}

// The job's fields are set; it is not in the list, or in it with no thread reading it.
bool StatusReaders::Publish(Job& job) {
    if (wanted_ == 0 || (!job.listed && jobs_.size() >= kMaxFolders))
        return false;
    while (threads_.size() < wanted_) {
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            break; // the caller reads what the threads there are leave
        }
    }
    if (threads_.empty())
        return false;
    if (!job.slots) {
        if (spareSlots_.empty()) {
            job.slots = std::make_unique_for_overwrite<Slot[]>(kStatusWindow);
        } else {
            job.slots = std::move(spareSlots_.back());
            spareSlots_.pop_back();
        }
    }
    {
        const std::lock_guard hold(mutex_);
        job.exhausted.store(false, std::memory_order_relaxed);
        if (!job.listed)
            jobs_.push_back(&job);
        job.listed = true;
    }
    wake_.notify_all();
    return true;
}

// No thread reads the job any more once this returns; kept in its place, it can be given
// again (its next window) before the folders given after it.
void StatusReaders::Retire(Job& job, bool keepPlace) {
    job.cancelled.store(true, std::memory_order_relaxed);
    std::unique_lock hold(mutex_);
    job.exhausted.store(true, std::memory_order_relaxed);
    idle_.wait(hold, [&job] { return job.busy == 0; });
    if (keepPlace)
        return;
    jobs_.erase(std::find(jobs_.begin(), jobs_.end(), &job));
    job.listed = false;
    spareSlots_.push_back(std::move(job.slots));
}

// Needs the mutex held. The oldest job with chunks left comes first.
StatusReaders::Job* StatusReaders::NextWithNames() const {
    for (Job* job : jobs_) {
        if (!job->exhausted.load(std::memory_order_relaxed))
            return job;
    }
    return nullptr;
}

void StatusReaders::Work() {
    std::unique_lock hold(mutex_);
    for (;;) {
        Job* job = nullptr;
        wake_.wait(hold, [this, &job] { return stopping_ || (job = NextWithNames()) != nullptr; });
        if (stopping_)
            return;
        // Counted before the mutex is released, so Retire cannot miss a thread about to read.
        ++job->busy;
        hold.unlock();
        readByThreads_.fetch_add(job->ReadAll(), std::memory_order_relaxed);
        hold.lock();
        if (--job->busy == 0)
            idle_.notify_all();
    }
}

FolderStatuses::FolderStatuses(StatusReaders* readers, int folder,
                               std::span<const char* const> names, unsigned fields,
                               bool followLink)
    : readers_(readers), folder_(folder), names_(names), fields_(fields), followLink_(followLink) {
    // Null names are not counted. The span is kept, not copied, so the names must outlive this
    // object.
    if (readers_ != nullptr && readers_->Threads() > 0 &&
        static_cast<std::size_t>(std::count_if(names_.begin(), names_.end(), [](const char* name) {
            return name != nullptr;
        })) >= kShareFrom) {
        job_ = std::make_unique<StatusReaders::Job>();
        Begin(0);
    }
}

FolderStatuses::~FolderStatuses() {
    End(false);
}

void FolderStatuses::Begin(std::size_t first) {
    StatusReaders::Job& job = *job_;
    first_ = first;
    job.folder = folder_;
    job.fields = fields_;
    job.followLink = followLink_;
    job.names = names_.data() + first;
    job.count = std::min(kStatusWindow, names_.size() - first);
    // Rounded up: 70 names make (70 + 31) / 32 = 3 chunks.
    job.chunks = (job.count + kStatusChunk - 1) / kStatusChunk;
    job.nextChunk.store(0, std::memory_order_relaxed);
    job.cancelled.store(false, std::memory_order_relaxed);
    for (auto& chunk : job.done)
        chunk.store(0, std::memory_order_relaxed);
    shared_ = readers_->Publish(job);
}

void FolderStatuses::End(bool keepPlace) {
    shared_ = false;
    if (job_ && job_->listed)
        readers_->Retire(*job_, keepPlace);
}

void FolderStatuses::ReadAlone() {
    End(false);
    // Without a job Read starts no further window, so every later status is read directly.
    job_.reset();
}

bool FolderStatuses::Read(std::size_t index, struct statx& status) {
    if (index >= names_.size() || names_[index] == nullptr) {
        errno = EINVAL;
        return false;
    }
    // The next window starts at the index asked for, so skipped names are never read. An index
    // before the window is read directly.
    if (job_ && index >= first_ + job_->count) {
        End(true);
        Begin(index);
    }
    if (!shared_ || index < first_)
        return EntryStatus(folder_, names_[index], status, fields_, followLink_);
    StatusReaders::Job& job = *job_;
    const std::size_t at = index - first_;
    const std::size_t chunk = at / kStatusChunk;
    // Chunks nobody has taken yet are read here rather than waited for.
    while (job.done[chunk].load(std::memory_order_acquire) == 0) {
        const std::size_t next = job.nextChunk.fetch_add(1, std::memory_order_relaxed);
        if (next < job.chunks) {
            job.ReadChunk(next);
            continue;
        }
        // Every chunk is taken, so the wanted one is in another thread's hands; wait returns once
        // its flag is no longer 0.
        job.exhausted.store(true, std::memory_order_relaxed);
        job.done[chunk].wait(0, std::memory_order_acquire);
    }
    const StatusReaders::Slot& slot = job.slots[at];
    if (slot.error != 0) {
        errno = slot.error;
        return false;
    }
    status = slot.status;
    return true;
}

} // namespace platform
