/*
 * Serves stores, folders, messages, attachments and the logon session as MAPI objects over one
 * shared ProfileState. Store and folder objects keep a key and look their node up when a call
 * needs it, so they act on the live state and notice when the node is gone. Message and attachment
 * objects edit a private copy: an attachment saves into its message, and a message saves into the
 * state or into the attachment that embeds it. Store, folder and message ids are turned into
 * objects by OpenStoreEntry. Where a change is announced, Notify runs after the state has been
 * altered.
 */
#include "platform/mapi/prop_object.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace platform::mapi {

namespace {

// Running total of messages visited while counting unread ones, plus what CountFolderRecordSteps
// adds. It is atomic because it is shared by the whole process and not tied to one profile.
std::atomic<std::size_t> folderRecordSteps{0};

constexpr BYTE kShortTermFlag = 0x80; // MAPI_SHORTTERM in the first flag byte

// An 8-bit store returns early and so lacks STORE_UNICODE_OK; the other kinds get it, and a public
// folder store gets STORE_PUBLIC_FOLDERS on top of it.
ULONG SupportMask(const StoreNode& store) {
    ULONG mask = STORE_ENTRYID_UNIQUE | STORE_SEARCH_OK | STORE_MODIFY_OK | STORE_CREATE_OK |
                 STORE_ATTACH_OK | STORE_OLE_OK | STORE_NOTIFY_OK | STORE_MV_PROPS_OK |
                 STORE_CATEGORIZE_OK | STORE_RTF_OK | STORE_RESTRICTION_OK | STORE_SORT_OK |
                 STORE_HTML_OK | STORE_SUBMIT_OK;
    if (store.kind == StoreKind::EightBit)
        return mask | STORE_ANSI_OK;
    mask |= STORE_UNICODE_OK;
    if (store.kind == StoreKind::PublicFolders)
        mask |= STORE_PUBLIC_FOLDERS;
    return mask;
}

// Takes the id by value, so the node's own long-term id is untouched. Only the first byte changes:
// 00 00 00 00 A1 becomes 80 00 00 00 A1. An empty id stays empty.
EntryIdBytes ShortTerm(EntryIdBytes id) {
    if (!id.empty())
        id[0] = kShortTermFlag;
    return id;
}

// The last eight bytes of the id, or the whole id when it is shorter: a 70-byte id gives bytes 62
// to 69, a 3-byte id gives all three. The min keeps the start iterator from running before the
// beginning.
EntryIdBytes InstanceKey(const EntryIdBytes& id) {
    return EntryIdBytes(id.end() - std::min<size_t>(id.size(), 8), id.end());
}

// Either flag is enough. A caller asking for best access gets a writable object from this test
// alone, without a further check of rights.
bool Writable(ULONG flags) {
    return (flags & (MAPI_MODIFY | MAPI_BEST_ACCESS)) != 0;
}

// Shared by the views of stores, folders and messages, so that the three answer the same store id,
// record key and support mask. The record key is the 16 bytes of the GUID as they lie in memory.
void AddStoreValues(PropertyBag& view, const StoreNode& store) {
    PutProperty(view, {PR_STORE_ENTRYID, store.id});
    const EntryIdBytes record(reinterpret_cast<const BYTE*>(&store.guid),
                              reinterpret_cast<const BYTE*>(&store.guid) + sizeof(GUID));
    PutProperty(view, {PR_STORE_RECORD_KEY, record});
    PutProperty(view, {PR_STORE_SUPPORT_MASK, LONG(SupportMask(store))});
}

// The values every folder answers besides its own properties.
// The unread count walks the folder's messages: a caller that does not ask
// for it (the many reads of a folder's count) does not pay for it.
void AddFolderValues(ProfileState& state, const FolderNode& folder, PropertyBag& view,
                     bool countUnread = true) {
    PutProperty(view, {PR_ENTRYID, folder.id});
    PutProperty(view, {PR_RECORD_KEY, folder.id});
    PutProperty(view, {PR_OBJECT_TYPE, LONG(MAPI_FOLDER)});
    // A root folder has no parent node and names itself as its parent, so a caller walking upwards
    // must stop when a folder's parent is the folder itself.
    const FolderNode* parent = state.FindFolder(folder.parent);
    PutProperty(view, {PR_PARENT_ENTRYID, parent ? parent->id : folder.id});
    PutProperty(view, {PR_FOLDER_TYPE, LONG(folder.parent.empty() ? FOLDER_ROOT : FOLDER_GENERIC)});
    if (countUnread) {
        LONG unread = 0;
        // A key without a message, a message without flags and flags of another type all count as
        // unread. Three messages with flags 1 (read), 8 (unsent) and none give an unread count of
        // 2. As PR_CONTENT_COUNT counts the same keys, the unread count cannot exceed it.
        for (const auto& key : folder.messages) {
            ++folderRecordSteps;
            const MessageNode* message = state.FindMessage(key);
            const Property* flags = message ? FindProperty(message->data->props, PROP_ID(PR_MESSAGE_FLAGS)) : nullptr;
            const LONG* value = flags ? std::get_if<LONG>(&flags->data) : nullptr;
            if (!value || !(*value & MSGFLAG_READ))
                ++unread;
        }
        PutProperty(view, {PR_CONTENT_UNREAD, unread});
    }
    PutProperty(view, {PR_CONTENT_COUNT, LONG(folder.messages.size())});
    PutProperty(view, {PR_SUBFOLDERS, !folder.children.empty()});
    // Associated messages are not kept, which matches the empty table GetContentsTable gives for
    // MAPI_ASSOCIATED.
    PutProperty(view, {PR_ASSOC_CONTENT_COUNT, LONG(0)});
    if (const StoreNode* store = state.FindStore(folder.store))
        AddStoreValues(view, *store);
}

// Takes the ids one by one instead of a MessageNode, because a new or embedded message has no node
// yet. An embedded message has an empty id and folder key: it answers no entry id or record key,
// and no parent when the folder lookup finds nothing.
void AddMessageValues(ProfileState& state, const EntryIdBytes& id, const IdKey& folderKey,
                      const IdKey& storeKey, PropertyBag& view) {
    if (!id.empty()) {
        PutProperty(view, {PR_ENTRYID, id});
        PutProperty(view, {PR_RECORD_KEY, id});
    }
    PutProperty(view, {PR_OBJECT_TYPE, LONG(MAPI_MESSAGE)});
    if (const FolderNode* folder = state.FindFolder(folderKey))
        PutProperty(view, {PR_PARENT_ENTRYID, folder->id});
    if (const StoreNode* store = state.FindStore(storeKey))
        AddStoreValues(view, *store);
}

// MAPI passes both string widths through the same LPTSTR, and only MAPI_UNICODE in the flags tells
// which one it is. Without that flag the bytes are read as Windows-1252. A null pointer gives an
// empty text, so callers that must tell null from empty test the pointer first.
std::u16string TextArgument(LPTSTR text, ULONG flags) {
    if (!text)
        return {};
    if (flags & MAPI_UNICODE)
        return std::u16string(text);
    return Windows1252ToUtf16(reinterpret_cast<const char*>(text));
}

class MessageObject;
class FolderObject;

// Declared ahead because the store object calls it, while its definition follows the folder class.
HRESULT OpenEntryOfStore(const std::shared_ptr<ProfileState>& state, const IdKey& store,
                         ULONG size, LPENTRYID entryId, ULONG flags, ULONG* objectType,
                         LPUNKNOWN* object);

// ---- Stores -----------------------------------------------------------------

class StoreObject : public PropObject<IMsgStore> {
public:
    // Keeps the key and not a StoreNode pointer, so a store removed later is found missing by the
    // next lookup instead of being reached through a stale pointer.
    StoreObject(std::shared_ptr<ProfileState> state, IdKey key, ULONG flags)
        : PropObject(std::move(state), "IMsgStore"), key_(std::move(key)) {
        writable_ = (flags & (MDB_WRITE | MAPI_BEST_ACCESS | MAPI_MODIFY)) != 0;
    }

    // A store let go ends the connections made through it, as its log-off
    // does: no sink is called after its owner stopped listening.
    ~StoreObject() override {
        // A number can outlive its registration, since Unadvise leaves it in connections_ and the
        // session can end a connection too. Missing numbers are therefore skipped.
        for (ULONG number : connections_) {
            auto found = state_->advises.find(number);
            if (found == state_->advises.end())
                continue;
            // The sink is copied out first because erase makes `found` invalid. Release comes
            // last, as it may run the caller's destructor, and by then the registration is out of
            // the map.
            IMAPIAdviseSink* sink = found->second.sink;
            state_->advises.erase(found);
            sink->Release();
        }
    }

    // Registers the sink for events of this store under a number from a counter shared by the
    // whole profile. The number is also noted in this object, whose destructor ends what the
    // caller left open.
    HRESULT Advise(ULONG size, LPENTRYID entryId, ULONG mask, LPMAPIADVISESINK sink,
                   ULONG* connection) override {
        if (auto failed = Enter("Advise"))
            return *failed;
        if (!sink || !connection || mask == 0)
            return MAPI_E_INVALID_PARAMETER;
        if (!state_->FindStore(key_))
            return MAPI_E_OBJECT_DELETED;
        // The registration owns this reference. It is given back by Unadvise or by the destructor,
        // whichever removes the entry from the map.
        sink->AddRef();
        const ULONG number = state_->nextConnection++;
        state_->advises[number] = AdviseRegistration{key_, KeyOf(size, entryId), mask, sink};
        connections_.push_back(number);
        *connection = number;
        return S_OK;
    }

