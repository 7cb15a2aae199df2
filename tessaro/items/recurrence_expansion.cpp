/*
 * Expands a recurrence pattern into the occurrences that touch a display window, and derives a
 * series' end date from its count or its count from its end date. Iterate chooses the last date to
 * walk to, IterateWithLimit picks a stepping loop by recurrence type, and the loops offer
 * candidate dates in ascending order to VisitCandidate, which counts them, passes them to
 * PushEventRange and decides when to stop. One Walk carries the state of a single expansion.
 * GetEventList adds changed occurrences the walk missed, so it must walk first; UpdateRange uses
 * the same walk without collecting slots.
 */
#include "tessaro/items/recurrence_pattern.h"

#include "tessaro/items/item_trace.h"

#include <algorithm>

namespace {

constexpr std::int64_t NotGiven = -1;

// Steps beyond these leave every later candidate past the last calendar date
// the walk can reach, so the walk ends instead of overflowing the date fields.
constexpr std::uint32_t LargestStepDays = 4000000;
// 120000 months are 10000 years, and 4000000 days are more than 10900 years.
constexpr std::uint32_t LargestStepMonths = 120000;

// A bound that is not given becomes a default date, which the callers recognise through IsValid.
DateValue DisplayDate(const Time64Value& time) {
    if (time.Get() == NotGiven)
        return DateValue();
    return DateValue(time);
}

// Month loops step from the first because each month has one; stepping from the 31st would meet
// months without that day.
DateValue FirstOfMonth(const DateValue& date) {
    DateValue first;
    first.Set(date.GetYear(), date.GetMonth(), 1);
    return first;
}

} // namespace

// The limit ends the loops, while the two display dates only filter what is stored. Null slots
// mean that occurrences are counted but not collected. IterateWithLimit fills the first five
// fields by position, so their order must stay as it is.
struct RecurrencePattern::Walk {
    DateValue displayStartDate;
    DateValue displayStopDate;
    DateValue limit;
    std::vector<OccurrenceSlot>* slots = nullptr;
    DateValue* stopRecord = nullptr;
    int count = 0;
    bool stopped = false;
};

// Writes the stop record only when the count is reached; UpdateRange tells from an untouched
// record that the series never got there.
bool RecurrencePattern::IsCountReached(int count, const DateValue& occurrenceDate,
                                       DateValue* stopRecord) const {
    if (endKind_ != EndsAfterCount || count < occurrenceCount_)
        return false;
    if (stopRecord != nullptr)
        *stopRecord = occurrenceDate;
    return true;
}

bool RecurrencePattern::IsEndDateReached(const DateValue& occurrenceDate) const {
    return endKind_ == EndsOnDate && patternEndDate_ <= occurrenceDate;
}

// Returns true when the walk must end.
bool RecurrencePattern::VisitCandidate(Walk& walk, const DateValue& candidate) {
    DateTimeValue start(candidate);
    start.SetTimeOfDay(startTime_);
    // Week and month loops begin before the pattern's start and may run past the limit within
    // their last period, so both ends are checked here.
    if (start >= DateTimeValue(patternStartDate_) && candidate <= walk.limit) {
        // Counted whether or not the window shows it or an exception deletes it: the count belongs
        // to the series, not to the display.
        ++walk.count;
        if (walk.slots != nullptr)
            PushEventRange(start, walk.displayStartDate, walk.displayStopDate, *walk.slots);
        if (IsCountReached(walk.count, candidate, walk.stopRecord))
            walk.stopped = true;
    }
    // Tested after counting, so an occurrence falling on the end date itself still belongs to the
    // series.
    if (IsEndDateReached(candidate))
        walk.stopped = true;
    return walk.stopped;
}

int RecurrencePattern::IterateDaily(Walk& walk, int stepDays) {
    tvnItem::TraceCall trace(tvnItem::kItemInfoLevel, u"RecurrencePattern::IterateDaily");
    for (DateValue cursor = patternStartDate_; cursor <= walk.limit; cursor.AddDays(stepDays)) {
        // The step is checked after the visit, so even a huge interval yields its first date
        // before the loop ends without adding it.
        if (VisitCandidate(walk, cursor) || static_cast<std::uint32_t>(stepDays) > LargestStepDays)
            break;
    }
    return walk.count;
}

