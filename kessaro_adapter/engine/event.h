#pragma once

#include <string>

class TiXmlElement;

namespace tvn::events {

// An engine event: a type string and its XML form. Events are held by shared pointers and
// never copied.
class IEvent {
public:
    virtual ~IEvent() = default;
    virtual const std::string& getType() const = 0;
    // Writes the event into the caller's element (named "event" on its way to the host).
    virtual void toXml(TiXmlElement& element) const = 0;
};

// Base of every event class. Subclasses with content call BasicEvent::toXml first and then
// append their own attributes or child elements.
class BasicEvent : public IEvent {
public:
    explicit BasicEvent(const std::string& type);
    const std::string& getType() const override;
    // Sets the attribute "type".
    void toXml(TiXmlElement& element) const override;

private:
    std::string type;
};

} // namespace tvn::events
