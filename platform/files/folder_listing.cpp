#include "platform/files/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace platform {

namespace {

// Large batches: a folder of 1,000 entries comes in one or two system calls.
constexpr std::size_t kBatchBytes = 64 * 1024;

struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// The batch buffer of the last listing this thread closed: a walk opens one listing per
// folder, and a fresh 64 KiB block each time makes the allocator sweep up its small blocks.
// Plain values, so that a listing closed after the thread's keeper has gone (one held by
// a static object, say) finds them still usable and frees its own buffer.
thread_local char* spareBuffer = nullptr;
thread_local bool spareKeeperGone = false;

struct SpareKeeper {
    ~SpareKeeper() {
        delete[] spareBuffer;
        spareBuffer = nullptr;
        spareKeeperGone = true;
    }
};
thread_local SpareKeeper spareKeeper;

void KeepSpare(std::unique_ptr<char[]> buffer) {
    if (!buffer || spareKeeperGone || spareBuffer != nullptr)
        return;
    static_cast<void>(&spareKeeper); // made on first use, to free the spare when the thread ends
    spareBuffer = buffer.release();
}

std::unique_ptr<char[]> TakeSpare() {
    return std::unique_ptr<char[]>(std::exchange(spareBuffer, nullptr));
}

ListingTestSeam testSeam;

// The first eight bytes of a name as one number in byte order, zeros after a shorter name
// (a name holds no zero byte): names that differ there compare as these numbers do.
std::uint64_t LeadingBytes(std::string_view name) {
    std::uint64_t key = 0;
    std::memcpy(&key, name.data(), std::min<std::size_t>(name.size(), sizeof key));
    if constexpr (std::endian::native == std::endian::little)
        key = __builtin_bswap64(key);
    return key;
}

bool IsDotName(const char* name) {
    return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
}

EntryType TypeOfMode(mode_t mode) {
    if (S_ISREG(mode))
        return EntryType::File;
    if (S_ISDIR(mode))
        return EntryType::Folder;
    if (S_ISLNK(mode))
        return EntryType::Link;
    return EntryType::Other;
}

int OpenFolderAt(int parent, const char* name, int extraFlags) {
    int descriptor = -1;
    do {
        descriptor = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | extraFlags);
    } while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

} // namespace

FolderListing::FolderListing(const std::filesystem::path& folder) : FolderListing(folder, true) {}

FolderListing::FolderListing(const std::filesystem::path& folder, bool followLink) {
    descriptor_ = OpenFolderAt(AT_FDCWD, folder.empty() ? "." : folder.c_str(),
                               followLink ? 0 : O_NOFOLLOW);
    if (descriptor_ < 0)
        error_ = errno;
}

FolderListing::FolderListing(const FolderListing& parent, std::string_view name) {
    const std::string terminated(name);
    descriptor_ = parent.descriptor_ < 0
                      ? -1
                      : OpenFolderAt(parent.descriptor_, terminated.c_str(), O_NOFOLLOW);
    if (descriptor_ < 0)
        error_ = parent.descriptor_ < 0 ? EBADF : errno;
}

FolderListing::FolderListing(int parent, const char* name) {
    descriptor_ = OpenFolderAt(parent, name, O_NOFOLLOW);
    if (descriptor_ < 0)
        error_ = errno;
}

FolderListing::FolderListing(FolderListing&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), error_(other.error_),
      buffer_(std::move(other.buffer_)), filled_(other.filled_), offset_(other.offset_) {}

FolderListing& FolderListing::operator=(FolderListing&& other) noexcept {
    if (this != &other) {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        descriptor_ = std::exchange(other.descriptor_, -1);
        error_ = other.error_;
        buffer_ = std::move(other.buffer_);
        filled_ = other.filled_;
        offset_ = other.offset_;
    }
    return *this;
}

FolderListing::~FolderListing() {
    if (descriptor_ >= 0)
        ::close(descriptor_);
    KeepSpare(std::move(buffer_));
}

bool FolderListing::Fill() {
    if (!buffer_)
        buffer_ = spareBuffer != nullptr ? TakeSpare()
                                         : std::make_unique_for_overwrite<char[]>(kBatchBytes);
    long count = -1;
    do {
        count = ::syscall(SYS_getdents64, descriptor_, buffer_.get(), kBatchBytes);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
        error_ = errno;
        return false;
    }
    filled_ = static_cast<std::size_t>(count);
    offset_ = 0;
    return count > 0;
}

