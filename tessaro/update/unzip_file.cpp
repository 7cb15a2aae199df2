/*
 * Unpacks a zip archive below a base folder and hands back the path of the last file it placed.
 * UnzipDownloadedFile drives the work: it opens the archive, checks the entry count, extracts the
 * entries in order and flushes the placed files once at the end. The reading position inside the
 * archive is shared state: GoTo moves it and records it in cCurrent, and the name and extraction
 * steps then read the entry it stands on. The unpacked bytes add up over the entries, so the byte
 * limit covers their sum and not each one alone.
 */
#include "tessaro/update/unzip_file.h"

#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/update/ansi_text.h"

#include <unzip.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <limits>
#include <vector>

namespace fs = std::filesystem;

namespace {

// "Version made by" high byte of archives written on Unix: the external
// attributes then carry the file mode in their high 16 bits.
constexpr unsigned long MadeOnUnix = 3;
// The general purpose flag bit of names coded in UTF-8.
constexpr unsigned long NameIsUtf8 = 0x800;

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

std::atomic<int>& EntryLimit() {
    // Built at first use, so the limit can be set or read even while other static objects are
    // being initialised.
    static std::atomic<int> entries{DefaultUnzipEntryLimit};
    return entries;
}

std::atomic<std::uint64_t>& ByteLimit() {
    static std::atomic<std::uint64_t> bytes{DefaultUnzipByteLimit};
    return bytes;
}

} // namespace

void SetUnzipLimits(int entries, std::uint64_t bytes) {
    EntryLimit() = entries;
    ByteLimit() = bytes;
}

int UnzipEntryLimit() { return EntryLimit().load(); }

std::uint64_t UnzipByteLimit() { return ByteLimit().load(); }

void ApplyUnzipSettings(IOptionTolvane& options) {
    const std::int32_t entries = PositiveOption(options, u"UPDATE_UNZIP_MAX_ENTRIES");
    const std::int32_t megabytes = PositiveOption(options, u"UPDATE_UNZIP_MAX_MB");
    // A value of zero or below selects the default. The megabytes are widened before the shift:
    // 4096 gives 4294967296 bytes, which no longer fits 32 bits.
    SetUnzipLimits(entries > 0 ? entries : DefaultUnzipEntryLimit,
                   megabytes > 0 ? std::uint64_t(megabytes) << 20 : DefaultUnzipByteLimit);
}

// Judges the text of the name alone. Links already standing on disk are checked separately by
// ExtractEntry.
bool IsContainedRelativeName(const std::u16string& name) {
    if (name.empty() || IsSeparator(name.front()))
        return false;
    // Refuses a drive prefix such as "C:".
    if (name.size() >= 2 && name[1] == u':')
        return false;
    std::size_t start = 0;
    // Walks the parts between separators: "a/../b" yields "a", then "..", and is refused, while
    // "a..b" is a single part and passes. The comparison includes the size itself so that the
    // empty part after a closing separator ends the walk normally.
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !IsSeparator(name[end]))
            ++end;
        if (name.compare(start, end - start, u"..") == 0)
            return false;
        // A null character would end the path early in a system call, so the name checked would
        // differ from the one used. When there is none, find returns npos, which is never below
        // end.
        if (name.find(u'\0', start) < end)
            return false;
        start = end + 1;
    }
    return true;
}

CUnzipFile::~CUnzipFile() { Close(); }

int CUnzipFile::Open(const std::u16string& archive) {
    // Releases an archive opened earlier, so one object can open several in turn.
    Close();
    const std::string path = platform::ToLinuxPath(archive).string();
    cArchive = unzOpen64(path.c_str());
    // -1 means the position is unknown, which makes GoTo start from the first entry.
    cCurrent = -1;
    return cArchive ? 0 : CodeUnzipFailed;
}

void CUnzipFile::Close() {
    if (cArchive)
        unzClose(static_cast<unzFile>(cArchive));
    // Cleared so that a second Close, such as the destructor's, does nothing.
    cArchive = nullptr;
}

int CUnzipFile::GetEntryCount(int& count) {
    count = 0;
    unz_global_info64 info{};
    if (!cArchive || unzGetGlobalInfo64(static_cast<unzFile>(cArchive), &info) != UNZ_OK)
        return CodeUnzipFailed;
    // A count beyond an int would wrap to none or a negative one: nothing unpacked, reported done.
    if (info.number_entry > static_cast<ZPOS64_T>(std::numeric_limits<int>::max()))
        return CodeUnzipFailed;
    count = static_cast<int>(info.number_entry);
    return 0;
}

