/*
 * Shows a calendar entry in an editing window and writes the edited values back to it.
 * OnInitDialog loads the entry into members and controls, the handlers keep start and end in order
 * while the user edits, and SaveCalendar checks the result and stores it. UpdateData copies
 * between controls and bound members, so a member must be pushed out before the next read
 * overwrites it. A cOccurrence other than 0 means that one occurrence of a series is edited, and
 * saving then records an exception where the entry has a pattern.
 */
#include "tessaro/ui/item_windows/display_calendar.h"

#include "platform/text/format.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/gdi/resource_images.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/date_time_value.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/ui/calendar/item_window_host.h"
#include "tessaro/ui/calendar/lead_time.h"
#include "tessaro/ui/calendar/rec_pat_edit.h"
#include "tessaro/ui/calendar/recurrence_texts.h"
#include "tessaro/ui/framework/layout_utilities.h"
#include "tessaro/ui/item_windows/item_dates.h"

#include <ctime>

using tvnCalendar::LocalSeconds;

namespace {

// These serve both as message numbers for MessageText and as results of SaveCalendar, where
// anything but 0 means that nothing was stored.
constexpr int InvalidHour = 576;
constexpr int EndBeforeStart = 577;
constexpr int PatternNotValid = 4453;
// A series keeps its occurrences in 32-bit minutes up to its no-end mark, the last day of 4500.
constexpr int LastStoredYear = 4500;

// Null both for a missing item and for an item of another type, so callers have to check.
tvnItem::CCalendarItem* EntryOf(tvnItem::CSuperItem* item) {
    return item ? dynamic_cast<tvnItem::CCalendarItem*>(item->GetItem()) : nullptr;
}

// Takes the minutes as local time already, with no zone conversion, unlike the entry's own dates,
// which pass through LocalFromUtc.
LocalSeconds LocalOfMapi(std::uint32_t minutes) {
    const DateTimeValue value(minutes);
    return tvnCalendar::MakeLocal(value.GetDate().GetYear(), value.GetDate().GetMonth(), value.GetDate().GetDay(),
                                  value.GetTime().GetHour(), value.GetTime().GetMinute(), 0);
}

// The reverse of LocalOfMapi; seconds are dropped, since the result counts whole minutes.
std::uint32_t MapiOfLocal(LocalSeconds local) {
    const LocalDateTime parts = tvnCalendar::ToLocalDateTime(local);
    return DateTimeValue(parts.year, parts.month, parts.day, parts.hour, parts.minute, 0).ToMapiMinutes();
}

// Fills in the date only, because the pickers hold the day and the combo boxes the time.
SYSTEMTIME SystemTimeOf(LocalSeconds value) {
    const LocalDateTime parts = tvnCalendar::ToLocalDateTime(value);
    SYSTEMTIME time{};
    time.wYear = static_cast<WORD>(parts.year);
    time.wMonth = static_cast<WORD>(parts.month);
    time.wDay = static_cast<WORD>(parts.day);
    // SYSTEMTIME counts the days of the week from Sunday as 0, one less than DayOfWeek gives.
    time.wDayOfWeek = static_cast<WORD>(tvnCalendar::DayOfWeek(value) - 1);
    return time;
}

} // namespace

// Picking a time from a list runs the handler that corrects the other side, while typing one only
// reaches OnChanged.
BEGIN_MESSAGE_MAP(CDisplayCalendar, CDisplayItem)
    ON_BN_CLICKED(1047, &CDisplayCalendar::OnSave)
    ON_BN_CLICKED(1046, &CDisplayCalendar::OnDelete)
    ON_BN_CLICKED(1054, &CDisplayCalendar::OnCloseButton)
    ON_BN_CLICKED(1055, &CDisplayCalendar::OnRecurrence)
    ON_BN_CLICKED(1255, &CDisplayCalendar::OnAllDay)
    ON_BN_CLICKED(1303, &CDisplayCalendar::OnReminder)
    ON_CBN_SELCHANGE(1141, &CDisplayCalendar::OnStartTimeChosen)
    ON_CBN_SELCHANGE(1142, &CDisplayCalendar::OnEndTimeChosen)
    ON_CBN_EDITCHANGE(1141, &CDisplayCalendar::OnChanged)
    ON_CBN_EDITCHANGE(1142, &CDisplayCalendar::OnChanged)
    ON_CBN_EDITCHANGE(1304, &CDisplayCalendar::OnChanged)
    ON_CBN_SELCHANGE(1304, &CDisplayCalendar::OnChanged)
    ON_EN_CHANGE(1020, &CDisplayCalendar::OnChanged)
    ON_EN_CHANGE(1023, &CDisplayCalendar::OnChanged)
    ON_EN_CHANGE(1024, &CDisplayCalendar::OnChanged)
    ON_NOTIFY(DTN_DATETIMECHANGE, 1065, &CDisplayCalendar::OnStartPicker)
    ON_NOTIFY(DTN_DATETIMECHANGE, 1066, &CDisplayCalendar::OnEndPicker)
    ON_WM_SIZE()
    ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CDisplayCalendar::CDisplayCalendar(const tvnItem::CSuperItem& item, CEventUserSync* userAction,
                                   std::uint32_t occurrence)
    : CDisplayItem(item, userAction, IDD), cOccurrence(occurrence) {}

