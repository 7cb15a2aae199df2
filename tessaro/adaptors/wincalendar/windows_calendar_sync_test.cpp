// The calendar source synchronised with a real own store by the sync engine,
// both ways, with an independent iCalendar library reading what it wrote.

#include "tessaro/adaptors/icalendar/ics_object.h"
#include "tessaro/adaptors/wincalendar/test_support/calendar_profile.h"
#include "tessaro/adaptors/wincalendar/windows_calendar_db.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/sync/test_support/sync_pair.h"
#include "tessaro/toolbox/iso8601.h"

#include <gtest/gtest.h>

#include <ctime>
#include <libical/ical.h>
#include <set>
#include <vector>

namespace {

using namespace tvnDB;
using tvnItem::CCalendarItem;
using tvnItem::CSuperItem;
using wincal_test::CalendarProfile;
using wincal_test::kWorkEvents;

const std::u16string kBudget = u"{5F1C1A20-0000-4000-8000-000000000001}";
const std::u16string kStandUp = u"{5F1C1A20-0000-4000-8000-000000000002}";

// One PC's calendars behind the interface the pass drives.
struct CalendarPc {
    CalendarPc() {
        EXPECT_EQ(source.Open(0, u""), 0);
    }
    CWindowsCalendarDB source;
    IDB* reference = &source;
    CDBAdaptor adaptor{&reference};
};

int Pass(store_test::StoreInFolder& drive, CalendarPc& pc, sync_test::SourcePcOption& option,
         sync_test::RecordingLog& log) {
    int changes = 0;
    log.entries.clear();
    const int result = tvnSync::AIGlobal(drive.store.get(), &pc.adaptor, nullptr, &changes,
                                         nullptr, nullptr, &option, tvnSync::PassAll, &log);
    EXPECT_EQ(result, 0);
    return changes;
}

// A subject the store changes by an exclamation mark, and the lines of the
// file that change with it.
struct SubjectChange {
    const char16_t* uid;
    const char* before;
    const char* after;
};

void AddExclamationInStore(store_test::StoreInFolder& drive, const SubjectChange& change, std::string& expected) {
    CSuperItem stored(tvnItem::kKindCalendar);
    stored.SetcId(change.uid);
    int found = 0;
    ASSERT_EQ(drive.store->SearchItem(&stored, &found, kDetailFull), 0);
    ASSERT_EQ(found, kSearchFound);
    auto* entry = dynamic_cast<CCalendarItem*>(stored.GetItem());
    ASSERT_NE(entry, nullptr);
    entry->SetcSubject(entry->GetcSubject() + u"!");
    entry->SetcState(tvnSync::ItemChangedOnDrive);
    ASSERT_EQ(drive.store->UpdateItem(&stored, change.uid, 1), 0);
    const std::size_t at = expected.find(change.before);
    ASSERT_NE(at, std::string::npos);
    expected.replace(at, std::string(change.before).size(), change.after);
}

// What the peer library sees in a calendar file: UID, summary, start and
// recurrence id of every event, and whether it flagged an error.
std::multiset<std::string> PeerEvents(const std::string& text, bool& errors) {
    std::multiset<std::string> events;
    icalcomponent* calendar = icalparser_parse_string(text.c_str());
    errors = calendar == nullptr;
    if (!calendar)
        return events;
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
         event; event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        if (icalcomponent_get_first_property(event, ICAL_XLICERROR_PROPERTY))
            errors = true;
        const icaltimetype recurrence = icalcomponent_get_recurrenceid(event);
        const char* summary = icalcomponent_get_summary(event);
        const char* uid = icalcomponent_get_uid(event);
        events.insert(std::string(uid ? uid : "") + "|" + (summary ? summary : "") +
                      "|" + icaltime_as_ical_string(icalcomponent_get_dtstart(event)) + "|" +
                      (icaltime_is_null_time(recurrence) ? "" : icaltime_as_ical_string(recurrence)));
    }
    icalcomponent_free(calendar);
    return events;
}

// The store's calendar entries and folders marked as made on the drive, so a
// second PC with the same user gets every one; answers the number of entries.
// The root and the user's own calendar exist on every PC.
int OfferEveryEntryToAnotherPc(store_test::StoreInFolder& drive) {
    SuperItemList stored;
    EXPECT_EQ(drive.store->GetItemList(stored, u"ALL", kDetailIdentity,
                                       tvnItem::kKindCalendar | tvnItem::kKindFolder),
              0);
    int entries = 0;
    for (const CSuperItem& listed : stored) {
        if (listed.GetId() == u"*ROOT*" || listed.GetId() == u"Ann's Calendar")
            continue;
        entries += listed.GetKind() == tvnItem::kKindCalendar ? 1 : 0;
        CSuperItem item(listed.GetKind());
        item.SetcId(listed.GetId());
        int found = 0;
        EXPECT_EQ(drive.store->SearchItem(&item, &found, kDetailFull), 0);
        item.SetcState(tvnSync::ItemCreatedOnDrive);
        EXPECT_EQ(drive.store->UpdateItem(&item, item.GetId(), 1), 0);
    }
    return entries;
}

