/*
 * Checks drive reading against a made-up machine. A FakeDriveTree is built first in the tests with
 * fixed expectations, and the platform calls that follow then read its files instead of the
 * system's. The lettered volumes are compared with one table of expected values, and further tests
 * look at shared USB devices, FireWire texts, other mount tables and vanished media. Instance ids,
 * serial numbers taken from UUIDs and label escapes are tested on their own. One test reads the
 * live system, and one starts a fresh process, because it depends on what runs at exit.
 */
#include "platform/drives/drives.h"

#include "platform/drives/test_support/fake_drive_tree.h"
#include "platform/drives/volume_calls.h"
#include "platform/places/places.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

using platform::DriveVolume;
using platform::FakeDriveTree;
using platform::StorageBus;

// Cuts each UTF-16 unit down to one char, which is right for ASCII only. The expected texts here
// must therefore stay ASCII.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// Returns a pointer into the given vector, so the vector must outlive it, or null when no volume
// has the letter. The letter is compared as it is, so callers pass the upper-case form.
const DriveVolume* Find(const std::vector<DriveVolume>& volumes, char16_t letter) {
    for (const DriveVolume& volume : volumes) {
        if (volume.letter == letter)
            return &volume;
    }
    return nullptr;
}

// One row per lettered volume. The serial is empty both for a volume that is not on USB and for a
// USB device that has none, as with H: and I:.
struct ExpectedVolume {
    char16_t letter;
    const char* kernelName;
    UINT driveType;
    const char* fileSystemName;
    const char* label;
    StorageBus bus;
    DWORD deviceNumber;
    unsigned vendorId; // 0: not on USB
    unsigned productId;
    std::optional<std::string> serial;
};

// Letters: C: is /, the removable media follow by mount point (card-a, card-b,
// cdrom, firewire, "no serial", nostrings, stick, zip-floppy); the network
// and system mounts get none. Floppies and CD-ROMs are numbered apart.
const ExpectedVolume fakeMachine[] = {
    {u'C', "sda2", DRIVE_FIXED, "ext4", "ROOT", StorageBus::Other, 0, 0, 0, std::nullopt},
    {u'D', "sdd1", DRIVE_REMOVABLE, "FAT32", "HOLIDAY PICS", StorageBus::Usb, 3, 0x05e3, 0x0749,
     "000000000819"},
    {u'E', "sde1", DRIVE_REMOVABLE, "exFAT", "MUSIC", StorageBus::Usb, 4, 0x05e3, 0x0749,
     "000000000819"},
    {u'F', "sr0", DRIVE_CDROM, "CDFS", "DVD_2024", StorageBus::Other, 0, 0, 0, std::nullopt},
    {u'G', "sdf1", DRIVE_REMOVABLE, "NTFS", "", StorageBus::Ieee1394, 5, 0, 0, std::nullopt},
    {u'H', "sdc1", DRIVE_REMOVABLE, "FAT", "NO NAME", StorageBus::Usb, 2, 0x090c, 0x1000,
     std::nullopt},
    {u'I', "sdg1", DRIVE_REMOVABLE, "FAT32", "", StorageBus::Usb, 6, 0x1234, 0xabcd, std::nullopt},
    {u'J', "sdb1", DRIVE_REMOVABLE, "FAT32", "STICK", StorageBus::Usb, 1, 0x0781, 0x5567,
     "4C530001230819115342"},
    {u'K', "fd0", DRIVE_REMOVABLE, "FAT", "", StorageBus::Other, 0, 0, 0, std::nullopt},
};

TEST(DriveVolumes, ReadEveryLetteredDriveOfTheMachine) {
    FakeDriveTree tree;
    const std::vector<DriveVolume> volumes = platform::ReadDriveVolumes();
    // The loop below looks up expected letters only, so an extra volume would go unnoticed without
    // this count.
    ASSERT_EQ(volumes.size(), std::size(fakeMachine));
    for (const ExpectedVolume& expected : fakeMachine) {
        SCOPED_TRACE(std::string(1, static_cast<char>(expected.letter)));
        const DriveVolume* volume = Find(volumes, expected.letter);
        // Must be an ASSERT, since the lines below go through the pointer.
        ASSERT_NE(volume, nullptr);
        EXPECT_EQ(volume->kernelName, expected.kernelName);
        EXPECT_EQ(volume->driveType, expected.driveType);
        EXPECT_EQ(Narrow(volume->fileSystemName), expected.fileSystemName);
        EXPECT_EQ(Narrow(volume->label), expected.label);
        EXPECT_TRUE(volume->readable);
        ASSERT_TRUE(volume->disk.has_value());
        EXPECT_EQ(volume->disk->bus, expected.bus);
        EXPECT_EQ(volume->disk->deviceNumber, expected.deviceNumber);
        // A vendor id of 0 in the table means that no USB identity may be present: C: has 0 and
        // expects none, D: has 0x05e3 and expects one. After this check the two sides agree, so
        // the early continue skips just the rows that have no USB values to compare.
        ASSERT_EQ(volume->disk->usb.has_value(), expected.vendorId != 0);
        if (!volume->disk->usb)
            continue;
        EXPECT_EQ(volume->disk->usb->vendorId, expected.vendorId);
        EXPECT_EQ(volume->disk->usb->productId, expected.productId);
        const auto& serial = volume->disk->usb->serial;
        // Compares optionals rather than texts, so a serial that is present but empty does not
        // pass for a missing one. H: expects no serial at all.
        EXPECT_EQ(serial ? std::optional(Narrow(*serial)) : std::nullopt, expected.serial);
    }
}

