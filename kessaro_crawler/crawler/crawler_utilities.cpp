/*
 * Probes and checksums files for the crawler, compares and searches its wide text, and builds the
 * messages of its exceptions. File work takes one path: ReadOnlyFile converts the name and opens
 * it, ProbeOpenFile accepts the descriptor only for a regular file, and GetFileInfo reports the
 * result or ComputeFileChecksum uses it to settle the range to read. RefreshFileChecksum stands on
 * both and decides whether a stored checksum may stay. The text functions work on single UTF-16
 * units, and the lowered comparisons change only A to Z.
 */
#include "kessaro_crawler/crawler/crawler_utilities.h"

#include "kessaro_crawler/crawler/crawler_log.h"
#include "kessaro_crawler/upload/checksum.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstring>
#include <optional>

namespace tvn::crawler {

namespace {

// An open file, closed on every path. A FIFO put in a file's place must not
// hold the open until some writer comes.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::u16string& path)
        : descriptor_(open(platform::ToLinuxPath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
    ~ReadOnlyFile() {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    // A copy would close the same descriptor a second time, when the number may already belong to
    // another file.
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return descriptor_ >= 0; }
    int Descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

// The probe of an open file; none for what is not a regular file.
std::optional<FileInfo> ProbeOpenFile(int descriptor) {
    struct stat status {};
    // Asks the descriptor and not the path, so the answer belongs to the file that was opened even
    // if the name has since passed to another. Directories and FIFOs can be opened for reading too
    // and are refused here.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileInfo{FileTimeOf(status.st_mtim.tv_sec, status.st_mtim.tv_nsec),
                    static_cast<std::int64_t>(status.st_size)};
}

// As StringToLower lowers one unit.
char16_t LowerAscii(char16_t unit) {
    return unit >= u'A' && unit <= u'Z' ? static_cast<char16_t>(unit - u'A' + u'a') : unit;
}

// The caller must have checked that text is at least as long as lower. A letter A to Z in lower
// never matches, since the text's side is always lowered.
bool EqualsLowered(std::u16string_view text, std::u16string_view lower) {
    for (std::size_t at = 0; at < lower.size(); ++at) {
        if (LowerAscii(text[at]) != lower[at])
            return false;
    }
    return true;
}

} // namespace

bool StartsWithLowered(std::u16string_view text, std::u16string_view lower) {
    return text.size() >= lower.size() && EqualsLowered(text.substr(0, lower.size()), lower);
}

bool EndsWithLowered(std::u16string_view text, std::u16string_view lower) {
    // The length test must come first: for a shorter text the subtraction would wrap.
    return text.size() >= lower.size() && EqualsLowered(text.substr(text.size() - lower.size()), lower);
}

std::size_t FindAsciiUnit(std::u16string_view text, char16_t unit, std::size_t from) {
    // The unit's low byte comes first in memory: a hit at an odd byte is the high byte of
    // some other unit, and a hit whose unit differs is passed over.
    static_assert(std::endian::native == std::endian::little);
    const char* const bytes = reinterpret_cast<const char*>(text.data());
    const std::size_t length = text.size() * sizeof(char16_t);
    const auto low = static_cast<unsigned char>(unit);
    // Works in byte offsets. For the units 0x0061, 0x012E, 0x002E and a search for 0x2E the bytes
    // are 61 00 2E 01 2E 00: the hit at byte 2 belongs to 0x012E and is passed over, the one at
    // byte 4 gives index 2.
    for (std::size_t at = from * sizeof(char16_t); at < length;) {
        const void* hit = std::memchr(bytes + at, low, length - at);
        if (hit == nullptr)
            return std::u16string_view::npos;
        const auto offset = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes);
        if (offset % sizeof(char16_t) == 0 && text[offset / sizeof(char16_t)] == unit)
            return offset / sizeof(char16_t);
        // One byte on, not one unit: after a hit in a high byte, the next unit's low byte follows
        // directly.
        at = offset + 1;
    }
    return std::u16string_view::npos;
}

bool HoldsSeparatorPair(std::u16string_view path, std::size_t from) {
    // Unit by unit: a search for the pair as a text costs more than the check.
    for (std::size_t at = from; at + 1 < path.size(); ++at) {
        if (path[at] == u'\\' && path[at + 1] == u'\\')
            return true;
    }
    return false;
}

std::uint64_t FileTimeOf(std::int64_t seconds, std::int64_t nanoseconds) {
    // Seconds from 1601 (FILETIME's origin) to 1970.
    constexpr std::uint64_t FileTimeUnixOffset = 11'644'473'600ULL;
    // Times before 1970 come out right too: -1 wraps as unsigned and the addition wraps it back to
    // 11,644,473,599. A rest below 100 ns is dropped, so 199 ns counts as 1.
    return (static_cast<std::uint64_t>(seconds) + FileTimeUnixOffset) * 10'000'000ULL +
           static_cast<std::uint64_t>(nanoseconds) / 100;
}

QuillonException::QuillonException(const std::wostringstream& stream) {
    for (wchar_t character : stream.str()) {
        if (character < 0x10000) {
            message_ += static_cast<char16_t>(character);
            continue;
        }
        // A code point above 0xFFFF becomes a surrogate pair: U+1F600 leaves 0xF600, which gives
        // 0xD83D and 0xDE00.
        const auto above = static_cast<char32_t>(character) - 0x10000;
        message_ += static_cast<char16_t>(0xD800 + (above >> 10));
        message_ += static_cast<char16_t>(0xDC00 + (above & 0x3FF));
    }
}

// Returns the base type, so throwing the result of a chain begun on a derived exception throws a
// plain QuillonException. To keep the derived type, compose first and then throw the object
// itself.
QuillonException& QuillonException::operator<<(std::u16string_view text) {
    message_ += text;
    return *this;
}

QuillonException& QuillonException::operator<<(long long number) {
    for (char digit : std::to_string(number))
        message_ += static_cast<char16_t>(digit);
    return *this;
}

std::u16string GetExtension(std::u16string_view path) {
    const auto dot = path.rfind(u'.');
    const auto separator = path.rfind(u'\\');
    if (dot == std::u16string_view::npos)
        return std::u16string(path);
    // In "C:\dir.old\file" the last dot is at 6 and the last separator at 10, so the dot belongs
    // to a folder.
    if (separator != std::u16string_view::npos && dot < separator)
        return std::u16string(path);
    return std::u16string(path.substr(dot));
}

std::string ToAnsi(std::u16string_view text) { return platform::Utf16ToUtf8(text); }

// Also false for a directory, a FIFO or anything else that is not a regular file; info is written
// only on success.
bool GetFileInfo(const std::u16string& path, FileInfo& info) {
    const ReadOnlyFile file(path);
    if (!file.IsOpen())
        return false;
    const auto probe = ProbeOpenFile(file.Descriptor());
    if (!probe)
        return false;
    info = *probe;
    return true;
}

std::u16string ComputeFileChecksum(const ChecksumRange& range) {
    const ReadOnlyFile file(range.path);
    if (!file.IsOpen())
        throw Quillon::FileNotFoundException();
    // Size and content come from the same descriptor, so a file renamed into place meanwhile
    // cannot mix the two.
    const auto info = ProbeOpenFile(file.Descriptor());
    if (!info)
        throw Quillon::IOException();
    const std::int64_t length = range.length == -1 ? info->size - range.start : range.length;
    auto checksum = ComputeStreamChecksum(file.Descriptor(), info->size, range.start, length);
    if (checksum)
        return *std::move(checksum);
    // The length asked for chooses the exception, not the file's size.
    if (length >= ChecksumTailBytes)
        throw Quillon::KessaroFileAccessWhileReadingException();
    throw Quillon::IOException();
}

void RefreshFileChecksum(const std::u16string& path, FileChecksumState& entry, bool force) {
    FileInfo info;
    if (!GetFileInfo(path, info)) {
        // The probe fails alike for a missing file and for one that is not regular; a second open
        // tells them apart.
        if (!ReadOnlyFile(path).IsOpen())
            throw Quillon::FileNotFoundException();
        throw Quillon::IOException();
    }
    const bool unchanged = !entry.checksum.empty() && info.lastWriteTime == entry.lastWriteTime &&
                           info.size == entry.fileSize;
    if (!force && unchanged)
        return;
    // The probe was taken before this read. If the file changes in between, the older time and
    // size are stored and the next refresh sees a difference. A throw here leaves the entry
    // untouched, as nothing has been assigned yet.
    entry.checksum = ComputeFileChecksum(ChecksumRange{path, -1, 0});
    entry.fileSize = info.size;
    entry.lastWriteTime = info.lastWriteTime;
    // Clears this one bit and keeps the others: 0x07 becomes 0x05.
    entry.flags &= ~std::uint32_t{0x02};
}

void LogMessage(std::u16string_view text) { Log::Instance().Write(u"Message: " + std::u16string(text)); }

void PumpMessages() {}

} // namespace tvn::crawler
