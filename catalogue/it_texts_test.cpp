// The Italian catalogue: its texts as the Italian description gives them, and its lookup.

#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "catalogue/placeholders/catalogue_placeholders.h"
#include "catalogue/test_support/language_texts.h"
#include "catalogue/test_support/text_counts.h"
#include "platform/text/format.h"

namespace {

using catalogue_test::CountOccurrences;
using catalogue_test::IdsIn;
using catalogue_test::QuotedText;

// Pins the Italian text table to recorded wording, counts and lengths, then checks the lookup that
// fills placeholders. The plain tests read raw text, where names such as %PRODUCTNAME% still
// stand, except that the unknown-id check also takes the filling lookup; the fixture tests start
// from values the fixture supplies. Ids are hex numbers written with decimal digits, so the loops
// up to this bound also meet numbers like 0x000A, which answer kUnknownCatalogueText and are
// skipped. A changed text can touch several tests at once: its quote, break count, closing blank,
// length and placeholder list.
constexpr std::uint32_t kHighestId = catalogue_test::kHighestCatalogueId;

// Marks the long texts that the check for a blank before ':' or '?' passes over. The rules for
// first and last blanks still hold for them, which is why 0x1181 and 0x1251 stand in the trailing
// list.
bool IsDocument(std::uint32_t id) {
    return id == 0x0377 || id == 0x1181 || id == 0x1244 || id == 0x1251;
}

// Searches the raw table, because filled text no longer shows which placeholder a value came from.
// The result is a set of ids, so a row that holds the part three times counts once.
std::set<std::uint32_t> ItalianIdsHolding(std::u16string_view part) {
    return catalogue_test::IdsHolding(GetRawCatalogueText_it, part);
}

// Every whole text the Italian description quotes.
const QuotedText kQuotedTexts[] = {
    {0x0003, u"Aggiungi membri..."},
    {0x0011, u"Indietro"},
    {0x0039, u"Inserire il nuovo nome della cartella:"},
    {0x0050, u"Inizializzare %PRODUCTNAME%\u2122 dal menu 'File'."},
    {0x0058, u"%PRODUCTNAME% non \u00E8 riuscito ad accedere a %DATASOURCE%\u00AE."},
    {0x0221, u"Annulla"},
    {0x0229, u"%d / %d non letti."},
    {0x0233, u"Mostra %PRODUCTNAME%"},
    {0x0236, u"S\u00EC"},
    {0x0279, u"A"},
    {0x0316, u"Ricezione di messaggi da: %s %d%%."},
    {0x0335, u"% completata"},
    {0x0421, u"?"},
    {0x0463, u"Rosso"},
    {0x0527, u"%PRODUCTNAME% dovrebbe utilizzare tra %d MB e %d MB"},
    {0x0603, u"Venerdi"},
    {0x0665, u"Impostazioni %PRODUCTNAME%"},
    {0x0666, u"Nascondi %PRODUCTNAME%"},
    {0x1128, u"Annulla"},
    {0x1179, u"gi\u00E0 esistente.\\n\\r\\n\\rEffettuare sostituzione?"},
    {0x1254, u"Ingrandisci finestra"},
};

// The quotes are compared before any filling, so placeholders and %d stay as written. In 0x1179
// the doubled backslashes stand for real backslash characters, so that row holds the letters \n\r
// and no line break.
TEST(ItalianTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(GetRawCatalogueText_it, kQuotedTexts);
}

TEST(ItalianTexts, EveryCatalogueIdHasAText) {
    const std::size_t defined =
        catalogue_test::ExpectTextsForCatalogueIdsBut(GetRawCatalogueText_it);
    // Decimal-digit ids from 0000 to 1254 make 1255 texts. The loops below skip unknown texts, so
    // a lost row would go unnoticed there; this count is what catches it.
    EXPECT_EQ(defined, 1255u);
    // The unknown ids put a hex letter in the last, third and second place, then step one past the
    // highest id, then take the largest 32-bit value.
    catalogue_test::ExpectUnknownTextFrom(GetRawCatalogueText_it, GetCatalogueText_it,
                                          {0x000Au, 0x00A0u, 0x0A00u, 0x1255u, 0xFFFFFFFFu});
}

TEST(ItalianTexts, ExactlyTheListedRowsEqualTheEnglishOnes) {
    // The range covers decimal-digit ids only: 0771 to 1084 gives 314, and the 30 single ids below
    // bring the set to 344.
    std::set<std::uint32_t> english = IdsIn({{0x0771, 0x1084}});
    english.insert({0x0007, 0x0392, 0x0170, 0x0230, 0x0231, 0x0247, 0x0253, 0x0299, 0x0446, 0x0451,
                    0x0560, 0x0598, 0x0664, 0x0714, 0x1095, 0x1130, 0x1131, 0x1168, 0x0612, 0x1126,
                    0x1188, 0x0646, 0x0129, 0x0210, 0x0211, 0x0281, 0x0282, 0x0633, 0x1244, 0x1251});
    // A set drops duplicates silently, so this size check shows when an id is entered twice or
    // already lies in the range.
    EXPECT_EQ(english.size(), 344u);
    catalogue_test::ExpectSameAsEnglishExactlyFor(GetRawCatalogueText_it, english);
    // These two pairs compare Italian rows with each other, so the partners must change together.
    EXPECT_EQ(GetRawCatalogueText_it(0x0851), GetRawCatalogueText_it(0x1023));
    EXPECT_EQ(GetRawCatalogueText_it(0x0865), GetRawCatalogueText_it(0x1024));
}

// Line breaks follow the English text of each id, except where the Italian wording differs.
TEST(ItalianTexts, LineBreaksFollowEnglishExceptInTheListedRows) {
    // Holds the full expected count for a row, not the difference from English. A listed 0, as for
    // 0x0024, means that the Italian text has no break at all.
    const std::map<std::uint32_t, std::size_t> italianCounts = {
        {0x0002, 3}, {0x0024, 0}, {0x0043, 0}, {0x0048, 1}, {0x0053, 0}, {0x0091, 2}, {0x0099, 1},
        {0x0139, 0}, {0x0193, 5}, {0x0265, 0}, {0x0311, 1}, {0x0312, 1}, {0x0329, 1}, {0x0361, 0},
        {0x0386, 0}, {0x0394, 1}, {0x0399, 1}, {0x0473, 6}, {0x0474, 6}, {0x0476, 6}, {0x0478, 6},
        {0x0480, 3}, {0x0482, 1}, {0x0488, 6}, {0x0490, 6}, {0x0543, 2}, {0x0545, 0}, {0x0604, 1},
        {0x0622, 1}, {0x0624, 2}, {0x0635, 0}, {0x0643, 2}, {0x0695, 1}, {0x0710, 1}, {0x1181, 151},
        {0x1207, 2}, {0x1211, 4}, {0x1227, 3},
    };
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string italian = GetRawCatalogueText_it(id);
        if (italian == kUnknownCatalogueText)
            continue;
        const auto listed = italianCounts.find(id);
        // A listed count wins; otherwise the English row is counted at run time, so a break added
        // to an English text is expected in the Italian one too unless the id is listed.
        const std::size_t expected = listed != italianCounts.end()
                                         ? listed->second
                                         : CountOccurrences(EnglishCatalogueTable(id), u"\r\n");
        EXPECT_EQ(CountOccurrences(italian, u"\r\n"), expected) << std::hex << id;
        EXPECT_FALSE(italian.starts_with(u"\r") || italian.ends_with(u"\n")) << std::hex << id;
    }
    // Three breaks in a row leave two empty lines. The total of 5 in the map would not show
    // whether they stand together.
    EXPECT_TRUE(GetRawCatalogueText_it(0x0193).find(u"\r\n\r\n\r\n") != std::u16string::npos);
}

