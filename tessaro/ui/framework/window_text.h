#pragma once

// The size of a text in the font a window uses.

#include "platform/ui/core/window_types.h"

#include <string>

SIZE MeasureWindowText(HWND window, const std::u16string& text);
