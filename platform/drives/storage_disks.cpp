/*
 * Reads from sysfs which disks a machine has, how they are numbered and what they hang off. The
 * block folder is first sorted into numbered lists of disks, CD-ROMs and floppies. A disk is then
 * read from its own folder and from the device that presents it, and a climb through the parent
 * folders finds its USB device or FireWire node. From the disks on USB, the last part builds
 * instance ids in the form Windows uses. Files that are missing lead to empty or zero values here
 * rather than to errors.
 */
#include "platform/drives/storage_disks.h"

#include "platform/drives/sysfs_files.h"
#include "platform/text/encoding.h"
#include "platform/text/format.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace fs = std::filesystem;

namespace platform::drives_detail {

namespace {

bool ReadsOne(const fs::path& file) {
    // A missing attribute counts as "0", that is as no.
    return ReadAttribute(file).value_or("0") == "1";
}

bool IsVirtualDevice(const fs::path& folder, const DriveSources& sources) {
    // Compares resolved paths, so the folder must be passed through Canonical first: the entries
    // of the block folder are links into the devices tree.
    return IsUnderFolder(folder, Canonical(sources.sysfs) / "devices" / "virtual");
}

bool IsCdRomName(const std::string& name) {
    return name.starts_with("sr");
}

bool IsFloppyName(const std::string& name) {
    // The length is checked first, so that the third character exists. "fd0" is a floppy, a name
    // with a letter in that place is not.
    return name.size() > 2 && name.starts_with("fd") &&
           std::isdigit(static_cast<unsigned char>(name[2]));
}

// The SCSI (or other) device that presents the disk.
fs::path PresentingDevice(const fs::path& diskFolder) {
    // Follows the device link where there is one. Otherwise a disk in ".../0:0:0:1/block/sde" is
    // presented by ".../0:0:0:1", two folders up. An empty path means that no such device was
    // found.
    if (Exists(diskFolder / "device"))
        return Canonical(diskFolder / "device");
    if (diskFolder.parent_path().filename() == "block")
        return diskFolder.parent_path().parent_path();
    return {};
}

// Takes the digits at the end of a name: "0:0:0:1" gives 1 and "1-2" gives 2. A name that does not
// end in a digit gives 0, and so does an empty one.
unsigned LastNumber(const std::string& name) {
    const auto start = name.find_last_not_of("0123456789");
    const std::string digits = start == std::string::npos ? name : name.substr(start + 1);
    return digits.empty() ? 0 : static_cast<unsigned>(std::stoul(digits));
}

// Missing or unreadable text gives 0, while "05e3" gives 0x05e3.
unsigned HexNumber(const std::optional<std::string>& text) {
    if (!text)
        return 0;
    try {
        return static_cast<unsigned>(std::stoul(*text, nullptr, 16));
    } catch (const std::exception&) {
        return 0;
    }
}

std::optional<std::u16string> UsbString(const fs::path& file) {
    const auto text = ReadAttribute(file);
    // Keeps a string the device does not have apart from one that is empty.
    if (!text)
        return std::nullopt;
    return Utf8ToUtf16(*text);
}

bool HasInterfaceStrings(const fs::path& deviceFolder) {
    std::error_code error;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(deviceFolder, error)) {
        // Interfaces are the folders named "<device>:<configuration>.<interface>".
        if (entry.path().filename().string().find(':') == std::string::npos)
            continue;
        if (!ReadAttribute(entry.path() / "interface").value_or("").empty())
            return true;
    }
    return false;
}

bool IsFireWireNode(const fs::path& folder) {
    const std::string name = folder.filename().string();
    // Accepts a node such as "fw1" but not a unit below it such as "fw1.0", which the dot gives
    // away. The guid file has to be there as well.
    return name.size() > 2 && name.starts_with("fw") && name.find('.') == std::string::npos &&
           Exists(folder / "guid");
}

// Climbs from the disk towards the root of the device tree until it meets the
// USB device or FireWire node the disk hangs off.
void FindBus(StorageDisk& disk, const DriveSources& sources) {
    const fs::path devicesRoot = Canonical(sources.sysfs) / "devices";
    // Begins above the disk's own folder and ends once the path leaves the devices tree. If
    // nothing matches on the way, the bus keeps its initial value.
    for (fs::path folder = disk.sysfsPath.parent_path(); IsUnderFolder(folder, devicesRoot);
         folder = folder.parent_path()) {
        // The nearest match has to win. A hub further up carries the same two files, and going on
        // would report the hub instead of the storage device.
        if (Exists(folder / "idVendor") && Exists(folder / "idProduct")) {
            disk.bus = StorageBus::Usb;
            disk.usb = ReadUsbDevice(folder);
            return;
        }
        if (IsFireWireNode(folder)) {
            disk.bus = StorageBus::Ieee1394;
            return;
        }
    }
}

// The unit serial number page: four header bytes, then the text.
std::string UnitSerial(const fs::path& presenting) {
    const auto page = ReadFileBytes(presenting / "vpd_pg80");
    // A page of four bytes or fewer has a header at most and no text.
    if (!page || page->size() <= 4)
        return {};
    std::string serial = page->substr(4);
    // Cuts at the first zero byte, so filling after the text does not end up in the serial.
    serial.erase(std::find(serial.begin(), serial.end(), '\0'), serial.end());
    return serial;
}

// CD-ROMs and floppies are counted apart from the disks, as Windows counts them.
template <class Numbering> auto& NamesOfKind(Numbering& numbering, const std::string& name) {
    // The numbering may be const or not: NumberDisks appends to the returned list, ReadDisk merely
    // searches it.
    if (IsCdRomName(name))
        return numbering.cdRoms;
    return IsFloppyName(name) ? numbering.floppies : numbering.disks;
}

// The device number is the place in the sorted list, counted from 0: after sda, sdb and sdc, sdd
// is 3. A name that is not in the list gives the list's size.
DWORD PositionOf(const std::vector<std::string>& names, const std::string& name) {
    const auto found = std::find(names.begin(), names.end(), name);
    return static_cast<DWORD>(found - names.begin());
}

} // namespace

