#pragma once

// Typed properties for dates, times, durations, alarm triggers and
// recurrence rules. Times are seconds since 1970-01-01 00:00 UTC.

#include "tessaro/adaptors/icalendar/ics_line_items.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct TimeZoneRules;

class CICSPropertyDTSTART : public CICSProperty {
public:
    explicit CICSPropertyDTSTART(std::string name = "DTSTART") : CICSProperty(std::move(name)) {}
    int LoadIndirect(int& pIterator, const ICSLines& pLines) override;
    void SaveToStrings(ICSLines& out) override;

    // Written in the property's time zone when the zone database knows it,
    // else in local time.
    void SetDateTime(std::int64_t time, bool withTime);
    std::int64_t GetDateTime() const;
    int HasOnlyDate() const { return hasTime_ ? 0 : 1; }
    void UseTimeZone(const std::u16string& name);
    std::u16string GetTimeZone() const;
    const std::string& GetTimeZoneA() const { return zones_[kZone]; }
    // The zone the file's own VTIMEZONE of this TZID defines: it comes
    // before the zone database's zone of that name.
    void UseFileZone(std::shared_ptr<const TimeZoneRules> zone) { fileZone_ = std::move(zone); }
    // The zone whose wall clock the value is on: the file's own zone of its
    // TZID, else the database's, UTC for a time in UTC; none for a floating
    // time (the machine's).
    std::shared_ptr<const TimeZoneRules> GetZone() const;

private:
    // The TZID, and the one read (kept for the parameters, below).
    enum { kZone, kReadZone };
    CICSSparseTexts zones_;
    std::shared_ptr<const TimeZoneRules> fileZone_;
    bool hasTime_ = true;
    // The zone and kind as read: while they stay, the parameters are written
    // as the file gave them (VALUE=DATE-TIME, a quoted TZID).
    bool read_ = false;
    bool readHasTime_ = true;
};

class CICSPropertyDTEND : public CICSPropertyDTSTART {
public:
    CICSPropertyDTEND() : CICSPropertyDTSTART("DTEND") {}
};
class CICSPropertyDTSTAMP : public CICSPropertyDTSTART {
public:
    CICSPropertyDTSTAMP() : CICSPropertyDTSTART("DTSTAMP") {}
};
class CICSPropertyDUE : public CICSPropertyDTSTART {
public:
    CICSPropertyDUE() : CICSPropertyDTSTART("DUE") {}
};
class CICSPropertyLASTMODIFIED : public CICSPropertyDTSTART {
public:
    CICSPropertyLASTMODIFIED() : CICSPropertyDTSTART("LAST-MODIFIED") {}
};
class CICSPropertyRECURRENCE_ID : public CICSPropertyDTSTART {
public:
    CICSPropertyRECURRENCE_ID() : CICSPropertyDTSTART("RECURRENCE-ID") {}
};

class CICSPropertyDURATION : public CICSProperty {
public:
    explicit CICSPropertyDURATION(std::string name = "DURATION") : CICSProperty(std::move(name)) {}
    int LoadIndirect(int& pIterator, const ICSLines& pLines) override;
    void SaveToStrings(ICSLines& out) override;

    void SetDuration(std::int64_t seconds) {
        duration_ = seconds;
        changed_ = true;
    }
    std::int64_t GetDuration() const { return duration_; }
    static std::int64_t GetDurationValue(const std::string& text);
    static std::string FormatTimeToString(std::int64_t seconds);

private:
    std::int64_t duration_ = 0;
    // A value read and not changed since is written back as it was read.
    bool changed_ = true;
};

class CICSPropertyTRIGGER : public CICSProperty {
public:
    CICSPropertyTRIGGER() : CICSProperty("TRIGGER") {}
    int LoadIndirect(int& pIterator, const ICSLines& pLines) override;
    void SaveToStrings(ICSLines& out) override;

    int IsDuration() const { return isDuration_ ? 1 : 0; }
    int IsDateTime() const { return isDuration_ ? 0 : 1; }
    void SetDuration(std::int64_t seconds);
    void SetDateTime(std::int64_t time);
    std::int64_t GetDuration() const { return isDuration_ ? duration_ : 0; }
    std::int64_t GetDateTime() const {
        return isDuration_ || !dateTime_ ? 0 : dateTime_->GetDateTime();
    }

private:
    CICSPropertyDTSTART& DateTime();

    bool isDuration_ = true;
    bool changed_ = true;
    std::int64_t duration_ = 0;
    // Made only for a trigger at a date and time: one in every trigger
    // doubled what a trigger holds.
    std::unique_ptr<CICSPropertyDTSTART> dateTime_;
};

class CICSPropertyEXDATE : public CICSProperty {
public:
    CICSPropertyEXDATE() : CICSProperty("EXDATE") {}
    int LoadIndirect(int& pIterator, const ICSLines& pLines) override;
    void SaveToStrings(ICSLines& out) override;

