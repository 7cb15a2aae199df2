/*
 * Turns inotify events for whole folder trees into batches of change records. Inotify watches
 * single folders, so a map from watch number to root and relative path is kept in step with the
 * disk as folders appear, move and vanish. Adding a root walks its tree and sets the watches; Read
 * then waits on the event source and on a wake descriptor, decodes the events and updates both the
 * map and the caller's batch. The two halves of a move are joined by their cookie before Read
 * returns. Stop ends a waiting Read through the wake descriptor.
 */
#include "platform/watch/tree_watcher.h"

#include "platform/files/folder_listing.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// IN_ONLYDIR and IN_DONT_FOLLOW make the kernel refuse files and symbolic links, so a link cannot
// lead the walk out of the tree or into a loop. IN_IGNORED and IN_Q_OVERFLOW arrive without being
// asked for.
constexpr std::uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                    IN_DONT_FOLLOW;
// Room for many events per read, as the directory-change reads had.
constexpr std::size_t BufferSize = 614'400;

class InotifyEventSource : public WatchEventSource {
public:
    // Non-blocking, so a read with nothing queued fails with EAGAIN, which TreeWatcher::Read
    // accepts, instead of hanging where Stop could not reach it.
    InotifyEventSource() : descriptor_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~InotifyEventSource() override {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    int Descriptor() const override { return descriptor_; }
    int AddWatch(const std::string& directory) override {
        return inotify_add_watch(descriptor_, directory.c_str(), WatchMask);
    }
    void RemoveWatch(int watch) override { inotify_rm_watch(descriptor_, watch); }
    long Read(char* buffer, std::size_t size) override { return read(descriptor_, buffer, size); }

private:
    int descriptor_;
};

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// The slash test keeps siblings with a common prefix apart: "a/b/c" is inside "a/b", but "a/bc" is
// not, since its character at index 3 is 'c'.
bool IsInside(const std::string& path, const std::string& folder) {
    return path == folder ||
           (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

} // namespace

std::unique_ptr<WatchEventSource> MakeInotifyEventSource() {
    return std::make_unique<InotifyEventSource>();
}

TreeWatcher::TreeWatcher() : TreeWatcher(Options{}) {}

TreeWatcher::TreeWatcher(Options options, std::unique_ptr<WatchEventSource> source)
    : options_(options), source_(std::move(source)),
      wake_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

TreeWatcher::~TreeWatcher() {
    for (const auto& [watch, watched] : watches_)
        source_->RemoveWatch(watch);
    if (wake_ >= 0)
        close(wake_);
}

std::string TreeWatcher::LinuxPath(std::size_t root, const std::string& relative) const {
    const std::string base = roots_[root].string();
    return relative.empty() ? base : base + "/" + relative;
}

void TreeWatcher::ExcludeFolder(const std::filesystem::path& folder) {
    excluded_.push_back(folder.lexically_normal().string());
    // Normalising keeps a trailing slash: "/srv/x/../cache/" becomes "/srv/cache/". It has to go,
    // because IsInside expects the slash right after the folder's length. Exclude folders before
    // adding roots, as the walk in AddRoot sets watches by this list.
    if (excluded_.back().size() > 1 && excluded_.back().back() == '/')
        excluded_.back().pop_back();
}

bool TreeWatcher::IsExcluded(std::size_t root, const std::string& relative) const {
    if (excluded_.empty())
        return false;
    const std::string path = LinuxPath(root, relative);
    return std::any_of(excluded_.begin(), excluded_.end(),
                       [&path](const std::string& folder) { return IsInside(path, folder); });
}

bool TreeWatcher::AddRoot(const std::filesystem::path& root, int* error) {
    // The root takes its index even when watching it fails, so indexes in records follow the order
    // of the AddRoot calls. A failed root keeps -1 as its watch.
    roots_.push_back(root);
    rootWatches_.push_back(-1);
    const std::size_t index = roots_.size() - 1;
    int failure = 0;
    if (source_->Descriptor() < 0) {
        failure = EMFILE;
    } else {
        const int watch = source_->AddWatch(root.string());
        if (watch < 0) {
            failure = errno;
        } else {
            rootWatches_[index] = watch;
            // An empty relative path marks the root folder itself; ProcessBuffer relies on this to
            // tell a lost root from a lost subfolder.
            watches_[watch] = Watched{index, ""};
            // The watch limit met here leaves folders unwatched from the start: told by
            // the next read, as it is later.
            ChangeBatch refused;
            // What is already in the tree is no change, so contents are not reported; the local
            // batch only collects folders refused by the watch limit.
            WatchTree(index, "", &refused, false);
            unwatchedAtStart_.insert(unwatchedAtStart_.end(), refused.unwatchedFolders.begin(),
                                     refused.unwatchedFolders.end());
        }
    }
    if (error)
        *error = failure;
    return failure == 0;
}

// Watches the folders below `relative` (whose own watch exists).
void TreeWatcher::WatchTree(std::size_t root, const std::string& relative, ChangeBatch* batch,
                            bool reportContents) {
    std::vector<std::string> below;
    {
        // Closed before the levels below are walked: a deep tree must not hold a
        // descriptor per level.
        FolderListing listing(LinuxPath(root, relative), false);
        ListedEntry entry;
        // Records come level by level within a folder: for a new folder "a" holding "b" and "f",
        // both of these are added before "a/b/g".
        while (listing.Next(entry)) {
            const std::string child = Join(relative, std::string(entry.name));
            const bool isFolder = entry.type == EntryType::Folder;
            if (IsExcluded(root, child))
                continue;
            if (reportContents && batch)
                batch->records.push_back(ChangeRecord{root, ChangeAction::Added, child, isFolder});
            if (isFolder)
                below.push_back(child);
        }
    }
    for (const auto& child : below) {
        const int watch = source_->AddWatch(LinuxPath(root, child));
        if (watch < 0) {
            // A folder gone meanwhile is no loss; the watch limit is.
            if (errno == ENOSPC && batch)
                batch->unwatchedFolders.push_back(LinuxPath(root, child));
            continue;
        }
        // The watch is set before the folder is listed by the call below, so an entry made in
        // between shows up in the listing or as an event. If the folder is already watched,
        // inotify returns the same number and the entry is simply rewritten.
        watches_[watch] = Watched{root, child};
        WatchTree(root, child, batch, reportContents);
    }
}

void TreeWatcher::Stop() {
    // The flag is set before the write, so a Read woken by the descriptor finds it set.
    stopped_ = true;
    const std::uint64_t one = 1;
    if (wake_ >= 0)
        [[maybe_unused]] auto written = write(wake_, &one, sizeof one);
}

bool TreeWatcher::IsStopped() const { return stopped_; }

bool TreeWatcher::DataWaiting() const {
    // A zero timeout only asks whether events are queued and never waits.
    pollfd more = {source_->Descriptor(), POLLIN, 0};
    return poll(&more, 1, 0) > 0;
}

// Appends to the batch without clearing it. Changes can come back with nothing added, for instance
// when the events all concerned excluded folders. A negative timeout waits without limit, and a
// wait cut short by a signal starts again with the full timeout.
TreeWatcher::ReadResult TreeWatcher::Read(ChangeBatch& batch, int timeoutMilliseconds) {
    if (buffer_.empty())
        buffer_.resize(BufferSize);
    if (!unwatchedAtStart_.empty() && !stopped_) {
        batch.unwatchedFolders.insert(batch.unwatchedFolders.end(), unwatchedAtStart_.begin(),
                                      unwatchedAtStart_.end());
        unwatchedAtStart_.clear();
        return ReadResult::Changes;
    }
    while (!stopped_) {
        pollfd waits[2] = {{source_->Descriptor(), POLLIN, 0}, {wake_, POLLIN, 0}};
        const int ready = poll(waits, 2, timeoutMilliseconds);
        // Checked before the poll result, so a stop wins over events that arrived at the same
        // time.
        if (stopped_)
            return ReadResult::Stopped;
        if (ready == 0)
            return ReadResult::TimedOut;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0 || (waits[0].revents & (POLLERR | POLLNVAL)))
            return ReadResult::Failed;
        if (!(waits[0].revents & POLLIN))
            continue;
        // A move split over two reads is completed by the next one.
        do {
            const long size = source_->Read(buffer_.data(), buffer_.size());
            if (size < 0 && errno != EAGAIN && errno != EINTR)
                return ReadResult::Failed;
            if (size > 0)
                ProcessBuffer(buffer_.data(), size, batch);
        } while (!pendingMoves_.empty() && DataWaiting());
        // Unpaired moves must be settled before returning, because their placeholder indexes refer
        // to this batch and the next call may be given another.
        FlushUnpairedMoves(batch);
        // Drops the removals that OnMovedTo blanked. They are erased only here, since erasing them
        // earlier would shift the indexes held by other pending moves.
        std::erase_if(batch.records, [](const ChangeRecord& record) { return record.name.empty(); });
        return ReadResult::Changes;
    }
    return ReadResult::Stopped;
}

void TreeWatcher::ProcessBuffer(const char* data, long size, ChangeBatch& batch) {
    long offset = 0;
    while (offset + static_cast<long>(sizeof(inotify_event)) <= size) {
        inotify_event event;
        // Copied out because a record in a byte buffer need not be aligned for the struct.
        std::memcpy(&event, data + offset, sizeof event);
        const long recordSize = static_cast<long>(sizeof(inotify_event) + event.len);
        if (offset + recordSize > size)
            return;
        // The name follows the fixed part, padded with zeros.
        std::string name(data + offset + sizeof(inotify_event), event.len);
        // The length counts the padding: a 16-byte fixed part with len 16 advances the offset by
        // 32, while "a.txt" and its 11 zeros shrink to 5 characters.
        name.resize(std::strlen(name.c_str()));
        offset += recordSize;
        // The overflow event carries watch -1, which the lookup below would discard, so it is
        // tested first.
        if (event.mask & IN_Q_OVERFLOW) {
            batch.overflowed = true;
            continue;
        }
        const auto found = watches_.find(event.wd);
        // Events may still be queued for a watch already forgotten, including the IN_IGNORED that
        // its removal causes.
        if (found == watches_.end())
            continue;
        // A copy, because handling the event can erase or rewrite this very entry.
        const Watched directory = found->second;
        const bool isRoot = directory.relative.empty() && rootWatches_[directory.root] == event.wd;
        // For a subfolder, the parent's events report the deletion or move, so only IN_IGNORED,
        // the last event of a watch, drops its entry. A root has no watched parent to report it,
        // so any of the three loses it.
        if (event.mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF)) {
            if (isRoot)
                LoseRoot(directory.root, batch);
            else if (event.mask & IN_IGNORED)
                watches_.erase(event.wd);
            continue;
        }
        if (name.empty())
            continue;
        const bool isFolder = (event.mask & IN_ISDIR) != 0;
        std::string relative = Join(directory.relative, name);
        if (IsExcluded(directory.root, relative))
            continue;
        if (event.mask & IN_MOVED_FROM) {
            // The folder's watches are taken now: another folder may take its name before
            // the move is settled.
            pendingMoves_[event.cookie] =
                PendingMove{batch.records.size(), directory.root, relative, isFolder,
                            isFolder ? WatchesUnder(directory.root, relative) : std::vector<int>{}};
            // Lands at the index just stored: with three records in the batch, the placeholder is
            // 3. It stands as a plain removal unless the second half arrives.
            batch.records.push_back(
                ChangeRecord{directory.root, ChangeAction::Removed, relative, isFolder});
            continue;
        }
        if (event.mask & IN_MOVED_TO) {
            OnMovedTo(directory, std::move(relative), event.cookie, isFolder, batch);
            continue;
        }
        if (event.mask & IN_CREATE) {
            batch.records.push_back(ChangeRecord{directory.root, ChangeAction::Added, relative, isFolder});
            if (isFolder) {
                // Things may be put into the new folder before this watch exists; the walk that
                // follows finds and watches such subfolders.
                const int watch = source_->AddWatch(LinuxPath(directory.root, relative));
                if (watch >= 0) {
                    watches_[watch] = Watched{directory.root, relative};
                    WatchTree(directory.root, relative, &batch,
                              options_.reportContentsOfNewFolders);
                } else if (errno == ENOSPC) {
                    batch.unwatchedFolders.push_back(LinuxPath(directory.root, relative));
                }
            }
            continue;
        }
        if (event.mask & IN_DELETE) {
            // A deleted folder's own watch needs no work here, as its IN_IGNORED clears the entry.
            batch.records.push_back(ChangeRecord{directory.root, ChangeAction::Removed, relative, isFolder});
            continue;
        }
        if (event.mask & (IN_MODIFY | IN_ATTRIB))
            batch.records.push_back(ChangeRecord{directory.root, ChangeAction::Modified, relative, isFolder});
    }
}

