/*
 * Checks the settings import, the autorun guard and the opening of the Exchange and Outlook
 * sources, using a scripted registry, a fake Exchange server, a test Outlook profile and a
 * presenter that records its calls. The base fixture makes a profile in a temporary folder and the
 * Exchange fixture adds the server to it; the Outlook fixtures go without a profile. The profile
 * manager and the Outlook slot are process-wide, so the fixtures' destructors clear them for the
 * next test.
 */
#include "tessaro/controller/action_manager.h"

#include "platform/registry/test_support/scoped_test_registry.h"
#include "platform/text/encoding.h"
#include "tessaro/adaptors/exchange/test_support/fake_ews_server.h"
#include "tessaro/adaptors/outlook/test_support/outlook_test_profile.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/store/account_storage.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "tessaro/sync/test_support/registry_text.h"
#include "platform/places/places.h"
#include "tessaro/app_services/application.h"
#include "tessaro/toolbox/web/web_download.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Tests write accounts straight to `profile_`, which is borrowed from the manager; the controller
// reaches the same profile by asking the manager for the current one.
class ControllerOperationsTest : public ::testing::Test {
protected:
    ControllerOperationsTest() {
        // Set before the manager is made, so that configuration looked up through this variable
        // comes from the test's own folder.
        environment_.Set("XDG_CONFIG_HOME", root_.Narrow("config"));
        fs::create_directories(root_.path() / "profiles");
        tvnSync::CProfileManager::CreateInstance(root_.Wide("profiles"), u"", rules_);
        tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"pw", u"4.0.1", u"", 0, 1);
        tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile_);
    }
    // The body runs before the members are destroyed, so the manager goes while `rules_` and the
    // folder it was given still exist.
    ~ControllerOperationsTest() override { tvnSync::CProfileManager::DeleteInstance(); }

    tvn::testfiles::TemporaryFolder root_;
    tvn::testfiles::ScopedEnvironment environment_;
    tvnSync::RecordingStoreRules rules_;
    tvnSync::IProfile* profile_ = nullptr;
    ActionManager controller_;
};

// Where the profile and the mail client both have a value, the two differ, so each expectation
// shows which side won.
TEST_F(ControllerOperationsTest, TheMailClientFillsOnlyWhatTheProfileLacks) {
    const std::string global = "HKEY_CURRENT_USER\\Software\\Microsoft\\Internet Account Manager";
    platform::ScopedTestRegistry registry(
        tvnSync::kRegistryHeader + tvnSync::RegistryKey(global, "\"Default Mail Account\"=\"00000001\"\r\n") +
        tvnSync::RegistryKey(global + "\\Accounts\\00000001",
                             "\"Account Name\"=\"Home mail\"\r\n"
                             "\"SMTP Email Address\"=\"zoe@example.org\"\r\n"
                             "\"POP3 Server\"=\"pop.example.org\"\r\n"
                             "\"SMTP Server\"=\"smtp.example.org\"\r\n"
                             "\"POP3 User Name\"=\"zoe.pop\"\r\n"
                             "\"POP3 Port\"=dword:0000006e\r\n"
                             "\"Leave Mail On Server\"=dword:00000001\r\n"
                             "\"Expire Days\"=dword:00000005\r\n"
                             "\"Remove When Expired\"=dword:00000001\r\n"));
    // Picks the reader for the import; the registry tree above is laid out for this client.
    profile_->GetSyncOption()->SetSyncOutlook(tvnSync::MailClientOutlookExpress);
    // The user's own sender name, server and password; no sender address.
    profile_->SetSMTPAccount(u"", u"Zoë herself", u"my.smtp.example", u"USE_AUTH_SMTP", u"my password", u"me", true,
                             465);
    // A password without a login still counts as lacking something, so the import enters the web
    // access step and fills email and login around the password.
    profile_->SetOWAAccount(u"", u"", u"owa password", u"", u"", u"");
    controller_.ImportMailClientSettings();

    std::u16string fromAddress, fromName, server, choice, password, user;
    bool useSsl = false;
    int sslPort = 0;
    profile_->GetSMTPAccount(fromAddress, fromName, server, choice, password, user, useSsl, sslPort);
    EXPECT_EQ(fromAddress, u"zoe@example.org");
    EXPECT_EQ(fromName, u"Zoë herself");
    EXPECT_EQ(server, u"my.smtp.example");
    EXPECT_EQ(choice, u"USE_AUTH_SMTP");
    EXPECT_EQ(password, u"my password");
    EXPECT_EQ(user, u"me");
    EXPECT_TRUE(useSsl);
    // The client's port is not taken, as the profile came with a server of its own.
    EXPECT_EQ(sslPort, 465);

    std::u16string email, url, owaPassword, login, port, type;
    profile_->GetOWAAccount(email, url, owaPassword, login, port, type);
    EXPECT_EQ(email, u"zoe@example.org");
    EXPECT_EQ(owaPassword, u"owa password");
    EXPECT_EQ(login, u"zoe.pop");

    std::list<CPOPAccountItem> accounts;
    ASSERT_EQ(profile_->GetAccountStorage()->GetListPOPAccount(accounts), 0);
    ASSERT_EQ(accounts.size(), 1u);
    CPOPAccountItem& account = accounts.front();
    EXPECT_EQ(account.GetcAccountName(), "Home mail");
    EXPECT_EQ(account.GetcServerName(), "pop.example.org");
    // 0x6e in the registry text is 110.
    EXPECT_EQ(account.GetcPort(), 110);
    EXPECT_EQ(account.GetcUserName(), "zoe.pop");
    EXPECT_EQ(account.GetLeaveOnServer(), 1);
    // Expire Days is 5 in the registry text, kept by the account as 432000 seconds.
    EXPECT_EQ(account.GetRemoveAfterXDay(), 5 * 86400);
    EXPECT_TRUE(account.GetcPassword().empty());

    // A second import finds an account and adds none.
    controller_.ImportMailClientSettings();
    // Emptied first, so that the count comes from the second read alone.
    accounts.clear();
    profile_->GetAccountStorage()->GetListPOPAccount(accounts);
    EXPECT_EQ(accounts.size(), 1u);
}

