// The Spanish catalogue: its texts as the Spanish description gives them, and its lookup.

#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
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

// Checks the Spanish catalogue at two levels: the raw texts, in which tokens such as %PRODUCTNAME%
// still stand, and the lookup, which returns them with the current placeholder values filled in.
// The TEST cases read mostly raw texts and compare them with the quotes, id sets, lengths and
// token counts kept here. The TEST_F cases run on a fixture that has values set already. Those
// values are shared state behind the setters, so a lookup depends on the last set call before it.
// Scans by id run from 0 to this constant inclusive.
constexpr std::uint32_t kHighestId = catalogue_test::kHighestCatalogueId;

std::set<std::uint32_t> SpanishIdsHolding(std::u16string_view part) {
    return catalogue_test::IdsHolding(GetRawCatalogueText_es, part);
}

// Every whole text the Spanish description quotes.
const QuotedText kSpanishQuotedTexts[] = {
    {0x3, u"A\u00F1adir miembros..."},
    {0x7, u"%PRODUCTNAME%"},
    {0x8, u"%PRODUCTNAME% se va a cerrar. Reinicie %PRODUCTNAME%"},
    {0x12, u"Buscar"},
    {0x23, u"\u00BFDesea quitar este objeto?"},
    {0x44, u"Indique el nombre de la carpeta:"},
    {0x221, u"Cancelar"},
    {0x232, u"Seleccione un elemento"},
    {0x316, u"Recibiendo correos electr\u00F3nicos de: %s %d%%"},
    {0x392, u"%PRODUCTNAME%\u2122"},
    {0x455, u"Opciones de %DATASOURCE%"},
    {0x526, u"%PRODUCTNAME% utiliza aproximadamente %d MB"},
    {0x1128, u"Cancelar"},
    {0x1157, u"Los d\u00EDas deben ir de 1 a 31"},
    {0x1254, u"Maximizar ventana"},
};

TEST(SpanishTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(GetRawCatalogueText_es, kSpanishQuotedTexts);
}

TEST(SpanishTexts, IdSetIsTheSpanishOne) {
    const std::set<std::uint32_t> listed = catalogue_test::ListedIdsOfFourTables();
    ASSERT_EQ(listed.size(), 853u);
    catalogue_test::ExpectTextsForExactly(GetRawCatalogueText_es, GetCatalogueText_es, listed);
    // Catalogue ids use only the digits 0 to 9 in their hex form, so 0x10 follows 0x9 and 0x130
    // follows 0x129. These ids sit on both sides of two such gaps and must all have a text.
    for (std::uint32_t id : {0x9u, 0x10u, 0x129u, 0x130u})
        EXPECT_NE(GetRawCatalogueText_es(id), kUnknownCatalogueText) << std::hex << id;
}

TEST(SpanishTexts, ExactlyTheListedTextsEqualTheEnglishOnes) {
    const std::set<std::uint32_t> english = {
        0x7,   0x159, 0x164, 0x170, 0x230, 0x247, 0x253,  0x269,  0x276,  0x294,  0x339,
        0x392, 0x577, 0x598, 0x612, 0x646, 0x668, 0x714, 0x1126, 0x1164, 0x1188, 0x1204,
    };
    // A set drops duplicates silently, so an id typed twice in place of another would give 21
    // here.
    EXPECT_EQ(english.size(), 22u);
    catalogue_test::ExpectSameAsEnglishExactlyFor(GetRawCatalogueText_es, english);
}

