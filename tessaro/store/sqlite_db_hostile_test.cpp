#include "tessaro/store/sqlite_db.h"

#include "platform/files/test_support/child_process.h"

#include "tessaro/store/file_deposit.h"
#include "tessaro/store/sqlite_statement.h"
#include <limits>
#include "tessaro/store/test_support/item_store_fixture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <random>

namespace {

using namespace tvnDB;
using namespace store_test;

std::string Contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string RandomBytes(std::size_t count) {
    std::mt19937 generator(15);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// A file that is not a store is refused when opened without creating, and
// left exactly as it was: no index, no table, no journal of ours in it.
TEST(StoreHostileFile, AFileThatIsNotAStoreIsRefusedAndLeftUntouched) {
    struct Case {
        const char* name;
        std::string contents;
        const char* schema;
    };
    const Case cases[] = {
        {"empty file", "", nullptr},
        {"random bytes", RandomBytes(8192), nullptr},
        {"another program's database with a table of the same name", "",
         "CREATE TABLE tblMail (id, idParent, other);"},
        {"a store without its key table", "",
         "CREATE TABLE tblMail (id, idParent); CREATE TABLE tblFolder (id, idParent);"},
    };
    for (const Case& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        StoreInFolder fixture;
        std::filesystem::create_directories(
            std::filesystem::path(fixture.narrowPath()).parent_path());
        {
            std::ofstream out(fixture.narrowPath(), std::ios::binary);
            out << hostile.contents;
        }
        if (hostile.schema)
            SqliteTool(fixture.narrowPath(), hostile.schema);
        const std::string before = Contents(fixture.narrowPath());
        EXPECT_NE(fixture.store->Open(1, u"secret"), 0);
        EXPECT_FALSE(fixture.store->isOpen());
        fixture.store.reset();
        EXPECT_TRUE(Contents(fixture.narrowPath()) == before)
            << SqliteTool(fixture.narrowPath(), ".schema");
    }
}

} // namespace

namespace {

// Opening a store that is not there must not leave an empty file behind: the
// next look would find a "store" where there is none.
TEST(StoreHostileFile, OpeningAMissingStoreCreatesNothing) {
    StoreInFolder fixture;
    EXPECT_FALSE(fixture.store->doesExist());
    EXPECT_NE(fixture.store->Open(1, u"secret"), 0);
    EXPECT_FALSE(fixture.store->doesExist());
    EXPECT_FALSE(std::filesystem::exists(fixture.narrowPath()));
    // Creating still works, and in the store's text encoding.
    ASSERT_EQ(fixture.Create(), 0);
    fixture.store->Close(0);
    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "PRAGMA encoding;"), "UTF-16le\n");
    EXPECT_EQ(fixture.Reopen(), 0);
}

// A store named without its folder lies in the working folder: it is made there, in
// its place, and opens again.
TEST(StoreHostileFile, AStoreNamedWithoutItsFolderIsCreatedInTheWorkingFolder) {
    StoreInFolder fixture;
    const std::filesystem::path working = std::filesystem::current_path();
    std::filesystem::create_directories(fixture.folder.path() / "Data");
    std::filesystem::current_path(fixture.folder.path() / "Data");
    CSQLLiteDB_v40 store;
    store.SetFilePath(u"Sync.4.0.db");
    const int created = store.Open(0x42, u"secret");
    store.Close(0);
    CSQLLiteDB_v40 again;
    again.SetFilePath(u"Sync.4.0.db");
    const int opened = again.Open(1, u"secret");
    again.Close(0);
    std::filesystem::current_path(working);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(std::filesystem::exists(fixture.narrowPath()));
    EXPECT_FALSE(std::filesystem::exists(fixture.folder.path() / "Data/.Sync.4.0.db.new"));
}

} // namespace

namespace {

// A disk that fills up while an attachment's content is written: the mail is
// refused as a whole, never kept without its attachment.
TEST(StoreFullDisk, AMailWhoseAttachmentCannotBeWrittenIsNotKeptHalf) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    fixture.store->Close(0);
    const auto storeSize = std::filesystem::file_size(fixture.narrowPath());
    const int reported = platform::RunWithFileSizeLimit(storeSize + 64 * 1024, [&] {
        CSQLLiteDB_v40 store;
        store.SetFilePath(fixture.path());
        if (store.Open(1, u"secret") != 0)
            return 2;
        CSuperItem mail = Mail(u"m1", u"inbox", 0);
        CAttachedItem big = Attachment(u"big", u"m1", std::string(1 << 20, 'x'));
        dynamic_cast<CMailItem*>(mail.GetItem())->AddcAttachedFiles(big);
        return store.InsertItem(&mail) != 0 ? 1 : 0;
    });
    ASSERT_EQ(reported, 1) << "the failed write is reported";
    ASSERT_EQ(fixture.Reopen(), 0);
    CSuperItem found(kKindMail);
    int state = 0;
    ASSERT_EQ(fixture.store->SearchItem(u"m1", &found, &state, 1), 0);
    EXPECT_EQ(state, kSearchNotFound);
    SuperItemList rows;
    fixture.store->GetDestList(rows, u"m1", 1);
    fixture.store->GetAttachedList(rows, u"m1", 1);
    EXPECT_TRUE(rows.empty());
    fixture.store->Close(0);
    EXPECT_EQ(SqliteTool(fixture.narrowPath(), "PRAGMA integrity_check;"), "ok\n");
}

} // namespace

