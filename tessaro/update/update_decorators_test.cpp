/*
 * Tests the decorators against a client with fixed answers, and the singleton against a loopback
 * server that plays the update service. The decorator tests vary the wrapped client or count its
 * calls to see which questions get through. The singleton tests point process-wide settings, the
 * trusted certificates and the update host, at the local server before the first GetInstance,
 * because building the chain already sends the query. They end by terminating the instance and
 * restoring those settings, so that later tests in the same process start clean.
 */
#include "tessaro/update/update_decorators.h"

#include "platform/places/places.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "tessaro/toolbox/web/web_download.h"
#include "tessaro/update/campaign_store.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

using tvn::loopback::Answer;
using tvn::loopback::HttpServer;
using tvn::loopback::Reply;
using tvn::loopback::Request;
using tvn::loopback::TestCertificates;
using tvn::testfiles::TemporaryFolder;

// A client with fixed answers that counts what it is asked.
class FixedClient : public IAutoUpdate {
public:
    int ShouldIUpdate(bool& update) override {
        ++asked;
        update = true;
        return 0;
    }
    int GetDownloadURL(std::string& url) override {
        url = "https://dl.example/s.zip";
        return 0;
    }
    int GetLocalURL(std::u16string& path) override {
        path = u"local";
        return 0;
    }
    // Not 0 like the other answers, so the forwarding test can tell a passed-on result from a
    // default one.
    int DownloadLastestVersion(const std::u16string&, IProgress*) override { return 1; }
    int GetMarketingCampain(const std::string& language, std::string& url, int& id,
                            std::string& title) override {
        ++asked;
        // The language becomes part of the address, which shows that the argument reached the
        // wrapped client.
        url = "https://c.example/" + language;
        id = campaignId;
        title = "Title";
        return 0;
    }
    int CheckParameters() override { return 0; }
    int GetHomePage(std::u16string& page) override {
        ++asked;
        page = u"https://home.example";
        return 0;
    }
    int GetOnlineProviderFromUpdate(std::u16string& provider) override {
        provider = u"2";
        return 0;
    }

    // Counts the three questions that CacheAutoUpdate overrides; the remaining methods leave it
    // alone.
    int asked = 0;
    // Changed by a test to offer a different campaign through the same decorator.
    int campaignId = 7;
};

