/*
 * Checks when a wrapped window is repainted, who may hold the update lock, which window is offered
 * as owner, and how nested wait cursors behave. The redraw fixture gives a parent and its two
 * children a message log apiece, and the tests count the WM_PAINT entries in them. Paints that are
 * merely pending happen when the driver runs the message loop, so a count taken before
 * RunUntilIdle sees synchronous painting alone. Settle has to come between cases, because the logs
 * keep growing until they are cleared.
 */
#include "platform/ui/mfc/cwnd.h"

#include "platform/ui/core/cursors.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/core/window_update_lock.h"
#include "platform/ui/gdi/crgn.h"
#include "platform/ui/mfc/cwin_app.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using platform::testing::CreateRecordingWindow;
using platform::testing::MessageLog;
using platform::testing::TestDriver;

// Counts the paints logged since the log was last cleared, whatever caused them.
int PaintsIn(const MessageLog& log) {
    const auto numbers = log.Numbers();
    return static_cast<int>(std::count(numbers.begin(), numbers.end(), WM_PAINT));
}

// The children stand apart on purpose: the left one covers x 10 to 60 and the right one x 200 to
// 250, so an area can touch one and miss the other.
class RedrawTest : public ::testing::Test {
protected:
    RedrawTest() {
        // Clipping its children, or every repaint of it would take them along.
        parent = CreateRecordingWindow(parentLog, nullptr, WS_VISIBLE | WS_CLIPCHILDREN);
        MoveWindow(parent, 0, 0, 300, 200, FALSE);
        left = CreateRecordingWindow(leftLog, parent, WS_CHILD | WS_VISIBLE);
        MoveWindow(left, 10, 10, 50, 50, FALSE);
        right = CreateRecordingWindow(rightLog, parent, WS_CHILD | WS_VISIBLE);
        MoveWindow(right, 200, 10, 50, 50, FALSE);
        // The object only borrows the handle made above, which is why the destructor detaches it
        // before destroying the window itself.
        object.Attach(parent);
        Settle();
    }
    ~RedrawTest() override {
        object.Detach();
        // Takes both children with it, so they need no calls of their own. The logs are members
        // and still exist while these last messages arrive.
        DestroyWindow(parent);
        driver.RunUntilIdle();
    }
    // Everything painted and the logs emptied.
    void Settle() {
        driver.RunUntilIdle();
        parentLog.Clear();
        leftLog.Clear();
        rightLog.Clear();
    }

    // Declared first, so it is ready before the constructor makes windows and is destroyed after
    // the logs and the object.
    TestDriver driver;
    MessageLog parentLog;
    MessageLog leftLog;
    MessageLog rightLog;
    HWND parent = nullptr;
    HWND left = nullptr;
    HWND right = nullptr;
    CWnd object;
};

