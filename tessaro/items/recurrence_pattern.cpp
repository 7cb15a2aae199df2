/*
 * Holds a recurrence rule with its exceptions and converts it to and from a hexadecimal text of a
 * binary record. Decode reads the rule, then the range and the deleted dates, then the changed
 * occurrences; Encode writes the same fields in the same order, so a change to one side needs its
 * counterpart in the other. The exception map owns the changed occurrences, and a null entry in it
 * marks a deleted day. The out-of-range and split lists merely point into that map and must be
 * emptied or corrected before an object in it goes away. Setters store values and mark them dirty,
 * while UpdateRange brings count and end date into line.
 */
#include "tessaro/items/recurrence_pattern.h"

#include "platform/text/encoding.h"
#include "tessaro/items/byte_buffer.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>

namespace {

// Two 16-bit version fields, both 0x3004, compared in one 32-bit read; Encode writes them as two
// separate values.
constexpr std::uint32_t BothVersions = 0x30043004;
constexpr std::uint16_t Version = 0x3004;
constexpr std::uint32_t ReaderVersion2 = 0x00003006;
// Just the upper 24 bits must match on reading. The low byte is kept in writerVersion_ and decides
// the layout of the extended exception records, so 0x00003009 is accepted and leaves 9.
constexpr std::uint32_t WriterVersion2Base = 0x00003000;

constexpr std::uint16_t FrequencyDaily = 0x200A;
constexpr std::uint16_t FrequencyWeekly = 0x200B;
constexpr std::uint16_t FrequencyMonthly = 0x200C;
constexpr std::uint16_t FrequencyYearly = 0x200D;

// Written as 16 bits followed by 16 zero bits, which DecodeRule reads back as a single 32-bit
// value.
constexpr std::uint16_t PatternDay = 0;
constexpr std::uint16_t PatternWeek = 1;
constexpr std::uint16_t PatternMonth = 2;
constexpr std::uint16_t PatternMonthNth = 3;

constexpr std::uint32_t EndTypeByDate = 0x00002021;
constexpr std::uint32_t EndTypeAfterCount = 0x00002022;
constexpr std::uint32_t EndTypeNever = 0x00002023;
// Accepted on reading as a second form of a series without end; Encode writes EndTypeNever for
// both.
constexpr std::uint32_t EndTypeNeverToo = 0xFFFFFFFF;

constexpr std::uint32_t MinutesPerDay = 1440;
constexpr std::uint32_t MinutesPerWeek = 10080;

// Occurrences start within their day; an occurrence lasts at most about a
// year (a yearly series). Larger offsets come from damaged data.
constexpr std::uint32_t LargestStartOffset = MinutesPerDay - 1;
// 366 * 1440 = 527040 minutes, measured from the start offset and not from midnight.
constexpr std::uint32_t LongestOccurrence = 366 * MinutesPerDay;

// Smallest ExceptionInfo record: three dates and the flags.
constexpr std::uint32_t SmallestExceptionRecord = 14;

// Longest counted string the 16-bit length fields can describe.
constexpr std::size_t LongestCountedText = 0xFFFE;

// Tells whether a mask follows in the record. The pattern type is needed as well because both
// daily forms decode to Daily, and just the weekday form carries a mask.
bool HasMask(int type, std::uint32_t patternType) {
    return type == RecurrencePattern::Weekly || type == RecurrencePattern::MonthlyOnNthWeekday ||
           type == RecurrencePattern::YearlyOnNthWeekday ||
           (type == RecurrencePattern::Daily && patternType == PatternWeek);
}

// Reads an 8-bit counted text; false when its bytes run past the data.
bool ReadNarrowText(ByteBuffer& buffer, std::u16string& out) {
    // The first count is the length plus one and is not used; the second one rules. "Hi" is stored
    // as 3, 2 and two bytes.
    buffer.ReadUInt16();
    const std::uint16_t length = buffer.ReadUInt16();
    // Checked before the string is allocated and before `out` is touched, so a bad length leaves
    // the caller's text as it was.
    if (length > buffer.GetRemaining())
        return false;
    std::string bytes(length, '\0');
    if (length > 0)
        buffer.ReadBytes(bytes.data(), length);
    out = platform::Windows1252ToUtf16(bytes);
    return true;
}

// Has a single count, given in UTF-16 code units rather than bytes. It is widened to 32 bits, so
// doubling the largest count, 65535, cannot overflow.
bool ReadWideText(ByteBuffer& buffer, std::u16string& out) {
    const std::uint32_t units = buffer.ReadUInt16();
    if (units * 2 > buffer.GetRemaining())
        return false;
    out.clear();
    for (std::uint32_t i = 0; i < units; ++i)
        out.push_back(static_cast<char16_t>(buffer.ReadUInt16()));
    return true;
}

void WriteNarrowText(ByteBuffer& buffer, std::u16string_view text) {
    std::string bytes = platform::Utf16ToWindows1252(text);
    // At most 0xFFFE bytes are kept, because the length plus one must still fit into 16 bits.
    if (bytes.size() > LongestCountedText)
        bytes.resize(LongestCountedText);
    const auto length = static_cast<std::uint16_t>(bytes.size());
    buffer.Append16(static_cast<std::uint16_t>(length + 1));
    buffer.Append16(length);
    buffer.AppendBytes(bytes.data(), length);
}

void WriteWideText(ByteBuffer& buffer, std::u16string_view text) {
    const std::size_t units = std::min(text.size(), LongestCountedText);
    buffer.Append16(static_cast<std::uint16_t>(units));
    for (std::size_t i = 0; i < units; ++i)
        buffer.Append16(static_cast<std::uint16_t>(text[i]));
}

// Month of the non-leap year in which minute `firstDateTime` falls.
std::uint32_t MonthOfYearFromMinutes(std::uint32_t firstDateTime) {
    // Adds up month lengths until the sum passes the given minute. For 1 February, 44640,
    // January's sum is 44640 and not greater, so the month becomes 2, and the sum 84960 after
    // February ends the loop. Eleven rounds at most keep the result within 1 to 12 even for
    // oversized input.
    std::uint32_t month = 1;
    std::uint64_t end = 0;
    for (int index = 0; index < 11; ++index) {
        end += static_cast<std::uint64_t>(DaysInMonthOf(2001, index)) * MinutesPerDay;
        if (end > firstDateTime)
            break;
        ++month;
    }
    return month;
}

// Both parts of the body report a malformed text under one name, with the
// whole input for the trace.
int Malformed(const ByteBuffer& buffer) {
    TraceWriteA(20, "RecurrencePattern::DecodeCommonPart has failed on input: %s", buffer.ToHex());
    return RecurrencePattern::ResultMalformed;
}

} // namespace

