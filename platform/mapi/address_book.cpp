/*
 * Implements the MAPI address book over a shared ProfileState: the address book object opens
 * containers, lists and users by entry id, and those objects read and change nodes in the state's
 * map. They keep a key and look the node up again when called, since another object may have
 * deleted it. Edits to users and lists collect in a working copy until saved, while an existing
 * container's properties are edited in place. Creating, saving and deleting note the touched keys
 * in changedAddressBookEntries before calling AddressBookChanged. Tables hold a weak reference to
 * the state and build their rows from what it contains at that moment.
 */
#include "platform/mapi/prop_object.h"

#include <algorithm>
#include <atomic>

namespace platform::mapi {

namespace {

// Counts the records looked at by container listings, name checks and deletions, as a measure of
// work that does not depend on time. It is shared by all profile states and is not reset here, so
// a caller compares two readings.
std::atomic<std::size_t> recordSteps{0};

// Kinds other than containers and lists, templates included, count as mail users.
ULONG ObjectTypeOf(AddressBookKind kind) {
    switch (kind) {
    case AddressBookKind::Container:
        return MAPI_ABCONT;
    case AddressBookKind::DistList:
        return MAPI_DISTLIST;
    default:
        return MAPI_MAILUSER;
    }
}

// A missing property, or one stored with another type, reads as 0. Such a container is then
// neither modifiable nor marked for wide text.
LONG ContainerFlags(const AddressBookNode& node) {
    const Property* flags = FindProperty(node.props, PROP_ID(PR_CONTAINER_FLAGS));
    const LONG* value = flags ? std::get_if<LONG>(&flags->data) : nullptr;
    return value ? *value : 0;
}

// The containers the library's root shows: without profiles only the
// personal address book; the local containers are the user folders.
std::vector<IdKey> ShownContainers(const ProfileState& state, const AddressBookNode& root,
                                   bool localOnly) {
    std::vector<IdKey> shown;
    for (const auto& key : root.children) {
        const bool personal = key == state.personalAddressBook;
        // With a root that holds the personal book P and folders A and B: profiles give P, A and
        // B, or A and B when only local ones are wanted. Without profiles the answer is P alone,
        // whatever localOnly says.
        if (state.wabProfiles ? !(localOnly && personal) : personal)
            shown.push_back(key);
    }
    return shown;
}

// The marker is what makes SaveNew store an entry made from the list template as a container
// instead of a list.
bool IsFolderMarked(const PropertyBag& bag) {
    return TextOf(bag, PROP_ID(PR_WAB_FOLDER_MARKER)) == kWabFolderMarker;
}

// The library makes user folders at its root from the list template.
bool MakesFolders(const ProfileState& state, const IdKey& container) {
    return state.wabLayout && container == state.addressBookRoot;
}

// What a row or an opened entry answers besides its stored properties.
void AddEntryValues(const ProfileState& state, const AddressBookNode& node, PropertyBag& view) {
    PutProperty(view, {PR_ENTRYID, node.id});
    PutProperty(view, {PR_RECORD_KEY, node.id});
    // Takes the eight bytes that end four bytes before the end of the id: bytes 28 to 35 of a
    // 40-byte id. The id must have at least 12 bytes.
    PutProperty(view, {PR_INSTANCE_KEY, EntryIdBytes(node.id.end() - 12, node.id.end() - 4)});
    PutProperty(view, {PR_OBJECT_TYPE, LONG(ObjectTypeOf(node.kind))});
    switch (node.kind) {
    case AddressBookKind::Container:
        PutProperty(view, {PR_DISPLAY_TYPE, LONG(DT_NOT_SPECIFIC)});
        // Tells clients which templates to pass to CreateEntry. A template that is not in the book
        // is left out rather than reported as an error.
        if (ContainerFlags(node) & AB_MODIFIABLE) {
            auto user = state.addressBook.find(state.mailUserTemplate);
            auto list = state.addressBook.find(state.distListTemplate);
            if (user != state.addressBook.end())
                PutProperty(view, {PR_DEF_CREATE_MAILUSER, user->second.id});
            if (list != state.addressBook.end())
                PutProperty(view, {PR_DEF_CREATE_DL, list->second.id});
        } else if (MakesFolders(state, KeyOf(node.id))) {
            // The root takes folders without being modifiable, so it offers the list template
            // alone. CreateEntry makes the same exception.
            if (auto list = state.addressBook.find(state.distListTemplate); list != state.addressBook.end())
                PutProperty(view, {PR_DEF_CREATE_DL, list->second.id});
        }
        break;
    case AddressBookKind::DistList:
        PutProperty(view, {PR_DISPLAY_TYPE, LONG(DT_DISTLIST)});
        PutProperty(view, {PR_ADDRTYPE_A, std::string("MAPIPDL")});
        break;
    default:
        PutProperty(view, {PR_DISPLAY_TYPE, LONG(DT_MAILUSER)});
    }
}

// A one-off member answers its display name, address type and address.
PropertyBag OneOffRow(const EntryIdBytes& id, const OneOffRecipient& recipient) {
    PropertyBag row;
    PutProperty(row, {PR_ENTRYID, id});
    PutProperty(row, {PR_OBJECT_TYPE, LONG(MAPI_MAILUSER)});
    PutProperty(row, {PR_DISPLAY_TYPE, LONG(DT_MAILUSER)});
    PutProperty(row, {PR_DISPLAY_NAME_W, recipient.displayName});
    PutProperty(row, {PR_ADDRTYPE_W, recipient.addressType});
    PutProperty(row, {PR_EMAIL_ADDRESS_W, recipient.address});
    // A one-off takes its instance key from bytes 20 to 27 of the id, or fewer when the id ends
    // sooner. The range needs an id of at least 20 bytes.
    PutProperty(row, {PR_INSTANCE_KEY, EntryIdBytes(id.begin() + 20, id.begin() + std::min<size_t>(id.size(), 28))});
    return row;
}

// The flag, not the pointer's declared type, tells how wide the characters are. Without
// MAPI_UNICODE the text is read as 8-bit Windows-1252, and a null pointer gives an empty text.
std::u16string AddressText(LPTSTR text, ULONG flags) {
    if (!text)
        return {};
    if (flags & MAPI_UNICODE)
        return std::u16string(text);
    return Windows1252ToUtf16(reinterpret_cast<const char*>(text));
}

const std::vector<ULONG> kEntryColumns = {PR_INSTANCE_KEY, PR_ENTRYID,      PR_DISPLAY_NAME_A,
                                          PR_OBJECT_TYPE,  PR_DISPLAY_TYPE, PR_ADDRTYPE_A,
                                          PR_EMAIL_ADDRESS_A};
const std::vector<ULONG> kContainerColumns = {PR_INSTANCE_KEY,    PR_ENTRYID,      PR_DISPLAY_NAME_A,
                                              PR_OBJECT_TYPE,     PR_CONTAINER_FLAGS,
                                              PR_DISPLAY_TYPE,    PR_DEPTH};

// Containers, mail users and lists of the address book. New entries (made
// from a template) and one-offs hold their properties here until saved;
// existing entries work on a copy that SaveChanges writes back.
class AddressBookObject : public PropObject<IDistList> {
public:
    AddressBookObject(std::shared_ptr<ProfileState> state, IdKey key, AddressBookKind kind,
                      PropertyBag working, bool writable)
        : PropObject(std::move(state), InterfaceFor(kind)), key_(std::move(key)), kind_(kind),
          working_(std::move(working)) {
        writable_ = writable;
    }

