#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "kessaro_adapter/engine/action_queue.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/engine/sync_engine.h"

namespace tvn::options {
class SyncRule;
class TargetCollection;
} // namespace tvn::options

namespace tvn::live {

// Takes over when the first full pass ends and keeps the backup up to date; the live
// backup implements it.
class ILiveSyncLauncherObserver : public events::IObserver<events::IEvent> {
public:
    // Ends what it launched, if anything; harmless when nothing runs.
    virtual void stopLiveThread() = 0;
};

// How the starter gets its engine and its launcher observer, so that the live backup
// provides them and tests can stand in for them.
class ILiveSyncParts {
public:
    virtual ~ILiveSyncParts() = default;
    // A transacted sync engine with its event factory and backup action factory.
    virtual std::shared_ptr<engine::ISyncEngine>
    makeEngine(std::shared_ptr<events::EventQueue> eventQueue,
               std::shared_ptr<actions::ActionQueue> actionQueue, const engine::SyncDaos& daos,
               bool verifyFiles, std::int32_t verificationRetries, int transactionSize) = 0;
    virtual std::shared_ptr<ILiveSyncLauncherObserver> makeLauncherObserver(
        std::shared_ptr<engine::ISyncEngine> engine,
        std::shared_ptr<options::TargetCollection> targets, const engine::SyncDaos& daos,
        std::shared_ptr<events::EventQueue> eventQueue,
        std::shared_ptr<actions::ActionQueue> actionQueue, std::function<void()> restart,
        bool verifyFiles, std::int32_t verificationRetries) = 0;
};

// Starts live backup of the current profile: one full pass of the live rule on the
// action thread, after which the launcher observer takes over. stop detaches the
// observer, stops the engine and the live backup; a starter once stopped never starts.
class LiveSyncStarter {
public:
    class LiveSyncLauncherObserver;

    LiveSyncStarter(std::shared_ptr<options::SyncRule> syncRule, const engine::SyncDaos& daos,
                    std::shared_ptr<events::EventQueue> eventQueue,
                    std::shared_ptr<actions::ActionQueue> actionQueue,
                    std::function<void()> restart, bool verifyFiles,
                    std::int32_t verificationRetries, std::shared_ptr<ILiveSyncParts> parts);

    void start();
    void stop();

private:
    std::mutex lock;
    bool stopped = false;
    engine::SyncDaos daos;
    std::shared_ptr<options::SyncRule> syncRule;
    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<actions::ActionQueue> actionQueue;
    std::shared_ptr<ILiveSyncLauncherObserver> launcherObserver;
    std::shared_ptr<engine::ISyncEngine> engine;
    std::function<void()> restart;
    bool verifyFiles;
    std::int32_t verificationRetries;
    std::shared_ptr<ILiveSyncParts> parts;
};

} // namespace tvn::live
