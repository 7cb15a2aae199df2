#include "kessaro_crawler/crawler/path_node_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <iterator>
#include <memory>
#include <numeric>
#include <random>
#include <set>
#include <string>

namespace tvn::crawler {
namespace {

using PathParts = std::vector<std::u16string>;

TEST(PathNodeTree, SplitPathGivesDrivesServersAndFolders) {
    struct Case {
        std::u16string path;
        PathParts parts;
    } cases[] = {
        {u"", {}},
        {u"C:\\Users\\x\\", {u"C:", u"Users", u"x"}},
        {u"\\C:\\a", {u"C:", u"a"}},
        {u"C:\\a\\\\b", {u"C:", u"a", u"b"}},
        {u"\\\\server\\share\\folder", {u"\\\\server", u"share", u"folder"}},
        {u"\\\\server", {u"\\\\server"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path.begin(), c.path.end()));
        EXPECT_EQ(PathNode::SplitPath(c.path), c.parts);
    }
}

TEST(PathNodeTree, InsertBuildsDirectoriesAndAFileWithFullPath) {
    PathNodeDirectory root;
    PathNodeFactoryConcrete factory;
    PathNode* file = PathNode::InsertPath(&root, u"C:\\a\\b\\c.doc", factory);
    ASSERT_NE(file->AsFile(), nullptr);
    EXPECT_EQ(PathNode::GetFullPath(file), u"C:\\a\\b\\c.doc");
    PathNode* drive = PathNode::FindPath(&root, u"C:");
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive->parent, nullptr);
    EXPECT_NE(drive->AsDirectory(), nullptr);
    EXPECT_NE(PathNode::FindPath(&root, u"C:\\a\\b")->AsDirectory(), nullptr);
    EXPECT_EQ(PathNode::FindPath(&root, u""), &root);

    PathNodeFactoryGeneric other;
    EXPECT_EQ(PathNode::InsertPath(&root, u"C:\\a\\b\\c.doc", other), file);
    EXPECT_EQ(PathNode::FindPath(&root, u"C:\\a\\b\\"), PathNode::FindPath(&root, u"C:\\a\\b"));

