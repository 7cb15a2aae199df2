#include "kessaro_crawler/crawler/crawling_state.h"

#include "kessaro_crawler/crawler/crawler_log.h"
#include "kessaro_crawler/crawler/crawler_utilities.h"
#include "kessaro_crawler/crawler/file_objects.h"
#include "kessaro_crawler/crawler/queue_state_stream.h"
#include "kessaro_crawler/upload/post_form.h"
#include "platform/files/replacing_file.h"
#include "platform/places/places.h"

#include <boost/intrusive/set.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace tvn::crawler {

namespace {

// A name the platform's clean-up of interrupted saves recognises, so that a
// save killed midway leaves nothing behind for long.
std::u16string TemporaryNameBeside(const std::u16string& path) {
    static std::atomic<unsigned> counter{0};
    const std::string suffix = ".incomplete-" + std::to_string(::getpid()) + "-" +
                               std::to_string(counter.fetch_add(1));
    return path + std::u16string(suffix.begin(), suffix.end());
}

// Directories on the way and a file at the end, as PathNodeFactoryConcrete
// makes them; tells whether the file at the end was made now.
class FileNodeMaker : public PathNodeFactoryConcrete {
public:
    std::unique_ptr<PathNode> Create(PathNode* parent, std::u16string_view name,
                                     bool isIntermediate) override {
        made = !isIntermediate;
        return PathNodeFactoryConcrete::Create(parent, name, isIntermediate);
    }
    bool made = false;
};

} // namespace

// A tree of runs, one for each priority, each run a ring of its files in the order they were
// indexed: a file joins the end of its run, and a run's first file that leaves hands its
// place in the tree to the next one. No step allocates. Nodes are unlinked without a
// comparison, so a node whose priority has just changed can still leave.
struct NativeBackupQueueContainerTree::PriorityIndex {
    // Higher first. A NaN (from a damaged state file) goes after every number: equal to all
    // of them, it would be refused by the index, or break it.
    static bool Before(float left, float right) { return left > right || (right != right && left == left); }
    // Whether two priorities share a run: equal ones (-0.0 and +0.0 among them), or two NaNs.
    static bool SamePriority(float left, float right) {
        return left == right || (left != left && right != right);
    }
    // The first files of runs, and priorities, in the index's order.
    struct RunOrder {
        bool operator()(const PathNodeFile& left, const PathNodeFile& right) const {
            return Before(left.entry.priority, right.entry.priority);
        }
        bool operator()(float left, const PathNodeFile& right) const { return Before(left, right.entry.priority); }
        bool operator()(const PathNodeFile& left, float right) const { return Before(left.entry.priority, right); }
    };
    // Normal links: emptying the tree touches none of its nodes, so it may be cleared after
    // they went.
    using Runs = boost::intrusive::set<
        PathNodeFile,
        boost::intrusive::member_hook<PathNodeFile, decltype(PathNodeFile::indexHook), &PathNodeFile::indexHook>,
        boost::intrusive::compare<RunOrder>>;

    bool empty() const { return count == 0; }
    std::size_t size() const { return count; }
    PathNodeFile* First() { return runs.empty() ? nullptr : &*runs.begin(); }
    PathNodeFile* Last() { return runs.empty() ? nullptr : runs.rbegin()->runPrev; }

    // Null after the last one.
    PathNodeFile* After(PathNodeFile* node) {
        PathNodeFile* next = node->runNext;
        if (next->indexPlace != IndexPlace::LeadsRun)
            return next;
        const auto run = std::next(runs.iterator_to(*next));
        return run == runs.end() ? nullptr : &*run;
    }

    // The first file of a priority lower than this one (NaN counting lowest); null for none.
    PathNodeFile* FirstBelow(float priority) {
        const auto run = runs.upper_bound(priority, RunOrder{});
        return run == runs.end() ? nullptr : &*run;
    }