// --- RecurrenceException ---

Time64Value RecurrenceException::GetStartTime() const {
    return Time64Value(DateTimeValue(start_).ToTime64());
}

Time64Value RecurrenceException::GetEndTime() const {
    return Time64Value(DateTimeValue(end_).ToTime64());
}

Time64Value RecurrenceException::GetOriginalStartTime() const {
    return Time64Value(DateTimeValue(originalStart_).ToTime64());
}

// Storing a value also sets its override flag, because Encode writes the field only when the flag
// is present. The other setters below follow the same rule.
void RecurrenceException::SetSubject(std::u16string_view subject) {
    subject_ = subject;
    overrideFlags_ |= OverrideSubject;
}

void RecurrenceException::SetLocation(std::u16string_view location) {
    location_ = location;
    overrideFlags_ |= OverrideLocation;
}

void RecurrenceException::SetSubType(bool allDay) {
    subType_ = allDay;
    overrideFlags_ |= OverrideSubType;
}

void RecurrenceException::SetReminderSet(bool set) {
    reminderSet_ = set;
    overrideFlags_ |= OverrideReminderSet;
}

void RecurrenceException::SetReminderDelta(std::uint32_t minutesBeforeStart) {
    reminderDelta_ = minutesBeforeStart;
    overrideFlags_ |= OverrideReminderDelta;
}

// --- RecurrencePattern: lifecycle and setters ---

struct RecurrencePattern::DecodedRule {
    // None stays in place when the header's frequency and pattern type form no known pair; Decode
    // then stops without an error.
    std::int32_t type = None;
    std::uint32_t interval = 1;
    std::uint32_t mask = 0;
    std::uint32_t day = 0;
    std::uint32_t instance = 0;
    std::uint32_t month = 0;
};

// The result of Decode is not passed on here. A text that could not be read leaves the type at
// None; callers who need the reason must call Decode themselves.
RecurrencePattern::RecurrencePattern(std::string_view text) {
    Decode(text);
}

RecurrencePattern::~RecurrencePattern() {
    ClearExceptions();
}

// Returns to an empty pattern of type None with interval 1. Decode begins with it too, so nothing
// of an earlier rule survives a new text, whether or not that text can be read.
int RecurrencePattern::Reset() {
    ClearExceptions();
    recurrenceType_ = None;
    interval_ = 1;
    instance_ = dayOfWeekMask_ = dayOfMonth_ = monthOfYear_ = firstDOW_ = 0;
    startTime_ = endTime_ = TimeValue();
    patternStartDate_ = DateValue(0u);
    patternEndDate_ = DateValue(0u);
    occurrenceCount_ = 0;
    endKind_ = NeverEnds;
    // Up to version 8 the extended exception records have no extra 8-byte block in front, see
    // EncodeExceptions.
    writerVersion_ = 0x08;
    dirty_ = 0;
    return 0;
}

int RecurrencePattern::SetRecurrenceType(int type) {
    // The comparison relies on the type values being contiguous from Daily to YearlyOnNthWeekday.
    // A refused type leaves the old one in force. Set the type before mask, day, instance or
    // month, since their setters check it.
    if (type < Daily || type > YearlyOnNthWeekday)
        return ResultBadType;
    recurrenceType_ = type;
    dirty_ |= DirtyType;
    return 0;
}

// Zero is accepted here. EncodeRule reports it as a missing value for the rules that use the
// interval, and FirstDateTime guards its divisions against it.
int RecurrencePattern::SetInterval(std::uint32_t interval) {
    interval_ = interval;
    dirty_ |= DirtyRule;
    return 0;
}

