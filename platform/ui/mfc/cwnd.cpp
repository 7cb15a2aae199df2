/*
 * Binds window handles to CWnd objects and routes window messages through message maps. Creation
 * and subclassing attach an object in a process-wide map and install AfxWndProc, which finds the
 * object again and calls its WindowProc; from there OnWndMsg looks for a map entry, and
 * DefWindowProc passes unhandled messages to the procedure the window had before. Handles without
 * such an object get temporary ones, kept per thread until DeleteTempMap. Most remaining methods
 * forward to the window function of the same name.
 */
#include "platform/ui/mfc/cwnd.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/hooks.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/timers.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/core/window_update_lock.h"
#include "platform/ui/gdi/cfont.h"
#include "platform/ui/gdi/crgn.h"
#include "platform/ui/mfc/app_access.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

// Windows and their objects, process-wide: the plug-in and the program share windows.
struct PermanentWindows {
    // Guards objects. It is not recursive, so code holding it must not call Remember, Forget or
    // FromHandlePermanent.
    std::mutex mutex;
    std::map<HWND, CWnd*> objects;
};

// The map is never deleted, so CWnd objects destroyed while the process exits can still look
// themselves up.
PermanentWindows& Permanent() {
    static auto* windows = new PermanentWindows;
    return *windows;
}

// Owns the objects FromHandle makes. Each thread has its own, so they need no lock, and one
// thread's DeleteTempMap leaves another's pointers alone.
thread_local std::map<HWND, std::unique_ptr<CWnd>> temporaryWindows;

// The message the thread's innermost AfxWndProc is handling, for Default().
struct CurrentMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
};
thread_local CurrentMessage currentMessage;

// The object whose CreateEx is running on this thread, attached by the CBT hook.
thread_local CWnd* windowInCreation = nullptr;

void Remember(HWND window, CWnd* object) {
    std::lock_guard lock(Permanent().mutex);
    Permanent().objects[window] = object;
}

void Forget(HWND window) {
    std::lock_guard lock(Permanent().mutex);
    Permanent().objects.erase(window);
}

