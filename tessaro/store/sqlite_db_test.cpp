/*
 * Runs a SQLite-backed item store through its whole life in a temporary folder: creation, coding
 * of values, passwords, opening and closing, default folders, nested transactions, upkeep and
 * removal. Tests drive the store through a StoreInFolder fixture and check it from two sides:
 * through the store's own calls, and with SqliteTool on the closed file, which shows the raw rows
 * and schema. Rows sit in the database while attachment contents sit as blobs in a deposit beside
 * it, so the transaction tests count blobs to see that both move together. A replaced global
 * operator new counts heap bytes, but only between the two switches in HeapBytesPerRemoval.
 */
#include "tessaro/store/sqlite_db.h"

#include "platform/text/encoding.h"
#include "tessaro/store/file_deposit.h"
#include "tessaro/store/test_support/item_store_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>

// Bytes this executable asks of the heap while a test counts them: sqlite's
// own allocations go through malloc and are not counted.
namespace {
// Atomic because the replaced operator new serves whichever thread allocates. Both are
// constant-initialised, so allocations made before main already find valid values.
std::atomic<bool> countingHeap{false};
std::atomic<std::size_t> heapBytes{0};
} // namespace

// Replaces the global form for the whole executable, so allocations inside the store's code are
// counted too. The default array form calls this one and is counted with it.
void* operator new(std::size_t size) {
    if (countingHeap.load(std::memory_order_relaxed))
        heapBytes.fetch_add(size, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory, so an empty request takes
    // one byte.
    if (void* block = std::malloc(size == 0 ? 1 : size))
        return block;
    // Callers of this form never test for null, so failure has to leave as an exception.
    throw std::bad_alloc();
}
// Blocks come from malloc above, so both forms must hand them back to free. A null pointer is fine
// for free.
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

namespace {

using namespace tvnDB;
using namespace store_test;
namespace fs = std::filesystem;


// Eight of the seventeen tables, looked up as substrings of the .schema dump. sqlite keeps the
// column text as it was written, so the uneven spaces are part of the match and must not be
// tidied.
const char* const expectedTables[] = {
    "CREATE TABLE tblMail (id, state, dateModif, idParent,  read, subject, dateRecept,dateSend, "
    "fromName, nbattached, internetid, body, fromAdress, importance, relayState, HTMLbody);",
    "CREATE TABLE tblAttachments (id, state, idParent, displayName, name, size, truesize, data);",
    "CREATE TABLE tblTo (id, idParent, dateModif, state, adress, SMTPAdress, displayName, "
    "adressType, flag, mobile);",
    "CREATE TABLE tblData (info);",
    "CREATE TABLE tblFile (id, state, dateModif, idParent,cFlagSecu,cSize , cDateCreat,cDateAcces, "
    "cName , cData);",
    "CREATE TABLE tblDefaultFolders (id, name);",
    "CREATE TABLE tblIdList (id);",
    "CREATE TABLE tblSms (id, state, dateModif, idParent, body, fromName, cost);",
};

TEST(StoreFile, NewStoreIsUtf16WithTheSeventeenTablesInOrderAndPassesIntegrityCheck) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    fixture.store->Close(0);

    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "PRAGMA encoding;"), "UTF-16le\n");
    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "PRAGMA integrity_check;"), "ok\n");
    // In a file where nothing was dropped, the rowid of sqlite_master follows creation, so this
    // order is the order in which the tables were created.
    const std::string tables = SqliteTool(
        fixture.narrowPath(), "SELECT name FROM sqlite_master WHERE type='table' ORDER BY rowid;");
    EXPECT_EQ(tables, "tblMail\ntblPost\ntblAttachments\ntblTo\ntblData\ntblFolder\ntblFile\n"
                      "tblNotes\ntblBookMark\ntblContact\ntblCalendar\ntblTask\n"
                      "tblDistributionListList\ntblDefaultFolders\ntblPOPAccount\ntblIdList\n"
                      "tblSms\n");
    const std::string schema = SqliteTool(fixture.narrowPath(), ".schema");
    for (const char* table : expectedTables)
        EXPECT_NE(schema.find(table), std::string::npos) << table;
    // Beyond the tables only the lookup indexes.
    EXPECT_NE(schema.find("CREATE INDEX tblMail_id ON tblMail (id);"), std::string::npos);
    EXPECT_NE(schema.find("CREATE INDEX tblAttachments_idParent ON tblAttachments (idParent);"),
              std::string::npos);
    // Triggers and views are the other types sqlite_master can hold; neither may appear.
    EXPECT_EQ(SqliteTool(fixture.narrowPath(),
                         "SELECT count(*) FROM sqlite_master WHERE type NOT IN ('table','index');"),
              "0\n");
    // The two key rows, plain text blobs with their zero byte.
    const std::string keys = SqliteTool(fixture.narrowPath(),
                                        "SELECT typeof(id), length(id), hex(name) FROM "
                                        "tblDefaultFolders ORDER BY rowid;");
    // rfind with position 0 can match only at the very start, so the first row is pinned whole.
    // The second id is pinned by type alone: its length is left open, and the next check looks
    // only at its name.
    EXPECT_EQ(keys.rfind("blob|41|44454641554C545F43434845434B4B455900\nblob|", 0), 0u) << keys;
    EXPECT_NE(keys.find("|44454641554C545F4353544F5241424C454B455900\n"), std::string::npos) << keys;
}

