/*
 * Runs CSMTP's direct delivery against a local DNS server and SMTP servers on loopback addresses,
 * then checks which server received which recipients and which failures were recorded. The fixture
 * points the mail name server at its own DNS records, and a test starts the exchangers it needs
 * and gives the client the port they share. What a server received is read back by number,
 * starting at 1, with "" where there was no such delivery. Two tests replace the DNS server with
 * one that fails or stays silent. The name server setting outlives a test, so it is reset after
 * each one.
 */
#include "tessaro/internet/smtp_client.h"

#include "tessaro/interfaces/test_support/scripted_progress.h"
#include "tessaro/internet/delivery_domains.h"
#include "tessaro/internet/mx_lookup.h"
#include "tessaro/internet/test_support/dns_server.h"
#include "tessaro/internet/test_support/failing_dns_server.h"
#include "tessaro/internet/test_support/stop_switch.h"
#include "tessaro/internet/test_support/smtp_server.h"
#include "tessaro/items/mail_item.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

using tvn::loopback::TestCertificates;
using tvn::mailtest::DnsServer;
using tvn::mailtest::DnsServerInstalled;
using tvn::mailtest::FailingDnsServer;
using tvn::mailtest::SmtpServer;
using tvn::mailtest::StopSwitch;
using tvn::testfiles::TemporaryFolder;
using tvnItem::CDestItem;
using tvnItem::CMailItem;

// Keeps the addresses in the given order, duplicates included, so that a test can tell the header,
// which shows them as written, from the delivery, which sorts and merges them. Flag 1 makes each a
// To recipient.
CMailItem Mail(const std::vector<std::u16string>& recipients) {
    CMailItem mail;
    mail.SetcSubject(u"Minutes");
    mail.SetcFromAdress(u"ann@example.com");
    std::vector<CDestItem> to;
    for (const std::u16string& address : recipients) {
        CDestItem recipient;
        recipient.SetcAdress(address);
        recipient.SetcFlag(1);
        to.push_back(recipient);
    }
    mail.SetcTo(to);
    mail.SetcBody(u"Attached.");
    return mail;
}

// The exchangers' DNS: names whose alphabetical order is the reverse of
// their preference, an exchanger that is down before one that is up, one
// that refuses a recipient before one that would take it, a name without
// exchangers. Exchangers listen on 127.0.0.1 to 127.0.0.3; nothing on
// 127.0.0.4.
const std::vector<std::string> ExchangerRecords = {
    "--mx-host=alpha.test,zulu.alpha.test,10", "--mx-host=alpha.test,able.alpha.test,20",
    "--host-record=zulu.alpha.test,127.0.0.2", "--host-record=able.alpha.test,127.0.0.3",
    "--mx-host=beta.test,down.beta.test,5",    "--mx-host=beta.test,up.beta.test,10",
    "--host-record=down.beta.test,127.0.0.4",  "--host-record=up.beta.test,127.0.0.3",
    "--mx-host=gamma.test,mx.gamma.test,10",   "--mx-host=gamma.test,spare.gamma.test,20",
    "--host-record=mx.gamma.test,127.0.0.1",   "--host-record=spare.gamma.test,127.0.0.2",
    "--host-record=nomx.test,127.0.0.2",
    "--mx-host=nomail.test,.,0",               "--host-record=nomail.test,127.0.0.2",
};

class DirectDeliveryTest : public ::testing::Test {
protected:
    // The skip has to come before the DnsServer is made, which needs dnsmasq. GTEST_SKIP returns
    // from here and the test body does not run, but TearDown does, so it must not rely on dns
    // being set.
    void SetUp() override {
        if (!DnsServerInstalled())
            GTEST_SKIP() << "dnsmasq is not installed (scripts/install-deps.sh)";
        StartWinsock();
        dns = std::make_unique<DnsServer>(ExchangerRecords);
        SetMailNameServer("127.0.0.1", dns->port);
    }
    // Without this, later tests in the same process would go on asking a DNS server that is gone.
    void TearDown() override { SetMailNameServer({}, 53); }

