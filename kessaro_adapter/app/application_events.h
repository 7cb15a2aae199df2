#pragma once

#include "kessaro_adapter/engine/event.h"

namespace tvn::app {

// A stored profile was written by a newer engine.
class EngineNeedUpdateEvent : public events::BasicEvent {
public:
    EngineNeedUpdateEvent() : BasicEvent("engine_need_update") {}
};

class LogoffProfileBeginEvent : public events::BasicEvent {
public:
    LogoffProfileBeginEvent() : BasicEvent("logoff_begin_event") {}
};

// Comes once a running online backup has stopped.
class LogoffProfileEndEvent : public events::BasicEvent {
public:
    LogoffProfileEndEvent() : BasicEvent("logoff_end_event") {}
};

} // namespace tvn::app
