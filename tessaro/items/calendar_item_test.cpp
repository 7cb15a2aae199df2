/*
 * Exercises CCalendarItem and RecurrencyDecode: copying and comparing, the link between recurrence
 * text and decoded pattern, the sample values, and the expansion of a series. The recurrence tests
 * build on one daily series whose text the pattern's own encoder writes. Text goes in through
 * SetcRecurrenceStateData, the pattern is altered through GetRecurrencePattern, and
 * GetcRecurrencyData then shows which of the two the entry hands out. The fixture pins the time
 * zone before each test, so results that depend on the clock are the same on every machine.
 */
#include "tessaro/items/calendar_item.h"

#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace tvnItem {
namespace {

class CalendarItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An entry without a wall-clock zone is expanded on the machine's zone, and the identity
        // text prints clock times. The last argument 1 replaces a TZ that is already set.
        setenv("TZ", "UTC", 1);
        // The C library takes over the changed variable here; without the call it could go on
        // using the zone it read earlier.
        tzset();
    }

    static DateValue Date(int year, int month, int day) {
        DateValue date;
        date.Set(year, month, day);
        return date;
    }

    // Daily at 09:00 for an hour from 2010-03-01, never ending.
    static std::string DailyText() {
        // The text comes from the encoder rather than from a literal, so a test that patches
        // single bytes starts from text the decoder accepts.
        RecurrencePattern pattern;
        pattern.Reset();
        pattern.SetRecurrenceType(RecurrencePattern::Daily);
        pattern.SetPatternStartDate(Date(2010, 3, 1));
        pattern.SetStartTime(9, 0);
        pattern.SetDuration(60);
        pattern.SetNoEnd(true);
        std::string text;
        pattern.Encode(&text);
        return text;
    }

    static CCalendarItem Filled() {
        CCalendarItem entry;
        // The sample values go in first, so the explicit settings below have the last word.
        entry.SetDefaultValue(3, true);
        // 1267434000 is 2010-03-01 09:00 UTC, the first start of the daily series; the value on
        // the next line is 86400 seconds later, 09:00 on 2 March.
        entry.SetcDateR1(Time64Value(std::int64_t{1267434000}));
        entry.SetcDateR2(Time64Value(std::int64_t{1267520400}));
        entry.SetcReminderMinutesBeforeStart(15);
        entry.SetcReminderSet(true);
        entry.SetcIsAllDayEvent(0);
        entry.SetcIsRecurring(1);
        entry.SetcLocation(u"Room 1");
        entry.SetcRecurrenceStateData(DailyText());
        return entry;
    }
};

