/*
 * Checks both range conversions and the single-sequence test against tables of good, cut and
 * ill-formed input. For the conversions the stopping position matters as much as the text, since
 * callers resume from it, so each case compares result, consumed source units and converted
 * output.
 */
#include "tessaro/toolbox/utf_converter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// What one call did: its result, the bytes it moved past and the units it wrote.
struct Utf8RangeOutcome {
    ConversionResult result;
    std::size_t sourceConsumed;
    std::u16string converted;
};

// Gives the conversion a target of exactly targetSize units, so a case can make it run full at a
// chosen point.
Utf8RangeOutcome ConvertUtf8(const std::string& source, std::size_t targetSize,
                             ConversionMode mode) {
    std::u16string target(targetSize, u'\0');
    const char* sourceStart = source.data();
    char16_t* targetStart = target.data();
    const ConversionResult result =
        Utf8RangeToUtf16(sourceStart, source.data() + source.size(), targetStart,
                         target.data() + target.size(), mode);
    // The moved start marks the end of the output; cutting there drops the unused zero units
    // before comparing.
    target.resize(targetStart - target.data());
    return {result, static_cast<std::size_t>(sourceStart - source.data()), target};
}

// The expected outcome has the same type as the helper's answer, so the two are compared field by
// field.
struct Utf8RangeCase {
    const char* name;
    std::string source;
    std::size_t targetSize;
    ConversionMode mode;
    Utf8RangeOutcome expected;
};

TEST(Utf8RangeToUtf16, StopsAtTheFirstUnconvertedPosition) {
    // The first case reads 1 + 2 + 4 = 7 bytes and writes 1 + 1 + 2 units. In lenient mode C0 AF
    // gives two U+FFFD, as neither byte can belong to a sequence, while E2 82 before "b" is one
    // broken start and gives a single one. A sequence cut by the end is left waiting even in
    // lenient mode. With room for 2 units, "a" leaves 1, too few for a pair, so the source stops
    // at 1.
    const Utf8RangeCase cases[] = {
        {"all converted",
         "a\xC3\xA9\xF0\x9F\x98\x80",
         8,
         StrictConversion,
         {ConversionOk, 7, u"aé😀"}},
        {"ends inside a sequence", "ab\xE2\x82", 8, StrictConversion, {SourceExhausted, 2, u"ab"}},
        {"ends inside a sequence, lenient",
         "ab\xF0\x9F\x98",
         8,
         LenientConversion,
         {SourceExhausted, 2, u"ab"}},
        {"overlong form",
         "a\xC0\xAF"
         "b",
         8,
         StrictConversion,
         {SourceIllegal, 1, u"a"}},
        {"overlong form, lenient",
         "a\xC0\xAF"
         "b",
         8,
         LenientConversion,
         {ConversionOk, 4, u"a\uFFFD\uFFFDb"}},
        {"encoded surrogate", "\xED\xA0\x80", 8, StrictConversion, {SourceIllegal, 0, u""}},
        {"above the last code point",
         "x\xF4\x90\x80\x80",
         8,
         StrictConversion,
         {SourceIllegal, 1, u"x"}},
        {"bad byte before the end",
         "a\xE2\x82"
         "b",
         8,
         LenientConversion,
         {ConversionOk, 4, u"a\uFFFDb"}},
        {"stray continuation at the end", "a\x80", 8, StrictConversion, {SourceIllegal, 1, u"a"}},
        {"target full", "abc", 2, StrictConversion, {TargetExhausted, 2, u"ab"}},
        {"no room for a pair",
         "a\xF0\x9F\x98\x80",
         2,
         StrictConversion,
         {TargetExhausted, 1, u"a"}},
        {"empty", "", 0, StrictConversion, {ConversionOk, 0, u""}},
    };
    for (const Utf8RangeCase& test : cases) {
        const Utf8RangeOutcome outcome = ConvertUtf8(test.source, test.targetSize, test.mode);
        EXPECT_EQ(outcome.result, test.expected.result) << test.name;
        EXPECT_EQ(outcome.sourceConsumed, test.expected.sourceConsumed) << test.name;
        EXPECT_EQ(outcome.converted, test.expected.converted) << test.name;
    }
}

