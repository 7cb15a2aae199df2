// The Russian catalogue: its texts as the Russian description gives them, and its lookup.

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
using catalogue_test::QuotedText;

// Ids are written in decimal here, but what makes a number an id is its hexadecimal form: 4692 is
// 0x1254 and valid, while 4687 is 0x124F and is not.
constexpr std::uint32_t kHighestId = catalogue_test::kHighestCatalogueId;

// Every whole text the Russian description quotes (ids in decimal, as it gives them).
const QuotedText kRussianQuotedTexts[] = {
    {4, u"\u0414\u043E\u0431\u0430\u0432\u0438\u0442\u044C..."},
    {7, u"%PRODUCTNAME%"},
    {18, u"Search"},
    {914, u"%PRODUCTNAME%\u2122"},
    {1366, u"\u043C\u0438\u043D."},
    {1399, u"RE:"},
    {1641, u"\u041F\u0440\u0438\u043C\u0435\u0440."},
    {4407, u"\u041E\u0442\u043C\u0435\u043D\u0430..."},
    {4425, u"\u041E\u0442\u043A\u043B\u044E\u0447\u0435\u043D\u0438\u0435..."},
    {4469, u"\u041F\u0440\u0438\u043E\u0441\u0442\u0430\u043D\u043E\u0432\u043A\u0430..."},
    {4472, u"\u0412\u043E\u0441\u0441\u0442\u0430\u043D\u043E\u0432\u043B\u0435\u043D\u0438\u0435..."},
    {4657, u"\u0417\u0430\u0433\u0440\u0443\u0437\u043A\u0430..."},
};

TEST(RussianTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(LoadRussianRawString, kRussianQuotedTexts);
}

TEST(RussianTexts, EveryCatalogueIdHasATextAndNothingElse) {
    const std::set<std::uint32_t> all = catalogue_test::AllCatalogueIds();
    EXPECT_EQ(all.size(), 1255u);
    // Checks the raw table over the whole range and both functions for a handful of values that
    // are no ids, among them 0xFFFFFFFF.
    catalogue_test::ExpectTextsForExactly(LoadRussianRawString, LoadRussianString, all);
    EXPECT_TRUE(LoadRussianRawString(0).starts_with(u"%PRODUCTNAME% \u043D\u0435 "));
    EXPECT_EQ(LoadRussianRawString(4692), u"\u0420\u0430\u0437\u0432\u0435\u0440\u043D\u0443\u0442\u044C \u043E\u043A\u043D\u043E");
    EXPECT_EQ(LoadRussianRawString(1905), u"Afghanistan");
}

TEST(RussianTexts, ExactlyTheListedTextsStayInEnglish) {
    // The two ranges give 24 and 314 ids, and the 9, 19 and 15 single ones below bring the sum to
    // 381. A change to the list has to change that number with it.
    std::set<std::uint32_t> english = IdsIn({{1536, 1571}, {1905, 4228}});
    english.insert({7, 914, 583, 595, 1812, 1432, 4390, 4488, 1606});
    english.insert({18, 150, 309, 528, 529, 567, 640, 641, 644, 660, 803, 817, 852, 921, 1024, 1027,
                    1031, 1110, 1399});
    // 4676 and 4689 are the English texts unchanged. The online licence 4481 is missing here on
    // purpose of the check below: its blanks differ from the English text, so the two do not
    // compare equal.
    english.insert({33, 34, 35, 39, 49, 151, 259, 289, 297, 403, 642, 1152, 1587, 4676, 4689});
    EXPECT_EQ(english.size(), 381u);
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        if (!IsCatalogueId(id))
            continue;
        EXPECT_EQ(LoadRussianRawString(id) == EnglishCatalogueTable(id), english.contains(id)) << id;
    }
}

