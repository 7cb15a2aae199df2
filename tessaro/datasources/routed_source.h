#pragma once

// A data source that stands for one of two: Open tries the primary first
// and the fallback when the primary fails; afterwards every call goes to
// the member that opened.

#include "tessaro/datasources/data_source.h"

namespace tvnDB {

class CRouterDB : public IDB {
public:
    CRouterDB(IDB* primary, IDB* fallback, bool ownsMembers);
    ~CRouterDB() override;

    // 0 none, 1 primary, 2 fallback.
    int GetActive() const { return active_; }

    int GetSupportMask(DWORD& mask) override;
    bool isOpen() override;
    int InsertItem(ISynchronizableItem* item) override;
    int SearchItem(ISynchronizableItem* item, int& state, int detail) override;
    int SearchFolderByName(tvnItem::CFolder* folder, int& state) override;
    int UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD updateWord) override;
    // kAlreadyOpen while the active member is open.
    int Open(DWORD mode, std::u16string path) override;
    // Leaves the active member selected.
    int Close() override;
    int GetAllRoot(ItemList& out) override;
    int GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;
    int RemoveItem(ISynchronizableItem* item, DWORD flags) override;
    int RemoveItem(std::u16string id, DWORD kind, DWORD flags) override;
    int RemoveAllItem(DWORD kindMask, std::u16string parentId) override;
    int RemoveAllFolders(DWORD kindMask) override;
    int GetDefaultFolder(std::u16string& id, int code) override;
    int SetDefaultFolder(std::u16string id, int code) override;
    int GetClonedItemsList(ItemList& out, std::int64_t start, std::int64_t stop) override;
    int GetInternetIdList(std::set<std::u16string>& out) override;
    int GetInternetIdCount(std::u16string id, std::uint32_t& count) override;
    int MoveTo(ISynchronizableItem* item, std::u16string targetParentId) override;
    int ResolvePath(std::u16string path, std::u16string& id) override;
    int SendItems(ItemList& items) override;
    void SetCancelStateChecker(CancelStateChecker checker, std::uintptr_t userData) override;
    int GetDefaultFolderByItem(ISynchronizableItem* item, int& code, std::u16string& id) override;
    int fGetTypedList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;

private:
    IDB* Active() const;
    // The call made on the active member; kNotOpen when there is none.
    template <typename Call> int Forward(Call&& call);

    IDB* primary_;
    IDB* fallback_;
    bool ownsMembers_;
    int active_ = 0;
};

} // namespace tvnDB
