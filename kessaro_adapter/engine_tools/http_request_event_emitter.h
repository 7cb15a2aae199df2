#pragma once

#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/engine/observer.h"
#include "kessaro_adapter/engine_tools/http_events.h"

#include <memory>

namespace tvn::update {

// Turns the client's notifications into queued engine events. The client's own failure
// texts stay in the trace: the queue gets "Can't connect to server" for any failure before
// the body and "Can't download response from server" for any failure during it.
class HttpRequestEventEmitter : public events::IObserver<HttpEvent> {
public:
    explicit HttpRequestEventEmitter(std::shared_ptr<events::EventQueue> eventQueue);
    void onEvent(const std::shared_ptr<HttpEvent>& event) override;
    // True once an error or stopped event has been queued: the request's final event.
    bool hasQueuedFinalEvent() const;

private:
    std::shared_ptr<events::EventQueue> eventQueue;
    bool finalEventQueued = false;
};

} // namespace tvn::update
