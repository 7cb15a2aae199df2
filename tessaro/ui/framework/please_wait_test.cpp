#include "tessaro/ui/framework/please_wait.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/system_metrics.h"
#include "platform/ui/mfc/cwin_app.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/interfaces/observer.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::testing::TestDriver;
using tessaro::testing::EnglishWindows;

class StopListener : public Observer {
public:
    void Update(Observable*, INotification* notification) override {
        if (dynamic_cast<CPleaseWaitNotification*>(notification) != nullptr)
            events.push_back(notification->GetEvent());
    }
    std::vector<int> events;
};

// The application's main window, which the please-wait window disables.
class PleaseWaitTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetScreenSize(1000, 800);
        main_.CreateEx(0, u"Static", u"main", WS_POPUP | WS_VISIBLE, RECT{0, 0, 600, 400}, nullptr, 0);
        app_.m_pMainWnd = &main_;
    }
    void TearDown() override {
        app_.m_pMainWnd = nullptr;
        main_.DestroyWindow();
        platform::ResetSystemMetrics();
    }

    bool Centred(CPleaseWait& wait) {
        RECT own;
        wait.GetWindowRect(&own);
        return own.left == (1000 - (own.right - own.left)) / 2 && own.top == (800 - (own.bottom - own.top)) / 2;
    }

    EnglishWindows english_;
    TestDriver driver_;
    CWinApp app_;
    CWnd main_;
};

TEST_F(PleaseWaitTest, ShowHideShowWithinTheDelayNeverHidesItAndLeavesTheOwnerEnabled) {
    CPleaseWait wait(nullptr);
    EXPECT_FALSE(wait.IsWindowVisible());
    wait.Show(788);
    EXPECT_TRUE(wait.IsWindowVisible());
    EXPECT_EQ(wait.GetDlgItemText(PleaseWaitText), u"Please wait while processing...");
    EXPECT_FALSE(main_.IsWindowEnabled());
    EXPECT_EQ(CPleaseWait::DisabledOwner(), main_.GetSafeHwnd());
    EXPECT_TRUE(Centred(wait));

    wait.Hide();
    EXPECT_EQ(wait.GetState(), CPleaseWait::HidePending);
    driver_.AdvanceClock(150);
    EXPECT_TRUE(wait.IsWindowVisible());
    wait.Show(800);
    EXPECT_EQ(wait.GetState(), CPleaseWait::Shown);
    driver_.AdvanceClock(500);
    EXPECT_TRUE(wait.IsWindowVisible());
    // The second Show gave the owner back its state and, still recorded, left it so.
    EXPECT_TRUE(main_.IsWindowEnabled());

    wait.Hide();
    driver_.AdvanceClock(199);
    EXPECT_TRUE(wait.IsWindowVisible());
    driver_.AdvanceClock(1);
    EXPECT_FALSE(wait.IsWindowVisible());
    EXPECT_EQ(wait.GetState(), CPleaseWait::Hidden);
    EXPECT_TRUE(main_.IsWindowEnabled());
    EXPECT_EQ(CPleaseWait::DisabledOwner(), nullptr);
}

TEST_F(PleaseWaitTest, HideCountsFromTheFirstCallAndDoesNothingWhenHidden) {
    CPleaseWait wait(nullptr);
    wait.Hide();
    EXPECT_EQ(wait.GetState(), CPleaseWait::Hidden);
    wait.Show();
    wait.Hide();
    driver_.AdvanceClock(100);
    wait.Hide();
    driver_.AdvanceClock(100);
    EXPECT_FALSE(wait.IsWindowVisible());
    EXPECT_TRUE(main_.IsWindowEnabled());
}

TEST_F(PleaseWaitTest, AnOwnerDisabledBeforehandStaysDisabled) {
    main_.EnableWindow(FALSE);
    CPleaseWait wait(nullptr);
    wait.Show();
    wait.Hide();
    driver_.AdvanceClock(200);
    EXPECT_FALSE(main_.IsWindowEnabled());
}

