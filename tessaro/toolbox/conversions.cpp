/*
 * Implements the string helpers as thin public functions over a few shared templates and helpers
 * in the unnamed namespace. Conversions run through two code-page helpers that turn a failure into
 * an empty text, and the pointer and string variants differ mainly in how they take their source.
 * The path functions build on one another: the extracting ones first trim the path and then look
 * for an inner separator. No state is kept between calls, but the charset functions depend on the
 * component model being initialised on the calling thread.
 */
#include "tessaro/toolbox/conversions.h"

#include "platform/text/encoding.h"
#include "platform/text/format.h"
#include "platform/win32/com.h"
#include "platform/win32/last_error.h"
#include "platform/win32/system_info.h"
#include "tessaro/toolbox/trace_log.h"

#include <algorithm>
#include <climits>

namespace {

constexpr int TraceLevelDetail = 40;

std::string ConvertToCodePage(std::u16string_view text, UINT codePage) {
    // The result is cleared on failure, so callers see an empty text and cannot tell a failed
    // conversion from an empty source.
    std::string out;
    if (!platform::Utf16ToCodePage(text, codePage, out))
        out.clear();
    return out;
}

std::u16string ConvertFromCodePage(std::string_view bytes, UINT codePage) {
    std::u16string out;
    if (!platform::CodePageToUtf16(bytes, codePage, out))
        out.clear();
    return out;
}

template <class Char> Char AsciiLower(Char character) {
    return character >= 'A' && character <= 'Z' ? Char(character - 'A' + 'a') : character;
}

template <class Char> Char AsciiUpper(Char character) {
    return character >= 'a' && character <= 'z' ? Char(character - 'a' + 'A') : character;
}

// Searching the source from just after each match is what keeps inserted
// text from being searched again.
template <class Text>
Text ReplaceAllIn(std::basic_string_view<typename Text::value_type> text,
                  std::basic_string_view<typename Text::value_type> search,
                  std::basic_string_view<typename Text::value_type> replacement) {
    // An empty search text would be found at each position without moving forward, and the loop
    // below would not end.
    if (search.empty())
        return Text(text);
    Text result;
    result.reserve(text.size());
    std::size_t position = 0;
    // Matches do not overlap: replacing "aa" by "b" in "aaa" finds the match at 0, goes on at 2
    // and gives "ba".
    for (std::size_t found; (found = text.find(search, position)) != Text::npos;
         position = found + search.size()) {
        result.append(text.substr(position, found - position));
        result.append(replacement);
    }
    result.append(text.substr(position));
    return result;
}

// The C library's blanks in the "C" locale.
bool IsBlank(char character) {
    // The range from tab to carriage return covers the codes 9 to 13, which include line feed,
    // vertical tab and form feed.
    return character == ' ' || (character >= '\t' && character <= '\r');
}

// Reads blanks, then at most one sign, then digits, and stops at the first character that does not
// fit, so "12x" gives 12 and "--5" gives 0.
int ParseDecimal(std::string_view text) {
    std::size_t position = 0;
    while (position < text.size() && IsBlank(text[position]))
        ++position;
    bool negative = false;
    if (position < text.size() && (text[position] == '+' || text[position] == '-')) {
        negative = text[position] == '-';
        ++position;
    }
    long long value = 0;
    for (; position < text.size() && text[position] >= '0' && text[position] <= '9'; ++position) {
        // The value is cut back after each digit, so it never exceeds 2147483648 before the next
        // step and the multiplication by 10 cannot overflow, however many digits follow. The limit
        // is one above INT_MAX because the negative range reaches one further: "-2147483648" must
        // come out exact, while "2147483648" becomes 2147483647.
        value = value * 10 + (text[position] - '0');
        // Past the limit the Windows runtime answers the limit itself.
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        return static_cast<int>(std::max(-value, static_cast<long long>(INT_MIN)));
    return static_cast<int>(std::min(value, static_cast<long long>(INT_MAX)));
}

template <class Text>
Text AddTrailing(Text path, std::basic_string_view<typename Text::value_type> separator) {
    if (path.empty())
        return path;
    // Comparing the end of the last occurrence with the size also works for separators of several
    // characters. An empty separator is found at the very end, so the path comes back unchanged.
    const std::size_t last = path.rfind(separator);
    if (last != Text::npos && last + separator.size() == path.size())
        return path;
    path += separator;
    return path;
}

// Removes the last character when it is the last occurrence of `separator`
// and not the first character of the path.
void RemoveOneTrailing(std::u16string& path, std::u16string_view separator) {
    const std::size_t last = path.rfind(separator);
    // A separator at position 0 is kept so that a path of only "\" does not become empty. The test
    // for last + 1 means that only a separator of one character can match.
    if (last == std::u16string::npos || last == 0 || last + 1 != path.size())
        return;
    path.erase(last, 1);
}

// The last occurrence of the separator when it stands neither first nor last.
std::size_t InnerSeparator(const std::u16string& path, std::u16string_view separator) {
    const std::size_t last = path.rfind(separator);
    // The single answer npos covers a missing separator as well as one at either end, so callers
    // need only one test before they cut.
    if (last == std::u16string::npos || last == 0 || last + separator.size() >= path.size())
        return std::u16string::npos;
    return last;
}

// The user's or the computer's name through the system call, `fallback`
// when the system refuses; `caller` names the lines in the trace.
std::u16string ReadSystemName(BOOL (*read)(LPWSTR, LPDWORD), DWORD capacity,
                              std::u16string_view caller, std::u16string_view fallback) {
    std::u16string buffer(capacity, u'\0');
    // The size goes in as the capacity of the buffer, and the call may change it. The name is
    // therefore taken up to its terminator and not by this number.
    DWORD size = capacity;
    std::u16string name;
    if (read(buffer.data(), &size)) {
        name = buffer.c_str();
    } else {
        const DWORD error = TraceLastError();
        TraceWrite(TraceLevelDetail, u"%s lError = <0x%08x>", caller, error);
        name = fallback;
    }
    TraceWrite(TraceLevelDetail, u"%s return lName = <%s>", caller, name);
    return name;
}

} // namespace

int WideToMultiByte(const char16_t* text, std::string& out, UINT codePage) {
    // A null pointer counts as an empty text. Any other pointer is read up to its first zero
    // character, whereas the variants that take a string pass on its full length.
    out = text ? ConvertToCodePage(text, codePage) : std::string();
    return 0;
}

int MultiByteToWString(const char* text, std::u16string& out, UINT codePage) {
    out = text ? ConvertFromCodePage(text, codePage) : std::u16string();
    return 0;
}

int WideToUtf8(const char16_t* text, std::string& out) {
    return WideToMultiByte(text, out, platform::CodePageUtf8);
}

int Utf8ToWide(const char* text, std::u16string& out) {
    return MultiByteToWString(text, out, platform::CodePageUtf8);
}

int WStringToString(std::u16string text, std::string& out, UINT codePage) {
    out = ConvertToCodePage(text, codePage);
    return 0;
}

int StringToWString(std::string text, std::u16string& out, UINT codePage) {
    out = ConvertFromCodePage(text, codePage);
    return 0;
}

int WStringToUtf8(std::u16string text, std::string& out) {
    return WStringToString(std::move(text), out, platform::CodePageUtf8);
}

int Utf8ToWString(std::string text, std::u16string& out) {
    return StringToWString(std::move(text), out, platform::CodePageUtf8);
}

int WStringCopy(std::u16string text, std::u16string& out) {
    // Since the source is the function's own copy, a caller may pass the same string as source and
    // target.
    out = std::move(text);
    return 0;
}

int StringCopy(std::string text, std::string& out) {
    out = std::move(text);
    return 0;
}

int CharsetToWString(const char* text, std::u16string& out, UINT codePage) {
    // Clearing comes before the thread check so that the early return leaves no old text in `out`.
    out.clear();
    // The charset service of the system answered only to initialised threads.
    if (!platform::IsComInitializedOnThisThread())
        return -1;
    // An unknown code page is a conversion the service does not offer: -1 without a trace.
    if (!platform::CodePageToUtf16(text ? std::string_view(text) : std::string_view(), codePage,
                                   out)) {
        out.clear();
        return -1;
    }
    return 0;
}

int GetCodePageFromCharset(const std::string& charset) {
    if (!platform::IsComInitializedOnThisThread())
        return -1;
    const auto codePage = platform::CodePageFromCharsetName(charset);
    // The answer -1 stands both for an unlisted name and for a thread without the component model,
    // so callers cannot tell the two apart.
    return codePage ? static_cast<int>(*codePage) : -1;
}

int WStringToInt(std::u16string text, int& value) {
    // This differs from the narrow variant, which sets the value to 0 for an empty or null text.
    // Callers can use it to keep a default.
    if (text.empty())
        return 0;
    // Digits, signs and the blanks the parser knows are ASCII and survive the conversion. A
    // character the code page cannot hold becomes "?" and ends the number like any other
    // non-digit.
    value = ParseDecimal(ConvertToCodePage(text, platform::CodePageAnsi));
    return 0;
}

int StringToInt(const char* text, int& value) {
    value = ParseDecimal(text ? std::string_view(text) : std::string_view());
    return 0;
}

int IntToWString(int value, std::u16string& out) {
    out = platform::Format(u"%d", value);
    return 0;
}

std::string IntToString(int value) {
    return std::to_string(value);
}

std::string UInt64ToString(ULONGLONG value) {
    return std::to_string(value);
}

std::u16string ToLower(std::u16string text) {
    std::transform(text.begin(), text.end(), text.begin(), AsciiLower<char16_t>);
    return text;
}

std::string ToLowerA(std::string text) {
    // Bytes above 127 stay as they are, so the multi-byte sequences of UTF-8 text remain intact.
    std::transform(text.begin(), text.end(), text.begin(), AsciiLower<char>);
    return text;
}

std::u16string ToUpper(std::u16string text) {
    std::transform(text.begin(), text.end(), text.begin(), AsciiUpper<char16_t>);
    return text;
}

std::string ToUpperA(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), AsciiUpper<char>);
    return text;
}

