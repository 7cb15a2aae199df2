/*
 * Runs whole synchronisations through ActionManager and checks which steps ran, in what order,
 * what the user was told and what reached the store. The base fixture gives each test a fresh
 * profile with mail and favourites options off, two fake drives, and scripted windows and
 * presenter that record their calls as text; the Outlook fixture adds a mailbox. A test switches
 * on the sources it needs with the Prepare helpers, starts a run by its mask, then compares the
 * recorded calls and the item counts. Programs that count as running are real child processes with
 * the right name.
 */
#include "tessaro/controller/action_manager.h"

#include "platform/mapi/mapi_tags.h"
#include "platform/places/places.h"
#include "platform/registry/registry.h"
#include "platform/text/encoding.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/adaptors/files/file_db.h"
#include "platform/drives/test_support/fake_drive_tree.h"
#include "tessaro/adaptors/outlook/test_support/outlook_test_profile.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/interfaces/test_support/scripted_sync_windows.h"
#include "tessaro/items/super_item.h"
#include "tessaro/items/folder.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "tessaro/toolbox/shell_helpers.h"
#include "testing/files/child_process.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using tvn::testfiles::TemporaryFolder;
using tvn::testfiles::WriteWholeFile;

// The Windows answers of a yes/no question, as the scripted presenter hands them back.
constexpr int Yes = 6;
constexpr int No = 7;

// The fake plug-in's log of calls, bound from the loaded file.
struct PluginCallLog {
    // Opening a library that is already loaded gives the same instance, so this log is the one the
    // controller's calls write to. It is reset here, so create the object before the run whose
    // calls are to be counted.
    PluginCallLog() {
        handle = dlopen(FAKE_NUBILO_FOLDER "/libNubilo.so", RTLD_NOW);
        reinterpret_cast<void (*)()>(dlsym(handle, "FakeNubiloReset"))();
        log = reinterpret_cast<const char* (*)()>(dlsym(handle, "FakeNubiloLog"));
        waitForBackup = reinterpret_cast<void (*)()>(dlsym(handle, "FakeNubiloWaitForBackup"));
    }
    // Gives back only this object's own reference; a library that the controller still holds stays
    // loaded.
    ~PluginCallLog() { dlclose(handle); }
    // Counts the lines that begin with the prefix: rfind from position 0 can match nowhere else.
    int Count(const std::string& prefix) const {
        std::istringstream text(log());
        int count = 0;
        for (std::string line; std::getline(text, line);)
            count += line.rfind(prefix, 0) == 0 ? 1 : 0;
        return count;
    }
    void* handle = nullptr;
    const char* (*log)() = nullptr;
    void (*waitForBackup)() = nullptr;
};

