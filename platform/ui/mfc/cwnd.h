#pragma once

// The MFC shape of a window: a C++ object attached to an HWND, whose messages
// go through its message map (platform/ui/mfc/message_map.h) before the
// window's own procedure. Notifications a child sends its parent are first
// offered to the child (reflection). Objects created with CreateEx are
// attached before WM_NCCREATE; a window that ends detaches from its object
// and calls PostNcDestroy.

#include "platform/ui/core/window_types.h"
#include "platform/ui/gdi/gdi_types.h"
#include "platform/ui/gdi/redraw_window.h"
#include "platform/ui/mfc/message_map.h"

#include <functional>
#include <string>

class CDataExchange;
class CFont;
class CRgn;
struct TOOLINFOW;

class CWnd {
public:
    CWnd();
    // Destroys a window still attached.
    virtual ~CWnd();
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }

    // The object attached to a window, or a temporary one made for it, kept
    // by the thread until DeleteTempMap (null for no window).
    static CWnd* FromHandle(HWND window);
    // Only an attached object; null otherwise.
    static CWnd* FromHandlePermanent(HWND window);
    static void DeleteTempMap();

    BOOL Attach(HWND window);
    HWND Detach();
    // Attaches and routes the window's messages through this object.
    BOOL SubclassWindow(HWND window);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    virtual BOOL CreateEx(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style,
                          const RECT& rect, CWnd* parent, UINT id, LPVOID param = nullptr);
    virtual BOOL Create(LPCWSTR className, LPCWSTR windowName, DWORD style, const RECT& rect,
                        CWnd* parent, UINT id);
    virtual BOOL DestroyWindow();

    // Offered every message a pump takes for this window or its children
    // before it is dispatched; TRUE when handled.
    virtual BOOL PreTranslateMessage(MSG* message);
    // Offers a message to the windows from its own up to `stop` (included).
    static BOOL WalkPreTranslateTree(HWND stop, MSG* message);

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A notification this window sent its parent, offered back to it first.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual void PostNcDestroy() {}
    // Called once a window is subclassed, before its next message: a control
    // class sets the styles it needs (an owner-drawn button's BS_OWNERDRAW).
    virtual void PreSubclassWindow() {}
    virtual void DoDataExchange(CDataExchange* exchange);

    // The window's procedure as it was before this object (or the class's).
    LRESULT Default();
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // Moves data between the controls and the members (DoDataExchange):
    // TRUE reads the controls; FALSE when a field fails to validate.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // Win32 calls on this window.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    CWnd* GetDlgItem(int id) const;
    int GetDlgCtrlID() const;
    CWnd* GetParent() const;
    void SetWindowText(const std::u16string& text);
    std::u16string GetWindowText() const;
    void SetDlgItemText(int id, const std::u16string& text);
    std::u16string GetDlgItemText(int id) const;
    void CheckDlgButton(int id, UINT check);
    UINT IsDlgButtonChecked(int id) const;
    BOOL ShowWindow(int command);
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    void GetClientRect(LPRECT rect) const;
    void GetWindowRect(LPRECT rect) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(LPCRECT rect, BOOL repaint = TRUE);
    void ScreenToClient(POINT* point) const;
    void ClientToScreen(POINT* point) const;
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(LPCRECT rect, BOOL erase = TRUE);
    void UpdateWindow();
    BOOL RedrawWindow(LPCRECT rect = nullptr, CRgn* region = nullptr,
                      UINT flags = RDW_INVALIDATE | RDW_UPDATENOW | RDW_ERASE);
    // One window at a time (platform/ui/core/window_update_lock.h).
    BOOL LockWindowUpdate();
    void UnlockWindowUpdate();
    // The window a dialog without a parent belongs to: the top-level window of
    // `parent`, else the application's main window, or the popup active over
    // it (with `topLevel` set to that main window); null when there is none.
    static CWnd* GetSafeOwner(CWnd* parent = nullptr, HWND* topLevel = nullptr);
    // A child in the middle of its parent; another window over its owner (or
    // `alternateOwner`) while that is visible and not minimised, else in the
    // middle of the screen. Kept on the screen.
    void CenterWindow(CWnd* alternateOwner = nullptr);
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC procedure = nullptr);
    BOOL KillTimer(UINT_PTR id);
    CWnd* SetFocus();
    static CWnd* GetFocus();
    CWnd* SetCapture();
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;
    // The window keeps the handle only; answers the icon it replaces.
    HICON SetIcon(HICON icon, BOOL bigIcon);
    HICON GetIcon(BOOL bigIcon) const;

    // Tool tips (tool_tips.cpp): while they are enabled, the mouse over this
    // window (or a child without tips of its own) is hit-tested with
    // OnToolHitTest, and the thread's tooltip control shows the tool found,
    // asking the tool's window for an LPSTR_TEXTCALLBACKW text (TTN_NEEDTEXTW,
    // idFrom the tool's id).
    BOOL EnableToolTips(BOOL enable = TRUE);
    // The tool under a client point, described in `info` (hwnd, uId, uFlags,
    // rect, lpszText); answers its hit code, -1 for none. By default the child
    // control under the point, a whole-window tool (TTF_IDISHWND) whose text
    // this window is asked for; the hit code is the control's id.
    virtual INT_PTR OnToolHitTest(POINT point, TOOLINFOW* info) const;
    // Puts away the tip shown; the next tool the mouse rests on shows again.
    static void CancelToolTips(BOOL keys = FALSE);
    // Called once for each message the pre-translation walk takes: mouse
    // messages move the tip, key presses put it away.
    static void FilterToolTipMessage(const MSG& message);

    // The map's own handlers, called by the entries of derived maps.
    int OnCreate(LPCREATESTRUCTW create);
    void OnDestroy();
    void OnClose();
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    void OnTimer(UINT_PTR id);
    void OnSize(UINT type, int width, int height);
    void OnShowWindow(BOOL show, UINT status);
    void OnSetFocus(CWnd* previous);
    void OnKillFocus(CWnd* next);
    void OnMouseMove(UINT flags, POINT point);
    void OnLButtonDown(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    void OnLButtonDblClk(UINT flags, POINT point);
    void OnRButtonDown(UINT flags, POINT point);
    void OnRButtonUp(UINT flags, POINT point);
    void OnMouseLeave();
    // TRUE once the cursor is set (the default asks the parent, then sets the class cursor).
    BOOL OnSetCursor(CWnd* window, UINT hitTest, UINT message);
    void OnContextMenu(CWnd* window, POINT point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    void OnKeyUp(UINT key, UINT repeat, UINT flags);
    void OnChar(UINT character, UINT repeat, UINT flags);
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnDrawItem(int id, LPDRAWITEMSTRUCT item);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // Runs `create` (which makes one window) with this object attached to the
    // window it makes before the window's first message; answers that window.
    HWND CreateAttached(const std::function<HWND()>& create);

    // The procedure messages go to when the map does not handle them.
    WNDPROC m_pfnSuper = nullptr;

    friend LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

private:
    const AFX_MSGMAP_ENTRY* FindEntry(UINT message, UINT code, UINT id, bool reflected) const;
    bool CallEntry(UINT message, UINT code, UINT id, bool reflected, WPARAM wParam, LPARAM lParam,
                   LRESULT& result);
};

// Routes a window's messages to its attached object (the subclassing procedure).
LRESULT CALLBACK AfxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
