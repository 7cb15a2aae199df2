#pragma once

// A registry-based way to tie drive letters to USB mass-storage devices: the
// USB storage devices present, the parent-id prefix Windows stored for each,
// and the volume entries of "System\MountedDevices", joined into a table of
// drive to vendor id, product id and serial number. The parsing rules depend
// on the Windows generation the object is made for (`systemKind`).

#include "platform/win32/types.h"

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct UsbDeviceIds {
    std::u16string vid;
    std::u16string pid;
    std::u16string serial;
};

// A present USB storage device and the USB device above it, by instance id
// ("USBSTOR\DISK&VEN_...\...", "USB\VID_xxxx&PID_xxxx\...").
struct UsbStorageDevice {
    std::u16string instanceId;
    std::u16string parentInstanceId;
};

class LogicalDisksInfo {
public:
    using DeviceTable = std::map<std::u16string, UsbDeviceIds>; // parent-id prefix -> ids
    using DriveParentTable = std::map<char, std::u16string>;    // letter -> parent-id prefix
    using ResultTable = std::map<std::u16string, std::pair<std::u16string, UsbDeviceIds>>;
    using DeviceLister = std::function<std::vector<UsbStorageDevice>()>;

    // The generation of the running system: 4 for NT 6 and later, 1 for
    // NT 5.1 and 5.2, 0 for NT 5.0, 3 for Windows Me and 2 for older ones.
    LogicalDisksInfo();
    // Generations 0, 1 and 4 keep "System\CurrentControlSet\Enum", 2 and 3
    // the older "Enum". The devices come from the lister when one is given,
    // else from the USB disks present on this machine.
    explicit LogicalDisksInfo(DWORD systemKind, DeviceLister devices = {});

    // Drive "E:" -> ("E:", ids); nothing for generations 2 and 3.
    void GetDisksInfo(ResultTable& result);
    void GetUsbDevicesInfoNT(DeviceTable& devices);
    void GetDrivesParents(DriveParentTable& parents);
    // The "ParentIdPrefix" value of the device's key; empty when there is none.
    void GetDeviceParent(const std::u16string& instanceId, std::u16string& prefix);
    // The older generations' letter ("E:") and serial; true when the serial was cut.
    bool GetDriveLetterAssignment(const std::u16string& instanceId, std::u16string& drive,
                                  std::u16string& serial);

    DWORD systemKind = 4;

private:
    DeviceLister devices_;
};
