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

// SPI_GETWORKAREA: the work area into the RECT `parameter` points at.
// SPI_GETWHEELSCROLLLINES: the lines a notch of the wheel scrolls into the UINT
// `parameter` points at (WHEEL_PAGESCROLL: a page); SPI_SETWHEELSCROLLLINES sets
// them from `number`. Other actions answer FALSE.
inline constexpr UINT SPI_GETWORKAREA = 0x0030;
inline constexpr UINT SPI_GETWHEELSCROLLLINES = 0x0068;
inline constexpr UINT SPI_SETWHEELSCROLLLINES = 0x0069;
inline constexpr UINT WHEEL_PAGESCROLL = 0xFFFFFFFF;
inline constexpr int WHEEL_DELTA = 120;
BOOL SystemParametersInfoW(UINT action, UINT number, void* parameter, UINT flags);
