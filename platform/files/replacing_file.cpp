#include "platform/files/replacing_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform {
namespace {

std::atomic<WriteTestSeam> writeTestSeam{nullptr};

constexpr std::string_view leftoverMark = ".incomplete-";

// The text of a file's folder, as parent_path() gives it ("." for a bare name).
std::string_view FolderText(std::string_view file) {
    std::size_t end = file.rfind('/');
    if (end == std::string_view::npos)
        return ".";
    while (end > 0 && file[end - 1] == '/')
        --end;
    return end == 0 ? file.substr(0, 1) : file.substr(0, end);
}

std::atomic<bool> unnamedFilesInUse{true};

// Leftovers are looked for once per folder and process: a folder that takes
// thousands of copies is not listed for each of them.
bool FirstReplacementIn(const std::string& folder) {
    static std::mutex lock;
    static std::unordered_set<std::string> swept;
    std::lock_guard guard(lock);
    return swept.insert(folder).second;
}

std::mutex observerLock;
std::function<void(const std::filesystem::path&)> flushObserver;

std::atomic<std::size_t> fileFlushes{0};
std::atomic<std::size_t> folderFlushes{0};
std::atomic<std::size_t> fileSystemFlushes{0};
std::atomic<std::size_t> flushPasses{0};

void ReportFlush(const std::filesystem::path& path) {
    std::lock_guard guard(observerLock);
    if (flushObserver)
        flushObserver(path);
}

// Gives an unnamed file its first name; fails with EEXIST when the name is taken.
bool LinkUnnamed(int descriptor, const std::filesystem::path& name) {
    const std::string procPath = "/proc/self/fd/" + std::to_string(descriptor);
    return ::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// A short name of its own in the target's folder: the target's name may already take all
// the bytes a name may have (255), so nothing is added to it.
std::filesystem::path TemporaryName(const std::filesystem::path& folder) {
    static std::atomic<unsigned> counter{0};
    return folder / (std::string(leftoverMark) + std::to_string(::getpid()) + "-" +
                     std::to_string(counter++));
}

// The process that wrote ".incomplete-<pid>-<n>", or "<name>.incomplete-<pid>-<n>" as
// earlier versions named their temporary files; 0 for other names.
pid_t WriterOf(std::string_view fileName) {
    const std::size_t mark = fileName.rfind(leftoverMark);
    if (mark == std::string_view::npos)
        return 0;
    const std::string_view rest = fileName.substr(mark + leftoverMark.size());
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size())
        return 0;
    for (char digit : rest.substr(dash + 1)) {
        if (digit < '0' || digit > '9')
            return 0;
    }
    pid_t pid = 0;
    const auto [end, failure] = std::from_chars(rest.data(), rest.data() + dash, pid);
    if (failure != std::errc() || end != rest.data() + dash || pid <= 0)
        return 0;
    return pid;
}

bool IsSpecialFile(mode_t mode) {
    return S_ISCHR(mode) || S_ISBLK(mode) || S_ISFIFO(mode) || S_ISSOCK(mode);
}

bool ProcessIsGone(pid_t pid) {
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

} // namespace

std::filesystem::path NameBesideTarget(const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    return TemporaryName(folder.empty() ? "." : folder);
}

ReplacingFile::Outcome MoveIntoPlace(const std::filesystem::path& complete,
                                     const std::filesystem::path& target) {
    if (!FlushToDisk(complete))
        return ReplacingFile::Outcome::NotWritten;
    if (::rename(complete.c_str(), target.c_str()) != 0)
        return ReplacingFile::Outcome::NotPlaced;
    const std::filesystem::path folder = target.parent_path();
    return FlushToDisk(folder.empty() ? "." : folder) ? ReplacingFile::Outcome::Done
                                                      : ReplacingFile::Outcome::NotWritten;
}

bool IsLeftoverOfInterruptedSave(std::string_view fileName) {
    const pid_t writer = WriterOf(fileName);
    return writer != 0 && writer != ::getpid() && ProcessIsGone(writer);
}

void RemoveLeftoversOfInterruptedSaves(const std::filesystem::path& folder) {
    DIR* listing = ::opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        if (IsLeftoverOfInterruptedSave(entry->d_name))
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

void RemoveLeftoversBeside(const std::filesystem::path& file) {
    RemoveLeftoversOfInterruptedSaves(file.parent_path());
}

bool FlushToDisk(const std::filesystem::path& fileOrFolder) {
    const int descriptor = ::open(fileOrFolder.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    ReportFlush(fileOrFolder);
    struct stat status {};
    const bool folder = ::fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode);
    (folder ? folderFlushes : fileFlushes).fetch_add(1, std::memory_order_relaxed);
    const bool synced = ::fsync(descriptor) == 0;
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return synced;
}

namespace {

// A file that could not be reached by its name any more (moved or removed within its
// group): only a flush of the file system it was placed on, through the nearest folder
// above it that still opens, still takes its content. Once per file system.
bool FlushFileSystemOf(std::filesystem::path folder, std::set<dev_t>& flushed) {
    for (;;) {
        const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (descriptor >= 0) {
            struct stat status {};
            bool synced = ::fstat(descriptor, &status) == 0 && flushed.count(status.st_dev) != 0;
            if (!synced) {
                ReportFlush(folder);
                fileSystemFlushes.fetch_add(1, std::memory_order_relaxed);
                synced = ::syncfs(descriptor) == 0;
                if (synced)
                    flushed.insert(status.st_dev);
            }
            const int error = errno;
            ::close(descriptor);
            errno = error;
            return synced;
        }
        if (!folder.has_relative_path() || folder == folder.parent_path())
            return false;
        folder = folder.parent_path();
    }
}

// Opens a placed file to flush it; one that may no longer be read may still be written.
// Whatever stands at the place now must not block the flush (a pipe).
int OpenToFlush(const std::filesystem::path& file) {
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int descriptor = ::open(file.c_str(), O_RDONLY | flags);
    if (descriptor >= 0 || errno != EACCES)
        return descriptor;
    return ::open(file.c_str(), O_WRONLY | flags);
}

bool Failed(const std::filesystem::path& path, std::filesystem::path* failed) {
    if (failed != nullptr)
        *failed = path;
    return false;
}

} // namespace

namespace {

// Only a thread that opened a group places its files without a flush: a copy on any other
// thread could otherwise land after the group's last flush and be dropped unflushed. A
// group's flush still takes every file placed in a group so far, whichever thread placed
// it, since one commit may record them all.
// The paths and the threads that placed them, side by side: a flush takes the paths as
// they are.
std::mutex groupLock;
std::vector<std::filesystem::path> groupPaths;
std::vector<std::thread::id> groupOwners;
std::unordered_set<std::string> groupNames;
thread_local bool groupOpen = false;
// Set on a helper thread that places files in another thread's group (JoinFlushGroup).
thread_local std::thread::id groupJoined;

void AddToGroup(const std::filesystem::path& path) {
    if (!groupNames.insert(path.native()).second)
        return;
    groupPaths.push_back(path);
    groupOwners.push_back(groupJoined != std::thread::id() ? groupJoined
                                                           : std::this_thread::get_id());
}

void ForgetGroupFiles() {
    groupPaths.clear();
    groupOwners.clear();
    groupNames.clear();
}

// A file with another name as well (a revision kept as a link of it) keeps its content under
// that name when it is replaced: nothing is lost, so nothing need reach the disk first. The
// other name was made before the replacement, and the file system's journal keeps that order.
bool KeptUnderAnotherName(const struct stat& status) {
    return S_ISREG(status.st_mode) && status.st_nlink > 1;
}

} // namespace

int RenameFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        return errno;
    std::lock_guard guard(groupLock);
    if (groupNames.erase(from.native()) == 0)
        return 0;
    // The file moved is mostly the last one placed.
    const auto moved = std::find(groupPaths.rbegin(), groupPaths.rend(), from);
    if (groupNames.insert(to.native()).second) {
        *moved = to;
        return 0;
    }
    // Moved onto another file of the group: the one entry left stands for both.
    const auto index = static_cast<std::size_t>(std::distance(moved, groupPaths.rend()) - 1);
    groupPaths.erase(groupPaths.begin() + static_cast<std::ptrdiff_t>(index));
    groupOwners.erase(groupOwners.begin() + static_cast<std::ptrdiff_t>(index));
    return 0;
}

int LinkFile(const std::filesystem::path& existing, const std::filesystem::path& name) {
    if (::link(existing.c_str(), name.c_str()) != 0)
        return errno;
    if (groupOpen) {
        std::lock_guard guard(groupLock);
        AddToGroup(name);
        return 0;
    }
    const std::string_view folder = FolderText(name.native());
    return FlushToDisk(std::filesystem::path(folder)) ? 0 : errno;
}

void BeginFlushGroup() {
    groupOpen = true;
}

bool FlushGroupOpen() {
    return groupOpen;
}

void JoinFlushGroup(std::thread::id opener) {
    groupOpen = true;
    groupJoined = opener;
}

void LeaveFlushGroup() {
    groupOpen = false;
    groupJoined = std::thread::id();
}

bool FlushGroup(std::filesystem::path* failed) {
    std::lock_guard guard(groupLock);
    if (!FlushPlacedFiles(groupPaths, failed))
        return false;
    ForgetGroupFiles();
    return true;
}

std::size_t FilesInFlushGroups() {
    std::lock_guard guard(groupLock);
    return groupPaths.size();
}

void EndFlushGroup() {
    groupOpen = false;
    std::lock_guard guard(groupLock);
    const std::thread::id self = std::this_thread::get_id();
    std::size_t kept = 0;
    for (std::size_t index = 0; index < groupPaths.size(); ++index) {
        if (groupOwners[index] == self) {
            groupNames.erase(groupPaths[index].native());
            continue;
        }
        if (kept != index) {
            groupPaths[kept] = std::move(groupPaths[index]);
            groupOwners[kept] = groupOwners[index];
        }
        ++kept;
    }
    groupPaths.resize(kept);
    groupOwners.resize(kept);
}

namespace {

// Flushes run side by side: the disk then takes the flushes that wait together in one go
// (one journal commit, one flush of its cache) rather than one after another, even for a
// few files. Each thread mostly waits for the disk, and a flush of files already written
// still waits for the disk's cache: the more wait together, the fewer waits (64 threads
// flush a restore's 20,000 files in a third of the time 8 take).
constexpr std::size_t kFlushThreads = 64;

enum class FileFlush { Done, Unreached, Failed };

// Calls flush(index) for every index below count, on up to kFlushThreads threads.
template <typename Flush>
void SideBySide(std::size_t count, const Flush& flush) {
    const std::size_t threads = std::min(kFlushThreads, count);
    const auto flushFrom = [&](std::size_t first) {
        for (std::size_t index = first; index < count; index += threads)
            flush(index);
    };
    std::vector<std::thread> helpers;
    for (std::size_t first = 1; first < threads; ++first)
        helpers.emplace_back(flushFrom, first);
    flushFrom(0);
    for (std::thread& helper : helpers)
        helper.join();
}

FileFlush FlushPlacedFile(const std::filesystem::path& file) {
    const int descriptor = OpenToFlush(file);
    if (descriptor < 0)
        return FileFlush::Unreached;
    ReportFlush(file);
    fileFlushes.fetch_add(1, std::memory_order_relaxed);
    const bool synced = ::fsync(descriptor) == 0;
    const int error = errno;
    ::close(descriptor);
    errno = error;
    return synced ? FileFlush::Done : FileFlush::Failed;
}

// The outcome of each file's flush, in the order of the files; the errno of a failed one.
std::vector<std::pair<FileFlush, int>> FlushEachFile(const std::vector<std::filesystem::path>& files) {
    std::vector<std::pair<FileFlush, int>> outcomes(files.size());
    SideBySide(files.size(), [&](std::size_t index) {
        const FileFlush outcome = FlushPlacedFile(files[index]);
        outcomes[index] = {outcome, outcome == FileFlush::Failed ? errno : 0};
    });
    return outcomes;
}

} // namespace

bool FlushPlacedFiles(const std::vector<std::filesystem::path>& files,
                      std::filesystem::path* failed) {
    // The whole file system only for files that are gone from their names: on a shared
    // disk such a flush takes everyone's data, and it costs as much for one file as for
    // thousands.
    if (!files.empty())
        flushPasses.fetch_add(1, std::memory_order_relaxed);
    const std::vector<std::pair<FileFlush, int>> outcomes = FlushEachFile(files);
    std::set<std::string_view> folders;
    std::set<std::filesystem::path> unreached;
    std::string_view previous;
    for (std::size_t index = 0; index < files.size(); ++index) {
        const std::string_view folder = FolderText(files[index].native());
        if (outcomes[index].first == FileFlush::Failed) {
            errno = outcomes[index].second;
            return Failed(files[index], failed);
        }
        if (outcomes[index].first == FileFlush::Unreached) {
            unreached.insert(std::filesystem::path(folder));
            continue;
        }
        // Files come folder by folder: the one before is mostly the same folder.
        if (folder != previous)
            folders.insert(folder);
        previous = folder;
    }
    const std::vector<std::string_view> folderList(folders.begin(), folders.end());
    // The errno of each folder's flush, 0 for a flushed one.
    std::vector<int> folderErrors(folderList.size());
    SideBySide(folderList.size(), [&](std::size_t index) {
        folderErrors[index] = FlushToDisk(std::filesystem::path(folderList[index])) ? 0 : errno;
    });
    std::set<dev_t> wholeFileSystems;
    for (std::size_t index = 0; index < folderList.size(); ++index) {
        const std::filesystem::path folder(folderList[index]);
        errno = folderErrors[index];
        if (errno != 0 && (errno != ENOENT || !FlushFileSystemOf(folder, wholeFileSystems)))
            return Failed(folder, failed);
    }
    // Rare: a copy moved or removed within its group.
    for (const std::filesystem::path& folder : unreached) {
        if (!FlushFileSystemOf(folder, wholeFileSystems))
            return Failed(folder, failed);
    }
    return true;
}

void ObserveFlushes(std::function<void(const std::filesystem::path&)> observer) {
    std::lock_guard guard(observerLock);
    flushObserver = std::move(observer);
}

FlushTally FlushesSoFar() {
    return {fileFlushes.load(), folderFlushes.load(), fileSystemFlushes.load(), flushPasses.load()};
}

void UseUnnamedTemporaryFiles(bool use) {
    unnamedFilesInUse = use;
}

ReplacingFile::ReplacingFile(std::filesystem::path target, mode_t newFileMode)
    : target_(std::move(target)), folder_(FolderText(target_.native())) {
    struct stat existing {};
    const bool present = ::lstat(target_.c_str(), &existing) == 0;
    targetPresent_ = present;
    const bool regularTarget = present && S_ISREG(existing.st_mode);
    // A target that may not be written stays as it is, as it would if opened in place.
    if (regularTarget && ::access(target_.c_str(), W_OK) != 0) {
        error_ = errno;
        return;
    }
    if (present && IsSpecialFile(existing.st_mode)) {
        direct_ = true;
        // A pipe nobody reads fails at once rather than holding the open; what is then
        // written waits for its reader as before.
        descriptor_ = ::open(target_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor_ < 0 || ::fcntl(descriptor_, F_SETFL, 0) != 0) {
            error_ = errno;
            CloseFile();
        }
        return;
    }
    OpenUnnamed(newFileMode);
    if (descriptor_ >= 0 && regularTarget)
        ::fchmod(descriptor_, existing.st_mode & 07777);
}

ReplacingFile::ReplacingFile(std::filesystem::path target, NewFileOnly, mode_t newFileMode)
    : target_(std::move(target)), folder_(FolderText(target_.native())) {
    OpenUnnamed(newFileMode);
}

void ReplacingFile::OpenUnnamed(mode_t newFileMode) {
    if (FirstReplacementIn(folder_))
        RemoveLeftoversOfInterruptedSaves(folder_);
    if (unnamedFilesInUse)
        descriptor_ = ::open(folder_.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, newFileMode);
    for (int attempt = 0; descriptor_ < 0 && attempt < 100; ++attempt) {
        std::filesystem::path candidate = TemporaryName(folder_);
        descriptor_ =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, newFileMode);
        if (descriptor_ >= 0) {
            temporary_ = std::move(candidate);
            break;
        }
        if (errno != EEXIST) {
            error_ = errno;
            return;
        }
    }
}

