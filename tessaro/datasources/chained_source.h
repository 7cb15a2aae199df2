#pragma once

// Two data sources shown as one: lists are merged, writes go to the member
// whose support mask takes the item's kind, searches try the first member
// first. The next source may itself be a chain; FreeChainedDB frees a nest.

#include "tessaro/datasources/data_source.h"

namespace tvnDB {

class CChainedDB : public IDB {
public:
    // The chain does not free its members; FreeChainedDB does.
    CChainedDB(IDB* source, IDB* nextSource);

    IDB* GetSource() const { return source_; }
    IDB* GetNextSource() const { return next_; }

    int GetSupportMask(DWORD& mask) override;
    int InsertItem(ISynchronizableItem* item) override;
    int SearchItem(ISynchronizableItem* item, int& state, int detail) override;
    int SearchFolderByName(tvnItem::CFolder* folder, int& state) override;
    int UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD updateWord) override;
    int Open(DWORD mode, std::u16string path) override;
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
    bool isPasswordValid(std::u16string password) override;
    int SetPassword(std::u16string password) override;
    int MoveTo(ISynchronizableItem* item, std::u16string targetParentId) override;
    int AddFilter(const IDBFilter* filter, DWORD kindMask) override;
    int ResetFilters() override;
    int GetFiltersList(DBFilterList& out) override;
    int ResolvePath(std::u16string path, std::u16string& id) override;
    int GetEstimatedStoreSize(std::uint32_t& size, ItemList& folders, std::uint32_t word) override;
    void SetCancelStateChecker(CancelStateChecker checker, std::uintptr_t userData) override;
    int GetDefaultFolderByItem(ISynchronizableItem* item, int& code, std::u16string& id) override;
    int fGetTypedList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;
    virtual int ReservedChainOperation();
    // kNotOpen unless every member is open.
    virtual int CheckOpened();

    int GetChildSupportMasks(DWORD& sourceMask, DWORD& nextMask);
    // Removes every item of every kind from every member.
    int CleanUp();

private:
    static constexpr DWORD kRouteSource = 0x0F;
    static constexpr DWORD kRouteNext = 0xF0;

    DWORD Route(const ISynchronizableItem* item);
    enum class Write { Insert, Update, Remove };
    int WriteToMembers(Write write, ISynchronizableItem* item, const std::u16string& storedId,
                       DWORD word);
    void CorrectFolderSubFolders(ItemList& list, IDB* other, int detail);
    int ListMember(IDB* member, IDB* other, ItemList& out, const std::u16string& parentId,
                   int detail, DWORD kindMask);

    IDB* source_;
    IDB* next_;
};

} // namespace tvnDB
