/*
 * Drives CICSObject from the outside: texts of calendar files go in through Load or
 * LoadFromBuffer, events are read or changed through the component getters, and what SaveToBuffer
 * or Flush gives back is compared whole or searched for an expected line. The recurring rule is
 * that an unchanged line goes back as it came, while a changed or created one takes the writer's
 * own form. An empty path given to Flush means the path of the last Load or Flush that worked.
 * Sample files of python-icalendar are used where that package is installed.
 */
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

// The zone is fixed before a test body runs, so that times without a zone read the same on any
// machine; a test may set TZ again. Each test has its own folder, so file names may repeat.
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

// Content lines of the text that begin with the name (a property's lines).
std::size_t CountLinesStartingWith(const std::string& text, const std::string& name) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (text.compare(at, name.size(), name) == 0)
            ++count;
        // The step past the line feed keeps every comparison at a line start, so a name inside a
        // value is not counted. In "VERSION:2.0\r\nX:1" the line feed is at 12 and the next line
        // at 13; with no further line feed `at` becomes the size, 16, and the loop ends.
        const std::size_t end = text.find('\n', at);
        at = end == std::string::npos ? text.size() : end + 1;
    }
    return count;
}

const std::string kDefaults =
    "VERSION:2.0\r\nPRODID:-//Microsoft Corporation//Windows Calendar 1.0//EN\r\n";

// RFC 5545 asks VERSION and PRODID of every calendar: one we create gains
// them, once however often it is flushed.
TEST_F(IcsObjectTest, ACreatedCalendarIsWrittenWithItsDefaultProperties) {
    CICSObject object;
    const std::u16string path = folder.Wide("new.ics");
    ASSERT_EQ(object.Flush(path), 1);
    EXPECT_EQ(ReadWholeFile(folder.path() / "new.ics"),
              "BEGIN:VCALENDAR\r\n" + kDefaults + "END:VCALENDAR\r\n");
    // An empty path saves to the path of the flush before. The object now has both properties, and
    // a default added a second time would raise the count above 2.
    ASSERT_EQ(object.Flush(u""), 1);
    EXPECT_EQ(object.GetPropertyCount(), 2);
}

// A file another program wrote without VERSION or PRODID goes back without
// them: the writer adds nothing the user's program did not write.
TEST_F(IcsObjectTest, AFileWithoutVersionOrProductIdGainsNeither) {
    const std::filesystem::path samples = "/usr/lib/python3/dist-packages/icalendar/tests";
    std::vector<std::pair<std::string, std::string>> texts = {
        {"empty", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n"},
        {"lower case", "begin:vcalendar\r\nend:vcalendar\r\n"},
    };
    for (const char* name : {"america_new_york.ics", "timezone_rdate.ics"}) {
        if (std::filesystem::exists(samples / name))
            texts.emplace_back(name, ReadWholeFile(samples / name));
    }
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        // Counted in the source and not taken to be zero, so that a sample that does carry one of
        // the lines must keep exactly as many.
        const std::size_t versions = CountLinesStartingWith(text, "VERSION");
        const std::size_t products = CountLinesStartingWith(text, "PRODID");
        CICSObject object;
        ASSERT_EQ(object.Load(Write("user.ics", text)), 1);
        ASSERT_EQ(object.Flush(u""), 1);
        const std::string saved = ReadWholeFile(folder.path() / "user.ics");
        EXPECT_EQ(CountLinesStartingWith(saved, "VERSION"), versions) << saved;
        EXPECT_EQ(CountLinesStartingWith(saved, "PRODID"), products) << saved;
        // Every line as it came; the line ends are the writer's CR LF.
        if (name.ends_with(".ics")) {
            EXPECT_EQ(ReplaceAllA(saved, "\r\n", "\n"), ReplaceAllA(text, "\r\n", "\n"));
        }
    }
}

TEST_F(IcsObjectTest, FilesWithBareLineFeedsLoad) {
    CICSObject object;
    ASSERT_EQ(object.Load(Write("lf.ics", "BEGIN:VCALENDAR\nVERSION:2.0\nBEGIN:VEVENT\n"
                                           "UID:1\nSUMMARY:Lunch\n  with Ann\nEND:VEVENT\n"
                                           "END:VCALENDAR\n")),
              1);
    ASSERT_EQ(object.GetCalendarEventCount(), 1);
    // A continuation loses just its first space, the fold mark: "Lunch" and "  with Ann" join to
    // "Lunch with Ann", the second space being text.
    EXPECT_EQ(object.GetCalendarEvent(0)->Get_SUMMARY(false)->GetValue(), u"Lunch with Ann");
    EXPECT_EQ(object.LoadFromBuffer("BEGIN:VCALENDAR\nEND:VCALENDAR"), 1);
}

