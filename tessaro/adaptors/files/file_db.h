#pragma once

// One folder tree of the PC as items of the older data-source interface:
// every sub-folder a CFolder, every file a CFileItem and every Internet
// shortcut file (".url") also a favourite. Ids are the Windows paths of the
// files and folders ("E:\dir\report.doc"); "ROOT" is the parent of the drives
// and "ALL" (or an empty id) everything below them in a listing.
//
// The changing operations write only below the root path: a name or a parent
// id from an item that would lead elsewhere is refused. Files are replaced
// through a temporary file, and nothing standing at a target is removed to
// make room.

#include "tessaro/adaptors/files/authorized_extensions.h"
#include "tessaro/adaptors/files/folder_entries.h"
#include "tessaro/datasources/cdb.h"

#include <functional>
#include <list>
#include <optional>
#include <string>
#include <vector>

namespace tvnItem {
class CFileItem;
class CFolder;
} // namespace tvnItem

namespace tvnDB {


// Result codes of the folder-tree sources.
inline constexpr int kPathNotOpened = 0x10010;
inline constexpr int kPathNotFound = 0x10011;
inline constexpr int kAlreadyPresent = 0x10012;
inline constexpr int kNotDeleted = 0x1003F;
inline constexpr int kTooLargeForDrive = 0x1005A;
inline constexpr int kListingCancelled = 0x1006A;
inline constexpr int kMoveFailed = 0x10080;
// Set on most failure codes before they are returned.
inline constexpr int kFileTreeFailureBit = 0x2000000;

inline constexpr int WithFileTreeFailureBit(int code) {
    return code == 0 ? 0 : code | kFileTreeFailureBit;
}

// The item type of the folders of a folder tree: they hold files.
inline constexpr int kFolderTreeItemType = 512;

// The text kept as a file's data when its content was not read.
inline constexpr char kExtraLightMarker[] = "EXTRA_LIGHT_ITEM";

class CFileDB : public CDB {
public:
    explicit CFileDB(bool compatibilityFolderFilter);
    ~CFileDB() override;

    int Open(DWORD mode, std::u16string password) override;
    int Close(DWORD word) override;
    bool doesExist() override;
    int GetSupportMask(DWORD& mask) override;
    int SetFilePath(const std::u16string& path) override;

    int GetItemList(SuperItemList& list, const std::u16string& parentId, int detail,
                    DWORD kindMask) override;
    int rGetItemList(SuperItemList& list, const std::u16string& parentId, int detail,
                     DWORD kindMask) override;
    int GetFolderList(SuperItemList& list, const std::u16string& parentId, int detail) override;
    int GetFileList(SuperItemList& list, const std::u16string& parentId, int detail) override;
    int GetBookMarkList(SuperItemList& list, const std::u16string& parentId, int detail) override;
    virtual int nfGetItemList(SuperItemList& list, const std::u16string& parentId, int detail,
                              DWORD kindMask);
    virtual int rfGetItemList(SuperItemList& list, const std::u16string& parentId, int detail,
                              DWORD kindMask);
    virtual int RetreiveAllIntoRoot(DWORD kindMask, SuperItemList& list,
                                    const std::u16string& folderPath, int detail);
    virtual int CountAllIntoRoot(const std::u16string& folderPath, int& files, int& folders);

    using CDB::SearchItem;
    // Always 0; state is kAlreadyPresent (found) or kPathNotFound.
    int SearchItem(tvnItem::CSuperItem* item, int* state, int detail) override;
    int InsertItem(tvnItem::CSuperItem* item) override;
    // The base's slot stays callable beside the private helper of the same name.
    using CDB::InsertFolder;
    using CDB::UpdateItem;
    int UpdateItem(tvnItem::CSuperItem* item, const std::u16string& oldId,
                   DWORD updateWord) override;
    // The folder-size slot: sets a folder's size from the files directly in it.
    int UpdateItem(tvnItem::CPyxItem* item) override;
    int GetFolderSize(tvnItem::CPyxItem* item);
    using CDB::RemoveItem;
    int RemoveItem(tvnItem::CSuperItem* item, DWORD deletionMode) override;
    int RemoveAllItem(DWORD kindMask, const std::u16string& folderId) override;
    int MoveTo(tvnItem::CSuperItem* item, const std::u16string& newParentId) override;
    int TransferItem(tvnItem::CSuperItem* item, CDB* target, DWORD word,
                     int transferMode) override;

    int GetAllRoot(SuperItemList& list) override;
    // The default-folder slot.
    int GetDefaultFolder(std::u16string& path, int code) override;
    int TransferDefaultFoldersId(CDB* target) override;
    int GetInternetIdCount(const std::u16string& id, DWORD& count) override;

    // Changes of the tree are not watched: listening only sets the flag.
    int StartListening(IdList ids) override;
    int StopListening() override;
    using CDB::PopItem;
    // The type of the first change heard: out is 0, as nothing is heard.
    int PopItem(DWORD& out) override;

