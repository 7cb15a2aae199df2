/*
 * Supplies the default behaviour of a data source: state and argument checks, plus a few complete
 * algorithms built on the virtual calls. Listing by kind, transfer, copy, occurrence expansion and
 * tree comparison fetch and store through those calls, so they work on whatever a derived class
 * provides. Most operations depend on the open flag, which Open sets and Close clears after their
 * parameter checks pass. Where a default has nothing to deliver, it returns 0 and leaves the
 * output list as it was, which a caller sees as an empty result.
 */
#include "tessaro/datasources/cdb.h"

#include "tessaro/datasources/calendar_occurrences.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/folder.h"

#include <utility>

namespace tvnDB {

using tvnItem::CSuperItem;

CDB::CDB() = default;

CDB::~CDB() {
    // The base close only clears the flag; a derived source is already gone.
    if (open_)
        CDB::Close(0);
}

int CDB::CheckOpen() {
    return isOpen() ? 0 : kNotOpen;
}

// The flag changes only after the virtual check returns 0, so a derived class can refuse a mode by
// overriding OpenCheckParam alone. The path is passed to the check but not stored here; filePath_
// is set through SetFilePath.
int CDB::Open(DWORD mode, std::u16string path) {
    const int result = OpenCheckParam(mode, path);
    if (result == 0)
        open_ = true;
    return result;
}

// Closing a source that is not open returns kNotOpen, because the default parameter check is the
// open check.
int CDB::Close(DWORD word) {
    const int result = CloseCheckParam(word);
    if (result == 0)
        open_ = false;
    return result;
}

int CDB::OpenCheckParam(DWORD mode, const std::u16string&) {
    if (open_)
        return kAlreadyOpen;
    // FORCE_READ and FORCE_CREATE are compared as whole values, not as bits. Any other mode passes
    // if it carries at least one sample bit.
    if (mode == FORCE_READ)
        return 0;
    if (mode == FORCE_CREATE)
        return kMissingArgument;
    constexpr DWORD sampleBits = EMULATE_PIM_SECOND | EMULATE_PIM_FIRST | EMULATE_NOTHING |
                                 EMULATE_FILES_SECOND | EMULATE_FILES_FIRST;
    return (mode & sampleBits) != 0 ? 0 : kMissingArgument;
}

int CDB::CloseCheckParam(DWORD) {
    return CheckOpen();
}

bool CDB::isPasswordValid(const std::u16string&) {
    return false;
}

int CDB::SetPassword(const std::u16string& password) {
    password_ = password;
    return 0;
}

bool CDB::doesExist() {
    return true;
}
int CDB::Clean() {
    return 0;
}
int CDB::GetSupportMask(DWORD&) {
    return CheckOpen();
}
bool CDB::isOpen() {
    return open_;
}
bool CDB::isUnicode() {
    return true;
}

int CDB::SetFilePath(const std::u16string& path) {
    filePath_ = path;
    return 0;
}

int CDB::GetFilePath(std::u16string& path) {
    path = filePath_;
    return 0;
}

int CDB::GetItemList(SuperItemList& list, const std::u16string& parentId, int detail,
                     DWORD kindMask) {
    if (!isOpen())
        return kNotOpen;
    // Cleared only after the open check, so a closed source leaves the caller's list intact. The
    // getters append, so without this step old entries would mix with new ones.
    list.clear();
    using Getter = int (CDB::*)(SuperItemList&, const std::u16string&, int);
    // The row order fixes the order of kinds in the result, whatever the mask looks like. Pointers
    // to virtual members still dispatch dynamically, so a derived getter is the one that runs.
    static const std::pair<DWORD, Getter> getters[] = {
        {tvnItem::kKindFolder, &CDB::GetFolderList},
        {tvnItem::kKindMail, &CDB::GetMailList},
        {tvnItem::kKindPost, &CDB::GetPostList},
        {tvnItem::kKindFile, &CDB::GetFileList},
        {tvnItem::kKindNotes, &CDB::GetNotesList},
        {tvnItem::kKindSms, &CDB::GetSMSList},
        {tvnItem::kKindContact, &CDB::GetContactList},
        {tvnItem::kKindDest, &CDB::GetDestList},
        {tvnItem::kKindAttachment, &CDB::GetAttachedList},
        {tvnItem::kKindTask, &CDB::GetTaskList},
        {tvnItem::kKindCalendar, &CDB::GetCalendarList},
        {tvnItem::kKindBookmark, &CDB::GetBookMarkList},
        {tvnItem::kKindDistributionList, &CDB::GetDistributionListList},
    };
    for (const auto& [kindBit, getter] : getters) {
        if ((kindMask & kindBit) == 0)
            continue;
        // The first failing getter ends the listing; items appended by earlier getters stay in the
        // list alongside the error code.
        const int result = (this->*getter)(list, parentId, detail);
        if (result != 0)
            return result;
    }
    return 0;
}

int CDB::rGetItemList(SuperItemList&, const std::u16string&, int, DWORD) {
    return CheckOpen();
}
int CDB::GetMailList(SuperItemList&, const std::u16string&, int) {
    return CheckOpen();
}
int CDB::GetFolderList(SuperItemList&, const std::u16string&, int) {
    return CheckOpen();
}
int CDB::GetFileList(SuperItemList&, const std::u16string&, int) {
    return CheckOpen();
}
int CDB::GetBookMarkList(SuperItemList&, const std::u16string&, int) {
    return CheckOpen();
}
int CDB::GetContactList(SuperItemList&, const std::u16string&, int) {
    return CheckOpen();
}
int CDB::GetNotesList(SuperItemList&, const std::u16string&, int) {
    return CheckOpen();
}
int CDB::GetAttachedList(SuperItemList&, const std::u16string&, int) {
    return CheckOpen();
}
int CDB::GetDestList(SuperItemList&, const std::u16string&, int) {
    return CheckOpen();
}
int CDB::GetCalendarList(SuperItemList&, const std::u16string&, int) {
    return CheckOpen();
}
int CDB::GetTaskList(SuperItemList&, const std::u16string&, int) {
    return CheckOpen();
}
int CDB::GetSMSList(SuperItemList&, const std::u16string&, int) {
    return CheckOpen();
}
int CDB::GetPostList(SuperItemList&, const std::u16string&, int) {
    return CheckOpen();
}

// Checks the pointer but not the open state, unlike the search, remove and update defaults.
int CDB::InsertItem(CSuperItem* item) {
    return item == nullptr ? kMissingArgument : 0;
}

int CDB::MoveTo(CSuperItem* item, const std::u16string&) {
    return item == nullptr ? kMissingArgument : 0;
}

int CDB::SearchItem(const std::u16string& id, CSuperItem* item, int* state, int detail) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr || id.empty() || state == nullptr)
        return kMissingArgument;
    // The id is written into the caller's item before the search and stays there even when nothing
    // is found.
    item->SetcId(id);
    return SearchItem(item, state, detail);
}

