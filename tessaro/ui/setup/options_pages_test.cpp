/*
 * Drives the option pages, the services dialog and the settings step the way a user would, and
 * checks what reaches the profile's options, its store and the online record. OptionsPagesTest
 * gives each test a home folder, a current profile and a controller wired to that profile;
 * MailPageTest adds a mail source held in memory, and ExchangeChoiceTest a fake Exchange server.
 * Modal dialogs run inside the test's own call, so their answers are registered with driver_
 * beforehand and carried out from within the modal loop. Pages that need no modal loop are created
 * modeless and read directly. Options() shows the choices held in memory, while StoredOption and a
 * freshly loaded COptionsOnline show what was really written.
 */
#include "tessaro/ui/setup/file_options_page.h"
#include "tessaro/ui/setup/mail_options_page.h"
#include "tessaro/ui/setup/online_options_page.h"
#include "tessaro/ui/setup/other_options_page.h"
#include "tessaro/ui/setup/services_dialog.h"
#include "tessaro/ui/setup/settings_page.h"

#include "platform/files/test_support/status_failures.h"
#include "platform/places/places.h"
#include "platform/registry/test_support/scoped_test_registry.h"
#include "platform/ui/controls/caption_fit.h"
#include "tessaro/app_services/localization.h"
#include "testing/files/source_path.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/adaptors/files/file_db.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/items/folder.h"
#include "tessaro/sync/profile_sync_option.h"
#include "tessaro/ui/setup/test_support/setup_test_world.h"
#include "tessaro/adaptors/exchange/test_support/fake_ews_server.h"
#include "tessaro/toolbox/web/web_download.h"
#include "tessaro/ui/dialogs/owa_configuration.h"
#include "tessaro/sync/profile.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using setup_testing::MessageBoxTemplate;
using setup_testing::NoButton;
using setup_testing::SetUpWorld;
using setup_testing::YesButton;
// A message box's text, and the OK of a box that offers OK alone.
constexpr int MessageBoxText = 116;
constexpr int OkOfAnOkBox = 114;

// Cancels a modal page still shown when it goes out of scope, so that a failed check
// inside the page's modal loop cannot leave the loop waiting.
struct ClosesWithCancel {
    // Borrowed handle. The page may have closed and destroyed its window before this object goes,
    // so the handle is tested before use.
    HWND dialog;
    // Also runs when a failed ASSERT returns early from a dialog handler. A page that already
    // closed is destroyed or hidden and gets no message, so a normal end by OK is not followed by
    // a Cancel.
    ~ClosesWithCancel() {
        if (IsWindow(dialog) && IsWindowVisible(dialog))
            SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
};

// Shown by its own style, whether or not its dialog is on the screen.
bool Shown(CWnd* control) { return control && (control->GetStyle() & WS_VISIBLE) != 0; }

// The please-wait calls and the thread each came from.
// Loads the folders on the way down to the folder of the id; its item, or null.
HTREEITEM RevealFolder(CDBTree& tree, const std::u16string& id) {
    HTREEITEM item = nullptr;
    // Goes one step past the last character so that the whole id is handled as a prefix too. For
    // C:\a\b the prefixes are C:, then C:\a, then C:\a\b, and each is expanded before the next is
    // looked up.
    for (std::size_t at = 0; at <= id.size(); ++at) {
        if (at < id.size() && id[at] != u'\\')
            continue;
        // An empty prefix, from an id that begins with a backslash, is skipped. A prefix the tree
        // does not know is passed over rather than treated as a failure, and the final lookup
        // decides.
        if (at > 0 && tree.findHTREEITEM(id.substr(0, at), item) == 0)
            tree.ExpandFolder(item, true);
    }
    // The result of the lookup counts here, not item by itself: item may still hold a parent found
    // by an earlier prefix, and returning that would make a test work on the wrong folder.
    return tree.findHTREEITEM(id, item) == 0 ? item : nullptr;
}

// Sets the boxes on the tree itself, without a click and without the page's ToggleFolder, so a
// test can lay down a starting state. Sub-folders are touched only when asked for.
void CheckFolder(CDBTree& tree, HTREEITEM item, bool check, bool withSubFolders) {
    tree.SetFolderCheck(item, check ? 1 : 0);
    if (withSubFolders) {
        // The counter belongs to the tree and outlives one walk, so it is put back to zero before
        // each.
        tree.cVisitCounter = 0;
        tree.CheckSubFolders(item, check ? 1 : 0, false);
    }
}

// Notes the calling thread and then hands the call to ScriptedPresenter, so the scripted behaviour
// stays as it is for the tests that don't look at threads.
class RecordingWindows : public ScriptedPresenter {
public:
    void ShowPleaseWait(int textId) override {
        threads.push_back(std::this_thread::get_id());
        ScriptedPresenter::ShowPleaseWait(textId);
    }
    // One entry for each call, in call order and with repeats. It also collects calls made while a
    // test is being set up, so the test that reads it clears it first.
    std::vector<std::thread::id> threads;
};

// Fixture shared by the option page tests. The constructor registers a pointer to windows_ and
// fixes the drive space, both outside the fixture, and the destructor takes both back while the
// members still exist. Derived fixtures add their mail source or server on top of this state.
class OptionsPagesTest : public ::testing::Test {
protected:
    OptionsPagesTest() {
        fs::create_directories(world_.root.path() / "home" / "Documents" / "Old");
        std::ofstream(world_.root.path() / "home" / "Documents" / "report.txt") << "figures";
        // Total bytes come first and free bytes second: 1000 MB and 600 MB, which leaves 400 MB in
        // use. With fixed figures the pages' space line does not depend on the disk the test runs
        // on.
        COptionPage::SetDriveSpaceForTests(COptionPage::DriveSpace{1000ULL * 1048576, 600ULL * 1048576});
        RegisterWindowsManager(&windows_);
        // NewProfile is a void method of its own because a gtest ASSERT returns from the enclosing
        // function, which a constructor does not allow.
        NewProfile(u"Home");
        // Handed to the controller as a bare pointer. The fixture keeps no copy and does not
        // delete it.
        auto* files = new tvnDB::CFileDB(true);
        files->SetFilePath(Home(u""));
        world_.controller->SetFileDB(files);
    }
    // Runs before the members are destroyed, so the registered pointer to windows_ is cleared
    // while windows_ is still alive and cannot dangle into the next test.
    ~OptionsPagesTest() override {
        RegisterWindowsManager(nullptr);
        COptionPage::SetDriveSpaceForTests(std::nullopt);
    }
    // Creates a profile, makes profile_ point to it and turns the controller to its store and
    // online folder. A second call moves the whole fixture over: Options() and OnlineFile() then
    // speak of the new profile. A result of 0 means created; on failure profile_ keeps its former
    // value.
    void NewProfile(const std::u16string& name) {
        ASSERT_EQ(tvnSync::CProfileManager::GetInstance()->CreateProfile(name, u"secret", u"4.0", u"", 0, 1), 0);
        profile_ = world_.Profile();
        world_.controller->SetDB(profile_->GetDB(), profile_->GetIdListStorage(), profile_->GetAccountStorage());
        world_.controller->SetOnlineSettingsFolder(profile_->GetOnlineDataPath());
    }
    // A folder below the home folder, in the program's path form.
    std::u16string Home(const std::u16string& below) {
        const std::u16string home = platform::ToWindowsPath(world_.root.path() / "home");
        // An empty name gives the home without a trailing backslash; "Documents" gives the home,
        // one backslash and Documents. Ids in the folder tree have the same form, so the result
        // can go straight to RevealFolder.
        return below.empty() ? home : home + u"\\" + below;
    }
    // Looks the options up through profile_ at each call. A reference kept across NewProfile would
    // still belong to the former profile.
    tvnSync::CSyncOption& Options() { return *profile_->GetSyncOption(); }
    // The PC's Windows Mail: the sample store the repository ships, in the home.
    void WindowsMailInTheHome() {
        const fs::path home = world_.root.path() / "home";
        // A copy, so that pages can work on the store without touching the repository's files. The
        // copy does not overwrite, so a second call in one test would throw on the files already
        // there.
        fs::copy(tvn::testfiles::SourcePath("resources/sample_data/home/Mail"), home / "Mail",
                 fs::copy_options::recursive);
        // Tests that call this also load the sample registry into a ScopedTestRegistry beforehand;
        // the pages then offer Windows Mail as program 3.
        world_.environment.Set("USERPROFILE", home.string());
    }
    fs::path OnlineFile() { return platform::ToLinuxPath(profile_->GetOnlineDataPath() + u"\\onlineoptions.kro"); }
    // Reads the file as UTF-16 with the low byte first and returns UTF-8, so tags can be searched
    // as plain text. A file that cannot be opened gives an empty string, and an odd last byte is
    // dropped.
    static std::string FileText(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        const std::string raw{std::istreambuf_iterator<char>(in), {}};
        std::u16string wide;
        // Written as at + 1 < size because size() - 1 would wrap round to a huge number on an
        // empty file. The bytes 4F 00 become 0x004F, the letter O. The casts to unsigned char keep
        // a byte of 0x80 or more from being sign-extended over the high byte.
        for (size_t at = 0; at + 1 < raw.size(); at += 2)
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[at]) |
                                                 static_cast<unsigned char>(raw[at + 1]) << 8));
        return platform::Utf16ToUtf8(wide);
    }

    // Every file of the profile and its online folder but the store's, with its bytes.
    std::map<std::string, std::string> OptionFiles() {
        std::map<std::string, std::string> files;
        for (const std::u16string& path : {profile_->GetDataPath(), profile_->GetOnlineDataPath()}) {
            const fs::path folder = platform::ToLinuxPath(path);
            // The online folder need not exist yet. Iterating a missing folder would throw, so it
            // counts as holding no files.
            if (!fs::is_directory(folder))
                continue;
            for (const auto& entry : fs::recursive_directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                // The names are matched anywhere, so companions such as x.db-wal are left out
                // along with x.db. The store's files may change during a failed save without an
                // option file being harmed, and would spoil the comparison.
                if (!entry.is_regular_file() || name.find(".db") != std::string::npos ||
                    name.find("sqlite") != std::string::npos)
                    continue;
                std::ifstream in(entry.path(), std::ios::binary);
                // Keyed by the full path, so a file reached through both folders, should one lie
                // inside the other, is entered once.
                files[entry.path().string()] = std::string{std::istreambuf_iterator<char>(in), {}};
            }
        }
        return files;
    }
    // OK pressed while the disk is full: the page must tell it, stay open and leave the files
    // as they were; OK again once there is room closes it with the choice saved.
    void OkOnAFullDiskThenWithRoom(HWND dialog, const std::function<bool()>& saved, int ok = IDOK) {
        std::u16string told;
        // Registered before OK is pressed: the box is modal, so the SendMessageW below does not
        // return until this handler has answered it. The text is read here because the box is gone
        // afterwards.
        driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            told = CWnd::FromHandle(box)->GetDlgItemText(MessageBoxText);
            SendMessageW(box, WM_COMMAND, MAKEWPARAM(OkOfAnOkBox, BN_CLICKED), 0);
        });
        // Taken just before OK, so that choices the page wrote earlier, as they were clicked,
        // belong to the expected state.
        const auto before = OptionFiles();
        {
            // The full disk lasts as long as this block. The page's failure and its message must
            // both happen inside it, hence the RunUntilIdle before the closing brace; the second
            // OK below then finds room again.
            const platform::testing::DiskFillsAfter full(0);
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(ok, BN_CLICKED), 0);
            driver_.RunUntilIdle();
        }
        EXPECT_EQ(OptionFiles(), before) << "no option file changed, none left half-written";
        EXPECT_NE(told.find(u"could not save your data"), std::u16string::npos) << platform::Utf16ToUtf8(told);
        EXPECT_TRUE(IsWindow(dialog) && IsWindowVisible(dialog)) << "the page stays open";
        // Checked before the second OK. Without it, a saved() that was true from the start would
        // let the test pass without proving a save.
        EXPECT_FALSE(saved()) << "the file keeps what it held";
        // Same button, same choices, now with room. The caller sees the result: its DoModal must
        // return IDOK and the stored value must have changed.
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(ok, BN_CLICKED), 0);
    }

    // Declared first and so destroyed last: the profile, the controller and the temporary folder
    // are still there while the driver and the windows go.
    SetUpWorld world_;
    platform::testing::TestDriver driver_;
    RecordingWindows windows_;
    // Borrowed from world_ and replaced by NewProfile. Null until the first profile has been
    // created.
    tvnSync::IProfile* profile_ = nullptr;
};