    PathNode* share = PathNode::InsertPath(&root, u"\\\\srv\\share\\x.txt", factory);
    EXPECT_EQ(PathNode::GetFullPath(share), u"\\\\srv\\share\\x.txt");
}

// A made node holds its name in its own allocation; a name given later, longer, shorter or a
// part of the one it replaces, reads back whole, and the node is released as it was made.
TEST(PathNodeTree, ANodeReadsBackEveryNameItIsGivenHoweverItWasMade) {
    const std::u16string longName(300, u'n');
    std::vector<std::unique_ptr<PathNode>> nodes;
    nodes.push_back(PathNode::Make<PathNodeFile>(u"file12345.txt"));
    nodes.push_back(PathNode::Make<PathNodeDirectory>(u""));
    nodes.push_back(PathNode::Make<PathNode>(longName));
    nodes.push_back(std::make_unique<PathNodeDirectory>());
    const std::u16string starts[] = {u"file12345.txt", u"", longName, u""};
    for (std::size_t at = 0; at < nodes.size(); ++at) {
        SCOPED_TRACE(at);
        PathNodeName& name = nodes[at]->name;
        EXPECT_EQ(name, starts[at]);
        EXPECT_EQ(name.size(), starts[at].size());
        name = u"short";
        EXPECT_EQ(name, u"short");
        name = longName + u"x";
        EXPECT_EQ(name, longName + u"x");
        // A part of the name it replaces, overlapping it.
        name = name.View().substr(1, 299);
        EXPECT_EQ(name, std::u16string(299, u'n'));
        name = u"";
        EXPECT_TRUE(name.empty());
        name = u"again.txt";
        EXPECT_EQ(name, u"again.txt");
    }
}

// Two files that differ only in case are two files on Linux: folding them
// into one node would back up one and lose the other.
TEST(PathNodeTree, NamesThatDifferInCaseAreDifferentNodes) {
    PathNodeDirectory root;
    PathNodeFactoryConcrete factory;
    PathNode* upper = PathNode::InsertPath(&root, u"C:\\Data\\Report.txt", factory);
    PathNode* lower = PathNode::InsertPath(&root, u"C:\\Data\\report.txt", factory);
    EXPECT_NE(upper, lower);
    EXPECT_EQ(PathNode::FindPath(&root, u"c:\\data\\REPORT.TXT"), nullptr);
    EXPECT_NE(PathNode::InsertPath(&root, u"C:\\Ä", factory),
              PathNode::InsertPath(&root, u"C:\\ä", factory));
}

TEST(PathNodeTree, WalksFindUncrawledDirectoriesAndForcedNodes) {
    PathNodeDirectory root;
    PathNodeFactoryConcreteDirectory crawled(true);
    PathNode* a = PathNode::InsertPath(&root, u"C:\\a", crawled);
    PathNode* b = PathNode::InsertPath(&root, u"C:\\a\\b", crawled);
    EXPECT_EQ(PathNode::FindNextUncrawled(&root, &root), nullptr);

    b->flags |= PathNodeForced;
    PathNode::MarkSubtreeForCrawl(a, false);
    EXPECT_TRUE(b->IsForced());
    EXPECT_EQ(PathNode::FindNextUncrawled(&root, &root), a);
    EXPECT_TRUE(PathNode::HasForcedNode(a));
    EXPECT_FALSE(a->IsForced());
}

// A large folder's name index against a plain set: adds and removals in a
// seeded mix, every name looked up after each step of removals.
TEST(PathNodeTree, ALargeFolderFindsEachChildItHoldsAfterAddsAndRemovals) {
    PathNodeDirectory root;
    PathNodeFactoryConcrete factory;
    std::mt19937 random(44);
    std::set<std::u16string> held;
    std::vector<std::u16string> names;
    for (int i = 0; i < 600; ++i)
        names.push_back(u"f" + std::u16string(1, static_cast<char16_t>(u'a' + i % 26)) +
                        std::u16string(static_cast<std::size_t>(i / 26), u'x'));
    for (int round = 0; round < 6; ++round) {
        for (int i = 0; i < 150; ++i) {
            const std::u16string& name = names[random() % names.size()];
            PathNode::InsertPath(&root, u"C:\\a\\" + name, factory);
            held.insert(name);
        }
        PathNode* folder = PathNode::FindPath(&root, u"C:\\a");
        for (int i = 0; i < 60 && !held.empty(); ++i) {
            auto victim = held.begin();
            std::advance(victim, static_cast<long>(random() % held.size()));
            PathNode* child = PathNode::FindPath(&root, u"C:\\a\\" + *victim);
            ASSERT_NE(child, nullptr);
            ASSERT_NE(PathNode::RemoveChild(folder, child), nullptr);
            held.erase(victim);
        }
        ASSERT_EQ(folder->ChildCount(), held.size());
        for (const std::u16string& name : names) {
            PathNode* found = PathNode::FindPath(&root, u"C:\\a\\" + name);
            ASSERT_EQ(found != nullptr, held.count(name) == 1) << round;
            if (found) {
                ASSERT_EQ(found->name, name);
            }
        }
    }
}

// Names of every length up to forty units, each beside its near neighbours (the last unit
// changed, a capital, a unit with its bytes swapped or its high byte changed), in a folder
// large enough for its name index and in one small enough to be searched name by name:
// each is found only as itself. Looked up from buffers of their exact size at an address
// not on a word boundary, so that a read past a name's end shows under AddressSanitizer.
TEST(PathNodeTree, EveryNameUpToFortyUnitsIsFoundOnlyAsItselfAmongItsNearNeighbours) {
    const auto neighboursOf = [](std::size_t length) {
        std::u16string base;
        for (std::size_t at = 0; at < length; ++at)
            base.push_back(at % 5 == 3 ? static_cast<char16_t>(0x0141 + at) : static_cast<char16_t>(u'a' + (at * 7) % 26));
        std::vector<std::u16string> variants = {base};
        if (length == 0)
            return variants;
        std::u16string changed = base;
        changed.back() = static_cast<char16_t>(changed.back() + 1);
        variants.push_back(changed);
        std::u16string capital = base;
        capital.front() = static_cast<char16_t>(capital.front() & ~0x20);
        variants.push_back(capital);
        std::u16string swapped = base;
        swapped.back() = static_cast<char16_t>((swapped.back() << 8) | (swapped.back() >> 8));
        variants.push_back(swapped);
        std::u16string high = base;
        high.back() = static_cast<char16_t>(high.back() ^ 0x0100);
        variants.push_back(high);
        return variants;
    };
    const auto findExactly = [](PathNode* folder, const std::u16string& name) {
        // One unit in front: the name starts two bytes past the allocation's start.
        const auto buffer = std::make_unique<char16_t[]>(name.size() + 1);
        std::copy(name.begin(), name.end(), buffer.get() + 1);
        return PathNode::FindChild(folder, std::u16string_view(buffer.get() + 1, name.size()));
    };
    PathNodeDirectory large;
    PathNodeFactoryConcrete factory;
    std::set<std::u16string> held;
    for (std::size_t length = 1; length <= 40; ++length) {
        // The base and its changed last unit are stored; the others only looked up.
        for (std::size_t variant = 0; variant < 2; ++variant) {
            const std::u16string name = neighboursOf(length)[variant];
            PathNode::InsertChild(&large, &large, name, factory, false);
            held.insert(name);
        }
    }
    for (std::size_t length = 0; length <= 40; ++length) {
        SCOPED_TRACE(length);
        PathNodeDirectory small;
        if (length > 0)
            PathNode::InsertChild(&small, &small, neighboursOf(length)[0], factory, false);
        for (std::size_t variant = 0; const std::u16string& name : neighboursOf(length)) {
            SCOPED_TRACE(variant);
            PathNode* found = findExactly(&large, name);
            ASSERT_EQ(found != nullptr, held.contains(name));
            if (found) {
                EXPECT_EQ(found->name, name);
            }
            found = findExactly(&small, name);
            ASSERT_EQ(found != nullptr, length > 0 && variant == 0);
            if (found) {
                EXPECT_EQ(found->name, name);
            }
            ++variant;
        }
    }
}

// Names whose hashes share the low half a folder's index keeps: each is found as itself
// only, before and after the other goes, and after it comes back.
TEST(PathNodeTree, NamesWhoseKeptHashesAreEqualAreToldApartByTheirNames) {
    const std::vector<std::pair<std::u16string, std::u16string>> pairs = {
        {u"f20232", u"f123463"}, {u"f53876", u"f136765"}, {u"f54317", u"f141681"}};
    PathNodeDirectory root;
    PathNodeFactoryConcrete factory;
    for (int i = 0; i < 40; ++i)
        PathNode::InsertPath(&root, u"C:\\a\\g" + std::u16string(1, static_cast<char16_t>(u'a' + i)), factory);
    PathNode* folder = PathNode::FindPath(&root, u"C:\\a");
    for (const auto& [first, second] : pairs) {
        SCOPED_TRACE(std::string(first.begin(), first.end()));
        PathNode* one = PathNode::InsertChild(folder, &root, first, factory, false);
        PathNode* other = PathNode::InsertChild(folder, &root, second, factory, false);
        ASSERT_NE(one, other);
        EXPECT_EQ(PathNode::FindChild(folder, first), one);
        EXPECT_EQ(PathNode::FindChild(folder, second), other);
        ASSERT_NE(PathNode::RemoveChild(folder, one), nullptr);
        EXPECT_EQ(PathNode::FindChild(folder, first), nullptr);
        EXPECT_EQ(PathNode::FindChild(folder, second), other);
        one = PathNode::InsertChild(folder, &root, first, factory, false);
        EXPECT_EQ(PathNode::FindChild(folder, first), one);
        EXPECT_EQ(PathNode::FindChild(folder, second), other);
    }
}

// Uploads take files out of a folder one by one in any order: what stays keeps its order
// and is found, and a file added meanwhile comes last.
TEST(PathNodeTree, AFolderDrainedOneFileAtATimeKeepsTheRestInOrder) {
    PathNodeDirectory root;
    PathNodeFactoryConcrete factory;
    constexpr int kCount = 3000;
    const auto nameOf = [](int i) {
        const std::string digits = std::to_string(i);
        return u"f" + std::u16string(digits.begin(), digits.end());
    };
    for (int i = 0; i < kCount; ++i)
        PathNode::InsertPath(&root, u"C:\\a\\" + nameOf(i), factory);
    PathNode* folder = PathNode::FindPath(&root, u"C:\\a");
    std::vector<int> order;
    for (int i = 0; i < kCount; ++i)
        order.push_back((i * 7919) % kCount); // every file once, scattered
    std::vector<int> held(kCount);
    std::iota(held.begin(), held.end(), 0);
    for (std::size_t step = 0; step < order.size(); ++step) {
        PathNode* child = PathNode::FindPath(&root, u"C:\\a\\" + nameOf(order[step]));
        ASSERT_NE(child, nullptr) << step;
        // Held while it is asked for again: a released node's fields are not to be read.
        const auto removed = PathNode::RemoveChild(folder, child);
        ASSERT_NE(removed, nullptr) << step;
        ASSERT_EQ(PathNode::RemoveChild(folder, child), nullptr) << step;
        std::erase(held, order[step]);
        if (step == kCount / 3) {
            PathNode::InsertPath(&root, u"C:\\a\\" + nameOf(kCount), factory);
            held.push_back(kCount);
            order.push_back(kCount);
        }
        if (step % 500 != 0 && step != kCount / 3 + 1)
            continue;
        std::vector<std::u16string> expected;
        for (int each : held)
            expected.push_back(nameOf(each));
        std::vector<std::u16string> walked;
        for (std::size_t at = 0; at < folder->ChildCount(); ++at)
            walked.emplace_back(folder->ChildAt(at)->name);
        ASSERT_EQ(walked, expected) << step;
    }
    EXPECT_EQ(folder->ChildCount(), 0u);
}

TEST(PathNodeTree, RemovedChildIsHandedBackAndNoLongerFound) {
    PathNodeDirectory root;
    PathNodeFactoryConcrete factory;
    for (int i = 0; i < 20; ++i)
        PathNode::InsertPath(&root, u"C:\\a\\f" + std::u16string(1, u'a' + i), factory);
    PathNode* folder = PathNode::FindPath(&root, u"C:\\a");
    PathNode* file = PathNode::FindPath(&root, u"C:\\a\\fk");
    ASSERT_NE(file, nullptr);
    auto removed = PathNode::RemoveChild(folder, file);
    EXPECT_EQ(removed.get(), file);
    EXPECT_EQ(PathNode::FindPath(&root, u"C:\\a\\fk"), nullptr);
    EXPECT_EQ(PathNode::RemoveChild(folder, file), nullptr);
    EXPECT_EQ(folder->ChildCount(), 19u);
}

// A folder's index keeps each child's name hash: nodes moved between large folders, some
// renamed on the way (a short name and one too long for the node's own room), others put
// back under their own name, and a subtree taken out and put back, are each found by the
// name they hold while the folders grow and shrink, and never by a name they held before.
TEST(PathNodeTree, NodesMovedAndRenamedBetweenLargeFoldersAreFoundByTheNameTheyHold) {
    PathNodeDirectory root;
    PathNodeFactoryConcrete factory;
    const auto name = [](const char16_t* stem, int i) { return stem + std::u16string(1, u'a' + i % 26) +
                                                                std::u16string(static_cast<std::size_t>(i / 26), u'x'); };
    for (int i = 0; i < 100; ++i) {
        PathNode::InsertPath(&root, u"C:\\a\\" + name(u"f", i), factory);
        PathNode::InsertPath(&root, u"C:\\b\\" + name(u"g", i), factory);
    }
    PathNode::InsertPath(&root, u"C:\\a\\sub\\deep\\file", factory);
    PathNode* a = PathNode::FindPath(&root, u"C:\\a");
    PathNode* b = PathNode::FindPath(&root, u"C:\\b");
    for (int i = 0; i < 100; ++i) {
        auto moved = PathNode::RemoveChild(a, PathNode::FindPath(&root, u"C:\\a\\" + name(u"f", i)));
        ASSERT_NE(moved, nullptr);
        if (i % 3 == 1)
            moved->name = u"r" + std::u16string(1, u'a' + i % 26);
        else if (i % 3 == 2)
            moved->name = name(u"long-renamed-", i);
        PathNode::AddChild(b, std::move(moved));
    }
    // Taken out with what lies below it and put back: the folder grows again after it.
    auto subtree = PathNode::RemoveChild(a, PathNode::FindPath(&root, u"C:\\a\\sub"));
    ASSERT_NE(subtree, nullptr);
    PathNode::AddChild(a, std::move(subtree));
    for (int i = 0; i < 300; ++i)
        PathNode::InsertPath(&root, u"C:\\b\\" + name(u"h", i), factory);
    EXPECT_NE(PathNode::FindPath(&root, u"C:\\a\\sub\\deep\\file"), nullptr);
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        const std::u16string held = i % 3 == 0   ? name(u"f", i)
                                    : i % 3 == 1 ? u"r" + std::u16string(1, u'a' + i % 26)
                                                 : name(u"long-renamed-", i);
        PathNode* found = PathNode::FindPath(&root, u"C:\\b\\" + held);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->name, held);
        if (i % 3 != 0) {
            EXPECT_EQ(PathNode::FindPath(&root, u"C:\\b\\" + name(u"f", i)), nullptr);
        }
        EXPECT_EQ(PathNode::FindPath(&root, u"C:\\a\\" + name(u"f", i)), nullptr);
        EXPECT_NE(PathNode::FindPath(&root, u"C:\\b\\" + name(u"g", i)), nullptr);
    }
    // Each renamed one taken out by its node, then every other child still found.
    for (int i = 1; i < 100; i += 3) {
        PathNode* renamed = PathNode::FindPath(&root, u"C:\\b\\r" + std::u16string(1, u'a' + i % 26));
        ASSERT_NE(renamed, nullptr) << i;
        ASSERT_NE(PathNode::RemoveChild(b, renamed), nullptr);
    }
    for (int i = 0; i < 300; ++i)
        ASSERT_NE(PathNode::FindPath(&root, u"C:\\b\\" + name(u"h", i)), nullptr) << i;
    for (int i = 2; i < 100; i += 3)
        ASSERT_NE(PathNode::FindPath(&root, u"C:\\b\\" + name(u"long-renamed-", i)), nullptr) << i;
}

