#pragma once

#include <cstdint>
#include <memory>

#include "kessaro_adapter/sync_engine/sync_action.h"

namespace tvn::dao {
class Conveyor;
}

namespace tvn::backup {

// A backup never deletes: new host items are copied, changed ones updated (the snapshot
// DAO keeps the revision), items only in the snapshot are reported unchanged.
class BackupActionFactory : public engine::ISyncActionFactory {
public:
    BackupActionFactory(std::shared_ptr<engine::ISyncEventFactory> eventFactory,
                        bool fileVerification, std::int32_t verificationRetry);
    // Empty for an item with neither a host nor a snapshot object.
    std::shared_ptr<engine::ISyncAction> createAction(const engine::SyncItem& item,
                                                      std::shared_ptr<events::EventQueue> eventQueue,
                                                      const engine::SyncDaos& daos) override;
    // Gives each folder's copy on the backup disk the folder's times.
    std::shared_ptr<actions::IAction> createFinishingAction(const std::vector<engine::SyncItem>& items,
                                                            const engine::SyncDaos& daos) override;

private:
    std::shared_ptr<engine::ISyncEventFactory> eventFactory;
    bool fileVerification;
    std::int32_t verificationRetry;
};

// Snapshot only: reported unchanged.
class BackupAction01 : public engine::AbstractSyncAction {
public:
    BackupAction01(std::shared_ptr<events::EventQueue> eventQueue,
                   std::shared_ptr<engine::ISyncEventFactory> eventFactory,
                   const engine::SyncItem& item, const engine::SyncDaos& daos);
    void execute() override;
};

// Host only: filtered, or copied into the snapshot.
class BackupAction10 : public engine::AbstractSyncAction {
public:
    BackupAction10(std::shared_ptr<events::EventQueue> eventQueue,
                   std::shared_ptr<engine::ISyncEventFactory> eventFactory,
                   const engine::SyncItem& item, const engine::SyncDaos& daos,
                   bool fileVerification, std::int32_t verificationRetry);
    void execute() override;
};

// Both sides: left alone when the same, else the snapshot copy is updated.
class BackupAction11 : public engine::AbstractSyncAction {
public:
    BackupAction11(std::shared_ptr<events::EventQueue> eventQueue,
                   std::shared_ptr<engine::ISyncEventFactory> eventFactory,
                   const engine::SyncItem& item, const engine::SyncDaos& daos,
                   bool fileVerification, std::int32_t verificationRetry);
    void execute() override;
};

} // namespace tvn::backup
