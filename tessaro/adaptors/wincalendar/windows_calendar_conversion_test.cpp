#include "tessaro/adaptors/wincalendar/windows_calendar_db.h"

#include "tessaro/adaptors/icalendar/ics_object.h"
#include "tessaro/items/attached_item.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/datasources/calendar_occurrences.h"
#include "tessaro/toolbox/base64.h"
#include "tessaro/toolbox/iso8601.h"
#include "tessaro/toolbox/time_zone.h"
#include "testing/files/scoped_environment.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>
#include <cstdio>
#include <map>
#include <string>

namespace tvnDB {
namespace {

using tvn::testfiles::ScopedEnvironment;
using tvnItem::CCalendarItem;

std::string Calendar(const std::string& events) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Microsoft Corporation//Windows Calendar "
           "1.0//EN\r\n" +
           events + "END:VCALENDAR\r\n";
}

std::string Event(const std::string& body) {
    return "BEGIN:VEVENT\r\nUID:e1\r\n" + body + "END:VEVENT\r\n";
}

class EventConversion : public testing::Test {
protected:
    EventConversion() { environment.Set("TZ", "Europe/Berlin"); }

    // The entry the first event of the calendar text gives.
    void Read(const std::string& text, CCalendarItem& entry) {
        ASSERT_EQ(calendar.LoadFromBuffer(Calendar(Event(text))), 1);
        ASSERT_NE(calendar.GetCalendarEvent(0), nullptr);
        ASSERT_EQ(CWindowsCalendarDB::ConvertICSToItem(*calendar.GetCalendarEvent(0), entry, true),
                  0);
    }

    // The calendar text the entry is written as.
    std::string Written(CCalendarItem& entry) {
        CICSObject out;
        EXPECT_EQ(CWindowsCalendarDB::ConvertItemToICS(entry, out), 0);
        std::string text;
        out.SaveToBuffer(text);
        return text;
    }

    ScopedEnvironment environment;
    CICSObject calendar;
};

struct RuleCase {
    const char* rule;
    int type;
    std::uint32_t interval;
    std::uint32_t mask;
    std::uint32_t instance;
    std::uint32_t dayOfMonth;
    const char* writtenBack; // the RRULE line the pattern is written as
};

TEST_F(EventConversion, RulesBecomePatternsAndAreWrittenBack) {
    // 2024-01-15 is a Monday.
    const RuleCase cases[] = {
        {"FREQ=WEEKLY;BYDAY=MO,WE,FR", 1, 1, 0x2A, 0, 0, "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR"},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH", 2, 2, 0x12, 0, 0,
         "RRULE:FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,TH"},
        {"FREQ=WEEKLY", 2, 1, 0x02, 0, 0, "RRULE:FREQ=WEEKLY;BYDAY=MO"},
        {"FREQ=MONTHLY;BYDAY=-1FR", 4, 1, 0x20, 5, 0, "RRULE:FREQ=MONTHLY;BYDAY=-1FR"},
        {"FREQ=MONTHLY;BYDAY=2mo", 4, 1, 0x02, 2, 0, "RRULE:FREQ=MONTHLY;BYDAY=2MO"},
        {"FREQ=MONTHLY;BYMONTHDAY=15", 3, 1, 0, 0, 15, "RRULE:FREQ=MONTHLY"},
        // The stored form's yearly interval is twelve months, never a rule's INTERVAL.
        {"FREQ=YEARLY", 5, 12, 0, 0, 15, "RRULE:FREQ=YEARLY"},
        {"FREQ=MONTHLY;BYMONTHDAY=-1", 3, 1, 0, 0, 31, "RRULE:FREQ=MONTHLY;BYMONTHDAY=-1"},
        {"FREQ=YEARLY;BYMONTH=1;BYDAY=3MO", 6, 12, 0x02, 3, 0, "RRULE:FREQ=YEARLY;BYDAY=3MO;BYMONTH=1"},
        {"FREQ=DAILY;INTERVAL=3", 1, 3, 0, 0, 0, "RRULE:FREQ=DAILY;INTERVAL=3"},
        {"FREQ=WEEKLY;BYDAY=MON", 2, 1, 0x02, 0, 0, "RRULE:FREQ=WEEKLY;BYDAY=MO"},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.rule);
        calendar.Clear();
        CCalendarItem entry;
        Read("DTSTART:20240115T100000\r\nDTEND:20240115T110000\r\nRRULE:" + std::string(c.rule) +
                 "\r\n",
             entry);
        RecurrencePattern* pattern = entry.GetRecurrencePattern(false);
        ASSERT_NE(pattern, nullptr);
        EXPECT_EQ(entry.GetcIsRecurring(), 1);
        EXPECT_EQ(pattern->GetRecurrenceType(), c.type);
        EXPECT_EQ(pattern->GetInterval(), c.interval);
        EXPECT_EQ(pattern->GetDayOfWeekMask(), c.mask);
        if (c.instance) {
            EXPECT_EQ(pattern->GetInstance(), c.instance);
        }
        if (c.dayOfMonth) {
            EXPECT_EQ(pattern->GetDayOfMonth(), c.dayOfMonth);
        }
        EXPECT_TRUE(pattern->HasNoEnd());
        EXPECT_EQ(pattern->GetDuration(), 60);
        const std::string text = Written(entry);
        EXPECT_NE(text.find(std::string(c.writtenBack) + "\r\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("UNTIL"), std::string::npos);
        EXPECT_EQ(text.find("COUNT"), std::string::npos);
    }
}

TEST_F(EventConversion, UntilIsTheLastOccurrenceOnTheStartsClockAndCountIsKept) {
    CCalendarItem until;
    Read("DTSTART:20240115T183000\r\nDTEND:20240115T190000\r\n"
         "RRULE:FREQ=DAILY;UNTIL=20240120T173000Z\r\n",
         until);
    ASSERT_EQ(until.GetRecurrencePattern(false)->GetPatternEndDate().GetDay(), 20);
    // 18:30 in Berlin on the last day: midnight would drop it, and so would
    // 17:30 UTC beside a floating start, which RFC 5545 programs compare as
    // it stands (the rule's end must be floating too).
    const std::string text = Written(until);
    EXPECT_NE(text.find("RRULE:FREQ=DAILY;UNTIL=20240120T183000\r\n"), std::string::npos) << text;
    icalcomponent* peer = icalparser_parse_string(text.c_str());
    ASSERT_NE(peer, nullptr);
    icalcomponent* event = icalcomponent_get_first_component(peer, ICAL_VEVENT_COMPONENT);
    ASSERT_NE(event, nullptr);
    int occurrences = 0;
    icalcomponent_foreach_recurrence(
        event, icaltime_from_string("20240101T000000"), icaltime_from_string("20250101T000000"),
        [](icalcomponent*, struct icaltime_span*, void* data) { ++*static_cast<int*>(data); },
        &occurrences);
    icalcomponent_free(peer);
    EXPECT_EQ(occurrences, 6);
    CICSObject again;
    ASSERT_EQ(again.LoadFromBuffer(text), 1);
    CCalendarItem reread;
    ASSERT_EQ(CWindowsCalendarDB::ConvertICSToItem(*again.GetCalendarEvent(0), reread, true), 0);
    EXPECT_EQ(reread.GetRecurrencePattern(false)->GetPatternEndDate().GetDay(), 20);

    calendar.Clear();
    CCalendarItem count;
    Read("DTSTART:20240115T183000\r\nRRULE:FREQ=DAILY;COUNT=5\r\n", count);
    EXPECT_EQ(count.GetRecurrencePattern(false)->GetOccurrences(), 5);
    EXPECT_NE(Written(count).find("RRULE:FREQ=DAILY;COUNT=5\r\n"), std::string::npos);
}

TEST_F(EventConversion, FieldsAreReadAndWrittenAsMapped) {
    CCalendarItem entry;
    Read("DTSTART:20240115T100000\r\nDTEND:20240115T113000\r\nSUMMARY:Review\\, budget\r\n"
         "LOCATION:Room 4\r\nPRIORITY:5\r\nDESCRIPTION:line one\\nline two\r\nCOMMENT:1234\r\n"
         "ATTENDEE;CN=Ann Lee:mailto:ann@example.com\r\n"
         "ATTACH;ENCODING=BASE64;VALUE=BINARY:aGVsbG8=\r\n"
         "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Reminder\r\nTRIGGER:-PT15M\r\n"
         "END:VALARM\r\n",
         entry);
    EXPECT_EQ(entry.GetcSubject(), u"Review, budget");
    EXPECT_EQ(entry.GetcLocation(), u"Room 4");
    EXPECT_EQ(entry.GetcImportance(), 1) << "PRIORITY:5 is normal";
    EXPECT_EQ(entry.GetcBody(), u"line one\r\nline two");
    EXPECT_EQ(entry.GetcSize(), 1234u);
    EXPECT_EQ(entry.GetcIsAllDayEvent(), 0);
    EXPECT_EQ(entry.GetcDate2().Get() - entry.GetcDate1().Get(), 5400);
    EXPECT_TRUE(entry.GetcReminderSet());
    EXPECT_EQ(entry.GetcReminderMinutesBeforeStart(), 15);
    Time64Value reminder;
    entry.GetcDateReminder(reminder);
    EXPECT_EQ(reminder.Get(), entry.GetcDate1().Get() - 900);
    ASSERT_EQ(entry.GetcTo().size(), 1u);
    EXPECT_EQ(entry.GetcTo()[0].GetcDisplayName(), u"Ann Lee");
    EXPECT_EQ(entry.GetcTo()[0].GetcAdress(), u"mailto:ann@example.com");
    EXPECT_EQ(entry.GetcHasAttached(), 1);

    entry.SetcId(u"e1");
    const std::string text = Written(entry);
    for (const char* line : {"DTSTART:20240115T100000\r\n", "DTEND:20240115T113000\r\n",
                             "SUMMARY:Review\\, budget\r\n", "LOCATION:Room 4\r\n",
                             "PRIORITY:5\r\n", "DESCRIPTION:line one\\nline two\r\n", "UID:e1\r\n",
                             "ACTION:DISPLAY\r\n", "TRIGGER:-PT15M\r\n",
                             "ATTENDEE;CN=Ann Lee:mailto:ann@example.com\r\n",
                             "ATTACH;ENCODING=BASE64;VALUE=BINARY:aGVsbG8=\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
}

TEST_F(EventConversion, AllDayEntriesAndBodiesRoundTrip) {
    CCalendarItem entry;
    Read("DTSTART;VALUE=DATE:20240115\r\nDTEND;VALUE=DATE:20240116\r\n"
         "DESCRIPTION:lone\\rcarriage\r\n",
         entry);
    EXPECT_EQ(entry.GetcIsAllDayEvent(), 1);
    EXPECT_EQ(entry.GetcBody(), u"lone\rcarriage");
    EXPECT_FALSE(entry.GetcReminderSet());
    entry.SetcBody(u"a\r\nb");
    const std::string text = Written(entry);
    EXPECT_NE(text.find("DTSTART;VALUE=DATE:20240115\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DESCRIPTION:a\\nb\r\n"), std::string::npos) << text;
}

TEST_F(EventConversion, AnAttachmentIsWrittenWholeWhateverItsSizeFieldSays) {
    // The store reads the size field from another column than the data.
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7);
    for (const std::uint64_t claimed : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{1000},
                                        std::uint64_t{1} << 40, ~std::uint64_t{0}}) {
        CCalendarItem entry;
        entry.SetcId(u"e1");
        entry.SetcDate1(Time64Value(std::int64_t{1705309200}));
        entry.SetcDate2(Time64Value(std::int64_t{1705312800}));
        std::vector<tvnItem::CAttachedItem> attachments(1);
        attachments[0].SetcName(u"data.bin");
        attachments[0].SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()),
                                   bytes.size());
        attachments[0].SetcDataSize(claimed);
        entry.SetcAttachedFiles(attachments);
        CICSObject out;
        ASSERT_EQ(CWindowsCalendarDB::ConvertItemToICS(entry, out), 0) << claimed;
        ASSERT_NE(out.GetCalendarEvent(0), nullptr);
        CICSPropertyATTACH* attach = out.GetCalendarEvent(0)->Get_ATTACH(0, false);
        ASSERT_NE(attach, nullptr) << claimed;
        std::size_t length = 0;
        Base64Decode(attach->GetBinaryData(), nullptr, length);
        std::string written(length, '\0');
        Base64Decode(attach->GetBinaryData(), reinterpret_cast<unsigned char*>(written.data()),
                     length);
        EXPECT_TRUE(written == bytes) << claimed << ": " << length;
    }
}

