/*
 * Takes one application instance through start, restart, stop and destruction, and checks both its
 * state and the events the host would receive as XML text. Most tests start the engine, wait for a
 * named event and then look at the application. Those that need to catch a start half done hold
 * the main queue first and let it go with open. The backup tests push end events straight into the
 * application's event queue instead of running a backup.
 */
#include "kessaro_adapter/app/application.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "kessaro_adapter/app/test_support/application_fixture.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/profiles/profile.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/profiles/profile_dao.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/sync_engine/sync_events.h"

namespace tvn::app {
namespace {

using testing::EngineApplicationTest;

// The host hears "engine_starting" at once and "engine_started" only once the migration
// behind the work queued before it has run; the start built the data folder, the store
// and the local-host DAOs and asked for the internet status.
TEST_F(EngineApplicationTest, StartTellsStartingAtOnceAndStartedAfterTheMigration) {
    const std::u16string nested = dataPath() + u"/not/yet/there";
    // Held before the start, so the migration cannot finish early; without this the checks that
    // the engine is not yet started would race with the queue.
    holdMainQueue();
    application().start(nested, u"first", u"second");
    EXPECT_FALSE(application().isStarted());
    const auto first = waitFor("engine_starting");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), "<event type=\"engine_starting\" />");
    EXPECT_TRUE(std::filesystem::is_directory(tools::toNativePath(application().getAppDataPath())));
    // The data folder lies one level below the path given to start, and the start also has to
    // create the missing parents "not/yet/there".
    EXPECT_EQ(tools::parentPath(application().getAppDataPath()), nested);
    EXPECT_TRUE(application().getProfileDao());
    EXPECT_TRUE(application().getDaoById(u"LHOSTPFS"));
    EXPECT_TRUE(application().getDaoById(u"OLHOSTPFS"));
    EXPECT_FALSE(application().isStarted());

    open();
    const auto rest = waitFor("engine_started");
    ASSERT_FALSE(rest.empty());
    // With position 0, rfind can match only at the very beginning, so this tests the prefix and
    // leaves the listed roots open.
    EXPECT_EQ(rest.back().rfind("<event type=\"engine_started\"><start><roots>", 0), 0u)
        << rest.back();
    EXPECT_TRUE(application().isStarted());
    // The status has no fixed place among the other events: it may be in either batch already, and
    // only if it is in neither does the test wait for it.
    if (!has(first, "internet_connection_status") && !has(rest, "internet_connection_status")) {
        EXPECT_TRUE(has(waitFor("internet_connection_status"), "<internet status=\""));
    }
}

// A stop that comes while the start's migration still waits in the queue is the last word:
// the migration ending later neither tells "engine_started" nor marks the engine started.
TEST_F(EngineApplicationTest, AStopDuringTheStartLeavesTheEngineStopped) {
    holdMainQueue();
    application().start(dataPath(), u"first", u"second");
    application().stop();
    open();
    // An event that must not come cannot be waited for, so this one gives the wait an end;
    // everything collected up to it is then searched.
    application().endReadItems();
    const auto events = waitFor("read_item_end");
    EXPECT_FALSE(has(events, "engine_started"));
    EXPECT_FALSE(application().isStarted());
}

// The test calls no stop between the two starts, so starting a running engine must report like a
// first start.
TEST_F(EngineApplicationTest, ASecondStartTellsBothEventsAgain) {
    EXPECT_TRUE(has(startAndWait(), "engine_starting"));
    const auto second = startAndWait();
    EXPECT_TRUE(has(second, "engine_starting"));
    EXPECT_TRUE(has(second, "engine_started"));
}

TEST_F(EngineApplicationTest, TheEditionDecidesTheOnlineService) {
    struct Case {
        const char16_t* edition;
        bool available;
        std::int32_t provider;
    };
    for (const Case& c : {Case{u"TAVENOR", true, 3}, Case{u"TRENNICK", false, 7},
                          Case{u"TOLVANEONLINE", true, 7}}) {
        options::setBranding(c.edition);
        Application::OnlineServiceSettings settings;
        // Set to the opposite of the expected value, so a start that leaves the flag alone fails
        // the case. The provider begins at 7, and only the first edition turns it into 3.
        settings.onlineAvailable = !c.available;
        settings.provider = 7;
        application().setOnlineSettings(settings);
        application().start(dataPath(), u"", u"");
        // Read before "engine_started" is waited for: the edition's settings must be in place when
        // start returns.
        const auto after = application().getOnlineSettings();
        EXPECT_EQ(after.onlineAvailable, c.available) << std::string(c.edition, c.edition + 3);
        EXPECT_EQ(after.provider, c.provider);
        waitFor("engine_started");
    }
}

