#pragma once

// The decoded form of the appointment-recurrence structure that a repeating
// calendar entry keeps as hexadecimal text: the rule, the time of day, the
// date range and the changed and deleted occurrences. Decode and Encode are
// byte-exact with the text exchanged with the PC calendars and the store; the
// expansion into concrete occurrences lives in recurrence_expansion.cpp.

#include "tessaro/items/date_time_value.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class ByteBuffer;

// One changed occurrence. Times are MAPI minutes.
class RecurrenceException {
public:
    // The override bits a changed occurrence can carry.
    static constexpr std::uint32_t OverrideSubject = 0x01;
    static constexpr std::uint32_t OverrideReminderDelta = 0x04;
    static constexpr std::uint32_t OverrideReminderSet = 0x08;
    static constexpr std::uint32_t OverrideLocation = 0x10;
    static constexpr std::uint32_t OverrideSubType = 0x80;
    static constexpr std::uint32_t KeptOverrides = 0x9D;
    static constexpr std::uint32_t OverrideMeetingType = 0x02;
    static constexpr std::uint32_t OverrideBusyStatus = 0x20;
    static constexpr std::uint32_t OverrideAttachment = 0x40;
    static constexpr std::uint32_t OverrideAppointmentColor = 0x100;

    // Overrides this model does not use, kept as read so that writing the
    // pattern back keeps another program's data.
    struct CarriedOverrides {
        std::uint32_t flags = 0;
        std::uint32_t meetingType = 0;
        std::uint32_t busyStatus = 0;
        std::uint32_t attachment = 0;
        std::uint32_t appointmentColor = 0;
    };

    virtual ~RecurrenceException() = default;

    std::u16string GetSubject() const { return subject_; }
    std::u16string GetLocation() const { return location_; }
    bool GetSubType() const { return subType_; }
    bool GetReminderSet() const { return reminderSet_; }
    std::uint32_t GetReminderDelta() const { return reminderDelta_; }
    std::uint32_t GetStartMinutes() const { return start_; }
    std::uint32_t GetEndMinutes() const { return end_; }
    std::uint32_t GetOriginalStartMinutes() const { return originalStart_; }
    std::uint32_t GetOverrideFlags() const { return overrideFlags_; }
    bool HasOverride(std::uint32_t bits) const { return (overrideFlags_ & bits) != 0; }
    Time64Value GetStartTime() const;
    Time64Value GetEndTime() const;
    Time64Value GetOriginalStartTime() const;

    void SetSubject(std::u16string_view subject);
    void SetLocation(std::u16string_view location);
    void SetSubType(bool allDay);
    void SetReminderSet(bool set);
    void SetReminderDelta(std::uint32_t minutesBeforeStart);
    void SetStartDateTime(std::uint32_t minutes) { start_ = minutes; }
    void SetEndDateTime(std::uint32_t minutes) { end_ = minutes; }
    void SetOriginalStartDateTime(std::uint32_t minutes) { originalStart_ = minutes; }
    // Only the bits the stored form keeps survive.
    void SetOverrideFlags(std::uint32_t flags) { overrideFlags_ = flags & KeptOverrides; }
    // For a field the stored form cannot carry: the value is dropped.
    template <class Value> void SetIgnoredField(const Value&) {}
    const CarriedOverrides& GetCarriedOverrides() const { return carried_; }
    void SetCarriedOverrides(const CarriedOverrides& carried) { carried_ = carried; }

private:
    std::uint32_t overrideFlags_ = 0;
    std::uint32_t originalStart_ = 0;
    std::uint32_t start_ = 0;
    std::uint32_t end_ = 0;
    std::u16string subject_;
    std::u16string location_;
    std::uint32_t reminderDelta_ = 0;
    bool reminderSet_ = false;
    bool subType_ = false;
    CarriedOverrides carried_;
};

// One occurrence found by the expansion; the exception stays owned by the pattern.
struct OccurrenceSlot {
    std::uint32_t start = 0;
    RecurrenceException* exception = nullptr;
};

