/*
 * Pins down how iCalendar lines become a tree of properties and components and how that tree is
 * written back. Most cases run one of two paths: lines go through LoadIndirect with a position
 * starting at 0, or items are built by setters and accessors. The result is then compared through
 * getters or as the full text that Written returns, so order and quoting count as well as content.
 * Each test makes its own objects, so the tests share no state and can run in any order.
 */
#include "tessaro/adaptors/icalendar/ics_line_items.h"

#include "tessaro/adaptors/icalendar/ics_components.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Ends every saved line with a newline, so an expected string fixes the line breaks as well as the
// text.
std::string Written(CICSLineItem& item) {
    ICSLines lines;
    item.SaveToStrings(lines);
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

TEST(IcsPropertyTest, ContentLinesSplitIntoNameParametersAndValue) {
    struct Case {
        ICSLines lines;
        std::string name;
        std::vector<std::string> parameters;
        std::string value;
        int consumed;
    };
    // Separators inside double quotes do not split, so X-P keeps "a:b;c" whole. In the last row
    // "def" and "=ghi" have no colon and join the value, and reading stops at SUMMARY:x with the
    // position at 3.
    const Case cases[] = {
        {{"attendee;cn=Ann Smith:MAILTO:ann@example.com"}, "ATTENDEE", {"CN=Ann Smith"},
         "MAILTO:ann@example.com", 1},
        {{"X-A;X-P=\"a:b;c\";Y=1:v"}, "X-A", {"X-P=\"a:b;c\"", "Y=1"}, "v", 1},
        {{"NOCOLON"}, "NOCOLON", {}, "NOCOLON", 1},
        {{";X=1:v"}, "", {"X=1"}, "v", 1},
        {{"DESCRIPTION:abc", "def", "=ghi", "SUMMARY:x"}, "DESCRIPTION", {}, "abcdef=ghi", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines[0]);
        CICSProperty property;
        int position = 0;
        EXPECT_EQ(property.LoadIndirect(position, c.lines), 1);
        EXPECT_EQ(property.GetName(), c.name);
        EXPECT_EQ(property.GetParameterList(), c.parameters);
        EXPECT_EQ(property.GetValueText(), c.value);
        EXPECT_EQ(position, c.consumed);
    }
    CICSProperty property;
    int position = 0;
    // An empty name is accepted when parameters follow, as in the ";X=1:v" row, but a line that
    // starts with its colon fails.
    EXPECT_EQ(property.LoadIndirect(position, {":value"}), 0);
}

TEST(IcsPropertyTest, ParametersKeepTheirCaseAndAreQuotedWhenNeeded) {
    CICSProperty property("X-P");
    property.AddParameter("CN", "Smith, Ann");
    property.AddParameter("X-URL", "http://host/a;b");
    property.AddParameter("LANGUAGE", "en-GB");
    // Replaces the value in place: X-URL stays between CN and LANGUAGE, and the quotes its old
    // semicolon needed are gone.
    property.SetParameter("X-URL", "plain");
    EXPECT_EQ(Written(property), "X-P;CN=\"Smith, Ann\";X-URL=plain;LANGUAGE=en-GB:\n");
    EXPECT_EQ(property.GetParam("CN"), "Smith, Ann");

    CICSProperty loaded;
    int position = 0;
    // Loading upper-cases parameter names. The CHARSET value comes back in lower case, while the
    // TZID value keeps its case.
    loaded.LoadIndirect(position, {"DTSTART;tzid=America/New_York;charset=UTF-8:1"});
    EXPECT_EQ(loaded.GetParam("TZID"), "America/New_York");
    EXPECT_EQ(Written(loaded), "DTSTART;TZID=America/New_York;CHARSET=utf-8:1\n");
    EXPECT_EQ(loaded.RemoveParameter("TZID"), 1);
    EXPECT_EQ(loaded.RemoveParameter("TZID"), 0);
}

TEST(IcsPropertyTest, TextEscapesAreDecodedAndEncoded) {
    struct Case {
        std::string escaped;
        std::string plain;
    };
    // Only the newline escape is accepted in both cases; \R and \T stay as they are, as do an
    // unknown escape and a lone backslash at the end.
    const Case decoded[] = {
        {"a\\nb\\Nc", "a\nb\nc"}, {"a\\,b\\;c\\\\d", "a,b;c\\d"}, {"x\\", "x\\"},
        {"\\R\\T\\q", "\\R\\T\\q"}, {"\\r\\t", "\r\t"},
    };
    for (const Case& c : decoded)
        EXPECT_EQ(CICSProperty::ProcessEscapedChars(c.escaped, false), c.plain) << c.escaped;
    // The input holds a backslash followed by the letter n, then a real line feed. The backslash
    // is doubled and the line feed becomes \n, so the two stay distinct.
    EXPECT_EQ(CICSProperty::ProcessEscapedChars("a\\n\nb,c;", true), "a\\\\n\\nb\\,c\\;");
    EXPECT_EQ(CICSProperty::GetValidComma("a\\,b", ','), -1);
    // The comma at index 2 follows a backslash and is skipped, so the one at index 4 is found.
    EXPECT_EQ(CICSProperty::GetValidComma("a\\,b,c", ','), 4);
}

TEST(IcsPropertyTest, ValuesAreAddedAndSet) {
    CICSComponent component("X");
    CICSProperty* property = component.SetProperty("CATEGORIES", "", "", 0);
    ASSERT_NE(property, nullptr);
    property->AddValue("a");
    property->AddValue("b");
    EXPECT_EQ(property->GetValueText(), "a,b");
    // Index 0 already exists, so the same object is returned, with "a,b" replaced rather than
    // extended.
    EXPECT_EQ(component.SetProperty("CATEGORIES", "X-A=1", "c", 0), property);
    EXPECT_EQ(Written(*property), "CATEGORIES;X-A=1:c\n");
}

TEST(IcsComponentTest, PropertiesAreWrittenBeforeSubComponents) {
    CICSComponent component("VTIMEZONE");
    // The sub-component is added before TZID on purpose: the output must put properties first
    // whatever the insertion order.
    component.AddComponent("STANDARD")->SetProperty("TZOFFSETTO", "", "+0100", 0);
    component.SetProperty("TZID", "", "Europe/Paris", 0);
    EXPECT_EQ(Written(component), "BEGIN:VTIMEZONE\nTZID:Europe/Paris\nBEGIN:STANDARD\n"
                                  "TZOFFSETTO:+0100\nEND:STANDARD\nEND:VTIMEZONE\n");
    EXPECT_EQ(component.RemoveComponent("STANDARD", 0), 1);
    EXPECT_EQ(component.RemoveComponent("STANDARD", 0), 0);
    EXPECT_EQ(component.RemoveProperty("TZID", 0), 1);
    EXPECT_TRUE(component.Items().empty());
}

TEST(IcsComponentTest, EventAccessorsFindOrCreateTypedProperties) {
    CICSVEvent event;
    EXPECT_EQ(event.Get_DTSTART(false), nullptr);
    EXPECT_TRUE(event.Items().empty());
    CICSPropertyDTSTART* start = event.Get_DTSTART(true);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->GetName(), "DTSTART");
    EXPECT_EQ(event.Get_DTSTART(true), start);

    ASSERT_NE(event.Get_ATTENDEE(0, true), nullptr);
    // Creation happens only while no property has the name, so asking for index 1 after index 0
    // exists yields null even with create set.
    EXPECT_EQ(event.Get_ATTENDEE(1, true), nullptr) << "the name exists, the second one does not";
    // 257 is 256 + 1: bit 0 stays set, so IsComponentItem still holds for an event.
    EXPECT_EQ(event.GetItemType(), 257);
}

