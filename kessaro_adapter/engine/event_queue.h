#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "kessaro_adapter/engine/event.h"
#include "kessaro_adapter/engine/observer.h"

namespace tvn::events {

// What observers of an event queue receive: the pushed event itself.
class EventQueueMsg {
public:
    explicit EventQueueMsg(std::shared_ptr<IEvent> event);
    std::shared_ptr<IEvent> getEvent() const;

private:
    std::shared_ptr<IEvent> event;
};

// Receives each event as its XML document text (UTF-16, NUL-terminated) together with the
// context given to setCallback. Called on the pushing thread under the queue's lock, so it
// must not use the same queue.
using EventCallback = void (*)(const char16_t* xml, void* context);

// The engine's way out to its host: events are queued for polling or, once a callback is
// set, delivered at once as XML. Either way the queue's own observers see every push.
class EventQueue : public Observable<EventQueueMsg> {
public:
    EventQueue() = default;
    EventQueue(const EventQueue&) = delete;
    EventQueue& operator=(const EventQueue&) = delete;

    // A priority event goes ahead of every queued one, earlier priority events included.
    virtual void push(const std::shared_ptr<IEvent>& event, bool priority);
    // As push without priority, but a queued last event of the same type is replaced.
    virtual void pushReplacing(const std::shared_ptr<IEvent>& event);
    // Up to count events, oldest first; a negative count takes them all.
    virtual std::vector<std::shared_ptr<IEvent>> popMany(int count);
    // The oldest event or none; throws std::logic_error while a callback is set.
    virtual std::shared_ptr<IEvent> pop();
    virtual void setCallback(EventCallback callback, void* context);
    virtual EventCallback getCallback() const;
    virtual void* getCallbackContext() const;
    virtual void clearCallback();

private:
    void deliverOrQueue(const std::shared_ptr<IEvent>& event, bool priority, bool replacing);

    std::deque<std::shared_ptr<IEvent>> events;
    // Set exactly while a callback is set: setCallback turns a null callback into a clear.
    EventCallback callback = nullptr;
    void* context = nullptr;
    mutable std::mutex lock;
};

// Forwards every event it is told of into one queue; engines keep one in each of their
// observer lists.
class DefaultEventsObserver : public IObserver<IEvent> {
public:
    explicit DefaultEventsObserver(std::shared_ptr<EventQueue> queue) : queue(std::move(queue)) {}
    void onEvent(const std::shared_ptr<IEvent>& event) override { queue->push(event, false); }

private:
    std::shared_ptr<EventQueue> queue;
};

} // namespace tvn::events
