#include "tessaro/datasources/calendar_occurrences.h"

#include <ctime>

namespace tvnDB {

namespace {

// The time of day of timeOfDay on the local day of day.
Time64Value OnLocalDayOf(const Time64Value& timeOfDay, std::int64_t day) {
    const std::time_t clock = static_cast<std::time_t>(timeOfDay.Get());
    const std::time_t dayClock = static_cast<std::time_t>(day);
    std::tm local{};
    std::tm dayLocal{};
    if (localtime_r(&clock, &local) == nullptr || localtime_r(&dayClock, &dayLocal) == nullptr)
        return timeOfDay;
    local.tm_year = dayLocal.tm_year;
    local.tm_mon = dayLocal.tm_mon;
    local.tm_mday = dayLocal.tm_mday;
    local.tm_isdst = -1;
    return Time64Value(static_cast<std::int64_t>(std::mktime(&local)));
}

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
        if (occurrence.child == nullptr) {
            item->SetcDate1(newStart);
            item->SetcDate2(Time64Value(newStart.Get() + duration));
        }
        item->SetcDateReminder(
            Time64Value(newStart.Get() -
                        static_cast<std::int64_t>(item->GetcReminderMinutesBeforeStart()) * 60));
        clones.push_back(std::move(item));
    }
    return clones;
}

} // namespace tvnDB
