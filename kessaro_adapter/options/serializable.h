#pragma once

class TiXmlElement;

namespace tvn::options {

// Every option and profile class persists itself as XML. The container names and creates
// the element; read and write handle only its attributes, text and children.
class ISerializable {
public:
    virtual ~ISerializable() = default;
    virtual void read(const TiXmlElement& element) = 0;
    virtual void write(TiXmlElement& element) const = 0;
};

} // namespace tvn::options