TEST(SpanishTexts, LegalTextsKeepTheirShape) {
    const struct {
        std::uint32_t id;
        std::size_t describedLength;
        bool holdsTabs;
    } cases[] = {
        {0x377, 9276, true},
        {0x1181, 7264, false},
        {0x1244, 19212, false},
        {0x1251, 15892, true},
    };
    // The allowed gap is a tenth of the described length, rounded down and not reached: for 0x377
    // that is 9276 / 10 = 927, so 8350 to 10202 units pass. Both sizes become signed before the
    // subtraction, since an unsigned difference would wrap to a huge number for a text shorter
    // than described.
    for (const auto& each : cases) {
        const std::u16string text = GetRawCatalogueText_es(each.id);
        // Written for this program: close to the described length, not equal to it.
        EXPECT_LT(std::abs(static_cast<long>(text.size()) - static_cast<long>(each.describedLength)),
                  static_cast<long>(each.describedLength / 10))
            << std::hex << each.id << " has " << std::dec << text.size();
        EXPECT_EQ(text.find(u'\t') != std::u16string::npos, each.holdsTabs) << std::hex << each.id;
        EXPECT_GT(CountOccurrences(text, u"\r\n"), 40u) << std::hex << each.id;
    }
    // The licence agreement and the first part of the terms keep their described lengths.
    EXPECT_EQ(GetRawCatalogueText_es(0x377).size(), 9276u);
    EXPECT_EQ(GetRawCatalogueText_es(0x1244).size(), 19212u);
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_es(0x377), u"%PRODUCTNAME%\u2122"), 2u);
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_es(0x1181), u"99% "), 1u);
    EXPECT_TRUE(GetRawCatalogueText_es(0x1244).ends_with(u"\r\n\r\n21. LEY APLICABLE"));
    EXPECT_TRUE(GetRawCatalogueText_es(0x1251).ends_with(u"\r\n "));
    EXPECT_EQ(GetRawCatalogueText_es(0x393).size(), 60u);
    EXPECT_TRUE(GetRawCatalogueText_es(0x393).starts_with(u"Copyright \u00A9 2004-2010 Tolvane."));
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        // The two ids skipped are the ones marked as holding tabs in the table above, so the two
        // places have to change together.
        if (id == 0x377 || id == 0x1251)
            continue;
        EXPECT_EQ(GetRawCatalogueText_es(id).find(u'\t'), std::u16string::npos) << std::hex << id;
    }
}

TEST(SpanishTexts, PlaceholdersStandWhereTheSpanishListsPutThem) {
    const std::set<std::uint32_t> product = {
        0x0,   0x2,   0x6,   0x7,   0x8,   0x9,   0x27,   0x28,   0x30,   0x31,   0x40,  0x45,
        0x47,  0x49,  0x50,  0x51,  0x52,  0x53,  0x58,   0x60,   0x61,   0x62,   0x64,  0x69,
        0x72,  0x73,  0x86,  0x89,  0x101, 0x104, 0x127,  0x128,  0x233,  0x243,  0x311, 0x312,
        0x313, 0x320, 0x328, 0x329, 0x356, 0x359, 0x360,  0x361,  0x362,  0x363,  0x364, 0x377,
        0x383, 0x392, 0x394, 0x462, 0x483, 0x503, 0x507,  0x511,  0x513,  0x515,  0x518, 0x520,
        0x521, 0x523, 0x526, 0x527, 0x528, 0x529, 0x538,  0x543,  0x559,  0x565,  0x571, 0x576,
        0x587, 0x595, 0x597, 0x624, 0x627, 0x636, 0x641,  0x642,  0x645,  0x659,  0x665, 0x666,
        0x672, 0x691, 0x703, 0x715, 0x1094, 0x1210, 0x1223,
    };
    EXPECT_EQ(product.size(), 91u);
    EXPECT_EQ(SpanishIdsHolding(u"%PRODUCTNAME%"), product);
    EXPECT_EQ(SpanishIdsHolding(u"%DATASOURCE%"),
              (std::set<std::uint32_t>{0x9, 0x58, 0x60, 0x61, 0x86, 0x104, 0x311, 0x312, 0x433,
                                       0x447, 0x455, 0x460}));
    EXPECT_EQ(SpanishIdsHolding(u"%CUSTOMERNAME%"), (std::set<std::uint32_t>{0x49, 0x102, 0x394}));
    // 0x659 lists the key name too, but only a product name can bring one in.
    EXPECT_EQ(SpanishIdsHolding(u"%KEYNAME%"), (std::set<std::uint32_t>{0x49, 0x691}));

    // Id sets can't see a token lost from a text that repeats it, so the occurrences are counted
    // as well: 91 texts hold the product token 105 times, which makes 14 repeats.
    const struct {
        const char* name;
        const char16_t* token;
        std::size_t occurrences;
    } totals[] = {
        {"product", u"%PRODUCTNAME%", 105},
        {"data source", u"%DATASOURCE%", 15},
        {"customer", u"%CUSTOMERNAME%", 4},
        {"key", u"%KEYNAME%", 2},
    };
    for (const auto& each : totals) {
        std::size_t found = 0;
        for (std::uint32_t id = 0; id <= kHighestId; ++id)
            found += CountOccurrences(GetRawCatalogueText_es(id), each.token);
        EXPECT_EQ(found, each.occurrences) << each.name;
    }
    // These repeats explain two totals: 12 texts with 0x61 holding three extra data source tokens
    // give 15, and 3 texts with 0x102 holding one extra customer token give 4.
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_es(0x61), u"%DATASOURCE%"), 4u);
    EXPECT_EQ(CountOccurrences(GetRawCatalogueText_es(0x102), u"%CUSTOMERNAME%"), 2u);
}

