#include "tessaro/ui/framework/vista_list.h"

#include "platform/ui/controls/notifications.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/colour_luminance.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/ui/framework/test_support/drawing_checks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::DrawCall;
using platform::DrawLog;
using platform::testing::CallsOf;
using platform::testing::KitFrame;
using platform::testing::PrintClient;
using platform::testing::TestDriver;
using tvn::uitest::ColourOf;
using tvn::uitest::Describe;
using tvn::uitest::Same;

// The calls of one function whose rectangle lies on the rows of `row` (top to bottom).
std::vector<DrawCall> OnRow(const std::vector<DrawCall>& calls, const RECT& row) {
    std::vector<DrawCall> found;
    for (const DrawCall& call : calls)
        if (call.rect.top >= row.top && call.rect.bottom <= row.bottom)
            found.push_back(call);
    return found;
}

class VistaListTest : public ::testing::Test {
protected:
    // A three-column report list with four rows, made after `Switch` had its say.
    void MakeList(DWORD extended = 0) {
        list = std::make_unique<CVistaList>();
        ASSERT_TRUE(list->Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, RECT{0, 0, 320, 200},
                                 &frame, 500));
        list->SetExtendedStyle(extended);
        list->InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
        list->InsertColumn(1, u"Size", LVCFMT_LEFT, 80);
        list->InsertColumn(2, u"Date", LVCFMT_LEFT, 90);
        for (int i = 0; i < 4; ++i) {
            const std::u16string name = u"row " + std::u16string(1, static_cast<char16_t>(u'0' + i));
            ASSERT_EQ(list->InsertItem(i, name.c_str()), i);
            list->SetItemText(i, 1, u"12 KB");
            list->SetItemText(i, 2, u"today");
        }
    }

    RECT Cell(int row, int column) {
        RECT cell{};
        EXPECT_TRUE(list->GetSubItemRect(row, column, LVIR_LABEL, cell));
        return cell;
    }

    RECT Bounds(int row) {
        RECT bounds{};
        list->GetItemRect(row, &bounds, LVIR_BOUNDS);
        return bounds;
    }

    TestDriver driver;
    KitFrame frame;
    std::unique_ptr<CVistaList> list;
};

// Selected (with and without the focus), drop-highlighted and hot rows: the first
// column's label is cleared one pixel wider on the left, then the gradient runs
// over it one pixel wider on the right, in the colours of its kind.
TEST_F(VistaListTest, EachHighlightedRowDrawsItsGradientOverTheFirstCell) {
    struct Case {
        const char* name;
        void (*mark)(CVistaList& list);
        bool focused;
        COLORREF top;
        COLORREF bottom;
    };
    const COLORREF hotBottom = ColorAdjustLuma(RGB(214, 240, 253), 350, TRUE);
    const Case cases[] = {
        {"selected, focused", [](CVistaList& l) { l.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED); }, true,
         RGB(241, 248, 253), RGB(214, 240, 253)},
        {"selected, unfocused", [](CVistaList& l) { l.SetItemState(2, LVIS_SELECTED, LVIS_SELECTED); }, false,
         RGB(244, 244, 244), RGB(230, 230, 230)},
        {"drop", [](CVistaList& l) { l.SetItemState(2, LVIS_DROPHILITED, LVIS_DROPHILITED); }, true,
         RGB(226, 241, 251), RGB(214, 240, 253)},
        {"hot", [](CVistaList& l) { l.SetHotItem(2); }, false, RGB(255, 255, 255), hotBottom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeList();
        c.mark(*list);
        if (c.focused)
            list->SetFocus();
        else
            frame.SetFocus();
        const DrawLog drawing = PrintClient(*list);
        const RECT label = Cell(2, 0);
        const auto gradients = CallsOf(drawing, "GradientFill");
        // Only the marked row, and without full-row selection only its first cell.
        ASSERT_EQ(gradients.size(), 1u);
        EXPECT_TRUE(Same(gradients[0].rect, RECT{label.left, label.top, label.right + 1, label.bottom}))
            << Describe(gradients[0].rect);
        EXPECT_TRUE(gradients[0].vertical);
        EXPECT_EQ(ColourOf(gradients[0].from), c.top);
        EXPECT_EQ(ColourOf(gradients[0].to), c.bottom);
        const auto clears = OnRow(CallsOf(drawing, "ExtTextOutW"), Bounds(2));
        ASSERT_FALSE(clears.empty());
        EXPECT_TRUE(Same(clears[0].rect, RECT{label.left - 1, label.top, label.right, label.bottom}));
        EXPECT_EQ(clears[0].background, GetSysColor(COLOR_WINDOW));
        // The text is drawn over the gradient, past the 4-pixel margin.
        const auto texts = OnRow(CallsOf(drawing, "DrawTextW"), Bounds(2));
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[0].text, u"row 2");
        EXPECT_EQ(texts[0].rect.left, label.left + 4);
        EXPECT_EQ(texts[0].rect.right, label.right - 2);
        EXPECT_EQ(texts[0].flags & (DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER),
                  DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
    }
}

