/*
 * Checks the campaign store against real files in a temporary folder: the exact bytes it writes,
 * how it matches ids, and what it returns when the file is missing, cannot be opened or is a link.
 */
#include "tessaro/update/campaign_store.h"

#include "platform/places/places.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using tvn::testfiles::ReadWholeFile;
using tvn::testfiles::TemporaryFolder;

namespace {

class CampaignStoreTest : public ::testing::Test {
protected:
    fs::path File() const { return temp_.path() / "mcs.dat"; }
    // Builds a new object at each call, so what one call stored can reach the next only through
    // the file.
    CMarketingCampainStorage Storage() const {
        return CMarketingCampainStorage(platform::ToWindowsPath(File()));
    }

    TemporaryFolder temp_;
};

TEST_F(CampaignStoreTest, StoredIdsRoundTripAsOneSignedDecimalLineEach) {
    CMarketingCampainStorage storage = Storage();
    // Covers a negative id, the largest int and zero, because the sign and the full width must
    // survive the trip through text.
    for (const int id : {7, -3, 2147483647, 0})
        EXPECT_EQ(storage.StoreId(id), 0);
    EXPECT_EQ(ReadWholeFile(File()), "7\n-3\n2147483647\n0\n");
    for (const int id : {7, -3, 2147483647, 0}) {
        bool found = false;
        EXPECT_EQ(Storage().isStoreId(id, found), 0);
        EXPECT_TRUE(found) << id;
    }
}

TEST_F(CampaignStoreTest, StoringTwiceKeepsOneLine) {
    EXPECT_EQ(Storage().StoreId(7), 0);
    EXPECT_EQ(Storage().StoreId(7), CodeCampaignAlreadyStored);
    EXPECT_EQ(ReadWholeFile(File()), "7\n");
}

TEST_F(CampaignStoreTest, IdsMatchWholeLinesOnly) {
    struct Case {
        std::string content;
        int id;
        bool found;
    };
    // A last line without its line feed does not match, and neither does one ending in a carriage
    // return and line feed, because the searched text is the digits followed directly by a line
    // feed.
    const std::vector<Case> cases = {
        {"15\n50\n", 5, false}, {"15\n5\n", 5, true},  {"5\n", 5, true},
        {"-5\n", 5, false},     {"5", 5, false},       {"12\n-5\n", -5, true},
        {"", 0, false},         {"50\n", 50, true},    {"7\r\n", 7, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        temp_.Write("mcs.dat", c.content);
        // Starts as the opposite of the expected answer, so a call that leaves it untouched fails
        // the test.
        bool found = !c.found;
        EXPECT_EQ(Storage().isStoreId(c.id, found), 0);
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(CampaignStoreTest, MissingFileIsCreatedEmptyByTheFirstCheck) {
    bool found = true;
    EXPECT_EQ(Storage().isStoreId(3, found), 0);
    EXPECT_FALSE(found);
    ASSERT_TRUE(fs::exists(File()));
    EXPECT_EQ(fs::file_size(File()), 0u);
}

TEST_F(CampaignStoreTest, FileThatCannotBeOpenedCountsAsNotStored) {
    // Opening creates a missing file but not a missing folder, so this path fails even though the
    // temporary folder can be written.
    const CMarketingCampainStorage inMissingFolder(
        platform::ToWindowsPath(temp_.path() / "no such profile" / "mcs.dat"));
    CMarketingCampainStorage storage = inMissingFolder;
    bool found = true;
    EXPECT_EQ(storage.isStoreId(3, found), 1);
    EXPECT_FALSE(found);
    EXPECT_EQ(storage.StoreId(3), 1);
    CMarketingCampainStorage noPath(u"");
    // An empty path is refused before any system call.
    EXPECT_EQ(noPath.StoreId(3), 1);
}

TEST_F(CampaignStoreTest, LinkAtThePathIsNeverWrittenThrough) {
    const fs::path elsewhere = temp_.Write("elsewhere.txt", "keep\n");
    fs::create_symlink(elsewhere, File());
    // The lookup inside StoreId already fails to open the link, so the append is never reached.
    EXPECT_EQ(Storage().StoreId(4), 1);
    EXPECT_EQ(ReadWholeFile(elsewhere), "keep\n");
}

} // namespace
