/*
 * Joins the letters of the drive table with the mounts present now and gathers what sysfs, udev,
 * the by-label links and statvfs tell about each volume. The readers of whole volumes take one
 * copy of the source paths, parse the mount table and number the disks, then hand all of it to
 * ReadVolume, whose helpers work from their arguments alone. The source paths are the state shared
 * here, guarded by a lock; the drive table is kept elsewhere, so both functions that change the
 * paths also replace the table.
 */
#include "platform/drives/drives.h"

#include "platform/drives/storage_disks.h"
#include "platform/drives/sysfs_files.h"
#include "platform/drives/volume_calls.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/text/format.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <system_error>

namespace fs = std::filesystem;

namespace platform {

using namespace drives_detail;

namespace {

struct SourcesState {
    std::mutex lock;
    DriveSources sources;
};

// Never destroyed: the engine's application stops from an exit handler that may run after
// this file's statics would have gone, and reads the drives then.
SourcesState& State() {
    static SourcesState* const state = new SourcesState;
    return *state;
}

// A mount file that cannot be read counts as empty text, not as an error.
std::vector<MountEntry> ReadMounts(const DriveSources& sources) {
    return ParseMountInfo(ReadFileBytes(sources.mountInfo).value_or(std::string()));
}

// A later mount on the same point hides the earlier ones.
const MountEntry* MountAt(const std::vector<MountEntry>& mounts, const fs::path& mountPoint) {
    // Normalizing is purely textual: "/media/x/../y" matches "/media/y", but symbolic links are
    // not followed.
    const fs::path wanted = mountPoint.lexically_normal();
    // Points into the caller's vector, so the result must not outlive it.
    const MountEntry* found = nullptr;
    for (const MountEntry& mount : mounts) {
        if (mount.mountPoint.lexically_normal() == wanted)
            found = &mount;
    }
    return found;
}

bool IsUnderMediaFolder(const fs::path& mountPoint) {
    return IsUnderFolder(mountPoint, "/media") || IsUnderFolder(mountPoint, "/run/media");
}

// The order of the tests decides: a network type wins over everything, and a CD-ROM that is also
// marked removable is still DRIVE_CDROM.
UINT DriveTypeOf(const DriveVolume& volume) {
    if (IsNetworkFileSystem(volume.fileSystemType))
        return DRIVE_REMOTE;
    if (volume.fileSystemType == "tmpfs" || volume.fileSystemType == "ramfs")
        return DRIVE_RAMDISK;
    if (volume.disk) {
        if (volume.disk->cdRom)
            return DRIVE_CDROM;
        return volume.disk->removable || volume.disk->floppy ? DRIVE_REMOVABLE : DRIVE_FIXED;
    }
    // Without a block device only the place of the mount tells (FUSE media).
    return IsUnderMediaFolder(volume.mountPoint) ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

// Without a recorded version the answer is FAT32.
std::u16string FatName(const std::map<std::string, std::string>& udev) {
    const auto version = udev.find("ID_FS_VERSION");
    if (version != udev.end() && (version->second == "FAT12" || version->second == "FAT16"))
        return u"FAT";
    return u"FAT32";
}

// The type is taken by value because udev's may replace it: "fuseblk" with ID_FS_TYPE "ntfs" gives
// "NTFS", while "fuseblk" without that property falls through and is returned as it is.
std::u16string WindowsFileSystemName(std::string type,
                                     const std::map<std::string, std::string>& udev) {
    // FUSE drivers mount as "fuseblk"; udev knows what is on the medium.
    if (type == "fuseblk" && udev.contains("ID_FS_TYPE"))
        type = udev.at("ID_FS_TYPE");
    if (type == "vfat" || type == "msdos" || type == "fat")
        return FatName(udev);
    if (type == "exfat")
        return u"exFAT";
    if (type == "ntfs" || type == "ntfs3")
        return u"NTFS";
    if (type == "iso9660")
        return u"CDFS";
    if (type == "udf")
        return u"UDF";
    return Utf8ToUtf16(type);
}

std::u16string LabelFromByLabel(const DriveSources& sources, const std::string& kernelName) {
    std::error_code error;
    // With the error code, a missing by-label folder gives an empty range instead of an exception,
    // hence no label.
    for (const auto& entry : fs::directory_iterator(sources.dev / "disk" / "by-label", error)) {
        std::error_code linkError;
        const fs::path target = fs::read_symlink(entry.path(), linkError);
        // Only the last part of the link's target is compared, so "../../sdb1" matches the kernel
        // name "sdb1".
        if (!linkError && target.filename() == kernelName)
            return Utf8ToUtf16(DecodeUdevEscapes(entry.path().filename().string()));
    }
    return {};
}

// The by-label link is asked first and the udev property only when that gives nothing. A volume
// without a block device gets no label at all.
std::u16string VolumeLabel(const DriveSources& sources, const std::string& kernelName,
                           const std::map<std::string, std::string>& udev) {
    if (kernelName.empty())
        return {};
    std::u16string label = LabelFromByLabel(sources, kernelName);
    if (!label.empty())
        return label;
    const auto encoded = udev.find("ID_FS_LABEL_ENC");
    return encoded == udev.end() ? std::u16string()
                                 : Utf8ToUtf16(DecodeUdevEscapes(encoded->second));
}

DWORD SerialFromUuid(const std::map<std::string, std::string>& udev) {
    const auto uuid = udev.find("ID_FS_UUID");
    if (uuid == udev.end())
        return 0;
    return VolumeSerialFromUuid(uuid->second).value_or(0);
}

// "8:17": how sysfs and the udev database name a block device.
std::string DeviceNumber(const MountEntry& mount) {
    return std::to_string(mount.major) + ":" + std::to_string(mount.minor);
}

void ReadBlockDevice(DriveVolume& volume, const MountEntry& mount, const DriveSources& sources,
                     const DiskNumbering& numbering) {
    // The entry for a number such as "8:17" is a link into the device tree; once resolved, its
    // last part is the kernel name, for example "sdb1".
    const fs::path folder = Canonical(sources.sysfs / "dev" / "block" / DeviceNumber(mount));
    if (folder.empty())
        return;
    volume.kernelName = folder.filename().string();
    // A partition's folder lies inside its disk's, so ".../sdb/sdb1" leads to ".../sdb"; a file
    // system on the whole disk is its own disk folder.
    const fs::path diskFolder = Exists(folder / "partition") ? folder.parent_path() : folder;
    volume.disk = ReadDisk(diskFolder, sources, numbering);
}

void ReadMountPointState(DriveVolume& volume) {
    struct statvfs state {};
    // On failure the volume keeps its defaults: not readable, maximum length 0.
    if (statvfs(volume.mountPoint.c_str(), &state) != 0)
        return;
    volume.readable = true;
    volume.maximumComponentLength = static_cast<DWORD>(state.f_namemax);
}

DriveVolume ReadVolume(const Drive& drive, const MountEntry& mount, const DriveSources& sources,
                       const DiskNumbering& numbering) {
    DriveVolume volume;
    volume.letter = drive.letter;
    volume.mountPoint = drive.mountPoint;
    volume.fileSystemType = mount.fileSystem;
    volume.source = mount.source;
    // Major number 0 marks mounts without a block device, such as tmpfs or NFS; their kernel name
    // and disk stay empty.
    if (mount.major != 0)
        ReadBlockDevice(volume, mount, sources, numbering);
    // Has to follow ReadBlockDevice, since the type depends on the disk found there as well as on
    // the mount point and file system set above.
    volume.driveType = DriveTypeOf(volume);
    const auto udev = ReadUdevProperties(sources.udevData / ("b" + DeviceNumber(mount)));
    volume.fileSystemName = WindowsFileSystemName(mount.fileSystem, udev);
    volume.label = VolumeLabel(sources, volume.kernelName, udev);
    volume.serialNumber = SerialFromUuid(udev);
    ReadMountPointState(volume);
    return volume;
}

DriveTable DriveTableFromSources(const DriveSources& sources) {
    return DriveTable::FromMountInfo(ReadFileBytes(sources.mountInfo).value_or(std::string()),
                                     sources.sysfs);
}

} // namespace

// Returns a copy, so callers read files without holding the lock.
DriveSources CurrentDriveSources() {
    std::lock_guard guard(State().lock);
    return State().sources;
}

void UseDriveSourcesForTests(const DriveSources& sources) {
    {
        std::lock_guard guard(State().lock);
        State().sources = sources;
    }
    // Runs after the lock is released, and builds the table from the argument, so no file is read
    // while the lock is held.
    SetDriveTableForTests(DriveTableFromSources(sources));
}

void UseSystemDriveSources() {
    {
        std::lock_guard guard(State().lock);
        State().sources = DriveSources();
    }
    RefreshDriveTable();
}

// Types are compared whole: "fuse.sshfs" counts as remote, a bare "fuse" does not.
bool IsNetworkFileSystem(const std::string& type) {
    static const char* const network[] = {
        "nfs",  "nfs4", "cifs",      "smb3",       "smbfs", "ncpfs",         "afs",
        "ceph", "9p",   "glusterfs", "fuse.sshfs", "davfs", "fuse.glusterfs"};
    return std::find(std::begin(network), std::end(network), type) != std::end(network);
}

std::u16string WindowsFileSystemName(const std::string& type, unsigned major, unsigned minor) {
    const DriveSources sources = CurrentDriveSources();
    const std::string number = std::to_string(major) + ":" + std::to_string(minor);
    return WindowsFileSystemName(type, ReadUdevProperties(sources.udevData / ("b" + number)));
}

std::optional<DWORD> VolumeSerialFromUuid(std::string_view uuid) {
    std::string_view digits;
    // Owns the joined FAT digits that the view refers to, so it must live as long as the view
    // does.
    std::string fatDigits;
    // Tested before the general case, which would cut "ABCD-1234" to "ABCD-123" and refuse it for
    // the dash. Joined, it becomes 0xABCD1234.
    if (uuid.size() == 9 && uuid[4] == '-') {
        fatDigits = std::string(uuid.substr(0, 4)) + std::string(uuid.substr(5));
        digits = fatDigits;
    } else if (uuid.size() == 16) {
        // "0123456789ABCDEF" leaves "89ABCDEF", hence 0x89ABCDEF.
        digits = uuid.substr(8);
    } else if (uuid.size() >= 8) {
        digits = uuid.substr(0, 8);
    }
    const bool allHex = std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) != 0;
    });
    // The length test also refuses texts under eight characters, whose empty view passes the hex
    // test. Past this point std::stoul cannot throw for bad digits, and eight hex digits fit in 32
    // bits.
    if (digits.size() != 8 || !allHex)
        return std::nullopt;
    return static_cast<DWORD>(std::stoul(std::string(digits), nullptr, 16));
}

