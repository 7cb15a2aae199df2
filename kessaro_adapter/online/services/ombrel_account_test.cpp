/*
 * Drives the real client over TLS against servers on the local machine: a fake account service
 * that checks signatures, or a loopback server with scripted replies. The fixture fixes clock, key
 * and certificate authority, so a whole query can be compared as text, signature included. The
 * tests go through accepted requests, the mapping of failures to codes or exception types, what
 * stays stored after a failure, refused certificates and replies, and what the trace may contain.
 */
#include "kessaro_adapter/online/services/ombrel_account.h"

#include "kessaro_adapter/online/account/nubilo_exception.h"
#include "kessaro_adapter/online/account/online_account.h"
#include "kessaro_adapter/online/services/test_support/fake_account_service.h"
#include "kessaro_adapter/storage/test_support/fake_storage_service.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tvn::ombrel {
namespace {

using testing::FakeAccountService;

// Gives 18 December 2026, 08:30:00, since tm_mon counts from 0, and so the stamp "20261218T083000"
// in every expected query. Changing it changes the expected signatures too.
std::tm fixedTime() {
    std::tm time{};
    time.tm_year = 2026 - 1900;
    time.tm_mon = 11;
    time.tm_mday = 18;
    time.tm_hour = 8;
    time.tm_min = 30;
    return time;
}

class OmbrelAccountTest : public ::testing::Test {
protected:
    OmbrelAccountTest()
        : certificates(folder.path() / "certificates"),
          service(certificates.ServerFile(), testing::kTestWebKey) {
        // The password holds '&' and '+', which would split the query or be read as a space if
        // they went out unencoded.
        service.addAccount("anna", "se&cr+t", "u/1");
    }

    // Returns a fresh copy, so a test can alter one setting, such as the key, without touching the
    // others.
    AccountServiceSettings settings(const std::string& url) const {
        AccountServiceSettings result;
        result.partnerId = "Tolvane";
        result.serviceUrl = url;
        result.authorityFile = certificates.AuthorityFile().string();
        result.webPartnerKey = [] { return testing::kTestWebKey; };
        result.localTime = fixedTime;
        // Shorter than the defaults, so that a server that hangs fails its test in five seconds.
        result.connectSeconds = 5;
        result.transferSeconds = 5;
        return result;
    }
    std::unique_ptr<OmbrelAccount> client() {
        return std::make_unique<OmbrelAccount>(settings(service.serviceUrl()));
    }
    // Needs at least one query to have reached the service, as back() on an empty list is
    // undefined.
    std::string lastQuery() const { return service.queries().back(); }

