/*
 * Builds the engine for the complete run and the observer that goes from that run to live backup.
 * The observer keeps what the live thread needs until an event arrives, then creates, configures
 * and starts the thread unless the run was stopped. One lock guards the thread pointer, since
 * events, stops and queries may come from different threads.
 */
#include "kessaro_adapter/live/live_sync_launcher.h"

#include "kessaro_adapter/live/live_thread.h"
#include "kessaro_adapter/sync_engine/backup_actions.h"
#include "kessaro_adapter/sync_engine/sync_engines.h"
#include "kessaro_adapter/sync_engine/sync_events.h"

namespace tvn::live {

LiveSyncStarter::LiveSyncLauncherObserver::LiveSyncLauncherObserver(
    std::weak_ptr<engine::ISyncEngine> engine, std::shared_ptr<options::TargetCollection> targets,
    const engine::SyncDaos& daos, std::shared_ptr<events::EventQueue> eventQueue,
    std::shared_ptr<actions::ActionQueue> actionQueue, std::function<void()> restart,
    bool verifyFiles, std::int32_t verificationRetries, DiskMonitorSettings monitorSettings)
    : engine(std::move(engine)), targets(std::move(targets)), daos(daos),
      eventQueue(std::move(eventQueue)), actionQueue(std::move(actionQueue)),
      restart(std::move(restart)), verifyFiles(verifyFiles),
      verificationRetries(verificationRetries), monitorSettings(std::move(monitorSettings)) {}

// The thread must not outlive the observer unstopped, so destruction goes through the same path as
// an explicit stop.
LiveSyncStarter::LiveSyncLauncherObserver::~LiveSyncLauncherObserver() { stopLiveThread(); }

void LiveSyncStarter::LiveSyncLauncherObserver::onEvent(const std::shared_ptr<events::IEvent>&) {
    // Held until the thread has started, so that of two events at once the second finds liveThread
    // set and does nothing. The event's content is not looked at: whoever registers this observer
    // decides which events count.
    std::lock_guard hold(lock);
    // The engine is held weakly; if it is already gone there is no run to follow, which is treated
    // like a stopped one.
    const auto run = engine.lock();
    if (liveThread || !run || run->isStopped())
        return;
    liveThread = std::make_shared<LiveBackupThread>(targets, eventQueue,
                                                    std::make_shared<sync::SyncEventFactory>(),
                                                    actionQueue, daos, restart, verifyFiles,
                                                    verificationRetries);
    // Set before the start, so that the settings are in place when the thread begins its work.
    liveThread->setMonitorSettings(monitorSettings);
    liveThread->start();
}

void LiveSyncStarter::LiveSyncLauncherObserver::stopLiveThread() {
    std::shared_ptr<LiveBackupThread> stopping;
    {
        std::lock_guard hold(lock);
        // Taken out under the lock but stopped outside it: stop waits for the thread, and
        // meanwhile onEvent and getLiveThread must not block. The move leaves the member empty, so
        // a second call has nothing to stop.
        stopping = std::move(liveThread);
    }
    if (stopping)
        stopping->stop();
}

std::shared_ptr<LiveBackupThread> LiveSyncStarter::LiveSyncLauncherObserver::getLiveThread() const {
    std::lock_guard hold(lock);
    return liveThread;
}

std::shared_ptr<engine::ISyncEngine>
LiveSyncParts::makeEngine(std::shared_ptr<events::EventQueue> eventQueue,
                          std::shared_ptr<actions::ActionQueue> actionQueue,
                          const engine::SyncDaos& daos, bool verifyFiles,
                          std::int32_t verificationRetries, int transactionSize) {
    // One event factory serves both the engine and the actions it has made.
    const auto eventFactory = std::make_shared<sync::SyncEventFactory>();
    const auto actionFactory =
        std::make_shared<backup::BackupActionFactory>(eventFactory, verifyFiles, verificationRetries);
    return std::make_shared<engine::TransactedSyncEngine>(std::move(eventQueue), std::move(actionQueue),
                                                          daos, actionFactory, eventFactory,
                                                          transactionSize);
}

std::shared_ptr<ILiveSyncLauncherObserver> LiveSyncParts::makeLauncherObserver(
    std::shared_ptr<engine::ISyncEngine> engine, std::shared_ptr<options::TargetCollection> targets,
    const engine::SyncDaos& daos, std::shared_ptr<events::EventQueue> eventQueue,
    std::shared_ptr<actions::ActionQueue> actionQueue, std::function<void()> restart,
    bool verifyFiles, std::int32_t verificationRetries) {
    // The engine becomes a weak pointer here, so the observer does not keep it alive; the caller
    // has to hold it until the run has ended, or no live thread starts.
    return std::make_shared<LiveSyncStarter::LiveSyncLauncherObserver>(
        engine, std::move(targets), daos, std::move(eventQueue), std::move(actionQueue),
        std::move(restart), verifyFiles, verificationRetries, monitorSettings);
}

} // namespace tvn::live
