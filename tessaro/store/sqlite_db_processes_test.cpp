#include "tessaro/store/sqlite_db.h"

#include "tessaro/store/file_deposit.h"
#include "tessaro/store/test_support/item_store_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace tvnDB;
using namespace store_test;

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::string Content(int writer, int item, int version) {
    return "writer " + std::to_string(writer) + " item " + std::to_string(item) + " version " +
           std::to_string(version) + std::string(64 * 1024 + item, 'x');
}

// The content as an attachment's data holds it.
std::string Held(int writer, int item, int version) {
    return Attachment(u"a", u"m", Content(writer, item, version)).GetcData();
}

std::u16string MailId(int writer, int item) {
    return Wide("m" + std::to_string(writer) + "-" + std::to_string(item));
}

// The attachment contents of the mail as the store reads them back.
std::vector<std::string> AttachmentContents(CSQLLiteDB_v40& store, const std::u16string& mail) {
    SuperItemList rows;
    store.GetAttachedList(rows, mail, 1);
    std::vector<std::string> contents;
    for (CSuperItem& row : rows)
        contents.push_back(dynamic_cast<CAttachedItem*>(row.GetItem())->GetcData());
    return contents;
}

// One writer: mails with one attachment each, then a new version of each
// attachment; a line per mail in `report` with both results.
int Write(const std::u16string& storePath, int writer, int items, int startSignal,
          const std::string& report) {
    CSQLLiteDB_v40 store;
    store.SetFilePath(storePath);
    if (store.Open(1, u"secret") != 0)
        return 2;
    char go = 0;
    if (::read(startSignal, &go, 1) != 1)
        return 3;
    std::ofstream out(report);
    for (int item = 0; item < items; ++item) {
        CSuperItem mail = Mail(MailId(writer, item), u"f1", 0);
        CAttachedItem first = Attachment(u"a", MailId(writer, item), Content(writer, item, 1));
        dynamic_cast<CMailItem*>(mail.GetItem())->AddcAttachedFiles(first);
        const int inserted = store.InsertItem(&mail);
        CAttachedItem second = Attachment(u"a", MailId(writer, item), Content(writer, item, 2));
        const int updated = inserted == 0 ? store.UpdateItem(&second) : -1;
        out << inserted << ' ' << updated << '\n';
    }
    return 0;
}

pid_t StartWriter(const std::u16string& storePath, int writer, int items, int startSignal,
                  const std::string& report) {
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(Write(storePath, writer, items, startSignal, report));
    return child;
}

// Two processes writing one store at once: each item is either written with
// its own content or refused with a failure; never one process's content
// under the other's row, never a reported write that reads back empty.
TEST(StoreTwoProcesses, EachWriteKeepsItsOwnContentOrFails) {
    constexpr int items = 40;
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    fixture.store->Close(0);
    int start[2];
    ASSERT_EQ(::pipe(start), 0);
    std::vector<pid_t> writers;
    for (int writer = 0; writer < 2; ++writer)
        writers.push_back(StartWriter(fixture.path(), writer, items, start[0],
                                      fixture.folder.Narrow("report" + std::to_string(writer))));
    ::close(start[0]);
    ASSERT_EQ(::write(start[1], "gg", 2), 2);
    ::close(start[1]);
    for (pid_t writer : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }

    ASSERT_EQ(fixture.Reopen(), 0);
    int written = 0;
    for (int writer = 0; writer < 2; ++writer) {
        std::ifstream report(fixture.folder.Narrow("report" + std::to_string(writer)));
        for (int item = 0; item < items; ++item) {
            SCOPED_TRACE("writer " + std::to_string(writer) + " item " + std::to_string(item));
            int inserted = -1;
            int updated = -1;
            ASSERT_TRUE(report >> inserted >> updated);
            const std::vector<std::string> contents =
                AttachmentContents(*fixture.store, MailId(writer, item));
            if (inserted != 0) {
                EXPECT_TRUE(contents.empty());
                continue;
            }
            ASSERT_EQ(contents.size(), 1u);
            if (updated == 0) {
                EXPECT_EQ(contents[0], Held(writer, item, 2));
                ++written;
            } else {
                EXPECT_EQ(contents[0], Held(writer, item, 1));
            }
        }
    }
    // Busy answers are allowed, but most writes go through.
    EXPECT_GT(written, items);
}

