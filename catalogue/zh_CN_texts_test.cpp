// The Simplified Chinese catalogue: its texts as the Chinese description gives them, and its lookup.

#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "catalogue/placeholders/catalogue_placeholders.h"
#include "catalogue/test_support/language_texts.h"
#include "catalogue/test_support/text_counts.h"
#include "platform/text/format.h"

namespace {

using catalogue_test::CountOccurrences;
using catalogue_test::IdsIn;
using catalogue_test::IsCatalogueId;
using catalogue_test::HoldsChineseCharacters;
using catalogue_test::QuotedText;

// 0x1254 is 4692 in decimal. Ids in this file are decimal values of numbers read as hexadecimal,
// so 41 here is 0x29 in the other language tests.
constexpr std::uint32_t kHighestId = catalogue_test::kHighestCatalogueId;

// Every whole text the Chinese description quotes (ids in decimal, as it gives them).
const QuotedText kChineseSimplifiedQuotedTexts[] = {
    {3, u"\u6DFB\u52A0\u65B0\u6210\u5458..."},
    {7, u"%PRODUCTNAME%"},
    {41, u"MyProfile"},
    {579, u"%PRODUCTNAME% \u6B63\u5728\u63D0\u53D6\u4E66\u7B7E\uFF0C\u8BF7\u7A0D\u5019..."},
    {581, u"\u6587\u4EF6\u540D :"},
    {1399, u"\u56DE\u590D :"},
    {1905, u"Afghanistan"},
    {4228, u"Western Australia"},
    {4356, u"%s \u662F\u5B9A\u671F\u7EA6\u4F1A\u3002\u53EA\u6253\u5F00\u672C\u6B21\u4E8B\u4EF6\u8FD8\u662F\u6253"
           u"\u5F00\u6240\u6709\u4E8B\u4EF6 ?"},
    {4374, u"\u6301\u7EED\u65F6\u95F4 :"},
    {4406, u"\u6B63\u5728\u5904\u7406\uFF0C\u8BF7\u7A0D\u5019..."},
    {4407, u"\u6B63\u5728\u53D6\u6D88..."},
    {4468, u"\u6B63\u5728\u521D\u59CB\u5316\u5907\u4EFD..."},
    {4657, u"\u6B63\u5728\u4E0B\u8F7D..."},
};

// Ids without hexadecimal notation reach the same kind of lookup: 4692 and 0x1254 are one value,
// so only the way of writing differs from the other tests.
TEST(ChineseSimplifiedTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(LoadChineseSimplifiedRawString, kChineseSimplifiedQuotedTexts);
}

// Reading the digits of each id as a decimal number gives 0 to 1254, which is why the full set has
// 1255 members, 0 included.
TEST(ChineseSimplifiedTexts, EveryCatalogueIdHasATextAndNothingElse) {
    const std::set<std::uint32_t> all = catalogue_test::AllCatalogueIds();
    EXPECT_EQ(all.size(), 1255u);
    catalogue_test::ExpectTextsForExactly(LoadChineseSimplifiedRawString, LoadChineseSimplifiedString, all);
    EXPECT_TRUE(LoadChineseSimplifiedRawString(0).starts_with(u"%PRODUCTNAME% "));
    EXPECT_EQ(LoadChineseSimplifiedRawString(4692), u"\u6700\u5927\u5316\u7A97\u53E3");
}

TEST(ChineseSimplifiedTexts, ExactlyTheListedTextsStayInEnglishAndTheRestIsChinese) {
    // 1905 is 0x771 and 4228 is 0x1084. Between them only numbers whose hexadecimal digits are all
    // 0-9 count, 771 to 1084 when read as decimal, so the range gives 314 ids.
    std::set<std::uint32_t> english = IdsIn({{1905, 4228}});
    english.insert({4676, 4689, 7, 914, 368, 583, 595, 1432, 1812, 1554, 1587, 1606, 4390, 4488});
    english.insert({41, 297, 309, 403, 528, 529, 567, 640, 641, 642, 660, 803, 817, 852, 4612});
    // 314 from the range plus 14 and 15 single ids make 343. An id listed twice, or one already
    // inside the range, would lower the size.
    EXPECT_EQ(english.size(), 343u);
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        // Most plain integers in this loop that are skipped have a digit from A to F; 10, for
        // example, is 0xA and no id.
        if (!IsCatalogueId(id))
            continue;
        const std::u16string text = LoadChineseSimplifiedRawString(id);
        // This pair divides the catalogue in two: a listed text equals the English one and holds
        // no Chinese character, any other differs from it and holds some. A text left half way,
        // changed but without Chinese, fails the second check.
        EXPECT_EQ(text == EnglishCatalogueTable(id), english.contains(id)) << id;
        EXPECT_EQ(HoldsChineseCharacters(text), !english.contains(id)) << id;
    }
}