    void Add(PathNodeFile* node) {
        const float priority = node->entry.priority;
        // Files of one priority come in runs (a folder's files share their times): the run
        // joined last is tried before the tree is searched.
        PathNodeFile* first = lastJoined && SamePriority(lastJoined->entry.priority, priority) ? lastJoined : nullptr;
        if (!first) {
            const auto at = runs.lower_bound(priority, RunOrder{});
            if (at != runs.end() && SamePriority(at->entry.priority, priority)) {
                first = &*at;
            } else {
                runs.insert_before(at, *node);
                node->runNext = node->runPrev = node;
                node->indexPlace = IndexPlace::LeadsRun;
                lastJoined = node;
                ++count;
                return;
            }
        }
        PathNodeFile* last = first->runPrev;
        node->runPrev = last;
        node->runNext = first;
        last->runNext = node;
        first->runPrev = node;
        node->indexPlace = IndexPlace::InRun;
        lastJoined = first;
        ++count;
    }

    void Remove(PathNodeFile* node) {
        if (node->indexPlace == IndexPlace::Outside)
            return;
        PathNodeFile* next = node->runNext;
        if (node->indexPlace == IndexPlace::LeadsRun) {
            PathNodeFile* heir = next == node ? nullptr : next;
            if (heir) {
                runs.replace_node(runs.iterator_to(*node), *heir);
                heir->indexPlace = IndexPlace::LeadsRun;
            } else {
                runs.erase(runs.iterator_to(*node));
            }
            if (lastJoined == node)
                lastJoined = heir;
        }
        node->runPrev->runNext = next;
        next->runPrev = node->runPrev;
        node->indexPlace = IndexPlace::Outside;
        --count;
    }

    // The nodes keep their places: each is indexed again or goes with its tree.
    void Clear() {
        runs.clear();
        count = 0;
        lastJoined = nullptr;
    }

    Runs runs;
    std::size_t count = 0;
    // The first file of the run a file joined last, while that run stands.
    PathNodeFile* lastJoined = nullptr;
};

NativeBackupQueueContainerTree::NativeBackupQueueContainerTree()
    : priorityIndex(std::make_unique<PriorityIndex>()), root(std::make_unique<PathNodeDirectory>()) {}

NativeBackupQueueContainerTree::~NativeBackupQueueContainerTree() = default;

PathNode* NativeBackupQueueContainerTree::AddDirectoryNode(const std::u16string& path,
                                                           bool keepState, bool forced) {
    // Ancestors made on the way are never crawled themselves.
    PathNodeFactoryConcreteDirectory factory(true);
    PathNode* node = PathNode::InsertPath(root.get(), path, factory);
    PathNodeDirectory* directory = node->AsDirectory();
    if (directory && !keepState)
        directory->crawled = false;
    if (forced)
        node->flags |= PathNodeForced;
    return node;
}

void NativeBackupQueueContainerTree::CountAdded(const FileQueueEntry& entry,
                                                std::u16string_view path) {
    if (entry.flags & FileQueueEntrySecondary)
        return;
    const int group = CategoryGroupOf(path);
    totalBytes_ += entry.fileSize;
    if (entry.queuedTime != 0) {
        ++stampedCount_;
        ++stampedByGroup_[group];
    }
    ++entriesByGroup_[group];
}

void NativeBackupQueueContainerTree::CountRemoved(const FileQueueEntry& entry,
                                                  std::u16string_view path) {
    if (entry.flags & FileQueueEntrySecondary)
        return;
    const int group = CategoryGroupOf(path);
    totalBytes_ -= entry.fileSize;
    if (entry.queuedTime != 0) {
        --stampedCount_;
        --stampedByGroup_[group];
    }
    --entriesByGroup_[group];
}

void NativeBackupQueueContainerTree::CountReplaced(std::uint64_t storedQueuedTime,
                                                   const FileQueueEntry& replacement,
                                                   std::u16string_view path) {
    if (replacement.flags & FileQueueEntrySecondary)
        return;
    if (replacement.queuedTime == storedQueuedTime)
        return;
    ++stampedCount_;
    ++stampedByGroup_[CategoryGroupOf(path)];
}

