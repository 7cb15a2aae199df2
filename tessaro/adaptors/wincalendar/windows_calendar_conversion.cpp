// Calendar entries to and from the events of a calendar file: the master
// event with RRULE and EXDATE, one event per modified occurrence, and the
// display alarm that carries the reminder.

#include "tessaro/adaptors/wincalendar/windows_calendar_db.h"

#include "platform/text/encoding.h"
#include "tessaro/adaptors/icalendar/ics_object.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/toolbox/base64.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/iso8601.h"
#include "tessaro/toolbox/time_zone.h"
#include "tessaro/toolbox/trace_log.h"

#include <libical/ical.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <map>
#include <set>
#include <string_view>

namespace tvnDB {

using tvnItem::CCalendarItem;

namespace {

constexpr std::array<const char*, 7> kDayCodes = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
constexpr int kFrequencyDaily = 3;
constexpr int kFrequencyWeekly = 4;
constexpr int kFrequencyMonthly = 5;
constexpr int kFrequencyYearly = 6;

std::uint32_t MapiMinutesOf(std::int64_t time) {
    return DateTimeValue(Time64Value(time)).ToMapiMinutes();
}

// Removes the event by identity: its index among the calendar's events.
void RemoveEvent(CICSObject& calendar, const CICSVEvent* event) {
    calendar.RemoveCalendarEventsIf([&](CICSVEvent& candidate) { return &candidate == event; });
}

// "BYDAY" or "BYMONTHDAY" text: the number and the day bit of every token.
void ParseDayList(const std::string& text, std::vector<int>& ordinals,
                  std::vector<std::uint32_t>& bits) {
    std::string rest = text;
    while (!rest.empty()) {
        std::string token = NextTokenA(rest, ",");
        if (token.empty())
            continue;
        const bool negative = token.front() == '-';
        if (negative || token.front() == '+')
            token.erase(0, 1);
        std::size_t digits = 0;
        int number = 0;
        // No ordinal goes beyond a few hundred: longer digit runs stop growing.
        while (digits < token.size() && token[digits] >= '0' && token[digits] <= '9') {
            if (number < 100000)
                number = number * 10 + (token[digits] - '0');
            ++digits;
        }
        ordinals.push_back(negative ? -number : number);
        std::uint32_t bit = 0;
        if (digits < token.size()) {
            const int day = CWindowsCalendarDB::encodeWeekday(token.substr(digits));
            if (day < 7)
                bit = 1u << day;
        }
        bits.push_back(bit);
    }
}

std::string DayList(std::uint32_t mask) {
    std::string list;
    for (int day = 0; day < 7; ++day) {
        if ((mask & (1u << day)) == 0)
            continue;
        if (!list.empty())
            list += ",";
        list += kDayCodes[static_cast<std::size_t>(day)];
    }
    return list;
}

std::string NthDay(const RecurrencePattern& pattern) {
    const std::uint32_t mask = pattern.GetDayOfWeekMask();
    int day = 0;
    while (day < 7 && (mask & (1u << day)) == 0)
        ++day;
    if (day == 7)
        return {};
    const std::uint32_t instance = pattern.GetInstance();
    // The fifth instance is the last one; anything out of range counts as the first.
    std::string text =
        instance == 5 ? std::string("-1") : std::to_string(instance >= 1 && instance <= 4 ? instance : 1);
    text += kDayCodes[static_cast<std::size_t>(day)];
    return text;
}

std::u16string LfToCrLf(const std::u16string& text) {
    return ReplaceAll(ReplaceAll(text, u"\n", u"\r\n"), u"\r\r", u"\r");
}

// "%04d%02d%02dT%02d%02d%02d" of a local date-time.
std::string LocalBasicText(std::uint32_t mapiMinutes) {
    const DateTimeValue value(mapiMinutes);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02d%02d", value.GetDate().GetYear(),
                  value.GetDate().GetMonth(), value.GetDate().GetDay(), value.GetTime().GetHour(),
                  value.GetTime().GetMinute(), value.GetTime().GetSecond());
    return text;
}

// A date-time property set only when its value changes, so that a time kept
// in the event's own zone is written back as it was read.
template <typename Property>
void SetTime(Property* property, std::int64_t time, bool withTime) {
    if (property->GetDateTime() == time && (property->HasOnlyDate() == 0) == withTime &&
        !property->GetValueText().empty())
        return;
    property->SetDateTime(time, withTime);
}

// The end an event gives: DTEND, else DTSTART plus DURATION, else the end
// of the start's day for a date and the start itself for a time.
std::int64_t EventEnd(CICSVEvent& event, std::int64_t start) {
    if (CICSPropertyDTEND* end = event.Get_DTEND(false))
        return end->GetDateTime();
    if (CICSPropertyDURATION* duration = event.Get_DURATION(false))
        return start + duration->GetDuration();
    CICSPropertyDTSTART* begin = event.Get_DTSTART(false);
    return begin && begin->HasOnlyDate() ? start + 86400 : start;
}

// The end is written in the form the event has it in (DTEND, DURATION or
// none at all), and only when it changed.
void SetEnd(CICSVEvent& event, std::int64_t end, bool withTime, bool fresh) {
    if (fresh || event.Get_DTEND(false)) {
        SetTime(event.Get_DTEND(true), end, withTime);
        return;
    }
    const std::int64_t start = event.Get_DTSTART(true)->GetDateTime();
    if (EventEnd(event, start) == end)
        return;
    if (CICSPropertyDURATION* duration = event.Get_DURATION(false)) {
        duration->SetDuration(end - start);
        return;
    }
    SetTime(event.Get_DTEND(true), end, withTime);
}

// An empty text is left out (a missing property reads as empty): other
// programs refuse a property without a value.
template <typename Text>
void SetText(CICSVEvent& event, Text* (CICSVEvent::*accessor)(bool), const std::u16string& value) {
    Text* property = (event.*accessor)(false);
    if (value.empty()) {
        if (property)
            event.RemoveProperty(property);
        return;
    }
    if (!property)
        property = (event.*accessor)(true);
    if (property->GetValue() != value || property->GetValueText().empty())
        property->SetValue(value);
}

void RemoveAll(CICSVEvent& event, const char* name) {
    while (event.RemoveProperty(name, 0) == 1) {
    }
}

// The display alarm of the reminder, or none: every alarm goes when the
// reminder is off (any alarm reads as a set reminder).
void SetReminder(CICSVEvent& event, bool set, int minutes) {
    if (!set) {
        while (event.RemoveComponent("VALARM", 0) == 1) {
        }
        return;
    }
    CICSVAlarm* alarm = event.Get_Alarm(0, false);
    if (alarm && alarm->GetAlarmType() != 1)
        return; // another kind of alarm already reads as a set reminder
    const bool fresh = alarm == nullptr;
    if (fresh)
        alarm = event.Get_Alarm(0, true);
    CICSVAlarmDisplay* display = alarm->GetAsDisplay();
    display->Get_ACTION(true)->ToggleDisplay();
    if (fresh)
        display->Get_DESCRIPTION(true)->SetValue(u"Reminder");
    CICSPropertyTRIGGER* trigger = display->Get_TRIGGER(true);
    const std::int64_t seconds = -60 * static_cast<std::int64_t>(minutes);
    if (fresh || trigger->IsDateTime() || trigger->GetDuration() != seconds)
        trigger->SetDuration(seconds);
}

bool SameRecipients(const CCalendarItem& a, const CCalendarItem& b) {
    const auto& left = a.GetcTo();
    const auto& right = b.GetcTo();
    if (left.size() != right.size())
        return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i].GetcAdress() != right[i].GetcAdress() ||
            left[i].GetcDisplayName() != right[i].GetcDisplayName())
            return false;
    }
    return true;
}

