#pragma once

// The object graph behind a profile (private to the library): stores with
// their folders and messages, the address book, named-property maps, advise
// registrations, injected failures and the call log.

#include "platform/mapi/mapi_profile.h"

#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

namespace platform::mapi {

// Properties keyed by property id; the tag keeps the type they were written with.
using PropertyBag = std::map<ULONG, Property>;

// Entry ids as map keys.
using IdKey = std::string;
IdKey KeyOf(const EntryIdBytes& id);
IdKey KeyOf(ULONG size, const void* id);
EntryIdBytes BytesOf(const IdKey& key);

struct MessageData;

struct AttachmentData {
    PropertyBag props;
    std::shared_ptr<MessageData> embedded; // ATTACH_EMBEDDED_MSG
};

struct MessageData {
    PropertyBag props;
    std::vector<PropertyBag> recipients; // each with PR_ROWID
    LONG nextRowId = 0;
    std::map<LONG, AttachmentData> attachments;
    LONG nextAttachNumber = 0;
    bool bodyFromHtml = false; // PR_BODY was derived from the HTML body

    std::shared_ptr<MessageData> Clone() const;
};

// Keys in the order they came, each once, taken out by key in constant
// time: a key taken out leaves a hole, and the holes are swept once they are
// half of the list, so emptying a folder one message at a time costs what it
// holds, not its square.
class KeyList {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = IdKey;
        using difference_type = std::ptrdiff_t;
        using pointer = const IdKey*;
        using reference = const IdKey&;

        const_iterator() = default;
        const_iterator(const std::vector<std::optional<IdKey>>* slots, std::size_t at) : slots_(slots), at_(at) {
            Skip();
        }
        reference operator*() const { return *(*slots_)[at_]; }
        pointer operator->() const { return &*(*slots_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            Skip();
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        void Skip() {
            while (slots_ && at_ < slots_->size() && !(*slots_)[at_])
                ++at_;
        }
        const std::vector<std::optional<IdKey>>* slots_ = nullptr;
        std::size_t at_ = 0;
    };

    void push_back(IdKey key);
    // False when the key is not in the list.
    bool erase(const IdKey& key);
    std::size_t size() const { return positions_.size(); }
    bool empty() const { return positions_.empty(); }
    const_iterator begin() const { return {&slots_, 0}; }
    const_iterator end() const { return {&slots_, slots_.size()}; }
    operator std::vector<IdKey>() const { return {begin(), end()}; }

private:
    std::vector<std::optional<IdKey>> slots_;
    std::unordered_map<IdKey, std::size_t> positions_;
};

struct FolderNode {
    EntryIdBytes id;
    IdKey store;
    IdKey parent; // empty for the store's root
    PropertyBag props;
    std::vector<IdKey> children;
    KeyList messages;
    bool standard = false; // root, IPM subtree and default folders: never deleted
};

struct MessageNode {
    EntryIdBytes id;
    IdKey store;
    IdKey folder;
    std::shared_ptr<MessageData> data;
};

struct NamedKey {
    GUID set;
    ULONG kind; // MNID_ID or MNID_STRING
    LONG id;
    std::u16string name;
    bool operator<(const NamedKey& other) const;
};

struct AdviseRegistration {
    IdKey store;
    IdKey object; // empty: every object of the store
    ULONG mask = 0;
    IMAPIAdviseSink* sink = nullptr; // one reference held
};

struct StoreNode {
    EntryIdBytes id;
    GUID guid{};
    StoreKind kind = StoreKind::Unicode;
    bool isDefault = false;
    PropertyBag props;
    IdKey root;
    IdKey ipmSubtree;
    std::map<StandardFolder, IdKey> standardFolders;
    std::uint64_t counter = 1;
    std::map<NamedKey, ULONG> named;
    std::map<ULONG, NamedKey> namedById;
    ULONG nextNamedId = 0x8000;

    bool Unicode() const { return kind != StoreKind::EightBit; }
};

enum class AddressBookKind { Container, MailUser, DistList, Template };

struct AddressBookNode {
    EntryIdBytes id;
    AddressBookKind kind = AddressBookKind::MailUser;
    IdKey parent; // container holding it; empty for the root
    PropertyBag props;
    std::vector<IdKey> children;       // containers: sub-containers
    std::vector<IdKey> entries;        // containers: mail users and lists
    std::vector<EntryIdBytes> members; // lists: members' entry ids
    // Keys in `entries` whose records are gone, dropped from the list in one
    // sweep once they are half of it, so deleting one by one stays linear.
    std::size_t goneEntries = 0;
    bool inSearchPath = false;
    AddressBookKind templateOf = AddressBookKind::MailUser; // templates only
};

struct FaultRule {
    std::string call;
    HRESULT result = S_OK;
    bool throws = false;
    int skip = 0;
    int times = -1;
    int seen = 0; // calls this rule named so far
};

class ProfileState {
public:
    ProfileState();
    ~ProfileState();