    // Members are built in this order and the constructor relies on it: the certificates are
    // written into the folder, and the service starts with one of them.
    testfiles::TemporaryFolder folder;
    loopback::TestCertificates certificates;
    FakeAccountService service;
};

// The steps build on each other: the login supplies the customer id "c1" that the later queries
// carry, and logout does not clear it, so the user parameters can still be set afterwards.
TEST_F(OmbrelAccountTest, EveryMethodIsSignedAsTheServiceChecks) {
    auto account = client();
    const std::string base = "/partners.do?";
    EXPECT_TRUE(account->login("anna", "se&cr+t"));
    // The signature is encoded like any other value: its '+' shows as %2B and its closing '=' as
    // %3D.
    EXPECT_EQ(lastQuery(), base + "method=login&partnerId=Tolvane&login=anna&password=se%26cr%2Bt"
                                  "&data=20261218T083000&scred=KkJi8OKeU5%2BCnbWgrEPBiJeJKq0%3D");
    EXPECT_EQ(account->getCustomerId(), "c1");
    EXPECT_EQ(account->getStorageId(), "acc-1");
    EXPECT_EQ(account->getUat(), "u/1");

    EXPECT_TRUE(account->logout());
    EXPECT_EQ(lastQuery(), base + "method=logout&partnerId=Tolvane&customerId=c1"
                                  "&data=20261218T083000&scred=tJsb%2Bqmw6glUSKVKSkeia%2BgdFzI%3D");

    // The keys are given out of order on purpose of the comparison below: the map sorts them, so
    // productPID comes before productVID in the query.
    EXPECT_TRUE(account->setUserParameters(
        {{"productId:", "Tessaro 8"}, {"productVID:", "0781"}, {"productPID:", "0x1&2"}}, ""));
    EXPECT_EQ(lastQuery(), base + "method=setUserParameters&partnerId=Tolvane&customerId=c1"
                                  "&parameters=productId:Tessaro%208;productPID:0x1%262;"
                                  "productVID:0781&data=20261218T083000"
                                  "&scred=dbbE%2F%2FHk2OADP1tAYWiTP7bdwvQ%3D");
    const ParameterMap stored{
        {"productId:", "Tessaro 8"}, {"productPID:", "0x1&2"}, {"productVID:", "0781"}};
    // The service holds the typed values again, with the space and the '&' decoded, which shows
    // that only the transport text was encoded.
    EXPECT_EQ(service.account("anna")->userParameters, stored);

    EXPECT_EQ(account->getUserParameters(), stored);
    EXPECT_EQ(lastQuery(), base + "method=getUserParameters&partnerId=Tolvane&customerId=c1"
                                  "&data=20261218T083000&scred=CI4bENvi8ApjtSJHySZEJWVnDJM%3D");

    service.setParameter("BACKUP_RESOURCE", "Backup");
    EXPECT_EQ(account->getParameters("FR"), (ParameterMap{{"BACKUP_RESOURCE", "Backup"}}));
    // No data or scred pair follows, since this is the one unsigned method. The hyphen of "fr-FR"
    // is encoded as well.
    EXPECT_EQ(lastQuery(), base + "method=getParameters&partnerId=Tolvane&language=fr%2DFR");

    EXPECT_TRUE(account->createAccount("neo", "pw", "FR"));
    EXPECT_EQ(lastQuery(), base + "method=createAccount&partnerId=Tolvane&login=neo&password=pw"
                                  "&language=fr%2DFR&data=20261218T083000"
                                  "&scred=35rJew2QzRaRtzh90foSj7qEzvM%3D");
    // The id of the new account has replaced "c1" in the client.
    EXPECT_EQ(account->getCustomerId(), "c2");
    EXPECT_EQ(service.account("neo")->password, "pw");
    EXPECT_TRUE(service.refusals().empty());
}

TEST_F(OmbrelAccountTest, AWrongKeyIsRefusedByTheService) {
    AccountServiceSettings wrong = settings(service.serviceUrl());
    wrong.webPartnerKey = [] { return std::string("another key"); };
    OmbrelAccount account(wrong);
    try {
        account.login("anna", "se&cr+t");
        FAIL() << "a bad signature was accepted";
    } catch (const online::NubiloException& failure) {
        EXPECT_EQ(failure.getCode(), 7);
    }
    // Code 7 alone could have other causes; the recorded refusal shows that it was the signature
    // the service objected to.
    EXPECT_EQ(service.refusals(), std::vector<std::string>{"scred"});
}

TEST_F(OmbrelAccountTest, EachServiceErrorGivesItsCodeWithTheMethodName) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"MISSING_PARAMETER", 1},      {"INVALID_PARAMETER", 2},
        {"INTERNAL_ERROR", 3},         {"ACCOUNT_ALREADY_EXISTS", 4},
        {"ACCOUNT_DOES_NOT_EXIST", 5}, {"ACCOUNT_EXPIRED", 6},
        {"SOMETHING_NEW", 7},          {"", 7}};
    auto account = client();
    // The last two cases, an unknown code and an empty one, both fall to 7. The message is
    // expected to hold the method name and the code on separate lines.
    for (const auto& [code, expected] : cases) {
        service.failNext(code);
        try {
            account->login("anna", "typed");
            ADD_FAILURE() << code << " was accepted";
        } catch (const online::NubiloException& failure) {
            EXPECT_EQ(failure.getCode(), expected) << code;
            EXPECT_EQ(std::string(failure.what()), "login\ncode: " + std::to_string(expected));
        }
    }
    // The failed attempt's credentials stay stored; relogin sends them.
    service.failNext("ACCOUNT_EXPIRED");
    EXPECT_THROW(account->login("anna", "se&cr+t"), online::NubiloException);
    // Works because sendRequest throws on the service error before readAccountResult, the only
    // place that clears the stored pair, is reached.
    EXPECT_TRUE(account->relogin());
    EXPECT_EQ(account->getUat(), "u/1");
}

