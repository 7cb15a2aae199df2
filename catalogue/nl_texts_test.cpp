// The Dutch catalogue: its texts as the Dutch description gives them, and its lookup.

#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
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

// The loops below include this id and step through plain numbers, so they also pass numbers that
// are no message id, such as 0x000A. For those they meet kUnknownCatalogueText.
constexpr std::uint32_t kHighestId = catalogue_test::kHighestCatalogueId;

// Searches the raw texts, where the placeholders still stand as tokens. Because the result is a
// whole set, comparing it with a list fails both for an id that is missing and for one too many.
std::set<std::uint32_t> DutchIdsHolding(std::u16string_view part) {
    return catalogue_test::IdsHolding(GetRawCatalogueText_nl, part);
}

// Every whole text the Dutch description quotes.
const QuotedText kQuotedTexts[] = {
    {0x0000, u"%PRODUCTNAME% kan deze actie niet uitvoeren voor een niet-gesynchroniseerde map."
     u" Synchroniseer de map door deze te selecteren in het menu 'Opties'/'Bestandenopt"
     u"ies'."},
    {0x0003, u"Leden toevoegen..."},
    {0x0004, u"Nieuw toevoegen..."},
    {0x0005, u"Na deze maand"},
    {0x0007, u"%PRODUCTNAME% "},
    {0x0011, u"Terug"},
    {0x0013, u"Volgende"},
    {0x0021, u"Are you sure you want to remove the folder \"%s\" and remove all its contents?"},
    {0x0022, u"Are you sure you want to remove these items ?"},
    {0x0023, u"Are you sure you want to remove this item ?"},
    {0x0027, u"%PRODUCTNAME% can not read the content of this folder. To do so, please upgrade "
     u"your %s version."},
    {0x0040, u"%PRODUCTNAME% kon het gewenste bestand niet downloaden.\r\n\r\nControleer uw int"
     u"ernetverbinding en probeer het later opnieuw."},
    {0x0049, u"%PRODUCTNAME%\u2122 heeft een probleem geconstateerd in het openen van de databa"
     u"se.\r\n\r\nUw %KEYNAME% van %PRODUCTNAME% kan vol of niet aangesloten zijn."},
    {0x0061, u"%PRODUCTNAME% kon geen verbinding maken met %DATASOURCE%\u00AE. \r\n\r\nControle"
     u"er of %DATASOURCE%\u00AE op uw pc is ge\u00EFnstalleerd en is ingesteld als uw s"
     u"tandaard e-mailprogramma.\r\n\r\nOm %DATASOURCE%\u00AE in te stellen als uw stan"
     u"daard e-mailprogramma gaat u naar Internet Explorer, klikt u op Extra / Internet"
     u"-opties / Programma's en selecteert u %DATASOURCE%\u00AE bij 'E-mail'.\r\n "},
    {0x0081, u"Uw bestanden worden gekopieerd naar %s"},
    {0x0100, u"FW:"},
    {0x0103, u"An error occured."},
    {0x0121, u"You are about to access your encrypted data synchronized by "},
    {0x0128, u"%PRODUCTNAME% ontvangt al e-mails van %s. Wilt u doorgaan met het ontvangen van "
     u"e-mails?"},
    {0x0166, u"Status"},
    {0x0169, u"Tijd  & Kosten"},
    {0x0227, u"%d items"},
    {0x0229, u"%d / %d ongelezen."},
    {0x0231, u"OK"},
    {0x0247, u"Firefox"},
    {0x0250, u"uren"},
    {0x0253, u"Internet Explorer"},
    {0x0272, u"hoog"},
    {0x0274, u"laag"},
    {0x0276, u"normaal"},
    {0x0278, u"in uw map Concepten"},
    {0x0282, u"%d is not a valid phone number. "},
    {0x0316, u"E-mails ontvangen van: %s %d%%."},
    {0x0324, u"Herinnering"},
    {0x0335, u"% voltooid"},
    {0x0356, u"Let op: het besturingssysteem van deze pc ondersteunt mogelijk uw taalinstelling"
     u"en niet. Sommige tekens zijn mogelijk niet zichtbaar.\r\n\r\nOm dit probleem op "
     u"te lossen, gaat u naar deze website: %s en volgt u de 'instructies voor het inst"
     u"alleren van taalbestanden' van Microsoft.\r\n\r\nU heeft nog altijd de mogelijkh"
     u"eid om %PRODUCTNAME% in het Engels te gebruiken. Wilt u dat?"},
    {0x0357, u"weken"},
    {0x0359, u"Welkom bij %PRODUCTNAME%\u2122."},
    {0x0378, u"Lees de volgende licentie-overeenkomst:"},
    {0x0381, u"U bent ingelogd onder %s"},
    {0x0387, u"Geef een geldige profielnaam.\r\n\r\nEen profielnaam mag niet leeg zijn of een v"
     u"an de volgende tekens bevatten: \\ / : * ? \" < > \\."},
    {0x0392, u"%PRODUCTNAME%\u2122"},
    {0x0394, u"%PRODUCTNAME%\u2122 is exclusief ontwikkeld voor %CUSTOMERNAME%."},
    {0x0421, u"Help"},
    {0x0433, u"Kopieer %DATASOURCE%-gegevens"},
    {0x0451, u"Video"},
    {0x0462, u"Skins %PRODUCTNAME% "},
    {0x0463, u"Chili"},
    {0x0471, u"U kunt de functie 'Beveiligd surfen' niet gebruiken. Synchroniseer eerst uw favo"
     u"rieten door ze te selecteren in het menu 'Opties' / 'Instellingen bureaublad' "},
    {0x0491, u"April"},
    {0x0507, u"%PRODUCTNAME% kan \"%s\" niet verplaatsen: de doelmap is dezelfde als de bronmap"
     u"."},
    {0x0526, u"%PRODUCTNAME% zal ongeveer %d MB in beslag nemen"},
    {0x0527, u"Naar verwachting zal %PRODUCTNAME% tussen de %d MB en de %d MB in beslag nemen"},
    {0x0528, u"Naar verwachting zal %PRODUCTNAME% minder dan 1 MB in beslag nemen"},
    {0x0529, u"%PRODUCTNAME% neemt ongeveer %d MB in beslag"},
    {0x0542, u"Let op: door hier te klikken, breekt u het verzendproces af.\r\n\r\nWeet u zeker"
     u" dat u deze bewerking wilt be\u00EBindigen? "},
    {0x0556, u"minuten"},
    {0x0638, u"Uw e-mail is groter dan %d MB. \r\n\r\nWe raden u niet aan een e-mail van dergel"
     u"ijke grootte te verzenden, want het kan enige tijd duren.\r\n\r\nWeet u zeker da"
     u"t u deze e-mail wilt verzenden?"},
    {0x0714, u"Exchange"},
    {0x1104, u"%s is een terugkerende afspraak. Wilt u alleen dit exemplaar openen of de reeks?"},
    {0x1108, u"Wilt u alle exemplaren van de terugkerende afspraak %s verwijderen of alleen dit"
     u" ene exemplaar?"},
    {0x1122, u"elke %d dagen"},
    {0x1123, u"elke werkdag"},
    {0x1124, u"elke %d weken"},
    {0x1179, u"bestaat al.\\n\\r\\n\\rWilt u het vervangen?"},
    {0x1254, u"Venster maximaliseren"},
};

