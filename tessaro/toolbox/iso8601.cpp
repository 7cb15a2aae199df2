/*
 * Converts ISO 8601 texts to seconds since the epoch and back, with no state between calls.
 * Reading tries a strict hand-written scan first and then a chain of sscanf patterns. Because
 * sscanf accepts a matching beginning and ignores the rest, the order of that chain decides the
 * result. Local times are first computed as if they were UTC and then shifted by the zone module;
 * writing shifts the other way and lets gmtime_r split the value.
 */
#include "tessaro/toolbox/iso8601.h"

#include "tessaro/toolbox/time_conversions.h"
#include "tessaro/toolbox/time_zone.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// A pattern that reads only a date leaves the time fields at zero, which makes the result
// midnight.
struct IsoFields {
    int year = 0, month = 1, day = 1, hour = 0, minute = 0;
    double seconds = 0;
};

// "%lf" also reads "nan" and "inf", which no cast to int survives.
bool SecondsUsable(double seconds) {
    // NaN fails both comparisons. The upper bound admits 60 and 61, which timegm carries into the
    // next minute.
    return seconds >= 0 && seconds < 62;
}

std::tm BrokenDown(const IsoFields& fields) {
    std::tm broken{};
    // std::tm counts years from 1900 and months from 0, so June 2021 is stored as 121 and 5.
    broken.tm_year = fields.year - 1900;
    broken.tm_mon = fields.month - 1;
    broken.tm_mday = fields.day;
    broken.tm_hour = fields.hour;
    broken.tm_min = fields.minute;
    broken.tm_sec = static_cast<int>(fields.seconds);
    broken.tm_isdst = -1; // the system decides
    return broken;
}

std::int64_t AsUtc(const IsoFields& fields) {
    std::tm broken = BrokenDown(fields);
    // timegm ignores the process's zone and normalises fields that are out of range: April 31
    // becomes May 1.
    return ::timegm(&broken);
}

// Local time from the zone module: mktime and localtime look the zone up
// again on every call.
std::int64_t AsLocal(const IsoFields& fields) {
    // The inner call yields the wall clock encoded as UTC seconds. In a zone two hours east, 08:00
    // goes in and 06:00 UTC comes out.
    return LocalWallClockToUtc(AsUtc(fields));
}

std::string Format(std::int64_t time, bool utc, const char* layout) {
    // The limit applies to the UTC value, before the shift, so time 0 in a zone west of Greenwich
    // is still written as an evening of 1969.
    const std::int64_t clamped = time < 0 ? 0 : time;
    const std::time_t value = static_cast<std::time_t>(utc ? clamped : UtcToLocalWallClock(clamped));
    std::tm broken{};
    // gmtime_r works on the already shifted value and so does not apply the zone twice. It fails
    // when the year does not fit an int, and the result is then an empty string.
    if (::gmtime_r(&value, &broken) == nullptr)
        return {};
    char text[80];
    const std::size_t length = std::strftime(text, sizeof text, layout, &broken);
    return std::string(text, length);
}

// The value of `count` digits at `at`, or -1.
int Digits(const std::string& text, std::size_t at, std::size_t count) {
    // Checked before the loop, so a field cut short by the end of the text gives -1 and no index
    // runs past it.
    if (at + count > text.size())
        return -1;
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The form the service answers give, read without the C library:
// "YYYY-MM-DDThh:mm:ss[.f][Z|+hh:mm|-hh:mm]" with every field in range and
// nothing after it. Anything else is left to the general forms below, which
// give the same value for what this one reads.
std::optional<std::int64_t> ParseStrictExtended(const std::string& text) {
    // The length test comes first because the fixed positions after it are read without further
    // checks.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
        text[16] != ':')
        return std::nullopt;
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    // The -1 of an unreadable field fails these ranges too. Day 31 passes in every month.
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 || minute < 0 ||
        minute > 59 || second < 0 || second > 61)
        return std::nullopt;
    std::size_t at = 19;
    if (at < text.size() && text[at] == '.') {
        const std::size_t first = ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9')
            ++at;
        // A point needs at least one digit after it; the digits themselves are skipped, not
        // rounded.
        if (at == first)
            return std::nullopt;
    }
    std::int64_t offset = 0;
    if (at < text.size() && text[at] == 'Z') {
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        const int hours = Digits(text, at + 1, 2), minutes = Digits(text, at + 4, 2);
        // A minutes value that is not negative proves that six characters follow from the sign on,
        // so text[at + 3] exists when it is read.
        if (hours < 0 || minutes < 0 || text[at + 3] != ':')
            return std::nullopt;
        offset = (text[at] == '+' ? 1 : -1) * (hours * 3600 + minutes * 60);
        at += 6;
    }
    if (at != text.size())
        return std::nullopt;
    // For 10:00:00+02:00 the time of day is 36000 - 7200 = 28800 seconds, which is 08:00 UTC.
    return DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
}

