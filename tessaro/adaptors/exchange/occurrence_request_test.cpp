/*
 * Checks the positions of days in a series, the list of exceptions made from them and the requests
 * written from that list. The first test runs a table of patterns and days through
 * OccurrencePosition. The second follows one daily series from its exceptions through
 * SeriesExceptions to the delete and update bodies.
 */
#include "tessaro/adaptors/exchange/occurrence_request.h"

#include "tessaro/adaptors/exchange/test_support/request_text_checks.h"
#include "tessaro/items/recurrence_pattern.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// The default hour is the 10:00 start that the patterns below use; one case passes 23 to show that
// the hour does not matter.
Time64Value At(int year, int month, int day, int hour = 10) {
    return Time64Value(DateTimeValue(year, month, day, hour, 0, 0).ToTime64());
}

// The position of a day in each kind of series, counted the way the server
// counts: from the first occurrence, deleted ones included; 0 off the series.
TEST(OccurrencePositionTest, EachKindOfSeriesCountsItsOccurrences) {
    struct Case {
        const char* what;
        std::function<void(RecurrencePattern&)> make;
        Time64Value day;
        int expected;
    };
    // Sets what the series have in common; each maker then adds its own interval, days and end.
    const auto start = [](RecurrencePattern& p, int type, int year, int month, int day) {
        p.SetRecurrenceType(type);
        DateValue first;
        first.Set(year, month, day);
        p.SetPatternStartDate(first);
        p.SetStartTime(10, 0);
        p.SetEndTime(11, 0);
    };
    // Falls on 4, 6, 8, 10 and 12 January. The 14th would fit the rhythm but comes after the fifth
    // occurrence, so its position is 0.
    const auto everyOtherDay = [&](RecurrencePattern& p) {
        start(p, RecurrencePattern::Daily, 2027, 1, 4);
        p.SetInterval(2);
        p.SetOccurrences(5);
    };
    const auto mondaysAndWednesdays = [&](RecurrencePattern& p) {
        start(p, RecurrencePattern::Weekly, 2027, 1, 4);
        p.SetInterval(1);
        // One bit per weekday with Sunday as bit 0: 0x0A sets bits 1 and 3, Monday and Wednesday.
        // By the same count 0x20 further down is bit 5, Friday.
        p.SetDayOfWeekMask(0x0A);
        p.SetNoEnd(true);
    };
    const auto lastFridays = [&](RecurrencePattern& p) {
        start(p, RecurrencePattern::MonthlyOnNthWeekday, 2027, 1, 1);
        p.SetInterval(1);
        p.SetDayOfWeekMask(0x20);
        // Instance 5 means the last such weekday, not strictly the fifth. February and March 2027
        // have four Fridays, yet 30 April is expected at position 4, after 29 January, 26 February
        // and 26 March.
        p.SetInstance(5);
        DateValue last;
        last.Set(2027, 12, 31);
        p.SetPatternEndDate(last);
    };
    // A month without a 31st is not skipped but uses its last day: 31 January, 28 February, 31
    // March and 30 April make the April day number 4. In May the occurrence is on the 31st, so the
    // 30th gives 0.
    const auto the31st = [&](RecurrencePattern& p) {
        start(p, RecurrencePattern::MonthlyOnDay, 2027, 1, 31);
        p.SetInterval(1);
        p.SetDayOfMonth(31);
        p.SetNoEnd(true);
    };
    const auto birthdays = [&](RecurrencePattern& p) {
        start(p, RecurrencePattern::YearlyOnDay, 2024, 2, 29);
        p.SetDayOfMonth(29);
        p.SetMonthOfYear(2);
        p.SetNoEnd(true);
    };
    // The distant case can be checked by hand: from 4 January 2027 to 5 January 2037 are 3654
    // days, or 522 full weeks. Two occurrences a week make 1044, and the Monday itself is number
    // 1045.
    const Case cases[] = {
        {"the first day", everyOtherDay, At(2027, 1, 4), 1},
        {"the last day", everyOtherDay, At(2027, 1, 12), 5},
        {"between two", everyOtherDay, At(2027, 1, 5), 0},
        {"after the count", everyOtherDay, At(2027, 1, 14), 0},
        {"before the start", everyOtherDay, At(2027, 1, 2), 0},
        {"a Wednesday", mondaysAndWednesdays, At(2027, 1, 13), 4},
        {"a Tuesday", mondaysAndWednesdays, At(2027, 1, 12), 0},
        {"far into a series without end", mondaysAndWednesdays, At(2037, 1, 5), 1045},
        {"any time of the day", mondaysAndWednesdays, At(2027, 1, 13, 23), 4},
        {"a last Friday", lastFridays, At(2027, 4, 30), 4},
        {"another Friday", lastFridays, At(2027, 4, 23), 0},
        {"past the end date", lastFridays, At(2028, 1, 28), 0},
        {"the 31st in a short month", the31st, At(2027, 4, 30), 4},
        {"the 30th in a long month", the31st, At(2027, 5, 30), 0},
        {"a common year's 28 February", birthdays, At(2025, 2, 28), 2},
    };
    for (const Case& test : cases) {
        // Each case gets a fresh pattern, as the makers set only the fields their kind needs and
        // would leave others behind.
        RecurrencePattern pattern;
        test.make(pattern);
        EXPECT_EQ(OccurrencePosition(pattern, test.day), test.expected) << test.what;
    }
}

