/*
 * Drives ActionManager's online backup against a fake plug-in library: initialisation, provider
 * choice, migration, backup, cancel and the end of a controller with a live thread. The fixture
 * builds a temporary profile, points the application at the fake's folder and creates a
 * controller; the tests store an account, choose folders, set the fake's answers by key, then
 * compare its log lines and the settings on disk. Application, profile manager, current controller
 * and update provider are process-wide, so set-up and tear-down order matters. Threaded tests hold
 * the fake inside a call, act on the controller and then cancel or release.
 */
#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/test_module/fake_nubilo_script.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tvn::testfiles::TemporaryFolder;

// The fake plug-in's scripting exports, bound from the loaded file.
struct FakePlugin : FakeNubiloScript {
    using FakeNubiloScript::FakeNubiloScript;
};

class OnlineBackupTest : public ::testing::Test {
protected:
    // The online folder is read from the current profile, so the profile manager and a profile
    // have to exist before it is asked for. The application and its program folder are in place
    // before the controller is created, because the controller finds the plug-in through them.
    OnlineBackupTest() {
        // Redirected before any other set-up, so that settings kept under the user's configuration
        // folder land in the temporary one.
        environment_.Set("XDG_CONFIG_HOME", root_.Narrow("config"));
        fs::create_directories(root_.path() / "profiles");
        tvnSync::CProfileManager::CreateInstance(root_.Wide("profiles"), u"", rules_);
        tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"pw", u"4.0.1", u"", 0, 1);
        tvnSync::IProfile* profile = nullptr;
        tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile);
        onlineFolder_ = profile->GetOnlineDataPath();
        UseProgramFolder(FAKE_NUBILO_FOLDER);
        SetApplication(&application_);
        // Pins the update service's answer to 0; tests that need a newer provider override it, and
        // the destructor removes the override again with nullopt.
        SetUpdateOnlineProviderForTests(0);
        controller_ = std::make_unique<ActionManager>();
        controller_->SetOnlineSettingsFolder(onlineFolder_);
    }
    // The controller goes first: its end may wait for a backup thread that still needs the
    // application and the profile. The members, the plug-in among them, are destroyed only after
    // this body.
    ~OnlineBackupTest() override {
        controller_.reset();
        SetApplication(nullptr);
        SetUpdateOnlineProviderForTests(std::nullopt);
        tvnSync::CProfileManager::DeleteInstance();
    }

    // The plug-in is looked up in the program folder, so this decides which library a controller
    // that has not loaded one yet will find.
    void UseProgramFolder(const std::string& folder) {
        application_.SetProgramFolder(platform::ToWindowsPath(fs::path(folder)));
    }
    // WriteOnlineSettings answers false on success. The account is stored as logged in; with
    // onRequestOnly left at true, a backup thread does nothing until RequestBackupByUser is
    // called. A failed assertion here leaves only this helper, not the calling test.
    void StoreAccount(const std::u16string& login, const std::u16string& password, int provider = 1,
                      bool onRequestOnly = true) {
        ASSERT_FALSE(controller_->WriteOnlineSettings(login, password, true, onRequestOnly, provider));
    }
    struct Settings {
        std::u16string login;
        std::u16string password;
        bool loggedIn = false;
        bool onRequestOnly = true;
        int provider = 0;
    };
    Settings ReadSettings() {
        Settings settings;
        controller_->ReadOnlineSettings(settings.login, settings.password, settings.loggedIn,
                                        settings.onRequestOnly, settings.provider);
        return settings;
    }
    // The user's own choice: these folders, every extension.
    void ChooseFolders(const std::vector<fs::path>& folders) {
        // Folders are joined by semicolons in Windows form, without one at either end: two folders
        // give "first;second".
        std::u16string joined;
        for (const fs::path& folder : folders)
            joined += (joined.empty() ? u"" : u";") + platform::ToWindowsPath(folder);
        fs::create_directories(platform::ToLinuxPath(onlineFolder_));
        COptionTolvane options;
        ASSERT_EQ(options.Open(onlineFolder_ + u"\\onlineoptions.kro"), OPTION_OK);
        // OPT0 and OPT1 go through the encrypted setter while ALL is written plain. With ALL at 1
        // the plug-in receives an empty extension list, which the folder tree test sees as
        // extensions=[].
        options.SetOptionEncrypted(u"OPT0", 1);
        options.SetOptionEncrypted(u"OPT1", joined);
        options.SetOption(u"ALL", 1);
        // The choice reaches the disk only through this saving close, and the controller reads it
        // from there.
        ASSERT_EQ(options.Close(OptionCloseAfterSaving), OPTION_OK);
    }

    // An account that backs up without a request, one chosen folder, a plug-in that holds
    // the backup until cancelled.
    void PrepareBlockingBackup() {
        // Passing false for onRequestOnly lets the thread run without a user's request. Once
        // "block" is set, a backup that reaches the fake stays there until it is cancelled or
        // released, so a test using this must do one of the two.
        const fs::path folder = root_.path() / "docs";
        fs::create_directories(folder);
        StoreAccount(u"me", u"pw", 1, false);
        ChooseFolders({folder});
        plugin_.set("block", 1);
    }

    // Members are destroyed in reverse order: the temporary folder comes first so that it outlives
    // everything stored in it, and the controller last so that it is gone before the plug-in and
    // the application.
    TemporaryFolder root_;
    tvn::testfiles::ScopedEnvironment environment_;
    tvnSync::RecordingStoreRules rules_;
    IApplication application_;
    ScriptedPresenter presenter_;
    FakePlugin plugin_{FAKE_NUBILO_FOLDER};
    std::u16string onlineFolder_;
    std::unique_ptr<ActionManager> controller_;
};

