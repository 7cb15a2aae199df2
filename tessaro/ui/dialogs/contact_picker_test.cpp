/*
 * Exercises the picker against a real profile store filled with a small set of folders, contacts
 * and one distribution list. The dialog tests register a callback that works the controls by
 * window messages, then run DoModal and compare what was captured with the getters. The duplicate
 * check is also tested alone, as it is a static function that needs no window.
 */
#include "tessaro/ui/dialogs/contact_picker.h"

#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "tessaro/ui/dialogs/test_support/profile_fixture.h"
#include "tessaro/ui/dialogs/test_support/store_items.h"

#include "tessaro/ui/dialogs/test_support/dialog_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace tessaro::testing;

// Reads one cell by message. The buffer holds 255 characters plus the terminator and starts
// zeroed, so an empty cell gives an empty string.
std::u16string Cell(HWND list, int row, int column) {
    char16_t text[256] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = 256;
    SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

// Selects the rows whose address (or, for lists, name) is given.
void SelectRows(HWND list, const std::vector<std::u16string>& keys) {
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        // Matching on the address picks one of a contact's several rows; a distribution list has
        // an empty address and is found by its name.
        const bool wanted = std::find(keys.begin(), keys.end(), Cell(list, row, 1)) != keys.end() ||
                            std::find(keys.begin(), keys.end(), Cell(list, row, 0)) != keys.end();
        LVITEMW state{};
        // The mask limits the change to the selected bit, leaving focus alone. Rows that are not
        // wanted are deselected, so an earlier selection does not add to this one.
        state.stateMask = LVIS_SELECTED;
        state.state = wanted ? LVIS_SELECTED : 0;
        SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
    }
}

// Chooses a folder in the combo as the user does.
void SelectFolder(HWND dialog, const std::u16string& name) {
    const std::vector<std::u16string> folders = ComboEntries(dialog, PickerFolders);
    const auto index = std::find(folders.begin(), folders.end(), name) - folders.begin();
    // CB_SETCURSEL changes the selection without notifying the dialog, so the CBN_SELCHANGE a real
    // choice would cause is sent by hand.
    SendMessageW(GetDlgItem(dialog, PickerFolders), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(PickerFolders, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, PickerFolders)));
}

class ContactPickerTest : public ::testing::Test, protected ProfileFixture {
protected:
    // The profile has to be open before a test constructs its picker, because the picker's
    // constructor takes the current store.
    void SetUp() override {
        MakeProfile(u"home", u"pw");
        tvnSync::IProfile& profile = OpenProfile(u"home", u"pw");
        tvnDB::CSQLLiteDB_v40& store = *profile.GetDB();
        // "Old contacts" is not synchronised and "Inbox" has kind 2, so both must be filtered out.
        // The contacts cover one, two and no addresses and one that is not an e-mail address. The
        // team has a member with an SMTP address, one whose capitals must be lowered to match
        // Alice, and one that fails validation.
        std::vector<tvnItem::CSuperItem> items = {
            StoreFolder(u"contacts", u"ROOT", u"Contacts", 4, true),
            StoreFolder(u"book", u"ROOT", u"Address book", 0x2000, true),
            StoreFolder(u"old", u"ROOT", u"Old contacts", 4, false),
            StoreFolder(u"inbox", u"ROOT", u"Inbox", 2, true),
            StoreContact(u"c1", u"contacts", u"Alice", u"Martin", {u"alice@example.org"}),
            StoreContact(u"c2", u"contacts", u"Bob", u"Durand", {u"bob@example.org", u"bob@work.example.org"}),
            StoreContact(u"c3", u"contacts", u"Xavier", u"Old", {u"/o=org/cn=xavier"}),
            StoreContact(u"c4", u"contacts", u"Nobody", u"", {}),
            StoreDistributionList(u"l1", u"contacts", u"Team",
                                  {{u"carol@example.org", u""}, {u"", u"ALICE@EXAMPLE.ORG"}, {u"", u"/o=x400/cn=dan"}}),
        };
        for (auto& item : items)
            ASSERT_EQ(store.InsertItem(&item), 0);
    }
};

