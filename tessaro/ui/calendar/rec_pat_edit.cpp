/*
 * Edits a recurrence pattern in a dialog: its times, its range and, on one of four pages, its
 * rule. InitFromTimes or SetRecurrenceData fills cPattern, and LoadFromPattern spreads it over the
 * members, which DoDataExchange carries to and from the controls. Start and end are kept as
 * minutes from midnight of the start day, so an end of 1440 or more lies on a later day, and the
 * duration is their difference. The change handlers keep the three time combos in agreement, and
 * SaveToPattern writes everything back before OnOK closes the dialog.
 */
#include "tessaro/ui/calendar/rec_pat_edit.h"

#include "platform/text/format.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/ui/calendar/recurrence_texts.h"
#include "tessaro/ui/framework/tolvane_skin.h"

#include <algorithm>

namespace {

constexpr int LastStoredYear = 4500;

// Lasts value times unitMinutes: {2, 1440} is 2880 minutes.
struct Preset {
    int value;
    int unitMinutes;
};
// OnDurationChange uses the selected row of the duration combo as an index into this table, so the
// rows must stand in the same order as the entries.
constexpr Preset Presets[] = {
    {0, 1},    {5, 1},    {10, 1},   {15, 1},    {30, 1},    {1, 60},   {2, 60},   {3, 60},
    {4, 60},   {5, 60},   {6, 60},   {7, 60},    {8, 60},    {9, 60},   {10, 60},  {11, 60},
    {12, 60},  {1, 1440}, {2, 1440}, {3, 1440},  {4, 1440},  {1, 10080}, {2, 10080},
};

// Each preset reads as the duration text of its minutes ("1 hour", "2 weeks").
std::u16string PresetText(const Preset& preset) {
    return FormatDuration(static_cast<std::int64_t>(preset.value) * preset.unitMinutes);
}

SYSTEMTIME ToSystemTime(const DateValue& date) {
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(date.GetYear());
    time.wMonth = static_cast<WORD>(date.GetMonth());
    time.wDay = static_cast<WORD>(date.GetDay());
    return time;
}

DateValue FromSystemTime(const SYSTEMTIME& time) {
    DateValue date;
    date.Set(time.wYear, time.wMonth, time.wDay);
    return date;
}

std::int64_t WholeDaysOf(int minutes) {
    return minutes / 1440;
}

} // namespace

// The time combos report both a picked row and the loss of focus to one handler, so typed and
// picked values take the same path. A handler can therefore run again with nothing changed and
// must cope with that.
BEGIN_MESSAGE_MAP(CRecPatEdit, CDialogFather)
    ON_BN_CLICKED(3, &CRecPatEdit::OnRemove)
    ON_BN_CLICKED(1459, &CRecPatEdit::OnPatternRadio)
    ON_BN_CLICKED(1460, &CRecPatEdit::OnPatternRadio)
    ON_BN_CLICKED(1461, &CRecPatEdit::OnPatternRadio)
    ON_BN_CLICKED(1444, &CRecPatEdit::OnPatternRadio)
    ON_CBN_SELENDOK(1439, &CRecPatEdit::OnStartTimeChange)
    ON_CBN_KILLFOCUS(1439, &CRecPatEdit::OnStartTimeChange)
    ON_CBN_SELENDOK(1440, &CRecPatEdit::OnEndTimeChange)
    ON_CBN_KILLFOCUS(1440, &CRecPatEdit::OnEndTimeChange)
    ON_CBN_DROPDOWN(1440, &CRecPatEdit::OnEndDropDown)
    ON_CBN_SELENDOK(1438, &CRecPatEdit::OnDurationChange)
    ON_CBN_KILLFOCUS(1438, &CRecPatEdit::OnDurationChange)
    ON_EN_CHANGE(1462, &CRecPatEdit::OnCountChange)
    ON_EN_KILLFOCUS(1462, &CRecPatEdit::OnCountKillFocus)
END_MESSAGE_MAP()

CRecPatEdit::CRecPatEdit(CWnd* parent)
    : CDialogFather(IDD, parent), cDaily(this), cWeekly(this), cMonthly(this), cYearly(this),
      cPages{&cDaily, &cWeekly, &cMonthly, &cYearly} {
    cStartDate.Set(2000, 1, 1);
    cEndDate.Set(2000, 1, 1);
}

CRecPatEdit::~CRecPatEdit() = default;

// Null when the index lies outside 0 to 3; callers test for it.
IRecPatEditor* CRecPatEdit::CurrentPage() const {
    return cPageIndex >= 0 && cPageIndex < 4 ? cPages[static_cast<std::size_t>(cPageIndex)] : nullptr;
}

