/*
 * Runs the controller's start, shutdown, profile reset and folder renaming against real profiles
 * in a temporary folder, with a scripted presenter in place of the windows and message boxes. The
 * fixture redirects the environment, data path and instance name, and its destructor clears the
 * process-wide state that would otherwise reach the next test. A typical test makes a closed
 * profile, puts its name and password on the command line, calls Initialize and compares the
 * result code with what the presenter recorded. A child process plays the other instance, and a
 * loadable plug-in records backups.
 */
#include "tessaro/controller/action_manager.h"

#include "platform/places/places.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/items/folder.h"
#include "tessaro/items/super_item.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_rules.h"
#include "testing/files/child_process.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"
#include "testing/files/wait_for.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;

// Given to the controller and to the child process alike; the refusal can only be seen if both use
// the same name.
constexpr char kInstanceName[] = "controller-life-cycle-test";

// Every file below a folder with its bytes and modification time.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        // The time is added so that a file rewritten with the same bytes still differs. Keys
        // sorted by path make two snapshots comparable whatever order the folder is walked in.
        files[entry.path().string()] =
            bytes.str() + "@" + std::to_string(fs::last_write_time(entry.path()).time_since_epoch().count());
    }
    return files;
}

// Members are destroyed in reverse order, so root_, declared first, outlives everything that works
// inside it. controller_ comes last and is built before the constructor's body runs, which is
// enough because the tests call Initialize only later.
class ControllerLifeCycleTest : public ::testing::Test {
protected:
    ControllerLifeCycleTest() {
        environment_.Set("XDG_CONFIG_HOME", root_.Narrow("config"));
        environment_.Set("XDG_RUNTIME_DIR", root_.Narrow("runtime"));
        environment_.Set("HOME", root_.Narrow("home"));
        fs::create_directories(root_.path() / "runtime");
        fs::create_directories(root_.path() / "home");
        // The XDG convention wants the runtime folder open to its owner alone.
        fs::permissions(root_.path() / "runtime", fs::perms::owner_all);
        application_.SetDataPath(root_.Wide());
        fs::create_directories(platform::ToLinuxPath(application_.GetDataPath()));
        SetApplication(&application_);
        // Made after the environment and data path are in place, as it takes the data path here.
        tvnSync::CProfileManager::CreateInstance(application_.GetDataPath(), u"", rules_);
        ActionManager::SetInstanceName(kInstanceName);
    }
    ~ControllerLifeCycleTest() override {
        // The controller goes first, while the profile manager and the application still exist.
        controller_.reset();
        tvnSync::CProfileManager::DeleteInstance();
        // The option file is shared by the whole process. Left open, it would make the next
        // Initialize keep this test's file, since an open one is not opened again.
        ProgramOptionFile().Close(OptionCloseWithoutSaving);
        CommandLine::DeleteInstance();
        ActionManager::SetInstanceName("");
        SetApplication(nullptr);
        // Left set, this would make later tests skip the update check.
        SetStartingOver(false);
    }

    tvnSync::CProfileManager& Manager() { return *tvnSync::CProfileManager::GetInstance(); }

    // The profile is closed again so that Initialize has to select and load it itself. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void MakeProfile(const std::u16string& name, const std::u16string& password) {
        ASSERT_EQ(Manager().CreateProfile(name, password, u"v9.1.18359", u"", 1, 1), 0);
        Manager().CloseCurrentProfile();
    }

    // Writes to the shared command line, which keeps its values until they are overwritten or the
    // fixture deletes it. Empty strings therefore matter: they clear what an earlier round gave.
    void GiveOnCommandLine(const std::u16string& profile, const std::u16string& password) {
        CommandLine::GetInstance()->SetProfile(profile);
        CommandLine::GetInstance()->SetPassword(password);
    }

    // Joined in the Windows form that the program uses, then converted for the file system calls
    // of the test.
    fs::path ProfileFolder(const std::u16string& name) {
        return platform::ToLinuxPath(application_.GetDataPath() + u"\\" + name);
    }

    TemporaryFolder root_;
    ScopedEnvironment environment_;
    IApplication application_;
    tvnSync::CSyncRules rules_;
    ScriptedPresenter presenter_;
    std::unique_ptr<ActionManager> controller_ = std::make_unique<ActionManager>();
};

