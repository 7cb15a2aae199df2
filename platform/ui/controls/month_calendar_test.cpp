/*
 * Drives the calendar as a program and a user would, through window messages, clicks and key
 * presses, and checks the selection, the notifications, the months shown and what is drawn. The
 * fixture fixes the clock and makes calendars with a known today and selection, then clears the
 * notifications so that a test sees its own. PointOf finds where to click by asking the control
 * through MCM_HITTEST, so no test relies on pixel positions that depend on the font.
 */
#include "platform/ui/controls/month_calendar.h"

#include "platform/ui/controls/test_support/control_fixture.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace platform::testing {
namespace {

// The weekday and the time stay zero; the calendar is given just year, month and day.
SYSTEMTIME Date(int year, int month, int day) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    return time;
}

// Ignores weekday and time, which dates made by Date leave at zero and dates read from the control
// may fill.
bool SameDay(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDay == b.wDay;
}

// Noon UTC on 17 December 2026: the day every calendar here starts at.
constexpr std::int64_t CalendarClockStart = 1797508800000;

class MonthCalendarTest : public ControlFixture {
protected:
    // The clock has to be set before a calendar is made, because the MonthCalendar constructor
    // reads today from it. The destructor takes the source away again after each test.
    MonthCalendarTest() { SetTimeSourceForTests([] { return CalendarClockStart; }); }
    ~MonthCalendarTest() override { SetTimeSourceForTests(nullptr); }

    // One month, today 17 December 2026, 3 January 2027 selected.
    HWND Calendar(DWORD style = 0, RECT rect = RECT{0, 0, 200, 200}) {
        HWND calendar = Create(MONTHCAL_CLASSW, style, u"", 500, rect);
        SYSTEMTIME today = Date(2026, 12, 17);
        SendMessageW(calendar, MCM_SETTODAY, 0, reinterpret_cast<LPARAM>(&today));
        SYSTEMTIME selected = Date(2027, 1, 3);
        // The two selection messages exclude each other by style: MCM_SETCURSEL is refused with
        // MCS_MULTISELECT and MCM_SETSELRANGE without it. With one month shown, selecting 3
        // January also scrolls the view on from December.
        if ((style & MCS_MULTISELECT) == 0) {
            SendMessageW(calendar, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&selected));
        } else {
            SYSTEMTIME range[2] = {selected, selected};
            SendMessageW(calendar, MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(range));
        }
        // Setting the selection has already sent MCN_SELCHANGE, which would otherwise show up in
        // the codes a test compares.
        ClearNotifications();
        return calendar;
    }

    // Where the calendar shows `date` as a day of its month (MCHT_CALENDARDATE).
    static std::optional<POINT> PointOf(HWND calendar, const SYSTEMTIME& date, UINT part = MCHT_CALENDARDATE) {
        // Scans the client area row by row in steps of 2 pixels and returns the first match, or
        // nothing. The date is compared just for parts that contain the MCHT_CALENDARDATE bits, so
        // callers looking for a button or a title part pass an empty date.
        RECT client{};
        GetClientRect(calendar, &client);
        for (int y = 0; y < client.bottom; y += 2) {
            for (int x = 0; x < client.right; x += 2) {
                MCHITTESTINFO hit{};
                hit.cbSize = sizeof(hit);
                hit.pt = POINT{x, y};
                SendMessageW(calendar, MCM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
                if (hit.uHit == part && ((part & MCHT_CALENDARDATE) != MCHT_CALENDARDATE || SameDay(hit.st, date)))
                    return hit.pt;
            }
        }
        return std::nullopt;
    }

    // The size of one month with its Today line, from a calendar made for the asking.
    RECT MinimumSize() {
        HWND probe = Calendar();
        RECT minimum{};
        EXPECT_TRUE(SendMessageW(probe, MCM_GETMINREQRECT, 0, reinterpret_cast<LPARAM>(&minimum)));
        DestroyWindow(probe);
        return minimum;
    }

    static SYSTEMTIME Selected(HWND calendar) {
        SYSTEMTIME time{};
        EXPECT_TRUE(SendMessageW(calendar, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&time)));
        return time;
    }

    // For calendars with MCS_MULTISELECT; without the style MCM_GETSELRANGE returns FALSE and the
    // expectation fails.
    static std::pair<SYSTEMTIME, SYSTEMTIME> SelectedRun(HWND calendar) {
        SYSTEMTIME range[2]{};
        EXPECT_TRUE(SendMessageW(calendar, MCM_GETSELRANGE, 0, reinterpret_cast<LPARAM>(range)));
        return {range[0], range[1]};
    }

    // With GMR_VISIBLE the two dates are the first and last day of the months shown; with
    // GMR_DAYSTATE they include the neighbouring months' days in the grid.
    static std::pair<SYSTEMTIME, SYSTEMTIME> Shown(HWND calendar, DWORD which, int* count = nullptr) {
        SYSTEMTIME range[2]{};
        const auto months = SendMessageW(calendar, MCM_GETMONTHRANGE, which, reinterpret_cast<LPARAM>(range));
        if (count != nullptr)
            *count = static_cast<int>(months);
        return {range[0], range[1]};
    }
};