// Weeks begin on the stored first day of the week: with an interval above
// one it decides which weeks are in the series.
int RecurrencePattern::IterateWeekly(Walk& walk, int stepWeeks) {
    tvnItem::TraceCall trace(tvnItem::kItemInfoLevel, u"RecurrencePattern::IterateWeekly");
    const int firstDay = firstDOW_ <= 6 ? static_cast<int>(firstDOW_) : 0;
    DateValue cursor = patternStartDate_;
    // Goes back to the first day of the starting week; adding 7 keeps the remainder from being
    // negative. With first day 1 and a start on day 0, (0 - 1 + 7) % 7 goes back 6 days.
    cursor.AddDays(-((patternStartDate_.GetDayOfWeek() - firstDay + 7) % 7));
    for (; cursor <= walk.limit; cursor.AddWeeks(stepWeeks)) {
        DateValue day = cursor;
        for (int offset = 0; offset < 7 && !walk.stopped; ++offset, day.AddDays(1)) {
            // Bit n of the mask stands for day number n. With first day 1 the offsets test bits 1
            // to 6 and then 0, which keeps the candidates in date order.
            if ((dayOfWeekMask_ >> ((firstDay + offset) % 7)) & 1u)
                VisitCandidate(walk, day);
        }
        if (walk.stopped || static_cast<std::uint32_t>(stepWeeks) > LargestStepDays / 7)
            break;
    }
    return walk.count;
}

// The stored day of the month; in a month too short for it the occurrence
// falls on the month's last day (the 31st gives 30 April, 29 February gives
// 28 February in common years).
int RecurrencePattern::IterateMonthly(Walk& walk, int stepMonths) {
    tvnItem::TraceCall trace(tvnItem::kItemInfoLevel, u"RecurrencePattern::IterateMonthly");
    // A yearly series is written with its start date's day, so it keeps to that.
    const bool storedDay = recurrenceType_ == MonthlyOnDay && dayOfMonth_ >= 1 && dayOfMonth_ <= 31;
    const int day = storedDay ? static_cast<int>(dayOfMonth_) : patternStartDate_.GetDayInMonth();
    for (DateValue cursor = FirstOfMonth(patternStartDate_); cursor <= walk.limit;
         cursor.AddMonths(stepMonths)) {
        DateValue candidate;
        // The day is cut down afresh from the wanted one each month, so a series on the 31st
        // returns to 31 May after 30 April. DaysInMonthOf takes the month counted from zero, hence
        // the minus one.
        candidate.Set(cursor.GetYear(), cursor.GetMonth(),
                      std::min(day, DaysInMonthOf(cursor.GetYear(), cursor.GetMonth() - 1)));
        if (VisitCandidate(walk, candidate) ||
            static_cast<std::uint32_t>(stepMonths) > LargestStepMonths)
            break;
    }
    return walk.count;
}

int RecurrencePattern::IterateMonthlyEx(Walk& walk, int stepMonths) {
    tvnItem::TraceCall trace(tvnItem::kItemInfoLevel, u"RecurrencePattern::IterateMonthlyEx");
    for (DateValue cursor = FirstOfMonth(patternStartDate_); cursor <= walk.limit;
         cursor.AddMonths(stepMonths)) {
        const int day = cursor.GetNthWeekdayOfMonth(dayOfWeekMask_, static_cast<int>(instance_));
        // Zero means that the month has no such weekday; it is passed over without being counted.
        if (day != 0) {
            DateValue candidate;
            candidate.Set(cursor.GetYear(), cursor.GetMonth(), day);
            if (VisitCandidate(walk, candidate))
                break;
        }
        // Stands outside the day test, because a month without a match must also end a walk whose
        // step is too large.
        if (static_cast<std::uint32_t>(stepMonths) > LargestStepMonths)
            break;
    }
    return walk.count;
}

int RecurrencePattern::Iterate(const Time64Value& displayStart, const Time64Value& displayStop,
                               std::vector<OccurrenceSlot>* slots, DateValue* stopRecord) {
    const DateValue stopDate = DisplayDate(displayStop);
    DateValue limit;
    // The walk ends at the earlier of the two dates given: an end on 10 June and a stop on 5 June
    // give 5 June.
    if (stopDate.IsValid() && patternEndDate_.IsValid())
        limit = patternEndDate_ < stopDate ? patternEndDate_ : stopDate;
    else if (stopDate.IsValid())
        limit = stopDate;
    else if (patternEndDate_.IsValid())
        limit = patternEndDate_;
    else
        limit.SetNoEnd();
    // The window's start does not shorten the walk: earlier occurrences must still be counted
    // towards an end by count.
    return IterateWithLimit(DisplayDate(displayStart), stopDate, limit, slots, stopRecord);
}

