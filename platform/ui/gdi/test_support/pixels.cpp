#include "platform/ui/gdi/test_support/pixels.h"

#include "platform/ui/gdi/gdi.h"

namespace platform::testing {

COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF color = GetPixel(dc, x, y);
    SelectObject(dc, old);
    DeleteDC(dc);
    return color;
}

} // namespace platform::testing
