/*
 * Drives the update client against a TLS server on the local machine that answers its query and
 * serves downloads with their signatures. The first tests cover the query, the answer's fields,
 * failing services and the message pumping of the constructor; the later ones cover which
 * downloads are kept and where. The client asks during construction, so a test prepares the
 * service before it makes a client. Host, trusted authority and signing certificates are
 * process-wide, and the fixture sets and resets them.
 */
#include "tessaro/update/auto_update.h"

#include "platform/places/places.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/win32/process_launch.h"
#include "tessaro/toolbox/web/web_download.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/code_signing.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

namespace fs = std::filesystem;
using tvn::loopback::Answer;
using tvn::loopback::HttpServer;
using tvn::loopback::Reply;
using tvn::loopback::Request;
using tvn::loopback::ResponseHead;
using tvn::loopback::SignDetached;
using tvn::loopback::TestCertificates;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;

namespace {

// Marks a request as the query, for the service's routing as well as for the counts in the tests.
const std::string kQueryPath = "/logiciel/update/v18/";

// A program that records the arguments it was started with beside itself.
const std::string kRecordingScript = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\n";

// A complete answer with the given URL; an empty one means that no update is offered. It holds two
// campaigns in "fr", ids 3 and 5, around one in "en", so the choice between equals can be tested.
std::string AnswerWith(const std::string& downloadUrl) {
    return "<?xml version=\"1.0\"?>\n<answer>\n"
           "<urlUpdate>" + downloadUrl + "</urlUpdate>\n"
           "<homePage>https://home.example/start</homePage>\n"
           "<provider>2</provider>\n"
           "<campain langCampain=\"fr\"><idCampain>3</idCampain><urlCampain>https://c.example/fr1"
           "</urlCampain><titleCampain>Premier</titleCampain></campain>\n"
           "<campain langCampain=\"en\"><idCampain>4</idCampain><urlCampain>https://c.example/en"
           "</urlCampain><titleCampain>English</titleCampain></campain>\n"
           "<campain langCampain=\"fr\"><idCampain>5</idCampain><urlCampain>https://c.example/fr2"
           "</urlCampain><titleCampain>Second</titleCampain></campain>\n"
           "</answer>\n";
}

// The update service: its answer to the query, and files with their
// signatures (the target + ".p7s") for the downloads.
class UpdateService {
public:
    explicit UpdateService(const fs::path& identity)
        : server_([this](const Request& request) { return Route(request); }, identity) {}

    void SetAnswer(Reply reply) {
        std::lock_guard guard(lock_);
        answer_ = std::make_unique<Reply>(std::move(reply));
    }
    // The target is the request's whole path with its leading slash, compared exactly. A signature
    // is entered as a file of its own.
    void SetFile(const std::string& target, const std::string& bytes) {
        std::lock_guard guard(lock_);
        files_[target] = bytes;
    }
    HttpServer& server() { return server_; }
    std::string Base() const { return "https://127.0.0.1:" + std::to_string(server_.port()); }
    std::size_t QueryCount() const {
        std::size_t count = 0;
        for (const Request& request : server_.Requests())
            count += request.target.starts_with(kQueryPath);
        return count;
    }

private:
    // The query's answer goes first, then the files. Whatever was not entered gives 404, which is
    // how a test leaves out a program or its signature.
    Reply Route(const Request& request) {
        std::lock_guard guard(lock_);
        if (request.target.starts_with(kQueryPath) && answer_)
            return *answer_;
        if (auto file = files_.find(request.target); file != files_.end())
            return Answer("200 OK", file->second);
        return Answer("404 Not Found", "not here");
    }

