/*
 * Turns the host's calls for backups, size estimates and item reading into actions on the
 * application's queues. A backup start sets a queued flag under backupLock and pushes an action;
 * that action checks the flag, rebuilds the DAOs and the engine, checks again and then runs. A
 * stop clears the flag, so a start that is still queued or rebuilding ends without a run. Starting
 * either kind of backup stops the other first. Estimates and HTTP requests go to the auxiliary
 * queue, backups and item reads to the main one.
 */
#include "kessaro_adapter/app/application.h"

#include <stdexcept>
#include <utility>

#include "kessaro_adapter/dao/disk_file_dao.h"
#include "kessaro_adapter/engine/engine_actions.h"
#include "kessaro_adapter/engine_tools/send_http_request_action.h"
#include "kessaro_adapter/live/live_sync_starter.h"
#include "kessaro_adapter/options/options.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/sync_engine/backup_actions.h"
#include "kessaro_adapter/sync_engine/item_reading.h"
#include "kessaro_adapter/sync_engine/size_estimate.h"
#include "kessaro_adapter/sync_engine/sync_engines.h"
#include "kessaro_adapter/sync_engine/sync_events.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::app {

namespace {

// Tells the application whether its manual backup runs: on at the run's begin, off at
// its end.
class BackupObserver : public events::IObserver<events::IEvent> {
public:
    BackupObserver(Application& application, bool running)
        : application(application), running(running) {}
    void onEvent(const std::shared_ptr<events::IEvent>&) override {
        application.setBackupRunning(running);
    }

private:
    // Not owned: the engine that keeps this observer must not report events after the application
    // is gone.
    Application& application;
    bool running;
};

// "HPFS:C:/DATA/" -> ("HPFS", "C:/DATA/"); without ":" the whole text names the DAO.
std::pair<dao::DaoId, std::string> splitReference(const std::string& reference) {
    // The first colon splits, at index 4 in the example, so the drive's own colon stays in the
    // item id. This works because addDao refuses DAO ids that contain a colon.
    const std::size_t colon = reference.find(':');
    if (colon == std::string::npos)
        return {tools::fromUtf8(reference), std::string()};
    return {tools::fromUtf8(reference.substr(0, colon)), reference.substr(colon + 1)};
}

} // namespace

// Builds the run's DAOs and engine and runs it, on the main action thread: whatever the
// stopped run left queued (its item under way, its last commit) runs first, so no stack is
// rebuilt under a running backup.
class Application::StartBackupAction : public tvn::actions::IAction {
public:
    explicit StartBackupAction(Application& application) : application(application) {}
    void execute() override { application.runManualSync(); }

private:
    Application& application;
};

void Application::createSyncEngine() { releaser_.handOff(installSyncEngine()); }

// Takes the three DAOs from the registry as they are now, so the profile's DAOs must be registered
// first; an id not registered gives a null DAO here. The replaced engine goes back to the caller,
// who lets go of it after backupLock is released.
std::shared_ptr<engine::CompositeSyncEngine> Application::installSyncEngine() {
    dbg::CallTracer tracer("tvn::app::Application::createSyncEngine");
    auto composite = std::make_shared<engine::CompositeSyncEngine>();
    engine::SyncDaos daos;
    daos.hostDao = getDaoById(u"HPFS");
    daos.snapshotDao = getDaoById(u"SPFS");
    daos.deviceDao = getDaoById(u"DPFS");
    const auto settings = getCurrentOptions()->getEngine();
    auto eventFactory = std::make_shared<sync::SyncEventFactory>();
    auto actionFactory = std::make_shared<backup::BackupActionFactory>(
        eventFactory, settings->isFileVerificationEnabled(), settings->getFileVerificationRetry());
    auto transacted = std::make_shared<engine::TransactedSyncEngine>(
        eventQueue, actionQueue, daos, actionFactory, eventFactory, 1000);
    transacted->addSyncBeginObserver(std::make_shared<BackupObserver>(*this, true));
    transacted->addSyncEndObserver(std::make_shared<BackupObserver>(*this, false));
    composite->add(transacted);
    // The last run's engine holds its DAOs.
    std::lock_guard guard(backupLock);
    return std::exchange(syncEngine_, composite);
}

void Application::startManualSync() {
    dbg::CallTracer tracer("tvn::app::Application::startManualSync");
    stopManualSync();
    cancelReadChildren();
    {
        // Set after stopManualSync, which clears the flag, and before the push: the action thread
        // may take the action at once and would drop the run if the flag were still off.
        std::lock_guard guard(backupLock);
        backupQueued_ = true;
    }
    actionQueue->push(std::make_shared<StartBackupAction>(*this));
}

