#pragma once

#include "kessaro_adapter/engine/sync_engine.h"
#include "kessaro_adapter/online/interfaces/online_actions.h"

#include <atomic>
#include <functional>
#include <memory>

namespace tvn::engine {
class BasicSyncEngine;
}

namespace tvn::ombrel {

// One online backup run onto the storage service: a sync engine that announces its
// progress with the online event types.
class OmbrelBackupAction : public online::INubiloAction {
public:
    // The triple: host (local folders), storage (the service), device (a null store).
    OmbrelBackupAction(std::shared_ptr<events::EventQueue> eventQueue,
                       std::shared_ptr<actions::ActionQueue> actionQueue,
                       const engine::SyncDaos& daos, std::shared_ptr<filedao::IFileDao> storageDao);
    // Runs the pre-sync on the calling (action) thread and queues the item actions behind it.
    void execute() override;
    // Stops the engine, then interrupts a transfer of the storage object still alive.
    void stop() override;
    void addEndObserver(std::function<void()> observer) override;
    // True between the engine's sync begin and its sync end.
    bool isRunning() override;

    // Calls its callable on every event, which it ignores.
    class SyncObserver : public events::IObserver<events::IEvent> {
    public:
        explicit SyncObserver(std::function<void()> callable) : callable(std::move(callable)) {}
        void onEvent(const std::shared_ptr<events::IEvent>&) override { callable(); }

    private:
        std::function<void()> callable;
    };

private:
    std::weak_ptr<filedao::IFileDao> storageDao;
    std::shared_ptr<engine::BasicSyncEngine> engine;
    // Shared with the engine's observers, which its queued end action may outlive us with.
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
};

} // namespace tvn::ombrel
