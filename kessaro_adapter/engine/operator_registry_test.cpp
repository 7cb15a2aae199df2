#include "kessaro_adapter/engine/operator_registry.h"

#include "kessaro_adapter/engine/test_support/recording_transactions.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "platform/files/replacing_file.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tvn::filedao {
namespace {

using FakeDriver = testing::RecordingDriver;

TEST(OperatorRegistry, KeepsOnlyTransactionalDriversAndOpensOneTransactionEach) {
    std::vector<std::string> log;
    OperatorRegistry registry;
    auto catalogue = std::make_shared<FakeDriver>(log, "catalogue", true);
    auto disk = std::make_shared<FakeDriver>(log, "disk", false);
    registry.add(catalogue);
    registry.add(disk);
    EXPECT_EQ(registry.driverCount(), 1u);

    registry.beginAll();
    registry.beginAll(); // no nesting
    EXPECT_EQ(registry.openCount(), 1u);
    registry.commitAll();
    registry.commitAll(); // nothing open
    EXPECT_EQ(log, (std::vector<std::string>{"begin catalogue", "commit catalogue"}));
}

TEST(OperatorRegistry, FailedCommitKeepsTheRestOpenForTheRollback) {
    std::vector<std::string> log;
    OperatorRegistry registry;
    registry.add(std::make_shared<FakeDriver>(log, "a", true, true));
    registry.add(std::make_shared<FakeDriver>(log, "b", true));
    registry.beginAll();
    EXPECT_THROW(registry.commitAll(), std::runtime_error);
    EXPECT_EQ(registry.openCount(), 2u);
    registry.clearAll();
    EXPECT_EQ(registry.openCount(), 0u);
    EXPECT_EQ(registry.driverCount(), 0u);
    EXPECT_EQ(log, (std::vector<std::string>{"begin a", "begin b", "rollback a", "rollback b"}));
}

TEST(OperatorRegistry, RemoveTakesEveryEntryOfTheDriver) {
    std::vector<std::string> log;
    OperatorRegistry registry;
    auto driver = std::make_shared<FakeDriver>(log, "a", true);
    registry.add(driver);
    registry.add(driver);
    registry.remove(driver);
    EXPECT_EQ(registry.driverCount(), 0u);
}

// Writes "flush NAME" for each flush, NAME relative to the folder.
class FlushLog {
public:
    FlushLog(std::vector<std::string>& log, const std::filesystem::path& below) {
        // A group's files are flushed on several threads at once.
        platform::ObserveFlushes([&log, below, lock = std::make_shared<std::mutex>()](
                                     const std::filesystem::path& path) {
            const std::lock_guard guard(*lock);
            log.push_back("flush " + path.lexically_relative(below).string());
        });
    }
    ~FlushLog() { platform::ObserveFlushes({}); }
};

void WriteInGroup(const std::filesystem::path& file, const std::string& content = "x") {
    std::filesystem::create_directories(file.parent_path());
    platform::ReplacingFile written(file);
    ASSERT_EQ(written.Write(content.data(), content.size()), content.size());
    ASSERT_EQ(written.CommitInGroup(), platform::ReplacingFile::Outcome::Done);
}

// A registry with one catalogue, whose transactions and the flushes below the temporary
// folder go to one log.
class GroupFlushTest : public ::testing::Test {
protected:
    GroupFlushTest() { registry.add(std::make_shared<FakeDriver>(log, "catalogue", true)); }

    tvn::testfiles::TemporaryFolder temp;
    std::vector<std::string> log;
    FlushLog flushes{log, temp.path()};
    OperatorRegistry registry;
};

// Files written while a group is open are flushed, the files first and then each folder
// once, before any transaction commits; a rollback still flushes them; outside a group a
// file is flushed as it is placed.
TEST_F(GroupFlushTest, FilesWrittenInAGroupAreFlushedInOnePassBeforeAnyCommit) {
    registry.beginAll();
    for (const char* name : {"a/1", "a/2", "b/3"})
        WriteInGroup(temp.path() / name);
    WriteInGroup(temp.path() / "a/1", "again"); // replaces a file of its own group
    EXPECT_EQ(log, (std::vector<std::string>{"begin catalogue"}));
    registry.commitAll();
    // The files are flushed side by side, so in no set order among themselves; then
    // the folders, then the commit.
    ASSERT_EQ(log.size(), 7u);
    EXPECT_EQ(log.front(), "begin catalogue");
    EXPECT_EQ(std::multiset<std::string>(log.begin() + 1, log.begin() + 4),
              (std::multiset<std::string>{"flush a/1", "flush a/2", "flush b/3"}));
    EXPECT_EQ(std::multiset<std::string>(log.begin() + 4, log.begin() + 6),
              (std::multiset<std::string>{"flush a", "flush b"}));
    EXPECT_EQ(log.back(), "commit catalogue");
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(temp.path() / "a/1"), "again");
    log.clear();
    registry.beginAll();
    WriteInGroup(temp.path() / "c/4");
    registry.rollbackAll();
    WriteInGroup(temp.path() / "d/5");
    EXPECT_EQ(log, (std::vector<std::string>{"begin catalogue", "flush c/4", "flush c",
                                             "rollback catalogue", "flush d"}));
}

// Replacing a file from before the group would lose its old content: what the group wrote
// before is flushed first, then the new file as it is placed.
TEST_F(GroupFlushTest, ReplacingAFileFromBeforeTheGroupFlushesTheGroupFirst) {
    temp.Write("a/old", "old");
    registry.beginAll();
    WriteInGroup(temp.path() / "a/copy");
    WriteInGroup(temp.path() / "a/old", "new");
    registry.commitAll();
    EXPECT_EQ(log, (std::vector<std::string>{"begin catalogue", "flush a/copy", "flush a",
                                             "flush a", "commit catalogue"}));
}

