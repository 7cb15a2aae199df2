// The main window's geometry: the first placement of its panes from the dialog
// template, their placement after a kind change or a splitter move, and the
// layout on every resize. Rectangles are the program's client coordinates: a
// right-to-left window shows them mirrored.

#include "platform/ui/core/message_queue.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/kits/splitter_bar.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/framework/layout_utilities.h"
#include "tessaro/ui/main_window/ihm_dlg.h"

#include <algorithm>
#include <iterator>

namespace {

// An item's place as the window placed it; false when it has no such item.
bool PlaceOfItem(const CWnd& dialog, int id, RECT& place) {
    CWnd* item = dialog.GetDlgItem(id);
    return item != nullptr && WindowRectInParent(item->GetSafeHwnd(), place);
}

int WidthOf(const RECT& box) {
    return box.right - box.left;
}
int HeightOf(const RECT& box) {
    return box.bottom - box.top;
}

// The views whose tree stands left of the list.
bool ShowsFolderTree(int display) {
    return display == 2 || display == 512 || display == 1024;
}

// The label row's top: lower on a display of large fonts.
int LabelRowTop() {
    HDC screen = ::GetDC(nullptr);
    const int dots = ::GetDeviceCaps(screen, LOGPIXELSX);
    ::ReleaseDC(nullptr, screen);
    return dots >= 110 ? 82 : 62;
}

// The width a static needs for its text in its own font.
int LabelWidth(CWnd* control) {
    if (control == nullptr)
        return 0;
    const std::u16string text = control->GetWindowText();
    const HWND window = control->GetSafeHwnd();
    HDC dc = ::GetDC(window);
    if (dc == nullptr)
        return CDialogFather::EstimateTextWidth(text);
    const HGDIOBJ font = reinterpret_cast<HGDIOBJ>(::SendMessageW(window, WM_GETFONT, 0, 0));
    const HGDIOBJ previous = font != nullptr ? ::SelectObject(dc, font) : nullptr;
    SIZE size{};
    ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    if (previous != nullptr)
        ::SelectObject(dc, previous);
    ::ReleaseDC(window, dc);
    return size.cx + 8;
}

// The kind buttons in stacking order, their icons, and whether they are the
// organiser's (calendar, tasks, notes: stacked for the mail clients 1 and 4 only).
struct KindButtonRow {
    int id;
    UINT icon;
    bool organiser;
};
constexpr KindButtonRow KindButtonRows[] = {{1001, 232, false}, {1003, 229, false}, {1004, 235, true},
                                            {1005, 237, true},  {1006, 236, true},  {1011, 258, false},
                                            {1012, 315, false}};

// The panes keep this much room each side of a splitter.
constexpr int PaneMinimum = 80;

} // namespace

void CIHMDlg::OnSize(UINT type, int cx, int cy) {
    CDialogFather::OnSize(type, cx, cy);
    fOnSize();
}

void CIHMDlg::MoveDlgItemTop(CWnd* dialog, int id, int top) {
    RECT place{};
    if (dialog == nullptr || !PlaceOfItem(*dialog, id, place))
        return;
    dialog->GetDlgItem(id)->MoveWindow(place.left, top, WidthOf(place), HeightOf(place), TRUE);
}

