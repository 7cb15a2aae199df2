/*
 * Keeps a failure's message in std::runtime_error with an integer code beside it, and writes both
 * into an XML element that the caller supplies.
 */
#include "kessaro_adapter/tools/serializable_exception.h"

#include <tinyxml.h>

namespace tvn::tools {

SerializableException::SerializableException(const std::string& message, int code)
    : std::runtime_error(message), code(code) {}

SerializableException::SerializableException(const std::exception& other, int code)
    : std::runtime_error(other.what()), code(code) {}

int SerializableException::getCode() const {
    return code;
}

void SerializableException::toXml(TiXmlElement& element) const {
    element.SetAttribute("code", std::to_string(getCode()));
    // InsertEndChild stores a copy, so a local node is enough.
    TiXmlText text(what());
    element.InsertEndChild(text);
}

} // namespace tvn::tools
