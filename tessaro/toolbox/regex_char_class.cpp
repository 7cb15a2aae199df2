/*
 * Turns a set of characters into sorted, separate ranges within the engine's alphabet, once, at
 * construction. Listed characters are intersected with the alphabet and excluded ones are cut out
 * of it, so a lookup needs no special case for the kind of set. Admits then relies on that order
 * for a binary search.
 */
#include "tessaro/toolbox/regex_char_class.h"

#include <algorithm>

namespace {

// Sorted, distinct characters as ranges of consecutive codes.
RegexCharRanges RangesOf(std::u16string members) {
    std::sort(members.begin(), members.end());
    // A duplicate would break the merge below: a second 97 is not 97 + 1 and would open an
    // overlapping range.
    members.erase(std::unique(members.begin(), members.end()), members.end());
    RegexCharRanges ranges;
    for (const char16_t member : members) {
        if (!ranges.empty() && ranges.back().last + 1 == member) {
            ranges.back().last = member;
            continue;
        }
        ranges.push_back({member, member});
    }
    return ranges;
}

RegexCharRanges Intersect(const RegexCharRanges& first, const RegexCharRanges& second) {
    RegexCharRanges result;
    for (const RegexCharRange& a : first) {
        for (const RegexCharRange& b : second) {
            // The overlap of two ranges; low > high means there is none. Sorted inputs give a
            // sorted result.
            const char32_t low = std::max(a.first, b.first);
            const char32_t high = std::min(a.last, b.last);
            if (low <= high)
                result.push_back({low, high});
        }
    }
    return result;
}

// The alphabet without the given sorted ranges.
RegexCharRanges AlphabetWithout(const RegexCharRanges& excluded) {
    RegexCharRanges result;
    for (RegexCharRange segment : RegexAlphabet()) {
        for (const RegexCharRange& cut : excluded) {
            if (cut.last < segment.first || cut.first > segment.last)
                continue;
            // Keeps the part before the cut: excluding 97 from 32 to 0xFFFF gives 32 to 96, then
            // 98 to 0xFFFF.
            if (cut.first > segment.first)
                result.push_back({segment.first, cut.first - 1});
            // In 32 bits a cut ending at 0xFFFF gives 0x10000, which leaves the segment empty
            // instead of wrapping to 0.
            segment.first = cut.last + 1;
            if (segment.first > segment.last)
                break;
        }
        if (segment.first <= segment.last)
            result.push_back(segment);
    }
    return result;
}

} // namespace

const RegexCharRanges& RegexAlphabet() {
    static const RegexCharRanges alphabet = {{7, 13}, {32, 0xFFFF}};
    return alphabet;
}

RegexCharClass::RegexCharClass(Kind kind, std::u16string members) : kind_(kind) {
    switch (kind) {
    case Kind::Empty:
        break;
    case Kind::Characters:
        ranges_ = Intersect(RangesOf(std::move(members)), RegexAlphabet());
        break;
    case Kind::AllExcept:
        ranges_ = AlphabetWithout(RangesOf(std::move(members)));
        break;
    case Kind::Any:
        ranges_ = RegexAlphabet();
        break;
    }
}

bool RegexCharClass::Admits(char32_t character) const {
    // Finds the first range that starts after the character; only the one before it can hold it.
    // With no ranges this is begin(), so the answer is false.
    const auto after = std::upper_bound(
        ranges_.begin(), ranges_.end(), character,
        [](char32_t value, const RegexCharRange& range) { return value < range.first; });
    return after != ranges_.begin() && character <= std::prev(after)->last;
}