// Compares raw texts, so the tokens, the trade mark signs and the literal backslash sequences of
// 0x1179 are part of what must match, and no placeholder values have to be set first.
TEST(DutchTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(GetRawCatalogueText_nl, kQuotedTexts);
}

TEST(DutchTexts, IdSetIsTheDutchOne) {
    // Dutch has no text of its own for some catalogue ids. The set of those ids comes from the
    // shared test support, because it is the same for Danish, Dutch, French and German.
    const std::set<std::uint32_t> without =
        catalogue_test::IdsWithoutTextInDanishDutchFrenchAndGerman();
    // The helper takes the exempt ids and hands back how many texts it found. The fixed total
    // below then also catches an id that vanishes from the table and is added to the exempt set at
    // the same time.
    const std::size_t defined =
        catalogue_test::ExpectTextsForCatalogueIdsBut(GetRawCatalogueText_nl, without);
    EXPECT_EQ(defined, 853u);
    // Both lookups must answer these with the unknown text. An id is written with decimal digits
    // in a hexadecimal number, so 0x000A, 0x00A0 and 0x0FFF fall into gaps. 0x1255 comes right
    // after the last id, 0x1254, and 0xFFFFFFFF is the largest value the parameter can hold.
    catalogue_test::ExpectUnknownTextFrom(GetRawCatalogueText_nl, GetCatalogueText_nl,
                                          {0x000Au, 0x00A0u, 0x0FFFu, 0x1255u, 0xFFFFFFFFu});
    // 361 read as a value is 0x0169, not message 0361.
    EXPECT_EQ(GetRawCatalogueText_nl(361), u"Tijd  & Kosten");
    // An id written in decimal by mistake still finds a text, only the wrong one, so nothing but a
    // comparison like this shows the mix-up.
    EXPECT_NE(GetRawCatalogueText_nl(0x0361), GetRawCatalogueText_nl(361));
}

