/*
 * Paints through the GDI calls into a 100 by 60 memory bitmap and reads single pixels back with
 * GetPixel. The fixture starts each test on a white surface, so a pixel that is still white shows
 * that nothing painted there. Two tests also use a RecordingDc, which has no pixels: one as a blit
 * source that must be refused, the other to learn where text lines were placed, so that the
 * painted pixels can be compared with them. Objects a test selects are swapped out again before
 * they are deleted.
 */
#include "platform/ui/gdi/raster_dc.h"

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/recording_dc.h"

#include <gtest/gtest.h>

#include <limits>

#include <cstdlib>

namespace {

// A memory DC over a white bitmap, freed with the test.
class RasterCanvasTest : public ::testing::Test {
protected:
    RasterCanvasTest() {
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateCompatibleBitmap(dc, 100, 60);
        // Painting goes to the selected bitmap, so this must come before the fill. The bitmap it
        // replaces is kept for the destructor to put back.
        original = SelectObject(dc, bitmap);
        const RECT all{0, 0, 100, 60};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    ~RasterCanvasTest() override {
        // GDI does not delete a bitmap that is still selected into a DC, so the first one goes
        // back in before the delete.
        SelectObject(dc, original);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }

    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ original = nullptr;
};

constexpr COLORREF kWhite = RGB(255, 255, 255);

TEST_F(RasterCanvasTest, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    // The right and bottom edges are left out: the shape covers 10 to 29 both ways, so its outline
    // is at x = 29 and (30, 30) stays white.
    Rectangle(dc, 10, 10, 30, 30);
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 29, 20), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 20, 20), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 30, 30), kWhite);
    EXPECT_EQ(GetPixel(dc, 9, 9), kWhite);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST_F(RasterCanvasTest, LineToLeavesItsEndPointOut) {
    MoveToEx(dc, 0, 50, nullptr);
    LineTo(dc, 50, 50);
    // No pen was selected, so this is the default black one, a single pixel wide; that is why x =
    // 61 stays white beside the vertical line below.
    EXPECT_EQ(GetPixel(dc, 0, 50), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 49, 50), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 50, 50), kWhite);
    MoveToEx(dc, 60, 0, nullptr);
    LineTo(dc, 60, 10);
    EXPECT_EQ(GetPixel(dc, 60, 9), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 61, 5), kWhite);
}

TEST_F(RasterCanvasTest, GradientRunsFromOneColourToTheOther) {
    // Vertex channels are 16 bits wide with the pixel value in the high byte, so 0xFF00 reads back
    // as 255.
    TRIVERTEX vertices[2] = {{0, 0, 0xFF00, 0, 0, 0}, {100, 10, 0, 0, 0xFF00, 0}};
    GRADIENT_RECT mesh{0, 1};
    ASSERT_TRUE(GradientFill(dc, vertices, 2, &mesh, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(GetPixel(dc, 0, 5), RGB(255, 0, 0));
    // An exact match here needs the ramp to end on the last painted column. Measured to the
    // excluded edge at 100, blue would only reach 255 * 99 / 100, about 252.
    EXPECT_EQ(GetPixel(dc, 99, 5), RGB(0, 0, 255));
    const COLORREF middle = GetPixel(dc, 50, 5);
    EXPECT_NEAR(GetRValue(middle), 128, 3);
    EXPECT_NEAR(GetBValue(middle), 128, 3);
    // Row 10 is the excluded bottom edge of the mesh.
    EXPECT_EQ(GetPixel(dc, 50, 10), kWhite);
}

// A fan of triangles around a centre vertex, as a radial disc is drawn.
TEST_F(RasterCanvasTest, TriangleGradientsFadeFromTheCentreToTheEdge) {
    const COLOR16 full = 0xFF00;
    TRIVERTEX vertices[5] = {{70, 10, 0, 0, 0, 0},
                             {90, 30, 0, 0, 0, 0},
                             {70, 50, 0, 0, 0, 0},
                             {50, 30, 0, 0, 0, 0},
                             {70, 30, full, full, 0, 0}};
    // Vertices 0 to 3 are the tips of a diamond reaching 20 pixels from vertex 4, the bright
    // centre that each triangle shares.
    GRADIENT_TRIANGLE fan[4] = {{1, 0, 4}, {2, 1, 4}, {3, 2, 4}, {0, 3, 4}};
    ASSERT_TRUE(GradientFill(dc, vertices, 5, fan, 4, GRADIENT_FILL_TRIANGLE));
    const COLORREF centre = GetPixel(dc, 70, 30);
    EXPECT_GE(GetRValue(centre), 240);
    EXPECT_GE(GetGValue(centre), 240);
    EXPECT_EQ(GetBValue(centre), 0);
    // This point is 17 of the 20 pixels out, so about 3/20 of full red is left: roughly 38, under
    // the limit of 60.
    const COLORREF nearEdge = GetPixel(dc, 70, 13);
    EXPECT_LT(GetRValue(nearEdge), 60);
    // Inside the bounding box but outside the diamond: 18 across plus 18 up is 36, more than 20.
    EXPECT_EQ(GetPixel(dc, 52, 12), kWhite);
    EXPECT_EQ(GetPixel(dc, 95, 30), kWhite);
}

TEST_F(RasterCanvasTest, ClippingKeepsPaintInside) {
    IntersectClipRect(dc, 10, 10, 20, 20);
    // The hole is cut from the clip as already narrowed, so what remains is the square 10 to 19
    // without the pixels 12 and 13 both ways.
    ExcludeClipRect(dc, 12, 12, 14, 14);
    const RECT all{0, 0, 100, 60};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // GDI's GetPixel gives CLR_INVALID for points outside the clip, so the clip is removed before
    // the pixels around it are probed.
    SelectClipRgn(dc, nullptr);
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 19, 19), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 12, 12), kWhite);
    EXPECT_EQ(GetPixel(dc, 20, 20), kWhite);
    EXPECT_EQ(GetPixel(dc, 9, 15), kWhite);
}

