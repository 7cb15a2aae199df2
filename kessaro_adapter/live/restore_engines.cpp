#include "kessaro_adapter/live/restore_engines.h"

#include "kessaro_adapter/dao/file_dao.h"
#include "kessaro_adapter/engine/operator_registry.h"
#include "kessaro_adapter/live/delete_actions.h"
#include "kessaro_adapter/live/restore_events.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/engine_path.h"

namespace tvn::restore::basicfs {

namespace {

namespace status = events::basicfs;
using engine::AbstractEngine;

// Ends a restore: a restore some of whose items failed is not told COMPLETE.
class CopyEndAction : public actions::EventEmitterAction {
public:
    CopyEndAction(std::vector<ObserverPtr> observers, std::shared_ptr<RestoreOutcome> outcome)
        : EventEmitterAction(std::move(observers), std::make_shared<status::CopyEndEvent>(status::COMPLETE)),
          outcome(std::move(outcome)) {}
    void execute() override {
        const auto* end = dynamic_cast<const status::CopyEndEvent*>(getEvent().get());
        if (end != nullptr && end->getStatus() == status::COMPLETE && outcome->hasFailures())
            setEvent(std::make_shared<status::CopyEndEvent>(status::FAILED));
        EventEmitterAction::execute();
    }

private:
    std::shared_ptr<RestoreOutcome> outcome;
};

// Gives the restored folders their times once everything in them is restored.
class RestoreFolderTimesAction : public actions::IAction {
public:
    explicit RestoreFolderTimesAction(std::shared_ptr<RestoreOutcome> outcome)
        : outcome(std::move(outcome)) {}
    void execute() override { outcome->restoreFolderTimes(); }

private:
    std::shared_ptr<RestoreOutcome> outcome;
};

// Flushes what the restore wrote in one pass at its end, in place of one flush per file: the
// restore runs in a flush group (a file that replaces another still flushes the group
// first, so no old content goes before the new one is on disk).
class FlushRestoredFilesAction : public actions::IAction {
public:
    FlushRestoredFilesAction(std::shared_ptr<events::EventQueue> eventQueue,
                             std::shared_ptr<RestoreOutcome> outcome)
        : eventQueue(std::move(eventQueue)), outcome(std::move(outcome)) {}
    void execute() override {
        try {
            filedao::getOperatorRegistry().commitAll();
        } catch (const std::exception& failure) {
            outcome->addFailure();
            eventQueue->push(status::failureEvent(failure), false);
            // A failed flush leaves the group open: close it.
            try {
                filedao::getOperatorRegistry().rollbackAll();
            } catch (const std::exception&) {
            }
        }
    }

private:
    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<RestoreOutcome> outcome;
};

// The DAO that owns the item when it is one of a file DAO's objects.
filedao::IFileDao* owningDao(const dao::BusinessObject& item) {
    const auto* lazy = dynamic_cast<const dao::AbstractLazyBusinessObject*>(item.get());
    return lazy != nullptr ? lazy->getDao() : nullptr;
}

} // namespace

std::shared_ptr<actions::IAction>
FileSystemCopyActionFactory::createAction(std::shared_ptr<events::EventQueue> eventQueue,
                                          dao::BusinessObject item, std::shared_ptr<dao::IDao> dao,
                                          const std::string& targetUri,
                                          const std::u16string& sourceParentPath) {
    if (filedao::objectAs<filedao::File>(item.get()) != nullptr) {
        if (options::getBranding() == u"TRENNICK")
            return std::make_shared<CopyFileAndRevisionsToUri>(std::move(eventQueue), std::move(item),
                                                               std::move(dao), targetUri, sourceParentPath);
        return std::make_shared<CopyFileToUri>(std::move(eventQueue), std::move(item), std::move(dao),
                                               targetUri, sourceParentPath);
    }
    if (filedao::objectAs<filedao::Folder>(item.get()) != nullptr)
        return std::make_shared<CopyFolderToUri>(std::move(eventQueue), std::move(item), std::move(dao),
                                                 targetUri, sourceParentPath);
    return nullptr;
}

std::shared_ptr<actions::IAction>
FileSystemDeleteActionFactory::createAction(std::shared_ptr<events::EventQueue> eventQueue,
                                            dao::BusinessObject item,
                                            std::vector<std::shared_ptr<filedao::IFileDao>> daos) {
    if (filedao::objectAs<filedao::File>(item.get()) != nullptr)
        return std::make_shared<DeleteFileAction>(std::move(eventQueue), std::move(item), std::move(daos));
    if (filedao::objectAs<filedao::Folder>(item.get()) != nullptr)
        return std::make_shared<DeleteFolderAction>(std::move(eventQueue), std::move(item), std::move(daos));
    return nullptr;
}

BasicFsCopyEngine::BasicFsCopyEngine(std::shared_ptr<ICopyActionFactory> factory,
                                     std::shared_ptr<events::EventQueue> eventQueue,
                                     std::shared_ptr<actions::ActionQueue> actionQueue,
                                     dao::BusinessObject item, const std::string& targetUri,
                                     std::shared_ptr<dao::IDao> dao)
    : AbstractEventsGeneratorEngine(std::move(eventQueue), std::move(actionQueue)),
      factory(std::move(factory)), selectedItem(std::move(item)),
      targetUri(std::make_shared<std::string>(targetUri)), dao(std::move(dao)) {}

BasicFsCopyEngine::BasicFsCopyEngine(std::shared_ptr<ICopyActionFactory> factory,
                                     std::shared_ptr<events::EventQueue> eventQueue,
                                     std::shared_ptr<actions::ActionQueue> actionQueue,
                                     std::vector<dao::BusinessObject> items,
                                     const std::string& targetUri, std::shared_ptr<dao::IDao> dao,
                                     std::vector<std::string> leftOutIds)
    : AbstractEventsGeneratorEngine(std::move(eventQueue), std::move(actionQueue)),
      factory(std::move(factory)), targetUri(std::make_shared<std::string>(targetUri)),
      dao(std::move(dao)), leftOutIds(std::move(leftOutIds)), selectedItems(std::move(items)) {}

void BasicFsCopyEngine::execute() {
    observers.push_back(std::make_shared<events::DefaultEventsObserver>(eventQueue));
    eventQueue->pushReplacing(std::make_shared<status::CopyPrepareEvent>());
    const auto end = std::make_shared<CopyEndAction>(observers, outcome);
    {
        std::lock_guard guard(endLock);
        endAction = end;
    }
    // After the end action is known: a stop from now on reaches its event itself.
    if (isStopped())
        end->setEvent(std::make_shared<status::CopyEndEvent>(status::INTERRUPTED));
    actionQueue->push(std::make_shared<actions::EventEmitterAction>(
        observers, std::make_shared<status::CopyBeginEvent>()));
    actionQueue->push(std::make_shared<actions::TransactionBeginAction>());
    try {
        if (selectedItem) {
            walkSelected(selectedItem);
        } else {
            for (const dao::BusinessObject& item : selectedItems)
                walkSelected(item);
        }
    } catch (const AbstractEngine::InterruptedException&) {
        // The end event says so.
    } catch (const std::exception& failure) {
        // Items not walked are not restored: the host learns why, and the end says FAILED.
        outcome->addFailure();
        eventQueue->push(status::failureEvent(failure), false);
    }
    actionQueue->push(std::make_shared<RestoreFolderTimesAction>(outcome));
    actionQueue->push(std::make_shared<FlushRestoredFilesAction>(eventQueue, outcome));
    actionQueue->push(end);
}

void BasicFsCopyEngine::stop() {
    AbstractEventsGeneratorEngine::stop();
    std::lock_guard guard(endLock);
    if (endAction)
        endAction->setEvent(std::make_shared<status::CopyEndEvent>(status::INTERRUPTED));
}

bool BasicFsCopyEngine::isOwnAction(const std::shared_ptr<actions::IAction>& action) {
    return dynamic_cast<const AbstractCopyAction*>(action.get()) != nullptr;
}

bool BasicFsCopyEngine::isLeftOut(const std::string& id) const {
    return std::find(leftOutIds.begin(), leftOutIds.end(), id) != leftOutIds.end();
}

void BasicFsCopyEngine::walkSelected(const dao::BusinessObject& item) {
    const std::u16string itemPath = item ? pathOfItem(*item) : std::u16string();
    walk(item, itemPath.empty() ? std::u16string() : tools::parentPath(itemPath));
}

// Each item before its children, with a stack of its own: a tree nested deep must not
// exhaust the thread's stack.
void BasicFsCopyEngine::walk(const dao::BusinessObject& item, const std::u16string& sourceParentPath) {
    std::vector<dao::BusinessObject> pending{item};
    while (!pending.empty()) {
        if (isStopped())
            return;
        const dao::BusinessObject current = std::move(pending.back());
        pending.pop_back();
        filedao::IFileDao* owner = owningDao(current);
        if (owner == nullptr)
            continue;
        const std::string& id = current->getId();
        if (!id.empty() && !isLeftOut(id)) {
            if (auto action = factory->createAction(eventQueue, current, dao, *targetUri, sourceParentPath)) {
                if (auto* copy = dynamic_cast<AbstractCopyAction*>(action.get()))
                    copy->reportFailuresTo(outcome);
                actionQueue->push(action);
            }
        }
        countItem();
        const dao::BusinessObjectList children = owner->getChildren(id);
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            if (*child && !isLeftOut((*child)->getId()))
                pending.push_back(*child);
        }
    }
}

