#include "tessaro/ui/setup/file_options_page.h"
#include "tessaro/ui/setup/mail_options_page.h"
#include "tessaro/ui/setup/online_options_page.h"
#include "tessaro/ui/setup/other_options_page.h"
#include "tessaro/ui/setup/services_dialog.h"

#include "platform/places/places.h"
#include "platform/registry/test_support/scoped_test_registry.h"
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

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

namespace fs = std::filesystem;
using setup_testing::SetUpWorld;

// Cancels a modal page when it goes out of scope, so that a failed check inside the
// page's modal loop cannot leave the loop waiting.
struct ClosesWithCancel {
    HWND dialog;
    ~ClosesWithCancel() {
        if (IsWindow(dialog))
            SendMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    }
};

// Shown by its own style, whether or not its dialog is on the screen.
bool Shown(CWnd* control) { return control && (control->GetStyle() & WS_VISIBLE) != 0; }

// The please-wait calls and the thread each came from.
class RecordingWindows : public ScriptedPresenter {
public:
    void ShowPleaseWait(int textId) override {
        threads.push_back(std::this_thread::get_id());
        ScriptedPresenter::ShowPleaseWait(textId);
    }
    std::vector<std::thread::id> threads;
};

class OptionsPagesTest : public ::testing::Test {
protected:
    OptionsPagesTest() {
        fs::create_directories(world_.root.path() / "home" / "Documents" / "Old");
        std::ofstream(world_.root.path() / "home" / "Documents" / "report.txt") << "figures";
        COptionPage::SetDriveSpaceForTests(COptionPage::DriveSpace{1000ULL * 1048576, 600ULL * 1048576});
        RegisterWindowsManager(&windows_);
        NewProfile(u"Home");
        auto* files = new tvnDB::CFileDB(true);
        files->SetFilePath(Home(u""));
        world_.controller->SetFileDB(files);
    }
    ~OptionsPagesTest() override {
        RegisterWindowsManager(nullptr);
        COptionPage::SetDriveSpaceForTests(std::nullopt);
    }
    void NewProfile(const std::u16string& name) {
        ASSERT_EQ(tvnSync::CProfileManager::GetInstance()->CreateProfile(name, u"secret", u"4.0", u"", 0, 1), 0);
        profile_ = world_.Profile();
        world_.controller->SetDB(profile_->GetDB(), profile_->GetIdListStorage(), profile_->GetAccountStorage());
        world_.controller->SetOnlineSettingsFolder(profile_->GetOnlineDataPath());
    }
    // A folder below the home folder, in the program's path form.
    std::u16string Home(const std::u16string& below) {
        const std::u16string home = platform::ToWindowsPath(world_.root.path() / "home");
        return below.empty() ? home : home + u"\\" + below;
    }
    tvnSync::CSyncOption& Options() { return *profile_->GetSyncOption(); }
    fs::path OnlineFile() { return platform::ToLinuxPath(profile_->GetOnlineDataPath() + u"\\onlineoptions.kro"); }
    static std::string FileText(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        const std::string raw{std::istreambuf_iterator<char>(in), {}};
        std::u16string wide;
        for (size_t at = 0; at + 1 < raw.size(); at += 2)
            wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(raw[at]) |
                                                 static_cast<unsigned char>(raw[at + 1]) << 8));
        return platform::Utf16ToUtf8(wide);
    }

    SetUpWorld world_;
    platform::testing::TestDriver driver_;
    RecordingWindows windows_;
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
    EXPECT_FALSE(fs::exists(OnlineFile()) && fs::file_size(OnlineFile()) > 0);

    page.CheckDlgButton(1203, BST_CHECKED);
    page.CheckDlgButton(1212, BST_CHECKED);
    page.SetDlgItemText(1021, u".mp3, .ogg");
    HTREEITEM documents = page.GetFolderTree().RevealFolder(Home(u"Documents"));
    ASSERT_NE(documents, nullptr);
    page.GetFolderTree().SetFolderCheck(documents, true, true);
    page.StoreOptions();
    const std::string text = FileText(OnlineFile());
    size_t last = 0;
    for (const char* tag : {"OPT0", "ALL", "ARC", "CUSTOM", "DOC", "MUS", "PIC", "PPT", "VID", "XLS", "OPT1", "OPT2"}) {
        const size_t at = text.find(tag, last);
        ASSERT_NE(at, std::string::npos) << tag;
        last = at;
    }
    EXPECT_EQ(text.find("Documents"), std::string::npos) << "folders only encrypted";
    EXPECT_EQ(text.find("mp3"), std::string::npos) << "extensions only encrypted";

    COptionsOnline record(profile_->GetOnlineDataPath(), u"onlineoptions.kro");
    ASSERT_EQ(record.LoadOnlineOptions(), 0);
    EXPECT_TRUE(record.GetCustomExtensionText() == u"mp3;ogg");
    EXPECT_TRUE(record.GetDOC() && record.GetCUSTOM());
    EXPECT_EQ(record.GetFolderList(), (std::list<std::u16string>{Home(u"Documents")}));
    std::list<std::u16string> expected;
    COptionsOnline::AppendKindExtensions(20, expected);
    expected.push_back(u"mp3");
    expected.push_back(u"ogg");
    EXPECT_EQ(record.GetExtensionList(), expected);

    // A second OK finds nothing new to store.
    fs::remove(OnlineFile());
    page.StoreOptions();
    EXPECT_FALSE(fs::exists(OnlineFile()));
    page.DestroyWindow();
}