    HRESULT Unadvise(ULONG connection) override {
        if (auto failed = Enter("Unadvise"))
            return *failed;
        auto found = state_->advises.find(connection);
        // Numbers are shared across the profile, so one handed out for another store can turn up
        // here. It is answered like an unknown number and that store's connection stays.
        if (found == state_->advises.end() || found->second.store != key_)
            return MAPI_E_NOT_FOUND;
        IMAPIAdviseSink* sink = found->second.sink;
        state_->advises.erase(found);
        sink->Release();
        return S_OK;
    }

    // Two ids are equal when KeyOf builds the same key from both; the result is 1 or 0. Neither id
    // has to belong to this store or to an existing object.
    HRESULT CompareEntryIDs(ULONG firstSize, LPENTRYID first, ULONG secondSize, LPENTRYID second,
                            ULONG, ULONG* result) override {
        if (auto failed = Enter("CompareEntryIDs"))
            return *failed;
        if (!result)
            return MAPI_E_INVALID_PARAMETER;
        *result = KeyOf(firstSize, first) == KeyOf(secondSize, second);
        return S_OK;
    }

    HRESULT OpenEntry(ULONG size, LPENTRYID entryId, LPCIID, ULONG flags, ULONG* objectType,
                      LPUNKNOWN* object) override {
        if (auto failed = Enter("OpenEntry"))
            return *failed;
        return OpenEntryOfStore(state_, key_, size, entryId, flags, objectType, object);
    }

    // Answers the Inbox whatever message class is asked for. A store without a standard Inbox, or
    // whose Inbox node is gone, gives MAPI_E_NOT_FOUND.
    HRESULT GetReceiveFolder(LPTSTR, ULONG flags, ULONG* size, LPENTRYID* entryId,
                             LPTSTR* explicitClass) override {
        if (auto failed = Enter("GetReceiveFolder"))
            return *failed;
        StoreNode* store = state_->FindStore(key_);
        if (!store)
            return MAPI_E_OBJECT_DELETED;
        auto inbox = store->standardFolders.find(StandardFolder::Inbox);
        FolderNode* folder = inbox == store->standardFolders.end() ? nullptr : state_->FindFolder(inbox->second);
        if (!folder)
            return MAPI_E_NOT_FOUND;
        if (HRESULT result = AllocateBytes(folder->id, size, entryId); FAILED(result))
            return result;
        if (explicitClass) {
            void* text = nullptr;
            MAPIAllocateBuffer((flags & MAPI_UNICODE) ? 2 : 1, &text);
            *explicitClass = static_cast<LPTSTR>(text);
        }
        return S_OK;
    }

    HRESULT StoreLogoff(ULONG*) override {
        if (auto failed = Enter("StoreLogoff"))
            return *failed;
        return S_OK;
    }

protected:
    // The pointer leads straight into the node, so writes through it change the store at once. It
    // is good only while the node exists and should not be kept between calls.
    PropertyBag* Bag() override {
        StoreNode* store = state_->FindStore(key_);
        return store ? &store->props : nullptr;
    }
    // Needs the store to exist, which a non-null Bag shows; the lookup is not tested again here.
    void AddComputed(PropertyBag& view) override {
        StoreNode* store = state_->FindStore(key_);
        PutProperty(view, {PR_ENTRYID, store->id});
        PutProperty(view, {PR_RECORD_KEY, EntryIdBytes(reinterpret_cast<const BYTE*>(&store->guid),
                                                       reinterpret_cast<const BYTE*>(&store->guid) + 16)});
        PutProperty(view, {PR_OBJECT_TYPE, LONG(MAPI_STORE)});
        PutProperty(view, {PR_DEFAULT_STORE, store->isDefault});
        AddStoreValues(view, *store);
    }
    bool Supports(REFGUID iid) const override { return iid == IID_IMsgStore; }
    StoreNode* Store() override { return state_->FindStore(key_); }

private:
    IdKey key_;
    std::vector<ULONG> connections_;
};

// ---- Attachments and messages ------------------------------------------------

class AttachObject;

// A message being read or edited. Edits go to data_ and reach their owner only in Save: the
// profile state for a message of a folder, the attachment for an embedded one. A filled saveTo_ is
// what marks the embedded kind, and its id_ and folder_ are then empty.
class MessageObject : public PropObject<IMessage> {
public:
    // A message of a folder (new: not yet saved into it).
    MessageObject(std::shared_ptr<ProfileState> state, EntryIdBytes id, IdKey folder, IdKey store,
                  std::shared_ptr<MessageData> data, bool isNew, bool writable)
        : PropObject(std::move(state), "IMessage"), id_(std::move(id)), folder_(std::move(folder)),
          store_(std::move(store)), data_(std::move(data)), isNew_(isNew) {
        writable_ = writable;
    }
    // An embedded message: saving hands its contents to the attachment.
    MessageObject(std::shared_ptr<ProfileState> state, IdKey store,
                  std::shared_ptr<MessageData> data,
                  std::function<void(const MessageData&)> saveTo, bool writable)
        : PropObject(std::move(state), "IMessage"), store_(std::move(store)),
          data_(std::move(data)), saveTo_(std::move(saveTo)) {
        writable_ = writable;
    }

    MessageData& Data() { return *data_; }
    // Also asked by the attachments opened from this message, so once the message is closed they
    // can no longer save into it.
    bool CanWrite() const { return writable_ && !closed_; }
    const IdKey& StoreKey() const { return store_; }

    HRESULT GetAttachmentTable(ULONG flags, LPMAPITABLE* table) override {
        if (auto failed = Enter("GetAttachmentTable"))
            return *failed;
        if (!table)
            return MAPI_E_INVALID_PARAMETER;
        if (!Bag())
            return MAPI_E_OBJECT_DELETED;
        // The row function holds the data and not this object, so the table may outlive the
        // message. It reads the same MessageData the message edits, so attachments added or
        // deleted before Save show up whenever the rows are built.
        auto data = data_;
        *table = NewTable(state_, "attachments", [data]() {
            std::vector<PropertyBag> rows;
            for (const auto& [number, attachment] : data->attachments) {
                PropertyBag row = attachment.props;
                PutProperty(row, {PR_ATTACH_NUM, number});
                PutProperty(row, {PR_OBJECT_TYPE, LONG(MAPI_ATTACH)});
                // The attachment number with its low byte first: number 258 gives 02 01 00 00. Two
                // bytes keep the keys distinct for numbers up to 65535.
                PutProperty(row, {PR_INSTANCE_KEY, EntryIdBytes{BYTE(number), BYTE(number >> 8), 0, 0}});
                rows.push_back(std::move(row));
            }
            return rows;
        }, DefaultColumns({PR_ATTACH_NUM, PR_INSTANCE_KEY, PR_RENDERING_POSITION, PR_ATTACH_FILENAME,
                           PR_ATTACH_METHOD, PR_DISPLAY_NAME, PR_ATTACH_SIZE}, flags, UnicodeAllowed()),
            UnicodeAllowed());
        return S_OK;
    }

    HRESULT OpenAttach(ULONG number, LPCIID, ULONG flags, LPATTACH* attachment) override;
    HRESULT CreateAttach(LPCIID, ULONG, ULONG* number, LPATTACH* attachment) override;

    // Removes the attachment from the working copy; the stored message keeps it until Save. The
    // number is not given out again, because nextAttachNumber only moves forward.
    HRESULT DeleteAttach(ULONG number, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        if (auto failed = Enter("DeleteAttach"))
            return *failed;
        if (!Bag())
            return MAPI_E_OBJECT_DELETED;
        if (!CanWrite())
            return MAPI_E_NO_ACCESS;
        if (data_->attachments.erase(static_cast<LONG>(number)) == 0)
            return MAPI_E_NOT_FOUND;
        return S_OK;
    }

    HRESULT GetRecipientTable(ULONG flags, LPMAPITABLE* table) override {
        if (auto failed = Enter("GetRecipientTable"))
            return *failed;
        if (!table)
            return MAPI_E_INVALID_PARAMETER;
        if (!Bag())
            return MAPI_E_OBJECT_DELETED;
        // Shared with the message in the same way as in the attachment table: the rows follow
        // unsaved recipient changes and do not need the message object.
        auto data = data_;
        *table = NewTable(state_, "recipients", [data]() {
            std::vector<PropertyBag> rows;
            for (const auto& recipient : data->recipients) {
                PropertyBag row = recipient;
                PutProperty(row, {PR_OBJECT_TYPE, LONG(MAPI_MAILUSER)});
                // Recipients written by ModifyRecipients in add or replace mode have a row id. A
                // row without one simply gets no instance key.
                if (const Property* rowId = FindProperty(recipient, PROP_ID(PR_ROWID)))
                    PutProperty(row, {PR_INSTANCE_KEY, EntryIdBytes{BYTE(std::get<LONG>(rowId->data)), 0, 0, 0}});
                rows.push_back(std::move(row));
            }
            return rows;
        }, DefaultColumns({PR_ROWID, PR_DISPLAY_NAME, PR_EMAIL_ADDRESS, PR_ADDRTYPE, PR_RECIPIENT_TYPE, PR_ENTRYID},
                          flags, UnicodeAllowed()),
            UnicodeAllowed());
        return S_OK;
    }

