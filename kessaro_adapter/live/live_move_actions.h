#pragma once

// A file or folder renamed or moved inside a watched folder: its backed-up
// record moves along instead of being copied again.

#include <memory>
#include <string>

#include "kessaro_adapter/sync_engine/sync_action.h"

namespace tvn::live {

class DiskMonitor;

class AbstractActionMove : public engine::AbstractSyncAction {
public:
    AbstractActionMove(std::shared_ptr<events::EventQueue> eventQueue,
                       std::shared_ptr<engine::ISyncEventFactory> eventFactory,
                       const engine::SyncItem& oldItem, const engine::SyncItem& newItem,
                       const engine::SyncDaos& daos, std::u16string oldPath, std::u16string newPath);

protected:
    engine::SyncItem newItem;
    std::u16string oldPath;
    std::u16string newPath;
};

class BackupActionMove : public AbstractActionMove {
public:
    // Throws std::invalid_argument for an old item without snapshot side, or without
    // both host and device side.
    BackupActionMove(std::shared_ptr<events::EventQueue> eventQueue,
                     std::shared_ptr<engine::ISyncEventFactory> eventFactory,
                     const engine::SyncItem& oldItem, const engine::SyncItem& newItem,
                     const engine::SyncDaos& daos, std::u16string oldPath, std::u16string newPath);
    void execute() override;
};

// Runs the action it wraps.
class LiveProxyAction : public actions::IAction {
public:
    LiveProxyAction(std::shared_ptr<actions::IAction> action, std::shared_ptr<DiskMonitor> monitor,
                    dao::BusinessObject newHost, dao::BusinessObject further,
                    const engine::SyncDaos& daos);
    void execute() override;

private:
    std::shared_ptr<actions::IAction> action;
    std::shared_ptr<DiskMonitor> monitor;
    dao::BusinessObject newHost;
    dao::BusinessObject further;
    engine::SyncDaos daos;
};

} // namespace tvn::live
