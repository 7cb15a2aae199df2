#include "kessaro_crawler/crawler/path_node_tree.h"

#include "kessaro_crawler/crawler/crawler_utilities.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

namespace tvn::crawler {

namespace {

// Below this many children a linear search is cheaper than the index.
constexpr std::size_t ChildIndexThreshold = 8;

// Eight bytes at a time with a final mix: a folder's index hashes each name on insertion and
// again each time it grows, and names of one folder often differ in a unit or two only.
std::size_t HashOf(std::u16string_view name) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    std::size_t left = name.size() * sizeof(char16_t);
    std::uint64_t hash = 0x9E3779B97F4A7C15ULL ^ left;
    for (; left >= 8; left -= 8, bytes += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        hash = std::rotl((hash ^ word) * 0xFF51AFD7ED558CCDULL, 29);
    }
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes, left);
        hash = std::rotl((hash ^ word) * 0xFF51AFD7ED558CCDULL, 29);
    }
    hash ^= hash >> 33;
    hash *= 0xC4CEB9FE1A85EC53ULL;
    hash ^= hash >> 33;
    return static_cast<std::size_t>(hash);
}

// Calls visit with each part between backslashes (empty ones skipped) until it answers false.
template <typename Visit>
bool ForEachPart(std::u16string_view path, Visit&& visit) {
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find(u'\\', start);
        if (end == std::u16string_view::npos)
            end = path.size();
        if (end > start && !visit(path.substr(start, end - start)))
            return false;
        start = end + 1;
    }
    return true;
}

template <typename Part>
void SplitAtBackslashes(std::u16string_view path, std::vector<Part>& parts) {
    ForEachPart(path, [&](std::u16string_view part) {
        parts.emplace_back(part);
        return true;
    });
}

// The parts of a path as strings or as views into it.
template <typename Part>
std::vector<Part> SplitPathInto(std::u16string_view path) {
    std::vector<Part> parts;
    if (path.empty())
        return parts;
    if (!HoldsSeparatorPair(path)) {
        SplitAtBackslashes(path, parts);
        return parts;
    }
    // A network path: the server with its two leading backslashes is one part.
    const auto serverEnd = path.size() > 2 ? path.find(u'\\', 2) : std::u16string_view::npos;
    if (serverEnd == std::u16string_view::npos) {
        parts.emplace_back(path);
        return parts;
    }
    parts.emplace_back(path.substr(0, serverEnd));
    SplitAtBackslashes(path.substr(serverEnd + 1), parts);
    return parts;
}

template <typename Visit>
void WalkPreOrder(PathNode* node, Visit&& visit) {
    visit(node);
    for (std::size_t i = 0; i < node->ChildCount(); ++i)
        WalkPreOrder(node->ChildAt(i), visit);
}

} // namespace

PathNodeName& PathNodeName::operator=(std::u16string_view text) {
    if (text.size() > capacity_) {
        auto* held = new char16_t[text.size()];
        std::memcpy(held, text.data(), text.size() * sizeof(char16_t));
        Release();
        data_ = held;
        capacity_ = static_cast<std::uint32_t>(text.size());
        apart_ = true;
    } else if (!text.empty()) {
        // The text may be a part of this name.
        std::memmove(data_, text.data(), text.size() * sizeof(char16_t));
    }
    size_ = static_cast<std::uint32_t>(text.size());
    hashKnown_ = false;
    return *this;
}

void PathNodeName::Place(char16_t* room, std::u16string_view text) {
    Release();
    data_ = room;
    capacity_ = static_cast<std::uint32_t>(text.size());
    size_ = capacity_;
    if (!text.empty())
        std::memcpy(room, text.data(), text.size() * sizeof(char16_t));
}

void PathNodeName::Release() {
    if (apart_)
        delete[] data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    apart_ = false;
    hashKnown_ = false;
}

PathNode::~PathNode() = default;

std::vector<std::u16string> PathNode::SplitPath(std::u16string_view path) {
    return SplitPathInto<std::u16string>(path);
}

PathNode* PathNode::FindChild(PathNode* node, std::u16string_view name) {
    if (!node->children)
        return nullptr;
    const Children& children = *node->children;
    if (!children.slots.empty())
        return children.Find(name);
    for (const auto& child : children.list) {
        if (child->name == name)
            return child.get();
    }
    return nullptr;
}

