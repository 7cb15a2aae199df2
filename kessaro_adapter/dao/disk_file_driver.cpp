#include "kessaro_adapter/dao/disk_file_driver.h"

#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

#include "kessaro_adapter/dao/data_streams.h"
#include "kessaro_adapter/tools/engine_path.h"
#include "kessaro_adapter/tools/file_attributes.h"
#include "kessaro_adapter/tools/file_exception.h"
#include "kessaro_adapter/tools/hex_and_digest.h"
#include "kessaro_adapter/tools/native_folder.h"
#include "kessaro_adapter/tools/native_path.h"
#include "kessaro_adapter/tools/string_conversion.h"
#include "kessaro_adapter/tools/targetable_path_manager.h"
#include "platform/text/file_names.h"

namespace tvn::diskfiledao {

namespace {

std::optional<struct stat> statOf(const std::u16string& path) {
    struct stat status {};
    if (::stat(tools::toNativePath(path).c_str(), &status) != 0)
        return std::nullopt;
    return status;
}

bool isNativeFolder(const std::u16string& path) {
    const auto status = statOf(path);
    return status && S_ISDIR(status->st_mode);
}

int failureCode(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return tools::kNoSuchFile;
    case EACCES:
    case EPERM:
        return tools::kAccessDenied;
    default:
        return tools::kInputOutputFailure;
    }
}

// Swallows what the attribute copies may throw: they are best effort by contract.
template <typename Step> void bestEffort(Step step) {
    try {
        step();
    } catch (const std::exception&) {
    }
}

} // namespace

std::shared_ptr<drivers::DriverCapabilities> DiskFileDriver::getCapabilities() const {
    return std::make_shared<drivers::DriverCapabilities>(true, true, false, false);
}

void DiskFileDriver::directCopy(const std::u16string& source, const std::u16string& target) {
    forgetListing();
    tools::FileSystemTools::copyFile(source, target);
    std::lock_guard guard(lock);
    stampedCopy = target;
}

std::shared_ptr<dao::IInputStream> DiskFileDriver::openInputStream(const std::u16string& path) {
    return std::make_shared<InputDiskFileStream>(path);
}

std::shared_ptr<dao::IOutputStream> DiskFileDriver::openOutputStream(const std::u16string& path,
                                                                     std::uint64_t) {
    forgetListing();
    auto stream = std::make_shared<OutputDiskFileStream>(path);
    std::lock_guard guard(lock);
    currentOutputStream = stream;
    return stream;
}

bool DiskFileDriver::find(const std::u16string& path) { return statOf(path).has_value(); }

void DiskFileDriver::interrupt() {
    std::shared_ptr<dao::IOutputStream> running;
    {
        std::lock_guard guard(lock);
        running = currentOutputStream.lock();
        interrupted = true;
    }
    if (running)
        running->interrupt();
    // A stopped walk lists no further: its drive must not stay held by its open folders.
    endWalk();
}

bool DiskFileDriver::isInterrupted() const {
    return interrupted;
}

void DiskFileDriver::clearInterrupt() {
    endWalk();
    std::lock_guard guard(lock);
    interrupted = false;
}

std::string DiskFileDriver::computeSha(const std::u16string& path) {
    return tools::computeFileSha256(path);
}

