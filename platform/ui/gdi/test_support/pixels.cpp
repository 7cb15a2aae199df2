/*
 * Paints and reads bitmaps through memory DCs, so that tests can check single pixels.
 */
#include "platform/ui/gdi/test_support/pixels.h"

#include "platform/ui/gdi/gdi.h"

namespace platform::testing {

COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    const COLORREF color = GetPixel(dc, x, y);
    // The bitmap goes back out before the DC is deleted, so the caller can select it again.
    SelectObject(dc, old);
    DeleteDC(dc);
    return color;
}

WhiteCanvas::WhiteCanvas(int width, int height) {
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateCompatibleBitmap(dc_, width, height);
    original_ = SelectObject(dc_, bitmap_);
    const RECT all{0, 0, width, height};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

WhiteCanvas::~WhiteCanvas() {
    // GDI wants a bitmap out of its DC before DeleteObject, so the order matters.
    SelectObject(dc_, original_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
}

} // namespace platform::testing
