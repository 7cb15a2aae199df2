#include "kessaro_crawler/crawler/backup_queue_manager.h"

#include "kessaro_crawler/crawler/backup_model.h"
#include "kessaro_crawler/crawler/command_line.h"
#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/crawler_log.h"
#include "kessaro_crawler/crawler/path_exclusions.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "kessaro_crawler/upload/crawler_file_helpers.h"
#include "kessaro_crawler/upload/post_form.h"
#include "platform/places/places.h"
#include "platform/win32/handles.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <sstream>
#include <thread>

namespace tvn::crawler::Model {

namespace {

constexpr std::uint64_t FileTimeUnitsPerSecond = 10'000'000ULL;
// More consecutive results than this and the crawl leaves the file alone.
constexpr int RepeatLimit = 20;
constexpr std::size_t ThrottleAbove = 1000;
constexpr double EmptyQueueHeadPriority = 10000;
constexpr std::uint64_t SaveIntervalSeconds = 60;

// Keeps the status watch away while a long operation works on the queues.
class BusyScope {
public:
    explicit BusyScope(std::atomic<std::int32_t>& count) : count_(count) { ++count_; }
    ~BusyScope() { --count_; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    std::atomic<std::int32_t>& count_;
};

// Marks the queues unsaved on the way out, once the change is made: a save that clears the
// mark before then has written the queues without the change, and one after it writes them
// with it. Read first: no locked store for every crawled file.
class UnsavedOnLeaving {
public:
    explicit UnsavedOnLeaving(std::atomic<bool>& dirty) : dirty_(dirty) {}
    ~UnsavedOnLeaving() {
        if (!dirty_.load())
            dirty_ = true;
    }
    UnsavedOnLeaving(const UnsavedOnLeaving&) = delete;
    UnsavedOnLeaving& operator=(const UnsavedOnLeaving&) = delete;

private:
    std::atomic<bool>& dirty_;
};

// What lstat says of a path, links not followed.
enum class PathKind { Missing, Directory, Regular, Other };

PathKind KindOf(const std::u16string& path) {
    struct stat status {};
    if (::lstat(platform::ToLinuxPath(path).c_str(), &status) != 0)
        return PathKind::Missing;
    if (S_ISDIR(status.st_mode))
        return PathKind::Directory;
    return S_ISREG(status.st_mode) ? PathKind::Regular : PathKind::Other;
}

bool ReadableFile(const std::u16string& path) {
    return ::access(platform::ToLinuxPath(path).c_str(), R_OK) == 0;
}

std::u16string TwoDigits(std::int64_t value) {
    std::u16string text;
    if (value < 10)
        text += u'0';
    for (char digit : std::to_string(value))
        text += static_cast<char16_t>(digit);
    return text;
}

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

} // namespace

void BackupStatusWatchTimer::OnTimer() { manager_->StatusWatchTick(); }

BackupQueueManager& BackupQueueManager::Instance() {
    static BackupQueueManager* const manager = new BackupQueueManager();
    return *manager;
}

BackupQueueManager::BackupQueueManager() : clock(RecentFileTime) {
    retryThrottle.waitMs = VeryFast() ? 100 : 10000;
    CreateQueues();
    watchTimer.Start(VeryFast() ? 200 : 10000);
    lastSave = Now();
}

BackupQueueManager::~BackupQueueManager() {
    watchTimer.Stop();
    // The crawl reads the first queue: it goes first.
    crawlThread.reset();
}

bool BackupQueueManager::VeryFast() const { return RunOptions::Instance().veryFast != 0; }

std::uint64_t BackupQueueManager::Now() const { return clock ? clock() : CurrentFileTime(); }

std::u16string BackupQueueManager::Text(std::u16string_view key) const {
    return texts ? texts(key) : std::u16string(u"nop");
}

bool BackupQueueManager::CreateQueues() {
    firstQueue = std::make_unique<BackupQueueSignalled>();
    secondQueue = std::make_unique<BackupQueue>();
    firstQueue->emptiedSignal.Subscribe(this);
    // Passed on rather than handled: a handler would take the queue's signal's lock for
    // every file stored.
    firstQueue->pathSignal.ForwardTo(&pathSignal);
    secondQueue->pathSignal.ForwardTo(&pathSignal);
    return true;
}

void BackupQueueManager::Notify() { OnFirstQueueEmptied(); }

void BackupQueueManager::OnFirstQueueEmptied() {
    if (CurrentCycleStatus() != 1)
        return;
    // A running cycle whose first queue drained: the log moves it on to 2.
    ApplicationModel::Instance().GetResultsLog().UpdateCurrentStatus(
        0, secondQueue ? secondQueue->tree.EntryCount() : 0,
        DateTime{static_cast<std::int64_t>(Now())});
}

void BackupQueueManager::Prepare(bool loadState) {
    PathCompositeManager::Instance().RebuildExclusions();
    bool created = false;
    if (!secondQueue)
        created = CreateQueues();
    // The files are read once: a second load would only merge them again.
    if (loadState && stateNotLoaded.exchange(false))
        LoadQueueState();
    if (!crawlThread) {
        crawlThread = std::make_unique<Crawler::CrawlThread>();
        crawlThread->manager = this;
        crawlThread->state = &firstQueue->tree;
    }
    if (created)
        ApplicationModel::Instance().queuesCreated.Fire();
}

void BackupQueueManager::RestartCrawlThread() {
    if (crawlThread)
        crawlThread->Restart();
}

void BackupQueueManager::StopCrawlThread() {
    if (!crawlThread)
        return;
    crawlThread->RequestCrawlStop();
    crawlThread->Wait();
    crawlThread->running = false;
}

bool BackupQueueManager::Throttle() {
    if (VeryFast() || firstQueue->tree.EntryCount() <= ThrottleAbove)
        return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
}

bool BackupQueueManager::IsDirectoryToCrawl(const std::u16string& path) {
    return PathCompositeManager::Instance().IsDirectoryToCrawl(path);
}

bool BackupQueueManager::AreFilesToCrawl(const std::u16string& path) {
    return PathCompositeManager::Instance().AreFilesToCrawl(path);
}

bool BackupQueueManager::AddFile(const std::u16string& path, bool force) {
    return AddFileFrom(path, force, false);
}

bool BackupQueueManager::AddCrawledFile(const std::u16string& path, bool force) {
    return AddFileFrom(path, force, true);
}

bool BackupQueueManager::AddFileFrom(const std::u16string& path, bool force, bool crawled) {
    try {
        bool resolvedOk = false;
        const std::u16string resolved = ResolvePath(path, resolvedOk);
        if (!resolvedOk) {
            Log::Instance().Write(u"Failed to folllow link target for: " + path);
            return false;
        }
        // Only regular files are backed up; a link is never followed.
        const PathKind kind = KindOf(resolved);
        if (kind == PathKind::Missing) {
            Log::Instance().Write(u"Failed to determine file type: " + resolved);
            return false;
        }
        if (kind != PathKind::Regular) {
            Log::Instance().Write(u"Skipping special file: " + resolved);
            return false;
        }
        if (!force && !PathCompositeManager::Instance().IsFileToBackup(resolved, false))
            return false;
        FileInfo info;
        if (!GetFileInfo(resolved, info))
            throw QuillonException(u"Error accessing file while queueing");
        AddFileCore(resolved, force, crawled, info);
        return true;
    } catch (const QuillonException&) {
        Log::Instance().Write(u"Insufficient rights to read file: " + path);
        return false;
    }
}

bool BackupQueueManager::AddCrawledFile(const std::u16string& path, bool force, const FileInfo& info,
                                        bool readable) {
    try {
        // The size just read stands for the file's: no open of every file for the size
        // limit. An unreadable file is measured as before, and logged below.
        if (!force && !PathCompositeManager::Instance().IsFileToBackup(path, false, readable ? info.size : -1))
            return false;
        if (!readable) {
            Log::Instance().Write(u"Insufficient rights to read file: " + path);
            return false;
        }
        AddFileCore(path, force, true, info);
        return true;
    } catch (const QuillonException&) {
        Log::Instance().Write(u"Insufficient rights to read file: " + path);
        return false;
    }
}

void BackupQueueManager::AddFileCore(const std::u16string& path, bool force, bool crawled,
                                     const FileInfo& info) {
    const UnsavedOnLeaving unsaved(dirty);
    const std::lock_guard guard(queueing);
    // Stored and announced at `path`: the entry carries no copy of it.
    FileQueueEntry entry;
    FileQueueEntry handled;
    const bool inSecond = secondQueue->Find(path, handled);
    if (inSecond) {
        // Any change of the time or the size is a change: restored files
        // carry older times, and some tools keep the time of an edited file.
        if (handled.lastWriteTime == info.lastWriteTime && handled.fileSize == info.size) {
            if (force)
                BackupSignals::Instance().fileStatus.Fire(Text(u"FileIsUpToDate"), path);
            return;
        }
        if (handled.resultRepeat > RepeatLimit) {
            const bool failed = handled.resultCode > LastSuccessfulResultCode;
            if (!force && (failed || CurrentCycleStatus() != 3))
                return;
            handled.resultRepeat = 0;
            handled.resultCode = 0;
            handled.lastFailedAttempt = 0;
        }
        entry = std::move(handled);
        secondQueue->Remove(path);
    }
    // The next stamp, the times of a file new to both queues, the priority.
    const auto stampAndRank = [&](FileQueueEntry& queued, bool waiting) {
        ++queued.changeStamp;
        if (!inSecond && !waiting) {
            queued.lastWriteTime = info.lastWriteTime;
            queued.fileSize = info.size;
        }
        queued.priority = static_cast<float>(
            QueuePriority(path, queued, queued.lastWriteTime, queued.fileSize, Now()));
        if (force) {
            queued.flags |= FileQueueEntryForced;
            queued.priority = static_cast<float>(queued.priority + headPriority.load());
        }
    };
    // A file not waiting yet is stored by the walk that finds it missing. Two references
    // are held by the function itself, not in a block of their own.
    FileQueueEntry waiting;
    const bool inFirst = firstQueue->tree.FindOrAddEntry(path, waiting, [&entry, &stampAndRank] {
        stampAndRank(entry, false);
        return std::move(entry);
    });
    if (!inFirst) {
        firstQueue->AnnounceAdded(path);
        return;
    }
    // A crawl that finds a waiting file as it was queued leaves it waiting as
    // it is: a new stamp would have it taken again once its upload ends. A
    // watched change may keep the time and size, and is queued anew.
    if (crawled && !inSecond && !force && waiting.lastWriteTime == info.lastWriteTime &&
        waiting.fileSize == info.size)
        return;
    entry = std::move(waiting);
    stampAndRank(entry, true);
    BackupQueue::Add(*firstQueue, path, entry);
}

bool BackupQueueManager::QueueChangedDirectory(const std::u16string& path, bool force,
                                               bool recursive, bool& accepted) {
    switch (KindOf(path)) {
    case PathKind::Missing:
        // Deleted or moved away: what the queues held under it goes too.
        RemovePath(path);
        return true;
    case PathKind::Directory:
        accepted = RequestCrawl(path, force, recursive);
        return true;
    default:
        return false;
    }
}

bool BackupQueueManager::RequestCrawl(const std::u16string& path, bool forced, bool subtree) {
    if (!crawlThread)
        return false;
    return crawlThread->RequestCrawl(path, forced, subtree);
}

bool BackupQueueManager::QueuePath(bool checkWatchSetting, const std::u16string& path,
                                   bool recursive, bool force, bool& handled) {
    if (checkWatchSetting) {
        const std::lock_guard guard(Configuration::Lock());
        if (!Configuration::Instance().enable2FileSystemWatch)
            return false;
    }
    if (force)
        headPriority = PeekHeadPriority();
    bool accepted = false;
    if (QueueChangedDirectory(path, force, recursive, accepted)) {
        handled = true;
        return accepted;
    }
    return AddFile(path, force);
}

void BackupQueueManager::QueueNow(const std::u16string& path) {
    if (uploadSide.prepareManualUpload)
        uploadSide.prepareManualUpload(path);
    bool handled = false;
    QueuePath(false, path, true, true, handled);
    if (uploadSide.wakePrefetcher)
        uploadSide.wakePrefetcher();
}

void BackupQueueManager::QueueWatchedChange(const std::u16string& path, bool recursive) {
    try {
        bool handled = false;
        QueuePath(true, path, recursive, false, handled);
    } catch (const QuillonException& failure) {
        Log::Instance().Write(failure.GetMessage());
    }
}

void BackupQueueManager::QueueWatchedRename(const std::u16string& oldPath,
                                            const std::u16string& newPath) {
    try {
        {
            const std::lock_guard guard(Configuration::Lock());
            if (!Configuration::Instance().enable2FileSystemWatch)
                return;
        }
        bool accepted = false;
        if (!QueueChangedDirectory(newPath, false, true, accepted) && AddFile(newPath, false)) {
            ScalePriority(newPath, 2.0);
            ForgetRenamedPath(oldPath);
        }
        // The old name is gone whatever became of the new one.
        RemovePath(oldPath);
    } catch (const QuillonException& failure) {
        Log::Instance().Write(failure.GetMessage());
    }
}

float BackupQueueManager::PeekHeadPriority() {
    FileQueueEntry top;
    if (!firstQueue->tree.GetTopEntry(top))
        return static_cast<float>(EmptyQueueHeadPriority);
    return top.priority;
}

bool BackupQueueManager::AdmitEntry(const FileQueueEntry& entry, HANDLE stopEvent) {
    if (uploadSide.admitEntry)
        return uploadSide.admitEntry(entry, retryThrottle, stopEvent);
    AttemptHistory history;
    history.path = entry.GetPath();
    history.size = entry.fileSize;
    history.lastFailedAttempt = static_cast<std::int64_t>(entry.lastFailedAttempt);
    history.flags = entry.flags;
    const TakeDecision decision =
        AcceptIfNotRecentlyTried(history, retryThrottle, static_cast<std::int64_t>(Now()));
    if (decision.accept)
        return true;
    ScalePriority(history.path, decision.priorityFactor);
    if (decision.waitMs > 0 && stopEvent)
        WaitForSingleObject(stopEvent, static_cast<DWORD>(decision.waitMs));
    return false;
}

bool BackupQueueManager::NextFileToUpload(FileQueueEntry& entry, HANDLE stopEvent) {
    const auto stopped = [stopEvent] {
        return stopEvent && WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0;
    };
    while (!stopDispatch && !stopped()) {
        if (!firstQueue->GetNext(entry, &stopDispatch, stopEvent)) {
            if (stopEvent &&
                WaitForSingleObject(stopEvent, VeryFast() ? 100 : 1000) == WAIT_OBJECT_0)
                return false;
            continue;
        }
        if (AdmitEntry(entry, stopEvent))
            return true;
    }
    return false;
}

void BackupQueueManager::RequeueEntry(const FileQueueEntry& entry, bool stamp) {
    const UnsavedOnLeaving unsaved(dirty);
    const std::lock_guard guard(queueing);
    const std::u16string path = entry.GetPath();
    FileQueueEntry waiting;
    // Queued again meanwhile: the newer entry stays where it is.
    if (!firstQueue->Find(path, waiting) || waiting.changeStamp != entry.changeStamp)
        return;
    firstQueue->Remove(path);
    BackupQueue::AddWithPriority(*secondQueue, entry, stamp);
}

void BackupQueueManager::MarkWanted(FileQueueEntry entry) {
    const std::lock_guard guard(queueing);
    FileQueueEntry waiting;
    if (!firstQueue->Find(entry.GetPath(), waiting) || waiting.changeStamp != entry.changeStamp)
        return;
    const UnsavedOnLeaving unsaved(dirty);
    entry.flags |= WantedByServer;
    entry.priority = waiting.priority;
    BackupQueue::Add(*firstQueue, entry);
}

void BackupQueueManager::ScalePriority(const std::u16string& path, double factor) {
    firstQueue->ScalePriority(path, factor);
    secondQueue->ScalePriority(path, factor);
}

void BackupQueueManager::RemovePath(const std::u16string& path) {
    const std::lock_guard guard(queueing);
    for (BackupQueue* queue : {static_cast<BackupQueue*>(firstQueue.get()), secondQueue.get()}) {
        // Removing a directory also drops what the crawl still had to do there.
        queue->tree.RemoveFileEntry(path);
        queue->tree.RemoveDirectory(path);
        queue->AnnounceIfEmptied();
    }
    dirty = true;
}

void BackupQueueManager::ForgetRenamedPath(const std::u16string& oldPath) {
    const std::lock_guard guard(queueing);
    FileQueueEntry entry;
    if (!firstQueue->Find(oldPath, entry))
        return;
    firstQueue->Remove(oldPath);
    secondQueue->Remove(oldPath);
}

void BackupQueueManager::LowerExtension(const std::u16string& extension) {
    std::u16string lowered = StringToLower(extension);
    if (lowered.size() > 1 && lowered.front() == u'.')
        lowered.erase(0, 1);
    firstQueue->tree.ScaleExtensionPriority(lowered, 0.9);
    // Priorities look the count up by the extension with its dot: stored
    // without it, the lowering would never reach a file queued later.
    const std::lock_guard guard(Configuration::Lock());
    ++Configuration::Instance().ExtensionsLowered[u"." + lowered];
}

bool BackupQueueManager::FindQueuedEntry(const std::u16string& path, FileQueueEntry& entry) {
    if (path.empty())
        return false;
    if (secondQueue->Find(path, entry))
        return true;
    return firstQueue->Find(path, entry);
}

void BackupQueueManager::PruneQueues() {
    pruning = true;
    auto& filter = PathCompositeManager::Instance();
    for (BackupQueue* queue : {static_cast<BackupQueue*>(firstQueue.get()), secondQueue.get()}) {
        queue->tree.RemoveEntriesIf(
            [&](const FileQueueEntry& entry) { return !filter.IsFileToBackup(entry.GetPath(), true); });
    }
    pruning = false;
}

void BackupQueueManager::Refresh() {
    BusyScope busy(busyCount);
    {
        const std::lock_guard guard(Configuration::Lock());
        Configuration::Instance().BackupStatistics1.Reset(DateTime{static_cast<std::int64_t>(Now())});
    }
    if (secondQueue) {
        const std::lock_guard guard(queueing);
        // Replacing, not inserting: a path already waiting keeps one entry.
        const std::vector<FileQueueEntry> failed = secondQueue->TakeFailed();
        for (const FileQueueEntry& entry : failed)
            firstQueue->tree.AddOrReplaceEntry(entry);
        // A dispatcher waiting on an empty first queue is woken for them.
        if (!failed.empty())
            firstQueue->OnChanged();
        firstQueue->tree.ResetFailureState();
        secondQueue->tree.ResetFailureState();
    }
    {
        const std::lock_guard guard(Configuration::Lock());
        Configuration::Instance().ExtensionsLowered.clear();
    }
    queuesChangedSignal.Fire();
}

void BackupQueueManager::EmptyQueues() {
    firstQueue->tree.Clear();
    secondQueue->tree.Clear();
}

void BackupQueueManager::MergeSecondIntoFirst() {
    const std::lock_guard guard(queueing);
    std::vector<FileQueueEntry> moving;
    {
        CriticalSectionLock second(secondQueue->tree.Lock());
        CriticalSectionLock first(firstQueue->tree.Lock());
        secondQueue->tree.ForEachEntry([&](const FileQueueEntry& entry) {
            if (entry.flags & FileQueueEntrySecondary)
                return;
            const bool changed = entry.lastWriteTime > entry.queuedTime;
            const bool failedAgain = static_cast<std::int8_t>(entry.resultCode) > 3 &&
                                     static_cast<std::int8_t>(entry.resultRepeat) > 0;
            if (changed || failedAgain)
                moving.push_back(entry);
        });
        for (const FileQueueEntry& entry : moving)
            secondQueue->tree.RemoveFileEntry(entry.GetPath());
    }
    const std::uint64_t now = Now();
    for (FileQueueEntry& entry : moving) {
        const std::u16string path = entry.GetPath();
        FileInfo info{entry.lastWriteTime, entry.fileSize};
        GetFileInfo(path, info);
        entry.priority = static_cast<float>(QueuePriority(path, entry, info.lastWriteTime, info.size, now));
        firstQueue->tree.AddOrReplaceEntry(entry);
    }
    if (!moving.empty())
        firstQueue->OnChanged();
    firstQueue->emptied = firstQueue->tree.EntryCount() == 0;
    secondQueue->emptied = secondQueue->tree.EntryCount() == 0;
}

void BackupQueueManager::NewBackupCycle() {
    BusyScope busy(busyCount);
    try {
        PruneQueues();
        MergeSecondIntoFirst();
        if (firstQueue->tree.EntryCount() == 0)
            return;
        BackupSignals::Instance().statusText.Fire(Text(u"NewBackupCycle"));
        Refresh();
        BackupResultsLog& log = ApplicationModel::Instance().GetResultsLog();
        const std::int32_t status = CurrentCycleStatus();
        if (status != 3 && status != 4)
            log.EndCurrentCycle(4, DateTime{static_cast<std::int64_t>(Now())},
                                TakeSnapshot(BackupStatistics2(*this)), AllFailures());
        // BeginCycle keeps at most 100 cycles and raises the log's signal.
        log.BeginCycle();
    } catch (const QuillonException& failure) {
        if (!failure.GetMessage().empty())
            Log::Instance().Write(failure.GetMessage());
    }
}

std::u16string BackupQueueManager::StateFilePath(const char16_t* baseName,
                                                 const char16_t* extension) const {
    const std::u16string folder = stateFolder.empty() ? GetDataFolder() : stateFolder;
    return folder + u"\\" + baseName + extension;
}

void BackupQueueManager::LoadQueueState() {
    int loaded = 0;
    bool incomplete = false;
    for (const char16_t* extension : {WrittenExtension, OlderExtension}) {
        const std::u16string path = StateFilePath(FirstQueueBaseName, extension);
        if (!ReadableFile(path))
            continue;
        if (firstQueue->tree.Load(path))
            ++loaded;
        else
            incomplete = true;
        break;
    }
    for (const char16_t* extension : {WrittenExtension, OlderExtension}) {
        const std::u16string path = StateFilePath(SecondQueueBaseName, extension);
        if (!ReadableFile(path))
            continue;
        if (secondQueue->tree.Load(path))
            ++loaded;
        else
            incomplete = true;
    }
    // "Wanted" is what the service answered before the state was saved; the
    // file may have been sent since (a crash loses the last minute), so it is
    // asked about again before it is sent.
    firstQueue->tree.ClearEntryFlags(WantedByServer);
    secondQueue->tree.ClearEntryFlags(WantedByServer);
    if (!incomplete && loaded >= 2)
        return;
    // The next backup start prunes the queues and crawls again.
    const std::lock_guard guard(Configuration::Lock());
    Configuration::Instance().foldersChangedFromCommandline = true;
}

void BackupQueueManager::WriteQueueFile(BackupQueue& queue, const char16_t* baseName) {
    try {
        queue.tree.Save(StateFilePath(baseName, WrittenExtension));
    } catch (const QuillonException& failure) {
        // The old file is still in place; the next save tries again.
        dirty = true;
        Log::Instance().Write(u"Error saving queue state: " + failure.GetMessage());
    }
}

void BackupQueueManager::SaveQueueStateIfDirty() {
    if (stateNotLoaded)
        return;
    dirty = false;
    if (firstQueue)
        WriteQueueFile(*firstQueue, FirstQueueBaseName);
    if (secondQueue)
        WriteQueueFile(*secondQueue, SecondQueueBaseName);
}

void BackupQueueManager::SaveQueueState() {
    queueStateSaving = true;
    SaveQueueStateIfDirty();
    queueStateSaving = false;
    try {
        ApplicationModel::Instance().GetResultsLog().Save();
    } catch (const QuillonException& failure) {
        Log::Instance().Write(failure.GetMessage());
    }
}

void BackupQueueManager::StatusWatchTick() {
    if (pruning || busyCount > 0 || !firstQueue)
        return;
    const std::uint64_t now = Now();
    // A clock set back would else hold every save off until it came round again.
    if (now < lastSave)
        lastSave = now;
    if (dirty && now > lastSave && (now - lastSave) / FileTimeUnitsPerSecond > SaveIntervalSeconds) {
        lastSave = now;
        // The periodic save never competes with the user. It runs on a thread
        // of its own: a lowered priority cannot be raised again without
        // privileges, and the timer thread serves every other timer.
        std::thread saver([this] {
            LowerThreadPriorityToIdle();
            SaveQueueStateIfDirty();
        });
        saver.join();
    }
    const bool cycleDue = ApplicationModel::Instance().GetResultsLog().UpdateCurrentStatus(
        firstQueue->tree.EntryCount(), secondQueue->tree.EntryCount(),
        DateTime{static_cast<std::int64_t>(now)});
    if (cycleDue)
        NewBackupCycle();
    ApplicationModel::Instance().queueTick.Fire();
}

void BackupQueueManager::UpdateTimeToFinish() {
    if (pruning)
        return;
    const std::int64_t bytes = firstQueue->tree.totalBytes();
    if (bytes <= 0) {
        timeToFinish = 0;
        return;
    }
    BackupStatistics1 session;
    {
        const std::lock_guard guard(Configuration::Lock());
        session = Configuration::Instance().BackupStatistics1;
    }
    const std::uint64_t now = Now();
    const auto start = static_cast<std::uint64_t>(session.dateBackupSessionStart.timeRaw);
    const auto stopped = static_cast<std::uint64_t>(session.dateBackupStopped.timeRaw);
    const std::uint64_t end = stopped != 0 ? stopped : now;
    const double seconds = end > start ? static_cast<double>(end - start) / FileTimeUnitsPerSecond : 0;
    const double handled = static_cast<double>(session.numFilesSuccess) +
                           static_cast<double>(session.numFilesFailed) -
                           static_cast<double>(session.numFilesTransferredAtBeginningOfSession);
    const double speed = UploadSpeed();
    const double infinite = std::numeric_limits<double>::infinity();
    // Nothing measured yet (no speed, no time, no files) gives no estimate
    // rather than a division by zero.
    const double byBytes = speed > 0 ? static_cast<double>(bytes) / speed : infinite;
    const double rate = seconds > 0 && handled > 0 ? handled / seconds : 0;
    const double byFiles =
        rate > 0 ? static_cast<double>(firstQueue->tree.EntryCount()) / rate : infinite;
    const double smaller = std::min(byBytes, byFiles);
    if (!std::isfinite(smaller) || smaller > static_cast<double>(std::numeric_limits<std::int64_t>::max() / 2)) {
        timeToFinish = -1;
        return;
    }
    const auto estimate = static_cast<std::int64_t>(smaller);
    const std::int64_t current = timeToFinish;
    const double weight = current <= estimate ? 0.98 : 0.9;
    const auto blended = static_cast<std::int64_t>((1 - weight) * static_cast<double>(estimate) +
                                                   weight * static_cast<double>(current));
    timeToFinish = blended < 0 ? -1 : blended;
}

std::u16string BackupQueueManager::FormatTimeToFinish() {
    const std::int64_t seconds = timeToFinish;
    if (seconds < 0)
        return Text(u"Unknown");
    const std::int64_t days = (seconds / 86400) % 365;
    const std::int64_t hours = (seconds / 3600) % 24;
    if (days == 0)
        return TwoDigits(hours) + u":" + TwoDigits((seconds / 60) % 60) + u":" +
               TwoDigits(seconds % 60);
    if (days <= 2)
        return Widen(std::to_string(days)) + u" " + Text(days == 1 ? u"Day" : u"Days") + u" " +
               Widen(std::to_string(hours)) + u" " + Text(u"Hours");
    if (days <= 7) {
        std::ostringstream fraction;
        fraction << static_cast<double>(seconds) / 86400.0;
        return Widen(fraction.str()) + u" " + Text(u"Days");
    }
    return Text(u"Unknown");
}

std::size_t BackupQueueManager::FailureCount() { return secondQueue->Failures().size(); }

std::vector<FileBackupStatus> BackupQueueManager::AllFailures() {
    std::vector<FileBackupStatus> failures = firstQueue->Failures();
    std::vector<FileBackupStatus> second = secondQueue->Failures();
    failures.insert(failures.end(), second.begin(), second.end());
    return failures;
}

} // namespace tvn::crawler::Model