namespace {

// File systems known to keep modification times to the nanosecond (or as near as a
// comparison needs); anywhere else (FAT, exFAT, NTFS, FUSE) times are compared as seconds.
bool keepsNanoseconds(unsigned long fileSystemType) {
    switch (fileSystemType) {
    case 0xEF53:     // ext2, ext3, ext4
    case 0x58465342: // xfs
    case 0x9123683E: // btrfs
    case 0x01021994: // tmpfs
    case 0xF2F52010: // f2fs
    case 0x794C7630: // overlayfs
    case 0x2FC12FC1: // zfs
    case 0xCA451A4E: // bcachefs
        return true;
    default:
        return false;
    }
}

bool isSpecial(platform::EntryType type) {
    return type == platform::EntryType::Link || type == platform::EntryType::Other;
}

std::int32_t modificationNanosecondsOf(const struct statx& status, bool precise) {
    return precise ? static_cast<std::int32_t>(status.stx_mtime.tv_nsec) : -1;
}

// On a side that keeps coarse modification times, the change time tells when the file or
// its times were last written there, for a copy when it was made; a change time that
// merely repeats the modification time tells nothing.
void takeChangeTime(const struct statx& status, bool precise, drivers::FileAttributes& attributes) {
    constexpr std::int64_t kSameWithin = 10'000'000; // nanoseconds
    const auto nanosecondsOf = [](const struct statx_timestamp& time) {
        return static_cast<__int128>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
    };
    if (precise || nanosecondsOf(status.stx_ctime) - nanosecondsOf(status.stx_mtime) <= kSameWithin)
        return;
    attributes.changeSeconds = status.stx_ctime.tv_sec;
    attributes.changeNanoseconds = static_cast<std::int32_t>(status.stx_ctime.tv_nsec);
}

// One status read gives the times and the size together; the creation time is read only
// when asked for. Nothing when the file cannot be read.
std::optional<drivers::FileAttributes> attributesOf(const std::string& nativePath,
                                                    bool withCreationTime,
                                                    const std::function<bool(unsigned long)>& fine) {
    struct statx status {};
    if (!tools::attributes::readStatus(nativePath, status))
        return std::nullopt;
    drivers::FileAttributes attributes;
    attributes.lastModificationTime = status.stx_mtime.tv_sec;
    struct statfs system {};
    const bool precise =
        ::statfs(nativePath.c_str(), &system) == 0 && fine(static_cast<unsigned long>(system.f_type));
    attributes.modificationNanoseconds = modificationNanosecondsOf(status, precise);
    takeChangeTime(status, precise, attributes);
    attributes.lastAccessTime = status.stx_atime.tv_sec;
    if (withCreationTime)
        attributes.creationTime = tools::attributes::creationTime(nativePath, status).value_or(0);
    attributes.size = static_cast<std::uint64_t>(status.stx_size);
    return attributes;
}

} // namespace

bool DiskFileDriver::keepsNanosecondTimes(unsigned long fileSystemType) const {
    return keepsNanoseconds(fileSystemType);
}

std::function<bool(unsigned long)> DiskFileDriver::fineTimes() const {
    return [this](unsigned long type) { return keepsNanosecondTimes(type); };
}

drivers::FileAttributes DiskFileDriver::getFileInfo(const std::u16string& path) {
    std::optional<drivers::FileAttributes> attributes =
        attributesOf(tools::toNativePath(path), true, fineTimes());
    if (!attributes)
        return {};
    bestEffort([&] { attributes->md5 = computeMd5(path); });
    return *attributes;
}

drivers::FileStatus DiskFileDriver::getFileStatus(const std::u16string& path) {
    std::optional<drivers::FileAttributes> attributes =
        attributesOf(tools::toNativePath(path), false, fineTimes());
    // Not there: the creation time is 0 as getFileInfo would tell it.
    if (!attributes)
        return {};
    bestEffort([&] { attributes->md5 = computeMd5(path); });
    return {*attributes, false};
}

