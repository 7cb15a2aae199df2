/*
 * Exercises both sets of the partner facade against a scripted engine and small loopback servers.
 * Login checks and page addresses go over HTTP to the base domain set beforehand, while launches,
 * log messages, progress and counters follow the script, which has to be set before the calls that
 * use it. Linked and bound functions can be mixed within a test because they share one state. Log
 * messages arrive on the library's own thread, so subscribers must protect what they collect and
 * be unsubscribed before they go out of scope.
 */
#include "platform/partner/nubilo_facade.h"

#include "platform/partner/stand_in_control.h"
#include "platform/partner/test_support/fake_partner_service.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using KessaroNative::CrawlerFacade;
using platform::partner::testing::FakePartnerService;
using platform::partner::testing::LoginOutcome;

// The facade's functions are static and share one state per process, so it is reset on both sides
// of a test: a script, domain or subscriber left by one would otherwise reach the next.
class StandIn : public ::testing::Test {
protected:
    void SetUp() override { platform::partner::ResetStandIn(); }
    void TearDown() override { platform::partner::ResetStandIn(); }
};

// Expected values are written in field order, so {false, false, true, 0} means logged in without
// an error. The defaulted comparison lets EXPECT_EQ check all four fields at once.
struct LoginResult {
    bool serverError;
    bool networkError;
    bool loggedIn;
    int userAuthError;
    bool operator==(const LoginResult&) const = default;
};

// Runs one check to its end and takes over ownership: the pointer must not be used after the call.
// The answer comes in the background, so the check is polled every 5 ms for at most 5 seconds.
LoginResult CheckLogin(KessaroNative::Facade::CheckLogin* check, const char16_t* login,
                       const char16_t* password) {
    check->Check(login, password);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!check->IsFinished() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Copied out before Release, after which the check may no longer exist.
    const LoginResult result{check->GetServerError(), check->GetNetworkError(), check->IsLoggedIn(),
                             check->GetUserAuthError()};
    check->Release();
    return result;
}

TEST_F(StandIn, LoginChecksAskThePartnerServiceOnLoopback) {
    FakePartnerService service;
    service.addAccount("alice", "right");
    LoginOutcome full;
    full.userAuthError = 5;
    service.setLoginOutcome("full", full);
    LoginOutcome broken;
    broken.serverError = true;
    service.setLoginOutcome("broken", broken);
    CrawlerFacade::SetBaseDomainName(service.domain().c_str());

    struct Case {
        const char16_t* login;
        const char16_t* password;
        LoginResult expected;
    };
    // The service answers 3 for a known login with a wrong password and 2 for an unknown login;
    // "full" and "broken" get the outcomes prepared above.
    const Case cases[] = {
        {u"alice", u"right", {false, false, true, 0}},
        {u"alice", u"wrong", {false, false, false, 3}},
        {u"nobody", u"right", {false, false, false, 2}},
        {u"full", u"x", {false, false, false, 5}},
        {u"broken", u"x", {true, false, false, 0}},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.login, testCase.login + std::char_traits<char16_t>::length(testCase.login)));
        EXPECT_EQ(CheckLogin(CrawlerFacade::CreateCheckLogin(), testCase.login, testCase.password),
                  testCase.expected);
    }
    // The helper released each check once, so a count above zero would mean a leak.
    EXPECT_EQ(platform::partner::LiveLoginChecks(), 0);
    // The service never keeps a password.
    for (const std::string& request : service.requests())
        EXPECT_EQ(request.find("right"), std::string::npos) << request;
}

TEST_F(StandIn, ALoginCheckWithoutItsServiceIsANetworkError) {
    {
        // The service ends with this block while its address stays set, so the check finds nobody
        // listening there.
        FakePartnerService gone;
        CrawlerFacade::SetBaseDomainName(gone.domain().c_str());
    }
    EXPECT_EQ(CheckLogin(CrawlerFacade::CreateCheckLogin(), u"alice", u"right"),
              (LoginResult{false, true, false, 0}));
    // A base domain off the loopback network is never reached.
    CrawlerFacade::SetBaseDomainName(u"192.0.2.1:80");
    EXPECT_EQ(CheckLogin(NubiloFacade_CreateCheckLogin(), u"alice", u"right"),
              (LoginResult{false, true, false, 0}));
    FakePartnerService failing;
    // A reply with status 500 counts as a server error, not a network error, because the service
    // was reached.
    failing.setStatus(500);
    CrawlerFacade::SetBaseDomainName(failing.domain().c_str());
    EXPECT_EQ(CheckLogin(CrawlerFacade::CreateCheckLogin(), u"alice", u"right"),
              (LoginResult{true, false, false, 0}));
}

