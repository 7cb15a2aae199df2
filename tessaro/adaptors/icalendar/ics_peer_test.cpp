// What we write read by an independent iCalendar library, and what it
// writes read by us.

#include "tessaro/adaptors/icalendar/ics_object.h"

#include "tessaro/toolbox/iso8601.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;

// Freeing a calendar frees the components inside it, so the plain event pointers handed around
// below are borrowed and good only while their PeerCalendar lives.
struct ComponentDeleter {
    void operator()(icalcomponent* component) const { icalcomponent_free(component); }
};
using PeerCalendar = std::unique_ptr<icalcomponent, ComponentDeleter>;

// Null when the peer finds no component at all. A line it cannot read does not make it fail: it
// keeps an error in the tree, which is why the tests also ask for the error count.
PeerCalendar PeerParse(const std::string& text) {
    return PeerCalendar(icalparser_parse_string(text.c_str()));
}

// Times are kept as the peer's iCalendar text, so a date, a local time and a UTC time stay
// different when two views are compared; as seconds they could come out equal.
struct PeerEvent {
    std::string uid, summary, start, recurrenceId;
    bool operator==(const PeerEvent&) const = default;
};

void PrintTo(const PeerEvent& event, std::ostream* out) {
    *out << event.uid << "|" << event.summary << "|" << event.start << "|" << event.recurrenceId;
}

// The peer returns null for a property the event lacks, and a std::string may not be built from
// null.
std::string TextOf(const char* text) { return text ? text : ""; }

std::vector<icalcomponent*> PeerEventsOf(icalcomponent* calendar) {
    // The peer keeps the position of such a walk in the calendar itself, so the events are
    // gathered first and callers may loop over them without depending on it.
    std::vector<icalcomponent*> events;
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
         event; event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT))
        events.push_back(event);
    return events;
}

std::vector<PeerEvent> PeerView(icalcomponent* calendar) {
    std::vector<PeerEvent> view;
    for (icalcomponent* event : PeerEventsOf(calendar)) {
        // A null time stands for an event without RECURRENCE-ID, which the view shows as an empty
        // text. The strings the peer formats lie in buffers it uses again, so they are copied into
        // the view at once.
        const icaltimetype recurrenceId = icalcomponent_get_recurrenceid(event);
        view.push_back({TextOf(icalcomponent_get_uid(event)),
                        TextOf(icalcomponent_get_summary(event)),
                        TextOf(icaltime_as_ical_string(icalcomponent_get_dtstart(event))),
                        icaltime_is_null_time(recurrenceId) ? ""
                                                            : icaltime_as_ical_string(recurrenceId)});
    }
    return view;
}

// The starts of every occurrence in 2024-2025 as the peer expands them:
// each series minus its modified instances, plus those instances.
std::vector<std::int64_t> PeerOccurrences(icalcomponent* calendar) {
    std::set<std::int64_t> starts;
    std::set<std::int64_t> replaced;
    // A rule without an end needs a closed window: a monthly rule with INTERVAL=3 from January
    // 2024 gives four starts a year in this one, 8 in all.
    const icaltimetype from = icaltime_from_string("20240101T000000Z");
    const icaltimetype to = icaltime_from_string("20260101T000000Z");
    for (icalcomponent* event : PeerEventsOf(calendar)) {
        const icaltimetype recurrenceId = icalcomponent_get_recurrenceid(event);
        if (!icaltime_is_null_time(recurrenceId)) {
            replaced.insert(icaltime_as_timet(recurrenceId));
            starts.insert(icaltime_as_timet(icalcomponent_get_dtstart(event)));
            continue;
        }
        // The callback is a C function pointer, so the lambda captures nothing and gets the set
        // through the last argument.
        icalcomponent_foreach_recurrence(
            event, from, to,
            [](icalcomponent*, icaltime_span* span, void* data) {
                static_cast<std::set<std::int64_t>*>(data)->insert(span->start);
            },
            &starts);
    }
    std::vector<std::int64_t> result;
    // Taken out only after every event is read, as an instance may stand before its series. For a
    // weekly series of 4 from 1 January with the 8th moved to the 9th, the set holds 1, 8, 9, 15
    // and 22, and dropping the 8th leaves 4.
    for (std::int64_t start : starts) {
        if (!replaced.count(start))
            result.push_back(start);
    }
    return result;
}