// A program of the given name running for the test's length (a copy of sleep).
class NamedProcess {
public:
    // The process list shows a program by its file name, so a copy of sleep under another name
    // passes for that program. The loop gives the process up to 200 * 10 ms = 2 seconds to appear;
    // a run started earlier could miss it and ask no question.
    NamedProcess(const fs::path& folder, const std::string& name) {
        const fs::path program = folder / name;
        fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
        process_ = std::make_unique<tvn::testfiles::ChildProcess>(program.string(), std::vector<std::string>{"60"});
        const std::u16string wide = platform::Utf8ToUtf16(name);
        for (int round = 0; round < 200 && GetProcessCount(wide) == 0; ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

private:
    std::unique_ptr<tvn::testfiles::ChildProcess> process_;
};

// A PC whose only drives are two sticks: the user's files on one, the user's data folder
// (and so the favourites) on the other, so that the two trees stay apart.
class TwoSticks {
public:
    // Writes the drive table in the form of Linux's mountinfo. The device numbers fit the names:
    // on major 8 a disk takes 16 minors, so sdb1 is 16 + 1 = 17 and sdc1 is 32 + 1 = 33. Table and
    // folders must be there before Reload reads them.
    TwoSticks() {
        std::ofstream(drives_.Path("mountinfo.live"), std::ios::binary | std::ios::trunc)
            << "40 1 8:17 / " << drives_.MountPoint("files").string()
            << " rw,relatime shared:20 - vfat /dev/sdb1 rw\n"
            << "41 1 8:33 / " << drives_.MountPoint("data").string() << " rw,relatime shared:21 - vfat /dev/sdc1 rw\n";
        fs::create_directories(drives_.MountPoint("files"));
        fs::create_directories(drives_.MountPoint("data"));
        drives_.Reload();
        // The favourites folder is found below the user's data folder, so this puts it on the
        // second stick, away from the tree the files source walks.
        environment_.Set("XDG_DATA_HOME", (drives_.MountPoint("data") / "share").string());
    }
    fs::path Files(const fs::path& below = {}) const { return drives_.MountPoint("files") / below; }

private:
    platform::FakeDriveTree drives_;
    tvn::testfiles::ScopedEnvironment environment_;
};

// The profile manager owns the profile, and store_ and options_ are borrowed from that profile, so
// they are valid only until DeleteInstance. The environment is set first because the folders of
// profile and browser are looked up through it.
class SyncLaunchTest : public ::testing::Test {
protected:
    SyncLaunchTest() {
        environment_.Set("XDG_CONFIG_HOME", root_.Narrow("config"));
        environment_.Set("HOME", root_.Narrow("home"));
        fs::create_directories(root_.path() / "profiles");
        tvnSync::CProfileManager::CreateInstance(root_.Wide("profiles"), u"", rules_);
        tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"pw", u"4.0.1", u"", 0, 1);
        tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile_);
        options_ = profile_->GetSyncOption();
        store_ = profile_->GetDB();
        // The tests count items directly in the store, so it must be open before a run opens it.
        if (!store_->isOpen())
            profile_->LoadCompleteData(u"pw");
        controller_ = std::make_unique<ActionManager>();
        controller_->SetCurrentDB(store_);
        // Nothing is on until a test says so.
        for (auto set : {&tvnSync::ISyncOption::SetSyncMail, &tvnSync::ISyncOption::SetSyncContact,
                         &tvnSync::ISyncOption::SetSyncCalendar, &tvnSync::ISyncOption::SetSyncTask,
                         &tvnSync::ISyncOption::SetSyncNotes, &tvnSync::ISyncOption::SetSyncIEBookmark,
                         &tvnSync::ISyncOption::SetSyncFFBookmark})
            (options_->*set)(false);
        // With no client chosen the mail step finds no source and only fills its bar, until a test
        // selects one.
        options_->SetSyncOutlook(tvnSync::MailClientNone);
    }
    ~SyncLaunchTest() override {
        // The order matters: the controller works on the profile's store, so its sources and then
        // the controller itself go before the profile manager is deleted. The application pointer
        // is cleared because application_ is a member and dies right after this body.
        controller_->ReleaseDataSources();
        controller_.reset();
        SetApplication(nullptr);
        tvnSync::CProfileManager::DeleteInstance();
    }

    // Counts the items of one kind with the least detail, since only the number is wanted.
    int Stored(int kind) {
        tvnDB::SuperItemList items;
        store_->GetItemList(items, u"ALL", tvnDB::kDetailIdentity, kind);
        return static_cast<int>(items.size());
    }
    // Compares with the catalogue's text in the current language, so it holds whatever language is
    // set, as long as that does not change between the run and the check.
    bool Asked(int textId) const {
        return std::find(presenter_.messages.begin(), presenter_.messages.end(), GetLocalizedString(textId)) !=
               presenter_.messages.end();
    }
    // The calls from `first` on, in order.
    bool CallsInOrder(const std::vector<std::string>& wanted) const {
        auto at = windows_.calls.begin();
        for (const std::string& call : wanted) {
            at = std::find(at, windows_.calls.end(), call);
            if (at == windows_.calls.end())
                return false;
        }
        return true;
    }
    bool Called(const std::string& call) const {
        return std::find(windows_.calls.begin(), windows_.calls.end(), call) != windows_.calls.end();
    }

