/*
 * Shows a message box whose mode number picks one row of a table, and that row decides the
 * captions, the results and the main button. OnInitDialog puts the title, text and captions in
 * place, then sizes the window to the text and lays the controls out from the window's final size.
 * A click goes through Finish, which reads the check box, turns the button into a result and ends
 * the dialog. OnInitDialog, OnCheck and Finish share the acknowledgement flag, so a change to the
 * gating rule touches all three.
 */
#include "tessaro/ui/framework/display_message.h"

#include "tessaro/ui/framework/window_text.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/ui/framework/layout_utilities.h"

namespace {

constexpr int OkText = 561;
constexpr int CancelText = 545;
constexpr int YesText = 566;
constexpr int NoText = 560;
constexpr int DoNotAskAgainText = 1141;
constexpr int AcknowledgeText = 1161;

struct ModeButtons {
    int mode;
    int captions[3]; // 112, 113, 114; 0 hides the button
    // In the order of the captions; 0 means no result, and Finish then leaves the box open.
    int results[3];
    int main;
};

// Unused places are on the left, so the buttons shown end at the right: mode 1 hides 112, with OK
// on 113 and Cancel on 114. A mode without a row, such as 2, is unknown to every lookup.
constexpr ModeButtons modes[] = {
    {0, {0, 0, OkText}, {0, 0, IDOK}, MessageRightButton},
    {1, {0, OkText, CancelText}, {0, IDOK, IDCANCEL}, MessageMiddleButton},
    {3, {YesText, NoText, CancelText}, {IDYES, IDNO, IDCANCEL}, MessageLeftButton},
    {4, {0, YesText, NoText}, {0, IDYES, IDNO}, MessageMiddleButton},
};

const ModeButtons* FindMode(int mode) {
    for (const ModeButtons& entry : modes)
        if (entry.mode == mode)
            return &entry;
    return nullptr;
}

} // namespace

BEGIN_MESSAGE_MAP(CDisplayMessage, CDialogFather)
ON_BN_CLICKED(MessageLeftButton, &CDisplayMessage::OnLeft)
ON_BN_CLICKED(MessageMiddleButton, &CDisplayMessage::OnMiddle)
ON_BN_CLICKED(MessageRightButton, &CDisplayMessage::OnRight)
ON_BN_CLICKED(MessageCheckBox, &CDisplayMessage::OnCheck)
END_MESSAGE_MAP()

CDisplayMessage::CDisplayMessage(int mode, std::u16string message, std::u16string title, CWnd* parent)
    : CDialogFather(MessageBoxTemplate, parent), cMode(mode), cMessage(std::move(message)),
      cTitle(std::move(title)) {}

// The three ids are consecutive, so the distance from 112 is the index: mode 4 with button 113
// reads results[1], IDYES. An unknown mode or an id outside 112 to 114 gives 0.
int CDisplayMessage::ResultOf(int mode, int button) {
    const ModeButtons* entry = FindMode(mode);
    if (entry == nullptr || button < MessageLeftButton || button > MessageRightButton)
        return 0;
    return entry->results[button - MessageLeftButton];
}

int CDisplayMessage::MainButton(int mode) {
    const ModeButtons* entry = FindMode(mode);
    return entry != nullptr ? entry->main : 0;
}

void CDisplayMessage::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    // cCheck follows the check box only when data is exchanged, so code that needs the present
    // tick calls UpdateData(TRUE) first.
    DDX_Check(exchange, MessageCheckBox, cCheck);
}

