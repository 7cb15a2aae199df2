/*
 * Implements the four pages on which a recurrence is edited. A page's members hold its values:
 * SetFromPattern or SetDefault fills them, Refresh pushes them into the controls once the window
 * is ready, and DoDataExchange carries them in both directions. ApplyToPattern reads the controls
 * back, checks them and only then calls the pattern's setters, so a refused page leaves the
 * pattern as it was. Number fields are corrected in place while typing, on leaving and again on
 * applying. Combos work with indexes from 0, where the pattern counts months and instances from 1.
 */
#include "tessaro/ui/calendar/rec_pat_pages.h"

#include "platform/text/format.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/ui/calendar/recurrence_texts.h"
#include "tessaro/ui/framework/tolvane_skin.h"

#include <algorithm>

namespace {

constexpr int NotValidMessage = 4453;
constexpr int DayRangeMessage = 4439;

// Moves one number in the direction m_bSaveAndValidate gives. A control the dialog lacks leaves
// the member alone. An emptied field is read as 0.
void ExchangeNumber(CDataExchange* exchange, int id, int& value) {
    CWnd* dialog = exchange->m_pDlgWnd;
    if (!dialog->GetDlgItem(id))
        return;
    if (exchange->m_bSaveAndValidate)
        value = NumberFieldValue(dialog->GetDlgItemText(id));
    else
        dialog->SetDlgItemText(id, platform::Format(u"%d", value));
}

// Works only once DDX_Control has attached the combo; until then the index is kept. The index is
// -1 when nothing is selected, and setting -1 clears the selection.
void ExchangeIndex(CDataExchange* exchange, CComboBox& combo, int& index) {
    if (!combo.m_hWnd)
        return;
    if (exchange->m_bSaveAndValidate)
        index = combo.GetCurSel();
    else
        combo.SetCurSel(index);
}

void PrepareCombo(CComboBox& combo) {
    SetComboDropHeight(combo, 7);
}

// The instance of a date's week in its month: 0 "First" .. 4 "Last".
int WeekOfMonth(const DateValue& date) {
    // Day 15 gives (15 - 1) / 7 = 2; days 29 to 31 give 4.
    return (date.GetDayInMonth() - 1) / 7;
}

// The check box for each bit of the day mask, bit 0 first. The ids do not run in bit order, so the
// position in this table ties a box to its day: bit 2 is box 1451.
const std::uint32_t WeekdayBoxes[7] = {1456, 1457, 1451, 1452, 1453, 1454, 1455};

// A field to check on applying. It holds no minimum because RewrittenAsOnLeaving passes 1 for
// each.
struct NumberField {
    int id;
    int maximum;
    bool dayOfMonth;
};

// Enter leaves the focus in a number field: the fields are checked here as on leaving
// them, so that one message tells it and no second box follows when the focus goes.
bool RewrittenAsOnLeaving(CDialogFather* page, std::initializer_list<NumberField> fields) {
    // Stops at the first field rewritten. The control's text is tested and corrected, while the
    // member keeps the old number until the next UpdateData(TRUE), so a caller must give up when
    // this returns true.
    for (const NumberField& field : fields) {
        if (CheckNumberField(page, field.id, 1, field.maximum, true, field.dayOfMonth))
            return true;
    }
    return false;
}

} // namespace

// An empty text gives 0 too, so a caller that must tell it from a typed 0 has to look at the text.
// One sign, blank or letter spoils the whole number: "12a" is 0, not 12.
int NumberFieldValue(const std::u16string& text) {
    // Low enough that one more step cannot overflow a 32-bit int: 99999999 * 10 + 9 is 999999999.
    constexpr int Largest = 99999999;
    int value = 0;
    for (const char16_t c : text) {
        if (c < u'0' || c > u'9')
            return 0;
        // A value set from stored data may be longer than what can be typed.
        value = std::min(Largest, value * 10 + (c - u'0'));
    }
    return value;
}