int RecurrencePattern::SetDayOfWeekMask(std::uint32_t mask) {
    if (recurrenceType_ != Daily && recurrenceType_ != Weekly &&
        recurrenceType_ != MonthlyOnNthWeekday && recurrenceType_ != YearlyOnNthWeekday)
        return ResultNotForThisType;
    // For a daily pattern a nonzero mask switches to the weekday form, in which EncodeRule writes
    // a period of 1 in place of the interval.
    dayOfWeekMask_ = mask;
    dirty_ |= DirtyRule;
    return 0;
}

int RecurrencePattern::SetDayOfMonth(std::uint32_t day) {
    if (recurrenceType_ != MonthlyOnDay && recurrenceType_ != YearlyOnDay)
        return ResultNotForThisType;
    dayOfMonth_ = day;
    dirty_ |= DirtyRule;
    return 0;
}

int RecurrencePattern::SetInstance(std::uint32_t instance) {
    if (recurrenceType_ != MonthlyOnNthWeekday && recurrenceType_ != YearlyOnNthWeekday)
        return ResultNotForThisType;
    // The range is not checked here; EncodeRule reports an instance of 0 or above 5.
    instance_ = instance;
    dirty_ |= DirtyRule;
    return 0;
}

// The value is not written by EncodeRule. In the text a yearly month is carried by FirstDateTime,
// which takes it from the pattern start date.
int RecurrencePattern::SetMonthOfYear(std::uint32_t month) {
    if (recurrenceType_ != YearlyOnDay && recurrenceType_ != YearlyOnNthWeekday)
        return ResultNotForThisType;
    monthOfYear_ = month;
    dirty_ |= DirtyRule;
    return 0;
}

int RecurrencePattern::SetFirstDOW(std::uint32_t day) {
    if (day > 6)
        return ResultMalformed;
    firstDOW_ = day;
    dirty_ |= DirtyRule;
    return 0;
}

// Leaves the end time where it is, so a later change of the start also changes the length unless
// SetDuration is called again.
int RecurrencePattern::SetStartTime(int hour, int minute) {
    startTime_ = TimeValue(hour, minute, 0);
    dirty_ |= DirtyTimes;
    return 0;
}

int RecurrencePattern::SetEndTime(int hour, int minute) {
    endTime_ = TimeValue(hour, minute, 0);
    dirty_ |= DirtyTimes;
    return 0;
}

int RecurrencePattern::SetDuration(int minutes) {
    // The end counts from midnight of the start day and may pass 24:00: a start at 23:00 with 120
    // minutes gives 1380 + 120 = 1500, that is hour 25.
    const int total = startTime_.ToMinutes() + minutes;
    endTime_ = TimeValue(total / 60, total % 60, 0);
    dirty_ |= DirtyTimes;
    return 0;
}

int RecurrencePattern::SetPatternStartDate(const DateValue& date) {
    // Setting the same date again does not mark the range as changed.
    if (date == patternStartDate_)
        return 0;
    patternStartDate_ = date;
    dirty_ |= DirtyRange;
    return 0;
}

int RecurrencePattern::SetNoEnd(bool noEnd) {
    if (noEnd) {
        patternEndDate_.SetNoEnd();
        // An endless series still carries a count, since Encode writes the field in any case; 10
        // is stored for it.
        occurrenceCount_ = 10;
        endKind_ = NeverEnds;
    } else {
        // Just the kind of end changes here; the count and the end date keep their earlier values.
        endKind_ = EndsAfterCount;
    }
    dirty_ |= DirtyRange;
    return 0;
}

// The end date is not recalculated until UpdateRange runs. A daily series from 1 March with 5
// occurrences then ends on 5 March.
int RecurrencePattern::SetOccurrences(int count) {
    occurrenceCount_ = count;
    endKind_ = EndsAfterCount;
    dirty_ |= DirtyRange;
    return 0;
}

int RecurrencePattern::SetPatternEndDate(const DateValue& date) {
    patternEndDate_ = date;
    endKind_ = EndsOnDate;
    dirty_ |= DirtyRange;
    return 0;
}

// --- Exceptions ---

RecurrenceException* RecurrencePattern::AddException(std::uint32_t originalStart) {
    // The raw pointer is taken before ownership moves into the map. It stays valid until an entry
    // for the same day replaces the object or the exceptions are cleared, so callers must not
    // delete it or keep it beyond that.
    auto exception = std::make_unique<RecurrenceException>();
    exception->SetOriginalStartDateTime(originalStart);
    RecurrenceException* added = exception.get();
    PutException(MidnightOf(originalStart), std::move(exception));
    return added;
}

// The null entry is what marks a deletion. Unlike AddException, the key is used as given and must
// already be midnight of the day, because FindException looks days up by midnight. A changed
// occurrence filed for that day is destroyed.
void RecurrencePattern::AddDeletedInstance(std::uint32_t key) {
    PutException(key, nullptr);
}

void RecurrencePattern::ForgetException(const RecurrenceException* exception) {
    if (exception == nullptr)
        return;
    // Compares addresses without looking into the object, and does nothing when the list does not
    // hold it.
    std::erase(outOfRange_, exception);
}

