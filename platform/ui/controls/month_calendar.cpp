/*
 * Shows one or more months of days in a window and turns mouse, keys and MCM_ messages into a
 * selected day or run of days. Measure and the rectangle methods work out the geometry from the
 * font, style and client size; painting, hit testing and MCM_GETCALENDARGRIDINFO share them, so
 * drawing and clicking agree. The view hangs on first_, the first day of the first month shown,
 * which Scroll moves. Moves by the user go through UserMove, which checks the range, limits the
 * run and scrolls before Select stores the days and tells the parent.
 */
#include "platform/ui/controls/month_calendar.h"

#include "platform/ui/controls/flat_look.h"
#include "platform/ui/controls/list_rows.h"
#include "platform/ui/controls/rectangles.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/painting.h"
#include "platform/ui/core/window.h"
#include "platform/ui/gdi/font_metrics.h"
#include "platform/ui/gdi/gdi.h"

#include <algorithm>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr int MonthMargin = 4;
// Six weeks hold the longest case: GridStart puts up to 7 days of the month before in front, and 7
// + 31 = 38 days fit in the 42 cells.
constexpr int Weeks = 6;
constexpr int CellsPerMonth = Weeks * 7;


// A clock value that DayOf rejects gives a default Day, so callers have a day in either case.
Day TodayOfClock() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return DayOf(now).value_or(Day{});
}

std::u16string TitleOf(Day month) {
    const SYSTEMTIME time = SystemTimeOf(month);
    return MonthName(time.wMonth) + u" " + DecimalText(time.wYear);
}

std::u16string ShortDate(Day day) {
    const SYSTEMTIME time = SystemTimeOf(day);
    return DecimalText(time.wMonth) + u"/" + DecimalText(time.wDay) + u"/" + DecimalText(time.wYear);
}

bool ShiftPressed() {
    return GetKeyState(VK_SHIFT) < 0;
}

} // namespace

// Opens on the current month with today as a selection one day long. first_ has to stay the first
// day of a month, since the grid, the scrolling and Visible count from it.
MonthCalendar::MonthCalendar(HWND window) : Control(window) {
    today_ = TodayOfClock();
    first_ = FirstOfMonth(today_);
    selStart_ = selEnd_ = anchor_ = cursor_ = today_;
    const FlatColours colours = FlatColours::Current();
    // The MCSC_ constants index this array, as wParam does in MCM_SETCOLOR and MCM_GETCOLOR.
    // Selected and disabled days are drawn in the painter's own colours and do not follow it.
    colours_[MCSC_BACKGROUND] = colours.window;
    colours_[MCSC_TEXT] = colours.text;
    colours_[MCSC_TITLEBK] = colours.highlight;
    colours_[MCSC_TITLETEXT] = colours.highlightText;
    colours_[MCSC_MONTHBK] = colours.window;
    colours_[MCSC_TRAILINGTEXT] = colours.grayText;
}

// Worked out on each call and stored nowhere, so a new font or style needs no refresh here. With a
// line height of 16, a cell is 18 high, the title 24 and a month 24 + 18 * 7 + 8 = 158.
MonthCalendar::Layout MonthCalendar::Measure() const {
    const int line = LineHeight(Font());
    Layout layout{};
    // Wide enough for the longest weekday name with a little air.
    layout.cellWidth = std::max(line + 8, CurrentFontMetrics()->TextWidth(LogFont(), u"Wed") + 8);
    layout.cellHeight = line + 2;
    layout.titleHeight = line + 8;
    layout.monthWidth = 7 * layout.cellWidth + 2 * MonthMargin;
    layout.monthHeight = layout.titleHeight + layout.cellHeight * (Weeks + 1) + 2 * MonthMargin;
    // A height of zero makes the Today rectangle empty. PtInRect does not match an empty
    // rectangle, so HitTest needs no check of the style.
    layout.todayHeight = HasStyle(MCS_NOTODAY) ? 0 : line + 4;
    return layout;
}

// At least one, even in a window narrower than a month: MonthRect divides by this count, and the
// last month shown is used as an index.
int MonthCalendar::Columns() const {
    const RECT client = Client();
    return std::max(1, static_cast<int>(client.right - client.left) / Measure().monthWidth);
}

