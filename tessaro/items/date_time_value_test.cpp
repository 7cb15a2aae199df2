/*
 * Checks calendar arithmetic, ordering and time-scale conversions against fixed dates and numbers.
 * Tests build values from calendar fields, MAPI minutes, seconds since 1970 or FILETIME, then read
 * them back as fields, ISO text or another scale. The one state they share is the process-wide TZ
 * setting, which the fixture resets before each test, so the test that switches zones cannot
 * affect later ones. Table-driven tests stream the failing row into the message.
 */
#include "tessaro/items/date_time_value.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Local-time conversions follow TZ; pin it so the expectations hold anywhere.
class DateTimeValueTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The zone lives in the process environment, so an earlier test's choice would still hold
        // here; tzset then makes the C run time read the new value.
        setenv("TZ", "UTC", 1);
        tzset();
    }
};

} // namespace

// The no-end value and the plain midnight of the same day must stay distinguishable. 0x5AE97B40 is
// 1525250880 minutes, exactly 1059202 days after 1601-01-01, which is 4500-12-31 at 00:00.
TEST_F(DateTimeValueTest, NoEndMapiValueKeepsItsFlagBothWays) {
    const DateValue noEnd(MapiMinutesNoEnd);
    EXPECT_TRUE(noEnd.IsValid());
    EXPECT_TRUE(noEnd.IsOpenEnd());
    EXPECT_EQ(noEnd.GetYear(), 4500);
    EXPECT_EQ(noEnd.GetMonth(), 12);
    EXPECT_EQ(noEnd.GetDay(), 31);
    EXPECT_EQ(noEnd.ToMapiMinutes(), MapiMinutesNoEnd);

    const DateValue lastDay(0x5AE97B40u);
    EXPECT_TRUE(lastDay.IsValid());
    EXPECT_FALSE(lastDay.IsOpenEnd());
    // Equality goes through OrderingKey, so the open-end flag plays no part in it; code that needs
    // to tell the two apart must ask IsOpenEnd.
    EXPECT_EQ(lastDay, noEnd);
    EXPECT_EQ(lastDay.ToMapiMinutes(), 0x5AE97B40u);
}

// Runs in a zone with a real UTC offset, because under UTC an unwanted shift would be zero and go
// unnoticed.
TEST_F(DateTimeValueTest, MapiMinutesConvertWithoutTimeZoneShift) {
    setenv("TZ", "America/New_York", 1);
    tzset();
    DateTimeValue value(2010, 3, 7, 8, 5, 0);
    const std::uint32_t minutes = value.ToMapiMinutes();
    const DateTimeValue back(minutes);
    EXPECT_EQ(back.ToIsoText(), "20100307T080500");
    EXPECT_EQ(MapiMinutesToMinutesOfDay(minutes), 8u * 60 + 5);
    EXPECT_EQ(DateValue(0u).GetYear(), 1601);
    // 2010-03-07 is 149449 days after 1601-01-01, and 149449 * 1440 = 215206560.
    EXPECT_EQ(DateTimeValue(2010, 3, 7).ToMapiMinutes(), 215206560u);
    EXPECT_EQ(DateValue(0u).ToMapiMinutes(), 0u);
}

TEST_F(DateTimeValueTest, DayOfWeekAndMonthLengths) {
    struct Case {
        int year, month, day, weekday, daysInMonth;
    };
    // Weekdays count from 0 = Sunday, so Saturday 2000-01-01 is 6. The February rows cover the
    // century rule: 2000 has 29 days because 400 divides it, 1900 has 28.
    const Case cases[] = {
        {2000, 1, 1, 6, 31},  {2000, 3, 1, 3, 31}, {1900, 3, 1, 4, 31}, {2000, 2, 1, 2, 29},
        {2004, 2, 10, 2, 29}, {1900, 2, 1, 4, 28}, {2001, 2, 1, 4, 28}, {2010, 4, 30, 5, 30},
    };
    for (const Case& c : cases) {
        DateValue date;
        date.Set(c.year, c.month, c.day);
        EXPECT_EQ(date.GetDayOfWeek(), c.weekday) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(date.GetDaysInMonth(), c.daysInMonth) << c.year << "-" << c.month;
    }
}

