#include "tessaro/store/file_deposit.h"

#include "platform/files/folder_listing.h"
#include "platform/files/replacing_file.h"
#include "platform/places/places.h"
#include "tessaro/store/encryption_data_store_decorator.h"
#include "tessaro/store/file_store.h"
#include "tessaro/toolbox/file_descriptor.h"
#include "tessaro/toolbox/file_helpers.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace tvnDB {

namespace {

constexpr unsigned filesPerFolder = 500;
constexpr std::string_view blobSuffix = ".tvl";
constexpr std::string_view markerSuffix = ".rmv";
constexpr std::size_t maxNumberDigits = 9;
// Flushes waiting side by side let the file system commit many at once; a
// helper thread is worth it from a few blobs on.
constexpr std::size_t flushHelpersAtMost = 7;
constexpr std::size_t blobsPerFlushHelper = 4;

// Flushes every blob; one that is gone (removed since) needs none. False when
// any other flush fails.
bool FlushBlobs(const std::vector<fs::path>& blobs) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (std::size_t index = next++; index < blobs.size() && !failed; index = next++) {
            if (!platform::FlushToDisk(blobs[index]) && errno != ENOENT)
                failed = true;
        }
    };
    std::vector<std::thread> helpers;
    const std::size_t wanted = std::min(flushHelpersAtMost, blobs.size() / blobsPerFlushHelper);
    try {
        while (helpers.size() < wanted)
            helpers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer helpers, or none: the work is shared by those that started.
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();
    return !failed;
}

// The type of what an entry names, through a link; `Other` for a link to nothing.
platform::EntryType TargetType(const platform::FolderListing& folder,
                               const platform::ListedEntry& entry) {
    if (entry.type != platform::EntryType::Link)
        return entry.type;
    struct statx status {};
    if (!folder.Status(entry.name.data(), status, STATX_TYPE, true))
        return platform::EntryType::Other;
    return S_ISDIR(status.stx_mode)   ? platform::EntryType::Folder
           : S_ISREG(status.stx_mode) ? platform::EntryType::File
                                      : platform::EntryType::Other;
}

// Visits every entry below the folder, a folder before what it holds, and never
// through a link; `relative` holds the entry's path below the first folder. False
// as soon as a folder cannot be listed whole.
template <typename Visit>
bool WalkTree(platform::FolderListing& folder, fs::path& relative, Visit& visit) {
    platform::ListedEntry entry;
    while (folder.Next(entry)) {
        relative /= std::string(entry.name);
        visit(folder, entry, relative);
        if (entry.type == platform::EntryType::Folder) {
            platform::FolderListing below(folder, entry.name);
            if (!below.IsOpen() || !WalkTree(below, relative, visit))
                return false;
        }
        relative = relative.parent_path();
    }
    return folder.IsOpen() && folder.Error() == 0;
}

template <typename Visit>
bool WalkTree(const fs::path& root, Visit visit) {
    platform::FolderListing folder(root);
    fs::path relative;
    return WalkTree(folder, relative, visit);
}

fs::path RootOnDisk(std::u16string root) {
    while (!root.empty() && (root.back() == u'\\' || root.back() == u'/'))
        root.pop_back();
    return platform::ToLinuxPath(root);
}

// Ticket texts keep "\" between the letter folders, as they are stored.
fs::path RelativePath(std::string_view ticket) {
    fs::path path;
    std::size_t start = 0;
    for (std::size_t end = ticket.find('\\'); end != std::string_view::npos;
         start = end + 1, end = ticket.find('\\', start))
        path /= std::string(ticket.substr(start, end - start));
    return path / std::string(ticket.substr(start));
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The number a blob's name ("12.tvl") or its marker's ("12.tvl.rmv") takes.
std::optional<unsigned> NumberOf(std::string_view name) {
    if (EndsWith(name, markerSuffix))
        name.remove_suffix(markerSuffix.size());
    if (!EndsWith(name, blobSuffix))
        return std::nullopt;
    name.remove_suffix(blobSuffix.size());
    unsigned number = 0;
    const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (name.empty() || name.size() > maxNumberDigits || failure != std::errc() ||
        end != name.data() + name.size())
        return std::nullopt;
    return number;
}

} // namespace

bool IsFileDepositTicket(const std::string& ticket) {
    std::size_t position = 0;
    int letters = 0;
    while (position + 1 < ticket.size() && ticket[position] >= 'a' && ticket[position] <= 'z' &&
           ticket[position + 1] == '\\') {
        position += 2;
        ++letters;
    }
    if (letters < 1 || letters > 10)
        return false;
    const std::size_t digitsStart = position;
    while (position < ticket.size() && ticket[position] >= '0' && ticket[position] <= '9')
        ++position;
    const std::size_t digits = position - digitsStart;
    return digits >= 1 && digits <= maxNumberDigits &&
           std::string_view(ticket).substr(position) == blobSuffix;
}