std::u16string ReplaceAll(std::u16string_view text, std::u16string_view search,
                          std::u16string_view replacement) {
    return ReplaceAllIn<std::u16string>(text, search, replacement);
}

std::string ReplaceAllA(std::string_view text, std::string_view search,
                        std::string_view replacement) {
    return ReplaceAllIn<std::string>(text, search, replacement);
}

int CompareWStrings(std::u16string_view first, std::u16string_view second) {
    // The library promises only the sign of its answer, so the result is reduced to -1, 0 or 1 for
    // callers that compare with these values.
    const int order = first.compare(second);
    return order < 0 ? -1 : order > 0 ? 1 : 0;
}

bool IsDigitsOnly(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char16_t character) { return character >= '0' && character <= '9'; });
}

// Called repeatedly with ";", the text "a;;b" gives "a", an empty token and "b". An empty token
// therefore does not mark the end, and a final delimiter leaves no trace: "a;" and "a" both give
// "a" and leave the text empty.
std::string NextTokenA(std::string& text, std::string_view delimiter) {
    const std::size_t found = delimiter.empty() ? std::string::npos : text.find(delimiter.front());
    if (found == std::string::npos) {
        std::string token = std::move(text);
        // A moved-from string has no defined content, so it must be emptied explicitly.
        text.clear();
        return token;
    }
    std::string token = text.substr(0, found);
    text.erase(0, found + 1);
    return token;
}

