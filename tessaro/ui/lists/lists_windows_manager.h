#pragma once

// What the lists, the trees and the navigation bar share with the item-window
// manager: the kind shown, the busy flag, the drag state between the list and
// the tree, the cached default-folder ids, and the moves of items between
// folders of the profile's own store. The manager itself (WindowsManager, in
// the main window's folder) derives from this class and supplies the window
// operations; everything here runs on the UI thread.

#include "tessaro/datasources/cdb.h"

#include <list>
#include <string>

namespace tvnItem {
class CSuperItem;
}
class CEventUserSync;

// The kind shown while the main window shows its home page.
inline constexpr int DisplayHomePage = 10001;
// Result of a move refused because the folder does not take the item.
inline constexpr int CodeMoveRefused = 1;

class CListsWindowsManager {
public:
    CListsWindowsManager();
    virtual ~CListsWindowsManager();
    CListsWindowsManager(const CListsWindowsManager&) = delete;
    CListsWindowsManager& operator=(const CListsWindowsManager&) = delete;

    // The profile's own store and the user-action object that performs moves; not owned.
    tvnDB::CDB* cDB = nullptr;
    CEventUserSync* cUserSync = nullptr;

    int cDisplay = DisplayHomePage;
    int cBusy = 0;
    bool cDragOverTree = false;
    bool cDragFromList = false;
    int cDragKind = 2;
    std::list<std::u16string> cDraggedIds;
    std::u16string cMailRootId;
    // Index: the store's default-folder number (1 inbox ... 18 posts).
    std::u16string cDefaultFolderId[19];

    // Forgets every trace of a drag: the ids and both flags.
    void ClearDragState();

    // Moves one item into the folder. 0x10011 when the item is unknown; 1 with
    // message 1158 for a folder not chosen for synchronisation and 1 with
    // message 1159 for a folder that does not take the item's kind; 0 when the
    // item already lies there.
    virtual int MoveItem(const std::u16string& id, tvnItem::CSuperItem folder, int kind);
    // Moves the items in one transaction; stops at the first refusal. The
    // result of the last move (0 for no ids), 0x10011 for an unknown folder.
    virtual int MoveItem(std::list<std::u16string> ids, const std::u16string& folderId, int kind);
    // The trash folder of the item's source (cached): the store's default folder 3.
    virtual std::u16string& GetTrashFolder(const std::u16string& id);

    // Window operations the manager supplies.
    virtual int OpenItem(tvnItem::CSuperItem* item) = 0;
    virtual int OpenItemById(const std::u16string& id, int kind) = 0;
    virtual void RefreshMainWindows(int kindMask) = 0;

protected:
    // Shows a refusal of a move (messages 1158, 1159) with an OK button.
    virtual void ShowMoveRefusal(int messageId);
};

// The manager in use (gWindowsManager); none before one is made, cleared when it dies.
CListsWindowsManager* ListsWindowsManager();
void SetListsWindowsManager(CListsWindowsManager* manager);