TEST_F(OnlineBackupTest, ThePluginIsInitialisedOncePerControllerUntilTheFolderChanges) {
    StoreAccount(u"me@example.org", u"secret");
    HMODULE module = nullptr;
    EXPECT_NE(controller_->KessaroGetInitialized(&module), 0);
    // Loading a library that is already loaded yields the same handle, so controller and fixture
    // share one copy of the fake. That is why set() steers the controller's calls and the log
    // shows them.
    EXPECT_EQ(module, plugin_.handle);
    EXPECT_NE(controller_->KessaroGetInitialized(), 0);
    const auto calls = plugin_.LinesStartingWith("init ");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], "init edition=2 profile=Home login=me@example.org password=secret folder=" +
                            platform::Utf16ToUtf8(onlineFolder_) + " device=/ language=" +
                            std::to_string(GetLocalization().GetLanguage()) + " provider=1");

    // Even the same folder set again drops the initialisation, so the count goes from 1 to 2.
    controller_->SetOnlineSettingsFolder(onlineFolder_);
    EXPECT_NE(controller_->KessaroGetInitialized(), 0);
    EXPECT_EQ(plugin_.LinesStartingWith("init ").size(), 2u);

    // A new controller initialises again.
    controller_ = std::make_unique<ActionManager>();
    controller_->SetOnlineSettingsFolder(onlineFolder_);
    EXPECT_NE(controller_->KessaroGetInitialized(), 0);
    EXPECT_EQ(plugin_.LinesStartingWith("init ").size(), 3u);
}

// Only a successful initialisation is remembered. The answer 0 leaves the controller
// uninitialised, so the second call reaches the plug-in again and the log holds two lines.
TEST_F(OnlineBackupTest, AFailedInitialisationIsTriedAgain) {
    plugin_.set("init", 0);
    EXPECT_EQ(controller_->KessaroGetInitialized(), 0);
    EXPECT_FALSE(controller_->IsKessaroInitialized());
    plugin_.set("init", 1);
    EXPECT_NE(controller_->KessaroGetInitialized(), 0);
    EXPECT_EQ(plugin_.LinesStartingWith("init ").size(), 2u);
}

