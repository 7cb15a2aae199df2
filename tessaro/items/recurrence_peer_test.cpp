/*
 * Expands a table of recurrence patterns and compares the occurrence starts with lists recorded in
 * a test data file. Each case is built through the pattern's setters, encoded, rebuilt from that
 * text and expanded over a bounded window. The case name is the only link between the table and
 * the file, so a new case needs an entry in both.
 */
#include "tessaro/items/recurrence_pattern.h"

#include "testing/files/source_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using tvn::testfiles::SourcePath;

// Each case's occurrence starts as a peer engine computed them (see
// testdata/peer_recurrence/README.md).
std::map<std::string, std::vector<std::string>> PeerOccurrences() {
    std::ifstream in(SourcePath("tessaro/items/testdata/peer_recurrence/occurrences.txt"));
    std::map<std::string, std::vector<std::string>> lists;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // The name runs up to the first '|' and the starts follow the last one; anything between
        // them is ignored. Lines that repeat a name extend the same list.
        const std::string name = line.substr(0, line.find('|'));
        std::istringstream starts(line.substr(line.rfind('|') + 1));
        std::vector<std::string>& list = lists[name];
        for (std::string start; starts >> start;)
            list.push_back(start);
    }
    return lists;
}

struct PeerCase {
    const char* name;
    int type;
    std::uint32_t interval;
    // Bit 0 is Sunday, so 0x05 selects Sunday and Tuesday; 0 leaves the mask unset.
    std::uint32_t mask;
    std::uint32_t dayOfMonth;
    std::uint32_t instance;
    std::uint32_t firstDOW;
    int year, month, day, hour, minute;
    int stopYear, stopMonth, stopDay;
};

std::vector<std::string> Expand(const PeerCase& c) {
    RecurrencePattern pattern;
    pattern.SetRecurrenceType(c.type);
    DateValue start;
    start.Set(c.year, c.month, c.day);
    pattern.SetPatternStartDate(start);
    pattern.SetStartTime(c.hour, c.minute);
    pattern.SetDuration(60);
    pattern.SetInterval(c.interval);
    if (c.mask != 0)
        pattern.SetDayOfWeekMask(c.mask);
    if (c.dayOfMonth != 0)
        pattern.SetDayOfMonth(c.dayOfMonth);
    if (c.instance != 0)
        pattern.SetInstance(c.instance);
    // Set without a zero test because 0 is a real choice here: Sunday.
    pattern.SetFirstDOW(c.firstDOW);
    // With no end on the pattern, the stop date given to GetEventList is what bounds the list.
    pattern.SetNoEnd(true);
    // Written and read back, so that the stored form carries every field.
    std::string text;
    pattern.Encode(&text);
    RecurrencePattern stored(text);
    std::vector<OccurrenceSlot> slots;
    stored.GetEventList(Time64Value(c.year, c.month, c.day),
                        Time64Value(c.stopYear, c.stopMonth, c.stopDay), slots);
    std::vector<std::string> starts;
    for (const OccurrenceSlot& slot : slots) {
        const std::string iso = DateTimeValue(slot.start).ToIsoText();
        // Only 13 characters are kept, so the starts in the data file must have that same length
        // and form.
        starts.push_back(iso.substr(0, 13));
    }
    return starts;
}

} // namespace

TEST(RecurrencePeerTest, ExpansionAgreesWithThePeerEngine) {
    setenv("TZ", "UTC", 1);
    tzset();
    using P = RecurrencePattern;
    // The two weekly-wkst cases differ only in firstDOW. With Monday first, Sunday 10 August 1997
    // shares a week with the start on Tuesday 5 August; with Sunday first it opens the next week,
    // which an interval of 2 skips.
    const PeerCase cases[] = {
        {"monthly-31-from-30-april", P::MonthlyOnDay, 1, 0, 31, 0, 0, 2010, 4, 30, 9, 0, 2011, 5,
         1},
        {"monthly-30-over-february", P::MonthlyOnDay, 1, 0, 30, 0, 0, 2011, 1, 30, 9, 0, 2012, 4,
         1},
        {"every-2-months-31", P::MonthlyOnDay, 2, 0, 31, 0, 0, 2010, 1, 31, 9, 0, 2011, 1, 1},
        {"yearly-29-february", P::YearlyOnDay, 12, 0, 29, 0, 0, 2012, 2, 29, 9, 0, 2021, 1, 1},
        {"weekly-wkst-monday", P::Weekly, 2, 0x05, 0, 0, 1, 1997, 8, 5, 9, 0, 1997, 10, 1},
        {"weekly-wkst-sunday", P::Weekly, 2, 0x05, 0, 0, 0, 1997, 8, 5, 9, 0, 1997, 10, 1},
        {"weekly-3-wkst-wednesday", P::Weekly, 3, 0x4A, 0, 0, 3, 2024, 1, 4, 8, 0, 2024, 4, 1},
        {"zone-second-sunday-march", P::YearlyOnNthWeekday, 12, 0x01, 0, 2, 0, 2007, 3, 11, 2, 0,
         2016, 1, 1},
        {"zone-last-sunday-october", P::YearlyOnNthWeekday, 12, 0x01, 0, 5, 0, 1996, 10, 27, 3, 0,
         2006, 1, 1},
        {"sample-weekly-fr-sa", P::Weekly, 1, 0x60, 0, 0, 0, 2013, 9, 7, 12, 0, 2013, 10, 25},
        {"sample-weekly-tu", P::Weekly, 1, 0x04, 0, 0, 0, 2012, 3, 27, 10, 0, 2012, 7, 4},
        {"sample-daily", P::Daily, 1, 0, 0, 0, 0, 1996, 4, 1, 1, 0, 1996, 5, 1},
    };
    const auto peer = PeerOccurrences();
    // Also catches a data file that could not be opened, since that leaves the map empty.
    ASSERT_EQ(peer.size(), std::size(cases));
    for (const PeerCase& c : cases) {
        const auto found = peer.find(c.name);
        ASSERT_NE(found, peer.end()) << c.name;
        EXPECT_EQ(Expand(c), found->second) << c.name;
    }
}