    // Turns the caller's list into property bags first and only then changes the recipients, so a
    // string of a width the store refuses leaves the list as it was. One mode is applied per call:
    // remove is tested before modify, and modify before add. The change stays in the working copy
    // until Save.
    HRESULT ModifyRecipients(ULONG flags, LPADRLIST recipients) override {
        if (auto failed = Enter("ModifyRecipients"))
            return *failed;
        if (!recipients)
            return MAPI_E_INVALID_PARAMETER;
        if (!Bag())
            return MAPI_E_OBJECT_DELETED;
        if (!CanWrite())
            return MAPI_E_NO_ACCESS;
        std::vector<PropertyBag> entries;
        for (ULONG i = 0; i < recipients->cEntries; ++i) {
            const ADRENTRY& entry = recipients->aEntries[i];
            PropertyBag bag;
            for (ULONG v = 0; v < entry.cValues; ++v) {
                Property property;
                const ULONG type = PROP_TYPE(entry.rgPropVals[v].ulPropTag);
                // Errors, nulls and types that FromPropValue does not take are dropped one by one;
                // the rest of the entry is still used.
                if (type == PT_ERROR || type == PT_NULL || !FromPropValue(entry.rgPropVals[v], property))
                    continue;
                if ((type == PT_UNICODE || type == PT_MV_UNICODE) && !UnicodeAllowed())
                    return MAPI_E_BAD_CHARWIDTH;
                PutProperty(bag, std::move(property));
            }
            entries.push_back(std::move(bag));
        }
        // A row id of another type counts as missing, so the callers below need only one test.
        auto rowIdOf = [](const PropertyBag& bag) -> std::optional<LONG> {
            const Property* rowId = FindProperty(bag, PROP_ID(PR_ROWID));
            if (!rowId || !std::get_if<LONG>(&rowId->data))
                return std::nullopt;
            return std::get<LONG>(rowId->data);
        };
        // Searches the live list again for each entry, because erasing an element invalidates
        // iterators found earlier.
        auto findRow = [&](LONG rowId) {
            return std::find_if(data_->recipients.begin(), data_->recipients.end(),
                                [&](const PropertyBag& bag) { return rowIdOf(bag) == rowId; });
        };
        // Removal goes by row id alone and ignores the other values of the entry. An entry without
        // a row id is an invalid parameter, while an id that matches nothing is MAPI_E_NOT_FOUND.
        if (flags & MODRECIP_REMOVE) {
            for (const auto& entry : entries) {
                auto rowId = rowIdOf(entry);
                if (!rowId)
                    return MAPI_E_INVALID_PARAMETER;
                auto found = findRow(*rowId);
                if (found == data_->recipients.end())
                    return MAPI_E_NOT_FOUND;
                data_->recipients.erase(found);
            }
            return S_OK;
        }
        // The entry replaces the whole row and is not merged into it: a property the caller leaves
        // out is gone afterwards. The row id survives because the row could only be found by an
        // entry that carries it.
        if (flags & MODRECIP_MODIFY) {
            for (auto& entry : entries) {
                auto rowId = rowIdOf(entry);
                auto found = rowId ? findRow(*rowId) : data_->recipients.end();
                if (found == data_->recipients.end())
                    return MAPI_E_NOT_FOUND;
                *found = std::move(entry);
            }
            return S_OK;
        }
        if (!(flags & MODRECIP_ADD))
            data_->recipients.clear(); // no flag: the list replaces every recipient
        // Row ids are assigned here and overwrite any the caller sent. The counter is not reset
        // when the list is replaced: with rows 0 and 1 present and the counter at 2, replacing
        // them with a single recipient gives that one row id 2, so an old id cannot come to mean a
        // new recipient.
        for (auto& entry : entries) {
            PutProperty(entry, {PR_ROWID, data_->nextRowId++});
            data_->recipients.push_back(std::move(entry));
        }
        return S_OK;
    }

    HRESULT SubmitMessage(ULONG) override {
        if (auto failed = Enter("SubmitMessage"))
            return *failed;
        return MAPI_E_NO_SUPPORT;
    }

    // Takes effect at once, without Save and without write access. The flag is changed in the
    // working copy and, for a message already in the state, in the stored data too; otherwise a
    // later Save of this object would bring the old flag back.
    HRESULT SetReadFlag(ULONG flags) override {
        if (auto failed = Enter("SetReadFlag"))
            return *failed;
        if (!Bag())
            return MAPI_E_OBJECT_DELETED;
        const bool clear = (flags & CLEAR_READ_FLAG) != 0;
        const bool receiptOnly = (flags & GENERATE_RECEIPT_ONLY) != 0;
        // Receipts belong to marking a message as read, so clearing the flag together with a
        // receipt option is contradictory and is refused before anything changes.
        if (clear && (flags & (SUPPRESS_RECEIPT | GENERATE_RECEIPT_ONLY)))
            return MAPI_E_INVALID_PARAMETER;
        // Changes the read bit alone and keeps the others; missing flags count as 0. Unsent and
        // unread 8 becomes 9 when marked read, and 9 becomes 8 when cleared. With
        // GENERATE_RECEIPT_ONLY the value is written back unchanged.
        auto apply = [&](MessageData& data) {
            LONG value = 0;
            if (const Property* stored = FindProperty(data.props, PROP_ID(PR_MESSAGE_FLAGS)))
                if (auto* current = std::get_if<LONG>(&stored->data))
                    value = *current;
            if (clear)
                value &= ~LONG(MSGFLAG_READ);
            else if (!receiptOnly)
                value |= LONG(MSGFLAG_READ);
            PutProperty(data.props, {PR_MESSAGE_FLAGS, value});
        };
        // Decided before the block below erases the request. Marking as read with SUPPRESS_RECEIPT
        // leaves the request in place, so a later call can still send the receipt.
        const bool sendsReceipt = !clear && !(flags & SUPPRESS_RECEIPT) && ReceiptPending();
        apply(*data_);
        // A new message has no stored data yet, and an embedded one belongs to its attachment, so
        // for these the working copy is the only place to change.
        if (MessageNode* node = state_->FindMessage(KeyOf(id_)); node && !isNew_ && !saveTo_)
            apply(*node->data);
        if (sendsReceipt) {
            state_->readReceipts.push_back(id_);
            // Erasing the request is what limits it to one receipt: the next call finds
            // ReceiptPending false. The stored copy loses it as well, so that opening the message
            // again does not bring it back.
            data_->props.erase(PROP_ID(PR_READ_RECEIPT_REQUESTED));
            if (MessageNode* node = state_->FindMessage(KeyOf(id_)); node && !isNew_)
                node->data->props.erase(PROP_ID(PR_READ_RECEIPT_REQUESTED));
        }
        return S_OK;
    }

protected:
    // A message that was saved must still have its node; once it is deleted this gives null, and
    // callers answer MAPI_E_OBJECT_DELETED even though data_ is still held. New and embedded
    // messages have no node to look for and use their own data.
    PropertyBag* Bag() override {
        if (!saveTo_ && !isNew_ && !state_->FindMessage(KeyOf(id_)))
            return nullptr;
        return &data_->props;
    }
    void AddComputed(PropertyBag& view) override {
        AddMessageValues(*state_, id_, folder_, store_, view);
        PutProperty(view, {PR_HASATTACH, !data_->attachments.empty()});
    }
    // PR_HASATTACH is worked out from the attachment map each time, so it belongs with the
    // computed values of the base class.
    bool IsComputed(ULONG id) const override {
        return PropObject::IsComputed(id) || id == PROP_ID(PR_HASATTACH);
    }
    bool Supports(REFGUID iid) const override { return iid == IID_IMessage; }
    StoreNode* Store() override { return state_->FindStore(store_); }

    SCODE Accept(Property property) override {
        // The id is read now because the property is moved away on the next line.
        const ULONG id = PROP_ID(property.tag);
        SCODE result = PropObject::Accept(std::move(property));
        if (result != S_OK)
            return result;
        // A body set by the caller is the caller's own, and clearing the mark keeps DeriveBody
        // from overwriting it when the HTML changes later.
        if (id == PROP_ID(PR_BODY))
            data_->bodyFromHtml = false;
        // The code page matters as much as the HTML, since it decides how the HTML bytes are read.
        // Deriving on both lets a caller set the two in either order. The base class takes the
        // value first because DeriveBody reads the bag.
        if (id == PROP_ID(PR_BODY_HTML) || id == PROP_ID(PR_INTERNET_CPID))
            DeriveBody();
        return S_OK;
    }

    // The first save of a new message creates its node; later ones update it. An embedded message
    // only hands its contents over: nothing is stored in the state and no event is sent.
    HRESULT Save(ULONG) override {
        if (saveTo_) {
            saveTo_(*data_);
            return S_OK;
        }
        MessageNode* node = state_->FindMessage(KeyOf(id_));
        // The local value says whether a node exists, the member whether this object was ever
        // saved. No node and isNew_ set is a first save; no node with isNew_ clear means the
        // message was deleted in the meantime, and it must not be brought back.
        const bool isNew = !node;
        if (isNew && !isNew_)
            return MAPI_E_OBJECT_DELETED;
        if (isNew) {
            // The folder may have been deleted since CreateMessage. This is checked before the
            // node is added, so no message is left without a folder.
            if (!state_->FindFolder(folder_))
                return MAPI_E_OBJECT_DELETED;
            MessageNode created;
            created.id = id_;
            created.folder = folder_;
            created.store = store_;
            node = &state_->messages.emplace(KeyOf(id_), std::move(created)).first->second;
        }
        state_->StoreMessage(*node, *data_, isNew);
        isNew_ = false;
        const FolderNode* folder = state_->FindFolder(folder_);
        // Sent after the message is stored, so a sink that looks it up finds the new contents. The
        // event goes by the local isNew, as the member has just been cleared: a first save reports
        // created, the next one modified.
        state_->Notify(store_, isNew ? fnevObjectCreated : fnevObjectModified, MAPI_MESSAGE, id_,
                       folder ? folder->id : EntryIdBytes{}, {}, {});
        return S_OK;
    }

