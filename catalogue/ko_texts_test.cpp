// The Korean catalogue: its texts as the Korean description gives them, and its lookup.

#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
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

// Checks the Korean text table and its lookup, above all the blanks that follow Hangul. The raw
// text is matched against quotes, the id set, the rows kept in English, lengths and break counts,
// and a scan checks the character after each Hangul run. The fixture test then reads filled text,
// where particles follow a value that is not known in advance. Expected counts appear in more than
// one test, so one changed text can need several edits.
constexpr std::uint32_t kHighestId = catalogue_test::kHighestCatalogueId;

// Covers the precomposed syllables U+AC00 to U+D7A3. Single letters from the jamo blocks lie
// outside and do not count as Hangul here.
bool IsHangul(char16_t c) {
    return c >= 0xAC00 && c <= 0xD7A3;
}

// The texts the Korean description quotes whole.
const QuotedText kQuotedTexts[] = {
    {0x0003, u"\uAD6C\uC131\uC6D0  \uCD94\uAC00..."},
    {0x0007, u"%PRODUCTNAME%"},
    {0x0011, u"\uB4A4\uB85C "},
    {0x0012, u"Search"},
    {0x0014, u"\uC0C8\uB85C  \uACE0\uCE68 "},
    {0x0058, u"%PRODUCTNAME%\uC5D0\uC11C  %DATASOURCE%\u00AE\uC744 (\uB97C ) \uC561\uC138\uC2A4"
     u"\uD560  \uC218  \uC5C6\uC2B5\uB2C8\uB2E4."},
    {0x0081, u"\uD30C\uC77C  \uBCF5\uC0AC  \uC704\uCE58 : %s"},
    {0x0155, u"\uBAA9\uD45C /\uBAA9\uC801 "},
    {0x0227, u"%d \uD56D\uBAA9 "},
    {0x0229, u"%d / %d\uAC1C  \uC77D\uC9C0  \uC54A\uC74C."},
    {0x0233, u"%PRODUCTNAME% \uBCF4\uAE30 "},
    {0x0302, u"\uC554\uD638\uB97C  \uC78A\uC73C\uC168\uB098\uC694 ?"},
    {0x0316, u"%s %d%%\uC5D0\uC11C  \uC804\uC790  \uBA54\uC77C\uC744  \uBC1B\uB294  \uC911\uC785\uB2C8\uB2E4."},
    {0x0359, u"%PRODUCTNAME%\u2122\uC785\uB2C8\uB2E4."},
    {0x0363, u"%PRODUCTNAME%\uC744 (\uB97C ) \uC124\uCE58\uD560  \uC704\uCE58\uB97C  \uC120\uD0DD\uD558\uC2ED\uC2DC\uC624."},
    {0x0392, u"%PRODUCTNAME%\u2122"},
    {0x0394, u"%PRODUCTNAME%\u2122\uC740 (\uB294 ) %CUSTOMERNAME% \uC804\uC6A9\uC73C\uB85C  \uAC1C\uBC1C\uB418\uC5C8\uC2B5\uB2C8\uB2E4."},
    {0x0433, u"%DATASOURCE% \uB370\uC774\uD130  \uBCF5\uC0AC "},
    {0x0526, u"%PRODUCTNAME%\uC5D0\uC11C  %dMB \uAC00\uB7C9  \uC0AC\uC6A9\uD558\uAC8C  \uB429\uB2C8\uB2E4."},
    {0x0713, u"\uC77C\uBC18  \uB610\uB294  TLS"},
    {0x1104, u"%s\uC740 (\uB294 ) \uC815\uAE30  \uC57D\uC18D\uC785\uB2C8\uB2E4. \uC774  \uD56D\uBAA9\uB9CC  \uC5EC\uC2DC\uACA0\uC2B5\uB2C8\uAE4C, \uC544\uB2C8\uBA74  \uC804\uCCB4  \uD56D\uBAA9\uC744  \uC5EC\uC2DC\uACA0\uC2B5\uB2C8\uAE4C ?"},
    {0x1231, u"\uB2E4\uC6B4\uB85C\uB4DC  \uC911 \u2026"},
    {0x1254, u"\uCC3D  \uCD5C\uB300\uD654 "},
};

