// The Turkish catalogue: its texts as the Turkish description gives them, and its lookup.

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
using catalogue_test::ListedIdsOfFourTables;
using catalogue_test::QuotedText;

// Every whole text the Turkish description quotes.
const QuotedText kTurkishQuotedTexts[] = {
    {0x4, u"Yeni ekle..."},
    {0x7, u"%PRODUCTNAME%"},
    {0x85, u"Kopyalanacak klas\u00F6rleri se\u00E7in"},
    {0x231, u"Tamam"},
    {0x402, u"Sil"},
    {0x455, u"%DATASOURCE% Se\u00E7enekleri"},
    {0x701, u"Kaydet ve Kapat"},
    {0x1122, u"her %d g\u00FCnde bir"},
    {0x1124, u"her %d haftada bir"},
    {0x1254, u"Pencereyi B\u00FCy\u00FCt"},
};

// The raw lookup is under test, so placeholders such as %DATASOURCE% and conversions such as %d
// are expected just as stored.
TEST(TurkishTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(GetRawCatalogueText_tr, kTurkishQuotedTexts);
}

// Both lookups are passed in, so the raw and the filled one are held to the same list of ids.
TEST(TurkishTexts, IdSetIsTheListedOne) {
    catalogue_test::ExpectTextsForExactly(GetRawCatalogueText_tr, GetCatalogueText_tr,
                                          ListedIdsOfFourTables());
}

TEST(TurkishTexts, ExactlyTheListedTextsEqualTheEnglishOnes) {
    // IdsIn steps over numbers with a hexadecimal digit above 9, so 0x600 to 0x623 gives 24 ids
    // (0x600-0x609, 0x610-0x619, 0x620-0x623) and the first range gives 5.
    std::set<std::uint32_t> english = IdsIn({{0x463, 0x467}, {0x600, 0x623}});
    english.insert({0x7, 0x392, 0x1126, 0x1188, 0x646});
    english.insert({0x170, 0x247, 0x253, 0x451, 0x598, 0x654, 0x668, 0x714, 0x675});
    english.insert({0x12, 0x21, 0x22, 0x23, 0x27, 0x31, 0x96, 0x97, 0x103, 0x121, 0x129, 0x135,
                    0x193, 0x210, 0x211, 0x237, 0x276, 0x280, 0x281, 0x282, 0x284, 0x294, 0x323,
                    0x331, 0x339, 0x354, 0x399, 0x400, 0x403, 0x407, 0x456, 0x480, 0x633});
    english.insert({0x1244, 0x1251});
    // The set drops a repeated id silently, so the size shows that the groups do not overlap: 5 +
    // 24 from the ranges, then 5 + 9 + 33 + 2, make 78.
    EXPECT_EQ(english.size(), 78u);
    // Comparing two booleans tests both directions: a listed text that differs from the English
    // one fails, and so does an unlisted text that equals it.
    for (std::uint32_t id : ListedIdsOfFourTables())
        EXPECT_EQ(GetRawCatalogueText_tr(id) == EnglishCatalogueTable(id), english.contains(id)) << std::hex << id;
    // The online licence is the English one with runs of blanks shortened.
    const std::u16string online = GetRawCatalogueText_tr(0x1181);
    EXPECT_NE(online, EnglishCatalogueTable(0x1181));
    EXPECT_EQ(online.size(), 7152u);
}

TEST(TurkishTexts, EachTextHoldsThePlaceholdersOfItsEnglishTextButTheMoveRefusal) {
    static const std::u16string kTokens[] = {u"%PRODUCTNAME%", u"%KEYNAME%", u"%CUSTOMERNAME%",
                                             u"%DATASOURCE%"};
    for (std::uint32_t id : ListedIdsOfFourTables()) {
        // The Turkish wording of this text leaves the product name out, so a comparison of counts
        // does not apply; the two checks after the loop pin what it holds instead.
        if (id == 0x507)
            continue;
        // Counts are compared, not mere presence, so a translation that names the product once
        // where the English text does so twice fails.
        for (const std::u16string& token : kTokens)
            EXPECT_EQ(CountOccurrences(GetRawCatalogueText_tr(id), token),
                      CountOccurrences(EnglishCatalogueTable(id), token))
                << std::hex << id;
    }
    EXPECT_EQ(GetRawCatalogueText_tr(0x507).find(u"%PRODUCTNAME%"), std::u16string::npos);
    EXPECT_NE(GetRawCatalogueText_tr(0x507).find(u"\"%s\""), std::u16string::npos);
}

