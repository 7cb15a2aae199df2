/*
 * Shows a note in a dialog and writes its text back when the user agrees while closing.
 * OnInitDialog copies text, date and editable state from the window's item copy into members, and
 * UpdateData moves the members to and from the controls. A close request reaches QueryClose, which
 * detects an edit, asks, and lets SaveNote put the text into the item copy before StoreCopy stores
 * it. A failed save stops the close, so the typed text stays on screen.
 */
#include "tessaro/ui/item_windows/display_notes.h"

#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/items/notes_item.h"
#include "tessaro/ui/framework/layout_utilities.h"
#include "tessaro/ui/item_windows/item_dates.h"

namespace {

constexpr int TextId = 1048;
constexpr int DateId = 1049;
constexpr int HiddenDateId = 1015;

tvnItem::CNotesItem* NoteOf(tvnItem::CSuperItem* item) {
    return item ? dynamic_cast<tvnItem::CNotesItem*>(item->GetItem()) : nullptr;
}

} // namespace

BEGIN_MESSAGE_MAP(CDisplayNotes, CDisplayItem)
    ON_EN_CHANGE(1048, &CDisplayNotes::OnTextChange)
    ON_WM_SIZE()
    ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CDisplayNotes::CDisplayNotes(const tvnItem::CSuperItem& item, CEventUserSync* userAction)
    : CDisplayItem(item, userAction, IDD) {
    // Read-only until OnInitDialog finds a note, so a window whose item holds no note is never
    // saved.
    cEditable = ItemReadOnly;
}

// Without a line break find gives npos and substr takes the whole text. For "Shopping\r\nmilk" the
// break is at 9, the cut leaves "Shopping\r", and the trailing \r is then dropped.
std::u16string CDisplayNotes::TitleOf(const std::u16string& text) {
    std::u16string line = text.substr(0, text.find(u'\n'));
    if (!line.empty() && line.back() == u'\r')
        line.pop_back();
    return line.substr(0, 29);
}

void CDisplayNotes::DoDataExchange(CDataExchange* exchange) {
    CDisplayItem::DoDataExchange(exchange);
    DDX_Text(exchange, TextId, cStrText);
    DDX_Text(exchange, DateId, cStrDate);
    DDX_Text(exchange, HiddenDateId, cStrDate2);
}

BOOL CDisplayNotes::OnInitDialog() {
    CDisplayItem::OnInitDialog();
    SetIcon(static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(253), IMAGE_ICON, 16, 16, 0)), FALSE);
    std::int64_t created = 0;
    if (tvnItem::CNotesItem* note = NoteOf(cItem.get())) {
        cStrText = note->GetcData();
        created = note->GetcDateCreation().Get();
        cEditable = static_cast<int>(note->GetcEditable());
    }
    cStrDate = LocalDateText(created, true);
    cStrDate2 = cStrDate;
    SetWindowText(TitleOf(cStrText));
    UpdateData(FALSE);
    // The limit applies to what the user enters; it does not shorten text already set.
    GetDlgItem(TextId)->SendMessage(EM_LIMITTEXT, 1000000, 0);
    if (CWnd* hidden = GetDlgItem(HiddenDateId))
        hidden->EnableWindow(FALSE);
    cLoadedText = cStrText;
    // Cleared after the controls are filled, so a change notification raised by the filling does
    // not count as an edit.
    cModified = false;
    RemoveDlgItemSkin(TextId);
    return TRUE;
}

void CDisplayNotes::OnTextChange() {
    cModified = true;
}

int CDisplayNotes::SaveNote() {
    // A read-only note answers 0, which QueryClose takes as no obstacle to closing.
    if (cEditable != static_cast<int>(ItemEditable))
        return 0;
    if (tvnItem::CNotesItem* note = NoteOf(cItem.get())) {
        UpdateData(TRUE);
        note->SetcData(cStrText);
    }
    return StoreCopy();
}

int CDisplayNotes::QueryClose() {
    UpdateData(TRUE);
    // The comparison also catches text that changed without an EN_CHANGE reaching OnTextChange.
    const bool changed = cModified || cStrText != cLoadedText;
    if (changed && cEditable == static_cast<int>(ItemEditable)) {
        const int answer = ShowMessage(MessageText(519), u"", 4, 1, 0);
        // An answer other than Yes or OK skips the save and goes on closing, which drops the
        // edits.
        if ((answer == IDYES || answer == IDOK) && SaveNote() != 0)
            return KeepWindowOpen;
    }
    return CDisplayItem::QueryClose();
}

BOOL CDisplayNotes::PreTranslateMessage(MSG* message) {
    if (message->message == WM_KEYDOWN && message->wParam == VK_ESCAPE) {
        CloseFromUser();
        return TRUE;
    }
    RemoveDlgItemSkin(TextId);
    return CDisplayItem::PreTranslateMessage(message);
}

void CDisplayNotes::OnSize(UINT, int, int) {
    // The default handling runs first; the text box is then fitted to the new size.
    Default();
    AnchorDlgItemRight(this, TextId, 5, true);
    AnchorDlgItemBottom(this, TextId, 25, true);
}

void CDisplayNotes::OnShowWindow(BOOL show, UINT) {
    Default();
    SetCaretAtEnd(show, TextId);
}
