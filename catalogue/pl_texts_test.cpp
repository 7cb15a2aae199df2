// The Polish catalogue: its texts as the Polish description gives them, and its pass.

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
using catalogue_test::IdsIn;
using catalogue_test::QuotedText;

// Every whole text the Polish description quotes (ids in hexadecimal here).
const QuotedText kQuotedTexts[] = {
    {0x0003, u"Dodaj uczestnik\u00F3w..."},
    {0x0007, u"%PRODUCTNAME%"},
    {0x0011, u"Wstecz"},
    {0x0012, u"Search"},
    {0x0221, u"Anuluj"},
    {0x0227, u"%d element\u00F3w"},
    {0x0229, u"%d / %d nie przeczytanych."},
    {0x0363, u"Wybierz miejsce docelowe do instalacji programu %PRODUCTNAME%."},
    {0x0381, u"Zalogowany jako %s"},
    {0x0392, u"%PRODUCTNAME%\u2122"},
    {0x0433, u"Kopiuj dane programu %DATASOURCE%"},
    {0x0455, u"Opcje programu %DATASOURCE%"},
    {0x0475, u"Nie pytaj ponownie"},
    {0x0665, u"Ustawienia programu %PRODUCTNAME%"},
    {0x0771, u"Afghanistan"},
    {0x1084, u"Western Australia"},
    {0x1122, u"co %d dni"},
    {0x1254, u"Maksymalizuj okno"},
};

// The table gives ids in hexadecimal, while the tests below use decimal: 0x0665 there is 1637
// here.
TEST(PolishTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(LoadPolishRawString, kQuotedTexts);
}

TEST(PolishTexts, EdgeIdsAndTheIgnoredExtraArgument) {
    EXPECT_TRUE(LoadPolishRawString(0, 0).starts_with(u"Program %PRODUCTNAME%"));
    // In hexadecimal these are 0x000A, 0x001A, 0x00A0, 0x0FFF and 0x1255, numbers in gaps or just
    // past the last id, and then the largest 32-bit value.
    for (std::uint32_t id : {10u, 26u, 160u, 4095u, 4693u, 0xFFFFFFFFu}) {
        EXPECT_EQ(LoadPolishRawString(id, 0), kUnknownCatalogueText) << id;
        EXPECT_EQ(LoadPolishString(id, 0), kUnknownCatalogueText) << id;
    }
    // The second argument must not influence the result, whether zero, positive or negative, in
    // the raw or in the filled lookup.
    for (std::int32_t extra : {0, 1, -1}) {
        EXPECT_EQ(LoadPolishRawString(1637, extra), u"Ustawienia programu %PRODUCTNAME%") << extra;
        EXPECT_EQ(LoadPolishString(4692, extra), u"Maksymalizuj okno") << extra;
    }
    const std::size_t defined = catalogue_test::ExpectTextsForCatalogueIdsBut(LoadPolishRawString);
    EXPECT_EQ(defined, 1255u);
}

TEST(PolishTexts, ExactlyTheListedTextsAreStoredInEnglish) {
    // 1905 to 4228 is 0x0771 to 0x1084, from "Afghanistan" to "Western Australia". IdsIn leaves
    // out numbers with a hexadecimal letter, so the range gives 314 ids instead of 2324, and the
    // second one gives 24.
    std::set<std::uint32_t> english = IdsIn({{1905, 4228}, {1536, 1571}});
    english.insert({7, 914, 256, 368, 561, 583, 595, 1123, 1399, 1432, 1606, 1635, 1640, 1653, 1812,
                    1893, 1897, 4390, 4488, 18, 150, 309, 528, 529, 567, 612, 640, 641, 644, 660,
                    803, 817, 852, 921, 1024, 1027, 1031, 1092, 1110, 1616, 1624, 4400, 4456, 33,
                    34, 35, 39, 49, 151, 259, 289, 297, 403, 642, 1152, 1587, 4676, 4689});
    // 314 and 24 from the ranges plus 58 single ids. An id typed twice, or one already inside a
    // range, would lower the sum.
    EXPECT_EQ(english.size(), 396u);
    catalogue_test::ExpectSameAsEnglishExactlyFor(LoadPolishRawString, english);
}

TEST(PolishTexts, PrefixTextsKeepTheirBlankAndTheLicenceNamesTheProgramTwice) {
    // These are 0x0271, 0x0273, 0x0275, 0x1229 and 0x1230, which keep a blank at the end in Dutch
    // as well. Exactly one is required, so a doubled blank fails.
    for (std::uint32_t id : {625u, 627u, 629u, 4649u, 4656u}) {
        const std::u16string text = LoadPolishRawString(id, 0);
        EXPECT_TRUE(text.ends_with(u" ") && !text.ends_with(u"  ")) << id;
    }
    // 887 is the licence, 0x0377.
    EXPECT_EQ(CountOccurrences(LoadPolishRawString(887, 0), u"%PRODUCTNAME%"), 2u);
    EXPECT_EQ(LoadPolishRawString(4481, 0).size(), 7152u);
    EXPECT_EQ(CountOccurrences(LoadPolishRawString(4679, 0), u"\u201E"), 1u);
    // The Dutch text of this id, 0x0543, names the product, but the Polish one holds neither a
    // token nor a conversion. The filling test below relies on that.
    EXPECT_EQ(LoadPolishRawString(1347, 0).find(u'%'), std::u16string::npos);
}

using PolishPass = catalogue_test::FilledPlaceholders;

TEST_F(PolishPass, FillsEveryListedPlaceholder) {
    EXPECT_EQ(LoadPolishString(7, 0), u"Tessaro Sync");
    EXPECT_EQ(LoadPolishString(914, 0), u"Tessaro Sync\u2122");
    EXPECT_EQ(LoadPolishString(1109, 0), u"Opcje programu Outlook");
    // Counting shows that each occurrence is filled, not just the first one in the text.
    EXPECT_EQ(CountOccurrences(LoadPolishString(6, 0), u"Tessaro Sync"), 2u);
    EXPECT_EQ(CountOccurrences(LoadPolishString(97, 0), u"Outlook"), 4u);
    EXPECT_EQ(CountOccurrences(LoadPolishString(258, 0), u"Brightel"), 2u);
    // With nothing to fill, the pass must return the raw text unchanged.
    EXPECT_EQ(LoadPolishString(1347, 0), LoadPolishRawString(1347, 0));
    SetDataSourceName(u"Exchange");
    EXPECT_EQ(LoadPolishString(1109, 0), u"Opcje programu Exchange");
}

TEST_F(PolishPass, EmptyKeyNameKeepsTheBlanksAndConversionsStayForTheCaller) {
    // Only the key name is empty. The customer name stands before it in text 73, so the blanks on
    // either side of the key name meet and two are expected.
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro Sync", u"Outlook", u"");
    EXPECT_NE(LoadPolishString(73, 0).find(u"Brightel  mo"), std::u16string::npos);
    EXPECT_EQ(platform::Format(LoadPolishString(790, 0), u"pop.example.org", 42),
              u"Odbieranie wiadomo\u015Bci z konta: pop.example.org 42%.");
    EXPECT_EQ(platform::Format(LoadPolishString(4386, 0), 3), u"co 3 dni");
    // Text 1319 (0x0527) gives a range of sizes, and both its conversions must still be there
    // after the pass.
    EXPECT_EQ(CountOccurrences(LoadPolishString(1319, 0), u"%d"), 2u);
}

} // namespace