// Files an entry under its day; with one slot per key, a new entry replaces the earlier one.
// AddException, AddDeletedInstance and DecodeExceptions come through here, which keeps the
// borrowed lists in step with the map.
void RecurrencePattern::PutException(std::uint32_t key,
                                     std::unique_ptr<RecurrenceException> exception) {
    // A zero original start counts as not given and takes the key, so the object still knows its
    // day.
    if (exception && exception->GetOriginalStartMinutes() == 0)
        exception->SetOriginalStartDateTime(key);
    // Looking up a new key creates a null entry, which ForgetException accepts.
    auto& slot = exceptions_[key];
    // The dropped object must not stay reachable through the lists that
    // only point into the map.
    ForgetException(slot.get());
    splitExceptions_.clear();
    splitKeys_.clear();
    slot = std::move(exception);
}

void RecurrencePattern::ClearExceptions() {
    // The lists that point into the map go first and the owning map last, so they never hold
    // pointers to destroyed objects.
    outOfRange_.clear();
    splitExceptions_.clear();
    splitKeys_.clear();
    exceptions_.clear();
}

// Copies the map into two parallel lists for access by index and returns the number of entries,
// deleted days included. The lists are a snapshot: PutException empties them, and this must run
// again before GetExceptionAt or GetDeletedInstanceAt is used.
int RecurrencePattern::SplitExceptions() {
    splitExceptions_.clear();
    splitKeys_.clear();
    for (const auto& [key, exception] : exceptions_) {
        splitKeys_.push_back(key);
        splitExceptions_.push_back(exception.get());
    }
    return static_cast<int>(exceptions_.size());
}

// Null can mean an index out of range or a deleted occurrence.
RecurrenceException* RecurrencePattern::GetExceptionAt(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= splitExceptions_.size())
        return nullptr;
    return splitExceptions_[static_cast<std::size_t>(index)];
}

// Adds the start time to the day's midnight, so a deleted day in a 9:00 series yields key + 540.
// An index out of range yields the start time alone, without a date.
std::uint32_t RecurrencePattern::GetDeletedInstanceAt(int index) const {
    const std::uint32_t startMinutes = static_cast<std::uint32_t>(startTime_.ToMinutes());
    if (index < 0 || static_cast<std::size_t>(index) >= splitKeys_.size())
        return startMinutes;
    return splitKeys_[static_cast<std::size_t>(index)] + startMinutes;
}

// Accepts any minute of the original day. A deleted day and a day without an entry both give null,
// so this cannot tell them apart.
RecurrenceException* RecurrencePattern::FindException(std::uint32_t minutes) const {
    const auto found = exceptions_.find(MidnightOf(minutes));
    return found == exceptions_.end() ? nullptr : found->second.get();
}

// --- Decode ---

int RecurrencePattern::Decode(std::string_view text) {
    Reset();
    ByteBuffer buffer(text);
    // Versions, frequency, pattern type and three 32-bit fields take 4 + 2 + 4 + 12 = 22 bytes, so
    // a text that holds no more has no room for a rule.
    if (buffer.GetSize() <= 22 || buffer.ReadUInt32() != BothVersions)
        return ResultUnknownHeader;
    DecodedRule rule;
    const int header = DecodeRule(buffer, rule);
    // An unknown pair of frequency and pattern type returns 0 here and leaves the pattern reset
    // with type None. Success alone therefore does not prove that a rule was read.
    if (header != 0 || rule.type == None)
        return header;
    if (const int result = DecodeCommonPart(buffer); result != 0)
        return result;
    if (const int result = DecodeExceptions(buffer); result != 0)
        return result;
    // The rule is taken over only after the remaining parts have been read. After a failure the
    // type is still None, even though range values or exceptions may already have been stored.
    dirty_ = 0;
    recurrenceType_ = rule.type;
    interval_ = rule.interval;
    dayOfWeekMask_ = rule.mask;
    dayOfMonth_ = rule.day;
    instance_ = rule.instance;
    monthOfYear_ = rule.month;
    return 0;
}

int RecurrencePattern::DecodeRule(ByteBuffer& buffer, DecodedRule& rule) {
    const std::uint16_t frequency = buffer.ReadUInt16();
    if ((frequency >> 8) != 0x20)
        return ResultUnknownHeader;
    // Read as one value, so only the Gregorian calendar type is recognised.
    const std::uint32_t patternType = buffer.ReadUInt32();
    if (frequency == FrequencyDaily && patternType == PatternDay)
        rule.type = Daily;
    else if (frequency == FrequencyDaily && patternType == PatternWeek)
        rule.type = Daily;
    else if (frequency == FrequencyWeekly && patternType == PatternWeek)
        rule.type = Weekly;
    else if (frequency == FrequencyMonthly && patternType == PatternMonth)
        rule.type = MonthlyOnDay;
    else if (frequency == FrequencyMonthly && patternType == PatternMonthNth)
        rule.type = MonthlyOnNthWeekday;
    else if (frequency == FrequencyYearly && patternType == PatternMonth)
        rule.type = YearlyOnDay;
    else if (frequency == FrequencyYearly && patternType == PatternMonthNth)
        rule.type = YearlyOnNthWeekday;
    else
        return 0;

    // Used below for the month of a yearly rule and otherwise ignored; FirstDateTime computes it
    // anew when writing.
    const std::uint32_t firstDateTime = buffer.ReadUInt32();
    const std::uint32_t period = buffer.ReadUInt32();
    buffer.Skip(4);
    // The plain daily form stores its period in minutes, so 2880 becomes an interval of 2. Other
    // forms store weeks or months directly, which gives decoded yearly rules an interval of 12.
    rule.interval =
        rule.type == Daily && patternType == PatternDay ? period / MinutesPerDay : period;
    // The optional fields follow in this order, mask before instance; a field read without being
    // present would shift the rest of the record.
    if (HasMask(rule.type, patternType))
        rule.mask = buffer.ReadUInt32();
    if (rule.type == MonthlyOnDay || rule.type == YearlyOnDay)
        rule.day = buffer.ReadUInt32();
    if (rule.type == MonthlyOnNthWeekday || rule.type == YearlyOnNthWeekday)
        rule.instance = buffer.ReadUInt32();
    if (rule.type == YearlyOnDay || rule.type == YearlyOnNthWeekday)
        rule.month = MonthOfYearFromMinutes(firstDateTime);
    return 0;
}