TEST(OccurrencePositionTest, ExceptionsAreListedByPositionAndThoseOffTheSeriesCounted) {
    RecurrencePattern pattern;
    pattern.SetRecurrenceType(RecurrencePattern::Daily);
    DateValue first;
    first.Set(2027, 1, 4);
    pattern.SetPatternStartDate(first);
    pattern.SetStartTime(10, 0);
    pattern.SetEndTime(11, 0);
    pattern.SetInterval(1);
    pattern.SetOccurrences(10);
    const auto minutes = [](int day, int hour) { return DateTimeValue(2027, 1, day, hour, 0, 0).ToMapiMinutes(); };
    // Moves the occurrence of the 8th from 10:00 to 15:00. Its position is 5, counted from the
    // 4th, and comes from the original start given here.
    RecurrenceException* moved = pattern.AddException(minutes(8, 10));
    moved->SetStartDateTime(minutes(8, 15));
    moved->SetEndDateTime(minutes(8, 16));
    moved->SetSubject(u"Later");
    pattern.AddDeletedInstance(MidnightOf(minutes(5, 10)));
    // A key with the time of day still names its day once.
    pattern.AddDeletedInstance(minutes(5, 10));
    // Ten daily occurrences from the 4th end on the 13th, so this key has no position and is the
    // one counted as unplaced.
    pattern.AddDeletedInstance(MidnightOf(minutes(20, 10)));
    // Starts at a value the function cannot return, so the check below also proves that the count
    // was written.
    int unplaced = -1;
    const std::vector<OccurrenceChange> changes = SeriesExceptions(pattern, &unplaced);
    EXPECT_EQ(unplaced, 1) << "the 20th is past the tenth occurrence";
    // Four keys went in: the two for the 5th become one entry, the 20th is dropped, and the moved
    // 8th remains.
    ASSERT_EQ(changes.size(), 2U);
    EXPECT_EQ(changes[0].index, 2);
    EXPECT_TRUE(changes[0].deleted);
    EXPECT_EQ(changes[1].index, 5);
    EXPECT_FALSE(changes[1].deleted);
    EXPECT_EQ(changes[1].subject, u"Later");
    EXPECT_TRUE(changes[1].location.empty()) << "the location is the series'";

    COccurrenceDeleteRequest remove(u"AAMk/1", {2});
    const std::string deletion = remove.GetRequestXML();
    EXPECT_NE(deletion.find("<t:OccurrenceItemId RecurringMasterId=\"AAMk/1\" InstanceIndex=\"2\"/>"),
              std::string::npos)
        << deletion;
    // Gets the changed entry alone; the deleted one at index 2 went to the delete request above.
    COccurrenceUpdateRequest update(u"AAMk/1", {changes[1]});
    const std::string change = update.GetRequestXML();
    EXPECT_NE(change.find("<t:ItemChange><t:OccurrenceItemId RecurringMasterId=\"AAMk/1\" InstanceIndex=\"5\"/>"),
              std::string::npos)
        << change;
    // The searches above look at one fragment each, so both bodies are also checked as a whole.
    for (const std::string& body : {deletion, change}) {
        std::string complaint;
        EXPECT_TRUE(XmllintAcceptsRequest(body, &complaint)) << complaint << body;
    }
}

} // namespace
