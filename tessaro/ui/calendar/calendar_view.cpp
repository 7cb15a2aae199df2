/*
 * Draws a range of days as a scrolling 24-hour grid under a header that stays in place, and turns
 * entries with start and end times into rectangles on it. The owner sets the range first, because
 * AddAppointment derives each entry's column from cFirstDay, then adds the entries and calls
 * LayoutAppointments, which gives banners their rows and fixes cHeaderHeight. Painting reads that
 * state, works out cDayWidth and hands the entries their rectangles. Vertical positions are
 * document coordinates, so whatever must stay in place adds the scroll position. A click searches
 * the same entries and sets cSelected, which points into cAppointments and owns nothing.
 */
#include "tessaro/ui/calendar/calendar_view.h"

#include "platform/text/format.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/mfc/cwin_app.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/ui/calendar/calendar_colors.h"

#include <algorithm>
#include <vector>

using namespace calendar_geometry;
using tvnCalendar::LocalSeconds;

// WM_PAINT goes to the inherited OnPaint, as this class supplies only OnDraw. WM_ERASEBKGND is
// answered with FALSE, so whatever OnDraw leaves unpainted keeps its old pixels.
BEGIN_MESSAGE_MAP(CCalendarView, CScrollView)
    ON_WM_CREATE()
    ON_WM_ERASEBKGND()
    ON_WM_PAINT()
    ON_WM_VSCROLL()
    ON_WM_LBUTTONDOWN()
    ON_WM_MOUSEWHEEL()
END_MESSAGE_MAP()

namespace {

void FillWith(HDC dc, const RECT& rect, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, &rect, brush);
    DeleteObject(brush);
}

void FramedFill(HDC dc, const RECT& rect, COLORREF colour, HPEN pen) {
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    // The brush has to leave the device context before it is deleted, because GDI does not delete
    // a selected object.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(brush);
}

// LineTo stops one pixel short of its end point, so a line to x 47 paints up to 46.
void Line(HDC dc, int x1, int y1, int x2, int y2) {
    MoveToEx(dc, x1, y1, nullptr);
    LineTo(dc, x2, y2);
}

// The day columns' titles: each weekday and date, the weekdays cut to three letters,
// or the dates alone, the longest form in which every title fits its column.
std::vector<std::u16string> DayTitles(CDC& dc, LocalSeconds first, int days, int width) {
    std::vector<std::u16string> dates;
    std::vector<std::u16string> weekdays;
    for (int j = 0; j < days; ++j) {
        const LocalSeconds day = first + j * tvnCalendar::SecondsPerDay;
        dates.push_back(GetLocalization().LocalizeDateFormat(tvnCalendar::ToLocalDateTime(day), true));
        // DayOfWeek counts one higher than the index LocaleDayName takes.
        weekdays.push_back(LocaleDayName(GetLocalization().GetLanguage(), tvnCalendar::DayOfWeek(day) - 1));
    }
    // With npos, substr keeps the whole name. One title that is too wide drops the form for every
    // column, so the header never mixes long and short names.
    for (const std::size_t letters : {std::u16string::npos, std::size_t{3}}) {
        std::vector<std::u16string> titles;
        for (int j = 0; j < days; ++j) {
            const std::u16string& weekday = weekdays[static_cast<std::size_t>(j)];
            std::u16string title = weekday.substr(0, letters) + u" " + dates[static_cast<std::size_t>(j)];
            // An empty weekday name fails both forms, which leaves the plain dates.
            if (weekday.empty() || dc.GetTextExtent(title).cx > width)
                break;
            titles.push_back(std::move(title));
        }
        if (static_cast<int>(titles.size()) == days)
            return titles;
    }
    return dates;
}

} // namespace

CCalendarView::CCalendarView() {
    cIcon = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(649), IMAGE_ICON, 16, 13, 0));
    cOtherIcon = static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(650), IMAGE_ICON, 16, 13, 0));
}

CCalendarView::~CCalendarView() {
    DeleteHourFonts();
    // The pens are made in OnCreate, so a view that never had a window still holds null handles
    // here.
    for (HPEN pen : {cShadowPen, cBlackPen, cNullPen}) {
        if (pen)
            DeleteObject(pen);
    }
}

