#pragma once

// The file side of one upload: probing, reading a byte range and keeping the
// checksum current, on the crawler's Windows-form paths. A failure is classed
// by its cause, so that a file that cannot be read is never taken for one that
// is gone.

#include <cstdint>
#include <optional>
#include <string>

namespace tvn::crawler {

enum class FileFailure {
    None,
    NotFound,     // the file or a folder on its path is gone
    AccessDenied, // it is there, but may not be read
    ReadFailed,   // reading it failed
};

struct FileProbe {
    FileFailure failure = FileFailure::None;
    int64_t lastWriteTime = 0; // file time, UTC
    int64_t size = 0;
};

// Opens the file for reading and reads its time and size; what is not a
// regular file is refused as unreadable.
FileProbe ProbeFile(const std::u16string& path);

// The file's time and size when it was opened and once its bytes were read:
// when they differ, the bytes may mix two versions of the file.
struct ReadStamps {
    FileProbe opened;
    FileProbe read;
    bool Steady() const {
        return opened.lastWriteTime == read.lastWriteTime && opened.size == read.size;
    }
};

// `length` bytes from `offset` (fewer when the file ends first); none when the
// file cannot be opened or read.
std::optional<std::string> ReadFileRange(const std::u16string& path, int64_t offset, int64_t length,
                                         FileFailure& failure, ReadStamps* stamps = nullptr);

// The checksum and the file facts it was computed for.
struct ChecksumState {
    std::u16string checksum;
    int64_t lastWriteTime = 0;
    int64_t size = -1;
};

// Recomputes the checksum unless forced is false and the cached one still
// belongs to the file's time and size. Returns true when it recomputed. On a
// failure the state is unchanged.
bool RefreshChecksum(const std::u16string& path, ChecksumState& state, bool forced,
                     FileFailure& failure);

// A sequential reader of a byte range of an open file, for bodies streamed
// from the file; the file is opened once and kept open while the body goes.
class FileRangeReader {
public:
    FileRangeReader(const std::u16string& path, int64_t offset, int64_t length);
    ~FileRangeReader();
    FileRangeReader(const FileRangeReader&) = delete;
    FileRangeReader& operator=(const FileRangeReader&) = delete;

    bool IsOpen() const { return descriptor_ >= 0; }
    // Up to capacity bytes; 0 at the end of the range; -1 when reading fails
    // or the file ends before the range does.
    int64_t Read(char* buffer, int64_t capacity);

private:
    int descriptor_ = -1;
    int64_t position_;
    int64_t end_;
};

} // namespace tvn::crawler
