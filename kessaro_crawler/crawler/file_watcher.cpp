#include "kessaro_crawler/crawler/file_watcher.h"

#include "kessaro_crawler/crawler/crawler_log.h"
#include "kessaro_crawler/crawler/crawler_utilities.h"
#include "kessaro_crawler/upload/crawler_file_helpers.h"
#include "platform/files/folder_listing.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <map>

namespace tvn::crawler::Model {

namespace {

constexpr std::uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM |
                                    IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;
// Room for many events per read, as the directory-change reads had.
constexpr std::size_t BufferSize = 614'400;
// The stop flag is also read at least this often.
constexpr int StopPollMilliseconds = 500;

class InotifyEventSource : public WatchEventSource {
public:
    InotifyEventSource() : descriptor_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~InotifyEventSource() override {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    int Descriptor() const override { return descriptor_; }
    int AddWatch(const std::string& directory) override {
        return inotify_add_watch(descriptor_, directory.c_str(), WatchMask);
    }
    void RemoveWatch(int watch) override { inotify_rm_watch(descriptor_, watch); }
    long Read(char* buffer, std::size_t size) override { return read(descriptor_, buffer, size); }

private:
    int descriptor_;
};

// A descriptor that wakes the worker's wait at once when stop is asked.
class WakeEvent {
public:
    WakeEvent() : descriptor_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~WakeEvent() {
        if (descriptor_ >= 0)
            close(descriptor_);
    }
    void Signal() {
        const std::uint64_t one = 1;
        if (descriptor_ >= 0)
            [[maybe_unused]] auto written = write(descriptor_, &one, sizeof one);
    }
    int Descriptor() const { return descriptor_; }

private:
    int descriptor_;
};

bool IsRealDirectory(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool HasPrefixFolder(const std::u16string& path, const std::u16string& folder) {
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() &&
                              path[folder.size()] == u'\\');
}

} // namespace

std::unique_ptr<WatchEventSource> MakeInotifyEventSource() {
    return std::make_unique<InotifyEventSource>();
}

// One worker: its thread, its event source and the watches of all its roots.
class FSWatcherWindowsImpl : public Quillon::ThreadUtils::ThreadRename {
public:
    FSWatcherWindowsImpl(FSWatcherInotify& owner, std::vector<std::u16string> folders,
                         std::unique_ptr<WatchEventSource> source)
        : owner_(owner), folders_(std::move(folders)), source_(std::move(source)) {}
    ~FSWatcherWindowsImpl() override { StopAndWait(); }

    void AskToStop() {
        stopRequested = true;
        RequestStop();
        wake_.Signal();
    }
    void StopAndWait() {
        AskToStop();
        Wait();
    }
    void WaitUntilWatching() {
        std::unique_lock hold(readyMutex_);
        readyCondition_.wait(hold, [this] { return ready_; });
    }

    std::atomic<bool> stopRequested{false};

protected:
    void Execute() override;

private:
    struct Watched {
        std::u16string windowsPath;
        std::string linuxPath;
    };
    struct PendingMove {
        std::u16string windowsPath;
        std::string linuxPath;
        bool isDirectory = false;
    };

    bool Stopping() const { return stopRequested || StopRequested(); }
    void WatchRoot(const std::u16string& root);
    bool WatchTree(const std::u16string& windowsPath, const std::string& linuxPath,
                   bool reportContents);
    void ProcessBuffer(const char* data, long size);
    void ProcessEvent(const inotify_event& event);
    void OnOverflow();
    void OnMovedTo(const inotify_event& event, const Watched& directory, std::u16string path,
                   std::string linuxPath);
    void FlushUnpairedMoves();
    void ForgetTree(const std::u16string& windowsPath);
    void RenameTree(const PendingMove& from, const std::u16string& toWindows,
                    const std::string& toLinux);
    void Changed(const std::u16string& path);

