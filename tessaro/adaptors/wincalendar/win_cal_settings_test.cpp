#include "tessaro/adaptors/wincalendar/win_cal_settings.h"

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
using namespace tvnDB;

constexpr int kGroup = 8;
constexpr int kCalendar = 64;

// A file as the calendar program leaves it: two groups, calendars in them
// and one at the top.
const std::string kSample =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<CalendarSettings>\n"
    " <X-Root><Name>'*ROOT*'</Name>\n"
    "  <VCalendar><Name>'Home'</Name><Color>0x00FF0000</Color><Enabled>True</Enabled>"
    "<Expanded>False</Expanded></VCalendar>\n"
    "  <X-Group><Name>'Work'</Name><Enabled>True</Enabled><Expanded>True</Expanded>\n"
    "   <VCalendar><Name>'Team'</Name><Color>0x00CCFFCC</Color></VCalendar>\n"
    "   <VCalendar><Name>'Été'</Name><Color>0x00CCFFCC</Color></VCalendar>\n"
    "  </X-Group>\n"
    "  <X-Group><Name>'Clubs'</Name><Enabled>False</Enabled><Expanded>False</Expanded>\n"
    "   <VCalendar><Name>'Chess'</Name><Color>0x000000FF</Color></VCalendar>\n"
    "  </X-Group>\n"
    " </X-Root>\n"
    "</CalendarSettings>\n";

class WinCalSettingsTest : public testing::Test {
protected:
    WinCalSettingsTest() { environment.Set("TZ", "Europe/Paris"); }

    std::filesystem::path File() const { return folder.path() / "Settings.xml"; }
    std::string Saved() const { return ReadWholeFile(File()); }

    std::vector<WinCalCalendarRecord> AllCalendars(CWinCalSettings& settings) {
        std::vector<WinCalCalendarRecord> list;
        EXPECT_EQ(settings.GetNodeList2(list), 0);
        return list;
    }

    ScopedEnvironment environment;
    TemporaryFolder folder;
};

TEST_F(WinCalSettingsTest, AFolderWithoutTheFileGetsANewOne) {
    {
        CWinCalSettings settings(folder.Wide());
        ASSERT_TRUE(settings.IsOpen());
        EXPECT_EQ(std::filesystem::path(settings.GetPath()), File());
        EXPECT_EQ(settings.OpenXMLDoc(folder.Wide()), kWinCalAlreadyOpen);
    }
    EXPECT_EQ(Saved(), "<CalendarSettings><X-Root><Name>'*ROOT*'</Name></X-Root></CalendarSettings>");
    // It reads back as an empty calendar list.
    CWinCalSettings again(folder.Wide());
    ASSERT_TRUE(again.IsOpen());
    WinCalGroupRecord root;
    ASSERT_EQ(again.GetRootFolder(root), 0);
    EXPECT_EQ(root, (WinCalGroupRecord{u"*ROOT*", u"ROOT", 0, 0}));
    EXPECT_TRUE(AllCalendars(again).empty());
    EXPECT_EQ(again.CloseXMLDoc(), 0);
    EXPECT_EQ(again.CloseXMLDoc(), kWinCalNotOpen);
}

