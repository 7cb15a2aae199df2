/*
 * Checks the catalogue across all its languages, driven by one list that pairs each language with
 * its stored table and its lookup. Range tests cover defined ids, gaps and ids past the end; a
 * fixture with known placeholder values then tests the replacement pass on real rows and on a
 * small table built by hand. The last part reads the data files with its own small parser and
 * compares every generated table with them in both directions, so that missing, altered and
 * surplus texts all show.
 */
#include "catalogue/catalogue.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include "catalogue/catalogue_table.h"
#include "platform/text/encoding.h"
#include "platform/text/format.h"
#include "catalogue/placeholders/catalogue_placeholders.h"
#include "testing/files/source_path.h"
#include "testing/files/temporary_folder.h"

namespace {

using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::SourcePath;
using Lookup = std::u16string (*)(std::uint32_t, std::int32_t);

// One row of the list below. A call through a function pointer cannot use the default argument of
// the declaration, which is why the tests pass the second argument as 0.
struct Language {
    const char* name;
    Lookup table;
    Lookup lookup;
};

// The name is also the stem of the language's data file, so it must match the file name exactly. A
// language left out of this list is not covered by the tests that loop over it.
const Language kLanguages[] = {
    {"en", EnglishCatalogueTable, LoadEnglishCatalogueString},
    {"ar", ArabicCatalogueTable, LoadArabicCatalogueString},
    {"cs", CzechCatalogueTable, LoadCzechCatalogueString},
    {"da", GetRawCatalogueText_da, GetCatalogueText_da},
    {"nl", GetRawCatalogueText_nl, GetCatalogueText_nl},
    {"fr", GetRawCatalogueText_fr, GetCatalogueText_fr},
    {"de", GetRawCatalogueText_de, GetCatalogueText_de},
    {"it", GetRawCatalogueText_it, GetCatalogueText_it},
    {"ja", GetRawCatalogueText_ja, GetCatalogueText_ja},
    {"ko", GetRawCatalogueText_ko, GetCatalogueText_ko},
    {"no", GetRawCatalogueText_no, GetCatalogueText_no},
    {"pl", LoadPolishRawString, LoadPolishString},
    {"pt", LoadPortugueseRawString, LoadPortugueseString},
    {"ru", LoadRussianRawString, LoadRussianString},
    {"zh_CN", LoadChineseSimplifiedRawString, LoadChineseSimplifiedString},
    {"es", GetRawCatalogueText_es, GetCatalogueText_es},
    {"sv", GetRawCatalogueText_sv, GetCatalogueText_sv},
    {"zh_TW", GetRawCatalogueText_zh_TW, GetCatalogueText_zh_TW},
    {"tr", GetRawCatalogueText_tr, GetCatalogueText_tr},
};

// The unknown text is spelled out here instead of using the constant, so a change to the constant
// shows. None of these rows holds a placeholder, so the table and the lookup must agree.
TEST(CatalogueLookup, EnglishIdsAtTheEdgesOfTheRange) {
    const struct {
        std::uint32_t id;
        std::u16string text;
    } cases[] = {
        {4692, u"Maximize Window"},       {4693, u"UNKNOWN STRING"},
        {4294967295u, u"UNKNOWN STRING"}, {1905, u"Afghanistan"},
        {10, u"UNKNOWN STRING"},          {15, u"UNKNOWN STRING"},
        {26, u"UNKNOWN STRING"},          {4250, u"UNKNOWN STRING"},
        {0x000A, u"UNKNOWN STRING"},      {17, u"Back"},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(EnglishCatalogueTable(each.id), each.text) << each.id;
        EXPECT_EQ(LoadEnglishCatalogueString(each.id), each.text) << each.id;
    }
}

TEST(CatalogueLookup, EveryLanguageAnswersUnknownAboveTheRangeAndDefinesTheHighestId) {
    for (const Language& language : kLanguages) {
        // The slot array ends at 4692. Without the bounds test these ids would index past it, 4693
        // by a single element.
        for (std::uint32_t id : {4693u, 5000u, 0x2000u, 4294967295u}) {
            EXPECT_EQ(language.table(id, 0), kUnknownCatalogueText) << language.name << " " << id;
            EXPECT_EQ(language.lookup(id, 0), kUnknownCatalogueText) << language.name << " " << id;
        }
        EXPECT_EQ(language.table(10, 0), kUnknownCatalogueText) << language.name;
        EXPECT_NE(language.table(4692, 0), kUnknownCatalogueText) << language.name;
    }
}

// Every other language copies English texts by id, so English defines every catalogue id.
TEST(CatalogueLookup, EnglishDefinesEveryCatalogueIdAndNothingElse) {
    int defined = 0;
    for (std::uint32_t id = 0; id <= catalogue_detail::kHighestId; ++id) {
        if (EnglishCatalogueTable(id) != kUnknownCatalogueText)
            ++defined;
    }

    // The exact number of English rows; it has to be updated whenever a row is added to or removed
    // from the English data.
    EXPECT_EQ(defined, 1255);
    for (std::uint32_t id : {0u, 1u, 112u, 886u, 887u, 888u, 1620u, 1632u, 1845u, 4465u, 4481u,
                             4645u, 4676u, 4677u, 4689u, 4228u, 4665u}) {
        EXPECT_NE(EnglishCatalogueTable(id), kUnknownCatalogueText) << id;
    }
}

// Texts are returned by value, so writing into one must not reach the constants behind the next
// lookup.
TEST(CatalogueLookup, ReturnedTextIsTheCallersOwnCopy) {
    std::u16string first = EnglishCatalogueTable(17);
    first[0] = u'X';

    EXPECT_EQ(EnglishCatalogueTable(17), u"Back");
}

// SetUp runs before each test of the fixture, so a value changed in one test is set back for the
// next. The arguments are customer, product, data source and key, which is not the order in which
// the pass replaces them.
class PlaceholderPass : public testing::Test {
protected:
    void SetUp() override {
        SetCataloguePlaceholderValues(u"Brightel", u"Tessaro Sync", u"Outlook", u"Key Drive");
    }
};

TEST_F(PlaceholderPass, ReplacesEveryOccurrenceOfEveryToken) {
    // Besides rows with one or several tokens, the list has texts the pass must leave alone: a %s
    // for the caller, a lone percent sign, and blanks at the start or end.
    const struct {
        std::uint32_t id;
        std::u16string text;
    } cases[] = {
        {7, u"Tessaro Sync"},
        {8, u"Tessaro Sync will now close. \r\nPlease restart Tessaro Sync"},
        {97, u"Tessaro Sync could not connect to Outlook\u00AE. \r\n\r\nPlease check if "
             u"Outlook\u00AE is installed on "
             u"your PC and is set to be your default email program. \r\n\r\nTo set Outlook\u00AE "
             u"to be your default "
             u"email program, please launch Internet Explorer, click on Tools / Internet Options / "
             u"Programs and "
             u"select Outlook\u00AE in the 'Email' section."},
        {73, u"Tessaro Sync\u2122 encountered a problem accessing its database.\r\n\r\nYour "
             u"Brightel Key Drive may be "
             u"full or unplugged."},
        {9, u"Sorry, this attachment cannot be open because  \t Tessaro Sync failed to synchronize "
            u"it from Outlook\u00AE."},
        {129, u"Your files will be copied in : %s"},
        {821, u"% Complete"},
        {632, u" in your Drafts folder"},
        {1426, u"Sending email to "},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(LoadEnglishCatalogueString(each.id), each.text) << each.id;
    }
}

// Only the token itself is removed. The blanks on either side of the key's name both stay, which
// gives two in a row before "may".
TEST_F(PlaceholderPass, EmptyValueLeavesTheBlanksAroundIt) {
    SetCataloguePlaceholderValues(u"Brightel", u"Tessaro Sync", u"Outlook", u"");

    EXPECT_EQ(LoadEnglishCatalogueString(73), u"Tessaro Sync\u2122 encountered a problem accessing "
                                              u"its database.\r\n\r\nYour Brightel  may be full or "
                                              u"unplugged.");
}

TEST_F(PlaceholderPass, ChangedValueShowsInTheNextText) {
    EXPECT_EQ(LoadEnglishCatalogueString(1109), u"Outlook Options");

    // Changes one value and leaves the others. The lookup reads the values on every call, so the
    // next text shows it, while the stored row below keeps its token.
    SetDataSourceName(u"Windows Mail");

    EXPECT_EQ(LoadEnglishCatalogueString(1109), u"Windows Mail Options");
    EXPECT_EQ(EnglishCatalogueTable(1109), u"%DATASOURCE% Options");
}

TEST_F(PlaceholderPass, FormattedAfterThePassTheCallerFillsTheConversions) {
    const std::u16string receiving = LoadEnglishCatalogueString(790);
    const std::u16string estimate = LoadEnglishCatalogueString(1319);

    // The stored row writes the percent sign as %%. The pass leaves that alone and formatting
    // turns it into the single sign after 42.
    EXPECT_EQ(platform::Format(receiving, u"pop.example.org", 42),
              u"Receiving emails from : pop.example.org 42%.");
    EXPECT_EQ(platform::Format(estimate, 10, 20),
              u"Tessaro Sync is expected to use between 10 MB and 20 MB");
}

// The pass over a table made here, for the cases the stored texts do not show.
TEST_F(PlaceholderPass, ReplacesOnlyExactTokensAndNeverRescansAValue) {
    // The product value contains its own token. A pass that searched its own output again would
    // never finish or would repeat " Pro".
    SetCataloguePlaceholderValues(u"", u"%PRODUCTNAME% Pro", u"Outlook", u"");
    // The lengths are counted by hand and must match the literals: 13 + 5 + 13 = 31 and 2 * 13 =
    // 26. Bit 0 in the last field stands for the first token of the pass, %PRODUCTNAME%.
    const catalogue_detail::CatalogueEntry entries[] = {
        {u"%productname% and %PRODUCTNAME%", 31, 0x01},
        {u"%PRODUCTNAME%%PRODUCTNAME%", 26, 0x01},
    };
    // Slots hold the entry's index plus one, so 1 means entries[0] and 2 means entries[1]. Slot 1
    // stays 0, which makes id 1 an id without text.
    std::uint16_t slots[catalogue_detail::kSlotCount] = {};
    slots[0] = 1;
    slots[2] = 2;
    const catalogue_detail::CatalogueTable table{slots, entries};

    // The lower-case token is not a match and stays. The other becomes the value, whose own token
    // is left as it is.
    EXPECT_EQ(catalogue_detail::TextWithPlaceholders(table, 0),
              u"%productname% and %PRODUCTNAME% Pro");
    EXPECT_EQ(catalogue_detail::TextWithPlaceholders(table, 2),
              u"%PRODUCTNAME% Pro%PRODUCTNAME% Pro");
    EXPECT_EQ(catalogue_detail::TextWithPlaceholders(table, 1), kUnknownCatalogueText);
}

// Every generated table, read back through its lookup, holds exactly the texts of its data
// file: a slip in how the generator spells a text in C++ (a backslash, a quote, a control
// character, a run of question marks) shows here as a difference.
std::uint32_t ParseId(std::string_view field) {
    std::uint32_t id = 0;
    const bool hex = field.starts_with("0x");
    // from_chars does not accept a 0x prefix, even in base 16, so it is stepped over: "0x0011" is
    // read as 17. A field without digits leaves the id at 0.
    const char* first = field.data() + (hex ? 2 : 0);
    std::from_chars(first, field.data() + field.size(), id, hex ? 16 : 10);
    return id;
}

// The written form of the data files: \r \n \t \\ and \s for a blank.
std::string Unescape(std::string_view field) {
    std::string text;
    for (std::size_t at = 0; at < field.size(); ++at) {
        // A backslash at the very end has no code behind it and is kept as it stands.
        if (field[at] != '\\' || at + 1 == field.size()) {
            text += field[at];
            continue;
        }
        // Moving past the code here keeps it from being read again: two backslashes followed by n
        // give one backslash and an n, not a line break.
        const char code = field[++at];
        text += code == 'r' ? '\r' : code == 'n' ? '\n' : code == 't' ? '\t' : code == 's' ? ' ' : code;
    }
    return text;
}

// The file name uses the decimal id even if the data file writes it in hex: a row 0x0011 has its
// text in 17.txt.
std::string Document(const std::string& stem, std::uint32_t id) {
    return tvn::testfiles::ReadSourceTextWithWindowsLineBreaks("catalogue/data/docs/" + stem + "/" +
                                                               std::to_string(id) + ".txt");
}

// id -> text, "=en" left as it stands for the caller to resolve.
std::map<std::uint32_t, std::string> ReadDataFile(const std::string& stem) {
    std::map<std::uint32_t, std::string> texts;
    std::istringstream lines(ReadWholeFile(SourcePath("catalogue/data/" + stem + ".cat")));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t tab = line.find('\t');
        // Blank lines, comments and lines without a tab carry no text. Only the first tab
        // separates; a later one stays part of the text.
        if (line.empty() || line.starts_with('#') || tab == std::string::npos)
            continue;
        const std::uint32_t id = ParseId(std::string_view(line).substr(0, tab));
        const std::string field = line.substr(tab + 1);
        // The markers count only if they are the whole field. If an id occurs twice, the later
        // line wins.
        texts[id] = field == "@doc" ? Document(stem, id) : field == "=en" ? field : Unescape(field);
    }
    return texts;
}

TEST(GeneratedTables, HoldExactlyTheTextsOfTheirDataFiles) {
    const std::map<std::uint32_t, std::string> english = ReadDataFile("en");
    for (const Language& language : kLanguages) {
        const std::map<std::uint32_t, std::string> texts = ReadDataFile(language.name);
        // An empty result would mean the file was not read as expected. Stopping here gives one
        // clear message instead of a failure for every defined id.
        ASSERT_FALSE(texts.empty()) << language.name;
        for (const auto& [id, written] : texts) {
            // at() throws if a row refers to an English text that does not exist, so such a
            // reference fails the test.
            const std::string& expected = written == "=en" ? english.at(id) : written;
            EXPECT_EQ(language.table(id, 0), platform::Utf8ToUtf16(expected)) << language.name << " " << id;
        }
        // The loop above sees only ids in the data file. This one finds texts the generated table
        // has beyond them.
        for (std::uint32_t id = 0; id <= catalogue_detail::kHighestId; ++id) {
            if (!texts.contains(id)) {
                EXPECT_EQ(language.table(id, 0), kUnknownCatalogueText) << language.name << " " << id;
            }
        }
    }
}

} // namespace
