/*
 * Moves items between folders of the profile's store and keeps the one registered manager that the
 * lists reach through a global pointer. A move of several items finds the folder once, opens a
 * transaction and hands each id to the single move, which finds the item, checks the folder and
 * passes the work to CEventUserSync. A result of 0 means moved or already there; a refusal shows
 * its own message before it is returned.
 */
#include "tessaro/ui/lists/lists_windows_manager.h"

#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/framework/dialog_father.h"
#include "tessaro/ui/framework/simple_progress_dialog.h"
#include "tessaro/ui/lists/lists_shared.h"

namespace {

CListsWindowsManager* gListsWindowsManager = nullptr;

using namespace lists_shared;

constexpr int MessageNotActivatedFolder = 1158;
constexpr int MessageMovingItems = 789;

// Whether a folder of `folderType` takes an item of `kind`.
bool FolderTakesKind(int folderType, int kind) {
    // One shared bit is enough, since a folder's type may combine several kinds. A post has a
    // second chance below, but only in a folder whose type is exactly mail or exactly notes.
    if ((folderType & kind) != 0)
        return true;
    if (kind == tvnItem::kKindPost)
        return folderType == tvnItem::kKindMail || folderType == tvnItem::kKindNotes;
    return false;
}

} // namespace

CListsWindowsManager* ListsWindowsManager() {
    return gListsWindowsManager;
}

void SetListsWindowsManager(CListsWindowsManager* manager) {
    gListsWindowsManager = manager;
}

CListsWindowsManager::CListsWindowsManager() = default;

CListsWindowsManager::~CListsWindowsManager() {
    // Clears the pointer only if it still names this object, so a manager registered later stays
    // in use.
    if (gListsWindowsManager == this)
        gListsWindowsManager = nullptr;
}

void CListsWindowsManager::ClearDragState() {
    cDraggedIds.clear();
    cDragFromList = false;
    cDragOverTree = false;
}

void CListsWindowsManager::ShowMoveRefusal(int messageId) {
    CDialogFather::ShowMessage(GetLocalizedString(messageId), CDialogFather::ProductDisplayName(), 0, 0, 0);
}

int CListsWindowsManager::MoveItem(const std::u16string& id, tvnItem::CSuperItem folder, int kind) {
    if (!cDB)
        return tvnDB::kSearchNotFound;
    tvnItem::CSuperItem item(kind);
    item.SetcId(id);
    int state = 0;
    int result = cDB->SearchItem(&item, &state, 1);
    // A mail id may belong to a post, so a clean "not found" is tried again as one. The item is
    // built anew for the other kind, and `kind` changes with it because the folder check below
    // must judge a post.
    if (result == 0 && state == tvnDB::kSearchNotFound && kind == tvnItem::kKindMail) {
        item = tvnItem::CSuperItem(tvnItem::kKindPost);
        item.SetcId(id);
        kind = tvnItem::kKindPost;
        state = 0;
        result = cDB->SearchItem(&item, &state, 1);
    }
    if (result != 0)
        return result;
    if (state != tvnDB::kSearchFound)
        return tvnDB::kSearchNotFound;

    const auto* data = dynamic_cast<const tvnItem::CFolder*>(folder.GetItem());
    if (!data)
        return tvnDB::kSearchNotFound;
    // Checked before the kind, so a folder not chosen for synchronisation answers with message
    // 1158 even if it would not take the item either.
    if ((data->GetcSync() & FolderChosenForSync) == 0) {
        ShowMoveRefusal(MessageNotActivatedFolder);
        return CodeMoveRefused;
    }
    const int folderType = data->GetcItemType();
    // The stored kinds that carry no folder type of their own go anywhere the
    // folder was chosen for; everything else needs a folder of its kind.
    const bool free = kind == tvnItem::kKindContact || kind == tvnItem::kKindNotes ||
                      kind == tvnItem::kKindCalendar || kind == tvnItem::kKindTask;
    if (!free && !FolderTakesKind(folderType, kind)) {
        ShowMoveRefusal(MessageNoItemIntoFolder);
        return CodeMoveRefused;
    }
    const std::u16string folderId = folder.GetId();
    // Nothing is written when the item already lies in the folder.
    if (item.GetIdParent() == folderId)
        return 0;
    return CEventUserSync::MoveTo(cDB, &item, folderId);
}

int CListsWindowsManager::MoveItem(std::list<std::u16string> ids, const std::u16string& folderId, int kind) {
    if (!cDB)
        return tvnDB::kSearchNotFound;
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    folder.SetcId(folderId);
    int state = 0;
    if (cDB->SearchItem(&folder, &state, 1) != 0 || state != tvnDB::kSearchFound)
        return tvnDB::kSearchNotFound;
    CSimpleProgressDlg progress(64, 1, nullptr);
    // The progress window is optional: if it cannot be created, the items move without it.
    // Messages are pumped once so that it can be drawn before the loop occupies the UI thread.
    const bool shown = progress.Create(SimpleProgressTemplate) != FALSE;
    if (shown) {
        progress.CenterWindow();
        progress.ShowWindow(SW_SHOW);
        PumpMessages();
        progress.PleaseWait();
        progress.SetMax(static_cast<LONGLONG>(ids.size()));
    }
    int result = 0;
    cDB->beginTransaction();
    for (const std::u16string& id : ids) {
        // Cancelling only ends the loop; the moves already made are still committed below.
        if (shown && progress.IsCancelled())
            break;
        if (shown)
            progress.SetTitle(GetLocalizedString(MessageMovingItems));
        // The first failure is answered: a later success does not hide it.
        const int moved = MoveItem(id, folder, kind);
        // With results 0, 0x10011, 0 the answer is 0x10011, and the third item has still been
        // moved.
        if (result == 0)
            result = moved;
        // A refusal concerns the folder as well, so stopping here spares the user one message box
        // after another.
        if (moved == CodeMoveRefused)
            break;
        if (shown)
            progress.IncrementBar();
    }
    const int committed = cDB->CommitTransaction();
    if (shown)
        progress.DestroyWindow();
    // The commit's own result is answered only when no move reported anything but 0.
    return result != 0 ? result : committed;
}

// An empty id answers the remembered folder without a lookup. Otherwise the action manager is
// asked first and the store only if that leaves the slot empty. The reference is to the shared
// slot, so a later call with another id can change the text a caller still holds.
std::u16string& CListsWindowsManager::GetTrashFolder(const std::u16string& id) {
    if (id.empty())
        return cDefaultFolderId[tvnDB::kDefaultDeleted];
    if (gActionManager)
        cDefaultFolderId[tvnDB::kDefaultDeleted] = gActionManager->GetDefaultFolderItem(id, tvnDB::kDefaultDeleted);
    if (cDefaultFolderId[tvnDB::kDefaultDeleted].empty() && cDB)
        cDB->GetDefaultFolder(cDefaultFolderId[tvnDB::kDefaultDeleted], tvnDB::kDefaultDeleted);
    return cDefaultFolderId[tvnDB::kDefaultDeleted];
}
