/*
 * Drives Shell_NotifyIconW and TellTrayIconOwner with a recording window as the icon's owner. The
 * fixture keeps one notification record that the tests adjust between calls, and an observer that
 * collects the changes made to that owner's icons. Results are read from three places: the list of
 * icons, the collected changes and the messages logged by the window. The list is shared by the
 * whole process, so the helpers filter it by owner.
 */
#include "platform/ui/shell/notify_icon.h"

#include "platform/ui/controls/test_support/window_driver.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/icons.h"
#include "platform/ui/gdi/resource_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::TrayChange;
using platform::TrayIcon;
using platform::testing::MessageLog;

constexpr UINT TrayCallback = WM_USER + 1;

// Works on the copy TrayIcons returns, so erasing other owners' icons here leaves the tray itself
// untouched.
std::vector<TrayIcon> IconsOf(HWND owner) {
    std::vector<TrayIcon> icons = platform::TrayIcons();
    icons.erase(std::remove_if(icons.begin(), icons.end(), [&](const TrayIcon& icon) { return icon.owner != owner; }),
                icons.end());
    return icons;
}

class TrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        owner_ = platform::testing::CreateRecordingWindow(log_);
        record_.cbSize = sizeof record_;
        record_.hWnd = owner_;
        record_.uID = 1;
        record_.uFlags = NIF_MESSAGE;
        record_.uCallbackMessage = TrayCallback;
        // Runs on whichever thread makes the change, and holds `this`, so it must be removed
        // before the fixture goes.
        platform::SetTrayObserver([this](const TrayIcon& icon, TrayChange change) {
            if (icon.owner == owner_)
                changes_.push_back(change);
        });
    }
    // The order matters: the observer goes first so that the clean-up is not recorded, and the
    // icon goes before its window because Shell_NotifyIconW refuses an owner that is no longer a
    // window. Where the test left no icon, the delete just returns FALSE.
    void TearDown() override {
        platform::SetTrayObserver(nullptr);
        Shell_NotifyIconW(NIM_DELETE, &record_);
        DestroyWindow(owner_);
    }

    platform::testing::WindowDriver driver_;
    MessageLog log_;
    HWND owner_ = nullptr;
    NOTIFYICONDATAW record_{};
    std::vector<TrayChange> changes_;
};

TEST_F(TrayTest, AnIconIsAddedChangedAndDeletedOnce) {
    // Both fail because no icon exists yet; neither reaches the observer, as the list of changes
    // at the end shows.
    EXPECT_EQ(Shell_NotifyIconW(NIM_MODIFY, &record_), FALSE);
    EXPECT_EQ(Shell_NotifyIconW(NIM_DELETE, &record_), FALSE);
    EXPECT_EQ(Shell_NotifyIconW(NIM_ADD, &record_), TRUE);
    EXPECT_EQ(Shell_NotifyIconW(NIM_ADD, &record_), FALSE);

    std::u16string tip = u"Synchronising";
    std::copy(tip.begin(), tip.end(), record_.szTip);
    // Replaces NIF_MESSAGE rather than adding to it, so the callback field is not read in this
    // call.
    record_.uFlags = NIF_TIP;
    EXPECT_EQ(Shell_NotifyIconW(NIM_MODIFY, &record_), TRUE);
    std::vector<TrayIcon> icons = IconsOf(owner_);
    ASSERT_EQ(icons.size(), 1u);
    EXPECT_EQ(icons[0].tip, tip);
    // A change that does not name the callback keeps it.
    EXPECT_EQ(icons[0].callbackMessage, TrayCallback);

    EXPECT_EQ(Shell_NotifyIconW(NIM_DELETE, &record_), TRUE);
    EXPECT_TRUE(IconsOf(owner_).empty());
    // Six calls were made, but only the three that succeeded are reported.
    EXPECT_EQ((changes_ == std::vector<TrayChange>{TrayChange::Added, TrayChange::Modified, TrayChange::Deleted}), true);
}

TEST_F(TrayTest, AnOwnerThatIsNoWindowIsRefused) {
    record_.hWnd = nullptr;
    EXPECT_EQ(Shell_NotifyIconW(NIM_ADD, &record_), FALSE);
    EXPECT_EQ(Shell_NotifyIconW(NIM_ADD, nullptr), FALSE);
    EXPECT_TRUE(changes_.empty());
}

