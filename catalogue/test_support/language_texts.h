#pragma once

// What every language's text tests ask of its table: which ids hold a given part, and
// the whole texts its description quotes.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "catalogue/test_support/text_counts.h"

namespace catalogue_test {

using RawTable = std::u16string (*)(std::uint32_t id, std::int32_t reserved);

inline std::set<std::uint32_t> IdsHolding(RawTable table, std::u16string_view part) {
    std::set<std::uint32_t> ids;
    for (std::uint32_t id = 0; id <= kHighestCatalogueId; ++id) {
        if (table(id, 0).find(part) != std::u16string::npos)
            ids.insert(id);
    }
    return ids;
}

struct QuotedText {
    std::uint32_t id;
    std::u16string text;
};

} // namespace catalogue_test
