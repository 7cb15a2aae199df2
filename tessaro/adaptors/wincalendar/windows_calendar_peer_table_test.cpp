// Calendar files other programs wrote (python-icalendar's test data, a Debian
// package), read by the calendar source and by libical side by side: every
// event's start and end in UTC and the first 20 occurrences of its series.
// The table is printed; each row where the two differ must be one of the
// differences explained below.

#include "tessaro/adaptors/wincalendar/windows_calendar_db.h"

#include "tessaro/adaptors/icalendar/ics_object.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/toolbox/iso8601.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>
#include <libical/ical.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tvnDB::CWindowsCalendarDB;
using tvnItem::CCalendarItem;

// Reads the same calendar text through CICSObject and through libical, turns each side's events
// into Row values and compares them index by index. OurRows and PeerRows load a file, and
// OneSeries feeds both of them one written to a temporary folder. The last test leaves libical
// out: ChangesBeyondTheSubject saves a calendar before and after merging a new subject and
// compares the content lines, first by count, then by order. The tests set TZ and call tzset
// before they read a calendar, because floating times follow the process's zone.
const std::filesystem::path kSamples = "/usr/lib/python3/dist-packages/icalendar/tests";
constexpr std::size_t kOccurrences = 20;
// The window both expand in: 1970 to 2040.
constexpr std::time_t kFirst = 0;
// 25567 days of 86400 seconds, which is midnight UTC on 1 January 2040. The value is above
// 2147483647, so it needs a 64-bit time_t.
constexpr std::time_t kLast = 2208988800;

// occurrences holds each start followed by one space, so the number of spaces is the number of
// occurrences. A default Row has three empty strings and stands for an event that one side lacks.
struct Row {
    std::string start, end, occurrences;
    bool operator==(const Row&) const = default;
};

std::string Utc(std::int64_t time) { return TimeISO8601ToStrUTC(time); }

// Gives one row per listed event, overrides included. A file whose Load does not answer 1 gives no
// rows, which looks the same as a file without events.
std::vector<Row> OurRows(const std::filesystem::path& file) {
    std::vector<Row> rows;
    CICSObject calendar;
    if (calendar.Load(file.u16string()) != 1)
        return rows;
    for (CICSVEvent* event : calendar.GetCalendarEvents()) {
        CCalendarItem entry;
        CWindowsCalendarDB::ConvertICSToItem(*event, entry, true);
        Row row{Utc(entry.GetcDate1().Get()), Utc(entry.GetcDate2().Get()), ""};
        // An override with a RECURRENCE-ID is one moved occurrence, not a series, so its list
        // stays empty. PeerEventRows makes the same exception; the two conditions have to change
        // together.
        if (entry.GetcIsRecurring() && !event->Get_RECURRENCE_ID(0, false)) {
            std::vector<tvnItem::OccurrenceEntry> occurrences;
            tvnItem::RecurrencyDecode(entry, Time64Value(kFirst), Time64Value(kLast), occurrences);
            // The loop below keeps the first 20 in list order, so without sorting by start the cut
            // could keep later occurrences and drop earlier ones.
            std::sort(occurrences.begin(), occurrences.end(),
                      [](const auto& a, const auto& b) { return a.start < b.start; });
            // The cut keeps endless rules short. It also limits the comparison: two series that
            // first differ at their 25th occurrence count as the same.
            for (std::size_t i = 0; i < occurrences.size() && i < kOccurrences; ++i)
                row.occurrences += Utc(occurrences[i].start) + " ";
        }
        rows.push_back(row);
    }
    return rows;
}

// An absent time becomes 0, so it prints as the start of 1970 and does not stop the run. A
// floating time has no zone attached and is taken as UTC.
std::int64_t PeerUtc(icaltimetype time) {
    return icaltime_is_null_time(time) ? 0 : icaltime_as_timet_with_zone(time, icaltime_get_timezone(time));
}