namespace {

// Rows another program wrote into a store: values that are not coded texts
// of whole blocks, broken escapes, numbers held as text, blobs, floats or
// values beyond 64 bits. The list still answers, with every other row and
// column as written.
TEST(StoreHostileRows, MalformedValuesReadBackWithoutHarm) {
    const char* const assignments[] = {
        "subject = 'not coded at all'",
        "subject = X'41424344'",
        "subject = X'4101'",
        "subject = X'01'",
        "subject = X'00'",
        "subject = zeroblob(100000)",
        "subject = 42",
        "subject = 1.5e300",
        "body = randomblob(70000)",
        "HTMLbody = NULL",
        "dateModif = 'soon'",
        "dateModif = X'FFFE'",
        "dateModif = 1e300",
        "dateModif = -1e300",
        "dateModif = '99999999999999999999999999'",
        "dateModif = 9223372036854775807",
        "importance = '-'",
        "nbattached = 'lots'",
        "read = randomblob(9)",
        "state = NULL",
    };
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    CSuperItem other = Mail(u"kept", u"inbox");
    ASSERT_EQ(store.InsertItem(&other), 0);
    for (const char* assignment : assignments) {
        SCOPED_TRACE(assignment);
        CSuperItem mail = Mail(u"odd", u"inbox");
        ASSERT_EQ(store.InsertItem(&mail), 0);
        const std::vector<std::string> id{store.Encode(std::u16string(u"odd"))};
        ASSERT_EQ(store.ExecuteRequest(std::string("UPDATE tblMail SET ") + assignment +
                                           " WHERE id = ?",
                                       &id),
                  0);
        for (int detail : {1, 2, 3, 4, 5, 6}) {
            SuperItemList list;
            EXPECT_EQ(store.GetMailList(list, u"inbox", detail), 0);
            ASSERT_EQ(list.size(), 2u);
            for (const CSuperItem& item : list) {
                if (item.GetId() == u"kept" && detail == 1) {
                    EXPECT_TRUE(item.isAllTheSame(other));
                }
            }
        }
        CSuperItem found(kKindMail);
        int state = 0;
        EXPECT_EQ(store.SearchItem(u"odd", &found, &state, 1), 0);
        EXPECT_EQ(state, kSearchFound);
        ASSERT_EQ(store.RemoveItem(&mail, 1), 0);
    }
}

} // namespace

namespace {

// A commit that fails on a full disk must not leave the store inside a
// transaction that nothing commits: what is written next and reported done
// must be in the file.
TEST(StoreFullDisk, WritesAfterAFailedCommitAreKept) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    fixture.store->Close(0);
    const auto storeSize = std::filesystem::file_size(fixture.narrowPath());
    const int outcome = platform::RunWithFileSizeLimit(storeSize + 64 * 1024, [&] {
        CSQLLiteDB_v40 store;
        store.SetFilePath(fixture.path());
        if (store.Open(1, u"secret") != 0)
            return 10;
        CSuperItem big = Mail(u"big", u"inbox", 0);
        dynamic_cast<CMailItem*>(big.GetItem())->SetcBody(std::u16string(512 * 1024, u'b'));
        if (store.InsertItem(&big) == 0)
            return 11;
        CSuperItem small = Mail(u"small", u"inbox", 0);
        const int written = store.InsertItem(&small);
        store.Close(0);
        return written == 0 ? 0 : 12;
    });
    ASSERT_EQ(outcome, 0) << "the big mail is refused, the small one written";
    ASSERT_EQ(fixture.Reopen(), 0);
    CSuperItem found(kKindMail);
    int state = 0;
    ASSERT_EQ(fixture.store->SearchItem(u"small", &found, &state, 1), 0);
    EXPECT_EQ(state, kSearchFound);
    ASSERT_EQ(fixture.store->SearchItem(u"big", &found, &state, 1), 0);
    EXPECT_EQ(state, kSearchNotFound);
}

} // namespace

