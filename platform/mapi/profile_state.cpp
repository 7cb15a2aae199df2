/*
 * Keeps the graph of stores, folders, messages and address-book entries and the rules that hold it
 * together. Nodes refer to each other by IdKey, a normalised copy of an entry id, and the Find
 * functions turn a key into a node or null. New ids come from counters and are checked against the
 * graph before they are handed out. Saving a message fills in its derived values, measures it and
 * stores a deep copy, so open objects and the graph share no contents. Removing a folder works
 * from the deepest level up, because each node must still find its holder to leave that holder's
 * list.
 */
#include "platform/mapi/profile_state.h"

#include "platform/mapi/mapi_tags.h"
#include "platform/mapi/property_values.h"
#include "platform/text/encoding.h"

#include <algorithm>
#include <cstring>

namespace platform::mapi {

namespace {

// Message store entry ids begin with these provider bytes (our own).
constexpr BYTE kStoreProvider[16] = {0x54, 0x53, 0x52, 0x4F, 0x53, 0x54, 0x4F, 0x52,
                                     0x45, 0x2D, 0x4D, 0x53, 0x47, 0x53, 0x54, 0x52};
// Address-book entry ids begin with these.
constexpr BYTE kAddressBookProvider[16] = {0x54, 0x53, 0x52, 0x4F, 0x41, 0x44, 0x44, 0x52,
                                           0x42, 0x4F, 0x4F, 0x4B, 0x2D, 0x41, 0x42, 0x50};

// Copies the GUID in its memory layout. Nothing is resized here, so the buffer must already hold
// offset + 16 bytes.
void PutGuid(EntryIdBytes& bytes, size_t offset, const GUID& guid) {
    std::memcpy(bytes.data() + offset, &guid, sizeof(GUID));
}

// Writes the low 48 bits into six bytes, highest byte first: 0x1234 becomes 00 00 00 00 12 34.
// Higher bits of the counter are dropped.
void PutCounter(EntryIdBytes& bytes, size_t offset, std::uint64_t counter) {
    for (int i = 5; i >= 0; --i) {
        bytes[offset + i] = static_cast<BYTE>(counter & 0xFF);
        counter >>= 8;
    }
}

// Takes the entity without its ampersand and semicolon. An empty result means it could not be
// decoded, and TextFromHtml then keeps the source characters as they are.
std::u16string DecodeEntity(std::string_view entity) {
    if (entity == "amp")
        return u"&";
    if (entity == "lt")
        return u"<";
    if (entity == "gt")
        return u">";
    if (entity == "quot")
        return u"\"";
    if (entity == "apos")
        return u"'";
    if (entity == "nbsp")
        return u" ";
    if (!entity.empty() && entity[0] == '#') {
        unsigned long code = 0;
        // std::stoul throws when it finds no digits or the number does not fit, so "#" and "#x"
        // alone end in the handler and count as undecodable.
        try {
            code = entity.size() > 1 && (entity[1] == 'x' || entity[1] == 'X')
                       ? std::stoul(std::string(entity.substr(2)), nullptr, 16)
                       : std::stoul(std::string(entity.substr(1)));
        } catch (...) {
            return {};
        }
        if (code > 0 && code < 0x10000)
            return std::u16string(1, static_cast<char16_t>(code));
        // Characters beyond the first plane take a surrogate pair.
        if (code >= 0x10000 && code <= 0x10FFFF) {
            // For 0x1F600 the remainder is 0xF600: its upper ten bits are 0x3D, giving 0xD83D, and
            // its lower ten are 0x200, giving 0xDE00.
            code -= 0x10000;
            return {static_cast<char16_t>(0xD800 + (code >> 10)),
                    static_cast<char16_t>(0xDC00 + (code & 0x3FF))};
        }
    }
    return {};
}

// The plain text an HTML body shows: tags dropped, line breaks for block
// ends, entities decoded, style and script left out.
std::u16string TextFromHtml(const std::u16string& source) {
    std::u16string text;
    size_t i = 0;
    while (i < source.size()) {
        const char16_t unit = source[i];
        if (unit == u'<') {
            // A tag that is never closed ends the scan, and the text gathered so far is the
            // result.
            const size_t end = source.find(u'>', i);
            if (end == std::u16string::npos)
                break;
            std::u16string tag = FoldCase(source.substr(i + 1, end - i - 1));
            // The search starts at index 1 so that the slash of a closing tag stays in the name:
            // "/p" remains "/p", while "br/" is cut to "br".
            const std::u16string name = tag.substr(0, tag.find_first_of(u" \t\r\n/", 1));
            i = end + 1;
            if (name == u"style" || name == u"script" || name == u"head") {
                // The position found in the folded copy is used on the source itself, so this
                // relies on FoldCase keeping the length. With no closing tag, the rest of the
                // source counts as the element's content and gives no text.
                const size_t close = FoldCase(source).find(u"</" + name, i);
                i = close == std::u16string::npos ? source.size()
                                                  : source.find(u'>', close) + 1;
                continue;
            }
            if (name == u"br" || name == u"/p" || name == u"/div" || name == u"/tr" ||
                name == u"/h1" || name == u"/h2" || name == u"/h3" || name == u"/li")
                text += u"\r\n";
            continue;
        }
        if (unit == u'&') {
            const size_t end = source.find(u';', i);
            // The distance limit keeps a stray ampersand from pairing with a semicolon much
            // further on. The longest valid hex form without leading zeros, "&#x10FFFF;", has a
            // distance of 9 and still fits.
            if (end != std::u16string::npos && end - i <= 10) {
                std::u16string decoded =
                    DecodeEntity(Utf16ToUtf8(source.substr(i + 1, end - i - 1)));
                if (!decoded.empty()) {
                    text += decoded;
                    i = end + 1;
                    continue;
                }
            }
        }
        // Line breaks in the source are only white space in HTML, so a run of them becomes one
        // space, and none at the start or after a space or line break: "a\r\nb" gives "a b".
        if (unit != u'\r' && unit != u'\n')
            text += unit;
        else if (!text.empty() && text.back() != u' ' && text.back() != u'\n')
            text += u' ';
        ++i;
    }
    // A closing "</p>" or "</div>" at the end of the body has just added a line break that belongs
    // to no further text.
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\n' || text.back() == u'\r'))
        text.pop_back();
    return text;
}

} // namespace

IdKey KeyOf(const EntryIdBytes& id) {
    return KeyOf(static_cast<ULONG>(id.size()), id.data());
}

// Null or zero-sized ids give the empty key, which other code here uses for "no object", such as
// the parent of a root folder.
IdKey KeyOf(ULONG size, const void* id) {
    if (!id || size == 0)
        return {};
    IdKey key(static_cast<const char*>(id), size);
    // Short-term and long-term forms of one id differ only in the flag bytes.
    for (size_t i = 0; i < 4 && i < key.size(); ++i)
        key[i] = 0;
    return key;
}

// Not an exact inverse of KeyOf: the first four bytes come back as zero whatever the original id
// held.
EntryIdBytes BytesOf(const IdKey& key) {
    return EntryIdBytes(key.begin(), key.end());
}

std::shared_ptr<MessageData> MessageData::Clone() const {
    auto copy = std::make_shared<MessageData>(*this);
    // Copying the struct copies only the pointers to embedded messages. Without this recursive
    // step both copies would share them, and an edit in one would show in the other.
    for (auto& [number, attachment] : copy->attachments)
        if (attachment.embedded)
            attachment.embedded = attachment.embedded->Clone();
    return copy;
}

bool NamedKey::operator<(const NamedKey& other) const {
    // The byte order need not match any printed order of GUIDs; the map only needs it to be
    // consistent.
    const int byGuid = std::memcmp(&set, &other.set, sizeof(GUID));
    if (byGuid != 0)
        return byGuid < 0;
    if (kind != other.kind)
        return kind < other.kind;
    // Only the field that the kind uses is compared, so a leftover value in the other one cannot
    // make two equal names differ.
    if (kind == MNID_ID)
        return id < other.id;
    return name < other.name;
}

// The pointer leads into the bag and holds until that id is erased; writing the same id again
// replaces the value behind it.
const Property* FindProperty(const PropertyBag& bag, ULONG propertyId) {
    auto found = bag.find(propertyId);
    return found == bag.end() ? nullptr : &found->second;
}

void PutProperty(PropertyBag& bag, Property property) {
    // The id is read before the value is moved away. Since the type is not part of the key, a
    // PT_STRING8 value replaces a PT_UNICODE one with the same id.
    const ULONG id = PROP_ID(property.tag);
    bag[id] = std::move(property);
}

// Gives empty text both for a missing property and for one that holds no string, so a caller
// cannot tell the two apart.
std::u16string TextOf(const PropertyBag& bag, ULONG propertyId) {
    const Property* stored = FindProperty(bag, propertyId);
    if (!stored)
        return {};
    if (auto* wide = std::get_if<std::u16string>(&stored->data))
        return *wide;
    if (auto* narrow = std::get_if<std::string>(&stored->data))
        return Windows1252ToUtf16(*narrow);
    return {};
}

// Only the id of the tag counts; its string type is replaced to match the form actually stored, so
// tag and data stay in step.
void SetText(PropertyBag& bag, ULONG tag, const std::u16string& text, bool unicode) {
    if (unicode)
        PutProperty(bag, {CHANGE_PROP_TYPE(tag, PT_UNICODE), text});
    else
        PutProperty(bag, {CHANGE_PROP_TYPE(tag, PT_STRING8), Utf16ToWindows1252(text)});
}

InjectedFailure::InjectedFailure(const std::string& call)
    : std::runtime_error("injected failure in " + call) {}

ProfileState::ProfileState() = default;

ProfileState::~ProfileState() {
    for (auto& [connection, registration] : advises)
        if (registration.sink)
            registration.sink->Release();
}

std::optional<HRESULT> ProfileState::Enter(const std::string& call) {
    if (logging)
        callLog.push_back(call);
    // A rule can name one call, such as "IMessage::SaveChanges", or the method on every interface,
    // as "*::SaveChanges".
    const size_t separator = call.find("::");
    const std::string method = separator == std::string::npos ? call : call.substr(separator + 2);
    for (auto& rule : faults) {
        const bool named = rule.call == call || rule.call == "*::" + method;
        // The order of the tests matters: a call counts as seen only when the rule names it. With
        // skip 2 and times 1, the first two matching calls pass, the third fails and the fourth
        // passes again. A rule that does not fire leaves the call to the rules after it.
        if (!named || rule.seen++ < rule.skip || rule.times == 0)
            continue;
        // A negative count is left alone, so such a rule keeps firing.
        if (rule.times > 0)
            --rule.times;
        if (rule.throws)
            throw InjectedFailure(call);
        return rule.result;
    }
    return std::nullopt;
}

LONGLONG ProfileState::Now() const {
    const std::int64_t milliseconds =
        fixedTime ? *fixedTime * 1000 : platform::CurrentUtcMilliseconds();
    // FILETIME counts steps of 100 nanoseconds from 1601, hence the shift from 1970 and the 10000
    // ticks per millisecond. A fixed time of 0 gives 116444736000000000.
    return (milliseconds + 11644473600000LL) * 10000LL;
}

// Nodes of a std::map do not move, so the pointer stays good while other stores come and go, until
// this one is erased. The same holds for the other Find functions.
StoreNode* ProfileState::FindStore(const IdKey& key) {
    auto found = stores.find(key);
    return found == stores.end() ? nullptr : &found->second;
}

FolderNode* ProfileState::FindFolder(const IdKey& key) {
    auto found = folders.find(key);
    return found == folders.end() ? nullptr : &found->second;
}

MessageNode* ProfileState::FindMessage(const IdKey& key) {
    auto found = messages.find(key);
    return found == messages.end() ? nullptr : &found->second;
}

// A key already in the list keeps its old place.
void KeyList::push_back(IdKey key) {
    if (positions_.count(key))
        return;
    // The size before the push is the index the key is about to take. The map must get its copy
    // first, because the next line moves the key away.
    positions_.emplace(key, slots_.size());
    slots_.push_back(std::move(key));
}

bool KeyList::erase(const IdKey& key) {
    const auto found = positions_.find(key);
    if (found == positions_.end())
        return false;
    slots_[found->second].reset();
    positions_.erase(found);
    // Holes at the end are cut off at once, so taking keys out from the back never leads to a
    // sweep.
    while (!slots_.empty() && !slots_.back())
        slots_.pop_back();
    // With ten slots, five live keys still leave the list alone (10 >= 10), while four lead to a
    // sweep (8 < 10).
    if (positions_.size() * 2 >= slots_.size())
        return true;
    std::erase_if(slots_, [](const std::optional<IdKey>& slot) { return !slot; });
    // The sweep has shifted the remaining keys, so every stored position must be renewed.
    // Iterators taken before an erase are not valid after a sweep either.
    for (std::size_t at = 0; at < slots_.size(); ++at)
        positions_[*slots_[at]] = at;
    return true;
}

// Only the last entry is sure to leave at once. Others may stay as stale keys, so whoever walks
// the entries must expect keys with no record. Of ten entries, the first four such drops are only
// counted and the fifth sweeps.
void ProfileState::DropEntry(AddressBookNode& container, const IdKey& key) {
    if (container.entries.empty())
        return;
    if (container.entries.back() == key) {
        container.entries.pop_back();
        return;
    }
    if (++container.goneEntries * 2 < container.entries.size())
        return;
    // The sweep finds earlier drops by their missing records, so a dropped entry's record has to
    // be erased from the address book as well.
    std::erase_if(container.entries, [&](const IdKey& entry) { return entry == key || !addressBook.count(entry); });
    container.goneEntries = 0;
}

AddressBookNode* ProfileState::FindAddressBookEntry(const IdKey& key) {
    auto found = addressBook.find(key);
    return found == addressBook.end() ? nullptr : &found->second;
}

// Accepts the key of a store, folder or message; an address-book key finds nothing and gives null.
StoreNode* ProfileState::StoreOfObject(const IdKey& key) {
    if (auto* store = FindStore(key))
        return store;
    if (auto* folder = FindFolder(key))
        return FindStore(folder->store);
    if (auto* message = FindMessage(key))
        return FindStore(message->store);
    return nullptr;
}

EntryIdBytes ProfileState::NewFolderId(StoreNode& store) {
    // Layout: four flag bytes left zero, the store GUID at 4, a type byte at 20, the GUID again at
    // 22 and the six-byte counter at 38.
    EntryIdBytes id(46, 0);
    PutGuid(id, 4, store.guid);
    id[20] = store.kind == StoreKind::PublicFolders ? 0x03 : 0x01;
    PutGuid(id, 22, store.guid);
    // A counter read from a file may lag behind the ids in use: skip those.
    do
        PutCounter(id, 38, store.counter++);
    while (FindFolder(KeyOf(id)));
    return id;
}

EntryIdBytes ProfileState::NewMessageId(StoreNode& store, const FolderNode& folder) {
    EntryIdBytes id(70, 0);
    // The folder id must have at least 46 bytes, as NewFolderId makes it. The message id thus
    // carries the folder it was created in, with the flag and type bytes set afresh below.
    std::copy(folder.id.begin(), folder.id.begin() + 46, id.begin());
    std::fill(id.begin(), id.begin() + 4, 0);
    id[20] = store.kind == StoreKind::PublicFolders ? 0x09 : 0x07;
    PutGuid(id, 46, store.guid);
    // Folders and messages of a store draw on the same counter, so each attempt uses up a number
    // for both.
    do
        PutCounter(id, 62, store.counter++);
    while (FindMessage(KeyOf(id)));
    return id;
}

EntryIdBytes ProfileState::NewAddressBookId(ULONG objectType) {
    EntryIdBytes id(40, 0);
    std::memcpy(id.data() + 4, kAddressBookProvider, 16);
    id[20] = 1;
    id[24] = static_cast<BYTE>(objectType);
    do {
        // The counter goes in lowest byte first, unlike in PutCounter: 0x0102 starts with 02 01.
        std::uint64_t counter = addressBookCounter++;
        for (int i = 0; i < 8; ++i) {
            id[28 + i] = static_cast<BYTE>(counter & 0xFF);
            counter >>= 8;
        }
    } while (FindAddressBookEntry(KeyOf(id)));
    return id;
}

ULONG ProfileState::NamedId(StoreNode& store, const NamedKey& name, bool create) {
    if (auto found = store.named.find(name); found != store.named.end())
        return found->second;
    // Ids already mapped are passed over, so a store filled from elsewhere cannot get one id for
    // two names.
    while (store.namedById.count(store.nextNamedId))
        ++store.nextNamedId;
    // Ids run from the store's starting value up to 0xFFFE; after that new names get 0, like
    // unknown names that may not be created.
    if (!create || store.nextNamedId > 0xFFFE)
        return 0;
    const ULONG id = store.nextNamedId++;
    // The two maps mirror each other and must change together, since one answers names and the
    // other ids.
    store.named.emplace(name, id);
    store.namedById.emplace(id, name);
    return id;
}

FolderNode& ProfileState::CreateFolderNode(StoreNode& store, const IdKey& parent,
                                           const std::u16string& name,
                                           const std::string& containerClass) {
    FolderNode node;
    node.id = NewFolderId(store);
    node.store = KeyOf(store.id);
    node.parent = parent;
    SetText(node.props, PR_DISPLAY_NAME_W, name, store.Unicode());
    if (!containerClass.empty())
        PutProperty(node.props, {PR_CONTAINER_CLASS_A, containerClass});
    const LONGLONG now = Now();
    PutProperty(node.props, {PR_CREATION_TIME, now});
    PutProperty(node.props, {PR_LAST_MODIFICATION_TIME, now});
    const IdKey key = KeyOf(node.id);
    // A parent that is not found, such as the empty key of a root, is no error: the folder is
    // created but listed under none.
    if (auto* parentNode = FindFolder(parent))
        parentNode->children.push_back(key);
    return folders.emplace(key, std::move(node)).first->second;
}

// Ignores case and returns the first match in the order of the children; keys without a folder are
// passed over.
FolderNode* ProfileState::ChildByName(const FolderNode& parent, const std::u16string& name) {
    const std::u16string wanted = FoldCase(name);
    for (const auto& child : parent.children) {
        FolderNode* node = FindFolder(child);
        if (node && FoldCase(TextOf(node->props, PROP_ID(PR_DISPLAY_NAME))) == wanted)
            return node;
    }
    return nullptr;
}

void ProfileState::RemoveMessage(const IdKey& message) {
    MessageNode* node = FindMessage(message);
    if (!node)
        return;
    if (FolderNode* folder = FindFolder(node->folder)) {
        CountFolderRecordSteps(1);
        folder->messages.erase(message);
    }
    messages.erase(message);
}

void ProfileState::RemoveFolderTree(const IdKey& folder) {
    FolderNode* node = FindFolder(folder);
    if (!node)
        return;
    // The walk needs a copy, because each child erases itself from this folder's list. The copy
    // also keeps the key passed down valid while that list shrinks.
    for (const auto& child : std::vector<IdKey>(node->children))
        RemoveFolderTree(child);
    // Copied for the same reason: RemoveMessage erases from this list and may sweep its slots.
    for (const auto& message : std::vector<IdKey>(node->messages))
        RemoveMessage(message);
    if (FolderNode* parent = FindFolder(node->parent))
        std::erase(parent->children, folder);
    folders.erase(folder);
}

// A folder counts as inside itself. The walk climbs the parents until it meets the ancestor, an
// empty parent or a key with no folder.
bool ProfileState::IsInside(const IdKey& folder, const IdKey& ancestor) {
    for (IdKey current = folder; !current.empty();) {
        if (current == ancestor)
            return true;
        FolderNode* node = FindFolder(current);
        if (!node)
            return false;
        current = node->parent;
    }
    return false;
}

namespace {

// Only looks the name up; 0 tells the caller that the store has no id for it, and no mapping is
// made.
ULONG NamedTag(StoreNode& store, const GUID& set, LONG id, ULONG type) {
    auto found = store.named.find(NamedKey{set, MNID_ID, id, {}});
    return found == store.named.end() ? 0 : PROP_TAG(type, found->second);
}

void ApplyDerivedValues(StoreNode& store, MessageData& data, LONGLONG now) {
    PutProperty(data.props, {PR_LAST_MODIFICATION_TIME, now});
    if (!FindProperty(data.props, PROP_ID(PR_CREATION_TIME)))
        PutProperty(data.props, {PR_CREATION_TIME, now});
    const bool hasAttachments = !data.attachments.empty();
    PutProperty(data.props, {PR_HASATTACH, hasAttachments});
    LONG flags = 0;
    if (const Property* stored = FindProperty(data.props, PROP_ID(PR_MESSAGE_FLAGS)))
        if (auto* value = std::get_if<LONG>(&stored->data))
            flags = *value;
    // Only the attachment bit follows the attachments; the other flags keep their stored values.
    flags = hasAttachments ? (flags | LONG(MSGFLAG_HASATTACH)) : (flags & ~LONG(MSGFLAG_HASATTACH));
    PutProperty(data.props, {PR_MESSAGE_FLAGS, flags});

    // The first and last occurrence of an appointment follow its start and end.
    const ULONG start = NamedTag(store, PSETID_Appointment, PidLidAppointmentStartWhole, PT_SYSTIME);
    const ULONG end = NamedTag(store, PSETID_Appointment, PidLidAppointmentEndWhole, PT_SYSTIME);
    const ULONG clipStart = NamedTag(store, PSETID_Appointment, PidLidClipStart, PT_SYSTIME);
    const ULONG clipEnd = NamedTag(store, PSETID_Appointment, PidLidClipEnd, PT_SYSTIME);
    // Both names must be known to the store and the message must have a start; otherwise a stored
    // clip value stays as it was.
    if (start && clipStart)
        if (const Property* value = FindProperty(data.props, PROP_ID(start)))
            PutProperty(data.props, {clipStart, value->data});
    if (end && clipEnd)
        if (const Property* value = FindProperty(data.props, PROP_ID(end)))
            PutProperty(data.props, {clipEnd, value->data});
}

ULONG MessageSize(const MessageData& data) {
    ULONG size = 0;
    // The size property is left out of its own sum, so saving unchanged contents again gives the
    // same size.
    for (const auto& [id, property] : data.props)
        if (id != PROP_ID(PR_MESSAGE_SIZE))
            size += StoredSize(property) + 4;
    for (const auto& recipient : data.recipients)
        for (const auto& [id, property] : recipient)
            size += StoredSize(property) + 4;
    for (const auto& [number, attachment] : data.attachments) {
        for (const auto& [id, property] : attachment.props)
            size += StoredSize(property) + 4;
        if (attachment.embedded)
            size += MessageSize(*attachment.embedded);
    }
    return size;
}

} // namespace

void ProfileState::StoreMessage(MessageNode& node, MessageData& data, bool isNew) {
    StoreNode* store = FindStore(node.store);
    if (store)
        ApplyDerivedValues(*store, data, Now());
    // Measured after the derived values are set, because they count towards the size.
    PutProperty(data.props, {PR_MESSAGE_SIZE, LONG(MessageSize(data))});
    // The caller's data has received the derived values too, but the graph gets its own copy, so
    // later edits reach it only through another save.
    node.data = data.Clone();
    // A new message is in no folder's list yet: a folder lists only messages
    // the graph holds, and the graph held no message of this id.
    if (isNew)
        if (FolderNode* folder = FindFolder(node.folder))
            folder->messages.push_back(KeyOf(node.id));
}

void ProfileState::Notify(const IdKey& store, ULONG event, ULONG objectType,
                          const EntryIdBytes& id, const EntryIdBytes& parent,
                          const EntryIdBytes& oldId, const EntryIdBytes& oldParent) {
    std::vector<IMAPIAdviseSink*> sinks;
    const IdKey objectKey = KeyOf(id);
    const IdKey oldKey = KeyOf(oldId);
    for (auto& [connection, registration] : advises) {
        if (registration.store != store || !(registration.mask & event))
            continue;
        // A registration for one object also matches the old id, so a watcher of a moved object
        // still hears of it. An absent old id gives the empty key, which cannot match here.
        if (!registration.object.empty() && registration.object != objectKey &&
            registration.object != oldKey)
            continue;
        // Sinks are gathered and held before any is called, because a callback may add or remove
        // registrations while this loop would still be walking them.
        registration.sink->AddRef();
        sinks.push_back(registration.sink);
    }
    if (sinks.empty())
        return;
    // The notification points into these copies, which stay put even if a callback changes the
    // node the caller's ids came from. The pointers are good only during the call.
    EntryIdBytes idCopy = id, parentCopy = parent, oldIdCopy = oldId, oldParentCopy = oldParent;
    NOTIFICATION notification{};
    notification.ulEventType = event;
    auto& object = notification.info.obj;
    object.ulObjType = objectType;
    object.cbEntryID = static_cast<ULONG>(idCopy.size());
    object.lpEntryID = idCopy.empty() ? nullptr : reinterpret_cast<LPENTRYID>(idCopy.data());
    object.cbParentID = static_cast<ULONG>(parentCopy.size());
    object.lpParentID = parentCopy.empty() ? nullptr : reinterpret_cast<LPENTRYID>(parentCopy.data());
    object.cbOldID = static_cast<ULONG>(oldIdCopy.size());
    object.lpOldID = oldIdCopy.empty() ? nullptr : reinterpret_cast<LPENTRYID>(oldIdCopy.data());
    object.cbOldParentID = static_cast<ULONG>(oldParentCopy.size());
    object.lpOldParentID =
        oldParentCopy.empty() ? nullptr : reinterpret_cast<LPENTRYID>(oldParentCopy.data());
    for (IMAPIAdviseSink* sink : sinks) {
        sink->OnNotify(1, &notification);
        sink->Release();
    }
}

// Used by the message objects when HTML is written.
std::u16string DerivedBodyText(const std::u16string& html) {
    return TextFromHtml(html);
}

EntryIdBytes MakeStoreId(const GUID& guid) {
    // The first four bytes stay zero as flag bytes, and the GUID follows the provider bytes at 20,
    // so the same GUID gives the same id each time.
    EntryIdBytes id(36, 0);
    std::memcpy(id.data() + 4, kStoreProvider, 16);
    PutGuid(id, 20, guid);
    return id;
}

} // namespace platform::mapi
