#include "kessaro_adapter/dao/conveyor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/dao/disk_file_driver.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "testing/files/temporary_folder.h"

namespace tvn::dao {
namespace {

using dao::testing::DiskTree;
using diskfiledao::DiskFileDriver;

// A disk driver that declares chosen capabilities and counts how content arrives.
class ShapedDriver : public DiskFileDriver {
public:
    ShapedDriver(bool direct, bool stream, bool transactional = false, bool shaFails = false)
        : capabilities(std::make_shared<drivers::DriverCapabilities>(direct, stream, false,
                                                                     transactional)),
          shaFails(shaFails) {}
    std::shared_ptr<drivers::DriverCapabilities> getCapabilities() const override {
        return capabilities;
    }
    void directCopy(const std::u16string& source, const std::u16string& target) override {
        ++directCopies;
        DiskFileDriver::directCopy(source, target);
    }
    std::shared_ptr<IOutputStream> openOutputStream(const std::u16string& path,
                                                    std::uint64_t size) override {
        ++streams;
        return DiskFileDriver::openOutputStream(path, size);
    }
    std::string computeSha(const std::u16string& path) override {
        if (shaFails)
            throw std::runtime_error("unreadable");
        return DiskFileDriver::computeSha(path);
    }
    int directCopies = 0;
    int streams = 0;

private:
    std::shared_ptr<drivers::DriverCapabilities> capabilities;
    bool shaFails;
};

std::shared_ptr<filedao::FileOperator> over(const std::shared_ptr<ShapedDriver>& driver) {
    return std::make_shared<filedao::FileOperator>(driver);
}

class ConveyorTest : public ::testing::Test {
protected:
    DiskTree disk;
};

TEST_F(ConveyorTest, DisksCopyDirectlyAndAStreamOnlyTargetGetsAStream) {
    disk.file("source.txt", std::string(10000, 's'));
    auto source = std::make_shared<ShapedDriver>(true, true);
    auto directTarget = std::make_shared<ShapedDriver>(true, true);
    auto streamTarget = std::make_shared<ShapedDriver>(false, true);
    Conveyor(over(source), over(directTarget), true).copy(u"D:/source.txt", u"D:/direct.txt");
    Conveyor(over(source), over(streamTarget), true).copy(u"D:/source.txt", u"D:/stream.txt");
    EXPECT_EQ(directTarget->directCopies, 1);
    EXPECT_EQ(directTarget->streams, 0);
    EXPECT_EQ(streamTarget->streams, 1);
    for (const char* copy : {"direct.txt", "stream.txt"})
        EXPECT_EQ(testfiles::ReadWholeFile(disk.native(copy)), std::string(10000, 's')) << copy;
}

TEST_F(ConveyorTest, UnsupportedPairsAndUnverifiableCopiesAreRefused) {
    disk.file("source.txt", "content");
    auto disk1 = std::make_shared<ShapedDriver>(true, true);
    auto catalogue = std::make_shared<ShapedDriver>(false, false, true);
    try {
        Conveyor(over(disk1), over(catalogue), false);
        FAIL();
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Unsupported combination of drivers");
    }
    // A source digest that cannot be computed fails the check even for a good copy.
    auto unreadable = std::make_shared<ShapedDriver>(true, true, false, true);
    try {
        Conveyor(over(unreadable), over(disk1), true).copy(u"D:/source.txt", u"D:/copy.txt");
        FAIL();
    } catch (const ConveyorCheckException& error) {
        EXPECT_STREQ(error.what(), "directcopy failed: sha256 differs");
    }
    // Without the check no digest is asked for.
    Conveyor(over(unreadable), over(disk1), false).copy(u"D:/source.txt", u"D:/copy2.txt");
}

TEST_F(ConveyorTest, AFileCreatedThroughTheOperatorKeepsItsModificationTime) {
    disk.file("source.txt", "content");
    ASSERT_TRUE(tools::FileSystemTools::setLastWriteTime(u"D:/source.txt", 1236262022));
    auto driver = std::make_shared<ShapedDriver>(true, true);
    auto files = over(driver);
    auto conveyor = std::make_shared<Conveyor>(files, files, true);
    files->createFile(conveyor, u"D:/source.txt", u"D:/backup/source.txt");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/source.txt")), "content");
    EXPECT_EQ(files->getFileInfo(u"D:/backup/source.txt").lastModificationTime, 1236262022);
}

TEST_F(ConveyorTest, AFailedDirectCopyThroughTheOperatorLeavesNoFileAtTheTarget) {
    auto driver = std::make_shared<ShapedDriver>(true, true);
    auto files = over(driver);
    auto conveyor = std::make_shared<Conveyor>(files, files, false);
    EXPECT_THROW(files->createFile(conveyor, u"D:/missing.txt", u"D:/backup/missing.txt"),
                 std::exception);
    EXPECT_FALSE(std::filesystem::exists(disk.native("backup/missing.txt")));
    // A stream copy still writes into a file made first.
    auto streamTarget = over(std::make_shared<ShapedDriver>(false, true));
    disk.file("source.txt", "content");
    files->createFile(conveyor, u"D:/source.txt", u"D:/backup/deep/er/source.txt");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/deep/er/source.txt")), "content");
    auto streamed = std::make_shared<Conveyor>(files, streamTarget, false);
    streamTarget->createFile(streamed, u"D:/source.txt", u"D:/streamed/source.txt");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("streamed/source.txt")), "content");
}

TEST(VerificationDelay, ReadsADecimalSettingWithinBounds) {
    struct Case {
        const char* text;
        unsigned int milliseconds;
    };
    const Case cases[] = {
        {nullptr, 0}, {"", 0}, {"abc", 0}, {"-5", 0}, {"250", 250}, {"99999999", 60000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseVerificationDelay(c.text), c.milliseconds) << (c.text ? c.text : "unset");
}

} // namespace
} // namespace tvn::dao
