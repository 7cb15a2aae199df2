/*
 * Gives the item windows their common life: a copy of the item to work on, saving and deleting
 * inside a store transaction, and an orderly end. A close by the user passes through AskToClose
 * and the window's own QueryClose before EndWindow; CloseWithoutQuestion goes to EndWindow
 * directly. cClosing and cEndAsked join the two paths, so an end asked for during the question
 * waits for its answer. A window made through Create deletes itself when destroyed, so nothing may
 * touch it after EndWindow.
 */
#include "tessaro/ui/item_windows/display_item.h"

#include "platform/ui/kits/skin_kit.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/controller/store_transaction.h"
#include "tessaro/items/folder.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/calendar/item_window_host.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/ui/framework/tolvane_skin.h"

namespace {

constexpr UINT NoteTemplate = 170;
constexpr UINT FileTemplate = 297;
// What SearchItem puts in its found argument for a hit; DeleteItem takes any other value as no
// folder.
constexpr int CodeFound = 0x10012;

} // namespace

BEGIN_MESSAGE_MAP(CDisplayItem, CDialogFather)
    ON_WM_SYSCOMMAND()
    ON_WM_CLOSE()
END_MESSAGE_MAP()

CDisplayItem::CDisplayItem(const tvnItem::CSuperItem& item, CEventUserSync* userAction, UINT templateId)
    : CDialogFather(templateId, nullptr), cTemplateId(templateId), cUserAction(userAction),
      cItem(std::make_unique<tvnItem::CSuperItem>(item.GetKind())), cKind(item.GetKind()) {
    *cItem = item;
    cId = item.GetId();
    cStrId = cId;
}

CDisplayItem::~CDisplayItem() = default;

BOOL CDisplayItem::Create(UINT templateId, CWnd* parent) {
    const BOOL made = CDialogFather::Create(templateId, parent);
    // After a failed creation the flag is false, so PostNcDestroy leaves the object to its maker.
    cCreatedModeless = made != FALSE;
    return made;
}

tvnDB::CDB* CDisplayItem::Store() const {
    return cUserAction ? cUserAction->GetStore() : nullptr;
}

BOOL CDisplayItem::OnInitDialog() {
    CDialogFather::OnInitDialog();
    ModifyChildrenAlignement(false);
    if (GetTolvaneSkin().IsSkinned())
        SkinSetWindowSkin(m_hWnd, u"ItemTolvaneFrame");
    // The note template's buttons are left as they are, and the file template gets the save icon
    // alone. The handle tests pass over buttons that a template does not have.
    if (cTemplateId != NoteTemplate) {
        if (cBtnSave.m_hWnd)
            cBtnSave.SetupIconButton(251, 0, 48, 32, TRUE, TRUE);
        if (cBtnDelete.m_hWnd && cTemplateId != FileTemplate)
            cBtnDelete.SetupIconButton(250, 0, 48, 32, TRUE, TRUE);
    }
    return TRUE;
}

// Setting both ends of the selection to 0 leaves nothing selected and puts the caret at the start,
// which the second message scrolls into view.
void CDisplayItem::ResetEditSelection(int controlId) {
    if (CWnd* child = GetDlgItem(controlId)) {
        child->SendMessage(EM_SETSEL, 0, 0);
        child->SendMessage(EM_SCROLLCARET, 0, 0);
    }
}

void CDisplayItem::BringForward() {
    ShowWindow(SW_SHOWNORMAL);
    SetFocus();
}

void CDisplayItem::ShowNotImplemented() {
    ShowMessage(MessageText(900), u"", 0, 1, 0);
}

// Runs twice in a close by the user, once through the window's own QueryClose and once from
// EndWindow, so UnregisterObservers has to bear a second call.
int CDisplayItem::QueryClose() {
    UnregisterObservers();
    return 0;
}

int CDisplayItem::StoreItem(tvnItem::CSuperItem* item) {
    if (!item)
        return CodeMissingArgument;
    tvnDB::CDB* store = Store();
    // SaveItem works on this same object, so id and state are noted first for the way back after a
    // failure.
    const std::u16string idBefore = item->GetId();
    DWORD stateBefore = 0;
    item->GetcState(stateBefore);
    if (IWindowsManager* manager = RegisteredWindowsManager())
        manager->ShowPleaseWait(788);
    int result = CodeMissingArgument;
    {
        // The inner block ends the transaction object before a warning can be shown, so no
        // transaction stays open while the user reads it.
        StoreTransaction transaction(store);
        result = cUserAction ? cUserAction->SaveItem(item, 0, ItemEditable) : CodeMissingArgument;
        result = transaction.Finish(result);
    }
    if (IWindowsManager* manager = RegisteredWindowsManager())
        manager->HidePleaseWait();
    if (result != 0) {
        // Nothing was stored: the copy keeps what it had, so a later save starts over.
        item->SetcId(idBefore);
        item->SetcState(stateBefore);
        TraceWrite(20, u"CDisplayItem::StoreItem failed %x", result);
        WarnUser(result, 0);
        return result;
    }
    if (IItemWindowHost* host = GetItemWindowHost())
        host->RefreshMainWindows(cKind);
    // Read from the item again, because the save may have given it an id it did not have before.
    cId = item->GetId();
    cStrId = cId;
    cModified = false;
    return 0;
}

