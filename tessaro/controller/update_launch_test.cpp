/*
 * Drives the controller's update check with a scripted update client, recorded dialogs and real
 * zip archives, then looks at how often the service was asked, what was shown, what lies on disk
 * and what is registered for relaunch. The fixture builds a program folder and a profile under a
 * temporary root and puts the fake client in the controller's test slot. Options, command line,
 * profile manager and application are shared by the whole process, so the fixture resets them
 * around each test. The last test covers the set-up wizard's request instead.
 */
#include "tessaro/controller/action_manager.h"

#include "platform/places/places.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/interfaces/test_support/scripted_controller_dialogs.h"
#include "tessaro/interfaces/application_windows.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "tessaro/update/auto_update.h"
#include "tessaro/update/unzip_file.h"
#include "testing/files/child_process.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using tvn::testfiles::ReadWholeFile;

// The update client as the controller sees it: a scripted answer to the question, and a
// download that places the prepared archive only when it "verified".
class FakeUpdateClient : public IAutoUpdate {
public:
    // Counts each question, which lets a test tell a suppressed check from one that found nothing.
    // The proposal is filled in even when the result is an error, so the caller has to look at the
    // result first.
    int ShouldIUpdate(bool& update) override {
        ++asked;
        update = proposed;
        return checkResult;
    }
    int GetDownloadURL(std::string& url) override {
        url = "https://updates.example/update.zip";
        return 0;
    }
    int GetLocalURL(std::u16string& path) override {
        path = localFile;
        return 0;
    }
    int DownloadLastestVersion(const std::u16string& folder, IProgress*) override {
        ++downloads;
        // The real client names the file before it knows the outcome.
        localFile = folder + u"\\update.zip";
        // With a nonzero result the folder stays untouched, so an archive already standing there
        // remains under exactly the name that GetLocalURL will give.
        if (downloadResult == 0)
            fs::copy_file(archive, platform::ToLinuxPath(localFile), fs::copy_options::overwrite_existing);
        return downloadResult;
    }
    int GetMarketingCampain(const std::string&, std::string&, int&, std::string&) override { return 0; }
    int CheckParameters() override { return 0; }
    int GetHomePage(std::u16string&) override { return 0; }
    int GetOnlineProviderFromUpdate(std::u16string&) override { return 0; }

    int asked = 0;
    int downloads = 0;
    bool proposed = false;
    int checkResult = 0;
    int downloadResult = 0;
    // Linux path of the prepared zip. It must exist before a download with result 0, because this
    // copy_file overload throws when its source is missing.
    fs::path archive;
    // Windows-form path, empty until the first download.
    std::u16string localFile;
};

// Runs `zip` in a folder; its exit code.
int ZipIn(const fs::path& folder, std::vector<std::string> words) {
    // The word "sh" fills $0, so the folder is $1; after the shift "$@" holds just the zip
    // arguments, each still one word. For the words ../update.zip and tessaro-new it runs zip -q
    // ../update.zip tessaro-new inside the folder.
    std::vector<std::string> arguments{"-c", "cd \"$1\" && shift && exec zip -q \"$@\"", "sh", folder.string()};
    arguments.insert(arguments.end(), words.begin(), words.end());
    tvn::testfiles::ChildProcess child("/bin/sh", arguments);
    child.CloseInput();
    return child.Wait();
}

