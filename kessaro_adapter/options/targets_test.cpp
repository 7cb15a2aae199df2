#include "kessaro_adapter/options/targets.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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

std::string xmlText(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Reading keeps what adding the same targets one by one, shallowest first, keeps: the
// spellings with and without a trailing "/", a blank sorting before "/", repeats (the first
// read wins) and the empty target that covers everything, in many small mixes.
TEST(TargetCollectionTest, ReadingKeepsWhatAddingOneByOneKeeps) {
    const std::u16string spellings[] = {u"",     u"/",     u"/a",   u"/a/", u"/a b",
                                        u"/a/b", u"/a/b/", u"/a//", u"/b",  u"/a/b c"};
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int round = 0; round < 2000; ++round) {
        std::string xml = "<targets>";
        std::vector<std::pair<std::u16string, bool>> file;
        const int count = static_cast<int>(next() % 7);
        for (int index = 0; index < count; ++index) {
            const std::u16string& path = spellings[next() % std::size(spellings)];
            const bool include = next() % 2 == 0;
            file.emplace_back(path, include);
            xml += include ? "<target>" : "<target include=\"false\">";
            xml += xmlText(path) + "</target>";
        }
        xml += "</targets>";
        std::stable_sort(file.begin(), file.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        TargetCollection added;
        for (auto it = file.rbegin(); it != file.rend(); ++it)
            added.add(Target(it->first, it->second));

        TiXmlDocument document;
        document.Parse(xml.c_str());
        TargetCollection read;
        read.read(*document.RootElement());
        ASSERT_EQ(paths(read), paths(added)) << xml;
    }
}

// A profile whose rule holds thousands of folders loads in one pass (adding them one by one
// took minutes).
TEST(TargetCollectionTest, ReadsThousandsOfTargetsInOnePass) {
    std::string xml = "<targets>";
    for (int index = 0; index < 20000; ++index) {
        const std::string folder = "C:/data/" + std::to_string(index / 100) + "/" +
                                   std::to_string(index);
        xml += index % 3 == 0 ? "<target include=\"false\">" : "<target>";
        xml += folder + "</target>";
    }
    xml += "<target>C:/data</target></targets>";
    TiXmlDocument document;
    document.Parse(xml.c_str());
    TargetCollection collection;
    collection.read(*document.RootElement());
    // Only the excludes change what C:/data decides.
    EXPECT_EQ(collection.getTargets().size(), 1u + (20000 + 2) / 3);
    EXPECT_TRUE(collection.isIncluded(u"C:/data/0/1"));
    EXPECT_FALSE(collection.isIncluded(u"C:/data/0/3/x"));
    EXPECT_EQ(collection.getTargets().back()->getPath(), u"C:/data");
}

} // namespace
} // namespace tvn::options
