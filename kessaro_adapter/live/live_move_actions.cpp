/*
 * Carries a rename or move over to the other side of a backup, so that an existing record is
 * relocated and not copied anew. The constructor checks the old item; execute() then picks which
 * side has already moved and which must follow, finds the new parent folder there, and relocates
 * the item between two progress events.
 */
#include "kessaro_adapter/live/live_move_actions.h"

#include "kessaro_adapter/dao/file_dao.h"
#include "kessaro_adapter/live/disk_monitor.h"
#include "kessaro_adapter/tools/call_tracer.h"

#include <stdexcept>

namespace tvn::live {

AbstractActionMove::AbstractActionMove(std::shared_ptr<events::EventQueue> eventQueue,
                                       std::shared_ptr<engine::ISyncEventFactory> eventFactory,
                                       const engine::SyncItem& oldItem,
                                       const engine::SyncItem& newItem,
                                       const engine::SyncDaos& daos, std::u16string oldPath,
                                       std::u16string newPath)
    : AbstractSyncAction(std::move(eventQueue), std::move(eventFactory), oldItem, daos, false, 0),
      newItem(newItem), oldPath(std::move(oldPath)), newPath(std::move(newPath)) {}

BackupActionMove::BackupActionMove(std::shared_ptr<events::EventQueue> eventQueue,
                                   std::shared_ptr<engine::ISyncEventFactory> eventFactory,
                                   const engine::SyncItem& oldItem, const engine::SyncItem& newItem,
                                   const engine::SyncDaos& daos, std::u16string oldPath,
                                   std::u16string newPath)
    : AbstractActionMove(std::move(eventQueue), std::move(eventFactory), oldItem, newItem, daos,
                         std::move(oldPath), std::move(newPath)) {
    // One of the two is enough, so an item with only a device passes, and execute() must expect an
    // empty host.
    if (!oldItem.host && !oldItem.device)
        throw std::invalid_argument("SyncItem host and device must not be null");
    if (!oldItem.snapshot)
        throw std::invalid_argument("SyncItem snapshot must not be null");
}

void BackupActionMove::execute() {
    dao::BusinessObject moved;
    std::shared_ptr<filedao::IFileDao> movedDao;
    std::shared_ptr<filedao::IFileDao> moveDao;
    dao::BusinessObject toMove;
    // The host has precedence when both sides are given: the file has moved on the host, and its
    // snapshot record follows. Only with a new snapshot and no new host does the host's item
    // follow the snapshot.
    if (newItem.host) {
        moved = newItem.host;
        movedDao = daos.hostDao;
        moveDao = daos.snapshotDao;
        toMove = item.snapshot;
    } else if (newItem.snapshot) {
        moved = newItem.snapshot;
        movedDao = daos.snapshotDao;
        moveDao = daos.hostDao;
        toMove = item.host;
    } else {
        // Nothing says where the item went: nothing to move.
        dbg::startLogLine("BackupActionMove") << " without a new place, nothing moved";
        return;
    }
    // The id comes from the side that has moved but is looked up in the other DAO below, so both
    // must know a folder by the same id.
    const std::string parentId = movedDao->getParentId(moved->getId());
    // Possible only when the host should follow: the constructor has refused an old item without
    // snapshot, but not one without host.
    if (!toMove)
        return;
    // Sent before the relocation, while toMove still stands for the old place.
    emitSyncItemEvent(moveDao->getFullId(toMove->getId()), engine::MOVING, toMove->getUri());
    const dao::BusinessObject folder = moveDao->findById(parentId);
    moveDao->relocateItem(folder, toMove, moved);
    // Reached only if relocateItem did not throw. The id and URI are those of the object at the
    // new place, not of the one just relocated.
    if (std::dynamic_pointer_cast<dao::AbstractLazyBusinessObject>(moved))
        emitSyncItemEvent(movedDao->getFullId(moved->getId()), engine::MOVED, moved->getUri());
}

LiveProxyAction::LiveProxyAction(std::shared_ptr<actions::IAction> action,
                                 std::shared_ptr<DiskMonitor> monitor, dao::BusinessObject newHost,
                                 dao::BusinessObject further, const engine::SyncDaos& daos)
    : action(std::move(action)), monitor(std::move(monitor)), newHost(std::move(newHost)),
      further(std::move(further)), daos(daos) {}

// Nothing is caught here: an exception of the wrapped action reaches the caller.
void LiveProxyAction::execute() { action->execute(); }

} // namespace tvn::live
