/*
 * Converts between civil dates, local wall-clock seconds and UTC seconds. The date arithmetic
 * counts 400-year cycles of 146097 days and years that begin in March, which puts the leap day at
 * the end of a year. `ToLocalDateTime` undoes `MakeLocal`, and rounding down through `FloorDiv`
 * keeps times before 1970 on their own day. Only `LocalFromUtc` and `UtcFromLocal` ask the C
 * library for the machine's time zone.
 */
#include "tessaro/ui/calendar/calendar_time.h"

#include <ctime>

namespace tvnCalendar {

// For 5 February 2010, y is 2009, era 5, yearOfEra 9 and dayOfYear 337 + 4 = 341, so the result is
// 730485 + 3628 - 719468 = 14645. The month and day are not range-checked.
std::int64_t DaysFromCivil(int year, int month, int day) {
    const std::int64_t y = year - (month <= 2 ? 1 : 0);
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yearOfEra = y - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

LocalSeconds MakeLocal(int year, int month, int day, int hour, int minute, int second) {
    return DaysFromCivil(year, month, day) * SecondsPerDay + hour * 3600 + minute * 60 + second;
}

namespace {

// Plain division truncates toward zero: -1 / 86400 is 0, but the second before 1970 belongs to day
// -1.
std::int64_t FloorDiv(std::int64_t value, std::int64_t divisor) {
    std::int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

} // namespace

LocalDateTime ToLocalDateTime(LocalSeconds value) {
    const std::int64_t days = FloorDiv(value, SecondsPerDay);
    std::int64_t rest = value - days * SecondsPerDay;
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp counts months from March as 0, so January and February are 10 and 11 and belong to the
    // next civil year.
    const std::int64_t mp = (5 * dayOfYear + 2) / 153;
    LocalDateTime out;
    out.day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    out.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    out.year = static_cast<int>(yearOfEra + era * 400 + (out.month <= 2 ? 1 : 0));
    out.hour = static_cast<int>(rest / 3600);
    rest %= 3600;
    out.minute = static_cast<int>(rest / 60);
    out.second = static_cast<int>(rest % 60);
    out.valid = true;
    return out;
}

LocalSeconds DayStart(LocalSeconds value) {
    return FloorDiv(value, SecondsPerDay) * SecondsPerDay;
}

double DayFraction(LocalSeconds value) {
    return static_cast<double>(value - DayStart(value)) / static_cast<double>(SecondsPerDay);
}

std::int64_t WholeDays(LocalSeconds from, LocalSeconds to) {
    return (to - from) / SecondsPerDay;
}

int DayOfWeek(LocalSeconds value) {
    // 1 January 1970 was a Thursday (5).
    const std::int64_t days = FloorDiv(value, SecondsPerDay);
    // The added 7 lifts a negative remainder, so days before 1970 also give 1 to 7.
    return static_cast<int>(((days % 7) + 7 + 4) % 7) + 1;
}

LocalSeconds LocalFromUtc(std::int64_t utcSeconds) {
    const std::time_t time = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    if (!localtime_r(&time, &local))
        return utcSeconds;
    // The offset is the one in force at that moment, daylight saving included.
    return utcSeconds + local.tm_gmtoff;
}

std::int64_t UtcFromLocal(LocalSeconds local) {
    const LocalDateTime parts = ToLocalDateTime(local);
    std::tm fields{};
    fields.tm_year = parts.year - 1900;
    fields.tm_mon = parts.month - 1;
    fields.tm_mday = parts.day;
    fields.tm_hour = parts.hour;
    fields.tm_min = parts.minute;
    fields.tm_sec = parts.second;
    // A negative value leaves it to `mktime` to decide whether daylight saving applies at that
    // time.
    fields.tm_isdst = -1;
    const std::time_t made = std::mktime(&fields);
    if (made == static_cast<std::time_t>(-1))
        return local;
    return static_cast<std::int64_t>(made);
}

} // namespace tvnCalendar