// Appends to rows, so several calendars of one file run on in a single numbering. libical keeps
// the position of this walk inside the calendar component, so the loop body must not start another
// component walk on it.
void PeerEventRows(icalcomponent* calendar, std::vector<Row>& rows) {
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        // Without a DTEND, libical works the end out from DTSTART and DURATION: 09:00 with PT1H
        // gives 10:00.
        Row row{Utc(PeerUtc(icalcomponent_get_dtstart(event))), Utc(PeerUtc(icalcomponent_get_dtend(event))), ""};
        // Only an RRULE makes a series here. An event with RDATE alone gets an empty occurrence
        // list.
        if (icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) &&
            icaltime_is_null_time(icalcomponent_get_recurrenceid(event))) {
            std::vector<std::int64_t> starts;
            // libical calls back once per occurrence before it returns, already leaving out the
            // EXDATE ones, so the local vector is safely alive throughout. The callback is a plain
            // function pointer: the lambda can capture nothing and gets the vector through the
            // last argument.
            icalcomponent_foreach_recurrence(
                event, icaltime_from_timet_with_zone(kFirst, 0, icaltimezone_get_utc_timezone()),
                icaltime_from_timet_with_zone(kLast, 0, icaltimezone_get_utc_timezone()),
                [](icalcomponent*, icaltime_span* span, void* list) {
                    // The cast has to name the exact type of starts, since the void pointer
                    // carries no type to check against.
                    static_cast<std::vector<std::int64_t>*>(list)->push_back(span->start);
                },
                &starts);
            for (std::size_t i = 0; i < starts.size() && i < kOccurrences; ++i)
                row.occurrences += Utc(starts[i]) + " ";
        }
        rows.push_back(row);
    }
}

std::vector<Row> PeerRows(const std::filesystem::path& file) {
    // Opened as binary so that the parser gets the line ends just as the file has them.
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<Row> rows;
    // The temporary string lives until the call returns, which is long enough because the parser
    // builds its own tree. Being a C string, the text ends at the first NUL byte.
    icalcomponent* root = icalparser_parse_string(text.str().c_str());
    if (!root)
        return rows;
    // A single calendar comes back as the root itself. Several come back as children of a wrapping
    // component, so they have to be walked one level further down.
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        PeerEventRows(root, rows);
    } else {
        for (icalcomponent* calendar = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); calendar;
             calendar = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
            PeerEventRows(calendar, rows);
    }
    // Frees the whole tree, events included. The rows hold only strings of their own, so they stay
    // valid.
    icalcomponent_free(root);
    return rows;
}

// Rows (file, event index) where the two differ, and why.
const std::map<std::pair<std::string, int>, const char*> kExplained = {
    {{"timezone_same_start_and_offset.ics", -1},
     "the file ends in END:VCALENDARD: we refuse it whole, the peer reads what it can"},
    {{"multiple.ics", -1},
     "its first calendar has empty lines between lines and their continuations: we drop them "
     "(some writers put them there), the peer ends the calendar at the first one"},
};

