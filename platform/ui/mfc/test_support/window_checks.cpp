/*
 * Measures and repaints windows for tests, keeping one paint's recorded drawing calls apart from
 * the rest.
 */
#include "platform/ui/mfc/test_support/window_checks.h"

#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/window_surfaces.h"

namespace platform::testing {

RECT PlaceInParent(HWND window) {
    RECT place{};
    GetWindowRect(window, &place);
    POINT corners[2] = {{place.left, place.top}, {place.right, place.bottom}};
    const bool child = (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0;
    // GetParent gives a popup its owner, so the WS_CHILD test keeps such windows in screen
    // coordinates.
    if (HWND parent = child ? GetParent(window) : nullptr) {
        ScreenToClient(parent, &corners[0]);
        ScreenToClient(parent, &corners[1]);
    }
    return RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

DrawLog Repaint(TestDriver& driver, HWND window) {
    ForgetWindowCalls(window);
    InvalidateRect(window, nullptr, TRUE);
    driver.RunUntilIdle();
    // A copy is taken because the next call drops the recorded ones.
    DrawLog calls = *RecordedWindowCalls(window);
    ForgetWindowCalls(window);
    return calls;
}

} // namespace platform::testing
