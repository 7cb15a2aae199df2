// The French catalogue: its texts as the French description gives them, and its lookup.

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
using catalogue_test::QuotedText;

// Pins down the French catalogue: which ids have a text, how the texts read, where tokens and
// blanks stand, and what the lookup makes of them. The raw getter returns texts with their tokens
// in place, and the other getter fills them from shared placeholder values, which a setter changes
// for later calls. The French texts have token id sets of their own, so the sets here can't be
// copied from another language. Scans run from id 0 to this constant inclusive and also meet
// numbers that are no catalogue ids, for which the raw getter gives the unknown text.
constexpr std::uint32_t kHighestId = catalogue_test::kHighestCatalogueId;

// Finds tokens in the raw texts, before the lookup replaces them.
std::set<std::uint32_t> FrenchIdsHolding(std::u16string_view part) {
    return catalogue_test::IdsHolding(GetRawCatalogueText_fr, part);
}

// Every whole text the French description quotes.
const QuotedText kQuotedTexts[] = {
    {0x0000, u"%PRODUCTNAME% ne peut pas effectuer cette op\u00E9ration sur un dossier non acti"
     u"v\u00E9 \u00E0 la synchronisation."},
    {0x0002, u"Il n'y a plus assez d'espace disque sur %PRODUCTNAME%.\r\n\r\nMerci de s\u00E9le"
     u"ctionner un fichier plus petit."},
    {0x0003, u"Ajouter un contact..."},
    {0x0005, u"Apr\u00E8s ce mois-ci"},
    {0x0007, u"%PRODUCTNAME%"},
    {0x0021, u"Etes-vous s\u00FBrs de vouloir supprimer le dossier \"%s\" et tout ce qu'il cont"
     u"ient?"},
    {0x0027, u"%PRODUCTNAME% ne peut pas lire le contenu de ce dossier. Merci de mettre \u00E0 "
     u"jour votre versi\u00F3n de %s."},
    {0x0038, u"Mise \u00E0 jour"},
    {0x0081, u"Vos fichiers seront restaur\u00E9s dans : %s"},
    {0x0100, u"TR :"},
    {0x0128, u"%PRODUCTNAME% est d\u00E9j\u00E0 en train de recevoir depuis %s. Voulez-vous con"
     u"tinuer \u00E0 recevoir vos emails?"},
    {0x0169, u"Heure  & D\u00E9penses"},
    {0x0227, u"%d objets"},
    {0x0229, u"%d emails / %d emails non lus."},
    {0x0230, u"Non"},
    {0x0231, u"OK"},
    {0x0234, u"Stop"},
    {0x0236, u"Oui"},
    {0x0253, u"Internet Explorer"},
    {0x0271, u"Ce message a \u00E9t\u00E9 envoy\u00E9 avec une importance haute le "},
    {0x0273, u"Ce message a \u00E9t\u00E9 envoy\u00E9 avec une importance basse le "},
    {0x0275, u"Ce message a \u00E9t\u00E9 envoy\u00E9 avec une importance normale le "},
    {0x0279, u"A"},
    {0x0282, u"%d n'est pas un num\u00E9ro de t\u00E9l\u00E9phone valide. "},
    {0x0316, u"En cours de r\u00E9ception depuis : %s %d%%."},
    {0x0319, u"Dossier en cours de restauration : "},
    {0x0324, u"Rappel"},
    {0x0335, u"% achev\u00E9"},
    {0x0356, u"Attention : Le syst\u00E8me d'exploitation Windows de l'ordinateur sur lequel vo"
     u"us vous trouvez ne reconnait pas la langue d'origine de vos donn\u00E9es.\r\n\r\nPour r\u00E9gler ce probl\u00E8me, merci de suivre les instructions Microsoft d"
     u"'installation des fichiers de langues contenues sur le site %s.\r\n\r\nVous avez"
     u" quand m\u00EAme la possibilit\u00E9 d'utiliser %PRODUCTNAME% en anglais. \r\n\r"
     u"\nLe souhaitez vous ?"},
    {0x0368, u"R\u00E9pertoire d'installation "},
    {0x0381, u"Vous \u00EAtes authentifi\u00E9s sous %s"},
    {0x0390, u"A propos"},
    {0x0392, u"%PRODUCTNAME%\u2122"},
    {0x0424, u"Archives "},
    {0x0431, u"Documents "},
    {0x0448, u"Images "},
    {0x0451, u"Vid\u00E9os "},
    {0x0463, u"Chili"},
    {0x0466, u"XP Steel"},
    {0x0507, u"%PRODUCTNAME% ne peut d\u00E9placer \"%s\" : le dossier de destination est ident"
     u"ique au dossier d'origine."},
    {0x0526, u"%PRODUCTNAME%\u2122 devrait occuper environ %d MB"},
    {0x0527, u"%PRODUCTNAME%\u2122 devrait occuper entre %d MB et %d MB"},
    {0x0528, u"%PRODUCTNAME%\u2122 devrait occuper moins de 1 MB"},
    {0x0529, u"%PRODUCTNAME%  occupe environ %d MB"},
    {0x0548, u"Recevoir automatiquement toutes les "},
    {0x0563, u"Supprimer du serveur apr\u00E8s "},
    {0x0577, u"RE:"},
    {0x0592, u"Email envoy\u00E9 \u00E0 "},
    {0x0593, u"Ce message est un rapport d'erreur relatif \u00E0 l'envoi de cet email : "},
    {0x0599, u"Le serveur SMTP ne r\u00E9pond pas ou l'adresse de l'exp\u00E9diteur est jug\u00E9e incorrecte : "},
    {0x0612, u"Tolvane Pingrel\u2122"},
    {0x0638, u"Ce message fait plus de %d MB. \r\n\r\nIl n'est pas recommand\u00E9 d'envoyer un"
     u" message de cette taille. \r\n\r\nEtes-vous s\u00FBr de vouloir l'envoyer quand "
     u"m\u00EAme?"},
    {0x0693, u"Korean"},
    {0x0700, u"Russian"},
    {0x0716, u"Dutch"},
    {0x0717, u"Norwegian"},
    {0x0718, u"Swedish"},
    {0x0719, u"Polish"},
    {0x0720, u"Czech"},
    {0x0721, u"Turkish"},
    {0x0722, u"Restaurer vers..."},
    {0x1098, u"Publier dans:"},
    {0x1104, u"%s est un rendez-vous p\u00E9riodique. Voulez-vous ouvrir cette occurrence ou la"
     u" s\u00E9rie?"},
    {0x1108, u"Voulez-vous supprimer toutes les occurrences du rendez-vous p\u00E9riodique %s, "
     u"ou seulement celle-ci? "},
    {0x1114, u"D\u00E9but:"},
    {0x1122, u"Tous les %d jour(s)"},
    {0x1124, u"Toutes les %d semaine(s)"},
    {0x1188, u"Tolvane Online"},
    {0x1189, u"Remove recurrence"},
    {0x1193, u"Invalid account. Please change the password first on the web site."},
    {0x1204, u"Go Online"},
    {0x1218, u"Installation done."},
    {0x1232, u"Please select a contact with a phone number."},
    {0x1236, u"Service failed to uninstall, please make sure to close the service before."},
    {0x1238, u"Open with Corel Home Office"},
    {0x1254, u"Maximize Window"},
};