TEST_F(WinCalSettingsTest, AFileOthersWroteIsListed) {
    folder.Write("Settings.xml", kSample);
    CWinCalSettings settings(folder.Wide());
    ASSERT_TRUE(settings.IsOpen());

    EXPECT_EQ(AllCalendars(settings), (std::vector<WinCalCalendarRecord>{
                                          {u"Home", u"*ROOT*"},
                                          {u"Team", u"Work"},
                                          {u"Été", u"Work"},
                                          {u"Chess", u"Clubs"}}));
    std::vector<WinCalCalendarRecord> work;
    ASSERT_EQ(settings.GetNodeList1(work, u"Work"), 0);
    EXPECT_EQ(work, (std::vector<WinCalCalendarRecord>{{u"Team", u"Work"}, {u"Été", u"Work"}}));
    std::vector<WinCalCalendarRecord> top;
    ASSERT_EQ(settings.GetNodeList1(top, u"*ROOT*"), 0);
    EXPECT_EQ(top, (std::vector<WinCalCalendarRecord>{{u"Home", u"*ROOT*"}}));
    EXPECT_EQ(settings.GetNodeList1(top, u"ROOT"), kWinCalBadArgument);
    EXPECT_EQ(settings.GetNodeList1(top, u"Nowhere"), kWinCalNotFound);

    std::vector<WinCalGroupRecord> groups;
    ASSERT_EQ(settings.GetNodeList3(groups), 0);
    EXPECT_EQ(groups, (std::vector<WinCalGroupRecord>{{u"Work", u"*ROOT*", 2, 0},
                                                      {u"Clubs", u"*ROOT*", 1, 0}}));
    WinCalGroupRecord root;
    ASSERT_EQ(settings.GetRootFolder(root), 0);
    EXPECT_EQ(root, (WinCalGroupRecord{u"*ROOT*", u"ROOT", 1, 2}));

    int calendars = 0;
    int groupCount = 0;
    ASSERT_EQ(settings.ExtractNodeFolder(u"*ROOT*", calendars, groupCount), 0);
    EXPECT_EQ(calendars, 1);
    EXPECT_EQ(groupCount, 2);
    ASSERT_EQ(settings.ExtractNodeFolder(u"Work", calendars, groupCount), 0);
    EXPECT_EQ(calendars, 2);
    EXPECT_EQ(groupCount, 0);
    EXPECT_EQ(settings.ExtractNodeFolder(u"Nowhere", calendars, groupCount), kWinCalNotFound);
    EXPECT_EQ(settings.ExtractNodeCalendar(u"Chess", u"Clubs"), 0);
    EXPECT_EQ(settings.ExtractNodeCalendar(u"Chess", u"Work"), kWinCalNotFound);
    // Names are compared exactly.
    EXPECT_EQ(settings.ExtractNodeCalendar(u"chess", u"Clubs"), kWinCalNotFound);

    CWinCalSettings::Element* found = nullptr;
    EXPECT_EQ(settings.GetNodeByName(u"Team", nullptr, kCalendar, &found), kWinCalBadArgument);
    std::vector<CWinCalSettings::Element*> elements;
    EXPECT_EQ(settings.GetVCalendarNodeList(nullptr, nullptr), kWinCalNoSuchNode);
    // Reading changes nothing on disk.
    EXPECT_EQ(Saved(), kSample);
}

TEST_F(WinCalSettingsTest, EditsAreWrittenAndReadBack) {
    folder.Write("Settings.xml", kSample);
    {
        CWinCalSettings settings(folder.Wide());
        ASSERT_TRUE(settings.IsOpen());
        // A calendar for a group that does not exist creates the group first.
        ASSERT_EQ(settings.InsertNodeCalendar(u"Gym", u"Sport"), 0);
        const std::string afterInsert = Saved();
        EXPECT_NE(afterInsert.find("<X-Group><Name>'Sport'</Name><Enabled>True</Enabled>"
                                   "<Expanded>False</Expanded><VCalendar><Name>'Gym'</Name>"
                                   "<Color>0x00CCFFCC</Color><Enabled>True</Enabled>"
                                   "<Expanded>False</Expanded></VCalendar></X-Group>"),
                  std::string::npos)
            << afterInsert;
        // An existing calendar name changes nothing, whatever the group.
        ASSERT_EQ(settings.InsertNodeCalendar(u"Team", u"Clubs"), 0);
        ASSERT_EQ(settings.InsertNodeFolder(u"Work"), 0);
        EXPECT_EQ(Saved(), afterInsert);

        // Renaming onto an existing name replaces the element that had it.
        ASSERT_EQ(settings.UpdateNode(u"Chess", u"Team", kCalendar), 0);
        EXPECT_EQ(settings.UpdateNode(u"Nobody", u"Home", kCalendar), kWinCalNoSuchNode);
        EXPECT_EQ(settings.UpdateNode(u"Home", u"Home", kCalendar), 0);
        ASSERT_EQ(settings.UpdateNode(u"Clubs", u"Games", kGroup), 0);
        ASSERT_EQ(settings.RemoveNode(u"Home", kCalendar), 0);
        EXPECT_EQ(settings.RemoveNode(u"Home", kCalendar), kWinCalNoSuchNode);
    }
    CWinCalSettings settings(folder.Wide());
    ASSERT_TRUE(settings.IsOpen());
    // The failed rename left "Home" in place until it was removed.
    EXPECT_EQ(AllCalendars(settings), (std::vector<WinCalCalendarRecord>{
                                          {u"Été", u"Work"},
                                          {u"Team", u"Games"},
                                          {u"Gym", u"Sport"}}));
    // The colour of a renamed calendar stays.
    EXPECT_NE(Saved().find("<Name>'Team'</Name><Color>0x000000FF</Color>"), std::string::npos);
}

TEST_F(WinCalSettingsTest, RemovingAllCalendarsOfAGroupCanKeepOne) {
    folder.Write("Settings.xml", kSample);
    CWinCalSettings settings(folder.Wide());
    ASSERT_TRUE(settings.IsOpen());
    ASSERT_EQ(settings.RemoveAllNode(u"Work", kCalendar, u"Été"), 0);
    EXPECT_EQ(settings.RemoveAllNode(u"Nowhere", kCalendar, u""), kWinCalNotFound);
    EXPECT_EQ(AllCalendars(settings), (std::vector<WinCalCalendarRecord>{
                                          {u"Home", u"*ROOT*"},
                                          {u"Été", u"Work"},
                                          {u"Chess", u"Clubs"}}));
    ASSERT_EQ(settings.RemoveAllNode(u"Clubs", kCalendar, u""), 0);
    ASSERT_EQ(settings.RemoveAllNodeCalendar(), 0);
    CWinCalSettings reread(folder.Wide());
    EXPECT_TRUE(AllCalendars(reread).empty());
    std::vector<WinCalGroupRecord> groups;
    ASSERT_EQ(reread.GetNodeList3(groups), 0);
    EXPECT_EQ(groups.size(), 2u);
}

