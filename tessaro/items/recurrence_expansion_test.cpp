/*
 * Checks how a recurrence pattern expands into concrete occurrences within a time window. The
 * tests build a pattern through its setters, complete it with UpdateRange, adjust the rule or its
 * exceptions, and compare the expanded start times with expected texts. Dates are chosen so that
 * month lengths, weekday masks, window edges, moved occurrences and extreme intervals decide the
 * result. One test sends the pattern through Encode and Decode first, because decoding is what
 * sorts out exceptions moved before the series.
 */
#include "tessaro/items/recurrence_pattern.h"

#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

// Fixes the process time zone to UTC, so that the expected clock times do not depend on the
// machine; tzset makes the C library pick up the changed variable.
class RecurrenceExpansionTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    static DateValue Date(int year, int month, int day) {
        DateValue date;
        date.Set(year, month, day);
        return date;
    }

    static std::unique_ptr<RecurrencePattern>
    Pattern(int type, const DateValue& start, int hour = 9, int minute = 0, int duration = 60) {
        // The order of calls matters: the type decides which later setters are accepted, and
        // SetDuration adds to the start time already stored. With the defaults, 9:00 plus 60
        // minutes gives an end of 10:00.
        auto pattern = std::make_unique<RecurrencePattern>();
        pattern->Reset();
        pattern->SetRecurrenceType(type);
        pattern->SetPatternStartDate(start);
        pattern->SetStartTime(hour, minute);
        pattern->SetDuration(duration);
        pattern->SetNoEnd(true);
        pattern->UpdateRange(true);
        return pattern;
    }

    // Moves the occurrence that starts at `original` to [start, end).
    static RecurrenceException* Move(RecurrencePattern& pattern, const DateTimeValue& original,
                                     const DateTimeValue& start, const DateTimeValue& end) {
        // The pattern owns the returned object and files it under midnight of the original day, so
        // an occurrence of 2 March 9:00 is keyed by 2 March 0:00 whatever its new start is.
        RecurrenceException* changed = pattern.AddException(original.ToMapiMinutes());
        changed->SetStartDateTime(start.ToMapiMinutes());
        changed->SetEndDateTime(end.ToMapiMinutes());
        return changed;
    }

    // Occurrence starts as "YYYYMMDDTHHMMSS" texts, in list order.
    static std::vector<std::string> Expand(RecurrencePattern& pattern, const Time64Value& start,
                                           const Time64Value& stop) {
        std::vector<OccurrenceSlot> slots;
        EXPECT_EQ(pattern.GetEventList(start, stop, slots), 0);
        std::vector<std::string> texts;
        // Thirteen characters keep the date, the T, the hour and the minute, and drop the seconds:
        // 20100301T090000 becomes 20100301T0900.
        for (const OccurrenceSlot& slot : slots)
            texts.push_back(DateTimeValue(slot.start).ToIsoText().substr(0, 13));
        return texts;
    }
};

using Starts = std::vector<std::string>;

} // namespace

// With a step of two days the walk reaches 9 March; the next candidate, 11 March, lies past the
// stop at midnight of 10 March.
TEST_F(RecurrenceExpansionTest, DailyEverySecondDayStopsBeforeTheStopDate) {
    auto pattern = Pattern(RecurrencePattern::Daily, Date(2010, 3, 1));
    pattern->SetInterval(2);
    EXPECT_EQ(Expand(*pattern, Time64Value(2010, 3, 1), Time64Value(2010, 3, 10)),
              (Starts{"20100301T0900", "20100303T0900", "20100305T0900", "20100307T0900",
                      "20100309T0900"}));
}

TEST_F(RecurrenceExpansionTest, WeeklyWithDayMaskSkipsDaysBeforeTheStart) {
    auto pattern = Pattern(RecurrencePattern::Weekly, Date(2010, 3, 3));
    // Bit 0 stands for Sunday, so 0x2A (bits 1, 3 and 5) selects Monday, Wednesday and Friday. The
    // series starts on Wednesday 3 March, hence Monday 1 March is not listed although the window
    // covers it.
    pattern->SetDayOfWeekMask(0x2A);
    EXPECT_EQ(Expand(*pattern, Time64Value(2010, 2, 1), Time64Value(2010, 3, 13)),
              (Starts{"20100303T0900", "20100305T0900", "20100308T0900", "20100310T0900",
                      "20100312T0900"}));

    // Weeks are counted from the one that holds the start date: the week of 3 March is used, the
    // week of 8 March is skipped, and the series goes on with Monday 15 March.
    pattern->SetInterval(2);
    EXPECT_EQ(Expand(*pattern, Time64Value(2010, 3, 1), Time64Value(2010, 3, 20)),
              (Starts{"20100303T0900", "20100305T0900", "20100315T0900", "20100317T0900",
                      "20100319T0900"}));
}

