#pragma once

// What a queue holds: its path tree, the files ordered by priority, the crawl
// cursor and the running counts the status report reads.

#include "kessaro_crawler/crawler/crawler_utilities.h"
#include "kessaro_crawler/crawler/file_queue_entry.h"
#include "kessaro_crawler/crawler/path_node_tree.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tvn::crawler {

// How the crawl asks for its next directory and records its progress.
class CrawlingState {
public:
    virtual ~CrawlingState() = default;
    // An empty path when nothing is left to crawl.
    virtual void GetNextDirectoryToCrawl(std::u16string& path, bool& forced) = 0;
    virtual void MarkDirectoryCrawled(const std::u16string& path) = 0;
    virtual void AddDirectories(const std::vector<std::u16string>& paths, bool keepState,
                                bool forced) = 0;
    virtual void AddDirectory(const std::u16string& path, bool forced, bool subtree) = 0;
    virtual void RemoveDirectory(const std::u16string& path) = 0;
    virtual bool HasForcedNode(const std::u16string& path) = 0;
};

class NativeBackupQueueContainerTree : public CrawlingState {
public:
    NativeBackupQueueContainerTree();
    ~NativeBackupQueueContainerTree() override;

    void GetNextDirectoryToCrawl(std::u16string& path, bool& forced) override;
    void MarkDirectoryCrawled(const std::u16string& path) override;
    void AddDirectories(const std::vector<std::u16string>& paths, bool keepState,
                        bool forced) override;
    void AddDirectory(const std::u16string& path, bool forced, bool subtree) override;
    void RemoveDirectory(const std::u16string& path) override;
    bool HasForcedNode(const std::u16string& path) override;

    // The entries carry their full paths.
    void AddEntry(const FileQueueEntry& entry);
    void AddOrReplaceEntry(const FileQueueEntry& entry);
    // The same for an entry stored at `path`, whatever path it carries.
    void AddEntry(std::u16string_view path, const FileQueueEntry& entry);
    void AddOrReplaceEntry(std::u16string_view path, const FileQueueEntry& entry);
    void RemoveFileEntry(const std::u16string& path);
    // The file stored at `path`: its entry copied out as GetEntry copies it, and true. When
    // none is, the entry `make` gives is stored as AddEntry stores it, with the walk that
    // found the file missing, and false; `make` runs under the lock. A directory standing
    // at the path: nothing is stored, false.
    bool FindOrAddEntry(std::u16string_view path, FileQueueEntry& stored,
                        const std::function<FileQueueEntry()>& make);

    // Copies with the node's full path set.
    bool GetTopEntry(FileQueueEntry& entry);
    bool GetLastEntry(FileQueueEntry& entry);
    bool GetEntryAt(std::uint64_t position, FileQueueEntry& entry);
    // The entry that follows `previous` (path and priority as it was copied
    // out) in priority order; one that left the queue since is followed by
    // the first entry of a lower priority. False at the end. A walk through
    // the queue costs one step per entry, not one per position.
    bool GetEntryAfter(const FileQueueEntry& previous, FileQueueEntry& entry);
    bool GetEntry(const std::u16string& path, FileQueueEntry& entry);
    bool Contains(const std::u16string& path);
    // Whether the entry of this path stands among the first `count` of the priority order.
    bool IsAmongFirst(const std::u16string& path, std::size_t count);

    // The extension without its dot, compared without regard to case.
    void ScaleExtensionPriority(const std::u16string& extension, double factor);
    void ResetFailureState();
    // Clears these bits of every entry's flags.
    void ClearEntryFlags(std::uint8_t bits);
    void Clear();
    void RebuildIndex();

    // Writes the whole tree as one node stream. The stream goes to a new file
    // beside the target that replaces it only once complete and on disk: a
    // failed or killed save leaves the old file. Failures raise.
    void Save(const std::u16string& path);
    // Reads a stream written by Save and merges what is held now into it
    // (current entries win). False, logged, and nothing changed when the file
    // cannot be read or is damaged.
    bool Load(const std::u16string& path);

