#pragma once

// The main window's menus: the menu bar (menu 147), whose Edit drop-down is
// also the item context menu, and the folder tree's context menu (menu 343).
// Captions come from the message catalogue; entries are greyed, enabled,
// checked, added and removed from the profile's options, the online settings
// and the view and selection. The manager never runs a command: a chosen entry
// reaches the owner window as WM_COMMAND.

#include "platform/ui/kits/button_menu_action.h"
#include "platform/ui/mfc/cmenu.h"

#include <string>

class CWnd;
class CImageList;

struct MenuImagePair;

class CMenuTolvane : public CMenu {
public:
    void TrackSubMenu(CWnd* owner, int x, int y, int position);
    // The table's pictures for the window's menus: through the skin kit when skinned.
    void SetMenuImages(CWnd* window, CImageList* images, const MenuImagePair* table, int count, bool skinned);
    // Tracks a drop-down with the table's pictures.
    void TrackSubMenuWithImages(CWnd* owner, int x, int y, CImageList* images, const MenuImagePair* table, int count,
                                bool skinned, int position);
};

// The pictures of the main menu's and the folder menu's commands.
const MenuImagePair* MainMenuImages(int& count);
const MenuImagePair* FolderMenuImages(int& count);

// The options the Edit menu depends on.
struct EditMenuOptions {
    bool syncMail = true;
    bool syncContact = true;
    bool syncCalendar = true;
    bool syncTask = true;
    bool syncNotes = true;
    bool syncIEBookmark = false;
    bool syncFFBookmark = true;
    bool sourcePC = true;
    int exchange = 0;
};

// The thirteen Edit entries' states and the captions and extra entries they come with.
struct EditMenuStates {
    bool newItem = false, open = false, remove = false, restoreDeleted = false, reply = false, replyAll = false,
         forward = false, setRead = false, setUnread = false, sendAll = false, move = false, sendByMail = false,
         restoreTo = false;
    int sendAllCaption = 0; // 0: unchanged
    int newCaption = 1030;
    bool editFavourite = false;
    bool skype = false;
    bool operator==(const EditMenuStates&) const = default;
};

EditMenuStates ChooseEditMenuStates(const EditMenuOptions& options, bool outbox, int kind, bool calendar,
                                    bool deletedItems, bool removed, bool validSelection);
// "Send/receive all" rather than "Receive email": mail leaves this PC by itself.
bool SendsAndReceives(bool sourcePC, int exchange);

class CMenuManager : public IButtonMenuAction {
public:
    CMenuManager(CMenuTolvane* mainMenu, CMenuTolvane* folderMenu, CImageList* images);
    ~CMenuManager() override;
    CMenuManager(const CMenuManager&) = delete;
    CMenuManager& operator=(const CMenuManager&) = delete;

    void InitFolderMenu(int load);
    void InitMainMenu(CWnd* window, int load);
    // The main menu's pictures for the window's menus (menu_images_tables.cpp).
    void AttachMenuImages(CWnd* window);
    void SetEditMenuState(int position, int outbox, int kind, int calendar, int deletedItems, int removed,
                          int validSelection);
    void EnableSubmenuItem(int position, UINT id, bool enable);
    void EnableMailClientEntries(UINT state);
    void EnableFavoritesEntries(UINT state);
    void UpdateDataSourceTexts();
    void ShowItemMenu(CWnd* owner);
    void ShowFolderMenu(CWnd* owner, const std::u16string& folderId, const std::u16string& name, int deletedItems);
    void ShowButtonMenu(CWnd* owner, int x, int y, int position) override;

    // The options the menus follow (from the current profile, or set by a test).
    EditMenuOptions& Options() { return cOptions; }

private:
    void SetCaption(CMenu* menu, UINT id, int messageId);
    void SetCaptionText(CMenu* menu, UINT id, const std::u16string& text);
    void ReadOptions();

    CMenuTolvane* cMainMenu;
    CMenuTolvane* cFolderMenu;
    CImageList* cImages;
    EditMenuOptions cOptions;
};

// The manager of the main window, null when there is none.
extern CMenuManager* gMenuManager;
