#include "kessaro_crawler/crawler/crawl_thread.h"

#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/crawler_log.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "platform/files/folder_read_ahead.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/text/file_names.h"
#include "platform/win32/events.h"
#include "platform/win32/handles.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace tvn::crawler {

namespace {
std::atomic<std::uint64_t> serviceStartTime{CurrentFileTime()};
} // namespace

std::atomic<std::uint64_t>& ServiceStartTime() { return serviceStartTime; }

void LowerThreadPriorityToIdle() {
    // The lowest nice value of the thread alone, not of the process.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

namespace Crawler {

namespace {

constexpr std::uint64_t FileTimeUnitsPerSecond = 10'000'000ULL;
constexpr std::uint64_t RestartAfterSeconds = 864000; // 10 days
constexpr std::uint64_t QuietSeconds = 900;
constexpr std::uint64_t VeryFastQuietSeconds = 2;

// Seconds from `from` to now; a zero time counts as long ago.
std::uint64_t SecondsSince(std::uint64_t from, std::uint64_t now) {
    if (from == 0)
        return ~std::uint64_t{0};
    return from >= now ? 0 : (now - from) / FileTimeUnitsPerSecond;
}

bool Dumping() {
    return RunOptions::Instance().dumpCrawler;
}

void Dump(const std::u16string& line) {
    if (!Dumping())
        return;
    std::cout << platform::Utf16ToUtf8(line) << "\n" << std::flush;
}

HANDLE CreateManualResetEvent() {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event)
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

std::u16string JoinPath(const std::u16string& directory, const std::u16string& name) {
    if (!directory.empty() && directory.back() == u'\\')
        return directory + name;
    return directory + u"\\" + name;
}

// Whether this process may read the entry: the owner's read bit answers for
// the owner (no access list narrows it); anyone else asks the system.
bool IsReadable(int folder, const char* name, const struct statx& status, uid_t user) {
    if (status.stx_uid == user && (status.stx_mode & S_IRUSR) != 0)
        return true;
    return ::faccessat(folder, name, R_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

// `path` without trailing separators, the root of a drive kept whole.
std::u16string_view Trimmed(std::u16string_view path) {
    while (path.size() > 3 && path.back() == u'\\')
        path.remove_suffix(1);
    return path;
}

bool IsSameOrBelow(std::u16string_view path, std::u16string_view folder) {
    if (!path.starts_with(folder))
        return false;
    return path.size() == folder.size() || folder.ends_with(u'\\') || path[folder.size()] == u'\\';
}

// Opens a folder to crawl. A chosen folder, or one on the way down to one, is
// opened by its path (a link there is followed by design). A folder below a
// chosen one is reached from the chosen folder one step at a time, each step
// through the descriptor of the folder above and never through a link: a
// folder on the way that was swapped for a link after it was listed is not
// passed through. A path the system cannot take whole is refused as before.
platform::FolderListing OpenFolderToCrawl(const std::u16string& dir,
                                          const std::vector<std::u16string>& chosenFolders) {
    const std::u16string_view folder = Trimmed(dir);
    std::u16string_view below;
    for (const auto& each : chosenFolders) {
        const std::u16string_view chosen = Trimmed(each);
        if (IsSameOrBelow(chosen, folder))
            return platform::FolderListing(platform::ToLinuxPath(dir), true);
        if (IsSameOrBelow(folder, chosen) && chosen.size() > below.size())
            below = chosen;
    }
    const std::filesystem::path linuxFolder = platform::ToLinuxPath(dir);
    if (below.empty() || linuxFolder.native().size() >= PATH_MAX)
        return platform::FolderListing(linuxFolder, false);
    const std::filesystem::path linuxChosen = platform::ToLinuxPath(std::u16string(below));
    const std::filesystem::path steps = linuxFolder.lexically_relative(linuxChosen);
    const bool plainSteps = !steps.empty() && std::none_of(steps.begin(), steps.end(), [](const auto& step) {
        return step.empty() || step == "." || step == "..";
    });
    if (!plainSteps)
        return platform::FolderListing(linuxFolder, false);
    platform::FolderListing listing(linuxChosen, true);
    for (const auto& step : steps) {
        if (!listing.IsOpen())
            break;
        listing = platform::FolderListing(listing, step.native());
    }
    return listing;
}

} // namespace

namespace {

// Read through the folder's descriptor, the entry itself and never a link there: what is
// queued is what lies in the listed folder.
constexpr unsigned NeededStatus = STATX_TYPE | STATX_MODE | STATX_UID | STATX_SIZE | STATX_MTIME;

} // namespace

// A folder's entries in the listing's order, with the statuses of its files read on the
// status threads.
struct CrawlThread::ListedFolder {
    explicit ListedFolder(platform::FolderListing opened) : listing(std::move(opened)) {}

    void ReadStatuses(platform::StatusReaders& readers) {
        toRead.reserve(files.size());
        for (const std::string& name : files)
            toRead.push_back(name.c_str());
        statuses.emplace(&readers, listing.Descriptor(), toRead, NeededStatus);
    }

    std::u16string path;
    platform::FolderListing listing;
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::vector<const char*> toRead;
    // Of a folder listed before its turn, before its names were read.
    platform::FolderStamp before;
    // Last, so that no read outlives the names or the descriptor.
    std::optional<platform::FolderStatuses> statuses;
};

// One thread that lists the crawl's next folder while the crawl hands over the files of the
// one before: reading the names (about a fifth of the crawl's time over folders of a thousand
// files) leaves the crawl's path. One folder at a time; started by the crawl thread (so at
// its priority) at its first folder, joined by Stop and the destructor, so none outlives the
// crawl. What it lists is what the crawl would have listed itself at the same point.
class CrawlThread::NextFolderLister {
public:
    ~NextFolderLister() { Stop(); }

    // Lists `dir` as a folder listed ahead; the one asked for before must have been taken.
    // False, and nothing asked, when the thread cannot be started (the system is out of them).
    bool Begin(std::u16string dir, std::vector<std::u16string> chosenFolders) {
        {
            const std::lock_guard hold(mutex_);
            if (!helper_.joinable()) {
                try {
                    helper_ = std::thread([this] { Work(); });
                } catch (const std::system_error&) {
                    return false;
                }
            }
            dir_ = std::move(dir);
            chosenFolders_ = std::move(chosenFolders);
            asked_ = true;
        }
        wake_.notify_one();
        return true;
    }
    // Whether the folder asked for is listed (or failed): Take would not wait.
    bool Ready() const { return ready_.load(std::memory_order_acquire); }
    // The folder asked for, once listed; null when it is not to be taken. What the listing
    // threw other than a folder's failure is thrown here, on the crawl's thread.
    std::unique_ptr<ListedFolder> Take() {
        std::unique_lock hold(mutex_);
        done_.wait(hold, [this] { return ready_.load(std::memory_order_relaxed); });
        ready_.store(false, std::memory_order_relaxed);
        if (const std::exception_ptr failure = std::exchange(failure_, nullptr))
            std::rethrow_exception(failure);
        return std::move(listed_);
    }
    // Joins the thread, after the listing it is making (if any); what it listed is dropped.
    void Stop() {
        {
            const std::lock_guard hold(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (helper_.joinable())
            helper_.join();
        const std::lock_guard hold(mutex_);
        stopping_ = asked_ = false;
        ready_.store(false, std::memory_order_relaxed);
        failure_ = nullptr;
        listed_.reset();
    }

private:
    void Work() {
        std::unique_lock hold(mutex_);
        for (;;) {
            wake_.wait(hold, [this] { return stopping_ || asked_; });
            if (stopping_)
                return;
            asked_ = false;
            const std::u16string dir = std::move(dir_);
            const std::vector<std::u16string> chosenFolders = std::move(chosenFolders_);
            hold.unlock();
            std::unique_ptr<ListedFolder> listed;
            std::exception_ptr failure;
            try {
                listed = ListAhead(dir, chosenFolders);
            } catch (...) {
                failure = std::current_exception();
            }
            hold.lock();
            listed_ = std::move(listed);
            failure_ = failure;
            ready_.store(true, std::memory_order_release);
            done_.notify_all();
        }
    }

    // Guarded by mutex_ (ready_ is also read without it, to look whether Take would wait).
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::u16string dir_;
    std::vector<std::u16string> chosenFolders_;
    bool asked_ = false;
    bool stopping_ = false;
    std::atomic<bool> ready_{false};
    std::unique_ptr<ListedFolder> listed_;
    std::exception_ptr failure_;
    // Last: started once the rest is made, joined before it goes.
    std::thread helper_;
};

CrawlThread::CrawlThread() : wakeEvent(CreateManualResetEvent()) {}

CrawlThread::~CrawlThread() {
    RequestCrawlStop();
    Wait();
    if (wakeEvent)
        CloseHandle(wakeEvent);
}

void CrawlThread::RequestCrawlStop() {
    stopRequested = true;
    RequestStop();
    SetEvent(wakeEvent);
}

bool CrawlThread::Restart() {
    RequestCrawlStop();
    Wait();
    running = false;
    ResetEvent(wakeEvent);
    {
        CriticalSectionLock hold(lock);
        stopRequested = false;
    }
    return Start();
}

void CrawlThread::Run() {
    // Crawling never competes with the user.
    LowerThreadPriorityToIdle();
    CrawlLoop();
}

void CrawlThread::CrawlLoop() {
    running = true;
    do {
        try {
            for (;;) {
                CheckStopAndThrottle();
                CrawlNextDirectory();
            }
        } catch (const AbortCrawlException&) {
        } catch (...) {
            EndPass();
            throw;
        }
        EndPass();
    } while (OnPassEnd());
}

// However a pass ends, no thread it started and no folder it opened outlives it.
void CrawlThread::EndPass() {
    DropListedAhead();
    if (lister_)
        lister_->Stop();
    statusReaders_.Stop();
}

void CrawlThread::CheckStopAndThrottle() {
    if (stopRequested) {
        DropListedAhead();
        throw AbortCrawlException();
    }
    // Held back, the crawl reads each status when it queues the file, and lists each folder
    // in its turn, so none is queued with the size or time it had long before.
    heldBack_ = manager->Throttle();
    if (heldBack_)
        DropListedAhead();
}

std::u16string CrawlThread::BuildSearchPattern(const std::u16string& directory) {
    return directory + u"\\" + u"*";
}

std::unique_ptr<CrawlThread::ListedFolder>
CrawlThread::ListFolder(const std::u16string& dir, const std::vector<std::u16string>& chosenFolders,
                        bool ahead) {
    // Links are never entered: a link to an ancestor would loop, and a link leaves the
    // chosen folders.
    auto listed = std::make_unique<ListedFolder>(OpenFolderToCrawl(dir, chosenFolders));
    if (ahead) {
        // Not to be stamped (changed in this tick, say): listed in its turn.
        const std::optional<platform::FolderStamp> stamp =
            listed->listing.IsOpen()
                ? platform::FolderStamp::BeforeReadingAhead(listed->listing.Descriptor())
                : std::nullopt;
        if (!stamp)
            return nullptr;
        listed->before = *stamp;
    }
    platform::ListedEntry entry;
    while (listed->listing.Next(entry))
        (entry.type == platform::EntryType::Folder ? listed->folders : listed->files)
            .emplace_back(entry.name);
    listed->path = dir;
    return listed;
}

// A folder listed before its turn; nothing when it cannot be listed now, as its turn tells.
std::unique_ptr<CrawlThread::ListedFolder>
CrawlThread::ListAhead(const std::u16string& dir, const std::vector<std::u16string>& chosenFolders) {
    try {
        return ListFolder(dir, chosenFolders, true);
    } catch (const Quillon::FileNotFoundException&) {
    } catch (const Quillon::UnauthorizedAccessException&) {
    } catch (const Quillon::IOException&) {
    }
    return nullptr;
}

// The crawl's next folder as the last listings tell it (the first folder of the last one
// listed with folders, then each after it in turn), listed while the status threads read
// this one's: the crawling state has the last word, and a folder listed ahead is taken only
// in its turn and as it was then.
void CrawlThread::ListNextAhead() {
    if (nextSibling_ >= siblings_.size())
        return;
    const std::u16string& next = siblings_[nextSibling_];
    if (!manager->IsDirectoryToCrawl(next) || !manager->AreFilesToCrawl(next))
        return;
    if (!lister_ && platform::AllowedCores() > 1)
        lister_ = std::make_unique<NextFolderLister>();
    DropListedAhead();
    // Out of threads, the crawl lists the folder itself, as on one core.
    if (lister_ && !lister_->Begin(next, FoldersToBackup()))
        lister_.reset();
    if (lister_) {
        listingAhead_ = true;
        return;
    }
    listedAhead_ = ListAhead(next, FoldersToBackup());
    listingAhead_ = true;
    CollectListedAhead();
}

// The next folder's listing, once made, has its statuses read on the status threads.
void CrawlThread::CollectListedAhead() {
    if (!listingAhead_)
        return;
    listingAhead_ = false;
    std::unique_ptr<ListedFolder> listed = lister_ ? lister_->Take() : std::move(listedAhead_);
    if (!listed || listed->listing.Error() != 0)
        return;
    listed->listing.ReleaseBuffer();
    listed->ReadStatuses(statusReaders_);
    listedAhead_ = std::move(listed);
}

// Nothing listed ahead stays, nor is still being listed; a failure of the listing goes with it.
void CrawlThread::DropListedAhead() {
    if (listingAhead_) {
        listingAhead_ = false;
        try {
            if (lister_)
                lister_->Take();
        } catch (...) {
        }
    }
    listedAhead_.reset();
}

// The folder listed ahead when it is dir as an opening now finds it (reached the same way,
// never through a link put on the way since) with no name made, removed or renamed in it.
std::unique_ptr<CrawlThread::ListedFolder> CrawlThread::TakeListedAhead(const std::u16string& dir) {
    CollectListedAhead();
    std::unique_ptr<ListedFolder> listed = std::move(listedAhead_);
    if (!listed || listed->path != dir)
        return nullptr;
    const platform::FolderListing opened = OpenFolderToCrawl(dir, FoldersToBackup());
    if (!opened.IsOpen() || !listed->before.Matches(opened.Descriptor()))
        return nullptr;
    return listed;
}

void CrawlThread::NoteFoldersOf(const std::u16string& dir, std::vector<std::u16string>& folders) {
    if (!folders.empty()) {
        siblings_.swap(folders);
        nextSibling_ = 0;
    } else if (nextSibling_ < siblings_.size() && siblings_[nextSibling_] == dir) {
        ++nextSibling_;
    } else {
        nextSibling_ = siblings_.size();
    }
}

void CrawlThread::CrawlNextDirectory() {
    std::u16string dir;
    bool forced = false;
    state->GetNextDirectoryToCrawl(dir, forced);
    Dump(u"Dir to crawl: " + dir);
    std::unique_ptr<ListedFolder> listed = TakeListedAhead(dir);
    if (dir.empty())
        throw AbortCrawlException();
    if (!forced && !manager->IsDirectoryToCrawl(dir)) {
        Dump(u"Not to backup: " + dir);
        if (state->HasForcedNode(dir))
            state->MarkDirectoryCrawled(dir);
        else
            state->RemoveDirectory(dir);
        return;
    }
    const std::u16string pattern = BuildSearchPattern(dir);
    try {
        if (!listed)
            listed = ListFolder(dir, FoldersToBackup(), false);
        const platform::FolderListing& listing = listed->listing;
        std::vector<std::u16string> fullPaths;
        for (const std::string& name : listed->folders) {
            fullPaths.push_back(JoinPath(dir, platform::FileNameToUtf16(name)));
            if (Dumping()) {
                Log::Instance().Write(u"Adding " + platform::FileNameToUtf16(name) + u" for crawling");
                Dump(u"Crawler adding directory to queue: " + fullPaths.back());
            }
        }
        const int error = listing.Error();
        const bool transient = error == EMFILE || error == ENFILE || error == ENOMEM;
        if (error != 0 && error != ENOENT && error != ENOTDIR && (!transient || retryFolder_ != dir)) {
            // Out of descriptors the log may not be written either: it is tried
            // again at the next attempt.
            if (Log::Instance().Write(u"Cannot list folder " + dir + u": " +
                                      platform::Utf8ToUtf16(std::strerror(error))) &&
                transient)
                retryFolder_ = dir;
        }
        if (transient) {
            // Out of descriptors or memory for now: the folder stays queued,
            // so the pass goes on only after it is listed.
            WaitBeforeRetry();
            return;
        }
        retryFolder_.clear();
        Dump(u"Enumerating directories in: " + pattern + u" - " + dir);
        state->AddDirectories(fullPaths, false, forced);
        NoteFoldersOf(dir, fullPaths);
        if (!forced && !manager->AreFilesToCrawl(dir))
            Dump(u"Folder is not to crawl: " + pattern + u" / " + dir);
        else
            HandOverFiles(dir, *listed, forced);
    } catch (const Quillon::FileNotFoundException&) {
    } catch (const Quillon::UnauthorizedAccessException&) {
    } catch (const Quillon::IOException&) {
    }
    state->MarkDirectoryCrawled(dir);
}

void CrawlThread::WaitBeforeRetry() {
    // A wake left from a request must not cut the pause short; a stop asked
    // for after the reset sets the event again.
    ResetEvent(wakeEvent);
    if (stopRequested)
        throw AbortCrawlException();
    WaitForSingleObject(wakeEvent, retryWaitMs);
}

void CrawlThread::HandOverFiles(const std::u16string& dir, ListedFolder& listed, bool forced) {
    const uid_t user = ::geteuid();
    std::u16string fullPath = dir;
    if (fullPath.empty() || fullPath.back() != u'\\')
        fullPath += u'\\';
    const std::size_t folderLength = fullPath.size();
    // The reads run ahead on the status threads; the answers come in the names' order.
    if (!listed.statuses)
        listed.ReadStatuses(statusReaders_);
    platform::FolderStatuses& statuses = *listed.statuses;
    const std::vector<std::string>& names = listed.files;
    // The next folder's statuses are read no earlier than this one's last window: none is
    // older than a window of this folder's files.
    const std::size_t lastWindow =
        names.empty() ? 0 : (names.size() - 1) / platform::StatusReaders::kWindow *
                                platform::StatusReaders::kWindow;
    if (lastWindow == 0)
        ListNextAhead();
    const int folder = listed.listing.Descriptor();
    for (std::size_t at = 0; at < names.size(); ++at) {
        const std::string& name = names[at];
        if (at == lastWindow && at != 0)
            ListNextAhead();
        else if (listingAhead_ && lister_ && lister_->Ready())
            CollectListedAhead();
        fullPath.resize(folderLength);
        platform::AppendFileNameAsUtf16(fullPath, name);
        if (Dumping())
            Dump(u"Crawler adding file to queue: " + fullPath);
        CheckStopAndThrottle();
        if (heldBack_)
            statuses.ReadAlone();
        // A file system may leave out a field it was asked for: such a file is
        // looked at the old way.
        struct statx status {};
        if (!statuses.Read(at, status) || (status.stx_mask & NeededStatus) != NeededStatus ||
            !S_ISREG(status.stx_mode)) {
            // Gone or special: the manager says which in its log.
            manager->AddCrawledFile(fullPath, forced);
            continue;
        }
        const FileInfo info{FileTimeOf(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec),
                            static_cast<std::int64_t>(status.stx_size)};
        manager->AddCrawledFile(fullPath, forced, info,
                                IsReadable(folder, name.c_str(), status, user));
    }
}

bool CrawlThread::OnPassEnd() {
    running = false;
    if (stopRequested)
        return false;
    if (passPending.exchange(false)) {
        const std::lock_guard guard(Configuration::Lock());
        Configuration::Instance().BackupStatistics1.dateCrawlingLastFinished.timeRaw =
            static_cast<std::int64_t>(CurrentFileTime());
    } else if (ShouldRestart()) {
        Log::Instance().Write(u"---- Restarting crawler ---- ");
        RestartCrawl();
        for (const auto& folder : FoldersToBackup())
            state->AddDirectory(folder, false, true);
    }
    WaitForSingleObject(wakeEvent, idleWaitMs);
    CriticalSectionLock hold(lock);
    if (stopRequested)
        return false;
    ResetEvent(wakeEvent);
    running = true;
    return true;
}

bool CrawlThread::ShouldRestart() {
    if (restartRequested.exchange(false)) {
        Log::Instance().Write(u"Forcing immediate restart of crawler");
        return true;
    }
    const std::uint64_t quiet =
        RunOptions::Instance().veryFast != 0 ? VeryFastQuietSeconds : QuietSeconds;
    std::uint64_t lastFinished = 0;
    {
        const std::lock_guard guard(Configuration::Lock());
        lastFinished = static_cast<std::uint64_t>(
            Configuration::Instance().BackupStatistics1.dateCrawlingLastFinished.timeRaw);
    }
    const std::uint64_t now = CurrentFileTime();
    return SecondsSince(lastFinished, now) > RestartAfterSeconds &&
           SecondsSince(ServiceStartTime(), now) > quiet && WatchEnabled();
}

void CrawlThread::RestartCrawl() {
    passPending = true;
    state->AddDirectories(FoldersToBackup(), false, false);
    const std::lock_guard guard(Configuration::Lock());
    Configuration::Instance().BackupStatistics1.dateCrawlingLastStarted.timeRaw =
        static_cast<std::int64_t>(CurrentFileTime());
}

bool CrawlThread::RequestCrawl(const std::u16string& path, bool forced, bool subtree) {
    if (!forced && !manager->IsDirectoryToCrawl(path))
        return false;
    state->AddDirectory(path, forced, subtree);
    passPending = true;
    // An idle crawl takes the request now rather than at its next wake.
    SetEvent(wakeEvent);
    return true;
}

std::vector<std::u16string> CrawlThread::FoldersToBackup() {
    if (foldersToBackup)
        return foldersToBackup();
    const std::lock_guard guard(Configuration::Lock());
    return Configuration::Instance().FoldersToBackup;
}

bool CrawlThread::WatchEnabled() {
    if (fileSystemWatchEnabled)
        return fileSystemWatchEnabled();
    const std::lock_guard guard(Configuration::Lock());
    return Configuration::Instance().enable2FileSystemWatch;
}

} // namespace Crawler

} // namespace tvn::crawler
