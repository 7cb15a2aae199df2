/*
 * Turns events into text that tests can compare: each event fills an element named "event", which
 * TinyXML prints in stream mode, without line breaks or indentation.
 */
#include "kessaro_adapter/engine/test_support/event_xml.h"

#include <tinyxml.h>

namespace tvn::events::testing {

std::string xmlOf(const IEvent& event) {
    TiXmlElement element("event");
    event.toXml(element);
    TiXmlPrinter printer;
    printer.SetStreamPrinting();
    element.Accept(&printer);
    return printer.Str();
}

std::vector<std::string> drain(EventQueue& queue) {
    std::vector<std::string> texts;
    for (const auto& event : queue.popMany(-1))
        texts.push_back(xmlOf(*event));
    return texts;
}

} // namespace tvn::events::testing
