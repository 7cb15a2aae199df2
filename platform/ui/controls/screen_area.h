#pragma once

// What the screen shows over an area, as far as the window layer knows it: its
// own windows. Other programs' windows are not the layer's to read.

#include "platform/ui/core/window_types.h"
#include "platform/ui/gdi/gdi_types.h"

namespace platform {

// Paints `area` (screen coordinates) into `target`, the area's top left at (0, 0):
// the desktop colour, then every visible top-level window of the calling thread from
// the lowest up, each as it paints its client area and its children. `leaveOut` (the
// window an effect is drawn in) is not painted.
void PaintScreenArea(HDC target, const RECT& area, HWND leaveOut);

// Prints the window's client area, then its visible children's from the lowest up
// (and theirs), into `target` with the window's client origin at (0, 0): the picture
// WM_PRINTCLIENT alone does not give, since no window prints its children itself.
void PrintWindowTree(HDC target, HWND window);

} // namespace platform
