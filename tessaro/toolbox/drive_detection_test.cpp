/*
 * Checks the drive list, the lookups built on it, the removable-drive answer and the ANSI
 * conversion against a fake machine. A test that asks about drives creates its FakeDriveTree first
 * and keeps it until its last query, because each query reads the drives again. That also lets a
 * test change files in the tree and see the effect in the next query. One table states the whole
 * expected list in order, and the smaller tests pick single letters of the same machine.
 */
#include "tessaro/toolbox/drive_detection.h"

#include "platform/drives/test_support/fake_drive_tree.h"
#include "testing/files/scoped_environment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using tvn::testfiles::ScopedEnvironment;

using platform::FakeDriveTree;

// Cuts each character to one byte instead of converting it, so it suits ASCII texts only.
std::string Narrow(const std::u16string& text) {
    return std::string(text.begin(), text.end());
}

// One row of the expected list, in plain literals. The drive name has no field because ExpectDrive
// derives it from the letter.
struct ExpectedDrive {
    char letter;
    DWORD driveType;
    LONG usbAttached;
    const char* vid;
    const char* pid;
    const char* fileSystem;
    const char* serial;
    const char* product;
    const char* volumeName;
};

// The fake machine: C: a fixed disk, D: and E: the two units of a card reader,
// F: a DVD, G: a FireWire disk, H: a stick without serial number, I: a USB
// disk without any string descriptor, J: a stick with serial number; K: is a
// floppy drive and is left out.
const ExpectedDrive fakeMachine[] = {
    {'C', 3, 0, "", "", "ext4", "no serial", "", "ROOT"},
    // Both letters of the card reader carry the ids and the label of the
    // letter the device was tied to last (E:).
    {'D', 2, 1, "5e3", "749", "FAT32", "000000000819", "Card Reader", "MUSIC"},
    {'E', 2, 1, "5e3", "749", "exFAT", "000000000819", "Card Reader", "MUSIC"},
    {'F', 5, 0, "", "", "CDFS", "no serial", "", "DVD_2024"},
    {'G', 2, 0, "Maker", "FW_Disk_800", "NTFS", "2301CDAB", "Maker", ""},
    {'H', 2, 1, "90c", "1000", "FAT", "", "Flash Disk", "NO NAME"},
    {'I', 2, 0, "", "", "FAT32", "no serial", "", ""},
    {'J', 2, 1, "781", "5567", "FAT32", "4C530001230819115342", "Pocket Stick", "STICK"},
};

void ExpectDrive(const DriveInfo& info, const ExpectedDrive& expected) {
    // Names the drive in a failure message; the checks below run in a loop and would otherwise
    // look alike for each letter.
    SCOPED_TRACE(std::string(1, expected.letter));
    EXPECT_EQ(info.letter, expected.letter);
    EXPECT_EQ(info.driveType, expected.driveType);
    EXPECT_EQ(info.usbAttached, expected.usbAttached);
    EXPECT_EQ(Narrow(info.vid), expected.vid);
    EXPECT_EQ(Narrow(info.pid), expected.pid);
    EXPECT_EQ(Narrow(info.fileSystem), expected.fileSystem);
    EXPECT_EQ(Narrow(info.serial), expected.serial);
    EXPECT_EQ(Narrow(info.driveName), std::string(1, expected.letter) + ":");
    EXPECT_EQ(Narrow(info.product), expected.product);
    EXPECT_EQ(Narrow(info.volumeName), expected.volumeName);
}

TEST(DriveList, NamesEveryDriveWithItsDevice) {
    FakeDriveTree tree;
    // Starts with a stale record for X: to show that the list is emptied before it is filled.
    std::vector<DriveInfo> list(1);
    list[0].letter = 'X';
    ASSERT_EQ(GetLetterDecrytedList(list), 0);
    // Must stop the test on a mismatch: the loop indexes the table by the list's size and would
    // run past its end if the list were longer.
    ASSERT_EQ(list.size(), std::size(fakeMachine)) << "a stale record does not survive";
    for (std::size_t i = 0; i < list.size(); ++i)
        ExpectDrive(list[i], fakeMachine[i]);
}

TEST(DriveList, KeepsDefaultsForAVolumeThatDoesNotAnswer) {
    FakeDriveTree tree;
    // Takes away the volume of J: but leaves its USB device, so file system and label fall back to
    // their defaults while the serial is still found.
    std::filesystem::remove(tree.MountPoint("stick"));
    DriveInfo stick;
    GetDriveInfoByLetter('J', stick);
    EXPECT_EQ(Narrow(stick.fileSystem), "unknown");
    EXPECT_EQ(Narrow(stick.volumeName), "");
    EXPECT_EQ(Narrow(stick.serial), "4C530001230819115342") << "the device still answers";
}

void WriteUnitSerial(const FakeDriveTree& tree, const std::string& serial) {
    const auto page = tree.Path("sys/devices/pci0000:00/0000:00:1c.0/0000:03:00.0/fw0/fw1/fw1.0/"
                                "host9/target9:0:0/9:0:0:0/vpd_pg80");
    // The length 4 is given because the header contains zero bytes; built from the literal alone,
    // the string would end before its first byte. Opening the stream empties the file, so each
    // call replaces the previous serial.
    std::ofstream(page, std::ios::binary) << std::string("\x00\x80\x00\x06", 4) << serial;
}