    FSWatcherInotify& owner_;
    std::vector<std::u16string> folders_;
    std::unique_ptr<WatchEventSource> source_;
    WakeEvent wake_;
    std::map<int, Watched> watches;
    std::map<std::uint32_t, PendingMove> pendingMoves_;
    std::mutex readyMutex_;
    std::condition_variable readyCondition_;
    bool ready_ = false;
};

void FSWatcherWindowsImpl::Changed(const std::u16string& path) {
    if (Stopping())
        return;
    owner_.fileChanged.Fire(path, false);
}

bool FSWatcherWindowsImpl::WatchTree(const std::u16string& windowsPath,
                                     const std::string& linuxPath, bool reportContents) {
    const int watch = source_->AddWatch(linuxPath);
    if (watch < 0)
        return false;
    watches[watch] = Watched{windowsPath, linuxPath};
    platform::FolderListing listing(linuxPath);
    std::vector<std::pair<std::u16string, std::string>> below;
    platform::ListedEntry entry;
    while (listing.Next(entry)) {
        const std::string childLinux = linuxPath + "/" + std::string(entry.name);
        const std::u16string childWindows = windowsPath + u"\\" + WindowsEntryName(entry.name);
        // A directory that appeared before its watch: its entries were missed.
        if (reportContents)
            Changed(childWindows);
        if (entry.type == platform::EntryType::Folder)
            below.emplace_back(childWindows, childLinux);
    }
    for (const auto& [childWindows, childLinux] : below)
        WatchTree(childWindows, childLinux, reportContents);
    return true;
}

void FSWatcherWindowsImpl::WatchRoot(const std::u16string& root) {
    std::u16string windowsRoot = root;
    if (!windowsRoot.empty() && windowsRoot.back() == u'\\')
        windowsRoot.pop_back();
    const std::string linuxRoot = platform::ToLinuxPath(root).string();
    if (source_->Descriptor() >= 0 && IsRealDirectory(linuxRoot) &&
        WatchTree(windowsRoot, linuxRoot, false))
        return;
    Log::Instance().Write(
        u"Error setting up file system watcher: Unable to open handle to directory: " + root);
}

void FSWatcherWindowsImpl::Execute() {
    for (const auto& root : folders_)
        WatchRoot(root);
    {
        std::lock_guard hold(readyMutex_);
        ready_ = true;
    }
    readyCondition_.notify_all();
    std::vector<char> buffer(BufferSize);
    while (!Stopping()) {
        pollfd waits[2] = {{source_->Descriptor(), POLLIN, 0}, {wake_.Descriptor(), POLLIN, 0}};
        const int ready = poll(waits, 2, StopPollMilliseconds);
        if (ready <= 0 || Stopping() || !(waits[0].revents & POLLIN))
            continue;
        const long size = source_->Read(buffer.data(), buffer.size());
        if (size <= 0)
            continue;
        ProcessBuffer(buffer.data(), size);
        // A pair split over two reads is completed by the next one.
        pollfd more = {source_->Descriptor(), POLLIN, 0};
        if (poll(&more, 1, 0) <= 0)
            FlushUnpairedMoves();
    }
    for (const auto& [watch, watched] : watches)
        source_->RemoveWatch(watch);
    watches.clear();
}

void FSWatcherWindowsImpl::ProcessBuffer(const char* data, long size) {
    long offset = 0;
    while (offset + static_cast<long>(sizeof(inotify_event)) <= size) {
        inotify_event event;
        std::memcpy(&event, data + offset, sizeof event);
        const long recordSize = static_cast<long>(sizeof(inotify_event) + event.len);
        if (offset + recordSize > size)
            return;
        // The name follows the fixed part; copy it out, padded with zeros.
        std::string name(data + offset + sizeof(inotify_event), event.len);
        name.resize(std::strlen(name.c_str()));
        offset += recordSize;
        if (event.mask & IN_Q_OVERFLOW) {
            OnOverflow();
            continue;
        }
        if (event.mask & IN_IGNORED) {
            watches.erase(event.wd);
            continue;
        }
        const auto found = watches.find(event.wd);
        if (found == watches.end() || name.empty())
            continue;
        const Watched directory = found->second;
        std::u16string path = directory.windowsPath + u"\\" + WindowsEntryName(name);
        std::string linuxPath = directory.linuxPath + "/" + name;
        if (event.mask & IN_MOVED_FROM) {
            pendingMoves_[event.cookie] =
                PendingMove{std::move(path), std::move(linuxPath), (event.mask & IN_ISDIR) != 0};
            continue;
        }
        if (event.mask & IN_MOVED_TO) {
            OnMovedTo(event, directory, std::move(path), std::move(linuxPath));
            continue;
        }
        Changed(path);
        if ((event.mask & IN_CREATE) && (event.mask & IN_ISDIR))
            WatchTree(path, linuxPath, true);
    }
}

void FSWatcherWindowsImpl::OnMovedTo(const inotify_event& event, const Watched&,
                                     std::u16string path, std::string linuxPath) {
    const bool isDirectory = (event.mask & IN_ISDIR) != 0;
    const auto pending = pendingMoves_.find(event.cookie);
    if (pending == pendingMoves_.end()) {
        // Moved in from outside the watched trees: new to us.
        Changed(path);
        if (isDirectory)
            WatchTree(path, linuxPath, true);
        return;
    }
    const PendingMove from = pending->second;
    pendingMoves_.erase(pending);
    if (isDirectory)
        RenameTree(from, path, linuxPath);
    if (!Stopping())
        owner_.fileRenamed.Fire(nullptr, from.windowsPath, path);
}

void FSWatcherWindowsImpl::FlushUnpairedMoves() {
    // Moved out of the watched trees: gone for us.
    auto moves = std::move(pendingMoves_);
    pendingMoves_.clear();
    for (const auto& [cookie, move] : moves) {
        if (move.isDirectory)
            ForgetTree(move.windowsPath);
        Changed(move.windowsPath);
    }
}

void FSWatcherWindowsImpl::ForgetTree(const std::u16string& windowsPath) {
    for (auto it = watches.begin(); it != watches.end();) {
        if (!HasPrefixFolder(it->second.windowsPath, windowsPath)) {
            ++it;
            continue;
        }
        source_->RemoveWatch(it->first);
        it = watches.erase(it);
    }
}

void FSWatcherWindowsImpl::RenameTree(const PendingMove& from, const std::u16string& toWindows,
                                      const std::string& toLinux) {
    for (auto& [watch, watched] : watches) {
        if (!HasPrefixFolder(watched.windowsPath, from.windowsPath))
            continue;
        watched.windowsPath = toWindows + watched.windowsPath.substr(from.windowsPath.size());
        watched.linuxPath = toLinux + watched.linuxPath.substr(from.linuxPath.size());
    }
}

void FSWatcherWindowsImpl::OnOverflow() {
    for (const auto& root : folders_) {
        Log::Instance().Write(u"FolderWatcher overlapped I/O, zero bytes: " + root);
        if (!Stopping())
            owner_.crawlRequested.Fire(root, false, true);
    }
}

FSWatcherInotify::FSWatcherInotify() : sourceFactory_(MakeInotifyEventSource) {}

FSWatcherInotify::~FSWatcherInotify() {
    Stop();
    Wait();
}

void FSWatcherInotify::Start(const std::vector<std::u16string>& folders) {
    std::lock_guard hold(mutex_);
    auto worker = std::make_shared<FSWatcherWindowsImpl>(*this, folders, sourceFactory_());
    workers.push_back(worker);
    worker->Start();
}

void FSWatcherInotify::Stop() {
    std::lock_guard hold(mutex_);
    for (const auto& worker : workers)
        worker->AskToStop();
}

void FSWatcherInotify::Wait() {
    std::vector<std::shared_ptr<FSWatcherWindowsImpl>> started;
    {
        std::lock_guard hold(mutex_);
        started = workers;
    }
    for (const auto& worker : started)
        worker->Wait();
}

void FSWatcherInotify::WaitUntilWatching() {
    std::vector<std::shared_ptr<FSWatcherWindowsImpl>> started;
    {
        std::lock_guard hold(mutex_);
        started = workers;
    }
    for (const auto& worker : started)
        worker->WaitUntilWatching();
}

void FSWatcherInotify::SetEventSourceFactory(SourceFactory factory) {
    std::lock_guard hold(mutex_);
    sourceFactory_ = std::move(factory);
}

} // namespace tvn::crawler::Model
