// Inserting, searching, updating, listing, removing and moving items; the
// reading and writing of each kind's properties is the mapping's.

#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include "tessaro/adaptors/outlook/mapi_helpers.h"
#include "tessaro/adaptors/outlook/mapi_objects.h"
#include "tessaro/adaptors/outlook/outlook_item_values.h"
#include "tessaro/adaptors/outlook/sbinary.h"
#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <memory>

namespace tvnDB {

namespace {

// Mail, contact, note, calendar entry, task, distribution list and post.
constexpr DWORD kMessageKinds = 0x48E6;
// Compared with an item's GetcEditable in InsertItem. Only an exact match makes the new message an
// unsent one; a value that has this bit among others does not count.
constexpr DWORD kUnsentEditable = 0x1000;

// An empty id and the word ALL mean the same to GetItemList: walk the whole folder tree instead of
// opening one folder.
bool IsEveryFolder(const std::u16string& parentId) {
    return parentId.empty() || parentId == u"ALL";
}

// Tests one kind against the seven bits of kMessageKinds. Mail is 2, and 0x48E6 & 2 is 2, so it is
// a message; an attachment is 16, and 0x48E6 & 16 is 0, so it takes the row path instead.
bool IsMessageKind(int kind) {
    return (static_cast<DWORD>(kind) & kMessageKinds) != 0;
}

// A mask of exactly one kind that folders have lists only folders of it.
bool ListsOneFolderKind(DWORD mask) {
    // These are equality tests, not bit tests. A mask of contacts and calendar together matches
    // none of them, so GetItemList then looks into folders of each type.
    return mask == tvnItem::kKindContact || mask == tvnItem::kKindNotes ||
           mask == tvnItem::kKindCalendar || mask == tvnItem::kKindTask;
}

} // namespace

// Creates the item in the store and writes the new id and the final parent back into it. Folders,
// messages and rows (recipients and attachments) take separate paths. The id is set before the
// properties are written, so an item can carry a valid id although the returned code is not 0.
int CMAPIDBv2::InsertItem(ISynchronizableItem* item) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr) {
        TraceWrite(10, u"CMAPIDBv2::InsertItem INVALID_PARAMETER [pToBeInserted=%0.8x]", 0);
        return kMissingArgument;
    }
    const int kind = item->GetcObjectType();
    std::u16string parent = item->GetcIdParent();
    // The chosen parent is stored in the item too, because later steps and the caller read it from
    // there and not from the local copy.
    if (parent.empty()) {
        parent = NewItemFolderOf(kind);
        item->SetcIdParent(parent);
    }
    if (kind == tvnItem::kKindFolder) {
        auto* folder = static_cast<tvnItem::CFolder*>(item);
        // A folder cannot do without a display name, so the id it came with stands in for an empty
        // one. This must happen before the SetcId below replaces that id.
        if (folder->GetcNom().empty())
            folder->SetcNom(folder->GetcId());
        // kMapiRootParent is a marker and not an entry id. It is exchanged for the real root id
        // before a folder is opened with it.
        if (parent == kMapiRootParent) {
            parent = cRootId;
            item->SetcIdParent(parent);
        }
        std::u16string newId;
        LPMAPIFOLDER created = nullptr;
        int result = MAPI_CreateFolder(parent, folder->GetcNom(), &newId, &created);
        if (result == 0) {
            // SetFolderData gets the item with its new id and the folder that is still open. The
            // reference in created belongs to this method, which releases it whether or not the
            // steps before succeeded.
            item->SetcId(newId);
            result = SetFolderData(item, &created);
        }
        if (created != nullptr)
            created->Release();
        return result;
    }
    if (IsMessageKind(kind)) {
        std::u16string newId;
        LPMESSAGE message = nullptr;
        const bool unsent = item->GetcEditable() == kUnsentEditable;
        // parent is passed by reference: MAPI_CreateMail replaces it when it has to fall back to a
        // default folder. That is why the parent is written to the item again afterwards. Whatever
        // code the creation failed with, the caller sees kMapiNoMessage.
        if (MAPI_CreateMail(parent, newId, unsent, NewItemDefaultFolder(kind), &message) != 0)
            return kMapiNoMessage;
        item->SetcId(newId);
        item->SetcIdParent(parent);
        // The message is handed over still open, so the properties go into the object just
        // created. The reference stays with this method and is released below.
        const int written = WriteItem(item, &message);
        if (message != nullptr)
            message->Release();
        return written;
    }
    if (kind == tvnItem::kKindDest || kind == tvnItem::kKindAttachment)
        return AddRowItem(item);
    return 0;
}

