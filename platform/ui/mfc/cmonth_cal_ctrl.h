#pragma once

// The MFC shapes of the month calendar and the date-time picker
// (platform/ui/controls/month_calendar.h, date_time_picker.h).

#include "platform/ui/controls/calendar_messages.h"
#include "platform/ui/mfc/cwnd.h"

class CMonthCalCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    BOOL GetCurSel(SYSTEMTIME* time) const;
    BOOL SetCurSel(const SYSTEMTIME& time);
    BOOL GetSelRange(SYSTEMTIME* first, SYSTEMTIME* last) const;
    BOOL SetSelRange(const SYSTEMTIME& first, const SYSTEMTIME& last);
    int GetMaxSelCount() const;
    BOOL SetMaxSelCount(int count);
    int GetMonthDelta() const;
    int SetMonthDelta(int delta);
    // The months shown (GMR_VISIBLE) or touched by a day shown (GMR_DAYSTATE); answers their count.
    int GetMonthRange(SYSTEMTIME* first, SYSTEMTIME* last, DWORD which) const;
    BOOL SetDayState(int months, LPMONTHDAYSTATE states);
    BOOL GetMinReqRect(RECT* rect) const;
    COLORREF SetColor(int region, COLORREF colour);
    COLORREF GetColor(int region) const;
    BOOL GetToday(SYSTEMTIME* time) const;
    void SetToday(const SYSTEMTIME* time);
    DWORD HitTest(PMCHITTESTINFO info);
    // 0 Monday .. 6 Sunday; `changed` tells whether it differs from the default.
    int GetFirstDayOfWeek(BOOL* changed = nullptr) const;
    BOOL SetFirstDayOfWeek(int day, int* previous = nullptr);
    // Null leaves that end open.
    BOOL SetRange(const SYSTEMTIME* minimum, const SYSTEMTIME* maximum);
    DWORD GetRange(SYSTEMTIME* minimum, SYSTEMTIME* maximum) const;
};

class CDateTimeCtrl : public CWnd {
public:
    using CWnd::Create;
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);

    // GDT_VALID with the value, or GDT_NONE when the picker holds no date.
    DWORD GetTime(SYSTEMTIME* time) const;
    // Null clears the date (DTS_SHOWNONE only).
    BOOL SetTime(const SYSTEMTIME* time);
    BOOL SetFormat(LPCWSTR format);
    BOOL SetRange(const SYSTEMTIME* minimum, const SYSTEMTIME* maximum);
    DWORD GetRange(SYSTEMTIME* minimum, SYSTEMTIME* maximum) const;
    // The drop-down calendar while it is open, else null.
    HWND GetMonthCalCtrl() const;
    COLORREF SetMonthCalColor(int region, COLORREF colour);
    COLORREF GetMonthCalColor(int region) const;
    void SetMonthCalFont(HFONT font, BOOL redraw = TRUE);
};
