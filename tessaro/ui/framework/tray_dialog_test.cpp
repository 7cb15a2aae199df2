/*
 * Drives the real tray window through simulated icon clicks, menu choices and language changes,
 * and checks the icon, the menu and the events that come out. The fixture creates the tray before
 * each test and destroys it afterwards, counting icon modifications through an observer. The
 * cycling tests replace the clock with a manual one, but the worker is a real thread, so they pump
 * messages and sleep briefly to let its posts arrive.
 */
#include "tessaro/ui/framework/tray_dialog.h"

#include "platform/ui/core/clock.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/cwin_app.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/ressource_allocator.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using platform::testing::TestDriver;

using tessaro::testing::PlainDialog;

// Keeps only tray events, in the order they came; other notifications are dropped.
class EventLog : public Observer {
public:
    void Update(Observable*, INotification* notification) override {
        if (dynamic_cast<CTrayNotification*>(notification) != nullptr)
            events.push_back(notification->GetEvent());
    }
    std::vector<int> events;
};

std::u16string MenuText(HMENU menu, int position) {
    // The zeroed buffer makes a missing entry read as an empty text; a text beyond 127 characters
    // is cut.
    char16_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
    return text;
}

class TrayDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::testing::UseRepositoryResources());
        // The texts come before the tray, because CreateTrayDialog takes the wording of the menu
        // entry from the catalogue.
        texts_ = std::make_unique<tessaro::testing::EnglishTexts>();
        platform::SetTrayObserver([this](const platform::TrayIcon&, platform::TrayChange change) {
            if (change == platform::TrayChange::Modified)
                ++iconChanges_;
        });
        CTrayDialog::CreateTrayDialog();
        tray_ = CTrayDialog::GetTrayDialog();
        ASSERT_NE(tray_, nullptr);
    }
    void TearDown() override {
        // Does nothing when the test has already destroyed the tray. The observer is cleared next
        // because its lambda holds this fixture, and the texts go last.
        CTrayDialog::DestroyTrayDialog();
        platform::SetTrayObserver(nullptr);
        texts_.reset();
    }
    // Right-clicks the icon and picks the command from its menu.
    void ChooseFromIcon(UINT command) {
        // The answer is arranged before the click, since TrackPopupMenu does not return until the
        // menu has closed.
        driver_.WhenPopupMenuAppears(command);
        ASSERT_TRUE(platform::TellTrayIconOwner(tray_->GetSafeHwnd(), TrayIconId, WM_RBUTTONDOWN));
        driver_.RunUntilIdle();
    }
    // Lets the cycling thread's posts arrive until the icon shows `picture` (bounded).
    bool WaitForPicture(int picture) {
        // The limit is 2000 rounds with a sleep of at least 1 ms each, so a picture that never
        // comes fails after two seconds or more instead of hanging.
        for (int i = 0; i < 2000; ++i) {
            driver_.RunUntilIdle();
            if (tray_->GetIconResource() == picture)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    TestDriver driver_;
    CTrayDialog* tray_ = nullptr;
    int iconChanges_ = 0;
    std::unique_ptr<tessaro::testing::EnglishTexts> texts_;
};

TEST_F(TrayDialogTest, OneIconAndOneHideEntryAreMadeOnce) {
    // SetUp has already made the tray, so this is the second call, which must add neither an icon
    // nor a menu entry.
    CTrayDialog::CreateTrayDialog();
    EXPECT_EQ(CTrayDialog::GetTrayDialog(), tray_);
    const auto icons = platform::TrayIcons();
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].owner, tray_->GetSafeHwnd());
    EXPECT_EQ(icons[0].id, TrayIconId);
    EXPECT_EQ(icons[0].callbackMessage, WM_TRAY_ICON_NOTIFY);
    EXPECT_NE(icons[0].picture, nullptr);
    EXPECT_FALSE(IsWindowVisible(tray_->GetSafeHwnd()));
    HMENU menu = tray_->GetTrayMenu();
    ASSERT_EQ(GetMenuItemCount(menu), 1);
    EXPECT_EQ(GetMenuItemID(menu, 0), TrayHideCommand);
    EXPECT_EQ(MenuText(menu, 0), u"Hide Tolvane Sync");

    // The progress windows reach it while it exists.
    EXPECT_EQ(GetProgressTray(), tray_);
    GetProgressTray()->StartIconCycling();
    EXPECT_TRUE(CTrayDialog::IsPictureMoverRunning());
    GetProgressTray()->StopIconCycling();
    EXPECT_FALSE(CTrayDialog::IsPictureMoverRunning());

    // TearDown calls this again and finds no tray.
    CTrayDialog::DestroyTrayDialog();
    EXPECT_TRUE(platform::TrayIcons().empty());
    EXPECT_EQ(CTrayDialog::GetTrayDialog(), nullptr);
    EXPECT_EQ(GetProgressTray(), nullptr);
}

