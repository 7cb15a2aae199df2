/*
 * Runs the transaction against a real SQLite file in a temporary folder, with a new empty table
 * for each test. Rows are inserted straight through the connection the transaction holds, so only
 * the transaction decides whether they last. Commit, rollback by destruction, a commit blocked by
 * a second connection and rollback through the operator registry are each tried.
 */
#include "kessaro_adapter/dao/sql_transaction.h"

#include <gtest/gtest.h>

#include "testing/files/temporary_folder.h"

namespace tvn::diskfiledao {
namespace {

class SQLTransactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        database = std::make_shared<sqlite::database>(folder.Narrow("database.db"));
        ASSERT_EQ(database->execute("CREATE TABLE file (id INTEGER PRIMARY KEY, name TEXT)"), 0);
    }

    // Counts over the fixture's own connection, which also sees rows not yet committed, so the
    // result tells what was stored only once the transaction has ended.
    int rows() {
        sqlite::sql_query query(*database, "SELECT count(*) FROM file");
        return (*query.rows_begin()).get_int(0);
    }

    // Declared before the connection and so destroyed after it: the database file is let go first.
    testfiles::TemporaryFolder folder;
    std::shared_ptr<sqlite::database> database;
};

TEST_F(SQLTransactionTest, CommitsWhatWasWrittenAndBeginsOnlyOnce) {
    SQLTransaction transaction(database);
    transaction.commit(); // nothing open: nothing happens
    transaction.begin();
    transaction.begin();
    ASSERT_EQ(database->execute("INSERT INTO file (name) VALUES ('a')"), 0);
    transaction.commit();
    EXPECT_FALSE(transaction.isOpen());
    // A second connection sees committed rows only; the writer's own would count the row even
    // without a commit.
    sqlite::database other(folder.Narrow("database.db"));
    sqlite::sql_query query(other, "SELECT count(*) FROM file");
    EXPECT_EQ((*query.rows_begin()).get_int(0), 1);
}

TEST_F(SQLTransactionTest, DestroyingAnOpenTransactionRollsItBack) {
    {
        SQLTransaction transaction(database);
        transaction.begin();
        ASSERT_EQ(database->execute("INSERT INTO file (name) VALUES ('a')"), 0);
    }
    EXPECT_EQ(rows(), 0);
}

TEST_F(SQLTransactionTest, ACommitThatCannotHappenIsAnErrorNotASuccess) {
    // A reader on another connection holds its lock, so the writer cannot commit.
    sqlite::database reader(folder.Narrow("database.db"));
    ASSERT_EQ(database->execute("INSERT INTO file (name) VALUES ('before')"), 0);
    SQLTransaction transaction(database);
    transaction.begin();
    ASSERT_EQ(database->execute("INSERT INTO file (name) VALUES ('lost')"), 0);
    ASSERT_EQ(reader.execute("BEGIN"), 0);
    {
        // BEGIN alone takes no lock. Reading the first row does, and the unfinished query keeps it
        // while the commit is tried.
        sqlite::sql_query hold(reader, "SELECT name FROM file");
        ASSERT_FALSE(hold.rows_begin() == hold.rows_end());
        EXPECT_THROW(transaction.commit(), sqlite::database_error);
    }
    ASSERT_EQ(reader.execute("COMMIT"), 0);
    EXPECT_FALSE(transaction.isOpen());
    // Only 'before' is left: it was stored outside the transaction, while 'lost' went with the
    // rollback inside commit().
    EXPECT_EQ(rows(), 1);
    // The catalogue is usable again.
    transaction.begin();
    ASSERT_EQ(database->execute("INSERT INTO file (name) VALUES ('after')"), 0);
    transaction.commit();
    EXPECT_EQ(rows(), 2);
}

TEST_F(SQLTransactionTest, TheRegistryReachesTheCatalogueThroughItsDriver) {
    class CatalogueDriver : public drivers::ITransactionalDriver {
    public:
        explicit CatalogueDriver(std::shared_ptr<sqlite::database> database)
            : database(std::move(database)) {}
        bool isTransactional() const override { return true; }
        std::shared_ptr<drivers::ITransaction> beginTransaction() override {
            return std::make_shared<SQLTransaction>(database);
        }

    private:
        std::shared_ptr<sqlite::database> database;
    };
    filedao::OperatorRegistry registry;
    registry.add(std::make_shared<CatalogueDriver>(database));
    registry.beginAll();
    ASSERT_EQ(database->execute("INSERT INTO file (name) VALUES ('a')"), 0);
    registry.rollbackAll();
    EXPECT_EQ(rows(), 0);
}

} // namespace
} // namespace tvn::diskfiledao
