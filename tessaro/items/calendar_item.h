#pragma once

// The appointment: a mail item with start and end, reminder, all-day flag,
// location and recurrence. The recurrence is held twice, as the hexadecimal
// text the sources and the store exchange and as the decoded pattern the
// calendar code works on; reading the text re-encodes the pattern first, so
// even a reader changes the entry. RecurrencyDecode expands an entry into
// its occurrences.

#include "tessaro/items/mail_item.h"
#include "tessaro/items/recurrence_pattern.h"

#include <memory>
#include <string>
#include <vector>

struct TimeZoneRules;

namespace tvnItem {

class CCalendarItem : public CMailItem {
public:
    CCalendarItem();
    CCalendarItem(const CCalendarItem& other);
    // Copies the mail part of any item, and the calendar part of a calendar entry.
    explicit CCalendarItem(const ISynchronizableItem& other);
    ~CCalendarItem() override;

    using CMailItem::isAllTheSame;
    using CMailItem::operator=;
    // False unless other is a calendar entry (or derived).
    bool isAllTheSame(const ISynchronizableItem* other) const override;
    CCalendarItem& operator=(const ISynchronizableItem& other) override;
    int SetDefaultValue(unsigned int n, bool unicode) override;
    void Reset() override;
    int GetIdentityText(std::u16string& out) const override;

    // Runs every check, mail part included; child entries and the
    // recurring-exception flag are not compared.
    virtual bool isAllTheSame(const CCalendarItem* other) const;
    // Child entries are not copied; the recurrence is re-decoded from the
    // other entry's current text.
    virtual CCalendarItem& operator=(const CCalendarItem& other);
    virtual int SetcDate1(const Time64Value& value);
    virtual int SetcDate2(const Time64Value& value);
    virtual const Time64Value& GetcDate1() const;
    virtual int GetcDate1(Time64Value& out) const;
    virtual const Time64Value& GetcDate2() const;
    virtual int GetcDate2(Time64Value& out) const;
    virtual int SetcDateReminder(const Time64Value& value);
    virtual int GetcDateReminder(Time64Value& out) const;
    virtual int SetcReminderMinutesBeforeStart(int value);
    virtual const int& GetcReminderMinutesBeforeStart() const;
    virtual int GetcReminderMinutesBeforeStart(int& out) const;
    virtual int SetcReminderSet(bool value);
    virtual const bool& GetcReminderSet() const;
    virtual int GetcReminderSet(bool& out) const;
    virtual int SetcIsAllDayEvent(int value);
    virtual const int& GetcIsAllDayEvent() const;
    virtual int GetcIsAllDayEvent(int& out) const;
    virtual int SetcLocation(const std::u16string& value);
    virtual const std::u16string& GetcLocation() const;
    virtual int GetcLocation(std::u16string& out) const;
    virtual int GetcIsRecurring(int& out) const;
    virtual int SetcIsRecurring(int value);
    virtual int SetcDateR1(const Time64Value& value);
    virtual int SetcDateR2(const Time64Value& value);
    virtual const Time64Value& GetcDateR1() const;
    virtual int GetcDateR1(Time64Value& out) const;
    virtual const Time64Value& GetcDateR2() const;
    virtual int GetcDateR2(Time64Value& out) const;
    // Decodes a changed text into the pattern and keeps the text even when
    // decoding fails; answers the decoder's code. The empty text drops the pattern.
    virtual int SetcRecurrenceStateData(const std::string& text);
    virtual std::string GetcRecurrencyData() const;
    // The pattern's current state as text. A stored text (also one the
    // pattern could not read) is handed back as it came until the pattern is
    // changed.
    virtual int GetcRecurrencyData(std::string& out) const;
    virtual int SetcIsRecurringException(bool value);
    virtual bool GetcIsRecurringException() const;
    virtual int GetcIsRecurringException(bool* out) const;

    // The entry's pattern; with create set, an empty one is made when there is none.
    RecurrencePattern* GetRecurrencePattern(bool create);
    // Encodes the pattern into the text; 0 without a pattern.
    int UpdateRecurrencePattern();
    void ClearChildItems();
    void AddChild(std::unique_ptr<CCalendarItem> child);
    const std::vector<std::unique_ptr<CCalendarItem>>& GetChildItems() const { return childItems_; }
    const int& GetcIsRecurring() const { return cIsRecurring; }
    // The zone whose wall clock the pattern's times are on (the event's own
    // zone); none: the machine's. Not stored: a source sets it as it reads.
    void SetWallClockZone(std::shared_ptr<const TimeZoneRules> zone) { wallClockZone_ = std::move(zone); }
    const std::shared_ptr<const TimeZoneRules>& GetWallClockZone() const { return wallClockZone_; }
    // A series on the 29th to 31st that skips the months without that day
    // (the pattern moves it to their last day). Not stored either.
    void SetSkipsMonthsWithoutTheDay(bool skips) { skipsMonthsWithoutTheDay_ = skips; }
    bool GetSkipsMonthsWithoutTheDay() const { return skipsMonthsWithoutTheDay_; }

    Time64Value cDate1;
    Time64Value cDate2;
    Time64Value cDateR1;
    Time64Value cDateR2;
    Time64Value cDateReminder;
    int cReminderMinutesBeforeStart = 0;
    bool cReminderSet = false;
    int cIsAllDayEvent = 0;
    int cIsRecurring = 0;
    std::u16string cLocation;
    bool cIsRecurringException = false;

private:
    bool KeepsUnreadText() const;
    int EncodeRecurrency() const;
    void ComparableRecurrency(std::string& out) const;

    std::vector<std::unique_ptr<CCalendarItem>> childItems_;
    std::shared_ptr<const TimeZoneRules> wallClockZone_;
    bool skipsMonthsWithoutTheDay_ = false;
    // Reading the text re-encodes the pattern, also from const readers.
    mutable std::unique_ptr<RecurrencePattern> recurrencePattern_;
    mutable std::string cRecurrencyData;
    bool recurrencyUnread_ = false;
    // The text as it was read and the pattern's encoding at that moment.
    std::string recurrencyAsRead_;
    std::string recurrencyReadEncoding_;
};

// One occurrence of an expanded entry: its start as 64-bit time and the
// child entry of a changed occurrence (owned by the expanded entry), or none.
struct OccurrenceEntry {
    std::int64_t start = 0;
    CCalendarItem* child = nullptr;
};

// Expands the entry into the occurrences that meet the display window
// (times of -1: not given), on the wall clock of the entry's zone, appending them to `entries`; replaces the
// entry's child entries by one per changed occurrence. Returns 0.
int RecurrencyDecode(CCalendarItem& entry, const Time64Value& displayStart,
                     const Time64Value& displayStop, std::vector<OccurrenceEntry>& entries);

} // namespace tvnItem
