/*
 * Defines what programs and the two date controls exchange: messages sent to a control, style bits
 * set on it, and notifications it sends its parent. Questions with more than a number for an
 * answer go through a structure that the caller supplies and the control fills. Each notification
 * structure starts with an NMHDR, whose code tells the parent which structure it has. The numbers
 * are part of the interface and can't be reassigned.
 */
#pragma once

// The messages, styles, structures and notifications of the month calendar
// and the date-time picker, in their Windows values.

#include "platform/ui/controls/notifications.h"
#include "platform/win32/time.h"

inline constexpr char16_t MONTHCAL_CLASSW[] = u"SysMonthCal32";
inline constexpr char16_t DATETIMEPICK_CLASSW[] = u"SysDateTimePick32";

// Month calendar.
inline constexpr UINT MCM_FIRST = 0x1000;
inline constexpr UINT MCM_GETCURSEL = MCM_FIRST + 1;
inline constexpr UINT MCM_SETCURSEL = MCM_FIRST + 2;
inline constexpr UINT MCM_GETMAXSELCOUNT = MCM_FIRST + 3;
inline constexpr UINT MCM_SETMAXSELCOUNT = MCM_FIRST + 4;
inline constexpr UINT MCM_GETSELRANGE = MCM_FIRST + 5;
inline constexpr UINT MCM_SETSELRANGE = MCM_FIRST + 6;
inline constexpr UINT MCM_GETMONTHRANGE = MCM_FIRST + 7;
inline constexpr UINT MCM_SETDAYSTATE = MCM_FIRST + 8;
inline constexpr UINT MCM_GETMINREQRECT = MCM_FIRST + 9;
inline constexpr UINT MCM_SETCOLOR = MCM_FIRST + 10;
inline constexpr UINT MCM_GETCOLOR = MCM_FIRST + 11;
inline constexpr UINT MCM_SETTODAY = MCM_FIRST + 12;
inline constexpr UINT MCM_GETTODAY = MCM_FIRST + 13;
inline constexpr UINT MCM_HITTEST = MCM_FIRST + 14;
inline constexpr UINT MCM_SETFIRSTDAYOFWEEK = MCM_FIRST + 15;
inline constexpr UINT MCM_GETFIRSTDAYOFWEEK = MCM_FIRST + 16;
inline constexpr UINT MCM_GETRANGE = MCM_FIRST + 17;
inline constexpr UINT MCM_SETRANGE = MCM_FIRST + 18;
inline constexpr UINT MCM_GETMONTHDELTA = MCM_FIRST + 19;
inline constexpr UINT MCM_SETMONTHDELTA = MCM_FIRST + 20;
inline constexpr UINT MCM_GETCALENDARGRIDINFO = MCM_FIRST + 24;

// Each style is a single bit, so they combine freely and are tested with a mask.
inline constexpr DWORD MCS_DAYSTATE = 0x0001;
inline constexpr DWORD MCS_MULTISELECT = 0x0002;
inline constexpr DWORD MCS_WEEKNUMBERS = 0x0004;
inline constexpr DWORD MCS_NOTODAYCIRCLE = 0x0008;
inline constexpr DWORD MCS_NOTODAY = 0x0010;

// MCM_GETMONTHRANGE: the months wholly shown, or every month a day of which shows.
inline constexpr DWORD GMR_VISIBLE = 0;
inline constexpr DWORD GMR_DAYSTATE = 1;

// Range flags (MCM_GETRANGE, MCM_SETRANGE, DTM_GETRANGE, DTM_SETRANGE).
inline constexpr DWORD GDTR_MIN = 0x0001;
// The flags say which entries of a pair of SYSTEMTIMEs count: GDTR_MIN the first, GDTR_MAX the
// second. Both may be set together.
inline constexpr DWORD GDTR_MAX = 0x0002;

// Whether a picker holds a date.
inline constexpr LRESULT GDT_ERROR = -1;
// Success is zero here, so a result has to be compared with these names and not tested as true or
// false.
inline constexpr LRESULT GDT_VALID = 0;
inline constexpr LRESULT GDT_NONE = 1;

