#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kessaro_adapter/dao/business_objects.h"

namespace tvn::tools {

// Nodes keyed by text (hashed), each with a parent link and its children in insertion
// order. The tree owns every node.
template <typename Key, typename Payload> class Tree {
public:
    struct Node {
        Payload payload;
        Key key;
        Node* parent = nullptr;
        std::vector<Node*> children;
    };

    virtual ~Tree() = default;

    virtual Payload get(const Key& key) const {
        const Node* node = find(key);
        return node == nullptr ? Payload() : node->payload;
    }

    // An existing key gets the new payload and keeps its parent and children.
    virtual void add(const Key& key, const Payload& payload, const Key& parentKey) {
        if (Node* existing = find(key)) {
            existing->payload = payload;
            return;
        }
        Node* parent = findParent(parentKey);
        auto node = std::make_unique<Node>(Node{payload, key, parent, {}});
        Node* added = node.get();
        nodes.emplace(KeyView(added->key), std::move(node));
        if (parent != nullptr)
            parent->children.push_back(added);
    }

    // The node and everything below it.
    virtual void remove(const Key& key) {
        Node* node = find(key);
        if (node == nullptr)
            return;
        if (node->parent != nullptr)
            std::erase(node->parent->children, node);
        removeSubtree(node);
    }

    virtual std::vector<Node*> getChildren(const Key& key) const {
        const Node* node = find(key);
        return node == nullptr ? std::vector<Node*>() : node->children;
    }

    virtual Payload getParent(const Key& key) const {
        const Node* node = find(key);
        return node == nullptr || node->parent == nullptr ? Payload() : node->parent->payload;
    }

    virtual Key getParentKey(const Key& key) const {
        const Node* node = find(key);
        return node == nullptr || node->parent == nullptr ? Key() : node->parent->key;
    }

    virtual void clear() {
        lastParent = nullptr;
        nodes.clear();
    }

    // The node of the key, or nothing; valid until the key is removed.
    Node* find(const Key& key) const {
        const auto found = nodes.find(KeyView(key));
        return found == nodes.end() ? nullptr : found->second.get();
    }

    void setPayload(const Key& key, const Payload& payload) {
        if (Node* node = find(key))
            node->payload = payload;
    }

    void linkChild(const Key& parentKey, const Key& childKey) {
        Node* parent = find(parentKey);
        if (parent == nullptr)
            throw std::invalid_argument("tools::Tree:  node not found");
        Node* child = find(childKey);
        if (child == nullptr)
            throw std::invalid_argument("tools::Tree:  child node not found");
        if (std::find(parent->children.begin(), parent->children.end(), child) ==
            parent->children.end())
            parent->children.push_back(child);
    }

    bool contains(const Key& key) const { return find(key) != nullptr; }

private:
    // The children of one folder come one after the other: their parent is looked up once.
    Node* findParent(const Key& key) {
        if (lastParent == nullptr || lastParent->key != key)
            lastParent = find(key);
        return lastParent;
    }

    void removeSubtree(Node* node) {
        const std::vector<Node*> children = node->children;
        for (Node* child : children)
            removeSubtree(child);
        if (node == lastParent)
            lastParent = nullptr;
        nodes.erase(KeyView(node->key));
    }

    // Keyed by a view of the node's own key: each key is held once.
    using KeyView = std::basic_string_view<typename Key::value_type>;
    std::unordered_map<KeyView, std::unique_ptr<Node>> nodes;
    Node* lastParent = nullptr;
};

} // namespace tvn::tools

namespace tvn::filedao {

// Every object a DAO handed out, keyed by id, with lazily listed children.
class BORepository {
public:
    // The parent key of the root: never registered itself.
    static constexpr const char* kNoParent = "<NOPARENT>";

