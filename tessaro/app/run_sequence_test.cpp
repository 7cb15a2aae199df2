/*
 * Drives the application's whole run sequence, from command line to exit code, against scratch
 * folders instead of the user's own. The in-process tests script the dialogs as callbacks on a
 * presenter, run the application object on the test's thread, then compare its result with the
 * recorded presenter calls, the process-wide pointers and the files left on disk. The later tests
 * start real child processes that meet through the same folders and instance channel, and read
 * their printed lines and exit codes. The environment variables must be set before an application
 * or a child starts. In-process runs share singletons, so these are put back between runs and
 * between tests.
 */
#include "tessaro/app/ihmdll_app.h"

#include "platform/drives/test_support/fake_drive_tree.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "tessaro/app/drive_watch.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_rules.h"
#include "tessaro/items/pyx_item.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/framework/please_wait.h"
#include "tessaro/ui/main_window/windows_manager.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/control_styles.h"
#include "platform/ui/core/resources.h"
#include "tessaro/store/account_storage.h"
#include "tessaro/sync/test_support/registry_text.h"
#include "testing/files/child_process.h"
#include "testing/files/source_path.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <list>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

using tvn::testfiles::ChildProcess;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;
using tvn::testfiles::WriteWholeFile;
using Clock = std::chrono::steady_clock;

// Shared by Run and by the peer process that holds the channel. The test of a refused start works
// only because both sides claim this same name.
constexpr char kInstanceName[] = "tessaro-run-test";

// Matches a whole entry. A call recorded with its text, such as one that begins "WarnUser ", is
// not found by its first word.
bool Contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// A scratch machine for the program: its own runtime, configuration, log and home
// folders, and a data folder.
class RunSequenceTest : public ::testing::Test {
protected:
    RunSequenceTest() {
        // No environment variable leads to "program" and "data". A test hands them over itself,
        // through SetProgramFolder and --datapath.
        for (const char* folder : {"runtime", "config", "state", "home", "program", "data"})
            fs::create_directories(root_.path() / folder);
        // The XDG rules want the runtime folder to be accessible to its owner alone, and
        // create_directories leaves the mode to the umask.
        fs::permissions(root_.path() / "runtime", fs::perms::owner_all);
        environment_.Set("XDG_RUNTIME_DIR", root_.Narrow("runtime"));
        environment_.Set("XDG_CONFIG_HOME", root_.Narrow("config"));
        environment_.Set("XDG_STATE_HOME", root_.Narrow("state"));
        environment_.Set("XDG_DATA_HOME", root_.Narrow("state"));
        environment_.Set("HOME", root_.Narrow("home"));
    }
    // Puts back process-wide state that the next test would otherwise inherit. The application
    // object is a local of the test body and is already destroyed here, so the registered pointer
    // has to be cleared. The body runs before the members are destroyed, so the option file is
    // closed while its folder still exists.
    ~RunSequenceTest() override {
        SetApplication(nullptr);
        SetApplicationExiting(false);
        SetStartingOver(false);
        ProgramOptionFile().Close(OptionCloseWithoutSaving);
        CommandLine::DeleteInstance();
    }

    // Runs the sequence with the program's arguments; answers its result.
    int Run(CIHMDLLApp& app, const std::vector<std::string>& arguments) {
        // These pointers borrow the strings in arguments, which the caller keeps alive for the
        // whole call.
        std::vector<const char*> pointers;
        for (const std::string& argument : arguments)
            pointers.push_back(argument.c_str());
        // The parser takes one UTF-16 line, not an argument array, so the arguments are first
        // joined in the Windows manner.
        const std::optional<std::u16string> line =
            BuildWindowsCommandLine(std::span<const char* const>(pointers.data(), pointers.size()));
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which a function
        // returning int cannot do. On failure the run goes on with an empty line.
        EXPECT_TRUE(line.has_value());
        EXPECT_EQ(CommandLine::GetInstance()->ParseCommandLine(line.value_or(u"")), 0);
        // Registered before the run because code called during it, such as a scripted main dialog,
        // reaches the application through GetApplication().
        SetApplication(&app);
        app.SetInstanceName(kInstanceName);
        const int result = app.Run();
        // Some tests call Run several times. Dropping the parsed switches and the option file here
        // keeps one run's arguments from reaching the next.
        CommandLine::DeleteInstance();
        ProgramOptionFile().Close(OptionCloseWithoutSaving);
        return result;
    }

    std::string DataArgument() const { return "--datapath=" + root_.Narrow("data"); }

    // The set-up wizard as the user answers it: the profile is made with the password.
    void SetUpMakesTheProfile() {
        // Answers 1 when the profile was made and 2, the code of a cancelled dialog, when it could
        // not be.
        presenter_.setUpWizard = [](const SetUpRequest&) {
            tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
            if (manager->CreateProfile(u"Home", u"secret1", u"v9.1.18359", u"", 1, 1) != 0)
                return 2;
            // Closed again so that the run has to open the profile itself instead of finding it
            // already current.
            manager->CloseCurrentProfile();
            return 1;
        };
    }

    // Members are destroyed in reverse order, so the presenter and the environment go before the
    // folder that the variables point into.
    TemporaryFolder root_;
    ScopedEnvironment environment_;
    ScriptedPresenter presenter_;
};

