#pragma once

// What the custom-drawn list and trees share: the two drawing functions they
// look up at run time (each control loads its own and frees them when it
// goes), their highlight colours, and the few drawing steps they repeat.

#include "platform/ui/gdi/drawing_modules.h"
#include "platform/ui/gdi/gdi_types.h"

#include <string>

// Highlight gradients, top to bottom, with and without the focus.
inline constexpr COLORREF FocusedTopColour = RGB(241, 248, 253);
inline constexpr COLORREF FocusedBottomColour = RGB(214, 240, 253);
inline constexpr COLORREF UnfocusedTopColour = RGB(244, 244, 244);
inline constexpr COLORREF UnfocusedBottomColour = RGB(230, 230, 230);
// The focused top colour's 24-bit value shifted left by one bit, the bit
// pushed out of the blue byte dropped.
inline constexpr COLORREF DropTopColour = (FocusedTopColour << 1) & 0x00FFFFFF;
static_assert(DropTopColour == RGB(226, 241, 251));
inline constexpr COLORREF HotTopColour = RGB(255, 255, 255);

class DrawingEntries {
public:
    // Loads "Msimg32.dll" and "shlwapi.dll" and looks their functions up; a
    // module whose function is missing is freed at once.
    DrawingEntries();
    ~DrawingEntries();
    DrawingEntries(const DrawingEntries&) = delete;
    DrawingEntries& operator=(const DrawingEntries&) = delete;

    platform::GradientFillFunction GradientFill() const { return gradientFill_; }
    platform::ColorAdjustLumaFunction ColorAdjustLuma() const { return colorAdjustLuma_; }
    // The hot highlight's bottom colour: RGB(214, 240, 253) made lighter,
    // by ColorAdjustLuma when there is one, else by a fixed blend towards white.
    COLORREF HotBottomColour() const;

private:
    HMODULE msimg_ = nullptr;
    HMODULE shlwapi_ = nullptr;
    platform::GradientFillFunction gradientFill_ = nullptr;
    platform::ColorAdjustLumaFunction colorAdjustLuma_ = nullptr;
};

// A vertical gradient (GRADIENT_FILL_RECT_V) between two vertices, in the
// order given: `first` has `firstColour`, `second` `secondColour`.
void FillGradientBetween(platform::GradientFillFunction fill, HDC dc, POINT first, COLORREF firstColour,
                         POINT second, COLORREF secondColour);
// Fills a rectangle with the DC's background colour (ExtTextOut, ETO_OPAQUE).
void FillWithBackground(HDC dc, const RECT& rect);
// A rounded rectangle outlined by a 1-pixel pen and filled with a brush.
void RoundBox(HDC dc, const RECT& box, int corner, COLORREF pen, COLORREF brush);
// A 2-pixel line through three points.
void CheckMark(HDC dc, const POINT (&mark)[3], COLORREF colour);

// Right-to-left controls work their places out left to right and mirror
// each in the client area as they draw: rectangles and corners by their
// edges, pixels (lines, polygons) by their centres.
struct Mirror {
    bool on = false;
    LONG axis = 0; // the client area's left + right

    RECT operator()(const RECT& rect) const {
        return on ? RECT{axis - rect.right, rect.top, axis - rect.left, rect.bottom} : rect;
    }
    POINT Edge(POINT point) const { return on ? POINT{axis - point.x, point.y} : point; }
    POINT Pixel(POINT point) const { return on ? POINT{axis - 1 - point.x, point.y} : point; }
};
