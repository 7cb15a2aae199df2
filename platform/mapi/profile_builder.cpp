/*
 * Builds a MAPI profile in memory, with message stores, folders, messages and an address book, and
 * reads it back for inspection. Callers refer to objects by entry id; a method turns the id into a
 * key with KeyOf, finds the node in the shared ProfileState and edits or copies its property bag.
 * New messages, recipients and attachments are also passed through StoreMessage, which runs after
 * the change has been made. The address book skeleton has to exist before entries are added, so
 * the default constructor makes it first. The mail client and account methods work on the Windows
 * registry instead of the state.
 */
#include "platform/mapi/mapi_profile.h"

#include "platform/mapi/mapi_tags.h"
#include "platform/mapi/profile_state.h"
#include "platform/mapi/property_values.h"
#include "platform/registry/registry.h"
#include "platform/text/encoding.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace platform::mapi {

namespace {

GUID NewGuid() {
    GUID guid{};
    CoCreateGuid(&guid);
    return guid;
}

struct StandardFolderSpec {
    StandardFolder which;
    const char16_t* name;
    const char* containerClass;
};

// AddStore creates one folder for each row and afterwards looks every one of them up again to
// publish its entry id. Removing a row would leave such a lookup with no folder to dereference, so
// the table and the lookups in AddStore must change together. Each StandardFolder value may appear
// once, because it becomes the key in the store's standardFolders map.
constexpr StandardFolderSpec kStandardFolders[] = {
    {StandardFolder::Inbox, u"Inbox", "IPF.Note"},
    {StandardFolder::Outbox, u"Outbox", "IPF.Note"},
    {StandardFolder::SentItems, u"Sent Items", "IPF.Note"},
    {StandardFolder::DeletedItems, u"Deleted Items", "IPF.Note"},
    {StandardFolder::Drafts, u"Drafts", "IPF.Note"},
    {StandardFolder::Calendar, u"Calendar", "IPF.Appointment"},
    {StandardFolder::Contacts, u"Contacts", "IPF.Contact"},
    {StandardFolder::Journal, u"Journal", "IPF.Journal"},
    {StandardFolder::Notes, u"Notes", "IPF.StickyNote"},
    {StandardFolder::Tasks, u"Tasks", "IPF.Task"},
    {StandardFolder::JunkEmail, u"Junk E-mail", "IPF.Note"},
};

// Turns a failed lookup into an exception, so callers can use the result without a null test. The
// reference is const; a caller that wants to change the folder looks it up again through the
// state.
const FolderNode& RequireFolder(ProfileState& state, const EntryIdBytes& id) {
    const FolderNode* folder = state.FindFolder(KeyOf(id));
    if (!folder)
        throw std::invalid_argument("no such folder");
    return *folder;
}

// Same contract as RequireFolder, but the node can be changed, which the recipient and attachment
// methods depend on.
MessageNode& RequireMessage(ProfileState& state, const EntryIdBytes& id) {
    MessageNode* message = state.FindMessage(KeyOf(id));
    if (!message)
        throw std::invalid_argument("no such message");
    return *message;
}

// Tries stores, folders, messages and address book entries in that order and returns the bag of
// the first match, or null when the id belongs to none of them. The pointer leads into the live
// state, so writes through it take effect at once. For a message it leads into the current data
// object, so do not keep it across a StoreMessage call.
PropertyBag* BagOf(ProfileState& state, const EntryIdBytes& id) {
    const IdKey key = KeyOf(id);
    if (auto* store = state.FindStore(key))
        return &store->props;
    if (auto* folder = state.FindFolder(key))
        return &folder->props;
    if (auto* message = state.FindMessage(key))
        return &message->data->props;
    if (auto* entry = state.FindAddressBookEntry(key)) {
        // The whole name cache goes, even when the caller only wants to read, because this
        // function cannot tell what will be done with the bag it hands out.
        state.entryNames.clear(); // its name may change
        return &entry->props;
    }
    return nullptr;
}

// Creates an entry and puts it in the address book map, but does not link it into the parent's
// children or entries; the caller must do that, or the entry can be reached by id only. The
// reference returned is to the stored node, so later changes to it are kept.
AddressBookNode& NewAddressBookNode(ProfileState& state, AddressBookKind kind, const IdKey& parent,
                                    const std::u16string& name) {
    AddressBookNode node;
    node.kind = kind;
    // A Template has no type of its own here and falls through to MAPI_MAILUSER, including the
    // template for distribution lists; templateOf tells the two apart.
    const ULONG type = kind == AddressBookKind::Container ? MAPI_ABCONT
                       : kind == AddressBookKind::DistList ? MAPI_DISTLIST
                                                            : MAPI_MAILUSER;
    node.id = state.NewAddressBookId(type);
    node.parent = parent;
    PutProperty(node.props, {PR_DISPLAY_NAME_W, name});
    // The clock is read once so that creation and modification time are exactly equal on a new
    // entry.
    const LONGLONG now = state.Now();
    PutProperty(node.props, {PR_CREATION_TIME, now});
    PutProperty(node.props, {PR_LAST_MODIFICATION_TIME, now});
    // The key is taken before the emplace call because the node is moved from there.
    const IdKey key = KeyOf(node.id);
    // Names cached for the parent container no longer cover its contents once this entry exists.
    state.entryNames.erase(parent);
    return state.addressBook.emplace(key, std::move(node)).first->second;
}

// Lays down the fixed part of the address book: the root, the two creation templates and the
// personal address book. The root has to come first, since the personal address book takes its key
// as parent.
void MakeAddressBook(ProfileState& state) {
    AddressBookNode& root = NewAddressBookNode(state, AddressBookKind::Container, {}, u"");
    PutProperty(root.props, {PR_CONTAINER_FLAGS, LONG(AB_SUBCONTAINERS | AB_UNMODIFIABLE)});
    state.addressBookRoot = KeyOf(root.id);
    // Templates get an empty parent and are not added to any container's lists, so they do not
    // show up as entries. They are found through the keys kept in the state, which
    // CreationTemplates uses.
    AddressBookNode& user = NewAddressBookNode(state, AddressBookKind::Template, {}, u"Mail user");
    user.templateOf = AddressBookKind::MailUser;
    PutProperty(user.props, {PR_ADDRTYPE_A, std::string("SMTP")});
    state.mailUserTemplate = KeyOf(user.id);
    AddressBookNode& list = NewAddressBookNode(state, AddressBookKind::Template, {}, u"Distribution list");
    list.templateOf = AddressBookKind::DistList;
    PutProperty(list.props, {PR_ADDRTYPE_A, std::string("MAPIPDL")});
    state.distListTemplate = KeyOf(list.id);

    AddressBookNode& pab = NewAddressBookNode(state, AddressBookKind::Container, state.addressBookRoot,
                                              u"Personal Address Book");
    PutProperty(pab.props, {PR_CONTAINER_FLAGS, LONG(AB_RECIPIENTS | AB_MODIFIABLE)});
    pab.inSearchPath = true;
    state.personalAddressBook = KeyOf(pab.id);
    // Being in the search path takes both the flag on the node and the key in this list. This is
    // the first key put there, so containers added later with inSearchPath come after it.
    state.searchPath.push_back(state.personalAddressBook);
    state.FindAddressBookEntry(state.addressBookRoot)->children.push_back(state.personalAddressBook);
}

} // namespace