int MonthCalendar::Rows() const {
    const RECT client = Client();
    const Layout layout = Measure();
    // The Today line comes off the height before the division, because it sits below the last row
    // of months.
    return std::max(1, static_cast<int>(client.bottom - client.top - layout.todayHeight) / layout.monthHeight);
}

// Months run left to right, then down: with two columns, index 3 is the second month of the second
// row. Spare room stays at the right and the bottom.
RECT MonthCalendar::MonthRect(int index) const {
    const Layout layout = Measure();
    const int left = (index % Columns()) * layout.monthWidth;
    const int top = (index / Columns()) * layout.monthHeight;
    return RECT{left, top, left + layout.monthWidth, top + layout.monthHeight};
}

RECT MonthCalendar::TodayRect() const {
    const Layout layout = Measure();
    const int top = Rows() * layout.monthHeight;
    return RECT{0, top, Columns() * layout.monthWidth, top + layout.todayHeight};
}

RECT MonthCalendar::PrevButton() const {
    const RECT month = MonthRect(0);
    const int size = Measure().titleHeight - 4;
    return RECT{month.left + MonthMargin, month.top + 2, month.left + MonthMargin + size, month.top + 2 + size};
}

// The button sits on the last month of the top row, not on the last month shown. PaintMonth draws
// it along with that same month.
RECT MonthCalendar::NextButton() const {
    const RECT month = MonthRect(Columns() - 1);
    const int size = Measure().titleHeight - 4;
    return RECT{month.right - MonthMargin - size, month.top + 2, month.right - MonthMargin, month.top + 2 + size};
}

// Finds the day in the top left cell. With weeks starting on Sunday (6), January 2027 starts on a
// Friday (4), so lead is (4 - 6 + 7) % 7 = 5 and the grid starts on 27 December. Adding 7 keeps
// the remainder from being negative.
Day MonthCalendar::GridStart(int index) const {
    const Day month = FirstOfMonth(first_, index);
    const int lead = (WeekdayFromMonday(month) - firstDayOfWeek_ + 7) % 7;
    // A month starting on the first weekday still shows a week of the one before.
    return month - std::chrono::days{lead == 0 ? 7 : lead};
}

RECT MonthCalendar::CellRect(int index, int cell) const {
    const Layout layout = Measure();
    const RECT month = MonthRect(index);
    const int left = month.left + MonthMargin + (cell % 7) * layout.cellWidth;
    // The added 1 skips the row of weekday names: cell 9 lies in the third column of the second
    // week.
    const int top = month.top + layout.titleHeight + MonthMargin + (cell / 7 + 1) * layout.cellHeight;
    return RECT{left, top, left + layout.cellWidth, top + layout.cellHeight};
}

RECT MonthCalendar::NameRect(int index, int column) const {
    RECT name = CellRect(index, column);
    OffsetRect(&name, 0, -Measure().cellHeight);
    return name;
}

// Days before the month appear in the first month shown and days after it in the last, so a single
// month has both. With December to February in view, January's cells for late December stay blank
// and no day appears twice.
std::optional<Day> MonthCalendar::CellDay(int index, int cell) const {
    const Day day = GridStart(index) + std::chrono::days{cell};
    const int offset = MonthsBetween(FirstOfMonth(first_, index), day);
    if (offset < 0 && index != 0)
        return std::nullopt;
    if (offset > 0 && index != MonthsShown() - 1)
        return std::nullopt;
    return day;
}

MonthCalendar::Hit MonthCalendar::HitTest(POINT point) const {
    const RECT today = TodayRect();
    if (PtInRect(&today, point))
        return Hit{MCHT_TODAYLINK, std::nullopt};
    // The buttons are tried before the months because they lie inside a month's title, which would
    // otherwise claim the point.
    const RECT prev = PrevButton();
    if (PtInRect(&prev, point))
        return Hit{MCHT_TITLEBTNPREV, std::nullopt};
    const RECT next = NextButton();
    if (PtInRect(&next, point))
        return Hit{MCHT_TITLEBTNNEXT, std::nullopt};
    for (int index = 0; index < MonthsShown(); ++index) {
        const RECT month = MonthRect(index);
        if (PtInRect(&month, point))
            return HitInMonth(index, point);
    }
    return Hit{};
}

