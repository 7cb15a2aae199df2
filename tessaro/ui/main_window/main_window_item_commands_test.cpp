/*
 * Drives the main window as a user would, with menu commands, bar notifications, clicks and
 * dropped files, then compares the store, the list, the tree and the dialogs that appeared. The
 * fixture supplies the store, the profile, the windows manager and driver_, which answers dialogs
 * and popup menus. An answer has to be registered before the command that opens the dialog,
 * because the dialog runs inside that command. The action manager, the registered windows manager,
 * the browser settings and the program's option file are process-wide, so the tests that set them
 * also put them back. Many tests end by checking that cBusy is 0 again, so that no command leaves
 * the window marked as busy.
 */
#include "tessaro/ui/main_window/ihm_dlg.h"
#include "tessaro/ui/main_window/test_support/main_window_fixture.h"

#include "platform/places/places.h"
#include "platform/registry/test_support/scoped_test_registry.h"
#include "platform/text/encoding.h"
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/window.h"
#include "platform/ui/mfc/cwin_app.h"
#include "platform/ui/shell/drop_files.h"
#include "tessaro/adaptors/browsers/browser_launch.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/adaptors/browsers/private_browsing.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/internet/partner_service_controller.h"
#include "tessaro/internet/skype_manager.h"
#include "tessaro/interfaces/test_support/scripted_copy_windows.h"
#include "tessaro/interfaces/test_support/scripted_sync_windows.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/items/bookmark_item.h"
#include "tessaro/items/contact_item.h"
#include "tessaro/items/file_item.h"
#include "tessaro/store/sqlite_db.h"
#include "tessaro/toolbox/using_get_file_info_methods.h"
#include "tessaro/sync/policies.h"
#include "tessaro/ui/dialogs/controller_windows.h"
#include "tessaro/ui/dialogs/lost_and_found.h"
#include "tessaro/ui/dialogs/pop_configuration.h"
#include "tessaro/ui/dialogs/small_prompts.h"
#include "tessaro/ui/dialogs/smtp_configuration.h"
#include "tessaro/ui/framework/display_message.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using main_window_test::MainWindowTest;
using tvnItem::CSuperItem;

constexpr UINT OutgoingEmailSettings = 32851;
constexpr UINT LostAndFoundInfo = 32852;
constexpr UINT EditFavourite = 32863;
constexpr UINT NewCommand = 32786;
// In the favourites view this command opens the selected favourite's address in the browser.
constexpr UINT ReplyAllCommand = 32788;
constexpr int FileOptionsTemplate = 284;
constexpr int OtherOptionsTemplate = 414;

std::u16string TextOf(HWND window, int id) {
    // The buffer holds 512 units with the terminator, so longer text comes back cut to 511. It
    // starts zeroed, so a control without text gives an empty string.
    char16_t text[512] = {};
    GetDlgItemTextW(window, id, reinterpret_cast<LPWSTR>(text), 512);
    return text;
}

void SetText(HWND window, int id, const std::u16string& text) {
    SetWindowTextW(GetDlgItem(window, id), reinterpret_cast<LPCWSTR>(text.c_str()));
}

class MainWindowItemCommandsTest : public MainWindowTest {
protected:
    MainWindowItemCommandsTest() {
        // The base class is already constructed here, so its store can be handed to the controller
        // before the global pointer makes the controller reachable.
        controller_.SetCurrentDB(Store());
        gActionManager = &controller_;
    }
    // This body runs before controller_ is destroyed, so the global is not left pointing at a dead
    // object.
    ~MainWindowItemCommandsTest() override { gActionManager = nullptr; }

    // Stores a bookmark under the folder FAV, which the view helper below creates first. A failed
    // assertion here leaves only this helper, not the calling test.
    void Favourite(const std::u16string& id, const std::u16string& name, const std::u16string& address) {
        CSuperItem favourite(tvnItem::kKindBookmark);
        favourite.SetcId(id);
        favourite.SetcIdParent(u"FAV");
        auto* data = dynamic_cast<tvnItem::CBookMarkItem*>(favourite.GetItem());
        data->SetcName(name);
        data->SetcWebLink(address);
        ASSERT_EQ(Store()->InsertItem(&favourite), 0);
    }

    // The favourites view on a folder of two favourites, the rows of both.
    std::vector<int> FavouritesView(CIHMDlg& dialog) {
        // The option, the folder and both favourites are in place before the default folders are
        // loaded and the window is created, so the view opens on a filled store.
        profile_->GetSyncOption()->SetSyncIEBookmark(true);
        Folder(u"FAV", u"ROOT", u"Favorites", tvnItem::kKindBookmark, 11);
        Favourite(u"fav-news", u"News", u"https://news.example.org/");
        Favourite(u"fav-shop", u"Shop", u"https://shop.example.org/");
        manager_.LoadDefaultFolders();
        // A fatal assertion returns without a value and so cannot be used in a function that
        // returns rows; a failed creation is only recorded.
        EXPECT_TRUE(dialog.Create(MainWindowTemplate));
        dialog.OnBookmark(1);
        std::vector<int> rows;
        for (int row = 0; row < dialog.List().GetItemCount(); ++row) {
            // Searching backwards from position 0 tests for the prefix alone: "fav-news" passes
            // and a row with another kind of id is skipped. Callers find a given favourite by its
            // id, since the order of the rows is not promised.
            if (dialog.List().GetItemText(row, dialog.List().IdColumn()).rfind(u"fav-", 0) == 0)
                rows.push_back(row);
        }
        return rows;
    }

    ActionManager controller_;
};

