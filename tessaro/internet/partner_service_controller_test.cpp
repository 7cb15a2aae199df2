/*
 * Drives the partner-software controller through install, uninstall and its options dialog, with a
 * temporary folder as the drive and a loopback server handing out a signed setup program. The
 * fixture creates a profile, serves the setup with its signature, then resets the controller and
 * points it at both. The tests judge it by what it leaves behind: messages shown, codes sent to
 * observers, requests received, files on the drive and the profile's Skype flag. Controller,
 * profile manager and signing certificates are process-wide, so they are cleared after each test.
 */
#include "tessaro/internet/partner_service_controller.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/interfaces/service_dialogs.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/internet/skype_manager.h"
#include "tessaro/internet/test_support/fake_skype.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/code_signing.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using tvn::loopback::Answer;
using tvn::loopback::HttpServer;
using tvn::skypetest::FakeSetup;
using tvn::skypetest::FakeSkype;
using tvn::skypetest::WriteProgram;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;

class Codes : public Observer {
public:
    void Update(Observable*, INotification* notification) override {
        if (dynamic_cast<CServicesNotification*>(notification))
            codes.push_back(notification->GetEvent());
    }
    std::vector<int> codes;
};

class ServiceControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        environment.Set("XDG_CONFIG_HOME", (folder.path() / "config").string());
        fs::create_directories(folder.path() / "profiles");
        ASSERT_EQ(tvnSync::CProfileManager::CreateInstance(
                      platform::ToWindowsPath(folder.path() / "profiles"), u"", rules),
                  0);
        ASSERT_EQ(tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Ann", u"pw", u"4.0.1",
                                                                         u"", 2, 5),
                  0);
        WriteProgram(folder.path() / "fake-skype", FakeSkype);
        fs::create_directories(drive);
        SetSkypeSigningCertificates(certificates.AuthorityFile());
        Serve(server, SetupProgram());
        // The install path is held by the controller instance and the Skype service is made by it,
        // so the reset has to come before either is set up.
        CServiceController::ResetForTests();
        controller()->SetInstallPath(platform::ToWindowsPath(drive));
        CSkypeManager* skype = controller()->GetSkypeService();
        skype->SetDownloadURL("http://127.0.0.1:" + std::to_string(server.port()) +
                              "/skypesetup.exe");
        controller()->AddObserver(&codes);
    }
    void TearDown() override {
        controller()->DeleteObserver(&codes);
        CServiceController::ResetForTests();
        tvnSync::CProfileManager::DeleteInstance();
        SetSkypeSigningCertificates({});
    }

    std::string SetupProgram(bool extracts = true) const {
        return FakeSetup(folder.path() / "fake-skype", extracts);
    }
    std::string Signature(const std::string& program) const {
        return tvn::loopback::SignDetached(program, certificates.CodeSignerFile());
    }
    // The setup program and its signature beside it.
    void Serve(HttpServer& where, const std::string& program) const {
        where.On("/skypesetup.exe", Answer("200 OK", program));
        where.On("/skypesetup.exe.p7s", Answer("200 OK", Signature(program)));
    }

    static CServiceController* controller() { return CServiceController::GetInstance(); }
    static bool SkypeFlag() {
        tvnSync::IProfile* profile = nullptr;
        tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile);
        return profile->GetSyncOption()->GetUseSkype();
    }
    std::string SkypeArguments() const {
        const fs::path file = drive / "skype" / "arguments";
        return fs::exists(file) ? ReadWholeFile(file) : std::string();
    }

    // Declared first because the certificates and the drive path are built from it; members are
    // destroyed in reverse, so the folder outlasts what uses it.
    TemporaryFolder folder;
    tvn::loopback::TestCertificates certificates{folder.path() / "certificates"};
    tvn::testfiles::ScopedEnvironment environment;
    tvnSync::RecordingStoreRules rules;
    HttpServer server;
    ScriptedPresenter presenter;
    Codes codes;
    const fs::path drive = folder.path() / "drive";
};