void Application::runManualSync() {
    {
        std::lock_guard guard(backupLock);
        // A stop came after the run was queued, or the engine was stopped (the start's
        // migration runs before anything queued after it).
        if (!backupQueued_ || !isStarted()) {
            backupQueued_ = false;
            return;
        }
    }
    // Called without backupLock, because putting the new engine in place takes that lock and a
    // std::mutex cannot be locked twice by one thread.
    rebuildStacks();
    std::shared_ptr<engine::CompositeSyncEngine> engine;
    {
        std::lock_guard guard(backupLock);
        // A stop during the rebuild has cleared the flag; without this second check the backup
        // would begin after that stop had returned.
        if (!backupQueued_)
            return;
        backupQueued_ = false;
        // Running from here on, not only once the run's begin (queued behind its first
        // actions) is told: a profile change in between must wait for the run's end, which
        // every run queues, even a failed one.
        backupRunning_ = true;
        // Read under the same lock that turns the queued flag off: a stop before this point clears
        // the flag, and a later one finds this engine in syncEngine_.
        engine = syncEngine_;
    }
    engine->execute();
}

void Application::stopManualSync() {
    stopLiveSync();
    std::shared_ptr<engine::CompositeSyncEngine> engine;
    {
        std::lock_guard guard(backupLock);
        // An action the thread has already taken is no longer in the queue to remove; clearing the
        // flag is what makes that one return early.
        if (backupQueued_)
            actionQueue->removeIf(tvn::actions::ActionIs<StartBackupAction>());
        backupQueued_ = false;
        engine = syncEngine_;
    }
    if (engine)
        engine->stop();
}

bool Application::isBackupRunning() const { return backupRunning_; }

void Application::setBackupRunning(bool running) { backupRunning_ = running; }

class Application::StartLiveAction : public tvn::actions::IAction {
public:
    StartLiveAction(Application& application, std::shared_ptr<options::SyncRule> rule)
        : application(application), rule(std::move(rule)) {}
    void execute() override { application.runLiveSync(rule); }

private:
    Application& application;
    std::shared_ptr<options::SyncRule> rule;
};

void Application::setLiveSyncParts(std::shared_ptr<live::ILiveSyncParts> parts) {
    std::lock_guard guard(backupLock);
    liveSyncParts_ = std::move(parts);
}

void Application::startLiveSync() {
    dbg::CallTracer tracer("tvn::app::Application::startLiveSync");
    {
        std::lock_guard guard(backupLock);
        // Checked before anything is stopped, so a call without the parts leaves a running backup
        // alone. A missing rule is found only after the stops below.
        if (!liveSyncParts_)
            throw std::logic_error("live backup is not available");
    }
    stopLiveSync();
    stopManualSync();
    cancelReadChildren();
    const auto rule =
        getCurrentOptions()->findSyncRule(options::SyncRule::FILE, options::SyncRule::LOCAL);
    if (!rule)
        throw std::logic_error("No sync rule defined");
    {
        std::lock_guard guard(backupLock);
        liveQueued_ = true;
    }
    // The action gets its own copy of the rule, so later edits to the profile's rule object do not
    // reach a start that is already queued.
    actionQueue->push(std::make_shared<StartLiveAction>(*this, std::make_shared<options::SyncRule>(*rule)));
}

// Follows the same steps as runManualSync: check, rebuild without the lock, check again. The
// starter takes the place of the engine's execute call.
void Application::runLiveSync(const std::shared_ptr<options::SyncRule>& rule) {
    {
        std::lock_guard guard(backupLock);
        if (!liveQueued_ || !isStarted()) {
            liveQueued_ = false;
            return;
        }
    }
    rebuildStacks();
    const auto settings = getCurrentOptions()->getEngine();
    engine::SyncDaos daos;
    daos.hostDao = getDaoById(u"HPFS");
    daos.snapshotDao = getDaoById(u"SPFS");
    daos.deviceDao = getDaoById(u"DPFS");
    std::shared_ptr<live::LiveSyncStarter> starter;
    {
        std::lock_guard guard(backupLock);
        if (!liveQueued_)
            return;
        liveQueued_ = false;
        starter = std::make_shared<live::LiveSyncStarter>(
            rule, daos, eventQueue, actionQueue, [this] { stopAndRestartLiveSync(); },
            settings->isFileVerificationEnabled(), settings->getFileVerificationRetry(),
            liveSyncParts_);
        // Stored before start is called, and under the lock that clears liveQueued_, so a stop
        // from another thread finds either the flag or the starter.
        liveSync_ = starter;
    }
    starter->start();
}

