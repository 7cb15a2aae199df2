#include "tessaro/adaptors/files/folder_entries.h"

#include "platform/places/places.h"
#include "platform/files/folder_listing.h"
#include "platform/files/folder_read_ahead.h"
#include "platform/files/status_readers.h"
#include "platform/text/file_names.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/toolbox/file_descriptor.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <linux/msdos_fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tvnDB {

namespace {

constexpr unsigned kWantedFields = STATX_BASIC_STATS | STATX_BTIME;
// Entries are taken from the listing this many at a time, so that their statuses are read
// together.
constexpr std::size_t kEntriesTogether = 1024;

// Where a listing keeps the entries it has taken, kept by each thread from folder to folder:
// blocks this large made afresh for each folder make the allocator sweep up its small ones.
struct TakenEntries {
    std::string names; // each ended by a NUL
    std::vector<std::size_t> starts;
    std::vector<platform::EntryType> types;
    std::vector<const char*> wanted; // null for an entry whose status is not read
    bool inUse = false;
};
thread_local TakenEntries threadsTakenEntries;

// The thread's room, or a fresh one for a listing made while another is under way.
class TakenEntriesRoom {
public:
    TakenEntriesRoom() : room_(threadsTakenEntries.inUse ? own_ : threadsTakenEntries) {
        room_.inUse = true;
    }
    ~TakenEntriesRoom() { room_.inUse = false; }
    TakenEntriesRoom(const TakenEntriesRoom&) = delete;
    TakenEntriesRoom& operator=(const TakenEntriesRoom&) = delete;
    TakenEntries& operator*() { return room_; }

private:
    TakenEntries own_;
    TakenEntries& room_;
};

// FAT volumes keep the Windows bits themselves.
bool ReadFatAttributes(int folder, const char* name, DWORD& attributes) {
    const int file = ::openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return false;
    std::uint32_t bits = 0;
    const bool read = ::ioctl(file, FAT_IOCTL_GET_ATTRIBUTES, &bits) == 0;
    ::close(file);
    if (read)
        attributes = bits;
    return read;
}

DWORD MadeUpAttributes(const struct statx& status, const char* name) {
    DWORD attributes = S_ISDIR(status.stx_mode) ? kAttributeDirectory : kAttributeArchive;
    if ((status.stx_mode & 0222) == 0)
        attributes |= kAttributeReadOnly;
    if (name[0] == '.')
        attributes |= kAttributeHidden;
    return attributes;
}

enum class EntryRead { Shown, NotShown, Unreadable };

// The entry of name in folder (a descriptor or AT_FDCWD) from its status, read or not
// (errno then tells why). Unreadable when the entry is there but its status cannot be
// read: it is neither shown nor gone.
EntryRead EntryFromStatus(int folder, const char* name, bool fatVolume, bool read,
                          struct statx& status, FolderEntry& entry) {
    if (!read)
        return errno == ENOENT ? EntryRead::NotShown : EntryRead::Unreadable;
    entry.linked = S_ISLNK(status.stx_mode);
    if (entry.linked && (!platform::EntryStatus(folder, name, status, kWantedFields, true) ||
                         !S_ISREG(status.stx_mode)))
        return EntryRead::NotShown;
    if (!S_ISDIR(status.stx_mode) && !S_ISREG(status.stx_mode))
        return EntryRead::NotShown;
    entry.attributes = MadeUpAttributes(status, name);
    if (fatVolume && ReadFatAttributes(folder, name, entry.attributes) &&
        S_ISDIR(status.stx_mode))
        entry.attributes |= kAttributeDirectory;
    entry.identity = {makedev(status.stx_dev_major, status.stx_dev_minor), status.stx_ino};
    entry.size = S_ISDIR(status.stx_mode) ? 0 : status.stx_size;
    entry.accessed = status.stx_atime.tv_sec;
    entry.written = status.stx_mtime.tv_sec;
    entry.created = (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime.tv_sec
                                                         : status.stx_ctime.tv_sec;
    return EntryRead::Shown;
}

EntryRead ReadEntry(int folder, const char* name, bool fatVolume, FolderEntry& entry) {
    struct statx status {};
    const bool read = platform::EntryStatus(folder, name, status, kWantedFields);
    return EntryFromStatus(folder, name, fatVolume, read, status, entry);
}

bool IsFolder(int descriptor, const FolderIdentity& expected) {
    struct stat status {};
    return ::fstat(descriptor, &status) == 0 && status.st_dev == expected.device &&
           status.st_ino == expected.inode;
}

bool OnFatVolume(int folder) {
    struct statfs volume {};
    return ::fstatfs(folder, &volume) == 0 && volume.f_type == MSDOS_SUPER_MAGIC;
}

} // namespace

std::filesystem::path OnDisk(std::u16string_view path) {
    return platform::ToLinuxPath(path);
}

namespace {

// Takes the folder's next names, at most kEntriesTogether of them; false once the listing
// has ended.
bool TakeNames(platform::FolderListing& folder, TakenEntries& room) {
    room.names.clear();
    room.starts.clear();
    room.types.clear();
    platform::ListedEntry found;
    bool more = true;
    while (room.types.size() < kEntriesTogether && (more = folder.Next(found))) {
        room.starts.push_back(room.names.size());
        room.types.push_back(found.type);
        // The listing's name is NUL-terminated: its NUL ends the copy too.
        room.names.append(found.name.data(), found.name.size() + 1);
    }
    return more;
}

// Points room.wanted at the names whose status is read (the kind the folder keeps spares a
// status read of every file when only folders are wanted; a link is never a folder here);
// whether a folder is among the names.
bool PointAtWanted(TakenEntries& room, bool withFiles) {
    room.wanted.assign(room.types.size(), nullptr);
    bool holdsFolder = false;
    for (std::size_t at = 0; at < room.types.size(); ++at) {
        holdsFolder = holdsFolder || room.types[at] == platform::EntryType::Folder;
        if (room.types[at] != platform::EntryType::Other &&
            (withFiles || room.types[at] == platform::EntryType::Folder))
            room.wanted[at] = room.names.data() + room.starts[at];
    }
    return holdsFolder;
}

// A root (no expected identity) is opened through a link; any other folder only when it
// is the one a listing met there.
std::optional<platform::FolderListing> OpenToList(const std::filesystem::path& onDisk,
                                                  const FolderIdentity* expected) {
    platform::FolderListing folder(onDisk, expected == nullptr);
    if (!folder.IsOpen() || (expected != nullptr && !IsFolder(folder.Descriptor(), *expected)))
        return std::nullopt;
    return folder;
}

bool SameExpectation(const std::optional<FolderIdentity>& held, const FolderIdentity* asked) {
    if (!held || asked == nullptr)
        return !held && asked == nullptr;
    return held->device == asked->device && held->inode == asked->inode;
}

} // namespace

struct ListingAhead::Held {
    std::optional<platform::FolderListing> listing; // none while nothing is read ahead
    std::u16string path;
    std::optional<FolderIdentity> expected;
    // Read before the names: names changed since are not the folder's any more.
    platform::FolderStamp stamp;
    TakenEntries taken;
    bool more = false;
    // The statuses of the names read ahead, read on the walk's threads for a listing with
    // these readers and files; last, so that no read outlives the names or the folder.
    platform::StatusReaders* readers = nullptr;
    bool withFiles = true;
    std::unique_ptr<platform::FolderStatuses> statuses;
};

ListingAhead::ListingAhead() : held(std::make_unique<Held>()) {}

ListingAhead::~ListingAhead() = default;

void ListingAhead::Drop() {
    held->statuses.reset();
    held->listing.reset();
}

namespace {

void ReadAhead(ListingAhead& ahead, const NextFolder& next, platform::StatusReaders* readers,
               bool withFiles) {
    const std::filesystem::path onDisk = OnDisk(next.path);
    if (onDisk.empty())
        return;
    ahead.Drop();
    ListingAhead::Held& held = *ahead.held;
    held.listing = OpenToList(onDisk, next.expected);
    // Not to be stamped (changed in this tick, say): listed in its turn.
    const std::optional<platform::FolderStamp> stamp =
        held.listing ? platform::FolderStamp::BeforeReadingAhead(held.listing->Descriptor())
                     : std::nullopt;
    if (!stamp) {
        held.listing.reset();
        return;
    }
    held.stamp = *stamp;
    held.path.assign(next.path);
    held.expected = next.expected != nullptr ? std::optional(*next.expected) : std::nullopt;
    held.more = TakeNames(*held.listing, held.taken);
    if (readers == nullptr)
        return;
    // Out of the string's own room, the names stay where they are when it is swapped.
    held.taken.names.reserve(std::max<std::size_t>(held.taken.names.size(), 64));
    PointAtWanted(held.taken, withFiles);
    held.readers = readers;
    held.withFiles = withFiles;
    held.statuses = std::make_unique<platform::FolderStatuses>(
        readers, held.listing->Descriptor(), held.taken.wanted, kWantedFields);
}

// Whether the path still leads to the folder open there, as an opening now would find it,
// with the names read ahead: a folder read ahead may have been moved or replaced by a link
// since, or a name made, removed or renamed in it.
bool StillAsRead(const ListingAhead::Held& held, const std::filesystem::path& onDisk,
                 const FolderIdentity* expected) {
    struct stat now {};
    const int flags = expected == nullptr ? 0 : AT_SYMLINK_NOFOLLOW;
    return ::fstatat(AT_FDCWD, onDisk.c_str(), &now, flags) == 0 && S_ISDIR(now.st_mode) &&
           held.stamp.Matches(now);
}

// The listing read ahead for this folder, its names put into room.
// With them, the statuses read ahead of those names, when read as this listing reads them.
std::optional<platform::FolderListing> TakeReadAhead(
    ListingAhead* ahead, std::u16string_view folderPath, const std::filesystem::path& onDisk,
    const FolderIdentity* expected, TakenEntries& room, bool& more,
    platform::StatusReaders* readers, bool withFiles,
    std::unique_ptr<platform::FolderStatuses>& statuses) {
    if (ahead == nullptr || !ahead->held->listing)
        return std::nullopt;
    ListingAhead::Held& held = *ahead->held;
    std::optional<platform::FolderListing> listing;
    if (held.path == folderPath && SameExpectation(held.expected, expected) &&
        StillAsRead(held, onDisk, expected)) {
        listing = std::move(held.listing);
        std::swap(room.names, held.taken.names);
        std::swap(room.starts, held.taken.starts);
        std::swap(room.types, held.taken.types);
        more = held.more;
        if (held.statuses && held.readers == readers && held.withFiles == withFiles) {
            std::swap(room.wanted, held.taken.wanted);
            statuses = std::move(held.statuses);
        }
    }
    ahead->Drop();
    return listing;
}

} // namespace

bool ListFolder(std::u16string_view folderPath,
                const std::function<bool(FolderEntry&)>& visit, bool withFiles,
                FolderCounts* counts, const FolderIdentity* expected,
                platform::StatusReaders* readers, ListingAhead* ahead, const NextFolder* next) {
    const std::filesystem::path onDisk = OnDisk(folderPath);
    if (onDisk.empty())
        return false;
    if (counts != nullptr)
        *counts = FolderCounts();
    TakenEntriesRoom room;
    bool more = true;
    std::optional<platform::FolderListing> opened;
    // After the folder, so that it goes first.
    std::unique_ptr<platform::FolderStatuses> statusesAhead;
    opened = TakeReadAhead(ahead, folderPath, onDisk, expected, *room, more, readers, withFiles,
                           statusesAhead);
    bool taken = opened.has_value();
    if (!opened)
        opened = OpenToList(onDisk, expected);
    if (!opened)
        return false;
    platform::FolderListing& folder = *opened;
    const bool fatVolume = OnFatVolume(folder.Descriptor());
    FolderEntry entry;
    std::string& names = (*room).names;
    std::vector<std::size_t>& starts = (*room).starts;
    std::vector<platform::EntryType>& types = (*room).types;
    std::vector<const char*>& wanted = (*room).wanted;
    bool holdsFolder = false;
    do {
        if (!taken)
            more = TakeNames(folder, *room);
        taken = false;
        // The names whose statuses were read ahead are being read: they stay as they are.
        const bool pointed = statusesAhead != nullptr;
        holdsFolder = (pointed ? std::find(types.begin(), types.end(),
                                           platform::EntryType::Folder) != types.end()
                               : PointAtWanted(*room, withFiles)) ||
                      holdsFolder;
        std::optional<platform::FolderStatuses> own;
        platform::FolderStatuses& statuses =
            pointed ? *statusesAhead
                    : own.emplace(readers, folder.Descriptor(), wanted, kWantedFields);
        if (!more && !holdsFolder && ahead != nullptr && next != nullptr)
            ReadAhead(*ahead, *next, readers, withFiles);
        for (std::size_t at = 0; at < types.size(); ++at) {
            if (counts != nullptr)
                ++(types[at] == platform::EntryType::Folder ? counts->folders : counts->files);
            const char* name = wanted[at];
            if (name == nullptr)
                continue;
            struct statx status; // written by a read, looked at only after one
            const bool read = statuses.Read(at, status);
            const EntryRead result =
                EntryFromStatus(folder.Descriptor(), name, fatVolume, read, status, entry);
            // An entry left out for a failed status read would pass for deleted.
            if (result == EntryRead::Unreadable)
                return false;
            if (result == EntryRead::NotShown || (!withFiles && !entry.IsFolder()))
                continue;
            entry.name.clear();
            // Each name ends where the next begins, less its NUL.
            const std::size_t end = at + 1 < starts.size() ? starts[at + 1] : names.size();
            const std::string_view bytes(name, end - starts[at] - 1);
            // A name taken by the last visit left no room: made at once, as no name has more
            // units than bytes.
            entry.name.reserve(bytes.size());
            platform::AppendFileNameAsUtf16(entry.name, bytes);
            if (!visit(entry))
                return true;
        }
        statusesAhead.reset();
    } while (more);
    // A listing cut short (the folder removed meanwhile, a read error) is no listing.
    return folder.Error() == 0;
}

WalkStatusReaders::WalkStatusReaders(platform::StatusReaders*& current, ListingAhead* ahead)
    : current_(current), ahead_(ahead) {
    if (current_ == nullptr) {
        own_ = std::make_unique<platform::StatusReaders>();
        current_ = own_.get();
    }
}

WalkStatusReaders::~WalkStatusReaders() {
    if (!own_)
        return;
    current_ = nullptr;
    if (ahead_ != nullptr)
        ahead_->Drop();
}

bool LookUpEntry(std::u16string_view path, FolderEntry& entry) {
    const std::filesystem::path onDisk = OnDisk(path);
    if (onDisk.empty())
        return false;
    const std::filesystem::path folderPath =
        onDisk.has_parent_path() ? onDisk.parent_path() : std::filesystem::path(".");
    FileDescriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen())
        return false;
    const std::string name = onDisk.filename().string();
    if (name.empty() ||
        ReadEntry(folder.Get(), name.c_str(), OnFatVolume(folder.Get()), entry) != EntryRead::Shown)
        return false;
    entry.name = platform::FileNameToUtf16(name);
    return true;
}

