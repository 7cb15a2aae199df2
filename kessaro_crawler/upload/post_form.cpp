/*
 * Builds the bodies of upload requests and holds the text helpers around them: boundaries, UTF-8
 * conversion, error names, file times and path comparison. A form collects UTF-16 text through
 * AddField, and its binary body is made from that text once, by ToBinary or by AddFilePart. Fields
 * therefore have to be added before either of them runs, because a filled binary body is not
 * rebuilt. For a multipart form the number of part headers is counted beside the text, which lets
 * AddFilePart notice a boundary that came in with a field.
 */
#include "kessaro_crawler/upload/post_form.h"

#include "kessaro_crawler/upload/file_time.h"
#include "platform/text/encoding.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

namespace tvn::crawler {

namespace {

constexpr std::u16string_view CrLf = u"\r\n";
constexpr std::u16string_view BoundaryBase = u"----------------7d53b52b2515";
constexpr std::u16string_view BoundaryAlphabet =
    u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890";
// Two characters gave 3,844 boundaries, few enough to meet in a file's bytes;
// these many make a chance meeting negligible, and the caller checks anyway.
constexpr int BoundaryRandomCharacters = 18;

bool Contains(std::u16string_view text, std::u16string_view part) {
    return text.find(part) != std::u16string_view::npos;
}

// Overlapping matches count too, since the search resumes one unit after the last hit: "aa" occurs
// twice in "aaa".
std::size_t Occurrences(std::u16string_view text, std::u16string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::u16string_view::npos;
         at = text.find(part, at + 1))
        ++count;
    return count;
}

} // namespace

PostForm PostForm::Plain(bool firstField) {
    PostForm form;
    form.firstField_ = firstField;
    return form;
}

PostForm PostForm::Multipart(std::u16string boundary) {
    PostForm form;
    form.multipart_ = true;
    form.boundary_ = std::move(boundary);
    return form;
}

void PostForm::AddField(std::u16string_view name, std::u16string_view value) {
    if (multipart_) {
        AddMultipartField(name, value);
        return;
    }
    if (firstField_)
        firstField_ = false;
    else
        text_ += u'&';
    text_.append(name).append(u"=").append(value);
}

void PostForm::AddPartHeader(std::u16string_view name) {
    ++parts_;
    // The boundary is written as the whole delimiter line, so it has to bring its leading dashes
    // itself.
    text_.append(boundary_).append(CrLf);
    text_.append(u"Content-Disposition: form-data; name=\"").append(name).append(u"\"");
    text_.append(CrLf).append(CrLf);
}

void PostForm::AddMultipartField(std::u16string_view name, std::u16string_view value) {
    AddPartHeader(name);
    text_.append(value).append(CrLf);
}

bool PostForm::AddFilePart(std::u16string_view name, std::string_view data) {
    const std::string boundaryBytes = platform::Utf16ToUtf8(boundary_);
    // An empty boundary would be found in any data and could not separate parts. The text must
    // hold the boundary exactly once per part header. All checks run before the first change,
    // which is what keeps a refused form as it was.
    if (boundary_.empty() || data.find(boundaryBytes) != std::string_view::npos ||
        Occurrences(text_, boundary_) != parts_ || Contains(name, boundary_))
        return false;
    AddPartHeader(name);
    const std::u16string trailer = std::u16string(CrLf) + boundary_ + u"--" + std::u16string(CrLf);
    // The text now ends with the file part's header and is converted whole. Data and trailer go
    // into the bytes alone, so GetText does not show them.
    ToBinary();
    // The conversion's zero byte would otherwise stand between the header and the data. The
    // trailer's own conversion puts one back at the very end.
    bytes_.pop_back();
    bytes_.append(data);
    bytes_ += ToUtf8(trailer);
    return true;
}

void PostForm::ToBinary() {
    if (bytes_.empty())
        bytes_ = ToUtf8(text_);
}

void MakeBoundary(std::u16string& boundary, const RandomCharacter& random) {
    // Assigning instead of appending drops the previous candidate, which MakeBoundaryNotIn relies
    // on when it tries again.
    boundary = BoundaryBase;
    for (int i = 0; i < BoundaryRandomCharacters; ++i)
        boundary += random();
}

void MakeBoundary(std::u16string& boundary) {
    MakeBoundary(boundary, RandomAlphanumeric);
}

