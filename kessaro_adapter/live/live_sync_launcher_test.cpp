/*
 * Checks four parts of live backup on their own: the observer that launches a live thread, the
 * thread's start and stop, the action that moves a backed-up item, and the DAO that shows one
 * subtree of another. The launcher tests call onEvent by hand in place of a real pass. Nothing
 * takes actions from the queues they create, so these tests cover only the launching and stopping
 * itself.
 */
#include "kessaro_adapter/live/live_sync_launcher.h"

#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/live/filtered_dao.h"
#include "kessaro_adapter/live/live_move_actions.h"
#include "kessaro_adapter/live/live_thread.h"
#include "kessaro_adapter/options/targets.h"
#include "kessaro_adapter/sync_engine/sync_events.h"
#include "kessaro_adapter/tools/native_path.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

namespace tvn::live {
namespace {

// Its answer to isStopped is what the tests vary. It drops observers, because the tests deliver
// the end of the run themselves.
class FakeRun : public engine::ISyncEngine {
public:
    explicit FakeRun(bool stopped) : stopped(stopped) {}
    void execute() override {}
    void stop() override { stopped = true; }
    bool isStopped() override { return stopped; }
    void addSyncEndObserver(const ObserverPtr&) override {}
    void removeSyncEndObserver(const ObserverPtr&) override {}

private:
    std::atomic<bool> stopped;
};

class LauncherTest : public ::testing::Test {
protected:
    testfiles::TemporaryFolder folder;
    std::shared_ptr<options::TargetCollection> targets = std::make_shared<options::TargetCollection>();
    // The folder is the single include, which lets a test compare the thread's whole root set with
    // this one path.
    void SetUp() override { targets->addInclude(tools::toEnginePath(folder.Narrow())); }
    std::shared_ptr<LiveSyncStarter::LiveSyncLauncherObserver> launcher(const std::shared_ptr<FakeRun>& run) {
        return std::make_shared<LiveSyncStarter::LiveSyncLauncherObserver>(
            run, targets, engine::SyncDaos{}, std::make_shared<events::EventQueue>(),
            std::make_shared<actions::ActionQueue>(), [] {}, false, 0);
    }
};

TEST_F(LauncherTest, OnlyTheEndOfARunThatWasNotStoppedStartsOneLiveThread) {
    const auto stoppedRun = std::make_shared<FakeRun>(true);
    const auto idle = launcher(stoppedRun);
    // The event is null on purpose: the outcome has to come from the engine's stopped state.
    idle->onEvent(nullptr);
    EXPECT_FALSE(idle->getLiveThread());
    idle->stopLiveThread();

    const auto run = std::make_shared<FakeRun>(false);
    const auto running = launcher(run);
    running->onEvent(nullptr);
    const auto first = running->getLiveThread();
    // Must be an ASSERT, since the lines below dereference the pointer.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->getRoots(), std::set<std::u16string>{tools::toEnginePath(folder.Narrow())});
    // A second end of run has to keep the running thread, hence the comparison of pointers.
    running->onEvent(nullptr);
    EXPECT_EQ(running->getLiveThread(), first);
    running->stopLiveThread();
    EXPECT_FALSE(running->getLiveThread());
    // The copy in first keeps the thread object alive after the launcher let go of it, so its flag
    // can still be read.
    EXPECT_TRUE(first->isStopRequested());
    running->stopLiveThread();
}

TEST_F(LauncherTest, ALiveThreadStartsOnceAndStopsHarmlesslyTwice) {
    LiveBackupThread live(targets, std::make_shared<events::EventQueue>(),
                          std::make_shared<sync::SyncEventFactory>(),
                          std::make_shared<actions::ActionQueue>(), engine::SyncDaos{}, [] {}, false, 0);
    // With no thread to join, this returns early and does not prevent the start that follows.
    live.stop();
    live.start();
    live.start();
    live.stop();
    live.stop();
    EXPECT_TRUE(live.isStopRequested());
}

TEST(BackupActionMoveTest, RefusesAnOldItemWithoutSnapshotOrWithoutHostAndDevice) {
    const auto object = [] { return std::make_shared<dao::Root>(u"x", nullptr, "X"); };
    struct Case {
        // The fields are host, snapshot, device, in that order.
        engine::SyncItem old;
        const char* refusal; // empty: accepted
    } cases[] = {
        {{nullptr, object(), object()}, ""},
        {{object(), object(), nullptr}, ""},
        {{nullptr, object(), nullptr}, "SyncItem host and device must not be null"},
        {{object(), nullptr, nullptr}, "SyncItem snapshot must not be null"},
    };
    for (const auto& one : cases) {
        try {
            BackupActionMove move(nullptr, nullptr, one.old, {}, {}, u"a", u"b");
            // Reached only when the constructor accepted the item, so a row that names a refusal
            // fails here if nothing was thrown.
            EXPECT_STREQ(one.refusal, "");
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(one.refusal, e.what());
        }
    }
}

TEST(BackupActionMoveTest, ANewItemWithNeitherSideMovesNothing) {
    const auto object = std::make_shared<dao::Root>(u"x", nullptr, "X");
    // The DAOs are empty too, so execute has to finish without needing one.
    BackupActionMove move(nullptr, nullptr, {object, object, nullptr}, {}, {}, u"a", u"b");
    EXPECT_NO_THROW(move.execute());
}

TEST(FilteredDaoTest, WalksOnlyTheRootAndBelowInTheSameOrder) {
    dao::testing::DiskTree disk;
    disk.file("data/b.txt");
    disk.file("data/a/x.txt");
    disk.file("data/c/y.txt");
    const auto host = std::make_shared<diskfiledao::HostFileDao>(
        u"HPFS", dao::testing::DiskTree::rule({u"D:/data"}, {}), false, false);
    FilteredDao filtered(host, u"D:/data/a");
    const std::vector<std::string> expected = {"D:/DATA/A/", "D:/DATA/A/X.TXT/"};
    EXPECT_EQ(dao::testing::DiskTree::walk(filtered), expected);
    FilteredDao nothing(host, u"D:/elsewhere");
    EXPECT_TRUE(dao::testing::DiskTree::walk(nothing).empty());
}

} // namespace
} // namespace tvn::live