std::vector<DiskFileDriver::ListedStatus>
DiskFileDriver::readListedStatuses(const std::string& nativeFolder,
                                   const std::vector<platform::NamedEntry>& entries) {
    // Only for a walk that compares every file; any other walk reads none, and keeps none:
    // a listing without statuses answers no status question.
    if (md5Enabled || !statusesWanted.load(std::memory_order_relaxed))
        return {};
    std::vector<ListedStatus> statuses(entries.size());
    std::vector<const char*> names(entries.size(), nullptr);
    for (std::size_t at = 0; at < entries.size(); ++at) {
        if (entries[at].type == platform::EntryType::File)
            names[at] = entries[at].name.c_str();
    }
    // The folder the listing opened when it is still open, else opened again by its path as
    // each file's status would have been read.
    std::lock_guard folders(openFoldersLock);
    int descriptor = -1;
    std::optional<platform::FolderListing> own;
    if (!openFolders.empty() && openFolders.back().path == nativeFolder) {
        descriptor = openFolders.back().folder.Descriptor();
    } else {
        own.emplace(nativeFolder, true);
        own->ReleaseBuffer();
        descriptor = own->Descriptor();
    }
    if (descriptor < 0)
        return statuses;
    struct statfs system {};
    const bool precise = ::fstatfs(descriptor, &system) == 0 &&
                         keepsNanosecondTimes(static_cast<unsigned long>(system.f_type));
    std::lock_guard readers(statusReadersLock);
    if (!statusReaders)
        statusReaders = std::make_unique<platform::StatusReaders>();
    platform::FolderStatuses reading(statusReaders.get(), descriptor, names,
                                     STATX_BASIC_STATS | STATX_BTIME);
    for (std::size_t at = 0; at < entries.size(); ++at) {
        // A stopped walk reads no further; what is not read is loaded when asked for.
        if (isInterrupted())
            break;
        struct statx status {};
        if (names[at] == nullptr || !reading.Read(at, status))
            continue;
        drivers::FileAttributes change;
        takeChangeTime(status, precise, change);
        statuses[at] = {static_cast<std::uint64_t>(status.stx_size), status.stx_mtime.tv_sec,
                        status.stx_atime.tv_sec, modificationNanosecondsOf(status, precise),
                        true, change.changeSeconds, change.changeNanoseconds};
    }
    return statuses;
}

drivers::FileAttributes DiskFileDriver::setFileInfo(const std::u16string& path,
                                                    const drivers::FileAttributes& attributes) {
    drivers::FileAttributes applied;
    if (tools::FileSystemTools::setTimes(path, attributes.lastAccessTime,
                                         attributes.lastModificationTime)) {
        applied.lastModificationTime = attributes.lastModificationTime;
        applied.lastAccessTime = attributes.lastAccessTime;
    } else {
        if (tools::FileSystemTools::setLastWriteTime(path, attributes.lastModificationTime))
            applied.lastModificationTime = attributes.lastModificationTime;
        if (tools::FileSystemTools::setLastAccessTime(path, attributes.lastAccessTime))
            applied.lastAccessTime = attributes.lastAccessTime;
    }
    if (tools::FileSystemTools::setCreationTime(path, attributes.creationTime))
        applied.creationTime = attributes.creationTime;
    applied.md5 = attributes.md5;
    return applied;
}

std::optional<DigestMemo::Stamp> DigestMemo::stampOf(const std::string& nativePath) {
    struct statx status {};
    if (!tools::attributes::readStatus(nativePath, status))
        return std::nullopt;
    return Stamp{makedev(status.stx_dev_major, status.stx_dev_minor),
                 status.stx_ino,
                 status.stx_size,
                 status.stx_mtime.tv_sec,
                 status.stx_mtime.tv_nsec,
                 status.stx_ctime.tv_sec,
                 status.stx_ctime.tv_nsec};
}

std::optional<std::string> DigestMemo::find(const std::string& nativePath,
                                            const Stamp& stamp) const {
    std::lock_guard guard(lock);
    const auto found = digests.find(nativePath);
    if (found == digests.end() || !(found->second.first == stamp))
        return std::nullopt;
    return found->second.second;
}

void DigestMemo::keep(const std::string& nativePath, const Stamp& stamp, const std::string& md5) {
    std::lock_guard guard(lock);
    digests[nativePath] = {stamp, md5};
}

std::string DiskFileDriver::computeMd5(const std::u16string& path) {
    if (!md5Enabled)
        return {};
    if (!digests)
        return tools::computeFileMd5(path);
    const std::string nativePath = tools::toNativePath(path);
    const std::optional<DigestMemo::Stamp> before = DigestMemo::stampOf(nativePath);
    if (before) {
        if (std::optional<std::string> known = digests->find(nativePath, *before))
            return *known;
    }
    const auto readStart = std::chrono::system_clock::now();
    std::string md5 = tools::computeFileMd5(path);
    // Kept only when nothing changed the file while it was read, and its last change is
    // older than the stamps' resolution (a clock tick; two seconds on FAT): a rewrite of
    // the same size within it would leave every stamp as it is.
    constexpr std::chrono::seconds kStampResolution{2};
    if (before && DigestMemo::stampOf(nativePath) == before &&
        std::chrono::seconds(before->changedSeconds) +
                std::chrono::nanoseconds(before->changedNanoseconds) + kStampResolution <
            readStart.time_since_epoch())
        digests->keep(nativePath, *before, md5);
    return md5;
}

