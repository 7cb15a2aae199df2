#pragma once

// A subject: a set of listeners and a changed flag. To announce an event a
// subject builds a notification, calls SetChanged and then NotifyObservers.
// No lock: one thread at a time registers, unregisters and delivers.

#include "tessaro/interfaces/notification.h"
#include "tessaro/interfaces/observer.h"

#include <set>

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
    virtual void DeleteObserver(Observer* observer);
    virtual void DeleteObservers();
    virtual int CountObservers();
    // When changed: clears the flag, then calls Update of every listener, in
    // the order of the set. A listener may remove itself or others, or notify
    // again through this subject, while the walk runs.
    virtual void NotifyObservers(INotification* notification);
    virtual void SetChanged();
    virtual void ClearChanged();

private:
    bool cChanged = false;
    // Ordered by address, as listeners are walked.
    std::set<Observer*> cObservers;
};
