// The German catalogue: its texts as the German description gives them, and its lookup.

#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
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
using catalogue_test::IsCatalogueId;
using catalogue_test::QuotedText;

// The bound is inclusive: the loops below test with <=, and a strict comparison would leave this
// last id unchecked.
constexpr std::uint32_t kHighestId = catalogue_test::kHighestCatalogueId;

// Searches the raw texts, before values are filled in, so a part such as %PRODUCTNAME% is still
// there to be found. A text that holds the part twice still gives one id. Since the result is a
// set, comparing it with a listed set fails on a missing id as well as on a surplus one.
std::set<std::uint32_t> GermanIdsHolding(std::u16string_view part) {
    return catalogue_test::IdsHolding(GetRawCatalogueText_de, part);
}

// Every whole text the German description quotes.
const QuotedText kQuotedTexts[] = {
    {0x0000, u"%PRODUCTNAME% kann diesen Vorgang in einem nicht synchronisierten Ordner nicht a"
     u"usf\u00FChren. Aktivieren Sie diesen Ordner f\u00FCr die Synchronisierung, indem"
     u" Sie ihn im Men\u00FC 'Optionen/Dateioptionen' ausw\u00E4hlen."},
    {0x0002, u"Nicht gen\u00FCgend Speicherplatz auf dem mobilen Speicherger\u00E4t zum Laden d"
     u"ieser Datei in %PRODUCTNAME%.\r\n\r\nW\u00E4hlen Sie bitte eine kleinere Datei."},
    {0x0009, u"Die Anlage kann nicht ge\u00F6ffnet werden, da die Synchronisierung aus %DATASOU"
     u"RCE%\u00AE durch %PRODUCTNAME% fehlgeschlagen ist."},
    {0x0021, u"Sind Sie sicher, dass Sie den Ordner '%s' und seinen gesamten Inhalt l\u00F6sche"
     u"n m\u00F6chten?"},
    {0x0027, u"%PRODUCTNAME% kann den Inhalt dieses Ordners nicht erkennen. Zur Erkennung f\u00FChren Sie bitte einen Upgrade Ihrer %s Version durch."},
    {0x0065, u"Die E-Mail konnte nicht gesendet werden. "},
    {0x0081, u"Ihre Dateien werden in %s kopiert."},
    {0x0094, u"Mein Desktop "},
    {0x0128, u"%PRODUCTNAME% ruft bereits E-Mails von %s ab. \r\nM\u00F6chten Sie mit dem E-Mai"
     u"l-Empfang fortfahren?"},
    {0x0168, u"Lieferanten "},
    {0x0169, u"Zeit  & Kosten"},
    {0x0178, u"Einstellungen f\u00FCr ausgehenden Server (SMTP) "},
    {0x0227, u"%d Elemente"},
    {0x0229, u" %d / %d ungelesen."},
    {0x0278, u"in Ihrem Entwurf-Ordner"},
    {0x0282, u"%d ist keine g\u00FCltige Telefonnummer."},
    {0x0316, u"E-Mails von %s %d%% werden empfangen."},
    {0x0328, u" %PRODUCTNAME% konnte Ihre Daten nicht speichern."},
    {0x0335, u"% vollst\u00E4ndig"},
    {0x0356, u"Achtung: Das Betriebssystem dieses PCs unterst\u00FCtzt Ihre Spracheinstellungen"
     u" m\u00F6glicherweise nicht. Einige Zeichen k\u00F6nnen eventuell nicht angezeigt"
     u" werden.\r\n\r\nUm dieses Problem zu l\u00F6sen, gehen Sie bitte zu dieser Webse"
     u"ite: %s und folgen Sie den Anweisungen von Microsoft zum Installieren von Sprach"
     u"dateien.\r\n\r\nSie k\u00F6nnen %PRODUCTNAME% auch auf Englisch verwenden. M\u00F6chten Sie dies tun?"},
    {0x0359, u"Willkommen bei %PRODUCTNAME%\u2122. "},
    {0x0360, u"Achtung:  Alle %PRODUCTNAME% Daten f\u00FCr dieses Profil werden gel\u00F6scht. "
     u" Sind Sie sicher, dass Sie fortfahren m\u00F6chten? "},
    {0x0381, u"Sie sind als %s angemeldet"},
    {0x0400, u"Ausschneiden "},
    {0x0415, u"\u00D6ffnen "},
    {0x0447, u"Zu synchronisierende %DATASOURCE%-Ordner "},
    {0x0460, u" %DATASOURCE%-Daten"},
    {0x0462, u" %PRODUCTNAME% Themen"},
    {0x0483, u" %PRODUCTNAME% kann diesen Ordner nicht verschieben. Spezielle Ordner k\u00F6nne"
     u"n nicht verschoben werden."},
    {0x0507, u"%PRODUCTNAME% kann '%s' nicht verschieben: Zielordner und Quellordner stimmen \u00FCberein."},
    {0x0526, u"%PRODUCTNAME% ben\u00F6tigt ungef\u00E4hr %d MB "},
    {0x0527, u"%PRODUCTNAME% ben\u00F6tigt voraussichtlich zwischen %d MB und %d MB"},
    {0x0529, u"%PRODUCTNAME% verwendet etwa %d MB"},
    {0x0531, u"Alle Dateien markieren "},
    {0x0561, u"Empfangen in: "},
    {0x0637, u"Diese E-Mail-Adresse ist ung\u00FCltig. \r\n\r\nSind Sie sicher, dass Sie diese "
     u"Nachricht an diese Adresse senden m\u00F6chten? "},
    {0x0638, u"Ihre E-Mail ist gr\u00F6\u00DFer als %d MB.\r\n\r\nDas Senden einer E-Mail diese"
     u"r Gr\u00F6\u00DFe wird nicht empfohlen, da dieser Vorgang viel Zeit in Anspruch "
     u"nehmen kann.\r\n\r\nSind Sie sicher, dass Sie die E-Mail senden m\u00F6chten?"},
    {0x0677, u"Outlook Express ist durch diese Version von Windows nicht unterst\u00FCtzt. "},
    {0x1104, u"%s ist ein wiederkehrender Termin. M\u00F6chten Sie nur dieses Ereignis \u00F6ff"
     u"nen oder alle?"},
    {0x1108, u"M\u00F6chten Sie alle Ereignisse des wiederkehrenden Termins %s l\u00F6schen ode"
     u"r nur dieses eine?"},
    {0x1122, u"Alle %d Tage"},
    {0x1124, u"Alle %d Wochen"},
    {0x1179, u"ist bereits vorhanden.\\n\\r\\n\\rM\u00F6chten Sie es ersetzen?"},
    {0x1254, u"Fenster maximieren"},
};