// Double blanks between words and the blank before a closing bracket belong to the texts, so
// tidying the spacing of a quote makes it fail.
TEST(KoreanTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(GetRawCatalogueText_ko, kQuotedTexts);
}

TEST(KoreanTexts, EdgeIdsAndTheIdSet) {
    const std::u16string first = GetRawCatalogueText_ko(0x0000);
    EXPECT_EQ(first.size(), 115u);
    EXPECT_TRUE(first.starts_with(u"%PRODUCTNAME%\uC740 (\uB294 )"));
    // The highest id: one syllable, two blanks, three syllables and a closing blank make 7 units.
    EXPECT_EQ(GetRawCatalogueText_ko(0x1254).size(), 7u);
    const std::size_t defined =
        catalogue_test::ExpectTextsForCatalogueIdsBut(GetRawCatalogueText_ko);
    EXPECT_EQ(defined, 1255u);
    // 0x0FFF and 0x124F lie below the highest id, yet hex letters keep them out of the id set.
    // This loop asks the filling lookup, while the count above comes from the raw one.
    for (std::uint32_t id : {0x1255u, 0x000Au, 0x00A0u, 0x0FFFu, 0x124Fu, 0xFFFFFFFFu})
        EXPECT_EQ(GetCatalogueText_ko(id), kUnknownCatalogueText) << std::hex << id;
}

TEST(KoreanTexts, ExactlyTheListedRowsAreTheEnglishText) {
    // The ranges give 314, 12, 11, 3, 2, 2, 3 and 2 ids, 349 together; the 37 single ones bring
    // the set to 386. Id 0612 falls between two ranges and is therefore added on its own.
    std::set<std::uint32_t> english = IdsIn({{0x0771, 0x1084}, {0x0600, 0x0611}, {0x0613, 0x0623},
                                             {0x0021, 0x0023}, {0x0096, 0x0097}, {0x0210, 0x0211},
                                             {0x0280, 0x0282}, {0x0399, 0x0400}});
    english.insert({0x0007, 0x0392, 0x0247, 0x0253, 0x0714, 0x0612, 0x1126, 0x1188, 0x0598, 0x0694,
                    0x0654, 0x0170, 0x0100, 0x0577, 0x0646, 0x0393, 0x0012, 0x0027, 0x0031, 0x0103,
                    0x0121, 0x0129, 0x0135, 0x0193, 0x0237, 0x0284, 0x0294, 0x0323, 0x0331, 0x0354,
                    0x0403, 0x0407, 0x0456, 0x0480, 0x0633, 0x1244, 0x1251});
    EXPECT_EQ(english.size(), 386u);
    catalogue_test::ExpectSameAsEnglishExactlyFor(GetRawCatalogueText_ko, english);
    EXPECT_EQ(GetRawCatalogueText_ko(0x1181).size(), 7152u);
    // Written in Latin letters, yet not in the list of English rows above, so its wording is
    // pinned here.
    EXPECT_EQ(GetRawCatalogueText_ko(0x0670), u"Exchange Server");
}

