/*
 * Checks who chooses the cursor as the mouse moves over a window. The driver's mouse input leads
 * to WM_SETCURSOR, which the message map hands to the frame's OnSetCursor; that sets a cursor
 * itself or passes the request to CWnd. The last test puts a wait in force and expects it to win
 * over the frame's choice.
 */
#include "platform/ui/mfc/cwnd.h"
#include "platform/ui/mfc/cwin_app.h"

#include "platform/ui/core/cursors.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::testing::TestDriver;

void RegisterCursorFrameClass() {
    // The static initialiser registers the class once however many tests call this; registering
    // the same name again would fail.
    static const ATOM atom = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = DefWindowProcW;
        description.lpszClassName = u"TestCursorFrame";
        return RegisterClassExW(&description);
    }();
    ASSERT_NE(atom, 0);
}

// Shows "no entry" over its right half and leaves the left to the default.
class HalfRefusingFrame : public CWnd {
public:
    std::vector<UINT> mouseMessages;

    // CWnd's OnSetCursor is not virtual, so this one is reached through the ON_WM_SETCURSOR entry
    // below.
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message) {
        mouseMessages.push_back(message);
        POINT point{};
        GetCursorPos(&point);
        // GetCursorPos answers in screen coordinates, while the split at 100 is measured in the
        // client area.
        ScreenToClient(&point);
        if (window == this && hitTest == HTCLIENT && point.x >= 100) {
            ::SetCursor(LoadCursorW(nullptr, IDC_NO));
            return TRUE;
        }
        return CWnd::OnSetCursor(window, hitTest, message);
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(HalfRefusingFrame, CWnd)
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

TEST(CWndCursorTest, TheMapChoosesTheCursorAndTheDefaultTakesTheRest) {
    TestDriver driver;
    RegisterCursorFrameClass();
    HalfRefusingFrame frame;
    ASSERT_TRUE(frame.CreateEx(0, u"TestCursorFrame", u"", WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100}, nullptr, 0));
    const struct {
        POINT point;
        LPCWSTR cursor;
    } cases[] = {{POINT{150, 10}, IDC_NO}, {POINT{20, 10}, IDC_ARROW}, {POINT{199, 99}, IDC_NO}};
    for (const auto& c : cases) {
        driver.MoveMouse(frame.m_hWnd, c.point);
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, c.cursor));
    }
    driver.Click(frame.m_hWnd, POINT{20, 10});
    // Three moves come from the loop; the click adds a fourth move, then the button going down and
    // up. Each asks for the cursor once, with the mouse message that caused it.
    EXPECT_EQ(frame.mouseMessages,
              (std::vector<UINT>{WM_MOUSEMOVE, WM_MOUSEMOVE, WM_MOUSEMOVE, WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    frame.DestroyWindow();
}

// An application that draws its own wait: windows reach it through its override.
class OwnWaitApp : public CWinApp {
public:
    std::vector<int> codes;
    void DoWaitCursor(int code) override {
        codes.push_back(code);
        // Forwarding to the base keeps the wait cursor working; the override only adds the record.
        CWinApp::DoWaitCursor(code);
    }
};

TEST(CWndCursorTest, WhileTheApplicationWaitsTheMouseAsksItsOwnWaitCursor) {
    TestDriver driver;
    RegisterCursorFrameClass();
    OwnWaitApp app;
    HalfRefusingFrame frame;
    ASSERT_TRUE(frame.CreateEx(0, u"TestCursorFrame", u"", WS_POPUP | WS_VISIBLE, RECT{0, 0, 200, 100}, nullptr, 0));
    {
        CWaitCursor wait;
        // This point is in the half where the frame would otherwise show IDC_NO.
        driver.MoveMouse(frame.m_hWnd, POINT{150, 10});
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_WAIT));
    }
    // 1 comes from the start of the wait, 0 from the mouse move during it, and -1 from the end of
    // the scope.
    EXPECT_EQ(app.codes, (std::vector<int>{1, 0, -1}));
    frame.DestroyWindow();
}

} // namespace
