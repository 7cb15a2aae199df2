/*
 * Checks that store operations are all or nothing, in the sqlite rows and in the blob deposit
 * alike. Failures are provoked from inside sqlite: a trigger either aborts one statement of an
 * operation or ends a child process at that point. The removal, renaming and kill tests build a
 * small tree of folders with mails or files, run one operation from a table of cases, and compare
 * the tree with what was seeded. The insert test counts the blobs left after refusals, commits and
 * rollbacks. Cases work on a store of their own, so a trigger or a half-done change can't reach
 * the next one.
 */
#include "tessaro/store/sqlite_db.h"

#include "platform/files/test_support/child_process.h"

#include "tessaro/store/file_deposit.h"
#include "tessaro/store/test_support/item_store_fixture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <functional>

namespace {

using namespace tvnDB;
using namespace store_test;

// One folder "f1" holding a mail "m1" (two recipients, two attachments with
// content) and a sub-folder "f2".
class SeededStore {
public:
    // ASSERT macros return only from the function they stand in, so callers wrap this in
    // ASSERT_NO_FATAL_FAILURE; otherwise a test would run on with a half-filled store.
    void Seed() {
        ASSERT_EQ(fixture.Create(), 0);
        CSuperItem folder = MailFolder(u"f1", u"ROOT");
        CSuperItem sub = MailFolder(u"f2", u"f1");
        ASSERT_EQ(store().InsertItem(&folder), 0);
        ASSERT_EQ(store().InsertItem(&sub), 0);
        ASSERT_EQ(store().InsertItem(&mail), 0);
    }

    // Static, so that the cases can build a folder item without a seeded store. The wrapper is
    // made with the folder kind so that the cast reaches a CFolder. The item type is set to mail
    // here, and DiskFolder overrides it for file folders.
    static CSuperItem MailFolder(const std::u16string& id, const std::u16string& parent) {
        CSuperItem wrapper(kKindFolder);
        auto* folder = dynamic_cast<CFolder*>(wrapper.GetItem());
        folder->SetcId(id);
        folder->SetcIdParent(parent);
        folder->SetcNom(u"Dossier " + id);
        folder->SetcItemType(kKindMail);
        return wrapper;
    }

    CSQLLiteDB_v40& store() { return *fixture.store; }

