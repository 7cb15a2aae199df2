// The default folders of the default store, and those of the store that
// holds a given item.

#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include "tessaro/adaptors/outlook/mapi_objects.h"
#include "tessaro/adaptors/outlook/sbinary.h"
#include "tessaro/toolbox/trace_log.h"

namespace tvnDB {

namespace {

// Value 4 of PR_ADDITIONAL_REN_ENTRYIDS names the junk e-mail folder.
constexpr ULONG kJunkEmailIndex = 4;
// Bounds the walk up to a store's top folder.
constexpr int kDeepestFolder = 256;

// Entry ids as text for the three folders that a store names in its own properties.
// ReadStoreDefaultFolders fills them all or leaves them all untouched.
struct StoreDefaultFolders {
    std::u16string outbox;
    std::u16string sent;
    std::u16string trash;
};

bool ReadStoreDefaultFolders(LPMDB store, StoreDefaultFolders& folders) {
    auto tags = MakeTags(PR_IPM_OUTBOX_ENTRYID, PR_IPM_SENTMAIL_ENTRYID, PR_IPM_WASTEBASKET_ENTRYID);
    ULONG count = 0;
    MapiAllocation<SPropValue> values;
    if (FAILED(store->GetProps(tags.get(), 0, &count, values.put())) || count != 3)
        return false;
    // GetProps does not fail when a property is absent; it returns a value of type PT_ERROR in its
    // place. Checking the three types before the first assignment keeps a half-read set out of the
    // result.
    for (ULONG i = 0; i < 3; ++i) {
        if (PROP_TYPE(values.get()[i].ulPropTag) != PT_BINARY)
            return false;
    }
    folders.outbox = IdTextOf(&values.get()[0]);
    folders.sent = IdTextOf(&values.get()[1]);
    folders.trash = IdTextOf(&values.get()[2]);
    return true;
}

} // namespace

// Finds the default store's receive folder and, on the way, fills cOutboxId, cSentId and cTrashId,
// plus cRootId if that is still empty. GetDefaultFolder relies on these side effects.
int CMAPIDBv2::GetDefaultInbox(std::u16string& id) {
    if (!isOpen())
        return WithPcSourceBit(kNotOpen);
    if (cRootId.empty()) {
        ItemList roots;
        GetAllRoot(roots);
        // The id is copied before FreeList gives the root items back.
        if (!roots.empty())
            cRootId = roots.front()->GetcId();
        FreeList(roots);
    }
    id.clear();
    int result = 0;
    try {
        MapiRows rows;
        auto columns = MakeTags(PR_DEFAULT_STORE, PR_DISPLAY_NAME_A, PR_ENTRYID);
        result = ReadStoresTable(rows, columns.get(), kMapiStoresTableFailed, kMapiStoresRowsFailed);
        if (result == 0 && rows.size() == 0)
            result = kMapiStoresRowsFailed;
        for (ULONG i = 0; result == 0 && i < rows.size(); ++i) {
            // Only the default store counts, and the loop ends there whatever happens. If that
            // store cannot be opened, id stays empty and the result becomes kMapiNoDefaultFolder.
            if (!BoolOf(FindValue(rows[i], PR_DEFAULT_STORE)))
                continue;
            MapiObject<IMsgStore> store(OpenStoreOfRow(rows[i], MAPI_BEST_ACCESS));
            if (!store)
                break;
            ULONG size = 0;
            MapiAllocation<ENTRYID> entryId;
            MapiAllocation<WCHAR> explicitClass;
            // A null message class asks for the folder that receives messages with no folder of
            // their own assigned, normally the Inbox.
            if (store->GetReceiveFolder(nullptr, 0, &size, entryId.put(), explicitClass.put()) == 0)
                CSBinary::GetStaticEntryID(id, reinterpret_cast<const BYTE*>(entryId.get()), size);
            StoreDefaultFolders folders;
            if (ReadStoreDefaultFolders(store.get(), folders)) {
                cOutboxId = folders.outbox;
                cSentId = folders.sent;
                cTrashId = folders.trash;
            }
            break;
        }
        if (result == 0 && id.empty())
            result = kMapiNoDefaultFolder;
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::GetDefaultInbox CATCH ERROR");
        result = kMapiCaught;
    }
    return WithPcSourceBit(result);
}

// MAPI keeps the entry ids of Drafts, Calendar, Contacts and the like as properties of the Inbox,
// so cInboxId must be known before this is called. The index selects one entry of a multi-valued
// property.
std::u16string CMAPIDBv2::ReadInboxFolderId(ULONG tag, ULONG index) {
    return GET_FOLDER_PROPERTY(cInboxId, tag, index);
}

int CMAPIDBv2::GetDefaultFolder(std::u16string& id, int code) {
    if (!isOpen())
        return kNotOpen;
    int result = 0;
    // cInboxId is itself the output argument, so a lookup that finds nothing leaves it empty and
    // the next call tries again.
    if (cInboxId.empty())
        result = GetDefaultInbox(cInboxId);
    // Folders named by the Inbox are read anew on each call, and the member assigned along the way
    // is what IsDefaultFolder compares with later. Trash, outbox, sent and root come from members
    // that GetDefaultInbox filled.
    switch (code) {
    case kDefaultInbox:
    case kDefaultMain:
        id = ReadInboxFolderId(PR_ENTRYID, 0);
        break;
    case kDefaultDrafts:
    case kDefaultPosts:
        id = cDraftsId = ReadInboxFolderId(PR_IPM_DRAFTS_ENTRYID, 0);
        break;
    case kDefaultNotes:
        id = cNotesId = ReadInboxFolderId(PR_IPM_NOTE_ENTRYID, 0);
        break;
    case kDefaultTasks:
        id = cTaskId = ReadInboxFolderId(PR_IPM_TASK_ENTRYID, 0);
        break;
    case kDefaultCalendar:
        id = cCalendarId = ReadInboxFolderId(PR_IPM_APPOINTMENT_ENTRYID, 0);
        break;
    case kDefaultContacts:
    case kDefaultDistributionLists:
        id = cContactId = ReadInboxFolderId(PR_IPM_CONTACT_ENTRYID, 0);
        break;
    case kDefaultJunk:
        id = cJunkEmailId = ReadInboxFolderId(PR_ADDITIONAL_REN_ENTRYIDS, kJunkEmailIndex);
        break;
    case kDefaultJournal:
        id = cJournalId = ReadInboxFolderId(PR_IPM_JOURNAL_ENTRYID, 0);
        break;
    case kDefaultDeleted:
        id = cTrashId;
        break;
    case kDefaultOutbox:
        id = cOutboxId;
        break;
    case kDefaultSent:
        id = cSentId;
        break;
    case kDefaultRoot:
        id = cRootId;
        break;
    default:
        id.clear();
        result = kSearchNotFound;
        break;
    }
    TraceWrite(30, u"CMAPIDBv2::GetDefaultFolder pId = [%s]", id);
    return result;
}

// Only the root can be replaced; other codes change nothing and also return 0. GetDefaultInbox
// leaves a root that is not empty as it is.
int CMAPIDBv2::SetDefaultFolder(std::u16string id, int code) {
    if (code == kDefaultRoot)
        cRootId = std::move(id);
    return 0;
}

namespace {

// Hex digits name the same bytes in either case: a default folder given in
// lower case is still the default folder.
bool SameIdText(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only a to f are shifted, by 32, so u'a' (97) becomes u'A' (65); other characters must
        // match exactly.
        const auto upper = [](char16_t c) { return c >= u'a' && c <= u'f' ? static_cast<char16_t>(c - 32) : c; };
        if (upper(a[i]) != upper(b[i]))
            return false;
    }
    return true;
}

} // namespace

