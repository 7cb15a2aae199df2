#include "tessaro/toolbox/mime_encoded_words.h"

#include "platform/text/encoding.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr int TraceLevelDetail = 40;

char AsciiUpper(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}

// A header value cut at the end of its first encoded word.
struct FirstWord {
    std::string middle;        // the value cut before the word's closing "?="
    std::string rest;          // what follows the closing "?="
    char encoding = 0;         // 'Q', 'B', or 0 when neither marker was found
    std::size_t textStart = 0; // where the encoded text begins in `middle`
};

// A trailing CR LF is dropped.
void CutTrailingLineEnd(std::string& value) {
    if (value.size() >= 2 && value[value.size() - 2] == '\r')
        value.resize(value.size() - 2);
}

int FindEither(std::string_view text, std::string_view first, std::string_view second) {
    const int found = FindText(text, first);
    return found >= 0 ? found : FindText(text, second);
}

// True when the "?=" at `index` is the end of a "?Q?" marker, that is, when
// the Q text begins with "=" ("?Q?=E9...").
bool EndsQuotedMarker(const std::string& value, int index) {
    return index >= 2 && (value[index - 1] == 'Q' || value[index - 1] == 'q') &&
           value[index - 2] == '?';
}

FirstWord SplitFirstWord(std::string value) {
    CutTrailingLineEnd(value);
    FirstWord word;
    int close = FindText(value, "?=");
    if (close > 1) {
        if (EndsQuotedMarker(value, close)) {
            const int next = FindText(std::string_view(value).substr(close + 2), "?=");
            close = next < 0 ? -1 : close + 2 + next;
        }
        if (close > 1) {
            word.rest = value.substr(close + 2);
            value.resize(close);
        }
        TraceWriteA(TraceLevelDetail, "SplitMimeMailHeaderProprities midle <%s>", value);
        TraceWriteA(TraceLevelDetail, "SplitMimeMailHeaderProprities rest <%s>", word.rest);
    }
    const int quoted = FindEither(value, "?Q?", "?q?");
    const int base64 = FindEither(value, "?B?", "?b?");
    if (quoted > 0) {
        word.encoding = 'Q';
        word.textStart = static_cast<std::size_t>(quoted) + 3;
    } else if (base64 > 0) {
        word.encoding = 'B';
        word.textStart = static_cast<std::size_t>(base64) + 3;
    }
    word.middle = std::move(value);
    return word;
}

CHeapBytes DecodeText(char encoding, const std::string& text, std::size_t& count) {
    if (encoding == 'Q')
        return QuotedPrintableDecode(text.c_str(), &count);
    count = text.size();
    return MimeBase64Decode(text.c_str(), count);
}

// The charset named by "=?charset?" right before the marker, without an
// RFC 2231 language ("utf-8*en"); empty when the word has no such form.
std::string CharsetOf(const FirstWord& word) {
    if (word.textStart < 3)
        return {};
    const std::size_t open = word.middle.find("=?");
    const std::size_t charsetEnd = word.textStart - 3;
    if (open == std::string::npos || open + 2 > charsetEnd ||
        word.middle.find('?', open + 2) != charsetEnd)
        return {};
    const std::string charset = word.middle.substr(open + 2, charsetEnd - open - 2);
    return charset.substr(0, charset.find('*'));
}

// A word in a known charset is read in that charset; others as UTF-16LE.
std::u16string DecodeWord(const FirstWord& word) {
    if (word.encoding == 0)
        return {};
    std::string text = word.middle.substr(word.textStart);
    const auto codePage = platform::CodePageFromCharsetName(CharsetOf(word));
    std::u16string decoded;
    std::size_t count = 0;
    if (codePage && platform::IsKnownCodePage(*codePage)) {
        // In Q text "_" is a space; "=5F" is an underscore.
        if (word.encoding == 'Q')
            std::replace(text.begin(), text.end(), '_', ' ');
        const CHeapBytes bytes = DecodeText(word.encoding, text, count);
        if (bytes &&
            platform::CodePageToUtf16(std::string_view(bytes.get(), count), *codePage, decoded))
            return decoded;
        decoded.clear();
    }
    const CHeapBytes bytes = DecodeText(word.encoding, text, count);
    if (bytes)
        convertByteArrayToWstring(count, reinterpret_cast<const unsigned char*>(bytes.get()),
                                  decoded, word.encoding == 'Q');
    return decoded;
}