// The press sends MCN_SELCHANGE and the release MCN_SELECT. The new day must already be in the
// first notification, and the click also gives the focus to a calendar that is not a popup.
TEST_F(MonthCalendarTest, AClickOnADaySelectsItAndTellsTheParentInOrder) {
    HWND calendar = Calendar();
    std::vector<SYSTEMTIME> told;
    answerNotify = [&told](NMHDR& header) -> LRESULT {
        if (header.code == MCN_SELCHANGE || header.code == MCN_SELECT)
            told.push_back(reinterpret_cast<NMSELCHANGE&>(header).stSelStart);
        return 0;
    };
    const std::optional<POINT> day = PointOf(calendar, Date(2027, 1, 20));
    ASSERT_TRUE(day);
    driver.Click(calendar, *day);
    EXPECT_TRUE(SameDay(Selected(calendar), Date(2027, 1, 20)));
    EXPECT_EQ(notifyCodes, (std::vector<UINT>{MCN_SELCHANGE, MCN_SELECT}));
    ASSERT_EQ(told.size(), 2U);
    EXPECT_TRUE(SameDay(told[0], Date(2027, 1, 20)));
    EXPECT_EQ(GetFocus(), calendar);
}

// January 2027 is drawn from 27 December to 6 February, so 2 February can be clicked as a day of
// the next month. It does not count as visible, which makes the view move on to February.
TEST_F(MonthCalendarTest, AClickOnADayOfTheNextMonthSelectsItAndBringsItsMonth) {
    HWND calendar = Calendar();
    const std::optional<POINT> day = PointOf(calendar, Date(2027, 2, 2), MCHT_CALENDARDATENEXT);
    ASSERT_TRUE(day);
    driver.Click(calendar, *day);
    EXPECT_TRUE(SameDay(Selected(calendar), Date(2027, 2, 2)));
    EXPECT_TRUE(SameDay(Shown(calendar, GMR_VISIBLE).first, Date(2027, 2, 1)));
}

