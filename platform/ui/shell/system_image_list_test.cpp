/*
 * Checks the shared image lists by comparing pixels: an icon drawn through a list, or by a list
 * view using it, must match the same icon loaded from its resource and drawn directly.
 * SquareDrawnBy renders any drawing onto a white square, and FileIconPixels uses it for the
 * reference picture. The lists outlive each test, so one test sees what an earlier one left
 * behind, and SystemImageList has to repair it on demand.
 */
#include "platform/ui/shell/system_image_list.h"

#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/shell/file_info.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::testing {
namespace {

// The pixels a drawing leaves on a white square of `size`, whose top-left
// corner is `origin` for the drawing.
template <class Draw> std::vector<COLORREF> SquareDrawnBy(int size, Draw draw, POINT origin = {}) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, size, size);
    HGDIOBJ before = SelectObject(dc, bitmap);
    const RECT all{0, 0, size, size};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    DeleteObject(white);
    // Shifts the drawing so that `origin` falls on the bitmap's first pixel: with an origin of (4,
    // 20), logical point (4, 20) becomes device point (0, 0).
    SetViewportOrgEx(dc, -origin.x, -origin.y, nullptr);
    draw(dc);
    std::vector<COLORREF> pixels;
    // GetPixel takes logical coordinates too, so the origin is added back to each point. Pixels
    // are gathered row by row, which makes two squares of one size comparable with ==.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            pixels.push_back(GetPixel(dc, origin.x + x, origin.y + y));
    // The bitmap must be out of the device context before it is deleted, so the earlier object
    // goes back in first.
    SelectObject(dc, before);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return pixels;
}

// The reference picture: the icon is loaded at the asked size and drawn with DrawIconEx, without
// going through an image list.
std::vector<COLORREF> FileIconPixels(int index, int size) {
    auto icon = static_cast<HICON>(LoadImageW(nullptr,
                                              MAKEINTRESOURCEW(static_cast<WORD>(FileIconResource(index))),
                                              IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
    EXPECT_NE(icon, nullptr);
    auto pixels = SquareDrawnBy(size, [&](HDC dc) { DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL); });
    DestroyIcon(icon);
    return pixels;
}

class SystemImageListTest : public ControlFixture {};

TEST_F(SystemImageListTest, OneListPerSizeWhoseImagesAreTheFileIcons) {
    for (const bool small : {true, false}) {
        SCOPED_TRACE(small);
        HIMAGELIST list = SystemImageList(small);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(SystemImageList(small), list);
        // Also makes the other list, so both exist from the first round on.
        EXPECT_NE(SystemImageList(!small), list);
        const int size = small ? 16 : 32;
        int width = 0;
        int height = 0;
        ASSERT_TRUE(ImageList_GetIconSize(list, &width, &height));
        EXPECT_EQ(width, size);
        EXPECT_EQ(height, size);
        // An assertion that stops the test, as the drawings below rely on these indexes being
        // there.
        ASSERT_EQ(ImageList_GetImageCount(list), FileIconCount);
        for (const int index : {0, 5, FolderIconIndex}) {
            SCOPED_TRACE(index);
            EXPECT_EQ(SquareDrawnBy(size, [&](HDC dc) { ImageList_Draw(list, index, dc, 0, 0, ILD_TRANSPARENT); }),
                      FileIconPixels(index, size));
        }
        // Guards the comparisons above: if every icon came out as the same blank square, they
        // would match and prove nothing.
        EXPECT_NE(FileIconPixels(0, size), FileIconPixels(5, size));
    }
}

TEST_F(SystemImageListTest, FileInformationHandsOutTheListOfTheSizeAsked) {
    // As the program asks for it: through the root of drive C, by name only.
    const UINT byName = SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX;
    SHFILEINFOW info{};
    // With SHGFI_SYSICONINDEX the return value is the image list's handle, and the index comes
    // back in iIcon.
    EXPECT_EQ(SHGetFileInfoW(u"C:\\", FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info, byName | SHGFI_SMALLICON),
              reinterpret_cast<DWORD_PTR>(SystemImageList(true)));
    EXPECT_EQ(info.iIcon, FolderIconIndex);
    // Without SHGFI_SMALLICON the answer is the 32-pixel list.
    EXPECT_EQ(SHGetFileInfoW(u"report.pdf", FILE_ATTRIBUTE_NORMAL, &info, sizeof info, byName),
              reinterpret_cast<DWORD_PTR>(SystemImageList(false)));
    EXPECT_EQ(info.iIcon, 5);
    // Without the index asked, the answer stays a plain success.
    EXPECT_EQ(SHGetFileInfoW(u"report.pdf", FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                             SHGFI_USEFILEATTRIBUTES | SHGFI_TYPENAME),
              1u);
}

TEST_F(SystemImageListTest, AListDestroyedByMistakeIsMadeAgain) {
    // The static entry still holds the destroyed handle. The next call notices because asking that
    // handle for its icon size fails, and it then creates and fills a new list.
    ASSERT_TRUE(ImageList_Destroy(SystemImageList(true)));
    HIMAGELIST again = SystemImageList(true);
    EXPECT_EQ(ImageList_GetImageCount(again), FileIconCount);
}

TEST_F(SystemImageListTest, AListViewShowsAFilesIconFromTheList) {
    HWND list = Create(WC_LISTVIEW, LVS_REPORT, u"", 300, RECT{0, 0, 260, 200});
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.cx = 200;
    column.pszText = const_cast<LPWSTR>(u"Name");
    SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
    SHFILEINFOW info{};
    auto images = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(u"report.pdf", FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                       SHGFI_USEFILEATTRIBUTES | SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
    std::u16string text = u"report.pdf";
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iImage = info.iIcon;
    item.pszText = text.data();
    // The message answers the new item's index, 0 for the first one, and -1 on failure.
    ASSERT_EQ(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)), 0);

    // The rectangle's left field carries the request in: LVIR_ICON asks for the icon's part of the
    // item. The message then overwrites all four fields with the bounds.
    RECT icon{LVIR_ICON, 0, 0, 0};
    ASSERT_TRUE(SendMessageW(list, LVM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&icon)));
    // The list view paints its whole client area, but the bitmap is 16 by 16 and the origin is the
    // icon's corner, so just the icon's square is kept.
    const auto shown = SquareDrawnBy(
        16, [&](HDC dc) { SendMessageW(list, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT); },
        POINT{icon.left, icon.top});
    EXPECT_EQ(shown, FileIconPixels(info.iIcon, 16));
}

} // namespace
} // namespace platform::testing
