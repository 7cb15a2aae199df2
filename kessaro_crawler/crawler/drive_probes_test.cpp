/*
 * Runs the drive probes against a fake drive tree instead of the real machine. Each test builds
 * its own tree, changes it where needed, and compares the roots or answers with what the fake
 * machine holds. The tree has to exist before the first probe and stay alive until the last.
 */
#include "kessaro_crawler/crawler/drive_probes.h"

#include "platform/drives/test_support/fake_drive_tree.h"
#include "platform/drives/volume_calls.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tvn::crawler {
namespace {

using Roots = std::vector<std::u16string>;

// The fake machine: C: fixed; D, E, H, I, J USB media; G on FireWire; F a
// CD-ROM; K a floppy; a network mount without a letter.
TEST(LocalDrives, FixedDisksAndWhenWantedTheRemovableOnes) {
    platform::FakeDriveTree tree;
    EXPECT_EQ(GetLocalDrives(false), (Roots{u"C:\\"}));
    EXPECT_EQ(GetLocalDrives(true),
              (Roots{u"C:\\", u"D:\\", u"E:\\", u"G:\\", u"H:\\", u"I:\\", u"J:\\"}))
        << "never the CD-ROM F: nor the floppy K:";
}

// This tree puts C: on a USB disk while its type remains DRIVE_FIXED. The type alone would let it
// through, so the test shows that the bus check is what removes it.
TEST(LocalDrives, AFixedDiskOnUsbCountsOnlyWithTheRemovableOnes) {
    platform::FakeDriveTree tree("pc", "mountinfo-usb-root");
    EXPECT_EQ(GetDriveTypeOf(u"C:\\Users"), DRIVE_FIXED);
    bool found = false;
    EXPECT_TRUE(IsUsbDisk(u'c', found));
    EXPECT_TRUE(found);
    const Roots without = GetLocalDrives(false);
    EXPECT_TRUE(std::find(without.begin(), without.end(), u"C:\\") == without.end());
    const Roots with = GetLocalDrives(true);
    EXPECT_TRUE(std::find(with.begin(), with.end(), u"C:\\") != with.end());
}

TEST(LocalDrives, ADriveThatDoesNotAnswerIsLeftOut) {
    platform::FakeDriveTree tree;
    // With its mount point gone, J: must fail the readiness check and drop out even of the list
    // that includes removable drives.
    std::filesystem::remove(tree.MountPoint("stick"));
    EXPECT_FALSE(IsDriveReady(u"J:\\"));
    const Roots with = GetLocalDrives(true);
    EXPECT_TRUE(std::find(with.begin(), with.end(), u"J:\\") == with.end());
}

TEST(DriveProbes, AnswerWithoutRaisingForWhatIsNotThere) {
    platform::FakeDriveTree tree;
    std::u16string label = u"stale";
    EXPECT_FALSE(GetVolumeName(u"Q:\\", label));
    EXPECT_TRUE(label.empty());
    EXPECT_TRUE(GetVolumeName(u"J:\\", label));
    EXPECT_EQ(label, u"STICK");
    // Starts as true so that the check below proves IsUsbDisk clears it.
    bool found = true;
    EXPECT_TRUE(IsUsbDisk(u'1', found));
    EXPECT_FALSE(found);
    EXPECT_TRUE(IsUsbDisk(u'Q', found));
    EXPECT_FALSE(found);
    EXPECT_FALSE(IsUsbDisk(u'G', found)) << "FireWire is not USB";
    EXPECT_TRUE(found);
    EXPECT_TRUE(IsFloppyDrive(u"K:\\"));
    EXPECT_FALSE(IsFloppyDrive(u"J:\\"));
    EXPECT_FALSE(IsFloppyDrive(u"C:\\"));
}

} // namespace
} // namespace tvn::crawler