TEST_F(VistaListTest, WithFullRowSelectTheGradientRunsUnbrokenAcrossEveryColumn) {
    MakeList(LVS_EX_FULLROWSELECT);
    list->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
    const auto gradients = CallsOf(PrintClient(*list), "GradientFill");
    ASSERT_EQ(gradients.size(), 3u);
    const RECT first = Cell(1, 0);
    const RECT middle = Cell(1, 1);
    const RECT last = Cell(1, 2);
    EXPECT_TRUE(Same(gradients[0].rect, RECT{first.left, first.top, first.right + 1, first.bottom}));
    EXPECT_TRUE(Same(gradients[1].rect, RECT{middle.left - 1, middle.top, middle.right + 1, middle.bottom}));
    EXPECT_TRUE(Same(gradients[2].rect, last));
    for (std::size_t i = 1; i < gradients.size(); ++i)
        EXPECT_LE(gradients[i].rect.left, gradients[i - 1].rect.right) << i;
}

// Without GradientFill (its module or only the function gone) every cell is
// left to the list control, which draws the plain system look.
TEST_F(VistaListTest, WithoutGradientFillTheListDrawsThePlainLook) {
    for (const bool wholeModule : {true, false}) {
        SCOPED_TRACE(wholeModule ? "no module" : "no function");
        const int loads = platform::DrawingModuleLoads();
        {
            platform::DrawingModulesSwitch missing;
            if (wholeModule)
                missing.SetModuleAvailable(u"msimg32.dll", false);
            else
                missing.SetFunctionAvailable("GradientFill", false);
            MakeList();
        }
        // The module whose function is missing was let go at once; shlwapi stays.
        EXPECT_EQ(platform::DrawingModuleLoads(), loads + 1);
        list->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);
        list->SetFocus();
        const DrawLog drawing = PrintClient(*list);
        EXPECT_TRUE(CallsOf(drawing, "GradientFill").empty());
        const auto texts = CallsOf(drawing, "DrawTextW");
        ASSERT_FALSE(texts.empty());
        const auto highlight = OnRow(CallsOf(drawing, "FillRect"), Bounds(2));
        ASSERT_FALSE(highlight.empty());
        EXPECT_EQ(highlight.back().color, GetSysColor(COLOR_HIGHLIGHT));
        list.reset();
        EXPECT_EQ(platform::DrawingModuleLoads(), loads);
    }
}

TEST_F(VistaListTest, WithoutColorAdjustLumaTheHotRowStillShowsALighterBlue) {
    {
        platform::DrawingModulesSwitch missing;
        missing.SetModuleAvailable(u"shlwapi.dll", false);
        MakeList();
    }
    list->SetHotItem(1);
    const auto gradients = CallsOf(PrintClient(*list), "GradientFill");
    ASSERT_EQ(gradients.size(), 1u);
    const COLORREF bottom = ColourOf(gradients[0].to);
    EXPECT_GT(GetRValue(bottom), 214);
    EXPECT_GT(GetGValue(bottom), 240);
    EXPECT_GE(GetBValue(bottom), 253);
    EXPECT_NE(bottom, RGB(255, 255, 255));
}

// The questions about a row's look, counted as the list is asked them.
int lookQuestions = 0;
WNDPROC listProcedure = nullptr;
LRESULT CALLBACK CountingList(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == LVM_GETITEMSTATE || message == LVM_GETHOTITEM || message == LVM_GETIMAGELIST ||
        message == LVM_GETTEXTCOLOR || message == LVM_GETEXTENDEDLISTVIEWSTYLE)
        ++lookQuestions;
    return CallWindowProcW(listProcedure, window, message, wParam, lParam);
}