// --- online backup

TEST_F(OptionsPagesTest, TheOnlinePageStoresTheRecordInItsOrderWithTheTextsEncrypted) {
    fs::create_directories(OnlineFile().parent_path());
    COptionsOnlineDlg page;
    ASSERT_TRUE(page.Create(COptionsOnlineDlg::IDD));
    // Nothing changed: nothing is written.
    bool kinds = false, extensions = false, folders = false;
    EXPECT_FALSE(page.HasChanges(kinds, extensions, folders));
    page.StoreOptions();
    // A missing file and an empty one both pass; what must not appear is content.
    EXPECT_FALSE(fs::exists(OnlineFile()) && fs::file_size(OnlineFile()) > 0);

    // CheckDlgButton sets a box without sending a click, so StoreOptions has to pick up the boxes
    // as they stand. The record read back below shows 1203 as DOC and 1212 as CUSTOM.
    page.CheckDlgButton(1203, BST_CHECKED);
    page.CheckDlgButton(1212, BST_CHECKED);
    page.SetDlgItemText(1021, u".mp3, .ogg");
    HTREEITEM documents = RevealFolder(page.GetTree(), Home(u"Documents"));
    ASSERT_NE(documents, nullptr);
    CheckFolder(page.GetTree(), documents, true, false);
    page.StoreOptions();
    const std::string text = FileText(OnlineFile());
    size_t last = 0;
    // Each search starts where the last tag was found, so the loop proves the order as well as the
    // presence. A tag that occurred only before its predecessor would not be found.
    for (const char* tag : {"OPT0", "ALL", "ARC", "CUSTOM", "DOC", "MUS", "PIC", "PPT", "VID", "XLS", "OPT1", "OPT2"}) {
        const size_t at = text.find(tag, last);
        ASSERT_NE(at, std::string::npos) << tag;
        last = at;
    }
    // The search tells upper from lower case, so the tag DOC, which is kept readable, does not
    // match Documents.
    EXPECT_EQ(text.find("Documents"), std::string::npos) << "folders only encrypted";
    EXPECT_EQ(text.find("mp3"), std::string::npos) << "extensions only encrypted";

    // A second record loaded from the disk, so the checks below speak of the file and not of what
    // the page still holds in memory. It also shows that the encrypted texts can be read back.
    COptionsOnline record(profile_->GetOnlineDataPath(), u"onlineoptions.kro");
    ASSERT_EQ(record.LoadOnlineOptions(), 0);
    // The text typed was ".mp3, .ogg": the dots and the blank are dropped and the comma becomes a
    // semicolon.
    EXPECT_TRUE(record.GetCustomExtensionText() == u"mp3;ogg");
    EXPECT_TRUE(record.GetDOC() && record.GetCUSTOM());
    EXPECT_EQ(record.GetFolderList(), (std::list<std::u16string>{Home(u"Documents")}));
    std::list<std::u16string> expected;
    COptionsOnline::AppendKindExtensions(20, expected);
    expected.push_back(u"mp3");
    expected.push_back(u"ogg");
    // Lists compare element by element, so the order counts: first the extensions of the chosen
    // kind, then the user's own in the order they were typed.
    EXPECT_EQ(record.GetExtensionList(), expected);

    // A second OK finds nothing new to store.
    fs::remove(OnlineFile());
    page.StoreOptions();
    // The file was deleted so that a needless write would show itself by bringing it back.
    EXPECT_FALSE(fs::exists(OnlineFile()));
    page.DestroyWindow();
}

