/*
 * Converts between Windows-1252 bytes and UTF-16 through one table, indexed in one direction and
 * searched by value in the other. Outside the table's range a byte equals its code point, and the
 * table holds no value twice, so every byte survives a round trip. Text without a byte of its own
 * becomes "?", which the caller can ask to be told about.
 */
#include "platform/text/encoding.h"

#include "platform/text/unicode_units.h"

#include <array>

namespace platform {

namespace {

// Bytes 0x80-0x9F; every other byte is its own code point. The five bytes the
// code page leaves undefined map to the C1 control of the same value.
constexpr std::array<char16_t, 32> HighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr char DefaultCharacter = '?';

std::optional<char> ByteForCodePoint(char32_t codePoint) {
    // Code points 0x80-0x9F must go through the table: U+0081 is found there, while U+0080 is not
    // and has no byte.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
        return static_cast<char>(codePoint);
    for (std::size_t index = 0; index < HighControlRange.size(); ++index) {
        if (HighControlRange[index] == codePoint)
            return static_cast<char>(0x80 + index);
    }
    return std::nullopt;
}

} // namespace

std::u16string Windows1252ToUtf16(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size());
    for (const char byte : bytes) {
        const auto value = static_cast<unsigned char>(byte);
        const bool inHighControlRange = value >= 0x80 && value < 0xA0;
        text += inHighControlRange ? HighControlRange[value - 0x80] : static_cast<char16_t>(value);
    }
    return text;
}

std::string Utf16ToWindows1252(std::u16string_view text, bool* usedDefaultChar) {
    std::string bytes;
    bytes.reserve(text.size());
    bool replaced = false;
    for (std::size_t position = 0; position < text.size();) {
        const auto unit = unicode::DecodeUtf16At(text, position);
        // A surrogate pair advances by two units, so it yields one "?", not two.
        position += unit.length;
        const auto byte = unit.wellFormed ? ByteForCodePoint(unit.codePoint) : std::nullopt;
        if (!byte)
            replaced = true;
        bytes += byte.value_or(DefaultCharacter);
    }
    // Written on either outcome; a "?" already in the text does not count as a replacement.
    if (usedDefaultChar)
        *usedDefaultChar = replaced;
    return bytes;
}

} // namespace platform