std::string RawDataOf(const tvnItem::CAttachedItem& attachment) {
    const std::vector<unsigned char> bytes = attachment.DecodedData();
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::string> AttachmentData(const CCalendarItem& entry) {
    std::vector<tvnItem::CAttachedItem> attachments;
    entry.GetcAttachedFiles(attachments);
    std::vector<std::string> data;
    for (const auto& attachment : attachments)
        data.push_back(RawDataOf(attachment));
    return data;
}

// Attendees and attachments are rewritten only when the entry brings its
// own and they differ from what the event reads as: their parameters beyond
// the modelled ones stay, and an entry that comes without them (the store
// keeps neither for calendar entries) leaves them as they are.
void SetRecipients(CICSVEvent& event, const CCalendarItem& entry, const CCalendarItem& current) {
    if (entry.GetcTo().empty() || SameRecipients(entry, current))
        return;
    RemoveAll(event, "ATTENDEE");
    for (int i = 0; i < static_cast<int>(entry.GetcTo().size()); ++i) {
        const tvnItem::CDestItem& recipient = entry.GetcTo()[static_cast<std::size_t>(i)];
        CICSPropertyATTENDEE* attendee = event.Get_ATTENDEE(i, true);
        if (!attendee)
            break;
        attendee->SetCommonName(recipient.GetcDisplayName());
        attendee->SetMail(recipient.GetcAdress());
    }
}

void SetAttachments(CICSVEvent& event, const CCalendarItem& entry, const CCalendarItem& current) {
    const std::vector<std::string> wanted = AttachmentData(entry);
    if (wanted.empty() || wanted == AttachmentData(current))
        return;
    RemoveAll(event, "ATTACH");
    for (int i = 0; i < static_cast<int>(wanted.size()); ++i) {
        CICSPropertyATTACH* attach = event.Get_ATTACH(i, true);
        if (!attach)
            break;
        std::string text;
        const std::string& data = wanted[static_cast<std::size_t>(i)];
        Base64Encode(data.data(), data.size(), text, 0);
        attach->SetBinaryData(text);
    }
}

bool SameRule(RecurrencePattern& a, RecurrencePattern& b) {
    return a.GetRecurrenceType() == b.GetRecurrenceType() && a.GetInterval() == b.GetInterval() &&
           a.GetDayOfWeekMask() == b.GetDayOfWeekMask() &&
           a.GetDayOfMonth() == b.GetDayOfMonth() && a.GetInstance() == b.GetInstance() &&
           a.GetEndKind() == b.GetEndKind() && a.GetOccurrences() == b.GetOccurrences() &&
           a.GetPatternEndDate() == b.GetPatternEndDate() &&
           a.GetStartTime() == b.GetStartTime();
}

// The rules of two entries compared as the store keeps them: an entry read
// from the file and one back from the store then agree on everything the
// stored form holds (a yearly rule's twelve months, a rule the entry cannot
// hold at all), so only a rule the user changed is rewritten.
bool SameStoredRule(const CCalendarItem& entry, const CCalendarItem& current) {
    if (entry.GetcIsRecurring() != current.GetcIsRecurring())
        return false;
    const std::string mine = entry.GetcRecurrencyData();
    const std::string theirs = current.GetcRecurrencyData();
    if (mine == theirs)
        return true;
    RecurrencePattern left(mine);
    RecurrencePattern right(theirs);
    return SameRule(left, right);
}

std::set<std::uint32_t> DeletedKeys(RecurrencePattern* pattern) {
    std::set<std::uint32_t> keys;
    if (!pattern)
        return keys;
    const int slots = pattern->SplitExceptions();
    for (int i = 0; i < slots; ++i) {
        if (!pattern->GetExceptionAt(i))
            keys.insert(pattern->GetDeletedInstanceAt(i));
    }
    return keys;
}

void SetRule(CICSVEvent& event, const CCalendarItem& entry, const CCalendarItem* current) {
    // Another program's rule text, and its RDATE lists, stay as they were.
    const bool written = event.Get_RRULE(0, false) || event.GetProperty("RDATE", 0);
    if (current && written && SameStoredRule(entry, *current))
        return;
    RemoveAll(event, "RRULE");
    RecurrencePattern* pattern = const_cast<CCalendarItem&>(entry).GetRecurrencePattern(false);
    // A pattern of no kind the entry holds writes no rule of another kind.
    if (!pattern || pattern->GetRecurrenceType() == RecurrencePattern::None)
        return;
    CICSPropertyRRULE* rule = event.Get_RRULE(0, true);
    CWindowsCalendarDB::encodeRRule(*pattern, *rule);
    // Beside a floating start other programs compare UNTIL as it stands: in
    // UTC it would end the series hours early east of Greenwich.
    const CICSPropertyDTSTART* start = event.Get_DTSTART(false);
    if (rule->IsUntilSelected() && start && !start->HasOnlyDate() && start->GetZone() != UtcTimeZone() &&
        start->GetTimeZoneA().empty())
        rule->SetFloatingUntil(rule->GetUntil(), LocalBasicText(MapiMinutesOf(rule->GetUntil())));
}

// Dates of the series are written in the start's zone: the pattern is on that
// zone's wall clock, a floating start's dates are floating times. The zone's
// name goes onto the property; answers the text each date is written as.
template <typename Dates>
std::string DatesInTheStartsZone(CICSVEvent& event, Dates& dates, std::uint32_t minutes) {
    CICSPropertyDTSTART* start = event.Get_DTSTART(false);
    const bool utc = start && start->GetZone() == UtcTimeZone();
    if (start && !utc && !start->GetTimeZoneA().empty() && dates.GetParam("TZID").empty())
        dates.SetParameter("TZID", start->GetTimeZoneA());
    return LocalBasicText(minutes) + (utc ? "Z" : "");
}

// Writes the deleted occurrences on an EXDATE line of their own.
void AddExceptionDates(CICSVEvent& event, const std::set<std::uint32_t>& keys) {
    if (keys.empty())
        return;
    CICSPropertyEXDATE* exdate = event.Add_EXDATE();
    for (std::uint32_t minutes : keys)
        exdate->AddEncodedDateTime(DatesInTheStartsZone(event, *exdate, minutes));
    if (CICSPropertyDTSTART* start = event.Get_DTSTART(false);
        start && start->GetZone() && !exdate->GetParam("TZID").empty())
        exdate->UseFileZone(start->GetZone());
}

// A layout of a peer's expansion (one occurrence a day from the series' own
// first day to a last one, most days between deleted) that comes without the
// rule it was laid out from, as from the store on another PC: its occurrences
// are written as dates, not as a daily rule with every day between excluded.
bool IsLayoutOfDates(RecurrencePattern* pattern) {
    if (!pattern || pattern->GetRecurrenceType() != RecurrencePattern::Daily ||
        pattern->GetInterval() != 1 || pattern->GetDayOfWeekMask() != 0 || pattern->HasNoEnd() ||
        !pattern->GetPatternEndDate().IsValid() || !pattern->GetPatternStartDate().IsValid())
        return false;
    const std::uint32_t first = pattern->GetPatternStartDate().ToMapiMinutes();
    const std::uint32_t last = pattern->GetPatternEndDate().ToMapiMinutes();
    // The start moves to the first day (see FirstOccurrenceShift).
    if (last < first)
        return false;
    std::size_t deleted = 0;
    for (std::uint32_t key : DeletedKeys(pattern))
        deleted += MidnightOf(key) >= first && MidnightOf(key) <= last ? 1 : 0;
    const std::size_t days = (last - first) / 1440 + 1;
    return deleted * 2 > days;
}

// The starts of a layout's occurrences, in MAPI minutes on its wall clock.
std::set<std::uint32_t> LayoutOccurrences(RecurrencePattern& pattern) {
    std::set<std::uint32_t> deletedDays;
    for (std::uint32_t key : DeletedKeys(&pattern))
        deletedDays.insert(MidnightOf(key));
    const std::uint32_t first = pattern.GetPatternStartDate().ToMapiMinutes();
    const std::uint32_t last = pattern.GetPatternEndDate().ToMapiMinutes();
    const auto timeOfDay = static_cast<std::uint32_t>(pattern.GetStartTime().ToMinutes());
    std::set<std::uint32_t> starts;
    for (std::uint32_t day = first; day <= last; day += 1440) {
        if (!deletedDays.contains(day))
            starts.insert(day + timeOfDay);
    }
    return starts;
}

bool WriteInferredRule(CICSVEvent& event, const std::set<std::uint32_t>& occurrences);

// A layout without its rule is written as the rule of those forms the entry
// cannot hold that gives its occurrences (libical's expansion is the judge),
// and else as the dates of its occurrences: RDATE adds to the start.
void AddOccurrenceDates(CICSVEvent& event, RecurrencePattern& pattern) {
    std::set<std::uint32_t> occurrences = LayoutOccurrences(pattern);
    if (WriteInferredRule(event, occurrences))
        return;
    occurrences.erase(occurrences.begin());
    if (occurrences.empty())
        return;
    CICSProperty* dates = event.Add_RDATE();
    std::string text;
    for (std::uint32_t start : occurrences)
        text += (text.empty() ? "" : ",") + DatesInTheStartsZone(event, *dates, start);
    dates->SetValueText(text);
}

// Only what changed is written: an occurrence given back leaves the EXDATE
// line it is on, a newly deleted one is added, and every other date stays as
// the file wrote it. A series laid out from a rule the entry cannot hold has
// deleted days of its layout that no EXDATE names; they are never written.
void SetDeletedOccurrences(CICSVEvent& event, RecurrencePattern* pattern,
                           RecurrencePattern* current) {
    const std::set<std::uint32_t> wanted = DeletedKeys(pattern);
    if (!current) {
        RemoveAll(event, "EXDATE");
        AddExceptionDates(event, wanted);
        return;
    }
    const std::set<std::uint32_t> had = DeletedKeys(current);
    if (wanted == had)
        return;
    std::set<std::uint32_t> givenBack;
    for (std::uint32_t key : had) {
        if (!wanted.contains(key))
            givenBack.insert(MidnightOf(key));
    }
    std::vector<const CICSLineItem*> emptied;
    for (const auto& item : event.Items()) {
        auto* exdate =
            IsPropertyItem(*item) ? dynamic_cast<CICSPropertyEXDATE*>(item.get()) : nullptr;
        if (!exdate || givenBack.empty())
            continue;
        for (int n = exdate->GetCount() - 1; n >= 0; --n) {
            if (givenBack.contains(MidnightOf(MapiMinutesOf(exdate->GetDateTime(n)))))
                exdate->RemoveDateAt(n);
        }
        if (exdate->GetCount() == 0)
            emptied.push_back(exdate);
    }
    for (const CICSLineItem* exdate : emptied)
        event.RemoveProperty(exdate);
    std::set<std::uint32_t> added;
    std::set_difference(wanted.begin(), wanted.end(), had.begin(), had.end(),
                        std::inserter(added, added.end()));
    AddExceptionDates(event, added);
}

// How far a daily layout's first occurrence lies from the entry's start: a
// series laid out from a rule that does not give its start begins later, one
// of dates before its start earlier; written from its start another program
// would show the start and every day up to the first occurrence as well, or
// lose the dates before it.
std::int64_t FirstOccurrenceShift(CCalendarItem& entry, RecurrencePattern* pattern) {
    if (!pattern || pattern->GetRecurrenceType() != RecurrencePattern::Daily ||
        !pattern->GetPatternStartDate().IsValid() ||
        DateTimeValue(entry.GetcDate1()).GetDate().ToMapiMinutes() ==
            pattern->GetPatternStartDate().ToMapiMinutes())
        return 0;
    DateTimeValue first(pattern->GetPatternStartDate());
    first.SetTimeOfDay(pattern->GetStartTime());
    return first.ToTime64() - entry.GetcDate1().Get();
}

// The mapped properties of the master event, in the order a new event gets them.
void FillMasterEvent(CCalendarItem& entry, CICSVEvent& event, const std::u16string& uid,
                     bool modified, CCalendarItem& current, bool fresh) {
    const bool withTime = entry.GetcIsAllDayEvent() == 0;
    RecurrencePattern* pattern = entry.GetRecurrencePattern(false);
    RecurrencePattern* currentPattern = current.GetRecurrencePattern(false);
    // An event the file gave without a start gains none unless the start changed.
    const bool startless = !fresh && event.Get_DTSTART(false) == nullptr &&
                           entry.GetcDate1().Get() == current.GetcDate1().Get();
    if (!startless) {
        const std::int64_t shift = fresh ? FirstOccurrenceShift(entry, pattern) : 0;
        SetTime(event.Get_DTSTART(true), entry.GetcDate1().Get() + shift, withTime);
        SetEnd(event, entry.GetcDate2().Get() + shift, withTime, fresh);
    }
    const bool asDates = fresh && IsLayoutOfDates(pattern);
    if (asDates)
        AddOccurrenceDates(event, *pattern);
    else
        SetDeletedOccurrences(event, pattern, currentPattern);
    SetText(event, &CICSVEvent::Get_LOCATION, entry.GetcLocation());
    // An event without PRIORITY reads as the default importance: it gains
    // one only when the importance changes.
    if (fresh || event.Get_PRIORITY(false) || entry.GetcImportance() != current.GetcImportance()) {
        CICSPropertyPRIORITY* priority = event.Get_PRIORITY(true);
        if (priority->GetValueText().empty() ||
            CWindowsCalendarDB::ImportanceOfPriority(priority->GetPriority()) != entry.GetcImportance())
            priority->SetPriority(CWindowsCalendarDB::PriorityOfImportance(entry.GetcImportance()));
    }
    if (!asDates)
        SetRule(event, entry, fresh ? nullptr : &current);
    if (fresh && modified && !event.Get_SEQUENCE(0, false))
        event.Get_SEQUENCE(0, true)->SetNumber(0);
    SetText(event, &CICSVEvent::Get_SUMMARY, entry.GetcSubject());
    const std::u16string description = ReplaceAll(entry.GetcBody(), u"\r\n", u"\n");
    CICSPropertyDESCRIPTION* body = event.Get_DESCRIPTION(false);
    if (!body || LfToCrLf(body->GetValue()) != entry.GetcBody())
        SetText(event, &CICSVEvent::Get_DESCRIPTION, description);
    CICSPropertyUID* id = event.Get_UID(true);
    if (id->GetID() != uid)
        id->SetID(uid);
    SetReminder(event, entry.GetcReminderSet(), entry.GetcReminderMinutesBeforeStart());
    SetRecipients(event, entry, current);
    SetAttachments(event, entry, current);
}

void FillExceptionEvent(const RecurrenceException& exception, const std::u16string& uid,
                        const CCalendarItem& entry, CICSVEvent& event, bool fresh) {
    const bool withTime = !exception.GetSubType();
    SetTime(event.Get_DTSTART(true), exception.GetStartTime().Get(), withTime);
    SetEnd(event, exception.GetEndTime().Get(), withTime, fresh);
    // A new override carries every property of its occurrence: other programs
    // show what it says, not what its series says.
    if (exception.HasOverride(RecurrenceException::OverrideLocation))
        SetText(event, &CICSVEvent::Get_LOCATION, exception.GetLocation());
    else if (fresh)
        SetText(event, &CICSVEvent::Get_LOCATION, entry.GetcLocation());
    else
        RemoveAll(event, "LOCATION");
    if (fresh) {
        event.Get_RECURRENCE_ID(0, true)->SetDateTime(exception.GetOriginalStartTime().Get(), true);
        event.Get_SEQUENCE(0, true)->SetNumber(1);
        // The series' importance; none reads as the normal one.
        if (entry.GetcImportance() != 1)
            event.Get_PRIORITY(true)->SetPriority(CWindowsCalendarDB::PriorityOfImportance(entry.GetcImportance()));
    }
    if (exception.HasOverride(RecurrenceException::OverrideSubject))
        SetText(event, &CICSVEvent::Get_SUMMARY, exception.GetSubject());
    else if (fresh)
        SetText(event, &CICSVEvent::Get_SUMMARY, entry.GetcSubject());
    else
        RemoveAll(event, "SUMMARY");
    CICSPropertyUID* id = event.Get_UID(true);
    if (id->GetID() != uid)
        id->SetID(uid);
    const bool set = exception.HasOverride(RecurrenceException::OverrideReminderSet)
                         ? exception.GetReminderSet()
                         : entry.GetcReminderSet();
    const int minutes = exception.HasOverride(RecurrenceException::OverrideReminderDelta)
                            ? static_cast<int>(exception.GetReminderDelta())
                            : entry.GetcReminderMinutesBeforeStart();
    SetReminder(event, set, minutes);
}

std::u16string UidOf(CICSVEvent& event) {
    CICSPropertyUID* uid = event.Get_UID(false);
    return uid ? uid->GetID() : std::u16string();
}

// The modified occurrences of the entry by original start.
std::map<std::uint32_t, const RecurrenceException*> ModifiedOccurrences(RecurrencePattern* pattern) {
    std::map<std::uint32_t, const RecurrenceException*> modified;
    if (!pattern)
        return modified;
    const int slots = pattern->SplitExceptions();
    for (int i = 0; i < slots; ++i) {
        if (const RecurrenceException* exception = pattern->GetExceptionAt(i))
            modified[exception->GetOriginalStartMinutes()] = exception;
    }
    return modified;
}

// What a read gives for the parts of an entry that no event carries.
void NormaliseEntry(CCalendarItem& entry) {
    entry.SetcState(1);
    entry.SetcInternetId(u"");
    entry.SetcHTMLBody(u"");
    entry.SetcDateReciep(Time64Value());
    entry.SetcRelayState(1);
    entry.SetcFrom(u"");
    entry.SetcFromAdress(u"");
    entry.SetcRead(1);
    entry.SetcDateR1(Time64Value());
    entry.SetcDateR2(Time64Value());
}

} // namespace

