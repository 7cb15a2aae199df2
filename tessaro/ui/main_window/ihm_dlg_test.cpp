/*
 * Drives the main window and its window manager through a scripted test driver and reads back what
 * a user or the store would see: visible controls, the shown kind in manager_.cDisplay, the busy
 * flag, the folder a mail lies in and the dialogs that came up. A test either makes the window
 * with Create, calls or sends commands one by one and destroys it, or runs DoModal, in which case
 * the driver's callback must be registered first because DoModal returns only once the window has
 * closed. Tests that set gActionManager point it at a local controller and put it back to null
 * before that controller goes.
 */
#include "tessaro/ui/main_window/ihm_dlg.h"
#include "tessaro/ui/main_window/test_support/main_window_fixture.h"

#include "platform/places/places.h"
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/controls/menu_bar.h"
#include "platform/ui/core/cursors.h"
#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/html/html_view.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/interfaces/test_support/scripted_copy_windows.h"
#include "tessaro/items/file_item.h"
#include "platform/ui/mfc/cwin_app.h"
#include "platform/ui/shell/drop_files.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/dialogs/container_dialog.h"
#include "tessaro/ui/dialogs/controller_windows.h"
#include "tessaro/ui/dialogs/pop_configuration.h"
#include "tessaro/store/account_storage.h"
#include "tessaro/ui/framework/please_wait.h"
#include "tessaro/ui/framework/test_support/english_texts.h"
#include "tessaro/ui/setup/mail_options_page.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <functional>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using platform::testing::TestDriver;
using tvnItem::CSuperItem;

// Command id that leaves the window through Exit; DoModal then answers 1, where the close box
// answers IDCANCEL.
constexpr UINT CommandExit = 32799;

using main_window_test::DriveApplication;
using main_window_test::MainWindowTest;

// Walks one window through three states: cDisplay starts as DisplayHomePage, becomes 2 with the
// mails and 4 with the contacts. Control 1002 shows only in the mail state here, and 1114 carries
// the notice that takes its place.
TEST_F(MainWindowTest, ItOpensOnTheHomePageAndEachKindFillsOrShowsItsMessage) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    // Messages queued while the window was made are handled first, so the checks below see it
    // settled.
    driver_.RunUntilIdle();
    EXPECT_EQ(gMainWindow, &dialog);
    EXPECT_EQ(manager_.cDisplay, DisplayHomePage);
    EXPECT_TRUE(dialog.HomePage().IsWindowVisible());
    EXPECT_FALSE(dialog.GetDlgItem(1002)->IsWindowVisible());
    // Every Edit entry is greyed on the home page.
    CMenu* edit = dialog.MainMenu().GetSubMenu(1);
    ASSERT_NE(edit, nullptr);
    for (UINT id : {32814u, 32786u, 32790u, 32787u, 32808u})
        EXPECT_EQ(edit->GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED, static_cast<UINT>(MF_GRAYED)) << id;

    dialog.OnEmail(1);
    EXPECT_EQ(manager_.cDisplay, 2);
    EXPECT_TRUE(dialog.Tree().GetItemText(dialog.Tree().GetSelectedItem()) == u"Inbox");
    EXPECT_TRUE(dialog.GetDlgItem(1002)->IsWindowVisible());
    EXPECT_TRUE(dialog.GetDlgItem(1017)->IsWindowVisible());
    EXPECT_FALSE(dialog.GetDlgItem(1114)->IsWindowVisible());
    ASSERT_EQ(MailRows(dialog).size(), 3u);
    // The view change takes effect within the call, and a flag left at 1 here would make the
    // window drop the commands that follow.
    EXPECT_EQ(manager_.cBusy, 0);

    // Contacts are not synchronised: only the message, and the kind stays shown.
    dialog.OnContact(1);
    EXPECT_EQ(manager_.cDisplay, 4);
    EXPECT_TRUE(dialog.GetDlgItem(1114)->IsWindowVisible());
    EXPECT_TRUE(dialog.GetDlgItemText(1114) == CDialogFather::MessageText(1140));
    EXPECT_FALSE(dialog.GetDlgItem(1002)->IsWindowVisible());
    EXPECT_EQ(manager_.cBusy, 0);
    dialog.DestroyWindow();
}

