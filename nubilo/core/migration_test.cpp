/*
 * Drives the migration through its real dialogs against a loopback HTTPS server that checks
 * signatures and enciphers its answers as the plug-in expects. Each flow test first registers what
 * to do when a dialog appears, then calls RunMigration, which blocks while those handlers click
 * through it. The engine is replaced by a double that records calls and can be made to fail. The
 * last tests check the query, the nonce and the deciphering without any dialog.
 */
#include "nubilo/core/migration.h"

#include "nubilo/core/page_opener.h"
#include "nubilo/core/plugin_state.h"
#include "nubilo/core/plugin_texts.h"
#include "nubilo/core/test_support/dialog_reading.h"
#include "nubilo/core/test_support/facade_double.h"
#include "platform/registry/test_support/scoped_test_registry.h"
#include "platform/text/encoding.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/toolbox/crypto/crypto_engine.h"
#include "tessaro/toolbox/crypto/digests.h"
#include "tessaro/toolbox/web/web_download.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <set>
#include <thread>

namespace {

using nubilo::testing::ItemText;


using nubilo::Text;
using nubilo::testing::FacadeDouble;
using tvn::loopback::Answer;
using tvn::loopback::HttpServer;
using tvn::loopback::Reply;
using tvn::loopback::Request;

// Used on both sides: SetUp puts it in the plug-in's settings and MigrationService recomputes the
// signature with it.
const std::string SigningText = "test-signing-text-of-sixty-printable-characters-0123456789AB";
constexpr unsigned char Key[16] = {0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76, 0x87,
                                   0x98, 0xa9, 0xba, 0xcb, 0xdc, 0xed, 0xfe, 0x0f};

// Writes lower-case digits, whereas the query escapes are upper-case; the plug-in's decoder reads
// either.
std::string Hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : bytes) {
        text += digits[static_cast<unsigned char>(c) >> 4];
        text += digits[static_cast<unsigned char>(c) & 0x0F];
    }
    return text;
}

// Works in two calls: the first, without a buffer, only obtains the cipher length, and the second
// fills a string of that size. It uses the same key that SetUp stores in the settings, or the
// plug-in could not read the result.
std::string Enciphered(const std::string& clear) {
    CryptoEngine engine;
    engine.SetcKey(Key, 16);
    int length = 0;
    engine.EncodeAES(clear, nullptr, length);
    std::string cipher(static_cast<std::size_t>(length), '\0');
    engine.EncodeAES(clear, reinterpret_cast<unsigned char*>(cipher.data()), length);
    return cipher;
}

