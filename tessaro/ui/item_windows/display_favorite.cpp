/*
 * Lets the user edit the name and link of one bookmark, save it or delete it. Opening copies both
 * from the item into the fields, and saving writes them back to the item before StoreCopy() stores
 * it. The save button and the question on closing share SaveFavorite(): a result of 0 lets the
 * window go, while NameTaken or another code keeps it open with its text.
 */
#include "tessaro/ui/item_windows/display_favorite.h"

#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/ui/calendar/item_window_host.h"
#include "tessaro/ui/framework/tolvane_skin.h"

namespace {

// Null when there is no item or it is of another kind; callers check for that.
tvnItem::CBookMarkItem* BookmarkOf(tvnItem::CSuperItem* item) {
    return item ? dynamic_cast<tvnItem::CBookMarkItem*>(item->GetItem()) : nullptr;
}

} // namespace

BEGIN_MESSAGE_MAP(DisplayFavorite, CDisplayItem)
    ON_BN_CLICKED(1159, &DisplayFavorite::OnSave)
    ON_BN_CLICKED(1011, &DisplayFavorite::OnDelete)
    ON_EN_CHANGE(1157, &DisplayFavorite::OnChanged)
    ON_EN_CHANGE(1158, &DisplayFavorite::OnChanged)
    ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

DisplayFavorite::DisplayFavorite(const tvnItem::CSuperItem& item, CEventUserSync* userAction)
    : CDisplayItem(item, userAction, IDD) {}

void DisplayFavorite::DoDataExchange(CDataExchange* exchange) {
    CDisplayItem::DoDataExchange(exchange);
    DDX_Control(exchange, 1159, cBtnSave);
    DDX_Control(exchange, 1011, cBtnDelete);
    DDX_Text(exchange, 1157, cName);
    DDX_Text(exchange, 1158, cLink);
}

BOOL DisplayFavorite::OnInitDialog() {
    CDisplayItem::OnInitDialog();
    if (tvnItem::CBookMarkItem* bookmark = BookmarkOf(cItem.get())) {
        bookmark->GetcName(cName);
        bookmark->GetcWebLink(cLink);
        cEditable = static_cast<int>(bookmark->GetcEditable());
        cParentId = bookmark->GetcIdParent();
    }
    // ROOT stands for having no parent here; SaveFavorite() doesn't write it to the item.
    if (cParentId.empty())
        cParentId = u"ROOT";
    SetDlgItemText(1155, MessageText(311) + u" :");
    SetDlgItemText(1156, MessageText(310) + u" :");
    SetDlgItemText(1159, MessageText(1793));
    SetDlgItemText(1011, MessageText(1026));
    SetIcon(static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(258), IMAGE_ICON, 32, 32, 0)), TRUE);
    std::u16string favorites = MessageText(1079);
    // Drops the last character of the text before it goes into the title. The check is needed
    // because pop_back() on an empty string is undefined.
    if (!favorites.empty())
        favorites.pop_back();
    SetWindowText(cName.empty() && cLink.empty() ? MessageText(1078) : cName + u" - " + favorites);
    UpdateData(FALSE);
    if (GetTolvaneSkin().IsSkinned()) {
        SkinSetWindowSkin(m_hWnd, u"DialogTolvaneFavorites");
        cBtnSave.Invalidate();
        cBtnDelete.Invalidate();
    }
    // Filling the edit fields sends EN_CHANGE, which runs OnChanged(), so the flag is cleared
    // last. Otherwise an untouched window would ask about saving.
    cModified = false;
    return TRUE;
}

// Also refreshes cName and cLink from the controls, which SaveFavorite() relies on for the values
// it stores.
bool DisplayFavorite::IsEmptyFavorite() {
    UpdateData(TRUE);
    return cName.empty() && cLink.empty();
}

// Also returns 0 when there is nothing to save, so a read-only or empty favorite closes like a
// saved one. The name check comes before the item is changed, and is skipped without a host.
int DisplayFavorite::SaveFavorite() {
    if (cEditable != static_cast<int>(ItemEditable) || IsEmptyFavorite())
        return 0;
    IItemWindowHost* host = GetItemWindowHost();
    if (host && !host->IsNewNameValidInList(cName, cId))
        return NameTaken;
    tvnItem::CBookMarkItem* bookmark = BookmarkOf(cItem.get());
    if (!bookmark)
        return 0;
    bookmark->SetcName(cName);
    bookmark->SetcWebLink(cLink);
    if (cParentId != u"ROOT")
        bookmark->SetcIdParent(cParentId);
    const int result = StoreCopy();
    if (result == 0) {
        ShowMessage(MessageText(580), u"", 0, 1, 0);
        SetWindowText(cName);
    }
    return result;
}

void DisplayFavorite::OnSave() {
    if (cBusy)
        return;
    // Messages shown during the save keep handling input, so a second click could arrive here
    // before the first is done.
    cBusy = 1;
    const int result = SaveFavorite();
    cBusy = 0;
    if (result == NameTaken) {
        ShowMessage(MessageText(67), u"", 0, 1, 0);
        return;
    }
    if (result == 0)
        CloseWithoutQuestion();
}

void DisplayFavorite::OnDelete() {
    if (cBusy)
        return;
    cBusy = 1;
    DeleteItem();
}

int DisplayFavorite::QueryClose() {
    if (cModified && !IsEmptyFavorite()) {
        const int answer = ShowMessage(MessageText(519), u"", 4, 1, 0);
        // Any other answer drops the edits and leaves the decision to the base class.
        if (answer == IDYES || answer == IDOK) {
            const int result = SaveFavorite();
            if (result == NameTaken)
                ShowMessage(MessageText(67), u"", 0, 1, 0);
            if (result != 0)
                return KeepWindowOpen;
        }
    }
    return CDisplayItem::QueryClose();
}

BOOL DisplayFavorite::PreTranslateMessage(MSG* message) {
    // Caught before the dialog's own key handling, so Escape takes the CloseFromUser() route.
    if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) {
        CloseFromUser();
        return TRUE;
    }
    return CDisplayItem::PreTranslateMessage(message);
}

void DisplayFavorite::OnShowWindow(BOOL show, UINT) {
    Default();
    SetCaretAtEnd(show, 1157);
}
