/*
 * Runs live backup through the application at two depths. The first tests inject fake parts that
 * count stops and keep the restart callbacks, so the application's own control of a live backup
 * can be checked alone. The later ones use the real DAOs, watchers and threads on a temporary
 * source folder and look for the files in the backup. The parts have to be set before
 * startLiveSync is called. As the real work happens on other threads, those tests poll against a
 * deadline and gather the events they drain on the way.
 */
#include "kessaro_adapter/app/application.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "kessaro_adapter/app/test_support/application_fixture.h"
#include "kessaro_adapter/app/test_support/backup_helpers.h"
#include "kessaro_adapter/live/live_sync_launcher.h"
#include "kessaro_adapter/live/live_sync_starter.h"
#include "kessaro_adapter/live/live_thread.h"
#include "platform/watch/test_support/overflowing_source.h"
#include "kessaro_adapter/dao/file_dao_decorator.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/sync_engine/sync_events.h"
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
    // Ends at once with a single event. Without a host DAO the event has another name, so a test
    // counting "live_pass" also proves that the DAOs arrived.
    void execute() override {
        queue->push(std::make_shared<events::BasicEvent>(daos.hostDao ? "live_pass" : "no_dao"),
                    false);
    }
    void stop() override { stopped = true; }
    bool isStopped() override { return stopped; }
    // Observers are dropped, so nobody hears of this pass ending through them.
    void addSyncEndObserver(const ObserverPtr&) override {}
    void removeSyncEndObserver(const ObserverPtr&) override {}

private:
    std::shared_ptr<events::EventQueue> queue;
    engine::SyncDaos daos;
    std::atomic<bool> stopped{false};
};

// Stands in for the launcher without ever making a live thread; it only counts how often it is
// told to stop.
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
        // Kept instead of called, so a test can ask for a restart at a moment of its own choosing.
        // Entry n here and launcher n belong to the same live start.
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

// Opens a profile that backs up a temporary folder and swaps in the fake parts last, before any
// live start. A fatal failure in SetUp keeps the test body from running.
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
    // Shared with the application, so the test can read what the application asked the parts to
    // make.
    std::shared_ptr<FakeLiveParts> parts = std::make_shared<FakeLiveParts>();
};

// The live backup runs its pass over the profile's DAOs; a manual backup stops it first.
TEST_F(LiveThroughApplication, AManualBackupStopsTheLiveBackupFirst) {
    application().startLiveSync();
    EXPECT_TRUE(application().isLiveSyncRunning());
    // One event shows one pass. The wait also makes sure the pass is over before the manual backup
    // begins.
    EXPECT_EQ(countHolding(waitFor("live_pass"), "live_pass"), 1u);
    application().startManualSync();
    // Checked as soon as startManualSync returns, before the manual run's end is waited for: the
    // live backup is already stopped by then.
    EXPECT_FALSE(application().isLiveSyncRunning());
    ASSERT_EQ(parts->launchers.size(), 1u);
    EXPECT_EQ(parts->launchers[0]->stops, 1);
    EXPECT_TRUE(countHolding(waitFor("sync_end"), "<status>COMPLETE</status>"));
}

// A restart from the live side withdraws the queued sync work of every engine.
TEST_F(LiveThroughApplication, ARestartWithdrawsEveryQueuedSyncItem) {
    application().startLiveSync();
    // Takes the first pass out of the events, so the count further down sees only the pass that
    // the restart brings.
    waitFor("live_pass");
    // Without the hold the foreign item could run before the restart had a chance to withdraw it.
    holdMainQueue();
    application().getActionQueue()->push(
        std::make_shared<QueuedSyncItem>(application().getEventQueue()));
    ASSERT_EQ(parts->restarts.size(), 1u);
    // Calls the callback the application handed to the parts, just as the live side would.
    parts->restarts[0]();
    open();
    const auto events = waitFor("live_pass");
    EXPECT_EQ(countHolding(events, "other_item"), 0u);
    EXPECT_EQ(countHolding(events, "live_pass"), 1u);
    // The launcher of the first start is stopped exactly once by the restart.
    EXPECT_EQ(parts->launchers[0]->stops, 1);
}

TEST_F(LiveThroughApplication, WithoutALocalRuleThereIsNoLiveBackup) {
    // Works on a copy of the profile and hands it back through updateCurrentProfile, so the
    // application goes on with a profile that has no rules at all.
    Profile profile = *application().getCurrentProfile();
    profile.getOptions()->getSyncRules().clear();
    application().updateCurrentProfile(profile);
    try {
        application().startLiveSync();
        // Reached only if nothing was thrown. The try block is used because the message is checked
        // as well as the type.
        FAIL() << "started without a rule";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "No sync rule defined");
    }
    EXPECT_FALSE(application().isLiveSyncRunning());
}

