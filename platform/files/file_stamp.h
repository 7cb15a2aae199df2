#pragma once

// Tells whether a file was replaced or written since it was last read: a
// reader that keeps what it read of a file checks the stamp before using it.

#include <sys/stat.h>

#include <filesystem>

namespace platform {

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    long long seconds = 0;
    long long nanoseconds = 0;
    // -1: the file could not be looked at.
    off_t size = -1;
    bool operator==(const FileStamp&) const = default;
};

inline FileStamp StampOf(const std::filesystem::path& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return {};
    return {status.st_dev, status.st_ino, status.st_mtim.tv_sec, status.st_mtim.tv_nsec, status.st_size};
}

} // namespace platform