    // A list's new member: saving it is allowed and changes nothing.
    void MarkAddedMember() {
        addedAsMember_ = true;
        // CreateEntry opens the member with flags 0, which would leave the object read-only.
        writable_ = true;
    }

    // A new entry of a container, stored on SaveChanges.
    static AddressBookObject* NewEntry(std::shared_ptr<ProfileState> state, IdKey container,
                                       AddressBookKind kind, ULONG createFlags) {
        // The empty key marks the entry as unsaved. Nothing in the state is touched yet, so an
        // object released without saving leaves no trace in the book.
        auto* object = new AddressBookObject(std::move(state), {}, kind, {}, true);
        object->container_ = std::move(container);
        object->createFlags_ = createFlags;
        return object;
    }

    HRESULT GetContentsTable(ULONG flags, LPMAPITABLE* table) override {
        if (auto failed = Enter("GetContentsTable"))
            return *failed;
        if (!table)
            return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        AddressBookNode* node = Node();
        // An unsaved entry, a one-off and an entry deleted in the meantime have no node, and so no
        // contents.
        if (!node)
            return MAPI_E_NO_SUPPORT;
        if (node->kind == AddressBookKind::Container && key_ == state_->addressBookRoot)
            return state_->wabLayout ? RootContents(flags, table) : MAPI_E_NO_SUPPORT;
        if (node->kind == AddressBookKind::MailUser || node->kind == AddressBookKind::Template)
            return MAPI_E_NO_SUPPORT;
        // The table may outlive this object, and the node may be erased while the table is open.
        // It therefore captures a weak reference and the key, and finds the node afresh each time
        // it builds rows.
        std::weak_ptr<ProfileState> weak = state_;
        const IdKey key = key_;
        const bool whole = (flags & WAB_PROFILE_CONTENTS) != 0;
        *table = NewTable(state_, "address book contents", [weak, key, whole]() {
            std::vector<PropertyBag> rows;
            auto state = weak.lock();
            AddressBookNode* node = state ? state->FindAddressBookEntry(key) : nullptr;
            // Once the profile or the node is gone, the table is empty instead of failing.
            if (!node)
                return rows;
            if (node->kind == AddressBookKind::DistList) {
                for (const auto& member : node->members) {
                    // Each member id is tried as an entry of the book first and as a one-off
                    // second. An id that is neither gives no row. Duplicates are kept here: a
                    // member added twice is listed twice.
                    if (AddressBookNode* entry = state->FindAddressBookEntry(KeyOf(member))) {
                        PropertyBag row = entry->props;
                        AddEntryValues(*state, *entry, row);
                        rows.push_back(std::move(row));
                        continue;
                    }
                    OneOffRecipient recipient;
                    if (ParseOneOffEntryId(member, recipient))
                        rows.push_back(OneOffRow(member, recipient));
                }
                return rows;
            }
            // An entry can be reached twice, through the container that holds it and through a
            // folder that merely shows it. The set lets it through the first time only.
            std::set<IdKey> listed;
            auto add = [&](const IdKey& entryKey) {
                ++recordSteps;
                AddressBookNode* entry = state->FindAddressBookEntry(entryKey);
                // The lookup comes before the insertion, so a key without a node does not get into
                // the set.
                if (!entry || !listed.insert(entryKey).second)
                    return;
                PropertyBag row = entry->props;
                AddEntryValues(*state, *entry, row);
                rows.push_back(std::move(row));
            };
            // A std::function, because the lambda has to call itself for the children. The
            // recursion ends only because containers form a tree, so a container must not appear
            // below itself.
            std::function<void(const AddressBookNode&, bool)> collect = [&](const AddressBookNode& container,
                                                                           bool deep) {
                for (const auto& entryKey : container.entries)
                    add(entryKey);
                // The library's user folders also show entries kept elsewhere.
                if (state->wabLayout)
                    for (const auto& member : container.members)
                        add(KeyOf(member));
                if (deep)
                    for (const auto& childKey : container.children)
                        if (AddressBookNode* child = state->FindAddressBookEntry(childKey))
                            collect(*child, true);
            };
            collect(*node, whole);
            // The library's personal address book holds the whole profile:
            // asked for it, or always when there are no profiles.
            if (state->wabLayout && key == state->personalAddressBook && (whole || !state->wabProfiles))
                if (AddressBookNode* root = state->FindAddressBookEntry(state->addressBookRoot))
                    for (const auto& folderKey : root->children)
                        if (folderKey != key)
                            if (AddressBookNode* folder = state->FindAddressBookEntry(folderKey))
                                collect(*folder, true);
            return rows;
        }, DefaultColumns(kEntryColumns, flags, true), true);
        return S_OK;
    }

