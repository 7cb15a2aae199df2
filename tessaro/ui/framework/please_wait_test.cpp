/*
 * Puts a real please-wait window on a simulated 1000 by 800 screen and checks what it does to
 * itself and to the window it belongs to. The fixture registers a main window with the
 * application, and since the tests pass a null parent, that main window is the owner they expect
 * to be disabled and given back. Time passes by AdvanceClock, so the 200 ms hiding delay can be
 * tested on either side of its end, while posted input waits for RunUntilIdle. The application's
 * main window pointer, the input waiter and the skin outlive a single call, so the code that sets
 * them also puts them back.
 */
#include "tessaro/ui/framework/please_wait.h"

#include "platform/ui/core/test_support/counting_input_waiter.h"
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

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/kits/skin_kit.h"

#include <gtest/gtest.h>

#include <optional>

#include <vector>

namespace {

using platform::testing::TestDriver;
using tessaro::testing::EnglishWindows;

// Keeps the events in order of arrival, and the cast filters out other kinds of notification.
// Comparing the whole vector therefore checks both the event number and that it came exactly once.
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
    // Centred calculates with the same 1000 and 800, so the two places must change together. The
    // main window starts visible and enabled, which the checks of its enabled state rely on.
    void SetUp() override {
        platform::SetScreenSize(1000, 800);
        main_.CreateEx(0, u"Static", u"main", WS_POPUP | WS_VISIBLE, RECT{0, 0, 600, 400}, nullptr, 0);
        app_.m_pMainWnd = &main_;
    }
    // The application's pointer is cleared first, so that nothing reaches the main window through
    // it while that window is being destroyed.
    void TearDown() override {
        app_.m_pMainWnd = nullptr;
        main_.DestroyWindow();
        platform::ResetSystemMetrics();
    }

    // Uses the window's actual size, so it holds whatever size the template or a move gives it: a
    // window of 300 by 200 must stand at left 350 and top 300.
    bool Centred(CPleaseWait& wait) {
        RECT own;
        wait.GetWindowRect(&own);
        return own.left == (1000 - (own.right - own.left)) / 2 && own.top == (800 - (own.bottom - own.top)) / 2;
    }

    // Members are destroyed in reverse order, so the main window and the application go before the
    // driver and the texts they were used with.
    EnglishWindows english_;
    TestDriver driver_;
    CWinApp app_;
    CWnd main_;
};

TEST_F(PleaseWaitTest, WhileItShowsTheWorkItWaitsForLetsTheDisplayIn) {
    auto display = std::make_shared<platform::testing::CountingInputWaiter>();
    platform::SetInputWaiterForThisThread(display);
    CPleaseWait wait(nullptr);
    wait.Show(788);
    // It reaches the screen as it shows.
    EXPECT_GT(display->turns, 0);
    // Hide alone only starts the delay; the clock has to pass 200 ms before the state becomes
    // Hidden and the display's turns end with it.
    wait.Hide();
    driver_.AdvanceClock(500);
    driver_.RunUntilIdle();
    ASSERT_EQ(wait.GetState(), CPleaseWait::Hidden);
    // Cleared after the hiding, so that the count below belongs to this one pump alone.
    display->turns = 0;
    PumpMessages();
    EXPECT_EQ(display->turns, 0) << "a pump after the wait dispatches only what is queued";
    // The waiter is set for the thread, not for the fixture, so it would otherwise stay in place
    // for the tests that follow.
    platform::SetInputWaiterForThisThread(nullptr);
}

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
    // 150 ms is still inside the delay, so the window is visible although a hide is pending.
    driver_.AdvanceClock(150);
    EXPECT_TRUE(wait.IsWindowVisible());
    wait.Show(800);
    EXPECT_EQ(wait.GetState(), CPleaseWait::Shown);
    // Goes well past the moment the first Hide would have taken effect (50 ms after the second
    // Show), which proves that Show cancelled it.
    driver_.AdvanceClock(500);
    EXPECT_TRUE(wait.IsWindowVisible());
    // The second Show gave the owner back its state and, still recorded, left it so.
    EXPECT_TRUE(main_.IsWindowEnabled());

    wait.Hide();
    // 199 ms and then 1 ms more pin the delay to exactly 200 ms.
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
    // 100 ms before the second Hide and 100 ms after it make 200 ms from the first. Had the second
    // call restarted the delay, the window would still be visible here.
    driver_.AdvanceClock(100);
    wait.Hide();
    driver_.AdvanceClock(100);
    EXPECT_FALSE(wait.IsWindowVisible());
    EXPECT_TRUE(main_.IsWindowEnabled());
}

TEST_F(PleaseWaitTest, WithTheProgramsSkinTheWindowTakesItsOwnSkinEvenWhenMadeBeforeIt) {
    // Made before the skin is started, unlike the second window, so the two cover both orders of
    // creation.
    CPleaseWait early(nullptr);
    ASSERT_TRUE(SkinStart(nullptr, u"IHM", nullptr, nullptr));
    ASSERT_TRUE(SkinLoadFromResource(nullptr, u"TOLVANEV9SKIN", u"SKINMAGIC"));
    CPleaseWait late(nullptr);
    EXPECT_TRUE(SkinWindowSkin(late.m_hWnd) == u"PLEASEWAIT");
    // Made while no skin was loaded: its first show attaches it.
    EXPECT_TRUE(SkinWindowSkin(early.m_hWnd).empty());
    early.Show();
    EXPECT_TRUE(SkinWindowSkin(early.m_hWnd) == u"PLEASEWAIT");
    // The window is hidden completely before the skin stops, so no pending hide runs after
    // SkinStop.
    early.Hide();
    driver_.AdvanceClock(200);
    SkinStop();
}