// A login too long for any request address is refused as a parameter the service refuses,
// not as a transfer library's complaint, and nothing is sent.
TEST_F(OmbrelAccountTest, ALoginTooLongForARequestIsAnInvalidParameter) {
    auto account = client();
    try {
        // 16 << 20 is 16777216 characters, more than libcurl accepts as an option string, so
        // setting the address fails and no transfer starts.
        account->login(std::string(16 << 20, 'a'), "se&cr+t");
        FAIL() << "accepted";
    } catch (const online::NubiloException& failure) {
        EXPECT_EQ(failure.getCode(), 2);
        EXPECT_EQ(std::string(failure.what()), "login\ncode: 2");
    }
    EXPECT_TRUE(service.queries().empty());
    // The same client must still work: the next request resets the handle and sets its own
    // address.
    account->login("anna", "se&cr+t");
    EXPECT_EQ(account->getUat(), "u/1");
}

TEST_F(OmbrelAccountTest, AnHtmlPageFailsTheMethodsThatNeedAResult) {
    auto account = client();
    account->login("anna", "se&cr+t");
    service.setParameter("A", "1");
    account->getParameters("");
    // Both statuses end in 7 by different ways. The 200 page passes sendRequest and fails for want
    // of a result element; the 500 page is already stopped by the status check.
    for (int status : {200, 500}) {
        service.answerNextWithHtml(status);
        try {
            account->login("anna", "se&cr+t");
            ADD_FAILURE() << "an HTML page logged in";
        } catch (const online::NubiloException& failure) {
            EXPECT_EQ(failure.getCode(), 7);
        }
        service.answerNextWithHtml(status);
        EXPECT_THROW(account->createAccount("x", "y", ""), online::NubiloException);
        service.answerNextWithHtml(status);
        EXPECT_THROW(account->getUserParameters(), online::NubiloException);
    }
    // A page without a result empties the stored credentials of a login.
    service.answerNextWithHtml(200);
    EXPECT_THROW(account->login("anna", "se&cr+t"), online::NubiloException);
    // The service answers normally again here, so this fails because relogin now sends an empty
    // login and password.
    EXPECT_THROW(account->relogin(), online::NubiloException);

    // A service error keeps the previous parameters; a page without a result empties them.
    account->login("anna", "se&cr+t");
    service.failNext("INTERNAL_ERROR");
    EXPECT_THROW(account->getParameters(""), online::NubiloException);
    service.answerNextWithHtml(200);
    EXPECT_THROW(account->getParameters(""), online::NubiloException);
}

TEST_F(OmbrelAccountTest, ARepliesStatusMustBeSuccess) {
    auto account = client();
    account->login("anna", "se&cr+t");
    // A page with an error status fails even the methods that read nothing back.
    service.answerNextWithHtml(503);
    // logout reads nothing from the reply, so only the status check in sendRequest can make it
    // fail.
    EXPECT_THROW(account->logout(), online::NubiloException);
    service.answerNextWithHtml(500);
    EXPECT_THROW(account->setUserParameters(
                     {{"productId:", "a"}, {"productVID:", "b"}, {"productPID:", "c"}}, ""),
                 online::NubiloException);
    // A proper answer under an error status fails too.
    service.answerNextWithStatus(404);
    try {
        // The reply itself would be good for a login. The status is checked before the result is
        // read, so it is refused with 7.
        account->login("anna", "se&cr+t");
        FAIL() << "a 404 logged in";
    } catch (const online::NubiloException& failure) {
        EXPECT_EQ(failure.getCode(), 7);
    }
    // An HTML page with status 200 is accepted where nothing is read.
    service.answerNextWithHtml(200);
    EXPECT_TRUE(account->logout());
}