PathNode* PathNode::Children::Find(std::u16string_view name) const {
    return Find(name, HashOf(name));
}

PathNode* PathNode::Children::Find(std::u16string_view name, std::size_t hash) const {
    const std::size_t mask = slots.size() - 1;
    // An indexed child keeps the low half of its name's hash: most others met on the way are
    // told apart by it, without comparing names (those of a folder often share their length).
    const auto low = static_cast<std::uint32_t>(hash);
    for (std::size_t at = hash & mask; slots[at] != nullptr; at = (at + 1) & mask) {
        if (slots[at]->name.hash_ == low && slots[at]->name == name)
            return slots[at];
    }
    return nullptr;
}

// The kept hash costs a queued file no byte: a name is as large as it was without it.
static_assert(sizeof(void*) != 8 || sizeof(PathNodeName) == 24);
// Nor does a file's place in its queue's index: a node is as large as it was without it.
static_assert(sizeof(void*) != 8 || sizeof(PathNode) == 56);

std::size_t PathNode::HashOfName(const PathNode* node) {
    const PathNodeName& name = node->name;
    if (!name.hashKnown_) {
        name.hash_ = static_cast<std::uint32_t>(HashOf(name));
        name.hashKnown_ = true;
    }
    return name.hash_;
}

void PathNode::Children::Index(PathNode* child) {
    Index(child, HashOfName(child));
}

void PathNode::Children::Index(PathNode* child, std::size_t hash) {
    // The low half is all a slot is taken from: no folder holds 2^31 children.
    child->name.hash_ = static_cast<std::uint32_t>(hash);
    child->name.hashKnown_ = true;
    const std::size_t mask = slots.size() - 1;
    std::size_t at = hash & mask;
    while (slots[at] != nullptr)
        at = (at + 1) & mask;
    slots[at] = child;
    ++indexed;
}

void PathNode::Children::Rebuild(std::size_t capacity) {
    slots.assign(capacity, nullptr);
    indexed = 0;
    for (const auto& each : list) {
        if (each)
            Index(each.get(), HashOfName(each.get()));
    }
}

void PathNode::Children::Unindex(const PathNode* child) {
    const std::size_t mask = slots.size() - 1;
    std::size_t hole = HashOfName(child) & mask;
    while (slots[hole] != nullptr && slots[hole] != child)
        hole = (hole + 1) & mask;
    if (slots[hole] == nullptr)
        return;
    // Moves back each later entry of the run whose home lies at or before the
    // hole, so that every search still meets its entry before an empty slot.
    for (std::size_t next = (hole + 1) & mask; slots[next] != nullptr; next = (next + 1) & mask) {
        const std::size_t home = HashOfName(slots[next]) & mask;
        const bool homeAfterHole = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (homeAfterHole)
            continue;
        slots[hole] = slots[next];
        hole = next;
    }
    slots[hole] = nullptr;
    --indexed;
}

void PathNode::IndexChild(PathNode* child, std::size_t hash) {
    Children& list = *children;
    if (list.slots.empty()) {
        if (list.list.size() >= ChildIndexThreshold)
            list.Rebuild(std::bit_ceil(list.list.size() * 4));
        return;
    }
    if ((list.indexed + 1) * 2 > list.slots.size()) {
        list.Rebuild(list.slots.size() * 2);
        return;
    }
    if (hash == 0)
        list.Index(child);
    else
        list.Index(child, hash);
}

void PathNode::AddChild(PathNode* node, std::unique_ptr<PathNode> child) {
    AppendChild(node, std::move(child), 0);
}

void PathNode::AppendChild(PathNode* node, std::unique_ptr<PathNode> child, std::size_t hash) {
    if (!node->children)
        node->children = std::make_unique<Children>();
    PathNode* added = child.get();
    added->position_ = static_cast<std::uint32_t>(node->children->list.size());
    node->children->list.push_back(std::move(child));
    // The name index, made or grown here, can run out of memory: a child it lacks would be
    // missed by every lookup and made again, so it leaves the list as well.
    try {
        node->IndexChild(added, hash);
    } catch (...) {
        node->children->list.pop_back();
        throw;
    }
}

