/*
 * Exercises the month calendar and date picker wrappers on live child windows, checking that what
 * is set through a wrapper can be read back from the control. A shared fixture fixes the clock,
 * creates a recording parent window and attaches a parent object to it, so that a control's
 * notifications travel through the parent back to the wrapper. The calendar test answers day state
 * requests in a subclass and compares the latest one with the displayed months. The picker test
 * switches between a date and no date, then opens the drop-down calendar from the keyboard.
 */
#include "platform/ui/mfc/cmonth_cal_ctrl.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using platform::testing::MessageLog;
using platform::testing::TestDriver;

// Noon UTC on 17 December 2026.
constexpr std::int64_t WrapperClockStart = 1797508800000;

// Leaves the time of day and wDayOfWeek at zero; a test that wants an hour sets it afterwards.
SYSTEMTIME Day(int year, int month, int day) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(year);
    time.wMonth = static_cast<WORD>(month);
    time.wDay = static_cast<WORD>(day);
    return time;
}

// The month calendar of the main window: day states, a run of days, reading
// the bold days the parent hands over.
class CalendarOfTheMainWindow : public CMonthCalCtrl {
public:
    // Start month and month count of each day state request, in order of arrival, so back() is the
    // latest one.
    std::vector<std::pair<WORD, int>> asked;

protected:
    // Day state requests are answered here and everything else goes to the base class. The header
    // is read after the WM_NOTIFY check has passed, because lParam need not point to an NMHDR for
    // other messages.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (message != WM_NOTIFY || header->code != MCN_GETDAYSTATE)
            return CMonthCalCtrl::OnChildNotify(message, wParam, lParam, result);
        const auto* request = reinterpret_cast<const NMDAYSTATE*>(lParam);
        asked.emplace_back(request->stStart.wMonth, request->cDayState);
        // The control supplies one entry per month, cDayState in total; zero means no bold days in
        // that month.
        for (int month = 0; month < request->cDayState; ++month)
            request->prgDayState[month] = 0;
        *result = 0;
        // TRUE marks the notification as handled, so the value in result is used as the reply.
        return TRUE;
    }
};

class CalendarWrappersTest : public ::testing::Test {
protected:
    CalendarWrappersTest() {
        // Set before a test creates its control, so that "today" is the same date on every run.
        platform::SetTimeSourceForTests([] { return WrapperClockStart; });
        parentWindow_ = platform::testing::CreateRecordingWindow(parentLog_, nullptr, WS_VISIBLE);
        // Through the parent's object, so notifications are reflected to the calendar.
        parent_.SubclassWindow(parentWindow_);
    }
    // Takes the parent object off the window while the handle is still valid, then destroys the
    // window, and restores the normal clock last.
    ~CalendarWrappersTest() override {
        parent_.UnsubclassWindow();
        DestroyWindow(parentWindow_);
        platform::SetTimeSourceForTests(nullptr);
    }

    // Declared first, so it is constructed before the log and the parent object and destroyed
    // after them.
    TestDriver driver_;
    MessageLog parentLog_;
    HWND parentWindow_ = nullptr;
    CWnd parent_;
};

