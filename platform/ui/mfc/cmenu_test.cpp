/*
 * Checks that a loaded menu ends with its CMenu while an attached one outlives it, and that a
 * temporary submenu wrapper reads and changes the real menu.
 */
#include "platform/ui/mfc/cmenu.h"

#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

namespace {

TEST(CMenuTest, ALoadedMenuIsDestroyedWithItsObjectAndAnAttachedOneIsNot) {
    platform::testing::TestDriver driver;
    HMENU loaded = nullptr;
    {
        CMenu menu;
        ASSERT_TRUE(menu.LoadMenu(platform::testing::SampleMenuId));
        loaded = menu.m_hMenu;
        CMenu* edit = menu.GetSubMenu(0);
        ASSERT_NE(edit, nullptr);
        std::u16string text;
        // Position 1 is the second item; the 6 counts the ampersand but no terminator.
        EXPECT_EQ(edit->GetMenuString(1, text, MF_BYPOSITION), 6);
        EXPECT_EQ(text, u"&Paste");
        // The answer is the item's state before the call, so the item was greyed until now.
        EXPECT_EQ(edit->EnableMenuItem(32866, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
        // Ends the wrapper behind `edit`, which must not be used from here on; the menu itself
        // must survive.
        CMenu::DeleteTempMap();
        EXPECT_TRUE(IsMenu(loaded));
    }
    EXPECT_FALSE(IsMenu(loaded));

    HMENU popup = CreatePopupMenu();
    {
        CMenu attached;
        ASSERT_TRUE(attached.Attach(popup));
        // Refused because a menu is already held, even though it is the same one.
        EXPECT_FALSE(attached.Attach(popup));
    }
    EXPECT_TRUE(IsMenu(popup));
    DestroyMenu(popup);
    CMenu missing;
    EXPECT_FALSE(missing.LoadMenu(4242));
}

} // namespace
