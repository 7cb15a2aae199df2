#pragma once

// Days as the calendar controls count them: SYSTEMTIME dates turned into day
// numbers and back, months stepped, weekdays found (the proleptic Gregorian
// calendar, years 1601 to 9999 as the controls accept them).

#include "platform/win32/time.h"

#include <chrono>
#include <optional>
#include <string>

namespace platform {

using Day = std::chrono::sys_days;

// The date part of `time`; nothing when it is no real date or outside 1601..9999.
std::optional<Day> DayOf(const SYSTEMTIME& time);
// `day` as a SYSTEMTIME at midnight, its weekday (0 Sunday) filled in.
SYSTEMTIME SystemTimeOf(Day day);
// `day` with the time of day of `time` (milliseconds dropped).
SYSTEMTIME WithTimeOf(Day day, const SYSTEMTIME& time);

// The first day of `day`'s month, moved by `months`.
Day FirstOfMonth(Day day, int months = 0);
// The same day of the month `months` away, clamped to that month's length.
Day SameDayMonthsAway(Day day, int months);
int DaysInMonth(Day day);
int DayOfMonth(Day day);
// 0 Monday .. 6 Sunday, the calendar's own count of weekdays.
int WeekdayFromMonday(Day day);
// Whole months from `from`'s month to `to`'s.
int MonthsBetween(Day from, Day to);

// The earliest and latest days a control accepts (GDTR_MIN, GDTR_MAX).
struct DayRange {
    std::optional<Day> min;
    std::optional<Day> max;

    bool Contains(Day day) const { return (!min || day >= *min) && (!max || day <= *max); }
    Day Clamped(Day day) const;
    // The limits a caller passes in two SYSTEMTIMEs; nothing when a flagged
    // limit is no date or the minimum comes after the maximum.
    static std::optional<DayRange> FromLimits(DWORD flags, const SYSTEMTIME* limits);
    // Writes the limits and answers their flags.
    DWORD ToLimits(SYSTEMTIME* limits) const;
};

// The English names the controls show: month 1..12, weekday 0 Sunday .. 6.
std::u16string MonthName(int month);
std::u16string WeekdayName(int weekday);
// `value` in decimal, zero-padded to `digits`.
std::u16string DecimalText(int value, int digits = 1);

} // namespace platform
