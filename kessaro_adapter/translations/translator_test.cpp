/*
 * Checks the translators from the outside: which catalogue the factory picks for a code, how
 * lookups, the base map and added texts interact, and what the compiled catalogues contain. The
 * tests get their translators through the real factory, apart from one that builds the base class
 * directly. Some checks run over a list of locale codes, and the English texts are also held
 * against a key list read from the source tree.
 */
#include "kessaro_adapter/translations/translator.h"
#include "kessaro_adapter/translations/translator_factory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/files/source_path.h"

namespace tvn::translator {
namespace {

using tvn::testfiles::SourcePath;

// Spelled out again, not taken from unknownTextMarker(), so a change of the marker's text fails
// here.
const std::u16string marker = u"@@__UNKNOWN__@@";

// The factory returns the narrow interface, which has no getLocale; the cast gives the tests
// access to it.
std::shared_ptr<AbstractTranslator> make(const std::u16string& locale, const TextMap& base = {}) {
    auto made =
        std::dynamic_pointer_cast<AbstractTranslator>(TranslatorFactory().create(locale, base));
    EXPECT_NE(made, nullptr);
    return made;
}

// Repeats the codes of the factory's table. A catalogue added there is covered by the looping
// tests only once its code is here too.
const std::vector<std::u16string> catalogueLocales = {
    u"en_US", u"ar_AR", u"cs_CS", u"da_DK", u"nl_NL", u"fr_FR", u"de_DE",
    u"it_IT", u"ja_JP", u"ko_KR", u"no_NO", u"pl_PL", u"pt_PT", u"ru_RU",
    u"zh_CN", u"es_ES", u"sv_SV", u"zh_TW", u"tr_TR"};

TEST(TranslatorFactoryTest, MakesTheCatalogueOfEveryExactLocaleCode) {
    for (const std::u16string& locale : catalogueLocales)
        EXPECT_EQ(make(locale)->getLocale(), locale);
}

// Near misses: a hyphen, wrong case, a bare language, an empty code, and the usual country parts
// for Swedish and Czech, which the table does not hold.
TEST(TranslatorFactoryTest, AnyOtherCodeGetsEnglishUnderItsOwnCode) {
    for (const std::u16string locale : {u"en-US", u"EN_US", u"en", u"fr", u"", u"sv_SE", u"cs_CZ"})
        EXPECT_EQ(make(locale)->getLocale(), u"en_US");
}

TEST(TranslatorFactoryTest, EveryCallMakesAnIndependentTranslator) {
    auto first = make(u"de_DE");
    auto second = make(u"de_DE");
    // Compares the pointers, so a factory that started caching its translators would fail here.
    EXPECT_NE(first, second);
    EXPECT_EQ(first->translate(u"APP_OPTIONS_PATH"), second->translate(u"APP_OPTIONS_PATH"));
}

TEST(TranslatorTest, MissingKeyGivesTheOneMarkerObject) {
    auto english = make(u"en_US");
    const std::u16string& missing = english->translate(u"NO_SUCH_KEY");
    EXPECT_EQ(missing, marker);
    // Compares addresses, not texts: the marker must be one shared object, also between
    // translators of different languages as in the next check.
    EXPECT_EQ(&missing, &english->getUnknownText());
    EXPECT_EQ(&missing, &make(u"ja_JP")->translate(u"NO_SUCH_KEY"));
    // Keys are case-sensitive.
    EXPECT_EQ(english->translate(u"app_backup_path"), marker);
}

// The base map is copied in before the catalogue rows, and rows are inserted only for absent keys,
// so the seed value has to survive in each listed language.
TEST(TranslatorTest, BaseMapWinsOverTheCatalogueInEveryLanguage) {
    const TextMap base = {{u"APP_OPTIONS_PATH", u"seed.xml"}, {u"HOST_ONLY", u"$(X_%BRANDING%)"}};
    for (const std::u16string& locale : catalogueLocales) {
        auto translator = make(locale, base);
        EXPECT_EQ(translator->translate(u"APP_OPTIONS_PATH"), u"seed.xml");
        // Values come back raw: references are the property layer's business.
        EXPECT_EQ(translator->translate(u"HOST_ONLY"), u"$(X_%BRANDING%)");
    }
}

TEST(TranslatorTest, AddKeepsTheFirstText) {
    // Built directly with a made-up locale, so no catalogue rows can get in the way of the keys A
    // and B.
    AbstractTranslator translator(u"xx_XX", {{u"A", u"from base"}});
    translator.add(u"A", u"later");
    translator.add(u"B", u"first");
    translator.add(u"B", u"second");
    EXPECT_EQ(translator.translate(u"A"), u"from base");
    EXPECT_EQ(translator.translate(u"B"), u"first");
}

// These values are names and paths, not wording, so a translation must leave them alone. The
// product name comes back with its reference unexpanded.
TEST(CatalogueTest, NamesTheEngineReadsAreTheSameInEveryCatalogue) {
    const std::vector<std::pair<std::u16string, std::u16string>> rows = {
        {u"APP_BACKUP_PATH", u"FILES"},
        {u"APP_SNAPSHOT_PATH", u"FILES"},
        {u"APP_REVISIONS_PATH", u".FILES"},
        {u"APP_OPTIONS_PATH", u"tvnOptions.xml"},
        {u"APP_SQL_CATALOG_PATH", u"database.db"},
        {u"APP_MYBACKUP_PATH", u"My Backup"},
        {u"APP_DEFAULT_PROFILE_NAME", u"Default"},
        {u"APPLICATION_PRODUCT_NAME", u"$(APPLICATION_PRODUCT_NAME_%BRANDING%)"},
    };
    for (const std::u16string& locale : catalogueLocales) {
        auto translator = make(locale);
        for (const auto& [key, text] : rows)
            EXPECT_EQ(translator->translate(key), text) << std::string(key.begin(), key.end());
    }
}

// Reads one key per line, skipping blank lines and those starting with #. Each byte becomes one
// UTF-16 unit, which is right for ASCII keys only. A file that cannot be opened gives an empty
// list, which the caller's size check catches.
std::vector<std::u16string> canonicalKeys() {
    std::ifstream stream(SourcePath("kessaro_adapter/translations/data/keys.txt"));
    std::vector<std::u16string> keys;
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line[0] != '#')
            keys.emplace_back(line.begin(), line.end());
    }
    return keys;
}