std::vector<drivers::LogicalDrive> DiskFileDriver::getDriverInfo() {
    return tools::FileSystemTools::getLogicalDrives();
}

bool DiskFileDriver::isFolder(const std::u16string& path) {
    if (const auto listed = listedAsFolder(path))
        return *listed;
    return isNativeFolder(path);
}

std::optional<std::vector<platform::NamedEntry>>
DiskFileDriver::listFolder(const std::string& nativeFolder) {
    std::size_t rootLength = 0;
    {
        std::lock_guard guard(lock);
        const auto listed = listedFolders.find(nativeFolder);
        if (listed != listedFolders.end())
            rootLength = listed->second;
    }
    if (rootLength != 0)
        return listBelowRoot(nativeFolder, rootLength);
    // A root: a link there leads to what it names, since it was chosen. A new walk starts.
    endWalk();
    return platform::ListFolderSorted(nativeFolder, true);
}

namespace {

bool isStrictlyBelow(const std::string& folder, const std::string& above) {
    return folder.size() > above.size() && folder.starts_with(above) &&
           (above.back() == '/' || folder[above.size()] == '/');
}

} // namespace

std::optional<std::vector<platform::NamedEntry>>
DiskFileDriver::listBelowRoot(const std::string& nativeFolder, std::size_t rootLength) {
    std::lock_guard guard(openFoldersLock);
    while (!openFolders.empty() && !isStrictlyBelow(nativeFolder, openFolders.back().path))
        openFolders.pop_back();
    if (openFolders.empty()) {
        std::string root = nativeFolder.substr(0, rootLength);
        platform::FolderListing folder(root, true);
        if (!folder.IsOpen()) {
            errno = folder.Error();
            return std::nullopt;
        }
        openFolders.push_back({std::move(root), std::move(folder)});
    }
    // Down one name at a time, each opened in its open parent: a link put in any folder's
    // place since its listing is refused, wherever it stands.
    for (;;) {
        const std::string& parent = openFolders.back().path;
        std::size_t start = parent.size();
        while (start < nativeFolder.size() && nativeFolder[start] == '/')
            ++start;
        const std::size_t end = std::min(nativeFolder.find('/', start), nativeFolder.size());
        platform::FolderListing folder(openFolders.back().folder,
                                       std::string_view(nativeFolder).substr(start, end - start));
        if (!folder.IsOpen()) {
            // The walk may end on this failure: its drive must not stay held, by its open
            // folders or by the reading ahead in them.
            openFolders.clear();
            readAhead.Stop();
            errno = folder.Error();
            return std::nullopt;
        }
        if (end != nativeFolder.size()) {
            keepOpen({nativeFolder.substr(0, end), std::move(folder)});
            continue;
        }
        auto entries = readAhead.Take(nativeFolder, folder);
        if (!entries)
            entries = platform::ListFolderSorted(folder);
        // Kept open for its subfolders, which the walk lists next.
        folder.ReleaseBuffer();
        keepOpen({nativeFolder, std::move(folder)});
        return entries;
    }
}

void DiskFileDriver::keepOpen(OpenFolder folder) {
    openFolders.push_back(std::move(folder));
    // The root stays: a folder whose parent is no longer open is opened down from the
    // nearest one still open, as safely.
    if (openFolders.size() > kMostOpenFolders)
        openFolders.erase(openFolders.begin() + 1);
}

void DiskFileDriver::closeOpenFolders() {
    std::lock_guard guard(openFoldersLock);
    openFolders.clear();
}

void DiskFileDriver::endWalk() {
    std::lock_guard guard(openFoldersLock);
    openFolders.clear();
    readAhead.Stop();
}

