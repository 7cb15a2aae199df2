#pragma once

// Redrawing a window at once or later, with or without its children.

#include "platform/ui/gdi/gdi_types.h"

inline constexpr UINT RDW_INVALIDATE = 0x0001;
inline constexpr UINT RDW_INTERNALPAINT = 0x0002;
inline constexpr UINT RDW_ERASE = 0x0004;
inline constexpr UINT RDW_VALIDATE = 0x0008;
inline constexpr UINT RDW_NOINTERNALPAINT = 0x0010;
inline constexpr UINT RDW_NOERASE = 0x0020;
inline constexpr UINT RDW_NOCHILDREN = 0x0040;
inline constexpr UINT RDW_ALLCHILDREN = 0x0080;
inline constexpr UINT RDW_UPDATENOW = 0x0100;
inline constexpr UINT RDW_ERASENOW = 0x0200;
inline constexpr UINT RDW_FRAME = 0x0400;
inline constexpr UINT RDW_NOFRAME = 0x0800;

// The area is `rect` (client coordinates), else the box of `region`, else
// the whole client area. RDW_INVALIDATE marks it to be painted (erased too
// with RDW_ERASE), RDW_VALIDATE takes it off; with RDW_ALLCHILDREN the
// children that overlap it follow, whole. RDW_UPDATENOW (or RDW_ERASENOW)
// then paints the window and every child waiting to be painted, at once.
// Windows have no frame of their own here: RDW_FRAME changes nothing.
BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags);
