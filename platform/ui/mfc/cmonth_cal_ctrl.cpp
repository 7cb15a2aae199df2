/*
 * Turns method calls into MCM_ and DTM_ messages for the month calendar and the date-time picker.
 * The objects keep no dates or colours of their own: the control holds them, so its window must
 * exist before the other methods are of use. Structures travel as pointers in lParam and need to
 * last only until SendMessage returns. Both classes share the helpers for setting and reading a
 * range, differing only in the message sent.
 */
#include "platform/ui/mfc/cmonth_cal_ctrl.h"

#include "platform/ui/core/message_queue.h"


namespace {

// Drops const on the way to an integer. The control writes through the pointer for the GET
// messages, so those must be given a writable object.
LPARAM Pointer(const void* value) {
    return reinterpret_cast<LPARAM>(value);
}

// Either output may be null when the caller wants only one end.
void SplitPair(const SYSTEMTIME (&pair)[2], SYSTEMTIME* first, SYSTEMTIME* last) {
    if (first != nullptr)
        *first = pair[0];
    if (last != nullptr)
        *last = pair[1];
}

// MCM_SETRANGE and DTM_SETRANGE: an end left null stays open.
BOOL SendRange(HWND control, UINT message, const SYSTEMTIME* minimum, const SYSTEMTIME* maximum) {
    // The flags tell the control which entries count. With only a minimum, flags is GDTR_MIN and
    // limits[1] stays zero and unused; with both ends it is GDTR_MIN | GDTR_MAX.
    SYSTEMTIME limits[2]{};
    DWORD flags = 0;
    if (minimum != nullptr) {
        limits[0] = *minimum;
        flags |= GDTR_MIN;
    }
    if (maximum != nullptr) {
        limits[1] = *maximum;
        flags |= GDTR_MAX;
    }
    return static_cast<BOOL>(SendMessageW(control, message, flags, Pointer(limits)));
}

// MCM_GETRANGE and DTM_GETRANGE.
DWORD ReadRange(HWND control, UINT message, SYSTEMTIME* minimum, SYSTEMTIME* maximum) {
    SYSTEMTIME limits[2]{};
    const auto flags = static_cast<DWORD>(SendMessageW(control, message, 0, Pointer(limits)));
    // Both entries are copied whatever the flags say, so a caller must test GDTR_MIN and GDTR_MAX
    // before using a date.
    SplitPair(limits, minimum, maximum);
    return flags;
}

} // namespace

BOOL CMonthCalCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(MONTHCAL_CLASSW, nullptr, style, rect, parent, id);
}

BOOL CMonthCalCtrl::GetCurSel(SYSTEMTIME* time) const {
    // Fails on a calendar with MCS_MULTISELECT, where GetSelRange is the call to use.
    return static_cast<BOOL>(SendMessageW(m_hWnd, MCM_GETCURSEL, 0, Pointer(time)));
}

BOOL CMonthCalCtrl::SetCurSel(const SYSTEMTIME& time) {
    return static_cast<BOOL>(SendMessage(MCM_SETCURSEL, 0, Pointer(&time)));
}

BOOL CMonthCalCtrl::GetSelRange(SYSTEMTIME* first, SYSTEMTIME* last) const {
    SYSTEMTIME range[2]{};
    // Reads into a local pair, so the caller's outputs stay untouched on failure and either may be
    // null.
    if (!SendMessageW(m_hWnd, MCM_GETSELRANGE, 0, Pointer(range)))
        return FALSE;
    SplitPair(range, first, last);
    return TRUE;
}

BOOL CMonthCalCtrl::SetSelRange(const SYSTEMTIME& first, const SYSTEMTIME& last) {
    // The message takes one pointer to two dates in a row, first then last.
    const SYSTEMTIME range[2] = {first, last};
    return static_cast<BOOL>(SendMessage(MCM_SETSELRANGE, 0, Pointer(range)));
}

int CMonthCalCtrl::GetMaxSelCount() const {
    return static_cast<int>(SendMessageW(m_hWnd, MCM_GETMAXSELCOUNT, 0, 0));
}

BOOL CMonthCalCtrl::SetMaxSelCount(int count) {
    // Works only on a calendar made with MCS_MULTISELECT.
    return static_cast<BOOL>(SendMessage(MCM_SETMAXSELCOUNT, static_cast<WPARAM>(count)));
}

int CMonthCalCtrl::GetMonthDelta() const {
    return static_cast<int>(SendMessageW(m_hWnd, MCM_GETMONTHDELTA, 0, 0));
}

int CMonthCalCtrl::SetMonthDelta(int delta) {
    // Answers the previous delta, not success.
    return static_cast<int>(SendMessage(MCM_SETMONTHDELTA, static_cast<WPARAM>(delta)));
}

int CMonthCalCtrl::GetMonthRange(SYSTEMTIME* first, SYSTEMTIME* last, DWORD which) const {
    SYSTEMTIME range[2]{};
    // A calendar showing one month typically answers 1 for GMR_VISIBLE and 3 for GMR_DAYSTATE, as
    // days of the months before and after fill the grid.
    const auto count = static_cast<int>(SendMessageW(m_hWnd, MCM_GETMONTHRANGE, which, Pointer(range)));
    SplitPair(range, first, last);
    return count;
}

BOOL CMonthCalCtrl::SetDayState(int months, LPMONTHDAYSTATE states) {
    // `states` must hold `months` entries, as many as GetMonthRange counts with GMR_DAYSTATE. In
    // each, bit 0 stands for day 1, and a set bit shows that day in bold.
    return static_cast<BOOL>(SendMessage(MCM_SETDAYSTATE, static_cast<WPARAM>(months), Pointer(states)));
}

