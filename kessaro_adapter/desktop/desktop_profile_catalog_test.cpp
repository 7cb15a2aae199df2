/*
 * Tests the catalogue against real database files in a temporary folder. Most tests act through
 * DesktopProfileCatalog and then read the file with a separate SQLite tool, so that a mistake made
 * alike in writing and reading still shows. Others prepare the file with that tool first, to reach
 * states the catalogue does not produce itself. One test forks processes to make several
 * catalogues open the same new folder together.
 */
#include "kessaro_adapter/desktop/desktop_profile_catalog.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "kessaro_adapter/desktop/test_support/sqlite_tool.h"
#include "kessaro_adapter/filedao/sqlite.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "testing/files/temporary_folder.h"

namespace tvn::desktop::profile {
namespace {

using testing::runSqliteTool;

// The member base is built from temp, so temp has to stay declared before it.
class DesktopProfileCatalogTest : public ::testing::Test {
protected:
    std::string databaseFile() const { return temp.Narrow("base/SessionProfile.db"); }
    // Sorting by rowid gives insertion order here, so the expected texts can list several rows in
    // a fixed sequence.
    std::string rows() const {
        return runSqliteTool(databaseFile(),
                             "SELECT profile_uid, profile_name, disk_serial, backup_path, "
                             "isDefault FROM desktopProfile ORDER BY rowid");
    }