TEST_F(MainWindowItemCommandsTest, OutgoingEmailSettingsAndTheLostAndFoundCardOpenFromTheirMenusAndKeepWhatIsTyped) {
    ControllerDialogs dialogs;
    // The card keeps its fields in the program's own option file.
    ASSERT_EQ(ProgramOptionFile().Open(root_.Wide("infos8.dat")), OPTION_OK);
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));

    driver_.WhenDialogAppears(SmtpTemplate, [&](HWND window) {
        SetText(window, SmtpSenderAddress, u"me@example.org");
        // A click turns the box over, so it is clicked only when it is not yet ticked; clicking it
        // regardless would switch the server off where it is already on.
        if (SendMessageW(GetDlgItem(window, SmtpUseServer), BM_GETCHECK, 0, 0) != BST_CHECKED)
            driver_.ClickItem(window, SmtpUseServer);
        SetText(window, SmtpServer, u"smtp.example.org");
        driver_.ClickItem(window, IDOK);
    });
    // The call returns after the dialog has ended, with the callback above run inside it. That is
    // why the account can be read straight afterwards.
    dialog.SendMessage(WM_COMMAND, OutgoingEmailSettings, 0);
    std::u16string address, name, server, choice, password, user;
    bool ssl = false;
    int port = 0;
    profile_->GetSMTPAccount(address, name, server, choice, password, user, ssl, port);
    EXPECT_EQ(address, u"me@example.org");
    EXPECT_EQ(server, u"smtp.example.org");

    const int ownerEdit = CLostAndFound::Fields[1].edit; // the first name
    driver_.WhenDialogAppears(LostAndFoundTemplate, [&](HWND card) {
        SetText(card, ownerEdit, u"Ann Finder");
        driver_.ClickItem(card, IDOK);
    });
    dialog.SendMessage(WM_COMMAND, LostAndFoundInfo, 0);
    std::u16string shown;
    // A fresh card has to show the name typed in the first one, which proves that the text went
    // through the option file and not just through the first window. Cancelling leaves the stored
    // value as it is.
    driver_.WhenDialogAppears(LostAndFoundTemplate, [&](HWND card) {
        shown = TextOf(card, ownerEdit);
        driver_.ClickItem(card, IDCANCEL);
    });
    dialog.SendMessage(WM_COMMAND, LostAndFoundInfo, 0);
    EXPECT_EQ(shown, u"Ann Finder");
    EXPECT_EQ(driver_.DialogsShown(), (std::vector<int>{SmtpTemplate, LostAndFoundTemplate, LostAndFoundTemplate}));
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    EXPECT_EQ(manager_.cBusy, 0);
    dialog.DestroyWindow();
    // The option file outlives the test, so it is closed here, after the window that used it has
    // gone.
    ProgramOptionFile().Close(OptionCloseWithoutSaving);
}

struct NewFileCase {
    const char* name;
    bool dropped; // the file dropped on the list, else chosen through New
    bool folderSynchronised;
    int answer;            // the button pressed at message 1143 (Yes middle, No right); 0 when not asked
    // This field and the next are expected results: letter.txt stored under C:\Stored, and the
    // file options opened after the question was answered with Yes.
    bool fileAdded;
    bool fileOptionsShown;
};

class NewInTheFilesViewTest : public MainWindowItemCommandsTest,
                              public ::testing::WithParamInterface<NewFileCase> {};

TEST_P(NewInTheFilesViewTest, FilesGoIntoASynchronisedFolderOrTheUserIsOfferedToSynchroniseIt) {
    const NewFileCase& test = GetParam();
    Folder(u"C:\\", u"ROOT", u"C:", tvnItem::kKindFile, 0);
    if (test.folderSynchronised) {
        Folder(u"C:\\Stored", u"C:\\", u"Stored", tvnItem::kKindFile, 12);
    } else {
        // Built by hand so that its sync mark can be 0. It is still registered as default folder
        // 12, because the test needs the files view to open on it in both variants.
        CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(u"C:\\Stored");
        folder.SetcIdParent(u"C:\\");
        auto* data = dynamic_cast<tvnItem::CFolder*>(folder.GetItem());
        data->SetcNom(u"Stored");
        data->SetcItemType(tvnItem::kKindFile);
        data->SetcSync(0);
        ASSERT_EQ(Store()->InsertItem(&folder), 0);
        Store()->SetDefaultFolder(u"C:\\Stored", 12);
    }
    manager_.LoadDefaultFolders();
    const fs::path chosen = root_.path() / "picked" / "letter.txt";
    fs::create_directories(chosen.parent_path());
    std::ofstream(chosen) << "dear";
    application_.SetDataPath(platform::ToWindowsPath(root_.path() / "drive"));
    fs::create_directories(root_.path() / "drive");
    // A pretended 2^40 free bytes (1 TiB) keeps the result independent of the disk the test runs
    // on.
    ActionManager::SetFreeBytesForTests(std::uint64_t{1} << 40);
    ScriptedCopyWindows copyWindows;
    copyWindows.chosen = {platform::ToWindowsPath(chosen)};
    std::u16string question;
    // The question is scripted before the file options, in the order in which the two are expected
    // to appear.
    if (test.answer != 0) {
        driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            question = TextOf(box, MessageTextEdit);
            driver_.ClickItem(box, test.answer);
        });
    }
    if (test.fileOptionsShown)
        driver_.WhenDialogAppears(FileOptionsTemplate, IDCANCEL);
    {
        // Declared before the window, so the application object outlives it when the block ends.
        CWinApp application;
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        dialog.OnMydocuments(1);
        ASSERT_TRUE(dialog.Tree().GetItemText(dialog.Tree().GetSelectedItem()) == u"Stored");
        if (test.dropped) {
            RECT list{};
            // The rectangle is in screen coordinates; the drop lands 20 to the right of and 40
            // below the list's upper left corner.
            dialog.List().GetWindowRect(&list);
            ASSERT_NE(platform::DeliverDroppedFiles(dialog.List().GetSafeHwnd(), POINT{list.left + 20, list.top + 40},
                                                    {platform::ToWindowsPath(chosen)}),
                      nullptr);
        } else {
            dialog.SendMessage(WM_COMMAND, NewCommand, 0);
        }
        // Work that the command or the drop left in the queue runs here, before the busy count is
        // read and the window goes away.
        driver_.RunUntilIdle();
        EXPECT_EQ(manager_.cBusy, 0);
        dialog.DestroyWindow();
    }
    // The override is static and would otherwise carry over into the next test.
    ActionManager::SetFreeBytesForTests(std::nullopt);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    if (test.answer != 0) {
        // Different messages share one dialog template, so the text is what proves that this was
        // the question about synchronising the folder.
        EXPECT_EQ(question, CDialogFather::MessageText(1143));
    }
    // The chooser is expected only when New leads to a stored file. A drop brings its own path,
    // and in an unsynchronised folder the question comes first and ends the attempt.
    EXPECT_EQ(copyWindows.calls.size() > 0, test.fileAdded && !test.dropped) << "the file chooser";
    tvnDB::SuperItemList files;
    Store()->GetFileList(files, u"C:\\Stored", 2);
    std::set<std::u16string> names;
    for (const CSuperItem& file : files)
        names.insert(dynamic_cast<const tvnItem::CAttachedItem*>(file.GetItem())->GetcName());
    EXPECT_EQ(names, test.fileAdded ? std::set<std::u16string>{u"letter.txt"} : std::set<std::u16string>{});
    // The lists are compared whole, so an extra dialog fails the test as much as a missing one or
    // a wrong order.
    std::vector<int> expected;
    if (test.answer != 0)
        expected.push_back(MessageBoxTemplate);
    if (test.fileOptionsShown)
        expected.push_back(FileOptionsTemplate);
    EXPECT_EQ(driver_.DialogsShown(), expected);
}