// Attaches the object being created to its window before WM_NCCREATE.
LRESULT CALLBACK AttachWindowInCreation(int code, WPARAM wParam, LPARAM lParam) {
    // The pointer is cleared before attaching, so only the first window created takes the object.
    // Windows that one creates in turn, such as children made in WM_CREATE, find null here and
    // stay unattached.
    if (code == HCBT_CREATEWND && windowInCreation != nullptr) {
        CWnd* object = windowInCreation;
        windowInCreation = nullptr;
        object->SubclassWindow(reinterpret_cast<HWND>(wParam));
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

} // namespace

LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* object = CWnd::FromHandlePermanent(window);
    if (object == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    // Handling a message can send another to a window of this thread. Saving the outer message and
    // putting it back, also when an exception passes, keeps Default() right for a handler that
    // goes on after such a nested call.
    const CurrentMessage outer = currentMessage;
    currentMessage = CurrentMessage{window, message, wParam, lParam};
    LRESULT result = 0;
    try {
        result = object->WindowProc(message, wParam, lParam);
    } catch (...) {
        currentMessage = outer;
        throw;
    }
    currentMessage = outer;
    // WM_NCDESTROY is the last message a window gets, so the object lets go of the handle here.
    // The handle is compared because a handler may already have detached it. PostNcDestroy comes
    // last and the object is not touched after it, so an override may delete the object.
    if (message == WM_NCDESTROY && object->m_hWnd == window) {
        object->UnsubclassWindow();
        object->PostNcDestroy();
    }
    return result;
}

CWnd::CWnd() = default;

// Only a permanent object destroys its window; a temporary one just drops the handle. The derived
// part is already gone here, so virtual calls during the destruction reach CWnd's versions. A
// derived class that must see WM_DESTROY has to destroy its window earlier.
CWnd::~CWnd() {
    if (m_hWnd != nullptr && FromHandlePermanent(m_hWnd) == this)
        DestroyWindow();
    // A window that was attached but not subclassed need not send its WM_NCDESTROY through
    // AfxWndProc, so the handle can still be set here and its map entry must go.
    if (m_hWnd != nullptr)
        Detach();
}

// A permanent object wins over a temporary one. A temporary pointer is good only until this
// thread's next DeleteTempMap, which CWinApp::OnIdle calls, so it must not be stored.
CWnd* CWnd::FromHandle(HWND window) {
    if (window == nullptr)
        return nullptr;
    if (CWnd* object = FromHandlePermanent(window))
        return object;
    auto& temporary = temporaryWindows[window];
    if (temporary == nullptr) {
        temporary = std::make_unique<CWnd>();
        // The handle is set directly and not through Attach: entering it in the permanent map
        // would make this object destroy the window when it goes.
        temporary->m_hWnd = window;
    }
    return temporary.get();
}

CWnd* CWnd::FromHandlePermanent(HWND window) {
    std::lock_guard lock(Permanent().mutex);
    auto found = Permanent().objects.find(window);
    return found != Permanent().objects.end() ? found->second : nullptr;
}

void CWnd::DeleteTempMap() {
    // Temporary objects never own their windows.
    for (auto& [window, object] : temporaryWindows)
        object->m_hWnd = nullptr;
    temporaryWindows.clear();
}

// Keeps the pairing one to one: an object with a window, or a window with a permanent object, is
// refused. The window's procedure stays as it is, so attaching alone routes no messages to the
// object; SubclassWindow does that.
BOOL CWnd::Attach(HWND window) {
    if (window == nullptr || m_hWnd != nullptr || FromHandlePermanent(window) != nullptr)
        return FALSE;
    m_hWnd = window;
    Remember(window, this);
    return TRUE;
}

HWND CWnd::Detach() {
    HWND window = m_hWnd;
    // The map entry goes only if it names this object, so a temporary object cannot remove the
    // permanent one's entry.
    if (window != nullptr && FromHandlePermanent(window) == this)
        Forget(window);
    m_hWnd = nullptr;
    return window;
}

BOOL CWnd::SubclassWindow(HWND window) {
    if (!Attach(window))
        return FALSE;
    auto previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc)));
    // If AfxWndProc was already the window's procedure, m_pfnSuper stays as it was. Storing it
    // would make DefWindowProc call AfxWndProc again without end.
    if (previous != AfxWndProc)
        m_pfnSuper = previous;
    // Called once the object is attached and receives messages. For a window made by CreateEx this
    // is still before WM_NCCREATE.
    PreSubclassWindow();
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (parent == nullptr)
        return FALSE;
    HWND control = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return control != nullptr ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    if (m_hWnd == nullptr)
        return nullptr;
    // The old procedure is put back only while the window still exists; the members are cleared
    // either way.
    if (m_pfnSuper != nullptr && IsWindow(m_hWnd))
        SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    m_pfnSuper = nullptr;
    return Detach();
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                    const RECT& rect, CWnd* parent, UINT id, LPVOID param) {
    if (m_hWnd != nullptr)
        return FALSE;
    const bool child = (style & WS_CHILD) != 0;
    // A child's id travels in the menu parameter; for other windows that parameter is null and the
    // id is dropped. The rectangle's edges become a size: {10, 20, 110, 100} gives 100 by 80.
    HWND window = CreateAttached([&] {
        return CreateWindowExW(
            exStyle, className, windowName, style, rect.left, rect.top, rect.right - rect.left,
            rect.bottom - rect.top, parent != nullptr ? parent->m_hWnd : nullptr,
            child ? reinterpret_cast<HMENU>(static_cast<std::uintptr_t>(id)) : nullptr, nullptr,
            param);
    });
    return window != nullptr ? TRUE : FALSE;
}

// Runs create with this object waiting in windowInCreation, so the hook attaches it to the first
// window made and it sees the creation messages too. The outer pointer and the hook are restored
// on an exception as well. This also withdraws the object if no window was made, so a later
// creation cannot pick it up.
HWND CWnd::CreateAttached(const std::function<HWND()>& create) {
    HHOOK hook = SetWindowsHookExW(WH_CBT, AttachWindowInCreation, nullptr, 0);
    CWnd* outer = windowInCreation;
    windowInCreation = this;
    HWND window = nullptr;
    try {
        window = create();
    } catch (...) {
        windowInCreation = outer;
        UnhookWindowsHookEx(hook);
        throw;
    }
    windowInCreation = outer;
    UnhookWindowsHookEx(hook);
    return window;
}

BOOL CWnd::Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                  CWnd* parent, UINT id) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id);
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr)
        return FALSE;
    HWND window = m_hWnd;
    // A temporary object gets no cleanup from AfxWndProc, so it drops the handle itself before the
    // window goes.
    if (FromHandlePermanent(window) != this) {
        Detach();
        return ::DestroyWindow(window);
    }
    // Uses the local copy and touches no member afterwards, since AfxWndProc clears m_hWnd during
    // this call and PostNcDestroy may delete the object.
    return ::DestroyWindow(window);
}

BOOL CWnd::PreTranslateMessage(MSG*) {
    return FALSE;
}

