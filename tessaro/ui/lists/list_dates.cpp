/*
 * Works with the date texts of list rows: writes a time as text, reads such a text back into a
 * date, and names the category a day falls in relative to today. DateCategoryText reads the date
 * part, asks ListToday for the current day and leaves the choice of title to DayCategoryText,
 * which compares day numbers counted from 1970-01-01. While a HeldListToday lives, today stays
 * fixed and each day's title is kept in a shared map. The file-level counters record how often
 * today, titles and categories were worked out.
 */
#include "tessaro/ui/lists/list_dates.h"

#include "tessaro/ui/lists/lists_shared.h"

#include <ctime>
#include <unordered_map>

namespace {

using lists_shared::MessageNone;
// Set through SetListToday; while empty, ListToday reads the clock.
std::optional<LocalDateTime> gToday;
std::optional<LocalDateTime> gHeldToday;
// While today is held, each day's title once worked out: a sorted list has many rows a day.
std::unordered_map<long, std::u16string> gHeldTitles;
ListDateWork gWork;

// Gives -1 at a non-digit, but stops quietly at the end of the text, so a start past the end
// yields 0.
int Digits(const std::u16string& text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count && i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return -1;
        value = value * 10 + (text[i] - u'0');
    }
    return value;
}

// Day, month and year of the date part; false when it is no date.
bool ReadDatePart(const std::u16string& text, LocalDateTime& date) {
    if (text.size() < 10)
        return false;
    // The places are fixed: two digits at 0, two at 3, four at 6. The separators between them are
    // not looked at.
    const int first = Digits(text, 0, 2);
    const int second = Digits(text, 3, 2);
    const int year = Digits(text, 6, 4);
    if (first < 0 || second < 0 || year < 0)
        return false;
    // "03.04.2024" is 3 April when the day comes first, otherwise March 4.
    date.day = ListDatesDayFirst() ? first : second;
    date.month = ListDatesDayFirst() ? second : first;
    date.year = year;
    date.valid = date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31;
    return date.valid;
}

// Weekday names of the catalogue, Sunday first.
constexpr int WeekdayMessages[7] = {1557, 1543, 1560, 1571, 1559, 1539, 1555};

struct Civil {
    int year;
    int month;
    int day;
};

// The inverse of DayNumber. Years are counted from March, which puts the leap day at the end of a
// year; January and February therefore get one year added back.
Civil CivilOf(long days) {
    days += 719468;
    // Division truncates toward zero, so negative values are shifted first to round down.
    const long era = (days >= 0 ? days : days - 146096) / 146097;
    const long doe = days - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return {static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0)), month, day};
}

} // namespace

bool ListDatesDayFirst() {
    const int language = GetLocalization().GetLanguage();
    return language == 2 || language == 3 || language == 4 || language == 7;
}

LocalDateTime LocalDateOf(const Time64Value& time) {
    const std::int64_t value = time.Get();
    // Both values count as no time.
    if (value == 0 || value == -1)
        return {};
    const std::time_t seconds = static_cast<std::time_t>(value);
    std::tm local{};
    if (localtime_r(&seconds, &local) == nullptr)
        return {};
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, true};
}

std::u16string ListDateText(const Time64Value& time, bool dateOnly) {
    return GetLocalization().LocalizeDateFormat(LocalDateOf(time), dateOnly);
}

LocalDateTime ParseListDateText(const std::u16string& text) {
    // Tested before the date part is read, so that rows without a date get a valid, sortable
    // value.
    if (text == GetLocalizedString(MessageNone))
        return {1970, 1, 1, 0, 0, 0, true};
    LocalDateTime date;
    if (!ReadDatePart(text, date))
        return date;
    if (text.size() > 11)
        date.hour = Digits(text, 11, 2) < 0 ? 0 : Digits(text, 11, 2);
    if (text.size() > 14)
        date.minute = Digits(text, 14, 2) < 0 ? 0 : Digits(text, 14, 2);
    // Twelve-hour clock: 12 AM becomes 0, 12 PM stays 12, 3 PM becomes 15.
    if (text.size() > 17) {
        if (text[17] == u'P' && date.hour != 12)
            date.hour += 12;
        else if (text[17] == u'A' && date.hour == 12)
            date.hour = 0;
    }
    return date;
}

