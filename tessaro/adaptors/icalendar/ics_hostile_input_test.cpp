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
}