int RecurrencePattern::DecodeCommonPart(ByteBuffer& buffer) {
    // Covers the four 32-bit fields read next: end type, count, first weekday and number of
    // deleted dates.
    if (buffer.GetRemaining() < 16)
        return Malformed(buffer);
    std::uint32_t endKind = NeverEnds;
    switch (buffer.ReadUInt32()) {
    case EndTypeNever:
    case EndTypeNeverToo:
        endKind = NeverEnds;
        break;
    case EndTypeAfterCount:
        endKind = EndsAfterCount;
        break;
    case EndTypeByDate:
        endKind = EndsOnDate;
        break;
    default:
        return Malformed(buffer);
    }
    const std::uint32_t count = buffer.ReadUInt32();
    ClearExceptions();
    const std::uint32_t firstDOW = buffer.ReadUInt32();
    // Counts come from the data: each must fit into the bytes that remain.
    const std::uint32_t deletedCount = buffer.ReadUInt32();
    // Dividing the remaining bytes avoids the overflow that multiplying a large count by 4 could
    // cause. With 40 bytes left, at most 10 dates are accepted.
    if (deletedCount > buffer.GetRemaining() / 4)
        return Malformed(buffer);
    // These dates include the days of changed occurrences. They are filed as deleted at first, and
    // DecodeExceptions later fills in those that have a record.
    for (std::uint32_t i = 0; i < deletedCount; ++i)
        AddDeletedInstance(buffer.ReadUInt32());
    const std::uint32_t modifiedCount = buffer.ReadUInt32();
    if (modifiedCount > buffer.GetRemaining() / 4)
        return Malformed(buffer);
    // The list of changed dates is passed over, because the exception records name their original
    // days themselves.
    buffer.Skip(modifiedCount * 4);
    const std::uint32_t startDate = buffer.ReadUInt32();
    const std::uint32_t endDate = buffer.ReadUInt32();
    if (buffer.ReadUInt32() != ReaderVersion2)
        return Malformed(buffer);
    const std::uint32_t writerVersion = buffer.ReadUInt32();
    if ((writerVersion & 0xFFFFFF00) != WriterVersion2Base)
        return Malformed(buffer);
    const std::uint32_t startOffset = buffer.ReadUInt32();
    const std::uint32_t endOffset = buffer.ReadUInt32();
    // The start offset is limited first, so the sum is at most 1439 + 527040 = 528479 and cannot
    // overflow.
    if (startOffset > LargestStartOffset || endOffset > startOffset + LongestOccurrence)
        return Malformed(buffer);

    // The range values are stored only once the checks above have passed. DecodeExceptions depends
    // on the start date and the writer version set here.
    writerVersion_ = static_cast<std::uint8_t>(writerVersion);
    endKind_ = endKind;
    firstDOW_ = firstDOW;
    patternStartDate_ = DateValue(startDate);
    patternEndDate_ = DateValue(endDate);
    startTime_ = TimeValue(startOffset);
    endTime_ = TimeValue(endOffset);
    occurrenceCount_ = static_cast<std::int32_t>(count);
    return 0;
}