Property LongProperty(ULONG tag, LONG value) {
    return {tag, value};
}
Property BoolProperty(ULONG tag, bool value) {
    return {tag, value};
}
Property DoubleProperty(ULONG tag, double value) {
    return {tag, value};
}
// Converts Unix seconds to the FILETIME scale of PT_SYSTIME, which counts 100-nanosecond steps
// from 1601. The offset is added in seconds before scaling: 0 becomes 116444736000000000, and 1
// becomes 116444736010000000. The type part of the tag is replaced, so a tag of another type still
// yields a time property.
Property TimeProperty(ULONG tag, std::int64_t unixSeconds) {
    return {CHANGE_PROP_TYPE(tag, PT_SYSTIME), LONGLONG((unixSeconds + 11644473600LL) * 10000000LL)};
}
Property Int64Property(ULONG tag, LONGLONG value) {
    return {tag, value};
}
// The tag decides how the text is held. Only PT_STRING8 gives Windows-1252 bytes; a tag of any
// other type, PT_UNSPECIFIED included, is rewritten to PT_UNICODE so that tag and data agree. For
// example, 0x0037001E stays as it is and holds narrow text, while 0x00370000 becomes 0x0037001F.
Property TextProperty(ULONG tag, const std::u16string& text) {
    if (PROP_TYPE(tag) == PT_STRING8)
        return {tag, Utf16ToWindows1252(text)};
    return {CHANGE_PROP_TYPE(tag, PT_UNICODE), text};
}
Property BinaryProperty(ULONG tag, EntryIdBytes bytes) {
    return {tag, std::move(bytes)};
}
// Follows the rule of TextProperty for lists: PT_MV_STRING8 converts each string to Windows-1252,
// and any other type becomes PT_MV_UNICODE. An empty list gives a property with no values.
Property MultiTextProperty(ULONG tag, const std::vector<std::u16string>& texts) {
    if (PROP_TYPE(tag) == PT_MV_STRING8) {
        std::vector<std::string> narrow;
        for (const auto& text : texts)
            narrow.push_back(Utf16ToWindows1252(text));
        return {tag, narrow};
    }
    return {CHANGE_PROP_TYPE(tag, PT_MV_UNICODE), texts};
}
Property MultiBinaryProperty(ULONG tag, std::vector<EntryIdBytes> values) {
    return {tag, std::move(values)};
}

// Copies the bytes, so the result does not depend on the caller's buffer. A null pointer gives an
// empty id whatever the size says.
EntryIdBytes ToBytes(ULONG size, const void* entryId) {
    if (!entryId)
        return {};
    const auto* bytes = static_cast<const BYTE*>(entryId);
    return EntryIdBytes(bytes, bytes + size);
}

