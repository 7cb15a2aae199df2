#pragma once

// The base of the address-book sources of the newer interface: the state
// every source over the address-book library holds, harmless answers for
// what an address book does not support, and the kind conversion between
// items and address-book entries.

#include "platform/mapi/mapi.h"
#include "platform/win32/types.h"
#include "tessaro/datasources/data_source.h"

class IWABObject;
struct WAB_PARAM;

namespace tvnDB {

inline constexpr DWORD kWabEnableProfiles = 0x400000;
inline constexpr int kAddressBookSourceType = 32;

using LPWABOPEN = HRESULT (*)(IAddrBook** addressBook, IWABObject** wabObject,
                              WAB_PARAM* parameters, DWORD reserved);

class IWabDB : public IDB {
public:
    IWabDB() = default;
    ~IWabDB() override;

    int GetSupportMask(DWORD& mask) override;
    int InsertItem(ISynchronizableItem* item) override;
    int SearchItem(ISynchronizableItem* item, int& state, int detail) override;
    int SearchFolderByName(tvnItem::CFolder* folder, int& state) override;
    int UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD updateWord) override;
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
    int GetDefaultFolderByItem(ISynchronizableItem* item, int& code, std::u16string& id) override;
    int fGetTypedList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;
    virtual int GetType();

    // Converts towards the side that is zero: folder 8 and MAPI_ABCONT,
    // contact 4 and MAPI_MAILUSER, list 2048 and MAPI_DISTLIST. A value
    // outside the table gives 0x10004 and leaves the other side as it was.
    static int CastItemType(DWORD* kind, ULONG* objectType);

protected:
    IWABObject* cWabObject = nullptr;
    HMODULE cHinstWAB = nullptr;
    DWORD cWabOpenFlags = 0;
    DWORD cUseOutlook = 0;
    LPWABOPEN cWABOpen = nullptr;
    IAddrBook* cAddressBook = nullptr;
};

} // namespace tvnDB
