/*
 * Makes two sources look like one: a source that must exist and an optional next one, which may be
 * a chain itself. Writes are routed by the kinds each member supports and go to the next source
 * only when the first did not take them, while listings are merged from both. Since a folder's
 * children may be spread over both members, subfolder counts found in one are topped up from the
 * other. Here source_ is used without a null check, whereas next_ is tested before use.
 */
#include "tessaro/datasources/chained_source.h"

#include "tessaro/datasources/item_factory.h"
#include "tessaro/items/folder.h"

namespace tvnDB {

namespace {

// Marks a member that was not written to; never leaves the chain.
constexpr int kNotRouted = 0x100C3;

// A folder needs a member that supports folders and also at least one kind the folder holds: a
// mask of folder and mail takes a mail folder but not a contact folder.
bool MaskTakes(DWORD mask, DWORD kinds, DWORD folderKinds) {
    return (mask & kinds) != 0 && (mask & folderKinds) != 0;
}

} // namespace

// Stores the pointers as given. The members are not deleted with each call to Close but by
// FreeChainedDB, which takes the whole chain apart.
CChainedDB::CChainedDB(IDB* source, IDB* nextSource) : source_(source), next_(nextSource) {}

int CChainedDB::GetSupportMask(DWORD& mask) {
    DWORD sourceMask = 0;
    DWORD nextMask = 0;
    const int result = GetChildSupportMasks(sourceMask, nextMask);
    // The union of both masks: a kind counts as supported when either member takes it. It is
    // written on failure too, so check the result before using it.
    mask = sourceMask | nextMask;
    return result;
}

DWORD CChainedDB::Route(const ISynchronizableItem* item) {
    if (item == nullptr)
        return kMissingArgument;
    const auto kinds = static_cast<DWORD>(item->GetcObjectType());
    // All bits set makes the folder test pass for an item that is not a folder, leaving its own
    // kind to decide.
    DWORD folderKinds = ~DWORD{0};
    if (const auto* folder = dynamic_cast<const tvnItem::CFolder*>(item))
        folderKinds = static_cast<DWORD>(folder->GetcItemType());
    DWORD route = 0;
    DWORD mask = 0;
    // A member that cannot report its mask is left out of the route; the query's error is not
    // passed on.
    if (source_->GetSupportMask(mask) == 0 && MaskTakes(mask, kinds, folderKinds))
        route |= kRouteSource;
    if (next_ != nullptr && next_->GetSupportMask(mask) == 0 && MaskTakes(mask, kinds, folderKinds))
        route |= kRouteNext;
    return route;
}

// Shared path of insert, update and remove. The source is tried first, and the next one only if
// the source failed or was not routed to; one success is enough. The word holds the update word or
// the removal flags, depending on the operation.
int CChainedDB::WriteToMembers(Write write, ISynchronizableItem* item,
                               const std::u16string& storedId, DWORD word) {
    if (!isOpen())
        return kNotOpen;
    if (item == nullptr)
        return kMissingArgument;
    auto apply = [&](IDB* member) {
        switch (write) {
        case Write::Insert:
            return member->InsertItem(item);
        case Write::Update:
            return member->UpdateItem(item, storedId, word);
        case Write::Remove:
            return member->RemoveItem(item, word);
        }
        return kNotRouted;
    };
    const DWORD route = Route(item);
    const int first = (route & kRouteSource) ? apply(source_) : kNotRouted;
    int second = kNotRouted;
    // kNotRouted is nonzero too, so a kind that only the next source takes gets through here.
    if (next_ != nullptr && (route & kRouteNext) && first != 0)
        second = apply(next_);
    if (first == 0 || second == 0)
        return 0;
    // An item no member takes is not written anywhere: that is a failure.
    if (first == kNotRouted && second == kNotRouted)
        return kKindNotSupported;
    // When both were tried and failed, the source's code is reported; the next source's code is
    // used only if the source was never asked.
    return first != kNotRouted ? first : second;
}

int CChainedDB::InsertItem(ISynchronizableItem* item) {
    return WriteToMembers(Write::Insert, item, {}, 0);
}

// Asks only members whose mask includes the item's kind, and the next source only if the first did
// not find the item. The outcome is in the low part of state; the result tells only whether the
// search itself worked.
int CChainedDB::SearchItem(ISynchronizableItem* item, int& state, int detail) {
    if (item == nullptr)
        return kMissingArgument;
    DWORD sourceMask = 0;
    DWORD nextMask = 0;
    if (int result = GetChildSupportMasks(sourceMask, nextMask))
        return result;
    const auto kind = static_cast<DWORD>(item->GetcObjectType());
    const bool isFolder = item->GetcObjectType() == tvnItem::kKindFolder;
    state = 0;
    int result = 0;
    if (sourceMask & kind)
        result = source_->SearchItem(item, state, detail);
    if (next_ != nullptr && (nextMask & kind) && LowCode(state) != kSearchFound) {
        result = next_->SearchItem(item, state, detail);
        // The folder came from the next source, so its count lacks the subfolders held by the
        // first.
        if (isFolder && LowCode(state) == kSearchFound) {
            ItemList found{item};
            CorrectFolderSubFolders(found, source_, detail);
        }
        return result;
    }
    if (LowCode(state) == kSearchFound) {
        if (isFolder) {
            ItemList found{item};
            CorrectFolderSubFolders(found, next_, detail);
        }
    } else {
        // Also covers the case where no member takes this kind and state is still the 0 set above.
        state = kSearchNotFound;
    }
    return result;
}

int CChainedDB::SearchFolderByName(tvnItem::CFolder*, int&) {
    return 0;
}

int CChainedDB::UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD updateWord) {
    // Tested ahead of the open state, so an empty stored id gives kMissingArgument even on a
    // closed chain.
    if (storedId.empty())
        return kMissingArgument;
    return WriteToMembers(Write::Update, item, storedId, updateWord);
}