MonthCalendar::Hit MonthCalendar::HitInMonth(int index, POINT point) const {
    const Layout layout = Measure();
    const RECT month = MonthRect(index);
    const Day first = FirstOfMonth(first_, index);
    // The title is split by position, not by the drawn text: in a month 176 wide at the left edge,
    // x from 44 to 87 is the month and 88 to 131 the year. These hits carry the month's first day,
    // so a day in a Hit does not by itself mean a day cell.
    if (point.y < month.top + layout.titleHeight) {
        // The month's name stands left of the middle, the year right of it.
        const int middle = (month.left + month.right) / 2;
        const int reach = layout.monthWidth / 4;
        const UINT part = point.x >= middle - reach && point.x < middle   ? MCHT_TITLEMONTH
                          : point.x >= middle && point.x < middle + reach ? MCHT_TITLEYEAR
                                                                           : MCHT_TITLEBK;
        return Hit{part, first};
    }
    const RECT weekdays{month.left, month.top + layout.titleHeight + MonthMargin, month.right,
                        month.top + layout.titleHeight + MonthMargin + layout.cellHeight};
    if (PtInRect(&weekdays, point))
        return Hit{MCHT_CALENDARDAY, std::nullopt};
    for (int cell = 0; cell < CellsPerMonth; ++cell) {
        const RECT rect = CellRect(index, cell);
        if (!PtInRect(&rect, point))
            continue;
        const std::optional<Day> day = CellDay(index, cell);
        // A blank cell counts as background, like the margins beside the cells.
        if (!day)
            break;
        const int offset = MonthsBetween(first, *day);
        return Hit{offset < 0 ? MCHT_CALENDARDATEPREV : offset > 0 ? MCHT_CALENDARDATENEXT : MCHT_CALENDARDATE, day};
    }
    return Hit{MCHT_CALENDARBK, std::nullopt};
}

Day MonthCalendar::LastShown() const {
    return FirstOfMonth(first_, MonthsShown()) - std::chrono::days{1};
}

// Unlike LastShown, this takes in the neighbouring months' days at both ends. For December 2026
// alone it runs from 29 November to 9 January, three months. Both ends reach into a neighbour
// whatever the month, so the count is MonthsShown() + 2.
std::pair<Day, Day> MonthCalendar::DayStateRange(int* months) const {
    const Day start = GridStart(0);
    const Day end = GridStart(MonthsShown() - 1) + std::chrono::days{CellsPerMonth - 1};
    if (months != nullptr)
        *months = MonthsBetween(start, end) + 1;
    return {start, end};
}

// Days borrowed from a neighbouring month do not count as visible, so choosing one brings its
// month into view.
bool MonthCalendar::Visible(Day day) const {
    return day >= first_ && day <= LastShown();
}

void MonthCalendar::ShowDay(Day day) {
    if (Visible(day))
        return;
    // Moves by the fewest months that bring the day in. With December to February shown, a day in
    // April is 2 months past the last, so the view becomes February to April. An earlier day gives
    // a negative count.
    Scroll(day < first_ ? MonthsBetween(first_, day) : MonthsBetween(LastShown(), day));
}

void MonthCalendar::Scroll(int months) {
    Day first = FirstOfMonth(first_, months);
    // The range's ends stay in view: no scrolling past them.
    if (range_.max && first > *range_.max)
        first = FirstOfMonth(*range_.max);
    // A view that would end before the minimum is placed so that the minimum's month comes last:
    // with three months shown and a minimum in June, it starts in April.
    if (range_.min && FirstOfMonth(first, MonthsShown()) <= *range_.min)
        first = FirstOfMonth(*range_.min, 1 - MonthsShown());
    if (first == first_)
        return;
    first_ = first;
    RequestDayStates();
    Invalidate();
}

// Rebuilds dayStates_ with one word per month, keyed by the month's first day, which is how
// PaintMonth looks it up. The words start at zero, so months the parent leaves alone have no bold
// days.
void MonthCalendar::RequestDayStates() {
    if (!HasStyle(MCS_DAYSTATE))
        return;
    int count = 0;
    const Day start = FirstOfMonth(DayStateRange(&count).first);
    std::vector<MONTHDAYSTATE> states(static_cast<std::size_t>(count), 0);
    NMDAYSTATE request{};
    request.stStart = SystemTimeOf(start);
    request.cDayState = count;
    // The parent writes its answer straight into this vector, which must stay in place until the
    // words are read back below.
    request.prgDayState = states.data();
    NotifyParent(Window(), request.nmhdr, MCN_GETDAYSTATE);
    dayStates_.clear();
    for (int month = 0; month < count; ++month)
        dayStates_[FirstOfMonth(start, month)] = states[static_cast<std::size_t>(month)];
}