// Every run of Hangul is followed by a blank unless a full stop or a comma follows.
TEST(KoreanTexts, HangulRunsKeepTheirBlank) {
    // Texts that may end in a blank though no Hangul stands before it. The check works one way: a
    // listed text that loses its blank does not fail here.
    const std::set<std::uint32_t> blankAfterOther = {0x0059, 0x0121, 0x0282, 0x0477, 0x0480,
                                                     0x0486, 0x0505, 0x0638, 0x0735, 0x1251};
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string text = GetRawCatalogueText_ko(id);
        if (text == kUnknownCatalogueText)
            continue;
        for (std::size_t at = 0; at + 1 < text.size(); ++at) {
            // Passes over other characters and the inside of a run, so the check below sees just
            // the last syllable of a run and what follows it.
            if (!IsHangul(text[at]) || IsHangul(text[at + 1]))
                continue;
            EXPECT_TRUE(text[at + 1] == u' ' || text[at + 1] == u'.' || text[at + 1] == u',')
                << std::hex << id << " at " << at;
        }
        // The pair loop stops before the last character, so a run that reaches the end of the text
        // is caught here. Calling back() requires the text not to be empty.
        EXPECT_FALSE(IsHangul(text.back())) << std::hex << id;
        EXPECT_FALSE(text.ends_with(u"  ")) << std::hex << id;
        EXPECT_FALSE(text.starts_with(u" ") || text.starts_with(u"\r")) << std::hex << id;
        // The size test comes first because size() - 2 would wrap around for a text of one
        // character.
        const bool endsAfterHangul = text.size() > 1 && text.back() == u' ' && IsHangul(text[text.size() - 2]);
        if (text.back() == u' ' && !endsAfterHangul) {
            EXPECT_TRUE(blankAfterOther.contains(id)) << std::hex << id;
        }
    }
}

TEST(KoreanTexts, LongTextsAndLineBreaks) {
    const std::map<std::uint32_t, std::size_t> lengths = {{0x0061, 270}, {0x0642, 262}, {0x0645, 274}, {0x0377, 5048}};
    for (const auto& [id, length] : lengths)
        EXPECT_EQ(GetRawCatalogueText_ko(id).size(), length) << std::hex << id;
    // The same 61 stands in koreanBreaks below, so a change to the breaks of this document has to
    // be made in both places.
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_ko(0x0377), u"\r\n"), 61u);
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_ko(0x0377), u"\t"), 6u);
    // Gives the whole count for rows that do not take it from English, for example 0 for 0x0139
    // and 9 for 0x0476. Ids not listed here are measured against the English row in the loop.
    const std::map<std::uint32_t, std::size_t> koreanBreaks = {
        {0x0139, 0}, {0x0238, 0}, {0x0361, 0}, {0x0386, 0}, {0x0635, 0}, {0x0643, 0}, {0x0644, 0},
        {0x0710, 0}, {0x0387, 2}, {0x0624, 2}, {0x0476, 9}, {0x0478, 9}, {0x0479, 9}, {0x0377, 61},
    };
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string korean = GetRawCatalogueText_ko(id);
        if (korean == kUnknownCatalogueText)
            continue;
        const auto listed = koreanBreaks.find(id);
        const std::size_t expected = listed != koreanBreaks.end()
                                         ? listed->second
                                         : CountOccurrences(EnglishCatalogueTable(id), u"\r\n");
        EXPECT_EQ(CountOccurrences(korean, u"\r\n"), expected) << std::hex << id;
    }
}

using KoreanLookup = catalogue_test::FilledPlaceholders;

TEST_F(KoreanLookup, KeepsBothParticleFormsAfterTheValue) {
    // The Korean object particle takes one of two forms depending on how the word before it ends.
    // The text therefore carries both, the second in brackets, and filling replaces the name
    // without choosing between them.
    EXPECT_EQ(GetCatalogueText_ko(0x0363),
              u"Tessaro Sync\uC744 (\uB97C ) \uC124\uCE58\uD560  \uC704\uCE58\uB97C  "
              u"\uC120\uD0DD\uD558\uC2ED\uC2DC\uC624.");
    EXPECT_EQ(CountOccurrences(GetCatalogueText_ko(0x0102), u"Brightel"), 2u);
    // The unit follows %d without a blank, so 6 becomes "6MB", while the two blanks before it
    // stay.
    EXPECT_EQ(platform::Format(GetCatalogueText_ko(0x0526), 6),
              u"Tessaro Sync\uC5D0\uC11C  6MB \uAC00\uB7C9  \uC0AC\uC6A9\uD558\uAC8C  "
              u"\uB429\uB2C8\uB2E4.");
    SetDataSourceName(u"Thunderbird");
    // The row begins with the placeholder, so the new name must open the text, followed by the
    // blank that stood behind the placeholder.
    EXPECT_TRUE(GetCatalogueText_ko(0x0433).starts_with(u"Thunderbird "));
}

} // namespace
