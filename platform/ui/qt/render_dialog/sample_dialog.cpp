/*
 * Builds a sample dialog from a text template and supplies the procedure that fills and paints it.
 * CreateSampleDialog parses the template and creates the window with SampleProcedure, which on
 * WM_INITDIALOG has FillControls give the controls their contents. Painting goes through the same
 * procedure: the background, the band and texts of PaintDialog, and PaintButton for the two
 * owner-drawn buttons. The numbers in the template and the constants after it must agree, since
 * FillControls finds the controls by them.
 */
#include "platform/ui/qt/render_dialog/sample_dialog.h"

#include "platform/ui/controls/calendar_messages.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/mfc/owner_draw.h"
#include "platform/ui/mfc/paint.h"

#include <string>

namespace render_dialog {
namespace {

// Each CONTROL line gives number, class, text, position, size and styles. Their order matters for
// the radio buttons: WS_GROUP on 106 starts the group that 107 joins by following it. The last two
// buttons are numbered 1 and 2, the values of IDOK and IDCANCEL, and PaintButton picks out the
// primary one by that.
constexpr char SampleTemplate[] = R"(DIALOG 1 0 0 300 318
STYLE DS_MODALFRAME|WS_POPUP|WS_CAPTION|WS_SYSMENU
CAPTION "Backup"
FONT 9 "Segoe UI"
CONTROL 100 "Static" "Name:" 8 62 30 8 SS_LEFT
CONTROL 101 "Edit" "" 40 60 110 12 ES_AUTOHSCROLL|WS_BORDER|WS_TABSTOP
CONTROL 102 "ComboBox" "" 160 60 130 80 CBS_DROPDOWNLIST|WS_VSCROLL|WS_TABSTOP
CONTROL 103 "msctls_progress32" "" 8 80 142 9 PBS_SMOOTH
CONTROL 104 "Button" "Verify the copies" 160 79 130 10 BS_AUTOCHECKBOX|WS_TABSTOP
CONTROL 105 "Button" "When" 8 94 142 40 BS_GROUPBOX
CONTROL 106 "Button" "Every day" 16 106 120 10 BS_AUTORADIOBUTTON|WS_GROUP|WS_TABSTOP
CONTROL 107 "Button" "Every week" 16 118 120 10 BS_AUTORADIOBUTTON
CONTROL 108 "ListBox" "" 160 96 130 38 LBS_NOTIFY|WS_VSCROLL|WS_BORDER|WS_TABSTOP
CONTROL 109 "SysListView32" "" 8 140 142 62 LVS_REPORT|LVS_SHOWSELALWAYS|WS_BORDER|WS_TABSTOP
CONTROL 110 "SysTreeView32" "" 160 140 130 62 TVS_HASBUTTONS|TVS_HASLINES|TVS_LINESATROOT|TVS_CHECKBOXES|TVS_SHOWSELALWAYS|WS_BORDER|WS_TABSTOP
CONTROL 111 "SysMonthCal32" "" 8 208 166 100 WS_TABSTOP
CONTROL 112 "SysDateTimePick32" "" 180 208 110 12 WS_TABSTOP
CONTROL 113 "ScrollBar" "" 180 226 110 9 SBS_HORZ
CONTROL 1 "Button" "OK" 185 296 50 14 BS_OWNERDRAW|WS_TABSTOP
CONTROL 2 "Button" "Cancel" 240 296 50 14 BS_OWNERDRAW|WS_TABSTOP
)";

// Every control holds something, so a person sees how each one paints.
constexpr int NameEdit = 101;
constexpr int LanguageCombo = 102;
constexpr int Gauge = 103;
constexpr int VerifyCheck = 104;
constexpr int DailyRadio = 106;
constexpr int KindList = 108;
constexpr int FileList = 109;
constexpr int FolderTree = 110;
constexpr int Calendar = 111;
constexpr int DatePicker = 112;
constexpr int Slider = 113;

constexpr COLORREF BandFrom = RGB(32, 96, 160);
constexpr COLORREF BandTo = RGB(120, 180, 230);
constexpr COLORREF Ink = RGB(30, 30, 30);
constexpr COLORREF Accent = RGB(0, 120, 215);

// A TRIVERTEX has 16 bits per color channel, so each 8-bit value moves to the high byte: 32
// becomes 8192 and 160 becomes 40960.
TRIVERTEX Vertex(int x, int y, COLORREF color) {
    return TRIVERTEX{x, y, static_cast<COLOR16>(GetRValue(color) << 8),
                     static_cast<COLOR16>(GetGValue(color) << 8),
                     static_cast<COLOR16>(GetBValue(color) << 8), 0};
}

// The brush lives for this one call; without the delete, each paint would leave one more GDI
// object behind.
void Fill(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void Frame(HDC dc, const RECT& rect, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FrameRect(dc, &rect, brush);
    DeleteObject(brush);
}

// The rectangle is a copy because DrawTextW takes a pointer it may write through. The background
// mode is left to the caller; both painters set it to transparent first.
void Text(HDC dc, const std::u16string& text, RECT rect, UINT format, COLORREF color) {
    SetTextColor(dc, color);
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format);
}

void PaintDialog(HWND dialog) {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(dialog, &paint);
    if (dc == nullptr)
        return;
    RECT client{};
    GetClientRect(dialog, &client);
    // The replaced font is kept so that it can be selected again before EndPaint.
    HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(dialog, WM_GETFONT, 0, 0)));
    SetBkMode(dc, TRANSPARENT);

    // The two vertices are opposite corners of the band, and the mesh names them by their index in
    // the array. The color runs from left to right over the whole client width.
    TRIVERTEX band[] = {Vertex(0, 0, BandFrom), Vertex(client.right, 36, BandTo)};
    GRADIENT_RECT mesh{0, 1};
    GradientFill(dc, band, 2, &mesh, 1, GRADIENT_FILL_RECT_H);
    // Drawn after the band so that it lies on top; DT_VCENTER takes effect only together with
    // DT_SINGLELINE.
    Text(dc, u"Backup finished", RECT{12, 0, client.right - 12, 36},
         DT_SINGLELINE | DT_VCENTER | DT_LEFT, RGB(255, 255, 255));

    // The margin is 12 on both sides: in a client area 450 wide the lines run from 12 to 438. Each
    // line's rectangle is 18 high and starts 20 below the one before, at 46, 66 and 86.
    const int left = 12;
    const int right = client.right - 12;
    Text(dc, u"1,204 items saved to \u201cMy backups\u201d.", RECT{left, 46, right, 64}, DT_LEFT,
         Ink);
    // Alignment and reading order are separate flags: one sets the line against the right margin,
    // the other orders it from right to left.
    Text(dc, u"\u0627\u0643\u062a\u0645\u0644 \u0627\u0644\u0646\u0633\u062e "
             u"\u0627\u0644\u0627\u062d\u062a\u064a\u0627\u0637\u064a.",
         RECT{left, 66, right, 84}, DT_RIGHT | DT_RTLREADING, Ink);
    Text(dc, u"\u30d0\u30c3\u30af\u30a2\u30c3\u30d7\u304c\u5b8c\u4e86\u3057\u307e\u3057\u305f\u3002",
         RECT{left, 86, right, 104}, DT_LEFT, Ink);

    SelectObject(dc, oldFont);
    EndPaint(dialog, &paint);
}

