// The translated catalogues against the product's own texts: rows given word for word come
// back unchanged through data, generated code and translate.
#include "kessaro_adapter/translations/translator.h"
#include "kessaro_adapter/translations/translator_factory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/text/encoding.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

namespace tvn::translator {
namespace {

// Views of literals only: two thousand rows of owning strings made the compiler crawl
// in the sanitizer build.
struct QuotedRow {
    std::initializer_list<std::u16string_view> locales;
    std::u16string_view key;
    std::u16string_view text;
};

const QuotedRow kQuotedRows[] = {
#include "kessaro_adapter/translations/quoted_rows_test_table.inc"
};

// The catalogues whose every row is written, as the build lists them.
std::vector<std::string> finishedLocales() {
    std::vector<std::string> locales;
    std::istringstream list(TVN_FINISHED_CATALOGUES);
    for (std::string locale; list >> locale;)
        locales.push_back(locale);
    return locales;
}

std::string narrowKey(std::u16string_view text) {
    return std::string(text.begin(), text.end());
}

std::shared_ptr<ITranslator> catalogueOf(std::u16string_view locale) {
    return TranslatorFactory().create(std::u16string(locale), {});
}

// The written form of a data row: \\ \t \r \n \uXXXX and \@.
std::string decodeRow(std::string_view raw) {
    std::string text;
    for (std::size_t at = 0; at < raw.size(); ++at) {
        if (raw[at] != '\\' || at + 1 == raw.size()) {
            text += raw[at];
            continue;
        }
        const char code = raw[++at];
        if (code == 'u') {
            unsigned value = 0;
            std::from_chars(raw.data() + at + 1, raw.data() + at + 5, value, 16);
            text += platform::Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(value)));
            at += 4;
            continue;
        }
        text += code == 't' ? '\t' : code == 'r' ? '\r' : code == 'n' ? '\n' : code;
    }
    return text;
}

std::size_t occurrences(std::u16string_view text, std::u16string_view needle) {
    std::size_t count = 0;
    for (auto at = text.find(needle); at != std::u16string_view::npos;
         at = text.find(needle, at + needle.size()))
        ++count;
    return count;
}

std::string longText(const std::string& relative) {
    return tvn::testfiles::ReadSourceTextWithWindowsLineBreaks("kessaro_adapter/translations/data/" + relative);
}

// Every written row, read back through the generated catalogue, equals its data: a slip in
// how the generator spells a text in C++ shows here as a difference.
TEST(CatalogueTextsTest, WrittenRowsComeBackExactlyThroughTranslate) {
    auto english = catalogueOf(u"en_US");
    std::size_t checked = 0;
    for (const char* locale : {"en_US", "ar_AR", "cs_CS", "da_DK", "nl_NL", "fr_FR", "de_DE", "it_IT",
                               "ja_JP", "ko_KR", "no_NO", "pl_PL", "pt_PT", "ru_RU", "zh_CN", "es_ES",
                               "sv_SV", "zh_TW", "tr_TR"}) {
        auto translator = catalogueOf(platform::Utf8ToUtf16(locale));
        std::istringstream rows(tvn::testfiles::ReadWholeFile(
            tvn::testfiles::SourcePath(std::string("kessaro_adapter/translations/data/") + locale + ".tsv")));
        for (std::string line; std::getline(rows, line);) {
            if (line.empty() || line.starts_with('#'))
                continue;
            std::istringstream fields(line);
            std::string key, raw;
            std::getline(fields, key, '\t');
            std::getline(fields, raw, '\t');
            if (raw == "@todo" || raw == "@en-collapsed")
                continue;
            const std::u16string wideKey = platform::Utf8ToUtf16(key);
            const std::u16string expected = raw == "@en"                   ? english->translate(wideKey)
                                            : raw.starts_with("@file ") ? platform::Utf8ToUtf16(longText(raw.substr(6)))
                                                                          : platform::Utf8ToUtf16(decodeRow(raw));
            EXPECT_EQ(translator->translate(wideKey), expected) << locale << " " << key;
            ++checked;
        }
    }
    EXPECT_GT(checked, 10000u);
}

TEST(CatalogueTextsTest, QuotedRowsComeBackExactly) {
    std::size_t checked = 0;
    for (const QuotedRow& row : kQuotedRows) {
        for (std::u16string_view locale : row.locales) {
            auto translator = catalogueOf(locale);
            EXPECT_EQ(translator->translate(std::u16string(row.key)), row.text)
                << narrowKey(locale) << " " << narrowKey(row.key);
            ++checked;
        }
    }
    EXPECT_GT(checked, 150u);
}