BOOL CDisplayMessage::OnInitDialog() {
    CDialogFather::OnInitDialog();
    SkinSetDialogSkin(m_hWnd, u"DialogTolvane");
    RemoveDlgItemSkin(MessageTextEdit);
    const std::u16string product = ProductDisplayName();
    // The title "Export" in a product "P" becomes "Export - P". An empty title, or one equal to
    // the product's name, leaves the caption as it was.
    if (!cTitle.empty() && cTitle != product)
        SetWindowText(product.empty() ? cTitle : cTitle + u" - " + product);
    SetDlgItemText(MessageTextEdit, cMessage);
    SetButtons();
    if (CWnd* check = GetDlgItem(MessageCheckBox)) {
        // With both options set, this wording is the one shown.
        if (cDoNotAskAgain)
            check->SetWindowText(MessageText(DoNotAskAgainText));
        else if (cRequireAcknowledgement)
            check->SetWindowText(MessageText(AcknowledgeText));
        else
            check->ShowWindow(SW_HIDE);
    }
    SetWindowSize(cMessage);
    if (CWnd* edit = GetDlgItem(MessageTextEdit))
        edit->ShowWindow(SW_SHOW);
    if (CWnd* placeholder = GetDlgItem(MessagePlaceholder))
        placeholder->ShowWindow(SW_HIDE);
    if (cRequireAcknowledgement && !cDoNotAskAgain)
        if (CWnd* main = GetDlgItem(MainButton(cMode)))
            main->EnableWindow(FALSE);
    // The position and size arguments are ignored under these flags; only the stacking order
    // changes.
    SetWindowPos(GetSafeHwnd(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    return TRUE;
}

void CDisplayMessage::SetButtons() {
    const ModeButtons* entry = FindMode(cMode);
    // An unknown mode leaves the three buttons as the template made them.
    if (entry == nullptr)
        return;
    for (int i = 0; i < 3; ++i) {
        CWnd* button = GetDlgItem(MessageLeftButton + i);
        if (button == nullptr)
            continue;
        if (entry->captions[i] == 0)
            button->ShowWindow(SW_HIDE);
        else
            button->SetWindowText(MessageText(entry->captions[i]));
    }
}

// The estimate above counts the text's width only: lines that its line breaks
// start, and words that wrap early, need more. The box grows to hold every line
// of the text laid out at the edit's width, up to the work area's height; a text
// taller than that scrolls in the edit. Answers the window's height.
int CDisplayMessage::HeightForWholeText(HWND edit, const std::u16string& text, int width,
                                        int editWidth, int height) {
    HDC dc = ::GetDC(edit);
    // A fresh device context has its own default font; without the edit's font the lines would be
    // measured at the wrong size. The old font goes back before the context is released.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(edit, WM_GETFONT, 0, 0)));
    RECT laid{0, 0, std::max(1, editWidth - 4), 0};
    // DT_CALCRECT draws nothing and only moves the rectangle's bottom to fit the text; DT_NOPREFIX
    // counts an ampersand as a character.
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &laid,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, old);
    ::ReleaseDC(edit, dc);
    // 107 is the part of the window's height the edit does not get, the same number SetWindowSize
    // subtracts: 156 pixels of text need 263.
    const int needed = laid.bottom - laid.top + 107;
    const RECT area = platform::WorkArea();
    const int tallest = std::max(150, static_cast<int>(area.bottom - area.top));
    if (needed <= height && height <= tallest)
        return height;
    // In a 700-pixel work area, a text needing 2707 gives 700 and a scroll bar; an estimate of 900
    // for a text needing 600 also gives 700, but without one.
    const int grown = std::min(std::max(needed, height), tallest);
    if (needed > grown)
        SetWindowLongPtrW(edit, GWL_STYLE, GetWindowLongPtrW(edit, GWL_STYLE) | WS_VSCROLL);
    SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, width, grown, SWP_NOMOVE | SWP_NOZORDER);
    return grown;
}

void CDisplayMessage::SetWindowSize(const std::u16string& text) {
    constexpr int width = 500;
    CWnd* edit = GetDlgItem(MessageTextEdit);
    if (edit == nullptr)
        return;
    const SIZE measured = MeasureWindowText(edit->GetSafeHwnd(), text);
    int textHeight = measured.cy;
    // At 13 pixels a line, a text 1200 wide counts as 1200 / 500 + 2 = 4 lines, 52 pixels, and the
    // first height is 202.
    if (measured.cx > width)
        textHeight = MeasureWindowText(edit->GetSafeHwnd(), u"dede").cy * (measured.cx / width + 2);
    int height = textHeight + 150;
    RECT window;
    GetWindowRect(&window);
    // The width must be set before the client area is read, because the edit's width is taken from
    // it.
    SetWindowPos(GetSafeHwnd(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    RECT client;
    GetClientRect(&client);
    // Read as the program placed it: a right-to-left box shows its controls mirrored.
    RECT editRect{};
    WindowRectInParent(edit->GetSafeHwnd(), editRect);
    const POINT topLeft{editRect.left, editRect.top};
    const int editWidth = client.right - 10 - topLeft.x;
    height = HeightForWholeText(edit->GetSafeHwnd(), text, width, editWidth, height);
    // Read again because the window may have just grown, and the buttons are placed from its
    // bottom.
    GetClientRect(&client);
    edit->MoveWindow(topLeft.x, topLeft.y, editWidth, height - 107);
    CWnd* left = GetDlgItem(MessageLeftButton);
    CWnd* middle = GetDlgItem(MessageMiddleButton);
    CWnd* right = GetDlgItem(MessageRightButton);
    if (left == nullptr || middle == nullptr || right == nullptr)
        return;
    const int top = client.bottom - 55;
    // The buttons are 100 wide with gaps of 5: an edit width of 470 puts them at 155, 260 and 365.
    left->MoveWindow(editWidth - 315, top, 100, 25);
    middle->MoveWindow(editWidth - 210, top, 100, 25);
    right->MoveWindow(editWidth - 105, top, 100, 25);
    // Kept 10 pixels inside the right edge and 7 above the buttons: as wide as the
    // dialog and down to the buttons, its focus frame ran off the edge and touched them.
    if (CWnd* check = GetDlgItem(MessageCheckBox))
        check->MoveWindow(10, client.bottom - 82, client.right - 20, 20);
}

void CDisplayMessage::OnCheck() {
    if (!cRequireAcknowledgement)
        return;
    UpdateData(TRUE);
    if (CWnd* main = GetDlgItem(MainButton(cMode)))
        main->EnableWindow(cCheck != 0);
}

void CDisplayMessage::Finish(int button) {
    UpdateData(TRUE);
    int result = ResultOf(cMode, button);
    if (result == 0)
        return;
    // An unticked box never answers OK or Yes, even if the click reached here past the disabled
    // button: in mode 3 Yes becomes IDCANCEL, while No stays IDNO.
    if (cRequireAcknowledgement && cCheck == 0 && (result == IDOK || result == IDYES))
        result = IDCANCEL;
    EndDialog(result);
}