void CIHMDlg::SetInitialCadreTreePosition() {
    TraceWrite(40, u"CIHMDlg::SetInitialCadreTreePosition IN");
    RECT frame30{};
    RECT frame29{};
    RECT frame35{};
    if (!PlaceOfItem(*this, 1030, frame30) || !PlaceOfItem(*this, 1029, frame29) ||
        !PlaceOfItem(*this, 1035, frame35)) {
        TraceWrite(40, u"CIHMDlg::SetInitialCadreTreePosition OUT");
        return;
    }
    const auto move = [this](int id, int x, int y, int width, int height) {
        if (CWnd* item = GetDlgItem(id))
            item->MoveWindow(x, y, std::max(width, 0), std::max(height, 0), TRUE);
    };
    RECT window{};
    GetWindowRect(&window);
    POINT corner{window.left, window.top};
    ScreenToClient(&corner);
    const int left = static_cast<int>(corner.x) + 10;
    move(1030, left, frame30.top, WidthOf(frame30), HeightOf(frame30));
    move(1029, left + WidthOf(frame30) + 10, frame29.top, WidthOf(frame29), HeightOf(frame29));
    const int paneLeft = left + WidthOf(frame30) + 25;
    const int paneHeight = HeightOf(frame29) - 10;
    RECT tree{};
    if (PlaceOfItem(*this, 1025, tree)) {
        move(1114, paneLeft, tree.top, WidthOf(frame29), paneHeight);
        move(1025, paneLeft, tree.top, WidthOf(tree), paneHeight);
    }
    const int row = LabelRowTop();
    for (int id : {1060, 1059, 1142, 1141})
        MoveDlgItemTop(this, id, row);
    if (GetDlgItem(1095) != nullptr) {
        for (int id : {1349, 1095})
            move(id, paneLeft, tree.top, WidthOf(tree), paneHeight);
    }
    move(1035, left, frame35.top, WidthOf(frame35), HeightOf(frame35));
    cPlaced = true;
    fOnSize();
    TraceWrite(40, u"CIHMDlg::SetInitialCadreTreePosition OUT");
}

void CIHMDlg::fOnSize() {
    // Before the first placement the template's rectangles are not the window's yet.
    if (GetSafeHwnd() == nullptr || !cPlaced)
        return;
    TraceWrite(40, u"CIHMDlg::fOnSize IN ");
    constexpr int none = -1;
    static constexpr struct {
        int id;
        int right;
        int bottom;
    } anchors[] = {{1029, 15, 40}, {1114, 15, 40},   {1002, 20, none}, {1017, 20, 45},
                   {1131, 20, 45}, {1030, none, 40}, {1025, none, 45}};
    for (const auto& anchor : anchors) {
        if (anchor.right != none)
            AnchorDlgItemRight(this, anchor.id, anchor.right, true);
        if (anchor.bottom != none)
            AnchorDlgItemBottom(this, anchor.id, anchor.bottom, true);
    }
    OnCtrlPosition(45);
    AnchorDlgItemBottom(this, 1349, 40, true);
    if (cHomePage.GetSafeHwnd() != nullptr) {
        AnchorDlgItemRight(this, cHomePage.GetDlgCtrlID(), 20, true);
        AnchorDlgItemBottom(this, cHomePage.GetDlgCtrlID(), 45, true);
    }
    VerticalButtonsSize();
    UpdateLogoVisibility();
    // The combo row stops short of the logo.
    PlaceComboBoxes();
    // Where the panes were before is background now.
    if (IsWindowVisible())
        Invalidate(TRUE);
    TraceWrite(40, u"CIHMDlg::fOnSize OUT ");
}

void CIHMDlg::OnCtrlPosition(int barMargin) {
    RECT frame29{};
    RECT frame30{};
    if (!PlaceOfItem(*this, 1029, frame29) || !PlaceOfItem(*this, 1030, frame30))
        return;
    const int top = frame30.top - 15;
    if (CWnd* logo = GetDlgItem(1211))
        logo->MoveWindow(frame29.right - 170, frame29.top + 4, 174, 60, TRUE);
    MoveDlgItemTop(this, 1025, top);
    // The tree's caption stands above it, level with the list's top.
    RECT tree{};
    if (CWnd* caption = GetDlgItem(1115); caption != nullptr && PlaceOfItem(*this, 1025, tree))
        caption->MoveWindow(tree.left, top - 20, WidthOf(tree), 20, TRUE);
    if (barMargin != -1 && wndBar.GetSafeHwnd() != nullptr) {
        MoveDlgItemTop(this, OutbarControlId, top - 20);
        AnchorDlgItemBottom(this, OutbarControlId, barMargin, true);
    }
    PlaceFolderSplitter();
    PlaceViewControls();
}

