/*
 * Runs the account and id faces against a real store file and checks both what a caller reads back
 * and what lies in the file. Accounts are compared whole after insertion, replacement, rollback
 * and reopening. Direct statements on the store set up special tables and a trigger, and a
 * separate SQLite query and a raw read of the file look at the stored form.
 */
#include "tessaro/store/account_storage.h"

#include "tessaro/store/sqlite_db.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "tessaro/toolbox/test_support/trace_capture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

using namespace tvnDB;
using store_test::SqliteTool;
using store_test::StoreInFolder;
using tvn::testfiles::ReadWholeFile;

// Different seeds give accounts of one name that compare as different, which the replacement tests
// rely on. Every password starts with s3cret, so one search finds any of them in the file or the
// trace.
CPOPAccountItem Account(const std::string& name, int seed) {
    CPOPAccountItem account;
    account.SetDefaultValue(seed);
    account.SetcAccountName(name);
    account.SetcPassword("s3cret-" + name);
    return account;
}

class AccountStorage : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(fixture.Create(), 0); }
    std::list<CPOPAccountItem> List() {
        std::list<CPOPAccountItem> accounts;
        // EXPECT and not ASSERT, because a gtest ASSERT can only be used in a function that
        // returns void.
        EXPECT_EQ(store().GetListPOPAccount(accounts), 0);
        return accounts;
    }
    CSQLLiteDB_v40& store() { return *fixture.store; }
    // The faces the profile hands out.
    IAccountStorage& accounts() { return store(); }
    IIdListStorage& ids() { return store(); }

    StoreInFolder fixture;
};

TEST_F(AccountStorage, AccountsRoundTripThroughTheFileEnciphered) {
    const CPOPAccountItem home = Account("Home", 1);
    // Differs from the first name only in the case of one letter, which must be enough to keep the
    // accounts apart.
    CPOPAccountItem work = Account("home", 0x1FF);
    work.SetInboxId("");
    // A value other than 0 or 1 shows that the number is stored as given and not reduced to a yes
    // or no.
    work.SetcSSLFlag(3);
    ASSERT_EQ(accounts().InsertAccount(home), 0);
    ASSERT_EQ(accounts().InsertAccount(work), 0);
    // After reopening, the checks below see what reached the file.
    ASSERT_EQ(fixture.Reopen(), 0);

    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "PRAGMA encoding;"), "UTF-16le\n");
    EXPECT_EQ(SqliteTool(fixture.narrowPath(),
                         "SELECT typeof(name), typeof(serverport), typeof(password), "
                         "typeof(inboxid), typeof(removeafterxday) FROM tblPOPAccount;"),
              "blob|integer|blob|blob|integer\nblob|integer|blob|blob|integer\n")
        << "an empty text is an empty coded blob";
    EXPECT_EQ(ReadWholeFile(fixture.narrowPath()).find("s3cret"), std::string::npos)
        << "passwords are kept enciphered";

    const std::list<CPOPAccountItem> stored = List();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored.front() == home);
    EXPECT_TRUE(stored.back() == work) << "Home and home are two accounts";

    CPOPAccountItem found;
    ASSERT_EQ(accounts().GetAccountByName("home", found), 0);
    EXPECT_TRUE(found == work);
}

TEST_F(AccountStorage, RemovalGoesByExactNameOrTakesEverything) {
    accounts().InsertAccount(Account("Home", 1));
    accounts().InsertAccount(Account("Home", 2));
    accounts().InsertAccount(Account("Office", 3));
    // Seed 9 matches neither stored Home account, so only the name can select them, and the one
    // call must remove both.
    const CPOPAccountItem home = Account("Home", 9);
    ASSERT_EQ(accounts().RemoveAccount(&home), 0);
    const auto left = List();
    ASSERT_EQ(left.size(), 1u);
    CPOPAccountItem office = left.front();
    EXPECT_EQ(office.GetcAccountName(), "Office");
    ASSERT_EQ(accounts().RemoveAccount(nullptr), 0);
    EXPECT_TRUE(List().empty());
}

TEST_F(AccountStorage, UpdateReplacesOrInsertsAndNeverLosesTheAccount) {
    const CPOPAccountItem first = Account("Home", 1);
    ASSERT_EQ(accounts().UpdateAccount(first), 0) << "an account not stored yet is inserted";
    CPOPAccountItem changed = Account("Home", 2);
    ASSERT_EQ(accounts().UpdateAccount(changed), 0);
    ASSERT_EQ(List().size(), 1u);
    EXPECT_TRUE(List().front() == changed);

    // A new row that cannot be written leaves the stored account as it was.
    ASSERT_EQ(store().ExecuteRequest(
                  "CREATE TRIGGER refuse BEFORE INSERT ON tblPOPAccount WHEN NEW.serverport = 666 "
                  "BEGIN SELECT RAISE(ABORT, 'refused'); END;"),
              0);
    CPOPAccountItem refused = changed;
    refused.SetcPort(666);
    // The trigger acts on insertion only, so UpdateAccount has already deleted the old row when
    // the new one is refused. The row is still there afterwards only because of the rollback to
    // the savepoint.
    EXPECT_EQ(accounts().UpdateAccount(refused), StoreFailureBit | SQLITE_CONSTRAINT);
    ASSERT_EQ(List().size(), 1u);
    EXPECT_TRUE(List().front() == changed);

    // Inside the sync's transaction too, and the transaction goes on.
    ASSERT_EQ(store().beginTransaction(), 0);
    // Undoing the failed update must not end the outer transaction: the next update and the commit
    // still have to succeed.
    EXPECT_NE(accounts().UpdateAccount(refused), 0);
    ASSERT_EQ(accounts().UpdateAccount(first), 0);
    ASSERT_EQ(store().CommitTransaction(), 0);
    ASSERT_EQ(List().size(), 1u);
    EXPECT_TRUE(List().front() == first);
}

