/*
 * Finds where the changed and deleted occurrences of a series stand in it, and writes the requests
 * that name them by that position. SeriesExceptions goes through the pattern's exceptions, asks
 * OccurrencePosition for each, and returns one sorted list. The caller divides that list by the
 * deleted flag: indexes go to the delete request, changes to the update request, which does not
 * look at the flag itself. Both requests work from the series id and their own lists.
 */
#include "tessaro/adaptors/exchange/occurrence_request.h"

#include "tessaro/adaptors/exchange/ews_conversions.h"
#include "tessaro/adaptors/exchange/xml_writer.h"
#include "tessaro/items/recurrence_pattern.h"

#include <algorithm>

namespace {

// Noon of the day: a time whose local day is that day on both sides of a
// clock change.
Time64Value NoonOf(const DateValue& day) {
    DateTimeValue noon(day);
    noon.SetTimeOfDay(TimeValue(12, 0, 0));
    return Time64Value(noon.ToTime64());
}

std::u16string TimeText(const Time64Value& time) {
    const std::int64_t seconds = time.Get();
    return tvnEws::TimeToText(&seconds);
}

void WriteOccurrenceId(XmlWriter& writer, const std::u16string& seriesId, int index) {
    writer.OpenTag("OccurrenceItemId", "t", false);
    writer.AddAttribute("RecurringMasterId", seriesId);
    writer.AddAttribute("InstanceIndex", std::to_string(index));
    writer.CloseTag();
}

} // namespace

// Counts the occurrences up to the day and up to the day before; the day holds one exactly when
// the first count is one higher, and that count is the position. For a series on 4, 6, 8, 10 and
// 12 January, the 12th gives 5 and 4, so 5. The 5th gives 1 and 1, so 0, and the 14th gives 5 and
// 5, so 0 again.
int OccurrencePosition(RecurrencePattern& pattern, const Time64Value& originalStart) {
    const DateValue day(originalStart);
    if (!day.IsValid())
        return 0;
    const Time64Value noWindow(std::int64_t{-1});
    DateValue before = day;
    before.AddDays(-1);
    // The walk counts every occurrence up to the stop day, deleted ones too.
    const int upToDay = pattern.Iterate(noWindow, NoonOf(day), nullptr, nullptr);
    const int upToBefore = pattern.Iterate(noWindow, NoonOf(before), nullptr, nullptr);
    return upToDay == upToBefore + 1 ? upToDay : 0;
}

std::vector<OccurrenceChange> SeriesExceptions(RecurrencePattern& pattern, int* unplaced) {
    std::vector<OccurrenceChange> changes;
    int missed = 0;
    // The returned count bounds the slots read below, where changed and deleted occurrences share
    // one numbering.
    const int count = pattern.SplitExceptions();
    const std::uint32_t startMinutes = static_cast<std::uint32_t>(pattern.GetStartTime().ToMinutes());
    for (int slot = 0; slot < count; ++slot) {
        // Null marks the slot as a deleted occurrence; the rest of the loop tells the two kinds
        // apart by this pointer.
        const RecurrenceException* changed = pattern.GetExceptionAt(slot);
        // A changed occurrence is placed by its original start, not by the time it was moved to,
        // since its position belongs to the day the pattern gave it. For a deleted one the series'
        // start time is taken off, 600 minutes for a 10:00 start. Any time of day that remains
        // does no harm, because OccurrencePosition looks at the day alone.
        const std::uint32_t original = changed != nullptr ? changed->GetOriginalStartMinutes()
                                                           : pattern.GetDeletedInstanceAt(slot) - startMinutes;
        OccurrenceChange change;
        change.index = OccurrencePosition(pattern, Time64Value(DateTimeValue(original).ToTime64()));
        // Positions start at 1, so 0 can mean "not in the series". Such an entry must not reach a
        // request, as its index would name no occurrence.
        if (change.index == 0) {
            ++missed;
            continue;
        }
        change.deleted = changed == nullptr;
        if (changed != nullptr) {
            change.start = TimeText(changed->GetStartTime());
            change.end = TimeText(changed->GetEndTime());
            // Fields without an override stay empty, which stands for "as the series". The flags
            // are kept as texts for the same reason: a bool could not tell "false" from "not
            // changed".
            if (changed->HasOverride(RecurrenceException::OverrideSubject))
                change.subject = changed->GetSubject();
            if (changed->HasOverride(RecurrenceException::OverrideLocation))
                change.location = changed->GetLocation();
            if (changed->HasOverride(RecurrenceException::OverrideSubType))
                change.allDay = changed->GetSubType() ? u"true" : u"false";
            if (changed->HasOverride(RecurrenceException::OverrideReminderSet))
                change.reminderSet = changed->GetReminderSet() ? u"true" : u"false";
            if (changed->HasOverride(RecurrenceException::OverrideReminderDelta)) {
                const std::string minutes = std::to_string(changed->GetReminderDelta());
                // Copying char by char into UTF-16 is correct here because a number's text holds
                // only ASCII digits and perhaps a minus sign.
                change.reminderMinutes.assign(minutes.begin(), minutes.end());
            }
        }
        changes.push_back(std::move(change));
    }
    // Two keys of one day name one occurrence: the first one is written.
    std::stable_sort(changes.begin(), changes.end(),
                     [](const OccurrenceChange& a, const OccurrenceChange& b) { return a.index < b.index; });
    // std::unique compares neighbours only, so the sort has to come first, and it must be stable
    // for the entry of the lower slot to win. Indexes 5, 2, 2 become 2, 2, 5 and then 2, 5.
    // Entries dropped here are not counted as unplaced.
    changes.erase(std::unique(changes.begin(), changes.end(),
                              [](const OccurrenceChange& a, const OccurrenceChange& b) { return a.index == b.index; }),
                  changes.end());
    if (unplaced != nullptr)
        *unplaced = missed;
    return changes;
}