void NativeBackupQueueContainerTree::AddToIndex(PathNodeFile* node) {
    priorityIndex->Add(node);
}

void NativeBackupQueueContainerTree::IndexFileNode(PathNodeFile* node) {
    AddToIndex(node);
    CountAdded(node->entry, node->name.View());
}

void NativeBackupQueueContainerTree::RemoveFromIndex(PathNodeFile* node) {
    priorityIndex->Remove(node);
}

void NativeBackupQueueContainerTree::EmptyIndex() {
    priorityIndex->Clear();
}

void NativeBackupQueueContainerTree::UnindexSubtreeFiles(PathNode* node) {
    // The nodes stay where they are: unlinked one by one, each would move every file
    // after it in its folder's list, and the caller drops the subtree whole.
    for (PathNodeFile* file : PathNode::CollectFiles(node)) {
        RemoveFromIndex(file);
        CountRemoved(file->entry, file->name.View());
    }
}

PathNode* NativeBackupQueueContainerTree::LastFolderOf(std::u16string_view path,
                                                      std::u16string_view& name) const {
    // Compared as bytes: a wide compare goes unit by unit, and the folder is most of the path.
    const std::size_t length = lastFolderPath.size();
    if (!lastFolder || path.size() <= length + 1 || path[length] != u'\\' ||
        std::memcmp(path.data(), lastFolderPath.data(), length * sizeof(char16_t)) != 0)
        return nullptr;
    name = path.substr(lastFolderPath.size() + 1);
    // Only a plain name: anything else takes the walk from the root.
    if (FindAsciiUnit(name, u'\\') != std::u16string_view::npos)
        return nullptr;
    return lastFolder;
}

void NativeBackupQueueContainerTree::RememberFolderOf(PathNode* node, std::u16string_view path) {
    // A network path splits its own way, and a child of the root has no folder to keep.
    if (!node || !node->parent || HoldsSeparatorPair(path))
        return;
    const std::size_t slash = path.rfind(u'\\');
    if (slash == std::u16string_view::npos || slash == 0 || slash + 1 == path.size())
        return;
    lastFolder = node->parent;
    lastFolderPath.assign(path.substr(0, slash));
}

PathNode* NativeBackupQueueContainerTree::FindNode(std::u16string_view path) {
    std::u16string_view name;
    if (PathNode* folder = LastFolderOf(path, name))
        return PathNode::FindChild(folder, name);
    PathNode* found = PathNode::FindPath(root.get(), path);
    RememberFolderOf(found, path);
    return found;
}

PathNode* NativeBackupQueueContainerTree::InsertNode(std::u16string_view path,
                                                     PathNodeFactoryBase& factory) {
    std::u16string_view name;
    if (PathNode* folder = LastFolderOf(path, name))
        return PathNode::InsertChild(folder, root.get(), name, factory, false);
    PathNode* node = PathNode::InsertPath(root.get(), path, factory);
    RememberFolderOf(node, path);
    return node;
}

void NativeBackupQueueContainerTree::GetNextDirectoryToCrawl(std::u16string& path,
                                                             bool& forced) {
    CriticalSectionLock hold(lock);
    PathNodeDirectory* next = cursor ? PathNode::FindNextUncrawledFrom(cursor, root.get()) : nullptr;
    // A directory put up behind the cursor is found by a search from the top.
    if (!next)
        next = PathNode::FindNextUncrawled(root.get(), root.get());
    cursor = next;
    if (!next) {
        path.clear();
        forced = false;
        return;
    }
    path = PathNode::GetFullPath(next);
    forced = next->IsForced();
}

void NativeBackupQueueContainerTree::MarkDirectoryCrawled(const std::u16string& path) {
    CriticalSectionLock hold(lock);
    PathNode* node = PathNode::FindPath(root.get(), path);
    if (!node || !node->AsDirectory())
        return;
    node->AsDirectory()->crawled = true;
}

void NativeBackupQueueContainerTree::AddDirectories(const std::vector<std::u16string>& paths,
                                                    bool keepState, bool forced) {
    for (const auto& path : paths) {
        CriticalSectionLock hold(lock);
        AddDirectoryNode(path, keepState, forced);
    }
}