TEST_F(RunSequenceTest, TheStartOverCodeStartsANewPassThatOpensTheProfileMadeByTheSetUp) {
    SetUpMakesTheProfile();
    bool startingOverSeen = false;
    // Stands for the user typing the password. It is reached only in the second pass, because the
    // first one has its password from the command line.
    presenter_.passwordDialog = [&startingOverSeen] {
        // Sampled inside the dialog because the flag is down again once the run has ended, as the
        // check further below expects.
        startingOverSeen = IsStartingOver();
        tvnSync::IProfile* profile = nullptr;
        tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile);
        // Loading the data with the password is what proves the password right. A missing profile
        // or a failed load is answered like Cancel.
        if (profile == nullptr || profile->LoadCompleteData(u"secret1") != 0)
            return 2;
        // The controller gets the database and both storages from the loaded profile. Without this
        // step the second main dialog would have no data behind it.
        gActionManager->SetDB(profile->GetDB(), profile->GetIdListStorage(), profile->GetAccountStorage());
        return 1;
    };
    // One answer for each pass: the first asks to start over, the second ends the run. That gives
    // the pass count of 2 expected below.
    presenter_.mainDialogResults = {MainDialogStartOver, 1};
    CIHMDLLApp app;
    EXPECT_EQ(Run(app, {DataArgument(), "--profile=Home", "--pwd=secret1"}), 0);
    EXPECT_EQ(app.GetPassCount(), 2);
    const std::vector<std::string> expected = {"RunSetUpWizard", "Initialize", "RunMainDialog", "Uninitialize",
                                               "RunProfilePasswordDialog", "Initialize"};
    // std::equal with three iterators reads as many entries from calls as expected holds, so the
    // length has to be settled first.
    ASSERT_GE(presenter_.calls.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), presenter_.calls.begin()))
        << ::testing::PrintToString(presenter_.calls);
    // The new pass forgot the command line's profile and password and skipped the
    // first-start steps.
    EXPECT_TRUE(startingOverSeen);
    EXPECT_NE(presenter_.store, nullptr);
    // The expected list stops before the second main dialog, so that one is shown by the count.
    EXPECT_EQ(std::count(presenter_.calls.begin(), presenter_.calls.end(), "RunMainDialog"), 2);
    EXPECT_FALSE(IsStartingOver());
    // The controller and the profile manager live only as long as the run. Scripted callbacks may
    // use them, code after Run may not.
    EXPECT_EQ(gActionManager, nullptr);
    EXPECT_EQ(tvnSync::CProfileManager::GetInstance(), nullptr);
}

// The windows of a program on a display, as a test scripts them.
class DisplayPresenter : public ScriptedPresenter {
public:
    bool ShowsWindows() const override { return true; }
};

TEST_F(RunSequenceTest, OnADisplayTheRunMakesOnePleaseWaitWindowWhoseStopClearsTheControllersContinueFlag) {
    platform::SetResourceFolder(tvn::testfiles::SourcePath("resources"));
    // Carries its own wizard script, because SetUpMakesTheProfile writes only to the fixture's
    // presenter_.
    DisplayPresenter display;
    display.setUpWizard = [](const SetUpRequest&) {
        tvnSync::CProfileManager* manager = tvnSync::CProfileManager::GetInstance();
        if (manager->CreateProfile(u"Home", u"secret1", u"v9.1.18359", u"", 1, 1) != 0)
            return 2;
        manager->CloseCurrentProfile();
        return 1;
    };
    // Each flag starts at the value the checks below reject, so a main dialog that never runs
    // fails the test instead of passing it by default.
    bool made = false, continuedBefore = false, continuedAfter = true;
    display.mainDialog = [&] {
        CPleaseWait* wait = WindowsManager::PleaseWaitWindow();
        made = wait != nullptr && wait->GetSafeHwnd() != nullptr;
        // Leaves early with the flags still at their failing values, rather than using a null
        // window or controller.
        if (!made || gActionManager == nullptr)
            return 1;
        continuedBefore = gActionManager->ShouldContinue();
        wait->ShowWithStop(SW_SHOW);
        // The same message a click on the button produces. SendMessage returns only after the
        // window has handled it, so the flag can be read on the next line without pumping
        // messages.
        wait->SendMessage(WM_COMMAND, MAKEWPARAM(PleaseWaitStopButton, BN_CLICKED), 0);
        continuedAfter = gActionManager->ShouldContinue();
        wait->ShowWithStop(SW_HIDE);
        return 1;
    };
    CIHMDLLApp app;
    EXPECT_EQ(Run(app, {DataArgument(), "--profile=Home", "--pwd=secret1"}), 0);
    EXPECT_TRUE(made);
    EXPECT_TRUE(continuedBefore);
    EXPECT_FALSE(continuedAfter);
    // The window goes with the run.
    EXPECT_EQ(WindowsManager::PleaseWaitWindow(), nullptr);
    // The resource folder is process-wide, so it is cleared for the tests that follow.
    platform::SetResourceFolder({});
}

TEST_F(RunSequenceTest, AFailedStartEndsTheRunWithItsCodeAndNoDialog) {
    // Nobody answers the set-up: Cancel.
    CIHMDLLApp app;
    EXPECT_EQ(Run(app, {DataArgument()}), 2);
    // A failed start is not a start over: no second pass follows.
    EXPECT_EQ(app.GetPassCount(), 1);
    EXPECT_FALSE(Contains(presenter_.calls, "RunMainDialog"));
}

