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

std::size_t occurrences(std::u16string_view text, std::u16string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::u16string_view::npos; at = text.find(part, at + 1))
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
        EXPECT_EQ(occurrences(text, u"%PRODUCTNAME%\u2122"), 2u) << locale;
        EXPECT_EQ(std::count(text.begin(), text.end(), u'\u2122'), 2) << locale;
        // The six libraries the product ships with, one bullet and a tab each.
        EXPECT_EQ(occurrences(text, u"\u2022\t"), 6u) << locale;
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

} // namespace
} // namespace tvn::translator