namespace {

// A commit refused because another program still reads the file: the failure
// is reported, and the transaction does not stay open to swallow whatever is
// written next and reported done.
TEST(StoreFailedCommit, WritesAfterACommitRefusedByAReaderAreKept) {
    StoreInFolder fixture;
    ASSERT_EQ(fixture.Create(), 0);
    ASSERT_EQ(fixture.ReopenImpatient(10), 0);
    ASSERT_EQ(fixture.store->beginTransaction(), 0);
    CSuperItem refused = Mail(u"refused", u"inbox", 0);
    ASSERT_EQ(fixture.store->InsertItem(&refused), 0);

    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(fixture.narrowPath().c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM tblMail;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    EXPECT_NE(fixture.store->CommitTransaction(), 0);
    sqlite3_exec(reader, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(reader);

    CSuperItem kept = Mail(u"kept", u"inbox", 0);
    ASSERT_EQ(fixture.store->InsertItem(&kept), 0);
    ASSERT_EQ(fixture.Reopen(), 0);
    CSuperItem found(kKindMail);
    int state = 0;
    ASSERT_EQ(fixture.store->SearchItem(u"kept", &found, &state, 1), 0);
    EXPECT_EQ(state, kSearchFound);
    ASSERT_EQ(fixture.store->SearchItem(u"refused", &found, &state, 1), 0);
    EXPECT_EQ(state, kSearchNotFound);
}

} // namespace

namespace {

// Floats another program wrote where the store keeps 64-bit numbers: the
// cast of one beyond the range is undefined, so the nearest end stands in.
TEST(StoreHostileRows, FloatsBeyondSixtyFourBitsReadAsTheNearestEnd) {
    struct Case {
        const char* value;
        std::int64_t expected;
    } const cases[] = {
        {"-5.75", -5},
        {"1.0e18", 1000000000000000000},
        {"1.5e19", static_cast<std::int64_t>(std::uint64_t{15000000000000000000u})},
        {"1.0e300", -1},
        {"-1.0e300", std::numeric_limits<std::int64_t>::min()},
        {"9.3e18", static_cast<std::int64_t>(std::uint64_t{9300000000000000000u})},
    };
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &connection), SQLITE_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        sqlite3_stmt* statement = nullptr;
        const std::string text = std::string("SELECT CAST(") + c.value + " AS REAL)";
        ASSERT_EQ(sqlite3_prepare_v2(connection, text.c_str(), -1, &statement, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_EQ(tvnDB::ColumnInt64(statement, 0), c.expected);
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
}

} // namespace

namespace {

// The first page of a table of the store, and the page size.
std::pair<int, int> RootPageAndSize(const std::string& file, const char* table) {
    sqlite3* connection = nullptr;
    std::pair<int, int> found{0, 0};
    sqlite3_open_v2(file.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    const std::string query =
        std::string("SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master "
                    "WHERE name = '") + table + "'";
    sqlite3_prepare_v2(connection, query.c_str(), -1, &statement, nullptr);
    if (statement && sqlite3_step(statement) == SQLITE_ROW)
        found = {sqlite3_column_int(statement, 0), sqlite3_column_int(statement, 1)};
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return found;
}

void Overwrite(const std::string& file, std::size_t offset, const std::string& bytes) {
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out << bytes;
}

// A damaged store is found at open: it is refused as a damaged database (the
// code that tells of a problem with the database, not of a full or pulled
// drive), and nothing is read from it as if it were whole or written into it.
TEST(StoreDamaged, IsRefusedAtOpenAsADamagedDatabaseAndLeftUntouched) {
    struct Case {
        const char* name;
        std::function<void(const std::string& file)> damage;
    };
    const Case cases[] = {
        {"cut to nothing", [](const std::string& file) { std::filesystem::resize_file(file, 0); }},
        {"a garbage header", [](const std::string& file) { Overwrite(file, 0, RandomBytes(100)); }},
        {"one page of its mails overwritten",
         [](const std::string& file) {
             const auto [page, size] = RootPageAndSize(file, "tblMail");
             ASSERT_GT(page, 1);
             Overwrite(file, static_cast<std::size_t>(page - 1) * size,
                       RandomBytes(static_cast<std::size_t>(size)));
         }},
    };
    for (const Case& damaged : cases) {
        SCOPED_TRACE(damaged.name);
        StoreInFolder fixture;
        ASSERT_EQ(fixture.Create(), 0);
        fixture.store->beginTransaction();
        for (int number = 0; number < 53; ++number) {
            CSuperItem mail = Mail(u"mail-" + std::u16string(1, u'A' + number % 26) +
                                       std::u16string(1, u'a' + number / 26),
                                   u"inbox", 0);
            ASSERT_EQ(fixture.store->InsertItem(&mail), 0);
        }
        ASSERT_EQ(fixture.store->CommitTransaction(), 0);
        fixture.store->Close(0);
        damaged.damage(fixture.narrowPath());
        const std::string before = Contents(fixture.narrowPath());

        fixture.store = std::make_unique<CSQLLiteDB_v40>();
        fixture.store->SetFilePath(fixture.path());
        const int opened = fixture.store->Open(1, u"secret");
        EXPECT_EQ(opened, SQLITE_CORRUPT | StoreFailureBit);
        EXPECT_FALSE(fixture.store->isOpen());
        CSuperItem mail = Mail(u"written-into-damage", u"inbox", 0);
        EXPECT_NE(fixture.store->InsertItem(&mail), 0);
        fixture.store.reset();
        EXPECT_TRUE(Contents(fixture.narrowPath()) == before);
    }
}

} // namespace