void PaintButton(const DRAWITEMSTRUCT& item) {
    const bool pushed = (item.itemState & ODS_SELECTED) != 0;
    const bool primary = item.CtlID == IDOK;
    // The pushed gray is tested first, so it replaces the accent on OK as well while the button is
    // held down.
    Fill(item.hDC, item.rcItem, pushed ? RGB(200, 200, 200) : primary ? Accent : RGB(225, 225, 225));
    Frame(item.hDC, item.rcItem, primary ? RGB(0, 84, 153) : RGB(160, 160, 160));
    SetBkMode(item.hDC, TRANSPARENT);
    SelectObject(item.hDC,
                 reinterpret_cast<HGDIOBJ>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0)));
    // The length leaves out the terminating null, so the buffer gets one more for GetWindowTextW
    // to write and is cut back afterwards: "Cancel" needs 7 and ends at 6.
    const int length = GetWindowTextLengthW(item.hwndItem);
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    GetWindowTextW(item.hwndItem, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    Text(item.hDC, text, item.rcItem, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
         primary ? RGB(255, 255, 255) : Ink);
}

// The list and tree structures take a non-const text pointer because they also serve to read text
// back; the messages sent here only insert or set text.
LPWSTR Writable(const char16_t* text) {
    return const_cast<LPWSTR>(text);
}

void AddColumn(HWND list, int index, const char16_t* title, int width) {
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = width;
    column.pszText = Writable(title);
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column));
}

// The row has to exist before its second column can be set, so the name goes in with the insertion
// and the size follows as subitem 1 of the same row.
void AddRow(HWND list, int index, const char16_t* name, const char16_t* size) {
    LVITEMW row{};
    row.mask = LVIF_TEXT;
    row.iItem = index;
    row.pszText = Writable(name);
    SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&row));
    row.iSubItem = 1;
    row.pszText = Writable(size);
    SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&row));
}