TEST_F(OmbrelAccountTest, AnUnreachableServiceGivesCodeEight) {
    const std::string refused =
        "https://127.0.0.1:" + std::to_string(testing::FakeStorageService::refusedPort()) +
        "/partners.do?";
    OmbrelAccount account(settings(refused));
    try {
        account.login("anna", "se&cr+t");
        FAIL() << "a refused connection logged in";
    } catch (const online::NubiloException& failure) {
        // Nothing accepts connections on the refused port, so libcurl reports a failed connection,
        // one of the two results that give 8.
        EXPECT_EQ(failure.getCode(), 8);
    }
}

TEST_F(OmbrelAccountTest, AnUntrustedOrMisnamedCertificateIsRefused) {
    // The first certificate does not chain to the test authority, the second does not name the
    // host being called, so the peer check and the host name check are each put to the test.
    for (const auto& identity :
         {certificates.UntrustedServerFile(), certificates.OtherHostServerFile()}) {
        FakeAccountService impostor(identity, testing::kTestWebKey);
        impostor.addAccount("anna", "se&cr+t");
        OmbrelAccount account(settings(impostor.serviceUrl()));
        try {
            account.login("anna", "se&cr+t");
            ADD_FAILURE() << "logged in at " << identity;
        } catch (const online::NubiloException&) {
            // A NubiloException would mean a failed connection or an answer that was read, but a
            // refused certificate must surface as a std::runtime_error.
            ADD_FAILURE() << "refused as unreachable";
        } catch (const std::runtime_error& failure) {
            EXPECT_EQ(std::string(failure.what()).rfind("Ombrel createAccount CURL say : ", 0), 0u);
            EXPECT_EQ(std::string(failure.what()).find("se%26"), std::string::npos);
        }
        // The handshake fails before the GET is written, so the query with the password does not
        // leave the client.
        EXPECT_TRUE(impostor.queries().empty()) << "the password reached " << identity;
    }
}

TEST_F(OmbrelAccountTest, PlainHttpIsNeverSpoken) {
    loopback::HttpServer plain;
    OmbrelAccount account(
        settings("http://127.0.0.1:" + std::to_string(plain.port()) + "/partners.do?"));
    // The address is well formed and the server is listening; only the restriction to https makes
    // the transfer fail, before any request is made.
    EXPECT_THROW(account.login("anna", "se&cr+t"), std::runtime_error);
    EXPECT_TRUE(plain.Requests().empty());
}

TEST_F(OmbrelAccountTest, AnUnmappedLanguageOrEmptyParametersRaiseNothing) {
    auto account = client();
    account->login("anna", "se&cr+t");
    EXPECT_NO_THROW(account->getParameters("xx"));
    EXPECT_EQ(lastQuery(), "/partners.do?method=getParameters&partnerId=Tolvane");
    EXPECT_TRUE(account->setUserParameters(
        {{"productId:", ""}, {"productVID:", ""}, {"productPID:", ""}}, "xx"));
    // With all three values empty the pair is still sent and signed, with nothing after the equals
    // sign. "xx" maps to no locale, so the stamp follows at once.
    EXPECT_NE(lastQuery().find("&parameters=&data="), std::string::npos);
    EXPECT_TRUE(service.refusals().empty());
    // An empty value is left out of both texts.
    account->setUserParameters({{"productId:", "T"}, {"productVID:", ""}, {"productPID:", "P"}},
                               "GE");
    // productVID is missing without leaving a stray separator. "GE" maps to de-DE, and the
    // language pair stands between the parameters and the stamp.
    EXPECT_NE(lastQuery().find("&parameters=productId:T;productPID:P&language=de%2DDE&data="),
              std::string::npos);
    EXPECT_TRUE(service.refusals().empty());
    for (const auto& [missing, text] : std::vector<std::pair<std::string, std::string>>{
             {"productId:", "productId not found"},
             {"productVID:", "productVID not found"},
             {"productPID:", "productPID not found"}}) {
        ParameterMap map{{"productId:", "a"}, {"productVID:", "b"}, {"productPID:", "c"}};
        // One required key is taken out at a time, and the exception must name exactly that key,
        // without its colon.
        map.erase(missing);
        try {
            account->setUserParameters(map, "");
            ADD_FAILURE() << missing;
        } catch (const std::invalid_argument& failure) {
            EXPECT_EQ(std::string(failure.what()), text);
        }
    }
}

