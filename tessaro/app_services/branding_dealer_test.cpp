/*
 * Checks the branding in two groups. The plain tests compare the generic edition with a minimal
 * one that keeps the base defaults, then check links, language changes, the program-wide slot and
 * the fitting arithmetic. The fixture tests create real controls under a parent window, let the
 * branding load pictures into them, and check size, pixels, painting and bitmap ownership. The
 * fixture tests first select the repository's resources, because the loads depend on the current
 * resource folder. Tests that change shared state, such as the branding slot or the resource
 * folder, put it back before they end.
 */
#include "tessaro/app_services/branding_dealer.h"

#include "tessaro/app_services/build_settings.h"
#include "tessaro/app_services/localization.h"

#include "catalogue/placeholders/catalogue_placeholders.h"
#include "platform/text/encoding.h"
#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/resources.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/gdi_object_table.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/mfc/canimate_ctrl.h"
#include "platform/ui/mfc/cstatic.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "platform/ui/mfc/test_support/window_checks.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// An edition that keeps every default of the base and names itself "Tolvane Sync Plus".
class BaseOnlyBranding : public IBrandingDealer {
public:
    // Language 1 without U3 is also how the generic edition is built for the table below, so the
    // two columns differ through overrides and not through state.
    BaseOnlyBranding() : IBrandingDealer(1, false) {}
    // Neither 2 nor 256, so this answer cannot be mistaken for the generic edition's.
    int GetProductNumber() override { return 7; }
    std::u16string GetProductName() override { return u"Tolvane Sync Plus"; }
    std::u16string GetCustomerName() override { return u"Tolvane"; }
    std::u16string GetKeyName() override { return u"Key"; }
    int GetDescriptionTextId() override { return 1; }
    // The edition's own pictures: only which control its logo went to.
    int ShowLogo(CStatic* control) override {
        // Null is recorded as well, so a caller that let a missing control through would show up
        // in the list.
        logoShownIn.push_back(control);
        return 0;
    }
    HBITMAP GetBannerBitmap() override { return nullptr; }
    HBITMAP GetMainLogoBitmap() override { return nullptr; }
    int SetDialogIcon(CWnd*) override { return 1; }
    bool ShowProgressMovie(CWnd*, bool) override { return false; }
    int ShowThirdPicture(CStatic*) override { return 0; }

    // One entry per call, in call order and with repeats, so a test can count how often the logo
    // was asked for.
    std::vector<CStatic*> logoShownIn;
};

