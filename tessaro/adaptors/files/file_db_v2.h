#pragma once

// The folder tree for the current data-source interface: folders and files
// as items (no favourites), a documents folder beside the root, and one id
// rule (ResolveIds) for every id the source writes into an item. Ids are
// Windows paths as in CFileDB; "ROOT" is the parent of the top folders.
//
// As in CFileDB, the changing operations write only inside the root (below
// the drive roots when the root is empty), replace files through a temporary
// file and never remove what stands at a target.

#include "tessaro/adaptors/files/authorized_extensions.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/datasources/data_source.h"

#include <list>
#include <string>

namespace tvnDB {

struct FolderEntry;

// Set on the failures of SearchItem.
inline constexpr int kSearchFailureBit = static_cast<int>(0x80000000u);

class CFileDBv2 : public IDB {
public:
    CFileDBv2() = default;
    ~CFileDBv2() override;

    int SetURL(std::u16string url) override;
    int GetFilePath(std::u16string& path) override;
    int GetSupportMask(DWORD& mask) override;
    int InsertItem(ISynchronizableItem* item) override;
    int SearchItem(ISynchronizableItem* item, int& state, int detail) override;
    int SearchFolderByName(tvnItem::CFolder* folder, int& state) override;
    int UpdateItem(ISynchronizableItem* item, std::u16string oldId, DWORD mode) override;
    int UpdateItem_ExtraLight(ISynchronizableItem* item, std::u16string storedId) override;
    int Open(DWORD mode, std::u16string password) override;
    int Close() override;
    int GetAllRoot(ItemList& out) override;
    int GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;
    int RemoveItem(ISynchronizableItem* item, DWORD mode) override;
    int RemoveItem(std::u16string id, DWORD kind, DWORD mode) override;
    int RemoveAllItem(DWORD kindMask, std::u16string parentId) override;
    int RemoveAllFolders(DWORD kindMask) override;
    int GetDefaultFolder(std::u16string& path, int code) override;
    int SetDefaultFolder(std::u16string path, int code) override;
    int GetClonedItemsList(ItemList& out, std::int64_t start, std::int64_t stop) override;
    int GetInternetIdList(std::set<std::u16string>& out) override;
    int GetInternetIdCount(std::u16string id, std::uint32_t& count) override;
    int MoveTo(ISynchronizableItem* item, std::u16string newParentId) override;
    int ResolvePath(std::u16string path, std::u16string& id) override;
    // Not settled for this source: no item has a default folder here.
    int GetDefaultFolderByItem(ISynchronizableItem* item, int& code, std::u16string& id) override;
    int fGetTypedList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;

    int GetType() const { return kSourceKindFolderTree; }
    int SetFilePath(const std::u16string& path);
    // Counts a folder's entries and adds their sizes to size; 0x10011 when it
    // cannot be listed.
    int GetSubitemCount(const std::u16string& path, int& files, int& folders,
                        std::uint64_t& size);
    int GetFolderSize(ISynchronizableItem* item);
    int StartListening();
    int StopListening();
    int GetFirstListenedItem();
    int GetFirstListenedItemType(DWORD& type);
    int EmulateUsersAction();

    int AddAuthorizedExtension(const std::u16string& extension);
    int SetAuthorizedExtension(const std::list<std::u16string>& extensions);
    int ClearAuthorizedExtension();
    bool isAuthorizedExtension(const std::u16string& nameOrPath) const;

    // The id rule: reads the item's id and parent id and writes both back.
    void ResolveIds(ISynchronizableItem& item, const std::u16string& givenParentId) const;

private:
    // A folder that cannot be listed whole fails the listing (kPathNotFound): a part of it
    // would pass for all of it. With expected, the folder must be the one its parent's
    // listing met (a link or another folder put in its place is not listed).
    // With listed, the folder's entries are those given (a walk lists each folder once).
    int LocalGetItemList(ItemList& list, const std::u16string& folderPath, int detail,
                         DWORD kindMask, bool recursive, const FolderIdentity* expected = nullptr,
                         const std::vector<FolderEntry>* listed = nullptr);
    // With inside, a folder's counts come from those entries instead of a listing of its own.
    int SetObjectProps(ISynchronizableItem& item, const FolderEntry& entry, int detail,
                       const std::vector<FolderEntry>* inside = nullptr);
    void GetItemDates(ISynchronizableItem& item, int detail, const FolderEntry* entry);
    bool IsWritable(const ISynchronizableItem& item) const;
    bool IsKeptFolder(const std::u16string& id) const;
    int UpdateFile(ISynchronizableItem& item, const std::u16string& oldId);
    int UpdateFolder(ISynchronizableItem& item, const std::u16string& oldId);
    int WriteFile(ISynchronizableItem& item);

    AuthorizedExtensions authorizedExtensions_;
    // The status readers of the walk under way, made by its outermost listing call.
    platform::StatusReaders* walkReaders_ = nullptr;
    std::u16string root_;
    std::u16string documents_;
    bool listening_ = true;
};

} // namespace tvnDB
