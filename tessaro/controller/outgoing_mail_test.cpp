/*
 * Tests the sending of mail and the mailing of stored files against a real store and loopback SMTP
 * and DNS servers. The fixture builds a profile and a store with inbox, outbox and sent folders; a
 * test writes settings into the profile, fills the store, calls the controller and then checks the
 * server's record, the folders and the calls noted by the scripted dialogs. A port that must not
 * be used is set to DeadPort, so a wrong choice of port shows as a failed send.
 */
#include "tessaro/controller/action_manager.h"

#include "tessaro/controller/event_user_network.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/interfaces/test_support/scripted_controller_dialogs.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/internet/mail_socket.h"
#include "tessaro/internet/mx_lookup.h"
#include "tessaro/internet/smtp_client.h"
#include "tessaro/internet/test_support/dns_server.h"
#include "tessaro/internet/test_support/smtp_server.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/file_item.h"
#include "tessaro/items/mail_item.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

namespace fs = std::filesystem;
using namespace store_test;
using tvn::loopback::TestCertificates;
using tvn::mailtest::SmtpServer;

// A port nothing listens on: a send that went there fails.
constexpr int DeadPort = 9;

// Member order matters: certificates_ takes its folder from root_, and network_ takes its pointers
// from store_, so both sources must be built earlier. Destruction runs the other way, so the
// network and the controller go before the store and the temporary folder goes last.
class OutgoingMailTest : public ::testing::Test {
protected:
    OutgoingMailTest() {
        StartWinsock();
        SetMailTrustedCertificatesFile(certificates_.AuthorityFile());
        // Set before the profile manager is created, so code that follows XDG_CONFIG_HOME keeps
        // its files in the temporary folder and not in the user's own configuration.
        environment_.Set("XDG_CONFIG_HOME", root_.Narrow("config"));
        fs::create_directories(root_.path() / "profiles");
        tvnSync::CProfileManager::CreateInstance(root_.Wide("profiles"), u"", rules_);
        tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"pw", u"4.0.1", u"", 0, 1);
        tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile_);
        EXPECT_EQ(store_.Create(), 0);
        const std::pair<int, const char16_t*> folders[] = {{1, u"inbox"}, {4, u"outbox"}, {5, u"sent"}};
        for (const auto& [number, id] : folders)
            store_.store->SetDefaultFolder(id, number);
        controller_.SetCurrentDB(store_.store.get());
    }
    ~OutgoingMailTest() override {
        // The port, the hook and the certificate file are global to the process and would carry
        // over into the next test. Opened mails are freed below because OnSendFileByMail gives up
        // ownership when it opens one.
        ActionManager::SetPlainSmtpPortForTests(25);
        ActionManager::SetSmtpClientSetUpForTests(nullptr);
        SetMailTrustedCertificatesFile({});
        for (tvnItem::CSuperItem* item : presenter_.openedItems)
            delete item;
        tvnSync::CProfileManager::DeleteInstance();
    }

    // Sender, server and user name are fixed; what varies decides the route and the login. The
    // password is empty by default, which makes an authenticated choice ask for one.
    void Settings(const std::u16string& choice, bool ssl, int sslPort, const std::u16string& password = u"") {
        profile_->SetSMTPAccount(u"ann@example.com", u"Ann", u"localhost", choice, password, u"alice", ssl, sslPort);
    }
    void OutboxMail(const std::u16string& id, const std::u16string& recipient = u"bob@example.com") {
        tvnItem::CSuperItem item = Mail(id, u"outbox", 0);
        auto* mail = dynamic_cast<tvnItem::CMailItem*>(item.GetItem());
        tvnItem::CDestItem to = Recipient(recipient, id, 1);
        to.SetcAdress(recipient);
        to.SetcSMTPAdress(recipient);
        std::vector<tvnItem::CDestItem> recipients{to};
        mail->SetcTo(recipients);
        mail->SetcRelayState(1);
        ASSERT_EQ(store_.store->InsertItem(&item), 0);
    }
    std::size_t MailsIn(const std::u16string& folder) {
        tvnDB::SuperItemList list;
        store_.store->GetItemList(list, folder, 1, tvnItem::kKindMail);
        return list.size();
    }
    int Count(const std::vector<std::string>& calls, const std::string& call) {
        return static_cast<int>(std::count(calls.begin(), calls.end(), call));
    }
    std::string StoredPassword() {
        std::u16string address, name, server, choice, password, user;
        bool ssl = false;
        int port = 0;
        profile_->GetSMTPAccount(address, name, server, choice, password, user, ssl, port);
        // Copied character by character, which is right for ASCII passwords such as those used
        // here.
        return std::string(password.begin(), password.end());
    }

    tvn::testfiles::TemporaryFolder root_;
    TestCertificates certificates_{root_.path() / "certificates"};
    tvn::testfiles::ScopedEnvironment environment_;
    tvnSync::RecordingStoreRules rules_;
    tvnSync::IProfile* profile_ = nullptr;
    StoreInFolder store_;
    ScriptedPresenter presenter_;
    ScriptedControllerDialogs dialogs_;
    ActionManager controller_;
    CEventUserNetwork network_{store_.store.get(), store_.store.get()};
};