TEST(ItalianTexts, BlanksStandWhereTheItalianWordingPutsThem) {
    const std::set<std::uint32_t> trailing = {
        0x0025, 0x0053, 0x0064, 0x0086, 0x0121, 0x0152, 0x0271, 0x0273, 0x0282, 0x0357, 0x0360, 0x0364, 0x0371, 0x0373,
        0x0424, 0x0431, 0x0445, 0x0448, 0x0471, 0x0485, 0x0486, 0x0542, 0x0580, 0x0643, 0x1096, 0x1181, 0x1251,
    };
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string text = GetRawCatalogueText_it(id);
        if (text == kUnknownCatalogueText)
            continue;
        // Comparing the two truth values works both ways: a listed text that loses its last blank
        // fails, and so does an unlisted one that gains it.
        EXPECT_EQ(text.ends_with(u" "), trailing.contains(id)) << std::hex << id;
        EXPECT_EQ(text.starts_with(u" "), id == 0x0031) << std::hex << id;
        if (IsDocument(id) || id == 0x0387 || id == 0x0129)
            continue;
        EXPECT_EQ(text.find(u" :"), std::u16string::npos) << std::hex << id;
        EXPECT_EQ(text.find(u" ?"), std::u16string::npos) << std::hex << id;
    }
    // The loop sees just the last character and cannot tell one closing blank from two, so the
    // second blank of 0x0485 is checked here.
    EXPECT_TRUE(GetRawCatalogueText_it(0x0485).ends_with(u"  "));
    // A caller appends the date or a name right behind these; Italian leaves the blank out.
    for (std::uint32_t id : {0x0275u, 0x1229u, 0x1230u})
        EXPECT_FALSE(GetRawCatalogueText_it(id).ends_with(u" ")) << std::hex << id;
}

