// Which mapping reads and writes an item, by its kind.

#include "tessaro/adaptors/outlook/mapi_db_v2.h"

#include "tessaro/items/pyx_item.h"
#include "tessaro/toolbox/trace_log.h"

namespace tvnDB {

namespace {

// Nulling the pointer after Release keeps the caller from using or releasing the message again. A
// null place or an empty one is left as it is, so callers need not check first.
void ReleasePlace(IMessage** place) {
    if (place != nullptr && *place != nullptr) {
        (*place)->Release();
        *place = nullptr;
    }
}

} // namespace

// Guards ReadItemOfKind. The value behind found is written for kKindDest alone, so for other kinds
// the caller's variable keeps what it held before.
int CMAPIDBv2::ReadItem(ISynchronizableItem* item, int mode, int* found) {
    if (item == nullptr)
        return kMissingArgument;
    // A store that throws gives a result, never an exception to the caller.
    try {
        return ReadItemOfKind(item, mode, found);
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::ReadItem CATCH ERROR");
        return WithPcSourceBit(kMapiCaught);
    }
}

int CMAPIDBv2::ReadItemOfKind(ISynchronizableItem* item, int mode, int* found) {
    switch (item->GetcObjectType()) {
    case tvnItem::kKindMail:
    case tvnItem::kKindPost:
        return GetMailData(item, mode);
    case tvnItem::kKindContact:
        return GetContactData(item, mode);
    case tvnItem::kKindNotes:
        return GetNoteData(item, mode);
    case tvnItem::kKindCalendar:
        return GetCalendarData(item, mode);
    case tvnItem::kKindTask:
        return GetTaskData(item, mode);
    case tvnItem::kKindDistributionList:
        return GetDListData(item, mode);
    case tvnItem::kKindAttachment:
        return GetAttachedData(item, mode);
    case tvnItem::kKindDest: {
        // Starting from kSearchNotFound gives the caller a defined state even if GetDestData
        // returns early without setting one.
        int state = kSearchNotFound;
        const int result = GetDestData(item, &state);
        if (found != nullptr)
            *found = state;
        return result;
    }
    case tvnItem::kKindFolder:
        return GetFolderData(item);
    // A kind without a mapping counts as success and leaves the item unread.
    default:
        return 0;
    }
}

// The caller's open message may be consumed: for contacts and tasks *place is released and null on
// return, so test it again before using it.
int CMAPIDBv2::WriteItem(ISynchronizableItem* item, IMessage** place) {
    if (item == nullptr)
        return kMissingArgument;
    try {
        return WriteItemOfKind(item, place);
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::WriteItem CATCH ERROR");
        return WithPcSourceBit(kMapiCaught);
    }
}

int CMAPIDBv2::WriteItemOfKind(ISynchronizableItem* item, IMessage** place) {
    switch (item->GetcObjectType()) {
    case tvnItem::kKindMail:
    case tvnItem::kKindPost:
        return SetMailData(item, place);
    case tvnItem::kKindContact:
        // The contact writer opens the message by its id itself.
        ReleasePlace(place);
        return SetContactData(item);
    case tvnItem::kKindTask:
        // As with contacts, SetTaskData gets no message, so the one held by the caller is let go
        // before the write starts.
        ReleasePlace(place);
        return SetTaskData(item);
    case tvnItem::kKindNotes:
        return SetNoteData(item, place);
    case tvnItem::kKindCalendar:
        return SetCalendarData(item, place);
    case tvnItem::kKindDistributionList:
        return SetDListData(item, place);
    case tvnItem::kKindDest:
        // Recipients and attachments are rows of a message. UpdateAttached takes the kind to tell
        // them apart, and place is neither used nor released.
        return UpdateAttached(item, tvnItem::kKindDest);
    case tvnItem::kKindAttachment:
        return UpdateAttached(item, tvnItem::kKindAttachment);
    default:
        return 0;
    }
}

// The item must not be null. Anything other than kKindDest is added as an attachment.
int CMAPIDBv2::AddRowItem(ISynchronizableItem* item) {
    try {
        if (item->GetcObjectType() == tvnItem::kKindDest)
            return AddDest(item, u"");
        return AddAttached(item, 0);
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::AddRowItem CATCH ERROR");
        return WithPcSourceBit(kMapiCaught);
    }
}

int CMAPIDBv2::RemoveRowItem(const std::u16string& messageId, DWORD kind, DWORD row) {
    try {
        if (kind == tvnItem::kKindDest)
            return MAPI_RemoveDest(messageId, static_cast<LONG>(row));
        return MAPI_RemoveAttached(messageId, row);
    } catch (...) {
        TraceWrite(10, u"CMAPIDBv2::RemoveRowItem CATCH ERROR");
        return WithPcSourceBit(kMapiCaught);
    }
}

// Appends the rows found to list. The rows are gathered in a separate list because work may be the
// caller's own list, which the second listing still needs as plain work items.
int CMAPIDBv2::ListRowItems(ItemList& list, const std::u16string& parentId, int mode,
                            DWORD kindMask) {
    // The mails listed already serve as the work list; without them the
    // listings find the mails themselves.
    ItemList own;
    ItemList& work = (kindMask & tvnItem::kKindMail) != 0 ? list : own;
    ItemList found;
    int result = 0;
    if ((kindMask & tvnItem::kKindAttachment) != 0)
        result = GetAttachedList(work, found, parentId, mode);
    if ((kindMask & tvnItem::kKindDest) != 0)
        result = GetDestList(work, found, parentId, mode);
    // When list served as the work list, own is empty here, so the caller's mails survive.
    FreeList(own);
    // Splicing moves the nodes without copying, so the caller now owns the rows.
    list.splice(list.end(), found);
    return result;
}

} // namespace tvnDB
