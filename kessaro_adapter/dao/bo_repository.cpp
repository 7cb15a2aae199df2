#include "kessaro_adapter/dao/bo_repository.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <typeinfo>
#include <utility>

#include "kessaro_adapter/dao/file_dao.h"

namespace tvn::filedao {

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
    // Mixed once more: the high bytes of the last word, an id's last characters, must
    // reach the low bits, which pick the first place of its search.
    hash ^= hash >> 32;
    hash *= kOdd;
    return static_cast<std::size_t>(hash ^ (hash >> 29));
}

BORepository::Entry* BORepository::EntryPool::make() {
    std::size_t place;
    void* storage;
    if (freed != nullptr) {
        FreePlace* free = std::exchange(freed, freed->next);
        place = free->place;
        storage = free;
    } else {
        if (used == blocks.size() * kEntriesPerBlock)
            blocks.push_back(std::make_unique<Block>());
        place = used++;
        storage = blocks[place / kEntriesPerBlock]->at(place % kEntriesPerBlock);
    }
    Entry* entry = new (storage) Entry();
    entry->place = static_cast<std::uint32_t>(place);
    blocks[place / kEntriesPerBlock]->live[place % kEntriesPerBlock / 64] |= std::uint64_t(1)
                                                                             << (place % 64);
    return entry;
}

void BORepository::EntryPool::destroy(Entry* entry) noexcept {
    const std::size_t place = entry->place;
    entry->~Entry();
    blocks[place / kEntriesPerBlock]->live[place % kEntriesPerBlock / 64] &=
        ~(std::uint64_t(1) << (place % 64));
    freed = new (entry) FreePlace{freed, place};
}

void BORepository::EntryPool::destroyAll() noexcept {
    for (std::size_t place = 0; place < used; ++place) {
        Block& block = *blocks[place / kEntriesPerBlock];
        std::uint64_t& live = block.live[place % kEntriesPerBlock / 64];
        if ((live & (std::uint64_t(1) << (place % 64))) == 0)
            continue;
        live &= ~(std::uint64_t(1) << (place % 64));
        std::launder(static_cast<Entry*>(block.at(place % kEntriesPerBlock)))->~Entry();
    }
    // The blocks stay for the entries made next, from the first place on.
    used = 0;
    freed = nullptr;
}

std::string_view BORepository::keyOf(const Entry& entry) {
    if (entry.extra && entry.extra->ownKey)
        return *entry.extra->ownKey;
    return entry.object->getId();
}

const std::vector<BORepository::Entry*>& BORepository::childrenOf(const Entry& entry) {
    static const std::vector<Entry*> none;
    return entry.extra ? entry.extra->children : none;
}

std::vector<BORepository::Entry*>& BORepository::ownChildrenOf(Entry& entry) {
    if (!entry.extra)
        entry.extra = std::make_unique<Extra>();
    return entry.extra->children;
}

std::size_t BORepository::slotOf(std::string_view id, std::size_t hash) const {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const Slot& slot = slots[at];
        if (slot.empty() || (slot.hash == static_cast<std::uint32_t>(hash) &&
                             keyOf(*entryIn(slot)) == id))
            return at;
    }
}

BORepository::Entry* BORepository::findEntry(std::string_view id, std::size_t hash) const {
    if (lastFound != nullptr && keyOf(*lastFound) == id)
        return lastFound;
    if (count == 0)
        return nullptr;
    Entry* found = entryIn(slots[slotOf(id, hash)]);
    if (found != nullptr)
        lastFound = found;
    return found;
}

BORepository::Entry* BORepository::findEntry(std::string_view id) const {
    if (lastFound != nullptr && keyOf(*lastFound) == id)
        return lastFound;
    return count == 0 ? nullptr : findEntry(id, hashOf(id));
}

void BORepository::makeRoomFor(std::size_t more) {
    // Filled to three quarters at most: the probe sequences stay short.
    const std::size_t wanted = count + more;
    if (wanted * 4 <= slots.size() * 3)
        return;
    // A slot holds 32 bits of the hash and of the place. Told before the sizes are
    // worked out.
    if (wanted > kMostEntries)
        throw std::length_error("BORepository: more than 3 billion objects");
    // At least doubled, so that folder after folder of a tree does not grow it each time.
    std::size_t size = std::max<std::size_t>(16, slots.size() * 2);
    while (wanted * 4 > size * 3)
        size *= 2;
    std::vector<Slot> grown(size);
    const std::size_t mask = size - 1;
    for (const Slot& slot : slots) {
        if (slot.empty())
            continue;
        std::size_t at = slot.hash & mask;
        while (!grown[at].empty())
            at = (at + 1) & mask;
        grown[at] = slot;
    }
    slots = std::move(grown);
}

