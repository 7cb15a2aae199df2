/*
 * Turns single code points into UTF-8 or UTF-16 units and reads them back. The writers swap a
 * surrogate or too large value for U+FFFD before picking a length, so what they append is
 * well-formed. The UTF-8 reader takes the sequence length and the second byte's range from the
 * lead byte, then gathers six bits from each further byte. Both readers need a position below the
 * text's size and report a length of at least one, so a loop that adds it moves on even over
 * ill-formed input.
 */
#include "platform/text/unicode_units.h"

#include <optional>

namespace platform::unicode {

void AppendUtf8(std::string& out, char32_t codePoint) {
    if (IsSurrogate(codePoint) || codePoint > MaximumCodePoint)
        codePoint = ReplacementCharacter;
    if (codePoint < 0x80) {
        out += static_cast<char>(codePoint);
        return;
    }
    if (codePoint < 0x800) {
        out += static_cast<char>(0xC0 | (codePoint >> 6));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
        return;
    }
    // U+20AC becomes E2 82 AC: 0x20AC >> 12 is 2, the middle six bits are 0x02 and the low six
    // 0x2C.
    if (codePoint < 0x10000) {
        out += static_cast<char>(0xE0 | (codePoint >> 12));
        out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (codePoint & 0x3F));
        return;
    }
    out += static_cast<char>(0xF0 | (codePoint >> 18));
    out += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (codePoint & 0x3F));
}

void AppendUtf16(std::u16string& out, char32_t codePoint) {
    if (IsSurrogate(codePoint) || codePoint > MaximumCodePoint)
        codePoint = ReplacementCharacter;
    if (codePoint < 0x10000) {
        out += static_cast<char16_t>(codePoint);
        return;
    }
    // Leaves 20 bits, ten for each surrogate: U+1F600 becomes 0xF600, hence 0xD83D and 0xDE00.
    codePoint -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (codePoint >> 10));
    out += static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
}

namespace {

struct LeadByteRule {
    std::size_t length;
    unsigned char secondMinimum;
    unsigned char secondMaximum;
};

// The second byte's range excludes overlong forms (E0, F0), encoded
// surrogates (ED) and values above U+10FFFF (F4).
std::optional<LeadByteRule> RuleForLeadByte(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF)
        return LeadByteRule{2, 0x80, 0xBF};
    if (lead == 0xE0)
        return LeadByteRule{3, 0xA0, 0xBF};
    // Must stand before the E1-EF test, which also covers ED: with its wider range, ED A0 80 would
    // decode to the surrogate 0xD800.
    if (lead == 0xED)
        return LeadByteRule{3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return LeadByteRule{3, 0x80, 0xBF};
    if (lead == 0xF0)
        return LeadByteRule{4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return LeadByteRule{4, 0x80, 0xBF};
    if (lead == 0xF4)
        return LeadByteRule{4, 0x80, 0x8F};
    // Continuation bytes, C0 and C1 (overlong forms only) and F5-FF begin no sequence.
    return std::nullopt;
}

char32_t LeadBits(unsigned char lead, std::size_t length) {
    if (length == 2)
        return lead & 0x1F;
    if (length == 3)
        return lead & 0x0F;
    return lead & 0x07;
}

} // namespace

DecodedUnit DecodeUtf8At(std::string_view text, std::size_t position) {
    const auto byteAt = [&](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byteAt(position);
    if (lead < 0x80)
        return {lead, 1, true};
    const auto rule = RuleForLeadByte(lead);
    if (!rule)
        return {ReplacementCharacter, 1, false};

    char32_t codePoint = LeadBits(lead, rule->length);
    for (std::size_t offset = 1; offset < rule->length; ++offset) {
        const std::size_t index = position + offset;
        // On failure, offset counts the bytes accepted so far, and the offending byte stays
        // unread: E2 82 41 gives length 2, and the next step reads 41 as "A".
        if (index >= text.size())
            return {ReplacementCharacter, offset, false};
        const unsigned char next = byteAt(index);
        const unsigned char minimum = offset == 1 ? rule->secondMinimum : 0x80;
        const unsigned char maximum = offset == 1 ? rule->secondMaximum : 0xBF;
        if (next < minimum || next > maximum)
            return {ReplacementCharacter, offset, false};
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return {codePoint, rule->length, true};
}

DecodedUnit DecodeUtf16At(std::u16string_view text, std::size_t position) {
    const char16_t unit = text[position];
    if (!IsSurrogate(unit))
        return {unit, 1, true};
    // The size test comes before the look at the next unit. A high surrogate followed by "A" falls
    // through with length 1, so the "A" is kept.
    if (IsHighSurrogate(unit) && position + 1 < text.size() && IsLowSurrogate(text[position + 1])) {
        const char32_t codePoint =
            0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[position + 1]) - 0xDC00);
        return {codePoint, 2, true};
    }
    return {ReplacementCharacter, 1, false};
}

} // namespace platform::unicode
