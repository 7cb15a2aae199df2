#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include "kessaro_adapter/engine/action.h"

namespace tvn::actions {

// The unbounded queue an action thread takes its work from. Any thread may push or clear.
class ActionQueue {
public:
    ActionQueue();
    ~ActionQueue();
    ActionQueue(const ActionQueue&) = delete;
    ActionQueue& operator=(const ActionQueue&) = delete;

    // Appends and wakes the action thread.
    void push(const std::shared_ptr<IAction>& action);
    // Takes the oldest action, waiting while there is none. The wait is an interruption
    // point of a worker thread (it throws boost::thread_interrupted when interrupted).
    std::shared_ptr<IAction> pop();
    // Drops every queued action unrun.
    void clear();
    // Withdraws every queued action the predicate picks, keeping the others in order;
    // returns how many went. The withdrawn actions are released outside the lock.
    std::size_t removeIf(const std::function<bool(const std::shared_ptr<IAction>&)>& predicate);

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};

} // namespace tvn::actions
