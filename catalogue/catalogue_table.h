#pragma once

// The shape of the tables that catalogue/tools/generate_catalogue.py emits, and the
// lookup over them. Only the generated sources include this header.

#include <cstdint>
#include <string>

namespace catalogue_detail {

inline constexpr std::uint32_t kHighestId = 4692;
inline constexpr std::uint32_t kSlotCount = kHighestId + 1;

struct CatalogueEntry {
    const char16_t* text;
    std::uint32_t length;
    // Bit i set: the text holds the i-th token of the placeholder pass. The pass skips
    // the tokens a text does not hold, so most lookups are a plain copy.
    std::uint8_t placeholders;
};

// Dense over 0..kHighestId so that a lookup is one bounds test and one index:
// slots[id] is 0 for an id without text, else the index of its entry plus one.
struct CatalogueTable {
    const std::uint16_t* slots;
    const CatalogueEntry* entries;
};

std::u16string RawText(const CatalogueTable& table, std::uint32_t id);
std::u16string TextWithPlaceholders(const CatalogueTable& table, std::uint32_t id);

} // namespace catalogue_detail
