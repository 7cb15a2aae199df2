#include "kessaro_adapter/app/application.h"

#include <filesystem>
#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "kessaro_adapter/app/test_support/application_fixture.h"
#include "kessaro_adapter/app/test_support/backup_helpers.h"
#include "kessaro_adapter/app/test_support/held_dao.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/options/targets.h"
#include "kessaro_adapter/profiles/profile.h"
#include "kessaro_adapter/sync_engine/sync_events.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::app {
namespace {

using testing::EngineApplicationTest;
using testing::countHolding;
using testing::OnEvent;
using testing::openProfileBackingUp;


// Pushes one event when it runs.
class PushEvent : public tvn::actions::IAction {
public:
    PushEvent(std::shared_ptr<events::EventQueue> queue, std::shared_ptr<events::IEvent> event)
        : queue(std::move(queue)), event(std::move(event)) {}
    void execute() override { queue->push(event, false); }

private:
    std::shared_ptr<events::EventQueue> queue;
    std::shared_ptr<events::IEvent> event;
};

// A started application whose current rule backs up one folder of text files.
class BackupThroughApplication : public EngineApplicationTest {
protected:
    void SetUp() override {
        // The internet status comes from another thread: the queue's observers may be
        // added only once nothing else pushes.
        if (!has(startAndWait(), "internet_connection_status"))
            waitFor("internet_connection_status");
        ASSERT_TRUE(openProfileBackingUp(
            application(), [this](const std::string& type) { return waitFor(type); }, sourcePath()));
    }

    std::u16string sourcePath() const { return tools::toEnginePath(source.Narrow()); }

    void files(int number, const std::string& prefix = "file") {
        for (int index = 0; index < number; ++index)
            std::ofstream(source.path() / (prefix + std::to_string(index) + ".txt"))
                << prefix << index;
    }

    // Every event up to the end of the next run.
    std::vector<std::string> run() {
        application().startManualSync();
        return waitFor("sync_end");
    }

    void observe(const std::string& type, std::function<void(const events::IEvent&)> action) {
        application().getEventQueue()->addObserver(
            std::make_shared<OnEvent>(type, std::move(action)));
    }