void CDisplayItem::DeleteItem() {
    if (!cId.empty()) {
        DWORD state = 0;
        cItem->GetcState(state);
        tvnDB::CDB* store = Store();
        IItemWindowHost* host = GetItemWindowHost();
        StoreTransaction transaction(store);
        int result = 0;
        // Mails and posts are moved to the deleted items folder, other kinds are handed to
        // Supress. An item already in that folder is not moved and the result stays 0.
        if (cKind == KindMail || cKind == KindPost) {
            const std::u16string trash = host ? host->DeletedItemsFolderId() : std::u16string();
            tvnItem::CSuperItem folder(tvnItem::kKindFolder);
            folder.SetcId(trash);
            int folderFound = 0;
            if (store)
                store->SearchItem(trash, &folder, &folderFound, 1);
            tvnItem::CSuperItem stored(cKind);
            stored.SetcId(cId);
            int itemFound = 0;
            if (store)
                store->SearchItem(cId, &stored, &itemFound, 3);
            if (stored.GetIdParent() != trash) {
                if (folderFound == CodeFound && host)
                    result = host->MoveItem(folder, cId, cKind);
                else
                    result = CodeItemNotFound;
            }
        } else if (cUserAction) {
            result = cUserAction->Supress(cId, StateDeleted, cKind, u"");
        }
        if (host)
            host->RefreshMainWindows(cKind);
        // CodeItemNotFound is passed on as 0, so an item that is already gone does not count as a
        // failed deletion.
        transaction.Finish(result == CodeItemNotFound ? 0 : result);
    }
    CloseWithoutQuestion();
}

// The qualified call skips the window's own QueryClose, so no question or save starts here. The
// host drops its entry before DestroyWindow, which may delete this object.
void CDisplayItem::EndWindow() {
    CDisplayItem::QueryClose();
    if (IItemWindowHost* host = GetItemWindowHost())
        host->RemoveWindow(this);
    DestroyWindow();
}

void CDisplayItem::CloseWithoutQuestion() {
    // The closing question under way still uses the window when it is answered.
    if (cClosing) {
        // Just noted: when QueryClose returns, AskToClose answers 0 because of this mark and
        // CloseFromUser ends the window.
        cEndAsked = true;
        return;
    }
    EndWindow();
}

int CDisplayItem::AskToClose() {
    // A save or question under way still uses the window when its message is answered.
    if (IsBusy())
        return KeepWindowOpen;
    cClosing = true;
    const int answer = QueryClose();
    cClosing = false;
    // An end asked for meanwhile outweighs the answer: even with KeepWindowOpen from QueryClose
    // the result is 0.
    return cEndAsked ? 0 : answer;
}

void CDisplayItem::CloseFromUser() {
    if (AskToClose() == 0)
        EndWindow();
}

void CDisplayItem::OnClose() {
    CloseFromUser();
}

// Goes straight to the default handling, which turns the system menu's close command into WM_CLOSE
// and so leads to OnClose.
void CDisplayItem::OnSysCommand(UINT id, LPARAM lParam) {
    DefWindowProc(WM_SYSCOMMAND, id, lParam);
}

void CDisplayItem::SetCaretAtEnd(BOOL shown, int controlId) {
    if (!shown)
        return;
    if (CWnd* child = GetDlgItem(controlId)) {
        DWORD start = 0;
        DWORD end = 0;
        child->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
        const int length = static_cast<int>(child->GetWindowText().size());
        // Equal start and end give a bare caret: with a text of 5 units both are 5, just behind
        // the last one.
        child->SendMessage(EM_SETSEL, static_cast<WPARAM>(length), static_cast<LPARAM>(length));
    }
}

// The size is WM_SETICON's own selector, ICON_SMALL or ICON_BIG, not a number of pixels.
void CDisplayItem::SetWindowIcon(HICON icon, int size) {
    SendMessage(WM_SETICON, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(icon));
}

// The framework makes this call last for a window, so the object can be freed here; one not made
// through Create stays with its owner.
void CDisplayItem::PostNcDestroy() {
    if (cCreatedModeless)
        delete this;
}
