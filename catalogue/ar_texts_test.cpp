/*
 * Checks the Arabic texts of the catalogue, first as stored and then after the placeholder pass.
 * The stored rows are compared with hand-typed quotations, with the English rows for untranslated
 * texts and placeholders, and with the Czech table for the set of defined ids. A scanner then
 * enforces the spacing and character rules of the stored Arabic and is itself tested on sound and
 * broken samples. The last tests use a fixture that fills in the placeholder values and look at
 * what the lookup returns and what formatting makes of it.
 */
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/test_support/language_texts.h"
#include "catalogue/test_support/text_counts.h"
#include "platform/text/format.h"
#include "catalogue/placeholders/catalogue_placeholders.h"

namespace {

using catalogue_test::CountOccurrences;
using catalogue_test::QuotedText;

// Every Arabic text the catalogue's description of the Arabic table quotes, typed from it
// once and kept apart from the data file. The stored spelling, blanks and misspellings
// included, is what the program shows.
const QuotedText kQuotedTexts[] = {
    {17, u"السابق "},
    {18, u"البحت "},
    {19, u"التالي "},
    {20, u"تحديث "},
    {24, u"تحديث "},
    {56, u"تحديث "},
    {545, u"إلغاء "},
    {560, u"لا "},
    {566, u"نعم "},
    {856, u"إنهاء "},
    {4692, u"تكبير  النافذة "},
    {8, u"سيقوم  %PRODUCTNAME% بالإغلاق  الآن. يرجى  تشغيل  %PRODUCTNAME% من  جديد."},
    {129, u"سيتم  نسخ  ملفاتك  في : %s"},
    {553, u"%d / %d غير  مقروءة."},
    {1319, u"يتوقع  أن  يستخدم  %PRODUCTNAME% بين  %d ميجابايت  و %d ميجابايت "},
    {39, u"يتعدر  على  %PRODUCTNAME% قراءة  محتوا  الملف."},
    {790, u"استلام  البريد  الإلكتروني  من :"},
};

TEST(ArabicTexts, QuotedTextsRoundTripExactly) {
    catalogue_test::ExpectQuotedTexts(ArabicCatalogueTable, kQuotedTexts);
}

// Product and service names, texts left untranslated, and the reminder window's texts
// with the weekday names.
const std::uint32_t kRowsKeptInEnglish[] = {
    7,    914,  583,  595,  1812, 1432, 4390, 4488, 1606, 49,   150,  151,  259,  289,  297,
    309,  403,  528,  529,  567,  640,  641,  642,  644,  660,  803,  817,  852,  1024, 1027,
    1031, 1110, 1152, 1587, 1536, 1537, 1538, 1539, 1540, 1541, 1542, 1543, 1544, 1545, 1552,
    1553, 1554, 1555, 1556, 1557, 1558, 1559, 1560, 1561, 1568, 1569, 1570, 1571,
};

TEST(ArabicTexts, ExactlyTheListedRowsKeepTheEnglishText) {
    // Pins the length of the list, since an id entered twice would go unnoticed in the loop below.
    ASSERT_EQ(std::size(kRowsKeptInEnglish), 58u);
    const std::vector<std::uint32_t> kept(std::begin(kRowsKeptInEnglish),
                                          std::end(kRowsKeptInEnglish));
    for (std::uint32_t id = 0; id <= 4692; ++id) {
        const std::u16string english = EnglishCatalogueTable(id);
        // Ids without an Arabic text, such as 10, have nothing to compare.
        if (ArabicCatalogueTable(id) == kUnknownCatalogueText)
            continue;
        const bool listed = std::find(kept.begin(), kept.end(), id) != kept.end();
        // Works in both directions: an English text outside the list fails, and so does a listed
        // row that has been translated. Row 1024 is listed and reads "Cut" in both tables; row 17
        // is not listed and must differ from "Back".
        EXPECT_EQ(ArabicCatalogueTable(id) == english, listed) << "id " << id;
    }
}

// Arabic and Czech were written for the same ids; English also names the places.
TEST(ArabicTexts, DefinesTheIdsOfTheCzechTableAndNoOthers) {
    // Runs a little past the highest id, 4692, where both tables must answer with the unknown
    // text.
    for (std::uint32_t id = 0; id <= 4700; ++id) {
        EXPECT_EQ(ArabicCatalogueTable(id) == kUnknownCatalogueText,
                  CzechCatalogueTable(id) == kUnknownCatalogueText)
            << "id " << id;
    }
    // 1905 is a country name in English, one of the place rows that Arabic and Czech leave
    // undefined.
    EXPECT_EQ(ArabicCatalogueTable(1905), kUnknownCatalogueText);
}

// 10 lies inside the range but has no text, 4693 is the first id past the range, and the last
// value is the largest an id can hold.
TEST(ArabicTexts, UndefinedIdsGiveTheEnglishUnknownText) {
    for (std::uint32_t id : {10u, 4693u, 4294967295u}) {
        EXPECT_EQ(ArabicCatalogueTable(id), kUnknownCatalogueText) << id;
        EXPECT_EQ(LoadArabicCatalogueString(id), kUnknownCatalogueText) << id;
    }
}

// Lists the tokens in the fixed order of the loop, not in the order of the text, so a translation
// may move a placeholder within its sentence and still compare equal. Each token appears as often
// as it occurs: row 8 gives %PRODUCTNAME% twice. A misspelt token is not counted, so the
// comparison with the English row fails.
std::vector<std::u16string> PlaceholdersIn(const std::u16string& text) {
    std::vector<std::u16string> found;
    for (const char16_t* token : {u"%PRODUCTNAME%", u"%KEYNAME%", u"%CUSTOMERNAME%",
                                  u"%DATASOURCE%", u"%TOLVANE_CONTACT_LINK%"}) {
        found.insert(found.end(), CountOccurrences(text, token), token);
    }
    return found;
}

// The pass leaves no placeholder in an Arabic text only if each text holds the
// placeholders of its English row, as often.
TEST(ArabicTexts, EveryTextHoldsThePlaceholdersOfItsEnglishRow) {
    for (std::uint32_t id = 0; id <= 4692; ++id) {
        const std::u16string english = EnglishCatalogueTable(id);
        if (ArabicCatalogueTable(id) == kUnknownCatalogueText)
            continue;
        EXPECT_EQ(PlaceholdersIn(ArabicCatalogueTable(id)), PlaceholdersIn(english)) << "id " << id;
    }
}

// The range takes in the vowel signs as well as the letters, so a word ending in a sign, as in the
// sample with the Arabic comma, is still one word. The Arabic comma and question mark lie below
// the range and the Arabic-Indic digits above it.
bool IsArabicLetter(char16_t unit) {
    return (unit >= u'\u0621' && unit <= u'\u065F') || unit == u'\u0670';
}

// A colon is missing on purpose: the stored texts put a blank between a word and its colon.
bool MayFollowArabicWord(char16_t unit) {
    return IsArabicLetter(unit) || unit == u' ' || unit == u'.' || unit == u'\u060C' ||
           unit == u'\u061F';
}

// The Arabic letter mark, the left-to-right and right-to-left marks, the embeddings and overrides,
// and the isolates. They are invisible on screen, so a stray one is hard to spot by eye.
bool IsDirectionControl(char16_t unit) {
    return unit == u'\u061C' || unit == u'\u200E' || unit == u'\u200F' ||
           (unit >= u'\u202A' && unit <= u'\u202E') || (unit >= u'\u2066' && unit <= u'\u2069');
}

// The Arabic-Indic digits and their extended forms; numbers in the stored texts use ASCII digits.
bool IsNonAsciiDigit(char16_t unit) {
    return (unit >= u'\u0660' && unit <= u'\u0669') || (unit >= u'\u06F0' && unit <= u'\u06F9');
}

// Where in the text the stored form is broken, or npos.
std::size_t FirstBreakOfStoredForm(const std::u16string& text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at];
        if (IsDirectionControl(unit) || IsNonAsciiDigit(unit))
            return at;
        if (!IsArabicLetter(unit))
            continue;
        // A text may not end on a letter: its last word needs a blank or a punctuation mark behind
        // it. Returning here also makes text[at + 1] valid for the checks below.
        if (at + 1 == text.size() || !MayFollowArabicWord(text[at + 1]))
            return at;
        // Two Arabic words are separated by two blanks. With one blank after a five-letter first
        // word, the letter at 4 sees a blank at 5 and a letter at 6, and 4 is returned. A single
        // blank before a colon, a digit or a conversion passes.
        const bool singleBlankToNextWord =
            text[at + 1] == u' ' && at + 2 < text.size() && IsArabicLetter(text[at + 2]);
        // The blank after the last word must be single. In a text of 16 units whose last letter is
        // at 13, blanks at 14 and 15 are a break.
        const bool twoBlanksAtTheEnd =
            text[at + 1] == u' ' && at + 3 == text.size() && text[at + 2] == u' ';
        if (singleBlankToNextWord || twoBlanksAtTheEnd)
            return at;
    }
    return std::u16string::npos;
}