int RecurrencePattern::IterateWithLimit(const DateValue& displayStartDate,
                                        const DateValue& displayStopDate, const DateValue& limit,
                                        std::vector<OccurrenceSlot>* slots, DateValue* stopRecord) {
    // Without a start date the cursor could never move.
    if (!patternStartDate_.IsValid())
        return 0;
    Walk walk{displayStartDate, displayStopDate, limit, slots, stopRecord};
    // A step of zero would never move the cursor: such a series has no occurrences.
    const auto step = [](std::uint32_t interval) {
        // Without the cap, an interval of 0x80000000 or more would turn negative and move the
        // cursor backwards. The capped value still exceeds the largest steps, so the loop ends
        // after its first period.
        return static_cast<int>(std::min<std::uint32_t>(interval, 0x7FFFFFFF));
    };
    switch (recurrenceType_) {
    case Daily:
        // A daily pattern with a day mask is walked as a weekly one, each week, and its interval
        // is not used.
        if (dayOfWeekMask_ != 0)
            return IterateWeekly(walk, 1);
        return interval_ == 0 ? 0 : IterateDaily(walk, step(interval_));
    case Weekly:
        return interval_ == 0 ? 0 : IterateWeekly(walk, step(interval_));
    case MonthlyOnDay:
        return interval_ == 0 ? 0 : IterateMonthly(walk, step(interval_));
    case MonthlyOnNthWeekday:
        return interval_ == 0 ? 0 : IterateMonthlyEx(walk, step(interval_));
    case YearlyOnDay:
        // A year is a step of twelve months from the start date's month; the interval plays no
        // part.
        return IterateMonthly(walk, 12);
    case YearlyOnNthWeekday:
        return IterateMonthlyEx(walk, 12);
    default:
        return 0;
    }
}

bool RecurrencePattern::PushEventRange(const DateTimeValue& occurrence,
                                       const DateValue& displayStartDate,
                                       const DateValue& displayStopDate,
                                       std::vector<OccurrenceSlot>& slots) {
    tvnItem::TraceCall trace(tvnItem::kItemInfoLevel, u"RecurrencePattern::PushEventRange");
    // Exceptions are looked up by the original date alone, without the time of day.
    const std::uint32_t key = occurrence.GetDate().ToMapiMinutes();
    RecurrenceException* changed = nullptr;
    if (const auto found = exceptions_.find(key); found != exceptions_.end()) {
        // An entry with a null pointer marks a deleted occurrence.
        if (!found->second)
            return false;
        changed = found->second.get();
    }
    // Held in 64 bits, so that adding the duration near the top of the 32-bit minute range does
    // not wrap.
    std::int64_t start = occurrence.ToMapiMinutes();
    std::int64_t end = start + GetDuration();
    if (changed != nullptr) {
        // The window is tested against the changed times, so an occurrence moved out of it is
        // dropped even when its original date lies inside.
        start = changed->GetStartMinutes();
        end = changed->GetEndMinutes();
    }
    const std::int64_t windowStart =
        displayStartDate.IsValid() ? displayStartDate.ToMapiMinutes() : 0;
    // The stop date itself is outside the window: a stop on 10 June makes 23:59 on 9 June the last
    // minute.
    const std::int64_t windowEnd = displayStopDate.IsValid()
                                       ? std::int64_t{displayStopDate.ToMapiMinutes()} - 1
                                       : std::int64_t{0xFFFFFFFF};
    // Both bounds are inclusive. With a window from minute 1440, an occurrence from 1380 to 1440
    // is kept and one ending at 1439 is not.
    if (std::min(end, windowEnd) < std::max(start, windowStart))
        return false;
    // The slot only borrows the exception, which exceptions_ owns, so it must not be used after
    // that entry is removed.
    slots.push_back({static_cast<std::uint32_t>(start), changed});
    return true;
}

