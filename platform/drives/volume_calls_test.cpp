/*
 * Checks the Windows volume calls against a fake machine. Each test holds its own FakeDriveTree,
 * which replaces the system's drive sources while it lives, so a test may damage its copy without
 * touching the next. The expected values come from the testdata: letters C: to K:, with J: a FAT32
 * stick on sdb1 and K: a floppy.
 */
#include "platform/drives/volume_calls.h"

#include "platform/drives/test_support/fake_drive_tree.h"
#include "platform/win32/last_error.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using platform::FakeDriveTree;
using namespace std::string_literals;

TEST(LogicalDrives, ListTheMountedLetters) {
    FakeDriveTree tree;
    // The `s` suffix keeps the embedded null characters, which a plain literal would end at. Nine
    // drives of four characters make 36.
    const std::u16string expected = u"C:\\\0D:\\\0E:\\\0F:\\\0G:\\\0H:\\\0I:\\\0J:\\\0K:\\\0"s;
    char16_t buffer[64];
    // Filled with '#' so that the terminators compared below must have been written by the call.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(GetLogicalDriveStringsW(64, buffer), expected.size());
    // One character more than the answered length, to check the last terminator as well.
    EXPECT_EQ(std::u16string(buffer, expected.size() + 1), expected + u'\0');

    char16_t small[8] = {u'#'};
    EXPECT_EQ(GetLogicalDriveStringsW(8, small), expected.size() + 1) << "the size needed";
    EXPECT_EQ(small[0], u'#') << "nothing written";

    // 0x1FF is nine set bits; shifted by 2 they cover bit 2 (C:) to bit 10 (K:).
    EXPECT_EQ(GetLogicalDrives(), 0x1FFu << 2) << "C: to K:";
}

TEST(DriveTypes, FollowTheDeviceBehindTheLetter) {
    FakeDriveTree tree;
    // Three roots give DRIVE_NO_ROOT_DIR for two reasons: Z: is not mounted, while "C:\Windows"
    // and the empty text do not have the shape of a root.
    const struct {
        const char16_t* root;
        UINT type;
    } cases[] = {
        {u"C:\\", DRIVE_FIXED},   {u"c:", DRIVE_FIXED},         {u"D:\\", DRIVE_REMOVABLE},
        {u"F:/", DRIVE_CDROM},    {u"Z:\\", DRIVE_NO_ROOT_DIR}, {u"C:\\Windows", DRIVE_NO_ROOT_DIR},
        {u"", DRIVE_NO_ROOT_DIR},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetDriveTypeW(c.root), c.type) << std::string(c.root, c.root + 2);
}

TEST(VolumeInformation, GivesLabelFileSystemAndSerial) {
    FakeDriveTree tree;
    char16_t label[32] = {};
    char16_t fileSystem[32] = {};
    DWORD serial = 0;
    DWORD componentLength = 0;
    // Starts at 7 so that the 0 expected below proves the call wrote it.
    DWORD flags = 7;
    ASSERT_TRUE(GetVolumeInformationW(u"J:\\", label, 32, &serial, &componentLength, &flags,
                                      fileSystem, 32));
    EXPECT_EQ(std::u16string(label), u"STICK");
    EXPECT_EQ(std::u16string(fileSystem), u"FAT32");
    EXPECT_EQ(serial, 0xABCD1234u);
    EXPECT_GT(componentLength, 0u);
    EXPECT_EQ(flags, 0u);
}

TEST(VolumeInformation, FailsWithTheWindowsReasons) {
    FakeDriveTree tree;
    char16_t label[32] = {};
    char16_t fileSystem[32] = {};

    EXPECT_FALSE(
        GetVolumeInformationW(u"Q:\\", label, 32, nullptr, nullptr, nullptr, fileSystem, 32));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    EXPECT_FALSE(
        GetVolumeInformationW(u"J:\\", label, 5, nullptr, nullptr, nullptr, fileSystem, 32))
        << "STICK and its terminator need six";
    EXPECT_EQ(GetLastError(), ERROR_BAD_LENGTH);

    // Takes the mounted folder away without a Reload. The drive table still lists J:, so the
    // failure is "not ready" and not "path not found".
    std::filesystem::remove(tree.MountPoint("stick"));
    EXPECT_FALSE(
        GetVolumeInformationW(u"J:\\", label, 32, nullptr, nullptr, nullptr, fileSystem, 32));
    EXPECT_EQ(GetLastError(), ERROR_NOT_READY);
}

TEST(DosDevices, NameTheKernelDeviceOfADrive) {
    FakeDriveTree tree;
    char16_t target[32];
    const std::u16string expected = u"\\Device\\sdb1";
    // An assertion, because the next line reads 14 characters of an array that is uninitialized
    // until the call succeeds.
    ASSERT_EQ(QueryDosDeviceW(u"J:", target, 32), expected.size() + 2);
    EXPECT_EQ(std::u16string(target, expected.size() + 2), expected + u'\0' + u'\0');

    const std::u16string floppy = u"\\Device\\Floppy0";
    // The lower-case letter checks that the case of the name does not matter.
    ASSERT_EQ(QueryDosDeviceW(u"k:", target, 32), floppy.size() + 2);
    EXPECT_EQ(std::u16string(target), floppy);

    // 14 characters are needed, so 10 are too few even for the name alone.
    EXPECT_EQ(QueryDosDeviceW(u"J:", target, 10), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(QueryDosDeviceW(u"Q:", target, 32), 0u);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

} // namespace
