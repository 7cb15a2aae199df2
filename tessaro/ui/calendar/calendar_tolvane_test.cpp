/*
 * Tests the month calendar at three levels: the bold-day calculation on plain item lists, the
 * month list with its scrolling, and the whole control in a recording parent window with a real
 * store behind it. The control tests paint into a record of drawing calls and compare the texts
 * and rectangles with the places the control reports. Times are given as local time and stored as
 * UTC, so the expected days do not depend on the machine's time zone.
 */
#include "tessaro/ui/calendar/calendar_tolvane.h"

#include "platform/text/encoding.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/window_surfaces.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/ui/calendar/calendar_colors.h"
#include "tessaro/ui/calendar/test_support/fake_item_window_host.h"
#include "tessaro/ui/calendar/mini_calendar_list.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using tvnCalendar::MakeLocal;

// Builds a calendar item that by default passes every filter of `ComputeDayStates`: it lies in the
// folder "calendar" and has state 1. A test changes only the argument it is about.
tvnItem::CSuperItem Entry(tvnCalendar::LocalSeconds start, tvnCalendar::LocalSeconds end, bool allDay = false,
                          DWORD state = 1, const std::u16string& parent = u"calendar") {
    tvnItem::CSuperItem item(tvnItem::kKindCalendar);
    auto* entry = dynamic_cast<tvnItem::CCalendarItem*>(item.GetItem());
    entry->SetcId(u"e");
    entry->SetcIdParent(parent);
    entry->SetcState(state);
    entry->SetcIsAllDayEvent(allDay ? 1 : 0);
    // `ComputeDayStates` converts back with `LocalFromUtc`, which returns the local times given
    // here.
    entry->SetcDate1(Time64Value(tvnCalendar::UtcFromLocal(start)));
    entry->SetcDate2(Time64Value(tvnCalendar::UtcFromLocal(end)));
    return item;
}

// February and March 2010 as the control asks for them: 31 January to 13 March, 3 months.
std::vector<DWORD> States(const tvnDB::SuperItemList& items) {
    // The folder id is the default parent of `Entry`, so an item is filtered out by folder only
    // when a case names another one.
    return CCalendarTolvane::ComputeDayStates(items, MakeLocal(2010, 1, 31), MakeLocal(2010, 3, 13), 3, u"calendar");
}

// Each case expects three words, for January, February and March, with bit 0 as the first of the
// month. 1u << 4 is the 5th. The entry over the month's end sets bits 26 and 27 for 27 and 28
// February, and 3u stands for 1 and 2 March: on the 2nd the start time 08:00 still comes before
// the end at 09:00.
TEST(MonthCalendarTest, BoldDaysOfTheEntries) {
    const struct {
        const char* what;
        tvnDB::SuperItemList items;
        std::vector<DWORD> words;
    } cases[] = {
        {"all day on the 5th", {Entry(MakeLocal(2010, 2, 5), MakeLocal(2010, 2, 6), true)}, {0, 1u << 4, 0}},
        {"10:00 the 5th to 09:00 the 6th", {Entry(MakeLocal(2010, 2, 5, 10, 0), MakeLocal(2010, 2, 6, 9, 0))}, {0, 1u << 4, 0}},
        {"over the month's end", {Entry(MakeLocal(2010, 2, 27, 8, 0), MakeLocal(2010, 3, 2, 9, 0))}, {0, 3u << 26, 3u}},
        {"status 4", {Entry(MakeLocal(2010, 2, 5), MakeLocal(2010, 2, 6), true, 4)}, {0, 0, 0}},
        {"deleted", {Entry(MakeLocal(2010, 2, 5), MakeLocal(2010, 2, 6), true, 8)}, {0, 0, 0}},
        {"another folder", {Entry(MakeLocal(2010, 2, 5), MakeLocal(2010, 2, 6), true, 1, u"trash")}, {0, 0, 0}},
        {"the trailing day of January", {Entry(MakeLocal(2010, 1, 31, 9, 0), MakeLocal(2010, 1, 31, 10, 0))}, {1u << 30, 0, 0}},
        {"nothing", {}, {0, 0, 0}},
    };
    // The case's name goes into the failure message, as all cases share one assertion.
    for (const auto& c : cases)
        EXPECT_EQ(States(c.items), c.words) << c.what;
}