std::string SavedByUs(const std::string& text) {
    CICSObject object;
    // EXPECT and not ASSERT, because a failed ASSERT returns without a value and so compiles only
    // in void functions. After a failed load the text still comes back and the caller's checks go
    // on.
    EXPECT_EQ(object.LoadFromBuffer(text), 1) << text;
    std::string saved;
    object.SaveToBuffer(saved);
    return saved;
}

class IcsPeerTest : public testing::Test {
protected:
    // Fixes the zone in which times without one are read, such as DTSTART:20240101T100000 in the
    // cases below.
    IcsPeerTest() { environment.Set("TZ", "Europe/Paris"); }
    ScopedEnvironment environment;
};

TEST_F(IcsPeerTest, WhatWeWriteThePeerReadsWithoutErrors) {
    CICSObject object;
    CICSVEvent* event = object.CreateCalendarEvent();
    event->Get_UID(true)->SetID(u"uid-1@example.com");
    // Semicolon, comma, line feed and backslash have a meaning of their own in iCalendar text, so
    // the peer gives these strings back only if each was escaped; the accents check the way from
    // UTF-16 to UTF-8.
    event->Get_SUMMARY(true)->SetValue(u"Réunion; budget, été\nsecond line");
    event->Get_LOCATION(true)->SetValue(u"Room \\ 4");
    event->Get_DTSTAMP(true)->SetDateTime(ParseIsoDateTime("20240101T080000Z"), true);
    event->Get_DTSTART(true)->SetDateTime(ParseIsoDateTime("20240115T100000"), true);
    event->Get_DURATION(true)->SetDuration(5400);
    // From Monday 15 January, MO and WE with a count of 6 give the 15th, 17th, 22nd, 24th, 29th
    // and 31st. The EXDATE has to name the exact start, 10:00 on the 17th, to take it out. It
    // frees no place in the count, so five remain.
    CICSPropertyRRULE* rule = event->Get_RRULE(0, true);
    rule->SetFrequency(4);
    rule->SetDays(std::string("MO,WE"));
    rule->SetCount(6);
    event->Get_EXDATE(0, true)->AddEncodedDateTime("20240117T100000");
    CICSPropertyATTENDEE* attendee = event->Get_ATTENDEE(0, true);
    attendee->SetMail(u"mailto:ann@example.com");
    // A comma separates parameter values, so this name reaches the peer whole only if it is
    // written in quotes.
    attendee->SetCommonName(u"Smith, Ann");
    attendee->SetRole(2);
    attendee->SetRSVP(true);
    CICSVAlarm* alarm = event->Get_Alarm(0, true);
    // Called for the ACTION it creates, not for its result: an alarm without ACTION would not load
    // again. The trigger of -900 seconds is 15 minutes before the start.
    alarm->GetAsDisplay()->Get_ACTION(true);
    alarm->GetAsDisplay()->Get_TRIGGER(true)->SetDuration(-900);
    alarm->GetAsDisplay()->Get_DESCRIPTION(true)->SetValue(u"Reminder");
    std::string text;
    object.SaveToBuffer(text);

    PeerCalendar calendar = PeerParse(text);
    ASSERT_TRUE(calendar);
    EXPECT_EQ(icalcomponent_count_errors(calendar.get()), 0) << text;
    const std::vector<PeerEvent> events = PeerView(calendar.get());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (PeerEvent{"uid-1@example.com", "Réunion; budget, été\nsecond line",
                                    "20240115T100000", ""}));
    icalcomponent* peerEvent = PeerEventsOf(calendar.get())[0];
    EXPECT_EQ(TextOf(icalcomponent_get_location(peerEvent)), "Room \\ 4");
    icalproperty* peerAttendee = icalcomponent_get_first_property(peerEvent, ICAL_ATTENDEE_PROPERTY);
    ASSERT_NE(peerAttendee, nullptr);
    icalparameter* name = icalproperty_get_first_parameter(peerAttendee, ICAL_CN_PARAMETER);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(TextOf(icalparameter_get_cn(name)), "Smith, Ann");
    icalparameter* role = icalproperty_get_first_parameter(peerAttendee, ICAL_ROLE_PARAMETER);
    ASSERT_NE(role, nullptr);
    EXPECT_EQ(icalparameter_get_role(role), ICAL_ROLE_REQPARTICIPANT);
    EXPECT_EQ(PeerOccurrences(calendar.get()).size(), 5u) << "six by the rule, one excepted";
}

