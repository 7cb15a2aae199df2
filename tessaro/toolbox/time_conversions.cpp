#include "tessaro/toolbox/time_conversions.h"

#include "platform/text/format.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <array>
#include <ctime>
#include <vector>

namespace {

constexpr int TraceLevelInfo = 20;
constexpr int TraceLevelDetail = 40;

constexpr std::int64_t intervalsPerSecond = 10'000'000;
constexpr std::int64_t secondsFrom1601To1970 = 11'644'473'600;
constexpr std::int64_t intervalsFrom1601To1970 = secondsFrom1601To1970 * intervalsPerSecond;

// 3000-12-31 19:59:58 UTC: twelve hours and a second before the end of the
// year 3000, so that local time stays inside the C library's range in any zone.
constexpr std::int64_t lastValidTime64 = 32'535'201'598;
// 3000-12-31 23:59:59 UTC, the last instant the Windows C library converts.
constexpr std::int64_t lastLibraryTime64 = 32'535'215'999;

FILETIME SplitFileTime(std::uint64_t value) {
    return FILETIME{static_cast<DWORD>(value), static_cast<DWORD>(value >> 32)};
}

std::uint64_t JoinFileTime(DWORD low, DWORD high) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar;
// a day beyond the month's end carries into the next month.
std::int64_t DaysFromCivil(std::int64_t year, int month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

constexpr std::array<std::string_view, 7> dayNames = {"SUN", "MON", "TUE", "WED",
                                                      "THU", "FRI", "SAT"};
constexpr std::array<std::string_view, 12> monthNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

// Tokens separated by runs of colons, commas and blanks.
std::vector<std::string> SplitDateTokens(const std::string& text) {
    std::vector<std::string> tokens;
    std::size_t position = 0;
    while (true) {
        position = text.find_first_not_of(":, ", position);
        if (position == std::string::npos)
            return tokens;
        const std::size_t end = text.find_first_of(":, ", position);
        tokens.push_back(text.substr(position, end - position));
        if (end == std::string::npos)
            return tokens;
        position = end;
    }
}

int DecimalValue(const std::string& token) {
    int value = 0;
    StringToInt(token.c_str(), value);
    return value;
}

bool IsDigit(char character) {
    return character >= '0' && character <= '9';
}

int DigitAt(const std::string& token, std::size_t index) {
    return index < token.size() && IsDigit(token[index]) ? token[index] - '0' : 0;
}

// "+hhmm" or "-hhmm" in minutes east of UTC; a zone name counts as UTC.
int ZoneOffsetMinutes(const std::string& token) {
    const int sign = token[0] == '+' ? 1 : token[0] == '-' ? -1 : 0;
    const int hours = DigitAt(token, 1) * 10 + DigitAt(token, 2);
    const int minutes = DigitAt(token, 3) * 10 + DigitAt(token, 4);
    return sign * (hours * 60 + minutes);
}

// The obsolete mail forms: "98" is 1998, "08" is 2008, "108" is 2008.
int FullYear(const std::string& token) {
    std::size_t digits = 0;
    while (digits < token.size() && IsDigit(token[digits]))
        ++digits;
    const int year = DecimalValue(token);
    if (digits == 2)
        return year < 50 ? year + 2000 : year + 1900;
    if (digits == 3)
        return year + 1900;
    return year;
}

template <std::size_t N>
int IndexOf(const std::array<std::string_view, N>& names, const std::string& token) {
    for (std::size_t index = 0; index < N; ++index) {
        if (names[index] == token)
            return static_cast<int>(index);
    }
    return -1;
}

struct MailDate {
    int day = 0;
    int month = 0; // 1 to 12; 0 while unknown
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int zoneMinutes = 0;
};

enum DatePosition { DayName, Day, Month, Year, Hour, Minute, Second, Zone, Done };

// Reads one token at its position and answers the next position.
int ReadDateToken(MailDate& date, int position, const std::string& token, int& result) {
    switch (position) {
    case DayName:
        return IndexOf(dayNames, token) >= 0 ? Day : DayName;
    case Day:
        date.day = DecimalValue(token);
        break;
    case Month: {
        const int index = IndexOf(monthNames, token);
        if (index < 0)
            result = 1;
        date.month = index + 1;
        break;
    }
    case Year:
        date.year = FullYear(token);
        break;
    case Hour:
        date.hour = DecimalValue(token);
        break;
    case Minute:
        date.minute = DecimalValue(token);
        break;
    case Second:
        // Without seconds the zone stands here ("12:00 +0100").
        if (!IsDigit(token[0])) {
            date.zoneMinutes = ZoneOffsetMinutes(token);
            return Done;
        }
        date.second = DecimalValue(token);
        break;
    case Zone:
        date.zoneMinutes = ZoneOffsetMinutes(token);
        break;
    default:
        return Done;
    }
    return position + 1;
}

std::int64_t UtcInstant(const MailDate& date) {
    const std::int64_t days = DaysFromCivil(date.year, date.month, date.day);
    return days * 86400 + std::int64_t{date.hour} * 3600 + std::int64_t{date.minute} * 60 +
           date.second - std::int64_t{date.zoneMinutes} * 60;
}

} // namespace

FILETIME UnixTimeToFileTime(std::int64_t seconds, LONG nanoseconds) {
    TraceWriteA(TraceLevelDetail, "UnixTimeToFileTime IN ");
    // Unsigned arithmetic wraps where the signed form of the Windows code
    // would overflow; both give the same bits.
    const std::uint64_t value =
        (static_cast<std::uint64_t>(seconds) + secondsFrom1601To1970) * intervalsPerSecond +
        static_cast<std::uint64_t>(std::int64_t{nanoseconds / 100});
    TraceWriteA(TraceLevelDetail, "UnixTimeToFileTime OUT ");
    return SplitFileTime(value);
}

std::int64_t FileTimeToUnixTime(DWORD low, DWORD high, LONG* nanoseconds) {
    TraceWriteA(TraceLevelDetail, "FileTimeToUnixTime IN");
    const auto value = static_cast<std::int64_t>(JoinFileTime(low, high) - intervalsFrom1601To1970);
    if (nanoseconds)
        *nanoseconds = static_cast<LONG>(value % intervalsPerSecond * 100);
    TraceWriteA(TraceLevelDetail, "FileTimeToUnixTime OUT");
    return value / intervalsPerSecond;
}

void FileTimeToTime64(ULONGLONG fileTime, std::int64_t& time64) {
    time64 = static_cast<std::int64_t>(fileTime - intervalsFrom1601To1970) / intervalsPerSecond;
}

void FileTimePartsToTime64(DWORD low, DWORD high, std::int64_t& time64) {
    time64 = static_cast<std::int64_t>(JoinFileTime(low, high) / intervalsPerSecond) -
             secondsFrom1601To1970;
}

void TimeToFileTime(LONG seconds, FILETIME* fileTime) {
    const std::int64_t value = std::int64_t{seconds} * intervalsPerSecond + intervalsFrom1601To1970;
    *fileTime = SplitFileTime(static_cast<std::uint64_t>(value));
}

bool IsValidTime64(std::int64_t time64) {
    return time64 >= 0 && time64 <= lastValidTime64;
}

std::string FormatTimeOfDay(std::int64_t time64) {
    const auto time = static_cast<std::time_t>(time64);
    std::tm local{};
    localtime_r(&time, &local);
    return platform::Format("%.2i:%.2i:%.2i", local.tm_hour, local.tm_min, local.tm_sec);
}

std::int64_t MakeLocalMidnight(int year, int month, int day) {
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_isdst = -1;
    const std::int64_t time64 = std::mktime(&local);
    if (time64 < 0 || time64 > lastLibraryTime64)
        return -1;
    return time64;
}

int strToDate(std::string_view text, std::int64_t& time64) {
    TraceWriteA(TraceLevelInfo, "strToDate IN <%s>", text);
    int result = 0;
    MailDate date;
    int position = DayName;
    for (const std::string& token : SplitDateTokens(ToUpperA(std::string(text)))) {
        position = ReadDateToken(date, position, token, result);
        if (position == Done)
            break;
    }
    if (position > Minute && date.month != 0)
        time64 = UtcInstant(date);
    TraceWriteA(TraceLevelInfo, "strToDate OUT %x", static_cast<std::uint32_t>(time64));
    return result;
}
