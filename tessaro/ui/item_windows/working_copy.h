#pragma once

// The working copy of a stored file: where it goes inside the profile's Temp
// folder, whether it changed since it was written, and which files are
// programs that must not be opened without asking.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// The folder and the last component of the stored name, characters a file
// name cannot hold replaced by "_"; never outside the folder ("..", "." and
// an empty name become "_").
std::filesystem::path WorkingCopyPath(const std::filesystem::path& tempFolder, const std::u16string& storedName);

// WorkingCopyPath, numbered " (2)", " (3)" ... before the extension while
// something (a file, a folder, a link) already stands there: a copy never
// writes through a link or over another window's copy.
std::filesystem::path FreeWorkingCopyPath(const std::filesystem::path& tempFolder, const std::u16string& storedName);

struct CopyStamp {
    std::int64_t writeTime = 0; // nanoseconds of the last write
    std::uint64_t size = 0;
    bool operator==(const CopyStamp&) const = default;
};
// The copy's write time and size; nothing when it cannot be read or is no
// regular file (a link included).
std::optional<CopyStamp> ReadCopyStamp(const std::filesystem::path& path);
// Changed: its write time or size differs from those recorded after writing it.
bool CopyChanged(const CopyStamp& recorded, const CopyStamp& now);
// True while another program holds the file open (it is listed among the
// open files of a running process).
bool IsOpenElsewhere(const std::filesystem::path& path);
// A desktop entry, a script or a file with an execute bit: opening it runs it.
bool IsExecutableType(const std::filesystem::path& path);
// Opens the file with its program (or its folder when that fails); a program or
// script only after the user said Yes. True when it was handed to the desktop;
// when neither it nor its folder opens, the user is told where the copy is.
bool OpenWorkingFile(const std::filesystem::path& path);
