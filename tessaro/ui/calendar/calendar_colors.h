#pragma once

// What the calendar controls share: the program-wide calendar colours (from the
// skin or built in), the month and weekday names of the user-interface language
// and the reading of a date typed in that language's order.

#include "platform/ui/gdi/gdi_types.h"
#include "tessaro/app_services/localization.h"

#include <array>
#include <string>

class CColorTolvane {
public:
    // With skinLoaded <= 0 the built-in defaults; otherwise the skin object
    // "TolvaneColor" when the skin has it (else the values stay as they were).
    void Initialize(int skinLoaded);

    COLORREF cHighlight = 0xFAFAFA;
    COLORREF cBackground = 0xEBD5CA;
    COLORREF cText = 0x000000;
    COLORREF cHeader = 0xEBD5CA;
};

// The one set of the program, filled by the main window at start-up and after a skin change.
CColorTolvane& GetCalendarColors();

class LocalizedDateNames {
public:
    // Month names and the weekday names starting with Monday.
    LocalizedDateNames();
    // Weekday names starting with firstDay (1 Sunday .. 7 Saturday); none outside that.
    explicit LocalizedDateNames(int firstDay);

    void LoadMonthNames();
    void LoadDayNames(int firstDay);
    // Month 1..12 and day 1..7 (1 = the first day given); empty outside.
    std::u16string GetMonthName(int month) const;
    std::u16string GetDayName(int index) const;

private:
    std::array<std::u16string, 12> cMonths;
    std::array<std::u16string, 7> cDays;
};

// The name glibc's locale of the language gives, or the catalogue's when that
// locale is not installed. month 1..12; weekday 0 Sunday .. 6 Saturday.
std::u16string LocaleMonthName(int language, int month);
std::u16string LocaleDayName(int language, int weekday);

// Day and month from the fixed places of a date text: day first for the
// language codes 2, 3, 4 and 7, month first otherwise.
void ParseLocalizedDayMonth(const std::u16string& text, double* day, double* month);
// The date of a text of at least 10 characters, at 00:00; `valid` false otherwise.
LocalDateTime ParseLocalizedDate(const std::u16string& text);
