#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "catalogue/test_support/language_texts.h"
#include "catalogue/test_support/text_counts.h"
#include "platform/text/format.h"
#include "catalogue/placeholders/catalogue_placeholders.h"

namespace {

using catalogue_test::CountOccurrences;
using catalogue_test::QuotedText;

constexpr std::uint32_t kHighestId = 4692;

// Every Czech text the catalogue's description quotes, typed from it once and kept apart
// from the data file. The description quotes an older stored form that put a blank after
// č, ř, ě, ů, ť, ď, Č, Ř, Ě, wrote ñ for ň and "?" for š and ž in some rows; the program
// shows correct Czech, so the texts here are the quoted ones with that damage undone.
const QuotedText kQuotedTexts[] = {
    {17, u"Zpět"},
    {18, u"Search"},
    {19, u"Další"},
    {20, u"Obnovit"},
    {24, u"Aktualizovat"},
    {25, u"Změnit heslo"},
    {546, u"Zavřít"},
    {553, u"%d / %d nepřečteno"},
    {818, u"Zprávy jsou omezeny na 160 znaků."},
    {821, u"Dokončeno %"},
    {919, u"Přidat"},
    {1045, u"Otevřít"},
    {1057, u"Nápověda"},
    {1063, u"Přípony souborů pro synchronizaci"},
    {1065, u"Kalendář"},
    {1318, u"Produkt %PRODUCTNAME% bude využívat asi %d MB."},
    {1682, u"Disková paměť"},
    {4386, u"vždy po %d dnech"},
    {4387, u"Každý pracovní den"},
    {4456, u"Přihlášení"},
    {4499, u"Neplatný účet. Nejprve změňte heslo na webu."},
    {4692, u"Maximalizovat okno"},
};

TEST(CzechTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(CzechCatalogueTable, kQuotedTexts);
}

// The rows the Czech table keeps in English: names and terms that read the same, a few
// untranslated messages, and the whole synchronisation reminder.
TEST(CzechTexts, RowsLeftInEnglishHoldTheEnglishText) {
    const std::uint32_t englishRows[] = {
        7,    18,   33,   34,   35,   39,   49,   150,  151,  256,  259,  289,  297,  309,  338,
        368,  403,  528,  529,  561,  567,  583,  595,  640,  641,  642,  644,  660,  803,  817,
        852,  914,  921,  1024, 1027, 1031, 1105, 1110, 1123, 1152, 1399, 1432, 1536, 1537, 1538,
        1539, 1540, 1541, 1542, 1543, 1544, 1545, 1552, 1553, 1554, 1555, 1556, 1557, 1558, 1559,
        1560, 1561, 1568, 1569, 1570, 1571, 1587, 1606, 1636, 1812, 4390, 4488,
    };
    ASSERT_EQ(std::size(englishRows), 72u);
    for (std::uint32_t id : englishRows) {
        EXPECT_EQ(CzechCatalogueTable(id), EnglishCatalogueTable(id)) << "id " << id;
    }
    EXPECT_NE(CzechCatalogueTable(19), EnglishCatalogueTable(19));
}

// Czech keeps the ids it was written for (the English ids of its description and the ids
// the program and the plug-in look up); English also names the places, which Czech does not.
TEST(CzechTexts, DefinesItsOwnIdSet) {
    int defined = 0;
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string czech = CzechCatalogueTable(id);
        EXPECT_FALSE(czech.empty()) << "id " << id;
        if (czech == kUnknownCatalogueText)
            continue;
        ++defined;
        EXPECT_NE(EnglishCatalogueTable(id), kUnknownCatalogueText) << "id " << id;
    }
    EXPECT_EQ(defined, 851);
    for (std::uint32_t id : {1u, 1905u, 4228u, 4665u})
        EXPECT_EQ(CzechCatalogueTable(id), kUnknownCatalogueText) << id;
    EXPECT_NE(CzechCatalogueTable(4640), EnglishCatalogueTable(4640));
    for (std::uint32_t id : {10u, 26u, 4693u, 5000u, 4294967295u}) {
        EXPECT_EQ(CzechCatalogueTable(id), kUnknownCatalogueText) << id;
        EXPECT_EQ(LoadCzechCatalogueString(id), kUnknownCatalogueText) << id;
    }
}

// A caller fills a Czech text with the values it would give the English one, so a lost
// or doubled placeholder would show a wrong or missing name.
TEST(CzechTexts, EveryTextHoldsThePlaceholdersOfItsEnglishRow) {
    const std::u16string tokens[] = {u"%PRODUCTNAME%", u"%KEYNAME%", u"%CUSTOMERNAME%",
                                     u"%DATASOURCE%", u"%TOLVANE_CONTACT_LINK%"};
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string czech = CzechCatalogueTable(id);
        const std::u16string english = EnglishCatalogueTable(id);
        for (const std::u16string& token : tokens) {
            EXPECT_EQ(CountOccurrences(czech, token), CountOccurrences(english, token))
                << "id " << id;
        }
    }
}

// The capitals Ň, Ť, Ď and Ů never occur in Czech texts (no all-capital headings either).
bool IsCzechLetter(char16_t c) {
    return std::u16string_view(u"áéíóúýčďěňřšťůžÁČÉĚÍÓŘŠÚÝŽ").find(c) !=
           std::u16string_view::npos;
}

