#pragma once

// Counting for the catalogue's text tests, which measure stored texts by their parts.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <set>
#include <string_view>
#include <utility>

namespace catalogue_test {

// Occurrences of part in text that do not overlap one another.
inline std::size_t CountOccurrences(std::u16string_view text, std::u16string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::u16string_view::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

inline constexpr std::uint32_t kHighestCatalogueId = 0x1254;

// Message numbers are read as hexadecimal: an id exists only where every digit is 0-9.
inline bool IsCatalogueId(std::uint32_t id) {
    for (std::uint32_t rest = id; rest != 0; rest /= 16) {
        if (rest % 16 > 9)
            return false;
    }
    return id <= kHighestCatalogueId;
}

// The catalogue ids inside the given ranges, as the descriptions list them.
inline std::set<std::uint32_t>
IdsIn(std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> ranges) {
    std::set<std::uint32_t> ids;
    for (const auto& [first, last] : ranges) {
        for (std::uint32_t id = first; id <= last; ++id) {
            if (IsCatalogueId(id))
                ids.insert(id);
        }
    }
    return ids;
}

} // namespace catalogue_test