void MonthCalendar::NotifySelection(UINT code) {
    NMSELCHANGE change{};
    change.stSelStart = SystemTimeOf(selStart_);
    change.stSelEnd = SystemTimeOf(selEnd_);
    NotifyParent(Window(), change.nmhdr, code);
}

// The days are stored before the parent is told, so a handler that asks for the selection gets the
// new one. MCN_SELCHANGE needs a real change, while MCN_SELECT goes out even if the user picks the
// same day again.
void MonthCalendar::Select(Day start, Day end, bool user) {
    const bool changed = start != selStart_ || end != selEnd_;
    selStart_ = start;
    selEnd_ = end;
    Invalidate();
    if (changed)
        NotifySelection(MCN_SELCHANGE);
    if (user)
        NotifySelection(MCN_SELECT);
}

// anchor_ is the fixed end of a run and cursor_ the moving one. A day out of range is refused
// before either changes, so the selection stays whole and the parent hears nothing.
void MonthCalendar::UserMove(Day to, bool extend, bool done) {
    if (!InRange(to))
        return;
    if (!extend || !Multiple())
        anchor_ = to;
    // A run never grows past the maximum count: its far end follows the cursor.
    const std::chrono::days span{maxSelCount_ - 1};
    // With a maximum of 5 the span is 4: going from an anchor on the 11th to the 22nd passes the
    // 15th, so the anchor becomes the 18th and the run is the 18th to the 22nd.
    if (to > anchor_ + span)
        anchor_ = to - span;
    if (to < anchor_ - span)
        anchor_ = to + span;
    cursor_ = to;
    ShowDay(to);
    Select(std::min(anchor_, to), std::max(anchor_, to), done);
}

// Steps count from cursor_, the moving end of a run. The range is left to UserMove, and an empty
// result makes OnKeyDown ignore the key.
std::optional<Day> MonthCalendar::DayAfterKey(UINT key) const {
    using std::chrono::days;
    switch (key) {
    case VK_LEFT:
        return cursor_ - days{1};
    case VK_RIGHT:
        return cursor_ + days{1};
    case VK_UP:
        return cursor_ - days{7};
    case VK_DOWN:
        return cursor_ + days{7};
    case VK_PRIOR:
        return SameDayMonthsAway(cursor_, -1);
    case VK_NEXT:
        return SameDayMonthsAway(cursor_, 1);
    case VK_HOME:
        return FirstOfMonth(cursor_);
    case VK_END:
        return FirstOfMonth(cursor_, 1) - days{1};
    default:
        return std::nullopt;
    }
}

void MonthCalendar::OnKeyDown(UINT key) {
    // A key press is a finished choice and sends MCN_SELECT at once, unlike a mouse press on a
    // day.
    if (const std::optional<Day> to = DayAfterKey(key))
        UserMove(*to, ShiftPressed(), true);
}

void MonthCalendar::OnButtonDown(POINT point) {
    if (!HasStyle(WS_POPUP))
        SetFocus(Window());
    const Hit hit = HitTest(point);
    switch (hit.what) {
    case MCHT_TITLEBTNPREV:
        Scroll(-(monthDelta_ > 0 ? monthDelta_ : MonthsShown()));
        return;
    case MCHT_TITLEBTNNEXT:
        Scroll(monthDelta_ > 0 ? monthDelta_ : MonthsShown());
        return;
    case MCHT_TODAYLINK:
        // The choice is finished here: dragging_ stays false, so releasing the button sends
        // nothing more.
        UserMove(today_, false, true);
        return;
    case MCHT_CALENDARDATE:
    case MCHT_CALENDARDATEPREV:
    case MCHT_CALENDARDATENEXT:
        // Tested before the capture is taken, so that a refused day starts no drag and its release
        // sends no MCN_SELECT.
        if (!InRange(*hit.day))
            return;
        dragging_ = true;
        SetCapture(Window());
        UserMove(*hit.day, ShiftPressed(), false);
        return;
    default:
        return;
    }
}