TEST(WindowsCalendarPeerTable, SampleFilesReadAsThePeerReadsThem) {
    if (!std::filesystem::exists(kSamples))
        GTEST_SKIP() << "python3-icalendar is not installed";
    tvn::testfiles::ScopedEnvironment environment;
    // Floating times are the machine's: the peer has no machine zone and reads them as UTC.
    environment.Set("TZ", "UTC");
    // Functions such as localtime_r need not look at TZ again by themselves; tzset makes the C
    // library take up the value just set.
    tzset();
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(kSamples)) {
        if (entry.path().extension() == ".ics")
            files.push_back(entry.path());
    }
    // A directory is listed in no particular order; sorting keeps the printed table the same from
    // run to run.
    std::sort(files.begin(), files.end());
    std::ostringstream table;
    table << "| file | events ours/peer | event | start UTC ours / peer | end UTC ours / peer | first 20 occurrences |\n";
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        const std::vector<Row> ours = OurRows(file);
        const std::vector<Row> peer = PeerRows(file);
        // Index -1 excuses the whole file, its event count included. An index from 0 up would
        // excuse just that row.
        const bool fileExplained = kExplained.contains({name, -1});
        if (!fileExplained) {
            EXPECT_EQ(ours.size(), peer.size()) << name;
        }
        table << "| " << name << " | " << ours.size() << "/" << peer.size() << " | | | | |\n";
        // Runs to the longer of the two lists. With 3 events against 2, index 2 is compared with
        // an empty Row and shows up as a difference. Events are paired by position, so an extra
        // one in the middle shifts all those after it.
        for (std::size_t i = 0; i < std::max(ours.size(), peer.size()); ++i) {
            const Row mine = i < ours.size() ? ours[i] : Row{};
            const Row theirs = i < peer.size() ? peer[i] : Row{};
            table << "| | | " << i << " | " << mine.start << " / " << theirs.start << " | " << mine.end << " / "
                  << theirs.end << " | " << (mine.occurrences == theirs.occurrences ? "same" : "DIFFER") << " ("
                  << std::count(mine.occurrences.begin(), mine.occurrences.end(), ' ') << "/"
                  << std::count(theirs.occurrences.begin(), theirs.occurrences.end(), ' ') << ") |\n";
            const bool explained = fileExplained || kExplained.contains({name, static_cast<int>(i)});
            if (!explained) {
                EXPECT_EQ(mine.start, theirs.start) << name << " event " << i;
                EXPECT_EQ(mine.end, theirs.end) << name << " event " << i;
                EXPECT_EQ(mine.occurrences, theirs.occurrences) << name << " event " << i;
            }
        }
    }
    // The expectations above do not end the test, so the table is printed in full even when rows
    // differ.
    std::cout << table.str();
}

// The series of a one-event calendar text, as we and the peer read it from a
// file: {ours, peer}, each empty when that side does not read one event.
std::pair<Row, Row> OneSeries(tvn::testfiles::TemporaryFolder& folder, const std::string& text) {
    const std::filesystem::path file = folder.Write("series.ics", text);
    const std::vector<Row> ours = OurRows(file);
    const std::vector<Row> peer = PeerRows(file);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return a pair.
    EXPECT_EQ(ours.size(), 1u);
    EXPECT_EQ(peer.size(), 1u);
    return {ours.size() == 1 ? ours[0] : Row{}, peer.size() == 1 ? peer[0] : Row{}};
}

// Series on the 29th to 31st of the month, and on 29 February: months (and
// years) without that day are skipped, and COUNT counts only the others;
// the last day (-1) is every month's own.
TEST(WindowsCalendarPeerTable, MonthDaysPastTheEndOfShortMonthsAreSkippedAsThePeerSkipsThem) {
    tvn::testfiles::ScopedEnvironment environment;
    environment.Set("TZ", "UTC");
    tzset();
    // Worked through: the 31st with COUNT=6 gives January, March, May, July, August and October.
    // With INTERVAL=2, September and November are tried and skipped, so the fifth is January 2025.
    // 29 February with COUNT=3 gives 2024, 2028 and 2032.
    const struct {
        const char* start;
        const char* rule;
    } cases[] = {
        {"20240131T090000Z", "FREQ=MONTHLY;COUNT=6"},
        {"20240130T090000Z", "FREQ=MONTHLY;BYMONTHDAY=30;COUNT=5"},
        {"20240129T090000Z", "FREQ=MONTHLY;UNTIL=20250401T000000Z"},
        {"20240131T090000Z", "FREQ=MONTHLY;INTERVAL=2;COUNT=5"},
        {"20240131T090000Z", "FREQ=MONTHLY;BYMONTHDAY=-1;COUNT=4"},
        {"20240229T090000Z", "FREQ=YEARLY;COUNT=3"},
        {"20240115T090000Z", "FREQ=MONTHLY;BYMONTHDAY=31;COUNT=4"},
        {"20240131T090000Z", "FREQ=MONTHLY"},
    };
    tvn::testfiles::TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::string text = std::string("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n"
                                             "BEGIN:VEVENT\r\nUID:m\r\nDTSTART:") +
                                 c.start + "\r\nDURATION:PT1H\r\nRRULE:" + c.rule +
                                 "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        const auto [ours, peer] = OneSeries(folder, text);
        // Two empty lists would also be equal, so this makes sure that there was something to
        // compare.
        EXPECT_FALSE(ours.occurrences.empty());
        // The last case has neither COUNT nor UNTIL; both sides are cut at kOccurrences, which
        // makes it comparable.
        EXPECT_EQ(ours.occurrences, peer.occurrences);
    }
}

