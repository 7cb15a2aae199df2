#pragma once

// Where windows are and how they relate: rectangles in screen and parent
// coordinates, visibility, enabled state, z-ordered children, ids, fonts and
// properties. Headless windows have no frame, so a window's client area is
// the whole window, less the band of its menu bar (SetMenu) along the top of a
// window that is not a child. A child's children list is in z order, topmost first.

#include "platform/ui/core/window_types.h"

// Screen coordinates.
BOOL GetWindowRect(HWND window, LPRECT rect);
// Always at 0, 0.
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
// Answers the offset in its low and high words, as the system does; 0 with the
// last error set when a window is not valid.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count);

// Positions are in the parent's client coordinates for a child, in screen
// coordinates otherwise. Sends WM_MOVE and WM_SIZE for what changed. A new size of
// an overlapped window or one with a sizing frame stops at the maximum tracking size
// that the window answers to WM_GETMINMAXINFO, as CreateWindowExW's size does.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);

// Answers whether the window was visible before; sends WM_SHOWWINDOW on a change.
// SW_MINIMIZE (and SW_SHOWMINIMIZED, SW_SHOWMINNOACTIVE) minimises a
// top-level window, SW_RESTORE and SW_SHOWNORMAL bring it back; each sends WM_SIZE.
BOOL ShowWindow(HWND window, int command);
BOOL IsIconic(HWND window);
// True when the window and all its parents have WS_VISIBLE.
BOOL IsWindowVisible(HWND window);
// Answers whether the window was disabled before; sends WM_ENABLE on a change.
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);

BOOL IsChild(HWND parent, HWND window);
HWND GetWindow(HWND window, UINT relation);
// Moves a child under another parent (null: it stands on its own, at the same
// coordinates); a window without WS_CHILD gets the new window as its owner.
// Answers the previous parent (or owner); null with the last error set when
// a window is not valid or the new parent lies inside the window.
HWND SetParent(HWND window, HWND newParent);
HWND GetTopWindow(HWND window);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
// The deepest visible child under a point in `parent`'s client coordinates, the
// parent itself when no child is there, null outside it.
HWND ChildWindowFromPoint(HWND parent, POINT point);
// The window the mouse reaches at a screen point: the deepest visible window
// there, or the parent of a disabled child there; top-level windows are tried newest first.
HWND WindowFromPoint(POINT point);
// Calls `procedure` for each top-level window of the thread, newest first, until it
// answers FALSE; message-only windows are left out. FALSE when the thread has none.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC procedure, LPARAM lParam);
// The same over the top-level windows of every thread.
BOOL EnumWindows(WNDENUMPROC procedure, LPARAM lParam);

// Properties: names compare without regard to case.
BOOL SetPropW(HWND window, LPCWSTR name, HANDLE data);
HANDLE GetPropW(HWND window, LPCWSTR name);
HANDLE RemovePropW(HWND window, LPCWSTR name);

namespace platform {

// The window the mouse reaches at a point in `top`'s client coordinates, as
// WindowFromPoint finds it within `top`; null outside it.
HWND MouseTargetAt(HWND top, POINT point);

// The height of a menu bar's band (SM_CYMENU; the system metrics set it).
void SetMenuBarHeight(int height);
// Gives a window that is not a child a menu bar's band above its client area, or
// takes it away; on a change the window gets WM_SIZE with its new client size.
// False when nothing changed.
bool SetHasMenuBar(HWND window, bool shown);

// The default maximum tracking size (SM_CXMAXTRACK, SM_CYMAXTRACK): the screen and a
// frame around it. The system metrics set it with the screen's size.
void SetMaximumTrackSize(SIZE size);
SIZE MaximumTrackSize();

// Windows the system caps: overlapped ones and those with a sizing frame, not other
// popups or children.
bool HasTrackingLimits(DWORD style);
// The size asked for, no larger than the maximum tracking size in `limits` (never below 0).
SIZE CappedToTrackSize(const MINMAXINFO& limits, int width, int height);
// The defaults a window is asked to change by WM_GETMINMAXINFO.
MINMAXINFO DefaultMinMaxInfo();

} // namespace platform
