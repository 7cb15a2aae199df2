#pragma once

// Colours in hue, luminance and saturation (each 0 to 240), and the lighter
// and darker variants the custom-drawn controls derive from a base colour.

#include "platform/ui/gdi/gdi_types.h"

void ColorRGBToHLS(COLORREF color, WORD* hue, WORD* luminance, WORD* saturation);
COLORREF ColorHLSToRGB(WORD hue, WORD luminance, WORD saturation);
// `change` in thousandths. With `scale`, the luminance moves that share of the
// way to white (positive) or black (negative); without, by that share of the
// whole range.
COLORREF ColorAdjustLuma(COLORREF color, int change, BOOL scale);