// Keeps the shared objects of one test. Whatever the constructor registers by address has to be
// withdrawn by the destructor, since those objects are members and die with the fixture.
class UpdateLaunchTest : public ::testing::Test {
protected:
    UpdateLaunchTest() {
        // Set before anything else, so that code looking up the XDG folders afterwards lands in
        // the temporary root and not in the real user's folders.
        environment_.Set("XDG_CONFIG_HOME", root_.Narrow("config"));
        environment_.Set("XDG_DATA_HOME", root_.Narrow("data"));
        fs::create_directories(root_.path() / "profiles");
        fs::create_directories(root_.path() / "program");
        fs::create_directories(root_.path() / "src");
        // Switches parsed by an earlier test would otherwise still be in force.
        CommandLine::DeleteInstance();
        SetApplication(&application_);
        EXPECT_EQ(application_.CreateAppDataPath(root_.Wide("program")), 0);
        tvnSync::CProfileManager::CreateInstance(root_.Wide("profiles"), u"", rules_);
        // A profile created here has this computer and user as its source, which the automatic
        // check requires; MoveProfileToAnotherPc undoes just that.
        tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"pw", u"4.0.1", u"", 0, 1);
        ActionManager::SetUpdateClientForTests(&client_);
        client_.archive = root_.path() / "update.zip";
    }
    // The body runs before the members are destroyed, so the pointers to client_ and application_
    // are cleared and the profile manager is gone while client_, application_ and rules_ still
    // exist.
    ~UpdateLaunchTest() override {
        ActionManager::SetUpdateClientForTests(nullptr);
        tvnSync::CProfileManager::DeleteInstance();
        ProgramOptionFile().Close(OptionCloseAfterSaving);
        SetApplication(nullptr);
        CommandLine::DeleteInstance();
    }

    // The data folder's parent, where the update goes.
    fs::path ProgramFolder() { return platform::ToLinuxPath(application_.GetDataPath()).parent_path(); }
    void Arguments(const std::u16string& line) { CommandLine::GetInstance()->ParseCommandLine(line); }
    std::int32_t Option(const std::u16string& name) {
        // Starts at -1, so that a lookup that writes nothing cannot pass for a stored 0.
        std::int32_t value = -1;
        ProgramOptionFile().GetOption(name, &value);
        return value;
    }
    // The new program, executable, in a zip made by `zip`.
    void PrepareArchive(const std::string& content = "#!/bin/sh\nexit 0\n") {
        root_.Write("src/tessaro-new", content);
        ::chmod((root_.path() / "src/tessaro-new").c_str(), 0755);
        // The archive path is relative to src, so the zip lands in the root, where client_.archive
        // points. The file was made executable first because zip records the mode that a later
        // test looks for after unpacking.
        ASSERT_EQ(ZipIn(root_.path() / "src", {"../update.zip", "tessaro-new"}), 0);
    }

    // The profile's source names become another user's on another computer.
    void MoveProfileToAnotherPc() {
        const fs::path file = root_.path() / "profiles/Home/Data/Sync.4.0.option";
        const std::string bytes = ReadWholeFile(file);
        // The option file is UTF-16, two bytes to a unit. The bytes are copied into a string of
        // that type to be searched, and written back the same way.
        std::u16string text(bytes.size() / 2, u'\0');
        std::memcpy(text.data(), bytes.data(), text.size() * 2);
        for (const std::u16string key : {u"SOURCE_COMPUTERNAME;", u"SOURCE_USERNAME;"}) {
            const std::size_t start = text.find(key);
            ASSERT_NE(start, std::u16string::npos);
            // The value runs from behind the key's own semicolon to the next one:
            // SOURCE_USERNAME;bob; becomes SOURCE_USERNAME;SOMEWHERE-ELSE; and the fields around
            // it keep their places.
            const std::size_t value = start + key.size();
            text.replace(value, text.find(u';', value) - value, u"SOMEWHERE-ELSE");
        }
        root_.Write("profiles/Home/Data/Sync.4.0.option",
                    std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    }

    // Declared first, so it is destroyed last, after the members that work with files in it.
    tvn::testfiles::TemporaryFolder root_;
    tvn::testfiles::ScopedEnvironment environment_;
    tvnSync::RecordingStoreRules rules_;
    IApplication application_;
    ScriptedPresenter presenter_;
    ScriptedControllerDialogs dialogs_;
    FakeUpdateClient client_;
    // Declared last, so it is destroyed before the application, presenter, dialogs and client it
    // works with.
    ActionManager controller_;
};

TEST_F(UpdateLaunchTest, TheAutomaticCheckAsksTheServiceAtMostOnceADay) {
    EXPECT_EQ(controller_.AutoUpdateIfNeeded(), 0);
    EXPECT_EQ(client_.asked, 1);
    const std::int64_t now = std::time(nullptr);
    // The stored date is taken inside the call and compared with a clock read afterwards, hence
    // the tolerance of five seconds.
    EXPECT_LE(std::abs(Option(u"LastUpdateDate") - now), 5);
    // The same day, also from a new start (the date is on disk), nothing is asked.
    ProgramOptionFile().Close(OptionCloseAfterSaving);
    // Reopening from the file proves that the date was saved and not just held in memory.
    ASSERT_EQ(ProgramOptionFile().Open(application_.GetDataPath() + u"\\infos8.dat"), OPTION_OK);
    EXPECT_EQ(controller_.AutoUpdateIfNeeded(), 0);
    EXPECT_EQ(client_.asked, 1);
    // A day and a second later it is asked again.
    ProgramOptionFile().SetOption(u"LastUpdateDate", static_cast<std::int32_t>(now - 86401));
    // 86401 is the smallest age that passes the strict comparison with 86400. The clock can only
    // have moved on since now was read, which keeps the check due.
    controller_.AutoUpdateIfNeeded();
    EXPECT_EQ(client_.asked, 2);
    // A date ahead of the clock does not hold the check off for good.
    ProgramOptionFile().SetOption(u"LastUpdateDate", static_cast<std::int32_t>(now + 86400 * 300));
    // With a date 300 days ahead, now - last is negative, so it is the clause now < last alone
    // that makes the check due.
    controller_.AutoUpdateIfNeeded();
    EXPECT_EQ(client_.asked, 3);
    // The restriction lifted on the command line: asked the same day.
    Arguments(u"--skipUpdateRestriction");
    // The check just before stored today's date, so without the switch this one would be held
    // back.
    controller_.AutoUpdateIfNeeded();
    EXPECT_EQ(client_.asked, 4);
    // Nothing was proposed: the automatic check showed nothing.
    EXPECT_TRUE(presenter_.calls.empty());
    EXPECT_TRUE(dialogs_.calls.empty());
}

