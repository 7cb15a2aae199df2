/*
 * Shows a short column of months around a middle month and turns the mouse position into the
 * selected month. The middle month and the item count determine every entry, so scrolling just
 * moves the middle. Position sizes and places the window; after that, Track passes mouse moves and
 * timer ticks to TrackAt, which scrolls, updates the selection and repaints. Painting and hit
 * testing share RowHeight, which keeps the drawn rows and the mouse rows in step.
 */
#include "tessaro/ui/calendar/mini_calendar_list.h"

#include "platform/text/format.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/gdi/paint.h"
#include "platform/ui/gdi/gdi.h"
#include "tessaro/ui/calendar/calendar_colors.h"
#include "tessaro/ui/calendar/calendar_time.h"

#include <algorithm>
#include <ctime>

namespace {

constexpr char16_t Sample[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

} // namespace

BEGIN_MESSAGE_MAP(CFPSMiniCalendarListCtrl, CWnd)
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CFPSMiniCalendarListCtrl::CFPSMiniCalendarListCtrl() {
    const LocalDateTime today = tvnCalendar::ToLocalDateTime(tvnCalendar::LocalFromUtc(std::time(nullptr)));
    cMiddleMonth = cSelectedMonth = today.month;
    cMiddleYear = cSelectedYear = today.year;
}

void CFPSMiniCalendarListCtrl::SetMiddleMonthYear(int month, int year) {
    if (month >= 1 && month <= 12)
        cMiddleMonth = month;
    if (year >= 100 && year <= 9999)
        cMiddleYear = year;
}

void CFPSMiniCalendarListCtrl::SetItemsPerPage(int count) {
    // An odd count gives a true middle: 7 entries are 3 before, the middle one and 3 after.
    if (count > 2 && count % 2 == 1)
        cItems = count;
}

void CFPSMiniCalendarListCtrl::EntryMonthYear(int index, int& month, int& year) const {
    // Counts months from year 0, so a change of year needs no special case: with January 2024 in
    // the middle of 7 entries, index 0 gives 24288 - 3 = 24285, which is year 2023 with remainder
    // 9, so October.
    const int total = cMiddleYear * 12 + (cMiddleMonth - 1) - cItems / 2 + index;
    year = total / 12;
    month = total % 12 + 1;
}

std::u16string CFPSMiniCalendarListCtrl::EntryText(int index) const {
    int month = 0;
    int year = 0;
    EntryMonthYear(index, month, year);
    return LocaleMonthName(GetLocalization().GetLanguage(), month) + platform::Format(u" %d", year);
}

int CFPSMiniCalendarListCtrl::RowHeight() const {
    if (!m_hWnd)
        return 16;
    HDC dc = GetDC(m_hWnd);
    HGDIOBJ old = cFont ? SelectObject(dc, cFont) : nullptr;
    CDC measure;
    measure.Attach(dc);
    // At least 1, because EntryUnder divides by this height.
    const int height = std::max<int>(1, measure.GetTextExtent(Sample).cy);
    measure.Detach();
    if (old)
        SelectObject(dc, old);
    ReleaseDC(m_hWnd, dc);
    return height;
}

void CFPSMiniCalendarListCtrl::Position(POINT mouse) {
    if (!m_hWnd)
        return;
    HDC dc = GetDC(m_hWnd);
    HGDIOBJ old = cFont ? SelectObject(dc, cFont) : nullptr;
    CDC measure;
    measure.Attach(dc);
    int widest = 0;
    for (int month = 1; month <= 12; ++month) {
        const std::u16string text = LocaleMonthName(GetLocalization().GetLanguage(), month) + u" 0000";
        widest = std::max<int>(widest, measure.GetTextExtent(text).cx);
    }
    measure.Detach();
    if (old)
        SelectObject(dc, old);
    ReleaseDC(m_hWnd, dc);
    // The 20 extra pixels leave room for the left inset of 10 in OnPaint and about as much on the
    // right. Clearing the lowest bit makes both sizes even, so their halves centre the window
    // exactly.
    const int width = (widest + 20) & ~1;
    const int height = (cItems * RowHeight() + 3) & ~1;
    MoveWindow(mouse.x - width / 2, mouse.y - height / 2, width, height);
    Invalidate();
    UpdateWindow();
}

int CFPSMiniCalendarListCtrl::EntryUnder(POINT mouse) const {
    RECT place{};
    GetWindowRect(&place);
    if (mouse.y < place.top)
        return 0;
    if (mouse.y >= place.bottom)
        return cItems - 1;
    const int index = (mouse.y - place.top) / RowHeight();
    // Position leaves two or three pixels below the last row: 7 rows of 16 take 112 of a height of
    // 114, so an offset of 112 gives index 7, which is no entry.
    return index < cItems ? index : -1;
}

void CFPSMiniCalendarListCtrl::MoveMiddle(int months) {
    const int step = months < 0 ? -1 : 1;
    for (int i = 0; i != months; i += step) {
        // Stops once the middle is in the border year: from January 101 one step back reaches
        // December 100, and the next is refused.
        if ((step < 0 && cMiddleYear == 100) || (step > 0 && cMiddleYear == 9999))
            return;
        int month = cMiddleMonth + step;
        int year = cMiddleYear;
        if (month < 1) {
            month = 12;
            --year;
        } else if (month > 12) {
            month = 1;
            ++year;
        }
        cMiddleMonth = month;
        cMiddleYear = year;
    }
}

void CFPSMiniCalendarListCtrl::TrackAt(POINT mouse) {
    RECT place{};
    GetWindowRect(&place);
    if (mouse.y < place.top) {
        // More than 15 pixels outside, the counter fills in 5 calls instead of 10 and the list
        // then moves two months instead of one.
        const int step = place.top - mouse.y > 15 ? 2 : 1;
        cDownCounter = 0;
        cUpCounter += step;
        if (cUpCounter >= 10) {
            MoveMiddle(-step);
            cUpCounter = 0;
        }
    } else if (mouse.y >= place.bottom) {
        const int step = mouse.y - place.bottom > 15 ? 2 : 1;
        cUpCounter = 0;
        cDownCounter += step;
        if (cDownCounter >= 10) {
            MoveMiddle(step);
            cDownCounter = 0;
        }
    } else {
        cUpCounter = cDownCounter = 0;
    }
    // Looked up after the scrolling, so that a month just scrolled in at the edge becomes the
    // selection; -1 keeps the previous one.
    const int under = EntryUnder(mouse);
    if (under >= 0)
        EntryMonthYear(under, cSelectedMonth, cSelectedYear);
    Invalidate();
    UpdateWindow();
}

void CFPSMiniCalendarListCtrl::Track(const MSG& message) {
    if (message.message != WM_MOUSEMOVE && message.message != WM_TIMER)
        return;
    POINT mouse{};
    // The cursor is asked for directly, as a timer tick carries no position. The ticks keep the
    // list scrolling while the mouse rests outside it.
    GetCursorPos(&mouse);
    TrackAt(mouse);
}

void CFPSMiniCalendarListCtrl::OnPaint() {
    PAINTSTRUCT paint{};
    HDC dc = BeginPaint(m_hWnd, &paint);
    RECT client{};
    GetClientRect(&client);
    HGDIOBJ old = cFont ? SelectObject(dc, cFont) : nullptr;
    CDC drawing;
    drawing.Attach(dc);
    // Covers the whole client area, since OnEraseBkgnd paints nothing.
    drawing.FillSolidRect(&client, cBackColour);
    const int row = RowHeight();
    const int sampleWidth = drawing.GetTextExtent(Sample).cx;
    POINT mouse{};
    GetCursorPos(&mouse);
    // The highlight follows the cursor at the moment of painting, not the stored selection; with
    // -1 no row is highlighted.
    const int under = EntryUnder(mouse);
    SetBkMode(dc, TRANSPARENT);
    for (int i = 0; i < cItems; ++i) {
        RECT line{10, i * row, 10 + sampleWidth, (i + 1) * row};
        const bool highlighted = i == under;
        if (highlighted) {
            drawing.FillSolidRect(0, line.top, client.right, row, cTextColour);
            SetTextColor(dc, cBackColour);
        } else {
            SetTextColor(dc, cTextColour);
        }
        drawing.DrawText(EntryText(i), &line, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
    }
    drawing.Detach();
    if (old)
        SelectObject(dc, old);
    EndPaint(m_hWnd, &paint);
}
