/*
 * Converts between UTF-16 and Windows code pages chosen by number. CodePageToUtf16 and
 * Utf16ToCodePage pick the path: the Windows-1252, UTF-8 and little-endian functions, a byte swap
 * for big-endian, a hand-written HZ codec, or glibc iconv for the numbers in the table. Where
 * iconv stops at input it cannot convert, the code writes a replacement, skips one byte (decoding)
 * or one character (encoding) and resumes, so bad data does not make a conversion fail. False
 * means that the code page is unknown or its converter could not be opened.
 */
#include "platform/text/encoding.h"

#include "platform/text/unicode_units.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <iconv.h>

namespace platform {

namespace {

// The number is the lookup key; the name goes to iconv_open unchanged, so it has to be spelled as
// glibc knows it.
struct CodePageName {
    unsigned codePage;
    const char* iconvName;
};

// Windows code page identifiers and the glibc converter for each.
// 0, 1252, 1200, 1201, 65001 and 52936 (HZ) are converted without iconv.
constexpr CodePageName IconvCodePages[] = {
    {37, "IBM037"},
    {437, "IBM437"},
    {500, "IBM500"},
    {708, "ISO-8859-6"},
    {737, "CP737"},
    {775, "CP775"},
    {850, "CP850"},
    {852, "CP852"},
    {855, "CP855"},
    {857, "CP857"},
    {858, "CP858"},
    {860, "CP860"},
    {861, "CP861"},
    {862, "CP862"},
    {863, "CP863"},
    {864, "CP864"},
    {865, "CP865"},
    {866, "CP866"},
    {869, "CP869"},
    {874, "CP874"},
    {932, "CP932"},
    {936, "CP936"},
    {949, "CP949"},
    {950, "CP950"},
    {1026, "IBM1026"},
    {1250, "CP1250"},
    {1251, "CP1251"},
    {1253, "CP1253"},
    {1254, "CP1254"},
    {1255, "CP1255"},
    {1256, "CP1256"},
    {1257, "CP1257"},
    {1258, "CP1258"},
    {1361, "JOHAB"},
    {10000, "MACINTOSH"},
    {10007, "MACCYRILLIC"},
    {10029, "MAC-CENTRALEUROPE"},
    {20127, "US-ASCII"},
    {20866, "KOI8-R"},
    {20932, "EUC-JP"},
    {20936, "GB2312"},
    {21866, "KOI8-U"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},
    {28600, "ISO-8859-10"},
    {28601, "ISO-8859-11"},
    {28603, "ISO-8859-13"},
    {28604, "ISO-8859-14"},
    {28605, "ISO-8859-15"},
    {28606, "ISO-8859-16"},
    {38598, "ISO-8859-8"},
    {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"},
    {50222, "ISO-2022-JP"},
    {50225, "ISO-2022-KR"},
    {50227, "ISO-2022-CN"},
    {51932, "EUC-JP"},
    {51936, "GB2312"},
    {51949, "EUC-KR"},
    {54936, "GB18030"},
    {65000, "UTF-7"},
};

constexpr unsigned CodePageHz = 52936;
constexpr char DefaultCharacter = '?';
// Naming the byte order keeps iconv from writing a byte order mark and matches the layout of
// Utf16ToLeBytes and LeBytesToUtf16.
const char* const Utf16LeName = "UTF-16LE";

// The first matching entry wins. The result points to a string literal, so it stays valid and is
// not to be freed.
const char* IconvNameOf(unsigned codePage) {
    for (const CodePageName& entry : IconvCodePages) {
        if (entry.codePage == codePage)
            return entry.iconvName;
    }
    return nullptr;
}

// One glibc conversion descriptor.
class IconvConverter {
public:
    // iconv_open reports failure through the handle, so callers check valid() before the first
    // conversion.
    IconvConverter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~IconvConverter() {
        if (valid())
            iconv_close(handle_);
    }
    // A copy would close the same descriptor a second time.
    IconvConverter(const IconvConverter&) = delete;
    IconvConverter& operator=(const IconvConverter&) = delete;

    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

    // Converts as far as the input is valid. Returns the number of input
    // bytes left at the first invalid or incomplete sequence (0 when done).
    std::size_t convert(std::string_view& input, std::string& output) {
        // iconv takes a non-const pointer but does not modify the input bytes.
        char* in = const_cast<char*>(input.data());
        std::size_t inLeft = input.size();
        std::array<char, 4096> buffer;
        while (inLeft > 0) {
            char* out = buffer.data();
            std::size_t outLeft = buffer.size();
            const std::size_t result = iconv(handle_, &in, &inLeft, &out, &outLeft);
            output.append(buffer.data(), out - buffer.data());
            // E2BIG only means that the 4096-byte buffer is full: its content is already saved, so
            // the loop goes on with an empty one. Other errors mean invalid or incomplete input
            // and end the loop.
            if (result == static_cast<std::size_t>(-1) && errno != E2BIG)
                break;
        }
        // The caller's view now starts at the offending bytes, so it can skip them and call again.
        input = std::string_view(in, inLeft);
        return inLeft;
    }

    // Writes the sequence that returns a stateful encoding to its initial state.
    void finish(std::string& output) {
        std::array<char, 64> buffer;
        char* out = buffer.data();
        std::size_t outLeft = buffer.size();
        // A null input asks iconv for the closing sequence, such as ESC ( B after Japanese text in
        // ISO-2022-JP.
        iconv(handle_, nullptr, nullptr, &out, &outLeft);
        output.append(buffer.data(), out - buffer.data());
    }

private:
    iconv_t handle_;
};

// A byte that does not decode is skipped and stands as U+FFFD.
std::u16string DecodeWith(IconvConverter& converter, std::string_view bytes) {
    std::string utf16Bytes;
    while (converter.convert(bytes, utf16Bytes) > 0) {
        // The replacement is added as little-endian bytes because the output stays raw converter
        // output until the last line. With code page 932, "a\x82" gives "a", then one U+FFFD for
        // the lead byte without its second byte.
        utf16Bytes += Utf16ToLeBytes(u"\uFFFD");
        bytes.remove_prefix(1);
    }
    converter.finish(utf16Bytes);
    return LeBytesToUtf16(utf16Bytes);
}

// Bytes of the input that stand for the character at the start of `rest`,
// so that an unmappable surrogate pair is replaced once, not twice.
std::size_t InputCharacterLength(std::string_view rest) {
    // Four bytes hold two units, enough to see a whole surrogate pair: a pair gives 4, a single
    // unit gives 2.
    const std::u16string units = LeBytesToUtf16(rest.substr(0, 4));
    if (units.empty())
        return rest.size();
    return unicode::DecodeUtf16At(units, 0).length * 2;
}

// Only ever sets replaced to true, so the caller has to initialise it.
std::string EncodeWith(IconvConverter& converter, std::u16string_view text, bool& replaced) {
    const std::string input = Utf16ToLeBytes(text);
    std::string_view rest = input;
    std::string bytes;
    while (converter.convert(rest, bytes) > 0) {
        replaced = true;
        rest.remove_prefix(std::min(rest.size(), InputCharacterLength(rest)));
        // The default character goes through the converter so that a
        // stateful encoding switches back to ASCII first.
        const std::string question = Utf16ToLeBytes(u"?");
        // convert moves the view it is given, so each replacement needs a fresh one. If the target
        // cannot encode the question mark either, the plain byte is appended.
        std::string_view questionInput = question;
        if (converter.convert(questionInput, bytes) > 0)
            bytes += DefaultCharacter;
    }
    converter.finish(bytes);
    return bytes;
}

bool DecodeWithIconv(std::string_view bytes, const char* name, std::u16string& out) {
    IconvConverter converter(Utf16LeName, name);
    if (!converter.valid())
        return false;
    out = DecodeWith(converter, bytes);
    return true;
}

bool EncodeWithIconv(std::u16string_view text, const char* name, std::string& out, bool& replaced) {
    IconvConverter converter(name, Utf16LeName);
    if (!converter.valid())
        return false;
    out = EncodeWith(converter, text, replaced);
    return true;
}

// HZ (RFC 1843): 7-bit GB2312 between "~{" and "~}", "~~" for a tilde and
// "~" before a line end as a soft line break. glibc has no converter for it.
bool IsHzGbByte(unsigned char byte) {
    // With the top bit set, this range becomes 0xA1 to 0xFE, the byte form the iconv GB2312
    // converter works with.
    return byte >= 0x21 && byte <= 0x7E;
}

bool DecodeHz(std::string_view bytes, std::u16string& out) {
    IconvConverter gb(Utf16LeName, "GB2312");
    if (!gb.valid())
        return false;
    out.clear();
    bool inGb = false;
    for (std::size_t index = 0; index < bytes.size();) {
        const auto byte = static_cast<unsigned char>(bytes[index]);
        // Past the end, '\0' stands in: it completes no escape and is no GB byte, so a lone last
        // GB byte becomes U+FFFD.
        const char next = index + 1 < bytes.size() ? bytes[index + 1] : '\0';
        // Tested in both modes and before pairs are read, because '~' itself lies in the GB byte
        // range.
        if (byte == '~' && (next == '{' || next == '}')) {
            inGb = next == '{';
            index += 2;
            continue;
        }
        if (!inGb && byte == '~' && (next == '~' || next == '\n')) {
            if (next == '~')
                out += u'~';
            index += 2;
            continue;
        }
        if (!inGb) {
            out += byte < 0x80 ? char16_t(byte) : char16_t(unicode::ReplacementCharacter);
            ++index;
            continue;
        }
        // Only one byte is skipped, so the following byte is examined afresh and can still start
        // an escape or a pair.
        if (!IsHzGbByte(byte) || !IsHzGbByte(static_cast<unsigned char>(next))) {
            out += char16_t(unicode::ReplacementCharacter);
            ++index;
            continue;
        }
        // The pair "<:" (0x3C 0x3A) becomes 0xBC 0xBA, which decodes to 己.
        const std::string pair{static_cast<char>(byte | 0x80), static_cast<char>(next | 0x80)};
        out += DecodeWith(gb, pair);
        index += 2;
    }
    return true;
}

// Walks the text by character and opens or closes GB mode only when the kind of output changes, so
// a run of Chinese characters shares one "~{" and "~}".
bool EncodeHz(std::u16string_view text, std::string& out, bool& replaced) {
    IconvConverter gb("GB2312", Utf16LeName);
    if (!gb.valid())
        return false;
    out.clear();
    bool inGb = false;
    // Does nothing outside GB mode, so it can be called before each ASCII byte.
    const auto leaveGb = [&] {
        if (inGb)
            out += "~}";
        inGb = false;
    };
    for (std::size_t position = 0; position < text.size();) {
        const auto unit = unicode::DecodeUtf16At(text, position);
        const std::u16string_view character = text.substr(position, unit.length);
        position += unit.length;
        if (unit.codePoint < 0x80) {
            leaveGb();
            out += unit.codePoint == '~' ? std::string("~~")
                                         : std::string(1, static_cast<char>(unit.codePoint));
            continue;
        }
        // An unpaired surrogate counts as unmappable at once and skips the converter; otherwise
        // EncodeWith sets the flag when it had to substitute.
        bool unmappable = !unit.wellFormed;
        const std::string gbBytes =
            unmappable ? std::string() : EncodeWith(gb, character, unmappable);
        // The default character is ASCII, so GB mode has to be left first or a reader would take
        // it as half of a pair.
        if (unmappable || gbBytes.size() != 2) {
            replaced = true;
            leaveGb();
            out += DefaultCharacter;
            continue;
        }
        if (!inGb)
            out += "~{";
        inGb = true;
        out += static_cast<char>(gbBytes[0] & 0x7F);
        out += static_cast<char>(gbBytes[1] & 0x7F);
    }
    // Text that ends in Chinese characters still needs its closing "~}".
    leaveGb();
    return true;
}

std::u16string Utf16BeBytesToUtf16(std::string_view bytes) {
    // Clearing the lowest bit of the size drops an odd last byte, so 5 bytes become 4 and each
    // swap has a partner.
    std::string swapped(bytes.substr(0, bytes.size() & ~std::size_t(1)));
    for (std::size_t index = 0; index + 1 < swapped.size(); index += 2)
        std::swap(swapped[index], swapped[index + 1]);
    return LeBytesToUtf16(swapped);
}

std::string Utf16ToBeBytes(std::u16string_view text) {
    std::string bytes = Utf16ToLeBytes(text);
    for (std::size_t index = 0; index + 1 < bytes.size(); index += 2)
        std::swap(bytes[index], bytes[index + 1]);
    return bytes;
}

// Utf16ToUtf8 does not report its replacements, so Utf16ToCodePage finds them with this separate
// pass.
bool HasUnpairedSurrogate(std::u16string_view text) {
    for (std::size_t position = 0; position < text.size();) {
        const auto unit = unicode::DecodeUtf16At(text, position);
        if (!unit.wellFormed)
            return true;
        position += unit.length;
    }
    return false;
}

bool IsAnsi(unsigned codePage) {
    return codePage == CodePageAnsi || codePage == CodePageWindows1252;
}

} // namespace

// Has to accept the same numbers as the branches of CodePageToUtf16 and Utf16ToCodePage; a code
// page added there without a table entry needs a test here too.
bool IsKnownCodePage(unsigned codePage) {
    return IsAnsi(codePage) || codePage == CodePageUtf8 || codePage == CodePageUtf16Le ||
           codePage == CodePageUtf16Be || codePage == CodePageHz ||
           IconvNameOf(codePage) != nullptr;
}

// Clearing first means that a failure leaves out empty, since the helpers write to it only once
// their converter is open.
bool CodePageToUtf16(std::string_view bytes, unsigned codePage, std::u16string& out) {
    out.clear();
    if (IsAnsi(codePage)) {
        out = Windows1252ToUtf16(bytes);
        return true;
    }
    if (codePage == CodePageUtf8) {
        out = Utf8ToUtf16(bytes);
        return true;
    }
    if (codePage == CodePageUtf16Le) {
        out = LeBytesToUtf16(bytes);
        return true;
    }
    if (codePage == CodePageUtf16Be) {
        out = Utf16BeBytesToUtf16(bytes);
        return true;
    }
    if (codePage == CodePageHz)
        return DecodeHz(bytes, out);
    const char* name = IconvNameOf(codePage);
    return name != nullptr && DecodeWithIconv(bytes, name, out);
}

bool Utf16ToCodePage(std::u16string_view text, unsigned codePage, std::string& out,
                     bool* usedDefaultChar) {
    out.clear();
    bool replaced = false;
    bool known = true;
    if (IsAnsi(codePage)) {
        out = Utf16ToWindows1252(text, &replaced);
    } else if (codePage == CodePageUtf8) {
        out = Utf16ToUtf8(text);
        replaced = HasUnpairedSurrogate(text);
    } else if (codePage == CodePageUtf16Le) {
        // The two UTF-16 forms copy units as they are, unpaired surrogates included, so nothing
        // counts as replaced.
        out = Utf16ToLeBytes(text);
    } else if (codePage == CodePageUtf16Be) {
        out = Utf16ToBeBytes(text);
    } else if (codePage == CodePageHz) {
        known = EncodeHz(text, out, replaced);
    } else {
        const char* name = IconvNameOf(codePage);
        known = name != nullptr && EncodeWithIconv(text, name, out, replaced);
    }
    // Written on failure too, as false, so the caller never reads a stale value.
    if (usedDefaultChar)
        *usedDefaultChar = known && replaced;
    if (!known)
        out.clear();
    return known;
}

} // namespace platform