    // Fills a file item from an entry of the folder parentId.
    void ReadData(tvnItem::CSuperItem& item, const FolderEntry& entry,
                  const std::u16string& parentId);
    // Reads the three times of the file at the item's id back into it.
    void ReadData(tvnItem::CSuperItem& item);
    void ReadBookMarkData(tvnItem::CSuperItem& item, const FolderEntry& entry,
                          const std::u16string& folderPath);

    int AddAuthorizedExtension(const std::u16string& extension);
    int SetAuthorizedExtension(const std::list<std::u16string>& extensions);
    int ClearAuthorizedExtension();
    bool isAuthorizedExtension(const std::u16string& nameOrPath) const;
    bool lIsVistaValidFolder(const std::u16string& folderPath) const;
    void SetFavouritesSwitch(bool on) { favourites_ = on; }
    // The item kind written into the folders it lists: 1024 shows a favourites tree.
    void SetFolderItemType(int itemType) { folderItemType_ = itemType; }

    // Deletes a folder tree. Mode 1 removes only an empty folder.
    static int DeleteIntoRoot(const std::u16string& folderPath, int deletionMode);
    // Times are seconds since 1970. The creation time cannot be set on Linux.
    static int SetFilesDates(const std::u16string& path, Time64Value modified,
                             Time64Value accessed, Time64Value created);
    // Reads the times without opening the file; the disposition is not used.
    static int GetFilesDates(const std::u16string& path, Time64Value& modified,
                             Time64Value& accessed, Time64Value& created, DWORD disposition);
    static int GetFileSize(const std::u16string& path, std::uint64_t& size);

private:
    // A subfolder met by a listing, and its item when folders were asked for.
    struct Subfolder {
        std::u16string id;
        tvnItem::CFolder* item = nullptr;
        // What the listing met there; none for a root, whose link is followed.
        std::optional<FolderIdentity> identity;
    };

    bool IsWithinRoot(const std::u16string& path, bool rootItself) const;
    std::u16string WritingParent(const std::u16string& parentId) const;
    int ListOneKind(DWORD kind, SuperItemList& list, const std::u16string& parentId, int detail);
    // Lists the folder until the listing is cancelled; files of other extensions are left out.
    template <class OnEntry>
    int ListEntries(const std::u16string& folderPath, bool withFiles, FolderCounts* counts,
                    const FolderIdentity* expected, const OnEntry& onEntry,
                    const NextFolder* next = nullptr);
    // next: the folder listed after this one when it holds no folder (see ListFolder).
    int ListAllKinds(SuperItemList& list, const std::u16string& folderPath, int detail,
                     DWORD kindMask, std::vector<Subfolder>* subfolders, FolderCounts* counts,
                     const FolderIdentity* expected, const NextFolder* next = nullptr);
    int WalkTree(SuperItemList& list, const std::u16string& folderPath, int detail,
                 DWORD kindMask, tvnItem::CFolder* own, const FolderIdentity* expected,
                 const NextFolder* next = nullptr);
    int WalkSubfolders(SuperItemList& list, const std::u16string& parentId, int detail,
                       DWORD kindMask, const std::vector<Subfolder>& subfolders);
    class ChildIds;
    // With takeName, the entry's name moves into the file's item unless it holds much unused room.
    void AppendFile(DWORD kindMask, SuperItemList& list, FolderEntry& entry,
                    const ChildIds& ids, const std::u16string& folderPath, int detail,
                    bool takeName);
    tvnItem::CFolder& AppendFolder(SuperItemList& list, const FolderEntry& entry,
                                   const std::u16string& folderPath, std::u16string id);
    int InsertFolder(tvnItem::CSuperItem& item);
    int InsertFileOrFavourite(tvnItem::CSuperItem& item);
    int UpdateFolder(tvnItem::CSuperItem& item, const std::u16string& oldId);
    int UpdateFile(tvnItem::CSuperItem& item, const std::u16string& oldId);
    int TransferToStore(tvnItem::CSuperItem& item, CDB& store, int transferMode);

    int folderItemType_ = kFolderTreeItemType;
    // The status readers of the walk under way, made by its outermost listing call.
    platform::StatusReaders* walkReaders_ = nullptr;
    // The names of the walk's next folder, read while the status threads read a folder's.
    ListingAhead walkAhead_;
    AuthorizedExtensions authorizedExtensions_;
    bool favourites_ = false;
    bool compatibilityFolderFilter_;
};

// The bytes a file item holds, decoded; false for data that does not decode.
bool FileBytesOf(const tvnItem::CFileItem& file, std::string& bytes);

// The name of an item as a file-system entry: a favourite's cleaned name with
// ".url", a file's or folder's name. Empty when the item has none.
std::u16string EntryNameOf(const tvnItem::CSuperItem& item);

} // namespace tvnDB
