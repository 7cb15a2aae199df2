/*
 * Runs TreeWatcher on real folders inside a temporary tree and compares its records with the
 * changes made on disk. The usual order is to add the root, change files, then collect with Drain;
 * the kernel queues the events meanwhile, so only the test of Stop needs a second thread. Event
 * sources handed to the constructor bring about a refused watch or a queue overflow without
 * touching system limits. Tests of those conditions call Read themselves, because they look at
 * what one batch holds.
 */
#include "platform/watch/tree_watcher.h"

#include "platform/watch/test_support/overflowing_source.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace platform {
namespace {

namespace fs = std::filesystem;
using tvn::testfiles::TemporaryFolder;
using tvn::testfiles::WriteWholeFile;

// An action and a name only, so that expected lists stay short; the root index and isFolder of a
// record are dropped and play no part in comparisons.
struct Seen {
    ChangeAction action;
    std::string name;
    bool operator==(const Seen&) const = default;
};

// Lets a failed expectation print readable values: the creation of sub/a.txt shows as 1:sub/a.txt.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << static_cast<int>(seen.action) << ":" << seen.name;
}

// Reads until nothing more arrives for a moment; the records without root.
std::vector<Seen> Drain(TreeWatcher& watcher, ChangeBatch* flags = nullptr) {
    std::vector<Seen> seen;
    for (;;) {
        ChangeBatch batch;
        // TimedOut after 200 quiet milliseconds is the normal end. Stopped and Failed end the loop
        // too, with what was gathered so far.
        const auto result = watcher.Read(batch, 200);
        if (result != TreeWatcher::ReadResult::Changes)
            return seen;
        for (const auto& record : batch.records)
            seen.push_back(Seen{record.action, record.name});
        // Each turn has a fresh batch, so the flags are merged over all of them. Unwatched folders
        // are not carried over; tests that need them read directly.
        if (flags) {
            flags->overflowed |= batch.overflowed;
            flags->lostRoots.insert(flags->lostRoots.end(), batch.lostRoots.begin(),
                                    batch.lostRoots.end());
        }
    }
}

class TreeWatcherTest : public ::testing::Test {
protected:
    TemporaryFolder folder;
    // Initialized from `folder`, which must therefore stay declared before it.
    fs::path root = folder.path() / "root";
    // Each test starts with two folders, root and sub, and the expected watch counts include both.
    void SetUp() override { fs::create_directories(root / "sub"); }
};

TEST_F(TreeWatcherTest, ReportsChangesAnywhereInTheTreeRelativeToTheRoot) {
    fs::create_directories(folder.path() / "sibling");
    TreeWatcher watcher;
    ASSERT_TRUE(watcher.AddRoot(root));
    WriteWholeFile(root / "sub" / "a.txt", "one");
    WriteWholeFile(folder.path() / "sibling" / "x.txt", "not watched");
    fs::remove(root / "sub" / "a.txt");
    const auto seen = Drain(watcher);
    // Writing a file may give Modified records between its creation and removal, so only the two
    // ends and a minimum count are fixed.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), (Seen{ChangeAction::Added, "sub/a.txt"}));
    EXPECT_EQ(seen.back(), (Seen{ChangeAction::Removed, "sub/a.txt"}));
    // A record for sibling/x.txt, which lies beside the root, would fail here by its name.
    for (const auto& one : seen)
        EXPECT_EQ(one.name, "sub/a.txt");
}

TEST_F(TreeWatcherTest, PairsTheHalvesOfAMoveAndFollowsARenamedFolder) {
    WriteWholeFile(root / "sub" / "a.txt", "one");
    TreeWatcher watcher;
    ASSERT_TRUE(watcher.AddRoot(root));
    // Nothing has been read yet, so the write below happens while the watcher still knows the
    // folder as sub. Its event follows the move in the queue and must come out under the new name.
    fs::rename(root / "sub", root / "moved");
    WriteWholeFile(root / "moved" / "b.txt", "two");
    const auto seen = Drain(watcher);
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], (Seen{ChangeAction::RenamedOldName, "sub"}));
    EXPECT_EQ(seen[1], (Seen{ChangeAction::RenamedNewName, "moved"}));
    EXPECT_EQ(seen[2], (Seen{ChangeAction::Added, "moved/b.txt"}));
}

