#pragma once

// Plain file-system work for the crawler, on Windows-form paths ("C:\dir\a.txt") that
// are taken to the Linux file system at the edge. Failures come back as the result,
// never as an exception. The Linux answers of the per-platform queries keep the crawl
// away from what Linux has and Windows has not: a FIFO, socket, device node or link is
// special, the kernel's pseudo file systems are special folders, and two paths that
// differ only in case are two paths.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tvn::crawler {

// The bare names of the entries a pattern ("C:\dir\*.txt", "*" and "?" as wildcards,
// "*.*" for every name) finds: those that are not folders, or the folders except "."
// and "..". A link is never a folder here. Empty when the folder cannot be read.
std::vector<std::u16string> ListFiles(const std::u16string& pattern);
std::vector<std::u16string> ListSubfolders(const std::u16string& pattern);
// Both in one listing of the folder; returns the errno of a failed open or read (what
// was read before a failed read is kept), 0 without one. Without `followLink` a folder
// that is a link is refused (ELOOP or ENOTDIR).
int ListFilesAndSubfolders(const std::u16string& pattern, std::vector<std::u16string>& files,
                           std::vector<std::u16string>& folders, bool followLink = true);

// The entry's Windows-form name, the platform's reversible one: a name that is not UTF-8
// or that holds a backslash gets a name of its own that leads back to the same bytes.
std::u16string WindowsEntryName(std::string_view name);

// The full form of a Windows path: a relative one taken from the current folder, "."
// and ".." folded as the system does, a trailing backslash kept.
std::u16string FullWindowsPath(const std::u16string& path);

// Replaces the path in `path` (a zero-terminated buffer of `sizeInBytes` bytes) by the
// drive and folder part of its full form, trailing backslash kept; relative paths are
// taken from the current folder.
void GetDirectoryPart(char16_t* path, std::size_t sizeInBytes);

// Creates that one folder; false when it exists already or cannot be made.
bool CreateDirectoryOfPath(const std::u16string& path);

// True for an entry that is neither a regular file nor a folder (never followed when
// it is a link); `known` tells whether the entry could be looked at at all.
bool IsSpecialFile(const std::u16string& path, bool& known);
// True for a folder on one of the kernel's pseudo file systems (/proc, /sys, /dev...).
bool IsPlatformSpecialFolder(const std::u16string& folder);
// True when the path exists; then `isFolder` tells whether it is a folder. Untouched
// when it does not.
bool PathExists(const std::u16string& path, bool& isFolder);
// The path unchanged; `resolved` set.
std::u16string ResolvePath(const std::u16string& path, bool& resolved);
// The form in which two paths are compared: unchanged, since case tells paths apart here.
std::u16string NormalizePathCase(const std::u16string& path);

} // namespace tvn::crawler
