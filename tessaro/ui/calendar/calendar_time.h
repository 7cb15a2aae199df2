#pragma once

// Date-times as the calendar controls hold them: seconds since 1 January 1970
// counted in local time (a day is always 86400 seconds, as on a wall
// calendar), with the conversions from and to the items' UTC seconds.

#include "tessaro/app_services/localization.h"

#include <cstdint>

namespace tvnCalendar {

inline constexpr std::int64_t SecondsPerDay = 86400;

using LocalSeconds = std::int64_t;

// Days from 1 January 1970 of a proleptic Gregorian date.
std::int64_t DaysFromCivil(int year, int month, int day);
LocalSeconds MakeLocal(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
LocalDateTime ToLocalDateTime(LocalSeconds value);
// The midnight that begins the value's day.
LocalSeconds DayStart(LocalSeconds value);
// The time of day as a fraction of a day (0 at midnight).
double DayFraction(LocalSeconds value);
// Whole days from `from` to `to`, truncated toward zero.
std::int64_t WholeDays(LocalSeconds from, LocalSeconds to);
// 1 Sunday .. 7 Saturday.
int DayOfWeek(LocalSeconds value);

// Between an item's UTC seconds and the local wall clock of this machine.
LocalSeconds LocalFromUtc(std::int64_t utcSeconds);
std::int64_t UtcFromLocal(LocalSeconds local);

} // namespace tvnCalendar