void CRecPatEdit::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Control(exchange, 1439, cStartCombo);
    DDX_Control(exchange, 1440, cEndCombo);
    DDX_Control(exchange, 1438, cDurationCombo);
    DDX_Control(exchange, 1443, cStartPicker);
    DDX_Control(exchange, 1448, cEndPicker);
    DDX_Text(exchange, 1439, cStartText);
    DDX_Text(exchange, 1440, cEndText);
    DDX_Text(exchange, 1438, cDurationText);
    DDX_Radio(exchange, 1445, cRangeChoice);
    // The radio is read into a copy, so that saving leaves cPageIndex to LoadFromPattern and
    // SwitchPage, which also show the matching page window.
    int page = cPageIndex;
    DDX_Radio(exchange, 1459, page);
    if (exchange->m_bSaveAndValidate) {
        SYSTEMTIME time{};
        // A picker that reports no valid date leaves the stored date as it was.
        if (cStartPicker.GetTime(&time) == GDT_VALID)
            cStartDate = FromSystemTime(time);
        if (cEndPicker.GetTime(&time) == GDT_VALID)
            cEndDate = FromSystemTime(time);
        cCount = NumberFieldValue(GetDlgItemText(1462));
    } else {
        const SYSTEMTIME start = ToSystemTime(cStartDate);
        const SYSTEMTIME end = ToSystemTime(cEndDate);
        cStartPicker.SetTime(&start);
        cEndPicker.SetTime(&end);
        SetDlgItemText(1462, platform::Format(u"%d", cCount));
        // A stored count the field cannot hold was rewritten (and said) once.
        cCount = NumberFieldValue(GetDlgItemText(1462));
    }
}

// Starts a new series: weekly, on the weekday of the start, without end. Setting cIsNew disables
// the remove button in OnInitDialog.
void CRecPatEdit::InitFromTimes(tvnCalendar::LocalSeconds start, tvnCalendar::LocalSeconds end) {
    const LocalDateTime parts = tvnCalendar::ToLocalDateTime(start);
    cPattern.SetRecurrenceType(RecurrencePattern::Weekly);
    cPattern.SetInterval(1);
    cPattern.SetStartTime(parts.hour, parts.minute);
    cPattern.SetDuration(static_cast<int>((end - start) / 60));
    // DayOfWeek is taken as counting from 1, so that the first day gets bit 0: a result of 3 gives
    // 1 << 2, mask 4.
    cPattern.SetDayOfWeekMask(1u << (tvnCalendar::DayOfWeek(start) - 1));
    DateValue date;
    date.Set(parts.year, parts.month, parts.day);
    cPattern.SetPatternStartDate(date);
    cPattern.SetNoEnd(true);
    cIsNew = true;
    LoadFromPattern();
}

void CRecPatEdit::SetRecurrenceData(const std::string& data) {
    cPattern.Decode(data);
    cIsNew = false;
    LoadFromPattern();
}

std::string CRecPatEdit::GetRecurrenceData() {
    std::string text;
    cPattern.Encode(&text);
    return text;
}

// Works before and after the windows exist: pages are shown or hidden only if they have a window,
// and the controls are written only once cInitialised is set. A type outside 1 to 6 keeps the
// current page.
void CRecPatEdit::LoadFromPattern() {
    int page = cPageIndex;
    switch (cPattern.GetRecurrenceType()) {
    case 1: page = 0; break;
    case 2: page = 1; break;
    case 3: case 4: page = 2; break;
    case 5: case 6: page = 3; break;
    default: break;
    }
    if (page != cPageIndex) {
        cPageIndex = page;
        for (int i = 0; i < 4; ++i) {
            if (cPages[static_cast<std::size_t>(i)]->m_hWnd)
                cPages[static_cast<std::size_t>(i)]->ShowWindow(i == page ? SW_SHOW : SW_HIDE);
        }
    }
    if (IRecPatEditor* current = CurrentPage())
        current->SetFromPattern(cPattern);
    cStartMinutes = cPattern.GetStartTime().ToMinutes();
    // The end is not wrapped at midnight: a start of 1380 and a duration of 120 give 1500, 01:00
    // on the next day.
    cEndMinutes = cStartMinutes + cPattern.GetDuration();
    cStartText = FormatTime(cStartMinutes);
    cEndText = FormatTime(cEndMinutes);
    cDurationText = FormatDuration(cEndMinutes - cStartMinutes);
    cStartDate = cPattern.GetPatternStartDate();
    // A range that ends otherwise offers the series' start, not a date of its own.
    cEndDate = cStartDate;
    // The order decides: no end is asked first, then a nonzero count, and what remains ends by
    // date.
    if (cPattern.HasNoEnd()) {
        cRangeChoice = 0;
    } else if (cPattern.GetOccurrences() != 0) {
        cRangeChoice = 1;
        cCount = cPattern.GetOccurrences();
    } else {
        cRangeChoice = 2;
        cEndDate = cPattern.GetPatternEndDate();
    }
    if (cInitialised)
        UpdateData(FALSE);
}

