#pragma once

// Files dropped on a window, as the shell hands them over: a window that
// accepts files (DragAcceptFiles) receives WM_DROPFILES with a drop handle,
// reads the names with DragQueryFileW and frees the handle with DragFinish.
// The presenter delivers what the user drops; tests deliver drops directly.

#include "platform/ui/core/window_types.h"

#include <string>
#include <vector>

struct DropData;
using HDROP = DropData*;

inline constexpr UINT WM_DROPFILES = 0x0233;

// Sets or clears WS_EX_ACCEPTFILES.
void DragAcceptFiles(HWND window, BOOL accept);
// `index` 0xFFFFFFFF answers the number of files; a null buffer answers the
// length of the name (without its terminator); otherwise copies at most
// `bufferLength` - 1 characters and a terminator and answers how many were
// copied. 0 for an unknown or finished handle, or an index beyond the last.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buffer, UINT bufferLength);
// Where the files were dropped, in the receiving window's client
// coordinates; TRUE when in its client area (always, headless).
BOOL DragQueryPoint(HDROP drop, POINT* point);
// Frees the handle; a second call does nothing.
void DragFinish(HDROP drop);

namespace platform {

// The window that would take files dropped on `windowUnderPoint`: the first
// from it up through its parents that accepts files and is enabled; null when none.
HWND DropTargetOf(HWND windowUnderPoint);

// Drops `files` (paths in the program's form) at a screen point on
// `windowUnderPoint`: the first window from it up through its parents that
// accepts files and is enabled gets WM_DROPFILES posted. Answers that window,
// or null when none accepts (the drop is then refused).
HWND DeliverDroppedFiles(HWND windowUnderPoint, POINT screenPoint,
                         const std::vector<std::u16string>& files);

// Drop handles not yet finished (tests check that receivers free theirs).
int OpenDropHandles();

} // namespace platform