// The list holds whole sentences left in English as well as words that are spelled the same in
// both languages, such as "Status", "Video" and "April". Translating one of these texts, or
// copying another from English, means changing the list and its count.
TEST(DutchTexts, ExactlyTheListedTextsStayInEnglish) {
    // Each pair is a first and a last id, both included, and numbers with a hexadecimal letter are
    // left out. So {0x0399, 0x0400} gives two ids, not 104, and {0x0600, 0x0623} gives 24, not 36.
    const std::set<std::uint32_t> english = IdsIn({
        {0x0012, 0x0012}, {0x0021, 0x0023}, {0x0027, 0x0027}, {0x0031, 0x0031}, {0x0096, 0x0097},
        {0x0100, 0x0100}, {0x0103, 0x0103}, {0x0121, 0x0121}, {0x0129, 0x0129}, {0x0135, 0x0135},
        {0x0166, 0x0166}, {0x0170, 0x0170}, {0x0193, 0x0193}, {0x0210, 0x0211}, {0x0227, 0x0227},
        {0x0231, 0x0231}, {0x0237, 0x0237}, {0x0247, 0x0247}, {0x0252, 0x0253}, {0x0268, 0x0269},
        {0x0280, 0x0282}, {0x0284, 0x0284}, {0x0294, 0x0294}, {0x0323, 0x0323}, {0x0331, 0x0331},
        {0x0344, 0x0344}, {0x0354, 0x0354}, {0x0392, 0x0392}, {0x0399, 0x0400}, {0x0403, 0x0403},
        {0x0407, 0x0407}, {0x0421, 0x0421}, {0x0451, 0x0451}, {0x0456, 0x0456}, {0x0463, 0x0467},
        {0x0480, 0x0480}, {0x0491, 0x0491}, {0x0493, 0x0493}, {0x0500, 0x0500}, {0x0502, 0x0502},
        {0x0564, 0x0564}, {0x0577, 0x0577}, {0x0598, 0x0598}, {0x0600, 0x0623}, {0x0633, 0x0633},
        {0x0646, 0x0646}, {0x0663, 0x0663}, {0x0668, 0x0668}, {0x0675, 0x0675}, {0x0678, 0x0678},
        {0x0682, 0x0682}, {0x0714, 0x0714}, {0x1095, 0x1095}, {0x1099, 0x1099}, {0x1126, 0x1126},
        {0x1161, 0x1161}, {0x1188, 0x1188}, {0x1244, 0x1244}, {0x1251, 0x1251},
    });
    // Checks the list itself before it is used: a mistyped end of a range would change this count.
    EXPECT_EQ(english.size(), 95u);
    catalogue_test::ExpectSameAsEnglishExactlyFor(GetRawCatalogueText_nl, english);
}

