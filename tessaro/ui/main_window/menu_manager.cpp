/*
 * Keeps the main window's menu bar and the folder menu in step with the language, the
 * synchronisation options and the current selection. InitMainMenu and InitFolderMenu load the
 * menus and set their captions; later, SetEditMenuState adapts the Edit menu whenever it is told
 * the kind and selection. The decision itself lies in ChooseEditMenuStates, which works on plain
 * values and touches no menu. The choices rest on cOptions, a copy of the profile's options that
 * ReadOptions refreshes. Captions have to be set before entries are greyed or checked, since
 * changing a caption resets both.
 */
#include "tessaro/ui/main_window/menu_manager.h"

#include "platform/ui/kits/menu_images.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/mfc/cwnd.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/ui/framework/tolvane_skin.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/main_window/main_window_helpers.h"
#include "tessaro/ui/main_window/windows_manager.h"

CMenuManager* gMenuManager = nullptr;

namespace {

// Positions of the drop-downs in the menu bar, counted from zero. They must follow the menu
// resource and the order of the captions in InitMainMenu.
constexpr int EditPosition = 1;
constexpr int OptionsPosition = 2;
constexpr int RestorePosition = 3;
constexpr int SynchronizePosition = 4;
constexpr int ToolsPosition = 5;

UINT StateOf(bool enabled) { return MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED); }

// Notes are tested as a bit, the other kinds as whole values, so a kind of 96 also counts as
// notes. Bookmarks count as synchronised while at least one of the two browsers is, and a kind not
// named here always does.
bool KindIsSynchronised(const EditMenuOptions& options, int kind) {
    if (!options.syncNotes && (kind & 0x20) != 0)
        return false;
    if (!options.syncIEBookmark && !options.syncFFBookmark && kind == 1024)
        return false;
    if (!options.syncContact && kind == 4)
        return false;
    if (!options.syncCalendar && kind == 64)
        return false;
    if (!options.syncTask && kind == 128)
        return false;
    return true;
}

// The choice for a list without a valid selection: a new item can still be made, the rest keeps
// its default.
EditMenuStates OnlyNew() {
    EditMenuStates states;
    states.newItem = true;
    return states;
}

// The parameters are the four entries that differ between the mail folders; the other commands on
// a selected mail are switched on together.
EditMenuStates AllButSome(bool restoreDeleted, bool sendByMail, bool restoreTo, bool remove) {
    EditMenuStates states;
    states.newItem = states.open = states.reply = states.replyAll = states.forward = states.setRead =
        states.setUnread = states.sendAll = states.move = true;
    states.remove = remove;
    states.restoreDeleted = restoreDeleted;
    states.sendByMail = sendByMail;
    states.restoreTo = restoreTo;
    return states;
}

} // namespace

// An exchange value of 1 counts only when the source is not a PC; with a PC it has to be exactly
// 2.
bool SendsAndReceives(bool sourcePC, int exchange) { return sourcePC ? exchange == 2 : exchange != 0; }

// Mail and kind 512 are settled first and return early, so the tests further down concern the
// remaining kinds. Callers get a complete set of states in every case.
EditMenuStates ChooseEditMenuStates(const EditMenuOptions& options, bool outbox, int kind, bool calendar,
                                    bool deletedItems, bool removed, bool validSelection) {
    EditMenuStates states;
    if (kind == 2) {
        if (!options.syncMail)
            return states;
        // The outbox is tested before the deleted items, so it wins should both flags be set.
        if (outbox) {
            states = validSelection ? AllButSome(false, false, false, true) : OnlyNew();
            states.sendAllCaption = 1041;
            return states;
        }
        if (deletedItems) {
            // Even a selected mail can't be removed here. Sending stays possible without a
            // selection, which is why it is switched on after the choice.
            states = validSelection ? AllButSome(false, false, false, false) : OnlyNew();
            states.sendAll = true;
            return states;
        }
        states = validSelection ? AllButSome(false, false, false, true) : OnlyNew();
        states.sendAll = true;
        // The caption follows what the command will do: with a PC as source, exchange 2 gives 4243
        // and exchange 1 gives 791.
        states.sendAllCaption = SendsAndReceives(options.sourcePC, options.exchange) ? 4243 : 791;
        return states;
    }
    if (kind == 512) {
        if (validSelection) {
            states.newItem = states.open = states.remove = states.restoreDeleted = states.restoreTo = true;
            states.sendByMail = options.syncMail;
        } else {
            states = OnlyNew();
        }
        states.newCaption = 919;
        return states;
    }
    if (kind == 10000 || kind == DisplayHomePage)
        return states;
    // A kind that is not synchronised offers nothing but sending the selected item by mail.
    if (!KindIsSynchronised(options, kind)) {
        states.sendByMail = validSelection;
        return states;
    }
    if (!validSelection) {
        states = OnlyNew();
    } else {
        states.newItem = states.open = states.remove = true;
        // Restoring is offered only for an item that was removed, and not in the calendar.
        states.restoreDeleted = !calendar && removed;
    }
    // The calendar flag overrides the kind: with it set, neither the favourite nor the Skype entry
    // appears.
    if (!calendar) {
        states.editFavourite = kind == 1024;
        states.skype = kind == 4;
    }
    return states;
}