// The cases cross month and year ends in both directions. Page keys cut the day to the month
// reached: 31 January gives 28 February in 2027, and 31 March gives 29 February in the leap year
// 2028.
TEST_F(MonthCalendarTest, KeysMoveTheSelection) {
    struct Case {
        SYSTEMTIME from;
        UINT key;
        SYSTEMTIME to;
    };
    const Case cases[] = {
        {Date(2027, 1, 3), VK_RIGHT, Date(2027, 1, 4)},   {Date(2027, 1, 1), VK_LEFT, Date(2026, 12, 31)},
        {Date(2027, 1, 3), VK_DOWN, Date(2027, 1, 10)},   {Date(2027, 1, 3), VK_UP, Date(2026, 12, 27)},
        {Date(2027, 1, 31), VK_NEXT, Date(2027, 2, 28)},  {Date(2028, 3, 31), VK_PRIOR, Date(2028, 2, 29)},
        {Date(2027, 1, 17), VK_HOME, Date(2027, 1, 1)},   {Date(2027, 2, 3), VK_END, Date(2027, 2, 28)},
    };
    HWND calendar = Calendar();
    SetFocus(calendar);
    for (const Case& test : cases) {
        SYSTEMTIME from = test.from;
        ASSERT_TRUE(SendMessageW(calendar, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&from)));
        // MCM_SETCURSEL sends MCN_SELCHANGE when the day differs, so the list is emptied before
        // the key is pressed.
        ClearNotifications();
        driver.PressKey(test.key);
        const SYSTEMTIME to = Selected(calendar);
        EXPECT_TRUE(SameDay(to, test.to)) << test.key << " gave " << to.wYear << "-" << to.wMonth << "-" << to.wDay;
        EXPECT_EQ(notifyCodes, (std::vector<UINT>{MCN_SELCHANGE, MCN_SELECT})) << test.key;
        // The selected day is always in view.
        const auto [first, last] = Shown(calendar, GMR_VISIBLE);
        // Year * 100 + month makes months comparable across years: December 2026 is 202612 and
        // January 2027 is 202701.
        EXPECT_LE(first.wYear * 100 + first.wMonth, to.wYear * 100 + to.wMonth);
        EXPECT_GE(last.wYear * 100 + last.wMonth, to.wYear * 100 + to.wMonth);
    }
}

TEST_F(MonthCalendarTest, DatesOutsideTheRangeAreRefused) {
    HWND calendar = Calendar();
    SYSTEMTIME limits[2] = {Date(2027, 1, 2), Date(2027, 1, 25)};
    ASSERT_TRUE(SendMessageW(calendar, MCM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(limits)));
    SYSTEMTIME outside = Date(2027, 1, 26);
    EXPECT_FALSE(SendMessageW(calendar, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&outside)));
    // 30 February lies outside the limits as well, but it is refused earlier, for not being a
    // date.
    SYSTEMTIME invalid = Date(2027, 2, 30);
    EXPECT_FALSE(SendMessageW(calendar, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&invalid)));

    // Days outside the range are still drawn and found by hit testing; it is the click that is
    // refused. The press sets the focus even so, because that happens before the hit is looked at.
    const std::optional<POINT> late = PointOf(calendar, Date(2027, 1, 27));
    ASSERT_TRUE(late);
    driver.Click(calendar, *late);
    SYSTEMTIME first = Date(2027, 1, 2);
    ASSERT_TRUE(SendMessageW(calendar, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&first)));
    ClearNotifications();
    // From 2 January, the minimum, left leads to 1 January and up to 26 December. Both are out of
    // range, so the selection stays and no notification is sent.
    driver.PressKey(VK_LEFT);
    driver.PressKey(VK_UP);
    EXPECT_TRUE(SameDay(Selected(calendar), Date(2027, 1, 2)));
    EXPECT_TRUE(notifyCodes.empty());

    // The arrows do not scroll the range out of sight.
    const std::optional<POINT> next = PointOf(calendar, {}, MCHT_TITLEBTNNEXT);
    ASSERT_TRUE(next);
    // The arrow would show February, which begins after the maximum of 25 January, so Scroll falls
    // back to January and the view does not change.
    driver.Click(calendar, *next);
    EXPECT_TRUE(SameDay(Shown(calendar, GMR_VISIBLE).first, Date(2027, 1, 1)));

    // A range whose minimum is later than its maximum is refused, and the earlier limits can still
    // be read back.
    SYSTEMTIME backwards[2] = {Date(2027, 2, 1), Date(2027, 1, 1)};
    EXPECT_FALSE(SendMessageW(calendar, MCM_SETRANGE, GDTR_MIN | GDTR_MAX, reinterpret_cast<LPARAM>(backwards)));
    SYSTEMTIME read[2]{};
    EXPECT_EQ(SendMessageW(calendar, MCM_GETRANGE, 0, reinterpret_cast<LPARAM>(read)),
              static_cast<LRESULT>(GDTR_MIN | GDTR_MAX));
    EXPECT_TRUE(SameDay(read[1], Date(2027, 1, 25)));
}