    HRESULT GetHierarchyTable(ULONG flags, LPMAPITABLE* table) override {
        if (auto failed = Enter("GetHierarchyTable"))
            return *failed;
        if (!table)
            return MAPI_E_INVALID_PARAMETER;
        *table = nullptr;
        AddressBookNode* node = Node();
        if (!node || node->kind != AddressBookKind::Container)
            return MAPI_E_NO_SUPPORT;
        std::weak_ptr<ProfileState> weak = state_;
        const IdKey key = key_;
        const bool localOnly = (flags & WAB_LOCAL_CONTAINERS) != 0;
        *table = NewTable(state_, "address book hierarchy", [weak, key, localOnly]() {
            std::vector<PropertyBag> rows;
            auto state = weak.lock();
            AddressBookNode* node = state ? state->FindAddressBookEntry(key) : nullptr;
            if (!node)
                return rows;
            const bool libraryRoot = state->wabLayout && key == state->addressBookRoot;
            // Only the library's root filters its children; other containers list them all.
            for (const auto& childKey : libraryRoot ? ShownContainers(*state, *node, localOnly) : node->children) {
                AddressBookNode* child = state->FindAddressBookEntry(childKey);
                if (!child)
                    continue;
                PropertyBag row = child->props;
                AddEntryValues(*state, *child, row);
                // Only direct children are listed, so the depth is the same in each row.
                PutProperty(row, {PR_DEPTH, LONG(1)});
                rows.push_back(std::move(row));
            }
            return rows;
        }, DefaultColumns(kContainerColumns, flags, true), true);
        return S_OK;
    }

    HRESULT OpenEntry(ULONG size, LPENTRYID entryId, LPCIID, ULONG flags, ULONG* objectType,
                      LPUNKNOWN* object) override {
        if (auto failed = Enter("OpenEntry"))
            return *failed;
        // Without an entry id the container opens itself, through the same path as a foreign id.
        if (!entryId || size == 0)
            return OpenAddressBookEntry(state_, BytesOf(key_), flags, objectType, object);
        return OpenAddressBookEntry(state_, ToBytes(size, entryId), flags, objectType, object);
    }

    // Does two different things. On a list it adds the id as a member at once, and the object
    // returned has nothing left to save. On a container the id names a template, and the result is
    // a blank entry that enters the book when SaveChanges is called.
    HRESULT CreateEntry(ULONG size, LPENTRYID entryId, ULONG createFlags, LPMAPIPROP* entry) override {
        if (auto failed = Enter("CreateEntry"))
            return *failed;
        if (!entry || !entryId)
            return MAPI_E_INVALID_PARAMETER;
        *entry = nullptr;
        AddressBookNode* node = Node();
        if (!node)
            return MAPI_E_OBJECT_DELETED;
        const EntryIdBytes id = ToBytes(size, entryId);
        if (node->kind == AddressBookKind::DistList) {
            // A member: an entry of the address book or a one-off.
            OneOffRecipient recipient;
            AddressBookNode* member = state_->FindAddressBookEntry(KeyOf(id));
            if (!member && !ParseOneOffEntryId(id, recipient))
                return MAPI_E_INVALID_ENTRYID;
            // An entry that was found is stored with the book's own id instead of the caller's
            // bytes.
            node->members.push_back(member ? member->id : id);
            // Registers the list as one that has members. ForgetMember walks this set only, so a
            // list left out would keep members that have been deleted.
            state_->memberHolders.insert(key_);
            state_->changedAddressBookEntries.insert(key_);
            state_->AddressBookChanged();
            ULONG type = 0;
            LPUNKNOWN opened = nullptr;
            HRESULT result = OpenAddressBookEntry(state_, id, 0, &type, &opened);
            // OpenAddressBookEntry stores the object as IDistList*, so the casts go back through
            // that same type. When opening fails, the pointer is still null and the casts below
            // keep it null.
            if (result == S_OK)
                static_cast<AddressBookObject*>(static_cast<IDistList*>(opened))->MarkAddedMember();
            *entry = static_cast<LPMAPIPROP>(static_cast<IMAPIProp*>(static_cast<IDistList*>(opened)));
            return result;
        }
        if (node->kind != AddressBookKind::Container)
            return MAPI_E_NO_SUPPORT;
        AddressBookNode* templateNode = state_->FindAddressBookEntry(KeyOf(id));
        if (!templateNode || templateNode->kind != AddressBookKind::Template)
            return MAPI_E_INVALID_ENTRYID;
        // The library's root is not modifiable but accepts the list template, for a folder. The
        // mail user template is still turned away there with MAPI_E_NO_ACCESS.
        const bool folder = MakesFolders(*state_, key_) && templateNode->templateOf == AddressBookKind::DistList;
        if (!(ContainerFlags(*node) & AB_MODIFIABLE) && !folder)
            return MAPI_E_NO_ACCESS;
        *entry = NewEntry(state_, key_, templateNode->templateOf, createFlags);
        return S_OK;
    }