void DiskFileDriver::readAheadOf(const std::string& nativeFolder, bool isRoot,
                                 const std::vector<std::string>& subfolders) {
    std::lock_guard guard(openFoldersLock);
    // Set before a stop ends the walk under this lock: a stopped walk starts no reading.
    if (isInterrupted())
        return;
    if (openFolders.empty() && isRoot) {
        // Opened as its first subfolder's listing would open it.
        platform::FolderListing root(nativeFolder, true);
        if (!root.IsOpen())
            return;
        openFolders.push_back({nativeFolder, std::move(root)});
    }
    if (openFolders.empty() || openFolders.back().path != nativeFolder)
        return;
    std::vector<platform::FolderReadAhead::Subfolder> queued;
    queued.reserve(subfolders.size());
    for (const std::string& subfolder : subfolders) {
        std::size_t start = nativeFolder.size();
        while (start < subfolder.size() && subfolder[start] == '/')
            ++start;
        queued.push_back({subfolder, subfolder.substr(start)});
    }
    readAhead.Queue(openFolders.back().folder, std::move(queued));
}

bool DiskFileDriver::isListedName(std::size_t at, std::u16string_view name) const {
    const std::size_t start = at == 0 ? 0 : listedNameEnds[at - 1];
    // As bytes: the character traits would compare one unit at a time.
    return listedNameEnds[at] - start == name.size() &&
           std::memcmp(listedNames.data() + start, name.data(), name.size() * sizeof(char16_t)) == 0;
}

std::optional<bool> DiskFileDriver::listedAsFolder(const std::u16string& path) {
    std::lock_guard guard(lock);
    // Equality only: compared as bytes, not one character at a time as starts_with would.
    if (path.size() > listedPrefix.size() &&
        std::memcmp(path.data(), listedPrefix.data(), listedPrefix.size() * sizeof(char16_t)) == 0) {
        const std::u16string_view name = std::u16string_view(path).substr(listedPrefix.size());
        for (std::size_t at = nextListed; at < listedEntries.size(); ++at) {
            if (!isListedName(at, name))
                continue;
            // Answered once: a later question about the path goes to the disk again.
            nextListed = at + 1;
            const platform::EntryType type = listedEntries[at].type;
            // A link is asked again: what it leads to decides.
            if (type != platform::EntryType::File && type != platform::EntryType::Folder)
                return std::nullopt;
            return type == platform::EntryType::Folder;
        }
    }
    nextListed = listedEntries.size();
    return std::nullopt;
}

std::optional<drivers::FileStatus> DiskFileDriver::listedStatus(const std::u16string& path) {
    if (md5Enabled || !statusesWanted.load(std::memory_order_relaxed))
        return std::nullopt;
    std::lock_guard guard(lock);
    if (listedStatuses.size() != listedEntries.size() || path.size() <= listedPrefix.size() ||
        std::memcmp(path.data(), listedPrefix.data(), listedPrefix.size() * sizeof(char16_t)) != 0)
        return std::nullopt;
    const std::u16string_view name = std::u16string_view(path).substr(listedPrefix.size());
    // The walk asks right after its kind was asked, so the entry answered last comes first.
    for (std::size_t at = nextListed > 0 ? nextListed - 1 : 0; at < listedEntries.size(); ++at) {
        if (!isListedName(at, name))
            continue;
        ListedStatus& listed = listedStatuses[at];
        if (!listed.read)
            return std::nullopt;
        listed.read = false;
        drivers::FileStatus status;
        status.attributes.size = listed.size;
        status.attributes.lastModificationTime = listed.modification;
        status.attributes.lastAccessTime = listed.access;
        status.attributes.modificationNanoseconds = listed.modificationNanoseconds;
        status.attributes.changeSeconds = listed.changeSeconds;
        status.attributes.changeNanoseconds = listed.changeNanoseconds;
        status.creationTimeTold = false;
        return status;
    }
    return std::nullopt;
}