// Gives each test a real popup window for the list, at a known place on the screen, so that points
// above and below it can be computed. The window is destroyed in the destructor body, while the
// test driver declared before it still exists.
class MonthListTest : public ::testing::Test {
protected:
    MonthListTest() {
        EXPECT_TRUE(list_.CreateEx(0, u"Static", u"", WS_POPUP | WS_VISIBLE, RECT{100, 100, 200, 212}, nullptr, 0));
    }
    ~MonthListTest() override { list_.DestroyWindow(); }
    tessaro::testing::EnglishTexts texts_;
    platform::testing::TestDriver driver_;
    CFPSMiniCalendarListCtrl list_;
};

// Of seven entries the middle one has index 3, so with January 2010 in the middle the first is
// three months earlier, October 2009, and the last three later, April 2010.
TEST_F(MonthListTest, SevenMonthsAroundTheMiddle) {
    list_.SetMiddleMonthYear(1, 2010);
    EXPECT_EQ(list_.EntryText(0), u"October 2009");
    EXPECT_EQ(list_.EntryText(3), u"January 2010");
    EXPECT_EQ(list_.EntryText(6), u"April 2010");
    // Month 13 and year 99 are refused together, and the earlier middle month stays.
    list_.SetMiddleMonthYear(13, 99);
    EXPECT_EQ(list_.GetMiddleMonth(), 1);
    EXPECT_EQ(list_.GetMiddleYear(), 2010);
    // Page sizes 4 and 1 leave the default of 7 in place, while 5 is accepted.
    list_.SetItemsPerPage(4);
    list_.SetItemsPerPage(1);
    EXPECT_EQ(list_.GetItemsPerPage(), 7);
    list_.SetItemsPerPage(5);
    EXPECT_EQ(list_.GetItemsPerPage(), 5);
}

// Calls `TrackAt` directly, one call for each tick, so the scrolling pace is tested without
// waiting for a timer.
TEST_F(MonthListTest, HeldAboveItScrollsBackAndStopsAtTheLimits) {
    list_.SetMiddleMonthYear(1, 2010);
    RECT place{};
    list_.GetWindowRect(&place);
    const POINT above{place.left + 5, place.top - 20};
    // Two months every fifth tick, 20 pixels above.
    for (int tick = 0; tick < 4; ++tick)
        list_.TrackAt(above);
    EXPECT_EQ(list_.GetMiddleMonth(), 1);
    // The fifth tick scrolls two months back at once, from January 2010 to November 2009. The
    // first entry lies three months before the middle, hence August below.
    list_.TrackAt(above);
    EXPECT_EQ(list_.GetMiddleMonth(), 11);
    EXPECT_EQ(list_.GetMiddleYear(), 2009);
    // Above: the first entry is the one chosen; below, the last.
    EXPECT_EQ(list_.GetSelectedMonth(), 8);
    const POINT below{place.left + 5, place.bottom + 3};
    // A single tick below the list changes the choice without scrolling: the last entry is
    // November 2009 plus three months, February 2010.
    list_.TrackAt(below);
    EXPECT_EQ(list_.GetSelectedMonth(), 2);
    EXPECT_EQ(list_.GetSelectedYear(), 2010);
    // Year 100 is the lower limit. Twenty ticks would scroll four times at the pace seen above,
    // yet the middle stays at May.
    list_.SetMiddleMonthYear(5, 100);
    for (int tick = 0; tick < 20; ++tick)
        list_.TrackAt(above);
    EXPECT_EQ(list_.GetMiddleYear(), 100);
    EXPECT_EQ(list_.GetMiddleMonth(), 5);
    // The same at the upper limit, year 9999, with the pointer below the list.
    list_.SetMiddleMonthYear(5, 9999);
    for (int tick = 0; tick < 30; ++tick)
        list_.TrackAt(below);
    EXPECT_EQ(list_.GetMiddleYear(), 9999);
    EXPECT_EQ(list_.GetMiddleMonth(), 5);
}

