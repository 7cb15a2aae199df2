/*
 * Copies dropped files and folders into a vault on behalf of the host, reporting a begin event,
 * events for each item and an end event through the queue. For every dropped root a temporary host
 * DAO lists the items, and each one is created or updated in the vault DAO through a conveyor. The
 * database work runs in batches between beginAll() and commitAll(), and a local guard object makes
 * the last commit and sends the end event however the run ends. The running flag and the lock are
 * shared by all actions in the process.
 */
#include "kessaro_adapter/sync_engine/vault_drop.h"

#include <exception>
#include <mutex>

#include "kessaro_adapter/dao/cellarin_file_daos.h"
#include "kessaro_adapter/dao/conveyor.h"
#include "kessaro_adapter/engine/operator_registry.h"
#include "kessaro_adapter/engine/processor_yield.h"
#include "kessaro_adapter/options/file_filters.h"
#include "kessaro_adapter/options/sync_rule.h"
#include "kessaro_adapter/options/targets.h"
#include "kessaro_adapter/sync_engine/sync_events.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/serializable_exception.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::app {

namespace {

// Held around each commit and begin as well as the flag, so isFinished() cannot answer in the
// middle of a commit.
std::mutex runLock;
bool running = false;

std::shared_ptr<filedao::IFileDao> hostOf(const std::string& root,
                                          const std::vector<std::string>& paths,
                                          const std::string& folderName) {
    auto rule = std::make_shared<options::SyncRule>(
        options::SyncRule::FILE, std::make_shared<options::DummyTargets>(),
        std::make_shared<options::FilterFactory>(), options::SyncRule::LOCAL);
    // Cleared first so that the rule includes just the dropped paths.
    rule->getTargets()->clear();
    std::vector<std::u16string> included;
    included.reserve(paths.size());
    for (const std::string& path : paths)
        included.push_back(tools::fromUtf8(path));
    rule->getTargets()->addIncludes(included);
    return std::make_shared<diskfiledao::CellarinHostFileDao>(tools::fromUtf8(root), u"HPFS",
                                                              folderName, rule, false, nullptr);
}

// Marks the run ended by the failure, naming a full disk.
void endedBy(sync::SyncEventFactory& events, const tools::SerializableException& failure) {
    if (failure.getCode() == tools::kDiskFull)
        events.setInterrupted(engine::diskFullEndReason());
    else
        events.setInterrupted();
}

} // namespace

CellarinDroppedItemsAction::CellarinDroppedItemsAction(std::string folderName,
                                                       std::shared_ptr<filedao::IFileDao> vaultDao,
                                                       DroppedItems droppedItems,
                                                       std::shared_ptr<events::EventQueue> eventQueue,
                                                       int itemsPerCommit)
    : folderName(std::move(folderName)), vaultDao(std::move(vaultDao)),
      droppedItems(std::move(droppedItems)), eventQueue(std::move(eventQueue)),
      itemsPerCommit(itemsPerCommit) {}

void CellarinDroppedItemsAction::stop() {
    // Set before the driver is interrupted, so that when the running operation breaks off, the
    // loop already finds the request.
    stopRequested = true;
    if (vaultDao)
        vaultDao->interruptDriver();
}

bool CellarinDroppedItemsAction::isFinished() {
    std::lock_guard guard(runLock);
    // Also true before the first run has begun, as the flag starts out false.
    return !running;
}

void CellarinDroppedItemsAction::execute() {
    auto events = std::make_shared<sync::SyncEventFactory>();
    eventQueue->push(events->createSyncBeginEvent(), false);
    {
        std::lock_guard guard(runLock);
        filedao::getOperatorRegistry().beginAll();
        running = true;
    }
    // Whatever ends the run, the catalogue is committed and the host told of the end.
    // A run that a failure ends, or whose last commit fails, is not complete either.
    struct End {
        CellarinDroppedItemsAction& action;
        sync::SyncEventFactory& events;
        // Taken on construction and compared in the destructor: a higher count there means that an
        // exception is leaving execute(), even if execute() was itself called during some other
        // unwinding.
        const int unwinding = std::uncaught_exceptions();
        ~End() {
            try {
                std::lock_guard guard(runLock);
                // Reset before the commit so that a failing commit cannot leave the flag set. The
                // lock still keeps isFinished() waiting until the commit is over.
                running = false;
                filedao::getOperatorRegistry().commitAll();
            } catch (const tools::SerializableException& e) {
                endedBy(events, e);
            } catch (...) {
                events.setInterrupted();
            }
            if (action.stopRequested || std::uncaught_exceptions() > unwinding)
                events.setInterrupted();
            try {
                action.eventQueue->push(events.createSyncEndEvent(), false);
            } catch (...) {
            }
        }
    } end{*this, *events};

    // Counts across roots, so a batch may span several of them.
    int count = 0;
    for (const auto& [root, paths] : droppedItems) {
        if (stopRequested)
            break;
        const auto host = hostOf(root, paths, folderName);
        auto conveyor = std::make_shared<dao::Conveyor>(host->getOperator(),
                                                        vaultDao->getOperator(), false);
        for (dao::DaoIterator at = host->begin(), last = host->end(); at != last; ++at) {
            if (stopRequested)
                break;
            // Checked before an item is handled: with itemsPerCommit 2, the commit falls between
            // the second and third items. What remains after the last full batch is committed by
            // the guard.
            if (count >= itemsPerCommit) {
                std::lock_guard guard(runLock);
                try {
                    filedao::getOperatorRegistry().commitAll();
                } catch (const tools::SerializableException& e) {
                    // The reason is recorded here because the guard's destructor can tell that an
                    // exception is passing but not which one.
                    endedBy(*events, e);
                    throw;
                }
                filedao::getOperatorRegistry().beginAll();
                count = 0;
            }
            ++count;
            const dao::BusinessObject object = *at;
            const std::string id = object->getId();
            // Objects that are neither folder nor file are stored as well, but reported with an
            // empty uri.
            const bool named = std::dynamic_pointer_cast<filedao::Folder>(object) ||
                               std::dynamic_pointer_cast<filedao::File>(object);
            const std::string uri = named ? object->getUri() : std::string();
            eventQueue->push(events->createSyncItemEvent(id, engine::BACKINGUP, uri), false);
            try {
                // The host's id is looked up in the vault to choose between creating and updating,
                // so dropping the same item again updates it.
                const dao::BusinessObject target = vaultDao->findById(id);
                if (!target)
                    vaultDao->createItem(object, conveyor);
                else
                    vaultDao->updateItem(object, target, conveyor);
                eventQueue->push(events->createSyncItemEvent(id, engine::BACKEDUP, uri), false);
            } catch (const tools::SerializableException& e) {
                const bool full = e.getCode() == 28;
                eventQueue->push(events->createSyncItemEvent(
                                     id, full ? engine::ERROR_DISK_FULL : engine::ERROR, uri),
                                 false);
                // A run the disk or the device ended early is not complete.
                if (full || e.getCode() == 30) {
                    endedBy(*events, e);
                    throw;
                }
            } catch (const std::exception&) {
                eventQueue->push(events->createSyncItemEvent(id, engine::ERROR, uri), false);
            }
            actions::yieldProcessor();
        }
    }
}

} // namespace tvn::app