    HRESULT CopyEntries(LPENTRYLIST, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        if (auto failed = Enter("CopyEntries"))
            return *failed;
        return MAPI_E_NO_SUPPORT;
    }

    HRESULT DeleteEntries(LPENTRYLIST entries, ULONG) override {
        if (auto failed = Enter("DeleteEntries"))
            return *failed;
        if (!entries)
            return MAPI_E_INVALID_PARAMETER;
        AddressBookNode* node = Node();
        if (!node)
            return MAPI_E_OBJECT_DELETED;
        bool partial = false;
        // Each id goes down the first route that fits: out of a list's members, away as a whole
        // user folder, out of a folder that only shows it, and last out of the book itself. The
        // first three must come earlier, since the last one deletes the entry for everybody.
        for (ULONG i = 0; i < entries->cValues; ++i) {
            const IdKey key = KeyOf(entries->lpbin[i].cb, entries->lpbin[i].lpb);
            if (node->kind == AddressBookKind::DistList) {
                const auto before = node->members.size();
                std::erase_if(node->members, [&](const EntryIdBytes& member) { return KeyOf(member) == key; });
                // An id that was not a member leaves the size as it was, which makes the whole
                // call a partial success.
                partial = partial || before == node->members.size();
                state_->changedAddressBookEntries.insert(key_);
                continue;
            }
            if (RemoveUserFolder(key)) {
                // Nodes have just been erased from the map, so the pointer is fetched anew instead
                // of being reused.
                node = Node();
                continue;
            }
            // A user folder that only shows the entry lets go of it.
            if (state_->wabLayout && node->kind == AddressBookKind::Container &&
                std::erase_if(node->members, [&](const EntryIdBytes& member) { return KeyOf(member) == key; })) {
                state_->changedAddressBookEntries.insert(key_);
                node = Node();
                continue;
            }
            // Has to be found before the erase below, because it is read from the entry's parent
            // key.
            AddressBookNode* holder = HolderOf(key, *node);
            if (!holder) {
                partial = true;
                continue;
            }
            if (!(ContainerFlags(*holder) & AB_MODIFIABLE))
                return MAPI_E_NO_ACCESS;
            // The entry has to leave three places: the map, its container's entries, and the lists
            // that have it as a member. The listings skip keys without a node, but the ids would
            // stay behind in the stored data.
            state_->addressBook.erase(key);
            state_->DropEntry(*holder, key);
            // Noted although the node is gone, so a deletion is recorded in the same set as an
            // edit.
            state_->changedAddressBookEntries.insert(key);
            ForgetMember(key);
            node = Node();
        }
        // Called once for the whole batch, after the last entry.
        if (!state_->AddressBookChanged())
            return MAPI_E_DISK_ERROR;
        // The partial result is a warning code, so it passes SUCCEEDED; callers have to compare it
        // to notice.
        return partial ? MAPI_W_PARTIAL_COMPLETION : S_OK;
    }

    HRESULT ResolveNames(LPSPropTagArray, ULONG, LPADRLIST, ULONG*) override {
        if (auto failed = Enter("ResolveNames"))
            return *failed;
        return MAPI_E_NO_SUPPORT;
    }

protected:
    // Chooses what property reads and writes work on. New entries, one-offs, users and lists use
    // the working copy. An existing container uses the node's own properties, so a change there is
    // visible to other objects before SaveChanges. Null means the entry has been deleted.
    PropertyBag* Bag() override {
        if (key_.empty() || IsOneOff())
            return &working_;
        AddressBookNode* node = Node();
        if (!node)
            return nullptr;
        return node->kind == AddressBookKind::Container ? &node->props : &working_;
    }
    void AddComputed(PropertyBag& view) override {
        if (AddressBookNode* node = Node()) {
            AddEntryValues(*state_, *node, view);
            return;
        }
        // An entry without a node has no id to derive values from, so only what follows from its
        // kind is answered.
        PutProperty(view, {PR_OBJECT_TYPE, LONG(ObjectTypeOf(kind_))});
        if (kind_ == AddressBookKind::DistList)
            PutProperty(view, {PR_ADDRTYPE_A, std::string("MAPIPDL")});
    }
    // The library keeps wide texts only in containers that say so; the
    // entries of the others take 8-bit text.
    bool UnicodeAllowed() override {
        if (!state_->wabLayout)
            return true;
        AddressBookNode* node = Node();
        IdKey container = container_;
        // Finds the container whose flag decides: a container asks itself, a stored entry its
        // parent, and a new entry the container it is being made in.
        if (node)
            container = node->kind == AddressBookKind::Container ? key_ : node->parent;
        AddressBookNode* holder = state_->FindAddressBookEntry(container);
        // With no container to ask, as for a one-off, and for anything directly at the root, wide
        // text is allowed.
        return !holder || container == state_->addressBookRoot || (ContainerFlags(*holder) & AB_UNICODE_OK);
    }
    bool IsComputed(ULONG id) const override {
        // Compares property ids without the type part, so a request for the same property under
        // another type is still recognised.
        return id == PROP_ID(PR_ENTRYID) || id == PROP_ID(PR_OBJECT_TYPE) ||
               id == PROP_ID(PR_RECORD_KEY) || id == PROP_ID(PR_INSTANCE_KEY);
    }
    // One class implements all the kinds, so the interfaces have to be limited by hand. A list
    // also answers to the container interfaces, since its members are read through the same table
    // calls.
    bool Supports(REFGUID iid) const override {
        if (kind_ == AddressBookKind::Container)
            return iid == IID_IABContainer || iid == IID_IMAPIContainer;
        if (kind_ == AddressBookKind::DistList)
            return iid == IID_IDistList || iid == IID_IABContainer || iid == IID_IMAPIContainer;
        return iid == IID_IMailUser;
    }