// With limits 1 to 31, "45" becomes 31 and "0" becomes 1 at once. An empty text is let pass during
// typing, so that a number can be deleted and retyped, and becomes 1 when the focus leaves. A null
// dialog or a missing field counts as not rewritten.
bool CheckNumberField(CDialogFather* dialog, int id, int minimum, int maximum, bool losingFocus, bool dayOfMonth) {
    CWnd* field = dialog ? dialog->GetDlgItem(id) : nullptr;
    if (!field)
        return false;
    const std::u16string text = field->GetWindowText();
    const int value = NumberFieldValue(text);
    int rewritten = 0;
    if (value > maximum)
        rewritten = maximum;
    else if (value < minimum && (losingFocus || !text.empty()))
        rewritten = minimum;
    else
        return false;
    // The text is corrected before the message opens, because the message box takes the focus and
    // can bring on the kill-focus check; that check then finds a value in range and stays silent.
    // A change notification from this call ends the same way.
    field->SetWindowText(platform::Format(u"%d", rewritten));
    CDialogFather::ShowMessage(CDialogFather::MessageText(dayOfMonth ? DayRangeMessage : NotValidMessage), u"", 0,
                               1, 0);
    field->SetFocus();
    return true;
}

CRecPatEditPage::CRecPatEditPage(UINT templateId, CWnd* parent) : CDialogFather(templateId, parent) {
    SetRegisterWithTray(false);
}

// Uses the template whose id the constructor received. WM_INITDIALOG is handled inside Create, so
// the page's OnInitDialog has run by the time this returns.
BOOL CRecPatEditPage::CreatePage(CWnd* parent) {
    return Create(m_lpszTemplateName, parent);
}

BOOL CRecPatEditPage::OnInitDialog() {
    CDialogFather::OnInitDialog();
    if (GetTolvaneSkin().IsSkinned())
        SkinSetWindowSkin(m_hWnd, u"ItemTolvaneFrame");
    return TRUE;
}

// Before the window is ready the values just stay in the members, and the UpdateData(FALSE) at the
// end of the page's OnInitDialog shows them. The handle is tested as well because these pages do
// not set cInitialised back to false.
void CRecPatEditPage::Refresh() {
    if (cInitialised && m_hWnd)
        UpdateData(FALSE);
}

// The result is false in every case, so ApplyToPattern can report, move the focus and give up in
// one statement. The yearly page also passes its day field here, not just combos.
bool CRecPatEditPage::Refuse(int comboId) {
    ShowMessage(MessageText(NotValidMessage), u"", 0, 1, 0);
    if (CWnd* combo = GetDlgItem(comboId))
        combo->SetFocus();
    return false;
}

// Daily.

BEGIN_MESSAGE_MAP(CRecPatEditDaily, CRecPatEditPage)
    ON_EN_CHANGE(1471, &CRecPatEditDaily::OnEveryChange)
    ON_EN_KILLFOCUS(1471, &CRecPatEditDaily::OnEveryKillFocus)
END_MESSAGE_MAP()

CRecPatEditDaily::CRecPatEditDaily(CWnd* parent) : CRecPatEditPage(IDD, parent) {}

void CRecPatEditDaily::DoDataExchange(CDataExchange* exchange) {
    CRecPatEditPage::DoDataExchange(exchange);
    // cChoice is the position in the radio group that starts at 1464: 0 for the interval, 1 for
    // the day mask.
    DDX_Radio(exchange, 1464, cChoice);
    ExchangeNumber(exchange, 1471, cEvery);
}

BOOL CRecPatEditDaily::OnInitDialog() {
    CRecPatEditPage::OnInitDialog();
    // Two characters are enough for the maximum of 99. The limit binds typing but not text set by
    // the program, so it does not replace the range checks.
    SendDlgItemMessageW(m_hWnd, 1471, EM_LIMITTEXT, 2, 0);
    SetDlgItemText(1464, MessageText(1537));
    SetDlgItemText(1485, MessageText(531));
    SetDlgItemText(1465, MessageText(4387));
    cInitialised = true;
    UpdateData(FALSE);
    return TRUE;
}

// A pattern of another type is turned down before a member changes.
bool CRecPatEditDaily::SetFromPattern(const RecurrencePattern& pattern) {
    if (pattern.GetRecurrenceType() != RecurrencePattern::Daily)
        return false;
    // The mask decides between the two choices. When it is set the interval is not read, and
    // cEvery keeps its earlier value.
    if (pattern.GetDayOfWeekMask() != 0) {
        cChoice = 1;
    } else {
        cChoice = 0;
        cEvery = static_cast<int>(pattern.GetInterval());
    }
    Refresh();
    return true;
}