    // No lock: like the sources that use it, the stand-in is used from one
    // thread at a time.
    std::u16string name = u"Outlook";
    std::vector<IdKey> storeOrder;
    std::map<IdKey, StoreNode> stores;
    std::map<IdKey, FolderNode> folders;
    std::map<IdKey, MessageNode> messages;

    std::map<IdKey, AddressBookNode> addressBook;
    std::vector<IdKey> searchPath;
    IdKey addressBookRoot;
    IdKey personalAddressBook;
    IdKey mailUserTemplate;
    IdKey distListTemplate;
    std::uint64_t addressBookCounter = 1;
    // Records of a loaded file whose container was gone (or no container of
    // the tree held them): kept, moved to the personal address book, and
    // listed here for whoever reports it.
    std::vector<IdKey> rehomedAddressBookEntries;
    // The address-book library's layout: user folders sit under the root
    // beside the personal address book, whose whole-profile listing takes
    // their entries in; without profiles only the personal address book
    // shows, holding everything.
    bool wabLayout = false;
    bool wabProfiles = true;
    // Called after every stored change of the address book, so a file
    // behind it keeps up; false when the file could not be written (the
    // change stays in memory and goes with the next write).
    std::function<bool()> addressBookChanged;
    // A change that addressBookChanged could not write yet.
    bool addressBookUnsaved = false;
    // Changes written beside the file (its journal), not yet into the file.
    bool addressBookJournalled = false;
    bool AddressBookChanged() {
        if (addressBookChanged)
            return addressBookChanged();
        changedAddressBookEntries.clear(); // no file keeps up with them
        return true;
    }
    // The records changed (or removed) since the file behind the address book
    // last took them, so it can take only those; empty means everything.
    std::set<IdKey> changedAddressBookEntries;
    // Lists and user folders that have been given members: the only records
    // a deleted entry can be a member of.
    std::set<IdKey> memberHolders;
    // Per container, its entries by folded display name, for the duplicate
    // check of new entries; built on first use. It may still name entries
    // renamed or gone since (each is looked at again), never misses one.
    std::map<IdKey, std::multimap<std::u16string, IdKey>> entryNames;
    // Takes the entry's key out of its container's list.
    void DropEntry(AddressBookNode& container, const IdKey& key);

    std::map<ULONG, AdviseRegistration> advises;
    ULONG nextConnection = 1;

    std::vector<FaultRule> faults;
    bool logging = false;
    std::vector<std::string> callLog;
    std::vector<EntryIdBytes> readReceipts;
    int openSessions = 0;
    ULONG streamReadLimit = 0;
    std::optional<std::int64_t> fixedTime; // seconds since 1970

    // Logs the call and applies injected failures: a failure result, or a
    // throw of InjectedFailure. nullopt lets the call go on.
    std::optional<HRESULT> Enter(const std::string& call);

    // "Now" as FILETIME ticks.
    LONGLONG Now() const;

    StoreNode* FindStore(const IdKey& key);
    FolderNode* FindFolder(const IdKey& key);
    MessageNode* FindMessage(const IdKey& key);
    AddressBookNode* FindAddressBookEntry(const IdKey& key);
    StoreNode* StoreOfObject(const IdKey& key);

    EntryIdBytes NewFolderId(StoreNode& store);
    EntryIdBytes NewMessageId(StoreNode& store, const FolderNode& folder);
    EntryIdBytes NewAddressBookId(ULONG objectType);

    // Named properties of a store: 0 when the name is unknown and not created.
    ULONG NamedId(StoreNode& store, const NamedKey& name, bool create);

    // Folders.
    FolderNode& CreateFolderNode(StoreNode& store, const IdKey& parent, const std::u16string& name,
                                 const std::string& containerClass);
    FolderNode* ChildByName(const FolderNode& parent, const std::u16string& name);
    void RemoveFolderTree(const IdKey& folder);
    void RemoveMessage(const IdKey& message);
    bool IsInside(const IdKey& folder, const IdKey& ancestor);

    // Saves message contents into the graph, setting the computed values.
    void StoreMessage(MessageNode& node, MessageData& data, bool isNew);

    // Calls every registration of the store that asks for the event on the
    // object (or on the old id for moves).
    void Notify(const IdKey& store, ULONG event,
                ULONG objectType, const EntryIdBytes& id, const EntryIdBytes& parent,
                const EntryIdBytes& oldId, const EntryIdBytes& oldParent);
};

// Adds to the count FolderRecordSteps answers.
void CountFolderRecordSteps(std::size_t steps);

// The plain text of an HTML body, as the store derives PR_BODY.
std::u16string DerivedBodyText(const std::u16string& html);
// A store's entry id from its GUID.
EntryIdBytes MakeStoreId(const GUID& guid);

// Text of a display-name property, whatever its width.
std::u16string TextOf(const PropertyBag& bag, ULONG propertyId);
void SetText(PropertyBag& bag, ULONG tag, const std::u16string& text, bool unicode);
const Property* FindProperty(const PropertyBag& bag, ULONG propertyId);
void PutProperty(PropertyBag& bag, Property property);

} // namespace platform::mapi
