/*
 * Passes data source calls on to one of two members, chosen when the source is opened. Open
 * records the member that succeeded in active_, and Forward uses that record to route later calls,
 * handing back the member's own code or kNotOpen when no member has been chosen. Close does not
 * reset the choice, so calls made after it still reach the same member. Setting the cancel checker
 * works without a choice and reaches both members.
 */
#include "tessaro/datasources/routed_source.h"

#include <utility>

namespace tvnDB {

// Either member may be null: Open and SetCancelStateChecker skip it, and deleting a null pointer
// does nothing.
CRouterDB::CRouterDB(IDB* primary, IDB* fallback, bool ownsMembers)
    : primary_(primary), fallback_(fallback), ownsMembers_(ownsMembers) {}

// Owned members are both deleted, whichever was opened, so they must be two distinct objects made
// with new. Without ownership they have to outlive the router's use of them.
CRouterDB::~CRouterDB() {
    if (!ownsMembers_)
        return;
    delete primary_;
    delete fallback_;
}

IDB* CRouterDB::Active() const {
    if (active_ == 1)
        return primary_;
    if (active_ == 2)
        return fallback_;
    return nullptr;
}

// The call runs at most once and before Forward returns. That is why the callers below may capture
// their parameters by reference and move strings out of them.
template <typename Call> int CRouterDB::Forward(Call&& call) {
    IDB* active = Active();
    return active != nullptr ? call(*active) : kNotOpen;
}

// When both members fail, the caller gets the fallback's code: 0x10004 from the primary and
// 0x10009 from the fallback give 0x10009. The primary's code is returned only if there is no
// fallback, and kNotOpen if there is neither. After a Close the primary is tried first again, even
// if the fallback was in use before.
int CRouterDB::Open(DWORD mode, std::u16string path) {
    // Opening again would open the fallback too and leave the primary open.
    if (isOpen())
        return kAlreadyOpen;
    int result = kNotOpen;
    if (primary_ != nullptr) {
        // The path is copied here and not moved, since the fallback needs it if this fails.
        result = primary_->Open(mode, path);
        if (result == 0) {
            active_ = 1;
            return 0;
        }
    }
    if (fallback_ != nullptr) {
        result = fallback_->Open(mode, path);
        if (result == 0)
            active_ = 2;
    }
    return result;
}

// Asks the member itself, because active_ stays set after Close and so does not tell whether the
// source is open. Open depends on this to allow opening again.
bool CRouterDB::isOpen() {
    IDB* active = Active();
    return active != nullptr ? active->isOpen() : IDB::isOpen();
}

int CRouterDB::Close() {
    return Forward([&](IDB& active) { return active.Close(); });
}

int CRouterDB::GetSupportMask(DWORD& mask) {
    return Forward([&](IDB& active) { return active.GetSupportMask(mask); });
}

int CRouterDB::InsertItem(ISynchronizableItem* item) {
    return Forward([&](IDB& active) { return active.InsertItem(item); });
}

int CRouterDB::SearchItem(ISynchronizableItem* item, int& state, int detail) {
    return Forward([&](IDB& active) { return active.SearchItem(item, state, detail); });
}

int CRouterDB::SearchFolderByName(tvnItem::CFolder* folder, int& state) {
    return Forward([&](IDB& active) { return active.SearchFolderByName(folder, state); });
}

int CRouterDB::UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD updateWord) {
    return Forward(
        [&](IDB& active) { return active.UpdateItem(item, std::move(storedId), updateWord); });
}

int CRouterDB::GetAllRoot(ItemList& out) {
    return Forward([&](IDB& active) { return active.GetAllRoot(out); });
}

int CRouterDB::GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) {
    return Forward([&](IDB& active) {
        return active.GetItemList(out, std::move(parentId), detail, kindMask);
    });
}

int CRouterDB::RemoveItem(ISynchronizableItem* item, DWORD flags) {
    return Forward([&](IDB& active) { return active.RemoveItem(item, flags); });
}

// Removal by id is not forwarded: report it, rather than claim success.
int CRouterDB::RemoveItem(std::u16string, DWORD, DWORD) {
    return kKindNotSupported;
}

int CRouterDB::RemoveAllItem(DWORD kindMask, std::u16string parentId) {
    return Forward(
        [&](IDB& active) { return active.RemoveAllItem(kindMask, std::move(parentId)); });
}

int CRouterDB::RemoveAllFolders(DWORD kindMask) {
    return Forward([&](IDB& active) { return active.RemoveAllFolders(kindMask); });
}

int CRouterDB::GetDefaultFolder(std::u16string& id, int code) {
    return Forward([&](IDB& active) { return active.GetDefaultFolder(id, code); });
}

int CRouterDB::SetDefaultFolder(std::u16string id, int code) {
    return Forward([&](IDB& active) { return active.SetDefaultFolder(std::move(id), code); });
}

int CRouterDB::GetClonedItemsList(ItemList& out, std::int64_t start, std::int64_t stop) {
    return Forward([&](IDB& active) { return active.GetClonedItemsList(out, start, stop); });
}

int CRouterDB::GetInternetIdList(std::set<std::u16string>& out) {
    return Forward([&](IDB& active) { return active.GetInternetIdList(out); });
}

int CRouterDB::GetInternetIdCount(std::u16string id, std::uint32_t& count) {
    return Forward([&](IDB& active) { return active.GetInternetIdCount(std::move(id), count); });
}

int CRouterDB::MoveTo(ISynchronizableItem* item, std::u16string targetParentId) {
    return Forward([&](IDB& active) { return active.MoveTo(item, std::move(targetParentId)); });
}

int CRouterDB::ResolvePath(std::u16string path, std::u16string& id) {
    return Forward([&](IDB& active) { return active.ResolvePath(std::move(path), id); });
}

int CRouterDB::SendItems(ItemList& items) {
    return Forward([&](IDB& active) { return active.SendItems(items); });
}

// Both members get the checker, not just the active one, so it can be set before Open and is in
// place whichever member opens.
void CRouterDB::SetCancelStateChecker(CancelStateChecker checker, std::uintptr_t userData) {
    IDB::SetCancelStateChecker(checker, userData);
    if (primary_ != nullptr)
        primary_->SetCancelStateChecker(checker, userData);
    if (fallback_ != nullptr)
        fallback_->SetCancelStateChecker(checker, userData);
}

int CRouterDB::GetDefaultFolderByItem(ISynchronizableItem*, int&, std::u16string&) {
    return 0;
}
int CRouterDB::fGetTypedList(ItemList&, std::u16string, int, DWORD) {
    return 0;
}

} // namespace tvnDB