std::vector<DriveVolume> ReadDriveVolumes() {
    const DriveSources sources = CurrentDriveSources();
    const std::vector<MountEntry> mounts = ReadMounts(sources);
    const DiskNumbering numbering = NumberDisks(sources);
    std::vector<DriveVolume> volumes;
    for (const Drive& drive : CurrentDriveTable()->Drives()) {
        // A letter with nothing mounted at its place now is left out; MountedDriveLetters applies
        // the same test, which keeps the two lists in agreement.
        if (const MountEntry* mount = MountAt(mounts, drive.mountPoint))
            volumes.push_back(ReadVolume(drive, *mount, sources, numbering));
    }
    return volumes;
}

std::vector<char16_t> MountedDriveLetters() {
    const std::vector<MountEntry> mounts = ReadMounts(CurrentDriveSources());
    std::vector<char16_t> letters;
    for (const Drive& drive : CurrentDriveTable()->Drives()) {
        if (MountAt(mounts, drive.mountPoint) != nullptr)
            letters.push_back(drive.letter);
    }
    return letters;
}

std::optional<DriveVolume> ReadDriveVolume(char16_t letter) {
    // Only ASCII letters are raised, 'e' to 'E'; the raised letter serves the lookup and is the
    // one the returned volume carries.
    if (letter >= u'a' && letter <= u'z')
        letter = static_cast<char16_t>(letter - u'a' + u'A');
    const DriveSources sources = CurrentDriveSources();
    const auto mountPoint = CurrentDriveTable()->MountPointOf(letter);
    if (!mountPoint)
        return std::nullopt;
    const std::vector<MountEntry> mounts = ReadMounts(sources);
    const MountEntry* mount = MountAt(mounts, *mountPoint);
    if (mount == nullptr)
        return std::nullopt;
    return ReadVolume({letter, *mountPoint}, *mount, sources, NumberDisks(sources));
}

} // namespace platform
