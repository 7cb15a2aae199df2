/*
 * Checks the two converters against literal pairs that cover one- to four-byte UTF-8 sequences,
 * and the scan for lone surrogates against texts built unit by unit. Malformed input has to come
 * back as exactly three question marks, with nothing kept of the part that was valid. The scan is
 * tried at every position of short texts, so a miss where one block of units meets the next would
 * show.
 */
#include "kessaro_adapter/tools/string_conversion.h"

#include <gtest/gtest.h>

namespace tvn::tools {
namespace {

struct RoundTrip {
    std::u16string wide;
    std::string utf8;
};

TEST(StringConversion, ConvertsBothWaysAcrossAllEncodingLengths) {
    const RoundTrip cases[] = {
        {u"", ""},
        {u"plain", "plain"},
        {u"\u00e9", "\xc3\xa9"},
        {u"\u20ac", "\xe2\x82\xac"},
        {u"\U0001F600", "\xf0\x9f\x98\x80"},
    };
    for (const RoundTrip& c : cases) {
        EXPECT_EQ(toUtf8(c.wide), c.utf8);
        EXPECT_EQ(fromUtf8(c.utf8), c.wide);
    }
}

TEST(StringConversion, InvalidInputGivesQuestionMarks) {
    EXPECT_EQ(toUtf8(std::u16string(1, char16_t(0xD800))), "???");
    EXPECT_EQ(toUtf8(u"a" + std::u16string(1, char16_t(0xDC00))), "???");
    // In order: a lead byte with nothing after it, a byte UTF-8 never uses, an overlong slash, an
    // encoded surrogate (U+D800), and U+110000, one past the last code point.
    const std::string badUtf8[] = {"\xc3", "\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80"};
    for (const std::string& bytes : badUtf8)
        EXPECT_EQ(fromUtf8(bytes), u"???") << bytes;
}

TEST(StringConversion, OnlyPairedSurrogatesAreValidUtf16) {
    const struct {
        std::u16string text;
        bool valid;
    } cases[] = {
        {u"", true},
        {u"C:/plain/\u00e9\u20ac", true},
        {u"a/\U0001F600/b\U0001F600", true},
        {u"a/" + std::u16string(1, char16_t(0xD83D)), false},
        {u"a/\U0001F600" + std::u16string(1, char16_t(0xDE00)), false},
        {u"a/" + std::u16string(1, char16_t(0xD83D)) + u"x", false},
        {u"\U0001F600" + std::u16string(1, char16_t(0xDBFF)) + u"\U0001F600", false},
        // Units that or-ed together reach the surrogates, none of them one.
        {u"\u4e00\u9000", true},
        {u"C:/\u4e00/\u9000/\uffff", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isValidUtf16(c.text), c.valid) << toUtf8(c.text);
}

TEST(StringConversion, ALoneSurrogateIsFoundWhereverItStands) {
    // Every place of texts of every length up to a few words of four units.
    for (std::size_t length = 1; length <= 13; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            // The first and last unit of the high half and of the low half.
            for (const char16_t lone : {char16_t(0xD800), char16_t(0xDBFF), char16_t(0xDC00),
                                        char16_t(0xDFFF)}) {
                std::u16string text(length, u'a');
                text[at] = lone;
                EXPECT_FALSE(isValidUtf16(text)) << length << " " << at << " " << int(lone);
            }
            // U+D7FF is the last unit below the surrogates, so a bound set one too low would
            // refuse it.
            std::u16string text(length, u'a');
            text[at] = char16_t(0xD7FF);
            EXPECT_TRUE(isValidUtf16(text)) << length << " " << at;
        }
    }
}

} // namespace
} // namespace tvn::tools