// The tables hold narrow strings, so the UTF-16 answers are converted to compare with them and to
// print legibly when a check fails.
std::string Text(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

// Asks both editions the same questions through the base class, so each row shows whether an
// answer is the default or an override. Changing a default or an override means changing the
// matching column here.
TEST(BrandingTest, EveryOperationAnswersTheEditionTable) {
    struct Row {
        const char* operation;
        std::function<std::string(IBrandingDealer&)> ask;
        std::string generic;
        std::string base;
    };
    // Wraps a member pointer so that it can be asked of either edition. Calling through the
    // pointer still dispatches virtually, so an override answers even though the pointer names the
    // base class.
    auto flag = [](bool (IBrandingDealer::*get)()) {
        return [get](IBrandingDealer& b) { return std::string((b.*get)() ? "true" : "false"); };
    };
    // The member type is left open because the numbers differ in type: int, the unsigned colour
    // and a 64-bit value all pass through here.
    auto number = [](auto get) {
        return [get](IBrandingDealer& b) { return std::to_string((b.*get)()); };
    };
    auto text = [](std::u16string (IBrandingDealer::*get)()) {
        return [get](IBrandingDealer& b) { return Text((b.*get)()); };
    };
    // The expected colours are packed by hand with red in the low byte, independently of
    // MakeColour. In these expressions the shifts bind tighter than the ors: 240 | 70 << 8 | 15 <<
    // 16 is 240 + 17920 + 983040 = 1001200.
    const Row rows[] = {
        {"GetFlagA", flag(&IBrandingDealer::GetFlagA), "true", "true"},
        {"GetValueA", number(&IBrandingDealer::GetValueA), "0", "0"},
        {"GetLogoBandLayout",
         [](IBrandingDealer& b) {
             // The two fields are joined into one string, "mode,width", so that a struct fits a
             // table of texts.
             const LogoBandLayout layout = b.GetLogoBandLayout();
             return std::to_string(layout.mode) + "," + std::to_string(layout.width);
         },
         "1,0", "1,0"},
        {"GetFlagB", flag(&IBrandingDealer::GetFlagB), "false", "false"},
        {"GetValueB", number(&IBrandingDealer::GetValueB), "1", "1"},
        {"GetProductNumber", number(&IBrandingDealer::GetProductNumber), "2", "7"},
        {"GetSkinId", number(&IBrandingDealer::GetSkinId), "1", "1"},
        {"GetProductName",
         [](IBrandingDealer& b) {
             // Goes through the overload with an output parameter, which the base class fills from
             // the virtual one without parameters. The row therefore covers both.
             std::u16string name;
             b.GetProductName(name);
             return Text(name);
         },
         "Tolvane Sync", "Tolvane Sync Plus"},
        {"GetCustomerName", text(&IBrandingDealer::GetCustomerName), "Tolvane", "Tolvane"},
        {"GetKeyName", text(&IBrandingDealer::GetKeyName), "", "Key"},
        {"GetDescriptionTextId", number(&IBrandingDealer::GetDescriptionTextId), "1625", "1"},
        {"GetValueC", number(&IBrandingDealer::GetValueC), "0", "0"},
        {"GetValueD", number(&IBrandingDealer::GetValueD), "0", "0"},
        {"GetWizardColour1", number(&IBrandingDealer::GetWizardColour1),
         std::to_string(254 | 243 << 8 | 208 << 16), std::to_string(250 | 123 << 8 | 58 << 16)},
        {"GetWizardColour2", number(&IBrandingDealer::GetWizardColour2), "0",
         std::to_string(240 | 70 << 8 | 15 << 16)},
        {"GetFirstBitmap", number(&IBrandingDealer::GetFirstBitmap), "18001", "18003"},
        {"GetSecondBitmap", number(&IBrandingDealer::GetSecondBitmap), "18002", "18002"},
        {"GetSplashSkinName", text(&IBrandingDealer::GetSplashSkinName), "SplashScreenV9",
         "SplashScreen"},
        {"GetFlagC", flag(&IBrandingDealer::GetFlagC), "false", "false"},
        {"GetFlagD", flag(&IBrandingDealer::GetFlagD), "true", "true"},
        {"GetFlagE", flag(&IBrandingDealer::GetFlagE), "true", "false"},
        {"GetFlagF", flag(&IBrandingDealer::GetFlagF), "true", "true"},
        {"GetFlagG", flag(&IBrandingDealer::GetFlagG), "false", "false"},
        {"GetFlagH", flag(&IBrandingDealer::GetFlagH), "false", "false"},
        {"GetFlagI", flag(&IBrandingDealer::GetFlagI), "false", "false"},
        {"GetFlagJ", flag(&IBrandingDealer::GetFlagJ), "false", "false"},
        {"GetDataFolderName", text(&IBrandingDealer::GetDataFolderName), "TolvaneData",
         "Tolvane SyncData"},
        {"GetTextA", text(&IBrandingDealer::GetTextA), "", ""},
        {"GetAffiliate", text(&IBrandingDealer::GetAffiliate), "", ""},
        {"GetFlagK", flag(&IBrandingDealer::GetFlagK), "true", "true"},
        {"GetLanguageCode", text(&IBrandingDealer::GetLanguageCode), "EN", "EN"},
        {"GetFlagL", flag(&IBrandingDealer::GetFlagL), "true", "true"},
        {"GetFlagM", flag(&IBrandingDealer::GetFlagM), "true", "true"},
        {"GetFlagN", flag(&IBrandingDealer::GetFlagN), "true", "true"},
        {"GetFlagO", flag(&IBrandingDealer::GetFlagO), "true", "true"},
        {"GetFlagU", flag(&IBrandingDealer::GetFlagU), "true", "false"},
        {"GetFlagP", flag(&IBrandingDealer::GetFlagP), "true", "true"},
        {"RestoreWallpaperOnExit", flag(&IBrandingDealer::RestoreWallpaperOnExit), "true", "true"},
        {"GetFlagQ", flag(&IBrandingDealer::GetFlagQ), "true", "true"},
        {"AskProfilePassword", flag(&IBrandingDealer::AskProfilePassword), "true", "true"},
        {"GetDefaultProfileName", text(&IBrandingDealer::GetDefaultProfileName), "", ""},
        {"GetFlagR", flag(&IBrandingDealer::GetFlagR), "true", "true"},
        {"GetFlagV", flag(&IBrandingDealer::GetFlagV), "false", "false"},
        {"GetFlagS", flag(&IBrandingDealer::GetFlagS), "true", "true"},
        {"GetFlagT", flag(&IBrandingDealer::GetFlagT), "true", "true"},
        {"GetValueE", number(&IBrandingDealer::GetValueE), "0", "0"},
        {"IsLogoEnabled", flag(&IBrandingDealer::IsLogoEnabled), "false", "true"},
        {"GetMovieBaseAddress", text(&IBrandingDealer::GetMovieBaseAddress),
         Text(GetSupportHost()) + "/client/flashanim/", Text(GetSupportHost()) + "/client/flashanim/"},
        {"GetWelcomeScreenBaseAddress", text(&IBrandingDealer::GetWelcomeScreenBaseAddress),
         Text(WelcomeScreenBaseAddress()), Text(WelcomeScreenBaseAddress())},
        {"GetWebSiteAddress", text(&IBrandingDealer::GetWebSiteAddress),
         Text(InternationalWebSiteAddress()), Text(InternationalWebSiteAddress())},
    };
    // Both objects serve all rows, which works because the operations asked in the table change
    // nothing in them.
    TolvaneProBranding generic(1, false);
    BaseOnlyBranding base;
    for (const Row& row : rows) {
        EXPECT_EQ(row.ask(generic), row.generic) << row.operation;
        EXPECT_EQ(row.ask(base), row.base) << row.operation;
    }
    // The table takes the expected welcome address from the same function the branding calls, so
    // the ending of the address is checked separately here.
    EXPECT_TRUE(WelcomeScreenBaseAddress().ends_with(u"/onlineservices/welcomescreen/"));
}

// Covers the parts of a redirect link that vary. Language 10 selects HE, 42 lies outside the 20
// known languages and falls back to EN, and U3 mode changes the product from 2 to 256. In the last
// row the space, ampersand and equals sign of the origin must be encoded, or the text after the
// ampersand would read as another parameter.
TEST(BrandingTest, LinksCarryTheLanguageAndTheProductNumber) {
    struct Row {
        int language;
        bool u3;
        const char16_t* origin;
        const char16_t* query;
    } rows[] = {
        {1, false, u"home", u"?origine=home&language=EN&product=2"},
        {2, false, u"home", u"?origine=home&language=FR&product=2"},
        {10, true, u"home", u"?origine=home&language=HE&product=256"},
        {42, false, u"home", u"?origine=home&language=EN&product=2"},
        {7, false, u"what is&this=1", u"?origine=what%20is%26this%3D1&language=GE&product=2"},
    };
    for (const Row& row : rows) {
        // The language is fixed at construction unless a notification changes it, so each row
        // needs its own branding.
        TolvaneProBranding branding(row.language, row.u3);
        EXPECT_EQ(branding.GetLink(row.origin), RedirectBaseAddress() + row.query);
    }
    // Language 2 also selects the French web site, and U3 must reach the links with a fixed origin
    // as well as GetLink.
    TolvaneProBranding branding(2, true);
    EXPECT_EQ(branding.GetFaqLink(), RedirectBaseAddress() + u"?origine=faq2&language=FR&product=256");
    EXPECT_EQ(branding.GetSupportLink(),
              RedirectBaseAddress() + u"?origine=support&language=FR&product=256");
    EXPECT_EQ(branding.GetWebSiteAddress(), FrenchWebSiteAddress());
    // The comparisons above take the base address from the function itself; this pins the path it
    // ends with.
    EXPECT_TRUE(RedirectBaseAddress().ends_with(u"/logiciel/redirect/"));
}

// Follows the state that can change after construction: language by notification, U3 mode and
// affiliate by setter, and last the program-wide slot.
TEST(BrandingTest, TheBrandingFollowsTheLanguageAndTheRunSequence) {
    Localization localization;
    TolvaneProBranding branding(1, false);
    localization.AddObserver(&branding);
    // The branding is expected to have the new language as soon as this returns. Language 13 reads
    // index 12 of the code table, RU.
    localization.SetLanguage(13);
    EXPECT_EQ(branding.GetLanguageCode(), u"RU");
    // Locals are destroyed in reverse order, so the branding goes before the localization;
    // removing it here keeps the localization from holding a pointer to a destroyed observer.
    localization.DeleteObserver(&branding);
    branding.SetU3(true);
    // The number is worked out from the U3 switch at each call, so setting the switch after
    // construction is enough.
    EXPECT_EQ(branding.GetProductNumber(), 256);
    branding.SetAffiliate(u"partner 7");
    EXPECT_EQ(branding.GetAffiliate(), u"partner 7");

    // Relies on the slot being empty at the start, so a test that sets a branding has to clear it
    // again.
    EXPECT_EQ(GetBrandingDealer(), nullptr);
    SetBrandingDealer(std::make_unique<TolvaneProBranding>(1, false));
    ASSERT_NE(GetBrandingDealer(), nullptr);
    EXPECT_EQ(GetBrandingDealer()->GetProductNumber(), 2);
    // Destroys the branding and leaves the slot as it was found.
    SetBrandingDealer(nullptr);
    EXPECT_EQ(GetBrandingDealer(), nullptr);
}

// Checks the arithmetic without windows. 348 x 100 in 174 x 100 gives ratios 0.5 and 1, hence 174
// x 50; 100 x 200 in 100 x 50 gives 1 and 0.25, hence 25 x 50. The next two cases show that a
// picture with room to spare is not enlarged and an exact fit is unchanged.
TEST(BrandingTest, PicturesShrinkToTheirControlKeepingTheirProportions) {
    EXPECT_EQ(FitPictureToControl({348, 100}, {174, 100}), (PictureSize{174, 50}));
    EXPECT_EQ(FitPictureToControl({100, 200}, {100, 50}), (PictureSize{25, 50}));
    EXPECT_EQ(FitPictureToControl({174, 50}, {300, 300}), (PictureSize{174, 50}));
    EXPECT_EQ(FitPictureToControl({174, 50}, {174, 50}), (PictureSize{174, 50}));
    // A side that would round to nothing keeps one pixel: a size of zero loads the picture
    // at its own size, so a narrow control would get a band as high as the whole picture.
    EXPECT_EQ(FitPictureToControl({1000, 50}, {10, 100}), (PictureSize{10, 1}));
    // One control side of 0 already makes the smaller ratio 0, so both picture sides drop to 0 and
    // are raised to 1, even where the other side has room.
    EXPECT_EQ(FitPictureToControl({200, 60}, {0, 0}), (PictureSize{1, 1}));
    EXPECT_EQ(FitPictureToControl({200, 60}, {300, 0}), (PictureSize{1, 1}));
}

using platform::testing::MessageLog;
using platform::testing::PlaceInParent;
using platform::testing::Repaint;
using platform::testing::TestDriver;

constexpr int PictureControlId = 40;
constexpr int MovieControlId = 41;

// The description starts zeroed, so a handle GetObjectW does not accept measures 0 x 0 instead of
// leaving stray values.
PictureSize BitmapSize(HBITMAP bitmap) {
    BITMAP description{};
    GetObjectW(bitmap, sizeof(description), &description);
    return {description.bmWidth, description.bmHeight};
}

// The same pixels in two bitmaps of the same size.
bool SamePixels(HBITMAP shown, HBITMAP expected) {
    const PictureSize size = BitmapSize(shown);
    // The loops below read both bitmaps at the same coordinates, so differing sizes must be ruled
    // out first.
    if (!(size == BitmapSize(expected)))
        return false;
    // A device context holds one bitmap at a time, so comparing two side by side takes two
    // contexts.
    HDC first = CreateCompatibleDC(nullptr);
    HDC second = CreateCompatibleDC(nullptr);
    HGDIOBJ firstOld = SelectObject(first, shown);
    HGDIOBJ secondOld = SelectObject(second, expected);
    // Part of both loop conditions, so the comparison stops at the first pixel that differs.
    bool same = true;
    for (int y = 0; y < size.height && same; ++y)
        for (int x = 0; x < size.width && same; ++x)
            same = GetPixel(first, x, y) == GetPixel(second, x, y);
    // The original bitmaps go back before the contexts are deleted; that releases the compared
    // ones, which the callers delete afterwards.
    SelectObject(first, firstOld);
    SelectObject(second, secondOld);
    DeleteDC(first);
    DeleteDC(second);
    return same;
}

// A parent window with picture controls, on the repository's pictures.
class BrandingPicturesTest : public ::testing::Test {
protected:
    // The window is created first and then attached, so that parent_ can be passed as the MFC
    // parent of the controls.
    BrandingPicturesTest() {
        parentWindow_ = platform::testing::CreateRecordingWindow(parentLog_, nullptr, WS_VISIBLE);
        parent_.Attach(parentWindow_);
    }
    ~BrandingPicturesTest() override {
        // Detaching first leaves parent_ without a handle, so the window is destroyed once, by the
        // call below, while the message log still exists.
        parent_.Detach();
        DestroyWindow(parentWindow_);
    }

    // A bitmap picture control at (10, 20) of the size given.
    void MakePicture(CStatic& control, PictureSize size, DWORD style = 0) {
        // RECT takes edges rather than a size, hence the sums. A failed assertion returns from
        // this helper only; the calling test goes on.
        ASSERT_TRUE(control.Create(u"", SS_BITMAP | WS_VISIBLE | style,
                                   RECT{10, 20, 10 + size.width, 20 + size.height}, &parent_,
                                   PictureControlId));
    }

    // Declared first, so it is built before the other members and destroyed after them.
    TestDriver driver_;
    MessageLog parentLog_;
    HWND parentWindow_ = nullptr;
    CWnd parent_;
    TolvaneProBranding branding_{1, false};
};

// Runs each picture operation against a control that is too narrow, too low, exact or roomy. The
// result is checked four ways: size, pixels, the control's place in its parent, and what it
// paints.
TEST_F(BrandingPicturesTest, EachPictureGoesIntoItsControlShrunkToFitAndKeepingItsPlace) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    using Show = int (IBrandingDealer::*)(CStatic*);
    // A pointer to the base member lets one loop run all operations; the call still reaches the
    // generic edition's overrides.
    struct Case {
        const char* operation;
        Show show;
        int bitmapId;
        PictureSize control;
        PictureSize shown;
    };
    // The pictures: logo 200 x 60, options 96 x 260, second 240 x 80, welcome 164 x 314,
    // third 160 x 120.
    const Case cases[] = {
        {"ShowLogo, too wide", &IBrandingDealer::ShowLogo, LogoBitmapId, {100, 100}, {100, 30}},
        {"ShowLogo, room to spare", &IBrandingDealer::ShowLogo, LogoBitmapId, {300, 100},
         {200, 60}},
        {"ShowOptionsPicture, too high", &IBrandingDealer::ShowOptionsPicture, OptionsPictureId,
         {96, 130}, {48, 130}},
        {"ShowSecondPicture", &IBrandingDealer::ShowSecondPicture, SecondPictureId, {120, 120},
         {120, 40}},
        {"ShowWelcomePicture, exactly its size", &IBrandingDealer::ShowWelcomePicture,
         WelcomePictureId, {164, 314}, {164, 314}},
        {"ShowThirdPicture, too wide and too high", &IBrandingDealer::ShowThirdPicture,
         ThirdPictureId, {80, 90}, {80, 60}},
    };
    // The expected sizes follow from the smaller ratio. The third picture, 160 x 120 in 80 x 90,
    // has ratios 0.5 and 0.75 and becomes 80 x 60; the options picture, 96 x 260 in 96 x 130, has
    // 1 and 0.5 and becomes 48 x 130.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        CStatic control;
        MakePicture(control, c.control);
        EXPECT_EQ((branding_.*c.show)(&control), 0);
        HBITMAP shown = control.GetBitmap();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(BitmapSize(shown), c.shown);
        // Loads the same resource directly at the expected size. Matching pixels show that the
        // operation used the right picture id, which the size alone would not.
        HBITMAP expected = static_cast<HBITMAP>(LoadImageW(
            nullptr, MAKEINTRESOURCEW(c.bitmapId), IMAGE_BITMAP, c.shown.width, c.shown.height, 0));
        EXPECT_TRUE(SamePixels(shown, expected));
        DeleteObject(expected);
        // The control, at its place, takes the picture's size and paints it at its corner.
        const RECT place = PlaceInParent(control);
        EXPECT_EQ(place.left, 10);
        EXPECT_EQ(place.top, 20);
        EXPECT_EQ(place.right - place.left, c.shown.width);
        EXPECT_EQ(place.bottom - place.top, c.shown.height);
        const platform::DrawLog calls = Repaint(driver_, control);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].rect.left, 0);
        EXPECT_EQ(calls[0].rect.top, 0);
        EXPECT_EQ(calls[0].rect.right, c.shown.width);
        EXPECT_EQ(calls[0].rect.bottom, c.shown.height);
        // The control goes first, so the bitmap is no longer on show when the test, now its owner,
        // deletes it.
        control.DestroyWindow();
        DeleteObject(shown);
    }
}