// Each callback posts its message instead of sending it, so the callback has returned before the
// window starts to close. The inner scopes destroy each dialog before the next step, which is what
// lets the last checks look at the global pointers after their objects have gone.
TEST_F(MainWindowTest, TheCloseBoxEndsWithTwoAndExitWithOne) {
    {
        CIHMDlg dialog;
        driver_.WhenDialogAppears(MainWindowTemplate, [](HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
    SetApplication(&application_);
    {
        CIHMDlg dialog;
        driver_.WhenDialogAppears(MainWindowTemplate,
                                  [](HWND window) { PostMessageW(window, WM_COMMAND, CommandExit, 0); });
        EXPECT_EQ(dialog.DoModal(), 1);
    }
    // The pointers to the objects that went are cleared.
    EXPECT_EQ(gMainWindow, nullptr);
    EXPECT_EQ(gMenuManager, nullptr);
}

// One flag, manager_.cBusy, is shared by commands and refreshes. While it is 1, an item command
// and a delete are dropped, and a refresh only leaves a note in cRefreshPending; whoever set the
// flag has to give it back.
TEST_F(MainWindowTest, TheBusyFlagDropsCommandsAndARefreshNeverClearsAFlagItDidNotSet) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnEmail(1);
    ASSERT_EQ(MailRows(dialog).size(), 3u);
    // A row is selected so that RemoveItems has something to delete; with no selection the mail
    // would stay where it is whatever the flag said.
    dialog.List().SetItemState(MailRows(dialog)[0], LVIS_SELECTED, LVIS_SELECTED);

    manager_.cBusy = 1; // a command is under way
    dialog.fOnItem(512);
    EXPECT_EQ(manager_.cDisplay, 2);
    dialog.RemoveItems();
    EXPECT_TRUE(ParentOf(u"mail0") == u"INBOX");
    // The refresh message and a direct refresh leave the command's flag alone.
    dialog.SendMessage(WM_MAINWINDOW_REFRESH, 0, 0);
    dialog.RefreshMe(1);
    EXPECT_EQ(manager_.cBusy, 1);
    EXPECT_TRUE(manager_.cRefreshPending);

    // The command ends: its guard gives the flag back and the refresh runs then.
    manager_.cBusy = 0;
    {
        // The first guard finds 0 and sets the flag to 1. The second finds 1, acquires nothing,
        // and so neither its Release nor its destructor may write 0. Guards go in reverse order,
        // so the flag falls to 0 only when the first one ends, and that same end takes up the
        // pending refresh.
        BusyGuard command(&manager_);
        ASSERT_TRUE(command.Acquired());
        BusyGuard second(&manager_);
        EXPECT_FALSE(second.Acquired());
        second.Release();
        EXPECT_EQ(manager_.cBusy, 1);
    }
    EXPECT_EQ(manager_.cBusy, 0);
    EXPECT_FALSE(manager_.cRefreshPending);
    // The queue is run before the flag is read again: a refresh that takes the flag for its own
    // duration must have given it back by the time the queue is empty.
    driver_.RunUntilIdle();
    EXPECT_EQ(manager_.cBusy, 0);
    EXPECT_EQ(MailRows(dialog).size(), 3u);
    dialog.DestroyWindow();
}

// Rows 0 and 2 are selected and row 1 is left between them, so the delete has to cope with a gap
// in the selection: three rows less two leaves one.
TEST_F(MainWindowTest, DeletingSelectedMailsMovesThemToTheTrashAndRemovesTheirRows) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnEmail(1);
    const std::vector<int> rows = MailRows(dialog);
    ASSERT_EQ(rows.size(), 3u);
    // The ids are read before the command, since a row number stands for another mail, or none,
    // once rows above it have gone.
    std::u16string first = dialog.List().GetItemText(rows[0], dialog.List().IdColumn());
    std::u16string last = dialog.List().GetItemText(rows[2], dialog.List().IdColumn());
    dialog.List().SetItemState(rows[0], LVIS_SELECTED, LVIS_SELECTED);
    dialog.List().SetItemState(rows[2], LVIS_SELECTED, LVIS_SELECTED);
    // SendMessage returns after the command has been handled, so the rows and the store can be
    // checked at once.
    dialog.SendMessage(WM_COMMAND, 32790, 0);
    EXPECT_EQ(MailRows(dialog).size(), 1u);
    EXPECT_TRUE(ParentOf(first) == u"TRASH");
    EXPECT_TRUE(ParentOf(last) == u"TRASH");
    EXPECT_EQ(manager_.cBusy, 0);
    dialog.DestroyWindow();
}

TEST_F(MainWindowTest, AnUpdateServiceErrorShowsTheLocalPage) {
    // The query replaces the question to the update service and must be in place before Create,
    // because the new window starts the worker that asks it.
    CIHMDlg::SetHomePageQuery([](std::u16string&) { return 0x10011; });
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    // The answer comes from a worker thread, and an empty message queue does not mean that the
    // worker has finished. Waiting on the condition itself avoids a check that comes too early.
    ASSERT_TRUE(RunUntil([&] { return !dialog.HomePageLink().empty(); }));
    EXPECT_TRUE(dialog.HomePageLink() == CIHMDlg::GetLocalHomePage());
    EXPECT_NE(dialog.HomePageLink().find(u"655"), std::u16string::npos);
    // The link is known before its page has been read, so the document needs a wait of its own
    // before the title is asked for.
    ASSERT_TRUE(RunUntil([&] { return dialog.HomePage().DocumentComplete(); }));
    EXPECT_NE(dialog.HomePage().GetLocationName().size(), 0u);
    dialog.DestroyWindow();
}

// The local page reads in the profile's language, in the catalogue's texts.
TEST_F(MainWindowTest, TheLocalPageIsWrittenInTheCataloguesTextsOfTheLanguage) {
    // An answer of 1 with no link written also leads to the local page, which is the page examined
    // here.
    CIHMDlg::SetHomePageQuery([](std::u16string&) { return 1; });
    // A page shows no blank at the end of a text (some catalogue texts end with one).
    const auto shown = [](int id) {
        std::u16string text = GetLocalizedString(id);
        while (!text.empty() && text.back() == u' ')
            text.pop_back();
        return text;
    };
    // The language is set before the dialog is made, so each round gets a fresh window whose page
    // is written in that language; the expected texts come from the same catalogue through shown.
    for (const int language : {1, 6}) {
        GetLocalization().SetLanguage(language);
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        ASSERT_TRUE(RunUntil([&] { return dialog.HomePage().DocumentComplete(); })) << language;
        const std::shared_ptr<const platform::HtmlPage> page = platform::HtmlPageOf(dialog.HomePage().GetSafeHwnd());
        ASSERT_NE(page, nullptr) << language;
        EXPECT_EQ(page->title, shown(1619)) << language;
        std::u16string text;
        // The text of a page lies in runs inside blocks. They are joined with nothing between
        // them, so a sentence that is split over several runs is still found as one piece.
        for (const platform::HtmlBlock& block : page->blocks)
            for (const platform::HtmlRun& run : block.runs)
                text += run.text;
        EXPECT_NE(text.find(shown(857)), std::u16string::npos) << language;
        // Two opening braces in the shown text would be a placeholder that nothing had filled in.
        EXPECT_EQ(text.find(u"{{"), std::u16string::npos) << language;
        ASSERT_EQ(page->links.size(), 1u) << language;
        EXPECT_EQ(page->links[0].href, u"app:Beep");
        EXPECT_EQ(page->links[0].text, shown(1558)) << language;
        dialog.DestroyWindow();
    }
    // The localization is shared by the whole process, so the language must not stay at 6 for the
    // tests that run after this one.
    GetLocalization().SetLanguage(1);
}

// The worker can outlive the dialog, so the query holds its own copies of the shared future and of
// the promise pointer instead of references to locals. Closing must not wait for the worker: it
// stays blocked in released.wait() until the window is long gone.
TEST_F(MainWindowTest, AHomePageWorkerThatNeverEndsDoesNotKeepTheWindowFromClosing) {
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto entered = std::make_shared<std::promise<void>>();
    CIHMDlg::SetHomePageQuery([released, entered](std::u16string&) {
        // A promise takes its value once and throws at a second set_value, so this query may be
        // asked only one time.
        entered->set_value();
        released.wait();
        return 1;
    });
    const auto start = std::chrono::steady_clock::now();
    {
        CIHMDlg dialog;
        driver_.WhenDialogAppears(MainWindowTemplate, [&dialog](HWND window) {
            // Checked while the window is open, to show that the close which follows does meet a
            // worker still at work.
            EXPECT_TRUE(dialog.HomePageWorkerRunning());
            PostMessageW(window, WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    }
    // The limit is generous for a slow machine, yet a close that joined the blocked worker would
    // not return at all.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Makes sure that the worker really reached the query before it is let go; otherwise the late
    // answer below would not be put to the test.
    entered->get_future().wait();
    // The worker ends after the window went; its answer reaches no one.
    release->set_value();
    // The pause gives the worker time to hand over its answer, and running the queue then delivers
    // whatever it posted while no dialog is there to take it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    driver_.RunUntilIdle();
}

// The application's drive is set to Q:, which stands for one that is gone. The suspend event
// leaves the window open; the resume event is answered with TRUE and ends DoModal with 1, the same
// result as Exit.
TEST_F(MainWindowTest, APowerEventWithTheDriveGoneExitsAndOtherwiseLeavesTheWindowOpen) {
    application_.drive = u"Q:";
    CIHMDlg dialog;
    driver_.WhenDialogAppears(MainWindowTemplate, [](HWND window) {
        // Suspending is no query: nothing happens.
        SendMessageW(window, WM_POWERBROADCAST, PBT_APMSUSPEND, 0);
        EXPECT_TRUE(IsWindow(window));
        EXPECT_EQ(SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0), TRUE);
    });
    EXPECT_EQ(dialog.DoModal(), 1);
}

TEST_F(MainWindowTest, AnExitAskedFromAnotherThreadIsPostedAndTheWindowClosesOnItsOwnThread) {
    CIHMDlg dialog;
    driver_.WhenDialogAppears(MainWindowTemplate, [this](HWND window) {
        // The window's own thread stands in join here and handles no messages. A request that
        // waited for the window to answer would therefore hang both threads; a posted one lets the
        // worker end, and the window closes once the callback has returned.
        std::thread([this] { manager_.ExitMainWindow(); }).join();
        // Nothing was closed on the other thread.
        EXPECT_TRUE(IsWindow(window));
    });
    EXPECT_EQ(dialog.DoModal(), 1);
}

TEST_F(MainWindowTest, ClosingEmptiesOnlyTheProfilesOwnTemporaryFolder) {
    // The profile gives its folder as a Windows path, which has to be converted before
    // std::filesystem can use it.
    const fs::path temp = platform::ToLinuxPath(profile_->GetTempPath());
    fs::create_directories(temp);
    // The stream is a temporary object, so the file is written and closed at the end of this
    // statement, before the window runs.
    std::ofstream(temp / "left.tmp") << "x";
    const fs::path outside = root_.path() / "outside.txt";
    std::ofstream(outside) << "keep";
    CIHMDlg dialog;
    driver_.WhenDialogAppears(MainWindowTemplate, [](HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); });
    EXPECT_EQ(dialog.DoModal(), IDCANCEL);
    EXPECT_FALSE(fs::exists(temp / "left.tmp"));
    EXPECT_TRUE(fs::exists(outside));
}

// The account's user name and address are expected as sender, while the third argument, the
// password, must not turn up in the subject or in either body.
TEST_F(MainWindowTest, ANewPostTakesTheExchangeSenderButNeverItsPassword) {
    profile_->SetOWAAccount(u"zoe@example.org", u"https://mail.example.org", u"exchange-secret", u"zoe",
                            u"443", u"OWA");
    const CSuperItem post = manager_.BuildNewItem(tvnItem::kKindPost, u"", 1000);
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(post.GetItem());
    // GetItem returns a pointer to a base type, so the cast gives null if the manager built
    // something other than a mail item.
    ASSERT_NE(mail, nullptr);
    EXPECT_TRUE(mail->GetcFrom() == u"zoe");
    EXPECT_TRUE(mail->GetcFromAdress() == u"zoe@example.org");
    // The loop takes the addresses of the item's own fields, which stay valid while post lives.
    // Searching inside each text, instead of comparing it whole, also catches a password placed in
    // the middle of a longer one.
    for (const std::u16string* field : {&mail->GetcSubject(), &mail->GetcBody(), &mail->GetcHTMLBody()})
        EXPECT_EQ(field->find(u"exchange-secret"), std::u16string::npos);
}

// MoveItem answers 1 for a refusal and 0 for a move. The store is asked for the mail's parent
// after each call, so the answer and the effect are checked apart.
TEST_F(MainWindowTest, AMailMovedIntoAFolderOfAnotherKindIsRefusedAndSaidSo) {
    Folder(u"CONTACTS", u"ROOT", u"Contacts", 4, 0);
    CSuperItem contacts(tvnItem::kKindFolder);
    // Only the id is filled in by hand; SearchItem looks the folder up, so MoveItem is given the
    // folder as the store knows it.
    contacts.SetcId(u"CONTACTS");
    int state = 0;
    ASSERT_EQ(Store()->SearchItem(&contacts, &state, 1), 0);
    // The answer is registered before the move, because the message is modal and MoveItem does not
    // return until it has been closed.
    driver_.WhenDialogAppears(118, IDOK);
    EXPECT_EQ(manager_.MoveItem(u"mail0", contacts, tvnItem::kKindMail), 1);
    EXPECT_TRUE(ParentOf(u"mail0") == u"INBOX");
    EXPECT_EQ(driver_.DialogsShown(), std::vector<int>{118});
    // Into the trash, a mail folder chosen for synchronisation, it goes.
    CSuperItem trash(tvnItem::kKindFolder);
    trash.SetcId(u"TRASH");
    ASSERT_EQ(Store()->SearchItem(&trash, &state, 1), 0);
    EXPECT_EQ(manager_.MoveItem(u"mail0", trash, tvnItem::kKindMail), 0);
    EXPECT_TRUE(ParentOf(u"mail0") == u"TRASH");
}

// Uses no fixture, so that the manager made here is the one the global pointer follows: it points
// at it while it lives and is null after the scope.
TEST(WindowsManagerLifeTest, TheGlobalPointerGoesWithItsManager) {
    {
        WindowsManager first;
        EXPECT_EQ(gWindowsManager, &first);
    }
    EXPECT_EQ(gWindowsManager, nullptr);
}

TEST_F(MainWindowTest, FilesDroppedFromSeveralFoldersAreAddedFromTheirOwnFolders) {
    // The folder of the files view, chosen for synchronisation, and files of two folders.
    // The drive stands at the store's top; the tree reaches the folder through it.
    Folder(u"C:\\", u"ROOT", u"C:", tvnItem::kKindFile, 0);
    Folder(u"C:\\Stored", u"C:\\", u"Stored", tvnItem::kKindFile, 12);
    // Called after both folders are in the store, so that the files view can open on Stored.
    manager_.LoadDefaultFolders();
    const fs::path first = root_.path() / "pictures";
    const fs::path second = root_.path() / "letters with a long folder name";
    fs::create_directories(first);
    fs::create_directories(second);
    std::ofstream(first / "one.png") << "1";
    std::ofstream(first / "two.png") << "22";
    std::ofstream(second / "three.txt") << "333";
    application_.SetDataPath(platform::ToWindowsPath(root_.path() / "drive"));
    fs::create_directories(root_.path() / "drive");
    // Reports 2^40 bytes free, one tebibyte, so that the room left on the machine running the test
    // has no say in whether the files are added.
    ActionManager::SetFreeBytesForTests(std::uint64_t{1} << 40);
    ScriptedCopyWindows copyWindows;
    ActionManager controller;
    controller.SetCurrentDB(Store());
    gActionManager = &controller;
    {
        // The application object is declared before the dialog and so outlives it; both are gone
        // before gActionManager is cleared.
        CWinApp application;
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        dialog.OnMydocuments(1);
        ASSERT_TRUE(dialog.Tree().GetItemText(dialog.Tree().GetSelectedItem()) == u"Stored");
        RECT list{};
        dialog.List().GetWindowRect(&list);
        // The point lies inside the list, measured from its window rectangle. The files come in
        // the order pictures, letters, pictures: code that took the first file's folder for the
        // whole drop would look for three.txt in the wrong place.
        ASSERT_NE(platform::DeliverDroppedFiles(dialog.List().GetSafeHwnd(), POINT{list.left + 20, list.top + 40},
                                                {platform::ToWindowsPath(first / "one.png"),
                                                 platform::ToWindowsPath(second / "three.txt"),
                                                 platform::ToWindowsPath(first / "two.png")}),
                  nullptr);
        driver_.RunUntilIdle();
        dialog.DestroyWindow();
    }
    // Cleared while the controller still exists, so the global pointer is at no moment left
    // pointing at a destroyed object.
    gActionManager = nullptr;
    ActionManager::SetFreeBytesForTests(std::nullopt);
    tvnDB::SuperItemList files;
    Store()->GetFileList(files, u"C:\\Stored", 2);
    // A set makes the comparison independent of the order in which the store lists the files.
    std::set<std::u16string> names;
    for (const CSuperItem& file : files)
        names.insert(dynamic_cast<const tvnItem::CAttachedItem*>(file.GetItem())->GetcName());
    EXPECT_EQ(names, (std::set<std::u16string>{u"one.png", u"two.png", u"three.txt"}));
    // The receiver of a drop has to release its handle; a count above zero would mean that one was
    // kept.
    EXPECT_EQ(platform::OpenDropHandles(), 0);
}

// The process's please-wait window, known to the window manager while it lives.
struct RegisteredPleaseWait {
    // The member is built before this body runs, although it is declared last, and it is destroyed
    // after the destructor's body. The manager therefore knows the window only while it is whole.
    RegisteredPleaseWait() { WindowsManager::SetPleaseWait(&window); }
    ~RegisteredPleaseWait() { WindowsManager::SetPleaseWait(nullptr); }
    CPleaseWait window{nullptr};
};

TEST_F(MainWindowTest, TheWindowManagerShowsThePleaseWaitWindowWithItsTextAndHidesItOnlyFromTheUiThread) {
    RegisteredPleaseWait wait;
    manager_.ShowPleaseWait(788);
    EXPECT_EQ(wait.window.GetState(), CPleaseWait::Shown);
    EXPECT_TRUE(wait.window.IsWindowVisible());
    EXPECT_EQ(wait.window.GetDlgItemText(PleaseWaitText), u"Please wait while processing...");
    manager_.HidePleaseWait();
    // Hiding is delayed, so the window goes only when PleaseWaitHideDelay has passed. The driver's
    // clock is moved forward instead of really waiting.
    driver_.AdvanceClock(PleaseWaitHideDelay);
    EXPECT_EQ(wait.window.GetState(), CPleaseWait::Hidden);
    EXPECT_FALSE(wait.window.IsWindowVisible());

    // A worker's request is left: the window pumps the UI thread's queue.
    std::thread([this] { manager_.ShowPleaseWait(788); }).join();
    EXPECT_EQ(wait.window.GetState(), CPleaseWait::Hidden);
}

TEST_F(MainWindowTest, EmailOptionsShowThePleaseWaitWindowDuringTheirPageAndHideItWhateverItAnswered) {
    RegisteredPleaseWait wait;
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    for (const int answer : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(answer);
        CPleaseWait::State during = CPleaseWait::Hidden;
        std::u16string text;
        driver_.WhenDialogAppears(COptionsDialogv2::IDD, [&](HWND page) {
            // The state and text are noted from inside the page's callback: the page is modal, and
            // by the time SendMessage returns below the window is already on its way out.
            during = wait.window.GetState();
            text = wait.window.GetDlgItemText(PleaseWaitText);
            SendMessageW(page, WM_COMMAND, answer, 0);
        });
        dialog.SendMessage(WM_COMMAND, 32781, 0);
        EXPECT_EQ(during, CPleaseWait::Shown);
        EXPECT_EQ(text, u"Please wait while processing...");
        // The hide has been asked for but its delay still runs. Advancing the clock brings the
        // window back to Hidden, so the second answer starts from the same state as the first.
        EXPECT_EQ(wait.window.GetState(), CPleaseWait::HidePending);
        driver_.AdvanceClock(PleaseWaitHideDelay);
        EXPECT_EQ(wait.window.GetState(), CPleaseWait::Hidden);
        EXPECT_FALSE(wait.window.IsWindowVisible());
        EXPECT_EQ(manager_.cBusy, 0);
    }
    EXPECT_EQ(driver_.DialogsShown(), (std::vector<int>{COptionsDialogv2::IDD, COptionsDialogv2::IDD}));
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    dialog.DestroyWindow();
}

// The options pages, the mail account's settings and Change Password are reached through
// the window's menu bar: a press on its Options or Files entry drops that menu down and the
// entry picked opens its page.
TEST_F(MainWindowTest, TheMenuBarOpensTheOptionsPagesMailSettingsAndChangePassword) {
    // The controller's dialogs, as the program registers them.
    ControllerDialogs controllerDialogs;
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    ASSERT_NE(GetMenu(dialog.GetSafeHwnd()), nullptr);
    const std::vector<platform::MenuBarEntry> entries = platform::LayOutMenuBar(dialog.GetSafeHwnd());
    // Entries 0 and 2 are pressed below, so the bar needs at least three.
    ASSERT_GE(entries.size(), 3u);
    RECT frame{};
    dialog.GetWindowRect(&frame);
    const auto pressOn = [&](std::size_t entry) {
        const RECT place = entries[entry].rect;
        // The entry's rectangle counts from the window's corner, while this message carries screen
        // coordinates, so the frame's corner is added to the middle of the entry. With a frame at
        // 100 and an entry from 40 to 80, the press lands at 100 + 60 = 160.
        dialog.SendMessage(WM_NCLBUTTONDOWN, HTMENU,
                           MAKELPARAM(static_cast<WORD>(frame.left + (place.left + place.right) / 2),
                                      static_cast<WORD>(frame.top + (place.top + place.bottom) / 2)));
        driver_.RunUntilIdle();
    };
    struct Case {
        std::size_t entry;
        UINT command;
        int page;
    };
    for (const Case& c : {Case{2, 32781, COptionsDialogv2::IDD}, Case{0, 32800, ContainerTemplate}}) {
        SCOPED_TRACE(c.command);
        // Both the page's answer and the menu pick are registered before the press, since the
        // menu, the command and the modal page all run inside pressOn.
        driver_.WhenDialogAppears(c.page, IDCANCEL);
        driver_.WhenPopupMenuAppears(c.command);
        pressOn(c.entry);
        ASSERT_FALSE(driver_.DialogsShown().empty());
        EXPECT_EQ(driver_.DialogsShown().back(), c.page);
    }
    // The mail account's incoming and outgoing settings open their dialogs (the outgoing
    // ones through the controller).
    ActionManager controller;
    gActionManager = &controller;
    for (const auto& [command, page] : {std::pair{32821u, 321}, std::pair{32851u, 681}}) {
        SCOPED_TRACE(command);
        // In the Windows API a command missing from the menu gives a value with all bits set, so a
        // result of 0 shows both that the entry exists and that it is not greyed.
        EXPECT_EQ(GetMenuState(GetMenu(dialog.GetSafeHwnd()), command, MF_BYCOMMAND) & MF_GRAYED, 0u);
        // The list of dialogs keeps growing through the test; comparing its length proves that
        // this press opened a new one and that back() is not left from an earlier round.
        const std::size_t before = driver_.DialogsShown().size();
        driver_.WhenPopupMenuAppears(command);
        pressOn(2);
        ASSERT_GT(driver_.DialogsShown().size(), before);
        EXPECT_EQ(driver_.DialogsShown().back(), page);
    }
    gActionManager = nullptr;
    EXPECT_EQ(driver_.UnexpectedPopupMenus(), 0);
    dialog.DestroyWindow();
}

// A view whose kind the profile does not synchronise names that kind in its notice.
TEST_F(MainWindowTest, AViewWhoseKindIsNotSynchronisedSaysWhichKindIsLeftOut) {
    // All three kinds are switched off before the window is made, so each view has nothing to show
    // but its notice.
    profile_->GetSyncOption()->SetSyncMail(false);
    profile_->GetSyncOption()->SetSyncCalendar(false);
    profile_->GetSyncOption()->SetSyncContact(false);
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    driver_.RunUntilIdle();
    // The functions capture the dialog by reference, so the table must not be used after the
    // dialog has gone.
    const struct {
        const char* view;
        std::function<void()> show;
        const char16_t* named;
    } cases[] = {{"mail", [&] { dialog.OnEmail(1); }, u"your emails"},
                 {"calendar", [&] { dialog.OnBcalendar(1); }, u"your calendar"},
                 {"contacts", [&] { dialog.OnContact(1); }, u"your contacts"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view);
        c.show();
        driver_.RunUntilIdle();
        EXPECT_TRUE(dialog.GetDlgItem(1114)->IsWindowVisible());
        // The three views share control 1114, so its text has to be written anew at each change; a
        // notice left from the previous view would name the wrong kind.
        EXPECT_NE(dialog.GetDlgItemText(1114).find(c.named), std::u16string::npos);
    }
    dialog.DestroyWindow();
}

// Mail switched on in the options pages opens the mail account's settings in the Options
// menu at the next view, and switched off greys them again, without a restart.
TEST_F(MainWindowTest, TheMailSettingsInTheOptionsMenuFollowTheMailOptionAsItChanges) {
    profile_->GetSyncOption()->SetSyncMail(false);
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    // The handle is fetched once and used in all rounds, so the entries have to change in this
    // same menu.
    HMENU menu = GetMenu(dialog.GetSafeHwnd());
    ASSERT_NE(menu, nullptr);
    // Off, on, off covers the change in both directions. Every round asks for the same view, so
    // the menu must be brought up to date even when the kind shown does not change.
    for (const bool mail : {false, true, false}) {
        SCOPED_TRACE(mail);
        profile_->GetSyncOption()->SetSyncMail(mail);
        dialog.OnMydocuments(1);
        driver_.RunUntilIdle();
        for (const UINT command : {32821u, 32851u})
            EXPECT_EQ(GetMenuState(menu, command, MF_BYCOMMAND) & MF_GRAYED, mail ? 0u : static_cast<UINT>(MF_GRAYED))
                << command;
    }
    dialog.DestroyWindow();
}

// The options the menu's pages change are saved with the profile: a profile opened again
// from its files, as the next start of the program opens it, finds each of them.
TEST_F(MainWindowTest, WhatTheOptionsPagesChangeIsFoundWhenTheProfileIsOpenedAgain) {
    ControllerDialogs controllerDialogs;
    ActionManager controller;
    controller.SetCurrentDB(Store());
    gActionManager = &controller;
    // A mail program with mail and contacts.
    tvnDB::MemorySource mailProgram(2 | 4);
    mailProgram.AddFolder(u"Inbox", u"", 2);
    mailProgram.AddFolder(u"Contacts", u"", 4);
    tvnDB::IDB* slot = &mailProgram;
    tvnDB::CDBAdaptor mailStore(&slot);
    mailStore.Open(1, u"");
    controller.SetMailDB(&mailStore);
    tvnSync::ISyncOption* options = profile_->GetSyncOption();
    options->SetSyncOutlook(3);
    // The starting values are noted first, because the pages turn them over; the end of the test
    // expects the opposite of each, whatever the profile began with.
    const bool wallpaper = options->GetSyncWallpaper();
    const bool automatic = options->GetSyncAuto();
    const bool spreadsheets = options->GetSyncXls();
    const bool contacts = options->GetSyncContact();
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    // The texts are char16_t literals while the call takes LPCWSTR, hence the cast.
    const auto type = [](HWND page, int id, const char16_t* text) {
        SetDlgItemTextW(page, id, reinterpret_cast<LPCWSTR>(text));
    };

    // Desktop settings: the wallpaper turned over, the favourites of no browser.
    driver_.WhenDialogAppears(414, [&](HWND page) {
        driver_.ClickItem(page, 1014);
        driver_.ClickItem(page, 13560);
        driver_.ClickItem(page, IDOK);
    });
    dialog.SendMessage(WM_COMMAND, 32843, 0);
    // Automatic synchronisation, turned over from the menu.
    dialog.SendMessage(WM_COMMAND, 32850, 0);
    // File options: the spreadsheets turned over.
    driver_.WhenDialogAppears(284, [&](HWND page) {
        driver_.ClickItem(page, 1204);
        driver_.ClickItem(page, IDOK);
    });
    dialog.SendMessage(WM_COMMAND, 32815, 0);
    // Email options: the contacts turned over.
    driver_.WhenDialogAppears(COptionsDialogv2::IDD, [&](HWND page) {
        driver_.ClickItem(page, 1421);
        driver_.ClickItem(page, 1434);
    });
    dialog.SendMessage(WM_COMMAND, 32781, 0);
    // Opened again, the page shows the contacts as turned over.
    UINT shownContacts = 2;
    // shownContacts begins at 2, which is neither of the values expected below, so a page that did
    // not open would be noticed. If contacts were on at the start, the box must now read 0,
    // otherwise BST_CHECKED.
    driver_.WhenDialogAppears(COptionsDialogv2::IDD, [&](HWND page) {
        shownContacts = IsDlgButtonChecked(page, 1421);
        driver_.ClickItem(page, 1435);
    });
    dialog.SendMessage(WM_COMMAND, 32781, 0);
    EXPECT_EQ(shownContacts, contacts ? 0u : static_cast<UINT>(BST_CHECKED));
    // Incoming email settings: an account added to the list.
    driver_.WhenDialogAppears(PopTemplate, [&](HWND list) {
        // The account list and the single account use the same template, so the second callback is
        // registered only once the list is up, just before PopAdd opens the inner dialog.
        // ClickItem on PopAdd comes back after that dialog has closed, and only then is the list
        // itself confirmed.
        driver_.WhenDialogAppears(PopTemplate, [&](HWND single) {
            type(single, PopAccountName, u"Home mail");
            type(single, PopServer, u"pop.example.org");
            type(single, PopLogin, u"me");
            type(single, PopPassword, u"secret");
            driver_.ClickItem(single, IDOK);
        });
        driver_.ClickItem(list, PopAdd);
        driver_.ClickItem(list, IDOK);
    });
    dialog.SendMessage(WM_COMMAND, 32821, 0);
    // Outgoing email settings: a server with its sender.
    WhenTheOutgoingServerDialogAppears(u"Me", u"me@example.org", u"smtp.example.org");
    dialog.SendMessage(WM_COMMAND, 32851, 0);
    driver_.RunUntilIdle();
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty()) << ::testing::PrintToString(driver_.UnexpectedDialogs());
    dialog.DestroyWindow();
    // The controller was declared before mailStore and so outlives it; its pointer to the store
    // has to be taken back before the store is destroyed.
    controller.SetMailDB(nullptr);
    gActionManager = nullptr;

    // A second manager with rules of its own reads the same folder, so the values below cannot
    // come from the objects the pages worked on. The test calls no save itself: what is found here
    // was written as a result of the pages and menu commands.
    tvnSync::CSyncRules rules;
    tvnSync::CProfileManager again(root_.Wide("profiles"), rules);
    tvnSync::IProfile* reopened = nullptr;
    // The order matters: the profile is selected, then fetched, then loaded with its password, and
    // only after that are its options and accounts read.
    ASSERT_EQ(again.SelectProfile(u"Home"), 0);
    ASSERT_EQ(again.GetCurrentProfile(reopened), 0);
    ASSERT_EQ(reopened->LoadCompleteData(u"pw"), 0);
    tvnSync::ISyncOption* found = reopened->GetSyncOption();
    EXPECT_EQ(found->GetSyncWallpaper(), !wallpaper);
    EXPECT_EQ(found->GetSyncAuto(), !automatic);
    EXPECT_EQ(found->GetSyncXls(), !spreadsheets);
    EXPECT_EQ(found->GetSyncContact(), !contacts);
    EXPECT_EQ(found->GetDesktopPolicy().GetBookmarkBrowser(), tvnSync::BrowserNone);
    std::list<CPOPAccountItem> accounts;
    ASSERT_NE(reopened->GetAccountStorage(), nullptr);
    ASSERT_EQ(reopened->GetAccountStorage()->GetListPOPAccount(accounts), 0);
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts.front().GetcAccountName(), "Home mail");
    EXPECT_EQ(accounts.front().GetcServerName(), "pop.example.org");
    std::u16string address, name, server, choice, password, user;
    bool ssl = false;
    int port = 0;
    // All eight arguments are filled by reference; the first three are the ones compared with what
    // the dialog was given.
    reopened->GetSMTPAccount(address, name, server, choice, password, user, ssl, port);
    EXPECT_EQ(address, u"me@example.org");
    EXPECT_EQ(name, u"Me");
    EXPECT_EQ(server, u"smtp.example.org");
    again.CloseCurrentProfile();
}

