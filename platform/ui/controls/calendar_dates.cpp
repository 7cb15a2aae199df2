/*
 * Turns SYSTEMTIME dates into day numbers and back, and steps and compares them by month and
 * weekday with std::chrono. DayOf is the checked way in: it refuses impossible dates, while the
 * other functions take their Day as it comes. Month steps move a year_month first and choose the
 * day afterwards, so a short month can't spill into the next. DayRange uses the same conversions
 * for its limits.
 */
#include "platform/ui/controls/calendar_dates.h"

#include "platform/ui/controls/calendar_messages.h"

namespace platform {
namespace {

using namespace std::chrono;

// Only DayOf applies these bounds. Month steps don't, so one month after December 9999 is January
// 10000.
constexpr int FirstYear = 1601;
constexpr int LastYear = 9999;

constexpr const char16_t* MonthNames[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                          u"July",    u"August",   u"September", u"October", u"November", u"December"};
constexpr const char16_t* WeekdayNames[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                            u"Thursday", u"Friday", u"Saturday"};

} // namespace

std::optional<Day> DayOf(const SYSTEMTIME& time) {
    if (time.wYear < FirstYear || time.wYear > LastYear)
        return std::nullopt;
    const year_month_day date{year{time.wYear}, month{time.wMonth}, day{time.wDay}};
    // 30 February or month 13 can be built but is not ok(); it has to be caught here, since the
    // conversion to sys_days doesn't check.
    if (!date.ok())
        return std::nullopt;
    return sys_days{date};
}

SYSTEMTIME SystemTimeOf(Day value) {
    const year_month_day date{value};
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(static_cast<int>(date.year()));
    time.wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
    time.wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
    time.wDayOfWeek = static_cast<WORD>(weekday{value}.c_encoding());
    return time;
}

SYSTEMTIME WithTimeOf(Day value, const SYSTEMTIME& time) {
    SYSTEMTIME result = SystemTimeOf(value);
    result.wHour = time.wHour;
    result.wMinute = time.wMinute;
    result.wSecond = time.wSecond;
    return result;
}

Day FirstOfMonth(Day value, int months) {
    const year_month_day date{value};
    // The carry into the year comes from year_month: November 2023 plus 3 is February 2024.
    return sys_days{(year_month{date.year(), date.month()} + std::chrono::months{months}) / 1};
}

Day SameDayMonthsAway(Day value, int months) {
    const year_month_day date{value};
    const year_month target = year_month{date.year(), date.month()} + std::chrono::months{months};
    const year_month_day_last last{target / std::chrono::last};
    // 31 January 2023 plus one month takes min(31, 28), so 28 February. Stepping back gives 28
    // January, so the steps don't always undo each other.
    return sys_days{target / std::min(date.day(), last.day())};
}

int DaysInMonth(Day value) {
    const year_month_day date{value};
    return static_cast<int>(static_cast<unsigned>(year_month_day_last{date.year() / date.month() / last}.day()));
}

int DayOfMonth(Day value) {
    return static_cast<int>(static_cast<unsigned>(year_month_day{value}.day()));
}

int WeekdayFromMonday(Day value) {
    return static_cast<int>(weekday{value}.iso_encoding()) - 1;
}

// Days don't count: 31 January to 1 February is 1. November 2023 to February 2024 is 12 + 2 - 11 =
// 3; an earlier `to` gives a negative result.
int MonthsBetween(Day from, Day to) {
    const year_month_day a{from};
    const year_month_day b{to};
    return (static_cast<int>(b.year()) - static_cast<int>(a.year())) * 12 +
           static_cast<int>(static_cast<unsigned>(b.month())) - static_cast<int>(static_cast<unsigned>(a.month()));
}

Day DayRange::Clamped(Day day) const {
    if (min && day < *min)
        return *min;
    if (max && day > *max)
        return *max;
    return day;
}

std::optional<DayRange> DayRange::FromLimits(DWORD flags, const SYSTEMTIME* limits) {
    if (flags == 0)
        return DayRange{};
    if (limits == nullptr)
        return std::nullopt;
    DayRange range;
    // Assigns and tests at once. The minimum is always entry 0 and the maximum entry 1, and an
    // entry without its flag is not read.
    if ((flags & GDTR_MIN) != 0 && !(range.min = DayOf(limits[0])))
        return std::nullopt;
    if ((flags & GDTR_MAX) != 0 && !(range.max = DayOf(limits[1])))
        return std::nullopt;
    if (range.min && range.max && *range.min > *range.max)
        return std::nullopt;
    return range;
}

// Writes both entries whatever is set, so `limits` needs room for two; a missing limit is zeroed.
DWORD DayRange::ToLimits(SYSTEMTIME* limits) const {
    limits[0] = min ? SystemTimeOf(*min) : SYSTEMTIME{};
    limits[1] = max ? SystemTimeOf(*max) : SYSTEMTIME{};
    return (min ? GDTR_MIN : 0) | (max ? GDTR_MAX : 0);
}

std::u16string MonthName(int month) {
    // Wraps any number into the table: 13 gives January, and 0 gives (-1 + 12) % 12 = 11,
    // December.
    return MonthNames[((month - 1) % 12 + 12) % 12];
}

std::u16string WeekdayName(int weekday) {
    return WeekdayNames[(weekday % 7 + 7) % 7];
}

std::u16string DecimalText(int value, int digits) {
    std::string text = std::to_string(value);
    // Only pads, never cuts: 7 to two digits is "07", but 2024 stays "2024".
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, static_cast<std::size_t>(digits) - text.size(), '0');
    return std::u16string(text.begin(), text.end());
}

} // namespace platform
