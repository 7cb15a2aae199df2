/*
 * Checks the calendar view in two ways: by asking for the rows, columns and rectangles it
 * computes, and by painting it into a recorded window and searching the log of drawing calls. The
 * fixture owns a parent window and one view. Tests that need a window normally call Make, then
 * Week, then Add, then LayoutAppointments, because columns depend on the range and rows on the
 * layout. Expected positions are written as sums of the geometry, with H for the header height
 * read from the view after the layout.
 */
#include "tessaro/ui/calendar/calendar_view.h"

#include "platform/ui/core/painting.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/recording_dc.h"
#include "platform/ui/gdi/window_surfaces.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace calendar_geometry;
using tvnCalendar::MakeLocal;
using platform::testing::TestDriver;

class CalendarViewTest : public ::testing::Test {
protected:
    // Gives the view a drawing area of exactly clientWidth. It is created once to learn how much
    // the scroll bar takes, then widened by that amount; 0 if the day fits the height. Running
    // until idle handles the messages posted during creation.
    void Make(int clientWidth, int clientHeight = 500) {
        parentWindow_ = platform::testing::CreateRecordingWindow(parentLog_, nullptr, WS_VISIBLE);
        parent_.Attach(parentWindow_);
        // The view has a vertical bar while its day is taller than the view: what it
        // draws in is the window less the bar.
        ASSERT_TRUE(view_.Create(WS_VISIBLE | WS_CHILD, RECT{0, 0, clientWidth, clientHeight}, &parent_, 32997));
        RECT client{};
        view_.GetViewRect(&client);
        const int bar = clientWidth - client.right;
        view_.MoveWindow(0, 0, clientWidth + bar, clientHeight);
        driver_.RunUntilIdle();
    }
    ~CalendarViewTest() override {
        if (view_.m_hWnd)
            view_.DestroyWindow();
        if (parentWindow_) {
            // The handle is detached first, so that the parent_ object no longer refers to the
            // window destroyed next.
            parent_.Detach();
            DestroyWindow(parentWindow_);
        }
    }
    int ClientWidth() {
        RECT client{};
        view_.GetViewRect(&client);
        return client.right;
    }
    // The title each day column shows, in the order drawn.
    static std::vector<std::u16string> DayTitles(const platform::DrawLog& log) {
        std::vector<std::u16string> titles;
        for (const platform::DrawCall& call : log) {
            // The year in the date tells the titles apart from the hour labels and the entries'
            // texts.
            if (call.function == "DrawTextW" && call.text.find(u"/2010") != std::u16string::npos)
                titles.push_back(call.text);
        }
        return titles;
    }
    // Monday 1 February 2010 to the end of Sunday 7 February.
    int Week() { return view_.SetDateRange(MakeLocal(2010, 2, 1), MakeLocal(2010, 2, 8)); }
    // The id doubles as the entry's text, so a painted entry can be found in the log by it. An
    // endDay below 0 means the same day; an end at midnight is written as 0, 0 on the following
    // day.
    void Add(const char16_t* id, int day, int h1, int m1, int h2, int m2, bool allDay = false, int endDay = -1) {
        view_.AddAppointment(id, u"", MakeLocal(2010, 2, day, h1, m1), MakeLocal(2010, 2, endDay < 0 ? day : endDay, h2, m2),
                             id, allDay, 0, false, false);
    }
    const CAppointment& Get(int index) { return *view_.Appointments()[static_cast<std::size_t>(index)]; }
    platform::DrawLog Paint() {
        // Old calls are dropped first, and UpdateWindow paints at once, so the log returned holds
        // this one paint.
        platform::ForgetWindowCalls(view_.m_hWnd);
        view_.Invalidate();
        view_.UpdateWindow();
        return *platform::RecordedWindowCalls(view_.m_hWnd);
    }

    tessaro::testing::EnglishTexts texts_;
    TestDriver driver_;
    platform::testing::MessageLog parentLog_;
    HWND parentWindow_ = nullptr;
    CWnd parent_;
    CCalendarView view_;
};