// Gives the parent for an item that names none. Kinds without a case of their own, such as mail,
// posts and notes, go to the inbox id.
std::u16string CMAPIDBv2::NewItemFolderOf(int kind) const {
    switch (kind) {
    case tvnItem::kKindContact:
        return cContactId;
    case tvnItem::kKindCalendar:
        return cCalendarId;
    case tvnItem::kKindTask:
        return cTaskId;
    default:
        return cInboxId;
    }
}

// Gives the number GetDefaultFolder understands, used by MAPI_CreateMail only when the parent id
// is empty or does not open. The result 0 stands for a kind that has no default folder here;
// InsertItem asks for message kinds only.
int CMAPIDBv2::NewItemDefaultFolder(int kind) {
    switch (kind) {
    case tvnItem::kKindContact:
    case tvnItem::kKindDistributionList:
        return kDefaultContacts;
    case tvnItem::kKindCalendar:
        return kDefaultCalendar;
    case tvnItem::kKindTask:
        return kDefaultTasks;
    case tvnItem::kKindNotes:
        return kDefaultNotes;
    case tvnItem::kKindMail:
    case tvnItem::kKindPost:
        return kDefaultInbox;
    default:
        return 0;
    }
}

// Creates and saves an empty message that carries only its flags. folderId is read and also
// written, since the default folder can take its place. On success with a non-null message
// argument the caller owns the open message; with null it is released here and only the id
// remains.
int CMAPIDBv2::MAPI_CreateMail(std::u16string& folderId, std::u16string& newId, bool unsent,
                               int defaultFolder, LPMESSAGE* message) {
    if (folderId.empty())
        GetDefaultFolder(folderId, defaultFolder);
    MapiObject<IMAPIFolder> folder(OpenFolder(folderId, MAPI_BEST_ACCESS));
    if (!folder) {
        // An id that no longer opens, for example that of a deleted folder, is replaced by the
        // default folder of the kind, and the opening is tried once more.
        GetDefaultFolder(folderId, defaultFolder);
        folder.reset(OpenFolder(folderId, MAPI_BEST_ACCESS));
    }
    if (!folder) {
        TraceWrite(10, u"CMAPIDBv2::MAPI_CreateMail ERROR Impossible to GET_OBJECT_BY_ID");
        return 1;
    }
    try {
        MapiObject<IMessage> created;
        const HRESULT result = folder->CreateMessage(nullptr, 0, created.put());
        if (result != 0)
            return result;
        SPropValue flags{};
        // MAPI lets a client set the unsent flag only before the first save, so this must stay
        // ahead of SaveChanges. Without MSGFLAG_UNSENT Outlook shows the message as received and
        // not as a draft.
        flags.ulPropTag = PR_MESSAGE_FLAGS;
        flags.Value.l = unsent ? MSGFLAG_UNSENT : 0;
        MapiAllocation<SPropProblemArray> problems;
        created->SetProps(1, &flags, problems.put());
        // KEEP_OPEN_READWRITE keeps the object usable, because WriteItem goes on writing to it.
        // The save also comes before the entry id is read, as a store need not give a new message
        // its id until it is saved.
        created->SaveChanges(KEEP_OPEN_READWRITE);
        MapiAllocation<SPropValue> entryId;
        if (HrGetOneProp(created.get(), PR_ENTRYID, entryId.put()) == 0)
            newId = IdTextOf(entryId.get());
        // release() gives up ownership, so the wrapper does not drop the reference the caller now
        // holds.
        if (message != nullptr)
            *message = created.release();
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::MAPI_CreateMail ERROR Impossible to CreateMessage");
        return 2;
    }
    return 0;
}