bool FolderListing::Next(ListedEntry& entry) {
    if (descriptor_ < 0)
        return false;
    for (;;) {
        if (offset_ >= filled_ && !Fill())
            return false;
        const auto* record = reinterpret_cast<const LinuxDirent64*>(buffer_.get() + offset_);
        offset_ += record->d_reclen;
        if (IsDotName(record->d_name))
            continue;
        entry.name = std::string_view(record->d_name);
        entry.inode = record->d_ino;
        switch (testSeam.unknownTypes ? static_cast<unsigned char>(DT_UNKNOWN) : record->d_type) {
        case DT_REG:
            entry.type = EntryType::File;
            break;
        case DT_DIR:
            entry.type = EntryType::Folder;
            break;
        case DT_LNK:
            entry.type = EntryType::Link;
            break;
        case DT_UNKNOWN:
            // Some file systems keep no type in the folder: ask the entry itself.
            if (!ReadUnknownType(record->d_name, entry.type))
                continue;
            break;
        default:
            entry.type = EntryType::Other;
        }
        return true;
    }
}

bool FolderListing::ReadUnknownType(const char* name, EntryType& type) {
    struct statx status {};
    if (EntryStatus(descriptor_, name, status, STATX_TYPE)) {
        type = TypeOfMode(status.stx_mode);
        return true;
    }
    // Gone since the listing, it is rightly left out. Otherwise the entry is there and
    // unknown: the listing must not pass as whole, or a sync would take it for deleted.
    if (errno != ENOENT && error_ == 0)
        error_ = errno;
    return false;
}

bool FolderListing::Status(const char* name, struct statx& status, unsigned fields,
                           bool followLink) const {
    if (descriptor_ < 0) {
        errno = EBADF;
        return false;
    }
    return EntryStatus(descriptor_, name, status, fields, followLink);
}

void FolderListing::ReleaseBuffer() {
    KeepSpare(std::move(buffer_));
    filled_ = 0;
    offset_ = 0;
}

bool EntryStatus(int folder, const char* name, struct statx& status, unsigned fields,
                 bool followLink) {
    const int flags = followLink ? 0 : AT_SYMLINK_NOFOLLOW;
    if (testSeam.status != nullptr)
        return testSeam.status(folder, name, flags, fields, &status) == 0;
    return ::statx(folder, name, flags, fields, &status) == 0;
}

void SetListingTestSeam(const ListingTestSeam& seam) {
    testSeam = seam;
}

std::optional<std::vector<NamedEntry>> ListFolderSorted(const std::filesystem::path& folder,
                                                        bool followLink) {
    FolderListing listing(folder, followLink);
    return ListFolderSorted(listing);
}

std::optional<std::vector<NamedEntry>> ListFolderSorted(FolderListing& listing) {
    if (!listing.IsOpen()) {
        errno = listing.Error();
        return std::nullopt;
    }
    std::vector<NamedEntry> entries;
    ListedEntry entry;
    while (listing.Next(entry))
        entries.push_back({std::string(entry.name), entry.type});
    if (listing.Error() != 0) {
        errno = listing.Error();
        return std::nullopt;
    }
    // Sorted as small keys, the entries moved once: a folder of many files would otherwise
    // move names about at every step, and compare them through the library each time.
    struct SortKey {
        std::uint64_t leading;
        std::uint32_t at;
    };
    std::vector<SortKey> keys(entries.size());
    for (std::size_t at = 0; at < entries.size(); ++at)
        keys[at] = {LeadingBytes(entries[at].name), static_cast<std::uint32_t>(at)};
    std::sort(keys.begin(), keys.end(), [&entries](const SortKey& a, const SortKey& b) {
        if (a.leading != b.leading)
            return a.leading < b.leading;
        return entries[a.at].name < entries[b.at].name;
    });
    std::vector<NamedEntry> sorted;
    sorted.reserve(entries.size());
    for (const SortKey& key : keys)
        sorted.push_back(std::move(entries[key.at]));
    return sorted;
}

} // namespace platform
