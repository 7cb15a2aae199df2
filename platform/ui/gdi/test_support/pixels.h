#pragma once

// Reading a bitmap's pixels back in tests.

#include "platform/ui/gdi/gdi_types.h"

namespace platform::testing {

// The pixel at a point of a bitmap, read through a memory DC.
COLORREF PixelOf(HBITMAP bitmap, int x, int y);

} // namespace platform::testing
