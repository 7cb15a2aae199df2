#pragma once

// Reading a bitmap's pixels back in tests.

#include "platform/ui/gdi/gdi_types.h"

namespace platform::testing {

// The pixel at a point of a bitmap, read through a memory DC.
COLORREF PixelOf(HBITMAP bitmap, int x, int y);

// A raster memory DC painted white, freed with the object.
class WhiteCanvas {
public:
    WhiteCanvas(int width, int height);
    ~WhiteCanvas();
    WhiteCanvas(const WhiteCanvas&) = delete;
    WhiteCanvas& operator=(const WhiteCanvas&) = delete;
    HDC Dc() const { return dc_; }

private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ original_ = nullptr;
};

} // namespace platform::testing