    // Files below the home folder, the files source over it, its folders in the store.
    void PrepareFiles() {
        options_->SetSyncAllFiles(true);
        options_->SetSyncFile(true);
        WriteWholeFile(sticks_.Files("Documents/report.txt"), "figures");
        WriteWholeFile(sticks_.Files("Documents/Old/notes.txt"), "notes");
        // The controller takes ownership of the source; the local pointer is used on below only
        // because the controller keeps it alive.
        auto* files = new tvnDB::CFileDB(true);
        files->SetFilePath(platform::ToWindowsPath(sticks_.Files()));
        controller_->SetFileDB(files);
        // The user's choice in the options: the documents folder, with what lies below it.
        ASSERT_EQ(files->Open(1, u""), 0);
        tvnDB::SuperItemList previous, checked;
        // The folder and its subfolder are chosen separately, as two ticks in the tree; both files
        // of this helper then come in, which is the 2 the tests expect.
        for (const char* chosen : {"Documents", "Documents/Old"}) {
            tvnItem::CSuperItem folder(tvnItem::kKindFolder);
            folder.SetcId(platform::ToWindowsPath(sticks_.Files(chosen)));
            int found = 0;
            // Turns the path into the source's full folder item. The checks in this helper only
            // leave the helper when they fail; the calling test goes on.
            ASSERT_EQ(files->SearchItem(&folder, &found, tvnDB::kDetailFull), 0);
            // Checked in the dialog's tree.
            dynamic_cast<tvnItem::CFolder*>(folder.GetItem())->SetcSync(0x1000000);
            // The list stores the item as it is now, so the tick has to be set before this line.
            checked.push_back(folder);
        }
        // The empty previous list means that nothing was chosen before, so both folders count as
        // newly chosen.
        ASSERT_EQ(CEventUserSync(store_).UpdateSynchronizableFolderList(previous, checked, files), 0);
        files->Close(1);
    }
    // Two favourites of the system browser, the favourites source over them.
    void PrepareFavourites() {
        // One favourite lies at the top and one in a subfolder, so a run has to walk into folders
        // to reach the expected count of 2.
        std::u16string folder;
        GetFavoritesFolder(folder);
        const fs::path favourites = platform::ToLinuxPath(folder);
        WriteWholeFile(favourites / "Example.url", "[InternetShortcut]\r\nURL=http://example.org/\r\n");
        WriteWholeFile(favourites / "News/Paper.url", "[InternetShortcut]\r\nURL=http://news.example.org/\r\n");
        options_->SetSyncIEBookmark(true);
        // Built here, so the favourites step finds a source and does not build one itself.
        ASSERT_EQ(controller_->InitFavoritesDB(), 0);
    }
    // An account that backs up after each synchronisation, over one chosen folder.
    void PrepareBackup() {
        // The plug-in is looked for in the program's folder, so that folder is set to where the
        // fake library lies.
        application_.SetProgramFolder(platform::ToWindowsPath(fs::path(FAKE_NUBILO_FOLDER)));
        SetApplication(&application_);
        const std::u16string online = profile_->GetOnlineDataPath();
        controller_->SetOnlineSettingsFolder(online);
        // False means success here, unlike the checks for 0 around it that read the same way.
        ASSERT_FALSE(controller_->WriteOnlineSettings(u"me", u"pw", true, false, 1));
        fs::create_directories(platform::ToLinuxPath(online));
        COptionTolvane choice;
        ASSERT_EQ(choice.Open(online + u"\\onlineoptions.kro"), OPTION_OK);
        choice.SetOptionEncrypted(u"OPT0", 1);
        choice.SetOptionEncrypted(u"OPT1", platform::ToWindowsPath(sticks_.Files("Documents")));
        choice.SetOption(u"ALL", 1);
        ASSERT_EQ(choice.Close(OptionCloseAfterSaving), OPTION_OK);
    }

    // Declared so that what others point to comes first: rules_, application_, presenter_ and
    // windows_ are destroyed after controller_.
    TemporaryFolder root_;
    tvn::testfiles::ScopedEnvironment environment_;
    TwoSticks sticks_;
    tvnSync::RecordingStoreRules rules_;
    IApplication application_;
    ScriptedPresenter presenter_;
    ScriptedSyncWindows windows_;
    tvnSync::IProfile* profile_ = nullptr;
    tvnSync::ISyncOption* options_ = nullptr;
    tvnDB::CDB* store_ = nullptr;
    std::unique_ptr<ActionManager> controller_;
};

// The base constructor has redirected the folders and created the profile before outlook_ is
// built. The mailbox holds one message and one address book entry, enough to see in the counts
// which of the two came in first.
class OutlookSyncLaunchTest : public SyncLaunchTest {
protected:
    OutlookSyncLaunchTest() {
        auto& builder = outlook_.Builder();
        builder.AddMessage(outlook_.Folder(outlook_.Personal(), platform::mapi::StandardFolder::Inbox), "IPM.Note",
                           {platform::mapi::TextProperty(PR_SUBJECT_W, u"Budget"),
                            platform::mapi::TextProperty(PR_BODY_W, u"See the figures.")});
        builder.AddMailUser(builder.PersonalAddressBook(),
                            {platform::mapi::TextProperty(PR_DISPLAY_NAME_W, u"Ann Lee"),
                             platform::mapi::TextProperty(PR_EMAIL_ADDRESS_W, u"ann@example.org"),
                             platform::mapi::TextProperty(PR_ADDRTYPE_W, u"SMTP")});
    }
    // The controller shares its Outlook source beyond one object, so it is forgotten here, while
    // the test mailbox it reads from still exists.
    ~OutlookSyncLaunchTest() override { ActionManager::ForgetOutlookSourceForTests(); }

