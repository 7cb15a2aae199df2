/*
 * Draws a calendar entry and answers geometry questions about it. Draw picks the banner or the box
 * form, and both store their rectangle in box, which HitTest reads, so hits follow the last
 * drawing. The pen and brushes live as long as the object, and each form puts the DC's earlier pen
 * and brush back before it ends.
 */
#include "tessaro/ui/calendar/appointment.h"

#include "platform/text/format.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/gdi/icons.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/ui/calendar/calendar_colors.h"

namespace {

RECT Grown(RECT rect, int by) {
    return RECT{rect.left - by, rect.top - by, rect.right + by, rect.bottom + by};
}

std::u16string ClockText(tvnCalendar::LocalSeconds value) {
    const LocalDateTime parts = tvnCalendar::ToLocalDateTime(value);
    return platform::Format(u"%02d:%02d", parts.hour, parts.minute);
}

void FrameBlack(HDC dc, const RECT& rect) {
    HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
    FrameRect(dc, &rect, black);
    DeleteObject(black);
}

} // namespace

CAppointment::CAppointment(HICON icon, HICON otherIcon) : icon_(icon), otherIcon_(otherIcon) {
    const CColorTolvane& colors = GetCalendarColors();
    highlightBrush_ = CreateSolidBrush(colors.cHighlight);
    headerBrush_ = CreateSolidBrush(colors.cHeader);
    pen_ = CreatePen(PS_SOLID, 1, colors.cText);
}

// Frees only what the constructor created; the two icons came from outside and are left alone.
CAppointment::~CAppointment() {
    DeleteObject(highlightBrush_);
    DeleteObject(headerBrush_);
    DeleteObject(pen_);
}

// Negates the two ways of being apart, ending before or starting after. The comparisons are
// strict, so 9:00 to 10:00 and 10:00 to 11:00 are not apart and overlap.
bool CAppointment::Overlaps(const CAppointment* other) const {
    if (!other || other == this || IsBanner() || other->IsBanner())
        return false;
    return !(other->end < start || other->start > end);
}

// The box starts out empty and an empty box contains no point, so an entry that was never placed
// cannot be hit.
bool CAppointment::HitTest(int x, int y) const {
    return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

void CAppointment::Draw(CDC* dc, const RECT& rect, const std::vector<RECT>& tailRects) {
    HGDIOBJ previousFont = font ? SelectObject(dc->GetSafeHdc(), font) : nullptr;
    if (IsBanner())
        DrawBanner(dc, rect, tailRects);
    else
        DrawBox(dc, rect);
    if (previousFont)
        SelectObject(dc->GetSafeHdc(), previousFont);
}

void CAppointment::DrawIcon(CDC* dc, const RECT& rect) {
    if (!showIcon)
        return;
    HICON shown = alternateIcon ? otherIcon_ : icon_;
    if (shown)
        DrawIconEx(dc->GetSafeHdc(), rect.right - 20, rect.top + 3, shown, 14, 11, 0, nullptr, DI_NORMAL);
}

void CAppointment::DrawBox(CDC* dc, const RECT& r) {
    box = r;
    HDC hdc = dc->GetSafeHdc();
    HGDIOBJ oldPen = SelectObject(hdc, pen_);
    HGDIOBJ oldBrush = SelectObject(hdc, highlightBrush_);
    // The same shape one pixel larger goes underneath and leaves a thicker right and bottom edge;
    // a selected entry gets black frames instead.
    if (!selected)
        RoundRect(hdc, r.left, r.top, r.right + 1, r.bottom + 1, 8, 8);
    RoundRect(hdc, r.left, r.top, r.right, r.bottom, 8, 8);
    SetBkMode(hdc, TRANSPARENT);
    RECT textRect{r.left + 6 + 2, r.top + 2, r.right - 2, r.bottom - 2};
    // Text of a right-to-left language reads from the box's right edge.
    const UINT reading = GetLocalization().IsRightToLeft() ? DT_RIGHT | DT_RTLREADING : DT_LEFT;
    dc->DrawText(text, &textRect, DT_WORDBREAK | reading | DT_END_ELLIPSIS | DT_NOPREFIX | DT_EXPANDTABS);
    SelectObject(hdc, headerBrush_);
    // GDI leaves out the right bound, so the strip covers 7 pixels; the text starts at 8 to clear
    // it.
    Rectangle(hdc, r.left, r.top, r.left + 7, r.bottom);
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
    DrawIcon(dc, r);
    if (selected) {
        FrameBlack(hdc, Grown(r, -1));
        FrameBlack(hdc, r);
        FrameBlack(hdc, Grown(r, 1));
    }
}

void CAppointment::DrawBanner(CDC* dc, const RECT& r, const std::vector<RECT>& tailRects) {
    box = r;
    HDC hdc = dc->GetSafeHdc();
    HGDIOBJ oldPen = SelectObject(hdc, pen_);
    HGDIOBJ oldBrush = SelectObject(hdc, headerBrush_);
    // The tails go first so that the main rectangle covers them where they meet.
    for (const RECT& tail : tailRects)
        Rectangle(hdc, tail.left, tail.top, tail.right, tail.bottom);
    SelectObject(hdc, highlightBrush_);
    RoundRect(hdc, r.left, r.top, r.right, r.bottom, 4, 4);
    SelectObject(hdc, oldBrush);
    SelectObject(hdc, oldPen);
    if (selected) {
        FrameBlack(hdc, Grown(r, -1));
        FrameBlack(hdc, r);
    }
    DrawIcon(dc, r);
    SetBkMode(hdc, TRANSPARENT);
    RECT inner = Grown(r, -3);
    // A banner that is not all-day spans several days, so its ends show clock times. Each time
    // shown takes 35 pixels off the inner rectangle, which keeps the centred text clear of it; a
    // clipped end shows no time and gives up no room.
    if (!allDay) {
        if (!clippedLeft) {
            dc->DrawText(ClockText(start), &inner, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            inner.left += 35;
        }
        if (!clippedRight) {
            dc->DrawText(ClockText(end), &inner, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
            inner.right -= 35;
        }
    }
    const UINT reading = GetLocalization().IsRightToLeft() ? DT_RTLREADING : 0;
    dc->DrawText(text, &inner, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | reading);
    // The clip flags hold for one drawing only, so they must be set again before each Draw of a
    // clipped banner.
    clippedLeft = false;
    clippedRight = false;
}
