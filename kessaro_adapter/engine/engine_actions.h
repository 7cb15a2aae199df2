#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "kessaro_adapter/engine/action.h"
#include "kessaro_adapter/engine/event.h"
#include "kessaro_adapter/engine/observer.h"

namespace tvn::actions {

// Tells its observers of one event when it runs. The list may change while the action
// waits in the queue (an engine's end observers), so it is guarded.
class EventEmitterAction : public IAction {
public:
    using ObserverPtr = std::shared_ptr<events::IObserver<events::IEvent>>;
    EventEmitterAction(std::vector<ObserverPtr> observers, std::shared_ptr<events::IEvent> event);

    void execute() override;
    virtual std::shared_ptr<events::IEvent> getEvent() const;
    virtual void setEvent(std::shared_ptr<events::IEvent> event);
    void addObserver(const ObserverPtr& observer);
    // Removes every registration of that observer.
    void removeObserver(const ObserverPtr& observer);

private:
    mutable std::mutex lock;
    std::vector<ObserverPtr> observers;
    std::shared_ptr<events::IEvent> event;
};

// Picks the queued actions of one kind (or derived from it), to withdraw them.
template <typename Kind> struct ActionIs {
    bool operator()(const std::shared_ptr<IAction>& action) const {
        return dynamic_cast<const Kind*>(action.get()) != nullptr;
    }
};

// Opens one transaction on every transactional driver, unless some are open already.
class TransactionBeginAction : public IAction {
public:
    void execute() override;
};

// Commits every open transaction.
class TransactionEndAction : public IAction {
public:
    void execute() override;
};

// Commits too, but is of its own kind, so the withdrawal of a stopped engine's markers
// leaves it queued and the last open group is committed.
class TransactionFinalEndAction : public IAction {
public:
    TransactionFinalEndAction();
    void execute() override;

private:
    std::shared_ptr<TransactionEndAction> end;
};

} // namespace tvn::actions
