#include "platform/registry/registry_store.h"

#include "platform/places/places.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_file_format.h"
#include "platform/text/encoding.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr const char* registryFileVariable = "TESSARO_REGISTRY_FILE";
constexpr const char* registryFileName = "registry.reg";
constexpr const char* programFolderName = "tessaro";

class FileDescriptor {
public:
    explicit FileDescriptor(int descriptor) : descriptor_(descriptor) {}
    ~FileDescriptor() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int Get() const { return descriptor_; }
    bool Close() {
        const int descriptor = descriptor_;
        descriptor_ = -1;
        return ::close(descriptor) == 0;
    }

private:
    int descriptor_;
};

bool WriteAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool SyncFolder(const std::filesystem::path& folder) {
    FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return descriptor.Get() >= 0 && ::fsync(descriptor.Get()) == 0;
}

bool ReadWholeFile(const std::filesystem::path& file, std::string& bytes) {
    FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (descriptor.Get() < 0)
        return false;
    char buffer[65536];
    while (true) {
        const ssize_t count = ::read(descriptor.Get(), buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

// The new content goes to a temporary file beside the old one and replaces it
// by renaming, so a crash leaves either the old file or the new one, never a
// half-written file.
bool ReplaceFile(const std::filesystem::path& file, const std::filesystem::path& temporary,
                 std::string_view bytes, bool waitForDisk) {
    const std::filesystem::path folder = file.parent_path();
    std::error_code error;
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    // The registry holds account settings: the file is the user's alone.
    FileDescriptor descriptor(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (descriptor.Get() < 0)
        return false;
    const bool written = WriteAll(descriptor.Get(), bytes) &&
                         (!waitForDisk || ::fsync(descriptor.Get()) == 0) && descriptor.Close() &&
                         ::rename(temporary.c_str(), file.c_str()) == 0;
    if (!written) {
        ::unlink(temporary.c_str());
        return false;
    }
    return !waitForDisk || folder.empty() || SyncFolder(folder);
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

void RegistryStore::Changed() {
    Save(false);
}

LONG RegistryStore::Flush() {
    return Save(true);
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

void RegistryStore::Reset() {
    tree_.MarkAllDeleted();
    tree_ = RegistryTree();
    for (std::size_t index = 0; index < HiveCount; ++index)
        roots_[index] = {tree_.RootPointer(static_cast<Hive>(index)), KEY_ALL_ACCESS};
    loaded_ = false;
    damagedFilePending_ = false;
    failures_.clear();
    flushCount_ = 0;
}

void RegistryStore::UseFile(const std::filesystem::path& file) {
    overrideFile_ = file;
    Reset();
}

void RegistryStore::Load() {
    Reset();
    loaded_ = true;
    file_ = FilePath();
    std::error_code error;
    if (file_.empty() || !std::filesystem::exists(file_, error))
        return;
    std::string bytes;
    if (!ReadWholeFile(file_, bytes)) {
        damagedFilePending_ = true;
        return;
    }
    damagedFilePending_ = !ImportRegistryText(DecodeRegistryFile(bytes), tree_);
}

bool RegistryStore::KeepDamagedFile() {
    std::error_code error;
    std::filesystem::path copy = file_;
    copy += ".damaged";
    std::filesystem::copy_file(file_, copy, std::filesystem::copy_options::overwrite_existing,
                               error);
    return !error;
}

LONG RegistryStore::Save(bool waitForDisk) {
    if (file_.empty())
        return ERROR_CANTWRITE;
    if (const auto failure = TakeInjectedFailure(RegistryOperation::SaveFile))
        return *failure;
    // Whatever of the old file we could not read would be lost by the write.
    if (damagedFilePending_) {
        if (!KeepDamagedFile())
            return ERROR_CANTWRITE;
        damagedFilePending_ = false;
    }
    const std::string bytes = Utf16ToUtf8(ExportRegistryText(tree_));
    std::filesystem::path temporary = file_;
    temporary +=
        ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(++temporaryFileCounter_);
    return ReplaceFile(file_, temporary, bytes, waitForDisk) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

} // namespace platform