ReplacingFile::~ReplacingFile() {
    CloseFile();
    if (!committed_ && !temporary_.empty())
        ::unlink(temporary_.c_str());
}

void ReplacingFile::CloseFile() {
    if (descriptor_ < 0)
        return;
    if (::close(descriptor_) != 0 && error_ == 0)
        error_ = errno;
    descriptor_ = -1;
}

bool ReplacingFile::SetPermissions(mode_t mode) {
    if (descriptor_ < 0 || direct_)
        return false;
    if (::fchmod(descriptor_, mode & 07777) == 0)
        return true;
    error_ = errno;
    return false;
}

std::size_t ReplacingFile::Write(const void* data, std::size_t size) {
    if (descriptor_ < 0)
        return 0;
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const WriteTestSeam seam = writeTestSeam.load(std::memory_order_relaxed);
        const ssize_t written = seam != nullptr ? seam(descriptor_, bytes + done, size - done)
                                                : ::write(descriptor_, bytes + done, size - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (error_ == 0)
                error_ = written < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    return done;
}

bool ReplacingFile::SetTimes(const timespec (&times)[2]) {
    return descriptor_ >= 0 && ::futimens(descriptor_, times) == 0;
}

bool ReplacingFile::SetAttribute(const char* name, std::string_view value) {
    return descriptor_ >= 0 &&
           ::fsetxattr(descriptor_, name, value.data(), value.size(), 0) == 0;
}

bool ReplacingFile::Flush() {
    if (flushed_)
        return true;
    if (descriptor_ < 0 || error_ != 0)
        return false;
    fileFlushes.fetch_add(1, std::memory_order_relaxed);
    if (::fsync(descriptor_) != 0) {
        error_ = errno;
        return false;
    }
    flushed_ = true;
    return true;
}

// Names the unnamed file under a unique temporary name, which a rename then moves.
bool ReplacingFile::MakeNamed() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::filesystem::path candidate = TemporaryName(folder_);
        if (LinkUnnamed(descriptor_, candidate)) {
            temporary_ = std::move(candidate);
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    error_ = errno;
    return false;
}

ReplacingFile::Outcome ReplacingFile::Commit() {
    return Place(true);
}

ReplacingFile::Outcome ReplacingFile::CommitUnflushed() {
    return Place(false);
}

ReplacingFile::Outcome ReplacingFile::CommitInGroup() {
    if (!groupOpen || direct_)
        return Commit();
    std::unique_lock guard(groupLock);
    // A new file is linked straight under its name: the link fails when anything (a link
    // included) has that name, and then the file is a replacement.
    if (temporary_.empty() && !committed_ && descriptor_ >= 0 && error_ == 0) {
        ::sync_file_range(descriptor_, 0, 0, SYNC_FILE_RANGE_WRITE);
        if (LinkUnnamed(descriptor_, target_)) {
            committed_ = true;
            CloseFile();
            if (error_ != 0) {
                ::unlink(target_.c_str());
                return Outcome::NotWritten;
            }
            AddToGroup(target_);
            return Outcome::Done;
        }
        if (errno != EEXIST) {
            error_ = errno;
            return Outcome::NotPlaced;
        }
    }
    struct stat existing {};
    const bool replacing = ::lstat(target_.c_str(), &existing) == 0;
    if (replacing && groupNames.count(target_.native()) == 0 && !KeptUnderAnotherName(existing)) {
        // Nothing written before may be lost once the old content is gone.
        if (!FlushPlacedFiles(groupPaths)) {
            error_ = errno;
            return Outcome::NotWritten;
        }
        ForgetGroupFiles();
        guard.unlock();
        return Commit();
    }
    const Outcome placed = Place(false);
    if (placed == Outcome::Done)
        AddToGroup(target_);
    return placed;
}

ReplacingFile::Outcome ReplacingFile::Place(bool flush) {
    if (direct_ && !committed_ && error_ == 0) {
        committed_ = true;
        CloseFile();
        return error_ == 0 ? Outcome::Done : Outcome::NotWritten;
    }
    if (committed_ || direct_ || descriptor_ < 0 || error_ != 0 || (flush && !Flush()))
        return Outcome::NotWritten;
    // The later flush then finds the data on its way to the disk already.
    if (!flush)
        ::sync_file_range(descriptor_, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (temporary_.empty() && !MakeNamed())
        return Outcome::NotPlaced;
    CloseFile();
    if (error_ != 0)
        return Outcome::NotWritten;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        return Outcome::NotPlaced;
    }
    committed_ = true;
    temporary_.clear();
    if (flush && !FlushToDisk(folder_)) {
        error_ = errno;
        return Outcome::NotWritten;
    }
    return Outcome::Done;
}

bool ReplacingFile::LinkAs(const std::filesystem::path& name) {
    if (temporary_.empty())
        return LinkUnnamed(descriptor_, name);
    return ::link(temporary_.c_str(), name.c_str()) == 0;
}

ReplacingFile::Outcome ReplacingFile::CommitWithoutReplacing(const std::filesystem::path& name,
                                                              bool flush) {
    if (committed_ || direct_ || descriptor_ < 0 || error_ != 0 || (flush && !Flush()))
        return Outcome::NotWritten;
    if (!flush)
        ::sync_file_range(descriptor_, 0, 0, SYNC_FILE_RANGE_WRITE);
    // A name with a folder of its own (on the same file system) is placed there.
    const std::filesystem::path placed =
        name.has_parent_path() ? name : std::filesystem::path(folder_) / name.filename();
    if (!LinkAs(placed)) {
        if (errno == EEXIST)
            return Outcome::NameTaken;
        error_ = errno;
        return Outcome::NotPlaced;
    }
    committed_ = true;
    CloseFile();
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
    temporary_.clear();
    if (error_ != 0 || (flush && !FlushToDisk(placed.parent_path())))
        return Outcome::NotWritten;
    return Outcome::Done;
}

ReplacingFile::Outcome ReplaceFileContents(const std::filesystem::path& target,
                                           std::string_view bytes, mode_t newFileMode) {
    ReplacingFile file(target, newFileMode);
    if (!file.valid() || file.Write(bytes.data(), bytes.size()) != bytes.size())
        return ReplacingFile::Outcome::NotWritten;
    return file.Commit();
}

void SetWriteTestSeam(WriteTestSeam seam) {
    writeTestSeam.store(seam);
}

} // namespace platform
