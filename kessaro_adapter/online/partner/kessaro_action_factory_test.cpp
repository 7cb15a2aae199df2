/*
 * Runs the actions against a scripted partner library and a test service, and checks the events
 * they push, the calls the library received and the folders on disk. Most tests set a script, make
 * a factory through the fixture, execute an action and then drain the queue. The script belongs to
 * the library and not to the factory, so it is set before the action that depends on it. The
 * selection and the login codes are tested without the fixture, as they need neither.
 */
#include "kessaro_adapter/online/partner/kessaro_action_factory.h"

#include <sys/stat.h>

#include <thread>

#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/engine/test_support/event_xml.h"
#include "kessaro_adapter/online/account/nubilo_exception.h"
#include "kessaro_adapter/online/interfaces/online_events.h"
#include "kessaro_adapter/online/partner/test_support/partner_fixture.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/tools/serializable_exception.h"

namespace tvn::kessaro {
namespace {

using platform::partner::MakeLogMessage;
using platform::partner::testing::LoginOutcome;

// A quarter of the way, 10 of 40; followed by finishedState it gives a run one step of progress
// before its end.
KessaroNative::BoundBackupProgressState runningState() {
    KessaroNative::BoundBackupProgressState state;
    state.completed = 10;
    state.total = 40;
    return state;
}

KessaroNative::BoundBackupProgressState finishedState() {
    KessaroNative::BoundBackupProgressState state;
    state.completed = 40;
    state.total = 40;
    return state;
}

// Sets only the phase and leaves the counts at their defaults, unlike the two states above.
KessaroNative::BoundBackupProgressState preparingState() {
    KessaroNative::BoundBackupProgressState state;
    state.phase = 1;
    return state;
}

// Builds a rule through its own setters; empty text for extensions or size means that filter is
// not added at all, which differs from a filter with an empty value.
std::shared_ptr<options::SyncRule> ruleWith(const std::vector<std::u16string>& includes,
                                            const std::vector<std::u16string>& excludes,
                                            const std::u16string& extensions, const std::u16string& size) {
    auto rule = std::make_shared<options::SyncRule>(options::SyncRule::FILE,
                                                    std::make_shared<options::EmptyTargetfactory>(),
                                                    std::make_shared<options::FilterFactory>(),
                                                    options::SyncRule::ONLINE);
    for (const std::u16string& path : includes)
        rule->getTargets()->addInclude(path);
    for (const std::u16string& path : excludes)
        rule->getTargets()->addExclude(path);
    if (!extensions.empty())
        rule->setFilter(std::make_shared<options::IncludeExtensionFilter>(extensions));
    if (!size.empty()) {
        auto filter = std::make_shared<options::SmallerThanSizeFilter>();
        filter->setValue(size);
        rule->setFilter(filter);
    }
    return rule;
}

TEST(PartnerBackupSelection, OnlyIncludedTargetsAreBackedUpAndTheSizeLimitIs64Bit) {
    // The limit 5000000000 is above 4294967296, the range of 32 bits; cut to 32 bits it would come
    // out as 705032704.
    const PartnerBackupSelection selection =
        readBackupSelection(*ruleWith({u"C:/a"}, {u"C:/a/tmp"}, u"doc,xls", u"5000000000"));
    EXPECT_EQ(selection.folders, std::vector<std::u16string>{u"C:/a"});
    EXPECT_EQ(selection.excludedFolders, std::vector<std::u16string>{u"C:/a/tmp"});
    EXPECT_EQ(selection.extensions, (std::vector<std::u16string>{u"doc", u"xls"}));
    EXPECT_EQ(selection.maximumSize, 5'000'000'000);
    struct Case {
        const char16_t* text;
        std::int64_t limit;
    };
    // Covers text that is no number, a value beyond 64 bits, a merged list where the first value
    // counts, empty text and digits followed by a unit.
    const Case cases[] = {{u"1024", 1024},           {u"abc", 0},     {u"99999999999999999999", 0},
                          {u"100,200", 100},         {u"", 0},        {u"12kb", 0}};
    for (const Case& testCase : cases) {
        auto rule = ruleWith({u"C:/a"}, {}, u"", u"");
        auto filter = std::make_shared<options::SmallerThanSizeFilter>();
        filter->setValue(testCase.text);
        // Pushed straight into the list because ruleWith leaves out an empty size; this way the
        // empty text reaches readBackupSelection as a real filter.
        rule->getFilters().push_back(filter);
        EXPECT_EQ(readBackupSelection(*rule).maximumSize, testCase.limit);
    }
    // With no size filter the limit keeps its default, the same 0 that unreadable text gives.
    EXPECT_EQ(readBackupSelection(*ruleWith({u"C:/a"}, {}, u"", u"")).maximumSize, 0);
}

TEST(PartnerLoginCodes, EachCodeGivesItsCredentialStatus) {
    // Besides the five translated codes, 5 and 11 check both edges of the range and 1 a code well
    // outside it.
    const std::pair<int, std::int32_t> cases[] = {{6, online::USED},         {7, online::INVALID_PWD},
                                                  {8, online::ACCOUNT_EXPIRED}, {9, online::ACCOUNT_FULL},
                                                  {10, online::NO_EXIST},    {5, online::FAILED},
                                                  {1, online::FAILED},       {11, online::FAILED}};
    for (const auto& [code, status] : cases)
        EXPECT_EQ(credentialStatusForCode(code), status) << code;
}

// Gives each test a fresh queue and a shared folder of its own, so events and private folders of
// one test do not show up in another.
class KessaroActionFactoryTest : public testing::PartnerFixture {
protected:
    void SetUp() override {
        PartnerFixture::SetUp();
        queue = std::make_shared<events::EventQueue>();
    }
    std::shared_ptr<KessaroActionFactory> makeFactory() {
        CrawlerWait wait = fastWait();
        // Replaces real sleeping: a pause of 50 waits until the library has sent its log messages,
        // for up to five seconds, and other pauses return at once. Without that wait, whether a
        // file event arrives before the run ends would depend on thread timing.
        wait.sleep = [](unsigned int milliseconds) {
            if (milliseconds == 50)
                platform::partner::WaitForLogMessagesSent(std::chrono::seconds(5));
        };
        // The shared test folder takes the place of the temporary folder, so the private folder is
        // made inside it and not in the real one.
        return std::make_shared<KessaroActionFactory>(queue, u"1007", u"unused", tools::toEnginePath(shared.Narrow()),
                                                      settings(), wait);
    }
    // Takes the events off the queue, so a second call sees only what was pushed since.
    std::vector<std::string> types() {
        std::vector<std::string> found;
        for (const std::shared_ptr<events::IEvent>& event : queue->popMany(-1))
            found.push_back(event->getType());
        return found;
    }

    tvn::testfiles::TemporaryFolder shared;
    std::shared_ptr<events::EventQueue> queue;
};

TEST_F(KessaroActionFactoryTest, AnOnlineBackupRunsThroughThePartnerAndReportsItsProgress) {
    platform::partner::StandInScript script;
    // Progress goes from 10 of 40 to 40 of 40, so the run reaches its end by itself and must
    // finish with status 0.
    script.boundProgress = {runningState(), finishedState()};
    script.stats = {{1, 0}};
    script.logMessages = {MakeLogMessage(u"C:\\a\\x.doc", u"", 2, KessaroNative::MessageTypeFileDone)};
    platform::partner::SetScript(script);
    const auto factory = makeFactory();
    const auto action = factory->newBackupAction(u"alice", u"pw-SECRET", u"Profil",
                                                 ruleWith({u"C:/a"}, {u"C:/a/tmp"}, u"doc", u""));
    bool ended = false;
    // The capture by reference is valid because execute calls the observer before it returns,
    // while ended is still in scope.
    action->addEndObserver([&] { ended = true; });
    action->execute();
    EXPECT_TRUE(ended);
    EXPECT_FALSE(action->isRunning());
    const std::vector<std::string> events = events::testing::drain(*queue);
    // Three events open the run, then come one for the finished file, one with progress
    // information and the end event. ASSERT stops here on another count, since the lines below
    // index into the list.
    ASSERT_EQ(events.size(), 6u) << ::testing::PrintToString(events);
    EXPECT_EQ(events[0], "<event type=\"online_pre_sync_begin\" />");
    EXPECT_EQ(events[1], "<event type=\"online_pre_sync_end\" />");
    EXPECT_EQ(events[2], "<event type=\"online_backup_begin\" />");
    EXPECT_NE(events[3].find("<fileName>C:\\a\\x.doc</fileName>"), std::string::npos) << events[3];
    EXPECT_NE(events[4].find("type=\"online_backup_info\""), std::string::npos) << events[4];
    EXPECT_NE(events[4].find("<bytesToTransfer>0</bytesToTransfer>"), std::string::npos) << events[4];
    EXPECT_NE(events[5].find("online_backup_end"), std::string::npos);
    EXPECT_NE(events[5].find("<status>0</status>"), std::string::npos) << events[5];
    // The rule names "C:/a", but the library must receive the path with backslashes, and the
    // excluded folder must arrive in its own call and not among the folders to back up.
    EXPECT_EQ(callsOf("NubiloFacade_SetBackupFolders").at(0).arguments, "[C:\\a]");
    EXPECT_EQ(callsOf("NubiloFacade_SetBackupFoldersToExclude").at(0).arguments, "[C:\\a\\tmp]");
}

TEST_F(KessaroActionFactoryTest, ARunThatFailsAtLaunchEndsInAnErrorAndIsNotCompleted) {
    platform::partner::StandInScript script;
    script.launchResult = false;
    platform::partner::SetScript(script);
    const auto action = makeFactory()->newBackupAction(u"alice", u"pw-SECRET", u"Profil", ruleWith({u"C:/a"}, {}, u"", u""));
    // Returns normally although the launch fails: the failure arrives with a code, and execute
    // turns that into an event instead of an exception.
    action->execute();
    const std::vector<std::string> events = events::testing::drain(*queue);
    // The three opening events, the error and the end; no file or progress event may come between
    // them.
    ASSERT_EQ(events.size(), 5u);
    EXPECT_NE(events[3].find("online_backup_error"), std::string::npos) << events[3];
    EXPECT_NE(events[3].find("online backup error"), std::string::npos) << events[3];
    EXPECT_NE(events[4].find("<status>1</status>"), std::string::npos) << events[4];
}

TEST_F(KessaroActionFactoryTest, ARunThatFailsLaterEndsInAnErrorToo) {
    platform::partner::StandInScript script;
    // The launch itself is left to succeed here, so the failure comes from a later step than in
    // the test before.
    script.notifyServiceResult = false;
    script.startCrawler = false;
    platform::partner::SetScript(script);
    const auto action = makeFactory()->newBackupAction(u"alice", u"pw-SECRET", u"Profil", ruleWith({u"C:/a"}, {}, u"", u""));
    action->execute();
    // The whole list is compared, which also fixes the order: the error event has to come before
    // the end event.
    EXPECT_EQ(types(), (std::vector<std::string>{"online_pre_sync_begin", "online_pre_sync_end", "online_backup_begin",
                                                 "online_backup_error", "online_backup_end"}));
}

TEST_F(KessaroActionFactoryTest, AStoppedRunEndsAsInterrupted) {
    platform::partner::StandInScript script;
    // No finished state is scripted, so the end of the run is brought about by stop and not by the
    // progress.
    script.boundProgress = {preparingState()};
    script.startCrawler = false;
    platform::partner::SetScript(script);
    const auto action = makeFactory()->newBackupAction(u"alice", u"pw-SECRET", u"Profil", ruleWith({u"C:/a"}, {}, u"", u""));
    // execute blocks until the run is over, so it needs a thread of its own for stop to be called
    // meanwhile.
    std::thread run([&] { action->execute(); });
    // Waits until progress has been asked for five times, which proves that the run is under way
    // before it is stopped.
    while (callsOf("NubiloFacade_GetProgressInfo").size() < 5)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(action->isRunning());
    action->stop();
    // Joined before the queue is read; only then is the end event certain to be there.
    run.join();
    const std::vector<std::string> events = events::testing::drain(*queue);
    ASSERT_FALSE(events.empty());
    EXPECT_NE(events.back().find("<status>1</status>"), std::string::npos) << events.back();
}

TEST_F(KessaroActionFactoryTest, RefusedLoginsReportTheirStatusAndFail) {
    // These are the service's own error numbers, not the codes credentialStatusForCode takes.
    // NO_EXIST results only from code 10 there, so error 2 must reach it as 10; likewise 3 must
    // arrive as 7, 4 as 8 and 5 as 9.
    const std::pair<int, const char*> cases[] = {{2, "NO_EXIST"}, {3, "INVALID_PWD"}, {4, "ACCOUNT_EXPIRED"},
                                                 {5, "ACCOUNT_FULL"}, {1, "FAILED"}};
    const auto factory = makeFactory();
    for (const auto& [userAuthError, status] : cases) {
        SCOPED_TRACE(status);
        const std::string login = "user" + std::to_string(userAuthError);
        // Each case uses its own login, such as "user2", so the outcomes do not overwrite one
        // another in the service.
        service.setLoginOutcome(login, LoginOutcome{false, false, false, userAuthError});
        try {
            factory->newOnlineLoginAction(std::u16string(login.begin(), login.end()), u"pw")->execute();
            // Reached only if execute returns, which after a refusal would let the caller go on as
            // if logged in.
            ADD_FAILURE() << "a refused login returned";
        } catch (const tools::SerializableException& failure) {
            EXPECT_STREQ(failure.what(), "Online login failed");
        }
        const std::vector<std::string> events = events::testing::drain(*queue);
        // A refusal gives one event, and draining it here keeps it out of the next case.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_NE(events[0].find(std::string("<status>") + status + "</status>"), std::string::npos) << events[0];
    }
    // The same factory still accepts a good login after the refusals, and success leaves the queue
    // empty.
    factory->newOnlineLoginAction(u"alice", u"pw-SECRET")->execute();
    EXPECT_TRUE(events::testing::drain(*queue).empty());
}

TEST_F(KessaroActionFactoryTest, PageAddressesGetTheLoginOnlyAfterATrailingMarker) {
    // The purchase address ends in the marker and gets the login; the search address has text
    // after its marker and must come back unchanged.
    service.setPage("purchase", "https://shop.example/buy?un=");
    service.setPage("search", "https://files.example/?un=x&y=1");
    const auto factory = makeFactory();
    const auto urls = factory->newGetOnlineUrlsAction(u"alice");
    EXPECT_EQ(urls->getShopUrl(), u"https://shop.example/buy?un=alice");
    EXPECT_EQ(urls->getFilesUrl(), u"https://files.example/?un=x&y=1");
    EXPECT_EQ(urls->getAccountUrl(), u"");
    urls->execute();
    // The ampersand of the search address appears as an entity because the text is written as XML;
    // the getters above return it plain.
    EXPECT_EQ(events::testing::drain(*queue),
              std::vector<std::string>{"<event type=\"purchase_page_url_info\"><purchaseUrl>https://shop.example/buy?un=alice"
                                       "</purchaseUrl><searchUrl>https://files.example/?un=x&amp;y=1</searchUrl></event>"});
    // With one address empty the event with the pair must not appear, only the error, even though
    // the purchase address is still there.
    service.setPage("search", "");
    urls->execute();
    const std::vector<std::string> events = events::testing::drain(*queue);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NE(events[0].find("Online page url error"), std::string::npos) << events[0];
}

TEST_F(KessaroActionFactoryTest, AccountSpaceIsReportedOrLeftUnknown) {
    platform::partner::StandInScript script;
    script.usedOnlineSpace = 12;
    script.totalOnlineSpace = 100;
    platform::partner::SetScript(script);
    const auto factory = makeFactory();
    const auto space = factory->newGetOnlineAccountSpaceAction();
    // getSpace pushes nothing, which is why the single "online_space" found below must come from
    // execute.
    EXPECT_EQ(space->getSpace().used, 12);
    space->execute();
    EXPECT_EQ(types(), std::vector<std::string>{"online_space"});
    script.spaceAvailable = false;
    // Changes the answer for the action that already exists, which shows that the space is asked
    // for anew on each call and not remembered.
    platform::partner::SetScript(script);
    space->execute();
    // A failed query leaves no trace in the queue, and getSpace then reports a total of 0.
    EXPECT_TRUE(types().empty());
    EXPECT_EQ(space->getSpace().total, 0);
}

TEST_F(KessaroActionFactoryTest, AnAccountCreationEndsFailedWithThePartnersReason) {
    // execute must not throw, though the partner refuses: the reason is expected in the end event.
    makeFactory()->newCreateOnlineAccountAction(u"new@example.org", u"pw", u"0781", u"5567", u"EN")->execute();
    const std::vector<std::string> events = events::testing::drain(*queue);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0], "<event type=\"create_online_account_begin_event\" />");
    EXPECT_NE(events[1].find("<status>FAILED</status>"), std::string::npos) << events[1];
    // This text is the message of the wrapper's exception, carried over by setError.
    EXPECT_NE(events[1].find("creates no accounts"), std::string::npos) << events[1];
    // The password given above must not turn up in the event.
    EXPECT_EQ(events[1].find("pw"), std::string::npos) << events[1];
}

TEST_F(KessaroActionFactoryTest, ThePartnersDataLivesInAPrivateFolderNeverReachedThroughALink) {
    tvn::testfiles::TemporaryFolder victim;
    // The file lies under "OnlineData", the very subfolder the factory clears, so it would vanish
    // if the factory worked through the link.
    victim.Write("OnlineData/keep.txt", "keep");
    // Builds the same name as privateFolderIn, so the test can put something there before the
    // factory does.
    const std::filesystem::path own = shared.path() / ("kessaro-" + std::to_string(::getuid()));
    // A link planted where the private folder would be is not used.
    std::filesystem::create_directory_symlink(victim.path(), own);
    makeFactory();
    EXPECT_TRUE(std::filesystem::exists(victim.path() / "OnlineData/keep.txt"));
    // The folder handed to the library shows which one was chosen; the planted name must not be
    // part of it.
    const std::string initialize = callsOf("NubiloFacade_InitializeKessaro").at(0).arguments;
    // The folder made instead may begin with the same name ("kessaro-0" and "kessaro-0p2aCR").
    EXPECT_EQ(initialize.find(own.string() + "/"), std::string::npos) << initialize;
    // Removes the link itself and not the folder it points to, which frees the name for the next
    // factory.
    std::filesystem::remove(own);

    // The private folder: this user's alone; its earlier "OnlineData" is removed.
    platform::partner::ClearRecordedCalls();
    // The name is free now, so the folder is created under it and must be a real directory with
    // mode 0700.
    makeFactory();
    struct stat status {};
    ASSERT_EQ(::lstat(own.c_str(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    std::filesystem::create_directory(own / "OnlineData");
    // Puts a link inside the folder to be cleared: a removal that followed it would delete the
    // file in the other folder.
    std::filesystem::create_directory_symlink(victim.path(), own / "OnlineData" / "link");
    // The private folder exists already, so this factory takes it over after the check of owner
    // and mode instead of making a new one, and clears the old data in it.
    makeFactory();
    EXPECT_FALSE(std::filesystem::exists(own / "OnlineData"));
    EXPECT_TRUE(std::filesystem::exists(victim.path() / "OnlineData/keep.txt"));
}

TEST_F(KessaroActionFactoryTest, TheMakerMakesThePartnersFactoryForEveryProviderButTheOwnService) {
    // Without an own maker, provider 2 has nobody to make its factory, so null is the expected
    // answer below.
    KessaroActionFactoryMaker maker(nullptr);
    online::OnlineFactoryParts parts;
    parts.eventQueue = queue;
    parts.temporaryFolder = tools::toEnginePath(shared.Narrow());
    EXPECT_EQ(maker.make(2, parts), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<KessaroActionFactory>(maker.make(1, parts)), nullptr);
    EXPECT_TRUE(callsOf("NubiloFacade_SetSubdomains").empty()) << "no product id, no edition group";
    // The application's product id chooses the partner's subdomains.
    parts.clientText = u"28";
    // Forgets the calls of the factory made before, so that the comparison below sees those of the
    // next one alone.
    platform::partner::ClearRecordedCalls();
    EXPECT_NE(maker.make(1, parts), nullptr);
    EXPECT_EQ(callsOf("NubiloFacade_SetSubdomains"),
              (std::vector<platform::partner::RecordedCall>{{"NubiloFacade_SetSubdomains", "tolvane, ws, dav"}}));
    // Points the data path at a folder that does not exist, so creating the wrapper fails; make
    // must let that exception through and not return null.
    options::setVariable(u"APP_DATA_PATH", appDataPath() + u"/missing");
    EXPECT_THROW(maker.make(1, parts), std::runtime_error);
}

} // namespace
} // namespace tvn::kessaro
