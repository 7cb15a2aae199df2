#pragma once

#include <exception>
#include <memory>
#include <mutex>

#include "kessaro_adapter/engine/action.h"
#include "kessaro_adapter/engine/action_queue.h"
#include "kessaro_adapter/engine/event_queue.h"

namespace boost {
class thread;
}

namespace tvn::actions {

// Thrown by ActionFinish to end an action thread's loop.
class FinishException : public std::exception {};

// The marker that ends an action thread once the actions queued before it have run.
class ActionFinish : public IAction {
public:
    void execute() override;
};

// Runs the actions of one queue, one at a time and in order, on a worker thread of its
// own, and reports what they throw as "exception" events.
//
// Releasing the object drops the actions still queued, lets a running action finish and
// waits for the worker. It must not be released on the worker thread itself.
class ActionThread {
public:
    // Shares both queues with the owner; starts nothing.
    ActionThread(std::shared_ptr<events::EventQueue> eventQueue,
                 std::shared_ptr<ActionQueue> actionQueue);
    ~ActionThread();
    ActionThread(const ActionThread&) = delete;
    ActionThread& operator=(const ActionThread&) = delete;

    // Starts the worker unless one exists.
    void start();
    // Queues an ActionFinish: the loop ends after the actions queued before it.
    void stop();
    // Waits for the worker to end and forgets it; nothing to do without one.
    void join();
    // Cancels the current wait or the running action at its next interruption point; the
    // worker goes on with the next action.
    void interrupt();

    // The worker's loop.
    void operator()();

private:
    void report(const std::shared_ptr<events::IEvent>& event);

    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<ActionQueue> actionQueue;
    // start, join and interrupt may come from different threads.
    std::mutex workerLock;
    std::shared_ptr<boost::thread> worker;
};

} // namespace tvn::actions