bool DiskFileDriver::listedAsSpecial(const std::u16string& path) {
    if (!specialsWanted.load(std::memory_order_relaxed))
        return false;
    std::lock_guard guard(lock);
    if (path.size() <= listedPrefix.size() ||
        std::memcmp(path.data(), listedPrefix.data(), listedPrefix.size() * sizeof(char16_t)) != 0)
        return false;
    const std::u16string_view name = std::u16string_view(path).substr(listedPrefix.size());
    // Asked before the kind, so the entry not yet answered comes first.
    for (std::size_t at = nextListed; at < listedEntries.size(); ++at) {
        if (isListedName(at, name))
            return isSpecial(listedEntries[at].type);
    }
    return false;
}

void DiskFileDriver::forgetListing() {
    endWalk();
    std::lock_guard guard(lock);
    // Whatever changes files may change the last copy too.
    stampedCopy.clear();
    listedPrefix.clear();
    listedEntries.clear();
    listedNames.clear();
    listedNameEnds.clear();
    listedStatuses.clear();
    nextListed = 0;
}

std::vector<std::u16string> DiskFileDriver::getChildren(const std::u16string& path) {
    if (isInterrupted())
        throw tools::FileException("Failed to iterate path", path, tools::kOperationStopped);
    // The folder is converted once; its children are named from it, never converted again.
    const std::string nativeFolder = tools::toNativePath(path);
    auto entries = listFolder(nativeFolder);
    if (!entries)
        throw tools::FileException("Failed to iterate path", path, failureCode(errno));
    std::vector<ListedStatus> statuses = readListedStatuses(nativeFolder, *entries);
    const auto manager = tools::TargetablePathManager::instance();
    const tools::FolderCheck targetable = manager->checkFolder(path);
    // Under the default rule a link or a special file is no item to copy; it is still
    // listed when asked for, so that it is reported as left out rather than passed over.
    const bool keepsSpecials =
        specialsWanted.load(std::memory_order_relaxed) && manager->usesDefaultRule();
    std::vector<std::u16string> children;
    children.reserve(entries->size());
    std::vector<std::string> folders;
    std::string nativeChild = nativeFolder;
    if (nativeChild.empty() || nativeChild.back() != '/')
        nativeChild.push_back('/');
    const std::size_t folderLength = nativeChild.size();
    // joinPath(path, name) in one piece: a converted name never begins with a separator.
    std::u16string prefix = path;
    if (!prefix.empty() && prefix.back() != u'/' && prefix.back() != u'\\')
        prefix.push_back(u'/');
    // Every entry's converted name, for the questions about them that follow.
    std::u16string names;
    std::vector<std::uint32_t> nameEnds;
    nameEnds.reserve(entries->size());
    for (const platform::NamedEntry& entry : *entries) {
        if (isInterrupted())
            throw tools::FileException("Failed to iterate path", path, tools::kOperationStopped);
        std::u16string child;
        child.reserve(prefix.size() + entry.name.size());
        child = prefix;
        platform::AppendFileNameAsUtf16(child, entry.name);
        names.append(child, prefix.size());
        nameEnds.push_back(static_cast<std::uint32_t>(names.size()));
        // A plain file is mostly judged by its name: its Linux path is made only when needed.
        std::optional<bool> targetableChild = targetable.verdictFromListing(entry.name, entry.type);
        if (!targetableChild || entry.type == platform::EntryType::Folder) {
            nativeChild.resize(folderLength);
            nativeChild += entry.name;
        }
        if (!targetableChild)
            targetableChild = targetable.isTargetable(child, nativeChild, entry.type);
        if (!*targetableChild && !(isSpecial(entry.type) && keepsSpecials))
            continue;
        if (entry.type == platform::EntryType::Folder)
            folders.push_back(nativeChild);
        children.push_back(std::move(child));
    }
    // Nothing to go down into: the walk goes on elsewhere or has ended, and an open folder
    // held on would keep its drive from being taken out.
    if (folders.empty()) {
        closeOpenFolders();
    } else {
        bool isRoot = false;
        {
            std::lock_guard guard(lock);
            isRoot = !listedFolders.contains(nativeFolder);
        }
        // Listed on a helper thread while the walk takes this folder's items.
        readAheadOf(nativeFolder, isRoot, folders);
    }
    std::lock_guard guard(lock);
    listedPrefix = std::move(prefix);
    listedEntries = std::move(*entries);
    listedNames = std::move(names);
    listedNameEnds = std::move(nameEnds);
    listedStatuses = std::move(statuses);
    nextListed = 0;
    const auto listed = listedFolders.find(nativeFolder);
    const std::size_t rootLength =
        listed != listedFolders.end() ? listed->second : nativeFolder.size();
    for (std::string& folder : folders)
        listedFolders.emplace(std::move(folder), rootLength);
    return children;
}