// The return value tells whether the search could run, and *state tells whether it found the item.
// A miss is therefore 0 with kSearchNotFound, and callers must test both.
int CDB::SearchItem(CSuperItem* item, int* state, int) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr || state == nullptr)
        return kMissingArgument;
    *state = kSearchNotFound;
    return 0;
}

int CDB::RemoveItem(CSuperItem* item, DWORD) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr || item->GetId().empty())
        return kMissingArgument;
    return 0;
}

int CDB::RemoveItem(const std::u16string& id, DWORD kind, DWORD flags) {
    if (!isOpen())
        return kNotOpen;
    if (id.empty())
        return kMissingArgument;
    // Wraps the id so that the item overload does the work. The carrier lives on the stack, so an
    // override must not keep the pointer after returning.
    CSuperItem carrier(static_cast<int>(kind));
    carrier.SetcId(id);
    return RemoveItem(&carrier, flags);
}

int CDB::UpdateItem_ExtraLight(CSuperItem* item, const std::u16string& storedId) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr || storedId.empty())
        return kMissingArgument;
    return 0;
}

int CDB::UpdateItem(tvnItem::CPyxItem* item) {
    if (!isOpen())
        return kNotOpen;
    return item == nullptr ? kMissingArgument : 0;
}

// The qualified call stays in the base checks: a derived UpdateItem_ExtraLight is not reached from
// here, so a class that needs a real full update must override this overload too.
int CDB::UpdateItem(CSuperItem* item, const std::u16string& storedId, DWORD) {
    return CDB::UpdateItem_ExtraLight(item, storedId);
}

int CDB::UpdateFileSystemId(const std::u16string&, const std::u16string&) {
    return 0;
}
int CDB::ForceSave() {
    return 0;
}
int CDB::beginTransaction() {
    return 0;
}
int CDB::CommitTransaction() {
    return 0;
}

