/*
 * Shows a post either for composing or for reading, decided by the editable state taken from the
 * item in the constructor. In compose mode the first button saves through SavePost, which moves
 * the controls into the item copy and stores it in the folder selected in the main window. In
 * reading mode the same button prepares a reply and closes, while Reply and Forward open a mail
 * and leave the post open. cBusy keeps saving and deleting from overlapping. cBodyChanged and
 * cModified decide whether closing asks first.
 */
#include "tessaro/ui/item_windows/display_post.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/controller/event_user_network.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/items/post_item.h"
#include "tessaro/ui/calendar/item_window_host.h"

namespace {

// Gives null for a missing item or one that is not a mail; a post passes the cast because it is
// handled as a mail item.
tvnItem::CMailItem* PostOf(tvnItem::CSuperItem* item) {
    return item ? dynamic_cast<tvnItem::CMailItem*>(item->GetItem()) : nullptr;
}

} // namespace

BEGIN_MESSAGE_MAP(CDisplayPost, CDisplayItem)
    ON_BN_CLICKED(1431, &CDisplayPost::OnButtonPost)
    ON_BN_CLICKED(1432, &CDisplayPost::OnButtonReply)
    ON_BN_CLICKED(1433, &CDisplayPost::OnButtonForward)
    ON_BN_CLICKED(1434, &CDisplayPost::OnButtonDelete)
    ON_EN_CHANGE(1023, &CDisplayPost::OnChanged)
    ON_EN_CHANGE(1020, &CDisplayPost::OnBodyChange)
END_MESSAGE_MAP()

CDisplayPost::CDisplayPost(const tvnItem::CSuperItem& item, CEventUserSync* userAction, CEventUserNetwork* network)
    : CDisplayItem(item, userAction, IDD), cUserNetwork(network) {
    // Stays 0 when the item holds nothing to ask.
    DWORD editable = 0;
    if (item.GetItem())
        item.GetcEditable(editable);
    cEditable = static_cast<int>(editable);
}

void CDisplayPost::DoDataExchange(CDataExchange* exchange) {
    CDisplayItem::DoDataExchange(exchange);
    DDX_Control(exchange, 1431, cBtnSave);
    DDX_Control(exchange, 1434, cBtnDelete);
    DDX_Control(exchange, 1432, cBtnReply);
    DDX_Control(exchange, 1433, cBtnForward);
    DDX_Text(exchange, 1020, cStrBody);
    DDX_Text(exchange, 1023, cStrSubject);
    DDX_Text(exchange, 1430, cStrPostTo);
}

BOOL CDisplayPost::OnInitDialog() {
    CDisplayItem::OnInitDialog();
    if (tvnItem::CMailItem* post = PostOf(cItem.get())) {
        tvnItem::CFolder folder;
        if (IItemWindowHost* host = GetItemWindowHost())
            host->GetSelectedFolder(folder);
        cStrBody = post->GetcBody();
        cStrSubject = post->GetcSubject();
        cStrPostTo = folder.GetcNom();
    }
    cBtnSave.SetupIconButton(639, 0, 48, 32, TRUE, TRUE);
    cBtnDelete.SetupIconButton(250, 0, 48, 32, TRUE, TRUE);
    cBtnReply.SetupIconButton(242, 0, 48, 32, TRUE, TRUE);
    cBtnForward.SetupIconButton(228, 0, 48, 32, TRUE, TRUE);
    if (cId.empty()) {
        // A post not yet stored: Delete takes Reply's place; Reply and Forward go.
        RECT place{};
        cBtnReply.GetWindowRect(&place);
        POINT corner{place.left, place.top};
        // GetWindowRect answers in screen coordinates while MoveWindow expects those of the
        // parent's client area. The size needs no conversion, since it is a difference of edges.
        ScreenToClient(&corner);
        cBtnDelete.MoveWindow(corner.x, corner.y, place.right - place.left, place.bottom - place.top);
        cBtnReply.ShowWindow(SW_HIDE);
        cBtnForward.ShowWindow(SW_HIDE);
    }
    GetDlgItem(1430)->EnableWindow(FALSE);
    SetDlgItemText(1432, MessageText(1032));
    SetDlgItemText(1433, MessageText(1028));
    SetDlgItemText(1434, MessageText(1026));
    SetDlgItemText(1431, MessageText(4249));
    SetDlgItemText(1168, MessageText(565) + u" :");
    SetDlgItemText(1429, MessageText(4248));
    UpdateData(FALSE);
    // Both flags are reset after UpdateData has filled the fields, so the filling is not taken for
    // an edit.
    cModified = false;
    cBodyChanged = false;
    return TRUE;
}

