/*
 * Checks the form bodies byte for byte, the choice of boundaries, and the text and path helpers,
 * the latter mostly through tables of input and expected output. Multipart forms get one fixed
 * boundary and the search for a free boundary gets a scripted character source, so the expected
 * results can be written out in full. Expected bodies end in the conversion's zero byte, which is
 * why they are literals with the s suffix or get the byte appended: a plain literal would be cut
 * at its first zero.
 */
#include "kessaro_crawler/upload/post_form.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tvn::crawler {
namespace {

using namespace std::string_literals;

// Two characters follow the base, fewer than MakeBoundary adds. A form takes its boundary as given
// and does not look at its shape.
const std::u16string FixedBoundary = u"----------------7d53b52b2515ab";

int64_t FileTime(int year, unsigned month, unsigned day, int hour, int minute, int second) {
    using namespace std::chrono;
    const sys_days date =
        year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
    // Days since 1970 become seconds, then move to the 1601 epoch: for 1601-01-01 that is -134774
    // * 86400 + 11644473600 = 0. The LL suffix makes the product 64 bits wide, which the year
    // 30828 needs.
    const int64_t seconds = date.time_since_epoch().count() * 86400LL + hour * 3600 + minute * 60 +
                            second + 11644473600LL;
    return seconds * 10'000'000;
}

// Hands out the characters of a script, for boundaries a test can predict.
RandomCharacter ScriptedBoundary(std::u16string script) {
    // The position is shared because std::function copies its callable; a copy with a position of
    // its own would hand out characters again that were already used. The script starts over at
    // its end and must not be empty.
    auto position = std::make_shared<std::size_t>(0);
    return [script, position] { return script[(*position)++ % script.size()]; };
}

TEST(PostForm, PlainFormJoinsFieldsAndEndsWithOneZeroByte) {
    PostForm form = PostForm::Plain();
    form.AddField(u"a", u"1");
    form.AddField(u"b", u"2");
    EXPECT_EQ(form.GetText(), u"a=1&b=2");
    form.ToBinary();
    EXPECT_EQ(form.Bytes(), "a=1&b=2\0"s);
}

TEST(PostForm, FormWithoutFirstFieldPutsAnAmpersandBeforeItsFirstField) {
    PostForm form = PostForm::Plain(false);
    form.AddField(u"a", u"1");
    EXPECT_EQ(form.GetText(), u"&a=1");
}

TEST(PostForm, MultipartBodyIsByteExact) {
    PostForm form = PostForm::Multipart(FixedBoundary);
    form.AddField(u"x", u"1");
    // AddFilePart converts the text itself, so Bytes is complete without a call to ToBinary.
    ASSERT_TRUE(form.AddFilePart(u"fc", "\x41\x42"));
    const std::string expected = "----------------7d53b52b2515ab\r\n"
                                 "Content-Disposition: form-data; name=\"x\"\r\n"
                                 "\r\n"
                                 "1\r\n"
                                 "----------------7d53b52b2515ab\r\n"
                                 "Content-Disposition: form-data; name=\"fc\"\r\n"
                                 "\r\n"
                                 "AB\r\n"
                                 "----------------7d53b52b2515ab--\r\n"s +
                                 '\0';
    EXPECT_EQ(form.Bytes(), expected);
}

TEST(PostForm, EmptyFilePartStillWritesItsHeaderAndTheClosingLine) {
    PostForm form = PostForm::Multipart(FixedBoundary);
    ASSERT_TRUE(form.AddFilePart(u"fc", ""));
    EXPECT_EQ(form.Bytes(), "----------------7d53b52b2515ab\r\n"
                            "Content-Disposition: form-data; name=\"fc\"\r\n\r\n"
                            "\r\n----------------7d53b52b2515ab--\r\n"s +
                                '\0');
}

TEST(PostForm, FilePartKeepsZeroBytesOfTheData) {
    PostForm form = PostForm::Multipart(FixedBoundary);
    const std::string data("\0\1\0"s);
    ASSERT_TRUE(form.AddFilePart(u"fc", data));
    // The searched text reaches from the end of the header to the start of the closing line, so a
    // stray zero byte on either side of the data would fail the test.
    EXPECT_NE(form.Bytes().find("\r\n\r\n"s + data + "\r\n--"), std::string::npos);
}

// The peer cuts the body at the first boundary it meets: data that holds it
// would arrive shortened, so such a form is refused.
TEST(PostForm, RefusesFilePartWhenTheBoundaryOccursInTheData) {
    PostForm form = PostForm::Multipart(FixedBoundary);
    form.AddField(u"x", u"1");
    const std::u16string before = form.GetText();
    EXPECT_FALSE(form.AddFilePart(u"fc", "abc\r\n----------------7d53b52b2515ab--\r\nxyz"));
    EXPECT_EQ(form.GetText(), before);
    // An empty binary body shows that the refusal came before any conversion.
    EXPECT_TRUE(form.Bytes().empty());
}

TEST(PostForm, RefusesFilePartWhenAFieldValueHoldsTheBoundary) {
    PostForm form = PostForm::Multipart(FixedBoundary);
    // The value puts the boundary into the text a second time, beside the one in its part header:
    // 2 occurrences against 1 part.
    form.AddField(u"x", FixedBoundary);
    EXPECT_FALSE(form.AddFilePart(u"fc", "AB"));
}

TEST(Boundary, IsTheBaseFollowedByRandomAlphanumericCharacters) {
    std::u16string first;
    std::u16string second;
    MakeBoundary(first);
    MakeBoundary(second);
    const std::u16string base = u"----------------7d53b52b2515";
    ASSERT_EQ(first.substr(0, base.size()), base);
    // More than the two characters that made only 3,844 boundaries.
    EXPECT_GE(first.size(), base.size() + 16);
    for (char16_t unit : first.substr(base.size()))
        EXPECT_TRUE((unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z') ||
                    (unit >= u'0' && unit <= u'9'));
    // Two independent runs of 18 characters out of 62 are equal with a chance of 1 in 62 to the
    // 18th power, small enough to ignore.
    EXPECT_NE(first, second);
}

TEST(Boundary, AvoidsACandidateThatOccursInTheDataOrTheFields) {
    const std::u16string taken = u"----------------7d53b52b2515" + std::u16string(18, u'a');
    const std::u16string alsoTaken = u"----------------7d53b52b2515" + std::u16string(18, u'b');
    const std::string data = "head " + std::string(taken.begin(), taken.end()) + " tail";
    // The script gives one candidate per run: 18 times a is in the data, 18 times b is in the
    // fields, and 18 times c is free. The run length has to match the number of characters
    // MakeBoundary adds, or the candidates would mix letters.
    const std::u16string boundary =
        MakeBoundaryNotIn(data, u"x=" + alsoTaken,
                          ScriptedBoundary(std::u16string(18, u'a') + std::u16string(18, u'b') +
                                           std::u16string(18, u'c')));
    EXPECT_EQ(boundary, u"----------------7d53b52b2515" + std::u16string(18, u'c'));
}

TEST(ToUtf8, ConvertsWithTheTerminatingZeroByte) {
    const struct {
        std::u16string text;
        std::string bytes;
    } cases[] = {
        {u"", ""},
        {u"\u00e9", "\xC3\xA9\0"s},
        {u"a=1", "a=1\0"s},
        {u"\u20ac", "\xE2\x82\xAC\0"s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToUtf8(c.text), c.bytes);
}

TEST(WebErrorKindToText, NamesTheKindsAndUnknownOutside) {
    // The last two rows lie just outside the two ends of the name table.
    const struct {
        int32_t kind;
        std::u16string name;
    } cases[] = {{0, u"InactivityTimeout"},
                 {1, u"RequestCancelled"},
                 {2, u"Undefined"},
                 {3, u"TrustFailure"},
                 {4, u"SecureChannelFailure"},
                 {5, u"SecureProxyAuthFailure"},
                 {6, u"TotalTransferTimeout"},
                 {7, u"StreamError"},
                 {8, u"Unknown"},
                 {-1, u"Unknown"}};
    for (const auto& c : cases)
        EXPECT_EQ(WebErrorKindToText(c.kind), c.name) << c.kind;
}

TEST(FileTimeToText, WritesUtcDateAndTwelveHourTime) {
    // The rows cover the turning points of the 12-hour clock: 0 and 12 both show as 12, 13 as 01
    // and 23 as 11. Adding 9,999,999 ticks is one short of a full second and must not change the
    // text. The last row is the first moment past the year limit.
    const struct {
        int64_t fileTime;
        std::u16string text;
    } cases[] = {
        {FileTime(2010, 1, 1, 0, 30, 0), u"2010-01-01 12:30:00"},
        {FileTime(2009, 3, 2, 13, 5, 9), u"2009-03-02 01:05:09"},
        {FileTime(2020, 2, 29, 12, 0, 0), u"2020-02-29 12:00:00"},
        {FileTime(1999, 12, 31, 23, 59, 59), u"1999-12-31 11:59:59"},
        {FileTime(2021, 6, 1, 11, 0, 0) + 9'999'999, u"2021-06-01 11:00:00"},
        {0, u"1601-01-01 12:00:00"},
        {-1, u""},
        {FileTime(30828, 1, 1, 0, 0, 0), u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileTimeToText(c.fileTime), c.text) << c.fileTime;
}

TEST(CollapseDoubleBackslash, CollapsesOnlyTheLastPairAndKeepsNetworkPaths) {
    // The last row has its pair at the very end, where the backward scan begins. The network path
    // has its only pair at index 0.
    const struct {
        std::u16string path;
        std::u16string collapsed;
    } cases[] = {
        {u"C:\\a\\\\b\\\\c", u"C:\\a\\\\b\\c"},
        {u"\\\\server\\share", u"\\\\server\\share"},
        {u"C:\\a\\b", u"C:\\a\\b"},
        {u"", u""},
        {u"C:\\a\\\\", u"C:\\a\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CollapseDoubleBackslash(c.path), c.collapsed);
}

TEST(NormalizeForCompare, LowersOnlyAToZAfterCollapsing) {
    EXPECT_EQ(NormalizeForCompare(u"C:\\Dir\\\\\u00c9T\u00c9.TXT"), u"c:\\dir\\\u00c9t\u00c9.txt");
}

TEST(PostForm, ContainsTextFindsWholeUnitsOnly) {
    // The last row has the same misaligned hit as the one before it, but also a true match at its
    // third unit, so the search has to go on after a rejected hit.
    struct Case {
        std::u16string_view text;
        std::u16string_view word;
        bool found;
    } cases[] = {
        {u"C:\\home\\thumbs.db", u"thumbs.db", true},
        {u"C:\\home\\thumbs.d", u"thumbs.db", false},
        {u"abc", u"", true},
        {u"", u"a", false},
        {u"ab", u"abc", false},
        // The bytes 12 78 stand across two units: not a match.
        {u"\x1234\x5678", u"\x7812", false},
        {u"\x1234\x5678\x7812", u"\x7812", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ContainsText(c.text, c.word), c.found) << std::string(c.word.begin(), c.word.end());
}

} // namespace
} // namespace tvn::crawler
