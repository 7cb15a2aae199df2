/*
 * Describes mounted volumes by joining the mount table with the links under sysfs and /dev. A path
 * is matched to a mount entry, the entry's device numbers are turned into a kernel device name,
 * and that name leads to the serial number, the label and the drive type. An empty device name
 * means that no block device was found, and each step accepts it and falls back. The files read
 * come from the roots given by sources(), so a fake tree can stand in for the machine. Drive
 * letters are taken from the platform's drive table instead, which refreshDriveLetters has read
 * again.
 */
#include "kessaro_adapter/tools/volume_info.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "kessaro_adapter/tools/native_folder.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "platform/drives/drives.h"
#include "platform/places/places.h"

namespace tvn::tools {

namespace {

// A file that cannot be opened gives an empty text, not an error.
std::string readMountInfoText(const std::string& path) {
    std::ifstream input(path);
    std::ostringstream text;
    text << input.rdbuf();
    return text.str();
}

// Where the machine is read: the live system, or a test's fake tree.
platform::DriveSources sources() {
    return platform::CurrentDriveSources();
}

// An unreadable folder lists nothing: the device tree simply has no such branch.
std::vector<std::string> deviceFolderEntries(const std::string& folder) {
    return listNativeFolder(folder).value_or(std::vector<std::string>());
}

std::string readFirstLine(const std::string& path) {
    std::ifstream input(path);
    std::string line;
    std::getline(input, line);
    return line;
}

// Reads one link step without resolving it: a target of "../../sdb1" gives "sdb1". Anything that
// is not a readable link gives an empty name.
std::string linkTargetName(const std::string& link) {
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return std::string();
    // readlink writes no terminating zero, so the length it returned has to bound the text.
    const std::string text(target, static_cast<size_t>(length));
    const size_t slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The kernel name of the block device with these numbers ("sdb1"), or empty.
std::string blockDeviceName(unsigned major, unsigned minor) {
    // sysfs lists each block device here by its numbers, as a link to the device's folder: 8:17
    // resolves to a path ending in "/sdb/sdb1", whose last element is the name.
    const std::string link = sources().sysfs.string() + "/dev/block/" + std::to_string(major) +
                             ":" + std::to_string(minor);
    char resolved[PATH_MAX];
    if (::realpath(link.c_str(), resolved) == nullptr)
        return std::string();
    const std::string path = resolved;
    return path.substr(path.find_last_of('/') + 1);
}

// The entry of a /dev/disk/by-* folder that points at the device, or empty.
std::string diskEntryFor(const std::string& kind, const std::string& deviceName) {
    if (deviceName.empty())
        return std::string();
    const std::string folder = sources().dev.string() + "/disk/" + kind;
    // When several entries point at the device, the first one listed wins. The name is returned as
    // it stands in the folder, with udev's escapes still in it.
    for (const std::string& name : deviceFolderEntries(folder)) {
        if (linkTargetName(folder + "/" + name) == deviceName)
            return name;
    }
    return std::string();
}

std::string deviceNameOf(const MountEntry& entry) {
    if (entry.major == 0)
        return std::string(); // no block device behind the mount
    return blockDeviceName(entry.major, entry.minor);
}

bool diskIsRemovable(const std::string& deviceName) {
    if (deviceName.empty())
        return false;
    char resolved[PATH_MAX];
    const std::string link = sources().sysfs.string() + "/class/block/" + deviceName;
    if (::realpath(link.c_str(), resolved) == nullptr)
        return false;
    std::string disk = resolved;
    // A partition's folder holds a file named "partition" and lies inside its disk's folder, and
    // only the disk has the "removable" flag. So ".../sdb/sdb1" is cut to ".../sdb" before the
    // flag is read.
    struct stat status {};
    if (::stat((disk + "/partition").c_str(), &status) == 0)
        disk = disk.substr(0, disk.find_last_of('/'));
    if (readFirstLine(disk + "/removable") == "1")
        return true;
    // Many USB disks call themselves fixed; being on the USB bus makes them removable.
    for (std::string folder = disk; folder.size() > 1;
         folder = folder.substr(0, folder.find_last_of('/'))) {
        // The climb goes from the disk's folder towards the root; the folder of a USB device is
        // the one that holds idVendor.
        if (::stat((folder + "/idVendor").c_str(), &status) == 0)
            return true;
        // Without a slash, find_last_of gives npos and the loop's step would return the same text
        // for ever.
        if (folder.find('/') == std::string::npos)
            break;
    }
    return false;
}

// Matches whole path elements: "/mnt/usb" holds "/mnt/usb/a" but not "/mnt/usb2". The root needs
// its own case, because adding a slash to it would look for "//".
bool underPrefix(const std::string& path, const std::string& prefix) {
    if (prefix == "/")
        return !path.empty() && path[0] == '/';
    return path == prefix || path.rfind(prefix + "/", 0) == 0;
}

} // namespace

// Keeps the order of the mount table, which mountHolding relies on to tell a later mount from an
// earlier one.
std::vector<MountEntry> readMountTable() {
    std::vector<MountEntry> table;
    for (const platform::MountEntry& entry :
         platform::ParseMountInfo(readMountInfoText(sources().mountInfo))) {
        table.push_back(MountEntry{entry.mountPoint.string(), entry.fileSystem, entry.source,
                                   entry.major, entry.minor});
    }
    return table;
}

std::optional<MountEntry> mountHolding(const std::vector<MountEntry>& table,
                                       const std::string& nativePath) {
    std::optional<MountEntry> best;
    for (const MountEntry& entry : table) {
        // All entries that pass are prefixes of the same path, so two of equal length name the
        // same mount point. For "/media/x/f", the entry "/media/x" with 8 characters beats "/"
        // with 1.
        if (!underPrefix(nativePath, entry.mountPoint))
            continue;
        // A later mount on the same point hides the earlier one.
        if (!best || entry.mountPoint.size() >= best->mountPoint.size())
            best = entry;
    }
    return best;
}

std::vector<DriveLetter> currentDriveLetters() {
    std::vector<DriveLetter> letters;
    for (const platform::Drive& drive : platform::CurrentDriveTable()->Drives()) {
        letters.push_back(
            DriveLetter{std::u16string{drive.letter, u':'}, drive.mountPoint.string()});
    }
    return letters;
}

void refreshDriveLetters() {
    const platform::DriveSources current = sources();
    // Sources equal to the defaults in both the mount table and sysfs count as the live system.
    if (current.mountInfo == platform::DriveSources().mountInfo &&
        current.sysfs == platform::DriveSources().sysfs) {
        platform::RefreshDriveTable();
        return;
    }
    // A test machine: its drive table is read again from its own mount table.
    platform::UseDriveSourcesForTests(current);
}

std::string volumeNameOf(const MountEntry& entry) {
    const std::string device = deviceNameOf(entry);
    return device.empty() ? entry.source : "/dev/" + device;
}

// Empty only when the device folder yields no serial and statvfs fails as well.
std::optional<std::uint32_t> volumeSerialNumberOf(const MountEntry& entry) {
    const std::string identity = diskEntryFor("by-uuid", deviceNameOf(entry));
    if (auto serial = platform::VolumeSerialFromUuid(identity))
        return serial;
    struct statvfs status {};
    if (::statvfs(entry.mountPoint.c_str(), &status) != 0)
        return std::nullopt;
    // Keeps the low 32 bits: 0x0123456789ABCDEF becomes 0x89ABCDEF.
    return static_cast<std::uint32_t>(status.f_fsid & 0xFFFFFFFFu);
}

// Reads the whole mount table on each call; a caller that already holds the entry can use
// volumeSerialNumberOf.
std::optional<std::uint32_t> volumeSerialNumber(const std::string& nativePath) {
    const auto entry = mountHolding(readMountTable(), nativePath);
    if (!entry)
        return std::nullopt;
    return volumeSerialNumberOf(*entry);
}

std::u16string volumeLabelOf(const MountEntry& entry) {
    // udev writes a blank in a label as \x20 in the link's name, so the entry has to be decoded
    // before it is shown.
    return fromUtf8(platform::DecodeUdevEscapes(diskEntryFor("by-label", deviceNameOf(entry))));
}

std::u16string fileSystemNameOf(const MountEntry& entry) {
    return platform::WindowsFileSystemName(entry.fileSystemType, entry.major, entry.minor);
}

bool isRemoteFileSystem(const std::string& type) {
    return platform::IsNetworkFileSystem(type);
}

// The order of the tests matters. Network and memory file systems are settled by type alone,
// without a look at the device tree. Optical drives come before the removable test because the
// kernel flags them as removable too, and they would otherwise be reported as 2. What is left,
// including a mount without a block device, counts as fixed.
std::int32_t driveTypeOf(const MountEntry& entry) {
    const std::string& type = entry.fileSystemType;
    if (isRemoteFileSystem(type))
        return 4;
    if (type == "tmpfs" || type == "ramfs")
        return 6;
    const std::string device = deviceNameOf(entry);
    if (type == "iso9660" || type == "udf" || device.rfind("sr", 0) == 0)
        return 5;
    if (diskIsRemovable(device))
        return 2;
    return 3;
}

std::string systemFolder() {
    return "/usr";
}

} // namespace tvn::tools