TEST_F(RasterCanvasTest, ViewportOriginMovesWhatIsDrawn) {
    SetViewportOrgEx(dc, 40, 20, nullptr);
    SetPixel(dc, 1, 1, RGB(0, 128, 0));
    // Reading goes through the same origin as drawing. With the origin back at zero, the pixel
    // turns up at 40 + 1, 20 + 1.
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(0, 128, 0));
    SetViewportOrgEx(dc, 0, 0, nullptr);
    EXPECT_EQ(GetPixel(dc, 41, 21), RGB(0, 128, 0));
    EXPECT_EQ(GetPixel(dc, 1, 1), kWhite);
    // Column 100 is one past the last, so there is no pixel to report.
    EXPECT_EQ(GetPixel(dc, 100, 0), CLR_INVALID);
}

TEST_F(RasterCanvasTest, BlitsCopyStretchAndKeyOutPixels) {
    // These words hold red in the high byte (0xRRGGBB), the reverse of a COLORREF. The rows are
    // red, green and then blue, magenta.
    const std::uint32_t pattern[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF};
    HBITMAP picture = CreateBitmap(2, 2, 1, 32, pattern);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, picture);

    ASSERT_TRUE(BitBlt(dc, 0, 0, 2, 2, source, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 0, 1), RGB(0, 0, 255));

    ASSERT_TRUE(StretchBlt(dc, 10, 0, 4, 4, source, 0, 0, 2, 2, SRCCOPY));
    // Each source pixel becomes a 2 by 2 block: offset (1, 1) still falls in source (0, 0), and
    // offset (3, 3) falls in source (1, 1).
    EXPECT_EQ(GetPixel(dc, 11, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 13, 3), RGB(255, 0, 255));

    ASSERT_TRUE(TransparentBlt(dc, 20, 0, 2, 2, source, 0, 0, 2, 2, RGB(255, 0, 255)));
    EXPECT_EQ(GetPixel(dc, 20, 0), RGB(255, 0, 0));
    // Source (1, 1) is the magenta key, so the white underneath is left alone.
    EXPECT_EQ(GetPixel(dc, 21, 1), kWhite);

    // A constant alpha of 128 out of 255 with no alpha per pixel. Red over white keeps red at 255
    // and leaves green at 255 * 127 / 255 = 127.
    BLENDFUNCTION half{AC_SRC_OVER, 0, 128, 0};
    ASSERT_TRUE(AlphaBlend(dc, 30, 0, 1, 1, source, 0, 0, 1, 1, half));
    EXPECT_NEAR(GetGValue(GetPixel(dc, 30, 0)), 127, 2);
    EXPECT_EQ(GetRValue(GetPixel(dc, 30, 0)), 255);

    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(picture);
}

