/*
 * Finds calendar entries whose reminder time has come and lets the user open, dismiss or snooze
 * them from a list. A timer drives ReLoadReminder, which reads the store, brings the list in line
 * with what is due and shows the window. The rows keep only the item id and display texts, so an
 * action reads the entry from the store again by its id, changes it and saves it. A row leaves the
 * list only after its save succeeded, and the window hides with the last row. The window must be
 * created before Initialize starts the timer.
 */
#include "tessaro/ui/calendar/calendar_reminder.h"

#include "platform/text/format.h"
#include "platform/ui/gdi/gdi.h"
#include "platform/ui/kits/skin_kit.h"
#include "platform/ui/mfc/data_exchange.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/controller/store_transaction.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/calendar/calendar_time.h"
#include "tessaro/ui/calendar/item_window_host.h"
#include "tessaro/ui/calendar/lead_time.h"
#include "tessaro/ui/framework/tolvane_skin.h"

#include <ctime>
#include <set>

namespace {

constexpr int ListId = 1008;
constexpr int SubjectId = 1302;
constexpr int StartId = 1306;
// Entries are looked for this far back and this far ahead of the current time.
constexpr std::int64_t TwoYears = 730 * tvnCalendar::SecondsPerDay;

std::u16string TraceTime(std::int64_t utc) {
    const LocalDateTime parts = tvnCalendar::ToLocalDateTime(tvnCalendar::LocalFromUtc(utc));
    return platform::Format(u"%d-%02d-%d %02d:%02d", parts.day, parts.month, parts.year, parts.hour, parts.minute);
}

// Gives null when the item holds something other than a calendar entry; ReLoadReminder passes over
// such items.
tvnItem::CCalendarItem* EntryOf(tvnItem::CSuperItem& item) {
    return dynamic_cast<tvnItem::CCalendarItem*>(item.GetItem());
}

} // namespace

BEGIN_MESSAGE_MAP(CDialogCalendarReminder, CDialogFather)
    ON_WM_TIMER()
    ON_BN_CLICKED(1001, &CDialogCalendarReminder::OnButtonOpen)
    ON_BN_CLICKED(1301, &CDialogCalendarReminder::OnStop)
    ON_BN_CLICKED(1305, &CDialogCalendarReminder::OnStopAll)
    ON_BN_CLICKED(1300, &CDialogCalendarReminder::OnRepeat)
    ON_NOTIFY(LVN_ITEMCHANGED, 1008, &CDialogCalendarReminder::OnListChanged)
    ON_NOTIFY(NM_DBLCLK, 1008, &CDialogCalendarReminder::OnListDoubleClick)
END_MESSAGE_MAP()

CDialogCalendarReminder::CDialogCalendarReminder(CEventUserSync* userAction, CWnd* parent)
    : CDialogFather(IDD, parent), cUserAction(userAction),
      cNow([] { return static_cast<std::int64_t>(std::time(nullptr)); }) {}

// The timer belongs to the window, so it is stopped only while the window exists. The font was
// created in OnInitDialog and WM_SETFONT does not take ownership of it, so it is deleted here.
CDialogCalendarReminder::~CDialogCalendarReminder() {
    if (cList.m_hWnd)
        cList.DeleteAllItems();
    if (m_hWnd)
        KillTimer(CheckTimer);
    if (cSemiBold)
        DeleteObject(cSemiBold);
}

// cSnoozeText holds what the user chose only after UpdateData(TRUE), which OnRepeat calls first.
void CDialogCalendarReminder::DoDataExchange(CDataExchange* exchange) {
    CDialogFather::DoDataExchange(exchange);
    DDX_Control(exchange, ListId, cList);
    DDX_Control(exchange, 1141, cSnoozeCombo);
    DDX_Text(exchange, 1141, cSnoozeText);
}