// Blanks and escapes belong to the expected texts: 0x0169 has two blanks before the ampersand,
// 0x0065 ends with one, and in 0x1179 each doubled backslash is a real backslash character, not
// part of a line break. Tidying one of these in the table or in the data alone makes the test
// fail.
TEST(GermanTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(GetRawCatalogueText_de, kQuotedTexts);
}

TEST(GermanTexts, IdSetIsTheGermanOne) {
    // An id in this set must give the unknown text even when IsCatalogueId accepts it.
    const std::set<std::uint32_t> without =
        catalogue_test::IdsWithoutTextInDanishDutchFrenchAndGerman();
    std::size_t defined = 0;
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string text = GetRawCatalogueText_de(id);
        const bool hasText = text != kUnknownCatalogueText;
        // The equality works in both directions: a listed id that has lost its text fails, and so
        // does a text that turns up under an id meant to be a gap.
        EXPECT_EQ(hasText, IsCatalogueId(id) && !without.contains(id)) << std::hex << id;
        // This holds for gaps too, so the unknown text itself must not be empty either.
        EXPECT_FALSE(text.empty()) << std::hex << id;
        defined += hasText ? 1 : 0;
    }
    // The fixed total catches what the loop cannot: if the expected id set and the texts changed
    // together, each id would still agree but the sum would move.
    EXPECT_EQ(defined, 853u);
    // Both the raw and the filling lookup must answer an id without a text in the same way. The
    // samples include ids with hexadecimal letters, 0x1255, which is one above the last quoted id
    // 0x1254, and 0xFFFFFFFF, the greatest value the id type can hold.
    catalogue_test::ExpectUnknownTextFrom(
        GetRawCatalogueText_de, GetCatalogueText_de,
        {0x000Au, 0x00FFu, 0x0FFFu, 0x124Fu, 0x1255u, 0xFFFFu, 0xFFFFFFFFu});
}

