#pragma once

// The dates of the item lists: a stored time as the list writes it (the
// localisation's date text), the same text read back for sorting and grouping,
// and the date categories ("Today", "Last week" ...) of a list date text.

#include "tessaro/app_services/localization.h"
#include "tessaro/items/time64_value.h"

#include <optional>
#include <string>

// The local date of a stored time; invalid for 0, all bits set or a time
// without calendar form.
LocalDateTime LocalDateOf(const Time64Value& time);
// The list text of a stored time: date only or date and time; empty outside
// the years the localisation writes.
std::u16string ListDateText(const Time64Value& time, bool dateOnly);
// Whether the current language writes the day first.
bool ListDatesDayFirst();

// Reads a list date text back (seconds 0); "None" gives 1970-01-01 00:00.
LocalDateTime ParseListDateText(const std::u16string& text);
// Day number (days since 1970-01-01) of a date; the weekday of a day number (1 Sunday .. 7 Saturday).
long DayNumber(int year, int month, int day);
int WeekdayOfDay(long dayNumber);

// The date category title of a list date text; empty for a text that is no date.
std::u16string DateCategoryText(const std::u16string& text);
// Today's date for the categories; tests fix it (nothing: the real date).
void SetListToday(std::optional<LocalDateTime> today);
LocalDateTime ListToday();

// Holds today's date while it lives, so a run of categories over a whole list
// reads the clock once, and each day's title once; a run crossing midnight groups
// by the day it began.
class HeldListToday {
public:
    HeldListToday();
    ~HeldListToday();
    HeldListToday(const HeldListToday&) = delete;
    HeldListToday& operator=(const HeldListToday&) = delete;

private:
    std::optional<LocalDateTime> outer_;
};

// The work done so far, for tests that count it: categories worked out,
// readings of today's date and titles read from the catalogue.
struct ListDateWork {
    long categories = 0;
    long todayReadings = 0;
    long titleReadings = 0;
};
ListDateWork ListDateWorkDone();