void NativeBackupQueueContainerTree::AddDirectory(const std::u16string& given, bool forced,
                                                  bool subtree) {
    if (given.empty())
        return;
    std::u16string path = given;
    if (path.back() == u'\\')
        path.pop_back();
    CriticalSectionLock hold(lock);
    PathNode* node = PathNode::FindPath(root.get(), path);
    if (!node || node == root.get()) {
        AddDirectoryNode(path, false, forced);
        return;
    }
    if (forced)
        node->flags |= PathNodeForced;
    PathNodeDirectory* directory = node->AsDirectory();
    if (!directory)
        return;
    if (subtree)
        PathNode::MarkSubtreeForCrawl(directory, forced);
    else
        directory->crawled = false;
}

void NativeBackupQueueContainerTree::RemoveDirectory(const std::u16string& path) {
    CriticalSectionLock hold(lock);
    PathNode* node = PathNode::FindPath(root.get(), path);
    if (!node || node == root.get())
        return;
    UnindexSubtreeFiles(node);
    PathNode* parent = node->parent ? node->parent : root.get();
    // The cursor may stand inside what goes; the search then starts afresh.
    cursor = nullptr;
    ForgetLastFolder();
    PathNode::RemoveChild(parent, node);
}

bool NativeBackupQueueContainerTree::HasForcedNode(const std::u16string& path) {
    CriticalSectionLock hold(lock);
    PathNode* node = PathNode::FindPath(root.get(), path);
    return node && PathNode::HasForcedNode(node);
}

void NativeBackupQueueContainerTree::StoreNewEntry(PathNodeFile* node, const FileQueueEntry& entry) {
    node->entry.AssignWithoutPath(entry);
    IndexStoredEntry(node);
}

void NativeBackupQueueContainerTree::IndexStoredEntry(PathNodeFile* node) {
    if (node->entry.flags & FileQueueEntryForced)
        node->flags |= PathNodeForced;
    else
        node->flags &= static_cast<std::uint8_t>(~PathNodeForced);
    IndexFileNode(node);
}

// Kept inline: a call of its own costs every queued file more than the store itself.
[[gnu::always_inline]] inline void NativeBackupQueueContainerTree::StoreMadeEntry(PathNodeFile* node,
                                                                                const FileQueueEntry& entry) {
    try {
        StoreNewEntry(node, entry);
    } catch (...) {
        DropMadeNode(node);
        throw;
    }
}

void NativeBackupQueueContainerTree::DropMadeNode(PathNodeFile* node) {
    // No file node stays without its entry: queued again, it would be taken for one indexed.
    PathNode::RemoveChild(node->parent ? node->parent : root.get(), node);
}

void NativeBackupQueueContainerTree::StoreEntryAnew(PathNodeFile* node, const FileQueueEntry& entry) {
    // The copy, the one step that can fail, comes before the index and the counts change.
    CountRemoved(node->entry, node->name.View());
    try {
        node->entry.AssignWithoutPath(entry);
    } catch (...) {
        CountAdded(node->entry, node->name.View());
        throw;
    }
    // Unlinked without a comparison: the key it is filed under has just changed.
    RemoveFromIndex(node);
    IndexStoredEntry(node);
}

void NativeBackupQueueContainerTree::AddEntry(const FileQueueEntry& entry) {
    AddEntry(entry.PathText(), entry);
}

void NativeBackupQueueContainerTree::AddEntry(std::u16string_view path, const FileQueueEntry& entry) {
    CriticalSectionLock hold(lock);
    FileNodeMaker factory;
    PathNodeFile* node = InsertNode(path, factory)->AsFile();
    // A directory stands at the path: nothing is stored.
    if (!node)
        return;
    // A file queued already is stored anew: indexed twice, it would stay in the index
    // after its node went.
    if (!factory.made) {
        StoreEntryAnew(node, entry);
        return;
    }
    StoreMadeEntry(node, entry);
}

