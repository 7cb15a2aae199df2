// The Portuguese catalogue: its texts as the Portuguese description gives them, and its lookup.

#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/placeholders/catalogue_placeholders.h"
#include "catalogue/test_support/language_texts.h"
#include "catalogue/test_support/text_counts.h"
#include "platform/text/format.h"

namespace {

using catalogue_test::CountOccurrences;
using catalogue_test::IdsIn;
using catalogue_test::IsCatalogueId;
using catalogue_test::QuotedText;

// The highest id is 4692, which is 0x1254. Ids are numbers whose hexadecimal form has decimal
// digits only, so a loop up to here also meets values such as 10 (0xA) that are no ids;
// IsCatalogueId sorts those out.
constexpr std::uint32_t kHighestId = catalogue_test::kHighestCatalogueId;

std::set<std::uint32_t> PortugueseIdsHolding(std::u16string_view part) {
    return catalogue_test::IdsHolding(LoadPortugueseRawString, part);
}

// The placeholders of a text in the order they stand, each occurrence counted.
std::vector<std::u16string> PlaceholderSequence(const std::u16string& text) {
    // No token is the beginning of another, so at most one of them matches at a given position and
    // the order of this list does not affect the result.
    static const std::u16string kTokens[] = {u"%PRODUCTNAME%", u"%KEYNAME%", u"%CUSTOMERNAME%",
                                             u"%DATASOURCE%"};
    std::vector<std::u16string> found;
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (const std::u16string& token : kTokens) {
            // Near the end of the text compare takes only the characters that are left, so a
            // cut-off token counts as different and nothing is read past the end. Text 8, with the
            // product token in both of its sentences, gives two entries.
            if (text.compare(at, token.size(), token) == 0)
                found.push_back(token);
        }
    }
    return found;
}

// Every whole text the Portuguese description quotes (ids in decimal, as it gives them).
const QuotedText kPortugueseQuotedTexts[] = {
    {3, u"Adicionar membros..."},
    {7, u"%PRODUCTNAME%"},
    {8, u"O %PRODUCTNAME% ir\u00E1 fechar agora.\r\nReinicie o %PRODUCTNAME%."},
    {17, u"Voltar"},
    {21, u"Este evento do calend\u00E1rio \u00E9 recorrente e n\u00E3o pode ser editado."},
    {34, u"Are you sure you want to remove these items ?"},
    {57, u"Digite o novo nome da pasta:"},
    {129, u"Os arquivos ser\u00E3o copiados em: %s"},
    {260, u"O %CUSTOMERNAME% n\u00E3o p\u00F4de acessar o livro de endere\u00E7os da %DATASOURCE%."},
    {553, u"%d / %d n\u00E3o lida."},
    {821, u"% completa"},
    {914, u"%PRODUCTNAME%\u2122"},
    {1109, u"Op\u00E7\u00F5es da %DATASOURCE%"},
    {1319, u"Estima-se que o %PRODUCTNAME% use entre %d MB e %d MB"},
    {4386, u"todos os dias %d"},
    {4692, u"Maximizar janela"},
};

TEST(PortugueseTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(LoadPortugueseRawString, kPortugueseQuotedTexts);
}

TEST(PortugueseTexts, EveryCatalogueIdHasATextAndNothingElse) {
    const std::set<std::uint32_t> all = catalogue_test::AllCatalogueIds();
    // The digits 0 to 1254, read as hexadecimal, make 1255 ids.
    EXPECT_EQ(all.size(), 1255u);
    catalogue_test::ExpectTextsForExactly(LoadPortugueseRawString, LoadPortugueseString, all);
    EXPECT_TRUE(LoadPortugueseRawString(0).starts_with(u"O %PRODUCTNAME% n\u00E3o pode"));
    // Place names read as the English table has them.
    EXPECT_EQ(LoadPortugueseRawString(1905), u"Afghanistan");
    EXPECT_EQ(LoadPortugueseRawString(4228), EnglishCatalogueTable(4228));
}

TEST(PortugueseTexts, ExactlyTheListedTextsStayInEnglish) {
    // The ranges are 0x600 to 0x623 (24 ids) and 0x771 to 0x1084 (314 ids), since values with
    // hexadecimal letters drop out. With the 20, 25 and 13 single ids below they make the 396
    // checked before the loop; a duplicate or a forgotten id changes that sum.
    std::set<std::uint32_t> english = IdsIn({{1536, 1571}, {1905, 4228}});
    english.insert({7, 914, 368, 561, 583, 595, 616, 617, 630, 825, 1123, 1126, 1399, 1432, 1606,
                    1620, 1636, 1640, 1812, 4488});
    english.insert({18, 150, 309, 340, 358, 528, 529, 567, 612, 640, 641, 644, 658, 659, 660, 803,
                    817, 836, 852, 921, 1024, 1027, 1031, 1110, 4449});
    english.insert({33, 34, 35, 39, 49, 151, 259, 289, 297, 403, 642, 1152, 1587});
    EXPECT_EQ(english.size(), 396u);
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        if (!IsCatalogueId(id))
            continue;
        // Comparing the two truth values checks both directions: a listed text that has been
        // translated fails, and so does an unlisted text that still reads as in English.
        EXPECT_EQ(LoadPortugueseRawString(id) == EnglishCatalogueTable(id), english.contains(id)) << id;
    }
}

