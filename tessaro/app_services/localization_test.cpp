/*
 * Checks the language table, locale detection, observer notifications, date texts and the picker
 * format, mostly by running rows of inputs and expected results. Tests of a single object use a
 * local Localization and leave the program-wide one alone. Tests of functions that read the shared
 * object save its language first and set it back at the end, so that later tests do not inherit
 * it. Environment variables go through a ScopedEnvironment, and a recording window stands in for
 * the date picker.
 */
#include "tessaro/app_services/localization.h"

#include "catalogue/catalogue.h"
#include "testing/files/scoped_environment.h"

#include "platform/ui/controls/calendar_messages.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Each row names its catalogue function directly, so a table entry pointing at the wrong catalogue
// shows up as a different text. Codes 0 and 21 lie just outside the table on either side and must
// behave as English.
TEST(LocalizationTest, EveryLanguageCodeHasItsLocaleIdFileCodeAndCatalogue) {
    struct Row {
        int code;
        int lcid;
        const char16_t* fileCode;
        std::u16string (*lookup)(std::uint32_t, std::int32_t);
    };
    const Row rows[] = {
        {1, 1033, u"EN", LoadEnglishCatalogueString},   {2, 1036, u"FR", GetCatalogueText_fr},
        {3, 1034, u"ES", GetCatalogueText_es},          {4, 1040, u"IT", GetCatalogueText_it},
        {5, 2052, u"SC", LoadChineseSimplifiedString},  {6, 1041, u"JP", GetCatalogueText_ja},
        {7, 1031, u"DE", GetCatalogueText_de},          {8, 1028, u"TC", GetCatalogueText_zh_TW},
        {9, 6145, u"AR", LoadArabicCatalogueString},    {10, 1037, u"HB", LoadEnglishCatalogueString},
        {11, 1030, u"DA", GetCatalogueText_da},         {12, 1042, u"KR", GetCatalogueText_ko},
        {13, 1049, u"RU", LoadRussianString},           {14, 2070, u"PT", LoadPortugueseString},
        {15, 1043, u"NL", GetCatalogueText_nl},         {16, 1044, u"NO", GetCatalogueText_no},
        {17, 1045, u"PL", LoadPolishString},            {18, 1053, u"SE", GetCatalogueText_sv},
        {19, 1055, u"TR", GetCatalogueText_tr},         {20, 1029, u"CZ", LoadCzechCatalogueString},
        {0, 1033, u"EN", LoadEnglishCatalogueString},   {21, 1033, u"EN", LoadEnglishCatalogueString},
    };
    Localization localization;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.code);
        localization.SetLanguage(row.code);
        // Starts at 0, which no row expects, so the second check proves that the out parameter was
        // written and not just the result returned.
        int lcid = 0;
        EXPECT_EQ(localization.GetLCID(lcid), row.lcid);
        EXPECT_EQ(lcid, row.lcid);
        std::u16string fileCode;
        localization.GetFileCode(fileCode);
        EXPECT_EQ(fileCode, row.fileCode);
        EXPECT_FALSE(localization.IsRightToLeft());
        // 1302 "The current operation failed" and 1303 differ in every language.
        for (int id : {1302, 1303, 4692})
            EXPECT_EQ(LoadCatalogueString(row.code, id), row.lookup(static_cast<std::uint32_t>(id), 0));
    }
}

TEST(LocalizationTest, TheCurrentCatalogueAnswersAndOutOfRangeIdsFallBack) {
    // GetLocalizedString takes no language, so this test has to change the shared object instead
    // of a local one.
    Localization& localization = GetLocalization();
    const int saved = localization.GetLanguage();
    localization.SetLanguage(2);
    EXPECT_EQ(GetLocalizedString(1303), u"Opération terminée avec succès.");
    localization.SetLanguage(10); // Hebrew reads the English catalogue
    EXPECT_EQ(GetLocalizedString(1303), u"Operation successfully completed.");
    // The ids are one below the first, one above the last and one far beyond; none may reach the
    // catalogue.
    for (int id : {-1, 4693, 1 << 30})
        EXPECT_EQ(GetLocalizedString(id), u"UNKNOWN STRING") << id;
    localization.SetLanguage(saved);
}