TEST(RussianTexts, EachTextHoldsThePlaceholdersOfItsEnglishText) {
    static const std::u16string kTokens[] = {u"%PRODUCTNAME%", u"%KEYNAME%", u"%CUSTOMERNAME%",
                                             u"%DATASOURCE%"};
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        if (!IsCatalogueId(id))
            continue;
        for (const std::u16string& token : kTokens) {
            // Counts each token but does not look at its position, so a Russian sentence may place
            // the product name elsewhere than the English one. A token that is lost, doubled or
            // misspelt still fails.
            EXPECT_EQ(CountOccurrences(LoadRussianRawString(id), token),
                      CountOccurrences(EnglishCatalogueTable(id), token))
                << id;
        }
    }
    EXPECT_EQ(catalogue_test::IdsHolding(LoadRussianRawString, u"%KEYNAME%"),
              (std::set<std::uint32_t>{73, 1625, 1681}));
}

TEST(RussianTexts, NamesStandInDoubleQuotesAndParagraphsMostlyBreakOnce) {
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string text = LoadRussianRawString(id);
        // Texts equal to the English ones are passed over, because the rule on quotation marks
        // holds for translated texts only.
        if (!IsCatalogueId(id) || text == EnglishCatalogueTable(id))
            continue;
        EXPECT_EQ(text.find(u'\''), std::u16string::npos) << id;
    }
    EXPECT_NE(LoadRussianRawString(99).find(u"\"\u041F\u0430\u0440\u0430\u043C\u0435\u0442\u0440\u044B\""),
              std::u16string::npos);
    // These texts keep at least one blank line between paragraphs; the next group has none. Making
    // the breaks uniform across the catalogue would fail one of the two loops.
    for (std::uint32_t id : {1408u, 1625u, 1681u, 1808u, 4615u, 4625u, 4647u})
        EXPECT_NE(LoadRussianRawString(id).find(u"\r\n\r\n"), std::u16string::npos) << id;
    for (std::uint32_t id : {2u, 50u, 64u, 98u, 1139u})
        EXPECT_EQ(LoadRussianRawString(id).find(u"\r\n\r\n"), std::u16string::npos) << id;
    EXPECT_EQ(LoadRussianRawString(4473).find(u'\r'), std::u16string::npos);
    // The text holds backslashes and letters, eight characters in a row, in place of real line
    // breaks. Turning them into control characters would fail this check and the one before it.
    EXPECT_NE(LoadRussianRawString(4473).find(u"\\n\\r\\n\\r"), std::u16string::npos);
}

TEST(RussianTexts, LegalTextsAndPrefixTexts) {
    const std::u16string licence = LoadRussianRawString(887);
    // The length may differ from 10900 by at most 1089 characters, so 9811 to 11989 pass; the
    // actual length is printed on failure.
    EXPECT_LT(std::abs(static_cast<long>(licence.size()) - 10900L), 1090L) << licence.size();
    EXPECT_EQ(CountOccurrences(licence, u"%PRODUCTNAME%"), 2u);
    // The number of breaks and tabs is exact, so adding or joining a paragraph in the licence
    // needs a new number here.
    EXPECT_EQ(CountOccurrences(licence, u"\r\n"), 60u);
    EXPECT_EQ(CountOccurrences(licence, u"\t"), 6u);

    // The online licence is the English one with some runs of blanks shortened.
    const std::u16string online = LoadRussianRawString(4481);
    const std::u16string english = EnglishCatalogueTable(4481);
    EXPECT_NE(online, english);
    EXPECT_LT(online.size(), english.size());
    // Runs of two blanks may remain; only three or more in a row are ruled out.
    EXPECT_EQ(online.find(u"   "), std::u16string::npos);
    // The shortening must not touch the line structure, so both texts have the same number of
    // breaks.
    EXPECT_EQ(CountOccurrences(online, u"\r\n"), CountOccurrences(english, u"\r\n"));

    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        // The three legal texts are exempt from the rule against tabs, though only for 887 is the
        // number of tabs checked.
        if (id == 887 || id == 4481 || id == 4689)
            continue;
        EXPECT_EQ(LoadRussianRawString(id).find(u'\t'), std::u16string::npos) << id;
    }
    // These texts end in a blank that separates them from what follows; trimming the table would
    // lose it.
    for (std::uint32_t id : {625u, 627u, 629u, 4649u, 4656u})
        EXPECT_TRUE(LoadRussianRawString(id).ends_with(u" ")) << id;
}

