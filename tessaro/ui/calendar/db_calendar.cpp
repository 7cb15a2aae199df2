/*
 * Fills the day and week view from the main store and carries out the actions on its entries.
 * SetAppointments sets the range, filters the stored entries, adds them and lays them out, giving
 * each appointment an item id and an occurrence key. Opening hands that pair to the registered
 * host; OnDelete uses it to find the stored item and the occurrence to take out. Without a host,
 * no entries are loaded and the actions do nothing.
 */
#include "tessaro/ui/calendar/db_calendar.h"

#include "platform/ui/kits/skin_kit.h"
#include "tessaro/controller/event_user_sync.h"
#include "tessaro/datasources/cdb.h"
#include "tessaro/datasources/data_source.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/date_time_value.h"
#include "tessaro/items/recurrence_pattern.h"
#include "tessaro/ui/calendar/ask_recur.h"
#include "tessaro/ui/calendar/item_window_host.h"
#include "tessaro/ui/framework/tolvane_skin.h"

using tvnCalendar::LocalSeconds;

// The numbers are those of CommandNew, CommandOpen and CommandDelete in the header and must change
// along with them.
BEGIN_MESSAGE_MAP(CDBCalendar, CCalendarView)
    ON_WM_LBUTTONDBLCLK()
    ON_WM_CONTEXTMENU()
    ON_WM_KEYDOWN()
    ON_COMMAND(32786, &CDBCalendar::OnNew)
    ON_COMMAND(32814, &CDBCalendar::OnOpen)
    ON_COMMAND(32790, &CDBCalendar::OnDelete)
END_MESSAGE_MAP()

namespace {

// The occurrence's start as the window manager passes it on.
int OccurrenceKeyOf(LocalSeconds localStart) {
    const LocalDateTime parts = tvnCalendar::ToLocalDateTime(localStart);
    const DateTimeValue value(parts.year, parts.month, parts.day, parts.hour, parts.minute, parts.second);
    return static_cast<int>(value.ToMapiMinutes());
}

// A changed occurrence is known to its series by the start it had before the
// change: it may stand on another day now.
int SeriesOccurrenceKey(tvnItem::CCalendarItem& entry, LocalSeconds localStart) {
    // Exceptions are matched by the start they are shown with. An occurrence moved from 2 February
    // 09:00 to 3 February 14:00 comes in as the latter and is returned as the former; without a
    // pattern or a match the key stays as it is.
    const int key = OccurrenceKeyOf(localStart);
    RecurrencePattern* pattern = entry.GetRecurrencePattern(false);
    if (!pattern)
        return key;
    const int count = pattern->SplitExceptions();
    for (int index = 0; index < count; ++index) {
        const RecurrenceException* changed = pattern->GetExceptionAt(index);
        if (changed && changed->GetStartMinutes() == static_cast<std::uint32_t>(key))
            return static_cast<int>(changed->GetOriginalStartMinutes());
    }
    return key;
}

} // namespace

BOOL CDBCalendar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    const BOOL made = CCalendarView::Create(style, rect, parent, id);
    // UpdateSkin returns at once while there is no window handle, so it has to follow the
    // creation.
    if (made)
        UpdateSkin();
    return made;
}

void CDBCalendar::UpdateSkin() {
    if (!m_hWnd)
        return;
    SkinEnableScrollBars(m_hWnd, GetTolvaneSkin().IsSkinned() && !GetLocalization().IsRightToLeft());
}

int CDBCalendar::SetAppointments(LocalSeconds first, LocalSeconds last) {
    // Both ends widen to whole local days and the end is exclusive: 1 February 15:00 to 3 February
    // 09:00 becomes 1 February 00:00 up to 4 February 00:00.
    const LocalSeconds rangeStart = tvnCalendar::DayStart(first);
    const LocalSeconds rangeEnd = tvnCalendar::DayStart(last) + tvnCalendar::SecondsPerDay;
    const int taken = SetDateRange(rangeStart, rangeEnd);
    if (taken != 1)
        return taken;
    IItemWindowHost* host = GetItemWindowHost();
    tvnDB::CDB* store = host ? host->MainStore() : nullptr;
    tvnDB::SuperItemList items;
    if (!store || store->GetClonedItemsList(items, Time64Value(tvnCalendar::UtcFromLocal(rangeStart)),
                                            Time64Value(tvnCalendar::UtcFromLocal(rangeEnd))) != 0) {
        LayoutAppointments();
        return 1;
    }
    const std::u16string trash = host->DeletedItemsFolderId();
    for (tvnItem::CSuperItem& wrapper : items) {
        if (!trash.empty() && wrapper.GetIdParent() == trash)
            continue;
        auto* entry = dynamic_cast<tvnItem::CCalendarItem*>(wrapper.GetItem());
        if (!entry || wrapper.GetKind() != tvnItem::kKindCalendar)
            continue;
        const std::int64_t startUtc = entry->GetcDate1().Get();
        const std::int64_t endUtc = entry->GetcDate2().Get();
        if (endUtc <= 0 && startUtc <= 0)
            continue;
        const LocalSeconds end = tvnCalendar::LocalFromUtc(endUtc);
        // An entry with only an end is given a start one day earlier.
        const LocalSeconds start =
            startUtc > 0 ? tvnCalendar::LocalFromUtc(startUtc) : end - tvnCalendar::SecondsPerDay;
        // The first case alone takes an entry of no length at the very end of the range, and the
        // last one an entry that spans the whole range. An entry that began earlier and ends
        // exactly at the range's start matches none of them.
        const bool touches = (start >= rangeStart && end <= rangeEnd) || (start >= rangeStart && start < rangeEnd) ||
                             (end > rangeStart && end <= rangeEnd) || (start < rangeStart && end > rangeEnd);
        if (!touches)
            continue;
        DWORD state = 0;
        wrapper.GetcState(state);
        if (state == 4 || state == StateDeleted)
            continue;
        const std::u16string subject = entry->GetcSubject();
        const std::u16string location = entry->GetcLocation();
        const std::u16string text = location.empty() ? subject : subject + u" (" + location + u")";
        const bool recurring = entry->GetcIsRecurring() != 0;
        const bool exception = recurring && entry->GetcIsRecurringException();
        AddAppointment(text, entry->GetcBody(), start, end, wrapper.GetId(), entry->GetcIsAllDayEvent() != 0,
                       exception ? SeriesOccurrenceKey(*entry, start) : OccurrenceKeyOf(start), recurring, exception);
    }
    LayoutAppointments();
    return 1;
}