BOOL CDialogCalendarReminder::OnInitDialog() {
    CDialogFather::OnInitDialog();
    UpdateData(FALSE);
    cList.SetExtendedStyle(LVS_EX_FULLROWSELECT);
    // The calendar columns of the item list.
    const std::pair<int, int> columns[] = {{0, 20}, {0, 0}, {0, 0}, {565, 180}, {329, 150}, {324, 150}, {327, 120}, {326, 120}};
    // The position in this table is the column number used by AddRow. Message 0 means an empty
    // heading, and width 0 hides a column: column 1 carries the item id out of sight.
    int index = 0;
    for (const auto& [message, width] : columns)
        cList.InsertColumn(index++, message ? MessageText(message).c_str() : u"", LVCFMT_LEFT, width);
    if (CWnd* subject = GetDlgItem(SubjectId)) {
        // Copies the subject's current font and changes only the weight, so face and size stay
        // those of the dialog.
        LOGFONTW font{};
        if (CFont* current = subject->GetFont())
            GetObjectW(current->m_hObject, sizeof font, &font);
        font.lfWeight = 600;
        cSemiBold = CreateFontIndirectW(&font);
        subject->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(cSemiBold), TRUE);
    }
    SetDlgItemText(1305, MessageText(806));
    SetDlgItemText(1001, MessageText(1045));
    SetDlgItemText(1301, MessageText(805));
    SetDlgItemText(1300, MessageText(807));
    InitRepeatCombobox(cSnoozeCombo);
    SetStaticText();
    return TRUE;
}

// The timer is tied to the window handle, so this comes after the window is created.
void CDialogCalendarReminder::Initialize() {
    SetTimer(CheckTimer, CheckPeriod);
}

void CDialogCalendarReminder::OnTimer(UINT_PTR) {
    ReLoadReminder();
}

// Compares the ids in the hidden column row by row; -1 when the entry is not listed.
int CDialogCalendarReminder::FindRow(const std::u16string& id) const {
    for (int row = 0; row < cList.GetItemCount(); ++row) {
        if (cList.GetItemText(row, IdColumn) == id)
            return row;
    }
    return -1;
}

void CDialogCalendarReminder::AddRow(const tvnItem::CSuperItem& item) {
    auto* entry = dynamic_cast<const tvnItem::CCalendarItem*>(item.GetItem());
    if (!entry)
        return;
    const int row = cList.InsertItem(cList.GetItemCount(), u"");
    // A time of 0 or less counts as not set and leaves the cell empty.
    const auto dateText = [](std::int64_t utc) {
        return utc > 0 ? GetLocalization().LocalizeDateFormat(tvnCalendar::ToLocalDateTime(tvnCalendar::LocalFromUtc(utc)), false)
                       : std::u16string();
    };
    cList.SetItemText(row, IdColumn, item.GetId().c_str());
    cList.SetItemText(row, SubjectColumn, entry->GetcSubject().c_str());
    cList.SetItemText(row, StartColumn, dateText(entry->GetcDate1().Get()).c_str());
    cList.SetItemText(row, 5, dateText(entry->GetcDate2().Get()).c_str());
}