// No profile is ever made, so the list of valid ones is empty and each round ends in LaunchSetup.
// The wizard's 1 comes back as 0 and its 2 stays 2. The third round names a profile and a
// password, which makes the request automatic even though that profile does not exist.
TEST_F(ControllerLifeCycleTest, WithoutAProfileTheSetUpWizardRunsAndItsEndCodeIsTheResult) {
    const struct {
        int wizardEnd;
        std::u16string profile;
        std::u16string password;
        int expected;
        bool automatic;
    } cases[] = {
        {1, u"", u"", 0, false},
        {2, u"", u"", 2, false},
        {1, u"Home", u"secret1", 0, true},
    };
    for (const auto& c : cases) {
        presenter_.calls.clear();
        presenter_.setUpRequests.clear();
        presenter_.setUpWizard = [&c](const SetUpRequest&) { return c.wizardEnd; };
        GiveOnCommandLine(c.profile, c.password);
        ActionManager controller;
        EXPECT_EQ(controller.Initialize(), c.expected);
        EXPECT_EQ(controller.GetSetUpMode(), 1);
        ASSERT_EQ(presenter_.setUpRequests.size(), 1u);
        EXPECT_EQ(presenter_.setUpRequests[0].automatic, c.automatic);
        EXPECT_EQ(presenter_.setUpRequests[0].profile, c.profile);
        // The hint is filled in only for an automatic request.
        EXPECT_EQ(presenter_.setUpRequests[0].hint, c.automatic ? u"HINT" : u"");
        // The wizard path returns before OpenProfile, so the password dialog must not appear.
        EXPECT_EQ(std::count(presenter_.calls.begin(), presenter_.calls.end(), "RunProfilePasswordDialog"), 0);
        EXPECT_EQ(controller.Uninitialize(), 0);
    }
}

TEST_F(ControllerLifeCycleTest, ThePasswordOpensTheProfilesStoreAndItsSources) {
    MakeProfile(u"Home", u"secret1");
    GiveOnCommandLine(u"Home", u"secret1");
    ASSERT_EQ(controller_->Initialize(), 0);
    EXPECT_EQ(controller_->GetSetUpMode(), 0);
    ASSERT_NE(controller_->GetCurrentDB(), nullptr);
    EXPECT_TRUE(controller_->GetCurrentDB()->isOpen());
    // Shows that SetDB passed the same store on to the windows manager.
    EXPECT_EQ(presenter_.store, controller_->GetCurrentDB());
    ASSERT_NE(controller_->GetEventUserSync(), nullptr);
    EXPECT_EQ(controller_->GetEventUserSync()->GetStore(), controller_->GetCurrentDB());
    EXPECT_NE(controller_->GetEventUserNetwork(), nullptr);
    ASSERT_NE(controller_->GetFileDB(), nullptr);
    EXPECT_NE(controller_->GetWallpaperTest(), nullptr) << "the wallpaper is applied at start";
    // Holds for a left-to-right language, where the profile's name is appended to the title.
    EXPECT_TRUE(controller_->GetWindowTitle().ends_with(u" - Home"));
    EXPECT_TRUE(ProgramOptionFile().isOpen());
}

TEST_F(ControllerLifeCycleTest, AWrongPasswordIsToldAndReturnedAndAttachesNoStore) {
    MakeProfile(u"Home", u"secret1");
    GiveOnCommandLine(u"Home", u"wrong-one");
    // The store's code carries its context bits.
    EXPECT_EQ(controller_->Initialize() & 0x1FFFF, tvnSync::ProfileWrongPassword);
    EXPECT_EQ(presenter_.calls, std::vector<std::string>{"WarnUser 0x4001000e"});
    // SetDB is reached only after a successful load, so neither the controller nor the presenter
    // has a store.
    EXPECT_EQ(controller_->GetCurrentDB(), nullptr);
    EXPECT_EQ(presenter_.store, nullptr);
}