void CIHMDlg::PlaceFolderSplitter() {
    RECT tree{};
    if (!ShowsFolderTree(Display()) || cFolderSplitter.GetSafeHwnd() == nullptr || !PlaceOfItem(*this, 1025, tree))
        return;
    cFolderSplitter.MoveWindow(tree.right, tree.top, 2, HeightOf(tree), TRUE);
    // The tree and the list keep some room; the splitter measures on the screen,
    // where a right-to-left window is mirrored.
    RECT client{};
    GetClientRect(&client);
    const int lowest = tree.left + PaneMinimum;
    const int highest = std::max(lowest, static_cast<int>(client.right) - 20 - PaneMinimum - 2);
    if ((GetExStyle() & WS_EX_LAYOUTRTL) != 0)
        cFolderSplitter.SetRange(client.right - highest - 2, client.right - lowest - 2);
    else
        cFolderSplitter.SetRange(lowest, highest);
}

void CIHMDlg::PlacePreviewSplitter() {
    RECT list{};
    RECT tree{};
    if (cPreviewSplitter.GetSafeHwnd() == nullptr || !PlaceOfItem(*this, 1002, list))
        return;
    if (Display() != 2 || !PlaceOfItem(*this, 1025, tree)) {
        cPreviewSplitter.MoveWindow(list.left, list.top, 0, 0, TRUE);
        return;
    }
    cPreviewSplitter.MoveWindow(list.left, list.bottom, WidthOf(list), 5, TRUE);
    cPreviewSplitter.SetRange(list.top + PaneMinimum, std::max(list.top + PaneMinimum, tree.bottom - PaneMinimum - 5));
}

void CIHMDlg::PlaceViewControls() {
    RECT tree{};
    RECT calendar{};
    RECT list{};
    RECT frame29{};
    if (!PlaceOfItem(*this, 1349, calendar) || !PlaceOfItem(*this, 1002, list) || !PlaceOfItem(*this, 1025, tree) ||
        !PlaceOfItem(*this, 1029, frame29))
        return;
    const auto move = [this](int id, int x, int y, int width, int height) {
        if (CWnd* item = GetDlgItem(id))
            item->MoveWindow(x, y, std::max(width, 0), std::max(height, 0), TRUE);
    };
    const int display = Display();
    const int width = WidthOf(list);
    int x = tree.left;
    int y = tree.top;
    int height = HeightOf(tree);
    if (ShowsFolderTree(display)) {
        x = tree.right + 2;
        y = tree.top - 20;
        height = HeightOf(tree) + 20;
    } else if (display == 64) {
        x = calendar.right + 10;
        y = tree.top - 10;
        height = HeightOf(tree) + 10;
        if (cCalendarView && cCalendarView->GetSafeHwnd() != nullptr) {
            cCalendarView->MoveWindow(x, y, width, height, TRUE);
            AnchorDlgItemRight(this, CDBCalendar::ViewId, 20, true);
        }
    }
    if (display == 2) {
        // A window too short for the list keeps the preview's height at zero, not below.
        const int listHeight = std::max(0, std::min(cMailListHeight, height - 5));
        move(1002, x, y, width, listHeight);
        move(1017, x, y + listHeight + 5, width, tree.bottom - (y + listHeight + 5));
        AnchorDlgItemRight(this, 1017, 20, true);
    } else {
        move(1002, x, y, width, tree.bottom - y);
        move(1017, x, y, 0, 0);
    }
    AnchorDlgItemRight(this, 1002, 20, true);
    PlacePreviewSplitter();
    move(1131, x, y, cFolderNotice != 0 ? width : 0, cFolderNotice != 0 ? height : 0);
    AnchorDlgItemRight(this, 1131, 20, true);
    if (cHomePage.GetSafeHwnd() != nullptr) {
        cHomePage.MoveWindow(tree.left + 1, y + 20, width, std::max(height - 20, 0), TRUE);
        AnchorDlgItemRight(this, cHomePage.GetDlgCtrlID(), 20, true);
    }
}

CButtonTolvane& CIHMDlg::KindButton(int id) {
    std::size_t slot = 0;
    while (slot + 1 < std::size(KindButtonRows) && KindButtonRows[slot].id != id)
        ++slot;
    CButtonTolvane& button = cKindButtons[slot];
    if (button.GetSafeHwnd() == nullptr)
        button.SubclassDlgItem(id, this);
    return button;
}