// Yes leads to the file options, which the test cancels. The folder therefore stays unsynchronised
// and no file is added, whether it was chosen or dropped.
INSTANTIATE_TEST_SUITE_P(Cases, NewInTheFilesViewTest,
                         ::testing::Values(NewFileCase{"New", false, true, 0, true, false},
                                           NewFileCase{"NewNotSynchronisedAndNo", false, false, MessageRightButton,
                                                       false, false},
                                           NewFileCase{"NewNotSynchronisedAndYes", false, false, MessageMiddleButton,
                                                       false, true},
                                           NewFileCase{"DroppedNotSynchronisedAndYes", true, false,
                                                       MessageMiddleButton, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowItemCommandsTest, EditFavouriteOpensItsWindowAndReplyAllOpensTheOneChosenInTheBrowser) {
    // The system browser is a script that writes down the address it was given.
    const fs::path opened = root_.path() / "opened.txt";
    const fs::path browser = root_.path() / "browser.sh";
    std::ofstream(browser) << "#!/bin/sh\necho \"$1\" >> '" << opened.string() << "'\n";
    fs::permissions(browser, fs::perms::owner_all);
    SetBrowserProgram(u"iexplore.exe", browser);
    // Makes the command wait for the script, so that opened.txt is complete when it is read right
    // after the command.
    WaitForBrowsersForTests(true);
    CDefaultBrowser::GetBrowser(u"", u"");
    {
        CIHMDlg dialog;
        const std::vector<int> rows = FavouritesView(dialog);
        ASSERT_EQ(rows.size(), 2u);
        // The list's order is not assumed, so the row is picked by the favourite's id.
        const int shop = dialog.List().GetItemText(rows[0], dialog.List().IdColumn()) == u"fav-shop" ? rows[0] : rows[1];

        // None chosen: the message names what is missing; nothing opens.
        std::u16string told;
        driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            told = TextOf(box, MessageTextEdit);
            driver_.ClickItem(box, MessageRightButton);
        });
        dialog.SendMessage(WM_COMMAND, ReplyAllCommand, 0);
        EXPECT_EQ(told, CDialogFather::MessageText(562));
        // The script creates this file on its first run, so its absence shows that no browser was
        // started.
        EXPECT_FALSE(fs::exists(opened));

        dialog.List().SetItemState(shop, LVIS_SELECTED, LVIS_SELECTED);
        dialog.SendMessage(WM_COMMAND, ReplyAllCommand, 0);
        std::ifstream in(opened);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line, "https://shop.example.org/");

        // The row selected for the browser is still selected, and the edit command works on that
        // same choice.
        dialog.SendMessage(WM_COMMAND, EditFavourite, 0);
        driver_.RunUntilIdle();
        EXPECT_EQ(manager_.OpenItemWindowCount(), 1u);
        // Open item windows are looked up by the item's id, so this shows that the one window
        // counted above belongs to the shop and not to the other favourite.
        EXPECT_NE(manager_.OpenItemWindow(u"fav-shop"), nullptr);
        EXPECT_EQ(manager_.cBusy, 0);
        // The favourite's window is tracked by the windows manager, not by this dialog, so it is
        // closed separately before the main window is destroyed.
        manager_.CloseAllWindows(true);
        dialog.DestroyWindow();
    }
    // The browsers, the wait switch and the program mapping are static. Left as they are, a later
    // test would start this test's script.
    CDefaultBrowser::ClearBrowsers();
    WaitForBrowsersForTests(false);
    SetBrowserProgram(u"iexplore.exe", {});
}

// The keys the browser's secure state switches; without them it cannot be entered.
std::string SecureStateRegistry() {
    std::string seed = "Windows Registry Editor Version 5.00\r\n\r\n";
    // Each pass adds one section under the current user's hive with a single value named Kept,
    // which makes the key exist. The empty line after the value ends the section, as the .reg text
    // format expects.
    for (const char16_t* key : {kExtensibleCacheKey, kTypedUrlsKey, kUserShellFoldersKey})
        seed += "[HKEY_CURRENT_USER\\" + platform::Utf16ToUtf8(key) + "]\r\n\"Kept\"=\"1\"\r\n\r\n";
    return seed;
}

TEST_F(MainWindowItemCommandsTest, TheBarsSecureBrowsingItemSwitchesTheBrowserAndSaysWhichStateItIsIn) {
    // Lives until the end of the test, so the keys are there when the browser enters its secure
    // state and still there when it leaves it.
    platform::ScopedTestRegistry registry(SecureStateRegistry());
    auto* browser = dynamic_cast<CLocalInternetExplorerBrowser*>(CDefaultBrowser::GetBrowser(u"", u""));
    ASSERT_NE(browser, nullptr);
    // Points the browser's temporary path below the test's own folder.
    browser->SetTempPath(root_.Wide("browser"));
    {
        CIHMDlg dialog;
        FavouritesView(dialog);
        CGfxOutBarCtrl& bar = dialog.Bar();
        const CGfxOutBarCtrl::CBarFolder* folder = bar.Folder(bar.SelectedFolder());
        ASSERT_NE(folder, nullptr);
        ASSERT_EQ(folder->arItems.size(), 4u);
        // The secure browsing item is the last of the four. Text 313 stands while the secure state
        // is off and 320 while it is on, so the caption and IsSecured have to change together.
        EXPECT_EQ(folder->arItems[3]->cItem, CDialogFather::MessageText(313));
        // The favourites are handed to the secure browser: no message box stands in the way.
        dialog.SendMessage(WM_OUTBAR_NOTIFY, OutbarItemClicked, 3);
        EXPECT_TRUE(CDefaultBrowser::IsSecured());
        EXPECT_EQ(bar.Folder(bar.SelectedFolder())->arItems[3]->cItem, CDialogFather::MessageText(320));
        // The same item switches back. The folder is asked for anew before each caption is read,
        // so the checks do not lean on the pointer taken before the first click.
        dialog.SendMessage(WM_OUTBAR_NOTIFY, OutbarItemClicked, 3);
        EXPECT_FALSE(CDefaultBrowser::IsSecured());
        EXPECT_EQ(bar.Folder(bar.SelectedFolder())->arItems[3]->cItem, CDialogFather::MessageText(313));
        EXPECT_EQ(manager_.cBusy, 0);
        dialog.DestroyWindow();
    }
    CDefaultBrowser::ClearBrowsers();
}