// With GDTR_MIN alone the second date is not used as a limit. The selection moves from 3 to 10
// January and sends MCN_SELCHANGE but not MCN_SELECT, since no user chose the day.
TEST_F(MonthCalendarTest, ANewRangeMovesTheSelectionInside) {
    HWND calendar = Calendar();
    SYSTEMTIME limits[2] = {Date(2027, 1, 10), {}};
    ASSERT_TRUE(SendMessageW(calendar, MCM_SETRANGE, GDTR_MIN, reinterpret_cast<LPARAM>(limits)));
    EXPECT_TRUE(SameDay(Selected(calendar), Date(2027, 1, 10)));
    EXPECT_EQ(notifyCodes, (std::vector<UINT>{MCN_SELCHANGE}));
}

// The run may hold 5 days. Dragging from the 11th to the 13th selects three days; going on to the
// 22nd pulls the anchor to 22 - 4 = 18, so the run ends as the 18th to the 22nd.
TEST_F(MonthCalendarTest, DraggingSelectsARunUpToTheMaximumCount) {
    HWND calendar = Calendar(MCS_MULTISELECT);
    ASSERT_TRUE(SendMessageW(calendar, MCM_SETMAXSELCOUNT, 5, 0));
    const std::optional<POINT> from = PointOf(calendar, Date(2027, 1, 11));
    const std::optional<POINT> to = PointOf(calendar, Date(2027, 1, 13));
    const std::optional<POINT> far = PointOf(calendar, Date(2027, 1, 22));
    ASSERT_TRUE(from && to && far);
    SendMessageW(calendar, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(from->x), static_cast<WORD>(from->y)));
    SendMessageW(calendar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(to->x), static_cast<WORD>(to->y)));
    auto [start, end] = SelectedRun(calendar);
    EXPECT_TRUE(SameDay(start, Date(2027, 1, 11)));
    EXPECT_TRUE(SameDay(end, Date(2027, 1, 13)));
    // Past the maximum, the run's far end follows the mouse.
    SendMessageW(calendar, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(static_cast<WORD>(far->x), static_cast<WORD>(far->y)));
    SendMessageW(calendar, WM_LBUTTONUP, 0, MAKELPARAM(static_cast<WORD>(far->x), static_cast<WORD>(far->y)));
    std::tie(start, end) = SelectedRun(calendar);
    EXPECT_TRUE(SameDay(start, Date(2027, 1, 18)));
    EXPECT_TRUE(SameDay(end, Date(2027, 1, 22)));
    EXPECT_EQ(notifyCodes.back(), MCN_SELECT);
    // The moves during the drag send MCN_SELCHANGE; MCN_SELECT waits for the release, so it is
    // counted once.
    EXPECT_EQ(std::count(notifyCodes.begin(), notifyCodes.end(), MCN_SELECT), 1);
}

TEST_F(MonthCalendarTest, ShiftWithAKeyExtendsTheRun) {
    HWND calendar = Calendar(MCS_MULTISELECT);
    // The run grows to 9 days. With the default maximum of 7 the start would be pulled from the
    // 3rd to 11 - 6 = 5.
    ASSERT_TRUE(SendMessageW(calendar, MCM_SETMAXSELCOUNT, 168, 0));
    SetFocus(calendar);
    // The anchor stays on 3 January while the cursor goes down a week to the 10th and then right
    // to the 11th.
    driver.PressKeyWith(VK_SHIFT, VK_DOWN);
    driver.PressKeyWith(VK_SHIFT, VK_RIGHT);
    const auto [start, end] = SelectedRun(calendar);
    EXPECT_TRUE(SameDay(start, Date(2027, 1, 3)));
    EXPECT_TRUE(SameDay(end, Date(2027, 1, 11)));
}

