#pragma once

#include <stdexcept>
#include <string>

class TiXmlElement;

namespace tvn::tools {

// The engine's failure type: a message plus an integer code, and the XML form the
// action thread sends as an "exception" event.
class SerializableException : public std::runtime_error {
public:
    SerializableException(const std::string& message, int code);
    // Wraps a foreign exception for the event stream (the action thread passes 0).
    SerializableException(const std::exception& other, int code);
    ~SerializableException() override = default;

    virtual int getCode() const;
    // Sets the attribute "code" and appends what() as a text child; the element's
    // name and other attributes are the caller's.
    virtual void toXml(TiXmlElement& element) const;

private:
    int code;
};

} // namespace tvn::tools
