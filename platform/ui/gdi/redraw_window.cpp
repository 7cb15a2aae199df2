/*
 * Marks a window, and on request its visible descendants, as needing paint or as needing none, and
 * can then paint them before returning. RedrawWindow settles on one area, hands it to MarkTree,
 * and calls PaintTree only when the marking is done, so that one pass covers everything just
 * marked. Both walks go parent first and skip a hidden child together with all that lies below it.
 */
#include "platform/ui/gdi/redraw_window.h"

#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/win32/last_error.h"

#include <vector>

namespace {

// The handles are gathered before the callers loop, so a change in sibling order while PaintTree
// runs window procedures does not derail the walk.
std::vector<HWND> ChildWindowsOf(HWND window) {
    std::vector<HWND> children;
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

// The part of a child's rectangle inside `area` of its parent's client area.
bool ChildOverlaps(HWND child, HWND parent, const RECT& area) {
    RECT rect{};
    GetWindowRect(child, &rect);
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    ScreenToClient(parent, &corners[0]);
    ScreenToClient(parent, &corners[1]);
    // Edges that only touch do not overlap: an area ending at x = 10 leaves out a child starting
    // at 10.
    return corners[0].x < area.right && area.left < corners[1].x && corners[0].y < area.bottom &&
           area.top < corners[1].y;
}

void MarkTree(HWND window, const RECT* area, UINT flags) {
    // Invalidating wins when both flags are given.
    if ((flags & RDW_INVALIDATE) != 0)
        InvalidateRect(window, area, (flags & RDW_ERASE) != 0 ? TRUE : FALSE);
    else if ((flags & RDW_VALIDATE) != 0)
        ValidateRect(window, area);
    if ((flags & RDW_ALLCHILDREN) == 0)
        return;
    RECT client{};
    GetClientRect(window, &client);
    const RECT bounds = area != nullptr ? *area : client;
    for (HWND child : ChildWindowsOf(window)) {
        if (IsWindowVisible(child) && ChildOverlaps(child, window, bounds))
            MarkTree(child, nullptr, flags);
    }
}

void PaintTree(HWND window) {
    UpdateWindow(window);
    for (HWND child : ChildWindowsOf(window)) {
        if (IsWindowVisible(child))
            PaintTree(child);
    }
}

} // namespace

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    RECT box{};
    const RECT* area = rect;
    // A region counts only without a rectangle, and only through its box, so an L-shaped region
    // marks its notch too.
    if (area == nullptr && region != nullptr) {
        GetRgnBox(region, &box);
        area = &box;
    }
    MarkTree(window, area, flags);
    if ((flags & (RDW_UPDATENOW | RDW_ERASENOW)) != 0)
        PaintTree(window);
    return TRUE;
}