    HRESULT Save(ULONG) override {
        // The list took the member when it was created: saving it changes
        // nothing, neither the member nor, for an entry, its stamp.
        if (addedAsMember_)
            return S_OK;
        if (IsOneOff())
            return MAPI_E_NO_ACCESS;
        // Read once, so that a new entry's creation and modification times are equal.
        const LONGLONG now = state_->Now();
        if (key_.empty())
            return SaveNew(now);
        AddressBookNode* node = Node();
        if (!node)
            return MAPI_E_OBJECT_DELETED;
        // A container's properties were edited in place, so there is no working copy to write back
        // and only the stamp below is added.
        if (node->kind != AddressBookKind::Container) {
            const std::u16string name = FoldCase(TextOf(working_, PROP_ID(PR_DISPLAY_NAME)));
            // Compared after case folding: a change from "Bob" to "BOB" needs nothing new in the
            // index. The old name stays in there, and EntryNameTaken sorts such leftovers out.
            if (name != FoldCase(TextOf(node->props, PROP_ID(PR_DISPLAY_NAME))))
                IndexName(node->parent, key_, name);
            node->props = working_;
        }
        PutProperty(node->props, {PR_LAST_MODIFICATION_TIME, now});
        // The working copy gets the stamp as well, so this object reads the same time that was
        // stored.
        PutProperty(working_, {PR_LAST_MODIFICATION_TIME, now});
        state_->changedAddressBookEntries.insert(key_);
        return state_->AddressBookChanged() ? S_OK : MAPI_E_DISK_ERROR;
    }

    HRESULT OpenObjectProperty(ULONG tag, REFGUID iid, ULONG, ULONG, LPUNKNOWN* object) override {
        AddressBookNode* node = Node();
        // One combination is served: the creation templates of an existing container, asked for as
        // a table.
        if (PROP_ID(tag) != PROP_ID(PR_CREATE_TEMPLATES) || iid != IID_IMAPITable || !node ||
            node->kind != AddressBookKind::Container)
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        // A container that takes no new entries answers as if it did not have the property.
        if (!(ContainerFlags(*node) & AB_MODIFIABLE))
            return MAPI_E_NOT_FOUND;
        std::weak_ptr<ProfileState> weak = state_;
        *object = NewTable(state_, "creation templates", [weak]() {
            std::vector<PropertyBag> rows;
            auto state = weak.lock();
            if (!state)
                return rows;
            // The ids in these rows are the ones CreateEntry accepts as templates. The mail user
            // comes first, and a template missing from the book is skipped.
            for (const IdKey& key : {state->mailUserTemplate, state->distListTemplate}) {
                AddressBookNode* templateNode = state->FindAddressBookEntry(key);
                if (!templateNode)
                    continue;
                PropertyBag row = templateNode->props;
                PutProperty(row, {PR_ENTRYID, templateNode->id});
                rows.push_back(std::move(row));
            }
            return rows;
        }, {PR_ENTRYID, PR_DISPLAY_NAME_A, PR_ADDRTYPE_A}, true);
        return S_OK;
    }

private:
    static std::string InterfaceFor(AddressBookKind kind) {
        if (kind == AddressBookKind::Container)
            return "IABContainer";
        if (kind == AddressBookKind::DistList)
            return "IDistList";
        return "IMailUser";
    }

    // Null for an entry not saved yet and for one that has been deleted. Callers tell the two
    // apart by whether key_ is empty.
    AddressBookNode* Node() { return key_.empty() ? nullptr : state_->FindAddressBookEntry(key_); }

    bool IsOneOff() const {
        OneOffRecipient recipient;
        // The book is asked first: a key stored there is never treated as a one-off, whatever its
        // bytes look like.
        return !key_.empty() && !state_->addressBook.count(key_) && ParseOneOffEntryId(BytesOf(key_), recipient);
    }

    HRESULT SaveNew(LONGLONG now) {
        AddressBookNode* container = state_->FindAddressBookEntry(container_);
        if (!container)
            return MAPI_E_OBJECT_DELETED;
        // In the library's layout, a list that carries the folder marker turns into a container
        // here. The kind, the id, the flags and the place in the parent all follow from this
        // choice.
        const bool folder = state_->wabLayout && kind_ == AddressBookKind::DistList && IsFolderMarked(working_);
        // The library's root holds folders only.
        if (MakesFolders(*state_, container_) && !folder)
            return MAPI_E_NO_ACCESS;
        const std::u16string name = FoldCase(TextOf(working_, PROP_ID(PR_DISPLAY_NAME)));
        // Duplicates are allowed unless the caller asked for a check. The strict and the loose
        // flag do the same thing: compare the display names after case folding.
        if (createFlags_ & (CREATE_CHECK_DUP_STRICT | CREATE_CHECK_DUP_LOOSE)) {
            if (folder ? FolderNameTaken(*container, name) : EntryNameTaken(*container, name))
                return MAPI_E_COLLISION;
        }
        AddressBookNode node;
        node.kind = folder ? AddressBookKind::Container : kind_;
        // Needs node.kind to be set already, so that a folder gets an id of the container type and
        // not of the list type.
        node.id = state_->NewAddressBookId(ObjectTypeOf(node.kind));
        node.parent = container_;
        node.props = working_;
        PutProperty(node.props, {PR_LAST_MODIFICATION_TIME, now});
        PutProperty(node.props, {PR_CREATION_TIME, now});
        if (folder)
            PutProperty(node.props, {PR_CONTAINER_FLAGS, LONG(AB_RECIPIENTS | AB_MODIFIABLE | AB_UNICODE_OK)});
        // From here on the object stands for a stored entry, and the next save takes the other
        // branch of Save.
        key_ = KeyOf(node.id);
        working_ = node.props;
        (folder ? container->children : container->entries).push_back(key_);
        // The parent's list was extended before this insertion, so the container pointer is not
        // used after the map has grown.
        state_->addressBook.emplace(key_, std::move(node));
        // Folders are not indexed, because FolderNameTaken walks the root's children directly.
        if (!folder)
            IndexName(container_, key_, name);
        state_->changedAddressBookEntries.insert(key_);
        return state_->AddressBookChanged() ? S_OK : MAPI_E_DISK_ERROR;
    }