TEST(DriveVolumes, TellDevicesWithoutStringsAndOneDeviceBehindTwoLetters) {
    FakeDriveTree tree;
    const std::vector<DriveVolume> volumes = platform::ReadDriveVolumes();
    const DriveVolume* noStrings = Find(volumes, u'I');
    const DriveVolume* stick = Find(volumes, u'J');
    ASSERT_TRUE(noStrings && stick);
    EXPECT_FALSE(noStrings->disk->usb->HasStringDescriptors());
    EXPECT_TRUE(stick->disk->usb->HasStringDescriptors());
    EXPECT_EQ(Narrow(stick->disk->usb->product.value_or(u"")), "Pocket Stick");

    const DriveVolume* cardA = Find(volumes, u'D');
    const DriveVolume* cardB = Find(volumes, u'E');
    ASSERT_TRUE(cardA && cardB);
    // D: and E: are two disks, numbered 3 and 4, behind a single USB device. The shared sysfs path
    // shows that they belong together, and the logical unit number tells them apart.
    EXPECT_EQ(cardA->disk->usb->sysfsPath, cardB->disk->usb->sysfsPath);
    EXPECT_EQ(cardA->disk->lun, 0u);
    EXPECT_EQ(cardB->disk->lun, 1u);
}

TEST(DriveVolumes, ReadTheFireWireStorageTextsAndTheVolumeSerialNumbers) {
    FakeDriveTree tree;
    // The lower-case letter is deliberate: it must find the same volume as G: in the table.
    const auto firewire = platform::ReadDriveVolume(u'g');
    ASSERT_TRUE(firewire.has_value());
    // The texts keep their padding: the vendor is filled up to 8 characters and the product to 16.
    // Code that needs them without blanks has to trim them itself.
    EXPECT_EQ(firewire->disk->vendor, "Maker   ");
    EXPECT_EQ(firewire->disk->product, "FW Disk 800     ");
    EXPECT_EQ(firewire->disk->serial, " 0123abcd ");
    EXPECT_EQ(firewire->serialNumber, 0x89ABCDEFu) << "the low half of an NTFS serial";
    EXPECT_EQ(platform::ReadDriveVolume(u'J')->serialNumber, 0xABCD1234u);
    // K: is the last letter the fake machine gives out, so the next one must yield no volume
    // rather than an empty one.
    EXPECT_FALSE(platform::ReadDriveVolume(u'L').has_value());
}

TEST(DriveVolumes, FollowTheDiskThatHoldsTheRootFileSystem) {
    // With this mount table the root lies on a USB disk, so C: must report that disk, number 7,
    // instead of number 0 as in the table above. It still counts as a fixed drive although it
    // hangs off USB.
    FakeDriveTree tree("pc", "mountinfo-usb-root");
    const auto root = platform::ReadDriveVolume(u'C');
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->driveType, DRIVE_FIXED);
    ASSERT_TRUE(root->disk && root->disk->usb);
    EXPECT_EQ(root->disk->usb->vendorId, 0x152du);
    EXPECT_EQ(root->disk->deviceNumber, 7u);
}

TEST(DriveVolumes, AMountPointThatDoesNotAnswerIsNotReadable) {
    FakeDriveTree tree;
    // Takes away the folder while the mount table still names it. The volume must stay listed, and
    // just its readable flag drops.
    std::filesystem::remove(tree.MountPoint("stick"));
    const auto stick = platform::ReadDriveVolume(u'J');
    ASSERT_TRUE(stick.has_value());
    EXPECT_FALSE(stick->readable);
    EXPECT_EQ(Narrow(stick->label), "STICK") << "the label comes from the device, not the mount";
}

TEST(DriveVolumes, ADriveWhoseMediumWentAwayIsNotListed) {
    FakeDriveTree tree;
    // An empty mount table leaves no volume to letter, even though the block devices are still in
    // the tree.
    std::filesystem::resize_file(tree.Sources().mountInfo, 0);
    EXPECT_TRUE(platform::ReadDriveVolumes().empty());
}

TEST(DriveVolumes, TheLiveSystemHasItsRootAsDriveC) {
    // Switches to the real sources explicitly, because this test builds no fake tree. It asserts
    // just what holds for a running system: a root that is mounted and readable.
    platform::UseSystemDriveSources();
    const auto root = platform::ReadDriveVolume(u'C');
    ASSERT_TRUE(root.has_value());
    EXPECT_EQ(root->mountPoint, "/");
    EXPECT_TRUE(root->readable);
    EXPECT_NE(root->driveType, DRIVE_NO_ROOT_DIR);
}