CFileDeposit::CFileDeposit(const std::u16string& root, tvnFeature::ICryptoEngine& engine,
                           IProgress* progress)
    : rootText_(root), root_(RootOnDisk(root)), engine_(engine), progress_(progress) {
    std::error_code error;
    fs::create_directories(root_, error);
    StartOver();
}

CFileDeposit::~CFileDeposit() = default;

void CFileDeposit::StartOver() {
    digits_.fill(0);
    filesInFolder_ = 0;
    GetNextInternalFolder();
    GetFolderIndex(folder_, filesInFolder_, numbersTaken_);
}

int CFileDeposit::GetNextInternalFolder() {
    ++digits_[0];
    for (int position = 0; position < letterPositions && digits_[position] != 0; ++position) {
        if (digits_[position] <= 26)
            continue;
        // Every folder name of ten letters is used: no further ticket.
        if (position + 1 == letterPositions)
            return DepositNoTicket;
        digits_[position] = 1;
        ++digits_[position + 1];
    }
    std::string folder;
    for (int position = 0; position < letterPositions && digits_[position] != 0; ++position)
        folder = std::string(1, static_cast<char>('a' + digits_[position] - 1)) + "\\" + folder;
    folder_ = folder;
    return 0;
}

int CFileDeposit::GetFolderIndex(const std::string& folder, unsigned& count,
                                 std::set<unsigned>& taken) const {
    count = 0;
    taken.clear();
    platform::FolderListing listing(root_ / RelativePath(folder));
    if (!listing.IsOpen())
        return WithFailureBit(listing.Error());
    platform::ListedEntry entry;
    while (listing.Next(entry)) {
        if (TargetType(listing, entry) == platform::EntryType::Folder)
            continue;
        // The temporary file of a write whose process died goes away with
        // the next write here: counted, it could make a number be handed out
        // twice.
        if (platform::IsLeftoverOfInterruptedSave(entry.name))
            continue;
        ++count;
        if (const std::optional<unsigned> number = NumberOf(entry.name))
            taken.insert(*number);
    }
    return 0;
}

bool CFileDeposit::NumberTaken(unsigned number) const {
    return numbersTaken_.count(number) != 0;
}

int CFileDeposit::GetNewTicket(IDepositTicket& ticket) {
    auto* simple = dynamic_cast<CSimpleDepositTicket*>(&ticket);
    if (!simple)
        return DepositNoTicket;
    for (;;) {
        while (filesInFolder_ >= filesPerFolder) {
            const int result = GetNextInternalFolder();
            if (result != 0)
                return result;
            GetFolderIndex(folder_, filesInFolder_, numbersTaken_);
        }
        if (filesInFolder_ == 0)
            CreateCurrentFolder();
        // Never write over a blob of an earlier session, whatever the count
        // says (a file of the folder may have gone missing).
        if (!NumberTaken(filesInFolder_))
            break;
        ++filesInFolder_;
    }
    simple->SetText(folder_ + std::to_string(filesInFolder_) + std::string(blobSuffix));
    ++filesInFolder_;
    return 0;
}

// A folder made here must reach the disk with its parent's entry before a
// committed row names a blob inside it.
void CFileDeposit::CreateCurrentFolder() {
    std::error_code error;
    for (fs::path folder = root_ / RelativePath(folder_); folder != root_;
         folder = folder.parent_path()) {
        if (!deferFlushes_ || fs::exists(folder, error))
            break;
        changedFolders_.insert(folder.parent_path());
    }
    fs::create_directories(root_ / RelativePath(folder_), error);
}

fs::path CFileDeposit::BlobPath(const std::string& ticket) const {
    if (!IsFileDepositTicket(ticket))
        return {};
    return root_ / RelativePath(ticket);
}

int CFileDeposit::FindDataStore(IDepositTicket& ticket, IDataStore*& store, int mode) {
    store = nullptr;
    const fs::path path = BlobPath(ticket.ToString());
    std::error_code error;
    if (path.empty() || !fs::is_regular_file(path, error))
        return DepositNotFound;
    store = FindOrCreateDataStore(ticket, mode);
    return store ? 0 : DepositNotFound;
}

IDataStore* CFileDeposit::FindOrCreateDataStore(IDepositTicket& ticket, int mode) {
    const fs::path path = BlobPath(ticket.ToString());
    if (path.empty())
        return nullptr;
    auto file = std::make_unique<CFileStore>(path, mode);
    std::error_code error;
    if ((mode & DepositWrite) == 0 ||
        ((mode & DepositNew) == 0 && fs::exists(fs::symlink_status(path, error))))
        return new CEncryptionDataStoreDecorator(engine_, std::move(file));
    // Another process of the same store may have chosen the same number: a
    // new blob never takes the place of another, it moves on to the next
    // free number and its ticket with it.
    auto* simple = dynamic_cast<CSimpleDepositTicket*>(&ticket);
    const bool deferred = deferFlushes_;
    file->PlaceOnlyAsNew([this, simple, deferred]() -> fs::path {
        // The folder has a writer besides this deposit: what it took since the
        // listing is looked up again.
        unsigned listed = 0;
        GetFolderIndex(folder_, listed, numbersTaken_);
        if (!simple || GetNewTicket(*simple) != 0)
            return {};
        const fs::path next = BlobPath(simple->ToString());
        if (deferred) {
            newBlobs_.back() = next;
            changedFolders_.insert(next.parent_path());
        }
        return next;
    });
    // Only a new blob waits for FlushNewData: one written over an old blob
    // would lose the old content with it.
    if (deferred) {
        file->LeaveFlushToOwner();
        newBlobs_.push_back(path);
        changedFolders_.insert(path.parent_path());
    }
    return new CEncryptionDataStoreDecorator(engine_, std::move(file));
}