TEST(ChineseSimplifiedTexts, EachTextHoldsThePlaceholdersOfItsEnglishText) {
    static const std::u16string kTokens[] = {u"%PRODUCTNAME%", u"%KEYNAME%", u"%CUSTOMERNAME%",
                                             u"%DATASOURCE%"};
    std::size_t naming = 0;
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        if (!IsCatalogueId(id))
            continue;
        const std::u16string text = LoadChineseSimplifiedRawString(id);
        for (const std::u16string& token : kTokens) {
            // Only presence is compared here, so a translation may name the product more or less
            // often than the English text, as long as both name it or neither does.
            EXPECT_EQ(CountOccurrences(text, token) > 0,
                      CountOccurrences(EnglishCatalogueTable(id), token) > 0)
                << id;
        }
        // This adds one for each text that names the product, however often it does, so 92 is a
        // number of texts and not of occurrences.
        naming += CountOccurrences(text, u"%PRODUCTNAME%") > 0 ? 1 : 0;
    }
    EXPECT_EQ(naming, 92u);
    EXPECT_EQ(CountOccurrences(LoadChineseSimplifiedRawString(100), u"%PRODUCTNAME%"), 2u);
    // The trade mark signs are stored directly after the placeholder, so they follow whatever
    // value is filled in and do not belong in the value.
    for (std::uint32_t id : {785u, 786u}) {
        EXPECT_NE(LoadChineseSimplifiedRawString(id).find(u"%PRODUCTNAME%\u2122"), std::u16string::npos);
        EXPECT_NE(LoadChineseSimplifiedRawString(id).find(u"%DATASOURCE%\u00AE"), std::u16string::npos);
    }
}

TEST(ChineseSimplifiedTexts, PunctuationAndPrefixTexts) {
    // The Traditional Chinese text with this id, 0x335, begins with a percent sign; this one must
    // hold none.
    EXPECT_EQ(LoadChineseSimplifiedRawString(821).find(u'%'), std::u16string::npos);
    // The ending is the single character U+2026, unlike the three full stops that close quoted
    // texts such as 4657.
    EXPECT_TRUE(LoadChineseSimplifiedRawString(4617).ends_with(u"\u2026"));
    EXPECT_NE(LoadChineseSimplifiedRawString(99).find(u"\u201C\u9009\u9879\u201D"), std::u16string::npos);
    // These use the full-width colon, while quoted texts such as 581 use a blank and an ASCII
    // colon, so the two forms must not be made uniform.
    for (std::uint32_t id : {776u, 777u, 1542u, 1641u, 4248u})
        EXPECT_NE(LoadChineseSimplifiedRawString(id).find(u'\uFF1A'), std::u16string::npos) << id;
    for (std::uint32_t id : {625u, 627u, 629u, 4649u, 4656u})
        EXPECT_TRUE(LoadChineseSimplifiedRawString(id).ends_with(u" ")) << id;
    // The doubled backslashes stand for backslashes in the text itself: it holds the eight visible
    // characters \n\r\n\r, not line breaks.
    EXPECT_NE(LoadChineseSimplifiedRawString(4473).find(u"\\n\\r\\n\\r"), std::u16string::npos);
}