// The base fixture's profile exists before this constructor runs. The fake server's authority file
// is trusted for the length of a test and withdrawn in the destructor, so the setting does not
// reach later tests.
class ExchangeSourceTest : public ControllerOperationsTest {
protected:
    ExchangeSourceTest() { SetTrustedCertificatesFile(server_.AuthorityFile()); }
    ~ExchangeSourceTest() override { SetTrustedCertificatesFile({}); }

    // Changes the profile's account and nothing else: the controller reads it at its next call,
    // and a source already open keeps the data it was given.
    void UseAccount(const std::u16string& password) {
        profile_->SetOWAAccount(u"tester@example.org", platform::Utf8ToUtf16(server_.BaseUrl()), password, u"tester",
                                platform::Utf8ToUtf16(std::to_string(server_.Port())), u"MSEXCHANGE");
    }

    // Declared before `server_`, whose initialiser takes its path.
    tvn::testfiles::TemporaryFolder serverFolder_;
    tvn::ewstest::FakeEwsServer server_{serverFolder_.path()};
};

// Opens with the right password, then a wrong one, then the right one again, and looks at cMailDB
// after each.
TEST_F(ExchangeSourceTest, ANewSourceReplacesTheOldOnlyOnceItOpened) {
    UseAccount(u"secret");
    EXPECT_TRUE(controller_.TestExchangeConnection());
    ASSERT_EQ(controller_.OpenExchangeSource(), 0);
    tvnDB::CDB* first = controller_.GetMailDB();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isOpen());

    UseAccount(u"wrong");
    EXPECT_FALSE(controller_.TestExchangeConnection());
    // The refused logon comes back as the one code OpenExchangeSource has for failures, not as the
    // source's own.
    EXPECT_EQ(controller_.OpenExchangeSource(), 0x100BF);
    // The source in use is still there, and still works.
    EXPECT_EQ(controller_.GetMailDB(), first);
    EXPECT_TRUE(first->isOpen());
    std::u16string inbox;
    // A request through the old bridge proves more than the open flag: the source must still
    // answer.
    EXPECT_EQ(first->GetDefaultFolder(inbox, 1), 0);
    EXPECT_FALSE(inbox.empty());

    UseAccount(u"secret");
    ASSERT_EQ(controller_.OpenExchangeSource(), 0);
    // The replacement destroyed the old bridge, so `first` must not be used from here on.
    EXPECT_NE(controller_.GetMailDB(), nullptr);
    EXPECT_TRUE(controller_.GetMailDB()->isOpen());
}

// The temporary folder lies below its drive's mount point, so the comparison in ManageAutorunFile
// fails and the write is skipped.
TEST_F(ControllerOperationsTest, NoAutorunFileIsWrittenBelowTheRootOfADrive) {
    IApplication application;
    tvn::testfiles::TemporaryFolder program;
    application.SetProgramFolder(platform::ToWindowsPath(program.path()));
    SetApplication(&application);
    controller_.ManageAutorunFile();
    // Withdrawn before the local `application` goes out of scope, as what was registered is its
    // address.
    SetApplication(nullptr);
    EXPECT_FALSE(fs::exists(program.path() / "autorun.inf"));
}

} // namespace