class RecurrencePattern {
public:
    enum RecurrenceType : std::int32_t {
        None = 0,
        Daily = 1,
        Weekly = 2,
        MonthlyOnDay = 3,
        MonthlyOnNthWeekday = 4,
        YearlyOnDay = 5,
        YearlyOnNthWeekday = 6,
    };
    enum EndKind : std::uint32_t { NeverEnds = 0, EndsAfterCount = 1, EndsOnDate = 2 };

    static constexpr int ResultUnknownHeader = 0x10004;
    static constexpr int ResultMalformed = 11;
    static constexpr int ResultBadType = 160;
    static constexpr int ResultNotForThisType = 1;
    static constexpr int ResultMissingValue = static_cast<int>(0xFFFFFFFF);

    static constexpr std::uint32_t DirtyType = 1;
    static constexpr std::uint32_t DirtyRange = 2;
    static constexpr std::uint32_t DirtyTimes = 4;
    static constexpr std::uint32_t DirtyRule = 8;

    RecurrencePattern() = default;
    // The result of the decoding is not reported; see Decode.
    explicit RecurrencePattern(std::string_view text);
    virtual ~RecurrencePattern();
    RecurrencePattern(const RecurrencePattern&) = delete;
    RecurrencePattern& operator=(const RecurrencePattern&) = delete;

    int Reset();
    // 0 (also for a kind this system does not know: then no recurrence),
    // 0x10004 for an unknown header, 11 for a malformed body.
    int Decode(std::string_view text);
    // 0, or 0xFFFFFFFF when a value the type needs is missing; the text is
    // written in both cases.
    int Encode(std::string* text);

    TimeValue GetStartTime() const { return startTime_; }
    TimeValue GetEndTime() const { return endTime_; }
    int GetDuration() const { return endTime_.ToMinutes() - startTime_.ToMinutes(); }
    int GetRecurrenceType() const { return recurrenceType_; }
    std::uint32_t GetInterval() const { return interval_; }
    std::uint32_t GetDayOfWeekMask() const { return dayOfWeekMask_; }
    std::uint32_t GetDayOfMonth() const { return dayOfMonth_; }
    std::uint32_t GetInstance() const { return instance_; }
    std::uint32_t GetMonthOfYear() const { return monthOfYear_; }
    // The first day of the week (0 Sunday to 6 Saturday) from which weekly
    // series with an interval above one count their weeks.
    std::uint32_t GetFirstDOW() const { return firstDOW_; }
    DateValue GetPatternStartDate() const { return patternStartDate_; }
    DateValue GetPatternEndDate() const { return patternEndDate_; }
    bool HasNoEnd() const { return patternEndDate_.IsOpenEnd(); }
    int GetOccurrences() const { return endKind_ == EndsAfterCount ? occurrenceCount_ : 0; }
    std::uint32_t GetEndKind() const { return endKind_; }
    std::uint8_t GetWriterVersion() const { return writerVersion_; }
    std::uint32_t GetDirtyWord() const { return dirty_; }

    int SetRecurrenceType(int type);
    int SetInterval(std::uint32_t interval);
    int SetDayOfWeekMask(std::uint32_t mask);
    int SetDayOfMonth(std::uint32_t day);
    int SetInstance(std::uint32_t instance);
    int SetMonthOfYear(std::uint32_t month);
    // 0 to 6; 11 otherwise.
    int SetFirstDOW(std::uint32_t day);
    int SetStartTime(int hour, int minute);
    int SetEndTime(int hour, int minute);
    int SetDuration(int minutes);
    int SetPatternStartDate(const DateValue& date);
    int SetNoEnd(bool noEnd);
    int SetOccurrences(int count);
    int SetPatternEndDate(const DateValue& date);

