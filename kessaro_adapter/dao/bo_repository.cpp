#include "kessaro_adapter/dao/bo_repository.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <typeinfo>
#include <utility>

#include "kessaro_adapter/dao/file_dao.h"

namespace tvn::filedao {

std::size_t BORepository::IdHash::operator()(std::string_view id) const {
    if (known != nullptr && id.data() == known->data && id.size() == known->size)
        return known->hash;
    return hashOf(id);
}

BORepository::KnownHashScope::KnownHashScope(KnownHash& known, std::string_view id,
                                             std::size_t hash)
    : known(known) {
    known = KnownHash{id.data(), id.size(), hash};
}

std::size_t BORepository::hashOf(std::string_view id) {
    constexpr std::uint64_t kOdd = 0x9E3779B97F4A7C15ull;
    std::uint64_t hash = id.size() * kOdd;
    const auto mix = [&hash](std::uint64_t word) {
        hash = (hash ^ word) * kOdd;
        hash ^= hash >> 29;
    };
    const char* at = id.data();
    const char* const end = at + id.size();
    for (; end - at >= 8; at += 8) {
        std::uint64_t word;
        std::memcpy(&word, at, sizeof word);
        mix(word);
    }
    if (at != end) {
        std::uint64_t word = 0;
        std::memcpy(&word, at, static_cast<std::size_t>(end - at));
        mix(word);
    }
    return static_cast<std::size_t>(hash ^ (hash >> 32));
}

BORepository::NodePool::~NodePool() = default;

void* BORepository::NodePool::take(std::size_t bytes) {
    if (nodeBytes == 0)
        nodeBytes = std::max(bytes, sizeof(FreeNode));
    if (bytes != nodeBytes)
        return nullptr;
    if (freed != nullptr)
        return std::exchange(freed, freed->next);
    if (leftInBlock == 0) {
        // Nodes hold pointers and sizes only: the default new alignment suits them all.
        blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(kNodesPerBlock * nodeBytes));
        leftInBlock = kNodesPerBlock;
    }
    --leftInBlock;
    return blocks.back().get() + leftInBlock * nodeBytes;
}

void BORepository::NodePool::give(void* node) noexcept {
    freed = new (node) FreeNode{freed};
}

std::string_view BORepository::keyOf(const Entry& entry) {
    return entry.ownKey ? std::string_view(*entry.ownKey) : std::string_view(entry.object->getId());
}

BORepository::Entry* BORepository::findEntry(std::string_view id) const {
    if (lastFound != nullptr && keyOf(*lastFound) == id)
        return lastFound;
    const auto found = entries.find(id);
    if (found == entries.end())
        return nullptr;
    lastFound = const_cast<Entry*>(&found->second);
    return lastFound;
}

namespace {

// Whether two views show the same characters; told at once when they are the same
// characters, as the parent's own id given for each of its children is.
bool sameId(std::string_view left, std::string_view right) {
    return (left.data() == right.data() && left.size() == right.size()) || left == right;
}

} // namespace

BORepository::Entry* BORepository::findParent(std::string_view id) {
    if (lastParent == nullptr || !sameId(keyOf(*lastParent), id))
        lastParent = findEntry(id);
    return lastParent;
}

// The key must view storage the entry owns: re-keyed whenever the object changes.
void BORepository::setObject(Entries::iterator at, const std::string& id,
                             const dao::BusinessObject& object) {
    ++changes;
    auto node = entries.extract(at);
    Entry& entry = node.mapped();
    entry.object = object;
    if (!entry.children.empty())
        noteChildOf(entry);
    if (object && object->getId() == id)
        entry.ownKey.reset();
    else if (!entry.ownKey)
        entry.ownKey = std::make_unique<std::string>(id);
    node.key() = keyOf(entry);
    entries.insert(std::move(node));
}

void BORepository::noteChildOf(const Entry& entry) {
    if (!entry.object)
        return;
    // A folder, nearly every parent, is told by its exact type without comparing names.
    const std::type_info& type = typeid(*entry.object);
    if (type != typeid(Folder) && type == typeid(File))
        fileGotChildren = true;
}

void BORepository::add(const std::string& id, const dao::BusinessObject& object,
                       const std::string& parentId) {
    if (object && sameId(object->getId(), id)) {
        // One look-up in the common case: the key views the object's own id.
        const auto [at, added] = entries.try_emplace(std::string_view(object->getId()));
        if (!added) {
            setObject(at, id, object);
            return;
        }
        Entry& entry = at->second;
        entry.object = object;
        entry.parent = findParent(parentId);
        if (entry.parent != nullptr) {
            noteChildOf(*entry.parent);
            entry.parent->children.push_back(&entry);
        }
        return;
    }
    const auto existing = entries.find(id);
    if (existing != entries.end()) {
        setObject(existing, id, object);
        return;
    }
    Entry entry;
    entry.object = object;
    entry.parent = findParent(parentId);
    if (!object || object->getId() != id)
        entry.ownKey = std::make_unique<std::string>(id);
    const std::string_view key = keyOf(entry);
    Entry& added = entries.emplace(key, std::move(entry)).first->second;
    if (added.parent != nullptr) {
        noteChildOf(*added.parent);
        added.parent->children.push_back(&added);
    }
}

