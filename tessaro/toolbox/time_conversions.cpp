#include "tessaro/toolbox/time_conversions.h"

#include "platform/text/format.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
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

} // namespace

std::int64_t DaysFromCivil(std::int64_t year, int month, std::int64_t day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

namespace {

constexpr std::array<std::string_view, 7> dayNames = {"SUN", "MON", "TUE", "WED",
                                                      "THU", "FRI", "SAT"};
constexpr std::array<std::string_view, 7> fullDayNames = {
    "SUNDAY", "MONDAY", "TUESDAY", "WEDNESDAY", "THURSDAY", "FRIDAY", "SATURDAY"};
constexpr std::array<std::string_view, 12> monthNames = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                         "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr std::array<std::string_view, 12> fullMonthNames = {
    "JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
    "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};

// The zone names of the obsolete mail syntax with their offsets in minutes;
// any other name (the military letters among them) means an unknown zone, +0000.
struct ZoneName {
    std::string_view name;
    int minutes;
};
constexpr ZoneName zoneNames[] = {{"UT", 0},          {"UTC", 0},         {"GMT", 0},
                                  {"Z", 0},           {"EST", -5 * 60},   {"EDT", -4 * 60},
                                  {"CST", -6 * 60},   {"CDT", -5 * 60},   {"MST", -7 * 60},
                                  {"MDT", -6 * 60},   {"PST", -8 * 60},   {"PDT", -7 * 60}};

// Tokens separated by runs of blanks, tabs, line breaks and commas (a folded
// header keeps its line break and tab).
std::vector<std::string> SplitDateTokens(const std::string& text) {
    constexpr const char* separators = ", \t\r\n";
    std::vector<std::string> tokens;
    std::size_t position = 0;
    while (true) {
        position = text.find_first_not_of(separators, position);
        if (position == std::string::npos)
            return tokens;
        const std::size_t end = text.find_first_of(separators, position);
        tokens.push_back(text.substr(position, end - position));
        if (end == std::string::npos)
            return tokens;
        position = end;
    }
}

std::vector<std::string> SplitAt(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

bool IsDigit(char character) {
    return character >= '0' && character <= '9';
}

// A number of one to `maximumDigits` digits and nothing else; -1 otherwise.
int Number(const std::string& token, std::size_t maximumDigits) {
    if (token.empty() || token.size() > maximumDigits)
        return -1;
    int value = 0;
    for (const char character : token) {
        if (!IsDigit(character))
            return -1;
        value = value * 10 + (character - '0');
    }
    return value;
}

int DigitAt(const std::string& token, std::size_t index) {
    return index < token.size() && IsDigit(token[index]) ? token[index] - '0' : 0;
}

template <std::size_t N>
int IndexOf(const std::array<std::string_view, N>& names, std::string_view token) {
    for (std::size_t index = 0; index < N; ++index) {
        if (names[index] == token)
            return static_cast<int>(index);
    }
    return -1;
}

// A trailing full stop is allowed ("Sept."-like forms of some mailers).
std::string_view WithoutFullStop(std::string_view token) {
    if (!token.empty() && token.back() == '.')
        token.remove_suffix(1);
    return token;
}

bool IsDayName(const std::string& token) {
    const std::string_view name = WithoutFullStop(token);
    return IndexOf(dayNames, name) >= 0 || IndexOf(fullDayNames, name) >= 0;
}

// 1 to 12, 0 when the token names no month.
int MonthNumber(const std::string& token) {
    const std::string_view name = WithoutFullStop(token);
    const int index = IndexOf(monthNames, name);
    return index >= 0 ? index + 1 : IndexOf(fullMonthNames, name) + 1;
}

struct MailDate {
    int day = 0;
    int month = 0; // 1 to 12
    int year = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int zoneMinutes = 0;
};

// Short: too few fields to be a date, the value stays and no fault is told.
enum class DateRead { Read, Short, NoMonth, Refused };

// "+hhmm" or "-hhmm"; a sign with its digits cut reads as zeros. A zone name
// has its offset; an unknown name is +0000. False for an offset out of range.
bool ReadZone(const std::string& token, int& minutes) {
    minutes = 0;
    if (token.empty())
        return true;
    if (token[0] != '+' && token[0] != '-') {
        for (const ZoneName& zone : zoneNames) {
            if (zone.name == token)
                minutes = zone.minutes;
        }
        return true;
    }
    std::string offset = token;
    // "+05:30": some mailers write the offset as ISO 8601 does.
    if (offset.size() > 3 && offset[3] == ':')
        offset.erase(3, 1);
    const int hours = DigitAt(offset, 1) * 10 + DigitAt(offset, 2);
    const int zoneMinutes = DigitAt(offset, 3) * 10 + DigitAt(offset, 4);
    if (hours > 23 || zoneMinutes > 59)
        return false;
    minutes = (token[0] == '+' ? 1 : -1) * (hours * 60 + zoneMinutes);
    return true;
}

// The obsolete mail forms: "98" is 1998, "08" is 2008, "108" is 2008; a
// year of one digit ("8") is read as two ("08"), not as the year 8.
int FullYear(const std::string& token) {
    const int year = Number(token, 4);
    if (year < 0)
        return year;
    if (token.size() <= 2)
        return year < 50 ? year + 2000 : year + 1900;
    if (token.size() == 3)
        return year + 1900;
    return year;
}

// "hh:mm:ss" or "hh:mm"; some mailers write full stops ("14.58.26").
bool ReadTime(const std::string& token, MailDate& date) {
    const char separator = token.find(':') != std::string::npos ? ':' : '.';
    const std::vector<std::string> parts = SplitAt(token, separator);
    if (parts.size() < 2 || parts.size() > 3)
        return false;
    date.hour = Number(parts[0], 2);
    date.minute = Number(parts[1], 2);
    date.second = parts.size() == 3 ? Number(parts[2], 2) : 0;
    return date.hour >= 0 && date.hour < 24 && date.minute >= 0 && date.minute < 60 &&
           date.second >= 0 && date.second < 60;
}

int DaysInMonth(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// The fields after the day name, in the orders mail carries: "21 Dec 2024
// 09:12:42 -0500", "Dec 21 2024 09:12:42 -0500", the asctime order
// "Mar 24 21:23:03 EDT 2007" and the RFC 850 form "19-Nov-82 16:14:55 EST".
DateRead ReadFields(std::vector<std::string> fields, MailDate& date) {
    if (!fields.empty()) {
        std::vector<std::string> parts = SplitAt(fields[0], '-');
        if (parts.size() == 3) {
            fields.erase(fields.begin());
            fields.insert(fields.begin(), parts.begin(), parts.end());
        }
    }
    if (fields.size() < 2)
        return DateRead::Short;
    std::string day = fields[0];
    date.month = MonthNumber(fields[1]);
    if (date.month == 0) {
        date.month = MonthNumber(fields[0]);
        day = fields[1];
    }
    if (date.month == 0)
        return DateRead::NoMonth;
    if (fields.size() < 4)
        return DateRead::Short;
    std::string year = fields[2];
    std::string time = fields[3];
    std::string zone = fields.size() > 4 ? fields[4] : "";
    if (year.find_first_of(":.") != std::string::npos) {
        std::swap(year, time);
        // asctime: the year comes after the zone.
        if (!year.empty() && !IsDigit(year[0]))
            std::swap(year, zone);
    }
    // A zone written against the time ("14:58:26+0800").
    const std::size_t sign = time.find_first_of("+-");
    if (sign != std::string::npos && sign > 0 && zone.empty()) {
        zone = time.substr(sign);
        time.resize(sign);
    }
    if (time.find_first_of(":.") == std::string::npos)
        return DateRead::Short; // the minutes are missing
    date.day = Number(day, 2);
    date.year = FullYear(year);
    if (date.day < 1 || date.year < 0 || !ReadTime(time, date) ||
        date.day > DaysInMonth(date.year, date.month) || !ReadZone(zone, date.zoneMinutes))
        return DateRead::Refused;
    return DateRead::Read;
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
    std::vector<std::string> tokens = SplitDateTokens(ToUpperA(std::string(text)));
    // Text before the day name is skipped ("from host; Tue, ..."); without a
    // day name the date starts at once.
    const auto dayName = std::find_if(tokens.begin(), tokens.end(), IsDayName);
    const bool named = dayName != tokens.end();
    tokens.erase(tokens.begin(), named ? dayName + 1 : tokens.begin());
    MailDate date;
    const DateRead read = ReadFields(std::move(tokens), date);
    if (read == DateRead::Read)
        time64 = UtcInstant(date);
    TraceWriteA(TraceLevelInfo, "strToDate OUT %x", static_cast<std::uint32_t>(time64));
    if (read == DateRead::Refused || (read == DateRead::NoMonth && named))
        return 1;
    return 0;
}