    tvnDB::outlook_test::OutlookTestProfile outlook_;
};

// Deleting a mail folder asks Outlook for its trash even before any synchronisation built
// the mail source: the question builds it.
TEST_F(OutlookSyncLaunchTest, TheTrashOfAMailFolderIsAskedOfTheMailSourceItBuilds) {
    // The folder checks further down need the source PC's side of the profile.
    ASSERT_TRUE(options_->isSourcePC());
    options_->SetSyncOutlook(tvnSync::MailClientOutlook);
    ASSERT_EQ(controller_->GetMailDB(), nullptr);
    // The answer is ignored; the call is made for its effect, the mail source that the next lines
    // find.
    controller_->GetDefaultFolderItem(u"not a folder of the source", tvnDB::kDefaultDeleted);
    tvnDB::CDB* mail = controller_->GetMailDB();
    ASSERT_NE(mail, nullptr);
    tvnDB::SuperItemList roots;
    ASSERT_EQ(mail->GetFolderList(roots, u"", 1), 0);
    ASSERT_FALSE(roots.empty());
    const std::u16string trash = controller_->GetDefaultFolderItem(roots.front().GetId(), tvnDB::kDefaultDeleted);
    EXPECT_FALSE(trash.empty());
    // A default folder that came back as the folder asked about would mean that the lookup had
    // merely echoed its argument.
    EXPECT_NE(trash, roots.front().GetId());
}