// The time and lead combos are bound twice, as controls and as texts. UpdateData(TRUE) fills the
// texts from the screen and UpdateData(FALSE) writes them back, together with all the other bound
// fields.
void CDisplayCalendar::DoDataExchange(CDataExchange* exchange) {
    CDisplayItem::DoDataExchange(exchange);
    DDX_Control(exchange, 1047, cBtnSave);
    DDX_Control(exchange, 1046, cBtnDelete);
    DDX_Control(exchange, 1141, cStartCombo);
    DDX_Control(exchange, 1142, cEndCombo);
    DDX_Control(exchange, 1304, cLeadCombo);
    DDX_Control(exchange, 1065, cStartPicker);
    DDX_Control(exchange, 1066, cEndPicker);
    DDX_Check(exchange, 1255, cAllDay);
    DDX_Check(exchange, 1303, cRemind);
    DDX_Text(exchange, 1020, cBody);
    DDX_Text(exchange, 1023, cSubject);
    DDX_Text(exchange, 1024, cLocation);
    DDX_Text(exchange, 1148, cCreationText);
    DDX_Text(exchange, 1146, cStartDateText);
    DDX_Text(exchange, 1147, cEndDateText);
    DDX_Text(exchange, 1141, cStartTimeText);
    DDX_Text(exchange, 1142, cEndTimeText);
    DDX_Text(exchange, 1304, cLeadTimeText);
}

std::u16string CDisplayCalendar::FormatTimeOfDay(LocalSeconds time) {
    const LocalDateTime parts = tvnCalendar::ToLocalDateTime(time);
    if (GetLocalization().GetLanguage() == 1) {
        // Hours 0 and 12 both show as 12: 00:30 becomes 12:30 AM and 13:00 becomes 01:00 PM.
        const int hour12 = parts.hour % 12 == 0 ? 12 : parts.hour % 12;
        return platform::Format(u"%02d:%02d %s", hour12, parts.minute, parts.hour < 12 ? u"AM" : u"PM");
    }
    return platform::Format(u"%02d:%02d", parts.hour, parts.minute);
}

void CDisplayCalendar::FillTimeCombos() {
    for (CComboBox* combo : {&cStartCombo, &cEndCombo}) {
        combo->ResetContent();
        // Entry i stands for i half hours after midnight, so 16 is 08:00 and 17 is 08:30; OnAllDay
        // selects by these positions. The date is only a carrier for the time.
        for (int i = 0; i < 48; ++i)
            combo->AddString(FormatTimeOfDay(tvnCalendar::MakeLocal(2000, 1, 1) + i * 1800).c_str());
    }
}

void CDisplayCalendar::SetDateTimeControls(LocalSeconds value, int side) {
    // Picks up what the user has typed so far; otherwise the UpdateData(FALSE) at the end would
    // overwrite it with older member values.
    UpdateData(TRUE);
    const std::u16string date = GetLocalization().LocalizeDateFormat(tvnCalendar::ToLocalDateTime(value), true);
    const SYSTEMTIME time = SystemTimeOf(value);
    if (side == StartSide) {
        cStartDateText = date;
        cStartValue = value;
        cStartPicker.SetTime(&time);
        cStartTimeText = FormatTimeOfDay(value);
    } else {
        cEndDateText = date;
        cEndValue = value;
        cEndPicker.SetTime(&time);
        cEndTimeText = FormatTimeOfDay(value);
    }
    UpdateData(FALSE);
}

