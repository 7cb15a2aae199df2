// Loading and saving a calendar file of 10,000 events, beside libical parsing
// the same text into its tree and printing it again. Ours reads and writes the
// real file (the save replaces it through a flushed temporary file); the peer
// works on the text in memory, so its figures leave out the file system.

#include "tessaro/adaptors/icalendar/ics_object.h"
#include "tessaro/adaptors/wincalendar/windows_calendar_db.h"
#include "tessaro/items/calendar_item.h"
#include "testing/files/temporary_folder.h"

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <cstdlib>
#include <ctime>
#include <vector>
#include <string>

namespace {

constexpr int EventCount = 10000;

std::string CalendarText() {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
    for (int i = 0; i < EventCount; ++i) {
        const std::string day = std::to_string(10 + i % 18);
        text += "BEGIN:VEVENT\r\nUID:event-" + std::to_string(i) + "@example.com\r\n"
                "DTSTAMP:20240101T000000Z\r\nDTSTART:202403" + day + "T090000Z\r\n"
                "DTEND:202403" + day + "T100000Z\r\nSUMMARY:Meeting number " + std::to_string(i) +
                ", room 4\r\nDESCRIPTION:Agenda: budget\\, plans\\nand the rest of a longer "
                "description that is cut over two lines\r\n"
                "RRULE:FREQ=WEEKLY;COUNT=10;BYDAY=MO,WE\r\n"
                "ATTENDEE;CN=Ann;ROLE=REQ-PARTICIPANT:mailto:ann@example.com\r\n"
                "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nDESCRIPTION:Reminder\r\n"
                "END:VALARM\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

void BM_OursLoad(benchmark::State& state) {
    tvn::testfiles::TemporaryFolder folder;
    folder.Write("cal.ics", CalendarText());
    const std::u16string path = folder.Wide("cal.ics");
    for (auto _ : state) {
        CICSObject object;
        benchmark::DoNotOptimize(object.Load(path));
    }
}
BENCHMARK(BM_OursLoad)->Unit(benchmark::kMillisecond);

void BM_OursSave(benchmark::State& state) {
    tvn::testfiles::TemporaryFolder folder;
    folder.Write("cal.ics", CalendarText());
    const std::u16string path = folder.Wide("cal.ics");
    CICSObject object;
    object.Load(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(object.Flush(u""));
}
BENCHMARK(BM_OursSave)->Unit(benchmark::kMillisecond);

void BM_PeerParse(benchmark::State& state) {
    const std::string text = CalendarText();
    for (auto _ : state) {
        icalcomponent* calendar = icalparser_parse_string(text.c_str());
        benchmark::DoNotOptimize(calendar);
        icalcomponent_free(calendar);
    }
}
BENCHMARK(BM_PeerParse)->Unit(benchmark::kMillisecond);

void BM_PeerPrint(benchmark::State& state) {
    const std::string text = CalendarText();
    icalcomponent* calendar = icalparser_parse_string(text.c_str());
    for (auto _ : state) {
        char* printed = icalcomponent_as_ical_string_r(calendar);
        benchmark::DoNotOptimize(printed);
        std::free(printed);
    }
    icalcomponent_free(calendar);
}
BENCHMARK(BM_PeerPrint)->Unit(benchmark::kMillisecond);

// One value folded over 2,000,000 lines, read by us and parsed by the peer.
std::string FoldedText() {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:f\r\n"
                       "DTSTART:20240101T000000Z\r\nDESCRIPTION:start";
    for (int i = 0; i < 2000000; ++i)
        text += "\r\n continued";
    return text + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

void BM_OursFolded(benchmark::State& state) {
    const std::string text = FoldedText();
    for (auto _ : state) {
        CICSObject calendar;
        benchmark::DoNotOptimize(calendar.LoadFromBuffer(text));
    }
}
BENCHMARK(BM_OursFolded)->Unit(benchmark::kMillisecond);

void BM_PeerFolded(benchmark::State& state) {
    const std::string text = FoldedText();
    for (auto _ : state) {
        icalcomponent* calendar = icalparser_parse_string(text.c_str());
        benchmark::DoNotOptimize(calendar);
        icalcomponent_free(calendar);
    }
}
BENCHMARK(BM_PeerFolded)->Unit(benchmark::kMillisecond);

// A daily series of a year and more whose first `modified` occurrences are
// moved by an hour, or (with exception dates) whose first ones are left out.
std::string SeriesText(int modified, bool exceptionDates) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n"
                       "BEGIN:VEVENT\r\nUID:series\r\nDTSTAMP:20240101T000000Z\r\n"
                       "DTSTART:20000101T090000Z\r\nDTEND:20000101T100000Z\r\nSUMMARY:Daily\r\n"
                       "RRULE:FREQ=DAILY;COUNT=" + std::to_string(modified + 20) + "\r\n";
    const auto day = [](int n) {
        char stamp[32];
        const std::time_t time = 946717200 + static_cast<std::time_t>(n) * 86400;
        std::tm utc{};
        gmtime_r(&time, &utc);
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
        return std::string(stamp);
    };
    if (exceptionDates) {
        for (int i = 0; i < modified; ++i)
            text += "EXDATE:" + day(i) + "\r\n";
    }
    text += "END:VEVENT\r\n";
    for (int i = 0; !exceptionDates && i < modified; ++i) {
        text += "BEGIN:VEVENT\r\nUID:series\r\nDTSTAMP:20240101T000000Z\r\nRECURRENCE-ID:" + day(i) +
                "\r\nDTSTART:" + day(i).replace(9, 2, "10") + "\r\nDTEND:" + day(i).replace(9, 2, "11") +
                "\r\nSUMMARY:Moved\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

void BM_OursSeries(benchmark::State& state, bool exceptionDates) {
    const std::string text = SeriesText(static_cast<int>(state.range(0)), exceptionDates);
    for (auto _ : state) {
        CICSObject calendar;
        calendar.LoadFromBuffer(text);
        tvnItem::CCalendarItem entry;
        tvnDB::CWindowsCalendarDB::ReadBackEntry(calendar, u"series", entry);
        std::vector<tvnItem::OccurrenceEntry> occurrences;
        tvnItem::RecurrencyDecode(entry, Time64Value(-1), Time64Value(-1), occurrences);
        benchmark::DoNotOptimize(occurrences.size());
    }
}
BENCHMARK_CAPTURE(BM_OursSeries, modified, false)->Arg(100)->Arg(800)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursSeries, exdates, true)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PeerSeries(benchmark::State& state, bool exceptionDates) {
    const std::string text = SeriesText(static_cast<int>(state.range(0)), exceptionDates);
    for (auto _ : state) {
        icalcomponent* calendar = icalparser_parse_string(text.c_str());
        int occurrences = 0;
        icalcomponent* master = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
        icalcomponent_foreach_recurrence(
            master, icaltime_from_string("19990101T000000Z"), icaltime_from_string("21000101T000000Z"),
            [](icalcomponent*, icaltime_span*, void* count) { ++*static_cast<int*>(count); }, &occurrences);
        benchmark::DoNotOptimize(occurrences);
        icalcomponent_free(calendar);
    }
}
BENCHMARK_CAPTURE(BM_PeerSeries, modified, false)->Arg(100)->Arg(800)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeerSeries, exdates, true)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
