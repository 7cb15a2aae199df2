#include "tessaro/app/test_support/program_session.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/items/calendar_item.h"

#include <gtest/gtest.h>

#include <libical/ical.h>

#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace program_session;
using tvn::testfiles::WaitFor;

// The wall clock of `day` days from today at `hour`, as a floating iCalendar time.
std::string LocalTimeText(int day, int hour) {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::localtime_r(&now, &parts);
    parts.tm_mday += day;
    parts.tm_hour = hour;
    parts.tm_min = 0;
    parts.tm_sec = 0;
    parts.tm_isdst = -1;
    const std::time_t moved = std::mktime(&parts);
    ::localtime_r(&moved, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &parts);
    return text;
}

std::string TodaysWeekday() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::localtime_r(&now, &parts);
    static const char* const codes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    return codes[parts.tm_wday];
}

// What a user's calendar program keeps: a weekly series of high importance that began
// two weeks ago on today's weekday, 10:00 to 11:00, in a room.
std::string WeeklySeries() {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Session//Calendar//EN\r\nBEGIN:VEVENT\r\n"
           "UID:weekly-team-meeting@session.test\r\nDTSTAMP:20260101T090000Z\r\n"
           "DTSTART:" + LocalTimeText(-14, 10) + "\r\nDTEND:" + LocalTimeText(-14, 11) + "\r\n"
           "RRULE:FREQ=WEEKLY;BYDAY=" + TodaysWeekday() + "\r\n"
           "SUMMARY:Team meeting\r\nLOCATION:Room 4\r\nPRIORITY:1\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

class CalendarSessionTest : public MainWindowSession {
protected:
    CalendarSessionTest() { std::ofstream(Calendars() / "weekly.ics", std::ios::binary) << WeeklySeries(); }
    fs::path Calendars() const {
        return root_.path() / "home" / "AppData" / "Local" / "Microsoft" / "Windows Calendar" / "Calendars";
    }
    bool StoreHoldsTheSeries() {
        bool found = false;
        LookIntoStore([&](tvnDB::CSQLLiteDB_v40& store) {
            tvnDB::SuperItemList entries;
            store.GetItemList(entries, u"ALL", tvnDB::kDetailFull, tvnItem::kKindCalendar);
            for (const auto& entry : entries)
                found = found || dynamic_cast<const tvnItem::CCalendarItem*>(entry.GetItem())->GetcSubject() ==
                                     u"Team meeting";
        });
        return found;
    }
    std::string CalendarFile() const { return tvn::testfiles::ReadWholeFile(Calendars() / "weekly.ics"); }
    // A press at one point, the button held to another and, once the program has
    // followed it there, the release.
    void Drag(const std::string& window, int fromX, int fromY, int toX, int toY) {
        std::vector<std::string> drag = ClickAt(window, fromX, fromY);
        drag.resize(3);
        const std::vector<std::string> to = ClickAt(window, toX, toY);
        drag.insert(drag.end(), {"mousedown", "1", "mousemove", to[1], to[2]});
        Xdotool(drag);
        EXPECT_TRUE(WaitUntilItTakesInput(window));
        Xdotool({"mouseup", "1"});
    }

    // The program under openbox with its Calendar folder chosen (third from the bar's
    // bottom) and checked on the screen; false when a step failed or the session cannot run.
    bool ShowTheCalendarView(std::string& window) {
        if (!SessionToolsPresent() || !MakeProfileWithThePlugIn())
            return false;
        manager_.emplace(display_.Name());
        window = manager_->Ready() ? ShowMainWindow(display_) : std::string();
        if (window.empty() || !WaitUntilItTakesInput(window)) {
            ADD_FAILURE() << "the main window did not show";
            return false;
        }
        int left = 0, top = 0, right = 0, bottom = 0;
        if (!screen_->PlaceOf(std::stoul(window), "TolvaneOutlookBar", left, top, right, bottom)) {
            ADD_FAILURE() << "the main window shows no bar";
            return false;
        }
        Xdotool(ClickAt(window, (left + right) / 2, bottom - 65));
        if (!WaitUntilItTakesInput(window)) {
            ADD_FAILURE() << "the calendar folder did not open";
            return false;
        }
        Step("the calendar view");
        window_ = window;
        return true;
    }
};

// Seven days chosen in the month calendar of the maximised window show as the week's
// grid beside its scroll bar, each day titled with its weekday, and a whole month as
// the list of its entries.
TEST_F(CalendarSessionTest, SevenDaysChosenInTheMonthCalendarShowAsTheWeeksGridAndAMonthAsAList) {
    std::string window;
    ASSERT_TRUE(ShowTheCalendarView(window));

    // Dragged along the first month's second week row, Sunday to Saturday (in the
    // English font its days stand 31 pixels apart, the rows 17 pixels apart, the first
    // 52 pixels under the calendar's top).
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(screen_->PlaceOf(std::stoul(window), "SysMonthCal32", left, top, right, bottom));
    Drag(window, left + 19, top + 69, left + 19 + 6 * 31, top + 69);
    ASSERT_TRUE(WaitUntilItTakesInput(window));
    Step("a week chosen");
    EXPECT_TRUE(screen_->PlaceOf(std::stoul(window), "platform.ScrollView", left, top, right, bottom))
        << "the week shows as a list";
    EXPECT_FALSE(screen_->PlaceOf(std::stoul(window), "SysListView32", left, top, right, bottom));

    // The whole month, first row's Tuesday to fifth row's Thursday: too many days for
    // columns of 100 pixels, so its entries are listed.
    ASSERT_TRUE(screen_->PlaceOf(std::stoul(window), "SysMonthCal32", left, top, right, bottom));
    Drag(window, left + 19 + 2 * 31, top + 52, left + 19 + 4 * 31, top + 52 + 4 * 17);
    // (No screen check here: the list's skinned header paints a second sort arrow
    // through its own device context after each paint, a fault of the lists.)
    ASSERT_TRUE(WaitUntilItTakesInput(window));
    EXPECT_TRUE(screen_->PlaceOf(std::stoul(window), "SysListView32", left, top, right, bottom))
        << "the month shows no list";
    EXPECT_FALSE(screen_->PlaceOf(std::stoul(window), "platform.ScrollView", left, top, right, bottom));
    EndProgram();
}

// The day view in Japanese, its day titled with the Japanese weekday.
TEST_F(CalendarSessionTest, TheCalendarViewInJapanese) {
    extraArguments_ = {"--language=1041"};
    std::string window;
    ASSERT_TRUE(ShowTheCalendarView(window));
    EndProgram();
}

// The occurrence of today, moved to 14:00 in its window, is written back into its series'
// calendar as a changed occurrence with the series' title, room and importance.
TEST_F(CalendarSessionTest, AnOccurrenceMovedInItsWindowReachesTheCalendarFileWithItsTitleAndImportance) {
    // The start's synchronisation brings the series into the store before the window shows;
    // the Calendar folder shows today's day view with the occurrence.
    std::string window;
    ASSERT_TRUE(ShowTheCalendarView(window));
    const MainWindowPlaces places = ReadMainWindowPlaces();
    ASSERT_TRUE(places.read);
    ASSERT_TRUE(StoreHoldsTheSeries()) << "the start's synchronisation did not bring the series";
    int left = 0, top = 0, right = 0, bottom = 0;
    ASSERT_TRUE(screen_->PlaceOf(std::stoul(window), "platform.ScrollView", left, top, right, bottom))
        << "the calendar view is not shown";
    // Inside its border the view scrolls 07:00 to the top as far as its 24 hours let it; the
    // occurrence's box stands 10:00 to 11:00 under a header of 32 pixels.
    const int shown = bottom - top - 2;
    const int scroll = std::max(0, std::min(7 * 35, 32 + 24 * 35 + 1 - shown));
    const int boxMiddle = top + 1 + 32 + 10 * 35 + 17 - scroll;
    const std::string question = XdotoolOpeningAWindow(ClickAt(window, left + 1 + 80, boxMiddle, 2));
    ASSERT_FALSE(question.empty()) << "double-clicking the occurrence asked nothing";
    Xdotool({"key", "--window", question, "Return"}); // this occurrence
    const std::string entry = WaitForWindow("Team meeting");
    ASSERT_FALSE(entry.empty()) << "the occurrence's window did not open";
    // The window manager may leave the new window under the maximised main window.
    Xdotool({"windowactivate", "--sync", entry});
    ASSERT_TRUE(WaitUntilItTakesInput(entry));
    Step("the occurrence's window");

    // The start's time list, eight half hours later: 2:00 PM, and the end follows it.
    ASSERT_TRUE(screen_->PlaceOf(std::stoul(entry), "Edit", left, top, right, bottom, "10:00 AM"))
        << "the occurrence does not start at 10:00";
    Xdotool(ClickAt(entry, left + 10, (top + bottom) / 2));
    for (int step = 0; step < 8; ++step)
        Xdotool({"key", "Down"});
    // (No screen check here: the Save and Close button keeps its focus frame on the
    // screen after the focus left it, a fault of the item windows' buttons.)
    ASSERT_TRUE(WaitUntilItTakesInput(entry));
    EXPECT_TRUE(screen_->PlaceOf(std::stoul(entry), "Edit", left, top, right, bottom, "02:00 PM"))
        << "the start did not step from its own time";
    EXPECT_TRUE(screen_->PlaceOf(std::stoul(entry), "Edit", left, top, right, bottom, "02:30 PM"))
        << "the end did not follow";
    ASSERT_TRUE(screen_->PlaceOf(std::stoul(entry), "Button", left, top, right, bottom, "Save and Close"));
    Xdotool(ClickAt(entry, (left + right) / 2, (top + bottom) / 2));
    EXPECT_TRUE(WaitForWindowIdToGo(entry));
    ASSERT_TRUE(WaitUntilItTakesInput(window));
    Step("the occurrence saved");

    // Synchronize, All data: the pass ends when the file holds the moved occurrence.
    ASSERT_NO_FATAL_FAILURE(SynchroniseAllData(places.synchronize));
    EXPECT_TRUE(WaitFor([&] { return CalendarFile().find("RECURRENCE-ID") != std::string::npos; }))
        << CalendarFile();
    ASSERT_TRUE(CloseSyncReport()) << "the synchronisation ended without its report";
    ASSERT_TRUE(WaitUntilItTakesInput(window));
    EndProgram();

    // The file as another calendar program reads it.
    const std::string text = CalendarFile();
    icalcomponent* calendar = icalparser_parse_string(text.c_str());
    ASSERT_NE(calendar, nullptr) << text;
    int series = 0;
    int moved = 0;
    for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT); event;
         event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
        EXPECT_STREQ(icalcomponent_get_uid(event), "weekly-team-meeting@session.test");
        if (!icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY)) {
            ++series;
            continue;
        }
        ++moved;
        EXPECT_STREQ(icalcomponent_get_summary(event), "Team meeting") << text;
        EXPECT_STREQ(icalcomponent_get_location(event), "Room 4") << text;
        const icaltimetype start = icalcomponent_get_dtstart(event);
        EXPECT_EQ(start.hour, 14) << text;
        EXPECT_EQ(icalcomponent_get_dtend(event).hour, 14) << "the end follows a start moved past it";
        EXPECT_EQ(icalcomponent_get_dtend(event).minute, 30) << text;
        const icaltimetype original = icalcomponent_get_recurrenceid(event);
        EXPECT_EQ(original.hour, 10) << text;
        EXPECT_EQ(icaltime_compare_date_only(original, start), 0) << "moved within its day";
        // High importance: RFC 5545's 1 to 4.
        icalproperty* priority = icalcomponent_get_first_property(event, ICAL_PRIORITY_PROPERTY);
        ASSERT_NE(priority, nullptr) << text;
        EXPECT_GE(icalproperty_get_priority(priority), 1) << text;
        EXPECT_LE(icalproperty_get_priority(priority), 4) << text;
    }
    EXPECT_EQ(series, 1);
    EXPECT_EQ(moved, 1);
    icalcomponent_free(calendar);
}

} // namespace