TEST_F(CalendarViewTest, ASevenDayRangeNeedsAHundredPixelsADay) {
    const struct {
        int width;
        // 750 leaves 699 / 7 = 99 pixels a day and 751 leaves 700 / 7 = 100.
        int accepted;
    } cases[] = {{750, 0}, {751, 1}, {1000, 1}, {60, 0}};
    for (const auto& c : cases) {
        Make(c.width);
        ASSERT_EQ(ClientWidth(), c.width);
        // Added before the range is set, so that the count of 0 below shows the call itself
        // emptied the view.
        Add(u"old", 1, 9, 0, 10, 0);
        EXPECT_EQ(Week(), c.accepted) << c.width;
        // Refused or not, the view starts empty.
        EXPECT_EQ(view_.GetAppointmentCount(), 0);
        if (c.accepted) {
            EXPECT_EQ(view_.GetDayCount(), 7);
        }
        // The windows are taken down by hand so that Make can run again on the same members. The
        // null handle keeps the destructor from destroying the parent a second time.
        view_.DestroyWindow();
        parent_.Detach();
        DestroyWindow(parentWindow_);
        parentWindow_ = nullptr;
    }
    Make(400);
    // An empty range has no days and is refused whatever the width; one day gets 349 pixels here
    // and is taken.
    EXPECT_EQ(view_.SetDateRange(MakeLocal(2010, 2, 1), MakeLocal(2010, 2, 1)), 0);
    EXPECT_EQ(view_.SetDateRange(MakeLocal(2010, 2, 1), MakeLocal(2010, 2, 2)), 1);
}