TEST_F(CalendarItemTest, CopyComparesEqualAndEachChangedFieldIsTraced) {
    const CCalendarItem original = Filled();
    EXPECT_EQ(original.cObjectType, kKindCalendar);
    EXPECT_EQ(original.GetcEditable(), 0x1000u);
    CCalendarItem copy(original);
    EXPECT_TRUE(copy.isAllTheSame(&original));
    EXPECT_EQ(copy.GetcRecurrencyData(), DailyText());

    // One row per compared field: the trace text expected for the difference and the change that
    // causes it. The lambdas capture nothing, so they convert to plain function pointers. The
    // location row differs only in the case of one letter, so the comparison has to be
    // case-sensitive; the recurrence row changes only the pattern, so the comparison has to see
    // the pattern's present state and not the text last set.
    const struct {
        const char* traced;
        void (*change)(CCalendarItem&);
    } changes[] = {
        {"this->cDate1!=p->cDate1",
         [](CCalendarItem& e) { e.SetcDate1(Time64Value(std::int64_t{5})); }},
        {"this->cDate2!=p->cDate2",
         [](CCalendarItem& e) { e.SetcDate2(Time64Value(std::int64_t{5})); }},
        {"this->cDateR1!=p->cDateR1",
         [](CCalendarItem& e) { e.SetcDateR1(Time64Value(std::int64_t{5})); }},
        {"this->cDateR2!=p->cDateR2",
         [](CCalendarItem& e) { e.SetcDateR2(Time64Value(std::int64_t{5})); }},
        {"this->cIsRecurring!=p->cIsRecurring", [](CCalendarItem& e) { e.SetcIsRecurring(0); }},
        {"this->cIsAllDayEvent!=p->cIsAllDayEvent",
         [](CCalendarItem& e) { e.SetcIsAllDayEvent(1); }},
        {"this->cRecurrencyData!=p->cRecurrencyData",
         [](CCalendarItem& e) { e.GetRecurrencePattern(false)->SetInterval(2); }},
        {"this->cLocation!=p->cLocation", [](CCalendarItem& e) { e.SetcLocation(u"room 1"); }},
        {"this->cDateReminder!=p->cDateReminder",
         [](CCalendarItem& e) { e.SetcDateReminder(Time64Value(std::int64_t{5})); }},
        {"this->cReminderSet != p->cReminderSet",
         [](CCalendarItem& e) { e.SetcReminderSet(false); }},
        {"p->cReminderMinutesBeforeStart != this->cReminderMinutesBeforeStart",
         [](CCalendarItem& e) { e.SetcReminderMinutesBeforeStart(16); }},
        {"CMailItem::isAllTheSame this->cSubject!=p->cSubject",
         [](CCalendarItem& e) { e.SetcSubject(u"x"); }},
    };
    for (const auto& change : changes) {
        // A fresh copy for each row keeps the earlier changes out, so the traced difference can
        // only come from this row.
        CCalendarItem changed(original);
        change.change(changed);
        // The capture begins after the change, so what it holds comes from the comparison and not
        // from the setter.
        TraceCapture capture(30);
        EXPECT_FALSE(changed.isAllTheSame(&original)) << change.traced;
        const std::string text = capture.Text();
        EXPECT_NE(text.find(change.traced), std::string::npos) << change.traced;
        EXPECT_NE(text.find("CCalendarItem::isAllTheSame OUT <0>"), std::string::npos)
            << change.traced;
    }
}

TEST_F(CalendarItemTest, NotComparedFieldsAndOtherKinds) {
    const CCalendarItem original = Filled();
    CCalendarItem changed(original);
    changed.SetcIsRecurringException(true);
    // Neither the flag nor the child makes the entries differ, yet on copying they part ways: the
    // flag is carried over and the child is not.
    changed.AddChild(std::make_unique<CCalendarItem>());
    EXPECT_TRUE(changed.isAllTheSame(&original));
    EXPECT_TRUE(changed.GetChildItems().size() == 1u);
    CCalendarItem copy(changed);
    EXPECT_TRUE(copy.GetChildItems().empty());
    EXPECT_TRUE(copy.GetcIsRecurringException());

    CMailItem mail;
    // The cast picks the overload that takes any item, which has to find out the kind at run time
    // and answer false for a plain mail.
    EXPECT_FALSE(original.isAllTheSame(static_cast<const ISynchronizableItem*>(&mail)));
    CCalendarItem target = Filled();
    target = static_cast<const ISynchronizableItem&>(mail);
    // Assigning a mail to a calendar entry leaves the calendar part alone, so the location from
    // Filled survives.
    EXPECT_EQ(target.cLocation, u"Room 1");
}