// PRIORITY runs from 1 (highest) through 5 (normal) to 9 (lowest), 0 for
// none; an entry's importance is 0 low, 1 normal, 2 high.
int CWindowsCalendarDB::ImportanceOfPriority(int priority) {
    if (priority >= 1 && priority <= 4)
        return 2;
    if (priority >= 6 && priority <= 9)
        return 0;
    return 1;
}

int CWindowsCalendarDB::PriorityOfImportance(int importance) {
    return importance >= 2 ? 1 : importance <= 0 ? 9 : 5;
}

int CWindowsCalendarDB::encodeWeekday(const std::string& code) {
    if (code.size() != 2)
        return 8;
    std::string upper = code;
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    for (std::size_t day = 0; day < kDayCodes.size(); ++day) {
        if (upper == kDayCodes[day])
            return static_cast<int>(day);
    }
    TraceWriteA(10, "encodeWeekday didnt recognize %s", code);
    return 8;
}

namespace {

int BitCount(std::uint32_t value) {
    int n = 0;
    for (; value; value &= value - 1)
        ++n;
    return n;
}

// The pattern's instance of an ordinal: 1 to 4 as they are, the last as 5;
// 0 for one the pattern cannot hold (an ordinal from the end but the last).
std::uint32_t InstanceOf(int ordinal) {
    if (ordinal >= 1 && ordinal <= 4)
        return static_cast<std::uint32_t>(ordinal);
    return ordinal == -1 || ordinal == 5 ? 5 : 0;
}

// Fills the pattern's kind from the rule; false when the rule is of a form
// the pattern cannot hold (then the pattern stays of no kind and the rule
// is kept as text).
bool HoldRule(CICSPropertyRRULE& rule, RecurrencePattern& pattern, const DateValue& startDate) {
    if (!rule.IsUnderstood())
        return false;
    for (const std::string* beyond : {&rule.GetSecondsA(), &rule.GetMinutesA(), &rule.GetHoursA(),
                                      &rule.GetYearDaysA(), &rule.GetWeeksA(), &rule.GetSetPositionsA()}) {
        if (!beyond->empty())
            return false;
    }
    const int interval = rule.GetInterval() > 1 ? rule.GetInterval() : 1;
    std::vector<int> ordinals;
    std::vector<std::uint32_t> bits;
    ParseDayList(rule.GetDaysA(), ordinals, bits);
    std::uint32_t mask = 0;
    bool ordinalGiven = false;
    for (std::size_t i = 0; i < bits.size(); ++i) {
        // A day code of no known day ("MON") is passed over, as always.
        if (bits[i] == 0)
            continue;
        mask |= bits[i];
        ordinalGiven = ordinalGiven || ordinals[i] != 0;
    }
    std::vector<int> monthDays;
    std::vector<std::uint32_t> monthDayBits;
    ParseDayList(rule.GetMonthDaysA(), monthDays, monthDayBits);
    std::vector<int> months;
    std::vector<std::uint32_t> monthBits;
    ParseDayList(rule.GetMonthsA(), months, monthBits);
    const bool startMonthOnly =
        months.empty() || (months.size() == 1 && startDate.IsValid() && months[0] == startDate.GetMonth());
    switch (rule.GetFrequency()) {
    case kFrequencyDaily:
    case kFrequencyWeekly: {
        if (!monthDays.empty() || !months.empty() || ordinalGiven)
            return false;
        const bool weekly = rule.GetFrequency() == kFrequencyWeekly;
        if (weekly && (BitCount(mask) <= 1 || interval > 1)) {
            pattern.SetRecurrenceType(RecurrencePattern::Weekly);
            if (mask == 0 && startDate.IsValid())
                mask = 1u << startDate.GetDayOfWeek();
            pattern.SetDayOfWeekMask(mask);
            pattern.SetInterval(static_cast<std::uint32_t>(interval));
            return true;
        }
        // Daily on some weekdays has no interval of its own.
        if (mask != 0 && interval > 1)
            return false;
        pattern.SetRecurrenceType(RecurrencePattern::Daily);
        if (mask != 0)
            pattern.SetDayOfWeekMask(mask);
        pattern.SetInterval(mask != 0 ? 1 : static_cast<std::uint32_t>(interval));
        return true;
    }
    case kFrequencyMonthly:
        if (!months.empty())
            return false;
        pattern.SetInterval(static_cast<std::uint32_t>(interval));
        if (mask != 0) {
            if (!monthDays.empty() || BitCount(mask) != 1 || ordinals.size() != 1 ||
                InstanceOf(ordinals.front()) == 0)
                return false;
            pattern.SetRecurrenceType(RecurrencePattern::MonthlyOnNthWeekday);
            pattern.SetDayOfWeekMask(mask);
            pattern.SetInstance(InstanceOf(ordinals.front()));
            return true;
        }
        if (monthDays.size() > 1)
            return false;
        {
            // The pattern's last day of the month is its 31st.
            const int day = monthDays.empty() ? (startDate.IsValid() ? startDate.GetDay() : 1)
                            : monthDays.front() == -1 ? 31
                                                      : monthDays.front();
            if (day < 1 || day > 31)
                return false;
            pattern.SetRecurrenceType(RecurrencePattern::MonthlyOnDay);
            pattern.SetDayOfMonth(static_cast<std::uint32_t>(day));
        }
        return true;
    case kFrequencyYearly:
        // The pattern repeats every year in the start's month.
        if (interval != 1 || !startMonthOnly || !startDate.IsValid())
            return false;
        pattern.SetInterval(12);
        if (mask != 0) {
            if (!monthDays.empty() || months.empty() || BitCount(mask) != 1 || ordinals.size() != 1 ||
                InstanceOf(ordinals.front()) == 0)
                return false;
            pattern.SetRecurrenceType(RecurrencePattern::YearlyOnNthWeekday);
            pattern.SetDayOfWeekMask(mask);
            pattern.SetInstance(InstanceOf(ordinals.front()));
            return true;
        }
        if (monthDays.size() > 1 || (monthDays.size() == 1 && monthDays.front() != startDate.GetDay()))
            return false;
        pattern.SetRecurrenceType(RecurrencePattern::YearlyOnDay);
        pattern.SetDayOfMonth(static_cast<std::uint32_t>(startDate.GetDay()));
        return true;
    default:
        return false;
    }
}

// A rule on the 29th, 30th or 31st of the month skips the months without
// that day; the pattern itself moves them to the month's last day, which
// stays right for the last day (-1) only.
bool SkipsMonthsWithoutTheDay(CICSPropertyRRULE& rule, RecurrencePattern& pattern) {
    const int type = pattern.GetRecurrenceType();
    return (type == RecurrencePattern::MonthlyOnDay || type == RecurrencePattern::YearlyOnDay) &&
           pattern.GetDayOfMonth() >= 29 && rule.GetMonthDaysA() != "-1";
}

// The date of the count-th month, from the start's on in steps of the
// pattern's interval, that has the day (at most 10,000 years on).
DateValue LastOfCountInMonthsWithTheDay(const DateValue& start, int day, std::int64_t interval, int count) {
    std::int64_t year = start.GetYear();
    std::int64_t month = start.GetMonth();
    int found = 0;
    DateValue last = start;
    for (int steps = 0; steps < 120000 && year < 4500; ++steps) {
        if (DaysInMonthOf(static_cast<int>(year), static_cast<int>(month) - 1) >= day &&
            (steps > 0 || day >= start.GetDay())) {
            last = DateTimeValue(static_cast<int>(year), static_cast<int>(month), day).GetDate();
            if (++found >= count)
                break;
        }
        month += interval;
        year += (month - 1) / 12;
        month = (month - 1) % 12 + 1;
    }
    return last;
}

// A rule the pattern cannot hold is laid out one occurrence a day, every day
// between that has none deleted, and the stored form lists each deleted day.
// The layout reaches the end of 2100, or ten years past a later start: a
// series that began long ago still shows the years to come, while a stored
// entry stays within a few hundred kilobytes. The horizon depends on nothing
// but the rule, so a layout read again agrees with the stored one and the
// file's rule is never taken for changed; the file keeps the rule itself, so
// nothing beyond the horizon is lost on write-back.
constexpr std::uint32_t kMaxExpandedDays = 3660;
constexpr std::uint32_t kLastLaidOutDay = 182620; // 31 December 2100, in days from 1601
constexpr std::int64_t kMinutesFrom1601To1970 = 11644473600LL / 60;

// The rule's text without UNTIL, which the caller applies on the wall clock.
std::string RuleTextWithoutUntil(const std::string& text) {
    std::string kept;
    std::string rest = text;
    while (!rest.empty()) {
        const std::string part = NextTokenA(rest, ";");
        if (part.empty() || ToUpperA(part).rfind("UNTIL=", 0) == 0)
            continue;
        kept += (kept.empty() ? "" : ";") + part;
    }
    return kept;
}

// The rule as RFC 5545 text without UNTIL, for libical: a vCalendar 1.0 rule
// as its parts read; empty for a rule of neither form.
std::string PeerRuleText(const CICSPropertyRRULE& rule) {
    const std::string& text = rule.GetValueText();
    if (text.find('=') != std::string::npos)
        return RuleTextWithoutUntil(text);
    constexpr std::array<const char*, 7> kNames = {"SECONDLY", "MINUTELY", "HOURLY", "DAILY",
                                                   "WEEKLY",   "MONTHLY",  "YEARLY"};
    const int frequency = rule.GetFrequency();
    if (!rule.IsUnderstood() || frequency < 0 || frequency >= static_cast<int>(kNames.size()))
        return {};
    std::string rfc = std::string("FREQ=") + kNames[static_cast<std::size_t>(frequency)];
    if (rule.GetInterval() > 1)
        rfc += ";INTERVAL=" + std::to_string(rule.GetInterval());
    if (!rule.IsUntilSelected() && rule.GetCount() > 0)
        rfc += ";COUNT=" + std::to_string(rule.GetCount());
    for (const auto& [name, list] : {std::pair{"BYDAY", &rule.GetDaysA()}, {"BYMONTHDAY", &rule.GetMonthDaysA()},
                                     {"BYMONTH", &rule.GetMonthsA()}, {"BYYEARDAY", &rule.GetYearDaysA()}}) {
        if (!list->empty())
            rfc += std::string(";") + name + "=" + *list;
    }
    return rfc;
}

// The days a layout from the start reaches, and the occurrences it can hold.
std::uint32_t LastLayoutDay(std::uint32_t start) {
    return std::max(start / 1440 + kMaxExpandedDays, kLastLaidOutDay);
}

// The last minute a layout of a rule of the frequency reaches: its last day's,
// or for a rule stepping through seconds, minutes or hours the end of as many
// steps as an expansion may take (each can cost libical microseconds).
constexpr std::int64_t kMostSubDailySteps = 50000;

std::uint32_t LastLayoutMinute(std::uint32_t start, icalrecurrencetype_frequency frequency,
                               int interval) {
    const std::int64_t last =
        std::min<std::int64_t>(std::int64_t{LastLayoutDay(start)} * 1440 + 1439, UINT32_MAX);
    const std::int64_t seconds = frequency == ICAL_SECONDLY_RECURRENCE   ? 1
                                 : frequency == ICAL_MINUTELY_RECURRENCE ? 60
                                 : frequency == ICAL_HOURLY_RECURRENCE   ? 3600
                                                                         : 0;
    if (seconds == 0)
        return static_cast<std::uint32_t>(last);
    const std::int64_t steps = kMostSubDailySteps * std::max(1, interval) * seconds / 60;
    return static_cast<std::uint32_t>(std::min(last, std::int64_t{start} + steps));
}

// Adds the starts libical gives for an RFC 5545 rule text from the start, on
// the wall clock (floating times), up to UNTIL and the layout's last day.
// False when libical cannot read the rule, or at the first start no layout
// can hold (a second one on a day, or one at another time of day).
bool ExpandRuleText(const std::string& text, std::uint32_t start, std::uint32_t until,
                    std::set<std::uint32_t>& starts) {
    icalerror_clear_errno();
    icalrecurrencetype recurrence = icalrecurrencetype_from_string(text.c_str());
    if (recurrence.freq == ICAL_NO_RECURRENCE)
        return false;
    // libical steps through every second, minute or hour its frequency names
    // until one passes the rule's parts, without end for parts no day meets:
    // it is given an end at the layout's horizon, and the count is taken here
    // (it takes no end beside a count).
    const std::uint32_t lastMinute = LastLayoutMinute(start, recurrence.freq, recurrence.interval);
    const int count = recurrence.count;
    recurrence.count = 0;
    recurrence.until = icaltime_from_string(LocalBasicText(lastMinute).c_str());
    const std::uint32_t lastDay = lastMinute / 1440;
    // A layout holds one occurrence a day: more than its days cannot be held.
    const std::size_t most = starts.size() + lastDay - start / 1440 + 2;
    const icaltimetype first = icaltime_from_string(LocalBasicText(start).c_str());
    icalrecur_iterator* iterator = icalrecur_iterator_new(recurrence, first);
    if (iterator == nullptr)
        return false;
    int given = 0;
    for (icaltimetype next = icalrecur_iterator_next(iterator);
         !icaltime_is_null_time(next) && starts.size() < most && (count <= 0 || given < count);
         next = icalrecur_iterator_next(iterator), ++given) {
        const std::int64_t minutes = icaltime_as_timet(next) / 60 + kMinutesFrom1601To1970;
        if (minutes < 0 || minutes > until || minutes > lastMinute)
            break;
        const bool held = starts.empty() || (minutes % 1440 == *starts.begin() % 1440 &&
                                             minutes / 1440 != *starts.rbegin() / 1440);
        if (!held) {
            // Several a day, even within one minute, are never laid out.
            icalrecur_iterator_free(iterator);
            return false;
        }
        starts.insert(static_cast<std::uint32_t>(minutes));
    }
    icalrecur_iterator_free(iterator);
    return true;
}

// The starts, in local minutes on the event's wall clock, of an RFC 5545
// expansion of the event's RRULE (by libical: a start the rule does not give
// is left out, as libical leaves it) and its RDATE lists (with the start);
// EXDATE is left to the caller. Empty when libical cannot read the rule or
// no layout can hold it.
std::set<std::uint32_t> PeerOccurrences(CICSVEvent& event, std::uint32_t start) {
    std::set<std::uint32_t> starts;
    const std::size_t most = LastLayoutDay(start) - start / 1440 + 2;
    CICSPropertyRRULE* rule = event.Get_RRULE(0, false);
    if (!rule)
        starts.insert(start);
    if (rule) {
        const std::string text = PeerRuleText(*rule);
        const std::uint32_t until =
            rule->IsUntilSelected() ? MapiMinutesOf(rule->GetUntil()) : static_cast<std::uint32_t>(-1);
        if (text.empty() || !ExpandRuleText(text, start, until, starts))
            return {};
    }
    for (const auto& item : event.Items()) {
        if (!IsPropertyItem(*item) || item->GetName() != "RDATE")
            continue;
        // Read in place: cutting each date off the front of a list of many
        // thousands took time quadratic in its length.
        const std::string_view list = static_cast<CICSProperty&>(*item).GetValueText();
        for (std::size_t at = 0; at < list.size() && starts.size() < most;) {
            const std::size_t comma = std::min(list.find(',', at), list.size());
            const std::string_view token = list.substr(at, comma - at);
            const std::string value(token.substr(0, token.find('/'))); // a period's start
            if (const std::int64_t time = ParseIsoDateTime(value); time != 0)
                starts.insert(MapiMinutesOf(time));
            at = comma + 1;
        }
    }
    return starts;
}

// A rule of the forms the entry cannot hold, without its end.
struct RuleForm {
    int frequency;
    int interval;
    std::string days, monthDays, months;