CHeapBytes ZeroedBuffer(std::size_t size) {
    return CHeapBytes(static_cast<char*>(std::calloc(size, 1)));
}

constexpr std::array<signed char, 256> MakeBase64Values() {
    std::array<signed char, 256> values{};
    for (auto& value : values)
        value = -1;
    constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t index = 0; index < alphabet.size(); ++index)
        values[static_cast<unsigned char>(alphabet[index])] = static_cast<signed char>(index);
    return values;
}

constexpr std::array<signed char, 256> base64Values = MakeBase64Values();

// Only "0"-"9" and "A"-"F" are digits here.
int UpperHexValue(char character) {
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    return -1;
}

// Position of `pattern` in `text` from `from` on, ASCII case ignored.
std::size_t FindNoCase(const std::string& text, const char* pattern, std::size_t from) {
    if (from > text.size())
        return std::string::npos;
    const char* found = FindTextNoCase(text.c_str() + from, pattern);
    return found ? static_cast<std::size_t>(found - text.c_str()) : std::string::npos;
}

} // namespace

std::u16string WstrMimeDecodeMailHeaderField(const std::string& value) {
    TraceWriteA(TraceLevelDetail, "WstrMimeDecodeMailHeaderField IN <%s> ", value);
    std::u16string result;
    // Word after word; each rest is shorter than what it came from.
    std::string remaining = value;
    do {
        FirstWord word = SplitFirstWord(std::move(remaining));
        result += DecodeWord(word);
        remaining = std::move(word.rest);
    } while (!remaining.empty());
    TraceWrite(TraceLevelDetail, u"WstrMimeDecodeMailHeaderField OUT <%s>", result);
    return result;
}

CHeapBytes SplitMimeMailHeaderProprities(std::string value, std::size_t& count, std::string& rest,
                                         bool& qFlag) {
    count = 0;
    qFlag = false;
    FirstWord word = SplitFirstWord(std::move(value));
    rest = std::move(word.rest);
    if (word.encoding == 0)
        return nullptr;
    qFlag = word.encoding == 'Q';
    return DecodeText(word.encoding, word.middle.substr(word.textStart), count);
}

void convertByteArrayToWstring(std::size_t count, const unsigned char* bytes, std::u16string& out,
                               bool qFlag) {
    TraceWriteA(TraceLevelDetail, "convertByteArrayToWstring IN");
    out.clear();
    for (std::size_t index = 0; bytes && index < count; index += 2) {
        unsigned low = bytes[index];
        if (qFlag && low == '_')
            low = ' ';
        const unsigned high = index + 1 < count ? bytes[index + 1] : 0;
        out += static_cast<char16_t>(low | (high << 8));
    }
    TraceWrite(TraceLevelDetail, u"convertByteArrayToWstring OUT <%s>", out);
}

