/*
 * Checks scroll bars at two levels: ScrolledPosition alone on a bare ScrollModel, and whole
 * windows made with the fixture's Create and reached through the Win32-style calls. The window
 * tests set a range, page and position, then read back the clamped result, the requests a click
 * produces, or the rectangle a window's own bar takes. Clicks go in through the driver and come
 * out as messages in the log, so a request and a change of position can be told apart.
 */
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/rectangles.h"
#include "platform/ui/controls/scroll_bar.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

using ScrollBarTest = ControlFixture;

TEST_F(ScrollBarTest, RangePageAndPositionAreKeptConsistent) {
    HWND bar = Create(WC_SCROLLBAR, SBS_VERT, u"", 1, RECT{0, 0, 17, 200});
    // The requested position, 95, lies past the last allowed one, so the call itself has to clamp.
    SCROLLINFO info{sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 95, 0};
    // The last position shows the last page: 99 - (10 - 1).
    EXPECT_EQ(SetScrollInfo(bar, SB_CTL, &info, TRUE), 90);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 90);
    // The result is the position before the call, 90, while the requested -5 is raised to the
    // minimum and stored as 0.
    EXPECT_EQ(SetScrollPos(bar, SB_CTL, -5, TRUE), 90);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 0);
    int minimum = -1;
    int maximum = -1;
    EXPECT_TRUE(GetScrollRange(bar, SB_CTL, &minimum, &maximum));
    EXPECT_EQ(minimum, 0);
    EXPECT_EQ(maximum, 99);
    // Position 0 now lies below the minimum, so the change of range alone has to pull it up to 10.
    SendMessageW(bar, SBM_SETRANGE, 10, 20);
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 10);
}

TEST_F(ScrollBarTest, ClicksAskTheParentToScrollAndMoveNothingThemselves) {
    HWND bar = Create(WC_SCROLLBAR, SBS_VERT, u"", 1, RECT{0, 0, 17, 200});
    SCROLLINFO info{sizeof(info), SIF_RANGE | SIF_PAGE | SIF_POS, 0, 99, 10, 50, 0};
    SetScrollInfo(bar, SB_CTL, &info, TRUE);
    // Only messages caused by the clicks may count below.
    ClearNotifications();
    driver.Click(bar, POINT{8, 3});   // the up arrow
    driver.Click(bar, POINT{8, 196}); // the down arrow
    // At position 50 of 0..90 the thumb stands near the middle of the 200 pixel bar, so y = 20
    // falls between the up arrow and the thumb.
    driver.Click(bar, POINT{8, 20});  // the track above the thumb
    std::vector<WORD> requests;
    for (const ReceivedMessage& message : log.Messages()) {
        if (message.message == WM_VSCROLL) {
            EXPECT_EQ(reinterpret_cast<HWND>(message.lParam), bar);
            requests.push_back(LOWORD(message.wParam));
        }
    }
    // Each click gives a pair: its request, then SB_ENDSCROLL.
    EXPECT_EQ(requests, (std::vector<WORD>{SB_LINEUP, SB_ENDSCROLL, SB_LINEDOWN, SB_ENDSCROLL, SB_PAGEUP,
                                           SB_ENDSCROLL}));
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 50);
}

TEST_F(ScrollBarTest, ARequestMovesByLinesPagesOrToTheThumb) {
    ScrollModel model;
    model.maximum = 99;
    model.page = 10;
    model.position = 45;
    struct Case {
        WORD request;
        int thumb;
        int position;
    };
    // With the range 0..99 and a page of 10 the last position is 90. A page down from 45 gives 55,
    // and a thumb at 200 is held at 90.
    const Case cases[] = {
        {SB_LINEUP, 0, 44}, {SB_LINEDOWN, 0, 46}, {SB_PAGEUP, 0, 35}, {SB_PAGEDOWN, 0, 55},
        {SB_TOP, 0, 0},     {SB_BOTTOM, 0, 90},   {SB_THUMBTRACK, 70, 70}, {SB_THUMBPOSITION, 200, 90},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrolledPosition(model, c.request, c.thumb), c.position) << c.request;
}

TEST_F(ScrollBarTest, AWindowsOwnBarsKeepTheirModelAndShowWithTheStyle) {
    HWND window = Create(WC_STATIC, 0, u"", 1, RECT{0, 0, 100, 100});
    SCROLLINFO info{sizeof(info), SIF_RANGE | SIF_POS, 0, 500, 0, 120, 0};
    SetScrollInfo(window, SB_VERT, &info, FALSE);
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 120);
    // The two bars keep separate models, so setting the vertical one leaves the horizontal one at
    // 0.
    EXPECT_EQ(GetScrollPos(window, SB_HORZ), 0);
    const RECT hidden = WindowScrollBarRect(window, SB_VERT);
    EXPECT_TRUE(IsRectEmpty(&hidden)) << "no bar without WS_VSCROLL";
    // Showing the bar sets WS_VSCROLL in the window's style, and the rectangle is no longer empty
    // after that.
    ShowScrollBar(window, SB_VERT, TRUE);
    EXPECT_NE(GetWindowLongPtrW(window, GWL_STYLE) & WS_VSCROLL, 0);
    const RECT bar = WindowScrollBarRect(window, SB_VERT);
    EXPECT_EQ(bar.right, 100);
    EXPECT_EQ(bar.right - bar.left, GetSystemMetrics(SM_CXVSCROLL));
    ShowScrollBar(window, SB_VERT, FALSE);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_VSCROLL, 0);
}

// The vertical bar of a window laid out right to left stands on the left, as
// WS_EX_LEFTSCROLLBAR puts it; with both, on the right. A list box and an edit
// keep their text clear of it.
TEST_F(ScrollBarTest, TheVerticalBarStandsOnTheLeftOfAWindowLaidOutRightToLeft) {
    const int width = GetSystemMetrics(SM_CXVSCROLL);
    const struct {
        DWORD exStyle;
        bool left;
    } cases[] = {{0, false},
                 {WS_EX_LEFTSCROLLBAR, true},
                 {WS_EX_LAYOUTRTL, true},
                 {WS_EX_LAYOUTRTL | WS_EX_LEFTSCROLLBAR, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exStyle);
        HWND window = Create(WC_STATIC, WS_VSCROLL, u"", 1, RECT{0, 0, 100, 100}, c.exStyle);
        const RECT bar = WindowScrollBarRect(window, SB_VERT);
        EXPECT_EQ(bar.left, c.left ? 0 : 100 - width);
        EXPECT_EQ(bar.right - bar.left, width);
        HWND list = Create(WC_LISTBOX, WS_VSCROLL, u"", 2, RECT{0, 0, 100, 100}, c.exStyle);
        SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"one"));
        RECT item{};
        SendMessageW(list, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
        // The item has to stop where the bar begins: it starts at the bar's width when the bar is
        // on the left, and ends at 100 less that width otherwise.
        EXPECT_EQ(c.left ? item.left : item.right, c.left ? width : 100 - width);
        HWND edit = Create(WC_EDIT, ES_MULTILINE | WS_VSCROLL, u"", 3, RECT{0, 0, 100, 100}, c.exStyle);
        RECT format{};
        SendMessageW(edit, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&format));
        // An edit may inset its text further than the bar needs, so only a bound is checked.
        if (c.left)
            EXPECT_GE(format.left, width);
        else
            EXPECT_LE(format.right, 100 - width);
        DestroyWindow(window);
        DestroyWindow(list);
        DestroyWindow(edit);
    }
}

} // namespace
} // namespace platform::testing