    // Offers just the two tables, under their exact tags. On failure `table` is still null, so the
    // caller gets a null object along with the error.
    HRESULT OpenObjectProperty(ULONG tag, REFGUID iid, ULONG, ULONG, LPUNKNOWN* object) override {
        if (iid != IID_IMAPITable)
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        LPMAPITABLE table = nullptr;
        HRESULT result = MAPI_E_NO_SUPPORT;
        if (tag == PR_MESSAGE_RECIPIENTS)
            result = GetRecipientTable(0, &table);
        else if (tag == PR_MESSAGE_ATTACHMENTS)
            result = GetAttachmentTable(0, &table);
        *object = table;
        return result;
    }

private:
    // The request must be stored as a boolean; a missing value or one of another type counts as
    // not asked.
    bool ReceiptPending() const {
        const Property* asked = FindProperty(data_->props, PROP_ID(PR_READ_RECEIPT_REQUESTED));
        const bool* value = asked ? std::get_if<bool>(&asked->data) : nullptr;
        return value && *value;
    }

    // The HTML's bytes are in the message's internet code page when it names
    // one the store knows, else in the store's own (Windows-1252).
    std::u16string HtmlText() const {
        const Property* html = FindProperty(data_->props, PROP_ID(PR_BODY_HTML));
        if (!html)
            return {};
        // Wide text is already decoded, so the code page applies only to the 8-bit and binary
        // forms below.
        if (auto* wide = std::get_if<std::u16string>(&html->data))
            return *wide;
        std::string bytes;
        if (auto* narrow = std::get_if<std::string>(&html->data))
            bytes = *narrow;
        else if (auto* binary = std::get_if<EntryIdBytes>(&html->data))
            bytes.assign(binary->begin(), binary->end());
        std::u16string text;
        const Property* codePage = FindProperty(data_->props, PROP_ID(PR_INTERNET_CPID));
        const LONG* number = codePage ? std::get_if<LONG>(&codePage->data) : nullptr;
        // Zero counts as no code page. With 65001 (UTF-8) named and known, the bytes C3 A9 become
        // one character, an e with an acute accent; without it they are read as Windows-1252 and
        // become two. An unknown code page falls through to that reading too, so there is text in
        // either case.
        if (number && *number != 0 && CodePageToUtf16(bytes, static_cast<unsigned>(*number), text))
            return text;
        return Windows1252ToUtf16(bytes);
    }

    // Fills the plain body from the HTML, but only where no body exists or the present one was
    // derived earlier. Without HTML nothing changes, and an earlier derived body stays.
    void DeriveBody() {
        if (FindProperty(data_->props, PROP_ID(PR_BODY)) && !data_->bodyFromHtml)
            return;
        if (!FindProperty(data_->props, PROP_ID(PR_BODY_HTML)))
            return;
        SetText(data_->props, PR_BODY_W, DerivedBodyText(HtmlText()), UnicodeAllowed());
        // Set by hand because SetText writes to the bag directly and does not pass through Accept,
        // which would have cleared the mark.
        data_->bodyFromHtml = true;
    }

    EntryIdBytes id_;
    IdKey folder_;
    IdKey store_;
    // Shared with the row functions of open tables, so it is edited in place; putting another
    // object here would cut those tables off from later changes.
    std::shared_ptr<MessageData> data_;
    // True from CreateMessage until the first successful Save. It tells a message not yet stored
    // from one that was deleted.
    bool isNew_ = false;
    std::function<void(const MessageData&)> saveTo_;
};

// An attachment opened or created in a message, working on its own copy of the data. A change
// needs two saves to reach the store: this object's Save puts it into the message's working copy,
// and the message's Save puts that into the state. Leaving out the second loses the change with
// the message object.
class AttachObject : public PropObject<IAttach> {
public:
    AttachObject(std::shared_ptr<ProfileState> state, MessageObject* message, LONG number,
                 AttachmentData data, bool writable)
        : PropObject(std::move(state), "IAttach"), message_(message), number_(number),
          data_(std::move(data)) {
        // message_ is a plain pointer, so this reference keeps it valid even if the caller
        // releases the message first. The destructor gives it back.
        message_->AddRef();
        writable_ = writable;
    }

protected:
    ~AttachObject() override { message_->Release(); }

    PropertyBag* Bag() override { return &data_.props; }
    void AddComputed(PropertyBag& view) override {
        PutProperty(view, {PR_ATTACH_NUM, number_});
        PutProperty(view, {PR_OBJECT_TYPE, LONG(MAPI_ATTACH)});
        // A size that is already in the view wins over a fresh sum, so after a save the reader
        // sees the size recorded then.
        if (!FindProperty(view, PROP_ID(PR_ATTACH_SIZE)))
            PutProperty(view, {PR_ATTACH_SIZE, LONG(Size())});
    }
    // States the full list for attachments and does not add to the base class's list, as the other
    // objects do.
    bool IsComputed(ULONG id) const override {
        return id == PROP_ID(PR_ATTACH_NUM) || id == PROP_ID(PR_OBJECT_TYPE) || id == PROP_ID(PR_ENTRYID);
    }
    bool Supports(REFGUID iid) const override { return iid == IID_IAttachment; }
    StoreNode* Store() override { return state_->FindStore(message_->StoreKey()); }

    // Asks the message and not just this object for write access, since it is the message's data
    // that changes here.
    HRESULT Save(ULONG) override {
        if (!message_->CanWrite())
            return MAPI_E_NO_ACCESS;
        // Brought up to date before the copy is taken, so the message receives the current size
        // together with the contents.
        PutProperty(data_.props, {PR_ATTACH_SIZE, LONG(Size())});
        AttachmentData saved = data_;
        // Copying AttachmentData copies only the pointer to the embedded message. The clone
        // separates the two, so later edits made through this object do not reach the message
        // before the next Save.
        if (saved.embedded)
            saved.embedded = saved.embedded->Clone();
        // Replaces the entry or adds it. For an attachment from CreateAttach this is the moment it
        // first appears in the message's table.
        message_->Data().attachments[number_] = std::move(saved);
        return S_OK;
    }

    // Opens the message embedded in this attachment. With none present, MAPI_CREATE is needed and
    // starts an empty one. With one present, MAPI_CREATE alone replaces it by an empty one, while
    // MAPI_CREATE together with MAPI_MODIFY opens the existing one.
    HRESULT OpenObjectProperty(ULONG tag, REFGUID iid, ULONG, ULONG flags, LPUNKNOWN* object) override {
        if (PROP_ID(tag) != PROP_ID(PR_ATTACH_DATA_OBJ) || iid != IID_IMessage)
            return MAPI_E_INTERFACE_NOT_SUPPORTED;
        const bool create = (flags & MAPI_CREATE) != 0;
        if (!data_.embedded) {
            if (!create)
                return MAPI_E_NOT_FOUND;
            data_.embedded = std::make_shared<MessageData>();
        } else if (create && (flags & MAPI_MODIFY) == 0) {
            data_.embedded = std::make_shared<MessageData>();
        }
        const bool write = (flags & (MAPI_MODIFY | MAPI_CREATE)) != 0;
        if (write && (!writable_ || closed_))
            return MAPI_E_NO_ACCESS;
        // The embedded message writes into this attachment; it keeps it alive.
        AddRef();
        // Ties the COM reference just taken to the lifetime of the callback: the deleter calls
        // Release in place of delete, so the reference is returned when the last copy of the
        // callback is destroyed along with the embedded message.
        auto self = std::shared_ptr<AttachObject>(this, [](AttachObject* attach) { attach->Release(); });
        // The embedded message works on a clone and its save puts another clone back, so its edits
        // after saving stay apart from the attachment. Reaching the store takes three saves, from
        // the inside out: embedded message, attachment, outer message.
        auto* message = new MessageObject(
            state_, message_->StoreKey(), data_.embedded->Clone(),
            [self](const MessageData& saved) { self->data_.embedded = saved.Clone(); }, write);
        *object = static_cast<IMessage*>(message);
        return S_OK;
    }

private:
    // Leaves out the recorded size itself, so that saving twice gives the same number. Properties
    // of 10 and 4 bytes give 14 on each save; counting the recorded size as well would make the
    // second result larger.
    ULONG Size() const {
        ULONG size = 0;
        for (const auto& [id, property] : data_.props)
            if (id != PROP_ID(PR_ATTACH_SIZE))
                size += StoredSize(property);
        return size;
    }