// Calls the manager directly without a main window; ShowFileOptions hands back the answer given to
// its page.
TEST_F(MainWindowTest, FileOptionsOpenTheirPageAndOnTheSourcePcSayNothingMore) {
    ASSERT_TRUE(profile_->GetSyncOption()->isSourcePC());
    driver_.WhenDialogAppears(284, IDOK);
    EXPECT_EQ(manager_.ShowFileOptions(), IDOK);
    // On the source PC the confirmed settings lead to a synchronisation, not to message 1288.
    EXPECT_EQ(driver_.DialogsShown(), std::vector<int>{284});
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

TEST_F(MainWindowTest, CommandsOutsideTheirViewOrWithoutASelectionDoNothingAndSayNothing) {
    // Contacts are switched on so that the first case meets the real contacts view and not the
    // notice for a kind that is left out.
    profile_->GetSyncOption()->SetSyncContact(true);
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    struct Case {
        const char* what;
        void (CIHMDlg::*view)(int);
        UINT command;
    } cases[] = {
        {"set as read among contacts", &CIHMDlg::OnContact, 32775},
        {"restore to among mails", &CIHMDlg::OnEmail, 32861},
        {"restore to with no file selected", &CIHMDlg::OnMydocuments, 32861},
        {"forward among files", &CIHMDlg::OnMydocuments, 32789},
    };
    for (const Case& c : cases) {
        (dialog.*c.view)(1);
        dialog.SendMessage(WM_COMMAND, c.command, 0);
        driver_.RunUntilIdle();
        // The list of dialogs is not emptied between cases, so it must still be empty after the
        // last one: no command may have opened even a message.
        EXPECT_TRUE(driver_.DialogsShown().empty()) << c.what;
        EXPECT_EQ(manager_.cBusy, 0) << c.what;
    }
    EXPECT_TRUE(ParentOf(u"mail0") == u"INBOX");
    dialog.DestroyWindow();
}

TEST_F(MainWindowTest, TheFolderMenuOpensTheFolderUnderTheRightClick) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.OnEmail(1);
    ASSERT_TRUE(dialog.Tree().GetItemText(dialog.Tree().GetSelectedItem()) == u"Inbox");
    // The store's two mail folders stand at the tree's top level.
    HTREEITEM trash = nullptr;
    // Only the siblings of the root item are visited, which is enough because the folder sought
    // lies at the top level.
    for (HTREEITEM item = dialog.Tree().GetRootItem(); item != nullptr; item = dialog.Tree().GetNextSiblingItem(item)) {
        if (dialog.Tree().GetItemText(item) == u"Deleted Items")
            trash = item;
    }
    ASSERT_NE(trash, nullptr);
    RECT place{};
    // TRUE asks for the rectangle of the item's text alone, so a click four pixels in from its
    // corner falls on the label. Inbox is still selected at that moment, so the final check shows
    // that the menu acted on the clicked folder and not on the selection.
    ASSERT_TRUE(dialog.Tree().GetItemRect(trash, &place, TRUE));
    driver_.WhenPopupMenuAppears(65535); // Open folder
    ASSERT_TRUE(driver_.RightClick(dialog.Tree().GetSafeHwnd(), POINT{place.left + 4, place.top + 4}));
    driver_.RunUntilIdle();
    EXPECT_EQ(driver_.UnexpectedPopupMenus(), 0);
    EXPECT_TRUE(dialog.Tree().GetItemText(dialog.Tree().GetSelectedItem()) == u"Deleted Items");
    dialog.DestroyWindow();
}