TEST(SpanishTexts, CallersRelyOnTheBlanksAtTheEnds) {
    // The blank is part of the text, and what a caller appends follows it directly; trimming these
    // texts would run the two together.
    for (std::uint32_t id : {0x271u, 0x273u, 0x275u, 0x1229u, 0x1230u})
        EXPECT_TRUE(GetRawCatalogueText_es(id).ends_with(u" ")) << std::hex << id;
    EXPECT_EQ(GetRawCatalogueText_es(0x209), u"Copia de");
    EXPECT_TRUE(GetRawCatalogueText_es(0x278).starts_with(u" en "));
}

using SpanishLookup = catalogue_test::FilledPlaceholders;

TEST_F(SpanishLookup, FillsEveryOccurrence) {
    EXPECT_EQ(GetCatalogueText_es(0x7), u"Tessaro Sync");
    EXPECT_EQ(GetCatalogueText_es(0x8), u"Tessaro Sync se va a cerrar. Reinicie Tessaro Sync");
    catalogue_test::ExpectEveryOccurrenceFilled(GetCatalogueText_es, {
        {0x61, u"Outlook\u00AE", 4},
        {0x513, u"Tessaro Sync", 3},
        {0x645, u"Tessaro Sync", 3},
        {0x102, u"Brightel", 2},
        {0x377, u"Tessaro Sync\u2122", 2},
    });
}

// An empty value removes the token and nothing else, so the blanks beside it stay and callers may
// get a text with a blank at its start or end.
TEST_F(SpanishLookup, EmptyValueLeavesTheBlankBeforeOrAfterIt) {
    SetDataSourceName(u"Windows Mail");
    EXPECT_EQ(GetCatalogueText_es(0x455), u"Opciones de Windows Mail");
    SetDataSourceName(u"");
    EXPECT_EQ(GetCatalogueText_es(0x455), u"Opciones de ");

    // The Spanish text names the key before the customer.
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro Sync", u"Outlook", u"");
    EXPECT_TRUE(GetCatalogueText_es(0x49).ends_with(u"\r\n\r\n de Brightel: puede que est\u00E9 lleno o "
                                                   u"desconectado."));
    SetCataloguePlaceholderValues(u"", u"", u"", u"");
    EXPECT_EQ(GetCatalogueText_es(0x7), u"");
}

TEST_F(SpanishLookup, LaterStepsFillWhatEarlierValuesBroughtIn) {
    // The arguments are customer, product, data source and key. For 0x49 the steps run product,
    // key, customer: the product value brings in %KEYNAME%/%CUSTOMERNAME%, and both are filled by
    // the steps after it. The customer value comes last, so the %KEYNAME% and %PRODUCTNAME% inside
    // it stay as they are.
    SetCataloguePlaceholderValues(u"%KEYNAME% %PRODUCTNAME%", u"%KEYNAME%/%CUSTOMERNAME%", u"Outlook",
                                  u"Key Drive");
    const std::u16string database = GetCatalogueText_es(0x49);
    EXPECT_TRUE(database.starts_with(u"Key Drive/%KEYNAME% %PRODUCTNAME%\u2122 ha encontrado"));
    EXPECT_NE(database.find(u"\r\n\r\nKey Drive de %KEYNAME% %PRODUCTNAME%: puede"), std::u16string::npos);

    SetCataloguePlaceholderValues(u"Brightel", u"%DATASOURCE%", u"Outlook", u"Key Drive");
    // The product step precedes the data source step, so a product name of %DATASOURCE% ends as
    // the data source itself. The place with the registered sign is the text's own data source
    // token.
    EXPECT_NE(GetCatalogueText_es(0x9).find(u"porque Outlook no pudo sincronizarlo desde Outlook\u00AE."),
              std::u16string::npos);

    // A value that holds its own token is not searched again, so the step ends after the two
    // places in 0x8 and the result equals the raw text.
    SetCataloguePlaceholderValues(u"Brightel", u"%PRODUCTNAME%", u"Outlook", u"Key Drive");
    EXPECT_EQ(GetCatalogueText_es(0x8), u"%PRODUCTNAME% se va a cerrar. Reinicie %PRODUCTNAME%");
}

