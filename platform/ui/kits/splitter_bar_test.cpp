/*
 * Sends mouse messages to a splitter bar inside a frame window and checks where the bar ends up
 * and what its parent is told. The fixture collects the delta of each SPN_SIZED notification that
 * reaches the frame, so a test can compare the bar's position with the report of the same drag. A
 * drag lives by the mouse capture: the press takes it, the release gives it back, and losing it in
 * between drops the move.
 */
#include "platform/ui/kits/splitter_bar.h"

#include "platform/ui/core/cursors.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::testing {
namespace {

class SplitterBarTest : public ::testing::Test {
protected:
    SplitterBarTest() {
        // The cast to NMSPLITTER is made only once the code has shown which structure the header
        // belongs to; the delta is copied out because the structure is the sender's.
        frame.onNotify = [this](NMHDR& header) {
            if (header.code == SPN_SIZED)
                deltas.push_back(reinterpret_cast<NMSPLITTER&>(header).delta);
        };
    }

    // The bar's left and top in the frame's client area.
    POINT Place(CSplitterBar& bar) {
        RECT rect{};
        // GetWindowRect answers in screen coordinates, so the corner goes through the frame to be
        // comparable with the rectangle given to Create.
        bar.GetWindowRect(&rect);
        POINT corner{rect.left, rect.top};
        frame.ScreenToClient(&corner);
        return corner;
    }

    // Presses at (2, 2) of the bar, moves by `by` in its client coordinates and lets go there.
    void Drag(CSplitterBar& bar, POINT by) {
        const LPARAM from = MAKELPARAM(2, 2);
        // The casts keep a negative coordinate within its own word: a move by -30 gives -28,
        // stored as 0xFFE4, and does not spill into the y half.
        const LPARAM to = MAKELPARAM(static_cast<WORD>(2 + by.x), static_cast<WORD>(2 + by.y));
        SendMessageW(bar.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, from);
        EXPECT_EQ(GetCapture(), bar.m_hWnd);
        SendMessageW(bar.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, to);
        SendMessageW(bar.m_hWnd, WM_LBUTTONUP, 0, to);
        EXPECT_EQ(GetCapture(), nullptr);
    }

    // Declared before the frame, so it is constructed first and still exists while the frame's
    // window is destroyed.
    TestDriver driver;
    KitFrame frame;
    std::vector<int> deltas;
};

struct DragCase {
    const char* name;
    int by;
    int delta;
};

class SplitterDragTest : public SplitterBarTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(SplitterDragTest, ATallBarMovesAcrossWithinItsRangeAndTellsTheParent) {
    CSplitterBar bar;
    ASSERT_TRUE(bar.Create(WS_VISIBLE, RECT{200, 10, 202, 300}, &frame, 1160));
    EXPECT_TRUE(bar.IsVertical());
    // The bar starts at 200, so the range is 50 to 350: a drag by 400 stops at 350 with delta 150,
    // and one by -190 stops at 50 with delta -150.
    bar.SetRangeAround(150, 150);
    Drag(bar, POINT{GetParam().by, 40});
    EXPECT_EQ(Place(bar).x, 200 + GetParam().delta);
    EXPECT_EQ(Place(bar).y, 10); // never along the bar
    // A drag that ends where it began is expected to send nothing, not a delta of 0.
    const std::vector<int> told = GetParam().delta == 0 ? std::vector<int>{} : std::vector<int>{GetParam().delta};
    EXPECT_EQ(deltas, told);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitterDragTest,
                         ::testing::Values(DragCase{"Right", 60, 60}, DragCase{"Left", -30, -30},
                                           DragCase{"PastTheRight", 400, 150}, DragCase{"PastTheLeft", -190, -150},
                                           DragCase{"ToTheLimit", 150, 150}, DragCase{"NotAtAll", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SplitterBarTest, AWideBarMovesUpAndDownAndTheRangeStaysWhereItWasSet) {
    CSplitterBar bar;
    ASSERT_TRUE(bar.Create(WS_VISIBLE, RECT{10, 250, 400, 255}, &frame, 1161));
    EXPECT_FALSE(bar.IsVertical());
    bar.SetRangeAround(150, 150); // 100 .. 400
    Drag(bar, POINT{30, 100});
    EXPECT_EQ(Place(bar).y, 350);
    // The range was fixed around where the bar was when it was set.
    Drag(bar, POINT{0, 100});
    // From 350 the drag asks for 450 and stops at the old limit of 400, hence the second delta of
    // 50. A range that moved with the bar would have let it through.
    EXPECT_EQ(Place(bar).y, 400);
    EXPECT_EQ(deltas, (std::vector<int>{100, 50}));
    // Cleared first, so the cursor found afterwards must come from WM_SETCURSOR. The 1 in its
    // lParam is HTCLIENT.
    SetCursor(nullptr);
    SendMessageW(bar.m_hWnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(bar.m_hWnd), 1);
    EXPECT_EQ(CursorId(GetCursor()), 32645u); // IDC_SIZENS
}

TEST_F(SplitterBarTest, ACaptureTakenAwayCancelsTheDrag) {
    CSplitterBar bar;
    ASSERT_TRUE(bar.Create(WS_VISIBLE, RECT{200, 10, 202, 300}, &frame, 1160));
    bar.SetRange(100, 300);
    SendMessageW(bar.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 1));
    SendMessageW(bar.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(51, 1));
    ASSERT_TRUE(bar.IsDragging());
    // Another window taking the capture ends the drag, so the button release that follows must
    // neither move the bar nor notify.
    SetCapture(frame.m_hWnd);
    EXPECT_FALSE(bar.IsDragging());
    SendMessageW(bar.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(51, 1));
    EXPECT_EQ(Place(bar).x, 200);
    EXPECT_TRUE(deltas.empty());
    ReleaseCapture();
}

} // namespace
} // namespace platform::testing
