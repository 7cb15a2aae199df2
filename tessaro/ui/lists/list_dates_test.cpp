/*
 * Checks the date categories of list texts, the reading back of those texts, and the lifetime of
 * the header hook. The date tests set the language first, because it decides the order of day and
 * month, and the category test also fixes today's date so that its table holds on whatever day it
 * runs. The hook test stands apart and uses only the static hook state of the headers.
 */
#include "tessaro/ui/lists/list_dates.h"

#include "tessaro/ui/lists/header_tolvane.h"
#include "tessaro/ui/lists/list_ctrl_tolvane.h"

#include <gtest/gtest.h>

namespace {

// Fixes today's date for one scope; the destructor brings the real date back, so a later case or
// test does not inherit it.
struct Today {
    explicit Today(LocalDateTime today) { SetListToday(today); }
    ~Today() { SetListToday(std::nullopt); }
};

TEST(ListDates, DateCategoriesCountWeeksFromMondayAndMonthsWithinTheYear) {
    GetLocalization().SetLanguage(1);
    struct Case {
        LocalDateTime today;
        const char16_t* text;
        int message;
    };
    // A mid-week day leaves days of the same week on both sides: Monday the 11th and Saturday the
    // 16th get their weekday names, while Sunday the 10th already belongs to the week before.
    const LocalDateTime wednesday{2024, 3, 13, 0, 0, 0, true};
    const Case cases[] = {
        {wednesday, u"03/13/2024 11:59 PM", 336},
        {wednesday, u"03/12/2024 08:00 AM", 281},
        {wednesday, u"03/11/2024", 1543},  // last Monday: its name
        {wednesday, u"03/10/2024", 264},   // last Sunday: last week
        {wednesday, u"03/03/2024", 279},
        {wednesday, u"03/14/2024", 278},
        {wednesday, u"03/16/2024", 1555},  // Saturday of this week
        {wednesday, u"03/18/2024", 273},
        {wednesday, u"04/20/2024", 272},
        {wednesday, u"07/01/2024", 261},
        {wednesday, u"01/05/2024", 274},
        {wednesday, u"02/05/2024", 263},
        // In December the next January is "After next month"; in January the past December is "Older".
        {{2024, 12, 2, 0, 0, 0, true}, u"01/30/2025", 261},
        {{2024, 1, 30, 0, 0, 0, true}, u"12/01/2023", 274},
    };
    for (const Case& c : cases) {
        Today today(c.today);
        // The label narrows the first ten characters, the date part, so a text in the table must
        // be at least that long.
        EXPECT_EQ(DateCategoryText(c.text), GetLocalizedString(c.message)) << std::string(c.text, c.text + 10);
    }
    EXPECT_EQ(DateCategoryText(u"12/01/20"), u"");
}

TEST(ListDates, ListTextsReadBackWithTheirHourAndHalfOfTheDay) {
    GetLocalization().SetLanguage(1);
    struct Case {
        const char16_t* text;
        int year, month, day, hour, minute;
    };
    const Case cases[] = {
        {u"03/13/2024 12:05 AM", 2024, 3, 13, 0, 5},
        {u"03/13/2024 12:05 PM", 2024, 3, 13, 12, 5},
        {u"03/13/2024 01:30 PM", 2024, 3, 13, 13, 30},
        {u"03/13/2024", 2024, 3, 13, 0, 0},
    };
    for (const Case& c : cases) {
        const LocalDateTime date = ParseListDateText(c.text);
        EXPECT_EQ((std::vector<int>{date.year, date.month, date.day, date.hour, date.minute}),
                  (std::vector<int>{c.year, c.month, c.day, c.hour, c.minute}));
    }
    // Message 832 is the text the lists write for no date; it must read as 1970 and not as an
    // invalid date.
    const LocalDateTime none = ParseListDateText(GetLocalizedString(832));
    EXPECT_EQ(none.year, 1970);
    // Day first in French; written and read back the same way.
    GetLocalization().SetLanguage(2);
    // Day 13 cannot be a month, so a reading that swapped day and month would show here.
    const LocalDateTime written{2024, 3, 13, 9, 41, 0, true};
    const LocalDateTime read = ParseListDateText(GetLocalization().LocalizeDateFormat(written, false));
    EXPECT_EQ((std::vector<int>{read.year, read.month, read.day, read.hour, read.minute}),
              (std::vector<int>{2024, 3, 13, 9, 41}));
    // The language is shared state, so it goes back to 1 for the tests that follow.
    GetLocalization().SetLanguage(1);
}

// The one hook stays while any header is alive.
TEST(HeaderHook, TheHookStaysUntilTheLastHeaderGoes) {
    // A header left over from elsewhere would make the later checks meaningless, so the test stops
    // here.
    ASSERT_FALSE(CHeaderTolvane::HookInstalled());
    {
        auto first = std::make_unique<CHeaderTolvane>();
        auto second = std::make_unique<CHeaderTolvane>();
        EXPECT_TRUE(CHeaderTolvane::HookInstalled());
        first.reset();
        EXPECT_TRUE(CHeaderTolvane::HookInstalled());
    }
    EXPECT_FALSE(CHeaderTolvane::HookInstalled());
}

} // namespace
