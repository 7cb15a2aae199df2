#pragma once

// The small pieces every part of the crawler uses: its exceptions, its locks,
// wide-text helpers, the file-information probe and the content checksum with
// the rule that keeps a queued file's checksum current.
//
// Paths are in the crawler's Windows form ("C:\dir\file") and are converted to
// the file system's form where they meet it.

#include "kessaro_crawler/upload/post_form.h"

#include <cstdint>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

namespace tvn::crawler {

// A failure of the crawler: a wide text stream whose text is the message.
// Deliberately not a std::exception: the crawler's handlers catch these apart
// from the standard library's failures.
class QuillonException {
public:
    QuillonException() = default;
    explicit QuillonException(std::u16string message) : message_(std::move(message)) {}
    // Copies the text composed in the stream.
    explicit QuillonException(const std::wostringstream& stream);
    virtual ~QuillonException() = default;

    const std::u16string& GetMessage() const { return message_; }
    QuillonException& operator<<(std::u16string_view text);
    QuillonException& operator<<(long long number);

private:
    std::u16string message_;
};

namespace Quillon {

#define TVN_CRAWLER_EXCEPTION(name)                                                              \
    class name : public QuillonException {                                                       \
    public:                                                                                      \
        using QuillonException::QuillonException;                                                \
    }

TVN_CRAWLER_EXCEPTION(FileNotFoundException);
TVN_CRAWLER_EXCEPTION(IOException);
TVN_CRAWLER_EXCEPTION(KessaroFileAccessWhileReadingException);
TVN_CRAWLER_EXCEPTION(KessaroServerErrorException);
TVN_CRAWLER_EXCEPTION(KessaroFormatException);
TVN_CRAWLER_EXCEPTION(KessaroGenericException);
TVN_CRAWLER_EXCEPTION(WebException);
TVN_CRAWLER_EXCEPTION(DirectoryNotFoundException);
TVN_CRAWLER_EXCEPTION(UnauthorizedAccessException);
TVN_CRAWLER_EXCEPTION(SocketException);

#undef TVN_CRAWLER_EXCEPTION

} // namespace Quillon

namespace Crawler {
// Ends a crawl pass; not a QuillonException, so their handlers let it through.
class AbortCrawlException {};
} // namespace Crawler

// A lock that the thread holding it may take again: signal handlers fire
// further signals on the same thread.
class CriticalSection {
public:
    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }

private:
    std::recursive_mutex mutex_;
};

class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& section) : section_(section) { section_.Enter(); }
    ~CriticalSectionLock() { section_.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& section_;
};

// StringToLower (only A to Z change) is the upload side's, in upload/post_form.h.
// Whether StringToLower(text) begins or ends with `lower`, a lower-case text, without the
// lowered copy: asked for every file a crawl meets.
bool StartsWithLowered(std::u16string_view text, std::u16string_view lower);
bool EndsWithLowered(std::u16string_view text, std::u16string_view lower);
// Where the ASCII `unit` stands first in `text` from `from` on (npos when nowhere); found
// by a byte search, which a long path passes through many times faster than unit by unit.
std::size_t FindAsciiUnit(std::u16string_view text, char16_t unit, std::size_t from = 0);
// Whether two "\\" stand side by side from `from` on.
bool HoldsSeparatorPair(std::u16string_view path, std::size_t from = 0);
// From the last "." to the end when that dot lies after the last "\", else the
// whole path.
std::u16string GetExtension(std::u16string_view path);
// The system's 8-bit text: UTF-8 here.
std::string ToAnsi(std::u16string_view text);

// Last-write time as a FILETIME (100 ns units since 1601) and size in bytes.
struct FileInfo {
    std::uint64_t lastWriteTime = 0;
    std::int64_t size = 0;
};

// A Linux time (seconds and nanoseconds since 1970) as a FILETIME.
std::uint64_t FileTimeOf(std::int64_t seconds, std::int64_t nanoseconds);

// False when the file cannot be opened for reading.
bool GetFileInfo(const std::u16string& path, FileInfo& info);

struct ChecksumRange {
    std::u16string path;
    std::int64_t length = -1; // -1: to the end of the file
    std::int64_t start = 0;
};

// The upload service's checksum of the range (see upload/checksum.h). Raises
// Quillon::FileNotFoundException when the file cannot be opened,
// Quillon::IOException when it cannot be read, and
// Quillon::KessaroFileAccessWhileReadingException when reading a file of at
// least the tail size fails.
std::u16string ComputeFileChecksum(const ChecksumRange& range);

// The fields of a queued file that its checksum refresh keeps current.
struct FileChecksumState {
    std::u16string checksum;
    std::uint64_t lastWriteTime = 0;
    std::int64_t fileSize = 0;
    std::uint32_t flags = 0;
};

// Recomputes the checksum unless the cached one is still valid: same size and
// same last-write time. Any change of the time counts, backwards too: files
// restored with older times must be uploaded again. Raises as
// ComputeFileChecksum; the state is unchanged when it raises.
void RefreshFileChecksum(const std::u16string& path, FileChecksumState& entry, bool force);

// Writes "Message: " and the text to the crawler log.
void LogMessage(std::u16string_view text);

// Nothing waits in a message queue of the crawler here; kept for its callers.
void PumpMessages();

} // namespace tvn::crawler