// Opens the chain's base, the source and the next source in that order and stops at the first
// failure, whose code is returned.
int CChainedDB::Open(DWORD mode, std::u16string path) {
    int result = IDB::Open(mode, path);
    if (result == 0) {
        result = source_->Open(mode, path);
        if (result == 0 && next_ != nullptr)
            result = next_->Open(mode, path);
    }
    // Raised even after a failure, because the Close below lowers it again and also closes
    // whatever was opened. An already-open result is exempt: without that, a second Open would
    // shut a chain that is in use.
    SetOpenFlag(true);
    if (result != 0 && LowCode(result) != kAlreadyOpen)
        Close();
    return result;
}

// The members are closed only if the base close succeeds, but the next source is closed even when
// closing the first failed. The flag is lowered in every case.
int CChainedDB::Close() {
    int result = IDB::Close();
    if (result == 0) {
        result = source_->Close();
        if (next_ != nullptr)
            result = next_->Close();
    }
    SetOpenFlag(false);
    return result;
}

// Adds the number of subfolders the other member lists for each folder: a count of 2 with 3 listed
// elsewhere becomes 5. It adds to the present value, so running it twice over the same folders
// would count them twice.
void CChainedDB::CorrectFolderSubFolders(ItemList& list, IDB* other, int detail) {
    // Identity detail carries no corrected counts. This also ends the recursion: the listing below
    // asks for identity detail, so if other is a chain, its own correction returns at once.
    if (detail == kDetailIdentity || other == nullptr)
        return;
    for (ISynchronizableItem* item : list) {
        auto* folder = dynamic_cast<tvnItem::CFolder*>(item);
        if (folder == nullptr)
            continue;
        ItemList subFolders;
        if (other->GetItemList(subFolders, folder->GetcId(), kDetailIdentity,
                               tvnItem::kKindFolder) == 0)
            folder->SetcSubFolders(folder->GetcSubFolders() + static_cast<int>(subFolders.size()));
        // The listed items go back to the member that produced them, also after a failed listing,
        // which may have left some in the list.
        other->FreeList(subFolders);
    }
}

namespace {

// Only a member that answers it has no such folder is clear of it: one whose search
// fails too may hold it all the same.
bool LacksFolder(IDB* member, const std::u16string& folderId) {
    // These values do not name one folder that a member could lack, so the answer is false and a
    // listing failure stands.
    if (folderId.empty() || folderId == u"ALL" || folderId == u"ROOT")
        return false;
    tvnItem::CFolder folder;
    folder.SetcId(folderId);
    int state = 0;
    return member->SearchItem(&folder, state, kDetailIdentity) == 0 &&
           LowCode(state) != kSearchFound;
}

} // namespace

