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

// A small repeatable random sequence, so a failing mix can be replayed.
struct Draws {
    std::uint32_t seed;
    std::uint32_t operator()() { return (seed = seed * 1103515245u + 12345u) >> 16; }
};

// Reading keeps what adding the same targets one by one, shallowest first, keeps: the
// spellings with and without a trailing "/", a blank sorting before "/", repeats (the first
// read wins) and the empty target that covers everything, in many small mixes.
TEST(TargetCollectionTest, ReadingKeepsWhatAddingOneByOneKeeps) {
    const std::u16string spellings[] = {u"",     u"/",     u"/a",   u"/a/", u"/a b",
                                        u"/a/b", u"/a/b/", u"/a//", u"/b",  u"/a/b c"};
    Draws next{12345u};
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


// What the list decides when every target is asked in list order: the first covering target
// decides, and "below" means a target strictly under the folder.
struct ScannedAnswers {
    bool included = false;
    bool includeBelow = false;
    bool excludeBelow = false;
    std::size_t outermost = 0;
};

ScannedAnswers scan(const TargetCollection& collection, const std::u16string& path) {
    ScannedAnswers answers;
    bool decided = false;
    const Target folder(path, true);
    for (const auto& target : collection.getTargets()) {
        if (!decided && target->covers(path)) {
            answers.included = target->isInclude();
            decided = true;
        }
        if (target->getPath() != path && folder.covers(target->getPath()))
            (target->isInclude() ? answers.includeBelow : answers.excludeBelow) = true;
    }
    for (const auto& target : collection.getTargets()) {
        if (!target->isInclude())
            continue;
        bool inside = false;
        for (const auto& other : collection.getTargets())
            inside = inside || (other != target && other->isInclude() && other->covers(target->getPath()));
        answers.outermost += inside ? 0 : 1;
    }
    return answers;
}

// Large lists are matched folder by folder instead of target by target; every answer must
// stay what the scan of the list gives, for every spelling (closing "/", doubled "/", a blank
// that sorts before "/", the empty target that covers everything).
TEST(TargetCollectionTest, LookingUpByFolderAnswersAsTheScanOfTheList) {
    const std::u16string spellings[] = {u"",      u"/",      u"/a",     u"/a/",   u"/a b",
                                        u"/a/b",  u"/a/b/",  u"/a//",   u"/b",    u"/a/b c",
                                        u"C:/",   u"C:/x",   u"C:/x/y", u"C:/x0", u"C:/x/y/z",
                                        u"C:/x/", u"C:/x.y", u"C:/w",   u"D:",    u"C:/x/y z"};
    Draws next{777u};
    for (int round = 0; round < 1500; ++round) {
        TargetCollection collection;
        std::vector<std::u16string> includes;
        const int count = 9 + static_cast<int>(next() % 12);
        for (int index = 0; index < count; ++index) {
            const std::u16string& path = spellings[next() % std::size(spellings)];
            if (next() % 3 == 0)
                includes.push_back(path);
            else
                collection.add(Target(path, next() % 2 == 0));
        }
        collection.addIncludes(includes);
        for (const std::u16string& path : spellings) {
            const ScannedAnswers expected = scan(collection, path);
            const std::string label = xmlText(path) + " round " + std::to_string(round);
            ASSERT_EQ(collection.isIncluded(path), expected.included) << label;
            ASSERT_EQ(collection.hasIncludeBelow(path), expected.includeBelow) << label;
            ASSERT_EQ(collection.hasExcludeBelow(path), expected.excludeBelow) << label;
            ASSERT_EQ(collection.getOutermostIncludes().size(), expected.outermost) << label;
        }
    }
}

// Adding many includes at once keeps what adding them one by one keeps, over excludes and
// includes already there.
TEST(TargetCollectionTest, AddingIncludesAtOnceKeepsWhatAddingThemOneByOneKeeps) {
    const std::u16string spellings[] = {u"",     u"/",     u"/a",   u"/a/", u"/a b",
                                        u"/a/b", u"/a/b/", u"/a//", u"/b",  u"/a/b c"};
    Draws next{4242u};
    for (int round = 0; round < 2000; ++round) {
        TargetCollection oneByOne;
        const int existing = static_cast<int>(next() % 6);
        for (int index = 0; index < existing; ++index)
            oneByOne.add(Target(spellings[next() % std::size(spellings)], next() % 2 == 0));
        TargetCollection atOnce(oneByOne);
        std::vector<std::u16string> includes;
        const int count = static_cast<int>(next() % 6);
        for (int index = 0; index < count; ++index)
            includes.push_back(spellings[next() % std::size(spellings)]);
        for (const std::u16string& path : includes)
            oneByOne.addInclude(path);
        atOnce.addIncludes(includes);
        ASSERT_EQ(paths(atOnce), paths(oneByOne)) << "round " << round;
    }
}

// Dropping many single files on the vault makes one include each. Building the rule, walking
// every file, describing each and finding the outermost folders look at a few folders per
// file, not at every target per file (which took 10^8 comparisons here).
TEST(TargetCollectionTest, ManySingleFilesAreMatchedWithoutComparingEveryTarget) {
    constexpr std::size_t kFiles = 10000;
    std::vector<std::u16string> dropped;
    for (std::size_t index = 0; index < kFiles; ++index) {
        const std::string path = "C:/drop/" + std::to_string(index % 10) + "/file" +
                                 std::to_string(index) + ".txt";
        dropped.emplace_back(path.begin(), path.end());
    }
    TargetCollection collection;
    collection.addIncludes(dropped);
    ASSERT_EQ(collection.getTargets().size(), kFiles);
    EXPECT_EQ(collection.getOutermostIncludes().size(), kFiles);
    for (const std::u16string& path : dropped) {
        ASSERT_TRUE(collection.isIncluded(path));
        ASSERT_FALSE(collection.hasIncludeBelow(path));
    }
    EXPECT_FALSE(collection.isIncluded(u"C:/drop/1/other.txt"));
    EXPECT_TRUE(collection.hasIncludeBelow(u"C:/drop/1"));
    EXPECT_LT(collection.comparisons(), 40 * kFiles);
}

} // namespace
} // namespace tvn::options
