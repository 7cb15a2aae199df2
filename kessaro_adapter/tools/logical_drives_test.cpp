/*
 * Runs the drive functions against a fake machine whose mount points are folders on disk. SetUp
 * mounts four lettered drives before each test; the tests then list them, translate between
 * letters and serials in both directions, and write them as XML. The drive list is kept between
 * calls, so a test that changes the mounts must call resetLogicalDrives before the change shows.
 * The branding is shared state too: it decides whether pathToUri yields a letter or a serial, so
 * it has to be set before the path is converted.
 */
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <filesystem>

#include "kessaro_adapter/properties/properties.h"
#include "kessaro_adapter/tools/test_support/scoped_branding.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/path_utilities.h"
#include "kessaro_adapter/tools/test_support/fake_machine.h"
#include "kessaro_adapter/tools/volume_to_serial_manager.h"

namespace tvn::tools {
namespace {

using tvn::testfiles::EntryExists;

using testing::FakeMachine;

// D: and E: both carry this serial, which is why looking it up gives two names.
constexpr char16_t kStickSerial[] = u"0123456789AB";

class LogicalDrivesTest : public ::testing::Test {
protected:
    void SetUp() override { machine.mountStandardDrives(); }
    // Built from the branding in force before SerialPathsOnlyForTheExcludingEdition switches it.
    // Being declared before machine, it is destroyed after it.
    testing::ScopedBranding branding{options::getBranding()};

    // Searches by path and returns a reference into the caller's vector, so that vector must
    // outlive the result. A miss marks the test as failed but lets it go on with an empty drive.
    const FileSystemTools::LogicalDrive&
    drive(const std::vector<FileSystemTools::LogicalDrive>& drives, const std::u16string& path) {
        for (const auto& candidate : drives) {
            if (candidate.path == path)
                return candidate;
        }
        // Static, because a reference to it leaves the function.
        static const FileSystemTools::LogicalDrive none;
        ADD_FAILURE() << "no drive " << std::string(path.begin(), path.end());
        return none;
    }

