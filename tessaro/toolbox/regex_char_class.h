#pragma once

// Character sets of the regular-expression engine. Every set is seen through
// the engine's alphabet: the control characters 7 to 13 and every code from
// 32 (space) to 0xFFFF. Codes 0 to 6 and 14 to 31 belong to no set, so no
// pattern matches them.

#include <string>
#include <vector>

// Inclusive; kept sorted and apart in a RegexCharRanges.
struct RegexCharRange {
    char32_t first;
    char32_t last;
};
using RegexCharRanges = std::vector<RegexCharRange>;

const RegexCharRanges& RegexAlphabet();

// The label of an automaton transition.
class RegexCharClass {
public:
    enum class Kind { Empty, Characters, AllExcept, Any };

    // An empty move: no character.
    static RegexCharClass Empty() { return RegexCharClass(Kind::Empty, {}); }
    // `members` need not be sorted.
    static RegexCharClass Characters(std::u16string members) {
        return RegexCharClass(Kind::Characters, std::move(members));
    }
    static RegexCharClass AllExcept(std::u16string members) {
        return RegexCharClass(Kind::AllExcept, std::move(members));
    }
    static RegexCharClass Any() { return RegexCharClass(Kind::Any, {}); }

    Kind kind() const { return kind_; }

    // The admitted characters inside the alphabet.
    const RegexCharRanges& Ranges() const { return ranges_; }
    bool Admits(char32_t character) const;

private:
    RegexCharClass(Kind kind, std::u16string members);

    Kind kind_;
    RegexCharRanges ranges_;
};
