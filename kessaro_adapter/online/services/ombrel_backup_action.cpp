/*
 * Wires a sync engine for an online backup and passes start, stop and end notices on to it. The
 * constructor's two observers keep a shared flag in step with the engine's begin and end events,
 * and isRunning() reads that flag.
 */
#include "kessaro_adapter/online/services/ombrel_backup_action.h"

#include "kessaro_adapter/dao/file_dao.h"
#include "kessaro_adapter/sync_engine/backup_actions.h"
#include "kessaro_adapter/sync_engine/sync_engines.h"
#include "kessaro_adapter/sync_engine/sync_events.h"

namespace tvn::ombrel {

OmbrelBackupAction::OmbrelBackupAction(std::shared_ptr<events::EventQueue> eventQueue,
                                       std::shared_ptr<actions::ActionQueue> actionQueue,
                                       const engine::SyncDaos& daos,
                                       std::shared_ptr<filedao::IFileDao> givenStorageDao)
    : storageDao(givenStorageDao) {
    // The engine and the action factory get the same event factory, so both announce themselves
    // with online events.
    auto eventFactory = std::make_shared<online::NubiloEventFactory>();
    auto actionFactory = std::make_shared<backup::BackupActionFactory>(eventFactory, false, 0);
    engine = std::make_shared<engine::BasicSyncEngine>(
        std::move(eventQueue), std::move(actionQueue), daos, actionFactory, eventFactory);
    // The lambdas copy the shared pointer, not "this".
    engine->addSyncBeginObserver(
        std::make_shared<SyncObserver>([flag = running] { *flag = true; }));
    engine->addSyncEndObserver(std::make_shared<SyncObserver>([flag = running] { *flag = false; }));
}

void OmbrelBackupAction::execute() {
    engine->execute();
}

void OmbrelBackupAction::stop() {
    // The flag is left alone here: it falls when the sync end event arrives.
    engine->stop();
    // The driver too: an upload under way, stalled or not, ends at once.
    if (const auto storage = storageDao.lock()) {
        storage->interrupt();
        storage->interruptDriver();
    }
}

void OmbrelBackupAction::addEndObserver(std::function<void()> observer) {
    engine->addSyncEndObserver(std::make_shared<SyncObserver>(std::move(observer)));
}

bool OmbrelBackupAction::isRunning() {
    return *running;
}

} // namespace tvn::ombrel
