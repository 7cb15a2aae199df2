// The Japanese catalogue: its texts as the Japanese description gives them, and its lookup.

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
using catalogue_test::QuotedText;
using catalogue_test::IdsIn;
using catalogue_test::IsCatalogueId;

// Checks the Japanese text table and its lookup, with most care for where blanks stand. Two
// character tests decide which neighbours are allowed, and a scan over the raw table applies them
// to every pair of characters and to the end of each text. Other tests pin quotes, the id set,
// rows shared with English, lengths and placeholders. The fixture test at the end reads filled
// text and relies on the fixture for its starting values.
constexpr std::uint32_t kHighestId = catalogue_test::kHighestCatalogueId;

// Covers the block from U+3000 with Japanese punctuation, hiragana and katakana, the common
// ideographs, and the full-width and half-width forms. Punctuation such as U+3002 and the
// full-width colon thus counts as Japanese and has to keep the blank behind it.
bool IsJapanese(char16_t c) {
    return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// What a Japanese character is never directly followed by: a blank stands between.
bool NeedsBlankAfterJapanese(char16_t c) {
    // The percent sign is here because placeholders and %d begin with it. The rule runs one way:
    // Japanese may follow Latin text or a placeholder directly, as in 0x0233. Marks outside this
    // list, such as an exclamation mark, are not checked.
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
           std::u16string_view(u"%[]():/\"'").find(c) != std::u16string_view::npos;
}

// The texts the Japanese description quotes whole.
const QuotedText kQuotedTexts[] = {
    {0x0007, u"%PRODUCTNAME%"},
    {0x0011, u"\u623B\u308B "},
    {0x0058, u"%PRODUCTNAME%\u304C %DATASOURCE%\u00AE\u306B\u30A2\u30AF\u30BB\u30B9\u3067\u304D"
     u"\u307E\u305B\u3093\u3067\u3057\u305F\u3002 "},
    {0x0100, u"FW:"},
    {0x0139, u"[\u5B89\u5168\u306A\u30D6\u30E9\u30A6\u30B8\u30F3\u30B0 ]\u306E\u8D77\u52D5 "},
    {0x0181, u"SMTP\u30B5\u30FC\u30D0\u30FB\u30DD\u30FC\u30C8 :"},
    {0x0229, u"%d / %d \u304C\u672A\u8AAD\u3067\u3059\u3002 "},
    {0x0233, u"%PRODUCTNAME%\u3092\u8868\u793A "},
    {0x0316, u"%s \u304B\u3089\u30E1\u30FC\u30EB\u3092\u53D7\u4FE1\u4E2D : %d%%"},
    {0x0320, u"\u30ED\u30FC\u30C9\u3057\u3066\u3044\u307E\u3059\u3002\u3057\u3070\u3089\u304F\u304A\u5F85\u3061\u304F\u3060\u3055\u3044\u3002 "},
    {0x0392, u"%PRODUCTNAME%\u2122"},
    {0x0460, u"%DATASOURCE%\u30C7\u30FC\u30BF "},
    {0x0577, u"RE:"},
    {0x0584, u"\u30C9\u30E9\u30A4\u30D6\u3092\u9078\u629E\u3057\u3066\u304F\u3060\u3055\u3044  "},
    {0x0678, u"Excel"},
    {0x0679, u"PowerPoint"},
    {0x0851, u"Georgia"},
    {0x1023, u"Georgia"},
    {0x1131, u"\u30D1\u30B9\u30EF\u30FC\u30C9\uFF1A "},
    {0x1201, u"\u30ED\u30B0\u30A4\u30F3  \u30A8\u30E9\u30FC !"},
    {0x1254, u"\u30A6\u30A3\u30F3\u30C9\u30A6\u306E\u6700\u5927\u5316 "},
};

// Closing blanks are part of the quoted texts: 0x0011 ends in one and 0x0584 in two. Trimming them
// here or in the table breaks the match.
TEST(JapaneseTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(GetRawCatalogueText_ja, kQuotedTexts);
}

TEST(JapaneseTexts, EveryCatalogueIdHasAText) {
    std::size_t defined = 0;
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string text = GetRawCatalogueText_ja(id);
        const bool hasText = text != kUnknownCatalogueText;
        // Checks both directions: an id must have a text, and a number with a hex letter in it
        // must not.
        EXPECT_EQ(hasText, IsCatalogueId(id)) << std::hex << id;
        if (hasText) {
            // Kept inside the condition so that the placeholder text for unknown ids is not held
            // to the rule for real rows.
            EXPECT_FALSE(text.starts_with(u" ") || text.starts_with(u"\r")) << std::hex << id;
        }
        defined += hasText ? 1 : 0;
    }
    EXPECT_EQ(defined, 1255u);
    // Asks the filling lookup, while the loop above asked the raw one, so unknown ids have to come
    // through the filling unchanged.
    for (std::uint32_t id : {0x000Au, 0x00A0u, 0x099Au, 0x0A00u, 0x1255u, 0xFFFFFFFFu})
        EXPECT_EQ(GetCatalogueText_ja(id), kUnknownCatalogueText) << std::hex << id;
}