TEST(ArabicTexts, EveryTextKeepsTheStoredForm) {
    // No id needs skipping: the unknown text and the rows kept in English hold no Arabic letter,
    // so the spacing rules do not apply to them.
    for (std::uint32_t id = 0; id <= 4692; ++id) {
        const std::u16string text = ArabicCatalogueTable(id);
        const std::size_t at = FirstBreakOfStoredForm(text);
        EXPECT_EQ(at, std::u16string::npos)
            << "id " << id << " at " << at << ": "
            << ::testing::PrintToString(text.substr(at == std::u16string::npos ? 0 : at, 12));
    }
}

// Guards the scanner itself: without the broken samples, a check that accepted everything would
// let the test above pass.
TEST(ArabicTexts, StoredFormCheckCatchesTheBreaksItLooksFor) {
    const struct {
        std::u16string text;
        bool sound;
    } cases[] = {
        {u"تكبير  النافذة ", true},
        {u"سيتم  نسخ  ملفاتك  في : %s", true},
        {u"عذراً، تعذر  الإرسال.", true},
        {u"تكبير النافذة ", false},   // one blank between two words
        {u"تكبير  النافذة", false},   // last word without its blank
        {u"تكبير  النافذة  ", false}, // two blanks at the end
        {u"في: %s", false},           // colon straight after a word
        {u"\u200Fتكبير ", false},     // direction mark
        {u"\u0661\u0662 ", false},    // Arabic-Indic digits
    };
    for (const auto& each : cases) {
        EXPECT_EQ(FirstBreakOfStoredForm(each.text) == std::u16string::npos, each.sound)
            << ::testing::PrintToString(each.text);
    }
}