TEST_F(OptionsPagesTest, TheOnlinePageFollowsTheCurrentProfileAndLoadsManyFoldersOffTheWindowThread) {
    COptionsOnlineDlg first;
    const std::u16string firstFolder = first.GetOnlineDataFolder();
    NewProfile(u"Second");
    COptionsOnline many(profile_->GetOnlineDataPath(), u"onlineoptions.kro");
    fs::create_directories(OnlineFile().parent_path());
    ASSERT_EQ(many.LoadOnlineOptions(), 0);
    std::u16string folders;
    for (int at = 0; at < 301; ++at)
        folders += Home(u"f" + platform::Utf8ToUtf16(std::to_string(at))) + u";";
    many.SetFolderText(folders);
    ASSERT_EQ(many.SaveOnlineOptions(), 0);
    windows_.threads.clear();

    COptionsOnlineDlg second;
    EXPECT_TRUE(second.GetOnlineDataFolder() == profile_->GetOnlineDataPath());
    EXPECT_FALSE(second.GetOnlineDataFolder() == firstFolder);
    EXPECT_TRUE(second.ShowedPleaseWaitForLoading());
    ASSERT_FALSE(windows_.threads.empty());
    for (const std::thread::id& thread : windows_.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
    tvnSync::FolderList loaded;
    second.GetWorkingOptions().GetSelectedFolderList(loaded);
    EXPECT_EQ(loaded.size(), 301u);
    second.GetWorkingOptions().FreeFolderList(loaded);
}

// --- files

TEST_F(OptionsPagesTest, TheFilePageWritesKindsAsTheyChangeAndTheFoldersOnOk) {
    Options().SetSyncAllFiles(false);
    Options().SetSyncFile(false);
    for (auto set : {&tvnSync::ISyncOption::SetSyncDoc, &tvnSync::ISyncOption::SetSyncXls, &tvnSync::ISyncOption::SetSyncPpt,
                     &tvnSync::ISyncOption::SetSyncPictures, &tvnSync::ISyncOption::SetSyncMusic,
                     &tvnSync::ISyncOption::SetSyncVideo, &tvnSync::ISyncOption::SetSyncArchives})
        (Options().*set)(false);
    Options().SaveModifications();
    world_.windows.application.SetDataPath(Home(u"Documents"));
    std::u16string dataFolder = world_.windows.application.GetDataPath();
    while (!dataFolder.empty() && dataFolder.back() == u'\\')
        dataFolder.pop_back();
    fs::create_directories(platform::ToLinuxPath(dataFolder));
    driver_.WhenDialogAppears(COptionsFile::IDD, [&](HWND dialog) {
        auto* page = static_cast<COptionsFile*>(CWnd::FromHandlePermanent(dialog));
        ASSERT_TRUE(driver_.ClickItem(dialog, 1203));
        EXPECT_TRUE(Options().GetSyncDoc());
        EXPECT_TRUE(Options().GetSyncFile());
        ASSERT_TRUE(driver_.ClickItem(dialog, 1203));
        EXPECT_FALSE(Options().GetSyncFile());
        ASSERT_TRUE(driver_.ClickItem(dialog, 1211));
        EXPECT_TRUE(Options().GetSyncAllFiles() && Options().GetSyncVideo() && Options().GetSyncFile());
        // A folder inside the program's data folder cannot be chosen.
        HTREEITEM inside = page->GetFolderTree().RevealFolder(dataFolder);
        ASSERT_NE(inside, nullptr);
        const BOOL before = page->GetTree().GetCheck(inside);
        EXPECT_TRUE(page->ToggleFolder(inside, 0x40)) << "the click is taken";
        EXPECT_EQ(page->GetTree().GetCheck(inside), before) << "and changes nothing";
        HTREEITEM documents = page->GetFolderTree().RevealFolder(Home(u"Documents"));
        ASSERT_NE(documents, nullptr);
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
    folder.SetcId(Home(u"Documents"));
    int found = 0;
    world_.controller->GetCurrentDB()->SearchItem(&folder, &found, tvnDB::kDetailFull);
    EXPECT_EQ(found, tvnDB::kSearchFound);
}

TEST_F(OptionsPagesTest, TheFolderTreesMenuChecksOrUnchecksOneFolderAlone) {
    fs::create_directories(world_.root.path() / "home" / "Projects" / "Old");
    driver_.WhenDialogAppears(COptionsFile::IDD, [&](HWND dialog) {
        // Whatever fails below, the page closes and the test goes on.
        const ClosesWithCancel closer{dialog};
        auto* page = static_cast<COptionsFile*>(CWnd::FromHandlePermanent(dialog));
        CTreeCtrl& tree = page->GetTree();
        HTREEITEM projects = page->GetFolderTree().RevealFolder(Home(u"Projects"));
        HTREEITEM old = page->GetFolderTree().RevealFolder(Home(u"Projects\\Old"));
        ASSERT_NE(projects, nullptr);
        ASSERT_NE(old, nullptr);
        tree.EnsureVisible(old);
        page->GetFolderTree().SetFolderCheck(projects, false, true);
        RECT label{};
        ASSERT_TRUE(tree.GetItemRect(projects, &label, TRUE));
        const POINT onLabel{(label.left + label.right) / 2, (label.top + label.bottom) / 2};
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
        tree.SelectItem(nullptr);
        driver_.WhenPopupMenuAppears(COptionPage::CommandCheckOnlyThisFolder);
        ASSERT_TRUE(driver_.RightClick(tree.m_hWnd, onLabel));
        EXPECT_EQ(tree.GetSelectedItem(), projects) << "the clicked folder is the one changed";
        EXPECT_TRUE(tree.GetCheck(projects));
        EXPECT_FALSE(tree.GetCheck(old)) << "its sub-folder stays as it was";
        EXPECT_TRUE(has(selected(), Home(u"Projects")));
        EXPECT_FALSE(has(selected(), Home(u"Projects\\Old")));

        page->GetFolderTree().SetFolderCheck(old, true, false);
        driver_.WhenPopupMenuAppears(COptionPage::CommandUncheckOnlyThisFolder);
        ASSERT_TRUE(driver_.RightClick(tree.m_hWnd, onLabel));
        EXPECT_FALSE(tree.GetCheck(projects));
        EXPECT_TRUE(tree.GetCheck(old));
        EXPECT_FALSE(has(selected(), Home(u"Projects")));
        EXPECT_TRUE(has(selected(), Home(u"Projects\\Old")));

        // Below the last folder there is nothing to change: no menu.
        RECT client{};
        GetClientRect(tree.m_hWnd, &client);
        for (HTREEITEM root = tree.GetRootItem(); root != nullptr; root = tree.GetNextSiblingItem(root))
            tree.Expand(root, TVE_COLLAPSE);
        const POINT below{client.right / 2, client.bottom - 2};
        UINT flags = 0;
        ASSERT_EQ(tree.HitTest(below, &flags), nullptr) << "the folders fill the tree";
        ASSERT_TRUE(driver_.RightClick(tree.m_hWnd, below));
        EXPECT_EQ(driver_.UnexpectedPopupMenus(), 0);
    });
    COptionsFile page(false, 0);
    page.DoModal();
    EXPECT_EQ(driver_.DialogsShown(), std::vector<int>{COptionsFile::IDD});
}

TEST_F(OptionsPagesTest, CancelOnTheFilePagePutsTheSavedKindsBack) {
    Options().SetSyncDoc(false);
    Options().SaveModifications();
    driver_.WhenDialogAppears(COptionsFile::IDD, [&](HWND dialog) {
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
    MailPageTest() {
        // A mail program that holds mail, contacts and posts, but no calendar.
        memory_ = new tvnDB::MemorySource(2 | 4 | 8 | 0x4000);
        const std::u16string inbox = memory_->AddFolder(u"Inbox", u"", 2);
        memory_->AddFolder(u"Projects", inbox, 2);
        memory_->AddFolder(u"Contacts", u"", 4);
        source_ = memory_;
        adaptor_ = std::make_unique<tvnDB::CDBAdaptor>(&source_);
        adaptor_->Open(1, u"");
        world_.controller->SetMailDB(adaptor_.get());
        Options().SetSyncOutlook(3);
        Options().SetMailSizeFilter(3145728);
        Options().SetSyncMail(true);
        Options().SaveModifications();
    }
    ~MailPageTest() override { world_.controller->SetMailDB(nullptr); }
    tvnDB::MemorySource* memory_ = nullptr;
    tvnDB::IDB* source_ = nullptr;
    std::unique_ptr<tvnDB::CDBAdaptor> adaptor_;
};

TEST_F(MailPageTest, KindsFollowTheSupportMaskAndSizesTheirUnits) {
    COptionsDialogv2 page(nullptr, false, true, false, false);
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
    static_cast<CComboBox*>(page.GetDlgItem(1420))->SetCurSel(2);
    page.UpdateMailSizeFilter();
    EXPECT_EQ(Options().GetMailSizeFilter(), 2147483648ULL);
    page.DestroyWindow();
}

TEST_F(MailPageTest, AStateIconClickTogglesTheFolderWithItsSubFoldersAndRefusesTheExpansion) {
    COptionsDialogv2 page(nullptr, false, true, false, false);
    ASSERT_TRUE(page.Create(COptionsDialogv2::IDD));
    CTreeCtrl& tree = page.GetTree();
    HTREEITEM inbox = tree.GetRootItem();
    ASSERT_NE(inbox, nullptr);
    HTREEITEM projects = tree.GetChildItem(inbox);
    ASSERT_NE(projects, nullptr);
    const bool before = tree.GetCheck(inbox);
    EXPECT_TRUE(page.ToggleItem(inbox));
    EXPECT_EQ(tree.GetCheck(inbox) != 0, !before);
    EXPECT_EQ(tree.GetCheck(projects) != 0, !before);
    // The expansion the click would cause is refused once.
    NMTREEVIEWW expanding{};
    expanding.hdr = NMHDR{tree.m_hWnd, 1431, TVN_ITEMEXPANDINGW};
    expanding.itemNew.hItem = inbox;
    EXPECT_EQ(page.SendMessage(WM_NOTIFY, 1431, reinterpret_cast<LPARAM>(&expanding)), 1);
    EXPECT_EQ(page.SendMessage(WM_NOTIFY, 1431, reinterpret_cast<LPARAM>(&expanding)), 0);
    page.DestroyWindow();
}

TEST_F(MailPageTest, CancelRestoresTheSavedOptionsAndMailProgram) {
    driver_.WhenDialogAppears(COptionsDialogv2::IDD, [&](HWND dialog) {
        ASSERT_TRUE(driver_.ClickItem(dialog, 1415));
        EXPECT_FALSE(Options().GetSyncMail());
        Options().SetSyncOutlook(0);
        ASSERT_TRUE(driver_.ClickItem(dialog, 1435));
    });
    COptionsDialogv2 page(nullptr, false, true, false, false);
    EXPECT_EQ(page.DoModal(), IDCANCEL);
    EXPECT_TRUE(Options().GetSyncMail());
    EXPECT_EQ(Options().GetSyncOutlook(), 3);
}

TEST_F(MailPageTest, SwitchingProgramsRefillsTheTree) {
    // The PC's Windows Mail: the sample store the repository ships.
    platform::ScopedTestRegistry registry(
        tvn::testfiles::ReadWholeFile(tvn::testfiles::SourcePath("resources/sample_data/registry.reg")));
    const fs::path home = world_.root.path() / "home";
    fs::copy(tvn::testfiles::SourcePath("resources/sample_data/home/Mail"), home / "Mail", fs::copy_options::recursive);
    world_.environment.Set("USERPROFILE", home.string());
    COptionsDialogv2 page(nullptr, true, true, false, false);
    ASSERT_TRUE(page.Create(COptionsDialogv2::IDD));
    EXPECT_EQ(page.SwitchDBSource(0), 0);
    EXPECT_FALSE(Shown(&page.GetTree()));
    EXPECT_FALSE(Shown(page.GetDlgItem(1415)));
    EXPECT_EQ(Options().GetSyncOutlook(), 0);
    ASSERT_EQ(page.SwitchDBSource(3), 0);
    EXPECT_EQ(Options().GetSyncOutlook(), 3);
    EXPECT_TRUE(Shown(&page.GetTree()));
    EXPECT_TRUE(Shown(page.GetDlgItem(1415)));
    EXPECT_EQ(page.IsDlgButtonChecked(1415), static_cast<UINT>(BST_CHECKED));
    std::vector<std::u16string> names;
    for (HTREEITEM item = page.GetTree().GetRootItem(); item; item = page.GetTree().GetNextSiblingItem(item))
        names.push_back(page.GetTree().GetItemText(item));
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(std::find(names.begin(), names.end(), u"Inbox"), names.end()) << "the memory source's folders are gone";
    page.DestroyWindow();
}

// --- other options and services

TEST_F(OptionsPagesTest, OtherOptionsEndsWithOkOnlyAfterABrowserOrWallpaperChange) {
    struct Case {
        const char* what;
        int click;
        INT_PTR end;
    };
    const Case cases[] = {{"automatic synchronisation only", 1016, IDCANCEL}, {"the wallpaper", 1014, IDOK},
                          {"another browser", 1351, IDOK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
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

TEST_F(OptionsPagesTest, TheServicesDialogCreatesAnAccountThroughThePlugIn) {
    world_.windows.application.SetProgramFolder(platform::ToWindowsPath(fs::path(FAKE_NUBILO_FOLDER)));
    void* plugin = dlopen(FAKE_NUBILO_FOLDER "/libNubilo.so", RTLD_NOW);
    ASSERT_NE(plugin, nullptr);
    reinterpret_cast<void (*)()>(dlsym(plugin, "FakeNubiloReset"))();
    fs::create_directories(platform::ToLinuxPath(profile_->GetOnlineDataPath()));
    {
        CServicesOptionsDialog dialog(nullptr, false, false);
        ASSERT_TRUE(dialog.Create(CServicesOptionsDialog::IDD));
        EXPECT_TRUE(dialog.GetDlgItem(1510)->IsWindowEnabled());
        dialog.OnCreateAccount();
        EXPECT_FALSE(dialog.GetDlgItem(1510)->IsWindowEnabled());
        dialog.DestroyWindow();
    }
    std::u16string login, password;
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
    world_.controller->Kessaro_Terminate();
    dlclose(plugin);
}

} // namespace