    std::string Text() const {
        std::string text = frequency == kFrequencyYearly ? "FREQ=YEARLY" : "FREQ=MONTHLY";
        if (interval > 1)
            text += ";INTERVAL=" + std::to_string(interval);
        for (const auto& [name, list] :
             {std::pair{";BYDAY=", &days}, {";BYMONTHDAY=", &monthDays}, {";BYMONTH=", &months}}) {
            if (!list->empty())
                text += name + *list;
        }
        return text;
    }
};

// The forms a layout's first occurrence may have come from: by its weekday
// counted from the end of the month, its day from the end, every such weekday,
// the weekday on that day, every few months or years.
std::vector<RuleForm> FormsFrom(std::uint32_t first) {
    const DateValue date(first);
    const int day = date.GetDay();
    const int daysInMonth = DaysInMonthOf(date.GetYear(), date.GetMonth() - 1);
    const std::string weekday = kDayCodes[static_cast<std::size_t>(date.GetDayOfWeek())];
    const std::string fromStart = std::to_string((day - 1) / 7 + 1) + weekday;
    const std::string fromEnd = "-" + std::to_string((daysInMonth - day) / 7 + 1) + weekday;
    const std::string month = std::to_string(date.GetMonth());
    std::vector<RuleForm> forms;
    for (const int interval : {1, 2, 3, 4, 6, 12}) {
        forms.push_back({kFrequencyMonthly, interval, fromEnd, "", ""});
        forms.push_back(
            {kFrequencyMonthly, interval, "", "-" + std::to_string(daysInMonth - day + 1), ""});
        forms.push_back({kFrequencyMonthly, interval, weekday, "", ""});
        forms.push_back({kFrequencyMonthly, interval, weekday, std::to_string(day), ""});
        forms.push_back({kFrequencyMonthly, interval, fromStart, "", ""});
    }
    for (int interval = 1; interval <= 10; ++interval) {
        forms.push_back({kFrequencyYearly, interval, "", "", ""});
        forms.push_back({kFrequencyYearly, interval, fromStart, "", month});
        forms.push_back({kFrequencyYearly, interval, fromEnd, "", month});
    }
    return forms;
}

// Writes the rule of one of those forms whose expansion gives every
// occurrence, with as few others as it can (at most a quarter as many, then
// written as exception dates), ending after its count when it ends before the
// layout's horizon; false when no form gives them.
bool WriteInferredRule(CICSVEvent& event, const std::set<std::uint32_t>& occurrences) {
    if (occurrences.size() < 2)
        return false;
    const std::uint32_t first = *occurrences.begin();
    const std::uint32_t last = *occurrences.rbegin();
    const RuleForm* best = nullptr;
    std::set<std::uint32_t> bestExtras;
    int bestCount = 0;
    const std::vector<RuleForm> forms = FormsFrom(first);
    // Most forms miss the occurrences within their first few: those are
    // tried before a whole expansion.
    const std::uint32_t fourth =
        *std::next(occurrences.begin(), std::min<std::ptrdiff_t>(3, occurrences.size() - 1));
    for (const RuleForm& form : forms) {
        std::set<std::uint32_t> opening;
        if (!ExpandRuleText(form.Text(), first, fourth, opening) || !opening.contains(fourth) ||
            opening.size() > 5)
            continue;
        std::set<std::uint32_t> expanded;
        if (!ExpandRuleText(form.Text(), first, static_cast<std::uint32_t>(-1), expanded) ||
            !std::includes(expanded.begin(), expanded.end(), occurrences.begin(),
                           occurrences.end()))
            continue;
        std::set<std::uint32_t> extras;
        int count = 0;
        bool beyond = false;
        for (std::uint32_t start : expanded) {
            beyond = beyond || start > last;
            if (start > last)
                continue;
            ++count;
            if (!occurrences.contains(start))
                extras.insert(start);
        }
        if (extras.size() * 4 > occurrences.size() || (best && extras.size() >= bestExtras.size()))
            continue;
        best = &form;
        bestExtras = std::move(extras);
        bestCount = beyond ? count : 0;
        if (bestExtras.empty())
            break;
    }
    if (!best)
        return false;
    CICSPropertyRRULE* rule = event.Get_RRULE(0, true);
    rule->SetFrequency(best->frequency);
    if (best->interval > 1)
        rule->SetInterval(best->interval);
    if (!best->days.empty())
        rule->SetDays(best->days);
    if (!best->monthDays.empty())
        rule->SetMonthDays(platform::Utf8ToUtf16(best->monthDays));
    if (!best->months.empty())
        rule->SetMonths(platform::Utf8ToUtf16(best->months));
    if (bestCount > 0)
        rule->SetCount(bestCount);
    AddExceptionDates(event, bestExtras);
    return true;
}

// A series of one occurrence a day at the start's time, laid out as a daily
// pattern from its first to its last day without the days between that have
// none; false when the occurrences are not of that form (several a day, or
// at other times of day).
bool HoldOccurrences(const std::set<std::uint32_t>& starts, RecurrencePattern& pattern) {
    if (starts.empty())
        return false;
    const std::uint32_t timeOfDay = *starts.begin() % 1440;
    std::set<std::uint32_t> days;
    for (const std::uint32_t minutes : starts) {
        if (minutes % 1440 != timeOfDay || !days.insert(minutes / 1440).second)
            return false;
    }
    pattern.SetRecurrenceType(RecurrencePattern::Daily);
    pattern.SetInterval(1);
    pattern.SetDayOfWeekMask(0);
    pattern.SetPatternStartDate(DateValue(*starts.begin()));
    pattern.SetPatternEndDate(DateValue(*starts.rbegin()));
    for (std::uint32_t day = *days.begin(); day <= *days.rbegin(); ++day) {
        if (!days.contains(day))
            pattern.AddDeletedInstance(day * 1440);
    }
    return true;
}

} // namespace

