#include "tessaro/internet/encoded_words.h"

#include "tessaro/internet/ansi_text.h"
#include "tessaro/internet/mime_text.h"
#include "tessaro/toolbox/base64.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/mime_encoded_words.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

using internet_detail::FromAnsi;
using internet_detail::ToAnsi;

namespace {

// A word holds 30 UTF-16 code units at most, and no more UTF-8 bytes than
// keep it within the 75 characters a word may have: "=?UTF-8?B?" and "?="
// leave 63 characters, 60 of base64 for 45 bytes.
constexpr std::size_t WordUnits = 30;
constexpr std::size_t WordBytes = 45;

// The folds between words: CR LF TAB as written now, LF TAB as older
// versions of this program wrote them.
std::string Unfolded(std::string_view text) {
    return ReplaceAllA(ReplaceAllA(text, "\r\n\t", ""), "\n\t", "");
}

std::u16string WordText(std::string_view word) {
    const std::string charset = ExtractS("=?", "?", word);
    const std::string bytes = fDecodeRawString(word);
    const int codePage = GetCodePageFromCharset(charset);
    if (codePage == -1)
        return FromAnsi(bytes);
    std::u16string out;
    if (CharsetToWString(bytes.c_str(), out, static_cast<UINT>(codePage)) != 0)
        return {};
    return out;
}

// The length of the character at `index`: its UTF-16 code units and UTF-8 bytes.
void CharacterSize(std::u16string_view text, std::size_t index, std::size_t& units,
                   std::size_t& bytes) {
    const char16_t unit = text[index];
    const bool pairs = unit >= 0xD800 && unit <= 0xDBFF && index + 1 < text.size() &&
                       text[index + 1] >= 0xDC00 && text[index + 1] <= 0xDFFF;
    units = pairs ? 2 : 1;
    bytes = pairs ? 4 : unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

// The end of the word that starts at `begin`: as many whole characters as fit.
std::size_t WordEnd(std::u16string_view text, std::size_t begin) {
    std::size_t end = begin;
    std::size_t bytes = 0;
    while (end < text.size()) {
        std::size_t characterUnits = 0;
        std::size_t characterBytes = 0;
        CharacterSize(text, end, characterUnits, characterBytes);
        if (end + characterUnits - begin > WordUnits || bytes + characterBytes > WordBytes)
            break;
        end += characterUnits;
        bytes += characterBytes;
    }
    return end;
}

std::string EncodedWord(std::u16string_view characters) {
    std::string utf8;
    WStringToUtf8(std::u16string(characters), utf8);
    std::string base64;
    Base64Encode(utf8.data(), utf8.size(), base64, 0);
    return "=?UTF-8?B?" + base64 + "?=";
}

// In Q text an underscore is a blank (RFC 2047); the toolbox decoder leaves
// it, so it is turned into one before the word is decoded.
std::string WithQBlanks(std::string_view word) {
    std::string out(word);
    const std::size_t letter = out.find('?', 2);
    if (letter == std::string::npos || letter + 2 >= out.size() || out[letter + 2] != '?' ||
        (out[letter + 1] != 'Q' && out[letter + 1] != 'q'))
        return out;
    std::replace(out.begin() + static_cast<std::ptrdiff_t>(letter) + 3, out.end(), '_', ' ');
    return out;
}

CHeapBytes HeapCopy(const std::string& text) {
    CHeapBytes copy(static_cast<char*>(std::malloc(text.size() + 1)));
    if (copy)
        std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

std::u16string DecodeRawString(std::string_view text) {
    std::u16string out;
    std::size_t position = 0;
    while (true) {
        const std::size_t open = text.find("=?", position);
        if (open == std::string_view::npos) {
            out += FromAnsi(std::string(text.substr(position)));
            return out;
        }
        out += FromAnsi(Unfolded(text.substr(position, open - position)));
        const std::size_t wordEnd = std::min(text.find_first_of(" \n\r", open), text.size());
        out += WordText(text.substr(open, wordEnd - open));
        position = wordEnd;
    }
}

std::u16string DecodeRawString(const std::u16string& text) {
    return DecodeRawString(ToAnsi(text));
}

std::string fDecodeRawString(std::string_view word) {
    const std::string text(word);
    CHeapBytes decoded = DecodeEncodedWordRaw(HeapCopy(WithQBlanks(word)));
    return decoded ? std::string(decoded.get()) : text;
}

std::string EncodeRawString(std::u16string_view text) {
    std::string out;
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t end = WordEnd(text, begin);
        if (!out.empty())
            out += "\r\n\t";
        out += EncodedWord(text.substr(begin, end - begin));
        begin = end;
    }
    return out;
}

void ParseDest(std::string_view text, std::u16string& name, std::u16string& address) {
    name.clear();
    address.clear();
    const std::size_t bracket = text.find('<');
    if (bracket == std::string_view::npos) {
        address = CleanHeaderValue(FromAnsi(std::string(text)));
        name = address;
        return;
    }
    address = FromAnsi(ParseBracket(text));
    const std::size_t quote = text.find('"');
    // The closing quote and the blank before "<" are not part of the name.
    if (quote != std::string_view::npos && bracket > quote + 3)
        name = FromAnsi(std::string(text.substr(quote + 1, bracket - quote - 3)));
    if (name.empty())
        name = CleanHeaderValue(FromAnsi(std::string(text.substr(0, bracket))));
    if (name.empty())
        name = address;
    name = CleanHeaderValue(DecodeRawString(name));
    name = ReplaceAll(name, u"\\\"", u"\"");
    address = CleanHeaderValue(address);
}

std::vector<std::string> ParseDestList(std::string_view value) {
    if (value.find(',') == std::string_view::npos)
        return {std::string(value)};
    std::vector<std::string> entries;
    std::size_t begin = 0;
    while (begin < value.size()) {
        std::size_t end = std::min(value.find(',', begin), value.size());
        const std::string_view entry = value.substr(begin, end - begin);
        const std::size_t quote = entry.find('"');
        // A comma inside a quoted display name does not end the entry.
        if (quote != std::string_view::npos &&
            entry.find('"', quote + 1) == std::string_view::npos && end < value.size())
            end = std::min(value.find(',', end + 1), value.size());
        entries.emplace_back(value.substr(begin, end - begin));
        begin = end + 1;
    }
    return entries;
}
