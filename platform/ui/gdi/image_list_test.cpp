/*
 * Checks how images enter a list, how they are drawn and what is refused. A parameterised test
 * runs each source of images through a recording context, to see which blit was chosen, and
 * through a white canvas, to see the resulting pixels. The others cover indices after adding and
 * removing, the release of bitmaps, and arguments that must fail.
 */
#include "platform/ui/gdi/image_list.h"

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/gdi/recording_dc.h"
#include "platform/ui/gdi/test_support/pixels.h"
#include "platform/win32/last_error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// The canvas's own colour: reading it back means nothing was painted at that point.
constexpr COLORREF kGround = RGB(255, 255, 255);
// Three different channel values, so that swapped red and blue would be noticed.
constexpr COLORREF kBackColour = RGB(10, 20, 30);

using platform::testing::WhiteCanvas;

// Two 2x2 images side by side: the first red with its right column magenta,
// the second blue.
HBITMAP Strip() {
    // Two rows of four pixels, row by row; columns 0 and 1 are the first image, columns 2 and 3
    // the second.
    const std::uint32_t pixels[8] = {0xFF0000, 0xFF00FF, 0x0000FF, 0x0000FF,
                                     0xFF0000, 0xFF00FF, 0x0000FF, 0x0000FF};
    return CreateBitmap(4, 2, 1, 32, pixels);
}

// White where the strip's right column of each image is.
HBITMAP StripMask() {
    const std::uint32_t pixels[8] = {0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF, 0, 0xFFFFFF};
    return CreateBitmap(4, 2, 1, 32, pixels);
}

// A 4x4 green icon whose right half is transparent.
HICON HalfIcon() {
    std::uint32_t colour[16];
    std::uint32_t mask[16];
    // i % 4 is the column, so columns 2 and 3 are masked out in each row. Sampled down to a 2x2
    // list, columns 0 and 2 are taken, which leaves the left pixel green and the right one
    // transparent.
    for (int i = 0; i < 16; ++i) {
        colour[i] = 0x00FF00;
        mask[i] = (i % 4) >= 2 ? 0xFFFFFF : 0;
    }
    HBITMAP colourBitmap = CreateBitmap(4, 4, 1, 32, colour);
    HBITMAP maskBitmap = CreateBitmap(4, 4, 1, 32, mask);
    ICONINFO info{TRUE, 0, 0, maskBitmap, colourBitmap};
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(colourBitmap);
    DeleteObject(maskBitmap);
    return icon;
}

// The ways an image can get into the list; each leads to its own tag and so to its own blit.
enum class Source { MaskColour, MaskBitmap, Icon, Plain };

struct DrawCase {
    const char* name;
    Source source;
    UINT style;
    COLORREF background;
    // The name of the blit expected last on the recording context.
    std::string call;
    // The left pixel and the see-through right pixel of the drawn image at (1, 1).
    COLORREF left;
    COLORREF right;
};

class ImageListDrawTest : public ::testing::TestWithParam<DrawCase> {};

TEST_P(ImageListDrawTest, EachImageDrawsWithItsTransparencyOrOverTheBackground) {
    const DrawCase& c = GetParam();
    // ILC_MASK is needed for the colour key and the mask to count, while ILC_COLOR32 lets a plain
    // picture keep alpha if it has any.
    HIMAGELIST list = ImageList_Create(2, 2, ILC_COLOR32 | ILC_MASK, 2, 2);
    ASSERT_NE(list, nullptr);
    HBITMAP strip = Strip();
    HBITMAP mask = StripMask();
    HICON icon = HalfIcon();
    int index = -1;
    switch (c.source) {
    case Source::MaskColour: index = ImageList_AddMasked(list, strip, RGB(255, 0, 255)); break;
    case Source::MaskBitmap: index = ImageList_Add(list, strip, mask); break;
    case Source::Icon: index = ImageList_AddIcon(list, icon); break;
    case Source::Plain: index = ImageList_Add(list, strip, nullptr); break;
    }
    // The strip adds two images and the icon one, but the first index is 0 in each case.
    ASSERT_EQ(index, 0);
    ImageList_SetBkColor(list, c.background);

    platform::RecordingDc recording;
    ASSERT_TRUE(ImageList_Draw(list, 0, recording.Handle(), 5, 6, c.style));
    const auto blits = recording.Calls();
    ASSERT_FALSE(blits.empty());
    EXPECT_EQ(blits.back().function, c.call);
    EXPECT_EQ(blits.back().rect.left, 5);
    // The box is the list's size, not the strip's: 6 + 2 = 8.
    EXPECT_EQ(blits.back().rect.bottom, 8);

    WhiteCanvas canvas(8, 8);
    ASSERT_TRUE(ImageList_Draw(list, 0, canvas.Dc(), 1, 1, c.style));
    EXPECT_EQ(GetPixel(canvas.Dc(), 1, 1), c.left);
    // The image covers (1, 1) to (2, 2), so this is its lower right pixel, in the see-through
    // column.
    EXPECT_EQ(GetPixel(canvas.Dc(), 2, 2), c.right);
    EXPECT_EQ(GetPixel(canvas.Dc(), 3, 3), kGround); // nothing beyond the image

    EXPECT_TRUE(ImageList_Destroy(list));
    DeleteObject(strip);
    DeleteObject(mask);
    DestroyIcon(icon);
}

