#pragma once

// A listener of one or more subjects. Listeners are never deleted through this
// interface; they unregister themselves before they go.

class INotification;
class Observable;

class Observer {
public:
    virtual void Update(Observable* source, INotification* notification) = 0;

protected:
    ~Observer() = default;
};
