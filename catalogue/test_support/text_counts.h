#pragma once

// Counting for the catalogue's text tests, which measure stored texts by their parts.

#include <cstddef>
#include <string_view>

namespace catalogue_test {

// Occurrences of part in text that do not overlap one another.
inline std::size_t CountOccurrences(std::u16string_view text, std::u16string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::u16string_view::npos;
         at = text.find(part, at + part.size()))
        ++count;
    return count;
}

} // namespace catalogue_test