int CWindowsCalendarDB::encodeRecurrence(CICSPropertyRRULE& rule, RecurrencePattern& pattern,
                                         CICSVEvent& event) {
    TraceWriteA(40, "encodeRecurrence IN");
    const std::int64_t until = rule.IsUntilSelected() ? rule.GetUntil() : 0;
    const int count = rule.IsCountSelected() ? rule.GetCount() : 0;

    DateValue startDate;
    CICSPropertyDTSTART* start = event.Get_DTSTART(false);
    std::int64_t startTime64 = 0;
    if (start) {
        startTime64 = start->GetDateTime();
        const DateTimeValue startTime{Time64Value(startTime64)};
        startDate = startTime.GetDate();
        pattern.SetPatternStartDate(startDate);
        pattern.SetStartTime(startTime.GetTime().GetHour(), startTime.GetTime().GetMinute());
    } else {
        TraceWriteA(10, "encodeRecurrence - missing DTSTART entry");
    }
    if (!HoldRule(rule, pattern, startDate))
        TraceWriteA(10, "encodeRecurrence - a rule of a form the entry cannot hold stays as text");

    if (start)
        pattern.SetDuration(static_cast<int>(MapiMinutesOf(EventEnd(event, startTime64)) -
                                             MapiMinutesOf(startTime64)));
    else
        pattern.SetDuration(0);

    // The last occurrence is the last day whose start, at the series' time of
    // day, is not after UNTIL: the day of UNTIL itself only when its time of
    // day is not earlier than the start's.
    const std::int64_t startSeconds = start ? startTime64 - DateTimeValue(startDate).ToTime64() : 0;
    if (until != 0)
        pattern.SetPatternEndDate(DateValue(Time64Value(until - startSeconds)));
    else if (count != 0 && SkipsMonthsWithoutTheDay(rule, pattern) && startDate.IsValid())
        // The pattern would count the months it moves to their last day.
        pattern.SetPatternEndDate(LastOfCountInMonthsWithTheDay(
            startDate, static_cast<int>(pattern.GetDayOfMonth()),
            std::max<std::int64_t>(1, pattern.GetInterval()), count));
    else if (count != 0)
        pattern.SetOccurrences(count);
    else
        pattern.SetNoEnd(true);
    TraceWriteA(40, "encodeRecurrence OUT");
    return 0;
}

