/*
 * Drives the starter with doubles for the engine, the launcher observer and the parts that make
 * them. The doubles write each call into one shared CallLog, so a test can compare the exact order
 * of calls across threads. One test runs the pass on a real action thread; others take the queued
 * action and execute it themselves, which fixes the moment of the stop relative to the pass.
 */
#include "kessaro_adapter/live/live_sync_starter.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kessaro_adapter/engine/action_thread.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/options/targets.h"

namespace tvn::live {
namespace {

// What the doubles were asked, in order, from whichever thread.
class CallLog {
public:
    void add(const std::string& call) {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(call);
        changed.notify_all();
    }
    // Returns at once when the call is already in the log, because the predicate is tested before
    // the first wait.
    void waitFor(const std::string& call) {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait(hold, [&] { return std::find(calls.begin(), calls.end(), call) != calls.end(); });
    }
    // Hands out a copy made under the lock, so the caller can compare it while other threads still
    // add.
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> hold(lock);
        return calls;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> calls;
};

// A pass that ends at once. Like the real engine it refuses an empty observer and a
// second run while one is going, and a stopped engine's pass ends without items.
class FakeSyncEngine : public engine::ISyncEngine {
public:
    explicit FakeSyncEngine(CallLog& log) : log(log) {}

    void execute() override {
        // The exchange tests and sets in one step, so of two simultaneous calls just one gets
        // through.
        if (running.exchange(true))
            throw std::logic_error("engine already running");
        // The two texts let a test tell a real pass from one that ran after a stop.
        log.add(stopped ? "pass stopped" : "pass");
        std::vector<ObserverPtr> endObservers;
        {
            // The observers are copied so that the lock is free during onEvent; an observer that
            // adds or removes itself there would otherwise deadlock.
            std::lock_guard<std::mutex> hold(lock);
            endObservers = observers;
        }
        auto end = std::make_shared<events::BasicEvent>("sync_end");
        // A stopped pass signals its end too. Whether anything launches then depends on the
        // observer having been removed or stopped.
        for (const ObserverPtr& observer : endObservers)
            observer->onEvent(end);
        running = false;
    }
    void stop() override {
        stopped = true;
        log.add("engine stop");
    }
    bool isStopped() override { return stopped; }
    void addSyncEndObserver(const ObserverPtr& observer) override {
        if (!observer)
            throw std::invalid_argument("empty observer");
        std::lock_guard<std::mutex> hold(lock);
        observers.push_back(observer);
        log.add("add end observer");
    }
    void removeSyncEndObserver(const ObserverPtr& observer) override {
        std::lock_guard<std::mutex> hold(lock);
        observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
        log.add("remove end observer");
    }

private:
    CallLog& log;
    std::mutex lock;
    std::vector<ObserverPtr> observers;
    // Atomic, because the test thread stops the engine while the action thread may be in execute.
    std::atomic<bool> stopped{false};
    std::atomic<bool> running{false};
};

// Launches on the first run end; once stopped it launches nothing more.
class FakeLauncher : public ILiveSyncLauncherObserver {
public:
    explicit FakeLauncher(CallLog& log) : log(log) {}
    void onEvent(const std::shared_ptr<events::IEvent>& event) override {
        if (event->getType() != "sync_end")
            throw std::invalid_argument("not a run end");
        // When stopped is set the exchange is not evaluated, so launched stays false and a later
        // stop logs "nothing to stop". A second end of run finds launched already true and logs
        // nothing.
        if (!stopped && !launched.exchange(true))
            log.add("live backup launched");
    }
    void stopLiveThread() override {
        stopped = true;
        log.add(launched ? "live backup stopped" : "nothing to stop");
    }

private:
    CallLog& log;
    std::atomic<bool> launched{false};
    std::atomic<bool> stopped{false};
};

// Hands the starter doubles that share one log, and records the arguments a test wants to check.
class FakeParts : public ILiveSyncParts {
public:
    explicit FakeParts(CallLog& log) : log(log) {}
    std::shared_ptr<engine::ISyncEngine>
    makeEngine(std::shared_ptr<events::EventQueue>, std::shared_ptr<actions::ActionQueue>,
               const engine::SyncDaos&, bool verifyFiles, std::int32_t retries,
               int transactionSize) override {
        // Puts the arguments into the log text: 1000, true and 3 give "engine 1000 verify 3",
        // while false would give "engine 1000 3".
        log.add("engine " + std::to_string(transactionSize) + (verifyFiles ? " verify " : " ") +
                std::to_string(retries));
        // Runs between the starter's two checks of its stopped flag, which is where a stop during
        // the start has to land.
        if (duringMakeEngine)
            duringMakeEngine();
        return std::make_shared<FakeSyncEngine>(log);
    }
    std::shared_ptr<ILiveSyncLauncherObserver>
    makeLauncherObserver(std::shared_ptr<engine::ISyncEngine> engine,
                         std::shared_ptr<options::TargetCollection> givenTargets,
                         const engine::SyncDaos&, std::shared_ptr<events::EventQueue>,
                         std::shared_ptr<actions::ActionQueue>, std::function<void()> restart,
                         bool, std::int32_t) override {
        if (!engine || !restart)
            throw std::invalid_argument("launcher without engine or restart");
        targets = givenTargets;
        log.add("launcher");
        return std::make_shared<FakeLauncher>(log);
    }

