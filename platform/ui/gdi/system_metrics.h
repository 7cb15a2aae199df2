#pragma once

// The screen, its density and the system colours, as GetSystemMetrics,
// GetDeviceCaps and GetSysColor answer them: fixed defaults (a 1920x1080
// screen at 96 dots per inch, the classic colours) that tests and the
// presenter set.

#include "platform/ui/gdi/gdi_types.h"

namespace platform {

void SetSystemMetric(int index, int value);
void SetSystemColor(int index, COLORREF color);
// Also makes the whole screen the work area.
void SetScreenSize(int width, int height);
// The part of the screen outside the taskbar or panels (SPI_GETWORKAREA).
void SetWorkArea(const RECT& area);
RECT WorkArea();
void SetDotsPerInch(int dotsPerInch);
int DotsPerInch();
// Back to the defaults.
void ResetSystemMetrics();

} // namespace platform

// SPI_GETWORKAREA only: the work area into the RECT `parameter` points at.
inline constexpr UINT SPI_GETWORKAREA = 0x0030;
BOOL SystemParametersInfoW(UINT action, UINT number, void* parameter, UINT flags);