int CCalendarView::OnCreate(LPCREATESTRUCTW) {
    // Returning -1 makes window creation fail, so nothing is set up until the default handling has
    // succeeded.
    if (Default() == -1)
        return -1;
    UpdateScrollSize();
    cShadowPen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    cBlackPen = CreatePen(PS_SOLID, 1, RGB(0, 0, 0));
    cNullPen = CreatePen(PS_NULL, 0, 0);
    // Posted rather than sent, so it is handled from the message loop once creation has finished.
    PostMessage(WM_INITIALUPDATE, 0, 0);
    return 0;
}

int CCalendarView::SetDateRange(LocalSeconds first, LocalSeconds end) {
    // The entries go even if the range is then refused, since their columns were counted from the
    // old first day.
    Reset();
    const std::int64_t days = tvnCalendar::WholeDays(first, end);
    RECT client{};
    GetViewRect(&client);
    // The test for less than one day comes first and also guards the division. Seven days need 751
    // pixels: (751 - 52 + 1) / 7 is 100, while 750 gives 99. Without a window the rectangle stays
    // zero and the range is refused.
    if (days < 1 || (client.right - TimeColumnWidth + 1) / days < MinimumDayWidth)
        return 0;
    cFirstDay = first;
    cEndDay = end;
    cDays = static_cast<int>(days);
    // Only the time of day matters to ScrollToTime, so the date is arbitrary; 07:00 scrolls to 840
    // * 7 / 24 = 245.
    ScrollToTime(tvnCalendar::MakeLocal(2000, 1, 1, 7, 0, 0));
    return 1;
}

void CCalendarView::AddAppointment(const std::u16string& text, const std::u16string& body, LocalSeconds start,
                                   LocalSeconds end, const std::u16string& itemId, bool allDay, int occurrenceKey,
                                   bool showIcon, bool alternateIcon) {
    auto appointment = std::make_unique<CAppointment>(cIcon, cOtherIcon);
    // The entry gets the font held at this moment, so SetAppointmentFont has to be called before
    // the entries are added.
    appointment->SetFont(cAppointmentFont);
    appointment->text = text;
    appointment->body = body;
    appointment->start = start;
    appointment->end = end;
    appointment->itemId = itemId;
    appointment->allDay = allDay ? 1 : 0;
    appointment->occurrenceKey = occurrenceKey;
    appointment->showIcon = showIcon;
    appointment->alternateIcon = alternateIcon;
    if (allDay) {
        // The end of an all-day entry is exclusive: from the 3rd to the 4th is one day.
        appointment->daySpan = static_cast<int>(tvnCalendar::WholeDays(start, end));
        appointment->dayColumn = static_cast<int>(tvnCalendar::WholeDays(cFirstDay, start));
    } else {
        const LocalSeconds day = tvnCalendar::DayStart(start);
        // A timed entry counts the day it ends in as well. From 22:00 on the 2nd to 02:00 on the
        // 4th, two whole days lie between the first midnight and the end, which makes a span of 3.
        appointment->daySpan = static_cast<int>(tvnCalendar::WholeDays(day, end)) + 1;
        appointment->dayColumn = static_cast<int>(tvnCalendar::WholeDays(cFirstDay, day));
    }
    // Timed boxes that overlap share a column side by side. The new entry's index is the number of
    // earlier entries it overlaps, and each of those counts one more sharer, so the result depends
    // on the order of adding. The new entry joins the list only afterwards and is not compared
    // with itself.
    if (!appointment->IsBanner()) {
        int overlapped = 0;
        for (auto& other : cAppointments) {
            if (appointment->Overlaps(other.get())) {
                ++other->overlapCount;
                ++overlapped;
            }
        }
        appointment->overlapIndex = overlapped;
        appointment->overlapCount = overlapped + 1;
    }
    cAppointments.push_back(std::move(appointment));
}