TEST(DriveList, StoresOnlyFireWireSerialsMadeOfGroupsOfFour) {
    // In order: upper-cased and swapped within each group; trimmed to four characters before the
    // swap; six characters, not a multiple of four; nothing left after trimming.
    const struct {
        const char* unitSerial;
        const char* serial;
    } cases[] = {
        {"0123abcd", "2301CDAB"},
        {"  00ff  ", "FF00"},
        {"abc123", "no serial"},
        {"    ", "no serial"},
    };
    FakeDriveTree tree;
    for (const auto& c : cases) {
        WriteUnitSerial(tree, c.unitSerial);
        // A fresh record for each case, so a failed lookup cannot show the serial of the case
        // before.
        DriveInfo firewire;
        GetDriveInfoByLetter('G', firewire);
        EXPECT_EQ(Narrow(firewire.serial), c.serial) << c.unitSerial;
    }
}

TEST(DriveLookups, AnswerForTheDriveOfAPath) {
    FakeDriveTree tree;

    DriveInfo info;
    // The marker must be overwritten when the letter is found and must survive when it is not.
    // Asking for 'j' also covers the change to upper case.
    info.product = u"untouched";
    EXPECT_EQ(GetDriveInfoByLetter('j', info), 0);
    EXPECT_EQ(Narrow(info.product), "Pocket Stick");
    DriveInfo missing;
    missing.product = u"untouched";
    EXPECT_EQ(GetDriveInfoByLetter('Q', missing), 0);
    EXPECT_EQ(Narrow(missing.product), "untouched");

    std::u16string vid = u"v", pid = u"p", serial = u"s";
    EXPECT_EQ(GetUsbInformations(u"j:\\Documents\\x.txt", vid, pid, serial), 0);
    EXPECT_EQ(Narrow(vid + u"/" + pid + u"/" + serial), "781/5567/4C530001230819115342");
    // Set back to the markers, so that "vps" proves the failed lookup wrote none of the three.
    vid = u"v", pid = u"p", serial = u"s";
    EXPECT_EQ(GetUsbInformations(u"Z:\\share", vid, pid, serial), 0) << "a network drive";
    EXPECT_EQ(Narrow(vid + pid + serial), "vps");

    std::u16string fileSystem = u"before";
    EXPECT_EQ(GetUsbFileSystem(u"H:\\big.iso", fileSystem), 0);
    EXPECT_EQ(Narrow(fileSystem), "FAT");
    fileSystem = u"before";
    EXPECT_EQ(GetUsbFileSystem(u"Z:\\share", fileSystem), 0x10011);
    // An empty path yields letter 0, which is no drive's letter.
    EXPECT_EQ(GetUsbFileSystem(u"", fileSystem), 0x10011);
    EXPECT_EQ(Narrow(fileSystem), "before");

    EXPECT_EQ(GetPhysicalDriveByLetter('J'), 1u);
    EXPECT_EQ(GetPhysicalDriveByLetter('q'), 0u);
}

TEST(RemovableDrive, FollowsTheFolderLengthAndTheUsbPort) {
    // The cases vary one condition at a time: the same 24-character folder answers false on the
    // fixed disk and true once the root is on USB. The long folder on the stick passes by its USB
    // mark alone, and the one on the DVD meets neither condition.
    const struct {
        const char* mountInfo;
        const char* mountName; // empty: below the root file system
        const char* folder;
        bool removable;
    } cases[] = {
        {"mountinfo", "", "Apps123", true},                // C:\Apps123, 10 characters
        {"mountinfo", "", "opt/tessaro/portables", false}, // 24 characters on a fixed disk
        {"mountinfo-usb-root", "", "opt/tessaro/portables", true},
        {"mountinfo", "stick", "", true}, // the root of J:
        {"mountinfo", "stick", "PortableApps/Tessaro/bin", true},
        {"mountinfo", "cdrom", "Software/Tessaro/program", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mountInfo) + " " + c.mountName + " " + c.folder);
        FakeDriveTree tree("pc", c.mountInfo);
        const std::filesystem::path base =
            *c.mountName == 0 ? std::filesystem::path("/") : tree.MountPoint(c.mountName);
        ScopedEnvironment environment;
        // Puts the program into the case's folder; the answer is then worked out from that path
        // and the fake mounts.
        environment.Set("TESSARO_PROGRAM_DIR", (base / c.folder).lexically_normal().string());
        EXPECT_EQ(IsRunningFromRemovableDrive(), c.removable);
    }
}

TEST(AnsiText, ComesInAZeroFilledBuffer) {
    const auto text = WideStrToMultiStr(u"Grüße €");
    ASSERT_NE(text, nullptr);
    // The literal is split because the "e" after \xDF would be read as a further hexadecimal
    // digit. The euro sign as \x80 tells Windows-1252 from Latin-1.
    EXPECT_EQ(std::string(text.get()), "Gr\xFC\xDF"
                                       "e \x80");
    EXPECT_EQ(WideStrToMultiStr(nullptr), nullptr);
}

} // namespace