TEST_F(RecurrenceExpansionTest, MonthlyOnTheThirtyFirst) {
    auto pattern = Pattern(RecurrencePattern::MonthlyOnDay, Date(2010, 1, 31));
    // Day 31 is cut to the length of shorter months instead of skipping them, so February gives
    // the 28th, or the 29th in 2012, and later months return to the 31st.
    pattern->SetDayOfMonth(31);
    EXPECT_EQ(Expand(*pattern, Time64Value(2010, 1, 1), Time64Value(2010, 5, 1)),
              (Starts{"20100131T0900", "20100228T0900", "20100331T0900", "20100430T0900"}));
    auto leap = Pattern(RecurrencePattern::MonthlyOnDay, Date(2012, 1, 31));
    leap->SetDayOfMonth(31);
    EXPECT_EQ(Expand(*leap, Time64Value(2012, 1, 1), Time64Value(2012, 4, 1)),
              (Starts{"20120131T0900", "20120229T0900", "20120331T0900"}));
}

TEST_F(RecurrenceExpansionTest, LastWorkingDayOfEachMonth) {
    auto pattern = Pattern(RecurrencePattern::MonthlyOnNthWeekday, Date(2010, 1, 1));
    // 0x3E covers Monday to Friday and instance 5 means the last match. 31 January 2010 is a
    // Sunday, so the last working day is Friday the 29th.
    pattern->SetDayOfWeekMask(0x3E);
    pattern->SetInstance(5);
    EXPECT_EQ(Expand(*pattern, Time64Value(2010, 1, 1), Time64Value(2010, 5, 1)),
              (Starts{"20100129T0900", "20100226T0900", "20100331T0900", "20100430T0900"}));

    // The fourth Thursday (0x10 is bit 4) of November. No month is set, and the expected dates
    // still fall in November, the month of the start date.
    auto yearly = Pattern(RecurrencePattern::YearlyOnNthWeekday, Date(2010, 11, 1));
    yearly->SetDayOfWeekMask(0x10);
    yearly->SetInstance(4);
    EXPECT_EQ(Expand(*yearly, Time64Value(2010, 1, 1), Time64Value(2013, 1, 1)),
              (Starts{"20101125T0900", "20111124T0900", "20121122T0900"}));
}

TEST_F(RecurrenceExpansionTest, CountedSeriesWithADeletedOccurrence) {
    auto pattern = Pattern(RecurrencePattern::Daily, Date(2010, 3, 1));
    pattern->SetOccurrences(5);
    // A deleted day still uses up one of the five occurrences. The end date is therefore 5 March,
    // four texts are listed, and Iterate still returns 5.
    pattern->AddDeletedInstance(DateValue(Date(2010, 3, 2)).ToMapiMinutes());
    pattern->UpdateRange(true);
    EXPECT_EQ(pattern->GetPatternEndDate(), Date(2010, 3, 5));
    EXPECT_EQ(Expand(*pattern, Time64Value(2010, 2, 1), Time64Value(2010, 4, 1)),
              (Starts{"20100301T0900", "20100303T0900", "20100304T0900", "20100305T0900"}));
    EXPECT_EQ(pattern->Iterate(Time64Value(-1), Time64Value(-1), nullptr, nullptr), 5);
}

// The end date is inclusive: the 9:00 occurrence of 4 March belongs to the series although it
// starts after midnight of that date.
TEST_F(RecurrenceExpansionTest, SeriesEndingOnADateIncludesThatDate) {
    auto pattern = Pattern(RecurrencePattern::Daily, Date(2010, 3, 1));
    pattern->SetPatternEndDate(Date(2010, 3, 4));
    pattern->UpdateRange(true);
    EXPECT_EQ(Expand(*pattern, Time64Value(2010, 1, 1), Time64Value(2011, 1, 1)),
              (Starts{"20100301T0900", "20100302T0900", "20100303T0900", "20100304T0900"}));
}

