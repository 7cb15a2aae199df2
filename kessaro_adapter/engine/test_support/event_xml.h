#pragma once

#include <string>
#include <vector>

#include "kessaro_adapter/engine/event.h"
#include "kessaro_adapter/engine/event_queue.h"

namespace tvn::events::testing {

// The event as its XML element on one line, without the declaration the queue adds
// for the host.
std::string xmlOf(const IEvent& event);
// Every queued event as xmlOf gives it, oldest first; the queue is empty afterwards.
std::vector<std::string> drain(EventQueue& queue);

} // namespace tvn::events::testing
