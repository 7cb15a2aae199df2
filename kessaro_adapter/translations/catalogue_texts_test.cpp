// The translated catalogues against the product's own texts: rows given word for word come
// back unchanged through data, generated code and translate.
#include "kessaro_adapter/translations/translator.h"
#include "kessaro_adapter/translations/translator_factory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>


namespace tvn::translator {
namespace {

struct QuotedRow {
    std::vector<std::u16string> locales;
    std::u16string key;
    std::u16string text;
};

const std::vector<QuotedRow>& quotedRows() {
    static const std::vector<QuotedRow> rows = {
#include "kessaro_adapter/translations/quoted_rows_test_table.inc"
    };
    return rows;
}

// The catalogues whose every row is written, as the build lists them.
std::vector<std::string> finishedLocales() {
    std::vector<std::string> locales;
    std::istringstream list(TVN_FINISHED_CATALOGUES);
    for (std::string locale; list >> locale;)
        locales.push_back(locale);
    return locales;
}

std::string narrowKey(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

std::shared_ptr<ITranslator> catalogueOf(const std::u16string& locale) {
    return TranslatorFactory().create(locale, {});
}

TEST(CatalogueTextsTest, QuotedRowsComeBackExactly) {
    std::size_t checked = 0;
    for (const QuotedRow& row : quotedRows()) {
        for (const std::u16string& locale : row.locales) {
            auto translator = catalogueOf(locale);
            EXPECT_EQ(translator->translate(row.key), row.text)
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
    }
}

} // namespace
} // namespace tvn::translator