TEST_F(CalendarViewTest, OverlapIndicesDependOnTheOrderOfAdding) {
    Make(800);
    ASSERT_EQ(Week(), 1);
    Add(u"A", 2, 9, 0, 10, 0);
    Add(u"B", 2, 9, 30, 11, 0);
    Add(u"C", 2, 10, 30, 12, 0);
    Add(u"D", 3, 10, 0, 11, 0); // another day
    Add(u"E", 2, 11, 1, 11, 30); // after B, during C
    const struct {
        int index;
        int overlapIndex;
        // A meets only B. B meets A and later C, C meets B and later E, so both end with a count
        // of 3 and the index 1 they got when added. E starts one minute after B ends, as touching
        // would count as an overlap.
        int overlapCount;
    } cases[] = {{0, 0, 2}, {1, 1, 3}, {2, 1, 3}, {3, 0, 1}, {4, 1, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(Get(c.index).overlapIndex, c.overlapIndex) << c.index;
        EXPECT_EQ(Get(c.index).overlapCount, c.overlapCount) << c.index;
    }
}

TEST_F(CalendarViewTest, TouchingEntriesOverlapAndAllDayEntriesNever) {
    CAppointment a(nullptr, nullptr), b(nullptr, nullptr), c(nullptr, nullptr), d(nullptr, nullptr);
    a.start = MakeLocal(2010, 2, 1, 9, 0);
    a.end = MakeLocal(2010, 2, 1, 10, 0);
    b.start = MakeLocal(2010, 2, 1, 10, 0);
    b.end = MakeLocal(2010, 2, 1, 11, 0);
    c.start = MakeLocal(2010, 2, 1, 10, 1);
    c.end = MakeLocal(2010, 2, 1, 11, 0);
    d.start = a.start;
    d.end = a.end;
    d.allDay = 1;
    // a ends at 10:00, the minute b starts, and that counts; c starts at 10:01 and is clear. An
    // entry does not overlap itself.
    EXPECT_TRUE(a.Overlaps(&b));
    EXPECT_FALSE(a.Overlaps(&c));
    EXPECT_FALSE(a.Overlaps(&d));
    EXPECT_FALSE(a.Overlaps(&a));
    a.box = RECT{10, 10, 20, 20};
    // The left and top edges belong to the box, the right and bottom edges do not.
    EXPECT_TRUE(a.HitTest(10, 10));
    EXPECT_FALSE(a.HitTest(20, 15));
    EXPECT_FALSE(a.HitTest(15, 20));
}

TEST_F(CalendarViewTest, BoxHeightsAndPlaces) {
    Make(800);
    ASSERT_EQ(Week(), 1);
    Add(u"ten minutes", 1, 9, 0, 9, 10);
    Add(u"to midnight", 2, 22, 0, 0, 0, false, 3);
    Add(u"zero length", 4, 12, 0, 12, 0);
    view_.LayoutAppointments();
    const int H = view_.GetHeaderHeight();
    // The width is passed in, so the sums do not depend on what a paint would have chosen.
    const int W = 100;
    const RECT ten = view_.BoxRect(Get(0), W);
    // Ten minutes come to 5 pixels, which are raised to the minimum of 17.
    EXPECT_EQ(ten.bottom - ten.top, 17);
    // 09:00 lies at 840 * 9 / 24 = 315 below the header.
    EXPECT_EQ(ten.top, H + 315);
    EXPECT_EQ(ten.left, 52 + 6);
    // A lone entry has the column less its gutter, 94 pixels, and fills 84 of them.
    EXPECT_EQ(ten.right, 52 + 6 + static_cast<int>(0.9 * 94));
    // Ending at 00:00 of the next day: a one-day box to the bottom of the day area.
    EXPECT_FALSE(Get(1).IsBanner() && Get(1).daySpan != 2);
    const RECT zero = view_.BoxRect(Get(2), W);
    EXPECT_EQ(zero.bottom - zero.top, 17);
}

TEST_F(CalendarViewTest, AnEntryEndingAtMidnightReachesTheBottom) {
    CCalendarView view;
    view.SetDateRange(MakeLocal(2010, 2, 1), MakeLocal(2010, 2, 2)); // no window: refused, defaults kept
    CAppointment late(nullptr, nullptr);
    late.start = MakeLocal(2010, 2, 1, 22, 0);
    late.end = MakeLocal(2010, 2, 2, 0, 0);
    // The entry is never added to the view: BoxRect needs only its times and column. The header is
    // still at 26, so the bottom is 26 + 840 - 1 = 865.
    const RECT box = view.BoxRect(late, 100);
    EXPECT_EQ(box.bottom, EmptyHeaderHeight + DayHeight - 1);
}

TEST_F(CalendarViewTest, BannerRowsAndTheHeaderHeight) {
    Make(800);
    ASSERT_EQ(Week(), 1);
    EXPECT_EQ(view_.GetHeaderHeight(), 26);
    Add(u"all day 1", 3, 0, 0, 0, 0, true, 4);
    Add(u"all day 2", 3, 0, 0, 0, 0, true, 4);
    // Covers the 2nd to the 4th. The column of the 3rd already holds two rows, so this entry goes
    // to row 3 although its other days are free.
    Add(u"three days", 2, 0, 0, 0, 0, true, 5);
    // Starts and ends on the 1st, so it spans 0 days in column 0; it takes row 1 there and does
    // not add to the height.
    Add(u"before the range", 1, 0, 0, 0, 0, true, 1);
    view_.LayoutAppointments();
    EXPECT_EQ(Get(0).bannerRow, 1);
    EXPECT_EQ(Get(1).bannerRow, 2);
    EXPECT_EQ(Get(2).bannerRow, 3);
    EXPECT_EQ(Get(2).daySpan, 3);
    // The date strip, four gaps of 2 and three rows of 22.
    EXPECT_EQ(view_.GetHeaderHeight(), 24 + 8 + 66);
    view_.Reset();
    EXPECT_EQ(view_.GetHeaderHeight(), 26);
    EXPECT_EQ(view_.GetSelectedAppointment(), nullptr);
}

TEST_F(CalendarViewTest, ATimedEntryOverMidnightIsABannerWithDayBars) {
    Make(800);
    ASSERT_EQ(Week(), 1);
    // Touches three days, the 2nd to the 4th, and so spans 3 columns from column 1.
    Add(u"night", 2, 22, 0, 2, 0, false, 4);
    view_.LayoutAppointments();
    const CAppointment& night = Get(0);
    EXPECT_TRUE(night.IsBanner());
    EXPECT_EQ(night.daySpan, 3);
    EXPECT_EQ(night.dayColumn, 1);
    const int H = view_.GetHeaderHeight();
    const auto bars = view_.DayBars(night, 100, 0);
    ASSERT_EQ(bars.size(), 3u);
    // 22:00 lies at 840 * 22 / 24 = 770, and 02:00 on the last day at 70. The middle day is
    // covered from the header down.
    EXPECT_EQ(bars[0].top, H + 770);
    EXPECT_EQ(bars[0].bottom, H + 840);
    EXPECT_EQ(bars[1].top, H);
    EXPECT_EQ(bars[2].bottom, H + 70);
    EXPECT_EQ(bars[2].left, 52 + 300);
    const RECT banner = view_.BannerRect(night, 100, 0);
    // Indented by 13 in its first column and ending 5 pixels before the end of its third, in row 1
    // at 28.
    EXPECT_EQ(banner.left, 52 + 100 + 13);
    EXPECT_EQ(banner.right, 52 + 100 + 100 - 5 + 200);
    EXPECT_EQ(banner.top, 28);
    EXPECT_EQ(banner.bottom, 48);
}

// Three days in a view shorter than the day: every column stands beside the
// scroll bar, none under it, and each is titled with its weekday.
TEST_F(CalendarViewTest, ThreeDaysStandBesideTheScrollBarWithTheirWeekdays) {
    parentWindow_ = platform::testing::CreateRecordingWindow(parentLog_, nullptr, WS_VISIBLE);
    parent_.Attach(parentWindow_);
    // Created without Make, so here the 400 pixels include the scroll bar.
    ASSERT_TRUE(view_.Create(WS_VISIBLE | WS_CHILD, RECT{0, 0, 400, 500}, &parent_, 32997));
    ASSERT_EQ(view_.SetDateRange(MakeLocal(2010, 2, 1), MakeLocal(2010, 2, 4)), 1);
    view_.LayoutAppointments();
    const platform::DrawLog log = Paint();
    RECT client{};
    view_.GetClientRect(&client);
    const int bar = GetSystemMetrics(SM_CXVSCROLL);
    EXPECT_LE(TimeColumnWidth + 3 * view_.GetDayWidth(), client.right - bar + 1);
    // Dividing by three days can leave up to 2 pixels over at the right.
    EXPECT_GE(TimeColumnWidth + 3 * view_.GetDayWidth(), client.right - bar - 2);
    const std::vector<std::u16string> titles = DayTitles(log);
    ASSERT_EQ(titles.size(), 3u);
    EXPECT_TRUE(titles[0].starts_with(u"Mon"));
    EXPECT_TRUE(titles[1].starts_with(u"Tue"));
    EXPECT_TRUE(titles[2].starts_with(u"Wed"));
    // The hours before 07:00 are a click on the bar's upper arrow away.
    const int top = view_.GetScrollPosition().y;
    // SetDateRange scrolls to 07:00, seven hours of 35 pixels each.
    ASSERT_EQ(top, 7 * HourHeight);
    ASSERT_TRUE(driver_.Click(view_.m_hWnd, POINT{client.right - bar / 2, 3}));
    EXPECT_LT(view_.GetScrollPosition().y, top);
}

TEST_F(CalendarViewTest, TheDrawingHasBoxesBannersAndTheHourGrid) {
    // High enough for the whole day: with two banner rows the header is 24 + 8 + 44 = 76, and 76 +
    // 840 + 1 = 917. Every hour label is therefore drawn.
    Make(800, 1000);
    ASSERT_EQ(Week(), 1);
    view_.ScrollToPosition(POINT{0, 0});
    Add(u"Dentist", 1, 9, 0, 10, 0);
    Add(u"Holiday", 2, 0, 0, 0, 0, true, 3);
    Add(u"Conference", 0, 10, 0, 12, 0, false, 5); // starts before the range
    view_.LayoutAppointments();
    const platform::DrawLog log = Paint();
    const auto texts = [&](const char16_t* text) {
        return std::count_if(log.begin(), log.end(),
                             [&](const platform::DrawCall& c) { return c.function == "DrawTextW" && c.text == text; });
    };
    // 24 hour labels with their "00".
    EXPECT_EQ(texts(u"00"), 24 + 1);
    EXPECT_EQ(texts(u"07"), 1);
    EXPECT_EQ(texts(u"Dentist"), 1);
    EXPECT_EQ(texts(u"Holiday"), 1);
    EXPECT_EQ(texts(u"Conference"), 1);
    // The banner starting before the range shows no start time but its end time.
    EXPECT_EQ(texts(u"10:00"), 0);
    EXPECT_EQ(texts(u"12:00"), 1);
    const int H = view_.GetHeaderHeight();
    const CAppointment& dentist = Get(0);
    // The box is filled in by painting, so it is read only after Paint.
    EXPECT_EQ(dentist.box.top, H + 315);
    EXPECT_EQ(dentist.box.bottom, H + 350);
    const auto rounds = std::count_if(log.begin(), log.end(), [](const platform::DrawCall& c) { return c.function == "RoundRect"; });
    EXPECT_EQ(rounds, 2 + 2); // a box with its edge, two banners
    // The weekdays and dates of the week in the header strip.
    const std::vector<std::u16string> titles = DayTitles(log);
    ASSERT_EQ(titles.size(), 7u);
    EXPECT_TRUE(titles[0].starts_with(u"Mon") && titles[0].ends_with(u" 02/01/2010"));
    EXPECT_TRUE(titles[6].starts_with(u"Sun") && titles[6].ends_with(u" 02/07/2010"));
    // Selecting by a click inside the box, then nothing selected below the boxes.
    view_.SelectAppointmentAt(dentist.box.left + 3, dentist.box.top + 3);
    ASSERT_NE(view_.GetSelectedAppointment(), nullptr);
    EXPECT_EQ(view_.GetSelectedAppointment()->itemId, u"Dentist");
    // Still in Dentist's column but close to midnight, far below its box; a click on empty space
    // clears the selection.
    view_.SelectAppointmentAt(dentist.box.left + 3, H + 830);
    EXPECT_EQ(view_.GetSelectedAppointment(), nullptr);
    // This destroys the entry that dentist refers to, so the reference must not be used after it.
    // The second call finds no such id.
    EXPECT_TRUE(view_.RemoveAppointment(u"Dentist"));
    EXPECT_FALSE(view_.RemoveAppointment(u"Dentist"));
}

} // namespace