// Joins the picker's day with the time text, or with midnight for an all-day entry. The time text
// is the bound member, so UpdateData(TRUE) must have run before. A result other than 0 means the
// time could not be read; `value` is set even then.
int CDisplayCalendar::GetDateTimeFromControls(LocalSeconds& value, int side) {
    SYSTEMTIME date{};
    (side == StartSide ? cStartPicker : cEndPicker).GetTime(&date);
    int hour = 0;
    int minute = 0;
    int result = 0;
    if (!cAllDay)
        result = GetTimeSelection(hour, minute, side == StartSide ? cStartTimeText : cEndTimeText);
    value = tvnCalendar::MakeLocal(date.wYear, date.wMonth, date.wDay, hour, minute, 0);
    return result;
}

// Ignores the result for an unreadable time, so no message appears while the user is still
// editing; SaveCalendar makes that check.
LocalSeconds CDisplayCalendar::ReadSide(int side) {
    UpdateData(TRUE);
    LocalSeconds value = 0;
    GetDateTimeFromControls(value, side);
    return value;
}

void CDisplayCalendar::ShowRecurrenceText() {
    CWnd* description = GetDlgItem(1473);
    if (!description)
        return;
    if (cRecurrenceData.empty()) {
        description->ShowWindow(SW_HIDE);
        return;
    }
    // A single occurrence gets a fixed caption, since the pattern describes the whole series and
    // not this one.
    if (cOccurrence != 0) {
        description->SetWindowText(u"Recurring Exception");
    } else {
        RecurrencePattern pattern(cRecurrenceData);
        description->SetWindowText(DescribeRecurrence(pattern));
    }
    description->ShowWindow(SW_SHOW);
}

