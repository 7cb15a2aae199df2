/*
 * Drives the POP account dialog by clicks, typed text and window messages, and compares what it
 * shows and says with what a profile's account storage then holds. The fixture opens a new profile
 * per test, so storage starts without accounts from other tests. Most tests register a handler for
 * the dialog template before calling DoModal, because DoModal does not return until the dialog
 * ends. The handler runs while the dialog is open and copies what it sees into locals, which are
 * checked afterwards together with a fresh read of the storage. The last test creates the dialog
 * modeless and checks the button rectangles instead.
 */
#include "tessaro/ui/dialogs/pop_configuration.h"

#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/rectangles.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "tessaro/store/account_storage.h"
#include "tessaro/sync/profile.h"
#include "tessaro/ui/dialogs/test_support/profile_fixture.h"

#include "tessaro/ui/dialogs/test_support/dialog_checks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace {

using tessaro::testing::ItemText;
using tessaro::testing::Type;
using tessaro::testing::Checked;
using tessaro::testing::ComboEntries;

using tessaro::testing::ProfileFixture;

void SelectConnection(HWND dialog, int entry) {
    HWND combo = GetDlgItem(dialog, PopConnectionType);
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
    // CB_SETCURSEL changes the selection without telling the parent window, so the notification a
    // user's choice would cause is sent by hand. Without it the dialog's handler would not run and
    // the port would keep its old value.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(PopConnectionType, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

std::vector<std::u16string> ListNames(HWND dialog) {
    HWND list = GetDlgItem(dialog, PopAccountList);
    std::vector<std::u16string> names;
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        // The buffer holds 127 characters and the terminator, so a longer name comes back cut. The
        // zeroed item also leaves iSubItem at 0, which reads the first column.
        char16_t text[128] = {};
        LVITEMW item{};
        item.pszText = text;
        item.cchTextMax = 128;
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        names.emplace_back(text);
    }
    return names;
}

void SelectRow(HWND dialog, int row) {
    HWND list = GetDlgItem(dialog, PopAccountList);
    LVITEMW state{};
    // Only the bits named in stateMask are changed, so the row's focus and other states stay as
    // they were.
    state.stateMask = LVIS_SELECTED;
    state.state = LVIS_SELECTED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&state));
}

class PopConfigurationTest : public ::testing::Test, protected ProfileFixture {
protected:
    void SetUp() override {
        MakeProfile(u"home", u"pw");
        profile_ = &OpenProfile(u"home", u"pw");
    }
    tvnDB::IAccountStorage& Storage() { return *profile_->GetAccountStorage(); }
    // Reads the storage anew at each call and returns copies. A list taken before a dialog ran
    // does not show what the dialog saved, so callers ask again afterwards.
    std::list<CPOPAccountItem> Accounts() {
        std::list<CPOPAccountItem> accounts;
        Storage().GetListPOPAccount(accounts);
        return accounts;
    }
    // Builds an account in memory only; it reaches the storage when a test inserts it. The delay
    // is in seconds, so ten days are 864000, and a delay above zero also turns on leaving mail on
    // the server.
    CPOPAccountItem Account(const std::string& name, int removeAfterSeconds = 0) {
        CPOPAccountItem account;
        account.SetcAccountName(name);
        account.SetcServerName("pop.example.org");
        account.SetcUserName("me");
        account.SetcPort(995);
        account.SetcSSLFlag(1);
        account.SetLeaveOnServer(removeAfterSeconds > 0 ? 1 : 0);
        account.SetRemoveAfterXDay(removeAfterSeconds);
        return account;
    }
    tvnSync::IProfile* profile_ = nullptr;
};

