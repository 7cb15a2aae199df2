/*
 * Points the drive readers at a prepared folder when the variable is non-empty; unset or empty,
 * the current sources stay, and the four paths inside it are not checked here.
 */
#include "platform/drives/drive_sources_environment.h"

#include "platform/drives/drives.h"

#include <cstdlib>
#include <filesystem>

namespace platform {

bool UseDriveSourcesFromEnvironment() {
    const char* tree = std::getenv("TESSARO_DRIVE_TREE");
    if (tree == nullptr || *tree == '\0')
        return false;
    const std::filesystem::path root(tree);
    DriveSources sources;
    sources.mountInfo = root / "mountinfo";
    sources.sysfs = root / "sys";
    sources.dev = root / "dev";
    sources.udevData = root / "udev";
    UseDriveSourcesForTests(sources);
    return true;
}

} // namespace platform