void BasicFsCopyEngine::countItem() {
    ++itemCount;
    eventQueue->pushReplacing(std::make_shared<status::CopyInfoEvent>(itemCount));
    if (isStopped())
        throw AbstractEngine::InterruptedException();
}

BasicFsDeleteEngine::BasicFsDeleteEngine(std::shared_ptr<IDeleteActionFactory> factory,
                                         std::shared_ptr<events::EventQueue> eventQueue,
                                         std::shared_ptr<actions::ActionQueue> actionQueue,
                                         dao::BusinessObject item,
                                         std::vector<std::shared_ptr<filedao::IFileDao>> daos)
    : AbstractEventsGeneratorEngine(std::move(eventQueue), std::move(actionQueue)),
      factory(std::move(factory)), daos(std::move(daos)), item(std::move(item)) {}

void BasicFsDeleteEngine::execute() {
    const std::vector<ObserverPtr> observers{std::make_shared<events::DefaultEventsObserver>(eventQueue)};
    actionQueue->push(std::make_shared<actions::EventEmitterAction>(
        observers, std::make_shared<status::DeleteBeginEvent>()));
    try {
        walk(item);
    } catch (const AbstractEngine::InterruptedException&) {
    } catch (const std::exception& failure) {
        eventQueue->push(status::failureEvent(failure), false);
    }
    actionQueue->push(std::make_shared<actions::EventEmitterAction>(
        observers, std::make_shared<status::DeleteEndEvent>()));
}