// How far right of `groupLeft` the pattern radios reach: the pages stand beyond, so
// that no label of a longer language lies under them.
int CRecPatEdit::RadiosRight(int groupLeft) {
    int right = groupLeft;
    for (const int id : {1459, 1460, 1461, 1444}) {
        CWnd* radio = GetDlgItem(id);
        if (!radio)
            continue;
        RECT place{};
        radio->GetWindowRect(&place);
        POINT corner{place.right, place.top};
        ScreenToClient(&corner);
        right = std::max(right, static_cast<int>(corner.x));
    }
    // Relative to the group and not below 0: with the group at 10 and the widest radio ending at
    // 95, this is 85.
    return right - groupLeft;
}

BOOL CRecPatEdit::OnInitDialog() {
    CDialogFather::OnInitDialog();
    if (GetTolvaneSkin().IsSkinned())
        SkinSetWindowSkin(m_hWnd, u"ItemTolvaneFrame");
    RECT place{};
    if (CWnd* frame = GetDlgItem(1478)) {
        frame->GetWindowRect(&place);
        POINT corner{place.left, place.top};
        ScreenToClient(&corner);
        // The new rectangle is complete before place is overwritten, so its width and height still
        // come from the screen rectangle. With the frame at 10 and radios reaching 85 further, the
        // pages start at 10 + 89 = 99; short labels leave the minimum of 70.
        place = RECT{corner.x + std::max(70, RadiosRight(corner.x) + 4), corner.y + 12,
                     corner.x + place.right - place.left - 4, corner.y + place.bottom - place.top - 4};
    }
    for (CRecPatEditPage* page : cPages) {
        page->CreatePage(this);
        page->MoveWindow(&place);
        page->ShowWindow(SW_HIDE);
    }
    UpdateData(FALSE);
    GetDlgItem(3)->EnableWindow(!cIsNew);
    cStartCombo.ResetContent();
    SetComboDropHeight(cStartCombo, 7);
    // Half-hour steps through one day, from 0 to 47 * 30 = 1410, which is 23:30.
    for (int i = 0; i < 48; ++i)
        cStartCombo.AddString(FormatTime(i * 30).c_str());
    SetComboDropHeight(cEndCombo, 7);
    cDurationCombo.ResetContent();
    SetComboDropHeight(cDurationCombo, 7);
    for (const Preset& preset : Presets)
        cDurationCombo.AddString(PresetText(preset).c_str());
    // Three digits fit the upper limit of 999 that SaveToPattern checks.
    SendDlgItemMessageW(m_hWnd, 1462, EM_LIMITTEXT, 3, 0);
    const std::pair<int, int> texts[] = {{1477, 4371}, {1480, 4372}, {1481, 4373}, {1482, 4374}, {1478, 4375},
                                         {1459, 4376}, {1460, 4377}, {1461, 4384}, {1444, 4385}, {1479, 4487},
                                         {1483, 4483}, {1445, 4484}, {1447, 4486}, {1, 561},     {2, 545},
                                         {3, 4489}};
    for (const auto& [id, message] : texts)
        SetDlgItemText(id, MessageText(message));
    SetDlgItemText(1446, InUserLanguage(u"End after:", 4485));
    SetDlgItemText(1484, InUserLanguage(u"occurences.", 4482));
    SetWindowText(MessageText(4370));
    // From here on LoadFromPattern and SwitchPage may exchange data with the controls.
    cInitialised = true;
    // The pages were made after the pattern was read: load the current one now.
    if (IRecPatEditor* current = CurrentPage())
        current->SetFromPattern(cPattern);
    for (int i = 0; i < 4; ++i)
        cPages[static_cast<std::size_t>(i)]->ShowWindow(i == cPageIndex ? SW_SHOW : SW_HIDE);
    UpdateData(FALSE);
    SelectComboText(cStartCombo, cStartText);
    return TRUE;
}