// The comparison is exact, so the two blanks in 0x0529, the straight quotes in 0x0021 and the
// English wording of 0x1254 are all part of what is expected. Tidying a text here or in the
// catalogue makes the two differ.
TEST(FrenchTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(GetRawCatalogueText_fr, kQuotedTexts);
}

TEST(FrenchTexts, IdSetIsTheFrenchOne) {
    const std::set<std::uint32_t> without =
        catalogue_test::IdsWithoutTextInDanishDutchFrenchAndGerman();
    const std::size_t defined =
        catalogue_test::ExpectTextsForCatalogueIdsBut(GetRawCatalogueText_fr, without);
    // The helper returns how many ids had a text; the fixed count notices a change in the set of
    // exceptions itself, which the helper alone would follow.
    EXPECT_EQ(defined, 853u);
    // The unknown ids are of three kinds: numbers with a letter in their hex form, such as 0x000A
    // and 0x124F, which fall in gaps of the catalogue; numbers past its end, such as 0x1255; and
    // the top of the 32-bit range, which would turn negative if an id were handled as signed.
    catalogue_test::ExpectUnknownTextFrom(GetRawCatalogueText_fr, GetCatalogueText_fr,
                                          {0x000Au, 0x000Fu, 0x001Au, 0x00A0u, 0x0FFFu, 0x124Au,
                                           0x124Fu, 0x1255u, 0x2000u, 0xFFFFFFFFu, 0x80000000u});
}

