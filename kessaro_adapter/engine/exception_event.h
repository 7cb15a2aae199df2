#pragma once

#include <exception>
#include <memory>

#include "kessaro_adapter/engine/event.h"

namespace tvn::tools {
class SerializableException;
}

namespace tvn::events {

// Event "exception": carries one child element "exception" with the attribute "code" and
// the failure's text, made when the event is made so that the exception need not outlive it.
class ExceptionEvent : public BasicEvent {
public:
    explicit ExceptionEvent(const tools::SerializableException& exception);
    // Any other exception is reported with code 0 and its message.
    explicit ExceptionEvent(const std::exception& exception);
    ~ExceptionEvent() override;

    void toXml(TiXmlElement& element) const override;

private:
    std::unique_ptr<TiXmlElement> exceptionElement;
};

} // namespace tvn::events