bool DiskFileDriver::isEmpty(const std::u16string& path) {
    const auto names = tools::listNativeFolder(tools::toNativePath(path));
    return !names || names->empty();
}

bool DiskFileDriver::isSamePath(const std::u16string& left, const std::u16string& right) {
    const auto first = statOf(left);
    const auto second = statOf(right);
    return first && second && first->st_dev == second->st_dev && first->st_ino == second->st_ino;
}

bool DiskFileDriver::exists(const std::u16string& path) {
    const auto status = statOf(path);
    // What cannot be reached no rule takes either (a dangling link is no item): asked
    // of every backed-up file's revisions folder, which is mostly not there.
    if (!status)
        return false;
    if (S_ISDIR(status->st_mode) && !listFolder(tools::toNativePath(path)))
        throw tools::FileException("Failed to iterate path", path, failureCode(errno));
    return tools::TargetablePathManager::instance()->isTargetable(path);
}

void DiskFileDriver::getItemAttributes(const drivers::FileAttributes&, const std::u16string& source,
                                       const std::u16string& target) {
    {
        std::lock_guard guard(lock);
        // The copy stamped the times it read before the content; read now, the access time
        // would be the copy's own.
        if (!stampedCopy.empty() && stampedCopy == target) {
            stampedCopy.clear();
            return;
        }
    }
    bestEffort([&] { setFileInfo(target, getFileInfo(source)); });
}

bool DiskFileDriver::removeFile(const std::u16string& path) {
    forgetListing();
    return tools::FileSystemTools::remove(path);
}

bool DiskFileDriver::removeFolder(const std::u16string& path) {
    forgetListing();
    return tools::FileSystemTools::remove(path);
}

void DiskFileDriver::createFile(const std::u16string& path) {
    forgetListing();
    const std::u16string parent = tools::parentPath(path);
    if (!parent.empty() && !isNativeFolder(parent))
        tools::FileSystemTools::createDirectories(parent);
    tools::FileSystemTools::createEmptyFile(path);
}

void DiskFileDriver::createFolder(const std::u16string& path) {
    forgetListing();
    tools::FileSystemTools::createDirectories(path);
}

bool DiskFileDriver::moveFile(const std::u16string& from, const std::u16string& to) {
    forgetListing();
    if (isNativeFolder(from))
        throw std::invalid_argument("DiskFileDriver::moveFile Try to move a folder using moveFile");
    try {
        return tools::FileSystemTools::moveFile(from, to);
    } catch (const std::exception&) {
        throw std::invalid_argument("DiskFileDriver::moveFile Invalid path");
    }
}

bool DiskFileDriver::linkFile(const std::u16string& existing, const std::u16string& name) {
    forgetListing();
    return tools::FileSystemTools::linkFile(existing, name);
}

bool DiskFileDriver::moveFolder(const std::u16string& from, const std::u16string& to) {
    forgetListing();
    if (!isNativeFolder(from))
        throw std::invalid_argument("DiskFileDriver::moveFolder Not a folder");
    try {
        return tools::FileSystemTools::moveFile(from, to);
    } catch (const std::exception&) {
        throw std::invalid_argument("Invalid path");
    }
}

void DiskFileDriver::readFromInputStream() {
    throw std::logic_error("DiskFileDriver does not support readFromInputStream");
}

void DiskFileDriver::writeToOutputStream() {
    throw std::logic_error("DiskFileDriver does not support writeToOutputStream");
}

} // namespace tvn::diskfiledao