TEST(FrenchTexts, ExactlyTheListedTextsEqualTheEnglishOnes) {
    // Identical texts count from both sides: translating 0x0693, which reads Korean in both
    // languages, means taking it out of this set, lowering the count to 53 and changing the quoted
    // text above.
    const std::set<std::uint32_t> english = {
        0x0007, 0x0033, 0x0035, 0x0135, 0x0160, 0x0191, 0x0223, 0x0231, 0x0234, 0x0247, 0x0251,
        0x0252, 0x0253, 0x0339, 0x0392, 0x0423, 0x0430, 0x0444, 0x0446, 0x0463, 0x0464, 0x0465,
        0x0466, 0x0467, 0x0556, 0x0577, 0x0596, 0x0598, 0x0612, 0x0646, 0x0656, 0x0658, 0x0668,
        0x0693, 0x0694, 0x0700, 0x0714, 0x0716, 0x0717, 0x0718, 0x0719, 0x0720, 0x0721, 0x1126,
        0x1188, 0x1189, 0x1193, 0x1194, 0x1204, 0x1218, 0x1232, 0x1236, 0x1238, 0x1254,
    };
    EXPECT_EQ(english.size(), 54u);
    catalogue_test::ExpectSameAsEnglishExactlyFor(GetRawCatalogueText_fr, english);
}

TEST(FrenchTexts, LongDocumentsKeepTheirMeasures) {
    const struct {
        std::uint32_t id;
        // In UTF-16 code units, so each CR LF pair adds two. The lengths are exact here: an edit
        // that makes one of these documents longer or shorter needs a new number.
        std::size_t length;
        std::size_t lineBreaks;
        bool holdsTabs;
    } cases[] = {
        {0x0377, 9867, 60, true},
        {0x1181, 7767, 104, false},
        {0x1244, 20893, 25, false},
        {0x1251, 17449, 49, true},
    };
    for (const auto& each : cases) {
        const std::u16string text = GetRawCatalogueText_fr(each.id);
        EXPECT_EQ(text.size(), each.length) << std::hex << each.id;
        EXPECT_EQ(CountOccurrences(text, u"\r\n"), each.lineBreaks) << std::hex << each.id;
        EXPECT_EQ(text.find(u'\t') != std::u16string::npos, each.holdsTabs) << std::hex << each.id;
    }
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_fr(0x0377), u"%PRODUCTNAME%\u2122"), 2u);
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_fr(0x1181), u" % "), 1u);
    EXPECT_TRUE(GetRawCatalogueText_fr(0x1244).ends_with(u"21. DROIT APPLICABLE"));
    EXPECT_TRUE(GetRawCatalogueText_fr(0x1251).ends_with(u" "));
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        // The four long documents are left out of all three checks below, even though 0x1181 and
        // 0x1244 hold no tabs, because they are far over the length limit.
        if (id == 0x0377 || id == 0x1181 || id == 0x1244 || id == 0x1251)
            continue;
        const std::u16string text = GetRawCatalogueText_fr(id);
        // A limit of 410 units notices a long document stored under the wrong id.
        EXPECT_LE(text.size(), 410u) << std::hex << id;
        EXPECT_EQ(text.find(u'\t'), std::u16string::npos) << std::hex << id;
        // Dots are written as three full stops, as in 0x0003, so the single ellipsis character
        // must not occur.
        EXPECT_EQ(text.find(u'\u2026'), std::u16string::npos) << std::hex << id;
    }
}

