#pragma once

// The base of the messages a subject hands to its listeners. A listener finds
// the kind by the concrete class (dynamic_cast) and then reads the event code.
// Notifications live on the sender's stack for one delivery and are never
// deleted through this base.

class INotification {
public:
    INotification() = default;
    explicit INotification(int event) : cEvent(event) {}

    virtual void SetEvent(int event) { cEvent = event; }
    virtual int GetEvent() { return cEvent; }

protected:
    ~INotification() = default;

private:
    int cEvent = 0;
};