std::string BytesToHex(const void* bytes, std::size_t count) {
    static constexpr char Digits[] = "0123456789abcdef";
    const auto* data = static_cast<const unsigned char*>(bytes);
    std::string hex;
    hex.reserve(count * 2);
    // A null pointer gives an empty text whatever the count says.
    for (std::size_t index = 0; data && index < count; ++index) {
        // The upper four bits come first, so the byte 0xAF becomes "af". Reading through unsigned
        // char keeps the index within 0 to 15.
        hex += Digits[data[index] >> 4];
        hex += Digits[data[index] & 0x0F];
    }
    return hex;
}

std::string NewGuidString() {
    GUID guid{};
    if (CoCreateGuid(&guid) != S_OK)
        return std::string();
    // The first two bytes of Data4 form the fourth group, and the other six form the last one.
    return platform::Format("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid.Data1,
                            guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2],
                            guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6],
                            guid.Data4[7]);
}

std::u16string NewGuidWString() {
    std::u16string text;
    // Hex digits and hyphens are plain ASCII, so the code page loses nothing, and an empty text
    // from a failed creation stays empty.
    StringToWString(NewGuidString(), text, platform::CodePageAnsi);
    return text;
}

std::u16string GetTolvaneUserName() {
    return ReadSystemName(GetUserNameW, 256, u"GetTolvaneUserName", u"CannotReadUserName");
}