TEST(ItalianTexts, LongDocumentsKeepTheirMeasures) {
    // Lengths count UTF-16 units of the raw text. Each %PRODUCTNAME% adds its own 13 units,
    // whatever product name is set.
    const std::u16string licence = GetRawCatalogueText_it(0x0377);
    EXPECT_EQ(licence.size(), 9217u);
    EXPECT_EQ(CountOccurrences(licence, u"\r\n"), 60u);
    EXPECT_EQ(CountOccurrences(licence, u"\t"), 6u);
    EXPECT_EQ(CountOccurrences(licence, u"%PRODUCTNAME%\u2122"), 2u);
    const std::u16string online = GetRawCatalogueText_it(0x1181);
    EXPECT_EQ(online.size(), 7123u);
    EXPECT_TRUE(online.ends_with(u" "));
    // A placeholder needs a percent sign at both ends, so a single sign means this document has
    // nothing to fill in.
    EXPECT_EQ(CountOccurrences(online, u"%"), 1u);
    EXPECT_EQ(GetRawCatalogueText_it(0x1244), EnglishCatalogueTable(0x1244));
    EXPECT_EQ(GetRawCatalogueText_it(0x1244).size(), 16976u);
    EXPECT_EQ(GetRawCatalogueText_it(0x1251), EnglishCatalogueTable(0x1251));
}

TEST(ItalianTexts, PlaceholdersStandInTheListedRows) {
    EXPECT_EQ(ItalianIdsHolding(u"%KEYNAME%"), (std::set<std::uint32_t>{0x0049, 0x0659, 0x0691}));
    EXPECT_EQ(ItalianIdsHolding(u"%CUSTOMERNAME%"), (std::set<std::uint32_t>{0x0049, 0x0102, 0x0394}));
    EXPECT_EQ(ItalianIdsHolding(u"%DATASOURCE%"),
              (std::set<std::uint32_t>{0x0009, 0x0058, 0x0060, 0x0061, 0x0086, 0x0104, 0x0311,
                                       0x0312, 0x0433, 0x0447, 0x0455, 0x0460}));
    // Counts rows, not occurrences: the four ids checked next hold the name three times each and
    // still add one apiece.
    EXPECT_EQ(ItalianIdsHolding(u"%PRODUCTNAME%").size(), 92u);
    for (std::uint32_t id : {0x0006u, 0x0062u, 0x0513u, 0x0645u})
        EXPECT_EQ(CountOccurrences(GetRawCatalogueText_it(id), u"%PRODUCTNAME%"), 3u) << std::hex << id;
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_it(0x0031), u"%PRODUCTNAME%"), 2u);
    EXPECT_EQ(ItalianIdsHolding(u"%PRODUCTNAME%\u2122"),
              (std::set<std::uint32_t>{0x0049, 0x0050, 0x0051, 0x0311, 0x0312, 0x0359, 0x0377,
                                       0x0392, 0x0394, 0x0571, 0x0636, 0x0659, 0x0691}));
}