TEST_F(PleaseWaitTest, AnOwnerDisabledBeforehandStaysDisabled) {
    // Show finds the owner already disabled and has to remember that, so that hiding gives back
    // the disabled state and not simply an enabled one.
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
    // The state recorded at Show was disabled. Writing it back blindly when the delay ends would
    // undo this enabling and leave the main window dead to the user.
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
    // SW_HIDE acts in two steps: the button disappears at once, while the window follows after the
    // usual 200 ms.
    wait.ShowWithStop(SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(wait, PleaseWaitStopButton)));
    driver_.AdvanceClock(200);
    EXPECT_FALSE(wait.IsWindowVisible());
    // The listener is declared after the window and so is destroyed before it; it must be taken
    // off the list while it still exists.
    wait.DeleteObserver(&listener);
}

TEST_F(PleaseWaitTest, MovingOrClosingLeavesItCentredAndOpen) {
    CPleaseWait wait(nullptr);
    wait.Show();
    wait.MoveWindow(5, 5, 300, 200);
    EXPECT_TRUE(Centred(wait));
    // WM_CLOSE and Escape are the two usual ways to dismiss a dialog, and neither may end the
    // wait, since the work behind it is still running.
    PostMessageW(wait, WM_CLOSE, 0, 0);
    driver_.PressKey(VK_ESCAPE, wait);
    driver_.RunUntilIdle();
    EXPECT_TRUE(wait.IsWindowVisible());
    EXPECT_EQ(wait.GetState(), CPleaseWait::Shown);
}

// A press on its body starts the system's drag; every move the drag makes is undone by
// the centring, and the drag ends with the button's release.
TEST_F(PleaseWaitTest, DraggingItLeavesItCentred) {
    CPleaseWait wait(nullptr);
    wait.Show();
    // Looks, while the drag runs, at who holds the mouse and where the window is.
    platform::testing::MessageLog log;
    // Messages posted to this second window are taken in turn with the mouse messages, so its
    // handler runs in the middle of the drag, where the test's own code cannot.
    HWND onlooker = platform::testing::CreateRecordingWindow(log);
    std::vector<HWND> holders;
    std::vector<bool> centred;
    log.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message != WM_APP)
            return std::nullopt;
        holders.push_back(GetCapture());
        centred.push_back(Centred(wait));
        return 0;
    };
    RECT start{};
    wait.GetWindowRect(&start);
    // The press is at (10, 10) inside the window, so the first move, to (60, 40), asks for a shift
    // of 50 right and 30 down.
    SetCursorPos(start.left + 10, start.top + 10);
    PostMessageW(wait, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
    for (const POINT at : {POINT{60, 40}, POINT{-200, 300}}) {
        SetCursorPos(start.left + at.x, start.top + at.y);
        PostMessageW(wait, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(at.x, at.y));
        PostMessageW(onlooker, WM_APP, 0, 0);
    }
    // The release is queued before any message is taken, because the drag keeps control until it
    // meets the button's release; without it RunUntilIdle would not get past the press.
    PostMessageW(wait, WM_LBUTTONUP, 0, 0);
    driver_.RunUntilIdle();
    // One entry for each of the two moves: the window held the mouse both times, so the drag was
    // really running and the centring was tested against it.
    EXPECT_EQ(holders, (std::vector<HWND>{wait.GetSafeHwnd(), wait.GetSafeHwnd()}));
    EXPECT_EQ(centred, (std::vector<bool>{true, true}));
    EXPECT_TRUE(Centred(wait));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_TRUE(wait.IsWindowVisible());
    DestroyWindow(onlooker);

    // Clicked and double-clicked as a test driver does: each press's drag ends with its release.
    ASSERT_TRUE(driver_.Click(wait));
    ASSERT_TRUE(driver_.DoubleClick(wait));
    EXPECT_TRUE(Centred(wait));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(PleaseWaitTest, AnOwnerDestroyedMeanwhileIsReplacedAtTheNextShow) {
    CPleaseWait wait(nullptr);
    wait.Show();
    CWnd other;
    other.CreateEx(0, u"Static", u"other", WS_POPUP | WS_VISIBLE, RECT{0, 0, 60, 40}, nullptr, 0);
    // The replacement is registered before the old main window goes, so the next Show finds a
    // living window to disable while its recorded owner is gone.
    app_.m_pMainWnd = &other;
    main_.DestroyWindow();
    wait.Show();
    EXPECT_EQ(CPleaseWait::DisabledOwner(), other.GetSafeHwnd());
    EXPECT_FALSE(other.IsWindowEnabled());
    wait.Hide();
    driver_.AdvanceClock(200);
    EXPECT_TRUE(other.IsWindowEnabled());
    // The pointer is put back before the local window is destroyed, so the application does not
    // keep the address of an object that leaves scope.
    app_.m_pMainWnd = &main_;
    other.DestroyWindow();
}

TEST_F(PleaseWaitTest, NeitherItsEndNorTheApplicationsExitLeavesTheOwnerDisabled) {
    {
        // The block ends while the window is still shown, with no Hide, so the destructor alone
        // has to give the owner back.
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
    // The clock is not advanced, so the exit has to hide the window and enable its owner without
    // the 200 ms delay.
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
    // Checks only that the text changed and is not empty, so the test does not depend on the
    // wording of the translation.
    EXPECT_NE(wait.GetDlgItemText(PleaseWaitText), english);
    EXPECT_FALSE(wait.GetDlgItemText(PleaseWaitText).empty());
}

} // namespace