TEST_F(CalendarItemTest, RecurrenceTextAndPatternStayInStep) {
    CCalendarItem entry;
    const std::string text = DailyText();
    EXPECT_EQ(entry.SetcRecurrenceStateData(text), 0);
    RecurrencePattern* pattern = entry.GetRecurrencePattern(false);
    ASSERT_NE(pattern, nullptr);
    // The change is made in the pattern only. Setting the old text once more must not undo it, as
    // that text equals the one last set and is therefore not decoded.
    pattern->SetInterval(3);
    EXPECT_EQ(entry.SetcRecurrenceStateData(text), 0) << "the same text is not decoded again";
    EXPECT_EQ(entry.GetRecurrencePattern(false)->GetInterval(), 3u);
    // Reading encodes the pattern first, so the text now carries interval 3; decoding it
    // separately below proves that the number really is in the text.
    const std::string reencoded = entry.GetcRecurrencyData();
    EXPECT_NE(reencoded, text);
    EXPECT_EQ(RecurrencePattern(reencoded).GetInterval(), 3u);

    // The empty text destroys the pattern, so the pointer fetched above must not be used from here
    // on.
    EXPECT_EQ(entry.SetcRecurrenceStateData(""), 0);
    EXPECT_EQ(entry.GetRecurrencePattern(false), nullptr);
    EXPECT_EQ(entry.GetcRecurrencyData(), "");
    EXPECT_EQ(entry.UpdateRecurrencePattern(), 0);

    ASSERT_NE(entry.GetRecurrencePattern(true), nullptr);
    EXPECT_FALSE(entry.GetcRecurrencyData().empty())
        << "a created pattern is encoded at the next read";
}

TEST_F(CalendarItemTest, AssignmentDecodesTheTextAnew) {
    const CCalendarItem source = Filled();
    CCalendarItem target;
    // Setting and then clearing the same text checks that clearing also forgets it. If it were
    // still remembered, the assignment could take the source's text as unchanged, skip decoding
    // and leave the target without a pattern.
    target.SetcRecurrenceStateData(DailyText());
    target.SetcRecurrenceStateData("");
    target = source;
    ASSERT_NE(target.GetRecurrencePattern(false), nullptr);
    EXPECT_EQ(target.GetRecurrencePattern(false)->GetRecurrenceType(), RecurrencePattern::Daily);
    EXPECT_EQ(target.GetcLocation(), u"Room 1");
    EXPECT_TRUE(target.isAllTheSame(&source));
}

TEST_F(CalendarItemTest, TextThatCannotBeReadIsKeptAsItCame) {
    std::string malformed = DailyText();
    // Two hexadecimal digits make one byte, so position 2 * 22 is byte 22 and the eight digits
    // replace four bytes.
    malformed.replace(2 * 22, 8, "11110000");
    std::string unknownKind = DailyText();
    // Digits 8 to 11 are bytes 4 and 5. This case is accepted with result 0, unlike the other two,
    // and its text must still be kept.
    unknownKind.replace(8, 4, "0E20");
    struct Case {
        const char* name;
        std::string text;
        int result;
    };
    const Case cases[] = {
        {"malformed", malformed, 11},
        {"unknown header", "0430043000", 0x10004},
        {"unknown kind", unknownKind, 0},
    };
    for (const Case& c : cases) {
        CCalendarItem entry;
        EXPECT_EQ(entry.SetcRecurrenceStateData(c.text), c.result) << c.name;
        EXPECT_EQ(entry.GetcRecurrencyData(), c.text) << c.name;
        // Updating encodes the pattern into the text, which must not overwrite a text the pattern
        // could not represent.
        EXPECT_EQ(entry.UpdateRecurrencePattern(), 0) << c.name;
        EXPECT_EQ(entry.GetcRecurrencyData(), c.text) << c.name;
        CCalendarItem copy(entry);
        EXPECT_EQ(copy.GetcRecurrencyData(), c.text) << c.name;

        // A caller that rebuilds the series replaces the text.
        RecurrencePattern* pattern = entry.GetRecurrencePattern(true);
        pattern->SetRecurrenceType(RecurrencePattern::Daily);
        pattern->SetPatternStartDate(Date(2010, 3, 1));
        EXPECT_NE(entry.GetcRecurrencyData(), c.text) << c.name;
    }
}

