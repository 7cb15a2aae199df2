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
    engine = parts->makeEngine(eventQueue, actionQueue, daos, verifyFiles, verificationRetries,
                               kTransactionSize);
    launcherObserver =
        parts->makeLauncherObserver(engine, syncRule->getTargets(), daos, eventQueue,
                                    actionQueue, restart, verifyFiles, verificationRetries);
    engine->addSyncEndObserver(launcherObserver);
    actionQueue->push(engine);
}

// The application never stops a starter it did not start, but nothing breaks if so.
void LiveSyncStarter::stop() {
    if (engine) {
        engine->removeSyncEndObserver(launcherObserver);
        engine->stop();
    }
    if (launcherObserver)
        launcherObserver->stopLiveThread();
}

} // namespace tvn::live