TEST_F(RunSequenceTest, AStartWhileAnotherInstanceHoldsTheChannelShows295AndEnds) {
    ChildProcess running(INSTANCE_PEER_PATH, {"hold", kInstanceName});
    // Waits until the peer really holds the channel. Without this line the application could start
    // first and claim it itself.
    ASSERT_EQ(running.ReadLine(), "claimed");
    // The wizard must not run here, but it is scripted all the same. If the refusal came too late,
    // a profile would be made and the folder check at the end would notice.
    SetUpMakesTheProfile();
    CIHMDLLApp app;
    EXPECT_EQ(Run(app, {DataArgument()}), 1);
    // Must hold before the first message is read by index.
    ASSERT_EQ(presenter_.messages.size(), 1u);
    EXPECT_NE(presenter_.messages[0].find(u"is already open"), std::u16string::npos);
    EXPECT_FALSE(Contains(presenter_.calls, "RunSetUpWizard"));
    EXPECT_FALSE(Contains(presenter_.calls, "RunMainDialog"));
    EXPECT_FALSE(fs::exists(root_.path() / "data" / "TolvaneData" / "Home"));
}

TEST_F(RunSequenceTest, RemovingTheDataFoldersDriveClosesTheMainWindowFromTheUiThread) {
    platform::FakeDriveTree machine("pc", "mountinfo");
    const fs::path stick = machine.MountPoint("stick");
    const std::u16string stickFolder = platform::ToWindowsPath(stick);
    // The test needs a path with a drive letter, because a path without one, such as a network
    // share, counts as attached whatever happens to the mounts.
    ASSERT_EQ(stickFolder.substr(1, 1), u":");
    SetUpMakesTheProfile();
    bool watchCalledFromItsThread = true;
    // Runs on the thread that called Run, which is the one that must take the posted message.
    // While this callback does not pump, the close cannot happen.
    presenter_.mainDialog = [&] {
        // The drive goes: the mount disappears from the table.
        const fs::path mountInfo = machine.Sources().mountInfo;
        std::string table = ReadWholeFile(mountInfo);
        std::istringstream lines(table);
        std::string kept;
        for (std::string line; std::getline(lines, line);) {
            // Drops the lines that mention the stick's mount point and keeps the other mounts, so
            // only this one drive goes.
            if (line.find(stick.string()) == std::string::npos)
                kept += line + "\n";
        }
        WriteWholeFile(mountInfo, kept);
        EXPECT_FALSE(IsDriveAttached(GetApplication()->GetDataDrive())) << platform::Utf16ToUtf8(GetApplication()->GetDataDrive());
        // The watch sees it within its period but only posts: nothing is closed until
        // this thread takes its messages.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The sleep covers fifteen watch periods of 20 ms, so the watch has had time to notice. A
        // call recorded by now can only have come from the watch's own thread.
        watchCalledFromItsThread = Contains(presenter_.calls, "ExitMainWindow");
        // Bounds the loop: if the message never comes, the test fails after five seconds instead
        // of hanging.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!Contains(presenter_.calls, "ExitMainWindow") && Clock::now() < deadline) {
            PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The main dialog's answer is not the run's result: it gives 2 here, and Run is still
        // expected to return 0.
        return 2;
    };
    CIHMDLLApp app;
    // Set before Run, because the watch is started during it. The short period keeps the wait in
    // the callback short.
    app.SetDriveWatchPeriod(std::chrono::milliseconds(20));
    EXPECT_EQ(Run(app, {"--datapath=" + stick.string()}), 0);
    EXPECT_FALSE(watchCalledFromItsThread);
    // The drive stays away for many more periods, yet the window is closed once and no new pass
    // begins.
    EXPECT_EQ(std::count(presenter_.calls.begin(), presenter_.calls.end(), "ExitMainWindow"), 1);
    EXPECT_EQ(app.GetPassCount(), 1);
}