    tvn::testfiles::TemporaryFolder source;
};

// A run backs up every file and records the backup date; the next one finds nothing to do.
TEST_F(BackupThroughApplication, AManualBackupCopiesTheRuleAndARerunCopiesNothing) {
    files(5);
    const auto first = run();
    EXPECT_EQ(countHolding(first, "<event type=\"presync_begin\""), 1u);
    EXPECT_EQ(countHolding(first, "<status>BACKEDUP</status>"), 5u);
    EXPECT_EQ(countHolding(first, "<status>COMPLETE</status>"), 1u);
    EXPECT_TRUE(has(waitFor("profile_last_backup_date"), "profile_last_backup_date"));
    // The flag turns off behind the end event: once the main thread is past it.
    application().endReadItems();
    waitFor("read_item_end");
    EXPECT_TRUE(application().getDaoById(u"HPFS"));
    EXPECT_TRUE(application().getDaoById(u"SPFS"));
    EXPECT_TRUE(application().getDaoById(u"DPFS"));
    EXPECT_FALSE(application().isBackupRunning());

    const auto second = run();
    EXPECT_EQ(countHolding(second, "<status>BACKEDUP</status>"), 0u);
    // The folder and its five files.
    EXPECT_EQ(countHolding(second, "<status>NOP</status>"), 6u);
    EXPECT_EQ(countHolding(second, "<status>COMPLETE</status>"), 1u);
}

// The last run's DAOs, replaced when the next run builds its own, are freed off that run's
// thread: the run ends while one of them is still going, and no look-up finds it then.
TEST_F(BackupThroughApplication, ARunNeitherWaitsForNorSeesTheLastRunsDaosBeingFreed) {
    files(3);
    run();
    auto gate = std::make_shared<testing::DestructorGate>();
    application().addDao(std::make_shared<testing::HeldHostDao>(
        gate, application().getDaoById(u"HPFS")->getSyncRule()));
    const filedao::IFileDao* const held = application().getDaoById(u"HPFS").get();
    std::atomic<bool> heldFound{false};
    observe("sync_begin", [&](const events::IEvent&) {
        heldFound = heldFound || application().getDaoById(u"HPFS").get() == held;
    });
    const auto second = run();
    EXPECT_EQ(countHolding(second, "<status>COMPLETE</status>"), 1u);
    gate->waitBegun();
    EXPECT_FALSE(gate->hasEnded());
    EXPECT_FALSE(heldFound);
    gate->release();
    application().waitForFreedRuns();
    EXPECT_TRUE(gate->hasEnded());
}

// A process that ends right after a run leaves its application to the end of the statics:
// the run's objects, still being freed, go before what their destructors reach is gone.
TEST_F(BackupThroughApplication, AProcessEndingRightAfterARunEndsCleanly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    files(3);
    EXPECT_EXIT(
        {
            run();
            // Its start hands the first run's stack off to be freed.
            run();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A backup started again while one runs stops the running one (INTERRUPTED, no backup
// date), and the new run's DAOs are built only once the stopped run has ended: that run
// ends on the stack it began with. The new run then backs up what is left.
TEST_F(BackupThroughApplication, ARestartedBackupBuildsItsStackOnlyAfterTheStoppedRunEnded) {
    files(30);
    // Held by the observers too: the last run's end may still be told on the action thread
    // while the test has already read that end from the queue and returned.
    struct Seen {
        std::promise<void> firstItem;
        std::promise<void> secondEnd;
        bool told = false;
        std::vector<filedao::IFileDao*> hostAtBegin;
        std::vector<filedao::IFileDao*> hostAtEnd;
        std::vector<std::int32_t> ends;
        int backupDates = 0;
    };
    const auto seen = std::make_shared<Seen>();
    Application* const app = &application();
    observe("sync_begin", [seen, app](const events::IEvent&) {
        seen->hostAtBegin.push_back(app->getDaoById(u"HPFS").get());
    });
    observe("sync_item", [seen](const events::IEvent&) {
        if (!seen->told)
            seen->firstItem.set_value();
        seen->told = true;
    });
    observe("sync_end", [seen, app](const events::IEvent& event) {
        seen->hostAtEnd.push_back(app->getDaoById(u"HPFS").get());
        seen->ends.push_back(dynamic_cast<const engine::SyncEndEvent&>(event).getStatus());
        if (seen->ends.size() == 2)
            seen->secondEnd.set_value();
    });
    observe("profile_last_backup_date", [seen](const events::IEvent&) { ++seen->backupDates; });

    application().startManualSync();
    seen->firstItem.get_future().wait();
    application().startManualSync();
    ASSERT_EQ(seen->secondEnd.get_future().wait_for(std::chrono::seconds(60)),
              std::future_status::ready);
    const auto second = waitFor("sync_end");
    ASSERT_EQ(seen->ends.size(), 2u);
    EXPECT_EQ(seen->ends[0], 1) << "the first run was stopped";
    EXPECT_EQ(seen->ends[1], 0);
    ASSERT_EQ(seen->hostAtBegin.size(), 2u);
    EXPECT_EQ(seen->hostAtEnd[0], seen->hostAtBegin[0]) << "the stack was rebuilt under the running backup";
    EXPECT_NE(seen->hostAtBegin[1], seen->hostAtBegin[0]);
    EXPECT_EQ(seen->backupDates, 1);
    drain();
    EXPECT_EQ(countHolding(run(), "<status>BACKEDUP</status>"), 0u) << "every file is backed up";
}

// A profile whose local rule changes while a backup runs stops the run; its stacks are
// rebuilt only once the stopped run ended, never under it.
TEST_F(BackupThroughApplication, AProfileChangedDuringABackupRebuildsTheStackOnlyAfterTheRunEnded) {
    files(30);
    std::promise<void> firstItem;
    std::promise<void> ended;
    bool told = false;
    std::shared_ptr<filedao::IFileDao> hostAtBegin;
    filedao::IFileDao* hostAtEnd = nullptr;
    observe("sync_begin",
            [&](const events::IEvent&) { hostAtBegin = application().getDaoById(u"HPFS"); });
    observe("sync_item", [&](const events::IEvent&) {
        if (!told)
            firstItem.set_value();
        told = true;
    });
    observe("sync_end", [&](const events::IEvent&) {
        hostAtEnd = application().getDaoById(u"HPFS").get();
        ended.set_value();
    });

    application().startManualSync();
    firstItem.get_future().wait();
    Profile changed = application().getProfile(application().getCurrentProfileName());
    changed.getOptions()->getEngine()->setNbRevisionToKeep(9);
    application().setProfile(changed);
    ASSERT_EQ(ended.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_EQ(hostAtEnd, hostAtBegin.get()) << "the stack was rebuilt under the running backup";
    // Once the main queue has passed the rebuild, the new stack stands.
    open();
    application().endReadItems();
    waitFor("read_item_end");
    EXPECT_NE(application().getDaoById(u"HPFS"), hostAtBegin);
    EXPECT_EQ(application().getCurrentOptions()->getEngine()->getNbRevisionToKeep(), 9);
}

// A run counts as running from the moment it leaves the queue: a profile change told before
// the run's begin event still waits for the run's end.
TEST_F(BackupThroughApplication, ARunCountsAsRunningBeforeItsBeginIsTold) {
    files(30);
    std::promise<bool> runningAtPreSync;
    bool told = false;
    observe("presync_begin", [&](const events::IEvent&) {
        if (!told)
            runningAtPreSync.set_value(application().isBackupRunning());
        told = true;
    });
    application().startManualSync();
    EXPECT_TRUE(runningAtPreSync.get_future().get());
    waitFor("sync_end");
    // Once the main queue has passed the run's end, it is over.
    application().endReadItems();
    waitFor("read_item_end");
    EXPECT_FALSE(application().isBackupRunning());
}

// A stop before the queued run began withdraws it: nothing runs.
TEST_F(BackupThroughApplication, AStopBeforeTheQueuedRunBeganWithdrawsIt) {
    files(2);
    holdMainQueue();
    application().startManualSync();
    application().stopManualSync();
    open();
    application().endReadItems();
    const auto events = waitFor("read_item_end");
    EXPECT_FALSE(has(events, "presync_begin")) << events.size();
    EXPECT_FALSE(application().isBackupRunning());
}

// Once the engine is stopped nothing starts a backup, not even a request that comes late
// (a second process's, say).
TEST_F(BackupThroughApplication, NoBackupRunsAfterTheEngineStopped) {
    files(2);
    application().stop();
    application().startManualSync();
    application().endReadItems();
    const auto events = waitFor("read_item_end");
    EXPECT_EQ(countHolding(events, "presync_begin"), 0u);
    EXPECT_EQ(countHolding(events, "\"exception\""), 0u);
}

// The host reads a folder's children in pages of the size it asks for; an unknown DAO is
// refused before anything is queued.
TEST_F(BackupThroughApplication, ChildrenAreReadInPagesAndAnUnknownDaoIsRefused) {
    files(5);
    run();
    const std::string folder = application().getDaoById(u"HPFS")->getIdFromPath(sourcePath());
    application().readChildren(u"HPFS:" + tools::fromUtf8(folder), 2);
    application().endReadItems();
    const auto read = waitFor("read_item_end");
    EXPECT_EQ(countHolding(read, "\"read_item_info\""), 3u);

    EXPECT_THROW(application().readChildren(u"NOPE:C:/", 2), std::invalid_argument);
    try {
        application().readChildren(u"NOPE", 0);
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Error : dao is null");
    }
}

// A withdrawn read ends the series at once; with nothing queued nothing is told.
TEST_F(BackupThroughApplication, CancellingReadsEndsTheSeriesOnlyWhenSomethingWasQueued) {
    application().cancelReadItems();
    holdMainQueue();
    application().beginReadItems();
    application().readItemList({"HPFS:" + tools::toUtf8(sourcePath()), "LHOSTPFS"});
    application().cancelReadItems();
    open();
    application().sendGetChildrenEndEvent();
    const auto events = waitFor("get_children_end");
    EXPECT_EQ(countHolding(events, "\"read_item_begin\""), 1u);
    EXPECT_EQ(countHolding(events, "\"read_item_end\""), 1u);
    EXPECT_EQ(countHolding(events, "\"read_item_info\""), 0u);
}

// A request the host cannot have meant is refused before anything is queued.
TEST_F(EngineApplicationTest, AMalformedHttpRequestIsRefused) {
    EXPECT_THROW(application().sendHttpRequest(u"not a url"), std::invalid_argument);
}

// The estimate of a rule totals its files; a second estimate stops the first.
TEST_F(BackupThroughApplication, TheSizeEstimateTotalsTheRulesFiles) {
    files(3, "abc");
    const auto rule = application().getCurrentOptions()->findSyncRule(options::SyncRule::FILE,
                                                                      options::SyncRule::LOCAL);
    application().startSizeEstimator(rule);
    application().startSizeEstimator(rule);
    // Behind the second estimate on the auxiliary thread.
    application().getAuxiliaryActionQueue()->push(std::make_shared<PushEvent>(
        application().getEventQueue(), std::make_shared<events::BasicEvent>("marker")));
    const auto events = waitFor("marker");
    const auto last = std::find_if(events.rbegin(), events.rend(), [](const std::string& text) {
        return text.find("\"size_estimate\"") != std::string::npos;
    });
    ASSERT_NE(last, events.rend());
    EXPECT_EQ(*last, "<event type=\"size_estimate\"><size>12</size><count>3</count></event>");
    EXPECT_EQ(events[events.size() - 2], "<event type=\"size_end\" />");
}

} // namespace
} // namespace tvn::app
