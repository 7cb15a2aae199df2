#pragma once

// A visible window of the calling thread that prints itself in one colour
// (WM_PRINTCLIENT), for checks of what lies under another window.

#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/gdi/gdi_types.h"

namespace platform::testing {

// `log` receives its messages and must outlive it; `place` in screen coordinates, or
// in the parent's client coordinates for a child of `parent`.
HWND CreateColouredWindow(MessageLog& log, COLORREF colour, RECT place, HWND parent = nullptr);

} // namespace platform::testing
