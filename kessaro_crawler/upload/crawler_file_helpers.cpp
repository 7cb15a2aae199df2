/*
 * Lists folders, folds paths and answers questions about single entries, taking Windows-form paths
 * and turning them into Linux ones just before the system call. The listing functions share one
 * walk that sorts entries into files and folders. Path folding works on text alone, apart from
 * reading the current folder for a path without a drive, and GetDirectoryPart builds on it.
 * Nothing is kept between calls.
 */
#include "kessaro_crawler/upload/crawler_file_helpers.h"

#include "platform/places/places.h"
#include "platform/files/folder_listing.h"
#include "platform/text/encoding.h"
#include "platform/text/file_names.h"

#include <fnmatch.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>

#include <algorithm>
#include <filesystem>

namespace tvn::crawler {

namespace {

// Either list may be left out (null). The errno of a failed open or read, 0 without one.
int ListEntries(const std::u16string& pattern, std::vector<std::u16string>* files,
                std::vector<std::u16string>* folders, bool followLink = true) {
    const std::size_t split = pattern.find_last_of(u'\\');
    const std::u16string folder = split == std::u16string::npos ? u"." : pattern.substr(0, split + 1);
    std::string wildcard =
        platform::Utf16ToFileName(split == std::u16string::npos ? pattern : pattern.substr(split + 1));
    // To fnmatch, *.* would demand a dot and miss a name such as README; the Windows meaning is
    // every name.
    if (wildcard == "*.*")
        wildcard = "*";
    const bool everyName = wildcard == "*";
    platform::FolderListing listing(platform::ToLinuxPath(folder), followLink);
    platform::ListedEntry entry;
    while (listing.Next(entry)) {
        // The kind the folder keeps is the kind lstat gives: a link is never a folder.
        std::vector<std::u16string>* names =
            entry.type == platform::EntryType::Folder ? folders : files;
        // The caller did not ask for this kind, so the entry is passed over before any matching.
        if (names == nullptr)
            continue;
        // Matching is done on the raw Linux name, before its conversion, and tells upper from
        // lower case.
        if (!everyName && fnmatch(wildcard.c_str(), entry.name.data(), 0) != 0)
            continue;
        names->push_back(WindowsEntryName(entry.name));
    }
    // Names gathered before a failed read stay in the lists, so a caller that needs a complete
    // listing has to look at this value.
    return listing.Error();
}

bool IsPseudoFileSystem(const struct statfs& system) {
    switch (static_cast<unsigned long>(system.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case TRACEFS_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

// Folds from left to right with a stack of parts. C:\a\.\c\..\b.txt pushes a, skips the dot,
// pushes c, pops it again and pushes b.txt, giving C:\a\b.txt.
std::u16string FullWindowsPath(const std::u16string& path) {
    std::u16string full = path;
    const bool hasDrive = path.size() >= 2 && path[1] == u':';
    if (!hasDrive) {
        std::u16string current = platform::ToWindowsPath(std::filesystem::current_path());
        // A path that starts with a backslash has a root but no drive, so it takes just the drive
        // of the current folder.
        if (!path.empty() && path[0] == u'\\')
            full = current.substr(0, 2) + path;
        else
            full = current + (current.ends_with(u'\\') ? u"" : u"\\") + path;
    }
    std::vector<std::u16string> parts;
    // Skips the drive, the colon and the first backslash, which are put back when the parts are
    // joined.
    std::size_t start = 3;
    const std::u16string drive = full.substr(0, 2);
    while (start <= full.size()) {
        std::size_t end = full.find(u'\\', start);
        if (end == std::u16string::npos)
            end = full.size();
        std::u16string part = full.substr(start, end - start);
        if (part == u"..") {
            // At the root there is nothing to pop, so C:\..\a becomes C:\a.
            if (!parts.empty())
                parts.pop_back();
        } else if (part != u"." && !(part.empty() && end != full.size())) {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::u16string folded = drive + u"\\";
    for (std::size_t i = 0; i < parts.size(); ++i)
        folded += parts[i] + (i + 1 < parts.size() ? u"\\" : u"");
    return folded;
}

std::u16string WindowsEntryName(std::string_view name) {
    return platform::FileNameToUtf16(name);
}

std::vector<std::u16string> ListFiles(const std::u16string& pattern) {
    std::vector<std::u16string> files;
    ListEntries(pattern, &files, nullptr);
    return files;
}

std::vector<std::u16string> ListSubfolders(const std::u16string& pattern) {
    std::vector<std::u16string> folders;
    ListEntries(pattern, nullptr, &folders);
    return folders;
}

int ListFilesAndSubfolders(const std::u16string& pattern, std::vector<std::u16string>& files,
                           std::vector<std::u16string>& folders, bool followLink) {
    return ListEntries(pattern, &files, &folders, followLink);
}

void GetDirectoryPart(char16_t* path, std::size_t sizeInBytes) {
    if (path == nullptr || sizeInBytes < 2)
        return;
    const std::u16string full = FullWindowsPath(path);
    const std::u16string directory = full.substr(0, full.find_last_of(u'\\') + 1);
    // The size is in bytes and a unit takes two, with one unit kept for the terminator: 8 bytes
    // hold 3 characters. A longer folder part is cut off silently.
    const std::size_t kept = std::min(directory.size(), sizeInBytes / 2 - 1);
    std::copy_n(directory.begin(), kept, path);
    path[kept] = 0;
}

bool CreateDirectoryOfPath(const std::u16string& path) {
    return mkdir(platform::ToLinuxPath(path).c_str(), 0777) == 0;
}

bool IsSpecialFile(const std::u16string& path, bool& known) {
    struct stat status {};
    // With lstat a link is judged as itself. When the entry cannot be looked at the result is
    // false too, so false means ordinary only if known is true.
    known = lstat(platform::ToLinuxPath(path).c_str(), &status) == 0;
    return known && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

bool IsPlatformSpecialFolder(const std::u16string& folder) {
    const std::filesystem::path linuxFolder = platform::ToLinuxPath(folder);
    // /dev is recognised by its path, because the file system type it is mounted with is not among
    // those listed above. The slash in the second test keeps a folder such as /devices out.
    if (linuxFolder == "/dev" || linuxFolder.native().starts_with("/dev/"))
        return true;
    struct statfs system {};
    return statfs(linuxFolder.c_str(), &system) == 0 && IsPseudoFileSystem(system);
}

bool PathExists(const std::u16string& path, bool& isFolder) {
    struct stat status {};
    // Unlike the listings, stat follows links: a link to a folder counts as a folder here, and a
    // link whose target is missing does not exist.
    if (stat(platform::ToLinuxPath(path).c_str(), &status) != 0)
        return false;
    isFolder = S_ISDIR(status.st_mode);
    return true;
}

std::u16string ResolvePath(const std::u16string& path, bool& resolved) {
    resolved = true;
    return path;
}

std::u16string NormalizePathCase(const std::u16string& path) {
    return path;
}

} // namespace tvn::crawler
