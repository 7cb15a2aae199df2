#pragma once

// Watches folder trees for changes with inotify and gives them as change
// records in the form of the Windows directory-change reads: an action (added,
// removed, modified, old name, new name) and the name relative to its root.
// inotify watches one folder at a time, so every folder of a tree gets its own
// watch, added for folders that are created or moved in, and renamed along with
// its folder. The two halves of a move inside the watched trees come out next
// to each other in one batch; a move out of the trees is a removal and a move
// in a creation. Links are reported, never followed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Where the watch events come from: inotify here; tests may wrap it.
class WatchEventSource {
public:
    virtual ~WatchEventSource() = default;
    // A descriptor that turns readable when events wait; -1 when it failed.
    virtual int Descriptor() const = 0;
    // The watch descriptor, or -1 with errno set.
    virtual int AddWatch(const std::string& directory) = 0;
    virtual void RemoveWatch(int watch) = 0;
    // Bytes of whole inotify_event records; 0 or less when none.
    virtual long Read(char* buffer, std::size_t size) = 0;
};

std::unique_ptr<WatchEventSource> MakeInotifyEventSource();

// The actions of the directory-change records, numbered as they are.
enum class ChangeAction : std::uint32_t {
    Added = 1,
    Removed = 2,
    Modified = 3,
    RenamedOldName = 4,
    RenamedNewName = 5,
};

struct ChangeRecord {
    std::size_t root = 0; // index of the root, in the order of AddRoot
    ChangeAction action = ChangeAction::Modified;
    std::string name; // relative to the root, "/" between elements, bytes on disk
    bool isFolder = false;
};

// What one Read gave besides its records.
struct ChangeBatch {
    std::vector<ChangeRecord> records;
    // The kernel's queue overflowed: changes were lost, every root needs a full look.
    bool overflowed = false;
    // Roots deleted or moved away since the last read; they give nothing more.
    std::vector<std::size_t> lostRoots;
    // Folders that could not be watched (the watch limit, ENOSPC): their changes are missed.
    std::vector<std::string> unwatchedFolders;
};

class TreeWatcher {
public:
    struct Options {
        // Report the entries found in a new folder when its watch is added, as
        // they may have appeared before the watch.
        bool reportContentsOfNewFolders = false;
    };

    TreeWatcher();
    explicit TreeWatcher(Options options,
                         std::unique_ptr<WatchEventSource> source = MakeInotifyEventSource());
    ~TreeWatcher();
    TreeWatcher(const TreeWatcher&) = delete;
    TreeWatcher& operator=(const TreeWatcher&) = delete;

    // A folder that, with all below it, is neither watched nor reported (a backup
    // kept inside a watched tree); before AddRoot.
    void ExcludeFolder(const std::filesystem::path& folder);

    // Watches `root` and every folder below it; its index is the number of roots
    // added before it, also when it fails. Fails with errno (ENOENT, ENOTDIR,
    // EACCES, ENOSPC for the watch limit) when the root itself cannot be watched.
    bool AddRoot(const std::filesystem::path& root, int* error = nullptr);

    enum class ReadResult { Changes, Stopped, Failed, TimedOut };
    // Blocks until changes come, the watcher is stopped, reading fails (the batch
    // then tells nothing) or, with a timeout, that many milliseconds pass. A batch
    // may be empty but for its flags. The first read after AddRoot tells at once the
    // folders that could not be watched then.
    ReadResult Read(ChangeBatch& batch, int timeoutMilliseconds = -1);
    // From any thread: a blocked Read returns Stopped at once, as do all later ones.
    void Stop();
    bool IsStopped() const;

    // The folders watched now (for tests).
    std::size_t WatchCount() const { return watches_.size(); }

private:
    struct Watched {
        std::size_t root;
        std::string relative; // "" for the root itself
    };
    struct PendingMove {
        std::size_t placeholder; // the removal standing in the batch until the pair shows
        std::size_t root;
        std::string relative;
        bool isFolder;
        std::vector<int> watches; // the moved folder's, taken when it left its place
    };

    void WatchTree(std::size_t root, const std::string& relative, ChangeBatch* batch,
                   bool reportContents);
    std::string LinuxPath(std::size_t root, const std::string& relative) const;
    void ProcessBuffer(const char* data, long size, ChangeBatch& batch);
    void OnMovedTo(const Watched& directory, std::string relative, std::uint32_t cookie,
                   bool isFolder, ChangeBatch& batch);
    void FlushUnpairedMoves(ChangeBatch& batch);
    std::vector<int> WatchesUnder(std::size_t root, const std::string& relative) const;
    void ForgetWatches(const std::vector<int>& watches);
    void RenameWatches(const std::vector<int>& watches, const std::string& from,
                       const std::string& to);
    void LoseRoot(std::size_t root, ChangeBatch& batch);
    bool DataWaiting() const;
    bool IsExcluded(std::size_t root, const std::string& relative) const;

    Options options_;
    std::unique_ptr<WatchEventSource> source_;
    int wake_ = -1;
    std::atomic<bool> stopped_{false};
    std::vector<std::filesystem::path> roots_;
    std::vector<std::string> excluded_;
    std::vector<int> rootWatches_;
    std::map<int, Watched> watches_;
    std::map<std::uint32_t, PendingMove> pendingMoves_;
    std::vector<char> buffer_;
    // Folders whose watch was refused while a root was added, for the next Read to tell.
    std::vector<std::string> unwatchedAtStart_;
};

} // namespace platform
