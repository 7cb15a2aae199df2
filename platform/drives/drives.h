#pragma once

// What lies behind each drive letter: the mounted volume, its file system and
// label, the disk that holds it and, for a disk on USB or FireWire, the
// device's identity. Read afresh from /proc/self/mountinfo, sysfs,
// /dev/disk/by-label and the udev database on every call; letters come from
// the process-wide drive table (platform/places), so they agree with the
// conversion of paths.
//
// Tests point every source at a fake tree (see test_support/fake_drive_tree.h).

#include "platform/places/drive_table.h"
#include "platform/win32/types.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct DriveSources {
    std::filesystem::path mountInfo = "/proc/self/mountinfo";
    std::filesystem::path sysfs = "/sys";
    std::filesystem::path dev = "/dev";
    std::filesystem::path udevData = "/run/udev/data";
};

DriveSources CurrentDriveSources();

// Reads the drives from these sources from now on and puts the drive table of
// their mounts in place, so that path conversion sees the same letters.
void UseDriveSourcesForTests(const DriveSources& sources);
// Back to the live system; the drive table is read again.
void UseSystemDriveSources();

// A USB device as the kernel enumerated it.
struct UsbDeviceIdentity {
    // Canonical sysfs folder; names the device while it stays connected.
    std::filesystem::path sysfsPath;
    unsigned vendorId = 0;
    unsigned productId = 0;
    // Absent when the device has no such string descriptor.
    std::optional<std::u16string> manufacturer;
    std::optional<std::u16string> product;
    std::optional<std::u16string> serial;
    // A configuration or interface string counts as well.
    bool hasOtherStrings = false;

    bool HasStringDescriptors() const {
        return manufacturer || product || serial || hasOtherStrings;
    }
};

enum class StorageBus { Other, Usb, Ieee1394 };

// A whole disk (or CD-ROM, or floppy) as its storage driver presents it.
struct StorageDisk {
    std::string kernelName; // "sdb"
    std::filesystem::path sysfsPath;
    // Position among the machine's disks of the same kind (CD-ROMs count apart),
    // as Windows numbers its physical drives.
    DWORD deviceNumber = 0;
    bool removable = false;
    bool cdRom = false;
    bool floppy = false;
    StorageBus bus = StorageBus::Other;
    // The storage driver's texts, as stored (blank-padded); serial from the
    // unit serial number page when the disk has one.
    std::string vendor;
    std::string product;
    std::string revision;
    std::string serial;
    unsigned lun = 0;
    std::optional<UsbDeviceIdentity> usb;
};

// One lettered drive.
struct DriveVolume {
    char16_t letter = 0;
    std::filesystem::path mountPoint;
    std::string fileSystemType;    // as mounted: "vfat", "ext4", "nfs4" ...
    std::string source;            // the mount's source ("/dev/sdb1", "server:/export")
    std::string kernelName;        // "sdb1"; empty without a block device
    UINT driveType = 0;            // a DRIVE_* value of volume_calls.h
    std::u16string fileSystemName; // the Windows name: "FAT32", "NTFS", "exFAT" ...
    std::u16string label;
    DWORD serialNumber = 0; // from the file system's UUID; 0 when it has none
    bool readable = false;  // the mount point answers
    DWORD maximumComponentLength = 0;
    std::optional<StorageDisk> disk;
};

// Every letter of the drive table whose mount is present now, C: first.
std::vector<DriveVolume> ReadDriveVolumes();

// The same letters without their volumes: reads the mounts only, for callers
// that just list the drives.
std::vector<char16_t> MountedDriveLetters();

// The volume of one letter (either case); none when it has no mount now.
std::optional<DriveVolume> ReadDriveVolume(char16_t letter);

// A USB mass-storage unit under the names Windows gives it: the storage
// instance ("USBSTOR\DISK&VEN_x&PROD_y&REV_z\<serial>&<lun>") and the USB
// device above it ("USB\VID_xxxx&PID_xxxx\<serial>"). Devices without a serial
// get a stable generated instance part, as Windows generates one.
struct UsbStorageInstance {
    std::u16string instanceId;
    std::u16string parentInstanceId;
};

// Every USB disk present now, in the order of their kernel names.
std::vector<UsbStorageInstance> ListUsbStorageInstances();

// The USB device whose sysfs folder is given (the folder holding idVendor).
UsbDeviceIdentity ReadUsbDevice(const std::filesystem::path& folder);

// Network file systems ("nfs4", "cifs", "fuse.sshfs", ...): remote drives.
bool IsNetworkFileSystem(const std::string& type);

// The name Windows gives the file system of a mount ("FAT32", "NTFS", "exFAT",
// "CDFS", else the Linux name), asking the udev database of the block device
// major:minor what a FUSE or FAT mount holds.
std::u16string WindowsFileSystemName(const std::string& type, unsigned major, unsigned minor);

// The 32-bit serial number Windows shows for a volume with this file-system
// UUID: a FAT "ABCD-1234" as it reads, an NTFS "0123456789ABCDEF" its low half,
// any longer UUID ("3f2e1d0c-aaaa-...") its first eight digits. None when the
// text holds no such digits.
std::optional<DWORD> VolumeSerialFromUuid(std::string_view uuid);

// Decodes the "\xNN" escapes udev writes into names (/dev/disk/by-label) and
// encoded values; any other backslash stays as it is.
std::string DecodeUdevEscapes(std::string_view text);

} // namespace platform