void CMenuTolvane::TrackSubMenu(CWnd* owner, int x, int y, int position) {
    if (CMenu* drop = GetSubMenu(position))
        drop->TrackPopupMenu(TPM_LEFTBUTTON, x, y, owner);
}

CMenuManager::CMenuManager(CMenuTolvane* mainMenu, CMenuTolvane* folderMenu, CImageList* images)
    : cMainMenu(mainMenu), cFolderMenu(folderMenu), cImages(images) {
    // Reading the options at once gives cOptions the profile's values before a menu has been
    // loaded.
    ReadOptions();
}

CMenuManager::~CMenuManager() {
    // Another manager may have taken over the global pointer, so only the one it names clears it.
    if (gMenuManager == this)
        gMenuManager = nullptr;
}

// If any link on the way to the options is missing, cOptions keeps its former values as a whole. A
// profile call that answers 0 has succeeded.
void CMenuManager::ReadOptions() {
    tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
    tvnSync::IProfile* profile = nullptr;
    if (manager == nullptr || manager->GetCurrentProfile(profile) != 0 || profile == nullptr ||
        profile->GetSyncOption() == nullptr)
        return;
    tvnSync::ISyncOption* options = profile->GetSyncOption();
    cOptions.syncMail = options->GetSyncMail();
    cOptions.syncContact = options->GetSyncContact();
    cOptions.syncCalendar = options->GetSyncCalendar();
    cOptions.syncTask = options->GetSyncTask();
    cOptions.syncNotes = options->GetSyncNotes();
    cOptions.syncIEBookmark = options->GetSyncIEBookmark();
    cOptions.syncFFBookmark = options->GetSyncFFBookmark();
    cOptions.sourcePC = options->isSourcePC();
    cOptions.exchange = options->GetSyncExchange(0);
}

// An entry that is not in the menu answers -1 and is left alone, so callers may name entries that
// were deleted. ModifyMenu replaces the flags along with the text: an entry that was greyed or
// checked comes out enabled and unchecked, and its state must be set again afterwards.
void CMenuManager::SetCaptionText(CMenu* menu, UINT id, const std::u16string& text) {
    if (menu == nullptr || menu->GetMenuState(id, MF_BYCOMMAND) == static_cast<UINT>(-1))
        return;
    menu->ModifyMenu(id, MF_BYCOMMAND | MF_STRING, id, reinterpret_cast<LPCWSTR>(text.c_str()));
}

void CMenuManager::SetCaption(CMenu* menu, UINT id, int messageId) { SetCaptionText(menu, id, GetLocalizedString(messageId)); }

void CMenuManager::InitFolderMenu(int load) {
    if (cFolderMenu == nullptr)
        return;
    // The menu is loaded once at most; a further call only renews the captions, as after a change
    // of language.
    if (load == 1 && cFolderMenu->GetSafeHmenu() == nullptr)
        cFolderMenu->LoadMenu(343);
    SetCaption(cFolderMenu, 65535, 1049);
    SetCaption(cFolderMenu, 32823, 1048);
    SetCaption(cFolderMenu, 32829, 1047);
    SetCaption(cFolderMenu, 32825, 1056);
}