    MessageObject* message_;
    LONG number_;
    AttachmentData data_;
};

// Gives out a copy of the attachment, with the embedded message cloned, so two objects opened on
// one number do not see each other's edits and the last one saved wins.
HRESULT MessageObject::OpenAttach(ULONG number, LPCIID, ULONG flags, LPATTACH* attachment) {
    if (auto failed = Enter("OpenAttach"))
        return *failed;
    if (!attachment)
        return MAPI_E_INVALID_PARAMETER;
    *attachment = nullptr;
    if (!Bag())
        return MAPI_E_OBJECT_DELETED;
    // The lookup runs on the working copy, so an attachment saved into this message object can be
    // opened before the message itself is saved.
    auto found = data_->attachments.find(static_cast<LONG>(number));
    if (found == data_->attachments.end())
        return MAPI_E_NOT_FOUND;
    AttachmentData copy = found->second;
    if (copy.embedded)
        copy.embedded = copy.embedded->Clone();
    *attachment = new AttachObject(state_, this, static_cast<LONG>(number), std::move(copy),
                                   Writable(flags) && CanWrite());
    return S_OK;
}

// Takes a number but adds nothing to the message until the attachment is saved. The number is used
// up even if that does not happen: with the counter at 3, an abandoned attachment takes 3 and the
// next one gets 4, leaving a gap in the table.
HRESULT MessageObject::CreateAttach(LPCIID, ULONG, ULONG* number, LPATTACH* attachment) {
    if (auto failed = Enter("CreateAttach"))
        return *failed;
    if (!attachment || !number)
        return MAPI_E_INVALID_PARAMETER;
    *attachment = nullptr;
    if (!Bag())
        return MAPI_E_OBJECT_DELETED;
    if (!CanWrite())
        return MAPI_E_NO_ACCESS;
    const LONG created = data_->nextAttachNumber++;
    *number = static_cast<ULONG>(created);
    *attachment = new AttachObject(state_, this, created, AttachmentData{}, true);
    return S_OK;
}

// ---- Folders ------------------------------------------------------------------

class FolderObject : public PropObject<IMAPIFolder> {
public:
    FolderObject(std::shared_ptr<ProfileState> state, IdKey key, bool writable)
        : PropObject(std::move(state), "IMAPIFolder"), key_(std::move(key)) {
        writable_ = writable;
    }

    // Lets the copy methods of another folder object find this folder when it is their
    // destination.
    const IdKey& Key() const { return key_; }

    // Builds a row for each message still present in the folder. The row function captures a weak
    // pointer to the profile and the folder's key, so it does not itself keep the profile alive,
    // and it yields no rows once the profile or the folder is gone.
    HRESULT GetContentsTable(ULONG flags, LPMAPITABLE* table) override {
        if (auto failed = Enter("GetContentsTable"))
            return *failed;
        if (!table)
            return MAPI_E_INVALID_PARAMETER;
        if (!state_->FindFolder(key_))
            return MAPI_E_OBJECT_DELETED;
        std::weak_ptr<ProfileState> weak = state_;
        const IdKey key = key_;
        const bool associated = (flags & MAPI_ASSOCIATED) != 0;
        *table = NewTable(state_, "contents", [weak, key, associated]() {
            std::vector<PropertyBag> rows;
            auto state = weak.lock();
            FolderNode* folder = state ? state->FindFolder(key) : nullptr;
            if (!folder || associated)
                return rows;
            for (const auto& messageKey : folder->messages) {
                const MessageNode* message = state->FindMessage(messageKey);
                // A key whose message no longer exists is passed over, so the table can have fewer
                // rows than PR_CONTENT_COUNT says.
                if (!message)
                    continue;
                PropertyBag row = message->data->props;
                AddMessageValues(*state, message->id, message->folder, message->store, row);
                // Must follow AddMessageValues, which puts the long-term id under PR_ENTRYID.
                // Table rows show the short-term form there and carry the lasting id under its own
                // tag, for callers that store ids.
                PutProperty(row, {PR_ENTRYID, ShortTerm(message->id)});
                PutProperty(row, {PR_LONGTERM_ENTRYID_FROM_TABLE, message->id});
                PutProperty(row, {PR_INSTANCE_KEY, InstanceKey(message->id)});
                PutProperty(row, {PR_HASATTACH, !message->data->attachments.empty()});
                rows.push_back(std::move(row));
            }
            return rows;
        }, DefaultColumns({PR_INSTANCE_KEY, PR_ENTRYID, PR_MESSAGE_CLASS_A, PR_SUBJECT_A, PR_MESSAGE_FLAGS,
                           PR_MESSAGE_SIZE, PR_LAST_MODIFICATION_TIME}, flags, UnicodeAllowed()),
            UnicodeAllowed());
        return S_OK;
    }

    // Lists the direct subfolders or, with CONVENIENT_DEPTH, the whole tree below this folder. It
    // captures a weak profile pointer and a key for the same reasons as the contents table.
    HRESULT GetHierarchyTable(ULONG flags, LPMAPITABLE* table) override {
        if (auto failed = Enter("GetHierarchyTable"))
            return *failed;
        if (!table)
            return MAPI_E_INVALID_PARAMETER;
        if (!state_->FindFolder(key_))
            return MAPI_E_OBJECT_DELETED;
        std::weak_ptr<ProfileState> weak = state_;
        const IdKey key = key_;
        const bool deep = (flags & CONVENIENT_DEPTH) != 0;
        *table = NewTable(state_, "hierarchy", [weak, key, deep]() {
            std::vector<PropertyBag> rows;
            auto state = weak.lock();
            if (!state)
                return rows;
            // A std::function because the lambda has to call itself. A folder's row comes before
            // those of its subfolders: with A holding B, and C beside A, a deep table gives A at
            // depth 1, B at 2, C at 1; a flat one gives A and C. This folder itself gets no row.
            std::function<void(const IdKey&, LONG)> walk = [&](const IdKey& parentKey, LONG depth) {
                FolderNode* parent = state->FindFolder(parentKey);
                if (!parent)
                    return;
                for (const auto& childKey : parent->children) {
                    FolderNode* child = state->FindFolder(childKey);
                    if (!child)
                        continue;
                    PropertyBag row = child->props;
                    // Uses the default of counting unread messages, so building this table walks
                    // the messages of each folder it lists.
                    AddFolderValues(*state, *child, row);
                    PutProperty(row, {PR_ENTRYID, ShortTerm(child->id)});
                    PutProperty(row, {PR_LONGTERM_ENTRYID_FROM_TABLE, child->id});
                    PutProperty(row, {PR_INSTANCE_KEY, InstanceKey(child->id)});
                    PutProperty(row, {PR_DEPTH, depth});
                    rows.push_back(std::move(row));
                    if (deep)
                        walk(childKey, depth + 1);
                }
            };
            walk(key, 1);
            return rows;
        }, DefaultColumns({PR_INSTANCE_KEY, PR_ENTRYID, PR_DISPLAY_NAME_A, PR_CONTENT_COUNT, PR_SUBFOLDERS,
                           PR_CONTAINER_CLASS_A, PR_DEPTH}, flags, UnicodeAllowed()),
            UnicodeAllowed());
        return S_OK;
    }

    // An empty id opens this folder again. Other ids are looked up in the folder's store, not just
    // below this folder, so a message or folder elsewhere in the same store opens as well.
    HRESULT OpenEntry(ULONG size, LPENTRYID entryId, LPCIID, ULONG flags, ULONG* objectType,
                      LPUNKNOWN* object) override {
        if (auto failed = Enter("OpenEntry"))
            return *failed;
        FolderNode* folder = state_->FindFolder(key_);
        if (!folder)
            return MAPI_E_OBJECT_DELETED;
        if (!entryId || size == 0)
            return OpenStoreEntry(state_, key_, flags, objectType, object);
        return OpenEntryOfStore(state_, folder->store, size, entryId, flags, objectType, object);
    }

    // Gives out a message that exists only in the returned object. The node is made by its first
    // Save, so releasing it unsaved leaves the folder's list as it is here; the id, however, is
    // drawn now and stays the same through the save.
    HRESULT CreateMessage(LPCIID, ULONG, LPMESSAGE* message) override {
        if (auto failed = Enter("CreateMessage"))
            return *failed;
        if (!message)
            return MAPI_E_INVALID_PARAMETER;
        *message = nullptr;
        FolderNode* folder = state_->FindFolder(key_);
        if (!folder)
            return MAPI_E_OBJECT_DELETED;
        if (!writable_)
            return MAPI_E_NO_ACCESS;
        StoreNode* store = state_->FindStore(folder->store);
        EntryIdBytes id = state_->NewMessageId(*store, *folder);
        auto data = std::make_shared<MessageData>();
        // A new message starts as unsent and read, 8 | 1 = 9, so it does not raise the unread
        // count when it is saved.
        PutProperty(data->props, {PR_MESSAGE_FLAGS, LONG(MSGFLAG_UNSENT | MSGFLAG_READ)});
        *message = new MessageObject(state_, std::move(id), key_, folder->store, data, true, true);
        return S_OK;
    }