CHeapBytes DecodeEncodedWordRaw(CHeapBytes text) {
    if (!text)
        return text;
    std::string value(text.get());
    if (value.size() >= 2 && value[value.size() - 2] == '\r') {
        text[value.size() - 2] = '\0';
        value.resize(value.size() - 2);
    }
    const std::size_t start = value.find_first_not_of(' ');
    const std::size_t open = start == std::string::npos ? start : FindNoCase(value, "=?", start);
    if (open == std::string::npos)
        return text;
    // The closing "?=" is looked for after the marker, so that Q text that
    // begins with "=" ("?Q?=E9") does not end the word early.
    const std::size_t quoted = FindNoCase(value, "?Q?", open + 2);
    const std::size_t base64 = FindNoCase(value, "?B?", open + 2);
    const std::size_t marker = std::min(quoted, base64);
    if (marker == std::string::npos)
        return text;
    const std::size_t textStart = marker + 3;
    const std::size_t close = value.find("?=", textStart);
    const std::size_t textEnd = close == std::string::npos ? value.size() : close;
    const std::string encoded = value.substr(textStart, textEnd - textStart);
    if (encoded.empty())
        return text;
    std::size_t count = 0;
    const CHeapBytes decoded = DecodeText(marker == quoted ? 'Q' : 'B', encoded, count);
    if (!decoded)
        return text;
    const std::string result = value.substr(start, open - start) +
                               std::string(decoded.get(), strnlen(decoded.get(), count)) +
                               (close == std::string::npos ? "" : value.substr(close + 2));
    CHeapBytes replaced(static_cast<char*>(std::malloc(result.size() + 1)));
    if (!replaced)
        return text;
    std::memcpy(replaced.get(), result.c_str(), result.size() + 1);
    return replaced;
}

CHeapBytes MimeBase64Decode(const char* text, std::size_t& length) {
    const std::size_t available = text ? length : 0;
    length = 0;
    CHeapBytes out = ZeroedBuffer(available + 1);
    if (!out)
        return out;
    unsigned group[4] = {};
    std::size_t filled = 0;
    for (std::size_t index = 0; index < available && text[index] != '='; ++index) {
        const int value = base64Values[static_cast<unsigned char>(text[index])];
        if (value < 0)
            continue;
        group[filled++] = static_cast<unsigned>(value);
        if (filled < 4)
            continue;
        out[length++] = static_cast<char>((group[0] << 2) | (group[1] >> 4));
        out[length++] = static_cast<char>((group[1] << 4) | (group[2] >> 2));
        out[length++] = static_cast<char>((group[2] << 6) | group[3]);
        filled = 0;
    }
    // A final group of 2 or 3 characters carries 1 or 2 more bytes.
    if (filled >= 2)
        out[length++] = static_cast<char>((group[0] << 2) | (group[1] >> 4));
    if (filled == 3)
        out[length++] = static_cast<char>((group[1] << 4) | (group[2] >> 2));
    return out;
}

CHeapBytes QuotedPrintableDecode(const char* text, std::size_t* count) {
    const std::size_t size = text ? std::strlen(text) : 0;
    if (count)
        *count = 0;
    CHeapBytes out = ZeroedBuffer(size + 1);
    if (!out)
        return out;
    std::size_t written = 0;
    for (std::size_t index = 0; index < size;) {
        if (text[index] != '=') {
            out[written++] = text[index++];
            continue;
        }
        if (size - index - 1 < 2)
            break;
        const char first = text[index + 1];
        const char second = text[index + 2];
        if (first == '\r' && second == '\n') {
            index += 3;
            continue;
        }
        if (UpperHexValue(first) >= 0 && UpperHexValue(second) >= 0) {
            out[written++] = static_cast<char>(UpperHexValue(first) * 16 + UpperHexValue(second));
            index += 3;
            continue;
        }
        // Not an escape: the characters after "=" are taken as they stand.
        ++index;
    }
    if (count)
        *count = written;
    return out;
}

int FindText(std::string_view text, std::string_view pattern) {
    const std::size_t found = text.find(pattern);
    return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

const char* FindTextNoCase(const char* text, const char* pattern) {
    if (!text || !pattern)
        return nullptr;
    const std::size_t patternLength = std::strlen(pattern);
    for (const char* candidate = text;; ++candidate) {
        std::size_t matched = 0;
        while (matched < patternLength && candidate[matched] != '\0' &&
               AsciiUpper(candidate[matched]) == AsciiUpper(pattern[matched]))
            ++matched;
        if (matched == patternLength)
            return candidate;
        if (*candidate == '\0')
            return nullptr;
    }
}