TEST(StoreFile, AStoreWithoutLookupIndexesOpensAndGetsThem) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    fixture.store->Close(0);
    // Puts the file in the state of a store made without these two indexes; the next open has to
    // create them again without being asked to.
    SqliteTool(fixture.narrowPath(), "DROP INDEX tblMail_id; DROP INDEX tblTo_idParent;");
    ASSERT_EQ(fixture.Reopen(), 0);
    fixture.store->Close(0);
    const std::string schema = SqliteTool(fixture.narrowPath(), ".schema");
    EXPECT_NE(schema.find("tblMail_id ON"), std::string::npos);
    EXPECT_NE(schema.find("tblTo_idParent ON"), std::string::npos);
}

TEST(StoreFile, ValuesHaveTheStorageClassesOfTheLayout) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSuperItem mail = Mail(u"m1", u"inbox");
    ASSERT_EQ(fixture.store->InsertItem(&mail), 0);
    CSuperItem contact(kKindContact);
    contact.SetcId(u"c1");
    ASSERT_EQ(fixture.store->InsertItem(&contact), 0);
    fixture.store->Close(0);

    // The date 78187493530 is beyond the 32-bit limit of 4294967295, so a value cut to 32 bits on
    // its way to the column would fail here.
    EXPECT_EQ(SqliteTool(fixture.narrowPath(),
                         "SELECT typeof(id), typeof(state), typeof(dateModif), dateModif, "
                         "typeof(dateRecept), typeof(body) FROM tblMail;"),
              "blob|integer|integer|78187493530|integer|blob\n");
    // The recipient flag is decimal text in a plain blob.
    EXPECT_EQ(SqliteTool(fixture.narrowPath(),
                         "SELECT typeof(flag), hex(flag) FROM tblTo ORDER BY rowid;"),
              "blob|3100\nblob|31323300\n");
    // The empty text: the one-byte blob of its zero byte; the three unused
    // contact columns: empty text literals.
    EXPECT_EQ(SqliteTool(fixture.narrowPath(),
                         "SELECT hex(subject), typeof(adress), length(adress), dateRecept FROM "
                         "tblContact;"),
              "00|text|0|0\n");
}