// The returned code tells whether the search could be done, state whether the item exists. A
// missing folder or message therefore gives 0 with kSearchNotFound, and callers have to check
// both. When the item is found, its fields are filled as far as detail asks.
int CMAPIDBv2::SearchItem(ISynchronizableItem* item, int& state, int detail) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr) {
        TraceWrite(10, u"CMAPIDBv2::SearchItem Invalid Parameter [pSearched=%0.8x], [pIsFound=%0.8x]",
                   0, 1);
        return kMissingArgument;
    }
    state = kSearchNotFound;
    const int kind = item->GetcObjectType();
    bool found = true;
    if (kind == tvnItem::kKindFolder) {
        // An id that does not open is a folder that is gone, never a name.
        found = OpenFolderKind(item->GetcId());
        if (found)
            GetFolderData(item);
    } else if (kind == tvnItem::kKindDest) {
        // A recipient is a row within a message, so ReadItem itself sets state, and its code is
        // returned unchanged.
        return ReadItem(item, detail, &state);
    } else if (IsMessageKind(kind) || kind == tvnItem::kKindAttachment) {
        // A read that fails and a read that leaves the id empty both count as not found; the
        // read's own code is not passed on.
        const int read = ReadItem(item, detail, nullptr);
        found = read == 0 && !item->GetcId().empty();
    }
    state = found ? kSearchFound : kSearchNotFound;
    TraceWrite(30, found ? u"CMAPIDBv2::SearchItem ITEM_FOUND" : u"CMAPIDBv2::SearchItem ITEM_NOT_FOUND");
    return 0;
}

// Tells whether the id opens as a folder. The folder is closed again on return; the caller learns
// only yes or no.
bool CMAPIDBv2::OpenFolderKind(const std::u16string& id) {
    MapiObject<IMAPIFolder> folder(OpenFolder(id, MAPI_BEST_ACCESS));
    return static_cast<bool>(folder);
}

// Brings the stored item in line with the given one: look up what is stored, move it if the parent
// differs, then write the properties. The order matters, since a move can change the id and the
// write must use the new one.
int CMAPIDBv2::UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD updateWord) {
    if (!isOpen())
        return kNotOpen;
    // An update word of 2 means there is nothing to do and succeeds before the arguments are even
    // looked at.
    if (updateWord == 2)
        return 0;
    if (item == nullptr || storedId.empty()) {
        TraceWrite(10, u"CMAPIDBv2::UpdateItem Invalid Parameter [pUpdate=%0.8x], [pSearchedId=%s]",
                   item != nullptr ? 1 : 0, storedId);
        return kMissingArgument;
    }
    const int kind = item->GetcObjectType();
    auto* folder = kind == tvnItem::kKindFolder ? static_cast<tvnItem::CFolder*>(item) : nullptr;
    // The wanted name and parent are copied now because the stored values overwrite them in the
    // item further down.
    const std::u16string wantedName = folder != nullptr ? folder->GetcNom() : std::u16string();
    item->SetcId(storedId);
    const std::u16string wantedParent = item->GetcIdParent();

    // Attachments skip the lookup and the move and go straight to WriteItem.
    if (kind != tvnItem::kKindAttachment) {
        // The lookup reads into a separate item of the same kind. Reading into the caller's item
        // would replace the very values that are to be written.
        std::unique_ptr<ISynchronizableItem> stored(CreateItemByType(static_cast<std::uint32_t>(kind)));
        if (stored == nullptr)
            return kSearchNotFound;
        stored->SetcId(storedId);
        // A recipient's id is only its row number, so it means nothing without the id of the
        // message it belongs to.
        if (kind == tvnItem::kKindDest)
            stored->SetcIdParent(item->GetcIdParent());
        int state = kSearchNotFound;
        const int searched = SearchItem(stored.get(), state, kDetailIdentity);
        if (searched != 0)
            return searched;
        if (state != kSearchFound)
            return kSearchNotFound;
        // A folder takes over all stored fields, and only the wanted parent and name are applied
        // again below. Other kinds take just the id and the parent from the store and keep the
        // caller's fields for the write.
        if (folder != nullptr) {
            *folder = *static_cast<tvnItem::CFolder*>(stored.get());
        } else {
            item->SetcId(stored->GetcId());
            item->SetcIdParent(stored->GetcIdParent());
        }
        // The item now holds the stored parent, so a difference from the wanted one means a move.
        // An empty wanted parent leaves the item where it is. MoveTo updates id and parent in the
        // item.
        if (!wantedParent.empty() && item->GetcIdParent() != wantedParent) {
            const int moved = MoveTo(item, wantedParent);
            if (moved != 0)
                return moved;
        }
        // A default folder keeps the name Outlook gives it; any other takes
        // the new name, moved or not.
        if (folder != nullptr && folder->GetcNom() != wantedName && !IsDefaultFolder(item->GetcId()))
            folder->SetcNom(wantedName);
    }

    if (folder != nullptr)
        return SetFolderData(item);
    // A distribution list can be moved by an update, but its contents are not written.
    if (kind == tvnItem::kKindDistributionList)
        return 0;
    // Unlike InsertItem, this passes no open message, so the write depends on the id in the item,
    // which is the new one after a move.
    return WriteItem(item, nullptr);
}