bool IsLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || IsCzechLetter(c);
}

bool TakesStrayBlank(char16_t c) {
    return std::u16string_view(u"čřěůťďČŘĚ").find(c) != std::u16string_view::npos;
}

// Guards against the damaged stored form coming back with a pasted text: letters
// replaced by "ñ" or "?", a blank doubled or left at the end behind č, ř, ě and kin.
TEST(CzechTexts, StoredTextsAreCorrectCzech) {
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string text = CzechCatalogueTable(id);
        for (std::size_t at = 0; at < text.size(); ++at) {
            const char16_t c = text[at];
            EXPECT_NE(c, u'\u00F1') << "id " << id << " at " << at;
            if (c == u'?' && at > 0 && at + 1 < text.size()) {
                EXPECT_FALSE(IsLetter(text[at - 1]) && IsLetter(text[at + 1]))
                    << "id " << id << " at " << at;
            }
            if (TakesStrayBlank(c) && at + 1 < text.size() && text[at + 1] == u' ') {
                const bool endsTheText = at + 2 == text.size();
                const bool doubled = !endsTheText && text[at + 2] == u' ';
                EXPECT_FALSE(endsTheText || doubled) << "id " << id << " at " << at;
            }
        }
    }
    EXPECT_NE(CzechCatalogueTable(4499).find(u"změňte"), std::u16string::npos);
    EXPECT_NE(CzechCatalogueTable(4405).find(u"úspěšně"), std::u16string::npos);
}

// Texts go to controls and message boxes that show only these characters reliably; a
// typographic apostrophe or a tab copied from an English text would slip in otherwise.
TEST(CzechTexts, UseOnlyTheCzechCharacterSet) {
    const std::u16string_view symbols = u"\u2122\u00AE\u00A9\u2013\u201E\u201C";
    for (std::uint32_t id = 0; id <= kHighestId; ++id) {
        const std::u16string text = CzechCatalogueTable(id);
        for (std::size_t at = 0; at < text.size(); ++at) {
            const char16_t c = text[at];
            const bool lineBreak = (c == u'\r' && at + 1 < text.size() && text[at + 1] == u'\n') ||
                                   (c == u'\n' && at > 0 && text[at - 1] == u'\r');
            const bool printable = c >= 0x20 && c < 0x7F;
            const bool allowed = lineBreak || printable || IsCzechLetter(c) ||
                                 symbols.find(c) != std::u16string_view::npos;
            EXPECT_TRUE(allowed) << "id " << id << " at " << at << " code " << int(c);
        }
    }
}

// The plug-in shows the terms of use as 4676, one line break and 4689.
TEST(CzechTexts, TermsOfUseJoinAtTheirSharedHeading) {
    const std::u16string first = CzechCatalogueTable(4676);
    const std::u16string second = CzechCatalogueTable(4689);

    EXPECT_TRUE(first.starts_with(u"Tolvane Online"));
    EXPECT_TRUE(first.ends_with(u"21. Rozhodné právo"));
    EXPECT_FALSE(second.starts_with(u"\r\n"));
    EXPECT_NE(second.find(u"34. Kontakt"), std::u16string::npos);
    EXPECT_EQ(CountOccurrences(CzechCatalogueTable(887), u"%PRODUCTNAME%\u2122"), 2u);
    EXPECT_NE(CzechCatalogueTable(4481).find(CzechCatalogueTable(1632)), std::u16string::npos);
}

using CzechPlaceholderPass = catalogue_test::FilledPlaceholders;

TEST_F(CzechPlaceholderPass, FillsTheValuesAndLeavesConversionsToTheCaller) {
    const struct {
        std::uint32_t id;
        std::u16string text;
    } cases[] = {
        {1318, u"Produkt Tessaro Sync bude využívat asi %d MB."},
        {9, u"Tuto přílohu bohužel nelze otevřít, protože ji produkt Tessaro Sync nedokázal "
            u"synchronizovat z aplikace Outlook\u00AE."},
        {73, u"Produkt Tessaro Sync\u2122 narazil na problém při přístupu ke své databázi.\r\n\r\n"
             u"Vaše zařízení Brightel Key Drive může být plné nebo odpojené."},
        {821, u"Dokončeno %"},
        {4386, u"vždy po %d dnech"},
        {4692, u"Maximalizovat okno"},
        {17, u"Zpět"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(LoadCzechCatalogueString(each.id), each.text) << each.id;
    }
    EXPECT_EQ(platform::Format(LoadCzechCatalogueString(1318), 250),
              u"Produkt Tessaro Sync bude využívat asi 250 MB.");
    EXPECT_EQ(platform::Format(LoadCzechCatalogueString(790), u"pop.example.org", 42),
              u"Příjem e-mailů ze serveru pop.example.org: 42%.");
}

TEST_F(CzechPlaceholderPass, EmptyKeyNameLeavesTheDoubleBlank) {
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro Sync", u"Outlook", u"");

    EXPECT_NE(LoadCzechCatalogueString(73).find(u"Brightel  může"), std::u16string::npos);
}

} // namespace