// Another program's text is handed back as it came until the pattern changes:
// re-encoding on read would rewrite foreign data at the next save.
TEST_F(CalendarItemTest, StoredTextIsReadBackUnchangedUntilThePatternChanges) {
    std::string trailing = DailyText() + "DEADBEEF";
    std::string otherFirstDateTime = DailyText();
    // Overwrites bytes 10 to 13 with zeros; the sliding flag case below does the same kind of
    // patch on bytes 18 to 21.
    otherFirstDateTime.replace(2 * 10, 8, "00000000");
    std::string slidingFlag = DailyText();
    slidingFlag.replace(2 * 18, 8, "01000000");
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"bytes after the end", trailing},
        {"another writer's FirstDateTime", otherFirstDateTime},
        {"a field this system skips", slidingFlag},
    };
    for (const Case& c : cases) {
        CCalendarItem entry;
        ASSERT_EQ(entry.SetcRecurrenceStateData(c.text), 0) << c.name;
        EXPECT_EQ(entry.GetcRecurrencyData(), c.text) << c.name;
        // The second read guards against a first read that returns the stored text but replaces it
        // inside the entry.
        EXPECT_EQ(entry.GetcRecurrencyData(), c.text) << c.name << ", second read";
        EXPECT_EQ(entry.UpdateRecurrencePattern(), 0) << c.name;
        EXPECT_EQ(entry.GetcRecurrencyData(), c.text) << c.name;
        CCalendarItem copy(entry);
        EXPECT_EQ(copy.GetcRecurrencyData(), c.text) << c.name;
        CCalendarItem ours;
        ours.SetcRecurrenceStateData(DailyText());
        // The texts differ but decode to the same series, so the comparison must rest on the
        // pattern's encoding and not on the stored text.
        EXPECT_TRUE(entry.isAllTheSame(&ours)) << c.name << ": the same series";

        entry.GetRecurrencePattern(false)->SetInterval(2);
        const std::string changed = entry.GetcRecurrencyData();
        EXPECT_NE(changed, c.text) << c.name;
        EXPECT_EQ(RecurrencePattern(changed).GetInterval(), 2u) << c.name;
        // Interval 1 is what DailyText encodes. Once it is back, the pattern's encoding equals the
        // one remembered when the text was read, so the foreign text returns with its odd bytes.
        entry.GetRecurrencePattern(false)->SetInterval(1);
        EXPECT_EQ(entry.GetcRecurrencyData(), c.text) << c.name << ", changed back";
    }
}

TEST_F(CalendarItemTest, SampleValuesAndIdentityText) {
    // The time source counts milliseconds and the entry seconds: 1267949109000 becomes 1267949109,
    // which is 2010-03-07 08:05:09 UTC.
    platform::SetTimeSourceForTests([] { return std::int64_t{1267949109000}; });
    CCalendarItem entry;
    EXPECT_EQ(entry.SetDefaultValue(7, false), 0);
    // The fixed clock is needed only for SetDefaultValue and is taken out at once, so later tests
    // do not inherit it.
    platform::SetTimeSourceForTests({});
    EXPECT_EQ(entry.cId, u"id_Calendar7");
    EXPECT_EQ(entry.cInternetId, u"");
    EXPECT_EQ(entry.cDate1.Get(), 1267949109 - 3600);
    EXPECT_EQ(entry.cDate2.Get(), 1267949109 + 3600);
    EXPECT_EQ(entry.cDateReminder.Get(), 1267949109 - 200);
    std::u16string identity;
    entry.GetIdentityText(identity);
    // The start and end appear twice, first as hexadecimal seconds and then as text: 1267949109 -
    // 3600 = 1267945509 is 4b935025, or 07:05:09. The line breaks belong to the printed times.
    EXPECT_EQ(
        identity,
        u"Calendar:" + entry.cSubject +
            u" | 4b935025 | 4b936c45  | Sun Mar  7 07:05:09 2010\n | Sun Mar  7 09:05:09 2010\n / "
            u"id_Calendar7 | " +
            entry.cIdParent);
}