TEST_F(RasterCanvasTest, PixelsDoNotComeFromADcThatHasNone) {
    platform::RecordingDc recording;
    EXPECT_FALSE(BitBlt(dc, 0, 0, 5, 5, recording.Handle(), 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(recording.Handle(), 0, 0), CLR_INVALID);
    EXPECT_EQ(GetPixel(dc, 0, 0), kWhite);
}

TEST_F(RasterCanvasTest, TextLandsWhereTheRecordingPlacedIt) {
    platform::RecordingDc recording;
    const UINT format = DT_WORDBREAK | DT_CENTER | DT_NOPREFIX;
    RECT rasterRect{5, 5, 65, 60};
    RECT recordedRect = rasterRect;
    const char16_t* text = u"Backup of the mail folders";
    SetTextColor(dc, RGB(0, 0, 128));
    // Without this the background colour would be painted behind the text.
    SetBkMode(dc, TRANSPARENT);
    const int rasterHeight = DrawTextW(dc, text, -1, &rasterRect, format);
    const int recordedHeight = DrawTextW(recording.Handle(), text, -1, &recordedRect, format);
    EXPECT_EQ(rasterHeight, recordedHeight);

    const auto& lines = recording.Calls().at(0).lines;
    // At 6 pixels a character, 60 pixels hold ten: "Backup of" is 9, and adding " the" would make
    // 13.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, u"Backup of");
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    for (const auto& line : lines) {
        SCOPED_TRACE(std::string(line.text.begin(), line.text.end()));
        // The last pixel row above the baseline. Probing the first column of the line and the
        // columns just outside it pins both its start and its width.
        const int y = line.origin.y + metrics.tmAscent - 1;
        EXPECT_EQ(GetPixel(dc, line.origin.x, y), RGB(0, 0, 128));
        EXPECT_EQ(GetPixel(dc, line.origin.x - 1, y), kWhite);
        EXPECT_EQ(GetPixel(dc, line.origin.x + line.width, y), kWhite);
    }
    // The gap of the space after "Backup".
    const int spaceX = lines[0].origin.x + 6 * metrics.tmAveCharWidth + 2;
    EXPECT_EQ(GetPixel(dc, spaceX, lines[0].origin.y + metrics.tmAscent - 1), kWhite);
}

TEST_F(RasterCanvasTest, OpaqueTextFillsItsBackground) {
    SetBkColor(dc, RGB(255, 255, 0));
    const RECT box{0, 0, 40, 20};
    // With a length of 0 there is no text, so only the rectangle is filled.
    ExtTextOutW(dc, 2, 2, ETO_OPAQUE, &box, u"", 0, nullptr);
    EXPECT_EQ(GetPixel(dc, 39, 19), RGB(255, 255, 0));
    TextOutW(dc, 50, 0, u"a b", 3);
    // The space is the second cell, 56 to 61, and the probe is 3 pixels into it. The default
    // opaque mode fills such gaps too.
    EXPECT_EQ(GetPixel(dc, 50 + 6 + 3, 1), RGB(255, 255, 0));
}

// Areas far larger than the bitmap cost only the pixels they cover, and the
// stretch steps do not overflow.
TEST_F(RasterCanvasTest, HugeAreasTouchOnlyTheBitmap) {
    // Doubled below to 1 << 30, which still fits in an int.
    constexpr int kHalf = 1 << 29;
    const RECT everywhere{-kHalf, -kHalf, kHalf, kHalf};
    ASSERT_TRUE(FillRect(dc, &everywhere, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))));
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 99, 59), RGB(0, 0, 0));

    const std::uint32_t pattern[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF};
    HBITMAP picture = CreateBitmap(2, 2, 1, 32, pattern);
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(source, picture);
    ASSERT_TRUE(BitBlt(dc, -kHalf, -kHalf, 2 * kHalf, 2 * kHalf, source, -kHalf, -kHalf,
                       SRCCOPY));
    // Both areas start at -kHalf, so destination (1, 1) reads source (1, 1). The picture has no
    // pixel at (2, 2), and the black fill shows there.
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 255));
    EXPECT_EQ(GetPixel(dc, 2, 2), RGB(0, 0, 0));
    // The whole picture stretched over a billion pixels: the left half is its first column.
    ASSERT_TRUE(StretchBlt(dc, -kHalf, 0, 2 * kHalf, 2, source, 0, 0, 2, 2, SRCCOPY));
    // Each source column spans 1 << 29 pixels, so the second one begins at x = 0 and covers x =
    // 50.
    EXPECT_EQ(GetPixel(dc, 50, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(dc, 50, 1), RGB(255, 0, 255));
    // Ends past the int range stop at its edge rather than wrapping round.
    constexpr int kLast = std::numeric_limits<int>::max();
    EXPECT_TRUE(BitBlt(dc, kLast - 1, kLast - 1, 10, 10, source, kLast - 1, kLast - 1, SRCCOPY));
    EXPECT_TRUE(StretchBlt(dc, 0, 0, 100, 60, source, kLast - 1, 0, kLast, 2, SRCCOPY));
    SelectObject(source, old);
    DeleteDC(source);
    DeleteObject(picture);
}

} // namespace