// The expected right pixel tells the cases apart: the canvas where the image is drawn
// transparently, the back colour where it is composed, and the strip's own magenta where the image
// is opaque. IconTransparent sets a back colour as well, to show that ILD_TRANSPARENT overrides
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageListDrawTest,
    ::testing::Values(
        DrawCase{"MaskColourTransparent", Source::MaskColour, ILD_TRANSPARENT, CLR_NONE, "TransparentBlt",
                 RGB(255, 0, 0), kGround},
        DrawCase{"MaskColourOverBackground", Source::MaskColour, ILD_NORMAL, kBackColour, "BitBlt", RGB(255, 0, 0),
                 kBackColour},
        DrawCase{"MaskBitmapTransparent", Source::MaskBitmap, ILD_NORMAL, CLR_NONE, "AlphaBlend", RGB(255, 0, 0),
                 kGround},
        DrawCase{"MaskBitmapOverBackground", Source::MaskBitmap, ILD_NORMAL, kBackColour, "BitBlt", RGB(255, 0, 0),
                 kBackColour},
        DrawCase{"IconTransparent", Source::Icon, ILD_TRANSPARENT, kBackColour, "AlphaBlend", RGB(0, 255, 0),
                 kGround},
        DrawCase{"PlainIsOpaque", Source::Plain, ILD_TRANSPARENT, CLR_NONE, "BitBlt", RGB(255, 0, 0),
                 RGB(255, 0, 255)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ImageListTest, AStripAddsOneImagePerWidthAndRemovingShiftsTheRest) {
    HIMAGELIST list = ImageList_Create(2, 2, ILC_COLOR32 | ILC_MASK, 0, 4);
    HBITMAP strip = Strip();
    EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(255, 0, 255)), 0);
    // The first strip took indices 0 and 1, so the second one starts at 2.
    EXPECT_EQ(ImageList_AddMasked(list, strip, RGB(255, 0, 255)), 2);
    EXPECT_EQ(ImageList_GetImageCount(list), 4);
    EXPECT_TRUE(ImageList_Remove(list, 0));
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    // After one removal the valid indices are 0 to 2, so 3 is just past the end.
    EXPECT_FALSE(ImageList_Remove(list, 3));
    // An icon replaces an image in place, scaled to the list's size.
    HICON icon = HalfIcon();
    EXPECT_EQ(ImageList_ReplaceIcon(list, 1, icon), 1);
    // Only -1 appends; another index outside the list is refused rather than treated as the end.
    EXPECT_EQ(ImageList_ReplaceIcon(list, 7, icon), -1);
    HICON back = ImageList_GetIcon(list, 1, ILD_NORMAL);
    ASSERT_NE(back, nullptr);
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(back, &info));
    BITMAP size{};
    GetObjectW(info.hbmColor, sizeof(size), &size);
    // The icon was 4 wide, so a width of 2 shows that it was stored at the list's size.
    EXPECT_EQ(size.bmWidth, 2);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(back);
    // -1 empties the list but keeps it alive, so the count can still be asked and the list still
    // has to be destroyed.
    EXPECT_TRUE(ImageList_Remove(list, -1));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    ImageList_Destroy(list);
    DeleteObject(strip);
    DestroyIcon(icon);
}

TEST(ImageListTest, ADestroyedListIsRefusedAndLeavesNoBitmapsBehind) {
    // Counted before the list and the strip exist, so an equal count at the end means each bitmap
    // made in between was released.
    const std::size_t before = platform::LiveGdiObjectCount();
    HIMAGELIST list = ImageList_Create(2, 2, ILC_COLOR32, 0, 4);
    HBITMAP strip = Strip();
    ASSERT_EQ(ImageList_Add(list, strip, nullptr), 0);
    // The list holds bitmaps of its own, so the strip can go while the list lives.
    DeleteObject(strip);
    ASSERT_TRUE(ImageList_Destroy(list));
    EXPECT_EQ(platform::LiveGdiObjectCount(), before);

    platform::RecordingDc recording;
    SetLastError(0);
    // The stale handle has to fail at the lookup, before anything reaches the context; the empty
    // call list below confirms it.
    EXPECT_FALSE(ImageList_Draw(list, 0, recording.Handle(), 0, 0, ILD_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    EXPECT_FALSE(ImageList_Destroy(list));
    EXPECT_TRUE(recording.Calls().empty());
}

TEST(ImageListTest, RefusesWhatItCannotHold) {
    EXPECT_EQ(ImageList_Create(0, 16, ILC_COLOR32, 0, 0), nullptr);
    // 2^40 pixels: each side fits an int, but the product is far above the limit and would
    // overflow if it were computed as one.
    EXPECT_EQ(ImageList_Create(1 << 20, 1 << 20, ILC_COLOR32, 0, 0), nullptr);
    // A wild initial count is a hint, not an allocation.
    HIMAGELIST roomy = ImageList_Create(2, 2, ILC_COLOR32, std::numeric_limits<int>::max(), 0);
    ASSERT_NE(roomy, nullptr);
    // The initial count reserves room at most and adds no images.
    EXPECT_EQ(ImageList_GetImageCount(roomy), 0);
    ImageList_Destroy(roomy);
    HIMAGELIST list = ImageList_Create(16, 16, ILC_COLOR32, 0, 0);
    HBITMAP narrow = Strip(); // 4 pixels wide, narrower than one image
    // 4 / 16 is 0 images, which is refused instead of being padded to the list's width.
    EXPECT_EQ(ImageList_Add(list, narrow, nullptr), -1);
    // A null bitmap and, below, a null icon must fail without adding an image.
    EXPECT_EQ(ImageList_AddMasked(list, nullptr, CLR_NONE), -1);
    EXPECT_EQ(ImageList_AddIcon(list, nullptr), -1);
    platform::RecordingDc recording;
    // The refused calls left the list empty, so index 0 is already out of range.
    EXPECT_FALSE(ImageList_Draw(list, 0, recording.Handle(), 0, 0, ILD_NORMAL));
    ImageList_Destroy(list);
    DeleteObject(narrow);
}

} // namespace