using RussianLookup = catalogue_test::FilledPlaceholders;

TEST_F(RussianLookup, FillsEveryOccurrence) {
    EXPECT_EQ(LoadRussianString(7), u"Tessaro Sync");
    EXPECT_EQ(LoadRussianString(914), u"Tessaro Sync\u2122");
    // The count includes what follows the name in the text: 97 must show Outlook with its trade
    // mark sign four times, so an occurrence without the sign makes the count fall short.
    catalogue_test::ExpectEveryOccurrenceFilled(LoadRussianString, {
        {6, u"Tessaro Sync", 2},
        {97, u"Outlook\u00AE", 4},
        {258, u"Brightel", 2},
        {1299, u"Tessaro Sync", 3},
        {887, u"Tessaro Sync\u2122", 2},
    });
    // Neither text holds a placeholder, so the lookup must give the raw text back unchanged.
    for (std::uint32_t id : {3u, 4692u})
        EXPECT_EQ(LoadRussianString(id), LoadRussianRawString(id)) << id;
}

TEST_F(RussianLookup, ListOrderDecidesWhatLaterStepsFill) {
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro %DATASOURCE%", u"Outlook", u"Key Drive");
    // The product value brings in %DATASOURCE%, and the data source step, which comes later for
    // this text, fills it.
    EXPECT_NE(LoadRussianString(9).find(u"Tessaro Outlook"), std::u16string::npos);
    // No data source step follows the product step for text 0, so the same value keeps its token
    // here.
    EXPECT_TRUE(LoadRussianString(0).starts_with(u"Tessaro %DATASOURCE% "));

    SetCataloguePlaceholderValues(u"Brightel", u"%PRODUCTNAME%", u"Outlook", u"Key Drive");
    // The inserted value is not searched again by the step that put it in, so the lookup ends and
    // the token stays.
    EXPECT_EQ(LoadRussianString(7), u"%PRODUCTNAME%");
}

TEST_F(RussianLookup, EmptyValueLeavesTheBlanksAroundIt) {
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro Sync", u"Outlook", u"");
    // The blanks before and after the empty key name both stay, hence two in a row.
    EXPECT_NE(LoadRussianString(73).find(u"Brightel  \u043F\u0435\u0440\u0435\u043F"), std::u16string::npos);
    SetCataloguePlaceholderValues(u"", u"", u"", u"");
    EXPECT_EQ(LoadRussianString(7), u"");
}

TEST_F(RussianLookup, ChangedDataSourceShowsInTheNextCall) {
    const std::u16string options = u"\u041F\u0430\u0440\u0430\u043C\u0435\u0442\u0440\u044B ";
    EXPECT_EQ(LoadRussianString(1109), options + u"Outlook");
    SetDataSourceName(u"Exchange");
    EXPECT_EQ(LoadRussianString(1109), options + u"Exchange");
    // Runs after the change, so the overload with the extra argument must also read the current
    // value, for zero, positive and negative arguments alike.
    for (std::int32_t extra : {0, 1, -1})
        EXPECT_EQ(LoadRussianString(1109, extra), options + u"Exchange");
}

TEST_F(RussianLookup, CallersFormatTheConversionsAfterThePass) {
    EXPECT_EQ(platform::Format(LoadRussianString(1319), 10, 20),
              u"\u041E\u0436\u0438\u0434\u0430\u0435\u0442\u0441\u044F, \u0447\u0442\u043E Tessaro Sync "
              u"\u0437\u0430\u0439\u043C\u0435\u0442 \u043E\u0442 10 \u041C\u0411 \u0434\u043E 20 \u041C\u0411");
    const std::u16string receiving = platform::Format(LoadRussianString(790), u"pop.example.org", 42);
    // The doubled percent sign of the format ends up as a single one behind the number.
    EXPECT_TRUE(receiving.ends_with(u"pop.example.org: 42%."));
    EXPECT_EQ(LoadRussianString(821).substr(0, 2), u"% ");
}

} // namespace
