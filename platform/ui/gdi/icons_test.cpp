/*
 * Checks icons from creation to destruction, and the painting of frame controls. Two kinds of
 * target are used: a recording context, whose calls are inspected for handle, rectangle and flags,
 * and a white canvas, whose pixels are read back. The icon tests share one small icon whose right
 * column is transparent, so a wrong mask or a wrong scale shows up as a wrong pixel.
 */
#include "platform/ui/gdi/icons.h"

#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/recording_dc.h"
#include "platform/ui/gdi/test_support/pixels.h"
#include "platform/win32/last_error.h"

#include <gtest/gtest.h>

namespace {

constexpr COLORREF kBackdrop = RGB(255, 255, 255);

using platform::testing::WhiteCanvas;

// Left column red and opaque, right column masked out.
HICON TwoByTwoIcon() {
    // The colours have a zero top byte, so the mask decides what is transparent; green showing up
    // anywhere would mean the mask was ignored.
    const std::uint32_t colour[4] = {0xFF0000, 0x00FF00, 0xFF0000, 0x00FF00};
    const std::uint32_t mask[4] = {0x000000, 0xFFFFFF, 0x000000, 0xFFFFFF};
    HBITMAP colourBitmap = CreateBitmap(2, 2, 1, 32, colour);
    HBITMAP maskBitmap = CreateBitmap(2, 2, 1, 32, mask);
    ICONINFO info{TRUE, 0, 0, maskBitmap, colourBitmap};
    HICON icon = CreateIconIndirect(&info);
    // The icon has its own copy of the pixels, so both bitmaps can go before it is used.
    DeleteObject(colourBitmap);
    DeleteObject(maskBitmap);
    return icon;
}

TEST(IconTest, MaskedPixelsLeaveWhatIsBelow) {
    WhiteCanvas canvas(10, 10);
    HICON icon = TwoByTwoIcon();
    ASSERT_NE(icon, nullptr);
    ASSERT_TRUE(DrawIconEx(canvas.Dc(), 2, 2, icon, 4, 4, 0, nullptr, DI_NORMAL));
    // Drawn at twice its size from (2, 2), each icon pixel covers a 2x2 block: x 2 and 3 are the
    // red column, x 4 and 5 the masked one.
    EXPECT_EQ(GetPixel(canvas.Dc(), 2, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(canvas.Dc(), 3, 5), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(canvas.Dc(), 4, 2), kBackdrop);
    EXPECT_EQ(GetPixel(canvas.Dc(), 5, 5), kBackdrop);
    // The first point past the 4x4 box, which spans 2 to 5 both ways.
    EXPECT_EQ(GetPixel(canvas.Dc(), 6, 6), kBackdrop);
    EXPECT_TRUE(DestroyIcon(icon));
}

TEST(IconTest, IconsAreNotDeletedAsGdiObjectsAndDieOnce) {
    platform::RecordingDc dc;
    HICON icon = TwoByTwoIcon();
    // The general object calls must refuse an icon handle, and the successful draw below shows
    // that the refused delete left the icon alive.
    EXPECT_FALSE(DeleteObject(icon));
    EXPECT_EQ(GetObjectType(icon), 0u);
    EXPECT_EQ(SelectObject(dc.Handle(), icon), nullptr);
    ASSERT_TRUE(DrawIcon(dc.Handle(), 1, 2, icon));
    const auto& call = dc.Calls().back();
    EXPECT_EQ(call.icon, icon);
    // With no size given the icon's own 2x2 applies: 1 + 2 = 3 across and 2 + 2 = 4 down.
    EXPECT_EQ(call.rect.right, 3);
    EXPECT_EQ(call.rect.bottom, 4);

    EXPECT_TRUE(DestroyIcon(icon));
    EXPECT_FALSE(DestroyIcon(icon));
    // Cleared first, so the code read below can only come from the failed draw.
    SetLastError(0);
    EXPECT_FALSE(DrawIconEx(dc.Handle(), 0, 0, icon, 0, 0, 0, nullptr, DI_NORMAL));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(IconTest, IconInfoGivesBackTheMask) {
    HICON icon = TwoByTwoIcon();
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    HDC dc = CreateCompatibleDC(nullptr);
    // The mask comes back as a bitmap of its own, read here by selecting it into a memory context:
    // black where the icon is opaque, white where it is transparent.
    HGDIOBJ old = SelectObject(dc, info.hbmMask);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 1, 0), kBackdrop);
    // The mask is selected out again before it is deleted, as GDI does not delete a bitmap still
    // selected into a context.
    SelectObject(dc, old);
    DeleteDC(dc);
    EXPECT_TRUE(DeleteObject(info.hbmMask));
    EXPECT_TRUE(DeleteObject(info.hbmColor));
    EXPECT_TRUE(DestroyIcon(icon));
}

TEST(FrameControlTest, ScrollArrowIsRecordedAndPainted) {
    platform::RecordingDc recording;
    RECT box{0, 0, 17, 17};
    ASSERT_TRUE(
        DrawFrameControl(recording.Handle(), &box, DFC_SCROLL, DFCS_SCROLLUP | DFCS_PUSHED));
    // The recorded call keeps the kind of control in `flags` and the requested look in `state`.
    EXPECT_EQ(recording.Calls().back().flags, DFC_SCROLL);
    EXPECT_EQ(recording.Calls().back().state, DFCS_SCROLLUP | DFCS_PUSHED);
    EXPECT_FALSE(DrawFrameControl(recording.Handle(), &box, 9, 0));

    WhiteCanvas canvas(17, 17);
    ASSERT_TRUE(DrawFrameControl(canvas.Dc(), &box, DFC_SCROLL, DFCS_SCROLLUP));
    EXPECT_EQ(GetPixel(canvas.Dc(), 0, 0), GetSysColor(COLOR_BTNSHADOW));
    EXPECT_EQ(GetPixel(canvas.Dc(), 2, 2), GetSysColor(COLOR_BTNFACE));
    // The arrow's tip is above its base: one pixel wide at the top, wider below.
    EXPECT_EQ(GetPixel(canvas.Dc(), 8, 6), GetSysColor(COLOR_BTNTEXT));
    // Column 8 is the middle of a 17-pixel box; its neighbour 7 is still button face in row 6 but
    // arrow by row 9, so the arrow widens downwards.
    EXPECT_EQ(GetPixel(canvas.Dc(), 7, 6), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(GetPixel(canvas.Dc(), 7, 9), GetSysColor(COLOR_BTNTEXT));
}

// A right-to-left control's check mark is the mirror image of the other, pixel
// for pixel.
TEST(FrameControlTest, AMirroredCheckMarkIsTheMirrorImage) {
    const int side = 13;
    RECT box{0, 0, side, side};
    WhiteCanvas plain(side, side);
    WhiteCanvas mirrored(side, side);
    ASSERT_TRUE(DrawFrameControl(plain.Dc(), &box, DFC_BUTTON, DFCS_BUTTONCHECK | DFCS_CHECKED));
    ASSERT_TRUE(DrawFrameControl(mirrored.Dc(), &box, DFC_BUTTON,
                                 DFCS_BUTTONCHECK | DFCS_CHECKED | platform::DrawFrameMirrored));
    const COLORREF ink = GetSysColor(COLOR_BTNTEXT);
    int inked = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            // Column x mirrors to side - 1 - x: in a 13-pixel box 0 pairs with 12, and 6 with
            // itself.
            EXPECT_EQ(GetPixel(mirrored.Dc(), x, y), GetPixel(plain.Dc(), side - 1 - x, y)) << x << "," << y;
            inked += GetPixel(plain.Dc(), x, y) == ink ? 1 : 0;
        }
    }
    // Two blank boxes would also mirror each other, so some ink must have been found.
    EXPECT_GT(inked, 0);
}

} // namespace