// Set keeps a day the month lacks, and the reading methods cut it down. February 2001 ends on 28,
// and (28 - 1) / 7 = 3 matches the expected zero-based week; day 0 yields -1 instead of a week.
TEST_F(DateTimeValueTest, DayBeyondTheMonthIsClampedOnReading) {
    DateValue date;
    date.Set(2001, 2, 31);
    EXPECT_EQ(date.GetDayInMonth(), 28);
    EXPECT_EQ(date.GetWeekOfMonth(), 3);
    date.Set(2001, 2, 0);
    EXPECT_EQ(date.GetWeekOfMonth(), -1);
}

TEST_F(DateTimeValueTest, CalendarArithmetic) {
    struct Case {
        int year, month, day;
        int addDays, addMonths;
        int wantYear, wantMonth, wantDay;
    };
    // Each row uses one kind of step and passes 0 to the other, so a zero step must also leave the
    // date alone. Going back 11 months from November 2000 lands in December 1999, and 19 months on
    // from June 2000 lands in January 2002.
    const Case cases[] = {
        {2000, 12, 31, 1, 0, 2001, 1, 1},  {2000, 3, 1, -1, 0, 2000, 2, 29},
        {2000, 1, 31, 0, 1, 2000, 2, 31},  {2001, 1, 1, -1, 0, 2000, 12, 31},
        {2000, 1, 1, 366, 0, 2001, 1, 1},  {2000, 11, 15, 0, -11, 1999, 12, 15},
        {2000, 6, 15, 0, 19, 2002, 1, 15}, {2004, 3, 1, -366, 0, 2003, 3, 1},
    };
    for (const Case& c : cases) {
        DateValue date;
        date.Set(c.year, c.month, c.day);
        date.AddDays(c.addDays);
        date.AddMonths(c.addMonths);
        EXPECT_EQ(date.GetYear(), c.wantYear) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(date.GetMonth(), c.wantMonth) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(date.GetDay(), c.wantDay) << c.year << "-" << c.month << "-" << c.day;
    }
    // AddMonths leaves the stored day at 31, so GetDay gives 31 for February while GetDayInMonth
    // gives 29. A later step into a longer month can thus still use the original day.
    DateValue shifted;
    shifted.Set(2000, 1, 31);
    shifted.AddMonths(1);
    EXPECT_EQ(shifted.GetDayInMonth(), 29);

    // A date that was never set stays all zero under arithmetic, so it cannot turn into a
    // plausible date by accident.
    DateValue invalid;
    invalid.AddDays(10);
    invalid.AddMonths(3);
    EXPECT_EQ(invalid.GetYear(), 0);
    EXPECT_EQ(invalid.GetMonth(), 0);
    EXPECT_EQ(invalid.GetDay(), 0);
}

TEST_F(DateTimeValueTest, NthWeekdayOfMonth) {
    DateValue march2010;
    march2010.Set(2010, 3, 15);
    struct Case {
        std::uint32_t mask;
        int n, day;
    };
    // 1 March 2010 is a Monday, so mask 0x02 meets days 1, 8, 15, 22 and 29. With several bits the
    // matching days are counted together: 0x41 (Saturday and Sunday) gives 6, then 7, and 0x3E
    // (Monday to Friday) has its last match on 31. An empty mask or an n outside 1 to 5 gives 0.
    const Case cases[] = {
        {0x02, 1, 1}, {0x02, 5, 29}, {0x02, 4, 22}, {0, 1, 0},    {0x02, 6, 0},
        {0x02, 0, 0}, {0x3E, 5, 31}, {0x41, 1, 6},  {0x41, 2, 7},
    };
    for (const Case& c : cases)
        EXPECT_EQ(march2010.GetNthWeekdayOfMonth(c.mask, c.n), c.day) << c.mask << " " << c.n;
}

