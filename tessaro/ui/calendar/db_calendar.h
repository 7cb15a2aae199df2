#pragma once

// The day and week view bound to the profile's own store: the calendar
// entries of the shown days (recurring ones once per occurrence), opened,
// made and deleted from the view.

#include "tessaro/ui/calendar/calendar_view.h"

class CDBCalendar : public CCalendarView {
public:
    static constexpr UINT ViewId = 32997;
    static constexpr UINT CommandNew = 32786;
    static constexpr UINT CommandOpen = 32814;
    static constexpr UINT CommandDelete = 32790;

    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // The skin kit draws the scroll bar while the program is skinned and the
    // language reads left to right.
    void UpdateSkin();
    // Fills the view with the entries of the days first..last: 1, or what the
    // view answered when it refused the range.
    int SetAppointments(tvnCalendar::LocalSeconds first, tvnCalendar::LocalSeconds last);
    int GetLastResult() const { return cLastResult; }

    void OnNew();
    void OnOpen();
    void OnDelete();

protected:
    void OnLButtonDblClk(UINT flags, POINT point);
    void OnContextMenu(CWnd* window, POINT point);
    void OnKeyDown(UINT key, UINT repeat, UINT flags);
    DECLARE_MESSAGE_MAP()

private:
    int cLastResult = 0;
};