TEST(StoreCoding, LengthsFollowTheBlockLayoutAndBadLengthsDecodeEmpty) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    EXPECT_EQ(store.Encode(std::string()), "");
    // Lengths on both sides of a 16-byte boundary: one fills it exactly, the other runs one byte
    // past it. Both must come back without padding or loss.
    const std::string sixteen(16, 'a');
    const std::string seventeen(17, 'b');
    EXPECT_EQ(store.decode_A(store.Encode(sixteen)), sixteen);
    EXPECT_EQ(store.decode_A(store.Encode(seventeen)), seventeen);
    EXPECT_EQ(store.decode(store.Encode(u"Grüße \u4e2d")), u"Grüße \u4e2d");
    // Deterministic: lookups compare coded values.
    EXPECT_EQ(store.Encode(u"same"), store.Encode(u"same"));
    // Three bytes and one byte are lengths that coding does not produce. Decoding answers with an
    // empty text, so a caller can't tell a damaged value from an empty one by the result.
    EXPECT_EQ(store.decode_A("\x01\x02\x03"), "");
    EXPECT_EQ(store.decode_A(std::string(1, 'x')), "");
    // With neither a zero byte nor a quote in it, a coded value can stand in a C string or a
    // single-quoted SQL literal without ending it early.
    for (char byte : store.Encode(seventeen)) {
        EXPECT_NE(byte, '\0');
        EXPECT_NE(byte, '\'');
    }
}

TEST(StorePassword, TheBuiltInDefaultIsASettingWithTheHistoricValue) {
    EXPECT_EQ(StoreDefaultPassword(), u"qexu");
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(u""), 0);
    EXPECT_TRUE(fixture.store->isPasswordValid(u"qexu"));
    EXPECT_EQ(fixture.Reopen(u""), 0);
    EXPECT_EQ(fixture.Reopen(u"other"), failureBit | StoreWrongPassword);
    // A refused password leaves the store closed, so the caller has no Close to make after the
    // failure.
    EXPECT_FALSE(fixture.store->isOpen());
}

TEST(StorePassword, ChangedPasswordReadsEverythingAndRefusesTheOldOne) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(u"old"), 0);
    CSuperItem mail = Mail(u"m1", u"inbox");
    ASSERT_EQ(fixture.store->InsertItem(&mail), 0);
    // The mail was written under the old password, so the change has to keep existing rows
    // readable, not just govern later ones.
    ASSERT_EQ(fixture.store->SetPassword(u"new"), 0);
    EXPECT_EQ(fixture.Reopen(u"old"), failureBit | StoreWrongPassword);
    ASSERT_EQ(fixture.Reopen(u"new"), 0);
    CSuperItem found(kKindMail);
    int state = 0;
    // The return value tells whether the search ran; what it found is in state, so both are
    // checked before the mail is compared.
    ASSERT_EQ(fixture.store->SearchItem(u"m1", &found, &state, 1), 0);
    EXPECT_EQ(state, kSearchFound);
    EXPECT_TRUE(found.isAllTheSame(mail));
}

TEST(StoreOpen, FlagsAndMissingKeysAreRefused) {
    StoreInFolder fixture;
    EXPECT_EQ(fixture.store->Open(2, u"pw"), failureBit | StoreBadArgument);
    EXPECT_NE(fixture.store->Open(1, u"pw"), 0) << "no store there";
    EXPECT_FALSE(fixture.store->isOpen());
    fixture.store = std::make_unique<CSQLLiteDB_v40>();
    fixture.store->SetFilePath(fixture.path());
    ASSERT_EQ(fixture.Create(u"pw"), 0);
    EXPECT_EQ(fixture.store->Open(1, u"pw"), StoreAlreadyOpen | failureBit);
    fixture.store->Close(0);
    // Blobs compare byte by byte, so the literal needs its closing zero byte: without it no row
    // would match and the reopen would succeed. With one key row gone, even the right password
    // must be refused.
    SqliteTool(fixture.narrowPath(),
               "DELETE FROM tblDefaultFolders WHERE name = X'44454641554C545F4353544F5241424C454B455900';");
    EXPECT_EQ(fixture.Reopen(u"pw"), failureBit | StoreNotFound);
}