// A vault edition's store makes profiles without default targets.
TEST_F(EngineApplicationTest, AVaultEditionsProfilesHaveNoDefaultTargets) {
    // Creates the profile, reads it back by name and counts the targets its local file rule
    // includes; a profile without such a rule counts as 0.
    const auto targetCount = [this](const std::u16string& name) {
        application().createProfile(name, u"", u"");
        const Profile stored = application().getProfile(name);
        const auto rule = stored.getOptions()->findSyncRule(options::SyncRule::FILE,
                                                            options::SyncRule::LOCAL);
        return rule ? rule->getTargets()->getIncludes().size() : std::size_t{0};
    };
    std::filesystem::create_directories(home.path() / "HOME" / "Documents");
    startAndWait();
    const std::size_t ordinary = targetCount(u"Ordinary");
    options::setBranding(u"CELLARINHALVORY");
    startAndWait();
    EXPECT_EQ(targetCount(u"Vault"), 0u);
    // Shows that an ordinary edition does get targets here, so the 0 above comes from the edition
    // and not from an empty home folder.
    EXPECT_GT(ordinary, 0u);
}

TEST_F(EngineApplicationTest, StopPutsADefaultProfileBackAndKeepsTheName) {
    startAndWait();
    ASSERT_TRUE(application().createProfile(u"Work", u"", u""));
    application().setProfile(application().getProfile(u"Work"));
    EXPECT_EQ(application().getCurrentProfile()->getName(), u"Work");
    application().stop();
    EXPECT_FALSE(application().isStarted());
    // The profile object and the remembered name part ways at a stop: the object is the default
    // one again, while the name still says which profile was in use.
    EXPECT_EQ(application().getCurrentProfile()->getName(),
              options::getProperty(u"APP_DEFAULT_PROFILE_NAME"));
    EXPECT_EQ(application().getCurrentProfileName(), u"Work");
}

// Work still queued when the application goes runs first; nothing hangs.
TEST_F(EngineApplicationTest, DestructionRunsWhatIsQueuedAndEnds) {
    // Nothing waits for "engine_started", so the start's work may still be queued when the
    // instance is destroyed.
    application().start(dataPath(), u"", u"");
    Application::destroyInstance();
    EXPECT_FALSE(Application::hasInstance());
}

// Only a completed backup is a last backup: its date is the local time in seconds, and
// the size of the backup folder follows.
TEST_F(EngineApplicationTest, OnlyACompletedRunRecordsTheLastBackup) {
    startAndWait();
    ASSERT_TRUE(application().createProfile(u"Work", u"", u""));
    application().setProfile(application().getProfile(u"Work"));
    tvn::testfiles::WriteWholeFile(tools::toNativePath(application().getBackupPath()) + "/a.txt",
                                   "12345");
    tvn::testfiles::WriteWholeFile(tools::toNativePath(application().getBackupPath()) + "/d/b.txt",
                                   "678");
    // Empties the queue, so the next check sees only what the end event with status 1 brings
    // about.
    drain();
    application().getEventQueue()->push(std::make_shared<engine::SyncEndEvent>(1), false);
    EXPECT_FALSE(has(drain(), "profile_last_backup_date"));

    const std::time_t before = std::time(nullptr);
    application().getEventQueue()->push(std::make_shared<engine::SyncEndEvent>(0), false);
    const auto dated = waitFor("profile_last_backup_date");
    ASSERT_FALSE(dated.empty());
    std::tm local{};
    ::localtime_r(&before, &local);
    // tm_gmtoff is the local offset east of UTC in seconds: at UTC+2 the expected date is 7200
    // more than the system time.
    const long long expected = static_cast<long long>(before) + local.tm_gmtoff;
    const std::string& date = dated.back();
    // Skips the 6 characters of "<date>", so the substring holds just the digits.
    const auto open = date.find("<date>") + 6;
    const long long written = std::stoll(date.substr(open, date.find("</date>") - open));
    EXPECT_GE(written, expected);
    EXPECT_LE(written, expected + 5);
    EXPECT_NE(date.find("<profileName>Work</profileName>"), std::string::npos);
    const auto summary = waitFor("profile_last_backup_summary");
    ASSERT_FALSE(summary.empty());
    // One file holds 5 bytes and the one in the subfolder 3, so 2 files and 8 bytes show that
    // subfolders are counted.
    EXPECT_NE(summary.back().find("<fileCount>2</fileCount><dataSize>8</dataSize>"),
              std::string::npos)
        << summary.back();
}

// An engine may keep the event queue after the application is gone; its last end event
// then records nothing.
TEST_F(EngineApplicationTest, AnEndPushedAfterTheApplicationWentRecordsNothing) {
    startAndWait();
    const auto queue = application().getEventQueue();
    Application::destroyInstance();
    // Takes out whatever the start and the destruction left, so the drain below holds only the
    // reaction to the last push.
    queue->popMany(-1);
    queue->push(std::make_shared<engine::SyncEndEvent>(0), false);
    const auto texts = events::testing::drain(*queue);
    // Exactly one text means the end event itself; a recorded backup would have added its date.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_NE(texts[0].find("sync_end"), std::string::npos);
}

} // namespace
} // namespace tvn::app
