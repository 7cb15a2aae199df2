// The Norwegian catalogue: its texts as the Norwegian description gives them, and its lookup.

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
using catalogue_test::QuotedText;

constexpr std::uint32_t kHighestId = catalogue_test::kHighestCatalogueId;

// Every whole text the Norwegian description quotes.
const QuotedText kQuotedTexts[] = {
    {0x0003, u"Legg til medlemmer..."},
    {0x0007, u"%PRODUCTNAME%"},
    {0x0008, u"%PRODUCTNAME% lukkes n\u00E5. Start %PRODUCTNAME% p\u00E5 nytt."},
    {0x0058, u"%PRODUCTNAME% fikk ikke tilgang til %DATASOURCE%\u00AE."},
    {0x0100, u"VS:"},
    {0x0229, u"%d / %d ulest(e)."},
    {0x0316, u"Mottar e-post fra: %s %d%%."},
    {0x0335, u"% fullf\u00F8rt"},
    {0x0392, u"%PRODUCTNAME%\u2122"},
    {0x0394, u"%PRODUCTNAME%\u2122 er eksklusivt utviklet for %CUSTOMERNAME%."},
    {0x0527, u"Det forventes at %PRODUCTNAME% vil bruke mellom %d MB og %d MB"},
    {0x0577, u"SV:"},
    {0x0668, u"Systembrikkesett "},
    {0x1122, u"hver %d dager"},
    {0x1124, u"Hver %d uke"},
    {0x1179, u"finnes allerede.\\n\\r\\n\\rVil du erstatte den?"},
    {0x1254, u"Maksimer vindu"},
};

// Lines of longer texts that the Norwegian description quotes.
const QuotedText kQuotedLines[] = {
    {0x0049, u"%CUSTOMERNAME% %KEYNAME% kan v\u00E6re full eller koblet fra."},
    {0x0513, u"Fjern mappen %PRODUCTNAME%Data og installer %PRODUCTNAME% p\u00E5 nytt."},
};

// Whole texts must match completely. Of 0x0049 and 0x0513 only one line each is quoted, so these
// go through a separate helper that compares lines.
TEST(NorwegianTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(GetRawCatalogueText_no, kQuotedTexts);
    catalogue_test::ExpectQuotedLines(GetRawCatalogueText_no, kQuotedLines);
}

TEST(NorwegianTexts, EdgeIdsAndTheIdSet) {
    EXPECT_EQ(GetRawCatalogueText_no(0x0000).size(), 185u);
    EXPECT_TRUE(GetRawCatalogueText_no(0x0000).starts_with(u"%PRODUCTNAME%"));
    // The line breaks in this text are written as backslash and letter, two characters each: 16
    // for the first sentence, 8 for the four sequences and 20 for the question make 44. Real
    // control characters would give 40.
    EXPECT_EQ(GetRawCatalogueText_no(0x1179).size(), 44u);
    // Ids on the edges of gaps: 0x0099 is followed by 0x0100, and 0x0999 by 0x1000.
    for (std::uint32_t id : {0x0099u, 0x0999u, 0x1000u})
        EXPECT_NE(GetRawCatalogueText_no(id), kUnknownCatalogueText) << std::hex << id;
    // No exempt ids are passed, because Norwegian has a text for each id. Numbers from 0x0000 to
    // 0x1254 written with decimal digits only make 1255.
    const std::size_t defined =
        catalogue_test::ExpectTextsForCatalogueIdsBut(GetRawCatalogueText_no);
    EXPECT_EQ(defined, 1255u);
    // 0x009A and 0x099A open the gaps after the ids above, and 0x0FFF is the last number before
    // 0x1000. The filling lookup must pass the unknown text on unchanged.
    for (std::uint32_t id : {0x009Au, 0x00A0u, 0x099Au, 0x0FFFu, 0x1255u, 0xFFFFFFFFu})
        EXPECT_EQ(GetCatalogueText_no(id), kUnknownCatalogueText) << std::hex << id;
}