// With SS_CENTERIMAGE the control does not take the picture's size, unlike the controls in the
// test above.
TEST_F(BrandingPicturesTest, ACentringControlKeepsItsSizeAndShowsThePictureInItsMiddle) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    CStatic control;
    MakePicture(control, {100, 100}, SS_CENTERIMAGE);
    branding_.ShowLogo(&control);
    EXPECT_EQ(BitmapSize(control.GetBitmap()), (PictureSize{100, 30}));
    const RECT place = PlaceInParent(control);
    EXPECT_EQ(place.right - place.left, 100);
    EXPECT_EQ(place.bottom - place.top, 100);
    const platform::DrawLog calls = Repaint(driver_, control);
    ASSERT_EQ(calls.size(), 1u);
    // The 30 pixels of picture sit in the middle of 100: (100 - 30) / 2 = 35 at the top, and 35 +
    // 30 = 65 at the bottom.
    EXPECT_EQ(calls[0].rect.top, 35);
    EXPECT_EQ(calls[0].rect.bottom, 65);
    DeleteObject(control.GetBitmap());
}

TEST_F(BrandingPicturesTest, TheLogoShowsOnlyWhereTheEditionEnablesIt) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    CStatic control;
    MakePicture(control, {300, 100});
    // The generic edition turns the logo off.
    EXPECT_EQ(branding_.ShowLogoIfEnabled(&control), 0);
    EXPECT_EQ(control.GetBitmap(), nullptr);
    EXPECT_EQ(branding_.ShowLogoIfEnabled(nullptr), 0);

    // The base keeps it on, and its other pictures fall back on the logo.
    BaseOnlyBranding base;
    EXPECT_EQ(base.ShowLogoIfEnabled(&control), 0);
    EXPECT_EQ(base.ShowLogoIfEnabled(nullptr), 0);
    EXPECT_EQ(base.ShowOptionsPicture(&control), 0);
    EXPECT_EQ(base.ShowSecondPicture(&control), 0);
    EXPECT_EQ(base.ShowWelcomePicture(&control), 0);
    // Four entries: one from ShowLogoIfEnabled with a control and one from each of the three
    // fallbacks. The call with null adds none.
    EXPECT_EQ(base.logoShownIn, (std::vector<CStatic*>(4, &control)));
}

