#pragma once

// What waits to be painted. Each window keeps the bounding rectangle of what
// was invalidated; while it is not empty and the window is shown (it and every
// parent visible) the window gets WM_PAINT (after posted messages, before
// timers) until it is validated. BeginPaint and
// EndPaint, which need a device context, live with the drawing layer above (platform/ui/gdi/paint.h).

#include "platform/ui/core/window_types.h"

#include <functional>

// A null rectangle means the whole client area.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
// False when nothing waits; `rect` may be null.
BOOL GetUpdateRect(HWND window, LPRECT rect, BOOL erase);
// Sends WM_PAINT at once when something waits to be painted and the window is shown.
BOOL UpdateWindow(HWND window);

namespace platform {

// Takes what waits to be painted and validates the window (BeginPaint's part
// of the work); false for a window that is not valid.
bool TakeUpdateArea(HWND window, RECT& area, bool& erase);

// What DefWindowProcW does with WM_PAINT: the drawing layer above sets it to
// BeginPaint and EndPaint, which erase the window's background; without it the
// window is only validated.
using DefaultPaint = void (*)(HWND window);
void SetDefaultPaint(DefaultPaint paint);
// Paints the window as DefWindowProcW does.
void PaintByDefault(HWND window);

// Told, on the thread that marked it, of every area marked to be painted but
// what a paint spreads over the windows it paints across: how a check of the
// screen learns that a window changed while the check painted. Answers the
// observer it replaces.
using InvalidationObserver = std::function<void(HWND window, const RECT& area)>;
InvalidationObserver SetInvalidationObserver(InvalidationObserver observer);

// Marks the window and every visible window inside it to be painted whole,
// background and all (what a window shown, moved or resized needs).
void InvalidateWindowTree(HWND window);
// Marks what a screen area shows of `window` and of the visible windows inside
// it, `except` and its own tree left out, to be painted and erased (what a
// window hidden, moved or destroyed uncovers).
void InvalidateScreenArea(HWND window, const RECT& screenArea, HWND except);

} // namespace platform