// Loads the members first, pushes them to the controls, and only then sets the dates, whose helper
// reads every control back.
BOOL CDisplayCalendar::OnInitDialog() {
    CDisplayItem::OnInitDialog();
    const std::pair<int, int> texts[] = {{1047, 1793}, {1046, 1026}, {1054, 546}, {1055, 4389}, {1255, 322}};
    for (const auto& [id, message] : texts)
        SetDlgItemText(id, MessageText(message));
    const std::pair<int, int> labels[] = {{1025, 565}, {1268, 325}, {1026, 329}, {1028, 324}, {1027, 323}, {1303, 804}};
    for (const auto& [id, message] : labels)
        SetDlgItemText(id, MessageText(message) + u" :");
    SetIcon(static_cast<HICON>(LoadImageW(nullptr, MAKEINTRESOURCEW(235), IMAGE_ICON, 32, 32, 0)), TRUE);
    GetDlgItem(1055)->ShowWindow(SW_SHOW);
    LocalSeconds start = 0;
    LocalSeconds end = 0;
    std::int64_t created = 0;
    int reminderMinutes = 15;
    bool timesFound = false;
    if (tvnItem::CCalendarItem* entry = EntryOf(cItem.get())) {
        cEditable = static_cast<int>(entry->GetcEditable());
        cIsRecurring = entry->GetcIsRecurring();
        cRecurrenceData = cIsRecurring ? entry->GetcRecurrencyData() : std::string();
        cSubject = entry->GetcSubject();
        cLocation = entry->GetcLocation();
        cBody = entry->GetcBody();
        cAllDay = entry->GetcIsAllDayEvent() ? TRUE : FALSE;
        cRemind = entry->GetcReminderSet() ? TRUE : FALSE;
        reminderMinutes = entry->GetcReminderMinutesBeforeStart();
        created = entry->GetcDateReciep().Get();
        // The pattern is needed only when the window was opened on one occurrence; otherwise the
        // entry's own dates apply.
        RecurrencePattern* pattern = cOccurrence != 0 && cIsRecurring ? entry->GetRecurrencePattern(false) : nullptr;
        if (pattern) {
            // An exception replaces just the fields it overrides; the others keep the series
            // values loaded above.
            if (const RecurrenceException* exception = pattern->FindException(cOccurrence)) {
                if (exception->HasOverride(RecurrenceException::OverrideSubject))
                    cSubject = exception->GetSubject();
                if (exception->HasOverride(RecurrenceException::OverrideLocation))
                    cLocation = exception->GetLocation();
                if (exception->HasOverride(RecurrenceException::OverrideSubType))
                    cAllDay = exception->GetSubType() ? TRUE : FALSE;
                if (exception->HasOverride(RecurrenceException::OverrideReminderSet))
                    cRemind = exception->GetReminderSet() ? TRUE : FALSE;
                if (exception->HasOverride(RecurrenceException::OverrideReminderDelta))
                    reminderMinutes = static_cast<int>(exception->GetReminderDelta());
                start = LocalOfMapi(exception->GetStartMinutes());
                end = LocalOfMapi(exception->GetEndMinutes());
            } else {
                // An unchanged occurrence starts at its own key, in minutes, and lasts as long as
                // the series says: a duration of 30 adds 1800 seconds.
                start = LocalOfMapi(cOccurrence);
                end = start + static_cast<LocalSeconds>(pattern->GetDuration()) * 60;
            }
            timesFound = true;
        }
        // Covers plain entries, whole series, and an occurrence whose pattern could not be had.
        if (!timesFound) {
            start = tvnCalendar::LocalFromUtc(entry->GetcDate1().Get());
            end = tvnCalendar::LocalFromUtc(entry->GetcDate2().Get());
        }
    }
    InitRepeatCombobox(cLeadCombo);
    cLeadTimeText = SetComboboxRepeatValue(reminderMinutes);
    // Both are kept so that SaveCalendar can write back the exact minutes when the lead text was
    // not touched, without parsing the text again.
    cLoadedLeadText = cLeadTimeText;
    cLoadedLeadMinutes = reminderMinutes;
    // An all-day entry ends at midnight after its last day, but the window shows that last day: an
    // end of the 6th at 00:00 appears as the 5th. SaveCalendar adds the day back.
    if (cAllDay)
        end -= tvnCalendar::SecondsPerDay;
    cCreationText = LocalDateText(created, false);
    if (cCreationText.empty()) {
        GetDlgItem(1148)->ShowWindow(SW_HIDE);
        GetDlgItem(1027)->ShowWindow(SW_HIDE);
    }
    FillTimeCombos();
    // Has to come before SetDateTimeControls, whose UpdateData(TRUE) would otherwise replace the
    // loaded subject, location and body with the still empty controls.
    UpdateData(FALSE);
    cLeadCombo.EnableWindow(cRemind);
    // A new entry runs from 08:00 on the first selected day to 08:30 on the last one. Without a
    // host or a selection, both are today.
    if (cId.empty()) {
        LocalSeconds first = 0;
        LocalSeconds last = 0;
        IItemWindowHost* host = GetItemWindowHost();
        if (!host || !host->GetCalendarSelectedDates(first, last) || first == 0) {
            first = last = tvnCalendar::DayStart(tvnCalendar::LocalFromUtc(std::time(nullptr)));
        }
        start = tvnCalendar::DayStart(first) + 8 * 3600;
        end = tvnCalendar::DayStart(last) + 8 * 3600 + 1800;
    }
    SetDateTimeControls(start, StartSide);
    SetDateTimeControls(end, EndSide);
    ShowRecurrenceText();
    if (cAllDay) {
        cStartCombo.ShowWindow(SW_HIDE);
        cEndCombo.ShowWindow(SW_HIDE);
    }
    SetWindowText(cId.empty() || cSubject.empty() ? MessageText(1065) : cSubject + u" - " + MessageText(1065));
    // Set last, so that nothing done while filling the window counts as a change by the user.
    cModified = false;
    return TRUE;
}

void CDisplayCalendar::OnStartDateChange() {
    const LocalSeconds start = ReadSide(StartSide);
    SetDateTimeControls(start, StartSide);
    // A start moved past the end takes the end along to the same moment: with an end on the 7th, a
    // start set to the 9th at 10:00 puts both there.
    if (start > cEndValue)
        SetDateTimeControls(start, EndSide);
    cModified = true;
}

void CDisplayCalendar::OnEndDateChange() {
    const LocalSeconds end = ReadSide(EndSide);
    SetDateTimeControls(end, EndSide);
    // The mirror case: an end moved before the start pulls the start back to it.
    if (end < cStartValue)
        SetDateTimeControls(end, StartSide);
    cModified = true;
}