// The French lists, not the English texts, decide which texts name what.
TEST(FrenchTexts, PlaceholdersStandInExactlyTheListedTexts) {
    // Differs from the Spanish set in both directions: 0x0063 and 0x0376 name the product in
    // French only, 0x0009 and 0x0060 in Spanish only.
    const std::set<std::uint32_t> product = {
        0x0000, 0x0002, 0x0006, 0x0007, 0x0008, 0x0027, 0x0028, 0x0030, 0x0031, 0x0040, 0x0045,
        0x0047, 0x0049, 0x0050, 0x0051, 0x0052, 0x0053, 0x0058, 0x0061, 0x0062, 0x0063, 0x0064,
        0x0069, 0x0072, 0x0073, 0x0086, 0x0101, 0x0104, 0x0127, 0x0128, 0x0233, 0x0311, 0x0312,
        0x0313, 0x0328, 0x0329, 0x0356, 0x0359, 0x0360, 0x0361, 0x0362, 0x0363, 0x0364, 0x0376,
        0x0377, 0x0392, 0x0394, 0x0482, 0x0483, 0x0503, 0x0507, 0x0511, 0x0513, 0x0515, 0x0518,
        0x0520, 0x0521, 0x0523, 0x0526, 0x0527, 0x0528, 0x0529, 0x0538, 0x0543, 0x0559, 0x0565,
        0x0571, 0x0572, 0x0576, 0x0578, 0x0579, 0x0587, 0x0595, 0x0597, 0x0624, 0x0627, 0x0636,
        0x0641, 0x0645, 0x0659, 0x0665, 0x0666, 0x0672, 0x0691, 0x0703, 0x0715, 0x1094, 0x1210,
        0x1223,
    };
    EXPECT_EQ(product.size(), 89u);
    EXPECT_EQ(FrenchIdsHolding(u"%PRODUCTNAME%"), product);
    EXPECT_EQ(FrenchIdsHolding(u"%DATASOURCE%"),
              (std::set<std::uint32_t>{0x0009, 0x0058, 0x0060, 0x0061, 0x0086, 0x0104, 0x0311,
                                       0x0312, 0x0433, 0x0447, 0x0455, 0x0460}));
    EXPECT_EQ(FrenchIdsHolding(u"%CUSTOMERNAME%"),
              (std::set<std::uint32_t>{0x0049, 0x0051, 0x0052, 0x0101, 0x0102, 0x0382, 0x0394}));
    EXPECT_EQ(FrenchIdsHolding(u"%KEYNAME%"), (std::set<std::uint32_t>{0x0049, 0x0659, 0x0691}));
    // The sign after the token is in the text, so it appears whatever the product name is. Of the
    // 89 texts 20 have it: 0x0526 to 0x0528 do, while 0x0529 names the product without it.
    EXPECT_EQ(FrenchIdsHolding(u"%PRODUCTNAME%\u2122"),
              (std::set<std::uint32_t>{0x0049, 0x0050, 0x0051, 0x0311, 0x0312, 0x0359, 0x0376,
                                       0x0377, 0x0392, 0x0394, 0x0526, 0x0527, 0x0528, 0x0571,
                                       0x0572, 0x0624, 0x0627, 0x0636, 0x0659, 0x0691}));
    EXPECT_EQ(FrenchIdsHolding(u"%DATASOURCE%\u00AE"),
              (std::set<std::uint32_t>{0x0009, 0x0058, 0x0060, 0x0061, 0x0311, 0x0312}));
}

TEST(FrenchTexts, OnlyTheGivenTextsEndWithABlankAndNoneBeginsWithOne) {
    const std::set<std::uint32_t> trailing = {
        0x0010, 0x0052, 0x0059, 0x0271, 0x0273, 0x0275, 0x0282, 0x0319, 0x0368, 0x0393, 0x0424, 0x0431,
        0x0448, 0x0451, 0x0548, 0x0563, 0x0592, 0x0593, 0x0599, 0x0645, 0x1108, 0x1229, 0x1230, 0x1251,
    };
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string text = GetRawCatalogueText_fr(id);
        // Gaps yield the unknown text, which is no French text and is not bound by these rules.
        if (text == kUnknownCatalogueText)
            continue;
        EXPECT_FALSE(text.starts_with(u" ") || text.starts_with(u"\r")) << std::hex << id;
        // Compares two truth values, so both a listed text without its blank and an unlisted text
        // with one fail.
        EXPECT_EQ(text.ends_with(u" "), trailing.contains(id)) << std::hex << id;
        EXPECT_FALSE(text.ends_with(u"  ")) << std::hex << id;
    }
}

