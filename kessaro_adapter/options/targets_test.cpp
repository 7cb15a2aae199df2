#include "kessaro_adapter/options/targets.h"

#include <gtest/gtest.h>

#include <tinyxml.h>

#include "kessaro_adapter/tools/xml_helpers.h"

namespace tvn::options {
namespace {

std::vector<std::u16string> paths(const TargetCollection& collection) {
    std::vector<std::u16string> result;
    for (const auto& target : collection.getTargets())
        result.push_back((target->isInclude() ? u"+" : u"-") + target->getPath());
    return result;
}

TEST(TargetTest, CoversItsFolderAndWhatLiesBelowOnly) {
    const struct {
        std::u16string target;
        std::u16string path;
        bool covered;
    } cases[] = {
        {u"C:/a", u"C:/a", true},      {u"C:/a", u"C:/a/x/y", true}, {u"C:/a", u"C:/ab", false},
        {u"C:/a/", u"C:/a", true},     {u"C:/a", u"C:/a/", true},    {u"C:/a/b", u"C:/a", false},
        {u"", u"C:/anything", true},   {u"C:/a", u"", false},        {u"C:/A", u"C:/a", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Target(c.target, true).covers(c.path), c.covered)
            << std::string(c.target.begin(), c.target.end()) << " / "
            << std::string(c.path.begin(), c.path.end());
    }
}

// Each row adds targets in order, then asks about one path.
TEST(TargetCollectionTest, DecidesInclusionAndWhatLiesBelow) {
    struct Add {
        std::u16string path;
        bool include;
    };
    const struct {
        std::vector<Add> adds;
        std::u16string path;
        bool included;
        bool includeBelow;
        bool excludeBelow;
    } cases[] = {
        {{}, u"C:/a", false, false, false},
        {{{u"C:/a", true}}, u"C:/a", true, false, false},
        {{{u"C:/a", true}, {u"C:/a/b", false}}, u"C:/a/x", true, false, false},
        {{{u"C:/a", true}, {u"C:/a/b", false}}, u"C:/a/b/y", false, false, false},
        {{{u"C:/a", true}, {u"C:/a/b", false}}, u"C:/ab", false, false, false},
        {{{u"C:/a", true}, {u"C:/a/b", false}}, u"C:/a", true, false, true},
        {{{u"C:/a", true}, {u"C:/a/b", false}}, u"C:/", false, true, true},
        {{{u"C:/a", true}, {u"C:/a/b", false}, {u"C:/a/b/c", true}}, u"C:/a/b", false, true, false},
        {{{u"C:/a", true}, {u"C:/a/b", false}, {u"C:/a", true}}, u"C:/a/b/y", true, false, false},
        {{{u"C:/x", false}}, u"C:/x", false, false, false},
    };
    for (const auto& c : cases) {
        TargetCollection collection;
        for (const Add& add : c.adds)
            collection.add(Target(add.path, add.include));
        const std::string label(c.path.begin(), c.path.end());
        EXPECT_EQ(collection.isIncluded(c.path), c.included) << label;
        EXPECT_EQ(collection.hasIncludeBelow(c.path), c.includeBelow) << label;
        EXPECT_EQ(collection.hasExcludeBelow(c.path), c.excludeBelow) << label;
    }
}

TEST(TargetCollectionTest, NormalisesToTheTargetsThatDecideSomething) {
    TargetCollection collection;
    collection.addInclude(u"C:/a");
    collection.addExclude(u"C:/a/b");
    EXPECT_EQ(paths(collection), (std::vector<std::u16string>{u"-C:/a/b", u"+C:/a"}));

    collection.addInclude(u"C:/a"); // overrides the exclusion below it
    EXPECT_EQ(paths(collection), (std::vector<std::u16string>{u"+C:/a"}));

    collection.addInclude(u"C:/a/c"); // repeats what C:/a decides
    collection.addInclude(u"C:/a");
    EXPECT_EQ(paths(collection), (std::vector<std::u16string>{u"+C:/a"}));

    TargetCollection excludesOnly;
    excludesOnly.addExclude(u"C:/x");
    EXPECT_TRUE(excludesOnly.getTargets().empty());
}

TEST(TargetCollectionTest, WritesAscendingAndReadsBackTheSameTargets) {
    TargetCollection collection;
    collection.addInclude(u"C:/b");
    collection.addInclude(u"C:/a");
    collection.addExclude(u"C:/a/x");
    TiXmlElement element("targets");
    collection.write(element);
    EXPECT_EQ(tools::normalizedXml(element),
              "<targets>\n    <target>C:/a</target>\n    <target include=\"false\">C:/a/x</target>\n"
              "    <target>C:/b</target>\n</targets>\n");

    TargetCollection read;
    read.read(element);
    EXPECT_EQ(paths(read), paths(collection));
    EXPECT_EQ(read.getIncludes().size(), 2u);
    EXPECT_EQ(read.getExcludes().size(), 1u);
}

TEST(TargetCollectionTest, ReadsTrimmedPathsAndOnlyAnExactTrueAsInclude) {
    TiXmlDocument document;
    document.Parse("<targets><target>  C:/a  </target><target include=\"no\">C:/a/b</target>"
                   "<target include=\"TRUE\">C:/c</target></targets>");
    TargetCollection collection;
    collection.read(*document.RootElement());
    // "no" and "TRUE" both read as excludes; C:/c has no include above it and goes.
    EXPECT_EQ(paths(collection), (std::vector<std::u16string>{u"-C:/a/b", u"+C:/a"}));
}

} // namespace
} // namespace tvn::options