TEST(StoreOpen, CreatingOverAnExistingStoreStartsEmpty) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSuperItem mail = Mail(u"m1", u"inbox");
    ASSERT_EQ(fixture.store->InsertItem(&mail), 0);
    fixture.store->Close(0);
    // A fresh object on the same path: the old mail must vanish because creation starts the file
    // over, not because an object forgot it.
    fixture.store = std::make_unique<CSQLLiteDB_v40>();
    fixture.store->SetFilePath(fixture.path());
    ASSERT_EQ(fixture.Create(), 0);
    SuperItemList mails;
    // An empty list is a success, not a "not found".
    EXPECT_EQ(fixture.store->GetMailList(mails, u"ALL", 1), 0);
    EXPECT_TRUE(mails.empty());
}

TEST(StoreClosed, EveryOperationAnswersNotOpenNeverSuccess) {
    StoreInFolder fixture;
    CSQLLiteDB_v40& store = *fixture.store;
    constexpr int notOpen = failureBit | StoreNotOpen;
    EXPECT_EQ(store.SetPassword(u"x"), notOpen);
    EXPECT_EQ(store.SetDefaultFolder(u"f", 1), notOpen);
    EXPECT_EQ(store.Close(0), notOpen);
    // A statement on a closed store used to pass for done.
    EXPECT_EQ(store.ExecuteRequest("DELETE FROM tblMail;"), notOpen);
    CSuperItem mail = Mail(u"m1", u"inbox");
    EXPECT_EQ(store.InsertItem(&mail), notOpen);
    SuperItemList list;
    EXPECT_EQ(store.GetMailList(list, u"ALL", 1), notOpen);
    // The bit 0x10000 is cleared on both sides, so beginTransaction may answer with or without it.
    EXPECT_EQ(store.beginTransaction() & ~0x10000, failureBit | (StoreNotOpen & ~0x10000));
    DWORD mask = 0;
    // Here the code is expected bare, without failureBit or'd in as for the calls above.
    EXPECT_EQ(store.GetSupportMask(mask), StoreNotOpen);
}

TEST(StoreDefaultFolders, KeysMapToNumbersAndTheLastRowWins) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    ASSERT_EQ(store.SetDefaultFolder(u"inbox-id", 1), 0);
    std::u16string id;
    EXPECT_EQ(store.GetDefaultFolder(id, 1), 0);
    EXPECT_EQ(id, u"inbox-id");
    // Number 13 answers 0 yet leaves the id as it was, so success alone does not mean the id was
    // filled. Number 2, which has no row, is reported as not found.
    id = u"kept";
    EXPECT_EQ(store.GetDefaultFolder(id, 13), 0);
    EXPECT_EQ(id, u"kept");
    EXPECT_EQ(store.GetDefaultFolder(id, 2), failureBit | StoreNotFound);
    ASSERT_EQ(store.SetDefaultFolder(u"other", 1), 0);
    EXPECT_EQ(store.GetDefaultFolder(id, 1), 0);
    EXPECT_EQ(id, u"other");
    fixture.store->Close(0);
    // One line of output means one row: the second SetDefaultFolder replaced the first instead of
    // adding beside it. The id is stored uncoded, five letters and a zero byte.
    EXPECT_EQ(SqliteTool(fixture.narrowPath(),
                         "SELECT hex(id) FROM tblDefaultFolders WHERE name = X'44454641554C545F494E424F5800';"),
              "6F7468657200\n");
}