TEST_F(IcsPeerTest, CalendarsThePeerWritesLoadWithTheSameEvents) {
    // The nullptr at the end of each list is how the peer's variadic calls find their end, and
    // each parent takes over its children, so freeing `built` frees them all. The first summary is
    // longer than 75 bytes, so the peer folds it as well as escaping its comma and semicolon.
    PeerCalendar built(icalcomponent_vanew(
        ICAL_VCALENDAR_COMPONENT, icalproperty_new_version("2.0"),
        icalproperty_new_prodid("-//peer//test//EN"),
        icalcomponent_vanew(ICAL_VEVENT_COMPONENT, icalproperty_new_uid("a@peer"),
                            icalproperty_new_summary("Long text, with; separators and more words "
                                                     "than fit on one line of seventy-five bytes"),
                            icalproperty_new_dtstart(icaltime_from_string("20240301T090000Z")),
                            icalproperty_new_dtend(icaltime_from_string("20240301T100000Z")),
                            icalproperty_new_rrule(icalrecurrencetype_from_string(
                                "FREQ=MONTHLY;BYDAY=1MO;COUNT=4")),
                            nullptr),
        icalcomponent_vanew(ICAL_VEVENT_COMPONENT, icalproperty_new_uid("b@peer"),
                            icalproperty_new_summary("Day off"),
                            icalproperty_new_dtstart(icaltime_from_string("20240405")), nullptr),
        nullptr));
    // The _r form returns a string that the caller has to release with free, here once it is
    // copied.
    char* text = icalcomponent_as_ical_string_r(built.get());
    const std::string written = text;
    free(text);

    CICSObject object;
    ASSERT_EQ(object.LoadFromBuffer(written), 1);
    ASSERT_EQ(object.GetCalendarEventCount(), 2);
    EXPECT_EQ(object.GetCalendarEvent(0)->Get_SUMMARY(false)->GetValue(),
              u"Long text, with; separators and more words than fit on one line of "
              u"seventy-five bytes");
    EXPECT_EQ(object.GetCalendarEvent(0)->Get_RRULE(0, false)->GetCount(), 4);
    // A DTSTART of eight digits is a day without a time; read as midnight it would turn an all-day
    // event into a timed one.
    EXPECT_EQ(object.GetCalendarEvent(1)->Get_DTSTART(false)->HasOnlyDate(), 1);

    std::string saved;
    object.SaveToBuffer(saved);
    PeerCalendar reread = PeerParse(saved);
    EXPECT_EQ(icalcomponent_count_errors(reread.get()), 0);
    EXPECT_EQ(PeerView(reread.get()), PeerView(built.get()));
    // 1 March 2024 is a Friday and so no first Monday itself. Whether the peer counts such a start
    // does not matter here, as it expands both sides alike.
    EXPECT_EQ(PeerOccurrences(reread.get()), PeerOccurrences(built.get()));
}

