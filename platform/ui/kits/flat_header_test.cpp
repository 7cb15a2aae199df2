/*
 * Checks the flat header by what it draws: a header window is created and subclassed, columns are
 * inserted with ordinary header messages, and the window is printed into a log of drawing calls.
 * The tests then pick calls out of that log by name and compare their number and positions. Arrows
 * appear there as Polygon, images as BitBlt, texts as DrawTextW and the static border as
 * FrameRect. Width limits are checked through the item messages instead, since they hold for what
 * the control stores.
 */
#include "platform/ui/kits/flat_header.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/recording_dc.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::testing {
namespace {

// The fixture owns the image list, while the window is a child of the frame, 400 wide and 24 high.
// The list is destroyed in the destructor body, before the members go.
class FlatHeaderTest : public ::testing::Test {
protected:
    FlatHeaderTest() {
        HWND window = CreateWindowExW(0, WC_HEADER, u"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 24, frame.m_hWnd,
                                      nullptr, nullptr, nullptr);
        EXPECT_TRUE(header.SubclassWindow(window));
        images = ImageList_Create(9, 9, ILC_COLOR32, 1, 1);
        // One 9 by 9 image at 32 bits needs 81 pixels, one for each array entry.
        std::vector<std::uint32_t> pixels(81, 0x00AA5500);
        HBITMAP bitmap = CreateBitmap(9, 9, 1, 32, pixels.data());
        // The list takes its own copy of the pixels, so the bitmap can be deleted straight away.
        ImageList_Add(images, bitmap, nullptr);
        DeleteObject(bitmap);
        SendMessageW(window, HDM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));
    }
    ~FlatHeaderTest() override { ImageList_Destroy(images); }