    bool FolderNameTaken(const AddressBookNode& root, const std::u16string& folded) {
        for (const auto& childKey : root.children) {
            ++recordSteps;
            AddressBookNode* child = state_->FindAddressBookEntry(childKey);
            if (child && FoldCase(TextOf(child->props, PROP_ID(PR_DISPLAY_NAME))) == folded)
                return true;
        }
        return false;
    }

    bool EntryNameTaken(const AddressBookNode& container, const std::u16string& folded) {
        // The index of folded names is built at the first check for a container. Later checks find
        // it there and look only at entries with a matching name, which keeps adding many entries
        // from rereading the whole container each time.
        auto [names, made] = state_->entryNames.try_emplace(container_);
        if (made) {
            for (const auto& entryKey : container.entries) {
                ++recordSteps;
                if (AddressBookNode* entry = state_->FindAddressBookEntry(entryKey))
                    names->second.emplace(FoldCase(TextOf(entry->props, PROP_ID(PR_DISPLAY_NAME))), entryKey);
            }
        }
        // The index can hold names that no longer apply, since renames and deletions do not remove
        // them. Each hit is therefore compared with the entry as it is now. After "Ann" is renamed
        // to "Bea", the old record is still found for "Ann", but the entry's current name differs,
        // so "Ann" is free again.
        const auto [first, last] = names->second.equal_range(folded);
        for (auto named = first; named != last; ++named) {
            ++recordSteps;
            AddressBookNode* entry = state_->FindAddressBookEntry(named->second);
            if (entry && entry->parent == container_ &&
                FoldCase(TextOf(entry->props, PROP_ID(PR_DISPLAY_NAME))) == folded)
                return true;
        }
        return false;
    }

    // A name the entry now has, into its container's index when there is one.
    void IndexName(const IdKey& container, const IdKey& entry, const std::u16string& folded) {
        // Without an index there is nothing to keep up: the first check builds it from the
        // container's entries, and those include this one by then.
        if (auto names = state_->entryNames.find(container); names != state_->entryNames.end())
            names->second.emplace(folded, entry);
    }

    // The container an entry is deleted from: this one, or, through the
    // library's root or personal address book, any container that holds it.
    AddressBookNode* HolderOf(const IdKey& key, AddressBookNode& container) {
        ++recordSteps;
        const AddressBookNode* entry = state_->FindAddressBookEntry(key);
        // Containers are not deleted this way; user folders go through RemoveUserFolder. Null
        // makes the caller count the id as not deleted.
        if (!entry || entry->kind == AddressBookKind::Container)
            return nullptr;
        AddressBookNode* holder = state_->FindAddressBookEntry(entry->parent);
        if (!holder || holder->kind != AddressBookKind::Container)
            return nullptr;
        if (holder == &container)
            return holder;
        // Elsewhere than at these two places, a container may delete only the entries it holds
        // itself.
        if (!state_->wabLayout || (key_ != state_->addressBookRoot && key_ != state_->personalAddressBook))
            return nullptr;
        return holder;
    }

    // Lists lose a member that is gone.
    void ForgetMember(const IdKey& key) {
        // Goes through the known holders instead of the whole book, so the cost grows with the
        // number of lists and not with the number of entries.
        for (const IdKey& holderKey : state_->memberHolders) {
            ++recordSteps;
            AddressBookNode* holder = state_->FindAddressBookEntry(holderKey);
            if (holder &&
                std::erase_if(holder->members, [&](const EntryIdBytes& member) { return KeyOf(member) == key; }))
                state_->changedAddressBookEntries.insert(holderKey);
        }
    }

    // The library deletes a user folder through its root or the personal
    // address book, with the entries it holds.
    bool RemoveUserFolder(const IdKey& key) {
        // The personal address book itself cannot be removed, and the key has to be a direct child
        // of the root. False sends the caller on to its other ways of deleting the id.
        if (!state_->wabLayout || (key_ != state_->addressBookRoot && key_ != state_->personalAddressBook) ||
            key == state_->personalAddressBook)
            return false;
        AddressBookNode* root = state_->FindAddressBookEntry(state_->addressBookRoot);
        if (!root || std::find(root->children.begin(), root->children.end(), key) == root->children.end())
            return false;
        std::function<void(const IdKey&)> drop = [&](const IdKey& containerKey) {
            AddressBookNode* container = state_->FindAddressBookEntry(containerKey);
            if (!container)
                return;
            // Works from a copy, because the node is erased further down. The child keys passed on
            // by reference belong to the copy as well, so they stay valid while nodes disappear.
            const AddressBookNode copy = *container;
            for (const auto& entryKey : copy.entries) {
                // An entry already gone needs no further cleaning up.
                if (!state_->addressBook.erase(entryKey))
                    continue;
                state_->changedAddressBookEntries.insert(entryKey);
                ForgetMember(entryKey);
            }
            for (const auto& childKey : copy.children)
                drop(childKey);
            // The folder must also leave the search path, which would otherwise keep naming it.
            std::erase(state_->searchPath, containerKey);
            state_->addressBook.erase(containerKey);
            state_->changedAddressBookEntries.insert(containerKey);
        };
        drop(key);
        // Done last: drop clears the folder's subtree but not the root's list of children.
        std::erase(root->children, key);
        return true;
    }

