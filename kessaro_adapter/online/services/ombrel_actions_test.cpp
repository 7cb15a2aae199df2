/*
 * Runs the login, page-address, storage-space and account-creation actions against fake account
 * and storage services, then compares the XML of the online events with literal text. The fixture
 * holds the services, one event queue and one account object that the actions share, so a test
 * logs the account in first where the action needs its ids. An action reports by pushing events to
 * the queue and the helpers drain it, so a later check sees just what was pushed since. Locale and
 * service addresses are program-wide options and have to be set before the call that reads them.
 */
#include "kessaro_adapter/online/services/ombrel_actions.h"

#include "kessaro_adapter/engine/action_queue.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/online/account/nubilo_exception.h"
#include "kessaro_adapter/online/account/online_account.h"
#include "kessaro_adapter/online/interfaces/online_events.h"
#include "kessaro_adapter/online/services/create_ombrel_account_action.h"
#include "kessaro_adapter/online/services/ombrel_account.h"
#include "kessaro_adapter/online/services/ombrel_action_factory.h"
#include "kessaro_adapter/online/services/test_support/online_test_services.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/sync_engine/sync_events.h"
#include "kessaro_adapter/tools/serializable_exception.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

namespace tvn::ombrel {
namespace {

// The event fills a root element made here, as its toXml expects one to write into. Stream
// printing leaves out line breaks and indentation, so the result can be compared with a one-line
// literal.
std::string xmlOf(const events::IEvent& event) {
    TiXmlElement element("event");
    event.toXml(element);
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    element.Accept(&printer);
    return printer.Str();
}

// The count of -1 takes everything queued. The queue is empty afterwards, which lets a test run a
// second action and count its events from zero.
std::vector<std::shared_ptr<events::IEvent>> allEvents(events::EventQueue& queue) {
    return queue.popMany(-1);
}

class OmbrelActionsTest : public ::testing::Test {
protected:
    // The account talks to the fake service through the address taken from the fixture, so the
    // port is whatever the fake server listens on in this run.
    OmbrelActionsTest() {
        AccountServiceSettings settings;
        settings.partnerId = "TestPartner";
        settings.serviceUrl = services.accounts.serviceUrl();
        account = std::make_shared<OmbrelAccount>(settings);
    }
    // The locale outlives the fixture, so a test that chose French or Italian would otherwise hand
    // it on to the next one.
    ~OmbrelActionsTest() override { options::setLocale(u"EN"); }

    // Drains the queue and expects exactly one event in it, so call it once after each failed
    // login. A second call without a new login would find nothing.
    std::int32_t credentialStatusOfLastEvent() {
        const auto events = allEvents(*queue);
        EXPECT_EQ(events.size(), 1u);
        const auto* end = dynamic_cast<const online::SetCredentialEndEvent*>(events.back().get());
        EXPECT_NE(end, nullptr);
        return end ? end->getStatus() : -1;
    }