    // Copies or moves the listed messages one after another. Entries that are unknown or lie in
    // another folder are skipped and turn the result into MAPI_W_PARTIAL_COMPLETION, while the
    // rest still go through.
    HRESULT CopyMessages(LPENTRYLIST list, LPCIID, LPVOID destination, ULONG_PTR, LPMAPIPROGRESS,
                         ULONG flags) override {
        if (auto failed = Enter("CopyMessages"))
            return *failed;
        if (!list || !destination)
            return MAPI_E_INVALID_PARAMETER;
        // The void pointer must really be an IMAPIFolder, as the static cast takes it on trust.
        // The dynamic cast then gives null for a folder of some other class, which is refused.
        auto* target = dynamic_cast<FolderObject*>(static_cast<IMAPIFolder*>(destination));
        FolderNode* source = state_->FindFolder(key_);
        FolderNode* targetNode = target ? state_->FindFolder(target->Key()) : nullptr;
        if (!source || !targetNode)
            return MAPI_E_INVALID_PARAMETER;
        // Only a move takes messages out of this folder, so a plain copy works from a read-only
        // one.
        if ((flags & MESSAGE_MOVE) && !writable_)
            return MAPI_E_NO_ACCESS;
        bool partial = false;
        for (ULONG i = 0; i < list->cValues; ++i) {
            const IdKey key = KeyOf(list->lpbin[i].cb, list->lpbin[i].lpb);
            MessageNode* message = state_->FindMessage(key);
            if (!message || message->folder != key_) {
                partial = true;
                continue;
            }
            // Look the nodes up again each time: notifications may change the graph.
            targetNode = state_->FindFolder(target->Key());
            source = state_->FindFolder(key_);
            if (!targetNode || !source)
                return MAPI_E_OBJECT_DELETED;
            StoreNode* targetStore = state_->FindStore(targetNode->store);
            MessageNode copy;
            copy.id = state_->NewMessageId(*targetStore, *targetNode);
            copy.folder = target->Key();
            copy.store = targetNode->store;
            copy.data = message->data->Clone();
            // These values are copied because their sources do not last: RemoveMessage ends
            // `message`, and `copy` is moved into the map.
            const EntryIdBytes oldId = message->id;
            const EntryIdBytes oldParent = source->id;
            const IdKey oldStore = message->store;
            const EntryIdBytes newId = copy.id;
            const EntryIdBytes newParent = targetNode->id;
            const IdKey newStore = copy.store;
            // A message must be entered twice, in the profile's map and in the folder's list; with
            // just one of the two it would be missing from tables or could not be opened.
            state_->messages.emplace(KeyOf(copy.id), std::move(copy));
            targetNode->messages.push_back(KeyOf(newId));
            // A move is a copy followed by removal, so the message gets a new id even within one
            // store. Callers learn the new one from the event, which carries both ids.
            if (flags & MESSAGE_MOVE)
                state_->RemoveMessage(key);
            const ULONG event = (flags & MESSAGE_MOVE) ? fnevObjectMoved : fnevObjectCopied;
            // The source store's sinks hear of it first, and the target store's only when it is a
            // different store; within one store a message therefore gives one event, not two.
            state_->Notify(oldStore, event, MAPI_MESSAGE, newId, newParent, oldId, oldParent);
            if (newStore != oldStore)
                state_->Notify(newStore, event, MAPI_MESSAGE, newId, newParent, oldId, oldParent);
        }
        return partial ? MAPI_W_PARTIAL_COMPLETION : S_OK;
    }

    // Takes out the listed messages and sends one event for each. Foreign or unknown ids are
    // skipped and reported as partial completion, so a list with two good ids and a bad one
    // deletes two.
    HRESULT DeleteMessages(LPENTRYLIST list, ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        if (auto failed = Enter("DeleteMessages"))
            return *failed;
        if (!list)
            return MAPI_E_INVALID_PARAMETER;
        FolderNode* folder = state_->FindFolder(key_);
        if (!folder)
            return MAPI_E_OBJECT_DELETED;
        if (!writable_)
            return MAPI_E_NO_ACCESS;
        bool partial = false;
        // Copied before the loop because notifications may change the graph, and the folder node
        // is not looked up again.
        const EntryIdBytes folderId = folder->id;
        const IdKey storeKey = folder->store;
        for (ULONG i = 0; i < list->cValues; ++i) {
            const IdKey key = KeyOf(list->lpbin[i].cb, list->lpbin[i].lpb);
            MessageNode* message = state_->FindMessage(key);
            if (!message || message->folder != key_) {
                partial = true;
                continue;
            }
            // The node is gone after RemoveMessage, and the event still needs its id.
            const EntryIdBytes id = message->id;
            state_->RemoveMessage(key);
            state_->Notify(storeKey, fnevObjectDeleted, MAPI_MESSAGE, id, folderId, {}, {});
        }
        return partial ? MAPI_W_PARTIAL_COMPLETION : S_OK;
    }

    // Creates a subfolder or, with OPEN_IF_EXISTS, opens the one that already has the name.
    // MAPI_UNICODE applies to the name and the comment together.
    HRESULT CreateFolder(ULONG folderType, LPTSTR name, LPTSTR comment, LPCIID, ULONG flags,
                         LPMAPIFOLDER* folder) override {
        if (auto failed = Enter("CreateFolder"))
            return *failed;
        if (!folder || !name)
            return MAPI_E_INVALID_PARAMETER;
        *folder = nullptr;
        if (folderType == FOLDER_SEARCH)
            return MAPI_E_NO_SUPPORT;
        FolderNode* parent = state_->FindFolder(key_);
        if (!parent)
            return MAPI_E_OBJECT_DELETED;
        if (!writable_)
            return MAPI_E_NO_ACCESS;
        const std::u16string folderName = TextArgument(name, flags);
        // Tested after conversion, so an empty string is refused like a null name was above.
        if (folderName.empty())
            return MAPI_E_INVALID_PARAMETER;
        // The existing folder is returned as it is: its comment is not changed and no creation
        // event is sent.
        if (FolderNode* existing = state_->ChildByName(*parent, folderName)) {
            if (!(flags & OPEN_IF_EXISTS))
                return MAPI_E_COLLISION;
            *folder = new FolderObject(state_, KeyOf(existing->id), true);
            return S_OK;
        }
        StoreNode* store = state_->FindStore(parent->store);
        FolderNode& created = state_->CreateFolderNode(*store, key_, folderName, {});
        const std::u16string commentText = TextArgument(comment, flags);
        if (!commentText.empty())
            SetText(created.props, PR_COMMENT_W, commentText, store->Unicode());
        const EntryIdBytes id = created.id;
        const EntryIdBytes parentId = parent->id;
        *folder = new FolderObject(state_, KeyOf(id), true);
        // Sent last, when the folder has its comment, so a sink that reads it sees the finished
        // folder.
        state_->Notify(KeyOf(store->id), fnevObjectCreated, MAPI_FOLDER, id, parentId, {}, {});
        return S_OK;
    }

