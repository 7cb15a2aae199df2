#include "platform/registry/registry_store.h"

#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_file_format.h"
#include "platform/text/encoding.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* registryFileVariable = "TESSARO_REGISTRY_FILE";
constexpr const char* registryFileName = "registry.reg";
constexpr const char* programFolderName = "tessaro";

// Answers 0 or the errno of the failure (ENOENT: there is no file yet).
int ReadWholeFile(const std::filesystem::path& file, std::string& bytes) {
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return errno;
    int failure = 0;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            failure = errno;
        if (count <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(descriptor);
    return failure;
}

std::optional<struct stat> StatusOf(const std::filesystem::path& file) {
    struct stat status {};
    if (::stat(file.c_str(), &status) != 0)
        return std::nullopt;
    return status;
}

bool SameFileState(const std::optional<struct stat>& left, const std::optional<struct stat>& right) {
    if (!left || !right)
        return left.has_value() == right.has_value();
    return left->st_dev == right->st_dev && left->st_ino == right->st_ino &&
           left->st_size == right->st_size && left->st_mtim.tv_sec == right->st_mtim.tv_sec &&
           left->st_mtim.tv_nsec == right->st_mtim.tv_nsec;
}

// Processes that save the registry take turns: each reads what the other
// saved before it writes.
class FolderLock {
public:
    explicit FolderLock(const std::filesystem::path& folder)
        : descriptor_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        while (descriptor_ >= 0 && ::flock(descriptor_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~FolderLock() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

private:
    int descriptor_;
};

LONG ReadFailureCode(int error) {
    return error == EMFILE || error == ENFILE ? static_cast<LONG>(ERROR_TOO_MANY_OPEN_FILES)
                                              : static_cast<LONG>(ERROR_CANTREAD);
}

// Makes `live` hold what `merged` holds; keys that stay keep their nodes, so
// open handles stay valid.
void TakeOver(RegistryKey& live, const RegistryKey& merged) {
    live.ReplaceValues(merged.Values());
    std::vector<std::u16string> gone;
    for (const auto& child : live.Children()) {
        if (!merged.FindChild(child->Name()))
            gone.push_back(child->Name());
    }
    for (const std::u16string& name : gone)
        live.RemoveChild(name);
    for (const auto& child : merged.Children())
        TakeOver(*live.FindOrAddChild(child->Name()), *child);
}

} // namespace

RegistryStore& RegistryStore::Instance() {
    static RegistryStore* store = new RegistryStore;
    return *store;
}

std::unique_lock<std::mutex> RegistryStore::Acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!loaded_)
        Load();
    return lock;
}

std::optional<LONG> RegistryStore::TakeInjectedFailure(RegistryOperation operation) {
    auto found = failures_.find(operation);
    if (found == failures_.end())
        return std::nullopt;
    const LONG error = found->second.error;
    if (--found->second.remaining == 0)
        failures_.erase(found);
    return error;
}

void RegistryStore::InjectFailure(RegistryOperation operation, LONG error, unsigned count) {
    if (count == 0) {
        failures_.erase(operation);
        return;
    }
    failures_[operation] = {error, count};
}

void RegistryStore::ClearFailures() {
    failures_.clear();
}

const KeyHandle* RegistryStore::Find(HKEY handle) const {
    if (const auto hive = HiveFromHandle(handle))
        return &roots_[static_cast<std::size_t>(*hive)];
    const auto found = handles_.find(reinterpret_cast<std::uintptr_t>(handle));
    return found == handles_.end() ? nullptr : &found->second;
}

HKEY RegistryStore::Open(std::shared_ptr<RegistryKey> key, REGSAM access) {
    // Handle values are never given out twice, so a stale handle cannot reach another key.
    const std::uintptr_t value = nextHandle_;
    nextHandle_ += 4;
    handles_[value] = {std::move(key), access};
    return reinterpret_cast<HKEY>(value);
}

bool RegistryStore::Close(HKEY handle) {
    return handles_.erase(reinterpret_cast<std::uintptr_t>(handle)) == 1;
}

LONG RegistryStore::Changed(Replay replay) {
    unsaved_.push_back(std::move(replay));
    return Save();
}

LONG RegistryStore::Flush() {
    return Save();
}

std::filesystem::path RegistryStore::FilePath() const {
    if (!overrideFile_.empty())
        return overrideFile_;
    if (const char* file = std::getenv(registryFileVariable); file && *file)
        return file;
    // One registry for every program of the suite, as on Windows: the folder
    // does not follow the program name.
    return KnownPlacePath(KnownPlace::RoamingData) / programFolderName / registryFileName;
}

