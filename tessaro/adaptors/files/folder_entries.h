#pragma once

// The file system as the folder-tree sources see it: the entries of a folder
// with their Windows attribute bits, size and times, looked up by Windows
// paths ("E:\dir") or Linux paths, converted where they meet the disk.
//
// Times are seconds since 1970 in 64 bits. The creation time is the file
// system's birth time where it keeps one, else the last status change.
// Attribute bits: real on FAT volumes, else made up from the mode (read-only
// without write permission, hidden for a leading dot, archive for files).

#include "platform/win32/types.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {
class StatusReaders;
}

namespace tvnDB {

inline constexpr DWORD kAttributeReadOnly = 0x01;
inline constexpr DWORD kAttributeHidden = 0x02;
inline constexpr DWORD kAttributeDirectory = 0x10;
inline constexpr DWORD kAttributeArchive = 0x20;
inline constexpr DWORD kAttributeNormal = 0x80;

// Which folder a listing met, so that a walk going into it later can tell it is still
// that folder and not a link put in its place meanwhile.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

struct FolderEntry {
    std::u16string name;
    FolderIdentity identity;
    DWORD attributes = 0;
    std::uint64_t size = 0;
    std::int64_t created = 0;
    std::int64_t accessed = 0;
    std::int64_t written = 0;
    // A link to a file, shown as that file: whether it may be followed is the
    // caller's to say (LinkLeadsInside).
    bool linked = false;

    bool IsFolder() const { return (attributes & kAttributeDirectory) != 0; }
};

std::filesystem::path OnDisk(std::u16string_view path);

// Calls visit for every entry but "." and ".." in the order the file system
// gives them, until visit answers false. A link to a file is that file,
// marked linked; a link to anything else is left out, so that a walk never
// leaves the tree it was given. Names that are not UTF-8 or that hold a "\" come through the
// platform's reversible names (platform/text/file_names.h).
// Without files, only the folders are visited (and no file is looked at).
// With counts, the same listing counts the entries as CountFolderEntries does, when
// visit never stops it. With expected, the folder must be the one a listing met there:
// a link or another folder put in its place is not listed. With readers, the entries'
// statuses are read on the walk's threads, ahead of the visits and in the same order.
// False when the folder cannot be listed.
// With ahead and next (the folder the caller lists next if this one holds no folder),
// next's first names are read while the status threads read this folder's statuses, and the
// listing of next made through the same ahead takes them while next is as it was when they
// were read (the same folder there, no name made, removed or renamed in it since): a walk
// of many large folders would otherwise leave those threads idle while it reads each
// folder's names. With readers too, the statuses of those names are given to the threads
// then, to be read once this folder's are: the readers must outlive what ahead holds.
struct FolderCounts {
    int files = 0;
    int folders = 0;
};
struct NextFolder {
    std::u16string_view path;
    const FolderIdentity* expected = nullptr;
};
class ListingAhead;
// visit may take the entry's name: each entry's is made afresh.
bool ListFolder(std::u16string_view folderPath,
                const std::function<bool(FolderEntry&)>& visit, bool withFiles = true,
                FolderCounts* counts = nullptr, const FolderIdentity* expected = nullptr,
                platform::StatusReaders* readers = nullptr, ListingAhead* ahead = nullptr,
                const NextFolder* next = nullptr);

// The names of one folder read ahead by a listing, for the listing of that folder.
class ListingAhead {
public:
    ListingAhead();
    ~ListingAhead();
    ListingAhead(const ListingAhead&) = delete;
    ListingAhead& operator=(const ListingAhead&) = delete;
    // Closes the folder read ahead, if any.
    void Drop();

    struct Held;
    std::unique_ptr<Held> held;
};

// The status readers of one walk: the outermost listing call of a source makes them
// (`current` is the source's), the calls within it share them, and their threads end
// when it returns.
// The walk's names read ahead (ahead, when given) are dropped when it returns.
class WalkStatusReaders {
public:
    explicit WalkStatusReaders(platform::StatusReaders*& current, ListingAhead* ahead = nullptr);
    ~WalkStatusReaders();
    WalkStatusReaders(const WalkStatusReaders&) = delete;
    WalkStatusReaders& operator=(const WalkStatusReaders&) = delete;

private:
    platform::StatusReaders*& current_;
    std::unique_ptr<platform::StatusReaders> own_;
    ListingAhead* ahead_;
};

// The entry of a file or folder (a link as what it leads to); false when
// nothing is there.
bool LookUpEntry(std::u16string_view path, FolderEntry& entry);

// Whether the link named in the folder leads to a file below root, as the
// link's target resolves now: a link out of the chosen folders would put a
// file from elsewhere on the PC (a password file, say) into the store.
bool LinkLeadsInside(std::u16string_view root, std::u16string_view folderPath,
                     std::u16string_view name);
// False when the entry at path, a link or one named below root, resolves out of
// root: through itself or through a folder above it turned into a link.
bool EntryStaysInside(std::u16string_view root, std::u16string_view path, bool linked);

// Counts the folders and the other entries of a folder; false when it cannot be listed.
bool CountFolderEntries(std::u16string_view folderPath, int& files, int& folders);

// Writes access and modification times (64 bits: no year 2038 limit). The
// creation time cannot be set on Linux and is left as it is. False when the
// file is missing.
bool WriteEntryTimes(std::u16string_view path, std::int64_t accessed, std::int64_t written);

// The whole content of a regular file; false when it cannot be read. A file named
// below root, or a link, is read only when the file opened lies below root: no
// link on its way leads out.
bool ReadWholeFile(std::u16string_view root, std::u16string_view path, std::string& content);

// Whether path lies below root (or is root, when rootItself), by the file
// system's paths: ".." cannot climb out, nor can a linked folder below root.
// An empty root holds nothing.
bool IsPathWithin(const std::u16string& root, const std::u16string& path, bool rootItself);

// Whether both name the same place on disk.
bool SamePath(const std::u16string& first, const std::u16string& second);

// Renames without ever replacing what stands at the target.
bool MoveWithoutReplacing(const std::u16string& from, const std::u16string& to);

// A name that stays one entry of its folder: not empty, not "." or "..", no
// separator.
bool IsPlainEntryName(const std::u16string& name);

} // namespace tvnDB