// Cancels the dialog after reading it, so this checks what is offered and not what is returned.
TEST_F(ContactPickerTest, OnlySynchronisedContactFoldersAreOfferedAndTheFirstIsShown) {
    CContactPicker picker(u"", u"", u"", nullptr);
    std::vector<std::u16string> folders;
    std::vector<std::u16string> rows;
    driver.WhenDialogAppears(ContactPickerTemplate, [&](HWND window) {
        folders = ComboEntries(window, PickerFolders);
        // Chosen by name, so the test does not depend on the order in which the store returns its
        // folders.
        SelectFolder(window, u"Contacts");
        HWND list = GetDlgItem(window, PickerList);
        const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        for (int row = 0; row < count; ++row)
            rows.push_back(Cell(list, row, 0) + u"|" + Cell(list, row, 1) + u"|" + Cell(list, row, 4));
        driver.ClickItem(window, IDCANCEL);
    });
    EXPECT_EQ(picker.DoModal(), IDCANCEL);
    ASSERT_EQ(folders.size(), 2u);
    // Searched for and not compared by position, for the same reason.
    EXPECT_NE(std::find(folders.begin(), folders.end(), u"Contacts"), folders.end());
    EXPECT_NE(std::find(folders.begin(), folders.end(), u"Address book"), folders.end());
    {
        // Sorted by name; the contact without an address has no row.
        EXPECT_EQ(rows, (std::vector<std::u16string>{u"Alice Martin|alice@example.org|CONTACT",
                                                     u"Bob Durand|bob@example.org|CONTACT",
                                                     u"Bob Durand|bob@work.example.org|CONTACT", u"Team||DLIST",
                                                     u"Xavier Old|/o=org/cn=xavier|CONTACT"}));
    }
}

// Alice is already in the text and is skipped, Bob is appended, and the team adds Carol; its
// second member lowers to Alice's address and is skipped too. Xavier's address and the team's last
// one are invalid, yet they share one message per click.
TEST_F(ContactPickerTest, ContactsAndExpandedListsAreAddedOnceAndBadAddressesToldOnce) {
    CContactPicker picker(u"alice@example.org;", u"", u"", nullptr);
    std::u16string to;
    std::u16string told;
    int messages = 0;
    driver.WhenDialogAppears(ContactPickerTemplate, [&](HWND window) {
        SelectFolder(window, u"Contacts");
        HWND list = GetDlgItem(window, PickerList);
        SelectRows(list, {u"alice@example.org", u"bob@example.org", u"Team", u"/o=org/cn=xavier"});
        // The count of dialogs shown so far includes the picker, so the difference taken later
        // covers the messages alone.
        const std::size_t before = driver.DialogsShown().size();
        // The answer is arranged before the click because the message box holds up the click until
        // it is closed.
        AnswerNextMessage(IDOK, &told);
        driver.ClickItem(window, PickerToButton);
        // The same rows again: nothing more is added.
        AnswerNextMessage(IDOK);
        driver.ClickItem(window, PickerToButton);
        messages = static_cast<int>(driver.DialogsShown().size() - before);
        to = ItemText(window, PickerTo);
        driver.ClickItem(window, IDOK);
    });
    EXPECT_EQ(picker.DoModal(), IDOK);
    EXPECT_EQ(to, u"alice@example.org; bob@example.org; carol@example.org;");
    EXPECT_EQ(picker.GetTo(), to);
    EXPECT_NE(told.find(u"Some email addresses are not valid."), std::u16string::npos);
    // Two clicks with two bad addresses each make two messages, not four.
    EXPECT_EQ(messages, 2);
    EXPECT_EQ(picker.GetChanged(), 1);
}

// The second case opens with a leading space in Cc and expects it back unchanged: OnOK trims
// copies to set the flag and leaves the texts as they were. The flag is 1 there although nothing
// was edited, since it tells whether a field holds text.
TEST_F(ContactPickerTest, EmptyFieldsComeBackEmpty) {
    for (const auto& fields : std::vector<std::vector<std::u16string>>{{u"", u"", u""}, {u"", u" x@example.org;", u""}}) {
        CContactPicker picker(fields[0], fields[1], fields[2], nullptr);
        driver.WhenDialogAppears(ContactPickerTemplate, [&](HWND window) { driver.ClickItem(window, IDOK); });
        EXPECT_EQ(picker.DoModal(), IDOK);
        EXPECT_EQ(picker.GetTo(), u"");
        EXPECT_EQ(picker.GetCc(), fields[1]);
        EXPECT_EQ(picker.GetBcc(), u"");
        EXPECT_EQ(picker.GetChanged(), fields[1].empty() ? 0 : 1);
    }
}

TEST_F(ContactPickerTest, AnAddressIsRecognisedAmongTokensCaseSensitively) {
    const struct {
        std::u16string text;
        std::u16string address;
        std::u16string result;
    } cases[] = {
        {u"", u"a@example.org", u" a@example.org;"},
        {u"a@example.org;", u"a@example.org", u"a@example.org;"},
        {u"x@example.org, a@example.org", u"a@example.org", u"x@example.org, a@example.org"},
        {u"A@example.org;", u"a@example.org", u"A@example.org; a@example.org;"},
        {u"ba@example.org;", u"a@example.org", u"ba@example.org; a@example.org;"},
    };
    for (const auto& c : cases) {
        // AddAddressOnce changes its text in place, so it works on a copy of the constant table
        // entry.
        std::u16string text = c.text;
        CContactPicker::AddAddressOnce(text, c.address);
        EXPECT_EQ(text, c.result);
    }
}

} // namespace