bool CRecPatEditDaily::SetDefault(const DateValue&) {
    cChoice = 0;
    Refresh();
    return true;
}

// Without a window the members are used as last loaded or reset. The interval is checked only when
// its choice is active, so an empty field beside the other choice does not block.
bool CRecPatEditDaily::ApplyToPattern(RecurrencePattern& pattern) {
    if (m_hWnd)
        UpdateData(TRUE);
    if (cChoice == 0 && RewrittenAsOnLeaving(this, {{1471, 99, false}}))
        return false;
    pattern.SetRecurrenceType(RecurrencePattern::Daily);
    if (cChoice == 0) {
        pattern.SetInterval(static_cast<std::uint32_t>(cEvery));
        // A mask of 0 marks the interval choice: SetFromPattern would take a leftover 62 for the
        // other one.
        pattern.SetDayOfWeekMask(0);
    } else {
        // 62 is binary 0111110, bits 1 to 5 of the day mask.
        pattern.SetDayOfWeekMask(62);
    }
    return true;
}

// Weekly.

BEGIN_MESSAGE_MAP(CRecPatEditWeekly, CRecPatEditPage)
    ON_BN_CLICKED(1456, &CRecPatEditWeekly::OnDayClick)
    ON_BN_CLICKED(1457, &CRecPatEditWeekly::OnDayClick)
    ON_BN_CLICKED(1451, &CRecPatEditWeekly::OnDayClick)
    ON_BN_CLICKED(1452, &CRecPatEditWeekly::OnDayClick)
    ON_BN_CLICKED(1453, &CRecPatEditWeekly::OnDayClick)
    ON_BN_CLICKED(1454, &CRecPatEditWeekly::OnDayClick)
    ON_BN_CLICKED(1455, &CRecPatEditWeekly::OnDayClick)
    ON_EN_CHANGE(1472, &CRecPatEditWeekly::OnEveryChange)
    ON_EN_KILLFOCUS(1472, &CRecPatEditWeekly::OnEveryKillFocus)
END_MESSAGE_MAP()

CRecPatEditWeekly::CRecPatEditWeekly(CWnd* parent) : CRecPatEditPage(IDD, parent) {}

void CRecPatEditWeekly::DoDataExchange(CDataExchange* exchange) {
    CRecPatEditPage::DoDataExchange(exchange);
    ExchangeNumber(exchange, 1472, cEvery);
    // Bits are set and cleared one at a time, so a day whose box is absent keeps its bit. A mask
    // of 42 has bits 1, 3 and 5 and checks boxes 1457, 1452 and 1454.
    for (int bit = 0; bit < 7; ++bit) {
        const int id = static_cast<int>(WeekdayBoxes[bit]);
        if (!GetDlgItem(id))
            continue;
        if (exchange->m_bSaveAndValidate) {
            if (IsDlgButtonChecked(id))
                cMask |= 1u << bit;
            else
                cMask &= ~(1u << bit);
        } else {
            CheckDlgButton(id, (cMask & (1u << bit)) ? BST_CHECKED : BST_UNCHECKED);
        }
    }
}

BOOL CRecPatEditWeekly::OnInitDialog() {
    CRecPatEditPage::OnInitDialog();
    SendDlgItemMessageW(m_hWnd, 1472, EM_LIMITTEXT, 2, 0);
    // In bit order like WeekdayBoxes. The single-day entries of DayChoices in recurrence_texts.cpp
    // use the same ids, so a change here concerns that table too.
    const int names[7] = {1557, 1543, 1560, 1571, 1559, 1539, 1555};
    for (int bit = 0; bit < 7; ++bit)
        SetDlgItemText(static_cast<int>(WeekdayBoxes[bit]), MessageText(names[bit]));
    SetDlgItemText(1490, InUserLanguage(u"Recur every", 1537));
    SetDlgItemText(1491, InUserLanguage(u"week(s) on:", 1568));
    cInitialised = true;
    UpdateData(FALSE);
    return TRUE;
}

void CRecPatEditWeekly::OnDayClick() {
    // Reads the whole page and not just the clicked box, so cMask is current before ApplyToPattern
    // runs. An empty interval field makes cEvery 0 for the time being.
    UpdateData(TRUE);
}

