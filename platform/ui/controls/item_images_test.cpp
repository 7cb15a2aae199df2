// The list view, the tree view and the header draw their items' images from
// the image lists they were given.

#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/image_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::testing {
namespace {

// The three colours differ, so one pixel read back tells which image was drawn.
constexpr COLORREF kImageColours[] = {RGB(200, 0, 0), RGB(0, 160, 0), RGB(0, 0, 220)};

// Each test gets a fresh image list. The fixture owns it and destroys it at the end; the controls
// are merely handed its handle.
class ItemImagesTest : public ControlFixture {
protected:
    ItemImagesTest() {
        // Three solid 16x16 images, one colour each, opaque: drawn as plain blits.
        images = ImageList_Create(16, 16, ILC_COLOR32, 3, 1);
        // One strip, 48 wide and 16 high, holds the three images side by side, stored row by row.
        std::vector<std::uint32_t> pixels(48 * 16);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 48; ++x) {
                // x from 0 to 15 takes the first colour, 16 to 31 the second and 32 to 47 the
                // third.
                const COLORREF colour = kImageColours[x / 16];
                // A COLORREF keeps red in its low byte, a 32-bit bitmap pixel in bits 16 to 23, so
                // red and blue change places: RGB(200, 0, 0) becomes 0x00C80000.
                pixels[static_cast<std::size_t>(y) * 48 + x] = (static_cast<std::uint32_t>(GetRValue(colour)) << 16) |
                                                              (GetGValue(colour) << 8) | GetBValue(colour);
            }
        HBITMAP strip = CreateBitmap(48, 16, 1, 32, pixels.data());
        // The answer is the index of the first image added, which is 0 in an empty list.
        EXPECT_EQ(ImageList_Add(images, strip, nullptr), 0);
        // The image list has copied the pixels, so the strip is no longer needed.
        DeleteObject(strip);
    }
    ~ItemImagesTest() override { ImageList_Destroy(images); }

    // The colour a control paints at a client point, through a raster DC.
    static COLORREF PixelAt(HWND control, POINT point) {
        HDC dc = CreateCompatibleDC(nullptr);
        // Larger than the 260 by 200 controls of these tests, so the points they read lie inside
        // it.
        HBITMAP bitmap = CreateCompatibleBitmap(dc, 300, 250);
        HGDIOBJ before = SelectObject(dc, bitmap);
        SendMessageW(control, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        const COLORREF colour = GetPixel(dc, point.x, point.y);
        // The bitmap has to be out of the DC before it can be deleted.
        SelectObject(dc, before);
        DeleteObject(bitmap);
        DeleteDC(dc);
        return colour;
    }

    HIMAGELIST images = nullptr;
};

TEST_F(ItemImagesTest, AListViewDrawsEachRowsSmallImageBeforeItsLabel) {
    HWND list = Create(WC_LISTVIEW, LVS_REPORT, u"", 300, RECT{0, 0, 260, 200});
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 120;
    column.pszText = const_cast<LPWSTR>(u"Name");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    // Two rows name an image the list has, row 0 the third and row 1 the first, so two blits are
    // expected below.
    const int imageOf[] = {2, 0, -1, 7};
    for (int i = 0; i < 4; ++i) {
        std::u16string text = u"row";
        LVITEMW item{};
        item.mask = LVIF_TEXT | LVIF_IMAGE;
        item.iItem = i;
        item.iImage = imageOf[i];
        item.pszText = text.data();
        SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
    }
    // Kept but not drawn until it is the small image list.
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
    EXPECT_TRUE(CallsOf(Drawing(list), "BitBlt").empty());
    // The answer is the list held before. It is 0 because the earlier message filled the other
    // slot.
    EXPECT_EQ(SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images)), 0);
    EXPECT_EQ(reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0)), images);

    // Rows grow to hold the image; no image (-1) or one the list lacks (7) draws nothing.
    const auto blits = CallsOf(Drawing(list), "BitBlt");
    ASSERT_EQ(blits.size(), 2u);
    // On the way in, `left` says which part of the row is wanted; the answer then overwrites the
    // whole rectangle.
    RECT icon{LVIR_ICON, 0, 0, 0};
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&icon)));
    EXPECT_EQ(blits[1].rect.left, icon.left);
    EXPECT_EQ(blits[1].rect.top, icon.top);
    EXPECT_EQ(blits[1].rect.right - blits[1].rect.left, 16);
    // The second image starts no higher than the first one's bottom edge, so the rows do not
    // overlap.
    EXPECT_GT(blits[1].rect.top, blits[0].rect.bottom - 1);
    RECT label{LVIR_LABEL, 0, 0, 0};
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&label)));
    EXPECT_GE(label.left, icon.right);
    EXPECT_GE(label.bottom - label.top, 18);
    // The rows without an image are checked too: their labels start as far right as the others,
    // which keeps the column of text even.
    for (const DrawCall& text : CallsOf(Drawing(list), "DrawTextW")) {
        if (text.text == u"row") {
            EXPECT_GE(text.rect.left, icon.right);
        }
    }
    // Eight pixels in from each edge is the middle of a 16 pixel image. Row 1 was given image 0.
    EXPECT_EQ(PixelAt(list, POINT{icon.left + 8, icon.top + 8}), kImageColours[0]);
}

