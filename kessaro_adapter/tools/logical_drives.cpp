/*
 * Describes the mounted volumes that have a drive letter, combining the mount table, the letters
 * and the USB devices. enumerateVolumes reads the machine once, describes each local volume, adds
 * the network drives and sorts by root path. getLogicalDrives converts that result and keeps it
 * until resetLogicalDrives marks it stale. logicalDriveToXml finds a drive in the kept list and
 * adds its current space and a write test.
 */
#include <sys/statvfs.h>
#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_system_tools.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/volume_enumeration.h"
#include "kessaro_adapter/tools/volume_info.h"

namespace tvn::tools {

namespace {

// The lock covers the list and its filling. The flag is atomic because resetLogicalDrives clears
// it without taking the lock.
struct DriveCache {
    std::mutex lock;
    std::atomic<bool> valid{false};
    std::vector<FileSystemTools::LogicalDrive> drives;
};

DriveCache& driveCache() {
    static DriveCache cache;
    return cache;
}

const char* driveTypeName(std::int32_t driveType) {
    static const char* const kNames[] = {"UNKNOWN", "INVALID", "REMOVABLE", "FIXED",
                                         "REMOTE",  "CDROM",   "RAMDISK"};
    // The bound follows the seven names above and has to change with them. 3 gives "FIXED", and a
    // value outside the table gives "UNKNOWN".
    if (driveType < 0 || driveType > 6)
        return "UNKNOWN";
    return kNames[driveType];
}

// The first letter with exactly this mount point wins. Empty text means the mount has no letter,
// and the callers here then pass over it.
std::u16string letterOfMount(const std::vector<DriveLetter>& letters,
                             const std::string& mountPoint) {
    for (const DriveLetter& letter : letters) {
        if (letter.mountPoint == mountPoint)
            return letter.letter;
    }
    return std::u16string();
}

std::u16string volumeDisplayName(const std::u16string& label, const std::u16string& root) {
    // For the root "D:\" the label "Data" gives "Data (D:)" and an empty label gives "(D:)".
    return label + (label.empty() ? u"" : u" ") + u"(" + root.substr(0, 2) + u")";
}

bool readable(const std::string& mountPoint) {
    struct statvfs status {};
    return ::statvfs(mountPoint.c_str(), &status) == 0;
}

// The result points into the given vector and holds only as long as that vector is unchanged.
const UsbDeviceInfo* findUsbDeviceOfVolume(const std::vector<UsbDeviceInfo>& devices,
                                           const std::u16string& volumeName) {
    for (const UsbDeviceInfo& device : devices) {
        if (std::find(device.volumes.begin(), device.volumes.end(), volumeName) !=
            device.volumes.end())
            return &device;
    }
    return nullptr;
}

// What describing volumes reads from the machine, read once for a whole enumeration.
struct MachineView {
    std::vector<MountEntry> table = readMountTable();
    std::vector<DriveLetter> letters = currentDriveLetters();
    // Walking the device tree is costly and most volumes never need it.
    std::optional<std::vector<DeviceInterfaceInfo>> volumeInterfaces;