// Puts the calendar into a visible parent window and registers a fake host, through which the
// calendar finds the test's store. The order of the members matters: `host_` is initialized from
// the store in `fixture_` and so must come after it.
class CalendarControlTest : public ::testing::Test {
protected:
    CalendarControlTest() {
        EXPECT_EQ(fixture_.Create(), 0);
        RegisterItemWindowHost(&host_);
        parentWindow_ = platform::testing::CreateRecordingWindow(parentLog_, nullptr, WS_VISIBLE);
        parent_.Attach(parentWindow_);
    }
    // The calendar goes before its parent, since destroying the parent would take the child window
    // with it. The wrapper lets go of the handle before the window is destroyed, and the host is
    // unregistered because it is a member that is about to end.
    ~CalendarControlTest() override {
        if (calendar_.m_hWnd)
            calendar_.DestroyWindow();
        parent_.Detach();
        DestroyWindow(parentWindow_);
        RegisterItemWindowHost(nullptr);
    }
    tessaro::testing::EnglishTexts texts_;
    platform::testing::TestDriver driver_;
    store_test::StoreInFolder fixture_;
    item_windows_test::FakeHost host_{fixture_.store.get()};
    platform::testing::MessageLog parentLog_;
    HWND parentWindow_ = nullptr;
    CWnd parent_;
    CCalendarTolvane calendar_;
};

// Follows an entry from the store to the screen: insert, refresh, day-state request, painting.
TEST_F(CalendarControlTest, ItTakesTheColoursAndBoldsTheStoresDays) {
    // The palette must be set up before `calendar_.Initialize()`, which copies its colours into
    // the control.
    GetCalendarColors().Initialize(0);
    // Multiple selection is asked for because the control accepts a maximum selection count only
    // in that style.
    ASSERT_TRUE(calendar_.Create(WS_CHILD | WS_VISIBLE | MCS_MULTISELECT, RECT{0, 0, 200, 400}, &parent_, 1500));
    calendar_.Initialize();
    EXPECT_EQ(calendar_.GetMaxSelCount(), 168);
    EXPECT_EQ(calendar_.GetColor(MCSC_TITLEBK), 0xFAFAFAu);
    EXPECT_EQ(calendar_.GetColor(MCSC_BACKGROUND), 0xEBD5CAu);
    SYSTEMTIME day{};
    day.wYear = 2010;
    day.wMonth = 2;
    day.wDay = 10;
    // Selecting a day in February 2010 brings that month into view, so the day-state range covers
    // the entry.
    calendar_.SetSelRange(day, day);
    tvnItem::CSuperItem entry = Entry(MakeLocal(2010, 2, 5), MakeLocal(2010, 2, 6), true);
    ASSERT_EQ(fixture_.store->InsertItem(&entry), 0);
    calendar_.RefreshDayState();
    // The control asks again for its day states: the 5th of February is bold.
    SYSTEMTIME first{};
    SYSTEMTIME last{};
    const int count = calendar_.GetMonthRange(&first, &last, GMR_DAYSTATE);
    ASSERT_GT(count, 0);
    std::vector<DWORD> words(static_cast<std::size_t>(count));
    // The request is built by hand and given straight to `FillDayStates`, as the control would
    // send it with its notification. The buffer has one word for each month of the range.
    NMDAYSTATE request{};
    request.nmhdr.hwndFrom = calendar_.m_hWnd;
    request.nmhdr.code = MCN_GETDAYSTATE;
    request.cDayState = count;
    request.prgDayState = words.data();
    calendar_.FillDayStates(request);
    // Position of February 2010 in the range. A range starting in January 2010 gives 2 - 1 = 1;
    // one starting in December 2009 gives 2 - 12 + 12 = 2.
    const int february = 2 - first.wMonth + (first.wYear < 2010 ? 12 : 0);
    // Comparing the whole word also shows that no other day of February is bold.
    EXPECT_EQ(words[static_cast<std::size_t>(february)], 1u << 4);
    // The rows are sized to whole months.
    EXPECT_GE(calendar_.GetMonthRows(), 1);
    // `UpdateWindow` paints at once, so the record is complete when it is read below.
    calendar_.Invalidate();
    calendar_.UpdateWindow();
    const auto& drawn = *platform::RecordedWindowCalls(calendar_.m_hWnd);
    const auto texts = [&](const std::u16string& text) {
        return std::count_if(drawn.begin(), drawn.end(),
                             [&](const platform::DrawCall& call) { return call.function == "DrawTextW" && call.text == text; });
    };
    // These are lower limits, because the control's own drawing goes into the same record as the
    // program's.
    EXPECT_GE(texts(u"Today"), 1);
    EXPECT_GE(texts(u"February 2010"), 1);
    EXPECT_GE(texts(u"Mon"), 1);
}

