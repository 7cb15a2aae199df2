#pragma once

// The "Edit Recurrence" dialog: the time of day and length of each
// occurrence, the pattern (one page per kind) and the range. It works on its
// own pattern; the calendar entry window hands it the stored recurrence data
// or the entry's start and end and takes the encoded pattern back on OK.

#include "platform/ui/mfc/cmonth_cal_ctrl.h"
#include "platform/ui/mfc/control_classes.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/ui/calendar/calendar_time.h"
#include "tessaro/ui/calendar/rec_pat_pages.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class CRecPatEdit : public CDialogFather {
public:
    static constexpr UINT IDD = 644;
    // The modal result of "Remove recurrence".
    static constexpr int RemoveRecurrence = 3;

    explicit CRecPatEdit(CWnd* parent = nullptr);
    ~CRecPatEdit() override;

    BOOL OnInitDialog() override;
    void OnOK() override;

    // A weekly pattern on the start's weekday, from the start's time for the entry's length.
    void InitFromTimes(tvnCalendar::LocalSeconds start, tvnCalendar::LocalSeconds end);
    void SetRecurrenceData(const std::string& data);
    std::string GetRecurrenceData();
    void LoadFromPattern();
    bool SaveToPattern();

    RecurrencePattern& Pattern() { return cPattern; }
    int GetCurrentPage() const { return cPageIndex; }
    IRecPatEditor* CurrentPage() const;
    int GetStartMinutes() const { return cStartMinutes; }
    int GetEndMinutes() const { return cEndMinutes; }
    bool IsNew() const { return cIsNew; }

    // The editing of the three combos, as their notifications run them.
    void OnStartTimeChange();
    void OnEndTimeChange();
    void OnDurationChange();
    void OnEndDropDown();
    void SwitchPage(int index);

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnRemove() { EndDialog(RemoveRecurrence); }
    void OnPatternRadio();
    void OnCountChange() { CheckNumberField(this, 1462, 1, 999, false, false); }
    void OnCountKillFocus() { CheckNumberField(this, 1462, 1, 999, true, false); }
    DECLARE_MESSAGE_MAP()

private:
    std::u16string ComboText(CComboBox& combo, const std::u16string& typed);
    void ShowTimes();
    int RadiosRight(int groupLeft);
    // The new end, its text and the duration shown.
    void SetEnd(int end);

    RecurrencePattern cPattern;
    bool cIsNew = true;
    bool cInitialised = false;
    int cPageIndex = -1;
    CRecPatEditDaily cDaily;
    CRecPatEditWeekly cWeekly;
    CRecPatEditMonthly cMonthly;
    CRecPatEditYearly cYearly;
    std::array<CRecPatEditPage*, 4> cPages;
    int cStartMinutes = 0;
    int cEndMinutes = 0;
    std::u16string cStartText;
    std::u16string cEndText;
    std::u16string cDurationText;
    DateValue cStartDate;
    DateValue cEndDate;
    int cRangeChoice = 0;
    int cCount = 10;
    CComboBox cStartCombo;
    CComboBox cEndCombo;
    CComboBox cDurationCombo;
    CDateTimeCtrl cStartPicker;
    CDateTimeCtrl cEndPicker;
};
