#pragma once

// Encoding and decoding of single code points, for code that walks UTF-8 or
// UTF-16 text itself.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::unicode {

inline constexpr char32_t ReplacementCharacter = 0xFFFD;
inline constexpr char32_t MaximumCodePoint = 0x10FFFF;

constexpr bool IsHighSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
constexpr bool IsSurrogate(char32_t unit) {
    return unit >= 0xD800 && unit <= 0xDFFF;
}

// Surrogates and values above U+10FFFF are written as U+FFFD.
void AppendUtf8(std::string& out, char32_t codePoint);
void AppendUtf16(std::u16string& out, char32_t codePoint);

// One step of UTF-8 decoding from text[position]. A well-formed sequence gives
// its code point; an ill-formed one gives U+FFFD and the length of its maximal
// ill-formed subpart, so that decoding resumes right after it.
struct DecodedUnit {
    char32_t codePoint;
    std::size_t length;
    bool wellFormed;
};
DecodedUnit DecodeUtf8At(std::string_view text, std::size_t position);

// One step of UTF-16 decoding; an unpaired surrogate gives U+FFFD, length 1.
DecodedUnit DecodeUtf16At(std::u16string_view text, std::size_t position);

} // namespace platform::unicode
