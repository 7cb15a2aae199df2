/*
 * Exercises SQLFileDriver against a real catalogue and checks it from two sides: what the driver
 * answers, and what the rows hold when queried by a separate SQLite tool. A test opens a driver on
 * a temporary root, changes the catalogue through the driver or directly with SQL, then compares
 * returned values with rows. Reopening matters in many tests: a new driver starts with empty id
 * caches, so its answers must come from the stored rows. Expected ids such as 1, 2 and 3 rely on a
 * new catalogue whose root folder row takes id 1, and on SQLite handing out ids in order of
 * insertion.
 */
#include "kessaro_adapter/dao/sql_file_driver.h"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "kessaro_adapter/filedao/test_support/sqlite_tool.h"
#include "kessaro_adapter/tools/native_path.h"
#include "testing/files/temporary_folder.h"

namespace tvn::diskfiledao {
namespace {

using diskfiledao::testing::runSqliteTool;

// Compared character by character with the tool's .schema output, so even spacing and statement
// order count. A deliberate layout change has to be repeated here.
constexpr char kCurrentSchema[] =
    "CREATE TABLE folder( id INTEGER NOT NULL PRIMARY KEY, name BLOB NOT NULL, uri BLOB NOT "
    "NULL, parentId INTEGER );\n"
    "CREATE TABLE file( id INTEGER NOT NULL PRIMARY KEY, name BLOB NOT NULL, uri BLOB NOT "
    "NULL, dateModifUtc BLOB, dateModifLocale BLOB, fileSize INTEGER, parentFolderId INTEGER "
    "NOT NULL, dateCreationUtc BLOB, dateAccessUtc BLOB, md5 BLOB );\n"
    "CREATE INDEX uriIndex ON file(uri);\n";

// GoogleTest builds a new fixture for each test, so every test has its own folder and catalogue
// and row ids start afresh.
class SQLFileDriverTest : public ::testing::Test {
protected:
    // Each call makes an independent driver with its own connection and caches over the same
    // catalogue. Without an argument the cypher is null and names are stored in clear, which lets
    // the SQL checks compare readable uris.
    std::unique_ptr<SQLFileDriver> open(std::shared_ptr<dao::ICypher> cypher = nullptr) {
        return std::make_unique<SQLFileDriver>(catalog, root, std::move(cypher));
    }
    // Goes to the database by its path rather than through a driver, so it sees what has been
    // committed and none of the driver's cached ids. Columns come back separated by '|', and each
    // row ends with a newline.
    std::string sql(const std::string& statement) {
        return runSqliteTool(tools::toNativePath(catalog), statement);
    }
    std::u16string at(const std::u16string& below) { return root + below; }