TEST_F(RecurrenceExpansionTest, WindowEdges) {
    struct Case {
        const char* name;
        int hour, minute, duration;
        Starts expected;
    };
    // The window runs from 10 March 0:00 to 12 March 0:00. An occurrence of 9 March at 23:00
    // lasting 120 minutes reaches into it, and one from 22:00 that ends exactly at its start is
    // still listed. A start at 12 March 0:00 is not.
    const Case cases[] = {
        {"starts the day before, ends inside",
         23,
         0,
         120,
         {"20100309T2300", "20100310T2300", "20100311T2300"}},
        {"ends exactly at the window start",
         22,
         0,
         120,
         {"20100309T2200", "20100310T2200", "20100311T2200"}},
        {"starts at the stop date is outside", 0, 0, 60, {"20100310T0000", "20100311T0000"}},
    };
    for (const Case& c : cases) {
        auto pattern =
            Pattern(RecurrencePattern::Daily, Date(2010, 3, 1), c.hour, c.minute, c.duration);
        EXPECT_EQ(Expand(*pattern, Time64Value(2010, 3, 10), Time64Value(2010, 3, 12)), c.expected)
            << c.name;
    }
}

TEST_F(RecurrenceExpansionTest, ChangedOccurrenceKeepsItsPlaceWithItsNewStart) {
    auto pattern = Pattern(RecurrencePattern::Daily, Date(2010, 3, 1));
    RecurrenceException* changed =
        Move(*pattern, DateTimeValue(2010, 3, 2, 9, 0, 0), DateTimeValue(2010, 3, 2, 15, 0, 0),
             DateTimeValue(2010, 3, 2, 16, 0, 0));
    // The changed occurrence stays second in the list, where 2 March belongs, and its slot carries
    // the new start and a pointer to the pattern's own exception object. Ordinary slots have a
    // null exception.
    std::vector<OccurrenceSlot> slots;
    pattern->GetEventList(Time64Value(2010, 3, 1), Time64Value(2010, 3, 4), slots);
    ASSERT_EQ(slots.size(), 3u);
    EXPECT_EQ(slots[1].exception, changed);
    EXPECT_EQ(DateTimeValue(slots[1].start).ToIsoText(), "20100302T150000");
    EXPECT_EQ(slots[0].exception, nullptr);
}

TEST_F(RecurrenceExpansionTest, OccurrenceMovedBeforeTheSeriesIsListedOnce) {
    auto source = Pattern(RecurrencePattern::Daily, Date(2010, 3, 1));
    RecurrenceException* changed =
        source->AddException(DateTimeValue(2010, 3, 5, 9, 0, 0).ToMapiMinutes());
    changed->SetStartDateTime(DateTimeValue(2010, 2, 20, 9, 0, 0).ToMapiMinutes());
    changed->SetEndDateTime(DateTimeValue(2010, 2, 20, 10, 0, 0).ToMapiMinutes());
    changed->SetSubject(u"moved");
    std::string text;
    // Encoding and decoding is needed because DecodeExceptions puts an exception whose new start
    // lies before the pattern start date on the out-of-range list.
    source->Encode(&text);
    RecurrencePattern pattern(text);
    ASSERT_EQ(pattern.GetOutOfRangeExceptions().size(), 1u);

    // This window stops before 5 March, the original date, so the moved occurrence is added after
    // the regular ones. In the wider window below it takes the place of 5 March and must not
    // appear a second time.
    EXPECT_EQ(Expand(pattern, Time64Value(2010, 2, 15), Time64Value(2010, 3, 3)),
              (Starts{"20100301T0900", "20100302T0900", "20100220T0900"}));
    EXPECT_EQ(Expand(pattern, Time64Value(2010, 2, 15), Time64Value(2010, 3, 7)),
              (Starts{"20100301T0900", "20100302T0900", "20100303T0900", "20100304T0900",
                      "20100220T0900", "20100306T0900"}));
}