// Turns "J%F6rg" into four bytes, the second being 0xF6. An escape needs two characters after the
// '%'; a '%' nearer the end is copied as it stands.
std::string PercentDecoded(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            bytes += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own step moves past the '%'.
            i += 2;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// The migration service as the plug-in expects it: a signed GET, answered with the
// temporary password enciphered and written in hexadecimal.
Reply MigrationService(const Request& request, const std::string& temporaryPassword) {
    const std::string path = "/logiciel/migration/v10/?";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    if (request.target.rfind(path, 0) != 0)
        return Answer("404 Not Found", "");
    std::map<std::string, std::string> query;
    std::string rest = request.target.substr(path.size());
    // Cuts one pair off the front on each turn: "login=a&rad=5" gives login "a", leaves "rad=5",
    // then ends with an empty rest.
    while (!rest.empty()) {
        const auto amp = rest.find('&');
        const std::string pair = rest.substr(0, amp);
        const auto equal = pair.find('=');
        query[pair.substr(0, equal)] = pair.substr(equal + 1);
        rest = amp == std::string::npos ? "" : rest.substr(amp + 1);
    }
    // The signature was made over the unescaped bytes, so the login is decoded before the digest
    // is compared.
    const std::string login = PercentDecoded(query["login"]);
    if (Md5DigestHex(login + SigningText + query["rad"]) != query["scred"])
        return Answer("403 Forbidden", "bad signature");
    return Answer("200 OK", Hex(Enciphered(temporaryPassword)));
}

// Holds what the flow tests share. The order of the members matters: the certificates are written
// to the temporary folder, so folder_ has to be declared before certificates_.
class MigrationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset comes first, since the settings filled in below belong to the state it clears.
        nubilo::ResetPluginState();
        GetLocalization().SetLanguage(1);
        // The host name takes part in the certificate check, so it has to agree with the identity
        // the server presents.
        nubilo::Settings().supportSite = u"https://localhost";
        nubilo::Settings().signingText = SigningText;
        std::memcpy(nubilo::Settings().migrationKey.data(), Key, 16);
        SetTrustedCertificatesFile(certificates_.AuthorityFile());
        SetDownloadTimeoutsForTests(std::chrono::milliseconds(3000));
    }
    // The trusted authority and the timeouts live outside the fixture and would otherwise carry
    // over into later tests.
    void TearDown() override {
        SetTrustedCertificatesFile({});
        SetDownloadTimeoutsForTests(std::chrono::milliseconds(0));
    }

    // Starts the service under the given identity and points the plug-in to its port. The caller
    // must keep the returned pointer for as long as requests may come. The password is captured by
    // copy because the handler outlives this call.
    std::unique_ptr<HttpServer> Service(const std::filesystem::path& identity, std::string password = "Tmp-4711") {
        auto server = std::make_unique<HttpServer>(
            [password](const Request& request) { return MigrationService(request, password); }, identity);
        nubilo::Settings().migrationPort = server->port();
        return server;
    }

    // Waits up to ten seconds for a condition while still dispatching messages. Sleeping alone
    // would never end the wait, because the worker's result reaches the dialog through the message
    // queue. On a timeout the assertion leaves only this function, and the caller goes on.
    void PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline);
            driver_.RunUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Must be called before RunMigration, which does not return while the dialog is open.
    void AcceptTerms() {
        driver_.WhenDialogAppears(115, [&](HWND dialog) {
            // OK stays disabled until the box is ticked, so the order of the two clicks below
            // matters.
            EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog, 1057)));
            ASSERT_TRUE(driver_.ClickItem(dialog, 1055));
            ASSERT_TRUE(driver_.ClickItem(dialog, 1057));
        });
    }

    // Dialog 116: waits for the request, reads the password shown, then "I'm Done".
    void ReadPassword(std::u16string& shown) {
        driver_.WhenDialogAppears(116, [&](HWND dialog) {
            // The second condition ends the wait when a failed request closes the dialog without a
            // password.
            PumpUntil([&] { return !ItemText(dialog, 1063).empty() || !IsWindowVisible(dialog); });
            shown = ItemText(dialog, 1063);
            // The intro is back as soon as the password shows, since one handler fills the field,
            // restores the texts and enables the buttons.
            EXPECT_EQ(ItemText(dialog, 1059), Text(4678));
            EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, 1060)));
            if (IsWindowVisible(dialog))
                driver_.ClickItem(dialog, 1060);
        });
    }

    // Button 1010 goes back, 1065 is yes and 1066 is no.
    void Answer117(int button) {
        driver_.WhenDialogAppears(117, [&, button](HWND dialog) {
            EXPECT_EQ(ItemText(dialog, 1067), Text(4680));
            ASSERT_TRUE(driver_.ClickItem(dialog, button));
        });
    }

    platform::testing::TestDriver driver_;
    FacadeDouble facade_;
    tvn::testfiles::TemporaryFolder folder_;
    tvn::loopback::TestCertificates certificates_{folder_.path()};
    platform::ScopedTestRegistry registry_;
};

// Follows the full path to "no", the one answer that hands the password to the caller, and checks
// that field, buffer and engine all receive it.
TEST_F(MigrationTest, NoWritesTheTemporaryPasswordAndAnswersSeven) {
    auto service = Service(certificates_.ServerFile());
    std::u16string shown;
    AcceptTerms();
    ReadPassword(shown);
    Answer117(1066);
    char answer[520];
    // With no zero in the buffer beforehand, the string comparison passes only if RunMigration
    // writes the closing zero itself.
    std::memset(answer, '#', sizeof(answer));
    EXPECT_EQ(nubilo::RunMigration(u"ann@example.org", answer, nullptr), 7);
    EXPECT_STREQ(answer, "Tmp-4711");
    EXPECT_EQ(shown, u"Tmp-4711");
    EXPECT_EQ(service->Requests().size(), 1U);
    EXPECT_EQ(nubilo::State().onlineProvider, 2);
    EXPECT_EQ(facade_.TextsPassed("SetCredentials"), (std::vector<std::u16string>{u"ann@example.org", u"Tmp-4711"}));
    // The provider, the initialization and the domain have to reach the engine in this order,
    // ahead of the credentials.
    const auto calls = facade_.Calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"SetOnlineProvider", "InitializeKessaro", "SetBaseDomainName"}));
    EXPECT_EQ(nubilo::State().currentDialog, nullptr);
}