// Checks that the program's titles and weekday names cover those of the control exactly. A shift
// would leave both visible side by side.
TEST_F(CalendarControlTest, TitlesAndWeekdaysArePaintedWhereTheControlHasThem) {
    GetCalendarColors().Initialize(0);
    ASSERT_TRUE(calendar_.Create(WS_CHILD | WS_VISIBLE, RECT{0, 0, 200, 400}, &parent_, 1500));
    calendar_.Initialize();
    RECT minimum{};
    calendar_.GetMinReqRect(&minimum);
    // Twice the minimum height gives exactly two months; `OnSize` sets the width itself.
    calendar_.MoveWindow(0, 0, 200, 2 * (minimum.bottom - minimum.top));
    ASSERT_EQ(calendar_.GetMonthRows(), 2);
    SYSTEMTIME first{};
    SYSTEMTIME last{};
    calendar_.GetMonthRange(&first, &last, GMR_VISIBLE);
    calendar_.Invalidate();
    calendar_.UpdateWindow();
    const auto& drawn = *platform::RecordedWindowCalls(calendar_.m_hWnd);
    // Every drawing of the text lies exactly on the place.
    const auto onlyAt = [&](const std::u16string& text, const RECT& place) {
        int count = 0;
        for (const platform::DrawCall& call : drawn) {
            if (call.function != "DrawTextW" || call.text != text)
                continue;
            ++count;
            EXPECT_TRUE(call.rect.left == place.left && call.rect.top == place.top && call.rect.right == place.right &&
                        call.rect.bottom == place.bottom)
                << platform::Utf16ToUtf8(text) << " at " << call.rect.left << "," << call.rect.top << " not "
                << place.left << "," << place.top;
        }
        return count;
    };
    const char16_t* const monthNames[] = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                          u"July",    u"August",   u"September", u"October", u"November", u"December"};
    // The second title wraps at the year's end: if the first month is December, 12 % 12 picks
    // January and 12 / 12 adds one year.
    const std::u16string titles[] = {
        monthNames[first.wMonth - 1] + (u" " + platform::Utf8ToUtf16(std::to_string(first.wYear))),
        monthNames[first.wMonth % 12] + (u" " + platform::Utf8ToUtf16(std::to_string(first.wYear + first.wMonth / 12)))};
    const std::u16string weekdays[] = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
    for (int month = 0; month < 2; ++month) {
        RECT header{};
        ASSERT_TRUE(calendar_.PartRect(MCGIP_CALENDARHEADER, month, 0, 0, header));
        EXPECT_GE(onlyAt(titles[month], header), 2) << "the control's and ours";
        for (int column = 0; column < 7; ++column) {
            RECT cell{};
            ASSERT_TRUE(calendar_.PartRect(MCGIP_CALENDARCELL, month, -1, column, cell));
            // The control and the program both name the column: one place for both.
            int names = 0;
            // Compares left, top and right of each drawn text with the cell and counts only the
            // right weekday name, found with the same shift from Monday-first to Sunday-first as
            // in `OnPaint`. Two are expected, one from the control and one from the program.
            for (const platform::DrawCall& call : drawn)
                if (call.function == "DrawTextW" && call.rect.left == cell.left && call.rect.top == cell.top &&
                    call.rect.right == cell.right)
                    names += call.text == weekdays[(calendar_.GetFirstDayOfWeek() + 1 + column) % 7] ? 1 : 0;
            EXPECT_EQ(names, 2) << column;
        }
    }
    // The opposite check: no weekday name may be drawn anywhere but in a weekday cell of one of
    // the two months.
    for (const std::u16string& name : weekdays) {
        for (const platform::DrawCall& call : drawn) {
            if (call.function != "DrawTextW" || call.text != name)
                continue;
            bool inACell = false;
            for (int month = 0; month < 2; ++month)
                for (int column = 0; column < 7; ++column) {
                    RECT cell{};
                    calendar_.PartRect(MCGIP_CALENDARCELL, month, -1, column, cell);
                    inACell = inACell || (call.rect.left == cell.left && call.rect.top == cell.top);
                }
            EXPECT_TRUE(inACell) << platform::Utf16ToUtf8(name) << " at " << call.rect.left << "," << call.rect.top;
        }
    }
    // Without a skin the arrows stay where the control has them, over the title strip.
    for (const auto& [part, direction] : {std::pair{MCGIP_PREV, DFCS_SCROLLLEFT}, std::pair{MCGIP_NEXT, DFCS_SCROLLRIGHT}}) {
        RECT arrow{};
        ASSERT_TRUE(calendar_.PartRect(part, 0, 0, 0, arrow));
        // Searches backwards for the last solid fill that covers the whole arrow. Both function
        // names are accepted, as a fill can be recorded under either.
        const auto strip = std::find_if(drawn.rbegin(), drawn.rend(), [&](const platform::DrawCall& call) {
            return (call.function == "FillRect" || call.function == "ExtTextOutW") && call.rect.top <= arrow.top &&
                   call.rect.bottom >= arrow.bottom && call.rect.left <= arrow.left && call.rect.right >= arrow.right;
        });
        const auto drawnArrow = std::find_if(drawn.rbegin(), drawn.rend(), [&](const platform::DrawCall& call) {
            // The mask keeps the scroll direction and drops style bits such as `DFCS_FLAT`.
            return call.function == "DrawFrameControl" && (call.state & 0xF) == direction &&
                   call.rect.left == arrow.left && call.rect.top == arrow.top;
        });
        ASSERT_NE(drawnArrow, drawn.rend()) << direction;
        // With reverse iterators the smaller one is the later call, so the arrow must have been
        // drawn after the fill that would hide it.
        EXPECT_TRUE(strip == drawn.rend() || drawnArrow < strip) << "drawn after the last fill over it";
    }
    // The Today band lies over the control's own Today line.
    RECT footer{};
    // The control must report a footer here, so this tests the band taken from the control and not
    // the one estimated from the font.
    ASSERT_TRUE(calendar_.PartRect(MCGIP_FOOTER, 0, 0, 0, footer));
    EXPECT_EQ(calendar_.TodayBand().top, footer.top);
    EXPECT_EQ(calendar_.TodayBand().bottom, footer.bottom);
}