// "...+hh:mm" or "...-hh:mm": the fields as UTC, the offset taken off.
std::optional<std::int64_t> ParseWithOffset(const char* text) {
    IsoFields f;
    int hours = 0, minutes = 0;
    int sign = 1;
    if (std::sscanf(text, "%04d-%02d-%02dT%02d:%02d:%lf+%02d:%02d", &f.year, &f.month, &f.day,
                    &f.hour, &f.minute, &f.seconds, &hours, &minutes) != 8) {
        sign = -1;
        // Eight conversions here mean that every field was written again, so nothing of the failed
        // first scan remains.
        if (std::sscanf(text, "%04d-%02d-%02dT%02d:%02d:%lf-%02d:%02d", &f.year, &f.month,
                        &f.day, &f.hour, &f.minute, &f.seconds, &hours, &minutes) != 8)
            return std::nullopt;
    }
    if (!SecondsUsable(f.seconds))
        return std::nullopt;
    return AsUtc(f) - sign * (hours * 3600 + minutes * 60);
}

// "YYYY-MM-DDThh:mm:ss": UTC, the final "Z" or not.
std::optional<std::int64_t> ParseExtendedUtc(const char* text) {
    IsoFields f;
    // Six conversions are complete before the "Z" is compared, so whatever follows the seconds is
    // ignored: "09:30:00+0530" reads as 09:30 UTC.
    if (std::sscanf(text, "%04d-%02d-%02dT%02d:%02d:%lfZ", &f.year, &f.month, &f.day, &f.hour,
                    &f.minute, &f.seconds) != 6 ||
        !SecondsUsable(f.seconds))
        return std::nullopt;
    return AsUtc(f);
}

// "YYYYMMDDThhmmss": UTC when the text holds a "Z" anywhere, else local.
std::optional<std::int64_t> ParseBasic(const std::string& text) {
    IsoFields f;
    // Dashed texts fail here: in "2024-05-01T..." the month takes "-0", the day takes "5", and a
    // "-" stands where "T" is required.
    if (std::sscanf(text.c_str(), "%04d%02d%02dT%02d%02d%lf", &f.year, &f.month, &f.day, &f.hour,
                    &f.minute, &f.seconds) != 6 ||
        !SecondsUsable(f.seconds))
        return std::nullopt;
    return text.find('Z') != std::string::npos ? AsUtc(f) : AsLocal(f);
}

// A date alone, either layout: local midnight.
std::optional<std::int64_t> ParseDate(const char* text) {
    IsoFields f;
    // The dashed pattern must come first. The compact one would also accept "2021-06-15", as month
    // "-0" and day 6.
    if (std::sscanf(text, "%04d-%02d-%02d", &f.year, &f.month, &f.day) != 3 &&
        std::sscanf(text, "%04d%02d%02d", &f.year, &f.month, &f.day) != 3)
        return std::nullopt;
    return AsLocal(f);
}

} // namespace

std::optional<std::int64_t> ParseIsoExtendedUtc(const char* text) {
    // Tried first because ParseExtendedUtc would accept the same text and drop the offset.
    if (const auto withOffset = ParseWithOffset(text))
        return withOffset;
    return ParseExtendedUtc(text);
}

std::int64_t ParseIsoDateTime(const std::string& text) {
    if (const auto strict = ParseStrictExtended(text))
        return *strict;
    const char* chars = text.c_str();
    if (const auto withOffset = ParseWithOffset(chars))
        return *withOffset;
    if (const auto basic = ParseBasic(text))
        return *basic;
    if (const auto extended = ParseExtendedUtc(chars))
        return *extended;
    // Last, since it accepts whatever begins with a date: "2021-06-15T08:00" lacks seconds and
    // ends here as local midnight. The 0 for failure equals the epoch itself.
    return ParseDate(chars).value_or(0);
}

std::string TimeISO8601ToStr(std::int64_t time) {
    return Format(time, false, "%Y%m%dT%H%M%SZ");
}

std::string TimeISO8601ToStrExtended(std::int64_t time) {
    return Format(time, false, "%Y-%m-%dT%H:%M:%SZ");
}

std::string TimeISO8601ToStrUTC(std::int64_t time) {
    return Format(time, true, "%Y-%m-%dT%H:%M:%SZ");
}

std::string TimeISO8601ToStrLocal(std::int64_t time) {
    // With no "Z" in the text, ParseBasic takes these digits as local time again.
    return Format(time, false, "%Y%m%dT%H%M%S");
}

std::string TimeISO8601ToStrExtendedLocal(std::int64_t time) {
    return Format(time, false, "%Y-%m-%dT%H:%M:%S");
}