LRESULT MonthCalendar::SetRange(DWORD flags, const SYSTEMTIME* limits) {
    const std::optional<DayRange> range = DayRange::FromLimits(flags, limits);
    if (!range)
        return FALSE;
    range_ = *range;
    // A selection outside the new range moves inside it.
    const Day start = range_.Clamped(selStart_);
    const Day end = range_.Clamped(selEnd_);
    // Both ends of the run move inside too, and before Select notifies the parent, so the next key
    // or Shift move starts from a day within the range.
    cursor_ = range_.Clamped(cursor_);
    anchor_ = range_.Clamped(anchor_);
    if (start != selStart_ || end != selEnd_)
        Select(start, end, false);
    Invalidate();
    return TRUE;
}

LRESULT MonthCalendar::MonthRange(DWORD which, SYSTEMTIME* range) const {
    int count = MonthsShown();
    Day start = first_;
    Day end = LastShown();
    if (which == GMR_DAYSTATE)
        std::tie(start, end) = DayStateRange(&count);
    if (range != nullptr) {
        range[0] = SystemTimeOf(start);
        range[1] = SystemTimeOf(end);
    }
    return count;
}

// count includes the two neighbouring months, so a calendar showing one month takes 3 words. They
// are copied, and the caller's array is not needed afterwards.
LRESULT MonthCalendar::SetDayState(int count, const MONTHDAYSTATE* states) {
    int months = 0;
    const Day start = FirstOfMonth(DayStateRange(&months).first);
    // The words cover exactly the months the control asks about.
    if (states == nullptr || count != months)
        return FALSE;
    dayStates_.clear();
    for (int month = 0; month < count; ++month)
        dayStates_[FirstOfMonth(start, month)] = states[month];
    Invalidate();
    return TRUE;
}

// Returns -1 for an unusable structure, apart from MCHT_NOWHERE for a point that hits nothing.
// info->st keeps its old value when the part has no day.
LRESULT MonthCalendar::OnHitTest(MCHITTESTINFO* info) const {
    if (info == nullptr || info->cbSize < sizeof(MCHITTESTINFO))
        return -1;
    const Hit hit = HitTest(info->pt);
    info->uHit = hit.what;
    if (hit.day)
        info->st = SystemTimeOf(*hit.day);
    return static_cast<LRESULT>(hit.what);
}

