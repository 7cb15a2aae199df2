#pragma once

// An instant as signed 64-bit seconds since 1970, the type of every item
// time. Calendar forms are local time through the C run time.

#include <cstdint>

// The MAPI value of 4500-12-31 23:59, which stands for "no end".
inline constexpr std::uint32_t MapiMinutesNoEnd = 0x5AE980DF;

class Time64Value {
public:
    Time64Value() = default;
    Time64Value(std::uint32_t low, std::int32_t high);
    Time64Value(int year, int month, int day);
    Time64Value(int year, int month, int day, int hour, int minute, int second);
    explicit Time64Value(std::int64_t value)
        : low_(static_cast<std::uint32_t>(value)), high_(static_cast<std::int32_t>(value >> 32)) {}

    std::int64_t Get() const {
        return static_cast<std::int64_t>(
            (static_cast<std::uint64_t>(static_cast<std::uint32_t>(high_)) << 32) | low_);
    }
    // Local midnight that begins the value's local day; 0 without calendar form.
    std::int64_t GetDatePart() const;
    void FromMapiMinutes(std::uint32_t minutes);
    bool operator==(const Time64Value&) const = default;

private:
    std::uint32_t low_ = 0;
    std::int32_t high_ = 0;
};