// The long texts are not quoted in the table above, so their lengths and a few counts stand in for
// a full comparison.
TEST(DutchTexts, LongDocumentsKeepTheirMeasures) {
    const std::u16string licence = GetRawCatalogueText_nl(0x0377);
    const std::u16string online = GetRawCatalogueText_nl(0x1181);

    // Sizes count UTF-16 units, so each "\r\n" adds two and a placeholder counts with its full
    // token, 13 for %PRODUCTNAME%.
    EXPECT_EQ(licence.size(), 9578u);
    EXPECT_EQ(CountOccurrences(licence, u"%PRODUCTNAME%"), 2u);
    EXPECT_EQ(online.size(), 7152u);
    // The Dutch and the Danish catalogue share this document word for word, so an edit to one must
    // be made in the other too.
    EXPECT_EQ(online, GetRawCatalogueText_da(0x1181));
    // This text and 0x1251 are also in the list of texts that stay in English; the lengths pin
    // them independently of the English table.
    EXPECT_EQ(GetRawCatalogueText_nl(0x1244).size(), 16976u);
    EXPECT_EQ(GetRawCatalogueText_nl(0x1251).size(), 13870u);
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        // These three documents may hold tabs but are not required to. 0x1244 is just as long and
        // still gets no exemption.
        const bool mayHoldTabs = id == 0x0377 || id == 0x1181 || id == 0x1251;
        if (mayHoldTabs)
            continue;
        // Gaps are not skipped here, so the unknown text has to be free of tabs as well.
        EXPECT_EQ(GetRawCatalogueText_nl(id).find(u'\t'), std::u16string::npos) << std::hex << id;
    }
}

// The lookup fills exactly the placeholders a text holds, so these lists are also the
// Dutch substitution table.
TEST(DutchTexts, PlaceholdersStandInExactlyTheListedTexts) {
    // The four sets split the texts by the combination of placeholders they hold, so an id belongs
    // in just one of them. A text that gains a second placeholder has to move to another set.
    const std::set<std::uint32_t> productOnly = {
        0x0000, 0x0002, 0x0006, 0x0007, 0x0008, 0x0027, 0x0028, 0x0030, 0x0031, 0x0040, 0x0045,
        0x0047, 0x0050, 0x0051, 0x0052, 0x0053, 0x0062, 0x0063, 0x0064, 0x0069, 0x0072, 0x0073,
        0x0089, 0x0101, 0x0127, 0x0128, 0x0233, 0x0243, 0x0313, 0x0320, 0x0328, 0x0329, 0x0356,
        0x0359, 0x0360, 0x0361, 0x0362, 0x0363, 0x0364, 0x0377, 0x0383, 0x0392, 0x0462, 0x0483,
        0x0503, 0x0507, 0x0511, 0x0513, 0x0515, 0x0518, 0x0520, 0x0521, 0x0523, 0x0526, 0x0527,
        0x0528, 0x0529, 0x0538, 0x0543, 0x0559, 0x0565, 0x0571, 0x0576, 0x0587, 0x0595, 0x0597,
        0x0624, 0x0627, 0x0636, 0x0641, 0x0642, 0x0645, 0x0665, 0x0666, 0x0672, 0x0703, 0x0715,
        0x1094, 0x1210, 0x1223,
    };
    const std::set<std::uint32_t> productAndDataSource = {0x0009, 0x0058, 0x0060, 0x0061,
                                                          0x0086, 0x0104, 0x0311, 0x0312};
    const std::set<std::uint32_t> productAndKey = {0x0049, 0x0659, 0x0691};
    const std::set<std::uint32_t> dataSourceOnly = {0x0433, 0x0447, 0x0455, 0x0460};

    // Builds the full expectation for one token from the parts: 80 texts with the product name
    // alone, 8 with the data source, 3 with the key name and 0x0394 give 92 ids.
    std::set<std::uint32_t> product = productOnly;
    product.insert(productAndDataSource.begin(), productAndDataSource.end());
    product.insert(productAndKey.begin(), productAndKey.end());
    // 0x0394 is the one text that joins the product name with the customer name, so it has no set
    // of its own.
    product.insert(0x0394);
    std::set<std::uint32_t> dataSource = dataSourceOnly;
    dataSource.insert(productAndDataSource.begin(), productAndDataSource.end());

    // A std::set drops duplicates silently; an id typed twice in the list would show only as a
    // count of 79.
    EXPECT_EQ(productOnly.size(), 80u);
    EXPECT_EQ(DutchIdsHolding(u"%PRODUCTNAME%"), product);
    EXPECT_EQ(DutchIdsHolding(u"%DATASOURCE%"), dataSource);
    EXPECT_EQ(DutchIdsHolding(u"%KEYNAME%"), productAndKey);
    // 0x0102 names the customer without the product, which is why it is missing from the product
    // set above.
    EXPECT_EQ(DutchIdsHolding(u"%CUSTOMERNAME%"), (std::set<std::uint32_t>{0x0102, 0x0394}));
    // No Dutch text holds the contact link, so the Dutch lookup has nothing to fill for that
    // token.
    EXPECT_EQ(DutchIdsHolding(u"%TOLVANE_CONTACT_LINK%"), std::set<std::uint32_t>{});
    // 0x0086 and 0x0104 name the data source without the registered sign, as do the four texts of
    // dataSourceOnly, so they are absent here.
    EXPECT_EQ(DutchIdsHolding(u"%DATASOURCE%\u00AE"),
              (std::set<std::uint32_t>{0x0009, 0x0058, 0x0060, 0x0061, 0x0311, 0x0312}));
    // The sets only tell that a token occurs. These counts notice when one of several occurrences
    // in a text is lost.
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_nl(0x0061), u"%DATASOURCE%"), 4u);
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_nl(0x0102), u"%CUSTOMERNAME%"), 2u);
    for (std::uint32_t id : {0x0062u, 0x0513u, 0x0645u})
        EXPECT_EQ(CountOccurrences(GetRawCatalogueText_nl(id), u"%PRODUCTNAME%"), 3u) << std::hex << id;
}