TEST_F(TreeWatcherTest, MovesOutOfAndIntoTheTreeAreRemovalsAndCreations) {
    fs::create_directories(folder.path() / "outside" / "deep");
    WriteWholeFile(root / "sub" / "a.txt", "one");
    TreeWatcher watcher;
    ASSERT_TRUE(watcher.AddRoot(root));
    // The target lies above the root, where nothing is watched, so this move shows only its
    // leaving half; the next one shows only its arriving half.
    fs::rename(root / "sub" / "a.txt", folder.path() / "a.txt");
    fs::rename(folder.path() / "outside", root / "inside");
    const auto seen = Drain(watcher);
    // The whole list is compared: without reportContentsOfNewFolders, the folder deep inside the
    // arrived one gives no record of its own.
    EXPECT_EQ(seen, (std::vector<Seen>{{ChangeAction::Removed, "sub/a.txt"},
                                       {ChangeAction::Added, "inside"}}));
    // The folder moved in, and the one inside it, are watched.
    WriteWholeFile(root / "inside" / "deep" / "c.txt", "three");
    // The write comes after the first drain on purpose: the watches on the arrived folders are
    // added while that drain handles the move.
    const auto later = Drain(watcher);
    ASSERT_FALSE(later.empty());
    EXPECT_EQ(later.front(), (Seen{ChangeAction::Added, "inside/deep/c.txt"}));
}

TEST_F(TreeWatcherTest, ANewFolderIsWatchedAndItsEarlyContentReportedWhenAsked) {
    TreeWatcher watcher(TreeWatcher::Options{true});
    ASSERT_TRUE(watcher.AddRoot(root));
    // Made before any read, so n1 has no watch yet and the kernel queues nothing for n2 or f.txt.
    // Only the look into a new folder when its watch is added can find them.
    fs::create_directories(root / "n1" / "n2");
    WriteWholeFile(root / "n1" / "n2" / "f.txt", "x");
    const auto seen = Drain(watcher);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), (Seen{ChangeAction::Added, "n1"}));
    EXPECT_NE(std::find(seen.begin(), seen.end(), Seen{ChangeAction::Added, "n1/n2/f.txt"}),
              seen.end());
    EXPECT_EQ(watcher.WatchCount(), 4u); // root, sub, n1, n1/n2
}

TEST_F(TreeWatcherTest, ADeletedRootIsLostAndGivesNothingMore) {
    TreeWatcher watcher;
    ASSERT_TRUE(watcher.AddRoot(root));
    fs::remove_all(root);
    ChangeBatch flags;
    Drain(watcher, &flags);
    // Exactly one entry: the loss is told once, though Drain merges several batches.
    EXPECT_EQ(flags.lostRoots, std::vector<std::size_t>{0});
    EXPECT_EQ(watcher.WatchCount(), 0u);
}