TEST_F(OutlookSyncLaunchTest, EverythingRunsTheAddressBookMailFavouritesAndFilesInOrderThenTheBackup) {
    // First of all, because its construction clears the plug-in's log.
    PluginCallLog plugin;
    PrepareBackup();
    options_->SetSyncMail(true);
    options_->SetSyncContact(true);
    // Switching the client also fills the list of selected folders, which is checked next; that
    // list belongs to the caller and goes back through FreeFolderList.
    ASSERT_EQ(controller_->Switch_cMAPIDB(tvnSync::MailClientOutlook), 0);
    tvnSync::FolderList chosen;
    ASSERT_EQ(options_->GetSelectedFolderList(chosen), 0);
    EXPECT_FALSE(chosen.empty()) << "switching to Outlook chose its folders";
    options_->FreeFolderList(chosen);
    ASSERT_EQ(CEventUserSync(store_).FillWithAllRoot(controller_->GetMailDB()), 0);
    PrepareFavourites();
    PrepareFiles();
    HKEY key = nullptr;
    // LastSync writes only into an existing key, so the test creates it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\Tolvane\\Pingrel", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // What the store holds as each step begins.
    std::map<int, std::vector<int>> atStep;
    // Called when a step announces itself, before it does its work. The address book step
    // announces nothing, so what it brought is already counted at step 1.
    windows_.onStep = [&](int step) {
        atStep[step] = {Stored(tvnItem::kKindContact), Stored(tvnItem::kKindMail), Stored(tvnItem::kKindBookmark),
                        Stored(tvnItem::kKindFile)};
        EXPECT_TRUE(controller_->IsSyncRunning());
    };
    // 15 is 1 + 2 + 4 + 8: mail, favourites, files and wallpaper.
    EXPECT_EQ(controller_->SyncWithProgressDialog(15, 1, true), 0);

    EXPECT_TRUE(CallsInOrder({"OpenSyncProgress 1 back", "EnableMainWindow 0", "SetStepWeight 1 100",
                              "SetStepWeight 2 100", "SetStepWeight 3 100", "SetStep 1", "SetStep 2", "SetStep 3",
                              "StopAnimation", "ScrollToEnd", "WaitUntilUserAction", "EnableMainWindow 1", "Close"}))
        << ::testing::PrintToString(windows_.calls);
    // Ends the test unless three steps were announced; indexing a missing one below would read
    // from an empty vector.
    ASSERT_EQ(atStep.size(), 3u);
    EXPECT_GT(atStep[1][0], 0) << "the address book's fast sync ran before the mail step";
    // No mail yet at step 1, although contacts are there: this tells the fast sync from the mail
    // step's own pass.
    EXPECT_EQ(atStep[1][1], 0);
    EXPECT_GT(atStep[2][1], 0) << "the mail came in before the favourites";
    EXPECT_EQ(atStep[2][2], 0);
    EXPECT_EQ(atStep[3][2], 2) << "the favourites came in before the files";
    EXPECT_EQ(atStep[3][3], 0);
    EXPECT_EQ(Stored(tvnItem::kKindFile), 2);
    EXPECT_FALSE(controller_->IsSyncRunning());
    EXPECT_FALSE(windows_.logRows.empty()) << "the log fills the window's list";
    // A run that went well must leave neither a warning nor a question; other recorded calls, such
    // as closing the windows, are allowed.
    EXPECT_EQ(std::count_if(presenter_.calls.begin(), presenter_.calls.end(),
                            [](const std::string& call) { return call.rfind("WarnUser", 0) == 0 || call.rfind("ShowMessage", 0) == 0; }),
              0)
        << ::testing::PrintToString(presenter_.calls);

    // The online backup starts on its own thread after the files.
    plugin.waitForBackup();
    EXPECT_EQ(plugin.Count("backup "), 1);

    // The time of the synchronisation for the tray reminder.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tolvane\\Pingrel", 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    // Zeroed, so the text is terminated whatever the query writes. The size passed in is that of
    // the whole buffer in bytes, and it comes back as the size of the value.
    char16_t text[64] = {};
    DWORD type = 0, size = sizeof text;
    ASSERT_EQ(RegQueryValueExW(key, u"LastSync", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 40u) << "19 characters and the terminating zero";
    EXPECT_TRUE(std::regex_match(platform::Utf16ToUtf8(text), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})")));

    // The unchanged second pass changes nothing.
    const std::vector<int> before = {Stored(tvnItem::kKindContact), Stored(tvnItem::kKindMail),
                                     Stored(tvnItem::kKindBookmark), Stored(tvnItem::kKindFile)};
    // The hook would overwrite the snapshots of the first run, so it is taken off.
    windows_.onStep = nullptr;
    EXPECT_EQ(controller_->SyncWithProgressDialog(15, 1, false), 0);
    EXPECT_EQ((std::vector<int>{Stored(tvnItem::kKindContact), Stored(tvnItem::kKindMail),
                                Stored(tvnItem::kKindBookmark), Stored(tvnItem::kKindFile)}),
              before);
}

TEST_F(SyncLaunchTest, TheLastSynchronisationIsWrittenOnlyWhereItsKeyExists) {
    // A missing key is no failure: the method answers 0, and the key is still missing afterwards.
    ASSERT_EQ(ActionManager::LastSync(), 0);
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Tolvane\\Pingrel", 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS)
        << "the key is never created";
}

// The calendar program and the browser hold their data while they run: the step asks
// first, and is skipped on No.
TEST_F(SyncLaunchTest, TheQuestionsComeWhileTheProgramsRunAndNoSkipsTheStep) {
    struct Case {
        const char* process;
        int mask;
        int question;
        int answer;
        int step;
    };
    // The mask selects the one step under test, although the options for both are on. Mask 1 with
    // only the calendar wanted also keeps the address book step out, since that one needs mail or
    // contacts.
    const Case cases[] = {
        {"WinCal.exe", 1, 1808, No, 1},
        {"firefox.exe", 2, 1408, No, 2},
        // After Yes the favourites still wait while Firefox runs.
        {"firefox.exe", 2, 1408, Yes, 2},
    };
    options_->SetSyncOutlook(tvnSync::MailClientWindowsMail);
    options_->SetSyncCalendar(true);
    options_->SetSyncFFBookmark(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.process) + " answered " + std::to_string(c.answer));
        // Lives for one round, so the calendar program of the first row no longer runs in the
        // second.
        NamedProcess running(root_.path(), c.process);
        presenter_.messages.clear();
        windows_.calls.clear();
        presenter_.answer = c.answer;
        EXPECT_EQ(controller_->SyncWithProgressDialog(c.mask, 1, false), 0);
        EXPECT_TRUE(Asked(c.question));
        // "SetMax 1" followed by "IncrementBar" is the trace of a skipped step: its bar is set to
        // one unit and filled.
        EXPECT_TRUE(CallsInOrder({"SetStep " + std::to_string(c.step), "SetMax 1", "IncrementBar"}))
            << ::testing::PrintToString(windows_.calls);
        // The skip comes before a source is built, so none may exist after a No, nor after a Yes
        // with Firefox still running.
        EXPECT_EQ(controller_->GetMailDB(), nullptr);
        EXPECT_EQ(controller_->GetFavoritesDB(), nullptr);
    }
}