LRESULT MonthCalendar::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        RequestDayStates();
        return 0;
    case WM_SIZE:
    case WM_SETFONT: {
        // Both change how many months fit, and so the days to ask about.
        const LRESULT result = Control::Handle(message, wParam, lParam);
        RequestDayStates();
        Invalidate();
        return result;
    }
    case WM_GETDLGCODE:
        // Keeps a dialog from using the arrow keys to move between its controls.
        return DLGC_WANTARROWS;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Invalidate();
        return 0;
    case WM_LBUTTONDOWN:
        OnButtonDown(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        return 0;
    case WM_MOUSEMOVE: {
        if (!dragging_)
            return 0;
        const Hit hit = HitTest(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        // The mask accepts days of the month and of its neighbours, whose codes contain the
        // MCHT_CALENDARDATE bits, and drops title hits, which carry a day as well. Comparing with
        // cursor_ keeps movement within one cell from repeating the work.
        if (hit.day && (hit.what & MCHT_CALENDARDATE) == MCHT_CALENDARDATE && Multiple() && InRange(*hit.day) &&
            *hit.day != cursor_)
            UserMove(*hit.day, true, false);
        return 0;
    }
    case WM_LBUTTONUP:
        if (!dragging_)
            return 0;
        dragging_ = false;
        ReleaseCapture();
        // Last: a drop-down's owner may close the calendar on it.
        NotifySelection(MCN_SELECT);
        return 0;
    case WM_CAPTURECHANGED:
        // Losing the capture ends the drag with the run as it stands and without MCN_SELECT.
        // ReleaseCapture above leads here too, after dragging_ has been cleared.
        dragging_ = false;
        return 0;
    case WM_KEYDOWN:
        OnKeyDown(static_cast<UINT>(wParam));
        return 0;
    case MCM_GETCURSEL:
        if (Multiple() || lParam == 0)
            return FALSE;
        *reinterpret_cast<SYSTEMTIME*>(lParam) = SystemTimeOf(selStart_);
        return TRUE;
    case MCM_SETCURSEL: {
        const std::optional<Day> day =
            lParam != 0 ? DayOf(*reinterpret_cast<const SYSTEMTIME*>(lParam)) : std::nullopt;
        if (Multiple() || !day || !InRange(*day))
            return FALSE;
        anchor_ = cursor_ = *day;
        ShowDay(*day);
        Select(*day, *day, false);
        return TRUE;
    }
    case MCM_GETMAXSELCOUNT:
        return maxSelCount_;
    case MCM_SETMAXSELCOUNT:
        // A count below 1 would make the span in UserMove negative. A selection that is already
        // longer than the new count is left as it is.
        if (!Multiple() || static_cast<int>(wParam) < 1)
            return FALSE;
        maxSelCount_ = static_cast<int>(wParam);
        return TRUE;
    case MCM_GETSELRANGE: {
        auto* range = reinterpret_cast<SYSTEMTIME*>(lParam);
        if (!Multiple() || range == nullptr)
            return FALSE;
        range[0] = SystemTimeOf(selStart_);
        range[1] = SystemTimeOf(selEnd_);
        return TRUE;
    }
    case MCM_SETSELRANGE: {
        const auto* range = reinterpret_cast<const SYSTEMTIME*>(lParam);
        if (!Multiple() || range == nullptr)
            return FALSE;
        const std::optional<Day> start = DayOf(range[0]);
        const std::optional<Day> end = DayOf(range[1]);
        if (!start || !end || !InRange(*start) || !InRange(*end))
            return FALSE;
        const Day low = std::min(*start, *end);
        const Day high = std::max(*start, *end);
        // The difference is one less than the number of days: with a maximum of 7, 1 to 7 January
        // gives 6 and passes, 1 to 8 January gives 7 and is refused.
        if ((high - low).count() >= maxSelCount_)
            return FALSE;
        // The later day becomes the moving end, so Shift with a key changes the end of the run and
        // keeps its start.
        anchor_ = low;
        cursor_ = high;
        ShowDay(low);
        Select(low, high, false);
        return TRUE;
    }
    case MCM_GETMONTHRANGE:
        return MonthRange(static_cast<DWORD>(wParam), reinterpret_cast<SYSTEMTIME*>(lParam));
    case MCM_SETDAYSTATE:
        return SetDayState(static_cast<int>(wParam), reinterpret_cast<const MONTHDAYSTATE*>(lParam));
    case MCM_GETMINREQRECT: {
        if (lParam == 0)
            return FALSE;
        const Layout layout = Measure();
        *reinterpret_cast<RECT*>(lParam) = RECT{0, 0, layout.monthWidth, layout.monthHeight + layout.todayHeight};
        return TRUE;
    }
    case MCM_SETCOLOR: {
        if (wParam >= colours_.size())
            return static_cast<LRESULT>(CLR_INVALID);
        const COLORREF previous = colours_[wParam];
        colours_[wParam] = static_cast<COLORREF>(lParam);
        Invalidate();
        return static_cast<LRESULT>(previous);
    }
    case MCM_GETCOLOR:
        return wParam < colours_.size() ? static_cast<LRESULT>(colours_[wParam]) : static_cast<LRESULT>(CLR_INVALID);
    case MCM_SETTODAY: {
        // A null pointer goes back to the clock, while a date that DayOf rejects leaves today_
        // alone. The selection does not follow.
        const std::optional<Day> day =
            lParam != 0 ? DayOf(*reinterpret_cast<const SYSTEMTIME*>(lParam)) : std::optional<Day>(TodayOfClock());
        if (day)
            today_ = *day;
        Invalidate();
        return 0;
    }
    case MCM_GETTODAY:
        if (lParam == 0)
            return FALSE;
        *reinterpret_cast<SYSTEMTIME*>(lParam) = SystemTimeOf(today_);
        return TRUE;
    case MCM_HITTEST:
        return OnHitTest(reinterpret_cast<MCHITTESTINFO*>(lParam));
    case MCM_GETCALENDARGRIDINFO:
        return GridInfo(reinterpret_cast<MCGRIDINFO*>(lParam));
    case MCM_SETFIRSTDAYOFWEEK: {
        // The low word is the old first day, counted from Monday as 0, and the high word tells
        // whether a program has set it. It is built before the change; a value outside 0 to 6
        // changes nothing.
        const LRESULT previous = MAKELRESULT(static_cast<WORD>(firstDayOfWeek_), firstDaySet_ ? 1 : 0);
        if (lParam < 0 || lParam > 6)
            return previous;
        firstDayOfWeek_ = static_cast<int>(lParam);
        firstDaySet_ = true;
        RequestDayStates();
        Invalidate();
        return previous;
    }
    case MCM_GETFIRSTDAYOFWEEK:
        return MAKELRESULT(static_cast<WORD>(firstDayOfWeek_), firstDaySet_ ? 1 : 0);
    case MCM_GETRANGE:
        return lParam != 0 ? range_.ToLimits(reinterpret_cast<SYSTEMTIME*>(lParam)) : 0;
    case MCM_SETRANGE:
        return SetRange(static_cast<DWORD>(wParam), reinterpret_cast<const SYSTEMTIME*>(lParam));
    case MCM_GETMONTHDELTA:
        return monthDelta_ > 0 ? monthDelta_ : MonthsShown();
    case MCM_SETMONTHDELTA: {
        const LRESULT previous = monthDelta_;
        // Zero stands for a whole view, and negative values become zero. The reply is the stored
        // number, so it can be 0 where MCM_GETMONTHDELTA gives the months shown.
        monthDelta_ = std::max(0, static_cast<int>(wParam));
        return previous;
    }
    default:
        return Control::Handle(message, wParam, lParam);
    }
}

