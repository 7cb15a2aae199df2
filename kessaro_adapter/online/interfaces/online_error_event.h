#pragma once

#include <string>

#include "kessaro_adapter/engine/event.h"

namespace tvn::online {

// "online_backup_error": an "error" element with the attribute "type" holding a "code".
class OnlineErrorEvent : public events::BasicEvent {
public:
    OnlineErrorEvent(const std::string& errorType, int code);
    void toXml(TiXmlElement& element) const override;
    const std::string& getErrorType() const { return errorType; }
    int getCode() const { return code; }

protected:
    // The "error" element written so far, for subclasses that add to it.
    virtual void addToError(TiXmlElement& error) const;

private:
    std::string errorType;
    int code;
};

} // namespace tvn::online
