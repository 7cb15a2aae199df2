/*
 * Checks the welcome page through real windows: which languages it lists for given fonts, and that
 * the licence box decides whether Enter moves on. The fonts come from a survey set by the test, so
 * the results do not depend on the machine. Font survey and language are shared by the whole
 * process and are put back after each test.
 */
#include "tessaro/ui/setup/welcome_page.h"

#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "tessaro/ui/setup/setup_controller.h"

#include <gtest/gtest.h>

namespace {

// Stands in for the wizard: keeps the licence events in the order they came and counts the
// requests for the next step.
class Heard : public Observer {
public:
    void Update(Observable*, INotification* notification) override {
        if (dynamic_cast<CLicenceAgreementNotification*>(notification))
            licence.push_back(notification->GetEvent());
        if (dynamic_cast<CSetUpChildNotification*>(notification))
            ++next;
    }
    std::vector<int> licence;
    int next = 0;
};

class WelcomePageTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The survey set by a test is a local of that test, so the pointer to it must not survive
        // into the next one.
        SetFontSurveyForTests(nullptr);
        GetLocalization().SetLanguage(1);
    }
    tessaro::testing::EnglishWindows windows_;
    platform::testing::TestDriver driver_;
    tessaro::testing::PlainDialog host_;
};

TEST_F(WelcomePageTest, TheLanguageListFollowsTheScriptsTheFontsCover) {
    struct Case {
        const char* what;
        FontSurvey fonts;
        std::vector<int> tail;
    };
    // Only the end of the list is compared, as the scripts decide what stands there. In the first
    // case 18 directly follows 14, which shows that 13 was left out.
    const Case cases[] = {
        {"no East Asian, Cyrillic or Arabic font", {}, {17, 14, 18, 19}},
        {"an Arabic font", {false, false, false, true}, {18, 19, 9}},
        {"a Japanese font only", {false, true, false, false}, {18, 19, 6}},
        {"a Chinese font", {true, false, false, false}, {13, 18, 19, 5, 8, 6, 12}},
    };
    ASSERT_TRUE(host_.Create(118));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the page is created, because the list is filled during its initialisation.
        SetFontSurveyForTests(&c.fonts);
        WelcomeScreen page;
        ASSERT_TRUE(page.Create(WelcomeScreen::IDD, &host_));
        const std::vector<int>& codes = page.GetLanguageCodes();
        // Guards the next line, which steps back from the end by the tail's length.
        ASSERT_GE(codes.size(), c.tail.size());
        EXPECT_EQ(std::vector<int>(codes.end() - static_cast<long>(c.tail.size()), codes.end()), c.tail);
        EXPECT_EQ(codes.front(), 1);
        page.DestroyWindow();
    }
    const FontSurvey japanese{false, true, false, false};
    SetFontSurveyForTests(&japanese);
    EXPECT_TRUE(CWelcomeController::GetLanguageStringName(6) == u"\u65e5\u672c\u8a9e ");
    host_.DestroyWindow();
}

TEST_F(WelcomePageTest, TheLicenceGatesNextAndEnter) {
    ASSERT_TRUE(host_.Create(118));
    WelcomeScreen page;
    ASSERT_TRUE(page.Create(WelcomeScreen::IDD, &host_));
    host_.ShowWindow(SW_SHOW);
    page.ShowWindow(SW_SHOW);
    Heard wizard;
    page.AttachContainer(&wizard);
    // Addressed to the language box, as when the focus is there: the page has to catch Enter
    // before its controls do.
    MSG enter{page.GetDlgItem(1141)->m_hWnd, WM_KEYDOWN, VK_RETURN, 0, 0, {}};
    EXPECT_TRUE(page.PreTranslateMessage(&enter));
    EXPECT_EQ(wizard.next, 0) << "Enter with the box unticked does nothing";
    ASSERT_TRUE(driver_.ClickItem(page.m_hWnd, 1366));
    // The second click takes the tick away again, so the wizard hears 1 and then 2. The third
    // click below ticks the box for the Enter that has to count.
    ASSERT_TRUE(driver_.ClickItem(page.m_hWnd, 1366));
    EXPECT_EQ(wizard.licence, (std::vector<int>{1, 2}));
    ASSERT_TRUE(driver_.ClickItem(page.m_hWnd, 1366));
    EXPECT_TRUE(page.PreTranslateMessage(&enter));
    EXPECT_EQ(wizard.next, 1);
    page.DestroyWindow();
    host_.DestroyWindow();
}

} // namespace