TEST_F(CalendarItemTest, ExpansionMakesChildEntriesForChangedOccurrences) {
    CCalendarItem entry = Filled();
    entry.SetcSubject(u"Stand-up");
    RecurrencePattern* pattern = entry.GetRecurrencePattern(false);
    // An exception is found by the start the occurrence would have had, here 09:00 on 2 March, and
    // not by its new time.
    const std::uint32_t original = DateTimeValue(2010, 3, 2, 9, 0, 0).ToMapiMinutes();
    RecurrenceException* moved = pattern->AddException(original);
    moved->SetStartDateTime(DateTimeValue(2010, 3, 2, 15, 0, 0).ToMapiMinutes());
    moved->SetEndDateTime(DateTimeValue(2010, 3, 2, 15, 30, 0).ToMapiMinutes());
    moved->SetLocation(u"Room 2");
    RecurrenceException* renamed =
        pattern->AddException(DateTimeValue(2010, 3, 3, 9, 0, 0).ToMapiMinutes());
    // The times stay as they were and only the subject changes, which must still produce a child
    // entry.
    renamed->SetStartDateTime(DateTimeValue(2010, 3, 3, 9, 0, 0).ToMapiMinutes());
    renamed->SetEndDateTime(DateTimeValue(2010, 3, 3, 10, 0, 0).ToMapiMinutes());
    renamed->SetSubject(u"Retro");
    // A deleted occurrence is named by its day alone, without the 09:00 that the exceptions carry.
    pattern->AddDeletedInstance(DateValue(Date(2010, 3, 4)).ToMapiMinutes());

    std::vector<OccurrenceEntry> entries;
    TraceCapture capture;
    EXPECT_EQ(RecurrencyDecode(entry, Time64Value(2010, 3, 1), Time64Value(2010, 3, 6), entries),
              0);
    // The window holds five days, 1 to 5 March, as it ends at midnight before the occurrence of
    // the 6th. Less the deleted 4 March, four remain.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].start, Time64Value(2010, 3, 1, 9, 0, 0).Get());
    EXPECT_EQ(entries[0].child, nullptr);
    EXPECT_EQ(entries[1].start, Time64Value(2010, 3, 2, 15, 0, 0).Get());
    ASSERT_NE(entries[1].child, nullptr);
    EXPECT_EQ(entries[1].child->GetcSubject(), u"Stand-up") << "no subject override";
    EXPECT_EQ(entries[1].child->GetcLocation(), u"Room 2");
    EXPECT_EQ(entries[1].child->GetcDate1().Get(), Time64Value(2010, 3, 2, 15, 0, 0).Get());
    EXPECT_EQ(entries[1].child->GetcDate2().Get(), Time64Value(2010, 3, 2, 15, 30, 0).Get());
    ASSERT_NE(entries[2].child, nullptr);
    EXPECT_EQ(entries[2].child->GetcSubject(), u"Retro");
    // A value the exception does not override comes from the series, here the location from
    // Filled.
    EXPECT_EQ(entries[2].child->GetcLocation(), u"Room 1");
    EXPECT_EQ(entries[3].start, Time64Value(2010, 3, 5, 9, 0, 0).Get());
    EXPECT_EQ(entry.GetChildItems().size(), 2u);
    const std::string text = capture.Text();
    EXPECT_NE(text.find("RecurrencyDecode pStartDisplay: Mon Mar  1 00:00:00 2010"),
              std::string::npos);
    EXPECT_NE(text.find("RecurrencyDecode OUT - [4 items]"), std::string::npos);

    // RecurrencyDecode appends, so the list is emptied by the caller. The old rows also point to
    // children that the next expansion destroys.
    entries.clear();
    RecurrencyDecode(entry, Time64Value(2010, 3, 5), Time64Value(2010, 3, 6), entries);
    EXPECT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entry.GetChildItems().empty()) << "children of the earlier expansion are dropped";

    // An entry without recurrence yields no rows, not even one for itself, and still answers 0.
    CCalendarItem single;
    entries.clear();
    EXPECT_EQ(RecurrencyDecode(single, Time64Value(-1), Time64Value(-1), entries), 0);
    EXPECT_TRUE(entries.empty());
}

} // namespace
} // namespace tvnItem