TEST_F(EngineApplicationTest, WithoutTheLiveBackupsPartsThereIsNoLiveBackup) {
    // Null takes the parts away; the start must then throw and leave no live backup marked as
    // running.
    application().setLiveSyncParts(nullptr);
    EXPECT_THROW(application().startLiveSync(), std::logic_error);
    EXPECT_FALSE(application().isLiveSyncRunning());
}

// The live backup's own parts, with a fast tick, keeping the launchers they make.
class RecordingLiveParts : public live::LiveSyncParts {
public:
    using Launcher = live::LiveSyncStarter::LiveSyncLauncherObserver;
    // Hands the settings on unchanged; only the making of launchers is overridden.
    explicit RecordingLiveParts(live::DiskMonitorSettings settings) : LiveSyncParts(std::move(settings)) {}
    std::shared_ptr<live::ILiveSyncLauncherObserver>
    makeLauncherObserver(std::shared_ptr<engine::ISyncEngine> engine,
                         std::shared_ptr<options::TargetCollection> targets,
                         const engine::SyncDaos& daos, std::shared_ptr<events::EventQueue> events,
                         std::shared_ptr<tvn::actions::ActionQueue> actions,
                         std::function<void()> restart, bool verify, std::int32_t retries) override {
        auto made = LiveSyncParts::makeLauncherObserver(engine, targets, daos, events, actions,
                                                        restart, verify, retries);
        // A restart can make a launcher on another thread while the test is polling, so the list
        // is touched only under the lock. The launcher itself is made before the lock is taken.
        std::lock_guard hold(lock);
        // The cast gives null for a launcher of another type, but the entry is added all the same,
        // so the indexes still match the order of the starts.
        launchers.push_back(std::dynamic_pointer_cast<Launcher>(made));
        return made;
    }
    // Returns null for a launcher not made yet, which lets startWatching poll for the one of a
    // coming restart.
    std::shared_ptr<Launcher> launcher(std::size_t index) {
        std::lock_guard hold(lock);
        return index < launchers.size() ? launchers[index] : nullptr;
    }
    std::size_t count() {
        std::lock_guard hold(lock);
        return launchers.size();
    }

private:
    std::mutex lock;
    std::vector<std::shared_ptr<Launcher>> launchers;
};

