#pragma once

#include "kessaro_adapter/engine/event.h"

#include <memory>
#include <string>
#include <vector>

class TiXmlElement;

// The engine events that an HTTP request queued through the engine produces. Numbers are
// written as decimal text, wide texts as UTF-8.
namespace tvn::update {

// "http_request_download_begin" with a child "size".
class HttpRequestBeginEvent : public events::BasicEvent {
public:
    explicit HttpRequestBeginEvent(int size);
    void toXml(TiXmlElement& element) const override;

private:
    int size;
};

// "http_request_download_info" with the children "size", "downloaded", "percent", "rate"
// and "timeleft", in this order.
class HttpRequestInfoEvent : public events::BasicEvent {
public:
    HttpRequestInfoEvent(int size, int downloaded, int percent, int rate, int timeLeft);
    void toXml(TiXmlElement& element) const override;

private:
    int size;
    int downloaded;
    int percent;
    int rate;
    int timeLeft;
};

// "http_request_download_error" with a child "error" (attribute "code", the message as text).
class HttpRequestErrorEvent : public events::BasicEvent {
public:
    HttpRequestErrorEvent(const std::u16string& code, const std::u16string& message);
    void toXml(TiXmlElement& element) const override;

private:
    std::u16string code;
    std::u16string message;
};

// "http_request_download_stopped", without content.
class HttpRequestStoppedEvent : public events::BasicEvent {
public:
    HttpRequestStoppedEvent();
};

// "http_request_response" with a child "httpResponse" that holds a copy of every element of
// the answer, in order. Throws std::length_error for an element nested deeper than
// tools::maximumXmlNesting.
class HttpRequestEndEvent : public events::BasicEvent {
public:
    explicit HttpRequestEndEvent(const std::vector<std::shared_ptr<TiXmlElement>>& elements);
    void toXml(TiXmlElement& element) const override;
    // The elements as the XML printer writes them by default, one after the other.
    std::string getResponseText() const;

private:
    std::vector<std::shared_ptr<TiXmlElement>> elements;
};

} // namespace tvn::update