    RecurrenceException* AddException(std::uint32_t originalStart);
    void AddDeletedInstance(std::uint32_t key);
    // Takes the exception (or none, for a deleted occurrence) and drops what
    // the key held before.
    void PutException(std::uint32_t key, std::unique_ptr<RecurrenceException> exception);
    void ClearExceptions();
    int SplitExceptions();
    RecurrenceException* GetExceptionAt(int index) const;
    std::uint32_t GetDeletedInstanceAt(int index) const;
    RecurrenceException* FindException(std::uint32_t minutes) const;
    std::size_t GetExceptionMapSize() const { return exceptions_.size(); }
    const std::vector<RecurrenceException*>& GetOutOfRangeExceptions() const { return outOfRange_; }

    // Completes the range: the end date of an after-N series, the count of a
    // series that ends on a date. Runs when forced or when the range changed.
    void UpdateRange(bool forced);

    // Expansion. Display times of -1 mean "not given".
    int GetEventList(const Time64Value& displayStart, const Time64Value& displayStop,
                     std::vector<OccurrenceSlot>& slots);
    int Iterate(const Time64Value& displayStart, const Time64Value& displayStop,
                std::vector<OccurrenceSlot>* slots, DateValue* stopRecord);
    bool PushEventRange(const DateTimeValue& occurrence, const DateValue& displayStartDate,
                        const DateValue& displayStopDate, std::vector<OccurrenceSlot>& slots);
    int GetOutRangeExceptions(const Time64Value& displayStart, const Time64Value& displayStop,
                              std::vector<OccurrenceSlot>& slots);
    bool IsCountReached(int count, const DateValue& occurrenceDate, DateValue* stopRecord) const;
    bool IsEndDateReached(const DateValue& occurrenceDate) const;

private:
    struct Walk;
    struct DecodedRule;

    int DecodeRule(ByteBuffer& buffer, DecodedRule& rule);
    int DecodeCommonPart(ByteBuffer& buffer);
    int DecodeExceptions(ByteBuffer& buffer);
    int EncodeRule(ByteBuffer& buffer) const;
    void EncodeExceptions(ByteBuffer& buffer) const;
    std::uint32_t FirstDateTime() const;
    void CompleteEndTime();
    void ForgetException(const RecurrenceException* exception);

    int IterateWithLimit(const DateValue& displayStartDate, const DateValue& displayStopDate,
                         const DateValue& limit, std::vector<OccurrenceSlot>* slots,
                         DateValue* stopRecord);
    int IterateDaily(Walk& walk, int stepDays);
    int IterateWeekly(Walk& walk, int stepWeeks);
    int IterateMonthly(Walk& walk, int stepMonths);
    int IterateMonthlyEx(Walk& walk, int stepMonths);
    bool VisitCandidate(Walk& walk, const DateValue& candidate);
    void GetExceptionsMovedIntoWindow(const DateValue& displayStartDate,
                                      const DateValue& displayStopDate,
                                      std::vector<OccurrenceSlot>& slots);

    std::int32_t recurrenceType_ = None;
    std::uint32_t interval_ = 1;
    std::uint32_t instance_ = 0;
    std::uint32_t dayOfWeekMask_ = 0;
    std::uint32_t dayOfMonth_ = 0;
    std::uint32_t monthOfYear_ = 0;
    std::uint32_t firstDOW_ = 0;
    TimeValue startTime_;
    TimeValue endTime_;
    DateValue patternStartDate_;
    DateValue patternEndDate_;
    std::vector<RecurrenceException*> outOfRange_;
    std::int32_t occurrenceCount_ = 0;
    std::uint32_t endKind_ = NeverEnds;
    std::map<std::uint32_t, std::unique_ptr<RecurrenceException>> exceptions_;
    std::vector<RecurrenceException*> splitExceptions_;
    std::vector<std::uint32_t> splitKeys_;
    std::uint8_t writerVersion_ = 0x08;
    std::uint32_t dirty_ = 0;
};

// MAPI minutes of the midnight that begins the day of the given minutes.
inline std::uint32_t MidnightOf(std::uint32_t minutes) {
    return minutes - minutes % 1440;
}
