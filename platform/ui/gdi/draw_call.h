#pragma once

// One drawing call as a device context received it, with the state it drew
// with resolved: what a recording DC keeps and a raster DC paints.

#include "platform/ui/gdi/gdi_types.h"

#include <string>
#include <vector>

namespace platform {

// A line of text placed by the layout, in logical coordinates.
struct TextLine {
    std::u16string text;
    POINT origin{};
    LONG width = 0;
};

struct DrawCall {
    // The Win32 function: "FillRect", "FrameRect", "Rectangle", "RoundRect",
    // "Ellipse", "Polygon", "LineTo", "Polyline", "SetPixel", "InvertRect",
    // "DrawFocusRect", "PatBlt", "GradientFill", "BitBlt", "StretchBlt",
    // "TransparentBlt", "AlphaBlend", "TextOutW", "ExtTextOutW", "DrawTextW",
    // "DrawIconEx", "DrawFrameControl".
    std::string function;
    // Logical coordinates: the filled or framed rectangle, a shape's bounds, a
    // blit's destination, the text rectangle (ExtTextOutW's, when given).
    RECT rect{};
    // Line ends and polygon corners; TextOutW's reference point.
    std::vector<POINT> points;
    // The brush colour of fills and frames, the pen colour of lines and
    // outlines, the text colour of text; CLR_INVALID for a null pen or brush.
    COLORREF color = CLR_INVALID;
    // The brush colour filling a shape; the background colour of opaque text
    // (CLR_INVALID when transparent).
    COLORREF fill = CLR_INVALID;
    // The DC's background colour, whatever the mode (what ETO_OPAQUE fills with).
    COLORREF background = CLR_INVALID;
    int penWidth = 0;
    // DrawTextW's format, ExtTextOutW's options, a blit's raster operation,
    // DrawIconEx's flags, DrawFrameControl's type.
    UINT flags = 0;
    // DrawFrameControl's state.
    UINT state = 0;
    // The icon DrawIconEx draws.
    HICON icon = nullptr;
    std::u16string text;
    // The text as laid out; for DrawTextW with word breaks, one entry a line.
    std::vector<TextLine> lines;
    LOGFONTW font{};
    SIZE corner{};
    // Blits.
    HDC source = nullptr;
    RECT sourceRect{};
    COLORREF transparentColor = CLR_INVALID;
    BLENDFUNCTION blend{};
    // Rectangle gradients: the two corners' colours, and the direction.
    TRIVERTEX from{};
    TRIVERTEX to{};
    bool vertical = false;
    // A triangle gradient's three corners (`flags` GRADIENT_FILL_TRIANGLE).
    std::vector<TRIVERTEX> corners;
    // The clip in device coordinates at the time of the call; empty with
    // `clipped` false when nothing clips.
    bool clipped = false;
    std::vector<RECT> clip;
    POINT viewportOrigin{};
};

} // namespace platform