void Application::stopLiveSync() {
    std::shared_ptr<live::LiveSyncStarter> held;
    {
        std::lock_guard guard(backupLock);
        if (liveQueued_)
            actionQueue->removeIf(tvn::actions::ActionIs<StartLiveAction>());
        liveQueued_ = false;
        // The move leaves liveSync_ empty, so a second stop does nothing and isLiveSyncRunning
        // turns false. The starter is stopped outside the lock.
        held = std::move(liveSync_);
    }
    if (held)
        held->stop();
}

void Application::stopAndRestartLiveSync() {
    actionQueue->removeIf(tvn::actions::ActionIs<engine::ISyncAction>());
    stopLiveSync();
    startLiveSync();
}

bool Application::isLiveSyncRunning() const {
    std::lock_guard guard(backupLock);
    // True from the moment the start is queued. The switch from flag to starter happens under one
    // hold of backupLock, so no caller sees a false in between.
    return liveSync_ != nullptr || liveQueued_;
}

void Application::startSizeEstimator(const std::shared_ptr<options::SyncRule>& rule) {
    stopSizeEstimator();
    // This DAO is never registered, so getDaoById does not find it and the profile's own DAOs stay
    // as they are.
    auto dao = std::make_shared<diskfiledao::HostFileDao>(u"SIZE", rule, false, false);
    auto estimator = std::make_shared<engine::SizeEstimatorAction>(eventQueue, dao);
    {
        std::lock_guard guard(backupLock);
        // Stored before the push, so that stopSizeEstimator can reach the estimate as soon as it
        // may run.
        sizeEstimator_ = estimator;
    }
    auxiliaryQueue_->push(estimator);
}

void Application::stopSizeEstimator() {
    std::shared_ptr<engine::SizeEstimatorAction> held;
    {
        std::lock_guard guard(backupLock);
        held = std::move(sizeEstimator_);
    }
    if (!held)
        return;
    // Removal covers an estimate still waiting in the queue, the stop call one already under way.
    auxiliaryQueue_->removeIf(tvn::actions::ActionIs<engine::SizeEstimatorAction>());
    held->stop();
}

void Application::sendHttpRequest(const std::u16string& request) {
    auxiliaryQueue_->push(
        std::make_shared<update::SendHttpRequestAction>(eventQueue, tools::toUtf8(request)));
}

void Application::beginReadItems() {
    // Cancelling first puts the end event of withdrawn reads ahead of the new begin event.
    cancelReadItems();
    eventQueue->push(std::make_shared<ReadItemsBeginEvent>(""), false);
}

void Application::readItemList(const std::vector<std::string>& references) {
    ReadItemsAction::ItemList items;
    for (const std::string& reference : references) {
        const auto [daoId, itemId] = splitReference(reference);
        // The DAO is looked up on the caller's thread, so the action keeps this one even if the
        // registry changes before it runs. An unknown id gives a null DAO here, where readChildren
        // throws.
        items.emplace_back(itemId, getDaoById(daoId));
    }
    actionQueue->push(std::make_shared<ReadItemsAction>(eventQueue, std::move(items)));
}

void Application::readChildren(const std::u16string& reference, std::int32_t pageSize) {
    // A reference without a colon, such as "SPFS", gives that DAO and an empty item id.
    const auto [daoId, itemId] = splitReference(tools::toUtf8(reference));
    const std::shared_ptr<filedao::IFileDao> dao = getDaoById(daoId);
    if (!dao)
        throw std::invalid_argument("Error : dao is null");
    actionQueue->push(std::make_shared<ReadChildrenAction>(itemId, dao, pageSize, eventQueue));
}

void Application::cancelReadChildren() {
    actionQueue->removeIf(tvn::actions::ActionIs<ReadChildrenAction>());
}

void Application::endReadItems() {
    // Goes through the action queue, unlike the begin event, so the end is told after the reads
    // queued before it; pushed straight to the event queue it could overtake their results.
    actionQueue->push(std::make_shared<ReadItemsEndAction>(eventQueue));
}

void Application::cancelReadItems() {
    // The end is told only if a read was withdrawn; otherwise beginReadItems on an idle queue
    // would announce an end before its begin.
    if (actionQueue->removeIf(tvn::actions::ActionIs<IReadItemAction>()) > 0)
        eventQueue->push(std::make_shared<ReadItemsEndEvent>(""), false);
}

void Application::sendGetChildrenBeginEvent() {
    eventQueue->push(std::make_shared<GetChildrenBeginEvent>(), false);
}

void Application::sendGetChildrenEndEvent() {
    eventQueue->push(std::make_shared<GetChildrenEndEvent>(), false);
}

} // namespace tvn::app