// Can be called again to renew the captions. The order inside matters: load, captions, states,
// deletions, and the window last.
void CMenuManager::InitMainMenu(CWnd* window, int load) {
    TraceWrite(40, u"CMenuManager::InitMainMenu IN");
    if (cMainMenu == nullptr)
        return;
    ReadOptions();
    if (load == 1 && cMainMenu->GetSafeHmenu() == nullptr)
        cMainMenu->LoadMenu(147);
    // One caption for each drop-down, in the order of the menu bar. The loop also stops at the end
    // of a shorter menu.
    const int topCaptions[] = {1044, 1025, 1059, 920, 1112, 1121, 1057};
    for (int position = 0; position < 7 && position < cMainMenu->GetMenuItemCount(); ++position) {
        CMenu* drop = cMainMenu->GetSubMenu(position);
        const std::u16string text = u" " + GetLocalizedString(topCaptions[position]) + u" ";
        // The drop-down's own handle is passed back in, because the changed entry would otherwise
        // no longer open it.
        cMainMenu->ModifyMenu(position, MF_BYPOSITION | MF_POPUP | MF_STRING,
                              reinterpret_cast<UINT_PTR>(drop != nullptr ? drop->GetSafeHmenu() : nullptr),
                              reinterpret_cast<LPCWSTR>(text.c_str()));
    }
    const struct {
        UINT id;
        int message;
    } captions[] = {{32797, 32},   {32800, 25},   {32799, 856},  {32859, 1797}, {32814, 1045}, {32786, 1030},
                    {32790, 1026}, {32780, 1040}, {32822, 1029}, {32787, 1032}, {32788, 1033}, {32789, 1028},
                    {32775, 1042}, {32776, 1043}, {32808, 1041}, {32860, 1800}, {32861, 1826}, {32781, 1109},
                    {32821, 1107}, {32851, 1106}, {32815, 1080}, {32843, 1108}, {32850, 1305}, {32853, 4660},
                    {32865, 4610}, {32867, 4465}, {32866, 4612}, {32816, 1075}, {32838, 1120}, {32818, 1077},
                    {32817, 1076}, {32837, 1113}, {32839, 1079}, {32840, 1289}, {32785, 912},  {32804, 24},
                    {57670, 1684}, {32844, 1058}};
    for (const auto& caption : captions)
        SetCaption(cMainMenu, caption.id, caption.message);
    // Comes after the loop above, which would have enabled the entry again.
    if (!cOptions.sourcePC)
        cMainMenu->EnableMenuItem(32815, MF_BYCOMMAND | MF_GRAYED);

    // Stays null when there is no profile, and the checks on it below are then skipped.
    tvnSync::ISyncOption* options = nullptr;
    if (tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance()) {
        tvnSync::IProfile* profile = nullptr;
        if (manager->GetCurrentProfile(profile) == 0 && profile != nullptr)
            options = profile->GetSyncOption();
    }
    if (options != nullptr && options->GetSyncAuto())
        cMainMenu->CheckMenuItem(32850, MF_BYCOMMAND | MF_CHECKED);

    std::u16string login, password;
    bool loggedIn = false;
    bool configured = false;
    bool manualStart = false;
    // Without an action manager nothing counts as configured, and the four entries concerned end
    // up greyed.
    if (gActionManager != nullptr) {
        int provider = 0;
        // The read answers false when it read the file.
        configured = !gActionManager->ReadOnlineSettings(login, password, loggedIn, manualStart, provider) &&
                     !login.empty() && !password.empty();
    }
    // The password was needed only to see whether it is empty, so its text is wiped as soon as
    // that is known.
    WipeText(password);
    // Three cases: with a PC as source the check mark is the opposite of a manual start;
    // configured with another source, two entries are greyed; not configured, all four are.
    if (configured && cOptions.sourcePC) {
        cMainMenu->CheckMenuItem(32853, MF_BYCOMMAND | (manualStart ? MF_UNCHECKED : MF_CHECKED));
    } else if (configured) {
        cMainMenu->EnableMenuItem(32853, MF_BYCOMMAND | MF_GRAYED);
        cMainMenu->EnableMenuItem(32865, MF_BYCOMMAND | MF_GRAYED);
    } else {
        for (UINT id : {32853u, 32865u, 32867u, 32866u})
            cMainMenu->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
    }
    if (CMenu* tools = cMainMenu->GetSubMenu(ToolsPosition)) {
        // The drop-down in front goes together with the entry behind it, which moves up to
        // position 0 after the first deletion. Testing for a drop-down keeps a later call from
        // deleting two ordinary entries.
        if (tools->GetSubMenu(0) != nullptr) {
            tools->DeleteMenu(0, MF_BYPOSITION);
            tools->DeleteMenu(0, MF_BYPOSITION);
        }
        SetCaption(tools, 32849, 533);
        SetCaption(tools, 32852, 615);
    }
    if (options != nullptr && options->GetSyncOutlook() == 0)
        EnableMailClientEntries(MF_GRAYED);
    // Where mail is exchanged directly, the settings for outgoing mail have no use and the entry
    // is removed. A second call finds nothing to delete.
    if (SendsAndReceives(cOptions.sourcePC, cOptions.exchange))
        cMainMenu->DeleteMenu(32851, MF_BYCOMMAND);
    // The bar is attached after all changes, so the window shows it finished. Without a window
    // only the menu itself is prepared.
    if (window != nullptr && window->GetSafeHwnd() != nullptr)
        SetMenu(window->GetSafeHwnd(), cMainMenu->GetSafeHmenu());
}

