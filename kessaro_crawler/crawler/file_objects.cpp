#include "kessaro_crawler/crawler/file_objects.h"

#include "kessaro_crawler/crawler/crawler_utilities.h"
#include "platform/places/places.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace tvn::crawler::FlapFiles {

namespace {

// One system write of the whole count, retried where the system took less
// without an error (a signal, a pipe); answers what was taken.
std::uint64_t WriteAll(int descriptor, const char* data, std::uint64_t count) {
    std::uint64_t done = 0;
    while (done < count) {
        const ssize_t written = ::write(descriptor, data + done, count - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            break;
        done += static_cast<std::uint64_t>(written);
    }
    return done;
}

} // namespace

std::int64_t CFileBase::Tell() { return Seek(0, 1); }

std::int64_t CFileBase::GetRemaining() {
    const std::int64_t position = Tell();
    const std::int64_t end = Seek(0, 2);
    Seek(position, 0);
    return end - position;
}

bool CFileBase::Close() { return true; }

CFile::~CFile() {
    if (owns_ && descriptor_ >= 0)
        ::close(descriptor_);
}

void CFile::Open(const std::u16string& path, unsigned access, int flags) {
    int mode = O_RDONLY;
    if ((access & ReadAccess) && (access & WriteAccess))
        mode = O_RDWR;
    else if (access & WriteAccess)
        mode = O_WRONLY;
    const int descriptor = ::open(platform::ToLinuxPath(path).c_str(), mode | flags | O_CLOEXEC, 0666);
    if (descriptor < 0)
        throw QuillonException(u"Error opening file: " + path);
    if (owns_ && descriptor_ >= 0)
        ::close(descriptor_);
    descriptor_ = descriptor;
    owns_ = true;
}

void CFile::OpenExisting(const std::u16string& path, unsigned access, unsigned) { Open(path, access, 0); }

void CFile::Create(const std::u16string& path, unsigned access, unsigned) {
    Open(path, access, O_CREAT | O_TRUNC);
}

std::uint64_t CFile::Write(const void* buffer, std::uint64_t count) {
    // One Windows call carries at most 2^32 - 1 bytes; larger writes fail as they did there.
    if (count > std::numeric_limits<std::uint32_t>::max() || descriptor_ < 0)
        throw QuillonException(u"Error writing to file");
    const std::uint64_t written = WriteAll(descriptor_, static_cast<const char*>(buffer), count);
    if (written != count)
        throw QuillonException(u"Error writing to file");
    return written;
}

std::uint64_t CFile::Read(void* buffer, std::uint64_t count) {
    if (descriptor_ < 0)
        return 0;
    const auto wanted = static_cast<std::uint32_t>(count);
    std::uint64_t done = 0;
    while (done < wanted) {
        const ssize_t got = ::read(descriptor_, static_cast<char*>(buffer) + done, wanted - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return 0;
        if (got == 0)
            break;
        done += static_cast<std::uint64_t>(got);
    }
    return done;
}

std::int64_t CFile::Seek(std::int64_t distance, int origin) {
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    const off_t position = ::lseek(descriptor_, distance, whence);
    return position < 0 ? -1 : position;
}

CFileBase* CFile::Clone() {
    auto* clone = new CFile();
    clone->descriptor_ = descriptor_;
    clone->owns_ = false;
    return clone;
}

bool CFile::Close() {
    if (descriptor_ < 0)
        return false;
    const int result = owns_ ? ::close(descriptor_) : 0;
    descriptor_ = -1;
    return result == 0;
}

CFileBuffered::CFileBuffered() : buffer_(new char[BufferSize]) {}

CFileBuffered::~CFileBuffered() {
    try {
        Flush();
    } catch (const QuillonException&) {
        // Nothing can report it from here; Flush before Close tells the caller.
    }
    CFile::Close();
}

std::uint64_t CFileBuffered::Write(const void* buffer, std::uint64_t count) {
    const std::uint64_t room = BufferSize - used_;
    if (used_ > 0 && room < count) {
        if (CFile::Write(buffer_.get(), static_cast<std::uint64_t>(used_)) < static_cast<std::uint64_t>(used_))
            return 0;
        used_ = 0;
    }
    if (count > static_cast<std::uint64_t>(BufferSize - used_))
        return CFile::Write(buffer, count);
    std::memcpy(buffer_.get() + used_, buffer, count);
    used_ += static_cast<std::int32_t>(count);
    return count;
}

bool CFileBuffered::Flush() {
    if (used_ == 0)
        return true;
    if (CFile::Write(buffer_.get(), static_cast<std::uint64_t>(used_)) != static_cast<std::uint64_t>(used_))
        return false;
    used_ = 0;
    return true;
}

bool CFileBuffered::Close() {
    // A lost flush must not pass for a complete file: the flush failure is
    // raised (by the file write) before the handle goes.
    Flush();
    return CFile::Close();
}

CMemoryFile::CMemoryFile(const std::u16string& path) {
    CFile source;
    source.OpenExisting(path, CFile::ReadAccess);
    const std::int64_t position = source.Tell();
    const std::int64_t remaining = source.GetRemaining();
    if (remaining <= 0)
        throw QuillonException(u"Error loading file into memory file");
    void* block = std::malloc(static_cast<std::size_t>(remaining));
    if (block == nullptr)
        throw QuillonException(u"Error loading file into memory file");
    if (source.Read(block, static_cast<std::uint64_t>(remaining)) != static_cast<std::uint64_t>(remaining)) {
        std::free(block);
        throw QuillonException(u"Error loading file into memory file");
    }
    Attach(block, remaining);
    source.Seek(position, 0);
    source.Close();
}

void CMemoryFile::Attach(void* data, std::int64_t size) {
    data_ = data;
    size_ = size;
    position_ = 0;
}

std::uint64_t CMemoryFile::Read(void* buffer, std::uint64_t count) {
    const std::int64_t left = size_ - position_;
    const std::int64_t n = count > static_cast<std::uint64_t>(left) ? left : static_cast<std::int64_t>(count);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, static_cast<const char*>(data_) + position_, static_cast<std::size_t>(n));
    position_ += n;
    return static_cast<std::uint64_t>(n);
}

std::uint64_t CMemoryFile::Write(const void* buffer, std::uint64_t count) {
    if (count == 0)
        return 0;
    void* grown = std::realloc(data_, static_cast<std::size_t>(size_ + static_cast<std::int64_t>(count)));
    if (grown == nullptr)
        throw QuillonException(u"Error writing to memory file");
    data_ = grown;
    size_ += static_cast<std::int64_t>(count);
    // Past the written bytes the block is the grown part; the position never
    // passes the size, so the copy stays inside the block.
    std::memcpy(static_cast<char*>(data_) + position_, buffer, count);
    position_ += static_cast<std::int64_t>(count);
    return count;
}

std::int64_t CMemoryFile::Seek(std::int64_t distance, int origin) {
    std::int64_t wanted = position_;
    if (origin == 0)
        wanted = distance;
    else if (origin == 1)
        wanted = position_ + distance;
    else if (origin == 2)
        wanted = size_ - distance;
    // Outside the block a later read or write would leave it.
    if (wanted >= 0 && wanted <= size_)
        position_ = wanted;
    return position_;
}

CFileBase* CMemoryFile::Clone() { throw QuillonException(u"Not implemented"); }

CMemoryFileAutoClose::~CMemoryFileAutoClose() {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
}

} // namespace tvn::crawler::FlapFiles
