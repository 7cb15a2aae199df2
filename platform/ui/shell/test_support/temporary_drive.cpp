/*
 * Stands in for a removable drive: the constructor builds a folder, a small sysfs tree and a mount
 * table, and installs the drive table read from them. Files are made straight in the real folder,
 * while Path gives the D: name the program uses.
 */
#include "platform/ui/shell/test_support/temporary_drive.h"

#include "platform/places/drive_table.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace platform::testing {

TemporaryDrive::TemporaryDrive() : root_(folder_.path() / "drive") {
    fs::create_directories(root_);
    // A removable medium (8:17) in a sysfs of our own, mounted at the folder.
    const fs::path sysfs = folder_.path() / "sys";
    tvn::testfiles::WriteWholeFile(sysfs / "devices/usb/block/sdb/removable", "1\n");
    fs::create_directories(sysfs / "devices/usb/block/sdb/sdb1");
    fs::create_directories(sysfs / "dev/block");
    // The target is relative to dev/block, so "../../" climbs back to the top of this sysfs.
    fs::create_directory_symlink("../../devices/usb/block/sdb/sdb1", sysfs / "dev/block/8:17");
    const std::string mountInfo = "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                  "30 22 8:17 / " + root_.string() + " rw - vfat /dev/sdb1 rw\n";
    SetDriveTableForTests(DriveTable::FromMountInfo(mountInfo, sysfs));
}

TemporaryDrive::~TemporaryDrive() {
    // Runs before folder_ is destroyed, as members go after the destructor's body.
    RefreshDriveTable();
}

std::u16string TemporaryDrive::Path(const std::string& below) const {
    std::u16string path = u"D:\\" + Utf8ToUtf16(below);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    // "docs/" gives "D:\docs", but an empty `below` keeps its backslash, since the root is "D:\".
    if (!below.empty() && path.back() == u'\\')
        path.pop_back();
    return path;
}

void TemporaryDrive::MakeFolder(const std::string& below) const {
    fs::create_directories(root_ / below);
}

void TemporaryDrive::MakeFile(const std::string& below, const std::string& content) const {
    tvn::testfiles::WriteWholeFile(root_ / below, content);
}

} // namespace platform::testing
