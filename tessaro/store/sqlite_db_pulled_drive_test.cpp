#include "tessaro/store/sqlite_db.h"

#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/store/test_support/pulled_drive.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

using namespace tvnDB;
using namespace store_test;
namespace fs = std::filesystem;

std::u16string Numbered(const char16_t* prefix, int number) {
    std::u16string text = prefix;
    for (char digit : std::to_string(number))
        text += static_cast<char16_t>(digit);
    return text;
}

std::set<std::u16string> MailIds(CSQLLiteDB_v40& store) {
    SuperItemList mails;
    std::set<std::u16string> ids;
    if (store.GetMailList(mails, u"inbox", 1) != 0)
        return ids;
    for (const CSuperItem& mail : mails)
        ids.insert(mail.GetId());
    return ids;
}

// Each round pulls the drive one step later than the last, through the
// batches of a sync: two new mails and the removal of an older one each.
// After every pull the store holds exactly what its last reported commit
// left: no committed change is lost and no journal is played back over it.
TEST(StorePulledDrive, EveryReportedCommitSurvivesAPullAtAnyStep) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSuperItem first = Mail(u"first", u"inbox", 0);
    ASSERT_EQ(fixture.store->InsertItem(&first), 0);
    fixture.store->Close(0);

    PulledDrive drive(fs::path(fixture.narrowPath()).parent_path());
    std::set<std::u16string> committed{u"first"};
    int next = 0;
    constexpr int rounds = 80;
    constexpr int batchesPerRound = 20;
    for (int round = 1; round <= rounds; ++round) {
        drive.Mount();
        ASSERT_EQ(fixture.Reopen(), 0) << "round " << round;
        ASSERT_EQ(MailIds(*fixture.store), committed) << "after the pull of round " << round - 1;
        drive.PullAt(round);
        for (int batch = 0; batch < batchesPerRound && !drive.Pulled(); ++batch) {
            std::set<std::u16string> after = committed;
            CSQLLiteDB_v40& store = *fixture.store;
            if (store.beginTransaction() != 0)
                break;
            bool written = true;
            for (int count = 0; count < 2 && written; ++count) {
                const std::u16string id = Numbered(u"mail-", next++);
                CSuperItem mail = Mail(id, u"inbox", 0);
                written = store.InsertItem(&mail) == 0;
                after.insert(id);
            }
            const std::u16string older = *committed.begin();
            CSuperItem gone = Mail(older, u"inbox", 0);
            written = written && store.RemoveItem(&gone, 1) == 0;
            after.erase(older);
            if (!written) {
                store.RollBackTransaction();
                break;
            }
            if (store.CommitTransaction() == 0)
                committed = after;
        }
        ASSERT_TRUE(drive.Pulled()) << "round " << round << " ended before its pull";
        fixture.store->Close(0);
    }
    drive.Mount();
    ASSERT_EQ(fixture.Reopen(), 0);
    EXPECT_EQ(MailIds(*fixture.store), committed);
    fixture.store->Close(0);
    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "PRAGMA integrity_check;"), "ok\n");
}

// The outcome of a child that creates the store and is killed at the given
// step of its file I/O: true when it was killed before the store was whole.
bool CreateAndBeKilledAt(const StoreInFolder& fixture, int step) {
    const pid_t child = ::fork();
    if (child == 0) {
        PulledDrive drive(fs::path(fixture.narrowPath()).parent_path());
        drive.KillAt(step);
        CSQLLiteDB_v40 store;
        store.SetFilePath(fixture.path());
        ::_exit(store.Open(0x42, u"secret") == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status);
}

// A start finds the store there or absent, as the program asks: a store it
// finds opens, an absent one is created.
TEST(StoreCreationKilled, LeavesAStoreThatOpensOrNoneAtAnyStep) {
    StoreInFolder fixture;
    fs::create_directories(fs::path(fixture.narrowPath()).parent_path());
    int killedSteps = 0;
    for (int step = 1; step < 2000; step += 1 + step / 6) {
        std::error_code error;
        fs::remove(fixture.narrowPath(), error);
        if (!CreateAndBeKilledAt(fixture, step))
            break;
        ++killedSteps;
        CSQLLiteDB_v40 store;
        store.SetFilePath(fixture.path());
        const bool found = store.doesExist();
        ASSERT_EQ(store.Open(found ? 1 : 0x42, u"secret"), 0)
            << "killed at step " << step << (found ? ", store found" : ", store absent");
        CSuperItem mail = Mail(u"after", u"inbox", 0);
        EXPECT_EQ(store.InsertItem(&mail), 0) << "killed at step " << step;
        store.Close(0);
    }
    EXPECT_GT(killedSteps, 10) << "the creation is over before the kills reach into it";
}

} // namespace
