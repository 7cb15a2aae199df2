#include "kessaro_adapter/tools/file_system_tools.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "kessaro_adapter/tools/call_tracer.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_attributes.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/native_folder.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/volume_info.h"
#include "platform/files/replacing_file.h"
#include "platform/places/places.h"

namespace tvn::tools {

namespace {

// Which reasons an operation reports by name; the others give its prefix alone, code 5.
enum class Operation { Remove, MoveOrCopy, CreateDirectory };

struct Reason {
    const char* text;
    int code;
    bool sourceOnly; // "no such file" names the source alone
};

std::optional<Reason> reasonFor(int error, Operation operation, bool sourceMissing) {
    switch (error) {
    case ENOENT:
        if (operation != Operation::CreateDirectory && sourceMissing)
            return Reason{"no such file", kNoSuchFile, true};
        return Reason{"no such device or address", kNoSuchDeviceOrAddress, false};
    case ENOTDIR:
        return Reason{"no such device or address", kNoSuchDeviceOrAddress, false};
    case EACCES:
    case EPERM:
        if (operation == Operation::CreateDirectory)
            return std::nullopt;
        return Reason{"access denied", kAccessDenied, false};
    case EROFS:
        if (operation == Operation::CreateDirectory)
            return Reason{"read only file system", kReadOnlyFileSystem, false};
        return Reason{"read only filesystem", kReadOnlyFileSystem, false};
    case ENETUNREACH:
    case ENETDOWN:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ENOTCONN:
        if (operation == Operation::CreateDirectory)
            return std::nullopt;
        return Reason{"network unreachable", kNetworkUnreachable, false};
    case ENOSPC:
    case EDQUOT:
        if (operation == Operation::Remove)
            return std::nullopt;
        return Reason{"disk full", kDiskFull, false};
    default:
        return std::nullopt;
    }
}

bool existsNoFollow(const std::string& nativePath) {
    struct stat status {};
    return ::lstat(nativePath.c_str(), &status) == 0;
}

[[noreturn]] void throwFailure(const std::string& prefix, int error, Operation operation,
                               const std::u16string& path1, const std::u16string& path2 = {}) {
    const bool sourceMissing = !existsNoFollow(toNativePath(path1));
    const std::optional<Reason> reason = reasonFor(error, operation, sourceMissing);
    if (!reason)
        throw FileException(prefix, path1, path2, kInputOutputFailure);
    const std::string message = prefix + ": " + reason->text;
    if (reason->sourceOnly)
        throw FileException(message, path1, reason->code);
    throw FileException(message, path1, path2, reason->code);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd; }
    int close() {
        if (fd < 0)
            return 0;
        const int result = ::close(fd);
        fd = -1;
        return result;
    }

private:
    int fd;
};

// Where a tree removal stopped: the errno of the failing step (0 when a read-only
// mark could not be cleared) and the path that failed.
struct RemoveFailure {
    int error = 0;
    bool folder = false;
    std::string nativePath;
};

// Links and files are unlinked, never followed; real folders are emptied first.
std::optional<RemoveFailure> removeNative(const std::string& nativePath);

std::optional<RemoveFailure> removeFolderEntries(const std::string& nativeFolder) {
    const std::optional<std::vector<std::string>> names = listNativeFolder(nativeFolder);
    if (!names)
        return RemoveFailure{errno, true, nativeFolder};
    for (const std::string& name : *names) {
        if (auto failure = removeNative(nativeFolder + "/" + name))
            return failure;
    }
    return std::nullopt;
}

std::optional<RemoveFailure> removeNative(const std::string& nativePath) {
    struct stat status {};
    if (::lstat(nativePath.c_str(), &status) != 0) {
        if (errno == ENOENT)
            return std::nullopt; // gone meanwhile: nothing left to do
        return RemoveFailure{errno, false, nativePath};
    }
    if (!S_ISDIR(status.st_mode)) {
        if (!S_ISLNK(status.st_mode) && (status.st_mode & S_IWUSR) == 0 &&
            !attributes::setReadOnly(nativePath, false)) {
            return RemoveFailure{0, false, nativePath};
        }
        if (::unlink(nativePath.c_str()) != 0)
            return RemoveFailure{errno, false, nativePath};
        return std::nullopt;
    }
    if (auto failure = removeFolderEntries(nativePath))
        return failure;
    if (::rmdir(nativePath.c_str()) != 0)
        return RemoveFailure{errno, true, nativePath};
    return std::nullopt;
}

// Not an errno: the source was written to while it was copied, so the copy may be torn.
constexpr int kChangedWhileCopied = -1;
constexpr int kCopiesOfAChangingFile = 3;

// A file written to while it is read: its size or modification time is no longer what it
// was before the read.
bool changedSince(int descriptor, const struct statx& before) {
    struct statx after {};
    if (!attributes::readStatus(descriptor, after))
        return true;
    return after.stx_size != before.stx_size ||
           after.stx_mtime.tv_sec != before.stx_mtime.tv_sec ||
           after.stx_mtime.tv_nsec != before.stx_mtime.tv_nsec ||
           after.stx_ctime.tv_sec != before.stx_ctime.tv_sec ||
           after.stx_ctime.tv_nsec != before.stx_ctime.tv_nsec;
}

// Copies content, permission bits, times and the creation stamp; 0, the errno of the
// failing step, or kChangedWhileCopied. The times are read before the content: reading
// moves the access stamp, and the copy bears the time of the content it was read from.
int copyContent(const std::string& source, const std::string& target) {
    // A pipe put in the source's place would hold the open until someone writes to it; it is
    // refused below as not a file. A file's reads do not heed the flag.
    FileDescriptor input(::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (input.get() < 0)
        return errno;
    struct statx sourceStatus {};
    if (!attributes::readStatus(input.get(), sourceStatus))
        return errno;
    if (!S_ISREG(sourceStatus.stx_mode))
        return EISDIR;
    const timespec times[2] = {
        {static_cast<time_t>(sourceStatus.stx_atime.tv_sec),
         static_cast<long>(sourceStatus.stx_atime.tv_nsec)},
        {static_cast<time_t>(sourceStatus.stx_mtime.tv_sec),
         static_cast<long>(sourceStatus.stx_mtime.tv_nsec)}};
    const std::optional<std::int64_t> created = attributes::creationTime(input.get(), sourceStatus);
    // The copy replaces the target only once complete: a failed copy (a full
    // disk) leaves the old file, and a link at the target is replaced, not
    // written through.
    platform::ReplacingFile output(target, 0600);
    struct stat targetStatus {};
    // A copy onto the file itself (or a link to it) is refused. A new target is spared the look.
    if (output.TargetWasPresent() && ::stat(target.c_str(), &targetStatus) == 0 &&
        targetStatus.st_dev == makedev(sourceStatus.stx_dev_major, sourceStatus.stx_dev_minor) &&
        targetStatus.st_ino == sourceStatus.stx_ino) {
        return EBUSY;
    }
    const auto failure = [&output] { return output.error() != 0 ? output.error() : EIO; };
    if (!output.valid() || !output.SetPermissions(sourceStatus.stx_mode))
        return failure();
    // Left unset: zeroing the block cost more than copying a small file.
    constexpr std::size_t kBlock = 1 << 16;
    const auto buffer = std::make_unique_for_overwrite<char[]>(kBlock);
    std::uint64_t copied = 0;
    for (;;) {
        const ssize_t count = ::read(input.get(), buffer.get(), kBlock);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (count == 0)
            break;
        const auto size = static_cast<std::size_t>(count);
        if (output.Write(buffer.get(), size) != size)
            return failure();
        copied += size;
        // A short read that ends exactly at the size the file had when opened is its end: the
        // read that would answer nothing is spared. Past that size (a file grown since, or one
        // whose size says less than it holds) reads go on to the end.
        if (size < kBlock && copied == sourceStatus.stx_size)
            break;
    }
    // A torn copy never takes the target's place.
    if (changedSince(input.get(), sourceStatus))
        return kChangedWhileCopied;
    // Stamped on the open file, so no path is looked up again; best effort, as before.
    output.SetTimes(times);
    if (created)
        output.SetAttribute(attributes::creationStampName(),
                            attributes::creationStampText(*created));
    // Flushed with the rest of its group when one is open (a backup's transaction).
    if (output.CommitInGroup() != platform::ReplacingFile::Outcome::Done)
        return failure();
    return 0;
}

enum class Transfer { Move, Copy };

// The target's folder is made only when a transfer finds it missing: most transfers go to a
// folder that is there, and are spared a look at it.
bool madeMissingFolder(const std::u16string& target) {
    const std::u16string parent = parentPath(genericPath(target));
    if (parent.empty() || existsNoFollow(toNativePath(parent)))
        return false;
    FileSystemTools::createDirectories(parent);
    return true;
}

bool transferFile(const std::u16string& source, const std::u16string& target, Transfer transfer,
                  bool mayRetry) {
    const std::string nativeSource = toNativePath(source);
    const std::string nativeTarget = toNativePath(target);
    const auto transferOnce = [&] {
        if (transfer == Transfer::Move)
            return platform::RenameFile(nativeSource, nativeTarget);
        return copyContent(nativeSource, nativeTarget);
    };
    int error = transferOnce();
    if ((error == ENOENT || error == ENOTDIR) && madeMissingFolder(target))
        error = transferOnce();
    // A file being written is copied again, a few times, before it is reported.
    for (int retry = 0; error == kChangedWhileCopied && retry < kCopiesOfAChangingFile - 1; ++retry)
        error = transferOnce();
    if (error == 0)
        return true;

    const std::string prefix =
        transfer == Transfer::Move ? "Failed to move file" : "Failed to copy file";
    if (error == kChangedWhileCopied)
        throw FileException(prefix + ": the file changed while it was copied", source, target,
                            kInputOutputFailure);
    if (error == EACCES || error == EPERM) {
        const auto targetAttributes = attributes::read(nativeTarget);
        if (mayRetry && targetAttributes && targetAttributes->readOnly &&
            attributes::setReadOnly(nativeTarget, false)) {
            return transferFile(source, target, transfer, false);
        }
        throw FileException(prefix + ": access denied", source, target, kAccessDenied);
    }
    throwFailure(prefix, error, Operation::MoveOrCopy, source, target);
}

bool setTime(const std::u16string& path, std::int64_t seconds, bool access) {
    const std::string nativePath = toNativePath(path);
    timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_nsec = UTIME_OMIT;
    timespec& stamp = access ? times[0] : times[1];
    stamp.tv_sec = static_cast<time_t>(seconds);
    stamp.tv_nsec = 0;
    return ::utimensat(AT_FDCWD, nativePath.c_str(), times, 0) == 0;
}

// The user folders of the desktop, as the places module finds them.
struct UserFolderRow {
    platform::KnownPlace place;
    const char16_t* defaultName;
    const char16_t* label;
};

constexpr UserFolderRow kUserFolderRows[] = {
    {platform::KnownPlace::Documents, u"My Documents", u" mydocuments"},
    {platform::KnownPlace::Pictures, u"My Pictures", u" mypictures"},
    {platform::KnownPlace::Music, u"My Music", u" mymusic"},
    {platform::KnownPlace::Videos, u"My Video", u" myvideos"},
    {platform::KnownPlace::Desktop, u"My Desktop", u" mydesktop"},
};

} // namespace

FileSystemTools::LogicalDrive::LogicalDrive(std::u16string path, std::u16string name,
                                            std::u16string vid, std::u16string pid,
                                            std::u16string serial, std::int32_t driveType,
                                            std::u16string description, std::u16string fileSystem,
                                            bool isSystemDisk)
    : path(std::move(path)), name(std::move(name)), vid(std::move(vid)), pid(std::move(pid)),
      serial(std::move(serial)), driveType(driveType), description(std::move(description)),
      fileSystem(std::move(fileSystem)), isSystemDisk(isSystemDisk) {}

std::vector<FileSystemTools::UserFolder> FileSystemTools::getUserFolders() {
    std::vector<UserFolder> folders;
    for (const UserFolderRow& row : kUserFolderRows) {
        const std::string nativePath = platform::KnownPlacePath(row.place).string();
        struct stat status {};
        // A folder that is not there cannot be a backup target.
        if (::stat(nativePath.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
            continue;
        const std::u16string path = toEnginePath(nativePath);
        std::u16string displayName = lastElement(path);
        if (displayName.empty())
            displayName = row.defaultName;
        folders.push_back(UserFolder{path, displayName, row.label});
    }
    return folders;
}

bool FileSystemTools::remove(const std::u16string& path) {
    const std::string nativePath = toNativePath(path);
    struct stat status {};
    if (::lstat(nativePath.c_str(), &status) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return false;
        throw FileException(std::string("Failed to remove file : ") + std::strerror(errno), path,
                            kInputOutputFailure);
    }
    const auto failure = removeNative(nativePath);
    if (!failure)
        return true;
    // The failing entry may lie deep in the tree: report the path that failed.
    const std::u16string failedPath =
        path + fromUtf8(failure->nativePath.substr(nativePath.size()));
    const std::string prefix =
        failure->folder ? "Failed to remove folder" : "Failed to remove file";
    if (failure->error == 0)
        throw FileException(prefix, failedPath, kInputOutputFailure);
    throwFailure(prefix, failure->error, Operation::Remove, failedPath);
}

bool FileSystemTools::moveFile(const std::u16string& source, const std::u16string& target) {
    return transferFile(source, target, Transfer::Move, true);
}

bool FileSystemTools::copyFile(const std::u16string& source, const std::u16string& target) {
    return transferFile(source, target, Transfer::Copy, true);
}

bool FileSystemTools::linkFile(const std::u16string& source, const std::u16string& target) {
    const std::string nativeSource = toNativePath(source);
    const std::string nativeTarget = toNativePath(target);
    // A file that may not be written is made writable to be replaced, and a second name
    // would share that change.
    if (::access(nativeSource.c_str(), W_OK) != 0)
        return false;
    int error = platform::LinkFile(nativeSource, nativeTarget);
    if ((error == ENOENT || error == ENOTDIR) && madeMissingFolder(target))
        error = platform::LinkFile(nativeSource, nativeTarget);
    return error == 0;
}

bool FileSystemTools::createDirectories(const std::u16string& path) {
    const std::string nativePath = toNativePath(path);
    // The folders from the deepest missing one down: most folders are made in a folder that
    // is there, and each call from the root would cost a look at every folder above, so a
    // tree nested deep would cost the cube of its depth.
    std::vector<std::size_t> ends;
    // Whether the folder is there now, made or found; throws what stands in its way.
    const auto made = [&](const std::string& partial, bool missingAbove) {
        if (::mkdir(partial.c_str(), 0777) == 0)
            return true;
        const int error = errno;
        struct stat status {};
        if (error == EEXIST && ::stat(partial.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return true;
        if (error == ENOENT && missingAbove)
            return false;
        // A file standing where a folder must go is a failure, not an existing folder;
        // one standing on the way makes the path unreachable.
        if (error == EEXIST && partial.size() < nativePath.size())
            throwFailure("Failed to create directory", ENOTDIR, Operation::CreateDirectory, path);
        if (error == EEXIST)
            throw FileException("Failed to create directory", path, kInputOutputFailure);
        throwFailure("Failed to create directory", error, Operation::CreateDirectory, path);
    };
    std::size_t end = nativePath.size();
    while (end > 0 && nativePath[end - 1] == '/')
        --end;
    for (;;) {
        const std::string partial = nativePath.substr(0, end);
        if (partial.empty() || partial == "." || partial == "..")
            break;
        const std::size_t slash = partial.rfind('/');
        if (made(partial, slash != std::string::npos && slash > 0))
            break;
        ends.push_back(end);
        end = slash;
        while (end > 1 && nativePath[end - 1] == '/')
            --end;
    }
    while (!ends.empty()) {
        made(nativePath.substr(0, ends.back()), false);
        ends.pop_back();
    }
    return true;
}

bool FileSystemTools::setHidden(const std::u16string& path) {
    if (!attributes::setHidden(toNativePath(path))) {
        throw FileException("Failed to set hidden property to the destination path", path,
                            kInputOutputFailure);
    }
    return true;
}

bool FileSystemTools::createHiddenDirectory(const std::u16string& path) {
    createDirectories(path);
    return setHidden(path);
}

bool FileSystemTools::setLastWriteTime(const std::u16string& path, std::int64_t seconds) {
    return setTime(path, seconds, false);
}

bool FileSystemTools::setLastAccessTime(const std::u16string& path, std::int64_t seconds) {
    return setTime(path, seconds, true);
}

bool FileSystemTools::setTimes(const std::u16string& path, std::int64_t accessSeconds,
                               std::int64_t writeSeconds) {
    const timespec times[2] = {{static_cast<time_t>(accessSeconds), 0},
                               {static_cast<time_t>(writeSeconds), 0}};
    return ::utimensat(AT_FDCWD, toNativePath(path).c_str(), times, 0) == 0;
}

bool FileSystemTools::setCreationTime(const std::u16string& path, std::int64_t seconds) {
    // A missing file, or a link to nothing, refuses the stamp itself.
    return attributes::setCreationTime(toNativePath(path), seconds);
}

std::int64_t FileSystemTools::getLastAccessTime(const std::u16string& path) {
    struct stat status {};
    if (::stat(toNativePath(path).c_str(), &status) != 0)
        return 0;
    return static_cast<std::int64_t>(status.st_atim.tv_sec);
}

std::int64_t FileSystemTools::getCreationTime(const std::u16string& path) {
    return attributes::creationTime(toNativePath(path)).value_or(0);
}

std::u16string FileSystemTools::getWindowsDirectory() {
    return toEnginePath(systemFolder());
}

std::u16string FileSystemTools::getSystemDriveRoot() {
    std::u16string root = getWindowsDirectory().substr(0, 3);
    for (char16_t& c : root) {
        if (c == u'/')
            c = u'\\';
    }
    return root;
}

std::u16string FileSystemTools::getSystemDiskId() {
    const std::u16string root = getSystemDriveRoot();
    const std::optional<std::uint32_t> serial = volumeSerialNumber(toNativePath(root));
    if (!serial)
        throw FileException("Failed to get volume information", root, kInputOutputFailure);
    return fromUtf8(std::to_string(*serial));
}

std::u16string FileSystemTools::getLongPathName(const std::u16string& path) {
    // Linux names have no short form; the path must exist, as the platform call demands.
    if (!existsNoFollow(toNativePath(path)))
        throw FileException("Failed to get long path name", path, kInputOutputFailure);
    return path;
}

std::u16string FileSystemTools::getApplicationBinaryPath() {
    dbg::CallTracer tracer("tvn::tools::FileSystemTools::getApplicationBinaryPath");
    char buffer[4096];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        dbg::startLogLine("GetModuleFileName failed. Error : ") << errno;
        return std::u16string();
    }
    const std::u16string path = toEnginePath(std::string(buffer, static_cast<size_t>(length)));
    dbg::startLogLine("szFileName") << " = " << path;
    return path;
}

std::u16string FileSystemTools::getCaCertificatePath() {
    return joinPath(parentPath(getApplicationBinaryPath()), u"cacert.pem");
}

std::shared_ptr<std::istream> FileSystemTools::openInputFile(const std::u16string& path) {
    return std::make_shared<std::ifstream>(toNativePath(path), std::ios::in | std::ios::binary);
}

std::shared_ptr<std::ostream> FileSystemTools::openOutputFile(const std::u16string& path) {
    return std::make_shared<std::ofstream>(toNativePath(path),
                                           std::ios::out | std::ios::binary | std::ios::trunc);
}

} // namespace tvn::tools
