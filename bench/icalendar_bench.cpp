// Loading and saving a calendar file of 10,000 events, beside libical parsing
// the same text into its tree and printing it again. Ours reads and writes the
// real file (the save replaces it through a flushed temporary file); the peer
// works on the text in memory, so its figures leave out the file system.
// 100,000 events loaded, listed with their occurrences and saved, both from
// and to a real file, with the peak resident size: each group of cases runs
// in a process of its own.

#include "tessaro/adaptors/icalendar/ics_object.h"
#include "tessaro/adaptors/wincalendar/windows_calendar_db.h"
#include "tessaro/items/calendar_item.h"
#include "testing/files/temporary_folder.h"

#include "own_process_runs.h"

#include <benchmark/benchmark.h>
#include <libical/ical.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <vector>
#include <string>

namespace {

constexpr int EventCount = 10000;

std::string CalendarText(int events = EventCount) {
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n";
    for (int i = 0; i < events; ++i) {
        // The days run from 10 to 27 and start over: event 17 falls on the 27th, event 18 on the
        // 10th again. They stay two digits long, so the stamps below need no padding.
        const std::string day = std::to_string(10 + i % 18);
        // The doubled backslashes leave `\,` and `\n` in the file, the escapes of iCalendar text,
        // so a reader has to unescape them. The DESCRIPTION line is 99 characters long and
        // unfolded here, above the 75 octets the format advises for a line.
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
        // A new object for each iteration, so no load finds anything left by the one before; its
        // destruction is timed too, as the peer's icalcomponent_free is.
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
    // Loaded once, before the loop: the iterations save the same object over and over and time
    // only Flush.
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
        // The caller owns the parsed tree. Freeing it inside the loop keeps memory from growing
        // with the number of iterations.
        icalcomponent_free(calendar);
    }
}
BENCHMARK(BM_PeerParse)->Unit(benchmark::kMillisecond);

void BM_PeerPrint(benchmark::State& state) {
    const std::string text = CalendarText();
    icalcomponent* calendar = icalparser_parse_string(text.c_str());
    for (auto _ : state) {
        // The `_r` variant hands over a buffer that the caller must free, where the plain one
        // returns memory from libical's own ring.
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
    // Unfolding drops the line break and the one space after it, so each round adds 12 characters
    // of text but 9 of value. In all that is about 24 MB of folded lines for a value of 18,000,005
    // characters.
    for (int i = 0; i < 2000000; ++i)
        text += "\r\n continued";
    return text + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

void BM_OursFolded(benchmark::State& state) {
    const std::string text = FoldedText();
    for (auto _ : state) {
        // Reads from memory, unlike BM_OursLoad, so here neither side touches the file system.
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
    // COUNT is 20 more than `modified`, so the series keeps 20 plain occurrences at its end: 100
    // changed ones give COUNT=120.
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\n"
                       "BEGIN:VEVENT\r\nUID:series\r\nDTSTAMP:20240101T000000Z\r\n"
                       "DTSTART:20000101T090000Z\r\nDTEND:20000101T100000Z\r\nSUMMARY:Daily\r\n"
                       "RRULE:FREQ=DAILY;COUNT=" + std::to_string(modified + 20) + "\r\n";
    // The start of the n-th occurrence. The base is the DTSTART above, 2000-01-01 09:00 UTC, in
    // Unix seconds, so day(0) gives 20000101T090000Z and day(1) 20000102T090000Z. Change both
    // together, or the dates below no longer hit occurrences of the series.
    const auto day = [](int n) {
        char stamp[32];
        const std::time_t time = 946717200 + static_cast<std::time_t>(n) * 86400;
        std::tm utc{};
        gmtime_r(&time, &utc);
        std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
        return std::string(stamp);
    };
    // Exception dates are properties of the series itself, so they have to be written before its
    // END:VEVENT.
    if (exceptionDates) {
        for (int i = 0; i < modified; ++i)
            text += "EXDATE:" + day(i) + "\r\n";
    }
    text += "END:VEVENT\r\n";
    // Each moved occurrence is an event of its own with the UID of the series; RECURRENCE-ID names
    // the original start it replaces. The condition skips the loop altogether when exception dates
    // were asked for.
    for (int i = 0; !exceptionDates && i < modified; ++i) {
        // Characters 9 and 10 of the stamp are the hour: 20000101T090000Z becomes 20000101T100000Z
        // for the start and 20000101T110000Z for the end. day() returns a new string each time, so
        // RECURRENCE-ID keeps 09.
        text += "BEGIN:VEVENT\r\nUID:series\r\nDTSTAMP:20240101T000000Z\r\nRECURRENCE-ID:" + day(i) +
                "\r\nDTSTART:" + day(i).replace(9, 2, "10") + "\r\nDTEND:" + day(i).replace(9, 2, "11") +
                "\r\nSUMMARY:Moved\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// The argument given by Arg() is the number of changed occurrences. The text is built before the
// loop; parsing, reading the entry back by its UID and expanding it are timed together.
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
// The capture's name and the argument become part of the benchmark's name, as in
// "BM_OursSeries/modified/100"; the pairs in main() spell these names out and must follow any
// change here.
BENCHMARK_CAPTURE(BM_OursSeries, modified, false)->Arg(100)->Arg(800)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursSeries, exdates, true)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PeerSeries(benchmark::State& state, bool exceptionDates) {
    const std::string text = SeriesText(static_cast<int>(state.range(0)), exceptionDates);
    for (auto _ : state) {
        icalcomponent* calendar = icalparser_parse_string(text.c_str());
        int occurrences = 0;
        // SeriesText writes the series ahead of its moved occurrences, so the first event is the
        // one with the rule.
        icalcomponent* master = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
        // libical takes a plain function pointer, so the lambda may capture nothing; the counter
        // reaches it through the last argument.
        icalcomponent_foreach_recurrence(
            master, icaltime_from_string("19990101T000000Z"), icaltime_from_string("21000101T000000Z"),
            [](icalcomponent*, icaltime_span*, void* count) { ++*static_cast<int*>(count); }, &occurrences);
        benchmark::DoNotOptimize(occurrences);
        icalcomponent_free(calendar);
    }
}
BENCHMARK_CAPTURE(BM_PeerSeries, modified, false)->Arg(100)->Arg(800)->Arg(2500)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeerSeries, exdates, true)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// 100,000 events: the file loaded, every event listed as an entry with its
// occurrences, and the file saved; the peer parses the file's text, expands
// every event and prints the calendar to the file, synced as ours is. Times
// per phase and the process's peak resident size.
constexpr int BulkEvents = 100000;
using Clock = std::chrono::steady_clock;

// A duration in double keeps fractions of a millisecond, and no cast is needed.
double Ms(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// Linux gives ru_maxrss in KiB, so 524,288 comes out as 512. It is a high-water mark that never
// falls: it covers everything the process did before the call, the building of the calendar text
// included.
double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

struct BulkTimes {
    double load = 0, list = 0, save = 0;
    std::size_t occurrences = 0;
};

// The phases share their boundaries: each clock reading ends one and starts the next, so nothing
// between load and save goes uncounted. The object is destroyed after the last reading, outside
// all three.
BulkTimes OursBulkOnce(const std::u16string& path) {
    BulkTimes times;
    const auto begun = Clock::now();
    CICSObject object;
    object.Load(path);
    const auto loaded = Clock::now();
    for (CICSVEvent* event : object.GetCalendarEvents()) {
        tvnItem::CCalendarItem entry;
        tvnDB::CWindowsCalendarDB::ConvertICSToItem(*event, entry, true);
        std::vector<tvnItem::OccurrenceEntry> starts;
        tvnItem::RecurrencyDecode(entry, Time64Value(-1), Time64Value(-1), starts);
        // The sum shows up as a counter, so ours and the peer's can be checked against each other
        // for having expanded the same occurrences.
        times.occurrences += starts.size();
    }
    const auto listed = Clock::now();
    benchmark::DoNotOptimize(object.Flush(u""));
    const auto saved = Clock::now();
    times.load = Ms(loaded - begun);
    times.list = Ms(listed - loaded);
    times.save = Ms(saved - listed);
    return times;
}

BulkTimes PeerBulkOnce(const std::string& path) {
    BulkTimes times;
    const auto begun = Clock::now();
    std::string text;
    {
        // The block ends the streams before parsing starts; otherwise the string stream's own copy
        // of the file would count towards the peak.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream read;
        read << in.rdbuf();
        text = read.str();
    }
    icalcomponent* calendar = icalparser_parse_string(text.c_str());
    // clear() alone keeps the capacity. Nothing reads the text after the parse, so its memory is
    // given up before the listing and the printing.
    text.clear();
    text.shrink_to_fit();
    const auto loaded = Clock::now();
    int occurrences = 0;
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
         event; event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        // The window from 1999 to 2100 holds every occurrence: the events start in March 2024 and
        // repeat ten times, twice a week.
        icalcomponent_foreach_recurrence(
            event, icaltime_from_string("19990101T000000Z"),
            icaltime_from_string("21000101T000000Z"),
            [](icalcomponent*, icaltime_span*, void* count) { ++*static_cast<int*>(count); },
            &occurrences);
    }
    const auto listed = Clock::now();
    char* printed = icalcomponent_as_ical_string_r(calendar);
    // Writes over the file that was read, so the next iteration in RunBulk loads what libical
    // printed here.
    if (std::FILE* out = std::fopen(path.c_str(), "wb")) {
        std::fwrite(printed, 1, std::strlen(printed), out);
        // As durable as ours, which replaces the file through a synced temporary one.
        std::fflush(out);
        ::fsync(fileno(out));
        // Closed only after the fsync, which needs the descriptor still open; fflush came first
        // because fsync does not see what is left in stdio's buffer.
        std::fclose(out);
    }
    std::free(printed);
    const auto saved = Clock::now();
    // Freed after the last clock reading, to match ours, whose object also outlives its save
    // phase.
    icalcomponent_free(calendar);
    times.load = Ms(loaded - begun);
    times.list = Ms(listed - loaded);
    times.save = Ms(saved - listed);
    times.occurrences = static_cast<std::size_t>(occurrences);
    return times;
}

// `once` does one load, listing and save and returns their times. The phases are averaged over the
// iterations, so loads of 400 and 500 ms give load_ms 450, while the occurrences are those of the
// last one.
template <typename Once>
void RunBulk(benchmark::State& state, Once once) {
    BulkTimes total;
    for (auto _ : state) {
        const BulkTimes times = once();
        total.load += times.load;
        total.list += times.list;
        total.save += times.save;
        state.counters["occurrences"] = static_cast<double>(times.occurrences);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["load_ms"] = total.load / runs;
    state.counters["list_ms"] = total.list / runs;
    state.counters["save_ms"] = total.save / runs;
    state.counters["peak_MB"] = PeakMegabytes();
}

void BM_OursBulk(benchmark::State& state) {
    tvn::testfiles::TemporaryFolder folder;
    folder.Write("cal.ics", CalendarText(BulkEvents));
    const std::u16string path = folder.Wide("cal.ics");
    RunBulk(state, [&] { return OursBulkOnce(path); });
}
// A fixed count in place of the library's own search for one, as a single iteration is long
// already. The patterns in main() do not name the bulk cases: they run when a filter asks for
// them, and CompareBulk times the same work otherwise.
BENCHMARK(BM_OursBulk)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PeerBulk(benchmark::State& state) {
    tvn::testfiles::TemporaryFolder folder;
    folder.Write("cal.ics", CalendarText(BulkEvents));
    const std::string path = folder.Narrow("cal.ics");
    RunBulk(state, [&] { return PeerBulkOnce(path); });
}
BENCHMARK(BM_PeerBulk)->Unit(benchmark::kMillisecond)->Iterations(2);

// One load, listing and save of the 100,000 events in a child process of
// its own, which writes the file first: its phase times and peak resident
// size, in MB, as the child measured them.
struct BulkRun {
    // The child sends this struct through a pipe as raw bytes, so it and BulkTimes may hold plain
    // numbers only: a string or vector member would arrive as a pointer into another process.
    BulkTimes times;
    double peak = 0;
};

// True only when the child delivered a whole record and exited with 0; on false the caller must
// not use `run`.
bool BulkInChild(bool ours, BulkRun& run) {
    int channel[2];
    if (::pipe(channel) != 0)
        return false;
    // Empties stdout's buffer before the fork, so the child gets no copy of pending output that
    // could be printed twice.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        BulkRun measured;
        {
            // The inner block is there for the folder's destructor: _exit() below runs none, so
            // without it the temporary files would stay behind.
            tvn::testfiles::TemporaryFolder folder;
            folder.Write("cal.ics", CalendarText(BulkEvents));
            measured.times = ours ? OursBulkOnce(folder.Wide("cal.ics"))
                                  : PeerBulkOnce(folder.Narrow("cal.ics"));
        }
        measured.peak = PeakMegabytes();
        (void)!::write(channel[1], &measured, sizeof measured);
        ::_exit(0);
    }
    ::close(channel[1]);
    // Waits until the child has written or is gone. That works because the parent closed its own
    // writing end first; with it open, a child that died early would leave this read waiting for
    // ever.
    const bool read = ::read(channel[0], &run, sizeof run) == static_cast<ssize_t>(sizeof run);
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Five rounds, ours and the peer's in turn so that a change of load falls on
// both; the ratio of the medians per phase, of the whole and of the peak
// resident size.
void CompareBulk() {
    constexpr int Rounds = 5;
    const std::string loadAtStart = bench::LoadAverages();
    // Index 0 holds our runs, index 1 the peer's. A failed run is dropped, so the two may differ
    // in length, which is why both counts are printed.
    std::vector<BulkRun> runs[2];
    for (int round = 0; round < Rounds; ++round) {
        for (const bool ours : {true, false}) {
            BulkRun run;
            if (BulkInChild(ours, run))
                runs[ours ? 0 : 1].push_back(run);
        }
    }
    // With no successful run on one side there is no median to compare.
    if (runs[0].empty() || runs[1].empty())
        return;
    const auto median = [&](int side, auto field) {
        std::vector<double> values;
        for (const BulkRun& run : runs[side])
            values.push_back(field(run));
        return bench::Median(values);
    };
    std::printf("100,000 events, ours / libical, medians of %zu and %zu runs, "
                "load average at the start %s, at the end %s\n",
                runs[0].size(), runs[1].size(), loadAtStart.c_str(), bench::LoadAverages().c_str());
    // The order here is the order of the printed lines. "all three" adds up the phases of each run
    // and then takes the median, so it need not equal the sum of the medians above it: loads of 1,
    // 2, 9 with lists of 9, 2, 1 have medians of 2 and 2, but their sums 10, 4, 10 have a median
    // of 10.
    const std::pair<const char*, double (*)(const BulkRun&)> cases[] = {
        {"load", [](const BulkRun& run) { return run.times.load; }},
        {"list with occurrences", [](const BulkRun& run) { return run.times.list; }},
        {"save", [](const BulkRun& run) { return run.times.save; }},
        {"all three",
         [](const BulkRun& run) { return run.times.load + run.times.list + run.times.save; }},
        {"peak resident size", [](const BulkRun& run) { return run.peak; }},
    };
    for (const auto& [name, field] : cases) {
        const double ours = median(0, field);
        const double peer = median(1, field);
        // A peer median of zero prints a ratio of 0.00 in place of a division by zero. The unit is
        // chosen by comparing the name, so the text "peak resident size" must stay the same here
        // and in the table.
        std::printf("ratio %s = %.2f (%s %.0f / %.0f)\n", name, peer > 0 ? ours / peer : 0.0,
                    std::strcmp(name, "peak resident size") == 0 ? "MB" : "ms", ours, peer);
    }
}

// A 20 MB line without a colon inside an event.
std::string LongLineText() {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//bench//EN\r\nBEGIN:VEVENT\r\nUID:l\r\n"
           "DTSTART:20240101T000000Z\r\n" + std::string(20 * 1000 * 1000, 'x') + "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

void BM_OursLongLine(benchmark::State& state) {
    // Built once outside the loop, so filling the 20 MB is not part of the time; the peer does the
    // same.
    const std::string text = LongLineText();
    for (auto _ : state) {
        CICSObject calendar;
        benchmark::DoNotOptimize(calendar.LoadFromBuffer(text));
    }
}
BENCHMARK(BM_OursLongLine)->Unit(benchmark::kMillisecond);

void BM_PeerLongLine(benchmark::State& state) {
    const std::string text = LongLineText();
    for (auto _ : state) {
        icalcomponent* calendar = icalparser_parse_string(text.c_str());
        benchmark::DoNotOptimize(calendar);
        icalcomponent_free(calendar);
    }
}
BENCHMARK(BM_PeerLongLine)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // 18 is the length of "--benchmark_filter", so the form with "=pattern" matches as well. A
    // filter given by the caller replaces the groups and pairs below and leaves out the bulk
    // comparison.
    for (int index = 1; index < argc; ++index) {
        if (std::strncmp(argv[index], "--benchmark_filter", 18) == 0)
            return bench::RunInOwnProcesses(argc, argv, {}, {});
    }
    // The first list has one pattern for each group: "Folded" catches ours and the peer's
    // together, while the anchors keep "^BM_Ours(Load|Save)$" to exactly two cases. The second
    // list pairs ours with the peer's by full name, ours first.
    const int result = bench::RunInOwnProcesses(
        argc, argv,
        {"^BM_Ours(Load|Save)$", "^BM_Peer(Parse|Print)$", "Folded", "^BM_OursSeries", "^BM_PeerSeries",
         "LongLine"},
        {{"BM_OursLoad", "BM_PeerParse"},
         {"BM_OursSave", "BM_PeerPrint"},
         {"BM_OursFolded", "BM_PeerFolded"},
         {"BM_OursSeries/modified/100", "BM_PeerSeries/modified/100"},
         {"BM_OursSeries/modified/800", "BM_PeerSeries/modified/800"},
         {"BM_OursSeries/modified/2500", "BM_PeerSeries/modified/2500"},
         {"BM_OursSeries/exdates/10000", "BM_PeerSeries/exdates/10000"},
         {"BM_OursSeries/exdates/100000", "BM_PeerSeries/exdates/100000"},
         {"BM_OursLongLine", "BM_PeerLongLine"}});
    // The bulk comparison, itself several long runs, starts only when the groups succeeded; it
    // does not change the exit status.
    if (result == 0)
        CompareBulk();
    return result;
}
