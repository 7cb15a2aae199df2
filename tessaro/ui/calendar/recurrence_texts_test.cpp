/*
 * Pins the exact strings and numbers that the recurrence text functions give, in both directions:
 * minutes and patterns into words, and typed words back into minutes. Most tests run a table of
 * cases through one function, while the pattern tests first fill a RecurrencePattern and compare
 * the whole sentence. The fixture supplies the English texts, so a changed word, comma or blank in
 * them fails here.
 */
#include "tessaro/ui/calendar/recurrence_texts.h"

#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

namespace {


class RecurrenceTextsTest : public ::testing::Test {
protected:
    // Google Test makes a new fixture for each test, so this member is constructed before every
    // test body and destroyed after it.
    tessaro::testing::EnglishTexts texts_;
};

// A half can be enough for the larger unit: 5040 of a week's 10080 minutes reads 0,5 weeks and not
// 3,5 days, and 720 of 1440 reads 0,5 days. Yet 30 and 45 stay minutes, although 30 is half an
// hour.
TEST_F(RecurrenceTextsTest, DurationsReadAsTheirLargestFittingUnit) {
    const struct {
        std::int64_t minutes;
        const char16_t* text;
    } cases[] = {
        {90, u"1,5 hours"},   {60, u"1 hour"},       {5040, u"0,5 weeks"}, {45, u"45 minutes"},
        {1, u"1 minute"},     {0, u"0 minutes"},     {75, u"1,25 hours"},  {2880, u"2 days"},
        {10080, u"1 week"},   {20160, u"2 weeks"},   {720, u"0,5 days"},   {30, u"30 minutes"},
        // Far beyond what 32 bits hold once multiplied by 10000: still whole weeks.
        {10080LL * 500000, u"500000 weeks"},
        {10080LL * 1000000 + 5040, u"1000000,5 weeks"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDuration(c.minutes), std::u16string(c.text)) << c.minutes;
}

TEST_F(RecurrenceTextsTest, TypedTimesAndDurations) {
    // Without a colon, one digit is the hour (9 * 60 = 540) and in 930 the last two are minutes (9
    // * 60 + 30 = 570). 12 AM counts as hour 0 and 12 PM as hour 12; 23:59 is accepted and 24:00
    // is not.
    const struct {
        const char16_t* text;
        int minutes;
    } times[] = {{u"9", 540},        {u"930", 570}, {u"9:30 PM", 1290}, {u"12:15 AM", 15}, {u"12:15 PM", 735},
                 {u"24:00", -1},     {u"12345", -1}, {u"", -1},         {u"x", -1},        {u"9:30 X", -1},
                 {u"23:59", 1439}};
    for (const auto& c : times)
        EXPECT_EQ(ParseTime(c.text), c.minutes) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
    // Comma and point both mark decimals, a unit may be one letter, and a bare number means
    // minutes: 1.5d is 1.5 * 1440 = 2160. A unit without a number is refused.
    const struct {
        const char16_t* text;
        std::int64_t minutes;
    } durations[] = {{u"30 minutes", 30}, {u"1,5 hours", 90}, {u"2 w", 20160}, {u"", -1},
                     {u"1,2,3", -1},      {u"45", 45},        {u"123456", -1}, {u"3 x", -1},
                     {u"1.5d", 2160},     {u"h", -1}};
    for (const auto& c : durations)
        EXPECT_EQ(ParseDuration(c.text), c.minutes);
}

struct Described {
    int type;
    std::uint32_t interval;
    // One bit for each weekday: 2 | 8 reads Monday, Wednesday, and 62 = 2 + 4 + 8 + 16 + 32 reads
    // every weekday.
    std::uint32_t mask;
    int startMinutes;
    // Counted from midnight of the start day, so it may pass 1440 when the event ends on a later
    // day.
    int endMinutes;
    int occurrences; // 0: no end
    const char16_t* text;
};

TEST_F(RecurrenceTextsTest, PatternsAreDescribedInOneLine) {
    const Described cases[] = {
        {1, 3, 0, 480, 510, 0, u"Recurrence: Occurs Daily every 3 days effective 1.02.2010 from 08:00 to 08:30"},
        {2, 1, 2 | 8, 540, 600, 10,
         u"Recurrence: Occurs Weekly on Monday, Wednesday effective 1.02.2010, 10 events from 09:00 to 10:00"},
        {1, 1, 62, 540, 600, 0, u"Recurrence: Occurs Daily every weekday effective 1.02.2010 from 09:00 to 10:00"},
        // Three days long: a duration instead of an end time.
        {1, 1, 0, 480, 480 + 3 * 1440, 0, u"Recurrence: Occurs Daily effective 1.02.2010 from 08:00 for 3 days"},
    };
    for (const Described& c : cases) {
        RecurrencePattern pattern;
        pattern.SetRecurrenceType(c.type);
        pattern.SetInterval(c.interval);
        pattern.SetDayOfWeekMask(c.mask);
        pattern.SetStartTime(c.startMinutes / 60, c.startMinutes % 60);
        // A duration can express an end days later, which SetEndTime's hour and minute cannot: the
        // last case gives 4800 - 480 = 4320 minutes, shown as 3 days.
        pattern.SetDuration(c.endMinutes - c.startMinutes);
        DateValue start;
        start.Set(2010, 2, 1);
        pattern.SetPatternStartDate(start);
        if (c.occurrences) {
            pattern.SetNoEnd(false);
            pattern.SetOccurrences(c.occurrences);
        } else {
            pattern.SetNoEnd(true);
        }
        EXPECT_EQ(DescribeRecurrence(pattern), std::u16string(c.text));
    }
}

TEST_F(RecurrenceTextsTest, AnEndEarlierInTheDayThanTheStartIsOnTheNextDay) {
    RecurrencePattern pattern;
    pattern.SetRecurrenceType(1);
    pattern.SetInterval(1);
    pattern.SetStartTime(22, 0);
    pattern.SetEndTime(1, 0);
    DateValue start;
    start.Set(2010, 2, 1);
    pattern.SetPatternStartDate(start);
    pattern.SetNoEnd(true);
    EXPECT_EQ(DescribeRecurrence(pattern), u"Recurrence: Occurs Daily effective 1.02.2010 from 22:00 to 01:00");
}

TEST_F(RecurrenceTextsTest, NamesAndDayChoices) {
    std::u16string text;
    // Both calls append to the same string: a month outside the year leaves its number in
    // brackets, and the next name follows with no separator.
    AppendMonthName(text, 13);
    AppendInstanceName(text, 5);
    EXPECT_EQ(text, u"[13]Last");
    EXPECT_EQ(DayChoiceIndex(32), 8);
    EXPECT_EQ(DayChoiceIndex(62), 1);
    EXPECT_EQ(DayChoiceIndex(3), -1);
    EXPECT_EQ(DayChoiceMask(-1), 0u);
    EXPECT_EQ(FormatDate([] { DateValue d; d.Set(2010, 3, 5); return d; }()), u"5.03.2010");
    EXPECT_EQ(FormatTime(1500), u"01:00");
}

} // namespace
