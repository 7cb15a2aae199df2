#pragma once

// The Firefox favourites of a profile that keeps them in "bookmarks.html":
// the whole file is loaded into the keyed store when the source opens and
// written back after each successful change. The top folder "Bookmarks" is
// the only item under "ROOT"; what comes without a parent goes under it.
// Folders and favourites only (mask 1032). A favourite's id may carry its
// feed address and icon after its base id ("FEEDURL=", "ICON="); an id that
// is taken gets "dId" appended to its base id.
//
// A source whose file did not load writes nothing: rewriting the file from
// what little was read would truncate the user's bookmarks.

#include "tessaro/adaptors/browsers/bookmarks_file_parser.h"
#include "tessaro/adaptors/browsers/keyed_source.h"

#include <string>

namespace tvnDB {

inline constexpr int kProfileNotFound = 0x10010;
// The kind of source GetType answers.
inline constexpr int kSourceKindBookmarksFile = 256;
// With a folder kind in RemoveAllItem: folders that hold items go too.
inline constexpr DWORD kRemoveFullFolders = 0x1000000;

class CFireFoxDBv2 : public CKeyDBv2 {
public:
    CFireFoxDBv2();
    ~CFireFoxDBv2() override;

    int GetSupportMask(DWORD& mask) override;
    int GetFilePath(std::u16string& path) override;
    // Finds the profile's file and loads it; both arguments are ignored.
    int Open(DWORD mode, std::u16string password) override;
    // Keeps the items in memory; the file is not written.
    int Close() override;
    int InsertItem(ISynchronizableItem* item) override;
    int UpdateItem(ISynchronizableItem* item, std::u16string oldId, DWORD updateWord) override;
    int RemoveItem(ISynchronizableItem* item, DWORD mode) override;
    // Does not write the file.
    int RemoveItem(std::u16string id, DWORD kind, DWORD mode) override;
    int RemoveAllItem(DWORD kindMask, std::u16string parentId) override;
    int RemoveAllFolders(DWORD contentMask) override;
    int MoveTo(ISynchronizableItem* item, std::u16string newParentId) override;
    int GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;
    int GetDefaultFolder(std::u16string& id, int kind) override;
    int SetDefaultFolder(std::u16string id, int kind) override;
    int SearchFolderByName(tvnItem::CFolder* folder, int& state) override;
    int ResolvePath(std::u16string path, std::u16string& id) override;
    virtual int GetType() const;

    // Finds the default profile in Firefox's profile list and takes its
    // "bookmarks.html": 0, or kProfileNotFound with the path unchanged.
    int InitProfiles();
    bool IsDefaultFolder(const std::u16string& id);
    int GetDefaultFolderList(ItemList* out);
    int Parse_A_Id(const std::u16string& id, std::u16string* base, std::u16string* feed, std::u16string* icon);
    int Make_A_Id(const std::u16string& base, const std::u16string& feed, const std::u16string& icon,
                  std::u16string* id);
    int SetFilePath(const std::u16string& path);
    // Empties the file down to its top folder.
    int RemoveMe();

private:
    int WriteFile();
    int InsertStored(ISynchronizableItem* item);
    bool HoldsItems(const std::u16string& folderId) const;

    std::u16string filePath_;
    bool writeAfterChange_ = true;
    // Set when the file did not load: nothing is written until it does.
    bool loadFailed_ = false;
    CFireFoxBParser parser_;
};

} // namespace tvnDB
