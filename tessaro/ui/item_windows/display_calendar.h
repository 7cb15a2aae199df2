#pragma once

// The window of a calendar entry: subject, location, description, start and
// end, all-day, the reminder and its lead time, and the recurrence. One
// occurrence of a recurring entry is edited as an exception of the series.

#include "platform/ui/mfc/cmonth_cal_ctrl.h"
#include "platform/ui/mfc/control_classes.h"
#include "tessaro/ui/calendar/calendar_time.h"
#include "tessaro/ui/item_windows/display_item.h"

#include <cstdint>
#include <string>

class CDisplayCalendar : public CDisplayItem {
public:
    static constexpr UINT IDD = 177;
    enum { EndSide = 1, StartSide = 2 };

    // `occurrence`: the series start (pattern minutes) of the occurrence to edit, 0 for the entry.
    CDisplayCalendar(const tvnItem::CSuperItem& item, CEventUserSync* userAction, std::uint32_t occurrence = 0);

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* message) override;
    int QueryClose() override;

    // "%I:%M %p" in English, "%H:%M" otherwise.
    static std::u16string FormatTimeOfDay(tvnCalendar::LocalSeconds time);
    void SetDateTimeControls(tvnCalendar::LocalSeconds value, int side);
    // 0 with the date of the picker and the time of the combo; -1 for an unreadable time.
    int GetDateTimeFromControls(tvnCalendar::LocalSeconds& value, int side);
    void ShowRecurrenceText();
    bool IsEmptyEntry();
    // 0 when saved or nothing to save; 576 or 577 when refused (the window stays); or the store's code.
    int SaveCalendar();
    void OnRecurrence();

    tvnCalendar::LocalSeconds StartValue() const { return cStartValue; }
    tvnCalendar::LocalSeconds EndValue() const { return cEndValue; }
    const std::string& RecurrenceData() const { return cRecurrenceData; }

    // The notifications the controls send, callable as they run them.
    void OnStartDateChange();
    void OnEndDateChange();
    void OnStartTimeChosen();
    void OnEndTimeChosen();
    void OnAllDay();
    void OnReminder();

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnSave();
    void OnDelete();
    void OnCloseButton() { CloseFromUser(); }
    void OnChanged() { cModified = true; }
    void OnStartPicker(NMHDR*, LRESULT* result) { OnStartDateChange(); *result = 0; }
    void OnEndPicker(NMHDR*, LRESULT* result) { OnEndDateChange(); *result = 0; }
    void OnSize(UINT type, int width, int height);
    void OnShowWindow(BOOL show, UINT status);
    DECLARE_MESSAGE_MAP()

private:
    void FillTimeCombos();
    tvnCalendar::LocalSeconds ReadSide(int side);

    BOOL cAllDay = FALSE;
    std::u16string cBody, cSubject, cLocation, cCreationText, cStartDateText, cEndDateText, cStartTimeText,
        cEndTimeText, cLeadTimeText;
    CComboBox cStartCombo;
    CComboBox cEndCombo;
    CComboBox cLeadCombo;
    CDateTimeCtrl cStartPicker;
    CDateTimeCtrl cEndPicker;
    std::uint32_t cOccurrence;
    BOOL cRemind = FALSE;
    int cIsRecurring = 0;
    tvnCalendar::LocalSeconds cStartValue = 0;
    tvnCalendar::LocalSeconds cEndValue = 0;
    std::string cRecurrenceData;
    // The lead time as read and as shown (whole units): an untouched text keeps the minutes.
    int cLoadedLeadMinutes = 0;
    std::u16string cLoadedLeadText;
};