// Writes two upper-case digits per byte, high half first, so the bytes 0x0A and 0xFF give "0AFF".
// LowerHex further down does the same in lower case for registry key names.
std::string ToHex(const EntryIdBytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (BYTE byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// Encodes a recipient that has no address book entry. The layout is 4 zero bytes, the 16-byte
// one-off UID, 2 zero bytes, 2 flag bytes, then display name, address type and address, each with
// its terminator. For "A", "SMTP" and "a@b" the narrow form takes 24 + 2 + 5 + 4 = 35 bytes and
// the Unicode form 24 + 4 + 10 + 8 = 46.
EntryIdBytes MakeOneOffEntryId(const std::u16string& displayName, const std::u16string& addressType,
                               const std::u16string& address, bool unicode, bool noRichInfo) {
    EntryIdBytes id(24, 0);
    std::memcpy(id.data() + 4, MAPI_ONE_OFF_UID.ab, 16);
    WORD flags = (unicode ? MAPI_ONE_OFF_UNICODE : 0) | (noRichInfo ? MAPI_ONE_OFF_NO_RICH_INFO : 0);
    // The flags are stored low byte first. With both options set they are 0x8001, so byte 22 is
    // 0x01 and byte 23 is 0x80; ParseOneOffEntryId joins them in the same order.
    id[22] = static_cast<BYTE>(flags & 0xFF);
    id[23] = static_cast<BYTE>(flags >> 8);
    // The order of the three texts is part of the format, as nothing in the bytes labels them. The
    // parser reads them back in this order.
    for (const auto* text : {&displayName, &addressType, &address}) {
        const std::string bytes = unicode ? Utf16ToLeBytes(*text) : Utf16ToWindows1252(*text);
        id.insert(id.end(), bytes.begin(), bytes.end());
        // The terminator is as wide as one character: two zero bytes for UTF-16, one for
        // Windows-1252.
        id.insert(id.end(), unicode ? 2 : 1, 0);
    }
    return id;
}

// Reverses MakeOneOffEntryId. It returns false for an id that is too short, has another UID or
// lacks the terminator of one of the three texts, and the recipient is then left untouched because
// it is assigned only at the end. Bytes after the third terminator are ignored.
bool ParseOneOffEntryId(const EntryIdBytes& entryId, OneOffRecipient& recipient) {
    if (entryId.size() < 24 || std::memcmp(entryId.data() + 4, MAPI_ONE_OFF_UID.ab, 16) != 0)
        return false;
    const WORD flags = static_cast<WORD>(entryId[22] | (entryId[23] << 8));
    const bool unicode = (flags & MAPI_ONE_OFF_UNICODE) != 0;
    size_t at = 24;
    std::u16string texts[3];
    for (auto& text : texts) {
        if (unicode) {
            size_t end = at;
            // Steps through whole two-byte units and stops at a unit in which both bytes are zero.
            // Looking for a single zero byte would cut the text early, since "A" is stored as 0x41
            // 0x00.
            while (end + 1 < entryId.size() && (entryId[end] || entryId[end + 1]))
                end += 2;
            // The data ended before a full two-byte terminator was found, which also covers a
            // single byte left over at the end.
            if (end + 1 >= entryId.size())
                return false;
            text = LeBytesToUtf16(std::string(entryId.begin() + at, entryId.begin() + end));
            at = end + 2;
        } else {
            size_t end = at;
            while (end < entryId.size() && entryId[end])
                ++end;
            // The end of the data was reached without a zero byte, so this text is not terminated.
            if (end >= entryId.size())
                return false;
            text = Windows1252ToUtf16(std::string(entryId.begin() + at, entryId.begin() + end));
            at = end + 1;
        }
    }
    recipient = {texts[0], texts[1], texts[2], unicode, (flags & MAPI_ONE_OFF_NO_RICH_INFO) != 0};
    return true;
}

ProfileBuilder::ProfileBuilder() : state_(std::make_shared<ProfileState>()) {
    MakeAddressBook(*state_);
}

// Takes over an existing state and does not add an address book to it, since that would create a
// second root. Builders on the same state see each other's changes. A null pointer is refused here
// because the other methods dereference state_ without a test.
ProfileBuilder::ProfileBuilder(std::shared_ptr<ProfileState> state) : state_(std::move(state)) {
    if (!state_)
        throw std::invalid_argument("no profile");
}

// Gives one store of each kind used here, with the Unicode store as the default, so a caller can
// cover the text and folder differences between them in one profile.
ProfileBuilder ProfileBuilder::StandardProfile() {
    ProfileBuilder profile;
    profile.AddStore(u"Personal Folders", StoreKind::Unicode, true);
    profile.AddStore(u"Archive", StoreKind::EightBit);
    profile.AddStore(u"Public Folders", StoreKind::PublicFolders);
    return profile;
}

// Creates the store node first and then its folders from the top down, because each folder needs
// its parent's key. The id comes from a fresh GUID, so two stores may share a display name. A
// store named "Archive" gets a top folder "Top of Archive", whereas a public store gets
// "IPM_SUBTREE" and no default folders.
EntryIdBytes ProfileBuilder::AddStore(const std::u16string& displayName, StoreKind kind, bool isDefault) {
    ProfileState& state = *state_;
    StoreNode node;
    node.guid = NewGuid();
    node.kind = kind;
    node.id = MakeStoreId(node.guid);
    node.isDefault = isDefault;
    SetText(node.props, PR_DISPLAY_NAME_W, displayName, node.Unicode());
    const IdKey key = KeyOf(node.id);
    // At most one store is the default. The others are cleared before the new one is put in the
    // map, so its own flag is not reset by the loop.
    if (isDefault)
        for (auto& [otherKey, other] : state.stores)
            other.isDefault = false;
    StoreNode& store = state.stores.emplace(key, std::move(node)).first->second;
    state.storeOrder.push_back(key);

    // The root has an empty parent key, and ParentOf relies on that to recognise the top of the
    // tree.
    FolderNode& root = state.CreateFolderNode(store, {}, u"", {});
    root.standard = true;
    store.root = KeyOf(root.id);
    store.standardFolders[StandardFolder::Root] = store.root;
    // The public store names its top folder as the store itself does not.
    const std::u16string topName =
        kind == StoreKind::PublicFolders ? u"IPM_SUBTREE" : u"Top of " + displayName;
    FolderNode& top = state.CreateFolderNode(store, store.root, topName, {});
    top.standard = true;
    store.ipmSubtree = KeyOf(top.id);
    store.standardFolders[StandardFolder::IpmSubtree] = store.ipmSubtree;
    PutProperty(store.props, {PR_IPM_SUBTREE_ENTRYID, top.id});
    // Public stores stop here, so Folder returns an empty id for Inbox and the other default
    // folders of such a store.
    if (kind == StoreKind::PublicFolders)
        return store.id;

    for (const auto& standard : kStandardFolders) {
        FolderNode& folder = state.CreateFolderNode(store, store.ipmSubtree, standard.name, standard.containerClass);
        folder.standard = true;
        store.standardFolders[standard.which] = KeyOf(folder.id);
    }
    // Usable only after the loop above, as it dereferences the folder it finds without a null
    // test.
    auto idOf = [&](StandardFolder which) { return state.FindFolder(store.standardFolders[which])->id; };
    PutProperty(store.props, {PR_IPM_OUTBOX_ENTRYID, idOf(StandardFolder::Outbox)});
    PutProperty(store.props, {PR_IPM_SENTMAIL_ENTRYID, idOf(StandardFolder::SentItems)});
    PutProperty(store.props, {PR_IPM_WASTEBASKET_ENTRYID, idOf(StandardFolder::DeletedItems)});
    // The inbox and the root tell where the other default folders are.
    for (const IdKey& holder : {store.standardFolders[StandardFolder::Inbox], store.root}) {
        PropertyBag& props = state.FindFolder(holder)->props;
        PutProperty(props, {PR_IPM_APPOINTMENT_ENTRYID, idOf(StandardFolder::Calendar)});
        PutProperty(props, {PR_IPM_CONTACT_ENTRYID, idOf(StandardFolder::Contacts)});
        PutProperty(props, {PR_IPM_JOURNAL_ENTRYID, idOf(StandardFolder::Journal)});
        PutProperty(props, {PR_IPM_NOTE_ENTRYID, idOf(StandardFolder::Notes)});
        PutProperty(props, {PR_IPM_TASK_ENTRYID, idOf(StandardFolder::Tasks)});
        PutProperty(props, {PR_IPM_DRAFTS_ENTRYID, idOf(StandardFolder::Drafts)});
        // Values 0 to 3 are conflicts, sync issues, local failures and server failures.
        PutProperty(props, {PR_ADDITIONAL_REN_ENTRYIDS,
                            std::vector<EntryIdBytes>{{}, {}, {}, {}, idOf(StandardFolder::JunkEmail)}});
    }
    return store.id;
}

std::vector<EntryIdBytes> ProfileBuilder::Stores() const {
    std::vector<EntryIdBytes> ids;
    for (const auto& key : state_->storeOrder)
        ids.push_back(BytesOf(key));
    return ids;
}

// An unknown store is an error, but a store that merely lacks the requested folder gives an empty
// id. Asking a public store for its Calendar is an example of the second case.
EntryIdBytes ProfileBuilder::Folder(const EntryIdBytes& store, StandardFolder which) const {
    StoreNode* node = state_->FindStore(KeyOf(store));
    if (!node)
        throw std::invalid_argument("no such store");
    auto found = node->standardFolders.find(which);
    if (found == node->standardFolders.end())
        return {};
    return state_->FindFolder(found->second)->id;
}

// The new folder goes into the store of its parent, so no store has to be named. Throws when the
// parent does not exist.
EntryIdBytes ProfileBuilder::AddFolder(const EntryIdBytes& parent, const std::u16string& name,
                                       const std::string& containerClass) {
    const FolderNode& parentNode = RequireFolder(*state_, parent);
    StoreNode* store = state_->FindStore(parentNode.store);
    return state_->CreateFolderNode(*store, KeyOf(parent), name, containerClass).id;
}

void ProfileBuilder::SetHasRules(const EntryIdBytes& folder, bool hasRules) {
    // Called for its check alone: an unknown folder throws here, so the lookup on the next line
    // can be dereferenced.
    RequireFolder(*state_, folder);
    PutProperty(state_->FindFolder(KeyOf(folder))->props, {PR_HAS_RULES, hasRules});
}

std::vector<EntryIdBytes> ProfileBuilder::Subfolders(const EntryIdBytes& folder) const {
    std::vector<EntryIdBytes> ids;
    for (const auto& key : RequireFolder(*state_, folder).children)
        ids.push_back(state_->FindFolder(key)->id);
    return ids;
}

std::vector<EntryIdBytes> ProfileBuilder::Messages(const EntryIdBytes& folder) const {
    std::vector<EntryIdBytes> ids;
    for (const auto& key : RequireFolder(*state_, folder).messages)
        ids.push_back(state_->FindMessage(key)->id);
    return ids;
}

// A message leads to its folder, and a folder or address book entry to its parent. The result is
// empty for the top of either tree, and also for a store or an unknown id, so an empty answer does
// not prove that the object exists.
EntryIdBytes ProfileBuilder::ParentOf(const EntryIdBytes& object) const {
    const IdKey key = KeyOf(object);
    if (const FolderNode* folder = state_->FindFolder(key))
        return folder->parent.empty() ? EntryIdBytes{} : state_->FindFolder(folder->parent)->id;
    if (const MessageNode* message = state_->FindMessage(key))
        return state_->FindFolder(message->folder)->id;
    if (const AddressBookNode* entry = state_->FindAddressBookEntry(key))
        return entry->parent.empty() ? EntryIdBytes{} : state_->FindAddressBookEntry(entry->parent)->id;
    return {};
}

EntryIdBytes ProfileBuilder::StoreOf(const EntryIdBytes& object) const {
    StoreNode* store = state_->StoreOfObject(KeyOf(object));
    return store ? store->id : EntryIdBytes{};
}

bool ProfileBuilder::Exists(const EntryIdBytes& object) const {
    return BagOf(*state_, object) != nullptr;
}

// The default class and flags go in before the caller's properties, so the caller's list can
// replace them. The node is placed in the map first, and StoreMessage then works on the stored
// node, whose data is read only after that call.
EntryIdBytes ProfileBuilder::AddMessage(const EntryIdBytes& folder, const std::string& messageClass,
                                        const PropertyList& properties) {
    const FolderNode& folderNode = RequireFolder(*state_, folder);
    StoreNode* store = state_->FindStore(folderNode.store);
    MessageNode node;
    node.id = state_->NewMessageId(*store, folderNode);
    node.folder = KeyOf(folder);
    node.store = folderNode.store;
    MessageData data;
    PutProperty(data.props, {PR_MESSAGE_CLASS_A, messageClass});
    PutProperty(data.props, {PR_MESSAGE_FLAGS, LONG(MSGFLAG_READ)});
    for (const auto& property : properties)
        PutProperty(data.props, property);
    const IdKey key = KeyOf(node.id);
    MessageNode& stored = state_->messages.emplace(key, std::move(node)).first->second;
    const bool keepTimes = FindProperty(data.props, PROP_ID(PR_LAST_MODIFICATION_TIME)) != nullptr;
    // A copy is kept from before the save, so the caller's modification time can be put back
    // whatever the save does to the data.
    const PropertyBag given = data.props;
    state_->StoreMessage(stored, data, true);
    if (keepTimes) // a fixture's own stamp wins over the save time
        PutProperty(stored.data->props, *FindProperty(given, PROP_ID(PR_LAST_MODIFICATION_TIME)));
    return stored.id;
}

namespace {

// Saves a message again after its node was changed in place. It clones the current data, so
// recipients and attachments must be added before the call. An existing modification time
// survives: it is remembered, the save runs, and the old value is written back.
void Resave(ProfileState& state, const EntryIdBytes& id) {
    MessageNode& message = RequireMessage(state, id);
    auto data = message.data->Clone();
    const Property* stamp = FindProperty(data->props, PROP_ID(PR_LAST_MODIFICATION_TIME));
    // The property is copied because the stamp points into the same data that is handed to
    // StoreMessage.
    const std::optional<Property> kept = stamp ? std::optional<Property>(*stamp) : std::nullopt;
    state.StoreMessage(message, *data, false);
    if (kept)
        PutProperty(message.data->props, *kept);
}

} // namespace

LONG ProfileBuilder::AddRecipient(const EntryIdBytes& message, const PropertyList& row) {
    MessageNode& node = RequireMessage(*state_, message);
    PropertyBag bag;
    for (const auto& property : row)
        PutProperty(bag, property);
    const LONG rowId = node.data->nextRowId++;
    // Written after the caller's row, so a PR_ROWID given there does not replace the number the
    // message assigned.
    PutProperty(bag, {PR_ROWID, rowId});
    node.data->recipients.push_back(std::move(bag));
    Resave(*state_, message);
    return rowId;
}

// All rows are joined into one flat list with nothing between them. Rows keep the order in which
// they were added, and the PR_ROWID that AddRecipient puts in each row shows which properties
// belong together.
PropertyList ProfileBuilder::Recipients(const EntryIdBytes& message) const {
    PropertyList all;
    for (const auto& recipient : RequireMessage(*state_, message).data->recipients)
        for (const auto& [id, property] : recipient)
            all.push_back(property);
    return all;
}

// Adds an attachment held by value and returns its number, which AttachmentProperties takes to
// find it again. The attach method goes in first so the caller's properties can replace it.
LONG ProfileBuilder::AddAttachment(const EntryIdBytes& message, const PropertyList& properties,
                                   const std::string& data) {
    MessageNode& node = RequireMessage(*state_, message);
    AttachmentData attachment;
    PutProperty(attachment.props, {PR_ATTACH_METHOD, LONG(ATTACH_BY_VALUE)});
    for (const auto& property : properties)
        PutProperty(attachment.props, property);
    // Non-empty data takes precedence over PR_ATTACH_DATA_BIN in the properties. With empty data,
    // a value from the properties is kept, and if there is none an empty one is stored, so the
    // property is present either way.
    if (!data.empty() || !FindProperty(attachment.props, PROP_ID(PR_ATTACH_DATA_BIN)))
        PutProperty(attachment.props, {PR_ATTACH_DATA_BIN, EntryIdBytes(data.begin(), data.end())});
    if (!FindProperty(attachment.props, PROP_ID(PR_ATTACH_SIZE)))
        PutProperty(attachment.props, {PR_ATTACH_SIZE, LONG(data.size())});
    // The counter is shared with AddEmbeddedMessage, so numbers of both sorts of attachment do not
    // collide within a message.
    const LONG number = node.data->nextAttachNumber++;
    node.data->attachments[number] = std::move(attachment);
    Resave(*state_, message);
    return number;
}

// Like AddAttachment, but the content is a message of its own, held by the attachment. That inner
// message is not entered in the state's message map and gets no entry id here; it is reached
// through its parent.
LONG ProfileBuilder::AddEmbeddedMessage(const EntryIdBytes& message,
                                        const PropertyList& attachmentProperties,
                                        const std::string& messageClass,
                                        const PropertyList& messageProperties) {
    MessageNode& node = RequireMessage(*state_, message);
    AttachmentData attachment;
    PutProperty(attachment.props, {PR_ATTACH_METHOD, LONG(ATTACH_EMBEDDED_MSG)});
    for (const auto& property : attachmentProperties)
        PutProperty(attachment.props, property);
    attachment.embedded = std::make_shared<MessageData>();
    PutProperty(attachment.embedded->props, {PR_MESSAGE_CLASS_A, messageClass});
    for (const auto& property : messageProperties)
        PutProperty(attachment.embedded->props, property);
    // Unless the caller gave a size, it is the sum of the stored sizes of the inner message's
    // properties. The properties of the attachment itself are not counted.
    if (!FindProperty(attachment.props, PROP_ID(PR_ATTACH_SIZE))) {
        ULONG size = 0;
        for (const auto& [id, property] : attachment.embedded->props)
            size += StoredSize(property);
        PutProperty(attachment.props, {PR_ATTACH_SIZE, LONG(size)});
    }
    const LONG number = node.data->nextAttachNumber++;
    node.data->attachments[number] = std::move(attachment);
    Resave(*state_, message);
    return number;
}

std::vector<LONG> ProfileBuilder::Attachments(const EntryIdBytes& message) const {
    std::vector<LONG> numbers;
    for (const auto& [number, attachment] : RequireMessage(*state_, message).data->attachments)
        numbers.push_back(number);
    return numbers;
}

// An unknown message throws, but an unknown attachment number gives an empty list.
PropertyList ProfileBuilder::AttachmentProperties(const EntryIdBytes& message, LONG number) const {
    PropertyList list;
    const auto& attachments = RequireMessage(*state_, message).data->attachments;
    auto found = attachments.find(number);
    if (found == attachments.end())
        return list;
    for (const auto& [id, property] : found->second.props)
        list.push_back(property);
    return list;
}

// Writes straight into the bag and does not go through StoreMessage, so changing a message this
// way leaves its modification time alone unless the list contains one.
void ProfileBuilder::SetProperties(const EntryIdBytes& object, const PropertyList& properties) {
    PropertyBag* bag = BagOf(*state_, object);
    if (!bag)
        throw std::invalid_argument("no such object");
    for (const auto& property : properties)
        PutProperty(*bag, property);
}

// Removes by property id and ignores the type in the tag, so the narrow and the Unicode tag of a
// text property delete the same value. An unknown object is ignored here, while SetProperties
// throws for it.
void ProfileBuilder::DeleteProperty(const EntryIdBytes& object, ULONG tag) {
    if (PropertyBag* bag = BagOf(*state_, object))
        bag->erase(PROP_ID(tag));
}

PropertyList ProfileBuilder::Properties(const EntryIdBytes& object) const {
    PropertyList list;
    if (const PropertyBag* bag = BagOf(*state_, object))
        for (const auto& [id, property] : *bag)
            list.push_back(property);
    return list;
}

// Reads one property the way the object's store would present it. An object outside any store,
// such as an address book entry, is treated as Unicode. An unknown object and an error answer both
// give a default-constructed value, so the caller cannot tell them apart.
PropertyData ProfileBuilder::Get(const EntryIdBytes& object, ULONG tag) const {
    const PropertyBag* bag = BagOf(*state_, object);
    if (!bag)
        return {};
    const StoreNode* store = state_->StoreOfObject(KeyOf(object));
    Property answer = Answer(*bag, tag, !store || store->Unicode(), true);
    if (PROP_TYPE(answer.tag) == PT_ERROR)
        return {};
    return answer.data;
}

// Looks up a property named by a number within a property set. In MAPI the ids of named properties
// belong to one store, so the result must not be used with objects of another store.
ULONG ProfileBuilder::NamedPropertyId(const EntryIdBytes& store, const GUID& propertySet, LONG id) {
    StoreNode* node = state_->FindStore(KeyOf(store));
    if (!node)
        throw std::invalid_argument("no such store");
    return state_->NamedId(*node, NamedKey{propertySet, MNID_ID, id, {}}, true);
}

// The variant for properties named by text. The numeric part of the key is zero, and the kind
// MNID_STRING keeps it distinct from a property whose number really is zero.
ULONG ProfileBuilder::NamedPropertyId(const EntryIdBytes& store, const GUID& propertySet,
                                      const std::u16string& name) {
    StoreNode* node = state_->FindStore(KeyOf(store));
    if (!node)
        throw std::invalid_argument("no such store");
    return state_->NamedId(*node, NamedKey{propertySet, MNID_STRING, 0, name}, true);
}

// Dereferences the root without a test, so it needs a state in which the address book has already
// been made.
EntryIdBytes ProfileBuilder::AddressBookRoot() const {
    return state_->FindAddressBookEntry(state_->addressBookRoot)->id;
}

EntryIdBytes ProfileBuilder::PersonalAddressBook() const {
    AddressBookNode* pab = state_->FindAddressBookEntry(state_->personalAddressBook);
    return pab ? pab->id : EntryIdBytes{};
}

// An empty parent means the address book root. The parent must be a container; a mail user or
// distribution list is refused before anything is created.
EntryIdBytes ProfileBuilder::AddAddressBookContainer(const std::u16string& name, ULONG containerFlags,
                                                     const EntryIdBytes& parent, bool inSearchPath) {
    const IdKey parentKey = parent.empty() ? state_->addressBookRoot : KeyOf(parent);
    AddressBookNode* parentNode = state_->FindAddressBookEntry(parentKey);
    if (!parentNode || parentNode->kind != AddressBookKind::Container)
        throw std::invalid_argument("no such container");
    AddressBookNode& node = NewAddressBookNode(*state_, AddressBookKind::Container, parentKey, name);
    PutProperty(node.props, {PR_CONTAINER_FLAGS, LONG(containerFlags)});
    node.inSearchPath = inSearchPath;
    const IdKey key = KeyOf(node.id);
    // The parent is looked up again after the insertion instead of using the pointer from before
    // it. This link makes the container appear below its parent.
    state_->FindAddressBookEntry(parentKey)->children.push_back(key);
    if (inSearchPath)
        state_->searchPath.push_back(key);
    return state_->FindAddressBookEntry(key)->id;
}

// Only a container with AB_MODIFIABLE offers templates. Other objects, and containers without that
// flag, give an empty list, otherwise the mail user template comes first and the distribution list
// template second.
std::vector<EntryIdBytes> ProfileBuilder::CreationTemplates(const EntryIdBytes& container) const {
    AddressBookNode* node = state_->FindAddressBookEntry(KeyOf(container));
    if (!node || node->kind != AddressBookKind::Container)
        return {};
    const Property* flags = FindProperty(node->props, PROP_ID(PR_CONTAINER_FLAGS));
    if (!flags || !(std::get<LONG>(flags->data) & AB_MODIFIABLE))
        return {};
    return {state_->FindAddressBookEntry(state_->mailUserTemplate)->id,
            state_->FindAddressBookEntry(state_->distListTemplate)->id};
}

EntryIdBytes ProfileBuilder::AddMailUser(const EntryIdBytes& container, const PropertyList& properties) {
    const IdKey containerKey = KeyOf(container);
    if (!state_->FindAddressBookEntry(containerKey))
        throw std::invalid_argument("no such container");
    AddressBookNode& node = NewAddressBookNode(*state_, AddressBookKind::MailUser, containerKey, u"");
    // The helper always sets a display name, here an empty one. It is removed so that a user
    // created without a name has no such property at all, rather than an empty value.
    node.props.erase(PROP_ID(PR_DISPLAY_NAME));
    for (const auto& property : properties)
        PutProperty(node.props, property);
    const IdKey key = KeyOf(node.id);
    state_->FindAddressBookEntry(containerKey)->entries.push_back(key);
    return state_->FindAddressBookEntry(key)->id;
}

EntryIdBytes ProfileBuilder::AddDistList(const EntryIdBytes& container, const std::u16string& name,
                                         const std::vector<EntryIdBytes>& members) {
    const IdKey containerKey = KeyOf(container);
    if (!state_->FindAddressBookEntry(containerKey))
        throw std::invalid_argument("no such container");
    AddressBookNode& node = NewAddressBookNode(*state_, AddressBookKind::DistList, containerKey, name);
    // Members are kept as the entry ids given, without checking that they exist in this address
    // book, so one-off ids can be members too.
    node.members = members;
    const IdKey key = KeyOf(node.id);
    // Only a list created with members is recorded as a member holder; an empty one is left out.
    if (!members.empty())
        state_->memberHolders.insert(key);
    state_->FindAddressBookEntry(containerKey)->entries.push_back(key);
    return state_->FindAddressBookEntry(key)->id;
}

// For a distribution list the result is its member ids exactly as given, and for a container the
// entries in the order added. Subcontainers are not included, as they are kept in children. An
// unknown id gives an empty list.
std::vector<EntryIdBytes> ProfileBuilder::AddressBookEntries(const EntryIdBytes& container) const {
    std::vector<EntryIdBytes> ids;
    AddressBookNode* node = state_->FindAddressBookEntry(KeyOf(container));
    if (!node)
        return ids;
    if (node->kind == AddressBookKind::DistList)
        return node->members;
    for (const auto& key : node->entries)
        if (const AddressBookNode* entry = state_->FindAddressBookEntry(key))
            ids.push_back(entry->id);
    return ids;
}

namespace {

constexpr const char16_t* kProfilesKey =
    u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Windows Messaging Subsystem\\Profiles";
// Names of the service and provider keys of the Exchange account (bytes of
// their UIDs in lower-case hexadecimal).
constexpr BYTE kServiceUid[16] = {0x5a, 0x1e, 0x2b, 0x3c, 0x4d, 0x5e, 0x6f, 0x70,
                                  0x81, 0x92, 0xa3, 0xb4, 0xc5, 0xd6, 0xe7, 0xf8};
// Used in two forms: as raw bytes in a value below the service key, and in hexadecimal as the name
// of the provider key. Both uses take this one array, so they stay in step.
constexpr BYTE kProviderUid[16] = {0x1c, 0x2d, 0x3e, 0x4f, 0x50, 0x61, 0x72, 0x83,
                                   0x94, 0xa5, 0xb6, 0xc7, 0xd8, 0xe9, 0xfa, 0x0b};

std::u16string LowerHex(const BYTE* bytes, size_t size) {
    static const char16_t digits[] = u"0123456789abcdef";
    std::u16string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

// Creates the key if needed, along with missing keys above it, and writes one value. The size is
// in bytes, and for REG_SZ it must include the terminating zero. When the key cannot be opened,
// nothing is written and the caller is not told.
void SetValue(const std::u16string& path, const char16_t* name, DWORD type, const void* data, size_t size) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
    RegCloseKey(key);
}

// Shared by the method that writes the account flags and the one that reads them, so both use the
// same path.
std::u16string ProviderKey(const std::u16string& profileName) {
    return std::u16string(kProfilesKey) + u"\\" + profileName + u"\\" + LowerHex(kProviderUid, 16);
}

} // namespace

// Writes the machine-wide or the per-user setting. If the key cannot be opened, for instance for
// lack of rights to the machine hive, the call returns without a sign.
void ProfileBuilder::SetDefaultMailClient(const std::u16string& client, bool localMachine) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, u"Software\\Clients\\Mail",
                        0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    // The null name selects the key's default value. The length counts bytes with the terminator,
    // so "Mail" is written as (4 + 1) * 2 = 10 bytes.
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(client.c_str()),
                   static_cast<DWORD>((client.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}

void ProfileBuilder::RegisterAsDefaultProfile() const {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kProfilesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    const std::u16string& name = state_->name;
    RegSetValueExW(key, u"DefaultProfile", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>((name.size() + 1) * sizeof(char16_t)));
    RegCloseKey(key);
}


// Writes a chain of keys that lead to one another: the account list names the account, the account
// holds the service UID, the service key holds the provider UID, and the provider key holds the
// flags. A reader that follows the chain needs each link, so the paths and UIDs must agree.
void ProfileBuilder::RegisterExchangeAccount(DWORD rpcOverHttpFlags) const {
    RegisterAsDefaultProfile();
    const std::u16string profileKey = std::u16string(kProfilesKey) + u"\\" + state_->name;
    const std::u16string list = profileKey + u"\\9375CFF0413111d3B88A00104B2A6676";
    // This is the number 2, low byte first, and the account key below is named 00000002; the two
    // have to match.
    const BYTE firstAccount[4] = {0x02, 0, 0, 0};
    SetValue(list, u"{ED475418-B0D6-11D2-8C3B-00104B2A6676}", REG_BINARY, firstAccount, 4);
    const std::u16string account = list + u"\\00000002";
    const std::u16string clsid = u"{ED475414-B0D6-11D2-8C3B-00104B2A6676}";
    SetValue(account, u"clsid", REG_SZ, clsid.c_str(), (clsid.size() + 1) * sizeof(char16_t));
    SetValue(account, u"Service UID", REG_BINARY, kServiceUid, 16);
    SetValue(profileKey + u"\\" + LowerHex(kServiceUid, 16), u"01023d0d", REG_BINARY, kProviderUid, 16);
    // Splits the flags into bytes with the lowest first, so 0x00000123 is stored as 23 01 00 00.
    // ExchangeFlags puts them together in the same order.
    const BYTE flags[4] = {BYTE(rpcOverHttpFlags), BYTE(rpcOverHttpFlags >> 8), BYTE(rpcOverHttpFlags >> 16),
                           BYTE(rpcOverHttpFlags >> 24)};
    SetValue(ProviderKey(state_->name), u"00036623", REG_BINARY, flags, 4);
}

// Opens the provider key directly and does not follow the chain from the account list. No result
// means that the key or value is missing or is not exactly four bytes long, which differs from a
// stored value of zero.
std::optional<DWORD> ProfileBuilder::ExchangeFlags() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, ProviderKey(state_->name).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    BYTE data[4] = {};
    DWORD size = sizeof(data);
    const LONG result = RegQueryValueExW(key, u"00036623", nullptr, nullptr, data, &size);
    RegCloseKey(key);
    // A longer value already fails in the query because the buffer has four bytes; the size test
    // catches the shorter ones.
    if (result != ERROR_SUCCESS || size != 4)
        return std::nullopt;
    return DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
}

std::u16string ProfileBuilder::Name() const {
    return state_->name;
}

// Adds a rule to the list of faults and leaves earlier ones in place, including those for the same
// call. They stay until ClearFailures empties the list.
void ProfileBuilder::FailCall(const std::string& call, HRESULT result, int skip, int times) {
    state_->faults.push_back({call, result, false, skip, times});
}

// Shares the list with FailCall; the flag set to true marks the entry as one that throws, and the
// result field is just filled with S_OK.
void ProfileBuilder::ThrowOnCall(const std::string& call, int skip, int times) {
    state_->faults.push_back({call, S_OK, true, skip, times});
}

void ProfileBuilder::ClearFailures() {
    state_->faults.clear();
}

// Starts from an empty log each time, so calls recorded earlier are lost; fetch them with CallLog
// first if they are needed.
void ProfileBuilder::StartCallLog() {
    state_->logging = true;
    state_->callLog.clear();
}

// Returns a copy and leaves both the log and the logging switch as they are, so it can be read
// repeatedly while recording goes on.
std::vector<std::string> ProfileBuilder::CallLog() const {
    return state_->callLog;
}

std::vector<EntryIdBytes> ProfileBuilder::SentReadReceipts() const {
    return state_->readReceipts;
}

int ProfileBuilder::OpenSessions() const {
    return state_->openSessions;
}

// Takes Unix seconds, not the FILETIME scale that TimeProperty produces.
void ProfileBuilder::SetTime(std::int64_t unixSeconds) {
    state_->fixedTime = unixSeconds;
}

void ProfileBuilder::SetStreamReadLimit(ULONG bytes) {
    state_->streamReadLimit = bytes;
}

} // namespace platform::mapi