void CDisplayCalendar::OnStartTimeChosen() {
    const int selected = cStartCombo.GetCurSel();
    // CBN_SELCHANGE arrives before the edit part shows the new choice, so the chosen text is
    // written there by hand. Without this, ReadSide would read the previous time.
    if (selected >= 0) {
        cStartCombo.GetLBText(selected, cStartTimeText);
        SetDlgItemText(1141, cStartTimeText);
    }
    const LocalSeconds start = ReadSide(StartSide);
    const LocalSeconds end = ReadSide(EndSide);
    cStartValue = start;
    // Keeps at least half an hour: a start of 10:00 against an end of 09:30 moves the end to
    // 10:30.
    if (start >= end)
        SetDateTimeControls(start + 1800, EndSide);
    cModified = true;
}

void CDisplayCalendar::OnEndTimeChosen() {
    const int selected = cEndCombo.GetCurSel();
    if (selected >= 0) {
        cEndCombo.GetLBText(selected, cEndTimeText);
        SetDlgItemText(1142, cEndTimeText);
    }
    const LocalSeconds start = ReadSide(StartSide);
    const LocalSeconds end = ReadSide(EndSide);
    cEndValue = end;
    // The start gives way here, and its day may change too: an end at 00:00 puts it at 23:30 the
    // day before.
    if (start >= end)
        SetDateTimeControls(end - 1800, StartSide);
    cModified = true;
}

void CDisplayCalendar::OnAllDay() {
    UpdateData(TRUE);
    if (cAllDay) {
        cStartCombo.ShowWindow(SW_HIDE);
        cEndCombo.ShowWindow(SW_HIDE);
        cEndCombo.SetCurSel(0);
        // With cAllDay set, only the days count, so both sides are cut back to midnight.
        SetDateTimeControls(tvnCalendar::DayStart(cEndValue), EndSide);
        SetDateTimeControls(tvnCalendar::DayStart(cStartValue), StartSide);
    } else {
        // SetCurSel sends no CBN_SELCHANGE, so the handlers are called directly to carry 08:00 and
        // 08:30 into the values and, where needed, correct the other side.
        cStartCombo.SetCurSel(16);
        OnStartTimeChosen();
        cEndCombo.SetCurSel(17);
        OnEndTimeChosen();
        cStartCombo.ShowWindow(SW_SHOW);
        cEndCombo.ShowWindow(SW_SHOW);
    }
    cModified = true;
}

void CDisplayCalendar::OnReminder() {
    UpdateData(TRUE);
    cLeadCombo.EnableWindow(cRemind);
    cModified = true;
}

void CDisplayCalendar::OnRecurrence() {
    UpdateData(TRUE);
    CRecPatEdit editor(this);
    if (cRecurrenceData.empty()) {
        LocalSeconds start = 0;
        LocalSeconds end = 0;
        // Times that cannot be read are not passed on; the editor then opens without them.
        if (GetDateTimeFromControls(start, StartSide) == 0 && GetDateTimeFromControls(end, EndSide) == 0)
            editor.InitFromTimes(start, end);
    } else {
        editor.SetRecurrenceData(cRecurrenceData);
    }
    const INT_PTR result = editor.DoModal();
    if (result == IDOK) {
        // The new pattern replaces the old data as a whole, exceptions included. Declining leaves
        // the entry and the window as they were.
        if (!cRecurrenceData.empty()) {
            RecurrencePattern old(cRecurrenceData);
            if (old.GetExceptionMapSize() > 0 &&
                ShowMessage(u"Any exceptions associated with this recurring calendar item will be lost. Is this OK?",
                            u"Calendar Editor", 1, 1, 0) != IDOK)
                return;
        }
        cRecurrenceData = editor.GetRecurrenceData();
        if (!cRecurrenceData.empty()) {
            RecurrencePattern pattern(cRecurrenceData);
            const int startMinutes = pattern.GetStartTime().ToMinutes();
            const int endMinutes = pattern.GetEndTime().ToMinutes();
            cStartTimeText = FormatTimeOfDay(tvnCalendar::MakeLocal(2000, 1, 1) + startMinutes * 60);
            // An end past midnight is wrapped into one day: 1500 minutes becomes 60, shown as
            // 01:00.
            cEndTimeText = FormatTimeOfDay(tvnCalendar::MakeLocal(2000, 1, 1) + (endMinutes % 1440) * 60);
            UpdateData(FALSE);
        }
        // From here on the window edits the whole series; a leftover occurrence would make
        // SaveCalendar store an exception instead.
        cOccurrence = 0;
        ShowRecurrenceText();
        cModified = true;
    } else if (result == CRecPatEdit::RemoveRecurrence) {
        cRecurrenceData.clear();
        cOccurrence = 0;
        ShowRecurrenceText();
        cModified = true;
    }
}