bool CountFolderEntries(std::u16string_view folderPath, int& files, int& folders) {
    files = 0;
    folders = 0;
    platform::FolderListing folder(OnDisk(folderPath));
    if (!folder.IsOpen())
        return false;
    platform::ListedEntry found;
    while (folder.Next(found))
        ++(found.type == platform::EntryType::Folder ? folders : files);
    return folder.Error() == 0;
}

bool WriteEntryTimes(std::u16string_view path, std::int64_t accessed, std::int64_t written) {
    const struct timespec times[2] = {{static_cast<time_t>(accessed), 0},
                                      {static_cast<time_t>(written), 0}};
    return ::utimensat(AT_FDCWD, OnDisk(path).c_str(), times, 0) == 0;
}

namespace {

// Whether the file the path resolves to now lies below root, itself resolved.
bool ResolvesBelow(std::u16string_view root, const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::canonical(path, error);
    if (error)
        return false;
    const std::filesystem::path top = std::filesystem::canonical(OnDisk(root), error);
    if (error)
        return false;
    const std::filesystem::path relative = target.lexically_relative(top);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

// Whether the path names an entry below root by its text alone.
bool NamedBelow(std::u16string_view root, const std::filesystem::path& path) {
    const std::filesystem::path below =
        path.lexically_normal().lexically_relative(OnDisk(root).lexically_normal());
    return !below.empty() && *below.begin() != ".." && below != ".";
}

} // namespace

bool ReadWholeFile(std::u16string_view root, std::u16string_view path, std::string& content) {
    const std::filesystem::path onDisk = OnDisk(path);
    // A pipe put in a file's place would block the open until someone writes to it.
    FileDescriptor file(::open(onDisk.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    const bool linked = !file.IsOpen() && errno == ELOOP;
    if (linked)
        file = FileDescriptor(::open(onDisk.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // The file or a folder above it may have been turned into a link elsewhere since
    // it was listed: what counts is the file opened, whatever the path leads to by now.
    if (file.IsOpen() && (linked || NamedBelow(root, onDisk)) &&
        !ResolvesBelow(root, "/proc/self/fd/" + std::to_string(file.Get())))
        return false;
    struct stat status {};
    if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    content.resize(static_cast<std::size_t>(status.st_size));
    const ssize_t count = ReadFully(file.Get(), content.data(), content.size());
    if (count < 0)
        return false;
    content.resize(static_cast<std::size_t>(count));
    return true;
}

bool IsPathWithin(const std::u16string& root, const std::u16string& path, bool rootItself) {
    if (root.empty() || path.empty())
        return false;
    const std::filesystem::path top = OnDisk(root).lexically_normal();
    const std::filesystem::path relative = OnDisk(path).lexically_normal().lexically_relative(top);
    if (top.empty() || relative.empty())
        return false;
    if (relative == ".")
        return rootItself;
    if (*relative.begin() == "..")
        return false;
    // A linked folder below the root leads elsewhere; listings pass it over, and so must changes.
    std::filesystem::path step = top;
    for (const std::filesystem::path& part : relative) {
        step /= part;
        struct stat status {};
        if (::lstat(step.c_str(), &status) != 0)
            return true;
        if (S_ISLNK(status.st_mode) && ::stat(step.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
            return false;
    }
    return true;
}

bool LinkLeadsInside(std::u16string_view root, std::u16string_view folderPath,
                     std::u16string_view name) {
    std::u16string link(folderPath);
    link += u"\\";
    link += name;
    return ResolvesBelow(root, OnDisk(link));
}

bool EntryStaysInside(std::u16string_view root, std::u16string_view path, bool linked) {
    const std::filesystem::path onDisk = OnDisk(path);
    return (!linked && !NamedBelow(root, onDisk)) || ResolvesBelow(root, onDisk);
}

bool SamePath(const std::u16string& first, const std::u16string& second) {
    return OnDisk(first).lexically_normal() == OnDisk(second).lexically_normal();
}

bool MoveWithoutReplacing(const std::u16string& from, const std::u16string& to) {
    if (::renameat2(AT_FDCWD, OnDisk(from).c_str(), AT_FDCWD, OnDisk(to).c_str(),
                    RENAME_NOREPLACE) == 0)
        return true;
    TraceWriteA(30, "folder tree: move failed: %s", std::strerror(errno));
    return false;
}

bool IsPlainEntryName(const std::u16string& name) {
    return !name.empty() && name != u"." && name != u".." &&
           name.find_first_of(u"\\/") == std::u16string::npos &&
           name.find(char16_t{0}) == std::u16string::npos;
}

} // namespace tvnDB