TEST_F(OptionsPagesTest, TheOnlinePageFollowsTheCurrentProfileAndLoadsManyFoldersOffTheWindowThread) {
    // Built while Home is still the current profile. Its folder is kept to show that a page built
    // after the switch does not go on using it.
    COptionsOnlineDlg first;
    const std::u16string firstFolder = first.GetOnlineDataFolder();
    NewProfile(u"Second");
    COptionsOnline many(profile_->GetOnlineDataPath(), u"onlineoptions.kro");
    fs::create_directories(OnlineFile().parent_path());
    ASSERT_EQ(many.LoadOnlineOptions(), 0);
    std::u16string folders;
    // f0 to f300 make 301 paths, each ended by a semicolon. None of them is created on the disk,
    // so the count checked below also shows that loading keeps folders that don't exist.
    for (int at = 0; at < 301; ++at)
        folders += Home(u"f" + platform::Utf8ToUtf16(std::to_string(at))) + u";";
    many.SetFolderText(folders);
    ASSERT_EQ(many.SaveOnlineOptions(), 0);
    // Drops calls made by the steps so far, so the threads checked below belong to the second
    // page.
    windows_.threads.clear();

    COptionsOnlineDlg second;
    EXPECT_TRUE(second.GetOnlineDataFolder() == profile_->GetOnlineDataPath());
    EXPECT_FALSE(second.GetOnlineDataFolder() == firstFolder);
    EXPECT_TRUE(second.ShowedPleaseWaitForLoading());
    ASSERT_FALSE(windows_.threads.empty());
    // The list is filled by a worker, but the please-wait window must still be put up by the
    // thread that owns the windows, which here is the test's own.
    for (const std::thread::id& thread : windows_.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
    tvnSync::FolderList loaded;
    second.GetWorkingOptions().GetSelectedFolderList(loaded);
    EXPECT_EQ(loaded.size(), 301u);
    // GetSelectedFolderList fills the list with entries the caller has to give back through
    // FreeFolderList, so the size is read first.
    second.GetWorkingOptions().FreeFolderList(loaded);
}

// --- files

TEST_F(OptionsPagesTest, TheFilePageWritesKindsAsTheyChangeAndTheFoldersOnOk) {
    Options().SetSyncAllFiles(false);
    Options().SetSyncFile(false);
    // Runs through the setters as member pointers and clears each kind, so that a kind found on
    // later can only come from a click in the page.
    for (auto set : {&tvnSync::ISyncOption::SetSyncDoc, &tvnSync::ISyncOption::SetSyncXls, &tvnSync::ISyncOption::SetSyncPpt,
                     &tvnSync::ISyncOption::SetSyncPictures, &tvnSync::ISyncOption::SetSyncMusic,
                     &tvnSync::ISyncOption::SetSyncVideo, &tvnSync::ISyncOption::SetSyncArchives})
        (Options().*set)(false);
    Options().SaveModifications();
    world_.windows.application.SetDataPath(Home(u"Documents"));
    // Read back rather than reused, since the program's data folder need not be the path that was
    // set. Trailing backslashes are removed because RevealFolder would take "a\" as a last prefix
    // of its own, and the tree's ids carry no such ending.
    std::u16string dataFolder = world_.windows.application.GetDataPath();
    while (!dataFolder.empty() && dataFolder.back() == u'\\')
        dataFolder.pop_back();
    fs::create_directories(platform::ToLinuxPath(dataFolder));
    driver_.WhenDialogAppears(COptionsFile::IDD, [&](HWND dialog) {
        // The page object is declared after this handler, so it is fetched from its window.
        // FromHandlePermanent gives the very object attached to the handle, not a temporary
        // wrapper, which is what makes the cast valid.
        auto* page = static_cast<COptionsFile*>(CWnd::FromHandlePermanent(dialog));
        ASSERT_TRUE(driver_.ClickItem(dialog, 1203));
        EXPECT_TRUE(Options().GetSyncDoc());
        EXPECT_TRUE(Options().GetSyncFile());
        ASSERT_TRUE(driver_.ClickItem(dialog, 1203));
        // Documents was the one kind that was on. With the last kind gone, file synchronisation as
        // a whole goes off too.
        EXPECT_FALSE(Options().GetSyncFile());
        ASSERT_TRUE(driver_.ClickItem(dialog, 1211));
        EXPECT_TRUE(Options().GetSyncAllFiles() && Options().GetSyncVideo() && Options().GetSyncFile());
        // A folder inside the program's data folder cannot be chosen.
        HTREEITEM inside = RevealFolder(page->GetTree(), dataFolder);
        ASSERT_NE(inside, nullptr);
        const BOOL before = page->GetTree().GetCheck(inside);
        // The return value says that the click was dealt with, not that the box changed, so the
        // refusal has to be read from the box itself.
        EXPECT_TRUE(page->ToggleFolder(inside, 0x40)) << "the click is taken";
        EXPECT_EQ(page->GetTree().GetCheck(inside), before) << "and changes nothing";
        HTREEITEM documents = RevealFolder(page->GetTree(), Home(u"Documents"));
        ASSERT_NE(documents, nullptr);
        // The folder may be checked already. Unchecking it first makes the next toggle end in the
        // checked state whatever the page opened with.
        if (page->GetTree().GetCheck(documents))
            page->ToggleFolder(documents, 0x40);
        EXPECT_TRUE(page->ToggleFolder(documents, 0x40));
        EXPECT_TRUE(page->GetTree().GetCheck(documents));
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    COptionsFile page(false, 0);
    EXPECT_EQ(page.DoModal(), IDOK);
    // Saved, and the store holds the chosen folder.
    EXPECT_EQ(SetUpWorld::StoredOption(*profile_, u"SYNC_ALLFILES"), 1);
    tvnItem::CSuperItem folder(tvnItem::kKindFolder);
    // Searches the profile's store by folder id, which proves that OK carried the folder from the
    // tree to the store and did not merely tick the box.
    folder.SetcId(Home(u"Documents"));
    int found = 0;
    world_.controller->GetCurrentDB()->SearchItem(&folder, &found, tvnDB::kDetailFull);
    EXPECT_EQ(found, tvnDB::kSearchFound);
}

TEST_F(OptionsPagesTest, TheFolderTreesMenuChecksOrUnchecksOneFolderAlone) {
    fs::create_directories(world_.root.path() / "home" / "Projects" / "Old");
    world_.windows.application.SetDataPath(Home(u"Projects"));
    std::u16string dataFolder = world_.windows.application.GetDataPath();
    while (!dataFolder.empty() && dataFolder.back() == u'\\')
        dataFolder.pop_back();
    fs::create_directories(platform::ToLinuxPath(dataFolder));
    driver_.WhenDialogAppears(COptionsFile::IDD, [&](HWND dialog) {
        // Whatever fails below, the page closes and the test goes on.
        const ClosesWithCancel closer{dialog};
        auto* page = static_cast<COptionsFile*>(CWnd::FromHandlePermanent(dialog));
        CDBTree& tree = page->GetTree();
        HTREEITEM projects = RevealFolder(page->GetTree(), Home(u"Projects"));
        HTREEITEM old = RevealFolder(page->GetTree(), Home(u"Projects\\Old"));
        ASSERT_NE(projects, nullptr);
        ASSERT_NE(old, nullptr);
        // Opens the tree down to the sub-folder. GetItemRect below fails for an item that is not
        // visible, and the right-click needs a real position.
        tree.EnsureVisible(old);
        CheckFolder(page->GetTree(), projects, false, true);
        RECT label{};
        // TRUE asks for the rectangle of the text alone, so its middle is on the label and not on
        // the box or the expand button.
        ASSERT_TRUE(tree.GetItemRect(projects, &label, TRUE));
        const POINT onLabel{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
        // Builds the list anew from the page's option set at each call. This shows that the menu
        // changed the options that will be saved, and not just the boxes in the tree.
        auto selected = [&] {
            std::vector<std::u16string> ids;
            for (const tvnItem::CSuperItem& folder : COptionPage::SelectedFolderItems(page->GetOptionSet())) {
                std::u16string id;
                folder.GetcId(id);
                ids.push_back(id);
            }
            return ids;
        };
        auto has = [](const std::vector<std::u16string>& ids, const std::u16string& id) {
            return std::find(ids.begin(), ids.end(), id) != ids.end();
        };
        // With nothing selected beforehand, the selection seen after the menu must come from the
        // right-click.
        tree.SelectItem(nullptr);
        // The menu is modal like a dialog: the command to choose has to be registered before the
        // click that opens the menu.
        driver_.WhenPopupMenuAppears(COptionPage::CommandCheckOnlyThisFolder);
        ASSERT_TRUE(driver_.RightClick(tree.m_hWnd, onLabel));
        EXPECT_EQ(tree.GetSelectedItem(), projects) << "the clicked folder is the one changed";
        EXPECT_TRUE(tree.GetCheck(projects));
        EXPECT_FALSE(tree.GetCheck(old)) << "its sub-folder stays as it was";
        EXPECT_TRUE(has(selected(), Home(u"Projects")));
        EXPECT_FALSE(has(selected(), Home(u"Projects\\Old")));

        // Both folders are now checked, the opposite start from the first round: unchecking the
        // parent must leave the sub-folder checked.
        CheckFolder(page->GetTree(), old, true, false);
        driver_.WhenPopupMenuAppears(COptionPage::CommandUncheckOnlyThisFolder);
        ASSERT_TRUE(driver_.RightClick(tree.m_hWnd, onLabel));
        EXPECT_FALSE(tree.GetCheck(projects));
        EXPECT_TRUE(tree.GetCheck(old));
        EXPECT_FALSE(has(selected(), Home(u"Projects")));
        EXPECT_TRUE(has(selected(), Home(u"Projects\\Old")));

        // The program's own data folder is refused by the menu as by its box.
        HTREEITEM data = RevealFolder(page->GetTree(), dataFolder);
        ASSERT_NE(data, nullptr);
        tree.EnsureVisible(data);
        RECT dataLabel{};
        ASSERT_TRUE(tree.GetItemRect(data, &dataLabel, TRUE));
        // The menu still opens on the data folder and its command is still chosen. The refusal
        // shows in the box and in the option set, both left without the folder.
        driver_.WhenPopupMenuAppears(COptionPage::CommandCheckOnlyThisFolder);
        ASSERT_TRUE(driver_.RightClick(tree.m_hWnd, POINT{(dataLabel.left + dataLabel.right) / 2,
                                                           (dataLabel.top + dataLabel.bottom) / 2}));
        EXPECT_EQ(tree.GetSelectedItem(), data);
        EXPECT_FALSE(tree.GetCheck(data));
        EXPECT_FALSE(has(selected(), dataFolder));

        // Below the last folder there is nothing to change: no menu.
        RECT client{};
        GetClientRect(tree.m_hWnd, &client);
        // Collapsing the top-level folders shortens the list so that free space is left at the
        // bottom of the tree.
        for (HTREEITEM root = tree.GetRootItem(); root != nullptr; root = tree.GetNextSiblingItem(root))
            tree.Expand(root, TVE_COLLAPSE);
        const POINT below{client.right / 2, client.bottom - 2};
        UINT flags = 0;
        // The precondition of the next click: if a folder lay under this point, a menu would be
        // right and the test would prove nothing.
        ASSERT_EQ(tree.HitTest(below, &flags), nullptr) << "the folders fill the tree";
        ASSERT_TRUE(driver_.RightClick(tree.m_hWnd, below));
        // No command was registered for this click, so a menu that opened would be counted here.
        EXPECT_EQ(driver_.UnexpectedPopupMenus(), 0);
    });
    COptionsFile page(false, 0);
    page.DoModal();
    // The result of DoModal is not checked, as the closer ends the page with Cancel. What counts
    // here is that no message box came up, not even for the refused data folder.
    EXPECT_EQ(driver_.DialogsShown(), std::vector<int>{COptionsFile::IDD});
}

TEST_F(OptionsPagesTest, CancelOnTheFilePagePutsTheSavedKindsBack) {
    Options().SetSyncDoc(false);
    Options().SaveModifications();
    driver_.WhenDialogAppears(COptionsFile::IDD, [&](HWND dialog) {
        // The kind is written to the options in memory at the click, not at OK, so Cancel has
        // something to undo. It must go back to the value SaveModifications stored above.
        ASSERT_TRUE(driver_.ClickItem(dialog, 1203));
        EXPECT_TRUE(Options().GetSyncDoc());
        ASSERT_TRUE(driver_.ClickItem(dialog, 1217));
    });
    COptionsFile page(false, 0);
    EXPECT_EQ(page.DoModal(), IDCANCEL);
    EXPECT_FALSE(Options().GetSyncDoc());
}

// --- mail

class MailPageTest : public OptionsPagesTest {
protected:
    // The mail page's OK is a control of its own and not IDOK, so it has to be passed to
    // OkOnAFullDiskThenWithRoom.
    static constexpr int MailPageOk = 1434;
    MailPageTest() {
        // A mail program that holds mail, contacts and posts, but no calendar.
        memory_ = std::make_unique<tvnDB::MemorySource>(2 | 4 | 8 | 0x4000);
        // AddFolder returns the new folder's id, which serves as the parent of Projects; an empty
        // parent puts a folder at the top.
        const std::u16string inbox = memory_->AddFolder(u"Inbox", u"", 2);
        memory_->AddFolder(u"Projects", inbox, 2);
        memory_->AddFolder(u"Contacts", u"", 4);
        source_ = memory_.get();
        adaptor_ = std::make_unique<tvnDB::CDBAdaptor>(&source_);
        adaptor_->Open(1, u"");
        world_.controller->SetMailDB(adaptor_.get());
        Options().SetSyncOutlook(3);
        // 3 x 1,048,576 bytes, which the page shows as 3 with the unit MB.
        Options().SetMailSizeFilter(3145728);
        Options().SetSyncMail(true);
        // Saved so that Cancel has these values to return to, not the defaults of a new profile.
        Options().SaveModifications();
    }
    // The controller holds a bare pointer to the adaptor. This body runs before adaptor_ is
    // destroyed and while world_ still lives, so the controller never keeps a pointer to a dead
    // adaptor.
    ~MailPageTest() override { world_.controller->SetMailDB(nullptr); }
    // The adaptor borrows the source through source_, so both outlive it.
    std::unique_ptr<tvnDB::MemorySource> memory_;
    tvnDB::IDB* source_ = nullptr;
    std::unique_ptr<tvnDB::CDBAdaptor> adaptor_;
};

TEST_F(MailPageTest, KindsFollowTheSupportMaskAndSizesTheirUnits) {
    COptionsDialogv2 page(nullptr, false, true, false, false);
    // Created but not put on the screen. Shown() therefore looks at each control's own style;
    // IsWindowVisible would also ask whether the parent is visible.
    ASSERT_TRUE(page.Create(COptionsDialogv2::IDD));
    EXPECT_TRUE(Shown(page.GetDlgItem(1415)));
    EXPECT_TRUE(Shown(page.GetDlgItem(1421)));
    EXPECT_FALSE(Shown(page.GetDlgItem(1422))) << "no calendar";
    EXPECT_FALSE(Shown(page.GetDlgItem(1015)));
    EXPECT_FALSE(Shown(page.GetDlgItem(1443)));
    // 3,145,728 bytes read as 3 MB.
    EXPECT_TRUE(page.GetDlgItemText(1412) == u"3");
    EXPECT_EQ(static_cast<CComboBox*>(page.GetDlgItem(1420))->GetCurSel(), 1);
    // 2 GB writes 2,147,483,648 bytes.
    page.SetDlgItemText(1412, u"2");
    // SetCurSel sends no change notification, so UpdateMailSizeFilter is called directly. 2 x
    // 1,073,741,824 is one more than a signed 32-bit number can hold, so the filter must be read
    // as unsigned.
    static_cast<CComboBox*>(page.GetDlgItem(1420))->SetCurSel(2);
    page.UpdateMailSizeFilter();
    EXPECT_EQ(Options().GetMailSizeFilter(), 2147483648ULL);
    page.DestroyWindow();
}

// At its first opening the page shows each kind as the saved options hold it.
TEST_F(MailPageTest, TheFirstOpeningShowsTheSavedKinds) {
    const auto shown = [](bool on) { return on ? static_cast<UINT>(BST_CHECKED) : static_cast<UINT>(BST_UNCHECKED); };
    // The four combinations of the two kinds, each with a new page, so neither box can pass by
    // following the other or by keeping the state of an earlier page.
    for (const auto& [mail, contacts] : {std::pair{true, true}, std::pair{true, false}, std::pair{false, true},
                                         std::pair{false, false}}) {
        SCOPED_TRACE(std::string("mail ") + (mail ? "on" : "off") + ", contacts " + (contacts ? "on" : "off"));
        Options().SetSyncMail(mail);
        Options().SetSyncContact(contacts);
        Options().SaveModifications();
        COptionsDialogv2 page(nullptr, false, true, false, false);
        ASSERT_TRUE(page.Create(COptionsDialogv2::IDD));
        EXPECT_EQ(page.IsDlgButtonChecked(1415), shown(mail));
        EXPECT_EQ(page.IsDlgButtonChecked(1421), shown(contacts));
        // Opening the page changes nothing the options hold.
        EXPECT_EQ(Options().GetSyncMail(), mail);
        EXPECT_EQ(Options().GetSyncContact(), contacts);
        page.DestroyWindow();
    }
}

// The option file keeps the size limit in 32 bits and the days in a signed 32-bit number:
// a larger value keeps the largest that fits, and the page shows the kept value.
TEST_F(MailPageTest, ValuesBeyondWhatTheOptionFileHoldsAreClampedAndShown) {
    // What is typed, then what the page must show and the options must keep afterwards.
    struct Case {
        const char16_t* size;
        // Index in the unit list: 0 is KB, 1 is MB, 2 is GB.
        int unit;
        const char16_t* days;
        const char16_t* shownSize;
        std::uint64_t bytes;
        const char16_t* shownDays;
        int keptDays;
    };
    // The size is cut to whole units that stay within 4,294,967,295 bytes. 4 GB is 4,294,967,296,
    // one byte too many, so 3 GB is kept. In KB the most is 4,194,303 (4,294,966,272 bytes) and in
    // MB 4,095 (4,293,918,720 bytes). Days stop at 2,147,483,647, so 2,147,483,648 loses one.
    const Case cases[] = {
        {u"2", 2, u"99999", u"2", 2147483648ULL, u"99999", 99999},
        {u"4", 2, u"30", u"3", 3221225472ULL, u"30", 30},
        {u"99999999999", 0, u"99999999999", u"4194303", 4294966272ULL, u"2147483647", 2147483647},
        {u"5000", 1, u"2147483648", u"4095", 4293918720ULL, u"2147483647", 2147483647},
    };
    for (const Case& c : cases) {
        COptionsDialogv2 page(nullptr, false, true, false, false);
        ASSERT_TRUE(page.Create(COptionsDialogv2::IDD));
        page.SetDlgItemText(1412, c.size);
        page.SetDlgItemText(1411, c.days);
        static_cast<CComboBox*>(page.GetDlgItem(1420))->SetCurSel(c.unit);
        page.UpdateMailSizeFilter();
        const std::string label = platform::Utf16ToUtf8(c.size);
        EXPECT_TRUE(page.GetDlgItemText(1412) == c.shownSize) << label;
        EXPECT_TRUE(page.GetDlgItemText(1411) == c.shownDays) << label;
        EXPECT_EQ(Options().GetMailSizeFilter(), c.bytes) << label;
        EXPECT_EQ(Options().GetMailAgeFilter(), c.keptDays) << label;
        page.DestroyWindow();
    }
}

TEST_F(MailPageTest, ASaveThatFailsTellsItAndKeepsThePageOpen) {
    Options().SetSyncContact(false);
    Options().SaveModifications();
    driver_.WhenDialogAppears(COptionsDialogv2::IDD, [&](HWND dialog) {
        const ClosesWithCancel closes{dialog};
        ASSERT_TRUE(driver_.ClickItem(dialog, 1421));
        // The click has already changed the option in memory. The checks that follow look at the
        // store, which must not have it until the second OK.
        ASSERT_TRUE(Options().GetSyncContact());
        OkOnAFullDiskThenWithRoom(
            dialog, [this] { return SetUpWorld::StoredOption(*profile_, u"SYNC_CONTACT") == 1; }, MailPageOk);
    });
    COptionsDialogv2 page(nullptr, false, true, false, false);
    EXPECT_EQ(page.DoModal(), IDOK);
    EXPECT_EQ(SetUpWorld::StoredOption(*profile_, u"SYNC_CONTACT"), 1);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

TEST_F(MailPageTest, AStateIconClickTogglesTheFolderWithItsSubFoldersAndRefusesTheExpansion) {
    COptionsDialogv2 page(nullptr, false, true, false, false);
    ASSERT_TRUE(page.Create(COptionsDialogv2::IDD));
    CDBTree& tree = page.GetTree();
    // Walks the siblings of one level from the given item and does not go down into sub-folders.
    // Gives null when no item has the name, or when it starts from null.
    const auto named = [&](HTREEITEM first, const std::u16string& name) {
        HTREEITEM item = first;
        while (item != nullptr && tree.GetItemText(item) != name)
            item = tree.GetNextSiblingItem(item);
        return item;
    };
    HTREEITEM inbox = named(tree.GetRootItem(), u"Inbox");
    ASSERT_NE(inbox, nullptr);
    // The test compares with this starting state, so it holds whether Inbox opens checked or not.
    const bool before = tree.GetCheck(inbox);
    EXPECT_TRUE(page.ToggleItem(inbox));
    EXPECT_EQ(tree.GetCheck(inbox) != 0, !before);
    // The sub-folder is loaded by the toggle and takes the same state.
    HTREEITEM projects = named(tree.GetChildItem(inbox), u"Projects");
    ASSERT_NE(projects, nullptr);
    EXPECT_EQ(tree.GetCheck(projects) != 0, !before);
    // The expansion the click would cause is refused once.
    NMTREEVIEWW expanding{};
    // Built by hand as the tree control would send it. For this notification a result other than
    // zero forbids the expansion.
    expanding.hdr = NMHDR{tree.m_hWnd, 1431, TVN_ITEMEXPANDINGW};
    expanding.itemNew.hItem = inbox;
    EXPECT_EQ(page.SendMessage(WM_NOTIFY, 1431, reinterpret_cast<LPARAM>(&expanding)), 1);
    // The refusal is used up by the first notification. If it stayed, the user could no longer
    // open the folder.
    EXPECT_EQ(page.SendMessage(WM_NOTIFY, 1431, reinterpret_cast<LPARAM>(&expanding)), 0);
    page.DestroyWindow();
}

TEST_F(MailPageTest, CancelRestoresTheSavedOptionsAndMailProgram) {
    driver_.WhenDialogAppears(COptionsDialogv2::IDD, [&](HWND dialog) {
        ASSERT_TRUE(driver_.ClickItem(dialog, 1415));
        EXPECT_FALSE(Options().GetSyncMail());
        // Changed behind the page's back, to show that Cancel restores the mail program as well as
        // the kinds clicked in the page.
        Options().SetSyncOutlook(0);
        ASSERT_TRUE(driver_.ClickItem(dialog, 1435));
    });
    COptionsDialogv2 page(nullptr, false, true, false, false);
    EXPECT_EQ(page.DoModal(), IDCANCEL);
    EXPECT_TRUE(Options().GetSyncMail());
    EXPECT_EQ(Options().GetSyncOutlook(), 3);
}

// Contacts of the PC's Windows Mail, folders of their own, turned over by the mouse and the
// page confirmed: it closes and the choice is kept.
TEST_F(MailPageTest, WindowsMailContactsTurnedOverAreKeptWhenThePageIsConfirmed) {
    platform::ScopedTestRegistry registry(
        tvn::testfiles::ReadWholeFile(tvn::testfiles::SourcePath("resources/sample_data/registry.reg")));
    WindowsMailInTheHome();
    // Turned on in one round and off in the other. Each round saves the opposite value first, so
    // the single click gives the choice under test.
    for (const bool contacts : {true, false}) {
        SCOPED_TRACE(contacts);
        Options().SetSyncContact(!contacts);
        Options().SaveModifications();
        COptionsDialogv2 page(nullptr, true, true, false, false);
        driver_.WhenDialogAppears(COptionsDialogv2::IDD, [&](HWND dialog) {
            // The switch is made while the page is running, before the click, so the contacts box
            // works on the folders of Windows Mail and not on those of the memory source.
            ASSERT_EQ(page.SwitchDBSource(3), 0);
            ASSERT_TRUE(driver_.ClickItem(dialog, 1421));
            EXPECT_EQ(Options().GetSyncContact(), contacts);
            ASSERT_TRUE(driver_.ClickItem(dialog, 1434));
        });
        EXPECT_EQ(page.DoModal(), IDOK);
        EXPECT_EQ(Options().GetSyncContact(), contacts);
        // Opened again, the page shows the choice, and the contacts' folder with it.
        COptionsDialogv2 again(nullptr, true, true, false, false);
        ASSERT_TRUE(again.Create(COptionsDialogv2::IDD));
        ASSERT_EQ(again.SwitchDBSource(3), 0);
        EXPECT_EQ(again.IsDlgButtonChecked(1421), contacts ? static_cast<UINT>(BST_CHECKED) : 0u);
        HTREEITEM folder = again.GetTree().GetRootItem();
        while (folder != nullptr && again.GetTree().GetItemText(folder) != u"Contacts")
            folder = again.GetTree().GetNextSiblingItem(folder);
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(again.GetTree().GetCheck(folder) != 0, contacts);
        again.DestroyWindow();
    }
}

// The captions the options pages show, the device's space line and the estimate with a large
// drive's figures among them, are shown whole in English and in Japanese, but for those the
// list of captions no template can hold names.
TEST_F(MailPageTest, EveryOptionsPageShowsItsCaptionsWhole) {
    // Large figures make the longest text. 258,019 MB in total less 220,529 MB free gives the
    // 37,490 MB in use that the space line must show below.
    COptionPage::SetDriveSpaceForTests(COptionPage::DriveSpace{258019ULL * 1048576, 220529ULL * 1048576});
    std::set<std::pair<int, int>> allowed;
    std::istringstream list(
        tvn::testfiles::ReadWholeFile(tvn::testfiles::SourcePath("tessaro/ui/caption_table/cut_captions_allowed.txt")));
    for (std::string line; std::getline(list, line);) {
        int page = 0, control = 0;
        // Blank lines, lines starting with # and lines that don't begin with two numbers are
        // skipped. Whatever follows the two numbers is ignored, so an entry may carry a remark.
        if (line.empty() || line[0] == '#' || std::sscanf(line.c_str(), "%d %d", &page, &control) != 2)
            continue;
        allowed.insert({page, control});
    }
    struct Page {
        const char* name;
        int templateId;
        // Makes a new page at each call, since each page is built once for each language, after
        // the language has been set.
        std::function<std::unique_ptr<COptionPage>()> make;
    };
    const Page pages[] = {
        {"mail", COptionsDialogv2::IDD,
         [] { return std::make_unique<COptionsDialogv2>(nullptr, false, true, false, false); }},
        {"files", COptionsFile::IDD, [] { return std::make_unique<COptionsFile>(false, 0); }},
        {"desktop", COtherOptions::IDD, [] { return std::make_unique<COtherOptions>(0, 0); }},
        {"online", COptionsOnlineDlg::IDD, [] { return std::make_unique<COptionsOnlineDlg>(); }},
    };
    struct Language {
        int code;
        const char* name;
    };
    for (const Language& language : {Language{1, "English"}, Language{6, "Japanese"}}) {
        GetLocalization().SetLanguage(language.code);
        for (const Page& shown : pages) {
            SCOPED_TRACE(std::string(language.name) + " " + shown.name);
            std::unique_ptr<COptionPage> page = shown.make();
            ASSERT_TRUE(page->Create(shown.templateId));
            // The space line has another control number on the mail page than on the others. A
            // page without the control is passed over here and has just its captions checked.
            if (CWnd* space = page->GetDlgItem(shown.templateId == COptionsDialogv2::IDD ? 1452 : 1399)) {
                const std::u16string text = space->GetWindowText();
                EXPECT_NE(text.find(u"37490 / 258019 MB"), std::u16string::npos) << platform::Utf16ToUtf8(text);
            }
            // Failures are added without stopping, so one run lists each cut caption with the room
            // it needs and the room it has.
            for (const platform::ClippedCaption& clipped : platform::ClippedCaptionsOf(page->m_hWnd))
                if (!allowed.contains({shown.templateId, clipped.controlId}))
                    ADD_FAILURE() << "control " << clipped.controlId << " cuts \"" << platform::Utf16ToUtf8(clipped.text)
                                  << "\": " << clipped.needed.cx << " x " << clipped.needed.cy << " in "
                                  << clipped.available.cx << " x " << clipped.available.cy;
            page->DestroyWindow();
        }
    }
    // The language belongs to the whole program and not to the fixture, so it goes back to English
    // for the tests that follow.
    GetLocalization().SetLanguage(1);
}

TEST_F(MailPageTest, SwitchingProgramsRefillsTheTree) {
    // The PC's Windows Mail: the sample store the repository ships.
    platform::ScopedTestRegistry registry(
        tvn::testfiles::ReadWholeFile(tvn::testfiles::SourcePath("resources/sample_data/registry.reg")));
    WindowsMailInTheHome();
    COptionsDialogv2 page(nullptr, true, true, false, false);
    ASSERT_TRUE(page.Create(COptionsDialogv2::IDD));
    // Program 0 means no mail: the tree and the kind boxes are hidden and the option is changed at
    // once, without waiting for OK.
    EXPECT_EQ(page.SwitchDBSource(0), 0);
    EXPECT_FALSE(Shown(&page.GetTree()));
    EXPECT_FALSE(Shown(page.GetDlgItem(1415)));
    EXPECT_EQ(Options().GetSyncOutlook(), 0);
    // Coming from no mail, the controls hidden by the last switch must be shown again and the tree
    // filled anew.
    ASSERT_EQ(page.SwitchDBSource(3), 0);
    EXPECT_EQ(Options().GetSyncOutlook(), 3);
    EXPECT_TRUE(Shown(&page.GetTree()));
    EXPECT_TRUE(Shown(page.GetDlgItem(1415)));
    EXPECT_EQ(page.IsDlgButtonChecked(1415), static_cast<UINT>(BST_CHECKED));
    std::vector<std::u16string> names;
    for (HTREEITEM item = page.GetTree().GetRootItem(); item; item = page.GetTree().GetNextSiblingItem(item))
        names.push_back(page.GetTree().GetItemText(item));
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(std::find(names.begin(), names.end(), u"Contacts"), names.end()) << "the memory source's folders are gone";
    // The mail store's folders, not only its calendars.
    for (const char16_t* folder : {u"Local Folders", u"Inbox", u"Calendars"})
        EXPECT_NE(std::find(names.begin(), names.end(), folder), names.end()) << platform::Utf16ToUtf8(folder);
    // The folders' group names the program they come from.
    const std::u16string caption = page.GetDlgItem(1432)->GetWindowText();
    EXPECT_NE(caption.find(u"Windows Mail"), std::u16string::npos) << platform::Utf16ToUtf8(caption);
    EXPECT_EQ(caption.find(u"Outlook"), std::u16string::npos) << platform::Utf16ToUtf8(caption);
    page.DestroyWindow();
}

// --- Exchange reached directly

class ExchangeChoiceTest : public OptionsPagesTest {
protected:
    // The fake server's certificate comes from an authority of its own, which must be trusted
    // before a connection is tried. server_ is complete by now, as members are built before this
    // body runs.
    ExchangeChoiceTest() {
        SetTrustedCertificatesFile(server_.AuthorityFile());
        server_.SetCredentials("tester", "secret");
    }
    ~ExchangeChoiceTest() override { SetTrustedCertificatesFile({}); }

public:
    std::u16string Url() const { return platform::Utf8ToUtf16(server_.BaseUrl()); }
    // Public because a test's case table calls it through a reference to this class: a derived
    // test may not reach a protected member that way.
    std::u16string Port() const { return platform::Utf8ToUtf16(std::to_string(server_.Port())); }

protected:

    // What an Outlook account found on the PC left in the profile.
    void OutlookAccount(const std::u16string& type, const std::u16string& login) {
        // An empty login stands for no usable account, so the address, the server and the port are
        // left empty with it. The password is empty in both cases, as in an account found on the
        // PC; it has to be typed.
        profile_->SetOWAAccount(login.empty() ? u"" : u"tester@example.org", login.empty() ? u"" : Url(), u"",
                                login, login.empty() ? u"" : Port(), type);
    }
    // The settings dialog as a user fills it (edits left disabled are left alone) and confirms it.
    // A refusal told in a message box nobody expected cancels the dialog, so no test waits in it.
    void FillSettings(HWND dialog, const std::u16string& password) {
        const std::u16string url = Url();
        const std::u16string port = Port();
        const std::pair<int, std::u16string> fields[] = {{OwaEmail, u"tester@example.org"},
                                                         {OwaAddress, url},
                                                         {OwaLogin, u"tester"},
                                                         {OwaPort, port},
                                                         {OwaPassword, password}};
        for (const auto& [id, text] : fields)
            if (IsWindowEnabled(GetDlgItem(dialog, id)))
                SetDlgItemTextW(dialog, id, text.c_str());
        // Compared with the count after OK: if it has grown, a refusal was told in a box no
        // handler was registered for, and the settings dialog is still open. A refusal that a test
        // does expect leaves the count alone, and the test must cancel by itself.
        const size_t unexpected = driver_.UnexpectedDialogs().size();
        driver_.ClickItem(dialog, IDOK);
        if (driver_.UnexpectedDialogs().size() != unexpected)
            driver_.ClickItem(dialog, IDCANCEL);
    }
    // The program of a row of the page's list, by its text.
    static int ProgramOfRow(CComboBox& list, int row) {
        std::u16string text;
        list.GetLBText(row, text);
        // Maps the text of a row to the program code kept in the options, with 0 for none and 4
        // for Exchange. Rows are known by their text because their position is not fixed. The
        // whole text is compared, so Outlook does not match Outlook Express; an unknown text gives
        // -1.
        const std::pair<std::u16string, int> programs[] = {{CDialogFather::MessageText(832), 0}, {u"Outlook", 1},
                                                           {u"Outlook Express", 2}, {u"Windows Mail", 3},
                                                           {CDialogFather::MessageText(1812), 4}};
        for (const auto& [name, code] : programs)
            if (name == text)
                return code;
        return -1;
    }
    static int ShownProgram(COptionsDialogv2& page) {
        auto* list = static_cast<CComboBox*>(page.GetDlgItem(1425));
        return ProgramOfRow(*list, list->GetCurSel());
    }

    // Declared before server_, which takes its path when built, and destroyed after it.
    tvn::testfiles::TemporaryFolder serverFolder_;
    tvn::ewstest::FakeEwsServer server_{serverFolder_.path()};
};

TEST_F(ExchangeChoiceTest, TheMailPageChecksTheSettingsBeforeSwitchingToExchange) {
    const int box = MessageBoxTemplate;
    // One way to choose Exchange. The account fields and configured set the scene, answer and
    // password drive the dialogs, and the last three fields are what must come out.
    struct Case {
        const char* what;
        std::u16string type;   // of the Outlook account found
        std::u16string login;  // found with it
        bool configured;       // the settings confirmed earlier
        int answer;            // to the question, 0 when none is expected
        const char16_t* password; // typed in the settings dialog, null: cancelled
        // Templates in the order they must appear; a missing, extra or swapped dialog fails the
        // comparison.
        std::vector<int> dialogs;
        int program;
        // 1 when the detected account is taken over, 2 when the settings were typed or had been
        // confirmed before, 0 when Exchange was not chosen.
        int exchangeMode;
    };
    const std::vector<Case> cases = {
        {"a POP3 account: the settings at once, no question", u"POP3", u"", false, 0, u"secret", {OwaTemplate}, 4, 2},
        {"a password the server refuses keeps the dialog open; cancelled, no Exchange", u"POP3", u"", false, 0,
         u"wrong", {OwaTemplate, box}, 0, 0},
        {"an Exchange account, Yes: its settings locked, the password typed", u"MSEXCHANGE", u"tester", false,
         YesButton, u"secret", {box, OwaTemplate}, 4, 1},
        {"an Exchange account, No: the settings typed anew", u"MSEXCHANGE", u"tester", false, NoButton, u"secret",
         {box, OwaTemplate}, 4, 2},
        {"no Outlook account, No: nothing confirmed, no Exchange", u"", u"", false, NoButton, nullptr, {box}, 0, 0},
        {"settings confirmed before: neither question nor dialog", u"MSEXCHANGE", u"tester", true, 0, nullptr, {}, 4,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Leaves the mail program of the case before, so each case starts without a mailbox.
        world_.controller->Switch_cMAPIDB(0);
        Options().SetSyncExchange(2);
        Options().SetSyncExchange(0);
        OutlookAccount(c.type, c.login);
        if (c.configured)
            profile_->SetOWAAccount(u"tester@example.org", Url(), u"secret", u"tester", Port(), c.type);
        bool lockedLogin = false;
        std::u16string question;
        if (c.answer != 0)
            driver_.WhenDialogAppears(box, [&, answer = c.answer](HWND window) {
                question = CWnd::FromHandle(GetDlgItem(window, 117))->GetWindowText() +
                           CWnd::FromHandle(GetDlgItem(window, 116))->GetWindowText();
                driver_.ClickItem(window, answer);
            });
        if (std::find(c.dialogs.begin(), c.dialogs.end(), OwaTemplate) != c.dialogs.end())
            driver_.WhenDialogAppears(OwaTemplate, [&, password = c.password](HWND window) {
                lockedLogin = !IsWindowEnabled(GetDlgItem(window, OwaLogin));
                // The password is not null here: the cases with a null password expect no settings
                // dialog, and this handler is registered just for those that do.
                if (std::u16string(password) == u"wrong") {
                    // The refusal's box is announced before FillSettings presses OK. Being
                    // expected, it does not make FillSettings cancel, so the dialog is still open
                    // afterwards and is cancelled on the next lines, as the case describes.
                    driver_.WhenDialogAppears(box, IDOK);
                    FillSettings(window, password);
                    driver_.ClickItem(window, IDCANCEL);
                } else {
                    FillSettings(window, password);
                }
            });
        // The driver's list grows over the cases, so the dialogs of this case are those added
        // after this point.
        const size_t shownBefore = driver_.DialogsShown().size();
        COptionsDialogv2 page(nullptr, true, true, false, c.configured);
        ASSERT_TRUE(page.Create(COptionsDialogv2::IDD));
        auto* list = static_cast<CComboBox*>(page.GetDlgItem(1425));
        for (int row = 0; row < list->GetCount(); ++row)
            if (ProgramOfRow(*list, row) == 4)
                list->SetCurSel(row);
        // Choosing a row from code sends no notification. This is the message a user's choice
        // would cause, and it starts the question, the settings dialog and the switch.
        page.SendMessage(WM_COMMAND, MAKEWPARAM(1425, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list->m_hWnd));
        const std::vector<int> shown(driver_.DialogsShown().begin() + static_cast<std::ptrdiff_t>(shownBefore),
                                     driver_.DialogsShown().end());
        EXPECT_EQ(shown, c.dialogs);
        EXPECT_EQ(Options().GetSyncOutlook(), c.program);
        EXPECT_EQ(ShownProgram(page), c.program);
        EXPECT_EQ(Options().GetSyncExchange(0), c.exchangeMode);
        EXPECT_EQ(page.GetWebAccessConfigured(), c.program == 4);
        EXPECT_EQ(page.GetDlgItem(1440)->IsWindowEnabled() != FALSE, c.program == 4) << "Advanced Settings";
        if (c.program == 4) {
            ASSERT_NE(world_.controller->GetMailDB(), nullptr);
            std::u16string inbox;
            // Asks the server for a folder, so the case passes only if the switch left a working
            // connection and not merely the right option value.
            EXPECT_EQ(world_.controller->GetMailDB()->GetDefaultFolder(inbox, 1), 0) << "the mailbox is reached";
        }
        if (c.answer != 0 && c.type == u"MSEXCHANGE") {
            EXPECT_NE(question.find(CDialogFather::MessageText(1840).substr(0, 20)), std::u16string::npos);
        }
        if (c.answer != 0 && c.type.empty()) {
            EXPECT_NE(question.find(CDialogFather::MessageText(4229).substr(0, 20)), std::u16string::npos);
        }
        EXPECT_EQ(lockedLogin, c.answer == YesButton) << "the detected login is kept as found";
        page.DestroyWindow();
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

TEST_F(ExchangeChoiceTest, TheSettingsStepsExchangeRadioSwitchesOnlyOnceTheSettingsAreConfirmed) {
    const int box = MessageBoxTemplate;
    constexpr int outlookRadio = 1376, exchangeRadio = 1378, noMailRadio = 1379;
    struct Case {
        const char* what;
        std::u16string type;
        int answer;
        const char16_t* password; // null: the settings dialog is cancelled
        // Separates the check in the settings dialog, which succeeds, from the switch that follows
        // it, which fails.
        bool serverDownAfter;     // the server stops answering once the settings were confirmed
        std::vector<int> dialogs;
        int program;
        int radio;
    };
    const std::vector<Case> cases = {
        {"a POP3 account, the settings confirmed", u"POP3", 0, u"secret", false, {OwaTemplate}, 4, exchangeRadio},
        {"a POP3 account, the settings cancelled: no mail, Outlook being absent", u"POP3", 0, nullptr, false,
         {OwaTemplate}, 0, noMailRadio},
        {"an Exchange account, Yes, Outlook absent: straight to Exchange", u"MSEXCHANGE", YesButton, u"secret", false,
         {box, OwaTemplate}, 4, exchangeRadio},
        {"no Outlook account, No", u"", NoButton, nullptr, false, {box}, 0, noMailRadio},
        {"the server failing the switch after the check: told, no mail", u"POP3", 0, u"secret", true,
         {OwaTemplate, box}, 0, noMailRadio},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world_.controller->Switch_cMAPIDB(0);
        // Turned off so that the check for posts below shows the switch to Exchange turning them
        // on.
        Options().SetSyncPost(false);
        OutlookAccount(c.type, c.type == u"MSEXCHANGE" ? u"tester" : u"");
        if (c.answer != 0)
            driver_.WhenDialogAppears(box, c.answer);
        if (!c.serverDownAfter && std::find(c.dialogs.begin(), c.dialogs.end(), OwaTemplate) != c.dialogs.end())
            driver_.WhenDialogAppears(OwaTemplate, [&, password = c.password](HWND window) {
                if (password)
                    FillSettings(window, password);
                else
                    driver_.ClickItem(window, IDCANCEL);
            });
        if (c.serverDownAfter)
            driver_.WhenDialogAppears(OwaTemplate, [&](HWND window) {
                // The order matters: the settings are confirmed while the server still answers,
                // then the faults are set, and the box that reports the failed switch is announced
                // last, before the handler returns and the switch begins.
                FillSettings(window, u"secret");
                server_.FailProbes(8);
                server_.ScriptPostFaults(std::vector<tvn::ewstest::FakeEwsServer::PostFault>(
                    8, tvn::ewstest::FakeEwsServer::PostFault::ServerError));
                driver_.WhenDialogAppears(box, IDOK);
            });
        const size_t shownBefore = driver_.DialogsShown().size();
        tessaro::testing::PlainDialog host;
        ASSERT_TRUE(host.Create(118));
        host.ShowWindow(SW_SHOW);
        CAllOptions step;
        ASSERT_TRUE(step.Create(CAllOptions::IDD, &host));
        step.ShowWindow(SW_SHOW);
        ASSERT_TRUE(driver_.ClickItem(step.m_hWnd, exchangeRadio));
        const std::vector<int> shown(driver_.DialogsShown().begin() + static_cast<std::ptrdiff_t>(shownBefore),
                                     driver_.DialogsShown().end());
        EXPECT_EQ(shown, c.dialogs);
        EXPECT_EQ(Options().GetSyncOutlook(), c.program);
        EXPECT_EQ(step.GetMailProgram(), c.program);
        // Goes through the three radios, so it fails as well when the former choice stays marked
        // beside the new one.
        for (int radio : {outlookRadio, exchangeRadio, noMailRadio})
            EXPECT_EQ(step.IsDlgButtonChecked(radio) == BST_CHECKED, radio == c.radio) << radio;
        // Follows the settings dialog and not the switch: in the case of the failing server the
        // settings count as confirmed although the mail program ends as none.
        EXPECT_EQ(step.GetWebAccessConfigured(), c.password != nullptr) << "as the settings dialog ended";
        if (c.program == 4) {
            EXPECT_TRUE(Options().GetSyncPost());
            ASSERT_NE(world_.controller->GetMailDB(), nullptr);
            std::u16string inbox;
            EXPECT_EQ(world_.controller->GetMailDB()->GetDefaultFolder(inbox, 1), 0) << "the mailbox is reached";
        }
        step.DestroyWindow();
        host.DestroyWindow();
        // The server is shared by the cases, so faults not used up must not reach the next one.
        server_.ScriptPostFaults({});
        server_.FailProbes(0);
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

TEST_F(ExchangeChoiceTest, AdvancedSettingsReconnectOnlyWhenTheLoginOrTheAddressChanged) {
    struct Case {
        const char* what;
        int edit;
        // A function rather than a text, because the server's port is known only at run time. The
        // lambdas capture nothing and so convert to this plain pointer.
        std::u16string (*value)(const ExchangeChoiceTest&);
        const char* serverLogin;
        bool reconnects;
    };
    // The cases build on one another, so their order matters: the second changes the login to
    // tester2, and the third keeps it, which is why the server expects tester2 there too. The
    // third reaches the same server, but its address is written differently, and that alone must
    // cause a reconnect.
    const Case cases[] = {
        {"another mailbox address only", OwaEmail, [](const ExchangeChoiceTest&) { return std::u16string(u"other@example.org"); },
         "tester", false},
        {"another login", OwaLogin, [](const ExchangeChoiceTest&) { return std::u16string(u"tester2"); }, "tester2", true},
        {"the same server by its number", OwaAddress,
         [](const ExchangeChoiceTest& test) {
             return u"https://127.0.0.1:" + test.Port() + u"/";
         },
         "tester2", true},
    };
    profile_->SetOWAAccount(u"tester@example.org", Url(), u"secret", u"tester", Port(), u"");
    Options().SetSyncExchange(2);
    ASSERT_EQ(world_.controller->Switch_cMAPIDB(4), 0);
    COptionsDialogv2 page(nullptr, true, true, false, true);
    ASSERT_TRUE(page.Create(COptionsDialogv2::IDD));
    page.ShowWindow(SW_SHOW);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tvnDB::CDB* before = world_.controller->GetMailDB();
        ASSERT_NE(before, nullptr);
        server_.SetCredentials(c.serverLogin, "secret");
        driver_.WhenDialogAppears(OwaTemplate, [&](HWND window) {
            // Changes a single field and leaves the others as the dialog filled them, so a
            // reconnect can be put down to that field.
            SetDlgItemTextW(window, c.edit, c.value(*this).c_str());
            const size_t unexpected = driver_.UnexpectedDialogs().size();
            driver_.ClickItem(window, IDOK);
            if (driver_.UnexpectedDialogs().size() != unexpected)
                driver_.ClickItem(window, IDCANCEL);
        });
        ASSERT_TRUE(driver_.ClickItem(page.m_hWnd, 1440));
        // The controller's mail object serves as the mark of the connection: the same pointer
        // means it was kept, another one that it was made anew.
        EXPECT_EQ(world_.controller->GetMailDB() != before, c.reconnects);
        EXPECT_EQ(Options().GetSyncOutlook(), 4);
        EXPECT_EQ(Options().GetSyncExchange(0), 2);
        ASSERT_NE(world_.controller->GetMailDB(), nullptr);
        std::u16string inbox;
        EXPECT_EQ(world_.controller->GetMailDB()->GetDefaultFolder(inbox, 1), 0) << "the mailbox is reached";
    }
    page.DestroyWindow();
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

// --- other options and services

TEST_F(OptionsPagesTest, OtherOptionsEndsWithOkOnlyAfterABrowserOrWallpaperChange) {
    struct Case {
        const char* what;
        int click;
        // What DoModal must return although OK is pressed in each case. OK with nothing but the
        // automatic synchronisation changed ends as IDCANCEL, yet the store must have the change.
        INT_PTR end;
    };
    const Case cases[] = {{"automatic synchronisation only", 1016, IDCANCEL}, {"the wallpaper", 1014, IDOK},
                          {"another browser", 1351, IDOK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The click flips the box, so the stored value expected afterwards is the opposite of this
        // one.
        const bool autoBefore = Options().GetSyncAuto();
        driver_.WhenDialogAppears(COtherOptions::IDD, [&](HWND dialog) {
            ASSERT_TRUE(driver_.ClickItem(dialog, c.click));
            SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        });
        COtherOptions page(0, 0);
        EXPECT_EQ(page.DoModal(), c.end);
        if (c.click == 1016) {
            EXPECT_EQ(SetUpWorld::StoredOption(*profile_, u"SYNC_AUTO"), autoBefore ? 0 : 1) << "saved either way";
        }
    }
}

// A page whose choices cannot be written tells it and stays open with them.
TEST_F(OptionsPagesTest, APageWhoseSaveFailsTellsItAndStaysOpen) {
    Options().SetSyncDoc(false);
    Options().SetSyncWallpaper(false);
    Options().SaveModifications();
    fs::create_directories(OnlineFile().parent_path());
    // Loads the record from the disk at each call, so it tells what was saved and not what the
    // open page holds. A record that cannot be loaded counts as not saved.
    const auto onlineDocuments = [this] {
        COptionsOnline record(profile_->GetOnlineDataPath(), u"onlineoptions.kro");
        return record.LoadOnlineOptions() == 0 && record.GetDOC();
    };
    const struct {
        const char* page;
        int templateId;
        int click;
        // Builds the page and runs it to its end; the page must be built inside the loop, after
        // the cases before it have left their choices.
        std::function<INT_PTR()> open;
        std::function<bool()> saved;
    } cases[] = {
        // First: the online page starts from the profile's file kinds, which the file page changes.
        {"online", COptionsOnlineDlg::IDD, 1203, [] { return COptionsOnlineDlg().DoModal(); }, onlineDocuments},
        {"files", COptionsFile::IDD, 1203, [] { return COptionsFile(false, 0).DoModal(); },
         [this] { return SetUpWorld::StoredOption(*profile_, u"SYNC_DOC") == 1; }},
        {"desktop", COtherOptions::IDD, 1014, [] { return COtherOptions(0, 0).DoModal(); },
         [this] { return SetUpWorld::StoredOption(*profile_, u"SYNC_WALLPAPER") == 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        driver_.WhenDialogAppears(c.templateId, [&](HWND dialog) {
            const ClosesWithCancel closes{dialog};
            ASSERT_TRUE(driver_.ClickItem(dialog, c.click));
            // Confirms that the click turned the box on. Had it been on already, the click would
            // have cleared it and the save would have nothing to prove.
            ASSERT_EQ(IsDlgButtonChecked(dialog, c.click), static_cast<UINT>(BST_CHECKED));
            OkOnAFullDiskThenWithRoom(dialog, c.saved);
        });
        EXPECT_EQ(c.open(), IDOK);
        EXPECT_TRUE(c.saved());
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

TEST_F(OptionsPagesTest, TheServicesDialogCreatesAnAccountThroughThePlugIn) {
    world_.windows.application.SetProgramFolder(platform::ToWindowsPath(fs::path(FAKE_NUBILO_FOLDER)));
    // The test loads the plug-in itself to reach its reset function. Loading the same file again
    // gives the same library with the same data, so the reset also holds for the plug-in the
    // dialog uses.
    void* plugin = dlopen(FAKE_NUBILO_FOLDER "/libNubilo.so", RTLD_NOW);
    ASSERT_NE(plugin, nullptr);
    reinterpret_cast<void (*)()>(dlsym(plugin, "FakeNubiloReset"))();
    fs::create_directories(platform::ToLinuxPath(profile_->GetOnlineDataPath()));
    {
        CServicesOptionsDialog dialog(nullptr, false, false);
        ASSERT_TRUE(dialog.Create(CServicesOptionsDialog::IDD));
        EXPECT_TRUE(dialog.GetDlgItem(1510)->IsWindowEnabled());
        // Called directly in place of a click. The button going grey shows that the dialog took
        // the new account over.
        dialog.OnCreateAccount();
        EXPECT_FALSE(dialog.GetDlgItem(1510)->IsWindowEnabled());
        dialog.DestroyWindow();
    }
    std::u16string login, password;
    // These start as the opposite of what is expected, so the checks cannot pass on values that
    // were never filled in. ReadOnlineSettings gives zero on success, hence the ASSERT_FALSE.
    bool loggedIn = false, requestOnly = true;
    int provider = 0;
    ASSERT_FALSE(world_.controller->ReadOnlineSettings(login, password, loggedIn, requestOnly, provider));
    EXPECT_TRUE(login == u"newuser");
    EXPECT_TRUE(password == u"s3cret-pw");
    EXPECT_TRUE(loggedIn);
    EXPECT_FALSE(requestOnly);
    EXPECT_EQ(provider, 2);
    // An account stored already: Create Account is disabled as the dialog opens.
    CServicesOptionsDialog again(nullptr, false, true);
    ASSERT_TRUE(again.Create(CServicesOptionsDialog::IDD));
    EXPECT_FALSE(again.GetDlgItem(1510)->IsWindowEnabled());
    EXPECT_FALSE(Shown(again.GetDlgItem(1013))) << "Skype installed: no install box";
    EXPECT_TRUE(Shown(again.GetDlgItem(1001)));
    again.DestroyWindow();
    // Comes before dlclose, so the plug-in is still loaded during the controller's last call.
    world_.controller->Kessaro_Terminate();
    dlclose(plugin);
}

} // namespace

namespace {

// The settings step shown in a host, as the wizard shows it.
class ShownSettingsStep {
public:
    // Uses EXPECT because ASSERT cannot return from a constructor. The host is created and shown
    // first: the step is its child and would not be visible without it.
    ShownSettingsStep() {
        EXPECT_TRUE(host.Create(118));
        host.ShowWindow(SW_SHOW);
        EXPECT_TRUE(step.Create(CAllOptions::IDD, &host));
        step.ShowWindow(SW_SHOW);
    }
    // The child goes before its parent; destroying the host first would take the step's window
    // with it.
    ~ShownSettingsStep() {
        step.DestroyWindow();
        host.DestroyWindow();
    }
    tessaro::testing::PlainDialog host;
    CAllOptions step;
};

TEST_F(OptionsPagesTest, TheSettingsStepChoosesTheFavouritesThisPcHas) {
    constexpr int firefoxRadio = 1406, explorerRadio = 1405, noBrowserRadio = 1408;
    struct Case {
        const char* what;
        bool firefoxProfile;
        int radio;
        int browser;
    };
    // The case without a profile has to come first, since the profile copied for the second stays
    // in the home.
    const Case cases[] = {
        {"no browser's favourites in the home", false, noBrowserRadio, tvnSync::BrowserNone},
        {"a Firefox profile in the home", true, firefoxRadio, tvnSync::BrowserFirefox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.firefoxProfile)
            fs::copy(tvn::testfiles::SourcePath("resources/sample_data/home/.mozilla"),
                     world_.root.path() / "home" / ".mozilla", fs::copy_options::recursive);
        // Built after the home has been prepared, because the favourites are looked for as the
        // step opens.
        ShownSettingsStep shown;
        CAllOptions& step = shown.step;
        for (int radio : {firefoxRadio, explorerRadio, noBrowserRadio})
            EXPECT_EQ(step.IsDlgButtonChecked(radio) == BST_CHECKED, radio == c.radio) << radio;
        EXPECT_EQ(step.GetDlgItem(firefoxRadio)->IsWindowEnabled() != FALSE, c.firefoxProfile);
        // Opening the step is enough to set the browser in the options; no radio is clicked in
        // this test.
        EXPECT_EQ(Options().GetDesktopPolicy().GetBookmarkBrowser(), c.browser);
    }
}

} // namespace

namespace {

TEST_F(ExchangeChoiceTest, CancelOnTheMailPageKeepsTheFileKindsTheSettingsStepChose) {
    world_.controller->Switch_cMAPIDB(0);
    OutlookAccount(u"MSEXCHANGE", u"tester");
    ShownSettingsStep shown;
    CAllOptions& step = shown.step;
    // Turns on the file kinds in the settings step. The test does not save them itself, so a
    // Cancel in the mail page that put back more than the mail choices could lose them.
    ASSERT_TRUE(driver_.ClickItem(step.m_hWnd, 1211));
    ASSERT_TRUE(Options().GetSyncFile());
    // Exchange, Yes to the account found, the settings confirmed.
    driver_.WhenDialogAppears(MessageBoxTemplate, YesButton);
    driver_.WhenDialogAppears(OwaTemplate, [&](HWND window) { FillSettings(window, u"secret"); });
    // Both answers are registered by now, as this click runs the question, the settings dialog and
    // the switch before it returns.
    ASSERT_TRUE(driver_.ClickItem(step.m_hWnd, 1378));
    ASSERT_EQ(Options().GetSyncOutlook(), 4);
    // The mail page opened and left with Cancel.
    driver_.WhenDialogAppears(COptionsDialogv2::IDD, [&](HWND page) { driver_.ClickItem(page, 1435); });
    // Opens the mail page from the step; its Cancel, 1435, is pressed by the handler above before
    // this call returns.
    ASSERT_TRUE(driver_.ClickItem(step.m_hWnd, 1367));
    EXPECT_TRUE(Options().GetSyncFile());
    EXPECT_TRUE(Options().GetSyncDoc());
    EXPECT_TRUE(Options().GetSyncXls());
    EXPECT_TRUE(Options().GetSyncPpt());
    // The step's own box is checked beside the options, since the step has to show them rightly
    // once the page has closed.
    EXPECT_EQ(step.IsDlgButtonChecked(1211), BST_CHECKED);
    EXPECT_EQ(Options().GetSyncOutlook(), 4) << "the mail program the page opened with";
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

} // namespace

namespace {

TEST_F(ExchangeChoiceTest, ExchangeNotConfirmedOnTheSettingsStepGoesBackToTheMailProgramPickedBefore) {
    platform::ScopedTestRegistry registry(
        tvn::testfiles::ReadWholeFile(tvn::testfiles::SourcePath("resources/sample_data/registry.reg")));
    WindowsMailInTheHome();
    world_.controller->Switch_cMAPIDB(0);
    OutlookAccount(u"POP3", u"");
    ShownSettingsStep shown;
    CAllOptions& step = shown.step;
    // Picks Windows Mail, so there is an earlier program to go back to. Where none was picked and
    // Outlook is absent, a cancelled settings dialog ends in no mail instead.
    ASSERT_TRUE(driver_.ClickItem(step.m_hWnd, 1377));
    ASSERT_EQ(Options().GetSyncOutlook(), 3);
    // Exchange, and the settings dialog cancelled.
    driver_.WhenDialogAppears(OwaTemplate, [&](HWND window) { driver_.ClickItem(window, IDCANCEL); });
    ASSERT_TRUE(driver_.ClickItem(step.m_hWnd, 1378));
    EXPECT_EQ(Options().GetSyncOutlook(), 3);
    // The radio must move back as well as the option: the click had marked 1378, and now 1377
    // alone may be on.
    for (int radio : {1376, 1377, 1378, 1379})
        EXPECT_EQ(step.IsDlgButtonChecked(radio) == BST_CHECKED, radio == 1377) << radio;
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

} // namespace