bool CMAPIDBv2::IsDefaultFolder(const std::u16string& id) const {
    for (const std::u16string* member :
         {&cRootId, &cInboxId, &cDraftsId, &cTrashId, &cOutboxId, &cTaskId, &cContactId,
          &cCalendarId, &cSentId, &cNotesId, &cJunkEmailId, &cJournalId}) {
        // Members are empty until their folder has been looked up. Skipping them keeps an empty id
        // from matching a folder that is not known yet.
        if (!member->empty() && SameIdText(*member, id))
            return true;
    }
    for (const std::u16string& root : cRootIds) {
        if (SameIdText(root, id))
            return true;
    }
    return false;
}

// Climbs from the item through its parents and stops just below the store's root folder. For a
// message in the Inbox the steps are message, Inbox, then the folder above the Inbox, whose parent
// is the root. An id with no readable parent comes back unchanged.
int CMAPIDBv2::GetRootIdFromItemId(std::u16string& rootId, ISynchronizableItem* item) {
    if (item == nullptr)
        return kMissingArgument;
    std::u16string id = item->GetcId();
    for (int level = 0; level < kDeepestFolder; ++level) {
        const std::u16string parent = GET_FOLDER_PROPERTY(id, PR_PARENT_ENTRYID);
        // FOLDER_ROOT (0), or no type to read: the current folder is the top.
        if (parent.empty() || parent == id || GET_FOLDER_PROPERTY_TAG(parent, PR_FOLDER_TYPE) == 0)
            break;
        id = parent;
    }
    rootId = id;
    return 0;
}

// Finds the store that holds the item, then picks its folder by code. Only the deleted, outbox and
// sent codes have an answer here; for another code id stays empty and the result is
// kMapiNoDefaultFolder.
int CMAPIDBv2::GetDefaultFolderByItem(ISynchronizableItem* item, int& code, std::u16string& id) {
    std::u16string rootId;
    int result = GetRootIdFromItemId(rootId, item);
    if (result != 0)
        return WithPcSourceBit(result);
    id.clear();
    if (!isOpen())
        return WithPcSourceBit(kNotOpen);
    try {
        MapiRows rows;
        auto columns = MakeTags(PR_DEFAULT_STORE, PR_DISPLAY_NAME_A, PR_ENTRYID);
        result = ReadStoresTable(rows, columns.get(), kMapiStoresTableFailed, kMapiStoresRowsFailed);
        for (ULONG i = 0; result == 0 && i < rows.size(); ++i) {
            MapiObject<IMsgStore> store(OpenStoreOfRow(rows[i], MAPI_BEST_ACCESS));
            StoreDefaultFolders folders;
            // A store that cannot be opened or lacks one of the three folders is passed over, so
            // that it does not hide a match further down the table.
            if (!store || !ReadStoreDefaultFolders(store.get(), folders))
                continue;
            store.reset();
            const std::u16string top = GET_FOLDER_PROPERTY(folders.trash, PR_PARENT_ENTRYID);
            const bool isDefault = BoolOf(FindValue(rows[i], PR_DEFAULT_STORE));
            // The parent of the trash folder is the same kind of top folder that
            // GetRootIdFromItemId returns, so equal ids mean the same store. An empty rootId is
            // accepted for the default store.
            if (!(rootId.empty() && isDefault) && rootId != top)
                continue;
            if (code == kDefaultDeleted)
                id = folders.trash;
            else if (code == kDefaultOutbox)
                id = folders.outbox;
            else if (code == kDefaultSent)
                id = folders.sent;
            break;
        }
        if (result == 0 && id.empty())
            result = kMapiNoDefaultFolder;
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::GetDefaultFolderByItem CATCH ERROR");
        result = kMapiCaught;
    }
    return WithPcSourceBit(result);
}

} // namespace tvnDB