// A mail program's store can bring its mail folders under a root without a name, which the
// tree leaves out: the Email view then finds no inbox, and its tree's first folder may be a
// calendar. A click on Email in the bar still shows the mail view.
TEST_F(MainWindowTest, EmailChosenInTheBarStaysTheMailViewWhenTheTreeShowsNoInbox) {
    Folder(u"0", u"ROOT", u"", 2, 0);
    Folder(u"2", u"0", u"Inbox", 2, 1);
    Folder(u"*CALENDARS*", u"ROOT", u"Calendars", 64, 0);
    // The default folder is set to the one below the nameless root, an id that the tree does not
    // hold.
    manager_.cDefaultFolderId[1] = u"2";
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    dialog.ShowWindow(SW_SHOW);
    driver_.RunUntilIdle();
    const std::vector<int>& kinds = dialog.BarKinds();
    const auto email = std::find(kinds.begin(), kinds.end(), 2);
    ASSERT_NE(email, kinds.end());
    // The position of kind 2 in BarKinds is also its folder number in the bar: found at index 1,
    // it would be folder 1. The number is worked out instead of fixed, so the order of the bar may
    // change.
    const int folder = static_cast<int>(email - kinds.begin());
    RECT place{};
    ASSERT_TRUE(dialog.Bar().GetFolderRect(folder, place));
    // As the bar's press loop reads them: the press and the release, queued.
    const LPARAM middle = MAKELPARAM((place.left + place.right) / 2, (place.top + place.bottom) / 2);
    ::PostMessageW(dialog.Bar().GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, middle);
    ::PostMessageW(dialog.Bar().GetSafeHwnd(), WM_LBUTTONUP, 0, middle);
    driver_.RunUntilIdle();
    EXPECT_EQ(manager_.cDisplay, 2);
    EXPECT_EQ(dialog.Bar().SelectedFolder(), folder);
    EXPECT_TRUE(dialog.GetDlgItem(1002)->IsWindowVisible());
    // It opens on its first own folder, not on the calendars before it.
    EXPECT_TRUE(dialog.Tree().GetItemText(dialog.Tree().GetSelectedItem()) == u"Deleted Items");
    dialog.DestroyWindow();
}

} // namespace
