/*
 * Lays the program's own look and behaviour over the system month calendar. Bold days start from
 * `RefreshDayState` or from the control's own request; both go through `DayStatesFor`, which
 * queries the store, and `ComputeDayStates`, which turns entries into one bit word per month.
 * Painting lets the control draw first and then covers its titles, weekday names and Today line at
 * the places the control reports. A press on a title opens the month list, timer ticks and
 * messages feed it, and the release closes it and moves the selection. `cSuspended` holds back
 * refreshes from the press until the release.
 */
#include "tessaro/ui/calendar/calendar_tolvane.h"

#include "platform/text/format.h"
#include "platform/ui/controls/calendar_dates.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/paint.h"
#include "platform/ui/kits/skin_kit.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/calendar/calendar_colors.h"
#include "tessaro/ui/calendar/item_window_host.h"
#include "tessaro/ui/framework/dialog_father.h"

#include <algorithm>

using tvnCalendar::LocalSeconds;

// The day-state request that the control sends to its parent is reflected back here, so the parent
// needs no handler for it. The right-button release goes to an empty handler and so never reaches
// the control.
BEGIN_MESSAGE_MAP(CCalendarTolvane, CMonthCalCtrl)
    ON_WM_SIZE()
    ON_WM_PAINT()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_MOUSEMOVE()
    ON_WM_RBUTTONUP()
    ON_WM_SHOWWINDOW()
    ON_WM_TIMER()
    ON_NOTIFY_REFLECT(MCN_GETDAYSTATE, &CCalendarTolvane::OnGetDayState)
END_MESSAGE_MAP()

namespace {

HSKINOBJECT Skin(void* object) {
    return static_cast<HSKINOBJECT>(object);
}

// Takes only the date, so the result is the midnight that begins that day.
LocalSeconds LocalOf(const SYSTEMTIME& time) {
    return tvnCalendar::MakeLocal(time.wYear, time.wMonth, time.wDay);
}

// Numbers months without a break over the years, so that subtracting two gives their distance:
// January 2010 is 24120 and February 2010 is 24121.
int MonthIndex(const LocalDateTime& date) {
    return date.year * 12 + date.month - 1;
}

constexpr char16_t MonthListClass[] = u"TolvaneMonthList";

void RegisterMonthListClass() {
    // The static initializer runs once per process, so later calls do not register the class
    // again. A failed registration is not retried; it shows when `OpenMonthList` cannot create its
    // window.
    static const bool registered = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        description.lpfnWndProc = DefWindowProcW;
        description.lpszClassName = MonthListClass;
        return RegisterClassExW(&description) != 0;
    }();
    (void)registered;
}

std::u16string DayText(const SYSTEMTIME& time) {
    return platform::Format(u"%d-%02d-%d", time.wDay, time.wMonth, time.wYear);
}

} // namespace

CCalendarTolvane::CCalendarTolvane() = default;

// The skin object is owned here and closed with the calendar. The font is only borrowed: `SetFont`
// stores the handle and nothing here deletes it.
CCalendarTolvane::~CCalendarTolvane() {
    if (cSkinObject)
        SkinCloseObject(Skin(cSkinObject));
}

BOOL CCalendarTolvane::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // The day-state style is added whatever the caller passes, because without it the control
    // neither asks for day states nor shows bold days.
    return CMonthCalCtrl::Create(style | MCS_DAYSTATE, rect, parent, id);
}