// Returns the new item's handle, which serves as the parent for folders below it. TVI_LAST keeps
// folders of one parent in the order of the calls.
HTREEITEM AddFolder(HWND tree, HTREEITEM parent, const char16_t* name, bool checked) {
    TVINSERTSTRUCTW insert{};
    insert.hParent = parent;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_STATE;
    insert.item.pszText = Writable(name);
    // With TVS_CHECKBOXES the state image is the check box: 1 is clear, 2 is checked. The macro
    // moves the index to bits 12 to 15, so 2 becomes 0x2000, and stateMask must name those bits
    // for them to count.
    insert.item.state = INDEXTOSTATEIMAGEMASK(checked ? 2 : 1);
    insert.item.stateMask = TVIS_STATEIMAGEMASK;
    return reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

void FillControls(HWND dialog) {
    SetDlgItemTextW(dialog, NameEdit, u"Weekly backup");
    HWND combo = GetDlgItem(dialog, LanguageCombo);
    for (const char16_t* language : {u"English", u"\u0627\u0644\u0639\u0631\u0628\u064a\u0629", u"\u65e5\u672c\u8a9e"})
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(language));
    // Entries count from 0, so this selects the third one, Japanese.
    SendMessageW(combo, CB_SETCURSEL, 2, 0);

    // The range comes before the position, so that 75 lies inside it and fills three quarters of
    // the bar.
    SendMessageW(GetDlgItem(dialog, Gauge), PBM_SETRANGE32, 0, 100);
    SendMessageW(GetDlgItem(dialog, Gauge), PBM_SETPOS, 75, 0);
    CheckDlgButton(dialog, VerifyCheck, BST_CHECKED);
    CheckDlgButton(dialog, DailyRadio, BST_CHECKED);

    HWND kinds = GetDlgItem(dialog, KindList);
    for (const char16_t* kind : {u"Mail", u"Contacts", u"Calendar", u"Files"})
        SendMessageW(kinds, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kind));
    SendMessageW(kinds, LB_SETCURSEL, 1, 0);

    HWND files = GetDlgItem(dialog, FileList);
    // Columns come before rows, as each row puts a text into column 1.
    AddColumn(files, 0, u"Name", 130);
    AddColumn(files, 1, u"Size", 70);
    AddRow(files, 0, u"Report.odt", u"24 KB");
    AddRow(files, 1, u"\u062a\u0642\u0631\u064a\u0631.pdf", u"1.2 MB");
    AddRow(files, 2, u"\u5199\u771f.jpg", u"3.4 MB");
    LVITEMW selected{};
    // Only the bits named in stateMask change. The row is the message's wParam, so 1 selects the
    // second file.
    selected.stateMask = LVIS_SELECTED;
    selected.state = LVIS_SELECTED;
    SendMessageW(files, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&selected));

    HWND tree = GetDlgItem(dialog, FolderTree);
    HTREEITEM documents = AddFolder(tree, TVI_ROOT, u"Documents", true);
    AddFolder(tree, documents, u"Letters", true);
    AddFolder(tree, documents, u"\u5199\u771f", false);
    AddFolder(tree, TVI_ROOT, u"Music", false);
    // Expanded only after its children are in, since an item without children has nothing to open.
    SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(documents));

    // A fixed day, so the picture does not depend on when it is made. Weekdays count from Sunday
    // as 0, so 4 is Thursday and has to change along with the date.
    SYSTEMTIME day{};
    day.wYear = 2026;
    day.wMonth = 12;
    day.wDay = 17;
    day.wDayOfWeek = 4;
    day.wHour = 9;
    day.wMinute = 30;
    SendMessageW(GetDlgItem(dialog, Calendar), MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&day));
    SendMessageW(GetDlgItem(dialog, DatePicker), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&day));

    // The page takes part of the range: the furthest position is 99 - 20 + 1 = 80, so 30 is within
    // reach.
    SCROLLINFO bar{};
    bar.cbSize = sizeof(bar);
    bar.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    bar.nMax = 99;
    bar.nPage = 20;
    bar.nPos = 30;
    SendMessageW(GetDlgItem(dialog, Slider), SBM_SETSCROLLINFO, TRUE, reinterpret_cast<LPARAM>(&bar));
}

// TRUE means the message was handled here; FALSE leaves it to the dialog's default handling.
INT_PTR SampleProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        FillControls(dialog);
        return TRUE;
    case WM_ERASEBKGND: {
        RECT client{};
        GetClientRect(dialog, &client);
        Fill(reinterpret_cast<HDC>(wParam), client, GetSysColor(COLOR_BTNFACE));
        // The return value only says that the message was handled. The message's own result, that
        // the background is erased, has to go through DWLP_MSGRESULT.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_PAINT:
        PaintDialog(dialog);
        return TRUE;
    case WM_DRAWITEM:
        // No check of the control type is needed, as the template's only owner-drawn controls are
        // the two buttons.
        PaintButton(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

HWND CreateSampleDialog() {
    std::string error;
    const auto sample = platform::ParseDialogTemplate(SampleTemplate, error);
    if (!sample)
        return nullptr;
    return platform::CreateDialogFromTemplate(*sample, nullptr, SampleProcedure, 0);
}

} // namespace render_dialog
