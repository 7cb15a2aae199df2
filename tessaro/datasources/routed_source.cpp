#include "tessaro/datasources/routed_source.h"

#include <utility>

namespace tvnDB {

CRouterDB::CRouterDB(IDB* primary, IDB* fallback, bool ownsMembers)
    : primary_(primary), fallback_(fallback), ownsMembers_(ownsMembers) {}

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

int CRouterDB::Open(DWORD mode, std::u16string path) {
    int result = kNotOpen;
    if (primary_ != nullptr) {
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

bool CRouterDB::isOpen() {
    IDB* active = Active();
    return active != nullptr ? active->isOpen() : IDB::isOpen();
}

int CRouterDB::Close() {
    IDB* active = Active();
    return active != nullptr ? active->Close() : kNotOpen;
}

int CRouterDB::GetSupportMask(DWORD& mask) {
    IDB* active = Active();
    return active != nullptr ? active->GetSupportMask(mask) : kNotOpen;
}

int CRouterDB::InsertItem(ISynchronizableItem* item) {
    IDB* active = Active();
    return active != nullptr ? active->InsertItem(item) : kNotOpen;
}

int CRouterDB::SearchItem(ISynchronizableItem* item, int& state, int detail) {
    IDB* active = Active();
    return active != nullptr ? active->SearchItem(item, state, detail) : kNotOpen;
}

int CRouterDB::SearchFolderByName(tvnItem::CFolder* folder, int& state) {
    IDB* active = Active();
    return active != nullptr ? active->SearchFolderByName(folder, state) : kNotOpen;
}

int CRouterDB::UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD updateWord) {
    IDB* active = Active();
    return active != nullptr ? active->UpdateItem(item, std::move(storedId), updateWord) : kNotOpen;
}

int CRouterDB::GetAllRoot(ItemList& out) {
    IDB* active = Active();
    return active != nullptr ? active->GetAllRoot(out) : kNotOpen;
}

int CRouterDB::GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) {
    IDB* active = Active();
    return active != nullptr ? active->GetItemList(out, std::move(parentId), detail, kindMask)
                             : kNotOpen;
}

int CRouterDB::RemoveItem(ISynchronizableItem* item, DWORD flags) {
    IDB* active = Active();
    return active != nullptr ? active->RemoveItem(item, flags) : kNotOpen;
}

// Removal by id is not forwarded: report it, rather than claim success.
int CRouterDB::RemoveItem(std::u16string, DWORD, DWORD) {
    return kKindNotSupported;
}

int CRouterDB::RemoveAllItem(DWORD kindMask, std::u16string parentId) {
    IDB* active = Active();
    return active != nullptr ? active->RemoveAllItem(kindMask, std::move(parentId)) : kNotOpen;
}

int CRouterDB::RemoveAllFolders(DWORD kindMask) {
    IDB* active = Active();
    return active != nullptr ? active->RemoveAllFolders(kindMask) : kNotOpen;
}

int CRouterDB::GetDefaultFolder(std::u16string& id, int code) {
    IDB* active = Active();
    return active != nullptr ? active->GetDefaultFolder(id, code) : kNotOpen;
}

int CRouterDB::SetDefaultFolder(std::u16string id, int code) {
    IDB* active = Active();
    return active != nullptr ? active->SetDefaultFolder(std::move(id), code) : kNotOpen;
}

int CRouterDB::GetClonedItemsList(ItemList& out, std::int64_t start, std::int64_t stop) {
    IDB* active = Active();
    return active != nullptr ? active->GetClonedItemsList(out, start, stop) : kNotOpen;
}

int CRouterDB::GetInternetIdList(std::set<std::u16string>& out) {
    IDB* active = Active();
    return active != nullptr ? active->GetInternetIdList(out) : kNotOpen;
}

int CRouterDB::GetInternetIdCount(std::u16string id, std::uint32_t& count) {
    IDB* active = Active();
    return active != nullptr ? active->GetInternetIdCount(std::move(id), count) : kNotOpen;
}

int CRouterDB::MoveTo(ISynchronizableItem* item, std::u16string targetParentId) {
    IDB* active = Active();
    return active != nullptr ? active->MoveTo(item, std::move(targetParentId)) : kNotOpen;
}

int CRouterDB::ResolvePath(std::u16string path, std::u16string& id) {
    IDB* active = Active();
    return active != nullptr ? active->ResolvePath(std::move(path), id) : kNotOpen;
}

int CRouterDB::SendItems(ItemList& items) {
    IDB* active = Active();
    return active != nullptr ? active->SendItems(items) : kNotOpen;
}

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