// The system browser holds its favourites while it runs: the user is told, and the
// favourites source is built all the same.
TEST_F(SyncLaunchTest, TheRunningSystemBrowserIsToldWhenTheFavouritesSourceIsBuilt) {
    // Creates the browser object that the check for a running browser goes through; the last line
    // of the test removes it again.
    CDefaultBrowser::GetBrowser(u"", u"");
    options_->SetSyncIEBookmark(true);
    options_->SetSyncFFBookmark(false);
    {
        NamedProcess running(root_.path(), "iexplore.exe");
        EXPECT_EQ(controller_->InitFavoritesDB(), 0);
        EXPECT_NE(controller_->GetFavoritesDB(), nullptr);
        // The text depends on which side of the synchronisation this PC is.
        EXPECT_TRUE(Asked(options_->isSourcePC() ? 4232 : 4241));
        EXPECT_EQ(presenter_.calls, std::vector<std::string>{"ShowMessage 0"}) << "with an OK button only";
    }
    CDefaultBrowser::ClearBrowsers();
}

TEST_F(SyncLaunchTest, WithoutTheProgramsRunningNoQuestionIsAsked) {
    options_->SetSyncOutlook(tvnSync::MailClientWindowsMail);
    options_->SetSyncCalendar(true);
    options_->SetSyncFFBookmark(true);
    // Mask 3 covers both steps that can ask. The return value is left unchecked because only the
    // questions matter here.
    controller_->SyncWithProgressDialog(3, 1, false);
    EXPECT_FALSE(Asked(1808));
    EXPECT_FALSE(Asked(1408));
}

TEST_F(SyncLaunchTest, AProfileWithNoMailOptionSkipsTheMailStepWithoutAQuestion) {
    options_->SetSyncOutlook(tvnSync::MailClientWindowsMail);
    EXPECT_EQ(controller_->SyncWithProgressDialog(1, 1, false), 0);
    // The weight and the step hang on the same test of the options, so both must be absent.
    EXPECT_FALSE(Called("SetStepWeight 1 100"));
    EXPECT_FALSE(Called("SetStep 1"));
    EXPECT_EQ(controller_->GetMailDB(), nullptr) << "not even the source is built";
    // Closing the other windows is the dialog's own doing and happens before the steps, so this
    // one call is expected even when nothing is synchronised.
    EXPECT_EQ(presenter_.calls, std::vector<std::string>{"CloseAllWindows 0"});
}

TEST_F(SyncLaunchTest, WithoutAMailClientTheMailStepIsSkippedAndTheFilesStillCome) {
    PrepareFiles();
    options_->SetSyncMail(true);
    // Mask 5 is mail and files. The client is still none from the fixture, so the source is
    // initialised without error but stays null, and the step fills its bar and answers 0.
    EXPECT_EQ(controller_->SyncWithProgressDialog(5, 0, false), 0);
    EXPECT_TRUE(CallsInOrder({"SetStep 1", "SetMax 1", "IncrementBar", "SetStep 3"}))
        << ::testing::PrintToString(windows_.calls);
    EXPECT_EQ(Stored(tvnItem::kKindFile), 2);
    EXPECT_EQ(presenter_.calls, std::vector<std::string>{"CloseAllWindows 0"});
}

