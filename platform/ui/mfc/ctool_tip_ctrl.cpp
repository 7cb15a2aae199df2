/*
 * Wraps the tooltip window's TTM_ messages. Calls that concern one tool first build a TOOLINFOW
 * with ToolOf, which fixes the window and id pair the control knows the tool by. A tool must
 * therefore be changed, read or deleted with the same window and id it was added with.
 */
#include "platform/ui/mfc/ctool_tip_ctrl.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

// The place is empty and there is no id, since CreateEx passes an id on for child windows only.
// The parent becomes the popup's owner.
BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style) {
    return CWnd::CreateEx(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, RECT{0, 0, 0, 0}, parent, 0);
}

// With an id, the pair is the window itself and that id. With id 0, it is the window's parent and
// the window's handle as the id, marked by TTF_IDISHWND. The remaining fields stay zero for the
// caller to fill.
TOOLINFOW CToolTipCtrl::ToolOf(CWnd* window, UINT_PTR id) const {
    TOOLINFOW info{};
    info.cbSize = sizeof(info);
    HWND handle = window != nullptr ? window->m_hWnd : nullptr;
    if (id != 0) {
        info.hwnd = handle;
        info.uId = id;
        return info;
    }
    info.uFlags = TTF_IDISHWND;
    info.hwnd = ::GetParent(handle);
    info.uId = reinterpret_cast<UINT_PTR>(handle);
    return info;
}

// An id names a rectangle inside the window, so an id without a rectangle is refused before any
// message is sent.
BOOL CToolTipCtrl::AddTool(CWnd* window, LPCWSTR text, LPCRECT rect, UINT_PTR id) {
    if (window == nullptr || (id != 0 && rect == nullptr))
        return FALSE;
    TOOLINFOW info = ToolOf(window, id);
    if (rect != nullptr)
        info.rect = *rect;
    info.lpszText = const_cast<LPWSTR>(text);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::DelTool(CWnd* window, UINT_PTR id) {
    TOOLINFOW info = ToolOf(window, id);
    SendMessage(TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::UpdateTipText(LPCWSTR text, CWnd* window, UINT_PTR id) {
    TOOLINFOW info = ToolOf(window, id);
    info.lpszText = const_cast<LPWSTR>(text);
    SendMessage(TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void CToolTipCtrl::SetToolRect(CWnd* window, UINT_PTR id, LPCRECT rect) {
    TOOLINFOW info = ToolOf(window, id);
    if (rect != nullptr)
        info.rect = *rect;
    SendMessage(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
}

// ToolOf overwrites the whole structure, so the caller's text buffer is saved and put back for the
// control to fill. Nothing else the caller set in info survives, and cbSize need not be set.
BOOL CToolTipCtrl::GetToolInfo(TOOLINFOW& info, CWnd* window, UINT_PTR id) const {
    const LPWSTR buffer = info.lpszText;
    info = ToolOf(window, id);
    info.lpszText = buffer;
    return static_cast<BOOL>(SendMessageW(m_hWnd, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&info)));
}

int CToolTipCtrl::GetToolCount() const {
    return static_cast<int>(SendMessageW(m_hWnd, TTM_GETTOOLCOUNT, 0, 0));
}

void CToolTipCtrl::Activate(BOOL active) {
    SendMessage(TTM_ACTIVATE, static_cast<WPARAM>(active));
}

void CToolTipCtrl::RelayEvent(LPMSG message) {
    SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(message));
}

int CToolTipCtrl::SetMaxTipWidth(int width) {
    return static_cast<int>(SendMessage(TTM_SETMAXTIPWIDTH, 0, width));
}

int CToolTipCtrl::GetMaxTipWidth() const {
    return static_cast<int>(SendMessageW(m_hWnd, TTM_GETMAXTIPWIDTH, 0, 0));
}

// The time travels in the low word of lParam, so 65535 milliseconds is the most it can carry.
void CToolTipCtrl::SetDelayTime(UINT initial) {
    SendMessage(TTM_SETDELAYTIME, TTDT_AUTOMATIC, MAKELPARAM(static_cast<WORD>(initial), 0));
}

void CToolTipCtrl::SetDelayTime(DWORD which, int milliseconds) {
    SendMessage(TTM_SETDELAYTIME, which, MAKELPARAM(static_cast<WORD>(milliseconds), 0));
}

int CToolTipCtrl::GetDelayTime(DWORD which) const {
    return static_cast<int>(SendMessageW(m_hWnd, TTM_GETDELAYTIME, which, 0));
}

void CToolTipCtrl::Pop() {
    SendMessage(TTM_POP);
}

void CToolTipCtrl::Update() {
    SendMessage(TTM_UPDATE);
}