fs::path Canonical(const fs::path& path) {
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    // Failure gives an empty path, which IsUnderFolder then finds outside any absolute folder.
    return error ? fs::path() : canonical;
}

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool IsUnderFolder(const fs::path& path, const fs::path& folder) {
    // Works on the text of the paths alone, without looking at the disk. "/a/b" under "/a" leaves
    // "b" and is inside, "/x" leaves "../x" and is not. A folder counts as being under itself,
    // since "." remains.
    const fs::path rest = path.lexically_relative(folder);
    return !rest.empty() && *rest.begin() != "..";
}

// Whole disks are the entries of sysfs' block folder; virtual ones (loop, RAM) are not disks.
DiskNumbering NumberDisks(const DriveSources& sources) {
    DiskNumbering numbering;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(sources.sysfs / "block", error)) {
        const std::string name = entry.path().filename().string();
        if (IsVirtualDevice(Canonical(entry.path()), sources))
            continue;
        NamesOfKind(numbering, name).push_back(name);
    }
    // A directory is listed in no particular order, and the position in these lists becomes the
    // device number, so they must be sorted before a disk is read.
    std::sort(numbering.disks.begin(), numbering.disks.end(), KernelNameLess);
    std::sort(numbering.cdRoms.begin(), numbering.cdRoms.end(), KernelNameLess);
    std::sort(numbering.floppies.begin(), numbering.floppies.end(), KernelNameLess);
    return numbering;
}

StorageDisk ReadDisk(const fs::path& diskFolder, const DriveSources& sources,
                     const DiskNumbering& numbering) {
    StorageDisk disk;
    // Has to be the resolved folder in the devices tree, because FindBus climbs through its
    // parents.
    disk.sysfsPath = diskFolder;
    disk.kernelName = diskFolder.filename().string();
    disk.removable = ReadsOne(diskFolder / "removable");
    const fs::path presenting = PresentingDevice(diskFolder);
    // A device that reports type 5 is a CD-ROM under any name. The numbering below still goes by
    // the name alone.
    disk.cdRom = IsCdRomName(disk.kernelName) ||
                 (!presenting.empty() && ReadAttribute(presenting / "type").value_or("") == "5");
    disk.floppy = IsFloppyName(disk.kernelName);
    disk.deviceNumber = PositionOf(NamesOfKind(numbering, disk.kernelName), disk.kernelName);
    if (!presenting.empty()) {
        disk.vendor = ReadAttribute(presenting / "vendor").value_or("");
        disk.product = ReadAttribute(presenting / "model").value_or("");
        disk.revision = ReadAttribute(presenting / "rev").value_or("");
        disk.serial = UnitSerial(presenting);
        // The presenting device's folder name ends in the logical unit: "6:0:0:1" gives 1.
        disk.lun = LastNumber(presenting.filename().string());
    }
    FindBus(disk, sources);
    return disk;
}

} // namespace platform::drives_detail