// Exception dates in every form other programs write them, the series'
// start among them: the occurrences left out are those the peer leaves out.
TEST(WindowsCalendarPeerTable, ExceptionDatesOfEveryFormLeaveOutWhatThePeerLeavesOut) {
    tvn::testfiles::ScopedEnvironment environment;
    // Floating times are the machine's: the peer reads them as UTC.
    environment.Set("TZ", "UTC");
    tzset();
    // Berlin is at +0100 from the last Sunday in October to the last Sunday in March, so 09:00
    // there on 8 January is 08:00 UTC. The two cases that mix zone and UTC rest on this.
    const std::string zone =
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
        "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;"
        "BYDAY=-1SU\r\n"
        "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    // left is what remains of four daily occurrences, 8 to 11 January. COUNT includes the deleted
    // ones: leaving out the 8th and the 11th leaves 2, and no later day fills the gap. rule and
    // version come last so that most cases can leave them to their defaults.
    const struct {
        const char* name;
        const char* start;
        const char* exdates;
        std::size_t left;
        const char* rule = "FREQ=DAILY;COUNT=4";
        const char* version = "2.0";
    } cases[] = {
        {"UTC", "DTSTART:20240108T090000Z", "EXDATE:20240108T090000Z\r\n", 3},
        {"a date against a time", "DTSTART:20240108T090000Z", "EXDATE;VALUE=DATE:20240108\r\n", 3},
        {"zoned against UTC", "DTSTART:20240108T080000Z",
         "EXDATE;TZID=Europe/Berlin:20240108T090000\r\n", 3},
        {"UTC against zoned", "DTSTART;TZID=Europe/Berlin:20240108T090000",
         "EXDATE:20240108T080000Z\r\n", 3},
        {"several on one line", "DTSTART:20240108T090000Z",
         "EXDATE:20240108T090000Z,20240110T090000Z\r\n", 2},
        {"several lines", "DTSTART:20240108T090000Z",
         "EXDATE:20240108T090000Z\r\nEXDATE:20240111T090000Z\r\n", 2},
        {"dates against dates", "DTSTART;VALUE=DATE:20240108",
         "EXDATE;VALUE=DATE:20240108,20240109\r\n", 2},
        // vCalendar 1.0 lists its dates with semicolons; the peer reads only iCalendar.
        {"vCalendar 1.0", "DTSTART:20240108T090000", "EXDATE:20240108T090000;20240110T090000\r\n",
         2, "D1 #4", "1.0"},
    };
    tvn::testfiles::TemporaryFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string("BEGIN:VCALENDAR\r\nVERSION:") + c.version +
                                 "\r\nPRODID:-//t//EN\r\n" + zone + "BEGIN:VEVENT\r\nUID:x\r\n" +
                                 c.start + "\r\nDURATION:PT1H\r\nRRULE:" + c.rule + "\r\n" +
                                 c.exdates + "END:VEVENT\r\nEND:VCALENDAR\r\n";
        const auto [ours, peer] = OneSeries(folder, text);
        // For version 1.0 the lists are not compared, but OneSeries still expects the peer to find
        // one event in the text.
        if (std::string(c.version) == "2.0") {
            EXPECT_EQ(ours.occurrences, peer.occurrences);
        }
        // A fixed number catches what the comparison cannot: both sides being wrong in the same
        // way.
        EXPECT_EQ(static_cast<std::size_t>(
                      std::count(ours.occurrences.begin(), ours.occurrences.end(), ' ')),
                  c.left)
            << ours.occurrences;
    }
}

} // namespace