    // Members are built in this order and destroyed in reverse: the services are up before the
    // constructor body asks for their address, and they outlast the queue and the account.
    testing::OnlineTestServices services;
    std::shared_ptr<events::EventQueue> queue = std::make_shared<events::EventQueue>();
    std::shared_ptr<OmbrelAccount> account;
};

// Success is silent: the empty queue is the sign of it. The token "t/k&n" holds characters special
// to both queries and XML, so it also shows that the reply was unescaped correctly.
TEST_F(OmbrelActionsTest, AGoodLoginPushesNothing) {
    OmbrelLoginAction login("anna", "se&cr+t", queue, account);
    EXPECT_NO_THROW(login.execute());
    EXPECT_EQ(queue->pop(), nullptr);
    EXPECT_EQ(account->getUat(), "t/k&n");
}

// Three service codes have a status of their own. The others, down to a code the service does not
// define, fall back to FAILED.
TEST_F(OmbrelActionsTest, ARefusedLoginTellsItsCauseThenThrows) {
    const std::vector<std::pair<std::string, std::int32_t>> cases = {
        {"INVALID_PARAMETER", online::INVALID_PWD},
        {"ACCOUNT_DOES_NOT_EXIST", online::NO_EXIST},
        {"ACCOUNT_EXPIRED", online::ACCOUNT_EXPIRED},
        {"MISSING_PARAMETER", online::FAILED},
        {"INTERNAL_ERROR", online::FAILED},
        {"ACCOUNT_ALREADY_EXISTS", online::FAILED},
        {"ANYTHING", online::FAILED}};
    // One action serves for all the codes, so a failed execute() must leave it fit to run again.
    OmbrelLoginAction login("anna", "se&cr+t", queue, account);
    for (const auto& [code, status] : cases) {
        // A scripted failure covers a single request, hence the call inside the loop.
        services.accounts.failNext(code);
        try {
            login.execute();
            // Unlike FAIL(), this does not leave the test, so the remaining codes are still tried.
            ADD_FAILURE() << code;
        } catch (const tools::SerializableException& failure) {
            // The exception is the same for every code. A caller that wants the cause has to read
            // it from the event.
            EXPECT_STREQ(failure.what(), "Online login failed");
            EXPECT_EQ(failure.getCode(), 0);
        }
        EXPECT_EQ(credentialStatusOfLastEvent(), status) << code;
    }
    // A wrong password is the service's INVALID_PARAMETER.
    OmbrelLoginAction wrong("anna", "nope", queue, account);
    // Nothing is scripted here: the fake service compares the passwords itself and refuses "nope".
    EXPECT_THROW(wrong.execute(), tools::SerializableException);
    EXPECT_EQ(credentialStatusOfLastEvent(), online::INVALID_PWD);
}

TEST_F(OmbrelActionsTest, AnUnreachableServiceIsToldAsSuchAndOtherFailuresAsFailed) {
    AccountServiceSettings settings;
    settings.partnerId = "TestPartner";
    // Nothing accepts connections on this port, so the login fails before the service can give a
    // code.
    settings.serviceUrl =
        "https://127.0.0.1:" + std::to_string(testing::FakeStorageService::refusedPort()) +
        "/partners.do?";
    OmbrelLoginAction unreachable("anna", "se&cr+t", queue,
                                  std::make_shared<OmbrelAccount>(settings));
    EXPECT_THROW(unreachable.execute(), tools::SerializableException);
    EXPECT_EQ(credentialStatusOfLastEvent(), online::SERVER_UNREACHEABLE);

    // A certificate the client does not trust: not a service answer, the failure itself
    // reaches the caller.
    settings.serviceUrl = services.accounts.serviceUrl();
    // The address is the working service again. What changes is the authority the client checks
    // its certificate against, so the connection fails although the server is up.
    settings.authorityFile = services.certificates.UntrustedServerFile().string();
    OmbrelLoginAction untrusted("anna", "se&cr+t", queue,
                                std::make_shared<OmbrelAccount>(settings));
    // Handlers are tried in order, so NubiloException stands first: a failure wrongly told as a
    // service answer is caught there before the runtime_error handler can accept it.
    try {
        untrusted.execute();
        FAIL() << "an untrusted service logged in";
    } catch (const online::NubiloException&) {
        FAIL() << "told as a service answer";
    } catch (const std::runtime_error&) {
    }
    // The event is pushed on this path as well, though the exception is of another kind than for a
    // refusal.
    EXPECT_EQ(credentialStatusOfLastEvent(), online::FAILED);
}

// With French, "/autologin.do?a=1" becomes "/fr/autologin.do?a=1", followed by partner, customer,
// token and location. The token "t/k&n" has to arrive as "t%2Fk%26n": a bare "&" would end the
// value after "t/k".
TEST_F(OmbrelActionsTest, PageAddressesPutTheLanguageInTheServicesAddressAndEncodeTheValues) {
    account->login("anna", "se&cr+t");
    OmbrelUrlsAction urls(queue, account);
    EXPECT_EQ(urls.getFilesUrl(), u"") << "no AUTOLOGIN_URL yet";
    services.accounts.setParameter("AUTOLOGIN_URL", "https://apps.localhost/autologin.do?a=1");
    options::setLocale(u"FR");
    // The language path is chosen by the long form "fr_FR", not by the "FR" set above. If this
    // mapping fails, the addresses below mean nothing, so the test stops.
    ASSERT_EQ(options::getLocale(), u"fr_FR");
    EXPECT_EQ(urls.getFilesUrl(), u"https://apps.localhost/fr/autologin.do?a=1&partnerId=TestPartner"
                                  u"&customerId=c1&uat=t%2Fk%26n&location=MYFILES_URL");
    // The option's code for German is "GE", while the path uses "de".
    options::setLocale(u"GE");
    EXPECT_EQ(urls.getShopUrl(), u"https://apps.localhost/de/autologin.do?a=1&partnerId=TestPartner"
                                 u"&customerId=c1&uat=t%2Fk%26n&location=MYSHOP_URL");
    // Italian has no path of its own, so the address keeps its plain "/".
    options::setLocale(u"IT");
    EXPECT_EQ(urls.getAccountUrl(), u"https://apps.localhost/autologin.do?a=1&partnerId=TestPartner"
                                    u"&customerId=c1&uat=t%2Fk%26n&location=MYACCOUNT_URL");
    // Each address logs in anew first.
    const auto queries = services.accounts.queries();
    // One query comes from the login at the top. Each of the four address calls, the empty one
    // included, adds a login and a parameter query: 1 + 4 * 2 = 9.
    EXPECT_EQ(queries.size(), 1u + 4 * 2);
    // The last query reads the parameters, so the one before it must be the login of the same
    // call.
    EXPECT_NE(queries[queries.size() - 2].find("method=login&"), std::string::npos);
}

TEST_F(OmbrelActionsTest, TheLanguageGoesBeforeThePageNameWhateverTheServicesAddressCarries) {
    account->login("anna", "se&cr+t");
    OmbrelUrlsAction urls(queue, account);
    options::setLocale(u"FR");
    const struct {
        const char* given;
        const char16_t* expected;
    } cases[] = {
        // A "/" inside the address's own query or fragment is not the page's.
        {"https://apps.localhost/autologin.do?back=/home", u"https://apps.localhost/fr/autologin.do?back=/home"},
        {"https://apps.localhost/autologin.do#/top", u"https://apps.localhost/fr/autologin.do#/top"},
        {"https://apps.localhost/a/autologin.do?x=%2F&y=/z", u"https://apps.localhost/a/fr/autologin.do?x=%2F&y=/z"},
        // No path at all: the host stays whole.
        {"https://apps.localhost?a=1", u"https://apps.localhost?a=1"},
    };
    for (const auto& item : cases) {
        // The same urls object sees the new value at once, because it asks the service again for
        // each address.
        services.accounts.setParameter("AUTOLOGIN_URL", item.given);
        EXPECT_EQ(urls.getFilesUrl(),
                  std::u16string(item.expected) + u"&partnerId=TestPartner&customerId=c1&uat=t%2Fk%26n&location=MYFILES_URL")
            << item.given;
    }
}

// The total of 5000000000 is above 4294967295, so a figure cut to 32 bits anywhere on the way
// would show.
TEST_F(OmbrelActionsTest, TheSpaceQueryTellsTheStorageFiguresOrNothing) {
    account->login("anna", "se&cr+t");
    services.storage.setSpace(1234, 5000000000);
    GetOmbrelOnlineAccountSpaceAction space(account, queue);
    // getSpace() hands the figures back directly and pushes nothing. The single event counted
    // below therefore comes from execute().
    EXPECT_EQ(space.getSpace().used, 1234);
    EXPECT_EQ(space.getSpace().total, 5000000000);
    space.execute();
    const auto events = allEvents(*queue);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(xmlOf(*events[0]), "<event type=\"online_space\"><usedonlinespace>1234"
                                 "</usedonlinespace><totalonlinespace>5000000000"
                                 "</totalonlinespace></event>");

    // The variable has to change before the next action is built, as the constructor makes the
    // storage driver. The action above is finished with by now.
    options::setVariable(
        u"LUNDER_SERVICE_BASE_URL",
        u"https://127.0.0.1:" +
            tools::fromUtf8(std::to_string(testing::FakeStorageService::refusedPort())) + u"/");
    GetOmbrelOnlineAccountSpaceAction unreachable(account, queue);
    // A failed query is not an error for the caller: there is no exception and no event, and
    // getSpace() answers 0 for both figures.
    EXPECT_NO_THROW(unreachable.execute());
    EXPECT_EQ(queue->pop(), nullptr);
    EXPECT_EQ(unreachable.getSpace().used, 0);
    EXPECT_EQ(unreachable.getSpace().total, 0);
}

// The strings "0781", "5583" and "Tessaro 8" must end up as the user parameters for vendor,
// product and name. The pause is passed in, so the test records the wait instead of sleeping.
TEST_F(OmbrelActionsTest, ACreatedAccountIsToldWithItsRecordAndTheProductIsRecorded) {
    std::vector<std::chrono::milliseconds> pauses;
    auto pause = [&](std::chrono::milliseconds wait) { pauses.push_back(wait); };
    CreateOmbrelAccountAction create("neo", "p\xC3\xA4ss", "FR", "0781", "5583", "Tessaro 8", queue,
                                     account, pause);
    create.execute();
    auto events = allEvents(*queue);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]->getType(), "create_online_account_begin_event");
    const auto* end = dynamic_cast<const online::CreateOnlineAccountEndEvent*>(events[1].get());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->getStatus(), 1);
    TiXmlElement element("event");
    end->toXml(element);
    EXPECT_EQ(tools::readChildText(&element, "status", "", true), "SUCCESS");
    const TiXmlElement* online = element.FirstChildElement("online");
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(tools::readAttribute(online, "login", "", true), "neo");
    EXPECT_EQ(tools::readAttribute(online, "providerID", "", true), "2");
    // The account is read back from the event's own XML, which proves that a receiver can restore
    // it. The password went in as UTF-8 and comes out as the same text in UTF-16.
    online::OnlineAccount record;
    record.read(element);
    EXPECT_EQ(record.getPassword(), u"p\u00e4ss");
    // The colon belongs to the keys because the fake service cuts each "key:value" item just after
    // it.
    EXPECT_EQ(services.accounts.account("neo")->userParameters,
              (std::map<std::string, std::string>{
                  {"productId:", "Tessaro 8"}, {"productPID:", "5583"}, {"productVID:", "0781"}}));
    EXPECT_TRUE(pauses.empty());

    // The same login again: refused by the service, told after the pause.
    create.execute();
    // The second run also starts with a begin event, so the end event is again at index 1.
    events = allEvents(*queue);
    ASSERT_EQ(events.size(), 2u);
    end = dynamic_cast<const online::CreateOnlineAccountEndEvent*>(events[1].get());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->getStatus(), 0);
    // ACCOUNT_ALREADY_EXISTS from the service arrives as code 4, and the message repeats the
    // method and that code.
    EXPECT_EQ(end->getErrorCode(), 4);
    EXPECT_EQ(end->getErrorMessage(), "createAccount\ncode: 4");
    // The list spans both runs. One entry of 500 ms means that the success did not wait and the
    // failure waited once.
    EXPECT_EQ(pauses, std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(500)});
    TiXmlElement failed("event");
    end->toXml(failed);
    // A failed creation writes no account, even though the action knew the login and the password.
    EXPECT_EQ(failed.FirstChildElement("online"), nullptr);
    EXPECT_EQ(tools::readChildText(&failed, "errorCode", "", true), "4");
}