TEST_F(RedrawTest, AtOnceRepaintsBeforeReturningAndChildrenOnlyWhenAsked) {
    const struct {
        const char* name;
        UINT flags;
        bool rect;
        int parentPaints;
        int leftPaints;
        int rightPaints;
    } cases[] = {
        {"the window alone", RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW, false, 1, 0, 0},
        {"with every child", RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN, false, 1, 1, 1},
        {"children under the area only", RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN, true, 1, 1, 0},
        {"later", RDW_INVALIDATE | RDW_ALLCHILDREN, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reaches x 100: it overlaps the left child (10 to 60) and stops short of the right one
        // (200 to 250), hence 1 and 0 in the third case.
        const RECT area{0, 0, 100, 100};
        ASSERT_TRUE(object.RedrawWindow(c.rect ? &area : nullptr, nullptr, c.flags));
        // Counted without running the loop, so only paints made inside RedrawWindow show. The
        // "later" case lacks RDW_UPDATENOW and therefore expects zeros.
        EXPECT_EQ(PaintsIn(parentLog), c.parentPaints);
        EXPECT_EQ(PaintsIn(leftLog), c.leftPaints);
        EXPECT_EQ(PaintsIn(rightLog), c.rightPaints);
        // Also carries out the paint that "later" left pending, so the region check below starts
        // with nothing waiting.
        Settle();
    }
    // A region stands for its box; RDW_VALIDATE takes back what waited.
    CRgn region;
    region.CreateRectRgn(0, 0, 20, 20);
    object.RedrawWindow(nullptr, &region, RDW_INVALIDATE);
    RECT waiting{};
    ASSERT_TRUE(GetUpdateRect(parent, &waiting, FALSE));
    // The parent is 300 wide, so a right edge of 20 shows that the region limited the area.
    EXPECT_EQ(waiting.right, 20);
    object.RedrawWindow(nullptr, nullptr, RDW_VALIDATE);
    EXPECT_FALSE(GetUpdateRect(parent, nullptr, FALSE));
    EXPECT_FALSE(::RedrawWindow(nullptr, nullptr, nullptr, RDW_INVALIDATE));
}

TEST_F(RedrawTest, OneWindowAtATimeLocksItsUpdatesAndIsRedrawnWhenReleased) {
    EXPECT_TRUE(object.LockWindowUpdate());
    EXPECT_EQ(platform::WindowWithLockedUpdates(), parent);
    // The lock belongs to one window at a time, and even a child of the holder is refused.
    EXPECT_FALSE(LockWindowUpdate(left));
    // Another window's unlock does not release it.
    CWnd* leftObject = CWnd::FromHandle(left);
    leftObject->UnlockWindowUpdate();
    EXPECT_EQ(platform::WindowWithLockedUpdates(), parent);

    object.UnlockWindowUpdate();
    EXPECT_EQ(platform::WindowWithLockedUpdates(), nullptr);
    // Releasing the lock makes the repaint due, and the loop then delivers it, once to the parent
    // and once to each child.
    driver.RunUntilIdle();
    EXPECT_EQ(PaintsIn(parentLog), 1);
    EXPECT_EQ(PaintsIn(leftLog), 1);
    EXPECT_EQ(PaintsIn(rightLog), 1);
    EXPECT_TRUE(LockWindowUpdate(left));
    // A null window releases the lock just taken for the left child, so it is not still held when
    // the fixture destroys the windows.
    EXPECT_TRUE(LockWindowUpdate(nullptr));
}

// The first result is the window to own a dialog; the second, through the pointer, is the
// top-level window. They agree until a popup is active over the main window.
TEST(SafeOwnerTest, TheMainWindowOrThePopupActiveOverIt) {
    TestDriver driver;
    MessageLog mainLog;
    MessageLog popupLog;
    MessageLog childLog;
    CWinApp app;
    CWnd main;
    main.Attach(CreateRecordingWindow(mainLog, nullptr, WS_VISIBLE));
    HWND child = CreateRecordingWindow(childLog, main.m_hWnd, WS_CHILD | WS_VISIBLE);
    // The application has no main window yet, so there is nothing to offer.
    EXPECT_EQ(CWnd::GetSafeOwner(), nullptr);
    app.m_pMainWnd = &main;

    HWND top = nullptr;
    EXPECT_EQ(CWnd::GetSafeOwner(nullptr, &top), &main);
    EXPECT_EQ(top, main.m_hWnd);
    EXPECT_EQ(CWnd::GetSafeOwner(CWnd::FromHandle(child))->m_hWnd, main.m_hWnd);

    HWND popup = CreateRecordingWindow(popupLog, main.m_hWnd, WS_POPUP | WS_VISIBLE);
    SetActiveWindow(popup);
    EXPECT_EQ(CWnd::GetSafeOwner(nullptr, &top)->m_hWnd, popup);
    // The owner has moved to the popup, but the top-level window reported is still the main one.
    EXPECT_EQ(top, main.m_hWnd);
    DestroyWindow(popup);
    // The main object is a local that goes away before the application does, so the pointer is
    // cleared while it is still valid.
    app.m_pMainWnd = nullptr;
    DestroyWindow(main.Detach());
    driver.RunUntilIdle();
}

// Waits nest: the arrow comes back when the outer one ends, not the inner one.
TEST(WaitCursorTest, TheWaitCursorShowsUntilTheLastWaitEndsAndWindowsLeaveItAlone) {
    TestDriver driver;
    CWinApp app;
    MessageLog log;
    CWnd window;
    ASSERT_TRUE(window.SubclassWindow(CreateRecordingWindow(log, nullptr, WS_VISIBLE)));
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    const HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    SetCursor(arrow);
    {
        CWaitCursor outer;
        EXPECT_EQ(GetCursor(), wait);
        {
            CWaitCursor inner;
            // Stands for code that changes the cursor during a wait; Restore puts the wait cursor
            // back without starting or ending a wait.
            SetCursor(LoadCursorW(nullptr, IDC_HAND));
            inner.Restore();
            EXPECT_EQ(GetCursor(), wait);
            // The mouse over a window changes nothing while waiting.
            platform::SetCursorForMouse(window.m_hWnd, HTCLIENT, WM_MOUSEMOVE);
            EXPECT_EQ(GetCursor(), wait);
        }
        EXPECT_EQ(GetCursor(), wait);
    }
    EXPECT_EQ(GetCursor(), arrow);
    // With no wait in progress, a zero change leaves the cursor alone.
    app.DoWaitCursor(0);
    EXPECT_EQ(GetCursor(), arrow);
    window.DestroyWindow();
}

} // namespace