void CCalendarView::LayoutAppointments() {
    // At least one counter is kept, so that max_element below has an element to point to.
    std::vector<int> counters(static_cast<std::size_t>(std::max(cDays, 1)), 0);
    // Single all-day entries go first and stack from row 1 within their own column, in the order
    // they were added.
    for (auto& appointment : cAppointments) {
        if (appointment->allDay && appointment->daySpan <= 1 && appointment->dayColumn >= 0 &&
            appointment->dayColumn < cDays)
            appointment->bannerRow = ++counters[static_cast<std::size_t>(appointment->dayColumn)];
    }
    for (auto& appointment : cAppointments) {
        if (appointment->daySpan <= 1)
            continue;
        // Only the visible part of a longer entry takes up rows; one that lies wholly outside the
        // range is skipped and keeps its bannerRow.
        const int from = std::max(appointment->dayColumn, 0);
        const int to = std::min(appointment->dayColumn + appointment->daySpan, cDays) - 1;
        if (from > to)
            continue;
        // A longer entry needs the same row free in all its columns, so it goes one below the
        // fullest of them. If its columns hold 0, 2 and 0 rows, it gets row 3 and all three
        // counters become 3.
        int row = 0;
        for (int day = from; day <= to; ++day)
            row = std::max(row, counters[static_cast<std::size_t>(day)]);
        ++row;
        appointment->bannerRow = row;
        for (int day = from; day <= to; ++day)
            counters[static_cast<std::size_t>(day)] = row;
    }
    const int rows = *std::max_element(counters.begin(), counters.end());
    // Three rows give 24 + 8 + 66 = 98. The scroll size and the vertical place of every box depend
    // on this height, so the scroll size is updated straight after it.
    cHeaderHeight = DateStripHeight + 4 * BannerGap + 22 * rows;
    UpdateScrollSize();
    if (m_hWnd)
        UpdateWindow();
    // In MFC a code of 0 restores the wait cursor if one is in force, without changing its count.
    if (CWinApp* app = AfxGetApp())
        app->DoWaitCursor(0);
}

bool CCalendarView::RemoveAppointment(const std::u16string& itemId) {
    // Cleared before the search, because the erased entry may be the selected one and cSelected
    // would then dangle. The selection is lost even when no entry has this id.
    cSelected = nullptr;
    for (auto it = cAppointments.begin(); it != cAppointments.end(); ++it) {
        if ((*it)->itemId == itemId) {
            cAppointments.erase(it);
            return true;
        }
    }
    return false;
}

void CCalendarView::Reset() {
    cHeaderHeight = EmptyHeaderHeight;
    cAppointments.clear();
    cSelected = nullptr;
}

CAppointment* CCalendarView::AppointmentFromPoint(int x, int y) const {
    // Entries keep their boxes in document coordinates, while the point is relative to the window.
    // Where boxes lie on each other, the entry added first wins.
    const int scroll = m_hWnd ? GetScrollPosition().y : 0;
    for (const auto& appointment : cAppointments) {
        if (appointment->HitTest(x, y + scroll))
            return appointment.get();
    }
    return nullptr;
}

void CCalendarView::SelectAppointmentAt(int x, int y) {
    for (auto& appointment : cAppointments)
        appointment->selected = false;
    cSelected = AppointmentFromPoint(x, y);
    if (cSelected)
        cSelected->selected = true;
    if (m_hWnd) {
        Invalidate();
        UpdateWindow();
    }
}

void CCalendarView::UpdateScrollSize() {
    if (m_hWnd)
        SetScrollSizes(MM_TEXT, SIZE{0, cHeaderHeight + DayHeight + 1});
    // The hour fonts are made again by CreateHourFonts at the next paint.
    DeleteHourFonts();
    if (m_hWnd)
        Invalidate();
}

void CCalendarView::ScrollToTime(LocalSeconds time) {
    if (!m_hWnd)
        return;
    // The header height is left out on purpose of the sum: the header covers that much of the
    // view's top, so the wanted hour comes to lie directly below it.
    ScrollToPosition(POINT{0, static_cast<LONG>(DayHeight * tvnCalendar::DayFraction(time))});
    Invalidate();
}

