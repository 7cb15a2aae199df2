#include "tessaro/store/sqlite_db.h"

#include "platform/files/test_support/child_process.h"

#include "tessaro/store/file_deposit.h"
#include "tessaro/store/test_support/item_store_fixture.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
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
