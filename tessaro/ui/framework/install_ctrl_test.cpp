/*
 * Checks the step strip by painting it into a memory bitmap and reading single pixels back. The
 * fixture writes one solid-coloured picture per id into a temporary resource folder, then creates
 * the control in a frame with five steps, so a pixel's colour tells which picture was drawn there
 * and black tells that none was. Each picture obtained from Paint has to be handed to Release.
 */
#include "tessaro/ui/framework/install_ctrl.h"

#include "platform/ui/core/resources.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/png_files.h"
#include "platform/ui/kits/test_support/kit_frame.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using platform::testing::KitFrame;
using platform::testing::TestDriver;

// Ids less than 256 apart differ in red, so neighbouring pictures cannot be confused: 501 gives
// red 245 and 502 gives 246. Blue is 40 throughout, so no picture is black.
COLORREF Colour(UINT id) {
    return RGB(id % 256, (id * 7) % 256, 40);
}

class InstallCtrlTest : public ::testing::Test {
protected:
    InstallCtrlTest() {
        // One solid picture per id, its top-left pixel white (the transparent colour).
        std::filesystem::create_directories(folder.path() / "bitmaps");
        // Of the large pictures 700 to 704 only 702 gets a file, which leaves the other steps to
        // exercise the missing-picture path.
        for (UINT id : {501u, 502u, 503u, 504u, 505u, 506u, 507u, 508u, 509u, 510u, 702u})
            WritePicture(id, id == 702 ? 152 : 30, id == 702 ? 138 : 30);
        platform::SetResourceFolder(folder.path());
        // The height of 400 fixes where the large picture is expected: 400 / 2 - 138 = 62.
        control.CreateEx(0, u"Static", u"", WS_CHILD | WS_VISIBLE, RECT{0, 0, 160, 400}, &frame,
                         CInstallCtrl::ControlId);
        control.SetStepNames({u"a", u"b", u"c", u"d", u"e"});
        control.SetStepBitmaps({501, 503, 505, 507, 509});
        control.SetLargeBitmaps({700, 701, 702, 703, 704});
    }
    // The resource folder set in the constructor is temporary, so the lookup must not stay pointed
    // at it after the test.
    ~InstallCtrlTest() override { platform::testing::UseRepositoryResources(); }

    void WritePicture(UINT id, int width, int height) {
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
        HGDIOBJ old = SelectObject(dc, bitmap);
        HBRUSH brush = CreateSolidBrush(Colour(id));
        const RECT all{0, 0, width, height};
        FillRect(dc, &all, brush);
        SetPixel(dc, 0, 0, RGB(255, 255, 255));
        SelectObject(dc, old);
        // ASSERT_TRUE can only stand in a function that returns void, which a constructor is not.
        ASSERT_TRUE(platform::SaveBitmapToPng(bitmap, folder.path() / "bitmaps" / (std::to_string(id) + ".png")));
        DeleteObject(brush);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }

    // The control's picture, painted into pixels.
    struct Painted {
        HDC dc;
        HBITMAP bitmap;
        HGDIOBJ old;
        COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
    };
    // The bitmap stays selected in the returned context, because GetPixel reads through that
    // context.
    Painted Paint() {
        Painted painted{CreateCompatibleDC(nullptr), nullptr, nullptr};
        painted.bitmap = CreateCompatibleBitmap(painted.dc, 160, 400);
        painted.old = SelectObject(painted.dc, painted.bitmap);
        const RECT all{0, 0, 160, 400};
        // The black ground makes every pixel the control leaves alone read as RGB(0, 0, 0).
        FillRect(painted.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        control.SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(painted.dc), PRF_CLIENT);
        return painted;
    }
    void Release(Painted& painted) {
        SelectObject(painted.dc, painted.old);
        DeleteObject(painted.bitmap);
        DeleteDC(painted.dc);
    }

    // Members are built in this order and destroyed in reverse, so the driver and the folder
    // outlive the frame and the control.
    TestDriver driver;
    tvn::testfiles::TemporaryFolder folder;
    KitFrame frame;
    CInstallCtrl control;
};

TEST_F(InstallCtrlTest, TheCurrentStepIsTallerWithTheNextPictureAndItsLargePicture) {
    ASSERT_NE(control.m_hWnd, nullptr);
    control.SetCurrentStep(2);
    Painted painted = Paint();
    // Step 2 is current and shows 505 + 1 = 506 at 30 high, while the others keep their own ids at
    // 20 high.
    const struct {
        int x;
        UINT id;
        int height;
    } steps[] = {{0, 501, 20}, {31, 503, 20}, {62, 506, 30}, {93, 507, 20}, {124, 509, 20}};
    for (const auto& step : steps) {
        EXPECT_EQ(painted.At(step.x + 15, 10), Colour(step.id)) << step.x;
        EXPECT_EQ(painted.At(step.x + 29, step.height - 1), Colour(step.id)) << step.x;
        EXPECT_EQ(painted.At(step.x + 15, step.height), RGB(0, 0, 0)) << step.x;
        EXPECT_EQ(painted.At(step.x + 30, 5), RGB(0, 0, 0)) << "one pixel between steps";
    }
    // The large picture of step 2 at (6, H/2 - 138), 152 x 138; the missing ones draw nothing.
    EXPECT_EQ(painted.At(6 + 1, 62 + 1), Colour(702));
    EXPECT_EQ(painted.At(6 + 151, 62 + 137), Colour(702));
    EXPECT_EQ(painted.At(5, 100), RGB(0, 0, 0));
    Release(painted);

    // Row 25 lies inside a picture 30 high but below one 20 high, so it shows that the highlight
    // has left step 2 for step 0.
    control.SetCurrentStep(0);
    painted = Paint();
    EXPECT_EQ(painted.At(15, 25), Colour(502));
    EXPECT_EQ(painted.At(62 + 15, 25), RGB(0, 0, 0));
    EXPECT_EQ(painted.At(100, 100), RGB(0, 0, 0)) << "large picture 700 is missing";
    Release(painted);
}

TEST_F(InstallCtrlTest, AStepPastTheLastChangesNothingAndLayoutGoesBackToTheFirst) {
    control.SetCurrentStep(3);
    // Five names allow steps 0 to 4, so 5 is the first one refused.
    control.SetCurrentStep(5);
    EXPECT_EQ(control.GetCurrentStep(), 3u);
    control.SetLayout(1, 2);
    EXPECT_EQ(control.GetCurrentStep(), 0u);
}

} // namespace
