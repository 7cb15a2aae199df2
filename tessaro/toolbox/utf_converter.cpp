/*
 * Converts between UTF-16 and UTF-8 one character at a time, working on local copies of the
 * caller's positions. Each round decodes one unit, encodes it into a scratch string and copies it
 * only if it fits whole, so a stop never leaves half a character in the target. Both positions are
 * written back on every exit, which lets the caller resume after any result.
 */
#include "tessaro/toolbox/utf_converter.h"

#include "platform/text/unicode_units.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace unicode = platform::unicode;

namespace {

// 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 only values beyond U+10FFFF,
// so no further input could complete them.
bool IsMultiByteLead(unsigned char byte) {
    return byte >= 0xC2 && byte <= 0xF4;
}

} // namespace

ConversionResult Utf16RangeToUtf8(const char16_t*& sourceStart, const char16_t* sourceEnd,
                                  char*& targetStart, char* targetEnd, ConversionMode mode) {
    const char16_t* source = sourceStart;
    char* target = targetStart;
    ConversionResult result = ConversionOk;
    while (source < sourceEnd) {
        // Tested before decoding and in both modes: a high surrogate in last place may still get
        // its other half, so it is neither illegal nor replaced yet.
        const bool pairCut = unicode::IsHighSurrogate(*source) && source + 1 == sourceEnd;
        if (pairCut) {
            result = SourceExhausted;
            break;
        }
        const auto unit =
            unicode::DecodeUtf16At(std::u16string_view(source, sourceEnd - source), 0);
        if (!unit.wellFormed && mode == StrictConversion) {
            result = SourceIllegal;
            break;
        }
        std::string bytes;
        unicode::AppendUtf8(bytes, unit.codePoint);
        if (static_cast<std::size_t>(targetEnd - target) < bytes.size()) {
            result = TargetExhausted;
            break;
        }
        target = std::copy(bytes.begin(), bytes.end(), target);
        // Advances only after the copy, so a character that did not fit is still there for the
        // next call.
        source += unit.length;
    }
    sourceStart = source;
    targetStart = target;
    return result;
}

ConversionResult Utf8RangeToUtf16(const char*& sourceStart, const char* sourceEnd,
                                  char16_t*& targetStart, char16_t* targetEnd,
                                  ConversionMode mode) {
    const char* source = sourceStart;
    char16_t* target = targetStart;
    ConversionResult result = ConversionOk;
    while (source < sourceEnd) {
        const std::string_view rest(source, sourceEnd - source);
        const auto unit = unicode::DecodeUtf8At(rest, 0);
        // Well formed so far but cut by the end of the source: wait for more.
        const bool cut = !unit.wellFormed && unit.length == rest.size() &&
                         IsMultiByteLead(static_cast<unsigned char>(rest[0]));
        // At the end of the source, E2 82 is cut, but a lone 80 is ill-formed since it is no lead
        // byte. E2 82 followed by "b" is ill-formed too, as the bad part is shorter than the rest.
        if (cut) {
            result = SourceExhausted;
            break;
        }
        if (!unit.wellFormed && mode == StrictConversion) {
            result = SourceIllegal;
            break;
        }
        std::u16string units;
        unicode::AppendUtf16(units, unit.codePoint);
        if (static_cast<std::size_t>(targetEnd - target) < units.size()) {
            result = TargetExhausted;
            break;
        }
        target = std::copy(units.begin(), units.end(), target);
        source += unit.length;
    }
    sourceStart = source;
    targetStart = target;
    return result;
}

bool CheckUtf8Sequence(const char* source, std::size_t length) {
    if (source == nullptr || length == 0 || length > 4)
        return false;
    const auto unit = unicode::DecodeUtf8At(std::string_view(source, length), 0);
    // The length test refuses trailing bytes: C3 A9 41 starts with a good sequence of 2 bytes, but
    // 3 were given.
    return unit.wellFormed && unit.length == length;
}
