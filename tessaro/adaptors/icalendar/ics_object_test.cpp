#include "tessaro/adaptors/icalendar/ics_object.h"

#include "platform/files/test_support/child_process.h"
#include "tessaro/toolbox/conversions.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::ScopedEnvironment;
using tvn::testfiles::TemporaryFolder;

class IcsObjectTest : public testing::Test {
protected:
    IcsObjectTest() { environment.Set("TZ", "Europe/Paris"); }

    std::u16string Write(const std::string& name, const std::string& content) {
        folder.Write(name, content);
        return folder.Wide(name);
    }

    ScopedEnvironment environment;
    TemporaryFolder folder;
};

const std::string kDefaults =
    "VERSION:2.0\r\nPRODID:-//Microsoft Corporation//Windows Calendar 1.0//EN\r\n";

TEST_F(IcsObjectTest, EmptyCalendarIsWrittenWithItsDefaultProperties) {
    CICSObject object;
    ASSERT_EQ(object.Load(Write("a.ics", "begin:vcalendar\r\nend:vcalendar\r\n")), 1);
    ASSERT_EQ(object.Flush(u""), 1);
    EXPECT_EQ(ReadWholeFile(folder.path() / "a.ics"),
              "BEGIN:VCALENDAR\r\n" + kDefaults + "END:VCALENDAR\r\n");
    // The defaults are added once, however often the object is flushed.
    ASSERT_EQ(object.Flush(u""), 1);
    EXPECT_EQ(object.GetPropertyCount(), 2);
}

TEST_F(IcsObjectTest, FilesWithBareLineFeedsLoad) {
    CICSObject object;
    ASSERT_EQ(object.Load(Write("lf.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\n"
                                           "UID:1\nSUMMARY:Lunch\n  with Ann\nEND:VEVENT\n"
                                           "END:VCALENDAR\n")),
              1);
    ASSERT_EQ(object.GetCalendarEventCount(), 1);
    EXPECT_EQ(object.GetCalendarEvent(0)->Get_SUMMARY(false)->GetValue(), u"Lunch with Ann");
    EXPECT_EQ(object.LoadFromBuffer("BEGIN:VCALENDAR\nEND:VCALENDAR"), 1);
}