// A caller appends a value right after these, or shows them as they stand; a blank the
// wording does not give would show.
TEST(DutchTexts, OnlyTheGivenTextsEndWithABlankAndNoneBeginsWithOne) {
    // The set covers prefixes such as 0x0121, which stops right before a value, and texts that
    // merely end that way, such as 0x0462.
    const std::set<std::uint32_t> trailing = {0x0007, 0x0061, 0x0121, 0x0271, 0x0273,
                                              0x0275, 0x0282, 0x0462, 0x0471, 0x0480,
                                              0x0542, 0x1229, 0x1230, 0x1251};
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string text = GetRawCatalogueText_nl(id);
        // Gaps and ids without a Dutch text yield the unknown text, whose own ends are not what is
        // tested.
        if (text == kUnknownCatalogueText)
            continue;
        // A leading carriage return would show as an empty line, so it is refused along with the
        // blank.
        EXPECT_FALSE(text.starts_with(u" ") || text.starts_with(u"\r")) << std::hex << id;
        // Comparing the two answers works both ways: a listed text that lost its blank fails just
        // like an unlisted one that gained one.
        EXPECT_EQ(text.ends_with(u" "), trailing.contains(id)) << std::hex << id;
    }
    // The loop sees only the last character. Here a line break stands before the blank, and
    // trimming the text would remove both.
    EXPECT_TRUE(GetRawCatalogueText_nl(0x0061).ends_with(u"\r\n "));
}

using DutchLookup = catalogue_test::FilledPlaceholders;

// The fixture supplies the values: Brightel, Tessaro Sync, Outlook and Key Drive. The cases cover
// one token, two different tokens in one text, and texts without a token (0x0010 and 0x1254),
// which must come back unchanged.
TEST_F(DutchLookup, FillsEveryOccurrenceProductNameFirst) {
    const struct {
        std::uint32_t id;
        std::u16string text;
    } cases[] = {
        {0x0000, u"Tessaro Sync kan deze actie niet uitvoeren voor een niet-gesynchroniseerde map. "
                 u"Synchroniseer de map door deze te selecteren in het menu 'Opties'/'Bestandenopties'."},
        {0x0049, u"Tessaro Sync\u2122 heeft een probleem geconstateerd in het openen van de "
                 u"database.\r\n\r\nUw Key Drive van Tessaro Sync kan vol of niet aangesloten zijn."},
        {0x0394, u"Tessaro Sync\u2122 is exclusief ontwikkeld voor Brightel."},
        {0x0433, u"Kopieer Outlook-gegevens"},
        {0x0010, GetRawCatalogueText_nl(0x0010)},
        {0x1254, u"Venster maximaliseren"},
    };
    for (const auto& each : cases)
        EXPECT_EQ(GetCatalogueText_nl(each.id), each.text) << std::hex << each.id;
    // The raw text holds the data source four times and the product name once, and no conversions.
    // After the pass no per cent sign may be left, since one would belong to an unfilled token.
    const std::u16string connect = GetCatalogueText_nl(0x0061);
    EXPECT_EQ(CountOccurrences(connect, u"Outlook\u00AE"), 4u);
    EXPECT_EQ(CountOccurrences(connect, u"%"), 0u);
}