TEST_F(BrandingPicturesTest, TheBannerAndTheMainLogoComeAtTheirSizes) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    // 320 x 64 drawn, 50 high in the banner band, shared, its grey ground the 3-D face colour.
    HBITMAP banner = branding_.GetBannerBitmap();
    ASSERT_NE(banner, nullptr);
    // The banner is loaded with width 0 and height 50, so it keeps its 320 pixels of width and
    // only its height changes, from 64 to 50.
    EXPECT_EQ(BitmapSize(banner), (PictureSize{320, 50}));
    // A shared bitmap gives the same handle on each load, which is also why this test does not
    // delete it.
    EXPECT_EQ(branding_.GetBannerBitmap(), banner);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, banner);
    EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_3DFACE));

    // 348 x 100 drawn, 174 x 50 in the main window, its ground the window colour, the caller's own.
    HBITMAP logo = branding_.GetMainLogoBitmap();
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(BitmapSize(logo), (PictureSize{174, 50}));
    // This takes the banner out of the context. The value returned is that banner, so it is
    // ignored; the context's original bitmap is still in old.
    SelectObject(dc, logo);
    EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_WINDOW));
    // A bitmap cannot be deleted while selected into a context, so the logo has to leave it before
    // the DeleteObject check below.
    SelectObject(dc, old);
    DeleteDC(dc);
    HBITMAP another = branding_.GetMainLogoBitmap();
    // Compared while the first logo is still alive, so a different handle means a separate bitmap.
    // Both deletions must then succeed.
    EXPECT_NE(another, logo);
    EXPECT_TRUE(DeleteObject(logo));
    EXPECT_TRUE(DeleteObject(another));
}