TEST_F(MainWindowItemCommandsTest, ASynchronisationPutsTheFolderComboBackOnAllFolders) {
    profile_->GetSyncOption()->SetSyncContact(true);
    Folder(u"C1", u"ROOT", u"Family", tvnItem::kKindContact, 0);
    Folder(u"C2", u"ROOT", u"Work", tvnItem::kKindContact, 0);
    // One contact in each folder, ann in Family and bob in Work, so the set of ids in the list
    // tells which folder choice is in force.
    for (auto [id, parent] : {std::pair{u"ann", u"C1"}, std::pair{u"bob", u"C2"}}) {
        CSuperItem contact(tvnItem::kKindContact);
        contact.SetcId(id);
        contact.SetcIdParent(parent);
        dynamic_cast<tvnItem::CContactItem*>(contact.GetItem())->SetcLastName(id);
        ASSERT_EQ(Store()->InsertItem(&contact), 0);
    }
    // Collects only the two known ids, and as a set, so neither other rows nor the order of the
    // list matters.
    auto contactsShown = [](CIHMDlg& dialog) {
        std::set<std::u16string> ids;
        for (int row = 0; row < dialog.List().GetItemCount(); ++row) {
            const std::u16string id = dialog.List().GetItemText(row, dialog.List().IdColumn());
            if (id == u"ann" || id == u"bob")
                ids.insert(id);
        }
        return ids;
    };
    ScriptedSyncWindows windows;
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnContact(1);
    auto* folders = static_cast<CComboBox*>(dialog.GetDlgItem(1142));
    int work = -1;
    // The entry is found by its text because its position is not known beforehand. Position 0 is
    // the entry for all folders, so Work has to stand above 0.
    for (int i = 0; i < folders->GetCount(); ++i) {
        std::u16string text;
        folders->GetLBText(i, text);
        if (text == u"Work")
            work = i;
    }
    ASSERT_GT(work, 0);
    folders->SetCurSel(work);
    // Setting the selection from code sends no notification, so the one a user's choice would
    // cause is sent by hand, with the control's id in the low word and the code in the high word.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(1142, CBN_SELCHANGE), reinterpret_cast<LPARAM>(folders->GetSafeHwnd()));
    ASSERT_EQ(contactsShown(dialog), std::set<std::u16string>{u"bob"});

    dialog.SendMessage(WM_COMMAND, 32837, 0); // Synchronize all
    driver_.RunUntilIdle();
    EXPECT_EQ(folders->GetCurSel(), 0);
    // The position remembered for the contacts view goes back along with the combo, so the two do
    // not disagree when the view is next opened.
    EXPECT_EQ(dialog.RememberedFolderPosition(tvnItem::kKindContact), 0);
    EXPECT_EQ(contactsShown(dialog), (std::set<std::u16string>{u"ann", u"bob"}));
    EXPECT_EQ(manager_.cBusy, 0);
    dialog.DestroyWindow();
}

TEST_F(MainWindowItemCommandsTest, AClickOnAColumnTitleSortsTheListByItAndASecondClickTurnsTheOrder) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnEmail(1);
    auto header = reinterpret_cast<HWND>(dialog.List().SendMessage(LVM_GETHEADER, 0, 0));
    ASSERT_NE(header, nullptr);
    int subject = -1;
    // The column is found by its title, so the test does not depend on where the view places it.
    for (int column = 0; column < static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)); ++column) {
        char16_t text[64] = {};
        HDITEMW item{};
        item.mask = HDI_TEXT;
        item.pszText = reinterpret_cast<LPWSTR>(text);
        item.cchTextMax = 64;
        SendMessageW(header, HDM_GETITEMW, column, reinterpret_cast<LPARAM>(&item));
        if (std::u16string(text) == u"Subject")
            subject = column;
    }
    ASSERT_GE(subject, 0);
    RECT title{};
    // The rectangle is relative to the header. Its centre is clicked because near an edge the
    // click would take hold of the divider and resize the column.
    SendMessageW(header, HDM_GETITEMRECT, subject, reinterpret_cast<LPARAM>(&title));
    auto subjects = [&] {
        std::vector<std::u16string> texts;
        for (int row : MailRows(dialog))
            texts.push_back(dialog.List().GetItemText(row, subject));
        return texts;
    };
    ASSERT_TRUE(driver_.Click(header, POINT{(title.left + title.right) / 2, (title.top + title.bottom) / 2}));
    const std::vector<std::u16string> first = subjects();
    ASSERT_EQ(first.size(), 3u);
    // Either direction is accepted after the first click; what counts is that the second click
    // turns exactly this order round.
    EXPECT_TRUE(std::is_sorted(first.begin(), first.end()) || std::is_sorted(first.rbegin(), first.rend()));
    // The sort choice is kept for each view, and 2 is the value cDisplay has in the e-mail view.
    EXPECT_EQ(manager_.cSort[2].column, subject);
    ASSERT_TRUE(driver_.Click(header, POINT{(title.left + title.right) / 2, (title.top + title.bottom) / 2}));
    EXPECT_EQ(subjects(), std::vector<std::u16string>(first.rbegin(), first.rend()));
    // A refill keeps the direction of the last click.
    dialog.refresh_Liste();
    EXPECT_EQ(subjects(), std::vector<std::u16string>(first.rbegin(), first.rend()));
    dialog.DestroyWindow();
}

TEST_F(MainWindowItemCommandsTest, TheSkypeButtonTellsTheDownloadAndTheInstallAndTheCallEntryFollowsTheCall) {
    profile_->GetSyncOption()->SetSyncContact(true);
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnContact(1);
    CWnd* button = dialog.GetDlgItem(1021);
    ASSERT_NE(button, nullptr);
    // The steps build on each other: "installed" has to enable the button that the two steps
    // before it disabled, and the worker's step starts from that enabled state. They must stay in
    // this order.
    struct Step {
        const char* what;
        std::function<void()> tell;
        bool enabled;
        std::u16string caption;
    } steps[] = {
        {"download started",
         [&] {
             CServiceDownloadNotification notice(EventDownloadStarted);
             dialog.Update(nullptr, &notice);
         },
         false, CDialogFather::MessageText(4657)},
        {"install started",
         [&] {
             CSkypeInstallNotification notice(EventInstallStarted);
             dialog.Update(nullptr, &notice);
         },
         false, CDialogFather::MessageText(4617)},
        {"installed",
         [&] {
             CSkypeInstallNotification notice(EventInstallSucceeded);
             dialog.Update(nullptr, &notice);
         },
         true, u"Skype"},
        // The service's worker tells its steps on its own thread: the window changes on its.
        {"download started, told by the worker",
         [&] {
             // The window's thread waits in join, so Update has to return without waiting for that
             // thread, or neither would go on. The notice is destroyed when the worker ends,
             // before the window's turn, so the window cannot rely on reading it later.
             std::thread([&] {
                 CServiceDownloadNotification notice(EventDownloadStarted);
                 dialog.Update(nullptr, &notice);
             }).join();
             EXPECT_TRUE(button->IsWindowEnabled()) << "not before the window's own turn";
             driver_.RunUntilIdle();
         },
         false, CDialogFather::MessageText(4657)},
        {"the download failed",
         [&] {
             CServicesNotification notice(CodeServiceDownloadFailed);
             dialog.Update(nullptr, &notice);
         },
         true, u"Skype"},
    };
    for (const Step& step : steps) {
        step.tell();
        // IsWindowEnabled gives a BOOL, in which any value but 0 means enabled; the comparison
        // turns it into a real bool.
        EXPECT_EQ(button->IsWindowEnabled() != FALSE, step.enabled) << step.what;
        EXPECT_EQ(button->GetWindowText(), step.caption) << step.what;
    }

    CMenu* edit = dialog.MainMenu().GetSubMenu(1);
    ASSERT_NE(edit, nullptr);
    auto greyed = [&] { return (edit->GetMenuState(32864, MF_BYCOMMAND) & MF_GRAYED) != 0; };
    // The entry stays grey through both started events and is freed only by the last one, so the
    // order of these pairs is part of the test.
    for (auto [event, grey] : {std::pair{EventCallStarted, true}, std::pair{EventLaunchStarted, true},
                               std::pair{EventCallHanded, false}}) {
        CSkypeCallNotification notice(event);
        dialog.Update(nullptr, &notice);
        EXPECT_EQ(greyed(), grey) << event;
    }
    dialog.DestroyWindow();
}