TEST_F(StandIn, PageAddressesComeFromTheServiceWithinTheBuffer) {
    FakePartnerService service;
    service.setPage("purchase", "https://shop.example/buy?un=");
    service.setPage("search", "https://files.example/");
    CrawlerFacade::SetBaseDomainName(service.domain().c_str());
    CrawlerFacade::SetCredentials(u"al ice", u"secret");
    CrawlerFacade::SetUserLanguage(u"FR");
    char16_t buffer[260] = u"untouched";
    CrawlerFacade::GetPurchasePageURL(buffer, 260);
    EXPECT_EQ(std::u16string(buffer), u"https://shop.example/buy?un=");
    CrawlerFacade::GetSearchPageURL(buffer, 6);
    EXPECT_EQ(std::u16string(buffer), u"https");
    char16_t untouched[4] = u"abc";
    // With capacity 0 there is no room even for a terminator, so nothing may be written.
    CrawlerFacade::GetSearchPageURL(untouched, 0);
    EXPECT_EQ(std::u16string(untouched), u"abc");
    EXPECT_TRUE(NubiloFacade_GetSearchPageURL(buffer, 260));
    // The first request is the one for the purchase page. It carries the login and language set
    // above, with the space encoded.
    EXPECT_EQ(service.requests().front(), "GET /page?kind=purchase&login=al%20ice&language=FR");
}

// Answers one connection with the bytes given, then closes it.
class OneAnswerServer {
public:
    explicit OneAnswerServer(std::string reply) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero, so the system picks a free one; getsockname reads it back below for
        // domain().
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 1);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
        // Started once the socket listens, so a client that connects before accept runs waits in
        // the queue. The reply is captured by copy because the thread can outlive the
        // constructor's argument.
        server = std::thread([this, reply] {
            const int connection = ::accept(listener, nullptr, nullptr);
            // Reached when the destructor shuts the listener down before any client has come.
            if (connection < 0)
                return;
            char request[4096];
            (void)::recv(connection, request, sizeof request, 0);
            (void)::send(connection, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(connection);
        });
    }
    // The order matters: shutdown wakes a thread still blocked in accept, join waits for it, and
    // only then is the descriptor closed, so its number cannot be reused while the thread needs
    // it.
    ~OneAnswerServer() {
        ::shutdown(listener, SHUT_RDWR);
        server.join();
        ::close(listener);
    }
    std::u16string domain() const {
        const std::string text = "127.0.0.1:" + std::to_string(port);
        return std::u16string(text.begin(), text.end());
    }

private:
    int listener = -1;
    std::uint16_t port = 0;
    std::thread server;
};

TEST_F(StandIn, AnAddressCutShortOrOverlongIsNoAddress) {
    // The promised 40 bytes match the whole address exactly, while the cut reply brings only 23
    // and must be refused. The overlong reply has no length header, so its 204800 bytes must be
    // refused by size alone.
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Length: 40\r\n\r\n";
    const struct {
        const char* name;
        std::string reply;
        std::u16string expected;
    } cases[] = {
        {"whole", header + "https://shop.example/buy?un=0123456789ab", u"https://shop.example/buy?un=0123456789ab"},
        {"cut short", header + "https://shop.example/bu", u""},
        {"overlong", "HTTP/1.0 200 OK\r\n\r\n" + std::string(200 * 1024, 'a'), u""},
    };
    for (const auto& item : cases) {
        SCOPED_TRACE(item.name);
        OneAnswerServer service(item.reply);
        CrawlerFacade::SetBaseDomainName(service.domain().c_str());
        // Starts non-empty, so an empty result shows that a refused address clears the buffer
        // instead of leaving it alone.
        char16_t buffer[260] = u"untouched";
        CrawlerFacade::GetPurchasePageURL(buffer, 260);
        EXPECT_EQ(std::u16string(buffer), item.expected);
    }
}

// Filled on the library's thread and read from the test's, hence the lock. Each path is copied, so
// nothing refers to a message after notify returns.
class CollectingSubscriber : public KessaroNative::LogNotification {
public:
    void notify(KessaroNative::CrawlerLogMessage* message, bool) override {
        std::lock_guard guard(lock);
        paths.emplace_back(message->path);
        threads.push_back(std::this_thread::get_id());
    }
    std::mutex lock;
    std::vector<std::u16string> paths;
    std::vector<std::thread::id> threads;
};

TEST_F(StandIn, LogMessagesComeFromTheLibrarysOwnThreadAfterALaunch) {
    platform::partner::StandInScript script;
    script.startCrawler = false;
    script.logMessages = {platform::partner::MakeLogMessage(u"C:\\a.txt", u"Uploaded", 2, 0),
                          platform::partner::MakeLogMessage(u"C:\\b.txt", u"Uploaded", 2, 0)};
    platform::partner::SetScript(script);
    CollectingSubscriber subscriber;
    CrawlerFacade::SubscribeToLogMessages(&subscriber);
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    ASSERT_TRUE(platform::partner::WaitForLogMessagesSent(std::chrono::seconds(5)));
    CrawlerFacade::UnSubscribeToLogMessages(&subscriber);
    std::lock_guard guard(subscriber.lock);
    EXPECT_EQ(subscriber.paths, (std::vector<std::u16string>{u"C:\\a.txt", u"C:\\b.txt"}));
    for (const std::thread::id& thread : subscriber.threads)
        EXPECT_NE(thread, std::this_thread::get_id());
}