// Offers the message from its window upwards and ends at the first object that answers TRUE.
// Windows without a permanent object are passed over. The stop window is still asked; with a null
// stop the walk ends at the first window that is not a child. A message without a window is
// offered to nobody.
BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* message) {
    FilterToolTipMessage(*message);
    for (HWND window = message->hwnd; window != nullptr; window = ::GetParent(window)) {
        if (CWnd* object = FromHandlePermanent(window)) {
            if (object->PreTranslateMessage(message))
                return TRUE;
        }
        if (window == stop)
            break;
        // Children only: a top-level window's "parent" is its owner.
        if ((GetWindowLongPtrW(window, GWL_STYLE) & WS_CHILD) == 0)
            break;
    }
    return FALSE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (OnWndMsg(message, wParam, lParam, &result))
        return result;
    return DefWindowProc(message, wParam, lParam);
}

// Answers TRUE only when something handled the message, and sets *result only then; WindowProc
// otherwise calls DefWindowProc.
BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    LRESULT answer = 0;
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam))
            return FALSE;
        *result = 0;
        return TRUE;
    }
    if (message == WM_NOTIFY) {
        if (!OnNotify(wParam, lParam, &answer))
            return FALSE;
        *result = answer;
        return TRUE;
    }
    if (message == WM_DRAWITEM && lParam != 0) {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        // For a menu item hwndItem is a menu handle, not a window. A control that has a reflected
        // entry draws itself; otherwise the message goes on to this window's own map.
        CWnd* control = item->CtlType != ODT_MENU ? FromHandlePermanent(item->hwndItem) : nullptr;
        if (control != nullptr && control->OnChildNotify(message, wParam, lParam, &answer)) {
            *result = answer;
            return TRUE;
        }
    }
    // While the application waits, the wait cursor stays whatever the mouse is over.
    CWaitCursorHost* const app = message == WM_SETCURSOR ? AfxGetWaitCursorHost() : nullptr;
    // This comes before the message map, so OnSetCursor handlers are not called during a wait.
    // Answering TRUE keeps the default procedure from setting another cursor.
    if (app != nullptr && app->WaitCursorDepth() > 0) {
        app->RestoreWaitCursor();
        *result = TRUE;
        return TRUE;
    }
    if (!CallEntry(message, 0, 0, false, wParam, lParam, answer))
        return FALSE;
    *result = answer;
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    auto control = reinterpret_cast<HWND>(lParam);
    LRESULT answer = 0;
    // Menu and accelerator commands have no control window and go straight to the map. A control's
    // own reflected entry comes first, and if it handles the command the parent's entry is not
    // called.
    if (control != nullptr) {
        CWnd* object = FromHandlePermanent(control);
        if (object != nullptr && object->OnChildNotify(WM_COMMAND, wParam, lParam, &answer))
            return TRUE;
    }
    return CallEntry(WM_COMMAND, HIWORD(wParam), LOWORD(wParam), false, wParam, lParam, answer)
               ? TRUE
               : FALSE;
}

BOOL CWnd::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header == nullptr)
        return FALSE;
    // The sender's reflected entry comes before this window's own, as in OnCommand, but here the
    // handler's result goes back to the sender.
    CWnd* object = FromHandlePermanent(header->hwndFrom);
    if (object != nullptr && object->OnChildNotify(WM_NOTIFY, wParam, lParam, result))
        return TRUE;
    return CallEntry(WM_NOTIFY, header->code, AfxNotifyId(*header), false, wParam, lParam, *result)
               ? TRUE
               : FALSE;
}

// Runs on the control, for a message its parent received. The id is passed as 0, so a reflected
// entry for WM_COMMAND or WM_NOTIFY matches only if its id range includes 0.
BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    UINT code = 0;
    if (message == WM_COMMAND)
        code = HIWORD(wParam);
    if (message == WM_NOTIFY)
        code = reinterpret_cast<const NMHDR*>(lParam)->code;
    return CallEntry(message, code, 0, true, wParam, lParam, *result) ? TRUE : FALSE;
}

const AFX_MSGMAP_ENTRY* CWnd::FindEntry(UINT message, UINT code, UINT id, bool reflected) const {
    const bool coded = message == WM_COMMAND || message == WM_NOTIFY;
    // Searches the most derived class's map first and then its bases, so a derived entry hides a
    // base entry for the same message. A table ends at the entry with a null handler. Code and id
    // count only for WM_COMMAND and WM_NOTIFY; the range includes both ends.
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->base != nullptr ? map->base() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* entry = map->entries; entry->handler != nullptr; ++entry) {
            if (entry->message != message || entry->reflected != reflected)
                continue;
            if (coded && (entry->code != code || id < entry->firstId || id > entry->lastId))
                continue;
            return entry;
        }
    }
    return nullptr;
}