TEST_F(IcsObjectTest, FrameAndStructureDecideWhetherAFileLoads) {
    struct Case {
        const char* name;
        std::string text;
        int loaded;
    };
    // Each BEGIN:X has its END:X, so only the depth can get this text refused. A reader that
    // recursed once per level without a bound could run out of stack here instead of returning 0.
    const std::string deep = [] {
        std::string text = "BEGIN:VCALENDAR\r\n";
        for (int i = 0; i < 100000; ++i)
            text += "BEGIN:X\r\n";
        for (int i = 0; i < 100000; ++i)
            text += "END:X\r\n";
        return text + "END:VCALENDAR\r\n";
    }();
    // Each refused text breaks one rule of the frame or the structure. In "component without END"
    // the END:VCALENDAR arrives while VEVENT is still open, so the two do not match; the alarm
    // case shows that a fault two levels down refuses the whole file.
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
        // A refused text may have been read halfway, so a failed load has to drop both the items
        // built so far and the lines.
        if (c.loaded == 0) {
            EXPECT_TRUE(object.Items().empty());
            EXPECT_TRUE(object.Lines().empty());
        }
    }
}

TEST_F(IcsObjectTest, BeginInsideAValueIsNotAComponent) {
    CICSObject object;
    // The name ends at the first colon, and the rest, a further "BEGIN:" included, is value. Were
    // BEGIN looked for anywhere in the line, this text would open a component that has no END.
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
    // The name and colon take 7 bytes and the value 193, 200 in all. The first line holds 7 + 68 =
    // 75 bytes, the next a space and 75 bytes of value, the last a space and the remaining 193 -
    // 143 = 50.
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

    // A width of 0 turns folding off, and it takes effect at the next save without the value being
    // set anew.
    object.SetLineWidth(0);
    object.SaveToBuffer(text);
    EXPECT_NE(text.find("X-LONG:" + value + "\r\n"), std::string::npos);
}