void CIHMDlg::VerticalButtonsSize() {
    RECT frame29{};
    RECT first{};
    if (!PlaceOfItem(*this, 1029, frame29))
        return;
    const int space = HeightOf(frame29);
    TraceWrite(40, u"CIHMDlg::VerticalButtonsSize Available Space : %d ", space);
    if (space <= 90 || !PlaceOfItem(*this, 1001, first))
        return;
    struct SizeRow {
        int height;
        int alignment;
        int hotSize;
        int normalSize;
    };
    // H / 9.8 in whole numbers, so that no rounding of 9.8 moves a boundary.
    const int tableRow = space <= 514 ? 0 : space <= 629 ? 1 : 2;
    const SizeRow rows[] = {{space / 12, CKitButton::ST_ALIGN_HORIZ, 24, 24},
                            {space / 11, CKitButton::ST_ALIGN_VERT, 32, 24},
                            {space * 5 / 49, CKitButton::ST_ALIGN_VERT, 48, 32}};
    const SizeRow& size = rows[tableRow];
    const int mailClient = cSyncOption != nullptr ? cSyncOption->GetSyncOutlook() : 0;
    const bool organiser = mailClient == 1 || mailClient == 4;
    int top = first.top;
    for (const KindButtonRow& row : KindButtonRows) {
        CWnd* item = GetDlgItem(row.id);
        if (item == nullptr || (row.organiser && !organiser))
            continue;
        item->MoveWindow(first.left, top, WidthOf(first), size.height, TRUE);
        top += size.height + 1;
        // Each icon change repaints the button's place: only when the row changes.
        if (tableRow != cKindButtonRow)
            KindButton(row.id).SetIconSizeAndAlign(row.icon, size.alignment, size.hotSize, size.normalSize, 0);
    }
    cKindButtonRow = tableRow;
}

void CIHMDlg::UpdateLogoVisibility() {
    RECT restore{};
    RECT logo{};
    if (cLogo.GetSafeHwnd() == nullptr || !PlaceOfItem(*this, 1015, restore) || !PlaceOfItem(*this, 1211, logo))
        return;
    // The Skype button stands right of Restore when shown: the logo must not cover it either.
    int reach = restore.right;
    RECT skype{};
    if (CWnd* button = GetDlgItem(1021); button != nullptr && button->IsWindowVisible() && PlaceOfItem(*this, 1021, skype))
        reach = std::max(reach, static_cast<int>(skype.right));
    cLogo.ShowWindow(reach >= logo.left ? SW_HIDE : SW_SHOW);
}

void CIHMDlg::PlaceComboBoxes() {
    RECT folderCombo{};
    if (!PlaceOfItem(*this, 1142, folderCombo))
        return;
    // The row the first placement chose, from where the list stands in these views to the logo.
    const int row = folderCombo.top;
    RECT tree{};
    const int x = PlaceOfItem(*this, 1025, tree) ? tree.left : folderCombo.left;
    RECT client{};
    GetClientRect(&client);
    int right = client.right - 20;
    RECT logo{};
    if (cLogo.GetSafeHwnd() != nullptr && cLogo.IsWindowVisible() && PlaceOfItem(*this, 1211, logo))
        right = std::min(right, static_cast<int>(logo.left) - 8);
    const auto move = [this](int id, int left, int y, int width, int height) {
        if (CWnd* control = GetDlgItem(id))
            control->MoveWindow(left, y, std::max(width, 0), height, TRUE);
    };
    const bool categories = GetDlgItem(1141) != nullptr && GetDlgItem(1141)->IsWindowVisible();
    const int folderLabel = LabelWidth(GetDlgItem(1060));
    const int categoryLabel = categories ? LabelWidth(GetDlgItem(1059)) : 0;
    const int room = right - x - folderLabel - (categories ? categoryLabel + 12 : 0);
    const int folderWidth = categories ? std::min(220, room * 3 / 5) : std::min(260, room);
    // The labels' text stands level with the combo boxes' text.
    move(1060, x, row + 4, folderLabel, 18);
    move(1142, x + folderLabel, row, folderWidth, 200);
    const int categoryX = x + folderLabel + std::max(folderWidth, 0) + 12;
    move(1059, categoryX, row + 4, categoryLabel, 18);
    move(1141, categoryX + categoryLabel, row, std::min(200, right - categoryX - categoryLabel), 200);
}