using FrenchLookup = catalogue_test::FilledPlaceholders;

TEST_F(FrenchLookup, FillsThePlaceholdersTheFrenchTextHolds) {
    EXPECT_EQ(GetCatalogueText_fr(0x0000),
              u"Tessaro Sync ne peut pas effectuer cette opération sur un dossier non activé à la "
              u"synchronisation.");
    // The two blanks after the name come from the stored text; the lookup neither adds nor removes
    // blanks.
    EXPECT_EQ(GetCatalogueText_fr(0x0529), u"Tessaro Sync  occupe environ %d MB");
    // The French text names the customer where the English one does not...
    EXPECT_NE(GetCatalogueText_fr(0x0051).find(u"Brightel"), std::u16string::npos);
    // ...and leaves the product out of 0x0009.
    EXPECT_EQ(GetCatalogueText_fr(0x0009).find(u"Tessaro Sync"), std::u16string::npos);
    EXPECT_NE(GetCatalogueText_fr(0x0009).find(u"Outlook\u00AE"), std::u16string::npos);
    EXPECT_EQ(CountOccurrences(GetCatalogueText_fr(0x0061), u"Outlook\u00AE"), 4u);
    EXPECT_EQ(GetCatalogueText_fr(0x1254), u"Maximize Window");
}

TEST_F(FrenchLookup, AValueIsInsertedOnceAndEmptyValuesKeepTheBlanks) {
    // The arguments are customer, product, data source and key; here the customer and the key are
    // empty.
    SetCataloguePlaceholderValues(u"", u"%PRODUCTNAME%", u"Outlook", u"");
    // The product value is its own token. It goes in once and is not searched again, so the step
    // ends and the result equals the stored text.
    EXPECT_EQ(GetCatalogueText_fr(0x0529), u"%PRODUCTNAME%  occupe environ %d MB");
    // Customer and key are both empty, so nothing but the three blanks around them is left between
    // the two words.
    EXPECT_NE(GetCatalogueText_fr(0x0049).find(u"Votre   est peut-être"), std::u16string::npos);
}

TEST_F(FrenchLookup, ChangedDataSourceShowsInTheNextText) {
    // Kept as a string of its own before the setter runs, so the later call can be compared with
    // what the first one gave.
    const std::u16string before = GetCatalogueText_fr(0x0433);
    SetDataSourceName(u"Thunderbird");
    const std::u16string after = GetCatalogueText_fr(0x0433);

    EXPECT_NE(before.find(u"Outlook"), std::u16string::npos);
    EXPECT_NE(after.find(u"Thunderbird"), std::u16string::npos);
}

TEST_F(FrenchLookup, CallersFormatTheConversionsAfterThePass) {
    EXPECT_EQ(platform::Format(GetCatalogueText_fr(0x0527), 10, 20),
              u"Tessaro Sync\u2122 devrait occuper entre 10 MB et 20 MB");
    // The stored text ends in %d%%. and formatting turns the doubled sign into one, which gives
    // 42%.
    EXPECT_EQ(platform::Format(GetCatalogueText_fr(0x0316), u"pop.example.org", 42),
              u"En cours de réception depuis : pop.example.org 42%.");
    // The pieces are joined first and formatted as one string. That works because 0x0324 holds no
    // percent sign, so the 3 goes to the only %d, in 0x0227.
    EXPECT_EQ(platform::Format(GetCatalogueText_fr(0x0324) + u": " + GetCatalogueText_fr(0x0227), 3),
              u"Rappel: 3 objets");
    // A lone percent sign that stays as stored; this text is not passed to the formatter.
    EXPECT_EQ(GetCatalogueText_fr(0x0335), u"% achevé");
}

} // namespace
