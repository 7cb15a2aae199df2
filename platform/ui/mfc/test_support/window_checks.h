#pragma once

// What tests look at on a window: where it stands in its parent and what it
// draws when painted afresh.

#include "platform/ui/gdi/recording_dc.h"
#include "platform/ui/mfc/test_support/test_driver.h"

namespace platform::testing {

// The window's rectangle in its parent's client coordinates (the screen's for a top-level one).
RECT PlaceInParent(HWND window);

// Invalidates the whole window, lets the driver paint it and answers the drawing
// calls of that paint (the window's recorded calls are dropped before and after).
DrawLog Repaint(TestDriver& driver, HWND window);

} // namespace platform::testing