void CMenuManager::SetEditMenuState(int position, int outbox, int kind, int calendar, int deletedItems, int removed,
                                    int validSelection) {
    if (cMainMenu == nullptr)
        return;
    CMenu* edit = cMainMenu->GetSubMenu(position);
    if (edit == nullptr)
        return;
    // The options pages change what is synchronised while the window is open.
    ReadOptions();
    // The choice is made in full before the menu is touched; everything below only carries it out.
    const EditMenuStates states = ChooseEditMenuStates(cOptions, outbox != 0, kind, calendar != 0, deletedItems != 0,
                                                       removed != 0, validSelection != 0);
    // An earlier call may have left caption 919 on this entry. Putting the usual one back also
    // enables it, so its state is set further down.
    SetCaption(cMainMenu, 32786, 1030);
    // A caption of 0 leaves the present text standing. This has to come before the entry's state
    // is set.
    if (states.sendAllCaption != 0)
        SetCaption(edit, 32808, states.sendAllCaption);
    edit->EnableMenuItem(32814, StateOf(states.open));
    edit->EnableMenuItem(32786, StateOf(states.newItem));
    edit->EnableMenuItem(32790, StateOf(states.remove));
    edit->EnableMenuItem(32822, StateOf(states.move));
    edit->EnableMenuItem(32780, StateOf(states.restoreDeleted));
    edit->EnableMenuItem(32787, StateOf(states.reply));
    edit->EnableMenuItem(32788, StateOf(states.replyAll));
    // The Skype entries keep a greyed state the call notification set.
    const UINT skypeState = edit->GetMenuState(32864, MF_BYCOMMAND);
    // A missing entry answers -1, in which every bit is set, so without the first test it would
    // pass for greyed.
    const bool skypeGreyed = skypeState != static_cast<UINT>(-1) && (skypeState & MF_GRAYED) == MF_GRAYED;
    // Both entries are taken out on every call and put back only for the kind that has them, so
    // repeated calls do not pile them up.
    edit->DeleteMenu(32865, MF_BYCOMMAND);
    edit->DeleteMenu(32864, MF_BYCOMMAND);
    if (states.skype) {
        // The separator goes in first, so that position 9 for the call entry lies directly behind
        // it.
        edit->InsertMenu(8, MF_BYPOSITION | MF_SEPARATOR, 32865, nullptr);
        const std::u16string call = GetLocalizedString(4613);
        edit->InsertMenu(9, MF_BYPOSITION | MF_STRING, 32864, reinterpret_cast<LPCWSTR>(call.c_str()));
        edit->EnableMenuItem(32864, StateOf(!skypeGreyed));
    }
    edit->EnableMenuItem(32789, StateOf(states.forward));
    edit->EnableMenuItem(32775, StateOf(states.setRead));
    edit->EnableMenuItem(32776, StateOf(states.setUnread));
    edit->EnableMenuItem(32808, StateOf(states.sendAll));
    edit->EnableMenuItem(32860, StateOf(states.sendByMail));
    edit->EnableMenuItem(32861, StateOf(states.restoreTo));
    if (states.newCaption == 919) {
        SetCaption(edit, 32786, 919);
        // The new caption has just enabled the entry, so the chosen state is set a second time.
        edit->EnableMenuItem(32786, StateOf(states.newItem));
    }
    // Removed first for the same reason as the Skype entries: only kind 1024 gets it back, and
    // never twice.
    edit->DeleteMenu(32863, MF_BYCOMMAND);
    if (states.editFavourite) {
        const std::u16string text = GetLocalizedString(1025);
        edit->InsertMenu(1, MF_BYPOSITION | MF_STRING, 32863, reinterpret_cast<LPCWSTR>(text.c_str()));
    }
    if (CMenu* optionsMenu = cMainMenu->GetSubMenu(OptionsPosition)) {
        optionsMenu->EnableMenuItem(32821, StateOf(cOptions.syncMail));
        optionsMenu->EnableMenuItem(32851, StateOf(cOptions.syncMail));
    }
}

void CMenuManager::EnableSubmenuItem(int position, UINT id, bool enable) {
    if (cMainMenu == nullptr)
        return;
    if (CMenu* drop = cMainMenu->GetSubMenu(position))
        drop->EnableMenuItem(id, StateOf(enable));
}

