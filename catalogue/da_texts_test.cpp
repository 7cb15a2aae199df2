/*
 * Checks the Danish catalogue texts at two levels. GetRawCatalogueText_da gives a text with its
 * %...% placeholders still in it, so the tests on wording, ids, lengths and blanks do not depend
 * on any product or customer name. GetCatalogueText_da gives the same text with the placeholders
 * filled from values that are set beforehand and shared between calls, which is why those tests
 * run on the DanishLookup fixture or set the values themselves. Conversions such as %d pass
 * through both levels and are left for platform::Format, which has to come last.
 */
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "catalogue/test_support/language_texts.h"
#include "catalogue/test_support/text_counts.h"
#include "platform/text/format.h"
#include "catalogue/placeholders/catalogue_placeholders.h"

namespace {

using catalogue_test::CountOccurrences;
using catalogue_test::QuotedText;

// Upper bound of the id scan at the end, and itself a valid id to look at, so the loop there runs
// with <= and not <.
constexpr std::uint32_t kHighestId = catalogue_test::kHighestCatalogueId;

// Searches the raw table, so a placeholder can be looked for by its own token. Callers compare the
// returned set as a whole, which makes a test fail both for an id that lost the part and for one
// that gained it.
std::set<std::uint32_t> DanishIdsHolding(std::u16string_view part) {
    return catalogue_test::IdsHolding(GetRawCatalogueText_da, part);
}

// Every Danish text that the catalogue's description quotes, typed from it once and kept
// apart from the data file, so that an edit of the data that changes one shows here.
const QuotedText kQuotedTexts[] = {
    {0x0000, u"%PRODUCTNAME% kan ikke udføre denne handling til en ikke-synkroniseret mappe. "
             u"Marker venligst denne mappe til synkronisering ved at vælge den i menuen "
             u"\"Indstillinger\"/\"Filindstillinger\"."},
    {0x0003, u"Tilføj medlemmer..."},
    {0x0005, u"Efter denne måned"},
    {0x0006, u"%PRODUCTNAME% er allerede installeret på dette drev.\r\nDu kan starte %PRODUCTNAME% "
             u"direkte gennem Windows Explorer\r\n\r\nØnsker du at overskrive?"},
    {0x0007, u"%PRODUCTNAME%"},
    {0x0021, u"Er du sikker på du vil fjerne mappen \"%s\" og dens indhold?"},
    {0x0027, u"%PRODUCTNAME% kan ikke læse indholdet af denne mappe. For at gøre dette muligt, "
             u"venligst opgradér din %s version."},
    {0x0063, u" %PRODUCTNAME% kunne ikke åbne panelet \"Indstillinger\"."},
    {0x0081, u"Dine filer vil blive kopieret til: %s"},
    {0x0101, u"%PRODUCTNAME% kunne ikke få adgang til din mobile hukommelsesenhed. "
             u"Hukommelsesenheden er muligvis fuld eller frakoblet.\r\n\r\nKontroller venligst, at "
             u"din mobile hukommelsesenhed er koblet til, og synkroniser igen. "},
    {0x0128, u"%PRODUCTNAME% modtager allerede e-mail fra %s.\r\nØnsker du at fortsætte med at "
             u"modtage e-mail?"},
    {0x0138, u"Browse"},
    {0x0169, u"Tid  & udgifter"},
    {0x0226, u"Brightel USB Flash Drive."},
    {0x0227, u"%d elementer"},
    {0x0229, u"%d / %d ulæste."},
    {0x0231, u"OK"},
    {0x0247, u"Firefox"},
    {0x0253, u"Internet Explorer"},
    {0x0264, u"Login"},
    {0x0280, u"Manage contacts"},
    {0x0282, u"%d is not a valid phone number. "},
    {0x0291, u"Vælg venligst det e-mail-program, du ønsker at synkronisere"},
    {0x0299, u"Password"},
    {0x0316, u"Modtager e-mail fra: %s %d%%."},
    {0x0323, u"Remaining characters"},
    {0x0324, u"Påmindelse"},
    {0x0330, u"Send"},
    {0x0331, u"Sent"},
    {0x0335, u"% fuldendt"},
    {0x0354, u"User ID"},
    {0x0356, u"Advarsel: Denne computers operativsystem understøtter muligvis ikke dine "
             u"sprogindstillinger. Visse tegn kan muligvis ikke vises.\r\n\r\nFor at løse dette "
             u"problem, kan du besøge denne hjemmeside: %s og følge Microsofts \"således "
             u"installeres sprogfiler\".\r\n\r\nDu har stadig muligheden for at anvende "
             u"%PRODUCTNAME% på engelsk. Ønsker du at gøre dette?"},
    {0x0367, u"Step 2 : Profil"},
    {0x0371, u"Step 3: Synkroniseringsindstillinger "},
    {0x0373, u"Disse telefonnumre er ikke gyldige. Anvend venligst det internationale format. De "
             u"bør have dette format: + [landekode] [telefonnummer]; "},
    {0x0378, u"Læs venligst den følgende Licensaftale:"},
    {0x0381, u"Du er logget ind under %s"},
    {0x0384, u"Beklager. Denne egenskab er endnu ikke aktiv.."},
    {0x0387, u"Angiv venligst et gyldigt profilnavn.\r\n\r\nEt profilnavn må ikke være tomt eller "
             u"indeholde de følgende tegn:\r\n\\/:*?^\"<>\\."},
    {0x0392, u"%PRODUCTNAME%\u2122"},
    {0x0424, u"Arkiver "},
    {0x0431, u"Dokumenter "},
    {0x0445, u"Musik "},
    {0x0448, u"Billeder "},
    {0x0451, u"Video "},
    {0x0462, u"%PRODUCTNAME%-skins"},
    {0x0463, u"Chili"},
    {0x0464, u"Sunrise"},
    {0x0466, u"XP Steel"},
    {0x0467, u"Robotic"},
    {0x0484, u"Du kan ikke bruge dette navn til denne mappe. Navnet er allerede anvendt til "
             u"undermappen i modtagermappen.\r\n \r\nVælg venligst et andet navn til denne mappe."},
    {0x0491, u"april"},
    {0x0492, u"august"},
    {0x0493, u"december"},
    {0x0494, u"februar"},
    {0x0495, u"januar"},
    {0x0496, u"juli"},
    {0x0497, u"juni"},
    {0x0498, u"marts"},
    {0x0499, u"maj"},
    {0x0500, u"november"},
    {0x0501, u"oktober"},
    {0x0502, u"september"},
    {0x0507, u"%PRODUCTNAME% kan ikke flytte \"%s\" : modtagermappen har samme navn som "
             u"afsendermappen."},
    {0x0526, u"%PRODUCTNAME% vil anvende omkring %d MB"},
    {0x0527, u"%PRODUCTNAME% forventes at anvende mellem %d MB og %d MB"},
    {0x0528, u"%PRODUCTNAME% forventes at anvende mindre end 1 MB"},
    {0x0529, u"%PRODUCTNAME% anvender ca. %d MB"},
    {0x0638, u"Din e-mail er større end %d MB.\r\n\r\nVi anbefaler ikke at sende en e-mail, der er "
             u"så stor, da det kan tage lang tid.\r\n \r\nEr du sikker på, at du stadig vil sende "
             u"denne e-mail?"},
    {0x0714, u"Exchange"},
    {0x1104,
     u"%s er en tilbagevendende aftale. Vil du kun åbne denne forekomst eller hele serien?"},
    {0x1108, u"Vil du slette alle forekomster af den tilbagevendende begivenhed %s, eller kun den "
             u"aktuelle?"},
    {0x1114, u"Start:"},
    {0x1122, u"hver %d dage"},
    {0x1124, u"hver %d uger"},
    {0x1179, u"findes allerede.\\n\\r\\n\\rVil du erstatte den?"},
    {0x1254, u"Maksimer vindue"},
};

// Compares with the raw table, so the quoted texts are written with tokens such as %PRODUCTNAME%
// and stay valid whatever values are set. Blanks and line breaks count as well: 0x0063 begins with
// a blank and 0x0424 ends with one.
TEST(DanishTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(GetRawCatalogueText_da, kQuotedTexts);
}

// Ids are hexadecimal numbers whose digits run only from 0 to 9 in the lists here, so the
// numbering has gaps: 0x0009 is followed by 0x0010, and 0x000A to 0x000F hold no text.
TEST(DanishTexts, IdSetIsTheDanishOne) {
    // The excluded ids come from a helper shared with Dutch, French and German, so giving one of
    // them a Danish text means this set no longer fits Danish.
    const std::set<std::uint32_t> without =
        catalogue_test::IdsWithoutTextInDanishDutchFrenchAndGerman();
    const std::size_t defined =
        catalogue_test::ExpectTextsForCatalogueIdsBut(GetRawCatalogueText_da, without);

    // The total must be changed together with the data whenever a Danish text is added or removed.
    EXPECT_EQ(defined, 853u);
    // Both the raw table and the filling lookup are passed in, as both must answer with the
    // unknown text. The ids cover 0x1255, right behind the last quoted id 0x1254, far larger
    // values up to the 32-bit maximum, and gaps inside the range such as 0x000A and 0x0FFF.
    catalogue_test::ExpectUnknownTextFrom(
        GetRawCatalogueText_da, GetCatalogueText_da,
        {0x1255u, 0x2000u, 0xFFFFFFFFu, 0x000Au, 0x000Fu, 0x001Au, 0x0FFFu});
}

// The list mixes names that read the same in both languages, like 0x0247 "Firefox", with whole
// sentences left in English, like 0x0282. When one of them gets a Danish wording, its id has to
// leave this list.
TEST(DanishTexts, TextsKeptInEnglishAreTheEnglishTexts) {
    const std::uint32_t english[] = {
        0x0007, 0x0138, 0x0160, 0x0166, 0x0170, 0x0226, 0x0231, 0x0234, 0x0247, 0x0252, 0x0253,
        0x0264, 0x0276, 0x0280, 0x0281, 0x0282, 0x0292, 0x0294, 0x0299, 0x0323, 0x0330, 0x0331,
        0x0339, 0x0344, 0x0354, 0x0392, 0x0444, 0x0446, 0x0463, 0x0464, 0x0466, 0x0467, 0x0560,
        0x0598, 0x0612, 0x0633, 0x0646, 0x0664, 0x0668, 0x0675, 0x0694, 0x0714, 0x1095, 0x1099,
        0x1114, 0x1126, 0x1131, 0x1161, 0x1168, 0x1188, 0x1244, 0x1251,
    };
    for (std::uint32_t id : english) {
        // The expected value is read from the English table and not typed here, so an edit of one
        // of these English texts has to be made in the Danish table too. std::hex prints a failing
        // id in the notation of the list.
        EXPECT_EQ(GetRawCatalogueText_da(id), EnglishCatalogueTable(id)) << std::hex << id;
    }
    // Two texts that must differ from English. Without them the loop above would also pass if the
    // Danish table simply returned the English texts.
    EXPECT_NE(GetRawCatalogueText_da(0x0465), EnglishCatalogueTable(0x0465));
    EXPECT_NE(GetRawCatalogueText_da(0x0377), EnglishCatalogueTable(0x0377));
}

// These documents are too long to quote, so their lengths stand in for the wording. A length
// counts UTF-16 units of the raw text: æ is one, a \r\n pair is two, and an unfilled %PRODUCTNAME%
// is 13. Any edit that changes a length needs its new number here.
TEST(DanishTexts, LongDocumentsKeepTheirMeasures) {
    const std::u16string licence = GetRawCatalogueText_da(0x0377);
    const std::u16string online = GetRawCatalogueText_da(0x1181);
    // Both parts of the terms are also in the list of texts kept in English, so a change to the
    // English terms changes the lengths expected below.
    const std::u16string termsFirst = GetRawCatalogueText_da(0x1244);
    const std::u16string termsSecond = GetRawCatalogueText_da(0x1251);

    EXPECT_EQ(licence.size(), 8962u);
    EXPECT_EQ(CountOccurrences(licence, u"%PRODUCTNAME%\u2122"), 2u);
    EXPECT_NE(licence.find(u"LICENSAFTALE"), std::u16string::npos);
    EXPECT_EQ(online.size(), 7152u);
    EXPECT_EQ(CountOccurrences(online, u"  "), 0u);
    // The percent sign is followed by a blank and is not doubled, so this text is plain prose and
    // not written as a format string.
    EXPECT_NE(online.find(u"99% "), std::u16string::npos);
    EXPECT_EQ(termsFirst.size(), 16976u);
    EXPECT_EQ(termsSecond.size(), 13870u);
    // The closing blank is part of the 13870 units, and 0x1251 is listed for it among the texts
    // that may end with a blank.
    EXPECT_TRUE(termsSecond.ends_with(u" "));
}

// The lookup fills exactly the placeholders a text holds, so these lists are also the
// Danish substitution table.
TEST(DanishTexts, PlaceholdersStandInExactlyTheListedTexts) {
    // Ids whose only placeholder is the product name. A text that also holds another one belongs
    // in a combined list below, or its id would be missing from the set expected for that other
    // placeholder.
    const std::set<std::uint32_t> productOnly = {
        0x0000, 0x0002, 0x0006, 0x0007, 0x0008, 0x0027, 0x0028, 0x0030, 0x0031, 0x0040, 0x0045,
        0x0047, 0x0050, 0x0051, 0x0052, 0x0053, 0x0062, 0x0063, 0x0064, 0x0069, 0x0072, 0x0073,
        0x0089, 0x0101, 0x0127, 0x0128, 0x0233, 0x0243, 0x0313, 0x0320, 0x0328, 0x0329, 0x0356,
        0x0359, 0x0360, 0x0361, 0x0362, 0x0363, 0x0364, 0x0377, 0x0383, 0x0392, 0x0462, 0x0480,
        0x0483, 0x0503, 0x0507, 0x0511, 0x0513, 0x0515, 0x0518, 0x0520, 0x0521, 0x0523, 0x0526,
        0x0527, 0x0528, 0x0529, 0x0538, 0x0543, 0x0559, 0x0565, 0x0571, 0x0576, 0x0587, 0x0595,
        0x0597, 0x0624, 0x0627, 0x0636, 0x0641, 0x0642, 0x0645, 0x0665, 0x0666, 0x0672, 0x0703,
        0x0715, 0x1094, 0x1210, 0x1223,
    };
    const std::set<std::uint32_t> productAndDataSource = {0x0009, 0x0058, 0x0060, 0x0061,
                                                          0x0086, 0x0104, 0x0311, 0x0312};
    const std::set<std::uint32_t> dataSourceOnly = {0x0433, 0x0447, 0x0455, 0x0460};
    const std::set<std::uint32_t> productAndKey = {0x0659, 0x0691};

    // Builds the full product set from the separate lists: 81 with the product alone, 8 with the
    // data source, 2 with the key name and the 2 inserted by hand make 93 ids.
    std::set<std::uint32_t> product = productOnly;
    product.insert(productAndDataSource.begin(), productAndDataSource.end());
    product.insert(productAndKey.begin(), productAndKey.end());
    // These two hold the customer name beside the product name, and 0x0049 the key name as well,
    // so neither fits the lists above.
    product.insert({0x0049, 0x0394});
    // The same union for the data source: 4 ids of its own and the 8 shared with the product name
    // give 12.
    std::set<std::uint32_t> dataSource = dataSourceOnly;
    dataSource.insert(productAndDataSource.begin(), productAndDataSource.end());

    // A std::set drops repeated values, so an id typed twice in the list would show here as a size
    // below 81.
    EXPECT_EQ(productOnly.size(), 81u);
    EXPECT_EQ(DanishIdsHolding(u"%PRODUCTNAME%"), product);
    EXPECT_EQ(DanishIdsHolding(u"%DATASOURCE%"), dataSource);
    EXPECT_EQ(DanishIdsHolding(u"%KEYNAME%"), (std::set<std::uint32_t>{0x0049, 0x0659, 0x0691}));
    EXPECT_EQ(DanishIdsHolding(u"%CUSTOMERNAME%"),
              (std::set<std::uint32_t>{0x0049, 0x0102, 0x0394}));
    // No Danish text holds the contact link, so the expected set is empty.
    EXPECT_EQ(DanishIdsHolding(u"%TOLVANE_CONTACT_LINK%"), std::set<std::uint32_t>{});
    // Matches only where the sign follows the token directly. The result is a subset of the
    // product ids, and a sign lost from a text or separated by a blank takes its id out of the
    // set.
    EXPECT_EQ(DanishIdsHolding(u"%PRODUCTNAME%\u2122"),
              (std::set<std::uint32_t>{0x0049, 0x0050, 0x0051, 0x0311, 0x0312, 0x0359, 0x0377,
                                       0x0392, 0x0394, 0x0571, 0x0636, 0x0659, 0x0691}));
    EXPECT_EQ(DanishIdsHolding(u"%DATASOURCE%\u00AE"),
              (std::set<std::uint32_t>{0x0009, 0x0058, 0x0060, 0x0061, 0x0311, 0x0312}));
}

// The search is for two adjacent characters, so 0x0335, "% fuldendt", is not found, while 0x0316
// with "%s %d%%" belongs to all three cases. A placeholder directly followed by s or d would be
// found too, because its closing percent sign and that letter look like a conversion.
TEST(DanishTexts, ConversionsStandInExactlyTheListedTexts) {
    const struct {
        std::u16string conversion;
        std::set<std::uint32_t> ids;
    } cases[] = {
        {u"%s", {0x0021, 0x0027, 0x0081, 0x0128, 0x0316, 0x0356, 0x0381, 0x0507, 0x1104, 0x1108}},
        {u"%d", {0x0227, 0x0229, 0x0282, 0x0316, 0x0526, 0x0527, 0x0529, 0x0638, 0x1122, 0x1124}},
        {u"%%", {0x0316}},
    };
    for (const auto& each : cases) {
        std::set<std::uint32_t> found = DanishIdsHolding(each.conversion);
        // Erasing an id that is not in the set does nothing, so the line can stand for all three
        // conversions.
        found.erase(0x1181); // the online licence quotes a percentage in plain text
        EXPECT_EQ(found, each.ids);
    }
}

using DanishLookup = catalogue_test::FilledPlaceholders;

// The expected texts show the fixture's values: customer Brightel, product Tessaro Sync, data
// source Outlook, key Key Drive. The cases include a token used several times in one text
// (0x0061), conversions that must survive the fill (0x0316, 0x0527), a text without tokens
// (0x0003) and ids without a text, which give the unknown text unchanged.
TEST_F(DanishLookup, FillsThePlaceholdersOfEachText) {
    const struct {
        std::uint32_t id;
        std::u16string text;
    } cases[] = {
        // The customer name stands before the key name in the text.
        {0x0049, u"Tessaro Sync\u2122 stødte på et problem under adgangen til sin "
                 u"database.\r\n\r\nDin Brightel Key Drive er muligvis fuld eller frakoblet."},
        // The data source stands before the product name in the text.
        {0x0060, u"Din Outlook\u00AE-profil kunne ikke læses af Tessaro Sync.\r\n\r\nKontroller "
                 u"venligst, at dit e-mail-program er konfigureret på denne PC, og prøv igen."},
        {0x0061,
         u"Tessaro Sync kunne ikke oprette forbindelse til Outlook\u00AE.\r\n\r\nKontroller "
         u"venligst, at Outlook\u00AE er installeret på din PC og er angivet som dit "
         u"standardprogram til e-mail.\r\n\r\nFor at gøre Outlook\u00AE til dit "
         u"standardprogram til e-mail skal du starte Internet Explorer, klikke på "
         u"Funktioner / Internetindstillinger / Programmer og vælge Outlook\u00AE i "
         u"afsnittet \"E-mail\"."},
        {0x0102, u"Der er ikke nok ledig plads på din Brightel-enhed.\r\n\r\nSkift venligst dine "
                 u"synkroniseringsindstillinger i panelet \"Indstillinger\", eller fjern nogle "
                 u"filer fra din Brightel-enhed, og synkroniser igen."},
        {0x0394, u"Tessaro Sync\u2122 er udviklet udelukkende til Brightel."},
        {0x0433, u"Kopier Outlook-data"},
        {0x0462, u"Tessaro Sync-skins"},
        {0x0527, u"Tessaro Sync forventes at anvende mellem %d MB og %d MB"},
        {0x0316, u"Modtager e-mail fra: %s %d%%."},
        {0x0003, u"Tilføj medlemmer..."},
        {0x0063, u" Tessaro Sync kunne ikke åbne panelet \"Indstillinger\"."},
        {0x000A, u"UNKNOWN STRING"},
        {0x1255, u"UNKNOWN STRING"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(GetCatalogueText_da(each.id), each.text) << std::hex << each.id;
    }
}

// An empty value removes the token and nothing else. In 0x0049 the customer and key tokens stand
// with a blank before, between and after them, so with both empty three blanks remain between
// "Din" and "er".
TEST_F(DanishLookup, EmptyValueLeavesTheCharactersAroundIt) {
    // The arguments are customer, product, data source and key, in that order. All four are
    // strings, so swapped arguments would compile and only show in the texts.
    SetCataloguePlaceholderValues(u"", u"Tessaro Sync", u"Outlook", u"");

    EXPECT_EQ(GetCatalogueText_da(0x0049),
              u"Tessaro Sync\u2122 stødte på et problem under adgangen til sin database.\r\n\r\n"
              u"Din   er muligvis fuld eller frakoblet.");
    EXPECT_EQ(GetCatalogueText_da(0x0102),
              u"Der er ikke nok ledig plads på din -enhed.\r\n\r\nSkift venligst dine "
              u"synkroniseringsindstillinger i panelet \"Indstillinger\", eller fjern nogle filer "
              u"fra din -enhed, og synkroniser igen.");
    EXPECT_NE(GetCatalogueText_da(0x0659).find(u"på din -harddisk."), std::u16string::npos);
    EXPECT_NE(GetCatalogueText_da(0x0691).find(u"Din -harddisk indeholder"), std::u16string::npos);

    // Now the other two values are empty. The registered sign and the hyphen belong to the text
    // and not to the data source name, so they stay, and 0x0392 shrinks to its trademark sign.
    SetCataloguePlaceholderValues(u"Brightel", u"", u"", u"Key Drive");
    EXPECT_EQ(GetCatalogueText_da(0x0060),
              u"Din \u00AE-profil kunne ikke læses af .\r\n\r\nKontroller venligst, at dit "
              u"e-mail-program er konfigureret på denne PC, og prøv igen.");
    EXPECT_EQ(GetCatalogueText_da(0x0392), u"\u2122");
}

// The product name is filled first, the key name after it, the customer name last.
TEST_F(DanishLookup, ValueHoldingALaterPlaceholderGetsItFilled) {
    // The product value carries the key token into the text before the key name is filled, so that
    // token is replaced along with the text's own. The three ids used here hold both placeholders
    // themselves.
    SetCataloguePlaceholderValues(u"Brightel", u"Sync for %KEYNAME%", u"Outlook", u"Key Drive");

    EXPECT_EQ(GetCatalogueText_da(0x0049),
              u"Sync for Key Drive\u2122 stødte på et problem under adgangen til sin "
              u"database.\r\n\r\nDin Brightel Key Drive er muligvis fuld eller frakoblet.");
    EXPECT_NE(GetCatalogueText_da(0x0659).find(u"med Sync for Key Drive\u2122:"),
              std::u16string::npos);
    EXPECT_EQ(GetCatalogueText_da(0x0691).find(u"%KEYNAME%"), std::u16string::npos);

    // The reverse direction: when the key name brings in a product token, the product name has
    // already been filled and the token stays visible. Changing the order of the fills would
    // change this result.
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro Sync", u"Outlook", u"%PRODUCTNAME% Key");
    EXPECT_NE(GetCatalogueText_da(0x0691).find(u"Din %PRODUCTNAME% Key-harddisk indeholder nu "
                                               u"Tessaro Sync:"),
              std::u16string::npos);
}

// Inserted text must not be searched again for the same token. With a value equal to its own
// token, a fill that started over after each replacement would never end.
TEST_F(DanishLookup, ValueHoldingItsOwnPlaceholderIsInsertedOnce) {
    SetCataloguePlaceholderValues(u"Brightel", u"%PRODUCTNAME%", u"Outlook", u"Key Drive");

    // 0x0062 holds the product token and no other placeholder, so replacing the token by itself
    // must give back the raw text.
    EXPECT_EQ(GetCatalogueText_da(0x0062), GetRawCatalogueText_da(0x0062));
    EXPECT_EQ(GetCatalogueText_da(0x0007), u"%PRODUCTNAME%");
}

// The lookup has to read the current value on each call. A filled text kept from the first call
// would still say Outlook after the change.
TEST_F(DanishLookup, ChangedDataSourceShowsInTheNextText) {
    EXPECT_EQ(GetCatalogueText_da(0x0433), u"Kopier Outlook-data");

    SetDataSourceName(u"Windows Mail");

    EXPECT_EQ(GetCatalogueText_da(0x0433), u"Kopier Windows Mail-data");
    // Filling works on a copy: the raw text still has its token, which the next change of name
    // relies on.
    EXPECT_EQ(GetRawCatalogueText_da(0x0433), u"Kopier %DATASOURCE%-data");
}

// The order is fill first, format second. Placeholders are delimited by percent signs too, so
// formatting an unfilled text would run into them. In 0x0316 "%d%%" with 42 becomes "42%", because
// the doubled sign stands for a single one.
TEST_F(DanishLookup, CallersFormatTheConversionsAfterThePass) {
    EXPECT_EQ(platform::Format(GetCatalogueText_da(0x0316), u"pop.example.org", 42),
              u"Modtager e-mail fra: pop.example.org 42%.");
    EXPECT_EQ(platform::Format(GetCatalogueText_da(0x0527), 10, 20),
              u"Tessaro Sync forventes at anvende mellem 10 MB og 20 MB");
    // This text has no conversion, so formatting it without arguments returns it unchanged.
    EXPECT_EQ(platform::Format(GetCatalogueText_da(0x0528)),
              u"Tessaro Sync forventes at anvende mindre end 1 MB");
    // The reminder window joins two texts into one format string.
    EXPECT_EQ(
        platform::Format(GetCatalogueText_da(0x0324) + u": " + GetCatalogueText_da(0x0227), 3),
        u"Påmindelse: 3 elementer");
}

// Callers put the date or a name right behind these texts.
TEST(DanishTexts, HeadsOfSentencesEndWithTheirBlank) {
    // Exactly one blank is wanted: none would join the appended value to the last word, and two
    // would show as a gap. The same ids stand in the list of trailing blanks in the next test.
    for (std::uint32_t id : {0x0271u, 0x0273u, 0x0275u, 0x1229u, 0x1230u}) {
        const std::u16string text = GetRawCatalogueText_da(id);
        EXPECT_TRUE(text.ends_with(u" ") && !text.ends_with(u"  ")) << std::hex << id;
    }
    EXPECT_TRUE(GetRawCatalogueText_da(0x0271).ends_with(u" på "));
}

// A blank at either end changes what the user sees next to an appended value, so only the
// texts that the Danish wording gives one may have it.
TEST(DanishTexts, OnlyTheGivenTextsBeginOrEndWithABlank) {
    const std::set<std::uint32_t> leading = {0x0063};
    const std::set<std::uint32_t> trailing = {0x0101, 0x0271, 0x0273, 0x0275, 0x0282, 0x0371,
                                              0x0373, 0x0424, 0x0431, 0x0445, 0x0448, 0x0451,
                                              0x1229, 0x1230, 0x1251};
    // Walks the whole range and not just the listed ids, so a blank that slips into any other text
    // is found as well.
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string text = GetRawCatalogueText_da(id);
        // Skips the gaps in the numbering, such as 0x000A.
        if (text == kUnknownCatalogueText)
            continue;
        // Comparing two truth values checks both directions: a blank on an unlisted id fails, and
        // so does a listed id that lost its blank. For 0x0063 both sides are true at the start and
        // both false at the end.
        EXPECT_EQ(text.starts_with(u" "), leading.contains(id)) << std::hex << id;
        EXPECT_EQ(text.ends_with(u" "), trailing.contains(id)) << std::hex << id;
    }
    // This text stops at its colon, so a value put behind it needs its own blank if one is to be
    // seen.
    EXPECT_EQ(GetRawCatalogueText_da(0x1098), u"Send til:");
}

} // namespace