// A row's look (its state, the hot row, the focus, the images, the colour) is asked once
// for the row, not once for each of its cells: a list of nine columns asks no more than one
// of three, and paints its rows as before.
TEST_F(VistaListTest, ARowsLookIsAskedOnceForTheRowWhateverItsColumns) {
    std::vector<int> questions;
    for (const int columns : {3, 9}) {
        MakeList(LVS_EX_FULLROWSELECT);
        for (int column = 3; column < columns; ++column) {
            list->InsertColumn(column, u"More", LVCFMT_LEFT, 20);
            for (int row = 0; row < 4; ++row)
                list->SetItemText(row, column, u"x");
        }
        list->SetItemState(1, LVIS_SELECTED, LVIS_SELECTED);
        list->SetHotItem(2);
        listProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            list->GetSafeHwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountingList)));
        lookQuestions = 0;
        const DrawLog drawing = PrintClient(*list);
        questions.push_back(lookQuestions);
        SetWindowLongPtrW(list->GetSafeHwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listProcedure));
        // The selected and the hot row each draw their gradient over every cell.
        EXPECT_EQ(CallsOf(drawing, "GradientFill").size(), static_cast<std::size_t>(2 * columns));
        EXPECT_EQ(CallsOf(drawing, "DrawTextW").size(), static_cast<std::size_t>(4 * columns));
    }
    EXPECT_LE(questions[1], questions[0] * 3 / 2) << "three columns " << questions[0] << ", nine " << questions[1];
}

TEST_F(VistaListTest, RowsAreDrawnInTheirOwnColourOrTheListsTextColour) {
    MakeList();
    list->SetTextColor(RGB(10, 20, 30));
    list->SetItemFont(0, nullptr, RGB(0, 0, 0));
    list->SetItemFont(1, nullptr, RGB(200, 0, 0));
    const auto texts = CallsOf(PrintClient(*list), "DrawTextW");
    ASSERT_EQ(texts.size(), 12u);
    EXPECT_EQ(texts[0].color, RGB(0, 0, 0));
    EXPECT_EQ(texts[3].color, RGB(200, 0, 0));
    EXPECT_EQ(texts[6].color, RGB(10, 20, 30));
    EXPECT_EQ(std::u16string(texts[6].font.lfFaceName), u"Tahoma");
    EXPECT_EQ(texts[6].font.lfHeight, 14);
}

TEST_F(VistaListTest, RowsStyledAlikeShareOneFontUntilTheDataGoes) {
    MakeList();
    EXPECT_EQ(list->BoldItem(1, TRUE), 0);
    EXPECT_EQ(list->BoldItem(2, TRUE), 0);
    EXPECT_EQ(list->GetItemFont(1), list->GetItemFont(2));
    EXPECT_EQ(list->CachedFonts(), 1u);
    EXPECT_EQ(list->GetItemFontStyle(1), 1);
    EXPECT_EQ(list->GetItemFontStyle(2), 1);
    EXPECT_EQ(list->ItalikItem(2, TRUE), 0);
    EXPECT_EQ(list->StrikeItem(2, TRUE), 0);
    EXPECT_EQ(list->GetItemFontStyle(2), 1 | 2 | 8);
    // Back to plain: a cached copy equal to the default font, not the default object.
    EXPECT_EQ(list->BoldItem(1, FALSE), 0);
    EXPECT_NE(list->GetItemFont(1), list->GetDefaultFont());
    LOGFONTW plain{};
    LOGFONTW defaults{};
    list->GetItemFont(1)->GetLogFont(&plain);
    list->GetDefaultFont()->GetLogFont(&defaults);
    EXPECT_EQ(std::memcmp(&plain, &defaults, sizeof(LOGFONTW)), 0);
    EXPECT_EQ(list->GetItemFontStyle(1), 0);
    // Rows out of range change nothing.
    EXPECT_EQ(list->BoldItem(4, TRUE), CodeVistaListBadIndex);
    EXPECT_EQ(list->StrikeItem(-1, TRUE), CodeVistaListBadIndex);
    EXPECT_EQ(list->ItalikItem(9, TRUE), CodeVistaListBadIndex);
    EXPECT_EQ(list->CreateItemFont(-1, nullptr, VistaListTextColour), CodeVistaListBadIndex);
    EXPECT_EQ(list->GetItemFont(4), nullptr);
    EXPECT_EQ(list->GetItemFontStyle(-1), 0);

    // A new default font is taken by every row that uses the default one.
    CFont larger;
    LOGFONTW description = defaults;
    description.lfHeight = 20;
    larger.CreateFontIndirect(&description);
    list->SetDefaultFont(&larger);
    EXPECT_EQ(list->GetItemFont(0), list->GetDefaultFont());
    LOGFONTW now{};
    list->GetItemFont(0)->GetLogFont(&now);
    EXPECT_EQ(now.lfHeight, 20);

    list->DeleteAllItemData();
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->CachedFonts(), 0u);
    ASSERT_EQ(list->InsertItem(0, u"again"), 0);
    EXPECT_EQ(list->GetItemFont(0), list->GetDefaultFont());
}