// Settles the second half of a move. Only a first half with the same cookie and the same root
// makes a rename; otherwise the entry counts as added, and a folder is watched afresh with its
// subtree.
void TreeWatcher::OnMovedTo(const Watched& directory, std::string relative, std::uint32_t cookie,
                            bool isFolder, ChangeBatch& batch) {
    const auto pending = pendingMoves_.find(cookie);
    if (pending == pendingMoves_.end() || pending->second.root != directory.root) {
        if (pending != pendingMoves_.end()) {
            // Between two roots: gone from one (its removal stays), new in the other.
            ForgetWatches(pending->second.watches);
            pendingMoves_.erase(pending);
        }
        // Moved in from outside the watched trees: new to us.
        batch.records.push_back(ChangeRecord{directory.root, ChangeAction::Added, relative, isFolder});
        if (!isFolder)
            return;
        const int watch = source_->AddWatch(LinuxPath(directory.root, relative));
        if (watch < 0) {
            if (errno == ENOSPC)
                batch.unwatchedFolders.push_back(LinuxPath(directory.root, relative));
            return;
        }
        watches_[watch] = Watched{directory.root, relative};
        WatchTree(directory.root, relative, &batch, options_.reportContentsOfNewFolders);
        return;
    }
    const PendingMove from = pending->second;
    pendingMoves_.erase(pending);
    // The pair goes where its second half is; the stand-in removal goes (an empty name).
    batch.records[from.placeholder].name.clear();
    // Inotify watches follow the folder itself, not its path, so they stay valid after a rename
    // and only the stored paths change.
    RenameWatches(from.watches, from.relative, relative);
    batch.records.push_back(ChangeRecord{from.root, ChangeAction::RenamedOldName, from.relative, isFolder});
    batch.records.push_back(ChangeRecord{directory.root, ChangeAction::RenamedNewName, relative, isFolder});
}

