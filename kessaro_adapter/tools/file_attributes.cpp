/*
 * Gives Linux files the Windows-style attributes and creation time that the engine works with.
 * Attributes are put together from the file mode, a hidden mark kept in an extended attribute, a
 * leading dot in the name and, where the file system may have them, the FAT attribute bits. The
 * read by path gathers a KnownItem and hands it to the second read, which a caller that already
 * has one can use directly. A creation time set here is stored as text in an extended attribute
 * and wins over the file system's birth time.
 */
#include "kessaro_adapter/tools/file_attributes.h"

#include <fcntl.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tvn::tools::attributes {

namespace {

// Both names are stored with the files themselves: after a change here, earlier marks and stamps
// would no longer be found.
constexpr const char* kHiddenAttribute = "user.tvn.hidden";
constexpr const char* kCreationAttribute = "user.tvn.crtime";

// Owns one descriptor and closes it on each way out of the functions below. A negative number from
// a failed open is held but not closed; copies are deleted because two owners would close the same
// number twice.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }

private:
    int fd;
};

// vfat keeps the real Windows attributes; other file systems answer ENOTTY.
std::optional<std::uint32_t> readFatAttributes(const std::string& nativePath) {
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from waiting on a
    // pipe that has no writer.
    FileDescriptor file(::open(nativePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        return std::nullopt;
    std::uint32_t bits = 0;
    if (::ioctl(file.get(), FAT_IOCTL_GET_ATTRIBUTES, &bits) != 0)
        return std::nullopt;
    return bits;
}

// The ioctl replaces the whole attribute set, so callers pass the bits they have just read with
// one of them changed.
bool writeFatAttributes(const std::string& nativePath, std::uint32_t bits) {
    FileDescriptor file(::open(nativePath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() < 0)
        return false;
    return ::ioctl(file.get(), FAT_IOCTL_SET_ATTRIBUTES, &bits) == 0;
}

bool hasHiddenMark(const std::string& nativePath) {
    // A value longer than two bytes makes the call fail, and the item then counts as not marked.
    char value[2] = {};
    return ::lgetxattr(nativePath.c_str(), kHiddenAttribute, value, sizeof value) > 0 &&
           value[0] == '1';
}

bool startsWithDot(const std::string& nativePath) {
    const size_t slash = nativePath.find_last_of('/');
    const std::string name = slash == std::string::npos ? nativePath : nativePath.substr(slash + 1);
    return !name.empty() && name[0] == '.' && name != "." && name != "..";
}

} // namespace

std::optional<FileAttributes> read(const std::string& nativePath) {
    KnownItem item;
    if (::lstat(nativePath.c_str(), &item.status) != 0)
        return std::nullopt;
    // Links, pipes and devices leave the other read before this flag matters, so statfs is spared
    // for them.
    item.fatFileSystem = S_ISDIR(item.status.st_mode) || S_ISREG(item.status.st_mode) ?
                             mayKeepFatAttributes(nativePath) :
                             false;
    return read(nativePath, item);
}

bool mayKeepFatAttributes(const std::string& nativePath) {
    // exFAT is asked too: kernels that give it the attribute ioctl answer as vfat does.
    constexpr decltype(statfs::f_type) kExfatMagic = 0x2011BAB0;
    struct statfs fileSystem {};
    if (::statfs(nativePath.c_str(), &fileSystem) != 0)
        return true; // unknown: let the ioctl decide, as it always could
    return fileSystem.f_type == MSDOS_SUPER_MAGIC || fileSystem.f_type == kExfatMagic;
}

FileAttributes read(const std::string& nativePath, const KnownItem& item) {
    const struct stat& status = item.status;
    FileAttributes attributes;
    attributes.directory = S_ISDIR(status.st_mode);
    if (S_ISLNK(status.st_mode)) {
        attributes.reparsePoint = true;
        return attributes;
    }
    // Reading a pipe or a device would block or never end: the engine must not take it.
    attributes.system = !S_ISDIR(status.st_mode) && !S_ISREG(status.st_mode);
    attributes.readOnly = (status.st_mode & S_IWUSR) == 0;
    attributes.hidden =
        (item.readHiddenMark && hasHiddenMark(nativePath)) || startsWithDot(nativePath);
    if (attributes.system || !item.fatFileSystem)
        return attributes;
    if (auto fat = readFatAttributes(nativePath)) {
        attributes.hidden = attributes.hidden || (*fat & ATTR_HIDDEN) != 0;
        // Plain assignment loses nothing: items already marked as system have returned above. The
        // other two flags are joined with what the mode, the mark and the dot said.
        attributes.system = (*fat & ATTR_SYS) != 0;
        attributes.readOnly = attributes.readOnly || (*fat & ATTR_RO) != 0;
    }
    return attributes;
}

// Tries the FAT bit, then the extended attribute. Where FAT attributes can be read, a failed write
// is the final answer. Nothing is renamed: the last step succeeds just for a name that already has
// its dot.
bool setHidden(const std::string& nativePath) {
    if (auto fat = readFatAttributes(nativePath))
        return writeFatAttributes(nativePath, *fat | ATTR_HIDDEN);
    if (::lsetxattr(nativePath.c_str(), kHiddenAttribute, "1", 1, 0) == 0)
        return true;
    // Without extended attributes a leading dot is the Linux way of hiding.
    struct stat status {};
    return ::lstat(nativePath.c_str(), &status) == 0 && startsWithDot(nativePath);
}

bool setReadOnly(const std::string& nativePath, bool readOnly) {
    struct stat status {};
    // chmod follows links, so a link is refused here rather than its target changed.
    if (::lstat(nativePath.c_str(), &status) != 0 || S_ISLNK(status.st_mode))
        return false;
    mode_t mode = status.st_mode & 07777;
    // Not symmetric: 0664 made read-only is 0444, and made writable again is 0644, because just
    // the owner's bit returns. That bit is the one read looks at.
    mode = readOnly ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH)) : (mode | S_IWUSR);
    if (::chmod(nativePath.c_str(), mode) != 0)
        return false;
    if (readOnly)
        return true;
    // read also reports read-only from the FAT bit, so a bit still set after chmod has to be
    // cleared.
    if (auto fat = readFatAttributes(nativePath); fat && (*fat & ATTR_RO) != 0) {
        return writeFatAttributes(nativePath, *fat & ~ATTR_RO);
    }
    return true;
}