TEST_F(IcsPeerTest, RulesExpandAlikeBeforeAndAfterOurSave) {
    struct Case {
        const char* name;
        std::string events;
        std::size_t occurrences;
    };
    // Shared by a series and its modified instance: the same UID is what ties a RECURRENCE-ID to
    // its series.
    const std::string head = "BEGIN:VEVENT\r\nUID:r\r\nDTSTAMP:20240101T000000Z\r\n";
    // The numbers include an occurrence that falls on UNTIL: daily from 1 to 10 January is 10, and
    // weekly to the 29th is 1, 8, 15, 22 and 29, so 5. COUNT=10 less three exception dates, two of
    // them on one line, is 7.
    const Case cases[] = {
        {"weekly on several days",
         head + "DTSTART:20240101T090000Z\r\nRRULE:FREQ=WEEKLY;COUNT=9;BYDAY=MO,WE,FR\r\nEND:VEVENT\r\n", 9},
        {"monthly by day",
         head + "DTSTART:20240109T090000Z\r\nRRULE:FREQ=MONTHLY;COUNT=5;BYDAY=2TU\r\nEND:VEVENT\r\n", 5},
        {"last weekday of the month",
         head + "DTSTART:20240131T090000Z\r\nRRULE:FREQ=MONTHLY;COUNT=6;BYDAY=MO,TU,WE,TH,FR;"
                "BYSETPOS=-1\r\nEND:VEVENT\r\n", 6},
        {"until a UTC time",
         head + "DTSTART:20240101T090000Z\r\nRRULE:FREQ=DAILY;UNTIL=20240110T090000Z\r\nEND:VEVENT\r\n", 10},
        {"until a local time",
         head + "DTSTART:20240101T100000\r\nRRULE:FREQ=WEEKLY;UNTIL=20240129T100000\r\nEND:VEVENT\r\n", 5},
        {"until a date",
         head + "DTSTART;VALUE=DATE:20240101\r\nRRULE:FREQ=DAILY;UNTIL=20240105\r\nEND:VEVENT\r\n", 5},
        {"no end",
         head + "DTSTART:20240101T090000Z\r\nRRULE:FREQ=MONTHLY;INTERVAL=3\r\nEND:VEVENT\r\n", 8},
        {"exception dates",
         head + "DTSTART:20240101T090000Z\r\nRRULE:FREQ=DAILY;COUNT=10\r\n"
                "EXDATE:20240102T090000Z,20240104T090000Z\r\nEXDATE:20240106T090000Z\r\nEND:VEVENT\r\n", 7},
        {"a modified instance",
         head + "DTSTART:20240101T090000Z\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\nEND:VEVENT\r\n" + head +
             "RECURRENCE-ID:20240108T090000Z\r\nDTSTART:20240109T150000Z\r\nSUMMARY:moved\r\nEND:VEVENT\r\n", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string original = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//t//EN\r\n" +
                                     c.events + "END:VCALENDAR\r\n";
        // One library expands both texts, so a difference between them comes from our load and
        // save.
        PeerCalendar before = PeerParse(original);
        const std::string saved = SavedByUs(original);
        PeerCalendar after = PeerParse(saved);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(icalcomponent_count_errors(after.get()), 0) << saved;
        const std::vector<std::int64_t> expected = PeerOccurrences(before.get());
        // Without the fixed number, two empty expansions would pass as equal.
        EXPECT_EQ(expected.size(), c.occurrences);
        EXPECT_EQ(PeerOccurrences(after.get()), expected) << saved;
        EXPECT_EQ(PeerView(after.get()), PeerView(before.get()));
    }
}

TEST_F(IcsPeerTest, AnUntilWeSetKeepsTheLastOccurrence) {
    const std::string original = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:u\r\n"
                                 "DTSTART:20240101T090000Z\r\nRRULE:FREQ=WEEKLY;COUNT=2\r\n"
                                 "END:VEVENT\r\nEND:VCALENDAR\r\n";
    CICSObject object;
    ASSERT_EQ(object.LoadFromBuffer(original), 1);
    CICSVEvent* event = object.GetCalendarEvent(0);
    // The rule had COUNT=2, so five starts, 1, 8, 15, 22 and 29 January, come out only if setting
    // UNTIL takes COUNT away. UNTIL is inclusive, so a value equal to the last start keeps it.
    const std::int64_t last = ParseIsoDateTime("20240129T090000Z");
    event->Get_RRULE(0, false)->SetUntil(last);
    std::string saved;
    object.SaveToBuffer(saved);
    PeerCalendar calendar = PeerParse(saved);
    const std::vector<std::int64_t> starts = PeerOccurrences(calendar.get());
    ASSERT_EQ(starts.size(), 5u) << saved;
    EXPECT_EQ(starts.back(), last);
}

TEST_F(IcsPeerTest, SampleFilesOthersWroteLoad) {
    const std::filesystem::path samples = "/usr/lib/python3/dist-packages/icalendar/tests";
    if (!std::filesystem::exists(samples))
        GTEST_SKIP() << "python3-icalendar is not installed";
    // This one ends in a misspelt END:VCALENDARD line.
    const std::set<std::string> malformed = {"timezone_same_start_and_offset.ics"};
    // Two calendars in one file, whose first the peer misreads (see the test
    // below). A line without ":" (here
    // "SUMMARY=testevent") continues the value before it, as older files of
    // this program rely on, where the peer makes it an error.
    const std::set<std::string> readDifferently = {"multiple.ics", "timezone_rdate.ics"};
    // Checked at the end, so that a sample folder with hardly any calendars in it does not pass
    // unnoticed.
    int loaded = 0;
    for (const auto& entry : std::filesystem::directory_iterator(samples)) {
        if (entry.path().extension() != ".ics")
            continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        CICSObject object;
        const int result = object.Load(entry.path().u16string());
        EXPECT_EQ(result, malformed.count(name) ? 0 : 1);
        if (result == 0)
            continue;
        ++loaded;
        // Comes after the count, so these files must load and are spared only the comparison with
        // the peer.
        if (readDifferently.count(name))
            continue;
        const std::string original = tvn::testfiles::ReadWholeFile(entry.path());
        PeerCalendar before = PeerParse(original);
        std::string saved;
        object.SaveToBuffer(saved);
        PeerCalendar after = PeerParse(saved);
        ASSERT_TRUE(after);
        EXPECT_EQ(object.GetCalendarEventCount(),
                  static_cast<int>(PeerEventsOf(before.get()).size()));
        EXPECT_EQ(PeerView(after.get()), PeerView(before.get()));
        // A sample may hold lines that the peer itself refuses, so zero errors cannot be asked
        // for; the save just may not add any.
        EXPECT_LE(icalcomponent_count_errors(after.get()), icalcomponent_count_errors(before.get()))
            << saved;
        EXPECT_EQ(PeerOccurrences(after.get()), PeerOccurrences(before.get()));
    }
    EXPECT_GE(loaded, 10);
}

// The calendars of a file that holds several, as the peer sees them: one
// view per VCALENDAR.
std::vector<std::vector<PeerEvent>> PeerCalendarsOf(const std::string& text) {
    // A text with one calendar parses to that VCALENDAR, a text with several to a root that holds
    // them, hence the two ways below. The views are copies and outlive `root`, which is freed on
    // return.
    PeerCalendar root = PeerParse(text);
    std::vector<std::vector<PeerEvent>> calendars;
    if (!root)
        return calendars;
    if (icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
        calendars.push_back(PeerView(root.get()));
        return calendars;
    }
    for (icalcomponent* calendar =
             icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT);
         calendar;
         calendar = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
        calendars.push_back(PeerView(calendar));
    return calendars;
}

TEST_F(IcsPeerTest, EveryCalendarOfAFileSurvivesASave) {
    const auto calendarText = [](const std::string& uid, const std::string& summary) {
        return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Other//EN\r\nBEGIN:VEVENT\r\n"
               "UID:" + uid + "\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:20240301T090000Z\r\n"
               "SUMMARY:" + summary + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    };
    std::string samples;
    const std::filesystem::path multiple =
        "/usr/lib/python3/dist-packages/icalendar/tests/multiple.ics";
    if (std::filesystem::exists(multiple))
        samples = tvn::testfiles::ReadWholeFile(multiple);
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"two calendars", calendarText("a", "First") + calendarText("b", "Second")},
        {"three calendars, bare line feeds",
         [&] {
             std::string text = calendarText("a", "First") + calendarText("b", "Second") +
                                calendarText("c", "Third");
             std::erase(text, '\r');
             return text;
         }()},
        {"sample file written by another program", samples},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.text.empty())
            continue; // python3-icalendar is not installed
        TemporaryFolder folder;
        folder.Write("cal.ics", c.text);
        const std::vector<std::vector<PeerEvent>> before = PeerCalendarsOf(c.text);
        ASSERT_GE(before.size(), 2u);

        CICSObject object;
        ASSERT_EQ(object.Load(folder.Wide("cal.ics")), 1);
        // A new event goes to the first calendar of the file. The empty path below then saves over
        // the file that was loaded.
        object.CreateCalendarEvent()->Get_UID(true)->SetID(u"added");
        ASSERT_EQ(object.Flush(u""), 1);

        const std::string saved = tvn::testfiles::ReadWholeFile(folder.path() / "cal.ics");
        std::vector<std::vector<PeerEvent>> after = PeerCalendarsOf(saved);
        ASSERT_EQ(after.size(), before.size()) << saved;
        // The first calendar gains the added event; the others are as they
        // were. (The peer misreads the sample's first calendar, whose lines
        // and continuations have empty lines between them, so that one is
        // compared with what we loaded.)
        ASSERT_FALSE(after[0].empty());
        EXPECT_EQ(after[0].back().uid, "added");
        // Every calendar's events are read, not the first one's alone.
        std::size_t events = 0;
        for (const auto& calendar : after)
            events += calendar.size();
        EXPECT_EQ(static_cast<int>(events), object.GetCalendarEventCount());
        EXPECT_EQ(object.GetCalendarCount(), static_cast<int>(after.size()));
        // Starts at the second calendar, as the first has gained an event. Comparing one view per
        // calendar also catches an event that moved from one to another.
        EXPECT_EQ(std::vector(after.begin() + 1, after.end()),
                  std::vector(before.begin() + 1, before.end()))
            << saved;
        // A second load and save changes nothing more.
        ASSERT_EQ(object.Load(folder.Wide("cal.ics")), 1);
        // The object is the one used before, so the load has to drop the calendars it held, or the
        // file would grow with each round.
        ASSERT_EQ(object.Flush(u""), 1);
        EXPECT_EQ(tvn::testfiles::ReadWholeFile(folder.path() / "cal.ics"), saved);
    }
}

TEST_F(IcsPeerTest, ASavedFileIsReadByThePeer) {
    TemporaryFolder folder;
    CICSObject object;
    // The object was never loaded and its event has only a UID, so this is the way a new calendar
    // takes to the disk, default properties included.
    object.CreateCalendarEvent()->Get_UID(true)->SetID(u"f");
    ASSERT_EQ(object.Flush(folder.Wide("cal.ics")), 1);
    PeerCalendar calendar = PeerParse(tvn::testfiles::ReadWholeFile(folder.path() / "cal.ics"));
    ASSERT_TRUE(calendar);
    EXPECT_EQ(PeerView(calendar.get()).size(), 1u);
    EXPECT_EQ(icalcomponent_count_errors(calendar.get()), 0);
}

} // namespace
