/*
 * Lists USB devices and block devices from sysfs and joins the two. One path starts at the root
 * hubs and recurses through hub ports, giving an identifier and a folder per device; the other
 * reads class/block and gives a record per disk or volume. listUsbDevices runs both, then looks
 * for disks below each device folder and attaches the volumes whose instanceId or parentId names
 * such a disk. The join compares paths relative to the sysfs root, so both sides must be resolved
 * with canonical first. Nothing is cached between calls.
 */
#include "kessaro_adapter/tools/usb_device_enumerator.h"

#include <sys/stat.h>

#include <boost/regex.hpp>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>

#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/native_folder.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "platform/drives/drives.h"
#include "platform/text/format.h"

namespace tvn::tools {

namespace {

// The device-type numbers of the storage device-number query.
constexpr std::int32_t kDeviceTypeCdRom = 2;
constexpr std::int32_t kDeviceTypeDisk = 7;

// lstat does not follow links, so a link to a folder is not a folder here. collectDisks relies on
// this: sysfs links lead back up the tree and could make its recursion endless.
bool isFolder(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// A sysfs attribute as stored, without the kernel's final line feed; nothing when absent.
std::optional<std::string> readAttribute(const std::string& path) {
    std::ifstream input(path, std::ios::binary);
    if (!input)
        return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    // One line feed goes and padding stays: "Acme    \n" is returned as "Acme    ". Callers that
    // want no blanks use trimmed.
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Resolves the links under bus/usb/devices and class/block to the device's real place in the tree.
// An empty result means the path could not be resolved, for instance because the device has just
// gone.
std::string canonical(const std::string& path) {
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved) == nullptr)
        return std::string();
    return resolved;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Gives an empty string for "/x" and for a path without a slash, which also ends the upward walk
// in usbDeviceAbove.
std::string parentFolder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos || slash == 0 ? std::string() : path.substr(0, slash);
}

// An unreadable folder lists nothing: the device tree simply has no such branch.
std::vector<std::string> folderEntries(const std::string& folder) {
    return listNativeFolder(folder).value_or(std::vector<std::string>());
}

// Returns -1 when there is no maxchild attribute, to tell "not readable as a hub" from a device
// with 0 ports. Text that is not a number counts as 0.
int portCount(const std::string& hubFolder) {
    const auto text = readAttribute(hubFolder + "/maxchild");
    if (!text)
        return -1;
    return std::atoi(text->c_str());
}

// The idVendor attribute marks a device folder; interface folders such as "1-1:1.0" sit between a
// device and its disk and do not have it.
bool isUsbDeviceFolder(const std::string& folder) {
    return exists(folder + "/idVendor");
}

// The USB device above a block device, or empty when the device is not on the USB bus.
std::string usbDeviceAbove(const std::string& folder, const std::string& sysfsRoot) {
    // The walk stops at the root by comparing lengths alone, so folder must lie below sysfsRoot
    // and both must be canonical. The nearest device wins: for a stick behind a hub that is the
    // stick, not the hub.
    for (std::string current = parentFolder(folder); current.size() > sysfsRoot.size();
         current = parentFolder(current)) {
        if (isUsbDeviceFolder(current))
            return current;
    }
    return std::string();
}

// The format must suit parseUsbDeviceId, which accepts upper-case digits in groups of four: vendor
// 0x5E3 becomes "05E3". Without a serial the text ends in the backslash, which still parses and
// gives an empty serial.
std::u16string identifierOf(const std::string& deviceFolder) {
    const platform::UsbDeviceIdentity device = platform::ReadUsbDevice(deviceFolder);
    const std::string serial = trimmed(toUtf8(device.serial.value_or(u"")));
    return platform::Format(u"USB\\VID_%04X&PID_%04X\\", device.vendorId, device.productId) +
           fromUtf8(serial);
}

std::u16string relativeTo(const std::string& path, const std::string& root) {
    // The added slash keeps a root of "/sys" from matching "/sysfs/x". "/sys/devices/a" becomes
    // "devices/a"; a path outside the root comes back whole.
    if (path.rfind(root + "/", 0) == 0)
        return fromUtf8(path.substr(root.size() + 1));
    return fromUtf8(path);
}

// "8:17" -> major and minor; nothing when unreadable.
std::optional<std::pair<unsigned, unsigned>> deviceNumbers(const std::string& folder) {
    const auto text = readAttribute(folder + "/dev");
    if (!text)
        return std::nullopt;
    unsigned major = 0;
    unsigned minor = 0;
    if (std::sscanf(text->c_str(), "%u:%u", &major, &minor) != 2)
        return std::nullopt;
    return std::make_pair(major, minor);
}

// Block disks below a USB device, not descending into USB devices further down (they
// are found through their own hub port).
void collectDisks(const std::string& folder, bool top, std::vector<std::string>& disks) {
    // top exempts the starting folder, which is a USB device itself. Without it the search would
    // end at once; without the check a hub would claim the disks of the sticks behind it.
    if (!top && isUsbDeviceFolder(folder))
        return;
    for (const std::string& name : folderEntries(folder)) {
        const std::string child = folder + "/" + name;
        if (!isFolder(child))
            continue; // links (driver, subsystem) are never followed
        // The folders inside "block" are whole disks. They are not searched further, so partitions
        // do not end up in the list.
        if (name == "block") {
            for (const std::string& disk : folderEntries(child)) {
                if (isFolder(child + "/" + disk))
                    disks.push_back(child + "/" + disk);
            }
            continue;
        }
        collectDisks(child, false, disks);
    }
}

// Both parts are trimmed before joining: "Acme    " and "Pocket Drive    " give "Acme Pocket
// Drive". If one is missing the other stands alone, without a stray blank.
std::string diskDescription(const std::string& diskFolder) {
    const std::string vendor = trimmed(readAttribute(diskFolder + "/device/vendor").value_or(""));
    const std::string model = trimmed(readAttribute(diskFolder + "/device/model").value_or(""));
    if (vendor.empty())
        return model;
    if (model.empty())
        return vendor;
    return vendor + " " + model;
}

} // namespace

UsbDeviceEnumerator::UsbDeviceEnumerator(std::string sysfsRoot) : sysfsRoot(std::move(sysfsRoot)) {}

// The root is copied at construction, so an enumerator made before the drive sources are switched
// keeps reading the old tree.
UsbDeviceEnumerator::UsbDeviceEnumerator()
    : UsbDeviceEnumerator(platform::CurrentDriveSources().sysfs.string()) {}

bool UsbDeviceEnumerator::parseUsbDeviceId(const std::u16string& identifier,
                                           UsbIdentifierFields& identity) {
    // The greedy ".*" before the last backslash takes in extras such as "&MI_00", so the third
    // group is the text after the last backslash. Lower-case hexadecimal digits do not match.
    static const boost::regex device(R"(^USB\\.*VID_([0-9A-F]{4})&PID_([0-9A-F]{4}).*\\(.*)$)",
                                     boost::regex::perl);
    // Needs at least three ampersands. In "6&2B8C7B5&0&1" the group is "2B8C7B5"; a serial with
    // fewer ampersands is kept whole.
    static const boost::regex madeUpSerial(R"(^.*&(.*)&.*&.*$)", boost::regex::perl);
    const std::string text = toUtf8(identifier);
    boost::smatch match;
    // On a mismatch identity is left as the caller passed it.
    if (!boost::regex_match(text, match, device))
        return false;
    identity.vid = fromUtf8(match[1].str());
    identity.pid = fromUtf8(match[2].str());
    std::string serial = match[3].str();
    // An instance text the system made up for a device without serial number:
    // the third field from the end is the stable part.
    boost::smatch serialMatch;
    if (boost::regex_match(serial, serialMatch, madeUpSerial))
        serial = serialMatch[1].str();
    identity.serial = fromUtf8(serial);
    return true;
}

std::vector<std::u16string> UsbDeviceEnumerator::enumerateHostControllers() const {
    std::vector<std::u16string> identifiers;
    for (const FoundDevice& device : enumerateDevices())
        identifiers.push_back(device.identifier);
    return identifiers;
}

std::vector<UsbDeviceEnumerator::FoundDevice> UsbDeviceEnumerator::enumerateDevices() const {
    dbg::CallTracer tracer("tvn::tools::UsbDeviceEnumerator::enumerateHostControllers");
    dbg::startLogLine("Normal enumerating method:");
    const std::string busFolder = sysfsRoot + "/bus/usb/devices";
    std::vector<std::string> rootHubs;
    for (const std::string& name : folderEntries(busFolder)) {
        // Root hubs are the starting points. Other entries, such as "1-1", are skipped because the
        // port walk reaches them, and taking them here would list them twice.
        if (name.rfind("usb", 0) == 0)
            rootHubs.push_back(name);
    }
    // usb2 before usb10.
    std::sort(rootHubs.begin(), rootHubs.end(), [](const std::string& a, const std::string& b) {
        // The +3 steps over "usb", which the filter above guarantees; a plain text sort would put
        // usb10 before usb2.
        return std::atoi(a.c_str() + 3) < std::atoi(b.c_str() + 3);
    });
    std::vector<FoundDevice> devices;
    for (const std::string& hub : rootHubs) {
        // The found folders inherit this resolved path, which lets describeUsbDevice compare their
        // disks with the records of listDeviceInterfaces.
        const std::string folder = canonical(busFolder + "/" + hub);
        if (folder.empty())
            continue;
        dbg::startLogLine("Enumerating Host controller ") << hub << ":";
        // A failure costs the devices of this one controller: enumerateHub throws before any of
        // its results are appended, and the loop goes on with the next root hub.
        try {
            for (FoundDevice& device : enumerateHub(folder))
                devices.push_back(std::move(device));
        } catch (const std::exception& error) {
            dbg::startLogLine("  [ERROR] Failed to enumerate connected device: ");
            dbg::startLogLine("          ") << error.what();
        }
    }
    return devices;
}

// Walks the ports depth first, so a hub is listed before the devices behind it and those come
// before the next port. The folder must have a maxchild attribute, otherwise this throws.
std::vector<UsbDeviceEnumerator::FoundDevice>
UsbDeviceEnumerator::enumerateHub(const std::string& hubFolder) const {
    dbg::CallTracer tracer("tvn::tools::UsbDeviceEnumerator::enumerateHubPorts");
    const int ports = portCount(hubFolder);
    if (ports < 0)
        throw std::runtime_error("Can't get Hub information");
    const std::string hubName = baseName(hubFolder);
    // Root hub usbN has ports N-1, N-2, ...; hub N-2 has N-2.1, N-2.2, ...
    const std::string childPrefix =
        hubName.rfind("usb", 0) == 0 ? hubName.substr(3) + "-" : hubName + ".";
    std::vector<FoundDevice> devices;
    for (int port = 1; port <= ports; ++port) {
        const std::string childName = childPrefix + std::to_string(port);
        const std::string childFolder = hubFolder + "/" + childName;
        if (!isFolder(childFolder) || !isUsbDeviceFolder(childFolder)) {
            dbg::startLogLine("   (") << port << ") No device connected";
            continue;
        }
        const std::u16string identifier = identifierOf(childFolder);
        dbg::startLogLine("   (") << port << ") Device connected = " << identifier;
        devices.push_back(FoundDevice{identifier, childFolder});
        // Both 0 ports and a missing attribute (-1) mean there is nothing to descend into, so the
        // recursive call does not throw for an ordinary device.
        if (portCount(childFolder) > 0) {
            dbg::startLogLine("      Device is an hub (") << childName << ")";
            for (FoundDevice& device : enumerateHub(childFolder))
                devices.push_back(std::move(device));
        }
    }
    return devices;
}

// Turns the entries of class/block into records. Disk takes whatever is not a partition, loop
// devices included; Volume takes partitions and disks that have none.
std::vector<DeviceInterfaceInfo>
UsbDeviceEnumerator::listDeviceInterfaces(DeviceInterfaceClass deviceClass) const {
    const std::string root = canonical(sysfsRoot);
    const std::string classFolder = sysfsRoot + "/class/block";
    std::vector<DeviceInterfaceInfo> records;
    for (const std::string& name : folderEntries(classFolder)) {
        const std::string folder = canonical(classFolder + "/" + name);
        if (folder.empty())
            continue;
        const bool isPartition = exists(folder + "/partition");
        // A resolved partition folder lies directly inside its disk's folder, as in
        // ".../block/sdb/sdb1", so one step up gives the disk.
        const std::string diskFolder = isPartition ? parentFolder(folder) : folder;
        const bool diskHasPartitions = !isPartition && [&] {
            for (const std::string& entry : folderEntries(folder)) {
                if (exists(folder + "/" + entry + "/partition"))
                    return true;
            }
            return false;
        }();
        if (deviceClass == DeviceInterfaceClass::Disk && isPartition)
            continue;
        // A disk without partition table carries its file system itself: it is a volume too.
        if (deviceClass == DeviceInterfaceClass::Volume && !isPartition && diskHasPartitions)
            continue;

        DeviceInterfaceInfo record;
        record.instanceId = relativeTo(folder, root);
        const std::string usbDevice = usbDeviceAbove(diskFolder, root);
        // A volume that is a whole disk gets the USB device as parent, not a disk;
        // describeUsbDevice finds it by instanceId instead.
        if (isPartition) {
            record.parentId = relativeTo(diskFolder, root);
        } else if (!usbDevice.empty()) {
            record.parentId = identifierOf(usbDevice);
        }
        if (deviceClass == DeviceInterfaceClass::Volume)
            record.volumeName = fromUtf8("/dev/" + name);
        // The numbers are read from the disk even for a partition, so a volume and its disk share
        // one deviceNumber, which listStorageVolumes pairs by. If they are unreadable the three
        // fields stay -1.
        if (const auto numbers = deviceNumbers(diskFolder)) {
            record.deviceType = name.rfind("sr", 0) == 0 ? kDeviceTypeCdRom : kDeviceTypeDisk;
            // Major goes above the low 20 bits, minor into them: "8:16" gives 8 * 1048576 + 16 =
            // 8388624.
            record.deviceNumber =
                static_cast<std::int32_t>((numbers->first << 20) | numbers->second);
            record.partitionNumber =
                isPartition ? std::atoi(readAttribute(folder + "/partition").value_or("0").c_str())
                            : 0;
        }
        if (!usbDevice.empty()) {
            // Vendor and model come from the disk's folder, the serial from the USB device above
            // it. Padding blanks are kept, unlike in diskDescription.
            record.vendor = fromUtf8(readAttribute(diskFolder + "/device/vendor").value_or(""));
            record.product = fromUtf8(readAttribute(diskFolder + "/device/model").value_or(""));
            record.serial = fromUtf8(readAttribute(usbDevice + "/serial").value_or(""));
        }
        records.push_back(std::move(record));
    }
    return records;
}

// Gives each paired volume the instanceId of its disk, so sdb1 and sdb2 both end up with the place
// of sdb. Their own places are lost in this list, while parentId is unchanged.
std::vector<DeviceInterfaceInfo> UsbDeviceEnumerator::listStorageVolumes() const {
    std::vector<DeviceInterfaceInfo> volumes = listDeviceInterfaces(DeviceInterfaceClass::Volume);
    const std::vector<DeviceInterfaceInfo> disks = listDeviceInterfaces(DeviceInterfaceClass::Disk);
    for (const DeviceInterfaceInfo& disk : disks) {
        // Unknown numbers are -1 on both sides, so without this check unrelated devices with
        // unreadable numbers would pair.
        if (disk.deviceNumber < 0)
            continue;
        for (DeviceInterfaceInfo& volume : volumes) {
            if (volume.deviceNumber == disk.deviceNumber && volume.deviceType == disk.deviceType) {
                volume.instanceId = disk.instanceId;
            }
        }
    }
    return volumes;
}

// Returns one record, or none when the identifier does not parse. The volumes must come from
// listStorageVolumes, whose instanceId names the disk.
std::vector<UsbDeviceInfo>
UsbDeviceEnumerator::describeUsbDevice(const FoundDevice& device,
                                       const std::vector<DeviceInterfaceInfo>& volumes) const {
    UsbIdentifierFields identity;
    if (!parseUsbDeviceId(device.identifier, identity))
        return {};
    UsbDeviceInfo record{identity.vid, identity.pid, identity.serial, {}, {}};
    const std::string root = canonical(sysfsRoot);
    std::vector<std::string> disks;
    collectDisks(device.folder, true, disks);
    for (const std::string& diskFolder : disks) {
        const std::string description = diskDescription(diskFolder);
        // With several disks, as in a card reader, the last one with a name supplies the
        // description, while volumes are gathered from all of them.
        if (!description.empty())
            record.description = fromUtf8(description);
        const std::u16string diskId = relativeTo(diskFolder, root);
        for (const DeviceInterfaceInfo& volume : volumes) {
            // A paired partition meets both conditions, a whole-disk volume just the first.
            // Testing them in one condition adds the volume name once.
            if (volume.instanceId == diskId || volume.parentId == diskId)
                record.volumes.push_back(volume.volumeName);
        }
    }
    return {record};
}

// The volumes are read once and shared by all devices. The result keeps the port order of
// enumerateDevices.
std::vector<UsbDeviceInfo> UsbDeviceEnumerator::listUsbDevices(bool onlyWithVolumes) const {
    const std::vector<FoundDevice> devices = enumerateDevices();
    const std::vector<DeviceInterfaceInfo> volumes = listStorageVolumes();
    std::vector<UsbDeviceInfo> result;
    for (const FoundDevice& device : devices) {
        for (UsbDeviceInfo& record : describeUsbDevice(device, volumes)) {
            if (onlyWithVolumes && record.volumes.empty())
                continue;
            result.push_back(std::move(record));
        }
    }
    return result;
}

} // namespace tvn::tools
