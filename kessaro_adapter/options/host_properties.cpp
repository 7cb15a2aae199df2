/*
 * Keeps key and value pairs in a list and carries them to and from "property" elements. Reading
 * goes through setProperty, the one place that adds pairs, so a key stays unique whether it comes
 * from XML or from a caller. The factory starts a section with the system disk id.
 */
#include "kessaro_adapter/options/host_properties.h"

#include <tinyxml.h>

#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::options {

HostProperty::HostProperty(const std::string& key, const std::u16string& value)
    : key(key), value(value) {}

void HostProperty::read(const TiXmlElement& element) {
    key = tools::readAttribute(&element, "key", "", true);
    value = tools::readWideText(&element, u"", true);
}

void HostProperty::write(TiXmlElement& element) const {
    element.SetAttribute("key", key);
    tools::appendText(&element, value);
}

void HostProperty::setValue(const std::u16string& newValue) { value = newValue; }
const std::u16string& HostProperty::getValue() const { return value; }
const std::string& HostProperty::getKey() const { return key; }

void HostProperties::read(const TiXmlElement& element) {
    // Reading replaces the section: pairs held before are dropped, even if the element has no
    // "property" child.
    clear();
    for (const TiXmlElement* child = element.FirstChildElement("property"); child;
         child = child->NextSiblingElement("property")) {
        HostProperty property("", u"");
        property.read(*child);
        setProperty(property.getKey(), property.getValue());
    }
}

void HostProperties::write(TiXmlElement& element) const {
    for (const std::shared_ptr<HostProperty>& property : properties) {
        TiXmlElement child("property");
        property->write(child);
        // TinyXML inserts a copy, so the local child may go out of scope.
        element.InsertEndChild(child);
    }
}

void HostProperties::clear() { properties.clear(); }

void HostProperties::setProperty(const std::string& key, const std::u16string& value) {
    for (const std::shared_ptr<HostProperty>& property : properties) {
        if (property->getKey() == key) {
            // The pair keeps its place: setting a=1, b=2, a=3 leaves a=3 before b=2.
            property->setValue(value);
            return;
        }
    }
    properties.push_back(std::make_shared<HostProperty>(key, value));
}

const std::u16string& HostProperties::getProperty(const std::string& key) const {
    // Static, so the returned reference stays valid after the call. A caller cannot tell a missing
    // key from one with an empty value.
    static const std::u16string kMissing;
    for (const std::shared_ptr<HostProperty>& property : properties) {
        if (property->getKey() == key)
            return property->getValue();
    }
    return kMissing;
}

std::shared_ptr<HostProperties> HostPropertiesFactory::create() {
    auto properties = std::make_shared<HostProperties>();
    properties->setProperty("systemDiskId", tools::FileSystemTools::getSystemDiskId());
    return properties;
}

} // namespace tvn::options
