/*
 * Checks that blob files are flushed to disk before the rows naming them become visible to other
 * connections. FlushLog hooks into the platform's flushes and at each one counts the committed
 * attachment rows, so every entry pairs a path with the state of the database at that moment. The
 * tests install the log after creating the store, which keeps the flushes of the creation out of
 * it. The last test uses no log and counts the write calls of the process instead.
 */
#include "tessaro/store/sqlite_db.h"

#include "platform/files/replacing_file.h"
#include "platform/text/encoding.h"
#include "tessaro/store/file_deposit.h"
#include "tessaro/store/test_support/item_store_fixture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace tvnDB;
using namespace store_test;
namespace fs = std::filesystem;

// The attachment rows another connection sees committed.
int CommittedAttachments(const std::string& file) {
    // A second connection does not see the pending rows of the store's own, so the count tells
    // committed rows from uncommitted ones. The result is -1 when the file cannot be opened or
    // read, which keeps a failure apart from a true 0.
    sqlite3* reader = nullptr;
    int count = -1;
    if (sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(reader, "SELECT count(*) FROM tblAttachments", -1, &statement,
                           nullptr);
        if (statement && sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    // The handle has to be closed even after a failed open, since sqlite3_open_v2 normally hands
    // one out then too; closing null does nothing.
    sqlite3_close(reader);
    return count;
}

// Each flush of a path, with what was committed when it happened.
struct Flush {
    fs::path path;
    int committedAttachments;
};

// The registered observer holds the this pointer. Copying is therefore deleted, and the destructor
// installs an empty observer, without which a later flush would call into a destroyed log.
class FlushLog {
public:
    explicit FlushLog(std::string file) : file_(std::move(file)) {
        platform::ObserveFlushes([this](const fs::path& path) {
            flushes.push_back({path, CommittedAttachments(file_)});
        });
    }
    ~FlushLog() { platform::ObserveFlushes({}); }
    FlushLog(const FlushLog&) = delete;
    FlushLog& operator=(const FlushLog&) = delete;

    int TimesFlushed(const fs::path& path) const {
        return static_cast<int>(std::count_if(flushes.begin(), flushes.end(),
                                              [&](const Flush& flush) { return flush.path == path; }));
    }
    // The pointer leads into flushes, so it is good only until the next flush is recorded and the
    // vector may move. Null means the path was never flushed.
    const Flush* First(const fs::path& path) const {
        for (const Flush& flush : flushes) {
            if (flush.path == path)
                return &flush;
        }
        return nullptr;
    }

    std::vector<Flush> flushes;

private:
    std::string file_;
};

std::vector<fs::path> BlobFiles(const fs::path& root) {
    std::vector<fs::path> blobs;
    // The order of a directory walk is not specified, so callers must not take the position in the
    // list for the order of writing; the test below reads the number from the file name instead.
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".tvl")
            blobs.push_back(entry.path());
    }
    return blobs;
}

struct BatchCase {
    const char* name;
    bool inTransaction;
};

class NewBlobFlushes : public testing::TestWithParam<BatchCase> {};

TEST_P(NewBlobFlushes, ReachTheDiskOnceEachBeforeTheRowsThatNameThemAreCommitted) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    FlushLog log(fixture.narrowPath());
    if (GetParam().inTransaction) {
        ASSERT_EQ(fixture.store->beginTransaction(), 0);
    }
    for (const std::u16string id : {u"first", u"second"}) {
        CSuperItem mail = Mail(id, u"inbox", 3);
        ASSERT_EQ(fixture.store->InsertItem(&mail), 0);
    }
    if (GetParam().inTransaction) {
        ASSERT_EQ(fixture.store->CommitTransaction(), 0);
    }
    ASSERT_EQ(CommittedAttachments(fixture.narrowPath()), 6);

    const fs::path root = fixture.store->GetDeposit()->Root();
    const std::vector<fs::path> blobs = BlobFiles(root);
    ASSERT_EQ(blobs.size(), 6u);
    for (const fs::path& blob : blobs) {
        SCOPED_TRACE(blob.string());
        EXPECT_EQ(log.TimesFlushed(blob), 1);
        const Flush* flush = log.First(blob);
        ASSERT_NE(flush, nullptr);
        // Outside a transaction each mail is committed whole (with its three
        // attachments) right after its blobs, numbered from 0 in writing order,
        // are flushed: none of its own rows is visible yet, the earlier mail's are.
        const int blobNumber = std::stoi(blob.stem().string());
        // The division rounds down to the first blob of the same mail: blobs 0 to 2 give 0 and
        // blobs 3 to 5 give 3, the rows of the first mail.
        const int earlierMailsAttachments = blobNumber / 3 * 3;
        EXPECT_EQ(flush->committedAttachments,
                  GetParam().inTransaction ? 0 : earlierMailsAttachments);
    }
    // The folder holding the blobs (once per commit), and the root that got
    // that folder.
    const fs::path folder = blobs.front().parent_path();
    // One transaction has one commit; without it each of the two mails commits by itself.
    EXPECT_EQ(log.TimesFlushed(folder), GetParam().inTransaction ? 1 : 2);
    EXPECT_GE(log.TimesFlushed(root), 1);
    // A flushed blob can still be lost if its folder entry is not on disk, so the folder and the
    // root must be flushed before any row is visible too.
    EXPECT_EQ(log.First(folder)->committedAttachments, 0);
    EXPECT_EQ(log.First(root)->committedAttachments, 0);
}

