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

const std::filesystem::path kSamples = "/usr/lib/python3/dist-packages/icalendar/tests";
constexpr std::size_t kOccurrences = 20;
// The window both expand in: 1970 to 2040.
constexpr std::time_t kFirst = 0;
constexpr std::time_t kLast = 2208988800;

struct Row {
    std::string start, end, occurrences;
    bool operator==(const Row&) const = default;
};

std::string Utc(std::int64_t time) { return TimeISO8601ToStrUTC(time); }

std::vector<Row> OurRows(const std::filesystem::path& file) {
    std::vector<Row> rows;
    CICSObject calendar;
    if (calendar.Load(file.u16string()) != 1)
        return rows;
    for (CICSVEvent* event : calendar.GetCalendarEvents()) {
        CCalendarItem entry;
        CWindowsCalendarDB::ConvertICSToItem(*event, entry, true);
        Row row{Utc(entry.GetcDate1().Get()), Utc(entry.GetcDate2().Get()), ""};
        if (entry.GetcIsRecurring() && !event->Get_RECURRENCE_ID(0, false)) {
            std::vector<tvnItem::OccurrenceEntry> occurrences;
            tvnItem::RecurrencyDecode(entry, Time64Value(kFirst), Time64Value(kLast), occurrences);
            std::sort(occurrences.begin(), occurrences.end(),
                      [](const auto& a, const auto& b) { return a.start < b.start; });
            for (std::size_t i = 0; i < occurrences.size() && i < kOccurrences; ++i)
                row.occurrences += Utc(occurrences[i].start) + " ";
        }
        rows.push_back(row);
    }
    return rows;
}

std::int64_t PeerUtc(icaltimetype time) {
    return icaltime_is_null_time(time) ? 0 : icaltime_as_timet_with_zone(time, icaltime_get_timezone(time));
}

void PeerEventRows(icalcomponent* calendar, std::vector<Row>& rows) {
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        Row row{Utc(PeerUtc(icalcomponent_get_dtstart(event))), Utc(PeerUtc(icalcomponent_get_dtend(event))), ""};
        if (icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) &&
            icaltime_is_null_time(icalcomponent_get_recurrenceid(event))) {
            std::vector<std::int64_t> starts;
            icalcomponent_foreach_recurrence(
                event, icaltime_from_timet_with_zone(kFirst, 0, icaltimezone_get_utc_timezone()),
                icaltime_from_timet_with_zone(kLast, 0, icaltimezone_get_utc_timezone()),
                [](icalcomponent*, icaltime_span* span, void* list) {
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
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<Row> rows;
    icalcomponent* root = icalparser_parse_string(text.str().c_str());
    if (!root)
        return rows;
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
        PeerEventRows(root, rows);
    } else {
        for (icalcomponent* calendar = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); calendar;
             calendar = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
            PeerEventRows(calendar, rows);
    }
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
    tzset();
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(kSamples)) {
        if (entry.path().extension() == ".ics")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::ostringstream table;
    table << "| file | events ours/peer | event | start UTC ours / peer | end UTC ours / peer | first 20 occurrences |\n";
    for (const auto& file : files) {
        const std::string name = file.filename().string();
        const std::vector<Row> ours = OurRows(file);
        const std::vector<Row> peer = PeerRows(file);
        const bool fileExplained = kExplained.contains({name, -1});
        if (!fileExplained) {
            EXPECT_EQ(ours.size(), peer.size()) << name;
        }
        table << "| " << name << " | " << ours.size() << "/" << peer.size() << " | | | | |\n";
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
    std::cout << table.str();
}

// Series on the 29th to 31st of the month, and on 29 February: months (and
// years) without that day are skipped, and COUNT counts only the others;
// the last day (-1) is every month's own.
TEST(WindowsCalendarPeerTable, MonthDaysPastTheEndOfShortMonthsAreSkippedAsThePeerSkipsThem) {
    tvn::testfiles::ScopedEnvironment environment;
    environment.Set("TZ", "UTC");
    tzset();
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
        const std::filesystem::path file = folder.Write("rule.ics", text);
        const std::vector<Row> ours = OurRows(file);
        const std::vector<Row> peer = PeerRows(file);
        ASSERT_EQ(ours.size(), 1u);
        ASSERT_EQ(peer.size(), 1u);
        EXPECT_FALSE(ours[0].occurrences.empty());
        EXPECT_EQ(ours[0].occurrences, peer[0].occurrences);
    }
}

} // namespace