TEST(WindowsCalendarSync, CalendarsGoToTheStoreAndComeBackOnAnotherPc) {
    store_test::StoreInFolder drive;
    ASSERT_EQ(drive.Create(), 0);
    sync_test::SourcePcOption option;
    sync_test::RecordingLog log;
    std::string written;
    {
        CalendarProfile first;
        first.WriteCalendar("Work", kWorkEvents);
        CalendarPc pc;
        ASSERT_EQ(tvnSync::FillWithDefaultRoot(drive.store.get(), &pc.adaptor), 0);
        EXPECT_GT(Pass(drive, pc, option, log), 0);
        EXPECT_EQ(Pass(drive, pc, option, log), 0) << "stable stamps: nothing changed";
        EXPECT_EQ(first.Read("Work"), wincal_test::CalendarProfile::Text(kWorkEvents))
            << "reading changes no file";

        // The user changes the entry in the store: it is written in place on the PC.
        CSuperItem stored(tvnItem::kKindCalendar);
        stored.SetcId(kBudget);
        int found = 0;
        ASSERT_EQ(drive.store->SearchItem(&stored, &found, kDetailFull), 0);
        ASSERT_EQ(found, kSearchFound);
        auto* entry = dynamic_cast<CCalendarItem*>(stored.GetItem());
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->GetcSubject(), u"Budget review");
        entry->SetcSubject(u"Budget review (moved)");
        entry->SetcState(tvnSync::ItemChangedOnDrive);
        ASSERT_EQ(drive.store->UpdateItem(&stored, kBudget, 1), 0);
        option.sourcePc = false;
        EXPECT_GT(Pass(drive, pc, option, log), 0);
        written = first.Read("Work");
        EXPECT_NE(written.find("SUMMARY:Budget review (moved)\r\n"), std::string::npos);
        for (const char* kept : {"ATTENDEE;CN=Bob Stone;PARTSTAT=ACCEPTED;X-NUM=2:mailto:bob@example.com\r\n",
                                 "X-FILENAME=notes.txt", "CATEGORIES:Team\r\n", "TRANSP:OPAQUE\r\n"})
            EXPECT_NE(written.find(kept), std::string::npos) << kept << "\n" << written;
        EXPECT_EQ(Pass(drive, pc, option, log), 0) << "no renames, no ping-pong";
        option.sourcePc = true;
        EXPECT_EQ(Pass(drive, pc, option, log), 0);
    }

    // A second PC with the same user gets every entry from the store.
    CalendarProfile second;
    CalendarPc pc;
    option.sourcePc = false;
    const int entries = OfferEveryEntryToAnotherPc(drive);
    ASSERT_EQ(entries, 4) << "an event without UID too";
    EXPECT_GT(Pass(drive, pc, option, log), 0);
    EXPECT_EQ(Pass(drive, pc, option, log), 0);
    option.sourcePc = true;
    EXPECT_EQ(Pass(drive, pc, option, log), 0);

    const std::string copy = second.Read("Work");
    ASSERT_FALSE(copy.empty()) << "the calendar comes back under its own name";
    bool errors = false;
    // The event without UID travels under the id its content gives, which
    // its first file gains too once it is written.
    const auto withoutContentIds = [](const std::multiset<std::string>& events, int& named) {
        std::multiset<std::string> plain;
        for (std::string event : events) {
            if (event.starts_with("content-")) {
                event.erase(0, event.find('|'));
                ++named;
            }
            plain.insert(event);
        }
        return plain;
    };
    int named = 0;
    const auto peerCopy = withoutContentIds(PeerEvents(copy, errors), named);
    EXPECT_FALSE(errors) << copy;
    EXPECT_EQ(named, 1) << copy;
    bool originalErrors = false;
    int namedFirst = 0;
    const auto peerOriginal = withoutContentIds(PeerEvents(written, originalErrors), namedFirst);
    EXPECT_EQ(peerCopy, peerOriginal) << copy;
    EXPECT_NE(copy.find("EXDATE:20240131T083000\r\n"), std::string::npos) << copy;
    EXPECT_NE(copy.find("RRULE:FREQ=WEEKLY;UNTIL=20240327T083000;BYDAY=WE\r\n"),
              std::string::npos)
        << copy;
}

