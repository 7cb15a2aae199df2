#pragma once

// The four pages of the recurrence editor, one per kind of pattern (daily,
// weekly, monthly, yearly): each loads itself from a pattern, resets itself
// for a start date and writes its values back.

#include "platform/ui/mfc/control_classes.h"
#include "tessaro/items/date_time_value.h"
#include "tessaro/ui/framework/dialog_father.h"

class RecurrencePattern;

class IRecPatEditor {
public:
    virtual ~IRecPatEditor() = default;
    // Loads the page when the pattern's type is one of its own.
    virtual bool SetFromPattern(const RecurrencePattern& pattern) = 0;
    virtual bool SetDefault(const DateValue& startDate) = 0;
    // Writes the page into the pattern; false (with message 4453 and the focus
    // on the combo) when a choice the pattern needs has no selection.
    virtual bool ApplyToPattern(RecurrencePattern& pattern) = 0;

protected:
    bool cInitialised = false;
};

// The number a field shows; 0 for a text that holds anything but digits.
int NumberFieldValue(const std::u16string& text);
// A number field of the pages and of the editor: rewritten with the maximum
// above it, with the minimum below it (while typing only when not empty),
// then the message (4439 for a day of month, 4453 otherwise) and the focus
// back on the field. True when it was rewritten.
bool CheckNumberField(CDialogFather* dialog, int id, int minimum, int maximum, bool losingFocus, bool dayOfMonth);

class CRecPatEditPage : public CDialogFather, public IRecPatEditor {
public:
    CRecPatEditPage(UINT templateId, CWnd* parent);
    BOOL OnInitDialog() override;
    // Creates the page as a child of the editor.
    BOOL CreatePage(CWnd* parent);

protected:
    // Pushes the fields into the controls once the page is made.
    void Refresh();
    bool Refuse(int comboId);
};

class CRecPatEditDaily : public CRecPatEditPage {
public:
    static constexpr UINT IDD = 106;
    explicit CRecPatEditDaily(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    bool SetFromPattern(const RecurrencePattern& pattern) override;
    bool SetDefault(const DateValue& startDate) override;
    bool ApplyToPattern(RecurrencePattern& pattern) override;

    int cChoice = 0;
    int cEvery = 1;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnEveryChange() { CheckNumberField(this, 1471, 1, 99, false, false); }
    void OnEveryKillFocus() { CheckNumberField(this, 1471, 1, 99, true, false); }
    DECLARE_MESSAGE_MAP()
};

class CRecPatEditWeekly : public CRecPatEditPage {
public:
    static constexpr UINT IDD = 107;
    explicit CRecPatEditWeekly(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    bool SetFromPattern(const RecurrencePattern& pattern) override;
    bool SetDefault(const DateValue& startDate) override;
    bool ApplyToPattern(RecurrencePattern& pattern) override;

    int cEvery = 1;
    std::uint32_t cMask = 0;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnDayClick();
    void OnEveryChange() { CheckNumberField(this, 1472, 1, 99, false, false); }
    void OnEveryKillFocus() { CheckNumberField(this, 1472, 1, 99, true, false); }
    DECLARE_MESSAGE_MAP()
};

class CRecPatEditMonthly : public CRecPatEditPage {
public:
    static constexpr UINT IDD = 108;
    explicit CRecPatEditMonthly(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    bool SetFromPattern(const RecurrencePattern& pattern) override;
    bool SetDefault(const DateValue& startDate) override;
    bool ApplyToPattern(RecurrencePattern& pattern) override;

    int cChoice = 0;
    int cDay = 1;
    int cMonths = 1;
    int cMonths2 = 1;
    int cInstance = -1;
    int cDayChoice = -1;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnDayChange() { CheckNumberField(this, 1467, 1, 31, false, true); }
    void OnDayKillFocus() { CheckNumberField(this, 1467, 1, 31, true, true); }
    void OnMonthsChange() { CheckNumberField(this, 1468, 1, 99, false, false); }
    void OnMonthsKillFocus() { CheckNumberField(this, 1468, 1, 99, true, false); }
    void OnMonths2Change() { CheckNumberField(this, 1016, 1, 99, false, false); }
    void OnMonths2KillFocus() { CheckNumberField(this, 1016, 1, 99, true, false); }
    DECLARE_MESSAGE_MAP()

private:
    CComboBox cInstanceCombo;
    CComboBox cDayChoiceCombo;
};

class CRecPatEditYearly : public CRecPatEditPage {
public:
    static constexpr UINT IDD = 109;
    explicit CRecPatEditYearly(CWnd* parent = nullptr);
    BOOL OnInitDialog() override;
    bool SetFromPattern(const RecurrencePattern& pattern) override;
    bool SetDefault(const DateValue& startDate) override;
    bool ApplyToPattern(RecurrencePattern& pattern) override;

    int cChoice = 0;
    int cMonth = -1;
    int cDay = 1;
    int cInstance = -1;
    int cDayChoice = -1;
    int cMonth2 = -1;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    void OnDayChange() { CheckNumberField(this, 1467, 1, 31, false, true); }
    void OnDayKillFocus() { CheckNumberField(this, 1467, 1, 31, true, true); }
    DECLARE_MESSAGE_MAP()

private:
    CComboBox cMonthCombo;
    CComboBox cInstanceCombo;
    CComboBox cDayChoiceCombo;
    CComboBox cMonth2Combo;
};
