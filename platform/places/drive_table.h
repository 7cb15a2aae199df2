#pragma once

// Drive letters over Linux mount points. C: is the root file system; each
// removable medium gets the next letter (D:, E:, ...) in mount-point order.
// Windows paths become Linux paths here and back, by longest prefix; nowhere
// else are backslashes turned into slashes.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One line of /proc/self/mountinfo.
struct MountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::filesystem::path mountPoint; // escapes (\040 and the like) decoded
    std::string fileSystem;
    std::string source;
};

// Lines that do not parse are skipped.
std::vector<MountEntry> ParseMountInfo(std::string_view mountInfo);

// The text of /proc/self/mountinfo; empty when it cannot be read.
std::string ReadSystemMountInfo();

// The mount point under which `path` lies (longest prefix, compared by whole
// components); "/" when no other one holds it.
std::filesystem::path MountPointHolding(const std::filesystem::path& path,
                                        const std::vector<MountEntry>& mounts);

struct Drive {
    char16_t letter = u'C';
    std::filesystem::path mountPoint;
};

class DriveTable {
public:
    // A medium is removable when its block device says so in sysfs (the device
    // or, for a partition, its disk) or when it is mounted under /media or /run/media.
    static DriveTable FromMountInfo(std::string_view mountInfo,
                                    const std::filesystem::path& sysfsRoot = "/sys");
    static DriveTable FromSystem();

    // C: first, then the removable drives by letter.
    const std::vector<Drive>& Drives() const { return drives_; }
    std::optional<std::filesystem::path> MountPointOf(char16_t letter) const;

    // "E:\dir\file" (either separator, either case of letter, an optional "\\?\"
    // in front) becomes "<mount point of E>/dir/file". ".." stops at the drive's
    // root as it does on Windows. A path without a letter that starts with a
    // separator is on C:; a relative path only changes its separators. An unknown
    // letter or a network path gives an empty path.
    std::filesystem::path ToLinuxPath(std::u16string_view windowsPath) const;
    // The same as text, for conversions made for every file of a walk.
    std::string ToLinuxPathText(std::u16string_view windowsPath) const;
    // "<mount point of the letter>/<components>", empty for a letter without a drive.
    std::string LinuxPathOf(char16_t letter,
                            const std::vector<std::u16string_view>& components) const;

    // The reverse: "/media/usb/dir" becomes "E:\dir" when E: is /media/usb.
    std::u16string ToWindowsPath(const std::filesystem::path& linuxPath) const;

private:
    const Drive* DriveOf(char16_t letter) const;

    std::vector<Drive> drives_;
};

// Splits a Windows path that starts with a drive letter into the upper-case
// letter and its components below the root ("." dropped, ".." applied, never
// above the root). False for paths without a letter.
bool SplitWindowsPath(std::u16string_view windowsPath, char16_t& letter,
                      std::vector<std::u16string>& components);
// The same with views into `windowsPath`.
bool SplitWindowsPathViews(std::u16string_view windowsPath, char16_t& letter,
                           std::vector<std::u16string_view>& components);

} // namespace platform