TEST(LocalizationTest, LocaleNamesGiveTheProgramsLanguage) {
    // Danish and Korean have catalogues but are not detected from a locale, hence 1.
    // "de_AT.UTF-8@euro" and "de@euro" end the language at different separators, and "fur_IT" must
    // not be read as Italian because of its territory.
    struct Row {
        const char* name;
        int code;
    } rows[] = {
        {"French_France.1252", 2},      {"Chinese_Taiwan.950", 8},  {"Chinese_China.936", 5},
        {"Danish_Denmark.1252", 1},     {"Korean_Korea.949", 1},    {"Russian_Russia.1251", 13},
        {"fr_FR.UTF-8", 2},             {"fr", 2},                  {"es_ES.UTF-8", 3},
        {"it_IT", 4},                   {"zh_CN.UTF-8", 5},         {"zh_TW.UTF-8", 8},
        {"zh_HK.UTF-8", 8},             {"ja_JP.UTF-8", 6},         {"de_AT.UTF-8@euro", 7},
        {"de@euro", 7},                 {"ru_RU.UTF-8", 13},        {"da_DK.UTF-8", 1},
        {"ko_KR.UTF-8", 1},             {"C", 1},                   {"POSIX", 1},
        {"fur_IT", 1},                  {"en_GB.UTF-8", 1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(LanguageFromLocaleName(row.name), row.code) << row.name;
}

// Every check builds a new Localization, because the environment is read only in the constructor.
TEST(LocalizationTest, TheUsersLocaleIsReadInThePosixOrder) {
    tvn::testfiles::ScopedEnvironment environment;
    environment.Set("LC_ALL", std::nullopt);
    environment.Set("LC_MESSAGES", "de_DE.UTF-8");
    environment.Set("LANG", "fr_FR.UTF-8");
    // With no LC_ALL, LC_MESSAGES comes before LANG, so German wins over French.
    EXPECT_EQ(Localization().GetLanguage(), 7);
    environment.Set("LC_ALL", "ja_JP.UTF-8");
    EXPECT_EQ(Localization().GetLanguage(), 6);
    // An empty LC_ALL counts as not set. With LC_MESSAGES gone as well, the search reaches LANG
    // and finds French.
    environment.Set("LC_ALL", "");
    environment.Set("LC_MESSAGES", std::nullopt);
    EXPECT_EQ(Localization().GetLanguage(), 2);
    environment.Set("LANG", std::nullopt);
    EXPECT_EQ(Localization().GetLanguage(), 1);
}

// Copies the fields of each notification into parallel vectors, one entry per update, because the
// notification itself lives only while SetLanguage runs.
class RecordingObserver : public Observer {
public:
    void Update(Observable* source, INotification* notification) override {
        auto* language = dynamic_cast<CLocalizationNotification*>(notification);
        // Leaves Update at once on a notification of another type, before the null pointer could
        // be used below.
        ASSERT_NE(language, nullptr);
        sources.push_back(source);
        events.push_back(language->GetEvent());
        languages.push_back(language->GetLanguage());
        rightToLeftChanges.push_back(language->HasRightToLeftChanged());
    }
    std::vector<Observable*> sources;
    std::vector<int> events;
    std::vector<int> languages;
    std::vector<bool> rightToLeftChanges;
};

TEST(LocalizationTest, EveryLanguageSetReachesTheObserversEvenWithoutAChange) {
    Localization localization;
    RecordingObserver observer;
    localization.AddObserver(&observer);
    localization.SetLanguage(7);
    // Sets the same code again on purpose: it must produce a second entry.
    localization.SetLanguage(7);
    // After the removal, the change to French must leave no trace, so the lists below hold two
    // entries and not three.
    localization.DeleteObserver(&observer);
    localization.SetLanguage(2);
    EXPECT_EQ(observer.languages, (std::vector<int>{7, 7}));
    EXPECT_EQ(observer.events, (std::vector<int>{EVENT_LANGUAGE_CHANGED, EVENT_LANGUAGE_CHANGED}));
    EXPECT_EQ(observer.sources, (std::vector<Observable*>{&localization, &localization}));
    // False both times, since no language counts as right to left.
    EXPECT_EQ(observer.rightToLeftChanges, (std::vector<bool>{false, false}));
}

TEST(LocalizationTest, DatesFollowTheLanguageAndTheYearLimits) {
    // The dates sit on the edges of the rules: 1980 gives nothing and 1981 a date, 2029 a date and
    // 2030 the "None" text of the language. 29 February is refused in 2015 and accepted in 2016.
    // Half past midnight and seven past noon both show hour 12 in English, told apart by AM and
    // PM. The last row is a good date in every field but the valid flag.
    struct Row {
        int language;
        LocalDateTime date;
        bool dateOnly;
        const char16_t* text;
    } rows[] = {
        {1, {2029, 12, 31, 23, 5, 0, true}, false, u"12/31/2029 11:05 PM"},
        {1, {2015, 3, 4, 0, 30, 0, true}, false, u"03/04/2015 12:30 AM"},
        {1, {2015, 3, 4, 12, 0, 0, true}, true, u"03/04/2015"},
        {1, {2015, 11, 24, 12, 7, 0, true}, false, u"11/24/2015 12:07 PM"},
        {7, {2015, 3, 4, 17, 45, 0, true}, false, u"04/03/2015 17:45"},
        {2, {2015, 3, 4, 17, 45, 0, true}, true, u"04/03/2015"},
        {3, {2015, 3, 4, 17, 45, 0, true}, false, u"04/03/2015 17:45"},
        {6, {2015, 3, 4, 17, 45, 0, true}, false, u"03/04/2015 17:45"},
        {1, {2030, 1, 1, 0, 0, 0, true}, false, u"None"},
        {2, {2030, 1, 1, 0, 0, 0, true}, true, u"Aucune"},
        {1, {1980, 1, 1, 0, 0, 0, true}, false, u""},
        {1, {1981, 1, 1, 0, 0, 0, true}, true, u"01/01/1981"},
        {1, {2015, 2, 29, 0, 0, 0, true}, true, u""},
        {1, {2016, 2, 29, 0, 0, 0, true}, true, u"02/29/2016"},
        {1, {2015, 3, 4, 0, 0, 0, false}, true, u""},
    };
    // One object serves all rows, so the language is set again before each date.
    Localization localization;
    for (const Row& row : rows) {
        localization.SetLanguage(row.language);
        EXPECT_EQ(localization.LocalizeDateFormat(row.date, row.dateOnly), row.text)
            << row.language << " " << row.date.year;
    }
}

TEST(LocalizationTest, TheDatePickerGetsTheFormatOfTheLanguage) {
    platform::testing::MessageLog log;
    std::vector<std::u16string> formats;
    log.handler = [&formats](HWND, UINT message, WPARAM, LPARAM lParam) -> std::optional<LRESULT> {
        // Copies the text during the message, as lParam carries only a pointer to it.
        if (message == DTM_SETFORMATW)
            formats.emplace_back(reinterpret_cast<const char16_t*>(lParam));
        return std::nullopt;
    };
    HWND picker = platform::testing::CreateRecordingWindow(log);
    Localization& localization = GetLocalization();
    const int saved = localization.GetLanguage();
    // One language for each branch of the format choice: English, French, and German for all the
    // others. The German result has no trailing blank, which tells it apart from the English one.
    for (int language : {1, 2, 7}) {
        localization.SetLanguage(language);
        SetDateTimePickerFormat(picker);
    }
    // Must send nothing: a message here would add a fourth format to the list.
    SetDateTimePickerFormat(nullptr);
    localization.SetLanguage(saved);
    // The window goes before the log and the list that its handler writes to leave scope.
    DestroyWindow(picker);
    EXPECT_EQ(formats, (std::vector<std::u16string>{u"MM/dd/yyyy ", u"dd/MM/yyyy ", u"MM/dd/yyyy"}));
}

} // namespace
