#include "tessaro/store/sqlite_db.h"

#include "tessaro/store/test_support/item_store_fixture.h"
#include "testing/files/system_call_tally.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tvnDB;
using namespace store_test;

std::u16string AsciiWide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// The system calls per file of taking `count` files of mixed sizes into a fresh store in
// one transaction, its commit (and so the flush of the blobs) included.
double StoreCallsPerFile(int count) {
    StoreInFolder fixture;
    EXPECT_EQ(fixture.Create(), 0);
    CSQLLiteDB_v40& store = *fixture.store;
    for (int index = 0; index < count; ++index)
        fixture.folder.Write("home/" + std::to_string(index) + ".txt",
                             std::string(static_cast<std::size_t>(1 + index * 797 % 70000), 'x'));
    int failures = 0;
    const auto calls = tvn::testfiles::SystemCallsDuring([&] {
        failures += store.beginTransaction() != 0;
        for (int index = 0; index < count; ++index) {
            const std::string name = std::to_string(index) + ".txt";
            failures += store.InsertFromFileSystem(AsciiWide("id" + name), u"home", AsciiWide(name), 1,
                                                   Time64Value(),
                                                   fixture.folder.Wide("home/" + name),
                                                   nullptr) != 0;
        }
        failures += store.CommitTransaction() != 0;
    });
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(BlobCount(store), count);
    return calls ? static_cast<double>(*calls) / count : -1;
}

// A file costs what its own copy needs: its look, its opening and reading, its blob's
// making, writing, naming and flush, with no look at the disk for a free ticket and no
// second opening; the count per file does not grow with the files before it.
TEST(StoreFileWork, AFileTakenIntoTheStoreCostsAFewSystemCallsHoweverManyCameBefore) {
    const double few = StoreCallsPerFile(40);
    const double many = StoreCallsPerFile(400);
    if (few < 0 || many < 0)
        GTEST_SKIP() << "the kernel does not let this process count its system calls";
    EXPECT_LE(many, 18.0) << "23 before tickets were chosen without a look at the disk";
    EXPECT_LE(many, 1.5 * few);
    RecordProperty("calls_per_file_40", std::to_string(few));
    RecordProperty("calls_per_file_400", std::to_string(many));
}

} // namespace