INSTANTIATE_TEST_SUITE_P(Batches, NewBlobFlushes,
                         testing::Values(BatchCase{"OneTransaction", true},
                                         BatchCase{"EachItemOnItsOwn", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NewBlobFlushes, ARolledBackBatchIsForgottenAndTheNextCommitFlushesOnlyItsOwn) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    const fs::path root = fixture.store->GetDeposit()->Root();
    ASSERT_EQ(fixture.store->beginTransaction(), 0);
    CSuperItem dropped = Mail(u"dropped", u"inbox", 2);
    ASSERT_EQ(fixture.store->InsertItem(&dropped), 0);
    const std::vector<fs::path> droppedBlobs = BlobFiles(root);
    ASSERT_EQ(droppedBlobs.size(), 2u);
    ASSERT_EQ(fixture.store->RollBackTransaction(), 0);
    // No row names them any more: they go with the rollback.
    EXPECT_TRUE(BlobFiles(root).empty());

    // Installed after the rollback, so the log holds only what the second batch flushes.
    FlushLog log(fixture.narrowPath());
    ASSERT_EQ(fixture.store->beginTransaction(), 0);
    CSuperItem kept = Mail(u"kept", u"inbox", 1);
    ASSERT_EQ(fixture.store->InsertItem(&kept), 0);
    ASSERT_EQ(fixture.store->CommitTransaction(), 0);

    std::vector<fs::path> keptBlobs = BlobFiles(root);
    ASSERT_EQ(keptBlobs.size(), 1u);
    EXPECT_EQ(log.TimesFlushed(keptBlobs.front()), 1);
    EXPECT_EQ(CommittedAttachments(fixture.narrowPath()), 1);
}

TEST(NewBlobFlushes, AnUpdateInItsOwnSavepointFlushesBeforeItsRelease) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    // Stored without attachments, so every blob and attachment row found later comes from the
    // update, and 0 committed rows at a flush means the update was still pending.
    CSuperItem mail = Mail(u"mail", u"inbox", 0);
    ASSERT_EQ(fixture.store->InsertItem(&mail), 0);
    FlushLog log(fixture.narrowPath());
    CSuperItem changed = Mail(u"mail", u"inbox", 2);
    ASSERT_EQ(fixture.store->UpdateItem(&changed, u"mail", 1), 0);
    ASSERT_EQ(CommittedAttachments(fixture.narrowPath()), 2);
    const std::vector<fs::path> blobs = BlobFiles(fixture.store->GetDeposit()->Root());
    ASSERT_EQ(blobs.size(), 2u);
    for (const fs::path& blob : blobs) {
        ASSERT_NE(log.First(blob), nullptr) << blob;
        EXPECT_EQ(log.First(blob)->committedAttachments, 0) << blob;
    }
}

} // namespace

namespace {

// The write calls this process has made so far.
long WriteCalls() {
    // The file holds pairs of a name and a number; syscw counts write calls, not bytes. Where it
    // cannot be read the result is -1, which the caller rejects.
    std::ifstream io("/proc/self/io");
    std::string name;
    for (long value = 0; io >> name >> value;)
        if (name == "syscw:")
            return value;
    return -1;
}

} // namespace

// Each item goes in a savepoint of its own inside the batch: undoing it alone
// must not cost the disk a write for every page it touches, not even after a
// large removal earlier in the batch.
TEST(NewBlobFlushes, ItemsOfOneTransactionAreNotWrittenToAnyFileBeforeTheCommit) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    constexpr int mails = 300;
    // A failed assertion in here leaves only the lambda; the test goes on, already marked as
    // failed.
    const auto insertMails = [&](const std::u16string& folder) {
        for (int index = 0; index < mails; ++index) {
            CSuperItem mail = Mail(folder + platform::Utf8ToUtf16(std::to_string(index)), folder, 0);
            ASSERT_EQ(fixture.store->InsertItem(&mail), 0);
        }
    };
    ASSERT_EQ(fixture.store->beginTransaction(), 0);
    insertMails(u"old");
    ASSERT_EQ(fixture.store->CommitTransaction(), 0);

    ASSERT_EQ(fixture.store->beginTransaction(), 0);
    ASSERT_EQ(fixture.store->RemoveAllItem(kKindMail, u"old"), 0);
    // Counting starts after the removal and ends before the commit, since the commit has to write.
    const long before = WriteCalls();
    ASSERT_GE(before, 0);
    insertMails(u"new");
    const long written = WriteCalls() - before;
    ASSERT_EQ(fixture.store->CommitTransaction(), 0);
    // The limit is 300 / 10 = 30 calls, so even a single write for each mail would fail the test.
    EXPECT_LT(written, mails / 10) << written << " writes for " << mails << " mails";
}