TEST_F(ControllerLifeCycleTest, WithoutThePasswordTheDialogOpensTheProfile) {
    MakeProfile(u"Home", u"secret1");
    // Plays the dialog's part: it loads the profile and calls SetDB itself, because OpenProfile
    // does not do so on this path. The current profile is already there, as Initialize selected
    // the first valid one before opening it.
    presenter_.passwordDialog = [this] {
        tvnSync::IProfile* profile = nullptr;
        Manager().GetCurrentProfile(profile);
        if (profile->LoadCompleteData(u"secret1") != 0)
            return 2;
        controller_->SetDB(profile->GetDB(), profile->GetIdListStorage(), profile->GetAccountStorage());
        // OpenProfile turns this 1 into 0, which lets the start go on.
        return 1;
    };
    ASSERT_EQ(controller_->Initialize(), 0);
    EXPECT_EQ(std::count(presenter_.calls.begin(), presenter_.calls.end(), "RunProfilePasswordDialog"), 1);
    EXPECT_NE(controller_->GetCurrentDB(), nullptr);

    // Leaving the dialog with Cancel ends the start with its code.
    presenter_.passwordDialog = nullptr;
    ActionManager second;
    // The dialog's 2 is passed on unchanged.
    EXPECT_EQ(second.Initialize(), 2);
}

TEST_F(ControllerLifeCycleTest, AProfileNamedThatDoesNotExistRunsTheSetUp) {
    MakeProfile(u"Home", u"secret1");
    GiveOnCommandLine(u"Elsewhere", u"secret1");
    // The unknown name sends the start to the wizard although a valid profile exists. The result
    // is the wizard's own code, not ProfileNotFound.
    EXPECT_EQ(controller_->Initialize(), 2);
    EXPECT_EQ(controller_->GetSetUpMode(), 1);
    EXPECT_EQ(presenter_.setUpRequests.size(), 1u);
}

TEST_F(ControllerLifeCycleTest, UninitializeClosesEverythingAndASecondPassOpensAgain) {
    MakeProfile(u"Home", u"secret1");
    GiveOnCommandLine(u"Home", u"secret1");
    ASSERT_EQ(controller_->Initialize(), 0);
    tvnSync::IProfile* profile = nullptr;
    // Fetched before the shutdown so that the state of its store can be examined afterwards.
    ASSERT_EQ(Manager().GetCurrentProfile(profile), 0);
    EXPECT_EQ(controller_->Uninitialize(), 0);
    // Either outcome will do: the store is gone, or it is still there but closed.
    EXPECT_TRUE(profile->GetDB() == nullptr || !profile->GetDB()->isOpen());
    EXPECT_EQ(controller_->GetCurrentDB(), nullptr);
    EXPECT_EQ(controller_->GetEventUserSync(), nullptr);
    EXPECT_EQ(controller_->GetEventUserNetwork(), nullptr);
    EXPECT_EQ(controller_->GetFileDB(), nullptr);
    EXPECT_EQ(controller_->GetWallpaperTest(), nullptr);
    EXPECT_EQ(presenter_.calls.back(), "Uninitialize");
    controller_.reset();

    // The next pass starts over and opens the same store again.
    SetStartingOver(true);
    ActionManager next;
    ASSERT_EQ(next.Initialize(), 0);
    EXPECT_TRUE(next.GetCurrentDB()->isOpen());
    EXPECT_EQ(next.Uninitialize(), 0);
}

