/*
 * Implements the actions that tell observers of an event and that open or commit transactions. The
 * emitter guards its observers and event with a lock, since both may change while it is queued;
 * the transaction actions keep no such state and work through the shared operator registry.
 */
#include "kessaro_adapter/engine/engine_actions.h"

#include <algorithm>

#include "kessaro_adapter/engine/operator_registry.h"

namespace tvn::actions {

EventEmitterAction::EventEmitterAction(std::vector<ObserverPtr> observers,
                                       std::shared_ptr<events::IEvent> event)
    : observers(std::move(observers)), event(std::move(event)) {}

void EventEmitterAction::execute() {
    std::vector<ObserverPtr> told;
    std::shared_ptr<events::IEvent> sent;
    {
        // Copied under the lock and used after it is released, so an observer may change this
        // action's list or event without a deadlock. Such a change shows in the next run, not in
        // this one.
        std::lock_guard guard(lock);
        told = observers;
        sent = event;
    }
    for (const ObserverPtr& observer : told) {
        if (observer)
            observer->onEvent(sent);
    }
}

std::shared_ptr<events::IEvent> EventEmitterAction::getEvent() const {
    std::lock_guard guard(lock);
    return event;
}

void EventEmitterAction::setEvent(std::shared_ptr<events::IEvent> replacement) {
    std::lock_guard guard(lock);
    event = std::move(replacement);
}

void EventEmitterAction::addObserver(const ObserverPtr& observer) {
    std::lock_guard guard(lock);
    observers.push_back(observer);
}

void EventEmitterAction::removeObserver(const ObserverPtr& observer) {
    std::lock_guard guard(lock);
    std::erase(observers, observer);
}

void TransactionBeginAction::execute() {
    filedao::getOperatorRegistry().beginAll();
}

void TransactionEndAction::execute() {
    filedao::getOperatorRegistry().commitAll();
}

TransactionFinalEndAction::TransactionFinalEndAction()
    : end(std::make_shared<TransactionEndAction>()) {}

void TransactionFinalEndAction::execute() {
    end->execute();
}

} // namespace tvn::actions