// Lists messages first, then folders, then rows, gathers them in collected and passes them through
// FilterList into out. What out held before is freed. After a cancel out may hold the items read
// so far, so callers free it on failure too. A mask of mail and attachments, 2 + 16 = 18, runs the
// first and the last stage.
int CMAPIDBv2::GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) {
    TraceWrite(30, u"CMAPIDBv2::GetItemList IN [%s] [0x%.08x]", parentId, kindMask);
    if (!isOpen())
        return kNotOpen;
    FreeList(out);
    ItemList collected;
    ItemList tree;
    bool haveTree = false;
    bool cancelled = false;
    int result = 0;
    if ((kindMask & kMessageKinds) != 0) {
        if (IsEveryFolder(parentId)) {
            // The tree is kept for the folder stage below, so a mask with messages and folders
            // reads it only once.
            result = GetFolderList(tree, u"", -1);
            haveTree = true;
            for (ISynchronizableItem* entry : tree) {
                if (isInCancelState()) {
                    result = kMapiCancelled;
                    cancelled = true;
                    break;
                }
                const auto* folder = static_cast<const tvnItem::CFolder*>(entry);
                // With a mask of one such kind, folders of another type are passed over unopened.
                // An appointment lying in the inbox is thus not found by a calendar listing of all
                // folders.
                if (ListsOneFolderKind(kindMask) &&
                    static_cast<DWORD>(folder->GetcItemType()) != kindMask)
                    continue;
                const int listed = GetObjectList(collected, folder->GetcId(), detail, kindMask);
                if (listed == kMapiCancelled) {
                    result = listed;
                    cancelled = true;
                    break;
                }
                // One folder that cannot be listed does not spoil the whole listing: it is logged
                // and result keeps its value. With a single parent, below, the same failure is
                // returned to the caller.
                if (listed != 0)
                    TraceWrite(10, u"CMAPIDBv2::GetItemList GetObjectList WARNING folder [%s] skipped!!! ",
                               folder->GetcId());
            }
        } else {
            result = GetObjectList(collected, parentId, detail, kindMask);
            cancelled = result == kMapiCancelled;
        }
    }
    if ((kindMask & tvnItem::kKindFolder) != 0 && !cancelled) {
        // splice moves the entries out of tree and leaves it empty. The FreeList(tree) further
        // down then has nothing to free, and each folder object keeps exactly one owner.
        if (!IsEveryFolder(parentId))
            result = GetFolderList(collected, parentId, 0);
        else if (haveTree)
            collected.splice(collected.end(), tree);
        else
            result = GetFolderList(collected, u"", -1);
    }
    // ListRowItems gets collected with the messages of the first stage already in it, so this
    // stage must come after that one.
    if ((kindMask & (tvnItem::kKindAttachment | tvnItem::kKindDest)) != 0 && !cancelled)
        result = ListRowItems(collected, parentId, detail, kindMask);
    FreeList(tree);
    FilterList(collected, out);
    FreeList(collected);
    TraceWrite(30, u"CMAPIDBv2::GetItemList OUT pList.size() = %d", static_cast<int>(out.size()));
    return result;
}