bool BasicFsDeleteEngine::isOwnAction(const std::shared_ptr<actions::IAction>& action) {
    return dynamic_cast<const AbstractDeleteAction*>(action.get()) != nullptr;
}

// The content of a folder before the folder, with a stack of its own.
void BasicFsDeleteEngine::walk(const dao::BusinessObject& top) {
    struct Frame {
        dao::BusinessObject item;
        dao::BusinessObjectList children;
        std::size_t next = 0;
    };
    std::vector<Frame> stack;
    const auto enter = [&stack](const dao::BusinessObject& entered) {
        if (filedao::IFileDao* owner = owningDao(entered))
            stack.push_back(Frame{entered, owner->getChildren(entered->getId())});
    };
    enter(top);
    while (!stack.empty()) {
        if (stack.back().next < stack.back().children.size()) {
            const dao::BusinessObject child = stack.back().children[stack.back().next++];
            enter(child);
            continue;
        }
        const dao::BusinessObject done = std::move(stack.back().item);
        stack.pop_back();
        if (auto action = factory->createAction(eventQueue, done, daos))
            actionQueue->push(action);
        countItem();
    }
}

void BasicFsDeleteEngine::countItem() {
    ++itemCount;
    eventQueue->pushReplacing(std::make_shared<status::DeleteInfoEvent>(itemCount));
    if (isStopped())
        throw AbstractEngine::InterruptedException();
}

} // namespace tvn::restore::basicfs