// Of 600 characters 519 are kept, index 519 takes the zero, and index 520, one past the promised
// 520 bytes, must keep its '#'.
TEST_F(MigrationTest, ALongTemporaryPasswordIsCutToTheAnswerBuffer) {
    auto service = Service(certificates_.ServerFile(), std::string(600, 'p'));
    std::u16string shown;
    AcceptTerms();
    ReadPassword(shown);
    Answer117(1066);
    char answer[521];
    std::memset(answer, '#', sizeof(answer));
    EXPECT_EQ(nubilo::RunMigration(u"ann@example.org", answer, nullptr), 7);
    EXPECT_EQ(std::string(answer), std::string(519, 'p'));
    EXPECT_EQ(answer[520], '#');
}

// The password and confirmation dialogs each appear twice, so each gets two handlers, registered
// in the order of the rounds. The second password has to come from the worker's stored answer,
// which the request count of one proves.
TEST_F(MigrationTest, BackThenYesMakesOneRequestAndShowsTheSamePasswordAgain) {
    auto service = Service(certificates_.ServerFile());
    std::u16string first;
    std::u16string second;
    std::vector<std::string> opened;
    // The opener refers to a local vector, so it is removed again after the flow.
    nubilo::SetPageOpener([&](const std::string& address) {
        opened.push_back(address);
        return true;
    });
    AcceptTerms();
    // The account page is the engine's, opened from the password dialog.
    driver_.WhenDialogAppears(116, [&](HWND dialog) {
        PumpUntil([&] { return !ItemText(dialog, 1063).empty(); });
        first = ItemText(dialog, 1063);
        ASSERT_TRUE(driver_.ClickItem(dialog, 1061));
        ASSERT_TRUE(driver_.ClickItem(dialog, 1060));
    });
    Answer117(1010);
    ReadPassword(second);
    Answer117(1065);
    char answer[520] = "untouched";
    EXPECT_EQ(nubilo::RunMigration(u"ann@example.org", answer, nullptr), 6);
    nubilo::SetPageOpener(nullptr);
    EXPECT_EQ(opened, std::vector<std::string>{"https://service.example/page"});
    // "Yes" leaves the caller's buffer as it was.
    EXPECT_STREQ(answer, "untouched");
    EXPECT_EQ(first, u"Tmp-4711");
    EXPECT_EQ(second, u"Tmp-4711");
    EXPECT_EQ(service->Requests().size(), 1U);
    const auto calls = facade_.Calls();
    // One call for each round: the engine is set up again after "back".
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetOnlineProvider"), 2);
}

