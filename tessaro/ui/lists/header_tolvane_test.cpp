#include "tessaro/ui/lists/header_tolvane.h"

#include "platform/ui/gdi/cdc.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/window_surfaces.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/control_classes.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/ui/framework/tolvane_skin.h"

#include <gtest/gtest.h>

namespace {

using platform::testing::CallsOf;

// With a skin, the overlay draws no column text and puts a left-aligned sorted
// column's arrow right after its text; without one the header draws whole.
class HeaderOverlayTest : public ::testing::Test {
protected:
    HeaderOverlayTest() {
        list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT, RECT{0, 0, 400, 200}, &frame, 1002);
        list.InsertColumn(0, u"Subject", LVCFMT_LEFT, 200);
        list.InsertColumn(1, u"Date", LVCFMT_RIGHT, 150);
        header.SubclassWindow(list.GetHeaderCtrl());
    }
    ~HeaderOverlayTest() override {
        GetTolvaneSkin().SetSkin(0);
        header.UnsubclassWindow();
    }

    platform::DrawLog Overlay() {
        platform::ForgetWindowCalls(header.GetSafeHwnd());
        header.OnSkinRepaint(0, 0);
        return *platform::RecordedWindowCalls(header.GetSafeHwnd());
    }

    platform::testing::TestDriver driver;
    platform::testing::KitFrame frame;
    CListCtrl list;
    CHeaderTolvane header;
};

TEST_F(HeaderOverlayTest, ASkinnedHeaderOverlayDrawsTheArrowAfterTheTextAndNoText) {
    header.SetSortColumn(0, TRUE);
    EXPECT_TRUE(Overlay().empty()) << "no overlay without a skin";

    GetTolvaneSkin().SetSkin(TolvaneSkinId);
    const platform::DrawLog overlay = Overlay();
    EXPECT_TRUE(CallsOf(overlay, "DrawTextW").empty());
    EXPECT_TRUE(CallsOf(overlay, "ExtTextOutW").empty());
    const auto arrows = CallsOf(overlay, "Polygon");
    ASSERT_EQ(arrows.size(), 1u);
    HDC dc = ::GetDC(header.GetSafeHwnd());
    const int textWidth = CDC::FromHandle(dc)->GetTextExtent(std::u16string(u"Subject")).cx;
    ::ReleaseDC(header.GetSafeHwnd(), dc);
    int left = arrows[0].points[0].x;
    for (const POINT& point : arrows[0].points)
        left = std::min<int>(left, point.x);
    EXPECT_EQ(left, header.GetSpacing() + textWidth);

    // A right-aligned sorted column without a bitmap on the right gets no arrow.
    header.SetSortColumn(1, TRUE);
    EXPECT_TRUE(CallsOf(Overlay(), "Polygon").empty());
}

} // namespace
