#pragma once

// Reading zip archives (the downloaded update) and unpacking their entries
// into a folder. An entry whose name would lead outside that folder (a "..",
// an absolute name, a drive letter) or that is a symbolic link is refused:
// what is unpacked here is later started.

#include <string>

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
    // form). A folder entry creates the folder. 0 or CodeUnzipFailed.
    int ExtractEntry(int index, std::u16string& extracted);

private:
    int GoTo(int index);

    void* cArchive = nullptr;
    // The entry minizip stands on; -1 for none known.
    int cCurrent = -1;
    std::u16string cBase;
};

// Is a name from an archive or a store, taken relative to a folder, sure to
// stay inside it? Both "/" and "\" separate; empty parts and "." are allowed,
// "..", a leading separator and a drive letter are not.
bool IsContainedRelativeName(const std::u16string& name);

class AutoUpdate_v1_6 {
public:
    // Unpacks every entry of the archive into `target` (a folder, with or
    // without a trailing separator); `target` then holds the path of the last
    // unpacked file. The first failure is returned (CodeUnzipFailed), and no
    // later entry is unpacked; an archive holding no file fails too.
    static int UnzipDownloadedFile(const std::u16string& archive, std::u16string& target);
};
