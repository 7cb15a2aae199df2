/*
 * Moves a window to the middle of an area without changing its size, z-order or activation. The
 * area starts as the work area and gives way to a child's parent or a usable owner.
 */
#include "platform/ui/mfc/cwnd.h"

#include "platform/ui/core/window.h"
#include "platform/ui/core/window_placement.h"
#include "platform/ui/core/window_tree.h"

void CWnd::CenterWindow(CWnd* alternateOwner) {
    if (m_hWnd == nullptr)
        return;
    RECT own;
    ::GetWindowRect(m_hWnd, &own);
    const bool child = (GetStyle() & WS_CHILD) != 0;
    RECT area = platform::PlacementWorkArea();
    if (child) {
        // SetWindowPos takes a child's position in its parent's client coordinates, so the area
        // must be in them too.
        HWND parent = ::GetParent(m_hWnd);
        ::GetClientRect(parent, &area);
    } else {
        // An alternate replaces the real owner outright: if it is hidden or minimised, the work
        // area is used.
        HWND owner = alternateOwner != nullptr ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
        const bool usable = owner != nullptr && ::IsWindowVisible(owner) &&
                            (GetWindowLongPtrW(owner, GWL_STYLE) & WS_MINIMIZE) == 0;
        if (usable)
            ::GetWindowRect(owner, &area);
    }
    RECT centred = platform::CentredOver(own, area);
    // A window larger than the work area keeps its top-left corner on it.
    if (!child)
        centred = platform::FittedToWorkArea(centred, false);
    ::SetWindowPos(m_hWnd, nullptr, centred.left, centred.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
