/*
 * Checks how a sync rule starts, reads, writes, merges filters and copies itself. Rules are built
 * from a fake target factory or from short XML texts, and the outcome is seen through the getters
 * or the written element.
 */
#include "kessaro_adapter/options/sync_rule.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::options {
namespace {

// One folder is flagged false and the other true, to show that the rule takes only the paths.
class ListedTargets : public ITargetFactory {
public:
    std::vector<Target> getDefaultTargets() override {
        return {Target(u"C:/docs", false), Target(u"C:/pics", true)};
    }
};

// Covers both ends: a factory with folders, and one that leaves the "targets" element empty while
// it is still written.
TEST(SyncRuleTest, ANewRuleIncludesTheFactoryFoldersAndWritesEmptyLists) {
    SyncRule rule(SyncRule::FILE, std::make_shared<ListedTargets>(),
                  std::make_shared<FilterFactory>(), SyncRule::LOCAL);
    EXPECT_TRUE(rule.getTargets()->isIncluded(u"C:/docs/a")); // the factory's flag is ignored
    SyncRule empty(SyncRule::MAILER, std::make_shared<EmptyTargetfactory>(),
                   std::make_shared<FilterFactory>(), SyncRule::ONLINE);
    TiXmlElement element("syncRule");
    empty.write(element);
    EXPECT_EQ(tools::normalizedXml(element),
              "<syncRule type=\"MAILER\" location=\"ONLINE\">\n    <targets />\n"
              "    <filters />\n</syncRule>\n");
}

// In the first case the lower-case type falls back to FILE although the location, once trimmed,
// matches; the second has no location and the third no valid one, so both are LOCAL.
TEST(SyncRuleTest, ReadsTrimmedAttributesWithTheirDefaults) {
    const struct {
        const char* xml;
        SyncRule::Type type;
        SyncRule::Location location;
    } cases[] = {
        {"<syncRule type=\"mailer\" location=\" ONLINE \"/>", SyncRule::FILE, SyncRule::ONLINE},
        {"<syncRule type=\" MAILER\"/>", SyncRule::MAILER, SyncRule::LOCAL},
        {"<syncRule location=\"online\"/>", SyncRule::FILE, SyncRule::LOCAL},
    };
    for (const auto& c : cases) {
        TiXmlDocument document;
        document.Parse(c.xml);
        SyncRule rule(*document.RootElement());
        EXPECT_EQ(rule.getType(), c.type) << c.xml;
        EXPECT_EQ(rule.getLocation(), c.location) << c.xml;
    }
}

// The element has filters but no targets, so the two factory folders must survive the read.
TEST(SyncRuleTest, KeepsItsTargetsWhenTheElementHasNoneAndRoundTrips) {
    SyncRule rule(SyncRule::FILE, std::make_shared<ListedTargets>(),
                  std::make_shared<FilterFactory>(), SyncRule::LOCAL);
    TiXmlDocument document;
    document.Parse("<syncRule><filters><filter type=\"MAX_SIZE\">10</filter>"
                   "<filter type=\"ODD\">x</filter></filters></syncRule>");
    rule.read(*document.RootElement());
    EXPECT_EQ(rule.getTargets()->getTargets().size(), 2u);
    // The unfamiliar type "ODD" is kept as well, so it is not lost when the rule is written.
    ASSERT_EQ(rule.getFilters().size(), 2u);

    TiXmlElement written("syncRule");
    rule.write(written);
    // Writes, reads into a new rule and writes again; equal XML means that nothing was dropped or
    // changed on the way.
    SyncRule again(written);
    TiXmlElement rewritten("syncRule");
    again.write(rewritten);
    EXPECT_TRUE(tools::isSameXml(written, rewritten));
}

// Two filters of each of two types go in, and one of each type remains, in the order in which the
// types first came.
TEST(SyncRuleTest, SetFilterMergesFiltersOfOneType) {
    SyncRule rule(SyncRule::FILE, nullptr, std::make_shared<FilterFactory>(), SyncRule::LOCAL);
    rule.setFilter(std::make_shared<IncludeExtensionFilter>(u"jpg,png"));
    rule.setFilter(std::make_shared<IncludeExtensionFilter>(u"doc"));
    auto size = std::make_shared<SmallerThanSizeFilter>();
    size->setValue(u"200");
    rule.setFilter(size);
    auto second = std::make_shared<SmallerThanSizeFilter>();
    second->setValue(u"100");
    rule.setFilter(second);
    ASSERT_EQ(rule.getFilters().size(), 2u);
    // The extension filter sorts the merged list, while the size filter keeps the plain joined
    // text.
    EXPECT_EQ(rule.getFilters()[0]->getValue(), u"doc,jpg,png");
    EXPECT_EQ(rule.getFilters()[1]->getValue(), u"200,100");
}

// Changes the copy's targets and filter, then looks at the original: sharing either object would
// make the last two checks fail.
TEST(SyncRuleTest, ACopyOwnsItsTargetsAndFilters) {
    SyncRule rule(SyncRule::FILE, std::make_shared<ListedTargets>(),
                  std::make_shared<FilterFactory>(), SyncRule::LOCAL);
    rule.setFilter(std::make_shared<IncludeExtensionFilter>(u"doc"));
    SyncRule copy(rule);
    copy.getTargets()->addExclude(u"C:/docs");
    copy.getFilters()[0]->setValue(u"pdf");
    EXPECT_TRUE(rule.getTargets()->isIncluded(u"C:/docs"));
    EXPECT_EQ(rule.getFilters()[0]->getValue(), u"doc");
}

} // namespace
} // namespace tvn::options
