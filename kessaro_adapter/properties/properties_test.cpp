/*
 * Drives the property layer through its public functions and compares the texts that come out.
 * Edition, language and terms-of-use cases read the built-in catalogues, while the tests of
 * expansion, fallback and limits install small factories whose raw texts are known here. The
 * layer's state is shared by the whole process, so the fixture resets it before and after each of
 * its tests. The environment test at the end stands outside the fixture and removes what it sets
 * by itself.
 */
#include "kessaro_adapter/properties/properties.h"

#include "kessaro_adapter/properties/language_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace tvn::options {
namespace {

// Spelled out here instead of being read from the layer, so a change of the marker's text makes
// these tests fail.
const std::u16string marker = u"@@__UNKNOWN__@@";

// Keeps the low byte of each unit, which is enough for the ASCII codes and keys in failure
// messages and would garble translated text.
std::string narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// The layer is process-wide: every test starts from the state the engine starts with.
class PropertiesTest : public ::testing::Test {
protected:
    // Resetting before a test guards it against what ran earlier; resetting after it also covers
    // tests that do not use this fixture.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        setTranslatorFactory(nullptr);
        setBranding(u"TOLVANEONLINE");
        setLocale(u"EN");
        // An empty value removes the variable. A fixture test that leaves a variable set needs its
        // name in this list, or the value stays visible to the tests that follow.
        for (const char16_t* name : {u"APPALIAS", u"PLATFORM", u"A", u"B", u"WHO", u"SOME_PATH"})
            setVariable(name, u"");
    }
};

// Small catalogues whose content the tests control.
class FakeFactory : public translator::ITranslatorFactory {
public:
    // Called while the property lock is held. The lock is not recursive, so an implementation must
    // not call getProperty, setVariable or another locking function of the layer. The base map
    // brings the variables and the host property rows, which is how a name such as WHO can be
    // found through the translator.
    std::shared_ptr<translator::ITranslator>
    create(const std::u16string& locale, const translator::TextMap& base) const override {
        // A null translator is not cached, so each lookup in this locale asks the factory again
        // and ends in the no-translator marker.
        if (locale == u"xx_XX")
            return nullptr;
        // Locales other than French get the English catalogue, whatever code was asked for.
        auto made = std::make_shared<translator::AbstractTranslator>(
            locale == u"fr_FR" ? locale : u"en_US", base);
        // French holds a single text of its own, so the other keys have to come through the
        // English fallback.
        if (locale == u"fr_FR") {
            made->add(u"GREETING", u"Bonjour");
            return made;
        }
        made->add(u"GREETING", u"Hello");
        made->add(u"FAREWELL", u"Goodbye %WHO%");
        // Traced from the right: the last percent sign has no name after it, the middle one starts
        // "%B%", which becomes "two". In the remaining "%Atwo" nothing closes the name, so it
        // stays.
        made->add(u"TWO_NAMES", u"%A%B%");
        // "%B%" goes first and leaves "%A%two". The percent sign before "two" is not closed, so
        // the scan moves on to "%A%" and the result is "onetwo".
        made->add(u"TWO_REFERENCES", u"%A%%B%");
        // Replacing "%B%" leaves "%Atwo%", a reference that was not in the raw text. No key is
        // called "Atwo", so its lookup gives the marker, which replaces the whole text.
        made->add(u"FORMED", u"%A%B%%");
        // The percent pass turns this into "$(INNER_two)" before the pass for "$(" starts. In the
        // opposite order the inner percent sign would end the name early and the reference would
        // not be recognised.
        made->add(u"NESTED", u"$(INNER_%B%)");
        made->add(u"INNER_two", u"inner value");
        // Each lookup wraps one more pair of brackets around the next, until the depth passes 32
        // and the marker stands in the middle.
        made->add(u"LOOP", u"<%LOOP%>");
        // None of these is a reference: the names "1", "2" and "d" are followed by a space or a
        // comma, and "80% done" has no name right after the sign.
        made->add(u"POSITIONAL", u"%1 of %2 and %d, 80% done");
        return made;
    }
};