LRESULT MonthCalendar::GridInfo(MCGRIDINFO* info) const {
    if (info == nullptr || info->cbSize < sizeof(MCGRIDINFO) || (info->dwFlags & MCGIF_RECT) == 0)
        return FALSE;
    const bool aMonth = info->iCalendar >= 0 && info->iCalendar < MonthsShown();
    const Layout layout = Measure();
    RECT place{};
    switch (info->dwPart) {
    case MCGIP_CALENDARCONTROL:
        place = Client();
        break;
    case MCGIP_NEXT:
        place = NextButton();
        break;
    case MCGIP_PREV:
        place = PrevButton();
        break;
    case MCGIP_FOOTER:
        if (HasStyle(MCS_NOTODAY))
            return FALSE;
        place = TodayRect();
        break;
    case MCGIP_CALENDAR:
    case MCGIP_CALENDARHEADER:
    case MCGIP_CALENDARBODY: {
        if (!aMonth)
            return FALSE;
        place = MonthRect(info->iCalendar);
        const LONG titleBottom = place.top + layout.titleHeight;
        if (info->dwPart == MCGIP_CALENDARHEADER)
            place.bottom = titleBottom;
        else if (info->dwPart == MCGIP_CALENDARBODY)
            place.top = titleBottom;
        break;
    }
    case MCGIP_CALENDARROW:
    case MCGIP_CALENDARCELL: {
        // iCol matters for cells but not for rows. Row -1 is the line of weekday names, found by
        // NameRect; row 2, column 3 is cell 2 * 7 + 3 = 17.
        const bool aColumn = info->dwPart == MCGIP_CALENDARROW || (info->iCol >= 0 && info->iCol < 7);
        if (!aMonth || info->iRow < -1 || info->iRow >= Weeks || !aColumn)
            return FALSE;
        const int column = info->dwPart == MCGIP_CALENDARCELL ? info->iCol : 0;
        place = info->iRow < 0 ? NameRect(info->iCalendar, column) : CellRect(info->iCalendar, info->iRow * 7 + column);
        if (info->dwPart == MCGIP_CALENDARROW)
            place.right = place.left + 7 * layout.cellWidth;
        break;
    }
    default:
        return FALSE;
    }
    info->rc = place;
    return TRUE;
}