// Gives the vertical extent by time of day alone, whatever the dates. An entry running past
// midnight can therefore have its bottom above its top; the height minimum leaves that case alone,
// and DayBars uses the two values for different days.
void CCalendarView::TimeSpan(const CAppointment& appointment, int& top, int& bottom) const {
    top = cHeaderHeight + static_cast<int>(DayHeight * tvnCalendar::DayFraction(appointment.start));
    bottom = cHeaderHeight + static_cast<int>(DayHeight * tvnCalendar::DayFraction(appointment.end));
    if (bottom - top >= 0 && bottom - top < MinimumBoxHeight)
        bottom = top + MinimumBoxHeight;
    // A midnight end has the day fraction 0, which would put it at the top of the grid; it belongs
    // at the last pixel of the day.
    if (tvnCalendar::DayFraction(appointment.end) == 0.0)
        bottom = cHeaderHeight + DayHeight - 1;
}

RECT CCalendarView::BoxRect(const CAppointment& appointment, int dayWidth) const {
    int top = 0;
    int bottom = 0;
    TimeSpan(appointment, top, bottom);
    const int x0 = TimeColumnWidth + dayWidth * appointment.dayColumn;
    // The gutter is taken off first. With a width of 100 and two sharers each gets 47 pixels and
    // fills 0.9 of them, which leaves a gap to the next box.
    const int subWidth = (dayWidth - Gutter) / std::max(appointment.overlapCount, 1);
    const int left = x0 + Gutter + appointment.overlapIndex * subWidth;
    const int right = static_cast<int>(left + 0.9 * subWidth);
    // From 23:59 to midnight both edges come out at 839 below the header, and the 5 pixels keep
    // the box visible.
    return RECT{left, top, right, bottom + (top == bottom ? 5 : 0)};
}

RECT CCalendarView::BannerRect(const CAppointment& appointment, int dayWidth, int scroll) const {
    const int x0 = TimeColumnWidth + dayWidth * appointment.dayColumn;
    // Rows are 22 pixels apart, a 20 pixel banner and its gap, and count from 1. Adding the scroll
    // position keeps them in the header.
    const int top = scroll + 28 + 22 * (appointment.bannerRow - 1);
    return RECT{x0 + 13, top, x0 + dayWidth - 5 + (appointment.daySpan - 1) * dayWidth, top + BannerRowHeight};
}

// Marks in the gutters which hours of each day a timed entry over several days covers: from its
// start on the first day, the whole height between, and down to its end on the last. The bars
// begin no higher than the lower edge of the header. Days outside the range get bars too, at
// positions beyond the columns.
std::vector<RECT> CCalendarView::DayBars(const CAppointment& appointment, int dayWidth, int scroll) const {
    std::vector<RECT> bars;
    if (appointment.allDay || appointment.daySpan <= 1)
        return bars;
    int top = 0;
    int bottom = 0;
    TimeSpan(appointment, top, bottom);
    const int H = cHeaderHeight;
    for (int i = 0; i < appointment.daySpan; ++i) {
        const int x0 = TimeColumnWidth + dayWidth * (appointment.dayColumn + i);
        if (i == 0)
            bars.push_back(RECT{x0, std::max(top, H + scroll), x0 + Gutter, H + DayHeight});
        else if (i == appointment.daySpan - 1)
            bars.push_back(RECT{x0, H + scroll, x0 + Gutter, bottom});
        else
            bars.push_back(RECT{x0, H + scroll, x0 + Gutter, H + DayHeight + scroll});
    }
    return bars;
}

void CCalendarView::CreateHourFonts(CDC* dc) {
    if (cLargeHourFont && cSmallHourFont)
        return;
    // Tries rising point sizes until "00" is at least as tall as wanted, and returns null if none
    // below 200 is. The caller owns the font; each rejected one is deselected and deleted.
    const auto fit = [dc](int wanted) {
        for (int points = 1; points < 200; ++points) {
            LOGFONTW font{};
            font.lfHeight = -points * 96 / 72;
            std::char_traits<char16_t>::copy(font.lfFaceName, u"Tahoma", 7);
            HFONT made = CreateFontIndirectW(&font);
            HGDIOBJ old = SelectObject(dc->GetSafeHdc(), made);
            const SIZE size = dc->GetTextExtent(u"00");
            SelectObject(dc->GetSafeHdc(), old);
            if (size.cy >= wanted)
                return made;
            DeleteObject(made);
        }
        return static_cast<HFONT>(nullptr);
    };
    if (!cLargeHourFont)
        cLargeHourFont = fit(static_cast<int>(HourHeight * 0.7));
    if (!cSmallHourFont)
        cSmallHourFont = fit(static_cast<int>(HourHeight * 0.4));
}

