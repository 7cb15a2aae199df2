/*
 * Builds one recurring calendar entry by encoding a daily pattern to text and storing that text
 * beside the entry's own dates.
 */
#include "tessaro/datasources/test_support/calendar_samples.h"

#include "tessaro/items/date_time_value.h"
#include "tessaro/items/recurrence_pattern.h"

#include <string>

namespace tvnDB {

tvnItem::CCalendarItem DailyStandUp(const std::function<void(::RecurrencePattern&)>& change) {
    ::RecurrencePattern pattern;
    pattern.Reset();
    pattern.SetRecurrenceType(::RecurrencePattern::Daily);
    DateValue first;
    first.Set(2010, 3, 1);
    pattern.SetPatternStartDate(first);
    pattern.SetStartTime(9, 0);
    pattern.SetDuration(60);
    pattern.SetNoEnd(true);
    if (change)
        change(pattern);
    // Encoded after the hook has run, so its exceptions reach the stored text; the entry's dates
    // below stay those of the first day.
    std::string text;
    pattern.Encode(&text);

    tvnItem::CCalendarItem entry;
    entry.SetcSubject(u"Stand-up");
    entry.SetcLocation(u"Room 1");
    entry.SetcDate1(Time64Value(2010, 3, 1, 9, 0, 0));
    entry.SetcDate2(Time64Value(2010, 3, 1, 10, 0, 0));
    entry.SetcReminderMinutesBeforeStart(15);
    entry.SetcIsRecurring(1);
    entry.SetcRecurrenceStateData(text);
    return entry;
}

} // namespace tvnDB
