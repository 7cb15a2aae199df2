/*
 * Cuts pieces out of raw mail text and maps content types to file extensions. FindNoCase is the
 * base: ExtractS runs it for the start marker and then for the end marker, and the content,
 * bracket and UTF-16 functions are thin calls to ExtractS. A header lookup goes in two steps,
 * HeaderValueStart and then HeaderValueEnd, which pass positions in the caller's text. Views are
 * read in place and only the final piece is copied, so results stay valid after the text is gone.
 */
#include "tessaro/internet/mime_text.h"

#include "tessaro/toolbox/conversions.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace {

// Done by hand so that the result depends neither on the locale nor on the sign of char: bytes
// above 127 come back unchanged.
char LowerAscii(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character - 'A' + 'a')
                                                : character;
}

char UpperAscii(char character) {
    return character >= 'a' && character <= 'z' ? static_cast<char>(character - 'a' + 'A')
                                                : character;
}

// The four-iterator form of std::equal also compares the lengths, so a shorter or longer text is
// simply unequal.
bool SameNoCase(std::string_view text, std::string_view pattern) {
    return std::equal(text.begin(), text.end(), pattern.begin(), pattern.end(),
                      [](char a, char b) { return LowerAscii(a) == LowerAscii(b); });
}


// Where the header's value starts, npos when the header is absent: after a
// line that starts with the name, or after the text's very first line.
std::size_t HeaderValueStart(std::string_view name, std::string_view text) {
    // The leading LF ties the match to the start of a line, so "To" is not found inside
    // "Reply-To:". It serves CR LF texts too, whose lines also end in LF.
    const std::string lineStart = "\n" + std::string(name) + ":";
    const std::size_t inside = FindNoCase(text, lineStart);
    // In "X: 1\nTo: b" the pattern "\nTo:" is found at 4 and is 4 long, so the value starts at 4 +
    // 4 + 1 = 9. When the text ends with the colon, the result lies one past the end, and the
    // caller must test for that.
    if (inside != std::string_view::npos)
        return inside + lineStart.size() + 1;
    // The slice is just as long as the name and its colon, so it can match only at 0 and the rest
    // of a long text is not scanned again.
    if (FindNoCase(text.substr(0, name.size() + 1), std::string(name) + ":") == 0 &&
        text.size() > name.size())
        return name.size() + 2;
    return std::string_view::npos;
}

// The end of a value that starts at `from`: its line, and the folded lines
// (starting with a TAB or a blank) after it.
std::size_t HeaderValueEnd(std::string_view text, std::size_t from) {
    std::size_t lineEnd = text.find('\n', from);
    // In "one\n two\n" the LF at 3 is followed by a blank, so the search goes on to the LF at 8,
    // which ends the value. The end excludes that LF but not a CR before it.
    while (lineEnd != std::string_view::npos && lineEnd + 1 < text.size() &&
           (text[lineEnd + 1] == '\t' || text[lineEnd + 1] == ' '))
        lineEnd = text.find('\n', lineEnd + 1);
    return lineEnd == std::string_view::npos ? text.size() : lineEnd;
}

// Breaks and TABs go first and blanks are trimmed afterwards, so blanks that stood before a final
// CR LF are trimmed as well.
template <class Char> std::basic_string<Char> Cleaned(std::basic_string_view<Char> text) {
    std::basic_string<Char> out;
    for (const Char character : text) {
        if (character != '\r' && character != '\n' && character != '\t')
            out += character;
    }
    const std::size_t first = out.find_first_not_of(Char(' '));
    // Nothing but blanks is left: substr with npos as its start would throw.
    if (first == std::basic_string<Char>::npos)
        return {};
    const std::size_t last = out.find_last_not_of(Char(' '));
    return out.substr(first, last - first + 1);
}

struct TypeExtension {
    std::string_view contained;
    std::string_view extension;
};

// The first entry contained in the type wins, so order matters once one entry is part of another.
// Entries must be in lower case, because ExtensionDecoder lowers the type before it compares.
constexpr TypeExtension KnownExtensions[] = {
    {"application/octet-stream", ".dat"},
    {"application/ms-tnef", ".dat"},
    {"text/plain", ".txt"},
    {"text/calendar", ".txt"},
    {"message/rfc822", ".eml"},
    {"message/delivery-status", ".txt"},
};

} // namespace