TEST(DriveWatchTest, OnlyALetteredDriveThatIsGoneIsReportedAndOnlyOnce) {
    platform::FakeDriveTree machine("pc", "mountinfo");
    // Keeps the letter and the colon, the form in which the drive is asked for.
    const std::u16string stick = platform::ToWindowsPath(machine.MountPoint("stick")).substr(0, 2);
    EXPECT_TRUE(IsDriveAttached(stick));
    EXPECT_TRUE(IsDriveAttached(u"\\\\server\\share\\TolvaneData"));
    EXPECT_FALSE(IsDriveAttached(u"Q:"));

    // Atomic because the callbacks run on the watches' threads while this thread sleeps.
    std::atomic<int> reported{0};
    {
        DriveWatch network;
        network.Start(u"\\\\server\\share\\TolvaneData", [&] { ++reported; }, std::chrono::milliseconds(1));
        DriveWatch gone;
        gone.Start(u"Q:", [&] { ++reported; }, std::chrono::milliseconds(1));
        // About fifty periods of 1 ms. A watch that reported at each look would count far beyond
        // the single report expected.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Read after the block has destroyed both watches, so no callback can still be counting. The
    // one report belongs to the missing drive, none to the network path.
    EXPECT_EQ(reported.load(), 1);
}

TEST_F(RunSequenceTest, MovingCopiesTheProgramAndStartsTheCopyAtTheEnd) {
    // The program folder holds a small program standing for this one.
    const fs::path program = root_.path() / "program" / "tessaro-copy-me";
    const fs::path marker = root_.path() / "started with";
    // Written aside and renamed, so the marker appears only with its whole content.
    // The move first checks that the copy answers "--help".
    WriteWholeFile(program, "#!/bin/sh\n[ \"$1\" = --help ] && exit 0\necho \"$@\" > '" + marker.string() + ".part' && mv '" +
                                marker.string() + ".part' '" + marker.string() + "'\n");
    // The script is started as a program of its own, so it needs the execute permission. The
    // copies made of it need it too.
    fs::permissions(program, fs::perms::owner_all);
    const fs::path target = root_.path() / "moved" / "tessaro";
    fs::create_directories(target.parent_path());
    // A link at the target is replaced, and what it pointed at stays as it was.
    const fs::path pointedAt = root_.path() / "not to be overwritten";
    WriteWholeFile(pointedAt, "an older copy");
    fs::create_symlink(pointedAt, target);

    CIHMDLLApp app;
    app.SetProgramFolder(platform::ToWindowsPath(program.parent_path()));
    // The program's own file name is the test's: use the copy's name instead.
    ASSERT_TRUE(fs::exists(program));
    fs::copy_file(program, platform::ToLinuxPath(app.GetProgramPath()), fs::copy_options::overwrite_existing);
    // The brackets keep the inner switch out of this start: it is stored without them and comes
    // back below as the relaunch arguments.
    EXPECT_EQ(Run(app, {"--moveto=" + target.string(), "--cl=[--profile=Home]"}), 0);
    EXPECT_EQ(ReadWholeFile(target), ReadWholeFile(program));
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(ReadWholeFile(pointedAt), "an older copy");
    EXPECT_EQ(app.GetRelaunchProgram(), platform::ToWindowsPath(target));
    EXPECT_EQ(app.GetRelaunchArguments(), u"--profile=Home");
    // Run only records what to start. The copy is launched here, so without this call the marker
    // would never appear.
    app.OnExit();
    // Nothing tells this process when the copy has run, so it looks for the marker up to 500 times
    // at 10 ms, five seconds in all.
    for (int round = 0; round < 500 && !fs::exists(marker); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The newline comes from the script's echo.
    EXPECT_EQ(ReadWholeFile(marker), "--profile=Home\n");
    EXPECT_TRUE(presenter_.calls.empty());

    // A copy that fails is reported and starts nothing.
    CIHMDLLApp failing;
    failing.SetProgramFolder(platform::ToWindowsPath(program.parent_path()));
    // The system's error number comes back as the run's result, here for a target whose folder
    // does not exist.
    EXPECT_EQ(Run(failing, {"--moveto=" + (root_.path() / "no such folder" / "x").string()}), ENOENT);
    EXPECT_EQ(failing.GetRelaunchProgram(), u"");
}

TEST_F(RunSequenceTest, OldExecutablesGoOnlyFromTheProgramsOwnFolder) {
    // The data folder lives elsewhere; its parent holds a file named like an old edition.
    WriteWholeFile(root_.path() / "PardeloSync.exe", "not ours to delete");
    WriteWholeFile(root_.path() / "program" / "PardeloSync.exe", "old edition");
    CIHMDLLApp app;
    app.SetProgramFolder(platform::ToWindowsPath(root_.path() / "program"));
    // Says the set-up went well without making a profile. The clean-up of old files is the subject
    // here, and the run still ends with 0.
    presenter_.setUpWizard = [](const SetUpRequest&) { return 1; };
    EXPECT_EQ(Run(app, {"--datapath=" + root_.Narrow(), "--skipInstaller"}), 0);
    EXPECT_TRUE(fs::exists(root_.path() / "PardeloSync.exe"));
    EXPECT_FALSE(fs::exists(root_.path() / "program" / "PardeloSync.exe"));
}

TEST_F(RunSequenceTest, AnOlderEditionsDataFolderIsTakenOverOnlyWhenItIsTheOnlyOne) {
    // None, one of either name, then two together. With two candidates nothing says which holds
    // the user's data, so neither is taken.
    const struct {
        std::vector<std::string> present;
        bool takenOver;
    } cases[] = {
        {{}, false},
        {{"PardeloSyncData"}, true},
        {{"Keplin Sync Data"}, true},
        {{"PardeloSyncData", "OstrelSyncData"}, false},
    };
    for (const auto& c : cases) {
        // A new base for each case, so that folders left by one do not count as candidates in the
        // next.
        TemporaryFolder base;
        for (const std::string& name : c.present) {
            fs::create_directories(base.path() / name);
            WriteWholeFile(base.path() / name / "kept.txt", name);
            WriteWholeFile(base.path() / name / "info.dat", "stale");
        }
        CIHMDLLApp app;
        app.SetDataPath(platform::ToWindowsPath(base.path()));
        std::u16string old;
        // Stops on a mismatch, because the rest of the loop acts on the answer. The name found
        // comes back in old and stays empty on a refusal.
        ASSERT_EQ(app.ShouldIMigrateDataBase(old), c.takenOver);
        if (!c.takenOver) {
            EXPECT_TRUE(old.empty());
            continue;
        }
        // No run has prepared the folders here, so the new data folder is made by hand before the
        // old content is moved in.
        fs::create_directories(platform::ToLinuxPath(app.GetDataPath()));
        EXPECT_EQ(app.MigrateDataBase(old), 0);
        const fs::path data = platform::ToLinuxPath(app.GetDataPath());
        EXPECT_EQ(ReadWholeFile(data / "kept.txt"), c.present[0]);
        // The old info.dat must not come along, although the other file does, and the old folder
        // itself must be gone afterwards.
        EXPECT_FALSE(fs::exists(data / "info.dat"));
        EXPECT_FALSE(fs::exists(base.path() / c.present[0]));
    }
    // A name that would lead elsewhere is never taken.
    CIHMDLLApp app;
    app.SetDataPath(root_.Wide());
    // The argument is the name of a folder beside the data folder. One that climbs out with ".."
    // has to give an error code.
    EXPECT_NE(app.MigrateDataBase(u"..\\elsewhere"), 0);
}

TEST_F(RunSequenceTest, TheLanguageComesFromTheLocaleNumberAndTheDevicesVariableWins) {
    // Two locale numbers may share a language: 3082 and 1034 both give 3. With 1036 on the command
    // line and 1041 from the device the result is 6, the device's choice. The unknown 9999 falls
    // back to 1.
    const struct {
        std::string argument;
        const char* device;
        int language;
    } cases[] = {
        {"--language=3082", nullptr, 3}, {"--language=1034", nullptr, 3}, {"--language=1031", nullptr, 7},
        {"--language=2052", nullptr, 5}, {"--language=1036", "1041", 6}, {"--language=9999", nullptr, 1},
    };
    // The languages given to the localisation during a run, in order: the run's own
    // choice comes first; a selected profile's language may follow it.
    struct Given : Observer {
        std::vector<int> languages;
        void Update(Observable*, INotification* notification) override {
            // The cast gives null for other kinds of notification, which are passed over.
            if (auto* changed = dynamic_cast<CLocalizationNotification*>(notification))
                languages.push_back(changed->GetLanguage());
        }
    };
    SetUpMakesTheProfile();
    for (const auto& c : cases) {
        // Reset before the observer is added, so this change is not recorded as the run's first
        // choice.
        GetLocalization().SetLanguage(1);
        ScopedEnvironment device;
        // A case without a device value clears the variable, otherwise one set on the machine
        // running the tests would decide the language.
        if (c.device)
            device.Set("U3_ENV_LANGUAGE", c.device);
        else
            device.Set("U3_ENV_LANGUAGE", std::nullopt);
        Given given;
        GetLocalization().AddObserver(&given);
        CIHMDLLApp app;
        // The result is left unchecked: only the languages announced on the way matter here.
        Run(app, {DataArgument(), c.argument});
        // The observer is a local of this loop, so it must be taken off the list before it goes
        // out of scope. Doing so before the ASSERT covers the early return as well.
        GetLocalization().DeleteObserver(&given);
        ASSERT_FALSE(given.languages.empty()) << c.argument;
        EXPECT_EQ(given.languages.front(), c.language) << c.argument;
    }
    // The localisation outlives the test, so the language is put back for the others.
    GetLocalization().SetLanguage(1);
}

TEST_F(RunSequenceTest, ThePasswordChangeAndTheResetWorkOnTheNamedProfileAndReportFailures) {
    SetUpMakesTheProfile();
    {
        CIHMDLLApp app;
        ASSERT_EQ(Run(app, {DataArgument()}), 0);
    }
    // Forgets the calls of the first run, which made the profile, so that the count below covers
    // the password changes alone.
    presenter_.calls.clear();
    {
        CIHMDLLApp app;
        EXPECT_EQ(Run(app, {DataArgument(), "--changepassword", "--profile=Home", "--oldpwd=secret1",
                            "--newpwd=secret2"}),
                  0);
    }
    {
        // The old password no longer opens it.
        CIHMDLLApp app;
        EXPECT_NE(Run(app, {DataArgument(), "--changepassword", "--profile=Home", "--oldpwd=secret1",
                            "--newpwd=secret3"}),
                  0);
        // The single entry covers both changes since the list was cleared: the successful one
        // presented nothing, the failed one gave its warning.
        ASSERT_EQ(presenter_.calls.size(), 1u);
        // rfind with position 0 looks only at the start of the string, so this is a prefix test
        // that leaves the wording of the warning open.
        EXPECT_EQ(presenter_.calls[0].rfind("WarnUser ", 0), 0u);
    }
    const fs::path profile = root_.path() / "data" / "TolvaneData" / "Home";
    ASSERT_TRUE(fs::exists(profile));
    {
        CIHMDLLApp app;
        // No password is given: a reset works without one.
        EXPECT_EQ(Run(app, {DataArgument(), "--reset", "--profile=Home"}), 0);
    }
    EXPECT_FALSE(fs::exists(profile / "Data" / "Sync.4.0.db"));
    {
        CIHMDLLApp app;
        // An unknown name is reported by the profile manager's own code, not by a general failure.
        EXPECT_EQ(Run(app, {DataArgument(), "--reset", "--profile=Nobody"}), tvnSync::ProfileNotFound);
    }
}

TEST_F(RunSequenceTest, TheDevicesUninstallDeletesTheDataOnlyOnYesAndNotOnAnUpgrade) {
    // 6 is the message box answer Yes and 7 is No. Only a Yes with no upgrade under way deletes
    // the file; a Yes during an upgrade keeps it.
    const struct {
        int answer;
        const char* upgrade;
        bool kept;
    } cases[] = {{7, nullptr, true}, {6, "true", true}, {6, nullptr, false}};
    for (const auto& c : cases) {
        const fs::path data = root_.path() / "data" / "TolvaneData";
        // Made anew in each round, so that a case does not depend on whether the one before it
        // deleted the folder.
        fs::create_directories(data);
        WriteWholeFile(data / "infos8.dat", "kept?");
        ScopedEnvironment upgrade;
        if (c.upgrade)
            upgrade.Set("U3_IS_UPGRADE", c.upgrade);
        else
            upgrade.Set("U3_IS_UPGRADE", std::nullopt);
        presenter_.answer = c.answer;
        CIHMDLLApp app;
        // Keeping the data is no failure: all three cases end with 0.
        EXPECT_EQ(Run(app, {DataArgument(), "--u3Uninstall"}), 0);
        EXPECT_EQ(fs::exists(data / "infos8.dat"), c.kept);
        EXPECT_FALSE(Contains(presenter_.calls, "RunMainDialog"));
    }
}

// Two programs on one machine: the running instance and a second start.
class TwoProgramsTest : public RunSequenceTest {
protected:
    // Makes the profile with a first, short start of the program.
    void MakeProfile() {
        // The start that makes the profile ends by itself. Waiting for it puts the profile on disk
        // and frees the instance channel before a test starts the next program.
        ChildProcess setUp(APP_PEER_PATH, {DataArgument(), "--profile=Home", "--pwd=secret1"});
        EXPECT_EQ(setUp.Wait(), 0);
    }
    // The same switches as in MakeProfile. With the profile already there, the peer now stays in
    // its main dialog until it is told to stop.
    std::vector<std::string> Start() { return {DataArgument(), "--profile=Home", "--pwd=secret1"}; }

    // The files the profile's store holds, read by this process from a copy of the data
    // folder, so that the program still meets the store as it was left.
    std::optional<std::size_t> StoredFiles() {
        TemporaryFolder copy;
        fs::copy(root_.path() / "data", copy.path(), fs::copy_options::recursive);
        // Declared before the manager, which is given the rules, and therefore destroyed after it.
        tvnSync::CSyncRules rules;
        tvnSync::CProfileManager manager(copy.Wide() + u"\\TolvaneData", rules);
        tvnSync::IProfile* profile = nullptr;
        // The steps depend on each other and stop at the first failure. An empty optional means
        // the store could not be opened, which a test can tell from a store with no files.
        if (manager.SelectProfile(u"Home") != 0 || manager.GetCurrentProfile(profile) != 0 ||
            profile->LoadCompleteData(u"secret1") != 0)
            return std::nullopt;
        tvnDB::SuperItemList files;
        profile->GetDB()->GetItemList(files, u"ALL", tvnDB::kDetailIdentity, tvnItem::kKindFile);
        // Closed while the copied folder still exists; the folder is deleted when this function
        // returns.
        manager.CloseCurrentProfile();
        return files.size();
    }
};

TEST_F(TwoProgramsTest, StopEndsTheRunningInstanceAndASecondStartIsRefused) {
    MakeProfile();
    ChildProcess running(APP_PEER_PATH, Start());
    // The line shows that the first instance is up and holds its channel. A second start made
    // earlier might win the channel instead.
    ASSERT_EQ(running.ReadLine(), "main dialog");

    // A second start is refused with message 295 and leaves at once.
    ChildProcess second(APP_PEER_PATH, Start());
    const std::string refusal = second.ReadLine();
    EXPECT_NE(refusal.find("is already open"), std::string::npos) << refusal;
    // The peer prints the run's result as its last line, and the same number is its exit code.
    EXPECT_EQ(second.ReadLine(), "ended 1");
    EXPECT_EQ(second.Wait(), 1);

    const auto asked = Clock::now();
    ChildProcess stop(APP_PEER_PATH, {DataArgument(), "--stop"});
    EXPECT_EQ(stop.Wait(), 0);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(10));
    // The order shows an orderly end: the main dialog closes first, then the run returns 0.
    EXPECT_EQ(running.ReadLine(), "main dialog closed");
    EXPECT_EQ(running.ReadLine(), "ended 0");
    EXPECT_EQ(running.Wait(), 0);
}

TEST_F(TwoProgramsTest, StopAddressesNoOtherExecutableOfTheSameName) {
    // Another program holds a channel of the peer's name.
    ChildProcess other(INSTANCE_PEER_PATH, {"hold", "tessaro_app_peer"});
    ASSERT_EQ(other.ReadLine(), "claimed");
    const auto asked = Clock::now();
    ChildProcess stop(APP_PEER_PATH, {DataArgument(), "--stop"});
    // Three outcomes of --stop are told apart in these tests: 0 for an instance stopped, 1 for a
    // refusal and 3 for nothing running.
    EXPECT_EQ(stop.Wait(), 1) << "refused";
    // Not waited for: it was never asked.
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5));
    // Signal 0 delivers nothing and only asks whether the process id still exists.
    EXPECT_EQ(::kill(other.pid(), 0), 0);
}

