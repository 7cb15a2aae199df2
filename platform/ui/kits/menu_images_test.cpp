/*
 * Drives the owner-drawn menu look through its message handlers, with a recording window and a
 * recording device context in place of a screen. The fixture builds a popup menu of two items and
 * an image list; the tests switch the look on for the window, hand the handlers structures filled
 * in by hand, and read the outcome from the recorded calls or the answer.
 */
#include "platform/ui/kits/menu_images.h"

#include "platform/ui/core/menu.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/recording_dc.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace platform::testing {
namespace {

class MenuImagesTest : public ::testing::Test {
protected:
    MenuImagesTest() {
        images = ImageList_Create(16, 16, ILC_COLOR32, 2, 1);
        std::vector<std::uint32_t> pixels(32 * 16, 0x00123456);
        // The strip is 32 by 16, so at 16 pixels a picture it yields indices 0 and 1.
        // ImageList_Add copies the pixels, which is why the strip can be deleted at once.
        HBITMAP strip = CreateBitmap(32, 16, 1, 32, pixels.data());
        ImageList_Add(images, strip, nullptr);
        DeleteObject(strip);
        AppendMenuW(menu, MF_STRING, 32799, u"E&xit");
        AppendMenuW(menu, MF_STRING, 32785, u"&About");
    }
    ~MenuImagesTest() override {
        // The pictures are in a program-wide map, so they would carry over into the next test.
        CMenuImages::RemoveAll();
        DestroyMenu(menu);
        DestroyWindow(window);
        ImageList_Destroy(images);
    }

    // The look must be on for the window first, as a refused item fails the expectation here.
    DrawLog Draw(UINT command, UINT state) {
        RecordingDc dc;
        DRAWITEMSTRUCT item{ODT_MENU, 0, command, ODA_DRAWENTIRE, state, reinterpret_cast<HWND>(menu),
                            dc.Handle(), RECT{0, 0, 200, 22}, 0};
        EXPECT_TRUE(CMenuImages::OnDrawItem(window, &item));
        return dc.Calls();
    }

    TestDriver driver;
    // Initialisers run in declaration order: the log has to exist before the window that records
    // into it.
    MessageLog log;
    HWND window = CreateRecordingWindow(log);
    HMENU menu = CreatePopupMenu();
    HIMAGELIST images = nullptr;
};

TEST_F(MenuImagesTest, OwnerDrawnItemsShowTheirCommandsPictureAndStateOnlyWhereSwitchedOn) {
    const MenuImagePair table[] = {{32799, 1}};
    CMenuImages::SetImages(table, 1, images);
    // With the look off the item is refused, so no device context is needed.
    DRAWITEMSTRUCT item{ODT_MENU, 0, 32799, ODA_DRAWENTIRE, 0, reinterpret_cast<HWND>(menu), nullptr, RECT{}, 0};
    EXPECT_FALSE(CMenuImages::OnDrawItem(window, &item));
    CMenuImages::EnableOwnerDraw(window, true);
    EXPECT_TRUE(CMenuImages::OwnerDrawn(window));

    DrawLog log = Draw(32799, ODS_SELECTED);
    std::vector<DrawCall> blits;
    std::vector<DrawCall> texts;
    for (const DrawCall& call : log) {
        if (call.function == "BitBlt")
            blits.push_back(call);
        if (call.function == "DrawTextW")
            texts.push_back(call);
    }
    ASSERT_EQ(blits.size(), 1u);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, u"E&xit");
    EXPECT_EQ(texts[0].color, GetSysColor(COLOR_HIGHLIGHTTEXT));
    EXPECT_EQ(log.front().color, GetSysColor(COLOR_HIGHLIGHT));
    // No picture registered, grayed.
    log = Draw(32785, ODS_GRAYED);
    for (const DrawCall& call : log) {
        EXPECT_NE(call.function, "BitBlt");
        if (call.function == "DrawTextW") {
            EXPECT_EQ(call.color, GetSysColor(COLOR_GRAYTEXT));
        }
    }
    CMenuImages::EnableOwnerDraw(window, false);
    EXPECT_FALSE(CMenuImages::OwnerDrawn(window));
}

TEST_F(MenuImagesTest, ATypedMnemonicPicksItsItem) {
    EXPECT_FALSE(CMenuImages::OnMenuChar(window, 'a', menu).has_value());
    CMenuImages::EnableOwnerDraw(window, true);
    // The answer packs the item's position low and MNC_EXECUTE high: About sits at position 1,
    // Exit at 0. The capital A and the small x both match.
    EXPECT_EQ(CMenuImages::OnMenuChar(window, 'A', menu), MAKELRESULT(1, MNC_EXECUTE));
    EXPECT_EQ(CMenuImages::OnMenuChar(window, 'x', menu), MAKELRESULT(0, MNC_EXECUTE));
    EXPECT_EQ(CMenuImages::OnMenuChar(window, 'q', menu), MAKELRESULT(0, MNC_IGNORE));
    MEASUREITEMSTRUCT measure{ODT_MENU, 0, 32799, 0, 0, 0};
    EXPECT_TRUE(CMenuImages::OnMeasureItem(window, &measure));
    EXPECT_GT(measure.itemHeight, 16u);
}

} // namespace
} // namespace platform::testing