TEST_F(IcsObjectTest, FrameAndStructureDecideWhetherAFileLoads) {
    struct Case {
        const char* name;
        std::string text;
        int loaded;
    };
    const std::string deep = [] {
        std::string text = "BEGIN:VCALENDAR\r\n";
        for (int i = 0; i < 100000; ++i)
            text += "BEGIN:X\r\n";
        for (int i = 0; i < 100000; ++i)
            text += "END:X\r\n";
        return text + "END:VCALENDAR\r\n";
    }();
    const Case cases[] = {
        {"empty", "", 0},
        {"no begin line", "VERSION:2.0\r\nEND:VCALENDAR\r\n", 0},
        {"no end line", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n", 0},
        {"component without END", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:1\r\nEND:VCALENDAR\r\n", 0},
        {"property with empty name", "BEGIN:VCALENDAR\r\n:x\r\nEND:VCALENDAR\r\n", 0},
        {"alarm without ACTION",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nBEGIN:VALARM\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n"
         "END:VEVENT\r\nEND:VCALENDAR\r\n", 0},
        {"nested calendar", "BEGIN:VCALENDAR\r\nBEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", 0},
        {"nesting beyond the bound", deep, 0},
        {"nesting within the bound",
         "BEGIN:VCALENDAR\r\nBEGIN:A\r\nBEGIN:B\r\nX:1\r\nEND:B\r\nEND:A\r\nEND:VCALENDAR\r\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CICSObject object;
        EXPECT_EQ(object.LoadFromBuffer(c.text), c.loaded);
        if (c.loaded == 0) {
            EXPECT_TRUE(object.Items().empty());
            EXPECT_TRUE(object.Lines().empty());
        }
    }
}

TEST_F(IcsObjectTest, BeginInsideAValueIsNotAComponent) {
    CICSObject object;
    ASSERT_EQ(object.LoadFromBuffer("BEGIN:VCALENDAR\r\nX-WR-CALDESC:BEGIN:here\r\n"
                                    "END:VCALENDAR\r\n"),
              1);
    EXPECT_EQ(object.GetComponentCount(""), 0);
    ASSERT_NE(object.GetProperty("X-WR-CALDESC"), nullptr);
    EXPECT_EQ(object.GetProperty("X-WR-CALDESC")->GetValueText(), "BEGIN:here");
}

TEST_F(IcsObjectTest, TopLevelPropertiesAfterAComponentSurviveASave) {
    CICSObject object;
    ASSERT_EQ(object.LoadFromBuffer("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:1\r\n"
                                    "END:VEVENT\r\nX-WR-CALNAME:Home\r\nEND:VCALENDAR\r\n"),
              1);
    std::string text;
    object.SaveToBuffer(text);
    EXPECT_NE(text.find("X-WR-CALNAME:Home\r\n"), std::string::npos) << text;
    EXPECT_LT(text.find("X-WR-CALNAME"), text.find("BEGIN:VEVENT"));
}

TEST_F(IcsObjectTest, LongLinesAreCutAndJoinedAgain) {
    CICSObject object;
    CICSVEvent* event = object.CreateCalendarEvent();
    const std::string value(200 - std::string("X-LONG:").size(), 'v');
    event->SetProperty("X-LONG", "", value, 0);
    std::string text;
    object.SaveToBuffer(text);
    const std::string expected = "X-LONG:" + value.substr(0, 68) + "\r\n " + value.substr(68, 75) +
                                 "\r\n " + value.substr(143) + "\r\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;

    CICSObject reread;
    ASSERT_EQ(reread.LoadFromBuffer(text), 1);
    EXPECT_EQ(reread.GetCalendarEvent(0)->GetProperty("X-LONG", 0)->GetValueText(), value);

    object.SetLineWidth(0);
    object.SaveToBuffer(text);
    EXPECT_NE(text.find("X-LONG:" + value + "\r\n"), std::string::npos);
}

// vCalendar 1.0 knows neither the backslash escapes of iCalendar nor its
// line width: its texts and long lines are written back as they came, and a
// text set anew is written plain too.
TEST_F(IcsObjectTest, AVCalendarIsWrittenWithoutEscapesOrFolding) {
    const std::string location = "Room 1, Building 2; east side, right at the end of the long corridor past it";
    const std::string text = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\n"
                             "UID:v\r\nDTSTART:20240108T090000\r\nSUMMARY:Lunch, then walk\r\n"
                             "LOCATION:" + location + "\r\nDESCRIPTION:a; b, c\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    CICSObject object;
    ASSERT_EQ(object.LoadFromBuffer(text), 1);
    std::string saved;
    object.SaveToBuffer(saved);
    EXPECT_EQ(saved, text);
    object.GetCalendarEvent(0)->Get_SUMMARY(true)->SetValue(u"Tea, then home");
    object.SaveToBuffer(saved);
    EXPECT_NE(saved.find("SUMMARY:Tea, then home\r\n"), std::string::npos) << saved;

    // The same in iCalendar is escaped and folded.
    CICSObject icalendar;
    ASSERT_EQ(icalendar.LoadFromBuffer(ReplaceAllA(text, "VERSION:1.0", "VERSION:2.0")), 1);
    icalendar.SaveToBuffer(saved);
    EXPECT_NE(saved.find("SUMMARY:Lunch\\, then walk\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find(location), std::string::npos) << saved;
}

TEST_F(IcsObjectTest, ACancelledLoadLeavesTheObjectEmpty) {
    CICSObject object;
    object.SetCancelStateChecker([](std::uint32_t) -> unsigned char { return 1; }, 0);
    EXPECT_EQ(object.LoadFromBuffer("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n"), 0);
    EXPECT_TRUE(object.Items().empty());
}

TEST_F(IcsObjectTest, EventsAreCreatedFoundAndRemoved) {
    CICSObject object;
    object.CreateCalendarEvent()->Get_UID(true)->SetID(u"a");
    object.CreateCalendarEvent()->Get_UID(true)->SetID(u"b");
    ASSERT_EQ(object.GetCalendarEventCount(), 2);
    object.RemoveCalendarEvent(0);
    ASSERT_EQ(object.GetCalendarEventCount(), 1);
    EXPECT_EQ(object.GetCalendarEvent(0)->Get_UID(false)->GetID(), u"b");
    EXPECT_EQ(object.GetCalendarEvent(1), nullptr);
}

TEST_F(IcsObjectTest, SaveFailuresAreReportedAndKeepTheOldFile) {
    CICSObject object;
    object.CreateCalendarEvent()->Get_SUMMARY(true)->SetValue(std::u16string(5000, u'x'));
    EXPECT_EQ(object.Flush(folder.Wide("missing/a.ics")), 0);
    EXPECT_EQ(object.Flush(u""), 0) << "no path stored";

    const std::u16string path = Write("kept.ics", "old");
    const int exitCode = platform::RunWithFileSizeLimit(1024, [&] { return object.Flush(path); });
    EXPECT_EQ(exitCode, 0) << "a disk that fills up fails the save";
    EXPECT_EQ(ReadWholeFile(folder.path() / "kept.ics"), "old");
}

TEST_F(IcsObjectTest, ASaveKilledMidwayLeavesTheOldFile) {
    const std::u16string path = Write("kept.ics", "old");
    const bool killed = platform::KillChildWhenItSignals([&](const std::function<void()>& killHere) {
        CICSObject object;
        // Large enough that several blocks reach the file before the kill.
        for (int i = 0; i < 20000; ++i)
            object.CreateCalendarEvent()->Get_UID(true)->SetID(u"event");
        CICSFile::ObserveSavedLines([&](std::size_t line) {
            if (line == 50000)
                killHere();
        });
        object.Flush(path);
    });
    ASSERT_TRUE(killed);
    EXPECT_EQ(ReadWholeFile(folder.path() / "kept.ics"), "old");
    std::vector<std::filesystem::path> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        left.push_back(entry.path().filename());
    EXPECT_EQ(left.size(), 1u);

    CICSObject object;
    object.CreateCalendarEvent();
    ASSERT_EQ(object.Flush(path), 1);
    CICSObject reread;
    EXPECT_EQ(reread.Load(path), 1);
    EXPECT_EQ(reread.GetCalendarEventCount(), 1);
}

} // namespace

namespace {

// A file of several calendars: the events of each are read, and a change to
// an event of the second is written into the second.
TEST_F(IcsObjectTest, EveryCalendarOfAFileIsReadAndAChangeStaysInItsCalendar) {
    const std::string first = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//A//EN\r\n"
                              "BEGIN:VEVENT\r\nUID:a\r\nSUMMARY:First\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const std::string second = "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nPRODID:-//B//EN\r\n"
                               "BEGIN:VEVENT\r\nUID:b\r\nSUMMARY:Second\r\nEND:VEVENT\r\n"
                               "BEGIN:VEVENT\r\nUID:c\r\nSUMMARY:Third\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    CICSObject object;
    ASSERT_EQ(object.Load(Write("a.ics", first + second)), 1);
    EXPECT_EQ(object.GetCalendarCount(), 2);
    ASSERT_EQ(object.GetCalendarEventCount(), 3);
    object.GetCalendarEvent(1)->Get_SUMMARY(false)->SetValue(u"Second!");
    EXPECT_EQ(object.RemoveCalendarEventsIf([](CICSVEvent& event) { return event.Get_UID(false)->GetID() == u"c"; }), 1);
    ASSERT_EQ(object.Flush(u""), 1);
    std::string expected = first + second;
    expected.replace(expected.find("SUMMARY:Second"), 14, "SUMMARY:Second!");
    expected.erase(expected.find("BEGIN:VEVENT\r\nUID:c"), std::string("BEGIN:VEVENT\r\nUID:c\r\nSUMMARY:Third\r\nEND:VEVENT\r\n").size());
    EXPECT_EQ(ReadWholeFile(folder.path() / "a.ics"), expected);
}

} // namespace

namespace {

// A TZID the zone database does not know, defined by the file's own
// VTIMEZONE (as Outlook writes them), is read by those rules whatever the
// machine's zone; the file's definition comes before the database's.
TEST_F(IcsObjectTest, TimesAreReadInTheFilesOwnZone) {
    environment.Set("TZ", "Asia/Tokyo");
    const std::string text =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Eastern Standard Time\r\n"
        "BEGIN:STANDARD\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0400\r\nTZOFFSETTO:-0500\r\n"
        "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11\r\nEND:STANDARD\r\n"
        "BEGIN:DAYLIGHT\r\nDTSTART:16010101T020000\r\nTZOFFSETFROM:-0500\r\nTZOFFSETTO:-0400\r\n"
        "RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
        "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n"
        "BEGIN:VEVENT\r\nUID:a\r\nDTSTART;TZID=Eastern Standard Time:20240715T090000\r\n"
        "DTEND;TZID=\"Eastern Standard Time\":20240115T090000\r\n"
        "EXDATE;TZID=Eastern Standard Time:20241104T090000\r\nEND:VEVENT\r\n"
        "BEGIN:VEVENT\r\nUID:b\r\nDTSTART;TZID=Europe/Berlin:20240715T090000\r\nEND:VEVENT\r\n"
        "END:VCALENDAR\r\n";
    CICSObject object;
    ASSERT_EQ(object.LoadFromBuffer(text), 1);
    CICSVEvent* zoned = object.GetCalendarEvent(0);
    EXPECT_EQ(zoned->Get_DTSTART(false)->GetDateTime(), 1721048400) << "13:00Z in summer";
    EXPECT_EQ(zoned->Get_DTEND(false)->GetDateTime(), 1705327200) << "14:00Z in winter";
    EXPECT_EQ(zoned->Get_EXDATE(0, false)->GetDateTime(0), 1730728800) << "the day after the change";
    EXPECT_EQ(object.GetCalendarEvent(1)->Get_DTSTART(false)->GetDateTime(), 1721030400)
        << "the file's fixed +01:00, not the database's summer time";
    zoned->Get_DTSTART(false)->SetDateTime(1721048400 + 3600, true);
    std::string saved;
    object.SaveToBuffer(saved);
    EXPECT_NE(saved.find("DTSTART;TZID=Eastern Standard Time:20240715T100000\r\n"), std::string::npos) << saved;
}

} // namespace