    // Each server keeps its files in a subfolder named after its address, so several can share one
    // temporary folder. The caller owns the server and has to keep it alive until its records have
    // been read.
    std::unique_ptr<SmtpServer> Exchanger(const char* address,
                                          std::vector<std::string> options = {}) {
        return std::make_unique<SmtpServer>(folder.path() / address, certificates.ServerFile(),
                                            std::move(options), address,
                                            listeners.Take(address));
    }

    // The order of these members matters, as they are built from top to bottom: the certificates
    // are written below folder, and port is read from listeners.
    TemporaryFolder folder;
    TestCertificates certificates{folder.path() / "certificates"};
    std::unique_ptr<DnsServer> dns;
    tvn::mailtest::SharedPortListeners listeners{{"127.0.0.1", "127.0.0.2", "127.0.0.3"}};
    const std::uint16_t port = listeners.port();
};

TEST_F(DirectDeliveryTest, RecipientsAreGroupedByDomainInAddressOrder) {
    std::vector<NodeDomainName> nodes;
    ScriptedProgress progress;
    ASSERT_EQ(CSMTP::BuildNodeDomainNameListFromDestList(
                  {"b@alpha.test", "a@beta.test", "a@alpha.test", "a@alpha.test", "nobody"}, nodes,
                  &progress),
              0);
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].domain, "alpha.test");
    EXPECT_EQ(nodes[0].recipients, (std::vector<std::string>{"a@alpha.test", "b@alpha.test"}));
    EXPECT_EQ(nodes[0].exchangers,
              (std::vector<std::string>{"zulu.alpha.test", "able.alpha.test"}));
    EXPECT_EQ(nodes[1].domain, "beta.test");
    EXPECT_EQ(nodes[1].recipients, (std::vector<std::string>{"a@beta.test"}));
    EXPECT_EQ(nodes[2].domain, "");
    EXPECT_EQ(nodes[2].recipients, (std::vector<std::string>{"nobody"}));
    EXPECT_TRUE(nodes[2].exchangers.empty());
    // The bar counts domains, not recipients: three nodes for four distinct addresses.
    EXPECT_EQ(progress.maximums, (std::vector<LONGLONG>{3}));
}