TEST_F(MainWindowItemCommandsTest, DesktopSettingsGreyTheFavouritesEntriesWithoutABrowserAndShowTheFavouritesWithOne) {
    Folder(u"FAV", u"ROOT", u"Favorites", tvnItem::kKindBookmark, 11);
    manager_.LoadDefaultFolders();
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    CMenu* synchronize = dialog.MainMenu().GetSubMenu(4);
    CMenu* restore = dialog.MainMenu().GetSubMenu(3);
    ASSERT_NE(synchronize, nullptr);
    ASSERT_NE(restore, nullptr);
    auto greyed = [&] {
        // The first value belongs to the synchronise entry, the second to the restore entry; the
        // table gives them in the same order.
        return std::pair{(synchronize->GetMenuState(32839, MF_BYCOMMAND) & MF_GRAYED) != 0,
                         (restore->GetMenuState(32818, MF_BYCOMMAND) & MF_GRAYED) != 0};
    };
    struct Case {
        const char* what;
        int browser;
        std::pair<bool, bool> greyed;
        int display;
    } cases[] = {
        {"no browser: the view stays", tvnSync::BrowserNone, {true, true}, 2},
        {"Internet Explorer: its favourites show", tvnSync::BrowserInternetExplorer, {false, false}, 1024},
    };
    for (const Case& c : cases) {
        // Each case starts from the e-mail view (2). A display of 1024 afterwards was therefore
        // caused by the settings command and not left over from the case before.
        dialog.OnEmail(1);
        tvnSync::CDesktopPolicy policy = profile_->GetSyncOption()->GetDesktopPolicy();
        policy.SetBookmarkBrowser(c.browser);
        // The policy is a copy, so the changed browser takes effect only once it is set back. It
        // is changed here because the dialog itself is cancelled: the window has to follow the
        // profile even then.
        profile_->GetSyncOption()->SetDesktopPolicy(policy);
        driver_.WhenDialogAppears(OtherOptionsTemplate, IDCANCEL);
        dialog.SendMessage(WM_COMMAND, 32843, 0);
        driver_.RunUntilIdle();
        EXPECT_EQ(greyed(), c.greyed) << c.what;
        EXPECT_EQ(manager_.cDisplay, c.display) << c.what;
        EXPECT_EQ(manager_.cBusy, 0) << c.what;
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    dialog.DestroyWindow();
}

TEST_F(MainWindowItemCommandsTest, TheEmailFoldersReceiveItemReceivesMail) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    CGfxOutBarCtrl& bar = dialog.Bar();
    int email = -1;
    // The bar's folders are matched through their kinds; kind 2 is the same number that cDisplay
    // shows for the e-mail view.
    for (int folder = 0; folder < bar.FolderCount(); ++folder) {
        if (dialog.BarKinds()[folder] == 2)
            email = folder;
    }
    ASSERT_GE(email, 0);
    // The bar's own switch stands between the two notifications, selected before and released
    // after. The view is checked afterwards because the item count below has to be that of the
    // e-mail folder.
    dialog.SendMessage(WM_OUTBAR_NOTIFY, OutbarFolderSelected, email);
    bar.SelectFolder(email);
    dialog.SendMessage(WM_OUTBAR_NOTIFY, OutbarFolderReleased, email);
    ASSERT_EQ(manager_.cDisplay, 2);
    const int receive = bar.ItemCount() - 1;
    // The caption is checked before the click, so a changed order of items fails here instead of
    // starting another command.
    ASSERT_EQ(bar.Folder(email)->arItems[receive]->cItem, CDialogFather::MessageText(791));
    // Without a mail account the reception asks for one first.
    driver_.WhenDialogAppears(PopTemplate, [](HWND prompt) { PostMessageW(prompt, WM_CLOSE, 0, 0); });
    dialog.SendMessage(WM_OUTBAR_NOTIFY, OutbarItemClicked, receive);
    driver_.RunUntilIdle();
    // Closing the prompt ends the reception: no other dialog follows, and the busy count has to be
    // back at 0.
    EXPECT_EQ(driver_.DialogsShown(), std::vector<int>{PopTemplate});
    EXPECT_EQ(manager_.cBusy, 0);
    dialog.DestroyWindow();
}

TEST_F(MainWindowItemCommandsTest, AfterTheFileOptionsTheSecureBrowsingItemOffersToActivateWhenNoFavouritesAreTaken) {
    tvnSync::CDesktopPolicy policy = profile_->GetSyncOption()->GetDesktopPolicy();
    policy.SetBookmarkBrowser(tvnSync::BrowserNone);
    profile_->GetSyncOption()->SetDesktopPolicy(policy);
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    CGfxOutBarCtrl& bar = dialog.Bar();
    int favourites = -1;
    for (int folder = 0; folder < bar.FolderCount(); ++folder) {
        if (dialog.BarKinds()[folder] == 1024)
            favourites = folder;
    }
    ASSERT_GE(favourites, 0);
    bar.SelectFolder(favourites);
    ASSERT_EQ(bar.ItemCount(), 4);
    // The item is deliberately given the text of the active state. Only a refresh after the file
    // options can bring 313 back, so the check below cannot pass by itself.
    bar.ChangeItemText(3, CDialogFather::MessageText(320));
    // The expected text depends on neither browser's favourites being synchronised, so this is
    // confirmed before the command.
    ASSERT_FALSE(profile_->GetSyncOption()->GetSyncIEBookmark() || profile_->GetSyncOption()->GetSyncFFBookmark());
    driver_.WhenDialogAppears(FileOptionsTemplate, IDCANCEL);
    dialog.SendMessage(WM_COMMAND, 32815, 0);
    driver_.RunUntilIdle();
    EXPECT_EQ(bar.Folder(favourites)->arItems[3]->cItem, CDialogFather::MessageText(313));
    EXPECT_EQ(manager_.cBusy, 0);
    dialog.DestroyWindow();
}

