#pragma once

// The tree of path nodes a queue keeps: one node per path component,
// directories inside, queued files as leaves. Paths are in the crawler's
// Windows form ("C:\dir\file", "\\server\share\dir").
//
// Names compare exactly, as the Linux file system does: "Report.txt" and
// "report.txt" are two files and get two nodes.

#include "kessaro_crawler/crawler/file_queue_entry.h"

#include <boost/intrusive/set_hook.hpp>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace tvn::crawler {

namespace FlapFiles {
class CFileBase;
}

class PathNodeDirectory;
class PathNodeFile;
class PathNodeFactoryBase;

constexpr std::uint8_t PathNodeForced = 0x01;

// Where a file node stands in its queue's priority index.
enum class IndexPlace : std::uint8_t {
    Outside,
    // In the ring of its priority's run, behind the run's first file.
    InRun,
    // The first file of its run, the one linked in the index's tree.
    LeadsRun,
};

// A node's name. A node made by PathNode::Make holds the characters in its own
// allocation, so a queued file costs one allocation and one release less; a
// longer name given later is held apart.
class PathNodeName {
public:
    PathNodeName() = default;
    ~PathNodeName() { Release(); }
    PathNodeName(const PathNodeName&) = delete;
    PathNodeName& operator=(const PathNodeName&) = delete;
    PathNodeName& operator=(std::u16string_view text);

    operator std::u16string_view() const { return View(); }
    std::u16string_view View() const { return {data_, size_}; }
    bool empty() const { return size_ == 0; }
    std::size_t size() const { return size_; }

    // Compared as bytes: a wide compare goes unit by unit, and every insertion compares.
    friend bool operator==(const PathNodeName& left, std::u16string_view right) {
        return left.size_ == right.size() &&
               (right.empty() || std::memcmp(left.data_, right.data(), right.size() * sizeof(char16_t)) == 0);
    }
    friend bool operator==(const PathNodeName& left, const PathNodeName& right) {
        return left == right.View();
    }

private:
    friend class PathNode;
    // Takes `room`, which holds text.size() characters and outlives the name.
    void Place(char16_t* room, std::u16string_view text);
    void Release();

    char16_t* data_ = nullptr;
    std::uint32_t size_ = 0;
    // Characters data_ can hold.
    std::uint32_t capacity_ = 0;
    // Whether data_ was allocated for the name alone.
    bool apart_ = false;
    // Whether hash_ holds the low half of the name's hash, kept once an index made it: a
    // folder's index hashes every child again each time it grows. It fills the padding.
    mutable bool hashKnown_ = false;
    mutable std::uint32_t hash_ = 0;
};

class PathNode {
public:
    PathNode() = default;
    virtual ~PathNode();
    PathNode(const PathNode&) = delete;
    PathNode& operator=(const PathNode&) = delete;

    // A node of type Node named `name`, the name's characters in the node's allocation.
    template <typename Node>
    static std::unique_ptr<Node> Make(std::u16string_view name);
    // Nodes of Make and of plain new alike are released here, unsized: a node made
    // by Make is larger than its type.
    static void operator delete(void* memory) { ::operator delete(memory); }

    // Writes the node's record of the queue-state stream (nothing for a
    // plain node); defined with the stream.
    virtual void Serialize(FlapFiles::CFileBase& file) const;
    virtual PathNodeDirectory* AsDirectory() { return nullptr; }
    virtual PathNodeFile* AsFile() { return nullptr; }

    static std::vector<std::u16string> SplitPath(std::u16string_view path);
    static PathNode* FindChild(PathNode* node, std::u16string_view name);
    // Takes ownership of the child.
    static void AddChild(PathNode* node, std::unique_ptr<PathNode> child);
    static PathNode* FindPath(PathNode* start, std::u16string_view path);
    static PathNode* InsertPath(PathNode* start, std::u16string_view path,
                                PathNodeFactoryBase& factory);
    // The child `name` of `node`, made by the factory when missing; `root` is the tree's
    // root, whose children have no parent.
    static PathNode* InsertChild(PathNode* node, PathNode* root, std::u16string_view name,
                                 PathNodeFactoryBase& factory, bool isIntermediate);
    static std::u16string GetFullPath(const PathNode* node);
    // Unlinks the child and hands it back (null when it is not a child).
    static std::unique_ptr<PathNode> RemoveChild(PathNode* node, PathNode* child);

    static void MarkSubtreeForCrawl(PathNode* node, bool forced);
    static bool HasForcedNode(PathNode* node);
    static std::vector<PathNodeFile*> CollectFiles(PathNode* node);
    static void ResetFailureState(PathNode* node);
    static void ForEachFile(PathNode* node, const std::function<void(PathNodeFile*)>& action);
    static PathNodeDirectory* FindNextUncrawled(PathNode* start, PathNode* root);
    // The first directory not crawled from `from` on in the same walk: itself,
    // below it, then after it and after each of its ancestors. What lies
    // before it is not looked at again, so a pass costs about one step per
    // node, not a walk of the finished part per directory. Null when none.
    static PathNodeDirectory* FindNextUncrawledFrom(PathNode* from, PathNode* root);
    static void CopyInto(PathNode* node, PathNode* targetRoot);

    bool IsForced() const { return (flags & PathNodeForced) != 0; }
    std::size_t ChildCount() const {
        if (!children)
            return 0;
        children->CloseHoles();
        return children->list.size();
    }
    PathNode* ChildAt(std::size_t index) const {
        children->CloseHoles();
        return children->list[index].get();
    }