    tvn::testfiles::TemporaryFolder temp;
    std::u16string base = temp.Wide("base");
};

TEST_F(DesktopProfileCatalogTest, NewFolderGetsTheDatabaseWithTheExactTable) {
    { DesktopProfileCatalog catalog(base); }
    EXPECT_EQ(runSqliteTool(databaseFile(), ".schema"),
              "CREATE TABLE desktopProfile (profile_uid VARCHAR(255) NOT NULL PRIMARY KEY, "
              "profile_name VARCHAR(255) NOT NULL UNIQUE, disk_serial VARCHAR(255) NOT NULL, "
              "backup_path VARCHAR(255) NOT NULL, isDefault INT(1));\n");

    // A second catalogue on the same folder opens what is there.
    runSqliteTool(databaseFile(), "INSERT INTO desktopProfile VALUES ('u', 'n', 's', 'p', 1)");
    // The row added by the tool shows that the second opening keeps the table and its content: one
    // row is expected, not an empty list.
    DesktopProfileCatalog again(base);
    EXPECT_EQ(again.selectAll().size(), 1u);
}

// A start killed between opening the new database and creating its table leaves an
// empty file; the next start must still get the table, not a catalogue that refuses
// every row for good.
TEST_F(DesktopProfileCatalogTest, AnEmptyDatabaseLeftByAKilledStartGetsItsTable) {
    // The folder is made by hand because the empty file has to be there before the catalogue is
    // constructed.
    std::filesystem::create_directories(temp.Narrow("base"));
    { std::ofstream empty(databaseFile(), std::ios::binary); }
    DesktopProfileCatalog catalog(base);
    EXPECT_TRUE(catalog.insert(DesktopProfileEntry(u"Work", u"a1b2", u"/home/u/p", u"S", true)));
    EXPECT_EQ(rows(), "a1b2|Work|S|/home/u/p|1\n");
    EXPECT_EQ(runSqliteTool(databaseFile(), ".schema"),
              "CREATE TABLE desktopProfile (profile_uid VARCHAR(255) NOT NULL PRIMARY KEY, "
              "profile_name VARCHAR(255) NOT NULL UNIQUE, disk_serial VARCHAR(255) NOT NULL, "
              "backup_path VARCHAR(255) NOT NULL, isDefault INT(1));\n");
}

// Two starts at once on a folder without the database: both make the table, and
// neither may fail for the other having made it first.
TEST_F(DesktopProfileCatalogTest, ProcessesStartingTogetherAllGetTheCatalogue) {
    // Ten rounds of six processes give 60 starts; the race may not show in a single round.
    constexpr int kRounds = 10;
    constexpr int kProcesses = 6;
    for (int round = 0; round < kRounds; ++round) {
        // Each round has a folder of its own, race0 to race9, so the database is missing again
        // whenever a round begins.
        const std::string folder = temp.Narrow("race" + std::to_string(round));
        // The pipe serves as a starting gate: no byte is ever written, and the children wait for
        // its end of file.
        int gate[2];
        ASSERT_EQ(::pipe(gate), 0);
        std::vector<pid_t> children;
        for (int child = 0; child < kProcesses; ++child) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                ::close(gate[1]);
                // A read sees end of file only when every copy of the write end is closed. The
                // child inherits a copy through fork, so it has just closed its own; otherwise it
                // would wait for itself.
                char byte = 0;
                // Every child leaves the gate together, when the parent closes it.
                const ssize_t ignored = ::read(gate[0], &byte, 1);
                (void)ignored;
                // Both ways out of the child use _exit, which skips destructors and exit handlers.
                // Without it the child would go on in the parent's loop, fork children of its own
                // and destroy its copy of the fixture.
                try {
                    DesktopProfileCatalog catalog(tools::fromUtf8(folder));
                    catalog.selectAll();
                    ::_exit(0);
                } catch (...) {
                    ::_exit(1);
                }
            }
            children.push_back(pid);
        }
        ::close(gate[0]);
        ::close(gate[1]);
        for (const pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // The exit status has a meaning only if the child ended normally, so WIFEXITED comes
            // first; a child killed by a signal fails the test too.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
    }
}

// The quotes in the first name would break a statement that pasted values into its text, and the
// non-ASCII letters check the conversion in both directions.
TEST_F(DesktopProfileCatalogTest, RowsStoreBoundTextsExactlyAndReadBack) {
    DesktopProfileCatalog catalog(base);
    const DesktopProfileEntry odd(u"It's \"Ülkü\" 文書", u"0f1e", u"E:/Backups/x", u"SER1", true);
    // The empty serial is allowed: in SQLite an empty text is not NULL, so it satisfies NOT NULL
    // and appears as nothing between two bars in the expected output.
    const DesktopProfileEntry plain(u"Work", u"a1b2", u"/home/u/p", u"", false);
    EXPECT_TRUE(catalog.insert(odd));
    EXPECT_TRUE(catalog.insert(plain));

    EXPECT_EQ(rows(), "0f1e|It's \"Ülkü\" 文書|SER1|E:/Backups/x|1\na1b2|Work||/home/u/p|0\n");
    EXPECT_EQ(*catalog.selectByName(odd.getName()), odd);
    EXPECT_EQ(*catalog.selectByUid(u"a1b2"), plain);
    const auto all = catalog.selectAll();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(*all.front(), odd);
    EXPECT_EQ(*all.back(), plain);
}

TEST_F(DesktopProfileCatalogTest, TakenUidOrNameIsAConstraintErrorAndChangesNothing) {
    DesktopProfileCatalog catalog(base);
    catalog.insert(DesktopProfileEntry(u"Work", u"u1", u"C:/p", u"S", true));
    const std::string before = rows();
    // The first clash repeats the uid under a new name, the second repeats the name under a new
    // uid, so the primary key and the UNIQUE column are each tested alone.
    const DesktopProfileEntry clashes[] = {
        DesktopProfileEntry(u"Other", u"u1", u"C:/q", u"S", false),
        DesktopProfileEntry(u"Work", u"u2", u"C:/q", u"S", false),
    };
    for (const DesktopProfileEntry& clash : clashes) {
        try {
            catalog.insert(clash);
            ADD_FAILURE() << "insert accepted a clash";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "sql_constraint_error");
        }
    }
    EXPECT_EQ(rows(), before);
}

