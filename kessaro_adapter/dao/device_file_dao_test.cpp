#include "kessaro_adapter/dao/device_file_dao.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/tools/string_conversion.h"

namespace tvn::diskfiledao {
namespace {

using dao::testing::DiskTree;
using dao::testing::FailingDiskFileDriver;
using Ids = std::vector<std::string>;

class DeviceFileDaoTest : public ::testing::Test {
protected:
    DeviceFileDao device(const std::vector<std::u16string>& targets) {
        return DeviceFileDao(u"D:/dest", u"SPFS", DiskTree::rule(targets, {}), false, nullptr);
    }

    DiskTree disk;
};

TEST_F(DeviceFileDaoTest, StoredItemsCarryTheIdsOfThePcItemsTheyCopy) {
    disk.folder("dest");
    DeviceFileDao dao = device({});
    EXPECT_EQ(dao.getIdFromPath(u"D:/dest/C/Users/x"), "C:/USERS/X/");
    EXPECT_EQ(dao.getIdFromPath(u"D:/other"), "D:/OTHER/");
    EXPECT_EQ(dao.toStoragePath(u"C:/Users/x"), u"D:/dest/C/Users/x");
    EXPECT_EQ(dao.toRelativePath(u"D:/dest/C/Users/x"), u"C:/Users/x");
}

// Only a path below the base is re-rooted: a sibling that merely begins like the base,
// or the base in other case (another folder here), keeps its own id and is never the root.
TEST_F(DeviceFileDaoTest, OnlyPathsBelowTheBaseTakeTheIdsOfPcItems) {
    disk.folder("dest");
    DeviceFileDao dao = device({});
    const std::pair<const char16_t*, std::string> cases[] = {
        {u"D:/dest/C/Users/x", "C:/USERS/X/"},
        {u"D:/dest", ""},
        {u"D:/dest/", ""},
        {u"D:/dest2/x", "D:/DEST2/X/"},
        {u"D:/DEST/C/x", "D:/DEST/C/X/"},
        {u"D:/other/D:/dest/C/x", "D:/OTHER/D:/DEST/C/X/"},
    };
    for (const auto& [path, id] : cases) {
        SCOPED_TRACE(tools::toUtf8(path));
        EXPECT_EQ(dao.getIdFromPath(path), id);
    }
}

// Relative paths may come from stored data (a catalogue, a device): none reaches outside
// the base.
TEST_F(DeviceFileDaoTest, PathsThatWouldLeaveTheBaseAreRefused) {
    disk.folder("dest");
    DeviceFileDao dao = device({});
    for (const char16_t* path : {u"C:/../../etc", u"..", u"C:/a/./b", u"C:/a/.."}) {
        SCOPED_TRACE(tools::toUtf8(path));
        EXPECT_THROW(dao.toStoragePath(path), std::invalid_argument);
    }
    EXPECT_EQ(dao.toStoragePath(u"C:/a..b/.x"), u"D:/dest/C/a..b/.x");
}

TEST_F(DeviceFileDaoTest, TheTopLevelIsTheBaseFolderThenFoldersMadeForNewTargets) {
    disk.file("dest/E/kept.txt");
    disk.file("Docs/a.txt");
    disk.file("Single/b.txt");
    DeviceFileDao dao = device({u"D:/Docs", u"D:/Single/b.txt"});

    EXPECT_EQ(dao.loadChildIds(""), (Ids {"E:/", "D:/"}));
    EXPECT_TRUE(std::filesystem::is_directory(disk.native("dest/D/Docs")));
    // A target that is a file makes its folder, never a folder of the file's name.
    EXPECT_TRUE(std::filesystem::is_directory(disk.native("dest/D/Single")));
    EXPECT_FALSE(std::filesystem::exists(disk.native("dest/D/Single/b.txt")));
}

// A destination that cannot be read is not an empty one.
TEST_F(DeviceFileDaoTest, ABaseFolderThatCannotBeListedIsAnError) {
    disk.folder("dest/C");
    auto driver = std::make_shared<FailingDiskFileDriver>();
    driver->failListing(disk.native("dest"));
    DeviceFileDao dao(u"D:/dest", u"SPFS", DiskTree::rule({}, {}), driver);
    EXPECT_ANY_THROW(dao.loadChildIds(""));
}

} // namespace
} // namespace tvn::diskfiledao
