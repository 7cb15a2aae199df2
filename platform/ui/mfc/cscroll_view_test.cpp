/*
 * Scrolls a view inside a 200 by 300 place and checks where it ends up. The fixture gives the view
 * a drawing 867 pixels tall before it reads the client area, so each test starts with something to
 * scroll. Positions go in through ScrollToPosition, scroll messages or clicks and come back
 * through Top or, for painting, through the viewport origins that DrawnView records.
 */
#include "platform/ui/mfc/cscroll_view.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::testing::MessageLog;
using platform::testing::TestDriver;

// A day view's height: a header and 24 hours of 35 pixels.
constexpr SIZE DayView{0, 26 + 840 + 1};
constexpr RECT ViewPlace{0, 0, 200, 300};

class DrawnView : public CScrollView {
public:
    std::vector<POINT> origins;
    int initialUpdates = 0;

protected:
    void OnDraw(CDC* dc) override {
        POINT origin{};
        GetViewportOrgEx(dc->GetSafeHdc(), &origin);
        origins.push_back(origin);
    }
    void OnInitialUpdate() override { ++initialUpdates; }
};

class CScrollViewTest : public ::testing::Test {
protected:
    CScrollViewTest() {
        parentWindow_ = platform::testing::CreateRecordingWindow(parentLog_, nullptr, WS_VISIBLE);
        parent_.Attach(parentWindow_);
        EXPECT_TRUE(view_.Create(WS_VISIBLE, ViewPlace, &parent_, 59648));
        EXPECT_TRUE(view_.SetScrollSizes(MM_TEXT, DayView));
        client_ = RECT{};
        view_.GetClientRect(&client_);
    }
    // The view's window goes before its parent's. parent_ is detached because a CWnd that still
    // holds its window destroys it in its own destructor, and here the fixture does that itself.
    ~CScrollViewTest() override {
        view_.DestroyWindow();
        parent_.Detach();
        DestroyWindow(parentWindow_);
    }

    LONG Top() const { return view_.GetScrollPosition().y; }

    TestDriver driver_;
    MessageLog parentLog_;
    HWND parentWindow_ = nullptr;
    CWnd parent_;
    DrawnView view_;
    RECT client_{};
};

TEST_F(CScrollViewTest, PositionsStayInsideTheDrawingLessTheClientArea) {
    view_.ScrollToPosition(POINT{0, 245});
    EXPECT_EQ(Top(), 245);
    view_.ScrollToPosition(POINT{0, 5000});
    // With a client area 300 tall the furthest position is 867 - 300 = 567, where the drawing's
    // last row meets the bottom edge.
    EXPECT_EQ(Top(), DayView.cy - client_.bottom);
    view_.ScrollToPosition(POINT{0, -20});
    EXPECT_EQ(Top(), 0);
    EXPECT_FALSE(view_.SetScrollSizes(2, DayView));
}

TEST_F(CScrollViewTest, BarRequestsAndTheWheelMoveByLinesAndPages) {
    const LONG page = DayView.cy / 10;
    const LONG line = page / 10;
    struct Case {
        UINT message;
        WPARAM wParam;
        LONG from;
        LONG to;
    };
    // The wheel distance is signed and sits in the high word of wParam; 120 is one notch and moves
    // three lines, so -120 scrolls from 100 down to 124 and 120 up to 76.
    const Case cases[] = {
        {WM_VSCROLL, SB_LINEDOWN, 100, 100 + line},
        {WM_VSCROLL, SB_LINEUP, 100, 100 - line},
        {WM_VSCROLL, SB_PAGEDOWN, 100, 100 + page},
        {WM_VSCROLL, SB_PAGEUP, 100, 100 - page},
        {WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 321), 100, 321},
        {WM_VSCROLL, SB_TOP, 100, 0},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)), 100, 100 + 3 * line},
        {WM_MOUSEWHEEL, MAKEWPARAM(0, 120), 100, 100 - 3 * line},
    };
    for (const Case& test : cases) {
        view_.ScrollToPosition(POINT{0, test.from});
        view_.SendMessage(test.message, test.wParam, 0);
        EXPECT_EQ(Top(), test.to) << test.message << " " << LOWORD(test.wParam);
    }
}

// A drawing taller than the view shows a vertical bar along its right edge, outside
// the area the view draws in; the mouse on the bar scrolls. A short one shows none.
TEST_F(CScrollViewTest, ATallDrawingHasAVerticalBarTheMouseScrolls) {
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    RECT area{};
    view_.GetViewRect(&area);
    EXPECT_EQ(area.right, client_.right - bar);
    EXPECT_EQ(area.bottom, client_.bottom);
    view_.ScrollToPosition(POINT{0, 100});
    const LONG line = DayView.cy / 10 / 10;
    // The lower arrow, then the track under the thumb.
    ASSERT_TRUE(driver_.Click(view_.m_hWnd, POINT{client_.right - bar / 2, client_.bottom - 3}));
    EXPECT_EQ(Top(), 100 + line);
    // Four pixels above the lower arrow is still track. The page adds to the line already
    // scrolled: 100 + 8 + 86 = 194.
    ASSERT_TRUE(driver_.Click(view_.m_hWnd, POINT{client_.right - bar / 2, client_.bottom - bar - 4}));
    EXPECT_EQ(Top(), 100 + line + DayView.cy / 10);
    // A click beside the bar is the view's own.
    ASSERT_TRUE(driver_.Click(view_.m_hWnd, POINT{client_.right - bar - 2, client_.bottom - 3}));
    EXPECT_EQ(Top(), 100 + line + DayView.cy / 10);

    // A drawing 100 tall fits the client area, so the bar's width goes back to the view area.
    EXPECT_TRUE(view_.SetScrollSizes(MM_TEXT, SIZE{0, 100}));
    view_.GetViewRect(&area);
    EXPECT_EQ(area.right, client_.right);
}

TEST_F(CScrollViewTest, TheDrawingIsShiftedByTheScrollPosition) {
    view_.ScrollToPosition(POINT{0, 245});
    view_.UpdateWindow();
    ASSERT_FALSE(view_.origins.empty());
    EXPECT_EQ(view_.origins.back().y, -245);
    EXPECT_EQ(view_.origins.back().x, 0);
}

TEST_F(CScrollViewTest, ThePostedInitialUpdateReachesTheView) {
    view_.PostMessage(WM_INITIALUPDATE);
    driver_.RunUntilIdle();
    EXPECT_EQ(view_.initialUpdates, 1);
}

} // namespace
