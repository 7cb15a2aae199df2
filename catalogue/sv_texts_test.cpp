// The Swedish catalogue: its texts as the Swedish description gives them, and its lookup.

#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "catalogue/placeholders/catalogue_placeholders.h"
#include "catalogue/test_support/language_texts.h"
#include "catalogue/test_support/text_counts.h"
#include "platform/text/format.h"

namespace {

using catalogue_test::CountOccurrences;
using catalogue_test::IdsIn;
using catalogue_test::QuotedText;

// Every whole text the Swedish description quotes.
const QuotedText kSwedishQuotedTexts[] = {
    {0x3, u"L\u00E4gg till medlemmar..."},
    {0x7, u"%PRODUCTNAME%"},
    {0x11, u"Tillbaka"},
    {0x19, u"\u00C4ndra l\u00F6senord"},
    {0x273, u"Det h\u00E4r meddelandet skickades med l\u00E5g prioritet p\u00E5 "},
    {0x316, u"Tar emot e-post fr\u00E5n: %s %d%%."},
    {0x335, u"% slutf\u00F6rt"},
    {0x455, u"%DATASOURCE%-alternativ"},
    {0x665, u"%PRODUCTNAME%-inst\u00E4llningar"},
    {0x1254, u"Maximera f\u00F6nstret"},
};

TEST(SwedishTexts, QuotedTextsRoundTripExactly) {
    // Ids are hexadecimal in this file: 0x455 is the 1109 of the tables that count in decimal.
    catalogue_test::ExpectQuotedTexts(GetRawCatalogueText_sv, kSwedishQuotedTexts);
}

TEST(SwedishTexts, IdSetIsTheListedOne) {
    const std::set<std::uint32_t> listed = catalogue_test::ListedIdsOfFourTables();
    // Swedish covers 853 of the 1255 catalogue ids; the place names from 0x771 to 0x1084, for
    // example, are not among them. A wrong count stops the test here, since the checks after it
    // rest on this list.
    ASSERT_EQ(listed.size(), 853u);
    catalogue_test::ExpectTextsForExactly(GetRawCatalogueText_sv, GetCatalogueText_sv, listed);
    // 0x1F lies inside the listed range 0x2 to 0x41, but it has a hexadecimal letter and so is no
    // id.
    EXPECT_EQ(GetRawCatalogueText_sv(0x1F), kUnknownCatalogueText);
}

TEST(SwedishTexts, ExactlyTheListedTextsEqualTheEnglishOnes) {
    // The ranges give 5 and 24 ids; the groups of 9, 20, 32 and 2 below bring the sum to 92.
    std::set<std::uint32_t> english = IdsIn({{0x463, 0x467}, {0x600, 0x623}});
    english.insert({0x7, 0x392, 0x247, 0x253, 0x714, 0x675, 0x1126, 0x1188, 0x646});
    english.insert({0x100, 0x166, 0x170, 0x231, 0x276, 0x339, 0x344, 0x451, 0x491, 0x493, 0x500,
                    0x502, 0x577, 0x598, 0x654, 0x663, 0x1095, 0x1099, 0x1114, 0x1161});
    english.insert({0x12, 0x21, 0x22, 0x23, 0x27, 0x31, 0x96, 0x97, 0x103, 0x121, 0x129, 0x135,
                    0x193, 0x210, 0x211, 0x237, 0x280, 0x281, 0x282, 0x284, 0x294, 0x323, 0x331,
                    0x354, 0x399, 0x400, 0x403, 0x407, 0x456, 0x480, 0x633, 0x1253});
    english.insert({0x1244, 0x1251});
    EXPECT_EQ(english.size(), 92u);
    // Walks the listed ids only. For an id without a Swedish text the unknown text would be
    // compared with the English one, which says nothing about translation.
    for (std::uint32_t id : catalogue_test::ListedIdsOfFourTables())
        EXPECT_EQ(GetRawCatalogueText_sv(id) == EnglishCatalogueTable(id), english.contains(id)) << std::hex << id;
}

TEST(SwedishTexts, EachTextHoldsThePlaceholdersOfItsEnglishTextAsOften) {
    static const std::u16string kTokens[] = {u"%PRODUCTNAME%", u"%KEYNAME%", u"%CUSTOMERNAME%",
                                             u"%DATASOURCE%"};
    std::size_t naming = 0;
    for (std::uint32_t id : catalogue_test::ListedIdsOfFourTables()) {
        const std::u16string text = GetRawCatalogueText_sv(id);
        for (const std::u16string& token : kTokens)
            EXPECT_EQ(CountOccurrences(text, token), CountOccurrences(EnglishCatalogueTable(id), token)) << std::hex << id;
        // Adds one for each text that names the product, however often it does so.
        naming += CountOccurrences(text, u"%PRODUCTNAME%") > 0 ? 1 : 0;
    }
    // That this number equals the 92 texts left in English is a coincidence; the two sets are
    // counted separately and change separately.
    EXPECT_EQ(naming, 92u);
    EXPECT_NE(GetRawCatalogueText_sv(0x9), GetRawCatalogueText_sv(0x10));
    // 0x10 must hold no percent sign at all, so neither a placeholder nor a conversion can slip
    // into it.
    EXPECT_EQ(GetRawCatalogueText_sv(0x10).find(u'%'), std::u16string::npos);
}

TEST(SwedishTexts, BlanksAndConversionsCallersRelyOn) {
    const std::set<std::u16string> importance = {GetRawCatalogueText_sv(0x271), GetRawCatalogueText_sv(0x273),
                                                 GetRawCatalogueText_sv(0x275)};
    // A set drops duplicates, so three entries mean that the three texts all differ from one
    // another.
    EXPECT_EQ(importance.size(), 3u);
    for (std::uint32_t id : {0x271u, 0x273u, 0x275u, 0x1229u, 0x1230u})
        EXPECT_TRUE(GetRawCatalogueText_sv(id).ends_with(u" ")) << std::hex << id;
    EXPECT_FALSE(GetRawCatalogueText_sv(0x209).ends_with(u" "));
    EXPECT_EQ(platform::Format(GetRawCatalogueText_sv(0x229), 12, 3), u"12 / 3 ol\u00E4sta.");
    // The number stands directly before the Swedish ordinal ending, so no blank may be put between
    // the conversion and the colon.
    EXPECT_EQ(platform::Format(GetRawCatalogueText_sv(0x1122), 3), u"var 3:e dag");
}

TEST(SwedishTexts, LegalAndNoticeTexts) {
    const std::u16string licence = GetRawCatalogueText_sv(0x377);
    EXPECT_EQ(CountOccurrences(licence, u"%PRODUCTNAME%"), 2u);
    EXPECT_GT(licence.size(), 7000u);
    // The terms of sale begin with their first section, without a preamble.
    const std::u16string sale = GetRawCatalogueText_sv(0x1181);
    EXPECT_TRUE(sale.starts_with(u"1. "));
    // Section 9 is there and section 10 is not, so the numbering ends at nine.
    EXPECT_NE(sale.find(u"\r\n9. "), std::u16string::npos);
    EXPECT_EQ(sale.find(u"\r\n10. "), std::u16string::npos);
    // Swedish sets a blank before the percent sign, so a search for the form without it would find
    // nothing.
    EXPECT_EQ(CountOccurrences(sale, u"99 % "), 1u);
    EXPECT_EQ(GetRawCatalogueText_sv(0x1244), EnglishCatalogueTable(0x1244));
    EXPECT_EQ(GetRawCatalogueText_sv(0x1251), EnglishCatalogueTable(0x1251));
    EXPECT_TRUE(GetRawCatalogueText_sv(0x393).starts_with(u"Copyright \u00A9 2004-2010 Tolvane."));
}

using SwedishLookup = catalogue_test::FilledPlaceholders;

TEST_F(SwedishLookup, FillsEveryOccurrence) {
    EXPECT_EQ(GetCatalogueText_sv(0x7), u"Tessaro Sync");
    // Only texts without conversions fit here, because the helper fails on any percent sign left
    // after filling.
    catalogue_test::ExpectEveryOccurrenceFilled(GetCatalogueText_sv, {
        {0x61, u"Outlook\u00AE", 4},
        {0x62, u"Tessaro Sync", 3},
        {0x513, u"Tessaro Sync", 3},
        {0x645, u"Tessaro Sync", 3},
        {0x102, u"Brightel", 2},
        {0x659, u"Tessaro Sync\u2122", 2},
        {0x691, u"Key Drive", 1},
        {0x377, u"Tessaro Sync\u2122", 2},
    });
    // The text holds %s, %d and a doubled percent sign but no placeholder; the lookup must hand
    // all of them on for the caller's formatting.
    EXPECT_EQ(GetCatalogueText_sv(0x316), GetRawCatalogueText_sv(0x316));
}

TEST_F(SwedishLookup, EmptyValuesLeaveTheRestAsItStands) {
    SetDataSourceName(u"");
    // The hyphen belongs to the text and not to the value, so it stays when the name is empty.
    EXPECT_EQ(GetCatalogueText_sv(0x455), u"-alternativ");
    SetCataloguePlaceholderValues(u"", u"", u"", u"");
    EXPECT_EQ(GetCatalogueText_sv(0x7), u"");
}

TEST_F(SwedishLookup, LaterStepsFillWhatEarlierValuesBroughtIn) {
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro Sync", u"Outlook", u"%CUSTOMERNAME%");
    // The key step runs before the customer step: the key value brings in %CUSTOMERNAME%, which is
    // then filled, and the customer name appears twice.
    EXPECT_NE(GetCatalogueText_sv(0x49).find(u"Din Brightel Brightel kan"), std::u16string::npos);
    SetCataloguePlaceholderValues(u"%KEYNAME%", u"Tessaro Sync", u"Outlook", u"Key Drive");
    // The reverse case: the customer value brings in %KEYNAME% after the key step has run, so that
    // token stays in the text.
    EXPECT_NE(GetCatalogueText_sv(0x49).find(u"Din %KEYNAME% Key Drive kan"), std::u16string::npos);
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro %DATASOURCE%", u"Outlook", u"Key Drive");
    // The product step comes before the data source step, so the token inside the product name is
    // filled.
    EXPECT_NE(GetCatalogueText_sv(0x9).find(u"eftersom Tessaro Outlook inte"), std::u16string::npos);
}

TEST_F(SwedishLookup, ChangedValueShowsInTheNextCall) {
    EXPECT_EQ(GetCatalogueText_sv(0x455), u"Outlook-alternativ");
    SetDataSourceName(u"Windows Mail");
    // The second argument must not affect the text, and the changed name must show for each of its
    // values.
    for (std::int32_t reserved : {0, 1, -1})
        EXPECT_EQ(GetCatalogueText_sv(0x455, reserved), u"Windows Mail-alternativ");
}

} // namespace
