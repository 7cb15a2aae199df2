/*
 * Drives the backup log with made-up times, so no result depends on the real clock. Tables of
 * cases check the state changes made by the status tick and by taking a file, together with the
 * signals each one fires. The other tests cover the report interval, the figures stored when a
 * cycle ends, and the limit and file round trip of the history. The configuration, run options and
 * signal hub are process-wide, so tests that change the first two put them back at the end.
 */
#include "kessaro_crawler/crawler/backup_model.h"

#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "kessaro_crawler/upload/file_time.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

namespace tvn::crawler {
namespace {

constexpr std::int64_t Minute = 60 * FileTimeTicksPerSecond;
// An arbitrary fixed moment; the tests count minutes from it with After.
constexpr DateTime Start{130000000000000000};

DateTime After(std::int64_t minutes) { return {Start.timeRaw + minutes * Minute}; }

// Counts how often a signal without arguments fires.
class Counter : public Quillon::SignalEventNotification0 {
public:
    void Notify() override { ++count; }
    int count = 0;
};

TEST(BackupResultsLog, ReportsAreDueOncePerInterval) {
    BackupResultsLog log(Start, 20);
    EXPECT_FALSE(log.IsReportDue(After(19)));
    EXPECT_TRUE(log.IsReportDue(After(20)));
    // The interval runs from the last report granted, at minute 20, so minute 39 is still too
    // early and minute 40 is just enough.
    EXPECT_FALSE(log.IsReportDue(After(39)));
    EXPECT_TRUE(log.IsReportDue(After(40)));
    // A clock set back is a very long span, not a block on reports.
    EXPECT_TRUE(log.IsReportDue(After(1)));
    BackupResultsLog fast(Start, 0);
    // A zero interval is due even when no time has passed, and again straight afterwards.
    EXPECT_TRUE(fast.IsReportDue(Start));
    EXPECT_TRUE(fast.IsReportDue(Start));
}

TEST(BackupResultsLog, StatusTickFollowsTheQueues) {
    // The hub outlives the test and keeps this subscriber, so the counter has to be static. The
    // static flag below subscribes it only once, even when the test is repeated in one process.
    static Counter complete;
    static const bool subscribed = [] {
        BackupSignals::Instance().backupComplete.Subscribe(&complete);
        return true;
    }();
    (void)subscribed;
    struct Case {
        std::int32_t state;
        std::size_t first, second;
        std::int32_t after;
        bool changed, complete, newCycle;
    };
    // The third row is the completion case: state 2 with an empty first queue and work in the
    // second keeps its state and fires only backupComplete. The last two rows are ended cycles,
    // where the queue sizes do not matter.
    const Case cases[] = {
        {1, 0, 5, 2, true, false, false}, {1, 3, 0, 1, false, false, false},
        {2, 0, 5, 2, false, true, false}, {2, 3, 0, 1, true, false, false},
        {2, 0, 0, 1, true, false, false}, {0, 0, 0, 0, false, false, false},
        {3, 0, 0, 3, false, false, true}, {4, 1, 1, 4, false, false, true},
    };
    for (const Case& c : cases) {
        BackupResultsLog log(Start, 20);
        Counter changed;
        log.changed.Subscribe(&changed);
        // EndCurrentCycle stores whatever state it is given, which makes it a way to set up each
        // case. It fires changed as well, so the count is cleared afterwards.
        log.EndCurrentCycle(c.state, Start, {}, {});
        changed.count = 0;
        const int completeBefore = complete.count;
        // Minute 30 is past the 20-minute interval, so the answer depends on the state alone.
        EXPECT_EQ(log.UpdateCurrentStatus(c.first, c.second, After(30)), c.newCycle) << c.state;
        EXPECT_EQ(log.GetCycle(0)->Status, c.after) << c.state;
        EXPECT_EQ(changed.count, c.changed ? 1 : 0) << c.state;
        // The counter is shared by the cases, so only its growth during this one is compared.
        EXPECT_EQ(complete.count - completeBefore, c.complete ? 1 : 0) << c.state;
    }
}

TEST(BackupResultsLog, TakingAFileMarksTheCycleRunning) {
    struct Case {
        std::int32_t state;
        bool changed;
        bool begunNow;
        bool endCleared;
    };
    // Only state 0 gets a new start; only states 3 and 4 lose their end time.
    const Case cases[] = {
        {0, true, true, false}, {1, false, false, false}, {2, false, false, false},
        {3, true, false, true}, {4, true, false, true},
    };
    for (const Case& c : cases) {
        BackupResultsLog log(Start, 20);
        Counter changed;
        log.changed.Subscribe(&changed);
        // Ending at minute 5 and taking the file at minute 10 keeps the two times distinguishable
        // in the checks.
        log.EndCurrentCycle(c.state, After(5), {}, {});
        // GetCycle returns a copy, so this keeps the old values while the log changes.
        const BackupCycle before = *log.GetCycle(0);
        changed.count = 0;
        log.MarkCurrentCycleRunning(After(10));
        const BackupCycle after = *log.GetCycle(0);
        EXPECT_EQ(after.Status, c.changed ? 1 : c.state) << c.state;
        EXPECT_EQ(changed.count, c.changed ? 1 : 0) << c.state;
        EXPECT_EQ(after.timeBegun, c.begunNow ? After(10) : before.timeBegun) << c.state;
        EXPECT_EQ(after.TimeCompleted, c.endCleared ? DateTime{} : before.TimeCompleted) << c.state;
        // The queue's quick questions answer as the copy does.
        EXPECT_EQ(log.CurrentCycleStatus(), after.Status) << c.state;
        EXPECT_EQ(log.CurrentCycleBegun(), after.timeBegun) << c.state;
    }
}

TEST(BackupResultsLog, EndingACycleKeepsItsSnapshotAndStartsANewSession) {
    Configuration::Instance().BackupStatistics1.numFilesSuccess = 9;
    BackupResultsLog log(Start, 20);
    BackupStatusStatistics2Static progress;
    progress.numFiles = 4;
    log.EndCurrentCycle(3, After(5), progress, {{u"C:\\f", 1, {}, 2, 3}});
    const auto cycle = log.GetCycle(0);
    EXPECT_EQ(cycle->TimeCompleted, After(5));
    EXPECT_EQ(cycle->RunningStatisticsAtCompletion.numFiles, 4u);
    EXPECT_EQ(cycle->ReportedFailures.size(), 1u);
    // The 9 successes must reach the cycle before the session is reset; in the other order this
    // would be 0.
    EXPECT_EQ(cycle->StatisticsAtCompletion.numFilesSuccess, 9u);
    EXPECT_EQ(Configuration::Instance().BackupStatistics1.numFilesSuccess, 0u);
    EXPECT_EQ(Configuration::Instance().BackupStatistics1.dateBackupSessionStart, After(5));
    // Other tests in the process share this object, so it goes back to its defaults.
    Configuration::Instance() = Configuration();
}

TEST(BackupResultsLog, HistoryKeepsAHundredCyclesAndSurvivesTheFile) {
    tvn::testfiles::TemporaryFolder folder;
    RunOptions::Instance().dataFolder = folder.Wide();
    BackupResultsLog log(Start, 20);
    // The first cycle plus 120 new ones make 121, of which 100 stay. Index 0 is the one not yet
    // begun, and index k ended at minute 120 - k: index 1 at 119 and index 99 at 21.
    for (int i = 0; i < 120; ++i) {
        log.EndCurrentCycle(3, After(i), {}, {});
        log.BeginCycle();
    }
    EXPECT_EQ(log.CycleCount(), BackupResultsLog::MaxCycles);
    EXPECT_EQ(log.CurrentCycleBegun(), DateTime{}) << "a new cycle has not begun";
    log.MarkCurrentCycleRunning(After(200));
    log.Save();

    BackupResultsLog loaded(Start, 20);
    ASSERT_TRUE(loaded.Load());
    // The start is also held outside the list, so this shows that Load refreshes it.
    EXPECT_EQ(loaded.CurrentCycleBegun(), After(200));
    ASSERT_EQ(loaded.CycleCount(), BackupResultsLog::MaxCycles);
    EXPECT_EQ(loaded.GetCycle(1)->TimeCompleted, After(119));
    EXPECT_EQ(loaded.GetCycle(99)->TimeCompleted, After(21));

    // A damaged file is reported on standard output, while a missing one, tried next, is silent.
    // Both make Load return false.
    folder.Write(BackupResultsLog::FileName, "broken");
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loaded.Load());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error deserializing backupLog\n");
    std::filesystem::remove(folder.path() / BackupResultsLog::FileName);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(loaded.Load());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a first start has no log yet";
    // Neither failed load has touched the history read earlier.
    EXPECT_EQ(loaded.CycleCount(), BackupResultsLog::MaxCycles);
    RunOptions::Instance().Reset();
}

} // namespace
} // namespace tvn::crawler