TEST_F(DirectDeliveryTest, EachDomainReachesItsExchangersInPreferenceOrder) {
    const auto first = Exchanger("127.0.0.1", {"--refuse", "cy@gamma.test"});
    const auto second = Exchanger("127.0.0.2");
    const auto third = Exchanger("127.0.0.3");
    CSMTP smtp;
    smtp.SetDirectDeliveryPort(port);
    ScriptedProgress progress;
    smtp.SetProgress(&progress);
    CMailItem mail =
        Mail({u"bob@alpha.test", u"cy@gamma.test", u"eve@beta.test", u"ann@alpha.test",
              u"dan@gamma.test", u"x@nomx.test", u"y@nowhere.test", u"nobody", u"ann@alpha.test"});

    // Refused recipients and unreachable domains do not fail the run.
    EXPECT_EQ(smtp.SendMail(mail, 2), 0) << smtp.GetLastAnswer();

    // Preference 10 before 20, although "able" sorts before "zulu". A domain
    // without exchangers is reached at its own address.
    EXPECT_EQ(second->Recipients(1), "ann@alpha.test\nbob@alpha.test\n");
    // The second delivery here is the one for nomx.test. Had gamma.test passed on to its spare
    // exchanger after the refusal, that delivery would have come in between, as gamma.test is
    // handled before nomx.test.
    EXPECT_EQ(second->Recipients(2), "x@nomx.test\n");
    EXPECT_EQ(second->Recipients(3), "");
    // The exchanger that is down hands over to the next; the one that
    // answered (and refused one recipient) is not passed over.
    EXPECT_EQ(third->Recipients(1), "eve@beta.test\n");
    // A second delivery would mean that alpha.test had also been sent to able.alpha.test.
    EXPECT_EQ(third->Recipients(2), "");
    EXPECT_EQ(first->Recipients(1), "dan@gamma.test\n");
    // The header names every recipient, as written.
    EXPECT_EQ(first->Fields(1), "Minutes\nann@example.com\n"
                                "bob@alpha.test, cy@gamma.test, eve@beta.test, ann@alpha.test, "
                                "dan@gamma.test, x@nomx.test, y@nowhere.test, nobody, "
                                "ann@alpha.test\nbare-lf no\n");

    std::vector<std::pair<std::string, int>> failures;
    for (const SMTPFailure& failure : smtp.Failures())
        failures.emplace_back(failure.subject, failure.code);
    // A refused recipient is listed under its address, a domain that could not be served under its
    // domain name. The entries follow the order in which the domains were handled: gamma.test, the
    // empty one, nowhere.test.
    const std::vector<std::pair<std::string, int>> expected = {
        {"cy@gamma.test", CodeSmtpRecipientRefused | CodeSmtpFailureFlag},
        // No at sign, no such domain.
        {"", CodeSmtpNoServer | CodeSmtpFailureFlag},
        {"nowhere.test", CodeSmtpNoServer | CodeSmtpFailureFlag},
    };
    EXPECT_EQ(failures, expected);
    // Domains in the order of their first address.
    EXPECT_EQ(progress.titles,
              (std::vector<std::u16string>{u"alpha.test", u"gamma.test", u"beta.test", u"",
                                           u"nomx.test", u"nowhere.test"}));
    // The bar moves once for each domain, those that fail included.
    EXPECT_EQ(progress.increments, 6);
}

// RFC 5321, 5.1: a domain with an address but no exchanger record takes its
// mail at that address; one whose exchanger is "." (RFC 7505) takes none.
TEST_F(DirectDeliveryTest, ADomainWithoutExchangersIsItsOwnExchanger) {
    const auto second = Exchanger("127.0.0.2");
    CSMTP smtp;
    smtp.SetDirectDeliveryPort(port);
    CMailItem mail = Mail({u"x@nomx.test", u"z@nomail.test"});
    EXPECT_EQ(smtp.SendMail(mail, 2), 0) << smtp.GetLastAnswer();
    EXPECT_EQ(second->Recipients(1), "x@nomx.test\n");
    EXPECT_EQ(second->Recipients(2), "");
    ASSERT_EQ(smtp.Failures().size(), 1u);
    EXPECT_EQ(smtp.Failures()[0].subject, "nomail.test");
    EXPECT_EQ(smtp.Failures()[0].code, CodeSmtpNoServer | CodeSmtpFailureFlag);
}

// The account's credentials are for its own server: a recipient's exchanger
// takes mail for its domain without them and must never see the password.
TEST_F(DirectDeliveryTest, ExchangersNeverSeeTheAccountsCredentials) {
    const auto second = Exchanger("127.0.0.2");
    CSMTP smtp;
    smtp.SetDirectDeliveryPort(port);
    // Everything a login needs is set, so the empty AuthAttempts below is owed to direct delivery
    // and not to missing credentials.
    smtp.SetcUseAuth(true);
    smtp.SetcUserName("alice");
    smtp.SetcPassword("right password");
    CMailItem mail = Mail({u"bob@alpha.test"});
    EXPECT_EQ(smtp.SendMail(mail, 2), 0);
    EXPECT_EQ(second->AuthAttempts(), "");
    EXPECT_EQ(second->Recipients(1), "bob@alpha.test\n");
    EXPECT_TRUE(smtp.Failures().empty()) << smtp.GetLastAnswer();
}