    BORepository() = default;
    BORepository(const BORepository&) = delete;
    BORepository& operator=(const BORepository&) = delete;
    virtual ~BORepository();
    // An existing id gets the new object and keeps its parent and children.
    virtual void add(const std::string& id, const dao::BusinessObject& object,
                     const std::string& parentId);
    // The same with `hash`, hashOf(id), made once by a caller that looked the id up first:
    // a listing looks up each child it finds and registers the new ones.
    void add(const std::string& id, std::size_t hash, const dao::BusinessObject& object,
             const std::string& parentId);
    dao::BusinessObject find(const std::string& id, std::size_t hash) const;
    // The hash the table keeps of an id.
    static std::size_t hashOf(std::string_view id);
    // Where the id of the hash is looked for first (nothing while the table is empty): a
    // caller that knows the ids it looks up next asks the memory for it meanwhile. Not a
    // function that prefetches itself: the compiler drops a call that only prefetches.
    const void* firstPlaceOf(std::size_t hash) const {
        return slots.empty() ? nullptr : slots.data() + (hash & (slots.size() - 1));
    }
    // Listed through the owning DAO the first time; sorted by id.
    virtual dao::BusinessObjectList getChildren(const std::string& id);
    virtual void reloadChildren(const std::string& id);
    virtual dao::BusinessObject find(const std::string& id) const;
    // Whether anything is registered below the id, without listing it.
    bool hasRegisteredChildren(const std::string& id) const;
    // A mark of the registered objects as they are; unchangedSince(mark) tells whether
    // every object registered then is still the registered object of its id (new ids may
    // have come). A walk that holds registered objects then takes them without a look-up.
    std::uint64_t changeMark() const { return changes; }
    bool unchangedSince(std::uint64_t mark) const { return changes == mark; }
    // Whether a plain File may have anything registered below it: nearly never, so a walk
    // tells a file has no children without a look-up.
    bool fileMayHaveChildren() const { return fileGotChildren; }
    // The object and everything below it.
    virtual void remove(const std::string& id);
    virtual dao::BusinessObject getParent(const std::string& id) const;
    virtual std::string getParentId(const std::string& id) const;
    virtual void clear();
    // Room for `count` more objects, so that a large folder's listing does not make the
    // table grow step by step, moving every entry each time.
    void reserveFor(std::size_t count);

private:
    // A table of 2^32 slots filled to three quarters: a slot holds 32 bits of its place.
    static constexpr std::size_t kMostEntries = (std::size_t(1) << 32) / 4 * 3;
    struct Entry;
    // What few entries have: children (folders) and a key that is not the object's own id.
    struct Extra {
        std::vector<Entry*> children;
        std::optional<std::string> ownKey;
    };
    // One per id: a walk registers every item it hands out, nearly all files, so the
    // entry holds only what each of them needs.
    struct Entry {
        dao::BusinessObject object;
        Entry* parent = nullptr;
        std::unique_ptr<Extra> extra;
        // Its place in the pool.
        std::uint32_t place = 0;
        bool childrenLoaded = false;
        // Listed by an entry that is not its parent (a mount point lists its target's
        // children), and whether this entry lists any such.
        bool listedElsewhere = false;
        bool listsOthers = false;
    };
    // The entries, carved from large blocks at addresses that never move (parents, children
    // and the last look-ups point at them) and reused once freed: a block of its own for
    // each would cost an allocation when it is made and a release when the table goes.
    class EntryPool {
    public:
        EntryPool() = default;
        EntryPool(const EntryPool&) = delete;
        EntryPool& operator=(const EntryPool&) = delete;
        ~EntryPool() { destroyAll(); }
        Entry* make();
        void destroy(Entry* entry) noexcept;
        // The live entry made at the place.
        Entry* at(std::uint32_t place) const {
            return std::launder(static_cast<Entry*>(
                blocks[place / kEntriesPerBlock]->at(place % kEntriesPerBlock)));
        }
        // Every entry, destroyed in the order of their places: the objects they hold were
        // mostly made in that order too, so memory is released as it was taken.
        void destroyAll() noexcept;

