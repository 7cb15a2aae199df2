/*
 * Checks CImageList with small bitmaps built in memory: how a strip is cut and counted, what
 * drawing puts on a raster DC, which blit a recording DC receives, and which calls are refused.
 */
#include "platform/ui/mfc/cimage_list.h"

#include "platform/ui/gdi/cbitmap.h"
#include "platform/ui/gdi/cdc.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/recording_dc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A strip of three 2x2 images: red, green (with one magenta pixel), blue.
std::vector<DWORD> Strip() {
    // 32-bit bitmap pixels are 0x00RRGGBB, while RGB() puts red in the low byte, so 0x00FF0000
    // here is RGB(255, 0, 0) in the checks.
    const DWORD red = 0x00FF0000, green = 0x0000FF00, blue = 0x000000FF, magenta = 0x00FF00FF;
    // Two rows of six pixels. Image 1 is columns 2 and 3: green and magenta above, green and green
    // below.
    return {red, red, green, magenta, blue, blue, red, red, green, green, blue, blue};
}

TEST(CImageListTest, ABitmapIsCutIntoImagesThatDrawAsBlits) {
    CImageList list;
    ASSERT_TRUE(list.Create(2, 2, ILC_COLOR32 | ILC_MASK, 4, 4));
    const std::vector<DWORD> pixels = Strip();
    CBitmap strip;
    ASSERT_TRUE(strip.CreateBitmap(6, 2, 1, 32, pixels.data()));
    // 6 / 2 = 3 images, the first at index 0; adding the strip again starts at 3 and brings the
    // count to 6.
    EXPECT_EQ(list.Add(&strip, RGB(255, 0, 255)), 0);
    EXPECT_EQ(list.GetImageCount(), 3);
    EXPECT_EQ(list.Add(&strip, RGB(255, 0, 255)), 3);

    // The pixels moved: draw the green image on a raster DC.
    CDC raster;
    ASSERT_TRUE(raster.CreateCompatibleDC(nullptr));
    CBitmap canvas;
    std::vector<DWORD> white(16, 0x00FFFFFF);
    ASSERT_TRUE(canvas.CreateBitmap(4, 4, 1, 32, white.data()));
    CBitmap* before = raster.SelectObject(&canvas);
    ASSERT_TRUE(list.Draw(&raster, 1, POINT{1, 1}, ILD_TRANSPARENT));
    EXPECT_EQ(GetPixel(raster, 1, 1), RGB(0, 255, 0));
    // Drawn at (1,1), the image's magenta pixel (1,0) lands on (2,1), where the white canvas shows
    // through.
    EXPECT_EQ(GetPixel(raster, 2, 1), RGB(255, 255, 255)); // the mask colour stays out
    // The canvas is destroyed before the DC, as it was declared later, so it must be selected out
    // first.
    raster.SelectObject(before);

    // On a recording DC the call is the blit, at the point and the list's size.
    platform::RecordingDc recording;
    CDC* dc = CDC::FromHandle(recording.Handle());
    ASSERT_TRUE(list.Draw(dc, 2, POINT{10, 20}, ILD_TRANSPARENT));
    // With a background colour, ILD_NORMAL has no see-through pixels left, so the second draw is a
    // plain BitBlt where the first was a TransparentBlt.
    list.SetBkColor(RGB(1, 2, 3));
    ASSERT_TRUE(list.Draw(dc, 2, POINT{0, 0}, ILD_NORMAL));
    ASSERT_EQ(recording.Calls().size(), 2u);
    EXPECT_EQ(recording.Calls()[0].function, "TransparentBlt");
    EXPECT_EQ(recording.Calls()[0].rect.left, 10);
    EXPECT_EQ(recording.Calls()[0].rect.bottom, 22);
    EXPECT_EQ(recording.Calls()[1].function, "BitBlt");
    CDC::DeleteTempMap();

    EXPECT_FALSE(list.Draw(dc, 6, POINT{0, 0}, ILD_NORMAL));
    EXPECT_TRUE(list.Remove(0));
    EXPECT_EQ(list.GetImageCount(), 5);
    // Five images are left, at 0 to 4, so 5 is one past the end.
    EXPECT_FALSE(list.Remove(5));
    EXPECT_TRUE(list.Remove(-1));
    EXPECT_EQ(list.GetImageCount(), 0);
}

TEST(CImageListTest, RefusesWhatItCannotHold) {
    CImageList list;
    CBitmap narrow;
    std::vector<DWORD> pixel(1, 0);
    ASSERT_TRUE(narrow.CreateBitmap(1, 1, 1, 32, pixel.data()));
    EXPECT_EQ(list.Add(&narrow, CLR_NONE), -1); // not created
    // A zero width makes no list and leaves the object empty, so the next Create can succeed; the
    // one after is refused because a list is held.
    EXPECT_FALSE(list.Create(0, 16, ILC_COLOR32, 0, 0));
    ASSERT_TRUE(list.Create(16, 16, ILC_COLOR32, 0, 0));
    EXPECT_FALSE(list.Create(16, 16, ILC_COLOR32, 0, 0));
    EXPECT_EQ(list.Add(&narrow, CLR_NONE), -1); // narrower than one image
    EXPECT_EQ(list.Add(nullptr, CLR_NONE), -1);
}

} // namespace