// Refusal returns before the engine is called or the provider is set, so the provider keeps the 1
// it has after the reset.
TEST_F(MigrationTest, RefusedTermsAnswerTwoAfterTheMessageAndKeepTheProvider) {
    driver_.WhenDialogAppears(115, [&](HWND dialog) { ASSERT_TRUE(driver_.ClickItem(dialog, 1058)); });
    driver_.WhenDialogAppears(118, [&](HWND dialog) {
        EXPECT_EQ(ItemText(dialog, 1068), Text(4677));
        driver_.ClickItem(dialog, IDOK);
    });
    char answer[520] = "untouched";
    EXPECT_EQ(nubilo::RunMigration(u"ann@example.org", answer, nullptr), 2);
    EXPECT_EQ(nubilo::State().onlineProvider, 1);
    EXPECT_TRUE(facade_.Calls().empty());
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

// The HTTP status travels from the worker to the message box in hexadecimal: 500 is 0x1f4. The
// password dialog closes by itself here, so its handler only pumps messages until it is gone.
TEST_F(MigrationTest, AFailedRequestAnswersFiveWithTheStatusInTheMessage) {
    HttpServer service([](const Request&) { return Answer("500 Internal Server Error", "oops"); },
                       certificates_.ServerFile());
    nubilo::Settings().migrationPort = service.port();
    AcceptTerms();
    driver_.WhenDialogAppears(116, [&](HWND dialog) { PumpUntil([&] { return !IsWindowVisible(dialog); }); });
    driver_.WhenDialogAppears(118, [&](HWND dialog) {
        EXPECT_EQ(ItemText(dialog, 1068), Text(1302) + u"(0x000001f4)");
        EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, 1071)));
        driver_.ClickItem(dialog, IDOK);
    });
    char answer[520] = "untouched";
    EXPECT_EQ(nubilo::RunMigration(u"ann@example.org", answer, nullptr), 5);
    EXPECT_STREQ(answer, "untouched");
    EXPECT_EQ(nubilo::State().onlineProvider, 2);
}

// The temporary password must never come from a peer the plug-in cannot trust.
TEST_F(MigrationTest, AnUntrustedOrMisnamedServerIsRefused) {
    // One server has a certificate from an authority that is not trusted, the other a certificate
    // for another host name. Both have to fail in the TLS handshake, so the service sees no
    // request at all.
    for (const auto& identity : {certificates_.UntrustedServerFile(), certificates_.OtherHostServerFile()}) {
        auto service = Service(identity);
        AcceptTerms();
        driver_.WhenDialogAppears(116, [&](HWND dialog) { PumpUntil([&] { return !IsWindowVisible(dialog); }); });
        std::u16string message;
        driver_.WhenDialogAppears(118, [&](HWND dialog) {
            message = ItemText(dialog, 1068);
            driver_.ClickItem(dialog, IDOK);
        });
        char answer[520] = "untouched";
        EXPECT_EQ(nubilo::RunMigration(u"ann@example.org", answer, nullptr), 5);
        EXPECT_STREQ(answer, "untouched");
        EXPECT_TRUE(service->Requests().empty());
        // The status is negative because no HTTP answer came; -3 printed as 32 unsigned bits is
        // 0xfffffffd.
        EXPECT_EQ(message, Text(1302) + u"(0xfffffffd)");
    }
}

// The pointers are checked before the terms are shown, yet the provider is still set to 2.
TEST_F(MigrationTest, ANullLoginOrBufferAnswersFiveWithoutADialog) {
    char answer[520] = {};
    EXPECT_EQ(nubilo::RunMigration(nullptr, answer, nullptr), 5);
    EXPECT_EQ(nubilo::RunMigration(u"ann", nullptr, nullptr), 5);
    EXPECT_TRUE(driver_.DialogsShown().empty());
    EXPECT_EQ(nubilo::State().onlineProvider, 2);
}

// The double fails at the second engine call, before the password dialog opens, so only the terms
// need a handler. The error has to end as result 5 and not leave RunMigration.
TEST_F(MigrationTest, AnEngineErrorDuringTheFlowAnswersFive) {
    facade_.failingFunction = "InitializeKessaro";
    AcceptTerms();
    char answer[520] = "untouched";
    EXPECT_EQ(nubilo::RunMigration(u"ann@example.org", answer, nullptr), 5);
    EXPECT_EQ(nubilo::State().currentDialog, nullptr);
}

// An HTTPS request through a proxy starts with CONNECT naming the target host and port. The proxy
// refuses with 502, so no service has to run behind it.
TEST_F(MigrationTest, TheRequestGoesThroughTheProxyOfTheInternetSettings) {
    HttpServer proxy([](const Request&) { return Answer("502 Bad Gateway", ""); });
    const std::string seed = "Windows Registry Editor Version 5.00\n\n"
                             "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
                             "\"ProxyEnable\"=dword:00000001\n"
                             "\"ProxyServer\"=\"127.0.0.1:" + std::to_string(proxy.port()) + "\"\n";
    ASSERT_TRUE(platform::SeedRegistry(seed));
    const MigrationProxy found = ReadMigrationProxy();
    EXPECT_EQ(found.host, "127.0.0.1");
    EXPECT_EQ(found.port, proxy.port());
    // Nothing needs to listen on this port; it only has to show up in the CONNECT target.
    nubilo::Settings().migrationPort = 4431;
    OnlineMigrationServiceProcessor worker(u"ann");
    worker.Start();
    // Waits for the thread to finish, so that the proxy's record and the worker's status are
    // final.
    worker.Stop(INFINITE);
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests.front().method, "CONNECT");
    EXPECT_EQ(requests.front().target, "localhost:4431");
    std::string out;
    // The 502 belongs to the proxy and not to the service, so the worker reports a negative status
    // instead.
    EXPECT_LT(worker.DecodeAnswer(out), 0);
}