namespace {

// The content lines of a text, continuations joined, without line ends (the
// writer's own: CR LF as iCalendar asks).
std::vector<std::string> ContentLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        // Only the one leading blank or tab belongs to the folding, so "SUMMARY:Bud" followed by "
        // get" becomes "SUMMARY:Budget". Empty lines are already gone, so a continuation after one
        // still joins the line before it.
        if ((line[0] == ' ' || line[0] == '\t') && !lines.empty())
            lines.back() += line.substr(1);
        else
            lines.push_back(line);
    }
    return lines;
}

// The content lines of a text, each with how often it occurs.
std::map<std::string, int> LineCounts(const std::string& text) {
    // Counts and not a set, because lines such as END:VEVENT repeat and a lost or doubled copy has
    // to show.
    std::map<std::string, int> counts;
    for (const std::string& line : ContentLines(text))
        ++counts[line];
    return counts;
}

// The lines a change of one series' subject to "Changed" changes in the
// calendar text beyond that SUMMARY, one series at a time.
std::vector<std::string> ChangesBeyondTheSubject(const std::string& text) {
    // Lines that went are reported with "-", lines that came with "+", each after its UID. The
    // result is also empty for a text that does not load.
    std::vector<std::string> diff;
    CICSObject original;
    if (original.LoadFromBuffer(text) != 1)
        return diff;
    // What the writer makes of the file unchanged: its folding and the
    // parameters it leaves out are its own, not the change's.
    std::string before;
    original.SaveToBuffer(before);
    std::vector<std::u16string> uids;
    for (CICSVEvent* event : original.GetCalendarEvents()) {
        CICSPropertyUID* uid = event->Get_UID(false);
        // Overrides share their series' UID and are passed over, and each UID is taken once, so
        // every series is changed a single time. Events without a UID are not tried.
        if (uid && !event->Get_RECURRENCE_ID(0, false) &&
            std::find(uids.begin(), uids.end(), uid->GetID()) == uids.end())
            uids.push_back(uid->GetID());
    }
    for (const std::u16string& uid : uids) {
        // Loaded afresh for each series, so that changes do not pile up and every difference from
        // before belongs to this one UID.
        CICSObject calendar;
        EXPECT_EQ(calendar.LoadFromBuffer(text), 1);
        CCalendarItem entry;
        if (CWindowsCalendarDB::ReadBackEntry(calendar, uid, entry) != 0)
            continue;
        entry.SetcSubject(u"Changed");
        EXPECT_EQ(CWindowsCalendarDB::MergeItemIntoICS(entry, calendar), 0);
        std::string after;
        calendar.SaveToBuffer(after);
        std::map<std::string, int> gone = LineCounts(before);
        std::map<std::string, int> come = LineCounts(after);
        const std::string series = "(" + std::string(uid.begin(), uid.end()) + ") ";
        for (auto& [line, n] : gone) {
            // contains comes first because indexing a missing line would insert it, and the loop
            // over come would then meet lines the text never had.
            const int left = n - (come.contains(line) ? come[line] : 0);
            if (left > 0 && line.rfind("SUMMARY", 0) != 0)
                diff.push_back(series + "- " + line);
        }
        for (auto& [line, n] : come) {
            const int added = n - (gone.contains(line) ? gone[line] : 0);
            // Looks only at the start and the end of the line, so parameters in between may stay,
            // as in SUMMARY;LANGUAGE=de:Changed.
            const bool summary = line.rfind("SUMMARY", 0) == 0 && line.ends_with(":Changed");
            if (added > 0 && !summary)
                diff.push_back(series + "+ " + line);
        }
        // The order of the file's lines stays too.
        if (diff.empty()) {
            // Counts cannot see two lines that changed places, so the sequences are compared too,
            // with the SUMMARY lines taken out of both. diff collects over all series, so this
            // runs only while nothing has been reported.
            std::string expected = before;
            std::string got = after;
            for (std::string* side : {&expected, &got}) {
                std::string kept;
                for (const std::string& line : ContentLines(*side)) {
                    if (line.rfind("SUMMARY", 0) != 0)
                        kept += line + "\n";
                }
                *side = kept;
            }
            if (expected != got)
                diff.push_back(series + "lines in another order");
        }
    }
    return diff;
}

