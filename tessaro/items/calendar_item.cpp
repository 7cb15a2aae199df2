/*
 * Keeps a calendar entry on top of the mail item fields, compares and copies it, and expands its
 * series into dated occurrences. The series has two forms, the text cRecurrencyData and the
 * decoded recurrencePattern_. SetcRecurrenceStateData decodes text into the pattern, and
 * GetcRecurrencyData encodes the pattern back unless the text received has to be kept.
 * RecurrencyDecode asks the pattern for the slots in a display range, makes a child entry for each
 * changed occurrence and appends the results to the caller's list. The entry owns those children,
 * so pointers to them last only until they are cleared.
 */
#include "tessaro/items/calendar_item.h"

#include "platform/text/format.h"
#include "tessaro/items/item_trace.h"
#include "tessaro/toolbox/time_conversions.h"
#include "tessaro/toolbox/time_zone.h"

#include <ctime>

namespace tvnItem {

namespace {

// Level of the IN and OUT lines of isAllTheSame; the differences found are traced at
// kItemInfoLevel instead.
constexpr int kCompareLevel = 30;

// The C run time's ctime text of a local time ("Sun Mar  7 08:05:09 2010\n"),
// empty when the value has no calendar form.
std::string CtimeText(std::int64_t value) {
    if (!IsValidTime64(value))
        return {};
    const std::time_t seconds = static_cast<std::time_t>(value);
    // ctime_r needs room for at least 26 characters. Its text ends in a newline after 24
    // characters, which RecurrencyDecode cuts off with %.24s.
    char text[64] = {};
    if (ctime_r(&seconds, text) == nullptr)
        return {};
    return text;
}

// On a difference, traces the caller's line naming the field, then both values and mine minus
// theirs in seconds. With mine at 7200 and theirs at 3600 the difference is 3600; a negative one
// means mine is earlier. Only the hexadecimal values are cut to 32 bits, not the comparison or the
// difference.
bool SameDate(std::u16string_view line, const Time64Value& mine, const Time64Value& theirs) {
    if (mine == theirs)
        return true;
    TraceWrite(kItemInfoLevel, line);
    TraceWrite(kItemInfoLevel, u"CCalendarItem::isAllTheSame %x - %x = %d s",
               static_cast<std::uint32_t>(mine.Get()), static_cast<std::uint32_t>(theirs.Get()),
               static_cast<std::int64_t>(mine.Get() - theirs.Get()));
    return false;
}

// Serves int fields and flags alike: both are cast to int for the trace, so a differing flag shows
// as 1 != 0 or 0 != 1.
template <class T> bool SameNumber(std::u16string_view line, const T& mine, const T& theirs) {
    if (mine == theirs)
        return true;
    TraceWrite(kItemInfoLevel, line);
    TraceWrite(kItemInfoLevel, u"CCalendarItem::isAllTheSame %x != %x", static_cast<int>(mine),
               static_cast<int>(theirs));
    return false;
}

template <class Text>
bool SameText(std::u16string_view line, const Text& mine, const Text& theirs) {
    if (mine == theirs)
        return true;
    TraceWrite(kItemInfoLevel, line);
    TraceWrite(kItemInfoLevel, u"CCalendarItem::isAllTheSame %s != %s", mine, theirs);
    return false;
}

} // namespace

CCalendarItem::CCalendarItem() {
    TraceCall trace(kItemDetailLevel, u"CCalendarItem::CCalendarItem");
    CCalendarItem::Reset();
    // The mail item part is already built when this body runs, so the calendar kind set here is
    // the one that stays.
    cObjectType = kKindCalendar;
    SetcEditable(0x1000);
}

CCalendarItem::CCalendarItem(const CCalendarItem& other) : CMailItem(other) {
    TraceCall trace(kItemDetailLevel, u"CCalendarItem::CCalendarItem");
    CCalendarItem::Reset();
    CCalendarItem::operator=(other);
}

CCalendarItem::CCalendarItem(const ISynchronizableItem& other) : CMailItem(other) {
    TraceCall trace(kItemDetailLevel, u"CCalendarItem::CCalendarItem");
    // When other is no calendar entry, the assignment below leaves the calendar fields alone and
    // these cleared values are what the new entry holds.
    CCalendarItem::Reset();
    CCalendarItem::operator=(other);
}

CCalendarItem::~CCalendarItem() {
    TraceCall trace(kItemDetailLevel, u"CCalendarItem::~CCalendarItem");
    // The children go with the entry, so an occurrence list filled by RecurrencyDecode must not be
    // used for its child pointers afterwards.
    recurrencePattern_.reset();
    ClearChildItems();
}

bool CCalendarItem::isAllTheSame(const ISynchronizableItem* other) const {
    // The cast gives null both for a null pointer and for an item of another class, so either one
    // counts as different.
    const auto* entry = dynamic_cast<const CCalendarItem*>(other);
    if (entry == nullptr)
        return false;
    // Naming the class makes this a direct call, so an override in a derived class is not entered
    // from here.
    return CCalendarItem::isAllTheSame(entry);
}

// An item that is no calendar entry changes nothing at all, not even the mail item fields, and the
// caller gets no sign of it.
CCalendarItem& CCalendarItem::operator=(const ISynchronizableItem& other) {
    if (const auto* entry = dynamic_cast<const CCalendarItem*>(&other))
        CCalendarItem::operator=(*entry);
    return *this;
}

// Clears the calendar fields only. The mail item part, the object type and the wall clock zone
// keep their values.
void CCalendarItem::Reset() {
    TraceCall trace(kItemDetailLevel, u"CCalendarItem::Reset");
    cDate1 = cDate2 = cDateR1 = cDateR2 = cDateReminder = Time64Value();
    cReminderMinutesBeforeStart = 0;
    cReminderSet = false;
    cIsAllDayEvent = 0;
    cIsRecurring = 0;
    cLocation.clear();
    cIsRecurringException = false;
    SetcRecurrenceStateData(std::string());
}

int CCalendarItem::GetIdentityText(std::u16string& out) const {
    TraceCall trace(kItemDetailLevel, u"CCalendarItem::GetIdentityText");
    out = platform::Format(u"Calendar:%s | %I64x | %I64x  | %s | %s / %s | %s", cSubject,
                           cDate1.Get(), cDate2.Get(), CtimeText(cDate1.Get()),
                           CtimeText(cDate2.Get()), cId, cIdParent);
    return 0;
}

// Fills the mail sample first and then replaces what a calendar entry needs different, such as the
// id, which becomes id_Calendar7 for n = 7. The dates hang on the current time, so two entries
// filled in different seconds do not compare equal; a test that needs equal ones should copy. The
// results of the setters are added up.
int CCalendarItem::SetDefaultValue(unsigned int n, bool unicode) {
    TraceCall trace(kItemDetailLevel, u"CMailItem::SetDefaultValue");
    int result = CMailItem::SetDefaultValue(n, unicode);
    CMailItem::SetcId(platform::Format(u"id_Calendar%d", n));
    cInternetId.clear();
    const std::int64_t now = CurrentTime64().Get();
    result += SetcDate1(Time64Value(now - 3600));
    result += SetcDate2(Time64Value(now + 3600));
    result += SetcDateReminder(Time64Value(now - 200));
    return result;
}

bool CCalendarItem::isAllTheSame(const CCalendarItem* other) const {
    TraceWrite(kCompareLevel, u"CCalendarItem::isAllTheSame IN");
    if (other == nullptr) {
        TraceWrite(kCompareLevel, u"CCalendarItem::isAllTheSame OUT <%d>", 0);
        return false;
    }
    const CCalendarItem& p = *other;
    // Joined with &= and not &&, so every comparison runs even after a difference and one call
    // traces all the fields that differ.
    bool same = CMailItem::isAllTheSame(static_cast<const CMailItem*>(other));
    same &= SameDate(u"CCalendarItem::isAllTheSame this->cDate1!=p->cDate1  ", cDate1, p.cDate1);
    same &= SameDate(u"CCalendarItem::isAllTheSame this->cDate2!=p->cDate2  ", cDate2, p.cDate2);
    same &=
        SameDate(u"CCalendarItem::isAllTheSame this->cDateR1!=p->cDateR1  ", cDateR1, p.cDateR1);
    same &=
        SameDate(u"CCalendarItem::isAllTheSame this->cDateR2!=p->cDateR2  ", cDateR2, p.cDateR2);
    same &= SameNumber(u"CCalendarItem::isAllTheSame this->cIsRecurring!=p->cIsRecurring  ",
                       cIsRecurring, p.cIsRecurring);
    same &= SameNumber(u"CCalendarItem::isAllTheSame this->cIsAllDayEvent!=p->cIsAllDayEvent  ",
                       cIsAllDayEvent, p.cIsAllDayEvent);
    // Held in locals because ComparableRecurrency leaves the stored text of both entries as it is,
    // whereas GetcRecurrencyData may rewrite it.
    std::string mine;
    std::string theirs;
    ComparableRecurrency(mine);
    p.ComparableRecurrency(theirs);
    same &= SameText(u"CCalendarItem::isAllTheSame this->cRecurrencyData!=p->cRecurrencyData ",
                     mine, theirs);
    same &= SameText(u"CCalendarItem::isAllTheSame this->cLocation!=p->cLocation ", cLocation,
                     p.cLocation);
    same &= SameDate(u"CCalendarItem::isAllTheSame this->cDateReminder!=p->cDateReminder ",
                     cDateReminder, p.cDateReminder);
    same &= SameNumber(u"CCalendarItem::isAllTheSame this->cReminderSet != p->cReminderSet",
                       cReminderSet, p.cReminderSet);
    same &= SameNumber(u"CCalendarItem::isAllTheSame p->cReminderMinutesBeforeStart != "
                       u"this->cReminderMinutesBeforeStart ",
                       cReminderMinutesBeforeStart, p.cReminderMinutesBeforeStart);
    TraceWrite(kCompareLevel, u"CCalendarItem::isAllTheSame OUT <%d>", same ? 1 : 0);
    return same;
}

CCalendarItem& CCalendarItem::operator=(const CCalendarItem& other) {
    TraceCall trace(kItemDetailLevel, u"CCalendarItem::operator=");
    // Needed for more than speed: further down this entry's series is emptied before other's is
    // read, so assigning an entry to itself would lose it.
    if (this == &other)
        return *this;
    CMailItem::operator=(static_cast<const CMailItem&>(other));
    cDate1 = other.cDate1;
    cDate2 = other.cDate2;
    cDateR1 = other.cDateR1;
    cDateR2 = other.cDateR2;
    cDateReminder = other.cDateReminder;
    cReminderSet = other.cReminderSet;
    cReminderMinutesBeforeStart = other.cReminderMinutesBeforeStart;
    cIsRecurring = other.cIsRecurring;
    cIsAllDayEvent = other.cIsAllDayEvent;
    // These two steer RecurrencyDecode, so a copy must carry them to expand alike, although
    // isAllTheSame does not compare them.
    wallClockZone_ = other.wallClockZone_;
    skipsMonthsWithoutTheDay_ = other.skipsMonthsWithoutTheDay_;
    // Emptied first so that an equal text is decoded anew instead of skipped.
    recurrencePattern_.reset();
    cRecurrencyData.clear();
    recurrencyUnread_ = false;
    recurrencyAsRead_.clear();
    recurrencyReadEncoding_.clear();
    // Asking other for its text first encodes changes made through its pattern, so they reach the
    // copy. Decoding that text here gives this entry a pattern of its own and sets the three
    // bookkeeping fields anew. A text that cannot be decoded is still copied as it stands.
    std::string text;
    other.GetcRecurrencyData(text);
    SetcRecurrenceStateData(text);
    cIsRecurringException = other.cIsRecurringException;
    cLocation = other.cLocation;
    return *this;
}

int CCalendarItem::SetcDate1(const Time64Value& value) {
    return StoreField(u"CCalendarItem::SetcDate1", cDate1, value);
}
int CCalendarItem::SetcDate2(const Time64Value& value) {
    return StoreField(u"CCalendarItem::SetcDate2", cDate2, value);
}
// The reference leads into the entry itself, so it shows later changes and must not be kept longer
// than the entry. The same holds for the other getters that return one.
const Time64Value& CCalendarItem::GetcDate1() const {
    return cDate1;
}
int CCalendarItem::GetcDate1(Time64Value& out) const {
    return CopyField(u"CCalendarItem::GetcDate1", cDate1, out);
}
const Time64Value& CCalendarItem::GetcDate2() const {
    return cDate2;
}
int CCalendarItem::GetcDate2(Time64Value& out) const {
    return CopyField(u"CCalendarItem::GetcDate2", cDate2, out);
}
int CCalendarItem::SetcDateReminder(const Time64Value& value) {
    return StoreField(u"CCalendarItem::SetcDateReminder", cDateReminder, value);
}
int CCalendarItem::GetcDateReminder(Time64Value& out) const {
    return CopyField(u"CCalendarItem::GetcDateReminder", cDateReminder, out);
}
// Stores the minutes alone; cDateReminder is a separate field and is not worked out again from
// them.
int CCalendarItem::SetcReminderMinutesBeforeStart(int value) {
    return StoreField(u"CCalendarItem::SetcReminderMinutesBeforeStart", cReminderMinutesBeforeStart,
                      value);
}
const int& CCalendarItem::GetcReminderMinutesBeforeStart() const {
    return cReminderMinutesBeforeStart;
}
int CCalendarItem::GetcReminderMinutesBeforeStart(int& out) const {
    return CopyField(u"CCalendarItem::GetcReminderMinutesBeforeStart", cReminderMinutesBeforeStart,
                     out);
}
int CCalendarItem::SetcReminderSet(bool value) {
    return StoreField(u"CCalendarItem::SetcReminderSet", cReminderSet, value);
}
const bool& CCalendarItem::GetcReminderSet() const {
    return cReminderSet;
}
int CCalendarItem::GetcReminderSet(bool& out) const {
    return CopyField(u"CCalendarItem::GetcReminderSet", cReminderSet, out);
}
int CCalendarItem::SetcIsAllDayEvent(int value) {
    return StoreField(u"CCalendarItem::SetcIsAllDayEvent", cIsAllDayEvent, value);
}
const int& CCalendarItem::GetcIsAllDayEvent() const {
    return cIsAllDayEvent;
}
int CCalendarItem::GetcIsAllDayEvent(int& out) const {
    return CopyField(u"CCalendarItem::GetcIsAllDayEvent", cIsAllDayEvent, out);
}
int CCalendarItem::SetcLocation(const std::u16string& value) {
    return StoreField(u"CCalendarItem::SetcLocation", cLocation, value);
}
const std::u16string& CCalendarItem::GetcLocation() const {
    return cLocation;
}
int CCalendarItem::GetcLocation(std::u16string& out) const {
    return CopyField(u"CCalendarItem::GetcLocation", cLocation, out);
}
int CCalendarItem::GetcIsRecurring(int& out) const {
    return CopyField(u"CCalendarItem::GetcIsRecurring", cIsRecurring, out);
}
// Sets the flag alone. Neither the pattern nor its text changes, and RecurrencyDecode goes by the
// pattern, not by this flag.
int CCalendarItem::SetcIsRecurring(int value) {
    return StoreField(u"CCalendarItem::SetcIsRecurring", cIsRecurring, value);
}
int CCalendarItem::SetcDateR1(const Time64Value& value) {
    return StoreField(u"CCalendarItem::SetcDateR1", cDateR1, value);
}
int CCalendarItem::SetcDateR2(const Time64Value& value) {
    return StoreField(u"CCalendarItem::SetcDateR2", cDateR2, value);
}
const Time64Value& CCalendarItem::GetcDateR1() const {
    return cDateR1;
}
int CCalendarItem::GetcDateR1(Time64Value& out) const {
    return CopyField(u"CCalendarItem::GetcDateR1", cDateR1, out);
}
const Time64Value& CCalendarItem::GetcDateR2() const {
    return cDateR2;
}
int CCalendarItem::GetcDateR2(Time64Value& out) const {
    return CopyField(u"CCalendarItem::GetcDateR2", cDateR2, out);
}
int CCalendarItem::SetcIsRecurringException(bool value) {
    return StoreField(u"CCalendarItem::SetcIsRecurringException", cIsRecurringException, value);
}
bool CCalendarItem::GetcIsRecurringException() const {
    TraceCall trace(kItemDetailLevel, u"CCalendarItem::GetcIsRecurringException");
    return cIsRecurringException;
}
// A null out is accepted and the result is 0 in either case.
int CCalendarItem::GetcIsRecurringException(bool* out) const {
    TraceCall trace(kItemDetailLevel, u"CCalendarItem::GetcIsRecurringException");
    if (out != nullptr)
        *out = cIsRecurringException;
    return 0;
}

// --- The recurrence in its two forms ---

int CCalendarItem::SetcRecurrenceStateData(const std::string& text) {
    TraceCall trace(kItemDetailLevel, u"CCalendarItem::SetcRecurrenceStateData");
    if (text == cRecurrencyData)
        return 0;
    int result = 0;
    recurrencyUnread_ = false;
    recurrencyAsRead_.clear();
    recurrencyReadEncoding_.clear();
    if (text.empty()) {
        recurrencePattern_.reset();
    } else {
        if (!recurrencePattern_)
            recurrencePattern_ = std::make_unique<RecurrencePattern>();
        result = recurrencePattern_->Decode(text);
        // A text that was not understood (malformed, or a kind this system
        // does not know) must not be replaced by the encoding of what the
        // decoder left: that would destroy the series at the next save.
        recurrencyUnread_ =
            result != 0 || recurrencePattern_->GetRecurrenceType() == RecurrencePattern::None;
        // Remembers the text together with what the fresh pattern encodes to. If text A encodes as
        // B, EncodeRecurrency gives back A for as long as the pattern still yields B.
        if (!recurrencyUnread_) {
            recurrencyAsRead_ = text;
            recurrencePattern_->Encode(&recurrencyReadEncoding_);
        }
    }
    // Stored even when decoding failed, so the series can be handed on unchanged.
    cRecurrencyData = text;
    return result;
}

// True while a text that was not understood must be handed on as it came. Once the pattern reports
// a dirty word other than 0, somebody has edited it, and from then on its own encoding replaces
// the text.
bool CCalendarItem::KeepsUnreadText() const {
    return recurrencyUnread_ && recurrencePattern_ && recurrencePattern_->GetDirtyWord() == 0;
}

std::string CCalendarItem::GetcRecurrencyData() const {
    std::string text;
    GetcRecurrencyData(text);
    return text;
}

// Brings the stored text up to date before copying it out, so this const getter can change
// cRecurrencyData. Without a pattern, or with an unread text, the stored text goes out untouched.
int CCalendarItem::GetcRecurrencyData(std::string& out) const {
    TraceCall trace(kItemDetailLevel, u"CCalendarItem::GetcRecurrencyData");
    if (recurrencePattern_ && !KeepsUnreadText())
        EncodeRecurrency();
    out = cRecurrencyData;
    return 0;
}

// Two entries hold the same series when their patterns encode alike, even
// where one of them still keeps another program's text.
void CCalendarItem::ComparableRecurrency(std::string& out) const {
    if (recurrencePattern_ && !KeepsUnreadText()) {
        recurrencePattern_->Encode(&out);
        return;
    }
    out = cRecurrencyData;
}

// Another program's text stays as it came while the pattern still encodes as
// it did when the text was read; only a change writes the pattern's own form.
int CCalendarItem::EncodeRecurrency() const {
    std::string fresh;
    const int result = recurrencePattern_->Encode(&fresh);
    if (!recurrencyAsRead_.empty() && fresh == recurrencyReadEncoding_)
        cRecurrencyData = recurrencyAsRead_;
    else
        cRecurrencyData = std::move(fresh);
    return result;
}

// The entry keeps ownership, and the caller may edit the series through the pointer. With create
// false the result is null for an entry without a pattern, which RecurrencyDecode takes as having
// no occurrences.
RecurrencePattern* CCalendarItem::GetRecurrencePattern(bool create) {
    TraceCall trace(kItemDetailLevel, u"CCalendarItem::GetRecurrencePattern");
    if (!recurrencePattern_ && create)
        recurrencePattern_ = std::make_unique<RecurrencePattern>();
    return recurrencePattern_.get();
}

// Writes edits made through GetRecurrencePattern into cRecurrencyData. Without a pattern, or with
// an unread text still to be kept, there is nothing to write and the result is 0.
int CCalendarItem::UpdateRecurrencePattern() {
    TraceCall trace(kItemDetailLevel, u"CCalendarItem::UpdateRecurrencePattern");
    if (!recurrencePattern_ || KeepsUnreadText())
        return 0;
    return EncodeRecurrency();
}

// Destroys the children, so child pointers from an earlier RecurrencyDecode of this entry are
// invalid afterwards.
void CCalendarItem::ClearChildItems() {
    TraceCall trace(kItemDetailLevel, u"CCalendarItem::ClearChildItems");
    childItems_.clear();
}

void CCalendarItem::AddChild(std::unique_ptr<CCalendarItem> child) {
    TraceCall trace(kItemDetailLevel, u"CCalendarItem::AddChild");
    if (child)
        childItems_.push_back(std::move(child));
}

// --- Expansion into occurrences ---

namespace {

// A child is one occurrence: it takes the entry's fields but not its series,
// whose copy (encoded and decoded again for every child) made expanding a
// series of many changed occurrences take time quadratic in their number.
std::unique_ptr<CCalendarItem> ChildFor(const CCalendarItem& entry,
                                        const RecurrenceException& changed) {
    // Built empty and not copied from entry, so the child has no pattern and RecurrencyDecode on
    // it would add nothing.
    auto child = std::make_unique<CCalendarItem>();
    child->CMailItem::operator=(static_cast<const CMailItem&>(entry));
    child->cDate1 = entry.cDate1;
    child->cDate2 = entry.cDate2;
    child->cDateReminder = entry.cDateReminder;
    child->cReminderSet = entry.cReminderSet;
    child->cReminderMinutesBeforeStart = entry.cReminderMinutesBeforeStart;
    child->cIsAllDayEvent = entry.cIsAllDayEvent;
    child->cLocation = entry.cLocation;
    child->cIsRecurringException = true;
    child->SetWallClockZone(entry.GetWallClockZone());
    // Only what the occurrence overrides replaces the values just copied. One that overrides
    // nothing but its location keeps the subject, reminder and all-day setting of the series.
    if (changed.HasOverride(RecurrenceException::OverrideSubject))
        child->SetcSubject(changed.GetSubject());
    if (changed.HasOverride(RecurrenceException::OverrideLocation))
        child->SetcLocation(changed.GetLocation());
    if (changed.HasOverride(RecurrenceException::OverrideSubType))
        child->SetcIsAllDayEvent(changed.GetSubType() ? 1 : 0);
    if (changed.HasOverride(RecurrenceException::OverrideReminderSet))
        child->SetcReminderSet(changed.GetReminderSet());
    if (changed.HasOverride(RecurrenceException::OverrideReminderDelta))
        child->SetcReminderMinutesBeforeStart(static_cast<int>(changed.GetReminderDelta()));
    // Start and end carry no override flag: they are taken from the changed occurrence each time,
    // in place of the dates of the series.
    child->SetcDate1(changed.GetStartTime());
    child->SetcDate2(changed.GetEndTime());
    return child;
}

} // namespace

// Appends to entries without clearing it, so the lists of several calendar entries can be gathered
// in one vector. Unchanged occurrences get a null child; changed ones point to an item owned by
// entry. An entry without a pattern adds nothing and keeps the children it has. The result is that
// of GetEventList, and slots it delivered are appended whatever that result is.
int RecurrencyDecode(CCalendarItem& entry, const Time64Value& displayStart,
                     const Time64Value& displayStop, std::vector<OccurrenceEntry>& entries) {
    TraceWrite(kItemInfoLevel, u"RecurrencyDecode IN");
    TraceWriteA(kItemInfoLevel, "RecurrencyDecode pStartDisplay: %.24s",
                CtimeText(displayStart.Get()));
    TraceWriteA(kItemInfoLevel, "RecurrencyDecode pStopDisplay: %.24s",
                CtimeText(displayStop.Get()));
    // Lives until the return, so that both the expansion and the conversion to Time64 at the end
    // run under the zone of the entry.
    const ScopedLocalTimeZone wallClock(entry.GetWallClockZone());
    RecurrencePattern* pattern = entry.GetRecurrencePattern(false);
    if (pattern == nullptr) {
        TraceWrite(kItemInfoLevel, u"RecurrencyDecode OUT - [%d items]",
                   static_cast<int>(entries.size()));
        return 0;
    }
    std::vector<OccurrenceSlot> slots;
    const int result = pattern->GetEventList(displayStart, displayStop, slots);
    const int type = pattern->GetRecurrenceType();
    // Only patterns tied to a day of the month are filtered. With day 31, a slot that falls on the
    // 30th is dropped, leaving that month without an occurrence. Changed occurrences stay whatever
    // their day, since they may have been moved on purpose.
    if (entry.GetSkipsMonthsWithoutTheDay() &&
        (type == RecurrencePattern::MonthlyOnDay || type == RecurrencePattern::YearlyOnDay)) {
        const int day = static_cast<int>(pattern->GetDayOfMonth());
        std::erase_if(slots, [day](const OccurrenceSlot& slot) {
            return slot.exception == nullptr && DateTimeValue(slot.start).GetDate().GetDay() != day;
        });
    }
    entry.ClearChildItems();
    for (OccurrenceSlot& slot : slots) {
        CCalendarItem* child = nullptr;
        if (slot.exception != nullptr) {
            auto made = ChildFor(entry, *slot.exception);
            // The raw pointer is taken before ownership moves into the entry, because made is null
            // afterwards.
            child = made.get();
            entry.AddChild(std::move(made));
            // A changed occurrence is listed at its own start, not at the one the pattern worked
            // out for it.
            slot.start = slot.exception->GetStartMinutes();
        }
        entries.push_back({DateTimeValue(slot.start).ToTime64(), child});
    }
    TraceWrite(kItemInfoLevel, u"RecurrencyDecode OUT - [%d items]",
               static_cast<int>(entries.size()));
    return result;
}

} // namespace tvnItem