COccurrenceDeleteRequest::COccurrenceDeleteRequest(std::u16string seriesId, std::vector<int> indexes)
    : seriesId_(std::move(seriesId)), indexes_(std::move(indexes)) {
    SetItemType(EwsItemTypeCalendarItem);
}

const std::string& COccurrenceDeleteRequest::GetRequestXML() {
    XmlWriter writer;
    writer.OpenTag("DeleteItem", "", false);
    writer.AddAttribute("DeleteType", GetDeleteTypeStr());
    // Exchange wants this attribute when calendar items are deleted; with SendToNone no
    // cancellations go out to attendees.
    writer.AddAttribute("SendMeetingCancellations", "SendToNone");
    // The namespaces are attributes of DeleteItem, so they have to be written before the first
    // child is opened.
    AddNamespaces(writer);
    writer.OpenTag("ItemIds", "", false);
    for (const int index : indexes_)
        WriteOccurrenceId(writer, seriesId_, index);
    writer.CloseTag();
    writer.CloseTag();
    requestXml_ = writer.GetXml();
    return requestXml_;
}

COccurrenceUpdateRequest::COccurrenceUpdateRequest(std::u16string seriesId, std::vector<OccurrenceChange> changes)
    : seriesId_(std::move(seriesId)), changes_(std::move(changes)) {
    SetItemType(EwsItemTypeCalendarItem);
}

// Gives every change an ItemChange of its own, with the occurrence's id ahead of its updates, so
// one request can alter several occurrences of the series.
void COccurrenceUpdateRequest::GetItemChangesXML(XmlWriter& writer) {
    for (const OccurrenceChange& change : changes_) {
        writer.OpenTag("ItemChange", "t", false);
        WriteOccurrenceId(writer, seriesId_, change.index);
        writer.OpenTag("Updates", "t", false);
        const auto set = [&](const char* section, const char* field, const std::u16string& value) {
            SetField(writer, "CalendarItem", section, field, value, "", "", false);
        };
        set("item", "Subject", change.subject);
        set("item", "ReminderIsSet", change.reminderSet);
        set("item", "ReminderMinutesBeforeStart", change.reminderMinutes);
        set("calendar", "Start", change.start);
        set("calendar", "End", change.end);
        set("calendar", "IsAllDayEvent", change.allDay);
        set("calendar", "Location", change.location);
        writer.CloseTag("Updates", "t", false);
        writer.CloseTag("ItemChange", "t", false);
    }
}
