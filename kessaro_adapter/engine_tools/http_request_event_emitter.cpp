/*
 * Sorts client notifications by their runtime type and pushes the matching engine event into the
 * queue. The first cast that succeeds decides and returns. Connected and end notifications match
 * no cast and queue nothing, since the response event comes from SendHttpRequestAction once the
 * body is parsed.
 */
#include "kessaro_adapter/engine_tools/http_request_event_emitter.h"

#include "kessaro_adapter/engine_tools/http_request_events.h"

namespace tvn::update {

namespace {

const std::u16string errorCode = u"1";
const std::u16string connectFailure = u"Can't connect to server";
const std::u16string downloadFailure = u"Can't download response from server";

} // namespace

HttpRequestEventEmitter::HttpRequestEventEmitter(std::shared_ptr<events::EventQueue> eventQueue)
    : eventQueue(std::move(eventQueue)) {}

void HttpRequestEventEmitter::onEvent(const std::shared_ptr<HttpEvent>& event) {
    if (std::dynamic_pointer_cast<HttpConnectionErrorEvent>(event)) {
        // Tells SendHttpRequestAction::execute that the final event is dealt with here, so its
        // catch block pushes no second one. Nothing lowers the flag again, so an emitter serves a
        // single request.
        finalEventQueued = true;
        eventQueue->push(std::make_shared<HttpRequestErrorEvent>(errorCode, connectFailure), false);
        return;
    }
    if (auto begin = std::dynamic_pointer_cast<HttpDownloadBeginEvent>(event)) {
        eventQueue->push(std::make_shared<HttpRequestBeginEvent>(begin->getSize()), false);
        return;
    }
    if (std::dynamic_pointer_cast<HttpDownloadErrorEvent>(event)) {
        finalEventQueued = true;
        eventQueue->push(std::make_shared<HttpRequestErrorEvent>(errorCode, downloadFailure),
                         false);
        return;
    }
    if (std::dynamic_pointer_cast<HttpDownloadStoppedEvent>(event)) {
        finalEventQueued = true;
        eventQueue->push(std::make_shared<HttpRequestStoppedEvent>(), false);
        return;
    }
    // Progress is the one kind that goes through pushReplacing; begin, error and stopped events
    // use push.
    if (auto info = std::dynamic_pointer_cast<HttpDownloadInfoEvent>(event)) {
        // A reader that polls sees only the newest progress.
        eventQueue->pushReplacing(std::make_shared<HttpRequestInfoEvent>(
            info->getSize(), info->getDownloaded(), info->getPercent(), info->getRate(),
            info->getTimeLeft()));
    }
}

bool HttpRequestEventEmitter::hasQueuedFinalEvent() const {
    return finalEventQueued;
}

} // namespace tvn::update
