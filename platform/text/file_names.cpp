/*
 * Converts file names between raw bytes and UTF-16 so that a name made of any bytes comes back
 * unchanged. On the way up, DecodeUtf8 judges each sequence; what it rejects, each backslash and
 * each real character of the escape range go out byte by byte as escape units. On the way back an
 * escape unit is simply turned into its byte, and the rest is encoded as UTF-8. Both directions
 * and IsPlainFileName rely on IsEscapedCharacter, so a change to that set changes all three
 * together.
 */
#include "platform/text/file_names.h"

namespace platform {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// True for U+F75C and U+F780 to U+F7FF only. A wider set would let the way back make other bytes:
// U+F72F would become "/".
bool IsEscapedCharacter(char32_t c) {
    return c == kFileNameEscapeBase + 0x5C ||
           (c >= kFileNameEscapeBase + 0x80 && c <= kFileNameEscapeBase + 0xFF);
}

// The length of the well-formed UTF-8 sequence at `at` and its character, 0 when
// the bytes there are not one.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& c) {
    // Plain char may be signed, and then 0xE9 would compare as a negative number in the range
    // tests below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        c = lead;
        return 1;
    }
    std::size_t length = 0;
    // These bounds apply to the second byte only; later bytes need just 0x80 to 0xBF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        // A second byte below 0xA0 would spell a character under 0x800, which has a shorter form.
        if (lead == 0xE0)
            low = 0xA0;
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        // Below 0x90 the character would fit in three bytes; after 0xF4, above 0x8F, it would pass
        // U+10FFFF.
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char next = byte(at + i);
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF))
            return 0;
        // For E2 82 AC, c goes 0x2, 0x82, 0x20AC. A later bad byte leaves c half built, so callers
        // must look at the length first.
        c = (c << 6) | (next & 0x3F);
    }
    return length;
}

void AppendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
        return;
    }
    // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

void AppendFileNameAsUtf16(std::u16string& out, std::string_view name) {
    std::size_t at = 0;
    while (at < name.size()) {
        const unsigned char lead = static_cast<unsigned char>(name[at]);
        // Plain ASCII, the bulk of real names, goes straight through, a run at a time.
        if (lead < 0x80 && lead != '\\') {
            // Room for the whole rest, widened in the same pass that finds where the run
            // ends; what the run did not fill is cut off again.
            const std::size_t start = out.size();
            out.resize(start + (name.size() - at));
            char16_t* into = out.data() + start;
            std::size_t end = at;
            for (; end < name.size(); ++end) {
                const unsigned char byte = static_cast<unsigned char>(name[end]);
                if (byte >= 0x80 || byte == '\\')
                    break;
                *into++ = byte;
            }
            out.resize(start + (end - at));
            at = end;
            continue;
        }
        char32_t c = 0;
        // A backslash is valid UTF-8, so it is forced onto the escape path here.
        const std::size_t length = lead == '\\' ? 0 : DecodeUtf8(name, at, c);
        if (length == 0) {
            // Only the lead is escaped and decoding restarts at the next byte, so a cut E2 82
            // gives U+F7E2, then U+F782.
            out.push_back(static_cast<char16_t>(kFileNameEscapeBase + lead));
            ++at;
            continue;
        }
        // EF 9F A9 decodes to U+F7E9, the very unit a stray byte E9 gives. Escaping its three
        // bytes keeps the two names apart.
        if (IsEscapedCharacter(c)) {
            for (std::size_t i = 0; i < length; ++i)
                out.push_back(static_cast<char16_t>(
                    kFileNameEscapeBase + static_cast<unsigned char>(name[at + i])));
        } else {
            AppendUtf16(out, c);
        }
        at += length;
    }
}

std::u16string FileNameToUtf16(std::string_view name) {
    std::u16string out;
    // No byte yields more than one unit, so this one reservation is enough.
    out.reserve(name.size());
    AppendFileNameAsUtf16(out, name);
    return out;
}

void AppendUtf16AsFileName(std::string& out, std::u16string_view name) {
    for (std::size_t at = 0; at < name.size(); ++at) {
        const char16_t unit = name[at];
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
            continue;
        }
        // Must come before the general case, which would write the unit as three UTF-8 bytes
        // instead of the one it stands for.
        if (IsEscapedCharacter(unit)) {
            out.push_back(static_cast<char>(unit - kFileNameEscapeBase));
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < name.size() && name[at + 1] >= 0xDC00 &&
            name[at + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (name[at + 1] - 0xDC00));
            ++at;
            continue;
        }
        AppendUtf8(out, unit >= 0xD800 && unit <= 0xDFFF ? kReplacement : unit);
    }
}

std::string Utf16ToFileName(std::u16string_view name) {
    std::string out;
    // Only a starting size: a single unit may need three bytes.
    out.reserve(name.size());
    AppendUtf16AsFileName(out, name);
    return out;
}

// Applies the same tests as AppendFileNameAsUtf16 without building a string. An empty name is
// plain.
bool IsPlainFileName(std::string_view name) {
    std::size_t at = 0;
    while (at < name.size()) {
        const unsigned char lead = static_cast<unsigned char>(name[at]);
        if (lead == '\\')
            return false;
        if (lead < 0x80) {
            ++at;
            continue;
        }
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(name, at, c);
        if (length == 0 || IsEscapedCharacter(c))
            return false;
        at += length;
    }
    return true;
}

} // namespace platform
