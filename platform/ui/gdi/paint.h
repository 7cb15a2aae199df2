#pragma once

// Painting a window through the drawing layer: BeginPaint takes what waits to
// be painted (platform/ui/core/painting.h) and gives the window's DC clipped
// to it; EndPaint gives the DC back.

#include "platform/ui/gdi/gdi_types.h"

HDC BeginPaint(HWND window, LPPAINTSTRUCT paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);
