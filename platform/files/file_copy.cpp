/*
 * Copies one regular file block by block and tells whether the source held still meanwhile.
 * CopyFileKeepingTimes opens and checks the source before it touches the target, then removes the
 * old target, creates a new one, copies the content and sets the times last. Descriptor closes the
 * files on the early returns, and SameStamp compares the source's state from before and after the
 * reading. A failure once the target exists leaves the unfinished copy in place.
 */
#include "platform/files/file_copy.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace platform {

namespace {

// Owns one descriptor. A negative one, from a failed open, is held but never closed; copying is
// barred because two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return descriptor_; }
    // The close's own failure (a late write error on some file systems) counts.
    int Close() {
        const int result = close(descriptor_);
        // Forgotten even when the close failed: Linux frees the number anyway, and a second close
        // could hit a descriptor opened since.
        descriptor_ = -1;
        return result;
    }

private:
    int descriptor_;
};

// The change time is compared too, because a writer can set the modification time back but not
// this one.
bool SameStamp(const struct stat& before, const struct stat& after) {
    return before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
           before.st_mtim.tv_nsec == after.st_mtim.tv_nsec &&
           before.st_ctim.tv_sec == after.st_ctim.tv_sec &&
           before.st_ctim.tv_nsec == after.st_ctim.tv_nsec;
}

// write may take only part of the data, so the rest is offered again. A result of 0 counts as
// failure, or the loop might never end.
bool WriteAll(int descriptor, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t written = write(descriptor, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

FileCopyResult CopyFileKeepingTimes(const std::filesystem::path& from,
                                    const std::filesystem::path& to,
                                    const std::function<void()>& afterFirstRead) {
    FileCopyResult result;
    // O_NONBLOCK: opening a FIFO must not wait for a writer before it is refused.
    Descriptor source(open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (source.Get() < 0) {
        result.error = errno;
        return result;
    }
    // Asks the open descriptor, not the path, so the file checked is the file read even if the
    // name is given to another one.
    struct stat before {};
    if (fstat(source.Get(), &before) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(before.st_mode)) {
        result.error = EINVAL;
        return result;
    }
    // Comes after the checks on the source, so a refused source leaves the old target alone. A
    // target that does not exist is no error.
    if (unlink(to.c_str()) != 0 && errno != ENOENT) {
        result.error = errno;
        return result;
    }
    // O_EXCL makes this fail if something took the name since the unlink, so the content goes only
    // into a file created here.
    Descriptor target(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target.Get() < 0) {
        result.error = errno;
        return result;
    }
    // Left unset: zeroing the block cost more than copying a small file.
    constexpr std::size_t kBlock = 1 << 16;
    const auto block = std::make_unique_for_overwrite<char[]>(kBlock);
    off_t copied = 0;
    bool firstRead = true;
    for (;;) {
        const ssize_t got = read(source.Get(), block.get(), kBlock);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            result.error = errno;
            return result;
        }
        if (got == 0)
            break;
        if (!WriteAll(target.Get(), block.get(), got)) {
            // A write that returns 0 need not set errno; EIO keeps the error from reading as
            // success.
            result.error = errno ? errno : EIO;
            return result;
        }
        copied += got;
        // Runs after the first block is written too. An empty source leaves the loop earlier, so
        // the callback is not run for it.
        if (firstRead && afterFirstRead)
            afterFirstRead();
        firstRead = false;
    }
    struct stat after {};
    if (fstat(source.Get(), &after) != 0) {
        result.error = errno;
        return result;
    }
    // Taken from `before`, as reading may have moved the source's access time. They are set after
    // the last write, which would otherwise renew the modification time.
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    if (futimens(target.Get(), times) != 0 || target.Close() != 0) {
        result.error = errno;
        return result;
    }
    // The byte count also has to match: 300000 bytes at the start and 300008 read means the file
    // grew.
    result.stable = SameStamp(before, after) && copied == before.st_size;
    return result;
}

} // namespace platform
