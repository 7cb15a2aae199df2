// Loading and saving a calendar file of 10,000 events, beside libical parsing
// the same text into its tree and printing it again. Ours reads and writes the
// real file (the save replaces it through a flushed temporary file); the peer
// works on the text in memory, so its figures leave out the file system.

#include "tessaro/adaptors/icalendar/ics_object.h"
#include "testing/files/temporary_folder.h"

#include <benchmark/benchmark.h>
#include <libical/ical.h>

#include <cstdlib>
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

} // namespace

BENCHMARK_MAIN();