    // Copies or moves a direct subfolder of this folder. A move within one store only relinks the
    // node and keeps its id; a move to another store copies the tree and deletes the original,
    // which gives new ids.
    HRESULT CopyFolder(ULONG size, LPENTRYID entryId, LPCIID, LPVOID destination, LPTSTR newName,
                       ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override {
        if (auto failed = Enter("CopyFolder"))
            return *failed;
        if (!entryId || !destination)
            return MAPI_E_INVALID_PARAMETER;
        auto* target = dynamic_cast<FolderObject*>(static_cast<IMAPIFolder*>(destination));
        const IdKey key = KeyOf(size, entryId);
        FolderNode* moving = state_->FindFolder(key);
        FolderNode* targetNode = target ? state_->FindFolder(target->Key()) : nullptr;
        if (!targetNode)
            return MAPI_E_INVALID_PARAMETER;
        if (!moving || moving->parent != key_)
            return MAPI_E_NOT_FOUND;
        // Standard folders may be copied but not moved, and only a move needs write access to this
        // folder.
        if ((flags & FOLDER_MOVE) && (moving->standard || !writable_))
            return MAPI_E_NO_ACCESS;
        // Without this test, moving A below its own subfolder B would leave A and B holding each
        // other, cut off from the root.
        if (state_->IsInside(target->Key(), key))
            return MAPI_E_FOLDER_CYCLE;
        const std::u16string name =
            newName ? TextArgument(newName, flags) : TextOf(moving->props, PROP_ID(PR_DISPLAY_NAME));
        // Checked against the final name, so a caller can avoid a clash by passing a new one.
        // Nothing has been changed at this point.
        if (state_->ChildByName(*targetNode, name))
            return MAPI_E_COLLISION;
        const EntryIdBytes oldParent = state_->FindFolder(key_)->id;
        const bool sameStore = moving->store == targetNode->store;
        if ((flags & FOLDER_MOVE) && sameStore) {
            // The parent's child list, the node's parent key and the target's child list must
            // change together. The messages and subfolders below need no change, as they refer to
            // the folder by a key that stays the same.
            std::erase(state_->FindFolder(key_)->children, key);
            moving->parent = target->Key();
            targetNode->children.push_back(key);
            if (newName)
                SetText(moving->props, PR_DISPLAY_NAME_W, name, state_->FindStore(moving->store)->Unicode());
            // The folder keeps its id in this case, so the old and the new id in the event are
            // equal and only the parents differ.
            state_->Notify(moving->store, fnevObjectMoved, MAPI_FOLDER, moving->id, targetNode->id,
                           moving->id, oldParent);
            return S_OK;
        }
        // A move takes the subfolders along whether or not COPY_SUBFOLDERS is set, because the
        // source tree is deleted afterwards and they would be lost.
        const IdKey copied = CopyTree(key, target->Key(), name, (flags & (FOLDER_MOVE | COPY_SUBFOLDERS)) != 0);
        const FolderNode* copy = state_->FindFolder(copied);
        // Saved before RemoveFolderTree, after which `moving` no longer points at a node.
        const EntryIdBytes oldId = moving->id;
        const IdKey oldStore = moving->store;
        if (flags & FOLDER_MOVE)
            state_->RemoveFolderTree(key);
        const ULONG event = (flags & FOLDER_MOVE) ? fnevObjectMoved : fnevObjectCopied;
        state_->Notify(oldStore, event, MAPI_FOLDER, copy->id, state_->FindFolder(copy->parent)->id, oldId,
                       oldParent);
        if (copy->store != oldStore)
            state_->Notify(copy->store, event, MAPI_FOLDER, copy->id,
                           state_->FindFolder(copy->parent)->id, oldId, oldParent);
        return S_OK;
    }

    // Deletes a direct subfolder. Without DEL_FOLDERS or DEL_MESSAGES the call refuses a folder
    // that holds subfolders or messages, testing subfolders first. The message test looks at the
    // folder's own messages; those of subfolders go with DEL_FOLDERS.
    HRESULT DeleteFolder(ULONG size, LPENTRYID entryId, ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override {
        if (auto failed = Enter("DeleteFolder"))
            return *failed;
        if (!entryId)
            return MAPI_E_INVALID_PARAMETER;
        const IdKey key = KeyOf(size, entryId);
        FolderNode* folder = state_->FindFolder(key);
        if (!folder || folder->parent != key_)
            return MAPI_E_NOT_FOUND;
        if (folder->standard || !writable_)
            return MAPI_E_NO_ACCESS;
        if (!(flags & DEL_FOLDERS) && !folder->children.empty())
            return MAPI_E_HAS_FOLDERS;
        if (!(flags & DEL_MESSAGES) && !folder->messages.empty())
            return MAPI_E_HAS_MESSAGES;
        // The event needs these values after the tree, and the node with it, has been removed.
        const EntryIdBytes id = folder->id;
        const IdKey storeKey = folder->store;
        const EntryIdBytes parentId = state_->FindFolder(key_)->id;
        state_->RemoveFolderTree(key);
        state_->Notify(storeKey, fnevObjectDeleted, MAPI_FOLDER, id, parentId, {}, {});
        return S_OK;
    }

    // Marks the listed messages, or the whole folder when the list is null, directly in the stored
    // data. An empty list is not a null one: it changes nothing. Of the flags only CLEAR_READ_FLAG
    // is looked at.
    HRESULT SetReadFlags(LPENTRYLIST list, ULONG_PTR, LPMAPIPROGRESS, ULONG flags) override {
        if (auto failed = Enter("SetReadFlags"))
            return *failed;
        FolderNode* folder = state_->FindFolder(key_);
        if (!folder)
            return MAPI_E_OBJECT_DELETED;
        std::vector<IdKey> keys = folder->messages;
        if (list) {
            keys.clear();
            for (ULONG i = 0; i < list->cValues; ++i)
                keys.push_back(KeyOf(list->lpbin[i].cb, list->lpbin[i].lpb));
        }
        bool partial = false;
        for (const auto& key : keys) {
            MessageNode* message = state_->FindMessage(key);
            if (!message || message->folder != key_) {
                partial = true;
                continue;
            }
            LONG value = 0;
            if (const Property* stored = FindProperty(message->data->props, PROP_ID(PR_MESSAGE_FLAGS)))
                if (auto* current = std::get_if<LONG>(&stored->data))
                    value = *current;
            // Sets or clears the read bit and keeps the others: 8 becomes 9 when marked read, and
            // 9 becomes 8 when cleared.
            value = (flags & CLEAR_READ_FLAG) ? (value & ~LONG(MSGFLAG_READ)) : (value | LONG(MSGFLAG_READ));
            PutProperty(message->data->props, {PR_MESSAGE_FLAGS, value});
        }
        return partial ? MAPI_W_PARTIAL_COMPLETION : S_OK;
    }

    HRESULT EmptyFolder(ULONG_PTR, LPMAPIPROGRESS, ULONG) override {
        if (auto failed = Enter("EmptyFolder"))
            return *failed;
        FolderNode* folder = state_->FindFolder(key_);
        if (!folder)
            return MAPI_E_OBJECT_DELETED;
        // Both loops run over copies, since removing an entry changes the list it came from and
        // would break iteration over the original.
        for (const auto& message : std::vector<IdKey>(folder->messages))
            state_->RemoveMessage(message);
        for (const auto& child : std::vector<IdKey>(folder->children)) {
            FolderNode* node = state_->FindFolder(child);
            // Standard folders stay, together with what is in them; the other subfolders go with
            // their whole trees.
            if (node && !node->standard)
                state_->RemoveFolderTree(child);
        }
        return S_OK;
    }

protected:
    PropertyBag* Bag() override {
        FolderNode* folder = state_->FindFolder(key_);
        return folder ? &folder->props : nullptr;
    }
    // The unread count is worked out only if it was asked for, which spares other reads the walk
    // over the messages. The folder must still exist here, as a non-null Bag shows.
    void AddComputed(PropertyBag& view) override {
        AddFolderValues(*state_, *state_->FindFolder(key_), view, Asked(PROP_ID(PR_CONTENT_UNREAD)));
    }
    bool IsComputed(ULONG id) const override {
        return PropObject::IsComputed(id) || id == PROP_ID(PR_CONTENT_COUNT) ||
               id == PROP_ID(PR_CONTENT_UNREAD) || id == PROP_ID(PR_SUBFOLDERS) ||
               id == PROP_ID(PR_FOLDER_TYPE);
    }
    bool Supports(REFGUID iid) const override {
        return iid == IID_IMAPIFolder || iid == IID_IMAPIContainer;
    }
    StoreNode* Store() override {
        FolderNode* folder = state_->FindFolder(key_);
        return folder ? state_->FindStore(folder->store) : nullptr;
    }
    // Takes a property change, with two additions for folders: a new display name must not belong
    // to a sibling, and a successful change updates the modification time.
    SCODE Accept(Property property) override {
        FolderNode* folder = state_->FindFolder(key_);
        if (PROP_ID(property.tag) == PROP_ID(PR_DISPLAY_NAME)) {
            Property asText = property;
            std::u16string name;
            if (auto* wide = std::get_if<std::u16string>(&property.data))
                name = *wide;
            else if (auto* narrow = std::get_if<std::string>(&property.data))
                name = Windows1252ToUtf16(*narrow);
            FolderNode* parent = state_->FindFolder(folder->parent);
            FolderNode* sibling = parent ? state_->ChildByName(*parent, name) : nullptr;
            // Finding the folder itself is no clash, so setting its present name again is allowed.
            // A root folder has no parent and thus no siblings to check.
            if (sibling && sibling != folder)
                return MAPI_E_COLLISION;
        }
        SCODE result = PropObject::Accept(std::move(property));
        // Written straight to the bag after the change is accepted, so a refused property leaves
        // the time alone and the update does not call Accept again.
        if (result == S_OK)
            PutProperty(folder->props, {PR_LAST_MODIFICATION_TIME, state_->Now()});
        return result;
    }

private:
    // Copies a folder (and, when asked, its subfolders and messages) under a
    // new parent, with new ids; returns the copy's key.
    IdKey CopyTree(const IdKey& sourceKey, const IdKey& parentKey, const std::u16string& name,
                   bool withSubfolders) {
        FolderNode* parent = state_->FindFolder(parentKey);
        StoreNode* store = state_->FindStore(parent->store);
        // A copy of the node, not a reference, because folders and messages are added to the state
        // while its lists are walked.
        const FolderNode source = *state_->FindFolder(sourceKey);
        FolderNode& copy = state_->CreateFolderNode(*store, parentKey, name, {});
        const IdKey copyKey = KeyOf(copy.id);
        // The display name is left out because CreateFolderNode has already set the one asked for,
        // and the source's name would overwrite it.
        for (const auto& [id, property] : source.props)
            if (id != PROP_ID(PR_DISPLAY_NAME))
                PutProperty(copy.props, property);
        // The folder's own messages are copied in either mode; withSubfolders decides only about
        // the folders below.
        for (const auto& messageKey : source.messages) {
            MessageNode* message = state_->FindMessage(messageKey);
            if (!message)
                continue;
            FolderNode* copyNode = state_->FindFolder(copyKey);
            MessageNode duplicate;
            duplicate.id = state_->NewMessageId(*store, *copyNode);
            duplicate.folder = copyKey;
            duplicate.store = copyNode->store;
            duplicate.data = message->data->Clone();
            // The key is noted before the next line moves `duplicate` into the map.
            copyNode->messages.push_back(KeyOf(duplicate.id));
            state_->messages.emplace(KeyOf(duplicate.id), std::move(duplicate));
        }
        // Subfolders keep their own names, as the new name is meant for the top folder alone, and
        // below the top the copy goes all the way down.
        if (withSubfolders)
            for (const auto& child : source.children)
                if (const FolderNode* childNode = state_->FindFolder(child))
                    CopyTree(child, copyKey, TextOf(childNode->props, PROP_ID(PR_DISPLAY_NAME)), true);
        return copyKey;
    }

    IdKey key_;
};

// Opens an id on behalf of one store. An empty id means the root folder of that store.
HRESULT OpenEntryOfStore(const std::shared_ptr<ProfileState>& state, const IdKey& store,
                         ULONG size, LPENTRYID entryId, ULONG flags, ULONG* objectType,
                         LPUNKNOWN* object) {
    if (!object)
        return MAPI_E_INVALID_PARAMETER;
    *object = nullptr;
    StoreNode* node = state->FindStore(store);
    if (!node)
        return MAPI_E_OBJECT_DELETED;
    if (!entryId || size == 0)
        return OpenStoreEntry(state, node->root, flags, objectType, object);
    const IdKey key = KeyOf(size, entryId);
    // Tells two failures apart: an object that lives in another store gives
    // MAPI_E_INVALID_ENTRYID, and one that no store has gives MAPI_E_NOT_FOUND.
    if (state->StoreOfObject(key) != node)
        return state->StoreOfObject(key) ? MAPI_E_INVALID_ENTRYID : MAPI_E_NOT_FOUND;
    return OpenStoreEntry(state, key, flags, objectType, object);
}

// A logon to the profile. It counts as open from construction until Logoff or destruction,
// whichever comes first; loggedOff_ makes sure openSessions is lowered just once.
class SessionObject : public platform::SingleInterfaceObject<IMAPISession, IID_IMAPISession> {
public:
    explicit SessionObject(std::shared_ptr<ProfileState> state) : state_(std::move(state)) {
        ++state_->openSessions;
    }

    ~SessionObject() override {
        if (!loggedOff_)
            --state_->openSessions;
    }

    HRESULT GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) override {
        if (auto failed = Enter("GetMsgStoresTable"))
            return *failed;
        if (!table)
            return MAPI_E_INVALID_PARAMETER;
        std::weak_ptr<ProfileState> weak = state_;
        *table = NewTable(state_, "stores", [weak]() {
            std::vector<PropertyBag> rows;
            auto state = weak.lock();
            if (!state)
                return rows;
            // Rows follow storeOrder, so the table lists the stores in the profile's order and not
            // in that of the map.
            for (const auto& key : state->storeOrder) {
                const StoreNode* store = state->FindStore(key);
                if (!store)
                    continue;
                PropertyBag row;
                PutProperty(row, {PR_ENTRYID, store->id});
                PutProperty(row, {PR_DISPLAY_NAME_W, TextOf(store->props, PROP_ID(PR_DISPLAY_NAME))});
                PutProperty(row, {PR_DEFAULT_STORE, store->isDefault});
                const EntryIdBytes record(reinterpret_cast<const BYTE*>(&store->guid),
                                          reinterpret_cast<const BYTE*>(&store->guid) + 16);
                PutProperty(row, {PR_RECORD_KEY, record});
                PutProperty(row, {PR_INSTANCE_KEY, record});
                PutProperty(row, {PR_RESOURCE_FLAGS, LONG(store->isDefault ? 1 : 0)});
                PutProperty(row, {PR_OBJECT_TYPE, LONG(MAPI_STORE)});
                rows.push_back(std::move(row));
            }
            return rows;
        }, DefaultColumns({PR_INSTANCE_KEY, PR_ENTRYID, PR_DISPLAY_NAME_A, PR_DEFAULT_STORE, PR_RESOURCE_FLAGS},
                          flags, true),
            true);
        return S_OK;
    }

    HRESULT OpenMsgStore(ULONG_PTR, ULONG size, LPENTRYID entryId, LPCIID, ULONG flags,
                         LPMDB* store) override {
        if (auto failed = Enter("OpenMsgStore"))
            return *failed;
        if (!store || !entryId)
            return MAPI_E_INVALID_PARAMETER;
        return OpenStore(state_, KeyOf(size, entryId), flags, store);
    }

    HRESULT OpenAddressBook(ULONG_PTR, LPCIID, ULONG, LPADRBOOK* addressBook) override {
        if (auto failed = Enter("OpenAddressBook"))
            return *failed;
        if (!addressBook)
            return MAPI_E_INVALID_PARAMETER;
        return NewAddressBook(state_, addressBook);
    }

    // Opens an id from anywhere in the profile, address book included. An empty id opens the root
    // folder of the default store; without a default store the call fails.
    HRESULT OpenEntry(ULONG size, LPENTRYID entryId, LPCIID, ULONG flags, ULONG* objectType,
                      LPUNKNOWN* object) override {
        if (auto failed = Enter("OpenEntry"))
            return *failed;
        if (!object)
            return MAPI_E_INVALID_PARAMETER;
        *object = nullptr;
        if (!entryId || size == 0) {
            for (const auto& key : state_->storeOrder)
                if (StoreNode* store = state_->FindStore(key); store && store->isDefault)
                    return OpenStoreEntry(state_, store->root, flags, objectType, object);
            return MAPI_E_INVALID_ENTRYID;
        }
        const IdKey key = KeyOf(size, entryId);
        // The second test catches objects deleted since the caller got the id. They go to
        // OpenStoreEntry, which answers MAPI_E_NOT_FOUND, instead of being handed to the address
        // book as if they were its entries.
        if (state_->StoreOfObject(key) || OfAKnownStore(key))
            return OpenStoreEntry(state_, key, flags, objectType, object);
        return OpenAddressBookEntry(state_, BytesOf(key), flags, objectType, object);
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

    // Finds the store through the entry id, so unlike a store's own Advise it needs the id of an
    // object that exists in one of the stores.
    HRESULT Advise(ULONG size, LPENTRYID entryId, ULONG mask, LPMAPIADVISESINK sink,
                   ULONG* connection) override {
        if (auto failed = Enter("Advise"))
            return *failed;
        StoreNode* store = state_->StoreOfObject(KeyOf(size, entryId));
        if (!store || !sink || !connection)
            return MAPI_E_INVALID_PARAMETER;
        sink->AddRef();
        const ULONG number = state_->nextConnection++;
        state_->advises[number] = AdviseRegistration{KeyOf(store->id), KeyOf(size, entryId), mask, sink};
        *connection = number;
        return S_OK;
    }

    HRESULT Unadvise(ULONG connection) override {
        if (auto failed = Enter("Unadvise"))
            return *failed;
        // No store is compared here: a session can end any connection of the profile, including
        // one made through a store object.
        auto found = state_->advises.find(connection);
        if (found == state_->advises.end())
            return MAPI_E_NOT_FOUND;
        IMAPIAdviseSink* sink = found->second.sink;
        state_->advises.erase(found);
        sink->Release();
        return S_OK;
    }

    // Later calls on the session answer MAPI_E_END_OF_SESSION from Enter. The reference count is
    // not touched, so the caller still has to release the object.
    HRESULT Logoff(ULONG_PTR, ULONG, ULONG) override {
        if (auto failed = Enter("Logoff"))
            return *failed;
        if (!loggedOff_)
            --state_->openSessions;
        loggedOff_ = true;
        return S_OK;
    }

private:
    // A folder or message id of one of the stores, whether or not it still exists.
    bool OfAKnownStore(const IdKey& key) const {
        // The length test comes first because it guarantees that the 16 bytes from offset 4 exist.
        // Those bytes, 4 to 19, are compared with the GUID of each store; ids of other lengths are
        // left to the address book.
        if (key.size() != 46 && key.size() != 70)
            return false;
        for (const auto& [storeKey, store] : state_->stores)
            if (std::memcmp(key.data() + 4, &store.guid, sizeof(GUID)) == 0)
                return true;
        return false;
    }

    // Run first by the session's methods: a value is the error to return, nullopt means go ahead.
    // The profile state sees the call before the log-off test, so it is told of calls on an ended
    // session too.
    std::optional<HRESULT> Enter(const char* method) {
        if (auto failed = state_->Enter(std::string("IMAPISession::") + method))
            return failed;
        if (loggedOff_)
            return MAPI_E_END_OF_SESSION;
        return std::nullopt;
    }

    std::shared_ptr<ProfileState> state_;
    bool loggedOff_ = false;
};

} // namespace

// The caller must pass a valid `store`, which is written before anything else; on failure it is
// left null.
HRESULT OpenStore(const std::shared_ptr<ProfileState>& state, const IdKey& key, ULONG flags,
                  LPMDB* store) {
    *store = nullptr;
    if (!state->FindStore(key))
        return MAPI_E_NOT_FOUND;
    *store = new StoreObject(state, key, flags);
    return S_OK;
}

// Builds the object for a key by trying stores, then folders, then messages. Stores and folders
// act on the live node, while a message gets a clone of its data, so its edits stay private until
// Save. The object type is written only on success.
HRESULT OpenStoreEntry(const std::shared_ptr<ProfileState>& state, const IdKey& key, ULONG flags,
                       ULONG* objectType, LPUNKNOWN* object) {
    if (!object)
        return MAPI_E_INVALID_PARAMETER;
    *object = nullptr;
    ULONG type = 0;
    if (state->FindStore(key)) {
        *object = new StoreObject(state, key, flags);
        type = MAPI_STORE;
    } else if (state->FindFolder(key)) {
        *object = static_cast<IMAPIFolder*>(new FolderObject(state, key, Writable(flags)));
        type = MAPI_FOLDER;
    } else if (MessageNode* message = state->FindMessage(key)) {
        *object = static_cast<IMessage*>(new MessageObject(state, message->id, message->folder,
                                                           message->store, message->data->Clone(),
                                                           false, Writable(flags)));
        type = MAPI_MESSAGE;
    } else {
        return MAPI_E_NOT_FOUND;
    }
    if (objectType)
        *objectType = type;
    return S_OK;
}

LPMAPISESSION NewSession(std::shared_ptr<ProfileState> state) {
    return new SessionObject(std::move(state));
}

// Lets code outside this unit add its own steps to the same total.
void CountFolderRecordSteps(std::size_t steps) {
    folderRecordSteps += steps;
}

// Nothing here resets the total, so the cost of an operation is the difference of two readings:
// 120 before and 170 after means 50 steps.
std::size_t FolderRecordSteps() {
    return folderRecordSteps.load();
}

} // namespace platform::mapi