// MCM_SETCOLOR and MCM_GETCOLOR.
inline constexpr int MCSC_BACKGROUND = 0;
inline constexpr int MCSC_TEXT = 1;
inline constexpr int MCSC_TITLEBK = 2;
inline constexpr int MCSC_TITLETEXT = 3;
inline constexpr int MCSC_MONTHBK = 4;
inline constexpr int MCSC_TRAILINGTEXT = 5;

// MCM_GETCALENDARGRIDINFO: where a part of the calendar lies (MCGIF_RECT; the
// only information answered). A cell of row -1 is the weekday name above a
// column of days.
inline constexpr DWORD MCGIP_CALENDARCONTROL = 0;
inline constexpr DWORD MCGIP_NEXT = 1;
inline constexpr DWORD MCGIP_PREV = 2;
inline constexpr DWORD MCGIP_FOOTER = 3;
inline constexpr DWORD MCGIP_CALENDAR = 4;
inline constexpr DWORD MCGIP_CALENDARHEADER = 5;
inline constexpr DWORD MCGIP_CALENDARBODY = 6;
inline constexpr DWORD MCGIP_CALENDARROW = 7;
inline constexpr DWORD MCGIP_CALENDARCELL = 8;
inline constexpr DWORD MCGIF_DATE = 0x1;
inline constexpr DWORD MCGIF_RECT = 0x2;
inline constexpr DWORD MCGIF_NAME = 0x4;

// Both question and answer: dwPart, with iCalendar, iRow and iCol where the part needs them, picks
// the place, dwFlags says what is wanted, and rc receives the rectangle.
struct MCGRIDINFO {
    UINT cbSize;
    DWORD dwPart;
    DWORD dwFlags;
    int iCalendar;
    int iRow;
    int iCol;
    BOOL bSelected;
    SYSTEMTIME stStart;
    SYSTEMTIME stEnd;
    RECT rc;
    char16_t* pszName;
    size_t cchName;
};

// Where a month calendar draws a part (MCM_GETCALENDARGRIDINFO for its rectangle);
// false when it has no such part.
bool GetCalendarPartRect(HWND calendar, DWORD part, int month, int row, int column, RECT& place);

// MCM_HITTEST.
inline constexpr UINT MCHT_NOWHERE = 0x00000000;
inline constexpr UINT MCHT_TITLE = 0x00010000;
inline constexpr UINT MCHT_CALENDAR = 0x00020000;
// The areas are numbers, not separate bits: this one equals MCHT_TITLE | MCHT_CALENDAR, so testing
// for the title bit alone would also match the today link.
inline constexpr UINT MCHT_TODAYLINK = 0x00030000;
inline constexpr UINT MCHT_NEXT = 0x01000000;
inline constexpr UINT MCHT_PREV = 0x02000000;
inline constexpr UINT MCHT_TITLEBK = MCHT_TITLE;
inline constexpr UINT MCHT_TITLEMONTH = MCHT_TITLE | 0x0001;
inline constexpr UINT MCHT_TITLEYEAR = MCHT_TITLE | 0x0002;
// Codes are built from an area, a direction in the top byte and a detail in the low word:
// 0x00010000 | 0x01000000 | 0x0003 is 0x01010003.
inline constexpr UINT MCHT_TITLEBTNNEXT = MCHT_TITLE | MCHT_NEXT | 0x0003;
inline constexpr UINT MCHT_TITLEBTNPREV = MCHT_TITLE | MCHT_PREV | 0x0003;
inline constexpr UINT MCHT_CALENDARBK = MCHT_CALENDAR;
inline constexpr UINT MCHT_CALENDARDATE = MCHT_CALENDAR | 0x0001;
// Contains all the bits of MCHT_CALENDARDATE, so a mask test for that code also accepts days of
// the neighbouring months; only equality tells them apart.
inline constexpr UINT MCHT_CALENDARDATENEXT = MCHT_CALENDARDATE | MCHT_NEXT;
inline constexpr UINT MCHT_CALENDARDATEPREV = MCHT_CALENDARDATE | MCHT_PREV;
inline constexpr UINT MCHT_CALENDARDAY = MCHT_CALENDAR | 0x0002;

// The caller sets cbSize and pt; the control fills in uHit and, for a hit on a date, st.
struct MCHITTESTINFO {
    UINT cbSize;
    POINT pt;
    UINT uHit;
    SYSTEMTIME st;
};
using PMCHITTESTINFO = MCHITTESTINFO*;

