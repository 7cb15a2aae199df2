#pragma once

// What live backup hands the starter: the complete run's engine, and the
// observer that starts the live backup thread when that run ends.

#include <memory>
#include <mutex>

#include "kessaro_adapter/live/disk_monitor.h"
#include "kessaro_adapter/live/live_sync_starter.h"

namespace tvn::live {

class LiveBackupThread;

// Starts the live backup thread at the end of a complete run that was not stopped,
// once; stopLiveThread stops it and waits for it.
class LiveSyncStarter::LiveSyncLauncherObserver : public ILiveSyncLauncherObserver {
public:
    LiveSyncLauncherObserver(std::weak_ptr<engine::ISyncEngine> engine,
                             std::shared_ptr<options::TargetCollection> targets,
                             const engine::SyncDaos& daos,
                             std::shared_ptr<events::EventQueue> eventQueue,
                             std::shared_ptr<actions::ActionQueue> actionQueue,
                             std::function<void()> restart, bool verifyFiles,
                             std::int32_t verificationRetries,
                             DiskMonitorSettings monitorSettings = {});
    ~LiveSyncLauncherObserver() override;

    void onEvent(const std::shared_ptr<events::IEvent>& event) override;
    void stopLiveThread() override;
    std::shared_ptr<LiveBackupThread> getLiveThread() const;

private:
    mutable std::mutex lock;
    std::shared_ptr<LiveBackupThread> liveThread;
    std::weak_ptr<engine::ISyncEngine> engine;
    std::shared_ptr<options::TargetCollection> targets;
    engine::SyncDaos daos;
    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<actions::ActionQueue> actionQueue;
    std::function<void()> restart;
    bool verifyFiles;
    std::int32_t verificationRetries;
    DiskMonitorSettings monitorSettings;
};

// The live backup's own parts: a transacted backup engine and the launcher above.
class LiveSyncParts : public ILiveSyncParts {
public:
    explicit LiveSyncParts(DiskMonitorSettings monitorSettings = {})
        : monitorSettings(std::move(monitorSettings)) {}
    std::shared_ptr<engine::ISyncEngine>
    makeEngine(std::shared_ptr<events::EventQueue> eventQueue,
               std::shared_ptr<actions::ActionQueue> actionQueue, const engine::SyncDaos& daos,
               bool verifyFiles, std::int32_t verificationRetries, int transactionSize) override;
    std::shared_ptr<ILiveSyncLauncherObserver> makeLauncherObserver(
        std::shared_ptr<engine::ISyncEngine> engine,
        std::shared_ptr<options::TargetCollection> targets, const engine::SyncDaos& daos,
        std::shared_ptr<events::EventQueue> eventQueue,
        std::shared_ptr<actions::ActionQueue> actionQueue, std::function<void()> restart,
        bool verifyFiles, std::int32_t verificationRetries) override;

private:
    DiskMonitorSettings monitorSettings;
};

} // namespace tvn::live
