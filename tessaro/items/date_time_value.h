#pragma once

// The small date and time values that items, calendar code and data sources
// exchange, and the conversions between the three time scales that meet in
// the program: seconds since 1970 (local calendar through the C run time),
// FILETIME ticks since 1601 and MAPI minutes (wall-clock minutes since 1601,
// no time-zone shift).

#include "platform/win32/time.h"
#include "tessaro/items/time64_value.h"

#include <cstdint>
#include <string>

// Days of month `monthIndex` (0 = January) of `year`, Gregorian leap years.
int DaysInMonthOf(int year, int monthIndex);

class DateTimeValue;

class TimeValue {
public:
    TimeValue() = default;
    TimeValue(int hour, int minute, int second)
        : hour_(static_cast<std::int16_t>(hour)), minute_(static_cast<std::int16_t>(minute)),
          second_(static_cast<std::int16_t>(second)) {}
    explicit TimeValue(const DateTimeValue& value);
    explicit TimeValue(std::uint32_t minutesSinceMidnight)
        : hour_(static_cast<std::int16_t>(minutesSinceMidnight / 60)),
          minute_(static_cast<std::int16_t>(minutesSinceMidnight % 60)) {}

    int ToMinutes() const { return hour_ * 60 + minute_; }
    int ToSeconds() const { return hour_ * 3600 + minute_ * 60 + second_; }
    int GetHour() const { return hour_; }
    int GetMinute() const { return minute_; }
    int GetSecond() const { return second_; }
    bool operator==(const TimeValue&) const = default;

private:
    std::int16_t hour_ = 0;
    std::int16_t minute_ = 0;
    std::int16_t second_ = 0;
};

class DateValue {
public:
    DateValue() = default;
    explicit DateValue(const DateTimeValue& value);
    explicit DateValue(std::uint32_t mapiMinutes);
    explicit DateValue(const Time64Value& value);

    void Set(int year, int month, int day);
    void SetNoEnd();
    void SetFromFileTime(const FILETIME& fileTime);

    std::uint32_t ToMapiMinutes() const;
    bool ToFileTime(FILETIME* fileTime) const;
    std::int64_t ToTime64() const;

    int GetYear() const { return year_; }
    int GetMonth() const { return month_; }
    int GetDay() const { return day_; }
    bool IsValid() const { return valid_ != 0; }
    bool IsOpenEnd() const { return openEnd_ != 0; }
    int GetDaysInMonth() const;
    int GetDayInMonth() const;
    int GetDayOfWeek(int day = 0) const;
    int GetWeekOfMonth() const;

    void AddDays(int count);
    void AddWeeks(int count) { AddDays(7 * count); }
    void AddMonths(int count);
    // Day of this month that is the n-th (1-4, 5 = last) day whose weekday
    // bit is in the mask (bit 0 Sunday); 0 when there is none.
    int GetNthWeekdayOfMonth(std::uint32_t weekdayMask, int n) const;

    std::int64_t OrderingKey() const;
    bool operator<(const DateValue& other) const { return OrderingKey() < other.OrderingKey(); }
    bool operator<=(const DateValue& other) const { return OrderingKey() <= other.OrderingKey(); }
    bool operator==(const DateValue& other) const { return OrderingKey() == other.OrderingKey(); }

private:
    friend class DateTimeValue;
    void SetFields(int year, int month, int day);

    std::int16_t year_ = 0;
    std::int16_t month_ = 0;
    std::int16_t day_ = 0;
    std::uint8_t valid_ = 0;
    std::uint8_t openEnd_ = 0;
};

class DateTimeValue {
public:
    DateTimeValue();
    DateTimeValue(int year, int month, int day);
    DateTimeValue(int year, int month, int day, int hour, int minute, int second);
    explicit DateTimeValue(std::uint32_t mapiMinutes);
    explicit DateTimeValue(const Time64Value& value);
    explicit DateTimeValue(const DateValue& date);

    void FromMapiMinutes(std::uint32_t mapiMinutes);
    void FromTime64(const Time64Value& value);
    std::uint32_t ToMapiMinutes() const;
    std::int64_t ToTime64() const;
    std::string ToIsoText() const;

    const DateValue& GetDate() const { return date_; }
    const TimeValue& GetTime() const { return time_; }
    int GetDayInMonth() const { return date_.GetDayInMonth(); }
    bool IsValid() const { return date_.IsValid(); }

    void SetTimeOfDay(const TimeValue& time);
    void AddMinutes(int count);
    void AddDays(int count) { date_.AddDays(count); }
    // True when the date (its midnight, or the no-end value) is not before this value.
    bool IsNotAfter(const DateValue& date) const;

    std::int64_t OrderingKey() const;
    bool operator<=(const DateTimeValue& other) const {
        return OrderingKey() <= other.OrderingKey();
    }
    bool operator>=(const DateTimeValue& other) const {
        return OrderingKey() >= other.OrderingKey();
    }

    static void Earlier(const DateTimeValue& a, const DateTimeValue& b, DateTimeValue& result);
    static void Later(const DateTimeValue& a, const DateTimeValue& b, DateTimeValue& result);

private:
    DateValue date_;
    TimeValue time_;
};

// Minutes since midnight of the time the MAPI value gives.
std::uint32_t MapiMinutesToMinutesOfDay(std::uint32_t mapiMinutes);
