/*
 * Checks the retry rules against a fixed clock, so the age of each failure, backup or server error
 * is exact. A table drives DecideRetry through the codes and the values on both sides of its
 * thresholds, with RecordAttempt run first as the rules require. Further tests repeat attempts on
 * one entry to follow the run of failures, check what RecordAttempt keeps and clears, and count
 * deferrals in the shared throttle.
 */
#include "kessaro_crawler/upload/retry_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tvn::crawler {
namespace {

// File time ticks of 100 ns, so ten million make a second.
constexpr int64_t Second = 10'000'000;
constexpr int64_t Day = 86400 * Second;
// Some 412 years after the file time origin, so a stamp of 0 is far older than any limit in the
// rules, and the product still fits in 64 bits.
constexpr int64_t Now = 13'000'000'000 * Second;

using Code = ResultCode;
using Level = ErrorLevel;

// One row of the table. The defaults describe an ordinary first failure of a small file backed up
// a day ago, with the usual 0.9 factor, so a row names only what differs. Designated initializers
// must follow the order of the fields here, which a new field has to respect.
struct RetryCase {
    const char* what;
    Code code;
    std::u16string path = u"C:\\f.txt";
    // The attempt under test comes on top: 17 here makes it the 18th failure.
    int8_t runBefore = 0; // failures in a row before this attempt
    int64_t size = 100;
    int64_t lastBackupAge = Day;     // -1: never backed up
    int64_t lastServerErrorAge = -1; // -1: none yet
    bool skipped = false;
    // Expected:
    Level level = Level::WillRetry;
    float factor = 0.9f;
    int waitMs = 0;
    bool removed = false;
    bool readded = false;
};

// Builds the history by seeding a state and passing the tested code through RecordAttempt, so
// DecideRetry sees what it would after a real attempt.
AttemptHistory AfterAttempt(const RetryCase& c) {
    AttemptHistory entry;
    entry.path = c.path;
    entry.size = c.size;
    entry.lastBackup = c.lastBackupAge < 0 ? 0 : Now - c.lastBackupAge;
    // A seeded failure lets a failing code continue the run, so 20 becomes 21. With none before,
    // the seed is a success, and a failing code starts again at 1.
    entry.lastResult = c.runBefore > 0 ? Code::TransferError : Code::Uploaded;
    entry.resultRun = c.runBefore > 0 ? c.runBefore : 1;
    RecordAttempt(entry, c.code, Now);
    return entry;
}

TEST(DecideRetry, ActsAndGradesByCodeAndHistory) {
    const std::u16string network = u"\\\\server\\share\\f.txt";
    // Limits are tested in pairs: 204800 against 204801 bytes, 1.5 s against 2.5 s between server
    // errors, the 17th against the 18th unreadable attempt, 6 against 8 days since the backup, and
    // the 20th against the 21st failure. The network path rows show that FileNotFound and Skipped
    // report None even where the path alone would make a failure permanent.
    const RetryCase cases[] = {
        {.what = "transferring", .code = Code::Transferring},
        {.what = "already there", .code = Code::AlreadyInVendrel},
        {.what = "uploaded", .code = Code::Uploaded},
        {.what = "suspended", .code = Code::Suspended, .factor = 1.0f},
        {.what = "prefetched", .code = Code::Prefetched},
        {.what = "internal error", .code = Code::ServerInternalError},
        {.what = "unknown", .code = Code::UnknownError},
        {.what = "network down", .code = Code::NetworkDown},
        {.what = "proxy", .code = Code::ProxyAuthenticationError},
        {.what = "maintenance", .code = Code::ServerMaintenance},
        {.what = "server error, first", .code = Code::ServerErrorMessage},
        {.what = "server error 1.5 s after another",
         .code = Code::ServerErrorMessage,
         .lastServerErrorAge = Second * 3 / 2,
         .waitMs = 5000},
        {.what = "server error 2.5 s after another",
         .code = Code::ServerErrorMessage,
         .lastServerErrorAge = Second * 5 / 2},
        {.what = "server error, large file",
         .code = Code::ServerErrorMessage,
         .size = 204801,
         .factor = 0.54f},
        {.what = "account 1 s after a server error",
         .code = Code::ProblemWithUserAccount,
         .lastServerErrorAge = Second,
         .factor = 1.0f,
         .waitMs = 5000},
        {.what = "account, first", .code = Code::ProblemWithUserAccount, .factor = 1.0f},
        {.what = "transfer error at 204800 bytes", .code = Code::TransferError, .size = 204800},
        {.what = "transfer error at 204801 bytes",
         .code = Code::TransferError,
         .size = 204801,
         .factor = 0.54f},
        {.what = "transfer error, size unknown",
         .code = Code::TransferError,
         .size = -1,
         .factor = 0.54f},
        {.what = "not found",
         .code = Code::FileNotFound,
         .level = Level::None,
         .factor = 1.0f,
         .waitMs = 100,
         .removed = true},
        {.what = "skipped on request",
         .code = Code::Skipped,
         .skipped = true,
         .level = Level::None},
        {.what = "skipped otherwise", .code = Code::Skipped, .level = Level::None, .factor = 1.0f},
        {.what = "unreadable", .code = Code::UnableToAccessFile, .level = Level::Warning},
        {.what = "unreadable 18th time, backed up 8 days ago",
         .code = Code::UnableToAccessFile,
         .runBefore = 17,
         .lastBackupAge = 8 * Day,
         .level = Level::Warning,
         .factor = 1.0f,
         .readded = true},
        {.what = "unreadable 18th time, never backed up",
         .code = Code::UnableToAccessFile,
         .runBefore = 17,
         .lastBackupAge = -1,
         .level = Level::Warning,
         .factor = 1.0f,
         .readded = true},
        {.what = "unreadable 18th time, backed up 6 days ago",
         .code = Code::UnableToAccessFile,
         .runBefore = 17,
         .lastBackupAge = 6 * Day,
         .level = Level::Warning},
        {.what = "unreadable 17th time, backed up 8 days ago",
         .code = Code::UnableToAccessFile,
         .runBefore = 16,
         .lastBackupAge = 8 * Day,
         .level = Level::Warning},
        {.what = "20th failure in a row", .code = Code::TransferError, .runBefore = 19},
        {.what = "21st failure in a row",
         .code = Code::TransferError,
         .runBefore = 20,
         .level = Level::Permanent},
        {.what = "21st, unreadable",
         .code = Code::UnableToAccessFile,
         .runBefore = 20,
         .lastBackupAge = 6 * Day,
         .level = Level::Permanent},
        {.what = "network path",
         .code = Code::TransferError,
         .path = network,
         .level = Level::Permanent},
        {.what = "network path, not found",
         .code = Code::FileNotFound,
         .path = network,
         .level = Level::None,
         .factor = 1.0f,
         .waitMs = 100,
         .removed = true},
        {.what = "network path, skipped",
         .code = Code::Skipped,
         .path = network,
         .level = Level::None,
         .factor = 1.0f},
    };
    for (const RetryCase& c : cases) {
        AttemptHistory entry = AfterAttempt(c);
        // A fresh throttle for each row keeps the server error time of one row from causing a wait
        // in the next.
        DispatchThrottle throttle;
        // An age of -1 becomes the time 0, which is too long ago to cause a wait.
        throttle.lastServerError = c.lastServerErrorAge < 0 ? 0 : Now - c.lastServerErrorAge;
        const RetryDecision decision = DecideRetry(entry, throttle, c.code, c.skipped, Now);
        EXPECT_EQ(decision.level, c.level) << c.what;
        EXPECT_FLOAT_EQ(decision.priorityFactor, c.factor) << c.what;
        EXPECT_EQ(decision.waitMs, c.waitMs) << c.what;
        EXPECT_EQ(decision.removeFromQueues, c.removed) << c.what;
        EXPECT_EQ(decision.readdToFirstQueue, c.readded) << c.what;
        // The entry starts without flags and RecordAttempt sets none, so the flag can only come
        // from DecideRetry. It must appear exactly when the file is added again, since that is
        // what makes the next read use a shadow copy.
        EXPECT_EQ((entry.flags & UseShadowCopy) != 0, c.readded) << c.what;
        // Both codes must stamp the throttle even when no wait results, because the next server
        // error is measured from this one.
        if (c.code == Code::ServerErrorMessage || c.code == Code::ProblemWithUserAccount) {
            EXPECT_EQ(throttle.lastServerError, Now) << c.what;
        }
    }
}

TEST(DecideRetry, FileNotFoundWritesTheLogLine) {
    AttemptHistory entry;
    entry.path = u"C:\\gone.txt";
    RecordAttempt(entry, Code::FileNotFound, Now);
    DispatchThrottle throttle;
    EXPECT_EQ(DecideRetry(entry, throttle, Code::FileNotFound, false, Now).logLine,
              u"File not found, deleting from queue: C:\\gone.txt");
}

// One failed attempt in the required order, record and then decide, returning only the level. The
// clock may stand still because a TransferError decision does not depend on time.
ErrorLevel Fail(AttemptHistory& entry, DispatchThrottle& throttle) {
    RecordAttempt(entry, Code::TransferError, Now);
    return DecideRetry(entry, throttle, Code::TransferError, false, Now).level;
}

TEST(DecideRetry, TwentyFailuresRetryAndTheTwentyFirstIsPermanentUntilASuccess) {
    AttemptHistory entry;
    entry.path = u"C:\\f.txt";
    DispatchThrottle throttle;
    // The 20th failure leaves a run of 20, which is not above the limit; the next one makes 21.
    for (int attempt = 1; attempt <= 20; ++attempt)
        EXPECT_EQ(Fail(entry, throttle), Level::WillRetry) << attempt;
    EXPECT_EQ(Fail(entry, throttle), Level::Permanent);
    // The success changes the class and sets the run to 1. The failure after it changes the class
    // again, so the count starts at 1 and not at 22.
    RecordAttempt(entry, Code::Uploaded, Now);
    EXPECT_EQ(entry.resultRun, 1);
    EXPECT_EQ(Fail(entry, throttle), Level::WillRetry);
}

// A run that wrapped to negative after 127 failures made a long-failing file look
// fresh again: it now stays at its top.
TEST(DecideRetry, LongFailureRunStaysPermanent) {
    AttemptHistory entry;
    entry.path = u"C:\\f.txt";
    DispatchThrottle throttle;
    for (int attempt = 1; attempt <= 300; ++attempt)
        Fail(entry, throttle);
    // The exact value matters: a wrapped count would stand at 300 - 256 = 44 here, which is also
    // above 20 and would still be graded permanent.
    EXPECT_EQ(entry.resultRun, 127);
    EXPECT_EQ(Fail(entry, throttle), Level::Permanent);
}

TEST(RecordAttempt, KeepsResultFlagsAndFailureTime) {
    AttemptHistory entry;
    // Three flags are set so that each step shows both what it clears and what it leaves. The
    // failure drops only WantedByServer, the later success only UseShadowCopy, and Displaced
    // survives both.
    entry.flags = WantedByServer | UseShadowCopy | Displaced;
    RecordAttempt(entry, Code::NetworkDown, Now);
    EXPECT_EQ(entry.flags, UseShadowCopy | Displaced);
    EXPECT_EQ(entry.lastFailedAttempt, Now);
    EXPECT_EQ(entry.lastResult, Code::NetworkDown);
    EXPECT_EQ(entry.resultRun, 1);
    RecordAttempt(entry, Code::Uploaded, Now + Second);
    EXPECT_EQ(entry.flags, Displaced);
    // The success came a second later but must not move the failure time, which the 5 s hold is
    // measured from.
    EXPECT_EQ(entry.lastFailedAttempt, Now);
    EXPECT_EQ(entry.resultRun, 1);
    RecordAttempt(entry, Code::AlreadyInVendrel, Now + 2 * Second);
    // A different code of the same class continues the run; only a change of class restarts it.
    EXPECT_EQ(entry.resultRun, 2);
}

TEST(AcceptIfNotRecentlyTried, DefersAFileThatFailedWithinFiveSeconds) {
    const struct {
        const char* what;
        int64_t sinceFailure;
        bool accept;
    } cases[] = {
        {"3 s after a failure", 3 * Second, false},
        {"just under 5 s", 5 * Second - 1, false},
        {"exactly 5 s", 5 * Second, true},
        {"never failed", Now, true},
    };
    for (const auto& c : cases) {
        AttemptHistory entry;
        // For the last row this gives 0, the mark of a file that never failed.
        entry.lastFailedAttempt = Now - c.sinceFailure;
        DispatchThrottle throttle;
        // Starting from 7 makes both outcomes visible: an accepted file resets the count to 0, a
        // deferred one raises it to 8.
        throttle.deferrals = 7;
        const TakeDecision decision = AcceptIfNotRecentlyTried(entry, throttle, Now);
        EXPECT_EQ(decision.accept, c.accept) << c.what;
        EXPECT_FLOAT_EQ(decision.priorityFactor, c.accept ? 1.0f : 0.9f) << c.what;
        EXPECT_EQ(throttle.deferrals, c.accept ? 0 : 8) << c.what;
    }
}

TEST(AcceptIfNotRecentlyTried, HundredAndFirstDeferralInARowWaits) {
    // Two different values prove that the wait is taken from the throttle and is not a constant in
    // the rule.
    for (int32_t wait : {10000, 100}) {
        AttemptHistory entry;
        entry.lastFailedAttempt = Now - 3 * Second;
        DispatchThrottle throttle;
        throttle.waitMs = wait;
        // The same file is offered each time and never accepted, so nothing resets the count
        // before the 101st call.
        for (int take = 1; take <= 100; ++take)
            EXPECT_EQ(AcceptIfNotRecentlyTried(entry, throttle, Now).waitMs, 0) << take;
        EXPECT_EQ(AcceptIfNotRecentlyTried(entry, throttle, Now).waitMs, wait);
    }
}

} // namespace
} // namespace tvn::crawler