TEST(CatalogueTextsTest, LicenceAgreementNamesTheProductTwiceWithTheTradeMark) {
    for (const std::string& locale : finishedLocales()) {
        const std::u16string text =
            catalogueOf(std::u16string(locale.begin(), locale.end()))
                ->translate(u"QT_BACKUP_NEW_LICENSE_AGREEMENT");
        std::size_t count = 0;
        for (auto at = text.find(u"%PRODUCTNAME%\u2122"); at != std::u16string::npos;
             at = text.find(u"%PRODUCTNAME%\u2122", at + 1))
            ++count;
        EXPECT_EQ(count, 2u) << locale;
        EXPECT_EQ(std::count(text.begin(), text.end(), u'\u2122'), 2) << locale;
        // Six libraries, each on a line of its own after a bullet and a tab.
        EXPECT_EQ(occurrences(text, u"\r\n\u2022\t"), 6u) << locale;
        EXPECT_EQ(std::count(text.begin(), text.end(), u'\t'), 6) << locale;
    }
}

struct LayoutCase {
    std::u16string_view key;
    std::size_t lineBreaks;
};

// The Arabic texts break their lines where the product's own Arabic texts do, which is not
// always where English does.
TEST(CatalogueTextsTest, ArabicTextsBreakTheirLinesAsTheirOwnTextsDo) {
    const LayoutCase cases[] = {
        {u"QT_BACKUP_BCKP_POP_INSTALL_FAILED", 1},
        {u"QT_BACKUP_BCKP_RESTORE_DESTINATION_ERROR", 0},
        {u"QT_BCKP_RESTORE_OVER_WRITE_WARNING", 0},
        {u"QT_BCK_ERROR_LOADING_DLL", 0},
        {u"QT_SERVICE_COREL_MSG", 1},
        {u"QT_SERVICE_SKYPE_MSG", 1},
        {u"QT_CL_REDAZAREZ_UNINSTALL_SPEACH", 1},
        {u"QT_SYNC_IHM_ALREADY_LAUNCHED", 2},
        {u"QT_SYNC_INIT_QUESTION", 0},
        {u"QT_SYNC_FORECAST_WARNING", 1},
        {u"QT_SYNC_ERROR_INVALID_PROTOCOL", 1},
        {u"QT_SYNC_IHM_LOSTANDOUND_DESCRIPTION", 0},
        {u"QT_SYNC_MAIN_INVALID_PASSWORD", 1},
        {u"QT_SYNC_MAIN_PASSWORD_NOTLONGENOUGH", 1},
        {u"QT_SYNC_MAIN_PASSWORD_WARNING", 2},
        {u"QT_SYNC_NOTENOUGHSPACE", 1},
        {u"QT_SYNC_PROFILE_DUPLICATE_WARNING", 2},
        {u"QT_SYNC_SB_FIREFOX_OPENED", 2},
        {u"QT_SYNC_SHOULD_UPDATE", 0},
        {u"QT_SYNC_UFD_WELCOME_MESSAGE", 4},
        {u"SKYPE_WELCOME_MESSAGE", 5},
    };
    auto arabic = catalogueOf(u"ar_AR");
    for (const LayoutCase& each : cases)
        EXPECT_EQ(occurrences(arabic->translate(std::u16string(each.key)), u"\r\n"),
                  each.lineBreaks)
            << narrowKey(each.key);
    // The tab that closes the English text is not carried over.
    EXPECT_EQ(arabic->translate(u"QT_BACKUP_BACKUPMANAGER_INSTALL_DONE_SPEACH").find(u'\t'),
              std::u16string::npos);
    const std::u16string skype = arabic->translate(u"SKYPE_WELCOME_MESSAGE");
    EXPECT_NE(skype.find(u"\r\nSkype "), std::u16string::npos);
    EXPECT_EQ(
        arabic->translate(u"QT_SYNC_INIT_CONFIRMATION").find(u"\u062A\u062D\u0630\u064A\u0631 :"),
        0u);
}

