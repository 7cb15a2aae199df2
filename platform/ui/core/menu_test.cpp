/*
 * Checks the menu functions against a sample resource menu loaded anew for each test and, for
 * editing, against a popup built in the test. Lookups and edits go straight to the model and are
 * read back through its getters. Popup tests install a chooser that stands in for the user's pick,
 * call TrackPopupMenu, then look at its answer, the messages logged by a recording window and the
 * thread's queue. The chooser and the queue outlive a single test, so the fixture resets both.
 */
#include "platform/ui/core/menu.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window.h"
#include "platform/win32/last_error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::testing::CreateRecordingWindow;
using platform::testing::DrainThreadQueue;
using platform::testing::MessageLog;

// The buffer holds 63 characters and a terminator, enough for the short labels here. It starts
// zeroed, so a call that writes nothing yields an empty string.
std::u16string TextOf(HMENU menu, UINT item, UINT flags) {
    char16_t buffer[64] = {};
    GetMenuStringW(menu, item, buffer, 64, flags);
    return buffer;
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(platform::testing::UseRepositoryResources());
        menu_ = LoadMenuW(nullptr, MAKEINTRESOURCEW(platform::testing::SampleMenuId));
        ASSERT_NE(menu_, nullptr);
        edit_ = GetSubMenu(menu_, 0);
        options_ = GetSubMenu(menu_, 1);
    }
    void TearDown() override {
        // The chooser belongs to the thread and may hold references to a finished test's locals,
        // so it must go before another test runs.
        platform::SetPopupMenuChooser(nullptr);
        // This also destroys the submenus behind edit_ and options_, which need no call of their
        // own.
        DestroyMenu(menu_);
        DrainThreadQueue();
    }
    HMENU menu_ = nullptr;
    HMENU edit_ = nullptr;
    HMENU options_ = nullptr;
};