TEST(PortugueseTexts, PlaceholdersFollowTheEnglishTextsOneByOne) {
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        // 260 is left out of the comparison with English; its own tokens, customer and then data
        // source, are fixed by the quoted texts above.
        if (!IsCatalogueId(id) || id == 260)
            continue;
        // Compares order as well as number, so a translation that swaps two different placeholders
        // fails even though it holds the same ones.
        EXPECT_EQ(PlaceholderSequence(LoadPortugueseRawString(id)),
                  PlaceholderSequence(EnglishCatalogueTable(id)))
            << id;
    }
    // Counts texts, not occurrences: a text that names the product three times adds one.
    EXPECT_EQ(PortugueseIdsHolding(u"%PRODUCTNAME%").size(), 91u);
    EXPECT_EQ(PortugueseIdsHolding(u"%DATASOURCE%"),
              (std::set<std::uint32_t>{9, 88, 96, 97, 134, 260, 785, 786, 1075, 1095, 1109, 1120}));
    EXPECT_EQ(PortugueseIdsHolding(u"%CUSTOMERNAME%"), (std::set<std::uint32_t>{73, 258, 260, 916}));
    EXPECT_EQ(PortugueseIdsHolding(u"%KEYNAME%"), (std::set<std::uint32_t>{73, 1625, 1681}));
    for (std::uint32_t id : {98u, 1299u, 1605u})
        EXPECT_EQ(CountOccurrences(LoadPortugueseRawString(id), u"%PRODUCTNAME%"), 3u) << id;
}

TEST(PortugueseTexts, LegalTextsKeepTheirShape) {
    const struct {
        std::uint32_t id;
        std::size_t describedLength;
        bool holdsTabs;
    } cases[] = {
        {887, 8600, true},
        {4481, 7000, true},
        {4676, 18100, false},
        {4689, 14700, true},
    };
    for (const auto& each : cases) {
        const std::u16string text = LoadPortugueseRawString(each.id);
        // The described lengths are approximate, so a text may differ by less than a tenth: 887
        // may have 7741 to 9459 characters. The casts to a signed type keep the difference from
        // wrapping round when the text is the shorter one.
        EXPECT_LT(std::abs(static_cast<long>(text.size()) - static_cast<long>(each.describedLength)),
                  static_cast<long>(each.describedLength / 10))
            << each.id << " has " << text.size();
        EXPECT_EQ(text.find(u'\t') != std::u16string::npos, each.holdsTabs) << each.id;
        EXPECT_GT(CountOccurrences(text, u"\r\n"), 40u) << each.id;
    }
    EXPECT_EQ(CountOccurrences(LoadPortugueseRawString(887), u"%PRODUCTNAME%"), 2u);
    // This percent sign belongs to the wording and is no placeholder, so the text could not pass a
    // check that no percent sign is left after the lookup.
    EXPECT_EQ(CountOccurrences(LoadPortugueseRawString(4481), u"99% "), 1u);
    // The text stops at the heading of section 21, with nothing after it, not even a line break.
    EXPECT_TRUE(LoadPortugueseRawString(4676).ends_with(u"\r\n\r\n21. LEI APLIC\u00C1VEL"));
    EXPECT_TRUE(LoadPortugueseRawString(4689).ends_with(u"\r\n "));
    // Runs over every value up to the highest id, so the unknown text must be free of tabs too.
    // 4676 is not exempt, in line with its row above.
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        if (id == 887 || id == 4481 || id == 4689)
            continue;
        EXPECT_EQ(LoadPortugueseRawString(id).find(u'\t'), std::u16string::npos) << id;
    }
}

TEST(PortugueseTexts, PrefixTextsEndWithTheBlankTheirCallersRelyOn) {
    // The closing blank is part of the text. If an edit trims it, whatever a caller appends runs
    // into the last word.
    for (std::uint32_t id : {625u, 627u, 629u, 4649u, 4656u})
        EXPECT_TRUE(LoadPortugueseRawString(id).ends_with(u" ")) << id;
}

using PortugueseLookup = catalogue_test::FilledPlaceholders;