TEST_F(TrayDialogTest, TheIconGoesWithTheWindowAndAFailedAddIsNeverModifiedOrDeleted) {
    // Only the window goes; the tray object lives on. OnDestroy removes the icon, which is why the
    // flag is false below.
    tray_->DestroyWindow();
    EXPECT_TRUE(platform::TrayIcons().empty());
    EXPECT_FALSE(tray_->IsIconAdded());
    // The record's owner is gone: adding fails, and nothing later is attempted.
    EXPECT_FALSE(tray_->AddIcon());
    EXPECT_FALSE(tray_->IsIconAdded());
    // Both calls return at the flag, before Shell_NotifyIconW is reached.
    EXPECT_FALSE(tray_->ModifyIcon());
    EXPECT_FALSE(tray_->RemoveIcon());
    // A missing picture leaves the one there.
    EXPECT_FALSE(tray_->SetIcon(99999));
    EXPECT_EQ(tray_->GetIconResource(), TrayIconResource);
}

TEST_F(TrayDialogTest, HidingAndShowingFromTheMenuBringsBackExactlyTheVisibleDialogs) {
    PlainDialog shown;
    // Created but not shown, so a later show from the tray must leave it hidden.
    PlainDialog hiddenByUser;
    ASSERT_TRUE(shown.Create(MessageBoxTemplate));
    ASSERT_TRUE(hiddenByUser.Create(MessageBoxTemplate));
    shown.ShowWindow(SW_SHOW);

    ChooseFromIcon(TrayHideCommand);
    EXPECT_FALSE(IsWindowVisible(shown.GetSafeHwnd()));
    HMENU menu = tray_->GetTrayMenu();
    EXPECT_EQ(GetMenuItemID(menu, 0), TrayShowCommand);
    EXPECT_EQ(MenuText(menu, 0), u"Show Tolvane Sync");
    // Once the menu closes its first entry is the default one.
    ChooseFromIcon(0);
    // TRUE asks for the default entry by position, so 0 is the first entry and not a command id.
    EXPECT_EQ(GetMenuDefaultItem(menu, TRUE, 0), 0u);

    ChooseFromIcon(TrayShowCommand);
    EXPECT_TRUE(IsWindowVisible(shown.GetSafeHwnd()));
    EXPECT_FALSE(IsWindowVisible(hiddenByUser.GetSafeHwnd()));
    EXPECT_EQ(GetMenuItemID(menu, 0), TrayHideCommand);
    EXPECT_EQ(MenuText(menu, 0), u"Hide Tolvane Sync");
    shown.DestroyWindow();
    hiddenByUser.DestroyWindow();
}

TEST_F(TrayDialogTest, DoubleClickingTheIconRestoresAMinimisedMainWindow) {
    CWinApp application;
    PlainDialog main;
    ASSERT_TRUE(main.Create(MessageBoxTemplate));
    // RestoreFromTray finds its window through AfxGetMainWnd, so the test dialog has to be
    // registered as the main window.
    application.m_pMainWnd = &main;
    main.ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(main.GetSafeHwnd()));
    // Hiding first makes the double click do two things: restore the minimised window and swap the
    // menu entry back to hide.
    ChooseFromIcon(TrayHideCommand);
    ASSERT_TRUE(platform::TellTrayIconOwner(tray_->GetSafeHwnd(), TrayIconId, WM_LBUTTONDBLCLK));
    driver_.RunUntilIdle();
    EXPECT_FALSE(IsIconic(main.GetSafeHwnd()));
    EXPECT_TRUE(IsWindowVisible(main.GetSafeHwnd()));
    EXPECT_EQ(GetMenuItemID(tray_->GetTrayMenu(), 0), TrayHideCommand);
    // Cleared before the dialog goes, so the application does not keep a pointer to a destroyed
    // window object.
    application.m_pMainWnd = nullptr;
    main.DestroyWindow();
}

TEST_F(TrayDialogTest, OtherCommandsReachTheObserversAsTheirEvent) {
    EventLog log;
    tray_->AddObserver(&log);
    // The number is neither the show nor the hide command, so OnCommand passes it on as an event.
    SendMessageW(tray_->GetSafeHwnd(), WM_COMMAND, 4711, 0);
    // A message for another icon, or a mouse message with no meaning, does nothing.
    SendMessageW(tray_->GetSafeHwnd(), WM_TRAY_ICON_NOTIFY, 2, WM_RBUTTONDOWN);
    SendMessageW(tray_->GetSafeHwnd(), WM_TRAY_ICON_NOTIFY, TrayIconId, WM_LBUTTONUP);
    EXPECT_EQ(driver_.UnexpectedPopupMenus(), 0);
    // The log is a local and the tray outlives it until TearDown, so it has to be taken off the
    // list here.
    tray_->DeleteObserver(&log);
    EXPECT_EQ(log.events, std::vector<int>{4711});
}