// Reads two runs of records: first the narrow ones with times, flags and Windows-1252 texts, then
// the extended ones with the texts in UTF-16. The second run has no keys and is matched to the
// first by position.
int RecurrencePattern::DecodeExceptions(ByteBuffer& buffer) {
    const std::uint32_t exceptionCount = buffer.ReadUInt16();
    if (exceptionCount > buffer.GetRemaining() / SmallestExceptionRecord)
        return Malformed(buffer);
    std::vector<RecurrenceException*> inRecordOrder;
    for (std::uint32_t i = 0; i < exceptionCount; ++i) {
        const std::uint32_t start = buffer.ReadUInt32();
        const std::uint32_t end = buffer.ReadUInt32();
        const std::uint32_t originalStart = buffer.ReadUInt32();
        const std::uint32_t flags = buffer.ReadUInt16();
        const std::uint32_t key = MidnightOf(originalStart);
        const auto filed = exceptions_.find(key);
        // A changed occurrence must be among the deleted dates, and only once:
        // the extended records are matched to these one by one.
        if (filed == exceptions_.end() || filed->second)
            return Malformed(buffer);
        auto exception = std::make_unique<RecurrenceException>();
        RecurrenceException& changed = *exception;
        changed.SetStartDateTime(start);
        changed.SetEndDateTime(end);
        changed.SetOriginalStartDateTime(originalStart);
        // The map owns the object before its optional fields are read. `changed` remains valid,
        // because moving the pointer does not move the object.
        PutException(key, std::move(exception));
        std::u16string text;
        if (flags & RecurrenceException::OverrideSubject) {
            if (!ReadNarrowText(buffer, text))
                return Malformed(buffer);
            changed.SetSubject(text);
        }
        RecurrenceException::CarriedOverrides carried;
        // Overrides this class does not interpret are kept aside with their values, so that
        // EncodeExceptions can write them back unchanged.
        carried.flags = flags & ~RecurrenceException::KeptOverrides;
        // Optional fields have no tags of their own: the flags alone tell which are present, and
        // this sequence is their order in the record. EncodeExceptions must follow the same
        // sequence.
        if (flags & RecurrenceException::OverrideMeetingType)
            carried.meetingType = buffer.ReadUInt32();
        if (flags & RecurrenceException::OverrideReminderDelta)
            changed.SetReminderDelta(buffer.ReadUInt32());
        if (flags & RecurrenceException::OverrideReminderSet)
            changed.SetReminderSet(buffer.ReadUInt32() != 0);
        if (flags & RecurrenceException::OverrideLocation) {
            if (!ReadNarrowText(buffer, text))
                return Malformed(buffer);
            changed.SetLocation(text);
        }
        if (flags & RecurrenceException::OverrideBusyStatus)
            carried.busyStatus = buffer.ReadUInt32();
        if (flags & RecurrenceException::OverrideAttachment)
            carried.attachment = buffer.ReadUInt32();
        if (flags & RecurrenceException::OverrideSubType)
            changed.SetSubType(buffer.ReadUInt32() != 0);
        if (flags & RecurrenceException::OverrideAppointmentColor)
            carried.appointmentColor = buffer.ReadUInt32();
        changed.SetOverrideFlags(flags);
        changed.SetCarriedOverrides(carried);
        // Looks at the new start, not the original one: an occurrence of 5 March moved to 20
        // February leaves a series that begins on 1 March. The list borrows the pointer from the
        // map.
        if (DateValue(start) < patternStartDate_)
            outOfRange_.push_back(&changed);
        // The record order is remembered separately, since the map may hold the days in a
        // different order than the text does.
        inRecordOrder.push_back(&changed);
    }
    buffer.Skip(4);
    // Texts from writers that stop after the narrow records keep the narrow texts.
    if (buffer.GetRemaining() == 0)
        return 0;
    for (RecurrenceException* changed : inRecordOrder) {
        // Newer writers put a block in front of the record; EncodeExceptions writes it as a 4 and
        // a 0, 8 bytes in total.
        if (writerVersion_ > 8)
            buffer.Skip(8);
        buffer.Skip(4);
        // Without a subject or location the extended record ends here, so reading on would eat
        // into the next one.
        if (!changed->HasOverride(RecurrenceException::OverrideSubject |
                                  RecurrenceException::OverrideLocation))
            continue;
        const std::uint32_t start = buffer.ReadUInt32();
        const std::uint32_t end = buffer.ReadUInt32();
        const std::uint32_t originalStart = buffer.ReadUInt32();
        // The repeated times prove that the two runs are still in step; a mismatch would attach
        // texts to the wrong occurrence.
        if (start != changed->GetStartMinutes() || end != changed->GetEndMinutes() ||
            originalStart != changed->GetOriginalStartMinutes())
            return Malformed(buffer);
        std::u16string text;
        if (changed->HasOverride(RecurrenceException::OverrideSubject)) {
            // Replaces the narrow text, which cannot hold characters outside Windows-1252.
            if (!ReadWideText(buffer, text))
                return Malformed(buffer);
            changed->SetSubject(text);
        }
        if (changed->HasOverride(RecurrenceException::OverrideLocation)) {
            if (!ReadWideText(buffer, text))
                return Malformed(buffer);
            changed->SetLocation(text);
        }
        buffer.Skip(4);
    }
    buffer.Skip(4);
    return 0;
}

// --- Encode ---