bool CWnd::CallEntry(UINT message, UINT code, UINT id, bool reflected, WPARAM wParam,
                     LPARAM lParam, LRESULT& result) {
    const AFX_MSGMAP_ENTRY* entry = FindEntry(message, code, id, reflected);
    // A handler that answers false leaves the message unhandled. The search does not go on to a
    // base class's entry.
    return entry != nullptr && entry->handler(this, wParam, lParam, result);
}

UINT AfxNotifyId(const NMHDR& header) {
    // A popup's notifications (a tooltip's, whose idFrom is the tool) carry
    // the popup's own id, which is 0.
    if (IsWindow(header.hwndFrom) && (GetWindowLongPtrW(header.hwndFrom, GWL_STYLE) & WS_CHILD) == 0)
        return 0;
    return static_cast<UINT>(header.idFrom);
}

// The end of the map chain: no base, and a table holding only the terminator.
const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, false, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

void CWnd::DoDataExchange(CDataExchange*) {}

// Passes on the message as it arrived, so changes a handler made to its own arguments have no
// effect. It is meaningful only while AfxWndProc is handling a message on this thread.
LRESULT CWnd::Default() {
    const CurrentMessage& message = currentMessage;
    return DefWindowProc(message.message, message.wParam, message.lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A subclassed control such as a "Button" keeps its built-in behaviour through its earlier
    // procedure; a window without one gets the system default.
    if (m_pfnSuper != nullptr)
        return CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return DefWindowProcW(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(m_hWnd, message, wParam, lParam);
}

CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}

int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}

CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}

void CWnd::SetWindowText(const std::u16string& text) {
    SetWindowTextW(m_hWnd, text.c_str());
}

std::u16string CWnd::GetWindowText() const {
    const int length = GetWindowTextLengthW(m_hWnd);
    // One extra character for the terminator: for "OK" the length is 2, the buffer 3 and the
    // copied count 2. Resizing to the copied count drops the terminator and fits a text that came
    // back shorter.
    std::u16string text(static_cast<std::size_t>(length) + 1, u'\0');
    const int copied = GetWindowTextW(m_hWnd, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

void CWnd::SetDlgItemText(int id, const std::u16string& text) {
    SetDlgItemTextW(m_hWnd, id, text.c_str());
}

std::u16string CWnd::GetDlgItemText(int id) const {
    HWND item = ::GetDlgItem(m_hWnd, id);
    // A missing item reads as an empty string, the same as an item without text.
    return item != nullptr ? FromHandle(item)->GetWindowText() : std::u16string();
}

void CWnd::CheckDlgButton(int id, UINT check) {
    ::CheckDlgButton(m_hWnd, id, check);
}

UINT CWnd::IsDlgButtonChecked(int id) const {
    return ::IsDlgButtonChecked(m_hWnd, id);
}

BOOL CWnd::ShowWindow(int command) {
    return ::ShowWindow(m_hWnd, command);
}

BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}

BOOL CWnd::IsWindowVisible() const {
    return ::IsWindowVisible(m_hWnd);
}

BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}

void CWnd::GetClientRect(LPRECT rect) const {
    ::GetClientRect(m_hWnd, rect);
}

void CWnd::GetWindowRect(LPRECT rect) const {
    ::GetWindowRect(m_hWnd, rect);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) {
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

void CWnd::MoveWindow(LPCRECT rect, BOOL repaint) {
    MoveWindow(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, repaint);
}

void CWnd::ScreenToClient(POINT* point) const {
    ::ScreenToClient(m_hWnd, point);
}

void CWnd::ClientToScreen(POINT* point) const {
    ::ClientToScreen(m_hWnd, point);
}

void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}

void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) {
    ::InvalidateRect(m_hWnd, rect, erase);
}

void CWnd::UpdateWindow() {
    ::UpdateWindow(m_hWnd);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC procedure) {
    return ::SetTimer(m_hWnd, id, elapse, procedure);
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    return ::KillTimer(m_hWnd, id);
}

CWnd* CWnd::SetFocus() {
    return FromHandle(::SetFocus(m_hWnd));
}

CWnd* CWnd::GetFocus() {
    return FromHandle(::GetFocus());
}

CWnd* CWnd::SetCapture() {
    return FromHandle(::SetCapture(m_hWnd));
}

