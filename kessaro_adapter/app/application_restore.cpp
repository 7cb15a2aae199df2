#include "kessaro_adapter/app/application.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "kessaro_adapter/app/restore_engines.h"
#include "kessaro_adapter/engine/exception_event.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::app {

namespace {

// Tells which thread the main action thread is.
class RecordThreadAction : public tvn::actions::IAction {
public:
    explicit RecordThreadAction(std::atomic<std::thread::id>& thread) : thread(thread) {}
    void execute() override { thread = std::this_thread::get_id(); }

private:
    std::atomic<std::thread::id>& thread;
};

// Ends a wait without being relayed.
constexpr const char* kWaitOver = "restore_wait_over";

// Runs a copy whose caller waits on its own queue: a failure of the copy itself reaches
// that queue too, as the event that ends the wait.
class WaitedCopyAction : public tvn::actions::IAction {
public:
    WaitedCopyAction(std::shared_ptr<engine::IEngine> engine,
                     std::shared_ptr<events::EventQueue> waitingQueue)
        : engine(std::move(engine)), waitingQueue(std::move(waitingQueue)) {}
    void execute() override {
        try {
            engine->execute();
        } catch (const std::exception& e) {
            waitingQueue->push(std::make_shared<events::ExceptionEvent>(e), false);
        } catch (...) {
            // An interruption, or worse: the action thread handles it as ever, but the
            // caller must not wait for an end that will not come.
            waitingQueue->push(std::make_shared<events::BasicEvent>(kWaitOver), false);
            throw;
        }
    }

private:
    std::shared_ptr<engine::IEngine> engine;
    std::shared_ptr<events::EventQueue> waitingQueue;
};

// Queued behind a stopped copy: once it runs, the copy has nothing left running or queued
// that could still end the wait.
class EndWaitAction : public actions::IAction {
public:
    explicit EndWaitAction(std::shared_ptr<events::EventQueue> waitingQueue)
        : waitingQueue(std::move(waitingQueue)) {}
    void execute() override {
        waitingQueue->push(std::make_shared<events::BasicEvent>(kWaitOver), false);
    }

private:
    std::shared_ptr<events::EventQueue> waitingQueue;
};

bool endsTheCopy(const events::IEvent& event) {
    return event.getType() == "copy_end" || event.getType() == "exception";
}

} // namespace

void Application::recordMainThread() {
    actionQueue->push(std::make_shared<RecordThreadAction>(mainThread_));
}

bool Application::onMainThread() const { return mainThread_.load() == std::this_thread::get_id(); }

void Application::setRestoreEngineFactory(std::shared_ptr<IRestoreEngineFactory> factory) {
    std::lock_guard guard(backupLock);
    restoreEngines_ = std::move(factory);
}

std::shared_ptr<IRestoreEngineFactory> Application::requireRestoreEngines() const {
    std::lock_guard guard(backupLock);
    if (!restoreEngines_)
        throw std::logic_error("restore is not available");
    return restoreEngines_;
}

// Ids the store does not know give empty objects, as the restore engines expect.
std::vector<dao::BusinessObject> Application::findInStore(const std::vector<std::string>& ids) const {
    const std::shared_ptr<filedao::IFileDao> store = getDaoById(u"SPFS");
    std::vector<dao::BusinessObject> items;
    for (const std::string& id : ids)
        items.push_back(store ? store->findById(id) : nullptr);
    return items;
}

void Application::copyIdToUri(const std::string& id, const std::u16string& destination) {
    copyIdListToUri({id}, destination, {}, false);
}

void Application::copyIdListToUri(const std::vector<std::string>& ids,
                                  const std::u16string& destination,
                                  const std::vector<std::string>& leftOut, bool wait) {
    const std::shared_ptr<IRestoreEngineFactory> engines = requireRestoreEngines();
    stopRestore();
    // The main action thread runs the copy: waiting there would wait for ever.
    const bool waiting = wait && !onMainThread();
    const auto queue = waiting ? std::make_shared<events::EventQueue>() : eventQueue;
    auto engine = engines->makeCopyEngine(queue, actionQueue, findInStore(ids),
                                          tools::toUtf8(destination), leftOut,
                                          getDaoById(u"SPFS"));
    {
        std::lock_guard guard(backupLock);
        restoreEngine_ = engine;
        restoreWaitQueue_ = waiting ? queue : nullptr;
    }
    if (!waiting) {
        actionQueue->push(engine);
        return;
    }
    actionQueue->push(std::make_shared<WaitedCopyAction>(engine, queue));
    const std::shared_ptr<events::EventQueue> hostQueue = eventQueue;
    for (;;) {
        const std::shared_ptr<events::IEvent> event = queue->pop();
        if (!event) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        if (event->getType() == kWaitOver)
            return;
        hostQueue->push(event, false);
        if (endsTheCopy(*event))
            return;
    }
}

void Application::stopRestore() {
    std::shared_ptr<engine::IEngine> engine;
    std::shared_ptr<IRestoreEngineFactory> engines;
    std::shared_ptr<events::EventQueue> waitingQueue;
    {
        std::lock_guard guard(backupLock);
        engine = restoreEngine_;
        engines = restoreEngines_;
        waitingQueue = std::move(restoreWaitQueue_);
    }
    if (!engine || !engines)
        return;
    actionQueue->removeIf(
        [&engines](const std::shared_ptr<tvn::actions::IAction>& action) { return engines->isCopyAction(action); });
    engine->stop();
    // A stopped copy may end without its end event; whoever waits for it waits only for
    // what it still has running or queued.
    if (waitingQueue)
        actionQueue->push(std::make_shared<EndWaitAction>(waitingQueue));
}

void Application::deleteItemFromApplication(const std::string& id) {
    const std::shared_ptr<IRestoreEngineFactory> engines = requireRestoreEngines();
    const std::vector<dao::BusinessObject> item = findInStore({id});
    actionQueue->push(engines->makeDeleteEngine(eventQueue, actionQueue, item.front(),
                                                {getDaoById(u"SPFS"), getDaoById(u"DPFS")}));
}

} // namespace tvn::app
