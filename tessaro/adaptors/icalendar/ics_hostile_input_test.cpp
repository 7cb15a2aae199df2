// Calendars written to hurt the reader: deep, huge, cut short or odd in
// their line ends. Each must load (or be refused) in time linear in its size.

#include "tessaro/adaptors/icalendar/ics_components.h"
#include "tessaro/adaptors/icalendar/ics_object.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Calendar(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
           "PRODID:-//Microsoft Corporation//Windows Calendar 1.0//EN\r\n" +
           body + "END:VCALENDAR\r\n";
}

// Alarms inside alarms down to the nesting bound, each with its ACTION: a
// reader that parses an alarm twice does twice the work at every level.
TEST(IcsHostileInput, AlarmsNestedToTheBoundLoadOnce) {
    std::string body = "BEGIN:VEVENT\r\nUID:deep\r\n";
    const int alarms = CICSComponent::kMaxNesting - 1;
    for (int i = 0; i < alarms; ++i)
        body += "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT5M\r\n";
    for (int i = 0; i < alarms; ++i)
        body += "END:VALARM\r\n";
    body += "END:VEVENT\r\n";
    CICSObject object;
    ASSERT_EQ(object.LoadFromBuffer(Calendar(body)), 1);
    std::string text;
    object.SaveToBuffer(text);
    EXPECT_EQ(text, Calendar(body));
}

// A 10 MB value folded into short continuation lines joins back whole.
TEST(IcsHostileInput, AHugeFoldedValueIsJoinedInOnePass) {
    const std::string value(10 * 1024 * 1024, 'v');
    std::string folded = "X-HUGE:" + value.substr(0, 60);
    for (std::size_t start = 60; start < value.size(); start += 74)
        folded += "\r\n " + value.substr(start, 74);
    CICSObject object;
    ASSERT_EQ(object.LoadFromBuffer(Calendar(folded + "\r\n")), 1);
    ASSERT_NE(object.GetProperty("X-HUGE"), nullptr);
    EXPECT_EQ(object.GetProperty("X-HUGE")->GetValueText(), value);
}
// Files cut short, with odd line ends or mismatched blocks: each loads or is
// refused as a whole, never half.
TEST(IcsHostileInput, CutAndMismatchedFilesLoadWholeOrNotAtAll) {
    const std::string event = "BEGIN:VEVENT\r\nUID:1\r\nSUMMARY:Lunch\r\nEND:VEVENT\r\n";
    struct Case {
        const char* name;
        std::string text;
        int loaded;
        int events;
    };
    const Case cases[] = {
        {"ending without a line break", Calendar(event).substr(0, Calendar(event).size() - 2), 1, 1},
        {"ending mid-line", Calendar(event).substr(0, Calendar(event).size() - 6), 0, 0},
        {"ending in a fold", Calendar(event).substr(0, Calendar(event).size() - 15) + "\r\n ", 0, 0},
        {"ending inside an event", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nSUMMARY:cut", 0, 0},
        {"line feeds only", "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:1\nEND:VEVENT\nEND:VCALENDAR\n", 1, 1},
        {"mixed line ends", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\nUID:1\r\r\nEND:VEVENT\nEND:VCALENDAR\r\n", 1, 1},
        {"carriage returns only", "BEGIN:VCALENDAR\rBEGIN:VEVENT\rUID:1\rEND:VEVENT\rEND:VCALENDAR\r", 0, 0},
        {"END of another block", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:1\r\nEND:VTODO\r\nEND:VCALENDAR\r\n", 0, 0},
        // A stray END inside a block closes nothing: it is kept as it came.
        {"END of the calendar inside an event",
         Calendar("BEGIN:VEVENT\r\nEND:VCALENDAR\r\nEND:VEVENT\r\n"), 1, 1},
        {"unknown time zone", Calendar("BEGIN:VEVENT\r\nUID:1\r\nDTSTART;TZID=Nowhere/Atlantis:"
                                       "20240115T100000\r\nEND:VEVENT\r\n"), 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CICSObject object;
        EXPECT_EQ(object.LoadFromBuffer(c.text), c.loaded);
        EXPECT_EQ(object.GetCalendarEventCount(), c.events);
        if (c.loaded == 1) { // and what is saved loads alike
            std::string saved;
            object.SaveToBuffer(saved);
            EXPECT_EQ(object.LoadFromBuffer(saved), 1);
            EXPECT_EQ(object.GetCalendarEventCount(), c.events);
        }
    }
}

// A line of several megabytes with neither colon nor semicolon: as the
// first line of an event it is written back as it came, once; after a
// property it continues that property's value.
TEST(IcsHostileInput, AHugeLineWithoutAColonIsKeptOnce) {
    const std::string line(4 * 1024 * 1024, 'x');
    CICSObject object;
    const std::string alone = Calendar("BEGIN:VEVENT\r\n" + line + "\r\nUID:1\r\nEND:VEVENT\r\n");
    ASSERT_EQ(object.LoadFromBuffer(alone), 1);
    EXPECT_EQ(object.GetCalendarEventCount(), 1);
    std::string saved;
    object.SaveToBuffer(saved);
    std::string unfolded;
    for (std::size_t at = 0; at < saved.size(); ++at) {
        if (saved.compare(at, 3, "\r\n ") == 0)
            at += 2;
        else
            unfolded += saved[at];
    }
    EXPECT_EQ(unfolded.size(), alone.size());
    EXPECT_NE(unfolded.find("\r\n" + line + "\r\n"), std::string::npos);

    ASSERT_EQ(object.LoadFromBuffer(Calendar("BEGIN:VEVENT\r\nUID:1\r\nSUMMARY:a\r\n" + line + "\r\nEND:VEVENT\r\n")), 1);
    ASSERT_NE(object.GetCalendarEvent(0), nullptr);
    ASSERT_NE(object.GetCalendarEvent(0)->Get_SUMMARY(false), nullptr);
    EXPECT_EQ(object.GetCalendarEvent(0)->Get_SUMMARY(false)->GetValueText(), "a" + line);
}

} // namespace