// OK is pressed before each field is filled, so the message in slot n belongs to the field of step
// n: first the account name, then the server, then the user name.
TEST_F(PopConfigurationTest, TheFirstMissingFieldIsToldInOrderAndOkSavesOnceAllAreThere) {
    CPopConfiguration dialog(static_cast<CWnd*>(nullptr));
    std::vector<std::u16string> told;
    driver.WhenDialogAppears(PopTemplate, [&](HWND window) {
        const std::vector<std::pair<int, std::u16string>> steps = {
            {PopAccountName, u"Home"}, {PopServer, u"pop.example.org"}, {PopLogin, u"me"}};
        for (const auto& [field, value] : steps) {
            told.emplace_back();
            // The message text is written through a pointer into the vector. The pointer holds
            // only until the next emplace_back, which may move the strings, so the click that
            // brings up the message has to come before the next round.
            AnswerNextMessage(IDOK, &told.back());
            driver.ClickItem(window, IDOK);
            Type(window, field, value);
        }
        // All three fields are filled now, so this fourth OK meets no message and ends the dialog
        // with IDOK.
        driver.ClickItem(window, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_NE(told[0].find(u"Please click on 'add'"), std::u16string::npos);
    EXPECT_NE(told[1].find(u"Please enter an incoming POP server name"), std::u16string::npos);
    EXPECT_NE(told[2].find(u"Please enter a user name"), std::u16string::npos);
    ASSERT_EQ(Accounts().size(), 1u);
    EXPECT_EQ(Accounts().front().GetcServerName(), "pop.example.org");
    // Opened at its default, leave a copy is on and the port 110 of a plain connection.
    EXPECT_EQ(Accounts().front().GetLeaveOnServer(), 1);
    EXPECT_EQ(Accounts().front().GetcPort(), 110);
}

TEST_F(PopConfigurationTest, AddUpdateAndRemoveWorkOnTheAccountTable) {
    Storage().InsertAccount(Account("Work"));
    CPopConfiguration dialog(static_cast<CWnd*>(nullptr));
    std::vector<std::u16string> names;
    std::u16string asked;
    std::u16string nothingSelected;
    std::vector<std::u16string> ports;
    driver.WhenDialogAppears(PopTemplate, [&](HWND window) {
        // The list dialog opens collapsed. The single-account dialog below is a second window of
        // the same template, so its handler is registered just before the click on Add that opens
        // it.
        EXPECT_TRUE(dialog.IsCollapsed());
        // A new account through Add, in the single-account mode.
        driver.WhenDialogAppears(PopTemplate, [&](HWND single) {
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(single, PopAccountName)));
            EXPECT_FALSE(IsWindowVisible(GetDlgItem(single, PopAccountList)));
            Type(single, PopAccountName, u"Home");
            Type(single, PopServer, u"pop.home.example.org");
            Type(single, PopLogin, u"me");
            driver.ClickItem(single, PopMoreSettings);
            // Choosing a connection type overwrites the port, even one typed by hand. Entry 1
            // gives 995, the typed 1995 is replaced by 110 at entry 3, and going back to entry 1
            // gives 995 again, which is the port found in storage at the end.
            SelectConnection(single, 1);
            ports.push_back(ItemText(single, PopPort));
            Type(single, PopPort, u"1995");
            SelectConnection(single, 3);
            ports.push_back(ItemText(single, PopPort));
            SelectConnection(single, 1);
            driver.ClickItem(single, IDOK);
        });
        driver.ClickItem(window, PopAdd);
        names = ListNames(window);
        // The same name again: asked, and No keeps the stored one.
        driver.WhenDialogAppears(PopTemplate, [&](HWND single) {
            Type(single, PopAccountName, u"Home");
            Type(single, PopServer, u"pop.other.example.org");
            Type(single, PopLogin, u"other");
            // 7 is IDNO, the answer that refuses to overwrite the stored account.
            AnswerNextMessage(7, &asked);
            driver.ClickItem(single, IDOK);
        });
        driver.ClickItem(window, PopAdd);
        // No row has been selected by the test yet, so Remove has to answer with a message and
        // leave both accounts in the list.
        AnswerNextMessage(IDOK, &nothingSelected);
        driver.ClickItem(window, PopRemove);
        const std::vector<std::u16string> now = ListNames(window);
        // The row is looked up by name, so removing the right account does not depend on how the
        // list is ordered.
        SelectRow(window, static_cast<int>(std::find(now.begin(), now.end(), u"Work") - now.begin()));
        driver.ClickItem(window, PopRemove);
        // The bar parts the two snapshots in one vector: Work and Home before the removal, Home
        // alone after it.
        names.push_back(u"|");
        for (const auto& name : ListNames(window))
            names.push_back(name);
        // Posted rather than sent, so the close waits in the queue for a message loop and does not
        // run inside this handler.
        PostMessageW(window, WM_CLOSE, 0, 0);
    });
    dialog.DoModal();
    EXPECT_EQ(ports, (std::vector<std::u16string>{u"995", u"110"}));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Work", u"Home", u"|", u"Home"}));
    EXPECT_NE(asked.find(u"This account already exists."), std::u16string::npos);
    EXPECT_NE(nothingSelected.find(u"Please select an item"), std::u16string::npos);
    const auto accounts = Accounts();
    ASSERT_EQ(accounts.size(), 1u);
    auto home = accounts.front();
    EXPECT_EQ(home.GetcAccountName(), "Home");
    // The server name proves the refused second Add changed nothing: the stored value is still the
    // first one, not pop.other.example.org.
    EXPECT_EQ(home.GetcServerName(), "pop.home.example.org");
    EXPECT_EQ(home.GetcSSL(), 1);
    EXPECT_EQ(home.GetcPort(), 995);
}

// Its Remove button has the identifier a close box sends (2): closing must not remove.
TEST_F(PopConfigurationTest, TheCloseBoxRemovesNoAccountAndSaysNothing) {
    // Inserted once for all three cases, so a case that removed the account would also make the
    // later ones fail their count.
    Storage().InsertAccount(Account("Work"));
    struct Case {
        const char* what;
        int mode;
        bool escape;
    } cases[] = {{"account list", PopModeList, false},
                 {"password prompt", PopModePassword, false},
                 {"account list left with Escape", PopModeList, true}};
    for (const Case& c : cases) {
        CPOPAccountItem work = Account("Work");
        CPopConfiguration list(static_cast<CWnd*>(nullptr));
        CPopConfiguration prompt(&work);
        prompt.SetMode(PopModePassword);
        CPopConfiguration& dialog = c.mode == PopModeList ? list : prompt;
        driver.WhenDialogAppears(PopTemplate, [&](HWND window) {
            // With a row selected, a Remove set off by mistake would really delete the account.
            // With none it would only show a message, and the count below would not notice.
            if (c.mode == PopModeList)
                SelectRow(window, 0);
            if (c.escape) {
                driver.PressKey(VK_ESCAPE, GetDlgItem(window, PopAccountList));
                // Escape may or may not have ended the dialog; if the window is still there, it is
                // closed so that DoModal can return.
                if (IsWindow(window))
                    PostMessageW(window, WM_CLOSE, 0, 0);
            } else {
                PostMessageW(window, WM_CLOSE, 0, 0);
            }
        });
        // IDCANCEL is 2, the same number as PopRemove, so the result shows that the command was
        // taken as a cancel.
        EXPECT_EQ(dialog.DoModal(), IDCANCEL) << c.what;
        EXPECT_EQ(Accounts().size(), 1u) << c.what;
        EXPECT_EQ(driver.DialogsShown().back(), PopTemplate) << c.what << ": no message after it";
    }
}

// The stored 864000 seconds show as 864000 / 86400 = 10 days, for the account the dialog opens on
// without a row being selected.
TEST_F(PopConfigurationTest, DaysShowTheStoredSecondsAndTheDeliveryBoxesFollowEachOther) {
    Storage().InsertAccount(Account("Home", 864000));
    CPopConfiguration dialog(static_cast<CWnd*>(nullptr));
    std::vector<std::u16string> seen;
    driver.WhenDialogAppears(PopTemplate, [&](HWND window) {
        driver.ClickItem(window, PopMoreSettings);
        seen.push_back(ItemText(window, PopDays));
        seen.push_back(Checked(window, PopRemoveAfter) ? u"after" : u"-");
        // Leave a copy was on, so this click turns it off; the days then fall to 0 and both remove
        // boxes are clear, since removing later needs a copy on the server.
        driver.ClickItem(window, PopLeaveCopy);
        seen.push_back(ItemText(window, PopDays) + (Checked(window, PopRemoveAfter) ? u"after" : u"-") +
                       (Checked(window, PopRemoveWhenTrashed) ? u"trash" : u"-"));
        // Typing a number of days works the other way round: it switches on both remove after and
        // leave a copy. The 7 days are stored as 604800 seconds.
        Type(window, PopDays, u"7");
        seen.push_back(std::u16string(Checked(window, PopRemoveAfter) ? u"after" : u"-") +
                       (Checked(window, PopLeaveCopy) ? u"copy" : u"-"));
        driver.ClickItem(window, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(seen, (std::vector<std::u16string>{u"10", u"after", u"0--", u"aftercopy"}));
    EXPECT_EQ(Accounts().front().GetRemoveAfterXDay(), 7 * 86400);
}

// The stored settings differ from a new dialog's defaults, such as port 1110 against 110, so a
// prompt that saved its own fields would be caught. Leave a copy off together with a ten-day delay
// is also a pair the delivery boxes would not keep.
TEST_F(PopConfigurationTest, ThePasswordPromptChangesOnlyThePasswordStoredAsUtf8) {
    CPOPAccountItem stored = Account("Home", 864000);
    stored.SetLeaveOnServer(0);
    stored.SetRemoveAfterTrash(1);
    stored.SetcSSLFlag(3);
    stored.SetcPort(1110);
    stored.SetInboxId("custom");
    stored.SetInboxName("Custom");
    Storage().InsertAccount(stored);
    // The prompt gets a pointer to this copy, so it must outlive the dialog. The last check shows
    // that the new password is written to the caller's copy as well as to the storage.
    CPOPAccountItem account = Accounts().front();
    CPopConfiguration prompt(&account);
    prompt.SetMode(PopModePassword);
    bool promptShown = false;
    driver.WhenDialogAppears(PopTemplate, [&](HWND window) {
        promptShown = IsWindowVisible(GetDlgItem(window, PopPrompt)) != FALSE;
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(window, PopMoreSettings)));
        Type(window, PopPassword, u"pässwört日本");
        driver.ClickItem(window, IDOK);
    });
    EXPECT_EQ(prompt.DoModal(), IDOK);
    EXPECT_TRUE(promptShown);
    CPOPAccountItem after = Accounts().front();
    // The ten characters become sixteen bytes: six ASCII letters, two bytes each for ä and ö, and
    // three each for 日 and 本.
    EXPECT_EQ(after.GetcPassword(), std::string("p\xc3\xa4ssw\xc3\xb6rt\xe6\x97\xa5\xe6\x9c\xac"));
    EXPECT_EQ(after.GetRemoveAfterXDay(), 864000);
    EXPECT_EQ(after.GetLeaveOnServer(), 0);
    EXPECT_EQ(after.GetRemoveAfterTrash(), 1);
    EXPECT_EQ(after.GetcSSL(), 3);
    EXPECT_EQ(after.GetcPort(), 1110);
    EXPECT_EQ(after.GetInboxId(), "custom");
    EXPECT_EQ(after.GetInboxName(), "Custom");
    EXPECT_EQ(account.GetcPassword(), after.GetcPassword());
}

} // namespace

namespace {

// The single byte E9 is é in the Western code page. In UTF-8 it would begin a three-byte sequence,
// and nothing follows it here, so the text cannot be read as UTF-8.
TEST_F(PopConfigurationTest, AnAccountAnOlderStoreWroteInTheCodePageReadsWhole) {
    CPOPAccountItem old = Account("Caf\xe9");
    old.SetcUserName("Jos\xe9");
    Storage().InsertAccount(old);
    CPopConfiguration dialog(static_cast<CWnd*>(nullptr));
    std::u16string name;
    std::u16string login;
    driver.WhenDialogAppears(PopTemplate, [&](HWND window) {
        name = ItemText(window, PopAccountName);
        login = ItemText(window, PopLogin);
        driver.ClickItem(window, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(name, u"Café");
    EXPECT_EQ(login, u"José");
    // Saved again, it is one account, now in UTF-8.
    const auto accounts = Accounts();
    // Saving changes the bytes of the name from E9 to C3 A9. The count shows that the old entry
    // was replaced and not joined by a second one.
    ASSERT_EQ(accounts.size(), 1u);
    auto saved = accounts.front();
    EXPECT_EQ(saved.GetcAccountName(), "Caf\xc3\xa9");
    EXPECT_EQ(saved.GetcUserName(), "Jos\xc3\xa9");
}

// Create returns with the window built and no modal loop running, so no handler is needed. The
// test takes the window down itself while the dialog object still exists.
TEST_F(PopConfigurationTest, ItOpensModelessToo) {
    Storage().InsertAccount(Account("Home", 864000));
    CPopConfiguration dialog(static_cast<CWnd*>(nullptr));
    ASSERT_TRUE(dialog.Create(PopTemplate));
    dialog.DestroyWindow();
}

} // namespace

TEST_F(PopConfigurationTest, APortOrDaysTypedOutOfRangeAreStoredAsTheLimitTheyReach) {
    const struct {
        int field;
        std::u16string typed;
        int port;
        // The delay is a signed 32-bit count of seconds. 24855 days make 2147472000, which still
        // fits below 2147483647; one day more makes 2147558400, which does not. 50000 days would
        // wrap to about 290.
        int seconds;
    } cases[] = {
        {PopPort, u"1995", 1995, 0},
        {PopPort, u"65535", 65535, 0},
        {PopPort, u"-1", 110, 0},
        // More days than the stored seconds hold keep mail the longest they can, never a wrapped delay.
        {PopDays, u"10", 110, 864000},
        {PopDays, u"50000", 110, 24855 * 86400},
        {PopDays, u"99999", 110, 24855 * 86400},
    };
    for (const auto& c : cases) {
        // Every case has to begin with an empty table, because the count below expects exactly the
        // one account this case saves.
        Storage().RemoveAccount(nullptr);
        CPopConfiguration dialog(static_cast<CWnd*>(nullptr));
        driver.WhenDialogAppears(PopTemplate, [&](HWND window) {
            Type(window, PopAccountName, u"Home");
            Type(window, PopServer, u"pop.example.org");
            Type(window, PopLogin, u"me");
            Type(window, c.field, c.typed);
            driver.ClickItem(window, IDOK);
        });
        EXPECT_EQ(dialog.DoModal(), IDOK);
        ASSERT_EQ(Accounts().size(), 1u);
        const std::string typed(c.typed.begin(), c.typed.end());
        // Port and delay are both checked in each case, so a case about days also shows that the
        // port stayed at 110, and a case about ports that no delay appeared.
        EXPECT_EQ(Accounts().front().GetcPort(), c.port) << typed;
        EXPECT_EQ(Accounts().front().GetRemoveAfterXDay(), c.seconds) << typed;
    }
}

// A port outside 1-65535 or a server name with a blank is refused with its message, and
// nothing is stored until it is corrected; five digits are typed whole.
TEST_F(PopConfigurationTest, APortOutOfRangeOrAServerWithABlankIsRefusedUntilCorrected) {
    const struct {
        std::u16string port;
        std::u16string server;
        std::u16string message;
    } cases[] = {
        {u"99999", u"pop.example.org", u"Please enter a port number between 1 and 65535."},
        {u"70000", u"pop.example.org", u"Please enter a port number between 1 and 65535."},
        {u"0", u"pop.example.org", u"Please enter a port number between 1 and 65535."},
        {u"11110", u"pop example.org", u"Invalid POP server name"},
    };
    for (const auto& c : cases) {
        Storage().RemoveAccount(nullptr);
        CPopConfiguration dialog(static_cast<CWnd*>(nullptr));
        std::u16string told;
        std::size_t storedWhileRefused = 0;
        driver.WhenDialogAppears(PopTemplate, [&](HWND window) {
            Type(window, PopAccountName, u"Home");
            Type(window, PopServer, c.server);
            Type(window, PopLogin, u"me");
            // The field is emptied and then typed into key by key, because an edit control's
            // length limit holds for typed keys but not for text set from code. A limit below five
            // digits would turn 99999 into a valid port and no message would come.
            SetDlgItemTextW(window, PopPort, u"");
            SetFocus(GetDlgItem(window, PopPort));
            driver.TypeText(c.port, GetDlgItem(window, PopPort));
            AnswerNextMessage(IDOK, &told);
            driver.ClickItem(window, IDOK);
            // Counted while the dialog is still open after the refused OK; after DoModal the
            // corrected account would be there too.
            storedWhileRefused = Accounts().size();
            // Both fields are set right whichever one the case got wrong, so the second OK
            // succeeds and all cases end with the same stored values.
            SetDlgItemTextW(window, PopServer, u"pop.example.org");
            SetDlgItemTextW(window, PopPort, u"11110");
            driver.ClickItem(window, IDOK);
        });
        const std::string label(c.port.begin(), c.port.end());
        EXPECT_EQ(dialog.DoModal(), IDOK) << label;
        EXPECT_NE(told.find(c.message), std::u16string::npos) << label;
        EXPECT_EQ(storedWhileRefused, 0u) << label;
        ASSERT_EQ(Accounts().size(), 1u) << label;
        EXPECT_EQ(Accounts().front().GetcPort(), 11110) << label;
        EXPECT_EQ(Accounts().front().GetcServerName(), "pop.example.org") << label;
    }
}

// A server name typed with blanks around it is kept without them.
TEST_F(PopConfigurationTest, BlanksAroundTheServerNameAreDropped) {
    CPopConfiguration dialog(static_cast<CWnd*>(nullptr));
    driver.WhenDialogAppears(PopTemplate, [&](HWND window) {
        Type(window, PopAccountName, u"Home");
        // Two blanks before and one after are dropped, whereas a blank inside the name is refused,
        // as the test above shows.
        Type(window, PopServer, u"  pop.example.org ");
        Type(window, PopLogin, u"me");
        driver.ClickItem(window, IDOK);
    });
    EXPECT_EQ(dialog.DoModal(), IDOK);
    ASSERT_EQ(Accounts().size(), 1u);
    EXPECT_EQ(Accounts().front().GetcServerName(), "pop.example.org");
}


namespace {

// Where a visible control of the dialog stands in its client area; false when it is hidden.
bool VisibleRect(HWND dialog, int id, RECT& rect) {
    HWND control = GetDlgItem(dialog, id);
    // The dialog itself is not shown: the control's own style says whether it shows.
    if (control == nullptr || (GetWindowLongPtrW(control, GWL_STYLE) & WS_VISIBLE) == 0)
        return false;
    // The window rectangle is in screen coordinates. Both corners are converted to the dialog's
    // client area, so the result can be compared with GetClientRect and with the other buttons.
    GetWindowRect(control, &rect);
    POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    ScreenToClient(dialog, &corners[0]);
    ScreenToClient(dialog, &corners[1]);
    rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return true;
}

} // namespace

// In every mode, collapsed and expanded, and with the fonts' base units the tests and
// the screen give, the buttons stand whole inside the window and apart, so a click on OK
// reaches OK and not the button that changes the layout.
TEST_F(PopConfigurationTest, TheButtonsStandApartInsideTheWindowInEveryModeAndLayout) {
    const int buttons[] = {IDOK, PopMoreSettings, PopHelp, PopGetDefault, PopAdd, PopRemove};
    CPOPAccountItem account = Account("Home");
    // The base units are shared by the tests in this process, so they are kept here and put back
    // at the end: width in the low word, height in the high word.
    const LONG units = GetDialogBaseUnits();
    for (const SIZE base : {SIZE{6, 13}, SIZE{7, 15}, SIZE{8, 17}})
    for (const int mode : {PopModeList, PopModeSingle, PopModePassword}) {
        // Must come before Create, which turns the template's dialog units into pixels with these
        // values. A width of 40 units is 40 * 6 / 4 = 60 pixels at base 6 and 80 at base 8, so
        // rounding and gaps differ with each size.
        platform::SetDialogBaseUnits(base.cx, base.cy);
        std::unique_ptr<CPopConfiguration> dialog =
            mode == PopModeList ? std::make_unique<CPopConfiguration>(static_cast<CWnd*>(nullptr))
                                : std::make_unique<CPopConfiguration>(&account);
        // The mode is set before Create, so it is already in place when the dialog arranges its
        // controls. The account constructor alone would leave the password case in mode 1.
        dialog->SetMode(mode);
        ASSERT_TRUE(dialog->Create(PopTemplate));
        HWND window = dialog->GetSafeHwnd();
        // The collapsed pass has to be first, because the click on More settings changes the
        // layout the dialog opened with.
        for (const bool expanded : {false, true}) {
            // The password prompt hides the More settings button, so its second pass checks the
            // same layout again.
            if (expanded && mode != PopModePassword)
                dialog->SendMessage(WM_COMMAND, MAKEWPARAM(PopMoreSettings, BN_CLICKED), 0);
            RECT client{};
            GetClientRect(window, &client);
            std::vector<std::pair<int, RECT>> shown;
            for (const int id : buttons) {
                RECT rect{};
                if (!VisibleRect(window, id, rect))
                    continue;
                SCOPED_TRACE(::testing::Message() << "base " << base.cx << "x" << base.cy << ", mode " << mode << (expanded ? " expanded" : " collapsed")
                                                  << ", button " << id);
                EXPECT_GE(rect.left, client.left);
                EXPECT_GE(rect.top, client.top);
                EXPECT_LE(rect.right, client.right);
                EXPECT_LE(rect.bottom, client.bottom);
                // Each button is compared with those already recorded, so every visible pair is
                // checked once. IntersectRect leaves out the right and bottom edges, so buttons
                // that only touch do not count as overlapping.
                for (const auto& [other, otherRect] : shown) {
                    RECT common{};
                    EXPECT_FALSE(IntersectRect(&common, &rect, &otherRect)) << "it overlaps button " << other;
                }
                shown.emplace_back(id, rect);
            }
            // Hidden buttons are skipped above, so a layout that showed none would pass unnoticed;
            // this makes sure that at least OK was there to be measured.
            EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const auto& button) { return button.first == IDOK; }));
        }
        dialog->DestroyWindow();
    }
    platform::SetDialogBaseUnits(LOWORD(units), HIWORD(units));
}