// A hidden window gets a list built from nothing; a visible one is merged with the new result, so
// that rows still due keep their place and the user's selection.
void CDialogCalendarReminder::ReLoadReminder() {
    // Read once at the start, because the later steps must follow the same choice as the clearing
    // below.
    const bool visible = IsWindowVisible() != FALSE;
    if (!visible)
        cList.DeleteAllItems();
    tvnDB::CDB* store = cUserAction ? cUserAction->GetStore() : nullptr;
    if (!store)
        return;
    const std::int64_t now = cNow();
    tvnDB::SuperItemList items;
    // The range runs from now - TwoYears to now + TwoYears. When the query fails, a visible list
    // stays as it was.
    if (store->GetClonedItemsList(items, Time64Value(now - TwoYears), Time64Value(now - TwoYears + 2 * TwoYears)) != 0)
        return;
    std::set<std::u16string> due;
    for (tvnItem::CSuperItem& item : items) {
        tvnItem::CCalendarItem* entry = EntryOf(item);
        if (!entry || !entry->GetcReminderSet())
            continue;
        DWORD state = 0;
        item.GetcState(state);
        if (state == 4 || state == StateDeleted)
            continue;
        Time64Value reminderDate;
        entry->GetcDateReminder(reminderDate);
        // The stored date is the time the minutes count back from: 10:30 with 15 minutes is due at
        // 10:15. The cast makes the product 64-bit.
        const std::int64_t reminder =
            reminderDate.Get() - static_cast<std::int64_t>(entry->GetcReminderMinutesBeforeStart()) * 60;
        TraceWrite(20, u"CDialogCalendarReminder::ReLoadReminder Subject: <%s> ReminderDate: <%s> CurentTime:<%s>",
                   entry->GetcSubject(), TraceTime(reminder), TraceTime(now));
        // A reminder equal to the current time is already due. Recurring entries are not listed
        // here.
        if (reminder > now || entry->GetcIsRecurring())
            continue;
        TraceWrite(20, u"CDialogCalendarReminder::ReLoadReminder Inserty in reminder dialog list: <%s>",
                   entry->GetcSubject());
        // Recorded before the test for an existing row, because the clean-up below removes every
        // row whose id is not in this set.
        due.insert(item.GetId());
        if (visible && FindRow(item.GetId()) >= 0)
            continue;
        AddRow(item);
    }
    if (due.empty())
        return;
    if (visible) {
        // Runs from the last row up, so a deletion does not shift the rows still to be checked.
        for (int row = cList.GetItemCount() - 1; row >= 0; --row) {
            if (!due.count(cList.GetItemText(row, IdColumn)))
                cList.DeleteItem(row);
        }
    } else {
        // Selecting the first row gives the detail texts and the buttons an entry to work on.
        cList.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    DisplayMe();
}

void CDialogCalendarReminder::DisplayMe() {
    // A single entry has its own message; other counts are formatted into the plural one.
    const int count = cList.GetItemCount();
    SetWindowText(MessageText(804) + u": " + (count == 1 ? MessageText(552) : platform::Format(MessageText(551), count)));
    SetStaticText();
    CenterWindow();
    ShowWindow(SW_SHOW);
}

void CDialogCalendarReminder::SetStaticText() {
    // Without a selected row both detail fields are cleared, so they do not keep showing an entry
    // that is gone.
    const int row = cList.GetNextItem(-1, LVNI_SELECTED);
    if (row < 0) {
        SetDlgItemText(SubjectId, u"");
        SetDlgItemText(StartId, u"");
        return;
    }
    SetDlgItemText(SubjectId, cList.GetItemText(row, SubjectColumn));
    SetDlgItemText(StartId, MessageText(329) + u" : " + cList.GetItemText(row, StartColumn));
}

bool CDialogCalendarReminder::GetCalendar(int row, tvnItem::CSuperItem& item) {
    tvnDB::CDB* store = cUserAction ? cUserAction->GetStore() : nullptr;
    // GetNextItem gives -1 when nothing is selected, so callers may pass its result straight on
    // and get false.
    if (!store || row < 0 || row >= cList.GetItemCount())
        return false;
    int found = 0;
    // The search can succeed without a match, so both the result code and the found value are
    // tested.
    return store->SearchItem(cList.GetItemText(row, IdColumn), &item, &found, 1) == 0 &&
           found == tvnDB::kSearchFound;
}

// row is set even when the result is false; it is then -1 or a row whose entry could not be read.
bool CDialogCalendarReminder::GetSelectedCalendar(tvnItem::CSuperItem& item, int& row) {
    row = cList.GetNextItem(-1, LVNI_SELECTED);
    return GetCalendar(row, item);
}

void CDialogCalendarReminder::RemoveListCtrlItem(int row) {
    if (cList.DeleteItem(row)) {
        // The selection moves to the row above, or to the new first row when the first was
        // removed. Removing row 2 selects row 1; removing row 0 selects row 0.
        const int next = row > 0 ? row - 1 : 0;
        if (cList.GetItemCount() > 0)
            cList.SetItemState(next, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    if (cList.GetItemCount() == 0)
        ShowWindow(SW_HIDE);
    SetStaticText();
}

// Callers have been through GetCalendar before, which fails without a user action or a store, so
// neither is tested again. The transaction is opened before the save, and only a final result of 0
// counts as saved.
bool CDialogCalendarReminder::SaveEntry(tvnItem::CSuperItem& item) {
    tvnDB::CDB* store = cUserAction->GetStore();
    StoreTransaction transaction(store);
    return transaction.Finish(cUserAction->SaveItem(&item, 0, 0x1000)) == 0;
}

void CDialogCalendarReminder::fOnStop(int row) {
    tvnItem::CSuperItem item(tvnItem::kKindCalendar);
    // The entry is read fresh from the store, so the save changes the reminder flag on the current
    // data.
    if (!GetCalendar(row, item))
        return;
    EntryOf(item)->SetcReminderSet(false);
    if (SaveEntry(item))
        RemoveListCtrlItem(row);
}

void CDialogCalendarReminder::OnButtonOpen() {
    tvnItem::CSuperItem item(tvnItem::kKindCalendar);
    int row = -1;
    // Opening leaves the reminder set and the row in place.
    if (!GetSelectedCalendar(item, row))
        return;
    if (IItemWindowHost* host = GetItemWindowHost())
        host->OpenItem(item);
}

void CDialogCalendarReminder::OnStop() {
    fOnStop(cList.GetNextItem(-1, LVNI_SELECTED));
}

void CDialogCalendarReminder::OnStopAll() {
    ShowWindow(SW_HIDE);
    // Each successful dismissal deletes its row, so the loop goes from the last row up. An entry
    // whose save failed keeps its reminder, and the next check with the window hidden lists it
    // again.
    for (int row = cList.GetItemCount() - 1; row >= 0; --row)
        fOnStop(row);
}

void CDialogCalendarReminder::OnRepeat() {
    UpdateData(TRUE);
    tvnItem::CSuperItem item(tvnItem::kKindCalendar);
    int row = -1;
    if (!GetSelectedCalendar(item, row))
        return;
    int delay = 0;
    // A delay that cannot be read ends the action with the entry unchanged.
    if (ReadComboboxRepeat(cSnoozeText, delay) != 0)
        return;
    tvnItem::CCalendarItem* entry = EntryOf(item);
    entry->SetcReminderSet(true);
    // The reminder date is the time the minutes before start count back from
    // (the start, as the entry window stores it): the snooze adds them back.
    const std::int64_t before = static_cast<std::int64_t>(entry->GetcReminderMinutesBeforeStart()) * 60;
    // With a delay of 10 and 15 minutes before start, the date becomes now + 600 + 900 seconds.
    // ReLoadReminder takes the 900 off again, so the entry is due at now + 600.
    entry->SetcDateReminder(Time64Value(cNow() + static_cast<std::int64_t>(delay) * 60 + before));
    if (SaveEntry(item))
        RemoveListCtrlItem(row);
}

// Selection changes arrive here, which keeps the subject and start texts in step with the selected
// row.
void CDialogCalendarReminder::OnListChanged(NMHDR*, LRESULT* result) {
    SetStaticText();
    *result = 0;
}

void CDialogCalendarReminder::OnListDoubleClick(NMHDR*, LRESULT* result) {
    OnButtonOpen();
    *result = 0;
}

// Tray notifications end here; the others go on to the base class.
void CDialogCalendarReminder::Update(Observable* source, INotification* notification) {
    if (dynamic_cast<CTrayNotification*>(notification))
        return;
    CDialogFather::Update(source, notification);
}

BOOL CDialogCalendarReminder::PreTranslateMessage(MSG* message) {
    // Runs for each message that passes through, so while a skin is active the list is kept
    // without it.
    if (GetTolvaneSkin().IsSkinned())
        RemoveDlgItemSkin(ListId);
    return CDialogFather::PreTranslateMessage(message);
}