TEST_F(SpanishLookup, ProductDescriptionTakesAKeyNameFromInsideTheProductName) {
    EXPECT_TRUE(GetCatalogueText_es(0x659).starts_with(u"Tessaro Sync\u2122 es un software"));

    // 0x659 has no key token in its Spanish text, yet its list has a key step, which fills the
    // token that arrives with the product name.
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro %KEYNAME%", u"Outlook", u"Key Drive");
    const std::u16string description = GetCatalogueText_es(0x659);
    EXPECT_TRUE(description.starts_with(u"Tessaro Key Drive\u2122 es un software"));
    EXPECT_EQ(description.find(u"%"), std::u16string::npos);
    // A text whose list has no key-name step keeps the token the product name brought in.
    EXPECT_EQ(GetCatalogueText_es(0x665), u"Configuraci\u00F3n de Tessaro %KEYNAME%");
}

TEST_F(SpanishLookup, TextsWithoutAListComeBackAsStored) {
    SetCataloguePlaceholderValues(u"Brightel", u"%DATASOURCE%", u"Outlook", u"Key Drive");
    for (std::uint32_t id : {0x63u, 0x316u, 0x335u, 0x1179u})
        EXPECT_EQ(GetCatalogueText_es(id), GetRawCatalogueText_es(id)) << std::hex << id;
    // The doubled backslashes stand for real backslashes: the text holds the letters n and r after
    // them, eight characters in all, and no line break at that place.
    EXPECT_EQ(GetCatalogueText_es(0x1179), u"ya existe.\\n\\r\\n\\r\u00BFDesea reemplazarlo?");
}

TEST_F(SpanishLookup, ChangedValueShowsInTheNextCall) {
    EXPECT_EQ(GetCatalogueText_es(0x460), u"Datos de Outlook");
    SetDataSourceName(u"Exchange");
    EXPECT_EQ(GetCatalogueText_es(0x460), u"Datos de Exchange");
}

TEST_F(SpanishLookup, ReservedArgumentChangesNothing) {
    for (std::int32_t reserved : {0, 1, -1, 0x7FFFFFFF}) {
        EXPECT_EQ(GetCatalogueText_es(0x1254, reserved), u"Maximizar ventana");
        EXPECT_EQ(GetRawCatalogueText_es(0x7, reserved), u"%PRODUCTNAME%");
        EXPECT_EQ(GetCatalogueText_es(0x455, reserved), u"Opciones de Outlook");
    }
}

TEST_F(SpanishLookup, CallersFormatTheConversionsAfterThePass) {
    // The lookup fills named tokens only and leaves %d for the caller, so the text must be looked
    // up first and formatted second.
    EXPECT_EQ(GetCatalogueText_es(0x526), u"Tessaro Sync utiliza aproximadamente %d MB");
    EXPECT_EQ(platform::Format(GetCatalogueText_es(0x527), 10, 20),
              u"Se espera que Tessaro Sync\u2122 utilice entre 10 MB y 20 MB");
    EXPECT_EQ(platform::Format(GetCatalogueText_es(0x316), u"pop.example.org", 42),
              u"Recibiendo correos electr\u00F3nicos de: pop.example.org 42%");
    EXPECT_EQ(platform::Format(GetCatalogueText_es(0x1122), 3), u"cada 3 d\u00EDas");
    EXPECT_EQ(GetCatalogueText_es(0x335), u"% completado");
}

} // namespace