namespace {

// The mail client's name sets up the test profile; it is a parameter so that a derived fixture can
// ask for one with which Outlook does not open.
class OutlookSourceTest : public ::testing::Test {
protected:
    explicit OutlookSourceTest(const std::string& mailClient = "Microsoft Outlook") : outlook_(mailClient) {}
    // The slot outlives a test, a remembered failure included. This body runs before `outlook_` is
    // destroyed, so the sources close while the test profile still exists.
    ~OutlookSourceTest() override { ActionManager::ForgetOutlookSourceForTests(); }

    // Counts entries equal to the whole name. A call recorded with its arguments, as WarnUser is,
    // is not found this way.
    int Calls(const std::string& name) const {
        return static_cast<int>(std::count(presenter_.calls.begin(), presenter_.calls.end(), name));
    }

    tvnDB::outlook_test::OutlookTestProfile outlook_;
    ScriptedPresenter presenter_;
    ActionManager controller_;
};

// Equal pointers and an unchanged session count together show that the second controller was
// served from the shared slot.
TEST_F(OutlookSourceTest, TheSourceAndItsAddressBookOpenOncePerProcess) {
    ASSERT_EQ(controller_.OpenOutlookSource(), 0);
    ASSERT_NE(controller_.GetMailDB(), nullptr);
    EXPECT_TRUE(controller_.GetMailDB()->isOpen());
    ASSERT_NE(controller_.GetAddressBookDB(), nullptr);
    EXPECT_TRUE(controller_.GetAddressBookDB()->isOpen());
    EXPECT_EQ(Calls("HidePleaseWait"), 1) << "Outlook's logon must be visible";
    const int sessions = outlook_.Builder().OpenSessions();

    // Another controller of the process gets the same sources, without a new logon.
    ActionManager second;
    ASSERT_EQ(second.OpenOutlookSource(), 0);
    EXPECT_EQ(second.GetMailDB(), controller_.GetMailDB());
    EXPECT_EQ(second.GetAddressBookDB(), controller_.GetAddressBookDB());
    EXPECT_EQ(outlook_.Builder().OpenSessions(), sessions);
    EXPECT_EQ(Calls("HidePleaseWait"), 1);
}

TEST_F(OutlookSourceTest, AnAddressBookThatDoesNotOpenIsToldAndTheMailStaysUsable) {
    outlook_.Builder().FailCall("IMAPISession::OpenAddressBook", MAPI_E_CALL_FAILED, 0, 1);
    ASSERT_EQ(controller_.OpenOutlookSource(), 0);
    ASSERT_NE(controller_.GetMailDB(), nullptr);
    EXPECT_TRUE(controller_.GetMailDB()->isOpen());
    EXPECT_EQ(controller_.GetAddressBookDB(), nullptr);
    // HidePleaseWait from the mail opening, then the address book's warning. The warning's entry
    // carries its arguments, so only its beginning is compared.
    ASSERT_EQ(presenter_.calls.size(), 2u);
    EXPECT_EQ(presenter_.calls[1].rfind("WarnUser ", 0), 0u) << presenter_.calls[1];
}

class OutlookMissingTest : public OutlookSourceTest {
protected:
    OutlookMissingTest() : OutlookSourceTest("Windows Mail") {}
};

// Both the controller that failed and a new one must get the first code again, as the failure is
// kept for the process and not per controller.
TEST_F(OutlookMissingTest, AFailedOpeningIsAnsweredAgainWithoutTryingOutlook) {
    const int failed = controller_.OpenOutlookSource();
    EXPECT_NE(failed, 0);
    EXPECT_EQ(controller_.GetMailDB(), nullptr);
    EXPECT_EQ(controller_.GetAddressBookDB(), nullptr);

    // Started after the first failure, so it records only the repeated calls; an empty log shows
    // that Outlook was not asked again.
    outlook_.Builder().StartCallLog();
    ActionManager second;
    EXPECT_EQ(second.OpenOutlookSource(), failed);
    EXPECT_EQ(controller_.OpenOutlookSource(), failed);
    EXPECT_TRUE(outlook_.Builder().CallLog().empty());
    EXPECT_EQ(outlook_.Builder().OpenSessions(), 0);
    // The one call is from the first attempt: a remembered failure returns before the window is
    // touched.
    EXPECT_EQ(Calls("HidePleaseWait"), 1);
}

} // namespace
