#include "platform/ui/mfc/cwnd.h"

#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"

#include <algorithm>

void CWnd::CenterWindow(CWnd* alternateOwner) {
    if (m_hWnd == nullptr)
        return;
    RECT own;
    ::GetWindowRect(m_hWnd, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    const bool child = (GetStyle() & WS_CHILD) != 0;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (child) {
        HWND parent = ::GetParent(m_hWnd);
        ::GetClientRect(parent, &area);
    } else {
        HWND owner = alternateOwner != nullptr ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
        const bool usable = owner != nullptr && ::IsWindowVisible(owner) &&
                            (GetWindowLongPtrW(owner, GWL_STYLE) & WS_MINIMIZE) == 0;
        if (usable)
            ::GetWindowRect(owner, &area);
    }
    int left = area.left + (area.right - area.left - width) / 2;
    int top = area.top + (area.bottom - area.top - height) / 2;
    if (!child) {
        // A window larger than the screen keeps its top-left corner on it.
        left = std::max(0, std::min(left, GetSystemMetrics(SM_CXSCREEN) - width));
        top = std::max(0, std::min(top, GetSystemMetrics(SM_CYSCREEN) - height));
    }
    ::SetWindowPos(m_hWnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
