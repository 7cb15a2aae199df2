#include "kessaro_adapter/engine_tools/send_http_request_action.h"

#include "kessaro_adapter/engine_tools/http_client.h"
#include "kessaro_adapter/engine_tools/http_request_events.h"
#include "kessaro_adapter/tools/xml_helpers.h"
#include "platform/text/xml_parse.h"

#include <tinyxml.h>

#include <sstream>
#include <vector>

namespace tvn::update {

namespace {

const std::u16string errorCode = u"1";
const std::u16string downloadFailure = u"Can't download response from server";

} // namespace

SendHttpRequestAction::SendHttpRequestAction(std::shared_ptr<events::EventQueue> eventQueue,
                                             const std::string& url)
    : SendHttpRequestAction(std::move(eventQueue), std::make_shared<HttpClient>(url)) {}

SendHttpRequestAction::SendHttpRequestAction(std::shared_ptr<events::EventQueue> eventQueue,
                                             std::shared_ptr<HttpClient> client)
    : client(std::move(client)), eventQueue(std::move(eventQueue)),
      emitter(std::make_shared<HttpRequestEventEmitter>(this->eventQueue)) {
    this->client->addObserver(emitter);
}

SendHttpRequestAction::~SendHttpRequestAction() = default;

void SendHttpRequestAction::execute() {
    // Made first, so that the request ends with an event even when memory has run out.
    const auto failure = std::make_shared<HttpRequestErrorEvent>(errorCode, downloadFailure);
    try {
        std::stringstream body;
        client->connect();
        client->download(body);
        queueAnswer(body.str(), failure);
    } catch (...) {
        // The emitter has queued the matching error or stopped event when the client failed;
        // a failure after the download (or in an observer) still needs its final event.
        if (!emitter->hasQueuedFinalEvent())
            eventQueue->push(failure, false);
    }
}

void SendHttpRequestAction::queueAnswer(const std::string& body,
                                        const std::shared_ptr<events::IEvent>& failure) {
    // TinyXML parses, copies and frees recursively: a hostile nesting would end the process.
    if (tools::isNestedDeeperThan(body, tools::maximumXmlNesting)) {
        eventQueue->push(failure, false);
        return;
    }
    auto document = std::make_shared<TiXmlDocument>();
    platform::ParseXml(*document, body, TIXML_ENCODING_UNKNOWN, tools::maximumXmlNesting);
    // The event copies the elements itself; these only point into the document.
    std::vector<std::shared_ptr<TiXmlElement>> elements;
    for (TiXmlElement* element = document->FirstChildElement(); element;
         element = element->NextSiblingElement())
        elements.push_back(std::shared_ptr<TiXmlElement>(document, element));
    if (elements.empty()) {
        eventQueue->push(failure, false);
        return;
    }
    eventQueue->push(std::make_shared<HttpRequestEndEvent>(elements), false);
}

void SendHttpRequestAction::stop() {
    client->stop();
}

} // namespace tvn::update