    std::mutex lock_;
    std::unique_ptr<Reply> answer_;
    std::map<std::string, std::string> files_;
    // Declared last, so it is built after the lock and tables that its handler uses, and destroyed
    // before them.
    HttpServer server_;
};

class AutoUpdateTest : public ::testing::Test {
protected:
    // Relies on the members' order: the certificates are written into the temporary folder, and
    // the service needs its certificate file to start.
    AutoUpdateTest() : certificates_(temp_.path() / "certificates"), service_(certificates_.ServerFile()) {
        // The test authority is trusted twice, here for the TLS connection and below for the
        // signatures on downloads; the two settings are independent.
        SetTrustedCertificatesFile(certificates_.AuthorityFile());
        SetDownloadTimeoutsForTests(std::chrono::seconds(10));
        SetUpdateHost("127.0.0.1:" + std::to_string(service_.server().port()));
        SetUpdateSigningCertificates(certificates_.AuthorityFile());
        fs::create_directories(temp_.path() / "downloads");
    }
    // These settings would otherwise carry over into later tests and point at a server and files
    // that are gone.
    ~AutoUpdateTest() override {
        SetTrustedCertificatesFile({});
        SetDownloadTimeoutsForTests(std::chrono::milliseconds(0));
        SetUpdateHost(TESSARO_UPDATE_HOST_FOR_TESTS);
        SetUpdateSigningCertificates({});
    }

    std::unique_ptr<AutoUpdate_v1_8> NewClient() {
        // One test spells out the query that these values give, so a change here has to be made
        // there too.
        return std::make_unique<AutoUpdate_v1_8>(2, "v9.1.18359", "aff", "0781", "5567");
    }
    std::u16string Downloads() const { return platform::ToWindowsPath(temp_.path() / "downloads"); }
    fs::path Downloaded(const std::string& name) const { return temp_.path() / "downloads" / name; }

    TemporaryFolder temp_;
    TestCertificates certificates_;
    UpdateService service_;
};

TEST_F(AutoUpdateTest, QuerySendsTheParametersInOrderEachValuePercentEncoded) {
    service_.SetAnswer(Answer("200 OK", AnswerWith("")));
    // The values hold characters that would change the query if sent raw: "&x=1" would start
    // another parameter, "#" would end the query, and "%" itself must become "%25". The last value
    // is one byte above 127, sent as "%E9".
    AutoUpdate_v1_8 client(256, "v9.1 beta&x=1", "a/b#c?d", "07%81", "\xE9");
    const std::vector<Request> requests = service_.server().Requests();
    // Constructing the client sends exactly one request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, "/logiciel/update/v18/?protocol=1.8&product=256"
                                  "&version=v9.1%20beta%26x%3D1&affiliate=a%2Fb%23c%3Fd"
                                  "&vid=07%2581&pid=%E9");
}

