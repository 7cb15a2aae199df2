// Dragging a tree item's picture: the tree makes it (TVM_CREATEDRAGIMAGE) and
// the drag carries it over the screen.

#include "platform/ui/controls/drag_image.h"

#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/image_list_drag.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace platform::testing {
namespace {

constexpr COLORREF kDragRed = RGB(210, 0, 0);

// Gives each test a tree with one item, "Documents", whose image is a solid red 16 by 16 square,
// so a single pixel tells whether the image was drawn.
class DragImageTest : public ControlFixture {
protected:
    DragImageTest() {
        images = ImageList_Create(16, 16, ILC_COLOR32, 1, 1);
        // Bitmap pixels hold red in the high byte of 0xRRGGBB, whereas a COLORREF holds it in the
        // low one. 0xD2 is 210, so this is the same red as kDragRed.
        std::vector<std::uint32_t> pixels(16 * 16, 0xD20000);
        HBITMAP red = CreateBitmap(16, 16, 1, 32, pixels.data());
        ImageList_Add(images, red, nullptr);
        DeleteObject(red);
        tree = Create(WC_TREEVIEW, 0, u"", 300, RECT{0, 0, 200, 200});
        SendMessageW(tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(images));
        // A local copy because pszText is not const; it has to live until the insert message
        // returns.
        std::u16string text = u"Documents";
        TVINSERTSTRUCTW insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE;
        insert.item.pszText = text.data();
        item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
    }
    ~DragImageTest() override {
        // The drag is global state, not the fixture's: a test that stops at a failed ASSERT would
        // otherwise leave it running for the next one.
        ImageList_EndDrag();
        ImageList_Destroy(images);
    }

    HIMAGELIST images = nullptr;
    HWND tree = nullptr;
    HTREEITEM item = nullptr;
};

TEST_F(DragImageTest, TheTreePicturesAnItemWithItsImageBeforeItsLabel) {
    auto picture = reinterpret_cast<HIMAGELIST>(SendMessageW(tree, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(item)));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(picture), 1);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(ImageList_GetIconSize(picture, &width, &height));
    // Room for the image and the label in the tree's font.
    HDC measure = CreateCompatibleDC(nullptr);
    HGDIOBJ font = SelectObject(measure, reinterpret_cast<HFONT>(SendMessageW(tree, WM_GETFONT, 0, 0)));
    SIZE text{};
    GetTextExtentPoint32W(measure, u"Documents", 9, &text);
    SelectObject(measure, font);
    DeleteDC(measure);
    // A lower bound, so the gap and padding around the label can change without breaking the test.
    EXPECT_GE(width, 16 + text.cx);
    EXPECT_GE(height, 16);

    // Drawn over white: the image where it stands, nothing around the label.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP canvas = CreateCompatibleBitmap(dc, width, height);
    HGDIOBJ before = SelectObject(dc, canvas);
    const RECT all{0, 0, width, height};
    HBRUSH white = CreateSolidBrush(RGB(255, 255, 255));
    FillRect(dc, &all, white);
    DeleteObject(white);
    ImageList_Draw(picture, 0, dc, 0, 0, ILD_TRANSPARENT);
    // Column 8 is the middle of the 16-pixel image, and half the height hits it because the image
    // is centred vertically.
    EXPECT_EQ(GetPixel(dc, 8, height / 2), kDragRed);
    // The top right corner lies in the padding beyond the label. It stays white just when the key
    // colour was masked out.
    EXPECT_EQ(GetPixel(dc, width - 1, 0), RGB(255, 255, 255));
    SelectObject(dc, before);
    DeleteObject(canvas);
    DeleteDC(dc);
    ImageList_Destroy(picture);

    // Neither a null item nor an address that is no item of the tree yields a picture.
    EXPECT_EQ(SendMessageW(tree, TVM_CREATEDRAGIMAGE, 0, 0), 0);
    RECT notAnItem{};
    EXPECT_EQ(SendMessageW(tree, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(&notAnItem)), 0);
}

TEST_F(DragImageTest, TheDragCarriesItsOwnCopyOfTheImageUntilItEnds) {
    auto picture = reinterpret_cast<HIMAGELIST>(SendMessageW(tree, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(item)));
    ASSERT_NE(picture, nullptr);
    // The list has one image, so index 1 is refused, and the failed start must leave no drag
    // behind for the move to act on.
    EXPECT_FALSE(ImageList_BeginDrag(picture, 1, -5, -5));
    EXPECT_FALSE(ImageList_DragMove(1, 1));
    // A negative hot spot puts the picture's top left corner 5 pixels right of and below the
    // pointer: at (120, 60) it starts at (125, 65).
    ASSERT_TRUE(ImageList_BeginDrag(picture, 0, -5, -5));
    // One drag at a time. The refused call must not replace the hot spot either, which is still -5
    // below.
    EXPECT_FALSE(ImageList_BeginDrag(picture, 0, 0, 0));
    // The picture the caller made may go: the drag keeps a copy.
    ImageList_Destroy(picture);

    // Beginning a drag shows nothing yet; entering does. With a null window the positions are
    // screen coordinates.
    EXPECT_FALSE(CurrentDragImage().shown);
    ASSERT_TRUE(ImageList_DragEnter(nullptr, 100, 50));
    ASSERT_TRUE(ImageList_DragMove(120, 60));
    DragImageState state = CurrentDragImage();
    EXPECT_TRUE(state.dragging);
    EXPECT_TRUE(state.shown);
    EXPECT_EQ(state.position.x, 120);
    EXPECT_EQ(state.position.y, 60);
    EXPECT_EQ(state.hotSpot.x, -5);
    POINT at{};
    POINT hotSpot{};
    // This list belongs to the drag, so the test does not destroy it.
    HIMAGELIST carried = ImageList_GetDragImage(&at, &hotSpot);
    ASSERT_NE(carried, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(carried), 1);
    EXPECT_EQ(at.x, 120);
    EXPECT_EQ(hotSpot.y, -5);

    // Hidden while a drop target is highlighted, then shown again.
    ImageList_DragShowNolock(FALSE);
    EXPECT_FALSE(CurrentDragImage().shown);
    ImageList_DragShowNolock(TRUE);
    EXPECT_TRUE(CurrentDragImage().shown);

    // Leaving hides the picture but does not end the drag; ImageList_EndDrag does that.
    ImageList_DragLeave(tree);
    EXPECT_FALSE(CurrentDragImage().shown);
    ImageList_EndDrag();
    EXPECT_FALSE(CurrentDragImage().dragging);
    EXPECT_EQ(ImageList_GetDragImage(nullptr, nullptr), nullptr);
    // Ending the drag destroyed its copy, so the handle fetched earlier no longer names a list and
    // counts no images.
    EXPECT_EQ(ImageList_GetImageCount(carried), 0);
}

} // namespace
} // namespace platform::testing
