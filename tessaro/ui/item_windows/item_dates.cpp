/*
 * Turns UTC seconds into local date text; zero or less counts as no date and gives empty text.
 */
#include "tessaro/ui/item_windows/item_dates.h"

#include "tessaro/ui/calendar/calendar_time.h"

std::u16string LocalDateText(std::int64_t utcSeconds, bool dateOnly) {
    if (utcSeconds <= 0)
        return {};
    return GetLocalization().LocalizeDateFormat(
        tvnCalendar::ToLocalDateTime(tvnCalendar::LocalFromUtc(utcSeconds)), dateOnly);
}