TEST_F(ServiceControllerTest, AskedAndAcceptedDownloadsInstallsAndRecordsSkype) {
    presenter.answer = 6;
    controller()->InstallSkype(true);
    EXPECT_EQ(presenter.messages, std::vector<std::u16string>{GetLocalizedString(4625)});
    EXPECT_TRUE(fs::exists(drive / "skype" / "Skype.exe"));
    EXPECT_EQ(server.Requests().size(), 2u) << "the setup and its signature";
    EXPECT_TRUE(SkypeFlag());
    EXPECT_TRUE(codes.codes.empty());
}

TEST_F(ServiceControllerTest, InstallLaterDownloadsNothing) {
    presenter.answer = 7;
    controller()->InstallSkype(true);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(codes.codes, std::vector<int>{CodeSkypeNotInstalled});
    EXPECT_FALSE(SkypeFlag());
}

TEST_F(ServiceControllerTest, SkypeOnTheDriveIsClosedAndNothingElseHappens) {
    // The program appears after the service was made in SetUp. Even with the question asked for,
    // no prompt comes up: a Skype already there is shut down instead of installed again.
    WriteProgram(drive / "skype" / "Skype.exe", FakeSkype);
    controller()->InstallSkype(true);
    EXPECT_TRUE(presenter.calls.empty());
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(SkypeArguments(), "/shutdown\n--\n");
}

TEST_F(ServiceControllerTest, ASetupOnTheDriveGoesStraightToTheInstall) {
    WriteProgram(drive / "skypesetup.exe", SetupProgram());
    // A detached signature fits just the bytes it was made over, so this relies on SetupProgram
    // returning the same string in both calls.
    tvn::testfiles::WriteWholeFile(drive / "skypesetup.exe.p7s", Signature(SetupProgram()));
    controller()->InstallSkype(false);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(fs::exists(drive / "skype" / "Skype.exe"));
    EXPECT_TRUE(presenter.calls.empty());
}

