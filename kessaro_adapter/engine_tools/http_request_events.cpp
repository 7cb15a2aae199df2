/*
 * Gives the engine events their XML form. An override of toXml first lets BasicEvent write its
 * part and then appends its own children, so the base content comes first. The response event
 * differs in owning a tree: its constructor checks the depth and copies the elements, and toXml
 * and getResponseText later work from these copies.
 */
#include "kessaro_adapter/engine_tools/http_request_events.h"

#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/xml_helpers.h"

#include <stdexcept>

#include <tinyxml.h>

namespace tvn::update {

namespace {

// InsertEndChild stores a copy, so the text has to be in child before child goes into parent, and
// the local may end here. Name "timeleft" with value -1 adds <timeleft>-1</timeleft>.
void appendNumber(TiXmlElement& parent, const char* name, int value) {
    TiXmlElement child(name);
    child.InsertEndChild(TiXmlText(std::to_string(value)));
    parent.InsertEndChild(child);
}

} // namespace

HttpRequestBeginEvent::HttpRequestBeginEvent(int size)
    : BasicEvent("http_request_download_begin"), size(size) {}

void HttpRequestBeginEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    appendNumber(element, "size", size);
}

HttpRequestInfoEvent::HttpRequestInfoEvent(int size, int downloaded, int percent, int rate,
                                           int timeLeft)
    : BasicEvent("http_request_download_info"), size(size), downloaded(downloaded),
      percent(percent), rate(rate), timeLeft(timeLeft) {}

void HttpRequestInfoEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    appendNumber(element, "size", size);
    appendNumber(element, "downloaded", downloaded);
    appendNumber(element, "percent", percent);
    appendNumber(element, "rate", rate);
    appendNumber(element, "timeleft", timeLeft);
}

HttpRequestErrorEvent::HttpRequestErrorEvent(const std::u16string& code,
                                             const std::u16string& message)
    : BasicEvent("http_request_download_error"), code(code), message(message) {}

void HttpRequestErrorEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    // Completed before it is inserted, because element receives a copy and later changes to error
    // would not reach it.
    TiXmlElement error("error");
    error.SetAttribute("code", tools::toUtf8(code));
    error.InsertEndChild(TiXmlText(tools::toUtf8(message)));
    element.InsertEndChild(error);
}

HttpRequestStoppedEvent::HttpRequestStoppedEvent() : BasicEvent("http_request_download_stopped") {}

HttpRequestEndEvent::HttpRequestEndEvent(const std::vector<std::shared_ptr<TiXmlElement>>& elements)
    : BasicEvent("http_request_response") {
    // All elements are checked before the first is copied, so a tree that is too deep is refused
    // before any recursion into it.
    for (const std::shared_ptr<TiXmlElement>& element : elements) {
        // Copying and printing recurse once per level.
        if (element && tools::isNestedDeeperThan(*element, tools::maximumXmlNesting))
            throw std::length_error("XML answer nested too deeply");
    }
    // Null entries are skipped. The copies are independent of the source document, which may be
    // freed once the constructor returns. The parameter hides the member, hence this->.
    for (const std::shared_ptr<TiXmlElement>& element : elements) {
        if (element)
            this->elements.push_back(std::make_shared<TiXmlElement>(*element));
    }
}

// Without elements the httpResponse child is still written, just empty.
void HttpRequestEndEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    TiXmlElement response("httpResponse");
    for (const std::shared_ptr<TiXmlElement>& answer : elements)
        response.InsertEndChild(*answer);
    element.InsertEndChild(response);
}

std::string HttpRequestEndEvent::getResponseText() const {
    std::string text;
    for (const std::shared_ptr<TiXmlElement>& answer : elements) {
        // A printer keeps appending to its own buffer; one shared by all elements would repeat the
        // earlier ones in the text.
        TiXmlPrinter printer;
        answer->Accept(&printer);
        text += printer.Str();
    }
    return text;
}

} // namespace tvn::update