TEST_F(MainWindowItemCommandsTest, TheMailPreviewTakesTheFocusWithNoTextChosen) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnEmail(1);
    CWnd* preview = dialog.GetDlgItem(1017);
    ASSERT_NE(preview, nullptr);
    dialog.SetDlgItemText(1017, u"Body of the mail\r\nsecond line");
    // Everything is selected first; otherwise an empty selection after the focus change would
    // prove nothing.
    preview->SendMessage(EM_SETSEL, 0, -1);
    preview->SetFocus();
    // Both start at 1, so a message that filled in nothing would fail the checks. Equal ends of 0
    // mean the caret stands before the first character with no text chosen.
    DWORD start = 1, end = 1;
    preview->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 0u);
    dialog.DestroyWindow();
}

HTREEITEM ChildNamed(CDBTree& tree, HTREEITEM parent, const std::u16string& name) {
    // Looks at one level only: the children of the parent, or the root items when the parent is
    // null. The first match wins, and no match gives null.
    for (HTREEITEM item = parent != nullptr ? tree.GetChildItem(parent) : tree.GetRootItem(); item != nullptr;
         item = tree.GetNextSiblingItem(item)) {
        if (tree.GetItemText(item) == name)
            return item;
    }
    return nullptr;
}

// Right-clicks the folder and picks the command of the folder menu; the name dialog, when it comes, gets the name.
class FolderMenuTest : public MainWindowItemCommandsTest {
protected:
    // The controller saves the folders' names through the profile's store and finds
    // the deleted-items folder through the window manager, as in the program.
    FolderMenuTest() {
        // Registered for the lifetime of the test and taken back in the destructor, while manager_
        // still exists.
        RegisterWindowsManager(&manager_);
        controller_.SetDB(Store(), profile_->GetIdListStorage(), profile_->GetAccountStorage());
    }
    ~FolderMenuTest() override { RegisterWindowsManager(nullptr); }

    void Pick(CIHMDlg& dialog, HTREEITEM folder, UINT command, const std::u16string& name = {}) {
        RECT place{};
        // TRUE asks for the rectangle of the label alone, so 4 units inside its corner the click
        // hits the folder's text.
        ASSERT_TRUE(dialog.Tree().GetItemRect(folder, &place, TRUE));
        if (!name.empty()) {
            // The dialog's answer is registered before the menu's and the click, because the
            // chosen command may open the dialog at once. An empty name means that no dialog is
            // expected, and one that came anyway would be reported below.
            driver_.WhenDialogAppears(NewFolderTemplate, [&, name](HWND window) {
                SetText(window, NewFolderName, name);
                driver_.ClickItem(window, IDOK);
                // A name the store refused leaves the dialog open: the test ends it.
                if (IsWindow(window) && IsWindowVisible(window)) {
                    ADD_FAILURE() << "the name was not taken";
                    driver_.ClickItem(window, IDCANCEL);
                }
            });
        }
        driver_.WhenPopupMenuAppears(command);
        ASSERT_TRUE(driver_.RightClick(dialog.Tree().GetSafeHwnd(), POINT{place.left + 4, place.top + 4}));
        driver_.RunUntilIdle();
        EXPECT_EQ(driver_.UnexpectedPopupMenus(), 0);
        EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    }
    // The stored folder's parent and name; empty when the store has none of that id.
    std::pair<std::u16string, std::u16string> Stored(const std::u16string& id) {
        CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(id);
        int state = 0;
        Store()->SearchItem(&folder, &state, 1);
        // Whether the folder was found is told by state, not by the return value. A missing folder
        // becomes a pair of two empty strings, which the tests for removed folders compare with.
        if (state != tvnDB::kSearchFound)
            return {};
        return {folder.GetIdParent(), dynamic_cast<tvnItem::CFolder*>(folder.GetItem())->GetcNom()};
    }
};

TEST_F(FolderMenuTest, NewRenameAndRemoveFolderChangeTheStoreAndTheTree) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnEmail(1);
    CDBTree& tree = dialog.Tree();
    HTREEITEM inbox = ChildNamed(tree, nullptr, u"Inbox");
    ASSERT_NE(inbox, nullptr);

    Pick(dialog, inbox, 32823, u"Projects");
    HTREEITEM made = ChildNamed(tree, inbox, u"Projects");
    ASSERT_NE(made, nullptr);
    std::u16string id;
    // The id stays the same through renames and the move, so one lookup serves all the store
    // checks that follow, while the visible name changes from Projects to Plans to Ideas.
    ASSERT_EQ(tree.findID(made, id), 0);
    EXPECT_EQ(Stored(id), (std::pair<std::u16string, std::u16string>{u"INBOX", u"Projects"}));

    Pick(dialog, made, 32825, u"Plans");
    EXPECT_TRUE(tree.GetItemText(made) == u"Plans");
    // The folder menu names the folder as it is called now.
    Pick(dialog, made, 0);
    std::u16string caption;
    dialog.FolderMenu().GetSubMenu(0)->GetMenuString(32825, caption, MF_BYCOMMAND);
    EXPECT_NE(caption.find(u"\"Plans\""), std::u16string::npos) << platform::Utf16ToUtf8(caption);
    EXPECT_EQ(Stored(id), (std::pair<std::u16string, std::u16string>{u"INBOX", u"Plans"}));
    // A second rename starts from a name that was itself changed, so it would show a copy of the
    // folder that the first rename left out of date.
    Pick(dialog, made, 32825, u"Ideas");
    EXPECT_EQ(Stored(id), (std::pair<std::u16string, std::u16string>{u"INBOX", u"Ideas"}));

    Pick(dialog, made, 32829);
    EXPECT_EQ(ChildNamed(tree, inbox, u"Ideas"), nullptr);
    // The move keeps the new name: the store's copy was moved, not the tree's older one.
    EXPECT_EQ(Stored(id), (std::pair<std::u16string, std::u16string>{u"TRASH", u"Ideas"}));
    HTREEITEM trash = ChildNamed(tree, nullptr, u"Deleted Items");
    ASSERT_NE(trash, nullptr);
    EXPECT_NE(ChildNamed(tree, trash, u"Ideas"), nullptr);
    // One dialog for the new folder and two for the renames; neither the removal nor the menu
    // opened for its caption asks anything.
    EXPECT_EQ(driver_.DialogsShown(), (std::vector<int>{NewFolderTemplate, NewFolderTemplate, NewFolderTemplate}));
    EXPECT_EQ(manager_.cBusy, 0);
    dialog.DestroyWindow();
}

} // namespace