bool NativeBackupQueueContainerTree::FindOrAddEntry(std::u16string_view path, FileQueueEntry& stored,
                                                    const std::function<FileQueueEntry()>& make) {
    CriticalSectionLock hold(lock);
    FileNodeMaker factory;
    PathNodeFile* node = InsertNode(path, factory)->AsFile();
    if (!node)
        return false;
    if (!factory.made)
        return CopyOut(node, stored);
    try {
        StoreNewEntry(node, make());
    } catch (...) {
        DropMadeNode(node);
        throw;
    }
    return false;
}

void NativeBackupQueueContainerTree::AddOrReplaceEntry(const FileQueueEntry& entry) {
    AddOrReplaceEntry(entry.PathText(), entry);
}

void NativeBackupQueueContainerTree::AddOrReplaceEntry(std::u16string_view path,
                                                       const FileQueueEntry& entry) {
    CriticalSectionLock hold(lock);
    // One walk finds the file or makes it: asked for every file a crawl meets.
    FileNodeMaker factory;
    PathNodeFile* node = InsertNode(path, factory)->AsFile();
    // A directory stands at the path: nothing is stored.
    if (!node)
        return;
    if (factory.made) {
        StoreMadeEntry(node, entry);
        return;
    }
    const bool changed = node->entry.priority != entry.priority;
    const std::uint64_t storedQueuedTime = node->entry.queuedTime;
    // The copy, the one step that can fail, comes first: the entry then still stands where
    // it was indexed. A node is unlinked without a comparison, so its new key does no harm.
    node->entry.AssignWithoutPath(entry);
    CountReplaced(storedQueuedTime, entry, node->name.View());
    if (entry.flags & FileQueueEntryForced)
        node->flags |= PathNodeForced;
    if (!changed)
        return;
    RemoveFromIndex(node);
    AddToIndex(node);
}

void NativeBackupQueueContainerTree::RemoveFileEntry(const std::u16string& path) {
    CriticalSectionLock hold(lock);
    PathNode* found = FindNode(path);
    PathNodeFile* node = found ? found->AsFile() : nullptr;
    if (!node)
        return;
    if (node == lastFolder)
        ForgetLastFolder();
    if (node->ChildCount() == 0) {
        RemoveFromIndex(node);
        CountRemoved(node->entry, node->name.View());
    } else {
        // A file replaced by a folder of its name holds what was queued below it since: it
        // all goes, out of the index first, and nothing may point into it.
        UnindexSubtreeFiles(node);
        cursor = nullptr;
        ForgetLastFolder();
    }
    PathNode* parent = node->parent ? node->parent : root.get();
    PathNode::RemoveChild(parent, node);
}

bool NativeBackupQueueContainerTree::CopyOut(PathNodeFile* node, FileQueueEntry& entry) {
    // The entry's copy keeps a string the source lacks: a reused entry would
    // hand out another file's checksum.
    entry = FileQueueEntry();
    entry = node->entry;
    entry.SetPath(PathNode::GetFullPath(node));
    return true;
}

bool NativeBackupQueueContainerTree::GetTopEntry(FileQueueEntry& entry) {
    CriticalSectionLock hold(lock);
    PathNodeFile* first = priorityIndex->First();
    return first && CopyOut(first, entry);
}

bool NativeBackupQueueContainerTree::GetLastEntry(FileQueueEntry& entry) {
    CriticalSectionLock hold(lock);
    PathNodeFile* last = priorityIndex->Last();
    return last && CopyOut(last, entry);
}

bool NativeBackupQueueContainerTree::Contains(const std::u16string& path) {
    CriticalSectionLock hold(lock);
    PathNode* found = FindNode(path);
    return found && found->AsFile();
}

bool NativeBackupQueueContainerTree::IsAmongFirst(const std::u16string& path, std::size_t count) {
    CriticalSectionLock hold(lock);
    PathNode* found = PathNode::FindPath(root.get(), path);
    const PathNodeFile* node = found ? found->AsFile() : nullptr;
    PathNodeFile* at = node ? priorityIndex->First() : nullptr;
    for (std::size_t position = 0; position < count && at; ++position, at = priorityIndex->After(at)) {
        if (at == node)
            return true;
    }
    return false;
}