// Dates and reminder do not count as content. The call also refreshes the bound members from the
// controls, which SaveCalendar relies on before it reads them.
bool CDisplayCalendar::IsEmptyEntry() {
    UpdateData(TRUE);
    return cBody.empty() && cSubject.empty() && cLocation.empty() && cRecurrenceData.empty();
}

// Returns 0 when the entry was stored and also when there was nothing to store, so that the window
// may close. cBusy blocks a second save while this one runs, for instance during a message box,
// and each exit after it is set must clear it.
int CDisplayCalendar::SaveCalendar() {
    if (cBusy)
        return SaveUnderWay;
    if (IsEmptyEntry())
        return 0;
    tvnItem::CCalendarItem* entry = EntryOf(cItem.get());
    if (!entry)
        return 0;
    cBusy = 1;
    LocalSeconds start = 0;
    LocalSeconds end = 0;
    if (GetDateTimeFromControls(start, StartSide) != 0 || GetDateTimeFromControls(end, EndSide) != 0) {
        ShowMessage(MessageText(InvalidHour), u"", 0, 1, 0);
        cBusy = 0;
        return InvalidHour;
    }
    // Turns the last day shown back into the midnight after it. This also lets an entry of a
    // single day, whose two sides are equal, pass the check below.
    if (cAllDay)
        end += tvnCalendar::SecondsPerDay;
    if (end <= start) {
        ShowMessage(MessageText(EndBeforeStart), u"", 0, 1, 0);
        cBusy = 0;
        return EndBeforeStart;
    }
    // An occurrence moved past that would be saved wrapped round to another century.
    if (cOccurrence != 0 && tvnCalendar::ToLocalDateTime(end).year > LastStoredYear) {
        ShowMessage(MessageText(PatternNotValid), u"", 0, 1, 0);
        cBusy = 0;
        return PatternNotValid;
    }
    int leadMinutes = cLoadedLeadMinutes;
    // Only an edited lead text is parsed, and one that cannot be read counts as 0 minutes.
    if (cLeadTimeText != cLoadedLeadText && ReadComboboxRepeat(cLeadTimeText, leadMinutes) != 0)
        leadMinutes = 0;
    if (cRecurrenceData.empty()) {
        entry->SetcIsRecurring(0);
        entry->SetcRecurrenceStateData("");
    } else {
        entry->SetcIsRecurring(1);
        entry->SetcRecurrenceStateData(cRecurrenceData);
    }
    RecurrencePattern* pattern = cOccurrence != 0 ? entry->GetRecurrencePattern(false) : nullptr;
    if (pattern) {
        RecurrenceException* exception = pattern->FindException(cOccurrence);
        if (!exception) {
            // A new exception begins with the times the series gives this occurrence, in minutes;
            // the times from the window replace them further down.
            exception = pattern->AddException(cOccurrence);
            exception->SetStartDateTime(cOccurrence);
            exception->SetEndDateTime(cOccurrence + static_cast<std::uint32_t>(pattern->GetDuration()));
        }
        // Only what differs from the series becomes part of the exception.
        if (cSubject != entry->GetcSubject())
            exception->SetSubject(cSubject);
        if (cLocation != entry->GetcLocation())
            exception->SetLocation(cLocation);
        if ((cAllDay != FALSE) != (entry->GetcIsAllDayEvent() != 0))
            exception->SetSubType(cAllDay != FALSE);
        if ((cRemind != FALSE) != entry->GetcReminderSet())
            exception->SetReminderSet(cRemind != FALSE);
        if (leadMinutes != entry->GetcReminderMinutesBeforeStart())
            exception->SetReminderDelta(static_cast<std::uint32_t>(leadMinutes));
        exception->SetStartDateTime(MapiOfLocal(start));
        exception->SetEndDateTime(MapiOfLocal(end));
        entry->UpdateRecurrencePattern();
        // Reads the data back with the new exception in it. A second save from this window writes
        // cRecurrenceData to the entry first and would otherwise undo the exception.
        cRecurrenceData = entry->GetcRecurrencyData();
    } else {
        entry->SetcBody(cBody);
        // Only plain text is edited here, so an HTML body kept from before would no longer match
        // it.
        entry->SetcHTMLBody(u"");
        entry->SetcSubject(cSubject);
        entry->SetcLocation(cLocation);
        entry->SetcIsAllDayEvent(cAllDay ? 1 : 0);
        // The entry keeps its dates in UTC, the reverse of the conversion in OnInitDialog.
        entry->SetcDate1(Time64Value(tvnCalendar::UtcFromLocal(start)));
        entry->SetcDate2(Time64Value(tvnCalendar::UtcFromLocal(end)));
        entry->SetcReminderSet(cRemind != FALSE);
        entry->SetcReminderMinutesBeforeStart(leadMinutes);
        entry->SetcDateReminder(Time64Value(tvnCalendar::UtcFromLocal(start)));
    }
    const int result = StoreCopy();
    if (result == 0) {
        if (IItemWindowHost* host = GetItemWindowHost()) {
            // Sends the reminder window a timer message at once, so that it need not wait for its
            // next tick to act on the change.
            if (CWnd* reminder = host->ReminderWindow())
                reminder->SendMessage(WM_TIMER, 0, 0);
        }
        SetWindowText(cSubject);
    }
    cBusy = 0;
    return result;
}

