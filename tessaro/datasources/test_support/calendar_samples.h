#pragma once

// Calendar entries for the tests of the cloned-items lists.

#include "tessaro/items/calendar_item.h"

#include <functional>

namespace tvnDB {

// A series every day from 2010-03-01, 09:00 to 10:00, without an end, with a
// reminder 15 minutes before; `change` may add exceptions to its pattern
// before it is stored in the entry.
tvnItem::CCalendarItem
DailyStandUp(const std::function<void(::RecurrencePattern&)>& change = nullptr);

} // namespace tvnDB