void MonthCalendar::PaintMonth(HDC dc, int index, HFONT bold) const {
    FlatPainter painter(dc);
    const Layout layout = Measure();
    const RECT month = MonthRect(index);
    const Day first = FirstOfMonth(first_, index);
    painter.Fill(month, colours_[MCSC_MONTHBK]);
    const RECT title{month.left, month.top, month.right, month.top + layout.titleHeight};
    painter.Fill(title, colours_[MCSC_TITLEBK]);
    painter.Text(title, TitleOf(first), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
                 colours_[MCSC_TITLETEXT]);
    if (index == 0)
        painter.ArrowButton(PrevButton(), DFCS_SCROLLLEFT, Enabled(), false);
    if (index == Columns() - 1)
        painter.ArrowButton(NextButton(), DFCS_SCROLLRIGHT, Enabled(), false);
    for (int column = 0; column < 7; ++column) {
        const RECT name = NameRect(index, column);
        // The calendar counts weekdays from Monday; the names from Sunday.
        painter.Text(name, WeekdayName(firstDayOfWeek_ + column + 1).substr(0, 3), DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                     colours_[MCSC_TEXT]);
    }
    const RECT rule{month.left + MonthMargin, CellRect(index, 0).top - 1, month.right - MonthMargin, CellRect(index, 0).top};
    painter.Fill(rule, painter.Colours().border);
    for (int cell = 0; cell < CellsPerMonth; ++cell) {
        const std::optional<Day> day = CellDay(index, cell);
        if (!day)
            continue;
        const RECT rect = CellRect(index, cell);
        const bool selected = *day >= selStart_ && *day <= selEnd_;
        // Later choices override earlier ones: the trailing colour for a neighbour's day, then
        // grey for a day out of range or a disabled control, then the highlight text colour for a
        // selected day.
        COLORREF colour = MonthsBetween(first, *day) != 0 ? colours_[MCSC_TRAILINGTEXT] : colours_[MCSC_TEXT];
        if (!InRange(*day) || !Enabled())
            colour = painter.Colours().grayText;
        if (selected) {
            painter.Fill(rect, painter.Colours().highlight);
            colour = painter.Colours().highlightText;
        }
        if (*day == today_ && !HasStyle(MCS_NOTODAYCIRCLE))
            painter.Frame(rect, colours_[MCSC_TITLEBK]);
        const auto state = dayStates_.find(FirstOfMonth(*day));
        // Bit 0 is the 1st, so the 5th is read with a shift of 4. The word is looked up by the
        // day's own month, since the edges of the grid hold days of other months.
        const bool isBold = state != dayStates_.end() && (state->second >> (DayOfMonth(*day) - 1) & 1U) != 0;
        HGDIOBJ previous = isBold ? SelectObject(dc, bold) : nullptr;
        painter.Text(rect, DecimalText(DayOfMonth(*day)), DT_CENTER | DT_VCENTER | DT_SINGLELINE, colour);
        if (isBold)
            SelectObject(dc, previous);
        if (*day == cursor_ && Focused())
            painter.Focus(rect);
    }
}

void MonthCalendar::Paint(HDC dc, const RECT& client) {
    FlatPainter painter(dc);
    painter.Fill(client, colours_[MCSC_BACKGROUND]);
    LOGFONTW description = LogFont();
    description.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirectW(&description);
    for (int index = 0; index < MonthsShown(); ++index)
        PaintMonth(dc, index, bold);
    // PaintMonth has put the earlier font back by now; a font must not be deleted while it is
    // selected in a device context.
    DeleteObject(bold);
    if (HasStyle(MCS_NOTODAY))
        return;
    painter.Text(TodayRect(), u"Today: " + ShortDate(today_), DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                 colours_[MCSC_TEXT]);
}

} // namespace platform

// Asks by message, so the caller needs just the window. GridInfo turns down a request without
// cbSize or MCGIF_RECT, and on failure place keeps its old value.
bool GetCalendarPartRect(HWND calendar, DWORD part, int month, int row, int column, RECT& place) {
    MCGRIDINFO info{};
    info.cbSize = sizeof(info);
    info.dwPart = part;
    info.dwFlags = MCGIF_RECT;
    info.iCalendar = month;
    info.iRow = row;
    info.iCol = column;
    if (!SendMessageW(calendar, MCM_GETCALENDARGRIDINFO, 0, reinterpret_cast<LPARAM>(&info)))
        return false;
    place = info.rc;
    return true;
}