void CDisplayCalendar::OnSave() {
    // On any failure the window stays open with the user's input still in it.
    if (SaveCalendar() != 0)
        return;
    CloseWithoutQuestion();
}

void CDisplayCalendar::OnDelete() {
    // Shares cBusy with SaveCalendar, so a delete cannot start in the middle of a save, nor a save
    // during a delete.
    if (cBusy)
        return;
    cBusy = 1;
    DeleteItem();
}

int CDisplayCalendar::QueryClose() {
    if (cModified && !IsEmptyEntry()) {
        const int answer = ShowMessage(MessageText(519), u"", 4, 1, 0);
        // A save that was asked for but failed keeps the window open; any other answer closes it
        // without saving.
        if ((answer == IDYES || answer == IDOK) && SaveCalendar() != 0)
            return KeepWindowOpen;
    }
    return CDisplayItem::QueryClose();
}

// Catches keys before the dialog handles them: Escape takes the window's own way of closing
// instead of the dialog's cancel.
BOOL CDisplayCalendar::PreTranslateMessage(MSG* message) {
    if (message->message == WM_KEYDOWN) {
        if (message->wParam == VK_ESCAPE) {
            CloseFromUser();
            return TRUE;
        }
        if (message->wParam == VK_RETURN) {
            const HWND focus = ::GetFocus();
            const int id = focus ? ::GetDlgCtrlID(focus) : 0;
            // Return passes only to the body text, where it starts a new line, and to the close
            // button. Elsewhere, or with no focus at all, it is swallowed so that it cannot press
            // a default button.
            if (id != 1020 && id != 1054)
                return TRUE;
        }
    }
    return CDisplayItem::PreTranslateMessage(message);
}

void CDisplayCalendar::OnSize(UINT, int, int) {
    Default();
    // The first WM_SIZE can arrive before the controls have been created.
    if (!GetDlgItem(1020))
        return;
    // The body grows in both directions, while the fields in the list below only follow the right
    // edge.
    AnchorDlgItemRight(this, 1020, 20, true);
    AnchorDlgItemBottom(this, 1020, 30, true);
    for (int id : {1023, 1024, 1473, 1148})
        AnchorDlgItemRight(this, id, 20, true);
    AnchorDlgItemRight(this, 1029, 10, true);
    AnchorDlgItemBottom(this, 1029, 25, true);
}

void CDisplayCalendar::OnShowWindow(BOOL show, UINT) {
    Default();
    // Control 1023 is the subject, so typing goes on after the existing text.
    SetCaretAtEnd(show, 1023);
}