// Another writer of the file (a connection of its own, as another process
// has) holding the write lock until shortly after it was taken.
class OtherWriter {
public:
    explicit OtherWriter(const std::string& file) {
        sqlite3_open_v2(file.c_str(), &connection_, SQLITE_OPEN_READWRITE, nullptr);
        holding_ = sqlite3_exec(connection_, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr) ==
                   SQLITE_OK;
        // Well within the store's wait for the lock.
        releaser_ = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            sqlite3_exec(connection_, "ROLLBACK;", nullptr, nullptr, nullptr);
        });
    }
    ~OtherWriter() {
        releaser_.join();
        sqlite3_close(connection_);
    }
    OtherWriter(const OtherWriter&) = delete;
    OtherWriter& operator=(const OtherWriter&) = delete;

    bool holding() const { return holding_; }

private:
    sqlite3* connection_ = nullptr;
    bool holding_ = false;
    std::thread releaser_;
};

// A write that begins while another process writes waits for its turn: a
// transaction that read before it asked for the write lock would be refused
// at once, whatever the time the store is willing to wait.
TEST(StoreWriteLock, AWriteWaitsForAnotherWriterInsteadOfFailingAtOnce) {
    const std::pair<const char*, std::function<int(CSQLLiteDB_v40&)>> writes[] = {
        {"new mail",
         [](CSQLLiteDB_v40& store) {
             CSuperItem mail = Mail(u"m2", u"f1", 1);
             return store.InsertItem(&mail);
         }},
        {"new version of an attachment",
         [](CSQLLiteDB_v40& store) {
             CAttachedItem attachment = Attachment(u"a", u"m1", "second version");
             return store.UpdateItem(&attachment);
         }},
        {"mail replaced",
         [](CSQLLiteDB_v40& store) {
             CSuperItem mail = Mail(u"m1", u"f1", 1);
             return store.UpdateItem(&mail, u"m1", 1);
         }},
        {"mail removed",
         [](CSQLLiteDB_v40& store) {
             CSuperItem mail = Mail(u"m1", u"f1", 1);
             return store.RemoveItem(&mail, 0);
         }},
    };
    for (const auto& [what, write] : writes) {
        SCOPED_TRACE(what);
        StoreInFolder fixture;
        ASSERT_EQ(fixture.Create(), 0);
        CSuperItem mail = Mail(u"m1", u"f1", 0);
        CAttachedItem first = Attachment(u"a", u"m1", "first version");
        dynamic_cast<CMailItem*>(mail.GetItem())->AddcAttachedFiles(first);
        ASSERT_EQ(fixture.store->InsertItem(&mail), 0);
        {
            const OtherWriter other(fixture.narrowPath());
            ASSERT_TRUE(other.holding());
            EXPECT_EQ(write(*fixture.store), 0);
        }
        ASSERT_EQ(fixture.Reopen(), 0);
    }
}

int AttachmentsWithContent(CSQLLiteDB_v40& store) {
    int count = 0;
    store.CountRequest(&count, "SELECT count(*) FROM tblAttachments WHERE length(data) > length(?);", "");
    return count;
}

// A blob placed by a process that died before its row was committed is
// collected at the next open, but only once no other process has the store
// open: until then it may be another writer's blob whose row is on its way.
TEST(StoreUnnamedBlobs, AreCollectedWhenNoOtherProcessHasTheStoreOpen) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSuperItem mail = Mail(u"m1", u"f1");
    ASSERT_EQ(fixture.store->InsertItem(&mail), 0);
    std::string unnamed;
    ASSERT_EQ(fixture.store->GetDeposit()->PutString("placed, row never written", unnamed), 0);
    ASSERT_EQ(fixture.store->GetDeposit()->FlushNewData(), 0);
    ASSERT_EQ(BlobCount(*fixture.store), 3);

    CSQLLiteDB_v40 other;
    other.SetFilePath(fixture.path());
    ASSERT_EQ(other.Open(1, u"secret"), 0);
    EXPECT_EQ(BlobCount(other), 3) << "the first store is still open";
    other.Close(0);

    ASSERT_EQ(fixture.Reopen(), 0);
    EXPECT_EQ(BlobCount(*fixture.store), 2);
    EXPECT_EQ(AttachmentContents(*fixture.store, u"m1").size(), 2u);
    for (const std::string& content : AttachmentContents(*fixture.store, u"m1"))
        EXPECT_FALSE(content.empty());

    // A wrong password reads every ticket wrong: nothing is taken for unnamed.
    ASSERT_EQ(fixture.store->GetDeposit()->PutString("another", unnamed), 0);
    fixture.store->Close(0);
    CSQLLiteDB_v40 guessing;
    guessing.SetFilePath(fixture.path());
    guessing.Open(0, u"wrong");
    guessing.Close(0);
    ASSERT_EQ(fixture.Reopen(), 0);
    EXPECT_EQ(AttachmentContents(*fixture.store, u"m1").size(), 2u);
    EXPECT_EQ(BlobCount(*fixture.store), 2);
}

