// The translated catalogues as the engine reaches them: through the language codes of a
// profile's settings, the variables and the expansion of references.
#include "kessaro_adapter/properties/properties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tvn::options {
namespace {

// Cuts each UTF-16 unit down to a char, which keeps ASCII intact and nothing else. It serves the
// failure messages, where the codes and keys printed are ASCII.
std::string narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// The property layer is one per process, so a locale, edition or variable left over from one test
// would change the texts the next one reads. Resetting on both sides keeps the tests independent
// of their order.
class LocaleTextsTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    // A null factory puts the built-in catalogues back and an empty value removes APPALIAS. A test
    // that leaves another variable set has to remove it itself.
    static void reset() {
        setTranslatorFactory(nullptr);
        setBranding(u"TOLVANEONLINE");
        setLocale(u"EN");
        setVariable(u"APPALIAS", u"");
    }
};

// The code is what setLocale receives, the locale what getLocale must then return.
struct LanguageCase {
    std::u16string code;
    std::u16string locale;
};

// The nine languages of these catalogues, in any case.
const std::vector<LanguageCase> languages = {
    {u"TR", u"tr_TR"}, {u"zh", u"zh_TW"}, {u"Sv", u"sv_SV"}, {u"ES", u"es_ES"}, {u"sc", u"zh_CN"},
    {u"RU", u"ru_RU"}, {u"pt", u"pt_PT"}, {u"PL", u"pl_PL"}, {u"nO", u"no_NO"},
};

TEST_F(LocaleTextsTest, LanguageCodesSelectTheirCatalogues) {
    for (const LanguageCase& language : languages) {
        setLocale(language.code);
        EXPECT_EQ(getLocale(), language.locale) << narrow(language.code);
    }
    // A full locale code that no catalogue has reads English.
    setLocale(u"sv_SE");
    // The table's Swedish row is "sv_SV", so "sv_SE" matches no language code and setLocale stores
    // it as passed.
    EXPECT_EQ(getLocale(), u"sv_SE");
    setLocale(u"EN");
    const std::u16string english = getProperty(u"QT_BACKUP_BCKP_G_NEXT");
    setLocale(u"sv_SE");
    EXPECT_EQ(getProperty(u"QT_BACKUP_BCKP_G_NEXT"), english);
}

TEST_F(LocaleTextsTest, NamesTheEngineReadsAreTheSameInEveryLanguage) {
    // These values name files and folders, so a translated one would make the engine look in a
    // different place after a change of language.
    const std::vector<std::pair<std::u16string, std::u16string>> paths = {
        {u"APP_BACKUP_PATH", u"FILES"},          {u"APP_SNAPSHOT_PATH", u"FILES"},
        {u"APP_REVISIONS_PATH", u".FILES"},      {u"APP_OPTIONS_PATH", u"tvnOptions.xml"},
        {u"APP_SQL_CATALOG_PATH", u"database.db"}, {u"APP_MYBACKUP_PATH", u"My Backup"},
    };
    for (const LanguageCase& language : languages) {
        setLocale(language.code);
        for (const auto& [key, path] : paths)
            EXPECT_EQ(getPathProperty(key), path) << narrow(language.locale) << " " << narrow(key);
        EXPECT_EQ(getProperty(u"APP_DEFAULT_PROFILE_NAME"), u"Default") << narrow(language.locale);
    }
}

TEST_F(LocaleTextsTest, TermsOfUseAreBothHalvesInEveryLanguage) {
    for (const LanguageCase& language : languages) {
        setLocale(language.code);
        // The halves are read in the same locale as the joined text, so the check needs no copy of
        // the terms and still notices a half taken from another language.
        const std::u16string first = getProperty(u"OMBREL_ONLINE_EULA_1");
        const std::u16string second = getProperty(u"OMBREL_ONLINE_EULA_2");
        EXPECT_EQ(getProperty(u"OMBREL_ONLINE_EULA"), first + u"\r\n" + second)
            << narrow(language.locale);
    }
    setLocale(u"ES");
    // Position 0 means the text begins with the Spanish heading; the comparison in the loop would
    // also hold if every language gave the English terms.
    EXPECT_EQ(getProperty(u"OMBREL_ONLINE_EULA").find(u"Condiciones de uso\r\n"), 0u);
}

struct ExpansionCase {
    std::u16string language;
    std::u16string branding;
    std::u16string key;
    std::u16string expected;
};

// The edition names the product; the positions a caller fills come back untouched.
TEST_F(LocaleTextsTest, BrandingNamesTheProductAndPositionsSurvive) {
    const std::vector<ExpansionCase> cases = {
        {u"ES", u"TOLVANESYNC", u"APP_BACKUP_ARCHIVE_PATH", u"Tolvane Sync Archives"},
        {u"ES", u"HALVORY", u"BCKP_U3_UNINSTALL_REMOVEDATA",
         u"Halvory Backup se va a desinstalar. \u00BFDesea eliminar todos los datos creados por "
         u"Halvory Backup?"},
        {u"ES", u"TOLVANEONLINE", u"QT_SYNC_OPTION_FORECAST_BETWEEN",
         u"Tolvane Backup debe usar entre %1 MB y %2 MB"},
        {u"ES", u"TOLVANEONLINE", u"QT_SYNC_OPTION_FORCAST_ABOUT",
         u"Tolvane Backup utiliza aproximadamente %d MB"},
        {u"ES", u"TOLVANEONLINE", u"QT_BCKP_ONLINE_SIZE_ESTIMATOR",
         u"Est\u00E1 usando %1 del %2 de su cuenta en l\u00EDnea"},
    };
    // Set once for all cases, since neither setLocale nor setBranding touches it.
    setVariable(u"APPALIAS", u"BACKUP");
    for (const ExpansionCase& test : cases) {
        setLocale(test.language);
        setBranding(test.branding);
        // "%1 MB" survives because the name after the percent sign, "1", is followed by a space
        // and not by a closing percent sign, so it is no reference.
        EXPECT_EQ(getProperty(test.key), test.expected)
            << narrow(test.language) << " " << narrow(test.key);
    }
}

TEST_F(LocaleTextsTest, VariablesOfTheLookupFillTheTranslatedText) {
    setLocale(u"ES");
    setVariable(u"APPALIAS", u"BACKUP");
    // PRODUCTNAME is set just for this one call. The changed variable drops the cached
    // translators, so the Spanish one is rebuilt with the new value in its base map.
    EXPECT_EQ(getPropertyWithVariable(u"QT_SYNC_IHM_DIALOG_SHOW", u"PRODUCTNAME", u"Tolvane"),
              u"Mostrar Tolvane");
    EXPECT_EQ(getPropertyWithVariable(u"QT_SYNC_ERROR_MAPI", u"DATASOURCE", u"Outlook"),
              u" Tolvane Backup no ha podido acceder a Outlook\u00AE.");
}

} // namespace
} // namespace tvn::options
