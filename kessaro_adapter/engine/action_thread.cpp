/*
 * Runs queued actions one after another on a single worker thread and turns what they throw into
 * events for the host. start creates the worker, which loops over pop and execute until a queued
 * ActionFinish throws FinishException. stop only queues that action; join waits for the worker and
 * makes a new start possible. workerLock guards the worker pointer, not the queue.
 */
#include "kessaro_adapter/engine/action_thread.h"

#include <stdexcept>

#include <boost/thread/thread.hpp>

#include "kessaro_adapter/engine/exception_event.h"
#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/serializable_exception.h"

namespace tvn::actions {

// The exception unwinds to the worker's loop, the one place that ends the thread.
void ActionFinish::execute() {
    throw FinishException();
}

ActionThread::ActionThread(std::shared_ptr<events::EventQueue> eventQueue,
                           std::shared_ptr<ActionQueue> actionQueue)
    : eventQueue(std::move(eventQueue)), actionQueue(std::move(actionQueue)) {}

// What is still queued is dropped, a running action finishes, then the worker ends.
ActionThread::~ActionThread() {
    actionQueue->clear();
    stop();
    join();
}

void ActionThread::start() {
    std::lock_guard guard(workerLock);
    // A worker that has already finished still counts until join resets the pointer, so a restart
    // needs join first.
    if (worker)
        return;
    worker = std::make_shared<boost::thread>([this] { (*this)(); });
}

void ActionThread::stop() {
    // Goes to the end of the queue, so actions queued earlier still run unless the queue is
    // cleared first.
    actionQueue->push(std::make_shared<ActionFinish>());
}

void ActionThread::join() {
    std::shared_ptr<boost::thread> joined;
    {
        std::lock_guard guard(workerLock);
        joined = worker;
    }
    if (!joined)
        return;
    // Waits without workerLock, so interrupt can still reach the worker meanwhile. The local
    // shared_ptr keeps the thread object alive.
    joined->join();
    std::lock_guard guard(workerLock);
    if (worker == joined)
        worker.reset();
}

void ActionThread::interrupt() {
    std::lock_guard guard(workerLock);
    if (worker)
        worker->interrupt();
}

void ActionThread::operator()() {
    dbg::CallTracer tracer("tvn::actions::ActionThread::operator ()");
    for (;;) {
        try {
            std::shared_ptr<IAction> action = actionQueue->pop();
            action->execute();
            // Releases the action before the next pop, which may wait for a long time.
            action.reset();
            // Uses up an interruption that arrived too late for the finished action, so it does
            // not hit the next one. The empty handler below then simply continues the loop.
            boost::this_thread::interruption_point();
        } catch (const boost::thread_interrupted&) {
        } catch (const FinishException&) {
            return;
        } catch (const tools::SerializableException& e) {
            report(std::make_shared<events::ExceptionEvent>(e));
        } catch (const std::exception& e) {
            report(std::make_shared<events::ExceptionEvent>(e));
        } catch (...) {
            // The host learns of it, and the thread keeps serving the queue.
            report(std::make_shared<events::ExceptionEvent>(
                std::runtime_error("Unknown fatal exception")));
        }
    }
}

// A failure to report must not end the worker: an exception leaving it ends the process.
void ActionThread::report(const std::shared_ptr<events::IEvent>& event) {
    try {
        eventQueue->push(event, false);
    } catch (const std::exception& e) {
        dbg::startLogLine("e.what()") << " = " << e.what();
    } catch (...) {
    }
}

} // namespace tvn::actions