std::uint32_t RecurrencePattern::FirstDateTime() const {
    // Held in 64 bits because the periods below, an interval times minutes, can exceed 32 bits.
    const std::uint64_t start = patternStartDate_.ToMapiMinutes();
    const bool weekdayDaily = recurrenceType_ == Daily && dayOfWeekMask_ != 0;
    switch (recurrenceType_) {
    case Daily:
        // The remainder of the start within the period. A start at day 7 with an interval of 2
        // gives 10080 % 2880 = 1440. A zero interval would divide by zero and gives 0 instead.
        if (!weekdayDaily)
            return interval_ == 0 ? 0
                                  : static_cast<std::uint32_t>(
                                        start % (interval_ * std::uint64_t{MinutesPerDay}));
        [[fallthrough]];
    case Weekly: {
        const std::uint64_t weeks = weekdayDaily ? 1 : interval_;
        const std::uint64_t period = weeks * MinutesPerWeek;
        if (period == 0)
            return 0;
        std::uint64_t value = start % period;
        // Going back to the first day of the week takes off up to 6 days, 8640 minutes, so a
        // smaller remainder gets one more period to stay positive. A remainder of 2880 on weekday
        // 3 in a weekly series gives 2880 + 10080 - 4320 = 8640.
        if (value < 8640)
            value += period;
        return static_cast<std::uint32_t>(
            value - static_cast<std::uint64_t>(patternStartDate_.GetDayOfWeek()) * MinutesPerDay);
    }
    case MonthlyOnDay:
    case MonthlyOnNthWeekday: {
        // Prevents a division by zero and, for years before 1601, a negative number turning into a
        // huge unsigned one.
        if (interval_ == 0 || patternStartDate_.GetYear() < 1601)
            return 0;
        const std::uint64_t monthsSince1601 =
            static_cast<std::uint64_t>(patternStartDate_.GetYear() - 1601) * 12 +
            patternStartDate_.GetMonth() - 1;
        // March 2010 is month 409 * 12 + 2 = 4910 since January 1601. With an interval of 3 the
        // remainder is 2, so January and February 1601 are added up: 59 days, or 84960 minutes.
        const std::uint64_t months = monthsSince1601 % interval_;
        std::uint64_t days = 0;
        for (std::uint64_t i = 0; i < months; ++i)
            days += static_cast<std::uint64_t>(
                DaysInMonthOf(1601 + static_cast<int>(i / 12), static_cast<int>(i % 12)));
        return static_cast<std::uint32_t>(days * MinutesPerDay);
    }
    case YearlyOnDay:
    case YearlyOnNthWeekday: {
        // Uses the month lengths of 2001 like MonthOfYearFromMinutes, so the month survives a
        // round trip in leap years too. November gives 304 days or 437760 minutes, which decodes
        // to 11.
        std::uint32_t days = 0;
        for (int index = 0; index < patternStartDate_.GetMonth() - 1 && index < 12; ++index)
            days += static_cast<std::uint32_t>(DaysInMonthOf(2001, index));
        return days * MinutesPerDay;
    }
    default:
        return 0;
    }
}

// Writes the complete rule even when a value is missing and reports that through the result, so
// the fields that follow keep their positions.
int RecurrencePattern::EncodeRule(ByteBuffer& buffer) const {
    int result = 0;
    // One missing value is enough: a later check that succeeds does not reset the result.
    const auto need = [&result](bool present) {
        if (!present)
            result = ResultMissingValue;
    };
    const auto header = [&](std::uint16_t frequency, std::uint16_t patternType,
                            std::uint32_t period) {
        buffer.Append16(frequency);
        buffer.Append16(patternType);
        buffer.Append16(0);
        buffer.Append32(FirstDateTime());
        buffer.Append32(period);
        buffer.Append32(0);
    };
    switch (recurrenceType_) {
    case Daily:
        if (dayOfWeekMask_ != 0) {
            header(FrequencyDaily, PatternWeek, 1);
            buffer.Append32(dayOfWeekMask_);
            break;
        }
        need(interval_ != 0);
        // The period is written in minutes, matching the division in DecodeRule: an interval of 2
        // becomes 2880.
        header(FrequencyDaily, PatternDay, interval_ * MinutesPerDay);
        break;
    case Weekly:
        need(interval_ != 0 && dayOfWeekMask_ != 0);
        header(FrequencyWeekly, PatternWeek, interval_);
        buffer.Append32(dayOfWeekMask_);
        break;
    case MonthlyOnDay:
        need(interval_ != 0 && dayOfMonth_ != 0);
        header(FrequencyMonthly, PatternMonth, interval_);
        buffer.Append32(dayOfMonth_);
        break;
    case MonthlyOnNthWeekday:
        need(interval_ != 0 && dayOfWeekMask_ != 0 && instance_ != 0 && instance_ <= 5);
        header(FrequencyMonthly, PatternMonthNth, interval_);
        buffer.Append32(dayOfWeekMask_);
        buffer.Append32(instance_);
        break;
    case YearlyOnDay:
        // A yearly rule is written as a period of 12 months, whatever interval_ holds, and its day
        // comes from the start date rather than from dayOfMonth_.
        header(FrequencyYearly, PatternMonth, 12);
        buffer.Append32(static_cast<std::uint32_t>(patternStartDate_.GetDayInMonth()));
        break;
    case YearlyOnNthWeekday:
        need(dayOfWeekMask_ != 0 && instance_ != 0 && instance_ <= 5);
        header(FrequencyYearly, PatternMonthNth, 12);
        buffer.Append32(dayOfWeekMask_);
        buffer.Append32(instance_);
        break;
    default:
        break;
    }
    return result;
}

// An end of zero minutes counts as not set and takes the start time, which makes the occurrence
// zero minutes long instead of ending before it starts.
void RecurrencePattern::CompleteEndTime() {
    if (endTime_.ToMinutes() == 0)
        endTime_ = startTime_;
}