    FakeMachine machine;
};

TEST_F(LogicalDrivesTest, ListsLetteredVolumesInRootOrderWithTheirIdentity) {
    const auto drives = FileSystemTools::getLogicalDrives();
    // the network share has no letter, so it is a folder of C: and no drive
    ASSERT_EQ(drives.size(), 4u);
    // Only the two ends are checked by position; the table below finds its rows by path.
    EXPECT_EQ(drives[0].path, u"C:/");
    EXPECT_EQ(drives[3].path, u"F:/");

    struct Expected {
        std::u16string path, name, vid, pid, serial;
        // 3 appears in the XML as FIXED and 2 as REMOVABLE, as the XML test checks for C: and D:.
        int driveType;
        std::u16string description, fileSystem;
        bool isSystemDisk;
    };
    const Expected expected[] = {
        // internal disk: no USB identity, the volume serial from its file-system identity
        {u"C:/", u"(C:)", u"", u"", u"1059986700", 3, u"", u"ext4", true},
        // both volumes of one stick carry the stick's serial
        {u"D:/", u"BACKUP (D:)", u"ABCD", u"12EF", kStickSerial, 2, u"Acme Pocket Drive", u"FAT32",
         false},
        {u"E:/", u"(E:)", u"ABCD", u"12EF", kStickSerial, 2, u"Acme Pocket Drive", u"FAT32", false},
        // a stick without serial: the storage texts as stored, the volume serial
        {u"F:/", u"My Stick (F:)", u"Generic ", u"Flash Disk      ", u"1584364171", 2, u"",
         u"exFAT", false},
    };
    for (const Expected& want : expected) {
        const auto& got = drive(drives, want.path);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.vid, want.vid);
        EXPECT_EQ(got.pid, want.pid);
        EXPECT_EQ(got.serial, want.serial);
        EXPECT_EQ(got.driveType, want.driveType);
        EXPECT_EQ(got.description, want.description);
        EXPECT_EQ(got.fileSystem, want.fileSystem);
        EXPECT_EQ(got.isSystemDisk, want.isSystemDisk);
    }
}

TEST_F(LogicalDrivesTest, DriveLettersReachTheMountedFolders) {
    ASSERT_TRUE(FileSystemTools::createDirectories(u"D:/Docs"));
    // D: is mounted at media/BACKUP, so a folder made under the letter must appear there in the
    // Linux tree.
    EXPECT_TRUE(EntryExists(machine.mountPoint("media/BACKUP/Docs")));
    // A letter no drive carries fails as a missing path, never lands elsewhere.
    try {
        // toNativePath puts a path with an unmounted letter below /dev/null/, where no folder can
        // be made, so the call has to throw.
        FileSystemTools::createDirectories(u"Q:/Docs");
        FAIL() << "created a folder on a drive that is not there";
    } catch (const FileException& error) {
        EXPECT_EQ(error.getCode(), 6);
    }
}

TEST_F(LogicalDrivesTest, ADriveMountedAgainElsewhereIsSeenOnlyAfterReset) {
    // This call fills the kept list. Without it the call after setMounts would read the new
    // mounts, and the test could not show that the old list stays.
    ASSERT_EQ(FileSystemTools::getLogicalDrives().size(), 4u);
    machine.setMounts({{"/", "ext4", "/dev/sda2", "8:2"},
                       {machine.mountPoint("zz/BACKUP"), "vfat", "/dev/sdb1", "8:17"}});
    EXPECT_EQ(FileSystemTools::getLogicalDrives().size(), 4u);

    FileSystemTools::resetLogicalDrives();
    const auto drives = FileSystemTools::getLogicalDrives();
    ASSERT_EQ(drives.size(), 2u);
    // The volume now at zz/BACKUP is D: with the stick's serial. E: is no longer mounted, so the
    // serial leads to one letter instead of two.
    EXPECT_EQ(drives[1].path, u"D:/");
    EXPECT_EQ(drives[1].serial, kStickSerial);
    EXPECT_EQ(FileSystemTools::getMutableNameFromConstName(kStickSerial),
              std::vector<std::u16string>{u"D:/"});
}

TEST_F(LogicalDrivesTest, ConstantNamesFollowTheSerialWhateverTheLetter) {
    struct Case {
        std::u16string mutableName;
        std::u16string constName;
    };
    const Case cases[] = {
        {u"D:/", kStickSerial},
        {u"e:/Docs/a.txt", kStickSerial}, // any path on the drive, any case of the letter
        {u"C:/mnt/share", u"1059986700"}, // a folder of C: is on C:
        {u"Q:/x", u"Q:/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FileSystemTools::getConstNameFromMutableName(c.mutableName), c.constName);

    using Names = std::vector<std::u16string>;
    EXPECT_EQ(FileSystemTools::getMutableNameFromConstName(kStickSerial), (Names{u"D:/", u"E:/"}));
    // Text after the serial does not take part in the answer: the drive roots come back without
    // /Docs.
    EXPECT_EQ(FileSystemTools::getMutableNameFromConstName(std::u16string(kStickSerial) + u"/Docs"),
              (Names{u"D:/", u"E:/"}));
    EXPECT_EQ(FileSystemTools::getMutableNameFromConstName(u"NOPE"), (Names{u"NOPE"}));

    EXPECT_EQ(FileSystemTools::getConstRootName(u"D:/Docs"), kStickSerial);
    // No drive has this letter, so the lookup hands back q:/ and getConstRootName turns an answer
    // still ending in :/ into an empty text.
    EXPECT_EQ(FileSystemTools::getConstRootName(u"Q:/share"), u"");
    // The stored H:/ is cut off and Docs/a is appended to each root that has the serial.
    EXPECT_EQ(FileSystemTools::getMutablePathsFromConstName(kStickSerial, u"H:/Docs/a"),
              (Names{u"D:/Docs/a", u"E:/Docs/a"}));
    // An unknown name stands for itself, and Docs has lost its H:/, so the two join without a
    // separator.
    EXPECT_EQ(FileSystemTools::getMutablePathsFromConstName(u"NOPE", u"H:/Docs"),
              (Names{u"NOPEDocs"}));
    // Cutting /Volumes/Disk leaves /a with its slash, and the root C:/ brings its own, hence two.
    EXPECT_EQ(FileSystemTools::getMutablePathsFromConstName(u"1059986700", u"/Volumes/Disk/a"),
              (Names{u"C://a"}));
}

TEST_F(LogicalDrivesTest, SerialPathsOnlyForTheExcludingEdition) {
    struct Case {
        std::u16string in, out;
    };
    options::setBranding(u"TRENNICK");
    EXPECT_FALSE(VolumeToSerialManager::currentKeepsPaths());
    const Case trennick[] = {
        {u"D:/Docs/a.txt", std::u16string(kStickSerial) + u"/Docs/a.txt"},
        {u"D:/", kStickSerial},
        {u"Q:/share/x", u"Q:/share/x"}, // no drive with a serial: unchanged
        {u"relative/x", u"relative/x"},
    };
    for (const Case& c : trennick) {
        EXPECT_EQ(VolumeToSerialManager::getInstance()->volumeNameToSerialPath(c.in), c.out);
    }
    // After the mapping the second character is 1 and not a colon, so pathToUri removes nothing.
    EXPECT_EQ(pathToUri(u"D:/Docs"), std::u16string(kStickSerial) + u"/Docs");

    options::setBranding(u"HALVORY");
    EXPECT_TRUE(VolumeToSerialManager::currentKeepsPaths());
    // Fetched after setBranding, since the instance has to match the branding now in force.
    const auto other = VolumeToSerialManager::getInstance();
    EXPECT_EQ(other->getBranding(), u"HALVORY");
    EXPECT_EQ(other->volumeNameToSerialPath(u"D:/Docs/a.txt"), u"D:/Docs/a.txt");
    EXPECT_EQ(pathToUri(u"D:/Docs"), u"D/Docs");
    EXPECT_THROW(VolumeToSerialManager(u""), std::runtime_error);
}

TEST_F(LogicalDrivesTest, DriveXmlCarriesTheDocumentedAttributes) {
    const auto drives = FileSystemTools::getLogicalDrives();
    TiXmlElement element("drive");
    ASSERT_TRUE(FileSystemTools::logicalDriveToXml(element, drive(drives, u"D:/")));
    EXPECT_STREQ(element.Attribute("path"), "D:/");
    EXPECT_STREQ(element.Attribute("name"), "BACKUP (D:)");
    EXPECT_STREQ(element.Attribute("description"), "Acme Pocket Drive");
    EXPECT_STREQ(element.Attribute("driveType"), "REMOVABLE");
    EXPECT_STREQ(element.Attribute("fileSystem"), "FAT32");
    EXPECT_STREQ(element.Attribute("serial"), "0123456789AB");
    EXPECT_STREQ(element.Attribute("isSystemDisk"), "false");
    EXPECT_STREQ(element.Attribute("isWritable"), "true");
    // The size depends on the disk below the folder, so the test asks only that it is not the 0 of
    // a failed read.
    EXPECT_NE(std::string(element.Attribute("capacity")), "0");
    EXPECT_NE(element.Attribute("free"), nullptr);
    EXPECT_FALSE(EntryExists(machine.mountPoint("media/BACKUP/.ToRemove_")));

    TiXmlElement system("drive");
    ASSERT_TRUE(FileSystemTools::logicalDriveToXml(system, drive(drives, u"C:/")));
    EXPECT_STREQ(system.Attribute("driveType"), "FIXED");
    EXPECT_STREQ(system.Attribute("isSystemDisk"), "true");
    EXPECT_EQ(system.Attribute("vid"), nullptr); // empty texts are left out
    EXPECT_EQ(system.Attribute("description"), nullptr);

    TiXmlElement unknown("drive");
    // A copy of a listed drive with only its path changed: the unmounted letter alone must make
    // the call fail, and the element must stay without attributes.
    FileSystemTools::LogicalDrive absent = drives[1];
    absent.path = u"Q:/";
    EXPECT_FALSE(FileSystemTools::logicalDriveToXml(unknown, absent));
    EXPECT_EQ(unknown.FirstAttribute(), nullptr);
}

TEST_F(LogicalDrivesTest, ADriveWhoseSpaceCannotBeReadShowsZero) {
    const auto drives = FileSystemTools::getLogicalDrives();
    // The folder goes after the list was taken, so F: is still a known drive whose space cannot be
    // read. Unlike the unknown letter Q:, this still gives a filled element.
    std::filesystem::remove_all(machine.mountPoint("media/STICK"));
    TiXmlElement element("drive");
    ASSERT_TRUE(FileSystemTools::logicalDriveToXml(element, drive(drives, u"F:/")));
    EXPECT_STREQ(element.Attribute("capacity"), "0");
    EXPECT_STREQ(element.Attribute("free"), "0");
}

} // namespace
} // namespace tvn::tools