using ItalianLookup = catalogue_test::FilledPlaceholders;

TEST_F(ItalianLookup, FillsEveryOccurrenceAndKeepsTheMarks) {
    // The mark stands outside the placeholder, so it stays behind the filled-in value. The
    // accented letter is typed directly here, so the source must be read as UTF-8 to match the
    // escaped form in the table.
    EXPECT_EQ(GetCatalogueText_it(0x0058), u"Tessaro Sync non è riuscito ad accedere a Outlook\u00AE.");
    EXPECT_EQ(CountOccurrences(GetCatalogueText_it(0x0061), u"Outlook"), 4u);
    EXPECT_EQ(CountOccurrences(GetCatalogueText_it(0x0102), u"Brightel"), 2u);
    // The placeholder touches the word after it, so the value is joined to "Data" without a blank.
    EXPECT_NE(GetCatalogueText_it(0x0073).find(u"'Tessaro SyncData'"), std::u16string::npos);
    EXPECT_EQ(GetCatalogueText_it(0x0007), u"Tessaro Sync");
    EXPECT_EQ(GetCatalogueText_it(0x0003), u"Aggiungi membri...");
}

TEST_F(ItalianLookup, EmptyDeviceNameLeavesBothBlanks) {
    // The values go in as customer, product, data source and key name. With the last one empty,
    // the blanks on both sides of %KEYNAME% meet, which gives the two blanks searched for below.
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro Sync", u"Outlook", u"");
    EXPECT_NE(GetCatalogueText_it(0x0049).find(u"Brightel  potrebbe essere pieno"), std::u16string::npos);
}

TEST_F(ItalianLookup, AValueIsExpandedOnlyByALaterStep) {
    // The product value itself contains two placeholders. Filling the product name does not scan
    // its own result again, so the inserted %PRODUCTNAME% stays; the data source is filled later
    // and turns both the inserted and the original %DATASOURCE% into Outlook.
    SetCataloguePlaceholderValues(u"Brightel", u"%PRODUCTNAME% %DATASOURCE%", u"Outlook", u"Key Drive");
    EXPECT_EQ(GetCatalogueText_it(0x0058),
              u"%PRODUCTNAME% Outlook non è riuscito ad accedere a Outlook\u00AE.");
    // The raw row is "Mostra %PRODUCTNAME%" and has no data source of its own, so the one brought
    // in by the value is expected to stay unfilled.
    EXPECT_EQ(GetCatalogueText_it(0x0233), u"Mostra %PRODUCTNAME% %DATASOURCE%");
}

TEST_F(ItalianLookup, ChangedDataSourceShowsInTheNextTextAndConversionsStay) {
    EXPECT_EQ(GetCatalogueText_it(0x0433), u"Copia dati di Outlook");
    // No reload comes between the two lookups, so the text has to be filled with the current value
    // at the time of the call.
    SetDataSourceName(u"Thunderbird");
    EXPECT_EQ(GetCatalogueText_it(0x0433), u"Copia dati di Thunderbird");
    // Filling must leave %d alone and come first: Format then gets a text in which the two
    // conversions are the only percent signs left, and puts 10 and 20 there in order.
    EXPECT_EQ(platform::Format(GetCatalogueText_it(0x0527), 10, 20),
              u"Tessaro Sync dovrebbe utilizzare tra 10 MB e 20 MB");
}

} // namespace
