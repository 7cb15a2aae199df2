/*
 * Checks the SQLite layer against real database files in a temporary folder. The fixture opens one
 * connection and creates a profiles table; insert and selectAll carry rows in through a command
 * and back out through a query, and the tests compare those rows or the reported codes. A failed
 * statement throws when it is destroyed unless it was reset first, so several tests confine
 * commands to inner scopes. The last two tests replace the rollback handler during a rollback,
 * first on the same thread, then from another one.
 */
#include "kessaro_adapter/filedao/sqlite.h"
#include "testing/files/temporary_folder.h"

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tvn::diskfiledao::sqlite {
namespace {

using tvn::testfiles::TemporaryFolder;

namespace fs = std::filesystem;

constexpr int kConstraint = 19;
constexpr int kRow = 100;

class SqliteTest : public testing::Test {
protected:
    // The primary key and the UNIQUE name give two separate ways to violate a constraint. A fatal
    // failure here keeps the test body from running.
    void SetUp() override {
        connection = std::make_shared<database>((folder / "catalogue.db").string());
        ASSERT_EQ(
            connection->execute("CREATE TABLE profiles (uid TEXT PRIMARY KEY, name TEXT UNIQUE, "
                                "isDefault INTEGER)"),
            0);
    }
    void TearDown() override { connection.reset(); }

    // Runs an insert and leaves the command to the caller's scope rules.
    int insert(const char* uid, const char* name, int isDefault) {
        sql_command command(*connection, "INSERT INTO profiles (uid, name, isDefault) "
                                         "VALUES (:uid, :name, :isDefault)");
        // Bound as static, so the caller's text must outlive the run; the name below is copied
        // instead.
        command.bind(":uid", uid, true);
        command.bind(":name", name, false);
        command.bind(":isDefault", isDefault);
        const int result = command.run();
        // The reset fetches the specific code, which callers then read from the connection, and
        // clears the failure so that the command's destructor does not throw on return. The value
        // returned is still the code of the step itself.
        if (result != 0)
            command.reset();
        return result;
    }

    struct Row {
        std::string uid;
        std::string name;
        int isDefault;
        bool operator==(const Row&) const = default;
    };

    // The condition is pasted into the SQL between the table name and ORDER BY, so it must begin
    // with a space, as in " WHERE uid = 'none'".
    std::vector<Row> selectAll(const std::string& where = "") {
        sql_query query(*connection,
                        "SELECT uid, name, isDefault FROM profiles" + where + " ORDER BY uid");
        std::vector<Row> rows;
        // Iterators compare by their last step's result, so the loop ends when a step reports
        // "done"; an empty result is equal to the end at once.
        for (auto it = query.rows_begin(); !(it == query.rows_end()); ++it) {
            rows.push_back({(*it).get_text(0), (*it).get_text(1), (*it).get_int(2)});
        }
        return rows;
    }

    // Declaration order matters: folder is initialised from temporary, and members are destroyed
    // in reverse, so the connection goes before the temporary folder does.
    const TemporaryFolder temporary;
    const fs::path folder = temporary.path();
    std::shared_ptr<database> connection;
};

TEST_F(SqliteTest, CommandsWithBoundParametersStoreWhatQueriesReadBack) {
    EXPECT_EQ(insert("u1", "caf\xc3\xa9", 1), 0);
    EXPECT_EQ(insert("u2", "second", 0), 0);
    // Leaves name and isDefault NULL, which selectAll reads back as an empty string and 0.
    ASSERT_EQ(connection->execute("INSERT INTO profiles (uid) VALUES ('u3')"), 0);

    const std::vector<Row> expected = {
        {"u1", "caf\xc3\xa9", 1}, {"u2", "second", 0}, {"u3", "", 0}};
    EXPECT_EQ(selectAll(), expected);
    EXPECT_TRUE(selectAll(" WHERE uid = 'none'").empty());
}

TEST_F(SqliteTest, ParametersAreNeverPartOfTheSqlText) {
    // The quote and bracket would end the VALUES list if the name were pasted into the SQL.
    // Finding the table still there, with this exact name in it, shows the text was bound as data.
    EXPECT_EQ(insert("u1", "x'); DROP TABLE profiles; --", 0), 0);
    ASSERT_EQ(selectAll().size(), 1u);
    EXPECT_EQ(selectAll()[0].name, "x'); DROP TABLE profiles; --");
}

// Another process changing the schema expires every statement prepared here before it
// could run; the statements of this connection must still run.
TEST_F(SqliteTest, StatementsRunAfterAnotherConnectionChangedTheSchema) {
    ASSERT_EQ(insert("u1", "one", 0), 0);
    // An insert and a query have now both run on this connection, so it has already read the
    // schema that the other connection is about to change.
    ASSERT_EQ(selectAll().size(), 1u);
    const std::vector<std::string> changes = {
        "CREATE TABLE extra (x)",
        "ALTER TABLE profiles ADD COLUMN note TEXT",
        "CREATE INDEX byName ON profiles (name, isDefault)",
    };
    // The number of the next uid, and so one more than the rows stored: the first pass inserts u2,
    // next becomes 3 and two rows are expected. After three passes it is 5, and the final count
    // must be 4.
    int next = 2;
    for (const std::string& change : changes) {
        SCOPED_TRACE(change);
        {
            database other((folder / "catalogue.db").string());
            ASSERT_EQ(other.execute(change), 0);
        }
        const std::string uid = "u" + std::to_string(next++);
        EXPECT_EQ(insert(uid.c_str(), uid.c_str(), 0), 0);
        EXPECT_EQ(selectAll().size(), static_cast<std::size_t>(next - 1));
    }
    {
        database other((folder / "catalogue.db").string());
        ASSERT_EQ(other.execute("CREATE TABLE more (y)"), 0);
    }
    // In the loop the insert is the first statement to meet the new schema; here a query meets it
    // first.
    sql_query query(*connection, "SELECT count(*) FROM profiles");
    auto rows = query.rows_begin();
    ASSERT_FALSE(rows == query.rows_end());
    EXPECT_EQ((*rows).get_int(0), next - 1);
}

TEST_F(SqliteTest, RunReportsARowAsNotDone) {
    insert("u1", "one", 0);
    sql_command select(*connection, "SELECT uid FROM profiles");
    EXPECT_EQ(select.run(), kRow);
}

TEST_F(SqliteTest, AConstraintViolationShowsItsCodeAfterReset) {
    ASSERT_EQ(insert("u1", "name", 0), 0);
    // This repeats the uid and the later insert repeats the name; the primary key and the UNIQUE
    // column report the same code.
    EXPECT_NE(insert("u1", "other", 0), 0);
    EXPECT_EQ(connection->error_code(), kConstraint);
    EXPECT_NE(insert("u2", "name", 0), 0);
    EXPECT_EQ(connection->error_code(), kConstraint);
    EXPECT_EQ(selectAll().size(), 1u);
}

TEST_F(SqliteTest, ReleasingAFailedCommandWithoutResetThrows) {
    ASSERT_EQ(insert("u1", "name", 0), 0);
    // The step's failure is only returned by run; the exception comes from the destructor at the
    // inner closing brace, because nothing reset the command.
    EXPECT_THROW(
        {
            sql_command failing(*connection,
                                "INSERT INTO profiles (uid, name) VALUES ('u1', 'again')");
            EXPECT_NE(failing.run(), 0);
        },
        database_error);

    // While another exception propagates, the release stays quiet.
    EXPECT_THROW(
        {
            sql_command quiet(*connection, "INSERT INTO profiles (uid) VALUES ('u1')");
            quiet.run();
            throw std::logic_error("first");
        },
        std::logic_error);
}

TEST_F(SqliteTest, FailuresToPrepareOrConnectAreDatabaseErrors) {
    try {
        sql_command command(*connection, "INSERT INTO missing VALUES (1)");
        ADD_FAILURE() << "prepared a statement on a missing table";
    } catch (const database_error& e) {
        EXPECT_NE(std::string(e.what()).find("missing"), std::string::npos) << e.what();
    }
    EXPECT_THROW(sql_query(*connection, "SELEC nothing"), database_error);

    try {
        // SQLite creates a missing file but not the folders above it, so this open must fail.
        database unreachable((folder / "no" / "such" / "folder.db").string());
        ADD_FAILURE() << "opened a database in a missing folder";
    } catch (const database_error& e) {
        EXPECT_STREQ(e.what(), "can't connect database");
    }
}

TEST_F(SqliteTest, OpenReplacesTheConnectionAndCloseIsSafeTwice) {
    insert("u1", "one", 0);
    EXPECT_EQ(connection->open((folder / "other.db").string()), 0);
    EXPECT_EQ(connection->set_busy_timeout(3000), 0);
    // The new file has no profiles table, so the failure shows that statements now reach other.db.
    EXPECT_NE(connection->execute("SELECT * FROM profiles"), 0);
    EXPECT_EQ(connection->close(), 0);
    EXPECT_EQ(connection->close(), 0);

    EXPECT_EQ(connection->open((folder / "catalogue.db").string()), 0);
    EXPECT_EQ(selectAll().size(), 1u);
}

TEST_F(SqliteTest, RunAllRunsEveryStatementWithTheSameBindings) {
    {
        // One binding of "u" serves both statements, giving the uids u and u2. The blank after the
        // last semicolon must not count as a further statement that fails.
        sql_command command(*connection,
                            "INSERT INTO profiles (uid, name, isDefault) VALUES (:uid, 'one', 0);"
                            " INSERT INTO profiles (uid, name, isDefault) VALUES (:uid || '2',"
                            " 'two', 0); ");
        command.bind(":uid", "u", false);
        EXPECT_EQ(command.run_all(), 0);
    }
    EXPECT_EQ(selectAll(), (std::vector<Row>{{"u", "one", 0}, {"u2", "two", 0}}));
    {
        // The second statement fails: the first stays, the failure is reported.
        sql_command command(*connection,
                            "INSERT INTO profiles (uid, name) VALUES ('x', 'three');"
                            "INSERT INTO profiles (uid, name) VALUES ('x', 'four')");
        EXPECT_NE(command.run_all(), 0);
        command.reset();
    }
    // The rows are u and u2 from the first command and x from the second.
    EXPECT_EQ(selectAll().size(), 3u);
}

TEST_F(SqliteTest, WideValuesNullsAndBlobsRoundTrip) {
    ASSERT_EQ(connection->execute("CREATE TABLE file (size INTEGER, ratio REAL, name BLOB)"), 0);
    // The length is explicit because a plain C string would stop at the NUL and keep only "a".
    const std::string blob("a\0b", 3);
    {
        sql_command command(*connection, "INSERT INTO file VALUES (:size, :ratio, :name)");
        // 5 shifted by 32 is 21474836480, too wide for an int, so a narrowing anywhere on the way
        // would show.
        command.bind(":size", std::int64_t{5} << 32);
        command.bind(":ratio", 0.5);
        command.bind_blob(":name", blob.data(), static_cast<int>(blob.size()), false);
        ASSERT_EQ(command.run(), 0);
        EXPECT_EQ(connection->last_insert_rowid(), 1);
    }
    {
        sql_command command(*connection, "INSERT INTO file VALUES (?, ?, ?)");
        command.bind(1, std::int64_t{1});
        command.bind_null(2);
        command.bind_null(3);
        ASSERT_EQ(command.run(), 0);
    }
    sql_query query(*connection, "SELECT size, ratio, name FROM file ORDER BY rowid");
    EXPECT_EQ(query.column_count(), 3);
    EXPECT_EQ(query.column_name(2), "name");
    auto it = query.rows_begin();
    EXPECT_EQ((*it).get_int64(0), std::int64_t{5} << 32);
    EXPECT_EQ((*it).get_double(1), 0.5);
    EXPECT_EQ((*it).get_blob(2), blob);
    ++it;
    EXPECT_EQ((*it).get_blob(2), "");
    // get_blob gives an empty string for NULL as well as for an empty blob; only the column type
    // tells them apart.
    EXPECT_EQ((*it).column_type(1), 5); // NULL
    ++it;
    EXPECT_TRUE(it == query.rows_end());
}

TEST_F(SqliteTest, ATransactionEndsAsItsOwnerSays) {
    int rollbacks = 0;
    connection->set_rollback_handler([&rollbacks] { ++rollbacks; });
    {
        transaction open(*connection, false, false);
        ASSERT_EQ(insert("a", "A", 0), 0);
    }
    EXPECT_TRUE(selectAll().empty());
    EXPECT_EQ(rollbacks, 1);
    {
        transaction open(*connection, true, true);
        ASSERT_EQ(insert("b", "B", 0), 0);
    }
    EXPECT_EQ(selectAll().size(), 1u);
    {
        transaction open(*connection, false, false);
        ASSERT_EQ(insert("c", "C", 0), 0);
        EXPECT_EQ(open.commit(), 0);
        // The failed second commit leaves the row from the first in place, and so does the
        // destructor, although this transaction was set to roll back at its end: b and c make two
        // rows.
        EXPECT_NE(open.commit(), 0); // ended already
    }
    EXPECT_EQ(selectAll().size(), 2u);
    // The handler refers to a local counter, while the connection lives on until TearDown.
    connection->set_rollback_handler(nullptr);
    // A transaction cannot begin inside another.
    ASSERT_EQ(connection->execute("BEGIN"), 0);
    // The constructor throws, so no destructor runs and the outer transaction stays open for the
    // ROLLBACK below.
    EXPECT_THROW(transaction(*connection, false, false), database_error);
    ASSERT_EQ(connection->execute("ROLLBACK"), 0);
}

// Held by a handler: only the handler's last copy tells when it goes.
struct HandlerProbe {
    explicit HandlerProbe(std::shared_ptr<bool> gone) : gone(std::move(gone)) {}
    HandlerProbe(const HandlerProbe&) = default;
    // Moving empties the source, so a moved-from probe is destroyed without setting the flag. A
    // copy keeps its pointer and would set it, so the handler has to be moved into place for the
    // flag to mean that it is gone.
    HandlerProbe(HandlerProbe&& other) noexcept : gone(std::move(other.gone)) {}
    ~HandlerProbe() {
        if (gone)
            *gone = true;
    }
    std::shared_ptr<bool> gone;
};

// A catalogue going away clears its handler while a rollback may run; here the handler
// clears itself, the same replacement under a running call.
TEST_F(SqliteTest, ARollbackHandlerReplacedWhileItRunsRunsToItsEnd) {
    const auto gone = std::make_shared<bool>(false);
    // Starts as true so that a handler that did not run, or did not reach its last line, fails the
    // test.
    bool goneDuringRun = true;
    int runs = 0;
    database* const owner = connection.get();
    connection->set_rollback_handler(
        [probe = HandlerProbe(gone), owner, result = &goneDuringRun, count = &runs] {
            // Copied first: nothing of the handler is read once it is replaced.
            const std::shared_ptr<bool> seen = probe.gone;
            bool* const out = result;
            ++*count;
            owner->set_rollback_handler(nullptr);
            *out = *seen;
        });
    ASSERT_EQ(connection->execute("BEGIN"), 0);
    ASSERT_EQ(connection->execute("ROLLBACK"), 0);
    EXPECT_FALSE(goneDuringRun);
    EXPECT_TRUE(*gone);
    // A second rollback must leave runs at 1, which shows that the hook was really removed.
    ASSERT_EQ(connection->execute("BEGIN"), 0);
    ASSERT_EQ(connection->execute("ROLLBACK"), 0);
    EXPECT_EQ(runs, 1);
}

// From another thread, clearing the handler waits for a running rollback and lets its
// handler run to its end before it goes: its owner may go right after.
TEST_F(SqliteTest, ClearingTheRollbackHandlerWaitsForARollbackRunningElsewhere) {
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool clearing = false;
        bool handlerEnded = false;
        bool goneDuringRun = true;
        bool endedWhenCleared = false;
    };
    State state;
    const auto gone = std::make_shared<bool>(false);
    connection->set_rollback_handler([probe = HandlerProbe(gone), at = &state] {
        // Copied first: nothing of the handler is read once it could be replaced.
        State* const shared = at;
        const std::shared_ptr<bool> seen = probe.gone;
        std::unique_lock guard(shared->lock);
        shared->entered = true;
        shared->changed.notify_all();
        // Keeps the rollback running until the other thread announces that it is about to clear
        // the handler. The wait releases the lock, which that thread needs to set the flag.
        shared->changed.wait(guard, [shared] { return shared->clearing; });
        shared->goneDuringRun = *seen;
        shared->handlerEnded = true;
    });
    ASSERT_EQ(connection->execute("BEGIN"), 0);
    // The transaction belongs to the connection, not to the thread that began it, so another
    // thread can end it.
    std::thread rollingBack([this] { connection->execute("ROLLBACK"); });
    {
        std::unique_lock guard(state.lock);
        state.changed.wait(guard, [&] { return state.entered; });
    }
    std::thread clearer([&] {
        {
            // Set before the call, because the call may not return until the handler has ended,
            // and the handler waits for this flag. The lock is released first for the same reason:
            // the handler needs it to wake up.
            std::lock_guard guard(state.lock);
            state.clearing = true;
        }
        state.changed.notify_all();
        connection->set_rollback_handler(nullptr);
        std::lock_guard guard(state.lock);
        state.endedWhenCleared = state.handlerEnded;
    });
    // Both threads are joined before state goes out of scope, and the joins make it sound to read
    // the results below without the lock.
    clearer.join();
    rollingBack.join();
    EXPECT_TRUE(state.endedWhenCleared);
    EXPECT_FALSE(state.goneDuringRun);
    EXPECT_TRUE(*gone);
}

} // namespace
} // namespace tvn::diskfiledao::sqlite