// The commit runs on the calling thread and is finished when this returns.
int CDB::CommitTransactionThreaded() {
    CommitTransaction();
    return 0;
}

int CDB::RollBackTransaction() {
    return 0;
}

// The ids are not used as a filter: every root counts as active.
int CDB::GetActiveRoot(IdList, SuperItemList& list) {
    GetAllRoot(list);
    return 0;
}

int CDB::GetAllRoot(SuperItemList&) {
    return CheckOpen();
}
int CDB::GetDefaultFolder(std::u16string&, int) {
    return CheckOpen();
}
int CDB::SetDefaultFolder(const std::u16string&, int) {
    return CheckOpen();
}
int CDB::RemoveAllItem(DWORD, const std::u16string&) {
    return CheckOpen();
}
int CDB::RemoveAllFolders(DWORD) {
    return CheckOpen();
}
int CDB::Compress() {
    return CheckOpen();
}
int CDB::TransferDefaultFoldersId(CDB*) {
    return 0;
}
int CDB::FindSMTPAddress(const std::u16string&) {
    return CheckOpen();
}
// Results are appended; the caller's list is not cleared. The bounds apply to recurring entries
// alone, so a single entry is passed on whatever its date.
int CDB::GetClonedItemsList(SuperItemList& list, Time64Value start, Time64Value stop) {
    SuperItemList entries;
    GetItemList(entries, u"ALL", 1, tvnItem::kKindCalendar);
    for (const CSuperItem& wrapped : entries) {
        const auto* entry = dynamic_cast<const tvnItem::CCalendarItem*>(wrapped.GetItem());
        // The cast also yields null when the wrapper holds no calendar item; such a wrapper is
        // passed through unchanged.
        if (entry == nullptr || entry->GetcIsRecurring() == 0) {
            list.push_back(wrapped);
            continue;
        }
        for (const auto& occurrence : CloneOccurrences(*entry, start.Get(), stop.Get())) {
            CSuperItem copy(tvnItem::kKindCalendar);
            // The occurrence belongs to the temporary vector, which dies after the loop, so its
            // content is assigned into the item the new wrapper owns.
            static_cast<ISynchronizableItem&>(*copy.GetItem()) = *occurrence;
            list.push_back(std::move(copy));
        }
    }
    return 0;
}

int CDB::GetDistributionListList(SuperItemList&, const std::u16string&, int) {
    return CheckOpen();
}
int CDB::UpdateItem(DWORD) {
    return 0;
}
int CDB::GetMySize(std::uint64_t&) {
    return 0;
}

int CDB::TransferItem(CSuperItem* item, CDB* target, DWORD /*word*/, int transferType) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr || target == nullptr)
        return kMissingArgument;
    // Saved before the search, which receives the same item to fill, because an update in the
    // target must address the id the caller asked for.
    const std::u16string storedId = item->GetId();
    int state = 0;
    const int searched = SearchItem(item, &state, 1);
    // The transferred copy starts in step and unmoved, whether found or not.
    item->SetcState(1);
    item->SetcMoved(0);
    if (item->GetKind() == tvnItem::kKindFolder) {
        if (auto* folder = dynamic_cast<tvnItem::CFolder*>(item->GetItem()))
            folder->SetcSync(0x1000000);
    }
    // The marks above are already set on the caller's item when an error is returned here. A
    // failed search takes precedence over a missing item.
    if (searched != 0)
        return searched;
    if (state != kSearchFound)
        return kItemNotInSource;
    // The target's own virtual call decides whether it is open and accepts the item. A type other
    // than 1 or 2 stores nothing and returns 0 with the item loaded.
    if (transferType == 1)
        return target->InsertItem(item);
    if (transferType == 2)
        return target->UpdateItem(item, storedId, 1);
    return 0;
}

int CDB::GetInternetIdList(std::vector<std::u16string>&) {
    return CheckOpen();
}
int CDB::GetInternetIdCount(const std::u16string&, DWORD&) {
    return CheckOpen();
}

// This and StopListening check the state without changing listening_: starting twice gives
// kAlreadyListening, stopping while idle gives kNotListening.
int CDB::StartListening(IdList) {
    if (!isOpen())
        return kNotOpen;
    if (listening_)
        return kAlreadyListening;
    return 0;
}

