/*
 * Checks the taskbar query on a 1000 by 800 screen with work areas that leave out no band, one or
 * two. Screen size and work area are state shared by the process, so each case sets both and the
 * test resets them at the end.
 */
#include "platform/ui/shell/app_bar.h"

#include "platform/ui/gdi/system_metrics.h"

#include <gtest/gtest.h>

namespace {

TEST(AppBarTest, TheTaskbarIsTheWidestBandTheWorkAreaLeavesOut) {
    // Where found is 0, edge and band are zeros, because the data must come back as it was
    // initialized.
    struct Case {
        const char* name;
        RECT work;
        UINT_PTR found;
        UINT edge;
        RECT band;
    };
    const Case cases[] = {
        {"no panel", {0, 0, 1000, 800}, 0, 0, {}},
        {"bottom panel", {0, 0, 1000, 760}, 1, ABE_BOTTOM, {0, 760, 1000, 800}},
        {"top bar and left dock: the wider one", {64, 28, 1000, 800}, 1, ABE_LEFT, {0, 0, 64, 800}},
        {"top bar", {0, 28, 1000, 800}, 1, ABE_TOP, {0, 0, 1000, 28}},
        {"right dock", {0, 0, 950, 800}, 1, ABE_RIGHT, {950, 0, 1000, 800}},
    };
    for (const Case& c : cases) {
        // The size goes first, since setting it discards the work area set before.
        platform::SetScreenSize(1000, 800);
        platform::SetWorkArea(c.work);
        APPBARDATA data{};
        EXPECT_EQ(SHAppBarMessage(ABM_GETTASKBARPOS, &data), c.found) << c.name;
        EXPECT_EQ(data.uEdge, c.edge) << c.name;
        EXPECT_EQ(data.rc.left, c.band.left) << c.name;
        EXPECT_EQ(data.rc.top, c.band.top) << c.name;
        EXPECT_EQ(data.rc.right, c.band.right) << c.name;
        EXPECT_EQ(data.rc.bottom, c.band.bottom) << c.name;
    }
    // A new screen size is a screen without a panel until the presenter says otherwise.
    platform::SetScreenSize(1000, 800);
    APPBARDATA data{};
    EXPECT_EQ(SHAppBarMessage(ABM_GETTASKBARPOS, &data), 0u);
    EXPECT_EQ(SHAppBarMessage(ABM_GETTASKBARPOS + 1, &data), 0u);
    platform::ResetSystemMetrics();
}

} // namespace