int CWindowsCalendarDB::encodeRRule(RecurrencePattern& pattern, CICSPropertyRRULE& rule) {
    TraceWriteA(40, "encodeRRule IN");
    const std::uint32_t mask = pattern.GetDayOfWeekMask();
    switch (pattern.GetRecurrenceType()) {
    case RecurrencePattern::Daily:
        rule.SetFrequency(mask != 0 ? kFrequencyWeekly : kFrequencyDaily);
        if (mask != 0)
            rule.SetDays(DayList(mask));
        break;
    case RecurrencePattern::Weekly:
        rule.SetFrequency(kFrequencyWeekly);
        rule.SetDays(DayList(mask));
        break;
    case RecurrencePattern::MonthlyOnDay:
        rule.SetFrequency(kFrequencyMonthly);
        // A day other than the start's is written, the last day as -1.
        if (pattern.GetPatternStartDate().IsValid() &&
            static_cast<int>(pattern.GetDayOfMonth()) != pattern.GetPatternStartDate().GetDay())
            rule.SetMonthDays(pattern.GetDayOfMonth() >= 31
                                  ? std::u16string(u"-1")
                                  : platform::Utf8ToUtf16(std::to_string(pattern.GetDayOfMonth())));
        break;
    case RecurrencePattern::MonthlyOnNthWeekday:
        rule.SetFrequency(kFrequencyMonthly);
        rule.SetDays(NthDay(pattern));
        break;
    case RecurrencePattern::YearlyOnDay:
        rule.SetFrequency(kFrequencyYearly);
        break;
    case RecurrencePattern::YearlyOnNthWeekday:
        rule.SetFrequency(kFrequencyYearly);
        rule.SetDays(NthDay(pattern));
        // Without its month the weekday would count from the year's start.
        if (pattern.GetPatternStartDate().IsValid())
            rule.SetMonths(platform::Utf8ToUtf16(std::to_string(pattern.GetPatternStartDate().GetMonth())));
        break;
    default:
        break;
    }
    const bool yearly = pattern.GetRecurrenceType() == RecurrencePattern::YearlyOnDay ||
                        pattern.GetRecurrenceType() == RecurrencePattern::YearlyOnNthWeekday;
    if (pattern.GetInterval() > 1 && !yearly)
        rule.SetInterval(static_cast<int>(pattern.GetInterval()));
    if (pattern.GetEndKind() == RecurrencePattern::EndsAfterCount) {
        rule.SetCount(pattern.GetOccurrences());
    } else if (!pattern.HasNoEnd() && pattern.GetPatternEndDate().IsValid()) {
        // UNTIL is inclusive: the last day's occurrence starts at the
        // pattern's time of day, not at midnight.
        DateTimeValue last(pattern.GetPatternEndDate());
        last.SetTimeOfDay(pattern.GetStartTime());
        rule.SetUntil(last.ToTime64());
    }
    TraceWriteA(40, "encodeRRule OUT");
    return 0;
}