int RecurrencePattern::GetOutRangeExceptions(const Time64Value& displayStart,
                                             const Time64Value& displayStop,
                                             std::vector<OccurrenceSlot>& slots) {
    tvnItem::TraceCall trace(tvnItem::kItemInfoLevel, u"RecurrencePattern::GetOutRangeExceptions");
    const DateValue startDate = DisplayDate(displayStart);
    const DateValue stopDate = DisplayDate(displayStop);
    for (RecurrenceException* changed : outOfRange_) {
        // The walk already gave the ones whose original date it reached.
        const bool listed =
            std::any_of(slots.begin(), slots.end(), [changed](const OccurrenceSlot& slot) {
                return slot.exception == changed;
            });
        if (!listed)
            PushEventRange(DateTimeValue(changed->GetOriginalStartMinutes()), startDate, stopDate,
                           slots);
    }
    // Runs last, so that its search for duplicates also sees the slots added above.
    GetExceptionsMovedIntoWindow(startDate, stopDate, slots);
    return 0;
}

// The walk ends at the stop date, so a changed occurrence moved earlier, into
// the window, from a later date is not met on the way.
void RecurrencePattern::GetExceptionsMovedIntoWindow(const DateValue& displayStartDate,
                                                     const DateValue& displayStopDate,
                                                     std::vector<OccurrenceSlot>& slots) {
    // Without a stop date the window did not cut the walk short, so no later date is left to look
    // at.
    if (!displayStopDate.IsValid())
        return;
    for (const auto& [key, changed] : exceptions_) {
        const DateValue originalDate(key);
        if (!changed || originalDate <= displayStopDate)
            continue;
        // Leaving the loop here relies on exceptions_ being in ascending key order: all remaining
        // dates then lie past the end too.
        if (patternEndDate_.IsValid() && patternEndDate_ < originalDate)
            break;
        const bool listed =
            std::any_of(slots.begin(), slots.end(), [&changed](const OccurrenceSlot& slot) {
                return slot.exception == changed.get();
            });
        if (!listed)
            PushEventRange(DateTimeValue(changed->GetOriginalStartMinutes()), displayStartDate,
                           displayStopDate, slots);
    }
}

int RecurrencePattern::GetEventList(const Time64Value& displayStart, const Time64Value& displayStop,
                                    std::vector<OccurrenceSlot>& slots) {
    tvnItem::TraceCall trace(tvnItem::kItemInfoLevel, u"RecurrencePattern::GetEventList");
    const std::size_t firstNew = slots.size();
    Iterate(displayStart, displayStop, &slots, nullptr);
    // The new slots are set apart so that the duplicate search covers this pattern's own finds and
    // not what the caller had already collected. Added exceptions follow the walked slots, so the
    // result is not sorted by start.
    std::vector<OccurrenceSlot> found(slots.begin() + static_cast<std::ptrdiff_t>(firstNew),
                                      slots.end());
    slots.resize(firstNew);
    GetOutRangeExceptions(displayStart, displayStop, found);
    slots.insert(slots.end(), found.begin(), found.end());
    return 0;
}

// The end kind decides which value is derived: an end by count gives the end date, an end by date
// gives the count.
void RecurrencePattern::UpdateRange(bool forced) {
    if (!forced && (dirty_ & DirtyRange) == 0)
        return;
    const Time64Value noWindow(NotGiven);
    switch (endKind_) {
    case NeverEnds:
        // The count is set to 10 only when the end changes to open; a pattern already open keeps
        // its count.
        if (!patternEndDate_.IsOpenEnd()) {
            patternEndDate_.SetNoEnd();
            occurrenceCount_ = 10;
        }
        break;
    case EndsAfterCount: {
        // Walked up to the last date, not the current end date: the Nth
        // occurrence may lie beyond an end date set earlier.
        DateValue last;
        DateValue limit;
        limit.SetNoEnd();
        DateValue nth;
        IterateWithLimit(last, last, limit, nullptr, &nth);
        // An invalid date means that the series ran out before reaching its count, so the end is
        // left open.
        if (nth.IsValid())
            patternEndDate_ = nth;
        else
            patternEndDate_.SetNoEnd();
        break;
    }
    case EndsOnDate:
        // With neither bound given, the end date alone limits the walk: a daily series from 1 to 5
        // June counts 5.
        occurrenceCount_ = Iterate(noWindow, noWindow, nullptr, nullptr);
        break;
    default:
        break;
    }
}