// Reads the folder's contents table in one go, then builds and reads an item for each row whose
// kind is in the mask. folderId may also be a folder name, such as Inbox. Items added before a
// cancel or an exception stay in list and belong to the caller.
int CMAPIDBv2::GetObjectList(ItemList& list, std::u16string folderId, int mode, DWORD kindMask) {
    MapiObject<IMAPIFolder> folder(OpenFolderOrNamed(folderId));
    if (!folder) {
        TraceWrite(10, u"CMAPIDBv2::GetObjectList Can't get folder [%s]", folderId);
        return 1;
    }
    int result = 0;
    try {
        MapiObject<IMAPITable> table;
        if (folder->GetContentsTable(0, table.put()) != 0)
            return 1;
        // The message class is asked for in both its Unicode and its 8-bit form, as a store may
        // supply only one of them.
        auto columns = MakeTags(PR_ENTRYID, PR_MESSAGE_CLASS_W, PR_MESSAGE_CLASS_A,
                                PR_LAST_MODIFICATION_TIME, PR_MESSAGE_FLAGS, PR_MESSAGE_SIZE,
                                PR_LONGTERM_ENTRYID_FROM_TABLE);
        MapiRows rows;
        if (HrQueryAllRows(table.get(), columns.get(), nullptr, nullptr, 0, rows.put()) != 0)
            return 1;
        // The rows are already in memory, so table and folder are let go before the items are
        // opened one by one.
        table.reset();
        folder.reset();
        for (ULONG i = 0; i < rows.size(); ++i) {
            if (isInCancelState())
                return kMapiCancelled;
            const SRow& row = rows[i];
            // The entry id in a contents table may be a short-term one, valid only for the
            // session. The long-term id is preferred because the id is kept in the item and used
            // later; the plain one serves when a store gives no other.
            std::u16string id = IdTextOf(FindValue(row, PR_LONGTERM_ENTRYID_FROM_TABLE));
            if (id.empty())
                id = IdTextOf(FindValue(row, PR_ENTRYID));
            int kind = 0;
            AnalyzeType(TextOf(row, PR_MESSAGE_CLASS_W, PR_MESSAGE_CLASS_A), &kind);
            // Kind 0 is a message class that AnalyzeType does not map. Both tests run before the
            // message is opened, so unwanted rows cost no read.
            if (kind == 0 || (static_cast<DWORD>(kind) & kindMask) == 0)
                continue;
            // Only a row without the column costs a separate property read of the message.
            const SPropValue* modified = FindValue(row, PR_LAST_MODIFICATION_TIME);
            const std::int64_t stamp =
                modified != nullptr
                    ? outlook::StoreTimeToSeconds(modified->Value.ft)
                    : GET_MAIL_PROPERTY_TIME(id, PR_LAST_MODIFICATION_TIME, nullptr);
            const SPropValue* flags = FindValue(row, PR_MESSAGE_FLAGS);
            // 0 means the table did not say, 1 read, 2 unread. Flags holding MSGFLAG_READ give 1;
            // flags of 0 give 2, because the column was there.
            const int readState =
                flags == nullptr ? 0 : ((flags->Value.ul & MSGFLAG_READ) != 0 ? 1 : 2);
            const LONG size = LongOf(FindValue(row, PR_MESSAGE_SIZE));

            // The pointer owns the item until it is put into the list, so the early continues and
            // a throwing read free it.
            std::unique_ptr<ISynchronizableItem> item(CreateItemByType(static_cast<std::uint32_t>(kind)));
            if (item == nullptr)
                continue;
            item->SetcId(id);
            item->SetcIdParent(folderId);
            item->SetcDateModif(Time64Value(stamp));
            // The size column is a signed 32-bit value; a negative one is taken as 0 and not
            // turned into a huge unsigned size.
            item->SetcSize(size > 0 ? static_cast<std::uint64_t>(size) : 0);
            if (kind == tvnItem::kKindMail || kind == tvnItem::kKindPost)
                static_cast<tvnItem::CMailItem*>(item.get())->SetcRead(readState);
            // An item that could not be read is not handed out as data: the
            // other side would take its empty fields for the user's.
            const int read = ReadItem(item.get(), mode, nullptr);
            if (read != 0 || item->GetcId().empty()) {
                TraceWrite(10, u"CMAPIDBv2::GetObjectList read failed [%s] <0x%.08x>", id, read);
                continue;
            }
            list.push_back(item.release());
        }
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::GetObjectList CATCH");
        result = kMapiCaught;
    }
    return result;
}