TEST(UpdateDecorators, StorageDecoratorHidesDeclinedCampaignsOnly) {
    TemporaryFolder temp;
    const std::u16string file = platform::ToWindowsPath(temp.path() / "mcs.dat");
    FixedClient client;
    // An explicit file keeps this test independent of any profile.
    CAutoUpdateStorageDecorator decorator(&client, file);
    std::string url;
    std::string title;
    int id = 0;
    EXPECT_EQ(decorator.GetMarketingCampain("fr", url, id, title), 0);
    EXPECT_EQ(id, 7);
    EXPECT_EQ(url, "https://c.example/fr");

    // Written through a separate storage object after the decorator was made. The decorator opens
    // the storage anew in each call, so it sees the id at once.
    ASSERT_EQ(CMarketingCampainStorage(file).StoreId(7), 0);
    // The result stays 0 although the campaign is hidden; what tells the caller is the cleared id,
    // address and title.
    EXPECT_EQ(decorator.GetMarketingCampain("fr", url, id, title), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(url, "");
    EXPECT_EQ(title, "");

    // 17 contains the digit of the declined 7, so a search for part of a number in the file would
    // wrongly hide it.
    client.campaignId = 17;
    EXPECT_EQ(decorator.GetMarketingCampain("fr", url, id, title), 0);
    EXPECT_EQ(id, 17);
}

TEST(UpdateDecorators, ForwardingDecoratorPassesEveryCallOn) {
    FixedClient client;
    AutoUpdateDecorator decorator(&client);
    std::string url;
    EXPECT_EQ(decorator.GetDownloadURL(url), 0);
    EXPECT_EQ(url, "https://dl.example/s.zip");
    std::u16string text;
    decorator.GetLocalURL(text);
    EXPECT_EQ(text, u"local");
    decorator.GetOnlineProviderFromUpdate(text);
    EXPECT_EQ(text, u"2");
    EXPECT_EQ(decorator.DownloadLastestVersion(u"folder", nullptr), 1);
    EXPECT_EQ(decorator.CheckParameters(), 0);
}

TEST(UpdateDecorators, CacheAnswersEverythingFromTheFirstSuccessfulCall) {
    FixedClient client;
    CacheAutoUpdate cache(&client);
    std::u16string page;
    EXPECT_EQ(cache.GetHomePage(page), 0);
    EXPECT_EQ(page, u"https://home.example");
    // Starts as true, which is also what the wrapped client would answer, so false can come only
    // from the cache.
    bool update = true;
    EXPECT_EQ(cache.ShouldIUpdate(update), 0);
    EXPECT_FALSE(update); // never fetched: the cached answer as it is
    // The starting values differ from the cached defaults, which makes it visible that the call
    // overwrites them with an empty campaign.
    std::string url = "x";
    std::string title = "x";
    int id = -1;
    EXPECT_EQ(cache.GetMarketingCampain("fr", url, id, title), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(url, "");
    EXPECT_EQ(cache.GetHomePage(page), 0);
    EXPECT_EQ(page, u"https://home.example");
    // Four calls were made and one reached the client, the first GetHomePage.
    EXPECT_EQ(client.asked, 1);
}

TEST(UpdateSingleton, OneChainPerPassAndANewQueryAfterTermination) {
    TemporaryFolder temp;
    // The client has to trust the authority that issued the loopback server's certificate, so both
    // come from the same temporary set.
    TestCertificates certificates(temp.path());
    HttpServer server(
        [](const Request&) {
            return Answer("200 OK", "<a><homePage>https://home.example</homePage>"
                                    "<provider>2</provider></a>");
        },
        certificates.ServerFile());
    // Both settings must be in place before GetInstance, whose constructor contacts the host.
    SetTrustedCertificatesFile(certificates.AuthorityFile());
    SetUpdateHost("127.0.0.1:" + std::to_string(server.port()));

    CSingletonAutoupdate* first = CSingletonAutoupdate::GetInstance();
    EXPECT_EQ(CSingletonAutoupdate::GetInstance(), first);
    std::u16string page;
    first->GetUpdate()->GetHomePage(page);
    EXPECT_EQ(page, u"https://home.example");
    // Two GetInstance calls and one GetHomePage cost a single request, because the answer fetched
    // during construction is reused.
    EXPECT_EQ(server.Requests().size(), 1u);
    // Without branding the generic product code; without a USB drive no ids.
    EXPECT_TRUE(server.Requests()[0].target.ends_with("&product=2&version=v9.1.18359"
                                                      "&affiliate=&vid=&pid="))
        << server.Requests()[0].target;

    // After termination a new chain is built, and the second request shows that no answer is
    // carried over from the first.
    CSingletonAutoupdate::TerminateInstance();
    CSingletonAutoupdate::GetInstance()->GetUpdate()->GetHomePage(page);
    EXPECT_EQ(server.Requests().size(), 2u);
    CSingletonAutoupdate::TerminateInstance();

    // These settings outlive the test, and the next one must not be sent to a server that is gone.
    SetTrustedCertificatesFile({});
    SetUpdateHost(TESSARO_UPDATE_HOST_FOR_TESTS);
}

// The UI thread's look at the chain never waits for a query under way and never sends one.
TEST(UpdateSingleton, TheReadyInstanceIsNoneWhileAnotherThreadsQueryRunsAndNeverAsks) {
    TemporaryFolder temp;
    TestCertificates certificates(temp.path());
    // Fulfilled by the server when the request arrives. A promise can be set once, so this handler
    // counts on a single query.
    std::promise<void> asked;
    const std::string body = "<a><homePage>https://home.example</homePage></a>";
    HttpServer server(
        [&](const Request&) {
            asked.set_value();
            Reply reply;
            // The head and body are held back until the gate opens, which keeps the query under
            // way for as long as the test needs.
            reply.WaitForGate("answer").Send(tvn::loopback::ResponseHead("200 OK", {}, body.size()) + body);
            return reply;
        },
        certificates.ServerFile());
    SetTrustedCertificatesFile(certificates.AuthorityFile());
    SetUpdateHost("127.0.0.1:" + std::to_string(server.port()));

    // Nothing has been built yet, so the answer is null, and the empty request list shows that
    // asking did not start a query.
    EXPECT_EQ(CSingletonAutoupdate::GetInstanceIfReady(), nullptr);
    EXPECT_TRUE(server.Requests().empty());

    CSingletonAutoupdate* built = nullptr;
    std::thread checker([&] { built = CSingletonAutoupdate::GetInstance(); });
    // Once the request has arrived, the other thread is inside the constructor and holds the lock.
    // Without this wait the next check could run before the thread had started and pass for the
    // wrong reason.
    asked.get_future().wait();
    // The checker holds the lock until its answer comes, which only the gate lets through.
    EXPECT_EQ(CSingletonAutoupdate::GetInstanceIfReady(), nullptr);
    server.OpenGate("answer");
    // The join also makes it valid to read built here, since the other thread wrote it without a
    // lock.
    checker.join();
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(CSingletonAutoupdate::GetInstanceIfReady(), built);
    std::u16string page;
    built->GetUpdate()->GetHomePage(page);
    EXPECT_EQ(page, u"https://home.example");
    // The ready check and the page were served from the one answer the thread had fetched.
    EXPECT_EQ(server.Requests().size(), 1u);

    CSingletonAutoupdate::TerminateInstance();
    EXPECT_EQ(CSingletonAutoupdate::GetInstanceIfReady(), nullptr);
    SetTrustedCertificatesFile({});
    SetUpdateHost(TESSARO_UPDATE_HOST_FOR_TESTS);
}

// The chain the program uses reads "mcs.dat" of the current profile.
TEST(UpdateSingleton, HidesCampaignsDeclinedInTheCurrentProfile) {
    TemporaryFolder temp;
    tvn::testfiles::ScopedEnvironment environment;
    // Sends configuration files into the temporary folder, away from those of the person running
    // the test.
    environment.Set("XDG_CONFIG_HOME", temp.Narrow("config"));
    std::filesystem::create_directories(temp.path() / "root");
    tvnSync::RecordingStoreRules rules;
    // CurrentProfileFile depends on a profile manager with a current profile, so both are set up
    // before anything touches the campaign file.
    ASSERT_EQ(tvnSync::CProfileManager::CreateInstance(temp.Wide("root"), u"policy.xml", rules), 0);
    ASSERT_EQ(tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"pw", u"4.0.1",
                                                                     u"", 1, 1),
              0);
    // Creating the profile also makes it current: the path runs through its name, "Home".
    EXPECT_EQ(CMarketingCampainStorage::CurrentProfileFile(),
              temp.Wide("root") + u"\\Home\\mcs.dat");

    TestCertificates certificates(temp.path() / "certificates");
    HttpServer server(
        [](const Request&) {
            // One answer carries two campaigns, 6 for French and 8 for English, so a declined and
            // an open one can be asked of the same chain.
            return Answer("200 OK", "<a><campain langCampain=\"fr\"><idCampain>6</idCampain>"
                                    "<urlCampain>https://c.example</urlCampain></campain>"
                                    "<campain langCampain=\"en\"><idCampain>8</idCampain>"
                                    "</campain></a>");
        },
        certificates.ServerFile());
    SetTrustedCertificatesFile(certificates.AuthorityFile());
    SetUpdateHost("127.0.0.1:" + std::to_string(server.port()));
    ASSERT_EQ(CMarketingCampainStorage(CMarketingCampainStorage::CurrentProfileFile()).StoreId(6), 0);
    // Fixes the file format: the id in decimal followed by a line feed.
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(temp.path() / "root" / "Home" / "mcs.dat"), "6\n");

    IAutoUpdate* update = CSingletonAutoupdate::GetInstance()->GetUpdate();
    std::string url;
    std::string title;
    // Starts as -1, so the 0 below is known to have been written by the call.
    int id = -1;
    EXPECT_EQ(update->GetMarketingCampain("fr", url, id, title), 0);
    EXPECT_EQ(id, 0);
    EXPECT_EQ(url, "");
    // Declining 6 must not affect 8, which the same answer offers for the other language.
    EXPECT_EQ(update->GetMarketingCampain("en", url, id, title), 0);
    EXPECT_EQ(id, 8);

    // The chain goes before the profile manager, because its decorator asks for the current
    // profile's file.
    CSingletonAutoupdate::TerminateInstance();
    tvnSync::CProfileManager::DeleteInstance();
    SetTrustedCertificatesFile({});
    SetUpdateHost(TESSARO_UPDATE_HOST_FOR_TESTS);
}

} // namespace
