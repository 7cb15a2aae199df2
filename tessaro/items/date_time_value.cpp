/*
 * Converts between calendar fields and three counts: seconds since 1970 in UTC, minutes since 1601
 * (MAPI) and FILETIME ticks since 1601. The conversions meet in a day count relative to
 * 1970-01-01, which CivilFromDays turns into a date. Only the 64-bit seconds pass through the
 * local zone; MAPI minutes and FILETIME are split into fields as they stand. DateValue adds
 * calendar arithmetic plus a valid and an open-end mark, and DateTimeValue joins it with a time of
 * day and carries overflow into the date.
 */
#include "tessaro/items/date_time_value.h"

#include "tessaro/toolbox/time_conversions.h"
#include "tessaro/toolbox/time_zone.h"

#include <cstdio>
#include <ctime>

namespace {

// FILETIME counts in steps of 100 nanoseconds.
constexpr std::uint64_t TicksPerSecond = 10000000ULL;
// Days from 1601-01-01 to 1970-01-01.
constexpr std::int64_t DaysFrom1601To1970 = 134774;

// Century years are leap years only when divisible by 400: 2000 is one, 1900 is not.
bool IsLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Takes days since 1970-01-01. The shift moves day 0 to 0000-03-01, so that years start in March
// and the leap day comes last. Day 0 becomes 719468: era 4, year 369 of the era, day 306 of the
// year, shifted month 10, which gives 1970-01-01.
void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
    days += 719468;
    // 146097 days make 400 years. The adjustment rounds negative counts down instead of toward
    // zero, which keeps dayOfEra from going negative.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days passed so far, so that the division by 365 does not slip into the
    // next year near its end.
    const unsigned yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // From March on, each run of five months has 153 days (31+30+31+30+31), so this fraction finds
    // the month without a table.
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
    month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
    // January and February close the shifted year but belong to the next calendar year.
    year = static_cast<int>(static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2));
}

struct CalendarFields {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The plain FILETIME-to-calendar conversion: fails on values with the top bit set.
bool FileTimeToFields(std::uint64_t ticks, CalendarFields& fields) {
    if (ticks > 0x7FFFFFFFFFFFFFFFULL)
        return false;
    // Fractions of a second are dropped.
    const std::uint64_t seconds = ticks / TicksPerSecond;
    const std::int64_t days = static_cast<std::int64_t>(seconds / 86400);
    const unsigned secondOfDay = static_cast<unsigned>(seconds % 86400);
    CivilFromDays(days - DaysFrom1601To1970, fields.year, fields.month, fields.day);
    fields.hour = static_cast<int>(secondOfDay / 3600);
    fields.minute = static_cast<int>(secondOfDay % 3600 / 60);
    fields.second = static_cast<int>(secondOfDay % 60);
    return true;
}

// The plain calendar-to-FILETIME conversion: rejects fields out of range.
bool FieldsToFileTime(const CalendarFields& fields, std::uint64_t& ticks) {
    // Years before 1601 would make the day count negative and wrap the unsigned ticks. The month
    // is checked first because DaysInMonthOf answers 31 for a month index outside the year.
    if (fields.year < 1601 || fields.year > 30827 || fields.month < 1 || fields.month > 12)
        return false;
    if (fields.day < 1 || fields.day > DaysInMonthOf(fields.year, fields.month - 1))
        return false;
    if (fields.hour < 0 || fields.hour > 23 || fields.minute < 0 || fields.minute > 59 ||
        fields.second < 0 || fields.second > 59)
        return false;
    // Cannot be negative after the year check: 1601-01-01 gives -134774 + 134774 = 0.
    const std::int64_t days = DaysFromCivil(fields.year, fields.month, fields.day) + DaysFrom1601To1970;
    const std::uint64_t seconds =
        static_cast<std::uint64_t>(days) * 86400 +
        static_cast<std::uint64_t>(fields.hour * 3600 + fields.minute * 60 + fields.second);
    ticks = seconds * TicksPerSecond;
    return true;
}

// Widened before multiplying, as the product does not fit 32 bits. Even the largest 32-bit count
// gives about 2.6e18 ticks, below the limit in FileTimeToFields.
bool MapiMinutesToFields(std::uint32_t minutes, CalendarFields& fields) {
    return FileTimeToFields(static_cast<std::uint64_t>(minutes) * 60 * TicksPerSecond, fields);
}

// Local time through the zone module, not the C library: mktime and
// localtime look the zone up again on every call, which dominated expanding
// a long series, and a calendar lays its series out on its own zone's clock.
bool LocalFields(std::int64_t value, CalendarFields& out) {
    if (!IsValidTime64(value))
        return false;
    const std::int64_t wallClock = UtcToLocalWallClock(value);
    std::int64_t days = wallClock / 86400;
    std::int64_t rest = wallClock % 86400;
    // Division truncates toward zero, so times before 1970 need the remainder moved into range: a
    // wall clock of -1 becomes day -1 with 86399 seconds, that is 1969-12-31 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    CivilFromDays(days, out.year, out.month, out.day);
    out.hour = static_cast<int>(rest / 3600);
    out.minute = static_cast<int>(rest / 60 % 60);
    out.second = static_cast<int>(rest % 60);
    return true;
}

// Fields out of their range carry over, as with mktime.
std::int64_t MakeLocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::int64_t fullYear = year;
    std::int64_t monthIndex = month - 1;
    // Rounds down for negative indexes too. Month 14 has index 13 and gives February of the next
    // year; month 0 has index -1 and gives December of the year before.
    fullYear += monthIndex >= 0 ? monthIndex / 12 : (monthIndex - 11) / 12;
    monthIndex -= (fullYear - year) * 12;
    const std::int64_t days = DaysFromCivil(fullYear, static_cast<int>(monthIndex + 1), day);
    // Hours, minutes and seconds are simply added up, so values past their range move the result
    // on. The 64-bit factors keep large hour or minute counts from overflowing.
    return LocalWallClockToUtc(days * 86400 + std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second);
}

} // namespace