    // Another program's rule makes one statement of the operation fail.
    void Refuse(const std::string& event, const std::string& table) {
        // RAISE(ABORT) undoes only the statement that fired the trigger and leaves the earlier
        // ones of an open transaction in force. Undoing those is therefore up to the store, which
        // is what the cases check. The trigger is not a TEMP one, so it stays in the file across a
        // reopening.
        ASSERT_EQ(store().ExecuteRequest("CREATE TRIGGER refuse BEFORE " + event + " ON " +
                                         table + " BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
                  0);
    }

    // Everything SetUp wrote is still there, blobs included.
    void ExpectAllInPlace() {
        // The result code tells whether the search ran, the state whether it found the mail, so
        // both are checked.
        CSuperItem found(kKindMail);
        int state = 0;
        ASSERT_EQ(store().SearchItem(u"m1", &found, &state, 1), 0);
        ASSERT_EQ(state, kSearchFound) << "the mail";
        // A mail found under another parent, such as f2 after a half-done move or f1-new after a
        // half-done renaming, fails here.
        EXPECT_EQ(found.GetIdParent(), u"f1");
        SuperItemList rows;
        store().GetDestList(rows, u"m1", 1);
        // The exact count catches lost rows as well as doubled ones, as when new recipients were
        // written and the old ones not yet removed.
        EXPECT_EQ(rows.size(), 2u) << "the recipients";
        // The listings add to the list they are given, as IdsUnder also relies on, so it is
        // emptied between them.
        rows.clear();
        store().GetAttachedList(rows, u"m1", 1);
        ASSERT_EQ(rows.size(), 2u) << "the attachments";
        // A row whose blob has gone would still be counted above; only its empty content gives it
        // away.
        for (CSuperItem& attachment : rows)
            EXPECT_FALSE(dynamic_cast<CAttachedItem*>(attachment.GetItem())->GetcData().empty())
                << "the content of " << std::string(attachment.GetId().begin(),
                                                    attachment.GetId().end());
        // Two attachments make two blobs. Fewer would mean lost content, more a blob left behind
        // by an operation that was undone.
        int blobs = 0;
        store().GetDeposit()->GetItemCount(blobs);
        EXPECT_EQ(blobs, 2);
        rows.clear();
        store().GetFolderList(rows, u"f1", 1);
        ASSERT_EQ(rows.size(), 1u) << "the sub-folder";
        rows.clear();
        // A renaming that stayed would show f1-new here instead of f1.
        store().GetFolderList(rows, u"ROOT", 1);
        ASSERT_EQ(rows.size(), 1u) << "the folder";
        EXPECT_EQ(rows.front().GetId(), u"f1");
    }

    StoreInFolder fixture;
    // The item Seed inserts is also the one handed to the refused operations.
    CSuperItem mail = Mail(u"m1", u"f1");
};

// The event and table become the trigger's clause through Refuse. The operation returns the
// store's result code, which must not be 0.
struct RefusedCase {
    const char* name;
    const char* event;
    const char* table;
    std::function<int(CSQLLiteDB_v40&, CSuperItem& mail)> operation;
};

// Each removal or renaming runs several statements; when one of them fails
// the operation reports the failure and nothing of it stays done: no mail
// without its attachments, no attachment without its content, no child left
// under a folder id that is gone.
TEST(StoreRemoval, AFailedStepReportsFailureAndUndoesTheWholeOperation) {
    // The parent is the seeded one, ROOT, so a renaming case changes the folder's id and not its
    // place. The case lambdas hold this by reference, so it has to outlive the loop.
    const auto folder = [](const std::u16string& id) {
        return SeededStore::MailFolder(id, u"ROOT");
    };
    const RefusedCase cases[] = {
        {"remove mail, recipients refused", "DELETE", "tblTo",
         [](CSQLLiteDB_v40& store, CSuperItem& mail) { return store.RemoveItem(&mail, 1); }},
        {"remove mail, attachments refused", "DELETE", "tblAttachments",
         [](CSQLLiteDB_v40& store, CSuperItem& mail) { return store.RemoveItem(&mail, 1); }},
        {"remove folder, its row refused", "DELETE", "tblFolder",
         [&](CSQLLiteDB_v40& store, CSuperItem&) {
             CSuperItem target = folder(u"f1");
             return store.RemoveItem(&target, 2);
         }},
        {"remove folder with content, mails refused", "DELETE", "tblMail",
         [&](CSQLLiteDB_v40& store, CSuperItem&) {
             CSuperItem target = folder(u"f1");
             return store.RemoveItem(&target, 3);
         }},
        {"remove all mail, attachments refused", "DELETE", "tblAttachments",
         [](CSQLLiteDB_v40& store, CSuperItem&) { return store.RemoveAllItem(kKindMail, u"f1"); }},
        {"remove all mail, recipients refused", "DELETE", "tblTo",
         [](CSQLLiteDB_v40& store, CSuperItem&) { return store.RemoveAllItem(kKindMail, u"f1"); }},
        {"rename folder, its mails refused", "UPDATE", "tblMail",
         [&](CSQLLiteDB_v40& store, CSuperItem&) {
             // The item carries the new id, while the second argument names the row as it is
             // stored.
             CSuperItem renamed = folder(u"f1-new");
             return store.UpdateItem(&renamed, u"f1", 1);
         }},
        {"rename folder, its sub-folders refused", "UPDATE", "tblFolder",
         [&](CSQLLiteDB_v40& store, CSuperItem&) {
             CSuperItem renamed = folder(u"f1-new");
             return store.UpdateItem(&renamed, u"f1", 1);
         }},
    };
    for (const RefusedCase& refused : cases) {
        SCOPED_TRACE(refused.name);
        SeededStore seeded;
        ASSERT_NO_FATAL_FAILURE(seeded.Seed());
        ASSERT_NO_FATAL_FAILURE(seeded.Refuse(refused.event, refused.table));
        EXPECT_NE(refused.operation(seeded.store(), seeded.mail), 0);
        // This reads through the connection that ran the operation, which would also see its own
        // uncommitted changes. Only the second check, after reopening, shows what the file holds.
        seeded.ExpectAllInPlace();
        // Committed for good: reopening finds the same.
        ASSERT_EQ(seeded.fixture.Reopen(), 0);
        seeded.ExpectAllInPlace();
    }
}

} // namespace

namespace {

CSuperItem DiskFolder(const std::u16string& id, const std::u16string& parent) {
    CSuperItem wrapper = SeededStore::MailFolder(id, parent);
    dynamic_cast<CFolder*>(wrapper.GetItem())->SetcItemType(kKindFile);
    return wrapper;
}

// Builds a file item whose id is its full path, with 17 bytes of content and a size taken from the
// same bytes.
CSuperItem DiskFile(const std::u16string& id, const std::u16string& parent) {
    CSuperItem wrapper(kKindFile);
    auto* file = dynamic_cast<CFileItem*>(wrapper.GetItem());
    file->SetcId(id);
    file->SetcIdParent(parent);
    // For "E:/d/f.txt" the last slash is at 4, so the name starts at 5 and is "f.txt". Without a
    // slash rfind gives npos, which wraps to 0 when 1 is added, and the whole id becomes the name.
    file->SetcName(id.substr(id.rfind(u'/') + 1));
    const std::string bytes = "content of a file";
    file->SetcRawData(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    file->SetcSize(bytes.size());
    return wrapper;
}

// Gathers the folders and files directly under a parent in one list. Sorting makes the result
// independent of the listing order, so expected ids must be written in sorted order, "E:/e/f.txt"
// before "E:/e/s".
std::vector<std::u16string> IdsUnder(CSQLLiteDB_v40& store, const std::u16string& parent) {
    SuperItemList level;
    store.GetFolderList(level, parent, 3);
    store.GetFileList(level, parent, 3);
    std::vector<std::u16string> ids;
    for (const CSuperItem& item : level)
        ids.push_back(item.GetId());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// A folder of the file system with a file and a sub-folder holding a file.
void SeedDiskTree(CSQLLiteDB_v40& store) {
    // The loop copies each item because the elements of an initializer list are const and
    // InsertItem takes a pointer it may write through.
    for (CSuperItem item : {DiskFolder(u"E:/d", u"ROOT"), DiskFolder(u"E:/d/s", u"E:/d"),
                            DiskFile(u"E:/d/f.txt", u"E:/d"), DiskFile(u"E:/d/s/g.txt", u"E:/d/s")})
        ASSERT_EQ(store.InsertItem(&item), 0);
}

using Ids = std::vector<std::u16string>;

// Ids are paths, so renaming a folder has to rewrite the ids and parent ids at every depth. The
// file "E:/d/s/g.txt" under "E:/d/s" must become "E:/e/s/g.txt" under "E:/e/s", although neither
// is a direct child of the renamed folder.
TEST(StoreRename, AFolderRenamedOnDiskTakesEverythingBelowIt) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    ASSERT_NO_FATAL_FAILURE(SeedDiskTree(store));
    ASSERT_EQ(store.UpdateFileSystemId(u"E:/d", u"E:/e"), 0);
    EXPECT_EQ(IdsUnder(store, u"ROOT"), Ids{u"E:/e"});
    EXPECT_EQ(IdsUnder(store, u"E:/e"), (Ids{u"E:/e/f.txt", u"E:/e/s"}));
    EXPECT_EQ(IdsUnder(store, u"E:/e/s"), Ids{u"E:/e/s/g.txt"});
    EXPECT_TRUE(IdsUnder(store, u"E:/d").empty());
}

// A renaming that fails half-way must not leave the folder under its new
// id and its children under the old one, nor pass for done.
TEST(StoreRename, AFolderRenamingThatFailsChangesNothing) {
    // The folder's own rows, then a file's own id.
    for (const char* refused : {"UPDATE ON tblFile", "UPDATE OF id ON tblFile"}) {
        SCOPED_TRACE(refused);
        StoreInFolder fixture;
        ASSERT_EQ(fixture.Create(), 0);
        CSQLLiteDB_v40& store = *fixture.store;
        ASSERT_NO_FATAL_FAILURE(SeedDiskTree(store));
        // "UPDATE ON" fires for an update of any column, "UPDATE OF id" only for a statement that
        // sets the id. The second lets an update of the parent id alone through, so the failure
        // can come after other rows have changed.
        ASSERT_EQ(store.ExecuteRequest(std::string("CREATE TRIGGER refuse BEFORE ") + refused +
                                       " BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
                  0);
        EXPECT_NE(store.UpdateFileSystemId(u"E:/d", u"E:/e"), 0);
        EXPECT_EQ(IdsUnder(store, u"ROOT"), Ids{u"E:/d"});
        EXPECT_EQ(IdsUnder(store, u"E:/d"), (Ids{u"E:/d/f.txt", u"E:/d/s"}));
        EXPECT_EQ(IdsUnder(store, u"E:/d/s"), Ids{u"E:/d/s/g.txt"});
        EXPECT_TRUE(IdsUnder(store, u"E:/e").empty());
    }
}

} // namespace

namespace {

// The store with its connection in reach, for a rule that kills the process
// at one step of an operation.
class StoreWithConnection : public CSQLLiteDB_v40 {
public:
    using CSQLLiteDB_v40::GetConnection;
};

// Sqlite hands back the pointer given at registration, here the function that signals the parent.
// That function must live as long as the connection can call it.
void CallKillHere(sqlite3_context* context, int, sqlite3_value**) {
    (*static_cast<const std::function<void()>*>(sqlite3_user_data(context)))();
}

// The step is the time, event and table of the trigger. The operation returns nothing, since the
// process is meant to end inside it.
struct KilledCase {
    const char* name;
    const char* step;
    std::function<void(CSQLLiteDB_v40&)> operation;
};

// A process killed at any step of an update, move or removal leaves the
// store as it was before: nothing committed lost, no half item, every
// attachment row with its content.
TEST(StoreKilled, AProcessKilledMidOperationLeavesTheStoreAsItWas) {
    const auto mailIn = [](const std::u16string& parent) {
        CSuperItem changed = Mail(u"m1", parent);
        dynamic_cast<CMailItem*>(changed.GetItem())->SetcSubject(u"changed");
        return changed;
    };
    const KilledCase cases[] = {
        {"update mail, new row written", "AFTER INSERT ON tblMail",
         [&](CSQLLiteDB_v40& store) {
             CSuperItem changed = mailIn(u"f1");
             store.UpdateItem(&changed, u"m1", 1);
         }},
        {"update mail, old attachments gone", "AFTER DELETE ON tblAttachments",
         [&](CSQLLiteDB_v40& store) {
             CSuperItem changed = mailIn(u"f1");
             store.UpdateItem(&changed, u"m1", 1);
         }},
        {"move mail, recipients rewritten", "AFTER INSERT ON tblTo",
         [&](CSQLLiteDB_v40& store) {
             // The item still names its present parent f1; the target goes in separately. Sqlite
             // triggers fire per row, so the process ends at the first recipient written, before
             // the second.
             CSuperItem moved = mailIn(u"f1");
             store.MoveTo(&moved, u"f2");
         }},
        {"remove mail, its row gone", "AFTER DELETE ON tblMail",
         [&](CSQLLiteDB_v40& store) {
             CSuperItem mail = Mail(u"m1", u"f1");
             store.RemoveItem(&mail, 1);
         }},
        {"remove mail, its attachments gone", "AFTER DELETE ON tblAttachments",
         [&](CSQLLiteDB_v40& store) {
             CSuperItem mail = Mail(u"m1", u"f1");
             store.RemoveItem(&mail, 1);
         }},
        {"remove folder with content, mails gone", "AFTER DELETE ON tblMail",
         [&](CSQLLiteDB_v40& store) {
             CSuperItem folder = SeededStore::MailFolder(u"f1", u"ROOT");
             store.RemoveItem(&folder, 3);
         }},
        {"rename folder, first child moved", "AFTER UPDATE ON tblMail",
         [&](CSQLLiteDB_v40& store) {
             CSuperItem renamed = SeededStore::MailFolder(u"f1-new", u"ROOT");
             store.UpdateItem(&renamed, u"f1", 1);
         }},
    };
    for (const KilledCase& killed : cases) {
        SCOPED_TRACE(killed.name);
        SeededStore seeded;
        ASSERT_NO_FATAL_FAILURE(seeded.Seed());
        // Closed first, so that the child has the store to itself and no lock or connection of
        // this process plays a part.
        seeded.store().Close(0);
        const bool gotThere =
            platform::KillChildWhenItSignals([&](const std::function<void()>& killHere) {
                StoreWithConnection store;
                store.SetFilePath(seeded.fixture.path());
                // A failure in the child just returns. No signal is sent then, and the assertion
                // on gotThere reports it in the parent.
                if (store.Open(1, u"secret") != 0)
                    return;
                // The function is known to this connection only and takes no arguments. The
                // const_cast is needed because sqlite takes a plain void pointer; CallKillHere
                // casts it back to const.
                sqlite3_create_function_v2(store.GetConnection(), "killhere", 0, SQLITE_UTF8,
                                           const_cast<std::function<void()>*>(&killHere),
                                           CallKillHere, nullptr, nullptr, nullptr);
                // A TEMP trigger belongs to the connection and goes with the child. Stored in the
                // file, it would call a function that the reopened store doesn't have. AFTER means
                // the row has already changed when the process ends, so there is something to roll
                // back.
                const std::string trigger = std::string("CREATE TEMP TRIGGER killer ") +
                                            killed.step + " BEGIN SELECT killhere(); END;";
                if (store.ExecuteRequest(trigger) != 0)
                    return;
                killed.operation(store);
            });
        // Without this, a case whose trigger never fired could pass simply because nothing had
        // been interrupted.
        ASSERT_TRUE(gotThere) << "the operation reached the step";
        // Opening and reading the file makes sqlite roll back the transaction the child left
        // unfinished.
        ASSERT_EQ(seeded.fixture.Reopen(), 0);
        seeded.ExpectAllInPlace();
        seeded.store().Close(0);
        EXPECT_EQ(SqliteTool(seeded.fixture.narrowPath(), "PRAGMA integrity_check;"), "ok\n");
    }
}

} // namespace

namespace {

// An insert whose rows do not stay (a refused row, a rolled-back
// transaction) keeps none of the blobs it placed; committed ones stay.
TEST(StoreInsertBlobs, RowsThatDoNotStayLeaveNoBlobBehind) {
    // The count is taken before each insert: the first attachment sees 0 rows and passes, the
    // second sees 1 and is refused. By then the first one's blob is already placed.
    const char* const secondAttachment =
        "INSERT ON tblAttachments WHEN (SELECT count(*) FROM tblAttachments) >= 1";
    // A refused mail leaves the file's 1 blob, a refused file the mail's 2, both kept make 3 and a
    // rollback leaves 0. Inside a transaction a refusal undoes only that one item, and the commit
    // keeps the other.
    struct Case {
        const char* name;
        const char* refusal; // the refused event, or none
        bool inTransaction;
        bool commit;
        int blobsLeft; // the mail places two, the file one
    } const cases[] = {
        {"second attachment refused", secondAttachment, false, false, 1},
        {"second attachment refused in a transaction", secondAttachment, true, true, 1},
        {"file row refused", "INSERT ON tblFile", false, false, 2},
        {"file row refused in a transaction", "INSERT ON tblFile", true, true, 2},
        {"transaction rolled back", nullptr, true, false, 0},
        {"transaction committed", nullptr, true, true, 3},
        {"no transaction", nullptr, false, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StoreInFolder fixture;
        ASSERT_EQ(fixture.Create(), 0);
        CSQLLiteDB_v40& store = *fixture.store;
        if (c.refusal) {
            ASSERT_EQ(store.ExecuteRequest(std::string("CREATE TRIGGER refuse BEFORE ") +
                                           c.refusal + " BEGIN SELECT RAISE(ABORT, 'r'); END;"),
                      0);
        }
        if (c.inTransaction) {
            ASSERT_EQ(store.beginTransaction(), 0);
        }
        CSuperItem mail = Mail(u"m1", u"inbox");
        CSuperItem file = DiskFile(u"E:/d/f.txt", u"E:/d");
        // Both results are kept and judged later, so that a refused mail doesn't stop the file
        // from being inserted.
        const int mailResult = store.InsertItem(&mail);
        const int fileResult = store.InsertItem(&file);
        if (c.inTransaction && c.commit)
            store.CommitTransaction();
        else if (c.inTransaction)
            store.RollBackTransaction();
        // This compares pointers, not texts, so a case must use the variable itself and not a copy
        // of its words.
        EXPECT_EQ(mailResult != 0, c.refusal == secondAttachment);
        // Two blobs left stands for a refused file. A new case that leaves two for another reason
        // would need a flag of its own.
        EXPECT_EQ(fileResult != 0, c.blobsLeft == 2);
        EXPECT_EQ(BlobCount(store), c.blobsLeft);
        // A later rollback never takes committed blobs with it.
        ASSERT_EQ(store.beginTransaction(), 0);
        // If the commit had not cleared the list of uncommitted blobs, rolling back this empty
        // transaction would remove blobs that rows still name.
        store.RollBackTransaction();
        EXPECT_EQ(BlobCount(store), c.blobsLeft);
    }
}

} // namespace