TEST_F(AutoUpdateTest, KeepsTheAnswersFieldsAndOffersCampaignsByLanguage) {
    service_.SetAnswer(Answer("200 OK", AnswerWith("https://dl.example/new/setup.zip")));
    const auto client = NewClient();
    EXPECT_EQ(client->GetRequestResult(), 0);
    bool update = false;
    EXPECT_EQ(client->ShouldIUpdate(update), 0);
    EXPECT_TRUE(update);
    std::string url;
    client->GetDownloadURL(url);
    EXPECT_EQ(url, "https://dl.example/new/setup.zip");
    std::u16string text;
    client->GetHomePage(text);
    EXPECT_EQ(text, u"https://home.example/start");
    client->GetOnlineProviderFromUpdate(text);
    EXPECT_EQ(text, u"2");

    struct Case {
        std::string language;
        int id;
        std::string url, title;
    };
    const std::vector<Case> cases = {
        {"fr", 3, "https://c.example/fr1", "Premier"}, // the first of two wins
        {"en", 4, "https://c.example/en", "English"},
        {"FR", 0, "", ""}, // languages compare exactly
        {"de", 0, "", ""},
        {"", 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // Filled beforehand, so the cases without a match prove that the outputs are cleared and
        // not just left alone.
        std::string campaignUrl = "left over";
        std::string title = "left over";
        int id = -1;
        EXPECT_EQ(client->GetMarketingCampain(c.language, campaignUrl, id, title), 0);
        EXPECT_EQ(id, c.id);
        EXPECT_EQ(campaignUrl, c.url);
        EXPECT_EQ(title, c.title);
    }
}

TEST_F(AutoUpdateTest, FailedRequestsLeaveTheInitialAnswer) {
    struct Case {
        const char* name;
        Reply reply;
    };
    // A full, valid answer with an offer: had the client read the body of a failed reply, an
    // update would show up below.
    const std::string answer = AnswerWith("https://dl.example/setup.zip");
    // In both cut replies the first 80 characters end inside the closing tag of urlUpdate, after
    // the complete URL. A reader content with partial XML would therefore take the URL.
    const std::vector<Case> cases = {
        {"not found", Answer("404 Not Found", answer)},
        {"server error", Answer("500 Internal Server Error", answer)},
        {"cut before its length",
         Reply().Send(ResponseHead("200 OK", {}, answer.size()) + answer.substr(0, 80)).Cut()},
        {"cut without a length",
         Reply().Send(ResponseHead("200 OK", {}, 0, false) + answer.substr(0, 80))},
        {"html error page", Answer("200 OK", "<html><body><p>down for maintenance<br></body></html>")},
        {"reset", Reply().Reset()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_.SetAnswer(c.reply);
        const auto client = NewClient();
        // The client reports the same code for all of these causes.
        EXPECT_EQ(client->GetRequestResult(), CodeUpdateThreadFailed);
        // Starts as true, so that the false below must come from the client.
        bool update = true;
        client->ShouldIUpdate(update);
        EXPECT_FALSE(update);
        std::u16string home = u"x";
        std::u16string provider;
        client->GetHomePage(home);
        client->GetOnlineProviderFromUpdate(provider);
        EXPECT_EQ(home, u"");
        // The value a client starts with, kept because no answer was decoded.
        EXPECT_EQ(provider, u"1");
        std::string url;
        std::string title;
        int id = -1;
        client->GetMarketingCampain("fr", url, id, title);
        EXPECT_EQ(id, 0);
        // Without an offered URL the download ends before anything is requested.
        EXPECT_EQ(client->DownloadLastestVersion(Downloads(), nullptr), CodeUpdateNoDownload);
    }
}

TEST_F(AutoUpdateTest, UnreachableOrUntrustedServiceLeavesTheInitialAnswer) {
    HttpServer untrusted(certificates_.UntrustedServerFile());
    // The content is a valid offer, so the certificate alone must stop the client.
    untrusted.On(kQueryPath, Answer("200 OK", AnswerWith("https://dl.example/setup.zip")));
    // The server is destroyed when the lambda returns, which leaves a port number that was free a
    // moment ago and has no listener.
    const int closedPort = [] {
        HttpServer gone;
        return gone.port();
    }();
    for (const int port : {static_cast<int>(untrusted.port()), closedPort}) {
        SCOPED_TRACE(port);
        SetUpdateHost("127.0.0.1:" + std::to_string(port));
        const auto client = NewClient();
        EXPECT_EQ(client->GetRequestResult(), CodeUpdateThreadFailed);
        // Asked again directly, the client gives the status itself, which the constructor had
        // folded into CodeUpdateThreadFailed.
        EXPECT_EQ(client->RequestServer(), -3);
        std::u16string provider;
        client->GetOnlineProviderFromUpdate(provider);
        EXPECT_EQ(provider, u"1");
        std::string url;
        client->GetDownloadURL(url);
        EXPECT_EQ(url, "");
    }
}

TEST_F(AutoUpdateTest, AnswerWithoutProviderKeepsTheOtherFields) {
    service_.SetAnswer(Answer("200 OK", "<a><urlUpdate>https://dl.example/s.zip</urlUpdate>"
                                        "<homePage>h</homePage><campain langCampain=\"fr\">"
                                        "<idCampain>9</idCampain></campain></a>"));
    const auto client = NewClient();
    // A second, direct request shows the decoding's own error code; the fields are decoded again
    // with the same result.
    EXPECT_EQ(client->RequestServer(), CodeAnswerXmlError);
    std::u16string provider = u"x";
    client->GetOnlineProviderFromUpdate(provider);
    // The failed read has replaced the initial "1" with an empty text, unlike a request that fails
    // before decoding.
    EXPECT_EQ(provider, u"");
    std::u16string home;
    client->GetHomePage(home);
    EXPECT_EQ(home, u"h");
    std::string url;
    std::string title;
    int id = 0;
    client->GetMarketingCampain("fr", url, id, title);
    // A campaign with nothing but a language and an id is kept all the same.
    EXPECT_EQ(id, 9);
}

LRESULT MarkPumped(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// A window procedure gets no pointer to the fixture, so the server is reached through this global,
// set for the duration of one test.
std::atomic<HttpServer*> pumpServer{nullptr};

LRESULT MarkPumped(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
        // Runs when the posted message is dispatched, and lets the held answer go.
        pumpServer.load()->OpenGate("pumped");
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The service answers only after a message posted to the constructing
// thread's window was dispatched: the constructor pumps while it waits.
TEST_F(AutoUpdateTest, ConstructingThreadKeepsDispatchingWhileTheQueryRuns) {
    WNDCLASSEXW description{};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = MarkPumped;
    description.lpszClassName = u"AutoUpdateTestWindow";
    RegisterClassExW(&description);
    // Created on the test's thread, the one that constructs the client. Messages posted to this
    // window are dispatched by that thread alone, hence only if the constructor pumps.
    const HWND window = CreateWindowExW(0, u"AutoUpdateTestWindow", u"", 0, 0, 0, 1, 1, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    pumpServer = &service_.server();
    service_.SetAnswer(Answer("200 OK", AnswerWith("https://dl.example/s.zip")));
    // This must match the exact query of NewClient. The reply waits for two gates: "posted" once
    // the message is in the queue, "pumped" once the window has handled it. A constructor that
    // merely blocked would not get its answer.
    service_.server().On("/logiciel/update/v18/?protocol=1.8&product=2&version=v9.1.18359"
                         "&affiliate=aff&vid=0781&pid=5567",
                         Reply().WaitForGate("posted").WaitForGate("pumped").Send(
                             ResponseHead("200 OK", {}, AnswerWith("https://dl.example/s.zip").size()) +
                             AnswerWith("https://dl.example/s.zip")));
    // A second thread is needed, because the test's own thread is held in the constructor until
    // the answer arrives.
    std::thread poster([&] {
        // Posted while the constructor waits: the query has reached the server.
        while (service_.QueryCount() == 0)
            std::this_thread::yield();
        PostMessageW(window, WM_USER, 0, 0);
        service_.server().OpenGate("posted");
    });
    const auto client = NewClient();
    // The thread uses locals of this test by reference, so it has to end before they go.
    poster.join();
    std::string url;
    client->GetDownloadURL(url);
    EXPECT_EQ(url, "https://dl.example/s.zip");
    DestroyWindow(window);
    pumpServer = nullptr;
}

// --- Downloads ----------------------------------------------------------------

class AutoUpdateDownloadTest : public AutoUpdateTest {
protected:
    // A client whose answer offers that URL.
    std::unique_ptr<AutoUpdate_v1_8> Offering(const std::string& url) {
        // The answer must be in place first, as the client asks while it is being constructed.
        service_.SetAnswer(Answer("200 OK", AnswerWith(url)));
        return NewClient();
    }
};

TEST_F(AutoUpdateDownloadTest, KeepsAProgramWhoseSignatureVerifiesAndOnlyThatOneRuns) {
    struct Case {
        const char* name;
        std::string signature; // empty: none published
        bool kept;
    };
    // Its signature is genuine but belongs to other bytes, which tells a check of the content from
    // a check of the signer alone.
    const std::string other = "#!/bin/sh\necho other\n";
    const std::vector<Case> cases = {
        {"signed by the publisher", SignDetached(kRecordingScript, certificates_.CodeSignerFile()),
         true},
        {"no signature", "", false},
        {"signature of other bytes", SignDetached(other, certificates_.CodeSignerFile()), false},
        {"signer of an unknown authority",
         SignDetached(kRecordingScript, certificates_.UntrustedCodeSignerFile()), false},
        {"signer not meant for code", SignDetached(kRecordingScript, certificates_.ServerFile()),
         false},
        {"not a signature", "garbage", false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name in each round, so a program or ".args" file kept from an earlier one cannot
        // make a later case pass.
        const std::string name = "setup" + std::to_string(++round) + ".sh";
        service_.SetFile("/dl/" + name, kRecordingScript);
        if (!c.signature.empty())
            service_.SetFile("/dl/" + name + ".p7s", c.signature);
        const auto client = Offering(service_.Base() + "/dl/" + name);
        const int result = client->DownloadLastestVersion(Downloads(), nullptr);
        std::u16string local;
        client->GetLocalURL(local);
        // The local path is set for refused downloads too, so it does not show that a file is
        // there.
        EXPECT_EQ(local, Downloads() + u"\\" + std::u16string(name.begin(), name.end()));
        // The signature is not kept beside the program, even when it was good.
        EXPECT_FALSE(fs::exists(Downloaded(name + ".p7s")));
        // What the caller does: run the file only when the download succeeded.
        if (result == 0) {
            // The downloaded file is given the right to execute before it is started.
            fs::permissions(Downloaded(name), fs::perms::owner_exec, fs::perm_options::add);
            pid_t child = 0;
            // "a b" holds a space to show that it arrives as one argument: the script writes one
            // line per argument, so two lines are expected.
            ASSERT_EQ(platform::LaunchProcess({Downloaded(name).string(), "--updated", "a b"},
                                              child),
                      0);
            EXPECT_EQ(platform::WaitForProcess(child), 0);
        }
        EXPECT_EQ(result == 0, c.kept);
        EXPECT_EQ(fs::exists(Downloaded(name)), c.kept);
        // Where nothing was started there is no such file, and it reads as empty.
        EXPECT_EQ(ReadWholeFile(Downloaded(name + ".args")), c.kept ? "--updated\na b\n" : "");
    }
}

TEST_F(AutoUpdateDownloadTest, AFailedOrRefusedDownloadLeavesThePreviousFileAsItWas) {
    const std::string signed_ = SignDetached(kRecordingScript, certificates_.CodeSignerFile());
    service_.SetFile("/dl/unsigned.sh", kRecordingScript);
    service_.SetFile("/dl/forged.sh", kRecordingScript);
    service_.SetFile("/dl/forged.sh.p7s", "garbage");
    // Just the signature is published for this name; the program itself gives 404. So the three
    // names cover a missing signature, a bad one and a missing program.
    service_.SetFile("/dl/lost.sh.p7s", signed_);
    service_.SetFile("/dl/good.sh", kRecordingScript);
    service_.SetFile("/dl/good.sh.p7s", signed_);
    const fs::path folder = temp_.path() / "downloads";
    for (const std::string name : {"unsigned.sh", "forged.sh", "lost.sh"}) {
        SCOPED_TRACE(name);
        // Emptied for each name, so that the count below sees this round's files and nothing else.
        fs::remove_all(folder);
        fs::create_directories(folder);
        tvn::testfiles::WriteWholeFile(folder / name, "previous version");
        // A file under the signature's plain name must survive as well, which it does because the
        // signature arrives under a temporary name.
        tvn::testfiles::WriteWholeFile(folder / (name + ".p7s"), "previous signature");
        const auto client = Offering(service_.Base() + "/dl/" + name);
        EXPECT_EQ(client->DownloadLastestVersion(Downloads(), nullptr), 1);
        EXPECT_EQ(ReadWholeFile(folder / name), "previous version");
        EXPECT_EQ(ReadWholeFile(folder / (name + ".p7s")), "previous signature");
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
            ++entries;
        // The two are the previous program and signature; a third entry would be a leftover
        // temporary file.
        EXPECT_EQ(entries, 2u) << "nothing of the download stays";
    }
    // The counterpart: with a good signature, a previous file of the same name is replaced.
    tvn::testfiles::WriteWholeFile(folder / "good.sh", "previous version");
    const auto client = Offering(service_.Base() + "/dl/good.sh");
    EXPECT_EQ(client->DownloadLastestVersion(Downloads(), nullptr), 0);
    EXPECT_EQ(ReadWholeFile(folder / "good.sh"), kRecordingScript);
}

TEST_F(AutoUpdateDownloadTest, RefusesUrlsThatAreNotHttpsOrNameNoFile) {
    HttpServer plain;
    // The plain server offers the program with a good signature, so that a refusal can come only
    // from the scheme.
    plain.On("/dl/setup.sh", Answer("200 OK", kRecordingScript));
    plain.On("/dl/setup.sh.p7s", Answer("200 OK", SignDetached(kRecordingScript,
                                                                certificates_.CodeSignerFile())));
    const std::string plainBase = "http://127.0.0.1:" + std::to_string(plain.port());
    // First come the wrong or absent schemes, one in capitals; then https URLs whose last part is
    // "..", empty or absent; and at the end one without a host.
    const std::vector<std::string> urls = {
        plainBase + "/dl/setup.sh",
        "HTTP://127.0.0.1:" + std::to_string(plain.port()) + "/dl/setup.sh",
        "ftp://127.0.0.1/dl/setup.sh",
        "127.0.0.1/dl/setup.sh",
        service_.Base() + "/..",
        service_.Base() + "/dl/",
        service_.Base() + "/dl/..",
        service_.Base(),
        "https://:" + std::to_string(service_.server().port()) + "/setup.sh",
    };
    for (const std::string& url : urls) {
        SCOPED_TRACE(url);
        const auto client = Offering(url);
        EXPECT_EQ(client->DownloadLastestVersion(Downloads(), nullptr), 1);
        EXPECT_TRUE(fs::is_empty(temp_.path() / "downloads"));
    }
    // No connection was even tried: the URL is judged before anything is fetched.
    EXPECT_TRUE(plain.Requests().empty());
    // The TLS service got the clients' queries and no request for a file, so the bad names were
    // refused before the transfer too.
    for (const Request& request : service_.server().Requests())
        EXPECT_TRUE(request.target.starts_with(kQueryPath)) << request.target;
}

TEST_F(AutoUpdateDownloadTest, RedirectionToPlainHttpIsNotFollowed) {
    HttpServer plain;
    // Program and signature are both valid behind the redirection, so a client that followed it
    // would succeed and fail this test.
    plain.On("/setup.sh", Answer("200 OK", kRecordingScript));
    plain.On("/setup.sh.p7s",
             Answer("200 OK", SignDetached(kRecordingScript, certificates_.CodeSignerFile())));
    const std::string plainBase = "http://127.0.0.1:" + std::to_string(plain.port());
    // The offered URL itself is https and passes the first check; the step down to http comes only
    // with the server's reply.
    service_.server().On("/dl/setup.sh", Answer("302 Found", "", {"Location: " + plainBase +
                                                                  "/setup.sh"}));
    service_.server().On("/dl/setup.sh.p7s",
                         Answer("302 Found", "", {"Location: " + plainBase + "/setup.sh.p7s"}));
    const auto client = Offering(service_.Base() + "/dl/setup.sh");
    EXPECT_EQ(client->DownloadLastestVersion(Downloads(), nullptr), 1);
    EXPECT_TRUE(plain.Requests().empty());
    EXPECT_FALSE(fs::exists(Downloaded("setup.sh")));
}

TEST_F(AutoUpdateDownloadTest, FileNameStaysInsideTheFolder) {
    const std::string signature = SignDetached(kRecordingScript, certificates_.CodeSignerFile());
    struct Case {
        std::string path; // as the URL gives it
        std::string kept; // the name in the folder
    };
    // The name is what follows the last slash or backslash, so "dl\..\..\deeper.sh" is stored as
    // "deeper.sh". These URLs are accepted, not refused, since a plain name is left.
    const std::vector<Case> cases = {
        {"dl/..\\escaped.sh", "escaped.sh"},
        {"dl\\..\\..\\deeper.sh", "deeper.sh"},
        {"plain.sh", "plain.sh"}, // a path without "/" is the name
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // What the server receives for the path: backslashes as they are.
        service_.SetFile("/" + c.path, kRecordingScript);
        // The suffix is added to the whole path, so the signature is requested from the same place
        // as the program.
        service_.SetFile("/" + c.path + ".p7s", signature);
        const auto client = Offering(service_.Base() + "/" + c.path);
        EXPECT_EQ(client->DownloadLastestVersion(Downloads(), nullptr), 0);
        EXPECT_EQ(ReadWholeFile(Downloaded(c.kept)), kRecordingScript);
    }
    // One and two levels above the download folder, where a file could land if the ".." parts were
    // followed.
    EXPECT_FALSE(fs::exists(temp_.path() / "escaped.sh"));
    EXPECT_FALSE(fs::exists(temp_.path().parent_path() / "deeper.sh"));
}

TEST_F(AutoUpdateDownloadTest, WithoutPublisherCertificatesNothingIsKept) {
    // Takes away the authority the fixture had set. The signature below would be good with it, so
    // the empty setting alone causes the refusal.
    SetUpdateSigningCertificates({});
    service_.SetFile("/setup.sh", kRecordingScript);
    service_.SetFile("/setup.sh.p7s", SignDetached(kRecordingScript, certificates_.CodeSignerFile()));
    const auto client = Offering(service_.Base() + "/setup.sh");
    EXPECT_EQ(client->DownloadLastestVersion(Downloads(), nullptr), 1);
    EXPECT_FALSE(fs::exists(Downloaded("setup.sh")));
}

} // namespace