// The year must outweigh month, day and hour, and the order must hold for dates before 1970 and
// far beyond it.
TEST_F(DateTimeValueTest, OrderingAcrossYearsAndCenturies) {
    EXPECT_TRUE(DateTimeValue(2010, 12, 31, 23, 0, 0) <= DateTimeValue(2011, 1, 1, 0, 0, 0));
    EXPECT_FALSE(DateTimeValue(2010, 12, 31, 23, 0, 0) >= DateTimeValue(2011, 1, 1, 0, 0, 0));
    EXPECT_TRUE(DateTimeValue(1960, 5, 1) <= DateTimeValue(2150, 1, 1));
    DateValue earlier, later;
    earlier.Set(1960, 12, 31);
    later.Set(2150, 1, 1);
    EXPECT_TRUE(earlier < later);
    EXPECT_FALSE(later <= earlier);

    DateTimeValue result;
    DateTimeValue::Earlier(DateTimeValue(2011, 1, 1), DateTimeValue(2010, 1, 1), result);
    EXPECT_EQ(result.GetDate().GetYear(), 2010);
    DateTimeValue::Later(DateTimeValue(2011, 1, 1), DateTimeValue(2010, 1, 1), result);
    EXPECT_EQ(result.GetDate().GetYear(), 2011);
}

TEST_F(DateTimeValueTest, TimeOfDayCarriesIntoTheNextDay) {
    struct Case {
        TimeValue time;
        const char* iso;
    };
    const Case cases[] = {{TimeValue(24, 0, 0), "20101001T000000"},
                          {TimeValue(25, 1, 1), "20101001T010101"},
                          {TimeValue(0, 59, 59), "20100930T005959"}};
    for (const Case& c : cases) {
        DateTimeValue value(2010, 9, 30);
        value.SetTimeOfDay(c.time);
        EXPECT_EQ(value.ToIsoText(), c.iso);
    }
    // 23:30 plus 40 minutes is 00:10 on 1 January, and 1440 more minutes make it 2 January. The 15
    // seconds are dropped, since the result is in whole minutes.
    DateTimeValue value(2010, 12, 31, 23, 30, 15);
    value.AddMinutes(40 + 1440);
    EXPECT_EQ(value.ToIsoText(), "20110102T001000");
    EXPECT_EQ(DateTimeValue(2010, 3, 7, 8, 5, 9).ToIsoText(), "20100307T080509");
}

TEST_F(DateTimeValueTest, Time64OutsideTheCalendarRangeIsNotValid) {
    // 3000-12-31 19:59:58 UTC, the last value with a local calendar form in any zone.
    constexpr std::int64_t lastCalendarTime = 32'535'201'598;
    // One value just below and one just above the accepted range; both give an invalid date and a
    // date part of 0.
    for (std::int64_t value : {std::int64_t{-1}, lastCalendarTime + 1}) {
        EXPECT_FALSE(DateValue(Time64Value(value)).IsValid()) << value;
        EXPECT_FALSE(DateTimeValue(Time64Value(value)).IsValid()) << value;
        EXPECT_EQ(Time64Value(value).GetDatePart(), 0) << value;
    }
    EXPECT_TRUE(DateValue(Time64Value(lastCalendarTime)).IsValid());
}

// 08:05:09 is 29109 seconds, so 1267949109 has its midnight at 1267920000. The trip through MAPI
// minutes loses the 9 seconds and ends at 1267949100.
TEST_F(DateTimeValueTest, Time64RoundTripsThroughCalendarFields) {
    const Time64Value value(2010, 3, 7, 8, 5, 9);
    EXPECT_EQ(value.Get(), 1267949109);
    EXPECT_EQ(DateTimeValue(value).ToIsoText(), "20100307T080509");
    EXPECT_EQ(value.GetDatePart(), 1267920000);
    EXPECT_EQ(DateValue(value).ToTime64(), 1267920000);

    Time64Value fromMinutes;
    fromMinutes.FromMapiMinutes(DateTimeValue(2010, 3, 7, 8, 5, 0).ToMapiMinutes());
    EXPECT_EQ(fromMinutes.Get(), 1267949100);

    FILETIME fileTime{};
    DateValue date(value);
    ASSERT_TRUE(date.ToFileTime(&fileTime));
    EXPECT_FALSE(date.ToFileTime(nullptr));
    DateValue copy;
    copy.SetFromFileTime(fileTime);
    EXPECT_EQ(copy, date);
    // SetFromFileTime fills in year, month and day only. The copy therefore equals the date while
    // still reporting itself invalid, as a default-constructed value does.
    EXPECT_FALSE(copy.IsValid()) << "flags stay as they were";
    // With the top bit set the tick count is beyond what Windows converts to a calendar date, and
    // the fields fall back to zero.
    copy.SetFromFileTime(FILETIME{0, 0x80000000u});
    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(copy.GetYear(), 0);
}
