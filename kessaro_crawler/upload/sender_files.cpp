/*
 * Reads files for an upload through descriptors, so that time, size and bytes come from the same
 * open file even if its path is replaced meanwhile. SenderFile does the opening, refuses what is
 * not a regular file and classes the failure. Probing, range reads and checksums use one for the
 * length of a call, while FileRangeReader takes the descriptor over and closes it itself.
 */
#include "kessaro_crawler/upload/sender_files.h"

#include "kessaro_crawler/upload/checksum.h"
#include "kessaro_crawler/upload/file_time.h"
#include "platform/places/places.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tvn::crawler {

namespace {

constexpr int64_t SecondsFrom1601To1970 = 11644473600;

// Only a missing name or folder counts as gone. Other causes, such as a link refused by O_NOFOLLOW
// or too many open files, fall to ReadFailed, so the file is not taken for deleted.
FileFailure FailureOfOpen(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return FileFailure::NotFound;
    case EACCES:
    case EPERM:
        return FileFailure::AccessDenied;
    default:
        return FileFailure::ReadFailed;
    }
}

// An open regular file, closed on every path. A link at the path is never
// followed (listings never follow one either), and a FIFO put in the file's
// place must not hold the open until some writer comes.
class SenderFile {
public:
    // O_NONBLOCK lets the open of a FIFO return at once; the Stat check then refuses it.
    explicit SenderFile(const std::u16string& path)
        : descriptor_(::open(platform::ToLinuxPath(path).c_str(),
                             O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK)) {
        if (descriptor_ < 0) {
            failure_ = FailureOfOpen(errno);
            return;
        }
        if (!Stat(probe_)) {
            // A folder, FIFO or device is never read as a file's content.
            failure_ = FileFailure::AccessDenied;
            return;
        }
    }
    ~SenderFile() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    // A copy would close the same descriptor twice.
    SenderFile(const SenderFile&) = delete;
    SenderFile& operator=(const SenderFile&) = delete;

    // The open file's time and size now.
    bool Stat(FileProbe& probe) const {
        struct stat status {};
        if (::fstat(descriptor_, &status) != 0 || !S_ISREG(status.st_mode))
            return false;
        // Unix time becomes file time: 0 s and 250 ns give 11644473600 * 10,000,000 + 2 ticks, the
        // rest below 100 ns being dropped.
        probe.lastWriteTime =
            (status.st_mtim.tv_sec + SecondsFrom1601To1970) * FileTimeTicksPerSecond +
            status.st_mtim.tv_nsec / 100;
        probe.size = status.st_size;
        return true;
    }

    FileFailure Failure() const { return failure_; }
    const FileProbe& Probe() const { return probe_; }
    int Descriptor() const { return descriptor_; }
    // Hands the descriptor to the caller, who must close it; the -1 stops the destructor from
    // doing so.
    int Release() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return descriptor;
    }

private:
    int descriptor_;
    FileFailure failure_ = FileFailure::None;
    FileProbe probe_;
};

} // namespace

FileProbe ProbeFile(const std::u16string& path) {
    const SenderFile file(path);
    if (file.Failure() != FileFailure::None)
        return FileProbe{file.Failure()};
    return file.Probe();
}

std::optional<std::string> ReadFileRange(const std::u16string& path, int64_t offset, int64_t length,
                                         FileFailure& failure, ReadStamps* stamps) {
    failure = FileFailure::None;
    // Nothing is opened here, so a missing file goes unreported. With stamps the file is opened
    // even for an empty range.
    if (length <= 0 && !stamps)
        return std::string();
    const SenderFile file(path);
    if (file.Failure() != FileFailure::None) {
        failure = file.Failure();
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(std::max<int64_t>(length, 0)), '\0');
    std::size_t done = 0;
    // A single pread may return less than asked, so reading goes on until the range is full or the
    // file ends. For 100 bytes from offset 950 of a 1000-byte file it gets 50, then 0, and the
    // result is cut to 50.
    while (done < bytes.size()) {
        const ssize_t got = ::pread(file.Descriptor(), bytes.data() + done, bytes.size() - done,
                                    static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            failure = FileFailure::ReadFailed;
            return std::nullopt;
        }
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    bytes.resize(done);
    if (stamps) {
        stamps->opened = file.Probe();
        // Taken after the last byte, so a write during the reading shows as a difference from the
        // stamp at opening.
        if (!file.Stat(stamps->read)) {
            failure = FileFailure::ReadFailed;
            return std::nullopt;
        }
    }
    return bytes;
}

bool RefreshChecksum(const std::u16string& path, ChecksumState& state, bool forced,
                     FileFailure& failure) {
    failure = FileFailure::None;
    const SenderFile file(path);
    if (file.Failure() != FileFailure::None) {
        failure = file.Failure();
        return false;
    }
    const FileProbe& probe = file.Probe();
    // False with failure None means the cached checksum still holds; callers must look at failure
    // to tell this from an error.
    if (!forced && !state.checksum.empty() && state.lastWriteTime == probe.lastWriteTime &&
        state.size == probe.size)
        return false;
    auto checksum = ComputeStreamChecksum(file.Descriptor(), probe.size, 0, -1);
    if (!checksum) {
        failure = FileFailure::ReadFailed;
        return false;
    }
    state.checksum = *std::move(checksum);
    // The time and size are those from before the checksum was computed, so a file changed
    // meanwhile no longer matches and is computed again next time.
    state.lastWriteTime = probe.lastWriteTime;
    state.size = probe.size;
    return true;
}

FileRangeReader::FileRangeReader(const std::u16string& path, int64_t offset, int64_t length)
    : position_(offset), end_(offset + length) {
    // The local object closes its descriptor on return unless it is released. A failed open leaves
    // -1, which IsOpen reports without the cause.
    SenderFile file(path);
    if (file.Failure() == FileFailure::None)
        descriptor_ = file.Release();
}

FileRangeReader::~FileRangeReader() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
}

int64_t FileRangeReader::Read(char* buffer, int64_t capacity) {
    if (descriptor_ < 0)
        return -1;
    const int64_t wanted = std::min(capacity, end_ - position_);
    if (wanted <= 0)
        return 0;
    for (;;) {
        const ssize_t got = ::pread(descriptor_, buffer, static_cast<std::size_t>(wanted),
                                    static_cast<off_t>(position_));
        if (got < 0 && errno == EINTR)
            continue;
        // An end of file here comes before the end of the range, so it is a failure, unlike in
        // ReadFileRange, which returns the shorter bytes.
        if (got <= 0)
            return -1;
        position_ += got;
        return got;
    }
}

} // namespace tvn::crawler