TEST(GermanTexts, ExactlyTheListedTextsEqualTheEnglishOnes) {
    // Equal texts are deliberate here, not untranslated leftovers to be filtered out: 0x0007 is
    // nothing but the product placeholder, and 0x0491 and 0x0492 are April and August, spelt alike
    // in both languages. Translating one of these, or leaving another text in English, means this
    // list has to change.
    const std::set<std::uint32_t> english = {
        0x0007, 0x0018, 0x0038, 0x0137, 0x0160, 0x0166, 0x0170, 0x0226, 0x0231, 0x0247, 0x0253, 0x0276,
        0x0339, 0x0344, 0x0392, 0x0444, 0x0451, 0x0463, 0x0464, 0x0466, 0x0467, 0x0491, 0x0492, 0x0500,
        0x0502, 0x0564, 0x0598, 0x0612, 0x0646, 0x0654, 0x0668, 0x0694, 0x0714, 0x1126, 0x1161, 0x1188,
    };
    // A set drops duplicates silently, so an id typed twice would show only here, as 35 instead of
    // 36.
    EXPECT_EQ(english.size(), 36u);
    catalogue_test::ExpectSameAsEnglishExactlyFor(GetRawCatalogueText_de, english);
}

TEST(GermanTexts, LongDocumentsKeepTheirMeasures) {
    const struct {
        std::uint32_t id;
        // Counted in UTF-16 code units, as std::u16string::size gives it. Each line break adds two
        // to it.
        std::size_t length;
        std::size_t lineBreaks;
        std::size_t tabs;
    } cases[] = {
        {0x0377, 9972, 60, 6},
        {0x1181, 7597, 95, 1},
        {0x1244, 20399, 25, 0},
        {0x1251, 16827, 50, 3},
    };
    for (const auto& each : cases) {
        const std::u16string text = GetRawCatalogueText_de(each.id);
        EXPECT_EQ(text.size(), each.length) << std::hex << each.id;
        // Only the pair of carriage return and line feed counts, so a break reduced to one of the
        // two characters lowers the number.
        EXPECT_EQ(CountOccurrences(text, u"\r\n"), each.lineBreaks) << std::hex << each.id;
        EXPECT_EQ(CountOccurrences(text, u"\t"), each.tabs) << std::hex << each.id;
    }
    const std::u16string licence = GetRawCatalogueText_de(0x0377);
    EXPECT_EQ(CountOccurrences(licence, u"%PRODUCTNAME%\u2122"), 2u);
    // U+2022 is the bullet that opens list items, and U+2019 below is the curved apostrophe.
    // Replacing either with a plain character would leave the length unchanged, which is why they
    // are counted apart.
    EXPECT_EQ(CountOccurrences(licence, u"\u2022"), 6u);
    EXPECT_EQ(CountOccurrences(licence, u"\u2019"), 1u);
    const std::u16string online = GetRawCatalogueText_de(0x1181);
    // This document uses the English pair, U+201C to open and U+201D to close, so equal counts
    // mean that quotations are balanced.
    EXPECT_EQ(CountOccurrences(online, u"\u201C"), 10u);
    EXPECT_EQ(CountOccurrences(online, u"\u201D"), 10u);
    const std::u16string termsFirst = GetRawCatalogueText_de(0x1244);
    // Here quotations follow the German form: U+201E opens and U+201C closes. The same U+201C that
    // opens a quotation in 0x1181 therefore closes one in this document and in 0x1251.
    EXPECT_EQ(CountOccurrences(termsFirst, u"\u201E"), 16u);
    EXPECT_EQ(CountOccurrences(termsFirst, u"\u201C"), 16u);
    // The document ends on this heading with no line break after it, so a cut or an added break at
    // the end shows at once.
    EXPECT_TRUE(termsFirst.ends_with(u"21. ANWENDBARES RECHT UND SCHIEDSVERFAHREN"));
    const std::u16string termsSecond = GetRawCatalogueText_de(0x1251);
    EXPECT_EQ(CountOccurrences(termsSecond, u"\u201E"), 13u);
    EXPECT_EQ(CountOccurrences(termsSecond, u"\u201C"), 13u);
    EXPECT_EQ(CountOccurrences(termsSecond, u"\u20AC"), 2u);
    // U+2003 is an em space, easily lost when blanks are normalised.
    EXPECT_EQ(CountOccurrences(termsSecond, u"\u2003"), 1u);
}