    private:
        static constexpr std::size_t kEntriesPerBlock = 512;
        struct Block {
            alignas(Entry) std::byte storage[kEntriesPerBlock * sizeof(Entry)];
            std::uint64_t live[kEntriesPerBlock / 64] = {};
            // The storage of the place; the entry made there is reached through launder.
            void* at(std::size_t index) { return storage + index * sizeof(Entry); }
        };
        struct FreePlace {
            FreePlace* next;
            std::size_t place;
        };
        static_assert(sizeof(FreePlace) <= sizeof(Entry));
        std::vector<std::unique_ptr<Block>> blocks;
        // Places handed out from the blocks in order so far, freed ones among them.
        std::size_t used = 0;
        FreePlace* freed = nullptr;
    };
    // The index: open addressing, each slot the hash and the entry of one id, so that a
    // look-up reads one array until the hashes match and then one entry's key. Grows by
    // the kept hashes alone, never reading an entry. Eight bytes a slot, the low half of
    // the hash (which alone picks a place in any table of fewer than 2^32 slots) and the
    // entry's place in the pool: a walk of a million files keeps the table in the cache.
    struct Slot {
        std::uint32_t hash = 0;
        // The entry's place plus one; 0 for an empty slot.
        std::uint32_t place = 0;
        bool empty() const { return place == 0; }
    };
    static Slot slotFor(std::size_t hash, const Entry& entry) {
        return Slot{static_cast<std::uint32_t>(hash), entry.place + 1};
    }
    Entry* entryIn(const Slot& slot) const {
        return slot.empty() ? nullptr : pool.at(slot.place - 1);
    }

    Entry* findEntry(std::string_view id) const;
    Entry* findEntry(std::string_view id, std::size_t hash) const;
    // The slot of the id, or the empty slot where it would go.
    std::size_t slotOf(std::string_view id, std::size_t hash) const;
    // Room for `count` more ids without growing.
    void makeRoomFor(std::size_t count);
    void unlink(const Entry& entry) noexcept;
    void addHashed(const std::string& id, std::size_t hash, const dao::BusinessObject& object,
                   const std::string& parentId);
    // The children of one folder come one after the other: their parent is looked up once.
    Entry* findParent(std::string_view id);
    void setObject(Entry& entry, const std::string& id, const dao::BusinessObject& object);
    void removeSubtree(Entry* entry);
    // The entry as it stands after its children were listed; null when the listing removed it.
    // `childObjects`: what the listing gave, when it gave objects.
    Entry* loadChildren(const std::string& id, Entry& entry,
                        std::optional<dao::BusinessObjectList>& childObjects);
    // Whether the objects are those of the entries, one for one.
    static bool isListOf(const dao::BusinessObjectList& objects, const std::vector<Entry*>& entries);
    static std::string_view keyOf(const Entry& entry);
    // The entry's children; none when it has no extra part.
    static const std::vector<Entry*>& childrenOf(const Entry& entry);
    // The same, to add to: the extra part is made when missing.
    static std::vector<Entry*>& ownChildrenOf(Entry& entry);

    EntryPool pool;
    std::vector<Slot> slots;
    std::size_t count = 0;
    Entry* lastParent = nullptr;
    // The entries that list children of another parent: a child removed leaves their
    // lists too.
    std::vector<Entry*> listers;
    // The entry the last look-up found: a walk asks for each item several times in a row
    // (to take it, for its children, to list them), and a comparison costs less than a
    // look-up in a table of many long ids. Forgotten when its entry goes.
    mutable Entry* lastFound = nullptr;
    // Counts every object replaced or removed (see unchangedSince); raised under the
    // owning DAO's lock before the change, read by a walk without it.
    std::atomic<std::uint64_t> changes = 0;
    // Whether a plain file was ever given a child (see fileMayHaveChildren); set under the
    // owning DAO's lock, read by a walk without it.
    std::atomic<bool> fileGotChildren = false;
    // Notes a child given to the entry.
    void noteChildOf(const Entry& entry);
};

} // namespace tvn::filedao
