/*
 * Turns disk changes into backup work. A thread of its own takes events from the disk monitor and
 * queues them in batches; a batch is worked out against the host and snapshot DAOs only when its
 * action runs, and its work shares one transaction. When changes can no longer be followed, a
 * single restart is queued in place of further work. The members mutex guards the thread, the
 * monitor and the action factory, and is never held while joining. Objects must be owned by a
 * shared_ptr, because queued batches keep them alive.
 */
#include "kessaro_adapter/live/live_thread.h"

#include <chrono>
#include <optional>

#include "kessaro_adapter/dao/file_dao.h"
#include "kessaro_adapter/engine/engine_actions.h"
#include "kessaro_adapter/engine/exception_event.h"
#include "kessaro_adapter/live/live_move_actions.h"
#include "kessaro_adapter/options/targets.h"
#include "kessaro_adapter/sync_engine/backup_actions.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/targetable_path_manager.h"

#include <sys/stat.h>

#include <stdexcept>

namespace tvn::live {

namespace {

// The work of one event, queued by the live thread and worked out when it runs.
// A sync action, so that a restart withdraws it with the other item work.
class LiveEventAction : public engine::ISyncAction {
public:
    LiveEventAction(std::shared_ptr<LiveThread> thread, std::vector<std::shared_ptr<IDiskEvent>> events)
        : thread(std::move(thread)), events(std::move(events)) {}
    // The shared pointer keeps the thread object valid even if its owner dropped it meanwhile. A
    // batch that runs after a stop finds the flag set in handle and does nothing.
    void execute() override { thread->handle(events); }

private:
    std::shared_ptr<LiveThread> thread;
    std::vector<std::shared_ptr<IDiskEvent>> events;
};


// Computed work carries its own begin and end, which are skipped wherever the work runs inside a
// transaction that is already open.
bool isTransactionMarker(const std::shared_ptr<actions::IAction>& action) {
    return std::dynamic_pointer_cast<actions::TransactionBeginAction>(action) ||
           std::dynamic_pointer_cast<actions::TransactionFinalEndAction>(action);
}

// Work to be worked out only when it runs: after the actions before it, inside their
// transaction.
class DeferredActions : public actions::IAction {
public:
    explicit DeferredActions(std::function<LiveThread::Actions()> compute)
        : compute(std::move(compute)) {}
    void execute() override {
        // An exception leaves execute at once, so the remaining computed actions are skipped.
        for (const auto& action : compute())
            if (action && !isTransactionMarker(action))
                action->execute();
    }

private:
    std::function<LiveThread::Actions()> compute;
};

// Uses lstat, so a symbolic link to a folder is not a folder here. A path that is already gone
// gives false as well.
bool isFolderOnDisk(const std::u16string& path) {
    struct stat status {};
    return lstat(tools::toNativePath(path).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Accepts null and objects that are not lazy: the cast then yields null and nothing happens.
void invalidate(const dao::BusinessObject& object) {
    if (const auto lazy = std::dynamic_pointer_cast<dao::AbstractLazyBusinessObject>(object))
        lazy->invalidate();
}

} // namespace

LiveThread::LiveThread(std::shared_ptr<options::TargetCollection> targets,
                       std::shared_ptr<events::EventQueue> eventQueue,
                       std::shared_ptr<engine::ISyncEventFactory> eventFactory,
                       std::shared_ptr<actions::ActionQueue> actionQueue,
                       const engine::SyncDaos& daos, std::u16string extraRoot,
                       std::function<void()> restart, bool verifyFiles,
                       std::int32_t verificationRetries)
    : targets(std::move(targets)), eventQueue(std::move(eventQueue)),
      eventFactory(std::move(eventFactory)), actionQueue(std::move(actionQueue)), daos(daos),
      restart(std::move(restart)), verifyFiles(verifyFiles),
      verificationRetries(verificationRetries) {
    // Needs this->, because the parameter of the same name has already been moved from.
    for (const auto& target : this->targets->getIncludes())
        roots.insert(target->getPath());
    if (!extraRoot.empty())
        roots.insert(extraRoot);
    // The backup's own folders are left out of the watch; otherwise its writes could come back as
    // new changes.
    for (const auto& dao : {daos.snapshotDao, daos.deviceDao})
        if (dao && !dao->getBasePath().empty())
            excluded.push_back(dao->getBasePath());
}

// Destroying a std::thread that is still joinable would terminate the program.
LiveThread::~LiveThread() { stop(); }

// To be called before start, which passes the settings to the monitor; run reads the rescan
// interval once, at its beginning.
void LiveThread::setMonitorSettings(DiskMonitorSettings settings) {
    std::lock_guard hold(members);
    monitorSettings = std::move(settings);
}

void LiveThread::start() {
    std::shared_ptr<DiskMonitor> monitor;
    {
        std::lock_guard hold(members);
        // A thread that ended by itself stays joinable, so after a restart request start does
        // nothing until stop has been called.
        if (thread.joinable())
            return;
        stopRequested = false;
        monitor = std::make_shared<DiskMonitor>(roots, excluded, monitorSettings);
        diskMonitor = monitor;
        // Created here and not in the constructor, where the virtual call would not reach the
        // derived class.
        actionFactory = createActionFactory();
        thread = std::thread([this, monitor] { run(monitor); });
    }
    monitor->start();
}

void LiveThread::stop() {
    std::thread ending;
    std::shared_ptr<DiskMonitor> monitor;
    {
        std::lock_guard hold(members);
        if (!thread.joinable())
            return;
        stopRequested = true;
        // Moving the thread out under the lock means it is joined once. A second stop then finds
        // nothing joinable and returns, without waiting for the first to finish.
        ending = std::move(thread);
        monitor = diskMonitor;
    }
    // Must come before the join: run looks at the flag only between events and may be waiting for
    // the next one.
    if (monitor)
        monitor->stop();
    // Joined without the lock, because run takes the same mutex when it begins and would otherwise
    // never get to its end.
    ending.join();
    std::lock_guard hold(members);
    actionFactory.reset();
    diskMonitor.reset();
}

bool LiveThread::isStopRequested() const { return stopRequested; }

// The returned copy stays usable when stop resets the member; after a stop the result is null.
std::shared_ptr<DiskMonitor> LiveThread::currentMonitor() {
    std::lock_guard hold(members);
    return diskMonitor;
}

std::shared_ptr<engine::ISyncActionFactory> LiveThread::currentActionFactory() {
    std::lock_guard hold(members);
    return actionFactory;
}

// Swallows every failure, since it is also called from catch blocks on the live thread, where an
// escaping exception would end the program.
void LiveThread::report(const std::string& message) {
    try {
        eventQueue->push(std::make_shared<events::ExceptionEvent>(std::runtime_error(message)), false);
    } catch (...) {
    }
}

void LiveThread::requestRestart(const std::string& reason) {
    // The live thread and a running batch may both ask; the exchange lets the first through. An
    // empty reason restarts without a message to the user.
    if (restartQueued.exchange(true))
        return;
    dbg::startLogLine("live backup restarts") << ": " << reason;
    if (!reason.empty())
        report("Live backup starts again with a complete backup: " + reason);
    actionQueue->push(std::make_shared<RestartLiveBackupAction>(restart));
}

void LiveThread::run(std::shared_ptr<DiskMonitor> monitor) {
    std::chrono::milliseconds rescanInterval;
    {
        std::lock_guard hold(members);
        rescanInterval = monitorSettings.rescanInterval;
    }
    // Set once a folder could not be watched: the complete run that covers it comes then,
    // not at once, so that the watch limit does not make complete runs back to back.
    std::optional<std::chrono::steady_clock::time_point> rescanAt;
    // Returns true for a loss that concerns only unwatched folders, which the caller then drops.
    // The first one sets the deadline and reports it; later ones leave it unchanged, or frequent
    // losses would keep postponing the complete run. An interval of 90000 ms is reported as 90
    // seconds.
    const auto unwatchedOnly = [&](const std::shared_ptr<IDiskEvent>& event) {
        const auto lost = std::dynamic_pointer_cast<DiskEventsLost>(event);
        if (!lost || !lost->onlyUnwatchedFolders())
            return false;
        if (!rescanAt) {
            rescanAt = std::chrono::steady_clock::now() + rescanInterval;
            report("Live backup covers the folders that cannot be watched with a complete "
                   "backup every " +
                   std::to_string(
                       std::chrono::duration_cast<std::chrono::seconds>(rescanInterval).count()) +
                   " seconds: " + lost->getReason());
        }
        return true;
    };
    try {
        while (!stopRequested) {
            const auto event = rescanAt ? monitor->nextEventUntil(*rescanAt) : monitor->nextEvent();
            // An empty event is taken to mean that the deadline has passed.
            if (!event) {
                requestRestart("the folders that cannot be watched are scanned again");
                break;
            }
            if (std::dynamic_pointer_cast<FinishEvent>(event))
                break;
            if (unwatchedOnly(event))
                continue;
            if (const auto lost = std::dynamic_pointer_cast<DiskEventsLost>(event)) {
                requestRestart("changes were lost (" + lost->getReason() + ")");
                break;
            }
            std::vector<std::shared_ptr<IDiskEvent>> due{event};
            const bool finished = takeDueEvents(*monitor, due);
            // Applies the same rule to the events just collected, deadline included. Other losses
            // stay in the batch, where handle turns them into a restart after the events before
            // them.
            std::erase_if(due, unwatchedOnly);
            if (!due.empty())
                actionQueue->push(
                    std::make_shared<LiveEventAction>(shared_from_this(), std::move(due)));
            // Checked after the push, so events taken before the monitor finished are still
            // queued.
            if (finished)
                break;
        }
    } catch (const std::exception& e) {
        // Nothing may escape a thread function, and after a failure the changes seen so far may be
        // incomplete, so a complete run follows.
        requestRestart(e.what());
    } catch (...) {
        requestRestart("unknown failure");
    }
    // Reached on each way out of the loop, also after stop has already stopped the monitor.
    monitor->stop();
}

// Adds the events due now; true when the monitor finished (its FinishEvent is not added).
bool LiveThread::takeDueEvents(DiskMonitor& monitor, std::vector<std::shared_ptr<IDiskEvent>>& due) {
    // The caller's first event counts towards the limit. Only events already due are taken, so the
    // batch is not held back to fill up.
    while (due.size() < kEventsPerTransaction) {
        const auto event = monitor.nextDueEvent();
        if (!event)
            return false;
        if (std::dynamic_pointer_cast<FinishEvent>(event))
            return true;
        due.push_back(event);
    }
    return false;
}

void LiveThread::handle(const std::shared_ptr<IDiskEvent>& event) { handle(std::vector{event}); }

// Runs a batch as one transaction: two events that compute begin, A, end and begin, B, end are
// executed as begin, A, B, end.
void LiveThread::handle(const std::vector<std::shared_ptr<IDiskEvent>>& events) {
    const auto runOne = [this](const std::shared_ptr<actions::IAction>& action) {
        // As the action thread runs queued actions: a failing one is reported, the others run.
        try {
            action->execute();
        } catch (const std::exception& e) {
            report(e.what());
        }
    };
    bool opened = false;
    for (const auto& event : events) {
        // Tested before each event, so a stop or restart drops the rest of the batch, while an
        // open transaction is still closed below.
        if (stopRequested || restartQueued)
            break;
        if (const auto lost = std::dynamic_pointer_cast<DiskEventsLost>(event)) {
            requestRestart("changes were lost (" + lost->getReason() + ")");
            break;
        }
        Actions work;
        try {
            // Each event is worked out after the work of the previous one ran. A new folder is
            // thus known to the host DAO by the time the file created inside it is looked at.
            work = computeActions(event);
        } catch (const RestartException&) {
            requestRestart("");
            break;
        } catch (const std::exception& e) {
            requestRestart(e.what());
            break;
        }
        for (const auto& action : work) {
            if (!action || isTransactionMarker(action))
                continue;
            // Opened only for the first real action, so a batch without work leaves no empty
            // transaction.
            if (!opened)
                runOne(std::make_shared<actions::TransactionBeginAction>());
            opened = true;
            runOne(action);
        }
    }
    if (opened)
        runOne(std::make_shared<actions::TransactionFinalEndAction>());
}

LiveThread::Actions LiveThread::computeActions(const std::shared_ptr<IDiskEvent>& event) {
    if (const auto created = std::dynamic_pointer_cast<DiskEventNew>(event))
        return computeDiskEventNew(created);
    if (const auto removed = std::dynamic_pointer_cast<DiskEventRemove>(event))
        return computeDiskEventRemove(removed);
    if (const auto modified = std::dynamic_pointer_cast<DiskEventModify>(event))
        return computeDiskEventModify(modified);
    if (const auto renamed = std::dynamic_pointer_cast<DiskEventRename>(event))
        return computeDiskEventRename(renamed);
    return {};
}

// Called for its effect on the DAO: asking for the children at each level makes it read the tree.
// The ids themselves are not kept.
void LiveThread::loadTree(const std::shared_ptr<filedao::IFileDao>& dao, const std::string& id) {
    for (const auto& child : dao->loadChildIds(id))
        loadTree(dao, child);
}

LiveBackupThread::LiveBackupThread(std::shared_ptr<options::TargetCollection> targets,
                                   std::shared_ptr<events::EventQueue> eventQueue,
                                   std::shared_ptr<engine::ISyncEventFactory> eventFactory,
                                   std::shared_ptr<actions::ActionQueue> actionQueue,
                                   const engine::SyncDaos& daos, std::function<void()> restart,
                                   bool verifyFiles, std::int32_t verificationRetries)
    : LiveThread(std::move(targets), std::move(eventQueue), std::move(eventFactory),
                 std::move(actionQueue), daos, u"", std::move(restart), verifyFiles,
                 verificationRetries) {}

std::shared_ptr<engine::ISyncActionFactory> LiveBackupThread::createActionFactory() {
    return std::make_shared<backup::BackupActionFactory>(eventFactory, verifyFiles,
                                                         verificationRetries);
}

// Paths outside the included targets and inside the backup's own folders are not backed up.
bool LiveBackupThread::isIncluded(const std::u16string& path) const {
    for (const auto& folder : excluded)
        if (tools::FileSystemTools::isSameOrAncestor(folder, path))
            return false;
    return targets->isIncluded(path);
}

// known is false when the parent was found only after reading the whole host tree. That reading is
// fresh, so callers then neither add nor invalidate items. If the parent is still missing, the
// exception makes handle restart the backup.
dao::BusinessObject LiveBackupThread::parentOf(const std::u16string& path, bool& known) {
    const auto& host = daos.hostDao;
    const std::string parentId = host->getIdFromPath(tools::parentPath(path));
    dao::BusinessObject parent = host->findById(parentId);
    known = parent != nullptr;
    if (parent)
        return parent;
    loadTree(host, "");
    parent = host->findById(parentId);
    if (!parent)
        throw RestartException();
    return parent;
}

// Gives no work when the item exists on neither side, or when a stop has already released the
// factory.
LiveThread::Actions LiveBackupThread::transaction(const engine::SyncItem& item) {
    if (!item.host && !item.snapshot)
        return {};
    const auto factory = currentActionFactory();
    if (!factory)
        return {};
    return {std::make_shared<actions::TransactionBeginAction>(),
            factory->createAction(item, eventQueue, daos),
            std::make_shared<actions::TransactionFinalEndAction>()};
}

LiveThread::Actions LiveBackupThread::computeDiskEventNew(const std::shared_ptr<DiskEventNew>& event) {
    const std::u16string& path = event->getPath();
    if (!isIncluded(path) || !tools::TargetablePathManager::instance()->isTargetable(path))
        return {};
    bool known = false;
    const dao::BusinessObject parent = parentOf(path, known);
    if (known) {
        // The disk is asked now, not when the event came, so the record gets the kind the path has
        // at this moment.
        if (isFolderOnDisk(path))
            daos.hostDao->newFolderBo(path, parent);
        else
            daos.hostDao->newFileBo(path, parent);
    }
    const std::string id = daos.hostDao->getIdFromPath(path);
    // Host and snapshot use the same id for a path, which is how the two sides are paired.
    return transaction({daos.hostDao->findById(id), daos.snapshotDao->findById(id), nullptr});
}

// A backup never deletes: the removal tells the host the item is only in the backup now.
// The host DAO keeps its record, marked stale: it can forget an item only by deleting it
// on disk, which must never happen to the user's files here.
LiveThread::Actions
LiveBackupThread::computeDiskEventRemove(const std::shared_ptr<DiskEventRemove>& event) {
    const std::u16string& path = event->getPath();
    if (!isIncluded(path))
        return {};
    bool known = false;
    const dao::BusinessObject parent = parentOf(path, known);
    const std::string id = daos.hostDao->getIdFromPath(path);
    if (known) {
        invalidate(daos.hostDao->findById(id));
        // The parent is marked stale too, because its list of children has changed.
        invalidate(parent);
    }
    return transaction({nullptr, daos.snapshotDao->findById(id), nullptr});
}

LiveThread::Actions
LiveBackupThread::computeDiskEventModify(const std::shared_ptr<DiskEventModify>& event) {
    const std::u16string& path = event->getPath();
    if (!isIncluded(path))
        return {};
    const std::string id = daos.hostDao->getIdFromPath(path);
    const dao::BusinessObject host = daos.hostDao->findById(id);
    if (!host)
        return computeDiskEventNew(std::make_shared<DiskEventNew>(path));
    // Without this the comparison could use details read before the change.
    invalidate(host);
    return transaction({host, daos.snapshotDao->findById(id), nullptr});
}

LiveThread::Actions
LiveBackupThread::computeDiskEventRename(const std::shared_ptr<DiskEventRename>& event) {
    const std::u16string& oldPath = event->getPath();
    const std::u16string& newPath = event->getNewPath();
    if (pathEquals(oldPath, newPath))
        return {};
    // Coming from outside the included paths, the item is simply new here; computeDiskEventNew
    // checks the new path itself.
    if (!isIncluded(oldPath))
        return computeDiskEventNew(std::make_shared<DiskEventNew>(newPath));
    const auto& host = daos.hostDao;
    const std::string oldId = host->getIdFromPath(oldPath);
    dao::BusinessObject moving = host->findById(oldId);
    if (!moving) {
        loadTree(host, "");
        moving = host->findById(oldId);
        if (!moving)
            throw RestartException();
    }
    // Both sides are looked up under the old id before updateItemPath gives the host item its new
    // place.
    const engine::SyncItem oldItem{moving, daos.snapshotDao->findById(oldId), nullptr};
    const auto removal = [this, &oldPath] {
        return computeDiskEventRemove(std::make_shared<DiskEventRemove>(oldPath));
    };
    // A target outside the backup, or in a folder the host does not know, leaves only the removal
    // at the old place.
    if (!isIncluded(newPath) || !host->findById(host->getIdFromPath(tools::parentPath(newPath))))
        return removal();
    const std::string newId = host->getIdFromPath(newPath);
    const bool newPlaceBackedUp = host->findById(newId) && daos.snapshotDao->findById(newId);
    // The item at the new place is compared once whatever moved has run: a file
    // renamed after a change must not keep its old content in the backup.
    const auto compareNew = std::make_shared<DeferredActions>([this, newPath] {
        return computeDiskEventModify(std::make_shared<DiskEventModify>(newPath));
    });
    if (newPlaceBackedUp || !oldItem.snapshot) {
        // Nothing to move (or the place is taken by a backed-up item, whose record the
        // backup keeps): the old place is gone, the new one is compared.
        Actions work = newPlaceBackedUp ? removal() : Actions{};
        host->updateItemPath(moving, newPath);
        work.push_back(compareNew);
        return work;
    }
    host->updateItemPath(moving, newPath);
    const engine::SyncItem newItem{host->findById(newId), daos.snapshotDao->findById(newId), nullptr};
    // At this point the old item has both host and snapshot, without which the constructor would
    // throw.
    auto move = std::make_shared<BackupActionMove>(eventQueue, eventFactory, oldItem, newItem, daos,
                                                   oldPath, newPath);
    return {std::make_shared<actions::TransactionBeginAction>(),
            std::make_shared<LiveProxyAction>(move, currentMonitor(), newItem.host, nullptr, daos),
            std::make_shared<actions::TransactionFinalEndAction>(), compareNew};
}

} // namespace tvn::live