TEST_F(EventConversion, AnAlarmOfAnotherKindOnlySetsTheReminderFlag) {
    CCalendarItem entry;
    Read("DTSTART:20240115T100000\r\nBEGIN:VALARM\r\nACTION:AUDIO\r\nTRIGGER:-PT30M\r\n"
         "END:VALARM\r\n",
         entry);
    EXPECT_TRUE(entry.GetcReminderSet());
    EXPECT_EQ(entry.GetcReminderMinutesBeforeStart(), 0);
}

TEST_F(EventConversion, ModifiedAndDeletedOccurrencesTravelWithTheMaster) {
    ASSERT_EQ(calendar.LoadFromBuffer(Calendar(
                  "BEGIN:VEVENT\r\nUID:s\r\nRECURRENCE-ID:20240117T100000\r\n"
                  "DTSTART:20240117T000000\r\nDTEND:20240118T000000\r\nSUMMARY:Moved\r\n"
                  "END:VEVENT\r\n"
                  "BEGIN:VEVENT\r\nUID:s\r\nDTSTART:20240115T100000\r\nDTEND:20240115T110000\r\n"
                  "RRULE:FREQ=DAILY;COUNT=10\r\nEXDATE:20240116T100000\r\nSUMMARY:Daily\r\n"
                  "END:VEVENT\r\n")),
              1);
    CCalendarItem entry;
    ASSERT_EQ(CWindowsCalendarDB::ReadBackEntry(calendar, u"s", entry), 0);
    RecurrencePattern* pattern = entry.GetRecurrencePattern(false);
    ASSERT_NE(pattern, nullptr);
    ASSERT_EQ(pattern->SplitExceptions(), 2);
    EXPECT_EQ(pattern->GetExceptionAt(0), nullptr); // the 16th, deleted
    const RecurrenceException* moved = pattern->GetExceptionAt(1);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->GetSubject(), u"Moved");
    EXPECT_TRUE(moved->GetSubType()) << "1440 minutes from midnight is all day";

    EXPECT_EQ(CWindowsCalendarDB::ICSToRecurrenceException(*calendar.GetCalendarEvent(1), entry),
              kWinCalNotAnException);

    const std::string text = Written(entry);
    const std::size_t exception = text.find("RECURRENCE-ID:20240117T100000\r\n");
    const std::size_t master = text.find("RRULE:FREQ=DAILY;COUNT=10\r\n");
    ASSERT_NE(exception, std::string::npos) << text;
    ASSERT_NE(master, std::string::npos) << text;
    EXPECT_LT(exception, master);
    EXPECT_NE(text.find("EXDATE:20240116T100000\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("DTSTART;VALUE=DATE:20240117\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SEQUENCE:0\r\n"), std::string::npos) << text;
}

TEST_F(EventConversion, AnUpdateKeepsWhatTheEntryDoesNotModel) {
    ASSERT_EQ(calendar.LoadFromBuffer(Calendar(
                  Event("DTSTART;TZID=America/New_York:20240115T100000\r\n"
                        "DTEND;TZID=America/New_York:20240115T110000\r\n"
                        "SUMMARY:Old\r\nCATEGORIES:Work\r\nX-WR-OTHER;X-P=1:kept\r\n"
                        "ORGANIZER;CN=Boss:mailto:boss@example.com\r\n"
                        "ATTENDEE;CN=Ann;ROLE=CHAIR;PARTSTAT=ACCEPTED;X-ID=7:mailto:ann@example.com\r\n"
                        "ATTACH;FMTTYPE=text/plain:https://example.com/agenda.txt\r\n") +
                  "X-AFTER-COMPONENT:top\r\n")),
              1);
    CCalendarItem entry;
    ASSERT_EQ(CWindowsCalendarDB::ReadBackEntry(calendar, u"e1", entry), 0);
    entry.SetcSubject(u"New");
    ASSERT_EQ(CWindowsCalendarDB::MergeItemIntoICS(entry, calendar), 0);
    std::string text;
    calendar.SaveToBuffer(text);
    EXPECT_EQ(calendar.GetCalendarEventCount(), 1);
    for (const char* line :
         {"SUMMARY:New\r\n", "CATEGORIES:Work\r\n", "X-WR-OTHER;X-P=1:kept\r\n",
          "ORGANIZER;CN=Boss:mailto:boss@example.com\r\n",
          "ATTENDEE;CN=Ann;ROLE=CHAIR;PARTSTAT=ACCEPTED;X-ID=7:mailto:ann@example.com\r\n",
          "ATTACH;FMTTYPE=text/plain:https://example.com/agenda.txt\r\n",
          "DTSTART;TZID=America/New_York:20240115T100000\r\n", "X-AFTER-COMPONENT:top\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("SUMMARY:Old"), std::string::npos);
}

TEST_F(EventConversion, AnUpdateChangesOnlyTheOccurrencesThatChanged) {
    ASSERT_EQ(calendar.LoadFromBuffer(Calendar(
                  "BEGIN:VEVENT\r\nUID:s\r\nDTSTART:20240115T100000\r\nDTEND:20240115T110000\r\n"
                  "RRULE:FREQ=DAILY;COUNT=10\r\nSUMMARY:Daily\r\nEND:VEVENT\r\n"
                  "BEGIN:VEVENT\r\nUID:s\r\nRECURRENCE-ID:20240117T100000\r\nX-KEEP:yes\r\n"
                  "DTSTART:20240117T120000\r\nDTEND:20240117T130000\r\nSUMMARY:Later\r\n"
                  "END:VEVENT\r\n"
                  "BEGIN:VEVENT\r\nUID:s\r\nRECURRENCE-ID:20240119T100000\r\n"
                  "DTSTART:20240119T120000\r\nDTEND:20240119T130000\r\nEND:VEVENT\r\n")),
              1);
    CCalendarItem entry;
    ASSERT_EQ(CWindowsCalendarDB::ReadBackEntry(calendar, u"s", entry), 0);
    RecurrencePattern* pattern = entry.GetRecurrencePattern(false);
    ASSERT_EQ(pattern->SplitExceptions(), 2);
    pattern->GetExceptionAt(0)->SetSubject(u"Later still");
    // The 19th goes back to the series; the 21st is deleted.
    pattern->ClearExceptions();
    RecurrenceException* kept = pattern->AddException(
        DateTimeValue(2024, 1, 17, 10, 0, 0).ToMapiMinutes());
    kept->SetSubject(u"Later still");
    kept->SetStartDateTime(DateTimeValue(2024, 1, 17, 12, 0, 0).ToMapiMinutes());
    kept->SetEndDateTime(DateTimeValue(2024, 1, 17, 13, 0, 0).ToMapiMinutes());
    pattern->AddDeletedInstance(DateTimeValue(2024, 1, 21).ToMapiMinutes());
    entry.UpdateRecurrencePattern();

    ASSERT_EQ(CWindowsCalendarDB::MergeItemIntoICS(entry, calendar), 0);
    std::string text;
    calendar.SaveToBuffer(text);
    EXPECT_EQ(calendar.GetCalendarEventCount(), 2) << text;
    EXPECT_NE(text.find("X-KEEP:yes\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SUMMARY:Later still\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("20240119"), std::string::npos) << text;
    EXPECT_NE(text.find("EXDATE:20240121T100000\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("RRULE:FREQ=DAILY;COUNT=10\r\n"), std::string::npos) << text;
}

// The series "s" of the calendar, its occurrence of 17 January at 10:00
// moved to 12:00 in the program, merged back.
void MoveThe17thInTheProgram(CICSObject& calendar) {
    CCalendarItem entry;
    ASSERT_EQ(CWindowsCalendarDB::ReadBackEntry(calendar, u"s", entry), 0);
    RecurrencePattern* pattern = entry.GetRecurrencePattern(false);
    ASSERT_NE(pattern, nullptr);
    RecurrenceException* moved = pattern->AddException(DateTimeValue(2024, 1, 17, 10, 0, 0).ToMapiMinutes());
    moved->SetStartDateTime(DateTimeValue(2024, 1, 17, 12, 0, 0).ToMapiMinutes());
    moved->SetEndDateTime(DateTimeValue(2024, 1, 17, 13, 0, 0).ToMapiMinutes());
    entry.UpdateRecurrencePattern();
    ASSERT_EQ(CWindowsCalendarDB::MergeItemIntoICS(entry, calendar), 0);
}

// An occurrence moved in the program is written with the subject and place
// of its series, since other programs show an override as it stands; an
// event the file gave without a start gains none through a change of subject.
TEST_F(EventConversion, AMovedOccurrenceCarriesItsSeriesAndAStartlessEventStaysSo) {
    ASSERT_EQ(calendar.LoadFromBuffer(Calendar(
                  "BEGIN:VEVENT\r\nUID:s\r\nDTSTART:20240115T100000\r\nDTEND:20240115T110000\r\n"
                  "RRULE:FREQ=DAILY;COUNT=10\r\nSUMMARY:Daily\r\nLOCATION:Room 4\r\nEND:VEVENT\r\n"
                  "BEGIN:VEVENT\r\nUID:open\r\nSUMMARY:Someday\r\nEND:VEVENT\r\n")),
              1);
    MoveThe17thInTheProgram(calendar);

    CCalendarItem startless;
    ASSERT_EQ(CWindowsCalendarDB::ReadBackEntry(calendar, u"open", startless), 0);
    startless.SetcSubject(u"Someday, maybe");
    ASSERT_EQ(CWindowsCalendarDB::MergeItemIntoICS(startless, calendar), 0);
    std::string text;
    calendar.SaveToBuffer(text);
    EXPECT_NE(text.find("BEGIN:VEVENT\r\nUID:open\r\nSUMMARY:Someday\\, maybe\r\nEND:VEVENT\r\n"),
              std::string::npos) << text;

    int overrides = 0;
    for (CICSVEvent* event : calendar.GetCalendarEvents()) {
        if (!event->Get_RECURRENCE_ID(0, false))
            continue;
        ++overrides;
        ASSERT_NE(event->Get_SUMMARY(false), nullptr) << text;
        EXPECT_EQ(event->Get_SUMMARY(false)->GetValue(), u"Daily");
        ASSERT_NE(event->Get_LOCATION(false), nullptr) << text;
        EXPECT_EQ(event->Get_LOCATION(false)->GetValue(), u"Room 4");
    }
    EXPECT_EQ(overrides, 1);
}

// A moved occurrence of an important series is as important as its series to a
// program that reads the override alone; one of a normal series stays without PRIORITY.
TEST_F(EventConversion, AMovedOccurrenceCarriesTheImportanceOfItsSeries) {
    const struct {
        const char* priority;
        int written;
    } cases[] = {{"PRIORITY:1\r\n", 1}, {"PRIORITY:9\r\n", 9}, {"", 0}};
    for (const auto& test : cases) {
        CICSObject file;
        ASSERT_EQ(file.LoadFromBuffer(Calendar(std::string("BEGIN:VEVENT\r\nUID:s\r\nDTSTART:20240115T100000\r\n"
                                                           "DTEND:20240115T110000\r\nRRULE:FREQ=DAILY;COUNT=10\r\n"
                                                           "SUMMARY:Daily\r\n") +
                                               test.priority + "END:VEVENT\r\n")),
                  1);
        MoveThe17thInTheProgram(file);
        std::string text;
        file.SaveToBuffer(text);
        int overrides = 0;
        for (CICSVEvent* event : file.GetCalendarEvents()) {
            if (!event->Get_RECURRENCE_ID(0, false))
                continue;
            ++overrides;
            CICSPropertyPRIORITY* priority = event->Get_PRIORITY(false);
            EXPECT_EQ(priority ? priority->GetPriority() : 0, test.written) << text;
        }
        EXPECT_EQ(overrides, 1) << text;
    }
}

// A file of several calendars: an occurrence moved in the program joins its
// series in the calendar the series is in.
TEST_F(EventConversion, AMovedOccurrenceJoinsItsSeriesInItsOwnCalendarBlock) {
    const std::string first = Calendar("BEGIN:VEVENT\r\nUID:other\r\nDTSTART:20240101T100000\r\nEND:VEVENT\r\n");
    ASSERT_EQ(calendar.LoadFromBuffer(first + Calendar("BEGIN:VEVENT\r\nUID:s\r\nDTSTART:20240115T100000\r\n"
                                                       "DTEND:20240115T110000\r\nRRULE:FREQ=DAILY;COUNT=10\r\n"
                                                       "SUMMARY:Daily\r\nEND:VEVENT\r\n")),
              1);
    MoveThe17thInTheProgram(calendar);
    std::string text;
    calendar.SaveToBuffer(text);
    EXPECT_EQ(text.substr(0, first.size()), first) << text;
    EXPECT_NE(text.find("RECURRENCE-ID:20240117T100000", first.size()), std::string::npos) << text;
}

// PRIORITY counts from 1, the highest, through 5, normal, to 9, the lowest;
// 0 or none is undefined and reads as normal. A PRIORITY that reads as the
// importance the entry has stays as the file wrote it.
TEST_F(EventConversion, PrioritiesReadAndWriteAsTheirImportance) {
    const struct {
        const char* line;
        int importance;
        const char* written;
    } cases[] = {
        {"PRIORITY:1\r\n", 2, "PRIORITY:1\r\n"}, {"PRIORITY:3\r\n", 2, "PRIORITY:3\r\n"},
        {"PRIORITY:5\r\n", 1, "PRIORITY:5\r\n"}, {"PRIORITY:0\r\n", 1, "PRIORITY:0\r\n"},
        {"PRIORITY:9\r\n", 0, "PRIORITY:9\r\n"}, {"PRIORITY:7\r\n", 0, "PRIORITY:7\r\n"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.line);
        calendar.Clear();
        ASSERT_EQ(calendar.LoadFromBuffer(Calendar(Event(std::string("DTSTART:20240115T100000\r\n") + test.line))), 1);
        CCalendarItem entry;
        ASSERT_EQ(CWindowsCalendarDB::ReadBackEntry(calendar, u"e1", entry), 0);
        EXPECT_EQ(entry.GetcImportance(), test.importance);
        entry.SetcSubject(u"Changed");
        ASSERT_EQ(CWindowsCalendarDB::MergeItemIntoICS(entry, calendar), 0);
        std::string text;
        calendar.SaveToBuffer(text);
        EXPECT_NE(text.find(test.written), std::string::npos) << text;
    }
    for (const auto& [importance, written] : {std::pair{0, "PRIORITY:9\r\n"}, {1, "PRIORITY:5\r\n"}, {2, "PRIORITY:1\r\n"}}) {
        CCalendarItem entry;
        entry.SetcId(u"n");
        entry.SetcDate1(Time64Value(std::int64_t{1705309200}));
        entry.SetcDate2(Time64Value(std::int64_t{1705312800}));
        entry.SetcImportance(importance);
        EXPECT_NE(Written(entry).find(written), std::string::npos) << importance;
    }
}

} // namespace
} // namespace tvnDB

namespace tvnDB {
namespace {

// Rules with absurd numbers read without overflow, keep their text, and
// expand over a year in bounded time and space.
TEST_F(EventConversion, RulesWithAbsurdNumbersStayBounded) {
    const char* const rules[] = {
        "FREQ=DAILY;COUNT=99999999999999",
        "FREQ=DAILY;COUNT=-5",
        "FREQ=DAILY;INTERVAL=-3",
        "FREQ=DAILY;INTERVAL=0",
        "FREQ=WEEKLY;INTERVAL=99999999999999;BYDAY=MO,TU",
        "FREQ=MONTHLY;BYDAY=99999999999999MO",
        "FREQ=MONTHLY;BYMONTHDAY=-99999999999999",
        "FREQ=MONTHLY;BYMONTHDAY=40",
        "FREQ=YEARLY;INTERVAL=2147483647",
        "FREQ=SECONDLY;COUNT=2147483647",
        "FREQ=DAILY;UNTIL=99991231T235959Z",
        "FREQ=DAILY;UNTIL=00000101T000000Z",
        "FREQ=MONTHLY;BYMONTHDAY=31;INTERVAL=2147483647;COUNT=3",
        "FREQ=MONTHLY;BYMONTHDAY=30;COUNT=2147483647",
        "FREQ=MONTHLY;BYMONTHDAY=31;INTERVAL=12;COUNT=5",
    };
    for (const char* rule : rules) {
        SCOPED_TRACE(rule);
        CCalendarItem entry;
        Read(std::string("DTSTART:20240115T100000\r\nDTEND:20240115T110000\r\nRRULE:") + rule +
                 "\r\n",
             entry);
        std::vector<tvnItem::OccurrenceEntry> occurrences;
        tvnItem::RecurrencyDecode(entry, Time64Value(1704067200), Time64Value(1735689600),
                                  occurrences);
        EXPECT_LE(occurrences.size(), 366u * 24u);
        // A rule the entry cannot hold is never written as a rule of another kind.
        const bool held = entry.GetRecurrencePattern(false)->GetRecurrenceType() != RecurrencePattern::None;
        EXPECT_EQ(Written(entry).find("RRULE:FREQ=") != std::string::npos, held);
    }
}

// The wall-clock starts libical gives for an event of the rule from a floating
// start, between the two UTC times, as "YYYYMMDDTHHMMSS".
std::vector<std::string> PeerStartsBetween(const std::string& rule, const char* start,
                                           std::time_t from, std::time_t to) {
    std::vector<std::string> starts;
    const std::string text = std::string("BEGIN:VEVENT\r\nUID:p\r\nDTSTART:") + start + "\r\nRRULE:" + rule +
                             "\r\nEND:VEVENT\r\n";
    icalcomponent* event = icalparser_parse_string(text.c_str());
    if (event == nullptr)
        return starts;
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    icalcomponent_foreach_recurrence(
        event, icaltime_from_timet_with_zone(from, 0, utc),
        icaltime_from_timet_with_zone(to, 0, utc),
        [](icalcomponent*, struct icaltime_span* span, void* data) {
            // Floating times read as UTC: the seconds are those of the wall clock.
            const icaltimetype wall = icaltime_from_timet_with_zone(span->start, 0, icaltimezone_get_utc_timezone());
            char text[32];
            std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", wall.year, wall.month, wall.day, wall.hour,
                          wall.minute, wall.second);
            static_cast<std::vector<std::string>*>(data)->push_back(text);
        },
        &starts);
    icalcomponent_free(event);
    std::sort(starts.begin(), starts.end());
    return starts;
}

std::vector<std::string> PeerStartsIn2024(const std::string& rule, const char* start) {
    return PeerStartsBetween(rule, start, 1704067200, 1735689600);
}

// A wall-clock time as "YYYYMMDDTHHMMSS".
std::string BasicText(const DateTimeValue& time) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", time.GetDate().GetYear(),
                  time.GetDate().GetMonth(), time.GetDate().GetDay(), time.GetTime().GetHour(),
                  time.GetTime().GetMinute(), time.GetTime().GetSecond());
    return text;
}

// Our wall-clock starts of the entry between the two UTC times, as "YYYYMMDDTHHMMSS".
std::vector<std::string> OurStartsBetween(CCalendarItem& entry, std::time_t from, std::time_t to) {
    std::vector<tvnItem::OccurrenceEntry> occurrences;
    tvnItem::RecurrencyDecode(entry, Time64Value(static_cast<std::int64_t>(from)),
                              Time64Value(static_cast<std::int64_t>(to)), occurrences);
    std::vector<std::string> starts;
    for (const auto& occurrence : occurrences) {
        if (occurrence.start >= from && occurrence.start < to)
            starts.push_back(BasicText(DateTimeValue{Time64Value(occurrence.start)}));
    }
    std::sort(starts.begin(), starts.end());
    return starts;
}

// Ordinals from the end of the month, rule kinds and parts the entry cannot
// hold: the last day is the pattern's own; the others are laid out from an
// RFC 5545 expansion, the same occurrences libical gives (vCalendar 1.0
// rules as their RFC 5545 equals), and the rule text stays. Rules of several
// occurrences a day give no occurrences (never a wrong day).
TEST_F(EventConversion, OrdinalsFromTheEndAndUnheldRulesGiveThePeersOccurrences) {
    const struct {
        const char* rule;
        int type;
    } cases[] = {
        {"FREQ=MONTHLY;BYMONTHDAY=-1", RecurrencePattern::MonthlyOnDay},
        {"FREQ=MONTHLY;BYMONTHDAY=-3", RecurrencePattern::Daily},
        {"FREQ=MONTHLY;BYDAY=-1FR", RecurrencePattern::MonthlyOnNthWeekday},
        {"FREQ=MONTHLY;BYDAY=-2FR", RecurrencePattern::Daily},
        {"FREQ=MONTHLY;BYMONTHDAY=1,15", RecurrencePattern::Daily},
        {"FREQ=HOURLY;INTERVAL=4;COUNT=6", RecurrencePattern::None},
        {"FREQ=MINUTELY", RecurrencePattern::None},
        {"FREQ=SECONDLY", RecurrencePattern::None},
        {"FREQ=SECONDLY;INTERVAL=20", RecurrencePattern::None},
        {"FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", RecurrencePattern::Daily},
        {"FREQ=YEARLY;BYWEEKNO=20;BYDAY=MO", RecurrencePattern::Daily},
        {"FREQ=YEARLY;BYYEARDAY=15,100", RecurrencePattern::Daily},
        {"FREQ=YEARLY;INTERVAL=2", RecurrencePattern::Daily},
        {"FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU", RecurrencePattern::Daily}, // not the start's month
        {"FREQ=MONTHLY;INTERVAL=2;BYDAY=TU", RecurrencePattern::Daily},
        {"FREQ=MONTHLY;BYDAY=FR;BYMONTHDAY=13", RecurrencePattern::Daily},
        {"FREQ=MONTHLY;BYDAY=-2FR;UNTIL=20240630T235959Z", RecurrencePattern::Daily},
        {"MP3 2- FR #17", RecurrencePattern::Daily},
        {"YM2 5 #13", RecurrencePattern::Daily},
        {"D2 #5", RecurrencePattern::Daily},
        {"W1 MO WE #4", RecurrencePattern::Daily},
        {"MD1 15 #0", RecurrencePattern::MonthlyOnDay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        calendar.Clear();
        CCalendarItem entry;
        Read(std::string("DTSTART:20240115T100000\r\nDTEND:20240115T110000\r\nRRULE:") + c.rule + "\r\n",
             entry);
        RecurrencePattern* pattern = entry.GetRecurrencePattern(false);
        ASSERT_NE(pattern, nullptr);
        EXPECT_EQ(entry.GetcIsRecurring(), 1);
        EXPECT_EQ(pattern->GetRecurrenceType(), c.type);
        std::vector<tvnItem::OccurrenceEntry> occurrences;
        tvnItem::RecurrencyDecode(entry, Time64Value(1704067200), Time64Value(1735689600), occurrences);
        EXPECT_EQ(occurrences.empty(), c.type == RecurrencePattern::None);
        std::vector<std::string> ours;
        for (const auto& occurrence : occurrences) {
            const DateTimeValue start{Time64Value(occurrence.start)};
            if (start.GetDate().GetYear() == 2024)
                ours.push_back(BasicText(start));
            // The last day of a month, the last Friday: every occurrence on it.
            DateValue next = start.GetDate();
            next.AddDays(c.type == RecurrencePattern::MonthlyOnNthWeekday ? 7 : 1);
            if (std::string(c.rule).find("-1") != std::string::npos && c.type != RecurrencePattern::Daily) {
                EXPECT_NE(next.GetMonth(), start.GetDate().GetMonth()) << start.ToIsoText();
            }
        }
        std::sort(ours.begin(), ours.end());
        // vCalendar 1.0 rules, as their RFC 5545 equals.
        const std::map<std::string, std::string> equals = {
            {"MP3 2- FR #17", "FREQ=MONTHLY;INTERVAL=3;COUNT=17;BYDAY=-2FR"},
            {"YM2 5 #13", "FREQ=YEARLY;INTERVAL=2;COUNT=13;BYMONTH=5"}};
        const std::string peerRule = equals.contains(c.rule) ? equals.at(c.rule) : c.rule;
        if (c.type != RecurrencePattern::None && peerRule.starts_with("FREQ=")) {
            EXPECT_EQ(ours, PeerStartsIn2024(peerRule, "20240115T100000"));
        }
        // The file keeps the rule as it wrote it through a change elsewhere.
        ASSERT_EQ(CWindowsCalendarDB::ReadBackEntry(calendar, u"e1", entry), 0);
        entry.SetcSubject(u"Changed");
        ASSERT_EQ(CWindowsCalendarDB::MergeItemIntoICS(entry, calendar), 0);
        std::string text;
        calendar.SaveToBuffer(text);
        EXPECT_NE(text.find(std::string("RRULE:") + c.rule + "\r\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("EXDATE"), std::string::npos) << text;
    }
}

// vCalendar 1.0 lists exception dates with semicolons: occurrences deleted in
// the program are written so, and read back deleted.
TEST_F(EventConversion, DatesDeletedInAVCalendarAreListedWithSemicolons) {
    ASSERT_EQ(calendar.LoadFromBuffer(
                  "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nUID:e1\r\n"
                  "DTSTART:20240115T100000\r\nDTEND:20240115T110000\r\nRRULE:D1 #10\r\n"
                  "SUMMARY:Daily\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"),
              1);
    CCalendarItem entry;
    ASSERT_EQ(CWindowsCalendarDB::ReadBackEntry(calendar, u"e1", entry), 0);
    entry.GetRecurrencePattern(false)->AddDeletedInstance(
        DateTimeValue(2024, 1, 17).ToMapiMinutes());
    entry.GetRecurrencePattern(false)->AddDeletedInstance(
        DateTimeValue(2024, 1, 19).ToMapiMinutes());
    entry.UpdateRecurrencePattern();
    ASSERT_EQ(CWindowsCalendarDB::MergeItemIntoICS(entry, calendar), 0);
    std::string text;
    calendar.SaveToBuffer(text);
    EXPECT_NE(text.find("EXDATE:20240117T100000;20240119T100000\r\n"), std::string::npos) << text;
    CICSObject again;
    CCalendarItem reread;
    ASSERT_EQ(again.LoadFromBuffer(text), 1);
    ASSERT_EQ(CWindowsCalendarDB::ReadBackEntry(again, u"e1", reread), 0);
    EXPECT_EQ(OurStartsBetween(reread, 1704067200, 1735689600).size(), 8u);
}

// A series without end begun long ago whose rule the entry cannot hold: the
// years to come show the occurrences libical gives (the layout reaches the
// end of 2100), and the file keeps its rule through a change of subject.
TEST_F(EventConversion, ALongSeriesOfAnUnheldRuleShowsTheYearsToCome) {
    const struct {
        const char* rule;
        std::time_t from;
        std::time_t to;
    } cases[] = {
        {"FREQ=MONTHLY;BYDAY=-2FR", 1798761600, 1830297600},    // 2027
        {"FREQ=MONTHLY;BYMONTHDAY=-3", 3786912000, 3818448000}, // 2090
        {"FREQ=YEARLY;INTERVAL=2", 1798761600, 3818448000},     // 2027 to 2090
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        calendar.Clear();
        CCalendarItem entry;
        Read(std::string("DTSTART:20100122T100000\r\nDTEND:20100122T110000\r\nRRULE:") + c.rule +
                 "\r\n",
             entry);
        const std::vector<std::string> peer =
            PeerStartsBetween(c.rule, "20100122T100000", c.from, c.to);
        ASSERT_FALSE(peer.empty());
        EXPECT_EQ(OurStartsBetween(entry, c.from, c.to), peer);
        ASSERT_EQ(CWindowsCalendarDB::ReadBackEntry(calendar, u"e1", entry), 0);
        entry.SetcSubject(u"Changed");
        ASSERT_EQ(CWindowsCalendarDB::MergeItemIntoICS(entry, calendar), 0);
        std::string text;
        calendar.SaveToBuffer(text);
        EXPECT_NE(text.find(std::string("RRULE:") + c.rule + "\r\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("EXDATE"), std::string::npos) << text;
    }
}

// How often the text holds the piece.
std::size_t CountOf(const std::string& text, const std::string& piece) {
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos;
         at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

// The UTC starts libical gives for the first event of a calendar text, in 2024
// unless another window is given.
std::vector<std::string> PeerStartsOfText(const std::string& text, std::time_t from = 1704067200,
                                          std::time_t to = 1735689600) {
    std::vector<std::string> starts;
    icalcomponent* root = icalparser_parse_string(text.c_str());
    if (root == nullptr)
        return starts;
    icalcomponent* event = icalcomponent_get_first_component(root, ICAL_VEVENT_COMPONENT);
    icaltimezone* utc = icaltimezone_get_utc_timezone();
    if (event != nullptr) {
        icalcomponent_foreach_recurrence(
            event, icaltime_from_timet_with_zone(from, 0, utc),
            icaltime_from_timet_with_zone(to, 0, utc),
            [](icalcomponent*, struct icaltime_span* span, void* data) {
                static_cast<std::vector<std::string>*>(data)->push_back(
                    TimeISO8601ToStrUTC(span->start));
            },
            &starts);
    }
    icalcomponent_free(root);
    return starts;
}

// A series laid out from a rule the entry cannot hold: deleting one of its
// occurrences adds that one date to the file, and giving one back takes only
// that date away; the rule and the file's other dates stay as written.
TEST_F(EventConversion, ADeletedOccurrenceOfAnUnheldRuleAddsOnlyItsOwnDate) {
    CCalendarItem entry;
    // The second Friday from the end of each month: 19 Jan, 16 Feb, 22 Mar, 19 Apr, 24 May, 21 Jun.
    Read("DTSTART:20240119T100000Z\r\nDTEND:20240119T110000Z\r\nRRULE:FREQ=MONTHLY;BYDAY=-2FR;"
         "COUNT=6\r\n"
         "EXDATE:20240322T100000Z\r\n",
         entry);
    ASSERT_EQ(CWindowsCalendarDB::ReadBackEntry(calendar, u"e1", entry), 0);
    entry.GetRecurrencePattern(false)->AddDeletedInstance(
        DateTimeValue(2024, 4, 19).ToMapiMinutes());
    entry.UpdateRecurrencePattern();
    ASSERT_EQ(CWindowsCalendarDB::MergeItemIntoICS(entry, calendar), 0);
    std::string text;
    calendar.SaveToBuffer(text);
    EXPECT_NE(text.find("RRULE:FREQ=MONTHLY;BYDAY=-2FR;COUNT=6\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("EXDATE:20240322T100000Z\r\nEXDATE:20240419T100000Z\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(CountOf(text, "EXDATE"), 2u) << text;
    EXPECT_EQ(PeerStartsOfText(text),
              (std::vector<std::string>{"2024-01-19T10:00:00Z", "2024-02-16T10:00:00Z",
                                        "2024-05-24T10:00:00Z", "2024-06-21T10:00:00Z"}));

    // 22 March comes back: its line goes, 19 April's stays.
    ASSERT_EQ(CWindowsCalendarDB::ReadBackEntry(calendar, u"e1", entry), 0);
    RecurrencePattern* pattern = entry.GetRecurrencePattern(false);
    std::vector<std::uint32_t> kept;
    for (int i = 0, slots = pattern->SplitExceptions(); i < slots; ++i) {
        const std::uint32_t key = MidnightOf(pattern->GetDeletedInstanceAt(i));
        if (!pattern->GetExceptionAt(i) && key != DateTimeValue(2024, 3, 22).ToMapiMinutes())
            kept.push_back(key);
    }
    pattern->ClearExceptions();
    for (std::uint32_t key : kept)
        pattern->AddDeletedInstance(key);
    entry.UpdateRecurrencePattern();
    ASSERT_EQ(CWindowsCalendarDB::MergeItemIntoICS(entry, calendar), 0);
    calendar.SaveToBuffer(text);
    EXPECT_EQ(text.find("20240322"), std::string::npos) << text;
    EXPECT_NE(text.find("EXDATE:20240419T100000Z\r\n"), std::string::npos) << text;
    EXPECT_EQ(CountOf(text, "EXDATE"), 1u) << text;
    EXPECT_EQ(PeerStartsOfText(text).size(), 5u);
}

// A series laid out from a rule the entry cannot hold reaches another PC's
// calendar without its rule (the store keeps the layout): it is written as a
// rule of its form that libical expands to the same occurrences (an
// occurrence deleted in the program as an exception date), else as its
// dates, never as a daily rule with every day between excluded; read there,
// it lays out as it did here.
TEST_F(EventConversion, AnUnheldRuleReachesAnotherPcAsItsRuleOrItsDates) {
    const struct {
        const char* start;
        const char* rule;
        const char* written; // the RRULE line, or none for a list of dates
        const char* deleted = nullptr;
    } cases[] = {
        {"20240119T100000", "FREQ=MONTHLY;BYDAY=-2FR;COUNT=6",
         "RRULE:FREQ=MONTHLY;COUNT=6;BYDAY=-2FR"},
        {"20240129T100000", "FREQ=MONTHLY;BYMONTHDAY=-3;UNTIL=20241231T235959",
         "RRULE:FREQ=MONTHLY;COUNT=12;BYMONTHDAY=-3"},
        {"20240119T100000", "FREQ=YEARLY;INTERVAL=2", "RRULE:FREQ=YEARLY;INTERVAL=2"},
        {"20240109T100000", "FREQ=MONTHLY;INTERVAL=2;BYDAY=TU;COUNT=9",
         "RRULE:FREQ=MONTHLY;COUNT=9;INTERVAL=2;BYDAY=TU", "20240116T100000"},
        {"20240131T100000", "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1;COUNT=5", nullptr},
        // Starts the rule does not give: the series begins at its first occurrence.
        {"20240115T100000", "FREQ=MONTHLY;BYDAY=-2FR;COUNT=6",
         "RRULE:FREQ=MONTHLY;COUNT=6;BYDAY=-2FR"},
        {"20240102T100000", "FREQ=YEARLY;BYYEARDAY=366;COUNT=3", "RRULE:FREQ=YEARLY;COUNT=3;INTERVAL=4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        calendar.Clear();
        CCalendarItem entry;
        Read(std::string("DTSTART:") + c.start + "\r\nDURATION:PT1H\r\nRRULE:" + c.rule + "\r\n" +
                 (c.deleted ? std::string("EXDATE:") + c.deleted + "\r\n" : ""),
             entry);
        const std::vector<std::string> here = OurStartsBetween(entry, 1704067200, 4133980800);
        std::vector<std::string> peer = PeerStartsBetween(c.rule, c.start, 1704067200, 4133980800);
        std::erase_if(peer,
                      [&](const std::string& start) { return c.deleted && start == c.deleted; });
        ASSERT_EQ(here, peer);
        const std::string text = Written(entry);
        if (c.written) {
            EXPECT_NE(text.find(std::string(c.written) + "\r\n"), std::string::npos) << text;
            EXPECT_EQ(text.find("RDATE"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text.find("RRULE"), std::string::npos) << text;
            EXPECT_NE(text.find("RDATE"), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("EXDATE"),
                  c.deleted ? text.find(std::string("EXDATE:") + c.deleted) : std::string::npos)
            << text;
        // The file's dates are floating: the peer gives them as wall-clock times.
        std::vector<std::string> there;
        for (std::string start : PeerStartsOfText(text, 1704067200, 4133980800)) {
            std::erase_if(start, [](char c) { return c == '-' || c == ':' || c == 'Z'; });
            there.push_back(start);
        }
        EXPECT_EQ(there, here);
        CICSObject other;
        ASSERT_EQ(other.LoadFromBuffer(text), 1) << text;
        CCalendarItem reread;
        ASSERT_EQ(CWindowsCalendarDB::ConvertICSToItem(*other.GetCalendarEvent(0), reread, true),
                  0);
        EXPECT_EQ(OurStartsBetween(reread, 1704067200, 4133980800), here);
    }
}

// A series laid out from a rule that does not give its start (a Saturday for
// weekdays), written for another PC as a daily rule with its gaps excluded,
// begins at its first occurrence there too.
TEST_F(EventConversion, AnUnheldRuleNotGivingItsStartBeginsAtItsFirstOccurrenceOnAnotherPc) {
    CCalendarItem entry;
    const std::string event = "BEGIN:VEVENT\r\nUID:e1\r\nDTSTART:20240106T100000Z\r\nDURATION:PT1H\r\n"
                              "RRULE:FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR;BYMONTH=1;COUNT=12\r\nEND:VEVENT\r\n";
    ASSERT_EQ(calendar.LoadFromBuffer(Calendar(event)), 1);
    ASSERT_EQ(CWindowsCalendarDB::ConvertICSToItem(*calendar.GetCalendarEvent(0), entry, true), 0);
    const std::vector<std::string> peer = PeerStartsOfText(Calendar(event));
    ASSERT_EQ(peer.size(), 12u);
    ASSERT_EQ(OurStartsBetween(entry, 1704067200, 1735689600).size(), 12u);
    const std::string text = Written(entry);
    EXPECT_NE(text.find("DTSTART:20240108T100000\r\nDTEND:20240108T110000\r\n"), std::string::npos)
        << text;
    EXPECT_EQ(PeerStartsOfText(text), peer) << text;

    // A date before the start: the series begins at that date there too.
    calendar.Clear();
    const std::string dates = "BEGIN:VEVENT\r\nUID:e1\r\nDTSTART:20240115T100000Z\r\nDURATION:PT1H\r\n"
                              "RDATE:20231202T100000Z\r\nEND:VEVENT\r\n";
    ASSERT_EQ(calendar.LoadFromBuffer(Calendar(dates)), 1);
    CCalendarItem early;
    ASSERT_EQ(CWindowsCalendarDB::ConvertICSToItem(*calendar.GetCalendarEvent(0), early, true), 0);
    ASSERT_EQ(OurStartsBetween(early, 1698796800, 1735689600).size(), 2u);
    const std::string written = Written(early);
    EXPECT_EQ(PeerStartsOfText(written, 1698796800),
              (std::vector<std::string>{"2023-12-02T10:00:00Z", "2024-01-15T10:00:00Z"}))
        << written;
}

// A series of RDATE lists alone is the start and those dates, as libical
// expands it, and its file keeps the lists as written.
TEST_F(EventConversion, DateListsAreSeriesOfTheirDates) {
    CCalendarItem entry;
    Read("DTSTART:20240115T100000Z\r\nDTEND:20240115T110000Z\r\n"
         "RDATE:20240117T100000Z,20240201T100000Z\r\nRDATE;VALUE=PERIOD:20240301T100000Z/PT1H\r\n",
         entry);
    EXPECT_EQ(entry.GetcIsRecurring(), 1);
    std::vector<tvnItem::OccurrenceEntry> occurrences;
    tvnItem::RecurrencyDecode(entry, Time64Value(std::int64_t{-1}), Time64Value(std::int64_t{-1}), occurrences);
    std::vector<std::string> starts;
    for (const auto& occurrence : occurrences)
        starts.push_back(TimeISO8601ToStrUTC(occurrence.start));
    EXPECT_EQ(starts, (std::vector<std::string>{"2024-01-15T10:00:00Z", "2024-01-17T10:00:00Z",
                                                "2024-02-01T10:00:00Z", "2024-03-01T10:00:00Z"}));
    ASSERT_EQ(CWindowsCalendarDB::ReadBackEntry(calendar, u"e1", entry), 0);
    entry.SetcSubject(u"Changed");
    ASSERT_EQ(CWindowsCalendarDB::MergeItemIntoICS(entry, calendar), 0);
    std::string text;
    calendar.SaveToBuffer(text);
    EXPECT_EQ(text.find("RRULE"), std::string::npos) << text;
    EXPECT_EQ(text.find("EXDATE"), std::string::npos) << text;
    EXPECT_NE(text.find("RDATE:20240117T100000Z,20240201T100000Z\r\n"), std::string::npos) << text;
}

// Whether the work ends within the seconds, in a child killed at the deadline
// (a hang inside libical cannot be stopped otherwise).
bool EndsWithin(int seconds, const std::function<void()>& work) {
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Whether the event of the body is read, and written back with a new subject,
// within the seconds.
bool ReadAndWrittenBackWithin(int seconds, const std::string& body) {
    return EndsWithin(seconds, [&] {
        CICSObject calendar;
        if (calendar.LoadFromBuffer(Calendar(Event(body))) != 1)
            _exit(1);
        CCalendarItem entry;
        CWindowsCalendarDB::ReadBackEntry(calendar, u"e1", entry);
        entry.SetcSubject(u"Changed");
        CWindowsCalendarDB::MergeItemIntoICS(entry, calendar);
    });
}

// Rules whose parts few or no steps of their frequency meet: libical walks
// every second, minute or hour to find the next, so a read and a write-back
// stay bounded only when the expansion ends at the layout's horizon. The
// occurrences laid out are libical's own.
TEST_F(EventConversion, RulesWhoseStepsFewDaysMeetAreReadInBoundedTime) {
    const char* const rules[] = {
        "FREQ=SECONDLY;BYHOUR=10;BYMINUTE=0;BYSECOND=0",
        "FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30;COUNT=1",
        "FREQ=MINUTELY;BYHOUR=10;BYMINUTE=0",
        "FREQ=MINUTELY;BYMONTH=2;BYMONTHDAY=30",
        "FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30",
        "FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30",
    };
    for (const char* rule : rules) {
        SCOPED_TRACE(rule);
        const std::string body =
            std::string("DTSTART:20240115T100000\r\nDTEND:20240115T110000\r\nRRULE:") + rule + "\r\n";
        EXPECT_TRUE(ReadAndWrittenBackWithin(10, body));
    }
    // Within its horizon a rule of minutes met once a day shows libical's days.
    CCalendarItem entry;
    Read("DTSTART:20240115T100000\r\nDTEND:20240115T110000\r\n"
         "RRULE:FREQ=MINUTELY;BYHOUR=10;BYMINUTE=0\r\n",
         entry);
    const std::vector<std::string> ours = OurStartsBetween(entry, 1705276800, 1707955200);
    EXPECT_EQ(ours.size(), 31u);
    EXPECT_EQ(ours, PeerStartsBetween("FREQ=MINUTELY;BYHOUR=10;BYMINUTE=0", "20240115T100000",
                                      1705276800, 1707955200));
}

// A list of 400,000 dates on one RDATE line (days 1 to 28 of every month
// from 2024 on): it is read and written back in a time that grows with its
// length, and each date of 2024 is an occurrence.
TEST_F(EventConversion, ALongDateListIsReadAndWrittenBackInBoundedTime) {
    std::string dates;
    for (int i = 0; i < 400000; ++i) {
        char date[32];
        std::snprintf(date, sizeof date, "%s%04d%02d%02dT100000", i == 0 ? "" : ",", 2024 + i / 336,
                      1 + i % 336 / 28, 1 + i % 28);
        dates += date;
    }
    const std::string body = "DTSTART:20240115T100000\r\nDTEND:20240115T110000\r\nRDATE:" + dates + "\r\n";
    ASSERT_TRUE(ReadAndWrittenBackWithin(10, body));
    CCalendarItem entry;
    Read(body, entry);
    EXPECT_EQ(OurStartsBetween(entry, 1704067200, 1735689600).size(), 336u);
}

} // namespace
} // namespace tvnDB

namespace tvnDB {
namespace {

// The occurrences' starts in UTC, of the series with UID "e1" in the text.
std::string OccurrencesOf(const std::string& text, CICSObject& calendar, CCalendarItem& entry) {
    if (calendar.LoadFromBuffer(text) != 1 || CWindowsCalendarDB::ReadBackEntry(calendar, u"e1", entry) != 0)
        return "unread";
    std::vector<tvnItem::OccurrenceEntry> occurrences;
    tvnItem::RecurrencyDecode(entry, Time64Value(static_cast<std::int64_t>(-1)),
                              Time64Value(static_cast<std::int64_t>(-1)), occurrences);
    std::string starts;
    for (const auto& occurrence : occurrences)
        starts += TimeISO8601ToStrUTC(occurrence.start) + " ";
    return starts;
}

const char* const kEasternZone =
    "BEGIN:VTIMEZONE\r\nTZID:Eastern Standard Time\r\n"
    "BEGIN:STANDARD\r\nDTSTART:16011104T020000\r\nRRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\r\n"
    "TZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:16010311T020000\r\nRRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\r\n"
    "TZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";

// A series keeps its time of day and its weekdays on its own zone's clock,
// whatever the machine's zone: across a change of daylight saving time, and
// on a day that is another day on the machine's clock.
TEST(EventZoneSeries, SeriesAreLaidOutOnTheirOwnZonesClock) {
    const struct {
        const char* machine;
        std::string calendar;
        const char* occurrences;
    } cases[] = {
        {"Asia/Tokyo",
         Calendar(Event("DTSTART;TZID=America/New_York:20241027T090000\r\nDTEND;TZID=America/New_York:"
                        "20241027T100000\r\nRRULE:FREQ=WEEKLY;COUNT=3\r\n")),
         "2024-10-27T13:00:00Z 2024-11-03T14:00:00Z 2024-11-10T14:00:00Z "},
        {"America/New_York",
         Calendar(Event("DTSTART:20240309T090000Z\r\nDTEND:20240309T100000Z\r\nRRULE:FREQ=DAILY;COUNT=3\r\n")),
         "2024-03-09T09:00:00Z 2024-03-10T09:00:00Z 2024-03-11T09:00:00Z "},
        {"Asia/Tokyo",
         Calendar(Event("DTSTART;TZID=America/Los_Angeles:20240101T200000\r\nDTEND;TZID=America/Los_Angeles:"
                        "20240101T210000\r\nRRULE:FREQ=WEEKLY;BYDAY=MO;COUNT=2\r\n")),
         "2024-01-02T04:00:00Z 2024-01-09T04:00:00Z "},
        {"Europe/Berlin",
         Calendar(std::string(kEasternZone) +
                  Event("DTSTART;TZID=Eastern Standard Time:20240308T090000\r\nDTEND;TZID=Eastern Standard "
                        "Time:20240308T093000\r\nRRULE:FREQ=DAILY;COUNT=3\r\n")),
         "2024-03-08T14:00:00Z 2024-03-09T14:00:00Z 2024-03-10T13:00:00Z "},
        {"Asia/Tokyo",
         Calendar(Event("DTSTART;TZID=America/New_York:20241101T090000\r\nDTEND;TZID=America/New_York:"
                        "20241101T100000\r\nRRULE:FREQ=DAILY;COUNT=4\r\n"
                        "EXDATE;TZID=America/New_York:20241102T090000\r\n") +
                  "BEGIN:VEVENT\r\nUID:e1\r\nRECURRENCE-ID;TZID=America/New_York:20241104T090000\r\n"
                  "DTSTART;TZID=America/New_York:20241104T100000\r\nDTEND;TZID=America/New_York:"
                  "20241104T110000\r\nSUMMARY:Moved\r\nEND:VEVENT\r\n"),
         "2024-11-01T13:00:00Z 2024-11-03T14:00:00Z 2024-11-04T15:00:00Z "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calendar);
        ScopedEnvironment environment;
        environment.Set("TZ", c.machine);
        CICSObject calendar;
        CCalendarItem entry;
        EXPECT_EQ(OccurrencesOf(c.calendar, calendar, entry), c.occurrences);
        // The entries a listing gives, one per occurrence.
        std::string listed;
        for (const auto& occurrence : CloneOccurrences(entry, -1, -1))
            listed += TimeISO8601ToStrUTC(occurrence->GetcDate1().Get()) + " ";
        EXPECT_EQ(listed, c.occurrences);
    }
}

// An occurrence deleted in the store is written in the series' own zone,
// so it leaves out that occurrence on any machine.
TEST(EventZoneSeries, ADeletedOccurrenceIsWrittenInTheSeriesZone) {
    ScopedEnvironment environment;
    environment.Set("TZ", "Asia/Tokyo");
    CICSObject calendar;
    CCalendarItem entry;
    const std::string text =
        Calendar(Event("DTSTART;TZID=America/New_York:20241101T090000\r\nDTEND;TZID=America/New_York:"
                       "20241101T100000\r\nRRULE:FREQ=DAILY;COUNT=4\r\n"));
    ASSERT_EQ(OccurrencesOf(text, calendar, entry),
              "2024-11-01T13:00:00Z 2024-11-02T13:00:00Z 2024-11-03T14:00:00Z 2024-11-04T14:00:00Z ");
    // As the store hands it back: no zone.
    CCalendarItem stored(entry);
    stored.SetWallClockZone(nullptr);
    stored.GetRecurrencePattern(false)->AddDeletedInstance(DateTimeValue(2024, 11, 3).ToMapiMinutes());
    stored.UpdateRecurrencePattern();
    ASSERT_EQ(CWindowsCalendarDB::MergeItemIntoICS(stored, calendar), 0);
    std::string written;
    calendar.SaveToBuffer(written);
    EXPECT_NE(written.find("EXDATE;TZID=America/New_York:20241103T090000\r\n"), std::string::npos) << written;
    CICSObject again;
    CCalendarItem reread;
    EXPECT_EQ(OccurrencesOf(written, again, reread),
              "2024-11-01T13:00:00Z 2024-11-02T13:00:00Z 2024-11-04T14:00:00Z ");
}

// Extra dates the item model cannot hold stay in the file as they were
// written, whatever the store changes: the subject, or the rule itself.
TEST(EventZoneSeries, ExtraDatesAreKeptThroughEveryChange) {
    ScopedEnvironment environment;
    environment.Set("TZ", "Europe/Berlin");
    const char* const extraDates[] = {
        "RDATE;TZID=America/New_York:20241225T090000,20241226T090000\r\n",
        "RDATE;VALUE=PERIOD:20241225T090000Z/PT2H\r\n",
        "RDATE;VALUE=DATE:20241225\r\nRDATE:20241227T090000Z\r\n",
    };
    for (const char* rdate : extraDates) {
        for (const bool withRule : {true, false}) {
            SCOPED_TRACE(std::string(rdate) + (withRule ? " with a rule" : " alone"));
            CICSObject calendar;
            ASSERT_EQ(calendar.LoadFromBuffer(Calendar(Event(
                          std::string("DTSTART;TZID=America/New_York:20241101T090000\r\n"
                                      "DTEND;TZID=America/New_York:20241101T100000\r\n") +
                          (withRule ? "RRULE:FREQ=WEEKLY;COUNT=4\r\n" : "") + rdate + "SUMMARY:Old\r\n"))),
                      1);
            CCalendarItem entry;
            ASSERT_EQ(CWindowsCalendarDB::ReadBackEntry(calendar, u"e1", entry), 0);
            entry.SetcSubject(u"New");
            if (withRule) {
                entry.GetRecurrencePattern(false)->SetOccurrences(6);
                entry.UpdateRecurrencePattern();
            }
            ASSERT_EQ(CWindowsCalendarDB::MergeItemIntoICS(entry, calendar), 0);
            std::string text;
            calendar.SaveToBuffer(text);
            EXPECT_NE(text.find(rdate), std::string::npos) << text;
            EXPECT_NE(text.find("SUMMARY:New\r\n"), std::string::npos) << text;
            if (withRule) {
                EXPECT_NE(text.find("COUNT=6"), std::string::npos) << text;
            }
        }
    }
}

// A file's own zone that lies (offsets of days, observances from year 1,
// a rule of huge counts): the series stays on that zone's clock, bounded.
TEST(EventZoneSeries, AZoneOfTheFileThatLiesKeepsTheSeriesBounded) {
    ScopedEnvironment environment;
    environment.Set("TZ", "Asia/Tokyo");
    const std::string zone =
        "BEGIN:VTIMEZONE\r\nTZID:Liar\r\n"
        "BEGIN:STANDARD\r\nDTSTART:00010101T000000\r\nRRULE:FREQ=YEARLY;BYMONTH=1;BYDAY=1SU;COUNT=2147483647\r\n"
        "TZOFFSETFROM:+9959\r\nTZOFFSETTO:-9959\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:00010701T000000\r\nRRULE:FREQ=YEARLY;BYMONTH=7;BYMONTHDAY=1\r\n"
        "TZOFFSETFROM:-9959\r\nTZOFFSETTO:+9959\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    CICSObject calendar;
    CCalendarItem entry;
    const std::string starts = OccurrencesOf(
        Calendar(zone + Event("DTSTART;TZID=Liar:20240301T090000\r\nDTEND;TZID=Liar:20240301T100000\r\n"
                              "RRULE:FREQ=MONTHLY;COUNT=12\r\n")),
        calendar, entry);
    EXPECT_EQ(std::count(starts.begin(), starts.end(), ' '), 12) << starts;
    // At 09:00 on the liar's own clock, in order; but for the one whose
    // 09:00 the liar's jump of eight days skips, which moves forward.
    std::vector<tvnItem::OccurrenceEntry> occurrences;
    tvnItem::RecurrencyDecode(entry, Time64Value(static_cast<std::int64_t>(-1)),
                              Time64Value(static_cast<std::int64_t>(-1)), occurrences);
    const ScopedLocalTimeZone liar(entry.GetWallClockZone());
    int atNine = 0;
    for (std::size_t i = 0; i < occurrences.size(); ++i) {
        atNine += DateTimeValue(Time64Value(occurrences[i].start)).GetTime().GetHour() == 9 ? 1 : 0;
        if (i > 0) {
            EXPECT_LT(occurrences[i - 1].start, occurrences[i].start);
        }
    }
    EXPECT_EQ(atNine, 11) << starts;
}

} // namespace
} // namespace tvnDB