    // Members are initialised in declaration order: root is made from temp and catalog from root,
    // so these three must keep their order.
    tvn::testfiles::TemporaryFolder temp;
    std::u16string root = tools::toEnginePath(temp.Narrow("dest"));
    std::u16string catalog = root + u"/database.db";
};

TEST_F(SQLFileDriverTest, ANewCatalogueHasTheTablesTheIndexAndOnlyTheRootRow) {
    auto driver = open();
    EXPECT_EQ(sql(".schema"), kCurrentSchema);
    // The root is its own row with id 1 and uri "/"; its parentId of -1 matches no folder, which
    // ends the parent chain.
    EXPECT_EQ(sql("SELECT id, name, uri, parentId FROM folder"), "1|/|/|-1\n");
    EXPECT_EQ(sql("SELECT count(*) FROM file"), "0\n");
    EXPECT_TRUE(driver->isFolder(root));
    EXPECT_TRUE(driver->getChildren(root).empty());
    EXPECT_EQ(sql("PRAGMA integrity_check"), "ok\n");
}

TEST_F(SQLFileDriverTest, AFirstLayoutCatalogueGainsTheNewColumnsAndKeepsItsRows) {
    open().reset();
    // The catalogue just created already has both tables, so the CREATE TABLE statements below
    // would fail on it. The driver is released first, so its connection no longer holds the file.
    std::filesystem::remove(tools::toNativePath(catalog));
    // The file table here stops at parentFolderId, without the last three columns. Values are cast
    // because a BLOB column keeps text as text, and SQLite does not treat text and a blob as
    // equal.
    sql("CREATE TABLE folder( id INTEGER NOT NULL PRIMARY KEY, name BLOB NOT NULL, uri BLOB NOT "
        "NULL, parentId INTEGER );"
        "CREATE TABLE file( id INTEGER NOT NULL PRIMARY KEY, name BLOB NOT NULL, uri BLOB NOT "
        "NULL, dateModifUtc BLOB, dateModifLocale BLOB, fileSize INTEGER, parentFolderId "
        "INTEGER NOT NULL);"
        "INSERT INTO folder VALUES (1, CAST('/' AS BLOB), CAST('/' AS BLOB), -1);"
        "INSERT INTO file VALUES (1, CAST('a.txt' AS BLOB), CAST('/a.txt' AS BLOB), "
        "CAST('20090305T140702' AS BLOB), CAST('20090305T150702' AS BLOB), 12, 1);");

    open().reset();
    // Column names in table order are compared instead of the .schema text, since a table extended
    // in place need not have the same wording as one created whole. The added columns come last,
    // after parentFolderId.
    const std::string columns = "SELECT group_concat(name, ',') FROM pragma_table_info('file')";
    EXPECT_EQ(sql(columns), "id,name,uri,dateModifUtc,dateModifLocale,fileSize,parentFolderId,"
                            "dateCreationUtc,dateAccessUtc,md5\n");
    const std::string upgraded = sql(".schema");
    auto driver = open();
    EXPECT_EQ(sql(".schema"), upgraded) << "a second opening changes nothing";

    const drivers::FileAttributes attributes = driver->getFileInfo(at(u"/a.txt"));
    // 2009-03-05 14:07:02 UTC, the dateModifUtc value. The other date column says 15:07:02 and
    // would have given 1236265622, 3600 more.
    EXPECT_EQ(attributes.lastModificationTime, 1236262022);
    // The old row has no value in the added date columns. That reads as 0 and is no error, unlike
    // a modification date that is present but empty, which throws.
    EXPECT_EQ(attributes.creationTime, 0);
    EXPECT_EQ(attributes.lastAccessTime, 0);
    EXPECT_EQ(attributes.size, 12u);
    EXPECT_EQ(attributes.id, "1");
    EXPECT_EQ(sql("SELECT id, uri, fileSize FROM file"), "1|/a.txt|12\n");
}

TEST_F(SQLFileDriverTest, CreatingAFileCataloguesItsMissingFoldersFirst) {
    auto driver = open();
    driver->createFile(at(u"/x/y/z.txt"));
    // Parents must be inserted before children, because each row stores its parent's id: x gets 2
    // under the root's 1, y gets 3 under 2, and the file then refers to 3.
    EXPECT_EQ(sql("SELECT id, name, uri, parentId FROM folder ORDER BY id"),
              "1|/|/|-1\n2|x|/x|1\n3|y|/x/y|2\n");
    // The dates come from the clock, so they are checked against each other and by length: a form
    // like 20090305T140702 has 15 characters.
    const std::string row = sql("SELECT name, uri, fileSize, parentFolderId, md5, "
                                "dateModifUtc = dateCreationUtc AND dateModifUtc = dateAccessUtc,"
                                " length(dateModifUtc) FROM file");
    EXPECT_EQ(row, "z.txt|/x/y/z.txt|0|3|d41d8cd98f00b204e9800998ecf8427e|1|15\n");
    EXPECT_EQ(driver->getChildren(at(u"/x/y")), std::vector<std::u16string> {at(u"/x/y/z.txt")});
    EXPECT_FALSE(driver->isFolder(at(u"/x/y/z.txt")));
    // Folder x holds no file directly, just the subfolder y, and that is enough to make it
    // non-empty.
    EXPECT_FALSE(driver->isEmpty(at(u"/x")));
    // isEmpty answers true for a file and for an unknown path, so true does not prove that a
    // folder exists. isFolder, in contrast, throws for an unknown path.
    EXPECT_TRUE(driver->isEmpty(at(u"/x/y/z.txt")));
    EXPECT_TRUE(driver->isEmpty(at(u"/nowhere")));
    EXPECT_THROW(driver->isFolder(at(u"/nowhere")), std::invalid_argument);
}

// Two rows of one uri would give a file two content ids: restores would read the first
// and the second would be orphaned.
TEST_F(SQLFileDriverTest, OneRowPerUri) {
    auto driver = open();
    driver->createFile(at(u"/a.txt"));
    driver->createFile(at(u"/a.txt"));
    driver->createFolder(at(u"/d"));
    driver->createFolder(at(u"/d"));
    driver->createFolder(root + u"2/d");
    driver->createFile(at(u"/b.txt"));
    EXPECT_EQ(sql("SELECT uri, count(*) FROM file GROUP BY uri"), "/a.txt|1\n/b.txt|1\n");
    // The cast is needed for a match: the driver stores uris as blobs, and a plain '/d' text
    // literal would equal none of them.
    EXPECT_EQ(sql("SELECT count(*) FROM folder WHERE uri = CAST('/d' AS BLOB)"), "1\n")
        << "a sibling folder that starts with the root's text is not below the root";
    // The target already has a row, so the move reports false and both rows stay as they were.
    EXPECT_FALSE(driver->moveFile(at(u"/a.txt"), at(u"/b.txt")));
    EXPECT_EQ(sql("SELECT uri FROM file ORDER BY id"), "/a.txt\n/b.txt\n");
}

TEST_F(SQLFileDriverTest, SizesAbove4GiBAndDatesRoundTrip) {
    auto driver = open();
    driver->createFile(at(u"/big.iso"));
    drivers::FileAttributes written;
    // Above 2^32 (4294967296): cut to 32 bits it would come back as 705032827.
    written.size = 5'000'000'123ull;
    written.lastModificationTime = 1236262022;
    written.creationTime = 1000000000;
    written.lastAccessTime = 1600000000;
    written.md5 = "0123456789abcdef0123456789abcdef";
    driver->setFileInfo(at(u"/big.iso"), written);
    EXPECT_EQ(sql("SELECT fileSize, typeof(fileSize), dateModifUtc FROM file"),
              "5000000123|integer|20090305T140702\n");
    // Read through a second driver, so the values have to come from the stored row and not from
    // the memory of the one that wrote them.
    const drivers::FileAttributes read = open()->getFileInfo(at(u"/big.iso"));
    EXPECT_EQ(read.size, written.size);
    EXPECT_EQ(read.lastModificationTime, written.lastModificationTime);
    EXPECT_EQ(read.creationTime, written.creationTime);
    EXPECT_EQ(read.lastAccessTime, written.lastAccessTime);
    EXPECT_EQ(read.md5, written.md5);
}

// The catalogue decorator names content files after the row id: a failure turned into an
// empty record would address content file 0, and a lost INSERT a file never recorded.
TEST_F(SQLFileDriverTest, CatalogueFailuresReachTheCaller) {
    auto driver = open();
    driver->createFile(at(u"/a.txt"));
    // RAISE(ABORT) makes SQLite undo the statement and report an error, which imitates a failing
    // write at a chosen table and operation.
    sql("CREATE TRIGGER refuseInsert BEFORE INSERT ON file BEGIN SELECT RAISE(ABORT, 'full'); "
        "END; CREATE TRIGGER refuseUpdate BEFORE UPDATE ON file BEGIN SELECT RAISE(ABORT, "
        "'full'); END; CREATE TRIGGER refuseDelete BEFORE DELETE ON folder BEGIN SELECT "
        "RAISE(ABORT, 'full'); END;");
    driver = open();
    EXPECT_THROW(driver->createFile(at(u"/b.txt")), sqlite::database_error);
    EXPECT_THROW(driver->setFileInfo(at(u"/a.txt"), {}), sqlite::database_error);
    // Succeeds because the triggers on folder cover deletion alone; the folder is needed for the
    // refused removal that follows.
    driver->createFolder(at(u"/d"));
    EXPECT_THROW(driver->removeFolder(at(u"/d")), sqlite::database_error);
    EXPECT_EQ(sql("SELECT count(*) FROM file"), "1\n");

    // The update trigger has to go first or it would refuse this UPDATE too. The empty date that
    // results cannot be parsed, and getFileInfo must throw instead of returning a made-up time.
    sql("DROP TRIGGER refuseUpdate; UPDATE file SET dateModifUtc = CAST('' AS BLOB);");
    EXPECT_THROW(open()->getFileInfo(at(u"/a.txt")), std::runtime_error);
}

// The subtree has two levels, so deleting direct children alone would leave e/b.txt behind. The
// last checks show that removing a file reports whether there was a row to remove.
TEST_F(SQLFileDriverTest, RemovingAFolderRemovesEveryRowBelowIt) {
    auto driver = open();
    driver->createFile(at(u"/d/a.txt"));
    driver->createFile(at(u"/d/e/b.txt"));
    driver->createFile(at(u"/keep.txt"));
    EXPECT_TRUE(driver->removeFolder(at(u"/d")));
    EXPECT_EQ(sql("SELECT uri FROM file"), "/keep.txt\n");
    EXPECT_EQ(sql("SELECT uri FROM folder"), "/\n");
    EXPECT_FALSE(driver->find(at(u"/d/e/b.txt")));
    EXPECT_TRUE(driver->removeFile(at(u"/keep.txt")));
    EXPECT_FALSE(driver->removeFile(at(u"/keep.txt")));
}

// The folder row is updated in place, hence the same id, while the uris of everything below must
// be rewritten: /d/e/b.txt becomes /n/m/e/b.txt. The target's parent /n has no row before the
// move.
TEST_F(SQLFileDriverTest, AMovedFolderKeepsItsIdAndTakesItsSubtreeAlong) {
    auto driver = open();
    driver->createFile(at(u"/d/a.txt"));
    driver->createFile(at(u"/d/e/b.txt"));
    const std::string id = sql("SELECT id FROM folder WHERE uri = CAST('/d' AS BLOB)");
    EXPECT_TRUE(driver->moveFolder(at(u"/d"), at(u"/n/m")));
    EXPECT_EQ(sql("SELECT id FROM folder WHERE uri = CAST('/n/m' AS BLOB)"), id);
    EXPECT_EQ(sql("SELECT count(*) FROM folder WHERE uri = CAST('/d' AS BLOB)"), "0\n");
    driver = open();
    EXPECT_EQ(driver->getChildren(at(u"/n/m")),
              (std::vector<std::u16string> {at(u"/n/m/a.txt"), at(u"/n/m/e")}));
    EXPECT_EQ(driver->getChildren(at(u"/n/m/e")),
              std::vector<std::u16string> {at(u"/n/m/e/b.txt")});
    EXPECT_FALSE(driver->find(at(u"/d/a.txt")));
}

// gone.txt gets id 1, the rollback frees it, and other.txt takes 1 again. If the driver kept its
// cached id for gone.txt past the rollback, find would land on other.txt's row.
TEST_F(SQLFileDriverTest, ARolledBackRowIsNotFoundEvenWhenItsIdIsTakenAgain) {
    auto driver = open();
    auto transaction = driver->beginTransaction();
    transaction->begin();
    driver->createFile(at(u"/gone.txt"));
    ASSERT_TRUE(driver->find(at(u"/gone.txt")));
    transaction->rollback();
    driver->createFile(at(u"/other.txt"));
    EXPECT_FALSE(driver->find(at(u"/gone.txt")));
    EXPECT_EQ(sql("SELECT id, uri FROM file"), "1|/other.txt\n");
}

// Two stacks of one profile (a backup and a vault run, say) each hold a driver over the
// catalogue: what one changes, the other must not read from its own memory.
TEST_F(SQLFileDriverTest, AnotherConnectionsChangesAreSeen) {
    auto first = open();
    auto second = open();
    first->createFile(at(u"/a.txt"));
    first->createFolder(at(u"/d"));
    // These lookups make the first driver learn the ids it could later wrongly reuse; without them
    // the test would not exercise stale caches.
    ASSERT_EQ(first->getFileInfo(at(u"/a.txt")).id, "1");
    ASSERT_TRUE(first->isFolder(at(u"/d")));

    // The second removes both; its new file takes the freed id.
    EXPECT_TRUE(second->removeFile(at(u"/a.txt")));
    EXPECT_TRUE(second->removeFolder(at(u"/d")));
    second->createFile(at(u"/b.txt"));
    ASSERT_EQ(second->getFileInfo(at(u"/b.txt")).id, "1");

    EXPECT_FALSE(first->find(at(u"/a.txt")));
    EXPECT_THROW(first->getFileInfo(at(u"/a.txt")), std::invalid_argument);
    drivers::FileAttributes changed;
    changed.size = 77;
    // With the remembered id 1 this write would land on b.txt, which now owns that id. The closing
    // query shows its size still 0, not 77.
    EXPECT_THROW(first->setFileInfo(at(u"/a.txt"), changed), std::invalid_argument);
    EXPECT_FALSE(first->find(at(u"/d")));
    EXPECT_EQ(sql("SELECT id, uri, fileSize FROM file"), "1|/b.txt|0\n");
}

// A catalogue on a removable device is untrusted: its uris must not lead outside the root.
TEST_F(SQLFileDriverTest, CraftedUrisThatLeaveTheRootAreRefused) {
    // The first two climb above the root, the second by way of the existing folder /a, and "/.."
    // names the parent itself. "/./x" stays inside but is refused as well.
    const char* crafted[] = {"/../outside.txt", "/a/../../outside.txt", "/..", "/./x"};
    for (const char* uri : crafted) {
        SCOPED_TRACE(uri);
        auto driver = open();
        driver->createFolder(at(u"/a"));
        // The loop shares one catalogue, so the previous row is deleted first. Parent 1 is the
        // root folder, which puts the row among the children that getChildren(root) and
        // removeFolder(root) must go through.
        sql("DELETE FROM file; INSERT INTO file (name, uri, parentFolderId) VALUES "
            "(CAST('x' AS BLOB), CAST('" +
            std::string(uri) + "' AS BLOB), 1);");
        EXPECT_THROW(driver->getChildren(root), std::invalid_argument);
        EXPECT_THROW(driver->removeFolder(root), std::invalid_argument);
    }
}

TEST_F(SQLFileDriverTest, WithACypherNoNameShowsInClearAndLookupsStillFindEveryRow) {
    // AES-128 takes a 16-byte key, hence sixteen characters.
    auto cypher = dao::makeCypher(
        std::make_shared<encrypt::AES128CryptoAlgorithm>(std::string(16, 'k')));
    {
        // The inner scope destroys the driver, and with it its connection, before the raw bytes of
        // the file are read.
        auto driver = open(cypher);
        driver->createFile(at(u"/secretfolder/secretname.txt"));
    }
    std::ifstream file(tools::toNativePath(catalog), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    // Both the folder and the file name begin with "secret", so one search covers the two.
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    auto driver = open(cypher);
    EXPECT_TRUE(driver->isFolder(at(u"/secretfolder")));
    EXPECT_EQ(driver->getChildren(at(u"/secretfolder")),
              std::vector<std::u16string> {at(u"/secretfolder/secretname.txt")});
    EXPECT_TRUE(driver->isFolder(root));
}

// Rows written under another key could not be read under the catalogue's own: such a
// catalogue is refused before anything is written to it.
TEST_F(SQLFileDriverTest, ACatalogueOpenedWithAnotherKeyIsRefusedUntouched) {
    const auto keyed = [](char fill) {
        return dao::makeCypher(
            std::make_shared<encrypt::AES128CryptoAlgorithm>(std::string(16, fill)));
    };
    open(keyed('k'))->createFile(at(u"/d/a.txt"));
    const std::string before = sql("SELECT * FROM folder; SELECT * FROM file;");
    // Covers a different key and no key at all. The null pointer is spelled with its type because
    // all elements of the braced list must have the same one.
    for (const auto& other : {keyed('w'), std::shared_ptr<dao::Cypher>()}) {
        try {
            // try and catch are used because the message matters too, and EXPECT_THROW checks just
            // the type. An opening that succeeds is reported by ADD_FAILURE.
            open(other);
            ADD_FAILURE() << "opened";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "Bad Cypher");
        }
    }
    EXPECT_EQ(sql("SELECT * FROM folder; SELECT * FROM file;"), before);
    // The refused openings must leave the catalogue usable: the original key still opens it and
    // finds the file.
    EXPECT_TRUE(open(keyed('k'))->find(at(u"/d/a.txt")));
}

TEST_F(SQLFileDriverTest, CapabilitiesAndDriveDescription) {
    auto driver = open();
    EXPECT_TRUE(driver->getCapabilities()->isTransactional());
    EXPECT_FALSE(driver->getCapabilities()->canStream());
    const auto drives = driver->getDriverInfo();
    ASSERT_EQ(drives.size(), 1u);
    // The drive is described by the catalogue's own root uri "/", not by the folder on disk that
    // the driver was opened with.
    EXPECT_EQ(drives[0].path, u"/");
    EXPECT_EQ(drives[0].name, u"SQL");
    EXPECT_EQ(drives[0].description, u"SQL Manager");
    EXPECT_EQ(drives[0].fileSystem, u"FATSQL");
}

} // namespace
} // namespace tvn::diskfiledao