// Two stores whose names differ only after the last dot keep their blobs in
// one folder: neither may take the other's blobs for unnamed.
TEST(StoreUnnamedBlobs, AStoreSharingItsDepositFolderRemovesNoBlob) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSuperItem mail = Mail(u"m1", u"f1");
    ASSERT_EQ(fixture.store->InsertItem(&mail), 0);
    fixture.store->Close(0);

    CSQLLiteDB_v40 sibling;
    sibling.SetFilePath(fixture.folder.Wide("Data/Sync.4.0.old"));
    ASSERT_EQ(sibling.Open(0x42, u"secret"), 0);
    sibling.Close(0);
    ASSERT_EQ(sibling.Open(1, u"secret"), 0);
    sibling.Close(0);

    ASSERT_EQ(fixture.Reopen(), 0);
    const std::vector<std::string> contents = AttachmentContents(*fixture.store, u"m1");
    ASSERT_EQ(contents.size(), 2u);
    for (const std::string& content : contents)
        EXPECT_FALSE(content.empty());
}

// A file row refused after its content went to the deposit leaves no blob
// behind for the next collection to find.
TEST(StoreUnnamedBlobs, AFileRowThatIsRefusedLeavesNoBlob) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    std::ofstream(fixture.folder.Narrow("input.txt")) << "content of a file on disk";
    ASSERT_EQ(fixture.store->ExecuteRequest(
                  "CREATE TRIGGER refuse BEFORE INSERT ON tblFile BEGIN SELECT RAISE(ABORT, 'r'); "
                  "END;"),
              0);
    EXPECT_NE(fixture.store->InsertFromFileSystem(u"E:/d/input.txt", u"E:/d", u"input.txt", 0,
                                                  Time64Value(),
                                                  fixture.folder.Wide("input.txt"), nullptr),
              0);
    EXPECT_EQ(BlobCount(*fixture.store), 0);
}

// A writer killed again and again: after each kill every committed mail
// reads whole, and at the end no blob is left that no row names.
TEST(StoreUnnamedBlobs, AWriterKilledRepeatedlyLeavesNoUnnamedBlobAndNoBrokenMail) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    fixture.store->Close(0);
    constexpr int kills = 5;
    for (int kill = 0; kill < kills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[0]);
            CSQLLiteDB_v40 store;
            store.SetFilePath(fixture.path());
            if (store.Open(1, u"secret") != 0)
                ::_exit(2);
            (void)!::write(ready[1], "r", 1);
            for (int item = 0;; ++item) {
                CSuperItem mail = Mail(MailId(kill, item), u"f1", 3);
                store.InsertItem(&mail);
            }
        }
        ::close(ready[1]);
        char byte = 0;
        ASSERT_EQ(::read(ready[0], &byte, 1), 1);
        ::close(ready[0]);
        ::usleep(static_cast<useconds_t>(20000 + 15000 * kill));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        ASSERT_EQ(fixture.Reopen(), 0);
        SuperItemList mails;
        fixture.store->GetMailList(mails, u"f1", 1);
        for (CSuperItem& mail : mails) {
            const std::vector<std::string> contents = AttachmentContents(*fixture.store, mail.GetId());
            EXPECT_EQ(contents.size(), 3u);
            for (const std::string& content : contents)
                EXPECT_FALSE(content.empty());
        }
        EXPECT_EQ(BlobCount(*fixture.store), AttachmentsWithContent(*fixture.store));
        fixture.store->Close(0);
    }
}

} // namespace