TEST(NorwegianTexts, BlanksAndPunctuationFollowTheNorwegianRules) {
    // A shorter list than the Dutch one: 0x0007, for example, has no blank at its end here.
    const std::set<std::uint32_t> trailing = {0x0121, 0x0282, 0x0480, 0x0668, 0x1251};
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string text = GetRawCatalogueText_no(id);
        if (text == kUnknownCatalogueText)
            continue;
        EXPECT_EQ(text.ends_with(u" "), trailing.contains(id)) << std::hex << id;
        EXPECT_FALSE(text.starts_with(u" ")) << std::hex << id;
        // Texts kept in English follow English habits, so they skip the punctuation checks below.
        // The checks on blanks above still apply to them.
        const bool english = text == EnglishCatalogueTable(id);
        // 0x0387 is the message on profile names; its Dutch counterpart lists forbidden characters
        // parted by blanks, which yields " :" and " ?". 0x0377 and 0x1181 are long documents.
        if (english || id == 0x0387 || id == 0x0377 || id == 0x1181)
            continue;
        EXPECT_EQ(text.find(u" :"), std::u16string::npos) << std::hex << id;
        EXPECT_EQ(text.find(u" ?"), std::u16string::npos) << std::hex << id;
        // The character is also the plain apostrophe, so a Norwegian text that uses it as one
        // fails too.
        EXPECT_EQ(text.find(u'\''), std::u16string::npos) << "straight double quotes only: " << std::hex << id;
    }
}

TEST(NorwegianTexts, PlaceholdersMarksAndCompounds) {
    // Counts occurrences, not texts; the licence 0x0377 alone adds two.
    std::size_t marked = 0;
    std::set<std::uint32_t> compounds;
    // Norwegian joins a name to a noun with a hyphen, as in "%DATASOURCE%-data". The forms with a
    // mark need entries of their own, because the mark stands between the token and the hyphen.
    const std::u16string tokens[] = {u"%PRODUCTNAME%-", u"%PRODUCTNAME%\u2122-", u"%DATASOURCE%-",
                                     u"%DATASOURCE%\u00AE-", u"%KEYNAME%-", u"%CUSTOMERNAME%-"};
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string text = GetRawCatalogueText_no(id);
        marked += CountOccurrences(text, u"%PRODUCTNAME%\u2122");
        for (const std::u16string& token : tokens) {
            // A set, so a text that matches several tokens is listed once.
            if (text.find(token) != std::u16string::npos)
                compounds.insert(id);
        }
    }
    EXPECT_EQ(marked, 16u);
    EXPECT_EQ(compounds, (std::set<std::uint32_t>{0x0060, 0x0086, 0x0102, 0x0104, 0x0127, 0x0311,
                                                  0x0312, 0x0360, 0x0361, 0x0362, 0x0433, 0x0447,
                                                  0x0460, 0x0462, 0x0645, 0x0691, 0x1223}));
    // The Dutch text of this id has four, so the count cannot be carried over from one language to
    // the other.
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_no(0x0061), u"%DATASOURCE%\u00AE"), 3u);
}

TEST(NorwegianTexts, LongTexts) {
    const std::u16string licence = GetRawCatalogueText_no(0x0377);
    EXPECT_EQ(licence.size(), 8488u);
    EXPECT_EQ(CountOccurrences(licence, u"%PRODUCTNAME%\u2122"), 2u);
    // The length alone would not notice a tab turned into a blank, so tabs, line breaks and
    // bullets are counted separately.
    EXPECT_EQ(CountOccurrences(licence, u"\t"), 6u);
    EXPECT_EQ(CountOccurrences(licence, u"\r\n"), 60u);
    EXPECT_EQ(CountOccurrences(licence, u"\u2022"), 6u);
    // This length and the next equal those the Dutch test expects for the same ids.
    EXPECT_EQ(GetRawCatalogueText_no(0x1181).size(), 7152u);
    EXPECT_EQ(GetRawCatalogueText_no(0x1251).size(), 13870u);
    EXPECT_TRUE(GetRawCatalogueText_no(0x1251).ends_with(u" "));
}

using NorwegianLookup = catalogue_test::FilledPlaceholders;

// The fixture's names fill the tokens, while %d must survive for the caller to format.
TEST_F(NorwegianLookup, FillsEveryPlaceholderAndLeavesTheConversions) {
    EXPECT_EQ(GetCatalogueText_no(0x0008), u"Tessaro Sync lukkes n\u00E5. Start Tessaro Sync p\u00E5 nytt.");
    EXPECT_EQ(GetCatalogueText_no(0x0460), u"Outlook-data");
    EXPECT_EQ(CountOccurrences(GetCatalogueText_no(0x0061), u"Outlook\u00AE"), 3u);
    // Two different numbers show that the arguments keep their order.
    EXPECT_EQ(platform::Format(GetCatalogueText_no(0x0229), 5, 2), u"5 / 2 ulest(e).");
    // A new name must appear in the very next lookup of a text already fetched once.
    SetDataSourceName(u"Thunderbird");
    EXPECT_EQ(GetCatalogueText_no(0x0460), u"Thunderbird-data");
}

} // namespace
