/*
 * Checks where CenterWindow puts real windows on a screen fixed at 1000 by 800, so that the
 * expected corners are plain arithmetic. Each window is created off centre, attached to a CWnd,
 * centred, and then read back in screen coordinates.
 */
#include "platform/ui/mfc/cwnd.h"

#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

namespace {

using platform::testing::TestDriver;

HWND MakeWindow(DWORD style, HWND parent, RECT place) {
    return CreateWindowExW(0, u"Static", u"", style, place.left, place.top, place.right - place.left,
                           place.bottom - place.top, parent, nullptr, nullptr, nullptr);
}

RECT PlaceOf(HWND window) {
    RECT place;
    GetWindowRect(window, &place);
    return place;
}

TEST(CenterWindowTest, ComesToTheMiddleOfWhatItBelongsTo) {
    TestDriver driver;
    platform::SetScreenSize(1000, 800);
    struct Case {
        const char* name;
        DWORD ownerStyle; // 0: no owner
        bool child;
        bool wide;
        POINT topLeft; // on the screen
    };
    // The usual window is 100 by 80. Over the screen its corner is (1000-100)/2 = 450 and
    // (800-80)/2 = 360; over the 200 by 200 owner at (100, 100) it is 100+50 = 150 and 100+60 =
    // 160. The 1200 wide window would start at -100, and fitting moves it to 0.
    const Case cases[] = {
        {"no owner: the screen", 0, false, false, {450, 360}},
        {"a visible owner", WS_POPUP | WS_VISIBLE, false, false, {150, 160}},
        {"a hidden owner: the screen", WS_POPUP, false, false, {450, 360}},
        {"a minimised owner: the screen", WS_POPUP | WS_VISIBLE | WS_MINIMIZE, false, false, {450, 360}},
        {"a child in its parent", WS_POPUP | WS_VISIBLE, true, false, {150, 160}},
        {"wider than the screen", 0, false, true, {0, 360}},
    };
    for (const Case& c : cases) {
        HWND owner = c.ownerStyle != 0 ? MakeWindow(c.ownerStyle, nullptr, {100, 100, 300, 300}) : nullptr;
        const DWORD style = c.child ? WS_CHILD | WS_VISIBLE : WS_POPUP;
        const RECT size = c.wide ? RECT{5, 5, 1205, 85} : RECT{5, 5, 105, 85};
        CWnd window;
        window.Attach(MakeWindow(style, owner, size));
        window.CenterWindow();
        const RECT place = PlaceOf(window);
        EXPECT_EQ(place.left, c.topLeft.x) << c.name;
        EXPECT_EQ(place.top, c.topLeft.y) << c.name;
        EXPECT_EQ(place.right - place.left, size.right - size.left) << c.name;
        // Detaching first leaves the CWnd destructor nothing to destroy. The window goes before
        // its owner, because destroying the owner would take it along.
        DestroyWindow(window.Detach());
        if (owner != nullptr)
            DestroyWindow(owner);
    }
    platform::ResetSystemMetrics();
}

TEST(CenterWindowTest, AnAlternateOwnerTakesThePlaceOfTheOwner) {
    TestDriver driver;
    platform::SetScreenSize(1000, 800);
    HWND other = MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, {500, 400, 700, 600});
    CWnd window;
    window.Attach(MakeWindow(WS_POPUP, nullptr, {0, 0, 100, 80}));
    window.CenterWindow(CWnd::FromHandle(other));
    // 500+(200-100)/2 = 550 and 400+(200-80)/2 = 460; without the alternate this ownerless window
    // would land at (450, 360).
    EXPECT_EQ(PlaceOf(window).left, 550);
    EXPECT_EQ(PlaceOf(window).top, 460);
    DestroyWindow(window.Detach());
    DestroyWindow(other);
    platform::ResetSystemMetrics();
}

} // namespace
