/*
 * Drives the real main window through its menu commands, timer, lists and combos, then checks the
 * outcome in the store, in files on disk, in the window's own controls and in the dialogs that
 * were shown. Modal dialogs, message boxes and popup menus run inside the call that opens them, so
 * a test registers its answer with the driver first and sends the command afterwards. The fixture
 * classes supply profile, store and driver, and one of them adds a POP3 server on the loopback.
 * The action manager, the transfer marks, the warning sink and the browser program are
 * process-wide, so a test that changes one puts it back before the next begins.
 */
#include "tessaro/ui/main_window/ihm_dlg_commands.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "tessaro/adaptors/browsers/browser_launch.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/app_services/branding_dealer.h"
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/standard_controls.h"
#include "platform/ui/controls/tree_view_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/hooks.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/kits/menu_images.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/application.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/internet/mail_socket.h"
#include "tessaro/internet/test_support/dovecot_server.h"
#include "tessaro/internet/partner_service_controller.h"
#include "tessaro/internet/skype_manager.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/store/account_storage.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "tessaro/ui/dialogs/container_dialog.h"
#include "tessaro/ui/dialogs/export_data.h"
#include "tessaro/ui/dialogs/pop_configuration.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "tessaro/ui/framework/user_warning_sink.h"
#include "tessaro/ui/main_window/ihm_dlg.h"
#include "tessaro/ui/main_window/test_support/main_window_fixture.h"
#include "tessaro/ui/setup/password_pages.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>

namespace {

namespace fs = std::filesystem;
using platform::testing::TestDriver;
using tvnItem::CSuperItem;
using main_window_test::MainWindowTest;

// The modeless reception reports that are open.
std::vector<CPopProgress*> OpenReports() {
    // The callback has no captures because EnumWindows takes a plain function pointer, so the
    // vector travels through the LPARAM and is cast back inside.
    std::vector<CPopProgress*> reports;
    EnumWindows(
        [](HWND window, LPARAM list) -> BOOL {
            // FromHandlePermanent gives null for a window without a C++ object, and dynamic_cast
            // passes null through, so foreign windows and other dialogs drop out in the same test.
            if (auto* report = dynamic_cast<CPopProgress*>(CWnd::FromHandlePermanent(window)))
                reinterpret_cast<std::vector<CPopProgress*>*>(list)->push_back(report);
            // TRUE keeps the enumeration going. FALSE would stop it at the first window.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&reports));
    return reports;
}

// The message box's answer, as its button would give it.
std::function<void(HWND)> MessageAnswer(int answer) {
    // The answer is captured by value, since the function runs later, when the box appears, and
    // the parameter is gone by then.
    return [answer](HWND box) { EndDialog(box, answer); };
}

// The reports are collected before the first is destroyed, so no enumeration is under way while
// windows vanish. They are modeless, hence DestroyWindow and not EndDialog.
void CloseReports() {
    for (CPopProgress* report : OpenReports())
        report->DestroyWindow();
}

// Selects the tree item of a dialog's tree that bears the text, then presses OK.
void ChooseFolderAndConfirm(TestDriver& driver, HWND dialog, int treeId, const std::u16string& name) {
    // The tree is walked depth first with an explicit stack that starts at the first root item, so
    // folders at any depth are found, not only the top level.
    const HWND tree = GetDlgItem(dialog, treeId);
    std::vector<HTREEITEM> walk{reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0))};
    while (!walk.empty()) {
        HTREEITEM item = walk.back();
        walk.pop_back();
        // The control answers null where an item has no sibling or no child. Those nulls are
        // pushed like any handle and dropped here, which is also how an empty tree ends the walk.
        if (item == nullptr)
            continue;
        // The control copies the text into this buffer, at most 260 characters with the
        // terminator, so a longer name would be cut and would not match.
        char16_t text[260] = {};
        TVITEMW data{};
        data.mask = TVIF_TEXT;
        data.hItem = item;
        data.pszText = text;
        data.cchTextMax = 260;
        SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&data));
        if (name == text) {
            // TVGN_CARET makes the item the selected one, as a click would. Without it the
            // dialog's OK would act on the earlier selection.
            SendMessageW(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
            break;
        }
        // The sibling goes on the stack before the child, so the child is taken first and a branch
        // is finished before the walk moves on to the next folder.
        walk.push_back(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT,
                                                                reinterpret_cast<LPARAM>(item))));
        walk.push_back(reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD,
                                                                reinterpret_cast<LPARAM>(item))));
    }
    // OK is pressed whether or not an item bore the name, so the caller has to check where things
    // really went.
    driver.ClickItem(dialog, IDOK);
}

// The main window's profile with an outbox beside the inbox and trash, and contacts synchronised.
class MainWindowCommandsTest : public main_window_test::MainWindowTest {
protected:
    // The base fixture is complete when this body runs, so its profile, manager and store can be
    // used. The outbox is added here because one of the reception cases selects it.
    MainWindowCommandsTest() {
        profile_->GetSyncOption()->SetSyncContact(true);
        Folder(u"OUTBOX", u"ROOT", u"Outbox", 2, 4);
        manager_.Initialize(nullptr, nullptr, Store());
    }
    // The order counts: the reports go first, then the queue is drained, and only then are the
    // transfer marks lowered, so that a message still waiting cannot change them after the reset.
    // The next test starts with both marks down.
    ~MainWindowCommandsTest() override {
        CloseReports();
        driver_.RunUntilIdle();
        MailTransfer() = MailTransferState{};
    }

    // The store is asked for its second interface with a cross-cast. The result is null if the
    // store does not implement it, and the callers use it unchecked.
    tvnDB::IAccountStorage* Accounts() { return dynamic_cast<tvnDB::IAccountStorage*>(Store()); }
    // Whether the profile's files on disk open with the password.
    bool Opens(const std::u16string& password) {
        // A second profile object over the same name and folder has to read the files itself, so
        // the answer cannot come from a password the fixture's profile still holds in memory.
        // LoadCompleteData answers 0 on success.
        tvnSync::CProfile probe(u"Home", root_.Wide("profiles"), rules_);
        const bool opened = probe.LoadCompleteData(password) == 0;
        probe.Close();
        return opened;
    }
    // The assertion at the end leaves only this helper when the insertion fails. The test that
    // called it goes on with the failure recorded.
    void AddContact(const std::u16string& id, const std::u16string& parent, const std::u16string& name,
                    const std::u16string& category) {
        CSuperItem contact(tvnItem::kKindContact);
        contact.SetcId(id);
        contact.SetcIdParent(parent);
        auto* data = dynamic_cast<tvnItem::CContactItem*>(contact.GetItem());
        data->SetcLastName(name);
        data->SetcCategory(category);
        ASSERT_EQ(Store()->InsertItem(&contact), 0);
    }
    std::multiset<std::u16string> SubjectsIn(const std::u16string& folder) {
        tvnDB::SuperItemList list;
        Store()->GetItemList(list, folder, 6, tvnItem::kKindMail);
        // A multiset keeps duplicates, so a mail received twice counts 2 and fails a check for
        // exactly 1.
        std::multiset<std::u16string> subjects;
        for (const CSuperItem& item : list)
            subjects.insert(dynamic_cast<const tvnItem::CMailItem*>(item.GetItem())->GetcSubject());
        return subjects;
    }
    // The ids of the list's rows, category lines left out.
    std::set<std::u16string> ListIds(CIHMDlg& dialog) {
        // A set leaves the row order out of the comparison, so the checks do not depend on how the
        // list is sorted.
        std::set<std::u16string> ids;
        for (int row = 0; row < dialog.List().GetItemCount(); ++row) {
            const std::u16string id = dialog.List().GetItemText(row, dialog.List().IdColumn());
            // A row whose id is empty or only blanks is a category line: find_first_not_of answers
            // npos for both.
            if (id.find_first_not_of(u' ') != std::u16string::npos)
                ids.insert(id);
        }
        return ids;
    }
    // Only the top-level items are searched. A folder below another one is reported as missing,
    // and the test carries on after that failure because ADD_FAILURE is not fatal.
    void SelectFolder(CIHMDlg& dialog, const std::u16string& name) {
        CTreeCtrl& tree = dialog.Tree();
        for (HTREEITEM item = tree.GetRootItem(); item != nullptr; item = tree.GetNextSiblingItem(item)) {
            if (tree.GetItemText(item) == name) {
                tree.SelectItem(item);
                // The queue is drained so that whatever the change of selection posted has been
                // handled before the caller sends its command.
                driver_.RunUntilIdle();
                return;
            }
        }
        ADD_FAILURE() << "no folder of that name";
    }
};

