/*
 * Keeps an event's type string and writes it as an attribute of an element the caller owns.
 */
#include "kessaro_adapter/engine/event.h"

#include <tinyxml.h>

namespace tvn::events {

BasicEvent::BasicEvent(const std::string& type) : type(type) {}

const std::string& BasicEvent::getType() const {
    return type;
}

void BasicEvent::toXml(TiXmlElement& element) const {
    element.SetAttribute("type", type);
}

} // namespace tvn::events