namespace {

// length is what the attribute call returned, negative on failure. The whole value must be one
// number in range, so "12a" gives nothing. strtoll needs a terminator, which callers ensure by
// offering one byte less than their zeroed buffer holds.
std::optional<std::int64_t> creationStampFrom(const char* text, ssize_t length) {
    if (length > 0) {
        char* end = nullptr;
        errno = 0;
        const long long seconds = std::strtoll(text, &end, 10);
        if (errno == 0 && end == text + length)
            return seconds;
    }
    return std::nullopt;
}

std::optional<std::int64_t> emulatedCreationTime(const std::string& nativePath) {
    char text[32] = {};
    return creationStampFrom(
        text, ::getxattr(nativePath.c_str(), kCreationAttribute, text, sizeof text - 1));
}

std::optional<std::int64_t> birthTime(const struct statx& status) {
    // Without this bit the file system gave no birth time, and the field means nothing.
    if ((status.stx_mask & STATX_BTIME) == 0)
        return std::nullopt;
    return static_cast<std::int64_t>(status.stx_btime.tv_sec);
}

} // namespace

bool readStatus(const std::string& nativePath, struct statx& status) {
    return ::statx(AT_FDCWD, nativePath.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &status) == 0;
}

bool readStatus(int descriptor, struct statx& status) {
    return ::statx(descriptor, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &status) == 0;
}

std::optional<std::int64_t> creationTime(int descriptor, const struct statx& status) {
    char text[32] = {};
    if (const auto emulated = creationStampFrom(
            text, ::fgetxattr(descriptor, kCreationAttribute, text, sizeof text - 1)))
        return emulated;
    return birthTime(status);
}

const char* creationStampName() { return kCreationAttribute; }

// Must stay in the form creationStampFrom accepts: decimal seconds and nothing after them.
std::string creationStampText(std::int64_t seconds) { return std::to_string(seconds); }

std::optional<std::int64_t> creationTime(const std::string& nativePath) {
    if (const auto emulated = emulatedCreationTime(nativePath))
        return emulated;
    struct statx extended {};
    if (::statx(AT_FDCWD, nativePath.c_str(), 0, STATX_BTIME, &extended) != 0)
        return std::nullopt;
    return birthTime(extended);
}

// Takes a status already filled by readStatus, which asks for the birth time as well, and so saves
// a second statx.
std::optional<std::int64_t> creationTime(const std::string& nativePath,
                                         const struct statx& status) {
    if (const auto emulated = emulatedCreationTime(nativePath))
        return emulated;
    return birthTime(status);
}

bool setCreationTime(const std::string& nativePath, std::int64_t seconds) {
    const std::string text = creationStampText(seconds);
    return ::setxattr(nativePath.c_str(), kCreationAttribute, text.data(), text.size(), 0) == 0;
}

} // namespace tvn::tools::attributes