TEST(TurkishTexts, BlanksConversionsAndLegalTexts) {
    // The closing blank is part of these stored texts, so trimming the table would fail here.
    for (std::uint32_t id : {0x271u, 0x273u, 0x275u, 0x1229u, 0x1230u})
        EXPECT_TRUE(GetRawCatalogueText_tr(id).ends_with(u" ")) << std::hex << id;
    // The Traditional Chinese text with this id does end with a blank, so the ending cannot be
    // assumed across languages.
    EXPECT_FALSE(GetRawCatalogueText_tr(0x209).ends_with(u" "));
    EXPECT_EQ(platform::Format(GetRawCatalogueText_tr(0x1122), 3), u"her 3 g\u00FCnde bir");
    EXPECT_EQ(platform::Format(GetRawCatalogueText_tr(0x1124), 2), u"her 2 haftada bir");
    // The extra argument must not change the result, and the raw lookup leaves %d for the caller
    // to format.
    for (std::int32_t reserved : {1, -1})
        EXPECT_EQ(GetRawCatalogueText_tr(0x1122, reserved), u"her %d g\u00FCnde bir");

    const std::u16string licence = GetRawCatalogueText_tr(0x377);
    EXPECT_EQ(CountOccurrences(licence, u"%PRODUCTNAME%"), 2u);
    // A lower bound is enough to catch a licence that was cut short.
    EXPECT_GT(licence.size(), 8000u);
    EXPECT_EQ(GetRawCatalogueText_tr(0x1244), EnglishCatalogueTable(0x1244));
    EXPECT_TRUE(GetRawCatalogueText_tr(0x393).ends_with(u"Tolvane. T\u00FCm haklar\u0131 sakl\u0131d\u0131r."));
}

using TurkishLookup = catalogue_test::FilledPlaceholders;

TEST_F(TurkishLookup, FillsEveryOccurrence) {
    EXPECT_EQ(GetCatalogueText_tr(0x7), u"Tessaro Sync");
    EXPECT_EQ(GetCatalogueText_tr(0x455), u"Outlook Se\u00E7enekleri");
    catalogue_test::ExpectEveryOccurrenceFilled(GetCatalogueText_tr, {
        {0x61, u"Outlook\u00AE", 4},
        {0x62, u"Tessaro Sync", 3},
        {0x513, u"Tessaro Sync", 3},
        {0x645, u"Tessaro Sync", 3},
        {0x102, u"Brightel", 2},
        {0x377, u"Tessaro Sync\u2122", 2},
    });
    // With all values set these two still equal their raw form: they hold nothing to fill, and
    // their conversions must survive the lookup.
    for (std::uint32_t id : {0x507u, 0x316u})
        EXPECT_EQ(GetCatalogueText_tr(id), GetRawCatalogueText_tr(id)) << std::hex << id;
}

TEST_F(TurkishLookup, ListOrderDecidesWhatLaterStepsFill) {
    // The customer value is itself a placeholder. It stays in the result because the key name step
    // has already run when the customer step puts it there.
    SetCataloguePlaceholderValues(u"%KEYNAME%", u"Tessaro Sync", u"Outlook", u"Key Drive");
    EXPECT_NE(GetCatalogueText_tr(0x49).find(u"%KEYNAME% Key Drive"), std::u16string::npos);
    // The product step runs first, so what its value brings in is filled later: "Tessaro %KEYNAME%
    // %CUSTOMERNAME%" becomes "Tessaro Key Drive %CUSTOMERNAME%", then "Tessaro Key Drive
    // Brightel".
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro %KEYNAME% %CUSTOMERNAME%", u"Outlook", u"Key Drive");
    EXPECT_TRUE(GetCatalogueText_tr(0x49).starts_with(u"Tessaro Key Drive Brightel\u2122 "));
    // A step does not scan its own output again, so a value that equals its own placeholder ends
    // the step instead of repeating it.
    SetCataloguePlaceholderValues(u"Brightel", u"%PRODUCTNAME%", u"Outlook", u"Key Drive");
    EXPECT_EQ(GetCatalogueText_tr(0x7), u"%PRODUCTNAME%");
    // Empty values remove the placeholder but not the blanks around it, and a text that is only a
    // placeholder becomes empty although its id exists.
    SetCataloguePlaceholderValues(u"", u"", u"", u"");
    EXPECT_EQ(GetCatalogueText_tr(0x7), u"");
    EXPECT_EQ(GetCatalogueText_tr(0x455), u" Se\u00E7enekleri");
}

TEST_F(TurkishLookup, ChangedValueShowsInTheNextCall) {
    // The filled lookup has to read the current value at each call; a result kept from before the
    // change would still say Outlook.
    SetDataSourceName(u"Exchange");
    for (std::int32_t reserved : {0, 1, -1})
        EXPECT_EQ(GetCatalogueText_tr(0x460, reserved), u"Exchange verileri");
}

} // namespace
