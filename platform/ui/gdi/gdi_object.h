#pragma once

// The objects behind GDI handles: pens, brushes, fonts, bitmaps and regions.

#include "platform/ui/gdi/gdi_types.h"
#include "platform/ui/gdi/region.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace platform {

class GdiObject {
public:
    explicit GdiObject(DWORD type) : type_(type) {}
    virtual ~GdiObject() = default;
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    DWORD Type() const { return type_; }
    // How many DCs have the object selected now: a selected object is not deleted,
    // and a bitmap is selected into one DC at a time.
    std::atomic<int> selections{0};

private:
    DWORD type_;
};

class PenObject : public GdiObject {
public:
    explicit PenObject(const LOGPEN& pen) : GdiObject(OBJ_PEN), pen(pen) {}
    // CLR_INVALID for a null pen.
    COLORREF Color() const { return pen.lopnStyle == PS_NULL ? CLR_INVALID : pen.lopnColor; }
    int Width() const { return pen.lopnWidth.x < 1 ? 1 : pen.lopnWidth.x; }

    LOGPEN pen;
};

class BrushObject : public GdiObject {
public:
    explicit BrushObject(const LOGBRUSH& brush, int systemColor = -1)
        : GdiObject(OBJ_BRUSH), brush(brush), systemColor(systemColor) {}
    // CLR_INVALID for a null brush; a system colour brush follows the colour.
    COLORREF Color() const;

    LOGBRUSH brush;
    int systemColor;
};

class FontObject : public GdiObject {
public:
    explicit FontObject(const LOGFONTW& font) : GdiObject(OBJ_FONT), font(font) {}

    LOGFONTW font;
};

// Top-down rows of 0x00RRGGBB (the top byte is alpha for AlphaBlend).
class BitmapObject : public GdiObject {
public:
    BitmapObject(int width, int height)
        : GdiObject(OBJ_BITMAP), width(width), height(height),
          pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}

    bool Contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    std::uint32_t& At(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }

    int width;
    int height;
    std::vector<std::uint32_t> pixels;
};

// Not a GDI object kind (GetObjectType answers 0): DeleteObject and
// SelectObject refuse it; DestroyIcon frees it. Pixels are 0xAARRGGBB with
// straight alpha.
class IconObject : public GdiObject {
public:
    IconObject(int width, int height)
        : GdiObject(0), width(width), height(height),
          pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0) {}

    std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }

    int width;
    int height;
    std::vector<std::uint32_t> pixels;
};

class RegionObject : public GdiObject {
public:
    explicit RegionObject(const Region& region) : GdiObject(OBJ_REGION), region(region) {}

    Region region;
};

// 0x00BBGGRR to the bitmap's 0x00RRGGBB and back.
constexpr std::uint32_t PixelOf(COLORREF color) {
    return (static_cast<std::uint32_t>(GetRValue(color)) << 16) |
           (static_cast<std::uint32_t>(GetGValue(color)) << 8) | GetBValue(color);
}
constexpr COLORREF ColorOfPixel(std::uint32_t pixel) {
    return RGB(static_cast<BYTE>(pixel >> 16), static_cast<BYTE>(pixel >> 8),
               static_cast<BYTE>(pixel));
}

} // namespace platform
