#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kessaro_adapter/tools/usb_device_enumerator.h"

namespace tvn::tools {

// One volume with a drive letter, as the drive list is built from.
struct VolumeDescription {
    std::u16string rootPath; // "E:\"
    std::u16string name;     // "Label (E:)"
    std::u16string description;
    std::int32_t driveType = 0;
    std::u16string serial;
    std::u16string vid;
    std::u16string pid;
    std::u16string fileSystem;
    bool isSystemDisk = false;
};

// Ordered by rootPath, code unit by code unit.
bool operator<(const VolumeDescription& left, const VolumeDescription& right);

enum class VolumeKind { All = 0, LocalOnly = 1, NetworkOnly = 2 };

// Volumes with a drive letter, sorted by rootPath.
std::vector<VolumeDescription> enumerateVolumes(VolumeKind kind);

// The description of one volume ("/dev/sdb1"); the default (empty rootPath) when it
// has no drive letter or its information cannot be read.
VolumeDescription getVolumeDescription(const std::u16string& volumeName,
                                       const std::vector<UsbDeviceInfo>& usbDevices);

} // namespace tvn::tools