// Feeds one text in two pieces with the same two positions, as a caller reading in chunks would.
TEST(Utf8RangeToUtf16, ResumesWhereItStopped) {
    const std::string text = "x\xE2\x82\xAC y";
    std::u16string target(8, u'\0');
    char16_t* targetStart = target.data();
    const char* sourceStart = text.data();
    // The first chunk cuts the euro sign in two.
    EXPECT_EQ(Utf8RangeToUtf16(sourceStart, text.data() + 3, targetStart, target.data() + 8,
                               StrictConversion),
              SourceExhausted);
    // Only "x" was taken; the two bytes of the unfinished sequence must be offered again together
    // with the third.
    EXPECT_EQ(sourceStart, text.data() + 1);
    // targetStart is not reset, so the second call writes behind the "x" of the first.
    EXPECT_EQ(Utf8RangeToUtf16(sourceStart, text.data() + text.size(), targetStart,
                               target.data() + 8, StrictConversion),
              ConversionOk);
    target.resize(targetStart - target.data());
    EXPECT_EQ(target, u"x€ y");
}

// Here sourceConsumed counts UTF-16 units, so a surrogate pair counts as two, while targetSize
// counts bytes.
struct Utf16RangeCase {
    const char* name;
    std::u16string source;
    std::size_t targetSize;
    ConversionMode mode;
    ConversionResult result;
    std::size_t sourceConsumed;
    std::string converted;
};

TEST(Utf16RangeToUtf8, StopsAtTheFirstUnconvertedPosition) {
    // A high surrogate at the very end waits for more source, but one followed by "z" is illegal
    // at once. With 4 bytes of room "a" leaves 3, one short for the emoji, so nothing of it is
    // written. Two euro signs need 3 + 3 bytes and fill the target of 6 exactly, which still
    // counts as success.
    const Utf16RangeCase cases[] = {
        {"pair becomes four bytes", u"a😀", 8, StrictConversion, ConversionOk, 3,
         "a\xF0\x9F\x98\x80"},
        {"ends inside a pair", std::u16string(u"ab\xD83D"), 8, StrictConversion, SourceExhausted, 2,
         "ab"},
        {"lone low surrogate", std::u16string(u"a\xDE00z"), 8, StrictConversion, SourceIllegal, 1,
         "a"},
        {"lone low surrogate, lenient", std::u16string(u"a\xDE00z"), 8, LenientConversion,
         ConversionOk, 3, "a\xEF\xBF\xBDz"},
        {"high surrogate without low", std::u16string(u"\xD83Dz"), 8, StrictConversion,
         SourceIllegal, 0, ""},
        {"target full", u"a😀", 4, StrictConversion, TargetExhausted, 1, "a"},
        {"three-byte forms", u"€€", 6, StrictConversion, ConversionOk, 2,
         "\xE2\x82\xAC\xE2\x82\xAC"},
    };
    for (const Utf16RangeCase& test : cases) {
        // The target is sized to the case, so the conversion sees its end exactly where the case
        // wants it.
        std::string target(test.targetSize, '\0');
        const char16_t* sourceStart = test.source.data();
        char* targetStart = target.data();
        const ConversionResult result =
            Utf16RangeToUtf8(sourceStart, test.source.data() + test.source.size(), targetStart,
                             target.data() + target.size(), test.mode);
        // Cuts the target to the bytes written, as a stopped conversion leaves zero bytes behind
        // them.
        target.resize(targetStart - target.data());
        EXPECT_EQ(result, test.result) << test.name;
        EXPECT_EQ(std::size_t(sourceStart - test.source.data()), test.sourceConsumed) << test.name;
        EXPECT_EQ(target, test.converted) << test.name;
    }
}

TEST(CheckUtf8Sequence, AcceptsExactlyOneWellFormedSequence) {
    // EF BF BF is U+FFFF and F4 8F BF BF is U+10FFFF, the last values of the three-byte and
    // four-byte forms. E0 9F 80 is overlong, ED A0 80 encodes a surrogate and F4 90 80 80 lies
    // past the last code point. The five-byte form already fails on its length, and the empty
    // string on its length of 0.
    const struct {
        std::string bytes;
        bool legal;
    } cases[] = {
        {"A", true},
        {"\xC3\xA9", true},
        {"\xEF\xBF\xBF", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xC0\xAF", false},
        {"\xE0\x9F\x80", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xC3", false},
        {"\x80", false},
        {"\xC3\xA9"
         "A",
         false},
        {"", false},
        {"\xF8\x88\x80\x80\x80", false},
    };
    for (const auto& test : cases)
        EXPECT_EQ(CheckUtf8Sequence(test.bytes.data(), test.bytes.size()), test.legal)
            << test.bytes.size();
}

} // namespace
