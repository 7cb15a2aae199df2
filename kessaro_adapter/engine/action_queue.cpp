/*
 * Hands actions from the threads that push them to the thread that pops them, oldest first. One
 * mutex guards the deque, and pop sleeps on the condition while the deque is empty. clear and
 * removeIf move what they take out into a local deque that outlives the lock, so the destructors
 * of those actions can use the queue again.
 */
#include "kessaro_adapter/engine/action_queue.h"

#include <deque>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>

namespace tvn::actions {

// Boost's condition, because its wait is where an action thread can be interrupted.
struct ActionQueue::Shared {
    boost::mutex lock;
    boost::condition_variable notEmpty;
    std::deque<std::shared_ptr<IAction>> actions;
};

ActionQueue::ActionQueue() : shared(std::make_unique<Shared>()) {}

// Defined here because the unique_ptr can delete Shared only where the struct is complete.
ActionQueue::~ActionQueue() = default;

void ActionQueue::push(const std::shared_ptr<IAction>& action) {
    {
        boost::lock_guard<boost::mutex> guard(shared->lock);
        shared->actions.push_back(action);
    }
    shared->notEmpty.notify_one();
}

std::shared_ptr<IAction> ActionQueue::pop() {
    boost::unique_lock<boost::mutex> guard(shared->lock);
    // Checked again after every wake-up, since a wait can end without cause and clear wakes
    // waiters while leaving the deque empty.
    while (shared->actions.empty())
        shared->notEmpty.wait(guard);
    std::shared_ptr<IAction> action = std::move(shared->actions.front());
    shared->actions.pop_front();
    return action;
}

void ActionQueue::clear() {
    // Dropped outside the lock: an action's destructor may push into this queue.
    std::deque<std::shared_ptr<IAction>> dropped;
    {
        boost::lock_guard<boost::mutex> guard(shared->lock);
        dropped.swap(shared->actions);
    }
    shared->notEmpty.notify_all();
}

std::size_t
ActionQueue::removeIf(const std::function<bool(const std::shared_ptr<IAction>&)>& predicate) {
    std::deque<std::shared_ptr<IAction>> withdrawn;
    {
        boost::lock_guard<boost::mutex> guard(shared->lock);
        std::deque<std::shared_ptr<IAction>> kept;
        // The predicate runs with the mutex held, so it must not call this queue: the mutex is not
        // recursive.
        for (auto& action : shared->actions)
            (predicate(action) ? withdrawn : kept).push_back(std::move(action));
        shared->actions.swap(kept);
    }
    return withdrawn.size();
}

} // namespace tvn::actions