TEST(IcsComponentTest, AlarmsAreKeptAsTheKindOfTheirAction) {
    const ICSLines lines = {"BEGIN:VALARM", "ACTION:AUDIO", "TRIGGER;RELATED=END:-PT5M",
                            "ATTACH:ftp://host/sound.wav", "END:VALARM", "NEXT:1"};
    CICSVAlarm alarm;
    int position = 0;
    ASSERT_EQ(alarm.LoadIndirect(position, lines), 1);
    // Five lines run from BEGIN to END, so the position rests on NEXT:1, which is left for the
    // caller.
    EXPECT_EQ(position, 5);
    EXPECT_EQ(alarm.GetAlarmType(), 0);
    EXPECT_EQ(alarm.GetItemType(), 513);
    // -PT5M is minus 5 * 60 seconds.
    EXPECT_EQ(alarm.GetAsAudio()->Get_TRIGGER(false)->GetDuration(), -300);
    EXPECT_EQ(Written(alarm), "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER;RELATED=END:-PT5M\n"
                              "ATTACH:ftp://host/sound.wav\nEND:VALARM\n");
    // Switching the kind drops what was loaded, ACTION included, so only the empty block is
    // written.
    alarm.SetAlarmTypeDisplay();
    EXPECT_EQ(Written(alarm), "BEGIN:VALARM\nEND:VALARM\n");

    CICSVEvent event;
    CICSVAlarm* created = event.Get_Alarm(0, true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(event.Get_Alarm(0, false), created);
    EXPECT_EQ(created->GetAsDisplay()->Get_ACTION(true)->GetValueText(), "DISPLAY");

    CICSVAlarm lower;
    position = 0;
    ASSERT_EQ(lower.LoadIndirect(position, {"BEGIN:VALARM", "ACTION:audio", "END:VALARM"}), 1);
    // The action is matched with its case: "audio" gives 1, where "AUDIO" gave 0 above.
    EXPECT_EQ(lower.GetAlarmType(), 1);
}

} // namespace