PathNode* PathNode::FindPath(PathNode* start, std::u16string_view path) {
    // A path that holds a name is not in an empty tree: a crawl asks an empty queue about
    // every file it meets.
    if (!start->children && !path.empty() && path.front() != u'\\')
        return nullptr;
    PathNode* node = start;
    if (HoldsSeparatorPair(path)) {
        for (const auto& part : SplitPathInto<std::u16string_view>(path)) {
            node = FindChild(node, part);
            if (!node)
                return nullptr;
        }
        return node;
    }
    // Asked once for every queued file: the parts are looked up where they stand.
    const bool found = ForEachPart(path, [&](std::u16string_view part) {
        node = FindChild(node, part);
        return node != nullptr;
    });
    return found ? node : nullptr;
}

PathNode* PathNode::InsertPath(PathNode* start, std::u16string_view path,
                               PathNodeFactoryBase& factory) {
    PathNode* node = start;
    const auto step = [&](std::u16string_view part, bool isIntermediate) {
        node = InsertChild(node, start, part, factory, isIntermediate);
    };
    if (HoldsSeparatorPair(path)) {
        const auto parts = SplitPathInto<std::u16string_view>(path);
        for (std::size_t i = 0; i < parts.size(); ++i)
            step(parts[i], i + 1 < parts.size());
        return node;
    }
    // Asked once for every queued file: each part is taken where it stands,
    // one behind, so the last one is known as the last.
    std::u16string_view pending;
    ForEachPart(path, [&](std::u16string_view part) {
        if (!pending.empty())
            step(pending, true);
        pending = part;
        return true;
    });
    if (!pending.empty())
        step(pending, false);
    return node;
}

PathNode* PathNode::InsertChild(PathNode* node, PathNode* root, std::u16string_view name,
                               PathNodeFactoryBase& factory, bool isIntermediate) {
    // Asked for every queued file: in an indexed folder the name is hashed once for the
    // search and the insertion.
    const bool indexed = node->children && !node->children->slots.empty();
    const std::size_t hash = indexed ? HashOf(name) : 0;
    if (PathNode* existing = indexed ? node->children->Find(name, hash) : FindChild(node, name))
        return existing;
    auto created = factory.Create(node, name, isIntermediate);
    // A factory of the library names the node as it makes it.
    if (created->name != name)
        created->name = name;
    created->parent = node == root ? nullptr : node;
    PathNode* made = created.get();
    AppendChild(node, std::move(created), hash);
    return made;
}

std::u16string PathNode::GetFullPath(const PathNode* node) {
    std::vector<const PathNode*> chain;
    for (const PathNode* each = node; each; each = each->parent)
        chain.push_back(each);
    std::u16string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (it != chain.rbegin())
            path += u'\\';
        path += (*it)->name;
    }
    return path;
}

std::unique_ptr<PathNode> PathNode::RemoveChild(PathNode* node, PathNode* child) {
    if (!node->children)
        return nullptr;
    Children& children = *node->children;
    auto found = children.list.end();
    if (child->position_ < children.list.size() &&
        children.list[child->position_].get() == child)
        found = children.list.begin() + child->position_;
    else
        found = std::find_if(children.list.begin(), children.list.end(),
                             [child](const auto& each) { return each.get() == child; });
    if (found == children.list.end())
        return nullptr;
    std::unique_ptr<PathNode> removed = std::move(*found);
    // A short list is searched name by name, so it keeps no hole.
    if (children.slots.empty()) {
        children.list.erase(found);
        return removed;
    }
    children.Unindex(removed.get());
    ++children.holes;
    if (children.holes * 2 > children.list.size())
        children.CloseHoles();
    return removed;
}

void PathNode::Children::CloseHoles() {
    if (holes == 0)
        return;
    std::erase(list, nullptr);
    for (std::size_t at = 0; at < list.size(); ++at)
        list[at]->position_ = static_cast<std::uint32_t>(at);
    holes = 0;
}

void PathNode::MarkSubtreeForCrawl(PathNode* node, bool forced) {
    WalkPreOrder(node, [forced](PathNode* each) {
        PathNodeDirectory* directory = each->AsDirectory();
        if (!directory)
            return;
        directory->crawled = false;
        if (forced)
            directory->flags |= PathNodeForced;
    });
}