TEST_F(BrandingPicturesTest, TheDialogIconIsTheWindowsBigAndSmallIcon) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    EXPECT_EQ(branding_.SetDialogIcon(&parent_), 0);
    // LoadIconW hands out a shared icon, so loading it again gives the same handle and the two
    // window icons can be compared by handle. It is not destroyed here for the same reason.
    HICON icon = LoadIconW(nullptr, MAKEINTRESOURCEW(DialogIconId));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(parent_.GetIcon(TRUE), icon);
    EXPECT_EQ(parent_.GetIcon(FALSE), icon);
    EXPECT_EQ(branding_.SetDialogIcon(nullptr), 1);
}

TEST_F(BrandingPicturesTest, TheProgressMovieOpensInItsControlAndPlays) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    struct Case {
        bool alternate;
        int side; // of the movie's frames: 656 is 32 pixels, 9002 48
    };
    for (const Case c : {Case{false, 32}, Case{true, 48}}) {
        SCOPED_TRACE(c.alternate ? "alternate" : "standard");
        // ACS_AUTOPLAY starts the movie as soon as it opens, so IsPlaying can be checked without a
        // separate play call.
        CAnimateCtrl movie;
        ASSERT_TRUE(movie.Create(WS_VISIBLE | ACS_AUTOPLAY, RECT{0, 0, 100, 100}, &parent_,
                                 MovieControlId));
        // The answer is true when the control could not open the movie.
        EXPECT_FALSE(branding_.ShowProgressMovie(&movie, c.alternate));
        EXPECT_TRUE(movie.IsPlaying());
        RECT client{};
        movie.GetClientRect(&client);
        // The control was created 100 pixels wide and takes the frame size of the movie, so its
        // width tells which of the two movies was opened.
        EXPECT_EQ(client.right, c.side);
        driver_.AdvanceClock(MovieFrameMilliseconds);
        driver_.AdvanceClock(MovieFrameMilliseconds);
        const platform::DrawLog calls = Repaint(driver_, movie);
        ASSERT_EQ(calls.size(), 1u);
        // The movie starts at frame 0 and each clock step moves it on by one. The frames lie side
        // by side, so the third starts at 2 x 32 = 64 in the standard movie and at 2 x 48 = 96 in
        // the alternate one.
        EXPECT_EQ(calls[0].sourceRect.left, 2 * c.side); // the third frame
    }
    // Without a control the answer is false, the same as for a movie that opened, so false alone
    // does not mean that something is playing.
    EXPECT_FALSE(branding_.ShowProgressMovie(nullptr, false));
    // A control that cannot open movies answers as a failed load.
    CStatic picture;
    MakePicture(picture, {10, 10});
    // A static control does not handle ACM_OPENW and answers 0, which ShowProgressMovie reports as
    // true.
    EXPECT_TRUE(branding_.ShowProgressMovie(&picture, false));
}

