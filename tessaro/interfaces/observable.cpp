#include "tessaro/interfaces/observable.h"

bool Observable::HasChanged() { return cChanged; }

void Observable::AddObserver(Observer* observer) { cObservers.insert(observer); }

void Observable::DeleteObserver(Observer* observer) { cObservers.erase(observer); }

void Observable::DeleteObservers() { cObservers.clear(); }

int Observable::CountObservers() { return static_cast<int>(cObservers.size()); }

void Observable::NotifyObservers(INotification* notification) {
    if (!HasChanged())
        return;
    // Cleared first, so that a listener may announce a further event through
    // this subject from inside its Update.
    ClearChanged();
    // The next listener is looked up afresh after each call: dialogs close, and
    // so unregister, in answer to an exit notice while the walk runs.
    auto next = cObservers.begin();
    while (next != cObservers.end()) {
        Observer* observer = *next;
        if (observer)
            observer->Update(this, notification);
        next = cObservers.upper_bound(observer);
    }
}

void Observable::SetChanged() { cChanged = true; }

void Observable::ClearChanged() { cChanged = false; }