TEST_F(PropertiesTest, ResolvesEditionDependentValues) {
    struct Case {
        const char16_t* edition;
        const char16_t* key;
        std::u16string expected;
    };
    // In the last row the marker lands inside "$(APP_DATA_PATH_...)". Its "@" is not a name
    // character, so the outer reference is no longer recognised and comes back as plain text
    // instead of becoming a marker itself.
    const std::vector<Case> cases = {
        {u"TOLVANEONLINE", u"SIMPLIFIED_BRANDING", u"TOLVANEONLINE"},
        {u"TOLVANEONLINE", u"APP_DATA_PATH", u"My Backup"},
        {u"HALVORYIMAGE", u"SIMPLIFIED_BRANDING", u"HALVORY"},
        {u"HALVORYIMAGE", u"APP_DATA_PATH", u"My Backup"},
        {u"HALVORYIMAGE", u"OMBREL_PARTNER_ID", u"Tolvane"},
        {u"CELLARINHALVORY", u"APP_DATA_PATH", u"My Vaults"},
        {u"TOLVANESYNC", u"APP_DATA_PATH", u"TolvaneData"},
        {u"TOLVANESYNC", u"OMBREL_SERVICE_BASE_URL", marker},
        {u"VINTREL", u"APP_DATA_PATH", u"My Backup"},
        {u"TOLVANEOMBREL", u"OMBREL_PARTNER_ID", u"Ombrel"},
        {u"TOLVANEOMBREL", u"OMBREL_SERVICE_BASE_URL", u"https://accounts.ombrel.example/"},
        {u"HALVORY", u"BUTTON_MODE", u"true"},
        {u"SEFRIN", u"BUTTON_MODE", marker},
        {u"HALVORY", u"APPLICATION_PRODUCT_NAME", u"Halvory Backup"},
        {u"TOLVANESYNC", u"APP_BACKUP_ARCHIVE_PATH", u"Tolvane Sync Archives"},
        {u"TOLVANEONLINE", u"APPLICATION_PRODUCT_NAME", marker},
        {u"HALVORY", u"MANAGER_START_MENU_SHORTCUT_EXECUTABLE_NAME", u"Launch Rovuri Zuvizav"},
        // No simplified row: the marker stands where the edition would.
        {u"GASTOL", u"SIMPLIFIED_BRANDING", marker},
        {u"GASTOL", u"APP_DATA_PATH", u"$(APP_DATA_PATH_" + marker + u")"},
    };
    for (const Case& test : cases) {
        // A changed edition empties the translator cache, so the next lookup builds its base map
        // with the new BRANDING value.
        setBranding(test.edition);
        EXPECT_EQ(getProperty(test.key), test.expected)
            << narrow(test.edition) << " " << narrow(test.key);
    }
}

TEST_F(PropertiesTest, UnknownKeyGivesTheMarkerInEveryLocale) {
    // "zz" is in no table row and becomes the locale code itself; its lookups must still end in
    // the same marker.
    for (const char16_t* language : {u"EN", u"GE", u"FR", u"JP", u"AR", u"CS", u"zz"}) {
        setLocale(language);
        EXPECT_EQ(getProperty(u"NO_SUCH_KEY"), marker) << narrow(language);
        // The marker holds no "/", so splitting and rejoining the path leaves it whole and callers
        // can compare path results with it too.
        EXPECT_EQ(getPathProperty(u"NO_SUCH_KEY"), marker);
    }
    EXPECT_EQ(getUnknownPropertyText(), marker);
}

TEST_F(PropertiesTest, KeyMissingInALocaleFallsBackToExpandedEnglish) {
    setTranslatorFactory(std::make_shared<FakeFactory>());
    setLocale(u"FR");
    setVariable(u"WHO", u"Ann");
    EXPECT_EQ(getProperty(u"GREETING"), u"Bonjour");
    // The raw text comes from the English catalogue, but WHO inside it is looked up in the current
    // locale, French. That works because the variables are in the base map of each translator, not
    // just the English one.
    EXPECT_EQ(getProperty(u"FAREWELL"), u"Goodbye Ann");
}