void CRecPatEdit::SwitchPage(int index) {
    // A click on the radio of the current page ends here; going on would replace the entries of
    // that page with defaults.
    if (index == cPageIndex || index < 0 || index > 3)
        return;
    cPageIndex = index;
    for (int i = 0; i < 4; ++i) {
        if (cPages[static_cast<std::size_t>(i)]->m_hWnd)
            cPages[static_cast<std::size_t>(i)]->ShowWindow(i == index ? SW_SHOW : SW_HIDE);
    }
    if (cInitialised) {
        // Reads the pickers first, so that SetDefault gets the start date now on show.
        UpdateData(TRUE);
        cPages[static_cast<std::size_t>(index)]->SetDefault(cStartDate);
    }
}

void CRecPatEdit::OnPatternRadio() {
    const int ids[4] = {1459, 1460, 1461, 1444};
    for (int i = 0; i < 4; ++i) {
        if (IsDlgButtonChecked(ids[i]))
            SwitchPage(i);
    }
}

// A selected row wins over the edit text, because the edit part can still hold the old text when
// the selection is reported. Without a selection the typed text counts.
std::u16string CRecPatEdit::ComboText(CComboBox& combo, const std::u16string& typed) {
    const int selected = combo.GetCurSel();
    if (selected < 0)
        return typed;
    std::u16string text;
    combo.GetLBText(selected, text);
    return text;
}

void CRecPatEdit::ShowTimes() {
    cStartText = FormatTime(cStartMinutes);
    cEndText = FormatTime(cEndMinutes);
    SetDlgItemText(1439, cStartText);
    SetDlgItemText(1440, cEndText);
    SelectComboText(cStartCombo, cStartText);
    SelectComboText(cEndCombo, cEndText);
}

void CRecPatEdit::OnStartTimeChange() {
    const int minutes = ParseTime(ComboText(cStartCombo, GetDlgItemText(1439)));
    // An unreadable or unchanged time puts the last good start back in its standard form, and the
    // field is written only if its text differs.
    if (minutes < 0 || minutes == cStartMinutes) {
        cStartText = FormatTime(cStartMinutes);
        if (GetDlgItemText(1439) != cStartText)
            SetDlgItemText(1439, cStartText);
        return;
    }
    // Moving the start keeps the length, so the duration text stays valid: 600 to 660 moved to
    // 1410 ends at 1470, after midnight.
    const int length = cEndMinutes - cStartMinutes;
    cStartMinutes = minutes;
    cEndMinutes = minutes + length;
    ShowTimes();
}

void CRecPatEdit::OnEndTimeChange() {
    const std::u16string text = ComboText(cEndCombo, GetDlgItemText(1440));
    const int t = ParseTime(text);
    if (t < 0) {
        SetDlgItemText(1440, FormatTime(cEndMinutes));
        return;
    }
    const int length = cEndMinutes - cStartMinutes;
    // The text gives just a time of day, so the number of days comes from the present length. With
    // start 600 and end 2100, days is 1; entering 09:00 gives the offset 540 - 600 = -60, the part
    // day raises days to 2, and the end becomes 600 + 2880 - 60 = 3420, 09:00 two days after the
    // start day.
    std::int64_t days = WholeDaysOf(length);
    int offset = t - cStartMinutes;
    if (offset < 0) {
        if (length % 1440 != 0)
            ++days;
        // Reached with 0 days when start and end coincide: an earlier time then means the next
        // day. With start 600 and offset -60, the offset becomes 1380 and the end 1980, 09:00 on
        // the next day.
        if (days == 0)
            offset += 1440;
    }
    const int end = static_cast<int>(cStartMinutes + days * 1440 + offset);
    if (end == cEndMinutes) {
        SetDlgItemText(1440, FormatTime(cEndMinutes));
        return;
    }
    SetEnd(end);
}

void CRecPatEdit::SetEnd(int end) {
    if (end != cEndMinutes) {
        cEndMinutes = end;
        cEndText = FormatTime(end);
        SetDlgItemText(1440, cEndText);
        SelectComboText(cEndCombo, cEndText);
    }
    // Done for an unchanged end too, so that a typed duration is replaced by its standard wording.
    cDurationText = FormatDuration(cEndMinutes - cStartMinutes);
    SetDlgItemText(1438, cDurationText);
    SelectComboText(cDurationCombo, cDurationText);
}

void CRecPatEdit::OnDurationChange() {
    const int selected = cDurationCombo.GetCurSel();
    std::int64_t minutes = -1;
    // Without a selected row the duration was typed and has to be parsed.
    if (selected >= 0 && selected < static_cast<int>(std::size(Presets)))
        minutes = static_cast<std::int64_t>(Presets[selected].value) * Presets[selected].unitMinutes;
    else
        minutes = ParseDuration(GetDlgItemText(1438));
    // The bound is 999 weeks, 10069920 minutes, so the cast to int below loses nothing. A refused
    // text is replaced by the present duration.
    if (minutes < 0 || minutes > 999 * 10080) {
        SetDlgItemText(1438, FormatDuration(cEndMinutes - cStartMinutes));
        return;
    }
    SetEnd(cStartMinutes + static_cast<int>(minutes));
}

