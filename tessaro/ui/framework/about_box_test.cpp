/*
 * Creates the about box from the repository's resources and reads its controls back. SetUp selects
 * those resources and TearDown selects them again, because one test switches to a folder of its
 * own and would otherwise affect the tests after it. The boxes are made with Create, not run
 * modally, so each test destroys its window itself while the dialog object still exists.
 */
#include "tessaro/ui/framework/about_box.h"

#include "platform/ui/core/resources.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/build_settings.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using platform::testing::TestDriver;

class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::testing::UseRepositoryResources());
    }
    void TearDown() override { platform::testing::UseRepositoryResources(); }

    // Gives a control's place in the dialog's client coordinates, to compare with GetClientRect.
    // Only the top left corner is converted; the size comes from the screen rectangle.
    RECT PlaceOf(HWND dialog, int id) {
        RECT place{};
        GetWindowRect(GetDlgItem(dialog, id), &place);
        POINT topLeft{place.left, place.top};
        ScreenToClient(dialog, &topLeft);
        return RECT{topLeft.x, topLeft.y, topLeft.x + place.right - place.left, topLeft.y + place.bottom - place.top};
    }

    // Declared before the driver, so the texts are set up first and torn down last.
    tessaro::testing::EnglishTexts texts_;
    TestDriver driver;
};

TEST_F(AboutBoxTest, ItShowsTheTextsAndTwoLinks) {
    CAbout about;
    ASSERT_TRUE(about.Create(CAbout::IDD));
    EXPECT_TRUE(about.GetDlgItemText(1059) == CDialogFather::MessageText(914));
    // Without this, the comparison above would also pass if both texts were empty.
    EXPECT_FALSE(about.GetDlgItemText(1059).empty());
    EXPECT_TRUE(about.GetDlgItemText(1060) == CDialogFather::MessageText(915));
    EXPECT_TRUE(about.GetDlgItemText(1061) == std::u16string(ProgramVersionText()));
    EXPECT_TRUE(about.GetDlgItemText(IDOK) == CDialogFather::MessageText(561));
    // The web-site line is a link to its own text, black until hovered, then red.
    EXPECT_TRUE(about.WebSite().GetURL() == about.GetDlgItemText(1062));
    EXPECT_EQ(about.WebSite().GetLinkColour(), RGB(0, 0, 0));
    EXPECT_EQ(about.WebSite().GetVisitedColour(), RGB(0, 0, 0));
    EXPECT_EQ(about.WebSite().GetHoverColour(), RGB(255, 0, 0));
    EXPECT_NE(about.WebSite().GetLinkCursor(), nullptr);
    EXPECT_TRUE(about.Picture().GetURL() == InternationalWebSiteAddress());
    EXPECT_NE(about.Picture().GetBitmap(), nullptr);
    about.DestroyWindow();
}

TEST_F(AboutBoxTest, WithTheProgramsSkinTheBoxIsSkinnedButNotItsPicture) {
    // The skin is started and loaded before the box is created, because OnInitDialog asks for it
    // by name.
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", nullptr, nullptr));
    ASSERT_TRUE(SkinLoadFromResource(nullptr, u"TOLVANEV9SKIN", u"SKINMAGIC"));
    CAbout about;
    ASSERT_TRUE(about.Create(CAbout::IDD));
    EXPECT_TRUE(SkinWindowSkin(about.m_hWnd) == u"DialogTolvane");
    // The maker's picture keeps its own look: out of the skinning.
    EXPECT_FALSE(SkinHasSkinnedScrollBars(about.GetDlgItem(1254)->m_hWnd));
    // The counter-check: another control of the same box is skinned, so the result for the picture
    // comes from its being taken out and not from a skin that failed to load.
    EXPECT_TRUE(SkinHasSkinnedScrollBars(about.GetDlgItem(1062)->m_hWnd));
    about.DestroyWindow();
    SkinStop();
}

TEST_F(AboutBoxTest, RightToLeftOkStandsAtTheMirroredPlace) {
    CAbout about;
    ASSERT_TRUE(about.Create(CAbout::IDD));
    RECT client{};
    about.GetClientRect(&client);
    // Measured before the call, since PlaceOkRightToLeft works from the button's current place and
    // a second call would move it back.
    const RECT before = PlaceOf(about.m_hWnd, IDOK);
    about.PlaceOkRightToLeft();
    const RECT after = PlaceOf(about.m_hWnd, IDOK);
    // The old gap to the right edge becomes the new gap to the left edge.
    EXPECT_EQ(after.left, client.right - before.right);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    about.DestroyWindow();
}

TEST_F(AboutBoxTest, AMissingPictureLeavesItEmptyAndTheLinkStill) {
    // Resources without the picture: the dialog template alone.
    tvn::testfiles::TemporaryFolder folder;
    std::filesystem::create_directories(folder.path() / "dialogs");
    std::filesystem::copy_file(tvn::testfiles::SourcePath("resources/dialogs/683.dialog"),
                               folder.path() / "dialogs/683.dialog");
    // Must come before Create, which looks up both the template and the picture. The folder holds
    // only the template, so loading the picture gives null.
    platform::SetResourceFolder(folder.path());
    CAbout about;
    ASSERT_TRUE(about.Create(CAbout::IDD));
    EXPECT_EQ(about.Picture().GetBitmap(), nullptr);
    EXPECT_TRUE(about.Picture().GetURL() == InternationalWebSiteAddress());
    about.DestroyWindow();
}

} // namespace