TEST_F(PropertiesTest, RealCataloguesKeepTheEnglishRowsTheirLanguageKeeps) {
    // The installer messages stay English in Arabic and expand like the Arabic rows do.
    setLocale(u"AR");
    setVariable(u"APPALIAS", u"BACKUP");
    EXPECT_EQ(
        getProperty(u"BCKP_INSTALLER_APP_IS_INSTALLED"),
        u"Tolvane Backup is already installed on this computer, please remove it before retry.");
    // The doubled spaces belong to the expected text; expansion replaces references and leaves the
    // spacing around them alone.
    EXPECT_EQ(getProperty(u"QT_SYNC_OPTION_FORECAST_LESS"),
              u"\u0645\u0646  \u0627\u0644\u0645\u062A\u0648\u0642\u0639  \u0623\u0646  "
              u"\u064A\u0633\u062A\u062E\u062F\u0645  "
              u"Tolvane Backup \u0623\u0642\u0644  \u0645\u0646  1 "
              u"\u0645\u064A\u062C\u0627\u0628\u0627\u064A\u062A");
    EXPECT_EQ(getPathProperty(u"APP_OPTIONS_PATH"), u"tvnOptions.xml");
}

TEST_F(PropertiesTest, ExpandsReferencesRightmostFirst) {
    setTranslatorFactory(std::make_shared<FakeFactory>());
    setVariable(u"A", u"one");
    setVariable(u"B", u"two");
    struct Case {
        const char16_t* key;
        std::u16string expected;
    };
    const std::vector<Case> cases = {
        {u"TWO_NAMES", u"%Atwo"},       // only B is a reference
        {u"TWO_REFERENCES", u"onetwo"}, // two percent signs between the names
        {u"FORMED", marker},            // "%Atwo%" formed by the replacement is expanded too
        {u"NESTED", u"inner value"},    // variable pass first, then the property
        {u"POSITIONAL", u"%1 of %2 and %d, 80% done"},
    };
    for (const Case& test : cases)
        EXPECT_EQ(getProperty(test.key), test.expected) << narrow(test.key);

    // A value that refers to itself ends in the marker instead of expanding without end.
    const std::u16string loop = getProperty(u"LOOP");
    // Two opening brackets prove that the value was expanded into itself at least once. The exact
    // number follows from the nesting limit and is left open, so that limit can change without
    // touching this test.
    EXPECT_EQ(loop.substr(0, 2), u"<<");
    EXPECT_NE(loop.find(marker), std::u16string::npos);
}

// Each level refers twice to the one below: the full text would double per level.
class DoublingFactory : public translator::ITranslatorFactory {
public:
    // Ignores the locale and gives the same catalogue for each one.
    std::shared_ptr<translator::ITranslator>
    create(const std::u16string&, const translator::TextMap& base) const override {
        auto made = std::make_shared<translator::AbstractTranslator>(u"en_US", base);
        made->add(u"TWICE0", u"x");
        // TWICE1 is "%TWICE0%%TWICE0%" and gives "xx"; level n gives 2^n characters, while each
        // stored text stays short.
        for (int level = 1; level <= 60; ++level) {
            const std::u16string below = u"%TWICE" + toU16(level - 1) + u"%";
            made->add(u"TWICE" + toU16(level), below + below);
        }
        return made;
    }

    // Decimal digits are ASCII, so widening each char gives the right UTF-16 unit.
    static std::u16string toU16(int number) {
        const std::string digits = std::to_string(number);
        return std::u16string(digits.begin(), digits.end());
    }
};

TEST_F(PropertiesTest, ExponentialDefinitionsEndInTheMarkerInsteadOfHoldingTheLock) {
    setTranslatorFactory(std::make_shared<DoublingFactory>());
    // 2^10 characters at a depth of 10 are well inside the limits, so doubling as such is allowed
    // and yields the full text.
    EXPECT_EQ(getProperty(u"TWICE10"), std::u16string(1024, u'x'));
    // 2^60 characters: the lookup gives up early, and the layer still answers.
    EXPECT_EQ(getProperty(u"TWICE60"), marker);
    // The budget belongs to one lookup, and the lock is released when that lookup gives up, so a
    // following one starts fresh.
    EXPECT_EQ(getProperty(u"TWICE0"), u"x");
}