TEST_F(WinCalSettingsTest, FilesThatAreNotSoundSettingsAreRefused) {
    folder.Write("secret.txt", "SECRET-CONTENT");
    folder.Write("outside.dtd", "<!ENTITY leak SYSTEM \"secret.txt\">");
    const std::string secret = (folder.path() / "secret.txt").string();
    const std::string deep = [] {
        std::string text = "<CalendarSettings><X-Root>";
        for (int i = 0; i < 200; ++i)
            text += "<X-Group>";
        for (int i = 0; i < 200; ++i)
            text += "</X-Group>";
        return text + "</X-Root></CalendarSettings>";
    }();
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"not XML", "this is not a settings file"},
        {"unclosed element", "<CalendarSettings><X-Root><Name>'*ROOT*'</Name>"},
        {"mismatched tags", "<CalendarSettings><X-Root></CalendarSettings></X-Root>"},
        {"cut in the middle", kSample.substr(0, kSample.size() / 2)},
        {"no working element", "<CalendarSettings/>"},
        {"external entity",
         "<!DOCTYPE CalendarSettings [<!ENTITY leak SYSTEM \"file://" + secret + "\">]>"
         "<CalendarSettings><X-Root><Name>'*ROOT*'</Name><VCalendar><Name>'&leak;'</Name>"
         "</VCalendar></X-Root></CalendarSettings>"},
        {"entity expansion",
         "<!DOCTYPE CalendarSettings [<!ENTITY a \"aaaaaaaaaa\">"
         "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
         "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
         "<CalendarSettings><X-Root><Name>'&d;&d;&d;'</Name></X-Root></CalendarSettings>"},
        {"nested too deeply", deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.Write("Settings.xml", c.text);
        CWinCalSettings settings(folder.Wide());
        EXPECT_FALSE(settings.IsOpen());
        EXPECT_NE(settings.InsertNodeCalendar(u"New", u"*ROOT*"), 0);
        // The file is left as it was, never replaced by a new one.
        EXPECT_EQ(Saved(), c.text);
    }

    // An external document type is never read: its entities stay unknown and
    // the secret they name is never read into the settings.
    folder.Write("Settings.xml",
                 "<!DOCTYPE CalendarSettings SYSTEM \"outside.dtd\">"
                 "<CalendarSettings><X-Root><Name>'*ROOT*'</Name><VCalendar><Name>'&leak;'</Name>"
                 "</VCalendar></X-Root></CalendarSettings>");
    CWinCalSettings settings(folder.Wide());
    ASSERT_TRUE(settings.IsOpen());
    EXPECT_EQ(AllCalendars(settings), (std::vector<WinCalCalendarRecord>{{u"", u"*ROOT*"}}));
    ASSERT_EQ(settings.InsertNodeFolder(u"Work"), 0);
    EXPECT_EQ(Saved().find("SECRET"), std::string::npos) << Saved();
}

TEST_F(WinCalSettingsTest, AFailedSaveIsReported) {
    const std::filesystem::path inner = folder.path() / "Calendars";
    std::filesystem::create_directories(inner);
    CWinCalSettings settings(inner.u16string());
    ASSERT_TRUE(settings.IsOpen());
    std::filesystem::remove_all(inner);
    EXPECT_EQ(settings.InsertNodeFolder(u"Work"), kWinCalSaveError);
    EXPECT_EQ(settings.InsertNodeCalendar(u"Team", u"Work"), kWinCalSaveError);
    EXPECT_EQ(settings.SaveChange(), kWinCalSaveError);
    // A folder that is not there gives no settings at all.
    CWinCalSettings missing(inner.u16string());
    EXPECT_FALSE(missing.IsOpen());
}

TEST_F(WinCalSettingsTest, AReadOnlyFileIsStillEdited) {
    folder.Write("Settings.xml", kSample);
    std::filesystem::permissions(File(), std::filesystem::perms::owner_read);
    CWinCalSettings settings(folder.Wide());
    ASSERT_TRUE(settings.IsOpen());
    ASSERT_EQ(settings.InsertNodeFolder(u"New"), 0);
    EXPECT_NE(Saved().find("<Name>'New'</Name>"), std::string::npos);
}

} // namespace
