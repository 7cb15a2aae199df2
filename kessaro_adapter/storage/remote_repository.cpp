/*
 * Keeps a tree of file and folder records addressed by path. A path is turned into keys that start
 * with "ROOT", and lookups walk these from a nameless top node. Nodes own their children and may
 * lack a record when they were made only as steps to a deeper path. Whether an entry is a file or
 * a folder is decided by its record's flag, not by its place or its children. Adding and moving go
 * through store(), removal through the parent's child list.
 */
#include "kessaro_adapter/storage/remote_repository.h"

#include "kessaro_adapter/tools/string_conversion.h"

#include <algorithm>

namespace tvn::ombrel {

namespace {

const std::u16string kRootKey = u"ROOT";

bool isSeparator(char16_t c) {
    return c == u'/' || c == u'\\';
}

std::invalid_argument failure(const std::string& text, const std::u16string& path) {
    return std::invalid_argument(text + tools::toUtf8(path));
}

// The path less its last element, as the program's path type gives it ("a/b" -> "a",
// "/a" -> "/", "a" -> "").
std::u16string parentOf(const std::u16string& path) {
    // Runs of separators are skipped: "a//b" gives "a". After a trailing separator the last
    // element is empty, so "a/b/" gives "a/b".
    std::size_t end = path.size();
    while (end > 0 && !isSeparator(path[end - 1]))
        --end;
    if (end == 0)
        return {};
    std::size_t cut = end - 1;
    while (cut > 0 && isSeparator(path[cut - 1]))
        --cut;
    return cut == 0 ? path.substr(0, 1) : path.substr(0, cut);
}

std::u16string leafOf(const std::u16string& path) {
    std::size_t end = path.size();
    while (end > 0 && !isSeparator(path[end - 1]))
        --end;
    return path.substr(end);
}

// The two separators count as equal, everything else must match exactly, case included.
bool samePath(const std::u16string& left, const std::u16string& right) {
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] == right[i] || (isSeparator(left[i]) && isSeparator(right[i])))
            continue;
        return false;
    }
    return true;
}

// The keys of the tree path "ROOT" + path: a trailing separator ends the walk, an empty
// element inside the path stays (and matches only an empty key).
std::vector<std::u16string> treeKeys(const std::u16string& path) {
    // "a", "/a" and "\a" all give ROOT, a; an empty path and "/" give ROOT alone.
    const std::u16string full = RemoteRepository::appendPath(kRootKey, path);
    std::vector<std::u16string> keys;
    std::size_t position = 0;
    while (true) {
        const std::size_t slash = full.find(u'/', position);
        if (slash == std::u16string::npos) {
            keys.push_back(full.substr(position));
            return keys;
        }
        keys.push_back(full.substr(position, slash - position));
        position = slash + 1;
        if (position == full.size())
            return keys;
    }
}

// Whether inner lies at or below outer, element by element.
bool isWithin(const std::vector<std::u16string>& inner, const std::vector<std::u16string>& outer) {
    // The size test comes first, as std::equal would otherwise read past the shorter path. Whole
    // elements are compared, so "/ab" is not within "/a".
    return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

FileInfoPtr renamedCopy(const FileInfoPtr& record, const std::u16string& to, bool folder) {
    // A new record is made because the given one is shared and may be in use elsewhere. The record
    // must not be null.
    auto copy = std::make_shared<FileInfo>();
    copy->id = record->id;
    copy->date = record->date;
    copy->size = record->size;
    copy->name = tools::toUtf8(leafOf(to));
    copy->folder = folder;
    if (!folder) {
        copy->md5 = record->md5;
        copy->shared = record->shared;
    }
    return copy;
}

} // namespace

const FileInfoPtr& RepositoryNode::record() const {
    // The flag tells a node that never got a record from one that was given a null record; only
    // the first throws.
    if (!recordSet)
        throw RepositoryDataError("conversion of data to type \"FileInfo\" failed");
    return value;
}