TEST_F(TrayTest, ClicksComeBackAsTheCallbackMessage) {
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &record_));
    // Drops what the window logged before the clicks.
    log_.Clear();
    const UINT events[] = {WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, NIN_BALLOONUSERCLICK};
    for (UINT event : events)
        EXPECT_TRUE(platform::TellTrayIconOwner(owner_, 1, event));
    // Same owner but another id, so no icon matches and nothing is posted.
    EXPECT_FALSE(platform::TellTrayIconOwner(owner_, 2, WM_LBUTTONDOWN));
    // The callback messages are posted, not sent, so they reach the log only once the queue has
    // been run.
    driver_.RunUntilIdle();
    std::vector<std::pair<WPARAM, LPARAM>> received;
    for (const auto& message : log_.Messages()) {
        if (message.message == TrayCallback)
            received.emplace_back(message.wParam, message.lParam);
    }
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {
        {1, WM_LBUTTONDBLCLK}, {1, WM_RBUTTONDOWN}, {1, NIN_BALLOONUSERCLICK}};
    EXPECT_EQ(received, expected);
}

TEST_F(TrayTest, AnIconLeftByADestroyedWindowGoesAtTheFirstTouch) {
    MessageLog otherLog;
    // Shares id 1 with the fixture's record but has another owner, which makes it a separate icon.
    NOTIFYICONDATAW left = record_;
    left.hWnd = platform::testing::CreateRecordingWindow(otherLog);
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &left));
    DestroyWindow(left.hWnd);
    // Destroying the window does not touch the list; the icon stays until TellTrayIconOwner finds
    // its owner gone.
    EXPECT_EQ(IconsOf(left.hWnd).size(), 1u);
    EXPECT_FALSE(platform::TellTrayIconOwner(left.hWnd, 1, WM_MOUSEMOVE));
    EXPECT_TRUE(IconsOf(left.hWnd).empty());
}

TEST_F(TrayTest, AnIconWithoutCallbackTellsNobody) {
    // The record still holds a callback number, but without NIF_MESSAGE it is not taken and the
    // icon's callback stays 0.
    record_.uFlags = 0;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &record_));
    EXPECT_FALSE(platform::TellTrayIconOwner(owner_, 1, WM_LBUTTONDOWN));
}

TEST_F(TrayTest, TheIconPictureOutlivesTheCallersHandle) {
    // The document icon: a white page with a blue band across its middle.
    auto icon = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(9212), IMAGE_ICON, 16, 16, 0));
    ASSERT_NE(icon, nullptr);
    record_.uFlags |= NIF_ICON;
    record_.hIcon = icon;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &record_));
    DestroyIcon(icon);
    // Read after DestroyIcon, so the pixels must come from the tray's own copy.
    const auto picture = IconsOf(owner_).at(0).picture;
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width, 16);
    EXPECT_EQ(picture->height, 16);
    // Row 8, column 8 of rows 16 pixels wide, index 136: inside the band, and opaque, since the
    // top byte is 0xFF.
    EXPECT_EQ(picture->argb.at(8 * 16 + 8), 0xFF285AC8u);
    // Outside the page the picture is clear.
    EXPECT_EQ(picture->argb.at(8 * 16 + 0) >> 24, 0u);
}

TEST_F(TrayTest, EachBalloonIsCountedOnce) {
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &record_));
    record_.uFlags = NIF_INFO;
    const std::u16string text = u"Backup finished";
    std::copy(text.begin(), text.end(), record_.szInfo);
    record_.dwInfoFlags = NIIF_WARNING;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &record_));
    // The same text again still counts as a new balloon: the number goes from 0 to 1 and then to
    // 2.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &record_));
    TrayIcon icon = IconsOf(owner_).at(0);
    EXPECT_EQ(icon.balloonText, text);
    EXPECT_EQ(icon.balloonKind, NIIF_WARNING);
    EXPECT_EQ(icon.balloonNumber, 2);
    // An empty text takes the balloon down without a new one.
    record_.szInfo[0] = u'\0';
    // The text is now empty, so the stored balloon is cleared but its number stays at 2.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &record_));
    EXPECT_EQ(IconsOf(owner_).at(0).balloonNumber, 2);
}

TEST_F(TrayTest, AnotherThreadMayChangeTheIcon) {
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &record_));
    // The observer also runs on this thread and appends to the fixture's changes; the test's own
    // thread only waits in join meanwhile, so the two do not touch them at once.
    std::thread worker([this] {
        NOTIFYICONDATAW change = record_;
        change.uFlags = NIF_TIP;
        change.szTip[0] = u'w';
        change.szTip[1] = u'\0';
        for (int round = 0; round < 50; ++round)
            EXPECT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &change));
    });
    worker.join();
    EXPECT_EQ(IconsOf(owner_).at(0).tip, u"w");
}

} // namespace
