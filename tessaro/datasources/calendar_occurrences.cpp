/*
 * Expands one recurring calendar entry into standalone copies. The recurrence decoder yields a
 * start and, for a changed occurrence, a child entry; each result becomes a full clone of the
 * series entry with its dates and reminder recomputed. The scoped time zone has to be in place
 * before decoding and day arithmetic, since both work in local time.
 */
#include "tessaro/datasources/calendar_occurrences.h"

#include "tessaro/toolbox/time_zone.h"

namespace tvnDB {

namespace {

// The time of day of timeOfDay on the local day of day, on the wall clock
// the entry's series is laid out on.
Time64Value OnLocalDayOf(const Time64Value& timeOfDay, std::int64_t day) {
    const DateTimeValue time{timeOfDay};
    const DateTimeValue onDay{Time64Value(day)};
    // If either value has no valid date, the time passed in comes back unchanged.
    if (!time.GetDate().IsValid() || !onDay.GetDate().IsValid())
        return timeOfDay;
    DateTimeValue moved(onDay.GetDate());
    moved.SetTimeOfDay(time.GetTime());
    return Time64Value(moved.ToTime64());
}

// Fields not listed here keep the series entry's values.
void TakeOverChangedOccurrence(tvnItem::CCalendarItem& item,
                               const tvnItem::CCalendarItem& changed) {
    item.SetcDate1(changed.GetcDate1());
    item.SetcDate2(changed.GetcDate2());
    item.SetcSubject(changed.GetcSubject());
    item.SetcLocation(changed.GetcLocation());
    item.SetcIsAllDayEvent(changed.GetcIsAllDayEvent());
    item.SetcReminderMinutesBeforeStart(changed.GetcReminderMinutesBeforeStart());
    item.SetcReminderSet(changed.GetcReminderSet());
    item.SetcIsRecurringException(true);
}

} // namespace

std::vector<std::unique_ptr<tvnItem::CCalendarItem>>
CloneOccurrences(const tvnItem::CCalendarItem& entry, std::int64_t start, std::int64_t stop) {
    // Expanding replaces the entry's child entries: work on a copy.
    tvnItem::CCalendarItem expanded(entry);
    const ScopedLocalTimeZone wallClock(entry.GetWallClockZone());
    // Elapsed seconds, not a wall-clock end: an entry from 09:00 to 10:30 gives 5400, added to
    // every plain start.
    const std::int64_t duration = entry.GetcDate2().Get() - entry.GetcDate1().Get();
    const Time64Value noBound(static_cast<std::int64_t>(-1));
    std::vector<tvnItem::OccurrenceEntry> occurrences;
    tvnItem::RecurrencyDecode(expanded, start > 0 ? Time64Value(start) : noBound,
                              stop > 0 ? Time64Value(stop) : noBound, occurrences);
    std::vector<std::unique_ptr<tvnItem::CCalendarItem>> clones;
    for (const auto& occurrence : occurrences) {
        auto item = std::make_unique<tvnItem::CCalendarItem>(entry);
        Time64Value itemStart = item->GetcDate1();
        if (const tvnItem::CCalendarItem* changed = occurrence.child) {
            itemStart = changed->GetcDate1();
            TakeOverChangedOccurrence(*item, *changed);
        }
        const Time64Value newStart = OnLocalDayOf(itemStart, occurrence.start);
        // A changed occurrence already has both dates from its child, so moving them here would
        // overwrite them.
        if (occurrence.child == nullptr) {
            item->SetcDate1(newStart);
            item->SetcDate2(Time64Value(newStart.Get() + duration));
        }
        // Runs after the takeover so that a changed lead time counts: 15 minutes puts the reminder
        // 900 seconds before newStart.
        item->SetcDateReminder(
            Time64Value(newStart.Get() -
                        static_cast<std::int64_t>(item->GetcReminderMinutesBeforeStart()) * 60));
        clones.push_back(std::move(item));
    }
    return clones;
}

} // namespace tvnDB
