#pragma once

// The rectangle helpers of Win32. Right and bottom are exclusive.

#include "platform/ui/core/window_types.h"

BOOL PtInRect(const RECT* rect, POINT point);
// Grows (or with negative amounts shrinks) the rectangle on every side.
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
BOOL IsRectEmpty(const RECT* rect);