int CDB::StopListening() {
    if (!isOpen())
        return kNotOpen;
    if (!listening_)
        return kNotListening;
    return 0;
}

// Borrows the open and listening checks. The qualified call matters: a virtual one would run a
// derived StopListening and could end the listening on each pop.
int CDB::PopItem(DWORD, DWORD) {
    return CDB::StopListening();
}
int CDB::PopItem(DWORD&) {
    return CDB::StopListening();
}
int CDB::EmulateUsersAction(CSuperItem) {
    return CDB::StopListening();
}

int CDB::CopyItem(CSuperItem* sourceItem, CSuperItem* targetItem) {
    if (!isOpen())
        return kNotOpen;
    if (sourceItem == nullptr || targetItem == nullptr)
        return kMissingArgument;
    // The search fills this scratch item, so the caller's source item is not used as the output.
    CSuperItem found(sourceItem->GetKind());
    sourceItem->TransfertId(found);
    int state = 0;
    const int searched = SearchItem(&found, &state, 1);
    if (searched != 0)
        return searched;
    if (state == kSearchNotFound)
        return kSearchNotFound;
    // Must follow the search, which needs the source's id; from here on the copy carries the id
    // and parent prepared in targetItem.
    found.SetcId(targetItem->GetId());
    found.SetcIdParent(targetItem->GetIdParent());
    const int inserted = InsertItem(&found);
    // The target receives the full content only once the insert succeeded; after a failure it is
    // as the caller passed it.
    if (inserted == 0)
        *targetItem = found;
    return inserted;
}

int CDB::GetEstimatedStoreSize(DWORD&, const SuperItemList&, DWORD) {
    return 0;
}
int CDB::GetDefaultFolderByItem(tvnItem::CPyxItem*, int&, std::u16string&) {
    return 0;
}

// Without a progress object there is nobody to ask, so the answer is false.
bool CDB::isInCancelState() const {
    return progress != nullptr && progress->IsCancelled();
}

// Compares counts, not names or contents, and descends by the first source's folder ids, so both
// sources must use the same ids for the shapes to line up. A folder without subfolders ends the
// recursion.
bool CDB::FolderTreesMatch(CDB* first, CDB* second, const std::u16string& parentId) {
    SuperItemList firstItems;
    SuperItemList secondItems;
    first->GetItemList(firstItems, parentId, 1, kEveryStoredKind);
    second->GetItemList(secondItems, parentId, 1, kEveryStoredKind);
    if (firstItems.size() != secondItems.size())
        return false;
    // Equal totals can hide a different mix: 2 folders and 5 mails against 3 folders and 4 mails
    // are both 7 items, and only the folder count tells them apart.
    SuperItemList firstFolders;
    SuperItemList secondFolders;
    first->GetFolderList(firstFolders, parentId, 1);
    second->GetFolderList(secondFolders, parentId, 1);
    if (firstFolders.size() != secondFolders.size())
        return false;
    for (const CSuperItem& folder : firstFolders) {
        if (!FolderTreesMatch(first, second, folder.GetId()))
            return false;
    }
    return true;
}

// *equal is written only once the arguments and both open states pass. A difference is a normal
// outcome: 0 is returned with *equal false.
int CDB::IsEqual(CDB* first, CDB* second, bool* equal) {
    if (first == nullptr || second == nullptr || equal == nullptr)
        return kMissingArgument;
    if (!first->isOpen() || !second->isOpen())
        return kNotOpen;
    *equal = true;
    // Each pass walks only the roots of its from side. If first has no roots, the forward pass
    // checks nothing, and the reverse pass is what looks at second's roots.
    const std::pair<CDB*, CDB*> directions[] = {{first, second}, {second, first}};
    for (const auto& [from, to] : directions) {
        SuperItemList roots;
        from->GetActiveRoot({}, roots);
        for (const CSuperItem& root : roots) {
            if (!FolderTreesMatch(from, to, root.GetId())) {
                *equal = false;
                return 0;
            }
        }
    }
    return 0;
}

int CDB::UnDouble(SuperItemList& list) {
    // unique() drops only neighbouring equals, so sorting has to come first: B, A, B becomes A, B,
    // B and then A, B. The list sort is stable, so among equal items the earliest one survives.
    // The original order is lost.
    list.sort();
    list.unique();
    return 0;
}

} // namespace tvnDB