DWORD CWnd::GetStyle() const {
    return static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const {
    return static_cast<DWORD>(GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE));
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT flags) {
    const DWORD style = GetStyle();
    // Bits are removed before others are added, so a bit in both arguments ends up set: style 5,
    // remove 1, add 3 gives 7.
    const DWORD changed = (style & ~remove) | add;
    if (changed == style)
        return FALSE;
    SetWindowLongPtrW(m_hWnd, GWL_STYLE, static_cast<LONG_PTR>(changed));
    // Size, place and order stay as they are, so the zeros are ignored and only the caller's
    // flags, such as SWP_FRAMECHANGED, take effect.
    if (flags != 0)
        SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, flags | SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
    return TRUE;
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font != nullptr ? font->GetSafeHandle() : nullptr),
                redraw);
}

CFont* CWnd::GetFont() const {
    return CFont::FromHandle(reinterpret_cast<HFONT>(SendMessageW(m_hWnd, WM_GETFONT, 0, 0)));
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
    return reinterpret_cast<HICON>(
        SendMessageW(m_hWnd, WM_GETICON, bigIcon ? ICON_BIG : ICON_SMALL, 0));
}

// The handlers a map entry calls when a derived class does not hide them: the
// window's own procedure handles the message.
int CWnd::OnCreate(LPCREATESTRUCTW) {
    // An answer of -1 to WM_CREATE makes the creation fail, so the result has to be passed on.
    return static_cast<int>(Default());
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnPaint() {
    // An override that neither paints nor calls this leaves the area invalid, and WM_PAINT keeps
    // coming.
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnShowWindow(BOOL, UINT) {
    Default();
}
void CWnd::OnSetFocus(CWnd*) {
    Default();
}
void CWnd::OnKillFocus(CWnd*) {
    Default();
}
void CWnd::OnMouseMove(UINT, POINT) {
    Default();
}
void CWnd::OnLButtonDown(UINT, POINT) {
    Default();
}
void CWnd::OnLButtonUp(UINT, POINT) {
    Default();
}
void CWnd::OnLButtonDblClk(UINT, POINT) {
    Default();
}
void CWnd::OnRButtonDown(UINT, POINT) {
    Default();
}
void CWnd::OnRButtonUp(UINT, POINT) {
    Default();
}
void CWnd::OnMouseLeave() {
    Default();
}
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnContextMenu(CWnd*, POINT) {
    Default();
}
void CWnd::OnKeyDown(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnKeyUp(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnChar(UINT, UINT, UINT) {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
void CWnd::OnDrawItem(int, LPDRAWITEMSTRUCT) {
    // For a control's item this is reached only if the control's own reflected entry did not draw
    // it.
    Default();
}

BOOL CWnd::RedrawWindow(LPCRECT rect, CRgn* region, UINT flags) {
    return ::RedrawWindow(m_hWnd, rect, region != nullptr ? static_cast<HRGN>(region->m_hObject) : nullptr, flags);
}

BOOL CWnd::LockWindowUpdate() {
    return ::LockWindowUpdate(m_hWnd);
}

void CWnd::UnlockWindowUpdate() {
    // Unlocking with null releases whichever window holds the lock, so it is done only when that
    // window is this one.
    if (platform::WindowWithLockedUpdates() == m_hWnd)
        ::LockWindowUpdate(nullptr);
}

CWnd* CWnd::GetSafeOwner(CWnd* parent, HWND* topLevel) {
    if (parent != nullptr && parent->m_hWnd != nullptr) {
        HWND top = parent->m_hWnd;
        // A dialog's owner must be a top-level window, so a parent that is a child control or pane
        // is replaced by the window around it.
        while ((GetWindowLongPtrW(top, GWL_STYLE) & WS_CHILD) != 0)
            top = ::GetParent(top);
        if (topLevel != nullptr)
            *topLevel = top;
        return FromHandle(top);
    }
    CWnd* main = AfxGetMainWnd();
    HWND top = main != nullptr && IsWindow(main->m_hWnd) ? main->m_hWnd : nullptr;
    if (topLevel != nullptr)
        *topLevel = top;
    if (top == nullptr)
        return nullptr;
    // A popup owned (at any depth) by the main window, active over it.
    HWND active = GetActiveWindow();
    // GetParent answers a popup's owner. If the main window owns dialog A and A owns the active
    // dialog B, the walk goes B, A, main window, and B is answered while topLevel holds the main
    // window. An active window outside that chain is ignored in favour of the main window.
    for (HWND owner = active; owner != nullptr; owner = ::GetParent(owner)) {
        if (owner == top)
            return FromHandle(active);
    }
    return FromHandle(top);
}
