#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>

// The Windows file attributes the engine reads, on a Linux file system: real vfat
// attributes where the file system has them, otherwise emulated (read-only = no owner
// write bit, hidden = a user extended attribute or a leading dot, a link = a reparse
// point, a device, pipe or socket = a system item). Paths here are Linux paths.
namespace tvn::tools::attributes {

struct FileAttributes {
    bool directory = false;
    bool readOnly = false;
    bool hidden = false;
    bool system = false;
    bool temporary = false;
    bool offline = false;
    bool sparse = false;
    bool reparsePoint = false;
};

// Nothing when the item does not exist or cannot be examined. Links are not followed.
std::optional<FileAttributes> read(const std::string& nativePath);

// Whether the file system holding the item may keep FAT attributes. A walk asks once per
// file system instead of opening every item for the attribute ioctl.
bool mayKeepFatAttributes(const std::string& nativePath);

// An item whose status (not following links) and file system the caller already knows.
struct KnownItem {
    struct stat status {};
    bool fatFileSystem = false;
    // Without it the hidden mark is left unread: hidden then reflects the FAT attributes and
    // the leading dot only.
    bool readHiddenMark = true;
};
// What read() answers for an item the caller has already examined.
FileAttributes read(const std::string& nativePath, const KnownItem& item);

bool setHidden(const std::string& nativePath);
// Adds or removes the owner's write permission.
bool setReadOnly(const std::string& nativePath, bool readOnly);

// Creation time in seconds: an emulated stamp when one was written, else the file
// system's birth time; nothing when neither exists.
std::optional<std::int64_t> creationTime(const std::string& nativePath);
// The same for an item whose status (with STATX_BTIME asked) the caller has read already.
std::optional<std::int64_t> creationTime(const std::string& nativePath,
                                         const struct statx& status);
// Status with the birth time, following links, as stat does; false with errno set.
bool readStatus(const std::string& nativePath, struct statx& status);
// The same for an open file.
bool readStatus(int descriptor, struct statx& status);
std::optional<std::int64_t> creationTime(int descriptor, const struct statx& status);
// The emulated creation stamp's attribute name and value, for a writer that sets it on an
// open file.
const char* creationStampName();
std::string creationStampText(std::int64_t seconds);
bool setCreationTime(const std::string& nativePath, std::int64_t seconds);

} // namespace tvn::tools::attributes