    DeviceInterfaceInfo volumeInterface(const std::u16string& volumeName) {
        // The optional tells "not read yet" from "read and empty", so a machine without such
        // records is not walked again for each volume.
        if (!volumeInterfaces)
            volumeInterfaces =
                UsbDeviceEnumerator().listDeviceInterfaces(DeviceInterfaceClass::Volume);
        for (const DeviceInterfaceInfo& record : *volumeInterfaces) {
            if (record.volumeName == volumeName)
                return record;
        }
        return DeviceInterfaceInfo();
    }
};

std::vector<VolumeDescription> enumerateNetworkDrives(const std::vector<MountEntry>& table,
                                                      const std::vector<DriveLetter>& letters) {
    std::vector<VolumeDescription> drives;
    for (const MountEntry& entry : table) {
        if (!isRemoteFileSystem(entry.fileSystemType))
            continue;
        const std::u16string letter = letterOfMount(letters, entry.mountPoint);
        if (letter.empty() || !readable(entry.mountPoint))
            continue;
        VolumeDescription drive;
        drive.rootPath = letter + u"\\";
        drive.name = volumeDisplayName(u"", drive.rootPath);
        drive.description = fromUtf8(entry.source);
        // The position of "REMOTE" in driveTypeName.
        drive.driveType = 4;
        drive.fileSystem = fileSystemNameOf(entry);
        drives.push_back(std::move(drive));
    }
    return drives;
}

std::vector<FileSystemTools::LogicalDrive> buildDriveList() {
    std::vector<FileSystemTools::LogicalDrive> drives;
    for (const VolumeDescription& volume : enumerateVolumes(VolumeKind::All)) {
        drives.emplace_back(genericPath(volume.rootPath), volume.name, volume.vid, volume.pid,
                            volume.serial, volume.driveType, volume.description, volume.fileSystem,
                            volume.isSystemDisk);
    }
    return drives;
}

struct Space {
    unsigned long long capacityMiB = 0;
    unsigned long long freeMiB = 0;
};

Space spaceOf(const std::u16string& path) {
    struct statvfs status {};
    if (::statvfs(toNativePath(path).c_str(), &status) != 0)
        return Space();
    // The block counts are in units of f_frsize: 262144 blocks of 4096 bytes are 1024 MiB. Parts
    // of a MiB are dropped. f_bavail is what ordinary users may still fill, so blocks reserved for
    // the superuser do not count as free.
    const unsigned long long unit = status.f_frsize;
    return Space{status.f_blocks * unit / 1024 / 1024, status.f_bavail * unit / 1024 / 1024};
}

// Picks a mount of the volume, then fills in identity from the best source down: USB device,
// device interface, volume serial number. A result with an empty rootPath means there is nothing
// to show, and enumerateVolumes leaves it out.
VolumeDescription describeVolume(const std::u16string& volumeName,
                                 const std::vector<UsbDeviceInfo>& usbDevices,
                                 MachineView& machine) {
    dbg::CallTracer tracer("getVolumeDescription");
    const MountEntry* mount = nullptr;
    std::u16string letter;
    for (const MountEntry& entry : machine.table) {
        if (fromUtf8(volumeNameOf(entry)) != volumeName)
            continue;
        letter = letterOfMount(machine.letters, entry.mountPoint);
        // The same volume may be mounted again further down the table, at a place that has a
        // letter.
        if (letter.empty())
            continue;
        mount = &entry;
        break;
    }
    if (mount == nullptr || !readable(mount->mountPoint))
        return VolumeDescription();
    const std::optional<std::uint32_t> volumeSerial = volumeSerialNumberOf(*mount);
    // This number is the last resort for the serial below, so a volume without it is not
    // described.
    if (!volumeSerial)
        return VolumeDescription();

    VolumeDescription volume;
    volume.rootPath = letter + u"\\";
    volume.name = volumeDisplayName(volumeLabelOf(*mount), volume.rootPath);
    volume.fileSystem = fileSystemNameOf(*mount);
    const auto systemMount = mountHolding(machine.table, systemFolder());
    volume.isSystemDisk = systemMount && systemMount->mountPoint == mount->mountPoint;
    volume.driveType = driveTypeOf(*mount);

    const UsbDeviceInfo* device = findUsbDeviceOfVolume(usbDevices, volumeName);
    // A device without a serial is passed over entirely, its description included.
    if (device != nullptr && !device->serial.empty()) {
        volume.description = device->description;
        volume.serial = device->serial;
        volume.vid = device->vid;
        volume.pid = device->pid;
    }
    // All three values are replaced together, so they come from one record. An empty serial here
    // is filled by the next step.
    if (volume.vid.empty()) {
        const DeviceInterfaceInfo record = machine.volumeInterface(volumeName);
        volume.vid = record.vendor;
        volume.pid = record.product;
        volume.serial = record.serial;
    }
    if (volume.serial.empty()) {
        // Written in decimal: 0x1234ABCD becomes "305441741".
        volume.serial = fromUtf8(std::to_string(*volumeSerial));
        dbg::startLogLine("empy serial use volume serial id ") << volume.serial;
    }
    return volume;
}

} // namespace

bool operator<(const VolumeDescription& left, const VolumeDescription& right) {
    return left.rootPath < right.rootPath;
}

VolumeDescription getVolumeDescription(const std::u16string& volumeName,
                                       const std::vector<UsbDeviceInfo>& usbDevices) {
    MachineView machine;
    return describeVolume(volumeName, usbDevices, machine);
}

std::vector<VolumeDescription> enumerateVolumes(VolumeKind kind) {
    MachineView machine;
    std::vector<VolumeDescription> volumes;
    if (kind != VolumeKind::NetworkOnly) {
        const std::vector<UsbDeviceInfo> usbDevices = UsbDeviceEnumerator().listUsbDevices(true);
        // A volume mounted at several places has several table entries. describeVolume searches
        // the whole table itself, so one call per name is enough, and noting the name first means
        // a volume that yields nothing is not tried again.
        std::vector<std::u16string> seen;
        for (const MountEntry& entry : machine.table) {
            if (isRemoteFileSystem(entry.fileSystemType))
                continue;
            const std::u16string volumeName = fromUtf8(volumeNameOf(entry));
            if (std::find(seen.begin(), seen.end(), volumeName) != seen.end())
                continue;
            seen.push_back(volumeName);
            VolumeDescription volume = describeVolume(volumeName, usbDevices, machine);
            if (!volume.rootPath.empty())
                volumes.push_back(std::move(volume));
        }
    }
    if (kind != VolumeKind::LocalOnly) {
        for (VolumeDescription& drive : enumerateNetworkDrives(machine.table, machine.letters)) {
            volumes.push_back(std::move(drive));
        }
    }
    // Volumes with equal root paths keep the order in which they were found, local before network.
    std::stable_sort(volumes.begin(), volumes.end());
    return volumes;
}

std::vector<FileSystemTools::LogicalDrive> FileSystemTools::getLogicalDrives() {
    DriveCache& cache = driveCache();
    // Held while the list is built, so callers arriving together wait for one enumeration instead
    // of each starting their own. They get a copy, which a later rebuild does not touch.
    std::lock_guard<std::mutex> guard(cache.lock);
    if (!cache.valid) {
        // If building throws, the flag stays false and the next call tries again.
        cache.drives = buildDriveList();
        cache.valid = true;
    }
    return cache.drives;
}

void FileSystemTools::resetLogicalDrives() {
    // The letters come first: were the flag cleared before, another thread could rebuild the list
    // from the old letters and keep it.
    refreshDriveLetters();
    driveCache().valid = false;
}

bool FileSystemTools::logicalDriveToXml(TiXmlElement& element, const LogicalDrive& drive) {
    dbg::CallTracer tracer("tvn::tools::FileSystemTools::logicalDriveToXml");
    const std::vector<LogicalDrive> drives = getLogicalDrives();
    const auto entry = std::find_if(drives.begin(), drives.end(), [&](const LogicalDrive& known) {
        return known.path == drive.path;
    });
    // A path that is not in the list leaves the element untouched.
    if (entry == drives.end())
        return false;

    // Empty values write no attribute at all. Path and name are taken from the list, the other
    // details from the drive passed in.
    const auto setText = [&](const char* name, const std::u16string& value) {
        if (!value.empty())
            element.SetAttribute(name, toUtf8(value));
    };
    setText("path", entry->path);
    setText("name", entry->name);
    setText("description", drive.description);
    element.SetAttribute("driveType", driveTypeName(drive.driveType));
    setText("fileSystem", drive.fileSystem);
    setText("vid", drive.vid);
    setText("pid", drive.pid);
    setText("serial", drive.serial);
    const Space space = spaceOf(entry->path);
    element.SetAttribute("capacity", std::to_string(space.capacityMiB));
    element.SetAttribute("free", std::to_string(space.freeMiB));
    element.SetAttribute("isSystemDisk", drive.isSystemDisk ? "true" : "false");
    // This test creates a folder on the drive for a moment, so writing the XML touches the disk.
    element.SetAttribute("isWritable", isWritable(drive.path) ? "true" : "false");
    return true;
}

bool FileSystemTools::isWritable(const std::u16string& path) {
    // Creating a real folder also takes read-only mounts and access rights into account. Once that
    // worked the answer is true, even if the folder cannot be removed and stays behind.
    const std::u16string probe = joinPath(path, u".ToRemove_");
    try {
        createDirectories(probe);
    } catch (const std::exception&) {
        return false;
    }
    try {
        remove(probe);
    } catch (const std::exception&) {
    }
    return true;
}

} // namespace tvn::tools
