#pragma once

#include <string>

#include "kessaro_adapter/engine/event.h"

namespace tvn::app {

// "engine_starting": pushed first by every start.
class EngineStartingEvent : public events::BasicEvent {
public:
    EngineStartingEvent() : BasicEvent("engine_starting") {}
};

// "engine_started": once the start-up migration ran. Its child "start" describes the
// local roots, the host and the drive that holds the application data.
class EngineStartedEvent : public events::BasicEvent {
public:
    explicit EngineStartedEvent(const std::u16string& appDataPath)
        : BasicEvent("engine_started"), appDataPath(appDataPath) {}
    void toXml(TiXmlElement& element) const override;
    const std::u16string& getAppDataPath() const { return appDataPath; }

private:
    std::u16string appDataPath;
};

} // namespace tvn::app
