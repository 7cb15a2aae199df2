#pragma once

// Mouse cursors as the windows choose them: a window answers WM_SETCURSOR by
// setting the cursor its point wants (a hand over a link, arrows over a
// splitter); the presenter shows the thread's current cursor. Headless a
// cursor is its identity only: the system cursor or the resource it came from.

#include "platform/ui/core/window_types.h"

inline LPCWSTR const IDC_ARROW = MAKEINTRESOURCEW(32512);
inline LPCWSTR const IDC_IBEAM = MAKEINTRESOURCEW(32513);
inline LPCWSTR const IDC_WAIT = MAKEINTRESOURCEW(32514);
inline LPCWSTR const IDC_SIZENS = MAKEINTRESOURCEW(32645);
inline LPCWSTR const IDC_SIZEWE = MAKEINTRESOURCEW(32644);
inline LPCWSTR const IDC_SIZEALL = MAKEINTRESOURCEW(32646);
inline LPCWSTR const IDC_NO = MAKEINTRESOURCEW(32648);
inline LPCWSTR const IDC_HAND = MAKEINTRESOURCEW(32649);

// A null instance names a system cursor (IDC_*), another the program's cursor
// resource of that id; the same handle each time. Null for a name that is not a number.
HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name);
// For the calling thread; answers the previous one.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// Hit-test codes WM_SETCURSOR carries in the low word of lParam.
inline constexpr WORD HTERROR = static_cast<WORD>(-2);
inline constexpr WORD HTNOWHERE = 0;
inline constexpr WORD HTCLIENT = 1;
inline constexpr WORD HTCAPTION = 2;
inline constexpr WORD HTMENU = 5;

namespace platform {

// The id a cursor was loaded with and whether it is a system cursor; 0 for none.
UINT CursorId(HCURSOR cursor, bool* system = nullptr);

// Called by whatever moves the mouse or presses its buttons (the presenter,
// the test driver) before it posts the mouse message to `window`, the window
// under the mouse: sends it WM_SETCURSOR (itself, hit-test code, the mouse
// message), HTERROR when the window takes no input (disabled, or behind a
// modal dialog). Nothing while a window holds the capture: it keeps the cursor.
void SetCursorForMouse(HWND window, WORD hitTest, UINT mouseMessage);

// WM_SETCURSOR for DefWindowProcW: a child asks its parent first and stops
// when the parent answers TRUE. For the window the mouse is over (wParam)
// the cursor is then its class cursor in the client area, the arrow anywhere
// else; a class without a cursor shows the arrow too, so a cursor some window
// set does not stay over windows that chose none. A parent asked about a
// child's point answers FALSE, leaving the child's own cursor.
LRESULT SetCursorByDefault(HWND window, WPARAM wParam, LPARAM lParam);

} // namespace platform
