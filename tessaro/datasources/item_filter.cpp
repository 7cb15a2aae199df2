/*
 * Decides whether an item passes an age or a size limit, and creates either filter from a type
 * number. The age filter works out its cut-off from the current time on each call and lets the
 * item's kind choose the date to compare; the size filter makes one comparison. Filters from the
 * factory start at 0 and get their limit through SetValue or assignment.
 */
#include "tessaro/datasources/item_filter.h"

#include "tessaro/datasources/data_source.h"
#include "tessaro/items/calendar_item.h"
#include "tessaro/items/mail_item.h"

#include <cstdio>
#include <ctime>
#include <new>

namespace tvnDB {

using tvnItem::ISynchronizableItem;

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;

bool IsAtOrAfter(const Time64Value& date, std::int64_t limit) {
    return date.Get() >= limit;
}

// One date at or after the limit is enough, and a mail with neither date passes.
bool MailMatches(const ISynchronizableItem* item, std::int64_t limit) {
    const auto* mail = dynamic_cast<const tvnItem::CMailItem*>(item);
    if (mail == nullptr)
        return true;
    const Time64Value& sent = mail->GetcDateSend();
    const Time64Value& received = mail->GetcDateReciep();
    if (sent.Get() == 0 && received.Get() == 0)
        return true;
    return IsAtOrAfter(sent, limit) || IsAtOrAfter(received, limit);
}

// A recurring entry passes whatever its dates are. Otherwise the second date counts, the first
// stands in when the second is 0, and an entry with neither fails.
bool CalendarMatches(const ISynchronizableItem* item, std::int64_t limit) {
    const auto* entry = dynamic_cast<const tvnItem::CCalendarItem*>(item);
    if (entry == nullptr)
        return false;
    int recurring = 0;
    entry->GetcIsRecurring(recurring);
    if (recurring != 0)
        return true;
    std::int64_t date = entry->GetcDate2().Get();
    if (date == 0)
        date = entry->GetcDate1().Get();
    return date != 0 && date >= limit;
}

} // namespace

CAgeFilter::CAgeFilter(std::int32_t days) : days_(days) {}

int CAgeFilter::DoesThisItemMatch(const ISynchronizableItem* item, bool& match) const {
    match = false;
    if (item == nullptr)
        return kMissingArgument;
    // Widened before multiplying: 30000 days are 2,592,000,000 seconds, too many for 32 bits.
    const std::int64_t limit = static_cast<std::int64_t>(std::time(nullptr)) -
                               static_cast<std::int64_t>(days_) * kSecondsPerDay;
    Time64Value modified;
    // Read for every kind, so a failure here ends the call with match false even for a folder.
    int result = item->GetcDateModif(modified);
    if (result != 0)
        return result;
    switch (item->GetcObjectType()) {
    case tvnItem::kKindFolder:
        match = true;
        break;
    case tvnItem::kKindMail:
        match = MailMatches(item, limit);
        break;
    case tvnItem::kKindCalendar:
        match = CalendarMatches(item, limit);
        break;
    default:
        match = IsAtOrAfter(modified, limit);
        break;
    }
    return 0;
}

int CAgeFilter::SetValue(std::uint32_t value) {
    days_ = static_cast<std::int32_t>(value);
    return 0;
}

CAgeFilter& CAgeFilter::operator=(const IDBFilter& other) {
    // A filter of another class leaves the value unchanged.
    if (const auto* age = dynamic_cast<const CAgeFilter*>(&other))
        days_ = age->days_;
    return *this;
}

std::string CAgeFilter::GetDescription() const {
    return "Age Filter: " + std::to_string(days_);
}

CSizeFilter::CSizeFilter(std::uint64_t limit) : limit_(limit) {}

int CSizeFilter::DoesThisItemMatch(const ISynchronizableItem* item, bool& match) const {
    match = false;
    if (item == nullptr)
        return kMissingArgument;
    std::uint64_t size = 0;
    item->GetcSize(size);
    // Strict, so an item exactly at the limit fails and limit 0 matches nothing.
    match = size < limit_;
    return 0;
}

int CSizeFilter::SetValue(std::uint32_t value) {
    limit_ = value;
    return 0;
}

CSizeFilter& CSizeFilter::operator=(const IDBFilter& other) {
    if (const auto* size = dynamic_cast<const CSizeFilter*>(&other))
        limit_ = size->limit_;
    return *this;
}

std::string CSizeFilter::GetDescription() const {
    char text[40];
    // Needs at most 29 bytes: 12 of text, 16 hex digits and the terminator.
    std::snprintf(text, sizeof text, "Size Filter %llx", static_cast<unsigned long long>(limit_));
    return text;
}

// The caller owns the filter; null means an unknown type or no memory.
IDBFilter* CreateFilterByType(std::uint32_t type) {
    switch (type) {
    case kSizeFilterType:
        return new (std::nothrow) CSizeFilter(0);
    case kAgeFilterType:
        return new (std::nothrow) CAgeFilter(0);
    default:
        return nullptr;
    }
}

} // namespace tvnDB