void RegistryStore::ClearTree() {
    tree_.MarkAllDeleted();
    tree_ = RegistryTree();
    for (std::size_t index = 0; index < HiveCount; ++index)
        roots_[index] = {tree_.RootPointer(static_cast<Hive>(index)), KEY_ALL_ACCESS};
    damagedFile_.reset();
    fileSeen_.reset();
    unsaved_.clear();
}

void RegistryStore::Reset() {
    ClearTree();
    loaded_ = false;
    loadFailure_ = ERROR_SUCCESS;
    failures_.clear();
    flushCount_ = 0;
}

void RegistryStore::UseFile(const std::filesystem::path& file) {
    overrideFile_ = file;
    Reset();
}

void RegistryStore::Load() {
    ClearTree();
    file_ = FilePath();
    loadFailure_ = ERROR_SUCCESS;
    std::string bytes;
    const int failure = file_.empty() ? ENOENT : ReadWholeFile(file_, bytes);
    // A file we could not read is not a damaged one: it stays as it is and
    // is read again by the next call.
    if (failure != 0 && failure != ENOENT) {
        loadFailure_ = ReadFailureCode(failure);
        return;
    }
    loaded_ = true;
    if (failure == ENOENT)
        return;
    fileSeen_ = StatusOf(file_);
    std::u16string text;
    const bool exact = DecodeRegistryFileExactly(bytes, text);
    if (!ImportRegistryText(text, tree_) || !exact)
        damagedFile_ = std::move(bytes);
}

// The first free name of "<file>.damaged", "<file>.damaged-2", ...: an
// earlier kept copy is never overwritten.
bool RegistryStore::KeepDamagedFile() {
    ReplacingFile copy(file_.string() + ".damaged", 0600);
    if (!copy.valid() || copy.Write(damagedFile_->data(), damagedFile_->size()) != damagedFile_->size())
        return false;
    const std::string name = file_.filename().string() + ".damaged";
    for (int number = 1; number < 1000; ++number) {
        const std::string candidate = number == 1 ? name : name + "-" + std::to_string(number);
        const ReplacingFile::Outcome outcome = copy.CommitWithoutReplacing(candidate);
        if (outcome != ReplacingFile::Outcome::NameTaken)
            return outcome == ReplacingFile::Outcome::Done;
    }
    return false;
}

bool RegistryStore::ChangedSinceRead() const {
    return !SameFileState(fileSeen_, StatusOf(file_));
}

// Reads what another process saved since this one read the file and repeats
// this process's unsaved changes on it.
bool RegistryStore::TakeChangesOfOtherProcesses() {
    std::string bytes;
    const int failure = ReadWholeFile(file_, bytes);
    if (failure != 0 && failure != ENOENT)
        return false;
    RegistryTree merged;
    std::u16string text;
    const bool exact = DecodeRegistryFileExactly(bytes, text);
    if (!ImportRegistryText(text, merged) || !exact) {
        // Their file is not ours to throw away: keep it aside like a damaged one.
        damagedFile_ = std::move(bytes);
    }
    for (const Replay& replay : unsaved_)
        replay(merged);
    for (std::size_t index = 0; index < HiveCount; ++index) {
        const auto hive = static_cast<Hive>(index);
        TakeOver(tree_.Root(hive), merged.Root(hive));
    }
    return true;
}

LONG RegistryStore::Save() {
    if (file_.empty())
        return ERROR_CANTWRITE;
    // What could not be read would be lost by the write.
    if (!loaded_)
        return loadFailure_ != ERROR_SUCCESS ? loadFailure_ : static_cast<LONG>(ERROR_CANTREAD);
    if (const auto failure = TakeInjectedFailure(RegistryOperation::SaveFile))
        return *failure;
    const std::filesystem::path folder = file_.parent_path();
    std::error_code error;
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    const FolderLock lock(folder.empty() ? "." : folder);
    if (ChangedSinceRead() && !TakeChangesOfOtherProcesses())
        return ERROR_CANTREAD;
    if (damagedFile_) {
        if (!KeepDamagedFile())
            return ERROR_CANTWRITE;
        damagedFile_.reset();
    }
    const std::string bytes = Utf16ToUtf8(ExportRegistryText(tree_));
    // The registry holds account settings: the file is the user's alone.
    ReplacingFile replacement(file_);
    if (!replacement.SetPermissions(0600) ||
        replacement.Write(bytes.data(), bytes.size()) != bytes.size() ||
        replacement.Commit() != ReplacingFile::Outcome::Done)
        return ERROR_CANTWRITE;
    fileSeen_ = StatusOf(file_);
    unsaved_.clear();
    return ERROR_SUCCESS;
}

} // namespace platform
