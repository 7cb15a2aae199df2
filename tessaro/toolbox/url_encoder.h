#pragma once

// Percent-encoding of values for the web links the application builds.

#include <string>
#include <string_view>

class CUrlEncoder {
public:
    CUrlEncoder();
    virtual ~CUrlEncoder() = default;

    // Every reserved character becomes "%" and its code in at least two
    // upper-case hex digits (four for U+FF80 to U+FFFF). A per-cent sign that
    // the encoding inserts is never encoded again.
    std::u16string Encode(std::u16string_view text) const;

private:
    // The 22 punctuation characters (the per-cent sign first), U+0001 to
    // U+0020, U+007C to U+007F, and U+FF80 to U+FFFF: the bytes 128 to 255
    // widened with their sign, as the links were once built from signed bytes.
    // U+0080 to U+00FF are not in the set.
    std::u16string reservedCharacters_;
};
