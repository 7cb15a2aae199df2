#pragma once

// Where each window of a tree draws in its top-level window's picture: the
// presenter paints the screen by these, and the paint probe its fresh paints,
// so both follow the same rules.

#include "platform/ui/core/window_types.h"
#include "platform/ui/gdi/region.h"
#include "platform/ui/qt/painter_dc.h"

#include <memory>

namespace platform {

DWORD StyleOf(HWND window);
// WS_VISIBLE set on the window itself, whatever its parents are.
bool HasVisibleStyle(HWND window);

// A window's client area in its top-level window's picture, which starts at the
// window's top left corner (a menu bar's band stands above the client area).
RECT RectInTopLevel(HWND window, HWND top);

// Where a window may draw: inside every parent, over its own children only
// when it does not clip them (WS_CLIPCHILDREN; those it covers paint again after
// it), and not over siblings above it when it clips them.
Region VisibleRegionOf(HWND window, HWND top);

// True when the window shows in its top-level window's picture: it and every
// parent below the top-level one are visible. The top-level window itself may be
// hidden, as when it is rendered to a file.
bool ShowsInPicture(HWND window, HWND top);

// The menu bar's band as the layer paints it, over the top of the picture.
void PaintMenuBarInto(const std::shared_ptr<WindowImage>& image, HWND top);

} // namespace platform
