/*
 * Computes the upload checksum from bytes in memory, from a range of an open descriptor or from a
 * whole file. All routes end in the same rule: below ChecksumTailBytes the plain digest, otherwise
 * the digest of the tail with the length appended. A file is opened and measured first, then
 * treated as a stream from 0 to its end, so at most the tail is held in memory.
 */
#include "kessaro_crawler/upload/checksum.h"

#include "kessaro_crawler/upload/sha1_digest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace tvn::crawler {

namespace {

constexpr int LengthDigits = 30;

void AppendLengthDigits(std::string& buffer, int64_t length) {
    // One more than the digits, for the terminator that snprintf writes and append leaves out. A
    // length of 2000000 becomes 23 zeros followed by 2000000.
    char digits[LengthDigits + 1];
    std::snprintf(digits, sizeof digits, "%030lld", static_cast<long long>(length));
    buffer.append(digits, LengthDigits);
}

bool ReadFully(int descriptor, char* into, int64_t count, int64_t offset) {
    while (count > 0) {
        const ssize_t got = pread(descriptor, into, static_cast<size_t>(count), offset);
        // An interrupted read is repeated. A result of 0 means the file ended early, which fails
        // instead of giving a checksum over fewer bytes.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        into += got;
        count -= got;
        offset += got;
    }
    return true;
}

} // namespace

std::u16string ChecksumOfBytes(std::string_view bytes) {
    const auto length = static_cast<int64_t>(bytes.size());
    return ChecksumOfTail(length < ChecksumTailBytes ? bytes : bytes.substr(bytes.size() - ChecksumTailBytes),
                          length);
}

std::u16string ChecksumOfTail(std::string_view lastBytes, int64_t length) {
    if (length < ChecksumTailBytes)
        return Sha1Text(lastBytes);
    // Callers may pass more than the tail; the surplus at the front is cut so that it cannot
    // change the digest.
    std::string tail(lastBytes.substr(lastBytes.size() - std::min<std::size_t>(lastBytes.size(), ChecksumTailBytes)));
    AppendLengthDigits(tail, length);
    return Sha1Text(tail);
}

std::optional<std::u16string> ComputeStreamChecksum(int descriptor, int64_t length, int64_t start,
                                                    int64_t count) {
    if (count == -1)
        count = length - start;
    if (start < 0 || count < 0 || start + count > length)
        return std::nullopt;
    const int64_t read = count < ChecksumTailBytes ? count : ChecksumTailBytes;
    std::string buffer(static_cast<size_t>(read), '\0');
    // The tail is counted from the end of the range, not of the file: start 0 and count 3,000,000
    // read from offset 1,000,000.
    if (!ReadFully(descriptor, buffer.data(), read, start + count - read))
        return std::nullopt;
    if (count < ChecksumTailBytes)
        return Sha1Text(buffer);
    // The length that counts is that of the range, so a range gives the same checksum as a
    // separate file with its bytes.
    AppendLengthDigits(buffer, count);
    return Sha1Text(buffer);
}

std::optional<std::u16string> ComputeFileChecksum(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return std::nullopt;
    struct stat status {};
    std::optional<std::u16string> checksum;
    // The size is taken from the open descriptor, so it belongs to the file being read even if the
    // path is replaced meanwhile.
    if (fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode))
        checksum = ComputeStreamChecksum(descriptor, status.st_size, 0, -1);
    close(descriptor);
    return checksum;
}

} // namespace tvn::crawler