TEST(PathNodeTree, TenThousandFilesAreFoundByTheirPathsAndWalkedInOrder) {
    PathNodeDirectory root;
    PathNodeFactoryConcrete factory;
    std::vector<std::u16string> paths;
    for (int folder = 0; folder < 10; ++folder) {
        for (int file = 0; file < 1000; ++file) {
            const std::string text = "C:\\tree\\d" + std::to_string(folder) + "\\f" + std::to_string(file) + ".txt";
            paths.emplace_back(text.begin(), text.end());
            PathNode::InsertPath(&root, paths.back(), factory);
        }
    }
    const auto files = PathNode::CollectFiles(&root);
    ASSERT_EQ(files.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ASSERT_EQ(PathNode::GetFullPath(files[i]), paths[i]);
        ASSERT_EQ(PathNode::FindPath(&root, paths[i]), files[i]);
    }
    std::cout << "bytes per file node: " << sizeof(PathNodeFile) << " plus its name\n";
}

TEST(PathNodeTree, CopyIntoMergesFilesAndKeepsCrawledStateOfExistingDirectories) {
    PathNodeDirectory source;
    PathNodeFactoryConcrete files;
    auto* file = PathNode::InsertPath(&source, u"C:\\a\\x.txt", files)->AsFile();
    file->entry.fileSize = 7;
    file->flags = PathNodeForced;

    PathNodeDirectory target;
    PathNodeFactoryConcreteDirectory crawled(true);
    PathNode::InsertPath(&target, u"C:\\a", crawled);
    PathNode::CopyInto(&source, &target);
    auto* copied = PathNode::FindPath(&target, u"C:\\a\\x.txt")->AsFile();
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->entry.fileSize, 7);
    EXPECT_TRUE(copied->IsForced());
    EXPECT_TRUE(PathNode::FindPath(&target, u"C:\\a")->AsDirectory()->crawled);
}

} // namespace
} // namespace tvn::crawler