// A control with no room (not laid out yet, or collapsed) gets the smallest picture,
// not the whole one stretching the control over its neighbours.
TEST_F(BrandingPicturesTest, AControlWithoutRoomGetsNoFullSizePicture) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    CStatic control;
    MakePicture(control, {0, 0});
    EXPECT_EQ(branding_.ShowLogo(&control), 0);
    // Both ratios are 0 here, so both sides of the picture are raised to 1 pixel.
    EXPECT_EQ(BitmapSize(control.GetBitmap()), (PictureSize{1, 1}));
    const RECT place = PlaceInParent(control);
    EXPECT_EQ(place.right - place.left, 1);
    EXPECT_EQ(place.bottom - place.top, 1);
    DeleteObject(control.GetBitmap());
}

// Showing pictures again and again in a control keeps one bitmap alive: the one a picture
// operation put there before is deleted when replaced, and one the control refuses is not
// kept. A bitmap the caller set is the caller's and is left alone.
TEST_F(BrandingPicturesTest, RepeatedPicturesLeaveNoBitmapBehind) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    CStatic control;
    MakePicture(control, {100, 100});
    branding_.ShowLogo(&control);
    // Kept so that the test can ask later whether this very bitmap has been deleted.
    HBITMAP first = control.GetBitmap();
    ASSERT_NE(first, nullptr);
    // Counted with one picture already in the control. Each of the six operations below adds a
    // bitmap and deletes the one it replaces, so the count must come back to this value.
    const std::size_t live = platform::LiveGdiObjectCount();
    for (int round = 0; round < 3; ++round) {
        branding_.ShowOptionsPicture(&control);
        branding_.ShowLogo(&control);
    }
    EXPECT_EQ(platform::LiveGdiObjectCount(), live);
    BITMAP description{};
    // GetObjectW answers 0 for a handle that no longer names an object.
    EXPECT_EQ(GetObjectW(first, sizeof(description), &description), 0) << "replaced, deleted";

    HBITMAP own = CreateBitmap(5, 5, 1, 32, nullptr);
    // SetBitmap returns the logo shown until now, which the test deletes itself. The property on
    // the control still names that logo and not the new bitmap, so the next picture operation does
    // not take the new one for its own.
    DeleteObject(control.SetBitmap(own));
    branding_.ShowSecondPicture(&control);
    // A non-zero answer means the bitmap outlived its replacement; the test then deletes it,
    // together with the picture now in the control.
    EXPECT_NE(GetObjectW(own, sizeof(description), &description), 0) << "the caller's own";
    DeleteObject(own);
    DeleteObject(control.GetBitmap());

    CStatic icon;
    ASSERT_TRUE(icon.Create(u"", SS_ICON | WS_VISIBLE, RECT{0, 0, 100, 100}, &parent_,
                            PictureControlId + 1));
    // Counted after the icon control exists, so only the refused picture could change the number.
    // An SS_ICON control does not take a bitmap, so ShowPictureInControl finds another value in
    // GetBitmap and deletes what it loaded.
    const std::size_t beforeRefusal = platform::LiveGdiObjectCount();
    branding_.ShowLogo(&icon);
    EXPECT_EQ(platform::LiveGdiObjectCount(), beforeRefusal) << "a refused picture is not kept";
}