void CRecPatEdit::OnEndDropDown() {
    // The rows depend on the current start and length, so they are rebuilt each time the list
    // opens.
    cEndCombo.ResetContent();
    const std::int64_t days = static_cast<std::int64_t>(static_cast<unsigned>(cEndMinutes - cStartMinutes) / 1440);
    const int base = days > 0 ? static_cast<int>(days * 1440) : cStartMinutes;
    int chosen = 0;
    const std::u16string current = GetDlgItemText(1440);
    for (int i = 0; i < 48; ++i) {
        const int value = base + 30 * i;
        const int index = cEndCombo.AddString(FormatTime(value % 1440).c_str());
        cEndCombo.SetItemData(index, static_cast<DWORD_PTR>(value));
        if (FormatTime(value % 1440) == current && chosen == 0)
            chosen = index;
    }
    cEndCombo.SetCurSel(chosen);
}

bool CRecPatEdit::SaveToPattern() {
    IRecPatEditor* page = CurrentPage();
    if (!page)
        return false;
    // Enter leaves the focus in the count: it is checked here as on leaving the field.
    if (IsDlgButtonChecked(1446) && CheckNumberField(this, 1462, 1, 999, true, false))
        return false;
    UpdateData(TRUE);
    // The page is applied before the type is read, because the type may be changed by it. A later
    // refusal leaves the page's values in cPattern; the dialog stays open, and the next OK applies
    // them anew.
    if (!page->ApplyToPattern(cPattern))
        return false;
    DateValue start = cStartDate;
    const int type = cPattern.GetRecurrenceType();
    if (type == RecurrencePattern::YearlyOnDay || type == RecurrencePattern::YearlyOnNthWeekday) {
        cYearly.SetFromPattern(cPattern);
        // A yearly series starts on its own month and day instead of the picked ones; the weekday
        // form takes the 1st of the month.
        const int day = type == RecurrencePattern::YearlyOnDay ? static_cast<int>(cPattern.GetDayOfMonth()) : 1;
        const int month = static_cast<int>(cPattern.GetMonthOfYear());
        // The 29th of February first falls in the next leap year.
        int year = start.GetYear();
        // DaysInMonthOf gets the month counted from 0. For 29 February picked in 2025, the 28 days
        // of 2025, 2026 and 2027 are too few, and 2028 fits.
        while (day > DaysInMonthOf(year, month - 1))
            ++year;
        start.Set(year, month, day);
    }
    // The stored range counts 32-bit minutes and marks a series without end with the last
    // day of 4500: a later date would be saved wrapped round to another century.
    const auto storable = [](const DateValue& date) { return date.GetYear() <= LastStoredYear; };
    // Tested after the yearly move, which can itself cross the limit: 29 February from 4500, which
    // is no leap year, lands in 4504. The end date matters only for a range that ends by date, and
    // the focus goes to the picker at fault.
    if (!storable(start) || (cRangeChoice == 2 && !storable(cEndDate))) {
        ShowMessage(MessageText(4453), u"", 0, 1, 0);
        if (CWnd* picker = GetDlgItem(storable(start) ? 1448 : 1443))
            picker->SetFocus();
        return false;
    }
    cPattern.SetPatternStartDate(start);
    if (cRangeChoice == 0) {
        cPattern.SetNoEnd(true);
    } else if (cRangeChoice == 1) {
        cPattern.SetNoEnd(false);
        cPattern.SetOccurrences(cCount);
    } else {
        cPattern.SetNoEnd(false);
        cPattern.SetPatternEndDate(cEndDate);
    }
    // Minutes since midnight split into hour and minute: 1410 gives 23 and 30.
    cPattern.SetStartTime(cStartMinutes / 60, cStartMinutes % 60);
    cPattern.SetDuration(cEndMinutes - cStartMinutes);
    return true;
}

void CRecPatEdit::OnOK() {
    if (!SaveToPattern())
        return;
    std::string text;
    // A trial run: the text is dropped, and GetRecurrenceData encodes the pattern again for the
    // caller. If it fails, the dialog stays open with a message.
    if (cPattern.Encode(&text) != 0) {
        ShowMessage(MessageText(4453), u"", 0, 1, 0);
        return;
    }
    EndDialog(IDOK);
}