// Linux lists each thread of the process as one entry in /proc/self/task, the calling thread
// included.
std::size_t threadCount() {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

// A joined thread is released before the system takes its entry out of the
// process's task list, so the count is read again for a short while.
std::size_t threadCountOnceAtMost(std::size_t expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::size_t count = threadCount();
    // Ends as soon as the count is low enough. After 5 seconds the last count is returned, so a
    // failing comparison shows the real number.
    while (count > expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        count = threadCount();
    }
    return count;
}

// Live backup over the real DAOs, watchers and action thread, on a fast tick.
class LiveBackupEndToEnd : public EngineApplicationTest {
protected:
    void SetUp() override {
        // The internet status may come later than the start's other events; waiting for it here
        // keeps it from arriving in the middle of a test.
        if (!has(startAndWait(), "internet_connection_status"))
            waitFor("internet_connection_status");
        // Written before live backup starts, so this file reaches the backup by the complete run
        // and not by a watched change.
        testfiles::WriteWholeFile(source.path() / "kept.txt", "one");
        ASSERT_TRUE(openProfileBackingUp(
            application(), [this](const std::string& type) { return waitFor(type); },
            tools::toEnginePath(source.Narrow())));
        // The settings come from a virtual method called in SetUp and not in a constructor, so a
        // derived fixture's override takes effect.
        parts = std::make_shared<RecordingLiveParts>(monitorSettings());
        application().setLiveSyncParts(parts);
    }
    virtual live::DiskMonitorSettings monitorSettings() {
        live::DiskMonitorSettings settings;
        settings.observer.tick = std::chrono::milliseconds(5);
        // The lambda holds its own shared pointer to the flag. Every source the factory makes
        // therefore sees the same flag, and a test can switch it while watching is under way.
        settings.sourceFactory = [overflow = overflow] {
            return std::make_unique<platform::OverflowingSource>(overflow);
        };
        return settings;
    }

    // Starts live backup and waits until the complete run is over and the disk is watched.
    bool startWatching(std::size_t launcher = 0) {
        // Only index 0 starts live backup. A higher index waits for the launcher of a restart that
        // the application makes by itself: 1 is the first restart.
        if (launcher == 0)
            application().startLiveSync();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            collect();
            const auto made = parts->launcher(launcher);
            // The launcher exists before the complete run is over; its live thread appears only
            // afterwards, so both are needed.
            if (made && made->getLiveThread())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Moves the drained texts to the end of the list, which is never cleared. Events from earlier
    // in the test thus stay visible to seen and count, and a test looking for new ones must
    // compare with a count taken before.
    void collect() {
        for (auto& text : drain())
            events.push_back(std::move(text));
    }
    // Waits until an event holds every part.
    bool seen(const std::vector<std::string>& parts, std::chrono::seconds within = std::chrono::seconds(10)) {
        // All parts have to be in one and the same event. The list is searched before the deadline
        // is looked at, so at least one search is made whatever the limit.
        const auto deadline = std::chrono::steady_clock::now() + within;
        for (;;) {
            collect();
            for (const auto& text : events) {
                if (std::all_of(parts.begin(), parts.end(),
                                [&text](const std::string& part) { return text.find(part) != std::string::npos; }))
                    return true;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    std::size_t count(const std::string& part) {
        collect();
        return countHolding(events, part);
    }
    // A file of that name and content somewhere in the backup.
    bool inBackup(const std::string& name, const std::string& content) {
        const auto dao = application().getDaoById(u"DPFS");
        if (!dao)
            return false;
        const std::filesystem::path base = tools::toNativePath(dao->getBasePath());
        // With an error code a missing folder, or one that goes away during the walk, ends the
        // search with false instead of an exception; callers that poll simply look again.
        std::error_code error;
        for (std::filesystem::recursive_directory_iterator it(base, error), end; !error && it != end;
             it.increment(error)) {
            // Compares the exact name, case included, and the whole content, but not the folder
            // the file lies in. A copy still being written does not match yet.
            if (it->path().filename() == name && testfiles::ReadWholeFile(it->path()) == content)
                return true;
        }
        return false;
    }
    bool eventuallyInBackup(const std::string& name, const std::string& content) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            collect();
            if (inBackup(name, content))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    testfiles::TemporaryFolder source;
    // False at first, so changes come through normally until a test sets it.
    std::shared_ptr<std::atomic<bool>> overflow = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<RecordingLiveParts> parts;
    std::vector<std::string> events;
};

TEST_F(LiveBackupEndToEnd, CreatedChangedRenamedAndDeletedFilesReachTheBackup) {
    // Counted after the application has started but before live backup has, so a later surplus can
    // only come from threads begun since.
    const std::size_t threadsBefore = threadCount();
    ASSERT_TRUE(startWatching());
    // Each step is waited for before the next change, so the changes are seen one by one and not
    // merged.
    EXPECT_TRUE(eventuallyInBackup("kept.txt", "one"));
    testfiles::WriteWholeFile(source.path() / "new.txt", "fresh");
    EXPECT_TRUE(eventuallyInBackup("new.txt", "fresh"));
    testfiles::WriteWholeFile(source.path() / "kept.txt", "two, longer");
    EXPECT_TRUE(eventuallyInBackup("kept.txt", "two, longer"));
    std::filesystem::rename(source.path() / "new.txt", source.path() / "renamed.txt");
    EXPECT_TRUE(eventuallyInBackup("renamed.txt", "fresh"));
    // Renamed after a change: the backup takes the new content under the new name.
    testfiles::WriteWholeFile(source.path() / "renamed.txt", "changed");
    std::filesystem::rename(source.path() / "renamed.txt", source.path() / "final.txt");
    EXPECT_TRUE(eventuallyInBackup("final.txt", "changed"));
    std::filesystem::create_directories(source.path() / "folder" / "deep");
    // Written right after its folders are made, perhaps before they are watched; the file has to
    // reach the backup even so.
    testfiles::WriteWholeFile(source.path() / "folder" / "deep" / "inner.txt", "inside");
    EXPECT_TRUE(eventuallyInBackup("inner.txt", "inside"));
    // A backup never deletes: the file stays in it and the host hears of the removal.
    std::filesystem::remove(source.path() / "kept.txt");
    EXPECT_TRUE(seen({"kept.txt", "<status>NOP</status>"}));
    EXPECT_TRUE(inBackup("kept.txt", "two, longer"));
    // One launcher means that no restart took place: the changes went through the live thread and
    // not through a second complete run.
    EXPECT_EQ(parts->count(), 1u);

    application().stopLiveSync();
    EXPECT_FALSE(parts->launcher(0)->getLiveThread());
    // Every thread of the live backup (watcher, decoder, timer, live thread) has ended.
    EXPECT_EQ(threadCountOnceAtMost(threadsBefore), threadsBefore);
}

// Names that differ only in case share an id: the new file's content must never be
// written over the backed-up one's copy.
TEST_F(LiveBackupEndToEnd, ANewFileNamedLikeABackedUpOneButForCaseLeavesItsCopyAsItIs) {
    ASSERT_TRUE(startWatching());
    EXPECT_TRUE(eventuallyInBackup("kept.txt", "one"));
    testfiles::WriteWholeFile(source.path() / "KEPT.txt", "another file");
    // A later file reaches the backup: the live thread is past the new one.
    testfiles::WriteWholeFile(source.path() / "after.txt", "after");
    EXPECT_TRUE(eventuallyInBackup("after.txt", "after"));
    // Both names are looked for exactly: the old copy must still hold "one", and the new content
    // must not appear under the old name.
    EXPECT_TRUE(inBackup("kept.txt", "one"));
    EXPECT_FALSE(inBackup("kept.txt", "another file"));
    application().stopLiveSync();
}

// A backed-up folder renamed, then a file in it rewritten: the backup gets the new content
// under the new name.
TEST_F(LiveBackupEndToEnd, AFileRewrittenInARenamedFolderReachesTheBackup) {
    std::filesystem::create_directories(source.path() / "A");
    testfiles::WriteWholeFile(source.path() / "A" / "f1.txt", "first");
    ASSERT_TRUE(startWatching());
    EXPECT_TRUE(eventuallyInBackup("f1.txt", "first"));
    // The rewrite follows the rename without a wait, so the change may come while the backup still
    // knows the folder as "A".
    std::filesystem::rename(source.path() / "A", source.path() / "B");
    testfiles::WriteWholeFile(source.path() / "B" / "f1.txt", "second, longer");
    EXPECT_TRUE(eventuallyInBackup("f1.txt", "second, longer"));
    application().stopLiveSync();
}

// A new folder renamed while its new files wait: they reach the backup in the folder's new
// name.
TEST_F(LiveBackupEndToEnd, FilesOfANewFolderRenamedWhileTheyWaitReachTheBackup) {
    ASSERT_TRUE(startWatching());
    std::filesystem::create_directories(source.path() / "d9");
    // Twenty files and an immediate rename make it likely that some are still waiting under the
    // old folder name.
    for (int file = 0; file < 20; ++file)
        testfiles::WriteWholeFile(source.path() / "d9" / ("n" + std::to_string(file) + ".txt"),
                                  "file " + std::to_string(file));
    std::filesystem::rename(source.path() / "d9", source.path() / "d9-renamed");
    // The last one first: once it is there, the others are too.
    for (int file = 19; file >= 0; --file)
        ASSERT_TRUE(eventuallyInBackup("n" + std::to_string(file) + ".txt", "file " + std::to_string(file)))
            << file;
    // Each under the folder's new name.
    const std::filesystem::path base =
        tools::toNativePath(application().getDaoById(u"DPFS")->getBasePath());
    for (const auto& entry : std::filesystem::recursive_directory_iterator(base)) {
        // Leaves out kept.txt, which the fixture put into the source; the files looked at are
        // n0.txt to n19.txt.
        if (!entry.path().filename().string().starts_with("n") || entry.path().extension() != ".txt")
            continue;
        EXPECT_EQ(entry.path().parent_path().filename(), "d9-renamed") << entry.path();
    }
    application().stopLiveSync();
}

TEST_F(LiveBackupEndToEnd, LostChangesStartACompleteRunAgain) {
    ASSERT_TRUE(startWatching());
    // The first complete run has already left its end event in the list, so a further run shows
    // only as a higher count.
    const std::size_t runs = count("\"sync_end\"");
    *overflow = true;
    testfiles::WriteWholeFile(source.path() / "during.txt", "lost");
    EXPECT_TRUE(seen({"Live backup starts again with a complete backup"}));
    // Starts nothing itself: it waits until the launcher of the automatic restart has its live
    // thread.
    ASSERT_TRUE(startWatching(1));
    EXPECT_GT(count("\"sync_end\""), runs);
    // The complete run took what the lost changes held.
    EXPECT_TRUE(eventuallyInBackup("during.txt", "lost"));
    application().stopLiveSync();
}

// Only the root may be watched, as at the user's watch limit.
class LiveBackupAtTheWatchLimit : public LiveBackupEndToEnd {
protected:
    void SetUp() override {
        // Made before the base SetUp, so the subfolder is there when watching begins and finds the
        // single watch already used by the root.
        testfiles::WriteWholeFile(source.path() / "sub" / "inner.txt", "one");
        LiveBackupEndToEnd::SetUp();
    }
    live::DiskMonitorSettings monitorSettings() override {
        live::DiskMonitorSettings settings = LiveBackupEndToEnd::monitorSettings();
        // Replaces the base fixture's source, so the overflow flag plays no part here; the fast
        // tick is kept.
        settings.sourceFactory = [] { return std::make_unique<platform::LimitedWatchSource>(1); };
        settings.rescanInterval = std::chrono::seconds(2);
        return settings;
    }
};

// A folder the system will not watch is covered by a complete backup once per interval,
// not by complete backups back to back; the watched folders stay live meanwhile.
TEST_F(LiveBackupAtTheWatchLimit, UnwatchedFoldersAreRescannedOncePerInterval) {
    ASSERT_TRUE(startWatching());
    // Both texts must stand in one event, which ties the warning to the interval of 2 seconds set
    // above.
    EXPECT_TRUE(seen({"cannot be watched", "every 2 seconds"}));
    const std::size_t runs = count("\"sync_end\"");
    // Well inside the interval no complete run follows.
    const auto quiet = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    while (std::chrono::steady_clock::now() < quiet) {
        // 700 of the interval's 2000 milliseconds are watched, and the count must stay at its
        // starting value all that time.
        EXPECT_EQ(count("\"sync_end\""), runs);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Lies in the folder without a watch, so only the next complete run can bring it into the
    // backup.
    testfiles::WriteWholeFile(source.path() / "sub" / "late.txt", "unwatched");
    EXPECT_TRUE(eventuallyInBackup("late.txt", "unwatched"));
    ASSERT_TRUE(startWatching(1));
    // Exactly one run more: the rescan that took late.txt, with no second one close behind it.
    EXPECT_EQ(count("\"sync_end\""), runs + 1);
    application().stopLiveSync();
}

// The host DAO with one folder it can never find again.
class ForgetfulDao : public filedao::AbstractFileDaoDecorator {
public:
    ForgetfulDao(std::shared_ptr<filedao::IFileDao> dao, std::string forgotten)
        : AbstractFileDaoDecorator(std::move(dao)), forgotten(std::move(forgotten)) {}
    // Answers null for the one id and asks the wrapped DAO for the others, so just that folder
    // seems to be gone.
    dao::BusinessObject findById(const std::string& id) override {
        return id == forgotten ? nullptr : AbstractFileDaoDecorator::findById(id);
    }

private:
    std::string forgotten;
};

TEST_F(LiveBackupEndToEnd, AnItemWhoseParentStaysUnknownStartsACompleteRunAgain) {
    testfiles::WriteWholeFile(source.path() / "folder" / "file.txt", "x");
    ASSERT_TRUE(startWatching());
    // The application's live backup has made its complete run and is stopped, so only the live
    // thread built below handles the events.
    application().stopLiveSync();
    const std::u16string folder = tools::toEnginePath(source.Narrow()) + u"/folder";
    engine::SyncDaos daos{application().getDaoById(u"HPFS"), application().getDaoById(u"SPFS"),
                          application().getDaoById(u"DPFS")};
    // The id is worked out by the plain DAO, as the arguments are evaluated before the member is
    // replaced by the wrapper.
    daos.hostDao = std::make_shared<ForgetfulDao>(daos.hostDao, daos.hostDao->getIdFromPath(folder));
    const auto rule = application().getCurrentOptions()->findSyncRule(options::SyncRule::FILE,
                                                                      options::SyncRule::LOCAL);
    // A queue of the test's own: what the live thread puts into it runs only when the test pops
    // it.
    auto actions = std::make_shared<tvn::actions::ActionQueue>();
    int restarts = 0;
    const auto live = std::make_shared<live::LiveBackupThread>(
        rule->getTargets(), std::make_shared<events::EventQueue>(),
        std::make_shared<sync::SyncEventFactory>(), actions, daos, [&restarts] { ++restarts; },
        false, 0);
    live->start();
    live->handle(std::make_shared<live::DiskEventNew>(folder + u"/file.txt"));
    // The same file is reported twice, yet the restart must be asked for only once.
    live->handle(std::make_shared<live::DiskEventNew>(folder + u"/file.txt"));
    actions->pop()->execute();
    EXPECT_EQ(restarts, 1);
    // Stopped before the locals go, since the restart callback refers to the counter on this stack
    // frame.
    live->stop();
}

} // namespace
} // namespace tvn::app