    // The library's root lists its containers as contents.
    HRESULT RootContents(ULONG flags, LPMAPITABLE* table) {
        std::weak_ptr<ProfileState> weak = state_;
        *table = NewTable(state_, "address book root contents", [weak]() {
            std::vector<PropertyBag> rows;
            auto state = weak.lock();
            AddressBookNode* root = state ? state->FindAddressBookEntry(state->addressBookRoot) : nullptr;
            if (!root)
                return rows;
            // The same containers that the hierarchy table shows when it is not limited to local
            // ones.
            for (const auto& key : ShownContainers(*state, *root, false)) {
                AddressBookNode* container = state->FindAddressBookEntry(key);
                if (!container)
                    continue;
                PropertyBag row = container->props;
                AddEntryValues(*state, *container, row);
                PutProperty(row, {PR_DEPTH, LONG(1)});
                rows.push_back(std::move(row));
            }
            return rows;
        }, DefaultColumns(kContainerColumns, flags, true), true);
        return S_OK;
    }

    // Empty until a new entry has been saved; many methods use that to tell new entries from
    // stored ones.
    IdKey key_;
    AddressBookKind kind_;
    // What the caller edits on users, lists and unsaved entries. For stored ones it starts as a
    // copy taken on opening, and saving replaces all of the node's properties with it.
    PropertyBag working_;
    // Set only for entries made by NewEntry; a stored entry gets its container from the node's
    // parent.
    IdKey container_;
    ULONG createFlags_ = 0;
    bool addedAsMember_ = false;
};

class AddrBookObject : public PropObject<IAddrBook> {
public:
    AddrBookObject(std::shared_ptr<ProfileState> state, std::function<void()> onLastRelease)
        : PropObject(std::move(state), "IAddrBook"), onLastRelease_(std::move(onLastRelease)) {}

    // The callback runs after the object has been given up, so it is copied to a local first. It
    // is called only when the count reaches zero, and an empty one is skipped.
    ULONG Release() override {
        auto onLastRelease = onLastRelease_; // this object may be gone below
        const ULONG left = PropObject::Release();
        if (left == 0 && onLastRelease)
            onLastRelease();
        return left;
    }

    HRESULT OpenEntry(ULONG size, LPENTRYID entryId, LPCIID, ULONG flags, ULONG* objectType,
                      LPUNKNOWN* object) override {
        if (auto failed = Enter("OpenEntry"))
            return *failed;
        // Without an entry id the root of the address book is opened.
        if (!entryId || size == 0)
            return OpenAddressBookEntry(state_, BytesOf(state_->addressBookRoot), flags, objectType,
                                        object);
        return OpenAddressBookEntry(state_, ToBytes(size, entryId), flags, objectType, object);
    }

    HRESULT CompareEntryIDs(ULONG firstSize, LPENTRYID first, ULONG secondSize, LPENTRYID second,
                            ULONG, ULONG* result) override {
        if (auto failed = Enter("CompareEntryIDs"))
            return *failed;
        if (!result)
            return MAPI_E_INVALID_PARAMETER;
        *result = KeyOf(firstSize, first) == KeyOf(secondSize, second);
        return S_OK;
    }

    HRESULT CreateOneOff(LPTSTR name, LPTSTR addressType, LPTSTR address, ULONG flags,
                         ULONG* entryIdSize, LPENTRYID* entryId) override {
        if (auto failed = Enter("CreateOneOff"))
            return *failed;
        // The name may be null and then becomes an empty text; type and address are required.
        if (!addressType || !address || !entryIdSize || !entryId)
            return MAPI_E_INVALID_PARAMETER;
        const EntryIdBytes id = MakeOneOffEntryId(
            AddressText(name, flags), AddressText(addressType, flags), AddressText(address, flags),
            (flags & MAPI_UNICODE) != 0, (flags & MAPI_SEND_NO_RICH_INFO) != 0);
        return AllocateBytes(id, entryIdSize, entryId);
    }

    HRESULT ResolveName(ULONG_PTR, ULONG, LPTSTR, LPADRLIST) override {
        if (auto failed = Enter("ResolveName"))
            return *failed;
        return MAPI_E_NO_SUPPORT;
    }

    HRESULT GetPAB(ULONG* entryIdSize, LPENTRYID* entryId) override {
        if (auto failed = Enter("GetPAB"))
            return *failed;
        AddressBookNode* pab = state_->FindAddressBookEntry(state_->personalAddressBook);
        if (!pab)
            return MAPI_E_NOT_FOUND;
        return AllocateBytes(pab->id, entryIdSize, entryId);
    }

    HRESULT SetPAB(ULONG size, LPENTRYID entryId) override {
        if (auto failed = Enter("SetPAB"))
            return *failed;
        AddressBookNode* node = state_->FindAddressBookEntry(KeyOf(size, entryId));
        if (!node || node->kind != AddressBookKind::Container)
            return MAPI_E_INVALID_ENTRYID;
        // Takes the key from the node found, not from the caller's bytes.
        state_->personalAddressBook = KeyOf(node->id);
        state_->AddressBookChanged();
        return S_OK;
    }

    HRESULT GetDefaultDir(ULONG* entryIdSize, LPENTRYID* entryId) override {
        if (auto failed = Enter("GetDefaultDir"))
            return *failed;
        // The personal address book doubles as the default directory, so SetPAB changes the answer
        // here too.
        AddressBookNode* pab = state_->FindAddressBookEntry(state_->personalAddressBook);
        if (!pab)
            return MAPI_E_NOT_FOUND;
        return AllocateBytes(pab->id, entryIdSize, entryId);
    }

