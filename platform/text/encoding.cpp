/*
 * Converts between UTF-8, UTF-16 and little-endian UTF-16 bytes. The two UTF conversions alternate
 * between copying a run of ASCII and decoding one other character through the unicode helpers,
 * which also decide how far to advance over ill-formed input.
 */
#include "platform/text/encoding.h"

#include "platform/text/unicode_units.h"

#include <cstdint>

namespace platform {

namespace {

// ASCII reads the same in both forms: a run of it (most paths, fields and
// answers are nothing else) is copied without decoding each unit. Returns
// where the run ends.
template <typename From, typename To>
std::size_t CopyAsciiRun(std::basic_string_view<From> text, std::size_t position, To& out) {
    std::size_t end = position;
    // Where char is signed, bytes from 0x80 up turn into huge unsigned values here, so they end
    // the run as well.
    while (end < text.size() && static_cast<std::uint32_t>(text[end]) < 0x80)
        ++end;
    const std::size_t start = out.size();
    out.resize(start + (end - position));
    auto* into = out.data() + start;
    for (std::size_t at = position; at < end; ++at)
        *into++ = static_cast<typename To::value_type>(text[at]);
    return end;
}

} // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    // An upper bound: a UTF-8 sequence never yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        position = CopyAsciiRun(text, position, out);
        // The run may have used up the text, and decoding needs a character at position.
        if (position == text.size())
            break;
        const auto unit = unicode::DecodeUtf8At(text, position);
        unicode::AppendUtf16(out, unit.codePoint);
        position += unit.length;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    // Enough for pure ASCII only; a unit can need three bytes, and then the string grows.
    out.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        position = CopyAsciiRun(text, position, out);
        if (position == text.size())
            break;
        const auto unit = unicode::DecodeUtf16At(text, position);
        unicode::AppendUtf8(out, unit.codePoint);
        position += unit.length;
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t position = 0; position < text.size();) {
        const auto unit = unicode::DecodeUtf8At(text, position);
        // Looks at the decoder's verdict, not the code point, so a properly encoded U+FFFD is
        // valid.
        if (!unit.wellFormed)
            return false;
        position += unit.length;
    }
    return true;
}

std::string Utf16ToLeBytes(std::u16string_view text) {
    std::string bytes;
    bytes.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

std::u16string LeBytesToUtf16(std::string_view bytes) {
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t index = 0; index + 1 < bytes.size(); index += 2) {
        // Without the unsigned cast a byte such as 0xAC could be sign-extended and overwrite the
        // high half in the OR.
        const auto low = static_cast<unsigned char>(bytes[index]);
        const auto high = static_cast<unsigned char>(bytes[index + 1]);
        text += static_cast<char16_t>(low | (high << 8));
    }
    return text;
}

} // namespace platform