TEST_F(MenuTest, TheSampleLoadsWithItsPopupsItemsAndStates) {
    EXPECT_EQ(GetMenuItemCount(menu_), 3);
    EXPECT_EQ(TextOf(menu_, 0, MF_BYPOSITION), u"&Edit");
    EXPECT_EQ(GetMenuItemID(menu_, 2), 57664u);
    EXPECT_EQ(GetMenuItemID(menu_, 0), MENU_ITEM_MISSING);
    EXPECT_EQ(GetMenuItemCount(edit_), 4);
    EXPECT_EQ(TextOf(edit_, 32865, MF_BYCOMMAND), u"&Copy\tCtrl+C");
    EXPECT_EQ(GetMenuState(edit_, 2, MF_BYPOSITION), MF_SEPARATOR);
    EXPECT_EQ(GetMenuState(menu_, 32866, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(GetMenuState(menu_, 32870, MF_BYCOMMAND), MF_CHECKED);
    // Command 32865 is in both submenus, which the by-command test below relies on.
    EXPECT_EQ(GetMenuDefaultItem(options_, FALSE, 0), 32865u);
}

TEST_F(MenuTest, ByCommandReachesOnlyTheMenuItIsCalledOnAndItsSubmenus) {
    // The answer is the state before the call, hence MF_ENABLED although the item is now grayed.
    EXPECT_EQ(EnableMenuItem(edit_, 32865, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(GetMenuState(edit_, 32865, MF_BYCOMMAND), MF_GRAYED);
    EXPECT_EQ(GetMenuState(options_, 32865, MF_BYCOMMAND) & MF_GRAYED, 0u);
    // From the bar the first one found, depth first, is Edit's.
    EXPECT_EQ(CheckMenuItem(menu_, 32871, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(EnableMenuItem(menu_, 12345, MF_BYCOMMAND), MENU_ITEM_MISSING);
}

TEST_F(MenuTest, ItemsAreInsertedModifiedAndRemovedByPositionOrCommand) {
    HMENU popup = CreatePopupMenu();
    AppendMenuW(popup, MF_STRING, 10, u"Ten");
    AppendMenuW(popup, MF_STRING, 30, u"Thirty");
    InsertMenuW(popup, 30, MF_BYCOMMAND | MF_STRING, 20, u"Twenty");
    InsertMenuW(popup, 0, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    // 10, 30 became 10, 20, 30, and the separator put at 0 moved 20 to position 2.
    EXPECT_EQ(GetMenuItemID(popup, 2), 20u);
    ModifyMenuW(popup, 20, MF_BYCOMMAND | MF_STRING, 21, u"Twenty-one");
    EXPECT_EQ(TextOf(popup, 2, MF_BYPOSITION), u"Twenty-one");
    EXPECT_TRUE(DeleteMenu(popup, 0, MF_BYPOSITION));
    EXPECT_TRUE(RemoveMenu(popup, 10, MF_BYCOMMAND));
    // Separator, 10, 21, 30 less the first two leaves 21 and 30.
    EXPECT_EQ(GetMenuItemCount(popup), 2);
    EXPECT_FALSE(RemoveMenu(popup, 10, MF_BYCOMMAND));
    EXPECT_FALSE(AppendMenuW(popup, MF_POPUP, 0x1234, u"no such submenu"));

    DestroyMenu(popup);
    EXPECT_FALSE(IsMenu(popup));
    EXPECT_EQ(GetMenuItemCount(popup), -1);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_MENU_HANDLE);
}

TEST_F(MenuTest, DestroyingAMenuDestroysItsSubmenus) {
    DestroyMenu(menu_);
    EXPECT_FALSE(IsMenu(edit_));
    // Keeps TearDown from passing on the destroyed handle.
    menu_ = nullptr;
}

TEST_F(MenuTest, APopupChoicePostsTheCommandToTheOwner) {
    MessageLog log;
    HWND owner = CreateRecordingWindow(log);
    POINT shownAt{};
    platform::SetPopupMenuChooser([&](HMENU menu, POINT at, HWND ownerWindow) -> UINT {
        EXPECT_EQ(menu, edit_);
        EXPECT_EQ(ownerWindow, owner);
        shownAt = at;
        return 32865;
    });

    ASSERT_TRUE(TrackPopupMenu(edit_, TPM_LEFTBUTTON, 40, 50, 0, owner, nullptr));
    EXPECT_EQ(shownAt.x, 40);
    EXPECT_EQ(log.ParametersOf(WM_INITMENUPOPUP),
              (std::vector<WPARAM>{reinterpret_cast<WPARAM>(edit_)}));
    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, owner, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_COMMAND);
    EXPECT_EQ(message.wParam, 32865u);

    // The same chooser answers again, but the command comes back as the result. The earlier
    // WM_COMMAND was taken off with PM_REMOVE, so an empty queue shows that nothing was posted
    // this time.
    EXPECT_EQ(TrackPopupMenu(edit_, TPM_RETURNCMD | TPM_NONOTIFY, 0, 0, 0, owner, nullptr),
              32865);
    EXPECT_FALSE(PeekMessageW(&message, owner, 0, 0, PM_REMOVE));
    DestroyWindow(owner);
}

TEST_F(MenuTest, GrayedOrMissingChoicesAndDismissalPostNothing) {
    MessageLog log;
    HWND owner = CreateRecordingWindow(log);
    // In turn a grayed command, an id the menu lacks, and a dismissal.
    for (UINT choice : {32866u, 4242u, 0u}) {
        platform::SetPopupMenuChooser([choice](HMENU, POINT, HWND) { return choice; });
        EXPECT_FALSE(TrackPopupMenu(edit_, 0, 0, 0, 0, owner, nullptr)) << choice;
        EXPECT_EQ(TrackPopupMenu(edit_, TPM_RETURNCMD, 0, 0, 0, owner, nullptr), 0) << choice;
    }
    MSG message{};
    EXPECT_FALSE(PeekMessageW(&message, owner, 0, 0, PM_REMOVE));
    DestroyWindow(owner);
}

} // namespace