TEST_F(MonthCalendarTest, SelectionMessagesFollowTheStyle) {
    HWND single = Calendar();
    SYSTEMTIME range[2] = {Date(2027, 1, 3), Date(2027, 1, 4)};
    EXPECT_FALSE(SendMessageW(single, MCM_GETSELRANGE, 0, reinterpret_cast<LPARAM>(range)));
    EXPECT_FALSE(SendMessageW(single, MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(range)));
    EXPECT_FALSE(SendMessageW(single, MCM_SETMAXSELCOUNT, 10, 0));

    HWND multiple = Calendar(MCS_MULTISELECT);
    SYSTEMTIME day{};
    EXPECT_FALSE(SendMessageW(multiple, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&day)));
    EXPECT_EQ(SendMessageW(multiple, MCM_GETMAXSELCOUNT, 0, 0), 7);
    // 1 to 8 January is eight days, one more than the default maximum of 7. The week below fits,
    // and its days are given in reverse to show that they are put in order.
    SYSTEMTIME tooLong[2] = {Date(2027, 1, 1), Date(2027, 1, 8)};
    EXPECT_FALSE(SendMessageW(multiple, MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(tooLong)));
    SYSTEMTIME week[2] = {Date(2027, 1, 7), Date(2027, 1, 1)};
    EXPECT_TRUE(SendMessageW(multiple, MCM_SETSELRANGE, 0, reinterpret_cast<LPARAM>(week)));
    const auto [start, end] = SelectedRun(multiple);
    EXPECT_TRUE(SameDay(start, Date(2027, 1, 1)));
    EXPECT_TRUE(SameDay(end, Date(2027, 1, 7)));
}

// The handler is set before the calendar exists because the first request comes while the window
// is being created. Selecting 3 January then scrolls the view and asks again, so the last request
// is the one compared.
TEST_F(MonthCalendarTest, TheParentIsAskedForBoldDaysOfEveryMonthShown) {
    std::vector<std::pair<SYSTEMTIME, int>> asked;
    answerNotify = [&asked](NMHDR& header) -> LRESULT {
        if (header.code != MCN_GETDAYSTATE)
            return 0;
        auto& request = reinterpret_cast<NMDAYSTATE&>(header);
        asked.emplace_back(request.stStart, request.cDayState);
        for (int month = 0; month < request.cDayState; ++month)
            request.prgDayState[month] = 1U << 4; // the 5th
        return 0;
    };
    HWND calendar = Calendar(MCS_DAYSTATE);
    ASSERT_FALSE(asked.empty());
    int count = 0;
    const auto [first, last] = Shown(calendar, GMR_DAYSTATE, &count);
    EXPECT_EQ(asked.back().second, count);
    EXPECT_EQ(asked.back().first.wMonth, first.wMonth);
    // The grid starts on 27 December, but a word covers a whole month, so the request starts on
    // the 1st.
    EXPECT_EQ(asked.back().first.wDay, 1);

    // The 5th is drawn bold, the 6th not.
    const DrawLog drawing = Drawing(calendar);
    // The grid holds a 5 and a 6 of both January and February. Taking the heaviest weight means
    // that a bold 6 in either month would fail the test.
    LONG fifth = 0;
    LONG sixth = 0;
    for (const DrawCall& call : CallsOf(drawing, "DrawTextW")) {
        if (call.text == u"5")
            fifth = std::max(fifth, call.font.lfWeight);
        if (call.text == u"6")
            sixth = std::max(sixth, call.font.lfWeight);
    }
    EXPECT_EQ(fifth, FW_BOLD);
    EXPECT_LT(sixth, FW_BOLD);

    // Scrolling asks again, for the months that came into view.
    asked.clear();
    const std::optional<POINT> next = PointOf(calendar, {}, MCHT_TITLEBTNNEXT);
    ASSERT_TRUE(next);
    driver.Click(calendar, *next);
    // February's grid starts on 31 January, so the request begins with January 2027. One click
    // must lead to exactly one request.
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0].first.wMonth, 1);
    EXPECT_EQ(asked[0].first.wYear, 2027);

    std::vector<MONTHDAYSTATE> words(static_cast<std::size_t>(count), 0);
    EXPECT_TRUE(SendMessageW(calendar, MCM_SETDAYSTATE, count, reinterpret_cast<LPARAM>(words.data())));
    // The number of words has to match the months in the grid, neighbours included; one too few is
    // refused.
    EXPECT_FALSE(SendMessageW(calendar, MCM_SETDAYSTATE, count - 1, reinterpret_cast<LPARAM>(words.data())));
}