// Calendar files other programs wrote, and the forms that other programs'
// files take: a subject changed on one series at a time is written back as
// that series' SUMMARY line and nothing else of the file changes, on a
// machine whose own zone is none of the file's.
TEST(WindowsCalendarPeerTable, ASubjectChangeChangesOnlyThatSummary) {
    tvn::testfiles::ScopedEnvironment environment;
    // Sao Paulo is three hours behind UTC in January 2024, so a time converted through the
    // machine's zone by mistake would come back with other digits and count as a changed line.
    environment.Set("TZ", "America/Sao_Paulo");
    tzset();
    std::vector<std::pair<std::string, std::string>> texts;
    // Without the sample files the test is not skipped; the texts built below still run.
    if (std::filesystem::exists(kSamples)) {
        for (const auto& entry : std::filesystem::directory_iterator(kSamples)) {
            if (entry.path().extension() == ".ics")
                texts.emplace_back(entry.path().filename().string(), tvn::testfiles::ReadWholeFile(entry.path()));
        }
    }
    std::sort(texts.begin(), texts.end());
    const std::string zone =
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19701025T030000\r\n"
        "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\n"
        "END:STANDARD\r\nBEGIN:DAYLIGHT\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
        "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
    // body has to end with its own line end, because END:VCALENDAR follows directly. Results can
    // be joined to make a file of several calendars.
    const auto calendar = [](const std::string& version, const std::string& body) {
        return "BEGIN:VCALENDAR\r\nVERSION:" + version + "\r\nPRODID:-//t//EN\r\n" + body + "END:VCALENDAR\r\n";
    };
    // The EXDATE removes the very occurrence that DTSTART names. The first one left is 9 January,
    // yet DTSTART has to stay on the 8th.
    texts.emplace_back("deleted first, zoned",
                       calendar("2.0", zone + "BEGIN:VEVENT\r\nUID:x\r\nDTSTART;TZID=Europe/Berlin:20240108T090000\r\n"
                                "DTEND;TZID=Europe/Berlin:20240108T100000\r\nSUMMARY:S\r\n"
                                "RRULE:FREQ=DAILY;COUNT=4\r\nEXDATE;TZID=Europe/Berlin:20240108T090000\r\n"
                                "END:VEVENT\r\n"));
    texts.emplace_back("deleted first, floating",
                       calendar("2.0", "BEGIN:VEVENT\r\nUID:x\r\nDTSTART:20240108T090000\r\n"
                                "DTEND:20240108T100000\r\nSUMMARY:S\r\nRRULE:FREQ=WEEKLY;COUNT=4\r\n"
                                "EXDATE:20240108T090000\r\nEND:VEVENT\r\n"));
    // Has no DTEND either, so an end written out for it would be reported as an added line.
    texts.emplace_back("deleted first day, dates",
                       calendar("2.0", "BEGIN:VEVENT\r\nUID:x\r\nDTSTART;VALUE=DATE:20240108\r\n"
                                "SUMMARY:S\r\nRRULE:FREQ=YEARLY\r\nEXDATE;VALUE=DATE:20240108\r\nEND:VEVENT\r\n"));
    texts.emplace_back(
        "deleted first, a date against a time",
        calendar("2.0", "BEGIN:VEVENT\r\nUID:x\r\nDTSTART:20240108T090000Z\r\n"
                        "DTEND:20240108T100000Z\r\nSUMMARY:S\r\nRRULE:FREQ=DAILY;COUNT=4\r\n"
                        "EXDATE;VALUE=DATE:20240108\r\nEND:VEVENT\r\n"));
    // Both name 08:00 UTC, but the EXDATE has to keep its TZID form when written back.
    texts.emplace_back(
        "deleted first, zoned against UTC",
        calendar("2.0", zone + "BEGIN:VEVENT\r\nUID:x\r\nDTSTART:20240108T080000Z\r\n"
                               "DTEND:20240108T090000Z\r\nSUMMARY:S\r\nRRULE:FREQ=DAILY;COUNT=4\r\n"
                               "EXDATE;TZID=Europe/Berlin:20240108T090000\r\nEND:VEVENT\r\n"));
    // Splitting the list into two EXDATE lines would mean the same dates, but would be reported as
    // one line gone and two added.
    texts.emplace_back(
        "deleted first among several on one line",
        calendar("2.0", "BEGIN:VEVENT\r\nUID:x\r\nDTSTART:20240108T090000Z\r\n"
                        "DTEND:20240108T100000Z\r\nSUMMARY:S\r\nRRULE:FREQ=DAILY;COUNT=4\r\n"
                        "EXDATE:20240108T090000Z,20240110T090000Z\r\nEND:VEVENT\r\n"));
    texts.emplace_back("deleted first, vCalendar 1.0",
                       calendar("1.0", "BEGIN:VEVENT\r\nUID:x\r\nDTSTART:20240108T090000\r\n"
                                       "DTEND:20240108T100000\r\nSUMMARY:S\r\nRRULE:D1 #4\r\n"
                                       "EXDATE:20240108T090000;20240110T090000\r\nEND:VEVENT\r\n"));
    // The LOCATION line has 94 characters and may be folded on writing, which ContentLines undoes.
    // Its commas and semicolons stand without the backslashes iCalendar 2.0 uses, so adding any
    // would show as a change.
    texts.emplace_back("vCalendar 1.0",
                       calendar("1.0", "BEGIN:VEVENT\r\nUID:v\r\nDTSTART:20240108T090000\r\nDTEND:20240108T100000\r\n"
                                "SUMMARY:S\r\nLOCATION:Room 1, Building 2; east side, right at the end of the long "
                                "corridor past the kitchen\r\nDESCRIPTION:a, b; c\r\nRRULE:W1 MO #4\r\nEND:VEVENT\r\n"));
    // The series and its moved occurrence sit in two calendars. Joining them into one would change
    // how often BEGIN:VCALENDAR occurs.
    texts.emplace_back("overrides in blocks of their own",
                       calendar("2.0", "BEGIN:VEVENT\r\nUID:b\r\nDTSTART:20240108T090000Z\r\n"
                                "DTEND:20240108T100000Z\r\nSUMMARY:S\r\nRRULE:FREQ=DAILY;COUNT=4\r\nEND:VEVENT\r\n") +
                           calendar("2.0", "BEGIN:VEVENT\r\nUID:b\r\nRECURRENCE-ID:20240109T090000Z\r\n"
                                    "DTSTART:20240109T110000Z\r\nDTEND:20240109T120000Z\r\nSUMMARY:S\r\nEND:VEVENT\r\n"));
    // No RRULE here: the occurrences are the start on 8 January and the two listed dates, the 10th
    // and the 12th.
    texts.emplace_back("dates alone",
                       calendar("2.0", "BEGIN:VEVENT\r\nUID:r\r\nDTSTART:20240108T090000Z\r\n"
                                "DTEND:20240108T100000Z\r\nSUMMARY:S\r\nRDATE:20240110T090000Z,20240112T090000Z\r\n"
                                "END:VEVENT\r\n"));
    // A start made up for this event would be reported as an added line.
    texts.emplace_back("no start", calendar("2.0", "BEGIN:VEVENT\r\nUID:n\r\nSUMMARY:S\r\nEND:VEVENT\r\n"));
    int changed = 0;
    for (const auto& [name, text] : texts) {
        const std::vector<std::string> diff = ChangesBeyondTheSubject(text);
        std::string shown;
        for (const std::string& line : diff)
            shown += line + "\n";
        EXPECT_TRUE(diff.empty()) << name << ":\n" << shown;
        // Counts calendars, not series: a text with several changed series adds 1.
        changed += diff.empty() ? 0 : 1;
    }
    std::cout << "calendars changed beyond the subject: " << changed << " of " << texts.size() << "\n";
}

} // namespace
