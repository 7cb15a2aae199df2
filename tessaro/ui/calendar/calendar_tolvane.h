#pragma once

// The main window's month calendar: the month-calendar control painted over
// with the program's colours, skin and localized names, with every day that
// has a calendar entry in bold, a Today button, and the month list on a
// press on a month title.

#include "platform/ui/mfc/cmonth_cal_ctrl.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/ui/calendar/calendar_time.h"
#include "tessaro/ui/calendar/mini_calendar_list.h"

#include <memory>
#include <string>
#include <vector>

class CCalendarTolvane : public CMonthCalCtrl {
public:
    static constexpr UINT_PTR ListTimer = 2549;
    static constexpr UINT ListTimerPeriod = 30;

    CCalendarTolvane();
    ~CCalendarTolvane() override;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetFont(HFONT font) { cFont = font; }
    void Initialize();
    void RefreshDayState();
    void OnToday();
    BOOL PreTranslateMessage(MSG* message) override;

    // The day-state words of `count` months from `first`'s month to `last`'s:
    // bit (day - 1) set for every day an entry of the calendar folder covers.
    static std::vector<DWORD> ComputeDayStates(const tvnDB::SuperItemList& items, tvnCalendar::LocalSeconds first,
                                               tvnCalendar::LocalSeconds last, int count,
                                               const std::u16string& calendarFolderId);

    // Answers the control's request for day states (MCN_GETDAYSTATE).
    void FillDayStates(NMDAYSTATE& request);
    bool IsMonthListOpen() const { return cMonthList != nullptr; }
    CFPSMiniCalendarListCtrl* MonthList() const { return cMonthList.get(); }
    int GetMonthRows() const { return cRows; }
    // The Today band and its button (the band without 40 pixels at each side).
    RECT TodayBand() const;
    RECT TodayButton() const;
    // Where the control itself draws a part (MCGIP_...; row -1 is the weekday names); false when it has none.
    bool PartRect(DWORD part, int month, int row, int column, RECT& place) const;
    // Closes the month list, selecting the month it shows where the pressed title was.
    void CloseMonthList();

protected:
    void OnSize(UINT type, int width, int height);
    void OnPaint();
    void OnLButtonDown(UINT flags, POINT point);
    void OnLButtonUp(UINT flags, POINT point);
    void OnMouseMove(UINT flags, POINT point);
    void OnRButtonUp(UINT, POINT) {}
    void OnShowWindow(BOOL show, UINT status);
    void OnTimer(UINT_PTR id);
    void OnGetDayState(NMHDR* header, LRESULT* result);
    DECLARE_MESSAGE_MAP()

private:
    void OpenMonthList(POINT point, int month, int year);
    std::vector<DWORD> DayStatesFor(const SYSTEMTIME& first, const SYSTEMTIME& last, int count);

    bool cSuspended = false;
    HFONT cFont = nullptr;
    int cRows = 1;
    void* cSkinObject = nullptr;
    std::unique_ptr<CFPSMiniCalendarListCtrl> cMonthList;
    bool cTracking = false;
    int cTitleMonth = 0;
    int cTitleYear = 0;
    bool cOverToday = false;
};