// The first occurrence at or after `from`, ASCII case ignored; npos when none.
// Searched in place, candidates found by their first character in either case
// with one memchr scan per case (find_first_of would test every character
// against the set): a message may be large and is searched once per header.
std::size_t FindNoCase(std::string_view text, std::string_view pattern, std::size_t from) {
    // `from` is tested first because the subtraction would wrap around for a start beyond the end.
    if (from > text.size() || pattern.size() > text.size() - from)
        return std::string_view::npos;
    // Needed before pattern[0] is read below.
    if (pattern.empty())
        return from;
    const char lower = LowerAscii(pattern[0]);
    const char upper = UpperAscii(pattern[0]);
    const std::size_t last = text.size() - pattern.size();
    std::size_t nextLower = text.find(lower, from);
    // A first character without case, such as a digit or LF, needs one scan only; two would test
    // each position twice.
    std::size_t nextUpper = lower == upper ? std::string_view::npos : text.find(upper, from);
    for (;;) {
        // npos is the largest value, so a finished scan drops out of the minimum by itself.
        const std::size_t at = std::min(nextLower, nextUpper);
        if (at == std::string_view::npos || at > last)
            return std::string_view::npos;
        if (SameNoCase(text.substr(at, pattern.size()), pattern))
            return at;
        // Only the scan that gave this candidate moves on. The other still holds a later position,
        // so neither scan reads a stretch of text twice.
        if (at == nextLower)
            nextLower = text.find(lower, at + 1);
        else
            nextUpper = text.find(upper, at + 1);
    }
}

std::string ExtractS(std::string_view start, std::string_view end, std::string_view text) {
    const std::size_t found = FindNoCase(text, start);
    if (found == std::string_view::npos)
        return {};
    const std::size_t begin = found + start.size();
    std::size_t stop = std::string_view::npos;
    // An empty `end` would be found at once at `begin` and cut the result to nothing.
    if (!end.empty())
        stop = FindNoCase(text, end, begin);
    if (stop == std::string_view::npos)
        stop = text.size();
    return std::string(text.substr(begin, stop - begin));
}

std::u16string ExtractW(std::string_view start, std::string_view end, std::string_view text) {
    std::u16string out;
    Utf8ToWString(ExtractS(start, end, text), out);
    return out;
}

std::string GetMIMEPartHeader(std::string_view name, std::string_view text) {
    const std::size_t begin = HeaderValueStart(name, text);
    // For "X: 1\r\nSubject:" the start is 15 in a text of 14 characters, and substr would throw.
    if (begin == std::string::npos || begin > text.size())
        return {};
    std::string value(text.substr(begin, HeaderValueEnd(text, begin) - begin));
    if (value.ends_with('\n'))
        value.pop_back();
    if (value.ends_with('\r'))
        value.pop_back();
    return value;
}

std::string GetMIMEPartContent(std::string_view text) {
    std::string content = ExtractS("\r\n\r\n", "", text);
    // ExtractS gives "" both for a missing marker and for nothing after it, so this second search
    // runs in both cases.
    if (content.empty())
        content = ExtractS("\n\n", "", text);
    return content;
}

// A "<" that is never closed gives everything after it.
std::string ParseBracket(std::string_view text) {
    return ExtractS("<", ">", text);
}

std::string CleanHeaderValue(std::string_view text) {
    return Cleaned(text);
}

std::u16string CleanHeaderValue(std::u16string_view text) {
    return Cleaned(text);
}

std::string ExtensionDecoder(std::string_view contentType) {
    const std::string type = ToLowerA(std::string(contentType));
    for (const TypeExtension& known : KnownExtensions) {
        if (type.find(known.contained) != std::string::npos)
            return std::string(known.extension);
    }
    const std::size_t slash = type.find('/');
    if (slash == std::string::npos)
        return {};
    // For "text/html; charset=utf-8" the slash is at 4 and the semicolon at 9, which leaves 9 - 4
    // - 1 = 4 characters, "html". Without a semicolon the count is huge and substr stops at the
    // end.
    const std::string subtype = type.substr(slash + 1, type.find(';', slash) - slash - 1);
    return subtype.empty() ? std::string() : "." + subtype;
}

std::string ToUpperCase(std::string_view text) {
    std::string out(text);
    // toupper is undefined for negative values, hence the step through unsigned char for bytes
    // above 127.
    for (char& character : out)
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    return out;
}

int ReadFromFile2(const std::string& path, std::string& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return -1;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Without a NUL, find gives npos and substr takes all the bytes.
    if (!bytes.empty())
        out = bytes.substr(0, bytes.find('\0'));
    return 0;
}
