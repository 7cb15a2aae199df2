/*
 * Fills a list view, a tree view and a list box with the same number of rows and puts them through
 * one sequence of wheel turns, keys, bar messages and mouse presses, to check that they scroll
 * alike. The Listers table says how to make a control and how to read its top row as an index, so
 * the test body needs to know nothing of the kind it is driving. A second test checks when the
 * vertical bar is left out.
 */
#include "platform/ui/controls/list_rows.h"

#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/system_metrics.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace platform::testing {
namespace {

constexpr int Rows = 5000;

class ListScrollingTest : public ControlFixture {
public:
    HWND Make(LPCWSTR className, DWORD style, RECT rect) { return Create(className, style, u"", 300, rect); }

protected:
    // Sets the wheel back to three lines, since the setting outlives the window and a failed
    // ASSERT may leave a test while it is still 5.
    ~ListScrollingTest() override { SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 3, nullptr, 0); }

    // The turn travels in the high word as 16 bits, so -120 goes as 0xFF88 and can be read back
    // with its sign.
    static void Wheel(HWND list, int delta) {
        SendMessageW(list, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(static_cast<short>(delta))), 0);
    }
    static void Key(HWND list, UINT key) { SendMessageW(list, WM_KEYDOWN, key, 0); }
    // Worked out anew at each call, because the thumb's place follows the rows; a layout kept from
    // before a scroll could aim the mouse at the wrong part.
    static ScrollBarLayout Bar(HWND list) {
        return LayOutScrollBar(WindowScrollBarRect(list, SB_VERT), WindowScrollModel(list, SB_VERT), true);
    }
    static POINT Middle(const RECT& rect) { return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2}; }
    static LPARAM At(POINT point) { return MAKELPARAM(point.x, point.y); }
};

// A list of rows of one kind, filled, with the row at its top read its own way.
struct Lister {
    const char* name;
    std::function<HWND(ListScrollingTest&)> make;
    std::function<int(HWND)> top;
};

// The tree's handles in row order. A tree names its top row by handle, so the handle's position
// here is the row's index. FilledTree empties it first, since the handles of an earlier tree mean
// nothing for the new one.
std::vector<HTREEITEM> treeItems;

HWND FilledListView(ListScrollingTest& fixture, DWORD style) {
    HWND list = fixture.Make(WC_LISTVIEW, LVS_REPORT | WS_BORDER | style, RECT{10, 10, 260, 200});
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    std::u16string title = u"Name";
    column.pszText = title.data();
    column.cx = 120;
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    for (int i = 0; i < Rows; ++i) {
        std::u16string text = u"row";
        LVITEMW item{};
        item.mask = LVIF_TEXT;
        item.iItem = i;
        item.pszText = text.data();
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    return list;
}

HTREEITEM AddTreeRow(HWND tree) {
    std::u16string text = u"row";
    TVINSERTSTRUCTW insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT;
    insert.item.pszText = text.data();
    return reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
}

HWND FilledTree(ListScrollingTest& fixture) {
    HWND tree = fixture.Make(WC_TREEVIEW, WS_BORDER, RECT{10, 10, 260, 200});
    treeItems.clear();
    for (int i = 0; i < Rows; ++i)
        treeItems.push_back(AddTreeRow(tree));
    return tree;
}

HWND FilledListBox(ListScrollingTest& fixture) {
    HWND list = fixture.Make(WC_LISTBOX, WS_BORDER | WS_VSCROLL, RECT{10, 10, 160, 200});
    for (int i = 0; i < Rows; ++i)
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"row"));
    return list;
}

const Lister Listers[] = {
    {"list view", [](ListScrollingTest& fixture) { return FilledListView(fixture, 0); },
     [](HWND list) { return static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0)); }},
    {"tree view", FilledTree,
     [](HWND tree) {
         const auto top = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_FIRSTVISIBLE, 0));
         return static_cast<int>(std::find(treeItems.begin(), treeItems.end(), top) - treeItems.begin());
     }},
    {"list box", FilledListBox,
     [](HWND list) { return static_cast<int>(SendMessageW(list, LB_GETTOPINDEX, 0, 0)); }},
};