TEST_F(PropertiesTest, RemovingTheBrandingVariable) {
    setVariable(u"BRANDING", u"");
    EXPECT_EQ(getVariable(u"BRANDING"), u"");
    EXPECT_EQ(getBranding(), u"TOLVANEONLINE");
    // getBranding supplies the default edition by itself, but expansion reads the variable from
    // the base map, where it is now absent. The path therefore carries the marker although
    // getBranding still names an edition.
    EXPECT_NE(getProperty(u"APP_DATA_PATH").find(marker), std::u16string::npos);
}

TEST_F(PropertiesTest, VariableOverridesAHostProperty) {
    // The base map takes the variables first and adds a host row only for a key not yet present,
    // so the variable hides the row.
    setVariable(u"PLATFORM", u"MAC");
    EXPECT_EQ(getProperty(u"PLATFORM"), u"MAC");
    setVariable(u"PLATFORM", u"");
    // Removing the variable rebuilds the base map, and the host row shows again.
    EXPECT_EQ(getProperty(u"PLATFORM"), u"WIN32");
}

TEST_F(PropertiesTest, LookupWithAVariableRestoresTheVariables) {
    // Without APPALIAS the name cannot be complete, so the match below must come from the value
    // passed with the call.
    EXPECT_EQ(getProperty(u"APPLICATION_NAME").find(u"TolvaneBackup.exe"), std::u16string::npos);
    EXPECT_EQ(getPropertyWithVariable(u"APPLICATION_NAME", u"APPALIAS", u"BACKUP"),
              u"TolvaneBackup.exe");
    // The variable was not set before, and restoring it means removing it: the remembered empty
    // value does that.
    EXPECT_EQ(getVariable(u"APPALIAS"), u"");

    setVariable(u"APPALIAS", u"MANAGER");
    EXPECT_EQ(getPropertyWithVariable(u"APPLICATION_NAME", u"APPALIAS", u"BACKUP"),
              u"TolvaneBackup.exe");
    EXPECT_EQ(getVariable(u"APPALIAS"), u"MANAGER");
    // Checks the lookup as well as the variable. If the translator built for BACKUP were still
    // cached after the restore, this would give "TolvaneBackup.exe".
    EXPECT_EQ(getProperty(u"APPLICATION_NAME"), u"TolvaneBackupManager.exe");
}

TEST_F(PropertiesTest, PathPropertyDropsEmptyParts) {
    // Splits into "", "My Data", "", "Backups" and ""; the three empty parts are dropped and the
    // space inside a part is kept. A variable can be read as a property because it is in the base
    // map.
    setVariable(u"SOME_PATH", u"/My Data//Backups/");
    EXPECT_EQ(getPathProperty(u"SOME_PATH"), u"My Data/Backups");
    EXPECT_EQ(getPathProperty(u"APP_REVISIONS_PATH"), u".FILES");
}

TEST_F(PropertiesTest, TermsOfUseJoinBothHalves) {
    setTranslatorFactory(nullptr);
    const std::u16string joined = getProperty(u"OMBREL_ONLINE_EULA");
    EXPECT_EQ(joined, getProperty(u"OMBREL_ONLINE_EULA_1") + u"\r\n" +
                          getProperty(u"OMBREL_ONLINE_EULA_2"));
    // Looks for one fixed passage as well, since the comparison above would also hold if both
    // halves were the marker.
    EXPECT_NE(joined.find(u"Governing Law and Arbitration:\r\nGoverning Law."),
              std::u16string::npos);
}

TEST_F(PropertiesTest, FactoryWithoutTranslatorGivesTheNoTranslatorMarker) {
    setTranslatorFactory(std::make_shared<FakeFactory>());
    // Not a language code, so it reaches the factory as it stands. GREETING exists in English, yet
    // a locale without a translator does not fall back: the lookup ends before it tries English.
    setLocale(u"xx_XX");
    EXPECT_EQ(getProperty(u"GREETING"), u"@__NO_TRANSLATOR_DEFINED__@");
}