TEST_F(CalendarWrappersTest, TheMonthCalendarReadsItsRunAndGivesItsDayStateRange) {
    CalendarOfTheMainWindow calendar;
    ASSERT_TRUE(calendar.Create(WS_CHILD | WS_VISIBLE | MCS_MULTISELECT | MCS_DAYSTATE, RECT{0, 0, 200, 400},
                                &parent_, 1300));
    // MCS_DAYSTATE makes the control ask for bold days during creation.
    ASSERT_FALSE(calendar.asked.empty());
    // The run selected below, 1 December to 15 January, is 31 + 15 = 46 days, so the maximum has
    // to be raised first.
    EXPECT_TRUE(calendar.SetMaxSelCount(168));
    EXPECT_EQ(calendar.GetMaxSelCount(), 168);
    calendar.SetMonthDelta(1);
    EXPECT_EQ(calendar.GetMonthDelta(), 1);
    EXPECT_TRUE(calendar.SetSelRange(Day(2026, 12, 1), Day(2027, 1, 15)));
    SYSTEMTIME first{};
    SYSTEMTIME last{};
    ASSERT_TRUE(calendar.GetSelRange(&first, &last));
    EXPECT_EQ(first.wMonth, 12);
    EXPECT_EQ(last.wDay, 15);

    // GMR_DAYSTATE also counts months that are partly shown, and first is overwritten with the
    // start of that range. Both must match the last request the control made.
    const int months = calendar.GetMonthRange(&first, &last, GMR_DAYSTATE);
    EXPECT_EQ(calendar.asked.back(), std::make_pair(first.wMonth, months));
    std::vector<MONTHDAYSTATE> states(static_cast<std::size_t>(months), 1U);
    EXPECT_TRUE(calendar.SetDayState(months, states.data()));
    RECT minimum{};
    ASSERT_TRUE(calendar.GetMinReqRect(&minimum));
    EXPECT_GT(minimum.bottom, 0);

    const COLORREF previous = calendar.SetColor(MCSC_TITLEBK, RGB(202, 213, 235));
    EXPECT_NE(previous, CLR_INVALID);
    EXPECT_EQ(calendar.GetColor(MCSC_TITLEBK), RGB(202, 213, 235));
    int before = -1;
    // FALSE says the previous first day still followed the locale; after this call
    // GetFirstDayOfWeek reports an explicit setting.
    EXPECT_FALSE(calendar.SetFirstDayOfWeek(0, &before));
    BOOL changed = FALSE;
    EXPECT_EQ(calendar.GetFirstDayOfWeek(&changed), 0);
    EXPECT_TRUE(changed);

    const SYSTEMTIME latest = Day(2027, 1, 10);
    // A null minimum leaves the lower end open, hence GDTR_MAX alone below. The selection ended on
    // 15 January, so the new maximum pulls its end back to the 10th.
    EXPECT_TRUE(calendar.SetRange(nullptr, &latest));
    SYSTEMTIME high{};
    EXPECT_EQ(calendar.GetRange(nullptr, &high), GDTR_MAX);
    EXPECT_EQ(high.wDay, 10);
    ASSERT_TRUE(calendar.GetSelRange(&first, &last));
    EXPECT_EQ(last.wDay, 10);
}

TEST_F(CalendarWrappersTest, TheDatePickerHoldsADateOrNone) {
    CDateTimeCtrl picker;
    // DTS_SHOWNONE is what permits the empty state set further down with a null time.
    ASSERT_TRUE(picker.Create(WS_CHILD | WS_VISIBLE | DTS_SHOWNONE, RECT{0, 0, 150, 22}, &parent_, 1065));
    ASSERT_TRUE(picker.SetFormat(u"dd/MM/yyyy "));
    SYSTEMTIME start = Day(2027, 1, 3);
    // The format shows no time, yet the hour must survive the round trip.
    start.wHour = 2;
    ASSERT_TRUE(picker.SetTime(&start));
    SYSTEMTIME read{};
    EXPECT_EQ(picker.GetTime(&read), static_cast<DWORD>(GDT_VALID));
    EXPECT_EQ(read.wHour, 2);
    EXPECT_EQ(read.wDayOfWeek, 0); // a Sunday
    EXPECT_TRUE(picker.SetTime(nullptr));
    EXPECT_EQ(picker.GetTime(&read), static_cast<DWORD>(GDT_NONE));

    const SYSTEMTIME earliest = Day(2027, 1, 1);
    EXPECT_TRUE(picker.SetRange(&earliest, nullptr));
    SYSTEMTIME low{};
    EXPECT_EQ(picker.GetRange(&low, nullptr), GDTR_MIN);
    // One day before the minimum, so the picker must refuse it.
    const SYSTEMTIME before = Day(2026, 12, 31);
    EXPECT_FALSE(picker.SetTime(&before));

    // The calendar window does not exist until the picker is dropped down; a colour set before
    // then has to be remembered and applied on opening.
    EXPECT_EQ(picker.GetMonthCalCtrl(), nullptr);
    picker.SetMonthCalColor(MCSC_MONTHBK, RGB(250, 250, 250));
    EXPECT_EQ(picker.GetMonthCalColor(MCSC_MONTHBK), RGB(250, 250, 250));
    picker.SetFocus();
    picker.SendMessage(WM_KEYDOWN, VK_F4, 0);
    HWND calendar = picker.GetMonthCalCtrl();
    ASSERT_NE(calendar, nullptr);
    // Asks the calendar window directly, which proves the colour reached it and not just the
    // picker.
    EXPECT_EQ(static_cast<COLORREF>(SendMessageW(calendar, MCM_GETCOLOR, MCSC_MONTHBK, 0)), RGB(250, 250, 250));
}

} // namespace
