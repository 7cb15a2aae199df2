/*
 * Writes an online backup failure as XML: the base event's part, then an error element that
 * subclasses may extend.
 */
#include "kessaro_adapter/online/interfaces/online_error_event.h"

#include <tinyxml.h>

#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::online {

OnlineErrorEvent::OnlineErrorEvent(const std::string& errorType, int code)
    : BasicEvent("online_backup_error"), errorType(errorType), code(code) {}

void OnlineErrorEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    TiXmlElement error("error");
    error.SetAttribute("type", errorType);
    tools::appendTextElement(&error, "code", std::to_string(code).c_str());
    // Has to run before the insertion, because TinyXML inserts a copy and later additions would be
    // lost.
    addToError(error);
    element.InsertEndChild(error);
}

void OnlineErrorEvent::addToError(TiXmlElement&) const {}

} // namespace tvn::online