// Only the thread that opened the group leaves its files to the group's flush: a copy
// made meanwhile on another thread (a restore, a drop) is flushed as it is placed, since
// the group may take its last flush before that copy lands.
TEST_F(GroupFlushTest, ACopyOnAnotherThreadIsFlushedAsItIsPlaced) {
    registry.beginAll();
    WriteInGroup(temp.path() / "a/grouped");
    std::thread other([&] { WriteInGroup(temp.path() / "b/elsewhere"); });
    other.join();
    EXPECT_EQ(log, (std::vector<std::string>{"begin catalogue", "flush b"}));
    registry.commitAll();
    EXPECT_EQ(log, (std::vector<std::string>{"begin catalogue", "flush b", "flush a/grouped",
                                             "flush a", "commit catalogue"}));
}

// A file moved since it was placed is no longer under its name: the file system it is on
// is flushed as a whole, through its old folder, once for every such file on it.
TEST_F(GroupFlushTest, AFileMovedSinceItWasPlacedIsFlushedWithItsWholeFileSystem) {
    registry.beginAll();
    WriteInGroup(temp.path() / "a/1");
    WriteInGroup(temp.path() / "b/2");
    std::filesystem::rename(temp.path() / "a/1", temp.path() / "a/moved");
    std::filesystem::remove(temp.path() / "b/2");
    registry.commitAll();
    EXPECT_EQ(log, (std::vector<std::string>{"begin catalogue", "flush a", "commit catalogue"}));
}

// Between the groups of a run, a group with a transaction commits as every end does, after
// flushing what it wrote. One with nothing to commit leaves its files to a later flush, up
// to kFilesFlushedTogether files, so that small groups share one wait for the disk; the
// run's last commit takes them all.
TEST_F(GroupFlushTest, AGroupWithNothingToCommitLeavesItsFilesToOneLaterFlush) {
    registry.beginAll();
    WriteInGroup(temp.path() / "a/1");
    registry.commitBetweenGroups();
    EXPECT_EQ(log, (std::vector<std::string>{"begin catalogue", "flush a/1", "flush a",
                                             "commit catalogue"}));
    log.clear();

    OperatorRegistry uncatalogued;
    for (const char* name : {"b/2", "c/3"}) {
        uncatalogued.beginAll();
        WriteInGroup(temp.path() / name);
        uncatalogued.commitBetweenGroups();
    }
    EXPECT_EQ(log, std::vector<std::string>{});
    uncatalogued.beginAll();
    uncatalogued.commitAll();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(std::multiset<std::string>(log.begin(), log.begin() + 2),
              (std::multiset<std::string>{"flush b/2", "flush c/3"}));
    EXPECT_EQ(std::multiset<std::string>(log.begin() + 2, log.end()),
              (std::multiset<std::string>{"flush b", "flush c"}));
    EXPECT_EQ(platform::FilesInFlushGroups(), 0u);

    uncatalogued.beginAll();
    for (std::size_t index = 0; index < OperatorRegistry::kFilesFlushedTogether; ++index)
        WriteInGroup(temp.path() / "d" / std::to_string(index));
    uncatalogued.commitBetweenGroups();
    EXPECT_EQ(platform::FilesInFlushGroups(), 0u);
    uncatalogued.commitAll();
}

// What could not be flushed must not be recorded: no transaction commits, all stay open
// for the rollback, and the engine hears of it as a failed write.
TEST(OperatorRegistry, AFailedFlushCommitsNothingAndKeepsEveryTransactionOpen) {
    tvn::testfiles::TemporaryFolder temp;
    std::vector<std::string> log;
    OperatorRegistry registry;
    registry.add(std::make_shared<FakeDriver>(log, "a", true));
    registry.add(std::make_shared<FakeDriver>(log, "b", true));
    registry.beginAll();
    WriteInGroup(temp.path() / "placed");
    // Something that takes no flush now stands in the file's place.
    std::filesystem::remove(temp.path() / "placed");
    ASSERT_EQ(::mkfifo((temp.path() / "placed").c_str(), 0600), 0);
    try {
        registry.commitAll();
        ADD_FAILURE() << "the commit went on";
    } catch (const tools::FileException& error) {
        EXPECT_EQ(error.getCode(), tools::kInputOutputFailure);
    }
    EXPECT_EQ(registry.openCount(), 2u);
    registry.rollbackAll();
    EXPECT_EQ(log, (std::vector<std::string>{"begin a", "begin b", "rollback a", "rollback b"}));
}

// Two holders of one catalogue driver: it gets one transaction, and stays listed until the
// second holder lets it go.
TEST(OperatorRegistry, ASharedDriverOpensOneTransactionAndStaysUntilItsLastHolderGoes) {
    std::vector<std::string> log;
    OperatorRegistry registry;
    auto shared = std::make_shared<FakeDriver>(log, "a", true);
    registry.add(shared);
    registry.add(shared);
    registry.beginAll();
    registry.commitAll();
    EXPECT_EQ(log, (std::vector<std::string>{"begin a", "commit a"}));
    registry.release(shared);
    EXPECT_EQ(registry.driverCount(), 1u);
    registry.release(shared);
    EXPECT_EQ(registry.driverCount(), 0u);
    registry.release(shared);
    EXPECT_EQ(registry.driverCount(), 0u);
}

} // namespace
} // namespace tvn::filedao