TEST_F(TwoProgramsTest, StopWithNothingRunningReturnsAtOnceAndSaysSo) {
    const auto asked = Clock::now();
    ChildProcess stop(APP_PEER_PATH, {DataArgument(), "--stop"});
    EXPECT_EQ(stop.Wait(), 3);
    EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5));
}

// The program run from a shell, its standard error read with its output.
ChildProcess ProgramWithItsErrors(const std::vector<std::string>& arguments) {
    // After -c and the script, the shell takes the next word as $0 and the rest as "$@". The
    // arguments therefore reach the program unsplit, with no quoting here. exec replaces the
    // shell, so the exit code waited for is the program's own.
    std::vector<std::string> line = {"-c", "exec \"$0\" \"$@\" 2>&1", PROGRAM_PATH};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return ChildProcess("/bin/sh", line);
}

std::vector<std::string> AllLines(ChildProcess& program) {
    std::vector<std::string> lines;
    // An empty string marks the end of the output. A blank line in the middle ends the reading
    // just the same, so text after it is not collected.
    for (std::string line = program.ReadLine(); !line.empty(); line = program.ReadLine())
        lines.push_back(line);
    return lines;
}

TEST_F(TwoProgramsTest, EveryOutcomeOfAStartHasItsExitCodeAndItsMessage) {
    {
        // Makes the profile that the wrong-password case below needs in order to get as far as the
        // password.
        ChildProcess setUp(PROGRAM_PATH, {DataArgument(), "--profile=Home", "--pwd=secret1"});
        ASSERT_EQ(setUp.Wait(), 0);
    }
    const struct {
        std::vector<std::string> arguments;
        int exitCode;
        std::string firstLine; // its start
        // 0 leaves the number of lines unchecked, as for the help text.
        std::size_t lines;
    } cases[] = {
        {{"--help"}, 0, "Usage: tessaro [switch]...", 0},
        {{"--version"}, 0, "Tessaro ", 1},
        {{"--bogus"}, 2, "Tessaro: the command line was refused (0x000100ba)", 1},
        {{"--profile=x--stop"}, 2, "Tessaro: the command line was refused (0x000100ba)", 1},
        {{DataArgument(), "--stop"}, 3, "Tessaro: no running instance to stop.", 1},
        {{DataArgument(), "--profile=Home", "--pwd=wrong1"}, 1, "[message] Your password is invalid.", 1},
        {{DataArgument(), "--profile=Nobody", "--reset"}, 1, "[message] ", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.arguments));
        ChildProcess program = ProgramWithItsErrors(c.arguments);
        const std::vector<std::string> lines = AllLines(program);
        EXPECT_EQ(program.Wait(), c.exitCode);
        ASSERT_FALSE(lines.empty());
        // Only the beginning is compared, so the version number after "Tessaro " may change
        // without touching the table.
        EXPECT_EQ(lines.front().rfind(c.firstLine, 0), 0u) << lines.front();
        if (c.lines != 0) {
            EXPECT_EQ(lines.size(), c.lines) << ::testing::PrintToString(lines);
        }
    }
}