using ArabicPlaceholderPass = catalogue_test::FilledPlaceholders;

// Row 8 holds the product name twice among double blanks, row 17 ends in a blank that must
// survive, and row 7 is nothing but a placeholder.
TEST_F(ArabicPlaceholderPass, ReplacesEveryPlaceholderAndKeepsTheBlanks) {
    const struct {
        std::uint32_t id;
        std::u16string text;
    } cases[] = {
        {8, u"سيقوم  Tessaro Sync بالإغلاق  الآن. يرجى  تشغيل  Tessaro Sync من  جديد."},
        {17, u"السابق "},
        {1024, u"Cut"},
        {1027, u"Explore"},
        {1031, u"Rename"},
        {1110, u"Paste"},
        {7, u"Tessaro Sync"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(LoadArabicCatalogueString(each.id), each.text) << each.id;
    }
}

TEST_F(ArabicPlaceholderPass, LeavesNoPlaceholderInAnyText) {
    for (std::uint32_t id = 0; id <= 4692; ++id) {
        // The pass skips tokens whose bit is not set in the entry, so a wrong bit in the generated
        // table would leave its token visible here.
        EXPECT_TRUE(PlaceholdersIn(LoadArabicCatalogueString(id)).empty()) << "id " << id;
    }
}

TEST_F(ArabicPlaceholderPass, RegisteredMarkStaysBehindTheMailProgram) {
    const std::u16string text = LoadArabicCatalogueString(97);

    // The mark belongs to the stored text, directly behind the placeholder, and the value is put
    // in front of it. The English row also names the program four times.
    EXPECT_EQ(CountOccurrences(text, u"Outlook\u00AE"), 4u);
    EXPECT_NE(text.find(u"Tessaro Sync"), std::u16string::npos);
}

TEST_F(ArabicPlaceholderPass, FormattingFillsTheConversionsInTheEnglishOrder) {
    const std::u16string receiving = LoadArabicCatalogueString(790);
    const std::u16string estimate = LoadArabicCatalogueString(1319);
    const std::u16string unread = LoadArabicCatalogueString(553);

    // This Arabic row has no conversions, unlike the English one, so the arguments a caller passes
    // for both languages must be ignored without harm to the text. Row 39 below is the same case.
    EXPECT_EQ(platform::Format(receiving, u"pop.example.org", 42),
              u"استلام  البريد  الإلكتروني  من :");
    EXPECT_EQ(platform::Format(LoadArabicCatalogueString(39), u"2007"),
              u"يتعدر  على  Tessaro Sync قراءة  محتوا  الملف.");
    // Arguments are filled by position, so the lower bound has to come first in the Arabic
    // sentence too.
    EXPECT_EQ(platform::Format(estimate, 10, 20),
              u"يتوقع  أن  يستخدم  Tessaro Sync بين  10 ميجابايت  و 20 ميجابايت ");
    EXPECT_EQ(platform::Format(unread, 3, 7), u"3 / 7 غير  مقروءة.");
}

} // namespace