// True when each CR is directly followed by LF and each LF directly preceded by CR. "a\r\nb"
// passes; a leading LF, a trailing CR and "\r\r\n" fail. A text without line breaks passes.
bool lineBreaksAreCrLf(const std::u16string& text) {
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (text[index] == u'\r' && (index + 1 == text.size() || text[index + 1] != u'\n'))
            return false;
        if (text[index] == u'\n' && (index == 0 || text[index - 1] != u'\r'))
            return false;
    }
    return true;
}

TEST(CatalogueTest, EnglishHasATextForEveryKeyOfTheKeyList) {
    auto keys = canonicalKeys();
    // Stops the test at once on a wrong count, since an empty list would let the loop below pass
    // without checking anything. The number has to change along with the key list.
    ASSERT_EQ(keys.size(), 1043u);
    auto english = make(u"en_US");
    for (const std::u16string& key : keys) {
        const std::u16string& text = english->translate(key);
        EXPECT_NE(text, marker) << std::string(key.begin(), key.end());
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(lineBreaksAreCrLf(text)) << std::string(key.begin(), key.end());
    }
}

TEST(CatalogueTest, TextsSurviveDataToCodeExactly) {
    auto english = make(u"en_US");
    // A trailing tab and a trailing blank are part of these texts.
    EXPECT_EQ(english->translate(u"QT_BACKUP_BACKUPMANAGER_INSTALL_DONE_SPEACH").back(), u'\t');
    EXPECT_EQ(english->translate(u"QT_SYNC_OPTIONS_CHECK_WALLPAPER").back(), u' ');
    EXPECT_EQ(english->translate(u"QT_SYNC_ERROR_MAPI"),
              u"%PRODUCTNAME% could not access %DATASOURCE%\u00AE.");
    EXPECT_EQ(english->translate(u"QT_SYNC_MAIN_PASSWORD_WARNING"),
              u"The two passwords you entered are different.\r\n\r\nPlease type both passwords "
              u"again.");
    // The two blanks before the ampersand belong to the text.
    EXPECT_EQ(english->translate(u"QT_SYNC_JOB_HOTEL"), u"Hotels  & Catering");
    EXPECT_EQ(english->translate(u"QT_SYNC_COUNTRY_IA"), u"Iran");
    EXPECT_EQ(english->translate(u"QT_SYNC_COUNTRY_IR"), u"Ireland");
    // Two spellings of one key are in use; both must give the same text.
    EXPECT_EQ(english->translate(u"QT_NOT_ENOUGHT_SPACE_TO_DOWNLOAD"),
              english->translate(u"QT_NOT_ENOUGH_SPACE_TO_DOWNLOAD"));
}

TEST(CatalogueTest, LongTextsKeepTheirLayout) {
    auto english = make(u"en_US");
    const std::u16string& firstHalf = english->translate(u"OMBREL_ONLINE_EULA_1");
    const std::u16string ending = u"\r\nGoverning Law and Arbitration:";
    // Guards the subtraction below: with a shorter text the unsigned difference would wrap and
    // substr would throw.
    ASSERT_GE(firstHalf.size(), ending.size());
    EXPECT_EQ(firstHalf.substr(firstHalf.size() - ending.size()), ending);
    const std::u16string& secondHalf = english->translate(u"OMBREL_ONLINE_EULA_2");
    EXPECT_NE(secondHalf.find(u"\t\u20AC49"), std::u16string::npos);
    const std::u16string& agreement = english->translate(u"ONLINE_EULA");
    EXPECT_EQ(std::count(agreement.begin(), agreement.end(), u'\t'), 17);
    // 34 characters of heading plus CR and LF make the 36 units.
    EXPECT_EQ(agreement.substr(0, 36), u"End User License Agreement (EULA):\r\n");
}

} // namespace
} // namespace tvn::translator
