/*
 * Turns a caught exception into an event by writing it to an XML element at construction, which
 * toXml later adds to the caller's element.
 */
#include "kessaro_adapter/engine/exception_event.h"

#include <tinyxml.h>

#include "kessaro_adapter/tools/serializable_exception.h"

namespace tvn::events {

ExceptionEvent::ExceptionEvent(const tools::SerializableException& exception)
    : BasicEvent("exception"), exceptionElement(std::make_unique<TiXmlElement>("exception")) {
    exception.toXml(*exceptionElement);
}

ExceptionEvent::ExceptionEvent(const std::exception& exception)
    : ExceptionEvent(tools::SerializableException(exception, 0)) {}

// Defined here because destroying the element needs the complete TiXmlElement type, which the
// header only declares.
ExceptionEvent::~ExceptionEvent() = default;

void ExceptionEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    // Inserts a copy, so the event can be written repeatedly.
    element.InsertEndChild(*exceptionElement);
}

} // namespace tvn::events
