#pragma once

// The painting messages of a kit window that draws its whole client area
// itself: WM_PAINT, WM_PRINTCLIENT (the same drawing into the DC given) and
// WM_ERASEBKGND (nothing to erase first).

#include "platform/ui/core/window_types.h"
#include "platform/ui/gdi/gdi_types.h"

#include <functional>

namespace platform {

// True, with the answer in `result`, when `message` was one of them.
bool HandleKitPainting(HWND window, UINT message, WPARAM wParam, const std::function<void(HDC)>& paint,
                       LRESULT& result);

} // namespace platform
