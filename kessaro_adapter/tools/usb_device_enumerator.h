#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvn::tools {

// One USB device behind the host controllers, with its mass-storage disk.
struct UsbDeviceInfo {
    std::u16string vid; // four upper-case hexadecimal digits
    std::u16string pid;
    std::u16string serial;
    std::u16string description;          // the disk's name, empty until a disk is found
    std::vector<std::u16string> volumes; // volume names ("/dev/sdb1") in discovery order
};

// One block device of a class (disks or volumes).
struct DeviceInterfaceInfo {
    std::u16string instanceId; // the device's place in the device tree
    std::u16string volumeName; // empty for disks
    std::u16string parentId;   // the disk of a volume, the USB device of a disk, or empty
    std::u16string vendor;     // vendor, product and serial only for disks on the USB bus
    std::u16string product;
    std::u16string serial;
    std::int32_t deviceType = -1; // -1: unknown; such records never pair
    std::int32_t deviceNumber = -1;
    std::int32_t partitionNumber = -1;
};

// Interface classes the drive tools ask for.
enum class DeviceInterfaceClass { Volume, Disk };

// What a USB device identifier ("USB\VID_1234&PID_ABCD\serial") says about the device.
// (The device as sysfs describes it is platform::UsbDeviceIdentity.)
struct UsbIdentifierFields {
    std::u16string vid;
    std::u16string pid;
    std::u16string serial;
};

// Finds the USB devices attached to the machine and the volumes that live on them,
// walking the kernel's device tree (sysfs) hub by hub and port by port.
class UsbDeviceEnumerator {
public:
    // sysfsRoot: the kernel's device tree, or a fake one in tests.
    explicit UsbDeviceEnumerator(std::string sysfsRoot);
    // The device tree the platform reads (platform::CurrentDriveSources).
    UsbDeviceEnumerator();

    std::vector<UsbDeviceInfo> listUsbDevices(bool onlyWithVolumes) const;
    std::vector<DeviceInterfaceInfo> listDeviceInterfaces(DeviceInterfaceClass deviceClass) const;
    // Identifiers of the devices found on the ports of all hubs.
    std::vector<std::u16string> enumerateHostControllers() const;

    // False when the identifier is not a USB device's (lower-case hexadecimal included).
    static bool parseUsbDeviceId(const std::u16string& identifier, UsbIdentifierFields& identity);

private:
    struct FoundDevice {
        std::u16string identifier;
        std::string folder; // the device's folder in the device tree
    };

    std::vector<FoundDevice> enumerateDevices() const;
    std::vector<FoundDevice> enumerateHub(const std::string& hubFolder) const;
    std::vector<DeviceInterfaceInfo> listStorageVolumes() const;
    std::vector<UsbDeviceInfo>
    describeUsbDevice(const FoundDevice& device,
                      const std::vector<DeviceInterfaceInfo>& volumes) const;

    std::string sysfsRoot;
};

} // namespace tvn::tools
