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

namespace platform {

// The id a cursor was loaded with and whether it is a system cursor; 0 for none.
UINT CursorId(HCURSOR cursor, bool* system = nullptr);

} // namespace platform