namespace {

// The zone of the event's start: the series is laid out on its wall clock.
std::shared_ptr<const TimeZoneRules> EventZone(CICSVEvent& event) {
    const CICSPropertyDTSTART* start = event.Get_DTSTART(false);
    return start ? start->GetZone() : nullptr;
}

} // namespace

int CWindowsCalendarDB::ConvertICSToItem(CICSVEvent& event, CCalendarItem& entry, bool full) {
    const std::shared_ptr<const TimeZoneRules> zone = EventZone(event);
    const ScopedLocalTimeZone wallClock(zone);
    entry.SetWallClockZone(zone);
    std::int64_t start = 0;
    if (CICSPropertyDTSTART* property = event.Get_DTSTART(false)) {
        start = property->GetDateTime();
        entry.SetcDate1(Time64Value(start));
        entry.SetcIsAllDayEvent(property->HasOnlyDate());
    } else {
        start = entry.GetcDate1().Get();
    }
    entry.SetcDate2(Time64Value(EventEnd(event, start)));

    CICSPropertyRRULE* rule = event.Get_RRULE(0, false);
    const bool dates = event.GetProperty("RDATE", 0) != nullptr && event.Get_DTSTART(false) != nullptr;
    if (rule || dates) {
        entry.SetcIsRecurring(1);
        entry.SetcRecurrenceStateData("");
        RecurrencePattern* pattern = entry.GetRecurrencePattern(true);
        if (rule)
            encodeRecurrence(*rule, *pattern, event);
        // A rule the pattern cannot hold, or dates a rule does not give, are
        // laid out from an RFC 5545 expansion; the file keeps them as written.
        if (dates || pattern->GetRecurrenceType() == RecurrencePattern::None) {
            if (HoldOccurrences(PeerOccurrences(event, MapiMinutesOf(start)), *pattern)) {
                const DateTimeValue first{Time64Value(start)};
                pattern->SetStartTime(first.GetTime().GetHour(), first.GetTime().GetMinute());
                pattern->SetDuration(static_cast<int>(MapiMinutesOf(EventEnd(event, start)) - MapiMinutesOf(start)));
            } else if (!rule) {
                entry.SetcIsRecurring(0);
            }
        }
        // A series of dates alone has no rule to ask.
        entry.SetSkipsMonthsWithoutTheDay(rule != nullptr && SkipsMonthsWithoutTheDay(*rule, *pattern));
        // One walk over the event: looking each EXDATE up by its index took
        // time quadratic in their number.
        for (const auto& item : event.Items()) {
            auto* exdate = IsPropertyItem(*item) ? dynamic_cast<CICSPropertyEXDATE*>(item.get()) : nullptr;
            for (int n = 0; exdate && n < exdate->GetCount(); ++n)
                pattern->AddDeletedInstance(MidnightOf(MapiMinutesOf(exdate->GetDateTime(n))));
        }
        entry.UpdateRecurrencePattern();
        entry.SetcDateR1(Time64Value(start));
        entry.SetcDateR2(entry.GetcDate2());
    } else {
        entry.SetcIsRecurring(0);
        entry.SetcDateR1(Time64Value());
        entry.SetcDateR2(Time64Value());
        entry.SetcRecurrenceStateData("");
    }
    if (!full)
        return 0;

    int minutes = 0;
    entry.SetcReminderSet(false);
    entry.SetcReminderMinutesBeforeStart(0);
    if (CICSVAlarm* alarm = event.Get_Alarm(0, false)) {
        entry.SetcReminderSet(true);
        if (alarm->GetAlarmType() == 1) {
            if (CICSPropertyTRIGGER* trigger = alarm->GetAsDisplay()->Get_TRIGGER(false)) {
                minutes = static_cast<int>(trigger->GetDuration() / -60);
                entry.SetcReminderMinutesBeforeStart(minutes);
            }
        }
    }
    if (minutes != 0) {
        entry.SetcDateReminder(Time64Value(start - 60 * static_cast<std::int64_t>(minutes)));
        entry.SetcReminderSet(true);
    }
    if (CICSPropertyDESCRIPTION* description = event.Get_DESCRIPTION(false))
        entry.SetcBody(LfToCrLf(description->GetValue()));
    if (CICSPropertySUMMARY* summary = event.Get_SUMMARY(false))
        entry.SetcSubject(summary->GetValue());
    if (CICSPropertyLOCATION* location = event.Get_LOCATION(false))
        entry.SetcLocation(location->GetValue());
    if (CICSPropertyPRIORITY* priority = event.Get_PRIORITY(false))
        entry.SetcImportance(ImportanceOfPriority(priority->GetPriority()));

    std::vector<tvnItem::CDestItem> recipients;
    for (int i = 0; CICSPropertyATTENDEE* attendee = event.Get_ATTENDEE(i, false); ++i) {
        tvnItem::CDestItem recipient;
        recipient.SetcDisplayName(attendee->GetCommonName());
        recipient.SetcAdress(attendee->GetMail());
        recipient.SetcSMTPAdress(attendee->GetMail());
        recipient.SetcFlag(1);
        recipients.push_back(recipient);
    }
    entry.SetcTo(recipients);

    std::vector<tvnItem::CAttachedItem> attachments;
    for (int i = 0; CICSPropertyATTACH* attach = event.Get_ATTACH(i, false); ++i) {
        tvnItem::CAttachedItem attachment;
        const std::string text = attach->GetBinaryData();
        std::size_t length = 0;
        Base64Decode(text, nullptr, length);
        std::vector<unsigned char> data(length + 1);
        Base64Decode(text, data.data(), length);
        if (length > 0)
            attachment.SetcRawData(data.data(), length);
        attachment.SetcSize(length);
        attachments.push_back(attachment);
    }
    entry.SetcAttachedFiles(attachments);
    entry.SetcHasAttached(attachments.empty() ? 0 : 1);

    int size = 0;
    CICSProperty* comment = event.GetProperty("COMMENT", 0);
    WStringToInt(comment ? comment->GetValue() : u"0", size);
    entry.SetcSize(static_cast<std::uint64_t>(static_cast<std::int64_t>(size)));

    NormaliseEntry(entry);
    return 0;
}