    // Merges the current tree into a loaded one and takes it; the loaded
    // root's children are to have no parent.
    void AdoptLoadedTree(std::unique_ptr<PathNodeDirectory> loaded);
    // Runs under the lock with the root, for writing the tree out.
    void WithRoot(const std::function<void(PathNodeDirectory& root)>& action);

    // Copies of every entry, paths set, in the order of the tree walk; under
    // the lock, so the action must not wait for another thread.
    void ForEachEntry(const std::function<void(const FileQueueEntry& entry)>& action);
    // Removes every entry the predicate picks; the rest stays.
    void RemoveEntriesIf(const std::function<bool(const FileQueueEntry& entry)>& pick);
    // Held by a caller that needs several operations to happen as one.
    CriticalSection& Lock() { return lock; }

    std::size_t EntryCount();
    std::int32_t stampedCount();
    std::int32_t stampedByGroup(int group);
    std::int32_t entriesByGroup(int group);
    std::int64_t totalBytes();

private:
    // Highest priority first; files of equal priority in the order they were indexed, as one
    // run each. Defined with the container.
    struct PriorityIndex;

    PathNode* AddDirectoryNode(const std::u16string& path, bool keepState, bool forced);
    void IndexFileNode(PathNodeFile* node);
    // A file node just made: takes the entry, indexed and counted.
    void StoreNewEntry(PathNodeFile* node, const FileQueueEntry& entry);
    // The node's flags, index place and counts follow its stored entry.
    void IndexStoredEntry(PathNodeFile* node);
    // The same, the node taken away again when the entry cannot be stored.
    void StoreMadeEntry(PathNodeFile* node, const FileQueueEntry& entry);
    void DropMadeNode(PathNodeFile* node);
    // A queued file's node takes the entry as a new one, last of its priority; when the entry
    // cannot be stored, the node stays as it was.
    void StoreEntryAnew(PathNodeFile* node, const FileQueueEntry& entry);
    void RemoveFromIndex(PathNodeFile* node);
    void EmptyIndex();
    void AddToIndex(PathNodeFile* node);
    // `path` is the file's node's name: the group reads only its extension, and a path a
    // peer spelt with stray separators would group it apart. A name allocates nothing, so a
    // walk over many files cannot stop half way.
    void CountAdded(const FileQueueEntry& entry, std::u16string_view path);
    void CountRemoved(const FileQueueEntry& entry, std::u16string_view path);
    void CountReplaced(std::uint64_t storedQueuedTime, const FileQueueEntry& replacement,
                       std::u16string_view path);
    // Takes the files below the node out of the index and the counts; the caller then
    // drops the node with all below it.
    void UnindexSubtreeFiles(PathNode* node);
    bool CopyOut(PathNodeFile* node, FileQueueEntry& entry);
    void ResetCounts();
    // Lookups and inserts of a path that start at the folder the last one reached when the
    // path lies in it: a crawl and the queue manager ask about the files of one folder in a
    // row, so their folder is not looked up from the root for each.
    PathNode* FindNode(std::u16string_view path);
    PathNode* InsertNode(std::u16string_view path, PathNodeFactoryBase& factory);
    PathNode* LastFolderOf(std::u16string_view path, std::u16string_view& name) const;
    void RememberFolderOf(PathNode* node, std::u16string_view path);
    // Called whenever a node may go: the remembered folder may be among them.
    void ForgetLastFolder() { lastFolder = nullptr; }

    std::unique_ptr<PriorityIndex> priorityIndex;
    CriticalSection lock;
    std::unique_ptr<PathNodeDirectory> root;
    PathNode* cursor = nullptr;
    PathNode* lastFolder = nullptr;
    std::u16string lastFolderPath;
    std::int32_t stampedCount_ = 0;
    std::array<std::int32_t, 3> stampedByGroup_{};
    std::array<std::int32_t, 3> entriesByGroup_{};
    std::int64_t totalBytes_ = 0;
};

} // namespace tvn::crawler