TEST_F(ControllerLifeCycleTest, ASecondInstanceIsRefusedWithMessage295AndTouchesNoProfile) {
    MakeProfile(u"Home", u"secret1");
    GiveOnCommandLine(u"Home", u"secret1");
    // Taken before the other instance starts and compared after both Initialize and Uninitialize,
    // so a write by either of them would show.
    const auto before = Snapshot(ProfileFolder(u"Home"));
    tvn::testfiles::ChildProcess running(INSTANCE_PEER_PATH, {"hold", kInstanceName});
    // Waits for the child's word that it holds the name; without it the controller could start
    // first and find nobody.
    ASSERT_EQ(running.ReadLine(), "claimed");

    EXPECT_EQ(controller_->Initialize(), 1);
    ASSERT_EQ(presenter_.messages.size(), 1u);
    EXPECT_NE(presenter_.messages[0].find(u"is already open"), std::u16string::npos);
    EXPECT_EQ(controller_->GetCurrentDB(), nullptr);
    // Shutdown after a refused start must succeed although no profile was opened.
    EXPECT_EQ(controller_->Uninitialize(), 0);
    tvnSync::IProfile* profile = nullptr;
    Manager().GetCurrentProfile(profile);
    EXPECT_TRUE(profile == nullptr || profile->GetDB() == nullptr || !profile->GetDB()->isOpen());
    EXPECT_EQ(Snapshot(ProfileFolder(u"Home")), before);

    // Once the other instance ended, the start goes on.
    running.KillHard();
    ActionManager later;
    EXPECT_EQ(later.Initialize(), 0);
    later.Uninitialize();
}

// One Yes case shows three boxes: the two questions and the closing message. A No stops after the
// first, and without asking none appear. An answer of 0 must come back as 7 with the profile kept,
// because 0 would read as a removal that worked.
TEST_F(ControllerLifeCycleTest, ResettingTheProfileAsksTwiceAndNoKeepsIt) {
    const struct {
        bool ask;
        int answer;
        int expected;
        bool kept;
        std::size_t questions;
        bool sink;
    } cases[] = {
        {true, 7, 7, true, 1, true},
        {true, 6, 0, false, 3, true},
        {false, 7, 0, false, 0, true},
        // Unanswered: a box that could not be shown, or no one to ask.
        {true, 0, 7, true, 1, true},
        {true, 6, 7, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "answer " << c.answer << (c.sink ? "" : ", no one to ask"));
        MakeProfile(u"Home", u"secret1");
        ASSERT_EQ(Manager().SelectProfile(u"Home"), 0);
        presenter_.messages.clear();
        presenter_.answer = c.answer;
        // With nobody registered Ask gives 0 by itself, so the scripted 6 is never used and no
        // message is recorded.
        if (!c.sink)
            RegisterUserWarnings(nullptr);
        EXPECT_EQ(controller_->AskResetAllProfile(c.ask), c.expected);
        // Registered again at once, so that the next round has its presenter back.
        RegisterUserWarnings(&presenter_);
        EXPECT_EQ(Manager().DoesProfileExist(u"Home"), c.kept);
        EXPECT_EQ(presenter_.messages.size(), c.questions);
        // Clears away a profile that was kept, so that the next round can make Home afresh. After
        // a removal there is nothing left to delete, which is why the result is not checked.
        Manager().DeleteProfile(u"Home");
    }
}