// Takes id and kind from the item and passes them to the overload below. For recipients and
// attachments the item's id is a row number: an attachment with id 3 becomes row 3 in flags, with
// its parent message as the id.
int CMAPIDBv2::RemoveItem(ISynchronizableItem* item, DWORD flags) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr) {
        TraceWrite(10, u"CMAPIDBv2::RemoveItem Invalid Parameter [pToBeRemoved=%0.8x]", 0);
        return kMissingArgument;
    }
    const int kind = item->GetcObjectType();
    std::u16string id = item->GetcId();
    if (kind == tvnItem::kKindDest || kind == tvnItem::kKindAttachment) {
        int row = 0;
        WStringToInt(id, row);
        flags = static_cast<DWORD>(row);
        id = item->GetcIdParent();
    }
    return RemoveItem(id, static_cast<DWORD>(kind), flags);
}

// flags has two meanings. For a recipient or an attachment it is the row to remove; for folders
// and messages the value 1 asks that a failure be reported as kMapiNotRemovable instead of its own
// code.
int CMAPIDBv2::RemoveItem(std::u16string id, DWORD kind, DWORD flags) {
    if (!isOpen())
        return kNotOpen;
    if (kind == tvnItem::kKindDest || kind == tvnItem::kKindAttachment)
        return RemoveRowItem(id, kind, flags);
    int result = 0;
    if (kind == tvnItem::kKindFolder) {
        // Default folders such as the inbox are refused before the store is touched.
        if (IsDefaultFolder(id))
            return kMapiNotRemovable;
        result = MAPI_RemoveObject(id, MAPI_FOLDER, 0);
    } else {
        result = MAPI_RemoveObject(id, MAPI_MESSAGE, 0);
    }
    if (result != 0 && flags == 1)
        return kMapiNotRemovable;
    return result;
}

// MAPI deletes through the containing folder, so the object is opened only to learn its parent,
// and the parent then deletes it by entry id. An object that does not open counts as already
// removed and gives 0.
int CMAPIDBv2::MAPI_RemoveObject(const std::u16string& id, ULONG objectType, ULONG) {
    MapiObject<IUnknown> object(GET_OBJECT_BY_ID(id, MAPI_BEST_ACCESS));
    if (!object)
        return 0;
    try {
        MapiAllocation<SPropValue> parentValue;
        const HRESULT read =
            HrGetOneProp(AsInterface<IMAPIProp>(object.get()), PR_PARENT_ENTRYID, parentValue.put());
        if (read != 0)
            return read;
        // The object's own reference is dropped before its parent is asked to delete it.
        // parentValue is a separate allocation and stays valid.
        object.reset();
        ULONG parentType = 0;
        MapiObject<IUnknown> parentObject(
            GET_OBJECT_BY_BINARY(&parentValue->Value.bin, MAPI_BEST_ACCESS, &parentType));
        // The type is checked before the interface is used as a folder in the next step.
        if (!parentObject || parentType != MAPI_FOLDER)
            return 1;
        auto* parent = AsInterface<IMAPIFolder>(parentObject.get());
        // The list below points into this buffer, so entryId has to live until the delete call has
        // returned.
        CSBinary entryId(id);
        HRESULT deleted = 0;
        if (objectType == MAPI_MESSAGE) {
            ENTRYLIST list{1, entryId.AsSBinary()};
            deleted = parent->DeleteMessages(&list, 0, nullptr, 0);
        } else {
            // Without these two flags DeleteFolder refuses a folder that still holds messages or
            // subfolders.
            deleted = parent->DeleteFolder(entryId.Count(), entryId.EntryId(), 0, nullptr,
                                           DEL_MESSAGES | DEL_FOLDERS);
        }
        // MAPI warnings are nonzero as well, so a deletion that was only partly completed counts
        // as a failure.
        return deleted != 0 ? 1 : 0;
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::MAPI_RemoveObject ERROR CATCH ()");
        return kMapiCaught;
    }
}

