#pragma once

#include "kessaro_adapter/engine/action.h"
#include "kessaro_adapter/engine/event_queue.h"
#include "kessaro_adapter/engine_tools/http_request_event_emitter.h"

#include <memory>
#include <string>

namespace tvn::update {

class HttpClient;

// One GET run on the engine's action thread: the body is collected, parsed as XML and its
// top-level elements queued as "http_request_response". execute never throws; what went
// wrong reaches the queue as an event.
class SendHttpRequestAction : public actions::IAction {
public:
    // Throws std::invalid_argument "Malformed URL: " + url; nothing is queued then.
    SendHttpRequestAction(std::shared_ptr<events::EventQueue> eventQueue, const std::string& url);
    // Runs a client made and tuned by the caller (its own time-outs or certificate bundle).
    SendHttpRequestAction(std::shared_ptr<events::EventQueue> eventQueue,
                          std::shared_ptr<HttpClient> client);
    ~SendHttpRequestAction() override;

    void execute() override;
    // From any thread: the running download ends after its current read.
    void stop();

private:
    void queueAnswer(const std::string& body, const std::shared_ptr<events::IEvent>& failure);

    std::shared_ptr<HttpClient> client;
    std::shared_ptr<events::EventQueue> eventQueue;
    std::shared_ptr<HttpRequestEventEmitter> emitter;
};

} // namespace tvn::update