std::u16string GetTolvaneComputerName() {
    return ReadSystemName(GetComputerNameW, 100, u"GetTolvaneComputerName",
                          u"CannotReadComputerName");
}

std::u16string AddTrailingSeparator(std::u16string path, std::u16string_view separator) {
    return AddTrailing(std::move(path), separator);
}

std::string AddTrailingSeparatorA(std::string path, std::string_view separator) {
    return AddTrailing(std::move(path), separator);
}

std::u16string RemoveTrailingSeparator(std::u16string path, std::u16string_view separator) {
    // The order matters: with "\" as separator, "a/\" loses both characters, but "a\/" loses only
    // the "/" because the "\" is not last when it is looked at. With "/" as separator both steps
    // look for the same character, so "a//" becomes "a".
    RemoveOneTrailing(path, separator);
    RemoveOneTrailing(path, u"/");
    return path;
}

std::u16string ExtractFileName(std::u16string path, std::u16string_view separator) {
    // The trimming uses "\" and "/" whatever separator the caller chose. For "C:\a\b\" it leaves
    // "C:\a\b", and the text after the last inner separator is "b".
    path = RemoveTrailingSeparator(std::move(path), u"\\");
    const std::size_t inner = InnerSeparator(path, separator);
    if (inner == std::u16string::npos)
        return path;
    return path.substr(inner + separator.size());
}

std::u16string ExtractFolderPath(std::u16string path, std::u16string_view separator) {
    path = RemoveTrailingSeparator(std::move(path), u"\\");
    const std::size_t inner = InnerSeparator(path, separator);
    // A path without an inner separator comes back whole, so "\b" is its own folder here as well
    // as its own file name. "C:\b" gives "C:" without the separator.
    if (inner == std::u16string::npos)
        return path;
    return path.substr(0, inner);
}

void StripPathToFileName(std::u16string& path) {
    // Nothing is trimmed first, unlike in ExtractFileName, so a path that ends with a separator
    // becomes empty.
    const std::size_t last = path.find_last_of(u"\\/");
    if (last != std::u16string::npos)
        path.erase(0, last + 1);
}

void StripPathToFolder(std::u16string& path) {
    const std::size_t last = path.find_last_of(u"\\/");
    // The separator itself goes too: "C:\a\b.txt" becomes "C:\a", and "\a" becomes empty just as a
    // bare "a" does.
    path.resize(last == std::u16string::npos ? 0 : last);
}

bool IsBlankCharacter(char16_t c) {
    // The first comparison takes in the zero character and the control codes below the space. The
    // range from 0x2000 ends at 0x200A, so the zero-width space 0x200B is not a blank here.
    return c <= u' ' || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
           c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

std::u16string NameFromText(std::u16string_view text) {
    std::u16string name;
    for (char16_t c : text) {
        if (!IsBlankCharacter(c))
            name += c;
        else if (!name.empty() && name.back() != u' ')
            name += u' ';
    }
    // At most one space can stand at the end, so removing one character is enough. A text of
    // blanks alone gives an empty name, which callers must expect.
    if (!name.empty() && name.back() == u' ')
        name.pop_back();
    return name;
}