namespace {

// A synchronisation that changes the folder while the rename dialog is open: the
// rename then changes the name only, and a folder the store no longer keeps stays gone.
struct RenameDuringSyncCase {
    const char* name;
    // Runs inside the open name dialog, after the rename has begun and before the new name is
    // confirmed.
    std::function<void(tvnDB::CDB&, const std::u16string& id)> sync;
    std::pair<std::u16string, std::u16string> stored; // parent and name afterwards; empty when gone
};

class RenameDuringSyncTest : public FolderMenuTest, public ::testing::WithParamInterface<RenameDuringSyncCase> {};

TEST_P(RenameDuringSyncTest, TheRenameChangesOnlyTheNameOfTheFolderAsTheStoreNowHoldsIt) {
    const RenameDuringSyncCase& test = GetParam();
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnEmail(1);
    CDBTree& tree = dialog.Tree();
    HTREEITEM inbox = ChildNamed(tree, nullptr, u"Inbox");
    ASSERT_NE(inbox, nullptr);
    Pick(dialog, inbox, 32823, u"Projects");
    HTREEITEM made = ChildNamed(tree, inbox, u"Projects");
    ASSERT_NE(made, nullptr);
    std::u16string id;
    ASSERT_EQ(tree.findID(made, id), 0);

    RECT place{};
    ASSERT_TRUE(tree.GetItemRect(made, &place, TRUE));
    // The click is written out here instead of going through Pick, because the store has to change
    // between the dialog's opening and its OK.
    driver_.WhenDialogAppears(NewFolderTemplate, [&](HWND window) {
        test.sync(*Store(), id);
        SetText(window, NewFolderName, u"Plans");
        driver_.ClickItem(window, IDOK);
        // For a folder that is gone the dialog may stay open after OK. Unlike in Pick this is no
        // failure, and cancelling it lets the command end.
        if (IsWindow(window) && IsWindowVisible(window))
            driver_.ClickItem(window, IDCANCEL);
    });
    driver_.WhenPopupMenuAppears(32825);
    ASSERT_TRUE(driver_.RightClick(tree.GetSafeHwnd(), POINT{place.left + 4, place.top + 4}));
    driver_.RunUntilIdle();
    // The parent must be the one the store received during the dialog, the name the one typed into
    // it.
    EXPECT_EQ(Stored(id), test.stored);
    EXPECT_EQ(manager_.cBusy, 0);
    dialog.DestroyWindow();
}

void MoveToTrash(tvnDB::CDB& store, const std::u16string& id) {
    CSuperItem folder(tvnItem::kKindFolder);
    folder.SetcId(id);
    int state = 0;
    // The stored folder is read in full first and only its parent is changed, so the update writes
    // the name and the other fields back as they were.
    ASSERT_EQ(store.SearchItem(&folder, &state, 1), 0);
    folder.SetcIdParent(u"TRASH");
    ASSERT_EQ(store.UpdateItem(&folder, id, 1), 0);
}

void RemoveFromStore(tvnDB::CDB& store, const std::u16string& id) {
    CSuperItem folder(tvnItem::kKindFolder);
    folder.SetcId(id);
    ASSERT_EQ(store.RemoveItem(&folder, 1), 0);
}

// After the move, a rename that wrote back the folder as it was when the dialog opened would put
// it under INBOX again. After the removal, a rename that inserted the folder would bring it back.
// The expected pairs rule out both.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenameDuringSyncTest,
    ::testing::Values(RenameDuringSyncCase{"MovedBySync", MoveToTrash, {u"TRASH", u"Plans"}},
                      RenameDuringSyncCase{"RemovedBySync", RemoveFromStore, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST_F(FolderMenuTest, RemovingAFolderASynchronisationRemovedBringsNothingBack) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnEmail(1);
    CDBTree& tree = dialog.Tree();
    HTREEITEM inbox = ChildNamed(tree, nullptr, u"Inbox");
    ASSERT_NE(inbox, nullptr);
    Pick(dialog, inbox, 32823, u"Projects");
    HTREEITEM made = ChildNamed(tree, inbox, u"Projects");
    ASSERT_NE(made, nullptr);
    std::u16string id;
    ASSERT_EQ(tree.findID(made, id), 0);
    // The tree still shows the folder the store no longer has.
    RemoveFromStore(*Store(), id);
    Pick(dialog, made, 32829);
    EXPECT_EQ(Stored(id), (std::pair<std::u16string, std::u16string>{}));
    // The tree is checked as well: the deleted-items folder must not gain an entry for a folder
    // that the store no longer has.
    HTREEITEM trash = ChildNamed(tree, nullptr, u"Deleted Items");
    ASSERT_NE(trash, nullptr);
    EXPECT_EQ(ChildNamed(tree, trash, u"Projects"), nullptr);
    EXPECT_EQ(manager_.cBusy, 0);
    dialog.DestroyWindow();
}

} // namespace

namespace {

// Files chosen into the files view where one vanished before its copy: the warning
// comes, and the list shows the files that did reach the store.
TEST_F(MainWindowItemCommandsTest, FilesAddedBeforeOneThatVanishedShowInTheList) {
    Folder(u"C:\\", u"ROOT", u"C:", tvnItem::kKindFile, 0);
    Folder(u"C:\\Stored", u"C:\\", u"Stored", tvnItem::kKindFile, 12);
    manager_.LoadDefaultFolders();
    const fs::path picked = root_.path() / "picked";
    fs::create_directories(picked);
    // Only first.txt is written. The second name chosen below has no file behind it, which is how
    // it counts as vanished.
    std::ofstream(picked / "first.txt") << "one";
    application_.SetDataPath(platform::ToWindowsPath(root_.path() / "drive"));
    fs::create_directories(root_.path() / "drive");
    ActionManager::SetFreeBytesForTests(std::uint64_t{1} << 40);
    ScriptedCopyWindows copyWindows;
    // With several files the choice is the folder followed by bare names, unlike the single full
    // path used for one file.
    copyWindows.chosen = {platform::ToWindowsPath(picked), u"first.txt", u"vanished.txt"};
    int warnings = 0;
    driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
        ++warnings;
        // Presses whichever button the warning shows. The window is tested again before each
        // press, because the first one may already have closed it.
        for (int button : {MessageLeftButton, MessageMiddleButton, MessageRightButton}) {
            if (IsWindow(box) && IsWindowVisible(box) && IsWindowVisible(GetDlgItem(box, button)))
                driver_.ClickItem(box, button);
        }
    });
    {
        CWinApp application;
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        dialog.OnMydocuments(1);
        ASSERT_TRUE(dialog.Tree().GetItemText(dialog.Tree().GetSelectedItem()) == u"Stored");
        dialog.SendMessage(WM_COMMAND, NewCommand, 0);
        driver_.RunUntilIdle();
        // Gathers the texts of the first four columns over all rows, so the check does not depend
        // on which column holds the file's name.
        std::set<std::u16string> shown;
        for (int row = 0; row < dialog.List().GetItemCount(); ++row) {
            for (int column = 0; column < 4; ++column)
                shown.insert(dialog.List().GetItemText(row, column));
        }
        EXPECT_EQ(shown.count(u"first.txt"), 1u);
        EXPECT_EQ(manager_.cBusy, 0);
        dialog.DestroyWindow();
    }
    ActionManager::SetFreeBytesForTests(std::nullopt);
    EXPECT_EQ(warnings, 1);
    tvnDB::SuperItemList files;
    Store()->GetFileList(files, u"C:\\Stored", 2);
    // Only the file that could be copied is stored; the failed one leaves no entry, and the first
    // is not taken back because of it.
    ASSERT_EQ(files.size(), 1u);
}