// The correction runs before the splice, while the list holds only this member's items; afterwards
// it would also touch items of the other. Splicing moves the entries without copying and leaves
// the local list empty. Items gathered before a failure are handed over as well.
int CChainedDB::ListMember(IDB* member, IDB* other, ItemList& out, const std::u16string& parentId,
                           int detail, DWORD kindMask) {
    ItemList listed;
    int result = member->GetItemList(listed, parentId, detail, kindMask);
    CorrectFolderSubFolders(listed, other, detail);
    out.splice(out.end(), listed);
    return result;
}

// The next source is asked even if the first failed, so the caller may get some roots together
// with an error. If both fail, the first code is returned.
int CChainedDB::GetAllRoot(ItemList& out) {
    FreeList(out);
    ItemList roots;
    int result = source_->GetAllRoot(roots);
    CorrectFolderSubFolders(roots, next_, kDetailFull);
    out.splice(out.end(), roots);
    if (next_ == nullptr)
        return result;
    // The list can be reused because the splice above has emptied it.
    int nextResult = next_->GetAllRoot(roots);
    CorrectFolderSubFolders(roots, source_, kDetailFull);
    out.splice(out.end(), roots);
    return result != 0 ? result : nextResult;
}

int CChainedDB::GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) {
    DWORD sourceMask = 0;
    DWORD nextMask = 0;
    // Done before the output is cleared, so a failure to get the masks leaves the caller's list as
    // it was.
    int result = GetChildSupportMasks(sourceMask, nextMask);
    if (result != 0)
        return result;
    FreeList(out);
    // A member without any of the wanted kinds is not asked at all, and therefore cannot fail the
    // listing.
    if (kindMask & sourceMask)
        result = ListMember(source_, next_, out, parentId, detail, kindMask);
    // A member that failed to list a folder of its own fails the whole list,
    // whatever the other lists: a caller told it succeeded would take what it
    // missed for deleted. A folder of the other member is no failure of its.
    if (result != 0 && LacksFolder(source_, parentId))
        result = 0;
    if (next_ != nullptr && (kindMask & nextMask)) {
        const int nextResult = ListMember(next_, source_, out, parentId, detail, kindMask);
        // An error of the source that survived the check above takes precedence over the next
        // source's result.
        if (result == 0)
            result = nextResult;
    }
    return result;
}

int CChainedDB::RemoveItem(ISynchronizableItem* item, DWORD flags) {
    return WriteToMembers(Write::Remove, item, {}, flags);
}

// Builds a temporary item so that removal by id can use the same routing by kind. A kind for which
// no item can be created is reported as a missing argument.
int CChainedDB::RemoveItem(std::u16string id, DWORD kind, DWORD flags) {
    ISynchronizableItem* item = CreateItemByType(kind);
    if (item == nullptr)
        return kMissingArgument;
    item->SetcId(id);
    int result = RemoveItem(item, flags);
    // Released whether or not the removal worked, since nothing else holds the temporary item.
    source_->FreeItem(item);
    return result;
}

// The next source is cleared only after the first has given its mask and, if asked, cleared its
// own items, so a failure in the first leaves the next untouched.
int CChainedDB::RemoveAllItem(DWORD kindMask, std::u16string parentId) {
    DWORD mask = 0;
    int maskResult = source_->GetSupportMask(mask);
    // Tells a successful removal from one that no member was asked to do; both leave first and
    // second at 0.
    bool asked = false;
    int first = 0;
    if (maskResult == 0 && (mask & kindMask)) {
        first = source_->RemoveAllItem(kindMask, parentId);
        asked = true;
    }
    int second = 0;
    if (maskResult == 0 && first == 0 && next_ != nullptr && next_->GetSupportMask(mask) == 0 &&
        (mask & kindMask)) {
        second = next_->RemoveAllItem(kindMask, parentId);
        asked = true;
    }
    if (second != 0)
        return second;
    if (first != 0)
        return first;
    if (maskResult != 0)
        return maskResult;
    return asked ? 0 : kKindNotSupported;
}