// The certificate is refused, so there is no service code to pass on and -1 takes its place.
// Unlike the login, the creation does not throw: the end event carries the failure.
TEST_F(OmbrelActionsTest, AnyOtherFailureOfTheCreationIsCodeMinusOne) {
    AccountServiceSettings settings;
    settings.partnerId = "TestPartner";
    settings.serviceUrl = services.accounts.serviceUrl();
    settings.authorityFile = services.certificates.UntrustedServerFile().string();
    CreateOmbrelAccountAction create("neo", "pw", "", "v", "p", "i", queue,
                                     std::make_shared<OmbrelAccount>(settings),
                                     [](std::chrono::milliseconds) {});
    EXPECT_NO_THROW(create.execute());
    const auto events = allEvents(*queue);
    ASSERT_EQ(events.size(), 2u);
    const auto* end = dynamic_cast<const online::CreateOnlineAccountEndEvent*>(events[1].get());
    ASSERT_NE(end, nullptr);
    EXPECT_EQ(end->getStatus(), 0);
    EXPECT_EQ(end->getErrorCode(), -1);
}

// Every online event class and the XML it writes.
TEST(OnlineEventsTest, EveryOnlineEventWritesItsXml) {
    auto account = std::make_shared<online::OnlineAccount>(u"anna", u"pw", 2, false);
    TiXmlElement accountElement("x");
    account->write(accountElement);
    // The expected account text is made by the account's own write(). The cases below thus check
    // where an event places it, not how an account is written.
    const std::string accountXml = [&] {
        TiXmlPrinter printer;
        printer.SetStreamPrinting();
        accountElement.FirstChildElement("online")->Accept(&printer);
        return printer.Str();
    }();
    auto credentialWithProfile = std::make_shared<online::SetCredentialEndEvent>(1, account);
    // Edge cases stand among the plain ones: statuses 9 and 5 have no name and become UNKNOWN, and
    // a creation with status 0 writes its code and message but drops the account it was given. The
    // file name with an accent goes in as UTF-16 and must come out as UTF-8.
    const std::vector<std::pair<std::shared_ptr<events::IEvent>, std::string>> cases = {
        {std::make_shared<online::OnlinePreSyncBeginEvent>(),
         "<event type=\"online_pre_sync_begin\" />"},
        {std::make_shared<online::OnlinePreSyncInfoEvent>(10),
         "<event type=\"online_pre_sync_info\"><count>10</count></event>"},
        {std::make_shared<online::OnlinePreSyncEndEvent>(),
         "<event type=\"online_pre_sync_end\" />"},
        {std::make_shared<online::NubiloBeginEvent>(), "<event type=\"online_backup_begin\" />"},
        {std::make_shared<online::NubiloEndEvent>(1),
         "<event type=\"online_backup_end\"><status>1</status></event>"},
        {std::make_shared<online::NubiloItemEvent>("A:/X/", 3, "a/x.txt"),
         "<event type=\"online_backup_item_event\"><id>A:/X/</id><status>BACKEDUP</status>"
         "<uri>a/x.txt</uri></event>"},
        {std::make_shared<online::NubiloInfoEvent>(50, 10, 20, 30, 40, u"f\u00e9.txt"),
         "<event type=\"online_backup_info\"><percent>50</percent><bytesCompleted>10"
         "</bytesCompleted><bytesToTransfer>20</bytesToTransfer><usedOnlineSpace>30"
         "</usedOnlineSpace><totalOnlineSpace>40</totalOnlineSpace><fileName>f\xC3\xA9.txt"
         "</fileName></event>"},
        {std::make_shared<online::OnlineErrorEvent>("online backup error", 3),
         "<event type=\"online_backup_error\"><error type=\"online backup error\"><code>3</code>"
         "</error></event>"},
        {std::make_shared<online::SetCredentialEndEvent>(9),
         "<event type=\"online_set_credential_end_event\"><status>UNKNOWN</status></event>"},
        {credentialWithProfile, "<event type=\"online_set_credential_end_event\"><status>SUCCESS"
                                "</status><profile>" +
                                    accountXml + "</profile></event>"},
        {std::make_shared<online::CreateOnlineAccountBeginEvent>(),
         "<event type=\"create_online_account_begin_event\" />"},
        {std::make_shared<online::CreateOnlineAccountEndEvent>(1),
         "<event type=\"create_online_account_end_event\"><status>SUCCESS</status></event>"},
        {std::make_shared<online::CreateOnlineAccountEndEvent>(1, account),
         "<event type=\"create_online_account_end_event\"><status>SUCCESS</status>" + accountXml +
             "</event>"},
        {std::make_shared<online::CreateOnlineAccountEndEvent>(0, account, 12, "refused"),
         "<event type=\"create_online_account_end_event\"><status>FAILED</status><errorCode>12"
         "</errorCode><errorMessage>refused</errorMessage></event>"},
        {std::make_shared<online::CreateOnlineAccountEndEvent>(5),
         "<event type=\"create_online_account_end_event\"><status>UNKNOWN</status></event>"},
        {std::make_shared<online::GetOnlineAccountSpaceEvent>(u"1", u"2"),
         "<event type=\"online_space\"><usedonlinespace>1</usedonlinespace><totalonlinespace>2"
         "</totalonlinespace></event>"},
    };
    // The event type is added to the message, as the loop would not otherwise tell which case
    // failed.
    for (const auto& [event, xml] : cases)
        EXPECT_EQ(xmlOf(*event), xml) << event->getType();
}

} // namespace
} // namespace tvn::ombrel