// The main window over the mail view, with a controller over the store as the program's.
struct MailViewWindow {
    // The global manager points at this object's own member, so it is valid only as long as the
    // struct lives. The mail view is asked for only once the window exists.
    explicit MailViewWindow(tvnDB::CDB* store) {
        controller.SetCurrentDB(store);
        gActionManager = &controller;
        created = dialog.Create(MainWindowTemplate) != FALSE;
        if (created)
            dialog.OnEmail(1);
    }
    // This body runs before the members are destroyed, so the window closes while the controller
    // is still alive, and the global pointer is cleared before the controller goes.
    ~MailViewWindow() {
        if (dialog.GetSafeHwnd() != nullptr)
            dialog.DestroyWindow();
        gActionManager = nullptr;
    }
    // The controller is declared before the dialog. Members are destroyed in reverse order, so the
    // dialog object never outlives it.
    ActionManager controller;
    CIHMDlg dialog;
    // A constructor cannot use the fatal assertions, which return from the function. The outcome
    // is kept here, and the test must assert it before it touches the dialog.
    bool created = false;
};

// A real POP3 server on the loopback with mail for alice.
class SendAllTest : public MainWindowCommandsTest {
protected:
    // The subject is the mark by which the tests recognise this mail among those the fixture
    // already put into the inbox.
    SendAllTest() {
        StartWinsock();
        server_.Deliver("From: bob@example.org\r\nTo: alice@example.org\r\nSubject: From the server\r\n"
                        "Message-ID: <one@example.org>\r\n\r\nhello\r\n");
    }
    // The server's unencrypted port and the SSL flag 0 belong together and must be changed
    // together. The password is a parameter so that a test can store an account with an empty one.
    CPOPAccountItem Account(const std::string& password) {
        CPOPAccountItem account;
        account.SetcAccountName("Alice at home");
        account.SetcServerName("127.0.0.1");
        account.SetcPort(server_.plainPort);
        account.SetcSSLFlag(0);
        account.SetcUserName("alice");
        account.SetcPassword(password);
        account.SetLeaveOnServer(1);
        return account;
    }

    // Members are built in the order of declaration, and the server takes its certificate file
    // from this one, so the certificates must stay first.
    tvn::loopback::TestCertificates certificates_{root_.path() / "certificates"};
    tvn::mailtest::Dovecot server_{root_.path() / "server", certificates_.ServerFile()};
};

TEST_F(SendAllTest, SendAllReceivesOnlyInTheMailViewWithMailSynchronisedAndNotFromTheOutbox) {
    ASSERT_EQ(Accounts()->InsertAccount(Account("right password")), 0);
    struct Case {
        const char* what;
        bool syncMail;
        int view;
        const char16_t* folder;
        bool received;
        // The dialogs a case is to raise, each answered with OK. The list is empty in these rows,
        // so any dialog at all makes the comparison fail.
        std::vector<int> dialogs;
    } cases[] = {
        {"contacts shown", true, 4, nullptr, false, {}},
        {"mail not synchronised", false, 2, nullptr, false, {}},
        {"outbox chosen", true, 2, u"Outbox", false, {}},
        {"trash chosen", true, 2, u"Deleted Items", true, {}},
    };
    // The store is shared by the cases, and mail once received stays in the inbox. The receiving
    // case therefore comes last: placed earlier, it would make the cases after it count 1 where
    // they expect 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        profile_->GetSyncOption()->SetSyncMail(c.syncMail);
        // The driver's record of dialogs grows over the whole test. Its length is noted here so
        // that only the part added by this case is compared below.
        const std::size_t shownBefore = driver_.DialogsShown().size();
        ActionManager controller;
        controller.SetCurrentDB(Store());
        gActionManager = &controller;
        for (int dialog : c.dialogs)
            driver_.WhenDialogAppears(dialog, IDOK);
        {
            // The inner scope ends the window before the global manager is cleared and the
            // controller leaves its own scope.
            CIHMDlg dialog;
            ASSERT_TRUE(dialog.Create(MainWindowTemplate));
            if (c.view == 4)
                dialog.OnContact(1);
            else
                dialog.OnEmail(1);
            if (c.folder != nullptr)
                SelectFolder(dialog, c.folder);
            // The same command is sent in each case. Only the view, the option and the chosen
            // folder decide whether anything is fetched.
            dialog.SendMessage(WM_COMMAND, 32808, 0);
            driver_.RunUntilIdle();
            EXPECT_EQ(SubjectsIn(u"INBOX").count(u"From the server"), c.received ? 1u : 0u);
            EXPECT_EQ(OpenReports().size(), c.received ? 1u : 0u);
            // The busy count and the receiving mark must be back at rest both after a reception
            // and after a command that declined to receive.
            EXPECT_EQ(manager_.cBusy, 0);
            EXPECT_FALSE(MailTransfer().receiving);
            CloseReports();
            dialog.DestroyWindow();
        }
        gActionManager = nullptr;
        EXPECT_EQ(std::vector<int>(driver_.DialogsShown().begin() + shownBefore, driver_.DialogsShown().end()),
                  c.dialogs);
        EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    }
}

