/*
 * Checks the filters through the factory, as a rule would use them. One table runs accept over
 * many attribute maps and compares a three-way outcome; the remaining tests cover list splitting,
 * the factory's names and the XML round trip. The helpers build leaf maps, dates relative to today
 * and ready filters.
 */
#include "kessaro_adapter/options/file_filters.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <tinyxml.h>

#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::options {
namespace {

// Throwing is an outcome of its own, so a filter that should refuse a file cannot satisfy its row
// by failing, nor the other way round.
enum class Outcome { Accepted, Refused, Throws };

// Sets "leaf" last, so it wins over a "leaf" in the list. Rows that need a folder or an odd leaf
// value write their map out instead.
dao::FileAttributeMap leaf(std::initializer_list<std::pair<const std::u16string, std::u16string>>
                               attributes) {
    dao::FileAttributeMap map(attributes);
    map[u"leaf"] = u"true";
    return map;
}

std::u16string daysAgo(int days) {
    // Uses the local day, as the relative filter does; a negative count gives a future date, so -3
    // is three days ahead.
    const auto date = boost::gregorian::day_clock::local_day() - boost::gregorian::days(days);
    // The ISO text is YYYYMMDD, and the filter ignores what follows the eighth character. The
    // added time shows that a full timestamp is accepted.
    const std::string text = boost::gregorian::to_iso_string(date) + "T120000";
    return std::u16string(text.begin(), text.end());
}

Outcome outcome(const IFilter& filter, const dao::FileAttributeMap& attributes) {
    try {
        return filter.accept(attributes) ? Outcome::Accepted : Outcome::Refused;
    } catch (const std::exception&) {
        return Outcome::Throws;
    }
}

// An unrecognised type still gives a filter here, so the "unknown" row runs UnknownFilter with the
// value "x".
std::shared_ptr<IFilter> made(const std::string& type, const std::u16string& value) {
    std::shared_ptr<IFilter> filter = FilterFactory().createFilter(type);
    filter->setValue(value);
    return filter;
}

// Several rows prove more than their verdict. "folder/size" passes with the limit "abc" because a
// folder returns before the limit is parsed. "leaf substring" is refused, which shows that
// "xtruex" counts as a leaf, as a folder would pass. "merged" refuses 150 because only the 100 of
// "100,200" is read. "age padded" passes a file 400 days old because " 30" is no number for the
// cast; read as 30, it would refuse the file.
TEST(FileFilterTest, AcceptsRefusesOrThrowsAsEachTestSays) {
    const struct {
        const char* label;
        std::shared_ptr<IFilter> filter;
        dao::FileAttributeMap attributes;
        Outcome expected;
    } cases[] = {
        // Folders pass every filter, an empty extension list included.
        {"folder/size", made("MAX_SIZE", u"abc"), {{u"size", u"5"}}, Outcome::Accepted},
        {"folder/ext", made("EXTENSION", u""), {{u"leaf", u"false"}}, Outcome::Accepted},
        {"leaf substring", made("EXTENSION", u"doc"),
         {{u"leaf", u"xtruex"}, {u"name", u"a.pdf"}}, Outcome::Refused},
        // Size: strictly lower than the limit, 64-bit, first number of a merged value.
        {"size 99", made("MAX_SIZE", u"100"), leaf({{u"size", u"99"}}), Outcome::Accepted},
        {"size 100", made("MAX_SIZE", u"100"), leaf({{u"size", u"100"}}), Outcome::Refused},
        {"no size", made("MAX_SIZE", u"100"), leaf({}), Outcome::Accepted},
        {"large", made("MAX_SIZE", u"5000000000"), leaf({{u"size", u"3000000000"}}),
         Outcome::Accepted},
        {"merged", made("MAX_SIZE", u"100,200"), leaf({{u"size", u"150"}}), Outcome::Refused},
        {"bad limit", made("MAX_SIZE", u"abc"), leaf({{u"size", u"1"}}), Outcome::Throws},
        {"empty limit", made("MAX_SIZE", u""), leaf({{u"size", u"1"}}), Outcome::Throws},
        // Extensions: any case, blanks kept, last dot only.
        {"Doc", made("EXTENSION", u"*.DOC"), leaf({{u"name", u"Letter.Doc"}}), Outcome::Accepted},
        {"docx", made("EXTENSION", u"*.DOC"), leaf({{u"name", u"Letter.docx"}}), Outcome::Refused},
        {"no dot", made("EXTENSION", u"*.DOC"), leaf({{u"name", u"README"}}), Outcome::Refused},
        {"trailing dot", made("EXTENSION", u"doc"), leaf({{u"name", u"a."}}), Outcome::Refused},
        {"no name", made("EXTENSION", u"doc"), leaf({}), Outcome::Refused},
        {"empty list", made("EXTENSION", u""), leaf({{u"name", u"a.doc"}}), Outcome::Refused},
        {"blank kept jpg", made("EXTENSION", u"jpg, png"), leaf({{u"name", u"report.jpg"}}),
         Outcome::Accepted},
        {"blank kept png", made("EXTENSION", u"jpg, png"), leaf({{u"name", u"photo.png"}}),
         Outcome::Refused},
        {"tar.gz", made("EXTENSION", u"tar.gz"), leaf({{u"name", u"a.gz"}}), Outcome::Accepted},
        // Relative age in calendar days; texts that are no numbers let the file pass.
        {"30 days", made("MAX_AGE", u"30"), leaf({{u"lastModification", daysAgo(30)}}),
         Outcome::Accepted},
        {"31 days", made("MAX_AGE", u"30"), leaf({{u"lastModification", daysAgo(31)}}),
         Outcome::Refused},
        {"future", made("MAX_AGE", u"0"), leaf({{u"lastModification", daysAgo(-3)}}),
         Outcome::Accepted},
        {"age nan", made("MAX_AGE", u"thirty"), leaf({{u"lastModification", daysAgo(400)}}),
         Outcome::Accepted},
        {"age padded", made("MAX_AGE", u" 30"), leaf({{u"lastModification", daysAgo(400)}}),
         Outcome::Accepted},
        {"no date", made("MAX_AGE", u"1"), leaf({}), Outcome::Accepted},
        // Absolute date: on or after the day; impossible dates throw.
        {"same day", made("MIN_DATE", u"20090315"), leaf({{u"lastModification", u"20090315T000000"}}),
         Outcome::Accepted},
        {"day before", made("MIN_DATE", u"20090315"),
         leaf({{u"lastModification", u"20090314T235959"}}), Outcome::Refused},
        {"year only", made("MIN_DATE", u"20090315"), leaf({{u"lastModification", u"2009"}}),
         Outcome::Throws},
        {"month 13", made("MIN_DATE", u"20091315"), leaf({{u"lastModification", u"20090315"}}),
         Outcome::Throws},
        {"empty min date", made("MIN_DATE", u""), leaf({{u"lastModification", u"20090315"}}),
         Outcome::Throws},
        {"date nan", made("MIN_DATE", u"2009ab15"), leaf({{u"lastModification", u"20090315"}}),
         Outcome::Accepted},
        {"unknown", made("whatever", u"x"), leaf({{u"size", u"1"}}), Outcome::Accepted},
    };
    // EXPECT_EQ lets the loop go on after a failed row, and the label tells which row it was.
    for (const auto& c : cases)
        EXPECT_EQ(outcome(*c.filter, c.attributes), c.expected) << c.label;
}

TEST(FileFilterTest, ExtensionListsSplitLowerAndSort) {
    // The set drops the second "png" and sorts the rest.
    EXPECT_EQ(IncludeExtensionFilter(u"png,jpg,png").getValue(), u"jpg,png");
    // The star and dot of each pattern are separators too, so only the bare lower-case extensions
    // remain.
    EXPECT_EQ(IncludeExtensionFilter(u"*.JPG;*.png").getValue(), u"jpg,png");
    EXPECT_EQ(IncludeExtensionFilter(u"a-b|c").getExtensions(),
              (std::vector<std::u16string>{u"a", u"b", u"c"}));
}

TEST(FileFilterTest, FactoryKnowsFourExactNames) {
    FilterFactory factory;
    EXPECT_EQ(factory.createFilter("MAX_SIZE")->getType(), "MAX_SIZE");
    EXPECT_EQ(factory.createFilter("MIN_DATE")->getType(), "MIN_DATE");
    EXPECT_EQ(factory.createFilter("MAX_AGE")->getType(), "MAX_AGE");
    EXPECT_EQ(factory.createFilter("EXTENSION")->getType(), "EXTENSION");
    // Names are compared exactly, so the lower-case spelling gets the filter that passes
    // everything.
    EXPECT_NE(std::dynamic_pointer_cast<UnknownFilter>(factory.createFilter("extension")), nullptr);
    // An empty name also falls through to UnknownFilter, whose value is "NOP" before anything is
    // set.
    EXPECT_EQ(factory.createFilter("")->getValue(), u"NOP");
}

TEST(FileFilterTest, UnknownTypesWriteBackWhatTheyRead) {
    TiXmlDocument document;
    // The blanks around the type and the text are there to be trimmed by read; the expected output
    // has neither.
    document.Parse("<filter type=\" FUTURE \"> some value </filter>");
    // The name only selects the class. The "FUTURE" written later comes from the element, since a
    // new UnknownFilter calls itself "NOP".
    std::shared_ptr<IFilter> filter = FilterFactory().createFilter("FUTURE");
    filter->read(*document.RootElement());
    // The caller supplies the element and its tag name; write adds only the type attribute and the
    // text.
    TiXmlElement written("filter");
    filter->write(written);
    EXPECT_EQ(tools::normalizedXml(written), "<filter type=\"FUTURE\">some value</filter>\n");
}

} // namespace
} // namespace tvn::options