TEST_F(SyncLaunchTest, StopAndCancelAreTheUsersAnswers) {
    PrepareFiles();
    struct Case {
        int stopAtStep;
        bool stopAtEnd;
        int containerResult;
        int expected;
    };
    // A stop at step 3 and one at the end give the same answer, because the run asks for it again
    // after its last wait. In the third row the run itself ends with 0, and the container's 2
    // replaces it. The last row shows that nothing of the earlier rows sticks.
    const Case cases[] = {
        {3, false, 0, ActionManager::StoppedByUser},
        {0, true, 0, ActionManager::StoppedByUser},
        {0, false, 2, 2},
        {0, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        windows_.calls.clear();
        windows_.stopAtStep = c.stopAtStep;
        windows_.stopAtEnd = c.stopAtEnd;
        windows_.containerResult = c.containerResult;
        EXPECT_EQ(controller_->SyncWithProgressDialog(4, 0, false), c.expected);
        EXPECT_FALSE(windows_.windowOpen);
        // The window is owned by the call, so closing it is the last thing recorded, after the
        // main window is unlocked.
        EXPECT_EQ(windows_.calls.back(), "Close");
        EXPECT_FALSE(controller_->IsSyncRunning());
    }
}

TEST_F(SyncLaunchTest, ASynchronisationAskedForWhileOneRunsDoesNothing) {
    PrepareFiles();
    // Starts at -1, so the 0 expected below also proves that the hook ran and the inner call
    // returned.
    int inner = -1;
    windows_.onStep = [&](int) {
        inner = controller_->SyncWithProgressDialog(4, 0, false);
        EXPECT_TRUE(controller_->IsSyncRunning()) << "the running one is still running";
    };
    EXPECT_EQ(controller_->SyncWithProgressDialog(4, 0, false), 0);
    EXPECT_EQ(inner, 0);
    // The inner call is refused before it opens a window, so there is only one.
    EXPECT_EQ(std::count(windows_.calls.begin(), windows_.calls.end(), "OpenSyncProgress 0"), 1);
    EXPECT_EQ(Stored(tvnItem::kKindFile), 2);
}

// Firefox's bookmarks file on the source PC: the first synchronisation puts its folders
// in the store and brings its favourites; the next one changes nothing.
TEST_F(SyncLaunchTest, AFirefoxBookmarksFileComesInAtTheFirstSynchronisation) {
    // The fixture points HOME at this folder, so Firefox's profile is looked for here. The ini
    // file names the profile by a path relative to itself.
    const fs::path profile = root_.path() / "home/.mozilla/firefox/abc.default";
    WriteWholeFile(root_.path() / "home/.mozilla/firefox/profiles.ini",
                   "[Profile0]\nName=default\nIsRelative=1\nPath=abc.default\nDefault=1\n");
    WriteWholeFile(profile / "bookmarks.html",
                   tvn::testfiles::ReadWholeFile(
                       tvn::testfiles::SourcePath("tessaro/adaptors/browsers/testdata/current_export_bookmarks.html")));
    options_->SetSyncFFBookmark(true);
    presenter_.answer = Yes;
    EXPECT_EQ(controller_->SyncWithProgressDialog(2, 0, false), 0);
    EXPECT_FALSE(Asked(1408));
    const int favourites = Stored(tvnItem::kKindBookmark);
    EXPECT_GT(favourites, 5);
    EXPECT_EQ(controller_->SyncWithProgressDialog(2, 0, false), 0);
    // An equal count after the second run means that the favourites were recognised and not added
    // again.
    EXPECT_EQ(Stored(tvnItem::kKindBookmark), favourites);
    EXPECT_TRUE(std::none_of(presenter_.calls.begin(), presenter_.calls.end(),
                             [](const std::string& call) { return call.rfind("WarnUser", 0) == 0; }))
        << ::testing::PrintToString(presenter_.calls);
}

// The source PC's favourites folders go into the store before the favourites pass, as
// favourites folders (the pass takes no other), and the source is left closed.
TEST_F(SyncLaunchTest, TheFavouritesFoldersComeIntoTheStoreAsFavouritesFolders) {
    PrepareFavourites();
    EXPECT_EQ(controller_->PrepareFavoritesFolders(), 0);
    EXPECT_FALSE(controller_->GetFavoritesDB()->isOpen());
    tvnDB::SuperItemList folders;
    store_->GetItemList(folders, u"ALL", tvnDB::kDetailFull, tvnItem::kKindFolder);
    int favouritesFolders = 0;
    for (const tvnItem::CSuperItem& folder : folders) {
        const auto* data = dynamic_cast<const tvnItem::CFolder*>(folder.GetItem());
        // Favourites folders are stored as folders like the others; the item type inside tells
        // which kind of item they hold.
        if (data && data->GetcItemType() == tvnItem::kKindBookmark)
            ++favouritesFolders;
    }
    EXPECT_GE(favouritesFolders, 2) << folders.size() << " folders";
    // Without a favourites source there is nothing to prepare.
    controller_->SetFavoritesDB(nullptr);
    // The answer for a missing source is 1, not 0, so a caller can tell it from a folder list that
    // was handled.
    EXPECT_EQ(controller_->PrepareFavoritesFolders(), 1);
}

TEST_F(SyncLaunchTest, WithoutWindowsTheSynchronisationRunsHeadless) {
    PrepareFiles();
    ScriptedSyncWindows* none = nullptr;
    RegisterSyncWindows(none);
    // No window can be opened, so HeadlessSyncWindow takes its place; it never reports a stop or a
    // cancel, and the run ends with 0.
    EXPECT_EQ(controller_->SyncWithProgressDialog(4, 0, false), 0);
    EXPECT_EQ(Stored(tvnItem::kKindFile), 2);
    RegisterSyncWindows(&windows_);
}

TEST_F(SyncLaunchTest, WithoutAStoreNothingRuns) {
    PrepareFiles();
    controller_->SetCurrentDB(nullptr);
    // 0x10004 is the code for a missing argument. It is returned before the running flag is set
    // and before a step is announced.
    EXPECT_EQ(controller_->SyncWithProgressDialog(4, 0, false), 0x10004);
    EXPECT_FALSE(Called("SetStep 3"));
    EXPECT_FALSE(controller_->IsSyncRunning());
}

TEST_F(SyncLaunchTest, AFailedStepIsToldAndEndsTheRunButIsNotReturned) {
    // The files step without its source.
    EXPECT_EQ(controller_->SyncWithProgressDialog(4, 0, false), 0);
    EXPECT_EQ(presenter_.calls, (std::vector<std::string>{"CloseAllWindows 0", "WarnUser 0x00010004"}));
    EXPECT_FALSE(Called("WaitUntilUserAction")) << "a failed run does not wait for the user";
}

} // namespace