TEST(GermanTexts, PlaceholdersStandInExactlyTheListedTexts) {
    // The union of the ids for all four placeholders below. It is not compared with the texts
    // directly; it serves as the base from which the product list is derived.
    const std::set<std::uint32_t> any = {
        0x0000, 0x0002, 0x0006, 0x0007, 0x0008, 0x0009, 0x0027, 0x0028, 0x0030, 0x0031, 0x0040,
        0x0045, 0x0047, 0x0049, 0x0050, 0x0051, 0x0052, 0x0053, 0x0058, 0x0060, 0x0061, 0x0062,
        0x0063, 0x0064, 0x0069, 0x0072, 0x0073, 0x0086, 0x0089, 0x0101, 0x0102, 0x0104, 0x0127,
        0x0128, 0x0233, 0x0243, 0x0311, 0x0312, 0x0313, 0x0320, 0x0328, 0x0329, 0x0356, 0x0359,
        0x0360, 0x0361, 0x0362, 0x0363, 0x0364, 0x0377, 0x0382, 0x0383, 0x0392, 0x0394, 0x0433,
        0x0447, 0x0455, 0x0460, 0x0462, 0x0483, 0x0503, 0x0507, 0x0511, 0x0513, 0x0515, 0x0518,
        0x0520, 0x0521, 0x0523, 0x0526, 0x0527, 0x0528, 0x0529, 0x0538, 0x0543, 0x0559, 0x0565,
        0x0571, 0x0576, 0x0587, 0x0595, 0x0597, 0x0624, 0x0627, 0x0636, 0x0641, 0x0642, 0x0645,
        0x0659, 0x0665, 0x0666, 0x0672, 0x0691, 0x0703, 0x0715, 0x1094, 0x1210, 0x1223,
    };
    EXPECT_EQ(any.size(), 98u);
    std::set<std::uint32_t> product = any;
    // These six texts use a placeholder but not the product name: 0x0102 and 0x0382 name the
    // customer, the other four the data source. Removing them leaves 98 - 6 = 92 ids.
    for (std::uint32_t id : {0x0102u, 0x0382u, 0x0433u, 0x0447u, 0x0455u, 0x0460u})
        product.erase(id);
    EXPECT_EQ(GermanIdsHolding(u"%PRODUCTNAME%"), product);
    EXPECT_EQ(GermanIdsHolding(u"%DATASOURCE%"),
              (std::set<std::uint32_t>{0x0009, 0x0058, 0x0060, 0x0061, 0x0086, 0x0104, 0x0311,
                                       0x0312, 0x0433, 0x0447, 0x0455, 0x0460}));
    EXPECT_EQ(GermanIdsHolding(u"%CUSTOMERNAME%"),
              (std::set<std::uint32_t>{0x0049, 0x0073, 0x0102, 0x0382, 0x0394, 0x0642}));
    EXPECT_EQ(GermanIdsHolding(u"%KEYNAME%"), (std::set<std::uint32_t>{0x0049, 0x0659, 0x0691}));
    // In these three texts the placeholder is the first half of a German compound, so the hyphen
    // must follow it directly. The English texts with the same ids, 115, 898 and 1602, do not name
    // the customer at all.
    for (std::uint32_t id : {0x0073u, 0x0382u, 0x0642u})
        EXPECT_NE(GetRawCatalogueText_de(id).find(u"%CUSTOMERNAME%-Laufwerk"), std::u16string::npos) << std::hex << id;
    std::set<std::uint32_t> marked = GermanIdsHolding(u"%PRODUCTNAME%\u2122");
    // The licence also holds the marked product name, and its two uses are counted with the long
    // documents. Without this step the comparison below would meet one id too many.
    marked.erase(0x0377);
    EXPECT_EQ(marked, (std::set<std::uint32_t>{0x0049, 0x0050, 0x0311, 0x0312, 0x0359, 0x0392,
                                               0x0394, 0x0571, 0x0636, 0x0659, 0x0691}));
    // Half of the twelve data source texts carry the registered sign. Compounds such as the one in
    // 0x0460 go without it.
    EXPECT_EQ(GermanIdsHolding(u"%DATASOURCE%\u00AE"),
              (std::set<std::uint32_t>{0x0009, 0x0058, 0x0060, 0x0061, 0x0311, 0x0312}));
}

