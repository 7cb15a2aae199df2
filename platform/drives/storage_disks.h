#pragma once

// The disks of sysfs: their numbering, their storage texts and the USB
// device or FireWire node they hang off. Private to this folder.

#include "platform/drives/drives.h"

#include <filesystem>
#include <string>
#include <vector>

namespace platform::drives_detail {

// Empty when the path does not resolve.
std::filesystem::path Canonical(const std::filesystem::path& path);
bool Exists(const std::filesystem::path& path);
// Strictly below the folder, compared by whole components.
bool IsUnderFolder(const std::filesystem::path& path, const std::filesystem::path& folder);

// The kernel names of the machine's disks, CD-ROMs and floppies, in kernel order.
struct DiskNumbering {
    std::vector<std::string> disks;
    std::vector<std::string> cdRoms;
    std::vector<std::string> floppies;
};

DiskNumbering NumberDisks(const DriveSources& sources);

// The disk whose canonical sysfs folder is given.
StorageDisk ReadDisk(const std::filesystem::path& diskFolder, const DriveSources& sources,
                     const DiskNumbering& numbering);

} // namespace platform::drives_detail
