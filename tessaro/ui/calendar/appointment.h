#pragma once

// One calendar entry as the day and week view shows it: its texts and times,
// where the view's layout placed it, and how it draws itself.

#include "platform/ui/gdi/cdc.h"
#include "tessaro/ui/calendar/calendar_time.h"

#include <string>
#include <vector>

class CAppointment {
public:
    // Brushes and pen from the calendar colours of this moment.
    CAppointment(HICON icon, HICON otherIcon);
    ~CAppointment();
    CAppointment(const CAppointment&) = delete;
    CAppointment& operator=(const CAppointment&) = delete;

    void SetFont(HFONT newFont) { font = newFont; }
    // All-day, or more than one day column.
    bool IsBanner() const { return allDay || daySpan > 1; }
    // Two timed entries that share a moment (an end equal to the other's start counts).
    bool Overlaps(const CAppointment* other) const;
    // Inside `box`, right and bottom edges excluded.
    bool HitTest(int x, int y) const;
    void Draw(CDC* dc, const RECT& rect, const std::vector<RECT>& tailRects);

    std::u16string body;
    std::u16string text;
    tvnCalendar::LocalSeconds end = 0;
    tvnCalendar::LocalSeconds start = 0;
    int occurrenceKey = 0;
    std::u16string itemId;
    int allDay = 0;
    int daySpan = 1;
    int bannerRow = 0;
    int dayColumn = 0;
    int overlapIndex = 0;
    int overlapCount = 1;
    RECT box{};
    bool clippedRight = false;
    bool clippedLeft = false;
    bool selected = false;
    bool showIcon = false;
    bool alternateIcon = false;
    HFONT font = nullptr;

private:
    void DrawBox(CDC* dc, const RECT& rect);
    void DrawBanner(CDC* dc, const RECT& rect, const std::vector<RECT>& tailRects);
    void DrawIcon(CDC* dc, const RECT& rect);

    HBRUSH highlightBrush_ = nullptr;
    HBRUSH headerBrush_ = nullptr;
    HPEN pen_ = nullptr;
    HICON icon_ = nullptr;
    HICON otherIcon_ = nullptr;
};