// The month index starts at 0 for January, so callers holding a month number subtract 1. An index
// outside 0 to 11 is not rejected and gives 31.
int DaysInMonthOf(int year, int monthIndex) {
    if (monthIndex == 1)
        return IsLeapYear(year) ? 29 : 28;
    if (monthIndex == 3 || monthIndex == 5 || monthIndex == 8 || monthIndex == 10)
        return 30;
    return 31;
}

// --- Time64Value ---

Time64Value::Time64Value(std::uint32_t low, std::int32_t high) : low_(low), high_(high) {}

// Takes the date as midnight on the local clock, not in UTC.
Time64Value::Time64Value(int year, int month, int day)
    : Time64Value(MakeLocalTime(year, month, day, 0, 0, 0)) {}

Time64Value::Time64Value(int year, int month, int day, int hour, int minute, int second)
    : Time64Value(MakeLocalTime(year, month, day, hour, minute, second)) {}

// Goes through the local fields because local midnight is generally not a multiple of 86400 in
// UTC. An invalid time gives 0, which is also a real moment, so callers that care must check
// validity beforehand.
std::int64_t Time64Value::GetDatePart() const {
    CalendarFields fields;
    if (!LocalFields(Get(), fields))
        return 0;
    return MakeLocalTime(fields.year, fields.month, fields.day, 0, 0, 0);
}

// The minutes are split into fields without a zone, and ToTime64 then reads those fields as local
// time. The open-end marker becomes its stored date, 4500-12-31.
void Time64Value::FromMapiMinutes(std::uint32_t minutes) {
    *this = Time64Value(DateTimeValue(minutes).ToTime64());
}

// --- TimeValue ---

TimeValue::TimeValue(const DateTimeValue& value) : TimeValue(value.GetTime()) {}

// --- DateValue ---

DateValue::DateValue(const DateTimeValue& value) : DateValue(value.GetDate()) {}