TEST_F(MonthCalendarTest, MonthsStackAsTheWindowHoldsThemAndScrollByTheDelta) {
    const RECT minimum = MinimumSize();
    // The height is three times a month with its Today line. As just one such line is needed, the
    // rest is spare, too little for a fourth month.
    HWND calendar = Calendar(0, RECT{0, 0, minimum.right, 3 * minimum.bottom});
    int count = 0;
    auto [first, last] = Shown(calendar, GMR_VISIBLE, &count);
    // Today's month comes first; the selection is already in view.
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(SameDay(first, Date(2026, 12, 1)));
    EXPECT_TRUE(SameDay(last, Date(2027, 2, 28)));
    // With no delta set, the message gives the number of months shown. After the delta is set to
    // 1, the arrow moves the view from December to November and leaves the selection alone.
    EXPECT_EQ(SendMessageW(calendar, MCM_GETMONTHDELTA, 0, 0), 3);
    SendMessageW(calendar, MCM_SETMONTHDELTA, 1, 0);
    const std::optional<POINT> previous = PointOf(calendar, {}, MCHT_TITLEBTNPREV);
    ASSERT_TRUE(previous);
    driver.Click(calendar, *previous);
    std::tie(first, last) = Shown(calendar, GMR_VISIBLE);
    EXPECT_TRUE(SameDay(first, Date(2026, 11, 1)));
    EXPECT_TRUE(notifyCodes.empty());
}

TEST_F(MonthCalendarTest, HitTestFindsTheTitlePartsAndTheTodayLink) {
    HWND calendar = Calendar();
    EXPECT_TRUE(PointOf(calendar, {}, MCHT_TITLEMONTH));
    EXPECT_TRUE(PointOf(calendar, {}, MCHT_TITLEYEAR));
    const std::optional<POINT> today = PointOf(calendar, {}, MCHT_TODAYLINK);
    ASSERT_TRUE(today);
    // Today, 17 December, is outside the January view, so the click on the link both selects it
    // and scrolls back to December.
    driver.Click(calendar, *today);
    EXPECT_TRUE(SameDay(Selected(calendar), Date(2026, 12, 17)));
    EXPECT_EQ(Shown(calendar, GMR_VISIBLE).first.wMonth, 12);

    // With MCS_NOTODAY the line has no height, so the scan finds no point on it.
    HWND plain = Calendar(MCS_NOTODAY);
    EXPECT_FALSE(PointOf(plain, {}, MCHT_TODAYLINK));
}

TEST_F(MonthCalendarTest, PaintsTheTitleTheDaysAndTheSelection) {
    HWND calendar = Calendar();
    const DrawLog drawing = Drawing(calendar);
    bool title = false;
    std::optional<RECT> third;
    for (const DrawCall& call : CallsOf(drawing, "DrawTextW")) {
        title = title || call.text == u"January 2027";
        // A 3 is drawn for January and for February; the highlight text colour picks out the
        // selected one. Its rectangle must then match a fill in the highlight colour.
        if (call.text == u"3" && call.color == GetSysColor(COLOR_HIGHLIGHTTEXT))
            third = call.rect;
    }
    EXPECT_TRUE(title);
    ASSERT_TRUE(third);
    bool filled = false;
    for (const DrawCall& call : CallsOf(drawing, "FillRect"))
        filled = filled || (call.color == GetSysColor(COLOR_HIGHLIGHT) && call.rect.left == third->left &&
                            call.rect.top == third->top && call.rect.right == third->right);
    EXPECT_TRUE(filled);
    // MCM_SETCOLOR returns the colour it replaces, here the system highlight that the constructor
    // took for the title. Index 9 below lies past the six colours and gives CLR_INVALID.
    EXPECT_EQ(SendMessageW(calendar, MCM_SETCOLOR, MCSC_TITLEBK, RGB(1, 2, 3)),
              static_cast<LRESULT>(GetSysColor(COLOR_HIGHLIGHT)));
    EXPECT_EQ(SendMessageW(calendar, MCM_GETCOLOR, MCSC_TITLEBK, 0), static_cast<LRESULT>(RGB(1, 2, 3)));
    EXPECT_EQ(SendMessageW(calendar, MCM_GETCOLOR, 9, 0), static_cast<LRESULT>(CLR_INVALID));
}