TEST(StoreTransactions, NestedRequestsCommitOnlyAtTheOutermost) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    EXPECT_EQ(store.beginTransaction(), 0);
    // The inner request is counted although it answers with a failure code, so each begin needs
    // its own commit. The depth goes 1, 2, then 1 after the first commit, which reports the outer
    // one still open, and 0 after the second. Callers must not take these two codes for a refusal.
    EXPECT_EQ(store.beginTransaction(), failureBit | StoreTransactionOpen);
    CSuperItem mail = Mail(u"m1", u"inbox");
    ASSERT_EQ(store.InsertItem(&mail), 0);
    EXPECT_EQ(store.CommitTransaction(), failureBit | StoreOuterTransactionOpen);
    EXPECT_EQ(store.CommitTransaction(), 0);
    EXPECT_EQ(store.TransactionCount(), 0);
    EXPECT_EQ(store.beginTransaction(), 0);
    EXPECT_EQ(store.CommitTransactionThreaded(), 0);
    // ExecuteRequest is for statements that yield no rows: sqlite's row code, 100, comes back as a
    // failure.
    EXPECT_EQ(store.ExecuteRequest("SELECT 1;"), failureBit | 100);
}

// The deposit is outside sqlite's transaction, so a removed mail's blobs may go only at the
// outermost commit. Deleted at once, they would be missing when a rollback brings the rows back.
// The second half repeats the removal with a commit, and the count falls from 2 to 0.
TEST(StoreTransactions, RollBackKeepsRowsAndTheirBlobsTogether) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    CSuperItem mail = Mail(u"m1", u"inbox");
    ASSERT_EQ(store.InsertItem(&mail), 0);
    int blobs = 0;
    store.GetDeposit()->GetItemCount(blobs);
    ASSERT_EQ(blobs, 2);

    ASSERT_EQ(store.beginTransaction(), 0);
    ASSERT_EQ(store.RemoveItem(&mail, 1), 0);
    // Not yet committed: the blobs stay.
    store.GetDeposit()->GetItemCount(blobs);
    EXPECT_EQ(blobs, 2);
    ASSERT_EQ(store.RollBackTransaction(), 0);
    CSuperItem found(kKindMail);
    int state = 0;
    ASSERT_EQ(store.SearchItem(u"m1", &found, &state, 1), 0);
    ASSERT_EQ(state, kSearchFound);
    EXPECT_TRUE(found.isAllTheSame(mail));
    store.GetDeposit()->GetItemCount(blobs);
    EXPECT_EQ(blobs, 2);

    ASSERT_EQ(store.beginTransaction(), 0);
    ASSERT_EQ(store.RemoveItem(&mail, 1), 0);
    ASSERT_EQ(store.CommitTransaction(), 0);
    store.GetDeposit()->GetItemCount(blobs);
    EXPECT_EQ(blobs, 0);
}

// Heap bytes per removal when `count` mails with attachments are removed in
// one transaction.
std::size_t HeapBytesPerRemoval(int count) {
    StoreInFolder fixture;
    // EXPECT rather than ASSERT, since ASSERT leaves with a bare return and does not compile in a
    // function that returns a value.
    EXPECT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    std::vector<CSuperItem> mails;
    EXPECT_EQ(store.beginTransaction(), 0);
    for (int index = 0; index < count; ++index) {
        // The identifier is too long for the small-string buffers of the common standard
        // libraries, so copies of it reach the heap and are counted.
        mails.push_back(Mail(u"mail-with-a-long-identifier-" + platform::Utf8ToUtf16(std::to_string(index)),
                             u"inbox"));
        EXPECT_EQ(store.InsertItem(&mails.back()), 0);
    }
    EXPECT_EQ(store.CommitTransaction(), 0);
    // One transaction around all removals keeps their blobs queued together; a cost that grows
    // with the queue could not show otherwise.
    EXPECT_EQ(store.beginTransaction(), 0);
    // Only the removals fall inside the counted stretch: the inserts come before it and the commit
    // after it. Freed bytes are not deducted, so this is the sum requested, not a peak.
    heapBytes = 0;
    countingHeap = true;
    for (CSuperItem& mail : mails)
        EXPECT_EQ(store.RemoveItem(&mail, 1), 0);
    countingHeap = false;
    EXPECT_EQ(store.CommitTransaction(), 0);
    // Starts at -1 so that a count never filled in can't pass for an empty deposit.
    int blobs = -1;
    store.GetDeposit()->GetItemCount(blobs);
    EXPECT_EQ(blobs, 0);
    return heapBytes / static_cast<std::size_t>(count);
}