// Needs an existing window, since it sends settings to the control. It can run again after a skin
// change: the old skin object is closed before a new one is opened, and the colours are set
// afresh.
void CCalendarTolvane::Initialize() {
    SetMaxSelCount(168);
    SetMonthDelta(1);
    if (cSkinObject) {
        SkinCloseObject(Skin(cSkinObject));
        cSkinObject = nullptr;
    }
    if (SkinIsLoaded())
        cSkinObject = SkinOpenObject(u"TolvaneMonthCal");
    // The program's colours go in first as defaults. Below, a skin replaces only those it can
    // supply, so a colour the skin lacks keeps its default. `OnPaint` reads them all back from the
    // control.
    const CColorTolvane& colors = GetCalendarColors();
    SetColor(MCSC_BACKGROUND, colors.cBackground);
    SetColor(MCSC_MONTHBK, colors.cBackground);
    SetColor(MCSC_TEXT, colors.cText);
    SetColor(MCSC_TITLEBK, colors.cHighlight);
    SetColor(MCSC_TITLETEXT, colors.cText);
    if (cSkinObject) {
        COLORREF colour = 0;
        if (SkinGetColour(Skin(cSkinObject), u"HeaderTextColor", &colour))
            SetColor(MCSC_TITLETEXT, colour);
        if (SkinGetColour(Skin(cSkinObject), u"SelectedTextColor", &colour))
            SetColor(MCSC_TITLEBK, colour);
        if (SkinGetTextColour(Skin(cSkinObject), &colour))
            SetColor(MCSC_TEXT, colour);
        if (SkinGetBackgroundColour(Skin(cSkinObject), &colour)) {
            SetColor(MCSC_BACKGROUND, colour);
            SetColor(MCSC_MONTHBK, colour);
        }
    }
}

// Works on the given items alone, without window or store, so it can be tested by itself. `first`
// and `last` are midnights in local seconds, and the last word of the result belongs to the month
// of `last`.
std::vector<DWORD> CCalendarTolvane::ComputeDayStates(const tvnDB::SuperItemList& items, LocalSeconds first,
                                                      LocalSeconds last, int count,
                                                      const std::u16string& calendarFolderId) {
    // A negative count gives an empty result instead of a huge allocation.
    std::vector<DWORD> words(static_cast<std::size_t>(std::max(count, 0)), 0);
    const int lastMonth = MonthIndex(tvnCalendar::ToLocalDateTime(last));
    for (const tvnItem::CSuperItem& wrapper : items) {
        if (wrapper.GetIdParent() != calendarFolderId)
            continue;
        const auto* entry = dynamic_cast<const tvnItem::CCalendarItem*>(wrapper.GetItem());
        if (!entry)
            continue;
        const std::int64_t startUtc = entry->GetcDate1().Get();
        const std::int64_t endUtc = entry->GetcDate2().Get();
        if (endUtc <= 0 && startUtc <= 0)
            continue;
        LocalSeconds end = tvnCalendar::LocalFromUtc(endUtc);
        // An entry without a start is taken to begin one day before its end.
        LocalSeconds start = startUtc > 0 ? tvnCalendar::LocalFromUtc(startUtc) : end - tvnCalendar::SecondsPerDay;
        // An entry counts when it lies inside the range, starts in it, ends in it, or spans it
        // from before to after.
        const bool counts = (start >= first && end <= last) || (start >= first && start < last) ||
                            (end > first && end <= last) || (start < first && end > last);
        if (!counts)
            continue;
        DWORD state = 0;
        wrapper.GetcState(state);
        if (state == 4 || state == StateDeleted)
            continue;
        // An all-day entry ends at the midnight after its last day. One second less keeps that
        // next day plain: from the 5th at 0:00 to the 6th at 0:00 marks only the 5th.
        if (entry->GetcIsAllDayEvent())
            end -= 1;
        // Steps keep the start's time of day, so a day is marked only if that time is not past the
        // end. From 10:00 on the 5th to 09:00 on the 6th marks the 5th alone.
        for (LocalSeconds day = start; day <= end; day += tvnCalendar::SecondsPerDay) {
            const LocalDateTime date = tvnCalendar::ToLocalDateTime(day);
            // Counts back from the last word. With three words ending in March 2010 (24122), a day
            // in February (24121) gets 3 - 1 - 1 = 1. Days of a long entry that fall outside the
            // months asked for give an index out of range and are dropped.
            const int index = count - 1 - (lastMonth - MonthIndex(date));
            if (index >= 0 && index < count)
                words[static_cast<std::size_t>(index)] |= 1u << (date.day - 1);
        }
    }
    return words;
}