// Works like RemoveAllItem, except that it refuses a closed chain itself and returns an error from
// the next source's mask query.
int CChainedDB::RemoveAllFolders(DWORD kindMask) {
    if (!isOpen())
        return kNotOpen;
    DWORD mask = 0;
    bool asked = false;
    int result = source_->GetSupportMask(mask);
    if (result == 0 && (mask & kindMask)) {
        result = source_->RemoveAllFolders(kindMask);
        asked = true;
    }
    if (result == 0 && next_ != nullptr) {
        result = next_->GetSupportMask(mask);
        if (result == 0 && (mask & kindMask)) {
            result = next_->RemoveAllFolders(kindMask);
            asked = true;
        }
    }
    if (result == 0 && !asked)
        return kKindNotSupported;
    return result;
}

// The first member that knows a default folder wins; the next source is a fallback for any failure
// of the first.
int CChainedDB::GetDefaultFolder(std::u16string& id, int code) {
    int result = source_->GetDefaultFolder(id, code);
    if (result != 0 && next_ != nullptr)
        result = next_->GetDefaultFolder(id, code);
    return result;
}

int CChainedDB::SetDefaultFolder(std::u16string id, int code) {
    int result = source_->SetDefaultFolder(id, code);
    // Success and not found both pass the call on, because the folder may belong to the next
    // source. Any other error stops here. Once the next source is asked, its result is the one
    // returned.
    if ((result == 0 || LowCode(result) == kSearchNotFound) && next_ != nullptr)
        result = next_->SetDefaultFolder(id, code);
    return result;
}

int CChainedDB::GetClonedItemsList(ItemList&, std::int64_t, std::int64_t) {
    return 0;
}

// Both members add to the same set, so an id present in both appears once.
int CChainedDB::GetInternetIdList(std::set<std::u16string>& out) {
    int result = source_->GetInternetIdList(out);
    if (result == 0 && next_ != nullptr)
        result = next_->GetInternetIdList(out);
    return result;
}

int CChainedDB::GetInternetIdCount(std::u16string id, std::uint32_t& count) {
    std::uint32_t sourceCount = 0;
    std::uint32_t nextCount = 0;
    int result = source_->GetInternetIdCount(id, sourceCount);
    if (result == 0 && next_ != nullptr)
        result = next_->GetInternetIdCount(id, nextCount);
    // The counts are added, so an id found once in each member gives 2. On failure the caller's
    // count is left unchanged.
    if (result == 0)
        count = sourceCount + nextCount;
    return result;
}

// It is enough that the chain's base or one of the members accepts the password.
bool CChainedDB::isPasswordValid(std::u16string password) {
    if (IDB::isPasswordValid(password) || source_->isPasswordValid(password))
        return true;
    return next_ != nullptr && next_->isPasswordValid(password);
}

// The next source gets the password only after the first has accepted it, so an error can leave
// the members with different passwords.
int CChainedDB::SetPassword(std::u16string password) {
    IDB::SetPassword(password);
    int result = source_->SetPassword(password);
    if (result == 0 && next_ != nullptr)
        result = next_->SetPassword(password);
    return result;
}

// Moves the item within the first member that holds it. If the source fails to search or to move,
// the next source still gets its chance.
int CChainedDB::MoveTo(ISynchronizableItem* item, std::u16string targetParentId) {
    if (item == nullptr)
        return kMissingArgument;
    int state = 0;
    int result = source_->SearchItem(item, state, kDetailFull);
    // Keeps apart a source that answered it has no such item and one whose search failed; the
    // final return depends on the difference.
    const bool sourceLacksItem = result == 0 && LowCode(state) != kSearchFound;
    if (result == 0 && !sourceLacksItem)
        result = source_->MoveTo(item, targetParentId);
    else if (sourceLacksItem)
        result = kSearchNotFound;
    if (result == 0 || next_ == nullptr)
        return result;
    // Reset so that a found state left over from the source cannot be taken for the next source's
    // answer.
    state = 0;
    const int nextSearch = next_->SearchItem(item, state, kDetailFull);
    if (nextSearch != 0)
        return nextSearch;
    if (LowCode(state) == kSearchFound)
        return next_->MoveTo(item, targetParentId);
    // Nothing was moved: the source's own failure says why, unless it did
    // not hold the item either.
    return sourceLacksItem ? kItemNotInSource : result;
}

// A failure in the source does not keep the filter from the next one. If both fail, the next
// source's code is returned, the reverse of ResetFilters.
int CChainedDB::AddFilter(const IDBFilter* filter, DWORD kindMask) {
    DWORD mask = 0;
    int first = 0;
    if (source_->GetSupportMask(mask) == 0 && (mask & kindMask))
        first = source_->AddFilter(filter, kindMask);
    if (next_ == nullptr)
        return first;
    int second = next_->AddFilter(filter, kindMask);
    return second != 0 ? second : first;
}