TEST_F(TwoProgramsTest, TheSetUpTakesThePopAccountOfThePcsMailClientIntoTheStore) {
    const std::string global = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Account Manager";
    // The file stands for the PC's registry and must be there before the program starts. The
    // default account entry names the key 00000001, under which the account's values lie. The port
    // is written in hexadecimal: 6e is 110.
    WriteWholeFile(root_.path() / "config" / "tessaro" / "registry.reg",
                   tvnSync::kRegistryHeader +
                       tvnSync::RegistryKey("HKEY_LOCAL_MACHINE\\SOFTWARE\\Clients\\Mail",
                                            "@=\"Outlook Express\"\r\n") +
                       tvnSync::RegistryKey(global, "\"Default Mail Account\"=\"00000001\"\r\n") +
                       tvnSync::RegistryKey(global + "\\Accounts\\00000001",
                                            "\"Account Name\"=\"Home mail\"\r\n"
                                            "\"SMTP Email Address\"=\"zoe@example.org\"\r\n"
                                            "\"POP3 Server\"=\"127.0.0.1\"\r\n"
                                            "\"SMTP Server\"=\"127.0.0.1\"\r\n"
                                            "\"POP3 User Name\"=\"zoe\"\r\n"
                                            "\"POP3 Port\"=dword:0000006e\r\n"));
    {
        ChildProcess setUp(PROGRAM_PATH, {DataArgument(), "--profile=Home", "--pwd=secret1"});
        ASSERT_EQ(setUp.Wait(), 0);
    }
    TemporaryFolder copy;
    // The store is read from a copy, so that opening it here does not touch the program's own
    // files.
    fs::copy(root_.path() / "data", copy.path(), fs::copy_options::recursive);
    tvnSync::CSyncRules rules;
    tvnSync::CProfileManager manager(copy.Wide() + u"\\TolvaneData", rules);
    tvnSync::IProfile* profile = nullptr;
    ASSERT_EQ(manager.SelectProfile(u"Home"), 0);
    ASSERT_EQ(manager.GetCurrentProfile(profile), 0);
    ASSERT_EQ(profile->LoadCompleteData(u"secret1"), 0);
    std::list<CPOPAccountItem> accounts;
    ASSERT_EQ(profile->GetAccountStorage()->GetListPOPAccount(accounts), 0);
    // Exactly one account: it was taken over once, and front() below is valid.
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts.front().GetcAccountName(), "Home mail");
    EXPECT_EQ(accounts.front().GetcServerName(), "127.0.0.1");
    EXPECT_EQ(accounts.front().GetcUserName(), "zoe");
    manager.CloseCurrentProfile();
}