// The account's way through the program: set up from the menu's incoming email settings
// with a port where no server listens, received with the refusal told as such, corrected
// in the same settings, received, and removed there.
TEST_F(SendAllTest, AnAccountSetUpCorrectedAndRemovedFromTheMenuIsReceivedAsItStands) {
    const auto type = [](HWND page, int id, const std::u16string& text) {
        SetDlgItemTextW(page, id, reinterpret_cast<LPCWSTR>(text.c_str()));
    };
    // What the report says of the account, or the empty text when no report shows.
    const auto reported = [&]() -> std::u16string {
        // The report is modeless, so the queue is drained before looking for it. Anything but
        // exactly one report gives the empty text, two of them included.
        driver_.RunUntilIdle();
        const std::vector<CPopProgress*> reports = OpenReports();
        if (reports.size() != 1)
            return u"";
        char16_t text[512] = {};
        // The row is the message's wParam, 0 for the first account, and iSubItem 1 is the second
        // column, where the outcome is written.
        LVITEMW item{};
        item.iSubItem = 1;
        item.pszText = text;
        item.cchTextMax = 512;
        SendMessageW(GetDlgItem(reports.front()->GetSafeHwnd(), PopProgressList), LVM_GETITEMTEXTW, 0,
                     reinterpret_cast<LPARAM>(&item));
        // The report is closed once it is read, so the one opened by the next reception is again
        // the only one. The text is already in the local buffer by then.
        CloseReports();
        return text;
    };
    const std::u16string closedPort = platform::Utf8ToUtf16(std::to_string(tvn::mailtest::FreePort()));
    MailViewWindow window(Store());
    ASSERT_TRUE(window.created);
    CIHMDlg& dialog = window.dialog;

    // The list and the form for a single account share one template id. The second answer is
    // therefore registered from inside the first, just before the button that opens the form.
    driver_.WhenDialogAppears(PopTemplate, [&](HWND list) {
        driver_.WhenDialogAppears(PopTemplate, [&](HWND single) {
            type(single, PopAccountName, u"Alice at home");
            type(single, PopServer, u"127.0.0.1");
            type(single, PopLogin, u"alice");
            type(single, PopPassword, u"right password");
            driver_.ClickItem(single, PopMoreSettings);
            // The port is filled in after the button for more settings has been pressed. The
            // correction further down keeps the same order.
            type(single, PopPort, closedPort);
            driver_.ClickItem(single, IDOK);
        });
        driver_.ClickItem(list, PopAdd);
        // The close is posted, not sent, so that this handler returns before the dialog it was
        // called for begins to close.
        PostMessageW(list, WM_CLOSE, 0, 0);
    });
    // The call returns only when the settings dialog has ended, so the store can be read straight
    // afterwards.
    dialog.SendMessage(WM_COMMAND, 32821, 0);
    std::list<CPOPAccountItem> accounts;
    ASSERT_EQ(Accounts()->GetListPOPAccount(accounts), 0);
    ASSERT_EQ(accounts.size(), 1u);
    dialog.SendMessage(WM_COMMAND, 32808, 0);
    // The text is compared through its message number, so the check holds whatever the wording:
    // 1382 is expected for the refused connection, 1303 below for the mail that came in.
    EXPECT_EQ(reported(), CDialogFather::MessageText(1382));
    EXPECT_EQ(SubjectsIn(u"INBOX").count(u"From the server"), 0u);

    // Corrected: the list shows the account, its port is put right.
    driver_.WhenDialogAppears(PopTemplate, [&](HWND list) {
        // With one account stored, the list dialog shows its fields directly, so the port is put
        // right there without opening the single form again.
        driver_.ClickItem(list, PopMoreSettings);
        type(list, PopPort, platform::Utf8ToUtf16(std::to_string(server_.plainPort)));
        driver_.ClickItem(list, IDOK);
    });
    dialog.SendMessage(WM_COMMAND, 32821, 0);
    dialog.SendMessage(WM_COMMAND, 32808, 0);
    EXPECT_EQ(reported(), CDialogFather::MessageText(1303));
    EXPECT_EQ(SubjectsIn(u"INBOX").count(u"From the server"), 1u);

    // Removed: the account chosen in the list and taken away.
    driver_.WhenDialogAppears(PopTemplate, [&](HWND list) {
        // The message carries row 0 in its wParam, the only account there is. Without the bit in
        // stateMask the control would ignore the state.
        LVITEMW state{};
        state.stateMask = LVIS_SELECTED;
        state.state = LVIS_SELECTED;
        SendMessageW(GetDlgItem(list, PopAccountList), LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&state));
        driver_.ClickItem(list, PopRemove);
        PostMessageW(list, WM_CLOSE, 0, 0);
    });
    dialog.SendMessage(WM_COMMAND, 32821, 0);
    // The list still holds the account read earlier. It is emptied first so that the check below
    // does not depend on whether the call clears what it is given.
    accounts.clear();
    ASSERT_EQ(Accounts()->GetListPOPAccount(accounts), 0);
    EXPECT_TRUE(accounts.empty());
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

TEST_F(SendAllTest, AnAccountWithoutPasswordIsAskedForItAndARefusalReceivesNothing) {
    // The account is complete except for its password, so the password is the one thing left to
    // ask for.
    ASSERT_EQ(Accounts()->InsertAccount(Account("")), 0);
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnEmail(1);
    // Its Cancel button removes accounts: the prompt is left through its close box.
    driver_.WhenDialogAppears(PopTemplate, [](HWND prompt) { PostMessageW(prompt, WM_CLOSE, 0, 0); });
    dialog.ReceiveMail(0);
    // The inbox may hold the fixture's own mails. What matters is that the server's mail is not
    // among them.
    EXPECT_TRUE(SubjectsIn(u"INBOX").empty() || SubjectsIn(u"INBOX").count(u"From the server") == 0);
    EXPECT_EQ(driver_.DialogsShown(), std::vector<int>{PopTemplate});

    // Given in its dialog, the password lets the account be received.
    driver_.WhenDialogAppears(PopTemplate, [](HWND prompt) {
        // The password is typed into the prompt and OK is sent at once. The account's other fields
        // stay as they were stored.
        SetDlgItemTextW(prompt, PopPassword, u"right password");
        SendMessageW(prompt, WM_COMMAND, IDOK, 0);
    });
    dialog.ReceiveMail(0);
    driver_.RunUntilIdle();
    EXPECT_EQ(SubjectsIn(u"INBOX").count(u"From the server"), 1u);
    // No report was closed between the two receptions, so finding exactly one shows that the
    // refused attempt opened none.
    EXPECT_EQ(OpenReports().size(), 1u) << "a refused password reports nothing";
    dialog.DestroyWindow();
}

TEST_F(MainWindowCommandsTest, WithoutAccountTheFirstReceptionAsksForOneAndACancelDoesNothingMore) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    driver_.WhenDialogAppears(PopTemplate, [](HWND prompt) { PostMessageW(prompt, WM_CLOSE, 0, 0); });
    // The timer message is sent by hand, so the test does not wait for the clock.
    dialog.SendMessage(WM_TIMER, 1, 0);
    driver_.RunUntilIdle();
    EXPECT_EQ(driver_.DialogsShown(), std::vector<int>{PopTemplate});
    EXPECT_TRUE(OpenReports().empty());
    EXPECT_FALSE(MailTransfer().receiving);
    dialog.DestroyWindow();
}

// No account is stored here, so a reception that did start would raise the account dialog, as the
// test before shows. An empty list of dialogs therefore proves that none started.
TEST_F(MainWindowCommandsTest, TheTimerStartsNoReceptionWhileMailIsSentOrReceived) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    struct Case {
        const char* what;
        bool sending;
        bool receiving;
    } cases[] = {{"sending", true, false}, {"receiving", false, true}};
    for (const Case& c : cases) {
        // The marks are set directly, with no transfer behind them, because they are what is being
        // tested as the timer's guard.
        MailTransfer().sending = c.sending;
        MailTransfer().receiving = c.receiving;
        dialog.SendMessage(WM_TIMER, 1, 0);
        driver_.RunUntilIdle();
        EXPECT_TRUE(driver_.DialogsShown().empty()) << c.what;
    }
    MailTransfer() = MailTransferState{};
    dialog.DestroyWindow();
}

