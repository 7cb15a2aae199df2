#pragma once

// Window classes and windows: handles with a class, a procedure, a text, a
// parent and extra bytes, owned by the thread that created them. Handles are
// never reused, so a stale handle fails instead of reaching another window.
// Failures set the last error (platform/win32/last_error.h).

#include "platform/ui/core/window_types.h"

// Classes are process-wide; names compare without regard to case.
ATOM RegisterClassExW(const WNDCLASSEXW* windowClass);
ATOM RegisterClassW(const WNDCLASSW* windowClass);
// Fails with ERROR_CLASS_HAS_WINDOWS while windows of the class exist.
BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance);

// Sends WM_NCCREATE then WM_CREATE; creation fails when the first answers
// FALSE or the second -1. `parent` HWND_MESSAGE makes a message-only window;
// without WS_CHILD a parent becomes the owner.
HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);

// Only the owner thread may destroy a window. Owned windows go first; then the
// window gets WM_DESTROY, its children are destroyed, and it gets WM_NCDESTROY last.
BOOL DestroyWindow(HWND window);

BOOL IsWindow(HWND window);
// The creating thread's id; `processId` may be null.
DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId);

LONG_PTR GetWindowLongPtrW(HWND window, int index);
LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value);

// What the window's class was registered with; 0 for another index.
inline constexpr int GCLP_HBRBACKGROUND = -10;
inline constexpr int GCLP_HCURSOR = -12;
inline constexpr int GCLP_HICON = -14;
inline constexpr int GCL_STYLE = -26;
ULONG_PTR GetClassLongPtrW(HWND window, int index);

// Handles WM_NCCREATE, WM_SETTEXT, WM_GETTEXT, WM_GETTEXTLENGTH, WM_CLOSE,
// WM_PAINT (validates), WM_SETFONT and WM_GETFONT (keeps the font),
// WM_SETICON and WM_GETICON (keeps the big and the small icon),
// WM_RBUTTONUP (sends WM_CONTEXTMENU), WM_CONTEXTMENU (a child passes it to
// its parent), WM_IME_CHAR (sends WM_CHAR), WM_SYSCOMMAND (SC_CLOSE sends
// WM_CLOSE; SC_KEYMENU and SC_MOUSEMENU run the menu bar, see
// platform/ui/core/menu.h), the keys that reach the menu bar (F10, Alt pressed
// and released alone, and WM_SYSCHAR send the top-level window SC_KEYMENU),
// WM_NCLBUTTONDOWN on HTMENU (sends SC_MOUSEMENU) and WM_SETCURSOR (see
// platform/ui/core/cursors.h); answers 0 otherwise.
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;
inline constexpr WPARAM ICON_SMALL2 = 2;
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcW(WNDPROC procedure, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The parent of a child window, the owner of any other.
HWND GetParent(HWND window);

// Text is set and read through WM_SETTEXT / WM_GETTEXT, sent to the window.
BOOL SetWindowTextW(HWND window, LPCWSTR text);
int GetWindowTextW(HWND window, LPWSTR buffer, int bufferLength);
int GetWindowTextLengthW(HWND window);
// The text the window keeps, read without a message: what shows a window of another
// thread (its caption) reads it so, never waiting on that thread. The count copied.
int InternalGetWindowText(HWND window, LPWSTR buffer, int bufferLength);

// The window's class name as it was registered, cut to fit the buffer with its
// terminating zero; the count of characters copied, 0 for a window that is not one.
int GetClassNameW(HWND window, LPWSTR buffer, int bufferLength);

// The newest top-level window whose class and title match (null matches any);
// both compare without regard to case.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName);