TEST_F(TreeWatcherTest, AMissingRootFailsWithItsError) {
    TreeWatcher watcher;
    int error = 0;
    // The failed root still uses up index 0; the watcher stays usable and the next root gets index
    // 1.
    EXPECT_FALSE(watcher.AddRoot(folder.path() / "missing", &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_TRUE(watcher.AddRoot(root));
}

TEST_F(TreeWatcherTest, TheWatchLimitIsReportedForTheFolderItLeavesUnwatched) {
    // The single watch goes to the root, so sub is refused. AddRoot succeeds all the same, since
    // only a refusal for the root itself makes it fail.
    TreeWatcher full(TreeWatcher::Options{}, std::make_unique<LimitedWatchSource>(1));
    ASSERT_TRUE(full.AddRoot(root));
    fs::create_directory(root / "late");
    // The folder there from the start first, then the one made since.
    ChangeBatch early;
    ASSERT_EQ(full.Read(early), TreeWatcher::ReadResult::Changes);
    EXPECT_EQ(early.unwatchedFolders, std::vector<std::string>{(root / "sub").string()});
    ChangeBatch batch;
    ASSERT_EQ(full.Read(batch), TreeWatcher::ReadResult::Changes);
    EXPECT_EQ(batch.unwatchedFolders, std::vector<std::string>{(root / "late").string()});

    TreeWatcher none(TreeWatcher::Options{}, std::make_unique<LimitedWatchSource>(1));
    // Here sub takes the only watch, which leaves none for the second root itself.
    ASSERT_TRUE(none.AddRoot(root / "sub"));
    int error = 0;
    EXPECT_FALSE(none.AddRoot(root, &error));
    EXPECT_EQ(error, ENOSPC);
}

// A folder that already exists when its root is added and cannot be watched then is told by
// the first read, at once, as one that cannot be watched later is.
TEST_F(TreeWatcherTest, AWatchRefusedWhenTheRootIsAddedIsReportedByTheFirstRead) {
    fs::create_directories(root / "early" / "deeper");
    TreeWatcher full(TreeWatcher::Options{}, std::make_unique<LimitedWatchSource>(1));
    ASSERT_TRUE(full.AddRoot(root));
    ChangeBatch batch;
    // The timeout makes a missing report fail the test instead of blocking it for good.
    ASSERT_EQ(full.Read(batch, 5000), TreeWatcher::ReadResult::Changes);
    // Folders are listed in no fixed order, so the names are sorted before the comparison.
    std::sort(batch.unwatchedFolders.begin(), batch.unwatchedFolders.end());
    // early/deeper is absent: a refused folder stands for all below it.
    EXPECT_EQ(batch.unwatchedFolders,
              (std::vector<std::string>{(root / "early").string(), (root / "sub").string()}));
    // Told once.
    ChangeBatch next;
    EXPECT_EQ(full.Read(next, 50), TreeWatcher::ReadResult::TimedOut);
    EXPECT_EQ(next.unwatchedFolders, std::vector<std::string>{});
}

TEST_F(TreeWatcherTest, AnOverflowRecordIsFlaggedOnItsBatch) {
    auto overflow = std::make_shared<std::atomic<bool>>(true);
    TreeWatcher watcher(TreeWatcher::Options{}, std::make_unique<OverflowingSource>(overflow));
    ASSERT_TRUE(watcher.AddRoot(root));
    WriteWholeFile(root / "a", "x");
    ChangeBatch batch;
    ASSERT_EQ(watcher.Read(batch), TreeWatcher::ReadResult::Changes);
    EXPECT_TRUE(batch.overflowed);
}

TEST_F(TreeWatcherTest, StopWakesABlockedReadAtOnce) {
    TreeWatcher watcher;
    ASSERT_TRUE(watcher.AddRoot(root));
    // Atomic because the reader thread sets it while this thread checks it.
    std::atomic<bool> returned{false};
    std::thread reader([&] {
        ChangeBatch batch;
        EXPECT_EQ(watcher.Read(batch), TreeWatcher::ReadResult::Stopped);
        returned = true;
    });
    // Gives the reader time to block. A Stop before that would also yield Stopped, but would not
    // show that a waiting read is woken.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(returned);
    const auto asked = std::chrono::steady_clock::now();
    watcher.Stop();
    reader.join();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(100));
    ChangeBatch batch;
    EXPECT_EQ(watcher.Read(batch), TreeWatcher::ReadResult::Stopped);
}

// A folder moved out and another made under the same name before the changes are read: the
// new folder is the one watched from then on.
TEST_F(TreeWatcherTest, AFolderMadeWhereOneMovedOutIsWatched) {
    fs::create_directories(root / "a" / "inner");
    TreeWatcher watcher;
    ASSERT_TRUE(watcher.AddRoot(root));
    // Both steps happen before a read, so the old folder's watches and the new folder claim the
    // same relative name while the events are handled. The inner folder gives the old one more
    // than one watch to drop.
    fs::rename(root / "a", folder.path() / "away");
    fs::create_directories(root / "a");
    Drain(watcher);
    WriteWholeFile(root / "a" / "new.txt", "x");
    const auto seen = Drain(watcher);
    EXPECT_NE(std::find(seen.begin(), seen.end(), Seen{ChangeAction::Added, "a/new.txt"}),
              seen.end());
}

// Each level of a tree must not hold a descriptor while the levels below are walked: a tree
// deeper than the descriptor limit would otherwise be left partly unwatched without a word.
TEST_F(TreeWatcherTest, ATreeDeeperThanTheDescriptorLimitIsWatchedThroughout) {
    constexpr int Depth = 200;
    fs::path deep = folder.path() / "deep";
    for (int level = 0; level < Depth; ++level)
        deep /= "d";
    fs::create_directories(deep);
    TreeWatcher watcher;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // Only the soft limit is lowered, so it can be raised again without privileges. With 64
    // descriptors, a walk holding one per level would run out long before level 200.
    low.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    const bool added = watcher.AddRoot(folder.path() / "deep");
    // Restored before the assertion, which leaves the function on failure and would otherwise pass
    // the low limit on to later tests.
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(added);
    // 200 nested folders and the root make 201 watches.
    EXPECT_EQ(watcher.WatchCount(), static_cast<std::size_t>(Depth) + 1);
    WriteWholeFile(deep / "leaf.txt", "x");
    std::string leaf;
    for (int level = 0; level < Depth; ++level)
        leaf += "d/";
    leaf += "leaf.txt";
    const auto seen = Drain(watcher);
    EXPECT_NE(std::find(seen.begin(), seen.end(), Seen{ChangeAction::Added, leaf}), seen.end());
}

} // namespace
} // namespace platform

namespace platform {
namespace {

TEST_F(TreeWatcherTest, AnExcludedFolderIsNeitherWatchedNorReported) {
    fs::create_directories(root / "backup" / "deep");
    TreeWatcher watcher;
    // Has to precede AddRoot, which walks the tree and adds the watches at once.
    watcher.ExcludeFolder(root / "backup");
    ASSERT_TRUE(watcher.AddRoot(root));
    EXPECT_EQ(watcher.WatchCount(), 2u); // root and sub
    WriteWholeFile(root / "backup" / "copy.txt", "x");
    WriteWholeFile(root / "backup" / "deep" / "copy.txt", "x");
    // The one change that must show; without it an empty result could also mean that nothing is
    // reported at all.
    WriteWholeFile(root / "kept.txt", "x");
    const auto seen = Drain(watcher);
    ASSERT_FALSE(seen.empty());
    for (const auto& one : seen)
        EXPECT_EQ(one.name, "kept.txt");
}

} // namespace
} // namespace platform