void CDisplayPost::UpdateItemFromControls() {
    UpdateData(TRUE);
    tvnItem::CMailItem* post = PostOf(cItem.get());
    if (!post)
        return;
    tvnItem::CFolder folder;
    // The folder is asked for again at saving time. If the user selects another folder while
    // composing, the post goes to that one, not to the folder first shown.
    if (IItemWindowHost* host = GetItemWindowHost())
        host->GetSelectedFolder(folder);
    post->SetcBody(cStrBody);
    // The edited text is plain, so the HTML body is emptied and cannot keep older content beside
    // it.
    post->SetcHTMLBody(u"");
    post->SetcSubject(cStrSubject);
    post->SetcIdParent(folder.GetcId());
    UpdateData(FALSE);
}

// Stores a composed post and reports success to the user. A read-only post returns 0 without
// touching the store, and a call during a running save or delete gets SaveUnderWay.
int CDisplayPost::SavePost() {
    if (cBusy)
        return SaveUnderWay;
    if (!IsComposeMode())
        return 0;
    cBusy = 1;
    UpdateItemFromControls();
    cBodyChanged = false;
    const int result = StoreCopy();
    cStrId = cId;
    if (result == 0)
        ShowMessage(MessageText(631), u"", 0, 1, 0);
    else
        cBodyChanged = true;
    SetWindowText(cStrSubject);
    cBusy = 0;
    return result;
}

// The mode is passed on unchanged to fPostReply, which fills the prepared mail. Without a network
// object the mail opened by the host stays blank; without a host nothing opens.
void CDisplayPost::ReplyToPost(int mode) {
    tvnItem::CSuperItem prepared(tvnItem::kKindMail);
    if (cUserNetwork)
        cUserNetwork->fPostReply(PostOf(cItem.get()), &prepared, mode);
    if (IItemWindowHost* host = GetItemWindowHost())
        host->OpenMail(prepared);
}

void CDisplayPost::OnButtonPost() {
    if (IsComposeMode()) {
        // A failed save leaves the window open with its text. After a good one the closing
        // question would be pointless.
        if (SavePost() != 0)
            return;
        CloseWithoutQuestion();
        return;
    }
    ReplyToPost(16);
    CloseFromUser();
}

void CDisplayPost::OnButtonDelete() {
    if (cBusy)
        return;
    // Set before the deletion starts, so a second click or a save arriving meanwhile is turned
    // away.
    cBusy = 1;
    DeleteItem();
}

int CDisplayPost::QueryClose() {
    if ((cBodyChanged || cModified) && IsComposeMode()) {
        const int answer = ShowMessage(MessageText(519), u"", 4, 1, 0);
        // Only Yes or OK saves, and only a failed save holds the window; another answer closes
        // without storing.
        if ((answer == IDYES || answer == IDOK) && SavePost() != 0)
            return KeepWindowOpen;
    }
    return CDisplayItem::QueryClose();
}

BOOL CDisplayPost::PreTranslateMessage(MSG* message) {
    if (message->message == WM_KEYDOWN && (message->wParam == VK_RETURN || message->wParam == VK_ESCAPE)) {
        const HWND focus = ::GetFocus();
        const int id = focus ? ::GetDlgCtrlID(focus) : 0;
        // In the body (1020) and on the four buttons (1431 to 1434) Enter and Escape keep their
        // usual handling. Elsewhere, as in the subject (1023), Escape closes and Enter moves to
        // the next control instead of pressing a default button.
        if (id != 1020 && (id < 1431 || id > 1434)) {
            if (message->wParam == VK_ESCAPE)
                CloseFromUser();
            else
                SendMessage(WM_NEXTDLGCTL, 0, 0);
            return TRUE;
        }
    }
    return CDisplayItem::PreTranslateMessage(message);
}