int CFileDeposit::FlushNewData() {
    // A put that failed placed nothing, and a removed blob is gone for good.
    if (!FlushBlobs(newBlobs_))
        return WithFailureBit(StoreWriteFailed);
    for (const fs::path& folder : changedFolders_) {
        if (!platform::FlushToDisk(folder))
            return WithFailureBit(StoreWriteFailed);
    }
    ForgetNewData();
    return 0;
}

void CFileDeposit::ForgetNewData() {
    newBlobs_.clear();
    changedFolders_.clear();
}

void CFileDeposit::DestroyDataStore(IDataStore* store) {
    delete store;
}

int CFileDeposit::RemoveData(IDepositTicket& ticket) {
    const fs::path path = BlobPath(ticket.ToString());
    if (path.empty())
        return DepositNotFound;
    // Content that stays on the drive must not be reported as removed.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        return DepositCannotDelete;
    FileDescriptor marker(::open((path.string() + std::string(markerSuffix)).c_str(),
                                 O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
    return 0;
}

int CFileDeposit::GetItemCount(int& count) {
    count = 0;
    const bool listed = WalkTree(root_, [&](const platform::FolderListing& folder,
                                            const platform::ListedEntry& entry, const fs::path&) {
        if (TargetType(folder, entry) != platform::EntryType::Folder &&
            EndsWith(entry.name, blobSuffix))
            ++count;
    });
    return listed ? 0 : WithFailureBit(DepositCannotList);
}

int CFileDeposit::GetSize(ULONGLONG& size) {
    IDataDeposit::GetSize(size);
    const bool listed = WalkTree(root_, [&](const platform::FolderListing& folder,
                                            const platform::ListedEntry& entry, const fs::path&) {
        struct statx status {};
        if ((entry.type == platform::EntryType::File || entry.type == platform::EntryType::Link) &&
            folder.Status(entry.name.data(), status, STATX_TYPE | STATX_SIZE, true) &&
            S_ISREG(status.stx_mode))
            size += status.stx_size;
    });
    return listed ? 0 : WithFailureBit(DepositCannotList);
}

bool CFileDeposit::TakeSoleHold() {
    if (!rootHold_.IsOpen())
        rootHold_ = FileDescriptor(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return rootHold_.IsOpen() && ::flock(rootHold_.Get(), LOCK_EX | LOCK_NB) == 0;
}

void CFileDeposit::KeepSharedHold() {
    if (!rootHold_.IsOpen())
        rootHold_ = FileDescriptor(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    while (rootHold_.IsOpen() && ::flock(rootHold_.Get(), LOCK_SH) != 0 && errno == EINTR) {
    }
}

int CFileDeposit::RemoveUnnamedBlobs(const std::set<std::string>& named) {
    int removed = 0;
    WalkTree(root_, [&](const platform::FolderListing& folder, const platform::ListedEntry& entry,
                        const fs::path& relative) {
        if (TargetType(folder, entry) != platform::EntryType::File)
            return;
        if (platform::IsLeftoverOfInterruptedSave(entry.name)) {
            removed += ::unlinkat(folder.Descriptor(), entry.name.data(), 0) == 0 ? 1 : 0;
            return;
        }
        std::string ticket;
        for (const fs::path& part : relative)
            ticket += (ticket.empty() ? "" : "\\") + part.string();
        if (!IsFileDepositTicket(ticket) || named.count(ticket) != 0)
            return;
        CSimpleDepositTicket unnamed(ticket);
        removed += RemoveData(unnamed) == 0 ? 1 : 0;
    });
    return removed;
}

int CFileDeposit::Clean() {
    const int result = DeletePath(rootText_);
    StartOver();
    return WithFailureBit(result);
}

IDepositTicket* CFileDeposit::CreateTicket(const std::string& text) {
    return new CSimpleDepositTicket(text);
}

IDepositTicket* CFileDeposit::CreateEmptyTicket() {
    return new CSimpleDepositTicket;
}

void CFileDeposit::FreeTicket(IDepositTicket* ticket) {
    delete ticket;
}

void CFileDeposit::SetProgress(IProgress* progress) {
    progress_ = progress;
}

IProgress* CFileDeposit::GetProgress() {
    return progress_;
}

} // namespace tvnDB
