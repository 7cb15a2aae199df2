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

// With a skin, the header's paint holds the skin's columns and the overlay, and a
// left-aligned sorted column's arrow comes right after its text; without one the header
// draws as the kit does.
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

    // What one whole paint of the header drew, and with it whatever the messages it left
    // behind drew after it.
    platform::DrawLog Paint() {
        driver.RunUntilIdle();
        platform::ForgetWindowCalls(header.GetSafeHwnd());
        header.Invalidate(TRUE);
        header.UpdateWindow();
        driver.RunUntilIdle();
        return *platform::RecordedWindowCalls(header.GetSafeHwnd());
    }
    // What the posted overlay message draws on its own.
    platform::DrawLog Overlay() {
        platform::ForgetWindowCalls(header.GetSafeHwnd());
        header.OnSkinRepaint(0, 0);
        return *platform::RecordedWindowCalls(header.GetSafeHwnd());
    }
    static int LeftOf(const platform::DrawCall& arrow) {
        int left = arrow.points[0].x;
        for (const POINT& point : arrow.points)
            left = std::min<int>(left, point.x);
        return left;
    }
    int TextWidth(const std::u16string& text) {
        HDC dc = ::GetDC(header.GetSafeHwnd());
        const int width = CDC::FromHandle(dc)->GetTextExtent(text).cx;
        ::ReleaseDC(header.GetSafeHwnd(), dc);
        return width;
    }

    platform::testing::TestDriver driver;
    platform::testing::KitFrame frame;
    CListCtrl list;
    CHeaderTolvane header;
};

TEST_F(HeaderOverlayTest, ASkinnedHeaderPaintsOneArrowAfterTheTextAndNothingOutsideItsPaint) {
    header.SetSortColumn(0, TRUE);
    EXPECT_TRUE(Overlay().empty()) << "no overlay without a skin";
    EXPECT_EQ(CallsOf(Paint(), "Polygon").size(), 1u) << "the kit's arrow without a skin";

    GetTolvaneSkin().SetSkin(TolvaneSkinId);
    EXPECT_TRUE(Overlay().empty()) << "the overlay travels with the paint";
    const platform::DrawLog painted = Paint();
    const auto arrows = CallsOf(painted, "Polygon");
    ASSERT_EQ(arrows.size(), 1u);
    EXPECT_EQ(LeftOf(arrows[0]), header.GetSpacing() + TextWidth(u"Subject"));

    // A right-aligned sorted column without a bitmap on the right gets no arrow.
    header.SetSortColumn(1, TRUE);
    EXPECT_TRUE(CallsOf(Paint(), "Polygon").empty());
}

} // namespace