    std::shared_ptr<options::TargetCollection> targets;
    std::function<void()> duringMakeEngine;

private:
    CallLog& log;
};

class LiveSyncStarterTest : public ::testing::Test {
protected:
    std::shared_ptr<options::SyncRule> rule = std::make_shared<options::SyncRule>(
        options::SyncRule::FILE, std::make_shared<options::EmptyTargetfactory>(), nullptr,
        options::SyncRule::LOCAL);
    // Declared before parts, which keeps a reference to it; starter comes last because it is built
    // from the members above it.
    CallLog log;
    std::shared_ptr<FakeParts> parts = std::make_shared<FakeParts>(log);
    std::shared_ptr<events::EventQueue> eventQueue = std::make_shared<events::EventQueue>();
    std::shared_ptr<actions::ActionQueue> actionQueue = std::make_shared<actions::ActionQueue>();
    LiveSyncStarter starter{rule, {}, eventQueue, actionQueue, [] {}, true, 3, parts};
};

TEST_F(LiveSyncStarterTest, PassOnTheActionThreadHandsOverToTheLauncherUntilStopped) {
    actions::ActionThread thread(eventQueue, actionQueue);
    thread.start();
    starter.start();
    // Without this wait the stop could overtake the pass, and the log below would differ from run
    // to run.
    log.waitFor("live backup launched");
    starter.stop();
    thread.stop();
    thread.join();

    EXPECT_EQ(parts->targets, rule->getTargets());
    EXPECT_EQ(log.all(), (std::vector<std::string>{"engine 1000 verify 3", "launcher",
                                                   "add end observer", "pass",
                                                   "live backup launched", "remove end observer",
                                                   "engine stop", "live backup stopped"}));
    EXPECT_TRUE(eventQueue->popMany(-1).empty());
}

// The engine stays in the queue after the stop. Its pass still runs, but as a stopped one, and its
// end reaches no observer.
TEST_F(LiveSyncStarterTest, StopBeforeThePassRunsLaunchesNothing) {
    starter.start();
    starter.stop();
    actionQueue->pop()->execute();
    EXPECT_EQ(log.all(), (std::vector<std::string>{"engine 1000 verify 3", "launcher",
                                                   "add end observer", "remove end observer",
                                                   "engine stop", "nothing to stop",
                                                   "pass stopped"}));
}

// The application may stop live backup while its start is on its way (another thread
// between the start being decided and made): that start must not run a live backup no one
// can stop any more.
TEST_F(LiveSyncStarterTest, AStopBeforeOrDuringTheStartLeavesNothingRunning) {
    for (const bool duringStart : {false, true}) {
        SCOPED_TRACE(duringStart ? "stop during start" : "stop before start");
        // Each round has its own log, parts and queue, so that calls of the first cannot be
        // counted in the second.
        CallLog calls;
        auto ownParts = std::make_shared<FakeParts>(calls);
        auto queue = std::make_shared<actions::ActionQueue>();
        LiveSyncStarter late{rule, {}, eventQueue, queue, [] {}, true, 3, ownParts};
        // This calls stop on the same thread from within start, which would deadlock if start held
        // its mutex while making the parts.
        if (duringStart)
            ownParts->duringMakeEngine = [&late] { late.stop(); };
        else
            late.stop();
        late.start();
        std::vector<std::shared_ptr<actions::IAction>> queued;
        // Empties the queue by collecting and removing each action, which also works when nothing
        // was queued, as expected here.
        queue->removeIf([&queued](const std::shared_ptr<actions::IAction>& action) {
            queued.push_back(action);
            return true;
        });
        // Executing what was collected brings a wrongly queued pass into the log.
        for (const auto& action : queued)
            action->execute();
        const auto seen = calls.all();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "live backup launched"), 0);
        // Counts exact matches, so a "pass stopped" entry would not fail this check.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "pass"), 0);
    }
}

// With neither engine nor observer stored, stop only sets its flag, so no double is called.
TEST_F(LiveSyncStarterTest, StopOnAStarterNeverStartedIsHarmless) {
    EXPECT_NO_THROW(starter.stop());
    EXPECT_TRUE(log.all().empty());
}

} // namespace
} // namespace tvn::live