TEST_F(PropertiesTest, LanguageCodes) {
    EXPECT_EQ(languageToLocale(u"ge"), u"de_DE");
    EXPECT_EQ(languageToLocale(u"SC"), u"zh_CN");
    EXPECT_EQ(languageToLocale(u"zh"), u"zh_TW");
    // An unknown code keeps its case, although the search itself runs on an upper-cased copy.
    EXPECT_EQ(languageToLocale(u"xx"), u"xx");
    EXPECT_EQ(languageToLocale(u"de_DE"), u"de_DE");
    EXPECT_EQ(localeToLanguage(u"cs_CS"), u"CS");
    // The reverse lookup does not fold case, so "de_de" misses the "de_DE" row.
    EXPECT_EQ(localeToLanguage(u"de_de"), u"de_de");
    EXPECT_EQ(localeTagToLanguageCode(u"cs-CS"), u"CSE");
    // An underscore makes this a locale code and not a tag, so it comes back unchanged.
    EXPECT_EQ(localeTagToLanguageCode(u"en_US"), u"en_US");

    setLocale(u"ge");
    EXPECT_EQ(getLocale(), u"de_DE");
    setLocale(u"sv_SE");
    EXPECT_EQ(getLocale(), u"sv_SE");
}

TEST_F(PropertiesTest, ConcurrentLookupsAndVariableChanges) {
    std::vector<std::thread> threads;
    // One worker switches the edition, which empties the translator cache, while three others look
    // up a text through that cache.
    for (int worker = 0; worker < 4; ++worker) {
        threads.emplace_back([worker] {
            for (int round = 0; round < 50; ++round) {
                if (worker == 0) {
                    setBranding(round % 2 ? u"HALVORY" : u"TOLVANEONLINE");
                    continue;
                }
                const std::u16string path = getProperty(u"APP_DATA_PATH");
                // The path is the same for both editions, so the check holds whichever one is
                // active. A lookup that met a half-made change could show the marker or a mixed
                // text instead.
                EXPECT_EQ(path, u"My Backup");
            }
        });
    }
    // The threads must end before the fixture resets the shared state, and destroying a
    // std::thread that is still joinable would terminate the program.
    for (std::thread& thread : threads)
        thread.join();
}

// The translated catalogues as the engine reaches them: through the language codes of a
// profile's settings, the variables and the expansion of references.
struct LanguageCase {
    // Written in mixed case on purpose of the lookup, which upper-cases the code before it
    // compares.
    std::u16string code;
    std::u16string locale;
};

// The eighteen languages of these catalogues, in any case.
const std::vector<LanguageCase> languages = {
    {u"TR", u"tr_TR"}, {u"zh", u"zh_TW"}, {u"Sv", u"sv_SV"}, {u"ES", u"es_ES"}, {u"sc", u"zh_CN"},
    {u"RU", u"ru_RU"}, {u"pt", u"pt_PT"}, {u"PL", u"pl_PL"}, {u"nO", u"no_NO"},
    {u"KO", u"ko_KR"}, {u"jp", u"ja_JP"}, {u"It", u"it_IT"}, {u"GE", u"de_DE"}, {u"fr", u"fr_FR"},
    {u"NL", u"nl_NL"}, {u"dA", u"da_DK"}, {u"CS", u"cs_CS"}, {u"ar", u"ar_AR"},
};

TEST_F(PropertiesTest, LanguageCodesSelectTheirCatalogues) {
    for (const LanguageCase& language : languages) {
        setLocale(language.code);
        EXPECT_EQ(getLocale(), language.locale) << narrow(language.code);
    }
    // A full locale code that no catalogue has reads English.
    setLocale(u"sv_SE");
    EXPECT_EQ(getLocale(), u"sv_SE");
    setLocale(u"EN");
    // Read under "EN" first, so the fallback text below is compared with what the catalogue gives
    // and not with a copy kept here.
    const std::u16string english = getProperty(u"QT_BACKUP_BCKP_G_NEXT");
    setLocale(u"sv_SE");
    EXPECT_EQ(getProperty(u"QT_BACKUP_BCKP_G_NEXT"), english);
}