// The first seed names a server but has the proxy switched off, so the host stays empty. The
// second switches it on with no port given, which yields 80.
TEST_F(MigrationTest, ADisabledProxyIsNotUsed) {
    ASSERT_TRUE(platform::SeedRegistry(
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
        "\"ProxyEnable\"=dword:00000000\n\"ProxyServer\"=\"proxy.example:8080\"\n"));
    EXPECT_EQ(ReadMigrationProxy().host, "");
    ASSERT_TRUE(platform::SeedRegistry(
        "Windows Registry Editor Version 5.00\n\n"
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n"
        "\"ProxyEnable\"=dword:00000001\n\"ProxyServer\"=\"proxy.example\"\n"));
    EXPECT_EQ(ReadMigrationProxy().host, "proxy.example");
    EXPECT_EQ(ReadMigrationProxy().port, 80);
}

// Runs without the fixture and therefore resets the state itself. Each umlaut is one byte in
// Windows-1252, hence "%F6" and "%FC" rather than UTF-8 pairs; space, '@' and '.' are escaped too.
// The expected digest is taken over the unescaped bytes.
TEST(MigrationRequest, TheLoginIsSignedInWindows1252AndEscapedByte) {
    nubilo::ResetPluginState();
    nubilo::Settings().signingText = SigningText;
    const std::string query = MigrationQuery(u"J\u00f6rg M\u00fcller@x.example", 1234);
    const std::string ansi = "J\xf6rg M\xfcller@x.example";
    EXPECT_EQ(query, "login=J%F6rg%20M%FCller%40x%2Eexample&scred=" + Md5DigestHex(ansi + SigningText + "1234") +
                         "&rad=1234");
}

// With 32768 possible values, 200 draws are expected to repeat less than once on average, so
// asking for more than 150 different ones leaves ample room for chance.
TEST(MigrationRequest, TheNonceComesFromTheSystemsRandomSourceInItsRange) {
    std::set<int> seen;
    for (int draw = 0; draw < 200; ++draw) {
        const int nonce = MigrationNonce();
        EXPECT_GE(nonce, 0);
        EXPECT_LE(nonce, 32767);
        seen.insert(nonce);
    }
    // Two draws within one second differ: a time seed would repeat.
    EXPECT_GT(seen.size(), 150U);
}

// Covers one block and, with 20 characters, more than one. The failures are an odd digit count
// (one digit too many, or a cut at 33), 30 digits that make only 15 bytes, an empty text, and 32
// characters of the right length that are not hexadecimal.
TEST(MigrationAnswer, OnlyWholeBlocksOfHexadecimalDigitsDecode) {
    const std::string good = Hex(Enciphered("Tmp-4711"));
    EXPECT_EQ(DecodeMigrationAnswer(good, Key), "Tmp-4711");
    EXPECT_EQ(DecodeMigrationAnswer(Hex(Enciphered(std::string(20, 'p'))), Key), std::string(20, 'p'));
    EXPECT_EQ(DecodeMigrationAnswer(good + "0", Key), "");
    EXPECT_EQ(DecodeMigrationAnswer(Hex(Enciphered(std::string(20, 'p'))).substr(0, 33), Key), "");
    EXPECT_EQ(DecodeMigrationAnswer(good.substr(0, 30), Key), "");
    EXPECT_EQ(DecodeMigrationAnswer("", Key), "");
    EXPECT_EQ(DecodeMigrationAnswer(std::string(32, 'z'), Key), "");
}

} // namespace