TEST_F(AccountStorage, AMissingNameIsNotFoundWithoutTheFailureBit) {
    accounts().InsertAccount(Account("Home", 1));
    CPOPAccountItem untouched = Account("untouched", 5);
    const CPOPAccountItem before = untouched;
    // Case counts in the lookup, and a miss must not write to the output account.
    EXPECT_EQ(accounts().GetAccountByName("HOME", untouched), AccountNotFound);
    EXPECT_TRUE(untouched == before);
}

TEST_F(AccountStorage, ColumnsAreReadByNameInAnyOrder) {
    // The new table has another column order and an unknown column, extra. Insertion names its
    // columns and reading goes by column name, so neither depends on position; extra stays null
    // and is skipped.
    ASSERT_EQ(store().ExecuteRequest("DROP TABLE tblPOPAccount;"), 0);
    ASSERT_EQ(store().ExecuteRequest(
                  "CREATE TABLE tblPOPAccount (removeafterxday, password, extra, inboxid, name, "
                  "sslflag, serverport, leaveonserver, username, removeaftertrash, inboxname, "
                  "serveradress);"),
              0);
    const CPOPAccountItem account = Account("Home", 0x42);
    ASSERT_EQ(accounts().InsertAccount(account), 0);
    const auto stored = List();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_TRUE(stored.front() == account);
}

TEST_F(AccountStorage, PasswordsAreNeverTraced) {
    // Must exist before the first account call, so that the writes are traced as well as the
    // reads.
    TraceCapture trace(100);
    CPOPAccountItem account = Account("Home", 1);
    accounts().InsertAccount(account);
    accounts().UpdateAccount(account);
    CPOPAccountItem found;
    accounts().GetAccountByName("Home", found);
    const std::string text = trace.Text();
    // Without this check the search for the password would also pass on an empty trace.
    EXPECT_NE(text.find("GetPOPAccountData"), std::string::npos) << "the trace ran";
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
}

TEST_F(AccountStorage, IdsAreASetOverRowsThatMayRepeat) {
    const std::string id = "<20261217.0815@mail.example.org>";
    ASSERT_EQ(ids().InsertId(id), 0);
    ASSERT_EQ(ids().InsertId(id), 0);
    ASSERT_EQ(ids().InsertId("other"), 0);
    // The literal is the ASCII text "other" and a zero byte: 6F 74 68 65 72 00. Matching it as a
    // blob shows the exact bytes that InsertId wrote.
    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "SELECT count(*), typeof(id), hex(id) FROM "
                                               "tblIdList WHERE id = X'6F7468657200';"),
              "1|blob|6F7468657200\n")
        << "ids are blobs with their zero byte, not coded";
    std::set<std::string> stored;
    ASSERT_EQ(ids().GetIdSet(stored), 0);
    // Three insertions leave three rows but only two distinct ids.
    EXPECT_EQ(stored, (std::set<std::string>{id, "other"}));
    EXPECT_TRUE(ids().isAlreadyInStorage(id));
    ASSERT_EQ(ids().RemoveId(id), 0);
    EXPECT_FALSE(ids().isAlreadyInStorage(id)) << "one removal takes both rows";
    EXPECT_TRUE(ids().isAlreadyInStorage("other"));
    ASSERT_EQ(fixture.Reopen(), 0);
    EXPECT_TRUE(ids().isAlreadyInStorage("other"));
}

TEST_F(AccountStorage, AClosedStoreRefusesEveryOperation) {
    store().Close(0);
    std::list<CPOPAccountItem> list{CPOPAccountItem()};
    std::set<std::string> set{"kept"};
    CPOPAccountItem account;
    // 0x40000000 and 0x10009 combine to 0x40010009.
    const int notOpen = StoreFailureBit | StoreNotOpen;
    EXPECT_EQ(accounts().InsertAccount(account), notOpen);
    EXPECT_EQ(accounts().RemoveAccount(nullptr), notOpen);
    EXPECT_EQ(accounts().UpdateAccount(account), notOpen);
    EXPECT_EQ(accounts().GetListPOPAccount(list), notOpen);
    EXPECT_EQ(accounts().GetAccountByName("x", account), notOpen);
    EXPECT_EQ(ids().InsertId("x"), notOpen) << "nothing written is no success";
    EXPECT_EQ(ids().RemoveId("x"), notOpen);
    EXPECT_EQ(ids().GetIdSet(set), notOpen);
    // This call returns no code, so a closed store looks the same as an id that is not stored.
    EXPECT_FALSE(ids().isAlreadyInStorage("x"));
}

} // namespace