TEST_F(MainWindowCommandsTest, MoveTakesTheSelectedMailsIntoTheChosenFolderOrAsksForASelection) {
    MailViewWindow window(Store());
    ASSERT_TRUE(window.created);
    CIHMDlg& dialog = window.dialog;
    // Nothing selected: message 562.
    dialog.List().SetItemState(-1, 0, LVIS_SELECTED);
    // Row -1 addresses every row at once, so the line above clears whatever selection the view
    // made when it was filled. The assertion makes sure the command really meets an empty
    // selection.
    ASSERT_EQ(dialog.List().GetSelectedCount(), 0u);
    driver_.WhenDialogAppears(118, IDOK);
    dialog.SendMessage(WM_COMMAND, 32822, 0);
    EXPECT_EQ(driver_.DialogsShown(), std::vector<int>{118});

    // The row is found by its id because its position depends on the sorting. -1 stands for not
    // found and must not reach SetItemState, where it would select every row.
    int row = -1;
    for (int at = 0; at < dialog.List().GetItemCount(); ++at) {
        if (dialog.List().GetItemText(at, dialog.List().IdColumn()) == u"mail2")
            row = at;
    }
    ASSERT_NE(row, -1);
    dialog.List().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
    // A cancelled choice moves nothing.
    driver_.WhenDialogAppears(ExportTemplate, IDCANCEL);
    // The selection survives the cancelled choice, so the same command can be sent again below
    // without choosing the row anew.
    dialog.SendMessage(WM_COMMAND, 32822, 0);
    EXPECT_TRUE(ParentOf(u"mail2") == u"INBOX");
    driver_.WhenDialogAppears(ExportTemplate,
                              [this](HWND chooser) { ChooseFolderAndConfirm(driver_, chooser, ExportTree, u"Deleted Items"); });
    dialog.SendMessage(WM_COMMAND, 32822, 0);
    driver_.RunUntilIdle();
    EXPECT_TRUE(ParentOf(u"mail2") == u"TRASH");
    // A mail that was not selected stays where it was, so the move took the selection and not the
    // whole folder.
    EXPECT_TRUE(ParentOf(u"mail1") == u"INBOX");
    EXPECT_EQ(ListIds(dialog), (std::set<std::u16string>{u"mail0", u"mail1"}));
    EXPECT_EQ(manager_.cBusy, 0);
}

TEST_F(MainWindowCommandsTest, MoveFolderMovesTheRightClickedFolderIntoTheChosenOneOrSaysWhyNot) {
    // Top-level folders stay where they are: the one moved lies below the inbox.
    Folder(u"PROJECTS", u"INBOX", u"Projects", 2, 0);
    ActionManager controller;
    controller.SetCurrentDB(Store());
    gActionManager = &controller;
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnEmail(1);
    // Looks at the top level and one level below it, which is enough both before the move (under
    // the inbox) and after it (under the deleted items). Should a name occur twice, the last match
    // wins.
    auto item = [&](const std::u16string& name) {
        HTREEITEM found = nullptr;
        for (HTREEITEM at = dialog.Tree().GetRootItem(); at != nullptr; at = dialog.Tree().GetNextSiblingItem(at)) {
            // Expanding matters for more than the search: GetItemRect fails for an item whose
            // parent is collapsed, and the right click needs that rectangle.
            dialog.Tree().Expand(at, TVE_EXPAND);
            for (HTREEITEM child = dialog.Tree().GetChildItem(at); child != nullptr;
                 child = dialog.Tree().GetNextSiblingItem(child)) {
                if (dialog.Tree().GetItemText(child) == name)
                    found = child;
            }
            if (dialog.Tree().GetItemText(at) == name)
                found = at;
        }
        return found;
    };
    // The assertions leave only this lambda, so the checks after a call still run when the click
    // itself failed.
    auto rightClickMove = [&](const std::u16string& folder) {
        RECT place{};
        ASSERT_TRUE(dialog.Tree().GetItemRect(item(folder), &place, TRUE));
        // The menu holds the thread in its own loop until something is chosen, so the command to
        // pick is registered before the click.
        driver_.WhenPopupMenuAppears(32830);
        // The rectangle covers the item's text only, as asked with TRUE, so 4 pixels in from its
        // corner lies on the text. A click beside it might not count as a hit on the item.
        ASSERT_TRUE(driver_.RightClick(dialog.Tree().GetSafeHwnd(), POINT{place.left + 4, place.top + 4}));
        driver_.RunUntilIdle();
    };
    // The parent is read from the store by the folder's id, so it can disagree with what the tree
    // displays. Both are checked after the move.
    auto folderParent = [&](const std::u16string& id) {
        CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(id);
        int state = 0;
        Store()->SearchItem(&folder, &state, 1);
        return folder.GetIdParent();
    };
    // A default folder's entry is greyed: nothing is asked, nothing moves.
    rightClickMove(u"Inbox");
    EXPECT_TRUE(driver_.DialogsShown().empty());
    EXPECT_TRUE(folderParent(u"INBOX") == u"ROOT");
    // The entry is back for the next folder, which goes in the store and in the tree.
    driver_.WhenDialogAppears(ExportTemplate, [this](HWND chooser) {
        ChooseFolderAndConfirm(driver_, chooser, ExportTree, u"Deleted Items");
    });
    rightClickMove(u"Projects");
    EXPECT_TRUE(folderParent(u"PROJECTS") == u"TRASH");
    // The item is looked up again, because a tree item that changes parent is inserted anew and a
    // handle from before the move would be stale.
    ASSERT_NE(item(u"Projects"), nullptr);
    EXPECT_EQ(dialog.Tree().GetItemText(dialog.Tree().GetParentItem(item(u"Projects"))), u"Deleted Items");
    // One chooser over both attempts: the click on the inbox asked nothing, the one on the project
    // folder asked once.
    EXPECT_EQ(driver_.DialogsShown(), std::vector<int>{ExportTemplate});
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    EXPECT_EQ(driver_.UnexpectedPopupMenus(), 0);
    dialog.DestroyWindow();
    gActionManager = nullptr;
}