DateValue::DateValue(std::uint32_t mapiMinutes) {
    if (mapiMinutes == MapiMinutesNoEnd) {
        SetNoEnd();
        return;
    }
    CalendarFields fields;
    if (!MapiMinutesToFields(mapiMinutes, fields)) {
        valid_ = 0;
        return;
    }
    Set(fields.year, fields.month, fields.day);
}

DateValue::DateValue(const Time64Value& value) {
    CalendarFields fields;
    if (!LocalFields(value.Get(), fields))
        return;
    Set(fields.year, fields.month, fields.day);
}

// Stores the numbers without a range check and leaves valid_ and openEnd_ as they were.
void DateValue::SetFields(int year, int month, int day) {
    year_ = static_cast<std::int16_t>(year);
    month_ = static_cast<std::int16_t>(month);
    day_ = static_cast<std::int16_t>(day);
}

// Marks the date valid whatever the numbers are; the range check comes later, in ToMapiMinutes and
// ToFileTime.
void DateValue::Set(int year, int month, int day) {
    SetFields(year, month, day);
    valid_ = 1;
    openEnd_ = 0;
}

// Stores a real, far-off date, so that code working on the fields sees a late day, and sets
// openEnd_ so that ToMapiMinutes gives the marker back.
void DateValue::SetNoEnd() {
    SetFields(4500, 12, 31);
    valid_ = 1;
    openEnd_ = 1;
}

void DateValue::SetFromFileTime(const FILETIME& fileTime) {
    // The upper half is widened before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(fileTime.dwHighDateTime) << 32) | fileTime.dwLowDateTime;
    CalendarFields fields;
    if (!FileTimeToFields(ticks, fields)) {
        SetFields(0, 0, 0);
        valid_ = 0;
        return;
    }
    SetFields(fields.year, fields.month, fields.day);
}

// Minutes from 1601-01-01 to midnight of this date: 1601-01-02 gives 1440. A result of 0 can mean
// either 1601-01-01 or a rejected date.
std::uint32_t DateValue::ToMapiMinutes() const {
    if (openEnd_)
        return MapiMinutesNoEnd;
    std::uint64_t ticks = 0;
    // A date the conversion rejects has no MAPI form; 0 keeps callers in range.
    if (!FieldsToFileTime({year_, month_, day_, 0, 0, 0}, ticks))
        return 0;
    return static_cast<std::uint32_t>(ticks / TicksPerSecond / 60);
}

