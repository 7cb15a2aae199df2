/*
 * Passes a descriptor between owners, closes it, and repeats partial reads and writes until the
 * size is reached. Close and Release both leave -1 behind, so a later Close or the destructor does
 * nothing.
 */
#include "tessaro/toolbox/file_descriptor.h"

#include <unistd.h>

#include <cerrno>

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        Close();
        descriptor_ = other.Release();
    }
    return *this;
}

bool FileDescriptor::Close() {
    if (descriptor_ < 0)
        return true;
    const int closed = ::close(descriptor_);
    // Given up even when close fails; a second attempt could hit a descriptor opened since under
    // the same number.
    descriptor_ = -1;
    return closed == 0;
}

int FileDescriptor::Release() {
    const int descriptor = descriptor_;
    descriptor_ = -1;
    return descriptor;
}

std::size_t WriteFully(int descriptor, const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t written = ::write(descriptor, bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes ends the loop too, as repeating it might never advance.
        if (written <= 0)
            break;
        done += static_cast<std::size_t>(written);
    }
    return done;
}

ssize_t ReadFully(int descriptor, void* buffer, std::size_t size) {
    auto* bytes = static_cast<char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(descriptor, bytes + done, size - done);
        if (got < 0 && errno == EINTR)
            continue;
        // An error hides the bytes already read.
        if (got < 0)
            return -1;
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}