bool CRecPatEditWeekly::SetFromPattern(const RecurrencePattern& pattern) {
    if (pattern.GetRecurrenceType() != RecurrencePattern::Weekly)
        return false;
    // The page has boxes for seven bits; a higher bit could be neither seen nor cleared here and
    // would be written back.
    cMask = pattern.GetDayOfWeekMask() & 0x7F;
    cEvery = static_cast<int>(pattern.GetInterval());
    Refresh();
    return true;
}

bool CRecPatEditWeekly::SetDefault(const DateValue& startDate) {
    // The day number serves as the bit number: 3 gives 1 << 3 = 8. This relies on GetDayOfWeek
    // counting from 0 in the order of WeekdayBoxes.
    cMask = 1u << startDate.GetDayOfWeek();
    cEvery = 1;
    Refresh();
    return true;
}

bool CRecPatEditWeekly::ApplyToPattern(RecurrencePattern& pattern) {
    if (m_hWnd)
        UpdateData(TRUE);
    // The weekly page has no second choice, so the interval is checked without a condition.
    if (RewrittenAsOnLeaving(this, {{1472, 99, false}}))
        return false;
    pattern.SetRecurrenceType(RecurrencePattern::Weekly);
    pattern.SetDayOfWeekMask(cMask);
    pattern.SetInterval(static_cast<std::uint32_t>(cEvery));
    return true;
}

// Monthly.

BEGIN_MESSAGE_MAP(CRecPatEditMonthly, CRecPatEditPage)
    ON_EN_CHANGE(1467, &CRecPatEditMonthly::OnDayChange)
    ON_EN_KILLFOCUS(1467, &CRecPatEditMonthly::OnDayKillFocus)
    ON_EN_CHANGE(1468, &CRecPatEditMonthly::OnMonthsChange)
    ON_EN_KILLFOCUS(1468, &CRecPatEditMonthly::OnMonthsKillFocus)
    ON_EN_CHANGE(1016, &CRecPatEditMonthly::OnMonths2Change)
    ON_EN_KILLFOCUS(1016, &CRecPatEditMonthly::OnMonths2KillFocus)
END_MESSAGE_MAP()

CRecPatEditMonthly::CRecPatEditMonthly(CWnd* parent) : CRecPatEditPage(IDD, parent) {}

void CRecPatEditMonthly::DoDataExchange(CDataExchange* exchange) {
    CRecPatEditPage::DoDataExchange(exchange);
    // The combos have to be attached ahead of the ExchangeIndex calls below, which skip a combo
    // without a window.
    DDX_Control(exchange, 1141, cInstanceCombo);
    DDX_Control(exchange, 1470, cDayChoiceCombo);
    DDX_Radio(exchange, 1466, cChoice);
    ExchangeNumber(exchange, 1467, cDay);
    // cMonths belongs to the day-of-month choice and cMonths2 to the weekday choice. Both are
    // exchanged whichever is active, so switching the radio button loses neither.
    ExchangeNumber(exchange, 1468, cMonths);
    ExchangeNumber(exchange, 1016, cMonths2);
    ExchangeIndex(exchange, cInstanceCombo, cInstance);
    ExchangeIndex(exchange, cDayChoiceCombo, cDayChoice);
}

BOOL CRecPatEditMonthly::OnInitDialog() {
    CRecPatEditPage::OnInitDialog();
    // The first of two exchanges attaches the combo members to their windows, which the filling
    // needs. An empty list accepts no selection, so the second one, after the filling, is what
    // shows cInstance and cDayChoice.
    UpdateData(FALSE);
    for (int id : {1467, 1468, 1016})
        SendDlgItemMessageW(m_hWnd, id, EM_LIMITTEXT, 2, 0);
    FillInstanceCombo(cInstanceCombo);
    FillDayChoiceCombo(cDayChoiceCombo);
    PrepareCombo(cInstanceCombo);
    PrepareCombo(cDayChoiceCombo);
    SetDlgItemText(1466, MessageText(1536));
    cInitialised = true;
    UpdateData(FALSE);
    return TRUE;
}

