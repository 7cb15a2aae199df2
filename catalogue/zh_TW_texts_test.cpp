// The Traditional Chinese catalogue: its texts as the Traditional Chinese description gives
// them, its rules of writing, and its lookup.

#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "catalogue/placeholders/catalogue_placeholders.h"
#include "catalogue/test_support/language_texts.h"
#include "catalogue/test_support/text_counts.h"
#include "platform/text/format.h"

namespace {

using catalogue_test::CountOccurrences;
using catalogue_test::ListedIdsOfFourTables;
using catalogue_test::HoldsChineseCharacters;
using catalogue_test::QuotedText;

// The range is the main block of Chinese characters. Characters in extension blocks fall outside
// it and would count as neither Chinese nor wide.
bool IsChinese(char16_t c) { return c >= 0x4E00 && c <= 0x9FFF; }
// Covers Chinese punctuation such as U+300C and U+3002 and the full-width forms such as the comma
// U+FF0C. It does not overlap IsChinese, so a character has at most one of the two kinds.
bool IsFullWidthMark(char16_t c) { return (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF); }
bool IsWide(char16_t c) { return IsChinese(c) || IsFullWidthMark(c); }
// A percent sign counts at both ends of a run because placeholders begin and end with one. A
// closing bracket and the trade mark signs can only end a run, an opening bracket can only start
// one.
bool EndsLatinRun(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'%' ||
           c == u')' || c == u'\u2122' || c == u'\u00AE';
}
bool StartsLatinRun(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'%' ||
           c == u'(';
}

// The blanks the four rules of writing ask for between two characters, or -1 where the
// rules leave the blanks to the wording.
int RequiredBlanks(char16_t left, char16_t right) {
    if (IsWide(left) && IsWide(right))
        return 0;
    // Text 0x233 shows this case, with two blanks between its last Chinese character and
    // %PRODUCTNAME%; the way back from Latin to Chinese takes only one.
    if (IsChinese(left) && StartsLatinRun(right))
        return 2;
    if (IsFullWidthMark(left) && StartsLatinRun(right))
        return 1;
    if (EndsLatinRun(left) && IsChinese(right))
        return 1;
    if (EndsLatinRun(left) && IsFullWidthMark(right))
        return 0;
    if (IsWide(left) && right == u'\r')
        return 1;
    // Pairs such as two Latin letters, or a Chinese character before an ASCII colon, fall in no
    // class above and may have any number of blanks.
    return -1;
}

// The first place where the text breaks a rule, or npos.
std::size_t FirstBlankFault(const std::u16string& text) {
    // Leading blanks are not judged. An empty text, or one of blanks only, has no character to
    // start from and counts as following the rules.
    std::size_t at = text.find_first_not_of(u' ');
    while (at != std::u16string::npos && at < text.size()) {
        const std::size_t next = text.find_first_not_of(u' ', at + 1);
        // Counts the blanks between this character and the next one, or the end. In text 0x1122,
        // eight characters long, the first character is at 0 and the percent sign at 3, so 3 - 0 -
        // 1 gives the required 2; the last character is at 6, so 8 - 6 - 1 gives 1.
        const int blanks = static_cast<int>((next == std::u16string::npos ? text.size() : next) - at - 1);
        if (next == std::u16string::npos) {
            // A text that ends in a wide character must close with exactly one blank, any other
            // with none, so "..." at the end of text 0x3 has nothing after it.
            if (IsWide(text[at]) && blanks != 1)
                return at;
            if (!IsWide(text[at]) && blanks != 0)
                return at;
            return std::u16string::npos;
        }
        const int required = text[at] == u'\n' ? -1 : RequiredBlanks(text[at], text[next]);
        // A negative result means no rule applies; only a real requirement can mark a fault.
        if (required >= 0 && required != blanks)
            return at;
        at = next;
    }
    return std::u16string::npos;
}

// Every whole text the Traditional Chinese description quotes, blanks as stored.
const QuotedText kChineseTraditionalQuotedTexts[] = {
    {0x3, u"\u65B0\u589E\u6210\u54E1..."},
    {0x7, u"%PRODUCTNAME%"},
    {0x11, u"\u4E0A\u4E00\u6B65 "},
    {0x14, u"\u91CD\u65B0\u6574\u7406 "},
    {0x22, u"\u60A8\u78BA\u5B9A\u8981\u522A\u9664\u9019\u4E9B\u9805\u76EE\uFF1F "},
    {0x39, u"\u8F38\u5165\u65B0\u7684\u8CC7\u6599\u593E\u540D\u7A31 :"},
    {0x233, u"\u986F\u793A  %PRODUCTNAME%"},
    {0x1122, u"\u6BCF  %d \u5929 "},
    {0x1254, u"\u6700\u5927\u5316\u8996\u7A97 "},
};

TEST(ChineseTraditionalTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(GetRawCatalogueText_zh_TW, kChineseTraditionalQuotedTexts);
    // The shortest texts hold one Chinese character and a blank.
    EXPECT_EQ(GetRawCatalogueText_zh_TW(0x236).size(), 2u);
}

TEST(ChineseTraditionalTexts, IdSetIsTheListedOne) {
    catalogue_test::ExpectTextsForExactly(GetRawCatalogueText_zh_TW, GetCatalogueText_zh_TW,
                                          ListedIdsOfFourTables());
}

TEST(ChineseTraditionalTexts, ThirtyTextsStayInEnglishAndTheRestHoldChinese) {
    const std::set<std::uint32_t> english = {
        0x7,   0x392, 0x612, 0x1126, 0x1188, 0x646, 0x170, 0x247, 0x253, 0x598,  0x654,  0x714,  0x29,   0x129,  0x135,
        0x193, 0x210, 0x211, 0x237,  0x280,  0x281, 0x282, 0x294, 0x323, 0x331,  0x354,  0x633,  0x1204, 0x1244, 0x1251,
    };
    // The size guards against an id written twice in the list, which the set would otherwise hide.
    EXPECT_EQ(english.size(), 30u);
    std::size_t chinese = 0;
    for (std::uint32_t id : ListedIdsOfFourTables()) {
        const std::u16string text = GetRawCatalogueText_zh_TW(id);
        EXPECT_EQ(text == EnglishCatalogueTable(id), english.contains(id)) << std::hex << id;
        // Counted over the whole list, so a text that is neither English nor Chinese passes the
        // check above and shows only as a lower total, without its id.
        chinese += HoldsChineseCharacters(text) ? 1 : 0;
    }
    EXPECT_EQ(chinese, 822u);
    // The Turkish test asks for the same length of this id, so a change to the text touches both
    // tests.
    EXPECT_EQ(GetRawCatalogueText_zh_TW(0x1181).size(), 7152u);
    EXPECT_EQ(GetRawCatalogueText_zh_TW(0x1244).size(), 16976u);
}

TEST(ChineseTraditionalTexts, ChineseTextsFollowTheBlankRules) {
    for (std::uint32_t id : ListedIdsOfFourTables()) {
        const std::u16string text = GetRawCatalogueText_zh_TW(id);
        // The ideographic space is looked for separately and in the English texts too.
        // FirstBlankFault takes only the ASCII blank as a blank and would treat U+3000 as a
        // full-width mark.
        EXPECT_EQ(text.find(u'\u3000'), std::u16string::npos) << std::hex << id;
        if (!HoldsChineseCharacters(text))
            continue;
        EXPECT_EQ(FirstBlankFault(text), std::u16string::npos) << std::hex << id;
    }
    // The caller adds its own blank after the words that begin a copy's name.
    EXPECT_TRUE(GetRawCatalogueText_zh_TW(0x209).ends_with(u" "));
    // These must end in a blank in the Turkish and Simplified Chinese catalogues as well, where
    // the last two appear as 4649 and 4656.
    for (std::uint32_t id : {0x271u, 0x273u, 0x275u, 0x1229u, 0x1230u})
        EXPECT_TRUE(GetRawCatalogueText_zh_TW(id).ends_with(u" ")) << std::hex << id;
    EXPECT_FALSE(GetRawCatalogueText_zh_TW(0x3).ends_with(u" "));
}

TEST(ChineseTraditionalTexts, PlaceholdersAndConversions) {
    static const std::u16string kTokens[] = {u"%PRODUCTNAME%", u"%KEYNAME%", u"%CUSTOMERNAME%",
                                             u"%DATASOURCE%"};
    std::size_t product = 0;
    for (std::uint32_t id : ListedIdsOfFourTables()) {
        // No id is left out here, unlike in the Turkish test, which makes an exception for 0x507.
        for (const std::u16string& token : kTokens)
            EXPECT_EQ(CountOccurrences(GetRawCatalogueText_zh_TW(id), token),
                      CountOccurrences(EnglishCatalogueTable(id), token))
                << std::hex << id;
        // Adds up occurrences rather than texts, so a text that names the product three times adds
        // 3 to the 110.
        product += CountOccurrences(GetRawCatalogueText_zh_TW(id), u"%PRODUCTNAME%");
    }
    EXPECT_EQ(product, 110u);
    // One blank follows the opening mark, as the rules ask, but none stands between the
    // placeholder and Data, since together they form one name.
    for (std::uint32_t id : {0x73u, 0x513u})
        EXPECT_NE(GetRawCatalogueText_zh_TW(id).find(u"\u300C %PRODUCTNAME%Data\u300D"), std::u16string::npos)
            << std::hex << id;
    EXPECT_TRUE(GetRawCatalogueText_zh_TW(0x335).starts_with(u"% "));
    EXPECT_EQ(platform::Format(GetRawCatalogueText_zh_TW(0x229), 12, 3),
              u"12 \u500B\u9805\u76EE\uFF0C 3 \u500B\u672A\u8B80\u53D6\u3002 ");
    // The server name comes before the number in the argument list, so the conversions must keep
    // that order. The percent sign after 42 has to survive formatting.
    EXPECT_NE(platform::Format(GetRawCatalogueText_zh_TW(0x316), u"pop.example.org", 42).find(u"pop.example.org"),
              std::u16string::npos);
    EXPECT_NE(platform::Format(GetRawCatalogueText_zh_TW(0x316), u"pop.example.org", 42).find(u" : 42%\u3002"),
              std::u16string::npos);
}

TEST(ChineseTraditionalTexts, LicenceAgreementAndRightsNotice) {
    const std::u16string licence = GetRawCatalogueText_zh_TW(0x377);
    EXPECT_EQ(CountOccurrences(licence, u"%PRODUCTNAME%"), 2u);
    // The two bounds together accept 2701 to 3399 characters, which leaves room for small edits
    // but catches a text cut short or stored twice.
    EXPECT_GT(licence.size(), 2700u);
    EXPECT_LT(licence.size(), 3400u);
    const std::u16string notice = GetRawCatalogueText_zh_TW(0x393);
    EXPECT_TRUE(notice.starts_with(u"Copyright \u00A9 2004-2010 Tolvane "));
    EXPECT_TRUE(HoldsChineseCharacters(notice));
}

using ChineseTraditionalLookup = catalogue_test::FilledPlaceholders;

TEST_F(ChineseTraditionalLookup, FillsEveryOccurrence) {
    EXPECT_EQ(GetCatalogueText_zh_TW(0x7), u"Tessaro Sync");
    // Filling must leave both blanks before the placeholder in place.
    EXPECT_EQ(GetCatalogueText_zh_TW(0x233), u"\u986F\u793A  Tessaro Sync");
    catalogue_test::ExpectEveryOccurrenceFilled(GetCatalogueText_zh_TW, {
        {0x61, u"Outlook\u00AE", 4},
        {0x62, u"Tessaro Sync", 3},
        {0x645, u"Tessaro Sync", 3},
        {0x102, u"Brightel", 2},
        {0x377, u"Tessaro Sync\u2122", 2},
    });
}

TEST_F(ChineseTraditionalLookup, DataFolderTextHasNoPercentSignLeft) {
    // With the product name filled in three times, no percent sign remains, so Format without
    // arguments has to give the text back unchanged.
    const std::u16string text = GetCatalogueText_zh_TW(0x513);
    EXPECT_EQ(text.find(u'%'), std::u16string::npos);
    EXPECT_EQ(CountOccurrences(text, u"Tessaro Sync"), 3u);
    EXPECT_NE(text.find(u"Tessaro SyncData"), std::u16string::npos);
    EXPECT_EQ(platform::Format(text), text);
}

TEST_F(ChineseTraditionalLookup, EmptyAndOrderedValues) {
    // The rules put two blanks before a placeholder that follows Chinese and one after it, so an
    // empty customer name leaves three in a row.
    SetCataloguePlaceholderValues(u"", u"Tessaro Sync", u"Outlook", u"Key Drive");
    EXPECT_EQ(CountOccurrences(GetCatalogueText_zh_TW(0x102), u"\u60A8\u7684   \u5916"), 1u);

    // Both values carry %KEYNAME%, with different results. The product step comes before the key
    // name step, so its copy is filled; the customer step comes after it, so its copy stays in the
    // text.
    SetCataloguePlaceholderValues(u"%KEYNAME%", u"Tessaro %KEYNAME%", u"Outlook", u"Key Drive");
    const std::u16string database = GetCatalogueText_zh_TW(0x49);
    EXPECT_TRUE(database.starts_with(u"Tessaro Key Drive\u2122 "));
    EXPECT_NE(database.find(u"%KEYNAME% Key Drive"), std::u16string::npos);

    SetCataloguePlaceholderValues(u"Brightel", u"%PRODUCTNAME%", u"Outlook", u"Key Drive");
    EXPECT_EQ(GetCatalogueText_zh_TW(0x7), u"%PRODUCTNAME%");
    // Conversions look much like placeholders but belong to the caller, so the lookup must hand
    // back %s and both %d untouched.
    EXPECT_NE(GetCatalogueText_zh_TW(0x27).find(u"%s"), std::u16string::npos);
    EXPECT_EQ(CountOccurrences(GetCatalogueText_zh_TW(0x527), u"%d"), 2u);

    // Only the data source changes here; the blank before the Chinese word and the one that closes
    // the text stay as stored.
    SetDataSourceName(u"Exchange");
    for (std::int32_t reserved : {0, 1, -1})
        EXPECT_EQ(GetCatalogueText_zh_TW(0x460, reserved), u"Exchange \u8CC7\u6599 ");
}

} // namespace
