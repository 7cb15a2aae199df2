/*
 * Checks the statistics against a real BackupQueueManager whose queues are filled by hand and
 * whose upload speeds are replaced by lambdas. The fixture points the process-wide configuration,
 * exclusions and run options at temporary folders and puts the saved configuration back at the
 * end. The tests cover filled queues, empty queues without speed functions, and the snapshot that
 * a finished cycle keeps in the results log.
 */
#include "kessaro_crawler/crawler/backup_statistics2.h"

#include "kessaro_crawler/crawler/backup_model.h"
#include "kessaro_crawler/crawler/backup_queue_manager.h"
#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/path_exclusions.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "platform/places/places.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tvn::crawler::Model {
namespace {

// The system's temporary folder is never backed up: the test's folders lie
// beside the test instead, set before they are made.
class StatisticsFoldersBesideTheTest {
protected:
    StatisticsFoldersBesideTheTest() {
        environment.Set("TMPDIR", testfiles::FolderOutsideSystemFolders(std::filesystem::current_path()).string());
    }
    // Also carries the fixture's KESSAROHOME. As a member of a base class it is destroyed after
    // the fixture's own members, so both variables stay set while the queues and folders go away.
    testfiles::ScopedEnvironment environment;
};

// The folder base must stay a base class and not become a later member: bases are constructed
// before the members, so TMPDIR is already set when home and data are created.
class BackupStatisticsTest : public ::testing::Test, protected StatisticsFoldersBesideTheTest {
protected:
    BackupStatisticsTest() : root(platform::ToWindowsPath(data.path())) {
        environment.Set("KESSAROHOME", home.Narrow());
        Configuration& configuration = Configuration::Instance();
        // Taken as a whole copy before the first change, because the configuration is shared by
        // the whole process and the destructor has to restore it for later tests.
        savedConfiguration = configuration;
        configuration.FoldersToBackup = {root};
        configuration.ExtensionsLowered.clear();
        RunOptions::Instance().veryFast = 0;
        FileFilterSettings filters;
        filters.FoldersToBackup = {root};
        filters.ExcludeFolders = {root + u"\\skip"};
        filters.dataFolder = home.Wide();
        // The settings go in before the rebuild, so that the rebuilt list can hold the skip folder
        // that the first test looks for.
        PathCompositeManager::Instance().ApplySettings(filters);
        PathCompositeManager::Instance().RebuildExclusions();
        queues = std::make_unique<BackupQueueManager>();
        queues->stateFolder = home.Wide();
        // Each text is its key with a prefix, so the tests depend on no translations.
        queues->texts = [](std::u16string_view key) { return u"T:" + std::u16string(key); };
        queues->Prepare(false);
    }
    ~BackupStatisticsTest() override {
        // The manager is destroyed while the settings it was prepared with are still in force;
        // only then does the old configuration return.
        queues.reset();
        Configuration::Instance() = savedConfiguration;
    }

    // queuedTime 0: never backed up.
    void Put(BackupQueue& queue, const std::u16string& name, std::int64_t size, std::uint64_t queuedTime) {
        FileQueueEntry entry;
        entry.SetPath(root + u"\\" + name);
        entry.fileSize = size;
        entry.lastWriteTime = 100;
        entry.queuedTime = queuedTime;
        queue.tree.AddOrReplaceEntry(entry);
    }
    // The second queue gets 2 entries with 3 + 5 = 8 bytes, the first 2 entries with 7 + 11 = 18
    // bytes. Three of the four have a nonzero queuedTime. The tests' expected numbers come from
    // these sizes and times.
    void FillBothQueues() {
        Put(queues->SecondQueue(), u"a.txt", 3, 100);
        Put(queues->SecondQueue(), u"b.txt", 5, 200);
        Put(queues->FirstQueue(), u"new.txt", 7, 0);
        Put(queues->FirstQueue(), u"changed.txt", 11, 300);
    }

    testfiles::TemporaryFolder home;
    testfiles::TemporaryFolder data;
    const std::u16string root;
    Configuration savedConfiguration;
    std::unique_ptr<BackupQueueManager> queues;
};

TEST_F(BackupStatisticsTest, TheGettersReadBothQueuesTheUploadSideAndTheSettings) {
    FillBothQueues();
    // The two rates differ, so getters that were mixed up would fail the test.
    queues->uploadSide.uploadSpeed = [] { return 1234.5; };
    queues->uploadSide.intraTransferSpeed = [] { return 77.0; };

    const BackupStatusStatistics2Static snapshot = TakeSnapshot(BackupStatistics2(*queues));

    EXPECT_EQ(snapshot.numFilesBackedUp, 2u);
    // The first queue's changed file was backed up before; the new one never.
    EXPECT_EQ(snapshot.numFilesEverBackedUp, 3u);
    EXPECT_EQ(snapshot.bytesToBackup, 18u);
    EXPECT_EQ(snapshot.bytesBackedUp, 8u);
    EXPECT_EQ(snapshot.numFiles, 4u);
    EXPECT_EQ(snapshot.currentBytesPerSec, 1234.5);
    EXPECT_EQ(snapshot.currentBytesPerSecIntraTransfer, 77.0);
    EXPECT_EQ(snapshot.timeToFinishString, queues->FormatTimeToFinish());
    EXPECT_EQ(snapshot.backupFolders, std::vector<std::u16string>{root});
    const auto& excluded = snapshot.excludeFolders;
    // Only membership is checked, since the list may hold further exclusions besides the
    // configured one.
    EXPECT_NE(std::find(excluded.begin(), excluded.end(), root + u"\\skip"), excluded.end());
}

TEST_F(BackupStatisticsTest, WithoutDispatchersTheRatesAreZeroAndEmptyQueuesCountNothing) {
    const BackupStatusStatistics2Static snapshot = TakeSnapshot(BackupStatistics2(*queues));
    EXPECT_EQ(snapshot.numFiles, 0u);
    EXPECT_EQ(snapshot.numFilesEverBackedUp, 0u);
    EXPECT_EQ(snapshot.bytesToBackup, 0u);
    EXPECT_EQ(snapshot.bytesBackedUp, 0u);
    EXPECT_EQ(snapshot.currentBytesPerSec, 0.0);
    EXPECT_EQ(snapshot.currentBytesPerSecIntraTransfer, 0.0);
}

TEST_F(BackupStatisticsTest, ACycleLeftUnfinishedByANewOneKeepsTheStatisticsOfItsEnd) {
    FillBothQueues();
    queues->uploadSide.uploadSpeed = [] { return 512.0; };
    BackupResultsLog& log = ApplicationModel::Instance().GetResultsLog();
    // Opens a cycle that nothing finishes, so that NewBackupCycle has one to end.
    log.BeginCycle();

    queues->NewBackupCycle();

    ASSERT_GE(log.CycleCount(), 2u);
    const std::shared_ptr<BackupCycle> ended = log.GetCycle(1);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->Status, 4);
    // The live values can be compared with the stored ones because the test changes neither queue
    // after the cycle ended. The fixed numbers below make sure that the match is not between two
    // empty snapshots.
    EXPECT_EQ(ended->RunningStatisticsAtCompletion, TakeSnapshot(BackupStatistics2(*queues)));
    EXPECT_EQ(ended->RunningStatisticsAtCompletion.numFiles, 4u);
    EXPECT_EQ(ended->RunningStatisticsAtCompletion.currentBytesPerSec, 512.0);
}

} // namespace
} // namespace tvn::crawler::Model