std::u16string MakeBoundaryNotIn(std::string_view data, std::u16string_view fields,
                                 const RandomCharacter& random) {
    std::u16string boundary;
    // Tries are not limited, so the random source has to come up with a free candidate at some
    // point. The data is searched as bytes and needs the boundary in UTF-8; the fields are still
    // UTF-16.
    for (;;) {
        MakeBoundary(boundary, random);
        if (data.find(platform::Utf16ToUtf8(boundary)) == std::string_view::npos &&
            !Contains(fields, boundary))
            return boundary;
    }
}

char16_t RandomAlphanumeric() {
    thread_local std::mt19937 generator{std::random_device{}()};
    // Both ends of the range are included: the 62 characters have the indexes 0 to 61.
    std::uniform_int_distribution<std::size_t> pick(0, BoundaryAlphabet.size() - 1);
    return BoundaryAlphabet[pick(generator)];
}

std::string ToUtf8(std::u16string_view text) {
    if (text.empty())
        return {};
    std::string bytes = platform::Utf16ToUtf8(text);
    bytes += '\0';
    return bytes;
}

std::u16string WebErrorKindToText(int32_t kind) {
    static constexpr std::u16string_view Names[] = {
        u"InactivityTimeout",    u"RequestCancelled",     u"Undefined",
        u"TrustFailure",         u"SecureChannelFailure", u"SecureProxyAuthFailure",
        u"TotalTransferTimeout", u"StreamError"};
    if (kind < 0 || kind >= static_cast<int32_t>(std::size(Names)))
        return u"Unknown";
    return std::u16string(Names[kind]);
}

std::u16string FileTimeToText(int64_t fileTime) {
    using namespace std::chrono;
    // The system refuses file times with the top bit set, and shows years up to 30827.
    constexpr int64_t SecondsFrom1601To1970 = 11644473600;
    if (fileTime < 0)
        return {};
    const int64_t seconds = fileTime / FileTimeTicksPerSecond - SecondsFrom1601To1970;
    const sys_seconds when{std::chrono::seconds{seconds}};
    // Rounding down, not toward zero, matters before 1970: seconds is negative there, and the time
    // of day left over must still be positive or zero.
    const sys_days day = floor<days>(when);
    const year_month_day date{day};
    if (static_cast<int>(date.year()) > 30827)
        return {};
    const hh_mm_ss clock{when - day};
    int hour = static_cast<int>(clock.hours().count()) % 12;
    if (hour == 0)
        hour = 12;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), hour,
                  static_cast<int>(clock.minutes().count()),
                  static_cast<int>(clock.seconds().count()));
    return platform::Utf8ToUtf16(text);
}

std::u16string CollapseDoubleBackslash(std::u16string_view path) {
    // The last pair, found unit by unit: the crawl asks for every file it meets.
    std::size_t pair = std::u16string_view::npos;
    // Ending at 1 keeps at - 2 inside the text, so a path of zero or one unit skips the loop. In
    // C:\a\\b\\c the scan stops with at = 9 and the pair at 7; the pair at 4 stays.
    for (std::size_t at = path.size(); at > 1; --at) {
        if (path[at - 1] == u'\\' && path[at - 2] == u'\\') {
            pair = at - 2;
            break;
        }
    }
    if (pair == std::u16string_view::npos || pair == 0)
        return std::u16string(path);
    std::u16string collapsed(path);
    collapsed.erase(pair, 1);
    return collapsed;
}

std::u16string NormalizeForCompare(std::u16string_view path) {
    return StringToLower(CollapseDoubleBackslash(path));
}

bool ContainsText(std::u16string_view text, std::u16string_view word) {
    if (word.empty())
        return true;
    // The bytes are searched; a match must start on a whole unit.
    const char* bytes = reinterpret_cast<const char*>(text.data());
    const std::size_t length = text.size() * sizeof(char16_t);
    const std::size_t wordLength = word.size() * sizeof(char16_t);
    std::size_t offset = 0;
    // On a little-endian machine the units 1234 5678 lie as the bytes 34 12 78 56. The word 7812
    // is 12 78 and hits at byte 1, which is odd, so the search goes on from byte 2 and finds
    // nothing.
    while (offset + wordLength <= length) {
        const void* hit = ::memmem(bytes + offset, length - offset, word.data(), wordLength);
        if (hit == nullptr)
            return false;
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes);
        if (at % sizeof(char16_t) == 0)
            return true;
        offset = at + 1;
    }
    return false;
}

void LowerInPlace(std::u16string& text) {
    for (char16_t& unit : text)
        if (unit >= u'A' && unit <= u'Z')
            unit = static_cast<char16_t>(unit - u'A' + u'a');
}

std::u16string StringToLower(std::u16string_view text) {
    std::u16string lower(text);
    LowerInPlace(lower);
    return lower;
}

} // namespace tvn::crawler
