#include "tessaro/toolbox/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace {

// Writing through a link reaches the file it names, as writing in place
// would; the link itself stays.
std::filesystem::path FileBehind(const std::filesystem::path& target) {
    std::error_code error;
    std::filesystem::path real = std::filesystem::canonical(target, error);
    return error ? target : real;
}

} // namespace

ReplacingFile::ReplacingFile(std::filesystem::path target) : target_(FileBehind(target)) {
    static std::atomic<unsigned> counter{0};
    // A target that may not be written stays as it is, as it would if opened in place.
    if (::access(target_.c_str(), F_OK) == 0 && ::access(target_.c_str(), W_OK) != 0)
        return;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = target_;
        candidate += ".incomplete-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        descriptor_ = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor_ >= 0) {
            temporary_ = std::move(candidate);
            break;
        }
        if (errno != EEXIST)
            return;
    }
    struct stat existing {};
    if (descriptor_ >= 0 && ::stat(target_.c_str(), &existing) == 0 && S_ISREG(existing.st_mode))
        ::fchmod(descriptor_, existing.st_mode & 07777);
}

ReplacingFile::~ReplacingFile() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
    if (!committed_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
}

std::size_t ReplacingFile::Write(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (descriptor_ >= 0 && done < size) {
        const ssize_t written = ::write(descriptor_, data + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += static_cast<std::size_t>(written);
    }
    return done;
}

ReplacingFile::Outcome ReplacingFile::Commit() {
    if (descriptor_ < 0)
        return Outcome::NotWritten;
    const bool synced = ::fsync(descriptor_) == 0;
    const bool closed = ::close(descriptor_) == 0;
    descriptor_ = -1;
    if (!synced || !closed)
        return Outcome::NotWritten;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        return Outcome::NotPlaced;
    committed_ = true;
    return Outcome::Done;
}