// The files of a folder and its sub-folders, in order.
std::vector<fs::path> FilesBelow(const fs::path& folder) {
    // The error_code overloads keep a missing or unreadable folder from throwing. The walk ends at
    // the first error and returns what was found so far, which is nothing for a missing folder.
    std::vector<fs::path> files;
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(folder, error);
         !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
        if (entry->is_regular_file(error))
            files.push_back(entry->path());
    }
    // The directory iterator promises no order, so the list is sorted to be the same from one run
    // to the next.
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(MainWindowCommandsTest, ResetDataEndsWith101010OnlyAfterTwoYes) {
    const fs::path folder = platform::ToLinuxPath(profile_->GetPath());
    ASSERT_TRUE(fs::exists(folder));
    ActionManager controller;
    controller.SetCurrentDB(Store());
    gActionManager = &controller;
    const std::vector<fs::path> before = FilesBelow(folder);
    // Without this check an empty list would make the loop over the files pass without testing
    // anything.
    ASSERT_FALSE(before.empty());
    {
        // No one to ask: the unanswered questions are a No, the window stays, the data too.
        CIHMDlg dialog;
        // DoModal does not return until the window ends, so everything done to the window has to
        // happen in this handler, which is registered beforehand.
        driver_.WhenDialogAppears(MainWindowTemplate, [](HWND window) {
            SendMessageW(window, WM_COMMAND, 32797, 0);
            // The command was sent, not posted, so the reset has run its whole course when the
            // window is checked here.
            EXPECT_TRUE(IsWindow(window));
            PostMessageW(window, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        for (const fs::path& file : before)
            EXPECT_TRUE(fs::exists(file)) << file;
    }
    DialogUserWarnings warnings;
    // From here on the questions become message boxes the driver can answer. The sink is a local
    // object, so it is unregistered at the end of the test before it goes out of scope.
    RegisterUserWarnings(&warnings);
    {
        // The second question answered No: the window stays, the data too.
        CIHMDlg dialog;
        driver_.WhenDialogAppears(MainWindowTemplate, [this](HWND window) {
            // Both questions use the same box template. The answers are used in the order they
            // were registered: Yes to the first, No to the second.
            driver_.WhenDialogAppears(118, MessageAnswer(IDYES));
            driver_.WhenDialogAppears(118, MessageAnswer(IDNO));
            SendMessageW(window, WM_COMMAND, 32797, 0);
            EXPECT_TRUE(IsWindow(window));
            PostMessageW(window, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_TRUE(fs::exists(folder));
    }
    SetApplication(&application_);
    {
        CIHMDlg dialog;
        driver_.WhenDialogAppears(MainWindowTemplate,
                                  [](HWND window) { PostMessageW(window, WM_COMMAND, 32797, 0); });
        driver_.WhenDialogAppears(118, MessageAnswer(IDYES));
        driver_.WhenDialogAppears(118, MessageAnswer(IDYES));
        // After the two questions a third box follows that only needs an OK. Without an answer for
        // it the modal loop would stay open.
        driver_.WhenDialogAppears(118, MessageAnswer(IDOK));
        EXPECT_EQ(dialog.DoModal(), 101010);
    }
    // The record tells the three runs apart: the window alone, the window with two boxes, the
    // window with three, which makes eight entries.
    EXPECT_EQ(driver_.DialogsShown(),
              (std::vector<int>{MainWindowTemplate, MainWindowTemplate, 118, 118, MainWindowTemplate, 118, 118, 118}));
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    gActionManager = nullptr;
    RegisterUserWarnings(nullptr);
    EXPECT_FALSE(fs::exists(folder / "profile.option")) << "the profile's data went";
    EXPECT_EQ(manager_.cBusy, 0);
}

// The wrong attempt comes first on purpose. Once the right one has succeeded, the old password no
// longer opens the profile, and the second case could not start from it.
TEST_F(MainWindowCommandsTest, ChangePasswordChangesItOnlyWithTheRightOldOne) {
    struct Case {
        const char16_t* old;
        bool changed;
    } cases[] = {{u"wrong one", false}, {u"pw", true}};
    for (const Case& c : cases) {
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        driver_.WhenDialogAppears(ContainerTemplate, [&c, this](HWND container) {
            if (!c.changed)
                driver_.WhenDialogAppears(118, IDOK); // the wrong old password is said so
            // The page with the fields is a child window of the container. It is found by its
            // class because the container may hold other children too.
            HWND page = nullptr;
            for (HWND child = GetWindow(container, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
                if (dynamic_cast<CCreatePassWord*>(CWnd::FromHandlePermanent(child)) != nullptr)
                    page = child;
            }
            ASSERT_NE(page, nullptr);
            // 1017 takes the old password. 1014 and 1015 take the new one twice and must agree.
            SetDlgItemTextW(page, 1017, c.old);
            SetDlgItemTextW(page, 1014, u"new password 1");
            SetDlgItemTextW(page, 1015, u"new password 1");
            SendMessageW(page, WM_COMMAND, IDOK, 0);
            // A successful change may already have closed the container. After the wrong password
            // it is still open and has to be closed, or the command would not return.
            if (IsWindow(container))
                PostMessageW(container, WM_CLOSE, 0, 0);
        });
        dialog.SendMessage(WM_COMMAND, 32800, 0);
        driver_.RunUntilIdle();
        EXPECT_EQ(manager_.cBusy, 0);
        dialog.DestroyWindow();
        // Both passwords are tried on the files, and just one of them may open them. That catches
        // a change that did not reach the disk as well as one made despite the wrong old password.
        EXPECT_EQ(Opens(u"new password 1"), c.changed);
        EXPECT_EQ(Opens(u"pw"), !c.changed);
    }
}

TEST_F(MainWindowCommandsTest, TheFolderComboListsSynchronisedFoldersAndTheCategoryComboFilters) {
    profile_->GetSyncOption()->SetSyncOutlook(1);
    Folder(u"C1", u"ROOT", u"Family", 4, 0);
    Folder(u"C2", u"ROOT", u"Work", 4, 0);
    // A contact folder not chosen for synchronisation.
    CSuperItem unchosen(tvnItem::kKindFolder);
    unchosen.SetcId(u"C3");
    unchosen.SetcIdParent(u"ROOT");
    dynamic_cast<tvnItem::CFolder*>(unchosen.GetItem())->SetcNom(u"Not chosen");
    dynamic_cast<tvnItem::CFolder*>(unchosen.GetItem())->SetcItemType(4);
    // The folder is inserted straight into the store instead of through the fixture's helper. Its
    // contact must show up neither in the list nor through the category filter.
    ASSERT_EQ(Store()->InsertItem(&unchosen), 0);
    // One text can name several categories, split at the semicolon. Together with the blanks
    // around the next contact's category this has to give just two entries, Friends and Golf.
    AddContact(u"ann", u"C1", u"Ann", u"Friends; Golf");
    AddContact(u"bob", u"C2", u"Bob", u" Golf ");
    AddContact(u"cy", u"C3", u"Cy", u"Friends");
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnContact(1);
    CComboBox* folders = static_cast<CComboBox*>(dialog.GetDlgItem(1142));
    CComboBox* categories = static_cast<CComboBox*>(dialog.GetDlgItem(1141));
    ASSERT_TRUE(folders->IsWindowVisible());
    ASSERT_TRUE(categories->IsWindowVisible());
    auto entries = [](CComboBox* combo) {
        std::vector<std::u16string> texts;
        for (int i = 0; i < combo->GetCount(); ++i) {
            std::u16string text;
            combo->GetLBText(i, text);
            texts.push_back(text);
        }
        return texts;
    };
    std::vector<std::u16string> folderEntries = entries(folders);
    // Three entries: the line for all folders and the two synchronised ones. The third folder is
    // in the store but must not be offered.
    ASSERT_EQ(folderEntries.size(), 3u);
    EXPECT_TRUE(folderEntries[0] == CDialogFather::MessageText(596));
    EXPECT_EQ(std::set<std::u16string>(folderEntries.begin() + 1, folderEntries.end()),
              (std::set<std::u16string>{u"Family", u"Work"}));
    // The order of the folders after the first entry is not fixed by the test, so the position is
    // looked up by name. A missing name gives the list's size, which is no valid entry.
    auto position = [&](const std::u16string& name) {
        return static_cast<int>(std::find(folderEntries.begin(), folderEntries.end(), name) - folderEntries.begin());
    };
    EXPECT_EQ(folders->GetCurSel(), 0);
    EXPECT_EQ(ListIds(dialog), (std::set<std::u16string>{u"ann", u"bob"}));
    EXPECT_EQ(entries(categories),
              (std::vector<std::u16string>{CDialogFather::MessageText(294), u"Friends", u"Golf"}));

    // Position 1 of the category combo is Friends, since entry 0 stands for all of them. Only ann
    // is expected, although cy bears the same category, because cy's folder is not synchronised.
    struct Case {
        const char* what;
        int combo;
        int position;
        std::set<std::u16string> rows;
    } cases[] = {
        {"one folder", 1142, position(u"Work"), {u"bob"}},
        {"all folders again", 1142, 0, {u"ann", u"bob"}},
        {"one category", 1141, 1, {u"ann"}},
        {"all categories", 1141, 0, {u"ann", u"bob"}},
    };
    // The cases share one window, and each filter is taken back by the row after it, so the folder
    // choice does not narrow the category cases.
    for (const Case& c : cases) {
        auto* combo = static_cast<CComboBox*>(dialog.GetDlgItem(c.combo));
        combo->SetCurSel(c.position);
        // SetCurSel changes the selection without notifying the parent, so the notification a
        // user's choice would cause is sent by hand.
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(c.combo, CBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(combo->GetSafeHwnd()));
        driver_.RunUntilIdle();
        EXPECT_EQ(ListIds(dialog), c.rows) << c.what;
    }
    // The folder chosen is remembered for the contacts when they are shown again.
    folders->SetCurSel(position(u"Family"));
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(1142, CBN_SELCHANGE), reinterpret_cast<LPARAM>(folders->GetSafeHwnd()));
    dialog.OnEmail(1);
    // The mail view hides the combo, so the choice has to be restored when the contacts come back,
    // both in the combo and in the rows.
    EXPECT_FALSE(folders->IsWindowVisible());
    dialog.OnContact(1);
    EXPECT_EQ(folders->GetCurSel(), position(u"Family"));
    EXPECT_EQ(ListIds(dialog), std::set<std::u16string>{u"ann"});
    EXPECT_EQ(manager_.cBusy, 0);
    dialog.DestroyWindow();
}

TEST_F(MainWindowCommandsTest, OnlinePagesOfThePlugInOpenInTheBrowserOnlyOverHttps) {
    void* plugin = dlopen(FAKE_NUBILO_FOLDER "/libNubilo.so", RTLD_NOW);
    ASSERT_NE(plugin, nullptr);
    // The library is not linked in, so its reset function is found by name. The loader keeps one
    // copy of a library per process, so the reset acts on the same state that any other user of
    // that file sees.
    reinterpret_cast<void (*)()>(dlsym(plugin, "FakeNubiloReset"))();
    application_.SetProgramFolder(platform::ToWindowsPath(fs::path(FAKE_NUBILO_FOLDER)));
    // The browser is a script that writes down the address it was given.
    const fs::path opened = root_.path() / "opened.txt";
    const fs::path browser = root_.path() / "browser.sh";
    // The script appends one line for each start, so the file shows how often the browser was
    // opened as well as with what. If it was never started there is no file at all.
    std::ofstream(browser) << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
    fs::permissions(browser, fs::perms::owner_all);
    SetBrowserProgram(u"iexplore.exe", browser);
    // Waiting for the browser to finish makes the file complete by the time it is read.
    WaitForBrowsersForTests(true);
    CDefaultBrowser::GetBrowser(u"", u"");
    ActionManager controller;
    gActionManager = &controller;
    controller.SetOnlineSettingsFolder(profile_->GetOnlineDataPath());
    ASSERT_FALSE(controller.WriteOnlineSettings(u"me", u"pw", true, true, 2));
    SetUpdateOnlineProviderForTests(2);
    controller.KessaroMigration();
    // A branding that is already installed is left alone. The flag makes sure that the test
    // removes at the end only what it put there itself.
    const bool ownBranding = GetBrandingDealer() == nullptr;
    if (ownBranding)
        SetBrandingDealer(std::make_unique<TolvaneProBranding>(1, false));
    const std::u16string site = GetBrandingDealer()->GetWebSiteAddress();
    // The relative page inherits the scheme of this address, so the case that expects it to open
    // makes sense only if the address is https.
    ASSERT_EQ(site.rfind(u"https://", 0), 0u);
    {
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        struct Case {
            const char* what;
            int kind;
            std::u16string page;
            bool opens;
        } cases[] = {
            {"relative: after the online application", 0, site + (site.back() == u'/' ? u"" : u"/") + u"search/files",
             true},
            {"absolute https", 1, u"https://account.example.org/mine", true},
            {"plain http", 3, u"http://shop.example.org/more", false},
            {"a kind the plug-in leaves", 2, u"", false},
        };
        // A page over plain http is still returned by the query but not opened, so the address and
        // the opening are checked separately. The expected relative page has exactly one slash
        // between the site and its path.
        for (const Case& c : cases) {
            EXPECT_TRUE(dialog.GetKessaroWebPage(c.kind) == c.page) << c.what;
            // Lines from an earlier case must not count. When nothing opens, the file stays
            // missing, the stream fails and the line remains empty, which is the value expected
            // then.
            fs::remove(opened);
            dialog.ShowKessaroWebPage(c.kind);
            std::ifstream in(opened);
            std::string line;
            std::getline(in, line);
            EXPECT_EQ(line, c.opens ? platform::Utf16ToUtf8(c.page) : "") << c.what;
        }
        // The menu's entries ask for the search and buy-more-space pages.
        fs::remove(opened);
        dialog.SendMessage(WM_COMMAND, 32866, 0);
        dialog.SendMessage(WM_COMMAND, 32867, 0);
        std::ifstream in(opened);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, platform::Utf16ToUtf8(cases[0].page));
        // Two commands were sent, but the page for buying space is plain http, so a single line is
        // all the script may have written.
        EXPECT_FALSE(std::getline(in, line));
        dialog.DestroyWindow();
    }
    // The browser program, the provider and the branding are process-wide. They are put back here
    // so that later tests do not start this script.
    gActionManager = nullptr;
    CDefaultBrowser::ClearBrowsers();
    WaitForBrowsersForTests(false);
    SetBrowserProgram(u"iexplore.exe", {});
    SetUpdateOnlineProviderForTests(std::nullopt);
    if (ownBranding)
        SetBrandingDealer(nullptr);
}

// A save or a delete refills the contact list: the user stays where they were, on the
// same contact, or on the next one when theirs went.
TEST_F(MainWindowCommandsTest, TheContactListKeepsItsPlaceAcrossASaveAndADelete) {
    profile_->GetSyncOption()->SetSyncContact(true);
    Folder(u"CONTACTS", u"ROOT", u"Contacts", 4, 9);
    // The number is padded to two digits, so 7 becomes c07 and the order of the texts is the order
    // of the numbers. That is what makes c51 the neighbour of c50. It holds up to 99.
    const auto id = [](int number) {
        return u"c" + std::u16string(1, static_cast<char16_t>(u'0' + number / 10)) +
               std::u16string(1, static_cast<char16_t>(u'0' + number % 10));
    };
    // Sixty rows are meant to be more than the window shows at once. The check on the top row
    // below confirms that the list did scroll.
    for (int number = 0; number < 60; ++number)
        AddContact(id(number), u"CONTACTS", u"Contact " + id(number), u"");
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnContact(1);
    CMainList& list = dialog.List();
    const auto rowOf = [&](const std::u16string& wanted) {
        for (int row = 0; row < list.GetItemCount(); ++row)
            if (list.GetItemText(row, list.IdColumn()) == wanted)
                return row;
        return -1;
    };
    // The search begins at -1, before the first row, and goes on from each hit until -1 says there
    // are no more, so a second selected row would show up as an extra id.
    const auto selectedIds = [&] {
        std::vector<std::u16string> ids;
        for (int row = list.GetNextItem(-1, LVNI_SELECTED); row != -1; row = list.GetNextItem(row, LVNI_SELECTED))
            ids.push_back(list.GetItemText(row, list.IdColumn()));
        return ids;
    };
    const int chosen = rowOf(id(50));
    ASSERT_GE(chosen, 0);
    list.SetItemState(chosen, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    list.EnsureVisible(chosen, FALSE);
    const int top = list.GetTopIndex();
    ASSERT_GT(top, 0) << "the list must be scrolled for the check to mean anything";

    // Saved from its window: the store changed, the list is filled again.
    CSuperItem saved(tvnItem::kKindContact);
    saved.SetcId(id(50));
    int state = 0;
    // The whole contact is read before one field is changed, so the update writes the other fields
    // back unchanged.
    ASSERT_EQ(Store()->SearchItem(&saved, &state, 1), 0);
    dynamic_cast<tvnItem::CContactItem*>(saved.GetItem())->SetcEmail1(u"fifty@example.org");
    // Made in the program and never synchronised: a delete takes it out of the store.
    saved.SetcState(32);
    ASSERT_EQ(Store()->UpdateItem(&saved, id(50), 1), 0);
    // The refill builds the rows anew, so the selection has to be found again by contact and the
    // scroll position set again, not merely left alone.
    dialog.RefreshMe(1);
    EXPECT_EQ(selectedIds(), std::vector<std::u16string>{id(50)});
    EXPECT_EQ(list.GetTopIndex(), top);

    // Deleted: the next contact is chosen, the list stays scrolled where it was.
    list.SetItemState(-1, 0, LVIS_SELECTED);
    // The row is looked up afresh, because a number from before the refill need not belong to the
    // same contact.
    list.SetItemState(rowOf(id(50)), LVIS_SELECTED, LVIS_SELECTED);
    dialog.RemoveItems();
    dialog.RefreshMe(1);
    EXPECT_EQ(rowOf(id(50)), -1);
    // The place is kept by neighbour: c50 is gone, so c51 is selected. The top row stays the same
    // because the deleted one lay below it.
    EXPECT_EQ(selectedIds(), std::vector<std::u16string>{id(51)});
    EXPECT_EQ(list.GetTopIndex(), top);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    dialog.DestroyWindow();
}

TEST_F(MainWindowCommandsTest, ACallWithSkypeTakesTheSelectedContactsNumberOrSaysThereIsNone) {
    // A Skype on the drive that writes down what it was asked.
    const fs::path drive = root_.path() / "drive";
    const fs::path called = root_.path() / "called.txt";
    fs::create_directories(drive / "skype");
    std::ofstream(drive / "skype" / "Skype.exe") << "#!/bin/sh\necho \"$@\" >> '" << called.string() << "'\n";
    fs::permissions(drive / "skype" / "Skype.exe", fs::perms::owner_all);
    // The controller is a single shared object. It is reset before it is given the drive, and
    // again at the end so that the path does not reach other tests.
    CServiceController::ResetForTests();
    CServiceController::GetInstance()->SetInstallPath(platform::ToWindowsPath(drive));
    Folder(u"CONTACTS", u"ROOT", u"Contacts", 4, 9);
    AddContact(u"bob", u"CONTACTS", u"Bob", u"");
    // This contact is built by hand because the fixture's helper sets no phone number. The number
    // is stored with blanks and must reach the program without them, as /callto:+447700900000.
    CSuperItem ada(tvnItem::kKindContact);
    ada.SetcId(u"ada");
    ada.SetcIdParent(u"CONTACTS");
    dynamic_cast<tvnItem::CContactItem*>(ada.GetItem())->SetcLastName(u"Ada");
    dynamic_cast<tvnItem::CContactItem*>(ada.GetItem())->SetcCellularPhone(u"+44 7700 900000");
    ASSERT_EQ(Store()->InsertItem(&ada), 0);
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnContact(1);
    struct Case {
        const char* what;
        const char16_t* selected;
        std::string call;
    } cases[] = {
        {"no contact selected", nullptr, ""},
        {"a contact without a number", u"bob", ""},
        {"a contact with one number", u"ada", "/callto:+447700900000"},
    };
    for (const Case& c : cases) {
        dialog.List().SetItemState(-1, 0, LVIS_SELECTED);
        // With no contact named the loop does not run at all, and the selection stays empty as
        // cleared above.
        for (int row = 0; c.selected != nullptr && row < dialog.List().GetItemCount(); ++row) {
            if (dialog.List().GetItemText(row, dialog.List().IdColumn()) == c.selected)
                dialog.List().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        }
        fs::remove(called);
        const std::size_t shownBefore = driver_.DialogsShown().size();
        // An empty expected call means that a message must say so instead. The same condition
        // decides below whether one dialog or none was shown.
        if (c.call.empty())
            driver_.WhenDialogAppears(118, MessageAnswer(IDOK)); // "Please select a contact with a phone number."
        dialog.SendMessage(WM_COMMAND, 32864, 0);
        driver_.RunUntilIdle();
        // The file was removed before the command, so it is missing when the program was not
        // started, and the line stays empty.
        std::ifstream in(called);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, c.call) << c.what;
        EXPECT_EQ(driver_.DialogsShown().size() - shownBefore, c.call.empty() ? 1u : 0u) << c.what;
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    dialog.DestroyWindow();
    CServiceController::ResetForTests();
}

// The Skype service's news of a call, as it reaches the main window.
std::vector<LPARAM>& CallNoticesSeen() {
    // A hook procedure is a plain function and cannot capture anything, so what it sees is kept in
    // this static. It outlives a case and has to be cleared before each use.
    static std::vector<LPARAM> seen;
    return seen;
}

LRESULT RecordCallNotices(int code, WPARAM wParam, LPARAM lParam) {
    // For this kind of hook the lParam points to a CWPSTRUCT. The hook sees messages on their way
    // to a window procedure by SendMessage, not those taken from the queue.
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_SERVICE_NOTICE && message->wParam == CIHMDlg::NoticeCall)
        CallNoticesSeen().push_back(message->lParam);
    // The message is passed on to the next hook in any case, so recording does not change what the
    // window receives.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// The main window hears the call it asked for: the Edit menu's call entry is greyed while
// the call is handed over, and can be used again afterwards, also when Skype took none.
TEST_F(MainWindowCommandsTest, ACallWithSkypeGreysTheCallEntryUntilTheCallIsHandedOrRefused) {
    const fs::path drive = root_.path() / "drive";
    fs::create_directories(drive / "skype");
    // The program does nothing and reports success, since this test looks at the notices and not
    // at the arguments.
    std::ofstream(drive / "skype" / "Skype.exe") << "#!/bin/sh\nexit 0\n";
    fs::permissions(drive / "skype" / "Skype.exe", fs::perms::owner_all);
    CServiceController::ResetForTests();
    CServiceController::GetInstance()->SetInstallPath(platform::ToWindowsPath(drive));
    Folder(u"CONTACTS", u"ROOT", u"Contacts", 4, 9);
    // Both numbers begin with the start notice. The one with the bracketed zero is then refused,
    // so the two ways a call can end are covered.
    const struct {
        const char16_t* number;
        std::vector<LPARAM> notices;
    } cases[] = {
        {u"+44 7700 900000", {EventCallStarted, EventCallHanded}},
        {u"+44 (0)7700 900000", {EventCallStarted, EventInstallFailed}}, // not a number Skype is given
    };
    int index = 0;
    for (const auto& test : cases) {
        CSuperItem contact(tvnItem::kKindContact);
        // The contacts of earlier cases stay in the store, so each case needs an id of its own.
        contact.SetcId(u"c" + platform::Utf8ToUtf16(std::to_string(index++)));
        contact.SetcIdParent(u"CONTACTS");
        dynamic_cast<tvnItem::CContactItem*>(contact.GetItem())->SetcLastName(u"Ada");
        dynamic_cast<tvnItem::CContactItem*>(contact.GetItem())->SetcCellularPhone(test.number);
        ASSERT_EQ(Store()->InsertItem(&contact), 0);
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        dialog.OnContact(1);
        for (int row = 0; row < dialog.List().GetItemCount(); ++row) {
            if (dialog.List().GetItemText(row, dialog.List().IdColumn()) == contact.GetId())
                dialog.List().SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        }
        CallNoticesSeen().clear();
        // The hook goes in just before the command and comes out right after it, so notices from
        // creating or filling the window are not recorded.
        HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, RecordCallNotices, nullptr, 0);
        dialog.SendMessage(WM_COMMAND, 32864, 0);
        driver_.RunUntilIdle();
        UnhookWindowsHookEx(hook);
        EXPECT_EQ(CallNoticesSeen(), test.notices) << platform::Utf16ToUtf8(test.number);
        CMenu* edit = dialog.MainMenu().GetSubMenu(1);
        ASSERT_NE(edit, nullptr);
        // A missing entry would answer with all bits set, so this check fails as well if the
        // command is no longer in that menu.
        EXPECT_EQ(edit->GetMenuState(32864, MF_BYCOMMAND) & MF_GRAYED, 0u) << platform::Utf16ToUtf8(test.number);
        EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
        dialog.DestroyWindow();
    }
    CServiceController::ResetForTests();
}

TEST_F(MainWindowCommandsTest, TheMenusCommandsGetTheirPicturesFromTheWindowsImageList) {
    // The pictures are registered for the whole process. Those left by an earlier window would let
    // the checks pass without this window having registered any.
    CMenuImages::RemoveAll();
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    struct Case {
        UINT command;
        int image;
    } cases[] = {{32799, 13}, {32785, 15}, {32837, 45}, {57670, 50}, {32851, 29}};
    // The list of the first command serves as the reference: the other commands must point to the
    // same one, each with its own index.
    std::optional<CMenuImages::Image> exit = CMenuImages::ImageOf(32799);
    ASSERT_TRUE(exit.has_value());
    EXPECT_NE(exit->images, nullptr);
    for (const Case& c : cases) {
        const std::optional<CMenuImages::Image> image = CMenuImages::ImageOf(c.command);
        ASSERT_TRUE(image.has_value()) << c.command;
        EXPECT_EQ(image->index, c.image) << c.command;
        EXPECT_EQ(image->images, exit->images) << c.command;
    }
    // The folder menu's pictures come with it.
    EXPECT_FALSE(CMenuImages::ImageOf(32823).has_value());
    dialog.OnEmail(1);
    RECT place{};
    ASSERT_TRUE(dialog.Tree().GetItemRect(dialog.Tree().GetRootItem(), &place, TRUE));
    // Choosing 0 closes the menu without a command. Opening it is enough, as its pictures are
    // registered by then, and before the click there were none for 32823.
    driver_.WhenPopupMenuAppears(0);
    ASSERT_TRUE(driver_.RightClick(dialog.Tree().GetSafeHwnd(), POINT{place.left + 4, place.top + 4}));
    driver_.RunUntilIdle();
    // The assertion guards the lines after it, which read the optional without asking whether it
    // holds a value.
    ASSERT_TRUE(CMenuImages::ImageOf(32823).has_value());
    EXPECT_EQ(CMenuImages::ImageOf(32823)->index, 21);
    EXPECT_EQ(CMenuImages::ImageOf(65535)->index, 24);
    dialog.DestroyWindow();
    CMenuImages::RemoveAll();
}

TEST_F(MainWindowCommandsTest, TheCampaignOfTheLanguageOpensInItsPopUpOverHttpsOnly) {
    ASSERT_TRUE(profile_->GetSyncOption()->isSourcePC());
    struct Case {
        const char* what;
        bool sourcePC;
        int result;
        std::string url;
        int id;
        bool shown;
    } cases[] = {
        {"a campaign", true, 0, "https://127.0.0.1:1/spring", 7, true},
        {"no campaign", true, 0, "", 0, false},
        {"the service failed", true, 1, "https://offers.example.org/spring", 7, false},
        {"a plain http page", true, 0, "http://offers.example.org/spring", 7, false},
    };
    // Each row but the first lacks one condition: an address, a successful answer, or https. The
    // address that does open points to the local machine, so the test depends on no outside
    // service.
    for (const Case& c : cases) {
        std::string asked;
        // The query stands in for the service and captures locals of this round by reference. It
        // stays registered until the next round replaces it or it is cleared after the loop, so no
        // window may ask in between.
        CIHMDlg::SetMarketingQuery([&](const std::string& language, std::string& url, int& id, std::string& title) {
            asked = language;
            url = c.url;
            id = c.id;
            title = "Spring offer";
            return c.result;
        });
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        dialog.TryToShowMarketingPopup();
        EXPECT_EQ(dialog.MarketingPopup() != nullptr, c.shown) << c.what;
        if (c.shown) {
            EXPECT_TRUE(dialog.MarketingPopup()->IsWindowVisible());
            // The language handed to the query is looked at only where the pop-up is shown.
            EXPECT_EQ(asked, "EN");
        }
        dialog.DestroyWindow();
    }
    CIHMDlg::SetMarketingQuery(nullptr);
}

TEST(CategoryEntriesTest, TextsAreTrimmedSortedAndEachListedOnce) {
    // Trimming has to come before the comparison: the two spellings of Golf differ only in their
    // blanks and must become one entry. Texts that are empty or only blanks vanish altogether.
    EXPECT_EQ(CategoryEntries({u" Golf", u"Friends", u"Golf ", u"", u"  ", u"Art"}),
              (std::list<std::u16string>{u"Art", u"Friends", u"Golf"}));
    EXPECT_TRUE(CategoryEntries({}).empty());
}

} // namespace