// Runs once with a normal parent and once with a mirrored one, where child positions count from
// the right edge. If `OnSize` moved the window while resizing it, the mirrored case would show it.
TEST_F(CalendarControlTest, SizingKeepsItsPlaceInAParentLaidOutRightToLeft) {
    for (const DWORD layout : {DWORD{0}, DWORD{WS_EX_LAYOUTRTL}}) {
        SCOPED_TRACE(layout);
        SetWindowLongPtrW(parentWindow_, GWL_EXSTYLE, static_cast<LONG_PTR>(layout));
        MoveWindow(parentWindow_, 100, 100, 400, 600, TRUE);
        // A new calendar for each layout, created after the parent's style is set, so that it is
        // placed under that layout from the start.
        CCalendarTolvane calendar;
        ASSERT_TRUE(calendar.Create(WS_CHILD | WS_VISIBLE, RECT{10, 20, 150, 300}, &parent_, 1501));
        RECT parent{};
        GetWindowRect(parentWindow_, &parent);
        RECT minimum{};
        calendar.GetMinReqRect(&minimum);
        // The 5 extra pixels make the height no whole number of months, so `OnSize` has to correct
        // it. The last height check expects them to be gone.
        calendar.MoveWindow(10, 20, 150, 2 * (minimum.bottom - minimum.top) + 5);
        RECT place{};
        calendar.GetWindowRect(&place);
        // 10 pixels from the parent's leading edge: its left, or its right when mirrored.
        EXPECT_EQ(layout == 0 ? place.left - parent.left : parent.right - place.right, 10);
        EXPECT_EQ(place.top - parent.top, 20);
        EXPECT_EQ(place.bottom - place.top, 2 * (minimum.bottom - minimum.top));
        calendar.DestroyWindow();
    }
}

} // namespace