RepositoryNode* RepositoryNode::child(const std::u16string& key) const {
    const auto found = index.find(key);
    return found == index.end() ? nullptr : found->second;
}

RepositoryNode& RepositoryNode::childOrNew(const std::u16string& key) {
    if (RepositoryNode* existing = child(key))
        return *existing;
    // New children go to the end, so listings follow the order of adding. The index points at the
    // node itself, not at the list entry, and stays valid when the list grows.
    auto& added = childList.emplace_back(key, std::make_unique<RepositoryNode>());
    index.emplace(key, added.second.get());
    return *added.second;
}

bool RepositoryNode::eraseChild(const std::u16string& key) {
    const auto found = std::find_if(childList.begin(), childList.end(),
                                    [&](const auto& entry) { return entry.first == key; });
    if (found == childList.end())
        return false;
    // The list owns the node, so the index entry goes first and no pointer to a destroyed node
    // remains.
    index.erase(key);
    childList.erase(found);
    return true;
}

// List and index must change sides together, since one points at nodes the other owns. The nodes
// below are handed over, not copied.
void RepositoryNode::swapContents(RepositoryNode& other) {
    std::swap(value, other.value);
    std::swap(recordSet, other.recordSet);
    childList.swap(other.childList);
    index.swap(other.index);
}

RemoteRepository::RemoteRepository() {
    auto root = std::make_shared<FileInfo>();
    root->id = "0";
    root->name = "/";
    root->md5 = "0";
    root->folder = true;
    // The empty path stands for the root, so this fills the node "ROOT" under the top one.
    store(u"", root);
}

std::u16string RemoteRepository::appendPath(const std::u16string& base,
                                            const std::u16string& child) {
    std::u16string joined = base;
    // A name may end in ':' on this system: only a separator (or nothing) ends the base.
    const bool baseEndsOpen = base.empty() || isSeparator(base.back());
    // One separator is added only where neither side has one: "a" and "b" give "a/b", as do "a/"
    // and "b". An empty base adds none, so "b" stays relative.
    if (!child.empty() && !isSeparator(child.front()) && !baseEndsOpen)
        joined += u'/';
    joined += child;
    std::replace(joined.begin(), joined.end(), u'\\', u'/');
    return joined;
}

RepositoryNode* RemoteRepository::find(const std::u16string& path) const {
    const RepositoryNode* node = &top;
    for (const auto& key : treeKeys(path)) {
        node = node->child(key);
        if (node == nullptr)
            return nullptr;
    }
    return const_cast<RepositoryNode*>(node);
}

// Steps missing on the way are created without a record. Storing "/a/b" in a new tree makes "/a" a
// node that getNode() finds but getItem() refuses.
RepositoryNode& RemoteRepository::findOrCreate(const std::u16string& path) {
    RepositoryNode* node = &top;
    for (const auto& key : treeKeys(path))
        node = &node->childOrNew(key);
    return *node;
}

// Replaces a record already there and leaves the children alone. Null is accepted, which
// moveFolder() uses for a target not yet filled.
void RemoteRepository::store(const std::u16string& path, const FileInfoPtr& record) {
    RepositoryNode& node = findOrCreate(path);
    node.value = record;
    node.recordSet = true;
}

FileInfoPtr RemoteRepository::getItem(const std::u16string& path) const {
    const RepositoryNode* node = find(path);
    if (node == nullptr)
        throw failure("Can't find folder PATH:", path);
    return node->record();
}

FileInfoPtr RemoteRepository::getFolder(const std::u16string& path) const {
    FileInfoPtr item = getItem(path);
    // A null record is accepted neither here nor in getFile().
    if (!item || !item->folder)
        throw std::invalid_argument("Can't find folder: " + tools::toUtf8(path) + " is a file");
    return item;
}

FileInfoPtr RemoteRepository::getFile(const std::u16string& path) const {
    FileInfoPtr item = getItem(path);
    if (!item || item->folder)
        throw std::invalid_argument("Can't find file: " + tools::toUtf8(path) + " is a folder");
    return item;
}

