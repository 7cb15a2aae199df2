#pragma once

// The rectangle helpers of Win32. Right and bottom are exclusive.

#include "platform/ui/core/window_types.h"

BOOL PtInRect(const RECT* rect, POINT point);
// Grows (or with negative amounts shrinks) the rectangle on every side.
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
BOOL IsRectEmpty(const RECT* rect);
// The smallest rectangle holding both; an empty one adds nothing, and two
// empty ones give an empty rectangle and FALSE.
BOOL UnionRect(LPRECT destination, const RECT* first, const RECT* second);
// The part both share; FALSE and an empty rectangle when they share nothing.
BOOL IntersectRect(LPRECT destination, const RECT* first, const RECT* second);