TEST_F(ServiceControllerTest, FailedStepsTellTheUser) {
    struct Case {
        const char* what;
        std::string setupBody; // empty: the server is gone
        std::u16string message;
        std::vector<int> codes;
    };
    // The first row fails at the download and sends a code to the observers. The second is signed
    // and downloads, but leaves no Skype.exe, which brings a message and no code.
    const Case cases[] = {
        {"no connection", "", GetLocalizedString(4624), {CodeServiceDownloadFailed}},
        {"a setup that extracts nothing",
         FakeSetup(folder.path() / "fake-skype", false),
         GetLocalizedString(4641),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        presenter.messages.clear();
        codes.codes.clear();
        // A setup already on the drive is installed without a download, as the test above shows,
        // so a leftover from an earlier case would hide what this one is about.
        fs::remove_all(drive);
        fs::create_directories(drive);
        std::unique_ptr<HttpServer> answering;
        std::string url = "http://127.0.0.1:";
        if (c.setupBody.empty()) {
            // The temporary server is gone at the end of this statement; what remains is a port
            // number on which nobody listens.
            url += std::to_string(HttpServer().port());
        } else {
            answering = std::make_unique<HttpServer>();
            Serve(*answering, c.setupBody);
            url += std::to_string(answering->port());
        }
        controller()->GetSkypeService()->SetDownloadURL(url + "/skypesetup.exe");
        controller()->InstallSkype(false);
        EXPECT_EQ(presenter.messages, std::vector<std::u16string>{c.message});
        EXPECT_EQ(codes.codes, c.codes);
        EXPECT_FALSE(fs::exists(drive / "skype" / "Skype.exe"));
    }
}

TEST_F(ServiceControllerTest, UninstallClearsTheFlagOnlyWhenItSucceeds) {
    WriteProgram(drive / "skype" / "Skype.exe", FakeSkype);
    // The service made in SetUp saw an empty drive. A new controller makes its own service, which
    // finds the program now lying there.
    CServiceController::ResetForTests();
    controller()->SetInstallPath(platform::ToWindowsPath(drive));
    // More than a null check: this first call creates the service, and the program it finds is
    // recorded in the profile.
    ASSERT_TRUE(controller()->GetSkypeService() != nullptr);
    EXPECT_TRUE(SkypeFlag()) << "found on the drive";

    // An install path the uninstall refuses: the user is told, the flag stays.
    controller()->SetInstallPath(u"drive");
    // The controller's setter stores only its own copy, so the service that already exists is
    // given the path too. Further down, restoring the service's path alone is enough for the
    // uninstall to succeed.
    controller()->GetSkypeService()->SetInstallPath(u"drive");
    EXPECT_NE(controller()->UnInstallSkype(), 0);
    EXPECT_EQ(presenter.messages, std::vector<std::u16string>{GetLocalizedString(4661)});
    EXPECT_TRUE(SkypeFlag());
    EXPECT_TRUE(fs::exists(drive / "skype" / "Skype.exe"));

    presenter.messages.clear();
    controller()->GetSkypeService()->SetInstallPath(platform::ToWindowsPath(drive));
    EXPECT_EQ(controller()->UnInstallSkype(), 0);
    EXPECT_TRUE(presenter.messages.empty());
    EXPECT_FALSE(SkypeFlag());
    EXPECT_FALSE(fs::exists(drive / "skype"));
}

TEST_F(ServiceControllerTest, U3PutsPartnerSoftwareBesideTheDataFolder) {
    const std::u16string drivePath = platform::ToWindowsPath(drive);
    // Only the last part goes: "Database" is a folder of its own.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {drivePath + u"\\Data", drivePath},
        {drivePath + u"\\Database\\Data", drivePath + u"\\Database"},
    };
    ASSERT_EQ(CommandLine::GetInstance()->ParseCommandLine(u"--u3"), 0);
    for (const auto& [value, installPath] : cases) {
        environment.Set("U3_APP_DATA_PATH", platform::Utf16ToUtf8(value));
        CServiceController::ResetForTests();
        controller()->Initialize();
        // The second value matters because the first "\Data" in it is the start of "\Database":
        // cutting there would give the bare drive path instead of the Database folder.
        EXPECT_EQ(controller()->GetInstallPath(), installPath);
    }
    // The parsed options are process-wide; without this, --u3 would still be in force for later
    // tests.
    CommandLine::DeleteInstance();
}

} // namespace

namespace {

// The services options dialog as the user interface shows it: its buttons
// reach the controller it was built with.
class ScriptedServiceDialogs : public IServiceDialogs {
public:
    // The uninstall runs inside DisplayServices, through the controller pointer it handed over.
    // The installed state is noted first, so it shows what the dialog was opened with.
    int ShowServicesOptions(CServiceController* controller, bool skypeInstalled) override {
        shown.push_back(skypeInstalled);
        if (uninstall)
            controller->UnInstallSkype();
        return 1;
    }
    std::vector<bool> shown;
    bool uninstall = false;
};

TEST_F(ServiceControllerTest, TheServicesDialogShowsWhetherSkypeIsInstalled) {
    EXPECT_EQ(controller()->DisplayServices(), -1) << "no dialogs registered";
    ScriptedServiceDialogs dialogs;
    RegisterServiceDialogs(&dialogs);
    EXPECT_EQ(controller()->DisplayServices(), 1);
    // The service has existed since SetUp, yet the second dialog is told true: the program is
    // looked for at each display rather than remembered.
    WriteProgram(drive / "skype" / "Skype.exe", FakeSkype);
    dialogs.uninstall = true;
    EXPECT_EQ(controller()->DisplayServices(), 1);
    // The dialogs object lives on this stack frame, so the registration ends before it does. The
    // checks before this are EXPECTs, which let the test run on after a failure.
    RegisterServiceDialogs(nullptr);
    EXPECT_EQ(dialogs.shown, (std::vector<bool>{false, true}));
    EXPECT_FALSE(fs::exists(drive / "skype")) << "the dialog's button uninstalled it";
    EXPECT_FALSE(SkypeFlag());
}

} // namespace