// Each row writes an account, runs GetSMTPSettings and compares the client. The password is stored
// in every row but must reach the client only with USE_AUTH_SMTP. For rows with result 1 the mode,
// port and authentication columns are not compared.
TEST_F(OutgoingMailTest, TheClientIsFilledFromTheProfilesChoice) {
    struct Case {
        const char* name;
        std::u16string address;
        std::u16string choice;
        bool ssl;
        int storedPort;
        int result;
        int mode;
        int port;
        bool authentication;
    };
    const Case cases[] = {
        {"no sender", u"", u"USE_SMTP", false, 0, 1, 1, 25, false},
        {"no choice", u"ann@example.com", u"", false, 0, 1, 1, 25, false},
        {"direct", u"ann@example.com", u"NO_SMTP", false, 0, 0, 2, 25, false},
        // The stored port is the SSL port: without SSL the plain one is used.
        {"server", u"ann@example.com", u"USE_SMTP", false, 465, 0, 1, 25, false},
        {"server, never stored", u"ann@example.com", u"USE_SMTP", false, 0, 0, 1, 25, false},
        {"server with SSL", u"ann@example.com", u"USE_SMTP", true, 465, 0, 1, 465, false},
        {"authenticated", u"ann@example.com", u"USE_AUTH_SMTP", false, 587, 0, 1, 25, true},
        {"authenticated with SSL", u"ann@example.com", u"USE_AUTH_SMTP", true, 465, 0, 1, 465, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        profile_->SetSMTPAccount(c.address, u"Ann", u"smtp.example", c.choice, u"secret", u"alice", c.ssl,
                                 c.storedPort);
        CSMTP smtp;
        // No row expects port 0, so a port that matches below was set by GetSMTPSettings and is
        // not the client's default.
        smtp.SetcPort(0);
        std::u16string name, address;
        EXPECT_EQ(controller_.GetSMTPSettings(smtp, name, address), c.result);
        if (c.result != 0)
            continue;
        EXPECT_EQ(name, u"Ann");
        EXPECT_EQ(address, u"ann@example.com");
        EXPECT_EQ(smtp.GetDeliveryMode(), c.mode);
        if (c.mode == 2)
            continue;
        EXPECT_EQ(smtp.GetcServerName(), "smtp.example");
        EXPECT_EQ(smtp.GetcPort(), c.port);
        EXPECT_EQ(smtp.GetcSSL(), c.ssl ? 1 : 0);
        EXPECT_EQ(smtp.GetcUseAuth(), c.authentication);
        EXPECT_EQ(smtp.GetcPassword(), c.authentication ? "secret" : "");
    }
}

// Through the plain port without SSL; the SSL port stored beside it is not used.
TEST_F(OutgoingMailTest, AServerWithoutSslGetsTheOutboxOnThePlainPort) {
    SmtpServer server(root_.path() / "smtp", certificates_.ServerFile(), {});
    ActionManager::SetPlainSmtpPortForTests(server.port);
    // The dead port is stored as the SSL port, so a sending that used it would fail.
    Settings(u"USE_SMTP", false, DeadPort);
    OutboxMail(u"m1");
    OutboxMail(u"m2", u"cy@example.com");
    EXPECT_EQ(controller_.SendMail(nullptr, &network_), 0);
    EXPECT_NE(server.Fields(1).find("Ann <ann@example.com>"), std::string::npos);
    EXPECT_EQ(server.Recipients(2), "cy@example.com\n");
    EXPECT_EQ(MailsIn(u"sent"), 2u);
    EXPECT_EQ(MailsIn(u"outbox"), 0u);
    EXPECT_EQ(Count(dialogs_.calls, "Progress 4 2"), 1);
    EXPECT_TRUE(presenter_.messages.empty());
}

// SSL from the first byte on the stored SSL port, with the password asked once and kept.
TEST_F(OutgoingMailTest, AuthenticationOverSslAsksAMissingPasswordOnce) {
    SmtpServer server(root_.path() / "smtp", certificates_.ServerFile(), {"--implicit-tls"});
    // Here the plain port is the dead one, so the mail gets through only by the stored SSL port.
    ActionManager::SetPlainSmtpPortForTests(DeadPort);
    Settings(u"USE_AUTH_SMTP", true, server.port);
    dialogs_.enteredPassword = u"right password";
    OutboxMail(u"m1");
    EXPECT_EQ(controller_.SendMail(nullptr, &network_), 0);
    EXPECT_EQ(server.AuthAttempts(), "tls\n");
    EXPECT_NE(server.Fields(1), "");
    EXPECT_EQ(StoredPassword(), "right password");

    OutboxMail(u"m2");
    EXPECT_EQ(controller_.SendMail(nullptr, &network_), 0);
    // The call list still holds the first sending, so a count of 1 after two sendings means the
    // second took its password from the profile.
    EXPECT_EQ(Count(dialogs_.calls, "EnterPassword"), 1);
    EXPECT_EQ(server.AuthAttempts(), "tls\ntls\n");
    EXPECT_EQ(MailsIn(u"sent"), 2u);
}

// The sending goes on without the password (here to a server that is not there) and
// the failure is told once.
TEST_F(OutgoingMailTest, ACancelledPasswordSendsWithoutItAndTellsTheFailure) {
    ActionManager::SetPlainSmtpPortForTests(DeadPort);
    Settings(u"USE_AUTH_SMTP", false, 0);
    // SendMail accepts only the answer 1; with 2 it neither gives the client a password nor writes
    // one to the profile.
    dialogs_.passwordAnswer = 2;
    OutboxMail(u"m1");
    EXPECT_NE(controller_.SendMail(nullptr, &network_), 0);
    EXPECT_EQ(Count(dialogs_.calls, "EnterPassword"), 1);
    EXPECT_EQ(Count(dialogs_.calls, "Progress 4 2"), 1);
    EXPECT_EQ(StoredPassword(), "");
    EXPECT_EQ(MailsIn(u"outbox"), 1u);
    // SendMail shows either the report or the general text, so the failed sending gives one
    // message. The windows are refreshed after it all the same.
    EXPECT_EQ(presenter_.messages.size(), 1u);
    EXPECT_EQ(presenter_.calls.back(), "RefreshMainWindows 2");
}

// No server: each recipient's exchanger, found through DNS, takes the mail.
TEST_F(OutgoingMailTest, WithoutAServerTheMailGoesToTheRecipientsExchanger) {
    if (!tvn::mailtest::DnsServerInstalled())
        GTEST_SKIP() << "dnsmasq is not installed (scripts/install-deps.sh)";
    tvn::mailtest::DnsServer dns({"--mx-host=example.test,mx.example.test,10",
                                  "--host-record=mx.example.test,127.0.0.1"});
    SetMailNameServer("127.0.0.1", dns.port);
    SmtpServer exchanger(root_.path() / "mx", certificates_.ServerFile(), {});
    // The hook is a plain function pointer, which only a lambda without captures can turn into; a
    // static variable can be used there without being captured.
    static int exchangerPort = 0;
    exchangerPort = exchanger.port;
    ActionManager::SetSmtpClientSetUpForTests([](CSMTP& smtp) { smtp.SetDirectDeliveryPort(exchangerPort); });
    ActionManager::SetPlainSmtpPortForTests(DeadPort);
    Settings(u"NO_SMTP", false, DeadPort);
    OutboxMail(u"m1", u"bob@example.test");
    const int result = controller_.SendMail(nullptr, &network_);
    // The name server setting would outlive dns, which ends with this test, so it is put back
    // first and the result is checked afterwards.
    SetMailNameServer({}, 53);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(exchanger.Recipients(1), "bob@example.test\n");
    EXPECT_EQ(Count(dialogs_.calls, "SmtpConfiguration"), 0);
}

TEST_F(OutgoingMailTest, AnEmptyOutboxOrACancelledServerDialogSendsNothing) {
    Settings(u"USE_SMTP", false, 0);
    // The outbox is checked before the settings are read, so an empty one gives its single message
    // and no progress window.
    EXPECT_NE(controller_.SendMail(nullptr, &network_), 0);
    ASSERT_EQ(presenter_.messages.size(), 1u);
    EXPECT_EQ(Count(dialogs_.calls, "Progress 4 2"), 0);

    // No sender address: the server dialog is asked; cancelled, nothing happens.
    profile_->SetSMTPAccount(u"", u"", u"", u"", u"", u"", false, 0);
    OutboxMail(u"m1");
    // Only the messages are cleared; the call list runs on, so the progress count of 0 below
    // covers both sendings.
    presenter_.messages.clear();
    dialogs_.smtpAnswer = 2;
    EXPECT_EQ(controller_.SendMail(nullptr, &network_), 1);
    EXPECT_EQ(Count(dialogs_.calls, "SmtpConfiguration"), 1);
    EXPECT_EQ(Count(dialogs_.calls, "Progress 4 2"), 0);
    EXPECT_TRUE(presenter_.messages.empty());
    EXPECT_EQ(MailsIn(u"outbox"), 1u);
}

TEST_F(OutgoingMailTest, TheServerDialogsAnswerSendsOneMail) {
    SmtpServer server(root_.path() / "smtp", certificates_.ServerFile(), {"--implicit-tls"});
    profile_->SetSMTPAccount(u"", u"", u"", u"", u"", u"", false, 0);
    dialogs_.smtp = {u"Bea", u"bea@example.com", u"USE_AUTH_SMTP", u"localhost", true, u"alice", u"right password",
                     true, server.port};
    OutboxMail(u"m1");
    tvnItem::CSuperItem item(tvnItem::kKindMail);
    int state = 0;
    ASSERT_EQ(store_.store->SearchItem(u"m1", &item, &state, 1), 0);
    // Passing a mail takes the SendItem route, where SendMail writes the dialog's name and address
    // into the item; the sender checked below shows that. The dialog's answer has a password, so
    // none is asked for.
    EXPECT_EQ(controller_.SendMail(&item, &network_), 0);
    EXPECT_NE(server.Fields(1).find("Bea <bea@example.com>"), std::string::npos);
    EXPECT_EQ(Count(dialogs_.calls, "EnterPassword"), 0);
}

// A store whose searches are counted by detail level: 1 reads a file's content.
class CountingStore : public tvnDB::CDB {
public:
    explicit CountingStore(tvnDB::CDB& store) : store_(store) {}
    bool isOpen() override { return store_.isOpen(); }
    // The level is noted before the call is passed on, so searches that fail or find nothing are
    // listed too.
    int SearchItem(tvnItem::CSuperItem* item, int* state, int detail) override {
        details.push_back(detail);
        return store_.SearchItem(item, state, detail);
    }
    std::vector<int> details;

private:
    tvnDB::CDB& store_;
};

class SendFilesTest : public OutgoingMailTest {
protected:
    // The size is stored beside the content because the first pass of OnSendFileByMail adds up
    // sizes without reading any content.
    void StoreFile(const std::u16string& id, std::size_t size) {
        tvnItem::CSuperItem wrapper(tvnItem::kKindFile);
        auto* file = dynamic_cast<tvnItem::CFileItem*>(wrapper.GetItem());
        // The fill letter follows the length of the id, so the two files of a test can be told
        // apart: 14 characters give 14 % 26 = 14 and the letter o, 19 give t.
        const std::string bytes(size, static_cast<char>('a' + id.size() % 26));
        file->SetcId(id);
        file->SetcIdParent(u"C:\\files");
        file->SetcState(1);
        // Keeps what follows the last backslash: C:\files\a.bin becomes a.bin. Without a backslash
        // rfind gives npos, npos + 1 wraps to 0 and the whole id is kept.
        file->SetcName(id.substr(id.rfind(u'\\') + 1));
        file->SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        file->SetcSize(bytes.size());
        ASSERT_EQ(store_.store->InsertItem(&wrapper), 0);
    }
};

TEST_F(SendFilesTest, FilesTooBigTogetherAreRefusedBeforeAnyIsRead) {
    StoreFile(u"C:\\files\\a.bin", 5242880);
    StoreFile(u"C:\\files\\b.bin", 5242880);
    CountingStore counting(*store_.store);
    controller_.SetCurrentDB(&counting);
    EXPECT_EQ(controller_.OnSendFileByMail({u"C:\\files\\a.bin", u"C:\\files\\b.bin"}), 1);
    // Two searches at level 2 and none at level 1: the sizes were enough to refuse, as 5242880 +
    // 5242880 = 10485760 is 11 bytes over the limit.
    EXPECT_EQ(counting.details, (std::vector<int>{2, 2}));
    EXPECT_EQ(presenter_.messages.size(), 1u);
    EXPECT_TRUE(presenter_.openedItems.empty());
}

TEST_F(SendFilesTest, FilesUpToTheLimitGoIntoANewMail) {
    StoreFile(u"C:\\files\\a.bin", 5242880);
    // Eleven bytes under 5 MiB: together with a.bin the sum is 10485749, exactly the limit, which
    // still passes.
    StoreFile(u"C:\\files\\report.pdf", 5242869);
    EXPECT_EQ(controller_.OnSendFileByMail({u"C:\\files\\a.bin", u"C:\\files\\report.pdf"}), 0);
    ASSERT_EQ(presenter_.openedItems.size(), 1u);
    auto* mail = dynamic_cast<tvnItem::CMailItem*>(presenter_.openedItems[0]->GetItem());
    ASSERT_NE(mail, nullptr);
    DWORD editable = 0;
    mail->GetcEditable(editable);
    EXPECT_EQ(editable, 0x1000u);
    std::vector<tvnItem::CAttachedItem> attachments;
    mail->GetcAttachedFiles(attachments);
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(attachments.back().GetcName(), u"report.pdf");
    EXPECT_EQ(attachments.back().GetcSize(), 5242869u);
    std::vector<unsigned char> bytes(attachments.back().GetcDataSize() + 1);
    std::int64_t length = 0;
    attachments.back().GetcRawData(bytes.data(), length);
    EXPECT_EQ(length, 5242869);
}

// The first file is found and the second is not, so the size pass stops there and returns the
// store's search state before any mail is built.
TEST_F(SendFilesTest, AFileTheStoreDoesNotHoldOpensNoMail) {
    StoreFile(u"C:\\files\\a.bin", 10);
    EXPECT_EQ(controller_.OnSendFileByMail({u"C:\\files\\a.bin", u"C:\\files\\gone.bin"}), tvnDB::kSearchNotFound);
    EXPECT_TRUE(presenter_.openedItems.empty());
}

} // namespace
