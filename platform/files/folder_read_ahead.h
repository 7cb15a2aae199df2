#pragma once

// Folder listings read ahead of a walk. A walk that has just listed a folder names the
// subfolders it will list next; a helper thread opens each through that folder's
// descriptor (never through a link) and reads its sorted entries while the walk goes on
// with the folder's items. The walk takes a listing only for the folder it has opened
// itself (same device and inode) when that folder's change time is still the one read
// before the listing, and that time was older than a clock tick then; in every other case,
// and after any failure the helper met, it lists the folder itself: the answers are what it
// would read, only read earlier.

#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/files/folder_listing.h"

namespace platform {

// Whether a change made after `now` (the coarse real-time clock) may still get the change
// time `changed`: file systems stamp changes with the coarse clock, truncated to their grain
// (hundredths, whole seconds, two seconds on FAT), which its digits tell as far as they can.
// A listing of a folder so changed cannot tell a later change by the folder's times.
bool MayStillBeStampedAt(const struct timespec& changed, const struct timespec& now);

// A folder as it was before its names were read ahead of their turn: the names stand for
// the folder only while it is this one (device and inode) with these times. Every walk
// that reads ahead checks through it, so all take a listing read early on the same terms.
struct FolderStamp {
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified {};
    struct timespec changed {};

    // The stamp of the open folder; nothing when its status cannot be read, or when it
    // was changed in this clock tick: a change still to come could keep its times, and
    // names read now would pass for current after it.
    static std::optional<FolderStamp> BeforeReadingAhead(int descriptor);
    // Whether the folder with this status is the one stamped, unchanged since.
    bool Matches(const struct stat& now) const;
    // The same, for the open folder.
    bool Matches(int descriptor) const;
};

// One helper thread at most, started when folders are queued and ending by itself once
// none is left; Stop and the destructor join it, so none outlives its owner. Once the
// listings read and not yet taken reach kMaxReady folders or kMaxReadyEntries entries, the
// rest of the queue is left to the walk: the memory held stays bounded on any tree, and no
// folder stays open once the helper has ended. Nothing is read ahead where the process may
// use one core only.
class FolderReadAhead {
public:
    static constexpr std::size_t kMaxReady = 16;
    static constexpr std::size_t kMaxReadyEntries = 1 << 16;

    FolderReadAhead();
    ~FolderReadAhead();
    FolderReadAhead(const FolderReadAhead&) = delete;
    FolderReadAhead& operator=(const FolderReadAhead&) = delete;

    struct Subfolder {
        // How the walk will ask for it (its path, say).
        std::string key;
        // Its name in the parent.
        std::string name;
    };
    // Queues subfolders of the open `parent`, to be read in the given order.
    void Queue(const FolderListing& parent, std::vector<Subfolder> subfolders);
    // The entries read ahead under `key` when they are those of the open `folder`; waits
    // while the helper reads them. Nothing when the key was not queued, not begun yet
    // (then it is not read ahead any more), failed, or names another or a changed folder now.
    std::optional<std::vector<NamedEntry>> Take(const std::string& key, const FolderListing& folder);
    // Forgets everything queued and read, and joins the helper (waiting for the listing it
    // is reading, if any).
    void Stop();
    // Whether the helper thread runs now (for tests).
    bool Running() const;

private:
    struct Parent;
    struct Job {
        std::string key;
        std::string name;
        std::shared_ptr<Parent> parent;
    };
    struct Read {
        std::string key;
        // The folder read, as it was before its entries were read.
        FolderStamp stamp;
        std::optional<std::vector<NamedEntry>> entries;
    };

    // Starts the helper when there is work for it; under mutex_.
    void StartIfNeeded();
    bool Full() const { return ready_.size() >= kMaxReady || readyEntries_ >= kMaxReadyEntries; }
    void Work();
    static Read ReadOne(const Job& job);

    const bool enabled_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    std::deque<Job> queued_;
    std::vector<Read> ready_;
    // The key the helper reads now, empty when none.
    std::string reading_;
    std::size_t readyEntries_ = 0;
    bool active_ = false;
    unsigned stopping_ = 0;
    std::thread helper_;
};

} // namespace platform
