/*
 * Moves an item into a trash folder with a rename, which works only within one file system, so the
 * choice of folder starts from the item's device number. MoveToTrash makes the path absolute, lets
 * ChooseTrash pick and prepare a folder on that device, has ReserveName write the info file, and
 * only then renames the item into files/ under the reserved name. The helpers report failure by an
 * empty result, after which MoveToTrash takes its error code from errno.
 */
#include "tessaro/toolbox/freedesktop_trash.h"

#include "platform/places/places.h"
#include "platform/text/format.h"
#include "platform/win32/last_error.h"
#include "platform/win32/time.h"
#include "tessaro/toolbox/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

struct TrashFolder {
    fs::path root;      // holds files/ and info/
    fs::path pathsFrom; // the Path key is written relative to this (empty: absolute)
};

bool IsSafeFolder(const fs::path& folder, bool requireSticky) {
    struct stat status {};
    // lstat does not follow links, so a link to a folder is refused as well.
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return false;
    // In a folder that many users can write to, the sticky bit keeps them from renaming or
    // deleting each other's entries.
    return !requireSticky || (status.st_mode & S_ISVTX) != 0;
}

// A trash folder and its two sub-folders, private to the user. An existing
// folder must be a real folder: a link there could send the item elsewhere.
bool PrepareTrash(const fs::path& root) {
    // The root has to come first, because mkdir creates one level only.
    for (const fs::path& folder : {root, root / "files", root / "info"}) {
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        struct stat status {};
        if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
            status.st_uid != ::geteuid()) {
            // A folder of the wrong kind or owner sets no errno by itself, and MoveToTrash builds
            // its result from errno.
            errno = EACCES;
            return false;
        }
    }
    return true;
}

// The highest folder above the item that is still on the item's file system.
fs::path TopOfFileSystem(const fs::path& item, dev_t device) {
    // Climbs while the parent has the same device number. For /mnt/usb/a/b.txt with a file system
    // mounted at /mnt/usb, top goes from /mnt/usb/a to /mnt/usb and stops there, because /mnt is
    // on another device.
    fs::path top = item.parent_path();
    while (top.has_relative_path()) {
        struct stat status {};
        if (::stat(top.parent_path().c_str(), &status) != 0 || status.st_dev != device)
            break;
        top = top.parent_path();
    }
    return top;
}

std::optional<TrashFolder> ChooseTrash(const fs::path& item, dev_t device) {
    const fs::path home = platform::KnownPlacePath(platform::KnownPlace::LocalData) / "Trash";
    std::error_code ignored;
    // An error needs no handling here: if the folder is still missing, the stat below fails and
    // the item's own file system is used.
    fs::create_directories(home.parent_path(), ignored);
    struct stat homeStatus {};
    if (::stat(home.parent_path().c_str(), &homeStatus) == 0 && homeStatus.st_dev == device) {
        // Once the home trash is on the right file system, failing to prepare it ends the choice;
        // no other folder is tried.
        if (!PrepareTrash(home))
            return std::nullopt;
        return TrashFolder{home, {}};
    }
    const fs::path top = TopOfFileSystem(item, device);
    const std::string uid = std::to_string(::geteuid());
    // A shared .Trash with the sticky bit is preferred; if it or the user's folder inside it
    // cannot be used, .Trash-<uid> is tried next.
    if (IsSafeFolder(top / ".Trash", true) && PrepareTrash(top / ".Trash" / uid))
        return TrashFolder{top / ".Trash" / uid, top};
    if (!PrepareTrash(top / (".Trash-" + uid)))
        return std::nullopt;
    return TrashFolder{top / (".Trash-" + uid), top};
}

std::string EscapeForTrashInfo(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string escaped;
    // The bytes must be unsigned: a negative char would give an index outside hex. A blank (0x20)
    // becomes %20, and slashes stay so that the result still reads as a path.
    for (unsigned char byte : path) {
        const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                           (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' ||
                           byte == '.' || byte == '~' || byte == '/';
        if (plain) {
            escaped += static_cast<char>(byte);
            continue;
        }
        escaped += '%';
        escaped += hex[byte >> 4];
        escaped += hex[byte & 15];
    }
    return escaped;
}

std::string LocalTimeStamp() {
    const std::time_t now = static_cast<std::time_t>(platform::CurrentUtcMilliseconds() / 1000);
    std::tm local{};
    ::localtime_r(&now, &local);
    return platform::Format(std::string_view("%04d-%02d-%02dT%02d:%02d:%02d"), local.tm_year + 1900,
                            local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                            local.tm_sec);
}

// Reserves a name in the trash by creating its info file exclusively, so two
// deletions of equally named items never share an entry.
std::optional<std::string> ReserveName(const TrashFolder& trash, const std::string& name,
                                       const std::string& info) {
    for (int attempt = 1; attempt < 10000; ++attempt) {
        // Equal names are numbered from 2: "a.txt", then "a.txt.2", "a.txt.3" and so on.
        const std::string candidate = attempt == 1 ? name : name + "." + std::to_string(attempt);
        struct stat existing {};
        // An item in files/ may lack its info file; without this check the rename in MoveToTrash
        // could replace it.
        if (::lstat((trash.root / "files" / candidate).c_str(), &existing) == 0)
            continue;
        const fs::path infoFile = trash.root / "info" / (candidate + ".trashinfo");
        const int descriptor =
            ::open(infoFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (descriptor < 0 && errno == EEXIST)
            continue;
        if (descriptor < 0)
            return std::nullopt;
        const bool written = WriteFully(descriptor, info.data(), info.size()) == info.size();
        if (::close(descriptor) != 0 || !written) {
            ::unlink(infoFile.c_str());
            return std::nullopt;
        }
        return candidate;
    }
    errno = EEXIST;
    return std::nullopt;
}

} // namespace

DWORD MoveToTrash(const fs::path& item) {
    std::error_code error;
    const fs::path absolute = fs::absolute(item, error).lexically_normal();
    // A path that ends in a slash has no file name and is refused here, as is the root folder.
    if (error || !absolute.has_filename())
        return ERROR_INVALID_NAME;
    struct stat status {};
    if (::lstat(absolute.c_str(), &status) != 0)
        return platform::Win32ErrorFromErrno(errno);

    const std::optional<TrashFolder> trash = ChooseTrash(absolute, status.st_dev);
    if (!trash)
        return platform::Win32ErrorFromErrno(errno);
    const fs::path shown =
        trash->pathsFrom.empty() ? absolute : absolute.lexically_relative(trash->pathsFrom);
    const std::string info = "[Trash Info]\nPath=" + EscapeForTrashInfo(shown.string()) +
                             "\nDeletionDate=" + LocalTimeStamp() + "\n";

    const std::optional<std::string> name = ReserveName(*trash, absolute.filename().string(), info);
    if (!name)
        return platform::Win32ErrorFromErrno(errno);
    // The info file exists already, so a failed rename has to remove it, or the trash would list
    // an item it does not hold. errno is saved first because unlink can change it.
    if (::rename(absolute.c_str(), (trash->root / "files" / *name).c_str()) != 0) {
        const int renameError = errno;
        ::unlink((trash->root / "info" / (*name + ".trashinfo")).c_str());
        return platform::Win32ErrorFromErrno(renameError);
    }
    return ERROR_SUCCESS;
}