// Ignores the open-end mark and converts the stored 4500-12-31. On failure the target is left
// untouched.
bool DateValue::ToFileTime(FILETIME* fileTime) const {
    if (fileTime == nullptr)
        return false;
    std::uint64_t ticks = 0;
    if (!FieldsToFileTime({year_, month_, day_, 0, 0, 0}, ticks))
        return false;
    fileTime->dwLowDateTime = static_cast<DWORD>(ticks);
    fileTime->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

// Unlike the two conversions above, this one lets out-of-range fields carry over instead of
// rejecting them.
std::int64_t DateValue::ToTime64() const {
    return MakeLocalTime(year_, month_, day_, 0, 0, 0);
}

int DateValue::GetDaysInMonth() const {
    return DaysInMonthOf(year_, month_ - 1);
}

// AddMonths can leave a day the month does not have; this gives the last real day instead, for
// example 28 for a stored February 31 in a common year.
int DateValue::GetDayInMonth() const {
    const int days = GetDaysInMonth();
    return day_ > days ? days : day_;
}

// Answers 0 for Sunday to 6 for Saturday; a day of 0 or less means the stored day. For 1970-01-01
// the year counts as 1969 and the sum is 1969 + 492 - 19 + 4 + 0 + 1 = 2447, which leaves 4, a
// Thursday.
int DateValue::GetDayOfWeek(int day) const {
    static constexpr int MonthResidues[13] = {0, 0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (day <= 0)
        day = day_;
    // January and February count with the year before, so a leap day affects only the dates after
    // it.
    int year = year_;
    if (month_ < 3)
        --year;
    const int monthIndex = month_ >= 1 && month_ <= 12 ? month_ : 0;
    const int sum = year + year / 4 - year / 100 + year / 400 + MonthResidues[monthIndex] + day;
    return ((sum % 7) + 7) % 7;
}

// Counts from 0: days 1 to 7 are week 0 and days 29 to 31 are week 4, regardless of the weekday on
// which the month starts.
int DateValue::GetWeekOfMonth() const {
    if (day_ <= 0)
        return -1;
    return (GetDayInMonth() - 1) / 7;
}

void DateValue::AddDays(int count) {
    if (!valid_ || count == 0)
        return;
    // Kept as an int outside day_, because the running sum may exceed 16 bits. January 31 plus 30
    // gives 61; less 31 is 30 in February, less 28 is March 2 in a common year.
    int day = day_ + count;
    if (count > 0) {
        while (day > GetDaysInMonth()) {
            // The length of the current month must be taken off before moving on, since AddMonths
            // changes what GetDaysInMonth answers. Going back, the order is reversed: the length
            // needed is that of the month just entered.
            day -= GetDaysInMonth();
            AddMonths(1);
        }
    } else {
        while (day <= 0) {
            AddMonths(-1);
            day += GetDaysInMonth();
        }
    }
    day_ = static_cast<std::int16_t>(day);
}

// Leaves day_ alone, so January 31 plus one month holds February 31, and a further step still
// remembers the 31. Use GetDayInMonth to read a day that exists.
void DateValue::AddMonths(int count) {
    if (!valid_)
        return;
    int month = month_ + count;
    int year = year_;
    while (month > 12) {
        month -= 12;
        ++year;
    }
    while (month <= 0) {
        month += 12;
        --year;
    }
    month_ = static_cast<std::int16_t>(month);
    year_ = static_cast<std::int16_t>(year);
}

// Bit 0 of the mask is Sunday. An n from 1 to 4 picks the nth day matching any set bit, 5 picks
// the last one, and 0 is the answer for no match. With Monday to Friday set and a month starting
// on Saturday, n = 1 gives day 3.
int DateValue::GetNthWeekdayOfMonth(std::uint32_t weekdayMask, int n) const {
    const int length = GetDaysInMonth();
    if (n >= 1 && n <= 4) {
        int weekday = GetDayOfWeek(1);
        int found = 0;
        for (int day = 1; day <= length; ++day, weekday = (weekday + 1) % 7) {
            if ((weekdayMask >> weekday) & 1u) {
                if (++found == n)
                    return day;
            }
        }
        // Reached only when none of the seven weekday bits is set, as every weekday occurs at
        // least four times in a month.
        return 0;
    }
    if (n == 5) {
        int weekday = GetDayOfWeek(length);
        // Adding 6 modulo 7 steps one weekday back without going below zero.
        for (int day = length; day >= 1; --day, weekday = (weekday + 6) % 7) {
            if ((weekdayMask >> weekday) & 1u)
                return day;
        }
    }
    return 0;
}

// Good for ordering only, not for measuring time: each month counts as 31 days and each year as
// 372, so later dates always get larger keys. The factor 86400 leaves room for the second of the
// day.
std::int64_t DateValue::OrderingKey() const {
    return (static_cast<std::int64_t>(year_) * 372 + month_ * 31 + day_) * 86400;
}

// --- DateTimeValue ---

DateTimeValue::DateTimeValue() {
    // AddDays and AddMonths do nothing on an invalid date, so a default date-time is marked valid.
    date_.valid_ = 1;
}

DateTimeValue::DateTimeValue(int year, int month, int day) {
    date_.Set(year, month, day);
}

DateTimeValue::DateTimeValue(int year, int month, int day, int hour, int minute, int second)
    : time_(hour, minute, second) {
    date_.Set(year, month, day);
}

DateTimeValue::DateTimeValue(std::uint32_t mapiMinutes) {
    FromMapiMinutes(mapiMinutes);
}

DateTimeValue::DateTimeValue(const Time64Value& value) {
    FromTime64(value);
}

// Takes over just the three numbers; Set marks the result valid and not open-ended.
DateTimeValue::DateTimeValue(const DateValue& date) {
    date_.Set(date.GetYear(), date.GetMonth(), date.GetDay());
}

void DateTimeValue::FromMapiMinutes(std::uint32_t mapiMinutes) {
    // Tested first because the marker would otherwise convert like any ordinary count.
    if (mapiMinutes == MapiMinutesNoEnd) {
        date_.SetNoEnd();
        time_ = TimeValue();
        return;
    }
    CalendarFields fields;
    if (!MapiMinutesToFields(mapiMinutes, fields)) {
        date_.valid_ = 0;
        time_ = TimeValue();
        return;
    }
    date_.Set(fields.year, fields.month, fields.day);
    time_ = TimeValue(fields.hour, fields.minute, fields.second);
}

void DateTimeValue::FromTime64(const Time64Value& value) {
    CalendarFields fields;
    if (!LocalFields(value.Get(), fields)) {
        // An invalid time replaces both parts, so nothing of the earlier value remains.
        date_ = DateValue();
        time_ = TimeValue();
        return;
    }
    date_.Set(fields.year, fields.month, fields.day);
    time_ = TimeValue(fields.hour, fields.minute, fields.second);
}

// For an open end the sum equals the marker only while the time adds no minutes, which is why
// FromMapiMinutes resets the time as well.
std::uint32_t DateTimeValue::ToMapiMinutes() const {
    return date_.ToMapiMinutes() + static_cast<std::uint32_t>(time_.ToMinutes());
}

std::int64_t DateTimeValue::ToTime64() const {
    return MakeLocalTime(date_.year_, date_.month_, date_.day_, time_.GetHour(), time_.GetMinute(),
                         time_.GetSecond());
}

// Writes the compact form without separators or a zone mark, such as 20240305T070900.
std::string DateTimeValue::ToIsoText() const {
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", date_.year_, date_.month_,
                  date_.day_, time_.GetHour(), time_.GetMinute(), time_.GetSecond());
    return text;
}

// Whole days in the time move the date on: 91800 seconds become the next day at 01:30.
void DateTimeValue::SetTimeOfDay(const TimeValue& time) {
    int seconds = time.ToSeconds();
    while (seconds >= 86400) {
        date_.AddDays(1);
        seconds -= 86400;
    }
    time_ = TimeValue(seconds / 3600, seconds % 3600 / 60, seconds % 60);
}

// Negative counts are ignored and the seconds are reset to 0. From 23:50, adding 20 gives 1450
// minutes: one day on, at 00:10.
void DateTimeValue::AddMinutes(int count) {
    if (count < 0)
        return;
    int minutes = count + time_.ToMinutes();
    if (minutes >= 1440) {
        date_.AddDays(minutes / 1440);
        minutes %= 1440;
    }
    time_ = TimeValue(minutes / 60, minutes % 60, 0);
}

// Compares with midnight at the start of the given date, so 00:00 on that day passes and 00:01 on
// the same day does not.
bool DateTimeValue::IsNotAfter(const DateValue& date) const {
    return date.ToMapiMinutes() >= ToMapiMinutes();
}

// The time adds less than 86400 for a normal time of day, so the date decides first.
std::int64_t DateTimeValue::OrderingKey() const {
    return date_.OrderingKey() + time_.GetHour() * 3600 + time_.GetMinute() * 60 +
           time_.GetSecond();
}

// The choice is made before the assignment, so result may be the same object as a or b.
void DateTimeValue::Earlier(const DateTimeValue& a, const DateTimeValue& b, DateTimeValue& result) {
    result = a <= b ? a : b;
}

void DateTimeValue::Later(const DateTimeValue& a, const DateTimeValue& b, DateTimeValue& result) {
    result = a >= b ? a : b;
}

// An ordinary count gives its remainder within the day, so 1500 gives 60; the open-end marker
// gives the minutes of a default time instead.
std::uint32_t MapiMinutesToMinutesOfDay(std::uint32_t mapiMinutes) {
    return TimeValue(DateTimeValue(mapiMinutes)).ToMinutes();
}