// A vanished row is not an update: the directory's "Error updating profile in catalog"
// depends on it.
TEST_F(DesktopProfileCatalogTest, UpdateAndRemoveAnswerFalseWhenNoRowChanged) {
    DesktopProfileCatalog catalog(base);
    catalog.insert(DesktopProfileEntry(u"Work", u"u1", u"C:/p", u"S", false));
    EXPECT_FALSE(catalog.update(DesktopProfileEntry(u"Work", u"nobody", u"C:/q", u"T", true)));
    EXPECT_FALSE(catalog.removeByUid(u"nobody"));
    EXPECT_EQ(rows(), "u1|Work|S|C:/p|0\n");

    // The row's own name is written back unchanged, which does not break UNIQUE; only the serial,
    // the path and the flag differ afterwards.
    EXPECT_TRUE(catalog.update(DesktopProfileEntry(u"Work", u"u1", u"D:/q", u"T", true)));
    EXPECT_EQ(rows(), "u1|Work|T|D:/q|1\n");
    EXPECT_TRUE(catalog.removeByUid(u"u1"));
    EXPECT_EQ(rows(), "");
    // The removal just before changed one row, so a count left over from it would wrongly give
    // true here.
    EXPECT_FALSE(catalog.removeByUid(u"u1"));
}

TEST_F(DesktopProfileCatalogTest, MissingRowsAreUidNotFoundForNamesToo) {
    DesktopProfileCatalog catalog(base);
    EXPECT_TRUE(catalog.selectAll().empty());
    // Both lookups have the same signature, so one loop over member pointers checks that a missing
    // name gives the same text as a missing uid.
    for (auto lookup : {&DesktopProfileCatalog::selectByName, &DesktopProfileCatalog::selectByUid}) {
        try {
            (catalog.*lookup)(u"none");
            ADD_FAILURE() << "found a row that is not there";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "UID not found");
        }
    }
}

TEST_F(DesktopProfileCatalogTest, DefaultFlagReadsNullAndZeroAsFalse) {
    { DesktopProfileCatalog catalog(base); }
    // The rows are written by the tool because insert stores only 0 or 1, while this test needs
    // NULL and 7 as well.
    runSqliteTool(databaseFile(), "INSERT INTO desktopProfile VALUES ('a', 'A', '', 'p', NULL);"
                                  "INSERT INTO desktopProfile VALUES ('b', 'B', '', 'p', 0);"
                                  "INSERT INTO desktopProfile VALUES ('c', 'C', '', 'p', 7);");
    DesktopProfileCatalog catalog(base);
    EXPECT_FALSE(catalog.selectByUid(u"a")->isDefault());
    EXPECT_FALSE(catalog.selectByUid(u"b")->isDefault());
    EXPECT_TRUE(catalog.selectByUid(u"c")->isDefault());
}

TEST_F(DesktopProfileCatalogTest, DatabaseWithoutTheTableFailsEachOperationWithItsText) {
    std::filesystem::create_directories(temp.path() / "base");
    // Any other table makes the file non-empty, so the constructor takes it for an existing
    // database and does not create desktopProfile.
    runSqliteTool(databaseFile(), "CREATE TABLE other (x INT)");
    DesktopProfileCatalog catalog(base);
    const DesktopProfileEntry entry(u"Work", u"u1", u"C:/p", u"S", false);
    // The three changing operations have no catch of their own, so the wrapper's exception reaches
    // the caller as it is; the selects below replace it with their own texts.
    EXPECT_THROW(catalog.insert(entry), diskfiledao::sqlite::database_error);
    EXPECT_THROW(catalog.update(entry), diskfiledao::sqlite::database_error);
    EXPECT_THROW(catalog.removeByUid(u"u1"), diskfiledao::sqlite::database_error);
    try {
        catalog.selectAll();
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        // The small "e" is deliberate in this comparison: selectAll says "Sql error", the single
        // lookups "Sql Error".
        EXPECT_STREQ(error.what(), "Sql error");
    }
    try {
        catalog.selectByName(u"Work");
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Sql Error");
    }
}

} // namespace
} // namespace tvn::desktop::profile