// Without a host or a store the item list stays empty, and the caller still gets `count` words,
// all zero.
std::vector<DWORD> CCalendarTolvane::DayStatesFor(const SYSTEMTIME& first, const SYSTEMTIME& last, int count) {
    IItemWindowHost* host = GetItemWindowHost();
    tvnDB::CDB* store = host ? host->MainStore() : nullptr;
    tvnDB::SuperItemList items;
    const LocalSeconds from = LocalOf(first);
    const LocalSeconds to = LocalOf(last);
    if (store) {
        // The store works in UTC, so the local bounds are converted. `to` is the midnight that
        // begins the last day; one day more carries the query through that day.
        store->GetClonedItemsList(items, Time64Value(tvnCalendar::UtcFromLocal(from)),
                                  Time64Value(tvnCalendar::UtcFromLocal(to + tvnCalendar::SecondsPerDay)));
    }
    TraceWrite(20, u"CCalendarTolvane::fInitDayState GetClonedItemsList SIZE : %d", static_cast<int>(items.size()));
    return ComputeDayStates(items, from, to, count, host ? host->CalendarFolderId() : std::u16string());
}

// Does nothing between a button press and its release; `OnLButtonUp` clears the flag and calls
// this again. The flag is also set during the work, so a nested call returns at once.
void CCalendarTolvane::RefreshDayState() {
    if (cSuspended || !m_hWnd)
        return;
    cSuspended = true;
    SYSTEMTIME first{};
    SYSTEMTIME last{};
    // This range includes the partly shown months before and after the full ones. `SetDayState`
    // expects exactly this number of words.
    const int count = GetMonthRange(&first, &last, GMR_DAYSTATE);
    TraceWrite(20, u"CCalendarTolvane::RefreshDayState lDStart:<%s> lDEnd<%s> lCount<%d>", DayText(first), DayText(last), count);
    std::vector<DWORD> words = DayStatesFor(first, last, count);
    if (!words.empty())
        SetDayState(count, words.data());
    cSuspended = false;
}

void CCalendarTolvane::OnGetDayState(NMHDR* header, LRESULT* result) {
    FillDayStates(*reinterpret_cast<NMDAYSTATE*>(header));
    *result = 0;
}

// Fills the buffer that comes with the request and never writes past its `cDayState` words.
void CCalendarTolvane::FillDayStates(NMDAYSTATE& request) {
    if (!request.prgDayState || request.cDayState <= 0)
        return;
    // Cleared first, so that months beyond the computed words show no bold days.
    std::fill(request.prgDayState, request.prgDayState + request.cDayState, 0u);
    SYSTEMTIME first{};
    SYSTEMTIME last{};
    const int count = GetMonthRange(&first, &last, GMR_DAYSTATE);
    const std::vector<DWORD> words = DayStatesFor(first, last, count);
    std::copy_n(words.begin(), std::min<std::size_t>(words.size(), static_cast<std::size_t>(request.cDayState)),
                request.prgDayState);
}

void CCalendarTolvane::OnToday() {
    SYSTEMTIME today{};
    GetToday(&today);
    SetSelRange(today, today);
}

