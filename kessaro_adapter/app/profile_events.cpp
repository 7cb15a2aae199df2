/*
 * Writes the profile events as XML and formats the local date that one of them carries; each toXml
 * lets BasicEvent write its part first, then adds its own fields in UTF-8.
 */
#include "kessaro_adapter/app/profile_events.h"

#include <tinyxml.h>

#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::app {

namespace {

// TinyXML's InsertEndChild stores a clone, so the locals may die here, but the text must be in the
// child before the child goes into the parent.
void appendText(TiXmlElement& parent, const char* name, const std::string& text) {
    TiXmlElement child(name);
    child.InsertEndChild(TiXmlText(text));
    parent.InsertEndChild(child);
}

} // namespace

void DeleteProfileErrorEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    element.SetAttribute("message", tools::toUtf8(message));
}

void UpdateProfileBackupDateEvent::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    appendText(element, "profileName", tools::toUtf8(profileName));
    appendText(element, "date", tools::toUtf8(date));
}

void UpdateProfileBackupSummary::toXml(TiXmlElement& element) const {
    BasicEvent::toXml(element);
    appendText(element, "profileName", tools::toUtf8(profileName));
    appendText(element, "fileCount", std::to_string(fileCount));
    appendText(element, "dataSize", std::to_string(dataSize));
}

std::u16string localDateStamp(std::time_t moment) {
    // localtime_r fills this local struct instead of the static one localtime shares between
    // threads. A stamp such as 20100131T153045 takes 15 characters and the terminator, well within
    // the 32.
    std::tm local{};
    localtime_r(&moment, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &local);
    return tools::fromUtf8(text);
}

} // namespace tvn::app