namespace platform {

using namespace drives_detail;

namespace {

std::u16string IdText(std::string_view text) {
    // Trims before replacing, or the padding would turn into underscores: "Pocket Stick    "
    // becomes "Pocket_Stick".
    std::string id = TrimBlanks(text);
    std::replace(id.begin(), id.end(), ' ', '_');
    return Windows1252ToUtf16(id);
}

UsbStorageInstance StorageInstanceOf(const StorageDisk& disk, const DriveSources& sources) {
    // The disk must have a USB identity, which the caller checks first.
    const UsbDeviceIdentity& usb = *disk.usb;
    // The place in the device tree, as Windows derives its made-up parts from the port.
    const unsigned hash =
        StableHash(usb.sysfsPath.lexically_relative(Canonical(sources.sysfs)).string());
    // An empty serial is treated like a missing one, as it could not tell two devices apart.
    const bool hasSerial = usb.serial && !usb.serial->empty();
    const std::u16string lun = Format(u"%u", disk.lun);
    // Windows makes up the instance part of a device without a serial number.
    const std::u16string storagePart =
        hasSerial ? *usb.serial + u"&" + lun : Format(u"7&%x&0&", hash) + lun;
    // Without a serial the parent gets "6&", the hash, "&0&" and the number of its port folder, so
    // a folder "1-2" ends in "&0&2".
    const std::u16string usbPart =
        hasSerial ? *usb.serial
                  : Format(u"6&%x&0&%u", hash, LastNumber(usb.sysfsPath.filename().string()));
    UsbStorageInstance instance;
    instance.instanceId = u"USBSTOR\\DISK&VEN_" + IdText(disk.vendor) + u"&PROD_" +
                          IdText(disk.product) + u"&REV_" + IdText(disk.revision) + u"\\" +
                          storagePart;
    // The ids are padded to four upper-case digits: 0x0781 becomes "0781".
    instance.parentInstanceId =
        Format(u"USB\\VID_%04X&PID_%04X\\", usb.vendorId, usb.productId) + usbPart;
    return instance;
}

} // namespace

UsbDeviceIdentity ReadUsbDevice(const fs::path& folder) {
    UsbDeviceIdentity device;
    device.sysfsPath = folder;
    device.vendorId = HexNumber(ReadAttribute(folder / "idVendor"));
    device.productId = HexNumber(ReadAttribute(folder / "idProduct"));
    device.manufacturer = UsbString(folder / "manufacturer");
    device.product = UsbString(folder / "product");
    device.serial = UsbString(folder / "serial");
    // Attributes that exist but are empty do not count as strings.
    device.hasOtherStrings = !ReadAttribute(folder / "configuration").value_or("").empty() ||
                             HasInterfaceStrings(folder);
    return device;
}

std::vector<UsbStorageInstance> ListUsbStorageInstances() {
    // Taken once and handed on, so that the numbering and the disks come from the same sources.
    const DriveSources sources = CurrentDriveSources();
    const DiskNumbering numbering = NumberDisks(sources);
    std::vector<UsbStorageInstance> instances;
    // Goes through the disks alone, in sorted order, so CD-ROMs and floppies get no entry. Two
    // slots of one card reader give two entries that share the parent id.
    for (const std::string& name : numbering.disks) {
        const StorageDisk disk =
            ReadDisk(Canonical(sources.sysfs / "block" / name), sources, numbering);
        if (disk.usb)
            instances.push_back(StorageInstanceOf(disk, sources));
    }
    return instances;
}

} // namespace platform