// Shrinks the window to a whole number of months, one below the other. If a month needs 160 pixels
// and the height is 500, there are 3 rows and the window becomes 480 high.
void CCalendarTolvane::OnSize(UINT, int, int height) {
    Default();
    if (!GetParent())
        return;
    RECT minimum{};
    GetMinReqRect(&minimum);
    const int w = minimum.right - minimum.left;
    const int h = minimum.bottom - minimum.top;
    // An empty minimum size would make the division below divide by zero.
    if (w <= 0 || h <= 0)
        return;
    const int rows = std::max(1, height / h);
    RECT place{};
    GetWindowRect(&place);
    const int width = static_cast<int>(1.012 * w);
    // `SetWindowPos` causes another WM_SIZE and so another pass through here. The comparison ends
    // that, because the second pass finds the size already right.
    if (rows != cRows || place.right - place.left != width || place.bottom - place.top != rows * h) {
        cRows = rows;
        // Only the size: the place stays as the parent measures it (from its right when laid out right to left).
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, width, rows * h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

bool CCalendarTolvane::PartRect(DWORD part, int month, int row, int column, RECT& place) const {
    return GetCalendarPartRect(m_hWnd, part, month, row, column, place);
}

RECT CCalendarTolvane::TodayBand() const {
    RECT client{};
    GetClientRect(&client);
    // Over the control's own Today line, across the whole width.
    RECT footer{};
    if (PartRect(MCGIP_FOOTER, 0, 0, 0, footer))
        return RECT{client.left, footer.top, client.right, footer.bottom};
    // When the control reports no footer, the band is one text line plus 6 pixels at the bottom of
    // the client area.
    TEXTMETRICW metrics{};
    HDC dc = GetDC(m_hWnd);
    GetTextMetricsW(dc, &metrics);
    ReleaseDC(m_hWnd, dc);
    const int height = metrics.tmHeight + 6;
    return RECT{client.left, client.bottom - height, client.right, client.bottom};
}

// Painting, pressing and hovering all take the button from here, so the picture and the sensitive
// area stay the same.
RECT CCalendarTolvane::TodayButton() const {
    RECT band = TodayBand();
    band.left += 40;
    band.right -= 40;
    return band;
}

void CCalendarTolvane::OnPaint() {
    // The control paints itself first; the program paints its look over it.
    Default();
    // The control's own painting has already validated the window, so this draws through a plain
    // window DC and not through a second BeginPaint.
    HDC dc = GetDC(m_hWnd);
    CDC drawing;
    drawing.Attach(dc);
    HGDIOBJ oldFont = cFont ? SelectObject(dc, cFont) : nullptr;
    const COLORREF background = GetColor(MCSC_BACKGROUND);
    const COLORREF titleText = GetColor(MCSC_TITLETEXT);
    const COLORREF titleBack = GetColor(MCSC_TITLEBK);
    const COLORREF text = GetColor(MCSC_TEXT);
    SetBkMode(dc, TRANSPARENT);
    const RECT band = TodayBand();
    drawing.FillSolidRect(&band, background);
    RECT button = TodayButton();
    if (cSkinObject)
        SkinDrawImage(Skin(cSkinObject), dc, cOverToday ? u"ButtonToDay" : u"Header", &button);
    SetTextColor(dc, titleText);
    drawing.DrawText(CDialogFather::MessageText(336), &button, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    SYSTEMTIME first{};
    SYSTEMTIME last{};
    GetMonthRange(&first, &last, GMR_VISIBLE);
    const LocalizedDateNames names;
    const int language = GetLocalization().GetLanguage();
    const int firstDay = GetFirstDayOfWeek();
    const COLORREF monthBack = GetColor(MCSC_MONTHBK);
    // Every month the control shows, over the places the control itself drew it.
    RECT title{};
    // The control tells how many months there are: the loop ends at the first index for which it
    // has no title.
    for (int index = 0; PartRect(MCGIP_CALENDARHEADER, index, 0, 0, title); ++index) {
        drawing.FillSolidRect(&title, background);
        if (cSkinObject) {
            SkinDrawImage(Skin(cSkinObject), dc, u"Header", &title);
            const RECT previous{title.left + 5, title.top + 7, title.left + 28, title.top + 25};
            const RECT next{title.right - 28, title.top + 7, title.right - 5, title.top + 25};
            SkinDrawImage(Skin(cSkinObject), dc, u"PrevButton", &previous);
            SkinDrawImage(Skin(cSkinObject), dc, u"NextButton", &next);
        } else {
            drawing.FillSolidRect(&title, titleBack);
            // The strip covered the control's own arrows: they come back where the control has them.
            for (const auto& [part, direction] : {std::pair{MCGIP_PREV, DFCS_SCROLLLEFT}, std::pair{MCGIP_NEXT, DFCS_SCROLLRIGHT}}) {
                RECT arrow{};
                if (index == 0 && PartRect(part, 0, 0, 0, arrow))
                    DrawFrameControl(dc, &arrow, DFC_SCROLL, direction | DFCS_FLAT);
            }
        }
        // The month runs on past December and is folded back. With November 2009 first, index 2
        // gives 13, so the year becomes 2009 + 12 / 12 = 2010 and the month 12 % 12 + 1 = 1,
        // January.
        int month = first.wMonth + index;
        const int year = first.wYear + (month - 1) / 12;
        month = (month - 1) % 12 + 1;
        SetTextColor(dc, titleText);
        drawing.DrawText(names.GetMonthName(month) + platform::Format(u" %d", year), &title,
                         DT_CENTER | DT_BOTTOM | DT_SINGLELINE);
        // The weekday names in the language, from the control's first day of the week.
        SetTextColor(dc, text);
        RECT place{};
        // Row -1 is the line of weekday names above the days.
        for (int column = 0; column < 7 && PartRect(MCGIP_CALENDARCELL, index, -1, column, place); ++column) {
            // The control counts 0 Monday .. 6 Sunday; the names 0 Sunday .. 6 Saturday.
            std::u16string name = LocaleDayName(language, (firstDay + 1 + column) % 7);
            // Language 6 shows only the first letter of each name, the others the first three.
            name = name.substr(0, language == 6 ? 1 : 3);
            drawing.FillSolidRect(&place, monthBack);
            drawing.DrawText(name, &place, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    if (oldFont)
        SelectObject(dc, oldFont);
    // The DC came from `GetDC` and must go back through `ReleaseDC`, so `drawing` lets go of it
    // before its destructor runs.
    drawing.Detach();
    ReleaseDC(m_hWnd, dc);
}

// Starts the press-drag-release choice of a month. The month and year of the pressed title are
// kept, because `CloseMonthList` needs them to work out how far to scroll.
void CCalendarTolvane::OpenMonthList(POINT point, int month, int year) {
    cMonthList = std::make_unique<CFPSMiniCalendarListCtrl>();
    cMonthList->SetFont(cFont);
    cMonthList->SetMiddleMonthYear(month, year);
    cTitleMonth = month;
    cTitleYear = year;
    POINT screen = point;
    ClientToScreen(&screen);
    RegisterMonthListClass();
    // The small rectangle is only a start; `Position` places the list next. On failure the pointer
    // is cleared before any timer or capture begins, so the release is handled as a plain click.
    if (!cMonthList->CreateEx(0, MonthListClass, u"", WS_POPUP | WS_BORDER, RECT{0, 0, 10, 10}, this, 0)) {
        cMonthList.reset();
        return;
    }
    cMonthList->Position(screen);
    // Shown without being activated, so the focus stays where it was.
    cMonthList->ShowWindow(SW_SHOWNA);
    // The ticks let the list go on scrolling while the mouse is held still outside it, and the
    // capture brings moves and the release here even when they happen over the list or elsewhere.
    SetTimer(ListTimer, ListTimerPeriod);
    SetCapture();
    cTracking = true;
}

// Reads the choice before the list is destroyed, and does nothing when no list is open. All months
// are handled as year * 12 + month - 1, so differences work across years.
void CCalendarTolvane::CloseMonthList() {
    if (!cMonthList)
        return;
    KillTimer(ListTimer);
    const int chosen = cMonthList->GetSelectedYear() * 12 + cMonthList->GetSelectedMonth() - 1;
    const int pressed = cTitleYear * 12 + cTitleMonth - 1;
    SYSTEMTIME first{};
    SYSTEMTIME last{};
    GetMonthRange(&first, &last, GMR_VISIBLE);
    const int firstVisible = first.wYear * 12 + first.wMonth - 1;
    const int lastVisible = last.wYear * 12 + last.wMonth - 1;
    const auto firstOf = [](int index) {
        SYSTEMTIME time{};
        time.wYear = static_cast<WORD>(index / 12);
        time.wMonth = static_cast<WORD>(index % 12 + 1);
        time.wDay = 1;
        return time;
    };
    if (chosen != pressed) {
        // Bring the chosen month where the pressed title was.
        const int target = chosen < pressed ? chosen - (pressed - firstVisible) : chosen + (lastVisible - pressed);
        const SYSTEMTIME shown = firstOf(target);
        SetSelRange(shown, shown);
    }
    // The second selection leaves the first day of the chosen month selected. That month is
    // already visible by now, so the view stays.
    const SYSTEMTIME month = firstOf(chosen);
    SetSelRange(month, month);
    cMonthList->DestroyWindow();
    cMonthList.reset();
    cTracking = false;
    ReleaseCapture();
}

// Holds back day-state refreshes until the release. Presses on a title or on the Today button are
// not passed on, so the control's own reaction to them, such as its month menu, does not appear.
void CCalendarTolvane::OnLButtonDown(UINT, POINT point) {
    cSuspended = true;
    MCHITTESTINFO hit{};
    hit.cbSize = sizeof hit;
    hit.pt = point;
    const DWORD where = HitTest(&hit);
    if (where == MCHT_TITLEMONTH || where == MCHT_TITLEYEAR) {
        OpenMonthList(point, hit.st.wMonth, hit.st.wYear);
        return;
    }
    const RECT button = TodayButton();
    if (point.x >= button.left && point.x < button.right && point.y >= button.top && point.y < button.bottom) {
        RedrawWindow(&button);
        OnToday();
        return;
    }
    Default();
}

// The parent hears of the click before the list closes, so at that moment the selection is still
// the old one.
void CCalendarTolvane::OnLButtonUp(UINT, POINT point) {
    if (CWnd* parent = GetParent()) {
        NMHDR header{};
        header.hwndFrom = m_hWnd;
        header.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
        header.code = NM_CLICK;
        parent->SendMessage(WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
    }
    if (cMonthList)
        CloseMonthList();
    Default();
    const RECT button = TodayButton();
    if (point.x >= button.left && point.x < button.right && point.y >= button.top && point.y < button.bottom)
        RedrawWindow(&button);
    // Must be cleared before the refresh, which would otherwise return without doing anything.
    cSuspended = false;
    RefreshDayState();
}

void CCalendarTolvane::OnMouseMove(UINT flags, POINT point) {
    const RECT button = TodayButton();
    const bool over = point.x >= button.left && point.x < button.right && point.y >= button.top && point.y < button.bottom;
    // Repaints when the pointer enters or leaves the button, which changes its picture, and on
    // every move while the left button is down.
    if (over != cOverToday || (flags & MK_LBUTTON)) {
        cOverToday = over;
        Invalidate(FALSE);
    }
    Default();
}

// Runs on hiding as well as on showing, since the flag is not looked at.
void CCalendarTolvane::OnShowWindow(BOOL, UINT) {
    RefreshDayState();
    SkinRemoveWindowSkin(m_hWnd);
    Default();
}

void CCalendarTolvane::OnTimer(UINT_PTR id) {
    if (id == ListTimer && cMonthList) {
        // The list takes its ticks as messages, so one is made up for it. Other timers go on to
        // the control, which has its own.
        MSG tick{};
        tick.message = WM_TIMER;
        cMonthList->Track(tick);
        return;
    }
    Default();
}

// The open list sees each message before it is dispatched, but does not consume it: normal
// handling follows in any case.
BOOL CCalendarTolvane::PreTranslateMessage(MSG* message) {
    if (cMonthList)
        cMonthList->Track(*message);
    return CMonthCalCtrl::PreTranslateMessage(message);
}