// Starts with a logo in place, so the empty control afterwards shows that a failed load clears the
// old picture instead of leaving it.
TEST_F(BrandingPicturesTest, MissingPicturesLeaveControlsEmptyAndAreReported) {
    ASSERT_TRUE(platform::testing::UseRepositoryResources());
    CStatic control;
    MakePicture(control, {300, 100});
    branding_.ShowLogo(&control);
    HBITMAP before = control.GetBitmap();
    ASSERT_NE(before, nullptr);
    CAnimateCtrl movie;
    ASSERT_TRUE(movie.Create(WS_VISIBLE | ACS_AUTOPLAY, RECT{0, 0, 100, 100}, &parent_,
                             MovieControlId));

    // A fresh folder holds no resources, so each load from here on fails until the previous folder
    // is set again.
    tvn::testfiles::TemporaryFolder empty;
    const auto previous = platform::ResourceFolder();
    platform::SetResourceFolder(empty.path());
    using Show = int (IBrandingDealer::*)(CStatic*);
    // The first operation takes out the logo; the others start from an empty control and must
    // leave it empty. The answer is 0 even when the picture is missing, so callers cannot learn of
    // the failure from it.
    for (Show show : {&IBrandingDealer::ShowLogo, &IBrandingDealer::ShowOptionsPicture,
                      &IBrandingDealer::ShowSecondPicture, &IBrandingDealer::ShowWelcomePicture,
                      &IBrandingDealer::ShowThirdPicture}) {
        EXPECT_EQ((branding_.*show)(&control), 0);
        EXPECT_EQ(control.GetBitmap(), nullptr);
        EXPECT_EQ((branding_.*show)(nullptr), 0);
    }
    EXPECT_EQ(branding_.GetMainLogoBitmap(), nullptr);
    EXPECT_EQ(branding_.SetDialogIcon(&parent_), 1);
    // SetDialogIcon returns before it touches the window, and this parent had no icon before, so
    // none is found.
    EXPECT_EQ(parent_.GetIcon(TRUE), nullptr);
    EXPECT_TRUE(branding_.ShowProgressMovie(&movie, false));
    EXPECT_FALSE(movie.IsPlaying());
    // The folder setting outlasts this test, so it is restored for whatever loads resources next.
    platform::SetResourceFolder(previous);
    DeleteObject(before);
}

} // namespace