TEST(GermanTexts, OnlyTheGivenTextsBeginOrEndWithABlank) {
    const std::set<std::uint32_t> leading = {0x0229, 0x0328, 0x0460, 0x0462, 0x0483};
    const std::set<std::uint32_t> trailing = {0x0065, 0x0094, 0x0168, 0x0178, 0x0271, 0x0273, 0x0275,
                                              0x0359, 0x0360, 0x0387, 0x0400, 0x0415, 0x0447, 0x0526,
                                              0x0531, 0x0561, 0x0637, 0x0677, 0x1229, 0x1230};
    std::size_t longest = 0;
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string text = GetRawCatalogueText_de(id);
        // Gaps in the id range all give the unknown text, whose own blanks and length must not
        // enter these checks.
        if (text == kUnknownCatalogueText)
            continue;
        // The comparison also fails for a listed text that has lost its blank, so trimming the
        // data is caught as well as a stray blank.
        EXPECT_EQ(text.starts_with(u" "), leading.contains(id)) << std::hex << id;
        EXPECT_EQ(text.ends_with(u" "), trailing.contains(id)) << std::hex << id;
        EXPECT_FALSE(text.starts_with(u"\r") || text.ends_with(u"\n")) << std::hex << id;
        // The four long documents are left out, or the maximum would be 20399 from 0x1244 and say
        // nothing about the short texts.
        if (id != 0x0377 && id != 0x1181 && id != 0x1244 && id != 0x1251)
            longest = std::max(longest, text.size());
    }
    // The first check ties the maximum to 0x0645, the second fixes its value. A longer short text
    // breaks both.
    EXPECT_EQ(longest, GetRawCatalogueText_de(0x0645).size());
    EXPECT_EQ(longest, 455u);
    EXPECT_TRUE(GetRawCatalogueText_de(0x0387).ends_with(u"\\ / : * ? \" < > \\. "));
}

using GermanLookup = catalogue_test::FilledPlaceholders;

TEST_F(GermanLookup, FillsTheCustomerDriveWhereTheGermanWordingNamesIt) {
    // The raw text holds %CUSTOMERNAME%-Laufwerk, so this shows that filling keeps the hyphen
    // against the inserted name.
    EXPECT_NE(GetCatalogueText_de(0x0073).find(u"Ihr Brightel-Laufwerk"), std::u16string::npos);
    EXPECT_NE(GetCatalogueText_de(0x0642).find(u"Brightel-Laufwerk"), std::u16string::npos);
    EXPECT_EQ(GetCatalogueText_de(0x0009),
              u"Die Anlage kann nicht geöffnet werden, da die Synchronisierung aus Outlook\u00AE "
              u"durch Tessaro Sync fehlgeschlagen ist.");
    EXPECT_EQ(GetCatalogueText_de(0x0460), u" Outlook-Daten");
}

TEST_F(GermanLookup, EmptyValuesKeepTheBlanksAndAValueIsInsertedOnce) {
    // The product value is its own placeholder. The lookup must insert it once and not scan the
    // inserted text again, so 0x0462 comes back looking unfilled.
    SetCataloguePlaceholderValues(u"", u"%PRODUCTNAME%", u"", u"");
    EXPECT_EQ(GetCatalogueText_de(0x0462), u" %PRODUCTNAME% Themen");
    // With nothing inserted for the data source, the blank before it and the hyphen after it must
    // both stay; the lookup does not tidy around a value.
    EXPECT_EQ(GetCatalogueText_de(0x0460), u" -Daten");
}

TEST_F(GermanLookup, ChangedDataSourceShowsInTheNextText) {
    EXPECT_EQ(GetCatalogueText_de(0x0433), u"Outlook-Daten kopieren");
    // The same id is looked up before and after the change, so a filled text kept from the first
    // call would fail here.
    SetDataSourceName(u"Thunderbird");
    EXPECT_EQ(GetCatalogueText_de(0x0433), u"Thunderbird-Daten kopieren");
}

TEST_F(GermanLookup, CallersFormatTheConversionsAfterThePass) {
    // Placeholders and conversions both start with a percent sign, so the lookup fills the names
    // first and leaves %d and %s alone for Format. Here 12 and 3 take the two %d in order.
    EXPECT_EQ(platform::Format(GetCatalogueText_de(0x0229), 12, 3), u" 12 / 3 ungelesen.");
    // The raw text has %s %d%%, and the doubled sign becomes the single one after 42.
    EXPECT_EQ(platform::Format(GetCatalogueText_de(0x0316), u"pop.example.org", 42),
              u"E-Mails von pop.example.org 42% werden empfangen.");
    EXPECT_EQ(platform::Format(GetCatalogueText_de(0x0526), 6), u"Tessaro Sync benötigt ungefähr 6 MB ");
    // This text starts with a lone percent sign that is no conversion. It is compared just as
    // looked up, without a call to Format.
    EXPECT_EQ(GetCatalogueText_de(0x0335), u"% vollständig");
}

} // namespace
