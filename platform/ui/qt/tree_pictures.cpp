/*
 * Works out where the windows of a tree lie and may draw in the picture of their top-level window,
 * and paints the menu bar's band into it. Positions count from the corner of the top-level
 * window's frame, and VisibleRegionOf builds its region from such rectangles alone.
 */
#include "platform/ui/qt/tree_pictures.h"

#include "platform/ui/controls/menu_bar.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"

#include <vector>

namespace platform {
DWORD StyleOf(HWND window) {
    return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
}

bool HasVisibleStyle(HWND window) {
    return (StyleOf(window) & WS_VISIBLE) != 0;
}

RECT RectInTopLevel(HWND window, HWND top) {
    // With the client corner at (140, 170) on the screen and the frame at (100, 100), the
    // rectangle starts at (40, 70).
    POINT origin{};
    ClientToScreen(window, &origin);
    RECT frame{};
    GetWindowRect(top, &frame);
    RECT client{};
    GetClientRect(window, &client);
    origin.x -= frame.left;
    origin.y -= frame.top;
    return RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

void PaintMenuBarInto(const std::shared_ptr<WindowImage>& image, HWND top) {
    POINT origin{};
    ClientToScreen(top, &origin);
    RECT frame{};
    GetWindowRect(top, &frame);
    // The band reaches from the frame's top to the client area's top; when these coincide there is
    // nothing to paint.
    const SIZE band{frame.right - frame.left, origin.y - frame.top};
    if (band.cx <= 0 || band.cy <= 0)
        return;
    HDC dc = AdoptDeviceContext(std::make_unique<PainterDc>(image, POINT{0, 0}, band,
                                                            Region(RECT{0, 0, band.cx, band.cy})));
    PaintMenuBar(dc, top);
    DeleteDC(dc);
}

Region VisibleRegionOf(HWND window, HWND top) {
    Region region(RectInTopLevel(window, top));
    if ((StyleOf(window) & WS_CLIPCHILDREN) != 0) {
        for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
            if (HasVisibleStyle(child))
                region.Subtract(RectInTopLevel(child, top));
        }
    }
    // Siblings are checked at each level, so what covers a parent also cuts its children. The loop
    // ends at top, which must be the window itself or one of its parents.
    for (HWND level = window; level != top; level = GetParent(level)) {
        HWND parent = GetParent(level);
        region.Intersect(RectInTopLevel(parent, top));
        if ((StyleOf(level) & WS_CLIPSIBLINGS) == 0)
            continue;
        for (HWND above = GetWindow(level, GW_HWNDPREV); above != nullptr;
             above = GetWindow(above, GW_HWNDPREV)) {
            if (HasVisibleStyle(above))
                region.Subtract(RectInTopLevel(above, top));
        }
    }
    return region;
}

bool ShowsInPicture(HWND window, HWND top) {
    for (HWND level = window; level != nullptr && level != top; level = GetParent(level)) {
        if (!HasVisibleStyle(level))
            return false;
    }
    return true;
}

} // namespace platform