// F1 is Work and F2 is Play under the same parent. Naming F2 Work clashes with F1, Play matches
// only its own record and is accepted, and Garden is free.
TEST_F(ControllerLifeCycleTest, AFolderIsRenamedOnlyToANameNoSiblingBears) {
    MakeProfile(u"Home", u"secret1");
    GiveOnCommandLine(u"Home", u"secret1");
    ASSERT_EQ(controller_->Initialize(), 0);
    tvnDB::CDB* store = controller_->GetCurrentDB();
    // Builds an item with just id, parent and name, as a caller of SaveFolderName might; the rest
    // is taken from the stored record.
    auto makeFolder = [&](const std::u16string& id, const std::u16string& name) {
        tvnItem::CSuperItem folder(tvnItem::kKindFolder);
        folder.SetcId(id);
        folder.SetcIdParent(u"ROOT");
        dynamic_cast<tvnItem::CFolder*>(folder.GetItem())->SetcNom(name);
        return folder;
    };
    for (auto [id, name] : {std::pair{u"F1", u"Work"}, std::pair{u"F2", u"Play"}}) {
        tvnItem::CSuperItem folder = makeFolder(id, name);
        ASSERT_EQ(store->InsertItem(&folder), 0);
    }
    tvnItem::CSuperItem renamed = makeFolder(u"F2", u"Work");
    EXPECT_EQ(controller_->SaveFolderName(&renamed), CodeFolderNameTaken);
    EXPECT_EQ(presenter_.calls.back(), "ShowMessage 0");

    tvnItem::CSuperItem same = makeFolder(u"F2", u"Play");
    EXPECT_EQ(controller_->SaveFolderName(&same), 0);
    tvnItem::CSuperItem free = makeFolder(u"F2", u"Garden");
    EXPECT_EQ(controller_->SaveFolderName(&free), 0);
    // A fresh item that knows only the id, so the name compared below comes from the store and not
    // from the item just saved.
    tvnItem::CSuperItem stored(tvnItem::kKindFolder);
    stored.SetcId(u"F2");
    int found = 0;
    ASSERT_EQ(store->SearchItem(&stored, &found, tvnDB::kDetailFull), 0);
    EXPECT_EQ(dynamic_cast<tvnItem::CFolder*>(stored.GetItem())->GetcNom(), u"Garden");
}

TEST_F(ControllerLifeCycleTest, StopInThePleaseWaitWindowEndsLongOperationsButAProfileSelectionDoesNot) {
    // A selected profile's language becomes the program's (the language-pack check).
    MakeProfile(u"Home", u"secret1");
    ASSERT_EQ(Manager().SelectProfile(u"Home"), 0);
    tvnSync::IProfile* profile = nullptr;
    ASSERT_EQ(Manager().GetCurrentProfile(profile), 0);
    const int before = GetLocalization().GetLanguage();
    // Picks a language that differs from the present one: 1 becomes 2, anything else becomes 1.
    // Otherwise the check below would pass without any change.
    profile->SetLanguage(before == 1 ? 2 : 1);
    tvnSync::CProfileManagerNotification selected(tvnSync::EVENT_PROFILE_SELECTED);
    controller_->Update(tvnSync::CProfileManager::GetInstance(), &selected);
    EXPECT_EQ(GetLocalization().GetLanguage(), profile->GetLanguage());
    // The language is shared by the whole process, so it is put back before the rest of the test.
    GetLocalization().SetLanguage(before);
    EXPECT_TRUE(controller_->ShouldContinue());
    // A sender other than the profile manager is enough to stop; the event number of the
    // notification is not looked at.
    Observable pleaseWait;
    tvnSync::CProfileManagerNotification stop(1);
    controller_->Update(&pleaseWait, &stop);
    EXPECT_FALSE(controller_->ShouldContinue());
}

// On the source PC secure browsing is offered at start only when the command line asks
// for it; the answer No leaves the browser as it is.
TEST_F(ControllerLifeCycleTest, SecureBrowsingIsOfferedAtStartOnlyWhenAskedForOnTheSourcePc) {
    MakeProfile(u"Home", u"secret1");
    // The round without the option has to come first: the command line is shared, and nothing in
    // the loop takes the option back once it is parsed.
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked);
        SetStartingOver(true);
        GiveOnCommandLine(u"Home", u"secret1");
        if (asked) {
            ASSERT_EQ(CommandLine::GetInstance()->ParseCommandLine(u"--startSecuredBrowsing"), 0);
        }
        presenter_.messages.clear();
        presenter_.answer = 7;
        ActionManager controller;
        ASSERT_EQ(controller.Initialize(), 0);
        // Searches all recorded messages for the question's text, so other messages at start do
        // not disturb the check.
        const bool offered = std::find(presenter_.messages.begin(), presenter_.messages.end(),
                                       GetLocalizedString(809)) != presenter_.messages.end();
        EXPECT_EQ(offered, asked);
        EXPECT_EQ(controller.Uninitialize(), 0);
    }
}