TEST(JapaneseTexts, OnlyNamesAndPlacesEqualTheEnglishRows) {
    // Ids 0771 to 1084 give 314 rows, and the 15 single ones make 329. The size check below fails
    // if one of them is entered twice or already lies in the range.
    std::set<std::uint32_t> english = IdsIn({{0x0771, 0x1084}});
    english.insert({0x0007, 0x0392, 0x0100, 0x0577, 0x0268, 0x0269, 0x0231, 0x0170, 0x0598, 0x0247,
                    0x0253, 0x0714, 0x0612, 0x1188, 0x0646});
    EXPECT_EQ(english.size(), 329u);
    catalogue_test::ExpectSameAsEnglishExactlyFor(GetRawCatalogueText_ja, english);
}

// The writing rules that shape every Japanese text.
TEST(JapaneseTexts, BlanksFollowTheJapaneseWritingRules) {
    // Texts that close with two blanks after a Japanese character; other Japanese endings have
    // exactly one.
    const std::set<std::uint32_t> twoBlankEndings = {0x0361, 0x0474, 0x0584, 0x0643, 0x1251};
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string text = GetRawCatalogueText_ja(id);
        if (text == kUnknownCatalogueText)
            continue;
        // Looks at each character with its successor. Writing the bound as at + 1 keeps an empty
        // text from wrapping the unsigned size, and leaves the last character to the ending check
        // below.
        for (std::size_t at = 0; at + 1 < text.size(); ++at) {
            if (IsJapanese(text[at])) {
                EXPECT_FALSE(NeedsBlankAfterJapanese(text[at + 1])) << std::hex << id << " at " << at;
            }
            // A carriage return is not among the characters of NeedsBlankAfterJapanese, so line
            // ends inside a text need this check of their own.
            if (IsJapanese(text[at]) && text[at + 1] == u'\r')
                ADD_FAILURE() << "a Japanese line end without its blank: " << std::hex << id;
            // Stricter than the pair rule: after a full-width question mark not even another
            // Japanese character may follow. When the mark is the last character, the ending check
            // demands its blank.
            if (text[at] == u'\uFF1F') {
                EXPECT_EQ(text[at + 1], u' ') << std::hex << id;
            }
        }
        // Needs a text with at least one character that is not a blank, since the position is used
        // as an index below. For 0x0011, two characters and a blank, the size is 3 and the last
        // visible position 1, so blanks is 3 - 1 - 1 = 1.
        const std::size_t lastVisible = text.find_last_not_of(u' ');
        const std::size_t blanks = text.size() - 1 - lastVisible;
        if (IsJapanese(text[lastVisible])) {
            EXPECT_EQ(blanks, twoBlankEndings.contains(id) ? 2u : 1u) << std::hex << id;
        } else if (id != 0x0710 && id != 0x0730 && id != 0x1098) {
            EXPECT_EQ(blanks, 0u) << std::hex << id;
        }
    }
    EXPECT_TRUE(GetRawCatalogueText_ja(0x1098).ends_with(u" : "));
    EXPECT_TRUE(GetRawCatalogueText_ja(0x0354).ends_with(u"ID"));
}