// Thousands of rows: the bar shows and draws, the wheel turns the system's lines a notch
// from wherever the keys left the rows, and the bar's arrows, track and thumb move them.
TEST_F(ListScrollingTest, RowsThatDoNotFitScrollByBarWheelAndKeysAlike) {
    for (const Lister& lister : Listers) {
        SCOPED_TRACE(lister.name);
        HWND list = lister.make(*this);
        ASSERT_NE(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL, 0);
        EXPECT_FALSE(CallsOf(Drawing(list), "DrawFrameControl").empty());
        SCROLLINFO info{sizeof(info), SIF_ALL, 0, 0, 0, 0, 0};
        ASSERT_TRUE(GetScrollInfo(list, SB_VERT, &info));
        EXPECT_EQ(info.nMax, Rows - 1);
        const int page = static_cast<int>(info.nPage);
        ASSERT_GT(page, 3);
        // The furthest the top row can go with a full page in view: with a page of 10 it would be
        // 4990.
        const int last = Rows - page;

        Wheel(list, -120);
        EXPECT_EQ(lister.top(list), 3);
        SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 5, nullptr, 0);
        Wheel(list, -120);
        EXPECT_EQ(lister.top(list), 8);
        // Half notches (a touchpad) add up.
        Wheel(list, 60);
        // At 5 lines a notch the first half makes 300 / 120 = 2 rows and keeps 60, and the second
        // makes 360 / 120 = 3: five in all, from 8 back to 3.
        Wheel(list, 60);
        EXPECT_EQ(lister.top(list), 3);
        SystemParametersInfoW(SPI_SETWHEELSCROLLLINES, 3, nullptr, 0);

        Key(list, VK_END);
        EXPECT_EQ(lister.top(list), last);
        EXPECT_EQ(GetScrollPos(list, SB_VERT), last);
        Wheel(list, 120);
        EXPECT_EQ(lister.top(list), last - 3);
        // What a window sends itself for a notch, one line up, goes on from there too.
        SendMessageW(list, WM_VSCROLL, SB_LINEUP, 0);
        EXPECT_EQ(lister.top(list), last - 4);
        Key(list, VK_HOME);
        EXPECT_EQ(lister.top(list), 0);
        for (int i = 0; i < 3; ++i)
            Key(list, VK_NEXT);
        // A first Page Down can just move the selection to the last row in view without scrolling,
        // so one press would not do. The top that three presses reach depends on the page, so it
        // is read here rather than given.
        const int paged = lister.top(list);
        EXPECT_GT(paged, 0);
        Wheel(list, -120);
        EXPECT_EQ(lister.top(list), paged + 3);

        SendMessageW(list, WM_VSCROLL, SB_TOP, 0);
        ASSERT_EQ(lister.top(list), 0);
        const POINT down = Middle(Bar(list).moreArrow);
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, At(down));
        SendMessageW(list, WM_LBUTTONUP, 0, At(down));
        EXPECT_EQ(lister.top(list), 1);
        // Two pixels above the lower arrow is still the track, and with the rows near their start
        // the thumb is far above it, so the press asks for one page.
        const POINT belowThumb{down.x, Bar(list).moreArrow.top - 2};
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, At(belowThumb));
        SendMessageW(list, WM_LBUTTONUP, 0, At(belowThumb));
        EXPECT_EQ(lister.top(list), 1 + page);

        // The thumb held and dragged to the track's end takes the rows to theirs.
        const POINT thumb = Middle(Bar(list).thumb);
        const POINT trackEnd{thumb.x, Bar(list).track.bottom};
        SendMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, At(thumb));
        EXPECT_EQ(GetCapture(), list);
        SendMessageW(list, WM_MOUSEMOVE, MK_LBUTTON, At(trackEnd));
        // The rows follow while the button is still down; the release must neither move them again
        // nor keep the capture.
        EXPECT_EQ(lister.top(list), last);
        SendMessageW(list, WM_LBUTTONUP, 0, At(trackEnd));
        EXPECT_EQ(lister.top(list), last);
        EXPECT_EQ(GetCapture(), nullptr);
        EXPECT_EQ(GetScrollPos(list, SB_VERT), last);
        DestroyWindow(list);
    }
}

// Rows that fit need no bar: the list and the tree take theirs only while they do not.
TEST_F(ListScrollingTest, AListOrTreeWhoseRowsFitShowsNoVerticalBar) {
    // The bar is asked for at creation with no rows to scroll, so the control itself must have
    // taken the style off.
    HWND list = Create(WC_LISTVIEW, LVS_REPORT | WS_VSCROLL, u"", 300, RECT{10, 10, 260, 200});
    EXPECT_EQ(GetWindowLongPtrW(list, GWL_STYLE) & WS_VSCROLL, 0);
    HWND tree = Create(WC_TREEVIEW, WS_VSCROLL, u"", 301, RECT{10, 10, 260, 200});
    AddTreeRow(tree);
    EXPECT_EQ(GetWindowLongPtrW(tree, GWL_STYLE) & WS_VSCROLL, 0);
    // Twenty rows cannot fit in 20 pixels, yet TVS_NOSCROLL keeps the bar away.
    HWND fixed = Create(WC_TREEVIEW, TVS_NOSCROLL, u"", 302, RECT{10, 10, 260, 30});
    for (int i = 0; i < 20; ++i)
        AddTreeRow(fixed);
    EXPECT_EQ(GetWindowLongPtrW(fixed, GWL_STYLE) & WS_VSCROLL, 0);
}

} // namespace
} // namespace platform::testing