    void Column(int index, const std::u16string& text, int format, int width = 120) {
        // pszText is a pointer to writable text, so the const argument is copied first.
        std::u16string copy = text;
        HDITEMW item{};
        // Image 0 is given to each column, whatever its format; whether it is drawn is then up to
        // HDF_IMAGE in the format alone.
        item.mask = HDI_TEXT | HDI_WIDTH | HDI_FORMAT | HDI_IMAGE;
        item.pszText = copy.data();
        item.cxy = width;
        item.fmt = format;
        item.iImage = 0;
        SendMessageW(header.m_hWnd, HDM_INSERTITEMW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    }

    DrawLog Drawing() { return PrintClient(header.m_hWnd); }

    // The order counts: members are destroyed from last to first, so the header goes before the
    // frame that holds its window, and the driver goes last.
    TestDriver driver;
    KitFrame frame;
    CFlatHeader header;
    HIMAGELIST images = nullptr;
};

struct ArrowCase {
    const char* name;
    int format;
    // Where the arrow lands in the column [0, 120): right after the text, or at the right edge.
    bool afterText;
};

class FlatHeaderArrowTest : public FlatHeaderTest, public ::testing::WithParamInterface<ArrowCase> {};

TEST_P(FlatHeaderArrowTest, TheSortColumnShowsItsArrowByItsAlignment) {
    Column(0, u"Subject", GetParam().format);
    Column(1, u"Size", HDF_LEFT | HDF_STRING);
    header.SetSortColumn(0, TRUE);
    const DrawLog log = Drawing();
    const auto arrows = CallsOf(log, "Polygon");
    // Two columns but one polygon: the column that is not sorted gets no arrow.
    ASSERT_EQ(arrows.size(), 1u);
    const auto texts = CallsOf(log, "DrawTextW");
    ASSERT_EQ(texts.size(), 2u);
    const int spacing = header.GetSpacing();
    // The corner order differs with the arrow's direction, so the left edge is found as the
    // smallest x of all corners.
    int arrowLeft = arrows[0].points[0].x;
    for (const POINT& corner : arrows[0].points)
        arrowLeft = std::min<int>(arrowLeft, corner.x);
    if (GetParam().afterText) {
        // The text rectangle may be wider than the words, so the end of the text is measured
        // separately.
        SIZE extent{};
        RecordingDc dc;
        GetTextExtentPoint32W(dc.Handle(), u"Subject", 7, &extent);
        EXPECT_EQ(arrowLeft, texts[0].rect.left + extent.cx + spacing);
    } else {
        // With the default spacing of 6 and arrow width of 8 this is 120 - 6 - 8 = 106.
        EXPECT_EQ(arrowLeft, 120 - spacing - header.GetArrowWidth());
    }
    // Ascending points up: the first corner is the top.
    EXPECT_LT(arrows[0].points[0].y, arrows[0].points[1].y);
}

INSTANTIATE_TEST_SUITE_P(Cases, FlatHeaderArrowTest,
                         ::testing::Values(ArrowCase{"Left", HDF_LEFT | HDF_STRING, true},
                                           ArrowCase{"Centre", HDF_CENTER | HDF_STRING, false},
                                           ArrowCase{"Right", HDF_RIGHT | HDF_STRING, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FlatHeaderTest, ImagesDrawOnlyWithTheImageFormatAndMoveTheTextOn) {
    Column(0, u"From", HDF_LEFT | HDF_STRING | HDF_IMAGE);
    Column(1, u"To", HDF_LEFT | HDF_STRING);
    header.SetSortColumn(1, FALSE);
    const DrawLog log = Drawing();
    const auto blits = CallsOf(log, "BitBlt");
    ASSERT_EQ(blits.size(), 1u);
    const auto texts = CallsOf(log, "DrawTextW");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].rect.left, blits[0].rect.right + header.GetSpacing());
    // Descending points down.
    const auto arrows = CallsOf(log, "Polygon");
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_GT(arrows[0].points[2].y, arrows[0].points[0].y);
    // Starts as TRUE so that the FALSE expected below can only have come from the call.
    BOOL ascending = TRUE;
    EXPECT_EQ(header.GetSortColumn(&ascending), 1);
    EXPECT_FALSE(ascending);
}

TEST_F(FlatHeaderTest, AColumnHeldToAWidthKeepsIt) {
    Column(0, u"Name", HDF_LEFT | HDF_STRING);
    Column(1, u"Hidden", HDF_LEFT | HDF_STRING);
    // Minimum and maximum both 0 pin the column at no width, and the width of 120 it already has
    // is cut at once.
    ASSERT_TRUE(header.SetItemProperty(1, FlatHeaderColumn{0, 0, 0}));
    HDITEMW item{};
    item.mask = HDI_WIDTH;
    SendMessageW(header.m_hWnd, HDM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.cxy, 0);
    item.cxy = 90;
    SendMessageW(header.m_hWnd, HDM_SETITEMW, 1, reinterpret_cast<LPARAM>(&item));
    SendMessageW(header.m_hWnd, HDM_GETITEMW, 1, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.cxy, 0);
    // The read above put 0 into the item, so 90 has to be set again before column 0, which has no
    // limits, is tried as the contrast.
    item.cxy = 90;
    SendMessageW(header.m_hWnd, HDM_SETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    SendMessageW(header.m_hWnd, HDM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(item.cxy, 90);
    // A minimum above the maximum leaves no width to choose and is refused.
    EXPECT_FALSE(header.SetItemProperty(0, FlatHeaderColumn{0, 50, 10}));
    // A column of no width draws nothing.
    EXPECT_EQ(CallsOf(Drawing(), "DrawTextW").size(), 1u);
}

TEST_F(FlatHeaderTest, TheStaticBorderFramesTheWholeHeader) {
    Column(0, u"Name", HDF_LEFT | HDF_STRING);
    EXPECT_TRUE(CallsOf(Drawing(), "FrameRect").empty());
    ASSERT_TRUE(header.SetHeaderProperty(FLATHEADER_STATICBORDER, 1));
    EXPECT_EQ(header.GetHeaderProperty(FLATHEADER_STATICBORDER), 1);
    const auto frames = CallsOf(Drawing(), "FrameRect");
    ASSERT_EQ(frames.size(), 1u);
    // The frame reaches the window's full width of 400, not just the end of the only column at
    // 120.
    EXPECT_EQ(frames[0].rect.right, 400);
    EXPECT_FALSE(header.SetHeaderProperty(99, 1));
}

} // namespace
} // namespace platform::testing
