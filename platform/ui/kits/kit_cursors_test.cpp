// The cursor follows the mouse across the kits' controls: each shows its own
// when the mouse moves over it, and the frame around them the arrow again.

#include "platform/ui/core/cursors.h"
#include "platform/ui/core/window.h"
#include "platform/ui/kits/kit_button.h"
#include "platform/ui/kits/link_label.h"
#include "platform/ui/kits/splitter_bar.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

namespace platform::testing {
namespace {

// Puts one control of each kind into a single frame and moves the mouse from one to the next,
// reading the current cursor after each move.
TEST(KitCursorsTest, MovingTheMouseOverAControlShowsItsCursor) {
    TestDriver driver;
    KitFrame frame;
    CLinkLabel link;
    HWND text = CreateWindowExW(0, u"Static", u"www.example.org", WS_CHILD | WS_VISIBLE, 20, 20, 200, 20,
                                frame.m_hWnd, reinterpret_cast<HMENU>(1062), nullptr, nullptr);
    ASSERT_TRUE(link.SubclassWindow(text));
    CSplitterBar across;
    // The bar's shape goes with the cursor expected: this one, 390 by 5, gets the up-down cursor,
    // and the one below, 3 by 190, the left-right one.
    ASSERT_TRUE(across.Create(WS_VISIBLE, RECT{10, 250, 400, 255}, &frame, 1161));
    CSplitterBar upright;
    ASSERT_TRUE(upright.Create(WS_VISIBLE, RECT{300, 10, 303, 200}, &frame, 1160));
    CKitButton button;
    button.Create(u"Sync", WS_CHILD | WS_VISIBLE, RECT{20, 60, 140, 100}, &frame, 1007);
    button.SetBtnCursor(18000);
    HWND edit = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 20, 120, 200, 20, frame.m_hWnd,
                                reinterpret_cast<HMENU>(1070), nullptr, nullptr);

    // The order is part of the test. The frame comes a second time, straight after the edit, to
    // show that the arrow replaces a control's cursor.
    const struct {
        HWND window;
        UINT cursor;
        bool system;
    } cases[] = {
        {link.m_hWnd, 32649, true},     // IDC_HAND
        {frame.m_hWnd, 32512, true},    // IDC_ARROW
        {across.m_hWnd, 32645, true},   // IDC_SIZENS
        {upright.m_hWnd, 32644, true},  // IDC_SIZEWE
        {button.m_hWnd, 18000, false},  // the button's own
        {edit, 32513, true},            // IDC_IBEAM
        {frame.m_hWnd, 32512, true},
    };
    for (const auto& c : cases) {
        // Names the expected cursor id in a failure, since all rows share the same checks.
        SCOPED_TRACE(c.cursor);
        driver.MoveMouse(c.window, POINT{1, 1});
        bool system = false;
        EXPECT_EQ(CursorId(GetCursor(), &system), c.cursor);
        // Tells a system cursor from one of the program's own; only the button's row expects
        // false.
        EXPECT_EQ(system, c.system);
    }
}

} // namespace
} // namespace platform::testing