TEST_F(TwoProgramsTest, AMoveTakesWhatTheProgramNeedsAndLeavesTheBracketedSwitchesToTheCopy) {
    const fs::path target = root_.path() / "moved" / "tessaro";
    // The target's folder has to exist, since a move does not create it. The second half of this
    // test relies on just that to make a move fail.
    fs::create_directories(target.parent_path());
    fs::create_directories(root_.path() / "data" / "TolvaneData");
    WriteWholeFile(root_.path() / "data" / "TolvaneData" / "kept", "kept");
    // This start moves and prints nothing; the copy, started at its end, prints its version.
    ChildProcess move = ProgramWithItsErrors({DataArgument(), "--moveto=" + target.string(), "--cl=[--version]"});
    const std::vector<std::string> lines = AllLines(move);
    EXPECT_EQ(move.Wait(), 0);
    // The copy writes to the same output as the start that launched it, so its one line is read
    // here. A second line would mean that the move itself had printed something.
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("Tessaro ", 0), 0u) << lines[0];
    // The program cannot run alone: its libraries and its resources have to arrive beside it.
    for (const char* name : {"tessaro", "libtessaro_platform.so", "libKessaroAdapter.so", "libNubilo.so"})
        EXPECT_TRUE(fs::is_regular_file(target.parent_path() / name)) << name;
    EXPECT_TRUE(fs::is_directory(target.parent_path() / "resources" / "dialogs"));

    // The switches between the brackets never act on the start that moves.
    ChildProcess keep = ProgramWithItsErrors({DataArgument(), "--moveto=" + (root_.path() / "absent" / "tessaro").string(),
                                              "--cl=[--u3Uninstall]"});
    const std::vector<std::string> failed = AllLines(keep);
    // The program itself ends with 1 for a failed move, whereas the in-process run returns the
    // system's error number for the same kind of target.
    EXPECT_EQ(keep.Wait(), 1);
    ASSERT_EQ(failed.size(), 1u) << ::testing::PrintToString(failed);
    EXPECT_EQ(failed[0].rfind("Tessaro: the program was not moved: cannot copy the program to ", 0), 0u) << failed[0];
    EXPECT_EQ(ReadWholeFile(root_.path() / "data" / "TolvaneData" / "kept"), "kept");
    EXPECT_FALSE(fs::exists(root_.path() / "absent"));
}