// The two sides of the Arabic backup settings name their own backup: the drive ("on the
// disk drive") and the online one ("over the internet"), never the internet settings.
TEST(CatalogueTextsTest, ArabicSettingsSidesNameTheirOwnBackup) {
    const std::u16string drive = u"\u0645\u062D\u0631\u0643  \u0627\u0644\u0623\u0642\u0631\u0627\u0635";
    const std::u16string online = u"\u0639\u0628\u0631  \u0627\u0644\u0625\u0646\u062A\u0631\u0646\u062A";
    auto arabic = catalogueOf(u"ar_AR");
    for (const char16_t* side : {u"DRIVE", u"ONLINE"}) {
        for (const char16_t* row : {u"_BACKUP_FILES_LABEL", u"_BACKUP_SETTINGS_LABEL",
                                    u"_SETTINGS_BUTTON"}) {
            const std::u16string key = u"QT_BACKUP_BCKP_ONLINE_" + std::u16string(side) + row;
            const std::u16string& words = side == std::u16string_view(u"DRIVE") ? drive : online;
            EXPECT_NE(arabic->translate(key).find(words), std::u16string::npos) << narrowKey(key);
        }
    }
}

// Keys that name the same thing in two places.
const std::pair<std::u16string_view, std::u16string_view> kTwinKeys[] = {
    {u"QT_BACKUP_BCKP_BACKUP_PANEL_STATUS_BACKEDUP",
     u"QT_BACKUP_BCKP_EVENTLOGGER_MESSAGE_SYNC_ITEM"},
    {u"QT_BACKUP_BCKP_EVENTLOGGER_HEADER_DATA", u"QT_BACKUP_BCKP_EVENTLOGGER_INFO_LEVEL"},
    {u"QT_BACKUP_BCKP_EVENTLOGGER_HEADER_LEVEL", u"QT_BACKUP_BCKP_INSTALL_PANEL_TYPE"},
    {u"QT_BACKUP_BCKP_LH_RESTORE_FILE", u"QT_BACKUP_BCKP_LH_RESTORE_TRASHED_FILE"},
    {u"QT_BACKUP_BCKP_BACKUP_PANEL_BACKUP_INTERRUPTED", u"BCKP_BACKUP_PANEL_BACKUP_COMPLETE"},
    {u"QT_BACKUP_BCKP_ADVANCED_SETTINGS_PANEL_SIZE_FILTER",
     u"BCKP_ADVANCED_SETTINGS_PANEL_SIZE_FILTER"},
    {u"SKYPE_DOWNLOAD_PLEASE_WAIT", u"QT_SYNC_SKYPE_DOWNLOAD_PLEASE_WAIT"},
    {u"QT_NOT_ENOUGHT_SPACE_TO_DOWNLOAD", u"QT_NOT_ENOUGH_SPACE_TO_DOWNLOAD"},
};

// Twin keys read the same within the Arabic catalogue.
TEST(CatalogueTextsTest, ArabicTwinKeysReadTheSame) {
    auto arabic = catalogueOf(u"ar_AR");
    auto english = catalogueOf(u"en_US");
    for (const auto& [first, second] : kTwinKeys) {
        const std::u16string text = arabic->translate(std::u16string(first));
        EXPECT_EQ(text, arabic->translate(std::u16string(second))) << narrowKey(first);
        EXPECT_NE(text, english->translate(std::u16string(first))) << narrowKey(first);
    }
}

std::vector<std::u16string> catalogueKeys() {
    std::istringstream list(tvn::testfiles::ReadWholeFile(
        tvn::testfiles::SourcePath("kessaro_adapter/translations/data/keys.txt")));
    std::vector<std::u16string> keys;
    for (std::string line; std::getline(list, line);) {
        if (!line.empty() && !line.starts_with('#'))
            keys.push_back(platform::Utf8ToUtf16(line));
    }
    return keys;
}

bool endsInThreeDots(std::u16string_view text) {
    while (text.ends_with(u' '))
        text.remove_suffix(1);
    return text.ends_with(u"...");
}

