/*
 * Passes engine events to the host in one of two ways. While a callback is set, a push turns the
 * event into XML text and delivers it at once; otherwise the event is queued until pop or popMany
 * takes it. One mutex guards the queue, the callback and its context, and observers are told after
 * it is released.
 */
#include "kessaro_adapter/engine/event_queue.h"

#include <stdexcept>

#include <tinyxml.h>

#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::events {

namespace {

// The one text form of an event: an XML document whose root "event" the event fills.
std::u16string documentText(const IEvent& event) {
    TiXmlDocument document;
    document.InsertEndChild(TiXmlDeclaration("1.0", "UTF-8", ""));
    // TinyXML inserts a copy and returns it, so the event must fill the returned node and not the
    // temporary.
    TiXmlNode* root = document.InsertEndChild(TiXmlElement("event"));
    event.toXml(*root->ToElement());
    TiXmlPrinter printer;
    document.Accept(&printer);
    return tools::fromUtf8(printer.Str());
}

} // namespace

EventQueueMsg::EventQueueMsg(std::shared_ptr<IEvent> event) : event(std::move(event)) {}

std::shared_ptr<IEvent> EventQueueMsg::getEvent() const {
    return event;
}

void EventQueue::push(const std::shared_ptr<IEvent>& event, bool priority) {
    deliverOrQueue(event, priority, false);
    // The lock is free again here, so an observer may use this queue itself.
    notifyObservers(std::make_shared<EventQueueMsg>(event));
}

void EventQueue::pushReplacing(const std::shared_ptr<IEvent>& event) {
    deliverOrQueue(event, false, true);
    notifyObservers(std::make_shared<EventQueueMsg>(event));
}

void EventQueue::deliverOrQueue(const std::shared_ptr<IEvent>& event, bool priority,
                                bool replacing) {
    std::lock_guard<std::mutex> guard(lock);
    if (callback != nullptr) {
        // The text lives until the callback returns; a receiver that needs it longer has to copy
        // it.
        const std::u16string text = documentText(*event);
        callback(text.c_str(), context);
        return;
    }
    if (priority) {
        events.push_front(event);
        return;
    }
    // Only the last event is compared. With "progress", "other" queued, a new "progress" is
    // appended, while a new "other" takes the place of the old one.
    if (replacing && !events.empty() && events.back() && event &&
        events.back()->getType() == event->getType()) {
        events.pop_back();
    }
    events.push_back(event);
}

std::vector<std::shared_ptr<IEvent>> EventQueue::popMany(int count) {
    std::lock_guard<std::mutex> guard(lock);
    // Capped at what is there: 10 wanted with 3 queued takes 3. Unlike pop, this works while a
    // callback is set, so events queued earlier can still be fetched.
    const size_t wanted = count < 0 ? events.size() : std::min<size_t>(count, events.size());
    std::vector<std::shared_ptr<IEvent>> taken(events.begin(), events.begin() + wanted);
    events.erase(events.begin(), events.begin() + wanted);
    return taken;
}

std::shared_ptr<IEvent> EventQueue::pop() {
    std::lock_guard<std::mutex> guard(lock);
    // Tested before the empty check, so pop refuses even when nothing is queued.
    if (callback != nullptr)
        throw std::logic_error("event queue cannot be poped if callback is set");
    if (events.empty())
        return nullptr;
    std::shared_ptr<IEvent> front = events.front();
    events.pop_front();
    return front;
}

void EventQueue::setCallback(EventCallback newCallback, void* newContext) {
    // A null callback would be called on the next push; it means "no callback" instead.
    if (newCallback == nullptr) {
        // clearCallback takes the same non-recursive mutex, so it has to be called before the
        // guard below exists.
        clearCallback();
        return;
    }
    std::lock_guard<std::mutex> guard(lock);
    // Both change under one lock, so a push cannot pair the new callback with the old context.
    callback = newCallback;
    context = newContext;
}

EventCallback EventQueue::getCallback() const {
    std::lock_guard<std::mutex> guard(lock);
    return callback;
}

void* EventQueue::getCallbackContext() const {
    std::lock_guard<std::mutex> guard(lock);
    return context;
}

void EventQueue::clearCallback() {
    std::lock_guard<std::mutex> guard(lock);
    callback = nullptr;
    context = nullptr;
}

} // namespace tvn::events