TEST_F(VistaListTest, TheCallersValueIsKeptBesideTheRowsRecord) {
    MakeList();
    EXPECT_TRUE(list->SetItemData(3, 777));
    EXPECT_EQ(list->GetItemData(3), 777u);
    EXPECT_FALSE(list->SetItemData(9, 1));
    EXPECT_EQ(list->GetItemData(9), 0u);
    // What the control hands out (sort callbacks, notifications) leads back to the value.
    const auto handedOut = static_cast<LPARAM>(list->CListCtrl::GetItemData(3));
    EXPECT_NE(handedOut, 777);
    EXPECT_EQ(list->FilterLParam(handedOut), 777u);
    EXPECT_EQ(list->FilterLParam(0), 0u);
    // Deleting a row drops its record; the others keep theirs.
    EXPECT_TRUE(list->SetItemData(2, 222));
    EXPECT_TRUE(list->DeleteItem(1));
    EXPECT_EQ(list->GetItemData(1), 222u);
    EXPECT_EQ(list->GetItemData(2), 777u);
    // The lParam a caller hands to the insert is not kept: the row's data is its record.
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = 0;
    item.pszText = const_cast<LPWSTR>(u"new");
    item.lParam = 55;
    ASSERT_EQ(list->InsertItem(&item, nullptr, VistaListTextColour), 0);
    EXPECT_EQ(list->GetItemData(0), 0u);
    EXPECT_NE(list->CListCtrl::GetItemData(0), 55u);
}

// Rows put in together each keep their own record: one deleted alone or with others
// takes only its own, its old item data is then no record, and the others keep their
// values and fonts until the last goes.
TEST_F(VistaListTest, RowsPutInTogetherKeepTheirOwnRecordsAsTheyGoOneByOne) {
    MakeList();
    std::vector<LVROWW> rows(5);
    std::vector<CFont*> fonts(5, nullptr);
    LOGFONTW description{};
    description.lfHeight = 14;
    description.lfWeight = 1500;
    std::memcpy(description.lfFaceName, u"Tahoma", sizeof(u"Tahoma"));
    CFont bold;
    bold.CreateFontIndirect(&description);
    for (int k = 0; k < 5; ++k) {
        rows[k].item.mask = LVIF_TEXT | LVIF_PARAM;
        rows[k].item.iItem = 4 + k;
        rows[k].item.pszText = const_cast<LPWSTR>(u"together");
        rows[k].item.lParam = 100 + k;
        fonts[k] = k % 2 == 0 ? &bold : nullptr;
    }
    ASSERT_EQ(list->InsertItems(rows, fonts, VistaListTextColour, {0, 0, 0, 7, 0}), 5);
    ASSERT_EQ(list->GetItemCount(), 9);
    const auto handedOut = static_cast<LPARAM>(list->CListCtrl::GetItemData(5));
    EXPECT_EQ(list->FilterLParam(handedOut), 101u);
    EXPECT_TRUE(list->DeleteItem(5));
    EXPECT_EQ(list->FilterLParam(handedOut), 0u) << "a deleted row's record is no record";
    EXPECT_TRUE(list->DeleteItems({4, 7}));
    // Left of the five: the third (bold) and the fourth (the list's font, with a text source).
    ASSERT_EQ(list->GetItemCount(), 6);
    EXPECT_EQ(list->GetItemData(4), 102u);
    EXPECT_EQ(list->GetItemData(5), 103u);
    EXPECT_EQ(list->GetItemFontStyle(4), 1);
    EXPECT_EQ(list->GetItemFontStyle(5), 0);
    EXPECT_EQ(list->GetItemFont(5), list->GetItemFont(0));
    EXPECT_EQ(list->TextSourceAt(4), 0u);
    EXPECT_EQ(list->TextSourceAt(5), 7u);
    const auto last = static_cast<LPARAM>(list->CListCtrl::GetItemData(5));
    EXPECT_TRUE(list->DeleteItems({4, 5}));
    EXPECT_EQ(list->FilterLParam(last), 0u);
    // The rows put in alone before them keep theirs.
    EXPECT_TRUE(list->SetItemData(3, 33));
    EXPECT_EQ(list->GetItemData(3), 33u);
}

