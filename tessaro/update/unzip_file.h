#pragma once

// Reading zip archives (the downloaded update) and unpacking their entries
// into a folder. An entry whose name would lead outside that folder (a "..",
// an absolute name, a drive letter) or that is a symbolic link is refused:
// what is unpacked here is later started.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class IOptionTolvane;

// The archive cannot be opened, or an entry cannot be unpacked safely.
inline constexpr int CodeUnzipFailed = 0x100A2;

class CUnzipFile {
public:
    CUnzipFile() = default;
    ~CUnzipFile();
    CUnzipFile(const CUnzipFile&) = delete;
    CUnzipFile& operator=(const CUnzipFile&) = delete;

    // The path is a Windows or a Linux path; 0 or CodeUnzipFailed.
    int Open(const std::u16string& archive);
    void Close();
    bool IsOpen() const { return cArchive != nullptr; }

    // 0, or CodeUnzipFailed when nothing is open.
    int GetEntryCount(int& count);
    // The entry's name as stored (UTF-8 read as such, else the archive's code page).
    int GetEntryName(int index, std::u16string& name);
    // The folder entries are unpacked into.
    void SetExtractionBase(const std::u16string& folder) { cBase = folder; }
    // Unpacks the entry below the extraction base, replacing a file of that
    // name only once the entry is complete; `extracted` gets its path (Windows
    // form). A folder entry creates the folder. 0 or CodeUnzipFailed; also when
    // the entry would take the bytes unpacked by this object past the total
    // limit. The file is placed without a flush: FlushExtracted puts every
    // placed file on disk at once before anything relies on them.
    int ExtractEntry(int index, std::u16string& extracted);
    // 0, or CodeUnzipFailed when a file placed so far could not be flushed.
    int FlushExtracted();

private:
    int GoTo(int index);

    void* cArchive = nullptr;
    // The entry minizip stands on; -1 for none known.
    int cCurrent = -1;
    std::u16string cBase;
    std::uint64_t cUnpacked = 0;
    std::vector<std::filesystem::path> cPlaced;
};

// Is a name from an archive or a store, taken relative to a folder, sure to
// stay inside it? Both "/" and "\" separate; empty parts and "." are allowed,
// "..", a leading separator and a drive letter are not.
bool IsContainedRelativeName(const std::u16string& name);

// What an update archive may hold, beyond which it is refused before anything
// runs from it: entries and unpacked bytes. Far above any real update, so that
// only an archive made to fill the disk or the time meets them.
inline constexpr int DefaultUnzipEntryLimit = 10'000;
inline constexpr std::uint64_t DefaultUnzipByteLimit = std::uint64_t{2} << 30;
void SetUnzipLimits(int entries, std::uint64_t bytes);
int UnzipEntryLimit();
std::uint64_t UnzipByteLimit();
// The limits as the program's option file sets them ("UPDATE_UNZIP_MAX_ENTRIES",
// "UPDATE_UNZIP_MAX_MB"); a value missing, zero or negative leaves the default.
void ApplyUnzipSettings(IOptionTolvane& options);

class AutoUpdate_v1_6 {
public:
    // Unpacks every entry of the archive into `target` (a folder, with or
    // without a trailing separator); `target` then holds the path of the last
    // unpacked file. The first failure is returned (CodeUnzipFailed), and no
    // later entry is unpacked; an archive holding no file fails too, as does
    // one beyond the limits. Success is answered only once every unpacked file
    // is on disk.
    static int UnzipDownloadedFile(const std::u16string& archive, std::u16string& target);
};