TEST_F(StandIn, NoMessageReachesASubscriberAfterItsUnsubscribeReturned) {
    platform::partner::StandInScript script;
    script.startCrawler = false;
    // Fifty messages 2 ms apart take about 98 ms, so the unsubscribe after 20 ms falls in the
    // middle. The 30 ms wait afterwards leaves time for some fifteen more, none of which may
    // arrive.
    script.logMessages.assign(50, platform::partner::MakeLogMessage(u"C:\\a.txt", u"Uploaded", 2, 0));
    script.logInterval = std::chrono::milliseconds(2);
    platform::partner::SetScript(script);
    CollectingSubscriber subscriber;
    CrawlerFacade::SubscribeToLogMessages(&subscriber);
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    CrawlerFacade::UnSubscribeToLogMessages(&subscriber);
    std::size_t seen = 0;
    {
        std::lock_guard guard(subscriber.lock);
        seen = subscriber.paths.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    {
        std::lock_guard guard(subscriber.lock);
        EXPECT_EQ(subscriber.paths.size(), seen);
        EXPECT_LT(seen, 50u);
    }
    CrawlerFacade::StopKessaro();
}

// Stops the engine from inside notify, on the very thread that delivers messages; a Stop that
// waited for that thread would deadlock here. The counter is atomic because the test reads it from
// another thread.
class StoppingSubscriber : public KessaroNative::LogNotification {
public:
    void notify(KessaroNative::CrawlerLogMessage*, bool) override {
        ++calls;
        CrawlerFacade::StopKessaro();
    }
    std::atomic<int> calls{0};
};

TEST_F(StandIn, ASubscriberMayStopTheEngineFromItsNotify) {
    platform::partner::StandInScript script;
    script.startCrawler = false;
    script.logMessages.assign(3, platform::partner::MakeLogMessage(u"C:\\a.txt", u"Uploaded", 2, 0));
    platform::partner::SetScript(script);
    StoppingSubscriber subscriber;
    CrawlerFacade::SubscribeToLogMessages(&subscriber);
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    // The wait must also end when a stop cuts the sending short: of three messages only the first
    // is delivered.
    ASSERT_TRUE(platform::partner::WaitForLogMessagesSent(std::chrono::seconds(5)));
    EXPECT_EQ(subscriber.calls.load(), 1);
    EXPECT_FALSE(CrawlerFacade::IsBackupRunning());
    CrawlerFacade::UnSubscribeToLogMessages(&subscriber);
}

TEST_F(StandIn, ALaunchStartsTheCrawlerProgramAndAStopEndsIt) {
    ASSERT_TRUE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    const long crawler = platform::partner::CrawlerProcessId();
    ASSERT_GT(crawler, 0);
    // Signal 0 sends nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(static_cast<pid_t>(crawler), 0), 0);
    EXPECT_TRUE(CrawlerFacade::IsBackupRunning());
    CrawlerFacade::StopKessaro();
    EXPECT_EQ(platform::partner::CrawlerProcessId(), 0);
    // A process that has ended but not been reaped still answers signal 0, so this also shows that
    // the stop collected it.
    EXPECT_NE(::kill(static_cast<pid_t>(crawler), 0), 0);
    EXPECT_FALSE(CrawlerFacade::IsBackupRunning());
    // A crawler path that holds no program: the launch fails.
    char16_t missing[] = u"/nonexistent/Strelvin.exe";
    EXPECT_FALSE(NubiloFacade_LaunchKessaro(false, true, missing, true));
}

TEST_F(StandIn, ProgressAndCountersFollowTheScriptAndRepeatTheLast) {
    platform::partner::StandInScript script;
    script.progress.resize(2);
    script.progress[0].phase = 1;
    script.progress[1].filesUploaded = 4;
    script.stats = {{1, 2}, {3, 0}};
    script.usedOnlineSpace = 10;
    script.totalOnlineSpace = 100;
    platform::partner::SetScript(script);
    EXPECT_EQ(CrawlerFacade::GetProgressInfo().phase, 1);
    EXPECT_EQ(CrawlerFacade::GetProgressInfo().filesUploaded, 4);
    // The third poll goes beyond the two scripted steps and gets the last one again.
    EXPECT_EQ(CrawlerFacade::GetProgressInfo().filesUploaded, 4);
    std::int64_t done = 0;
    std::int64_t remaining = 0;
    NubiloFacade_GetBackupProgressStats(&done, &remaining);
    NubiloFacade_GetBackupProgressStats(&done, &remaining);
    // Three calls over two pairs give {1, 2}, {3, 0} and {3, 0} again, so the values checked are
    // those of the repeat.
    NubiloFacade_GetBackupProgressStats(&done, &remaining);
    EXPECT_EQ(done, 3);
    EXPECT_EQ(remaining, 0);
    bool available = false;
    const KessaroNative::BoundBackupProgressState space = NubiloFacade_GetProgressInfo(2, &available);
    EXPECT_TRUE(available);
    EXPECT_EQ(space.usedOnlineSpace, 10);
    EXPECT_EQ(space.totalOnlineSpace, 100);
}

} // namespace