// The online backup that follows the start's synchronisation finds the profile's account,
// so a profile that synchronises and backs up on its own does both at every start.
TEST_F(ControllerLifeCycleTest, TheBackupAfterTheStartsSynchronisationFindsTheProfilesAccount) {
    MakeProfile(u"Home", u"secret1");
    ASSERT_EQ(Manager().SelectProfile(u"Home"), 0);
    tvnSync::IProfile* profile = nullptr;
    ASSERT_EQ(Manager().GetCurrentProfile(profile), 0);
    ASSERT_EQ(profile->LoadCompleteData(u"secret1"), 0);
    profile->GetSyncOption()->SetSyncAuto(true);
    // Saved before the profile is closed, because Initialize loads it again from disk.
    profile->GetSyncOption()->SaveModifications();
    const std::u16string online = profile->GetOnlineDataPath();
    Manager().CloseCurrentProfile();
    fs::create_directories(platform::ToLinuxPath(online));
    COptionTolvane settings;
    // Lies in the folder that Initialize passes to SetOnlineSettingsFolder; in another place the
    // account would not be found.
    ASSERT_EQ(settings.Open(online + u"\\settings.kro"), OPTION_OK);
    settings.SetOptionEncrypted(u"OPTION1", std::u16string(u"me"));
    settings.SetOptionEncrypted(u"OPTION2", std::u16string(u"pw"));
    settings.SetOption(u"OPTION3", 1);
    settings.SetOption(u"OPTION4", 0);
    settings.SetOption(u"OPTION5", 1);
    ASSERT_EQ(settings.Close(OptionCloseAfterSaving), OPTION_OK);
    fs::create_directories(root_.path() / "home" / "Backed up");
    COptionTolvane choice;
    ASSERT_EQ(choice.Open(online + u"\\onlineoptions.kro"), OPTION_OK);
    choice.SetOptionEncrypted(u"OPT0", 1);
    choice.SetOptionEncrypted(u"OPT1", platform::ToWindowsPath(root_.path() / "home" / "Backed up"));
    choice.SetOption(u"ALL", 1);
    ASSERT_EQ(choice.Close(OptionCloseAfterSaving), OPTION_OK);
    // The stand-in plug-in beside the program records the backups asked of it.
    application_.SetProgramFolder(platform::ToWindowsPath(fs::path(FAKE_NUBILO_FOLDER)));
    // A library already loaded is shared within a process, so when the program loads the same
    // file, the test reads the log that the program's calls fill.
    void* plugin = dlopen(FAKE_NUBILO_FOLDER "/libNubilo.so", RTLD_NOW);
    ASSERT_NE(plugin, nullptr);
    // Empties the log first, so that the entry found below belongs to this start.
    reinterpret_cast<void (*)()>(dlsym(plugin, "FakeNubiloReset"))();
    const auto log = reinterpret_cast<const char* (*)()>(dlsym(plugin, "FakeNubiloLog"));

    GiveOnCommandLine(u"Home", u"secret1");
    ASSERT_EQ(controller_->Initialize(), 0);
    // Asks again for up to ten seconds, so the backup need not be finished when Initialize
    // returns.
    EXPECT_TRUE(tvn::testfiles::WaitFor(
        [&] { return std::string(log()).find("backup login=me password=pw") != std::string::npos; },
        std::chrono::seconds(10)))
        << log();
    // The controller is destroyed while the test still holds the library, and log must not be
    // called after dlclose.
    controller_.reset();
    dlclose(plugin);
}

} // namespace
