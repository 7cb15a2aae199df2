#include "platform/files/folder_read_ahead.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <system_error>
#include <utility>

#include "platform/files/status_readers.h"

namespace platform {

// The listed folder's descriptor, duplicated: the walk may close its own before the
// helper has opened every subfolder through it.
struct FolderReadAhead::Parent {
    int descriptor = -1;
    ~Parent() {
        if (descriptor >= 0)
            ::close(descriptor);
    }
};

FolderReadAhead::FolderReadAhead() : enabled_(AllowedCores() > 1) {}

FolderReadAhead::~FolderReadAhead() { Stop(); }

void FolderReadAhead::Queue(const FolderListing& parent, std::vector<Subfolder> subfolders) {
    if (!enabled_ || subfolders.empty() || !parent.IsOpen())
        return;
    std::lock_guard guard(mutex_);
    // Full of listings the walk has not taken (folders it left out, say): these are left to
    // the walk, and no folder is held open for jobs no helper would start.
    if (stopping_ != 0 || Full())
        return;
    auto shared = std::make_shared<Parent>();
    shared->descriptor = ::fcntl(parent.Descriptor(), F_DUPFD_CLOEXEC, 0);
    if (shared->descriptor < 0)
        return;
    for (Subfolder& subfolder : subfolders)
        queued_.push_back({std::move(subfolder.key), std::move(subfolder.name), shared});
    StartIfNeeded();
}

void FolderReadAhead::StartIfNeeded() {
    if (active_ || stopping_ != 0 || queued_.empty() || Full())
        return;
    // A helper that has ended is joined before the next one starts.
    if (helper_.joinable())
        helper_.join();
    try {
        helper_ = std::thread([this] { Work(); });
        active_ = true;
    } catch (const std::system_error&) {
        // No thread: the walk lists every folder itself.
        queued_.clear();
    }
}

void FolderReadAhead::Work() {
    std::unique_lock lock(mutex_);
    while (stopping_ == 0 && !queued_.empty() && !Full()) {
        Job job = std::move(queued_.front());
        queued_.pop_front();
        reading_ = job.key;
        lock.unlock();
        Read read = ReadOne(job);
        // Closed before the listing is handed over: a walk that has taken its last listing
        // finds no folder of it open.
        job.parent.reset();
        lock.lock();
        reading_.clear();
        if (stopping_ == 0 && read.entries) {
            readyEntries_ += read.entries->size();
            ready_.push_back(std::move(read));
        }
        done_.notify_all();
    }
    // Left to the walk; their parent folder is closed with them.
    queued_.clear();
    active_ = false;
    done_.notify_all();
}

bool MayStillBeStampedAt(const struct timespec& changed, const struct timespec& now) {
    constexpr std::int64_t kSecond = 1'000'000'000;
    std::int64_t grain = 2 * kSecond;
    if (changed.tv_nsec != 0) {
        grain = 1;
        while (changed.tv_nsec % (grain * 10) == 0)
            grain *= 10;
    }
    // The end of the grain in seconds and nanoseconds: a drive may carry times past 2262,
    // whose count of nanoseconds does not fit 64 bits.
    std::int64_t nanoseconds = changed.tv_nsec + grain % kSecond;
    std::int64_t seconds = 0;
    if (__builtin_add_overflow(static_cast<std::int64_t>(changed.tv_sec),
                               grain / kSecond + nanoseconds / kSecond, &seconds))
        return true;
    nanoseconds %= kSecond;
    return seconds != now.tv_sec ? seconds > now.tv_sec : nanoseconds > now.tv_nsec;
}

std::optional<FolderStamp> FolderStamp::BeforeReadingAhead(int descriptor) {
    struct timespec now {};
    struct stat status {};
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0 || ::fstat(descriptor, &status) != 0 ||
        MayStillBeStampedAt(status.st_ctim, now))
        return std::nullopt;
    return FolderStamp{status.st_dev, status.st_ino, status.st_mtim, status.st_ctim};
}

bool FolderStamp::Matches(const struct stat& now) const {
    const auto same = [](const struct timespec& a, const struct timespec& b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    };
    return now.st_dev == device && now.st_ino == inode && same(now.st_mtim, modified) &&
           same(now.st_ctim, changed);
}

bool FolderStamp::Matches(int descriptor) const {
    struct stat now {};
    return ::fstat(descriptor, &now) == 0 && Matches(now);
}

FolderReadAhead::Read FolderReadAhead::ReadOne(const Job& job) {
    Read read;
    read.key = job.key;
    try {
        FolderListing folder(job.parent->descriptor, job.name.c_str());
        // Not to be stamped (changed in this tick, say): the walk lists it itself.
        const std::optional<FolderStamp> stamp =
            folder.IsOpen() ? FolderStamp::BeforeReadingAhead(folder.Descriptor()) : std::nullopt;
        if (!stamp)
            return read;
        read.stamp = *stamp;
        read.entries = ListFolderSorted(folder);
    } catch (const std::exception&) {
        // Out of memory, say: the walk lists the folder itself.
        read.entries.reset();
    }
    return read;
}

std::optional<std::vector<NamedEntry>> FolderReadAhead::Take(const std::string& key,
                                                            const FolderListing& folder) {
    std::optional<Read> taken;
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            // A helper that has ended is joined now, not when the owner goes: a process that
            // exits without destroying the owner (a forked child, say) leaves no thread.
            if (!active_ && helper_.joinable())
                helper_.join();
            const auto ready = std::find_if(ready_.begin(), ready_.end(),
                                            [&key](const Read& read) { return read.key == key; });
            if (ready != ready_.end()) {
                taken = std::move(*ready);
                ready_.erase(ready);
                readyEntries_ -= taken->entries->size();
                break;
            }
            if (!reading_.empty() && reading_ == key) {
                done_.wait(lock);
                continue;
            }
            // Not begun: the walk reads it now, sooner than the helper would.
            const auto queued = std::find_if(queued_.begin(), queued_.end(),
                                             [&key](const Job& job) { return job.key == key; });
            if (queued != queued_.end())
                queued_.erase(queued);
            return std::nullopt;
        }
    }
    if (!folder.IsOpen() || !taken->stamp.Matches(folder.Descriptor()))
        return std::nullopt;
    return std::move(taken->entries);
}

void FolderReadAhead::Stop() {
    std::thread finishing;
    {
        std::lock_guard guard(mutex_);
        ++stopping_;
        queued_.clear();
        ready_.clear();
        readyEntries_ = 0;
        finishing = std::move(helper_);
        // Under the lock, as every change a waiter looks at is made.
        done_.notify_all();
    }
    if (finishing.joinable())
        finishing.join();
    std::lock_guard guard(mutex_);
    --stopping_;
}

bool FolderReadAhead::Running() const {
    std::lock_guard guard(mutex_);
    return active_;
}

} // namespace platform
