/*
 * Turns batches of inotify changes into the three watcher signals. Each Start makes one worker
 * thread that registers its roots, marks itself ready, then reads batches until it is stopped and
 * fires the signals of the owning watcher. Paths leave here in the Windows form, rebuilt from a
 * root index and a relative name. The owner keeps its workers in a list under a mutex; Stop only
 * asks them to end and Wait is a separate step, so Stop comes first.
 */
#include "kessaro_crawler/crawler/file_watcher.h"

#include "kessaro_crawler/crawler/crawler_log.h"
#include "kessaro_crawler/upload/crawler_file_helpers.h"
#include "platform/places/places.h"

#include <condition_variable>

namespace tvn::crawler::Model {

namespace {

// The Windows form of a path below a root, element by element.
std::u16string WindowsPathBelow(const std::u16string& root, const std::string& relative) {
    // For "a/b" the passes take "a" and "b" and append "\a" and "\b". At the last element find
    // gives npos, which min turns into the size 3, so start becomes 4 and the loop ends.
    std::u16string path = root;
    std::size_t start = 0;
    while (start <= relative.size()) {
        const std::size_t end = std::min(relative.find('/', start), relative.size());
        path += u"\\";
        path += WindowsEntryName(std::string_view(relative).substr(start, end - start));
        start = end + 1;
    }
    return path;
}

} // namespace

// One worker: its thread and the watches of all its roots.
class FSWatcherWindowsImpl : public Quillon::ThreadUtils::ThreadRename {
public:
    FSWatcherWindowsImpl(FSWatcherInotify& owner, std::vector<std::u16string> folders,
                         std::unique_ptr<WatchEventSource> source)
        : owner_(owner), folders_(std::move(folders)),
          watcher_(platform::TreeWatcher::Options{true}, std::move(source)) {}
    // Execute uses the members of this class, so the thread has to end before they are destroyed.
    ~FSWatcherWindowsImpl() override { StopAndWait(); }

    void AskToStop() {
        // The flags go up before the watcher is stopped, so a Read that returns because of it
        // finds Stopping() true.
        stopRequested = true;
        RequestStop();
        watcher_.Stop();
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
    bool Stopping() const { return stopRequested || StopRequested(); }
    void WatchRoot(const std::u16string& root);
    void Report(const platform::ChangeBatch& batch);
    void OnOverflow();
    void Changed(const std::u16string& path);

    FSWatcherInotify& owner_;
    std::vector<std::u16string> folders_;
    // The Windows form of each root, in the order the watcher knows them.
    std::vector<std::u16string> windowsRoots_;
    platform::TreeWatcher watcher_;
    std::mutex readyMutex_;
    std::condition_variable readyCondition_;
    bool ready_ = false;
};

void FSWatcherWindowsImpl::Changed(const std::u16string& path) {
    if (Stopping())
        return;
    owner_.fileChanged.Fire(path, false);
}

void FSWatcherWindowsImpl::WatchRoot(const std::u16string& root) {
    std::u16string windowsRoot = root;
    if (!windowsRoot.empty() && windowsRoot.back() == u'\\')
        windowsRoot.pop_back();
    // The root is stored even when AddRoot fails below: record.root indexes this list, and a
    // skipped entry would shift the later roots.
    windowsRoots_.push_back(windowsRoot);
    if (watcher_.AddRoot(platform::ToLinuxPath(root)))
        return;
    Log::Instance().Write(
        u"Error setting up file system watcher: Unable to open handle to directory: " + root);
}

void FSWatcherWindowsImpl::Execute() {
    for (const auto& root : folders_)
        WatchRoot(root);
    {
        // Failed roots do not hold this back, so WaitUntilWatching returns even when a folder
        // could not be opened.
        std::lock_guard hold(readyMutex_);
        ready_ = true;
    }
    readyCondition_.notify_all();
    while (!Stopping()) {
        platform::ChangeBatch batch;
        const auto result = watcher_.Read(batch);
        if (result == platform::TreeWatcher::ReadResult::Stopped)
            break;
        if (result == platform::TreeWatcher::ReadResult::Changes)
            Report(batch);
    }
}

void FSWatcherWindowsImpl::Report(const platform::ChangeBatch& batch) {
    const auto& records = batch.records;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto& record = records[i];
        const std::u16string path = WindowsPathBelow(windowsRoots_[record.root], record.name);
        // The new name is taken to be the record right after the old one, and ++i consumes it. An
        // old name that ends the batch has no partner and is reported as a plain change.
        if (record.action == platform::ChangeAction::RenamedOldName && i + 1 < records.size()) {
            const auto& next = records[++i];
            const std::u16string to = WindowsPathBelow(windowsRoots_[next.root], next.name);
            if (!Stopping())
                owner_.fileRenamed.Fire(nullptr, path, to);
            continue;
        }
        Changed(path);
    }
    if (batch.overflowed)
        OnOverflow();
    for (const auto root : batch.lostRoots)
        Log::Instance().Write(u"FolderWatcher lost its folder: " + folders_[root]);
}

void FSWatcherWindowsImpl::OnOverflow() {
    // An overflow does not say which root lost events, so a crawl is asked for each, unforced and
    // with its subtree.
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
    // Each call adds a worker with its own event source; earlier workers stay in the list.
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
    // The list is copied so the mutex is free during the wait, and another thread can still call
    // Stop to end it.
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