TEST_F(ItemImagesTest, ATreeViewDrawsTheImageOrTheSelectedImageBeforeTheLabel) {
    HWND tree = Create(WC_TREEVIEW, TVS_SHOWSELALWAYS, u"", 300, RECT{0, 0, 260, 200});
    SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
    std::u16string text = u"Documents";
    TVINSERTSTRUCTW insert{};
    insert.hParent = TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
    insert.item.pszText = text.data();
    insert.item.iImage = 0;
    insert.item.iSelectedImage = 1;
    auto first = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    // The second item has the same image in both states, and it adds the second of the two blits
    // counted below.
    insert.item.iImage = 2;
    insert.item.iSelectedImage = 2;
    SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert));

    const auto blits = CallsOf(Drawing(tree), "BitBlt");
    ASSERT_EQ(blits.size(), 2u);
    RECT label{};
    // TVM_GETITEMRECT expects the item's handle in the first bytes of the rectangle it will fill.
    // It is copied byte by byte because a RECT has no member of that type.
    std::copy_n(reinterpret_cast<const unsigned char*>(&first), sizeof(first), reinterpret_cast<unsigned char*>(&label));
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label)));
    EXPECT_LE(blits[0].rect.right, label.left);
    // The point is kept across the selection: the same spot shows image 0 before it and image 1
    // after.
    const POINT inImage{blits[0].rect.left + 8, blits[0].rect.top + 8};
    EXPECT_EQ(PixelAt(tree, inImage), kImageColours[0]);
    ASSERT_TRUE(SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(first)));
    EXPECT_EQ(PixelAt(tree, inImage), kImageColours[1]);
}

TEST_F(ItemImagesTest, AHeaderDrawsAColumnsImageOnlyWithTheImageFormat) {
    HWND header = Create(WC_HEADER, 0, u"", 300, RECT{0, 0, 260, 24});
    SendMessageW(header, HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    struct Case {
        int format;
        int image;
        bool drawn;
    };
    // An image needs both the HDF_IMAGE flag and an index that is not negative; the second and
    // third cases each lack one of them.
    const Case cases[] = {{HDF_LEFT | HDF_STRING | HDF_IMAGE, 1, true},
                          {HDF_LEFT | HDF_STRING, 1, false},
                          {HDF_LEFT | HDF_STRING | HDF_IMAGE, -1, false}};
    for (int i = 0; i < 3; ++i) {
        std::u16string text = u"Column";
        HDITEMW item{};
        item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT | HDI_IMAGE;
        // Columns of 80 start at 0, 80 and 160, which is what the limits below rely on.
        item.cxy = 80;
        item.fmt = cases[i].format;
        item.iImage = cases[i].image;
        item.pszText = text.data();
        SendMessageW(header, HDM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
    }
    const auto log = Drawing(header);
    const auto blits = CallsOf(log, "BitBlt");
    ASSERT_EQ(blits.size(), 1u);
    EXPECT_GE(blits[0].rect.left, 0);
    EXPECT_LT(blits[0].rect.right, 80);
    const auto texts = CallsOf(log, "DrawTextW");
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_GE(texts[0].rect.left, blits[0].rect.right);
    // Taking 80 off gives the offset inside the second column. It is smaller than in the first,
    // because a title without an image reserves no room: 4 against 4 + 16 + 4 = 24.
    EXPECT_LT(texts[1].rect.left - 80, texts[0].rect.left);
    // y is 12, half the header's height of 24, where the centred image lies.
    EXPECT_EQ(PixelAt(header, POINT{blits[0].rect.left + 8, 12}), kImageColours[1]);
}

} // namespace
} // namespace platform::testing