TEST_F(RecurrenceExpansionTest, IntervalZeroYieldsNoOccurrences) {
    for (int type : {RecurrencePattern::Daily, RecurrencePattern::Weekly,
                     RecurrencePattern::MonthlyOnDay, RecurrencePattern::MonthlyOnNthWeekday}) {
        // Setters that do not apply to the type return an error and change nothing, so one
        // sequence of calls serves the four types.
        auto pattern = Pattern(type, Date(2010, 3, 1));
        pattern->SetDayOfWeekMask(0x7F);
        pattern->SetDayOfMonth(1);
        pattern->SetInstance(1);
        pattern->SetInterval(0);
        // A daily pattern with a mask is a weekday rule, which does not depend on the interval;
        // clearing the mask makes the zero interval count.
        if (type == RecurrencePattern::Daily)
            pattern->SetDayOfWeekMask(0);
        EXPECT_TRUE(Expand(*pattern, Time64Value(2010, 1, 1), Time64Value(2011, 1, 1)).empty())
            << type;
        // Finding the end date of a counted series must also come to an end when the step is zero,
        // and must leave a valid date.
        pattern->SetOccurrences(3);
        pattern->UpdateRange(true);
        EXPECT_TRUE(pattern->GetPatternEndDate().IsValid()) << type;
    }
}

TEST_F(RecurrenceExpansionTest, HugeStepsEndTheWalk) {
    auto daily = Pattern(RecurrencePattern::Daily, Date(2010, 3, 1));
    // A step this large leaves the range of dates after the first occurrence, so the walk has to
    // stop there rather than wrap round to an earlier date. The value -1 for both limits leaves
    // the window open.
    daily->SetInterval(0xFFFFFFFF);
    EXPECT_EQ(Expand(*daily, Time64Value(-1), Time64Value(-1)), (Starts{"20100301T0900"}));
    auto monthly = Pattern(RecurrencePattern::MonthlyOnNthWeekday, Date(2010, 3, 1));
    monthly->SetDayOfWeekMask(0x02);
    monthly->SetInstance(1);
    monthly->SetInterval(4000000000u);
    EXPECT_EQ(Expand(*monthly, Time64Value(-1), Time64Value(-1)), (Starts{"20100301T0900"}));
}

TEST_F(RecurrenceExpansionTest, EmptyPatternHasNoOccurrences) {
    RecurrencePattern empty;
    EXPECT_TRUE(Expand(empty, Time64Value(-1), Time64Value(-1)).empty());
    empty.Reset();
    EXPECT_EQ(empty.Iterate(Time64Value(-1), Time64Value(-1), nullptr, nullptr), 0);
}

TEST_F(RecurrenceExpansionTest, WalksTraceTheirEntryAndExit) {
    // The capture has to exist before the walk runs, or the entry lines would be missed.
    TraceCapture capture;
    auto pattern = Pattern(RecurrencePattern::Weekly, Date(2010, 3, 1));
    pattern->SetDayOfWeekMask(0x02);
    Expand(*pattern, Time64Value(2010, 3, 1), Time64Value(2010, 3, 8));
    const std::string text = capture.Text();
    EXPECT_NE(text.find("RecurrencePattern::IterateWeekly IN"), std::string::npos);
    EXPECT_NE(text.find("RecurrencePattern::IterateWeekly OUT"), std::string::npos);
    EXPECT_NE(text.find("RecurrencePattern::GetEventList IN"), std::string::npos);
}

TEST_F(RecurrenceExpansionTest, OccurrenceMovedEarlierIntoTheWindowIsFound) {
    auto pattern = Pattern(RecurrencePattern::Daily, Date(2010, 3, 1));
    Move(*pattern, DateTimeValue(2010, 3, 20, 9, 0, 0), DateTimeValue(2010, 3, 5, 14, 0, 0),
         DateTimeValue(2010, 3, 5, 15, 0, 0));
    // The occurrence of 20 March now starts on 5 March at 14:00. Its original date lies outside
    // this window, so it is found separately and listed after the regular occurrences, not in
    // order of time.
    EXPECT_EQ(Expand(*pattern, Time64Value(2010, 3, 4), Time64Value(2010, 3, 7)),
              (Starts{"20100304T0900", "20100305T0900", "20100306T0900", "20100305T1400"}));
    EXPECT_EQ(Expand(*pattern, Time64Value(2010, 3, 18), Time64Value(2010, 3, 22)),
              (Starts{"20100318T0900", "20100319T0900", "20100321T0900"}))
        << "its own date no longer holds it";

    // An end date before the original date leaves it out of the series.
    pattern->SetPatternEndDate(Date(2010, 3, 15));
    EXPECT_EQ(Expand(*pattern, Time64Value(2010, 3, 5), Time64Value(2010, 3, 6)),
              (Starts{"20100305T0900"}));
}