BOOL CMonthCalCtrl::GetMinReqRect(RECT* rect) const {
    return static_cast<BOOL>(SendMessageW(m_hWnd, MCM_GETMINREQRECT, 0, Pointer(rect)));
}

COLORREF CMonthCalCtrl::SetColor(int region, COLORREF colour) {
    // Answers the colour the region had before.
    return static_cast<COLORREF>(SendMessage(MCM_SETCOLOR, static_cast<WPARAM>(region), static_cast<LPARAM>(colour)));
}

COLORREF CMonthCalCtrl::GetColor(int region) const {
    return static_cast<COLORREF>(SendMessageW(m_hWnd, MCM_GETCOLOR, static_cast<WPARAM>(region), 0));
}

BOOL CMonthCalCtrl::GetToday(SYSTEMTIME* time) const {
    return static_cast<BOOL>(SendMessageW(m_hWnd, MCM_GETTODAY, 0, Pointer(time)));
}

void CMonthCalCtrl::SetToday(const SYSTEMTIME* time) {
    // Null puts the control back to its default current date.
    SendMessage(MCM_SETTODAY, 0, Pointer(time));
}

DWORD CMonthCalCtrl::HitTest(PMCHITTESTINFO info) {
    // The caller sets cbSize and the point first; the control fills in the rest.
    return static_cast<DWORD>(SendMessage(MCM_HITTEST, 0, Pointer(info)));
}

int CMonthCalCtrl::GetFirstDayOfWeek(BOOL* changed) const {
    // One answer carries two values: 0x00010006 gives day 6 (Sunday) with `changed` TRUE.
    const LRESULT answer = SendMessageW(m_hWnd, MCM_GETFIRSTDAYOFWEEK, 0, 0);
    if (changed != nullptr)
        *changed = HIWORD(answer) != 0 ? TRUE : FALSE;
    return LOWORD(answer);
}

BOOL CMonthCalCtrl::SetFirstDayOfWeek(int day, int* previous) {
    const LRESULT answer = SendMessage(MCM_SETFIRSTDAYOFWEEK, 0, day);
    if (previous != nullptr)
        *previous = LOWORD(answer);
    // This is the high word of the answer, not a sign of success: 0x00000006 gives a previous day
    // of 6 and FALSE.
    return HIWORD(answer) != 0 ? TRUE : FALSE;
}

BOOL CMonthCalCtrl::SetRange(const SYSTEMTIME* minimum, const SYSTEMTIME* maximum) {
    return SendRange(m_hWnd, MCM_SETRANGE, minimum, maximum);
}

DWORD CMonthCalCtrl::GetRange(SYSTEMTIME* minimum, SYSTEMTIME* maximum) const {
    return ReadRange(m_hWnd, MCM_GETRANGE, minimum, maximum);
}

BOOL CDateTimeCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create(DATETIMEPICK_CLASSW, nullptr, style, rect, parent, id);
}

DWORD CDateTimeCtrl::GetTime(SYSTEMTIME* time) const {
    // GDT_VALID is 0, so compare with the constants; a plain truth test would read backwards.
    return static_cast<DWORD>(SendMessageW(m_hWnd, DTM_GETSYSTEMTIME, 0, Pointer(time)));
}

BOOL CDateTimeCtrl::SetTime(const SYSTEMTIME* time) {
    // wParam says whether there is a date at all; with GDT_NONE the null pointer is not read.
    return static_cast<BOOL>(
        SendMessage(DTM_SETSYSTEMTIME, static_cast<WPARAM>(time != nullptr ? GDT_VALID : GDT_NONE), Pointer(time)));
}

BOOL CDateTimeCtrl::SetFormat(LPCWSTR format) {
    // A null format brings back the one chosen by the control's style.
    return static_cast<BOOL>(SendMessage(DTM_SETFORMATW, 0, Pointer(format)));
}

BOOL CDateTimeCtrl::SetRange(const SYSTEMTIME* minimum, const SYSTEMTIME* maximum) {
    return SendRange(m_hWnd, DTM_SETRANGE, minimum, maximum);
}

DWORD CDateTimeCtrl::GetRange(SYSTEMTIME* minimum, SYSTEMTIME* maximum) const {
    return ReadRange(m_hWnd, DTM_GETRANGE, minimum, maximum);
}

HWND CDateTimeCtrl::GetMonthCalCtrl() const {
    // The calendar belongs to the picker and goes when the drop-down closes, so ask for it each
    // time instead of keeping the handle.
    return reinterpret_cast<HWND>(SendMessageW(m_hWnd, DTM_GETMONTHCAL, 0, 0));
}

COLORREF CDateTimeCtrl::SetMonthCalColor(int region, COLORREF colour) {
    return static_cast<COLORREF>(SendMessage(DTM_SETMCCOLOR, static_cast<WPARAM>(region), static_cast<LPARAM>(colour)));
}

COLORREF CDateTimeCtrl::GetMonthCalColor(int region) const {
    return static_cast<COLORREF>(SendMessageW(m_hWnd, DTM_GETMCCOLOR, static_cast<WPARAM>(region), 0));
}

void CDateTimeCtrl::SetMonthCalFont(HFONT font, BOOL redraw) {
    // The control uses the font without taking it over: the caller keeps it alive while it is in
    // use and deletes it afterwards.
    SendMessage(DTM_SETMCFONT, reinterpret_cast<WPARAM>(font), redraw);
}