// Any exception means no: a missing path, a node without a record, or a file.
bool RemoteRepository::hasFolder(const std::u16string& path) const {
    try {
        getFolder(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool RemoteRepository::hasFile(const std::u16string& path) const {
    try {
        getFile(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void RemoteRepository::addFolder(const std::u16string& path, const FileInfoPtr& record) {
    if (!record)
        throw std::invalid_argument("bad data");
    store(path, record);
}

void RemoteRepository::addFile(const std::u16string& path, const FileInfoPtr& record) {
    // The record's own flag makes it a file; nothing here checks or sets it.
    addFolder(path, record);
}

void RemoteRepository::removeFolder(const std::u16string& path) {
    // Called for its exception alone, so that a file is not removed as a folder. The removal takes
    // the whole subtree along.
    getFolder(path);
    removeItem(path);
}

void RemoteRepository::removeFile(const std::u16string& path) {
    getFile(path);
    removeItem(path);
}

void RemoteRepository::removeItem(const std::u16string& path) {
    const std::u16string parentPath = parentOf(path);
    RepositoryNode* parent = find(parentPath);
    if (parent == nullptr)
        throw failure("Can't find file PATH:", path);
    for (const auto& [key, node] : parent->childList) {
        // For "\a\b" the parent is "\a" and the rebuilt path "/a/b", which samePath() still
        // matches.
        if (!samePath(appendPath(parentPath, key), path))
            continue;
        // The key lives in the entry about to be erased, so a copy is passed. The loop has to end
        // here, as the erasure invalidates its iterators.
        const std::u16string matched = key;
        parent->eraseChild(matched);
        return;
    }
    throw failure("Can't find file PATH:", path);
}

void RemoteRepository::moveFile(const std::u16string& from, const std::u16string& to,
                                const FileInfoPtr& record) {
    // Throws before anything changes if there is no such file. Removing first also lets a file
    // move onto its own path.
    removeFile(from);
    addFile(to, renamedCopy(record, to, false));
}

void RemoteRepository::moveFolder(const std::u16string& from, const std::u16string& to,
                                  const FileInfoPtr& record) {
    getFolder(from);
    const std::string badPath = "Bad path :" + tools::toUtf8(from) + "  OR  " + tools::toUtf8(to);
    // Swapping a folder with a node of its own subtree would make the tree own itself.
    if (isWithin(treeKeys(to), treeKeys(from)))
        throw std::invalid_argument(badPath);
    try {
        // Creates the target so that both lookups below succeed. Moving "/a" with child "x" to a
        // new "/c" hands "x" to "/c" and leaves "/a" empty with a null record, ready to be
        // removed.
        store(to, nullptr);
        find(from)->swapContents(*find(to));
        removeItem(from);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument(badPath);
    }
    // The swap brought the old record along; this puts the renamed one in its place and keeps the
    // children.
    addFolder(to, renamedCopy(record, to, true));
}

// The reference points into the tree and ends with the node's removal.
const RepositoryNode& RemoteRepository::getNode(const std::u16string& path) const {
    const RepositoryNode* node = find(path);
    if (node == nullptr)
        throw failure("Can't find file PATH:", path);
    return *node;
}

std::vector<std::u16string> RemoteRepository::getChildNames(const std::u16string& path) const {
    std::vector<std::u16string> names;
    for (const auto& entry : getNode(path).children())
        names.push_back(entry.first);
    return names;
}

std::vector<std::u16string> RemoteRepository::getChildPaths(const std::u16string& path) const {
    std::vector<std::u16string> paths;
    // Paths keep the form of the one given: "/" yields "/a", an empty path yields "a". Both lead
    // back to the same node.
    for (const auto& entry : getNode(path).children())
        paths.push_back(appendPath(path, entry.first));
    return paths;
}

} // namespace tvn::ombrel