// Danish and Czech texts begin with a letter, end in "..." exactly where English does, and
// hold one non-breaking space in all: the Czech password rule keeps "6" with its noun.
TEST(CatalogueTextsTest, DanishAndCzechKeepTheirPlainForms) {
    auto english = catalogueOf(u"en_US");
    const std::vector<std::u16string> keys = catalogueKeys();
    ASSERT_EQ(keys.size(), 1043u);
    std::vector<std::string> nonBreaking;
    for (const char16_t* locale : {u"da_DK", u"cs_CS"}) {
        auto translator = catalogueOf(locale);
        for (const std::u16string& key : keys) {
            const std::u16string& text = translator->translate(key);
            const std::string where = narrowKey(locale) + " " + narrowKey(key);
            EXPECT_FALSE(text.starts_with(u' ')) << where;
            EXPECT_EQ(endsInThreeDots(text), endsInThreeDots(english->translate(key))) << where;
            if (text.find(u'\u00A0') != std::u16string::npos)
                nonBreaking.push_back(where);
        }
    }
    EXPECT_EQ(nonBreaking, std::vector<std::string>{"cs_CS QT_CL_PWD_REQUIREMENTS"});
    EXPECT_NE(catalogueOf(u"cs_CS")->translate(u"QT_CL_PWD_REQUIREMENTS").find(u"6\u00A0"),
              std::u16string::npos);
}

struct DanishCzechLayout {
    std::u16string_view key;
    std::size_t danishLineBreaks;
    std::size_t czechLineBreaks;
};

// Danish and Czech break their lines where their own texts do, which is not always where
// English does; twin keys read the same in each of them.
TEST(CatalogueTextsTest, DanishAndCzechTextsBreakTheirLinesAsTheirOwnTextsDo) {
    const DanishCzechLayout cases[] = {
        {u"QT_BACKUP_BCKP_POP_INSTALL_FAILED", 1, 0},
        {u"QT_BACKUP_BCKP_RESTORE_DESTINATION_ERROR", 2, 2},
        {u"QT_BACKUP_BCKP_PROFILE_CREATE_NAME_TEXT", 0, 1},
        {u"QT_BCKP_RESTORE_OVER_WRITE_WARNING", 1, 0},
        {u"QT_BCK_ERROR_LOADING_DLL", 1, 0},
        {u"QT_SERVICE_COREL_MSG", 0, 1},
        {u"QT_SERVICE_SKYPE_MSG", 1, 1},
        {u"QT_CL_REDAZAREZ_UNINSTALL_SPEACH", 0, 0},
        {u"QT_SYNC_IHM_ALREADY_LAUNCHED", 2, 2},
        {u"QT_SYNC_INIT_QUESTION", 1, 1},
        {u"QT_SYNC_FORECAST_WARNING", 0, 0},
        {u"QT_SYNC_ERROR_INVALID_PROTOCOL", 0, 0},
        {u"QT_SYNC_IHM_LOSTANDOUND_DESCRIPTION", 0, 0},
        {u"QT_SYNC_MAIN_INVALID_PASSWORD", 2, 2},
        {u"QT_SYNC_MAIN_PASSWORD_NOTLONGENOUGH", 1, 1},
        {u"QT_SYNC_MAIN_PASSWORD_WARNING", 2, 2},
        {u"QT_SYNC_NOTENOUGHSPACE", 0, 0},
        {u"QT_SYNC_PROFILE_DUPLICATE_WARNING", 4, 4},
        {u"QT_SYNC_SB_FIREFOX_OPENED", 2, 2},
        {u"QT_SYNC_SHOULD_UPDATE", 1, 1},
        {u"QT_SYNC_UFD_WELCOME_MESSAGE", 6, 6},
        {u"SKYPE_WELCOME_MESSAGE", 4, 4},
    };
    auto danish = catalogueOf(u"da_DK");
    auto czech = catalogueOf(u"cs_CS");
    for (const DanishCzechLayout& each : cases) {
        const std::u16string key(each.key);
        EXPECT_EQ(occurrences(danish->translate(key), u"\r\n"), each.danishLineBreaks)
            << "da " << narrowKey(key);
        EXPECT_EQ(occurrences(czech->translate(key), u"\r\n"), each.czechLineBreaks)
            << "cs " << narrowKey(key);
    }
    // The tab that closes the English text is not carried over.
    for (auto& translator : {danish, czech})
        EXPECT_EQ(translator->translate(u"QT_BACKUP_BACKUPMANAGER_INSTALL_DONE_SPEACH").find(u'\t'),
                  std::u16string::npos);
    for (const auto& [first, second] : kTwinKeys) {
        EXPECT_EQ(danish->translate(std::u16string(first)),
                  danish->translate(std::u16string(second)))
            << narrowKey(first);
        EXPECT_EQ(czech->translate(std::u16string(first)), czech->translate(std::u16string(second)))
            << narrowKey(first);
    }
}

} // namespace
} // namespace tvn::translator
