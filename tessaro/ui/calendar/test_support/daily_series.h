#pragma once

// A daily series for the tests of the calendar and item-window folders.

#include "tessaro/items/date_time_value.h"
#include "tessaro/items/recurrence_pattern.h"

namespace item_windows_test {

// Every day from the date on, from startHour to endHour, without an end.
inline void SetDaily(RecurrencePattern& pattern, int year, int month, int day, int startHour = 9, int endHour = 10) {
    pattern.SetRecurrenceType(RecurrencePattern::Daily);
    pattern.SetInterval(1);
    pattern.SetStartTime(startHour, 0);
    pattern.SetEndTime(endHour, 0);
    DateValue first;
    first.Set(year, month, day);
    pattern.SetPatternStartDate(first);
    pattern.SetNoEnd(true);
}

} // namespace item_windows_test