TEST(StoreTransactions, RemovalsInOneTransactionCostTheSamePerItemWhateverTheirNumber) {
    const std::size_t few = HeapBytesPerRemoval(60);
    const std::size_t many = HeapBytesPerRemoval(600);
    // Leaves room for half as much again: at 1000 bytes per removal of 60, up to 1500 are accepted
    // for 600. Copying the queue at each removal would make the cost per item grow about tenfold.
    EXPECT_LE(many, few * 3 / 2) << few << " bytes per removal of 60, " << many << " of 600";
}

TEST(StoreTransactions, AFailedRemovalKeepsTheRemovalsQueuedBeforeIt) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    CSuperItem first = Mail(u"m1", u"inbox");
    CSuperItem folder = Folder(u"f1", u"ROOT", kKindMail);
    CSuperItem second = Mail(u"m2", u"f1");
    ASSERT_EQ(store.InsertItem(&first), 0);
    ASSERT_EQ(store.InsertItem(&folder), 0);
    ASSERT_EQ(store.InsertItem(&second), 0);

    ASSERT_EQ(store.beginTransaction(), 0);
    // Queues the first mail's two blobs for deletion at commit; the refused folder removal that
    // follows must undo only its own work.
    ASSERT_EQ(store.RemoveItem(&first, 1), 0);
    // A folder with a mail in it is refused, and its savepoint rolled back.
    EXPECT_EQ(store.RemoveItem(&folder, 1), failureBit | StoreFolderNotEmpty);
    ASSERT_EQ(store.CommitTransaction(), 0);
    // Two mails with two attachments each made four blobs. Had the refusal emptied the whole
    // queue, four would remain, two of them named by no row.
    int blobs = 0;
    store.GetDeposit()->GetItemCount(blobs);
    EXPECT_EQ(blobs, 2) << "the second mail's attachments only";
}

TEST(StoreMaintenance, SizeCountsFileAndDepositAndCompressRuns) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSuperItem mail = Mail(u"m1", u"inbox");
    ASSERT_EQ(fixture.store->InsertItem(&mail), 0);
    std::uint64_t size = 0;
    ASSERT_EQ(fixture.store->GetMySize(size), 0);
    ULONGLONG depositSize = 0;
    fixture.store->GetDeposit()->GetSize(depositSize);
    // The file is measured after GetMySize, with the store still open, so nothing may write
    // between the two or the sums differ.
    EXPECT_EQ(size, fs::file_size(fixture.narrowPath()) + depositSize);
    EXPECT_EQ(fixture.store->Compress(), 0);
    DWORD mask = 0;
    EXPECT_EQ(fixture.store->GetSupportMask(mask), 0);
    EXPECT_EQ(mask, 0xFFFFFFFFu);
}

TEST(StoreClean, RemovesTheFileAndTheDeposit) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSuperItem mail = Mail(u"m1", u"inbox");
    ASSERT_EQ(fixture.store->InsertItem(&mail), 0);
    ASSERT_EQ(fixture.store->Clean(), 0);
    // Clean closes the store as well as deleting its file, so no Close follows.
    EXPECT_FALSE(fixture.store->isOpen());
    EXPECT_FALSE(fs::exists(fixture.narrowPath()));
    // Looks only at the subfolder "a" of the deposit; whether the deposit folder itself remains is
    // not checked.
    EXPECT_FALSE(fs::exists(fixture.folder.path() / "Data/Sync.4.0.deposit" / "a"));
}

} // namespace
