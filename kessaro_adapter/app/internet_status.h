#pragma once

#include <functional>
#include <memory>

#include "kessaro_adapter/engine/action.h"
#include "kessaro_adapter/engine/event.h"
#include "kessaro_adapter/engine/event_queue.h"

namespace tvn::app {

// "internet_connection_status" with a child "internet" whose "status" is "active" or
// "inactive".
class InternetConnectionStatusEvent : public events::BasicEvent {
public:
    explicit InternetConnectionStatusEvent(bool active)
        : BasicEvent("internet_connection_status"), active(active) {}
    void toXml(TiXmlElement& element) const override;
    bool isActive() const { return active; }

private:
    bool active;
};

// Whether the machine can reach beyond itself: an interface that is up, not the loopback,
// with an address, and a default route.
bool isConnectedToInternet();

// Tells the host once whether the machine is connected.
class InternetConnectionStatusAction : public tvn::actions::IAction {
public:
    using Probe = std::function<bool()>;

    explicit InternetConnectionStatusAction(std::shared_ptr<events::EventQueue> eventQueue,
                                            Probe probe = isConnectedToInternet)
        : eventQueue(std::move(eventQueue)), probe(std::move(probe)) {}
    void execute() override;

private:
    std::shared_ptr<events::EventQueue> eventQueue;
    Probe probe;
};

} // namespace tvn::app