// Removes what GetItemList finds under parentId. The codes are added up, so 0 means that each
// removal returned 0, while another sum is no usable error code. A listing that fails or is
// cancelled removes nothing.
int CMAPIDBv2::RemoveAllItem(DWORD kindMask, std::u16string parentId) {
    ItemList list;
    const int listed = GetItemList(list, parentId, kDetailIdentity, kindMask);
    if (listed != 0) {
        FreeList(list);
        return listed;
    }
    int result = 0;
    for (ISynchronizableItem* item : list)
        result += RemoveItem(item, 0);
    FreeList(list);
    return result;
}

int CMAPIDBv2::RemoveAllFolders(DWORD) {
    ItemList list;
    const int listed = GetItemList(list, u"", kDetailIdentity, tvnItem::kKindFolder);
    // The single results are left aside: default folders refuse with kMapiNotRemovable, and a
    // subfolder already deleted with its parent gives 0. The method returns only the code of the
    // listing.
    for (ISynchronizableItem* item : list)
        RemoveItem(item, 0);
    FreeList(list);
    return listed;
}

// Moves a folder or a message and puts the new parent and id into the item. The move works on a
// copy of the id, so after a failure the item still shows its old id and parent.
int CMAPIDBv2::MoveTo(ISynchronizableItem* item, std::u16string targetParentId) {
    if (!isOpen())
        return kNotOpen;
    // Without a destination nothing is moved: the outbox would send the mail.
    if (item == nullptr || targetParentId.empty())
        return kMissingArgument;
    std::u16string id = item->GetcId();
    const int result = item->GetcObjectType() == tvnItem::kKindFolder
                           ? MAPI_MoveFolder(id, targetParentId)
                           : MAPI_MoveMail(id, targetParentId);
    // An empty id after a move means the new one could not be learned. That counts as a failed
    // move, since the item could no longer be reached through its id.
    if (result != 0 || id.empty())
        return kMapiMoveFailed;
    item->SetcIdParent(targetParentId);
    if (id != item->GetcId()) {
        TraceWrite(30, u"CMAPIDBv2::MoveTo ID changed");
        item->SetcId(id);
    } else {
        TraceWrite(30, u"CMAPIDBv2::MoveTo ID NOT changed");
    }
    return 0;
}

namespace {

// Carries the new id from the notification callback back to MAPI_MoveMail, which owns it on its
// stack.
struct MoveNotice {
    std::u16string newId;
};

// Only the first notification of a call is looked at, and only a move sets the id; other events
// leave the notice as it is. The id is turned into text at once, because the notification's memory
// belongs to MAPI and must not be used after the callback returns.
LONG OnMoveNotification(LPVOID context, ULONG count, LPNOTIFICATION notifications) {
    if (count == 0 || notifications == nullptr || notifications[0].ulEventType != fnevObjectMoved)
        return 0;
    const OBJECT_NOTIFICATION& moved = notifications[0].info.obj;
    auto* notice = static_cast<MoveNotice*>(context);
    CSBinary::GetStaticEntryID(notice->newId, reinterpret_cast<const BYTE*>(moved.lpEntryID),
                               moved.cbEntryID);
    TraceWrite(30, u"MAPI_MoveMailAdvice EntryId=%s", notice->newId);
    return 0;
}

// The registration covers more than moves; OnMoveNotification drops the other events.
constexpr ULONG kMoveEvents = fnevNewMail | fnevObjectCreated | fnevObjectDeleted |
                              fnevObjectModified | fnevObjectMoved | fnevObjectCopied;

} // namespace