// The UTC starts libical gives for the first event of a calendar text between
// 2024 and 2031.
std::vector<std::string> PeerStarts(const std::string& text) {
    std::vector<std::string> starts;
    icalcomponent* calendar = icalparser_parse_string(text.c_str());
    if (!calendar)
        return starts;
    icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
    if (event) {
        icalcomponent_foreach_recurrence(
            event, icaltime_from_string("20240101T000000Z"),
            icaltime_from_string("20310101T000000Z"),
            [](icalcomponent*, icaltime_span* span, void* list) {
                static_cast<std::vector<std::string>*>(list)->push_back(
                    TimeISO8601ToStrUTC(span->start));
            },
            &starts);
    }
    icalcomponent_free(calendar);
    return starts;
}

// A series whose rule the entry cannot hold, begun years ago and without end,
// with a deleted occurrence: through the store it reaches a second PC as a
// rule of its own form with that one exception date, and both PCs' files give
// libical the same occurrences.
TEST(WindowsCalendarSync, AnUnheldRuleReachesAnotherPcAsItsOwnRule) {
    const char* const board =
        "BEGIN:VEVENT\r\nUID:board\r\nSUMMARY:Board\r\nDTSTART:20200124T090000\r\n"
        "DTEND:20200124T100000\r\nRRULE:FREQ=MONTHLY;BYDAY=-2FR\r\nEXDATE:20250221T090000\r\n"
        "END:VEVENT\r\n";
    store_test::StoreInFolder drive;
    ASSERT_EQ(drive.Create(), 0);
    sync_test::SourcePcOption option;
    sync_test::RecordingLog log;
    std::string original;
    {
        CalendarProfile first;
        first.WriteCalendar("Work", board);
        original = first.Read("Work");
        CalendarPc pc;
        ASSERT_EQ(tvnSync::FillWithDefaultRoot(drive.store.get(), &pc.adaptor), 0);
        EXPECT_GT(Pass(drive, pc, option, log), 0);
    }
    CalendarProfile second;
    CalendarPc pc;
    option.sourcePc = false;
    OfferEveryEntryToAnotherPc(drive);
    EXPECT_GT(Pass(drive, pc, option, log), 0);
    const std::string copy = second.Read("Work");
    EXPECT_NE(copy.find("RRULE:FREQ=MONTHLY;BYDAY=-2FR\r\n"), std::string::npos) << copy;
    EXPECT_NE(copy.find("EXDATE:20250221T090000\r\n"), std::string::npos) << copy;
    EXPECT_EQ(copy.find("FREQ=DAILY"), std::string::npos);
    const std::vector<std::string> starts = PeerStarts(copy);
    EXPECT_EQ(starts.size(), 7u * 12u - 1u);
    EXPECT_EQ(starts, PeerStarts(original));
}

