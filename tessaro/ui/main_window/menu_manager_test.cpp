/*
 * Checks the Edit menu from two sides. A table of options, kind and flags goes through
 * ChooseEditMenuStates, and each answer is compared as a whole struct, so an entry wrongly enabled
 * fails just as one missing does. The second test lets a CMenuManager change two menu objects and
 * reads entries, states and captions back from them, which covers what depends on earlier calls:
 * entries added, kept with their state and taken out again. It also sets gMenuManager and expects
 * it to be null once the manager is destroyed.
 */
#include "tessaro/ui/main_window/menu_manager.h"

#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

namespace {

// The flags stand in the order ChooseEditMenuStates takes them: outbox, kind, calendar, deleted,
// removed, valid. The table's rows are filled by position, so a change here shifts them all.
struct EditCase {
    const char* what;
    EditMenuOptions options;
    bool outbox;
    int kind;
    bool calendar, deleted, removed, valid;
    EditMenuStates expected;
};

// Starts from a default EditMenuStates, where no entry is enabled, and sets those named by member
// pointer; an entry left out of the list is therefore expected to be off. The caption defaults are
// the struct's own: 0 leaves Send All's caption alone, 1030 is New's.
EditMenuStates States(std::initializer_list<bool EditMenuStates::*> enabled, int sendAllCaption = 0,
                      int newCaption = 1030, bool editFavourite = false, bool skype = false) {
    EditMenuStates states;
    for (bool EditMenuStates::*entry : enabled)
        states.*entry = true;
    states.sendAllCaption = sendAllCaption;
    states.newCaption = newCaption;
    states.editFavourite = editFavourite;
    states.skype = skype;
    return states;
}

using S = EditMenuStates;

TEST(EditMenuTest, EveryKindAgainstOutboxDeletedRemovedValidAndCalendarFlags) {
    // Each variant is a copy of the defaults with a change or two, so its rows show the effect of
    // that change. For otherPc the Send All caption becomes 4243, where the inbox with the
    // defaults gets 791.
    EditMenuOptions all;
    EditMenuOptions noMail = all;
    noMail.syncMail = false;
    EditMenuOptions otherPc = all;
    otherPc.sourcePC = false;
    otherPc.exchange = 1;
    EditMenuOptions noContacts = all;
    noContacts.syncContact = false;
    EditMenuOptions noFavourites = all;
    noFavourites.syncFFBookmark = false;
    // Deduced as an initializer_list of member pointers; its array lives as long as the variable,
    // so several rows can use it.
    const auto mailAll = {&S::newItem, &S::open, &S::reply, &S::replyAll, &S::forward, &S::setRead,
                          &S::setUnread, &S::sendAll, &S::move, &S::remove};
    const EditCase cases[] = {
        {"mail not synchronised", noMail, false, 2, false, false, false, true, S{}},
        {"outbox, selection", all, true, 2, false, false, false, true, States(mailAll, 1041)},
        {"outbox, none", all, true, 2, false, false, false, false, States({&S::newItem}, 1041)},
        {"trash, selection", all, false, 2, false, true, false, true,
         States({&S::newItem, &S::open, &S::reply, &S::replyAll, &S::forward, &S::setRead, &S::setUnread,
                 &S::sendAll, &S::move})},
        {"trash, none", all, false, 2, false, true, false, false, States({&S::newItem, &S::sendAll})},
        {"inbox, none", all, false, 2, false, false, false, false, States({&S::newItem, &S::sendAll}, 791)},
        {"inbox on another PC", otherPc, false, 2, false, false, false, true, States(mailAll, 4243)},
        {"files, selection", all, false, 512, false, false, false, true,
         States({&S::newItem, &S::open, &S::remove, &S::restoreDeleted, &S::restoreTo, &S::sendByMail}, 0, 919)},
        {"files, none", all, false, 512, false, false, false, false, States({&S::newItem}, 0, 919)},
        {"files without mail", noMail, false, 512, false, false, false, true,
         States({&S::newItem, &S::open, &S::remove, &S::restoreDeleted, &S::restoreTo}, 0, 919)},
        {"home page", all, false, 10001, false, false, false, true, S{}},
        {"contacts not synchronised", noContacts, false, 4, false, false, false, true, States({&S::sendByMail})},
        {"contacts not synchronised, none", noContacts, false, 4, false, false, false, false, S{}},
        {"calendar view", all, false, 64, true, false, true, true, States({&S::newItem, &S::open, &S::remove})},
        {"calendar view, none", all, false, 64, true, false, false, false, States({&S::newItem})},
        {"contacts, removed row", all, false, 4, false, false, true, true,
         States({&S::newItem, &S::open, &S::remove, &S::restoreDeleted}, 0, 1030, false, true)},
        {"favourites", all, false, 1024, false, false, false, true,
         States({&S::newItem, &S::open, &S::remove}, 0, 1030, true, false)},
        {"favourites not synchronised", noFavourites, false, 1024, false, false, false, false, S{}},
        {"notes, none", all, false, 0x4020, false, false, false, false, States({&S::newItem})},
    };
    // The comparison yields a plain bool, so the row's text is what identifies a failing case.
    for (const EditCase& c : cases) {
        EXPECT_TRUE(ChooseEditMenuStates(c.options, c.outbox, c.kind, c.calendar, c.deleted, c.removed, c.valid) ==
                    c.expected)
            << c.what;
    }
}

class MenuManagerTest : public ::testing::Test {
protected:
    tessaro::testing::EnglishTexts texts_;
    platform::testing::TestDriver driver_;
};

TEST_F(MenuManagerTest, TheMainMenuDropsTheSkinEntriesAndGreysTheOnlineOnesWithoutAnAccount) {
    CMenuTolvane mainMenu;
    CMenuTolvane folderMenu;
    {
        // The menus are declared outside this block because the manager keeps pointers to them;
        // the block's end destroys the manager before the last check.
        CMenuManager manager(&mainMenu, &folderMenu, nullptr);
        gMenuManager = &manager;
        manager.InitFolderMenu(1);
        manager.InitMainMenu(nullptr, 1);
        ASSERT_EQ(mainMenu.GetMenuItemCount(), 7);
        CMenu* tools = mainMenu.GetSubMenu(5);
        ASSERT_NE(tools, nullptr);
        ASSERT_EQ(tools->GetMenuItemCount(), 2);
        EXPECT_EQ(tools->GetMenuItemID(0), 32849u);
        for (UINT id : {32853u, 32865u, 32867u, 32866u})
            EXPECT_EQ(mainMenu.GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED)) << id;
        std::u16string caption;
        mainMenu.GetMenuString(32799, caption, MF_BYCOMMAND);
        EXPECT_TRUE(caption == CDialogFather::MessageText(856));

        // The Skype entries come with contacts and go again; a greyed call keeps its state.
        manager.SetEditMenuState(1, 0, 4, 0, 0, 0, 1);
        CMenu* edit = mainMenu.GetSubMenu(1);
        // An id the menu does not hold answers -1, so this asks whether the entry exists, whatever
        // its state.
        EXPECT_NE(edit->GetMenuState(32864, MF_BYCOMMAND), static_cast<UINT>(-1));
        manager.EnableSubmenuItem(1, 32864, false);
        // Same arguments as the first call: an entry removed and added afresh would have lost its
        // greying.
        manager.SetEditMenuState(1, 0, 4, 0, 0, 0, 1);
        EXPECT_EQ(edit->GetMenuState(32864, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED));
        manager.SetEditMenuState(1, 0, 512, 0, 0, 0, 1);
        EXPECT_EQ(edit->GetMenuState(32864, MF_BYCOMMAND), static_cast<UINT>(-1));
        edit->GetMenuString(32786, caption, MF_BYCOMMAND);
        EXPECT_TRUE(caption == CDialogFather::MessageText(919));
        // Kind 2 has to write caption 1030 back over the 919 left by kind 512; for New there is no
        // "unchanged" value as there is for Send All.
        manager.SetEditMenuState(1, 0, 2, 0, 0, 0, 0);
        edit->GetMenuString(32786, caption, MF_BYCOMMAND);
        EXPECT_TRUE(caption == CDialogFather::MessageText(1030));
    }
    // The manager that went leaves no pointer to itself.
    EXPECT_EQ(gMenuManager, nullptr);
}

} // namespace