void CIHMDlg::OnSplitterSized(NMHDR* header, LRESULT* result) {
    *result = 0;
    // The move as the screen shows it: in a mirrored window the tree stands right of its splitter.
    int delta = reinterpret_cast<NMSPLITTER*>(header)->delta;
    if (header->idFrom == 1160) {
        if ((GetExStyle() & WS_EX_LAYOUTRTL) != 0)
            delta = -delta;
        RECT tree{};
        if (PlaceOfItem(*this, 1025, tree))
            GetDlgItem(1025)->MoveWindow(tree.left, tree.top, std::max(WidthOf(tree) + delta, 0), HeightOf(tree), TRUE);
        OnCtrlPosition(-1);
    } else {
        cMailListHeight += delta;
        PlaceViewControls();
    }
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
}

void CIHMDlg::InitButtons() {
    // The menu bar's drop-downs the two buttons open: Restore and Synchronize.
    constexpr int RestoreMenu = 3;
    constexpr int SynchronizeMenu = 4;
    struct IconButtonRow {
        CButtonTolvane* button;
        int id;
        UINT icon;
        int menu; // -1: the click reaches the window
    };
    const IconButtonRow rows[] = {{&cRestoreButton, 1015, 410, RestoreMenu},
                                  {&cSynchronizeButton, 1007, 234, SynchronizeMenu},
                                  {&cBackButton, 1016, 651, -1},
                                  {&cForwardButton, 1476, 652, -1},
                                  {&cSkypeButton, 1021, 614, -1}};
    for (const IconButtonRow& row : rows) {
        if (row.button->GetSafeHwnd() == nullptr &&
            (GetDlgItem(row.id) == nullptr || !row.button->SubclassDlgItem(row.id, this)))
            continue;
        row.button->SetupIconButton(row.icon, CKitButton::ST_ALIGN_HORIZ, 32, 32, TRUE, FALSE);
        if (row.menu >= 0 && cMenuManager)
            row.button->SetMenu(cMainMenu.GetSafeHmenu(), this, row.menu, cMenuManager.get(), TRUE);
    }
    SetLogoBmp();
    if (cSkypeButton.GetSafeHwnd() != nullptr)
        cSkypeButton.ShowWindow(SW_SHOW);
}

void CIHMDlg::SetButtonsLayout() {
    const auto place = [this](int id, int x, int y, int width, int height) {
        if (CWnd* item = GetDlgItem(id))
            item->MoveWindow(x, y, std::max(width, 0), std::max(height, 0), TRUE);
    };
    // The toolbar: each button as wide as its caption, in one row.
    RECT frame29{};
    RECT first{};
    if (PlaceOfItem(*this, 1029, frame29) && PlaceOfItem(*this, 1009, first)) {
        int x = frame29.left + 5;
        for (int id : {1009, 1013, 1010, 1018, 1019, 1020}) {
            CWnd* item = GetDlgItem(id);
            if (item == nullptr)
                continue;
            const int width = CDialogFather::EstimateTextWidth(item->GetWindowText());
            place(id, x, first.top, width, HeightOf(first));
            x += width + 2;
        }
    }
    // The kind buttons, stacked in their box, each the size of the first.
    RECT frame30{};
    RECT kind{};
    if (PlaceOfItem(*this, 1030, frame30) && PlaceOfItem(*this, 1001, kind)) {
        int y = frame30.top + 10;
        for (const KindButtonRow& row : KindButtonRows) {
            if (GetDlgItem(row.id) == nullptr)
                continue;
            place(row.id, frame30.left + 10, y, WidthOf(kind), HeightOf(kind));
            y += HeightOf(kind);
        }
    }
    // The top row: Synchronize, Restore and Skype.
    RECT frame35{};
    if (PlaceOfItem(*this, 1035, frame35)) {
        const int top = frame35.top + 4;
        place(1007, frame35.left, top, 180, 60);
        place(1015, frame35.left + 182, top, 200, 60);
        place(1021, frame35.left + 382, top, 200, 60);
    }
}