TEST_F(UpdateLaunchTest, NoAutomaticCheckWhenSkippedRefusedInSetUpOrOnAnotherPC) {
    struct Case {
        const char* name;
        std::u16string arguments;
        int setUpMode;
        std::int32_t doNotAsk;
        bool otherPc;
    };
    // Each case has one reason to hold the check back. The other-PC case must stay last, because
    // the changed profile file is not put back; its switch lifts the daily limit, leaving the
    // source PC condition as the reason.
    const Case cases[] = {
        {"skipped", u"--skipAutoUpdate", 0, 0, false},
        {"set-up", u"", 1, 0, false},
        {"refused before", u"", 0, 1, false},
        {"no source profile", u"--skipUpdateRestriction", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the switches of the case before.
        CommandLine::DeleteInstance();
        Arguments(c.arguments);
        controller_.SetSetUpMode(c.setUpMode);
        ProgramOptionFile().SetOption(u"DoNotAskUpdate", c.doNotAsk);
        // A date of 0 makes the check overdue, so the daily limit cannot be what stops it.
        ProgramOptionFile().SetOption(u"LastUpdateDate", std::int32_t{0});
        if (c.otherPc)
            MoveProfileToAnotherPc();
        EXPECT_EQ(controller_.AutoUpdateIfNeeded(), 0);
        EXPECT_EQ(client_.asked, 0);
        // A check that was held back leaves no date behind, so it does not use up the day.
        EXPECT_EQ(Option(u"LastUpdateDate"), 0);
    }
}

TEST_F(UpdateLaunchTest, AnAcceptedUpdateIsUnpackedAndRelaunchedWithTheSameName) {
    PrepareArchive();
    client_.proposed = true;
    Arguments(u"--sameNameOnUpdate");
    // These are the arguments the update must carry over; with the same-name switch they end up
    // inside --cl=[...].
    application_.SetRelaunch(u"", u"--profile=Home");
    EXPECT_EQ(controller_.AutoUpdateIfNeeded(), 1);
    // The splash screen goes before the question appears. "box" marks the automatic form of the
    // question, which offers not to ask again.
    EXPECT_EQ(dialogs_.calls, (std::vector<std::string>{"HideSplashScreen", "Ask 4 box", "Progress 256 1"}));
    const fs::path unpacked = ProgramFolder() / "tessaro-new";
    EXPECT_EQ(platform::ToLinuxPath(application_.GetRelaunchProgram()), unpacked);
    EXPECT_EQ(application_.GetRelaunchArguments(),
              u" --moveto=\"" + application_.GetProgramFileName() + u"\" --cl=[--profile=Home]");
    EXPECT_EQ(::access(unpacked.c_str(), X_OK), 0);
    // The archive is deleted after a successful unpacking.
    EXPECT_FALSE(fs::exists(ProgramFolder() / "update.zip"));
}

TEST_F(UpdateLaunchTest, OnlyAVerifiedDownloadIsUnpackedAndRelaunched) {
    // An archive left by an earlier download whose signature failed stands where the
    // new one would go.
    PrepareArchive("#!/bin/sh\necho not signed\n");
    fs::copy_file(client_.archive, ProgramFolder() / "update.zip");
    client_.proposed = true;
    // The fake client now names update.zip without copying anything, so the old archive sits under
    // the very name the controller would unpack. If the result were ignored, tessaro-new would
    // appear and the checks below would fail.
    client_.downloadResult = 1;
    EXPECT_EQ(controller_.TryToUpdate(false), 0);
    EXPECT_EQ(application_.GetRelaunchProgram(), u"");
    EXPECT_FALSE(fs::exists(ProgramFolder() / "tessaro-new"));
    EXPECT_NE(std::find(presenter_.calls.begin(), presenter_.calls.end(), "WarnUser 0x00000001"),
              presenter_.calls.end());
}

TEST_F(UpdateLaunchTest, AnArchiveLeadingOutsideTheProgramFolderIsRefused) {
    root_.Write("src/evil", "evil");
    // zip keeps the leading "../" in the entry name, so unpacking it as written would leave the
    // program folder.
    ASSERT_EQ(ZipIn(root_.path() / "src", {"../update.zip", "../src/evil"}), 0);
    client_.proposed = true;
    // An unpacking failure is returned as its code, unlike a failed download, which gives 0.
    EXPECT_EQ(controller_.TryToUpdate(false), CodeUnzipFailed);
    EXPECT_EQ(application_.GetRelaunchProgram(), u"");
    EXPECT_FALSE(fs::exists(ProgramFolder().parent_path() / "src" / "evil.new"));
    EXPECT_EQ(ReadWholeFile(root_.path() / "src/evil"), "evil");
    EXPECT_NE(std::find(presenter_.calls.begin(), presenter_.calls.end(), "WarnUser 0x000100a2"),
              presenter_.calls.end());
}

TEST_F(UpdateLaunchTest, ARefusalWithTheBoxTickedEndsTheAutomaticChecksOnly) {
    client_.proposed = true;
    dialogs_.askAnswer = 7;
    dialogs_.tickDoNotAsk = true;
    EXPECT_EQ(controller_.AutoUpdateIfNeeded(), 0);
    EXPECT_EQ(Option(u"DoNotAskUpdate"), 1);
    EXPECT_EQ(client_.downloads, 0);
    // Lifts the daily limit, so the count staying at 1 is due to the stored refusal alone.
    Arguments(u"--skipUpdateRestriction");
    controller_.AutoUpdateIfNeeded();
    EXPECT_EQ(client_.asked, 1);
    // The manual check asks, without the box.
    dialogs_.calls.clear();
    EXPECT_EQ(controller_.TryToUpdate(false), 0);
    EXPECT_EQ(client_.asked, 2);
    EXPECT_EQ(dialogs_.calls, std::vector<std::string>{"Ask 4"});
    // The manual question offers no box, so its refusal stores 0 over the earlier 1.
    EXPECT_EQ(Option(u"DoNotAskUpdate"), 0);
}

TEST_F(UpdateLaunchTest, StopFailedCheckAndNoNewVersion) {
    PrepareArchive();
    client_.proposed = true;
    // The fake download itself succeeds and places the archive; the cancelled progress alone keeps
    // it from being unpacked.
    dialogs_.stopProgress = true;
    EXPECT_EQ(controller_.TryToUpdate(false), 0);
    EXPECT_EQ(application_.GetRelaunchProgram(), u"");
    EXPECT_FALSE(fs::exists(ProgramFolder() / "tessaro-new"));

    presenter_.calls.clear();
    client_.checkResult = 0x100D0;
    EXPECT_EQ(controller_.TryToUpdate(false), 0);
    // The wait window is closed before the warning is shown.
    EXPECT_EQ(presenter_.calls,
              (std::vector<std::string>{"ShowPleaseWait 788", "HidePleaseWait", "WarnUser 0x000100d0"}));
    // The automatic check keeps quiet about it.
    presenter_.calls.clear();
    EXPECT_EQ(controller_.TryToUpdate(true), 0);
    EXPECT_TRUE(presenter_.calls.empty());

    client_.checkResult = 0;
    // A check without error and without a proposal leads to the message that this version is the
    // latest.
    client_.proposed = false;
    presenter_.calls.clear();
    EXPECT_EQ(controller_.TryToUpdate(false), 0);
    EXPECT_EQ(presenter_.calls,
              (std::vector<std::string>{"ShowPleaseWait 788", "HidePleaseWait", "ShowMessage 0"}));
}

TEST_F(UpdateLaunchTest, TheSetUpRunsAutomaticallyWithPasswordAndProfileGiven) {
    Arguments(u"--pwd=\"secret1\" --profile=\"Work\" --skipEULA");
    // The wizard's 1 comes back from LaunchSetup as 0, while the 2 further down comes back
    // unchanged.
    presenter_.setUpWizard = [](const SetUpRequest&) { return 1; };
    EXPECT_EQ(controller_.LaunchSetup(), 0);
    ASSERT_EQ(presenter_.setUpRequests.size(), 1u);
    const SetUpRequest& request = presenter_.setUpRequests[0];
    EXPECT_TRUE(request.automatic);
    EXPECT_EQ(request.profile, u"Work");
    EXPECT_EQ(request.hint, u"HINT");
    EXPECT_EQ(request.password, u"secret1");
    EXPECT_TRUE(request.skipEULA);
    EXPECT_FALSE(request.skipInstaller);
    EXPECT_FALSE(controller_.IsSetUpLaunched());

    // Without the command line there is no password or profile given, so the second request is no
    // longer automatic.
    CommandLine::DeleteInstance();
    presenter_.setUpWizard = [](const SetUpRequest&) { return 2; };
    EXPECT_EQ(controller_.LaunchSetup(), 2);
    ASSERT_EQ(presenter_.setUpRequests.size(), 2u);
    EXPECT_FALSE(presenter_.setUpRequests[1].automatic);
}

} // namespace
