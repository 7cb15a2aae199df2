#pragma once

#include <algorithm>
#include <memory>
#include <vector>

namespace tvn::events {

template <typename Event> class IObserver {
public:
    virtual ~IObserver() = default;
    // Called on the notifying thread; an observer may do anything, pushing events included.
    virtual void onEvent(const std::shared_ptr<Event>& event) = 0;
};

// An ordered observer list without a lock of its own: observers are added and removed
// while nothing is being notified.
template <typename Event> class Observable {
public:
    using ObserverPtr = std::shared_ptr<IObserver<Event>>;

    virtual ~Observable() = default;

    // Duplicates are kept: an observer added twice is called twice.
    virtual void addObserver(const ObserverPtr& observer) { observers.push_back(observer); }

    // Removes every registration of that observer.
    virtual void removeObserver(const ObserverPtr& observer) {
        observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
    }

    // In registration order, synchronously; an observer's exception stops the walk.
    virtual void notifyObservers(const std::shared_ptr<Event>& event) {
        for (const ObserverPtr& observer : observers) {
            if (observer)
                observer->onEvent(event);
        }
    }

private:
    std::vector<ObserverPtr> observers;
};

} // namespace tvn::events