bool PathNode::HasForcedNode(PathNode* node) {
    if (node->IsForced())
        return true;
    for (std::size_t i = 0; i < node->ChildCount(); ++i) {
        if (HasForcedNode(node->ChildAt(i)))
            return true;
    }
    return false;
}

std::vector<PathNodeFile*> PathNode::CollectFiles(PathNode* node) {
    std::vector<PathNodeFile*> files;
    ForEachFile(node, [&files](PathNodeFile* file) { files.push_back(file); });
    return files;
}

void PathNode::ResetFailureState(PathNode* node) {
    ForEachFile(node, [](PathNodeFile* file) {
        file->entry.lastFailedAttempt = 0;
        file->entry.resultCode = 0;
        file->entry.resultRepeat = 0;
    });
}

void PathNode::ForEachFile(PathNode* node, const std::function<void(PathNodeFile*)>& action) {
    WalkPreOrder(node, [&action](PathNode* each) {
        if (PathNodeFile* file = each->AsFile())
            action(file);
    });
}

PathNodeDirectory* PathNode::FindNextUncrawled(PathNode* start, PathNode* root) {
    if (start != root) {
        PathNodeDirectory* directory = start->AsDirectory();
        if (directory && !directory->crawled)
            return directory;
    }
    const std::size_t count = start->ChildCount();
    for (std::size_t i = 0; i < count; ++i) {
        PathNode* child = start->children->list[i].get();
        if (!MayHoldFolder(child))
            continue;
        if (PathNodeDirectory* found = FindNextUncrawled(child, root))
            return found;
    }
    return nullptr;
}

std::size_t PathNode::PositionIn(const PathNode* parent, const PathNode* child) {
    const std::size_t count = parent->ChildCount();
    if (child->position_ < count && parent->ChildAt(child->position_) == child)
        return child->position_;
    for (std::size_t i = 0; i < count; ++i) {
        if (parent->ChildAt(i) == child)
            return i;
    }
    return count;
}

PathNodeDirectory* PathNode::FindNextUncrawledFrom(PathNode* from, PathNode* root) {
    if (PathNodeDirectory* found = FindNextUncrawled(from, root))
        return found;
    for (PathNode* node = from; node != root;) {
        PathNode* parent = node->parent ? node->parent : root;
        const std::size_t count = parent->ChildCount();
        for (std::size_t i = PositionIn(parent, node) + 1; i < count; ++i) {
            PathNode* sibling = parent->children->list[i].get();
            if (!MayHoldFolder(sibling))
                continue;
            if (PathNodeDirectory* found = FindNextUncrawled(sibling, root))
                return found;
        }
        node = parent;
    }
    return nullptr;
}

void PathNode::CopyInto(PathNode* node, PathNode* targetRoot) {
    PathNodeFactoryConcrete files;
    PathNodeFactoryConcreteDirectory directories(false);
    const bool isRoot = node->parent == nullptr && node->name.empty();
    if (!isRoot) {
        const std::u16string path = GetFullPath(node);
        if (PathNodeFile* file = node->AsFile()) {
            PathNode* copy = InsertPath(targetRoot, path, files);
            // Whole: an assignment keeps a checksum the source lacks, and the file queued
            // now would take back the stale one.
            if (PathNodeFile* target = copy->AsFile())
                target->entry.AssignWithoutPath(file->entry);
            copy->flags = node->flags;
        } else {
            InsertPath(targetRoot, path, directories)->flags = node->flags;
        }
    }
    for (std::size_t i = 0; i < node->ChildCount(); ++i)
        CopyInto(node->ChildAt(i), targetRoot);
}

std::unique_ptr<PathNode> PathNodeFactoryConcrete::Create(PathNode*, std::u16string_view name,
                                                          bool isIntermediate) {
    if (isIntermediate)
        return PathNode::Make<PathNodeDirectory>(name);
    return PathNode::Make<PathNodeFile>(name);
}

std::unique_ptr<PathNode> PathNodeFactoryConcreteDirectory::Create(PathNode*, std::u16string_view name,
                                                                   bool) {
    auto directory = PathNode::Make<PathNodeDirectory>(name);
    directory->crawled = markCrawled_;
    return directory;
}

std::unique_ptr<PathNode> PathNodeFactoryGeneric::Create(PathNode*, std::u16string_view name, bool) {
    return PathNode::Make<PathNode>(name);
}

} // namespace tvn::crawler
