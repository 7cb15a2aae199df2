#include "kessaro_adapter/live/restore_engines.h"

#include <thread>

#include "kessaro_adapter/dao/file_dao.h"
#include "kessaro_adapter/engine/operator_registry.h"
#include "kessaro_adapter/live/delete_actions.h"
#include "kessaro_adapter/live/restore_events.h"
#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "platform/files/replacing_file.h"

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

} // namespace

// Copies of one folder's files, a few side by side: a disk takes small files faster so than
// one after another. Each copy's failure is told after its events, as the action thread
// tells an action's. A stop lets the copies begun end and begins no other. While the
// action thread has a flush group open, the helpers place their files in it.
class CopiesSideBySide : public actions::IAction {
public:
    // The events of one copy of a batch: held until every copy before it in the batch has told
    // all of its own, then passed on as they come, so the host hears them in the walk's order.
    class InTurnEvents : public events::EventQueue {
    public:
        explicit InTurnEvents(std::shared_ptr<events::EventQueue> target) : target(std::move(target)) {}
        void push(const std::shared_ptr<events::IEvent>& event, bool priority) override {
            std::lock_guard guard(lock);
            if (!inTurn) {
                held.push_back({event, priority});
                return;
            }
            target->push(event, priority);
        }
        void pushReplacing(const std::shared_ptr<events::IEvent>& event) override { push(event, false); }
        void takeTurn() {
            std::lock_guard guard(lock);
            for (const Held& event : held)
                target->push(event.event, event.priority);
            held.clear();
            inTurn = true;
        }

    private:
        struct Held {
            std::shared_ptr<events::IEvent> event;
            bool priority;
        };
        const std::shared_ptr<events::EventQueue> target;
        std::mutex lock;
        std::vector<Held> held;
        bool inTurn = false;
    };

    static constexpr std::size_t kMost = 256;
    static constexpr unsigned kThreads = 4;

    CopiesSideBySide(std::shared_ptr<events::EventQueue> eventQueue,
                     std::shared_ptr<std::atomic<bool>> stopRequested)
        : eventQueue(std::move(eventQueue)), stopRequested(std::move(stopRequested)) {}

    // The queue the next copy's action is made with.
    std::shared_ptr<InTurnEvents> nextEvents() {
        return std::make_shared<InTurnEvents>(eventQueue);
    }
    void add(std::shared_ptr<actions::IAction> action, std::shared_ptr<InTurnEvents> events) {
        copies.push_back({std::move(action), std::move(events)});
    }
    bool full() const { return copies.size() >= kMost; }

    void execute() override {
        if (copies.empty())
            return;
        done.assign(copies.size(), false);
        copies.front().events->takeTurn();
        const std::thread::id opener = std::this_thread::get_id();
        const bool grouped = platform::FlushGroupOpen();
        std::vector<std::thread> helpers;
        const unsigned threads = std::min<unsigned>(kThreads, static_cast<unsigned>(copies.size()));
        for (unsigned helper = 1; helper < threads; ++helper) {
            helpers.emplace_back([this, opener, grouped] {
                if (grouped)
                    platform::JoinFlushGroup(opener);
                copyWhileAny();
                if (grouped)
                    platform::LeaveFlushGroup();
            });
        }
        copyWhileAny();
        for (std::thread& helper : helpers)
            helper.join();
        // After a stop a copy may have run beyond one never begun: its events still go out.
        for (const Copy& copy : copies)
            copy.events->takeTurn();
    }

private:
    struct Copy {
        std::shared_ptr<actions::IAction> action;
        std::shared_ptr<InTurnEvents> events;
    };

    void copyWhileAny() {
        for (;;) {
            const std::size_t index = next.fetch_add(1);
            if (index >= copies.size() || stopRequested->load())
                return;
            try {
                copies[index].action->execute();
            } catch (const std::exception& failure) {
                copies[index].events->push(status::failureEvent(failure), false);
            } catch (...) {
                copies[index].events->push(
                    status::failureEvent(std::runtime_error("Unknown fatal exception")), false);
            }
            finished(index);
        }
    }

    // The copies after the last one in turn that are done hand the turn on.
    void finished(std::size_t index) {
        std::lock_guard guard(turnLock);
        done[index] = true;
        while (turn < copies.size() && done[turn]) {
            ++turn;
            if (turn < copies.size())
                copies[turn].events->takeTurn();
        }
    }

    const std::shared_ptr<events::EventQueue> eventQueue;
    const std::shared_ptr<std::atomic<bool>> stopRequested;
    std::vector<Copy> copies;
    std::atomic<std::size_t> next{0};
    std::mutex turnLock;
    std::vector<bool> done;
    std::size_t turn = 0;
};

namespace {

// Whether the store's files are copied straight from its disk: copies through a stream
// (a catalogue's) share one reader, and go one after another.
bool copiesFromDisk(const std::shared_ptr<dao::IDao>& store) {
    auto* files = dynamic_cast<filedao::IFileDao*>(store.get());
    if (files == nullptr)
        return false;
    try {
        const auto driver = files->getOperator()->getDriver();
        return driver && driver->getCapabilities()->canDirectCopy();
    } catch (const std::exception&) {
        return false;
    }
}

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
    sideBySide = copiesFromDisk(dao);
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
    queuePendingCopies();
    actionQueue->push(std::make_shared<RestoreFolderTimesAction>(outcome));
    actionQueue->push(std::make_shared<FlushRestoredFilesAction>(eventQueue, outcome));
    actionQueue->push(end);
}

void BasicFsCopyEngine::stop() {
    stopRequested->store(true);
    AbstractEventsGeneratorEngine::stop();
    std::lock_guard guard(endLock);
    if (endAction)
        endAction->setEvent(std::make_shared<status::CopyEndEvent>(status::INTERRUPTED));
}

bool BasicFsCopyEngine::isOwnAction(const std::shared_ptr<actions::IAction>& action) {
    return dynamic_cast<const AbstractCopyAction*>(action.get()) != nullptr ||
           dynamic_cast<const CopiesSideBySide*>(action.get()) != nullptr;
}

void BasicFsCopyEngine::queueAction(const dao::BusinessObject& item,
                                    const std::u16string& sourceParentPath) {
    const bool besideOthers = sideBySide && filedao::objectAs<filedao::File>(item.get()) != nullptr;
    // A folder is made before the files that go in it.
    if (!besideOthers)
        queuePendingCopies();
    else if (!pendingCopies)
        pendingCopies = std::make_shared<CopiesSideBySide>(eventQueue, stopRequested);
    std::shared_ptr<CopiesSideBySide::InTurnEvents> inTurn;
    if (besideOthers)
        inTurn = pendingCopies->nextEvents();
    auto action = factory->createAction(
        inTurn ? std::shared_ptr<events::EventQueue>(inTurn) : eventQueue, item, dao, *targetUri,
        sourceParentPath);
    if (!action)
        return;
    if (auto* copy = dynamic_cast<AbstractCopyAction*>(action.get()))
        copy->reportFailuresTo(outcome);
    if (!inTurn) {
        actionQueue->push(action);
        return;
    }
    pendingCopies->add(std::move(action), std::move(inTurn));
    if (pendingCopies->full())
        queuePendingCopies();
}

// Copies walked after a stop are not queued: the stop withdrew those queued before.
void BasicFsCopyEngine::queuePendingCopies() {
    std::shared_ptr<CopiesSideBySide> copies = std::move(pendingCopies);
    pendingCopies.reset();
    if (copies && !isStopped())
        actionQueue->push(copies);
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
        if (!id.empty() && !isLeftOut(id))
            queueAction(current, sourceParentPath);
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