// vCalendar 1.0 knows neither the backslash escapes of iCalendar nor its
// line width: its texts and long lines are written back as they came, and a
// text set anew is written plain too.
TEST_F(IcsObjectTest, AVCalendarIsWrittenWithoutEscapesOrFolding) {
    // With "LOCATION:" before it the line is 9 + 76 = 85 bytes, long enough to be folded in
    // iCalendar, and its comma and semicolon would be escaped there, so this one value shows both
    // rules.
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

    // The same set anew in iCalendar is escaped and folded.
    CICSObject icalendar;
    ASSERT_EQ(icalendar.LoadFromBuffer(ReplaceAllA(text, "VERSION:1.0", "VERSION:2.0")), 1);
    icalendar.GetCalendarEvent(0)->Get_SUMMARY(true)->SetValue(u"Tea, then home");
    // The added "!" makes the value differ from the loaded one, so its line is built anew and not
    // returned as it came. The copy char by char into UTF-16 holds because the text is plain
    // ASCII.
    icalendar.GetCalendarEvent(0)->Get_LOCATION(true)->SetValue(std::u16string(location.begin(), location.end()) + u"!");
    icalendar.SaveToBuffer(saved);
    EXPECT_NE(saved.find("SUMMARY:Tea\\, then home\r\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find(location), std::string::npos) << saved;
}

// Lines another program folded at its own width (python-icalendar's meetup
// sample) go back folded as they came while they stay unchanged; a changed
// one is folded anew.
TEST_F(IcsObjectTest, FoldedLinesGoBackAsTheyWereFolded) {
    const std::filesystem::path sample = "/usr/lib/python3/dist-packages/icalendar/tests/issue_53_parsing_failure.ics";
    if (!std::filesystem::exists(sample))
        GTEST_SKIP() << "python3-icalendar is not installed";
    // Going to LF first and then to CR LF keeps a CR LF already there from becoming CR CR LF,
    // whatever mix the sample uses.
    const std::string text = ReplaceAllA(ReplaceAllA(ReadWholeFile(sample), "\r\n", "\n"), "\n", "\r\n");
    CICSObject object;
    ASSERT_EQ(object.LoadFromBuffer(text), 1);
    std::string saved;
    object.SaveToBuffer(saved);
    int folds = 0;
    for (std::size_t start = 0; start < text.size();) {
        // Each line is taken with its CR LF, so the walk needs a text that ends in one. A
        // continuation is looked up with the line feed before it, which proves that it still
        // starts a line in the saved text.
        const std::size_t end = text.find("\r\n", start);
        const std::string line = text.substr(start, end - start + 2);
        if (line[0] == ' ') {
            ++folds;
            EXPECT_NE(saved.find("\n" + line), std::string::npos) << line;
        }
        start = end + 2;
    }
    // Guards against a sample without folds, for which the loop above would check nothing.
    EXPECT_GE(folds, 6);

    CICSVEvent* event = object.GetCalendarEvent(0);
    const std::u16string description = event->Get_DESCRIPTION(false)->GetValue();
    event->Get_DESCRIPTION(false)->SetValue(description + u" (moved)");
    object.SaveToBuffer(saved);
    CICSObject reread;
    ASSERT_EQ(reread.LoadFromBuffer(saved), 1);
    EXPECT_EQ(reread.GetCalendarEvent(0)->Get_DESCRIPTION(false)->GetValue(), description + u" (moved)");
}

// Times of python-icalendar's samples keep their parameters as written while
// their zone and kind stay (VALUE=DATE-TIME spelled out, a TZID in quotes),
// texts their escapes while they read the same (a bare comma), and a line
// without a name that reads as the value before it stays a line of its own.
TEST_F(IcsObjectTest, TimesAndTextsKeepTheirFormAsWritten) {
    const std::filesystem::path samples = "/usr/lib/python3/dist-packages/icalendar/tests";
    if (!std::filesystem::exists(samples))
        GTEST_SKIP() << "python3-icalendar is not installed";
    // VALUE=DATE-TIME is DTSTART's default type and the quotes around this TZID are optional, so a
    // reader would see no difference without them; only the written bytes can tell. The last case
    // spans two lines, as SUMMARY=testevent has no colon and could otherwise be joined to the
    // DTSTART before it.
    const struct {
        const char* file;
        const char* line;
    } cases[] = {
        {"america_new_york.ics", "DTSTART;TZID=custom_America/New_York;VALUE=DATE-TIME:20140829T080000\r\n"},
        {"pacific_fiji.ics", "DTSTART;TZID=custom_Pacific/Fiji;VALUE=DATE-TIME:20140829T080000\r\n"},
        {"timezone_same_start.ics", "DTSTART;TZID=\"Pacific Standard Time\":20170224T120000\r\n"},
        {"timezoned.ics", "LOCATION:aka bild, wien\r\n"},
        {"timezone_rdate.ics", "DTSTART;TZID=posix/Europe/Vaduz:20120213T100000\r\nSUMMARY=testevent\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        CICSObject object;
        ASSERT_EQ(object.Load((samples / c.file).u16string()), 1);
        std::string saved;
        object.SaveToBuffer(saved);
        EXPECT_NE(saved.find(c.line), std::string::npos) << saved;
    }
}

// A loaded calendar holds its items, not the file's lines, and a save makes
// its lines as it writes them; a later calendar that cannot be read, and what
// follows the calendars, still go back as they came.
TEST_F(IcsObjectTest, ALoadedOrSavedCalendarHoldsNoneOfTheFilesLines) {
    const std::string first = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:a\r\n"
                              "DESCRIPTION:folded\r\n  over\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    const std::string broken =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:b\r\nEND:VCALENDAR\r\n";
    const std::string after = "X-TRAILER:kept\r\nEND:VCALENDAR\r\n";
    const std::u16string path = Write("cal.ics", first + broken + after);
    CICSObject object;
    // The first calendar decides the result: the second, whose event has no END, does not fail the
    // load, and its event b is not counted below.
    ASSERT_EQ(object.Load(path), 1);
    EXPECT_TRUE(object.Lines().empty());
    EXPECT_EQ(object.GetCalendarEventCount(), 1);

    std::string buffer;
    ASSERT_EQ(object.SaveToBuffer(buffer), 1);
    ASSERT_EQ(object.Flush(u""), 1);
    EXPECT_TRUE(object.Lines().empty());
    EXPECT_EQ(ReadWholeFile(folder.path() / "cal.ics"), first + broken + after);
    EXPECT_EQ(buffer, first + broken + after);
}

// A calendar of many folded lines goes back as it came, its folds where the
// writer put them, as does a later calendar and what follows them; a change
// to an event far into the file is written at its place.
TEST_F(IcsObjectTest, ALargeFoldedCalendarGoesBackAsItCame) {
    // Two kinds of fold: one line begins with two spaces, the other with a tab and a space. The
    // first character of each is dropped and the space after it kept, so the value reads "event 0
    // folded at the writer's own width".
    const auto event = [](int i) {
        return "BEGIN:VEVENT\r\nUID:" + std::to_string(i) + "\r\nDESCRIPTION:event " +
               std::to_string(i) + " folded\r\n  at the writer's own\r\n\t width\r\nEND:VEVENT\r\n";
    };
    std::string first = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; i < 3000; ++i)
        first += event(i);
    first += "END:VCALENDAR\r\n";
    const std::string rest =
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:z\r\nSUMMARY:late\r\n  fold\r\n"
        "END:VEVENT\r\nEND:VCALENDAR\r\nX-AFTER:kept\r\nEND:VCALENDAR\r\n";
    CICSObject object;
    ASSERT_EQ(object.Load(Write("cal.ics", first + rest)), 1);
    ASSERT_EQ(object.GetCalendarEventCount(), 3001);
    std::string saved;
    object.SaveToBuffer(saved);
    EXPECT_EQ(saved, first + rest);

    CICSVEvent* late = object.GetCalendarEvent(2999);
    EXPECT_EQ(late->Get_DESCRIPTION(false)->GetValue(),
              u"event 2999 folded at the writer's own width");
    late->Get_DESCRIPTION(false)->SetValue(u"changed");
    object.SaveToBuffer(saved);
    const std::string changed = "UID:2999\r\nDESCRIPTION:changed\r\nEND:VEVENT\r\n";
    EXPECT_NE(saved.find(changed), std::string::npos);
    // Both strings run from the UID line to the end of the event. The size check leaves room for
    // this one difference alone: a fold lost or a line doubled elsewhere in the file would shift
    // the total.
    const std::string unchanged = event(2999).substr(std::string("BEGIN:VEVENT\r\n").size());
    EXPECT_EQ(saved.size(), first.size() + rest.size() + changed.size() - unchanged.size());
}

TEST_F(IcsObjectTest, ACancelledLoadLeavesTheObjectEmpty) {
    CICSObject object;
    // The text would load if left alone, so the 0 comes from the checker. That is a plain function
    // pointer, so the lambda may capture nothing; state would go in by the second argument.
    object.SetCancelStateChecker([](std::uint32_t) -> unsigned char { return 1; }, 0);
    EXPECT_EQ(object.LoadFromBuffer("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n"), 0);
    EXPECT_TRUE(object.Items().empty());
}

TEST_F(IcsObjectTest, EventsAreCreatedFoundAndRemoved) {
    CICSObject object;
    object.CreateCalendarEvent()->Get_UID(true)->SetID(u"a");
    object.CreateCalendarEvent()->Get_UID(true)->SetID(u"b");
    ASSERT_EQ(object.GetCalendarEventCount(), 2);
    // The event behind the removed one moves down, so b is now at 0, and index 1, valid until
    // here, gives null.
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
    // The exit code carries Flush's own result, so 0 here is a failed save and not a success. The
    // summary alone is 5000 characters, well past the limit of 1024 bytes, so the write has to
    // break off.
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
    // One entry means that kept.ics is alone: the killed save left no half-written file beside it.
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
    // Indexes run on across calendars: 0 is a of the first, 1 and 2 are b and c of the second.
    object.GetCalendarEvent(1)->Get_SUMMARY(false)->SetValue(u"Second!");
    EXPECT_EQ(object.RemoveCalendarEventsIf([](CICSVEvent& event) { return event.Get_UID(false)->GetID() == u"c"; }), 1);
    ASSERT_EQ(object.Flush(u""), 1);
    std::string expected = first + second;
    // 14 is the length of "SUMMARY:Second". The expected text is the input with only these two
    // edits, so the frame and the headers of both calendars are checked as well.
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
    // The rules put summer time from the second Sunday of March to the first Sunday of November.
    // Europe/Berlin is a name the database knows but has a fixed +01:00 here, so the result tells
    // which definition was used.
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
    // 09:00 at -04:00 in July is 13:00Z; the same hour at -05:00 in January is 14:00Z. In 2024 the
    // first Sunday of November is the 3rd, so the 4th is already back at -05:00.
    EXPECT_EQ(zoned->Get_DTSTART(false)->GetDateTime(), 1721048400) << "13:00Z in summer";
    EXPECT_EQ(zoned->Get_DTEND(false)->GetDateTime(), 1705327200) << "14:00Z in winter";
    EXPECT_EQ(zoned->Get_EXDATE(0, false)->GetDateTime(0), 1730728800) << "the day after the change";
    EXPECT_EQ(object.GetCalendarEvent(1)->Get_DTSTART(false)->GetDateTime(), 1721030400)
        << "the file's fixed +01:00, not the database's summer time";
    // One hour later is 14:00Z, which the file's rules turn back into 10:00 local, so writing has
    // to use the same definition as reading.
    zoned->Get_DTSTART(false)->SetDateTime(1721048400 + 3600, true);
    std::string saved;
    object.SaveToBuffer(saved);
    EXPECT_NE(saved.find("DTSTART;TZID=Eastern Standard Time:20240715T100000\r\n"), std::string::npos) << saved;
}

} // namespace