// Events whose rule kind, DURATION or parameters the entry cannot hold,
// series with moved occurrences in UTC and in a zone of the file, a deleted
// first occurrence and a series of RDATE alone: a subject changed in the
// store comes back as that one SUMMARY line, the rest of the file as the
// other program wrote it.
TEST(WindowsCalendarSync, ASubjectChangedInTheStoreChangesOnlyItsSummaryLine) {
    const std::string events =
        "BEGIN:VEVENT\r\nUID:birthday\r\nDTSTART;VALUE=DATE:19800315\r\n"
        "DTEND;VALUE=DATE:19800316\r\nSUMMARY;LANGUAGE=de:Geburtstag\r\n"
        "RRULE:FREQ=YEARLY\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:lasting\r\nDTSTART:20240205T100000\r\nDURATION:PT1H30M\r\n"
        "SUMMARY:Workshop\r\nLOCATION;ALTREP=\"http://example.com/room\":Room 7\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:hourly\r\nDTSTART:20240206T080000\r\nDTEND:20240206T081500\r\n"
        "SUMMARY:Check\r\nRRULE:FREQ=HOURLY;INTERVAL=4;COUNT=6\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:vcal\r\nDTSTART:20240207T080000\r\nDTEND:20240207T090000\r\n"
        "SUMMARY:Odd rule\r\nRRULE:FREQ=MONTHLY;BYDAY=-2FR;BYSETPOS=1;X-NAME=1\r\nEND:VEVENT\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
        "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
        "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\nUID:zoned\r\nDTSTART;TZID=Europe/Berlin:20240108T090000\r\n"
        "DTEND;TZID=Europe/Berlin:20240108T093000\r\nSUMMARY:Planning\r\nPRIORITY:5\r\n"
        "RRULE:FREQ=WEEKLY;COUNT=6;BYDAY=MO\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:zoned\r\nRECURRENCE-ID;TZID=Europe/Berlin:20240115T090000\r\n"
        "DTSTART;TZID=Europe/Berlin:20240115T110000\r\nDTEND;TZID=Europe/Berlin:20240115T113000\r\n"
        "SUMMARY:Planning\r\nLOCATION:Room 2\r\nPRIORITY:5\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:utc\r\nDTSTART:20240109T080000Z\r\nDTEND:20240109T083000Z\r\n"
        "SUMMARY:Sync\r\nRRULE:FREQ=DAILY;COUNT=5\r\nEXDATE:20240109T080000Z\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:utc\r\nRECURRENCE-ID:20240111T080000Z\r\nDTSTART:20240111T100000Z\r\n"
        "DTEND:20240111T103000Z\r\nSUMMARY:Sync\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:dates\r\nDTSTART:20240301T120000Z\r\nDTEND:20240301T130000Z\r\n"
        "SUMMARY:Lunch\r\nRDATE:20240308T120000Z,20240315T120000Z\r\nEND:VEVENT\r\n";
    store_test::StoreInFolder drive;
    ASSERT_EQ(drive.Create(), 0);
    sync_test::SourcePcOption option;
    sync_test::RecordingLog log;
    CalendarProfile profile;
    profile.WriteCalendar("Home", events);
    const std::string original = profile.Read("Home");
    CalendarPc pc;
    ASSERT_EQ(tvnSync::FillWithDefaultRoot(drive.store.get(), &pc.adaptor), 0);
    EXPECT_GT(Pass(drive, pc, option, log), 0);
    EXPECT_EQ(profile.Read("Home"), original);

    const SubjectChange changes[] = {
        {u"birthday", "SUMMARY;LANGUAGE=de:Geburtstag\r\n", "SUMMARY;LANGUAGE=de:Geburtstag!\r\n"},
        {u"lasting", "SUMMARY:Workshop\r\n", "SUMMARY:Workshop!\r\n"},
        {u"hourly", "SUMMARY:Check\r\n", "SUMMARY:Check!\r\n"},
        {u"vcal", "SUMMARY:Odd rule\r\n", "SUMMARY:Odd rule!\r\n"},
        {u"zoned", "DTEND;TZID=Europe/Berlin:20240108T093000\r\nSUMMARY:Planning\r\n",
         "DTEND;TZID=Europe/Berlin:20240108T093000\r\nSUMMARY:Planning!\r\n"},
        {u"utc", "DTEND:20240109T083000Z\r\nSUMMARY:Sync\r\n", "DTEND:20240109T083000Z\r\nSUMMARY:Sync!\r\n"},
        {u"dates", "SUMMARY:Lunch\r\n", "SUMMARY:Lunch!\r\n"},
    };
    std::string expected = original;
    for (const SubjectChange& change : changes)
        AddExclamationInStore(drive, change, expected);
    option.sourcePc = false;
    EXPECT_GT(Pass(drive, pc, option, log), 0);
    EXPECT_EQ(profile.Read("Home"), expected);
    EXPECT_EQ(Pass(drive, pc, option, log), 0) << "settled";
    EXPECT_EQ(profile.Read("Home"), expected);
}

} // namespace

namespace {

// The end date of a pattern is its last occurrence: the peer must find the
// occurrence of that day too, late in the evening. (The peer compares a
// floating start with a UTC end as if the start were UTC, so zones east of
// UTC cannot be checked this way.)
TEST(WindowsCalendarPeer, ThePeerExpandsAnEndDateToTheLastOccurrenceIncluded) {
    CalendarProfile profile;
    for (const char* zone : {"UTC", "America/Los_Angeles", "America/New_York"}) {
        SCOPED_TRACE(zone);
        profile.environment.Set("TZ", zone);
        tzset();
        CICSObject source;
        ASSERT_EQ(source.LoadFromBuffer(CalendarProfile::Text(
                      "BEGIN:VEVENT\r\nUID:d\r\nDTSTART:20240115T233000\r\nDTEND:20240115T234500\r\n"
                      "RRULE:FREQ=DAILY;UNTIL=20240121\r\nEND:VEVENT\r\n")),
                  1);
        CCalendarItem entry;
        ASSERT_EQ(CWindowsCalendarDB::ReadBackEntry(source, u"d", entry), 0);
        CICSObject written;
        ASSERT_EQ(CWindowsCalendarDB::ConvertItemToICS(entry, written), 0);
        std::string text;
        written.SaveToBuffer(text);
        icalcomponent* calendar = icalparser_parse_string(text.c_str());
        ASSERT_NE(calendar, nullptr);
        icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
        int occurrences = 0;
        icalcomponent_foreach_recurrence(
            event, icaltime_from_string("20240101T000000Z"), icaltime_from_string("20250101T000000Z"),
            [](icalcomponent*, icaltime_span*, void* count) { ++*static_cast<int*>(count); },
            &occurrences);
        EXPECT_EQ(occurrences, 7) << text;
        icalcomponent_free(calendar);
    }
}

} // namespace