TEST_F(OmbrelAccountTest, AParameterWithoutKeyIsStoredUnderTheEmptyKey) {
    loopback::HttpServer server(
        [](const loopback::Request&) {
            return loopback::Answer("200 OK", "<result><parameter> v </parameter>"
                                              "<parameter key=' k '>1</parameter>"
                                              "<parameter key='k'>2</parameter></result>");
        },
        certificates.ServerFile());
    OmbrelAccount account(
        settings("https://127.0.0.1:" + std::to_string(server.port()) + "/partners.do?"));
    // Keys and texts are trimmed, so ' k ' and 'k' are the same key and the later value "2"
    // replaces "1".
    EXPECT_EQ(account.getParameters(""), (ParameterMap{{"", "v"}, {"k", "2"}}));
}

TEST_F(OmbrelAccountTest, HostileRepliesAreRefused) {
    // The huge reply is 2 MiB, over the 1 MiB limit, and breaks off the transfer. The two nested
    // ones exceed the parser's depth and yield no result element. The redirect is not followed and
    // fails as a 302.
    const std::vector<std::pair<std::string, std::string>> replies = {
        {"huge", "<result><uat>" + std::string(2 << 20, 'x') + "</uat></result>"},
        {"nested", std::string(50000, '<') + "result>"},
        {"nested result", "<result>" +
                              [] {
                                  std::string deep;
                                  for (int level = 0; level < 5000; ++level)
                                      deep += "<a>";
                                  return deep;
                              }() +
                              "</result>"},
        {"redirect", ""},
    };
    for (const auto& [name, body] : replies) {
        loopback::HttpServer server(
            [name = name, body = body](const loopback::Request&) {
                if (name == "redirect")
                    return loopback::Answer("302 Found", "", {"Location: https://127.0.0.1:1/"});
                return loopback::Answer("200 OK", body);
            },
            certificates.ServerFile());
        OmbrelAccount account(
            settings("https://127.0.0.1:" + std::to_string(server.port()) + "/partners.do?"));
        EXPECT_ANY_THROW(account.login("anna", "se&cr+t")) << name;
        EXPECT_EQ(account.getUat(), "") << name;
        // Exactly one request: the client neither repeats a refused exchange nor calls the server
        // again.
        EXPECT_EQ(server.Requests().size(), 1u) << name;
    }
}

TEST_F(OmbrelAccountTest, NoTraceLineHoldsThePasswordTheTokenOrTheQuery) {
    std::ostringstream trace;
    // Set before the client is created, so that the constructor's trace is captured too.
    dbg::setTraceStream(&trace);
    auto account = client();
    account->login("anna", "se&cr+t");
    service.setParameter("AUTOLOGIN_URL", "https://x/");
    account->getParameters("");
    service.failNext("ACCOUNT_EXPIRED");
    EXPECT_THROW(account->login("anna", "se&cr+t"), online::NubiloException);
    // The stream is a local of this test, so tracing must let go of it before the test returns.
    dbg::setTraceStream(nullptr);
    const std::string text = trace.str();
    // Shows that something was traced at all; without it, the checks for absent texts would pass
    // on an empty trace. The password is looked for both as typed and as encoded in the query.
    EXPECT_NE(text.find("login"), std::string::npos);
    for (const char* secret : {"se&cr+t", "se%26cr", "u/1", "scred", "partners.do"})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
}

} // namespace
} // namespace tvn::ombrel