TEST(UsbStorageInstances, CarryTheWindowsInstanceIdsOfEveryUsbDisk) {
    FakeDriveTree tree;
    const auto instances = platform::ListUsbStorageInstances();
    // Guards the indexes used below. The list follows the sorted disk names, so 0 is sdb, 1 is sdc
    // and 3 is sde.
    ASSERT_EQ(instances.size(), 6u) << "sdb, sdc, sdd, sde, sdg and sdh; not the FireWire disk";
    EXPECT_EQ(Narrow(instances[0].instanceId),
              "USBSTOR\\DISK&VEN_Acme&PROD_Pocket_Stick&REV_1.00\\4C530001230819115342&0");
    EXPECT_EQ(Narrow(instances[0].parentInstanceId),
              "USB\\VID_0781&PID_5567\\4C530001230819115342");
    // Blanks inside a name become underscores while the slash stays. The final 1 is the logical
    // unit, which keeps the second card slot apart from the first, whose serial is the same.
    EXPECT_EQ(Narrow(instances[3].instanceId),
              "USBSTOR\\DISK&VEN_Generic&PROD_MS/MS-Pro&REV_0819\\000000000819&1");

    // A device without a serial gets made-up parts that stay the same.
    const std::string noSerial = Narrow(instances[1].instanceId);
    // The hash after "7&" is not spelled out here, since it depends on the place in the device
    // tree. The fixed parts around it are checked instead.
    EXPECT_TRUE(noSerial.starts_with("USBSTOR\\DISK&VEN_Generic&PROD_Flash_Disk&REV_1100\\7&"));
    EXPECT_TRUE(noSerial.ends_with("&0&0"));
    const std::string noSerialParent = Narrow(instances[1].parentInstanceId);
    EXPECT_TRUE(noSerialParent.starts_with("USB\\VID_090C&PID_1000\\6&"));
    // The final 2 is the number at the end of the USB device's folder name, not a logical unit.
    EXPECT_TRUE(noSerialParent.ends_with("&0&2"));
    // A second listing has to give the same made-up id, or the id could not be used to recognise a
    // device.
    EXPECT_EQ(Narrow(platform::ListUsbStorageInstances()[1].instanceId), noSerial);
}

} // namespace

namespace {

// The program and the engine both name a volume by this number: one rule for both.
TEST(VolumeSerials, FollowTheFileSystemsUuidForm) {
    struct Case {
        const char* uuid;
        std::optional<DWORD> serial;
    };
    // Of the last two rows, one has the length of a FAT serial but letters that are not
    // hexadecimal, the other has hexadecimal digits but too few of them.
    const Case cases[] = {
        {"ABCD-1234", 0xABCD1234u},                            // FAT: the serial itself
        {"0123456789ABCDEF", 0x89ABCDEFu},                     // NTFS: the low half
        {"3f2e1d0c-aaaa-bbbb-cccc-0123456789ab", 0x3F2E1D0Cu}, // ext4 and others: first digits
        {"2024-01-01-10-00-00-00", std::nullopt},              // an ISO 9660 date: no digits to take
        {"", std::nullopt},
        {"XYZW-1234", std::nullopt},
        {"1234", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::VolumeSerialFromUuid(c.uuid), c.serial) << c.uuid;
}

TEST(VolumeSerials, LabelEscapesDecodeOnlyWhereComplete) {
    // An escape needs a backslash, an x and two hexadecimal digits. One digit, as in the second
    // case, or two wrong letters, as in the third, leave the text as it was.
    EXPECT_EQ(platform::DecodeUdevEscapes("My\\x20Stick"), "My Stick");
    EXPECT_EQ(platform::DecodeUdevEscapes("a\\x2"), "a\\x2");
    EXPECT_EQ(platform::DecodeUdevEscapes("back\\slash\\xzz"), "back\\slash\\xzz");
}

// The engine's application stops from an exit handler, which may have been registered
// before the drives were first read, and reads the drives then.
void ReadTheDrivesAtExit() {
    // Leaves through _exit, so the status set here replaces the one given to std::exit: 0 when the
    // system paths are still intact, 3 when they are not.
    const platform::DriveSources sources = platform::CurrentDriveSources();
    ::_exit(sources.mountInfo == "/proc/self/mountinfo" && sources.udevData == "/run/udev/data" ? 0 : 3);
}

TEST(DriveSourcesAtExit, AreReadAsTheyWereByAnExitHandlerRegisteredBeforeTheirFirstUse) {
    // A fresh process, so that the handler is registered before the first read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Exit handlers and the destructors of static objects run in reverse order of registration. A
    // static object first built by the read here would be destroyed before the handler runs, and
    // the handler would then read a dead object. Status 1 would mean that the handler never set
    // its own.
    EXPECT_EXIT(
        {
            std::atexit(ReadTheDrivesAtExit);
            (void)platform::CurrentDriveSources();
            std::exit(1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