// Fills just the members of the matching choice; those of the other keep what they had.
bool CRecPatEditMonthly::SetFromPattern(const RecurrencePattern& pattern) {
    const int type = pattern.GetRecurrenceType();
    if (type == RecurrencePattern::MonthlyOnDay) {
        cChoice = 0;
        cDay = static_cast<int>(pattern.GetDayOfMonth());
        cMonths = static_cast<int>(pattern.GetInterval());
    } else if (type == RecurrencePattern::MonthlyOnNthWeekday) {
        cChoice = 1;
        // Instance 5 becomes index 4. An instance of 0 becomes -1, which shows as no selection and
        // is refused on applying unless the user picks one.
        cInstance = static_cast<int>(pattern.GetInstance()) - 1;
        // A mask that is not among the listed choices, such as 6 for two separate days, gives -1
        // and leaves the combo without a selection.
        cDayChoice = DayChoiceIndex(pattern.GetDayOfWeekMask());
        cMonths2 = static_cast<int>(pattern.GetInterval());
    } else {
        return false;
    }
    Refresh();
    return true;
}

// Prepares both choices, so that switching the radio button offers the same date in its other
// form. Day 31 with day-of-week number 2 gives cDay 31, cInstance 4 and mask 4, which is
// cDayChoice 5.
bool CRecPatEditMonthly::SetDefault(const DateValue& startDate) {
    cChoice = 0;
    cDay = startDate.GetDayInMonth();
    cMonths = 1;
    cInstance = WeekOfMonth(startDate);
    cDayChoice = DayChoiceIndex(1u << startDate.GetDayOfWeek());
    cMonths2 = 1;
    Refresh();
    return true;
}

bool CRecPatEditMonthly::ApplyToPattern(RecurrencePattern& pattern) {
    if (m_hWnd)
        UpdateData(TRUE);
    // Just the fields of the active choice are checked; a bad number beside the other one must not
    // block.
    if (cChoice == 0 ? RewrittenAsOnLeaving(this, {{1467, 31, true}, {1468, 99, false}})
                     : RewrittenAsOnLeaving(this, {{1016, 99, false}}))
        return false;
    if (cChoice == 0) {
        pattern.SetRecurrenceType(RecurrencePattern::MonthlyOnDay);
        pattern.SetDayOfMonth(static_cast<std::uint32_t>(cDay));
        pattern.SetInterval(static_cast<std::uint32_t>(cMonths));
        return true;
    }
    // An unselected combo arrives as -1. Let through, it would be written as instance 0, or as day
    // mask 0 in the case of the next test.
    if (cInstance < 0 || cInstance > 4)
        return Refuse(1141);
    if (cDayChoice < 0 || cDayChoice >= DayChoiceCount)
        return Refuse(1470);
    pattern.SetRecurrenceType(RecurrencePattern::MonthlyOnNthWeekday);
    pattern.SetInstance(static_cast<std::uint32_t>(cInstance + 1));
    pattern.SetDayOfWeekMask(DayChoiceMask(cDayChoice));
    pattern.SetInterval(static_cast<std::uint32_t>(cMonths2));
    return true;
}

// Yearly.

BEGIN_MESSAGE_MAP(CRecPatEditYearly, CRecPatEditPage)
    ON_EN_CHANGE(1467, &CRecPatEditYearly::OnDayChange)
    ON_EN_KILLFOCUS(1467, &CRecPatEditYearly::OnDayKillFocus)
END_MESSAGE_MAP()

CRecPatEditYearly::CRecPatEditYearly(CWnd* parent) : CRecPatEditPage(IDD, parent) {}

void CRecPatEditYearly::DoDataExchange(CDataExchange* exchange) {
    CRecPatEditPage::DoDataExchange(exchange);
    DDX_Control(exchange, 1458, cMonthCombo);
    DDX_Control(exchange, 1141, cInstanceCombo);
    DDX_Control(exchange, 1470, cDayChoiceCombo);
    // Each choice has a month combo of its own, so cMonth and cMonth2 are separate values.
    DDX_Control(exchange, 1460, cMonth2Combo);
    DDX_Radio(exchange, 1441, cChoice);
    ExchangeNumber(exchange, 1467, cDay);
    ExchangeIndex(exchange, cMonthCombo, cMonth);
    ExchangeIndex(exchange, cInstanceCombo, cInstance);
    ExchangeIndex(exchange, cDayChoiceCombo, cDayChoice);
    ExchangeIndex(exchange, cMonth2Combo, cMonth2);
}