TEST_F(DutchLookup, EmptyValueKeepsTheCharactersAroundIt) {
    // The order is customer, product, data source, key. All four have the same type, so swapped
    // arguments would compile. The call replaces the four together, which is why the unchanged
    // ones are repeated.
    SetCataloguePlaceholderValues(u"Brightel", u"", u"Outlook", u"Key Drive");

    // The raw text reads "van %PRODUCTNAME% kan". With an empty name the blanks on both sides
    // remain, which gives the two blanks searched for below.
    const std::u16string text = GetCatalogueText_nl(0x0049);
    EXPECT_TRUE(text.starts_with(u"\u2122 heeft")) << "the trade mark sign stays";
    EXPECT_NE(text.find(u"Uw Key Drive van  kan vol"), std::u16string::npos);
}

// A value may itself look like a token. Each step continues behind the value it has inserted, so a
// product name that contains %PRODUCTNAME% is not replaced again and the pass comes to an end.
TEST_F(DutchLookup, ValuesAreInsertedOnceAndOnlyLaterStepsSearchThem) {
    SetCataloguePlaceholderValues(u"Brightel", u"%PRODUCTNAME% %DATASOURCE%", u"Outlook", u"Key Drive");

    // The product name comes first, so the data source inside it is filled in 0x0009...
    EXPECT_NE(GetCatalogueText_nl(0x0009).find(u"omdat %PRODUCTNAME% Outlook deze"), std::u16string::npos);
    // ...and stays as it is in a text without a data source.
    EXPECT_TRUE(GetCatalogueText_nl(0x0000).starts_with(u"%PRODUCTNAME% %DATASOURCE% kan deze"));

    // The opposite case: the data source step runs after the product step, so a product token that
    // arrives with the data source name is no longer filled.
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro Sync", u"%PRODUCTNAME%", u"Key Drive");
    EXPECT_EQ(GetCatalogueText_nl(0x0433), u"Kopieer %PRODUCTNAME%-gegevens");
}

TEST_F(DutchLookup, ChangedDataSourceShowsInTheNextText) {
    // The lookup before the change matters: it would expose a filled text that is kept from the
    // first call and returned again.
    EXPECT_EQ(GetCatalogueText_nl(0x0433), u"Kopieer Outlook-gegevens");
    SetDataSourceName(u"Thunderbird");
    EXPECT_EQ(GetCatalogueText_nl(0x0433), u"Kopieer Thunderbird-gegevens");
}

// Placeholders are filled first and conversions such as %d afterwards. The other way round, the
// formatter would meet the per cent signs of the tokens.
TEST_F(DutchLookup, CallersFormatTheConversionsAfterThePass) {
    EXPECT_EQ(platform::Format(GetCatalogueText_nl(0x0527), 10, 20),
              u"Naar verwachting zal Tessaro Sync tussen de 10 MB en de 20 MB in beslag nemen");
    // The raw text ends in "%d%%.": the number fills %d and the doubled sign becomes a single one,
    // so 42 gives "42%.".
    EXPECT_EQ(platform::Format(GetCatalogueText_nl(0x0316), u"pop.example.org", 42),
              u"E-mails ontvangen van: pop.example.org 42%.");
    // Texts may be joined before formatting; the 3 goes to the %d of the second one, as the first
    // has no conversion.
    EXPECT_EQ(platform::Format(GetCatalogueText_nl(0x0324) + u": " + GetCatalogueText_nl(0x0227), 3),
              u"Herinnering: 3 items");
    // The extra argument 7 does not change the text. The lookup does no formatting, so the single
    // per cent sign, meant to follow a number, comes back as it is.
    EXPECT_EQ(GetCatalogueText_nl(0x0335, 7), u"% voltooid");
}

} // namespace
