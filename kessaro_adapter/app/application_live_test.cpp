#include "kessaro_adapter/app/application.h"

#include <atomic>

#include <gtest/gtest.h>

#include "kessaro_adapter/app/test_support/application_fixture.h"
#include "kessaro_adapter/app/test_support/backup_helpers.h"
#include "kessaro_adapter/live/live_sync_starter.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/profiles/profile.h"
#include "kessaro_adapter/sync_engine/sync_action.h"
#include "kessaro_adapter/tools/native_path.h"

namespace tvn::app {
namespace {

using testing::EngineApplicationTest;
using testing::countHolding;
using testing::openProfileBackingUp;

// The full pass of a live backup: tells the host it ran over the DAOs it was given.
class FakeLiveEngine : public engine::ISyncEngine {
public:
    FakeLiveEngine(std::shared_ptr<events::EventQueue> queue, engine::SyncDaos daos)
        : queue(std::move(queue)), daos(std::move(daos)) {}
    void execute() override {
        queue->push(std::make_shared<events::BasicEvent>(daos.hostDao ? "live_pass" : "no_dao"),
                    false);
    }
    void stop() override { stopped = true; }
    bool isStopped() override { return stopped; }
    void addSyncEndObserver(const ObserverPtr&) override {}
    void removeSyncEndObserver(const ObserverPtr&) override {}

private:
    std::shared_ptr<events::EventQueue> queue;
    engine::SyncDaos daos;
    std::atomic<bool> stopped{false};
};

class FakeLauncher : public live::ILiveSyncLauncherObserver {
public:
    void onEvent(const std::shared_ptr<events::IEvent>&) override {}
    void stopLiveThread() override { ++stops; }
    std::atomic<int> stops{0};
};

class FakeLiveParts : public live::ILiveSyncParts {
public:
    std::shared_ptr<engine::ISyncEngine> makeEngine(std::shared_ptr<events::EventQueue> queue,
                                                    std::shared_ptr<tvn::actions::ActionQueue>,
                                                    const engine::SyncDaos& daos, bool,
                                                    std::int32_t, int) override {
        return std::make_shared<FakeLiveEngine>(queue, daos);
    }
    std::shared_ptr<live::ILiveSyncLauncherObserver>
    makeLauncherObserver(std::shared_ptr<engine::ISyncEngine>,
                         std::shared_ptr<options::TargetCollection>, const engine::SyncDaos&,
                         std::shared_ptr<events::EventQueue>,
                         std::shared_ptr<tvn::actions::ActionQueue>, std::function<void()> restart,
                         bool, std::int32_t) override {
        restarts.push_back(std::move(restart));
        launchers.push_back(std::make_shared<FakeLauncher>());
        return launchers.back();
    }
    std::vector<std::function<void()>> restarts;
    std::vector<std::shared_ptr<FakeLauncher>> launchers;
};

// Queued item work of some other engine.
class QueuedSyncItem : public engine::ISyncAction {
public:
    explicit QueuedSyncItem(std::shared_ptr<events::EventQueue> queue) : queue(std::move(queue)) {}
    void execute() override { queue->push(std::make_shared<events::BasicEvent>("other_item"), false); }

private:
    std::shared_ptr<events::EventQueue> queue;
};

class LiveThroughApplication : public EngineApplicationTest {
protected:
    void SetUp() override {
        startAndWait();
        ASSERT_TRUE(openProfileBackingUp(
            application(), [this](const std::string& type) { return waitFor(type); },
            tools::toEnginePath(source.Narrow())));
        application().setLiveSyncParts(parts);
    }
    tvn::testfiles::TemporaryFolder source;
    std::shared_ptr<FakeLiveParts> parts = std::make_shared<FakeLiveParts>();
};

// The live backup runs its pass over the profile's DAOs; a manual backup stops it first.
TEST_F(LiveThroughApplication, AManualBackupStopsTheLiveBackupFirst) {
    application().startLiveSync();
    EXPECT_TRUE(application().isLiveSyncRunning());
    EXPECT_EQ(countHolding(waitFor("live_pass"), "live_pass"), 1u);
    application().startManualSync();
    EXPECT_FALSE(application().isLiveSyncRunning());
    ASSERT_EQ(parts->launchers.size(), 1u);
    EXPECT_EQ(parts->launchers[0]->stops, 1);
    EXPECT_TRUE(countHolding(waitFor("sync_end"), "<status>COMPLETE</status>"));
}

// A restart from the live side withdraws the queued sync work of every engine.
TEST_F(LiveThroughApplication, ARestartWithdrawsEveryQueuedSyncItem) {
    application().startLiveSync();
    waitFor("live_pass");
    holdMainQueue();
    application().getActionQueue()->push(
        std::make_shared<QueuedSyncItem>(application().getEventQueue()));
    ASSERT_EQ(parts->restarts.size(), 1u);
    parts->restarts[0]();
    open();
    const auto events = waitFor("live_pass");
    EXPECT_EQ(countHolding(events, "other_item"), 0u);
    EXPECT_EQ(countHolding(events, "live_pass"), 1u);
    EXPECT_EQ(parts->launchers[0]->stops, 1);
}

TEST_F(LiveThroughApplication, WithoutALocalRuleThereIsNoLiveBackup) {
    Profile profile = *application().getCurrentProfile();
    profile.getOptions()->getSyncRules().clear();
    application().updateCurrentProfile(profile);
    try {
        application().startLiveSync();
        FAIL() << "started without a rule";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No sync rule defined");
    }
    EXPECT_FALSE(application().isLiveSyncRunning());
}

TEST_F(EngineApplicationTest, WithoutTheLiveBackupsPartsThereIsNoLiveBackup) {
    EXPECT_THROW(application().startLiveSync(), std::logic_error);
    EXPECT_FALSE(application().isLiveSyncRunning());
}

} // namespace
} // namespace tvn::app