TEST_F(PortugueseLookup, FillsEveryOccurrence) {
    EXPECT_EQ(LoadPortugueseString(7), u"Tessaro Sync");
    EXPECT_EQ(LoadPortugueseString(914), u"Tessaro Sync\u2122");
    EXPECT_EQ(LoadPortugueseString(8), u"O Tessaro Sync ir\u00E1 fechar agora.\r\nReinicie o Tessaro Sync.");
    // The helper also demands that no percent sign remains, so only texts without conversions such
    // as %d fit in this list.
    catalogue_test::ExpectEveryOccurrenceFilled(LoadPortugueseString, {
        {6, u"Tessaro Sync", 2},
        {97, u"Outlook\u00AE", 4},
        {258, u"Brightel", 2},
        {887, u"Tessaro Sync\u2122", 2},
    });
    EXPECT_EQ(LoadPortugueseString(3), u"Adicionar membros...");
    EXPECT_EQ(LoadPortugueseString(4692), u"Maximizar janela");
}

TEST_F(PortugueseLookup, AddressBookTextFillsOnlyCustomerAndDataSource) {
    EXPECT_EQ(LoadPortugueseString(260),
              u"O Brightel n\u00E3o p\u00F4de acessar o livro de endere\u00E7os da Outlook.");

    // The product step of 260 finds nothing, whatever the product name holds; the data
    // source step follows the customer step, so it fills a token the customer name holds.
    SetCataloguePlaceholderValues(u"Brightel %DATASOURCE%", u"%CUSTOMERNAME%", u"Outlook", u"Key Drive");
    // The customer step first brings in a second %DATASOURCE%, then the data source step fills
    // both, so Outlook appears twice.
    EXPECT_EQ(LoadPortugueseString(260),
              u"O Brightel Outlook n\u00E3o p\u00F4de acessar o livro de endere\u00E7os da Outlook.");
    // 916 is not among the ids that hold %DATASOURCE%, and no data source step follows its
    // customer step, so the token that came in with the value stays.
    EXPECT_NE(LoadPortugueseString(916).find(u"para Brightel %DATASOURCE%."), std::u16string::npos);
}

TEST_F(PortugueseLookup, LaterStepsFillWhatEarlierValuesBroughtIn) {
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro %DATASOURCE%", u"Outlook", u"Key Drive");
    // In text 9 the product step runs before the data source step; the other order would leave the
    // token standing.
    EXPECT_NE(LoadPortugueseString(9).find(u"o Tessaro Outlook n\u00E3o conseguiu"), std::u16string::npos);
    EXPECT_TRUE(LoadPortugueseString(0).starts_with(u"O Tessaro %DATASOURCE% n\u00E3o pode"));

    SetCataloguePlaceholderValues(u"Brightel", u"%PRODUCTNAME%", u"Outlook", u"Key Drive");
    // A value equal to its own token is put in once. A pass that searched again from the start
    // after each replacement would never end here.
    EXPECT_EQ(LoadPortugueseString(7), u"%PRODUCTNAME%");
}

TEST_F(PortugueseLookup, EmptyValueLeavesTheBlanksAroundIt) {
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro Sync", u"Outlook", u"");
    // The empty key name stood between two blanks, and both stay; the lookup does not tidy the
    // text around a value.
    EXPECT_NE(LoadPortugueseString(73).find(u"O seu Brightel  pode estar cheio"), std::u16string::npos);
    SetCataloguePlaceholderValues(u"", u"", u"", u"");
    EXPECT_EQ(LoadPortugueseString(7), u"");
}

TEST_F(PortugueseLookup, ChangedDataSourceShowsInTheNextCall) {
    EXPECT_EQ(LoadPortugueseString(1109), u"Op\u00E7\u00F5es da Outlook");
    SetDataSourceName(u"Exchange");
    // The value is read at each call, so a filled text must not be kept from an earlier one. The
    // fixture sets the starting values again before the next test.
    EXPECT_EQ(LoadPortugueseString(1109), u"Op\u00E7\u00F5es da Exchange");
}

TEST_F(PortugueseLookup, ExtraArgumentChangesNothing) {
    for (std::int32_t extra : {0, 1, -1}) {
        EXPECT_EQ(LoadPortugueseRawString(821, extra), u"% completa");
        EXPECT_EQ(LoadPortugueseString(1109, extra), u"Op\u00E7\u00F5es da Outlook");
        // 4693 is 0x1255, one above the highest id, so the unknown text must come back whatever
        // the extra argument is.
        EXPECT_EQ(LoadPortugueseString(4693, extra), kUnknownCatalogueText);
    }
}

TEST_F(PortugueseLookup, CallersFormatTheConversionsAfterThePass) {
    EXPECT_EQ(platform::Format(LoadPortugueseString(1319), 10, 20),
              u"Estima-se que o Tessaro Sync use entre 10 MB e 20 MB");
    // The conversions come through the lookup untouched and are filled only here, the server first
    // and the number second.
    EXPECT_EQ(platform::Format(LoadPortugueseString(790), u"pop.example.org", 42),
              u"Recebendo e-mails de: pop.example.org 42%.");
    EXPECT_EQ(platform::Format(LoadPortugueseString(4386), 3), u"todos os dias 3");
    // Compared without Format: under printf rules the start of this text, a percent sign, a blank
    // and a c, would itself be a conversion.
    EXPECT_EQ(LoadPortugueseString(821), u"% completa");
}

} // namespace