bool NativeBackupQueueContainerTree::GetEntryAt(std::uint64_t position, FileQueueEntry& entry) {
    CriticalSectionLock hold(lock);
    if (position >= priorityIndex->size())
        return false;
    PathNodeFile* at = priorityIndex->First();
    for (; position > 0; --position)
        at = priorityIndex->After(at);
    return CopyOut(at, entry);
}

bool NativeBackupQueueContainerTree::GetEntryAfter(const FileQueueEntry& previous, FileQueueEntry& entry) {
    CriticalSectionLock hold(lock);
    PathNode* found = PathNode::FindPath(root.get(), previous.GetPath());
    PathNodeFile* node = found ? found->AsFile() : nullptr;
    PathNodeFile* next = node && node->indexPlace != IndexPlace::Outside ? priorityIndex->After(node)
                                                                          : priorityIndex->FirstBelow(previous.priority);
    return next && CopyOut(next, entry);
}

bool NativeBackupQueueContainerTree::GetEntry(const std::u16string& path, FileQueueEntry& entry) {
    CriticalSectionLock hold(lock);
    PathNode* found = FindNode(path);
    PathNodeFile* node = found ? found->AsFile() : nullptr;
    return node && CopyOut(node, entry);
}

void NativeBackupQueueContainerTree::ScaleExtensionPriority(const std::u16string& extension,
                                                            double factor) {
    CriticalSectionLock hold(lock);
    const std::u16string suffix = u"." + StringToLower(extension);
    // Keys change: every node leaves the index first, and comes back in its old order. The
    // nodes that change are picked before: a pick that runs out of memory leaves the index.
    std::vector<std::pair<PathNodeFile*, bool>> nodes;
    nodes.reserve(priorityIndex->size());
    for (PathNodeFile* node = priorityIndex->First(); node; node = priorityIndex->After(node)) {
        const std::u16string path = StringToLower(PathNode::GetFullPath(node));
        nodes.emplace_back(node, path.size() >= suffix.size() && path.ends_with(suffix));
    }
    EmptyIndex();
    for (const auto& [node, picked] : nodes) {
        if (picked)
            node->entry.priority = static_cast<float>(node->entry.priority * factor);
        AddToIndex(node);
    }
}

void NativeBackupQueueContainerTree::ResetFailureState() {
    CriticalSectionLock hold(lock);
    PathNode::ResetFailureState(root.get());
}

void NativeBackupQueueContainerTree::ClearEntryFlags(std::uint8_t bits) {
    CriticalSectionLock hold(lock);
    PathNode::ForEachFile(root.get(), [bits](PathNodeFile* node) {
        node->entry.flags = static_cast<std::uint8_t>(node->entry.flags & ~bits);
    });
}

void NativeBackupQueueContainerTree::ResetCounts() {
    stampedCount_ = 0;
    stampedByGroup_ = {};
    entriesByGroup_ = {};
    totalBytes_ = 0;
}

void NativeBackupQueueContainerTree::Clear() {
    CriticalSectionLock hold(lock);
    // Made first, the one step that can fail: the queue then stays whole.
    auto emptied = std::make_unique<PathNodeDirectory>();
    EmptyIndex();
    cursor = nullptr;
    ForgetLastFolder();
    root = std::move(emptied);
    ResetCounts();
}

void NativeBackupQueueContainerTree::RebuildIndex() {
    CriticalSectionLock hold(lock);
    EmptyIndex();
    ResetCounts();
    PathNode::ForEachFile(root.get(), [this](PathNodeFile* node) { IndexFileNode(node); });
}