TEST_F(PropertiesTest, NamesTheEngineReadsAreTheSameInEveryLanguage) {
    // Names of files and folders on disk: the same data must be found again after the user changes
    // the language.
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

TEST_F(PropertiesTest, TermsOfUseAreBothHalvesInEveryLanguage) {
    for (const LanguageCase& language : languages) {
        setLocale(language.code);
        // Each half is read on its own in the current locale, so a joined text that mixed two
        // languages would not match.
        const std::u16string first = getProperty(u"OMBREL_ONLINE_EULA_1");
        const std::u16string second = getProperty(u"OMBREL_ONLINE_EULA_2");
        EXPECT_EQ(getProperty(u"OMBREL_ONLINE_EULA"), first + u"\r\n" + second)
            << narrow(language.locale);
    }
    setLocale(u"ES");
    // A result of 0 means the terms begin with this heading, which shows that the text is the
    // translated one and not the English fallback.
    EXPECT_EQ(getProperty(u"OMBREL_ONLINE_EULA").find(u"Condiciones de uso\r\n"), 0u);
    setLocale(u"GE");
    EXPECT_EQ(getProperty(u"OMBREL_ONLINE_EULA").find(u"Nutzungsbedingungen\r\n"), 0u);
    setLocale(u"FR");
    EXPECT_EQ(getProperty(u"OMBREL_ONLINE_EULA").find(u"Conditions d'utilisation\r\n"), 0u);
    setLocale(u"JP");
    EXPECT_EQ(getProperty(u"OMBREL_ONLINE_EULA").find(u"\u5229\u7528\u898F\u7D04 \r\n"), 0u);
    // Dutch, Italian, Korean, Arabic, Danish and Czech keep the English terms of use.
    setLocale(u"EN");
    const std::u16string english = getProperty(u"OMBREL_ONLINE_EULA");
    for (const char16_t* language : {u"NL", u"IT", u"KO", u"AR", u"DA", u"CS"}) {
        setLocale(language);
        // Equal text is all this asks for: it holds whether a catalogue repeats the English terms
        // or lacks the key and falls back.
        EXPECT_EQ(getProperty(u"OMBREL_ONLINE_EULA"), english) << narrow(language);
    }
}

// Language and branding are set before the lookup; the expected text is compared whole, including
// its spaces and line breaks.
struct ExpansionCase {
    std::u16string language;
    std::u16string branding;
    std::u16string key;
    std::u16string expected;
};

// The edition names the product; the positions a caller fills come back untouched.
TEST_F(PropertiesTest, BrandingNamesTheProductAndPositionsSurvive) {
    // Translations may reorder the positions, as the Turkish row does with %2 before %1. Expansion
    // neither fills nor renumbers them, because no closing percent sign follows the digit; the
    // caller has to match them by number.
    const std::vector<ExpansionCase> cases = {
        {u"ES", u"TOLVANESYNC", u"APP_BACKUP_ARCHIVE_PATH", u"Tolvane Sync Archives"},
        {u"PT", u"TOLVANESYNC", u"APP_BACKUP_ARCHIVE_PATH",
         u"Sincroniza\u00E7\u00E3o Tolvane Archives"},
        {u"RU", u"TOLVANEONLINE", u"QT_SYNC_OPTION_FORECAST_BETWEEN",
         u"\u0414\u043B\u044F  \u043F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u044B  "
         u"Tolvane Backup \u043D\u0435\u043E\u0431\u0445\u043E\u0434\u0438\u043C\u043E  "
         u"\u043E\u0442  %1 \u041C\u0411  \u0434\u043E  %2 \u041C\u0411 "},
        {u"SC", u"TOLVANEONLINE", u"QT_SYNC_OPTION_FORCAST_ABOUT",
         u"Tolvane Backup \u5927\u7EA6\u5360\u7528  %d MB \u7A7A\u95F4 "},
        {u"TR", u"TOLVANEONLINE", u"QT_BCKP_ONLINE_SIZE_ESTIMATOR",
         u"%2 \u00E7evrimi\u00E7i hesab\u0131n\u0131z\u0131n %1 kadar\u0131n\u0131 "
         u"kullan\u0131yorsunuz"},
        {u"PT", u"HALVORY", u"QT_SYNC_USED_SPACE", u"Espa\u00E7o usado no dispositivo %1 / %2 MB"},
        {u"ES", u"HALVORY", u"BCKP_U3_UNINSTALL_REMOVEDATA",
         u"Halvory Backup se va a desinstalar. \u00BFDesea eliminar todos los datos creados por "
         u"Halvory Backup?"},
        {u"ES", u"TOLVANEONLINE", u"QT_SYNC_OPTION_FORECAST_BETWEEN",
         u"Tolvane Backup debe usar entre %1 MB y %2 MB"},
        {u"ES", u"TOLVANEONLINE", u"QT_SYNC_OPTION_FORCAST_ABOUT",
         u"Tolvane Backup utiliza aproximadamente %d MB"},
        {u"ES", u"TOLVANEONLINE", u"QT_BCKP_ONLINE_SIZE_ESTIMATOR",
         u"Est\u00E1 usando %1 del %2 de su cuenta en l\u00EDnea"},
        {u"GE", u"TOLVANEONLINE", u"QT_SYNC_OPTION_FORECAST_BETWEEN",
         u"Tolvane Backup belegt voraussichtlich zwischen %1 MB und %2 MB"},
        // Only French names the product when it asks whether to quit the setup.
        {u"GE", u"TOLVANEONLINE", u"QT_SYNC_QUIT_APPLICATION",
         u"Sie sind dabei, die Installation abzubrechen. M\u00F6chten Sie sie wirklich beenden?"},
        {u"IT", u"HALVORY", u"QT_BACKUP_BACKUPMANAGER_INSTALL_FAILED",
         u"Errore nell'installazione di Halvory Backup Manager. Riprovare."},
        {u"JP", u"HALVORY", u"QT_BACKUP_BACKUPMANAGER_INSTALL_DONE_TITLE",
         u"Halvory Backup \u30DE\u30CD\u30FC\u30B8\u30E3\u304C\u6B63\u5E38\u306B"
         u"\u30A4\u30F3\u30B9\u30C8\u30FC\u30EB\u3055\u308C\u307E\u3057\u305F\u3002 "},
        {u"NL", u"TOLVANEONLINE", u"QT_SYNC_QUIT_APPLICATION",
         u"U staat op het punt de installatie te annuleren. Wilt u echt afsluiten?"},
        {u"FR", u"TOLVANEONLINE", u"QT_SYNC_QUIT_APPLICATION",
         u"Vous \u00EAtes sur le point de quitter le processus d'installation de "
         u"Tolvane Backup\u2122."},
        {u"FR", u"HALVORY", u"QT_SYNC_SHOULD_UPDATE",
         u"Une nouvelle version de Halvory Backup est disponible.\r\n\r\n"
         u"Souhaitez-vous mettre \u00E0 jour Halvory Backup?"},
        {u"FR", u"TOLVANEONLINE", u"QT_SYNC_OPTION_FORCAST_ABOUT",
         u"Tolvane Backup utilisera environ %d Mo"},
        {u"DA", u"HALVORY", u"BCKP_U3_UNINSTALL_REMOVEDATA",
         u"Halvory Backup vil blive afinstalleret. Vil du fjerne alle data, der er genereret af "
         u"Halvory Backup?"},
        {u"DA", u"TOLVANEONLINE", u"QT_BCKP_ONLINE_SIZE_ESTIMATOR",
         u"Du bruger %1 af din %2 online-konto"},
        // Danish joins the genitive ending to the name with an apostrophe.
        {u"DA", u"TOLVANEONLINE", u"SERVICE_INTERNET_CONN_MISS",
         u"Der kr\u00E6ves en internetforbindelse for at downloade denne tjeneste. Start "
         u"downloaden "
         u"fra tjenestens logo p\u00E5 Tolvane Backup's hovedsk\u00E6rm."},
        {u"CS", u"TOLVANESYNC", u"APP_BACKUP_ARCHIVE_PATH", u"Tolvane Sync Archives"},
        {u"CS", u"TOLVANEONLINE", u"QT_SYNC_OPTION_FORECAST_BETWEEN",
         u"Produkt Tolvane Backup pravd\u011Bpodobn\u011B vyu\u017Eije %1 MB a\u017E %2 MB"},
    };
    // One value serves all the rows, as changing the language or the edition leaves this variable
    // alone.
    setVariable(u"APPALIAS", u"BACKUP");
    for (const ExpansionCase& test : cases) {
        setLocale(test.language);
        setBranding(test.branding);
        EXPECT_EQ(getProperty(test.key), test.expected)
            << narrow(test.language) << " " << narrow(test.key);
    }
}

TEST_F(PropertiesTest, VariablesOfTheLookupFillTheTranslatedText) {
    setLocale(u"ES");
    setVariable(u"APPALIAS", u"BACKUP");
    EXPECT_EQ(getPropertyWithVariable(u"QT_SYNC_IHM_DIALOG_SHOW", u"PRODUCTNAME", u"Tolvane"),
              u"Mostrar Tolvane");
    // DATASOURCE lasts for this call only, while APPALIAS stays set from above; both have to be in
    // the rebuilt translator for the full sentence to appear. The leading space is part of the
    // text.
    EXPECT_EQ(getPropertyWithVariable(u"QT_SYNC_ERROR_MAPI", u"DATASOURCE", u"Outlook"),
              u" Tolvane Backup no ha podido acceder a Outlook\u00AE.");
}

} // namespace
} // namespace tvn::options

