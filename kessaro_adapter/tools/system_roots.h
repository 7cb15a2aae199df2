#pragma once

#include <string>

namespace tvn::tools {

// Where the drive and USB tools read the machine: the kernel's device tree, the device
// folder (for /dev/disk/by-uuid and by-label) and the mount table. Tests point them at
// a fake tree.
struct SystemRoots {
    std::string sysfs = "/sys";
    std::string dev = "/dev";
    std::string mountInfo = "/proc/self/mountinfo";
};

SystemRoots systemRoots();
void setSystemRoots(const SystemRoots& roots);

} // namespace tvn::tools
