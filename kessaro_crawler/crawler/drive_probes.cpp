/*
 * Answers questions about the machine's drives by combining the Win32 drive calls with the
 * platform's volume records. GetLocalDrives walks the logical drive roots, lets IsWanted sort out
 * type, floppy and readiness, and then leaves out USB disks when removable drives are not wanted.
 * The probes keep no state and report a drive that is not there through their return values.
 */
#include "kessaro_crawler/crawler/drive_probes.h"

#include "kessaro_crawler/crawler/crawler_utilities.h"
#include "platform/drives/drives.h"
#include "platform/drives/volume_calls.h"

#include <filesystem>
#include <system_error>

namespace tvn::crawler {

namespace {

// "C:\Users" becomes "C:\"; a path without a drive letter, such as a network path, is passed on
// unchanged.
std::u16string RootOf(std::u16string_view path) {
    if (path.size() < 2 || path[1] != u':')
        return std::u16string(path);
    return std::u16string(path.substr(0, 2)) + u"\\";
}

std::vector<std::u16string> LogicalDriveStrings() {
    WCHAR buffer[100] = {};
    const DWORD length = GetLogicalDriveStringsW(100, buffer);
    std::vector<std::u16string> roots;
    if (length == 0 || length > 100)
        return roots;
    // The roots lie end to end, each closed by a null, and an empty string ends the list. The step
    // is the length plus 1 to get over that null.
    for (const WCHAR* root = buffer; *root != 0; root += std::char_traits<char16_t>::length(root) + 1)
        roots.emplace_back(root);
    return roots;
}

bool IsWanted(const std::u16string& root, bool includeRemovable) {
    const UINT type = GetDriveTypeW(root.c_str());
    // The network test comes first, so a remote drive is not asked for its label or mount point.
    if (type == DRIVE_REMOTE || IsFloppyDrive(root) || !IsDriveReady(root))
        return false;
    return type == DRIVE_FIXED || (type == DRIVE_REMOVABLE && includeRemovable);
}

} // namespace

std::vector<std::u16string> GetLocalDrives(bool includeRemovable) {
    std::vector<std::u16string> drives;
    for (const std::u16string& root : LogicalDriveStrings()) {
        if (!IsWanted(root, includeRemovable))
            continue;
        bool found = false;
        // Both answers are needed: IsUsbDisk also returns true when it finds no disk, and such a
        // drive stays in the list.
        if (!includeRemovable && IsUsbDisk(root[0], found) && found)
            continue;
        drives.push_back(root);
    }
    return drives;
}

bool IsFloppyDrive(const std::u16string& root) {
    if (GetDriveTypeW(root.c_str()) != DRIVE_REMOVABLE)
        return false;
    if (StringToLower(root).find(u"a:") != std::u16string::npos)
        return true;
    const auto volume = root.empty() ? std::nullopt : platform::ReadDriveVolume(root[0]);
    return volume && volume->disk && volume->disk->floppy;
}

bool IsDriveReady(const std::u16string& root) {
    std::u16string label;
    if (!GetVolumeName(root, label))
        return false;
    const auto volume = root.empty() ? std::nullopt : platform::ReadDriveVolume(root[0]);
    std::error_code error;
    // Only a mount point that does not exist makes the drive not ready here. The error code
    // overload keeps a failing status call from throwing.
    return volume && std::filesystem::status(volume->mountPoint, error).type() !=
                         std::filesystem::file_type::not_found;
}

bool GetVolumeName(const std::u16string& root, std::u16string& label) {
    WCHAR name[256] = {};
    // Cleared before the call, so a failure does not leave the caller's old label standing.
    label.clear();
    if (!GetVolumeInformationW(root.c_str(), name, 256, nullptr, nullptr, nullptr, nullptr, 0))
        return false;
    label = name;
    return true;
}

UINT GetDriveTypeOf(const std::u16string& path) { return GetDriveTypeW(RootOf(path).c_str()); }

bool IsUsbDisk(char16_t letter, bool& found) {
    found = false;
    if (letter >= u'a' && letter <= u'z')
        letter = static_cast<char16_t>(letter - u'a' + u'A');
    if (letter < u'A' || letter > u'Z')
        return true;
    const auto volume = platform::ReadDriveVolume(letter);
    if (!volume || !volume->disk)
        return true;
    found = true;
    return volume->disk->bus == platform::StorageBus::Usb;
}

} // namespace tvn::crawler