    HRESULT SetDefaultDir(ULONG, LPENTRYID) override {
        if (auto failed = Enter("SetDefaultDir"))
            return *failed;
        return MAPI_E_NO_SUPPORT;
    }

    HRESULT GetSearchPath(ULONG flags, LPSRowSet* searchPath) override {
        if (auto failed = Enter("GetSearchPath"))
            return *failed;
        if (!searchPath)
            return MAPI_E_INVALID_PARAMETER;
        *searchPath = nullptr;
        std::vector<std::vector<Property>> rows;
        for (const auto& key : state_->searchPath) {
            AddressBookNode* node = state_->FindAddressBookEntry(key);
            // SetSearchPath does not check its ids against the book, so a key without a node is
            // possible and is left out.
            if (!node)
                continue;
            PropertyBag view = node->props;
            AddEntryValues(*state_, *node, view);
            const bool wide = (flags & MAPI_UNICODE) != 0;
            std::vector<Property> row;
            // Each row has the same five columns. Only the display name changes its tag when wide
            // text is asked for.
            for (ULONG tag : {PR_ENTRYID, PR_DISPLAY_NAME_A, PR_OBJECT_TYPE, PR_CONTAINER_FLAGS,
                              PR_DISPLAY_TYPE})
                row.push_back(Answer(view, tag == PR_DISPLAY_NAME_A && wide ? PR_DISPLAY_NAME_W : tag,
                                     true, wide));
            rows.push_back(std::move(row));
        }
        void* block = nullptr;
        // Reserves room for at least one row, even when the path is empty.
        if (FAILED(MAPIAllocateBuffer(CbNewSRowSet(std::max<ULONG>(ULONG(rows.size()), 1)), &block)))
            return MAPI_E_NOT_ENOUGH_MEMORY;
        auto* set = static_cast<LPSRowSet>(block);
        // Raised only after a row is filled, so it always tells how many rows own memory. If the
        // third row cannot be allocated, it is still 2, and FreeProws frees just those two.
        set->cRows = 0;
        for (const auto& row : rows) {
            SRow& out = set->aRow[set->cRows];
            if (HRESULT result = AllocatePropValues(row, &out.lpProps); FAILED(result)) {
                FreeProws(set);
                return result;
            }
            out.cValues = static_cast<ULONG>(row.size());
            ++set->cRows;
        }
        *searchPath = set;
        return S_OK;
    }

    HRESULT SetSearchPath(ULONG, LPSRowSet searchPath) override {
        if (auto failed = Enter("SetSearchPath"))
            return *failed;
        if (!searchPath)
            return MAPI_E_INVALID_PARAMETER;
        // Collected on the side first: a row without an entry id ends the call and leaves the old
        // path untouched.
        std::vector<IdKey> path;
        for (ULONG i = 0; i < searchPath->cRows; ++i) {
            const SRow& row = searchPath->aRow[i];
            LPSPropValue id = PpropFindProp(row.lpProps, row.cValues, PR_ENTRYID);
            if (!id)
                return MAPI_E_INVALID_PARAMETER;
            path.push_back(KeyOf(id->Value.bin.cb, id->Value.bin.lpb));
        }
        state_->searchPath = path;
        return S_OK;
    }

protected:
    PropertyBag* Bag() override { return &properties_; }
    bool Supports(REFGUID iid) const override { return iid == IID_IAddrBook; }

private:
    PropertyBag properties_;
    std::function<void()> onLastRelease_;
};

} // namespace

HRESULT NewAddressBook(const std::shared_ptr<ProfileState>& state, LPADRBOOK* addressBook,
                       std::function<void()> onLastRelease) {
    *addressBook = new AddrBookObject(state, std::move(onLastRelease));
    return S_OK;
}

HRESULT OpenAddressBookEntry(const std::shared_ptr<ProfileState>& state, const EntryIdBytes& id,
                             ULONG flags, ULONG* objectType, LPUNKNOWN* object) {
    if (!object)
        return MAPI_E_INVALID_PARAMETER;
    *object = nullptr;
    const IdKey key = KeyOf(id);
    const bool writable = (flags & (MAPI_MODIFY | MAPI_BEST_ACCESS)) != 0;
    // The book is searched before the id is tried as a one-off, in the same order as for list
    // members.
    if (AddressBookNode* node = state->FindAddressBookEntry(key)) {
        if (node->kind == AddressBookKind::Template)
            return MAPI_E_NO_SUPPORT;
        // The object gets a copy of the properties. It is handed out as IDistList* for every kind,
        // and CreateEntry relies on that when it casts back.
        auto* opened = new AddressBookObject(state, key, node->kind, node->props, writable);
        *object = static_cast<IDistList*>(opened);
        if (objectType)
            *objectType = ObjectTypeOf(node->kind);
        return S_OK;
    }
    OneOffRecipient recipient;
    if (ParseOneOffEntryId(id, recipient)) {
        PropertyBag props = OneOffRow(id, recipient);
        // Read-only whatever the flags say, since a one-off has no place in the book to be saved
        // to.
        auto* opened = new AddressBookObject(state, key, AddressBookKind::MailUser, props, false);
        *object = static_cast<IDistList*>(opened);
        if (objectType)
            *objectType = MAPI_MAILUSER;
        return S_OK;
    }
    // An id of 40 bytes could have been one of this book and is reported as not found. Another
    // length is reported as an id of unknown origin.
    return id.size() == 40 ? MAPI_E_NOT_FOUND : MAPI_E_UNKNOWN_ENTRYID;
}

std::size_t AddressBookRecordSteps() {
    return recordSteps.load();
}

} // namespace platform::mapi