TEST(ChineseSimplifiedTexts, LegalTexts) {
    const std::u16string licence = LoadChineseSimplifiedRawString(887);
    // The size is cast to a signed type before the subtraction, since an unsigned 2900 - 3000
    // would wrap to a huge number. Sizes from 2701 to 3299 pass.
    EXPECT_LT(std::abs(static_cast<long>(licence.size()) - 3000L), 300L) << licence.size();
    EXPECT_EQ(CountOccurrences(licence, u"%PRODUCTNAME%"), 2u);
    EXPECT_NE(licence.find(u'\t'), std::u16string::npos);

    // The online licence is written in traditional characters.
    const std::u16string online = LoadChineseSimplifiedRawString(4481);
    EXPECT_LT(std::abs(static_cast<long>(online.size()) - 2200L), 220L) << online.size();
    EXPECT_NE(online.find(u"\u8CC7\u6599"), std::u16string::npos);  // data, traditional
    EXPECT_EQ(online.find(u"\u6570\u636E"), std::u16string::npos);  // data, simplified
    // This percent sign belongs to the wording and is neither a placeholder nor a conversion.
    EXPECT_EQ(CountOccurrences(online, u"99% "), 1u);

    EXPECT_EQ(LoadChineseSimplifiedRawString(4676), EnglishCatalogueTable(4676));
    EXPECT_EQ(LoadChineseSimplifiedRawString(4689), EnglishCatalogueTable(4689));
    // The loop does not skip numbers that are no ids, so the lookup must also return a result
    // without a tab for those.
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        if (id == 887 || id == 4689)
            continue;
        EXPECT_EQ(LoadChineseSimplifiedRawString(id).find(u'\t'), std::u16string::npos) << id;
    }
}

using ChineseSimplifiedLookup = catalogue_test::FilledPlaceholders;

TEST_F(ChineseSimplifiedLookup, FillsEveryOccurrence) {
    EXPECT_EQ(LoadChineseSimplifiedString(7), u"Tessaro Sync");
    EXPECT_EQ(LoadChineseSimplifiedString(914), u"Tessaro Sync\u2122");
    // Each entry gives the id, the filled value to look for and how often it must occur; the trade
    // mark sign in some values comes from the stored text.
    catalogue_test::ExpectEveryOccurrenceFilled(LoadChineseSimplifiedString, {
        {6, u"Tessaro Sync", 2},
        {100, u"Tessaro Sync", 2},
        {97, u"Outlook\u00AE", 4},
        {258, u"Brightel", 2},
        {887, u"Tessaro Sync\u2122", 2},
    });
    for (std::uint32_t id : {3u, 4692u})
        EXPECT_EQ(LoadChineseSimplifiedString(id), LoadChineseSimplifiedRawString(id)) << id;
}

TEST_F(ChineseSimplifiedLookup, ListOrderDecidesWhatLaterStepsFill) {
    // Which steps run depends on the text. The product value brings a data source placeholder into
    // both texts, but it is filled only in text 9 and stays as it is in text 0.
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro %DATASOURCE%", u"Outlook", u"Key Drive");
    EXPECT_NE(LoadChineseSimplifiedString(9).find(u"Tessaro Outlook"), std::u16string::npos);
    EXPECT_TRUE(LoadChineseSimplifiedString(0).starts_with(u"Tessaro %DATASOURCE% "));

    // The blanks on either side of the key name placeholder both stay when its value is empty,
    // which leaves two in a row after Brightel.
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro Sync", u"Outlook", u"");
    EXPECT_NE(LoadChineseSimplifiedString(73).find(u"Brightel  "), std::u16string::npos);
}

TEST_F(ChineseSimplifiedLookup, ChangedDataSourceShowsInTheNextCall) {
    const std::u16string options = u" \u9009\u9879";
    EXPECT_EQ(LoadChineseSimplifiedString(1109), u"Outlook" + options);
    // Changing the one value must reach the next lookup, whatever the extra argument is.
    SetDataSourceName(u"Exchange");
    for (std::int32_t extra : {0, 1, -1})
        EXPECT_EQ(LoadChineseSimplifiedString(1109, extra), u"Exchange" + options);
}

// Arguments are matched by position, so a translation that swapped the two conversions would
// report 3 items and 12 unread. The second text also shows the sequence callers rely on:
// placeholders are filled by the lookup, then conversions by Format.
TEST_F(ChineseSimplifiedLookup, CallersFormatTheConversionsInTheEnglishOrder) {
    EXPECT_EQ(platform::Format(LoadChineseSimplifiedString(553), 12, 3),
              u"12 \u4E2A\u9879\u76EE\uFF0C3 \u4E2A\u672A\u8BFB\u3002");
    EXPECT_EQ(platform::Format(LoadChineseSimplifiedString(1319), 10, 20),
              u"Tessaro Sync \u9884\u8BA1\u5360\u7528 10 MB \u5230 20 MB");
}

} // namespace
