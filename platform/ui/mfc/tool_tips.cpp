// The tool tips of CWnd: one tooltip control per thread, owned by the
// top-level window of the window whose tips it shows, holding one tool at a
// time: the tool the last hit test found under the mouse.

#include "platform/ui/controls/rectangles.h"
#include "platform/ui/controls/tooltip_messages.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/cwnd.h"

namespace {

constexpr char16_t ToolTipsEnabled[] = u"afx.tooltips";

struct ThreadToolTip {
    HWND control = nullptr;
    HWND owner = nullptr;
    // The tool the control holds; hwnd null for none.
    TOOLINFOW tool{};
    INT_PTR hit = -1;
};

ThreadToolTip& ToolTipOfThread() {
    thread_local ThreadToolTip state;
    return state;
}

bool IsChildWindow(HWND window) {
    return (GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) != 0;
}

HWND TopLevelOf(HWND window) {
    while (window != nullptr && IsChildWindow(window))
        window = ::GetParent(window);
    return window;
}

// The window from `window` up whose tips are enabled; null for none.
HWND ToolTipWindowFrom(HWND window) {
    for (; window != nullptr; window = ::GetParent(window)) {
        if (GetPropW(window, ToolTipsEnabled) != nullptr)
            return window;
        if (!IsChildWindow(window))
            break;
    }
    return nullptr;
}

bool IsMouseInput(UINT message) {
    return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST && message != WM_MOUSEWHEEL;
}

void DropTool(ThreadToolTip& state) {
    if (state.tool.hwnd != nullptr && IsWindow(state.control))
        SendMessageW(state.control, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&state.tool));
    state.tool = TOOLINFOW{};
    state.hit = -1;
}

// The thread's control, made again for another top-level window (the old one
// goes with its owner otherwise).
HWND ToolTipControlFor(ThreadToolTip& state, HWND owner) {
    if (IsWindow(state.control) && state.owner == owner)
        return state.control;
    if (IsWindow(state.control))
        DestroyWindow(state.control);
    state.tool = TOOLINFOW{};
    state.hit = -1;
    state.owner = owner;
    state.control = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, owner,
                                    nullptr, nullptr, nullptr);
    return state.control;
}

bool SameTool(const TOOLINFOW& one, const TOOLINFOW& other) {
    return one.hwnd == other.hwnd && one.uId == other.uId;
}

// The window a tool's mouse messages are about, for the control's hit test.
HWND ToolWindowOf(const TOOLINFOW& tool) {
    return (tool.uFlags & TTF_IDISHWND) != 0 ? reinterpret_cast<HWND>(tool.uId) : tool.hwnd;
}

} // namespace

BOOL CWnd::EnableToolTips(BOOL enable) {
    if (m_hWnd == nullptr)
        return FALSE;
    const BOOL wasEnabled = GetPropW(m_hWnd, ToolTipsEnabled) != nullptr;
    if (enable) {
        SetPropW(m_hWnd, ToolTipsEnabled, reinterpret_cast<HANDLE>(1));
        return wasEnabled;
    }
    RemovePropW(m_hWnd, ToolTipsEnabled);
    ThreadToolTip& state = ToolTipOfThread();
    if (state.tool.hwnd == m_hWnd || IsChild(m_hWnd, state.tool.hwnd))
        DropTool(state);
    return wasEnabled;
}

INT_PTR CWnd::OnToolHitTest(POINT point, TOOLINFOW* info) const {
    HWND child = ChildWindowFromPoint(m_hWnd, point);
    if (child == nullptr || child == m_hWnd)
        return -1;
    // The direct child holding the deepest window under the point.
    while (::GetParent(child) != m_hWnd)
        child = ::GetParent(child);
    const int id = ::GetDlgCtrlID(child);
    if (id == 0 || id == -1)
        return -1;
    if (info != nullptr) {
        info->hwnd = m_hWnd;
        info->uId = reinterpret_cast<UINT_PTR>(child);
        info->uFlags |= TTF_IDISHWND;
        info->lpszText = LPSTR_TEXTCALLBACKW;
        // Tips of controls other than buttons stand centred below them.
        if ((SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_BUTTON) == 0)
            info->uFlags |= TTF_CENTERTIP;
    }
    return id;
}

void CWnd::CancelToolTips(BOOL) {
    ThreadToolTip& state = ToolTipOfThread();
    if (IsWindow(state.control))
        SendMessageW(state.control, TTM_POP, 0, 0);
}

void CWnd::FilterToolTipMessage(const MSG& message) {
    ThreadToolTip& state = ToolTipOfThread();
    if (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) {
        CancelToolTips(TRUE);
        return;
    }
    if (!IsMouseInput(message.message) || !IsWindow(message.hwnd))
        return;
    HWND tipWindow = ToolTipWindowFrom(message.hwnd);
    const CWnd* object = tipWindow != nullptr ? FromHandlePermanent(tipWindow) : nullptr;
    TOOLINFOW found{};
    found.cbSize = sizeof(found);
    INT_PTR hit = -1;
    POINT point{GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
    if (object != nullptr) {
        MapWindowPoints(message.hwnd, tipWindow, &point, 1);
        hit = object->OnToolHitTest(point, &found);
    }
    if (hit == -1 || found.hwnd == nullptr) {
        DropTool(state);
        return;
    }
    HWND control = ToolTipControlFor(state, TopLevelOf(tipWindow));
    if (control == nullptr)
        return;
    if (hit != state.hit || !SameTool(found, state.tool)) {
        DropTool(state);
        // A tool without a rectangle is the whole client area of its window.
        if ((found.uFlags & TTF_IDISHWND) == 0 && IsRectEmpty(&found.rect))
            ::GetClientRect(found.hwnd, &found.rect);
        if (SendMessageW(control, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&found)) == FALSE)
            return;
        state.tool = found;
        state.tool.lpszText = nullptr;
        state.hit = hit;
    }
    MSG relayed = message;
    relayed.hwnd = ToolWindowOf(state.tool);
    POINT at{GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
    MapWindowPoints(message.hwnd, relayed.hwnd, &at, 1);
    relayed.lParam = MAKELPARAM(static_cast<WORD>(at.x), static_cast<WORD>(at.y));
    SendMessageW(control, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relayed));
}