TEST_F(OnlineBackupTest, TheProviderIsTheNewerOfTheStoredAndTheUpdateServicesOne) {
    struct Case {
        int stored;
        int fromUpdate;
        int expected;
    };
    // With nothing stored (0) the proposal is 2, whether the service says 0 or 5. Otherwise the
    // larger number wins: 1 and 2 give 2, 3 and 2 give 3, 1 and 0 give 1.
    const Case cases[] = {{0, 5, 2}, {1, 2, 2}, {3, 2, 3}, {1, 0, 1}, {0, 0, 2}};
    for (const Case& c : cases) {
        // Puts both inputs in the failure message: stored 3 with service 2 shows as 32.
        SCOPED_TRACE(c.stored * 10 + c.fromUpdate);
        SetUpdateOnlineProviderForTests(c.fromUpdate);
        EXPECT_EQ(controller_->ProposedOnlineProvider(c.stored), c.expected);
    }
}

TEST_F(OnlineBackupTest, MigrationAnswersSettleTheAccount) {
    struct Case {
        const char* name;
        int answer;
        bool fill; // the plug-in fills the whole answer buffer, without NUL
        bool result;
        bool settled;
        std::u16string password;
        int provider;
    };
    // A true result does not mean success: it comes back when no usable password is left. A failed
    // migration also clears the password but keeps provider 1, so the migration stays pending; the
    // two settled answers move the account to provider 2. In the last row the answer has no NUL,
    // so reading has to stop at MigrationAnswerBytes.
    const Case cases[] = {
        {"migrated", MigrationDone, false, false, true, u"new secret", 2},
        {"to set up again", MigrationAccountToSetUpAgain, false, true, true, u"", 2},
        {"failed", 3, false, true, false, u"", 1},
        {"unterminated answer", MigrationDone, true, false, true, std::u16string(MigrationAnswerBytes, u'x'), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the fake's answers and log, without which the count of one migrate line would
        // fail from the second row on.
        plugin_.reset();
        plugin_.set("migrate", c.answer);
        plugin_.set("migrate_fill", c.fill ? 1 : 0);
        plugin_.setText("new secret");
        StoreAccount(u"me", u"old", 1);
        // Stored provider 1 against 2 from the service is what makes a migration due.
        SetUpdateOnlineProviderForTests(2);
        EXPECT_EQ(controller_->KessaroMigration(), c.result);
        EXPECT_EQ(controller_->IsKessaroMigrationPending(), !c.settled);
        const Settings settings = ReadSettings();
        EXPECT_EQ(settings.password, c.password);
        EXPECT_EQ(settings.loggedIn, !c.password.empty());
        EXPECT_EQ(settings.provider, c.provider);
        EXPECT_EQ(plugin_.LinesStartingWith("migrate login=me").size(), 1u);
    }
}

TEST_F(OnlineBackupTest, NoMigrationIsOfferedWhenTheProviderIsCurrent) {
    StoreAccount(u"me", u"pw", 2);
    SetUpdateOnlineProviderForTests(2);
    // False here means that nothing was due, the same value as after a finished migration, so the
    // empty log is what shows that the plug-in was not asked.
    EXPECT_FALSE(controller_->KessaroMigration());
    EXPECT_FALSE(controller_->IsKessaroMigrationPending());
    EXPECT_TRUE(plugin_.LinesStartingWith("migrate").empty());
}

TEST_F(OnlineBackupTest, ABackupGetsTheAccountAndTheListsOfARealFolderTree) {
    const fs::path a = root_.path() / "docs";
    for (const char* below : {"sub/deep", "other/inner", "sub/chosen too"})
        fs::create_directories(a / below);
    // Following this link would add "link to other" and its "inner" to the excluded folders, and
    // the exact comparison below would fail.
    fs::create_directory_symlink(a / "other", a / "link to other");
    StoreAccount(u"me", u"pw");
    ChooseFolders({a, a / "sub", a / "sub" / "chosen too"});
    // The account was stored with onRequestOnly at true, so without this request the thread entry
    // would return without a backup.
    controller_->RequestBackupByUser();
    ActionManager::BackupOnlineThread();

    const auto calls = plugin_.LinesStartingWith("backup ");
    ASSERT_EQ(calls.size(), 1u);
    const std::string aw = platform::Utf16ToUtf8(platform::ToWindowsPath(a));
    // rfind with position 0 tests for a prefix. It stops at the excluded list, whose order depends
    // on how the file system lists folders.
    EXPECT_EQ(calls[0].rfind("backup login=me password=pw folders=[" + aw + "|" + aw + "\\sub|" + aw +
                                 "\\sub\\chosen too] extensions=[] excluded=[",
                             0),
              0u)
        << calls[0];
    // The excluded folders: every folder below a chosen one that is not chosen, links left out.
    const std::string excludedText = calls[0].substr(calls[0].find("excluded=[") + 10);
    // A set makes the comparison independent of that order. The 10 skipped above is the length of
    // "excluded=[", and the last character dropped below is the closing bracket.
    std::set<std::string> excluded;
    std::stringstream parts(excludedText.substr(0, excludedText.size() - 1));
    for (std::string part; std::getline(parts, part, '|');)
        excluded.insert(part);
    EXPECT_EQ(excluded, (std::set<std::string>{aw + "\\other", aw + "\\other\\inner", aw + "\\sub\\deep"}));
    // 0x0400 is 1024, so the one expected entry reads "PostToMainWindow 2229".
    EXPECT_EQ(presenter_.calls, std::vector<std::string>{"PostToMainWindow " + std::to_string(0x0400 + 1205)});
}

TEST_F(OnlineBackupTest, SettingsAreSavedOnlyWhenThePluginAnswersZero) {
    const fs::path a = root_.path() / "docs";
    fs::create_directories(a);
    struct Case {
        const char* name;
        int answer;
        bool unterminated;
        std::u16string storedPassword;
        bool posted;
    };
    // BackupOnline hands back the plug-in's answer in each row, but saving and posting also need a
    // terminated buffer: the third row returns 0 and still keeps "pw" and posts nothing.
    const Case cases[] = {
        {"success", 0, false, u"changed", true},
        {"failure", 5, false, u"pw", false},
        {"success with an unterminated buffer", 0, true, u"pw", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plugin_.reset();
        presenter_.calls.clear();
        plugin_.set("backup", c.answer);
        plugin_.set("new_password", 1);
        plugin_.set("unterminated", c.unterminated ? 1 : 0);
        plugin_.setText("changed");
        // Stored anew in each row, since the success row leaves "changed" behind.
        StoreAccount(u"me", u"pw", 1, false);
        ChooseFolders({a});
        EXPECT_EQ(controller_->BackupOnline(), c.answer);
        EXPECT_EQ(ReadSettings().password, c.storedPassword);
        EXPECT_EQ(presenter_.calls.size(), c.posted ? 1u : 0u);
    }
}

TEST_F(OnlineBackupTest, CredentialsTooLongForThePluginsBuffersAreRefused) {
    const fs::path a = root_.path() / "docs";
    fs::create_directories(a);
    ChooseFolders({a});
    for (const std::u16string& login : {std::u16string(260, u'l'), std::u16string(u"me")}) {
        // One field is too long per round: a login of 260 with a short password, then a short
        // login with a password of 300.
        const std::u16string password = login.size() == 260 ? u"pw" : std::u16string(300, u'p');
        StoreAccount(login, password, 1, false);
        // A refusal returns 0, the same value as a successful run, so only the plug-in's log tells
        // them apart. The 259 characters that pass below leave room for the closing NUL in 260.
        EXPECT_EQ(controller_->BackupOnline(), 0);
    }
    EXPECT_TRUE(plugin_.LinesStartingWith("backup").empty());
    // 259 characters still fit.
    StoreAccount(std::u16string(259, u'l'), u"pw", 1, false);
    controller_->BackupOnline();
    EXPECT_EQ(plugin_.LinesStartingWith("backup").size(), 1u);
}

TEST_F(OnlineBackupTest, WithoutAChoiceOrWithoutARequestNoBackupRuns) {
    StoreAccount(u"me", u"pw");
    // Started after a synchronisation while the account wants the user's request.
    ActionManager::BackupOnlineThread();
    // Asked by the user but nothing chosen: no store, no folders.
    controller_->RequestBackupByUser();
    // The request lifts the first obstacle, yet without a stored choice the folder list is empty
    // and the plug-in is still not called.
    ActionManager::BackupOnlineThread();
    EXPECT_TRUE(plugin_.LinesStartingWith("backup").empty());
}

TEST_F(OnlineBackupTest, AMissingPluginOrExportIsAClearRefusal) {
    const fs::path a = root_.path() / "docs";
    fs::create_directories(a);
    TemporaryFolder empty;
    TemporaryFolder noLibrary;
    // The file exists under the library's name but cannot be loaded, and it gives the same message
    // as a missing one. The partial folder's library loads but lacks exports, which gives the
    // other message.
    std::ofstream(noLibrary.path() / "libNubilo.so") << "not a library\n";
    struct Case {
        std::string folder;
        const char16_t* message;
    };
    const Case cases[] = {
        {empty.path().string(), u"Could not load Nubilo.dll"},
        {noLibrary.path().string(), u"Could not load Nubilo.dll"},
        {FAKE_NUBILO_PARTIAL_FOLDER, u"Could not find Kessaro methods"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        presenter_.messages.clear();
        UseProgramFolder(c.folder);
        // A fresh controller per row, so that no library loaded earlier is reused.
        controller_ = std::make_unique<ActionManager>();
        controller_->SetOnlineSettingsFolder(onlineFolder_);
        StoreAccount(u"me", u"pw", 1, false);
        ChooseFolders({a});
        EXPECT_EQ(controller_->BackupOnline(), 0);
        // Compared as a whole list: the failure is reported exactly once per attempt.
        EXPECT_EQ(presenter_.messages, std::vector<std::u16string>{c.message});
        // The other entry points have to return without a usable plug-in too. The cancel answers
        // true because no run is left to wait for.
        EXPECT_FALSE(controller_->KessaroMigration());
        controller_->Kessaro_Terminate();
        EXPECT_TRUE(controller_->KessaroCancelBackup(nullptr));
    }
}

TEST_F(OnlineBackupTest, ACancelReachesThePluginAndWaitsForTheThread) {
    PrepareBlockingBackup();
    plugin_.set("new_password", 1);
    plugin_.setText("changed");
    controller_->StartBackupOnlineThread();
    // Without this wait the cancel could come before the run has reached the plug-in, and the two
    // counts of one below would not hold.
    plugin_.waitForBackup();
    EXPECT_TRUE(controller_->IsBackupOnlineRunning());
    // A second thread started now ends at once.
    ActionManager::BackupOnlineThread();
    // True means that the thread has ended within the limit, so the settings can be read right
    // after it. The fake offers a new password, which would show up there if a cancelled run were
    // saved.
    EXPECT_TRUE(controller_->KessaroCancelBackup(nullptr));
    EXPECT_FALSE(controller_->IsBackupOnlineRunning());
    EXPECT_EQ(plugin_.LinesStartingWith("backup").size(), 1u);
    EXPECT_EQ(plugin_.LinesStartingWith("cancel").size(), 1u);
    EXPECT_EQ(ReadSettings().password, u"pw") << "a cancelled backup saves nothing";
}

TEST_F(OnlineBackupTest, ACancelThatThePluginIgnoresGivesUpAtItsLimit) {
    PrepareBlockingBackup();
    plugin_.set("ignore_cancel", 1);
    controller_->StartBackupOnlineThread();
    plugin_.waitForBackup();
    // The fake keeps holding the backup after the cancel, so the wait runs into its limit of 50
    // and the thread is still there afterwards.
    EXPECT_FALSE(controller_->KessaroCancelBackup(nullptr, 50));
    EXPECT_TRUE(controller_->IsBackupOnlineRunning());
    // Has to come before the reset, whose wait could otherwise end only at its own limit.
    plugin_.release();
    // The controller's end waits for its thread.
    controller_.reset();
    EXPECT_EQ(plugin_.LinesStartingWith("backup").size(), 1u);
}

TEST_F(OnlineBackupTest, AControllerWhosePluginHangsEndsAtItsLimitAndItsThreadTouchesItNoMore) {
    // The first row hangs in the backup after the cancel, the second one earlier, in the
    // initialisation. The flag picks the matching wait, since the second never gets as far as a
    // backup before the end.
    const struct {
        const char* where;
        const char* hang;
        bool inInitialisation;
    } cases[] = {{"backup ignoring the cancel", "ignore_cancel", false}, {"initialisation", "block_init", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        plugin_.reset();
        presenter_.calls.clear();
        PrepareBlockingBackup();
        plugin_.set(c.hang, 1);
        plugin_.set("new_password", 1);
        plugin_.setText("changed");
        // A short limit makes the controller's end give up on the thread instead of waiting for
        // the fake.
        controller_->SetEndWaitLimit(50);
        controller_->StartBackupOnlineThread();
        if (c.inInitialisation)
            plugin_.waitForInit();
        else
            plugin_.waitForBackup();

        std::atomic<bool> ended{false};
        // The end runs on a thread of its own, so a wait without limit shows as a failed
        // expectation after 500 rounds of 10 ms, about 5 seconds, and does not block the test.
        std::thread ending([&] {
            controller_.reset();
            ended = true;
        });
        for (int round = 0; round < 500 && !ended; ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(ended) << "the end waits for the plug-in without limit";
        // Only after a failure: the fake must let go, or the join below would never return.
        if (!ended)
            plugin_.release();
        ending.join();
        // The one left is the abandoned backup thread, still inside the plug-in though its
        // controller is gone.
        EXPECT_EQ(ActionManager::BackupThreadsAlive(), 1);
        EXPECT_EQ(ActionManager::GetCurrent(), nullptr);

        // A new controller on the same settings; the plug-in's late answer is not acted on by the old thread.
        controller_ = std::make_unique<ActionManager>();
        controller_->SetOnlineSettingsFolder(onlineFolder_);
        // Released only once the new controller exists, so an old thread that looked up the
        // current controller now would find the wrong one and save or post through it.
        plugin_.release();
        for (int round = 0; round < 500 && ActionManager::BackupThreadsAlive() != 0; ++round)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(ActionManager::BackupThreadsAlive(), 0);
        EXPECT_EQ(ReadSettings().password, u"pw");
        EXPECT_TRUE(presenter_.calls.empty());
        // At most one, because in the initialisation row the old thread may end without starting a
        // backup.
        EXPECT_TRUE(plugin_.LinesStartingWith("backup").size() <= 1u);
    }
}

TEST_F(OnlineBackupTest, ABackupAskedForWhileTheThreadInitialisesThePluginWaitsItsTurn) {
    PrepareBlockingBackup();
    plugin_.set("block_init", 1);
    controller_->StartBackupOnlineThread();
    plugin_.waitForInit();
    std::atomic<bool> done{false};
    std::thread asking([&] {
        controller_->BackupOnline();
        done = true;
    });
    // Let the second caller wait for the plug-in's initialisation, then let it finish.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Lets the held initialisation finish; both callers need its result to go on.
    plugin_.release();
    for (int round = 0; round < 500 && !done; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!done) {
        // Two callers each holding what the other waits for: nothing can end this process cleanly.
        ADD_FAILURE() << "the backup thread and a second caller wait for each other";
        // _Exit does not flush the standard streams, so the failure message would be lost without
        // this.
        std::fflush(nullptr);
        std::_Exit(1);
    }
    asking.join();
    // The thread's own backup may still be under way, so the cancel stops it if needed and waits
    // up to 5000 for its end.
    EXPECT_TRUE(controller_->KessaroCancelBackup(nullptr, 5000));
}

TEST_F(OnlineBackupTest, AControllerEndingWhileItsBackupRunsStopsAndWaitsForIt) {
    PrepareBlockingBackup();
    controller_->StartBackupOnlineThread();
    plugin_.waitForBackup();
    controller_.reset();
    EXPECT_EQ(ActionManager::GetCurrent(), nullptr);
    // Nobody called KessaroCancelBackup here: the single cancel line comes from the controller's
    // own end.
    EXPECT_EQ(plugin_.LinesStartingWith("cancel").size(), 1u);
}

TEST_F(OnlineBackupTest, AControllerEndingRightAfterStartingABackupEndsItsThread) {
    PrepareBlockingBackup();
    // Whether the run began or not, the controller's end stops and waits for it.
    for (int round = 0; round < 20; ++round) {
        // No wait for the plug-in here, on purpose: the end may meet the thread before, during or
        // after its start. That is why the count below is at most 20 and not exactly 20.
        controller_->StartBackupOnlineThread();
        controller_ = std::make_unique<ActionManager>();
        controller_->SetOnlineSettingsFolder(onlineFolder_);
    }
    controller_.reset();
    EXPECT_LE(plugin_.LinesStartingWith("backup").size(), 20u);
}

// The program-wide thread entry finds the current controller while another thread ends
// it: it reaches that controller whole or not at all (a sanitizer build shows the freed
// controller it followed before).
TEST_F(OnlineBackupTest, TheThreadEntryNeverFollowsAControllerThatIsEnding) {
    for (int round = 0; round < 50; ++round) {
        std::thread entry([] { ActionManager::BackupOnlineThread(); });
        // The new controller is built before the assignment destroys the old one, so for a moment
        // both exist while the entry thread looks for the current one.
        controller_ = std::make_unique<ActionManager>();
        controller_->SetOnlineSettingsFolder(onlineFolder_);
        entry.join();
    }
    // No account and no folders are stored, so even an entry that reaches a controller must not
    // start a backup.
    EXPECT_EQ(plugin_.LinesStartingWith("backup").size(), 0u);
}

TEST_F(OnlineBackupTest, TerminateCallsThePluginsExport) {
    // Loading is enough for this; the plug-in need not be initialised for its terminate export to
    // be called.
    controller_->KessaroLoadDll();
    controller_->Kessaro_Terminate();
    EXPECT_EQ(plugin_.LinesStartingWith("terminate").size(), 1u);
}

TEST_F(OnlineBackupTest, OnlineSettingsKeepTheirDefaultsAndAreWrittenOnlyWhenChanged) {
    Settings settings = ReadSettings();
    EXPECT_TRUE(settings.onRequestOnly);
    EXPECT_EQ(settings.provider, 0);
    {
        fs::create_directories(platform::ToLinuxPath(onlineFolder_));
        COptionTolvane file;
        ASSERT_EQ(file.Open(onlineFolder_ + u"\\settings.kro"), OPTION_OK);
        // Writes a login alone, past the controller, to get a store that has no provider entry.
        // Provider 0 thus stands for no account and 1 for a login stored without a provider.
        file.SetOptionEncrypted(u"OPTION1", u"me");
        file.Close(OptionCloseAfterSaving);
    }
    EXPECT_EQ(ReadSettings().provider, 1) << "a stored login without provider reads as provider 1";
    StoreAccount(u"me", u"pw", 1);
    const fs::path file = platform::ToLinuxPath(onlineFolder_ + u"\\settings.kro");
    const std::string before = tvn::testfiles::ReadWholeFile(file);
    // Set back by an hour, so that a rewrite shows even where file times are coarse. The stamp is
    // read back afterwards because the file system may round it.
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto stamp = fs::last_write_time(file);
    StoreAccount(u"me", u"pw", 1);
    EXPECT_EQ(fs::last_write_time(file), stamp);
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(file), before);
    EXPECT_TRUE(controller_->HasOnlineCredentials());
}

TEST(DoubleNulListTest, StringsAreJoinedByTheirNulsAndEndWithOneMore) {
    EXPECT_EQ(BuildDoubleNulList({}), std::u16string(1, u'\0'));
    // The length is given because the text contains NULs: 4 for the path, 1 NUL, 1 for "b", 1 NUL
    // and the closing one make 8.
    EXPECT_EQ(BuildDoubleNulList({u"C:\\a", u"b"}), std::u16string(u"C:\\a\0b\0\0", 8));
}

} // namespace