// Both members are reset even if the first fails, and the first error is the one reported.
int CChainedDB::ResetFilters() {
    int first = source_->ResetFilters();
    int second = next_ != nullptr ? next_->ResetFilters() : 0;
    return first != 0 ? first : second;
}

int CChainedDB::GetFiltersList(DBFilterList& out) {
    FreeFilterList(out);
    int first = source_->GetFiltersList(out);
    if (next_ == nullptr)
        return first;
    // A separate list is needed because a next source that is a chain begins by freeing the list
    // it is given, which would drop the entries already gathered.
    DBFilterList more;
    int second = next_->GetFiltersList(more);
    out.splice(out.end(), more);
    return second != 0 ? second : first;
}

int CChainedDB::ResolvePath(std::u16string, std::u16string&) {
    return 0;
}

// Sums the members, so 300 and 200 give 500. The next source is skipped after a failure, and size
// then holds only what the first reported. Both are given the same folder list.
int CChainedDB::GetEstimatedStoreSize(std::uint32_t& size, ItemList& folders, std::uint32_t word) {
    size = 0;
    std::uint32_t part = 0;
    int result = source_->GetEstimatedStoreSize(part, folders, word);
    size += part;
    if (result == 0 && next_ != nullptr) {
        // Cleared so that a member that fails without writing its size does not add the first
        // one's again.
        part = 0;
        result = next_->GetEstimatedStoreSize(part, folders, word);
        size += part;
    }
    return result;
}

// Passed to both members as well as the chain's base, since the chain delegates its work to them.
void CChainedDB::SetCancelStateChecker(CancelStateChecker checker, std::uintptr_t userData) {
    IDB::SetCancelStateChecker(checker, userData);
    source_->SetCancelStateChecker(checker, userData);
    if (next_ != nullptr)
        next_->SetCancelStateChecker(checker, userData);
}

int CChainedDB::GetDefaultFolderByItem(ISynchronizableItem*, int&, std::u16string&) {
    return 0;
}
int CChainedDB::fGetTypedList(ItemList&, std::u16string, int, DWORD) {
    return 0;
}
int CChainedDB::ReservedChainOperation() {
    return 0;
}

// Asks the members themselves instead of the chain's own flag, so it notices one that was closed
// separately.
int CChainedDB::CheckOpened() {
    if (!source_->isOpen())
        return kNotOpen;
    if (next_ != nullptr && !next_->isOpen())
        return kNotOpen;
    return 0;
}

// Both masks start at 0, so without a next source its mask matches no kind and callers skip it.
// The next source is not queried once the first has failed.
int CChainedDB::GetChildSupportMasks(DWORD& sourceMask, DWORD& nextMask) {
    sourceMask = 0;
    nextMask = 0;
    int result = source_->GetSupportMask(sourceMask);
    if (result == 0 && next_ != nullptr)
        result = next_->GetSupportMask(nextMask);
    return result;
}

// Empties the source, then lets a next source that is a chain do the same, and so on to the end,
// where the last plain source is emptied directly. The cast yields null for a null next_, so no
// test is needed before it.
int CChainedDB::CleanUp() {
    int result = source_->RemoveAllItem(~DWORD{0}, u"ALL");
    if (auto* chain = dynamic_cast<CChainedDB*>(next_))
        return chain->CleanUp();
    if (next_ != nullptr)
        result = next_->RemoveAllItem(~DWORD{0}, u"ALL");
    return result;
}

// Deletes a whole chain depth first, including chains in either position, and sets the caller's
// pointer to null. A plain source is just deleted, and null is harmless. A source must appear only
// once in the structure, or it would be deleted twice.
void FreeChainedDB(IDB*& source) {
    if (auto* chain = dynamic_cast<CChainedDB*>(source)) {
        // The member pointers are read and freed while the chain object still exists; it is
        // deleted only afterwards.
        IDB* first = chain->GetSource();
        IDB* next = chain->GetNextSource();
        FreeChainedDB(first);
        FreeChainedDB(next);
    }
    delete source;
    source = nullptr;
}

} // namespace tvnDB