TEST_F(TrayDialogTest, ALanguageChangeRetextsTheEntry) {
    // The entry is reworded at once through Update and RetextMenu; the menu need not be opened.
    GetLocalization().SetLanguage(6);
    const std::u16string japanese = MenuText(tray_->GetTrayMenu(), 0);
    EXPECT_NE(japanese, u"Hide Tolvane Sync");
    EXPECT_FALSE(japanese.empty());
    GetLocalization().SetLanguage(1);
    EXPECT_EQ(MenuText(tray_->GetTrayMenu(), 0), u"Hide Tolvane Sync");
}

// One cycling thread at most: starting twice changes the icon once a period,
// the pictures follow their order, and after a stop the icon keeps the last one.
TEST_F(TrayDialogTest, TheIconCyclesOnOneThreadOnTheUiThreadUntilStopped) {
    platform::ManualClock clock(1000);
    // The manual clock ends with the test body, before TearDown, so the cycling thread has to be
    // stopped inside the body.
    platform::ScopedClock scoped(clock);
    CTrayDialog::StartPictureMover();
    CTrayDialog::StartPictureMover();
    EXPECT_TRUE(CTrayDialog::IsPictureMoverRunning());
    ASSERT_TRUE(WaitForPicture(182));
    // The first picture needs no clock advance. Adding the icon does not count as a modification,
    // and a second thread would have posted 182 twice.
    EXPECT_EQ(iconChanges_, 1);
    // Four advances of 600 take the clock from 1000 to 3400 and go once round the cycle, including
    // the step from 181 back to 182.
    for (int picture : {183, 184, 181, 182}) {
        clock.Advance(TrayPicturePeriodMilliseconds);
        ASSERT_TRUE(WaitForPicture(picture)) << picture;
    }
    // The clock stands still here, so any further picture would come from a surplus thread. The
    // total stays at one first picture plus four.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    driver_.RunUntilIdle();
    EXPECT_EQ(iconChanges_, 5);

    CTrayDialog::StopPictureMover();
    EXPECT_FALSE(CTrayDialog::IsPictureMoverRunning());
    // This is 1800 ms, time enough for more pictures if the thread were still alive.
    clock.Advance(3 * TrayPicturePeriodMilliseconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    driver_.RunUntilIdle();
    EXPECT_EQ(iconChanges_, 5);
    EXPECT_EQ(tray_->GetIconResource(), 182);

    // It starts again after a stop, and the tray's end stops it.
    CTrayDialog::StartPictureMover();
    EXPECT_TRUE(CTrayDialog::IsPictureMoverRunning());
    CTrayDialog::DestroyTrayDialog();
    EXPECT_FALSE(CTrayDialog::IsPictureMoverRunning());
}

TEST_F(TrayDialogTest, PicturesPostedToATrayDestroyedMeanwhileReachNoOtherTray) {
    platform::ManualClock clock(1000);
    platform::ScopedClock scoped(clock);
    CTrayDialog::StartPictureMover();
    // Posts pile up while the window thread is busy, then the tray goes.
    for (int period = 0; period < 3; ++period) {
        // No messages are pumped in this loop, so what the thread posts stays in the queue.
        clock.Advance(TrayPicturePeriodMilliseconds);
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    CTrayDialog::DestroyTrayDialog();
    EXPECT_FALSE(CTrayDialog::IsPictureMoverRunning());
    CTrayDialog::CreateTrayDialog();
    tray_ = CTrayDialog::GetTrayDialog();
    ASSERT_NE(tray_, nullptr);
    const int first = tray_->GetIconResource();
    // Reset after the new tray exists, so the count covers only what the leftover posts do to it.
    iconChanges_ = 0;
    driver_.RunUntilIdle();
    EXPECT_EQ(iconChanges_, 0);
    EXPECT_EQ(tray_->GetIconResource(), first);
    // Stopping and starting again in a row leaves one thread that still cycles.
    CTrayDialog::StartPictureMover();
    CTrayDialog::StopPictureMover();
    CTrayDialog::StartPictureMover();
    CTrayDialog::StartPictureMover();
    // The phase is local to the thread, so each start begins again at 182, whatever picture the
    // icon shows.
    ASSERT_TRUE(WaitForPicture(182));
    clock.Advance(TrayPicturePeriodMilliseconds);
    ASSERT_TRUE(WaitForPicture(183));
    CTrayDialog::StopPictureMover();
}

// Uses no fixture, so there is no tray and StartPictureMover returns before it makes a thread.
TEST(TrayDialogWithoutWindowTest, CyclingNeedsATrayWindowAndThePluginIsOnlyCalledWhenLoaded) {
    CTrayDialog::StartPictureMover();
    EXPECT_FALSE(CTrayDialog::IsPictureMoverRunning());
    KessaroShowDialogs(false); // the plug-in is not loaded: nothing happens
}

} // namespace
