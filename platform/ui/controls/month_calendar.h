#pragma once

// "SysMonthCal32": months laid out in as many columns and rows as the window
// holds, each a title with the month and year, a row of weekdays and six
// weeks of days. The user selects a day (or, with MCS_MULTISELECT, a run of
// up to the maximum count of days, by dragging or with Shift) by mouse or
// keys; days outside the range the caller set are refused. The arrows scroll
// by the month delta. Notifications: MCN_SELCHANGE whenever the selection
// changes, MCN_SELECT when the user made it, MCN_GETDAYSTATE (MCS_DAYSTATE)
// when the months shown change, asking the parent for the bold days.
// A calendar made as a popup (a date-time picker's drop-down) never takes
// the focus; its owner hands it the keys.

#include "platform/ui/controls/calendar_dates.h"
#include "platform/ui/controls/calendar_messages.h"
#include "platform/ui/controls/control.h"

#include <array>
#include <map>
#include <optional>

namespace platform {

class MonthCalendar : public Control {
public:
    explicit MonthCalendar(HWND window);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    void Paint(HDC dc, const RECT& client) override;

private:
    struct Layout {
        int cellWidth;
        int cellHeight;
        int titleHeight;
        int monthWidth;
        int monthHeight;
        int todayHeight;
    };
    struct Hit {
        UINT what = MCHT_NOWHERE;
        std::optional<Day> day;
    };

    Layout Measure() const;
    int Columns() const;
    int Rows() const;
    int MonthsShown() const { return Columns() * Rows(); }
    RECT MonthRect(int index) const;
    RECT TodayRect() const;
    RECT PrevButton() const;
    RECT NextButton() const;
    Day GridStart(int index) const;
    RECT CellRect(int index, int cell) const;
    // The weekday name above a column of days.
    RECT NameRect(int index, int column) const;
    // The day a cell of a month shows; nothing for the blank cells of
    // neighbouring months between two months shown.
    std::optional<Day> CellDay(int index, int cell) const;
    Hit HitTest(POINT point) const;
    LRESULT GridInfo(MCGRIDINFO* info) const;
    Hit HitInMonth(int index, POINT point) const;

    bool Multiple() const { return HasStyle(MCS_MULTISELECT); }
    bool InRange(Day day) const { return range_.Contains(day); }
    Day LastShown() const;
    std::pair<Day, Day> DayStateRange(int* months) const;
    bool Visible(Day day) const;
    void ShowDay(Day day);
    void Scroll(int months);
    void RequestDayStates();
    // Sets the selection and tells the parent; `user` adds MCN_SELECT.
    void Select(Day start, Day end, bool user);
    void NotifySelection(UINT code);
    // Where the user moved to from `cursor_`, with Shift extending a run;
    // `done` tells the parent the choice is made (MCN_SELECT).
    void UserMove(Day to, bool extend, bool done);
    std::optional<Day> DayAfterKey(UINT key) const;

    LRESULT SetRange(DWORD flags, const SYSTEMTIME* limits);
    LRESULT MonthRange(DWORD which, SYSTEMTIME* range) const;
    LRESULT SetDayState(int count, const MONTHDAYSTATE* states);
    LRESULT OnHitTest(MCHITTESTINFO* info) const;
    void OnButtonDown(POINT point);
    void OnKeyDown(UINT key);

    void PaintMonth(HDC dc, int index, HFONT bold) const;

    Day first_;
    Day selStart_;
    Day selEnd_;
    Day anchor_;
    Day cursor_;
    Day today_;
    DayRange range_;
    int maxSelCount_ = 7;
    int monthDelta_ = 0;
    int firstDayOfWeek_ = 6;
    bool firstDaySet_ = false;
    bool dragging_ = false;
    std::map<Day, MONTHDAYSTATE> dayStates_;
    std::array<COLORREF, 6> colours_{};
};

} // namespace platform
