#pragma once

// The one way the project lists a folder on disk, for every walker of both
// stacks. A folder is opened once; its entries come from the kernel in large
// getdents64 batches with the type the file system keeps, so a walk needs no
// stat for an entry whose type it knows, and attributes are read relative to
// the open folder (statx on its descriptor), never through the whole path again.
//
// Names are the bytes on disk; platform/text/file_names.h turns them into
// Windows names and back. A subfolder is opened through its parent's
// descriptor and never through a link, so a walk never leaves its root.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class EntryType : unsigned char { File, Folder, Link, Other };

struct ListedEntry {
    // Points into the listing's buffer: valid until the next call to Next. NUL-terminated.
    std::string_view name;
    EntryType type = EntryType::Other;
    ino_t inode = 0;
};

class FolderListing {
public:
    // Opens `folder` (a link there leads to what it names: it was chosen as a root).
    explicit FolderListing(const std::filesystem::path& folder);
    // As above; without `followLink` a link as the last component is refused.
    FolderListing(const std::filesystem::path& folder, bool followLink);
    // Opens the subfolder `name` of an open folder; a link there is not followed.
    FolderListing(const FolderListing& parent, std::string_view name);
    FolderListing(FolderListing&& other) noexcept;
    FolderListing& operator=(FolderListing&& other) noexcept;
    ~FolderListing();

    bool IsOpen() const { return descriptor_ >= 0; }
    // The errno of the failed open or read, 0 without one.
    int Error() const { return error_; }
    int Descriptor() const { return descriptor_; }

    // The next entry but "." and ".."; false at the end and on a failed read (Error tells).
    // On a file system that keeps no entry types, an entry whose kind cannot be read is
    // not given, and the listing goes on but ends with that error: it is not whole.
    bool Next(ListedEntry& entry);

    // The status of an entry of this folder; a link is followed only when asked.
    bool Status(const char* name, struct statx& status, unsigned fields,
                bool followLink = false) const;

    // Gives the batch buffer back once the entries are read: the folder stays open, to
    // open its subfolders through it.
    void ReleaseBuffer();

private:
    friend class FolderReadAhead;
    // Opens the subfolder `name` of the open folder `parent`; a link there is not followed.
    FolderListing(int parent, const char* name);

    bool Fill();
    bool ReadUnknownType(const char* name, EntryType& type);

    int descriptor_ = -1;
    int error_ = 0;
    std::unique_ptr<char[]> buffer_;
    std::size_t filled_ = 0;
    std::size_t offset_ = 0;
};

// The status of `name` in `folder` (a descriptor or AT_FDCWD); false with errno set.
bool EntryStatus(int folder, const char* name, struct statx& status, unsigned fields,
                 bool followLink = false);

// For tests: a file system that keeps no entry types, and status reads that fail. Set
// while no other thread lists; a default seam is the system's.
struct ListingTestSeam {
    bool unknownTypes = false;
    int (*status)(int folder, const char* name, int flags, unsigned fields,
                  struct statx* status) = nullptr;
};
void SetListingTestSeam(const ListingTestSeam& seam);

struct NamedEntry {
    std::string name;
    EntryType type = EntryType::Other;
};

// Every entry of a folder in byte order of the names (every walk of the same folder goes
// the same way); nothing when it cannot be listed, errno then tells why. Without
// `followLink` a link as the last component is refused.
std::optional<std::vector<NamedEntry>> ListFolderSorted(const std::filesystem::path& folder,
                                                        bool followLink = true);
// The same for a folder already open, read from where its listing stands.
std::optional<std::vector<NamedEntry>> ListFolderSorted(FolderListing& listing);

} // namespace platform