namespace {

// The favourites step over a source that fails as a broken adaptor might: a thrown
// failure is told as 0x1005D and a failure by its code, and the next step still runs; a
// fatal code ends the run, closes the main window and is returned.
TEST_F(SyncLaunchTest, AThrowingStepIsToldAndTheNextRunsAFatalCodeEndsTheProgram) {
    PrepareFiles();
    options_->SetSyncIEBookmark(true);
    struct Case {
        bool throws;
        int code;
        int expected;
        const char* told;
        bool filesRun;
        bool exits;
    };
    // 0x20015 is fatal because its low 17 bits are 0x15, or 21; it is told and returned in full,
    // with the high bit. 0x10013 keeps bit 16 and is not 13 or 21, so the files step follows and
    // the run returns 0.
    const Case cases[] = {
        {true, 0, 0, "WarnUser 0x0001005d", true, false},
        {false, 21, 21, "WarnUser 0x00000015", false, true},
        {false, 0x20015, 0x20015, "WarnUser 0x00020015", false, true},
        {false, 0x10013, 0, "WarnUser 0x00010013", true, false}, // told, and the files still come
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        tvnDB::MemorySource source;
        source.AddFolder(u"Links", u"", tvnItem::kKindBookmark);
        if (c.throws)
            source.ThrowOnce(tvnDB::MemorySource::Operation::Open);
        else
            source.FailOperation(tvnDB::MemorySource::Operation::Open, c.code, -1);
        // The adaptor is given the address of a pointer to the source and does not own the source,
        // so both locals have to outlive it.
        tvnDB::IDB* slot = &source;
        controller_->SetFavoritesDB(new tvnDB::CDBAdaptor(&slot));
        presenter_.calls.clear();
        windows_.calls.clear();
        // Mask 6 is favourites and files: the failing step and the one whose start shows whether
        // the run went on.
        const int result = controller_->SyncWithProgressDialog(6, 0, false);
        EXPECT_EQ(result, c.expected);
        EXPECT_NE(std::find(presenter_.calls.begin(), presenter_.calls.end(), c.told), presenter_.calls.end())
            << ::testing::PrintToString(presenter_.calls);
        EXPECT_EQ(Called("SetStep 3"), c.filesRun) << ::testing::PrintToString(windows_.calls);
        EXPECT_EQ(std::find(presenter_.calls.begin(), presenter_.calls.end(), "ExitMainWindow") != presenter_.calls.end(),
                  c.exits);
        // The controller owns the adaptor; dropping it here, at the end of the round, comes before
        // the source it points to is destroyed.
        controller_->SetFavoritesDB(nullptr);
    }
}

} // namespace
