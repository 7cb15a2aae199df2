#pragma once

// The screen, its density and the system colours, as GetSystemMetrics,
// GetDeviceCaps and GetSysColor answer them: fixed defaults (a 1920x1080
// screen at 96 dots per inch, the classic colours) that tests and the
// presenter set.

#include "platform/ui/gdi/gdi_types.h"

namespace platform {

void SetSystemMetric(int index, int value);
void SetSystemColor(int index, COLORREF color);
void SetScreenSize(int width, int height);
void SetDotsPerInch(int dotsPerInch);
int DotsPerInch();
// Back to the defaults.
void ResetSystemMetrics();

} // namespace platform