TEST_F(DirectDeliveryTest, StopEndsTheRunBeforeTheNextDomain) {
    const auto second = Exchanger("127.0.0.2");
    CSMTP smtp;
    smtp.SetDirectDeliveryPort(port);
    ScriptedProgress progress(0);
    smtp.SetProgress(&progress);
    CMailItem mail = Mail({u"bob@alpha.test"});
    // DeliverDirect reports this stop as CodeSmtpStopped alone; the failure flag is added on the
    // way out of SendMail. A stop is not a domain's failure, so the list stays empty.
    EXPECT_EQ(smtp.SendMail(mail, 2), CodeSmtpStopped | CodeSmtpFailureFlag);
    EXPECT_EQ(second->Recipients(1), "");
    EXPECT_TRUE(smtp.Failures().empty());
}

// A failed exchanger lookup is that domain's failure, to be tried again
// later, and never a delivery to the domain's address.
TEST_F(DirectDeliveryTest, AFailedLookupFailsTheDomainAndSendsNothing) {
    // This server listens at the address nomx.test has in the fixture's records, so a delivery
    // that fell back to the domain's address would be seen.
    const auto second = Exchanger("127.0.0.2");
    FailingDnsServer failing(ns_r_servfail);
    // Replaces the name server that SetUp installed; TearDown resets this one as well.
    SetMailNameServer("127.0.0.1", failing.port());
    CSMTP smtp;
    smtp.SetDirectDeliveryPort(port);
    // The second domain shows that the run goes on after a failed lookup and records each failure
    // separately.
    CMailItem mail = Mail({u"x@nomx.test", u"y@other.test"});
    EXPECT_EQ(smtp.SendMail(mail, 2), 0);
    EXPECT_EQ(second->Recipients(1), "");
    std::vector<std::pair<std::string, int>> failures;
    for (const SMTPFailure& failure : smtp.Failures())
        failures.emplace_back(failure.subject, failure.code);
    const std::vector<std::pair<std::string, int>> expected = {
        {"nomx.test", CodeDnsFailed | CodeSmtpFailureFlag},
        {"other.test", CodeDnsFailed | CodeSmtpFailureFlag},
    };
    EXPECT_EQ(failures, expected);
}

// The name server never answers, so the lookup has to notice the stop while it waits. The limit of
// one second counts from the moment the stop is pressed, not from the start of the test, which
// leaves the 300 milliseconds before it out of the measure.
TEST_F(DirectDeliveryTest, StopEndsALookupThatGetsNoAnswer) {
    FailingDnsServer silent(FailingDnsServer::Silent);
    SetMailNameServer("127.0.0.1", silent.port());
    CSMTP smtp;
    StopSwitch stop(std::chrono::milliseconds(300));
    smtp.SetProgress(&stop);
    CMailItem mail = Mail({u"x@nomx.test"});
    EXPECT_EQ(smtp.SendMail(mail, 2), CodeSmtpStopped | CodeSmtpFailureFlag);
    EXPECT_LT(StopSwitch::Clock::now() - stop.pressedAt, std::chrono::seconds(1));
    EXPECT_TRUE(smtp.Failures().empty());
}

TEST_F(DirectDeliveryTest, ProbeFindsAnExchangerAtTheDeliveryPort) {
    const auto second = Exchanger("127.0.0.2");
    struct Case {
        const char* first;
        const char* second;
        int result;
    };
    const Case cases[] = {
        {"127.0.0.2", "127.0.0.4", 2},
        {"127.0.0.4", "zulu.alpha.test", 2},
        {"127.0.0.4", "127.0.0.5", 1},
        {"nowhere.test", "127.0.0.4", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " " + c.second);
        CSMTP smtp;
        smtp.SetDirectDeliveryPort(port);
        smtp.SetDirectDeliveryProbeHosts(c.first, c.second);
        EXPECT_EQ(smtp.ProbeDirectDelivery(), c.result);
    }
}

} // namespace
