/*
 * Checks the text conversions against literal bytes and text. Two tables drive parameterised
 * tests, one for UTF-8 decoding and one for code pages in both directions; the single tests cover
 * what a round trip cannot show, such as replacements, stray bytes and unknown code pages. Output
 * variables often start with a wrong value, so a conversion that leaves them untouched fails the
 * test.
 */
#include "platform/text/encoding.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u16string expected;
    // GoogleTest finds this by overload and prints the case name on failure instead of the raw
    // bytes.
    friend void PrintTo(const Utf8Case& test, std::ostream* out) { *out << test.name; }
};

class Utf8Decoding : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Decoding, GivesOneReplacementPerMaximalIllFormedSubpart) {
    const Utf8Case& test = GetParam();
    EXPECT_EQ(Utf8ToUtf16(test.bytes), test.expected);
    // Validity is derived from the expected text, so a case whose input properly encodes U+FFFD
    // cannot go into this table: it would be expected to be invalid.
    const bool wellFormed = test.expected.find(u'\uFFFD') == std::u16string::npos;
    EXPECT_EQ(IsValidUtf8(test.bytes), wellFormed);
}

// Some literals are split because a hex escape swallows all hex digits after it: "\x98" followed
// by "b" in one literal would be a single escape. Cases with embedded NULs pass an explicit
// length, as the string would otherwise end at the first one. The names become test names, so they
// have to be unique and free of spaces and hyphens.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decoding,
    testing::Values(
        Utf8Case{"Ascii", "plain", u"plain"},
        Utf8Case{"TwoThreeFourByteForms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"é€😀"},
        Utf8Case{"Empty", "", u""}, Utf8Case{"StrayContinuationByte", "a\x80z", u"a\uFFFDz"},
        Utf8Case{"OverlongTwoByteForm", "\xC0\xAF", u"\uFFFD\uFFFD"},
        Utf8Case{"OverlongThreeByteForm", "\xE0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"AboveLastCodePoint", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        Utf8Case{"TruncatedAtEnd", "ok\xE2\x82", u"ok\uFFFD"},
        Utf8Case{"TruncatedBeforeAscii",
                 "\xF0\x9F\x98"
                 "b",
                 u"\uFFFDb"},
        Utf8Case{"ByteNeverUsed", "\xFF\xFE", u"\uFFFD\uFFFD"},
        // Where a run of ASCII ends and decoding takes over.
        Utf8Case{"LastAsciiThenFirstTwoByteForm", "\x7F\xC2\x80", u"\x7F\x80"},
        Utf8Case{"AsciiThenCutAtTheEnd", "abc\xE2\x82", u"abc\uFFFD"},
        Utf8Case{"OverlongNulAmidAscii", "a\xC0\x80" "b", u"a\uFFFD\uFFFDb"},
        Utf8Case{"NoncharacterAmidAscii", "a\xEF\xBF\xBF" "b", u"a\uFFFFb"},
        Utf8Case{"NulsAroundASurrogatePair", std::string("\0\xF0\x9F\x98\x80\0", 6),
                 std::u16string(u"\0\U0001F600\0", 4)},
        // The example of the Unicode standard's recommended practice.
        Utf8Case{"MixedSubparts", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                 u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Utf16ToUtf8, ReplacesUnpairedSurrogatesAndKeepsPairs) {
    EXPECT_EQ(Utf16ToUtf8(u"a\xD800z"), "a\xEF\xBF\xBDz");
    // The halves are in the wrong order, so they form no pair and each gets its own replacement.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"\xDC00\xD800")), "\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"x\xD83D")), "x\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
}

TEST(Utf16ToUtf8, AsciiRunsAroundOtherCharactersKeepTheirPlaces) {
    // The lengths are explicit because of the NUL in the middle. The 28 units become 32 bytes: é
    // and è take one byte more each, and the emoji takes four bytes for its two units.
    const std::u16string text(u"C:/Users/\u00E9l\u00E8ve/\0notes \U0001F600.txt", 28);
    const std::string bytes("C:/Users/\xC3\xA9l\xC3\xA8ve/\0notes \xF0\x9F\x98\x80.txt", 32);
    EXPECT_EQ(Utf16ToUtf8(text), bytes);
    EXPECT_EQ(Utf8ToUtf16(bytes), text);
    EXPECT_EQ(Utf8ToUtf16("ab\x80" "cd"), u"ab\uFFFDcd");
    EXPECT_EQ(Utf16ToUtf8(u"a\x7F\x80\uFFFFz"), "a\x7F\xC2\x80\xEF\xBF\xBFz");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(u"a\xDC00" "b\xD800", 4)), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
}

TEST(LittleEndianBytes, RoundTripAndDropOddTrailingByte) {
    const std::u16string text = u"A€😀";
    const std::string bytes = Utf16ToLeBytes(text);
    // The emoji is stored as the pair D83D DE00, each unit with its low byte first: 3D D8 00 DE.
    EXPECT_EQ(bytes, std::string("A\0\xAC\x20\x3D\xD8\x00\xDE", 8));
    EXPECT_EQ(LeBytesToUtf16(bytes), text);
    EXPECT_EQ(LeBytesToUtf16(std::string("A\0B", 3)), u"A");
}

TEST(Conversions, RoundTripThroughEveryForm) {
    const std::u16string text = u"Grüße „so“ – 5 € … Ÿ";
    // Starts as true so that the check below proves the call wrote false.
    bool usedDefaultChar = true;
    const std::string ansi = Utf16ToWindows1252(text, &usedDefaultChar);
    EXPECT_FALSE(usedDefaultChar);
    // Each character here is one UTF-16 unit and one Windows-1252 byte, so the sizes agree.
    EXPECT_EQ(ansi.size(), text.size());
    const std::u16string viaAnsi = Windows1252ToUtf16(ansi);
    const std::u16string viaUtf8 = Utf8ToUtf16(Utf16ToUtf8(viaAnsi));
    EXPECT_EQ(LeBytesToUtf16(Utf16ToLeBytes(viaUtf8)), text);
}

// Decoding all 256 bytes and encoding the result again shows that no two bytes share a character.
// The single checks pin both redefined bytes (0x80, 0x9F) and undefined ones (0x81, 0x9D).
TEST(Windows1252, EveryByteRoundTripsIncludingTheUndefinedFive) {
    std::string allBytes;
    for (int byte = 0; byte < 256; ++byte)
        allBytes += static_cast<char>(byte);
    const std::u16string text = Windows1252ToUtf16(allBytes);
    EXPECT_EQ(text[0x80], u'€');
    EXPECT_EQ(text[0x81], u'\u0081');
    EXPECT_EQ(text[0x9D], u'\u009D');
    EXPECT_EQ(text[0x9F], u'Ÿ');
    EXPECT_EQ(Utf16ToWindows1252(text), allBytes);
}

TEST(Windows1252, UnmappableCharactersBecomeOneQuestionMarkEach) {
    bool usedDefaultChar = false;
    // The emoji is two units but gives one question mark; the lone surrogate at the end gives one
    // as well.
    EXPECT_EQ(Utf16ToWindows1252(u"a\u0100b😀c\xD800", &usedDefaultChar), "a?b?c?");
    EXPECT_TRUE(usedDefaultChar);
    // A C1 control that 1252 redefines has no byte of its own.
    EXPECT_EQ(Utf16ToWindows1252(u"\u0080"), "?");
}

struct CodePageCase {
    const char* name;
    unsigned codePage;
    std::string bytes;
    std::u16string text;
    friend void PrintTo(const CodePageCase& test, std::ostream* out) { *out << test.name; }
};

class CodePageConversion : public testing::TestWithParam<CodePageCase> {};

// The same bytes and text are used in both directions, so a case has to be lossless and its bytes
// have to be exactly what the encoder writes, closing escape sequences included.
TEST_P(CodePageConversion, DecodesAndEncodesBothWays) {
    const CodePageCase& test = GetParam();
    std::u16string decoded = u"stale";
    ASSERT_TRUE(CodePageToUtf16(test.bytes, test.codePage, decoded));
    EXPECT_EQ(decoded, test.text);
    std::string encoded = "stale";
    bool usedDefaultChar = true;
    ASSERT_TRUE(Utf16ToCodePage(test.text, test.codePage, encoded, &usedDefaultChar));
    EXPECT_EQ(encoded, test.bytes);
    EXPECT_FALSE(usedDefaultChar);
}

// The stateful encodings (ISO-2022-JP, UTF-7, HZ) also check the switches into and out of their
// shifted modes. The HZ case adds the doubled tilde, and the UTF-16 cases give a length because
// their bytes contain NULs.
INSTANTIATE_TEST_SUITE_P(
    Table, CodePageConversion,
    testing::Values(CodePageCase{"Ansi", 0, "\x80\xE9", u"€é"},
                    CodePageCase{"Windows1252", 1252, "\x93q\x94", u"“q”"},
                    CodePageCase{"Utf8", 65001, "\xE2\x82\xAC", u"€"},
                    CodePageCase{"Utf16Le", 1200, std::string("A\0\xAC\x20", 4), u"A€"},
                    CodePageCase{"Utf16Be", 1201, std::string("\0A\x20\xAC", 4), u"A€"},
                    CodePageCase{"Cyrillic1251", 1251, "\xCF\xF0\xE8", u"При"},
                    CodePageCase{"Koi8R", 20866, "\xF0\xD2\xC9", u"При"},
                    CodePageCase{"Greek1253", 1253, "\xC5\xEB\xEB\xDC\xE4\xE1", u"Ελλάδα"},
                    CodePageCase{"Latin2", 28592,
                                 "\xA3\xF3"
                                 "d\xBC",
                                 u"Łódź"},
                    CodePageCase{"Latin9", 28605, "\xA4", u"€"},
                    CodePageCase{"Thai874", 874, "\xE4\xB7\xC2", u"ไทย"},
                    CodePageCase{"ShiftJis", 932, "\x82\xA0\x93\xFA\x96{", u"あ日本"},
                    CodePageCase{"EucJp", 51932, "\xA4\xA2\xC6\xFC\xCB\xDC", u"あ日本"},
                    CodePageCase{"Iso2022Jp", 50220, "\x1B$B$\"F|K\\\x1B(B", u"あ日本"},
                    CodePageCase{"Gbk", 936, "\xC4\xE3\xBA\xC3", u"你好"},
                    CodePageCase{"Gb18030", 54936, "\xC4\xE3\xBA\xC3\x94\x39\xFC\x36", u"你好😀"},
                    CodePageCase{"Big5", 950,
                                 "\xA7"
                                 "A\xA6n",
                                 u"你好"},
                    CodePageCase{"Korean949", 949, "\xC7\xD1\xB1\xB9", u"한국"},
                    CodePageCase{"EucKr", 51949, "\xC7\xD1\xB1\xB9", u"한국"},
                    CodePageCase{"Utf7", 65000, "Hi Mom -+Jjo--.", u"Hi Mom -☺-."},
                    CodePageCase{"Hz", 52936, "a~~b~{<:Ky2;S{#,NpJ)SZHK!#~}c",
                                 u"a~b己所不欲，勿施于人。c"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CodePageConversion, HzSoftLineBreakAndStrayBytes) {
    std::u16string text;
    // The tilde and the line end vanish together, and 0xE9 has no meaning outside GB mode, so it
    // becomes U+FFFD.
    ASSERT_TRUE(CodePageToUtf16("ab~\ncd\xE9", 52936, text));
    EXPECT_EQ(text, u"abcd\uFFFD");
}

TEST(CodePageConversion, UndecodableBytesBecomeReplacementCharacters) {
    std::u16string text;
    // 0x82 starts a two-byte character in 932, but the input ends there.
    ASSERT_TRUE(CodePageToUtf16("a\x82", 932, text));
    EXPECT_EQ(text, u"a\uFFFD");
    // 0xC3 needs a continuation byte; the parenthesis is not one, so it survives as a character of
    // its own.
    ASSERT_TRUE(CodePageToUtf16("\xC3(", 65001, text));
    EXPECT_EQ(text, u"\uFFFD(");
}

TEST(CodePageConversion, UnmappableCharactersBecomeTheDefaultCharacter) {
    std::string bytes;
    bool usedDefaultChar = false;
    ASSERT_TRUE(Utf16ToCodePage(u"日本x", 1251, bytes, &usedDefaultChar));
    EXPECT_EQ(bytes, "??x");
    EXPECT_TRUE(usedDefaultChar);
    // Reversed halves are two separate errors and give two question marks, unlike a valid pair,
    // which gives one.
    ASSERT_TRUE(Utf16ToCodePage(std::u16string(u"a\xDC00\xD800"
                                               u"b"),
                                1251, bytes));
    EXPECT_EQ(bytes, "a??b") << "unpaired surrogates";

    // The stateful encoding returns to ASCII before the default character.
    ASSERT_TRUE(Utf16ToCodePage(u"あ€", 50220, bytes, &usedDefaultChar));
    EXPECT_EQ(bytes, "\x1B$B$\"\x1B(B?");
    EXPECT_TRUE(usedDefaultChar);

    // GB2312 holds neither character, so GB mode is never entered and no "~{" appears.
    ASSERT_TRUE(Utf16ToCodePage(u"a😀€", 52936, bytes, &usedDefaultChar));
    EXPECT_EQ(bytes, "a??");

    // For UTF-8 the replacement is U+FFFD, not a question mark, yet the flag is still set.
    ASSERT_TRUE(Utf16ToCodePage(u"x\xDC00", 65001, bytes, &usedDefaultChar));
    EXPECT_EQ(bytes, "x\xEF\xBF\xBD");
    EXPECT_TRUE(usedDefaultChar);
}

// 12345 has no converter. Both outputs start filled to show that a failure empties them, while 0
// and 52936 are known although they are not in the iconv table.
TEST(CodePageConversion, UnknownCodePageFailsWithEmptyResult) {
    std::u16string text = u"stale";
    EXPECT_FALSE(CodePageToUtf16("abc", 12345, text));
    EXPECT_TRUE(text.empty());
    std::string bytes = "stale";
    EXPECT_FALSE(Utf16ToCodePage(u"abc", 12345, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_FALSE(IsKnownCodePage(12345));
    EXPECT_TRUE(IsKnownCodePage(0));
    EXPECT_TRUE(IsKnownCodePage(52936));
}

// An empty codePage means that the name is expected to be unknown.
struct CharsetCase {
    const char* name;
    std::optional<unsigned> codePage;
};

// The last rows show that a trailing space is not trimmed and that the UTF-8 bytes of "ü" are not
// folded to "u". The closing loop replaces a missing result with 12345, an unknown code page, so
// an unrecognised name fails there too.
TEST(CharsetNames, MatchIgnoringAsciiCaseOnly) {
    const CharsetCase cases[] = {
        {"utf-8", 65001},
        {"UTF-8", 65001},
        {"Utf8", 65001},
        {"us-ascii", 20127},
        {"ISO-8859-1", 28591},
        {"latin1", 28591},
        {"Windows-1252", 1252},
        {"KOI8-R", 20866},
        {"Shift_JIS", 932},
        {"GB2312", 936},
        {"gbk", 936},
        {"BIG5", 950},
        {"KS_C_5601-1987", 949},
        {"EUC-JP", 51932},
        {"ISO-2022-JP", 50220},
        {"hz-gb-2312", 52936},
        {"ISO-8859-15", 28605},
        {"", std::nullopt},
        {"utf-9", std::nullopt},
        {"utf-8 ", std::nullopt},
        {"\xC3\xBCtf-8", std::nullopt},
    };
    // EXPECT lets the loop go on after a mismatch, and the printed name tells which row failed.
    for (const CharsetCase& test : cases)
        EXPECT_EQ(CodePageFromCharsetName(test.name), test.codePage) << test.name;
    // Every name in the table leads to a code page the conversions know.
    for (const char* name :
         {"utf-7", "unicodefffe", "iso-8859-8-i", "x-mac-ce", "csiso2022kr", "euc-cn"})
        EXPECT_TRUE(IsKnownCodePage(CodePageFromCharsetName(name).value_or(12345))) << name;
}

} // namespace
} // namespace platform