int CUnzipFile::GoTo(int index) {
    if (!cArchive || index < 0)
        return CodeUnzipFailed;
    unzFile archive = static_cast<unzFile>(cArchive);
    // Entries are mostly visited in order: one step from the current one, not a walk from
    // the first (an archive of many entries would take quadratic time).
    if (cCurrent < 0 || index < cCurrent) {
        // Going from entry 4 to 2 rewinds here and then takes two steps, as the library only steps
        // forward.
        if (unzGoToFirstFile(archive) != UNZ_OK)
            return CodeUnzipFailed;
        cCurrent = 0;
    }
    for (; cCurrent < index; ++cCurrent)
        if (unzGoToNextFile(archive) != UNZ_OK) {
            // After a failed step the position is unknown, so the next call starts over. An index
            // past the last entry ends here too.
            cCurrent = -1;
            return CodeUnzipFailed;
        }
    return 0;
}

namespace {

struct EntryInfo {
    std::u16string name;
    unz_file_info64 info{};
};

int ReadEntryInfo(unzFile archive, EntryInfo& entry) {
    // The format stores a name's length in 16 bits, so the longest name and its terminator fit.
    std::vector<char> name(65536);
    if (unzGetCurrentFileInfo64(archive, &entry.info, name.data(), name.size(), nullptr, 0, nullptr, 0) !=
        UNZ_OK)
        return CodeUnzipFailed;
    // Built from the declared length and not up to the first null character, so that
    // IsContainedRelativeName sees an embedded one. The cap keeps the length inside the buffer.
    const std::string narrow(name.data(), std::min<std::size_t>(entry.info.size_filename, name.size() - 1));
    entry.name = (entry.info.flag & NameIsUtf8) ? platform::Utf8ToUtf16(narrow) : update_detail::FromAnsi(narrow);
    return 0;
}

} // namespace

int CUnzipFile::GetEntryName(int index, std::u16string& name) {
    name.clear();
    EntryInfo entry;
    if (const int moved = GoTo(index); moved != 0)
        return moved;
    if (const int read = ReadEntryInfo(static_cast<unzFile>(cArchive), entry); read != 0)
        return read;
    name = entry.name;
    return 0;
}

int CUnzipFile::ExtractEntry(int index, std::u16string& extracted) {
    EntryInfo entry;
    if (const int moved = GoTo(index); moved != 0)
        return moved;
    unzFile archive = static_cast<unzFile>(cArchive);
    if (const int read = ReadEntryInfo(archive, entry); read != 0)
        return read;
    if (!IsContainedRelativeName(entry.name)) {
        TraceWrite(10, u"CUnzipFile::ExtractEntry refused <%s>", entry.name);
        return CodeUnzipFailed;
    }
    // With a version of 0x031E the high byte is 3, and attributes of 0x81ED0000 give mode 0100755,
    // a regular file. For other systems the mode is 0, so the link and folder tests on it fail and
    // the default permissions apply.
    const unsigned long unixMode = (entry.info.version >> 8) == MadeOnUnix ? entry.info.external_fa >> 16 : 0;
    if (S_ISLNK(unixMode)) {
        TraceWrite(10, u"CUnzipFile::ExtractEntry refused link <%s>", entry.name);
        return CodeUnzipFailed;
    }
    std::u16string relative = entry.name;
    for (char16_t& c : relative)
        if (c == u'\\')
            c = u'/';
    const fs::path base = platform::ToLinuxPath(cBase);
    const fs::path target = (base / platform::ToLinuxPath(relative)).lexically_normal();
    // The name is known not to be empty here, as IsContainedRelativeName has refused that, so
    // back() is valid.
    const bool folder = relative.back() == u'/' || S_ISDIR(unixMode);
    // A link standing on the way (placed there by someone else) is not followed out of the
    // base: checked before any folder is made.
    std::error_code error;
    // weakly_canonical resolves the links in the part of the path that exists and keeps the rest
    // as text, so it works before the folders are made.
    const fs::path canonicalBase = fs::weakly_canonical(base, error);
    const fs::path resolved = error ? fs::path() : fs::weakly_canonical(folder ? target : target.parent_path(), error);
    // With the base at /b, a resolved /b/x gives "x" and the base itself gives ".", while /c gives
    // "../c" and is refused by its first part.
    const fs::path inside = resolved.lexically_relative(canonicalBase);
    if (error || inside.empty() || *inside.begin() == "..") {
        TraceWrite(10, u"CUnzipFile::ExtractEntry refused <%s> through a link", entry.name);
        return CodeUnzipFailed;
    }
    if (folder) {
        fs::create_directories(target, error);
        if (error)
            return CodeUnzipFailed;
        extracted = platform::ToWindowsPath(target);
        return 0;
    }
    fs::create_directories(target.parent_path(), error);
    if (error)
        return CodeUnzipFailed;
    // Drops write permission for group and others, and any set-user-id bit: 0777 becomes 0755 and
    // 0664 becomes 0644.
    const mode_t mode = (unixMode & 0777) ? static_cast<mode_t>(unixMode & 0755) : 0644;
    platform::ReplacingFile file(target, mode);
    // The entry is opened last, so when an earlier condition fails there is no open entry left to
    // close.
    if (!file.valid() || !file.SetPermissions(mode) || unzOpenCurrentFile(archive) != UNZ_OK)
        return CodeUnzipFailed;
    std::vector<char> buffer(1 << 16);
    int result = 0;
    const std::uint64_t limit = UnzipByteLimit();
    for (;;) {
        const int got = unzReadCurrentFile(archive, buffer.data(), static_cast<unsigned>(buffer.size()));
        if (got == 0)
            break;
        // The sizes an archive declares may lie: the bytes that come out count.
        if (got > 0 && (cUnpacked += static_cast<std::uint64_t>(got)) > limit) {
            TraceWrite(10, u"CUnzipFile::ExtractEntry refused <%s>: the archive unpacks too much", entry.name);
            result = CodeUnzipFailed;
            break;
        }
        if (got < 0 || file.Write(buffer.data(), static_cast<std::size_t>(got)) != static_cast<std::size_t>(got)) {
            result = CodeUnzipFailed;
            break;
        }
    }
    // A damaged entry fails its checksum here.
    if (unzCloseCurrentFile(archive) != UNZ_OK)
        result = CodeUnzipFailed;
    // Runs after the checksum result is known, so a damaged or oversized entry is not committed.
    // The flush is left to FlushExtracted.
    if (result == 0 && file.CommitUnflushed() != platform::ReplacingFile::Outcome::Done)
        result = CodeUnzipFailed;
    if (result == 0) {
        cPlaced.push_back(target);
        extracted = platform::ToWindowsPath(target);
    }
    return result;
}