    PathNodeName name;
    // Not owned; null for the root and for its children.
    PathNode* parent = nullptr;
    std::uint8_t flags = 0;
    // A file node's place in its queue's priority index; here, it fills what was padding.
    IndexPlace indexPlace = IndexPlace::Outside;

protected:
    // Read without a virtual call by the walks that look for folders among many files.
    bool isDirectory_ = false;

private:
    // Whether a folder still to crawl can stand at or below `node`: a leaf that is no
    // folder (most children are files) holds none.
    static bool MayHoldFolder(const PathNode* node) { return node->isDirectory_ || node->children; }

    // Where the node stood in its parent's list when added; a removal before
    // it makes it a hint only.
    std::uint32_t position_ = 0;
    static std::size_t PositionIn(const PathNode* parent, const PathNode* child);

    // Insertion order for the walks, and a name index once a folder grows
    // large, so a folder of many files is not searched name by name.
    struct Children {
        std::vector<std::unique_ptr<PathNode>> list;
        // Open addressing by name, at most half full; empty while the list is
        // short. No allocation per child: a folder of 1,000 queued files
        // costs 16-32 bytes a file here, not a hash-table node each.
        std::vector<PathNode*> slots;
        std::size_t indexed = 0;
        // Removals from a large list leave a hole each instead of moving every later child:
        // draining a folder of many files one by one stays linear. The holes are closed
        // once they are half the list, and before the list is read by position.
        std::size_t holes = 0;

        void CloseHoles();

        PathNode* Find(std::u16string_view name) const;
        // With the name's hash already made: an insertion searches and indexes with one.
        PathNode* Find(std::u16string_view name, std::size_t hash) const;
        void Index(PathNode* child);
        void Index(PathNode* child, std::size_t hash);
        void Unindex(const PathNode* child);
        void Rebuild(std::size_t capacity);
    };
    // The node's name hash as the index places it, made once while the name stands.
    static std::size_t HashOfName(const PathNode* node);
    // `hash` is the child's name hash when known, else 0 and made here when needed.
    void IndexChild(PathNode* child, std::size_t hash = 0);
    static void AppendChild(PathNode* node, std::unique_ptr<PathNode> child, std::size_t hash);

    // Made with the first child.
    std::unique_ptr<Children> children;
};

class PathNodeDirectory : public PathNode {
public:
    PathNodeDirectory() { isDirectory_ = true; }
    void Serialize(FlapFiles::CFileBase& file) const override;
    PathNodeDirectory* AsDirectory() override { return this; }

    bool crawled = false;
};

class PathNodeFile : public PathNode {
public:
    void Serialize(FlapFiles::CFileBase& file) const override;
    PathNodeFile* AsFile() override { return this; }

    // Stored without its path.
    FileQueueEntry entry;
    // The files of one priority form a run in the queue's priority index, in the order they
    // were indexed, linked in a ring: a file queued at the priority of others is placed
    // without a comparison or a rebalance. Valid only while indexPlace is not Outside.
    PathNodeFile* runNext = nullptr;
    PathNodeFile* runPrev = nullptr;
    // The index's tree links a run's first file itself: a run costs no entry of its own to
    // make and to free. Valid only while the node leads its run.
    boost::intrusive::set_member_hook<boost::intrusive::link_mode<boost::intrusive::normal_link>,
                                      boost::intrusive::optimize_size<true>>
        indexHook;
};

template <typename Node>
std::unique_ptr<Node> PathNode::Make(std::u16string_view name) {
    static_assert(std::is_base_of_v<PathNode, Node> && alignof(Node) >= alignof(char16_t));
    void* memory = ::operator new(sizeof(Node) + name.size() * sizeof(char16_t));
    Node* node = nullptr;
    try {
        node = ::new (memory) Node();
    } catch (...) {
        ::operator delete(memory);
        throw;
    }
    node->name.Place(reinterpret_cast<char16_t*>(static_cast<unsigned char*>(memory) + sizeof(Node)),
                     name);
    return std::unique_ptr<Node>(node);
}

class PathNodeFactoryBase {
public:
    virtual ~PathNodeFactoryBase() = default;
    virtual std::unique_ptr<PathNode> Create(PathNode* parent, std::u16string_view name,
                                             bool isIntermediate) = 0;
};

// Directories on the way, a file node for the last component.
class PathNodeFactoryConcrete : public PathNodeFactoryBase {
public:
    std::unique_ptr<PathNode> Create(PathNode* parent, std::u16string_view name,
                                     bool isIntermediate) override;
};

// Directories only; new ones are marked crawled when asked.
class PathNodeFactoryConcreteDirectory : public PathNodeFactoryBase {
public:
    explicit PathNodeFactoryConcreteDirectory(bool markCrawled) : markCrawled_(markCrawled) {}
    std::unique_ptr<PathNode> Create(PathNode* parent, std::u16string_view name,
                                     bool isIntermediate) override;

private:
    bool markCrawled_;
};

// Plain nodes, for the comparison chains of the exclusions.
class PathNodeFactoryGeneric : public PathNodeFactoryBase {
public:
    std::unique_ptr<PathNode> Create(PathNode* parent, std::u16string_view name,
                                     bool isIntermediate) override;
};

} // namespace tvn::crawler