void TreeWatcher::FlushUnpairedMoves(ChangeBatch&) {
    // Moved out of the watched trees: gone for us; the removal stands where it happened.
    auto moves = std::move(pendingMoves_);
    pendingMoves_.clear();
    // These watches would go on following the folder in its new place and report changes under its
    // old path.
    for (const auto& [cookie, move] : moves)
        ForgetWatches(move.watches);
}

std::vector<int> TreeWatcher::WatchesUnder(std::size_t root, const std::string& relative) const {
    std::vector<int> found;
    for (const auto& [watch, watched] : watches_) {
        // Matches the folder itself as well as everything below it, by comparing every stored
        // path.
        if (watched.root == root && !relative.empty() && IsInside(watched.relative, relative))
            found.push_back(watch);
    }
    return found;
}

void TreeWatcher::ForgetWatches(const std::vector<int>& watches) {
    for (const int watch : watches) {
        // A watch whose entry is already gone is not removed a second time.
        if (watches_.erase(watch) > 0)
            source_->RemoveWatch(watch);
    }
}

void TreeWatcher::RenameWatches(const std::vector<int>& watches, const std::string& from,
                                const std::string& to) {
    for (const int watch : watches) {
        const auto found = watches_.find(watch);
        if (found == watches_.end() || !IsInside(found->second.relative, from))
            continue;
        // From "a/b" to "c", the path "a/b/d" keeps "/d" and becomes "c/d", and "a/b" itself
        // becomes "c".
        found->second.relative = to + found->second.relative.substr(from.size());
    }
}

void TreeWatcher::LoseRoot(std::size_t root, ChangeBatch& batch) {
    // One deletion can raise several events for the root; the -1 makes sure it is listed as lost
    // only once.
    if (rootWatches_[root] < 0)
        return;
    rootWatches_[root] = -1;
    for (auto it = watches_.begin(); it != watches_.end();) {
        if (it->second.root != root) {
            ++it;
            continue;
        }
        // The number is handed over before the erase, which destroys the entry holding it.
        source_->RemoveWatch(it->first);
        it = watches_.erase(it);
    }
    batch.lostRoots.push_back(root);
}

} // namespace platform