// Days since 1970-01-01, negative before it. For that day itself the year becomes 1969, era 4, yoe
// 369, doy 306 and doe 135080; 584388 + 135080 - 719468 gives 0.
long DayNumber(int year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const long era = (year >= 0 ? year : year - 399) / 400;
    const long yoe = year - era * 400;
    const long doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int WeekdayOfDay(long dayNumber) {
    // 1970-01-01 was a Thursday (5).
    const long shifted = (dayNumber + 4) % 7;
    // The second remainder keeps days before 1970 in range: day -5 gives -1, then 6, so 7, a
    // Saturday.
    return static_cast<int>((shifted + 7) % 7) + 1;
}

void SetListToday(std::optional<LocalDateTime> today) {
    gToday = today;
}

// A held day wins over a set one, and that over the clock; returning a held day is not counted as
// a reading.
LocalDateTime ListToday() {
    if (gHeldToday)
        return *gHeldToday;
    ++gWork.todayReadings;
    if (gToday)
        return *gToday;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0, 0, 0, true};
}

// A nested holder takes over the day already held, so the outermost one decides it.
HeldListToday::HeldListToday() : outer_(gHeldToday) {
    gHeldToday = ListToday();
}

HeldListToday::~HeldListToday() {
    gHeldToday = outer_;
    // The titles are relative to the held day, so they must go once nothing is held.
    if (!gHeldToday)
        gHeldTitles.clear();
}

ListDateWork ListDateWorkDone() {
    return gWork;
}

namespace {

std::u16string DayCategoryText(const LocalDateTime& date, const LocalDateTime& today) {
    ++gWork.titleReadings;
    const long d = DayNumber(date.year, date.month, date.day);
    const long t = DayNumber(today.year, today.month, today.day);
    const int weekday = WeekdayOfDay(t);
    // Weeks run Monday to Sunday: n is the days to next Monday, m the days back to last Sunday. On
    // a Wednesday (4) n is 5 and m is 3.
    const long n = weekday == 1 ? 1 : 9 - weekday;
    const long m = weekday == 1 ? 7 : weekday - 1;
    const auto weekdayName = [&] { return GetLocalizedString(WeekdayMessages[WeekdayOfDay(d) - 1]); };
    // No month is longer than 31 days, so this always lands early in the next month.
    const Civil next = CivilOf(DayNumber(today.year, today.month, 1) + 31);
    const Civil previous = CivilOf(DayNumber(today.year, today.month, 1) - 1);
    // The tests go from near to far and each relies on those before it. From a Wednesday, t+2 to
    // t+4 get weekday names, t+5 to t+11 message 273.
    if (d > t) {
        if (d == t + 1)
            return GetLocalizedString(278);
        if (d < t + n)
            return weekdayName();
        if (d < t + n + 7)
            return GetLocalizedString(273);
        if (d < t + n + 14)
            return GetLocalizedString(280);
        if (d < t + n + 21)
            return GetLocalizedString(277);
        if (date.year == today.year && date.month == today.month)
            return GetLocalizedString(265);
        // The month number of next month within this year: December has none.
        if (date.year == today.year && next.year == today.year && date.month == next.month)
            return GetLocalizedString(272);
        return GetLocalizedString(261);
    }
    if (d == t)
        return GetLocalizedString(336);
    if (d == t - 1)
        return GetLocalizedString(281);
    if (d > t - m)
        return weekdayName();
    if (d > t - (m + 7))
        return GetLocalizedString(264);
    if (d > t - (m + 14))
        return GetLocalizedString(279);
    if (d > t - (m + 21))
        return GetLocalizedString(276);
    if (date.year == today.year && date.month == today.month)
        return GetLocalizedString(262);
    // In January the previous month lies in another year, so December days get message 274.
    if (date.year == today.year && previous.year == today.year && date.month == previous.month)
        return GetLocalizedString(263);
    return GetLocalizedString(274);
}

} // namespace

std::u16string DateCategoryText(const std::u16string& text) {
    ++gWork.categories;
    LocalDateTime date;
    if (!ReadDatePart(text, date))
        return {};
    const LocalDateTime today = ListToday();
    // Without a held day, today may change between calls, so no title is kept.
    if (!gHeldToday)
        return DayCategoryText(date, today);
    const long day = DayNumber(date.year, date.month, date.day);
    auto known = gHeldTitles.find(day);
    if (known == gHeldTitles.end())
        known = gHeldTitles.emplace(day, DayCategoryText(date, today)).first;
    return known->second;
}
