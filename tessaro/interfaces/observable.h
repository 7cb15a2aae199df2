#pragma once

// A subject: a set of listeners and a changed flag. To announce an event a
// subject builds a notification, calls SetChanged and then NotifyObservers.
// Services notify from their worker threads while the UI thread registers and
// unregisters: the set and the flag are guarded, but no lock is held while a
// listener's Update runs, so an Update may post or send to another thread,
// register, unregister or notify again through this subject.

#include "tessaro/interfaces/notification.h"
#include "tessaro/interfaces/observer.h"

#include <mutex>
#include <set>
#include <thread>
#include <vector>

class Observable {
public:
    Observable() = default;
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;
    // The listeners are not owned: only the set goes.
    virtual ~Observable() = default;

    virtual bool HasChanged();
    // Adding a listener already there, or removing one that is not, changes nothing.
    virtual void AddObserver(Observer* observer);
    // Returns once no other thread runs the listener's Update any more, so the
    // caller may destroy the listener then; from inside that listener's own
    // Update it returns at once. While it waits it answers messages sent to its
    // thread, so an Update may send to the window of the unregistering thread.
    virtual void DeleteObserver(Observer* observer);
    // As DeleteObserver, for every listener.
    virtual void DeleteObservers();
    virtual int CountObservers();
    // When changed: clears the flag, then calls Update of every listener, in
    // the order of the set. A listener may remove itself or others, or notify
    // again through this subject, while the walk runs.
    virtual void NotifyObservers(INotification* notification);
    virtual void SetChanged();
    virtual void ClearChanged();

private:
    // One Update in progress: which listener, on which thread.
    struct Delivery {
        Observer* observer;
        std::thread::id thread;
    };
    class DeliveryScope;

    // Holding lock: waits until no thread but the caller's runs the Update of
    // observer (of any listener when observer is null).
    void AwaitDeliveriesElsewhere(std::unique_lock<std::mutex>& lock, const Observer* observer);

    std::mutex cLock;
    bool cChanged = false;
    // Ordered by address, as listeners are walked.
    std::set<Observer*> cObservers;
    std::vector<Delivery> cDeliveries;
    // Events of the removals waiting, set whenever an Update ends.
    std::vector<void*> cRemovalsWaiting;
};