// One month's bold days: bit (day - 1).
using MONTHDAYSTATE = DWORD;
using LPMONTHDAYSTATE = MONTHDAYSTATE*;

// Unsigned subtraction wraps by definition, giving the bit pattern of -746 in the unsigned type of
// NMHDR's code. Further codes count downwards, so MCN_SELCHANGE is -749.
inline constexpr UINT MCN_FIRST = 0U - 746U;
inline constexpr UINT MCN_SELECT = MCN_FIRST;
inline constexpr UINT MCN_GETDAYSTATE = MCN_FIRST - 1;
inline constexpr UINT MCN_SELCHANGE = MCN_FIRST - 3;

// MCN_SELCHANGE and MCN_SELECT.
struct NMSELCHANGE {
    // Has to stay the first member: the parent receives a pointer to an NMHDR and casts it once it
    // knows the code.
    NMHDR nmhdr;
    SYSTEMTIME stSelStart;
    SYSTEMTIME stSelEnd;
};
using LPNMSELCHANGE = NMSELCHANGE*;

// MCN_GETDAYSTATE: the parent fills cDayState words from stStart's month on.
struct NMDAYSTATE {
    NMHDR nmhdr;
    SYSTEMTIME stStart;
    // The number of entries in prgDayState, one for each month. With stStart in March and a count
    // of 3, entry 1 is April, and its bit 0 is 1 April.
    int cDayState;
    LPMONTHDAYSTATE prgDayState;
};
using LPNMDAYSTATE = NMDAYSTATE*;

// Date-time picker.
inline constexpr UINT DTM_FIRST = 0x1000;
// Picker and calendar messages start from the same base, so this has the same number as
// MCM_GETCURSEL, 0x1001. The window class decides what it means, and a message sent to the wrong
// control is misread without an error.
inline constexpr UINT DTM_GETSYSTEMTIME = DTM_FIRST + 1;
inline constexpr UINT DTM_SETSYSTEMTIME = DTM_FIRST + 2;
inline constexpr UINT DTM_GETRANGE = DTM_FIRST + 3;
inline constexpr UINT DTM_SETRANGE = DTM_FIRST + 4;
inline constexpr UINT DTM_SETMCCOLOR = DTM_FIRST + 6;
inline constexpr UINT DTM_GETMCCOLOR = DTM_FIRST + 7;
inline constexpr UINT DTM_GETMONTHCAL = DTM_FIRST + 8;
inline constexpr UINT DTM_SETMCFONT = DTM_FIRST + 9;
inline constexpr UINT DTM_GETMCFONT = DTM_FIRST + 10;
inline constexpr UINT DTM_SETFORMATW = DTM_FIRST + 50;
inline constexpr UINT DTM_SETFORMAT = DTM_SETFORMATW;

// Zero, so there is no bit to test: it is the format when neither the long date nor the time style
// is set.
inline constexpr DWORD DTS_SHORTDATEFORMAT = 0x0000;
inline constexpr DWORD DTS_UPDOWN = 0x0001;
inline constexpr DWORD DTS_SHOWNONE = 0x0002;
inline constexpr DWORD DTS_LONGDATEFORMAT = 0x0004;
// Includes the DTS_UPDOWN bit. Compare the masked style with the whole value, since a test for any
// common bit would take a date picker with up-down arrows for a time picker.
inline constexpr DWORD DTS_TIMEFORMAT = 0x0009;
inline constexpr DWORD DTS_RIGHTALIGN = 0x0020;

inline constexpr UINT DTN_FIRST2 = 0U - 753U;
inline constexpr UINT DTN_CLOSEUP = DTN_FIRST2;
inline constexpr UINT DTN_DROPDOWN = DTN_FIRST2 - 1;
// Counts down from -753 as the calendar's codes do, which makes this -759.
inline constexpr UINT DTN_DATETIMECHANGE = DTN_FIRST2 - 6;

struct NMDATETIMECHANGE {
    NMHDR nmhdr;
    // GDT_VALID or GDT_NONE; st holds a date only with the first.
    DWORD dwFlags;
    SYSTEMTIME st;
};
using LPNMDATETIMECHANGE = NMDATETIMECHANGE*;