namespace tvn::options {
namespace {

// A host that loads the engine library points it at its services through the environment.
TEST(PropertiesFromEnvironment, NamedVariablesAreSetAndOthersIgnored) {
    setenv("TESSARO_ENGINE_VARIABLE_OMBREL_SERVICE_BASE_URL", "https://127.0.0.1:4443/", 1);
    // The two bytes C3 B6 are the UTF-8 form of U+00F6, so the value checks that the environment
    // is decoded and not widened byte by byte.
    setenv("TESSARO_ENGINE_VARIABLE_WHO", "J\xc3\xb6rg", 1);
    // Nothing stands between the prefix and "=", and an entry without a name is skipped.
    setenv("TESSARO_ENGINE_VARIABLE_", "nameless", 1);
    setenv("TESSARO_ENGINE_OTHER", "ignored", 1);
    // The layer reads the environment by itself only when its state is first made, which an
    // earlier test may already have caused. The explicit call picks up the entries set just above.
    setVariablesFromEnvironment();
    EXPECT_EQ(getVariable(u"OMBREL_SERVICE_BASE_URL"), u"https://127.0.0.1:4443/");
    // Lookups see the value too, ahead of a host property row with the same key.
    EXPECT_EQ(getProperty(u"OMBREL_SERVICE_BASE_URL"), u"https://127.0.0.1:4443/");
    EXPECT_EQ(getVariable(u"WHO"), u"J\u00f6rg");
    EXPECT_EQ(getVariable(u"OTHER"), u"");
    // Removing the entries keeps a later reading of the environment from setting them again. It
    // does not touch the variables already taken over, which are removed separately below.
    for (const char* name : {"TESSARO_ENGINE_VARIABLE_OMBREL_SERVICE_BASE_URL", "TESSARO_ENGINE_VARIABLE_WHO",
                             "TESSARO_ENGINE_VARIABLE_", "TESSARO_ENGINE_OTHER"})
        unsetenv(name);
    // The fixture's reset does not cover this name. Left set, it would hide the host rows, and the
    // edition test would find this value where it expects the marker.
    setVariable(u"OMBREL_SERVICE_BASE_URL", u"");
    setVariable(u"WHO", u"");
}

} // namespace
} // namespace tvn::options