TEST_F(MonthCalendarTest, GridInfoTellsWhereTheTitlesWeekdaysAndDaysAreDrawn) {
    const RECT minimum = MinimumSize();
    HWND calendar = Calendar(0, RECT{0, 0, minimum.right, 2 * minimum.bottom});
    // Goes through GetCalendarPartRect, so that helper is tested along with the control's answer.
    // A refused part comes back as an empty optional.
    const auto place = [&](DWORD part, int month, int row = 0, int column = 0) -> std::optional<RECT> {
        RECT rect{};
        if (!GetCalendarPartRect(calendar, part, month, row, column, rect))
            return std::nullopt;
        return rect;
    };
    // What the control paints lies where it says.
    const DrawLog drawing = Drawing(calendar);
    // All four edges must match, which ties the reported rectangle to the one the text was drawn
    // in.
    const auto drawnAt = [&](const std::u16string& text, const RECT& rect) {
        for (const DrawCall& call : CallsOf(drawing, "DrawTextW"))
            if (call.text == text && call.rect.left == rect.left && call.rect.top == rect.top &&
                call.rect.right == rect.right && call.rect.bottom == rect.bottom)
                return true;
        return false;
    };
    const struct {
        int month;
        const char16_t* title;
    } months[] = {{0, u"December 2026"}, {1, u"January 2027"}};
    for (const auto& [month, title] : months) {
        SCOPED_TRACE(month);
        const auto header = place(MCGIP_CALENDARHEADER, month);
        const auto body = place(MCGIP_CALENDARBODY, month);
        const auto whole = place(MCGIP_CALENDAR, month);
        ASSERT_TRUE(header && body && whole);
        EXPECT_TRUE(drawnAt(title, *header));
        EXPECT_EQ(header->bottom, body->top);
        EXPECT_EQ(header->top, whole->top);
        EXPECT_EQ(body->bottom, whole->bottom);
        // Weekday names on row -1, above the first week; the week starts on Sunday here.
        const auto sunday = place(MCGIP_CALENDARCELL, month, -1, 0);
        const auto saturday = place(MCGIP_CALENDARCELL, month, -1, 6);
        const auto firstWeek = place(MCGIP_CALENDARCELL, month, 0, 0);
        ASSERT_TRUE(sunday && saturday && firstWeek);
        EXPECT_TRUE(drawnAt(u"Sun", *sunday));
        EXPECT_TRUE(drawnAt(u"Sat", *saturday));
        EXPECT_EQ(sunday->bottom, firstWeek->top);
        EXPECT_GE(sunday->top, header->bottom);
    }
    // The first month's first week starts with 29 November.
    const auto firstCell = place(MCGIP_CALENDARCELL, 0, 0, 0);
    ASSERT_TRUE(firstCell);
    EXPECT_TRUE(drawnAt(u"29", *firstCell));
    // In order: a month past the two shown, a row past the sixth week, a row above the weekday
    // names, a column past the seventh, a negative month and a part with no case in GridInfo.
    const struct {
        DWORD part;
        int month, row, column;
    } refused[] = {{MCGIP_CALENDARHEADER, 2, 0, 0}, {MCGIP_CALENDARCELL, 0, 6, 0}, {MCGIP_CALENDARCELL, 0, -2, 0},
                   {MCGIP_CALENDARCELL, 0, 0, 7},   {MCGIP_CALENDARHEADER, -1, 0, 0}, {99, 0, 0, 0}};
    for (const auto& [part, month, row, column] : refused)
        EXPECT_FALSE(place(part, month, row, column)) << part << " " << month << " " << row << " " << column;
    MCGRIDINFO small{};
    // One byte short of the structure, with the flag set as needed, so that the size alone causes
    // the refusal.
    small.cbSize = sizeof(small) - 1;
    small.dwFlags = MCGIF_RECT;
    EXPECT_FALSE(SendMessageW(calendar, MCM_GETCALENDARGRIDINFO, 0, reinterpret_cast<LPARAM>(&small)));
}

} // namespace
} // namespace platform::testing
