#include "tessaro/app_services/branding_dealer.h"

#include "tessaro/app_services/build_settings.h"
#include "tessaro/app_services/localization.h"

#include "catalogue/placeholders/catalogue_placeholders.h"
#include "platform/text/encoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// An edition that keeps every default of the base and names itself "Tolvane Sync Plus".
class BaseOnlyBranding : public IBrandingDealer {
public:
    BaseOnlyBranding() : IBrandingDealer(1, false) {}
    int GetProductNumber() override { return 7; }
    std::u16string GetProductName() override { return u"Tolvane Sync Plus"; }
    std::u16string GetCustomerName() override { return u"Tolvane"; }
    std::u16string GetKeyName() override { return u"Key"; }
    int GetDescriptionTextId() override { return 1; }
};

std::string Text(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

TEST(BrandingTest, EveryOperationAnswersTheEditionTable) {
    struct Row {
        const char* operation;
        std::function<std::string(IBrandingDealer&)> ask;
        std::string generic;
        std::string base;
    };
    auto flag = [](bool (IBrandingDealer::*get)()) {
        return [get](IBrandingDealer& b) { return std::string((b.*get)() ? "true" : "false"); };
    };
    auto number = [](auto get) {
        return [get](IBrandingDealer& b) { return std::to_string((b.*get)()); };
    };
    auto text = [](std::u16string (IBrandingDealer::*get)()) {
        return [get](IBrandingDealer& b) { return Text((b.*get)()); };
    };
    const Row rows[] = {
        {"GetFlagA", flag(&IBrandingDealer::GetFlagA), "true", "true"},
        {"GetValueA", number(&IBrandingDealer::GetValueA), "0", "0"},
        {"GetLogoBandLayout",
         [](IBrandingDealer& b) {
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
    TolvaneProBranding generic(1, false);
    BaseOnlyBranding base;
    for (const Row& row : rows) {
        EXPECT_EQ(row.ask(generic), row.generic) << row.operation;
        EXPECT_EQ(row.ask(base), row.base) << row.operation;
    }
    EXPECT_TRUE(WelcomeScreenBaseAddress().ends_with(u"/onlineservices/welcomescreen/"));
}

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
        TolvaneProBranding branding(row.language, row.u3);
        EXPECT_EQ(branding.GetLink(row.origin), RedirectBaseAddress() + row.query);
    }
    TolvaneProBranding branding(2, true);
    EXPECT_EQ(branding.GetFaqLink(), RedirectBaseAddress() + u"?origine=faq2&language=FR&product=256");
    EXPECT_EQ(branding.GetSupportLink(),
              RedirectBaseAddress() + u"?origine=support&language=FR&product=256");
    EXPECT_EQ(branding.GetWebSiteAddress(), FrenchWebSiteAddress());
    EXPECT_TRUE(RedirectBaseAddress().ends_with(u"/logiciel/redirect/"));
}

TEST(BrandingTest, TheBrandingFollowsTheLanguageAndTheRunSequence) {
    Localization localization;
    TolvaneProBranding branding(1, false);
    localization.AddObserver(&branding);
    localization.SetLanguage(13);
    EXPECT_EQ(branding.GetLanguageCode(), u"RU");
    localization.DeleteObserver(&branding);
    branding.SetU3(true);
    EXPECT_EQ(branding.GetProductNumber(), 256);
    branding.SetAffiliate(u"partner 7");
    EXPECT_EQ(branding.GetAffiliate(), u"partner 7");

    EXPECT_EQ(GetBrandingDealer(), nullptr);
    SetBrandingDealer(std::make_unique<TolvaneProBranding>(1, false));
    ASSERT_NE(GetBrandingDealer(), nullptr);
    EXPECT_EQ(GetBrandingDealer()->GetProductNumber(), 2);
    SetBrandingDealer(nullptr);
    EXPECT_EQ(GetBrandingDealer(), nullptr);
}

TEST(BrandingTest, PicturesShrinkToTheirControlKeepingTheirProportions) {
    EXPECT_EQ(FitPictureToControl({348, 100}, {174, 100}), (PictureSize{174, 50}));
    EXPECT_EQ(FitPictureToControl({100, 200}, {100, 50}), (PictureSize{25, 50}));
    EXPECT_EQ(FitPictureToControl({174, 50}, {300, 300}), (PictureSize{174, 50}));
    EXPECT_EQ(FitPictureToControl({174, 50}, {174, 50}), (PictureSize{174, 50}));
}

} // namespace