// The changed occurrence added to the entry's pattern, whose text is not
// encoded again: encoding it after each of many occurrences took time
// quadratic in their number, so a series is encoded once after the last.
int CWindowsCalendarDB::AddRecurrenceException(CICSVEvent& event, CCalendarItem& entry) {
    CICSPropertyRECURRENCE_ID* recurrenceId = event.Get_RECURRENCE_ID(0, false);
    if (!recurrenceId)
        return kWinCalNotAnException;
    RecurrencePattern* pattern = entry.GetRecurrencePattern(false);
    if (!pattern)
        return 0;
    const ScopedLocalTimeZone wallClock(entry.GetWallClockZone());
    RecurrenceException* exception =
        pattern->AddException(MapiMinutesOf(recurrenceId->GetDateTime()));
    if (CICSPropertyLOCATION* location = event.Get_LOCATION(false))
        exception->SetLocation(location->GetValue());
    if (CICSPropertySUMMARY* summary = event.Get_SUMMARY(false))
        exception->SetSubject(summary->GetValue());
    CICSPropertyDTSTART* startProperty = event.Get_DTSTART(false);
    CICSPropertyDTEND* endProperty = event.Get_DTEND(false);
    const std::uint32_t start =
        startProperty ? MapiMinutesOf(startProperty->GetDateTime()) : MapiMinutesNoEnd;
    const std::uint32_t end = endProperty ? MapiMinutesOf(endProperty->GetDateTime())
                              : startProperty
                                  ? MapiMinutesOf(EventEnd(event, startProperty->GetDateTime()))
                                  : MapiMinutesNoEnd;
    if (end - start == 1440 && MapiMinutesToMinutesOfDay(start) == 0)
        exception->SetSubType(true);
    exception->SetStartDateTime(start);
    exception->SetEndDateTime(end);
    if (CICSVAlarm* alarm = event.Get_Alarm(0, false); alarm && alarm->GetAlarmType() == 1) {
        if (CICSPropertyTRIGGER* trigger = alarm->GetAsDisplay()->Get_TRIGGER(false)) {
            exception->SetReminderSet(true);
            exception->SetReminderDelta(static_cast<std::uint32_t>(trigger->GetDuration() / -60));
        }
    }
    return 0;
}

int CWindowsCalendarDB::ICSToRecurrenceException(CICSVEvent& event, CCalendarItem& entry) {
    const int result = AddRecurrenceException(event, entry);
    if (result == 0)
        entry.UpdateRecurrencePattern();
    return result;
}

int CWindowsCalendarDB::RecurrenceExceptionToICS(const RecurrenceException& exception,
                                                 const std::u16string& uid,
                                                 const CCalendarItem& entry,
                                                 CICSObject& calendar) {
    FillExceptionEvent(exception, uid, entry, *calendar.CreateCalendarEvent(), true);
    return 0;
}

int CWindowsCalendarDB::ConvertItemToICS(CCalendarItem& entry, CICSObject& calendar) {
    const ScopedLocalTimeZone wallClock(entry.GetWallClockZone());
    std::u16string uid = entry.GetcId();
    const auto modified = ModifiedOccurrences(entry.GetRecurrencePattern(false));
    if (uid.empty())
        uid = NewGuidWString();
    for (const auto& [originalStart, exception] : modified)
        RecurrenceExceptionToICS(*exception, uid, entry, calendar);
    CCalendarItem nothing;
    FillMasterEvent(entry, *calendar.CreateCalendarEvent(), uid, !modified.empty(), nothing, true);
    NormaliseEntry(entry);
    return 0;
}

int CWindowsCalendarDB::MergeItemIntoICS(CCalendarItem& entry, CICSObject& calendar) {
    const std::u16string uid = entry.GetcId();
    CICSVEvent* master = nullptr;
    std::map<std::uint32_t, CICSVEvent*> exceptionEvents;
    std::vector<CICSVEvent*> strays;
    for (CICSVEvent* event : calendar.GetCalendarEvents()) {
        if (!uid.empty() && UidOf(*event) == uid && !event->Get_RECURRENCE_ID(0, false)) {
            master = event;
            break;
        }
    }
    // The overrides are keyed on the wall clock their series is laid out on,
    // as the entry's occurrences are.
    const ScopedLocalTimeZone keyClock(master ? EventZone(*master) : nullptr);
    master = nullptr;
    for (CICSVEvent* event : calendar.GetCalendarEvents()) {
        if (uid.empty() || UidOf(*event) != uid)
            continue;
        if (CICSPropertyRECURRENCE_ID* recurrenceId = event->Get_RECURRENCE_ID(0, false)) {
            const std::uint32_t key = MapiMinutesOf(recurrenceId->GetDateTime());
            if (exceptionEvents.contains(key))
                strays.push_back(event);
            else
                exceptionEvents[key] = event;
        } else if (!master) {
            master = event;
        } else {
            strays.push_back(event);
        }
    }
    if (!master)
        return ConvertItemToICS(entry, calendar);
    // The pattern is on the wall clock of the file's event, whatever the
    // entry (back from a store that keeps no zone) says.
    const ScopedLocalTimeZone wallClock(EventZone(*master));

    CCalendarItem current;
    ReadBackEntry(calendar, uid, current);
    const auto modified = ModifiedOccurrences(entry.GetRecurrencePattern(false));
    FillMasterEvent(entry, *master, uid, !modified.empty(), current, false);
    for (const auto& [key, event] : exceptionEvents) {
        const auto wanted = modified.find(key);
        if (wanted == modified.end()) {
            strays.push_back(event);
            continue;
        }
        FillExceptionEvent(*wanted->second, uid, entry, *event, false);
    }
    // A new override joins its series in the calendar block the series is in.
    for (const auto& [key, exception] : modified) {
        if (!exceptionEvents.contains(key))
            FillExceptionEvent(*exception, uid, entry, *calendar.CreateCalendarEventBeside(master), true);
    }
    for (CICSVEvent* stray : strays)
        RemoveEvent(calendar, stray);
    NormaliseEntry(entry);
    return 0;
}

int CWindowsCalendarDB::ReadBackEntry(CICSObject& calendar, const std::u16string& uid,
                                      CCalendarItem& entry) {
    std::vector<CICSVEvent*> events;
    const std::vector<CICSVEvent*> all = calendar.GetCalendarEvents();
    CountEventSteps(all.size());
    for (CICSVEvent* event : all) {
        if (UidOf(*event) == uid)
            events.push_back(event);
    }
    return ReadBackEntry(events, uid, entry);
}

int CWindowsCalendarDB::ReadBackEntry(const std::vector<CICSVEvent*>& events, const std::u16string& uid,
                                      CCalendarItem& entry) {
    CountEventSteps(events.size());
    std::vector<CICSVEvent*> exceptions;
    bool found = false;
    for (CICSVEvent* event : events) {
        if (event->Get_RECURRENCE_ID(0, false)) {
            exceptions.push_back(event);
            continue;
        }
        if (found)
            continue;
        ConvertICSToItem(*event, entry, true);
        found = true;
    }
    if (!found)
        return kSearchNotFound;
    for (CICSVEvent* exception : exceptions)
        AddRecurrenceException(*exception, entry);
    entry.UpdateRecurrencePattern();
    entry.SetcId(uid);
    return 0;
}

} // namespace tvnDB
