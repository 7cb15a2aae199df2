/*
 * Tests the conveyor's choice of route, its digest check and its work under a file operator, using
 * real files in a temporary disk tree. ShapedDriver keeps the disk driver's behaviour but declares
 * the capabilities a test picks and counts the calls it receives, so a test can tell which route
 * ran as well as whether the content arrived. The operator tests then look at times, permissions
 * and leftovers on the target, and the last test covers the parsing of the delay setting.
 */
#include "kessaro_adapter/dao/conveyor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/dao/disk_file_driver.h"
#include "kessaro_adapter/dao/test_support/disk_tree.h"
#include "kessaro_adapter/tools/file_attributes.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "testing/files/temporary_folder.h"

namespace tvn::dao {
namespace {

using dao::testing::DiskTree;
using diskfiledao::DiskFileDriver;

// A disk driver that declares chosen capabilities and counts how content arrives.
class ShapedDriver : public DiskFileDriver {
public:
    // With shaFails set, computeSha throws while copying still works, which separates a failed
    // verification from a failed copy.
    ShapedDriver(bool direct, bool stream, bool transactional = false, bool shaFails = false)
        : capabilities(std::make_shared<drivers::DriverCapabilities>(direct, stream, false,
                                                                     transactional)),
          shaFails(shaFails) {}
    std::shared_ptr<drivers::DriverCapabilities> getCapabilities() const override {
        return capabilities;
    }
    // Counts the call before forwarding it, so an attempt that throws is counted too. The other
    // counting overrides work the same way.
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
    drivers::FileAttributes getFileInfo(const std::u16string& path) override {
        ++attributeReads;
        return DiskFileDriver::getFileInfo(path);
    }
    drivers::FileAttributes setFileInfo(const std::u16string& path,
                                        const drivers::FileAttributes& attributes) override {
        ++attributeWrites;
        return DiskFileDriver::setFileInfo(path, attributes);
    }
    // The counters are never reset; a test that needs exact counts makes new drivers for each
    // case.
    int directCopies = 0;
    int streams = 0;
    int attributeReads = 0;
    int attributeWrites = 0;

private:
    std::shared_ptr<drivers::DriverCapabilities> capabilities;
    bool shaFails;
};

// A target that uses the source's attributes it is handed before a copy.
class AttributeTakingDriver : public ShapedDriver {
public:
    AttributeTakingDriver() : ShapedDriver(true, true) {}
    bool takesSourceAttributes() const override { return true; }
    // Only records what it is handed and does not forward to the disk driver, so the test sees the
    // operator's call and nothing else comes of it.
    void touchItem(const drivers::FileAttributes& attributes, const std::u16string&,
                   const std::u16string&) override {
        handed.push_back(attributes);
    }
    std::vector<drivers::FileAttributes> handed;
};

// Each call makes a new operator, but the driver is shared, so the counters add up over all
// operators made from the same driver.
std::shared_ptr<filedao::FileOperator> over(const std::shared_ptr<ShapedDriver>& driver) {
    return std::make_shared<filedao::FileOperator>(driver);
}

class ConveyorTest : public ::testing::Test {
protected:
    DiskTree disk;
};

TEST_F(ConveyorTest, DisksCopyDirectlyAndAStreamOnlyTargetGetsAStream) {
    // 10000 bytes is more than two blocks of the stream copy, which reads 4096, 4096 and then 1808
    // bytes; a lost or repeated block would show in the content.
    disk.file("source.txt", std::string(10000, 's'));
    // The same source can do both, so the target's capabilities alone decide the route in the two
    // copies below.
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
    // Can neither copy directly nor stream, so no pairing with the disk driver is left and the
    // constructor itself throws, before any copy is asked for.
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
        // The source digest is asked for first and throws, so the target's is never computed: "-1"
        // is compared with "-2" and the check fails.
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
    // A time far in the past cannot be mistaken for the moment of the copy, which a new file would
    // otherwise carry.
    ASSERT_TRUE(tools::FileSystemTools::setLastWriteTime(u"D:/source.txt", 1236262022));
    auto driver = std::make_shared<ShapedDriver>(true, true);
    auto files = over(driver);
    auto conveyor = std::make_shared<Conveyor>(files, files, true);
    // The backup folder does not exist yet; the call has to produce it along with the file.
    files->createFile(conveyor, u"D:/source.txt", u"D:/backup/source.txt");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/source.txt")), "content");
    EXPECT_EQ(files->getFileInfo(u"D:/backup/source.txt").lastModificationTime, 1236262022);
}

// Runs creation and update over both routes. The two routes are held to different rules: the
// direct one must carry over times to the nanosecond and permissions with no attribute call on the
// target driver, while the stream one needs exactly one attribute write afterwards.
TEST_F(ConveyorTest, ACopyThroughTheOperatorEndsWithTheSourcesOwnTimesStampAndPermissions) {
    struct Case {
        const char* name;
        bool direct;
        bool update;
    };
    const Case cases[] = {
        {"direct new", true, false},
        {"direct update", true, true},
        {"stream new", false, false},
        {"stream update", false, true},
    };
    // utimensat takes the access time first and the modification time second. The two differ in
    // seconds and in nanoseconds, so swapped or truncated values would show.
    const timespec times[2] = {{1111111111, 111000}, {1222222222, 222000000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives dn, du, sn and su, so each case has a source and a target of its own in the shared
        // tree.
        const std::string name = std::string(c.direct ? "d" : "s") + (c.update ? "u" : "n");
        disk.file(name + ".txt", "content");
        const std::string source = disk.native(name + ".txt");
        ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
        ASSERT_TRUE(tools::attributes::setCreationTime(source, 1000000000));
        ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
        // An update needs an earlier target with other content, so that content left unreplaced
        // would be noticed.
        if (c.update)
            disk.file("backup/" + name + ".txt", "older content");
        auto from = std::make_shared<ShapedDriver>(true, true);
        // Only the target's direct capability varies; when it is false the pair falls back to the
        // stream route.
        auto to = std::make_shared<ShapedDriver>(c.direct, true);
        // The check is off, so no digest pass reads the files and disturbs the access times
        // compared below.
        auto conveyor = std::make_shared<Conveyor>(over(from), over(to), false);
        const std::u16string sourcePath = u"D:/" + tools::fromUtf8(name) + u".txt";
        const std::u16string targetPath = u"D:/backup/" + tools::fromUtf8(name) + u".txt";
        if (c.update)
            over(to)->updateFile(nullptr, nullptr, conveyor, sourcePath, targetPath);
        else
            over(to)->createFile(conveyor, sourcePath, targetPath);

        const std::string target = disk.native("backup/" + name + ".txt");
        // Looked at before it is read: the read moves its access time.
        struct stat status {};
        ASSERT_EQ(::stat(target.c_str(), &status), 0);
        EXPECT_EQ(testfiles::ReadWholeFile(target), "content");
        EXPECT_EQ(status.st_mtim.tv_sec, 1222222222);
        EXPECT_EQ(tools::attributes::creationTime(target), 1000000000);
        // A disk target takes nothing read before the copy.
        EXPECT_EQ(from->attributeReads, 0);
        if (!c.direct) {
            // A stream carries no times: they are set after it.
            EXPECT_EQ(to->attributeWrites, 1);
            continue;
        }
        // A direct copy stamps the times it read before reading the content, whole; no
        // pass after it reads the source again (its access time moved by the copy) or
        // sets them a second time.
        EXPECT_EQ(status.st_mtim.tv_nsec, 222000000);
        EXPECT_EQ(status.st_atim.tv_sec, 1111111111);
        EXPECT_EQ(status.st_atim.tv_nsec, 111000);
        // The mask drops the file type bits and leaves the permission bits, set to 0640 on the
        // source above.
        EXPECT_EQ(status.st_mode & 07777, 0640u);
        EXPECT_EQ(to->attributeReads, 0);
        EXPECT_EQ(to->attributeWrites, 0);
    }
}

TEST_F(ConveyorTest, ATargetThatTakesTheSourcesAttributesIsHandedThemBeforeEachCopy) {
    disk.file("source.txt", "content");
    ASSERT_TRUE(tools::FileSystemTools::setLastWriteTime(u"D:/source.txt", 1236262022));
    auto from = std::make_shared<ShapedDriver>(true, true);
    auto to = std::make_shared<AttributeTakingDriver>();
    auto conveyor = std::make_shared<Conveyor>(over(from), over(to), false);
    over(to)->createFile(conveyor, u"D:/source.txt", u"D:/backup/source.txt");
    // The first copy has already made the target, so this one goes through the update path;
    // together the two calls account for the two entries expected in handed.
    over(to)->updateFile(nullptr, nullptr, conveyor, u"D:/source.txt", u"D:/backup/source.txt");
    ASSERT_EQ(to->handed.size(), 2u);
    for (const drivers::FileAttributes& attributes : to->handed) {
        EXPECT_EQ(attributes.lastModificationTime, 1236262022);
        // The size is that of the source, the 7 bytes of "content"; it is known before the copy
        // has written anything.
        EXPECT_EQ(attributes.size, 7u);
    }
}

TEST_F(ConveyorTest, AFailedDirectCopyThroughTheOperatorLeavesNoFileAtTheTarget) {
    auto driver = std::make_shared<ShapedDriver>(true, true);
    auto files = over(driver);
    auto conveyor = std::make_shared<Conveyor>(files, files, false);
    // The source was never created, so the direct copy must fail. The test accepts any standard
    // exception and looks at what is left behind.
    EXPECT_THROW(files->createFile(conveyor, u"D:/missing.txt", u"D:/backup/missing.txt"),
                 std::exception);
    EXPECT_FALSE(std::filesystem::exists(disk.native("backup/missing.txt")));
    // A stream copy still writes into a file made first.
    auto streamTarget = over(std::make_shared<ShapedDriver>(false, true));
    disk.file("source.txt", "content");
    // Neither deep nor er exists beforehand, so the direct route has to make several missing
    // folder levels.
    files->createFile(conveyor, u"D:/source.txt", u"D:/backup/deep/er/source.txt");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("backup/deep/er/source.txt")), "content");
    // The source operator can still copy directly, but the target cannot, which forces the stream
    // route.
    auto streamed = std::make_shared<Conveyor>(files, streamTarget, false);
    streamTarget->createFile(streamed, u"D:/source.txt", u"D:/streamed/source.txt");
    EXPECT_EQ(testfiles::ReadWholeFile(disk.native("streamed/source.txt")), "content");
}

// Calls the parser directly, because verificationDelayMilliseconds() keeps its first result for
// the whole process and could not be tried with several values.
TEST(VerificationDelay, ReadsADecimalSettingWithinBounds) {
    struct Case {
        const char* text;
        unsigned int milliseconds;
    };
    // "abc" has no digits to read, and "-5" is read but is not positive, so both give 0; 99999999
    // is cut to the limit of 60000.
    const Case cases[] = {
        {nullptr, 0}, {"", 0}, {"abc", 0}, {"-5", 0}, {"250", 250}, {"99999999", 60000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseVerificationDelay(c.text), c.milliseconds) << (c.text ? c.text : "unset");
}

} // namespace
} // namespace tvn::dao