BORepository::Entry* BORepository::loadChildren(const std::string& id, Entry& entry) {
    const auto* lazy = objectAs<dao::ILazyBusinessObject>(entry.object.get());
    if (lazy == nullptr)
        return &entry;
    IFileDao* dao = lazy->getDao();
    // The objects when the DAO gives them: a folder of many files then copies no id.
    const std::optional<dao::BusinessObjectList> childObjects = dao->loadChildObjects(id);
    const std::vector<std::string> childIds =
        childObjects ? std::vector<std::string>() : dao->loadChildIds(id);
    // The listing may have removed the entry or replaced its object (a folder found
    // unreadable): ask the table again.
    Entry* listed = findEntry(id);
    if (listed == nullptr)
        return nullptr;
    const std::size_t count = childObjects ? childObjects->size() : childIds.size();
    if (count != listed->children.size()) {
        for (std::size_t at = 0; at < count; ++at) {
            Entry* child =
                findEntry(childObjects ? std::string_view((*childObjects)[at]->getId())
                                       : std::string_view(childIds[at]));
            if (child == nullptr)
                throw std::invalid_argument("tools::Tree:  child node not found");
            if (std::find(listed->children.begin(), listed->children.end(), child) ==
                listed->children.end()) {
                noteChildOf(*listed);
                listed->children.push_back(child);
            }
        }
    }
    listed->childrenLoaded = true;
    return listed;
}

dao::BusinessObjectList BORepository::getChildren(const std::string& id) {
    Entry* entry = findEntry(id);
    if (entry == nullptr)
        return {};
    if (!entry->childrenLoaded) {
        entry = loadChildren(id, *entry);
        if (entry == nullptr)
            return {};
    }
    dao::BusinessObjectList children;
    children.reserve(entry->children.size());
    for (const Entry* child : entry->children)
        children.push_back(child->object);
    const auto byId = [](const auto& left, const auto& right) {
        return left->getId() < right->getId();
    };
    // A folder's children come in its listing's order, which is nearly always theirs already.
    if (!std::is_sorted(children.begin(), children.end(), byId))
        std::sort(children.begin(), children.end(), byId);
    return children;
}

void BORepository::reloadChildren(const std::string& id) {
    Entry* entry = findEntry(id);
    if (entry == nullptr)
        return;
    if (const auto* lazy = objectAs<dao::ILazyBusinessObject>(entry->object.get()))
        lazy->getDao()->loadChildIds(id);
    if (Entry* listed = findEntry(id))
        listed->childrenLoaded = true;
}

bool BORepository::hasRegisteredChildren(const std::string& id) const {
    const Entry* entry = findEntry(id);
    return entry != nullptr && !entry->children.empty();
}

dao::BusinessObject BORepository::find(const std::string& id, std::size_t hash) const {
    const KnownHashScope scope(known, id, hash);
    const Entry* entry = findEntry(id);
    return entry == nullptr ? nullptr : entry->object;
}

void BORepository::add(const std::string& id, std::size_t hash,
                       const dao::BusinessObject& object, const std::string& parentId) {
    const KnownHashScope scope(known, id, hash);
    add(id, object, parentId);
}

dao::BusinessObject BORepository::find(const std::string& id) const {
    const Entry* entry = findEntry(id);
    return entry == nullptr ? nullptr : entry->object;
}

void BORepository::remove(const std::string& id) {
    Entry* entry = findEntry(id);
    if (entry == nullptr)
        return;
    if (entry->parent != nullptr)
        std::erase(entry->parent->children, entry);
    removeSubtree(entry);
}

void BORepository::removeSubtree(Entry* entry) {
    ++changes;
    const std::vector<Entry*> children = std::move(entry->children);
    for (Entry* child : children)
        removeSubtree(child);
    if (entry == lastParent)
        lastParent = nullptr;
    if (entry == lastFound)
        lastFound = nullptr;
    if (const auto at = entries.find(keyOf(*entry)); at != entries.end())
        entries.erase(at);
}

dao::BusinessObject BORepository::getParent(const std::string& id) const {
    const Entry* entry = findEntry(id);
    return entry == nullptr || entry->parent == nullptr ? nullptr : entry->parent->object;
}

std::string BORepository::getParentId(const std::string& id) const {
    const Entry* entry = findEntry(id);
    return entry == nullptr || entry->parent == nullptr ? std::string()
                                                        : std::string(keyOf(*entry->parent));
}

BORepository::~BORepository() {
    // The table's large bucket array freed after its many small entries would make the
    // allocator sweep all of them up at once: it is made small while they still live.
    entries.max_load_factor(static_cast<float>(entries.size() + 1));
    entries.rehash(0);
}

void BORepository::reserveFor(std::size_t count) {
    const std::size_t wanted = entries.size() + count;
    if (static_cast<float>(wanted) <= entries.max_load_factor() * entries.bucket_count())
        return;
    // At least doubled, as the table would grow by itself: folder after folder of a tree
    // must not rehash it each time.
    entries.reserve(std::max(wanted, 2 * entries.size()));
}

void BORepository::clear() {
    lastParent = nullptr;
    lastFound = nullptr;
    ++changes;
    fileGotChildren = false;
    entries.clear();
}

} // namespace tvn::filedao
