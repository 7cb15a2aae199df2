#pragma once

// The popup list the month calendar opens on a month title: a column of
// months centred on the pressed one, scrolling while the mouse is held above
// or below it, with the entry under the mouse highlighted and selected.

#include "platform/ui/gdi/cdc.h"
#include "platform/ui/mfc/cwnd.h"

#include <string>

class CFPSMiniCalendarListCtrl : public CWnd {
public:
    // Seven entries; the middle and selected month are this month.
    CFPSMiniCalendarListCtrl();

    // A month outside 1..12 or a year outside 100..9999 leaves that part as it was.
    void SetMiddleMonthYear(int month, int year);
    // Only an odd count above 2 is taken.
    void SetItemsPerPage(int count);
    void SetFont(HFONT font) { cFont = font; }
    void SetBackColour(COLORREF colour) { cBackColour = colour; }
    void SetTextColour(COLORREF colour) { cTextColour = colour; }
    int GetSelectedMonth() const { return cSelectedMonth; }
    int GetSelectedYear() const { return cSelectedYear; }
    int GetMiddleMonth() const { return cMiddleMonth; }
    int GetMiddleYear() const { return cMiddleYear; }
    int GetItemsPerPage() const { return cItems; }

    // The month and year of entry i (0 the first shown).
    void EntryMonthYear(int index, int& month, int& year) const;
    std::u16string EntryText(int index) const;

    // Sizes the popup to its widest month text and centres it on `mouse` (screen).
    void Position(POINT mouse);
    // Called for every message while the list is open; acts on mouse moves and timer ticks.
    void Track(const MSG& message);
    // One step of the scrolling with the mouse at `mouse` (screen coordinates).
    void TrackAt(POINT mouse);
    // The entry under the mouse: by its row, the first above the list, the last below it.
    int EntryUnder(POINT mouse) const;

protected:
    void OnPaint();
    BOOL OnEraseBkgnd(CDC*) { return TRUE; }
    DECLARE_MESSAGE_MAP()

private:
    int RowHeight() const;
    void MoveMiddle(int months);

    int cMiddleMonth;
    int cMiddleYear;
    int cItems = 7;
    int cSelectedMonth;
    int cSelectedYear;
    COLORREF cBackColour = RGB(255, 255, 255);
    COLORREF cTextColour = RGB(0, 0, 0);
    HFONT cFont = nullptr;
    int cUpCounter = 0;
    int cDownCounter = 0;
};