int CUnzipFile::FlushExtracted() {
    if (cPlaced.empty())
        return 0;
    if (!platform::FlushPlacedFiles(cPlaced))
        return CodeUnzipFailed;
    // Reached only after a successful flush. On failure the list stays, and another call covers
    // the same files again.
    cPlaced.clear();
    return 0;
}

// The target goes in as the folder to unpack into and comes out as the last file extracted. It may
// already have changed when a later entry fails, so it counts only with a result of 0.
int AutoUpdate_v1_6::UnzipDownloadedFile(const std::u16string& archive, std::u16string& target) {
    TraceWrite(20, u"UnzipFile IN");
    CUnzipFile zip;
    if (zip.Open(archive) != 0)
        return CodeUnzipFailed;
    int count = 0;
    int result = zip.GetEntryCount(count);
    // Checked before the first extraction, so an archive with too many entries leaves nothing on
    // disk.
    if (result == 0 && count > UnzipEntryLimit()) {
        TraceWrite(10, u"AutoUpdate_v1_6::UnzipDownloadedFile() refused: %d entries", count);
        result = CodeUnzipFailed;
    }
    // Every entry goes below the folder first given.
    if (!target.empty())
        zip.SetExtractionBase(target);
    // The target is started afterwards: it names a file, never a folder entry.
    bool fileUnpacked = false;
    // Stops at the first entry that fails; files placed before it stay where they are.
    for (int index = 0; index < count && result == 0; ++index) {
        std::u16string name;
        zip.GetEntryName(index, name);
        TraceWrite(20, u"AutoUpdate_v1_6::UnzipDownloadedFile() lName: <%s>", name);
        std::u16string extracted;
        result = zip.ExtractEntry(index, extracted);
        std::error_code error;
        // Folder entries also return a path, but they fail this test and leave the target alone.
        if (result == 0 && fs::is_regular_file(platform::ToLinuxPath(extracted), error)) {
            target = extracted;
            fileUnpacked = true;
        }
    }
    // An archive that is empty or holds only folders counts as failed, since there is no file to
    // name.
    if (result == 0 && !fileUnpacked)
        result = CodeUnzipFailed;
    // One flush for the whole archive, before its program may be started.
    if (result == 0)
        result = zip.FlushExtracted();
    zip.Close();
    TraceWrite(20, u"UnzipFile OUT");
    return result;
}