// Not a pure read: it may fill in the end time and updates the range of the pattern. The text is
// produced even when the result reports a missing value, and a null `text` skips just the output.
int RecurrencePattern::Encode(std::string* text) {
    ByteBuffer buffer;
    buffer.Append16(Version);
    buffer.Append16(Version);
    const int result = EncodeRule(buffer);
    // The range is completed before any of its fields is written, so that
    // the count and the end date written agree with each other.
    CompleteEndTime();
    UpdateRange(false);
    // Indexed by endKind_, so the order must follow the numeric values of the end kinds; a value
    // beyond EndsOnDate is written as a series without end.
    static constexpr std::uint32_t EndTypes[] = {EndTypeNever, EndTypeAfterCount, EndTypeByDate};
    buffer.Append32(endKind_ <= EndsOnDate ? EndTypes[endKind_] : EndTypeNever);
    buffer.Append32(static_cast<std::uint32_t>(occurrenceCount_));
    buffer.Append32(firstDOW_);
    // Changed occurrences are listed among the deleted dates as well, which DecodeExceptions
    // requires before it accepts their records.
    buffer.Append32(static_cast<std::uint32_t>(exceptions_.size()));
    for (const auto& entry : exceptions_)
        buffer.Append32(entry.first);
    std::uint32_t changedCount = 0;
    for (const auto& entry : exceptions_)
        changedCount += entry.second ? 1 : 0;
    buffer.Append32(changedCount);
    for (const auto& [key, exception] : exceptions_) {
        if (exception)
            buffer.Append32(key);
    }
    buffer.Append32(patternStartDate_.ToMapiMinutes());
    buffer.Append32(patternEndDate_.ToMapiMinutes());
    buffer.Append32(ReaderVersion2);
    buffer.Append32(WriterVersion2Base + writerVersion_);
    buffer.Append32(static_cast<std::uint32_t>(startTime_.ToMinutes()));
    buffer.Append32(static_cast<std::uint32_t>(endTime_.ToMinutes()));
    // The number of changed occurrences appears a second time, now in 16 bits, as the count
    // DecodeExceptions reads for its records.
    buffer.Append16(static_cast<std::uint16_t>(changedCount));
    EncodeExceptions(buffer);
    if (text != nullptr)
        *text = buffer.ToHex();
    return result;
}

void RecurrencePattern::EncodeExceptions(ByteBuffer& buffer) const {
    for (const auto& entry : exceptions_) {
        const RecurrenceException* changed = entry.second.get();
        if (changed == nullptr)
            continue;
        buffer.Append32(changed->GetStartMinutes());
        buffer.Append32(changed->GetEndMinutes());
        buffer.Append32(changed->GetOriginalStartMinutes());
        const RecurrenceException::CarriedOverrides& carried = changed->GetCarriedOverrides();
        // Joins the flags this class handles with the carried ones, so that the flags announce
        // exactly the optional fields written below.
        buffer.Append16(static_cast<std::uint16_t>(changed->GetOverrideFlags() | carried.flags));
        if (changed->HasOverride(RecurrenceException::OverrideSubject))
            WriteNarrowText(buffer, changed->GetSubject());
        if (carried.flags & RecurrenceException::OverrideMeetingType)
            buffer.Append32(carried.meetingType);
        if (changed->HasOverride(RecurrenceException::OverrideReminderDelta))
            buffer.Append32(changed->GetReminderDelta());
        if (changed->HasOverride(RecurrenceException::OverrideReminderSet))
            buffer.Append32(changed->GetReminderSet() ? 1 : 0);
        if (changed->HasOverride(RecurrenceException::OverrideLocation))
            WriteNarrowText(buffer, changed->GetLocation());
        if (carried.flags & RecurrenceException::OverrideBusyStatus)
            buffer.Append32(carried.busyStatus);
        if (carried.flags & RecurrenceException::OverrideAttachment)
            buffer.Append32(carried.attachment);
        if (changed->HasOverride(RecurrenceException::OverrideSubType))
            buffer.Append32(changed->GetSubType() ? 1 : 0);
        if (carried.flags & RecurrenceException::OverrideAppointmentColor)
            buffer.Append32(carried.appointmentColor);
    }
    buffer.Append32(0);
    // Walks the unchanged map a second time, giving the same order as the first run; the reader
    // pairs the two by position.
    for (const auto& entry : exceptions_) {
        const RecurrenceException* changed = entry.second.get();
        if (changed == nullptr)
            continue;
        if (writerVersion_ > 8) {
            // A block size of 4 followed by four zero bytes, the 8 bytes DecodeExceptions skips
            // for writer versions above 8.
            buffer.Append32(4);
            buffer.Append32(0);
        }
        buffer.Append32(0);
        if (!changed->HasOverride(RecurrenceException::OverrideSubject |
                                  RecurrenceException::OverrideLocation))
            continue;
        // The times are repeated so that the reader can check that this record belongs to the same
        // occurrence.
        buffer.Append32(changed->GetStartMinutes());
        buffer.Append32(changed->GetEndMinutes());
        buffer.Append32(changed->GetOriginalStartMinutes());
        if (changed->HasOverride(RecurrenceException::OverrideSubject))
            WriteWideText(buffer, changed->GetSubject());
        if (changed->HasOverride(RecurrenceException::OverrideLocation))
            WriteWideText(buffer, changed->GetLocation());
        buffer.Append32(0);
    }
    buffer.Append32(0);
}