BOOL CRecPatEditYearly::OnInitDialog() {
    CRecPatEditPage::OnInitDialog();
    // Attaches the four combos so that they can be filled; their selections follow with the second
    // exchange.
    UpdateData(FALSE);
    SendDlgItemMessageW(m_hWnd, 1467, EM_LIMITTEXT, 2, 0);
    FillMonthCombo(cMonthCombo);
    FillInstanceCombo(cInstanceCombo);
    FillDayChoiceCombo(cDayChoiceCombo);
    FillMonthCombo(cMonth2Combo);
    for (CComboBox* combo : {&cMonthCombo, &cInstanceCombo, &cDayChoiceCombo, &cMonth2Combo})
        PrepareCombo(*combo);
    SetDlgItemText(1441, MessageText(1537));
    cInitialised = true;
    UpdateData(FALSE);
    return TRUE;
}

bool CRecPatEditYearly::SetFromPattern(const RecurrencePattern& pattern) {
    const int type = pattern.GetRecurrenceType();
    if (type == RecurrencePattern::YearlyOnDay) {
        cChoice = 0;
        // Months run from 1 in the pattern and from 0 in the combo: 12 becomes 11.
        cMonth = static_cast<int>(pattern.GetMonthOfYear()) - 1;
        cDay = static_cast<int>(pattern.GetDayOfMonth());
    } else if (type == RecurrencePattern::YearlyOnNthWeekday) {
        cChoice = 1;
        cInstance = static_cast<int>(pattern.GetInstance()) - 1;
        cDayChoice = DayChoiceIndex(pattern.GetDayOfWeekMask());
        cMonth2 = static_cast<int>(pattern.GetMonthOfYear()) - 1;
    } else {
        return false;
    }
    Refresh();
    return true;
}

bool CRecPatEditYearly::SetDefault(const DateValue& startDate) {
    cChoice = 0;
    // Both months are set, so either choice begins at the month of the start date: month 3 gives
    // index 2.
    cMonth = cMonth2 = startDate.GetMonth() - 1;
    cDay = startDate.GetDayInMonth();
    cInstance = WeekOfMonth(startDate);
    cDayChoice = DayChoiceIndex(1u << startDate.GetDayOfWeek());
    Refresh();
    return true;
}

bool CRecPatEditYearly::ApplyToPattern(RecurrencePattern& pattern) {
    if (m_hWnd)
        UpdateData(TRUE);
    if (cChoice == 0) {
        // Has to come ahead of the day test, which hands cMonth to DaysInMonthOf.
        if (cMonth < 0 || cMonth > 11)
            return Refuse(1458);
        // Limits the day to 1 to 31 whatever the month; the month's own length is tested next.
        // That test uses 2000, a leap year, so 29 February passes. A day too long for its month is
        // refused and left as typed, not rewritten.
        if (RewrittenAsOnLeaving(this, {{1467, 31, true}}))
            return false;
        // A day the month has in no year (the 30th of February) makes no date.
        if (cDay < 1 || cDay > DaysInMonthOf(2000, cMonth))
            return Refuse(1467);
        pattern.SetRecurrenceType(RecurrencePattern::YearlyOnDay);
        pattern.SetMonthOfYear(static_cast<std::uint32_t>(cMonth + 1));
        pattern.SetDayOfMonth(static_cast<std::uint32_t>(cDay));
        return true;
    }
    // The first choice found missing gets the message and the focus, and the ones after it are
    // tested on the next attempt.
    if (cInstance < 0 || cInstance > 4)
        return Refuse(1141);
    if (cDayChoice < 0 || cDayChoice >= DayChoiceCount)
        return Refuse(1470);
    if (cMonth2 < 0 || cMonth2 > 11)
        return Refuse(1460);
    pattern.SetRecurrenceType(RecurrencePattern::YearlyOnNthWeekday);
    pattern.SetInstance(static_cast<std::uint32_t>(cInstance + 1));
    // The index was tested above, so DayChoiceMask cannot return the 0 it gives for an index out
    // of range.
    pattern.SetDayOfWeekMask(DayChoiceMask(cDayChoice));
    pattern.SetMonthOfYear(static_cast<std::uint32_t>(cMonth2 + 1));
    return true;
}