// My Files rows show the icon of their file's type from the system's list; the
// other views go back to the list's own icons of their kind.
TEST_F(MainWindowItemCommandsTest, FileRowsShowTheirTypesIconAndOtherViewsTheirKindsIcon) {
    // The files folder gives the one row to inspect, and the contacts folder gives a second view
    // with icons of its own to switch from and back to.
    Folder(u"C:\\", u"ROOT", u"C:", tvnItem::kKindFile, 0);
    Folder(u"C:\\Stored", u"C:\\", u"Stored", tvnItem::kKindFile, 12);
    Folder(u"contacts", u"ROOT", u"Contacts", tvnItem::kKindContact, 9);
    profile_->GetSyncOption()->SetSyncContact(true);
    manager_.LoadDefaultFolders();
    std::ofstream(root_.path() / "BSD.txt") << "licence";
    auto* store = dynamic_cast<tvnDB::CSQLLiteDB_v40*>(Store());
    ASSERT_NE(store, nullptr);
    // The entry carries a Windows path as its name, while the content comes from the real file
    // written above.
    ASSERT_EQ(store->InsertFromFileSystem(u"C:\\Stored\\BSD.txt", u"C:\\Stored", u"BSD.txt", 1,
                                          Time64Value(std::int64_t{1500000000}),
                                          platform::Utf8ToUtf16((root_.path() / "BSD.txt").string()), nullptr),
              0);
    // The controller's image list has to exist before its handle is read; it is released at the
    // end, after the window that showed it is destroyed.
    controller_.InitializeTitleAndImages();
    const HIMAGELIST system = controller_.GetImageList().GetSafeHandle();
    ASSERT_NE(system, nullptr);
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    const HWND list = dialog.List().GetSafeHwnd();
    const auto shownList = [&] { return reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_GETIMAGELIST, LVSIL_NORMAL, 0)); };
    const auto imageOf = [&](int row) {
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = row;
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return item.iImage;
    };
    dialog.OnContact(1);
    // Taken in the contacts view before the files view is opened, so that the return can be
    // compared with the very same list.
    const HIMAGELIST own = shownList();
    EXPECT_NE(own, system);
    dialog.OnMydocuments(1);
    ASSERT_EQ(dialog.List().GetItemCount(), 1);
    EXPECT_EQ(shownList(), system);
    // An icon index has meaning only within its own list, so the list is checked before the index.
    // The expected index is looked up from the file's name in the same way for any type.
    EXPECT_EQ(imageOf(0), CUsingGetFileInfoMethods().GetIconIndex(u"C:\\Stored\\BSD.txt", true));
    dialog.OnContact(1);
    EXPECT_EQ(shownList(), own);
    dialog.DestroyWindow();
    controller_.ReleaseSystemImageList();
}

} // namespace

namespace {

// Reply all hands a favourite's address to the desktop's opener, which also runs local
// programs and opens local files: only web addresses go, each as one argument.
TEST_F(MainWindowItemCommandsTest, ReplyAllOpensOnlyWebAddressesAndEachAsOneArgument) {
    const fs::path opened = root_.path() / "opened.txt";
    const fs::path browser = root_.path() / "browser.sh";
    // Writes the number of arguments before the first one: an address split at its blank would
    // give 2 or more instead of 1.
    std::ofstream(browser) << "#!/bin/sh\necho \"$#:$1\" >> '" << opened.string() << "'\n";
    fs::permissions(browser, fs::perms::owner_all);
    SetBrowserProgram(u"iexplore.exe", browser);
    WaitForBrowsersForTests(true);
    CDefaultBrowser::GetBrowser(u"", u"");
    // The first two addresses must arrive unchanged, shell characters and blanks included, and the
    // scheme counts in capitals too. The others start with something else than a web scheme, even
    // if only a blank, and must not start the browser.
    const struct {
        const char16_t* address;
        const char* opened; // the browser's argument count and argument; empty when not started
    } cases[] = {
        {u"https://shop.example.org/?q=$(touch pwned);`id`|x&y", "1:https://shop.example.org/?q=$(touch pwned);`id`|x&y"},
        {u"HTTP://upper.example.org/a b", "1:HTTP://upper.example.org/a b"},
        {u"file:///etc/passwd", ""},
        {u"/usr/share/applications/evil.desktop", ""},
        {u"javascript:alert(1)", ""},
        {u"-new-window", ""},
        {u" https://leading.example.org/", ""},
    };
    {
        CIHMDlg dialog;
        const std::vector<int> rows = FavouritesView(dialog);
        ASSERT_EQ(rows.size(), 2u);
        const int shop = dialog.List().GetItemText(rows[0], dialog.List().IdColumn()) == u"fav-shop" ? rows[0] : rows[1];
        dialog.List().SetItemState(shop, LVIS_SELECTED, LVIS_SELECTED);
        for (const auto& test : cases) {
            // Removes the previous case's line, so a refused address cannot be judged by what an
            // earlier one wrote.
            fs::remove(opened);
            CSuperItem favourite(tvnItem::kKindBookmark);
            int state = 0;
            // The address is changed in the store alone while the window stays open with the same
            // row selected, so the command has to read it from there at each call.
            ASSERT_EQ(Store()->SearchItem(u"fav-shop", &favourite, &state, 1), 0);
            dynamic_cast<tvnItem::CBookMarkItem*>(favourite.GetItem())->SetcWebLink(test.address);
            ASSERT_EQ(Store()->UpdateItem(&favourite, u"fav-shop", 1), 0);
            dialog.SendMessage(WM_COMMAND, ReplyAllCommand, 0);
            std::string line;
            // When the browser was not started there is no file to open, and the line stays empty
            // as the table expects.
            if (std::ifstream in(opened); in)
                std::getline(in, line);
            EXPECT_EQ(line, test.opened) << platform::Utf16ToUtf8(test.address);
        }
        // Had a shell expanded the first address, its touch command would have left this file in
        // the current folder.
        EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
        // A refused address brings up no dialog; the command simply ends.
        EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
        EXPECT_EQ(manager_.cBusy, 0);
        dialog.DestroyWindow();
    }
    CDefaultBrowser::ClearBrowsers();
    WaitForBrowsersForTests(false);
    SetBrowserProgram(u"iexplore.exe", {});
}

} // namespace