void CDBCalendar::OnLButtonDblClk(UINT, POINT point) {
    CAppointment* appointment = AppointmentFromPoint(point.x, point.y);
    if (!appointment)
        return;
    if (IItemWindowHost* host = GetItemWindowHost())
        host->OpenCalendarItemById(appointment->itemId, appointment->occurrenceKey);
}

void CDBCalendar::OnOpen() {
    cLastResult = 0;
    CAppointment* appointment = GetSelectedAppointment();
    if (!appointment)
        return;
    if (IItemWindowHost* host = GetItemWindowHost())
        host->OpenCalendarItemById(appointment->itemId, appointment->occurrenceKey);
}

void CDBCalendar::OnNew() {
    IItemWindowHost* host = GetItemWindowHost();
    cLastResult = host ? host->NewItem(tvnItem::kKindCalendar, u"") : 0;
}

void CDBCalendar::OnDelete() {
    cLastResult = 0;
    CAppointment* appointment = GetSelectedAppointment();
    IItemWindowHost* host = GetItemWindowHost();
    tvnDB::CDB* store = host ? host->MainStore() : nullptr;
    if (!appointment || !store)
        return;
    // A copy, because the appointments that hold the id are removed further down.
    const std::u16string id = appointment->itemId;
    tvnItem::CSuperItem wrapper(tvnItem::kKindCalendar);
    int found = tvnDB::kSearchFound;
    const int lookup = store->SearchItem(id, &wrapper, &found, 1);
    // A failed lookup is reported through cLastResult; an id that is not found ends with 0.
    if (lookup != 0) {
        cLastResult = lookup;
        return;
    }
    if (found != tvnDB::kSearchFound)
        return;
    auto* entry = dynamic_cast<tvnItem::CCalendarItem*>(wrapper.GetItem());
    bool changed = false;
    bool wholeEntry = true;
    // Only a recurring entry raises the question. A plain one keeps wholeEntry true and goes
    // straight to the removal of the whole item.
    if (entry && entry->GetcIsRecurring()) {
        CAskRecur question(this);
        question.SetAction(CAskRecur::Delete);
        question.SetSubjectFromItem(entry, static_cast<std::uint32_t>(appointment->occurrenceKey));
        if (question.DoModal() != IDOK)
            return;
        if (question.GetChoice() == CAskRecur::ThisOccurrence) {
            wholeEntry = false;
            if (RecurrencePattern* pattern = entry->GetRecurrencePattern(false)) {
                const std::uint32_t minutes = static_cast<std::uint32_t>(appointment->occurrenceKey);
                // The remainder by 1440, the minutes of a day, is cut off so that the day alone
                // names the instance: 14940 has the remainder 540 (09:00) and gives 14400. For a
                // moved occurrence this is the day the series first put it on. The pattern has to
                // be changed and the entry updated before the save.
                pattern->AddDeletedInstance(minutes - minutes % 1440);
                entry->UpdateRecurrencePattern();
                wrapper.SetcState(StateChanged);
                CEventUserSync sync(store);
                changed = sync.SaveItem(&wrapper, 0, 0x1000) == 0;
            }
        }
    }
    if (wholeEntry) {
        cLastResult = CEventUserSync::Supress(store, id, StateDeleted, tvnItem::kKindCalendar, u"");
        changed = cLastResult == 0;
    }
    if (changed) {
        // The selection is dropped first, since cSelected would otherwise point at an appointment
        // that is about to go.
        for (auto& shown : cAppointments)
            shown->selected = false;
        cSelected = nullptr;
        bool removed = false;
        if (wholeEntry) {
            // A series is shown once per occurrence under one id, so removal repeats until none is
            // left.
            while (RemoveAppointment(id))
                removed = true;
        } else {
            // Only this occurrence goes; the others of the series stay shown.
            for (auto it = cAppointments.begin(); it != cAppointments.end(); ++it) {
                // Compared by address, as the occurrences of a series share their id.
                if (it->get() == appointment) {
                    cAppointments.erase(it);
                    removed = true;
                    break;
                }
            }
        }
        // The host cannot be null here: the store was obtained through it.
        if (removed)
            host->RefreshMainWindows(tvnItem::kKindCalendar);
        Invalidate();
    }
}

void CDBCalendar::OnContextMenu(CWnd*, POINT point) {
    IItemWindowHost* host = GetItemWindowHost();
    if (!host)
        return;
    // The message brings screen coordinates, while the selection works with client ones. Selecting
    // before the menu opens makes its commands act on the entry under the pointer.
    ScreenToClient(&point);
    SelectAppointmentAt(point.x, point.y);
    host->ShowItemMenu(this);
}

void CDBCalendar::OnKeyDown(UINT key, UINT, UINT) {
    if (key == VK_DELETE)
        OnDelete();
}