TEST_F(PleaseWaitTest, AnOwnerEnabledAgainMeanwhileIsNotDisabledByTheHiding) {
    // A modal dialog holds the owner disabled when the window shows, and ends
    // (enabling the owner) during the hiding's delay.
    main_.EnableWindow(FALSE);
    CPleaseWait wait(nullptr);
    wait.Show();
    wait.Hide();
    main_.EnableWindow(TRUE);
    driver_.AdvanceClock(200);
    EXPECT_FALSE(wait.IsWindowVisible());
    EXPECT_TRUE(main_.IsWindowEnabled());
}

TEST_F(PleaseWaitTest, StopTellsTheObserversOnceAndTheWindowStays) {
    CPleaseWait wait(nullptr);
    StopListener listener;
    wait.AddObserver(&listener);
    wait.ShowWithStop(SW_SHOW);
    EXPECT_EQ(wait.GetDlgItemText(PleaseWaitStopButton), u"Stop");
    ASSERT_TRUE(driver_.ClickItem(wait, PleaseWaitStopButton));
    EXPECT_EQ(listener.events, std::vector<int>{EVENT_PLEASE_WAIT_STOP});
    EXPECT_TRUE(wait.IsWindowVisible());
    wait.ShowWithStop(SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(wait, PleaseWaitStopButton)));
    driver_.AdvanceClock(200);
    EXPECT_FALSE(wait.IsWindowVisible());
    wait.DeleteObserver(&listener);
}

TEST_F(PleaseWaitTest, MovingOrClosingLeavesItCentredAndOpen) {
    CPleaseWait wait(nullptr);
    wait.Show();
    wait.MoveWindow(5, 5, 300, 200);
    EXPECT_TRUE(Centred(wait));
    PostMessageW(wait, WM_CLOSE, 0, 0);
    driver_.PressKey(VK_ESCAPE, wait);
    driver_.RunUntilIdle();
    EXPECT_TRUE(wait.IsWindowVisible());
    EXPECT_EQ(wait.GetState(), CPleaseWait::Shown);
}

TEST_F(PleaseWaitTest, AnOwnerDestroyedMeanwhileIsReplacedAtTheNextShow) {
    CPleaseWait wait(nullptr);
    wait.Show();
    CWnd other;
    other.CreateEx(0, u"Static", u"other", WS_POPUP | WS_VISIBLE, RECT{0, 0, 60, 40}, nullptr, 0);
    app_.m_pMainWnd = &other;
    main_.DestroyWindow();
    wait.Show();
    EXPECT_EQ(CPleaseWait::DisabledOwner(), other.GetSafeHwnd());
    EXPECT_FALSE(other.IsWindowEnabled());
    wait.Hide();
    driver_.AdvanceClock(200);
    EXPECT_TRUE(other.IsWindowEnabled());
    app_.m_pMainWnd = &main_;
    other.DestroyWindow();
}

TEST_F(PleaseWaitTest, NeitherItsEndNorTheApplicationsExitLeavesTheOwnerDisabled) {
    {
        CPleaseWait wait(nullptr);
        wait.Show();
        EXPECT_FALSE(main_.IsWindowEnabled());
    }
    EXPECT_TRUE(main_.IsWindowEnabled());
    EXPECT_EQ(CPleaseWait::DisabledOwner(), nullptr);

    CPleaseWait wait(nullptr);
    wait.Show();
    EXPECT_FALSE(main_.IsWindowEnabled());
    english_.application.RequestExit();
    driver_.RunUntilIdle();
    EXPECT_FALSE(wait.IsWindowVisible());
    EXPECT_TRUE(main_.IsWindowEnabled());
    EXPECT_EQ(wait.GetState(), CPleaseWait::Hidden);
}

TEST_F(PleaseWaitTest, ALanguageChangeFetchesTheTextAgain) {
    CPleaseWait wait(nullptr);
    wait.Show(788);
    const std::u16string english = wait.GetDlgItemText(PleaseWaitText);
    GetLocalization().SetLanguage(2);
    EXPECT_NE(wait.GetDlgItemText(PleaseWaitText), english);
    EXPECT_FALSE(wait.GetDlgItemText(PleaseWaitText).empty());
}

} // namespace
