#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What the Linux mount table and device folder say about mounted volumes; the drive
// tools build the engine's drive list on it. Paths here are Linux paths.
namespace tvn::tools {

struct MountEntry {
    std::string mountPoint;
    std::string fileSystemType; // "vfat", "ext4", "nfs4", ...
    std::string source;         // "/dev/sdb1", "server:/export", "overlay"
    unsigned major = 0;
    unsigned minor = 0;
};

// A drive letter ("E:") and the mount point it stands for.
struct DriveLetter {
    std::u16string letter;
    std::string mountPoint;
};

std::vector<MountEntry> readMountTable();

// The mount that holds the path (longest whole-element prefix), if any.
std::optional<MountEntry> mountHolding(const std::vector<MountEntry>& table,
                                       const std::string& nativePath);

// The letters of the platform's drive table (C: is "/", removable media follow).
std::vector<DriveLetter> currentDriveLetters();
// Reads the mounts again, from the mount table and device tree the platform reads
// (platform::CurrentDriveSources: the live system or a test machine).
void refreshDriveLetters();

// The block device of a mount ("/dev/sdb1"), or its source when it has none.
std::string volumeNameOf(const MountEntry& entry);

// 32-bit volume serial number: from the file system's identity where the device
// folder lists one, else the file-system id of the mount.
std::optional<std::uint32_t> volumeSerialNumber(const std::string& nativePath);
std::optional<std::uint32_t> volumeSerialNumberOf(const MountEntry& entry);

// The volume label, empty when it has none.
std::u16string volumeLabelOf(const MountEntry& entry);

// The file-system name as the engine reports it: the platform's Windows name ("FAT32",
// "NTFS", "exFAT", "CDFS", else the Linux name).
std::u16string fileSystemNameOf(const MountEntry& entry);

// The Windows drive-type number of a mount: 2 removable, 3 fixed, 4 remote, 5 CD-ROM,
// 6 RAM disk.
std::int32_t driveTypeOf(const MountEntry& entry);
bool isRemoteFileSystem(const std::string& fileSystemType);

// The folder that plays the Windows folder's part: the system's programs.
std::string systemFolder();

} // namespace tvn::tools
