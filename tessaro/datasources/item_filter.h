#pragma once

// Filters that limit what a data source hands out: items older than a
// number of days, items from a size up. A source keeps copies of filters,
// each with the kind mask it applies to, and asks them item by item.

#include "tessaro/items/pyx_item.h"

#include <cstdint>
#include <string>

namespace tvnDB {

inline constexpr std::uint32_t kSizeFilterType = 0;
inline constexpr std::uint32_t kAgeFilterType = 1;

class IDBFilter {
public:
    // Virtual so that a source may release a filter through its base.
    virtual ~IDBFilter() = default;
    virtual std::uint32_t GetFilterType() const = 0;
    virtual int DoesThisItemMatch(const tvnItem::ISynchronizableItem* item, bool& match) const = 0;
    virtual int SetValue(std::uint32_t value) = 0;
    // Copies the value only when other is of the same class.
    virtual IDBFilter& operator=(const IDBFilter& other) = 0;
    virtual std::string GetDescription() const = 0;

protected:
    IDBFilter() = default;
    IDBFilter(const IDBFilter&) = default;
};

class CAgeFilter : public IDBFilter {
public:
    explicit CAgeFilter(std::int32_t days);
    std::uint32_t GetFilterType() const override { return kAgeFilterType; }
    int DoesThisItemMatch(const tvnItem::ISynchronizableItem* item, bool& match) const override;
    int SetValue(std::uint32_t value) override;
    CAgeFilter& operator=(const IDBFilter& other) override;
    std::string GetDescription() const override;
    std::int32_t GetDays() const { return days_; }

private:
    std::int32_t days_ = 0;
};

class CSizeFilter : public IDBFilter {
public:
    explicit CSizeFilter(std::uint64_t limit);
    std::uint32_t GetFilterType() const override { return kSizeFilterType; }
    int DoesThisItemMatch(const tvnItem::ISynchronizableItem* item, bool& match) const override;
    // Takes a 32-bit value: the upper half of the limit is cleared.
    int SetValue(std::uint32_t value) override;
    CSizeFilter& operator=(const IDBFilter& other) override;
    std::string GetDescription() const override;
    std::uint64_t GetLimit() const { return limit_; }

private:
    std::uint64_t limit_ = 0;
};

// A new filter of the type with a zero value; nullptr for an unknown type.
IDBFilter* CreateFilterByType(std::uint32_t type);

} // namespace tvnDB