void NativeBackupQueueContainerTree::Save(const std::u16string& path) {
    CriticalSectionLock hold(lock);
    const std::filesystem::path target = platform::ToLinuxPath(path);
    platform::RemoveLeftoversOfInterruptedSaves(target.parent_path());
    const std::u16string temporary = TemporaryNameBeside(path);
    const std::filesystem::path written = platform::ToLinuxPath(temporary);
    try {
        {
            FlapFiles::CFileBuffered file;
            file.Create(temporary, FlapFiles::CFile::ReadAccess | FlapFiles::CFile::WriteAccess);
            // The queue names the user's files: for the user's eyes only.
            ::chmod(written.c_str(), 0600);
            root->Serialize(file);
            // Close raises when the last buffer does not reach the file.
            if (!file.Close())
                throw QuillonException(u"Error writing to file");
        }
        if (!platform::FlushToDisk(written) || ::rename(written.c_str(), target.c_str()) != 0)
            throw QuillonException(u"Error writing to file");
    } catch (...) {
        ::unlink(written.c_str());
        throw;
    }
    platform::FlushToDisk(target.parent_path());
}

bool NativeBackupQueueContainerTree::Load(const std::u16string& path) {
    CriticalSectionLock hold(lock);
    try {
        FlapFiles::CMemoryFileAutoClose file(path);
        std::unique_ptr<PathNode> loaded = ReadNode(file);
        if (!loaded->AsDirectory())
            throw QuillonException(u"Error deserializing stream. Invalid class ID");
        std::unique_ptr<PathNodeDirectory> loadedRoot(loaded.release()->AsDirectory());
        for (std::size_t i = 0; i < loadedRoot->ChildCount(); ++i)
            loadedRoot->ChildAt(i)->parent = nullptr;
        AdoptLoadedTree(std::move(loadedRoot));
        return true;
    } catch (const QuillonException& failure) {
        Log::Instance().Write(failure.GetMessage());
        return false;
    }
}

void NativeBackupQueueContainerTree::AdoptLoadedTree(std::unique_ptr<PathNodeDirectory> loaded) {
    CriticalSectionLock hold(lock);
    PathNode::CopyInto(root.get(), loaded.get());
    // The index refers to the old tree's nodes: empty it before they go.
    EmptyIndex();
    ForgetLastFolder();
    root = std::move(loaded);
    cursor = nullptr;
    RebuildIndex();
}

void NativeBackupQueueContainerTree::WithRoot(
    const std::function<void(PathNodeDirectory& root)>& action) {
    CriticalSectionLock hold(lock);
    ForgetLastFolder();
    action(*root);
}

void NativeBackupQueueContainerTree::ForEachEntry(
    const std::function<void(const FileQueueEntry& entry)>& action) {
    CriticalSectionLock hold(lock);
    PathNode::ForEachFile(root.get(), [&](PathNodeFile* node) {
        FileQueueEntry copy;
        CopyOut(node, copy);
        action(copy);
    });
}

void NativeBackupQueueContainerTree::RemoveEntriesIf(
    const std::function<bool(const FileQueueEntry& entry)>& pick) {
    CriticalSectionLock hold(lock);
    std::vector<std::u16string> picked;
    ForEachEntry([&](const FileQueueEntry& entry) {
        if (pick(entry))
            picked.push_back(entry.GetPath());
    });
    for (const auto& path : picked)
        RemoveFileEntry(path);
}

std::size_t NativeBackupQueueContainerTree::EntryCount() {
    CriticalSectionLock hold(lock);
    return priorityIndex->size();
}

std::int32_t NativeBackupQueueContainerTree::stampedCount() {
    CriticalSectionLock hold(lock);
    return stampedCount_;
}

std::int32_t NativeBackupQueueContainerTree::stampedByGroup(int group) {
    CriticalSectionLock hold(lock);
    return stampedByGroup_.at(static_cast<std::size_t>(group));
}

std::int32_t NativeBackupQueueContainerTree::entriesByGroup(int group) {
    CriticalSectionLock hold(lock);
    return entriesByGroup_.at(static_cast<std::size_t>(group));
}

std::int64_t NativeBackupQueueContainerTree::totalBytes() {
    CriticalSectionLock hold(lock);
    return totalBytes_;
}

} // namespace tvn::crawler