TEST(JapaneseTexts, LongTextsKeepTheirLengths) {
    // Lengths are in UTF-16 units of the raw text, closing blanks and unfilled placeholders
    // included.
    const std::map<std::uint32_t, std::size_t> lengths = {
        {0x0061, 246}, {0x0356, 216}, {0x0377, 4321}, {0x0642, 203}, {0x0691, 217},
        {0x1181, 3346}, {0x1207, 163}, {0x1211, 178}, {0x1244, 8484}, {0x1251, 6983},
    };
    for (const auto& [id, length] : lengths)
        EXPECT_EQ(GetRawCatalogueText_ja(id).size(), length) << std::hex << id;
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_ja(0x0377), u"%PRODUCTNAME%\u2122"), 2u);
    // U+2028 is the Unicode line separator, a single character that a search for \r\n does not
    // find.
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_ja(0x0377), u"\u2028"), 2u);
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_ja(0x1251), u"\u20AC"), 2u);
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string text = GetRawCatalogueText_ja(id);
        // The four long documents are exempt from the limits below, which hold ordinary rows under
        // 1000 units and free of tabs and the one-character ellipsis.
        if (text == kUnknownCatalogueText || id == 0x0377 || id == 0x1181 || id == 0x1244 || id == 0x1251)
            continue;
        EXPECT_LT(text.size(), 1000u) << std::hex << id;
        EXPECT_EQ(text.find(u'\t'), std::u16string::npos) << std::hex << id;
        EXPECT_EQ(text.find(u'\u2026'), std::u16string::npos) << std::hex << id;
    }
}

TEST(JapaneseTexts, PlaceholdersDepartFromEnglishOnlyWhereTheJapaneseWordingDoes) {
    EXPECT_EQ(GetRawCatalogueText_ja(0x0320).find(u"%PRODUCTNAME%"), std::u16string::npos);
    EXPECT_NE(GetRawCatalogueText_ja(0x0522).find(u"%PRODUCTNAME%"), std::u16string::npos);
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_ja(0x0645), u"%PRODUCTNAME%"), 1u);
    // No percent sign at all, so this row has neither a placeholder nor a conversion, and a caller
    // cannot format a number into it.
    EXPECT_EQ(GetRawCatalogueText_ja(0x0335).find(u'%'), std::u16string::npos);
    for (std::uint32_t id : {0x0052u, 0x0313u})
        EXPECT_NE(GetRawCatalogueText_ja(id).find(u"%PRODUCTNAME%\u2122"), std::u16string::npos) << std::hex << id;
}

using JapaneseLookup = catalogue_test::FilledPlaceholders;

TEST_F(JapaneseLookup, FillsThePlaceholdersOfEachText) {
    // The blank before the data source is the one the writing rule demands in front of a percent
    // sign, and it stays once the value is in. The mark is followed by Japanese directly.
    EXPECT_EQ(GetCatalogueText_ja(0x0058), u"Tessaro Syncが Outlook\u00AEにアクセスできませんでした。 ");
    EXPECT_NE(GetCatalogueText_ja(0x0522).find(u"Tessaro Sync"), std::u16string::npos);
    // The raw row has no placeholder, so filling must return it unchanged.
    EXPECT_EQ(GetCatalogueText_ja(0x0320), GetRawCatalogueText_ja(0x0320));
    // Format fills the two %d in order, 12 then 3, and the closing blank survives both steps.
    EXPECT_EQ(platform::Format(GetCatalogueText_ja(0x0229), 12, 3), u"12 / 3 が未読です。 ");
    SetDataSourceName(u"Thunderbird");
    EXPECT_NE(GetCatalogueText_ja(0x0433).find(u"Thunderbird"), std::u16string::npos);
}

} // namespace
