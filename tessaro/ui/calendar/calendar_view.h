#pragma once

// The day and week view: a time column with the 24 hours, one column per shown
// day, a frozen header with the dates and a band of all-day and multi-day
// entries, and the timed entries as boxes placed by their times. It knows no
// data source: its owner sets the range, adds the entries and runs the layout.

#include "platform/ui/mfc/cscroll_view.h"
#include "tessaro/ui/calendar/appointment.h"

#include <memory>
#include <string>
#include <vector>

namespace calendar_geometry {
inline constexpr int HourHeight = 35;
inline constexpr int DayHeight = 24 * HourHeight;
inline constexpr int TimeColumnWidth = 52;
inline constexpr int DateStripHeight = 24;
inline constexpr int BannerRowHeight = 20;
inline constexpr int BannerGap = 2;
inline constexpr int EmptyHeaderHeight = 26;
inline constexpr int MinimumDayWidth = 100;
inline constexpr int Gutter = 6;
inline constexpr int MinimumBoxHeight = 17;
} // namespace calendar_geometry

class CCalendarView : public CScrollView {
public:
    CCalendarView();
    ~CCalendarView() override;

    void SetAppointmentFont(HFONT font) { cAppointmentFont = font; }
    // Empties the view, then takes [first, end) when every day column gets at
    // least 100 pixels: 1; else 0 and the range stays.
    int SetDateRange(tvnCalendar::LocalSeconds first, tvnCalendar::LocalSeconds end);
    void AddAppointment(const std::u16string& text, const std::u16string& body, tvnCalendar::LocalSeconds start,
                        tvnCalendar::LocalSeconds end, const std::u16string& itemId, bool allDay, int occurrenceKey,
                        bool showIcon, bool alternateIcon);
    void LayoutAppointments();
    int GetAppointmentCount() const { return static_cast<int>(cAppointments.size()); }
    bool RemoveAppointment(const std::u16string& itemId);
    void Reset();
    CAppointment* AppointmentFromPoint(int x, int y) const;
    void SelectAppointmentAt(int x, int y);
    CAppointment* GetSelectedAppointment() const { return cSelected; }
    void UpdateScrollSize();
    void ScrollToTime(tvnCalendar::LocalSeconds time);

    int GetHeaderHeight() const { return cHeaderHeight; }
    int GetDayCount() const { return cDays; }
    int GetDayWidth() const { return cDayWidth; }
    tvnCalendar::LocalSeconds GetFirstDay() const { return cFirstDay; }
    tvnCalendar::LocalSeconds GetEndDay() const { return cEndDay; }
    const std::vector<std::unique_ptr<CAppointment>>& Appointments() const { return cAppointments; }

    // Where the layout puts an entry, with the scroll position S and the day width W.
    RECT BoxRect(const CAppointment& appointment, int dayWidth) const;
    RECT BannerRect(const CAppointment& appointment, int dayWidth, int scroll) const;
    std::vector<RECT> DayBars(const CAppointment& appointment, int dayWidth, int scroll) const;

protected:
    void OnDraw(CDC* dc) override;
    int OnCreate(LPCREATESTRUCTW create);
    BOOL OnEraseBkgnd(CDC*) { return FALSE; }
    void OnVScroll(UINT code, UINT position, CScrollBar* bar);
    void OnLButtonDown(UINT flags, POINT point);
    BOOL OnMouseWheel(UINT flags, short delta, POINT point);

    DECLARE_MESSAGE_MAP()

protected:
    std::vector<std::unique_ptr<CAppointment>> cAppointments;
    CAppointment* cSelected = nullptr;

private:
    void TimeSpan(const CAppointment& appointment, int& top, int& bottom) const;
    void DrawBackGround(CDC* dc, const RECT& client, int scroll, int total);
    void DrawDivider(CDC* dc, int scroll, int total);
    void DrawHeaderBack(CDC* dc, const RECT& client, int scroll);
    void CreateHourFonts(CDC* dc);
    void DeleteHourFonts();

    HFONT cAppointmentFont = nullptr;
    HFONT cLargeHourFont = nullptr;
    HFONT cSmallHourFont = nullptr;
    HPEN cShadowPen = nullptr;
    HPEN cBlackPen = nullptr;
    HPEN cNullPen = nullptr;
    HICON cIcon = nullptr;
    HICON cOtherIcon = nullptr;
    tvnCalendar::LocalSeconds cFirstDay = 0;
    tvnCalendar::LocalSeconds cEndDay = tvnCalendar::SecondsPerDay;
    int cDays = 1;
    int cDayWidth = 0;
    int cHeaderHeight = calendar_geometry::EmptyHeaderHeight;
};