// The program itself, killed while it synchronises, then started again.
TEST_F(TwoProgramsTest, AProgramKilledDuringASynchronisationLosesNothingAtTheNextStart) {
    // Enough files that the first synchronisation lasts a while.
    const fs::path documents = root_.path() / "home" / "Documents";
    // 8 folders of 60 files make the 480 that the checks below count. The text is folder * 100 +
    // file, and since file stays below 60 no two are alike: folder 3, file 7 holds "note 307".
    for (int folder = 0; folder < 8; ++folder) {
        for (int file = 0; file < 60; ++file) {
            WriteWholeFile(documents / ("folder" + std::to_string(folder)) / ("note" + std::to_string(file) + ".txt"),
                           "note " + std::to_string(folder * 100 + file));
        }
    }
    const std::vector<std::string> start = {DataArgument(), "--profile=Home", "--pwd=secret1"};
    {
        // The first start only makes the profile and its store. The next one, with the same
        // switches, is the one to be killed while it synchronises.
        ChildProcess setUp(PROGRAM_PATH, start);
        EXPECT_EQ(setUp.Wait(), 0);
    }
    const fs::path store = root_.path() / "data" / "TolvaneData" / "Home" / "Data" / "Sync.4.0.db";
    ASSERT_TRUE(fs::exists(store));
    {
        ChildProcess synchronising(PROGRAM_PATH, start);
        // Killed once the first file's content went into the store's deposit: the
        // synchronisation of the 480 files is under way.
        const fs::path deposit = store.parent_path() / "Sync.4.0.deposit";
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        auto depositHoldsAFile = [&] {
            std::error_code error;
            // The deposit may not exist yet. With an error code the iterator then reports the
            // error instead of throwing, the loop is skipped and the caller simply looks again.
            // increment takes the code too, because the other process changes the folder during
            // the walk.
            for (auto entry = fs::recursive_directory_iterator(deposit, error);
                 !error && entry != fs::recursive_directory_iterator(); entry.increment(error)) {
                if (entry->is_regular_file(error))
                    return true;
            }
            return false;
        };
        // Looks every 200 microseconds, so that the kill lands early in the synchronisation. After
        // the deadline the program is killed anyway.
        while (!depositHoldsAFile() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        synchronising.KillHard();
    }
    const std::optional<std::size_t> storedWhenKilled = StoredFiles();
    // That the store opens at all after the kill is the first half of the proof.
    ASSERT_TRUE(storedWhenKilled.has_value());
    // Fewer than 480 shows that the kill came before the synchronisation was complete. Otherwise
    // the next start would have nothing to recover.
    EXPECT_LT(*storedWhenKilled, 480u);
    ChildProcess next(PROGRAM_PATH, start);
    std::vector<std::string> lines;
    for (std::string line = next.ReadLine(); !line.empty(); line = next.ReadLine())
        lines.push_back(line);
    EXPECT_EQ(next.Wait(), 0);
    // Settles the number of lines before they are read by index. The message itself guards against
    // an empty list.
    ASSERT_EQ(lines.size(), 3u) << (lines.empty() ? "" : lines[0]);
    // The spaces and the comma belong to the search, so that a longer number ending in 480 does
    // not match.
    EXPECT_NE(lines[0].find(" 480 files, "), std::string::npos) << lines[0];
    // A synchronisation that finds nothing to change shows that the work cut short by the kill has
    // been completed.
    EXPECT_EQ(lines[1], "[sync] synchronisation result 0: nothing changed");
}

} // namespace