// The slots after the entry's that would be found past it are moved back into the gap,
// so that a look-up still stops at the first empty slot.
void BORepository::unlink(const Entry& entry) noexcept {
    const std::size_t mask = slots.size() - 1;
    // Hashed again rather than kept in every entry: entries are removed seldom.
    std::size_t hole = hashOf(keyOf(entry)) & mask;
    while (slots[hole].place != entry.place + 1)
        hole = (hole + 1) & mask;
    for (std::size_t at = (hole + 1) & mask; !slots[at].empty(); at = (at + 1) & mask) {
        const std::size_t home = slots[at].hash & mask;
        if (((at - home) & mask) >= ((at - hole) & mask)) {
            slots[hole] = slots[at];
            hole = at;
        }
    }
    slots[hole] = Slot();
    --count;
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

// The key must view storage the entry owns: its own copy when the object's id differs.
void BORepository::setObject(Entry& entry, const std::string& id,
                             const dao::BusinessObject& object) {
    ++changes;
    if (object && object->getId() == id) {
        entry.object = object;
        if (entry.extra)
            entry.extra->ownKey.reset();
    } else {
        if (!entry.extra || !entry.extra->ownKey) {
            auto extra = std::make_unique<Extra>();
            extra->ownKey = id;
            if (entry.extra)
                extra->children = std::move(entry.extra->children);
            entry.extra = std::move(extra);
        }
        entry.object = object;
    }
    if (!childrenOf(entry).empty())
        noteChildOf(entry);
}

void BORepository::noteChildOf(const Entry& entry) {
    if (!entry.object)
        return;
    // A folder, nearly every parent, is told by its exact type without comparing names.
    const auto& object = *entry.object;
    const std::type_info& type = typeid(object);
    if (type != typeid(Folder) && type == typeid(File))
        fileGotChildren = true;
}

void BORepository::add(const std::string& id, const dao::BusinessObject& object,
                       const std::string& parentId) {
    addHashed(id, hashOf(id), object, parentId);
}

void BORepository::add(const std::string& id, std::size_t hash,
                       const dao::BusinessObject& object, const std::string& parentId) {
    addHashed(id, hash, object, parentId);
}

// One probe sequence finds the id or the slot it takes.
void BORepository::addHashed(const std::string& id, std::size_t hash,
                             const dao::BusinessObject& object, const std::string& parentId) {
    // The parent first: a look-up of it must not move the slot found below.
    Entry* parent = findParent(parentId);
    makeRoomFor(1);
    const std::size_t at = slotOf(id, hash);
    if (Entry* existing = entryIn(slots[at])) {
        setObject(*existing, id, object);
        return;
    }
    std::unique_ptr<Extra> extra;
    if (!object || !sameId(object->getId(), id)) {
        extra = std::make_unique<Extra>();
        extra->ownKey = id;
    }
    Entry* entry = pool.make();
    entry->object = object;
    entry->extra = std::move(extra);
    entry->parent = parent;
    // Among its parent's children before it is found: memory running out on the way
    // leaves no entry that its parent does not list.
    if (parent != nullptr) {
        noteChildOf(*parent);
        try {
            ownChildrenOf(*parent).push_back(entry);
        } catch (...) {
            pool.destroy(entry);
            throw;
        }
    }
    slots[at] = slotFor(hash, *entry);
    ++count;
}

BORepository::Entry* BORepository::loadChildren(const std::string& id, Entry& entry,
                                                std::optional<dao::BusinessObjectList>& childObjects) {
    const auto* lazy = objectAs<dao::ILazyBusinessObject>(entry.object.get());
    if (lazy == nullptr)
        return &entry;
    IFileDao* dao = lazy->getDao();
    // The objects when the DAO gives them: a folder of many files then copies no id.
    childObjects = dao->loadChildObjects(id);
    const std::vector<std::string> childIds =
        childObjects ? std::vector<std::string>() : dao->loadChildIds(id);
    // The listing may have removed the entry or replaced its object (a folder found
    // unreadable): ask the table again.
    Entry* listed = findEntry(id);
    if (listed == nullptr)
        return nullptr;
    const std::size_t listedCount = childObjects ? childObjects->size() : childIds.size();
    if (listedCount != childrenOf(*listed).size()) {
        for (std::size_t at = 0; at < listedCount; ++at) {
            Entry* child =
                findEntry(childObjects ? std::string_view((*childObjects)[at]->getId())
                                       : std::string_view(childIds[at]));
            if (child == nullptr)
                throw std::invalid_argument("tools::Tree:  child node not found");
            const std::vector<Entry*>& children = childrenOf(*listed);
            if (std::find(children.begin(), children.end(), child) == children.end()) {
                noteChildOf(*listed);
                // Known as a lister, with its list made, before the child is listed: memory
                // running out leaves no list that a removal would not reach.
                std::vector<Entry*>& own = ownChildrenOf(*listed);
                const bool another = child->parent != nullptr && child->parent != listed;
                if (another && !listed->listsOthers) {
                    listers.push_back(listed);
                    listed->listsOthers = true;
                }
                own.push_back(child);
                child->listedElsewhere = child->listedElsewhere || another;
            }
        }
    }
    listed->childrenLoaded = true;
    return listed;
}

bool BORepository::isListOf(const dao::BusinessObjectList& objects,
                            const std::vector<Entry*>& entries) {
    if (objects.size() != entries.size())
        return false;
    for (std::size_t at = 0; at < objects.size(); ++at) {
        if (objects[at] != entries[at]->object)
            return false;
    }
    return true;
}

dao::BusinessObjectList BORepository::getChildren(const std::string& id) {
    Entry* entry = findEntry(id);
    if (entry == nullptr)
        return {};
    std::optional<dao::BusinessObjectList> listed;
    if (!entry->childrenLoaded) {
        entry = loadChildren(id, *entry, listed);
        if (entry == nullptr)
            return {};
    }
    dao::BusinessObjectList children;
    const std::vector<Entry*>& registered = childrenOf(*entry);
    if (listed && isListOf(*listed, registered)) {
        // The listing's own list: no object is shared once more and let go again.
        children = std::move(*listed);
    } else {
        children.reserve(registered.size());
        for (const Entry* child : registered)
            children.push_back(child->object);
    }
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
    return entry != nullptr && !childrenOf(*entry).empty();
}

dao::BusinessObject BORepository::find(const std::string& id, std::size_t hash) const {
    const Entry* entry = findEntry(id, hash);
    return entry == nullptr ? nullptr : entry->object;
}

dao::BusinessObject BORepository::find(const std::string& id) const {
    const Entry* entry = findEntry(id);
    return entry == nullptr ? nullptr : entry->object;
}

void BORepository::remove(const std::string& id) {
    Entry* entry = findEntry(id);
    if (entry == nullptr)
        return;
    // Its parent has it among its children, so holds an extra part: nothing is made here.
    if (entry->parent != nullptr && entry->parent->extra)
        std::erase(entry->parent->extra->children, entry);
    removeSubtree(entry);
}

void BORepository::removeSubtree(Entry* entry) {
    ++changes;
    const std::vector<Entry*> children =
        entry->extra ? std::move(entry->extra->children) : std::vector<Entry*>();
    for (Entry* child : children) {
        // A child of another parent listed here stays with that parent.
        if (child->parent == nullptr || child->parent == entry)
            removeSubtree(child);
    }
    if (entry->listsOthers)
        std::erase(listers, entry);
    if (entry->listedElsewhere) {
        for (Entry* lister : listers)
            std::erase(lister->extra->children, entry);
    }
    if (entry == lastParent)
        lastParent = nullptr;
    if (entry == lastFound)
        lastFound = nullptr;
    unlink(*entry);
    pool.destroy(entry);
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

BORepository::~BORepository() { clear(); }

// Bounded first: a count near the top of its type would wrap the sums round.
void BORepository::reserveFor(std::size_t more) {
    makeRoomFor(std::min(more, kMostEntries + 1));
}

void BORepository::clear() {
    lastParent = nullptr;
    lastFound = nullptr;
    listers.clear();
    ++changes;
    fileGotChildren = false;
    slots = std::vector<Slot>();
    count = 0;
    pool.destroyAll();
}

} // namespace tvn::filedao
