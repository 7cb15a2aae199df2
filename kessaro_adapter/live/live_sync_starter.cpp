/*
 * Prepares the first full pass and queues it, with an observer attached that takes over when the
 * pass ends. The mutex guards the stopped flag, the engine and the observer, which start stores
 * together and stop copies out. Neither method holds it while calling the parts, the engine or the
 * observer, so those may call back into the starter.
 */
#include "kessaro_adapter/live/live_sync_starter.h"

#include "kessaro_adapter/options/sync_rule.h"

namespace tvn::live {

namespace {

// At most this many actions between one transaction's begin and its end.
constexpr int kTransactionSize = 1000;

} // namespace

LiveSyncStarter::LiveSyncStarter(std::shared_ptr<options::SyncRule> syncRule,
                                 const engine::SyncDaos& daos,
                                 std::shared_ptr<events::EventQueue> eventQueue,
                                 std::shared_ptr<actions::ActionQueue> actionQueue,
                                 std::function<void()> restart, bool verifyFiles,
                                 std::int32_t verificationRetries,
                                 std::shared_ptr<ILiveSyncParts> parts)
    : daos(daos), syncRule(std::move(syncRule)), eventQueue(std::move(eventQueue)),
      actionQueue(std::move(actionQueue)), restart(std::move(restart)), verifyFiles(verifyFiles),
      verificationRetries(verificationRetries), parts(std::move(parts)) {}

void LiveSyncStarter::start() {
    {
        std::lock_guard hold(lock);
        if (stopped)
            return;
    }
    auto made = parts->makeEngine(eventQueue, actionQueue, daos, verifyFiles, verificationRetries,
                                  kTransactionSize);
    auto observer = parts->makeLauncherObserver(made, syncRule->getTargets(), daos, eventQueue,
                                                actionQueue, restart, verifyFiles,
                                                verificationRetries);
    // Attached before the push: once queued, the pass may run and end on the action thread at any
    // moment.
    made->addSyncEndObserver(observer);
    {
        // A stop that came while the parts were made wins: nothing is queued.
        std::lock_guard hold(lock);
        if (stopped)
            return;
        // Stored under the same lock as the check, so a later stop finds both and can stop the
        // pass even before it is queued.
        engine = made;
        launcherObserver = observer;
    }
    actionQueue->push(made);
}

// A stop may come from another thread before or while the starter starts.
void LiveSyncStarter::stop() {
    std::shared_ptr<engine::ISyncEngine> made;
    std::shared_ptr<ILiveSyncLauncherObserver> observer;
    {
        std::lock_guard hold(lock);
        stopped = true;
        made = engine;
        observer = launcherObserver;
    }
    if (made) {
        // Detached first, so that the end of a stopped pass finds no observer to launch anything.
        made->removeSyncEndObserver(observer);
        made->stop();
    }
    if (observer)
        observer->stopLiveThread();
}

} // namespace tvn::live
