#pragma once

// A backward search for the last of two UTF-16 units, eight units at a time: walks look
// for the last separator of every listed and queued path.

#include <cstddef>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

// Where the last `a` or `b` in text[from, text.size()) stands; npos when there is none. Pass
// the same unit twice to look for one.
inline std::size_t LastOfUnits(std::u16string_view text, char16_t a, char16_t b, std::size_t from = 0) {
    const char16_t* const units = text.data();
    std::size_t end = text.size();
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(static_cast<short>(a));
    const __m128i second = _mm_set1_epi16(static_cast<short>(b));
    while (end >= from + 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + end - 8));
        const int found =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(block, first), _mm_cmpeq_epi16(block, second)));
        // Two mask bits a unit: the highest set one is the last match's.
        if (found != 0)
            return end - 8 + static_cast<std::size_t>(31 - __builtin_clz(static_cast<unsigned>(found))) / 2;
        end -= 8;
    }
#endif
    for (; end > from; --end) {
        if (units[end - 1] == a || units[end - 1] == b)
            return end - 1;
    }
    return std::u16string_view::npos;
}

} // namespace platform