void CCalendarView::DeleteHourFonts() {
    if (cLargeHourFont)
        DeleteObject(cLargeHourFont);
    if (cSmallHourFont)
        DeleteObject(cSmallHourFont);
    cLargeHourFont = cSmallHourFont = nullptr;
}

void CCalendarView::DrawBackGround(CDC* dc, const RECT&, int scroll, int total) {
    HDC hdc = dc->GetSafeHdc();
    FramedFill(hdc, RECT{0, scroll, TimeColumnWidth, total}, 0xF5F5F5, cBlackPen);
    for (int j = 0; j < cDays; ++j) {
        const int x0 = TimeColumnWidth + cDayWidth * j;
        // The gutter is left out here, as OnDraw fills and frames it later.
        FillWith(hdc, RECT{x0 + Gutter, scroll + cHeaderHeight, x0 + cDayWidth, total}, RGB(255, 255, 255));
    }
}

void CCalendarView::DrawDivider(CDC* dc, int scroll, int) {
    CreateHourFonts(dc);
    HDC hdc = dc->GetSafeHdc();
    HGDIOBJ oldPen = SelectObject(hdc, cShadowPen);
    SetBkMode(hdc, TRANSPARENT);
    const int shortStart = static_cast<int>(TimeColumnWidth * 0.7 - 5);
    for (int i = 0; i < 48; ++i) {
        // Multiplying before halving keeps full hours exact: steps 1, 2 and 3 lie at 17, 35 and
        // 52.
        const int y = (i * HourHeight) / 2 + cHeaderHeight;
        // Lines above this edge would lie behind the header. Scrolled to 245, the first one drawn
        // is step 14, 07:00.
        if (y < cHeaderHeight + scroll)
            continue;
        if (i % 2 == 1) {
            Line(hdc, shortStart, y, 47, y);
        } else {
            Line(hdc, 0, y, 47, y);
            const int hour = i / 2;
            const std::u16string hourText =
                hour < 10 ? platform::Format(u"0%d", hour) : platform::Format(u"%d", hour);
            HGDIOBJ oldFont = cLargeHourFont ? SelectObject(hdc, cLargeHourFont) : nullptr;
            RECT large{0, y + 2, 28, y + HourHeight};
            dc->DrawText(hourText, &large, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
            if (cSmallHourFont)
                SelectObject(hdc, cSmallHourFont);
            RECT small{28, y + 2, 47, y + HourHeight};
            dc->DrawText(u"00", &small, DT_RIGHT | DT_TOP | DT_SINGLELINE);
            if (oldFont)
                SelectObject(hdc, oldFont);
        }
        for (int j = 0; j < cDays; ++j) {
            const int x0 = TimeColumnWidth + cDayWidth * j;
            Line(hdc, x0 + Gutter, y, x0 + cDayWidth, y);
        }
    }
    SelectObject(hdc, oldPen);
}

void CCalendarView::DrawHeaderBack(CDC* dc, const RECT& client, int scroll) {
    HDC hdc = dc->GetSafeHdc();
    FramedFill(hdc, RECT{TimeColumnWidth, scroll, client.right + 1, scroll + DateStripHeight}, 0xF5F5F5, cBlackPen);
    FillWith(hdc, RECT{TimeColumnWidth, scroll + DateStripHeight, client.right + 1, scroll + cHeaderHeight + 1},
             0xEBEBEB);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(hdc, cBlackPen);
    // The width passed is that of the text strip below: the column less its gutter and 3 pixels on
    // either side.
    const std::vector<std::u16string> titles = DayTitles(*dc, cFirstDay, cDays, cDayWidth - Gutter - 6);
    for (int j = 0; j < cDays; ++j) {
        const int x0 = TimeColumnWidth + cDayWidth * j;
        RECT strip{x0 + Gutter + 3, scroll + 3, x0 + cDayWidth - 3, scroll + DateStripHeight - 3};
        dc->DrawText(titles[static_cast<std::size_t>(j)], &strip, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (j > 0) {
            Line(hdc, x0 + 2, scroll + 3, x0 + 2, scroll + 21);
            Line(hdc, x0 + 2, scroll + 25, x0 + 2, scroll + cHeaderHeight - 1);
        }
    }
    SelectObject(hdc, oldPen);
}

// The order of painting matters: the grid and gutters first, then the timed boxes, then the header
// over whatever has scrolled beneath it, and the banners last, on top of the header. cDayWidth is
// set here, so it is 0 until the first paint.
void CCalendarView::OnDraw(CDC* dc) {
    // The days share the width beside the scroll bar, so the last is not drawn under it.
    RECT client{};
    GetViewRect(&client);
    const int scroll = GetScrollPosition().y;
    const int total = cHeaderHeight + DayHeight + 1;
    // The columns end at the bar: the one pixel the width rule counts past the view is its.
    cDayWidth = (client.right - TimeColumnWidth) / std::max(cDays, 1);
    DrawBackGround(dc, client, scroll, total);
    // The pixels the whole columns leave at the right: the view erases nothing itself.
    FillWith(dc->GetSafeHdc(), RECT{TimeColumnWidth + cDays * cDayWidth, scroll, client.right, total},
             RGB(255, 255, 255));
    DrawDivider(dc, scroll, total);
    HDC hdc = dc->GetSafeHdc();
    for (int j = 0; j < cDays; ++j) {
        const int x0 = TimeColumnWidth + cDayWidth * j;
        const RECT gutter{x0, scroll + cHeaderHeight, x0 + Gutter, total};
        FillWith(hdc, gutter, RGB(255, 255, 255));
        HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
        FrameRect(hdc, &gutter, black);
        DeleteObject(black);
    }
    for (auto& appointment : cAppointments) {
        if (appointment->IsBanner())
            continue;
        const RECT rect = BoxRect(*appointment, cDayWidth);
        if (rect.bottom > cHeaderHeight)
            appointment->Draw(dc, rect, {});
    }
    DrawHeaderBack(dc, client, scroll);
    for (auto& appointment : cAppointments) {
        if (!appointment->IsBanner())
            continue;
        RECT rect = BannerRect(*appointment, cDayWidth, scroll);
        // A banner in the first column starts at 65, so only one that begins before the range
        // reaches 52. Both flags are set on every paint, so a changed range or width leaves no old
        // ones behind.
        const bool left = rect.left <= TimeColumnWidth;
        const bool right = rect.right >= client.right;
        if (left)
            rect.left = TimeColumnWidth;
        if (right)
            rect.right = client.right;
        appointment->clippedLeft = left;
        appointment->clippedRight = right;
        appointment->Draw(dc, rect, DayBars(*appointment, cDayWidth, scroll));
        // The cut end is painted over in the header's colour after the entry has drawn itself.
        if (left)
            FillWith(hdc, RECT{TimeColumnWidth, rect.top, 64, rect.bottom}, 0xEBEBEB);
        if (right)
            FillWith(hdc, RECT{client.right - 6, rect.top, client.right, rect.bottom}, 0xEBEBEB);
    }
}

void CCalendarView::OnVScroll(UINT code, UINT position, CScrollBar* bar) {
    // The whole view is redrawn because the header keeps its place while the content moves.
    Invalidate();
    CScrollView::OnVScroll(code, position, bar);
}

void CCalendarView::OnLButtonDown(UINT, POINT point) {
    // A press on the scroll bar must not change the selection.
    if (PressOnBar(point))
        return;
    SelectAppointmentAt(point.x, point.y);
    Default();
}

BOOL CCalendarView::OnMouseWheel(UINT flags, short delta, POINT point) {
    RECT band{};
    GetViewRect(&band);
    // The band covers the header and 50 pixels below it, in window coordinates, so no scroll
    // position is added.
    band.bottom = cHeaderHeight + 50;
    InvalidateRect(&band);
    return CScrollView::OnMouseWheel(flags, delta, point);
}
