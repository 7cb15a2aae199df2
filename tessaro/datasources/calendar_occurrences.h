#pragma once

// The occurrences of a recurring calendar entry as entries of their own,
// for the cloned-items lists of both source interfaces.

#include "tessaro/items/calendar_item.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace tvnDB {

// One copy of the entry per occurrence between start and stop (seconds since
// 1970; 0 or below: no bound), in order. A plain occurrence keeps the entry's
// time of day and duration on its own day; a changed one takes its own times,
// subject, location, all-day flag and reminder and is marked as an exception.
// Each reminder time is set from the copy's start.
std::vector<std::unique_ptr<tvnItem::CCalendarItem>>
CloneOccurrences(const tvnItem::CCalendarItem& entry, std::int64_t start, std::int64_t stop);

} // namespace tvnDB