// Moves a message between folders, also across stores, and returns its new id through id. It
// registers for notifications on the message's store, moves the message through its source folder,
// disconnects and then takes the id from the notice. An id left empty means the message can no
// longer be named.
int CMAPIDBv2::MAPI_MoveMail(std::u16string& id, const std::u16string& destId) {
    MapiObject<IMessage> message(OpenMessage(id, MAPI_BEST_ACCESS));
    MapiObject<IMAPIFolder> destination(OpenFolder(destId, MAPI_BEST_ACCESS));
    // Nothing moved is no success: the caller would record the new parent.
    if (!message || !destination)
        return 1;
    try {
        // Advise is a method of the store, so the store that holds the message is found and opened
        // first.
        MapiAllocation<SPropValue> storeId;
        HRESULT result = HrGetOneProp(message.get(), PR_STORE_ENTRYID, storeId.put());
        if (result != 0)
            return result;
        MapiObject<IMsgStore> store;
        result = cMAPISession->OpenMsgStore(0, storeId->Value.bin.cb,
                                            reinterpret_cast<LPENTRYID>(storeId->Value.bin.lpb),
                                            nullptr, MAPI_BEST_ACCESS, store.put());
        if (result != 0)
            return result;
        // Locals are destroyed in reverse order. Store and notice are declared ahead of
        // connection, so both still exist when its destructor calls Unadvise; moving them below it
        // would break that.
        MoveNotice notice;
        MapiObject<IMAPIAdviseSink> sink;
        result = HrAllocAdviseSink(&OnMoveNotification, &notice, sink.put());
        if (result != 0)
            return result;
        const CSBinary entryId(id);
        // The sink points into this frame: its connection ends on every way
        // out, a throw included.
        struct Connection {
            IMsgStore* store;
            ULONG number;
            void End() {
                const ULONG ending = number;
                // Cleared before Unadvise is called, so the destructor does not disconnect a
                // second time after End, even when Unadvise throws.
                number = 0;
                if (ending != 0)
                    store->Unadvise(ending);
            }
            ~Connection() {
                try {
                    End();
                } catch (...) {
                    TraceWrite(10, u"CMAPIDBv2::MAPI_MoveMail Unadvise CATCH");
                }
            }
        } connection{store.get(), 0};
        result = store->Advise(entryId.Count(), entryId.EntryId(), kMoveEvents, sink.get(),
                               &connection.number);
        // The store holds its own reference to the sink after Advise, so this one is no longer
        // needed.
        sink.reset();
        if (result != 0)
            return result;
        MapiAllocation<SPropValue> parentValue;
        result = HrGetOneProp(message.get(), PR_PARENT_ENTRYID, parentValue.put());
        // The open message is released before the move; from here on it is addressed by its entry
        // id alone.
        message.reset();
        ULONG parentType = 0;
        MapiObject<IUnknown> parent(
            result == 0 ? GET_OBJECT_BY_BINARY(&parentValue->Value.bin, MAPI_BEST_ACCESS, &parentType)
                        : nullptr);
        if (result == 0 && (!parent || parentType != MAPI_FOLDER))
            result = 1;
        if (result == 0) {
            CSBinary moving(id);
            ENTRYLIST list{1, moving.AsSBinary()};
            // CopyMessages is called on the source folder, and MESSAGE_MOVE makes it remove the
            // original. A warning for partial completion is nonzero and therefore handled as a
            // failure below.
            result = AsInterface<IMAPIFolder>(parent.get())
                         ->CopyMessages(&list, nullptr, destination.get(), 0, nullptr,
                                        MESSAGE_MOVE);
        }
        // Disconnects before the notice is read, on failure as well as on success.
        connection.End();
        if (result != 0) {
            id.clear();
            return result;
        }
        // The store tells the new id of a moved message; without a notice
        // the old id holds only while it still opens.
        if (!notice.newId.empty()) {
            id = notice.newId;
        } else {
            MapiObject<IMessage> still(OpenMessage(id, MAPI_BEST_ACCESS));
            if (!still)
                id.clear();
        }
        return 0;
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::MAPI_MoveMail ERREUR CATCH ()");
        return kMapiCaught;
    }
}

} // namespace tvnDB