    int GetCount() const { return static_cast<int>(dates_.size()); }
    void Clear() { dates_.clear(); }
    std::int64_t GetDateTime(int index) const;
    void AddDateTime(std::int64_t time);
    void AddEncodedDateTime(const std::string& text) { dates_.push_back(text); }
    void RemoveDateAt(int index) {
        if (index >= 0 && index < GetCount())
            dates_.erase(dates_.begin() + index);
    }
    void UseFileZone(std::shared_ptr<const TimeZoneRules> zone) { fileZone_ = std::move(zone); }

private:
    std::vector<std::string> dates_;
    char separator_ = '\0'; // as read; none for a new list
    std::shared_ptr<const TimeZoneRules> fileZone_;
};

class CICSPropertyRRULE : public CICSProperty {
public:
    CICSPropertyRRULE() : CICSProperty("RRULE") {}
    int LoadIndirect(int& pIterator, const ICSLines& pLines) override;
    void SaveToStrings(ICSLines& out) override;

    // The last occurrence's instant: written in UTC.
    void SetUntil(std::int64_t time);
    // The same instant written as the given floating time, for a rule of a
    // floating start (RFC 5545 asks both to be floating).
    void SetFloatingUntil(std::int64_t time, const std::string& text) {
        SetUntil(time);
        untilAsRead_ = text;
    }
    void SetCount(int count);
    std::int64_t GetUntil() const { return until_; }
    int GetCount() const { return count_; }
    int IsUntilSelected() const { return untilSelected_ ? 1 : 0; }
    int IsCountSelected() const { return untilSelected_ ? 0 : 1; }
    void SetInterval(int interval) {
        interval_ = interval;
        changed_ = true;
    }
    int GetInterval() const { return interval_; }
    void SetFrequency(int frequency) {
        frequency_ = frequency;
        changed_ = true;
    }
    int GetFrequency() const { return frequency_; }

    void SetSeconds(const std::u16string& text);
    void SetMinutes(const std::u16string& text);
    void SetHours(const std::u16string& text);
    void SetDays(const std::u16string& text);
    void SetDays(const std::string& text) {
        lists_.Set(kDays, text);
        changed_ = true;
    }
    void SetYearDays(const std::u16string& text);
    void SetWeeks(const std::u16string& text);
    void SetMonths(const std::u16string& text);
    void SetMonthDays(const std::u16string& text);
    void SetTheSetPosList(const std::u16string& text);
    void SetWeekDays(const std::u16string& text);
    std::u16string GetSeconds() const;
    std::u16string GetMinutes() const;
    std::u16string GetHours() const;
    std::u16string GetDays() const;
    std::u16string GetYearDays() const;
    std::u16string GetWeeks() const;
    std::u16string GetMonths() const;
    std::u16string GetMonthDays() const;
    std::u16string GetTheSetPosList() const;
    std::u16string GetWeekDays() const;
    const std::string& GetDaysA() const { return lists_[kDays]; }
    const std::string& GetMonthDaysA() const { return lists_[kMonthDays]; }
    const std::string& GetMonthsA() const { return lists_[kMonths]; }
    const std::string& GetYearDaysA() const { return lists_[kYearDays]; }
    const std::string& GetWeeksA() const { return lists_[kWeeks]; }
    const std::string& GetSetPositionsA() const { return lists_[kSetPositions]; }
    const std::string& GetHoursA() const { return lists_[kHours]; }
    const std::string& GetMinutesA() const { return lists_[kMinutes]; }
    const std::string& GetSecondsA() const { return lists_[kSeconds]; }
    // False when the text holds a part this class cannot read (an unknown
    // FREQ, a part of no known name, a vCalendar 1.0 rule it cannot follow):
    // such a rule is kept as text and must not be expanded as another.
    bool IsUnderstood() const { return understood_; }

private:
    void ReadRfcRule(const std::string& text);
    // "D2 #10", "W1 MO TU 20241231T000000Z", "MP1 1+ 2- FR #0", "MD1 1 15-",
    // "YM1 6 7", "YD1 100": the rule forms of vCalendar 1.0 files.
    bool ReadVCalendarRule(const std::string& text);
    void ReadUntil(const std::string& value);

    // A rule read and not changed since is written back as it was read.
    bool changed_ = true;
    bool understood_ = true;
    std::int64_t until_ = 0;
    // The UNTIL text as read, written back as long as the rule keeps that
    // end: it may be a date, or a time of the event's own zone.
    std::string untilAsRead_;
    int count_ = 0;
    bool untilSelected_ = false;
    int frequency_ = 3;
    int interval_ = 0;
    // The BY lists and WKST, in the order they are written.
    enum {
        kSeconds, kMinutes, kHours, kDays, kMonthDays, kYearDays, kWeeks, kMonths, kSetPositions,
        kWeekStart
    };
    CICSSparseTexts lists_;
};
