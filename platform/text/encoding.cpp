#include "platform/text/encoding.h"

#include "platform/text/unicode_units.h"

namespace platform {

std::u16string Utf8ToUtf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        const auto unit = unicode::DecodeUtf8At(text, position);
        unicode::AppendUtf16(out, unit.codePoint);
        position += unit.length;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t position = 0; position < text.size();) {
        const auto unit = unicode::DecodeUtf16At(text, position);
        unicode::AppendUtf8(out, unit.codePoint);
        position += unit.length;
    }
    return out;
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t position = 0; position < text.size();) {
        const auto unit = unicode::DecodeUtf8At(text, position);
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
        const auto low = static_cast<unsigned char>(bytes[index]);
        const auto high = static_cast<unsigned char>(bytes[index + 1]);
        text += static_cast<char16_t>(low | (high << 8));
    }
    return text;
}

} // namespace platform