// The caller passes only MF_ENABLED or MF_GRAYED; the flag for finding the entry by its command is
// added here. Both directions, synchronising and restoring, change together.
void CMenuManager::EnableMailClientEntries(UINT state) {
    if (cMainMenu == nullptr)
        return;
    if (CMenu* sync = cMainMenu->GetSubMenu(SynchronizePosition))
        sync->EnableMenuItem(32838, MF_BYCOMMAND | state);
    if (CMenu* restore = cMainMenu->GetSubMenu(RestorePosition))
        restore->EnableMenuItem(32816, MF_BYCOMMAND | state);
}

// Works like EnableMailClientEntries, for the bookmark entries of the same two drop-downs.
void CMenuManager::EnableFavoritesEntries(UINT state) {
    if (cMainMenu == nullptr)
        return;
    if (CMenu* sync = cMainMenu->GetSubMenu(SynchronizePosition))
        sync->EnableMenuItem(32839, MF_BYCOMMAND | state);
    if (CMenu* restore = cMainMenu->GetSubMenu(RestorePosition))
        restore->EnableMenuItem(32818, MF_BYCOMMAND | state);
}

void CMenuManager::UpdateDataSourceTexts() {
    SetCaption(cMainMenu, 32781, 1109);
    SetCaption(cMainMenu, 32838, 1120);
    SetCaption(cMainMenu, 32816, 1075);
}

void CMenuManager::ShowItemMenu(CWnd* owner) {
    if (cMainMenu == nullptr)
        return;
    POINT point{};
    GetCursorPos(&point);
    // The item menu is the Edit drop-down itself, so it shows the states that SetEditMenuState set
    // last.
    cMainMenu->TrackSubMenu(owner, point.x, point.y, EditPosition);
}

// The same drop-down serves every folder, so captions and states are set anew before each showing.
// Setting a caption also lifts the greying left by the folder before.
void CMenuManager::ShowFolderMenu(CWnd* owner, const std::u16string& folderId, const std::u16string& name,
                                  int deletedItems) {
    if (cFolderMenu == nullptr)
        return;
    CMenu* drop = cFolderMenu->GetSubMenu(0);
    if (drop == nullptr)
        return;
    SetCaption(drop, 32823, 1048);
    if (folderId.empty()) {
        // No folder was hit, so the entries that need one are blocked. Only 32823 stays usable,
        // and the others keep the captions they had.
        for (UINT id : {65535u, 32829u, 32825u, 32830u})
            drop->EnableMenuItem(id, MF_BYCOMMAND | MF_DISABLED);
    } else {
        // The folder's name is appended in quotes, so a folder called Alpha shows the command
        // followed by "Alpha".
        const std::u16string quoted = u" \"" + name + u"\"";
        SetCaptionText(drop, 65535, GetLocalizedString(1049) + quoted);
        SetCaptionText(drop, 32829, GetLocalizedString(1047) + quoted);
        SetCaptionText(drop, 32825, GetLocalizedString(1056) + quoted);
        SetCaptionText(drop, 32830, GetLocalizedString(1029) + quoted);
        bool protectedFolder = false;
        if (gWindowsManager != nullptr) {
            // Covers the default folders 1 to 9 in no particular order, as a single match is
            // enough. The mail root is compared separately because it is not in that array.
            for (int number : {1, 8, 9, 2, 6, 4, 5, 7, 3}) {
                if (gWindowsManager->cDefaultFolderId[number] == folderId)
                    protectedFolder = true;
            }
            if (folderId == gWindowsManager->cMailRootId)
                protectedFolder = true;
        }
        // A protected folder still allows 65535 and 32823; the other three commands are greyed.
        if (protectedFolder) {
            for (UINT id : {32829u, 32825u, 32830u})
                drop->EnableMenuItem(id, MF_BYCOMMAND | MF_GRAYED);
        }
        if (deletedItems != 0)
            drop->EnableMenuItem(32829, MF_BYCOMMAND | MF_GRAYED);
    }
    POINT point{};
    GetCursorPos(&point);
    // Showing the menu comes last, because the call blocks until the user has chosen or closed it.
    int count = 0;
    const MenuImagePair* table = FolderMenuImages(count);
    cFolderMenu->TrackSubMenuWithImages(owner, point.x, point.y, cImages, table, count, GetTolvaneSkin().IsSkinned(), 0);
}

// The coordinates are the caller's, not the cursor's, so the menu can open beside its button. A
// position without a drop-down shows nothing.
void CMenuManager::ShowButtonMenu(CWnd* owner, int x, int y, int position) {
    // Every picture of the main menu but the last (the outgoing mail settings).
    int count = 0;
    const MenuImagePair* table = MainMenuImages(count);
    if (cMainMenu != nullptr)
        cMainMenu->TrackSubMenuWithImages(owner, x, y, cImages, table, count - 1, GetTolvaneSkin().IsSkinned(), position);
}