// A row put in past this class holds the caller's own item data, which is no
// record: it is read as a row without one, never followed.
TEST_F(VistaListTest, ItemDataThatIsNoRecordIsNeverTakenForOne) {
    MakeList();
    ASSERT_EQ(list->CListCtrl::InsertItem(4, u"past the list"), 4);
    list->CListCtrl::SetItemData(4, 0x12345);
    EXPECT_EQ(list->GetItemData(4), 0u);
    EXPECT_FALSE(list->SetItemData(4, 9));
    EXPECT_EQ(list->GetItemFont(4), nullptr);
    EXPECT_EQ(list->BoldItem(4, TRUE), 0);
    EXPECT_EQ(list->GetItemFontStyle(4), 0);
    EXPECT_EQ(list->FilterLParam(0x12345), 0u);
    list->SetItemState(4, LVIS_SELECTED, LVIS_SELECTED);
    // Drawn with its gradient, but no text: only rows with a record get one.
    const DrawLog drawing = PrintClient(*list);
    EXPECT_EQ(OnRow(CallsOf(drawing, "GradientFill"), Bounds(4)).size(), 1u);
    EXPECT_TRUE(OnRow(CallsOf(drawing, "DrawTextW"), Bounds(4)).empty());
    EXPECT_TRUE(list->DeleteItem(4));
}

TEST_F(VistaListTest, TheMouseMakesTheRowUnderItHotAndLeavingClearsIt) {
    MakeList();
    const RECT third = Bounds(3);
    driver.MoveMouse(*list, POINT{third.left + 20, third.top + 2});
    EXPECT_EQ(list->GetHotItem(), 3);
    const RECT second = Bounds(2);
    driver.MoveMouse(*list, POINT{second.left + 20, second.top + 2});
    EXPECT_EQ(list->GetHotItem(), 2);
    driver.MoveMouse(frame, POINT{400, 300});
    EXPECT_EQ(list->GetHotItem(), -1);
}

TEST_F(VistaListTest, AToolTipNamesItsCellAndGivesItsTextCutToTheBuffer) {
    // Without full-row selection only the first column is the row.
    MakeList(LVS_EX_FULLROWSELECT);
    const std::u16string longText(120, u'x');
    list->SetItemText(2, 1, longText.c_str());
    const RECT cell = Cell(2, 1);
    TOOLINFOW info{};
    EXPECT_EQ(list->OnToolHitTest(POINT{cell.left + 3, cell.top + 2}, &info), 2);
    EXPECT_EQ(info.uId, 2050u);
    EXPECT_EQ(info.hwnd, list->m_hWnd);
    EXPECT_EQ(info.lpszText, LPSTR_TEXTCALLBACKW);
    EXPECT_TRUE(Same(info.rect, cell));

    NMTTDISPINFOW wide{};
    wide.hdr.code = TTN_NEEDTEXTW;
    wide.hdr.idFrom = info.uId;
    LRESULT result = -1;
    EXPECT_TRUE(list->OnTooltipText(static_cast<UINT>(info.uId), &wide.hdr, &result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(std::u16string(wide.szText), longText.substr(0, 79));
    NMTTDISPINFOA narrow{};
    narrow.hdr.code = TTN_NEEDTEXTA;
    narrow.hdr.idFrom = info.uId;
    EXPECT_TRUE(list->OnTooltipText(static_cast<UINT>(info.uId), &narrow.hdr, &result));
    EXPECT_EQ(std::string(narrow.szText), std::string(79, 'x'));
    NMTTDISPINFOW none{};
    none.hdr.code = TTN_NEEDTEXTW;
    EXPECT_FALSE(list->OnTooltipText(0, &none.hdr, &result));
    // Below the last row nothing is hit.
    EXPECT_EQ(list->OnToolHitTest(POINT{20, 190}, &info), -1);
}

// An override that keeps the notification paints nothing of its own.
TEST_F(VistaListTest, ACustomDrawOverrideThatRefusesLeavesTheCellToTheControl) {
    struct Refusing : CVistaList {
        BOOL OnCustomDrawEvent(NMHDR*, LRESULT*) override { return FALSE; }
    };
    auto refusing = std::make_unique<Refusing>();
    ASSERT_TRUE(refusing->Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SHOWSELALWAYS, RECT{0, 0, 300, 200},
                                 &frame, 501));
    refusing->InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
    refusing->InsertItem(0, u"only");
    refusing->SetItemState(0, LVIS_SELECTED, LVIS_SELECTED);
    const DrawLog drawing = PrintClient(*refusing);
    EXPECT_TRUE(CallsOf(drawing, "GradientFill").empty());
    EXPECT_FALSE(CallsOf(drawing, "DrawTextW").empty());
}

} // namespace
