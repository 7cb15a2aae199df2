/*
 * Drives the crawler: it loads the configuration, prepares the queues, and starts and stops the
 * crawl thread, the folder watcher and the upload dispatchers. A start goes through
 * LoadConfigurationAndRestart and ScheduleStart to StartBackup and BeginBackup, at once or after a
 * delay; Suspend and Shutdown take it down. These steps run under the controller's lock, which
 * nested calls take again, while the dispatcher pointer has a lock of its own so that queue
 * callbacks can reach it. Watcher signals, shell messages and client commands enter through the
 * handlers further down and act on the queues.
 */
#include "kessaro_crawler/crawler/kessaro_controller.h"

#include "kessaro_crawler/crawler/backup_model.h"
#include "kessaro_crawler/crawler/backup_queue_manager.h"
#include "kessaro_crawler/crawler/backup_statistics2.h"
#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/crawler_log.h"
#include "kessaro_crawler/crawler/file_watcher.h"
#include "kessaro_crawler/crawler/path_exclusions.h"
#include "kessaro_crawler/crawler/pipe_channel.h"
#include "kessaro_crawler/crawler/results_log.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "kessaro_crawler/crawler/ui_manager.h"
#include "kessaro_crawler/upload/service_text.h"
#include "kessaro_crawler/upload/status_texts.h"
#include "platform/places/places.h"
#include "platform/service/service_shell.h"
#include "platform/text/encoding.h"
#include "platform/win32/time.h"
#include "platform/win32/user_input.h"

#include <unistd.h>

#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace tvn::crawler {

namespace {

constexpr std::uint32_t InactiveTimerPeriodMs = 10'000;
constexpr std::uint32_t DelayedStartMs = 300'000;
constexpr std::uint32_t DelayedStartVeryFastMs = 15'000;
// 100-nanosecond ticks: 10,000,000 a second, so 864,000,000,000 a day.
constexpr double FileTimeTicksPerDay = 10'000'000.0 * 60 * 60 * 24;
// These match the positions of Completed and Aborted in CycleStatusText's key list.
constexpr std::int32_t CycleCompleted = 3;
constexpr std::int32_t CycleAborted = 4;

// Held in a function so it exists at the first call, whatever the order of static initialisation.
// It may be empty, so callers test it before they make dispatchers.
UploadDispatchersFactory& DispatchersFactory() {
    static UploadDispatchersFactory factory;
    return factory;
}

UI::UIManager& Ui() {
    return UI::MacUIManager::Instance();
}

Model::BackupQueueManager& Queues() {
    return Model::BackupQueueManager::Instance();
}

void LogLine(std::u16string_view text) {
    Log::Instance().Write(text);
}

void LogException(const QuillonException& error, std::u16string_view fallback = {}) {
    LogLine(error.GetMessage().empty() ? fallback : std::u16string_view(error.GetMessage()));
}

// "<folder>" and everything below it; both in the Windows form.
bool IsInsideFolder(const std::u16string& path, const std::u16string& folder) {
    std::error_code error;
    // weakly_canonical resolves links and ".." in the part that exists, so a path is judged by
    // where it leads. With root /d/k, /d/k/a.xml becomes "a.xml" and is accepted, /d/x becomes
    // "../x" and is refused, and the folder itself becomes "." and is refused. A path that cannot
    // be resolved counts as outside.
    const auto root = std::filesystem::weakly_canonical(platform::ToLinuxPath(folder), error);
    if (error)
        return false;
    const auto file = std::filesystem::weakly_canonical(platform::ToLinuxPath(path), error);
    if (error)
        return false;
    const auto relative = file.lexically_relative(root);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

bool EqualIgnoringCase(std::u16string_view left, std::u16string_view right) {
    if (left.size() != right.size())
        return false;
    for (std::size_t at = 0; at < left.size(); ++at) {
        if (std::towlower(left[at]) != std::towlower(right[at]))
            return false;
    }
    return true;
}

PipeFileInfo ToFileInfo(const FileQueueEntry& entry) {
    PipeFileInfo info;
    info.path = entry.GetPath();
    info.resultCode = static_cast<std::int8_t>(entry.resultCode);
    info.queuedTime = entry.queuedTime;
    info.lastWriteTime = entry.lastWriteTime;
    info.size = entry.fileSize;
    info.priority = entry.priority;
    info.repeatCount = entry.resultRepeat;
    return info;
}

// What the results log keeps of a cycle's progress.
BackupStatusStatistics2Static QueueProgress() {
    return Model::TakeSnapshot(Model::BackupStatistics2(Queues()));
}

// The filter decides from the configuration as it is now; its exclusions follow at
// the queues' next rebuild.
void TakeFilterSettings() {
    FileFilterSettings settings;
    {
        // The settings are copied under the configuration lock and applied after it is released,
        // so the filter does not run with that lock held.
        const std::lock_guard guard(Configuration::Lock());
        const Configuration& configuration = Configuration::Instance();
        settings.FoldersToBackup = configuration.FoldersToBackup;
        settings.ExcludeFolders = configuration.ExcludeFolders;
        settings.ExcludeRemoteFolders = configuration.ExcludeRemoteFolders;
        settings.ExtensionsToBackupOnlyNoDotLowercase = configuration.ExtensionsToBackupOnlyNoDotLowercase;
        settings.FileLimitNew = static_cast<std::int64_t>(configuration.FileLimitNew);
    }
    settings.dataFolder = GetDataFolder();
    PathCompositeManager::Instance().ApplySettings(settings);
}

// A folder to back up that the crawl will not enter is said, with why: the
// user chose it and would otherwise see nothing backed up and no word.
void ReportExcludedFolders() {
    std::vector<std::u16string> folders;
    {
        const std::lock_guard guard(Configuration::Lock());
        folders = Configuration::Instance().FoldersToBackup;
    }
    for (const std::u16string& folder : folders) {
        const std::filesystem::path onDisk = platform::ToLinuxPath(folder);
        std::u16string line;
        std::error_code error;
        // With an error code passed, a path that cannot be examined gives false instead of an
        // exception, and is reported like a missing folder.
        if (!std::filesystem::is_directory(onDisk, error))
            line = u"Backup folder " + platform::Utf8ToUtf16(onDisk.string()) + u" is not backed up: no such folder";
        else if (const std::u16string why = PathCompositeManager::Instance().WhyFolderIsExcluded(folder); !why.empty())
            line = u"Backup folder " + platform::Utf8ToUtf16(onDisk.string()) + u" is not backed up: it " + why;
        if (line.empty())
            continue;
        LogLine(line);
        std::cout << platform::Utf16ToUtf8(line) << "\n" << std::flush;
    }
}

std::int32_t CurrentCycleStatus() {
    const auto cycle = ApplicationModel::Instance().GetResultsLog().GetCycle(0);
    return cycle ? cycle->Status : 0;
}

std::u16string CycleStatusText(std::int32_t status) {
    static constexpr std::u16string_view keys[] = {u"Starting", u"Running", u"Suspending", u"Completed", u"Aborted"};
    // The status indexes a list of five keys, so a value such as 5 or -1 has to be caught first;
    // it gives an empty text.
    if (status < 0 || status >= static_cast<std::int32_t>(std::size(keys)))
        return {};
    return GetResourceText(keys[status]);
}

} // namespace

std::atomic<bool>& BackupStarting() {
    static std::atomic<bool> flag{false};
    return flag;
}

std::atomic<std::int32_t>& RunRequested() {
    static std::atomic<std::int32_t> value{0};
    return value;
}

BackupStatusTracker::BackupStatusTracker() {
    struct Subscription {
        std::int32_t status;
        SignalEvent<>& signal;
    };
    BackupSignals& backup = BackupSignals::Instance();
    const Subscription subscriptions[] = {{3, backup.backupComplete},
                                          {1, backup.backupSuspended},
                                          {2, backup.networkDown},
                                          {0, ApplicationModel::Instance().uploadProgress}};
    for (const Subscription& subscription : subscriptions) {
        // The signal is given only the raw pointer, so handlers_ keeps each handler alive for as
        // long as the tracker.
        handlers_.push_back(std::make_shared<StatusHandler>(*this, subscription.status));
        subscription.signal.Subscribe(handlers_.back().get());
    }
}

void BackupStatusTracker::Set(std::int32_t status) {
    // exchange returns the old value, so setting the same status twice fires once, also when two
    // threads set it together.
    if (status_.exchange(status) != status)
        statusChanged.Fire();
}

Utility::InactiveTimer& Utility::InactiveTimer::Instance() {
    static InactiveTimer* timer = new InactiveTimer;
    return *timer;
}

void Utility::InactiveTimer::Measure() {
    const DWORD now = GetTickCount();
    LASTINPUTINFO last{sizeof(LASTINPUTINFO), 0};
    if (!GetLastInputInfo(&last))
        return;
    // Both readings wrap every 49 days; their distance is what counts.
    const auto difference = static_cast<std::int32_t>(now - last.dwTime);
    // With now = 3000 and last.dwTime = 4294965296, which is 2000 ms before the wrap, the
    // subtraction gives 5000 ms and so 5 seconds. The signed cast and abs keep an input stamped
    // just after now at a small value rather than 49 days.
    idleSeconds = std::abs(static_cast<std::int64_t>(difference)) / 1000;
}

class KessaroController::DelayStartTimer : public Quillon::Threading::Timer {
public:
    explicit DelayStartTimer(KessaroController* controller) : controller_(controller) {}
    // Stopped in this destructor, while OnTimer still resolves to this class; in the base
    // destructor it would be too late.
    ~DelayStartTimer() override { Stop(); }

protected:
    void OnTimer() override { controller_->OnDelayStartTimer(); }

private:
    KessaroController* controller_;
};

// A lost stretch of watch events: the root is crawled again.
class KessaroController::CrawlRequestHandler : public Quillon::SignalEventNotification3<std::u16string, bool, bool> {
public:
    void Notify(std::u16string root, bool forced, bool subtree) override {
        // Without a crawl thread the request is dropped. This runs on the watcher's worker and
        // must not take the controller's lock, as StopFileSystemWatcher waits for that worker
        // while the lock is held.
        if (Crawler::CrawlThread* crawl = Queues().GetCrawlThread())
            crawl->RequestCrawl(root, forced, subtree);
    }
};

// Every status tick of the queues runs the watchdog over a silent client.
class KessaroController::QueueTickHandler : public Quillon::SignalEventNotification0 {
public:
    explicit QueueTickHandler(IPCHandler& handler) : handler_(handler) {}
    void Notify() override { handler_.Notify(); }

private:
    IPCHandler& handler_;
};

void KessaroController::SetDispatchersFactory(UploadDispatchersFactory factory) {
    DispatchersFactory() = std::move(factory);
}

KessaroController& KessaroController::Instance() {
    // Never deleted, because threads, timers and queue callbacks keep pointers to it. The
    // constructor starts threads, and one that calls Instance meanwhile waits until construction
    // is done; the constructor itself must not call Instance.
    static KessaroController* controller = new KessaroController;
    return *controller;
}

KessaroController::KessaroController() : crawlRequests(std::make_unique<CrawlRequestHandler>()) {
    ApplicationModel& model = ApplicationModel::Instance();
    ipcHandler = std::make_unique<IPCHandler>(*this, CommandQueue::Instance(), FileTimeNow);
    pipeThread = std::make_unique<PipeThread>(*ipcHandler, *this, CommandQueue::Instance(), GetOutgoingChannel());
    pipeThread->Start();
    queueTicks = std::make_unique<QueueTickHandler>(*ipcHandler);
    model.queueTick.Subscribe(queueTicks.get());
    if (DispatchersFactory())
        SetDispatchers(DispatchersFactory()());
    // The queues know the dispatchers only through these callbacks. They take
    // dispatcherPointerLock and not the controller's lock, so they do not wait for a long start or
    // suspend.
    Queues().uploadSide.prepareManualUpload = [this](const std::u16string& path) { PrepareManualUpload(path); };
    Queues().uploadSide.wakePrefetcher = [this] { ManualUploadQueued(); };
    Queues().uploadSide.uploadSpeed = [this] {
        // The pointer is null between TakeDispatchers and SetDispatchers, and when no factory is
        // set; the speed is then 0.
        const std::lock_guard pointerGuard(dispatcherPointerLock);
        return dispatcherManager ? dispatcherManager->UploadSpeed() : 0.0;
    };
    Queues().uploadSide.intraTransferSpeed = [this] {
        const std::lock_guard pointerGuard(dispatcherPointerLock);
        return dispatcherManager ? dispatcherManager->IntraTransferSpeed() : 0.0;
    };
    Queues().texts = [](std::u16string_view key) { return GetResourceText(key); };
    model.uiNotice.Subscribe(&Ui());
    model.accountProblem.Subscribe(this);
    model.cycleComplete.Subscribe(static_cast<Quillon::SignalEventNotification0*>(this));
    Ui().uiAppearing.Subscribe(this);
    Utility::InactiveTimer& inactive = Utility::InactiveTimer::Instance();
    inactive.idleSeconds = 0;
    inactive.Start(InactiveTimerPeriodMs);
    // Reads the files and, as startNow is false, only arms the delayed start; the watcher is
    // started below, so changes are caught during the delay as well.
    LoadConfigurationAndRestart(true, false);
    Ui().NotifyControllerReady();
    std::lock_guard guard(lock);
    RecreateFileSystemWatcher();
}

void KessaroController::LoadConfigurationAndRestart(bool fromFiles, bool startNow) {
    std::lock_guard guard(lock);
    Ui().NotifyLoadingBegins();
    const std::u16string home = GetDataFolder();
    std::error_code error;
    std::filesystem::create_directories(platform::ToLinuxPath(home), error);
    bool missing = false;
    // fromFiles is false when the configuration in memory is already the wanted one, as after
    // ApplyConfiguration; rereading would undo it.
    if (fromFiles) {
        // Tells which file was not found: a missing runtime file alone, after the main one has
        // loaded, does not count as a missing configuration.
        bool configurationLoaded = false;
        try {
            Configuration::Load({});
            configurationLoaded = true;
            RuntimeConfiguration::Load();
        } catch (const Quillon::FileNotFoundException&) {
            missing = !configurationLoaded;
        } catch (const QuillonException& failure) {
            missing = true;
            LogLine(u"Message: Error reading configuration file\n" + failure.GetMessage());
        }
        ApplicationModel::Instance().GetResultsLog().Load();
    }
    CreateResultLogs();
    if (missing)
        std::cout << "Configuration file doesn't exist. Using default settings.\nUse kessaro_crawler -h for usage info.\n";
    if (fromFiles) {
        Ui().NotifyLoadingEnded();
        // exchange lets only the first pass subscribe, however often the files are loaded.
        if (!shellMessagesSubscribed.exchange(true))
            shellMessages.Subscribe(this);
    }
    ScheduleStart(fromFiles, startNow);
}

void KessaroController::CreateResultLogs() {
    // The logs are subscribed by raw pointer below, so they are made once and kept; a later load
    // must not replace them.
    if (textResultsLog)
        return;
    resultTexts = std::make_unique<ResultCodeTexts>([](std::u16string_view key) { return GetResourceText(key); });
    textResultsLog = std::make_unique<Utility::TextResultsLog>(
        GetDataFolder(), *resultTexts, [](std::u16string_view key) { return GetResourceText(key); });
    pipeResultLog = std::make_unique<Utility::PipeResultLog>(GetOutgoingChannel(), *resultTexts);
    Log::Instance().Attach(GetDataFolder() + u"\\log.txt", u"Kessaro log");
    BackupSignals& backup = BackupSignals::Instance();
    for (Utility::TextResultsLogBase* results :
         {static_cast<Utility::TextResultsLogBase*>(textResultsLog.get()),
          static_cast<Utility::TextResultsLogBase*>(pipeResultLog.get())}) {
        backup.fileStatus.Subscribe(results);
        backup.eventLog.Subscribe(results);
        backup.statusText.Subscribe(results);
        backup.fileResult.Subscribe(results);
        backup.backupComplete.Subscribe(results);
    }
    backup.fileProgress.Subscribe(pipeResultLog.get());
    ApplicationModel::Instance().activeStatusChanged.Subscribe(pipeResultLog.get());
    backup.backupComplete.Subscribe(static_cast<Quillon::SignalEventNotification0*>(this));
}

void KessaroController::ScheduleStart(bool fromFiles, bool startNow) {
    std::lock_guard guard(lock);
    // Starts at once when the configuration is already in memory or the caller insists; otherwise
    // the filter and the queues are prepared and a timer starts the backup later. started is set
    // first, so that a later timer tick finds it and gives way.
    if (!fromFiles || startNow) {
        started = true;
        StartBackup(fromFiles);
    } else {
        TakeFilterSettings();
        Queues().Prepare(false);
        // 300,000 ms is five minutes; with veryFast set it is 15 seconds.
        const std::uint32_t period = RunOptions::Instance().veryFast != 0 ? DelayedStartVeryFastMs : DelayedStartMs;
        Ui().NotifyDelayedStart(period);
        StopDelayStartTimer();
        delayStartTimer = std::make_unique<DelayStartTimer>(this);
        delayStartTimer->Start(period);
    }
    // Notes the folders and the user now in force; ApplyConfiguration compares a new configuration
    // with them.
    SaveRuntimeConfiguration();
}

void KessaroController::StopDelayStartTimer() {
    if (!delayStartTimer)
        return;
    delayStartTimer->Stop();
    delayStartTimer.reset();
}

void KessaroController::OnDelayStartTimer() {
    // A start under way holds the lock and stops this timer: the tick gives way
    // rather than wait for it. Once started, the periodic tick must not start the
    // backup all over again.
    std::unique_lock guard(lock, std::try_to_lock);
    // The order of the tests matters: if the lock is busy, started is left alone and a later tick
    // can still start the backup.
    if (!guard.owns_lock() || started.exchange(true))
        return;
    StartBackup(true);
}

void KessaroController::StartNow() {
    {
        std::lock_guard guard(lock);
        // Only the first start goes on from here. After a Suspend started is still true, so a
        // later call tells the UI and nothing more.
        if (!started) {
            StopDelayStartTimer();
            if (!started.exchange(true))
                StartBackup(true);
        }
    }
    Ui().NotifyStartRequested();
}

void KessaroController::StartBackup(bool loadQueueState) {
    std::lock_guard guard(lock);
    Suspend();
    BackupStarting() = true;
    Ui().NotifyPreparationBegins();
    Model::BackupQueueManager& queues = Queues();
    TakeFilterSettings();
    // Read before Prepare, which is asked to load the state, so it tells whether the state was
    // still unloaded when this start began.
    const bool loadingState = loadQueueState && queues.stateNotLoaded;
    queues.Prepare(loadQueueState);
    Ui().NotifyPreparationEnded();
    ReportExcludedFolders();
    bool foldersChanged = false;
    {
        const std::lock_guard configurationGuard(Configuration::Lock());
        // Read and cleared in one step under the lock, so one change of folders is acted on by one
        // start.
        foldersChanged = std::exchange(Configuration::Instance().foldersChangedFromCommandline, false);
    }
    if (foldersChanged)
        queues.PruneQueues();
    // Linux keeps no journal of changes: what changed while the crawler was
    // down, or after its last save, is found only by comparing the disk with
    // the saved state, file by file.
    if (foldersChanged || loadingState) {
        if (Crawler::CrawlThread* crawl = queues.GetCrawlThread())
            crawl->restartRequested = true;
    }
    BackupStarting() = false;
    BeginBackup();
    // Everything is loaded and prepared by now, but in service mode the backup is suspended again
    // unless a run has been requested.
    if (RunOptions::Instance().serviceMode && RunRequested() == 0)
        Suspend();
}

std::unique_ptr<UploadDispatchers> KessaroController::TakeDispatchers() {
    const std::lock_guard pointerGuard(dispatcherPointerLock);
    // Only asks them to end. The caller gets the ownership and calls Stop after the pointer lock
    // is released, so callbacks that need this lock are not held up by the stop.
    if (dispatcherManager)
        dispatcherManager->RequestStop();
    return std::move(dispatcherManager);
}

void KessaroController::SetDispatchers(std::unique_ptr<UploadDispatchers> dispatchers) {
    // Declared before the guard and so destroyed after it: the old dispatchers are taken down with
    // the pointer lock free.
    std::unique_ptr<UploadDispatchers> replaced;
    const std::lock_guard pointerGuard(dispatcherPointerLock);
    replaced = std::exchange(dispatcherManager, std::move(dispatchers));
}

void KessaroController::BeginBackup() {
    std::lock_guard guard(lock);
    // The old set has to be stopped before a new one is made, or two could upload at once.
    if (std::unique_ptr<UploadDispatchers> previous = TakeDispatchers())
        previous->Stop();
    // A shutdown under way starts no upload it would only have to stop again.
    std::unique_ptr<UploadDispatchers> made =
        DispatchersFactory() && !shuttingDown ? DispatchersFactory()() : nullptr;
    {
        const std::lock_guard configurationGuard(Configuration::Lock());
        BackupStatistics1& statistics = Configuration::Instance().BackupStatistics1;
        statistics.dateBackupSessionStart = CurrentDateTime();
        // Files already handled, good or bad, form the baseline of this session: with 120
        // successes and 5 failures it is 125, and a later total of 130 means 5 files in this
        // session.
        statistics.numFilesTransferredAtBeginningOfSession = statistics.numFilesSuccess + statistics.numFilesFailed;
    }
    Ui().NotifyBackupStarting();
    PostStatusText(u"InitializingBackup", true);
    Model::BackupQueueManager& queues = Queues();
    // Suspend sets abort; it must be cleared before the crawl thread is restarted, or the first
    // queue would still count as aborted.
    queues.FirstQueue().abort = false;
    queues.RestartCrawlThread();
    backupRunning = true;
    RecreateFileSystemWatcher();
    if (made) {
        // Subscribed before Start, so that the first progress reports reach the UI as well.
        made->progress.Subscribe(&Ui());
        made->Start();
    }
    SetDispatchers(std::move(made));
    ApplicationModel::Instance().activeStatusChanged.Fire(Quillon::OnActiveStatusChangedTag{});
}

void KessaroController::RecreateFileSystemWatcher() {
    // The folder list is fixed when a watcher starts, so new folders need a new watcher.
    // Subscribers are attached before Start, because the worker may fire as soon as it watches.
    StopFileSystemWatcher();
    fileSystemWatcher = std::make_unique<Model::FSWatcherWindows>();
    fileSystemWatcher->fileChanged.Subscribe(this);
    fileSystemWatcher->fileRenamed.Subscribe(this);
    fileSystemWatcher->crawlRequested.Subscribe(crawlRequests.get());
    std::vector<std::u16string> folders;
    {
        const std::lock_guard configurationGuard(Configuration::Lock());
        folders = Configuration::Instance().FoldersToBackup;
    }
    fileSystemWatcher->Start(folders);
}

void KessaroController::StopFileSystemWatcher() {
    if (!fileSystemWatcher)
        return;
    fileSystemWatcher->Stop();
    // The watcher's destructor waits for its workers, and the callers hold the controller's lock
    // at this point. The handlers those workers call must therefore not take that lock, and no
    // caller may hold the configuration lock here, as OnFileChanged takes it.
    fileSystemWatcher.reset();
}

Model::FSWatcherInotify* KessaroController::Watcher() {
    std::lock_guard guard(lock);
    // The pointer is good only until the watcher is next stopped or recreated; the lock does not
    // cover its later use.
    return fileSystemWatcher.get();
}

void KessaroController::Suspend() {
    // Works in two steps: under the lock it marks the backup as not running and takes everything
    // down, then it stops the dispatchers with the lock released, so other callers need not wait
    // for uploads to end. When the caller holds the lock itself, as StartBackup does, it stays
    // held throughout.
    std::unique_ptr<UploadDispatchers> stopping;
    {
        std::lock_guard guard(lock);
        if (!backupRunning)
            return;
        PostStatusText(u"Suspending", true);
        // During a shutdown only the status text is posted; Shutdown does the taking down itself.
        if (shuttingDown)
            return;
        Ui().NotifySuspending();
        Model::BackupQueueManager& queues = Queues();
        queues.FirstQueue().abort = true;
        backupRunning = false;
        stopping = TakeDispatchers();
        StopFileSystemWatcher();
        queues.StopCrawlThread();
    }
    if (stopping)
        stopping->Stop();
    std::lock_guard guard(lock);
    // A start came between: it answers for the state now.
    if (backupRunning)
        return;
    BackupSignals::Instance().backupSuspended.Fire();
    Ui().NotifyBackupSuspended();
    PostStatusText(u"BackupSuspended", false);
    ApplicationModel::Instance().activeStatusChanged.Fire(Quillon::OnActiveStatusChangedTag{});
}

void KessaroController::PostStatusText(std::u16string_view key, bool ellipsis) {
    std::u16string text = GetResourceText(key);
    if (ellipsis)
        text += u"...";
    BackupSignals::Instance().statusText.Fire(text);
}

void KessaroController::Shutdown() {
    std::unique_ptr<UploadDispatchers> stopping;
    {
        std::lock_guard guard(lock);
        // The flag makes a second call return at once, and keeps BeginBackup from making new
        // dispatchers while the old ones are ended below.
        if (shuttingDown.exchange(true))
            return;
        Suspend();
        ApplicationModel::Instance().shutdownRequested.Fire();
        Ui().Quit();
        // Nothing may change the queues while their state is written: the saved
        // state is the one the next start finds.
        StopFileSystemWatcher();
        stopping = TakeDispatchers();
    }
    if (stopping)
        stopping->Stop();
    std::lock_guard guard(lock);
    Model::BackupQueueManager& queues = Queues();
    // Comes before the saves, since a crawl still running could change the queues being written.
    queues.StopCrawlThread();
    // The UI can veto saving the configuration, but the queue state below is saved in either case.
    // Each save has its own catch, so one failure does not prevent the next.
    if (!Ui().VetoConfigurationSave()) {
        SaveRuntimeConfiguration();
        try {
            Configuration::Save();
        } catch (const QuillonException& failure) {
            LogException(failure, u"Error serializing configuration");
        }
    }
    try {
        queues.SaveQueueState();
    } catch (const QuillonException& failure) {
        LogException(failure);
    }
    Ui().NotifyShutdownEnded();
}

void KessaroController::SaveRuntimeConfiguration() {
    {
        const std::lock_guard configurationGuard(Configuration::Lock());
        RuntimeConfiguration& runtime = RuntimeConfiguration::Instance();
        runtime.FoldersToBackup = Configuration::Instance().FoldersToBackup;
        runtime.UserName = Configuration::Instance().UserName;
    }
    try {
        RuntimeConfiguration::Save();
    } catch (const QuillonException& failure) {
        LogException(failure);
    }
}

void KessaroController::ApplyConfiguration(bool restart, const std::u16string& configurationPath) {
    std::lock_guard guard(lock);
    // Another user's file could carry other folders and another account: only the
    // crawler's own folder holds configurations.
    if (!IsInsideFolder(configurationPath, GetDataFolder())) {
        LogLine(u"Refused a configuration from outside the crawler's folder: " + configurationPath);
        return;
    }
    LogLine(u"Applying configuration");
    std::vector<std::u16string> runtimeFolders;
    std::u16string runtimeUser;
    {
        // Takes the folders and the user of the running backup before Load puts the new ones in
        // place.
        const std::lock_guard configurationGuard(Configuration::Lock());
        LogLine(u"Current conf backup folders: ");
        for (const std::u16string& folder : Configuration::Instance().FoldersToBackup)
            LogLine(folder);
        runtimeFolders = RuntimeConfiguration::Instance().FoldersToBackup;
        runtimeUser = RuntimeConfiguration::Instance().UserName;
    }
    LogLine(u"Current backup folders: ");
    for (const std::u16string& folder : runtimeFolders)
        LogLine(folder);
    try {
        Configuration::Load(configurationPath);
    } catch (const QuillonException& failure) {
        LogException(failure);
        return;
    }
    const std::u16string home = GetDataFolder();
    bool changed = false;
    {
        const std::lock_guard configurationGuard(Configuration::Lock());
        Configuration& configuration = Configuration::Instance();
        LogLine(u"New backup folders: ");
        for (const std::u16string& folder : configuration.FoldersToBackup)
            LogLine(folder);
        bool excluded = false;
        // The crawler's own data folder has to be among the exclusions, or it would back up its
        // own logs and state. The comparison ignores case, so an entry written in other letters is
        // not added a second time.
        for (const std::u16string& folder : configuration.ExcludeFolders)
            excluded = excluded || EqualIgnoringCase(folder, home);
        if (!excluded)
            configuration.ExcludeFolders.push_back(home);
        // The lists are compared in order: folders A, B against a new A, B, C are a change, and so
        // are B, A.
        changed = runtimeFolders != configuration.FoldersToBackup || runtimeUser != configuration.UserName;
        if (changed)
            configuration.foldersChangedFromCommandline = true;
    }
    if (changed && !restart) {
        {
            // The flag asks the next StartBackup to prune the queues and crawl afresh. Both are
            // done here without a restart, so it is cleared to keep that start from doing them
            // again.
            const std::lock_guard configurationGuard(Configuration::Lock());
            Configuration::Instance().foldersChangedFromCommandline = false;
        }
        Model::BackupQueueManager& queues = Queues();
        // The settings go in first, because the exclusions are rebuilt from them; pruning follows
        // so that it meets the new ones.
        TakeFilterSettings();
        PathCompositeManager::Instance().RebuildExclusions();
        queues.PruneQueues();
        if (Crawler::CrawlThread* crawl = queues.GetCrawlThread())
            crawl->restartRequested = true;
        return;
    }
    if (!restart)
        return;
    // The configuration just loaded is kept: false means it is not read from the files again.
    Suspend();
    LoadConfigurationAndRestart(false, true);
}

void KessaroController::RefreshBackup() {
    LogLine(u"Refreshing backup");
    std::cout << "Refreshing backup\n";
    Queues().Refresh();
}

void KessaroController::RestartBackup() {
    std::lock_guard guard(lock);
    LogLine(u"Message: ConfirmRestartBackup");
    Model::BackupQueueManager& queues = Queues();
    // Counted rather than flagged, since ResetQueues raises it too: from 0 it goes 1, 2, 1 and
    // returns to 0 at the end.
    ++queues.busyCount;
    Suspend();
    BackupResultsLog& results = ApplicationModel::Instance().GetResultsLog();
    const std::int32_t status = CurrentCycleStatus();
    // A cycle that is still open is closed as aborted, with its progress and failures taken before
    // ResetQueues empties the queues.
    if (status != CycleCompleted && status != CycleAborted)
        results.EndCurrentCycle(CycleAborted, CurrentDateTime(), QueueProgress(), queues.AllFailures());
    results.BeginCycle();
    ResetQueues();
    Suspend();
    LoadConfigurationAndRestart(false, true);
    --queues.busyCount;
}

void KessaroController::ResetQueues() {
    Model::BackupQueueManager& queues = Queues();
    ++queues.busyCount;
    ApplicationModel::Instance().queuesReset.Fire();
    queues.EmptyQueues();
    queues.queuesChangedSignal.Fire();
    queues.Refresh();
    if (Crawler::CrawlThread* crawl = queues.GetCrawlThread())
        crawl->restartRequested = true;
    queues.PruneQueues();
    --queues.busyCount;
}

void KessaroController::RestartCrawler() {
    if (Crawler::CrawlThread* crawl = Queues().GetCrawlThread())
        crawl->restartRequested = true;
}

bool KessaroController::IsReadablePath(const std::u16string& path, std::u16string_view request) {
    const std::filesystem::path file = platform::ToLinuxPath(path);
    // access judges by the real user of the process, not the effective one. A relative path is
    // refused, and a readable directory passes.
    if (!file.empty() && file.is_absolute() && ::access(file.c_str(), R_OK) == 0)
        return true;
    LogLine(u"Refused " + std::u16string(request) + u" of a file that cannot be read: " + path);
    return false;
}

void KessaroController::OnShellMessage(const std::u16string& verb, const std::u16string& path) {
    // A message from the shell ends the start delay, whatever its verb; an unknown verb does
    // nothing else.
    StartNow();
    if (verb == u"sendFile") {
        ManualUpload(path);
        Ui().ShowFileInformation(path, {});
        return;
    }
    if (verb == u"fileInfo") {
        if (!Ui().ShowFileInformation(path, {}))
            LogLine(GetResourceText(u"FileNotInQueue"));
        ReportResults(path);
    }
}

void KessaroController::ManualUpload(const std::u16string& path) {
    if (!IsReadablePath(path, u"an upload"))
        return;
    BackupSignals::Instance().fileStatus.Fire(GetResourceText(u"ManualUploadingFileFromShellExtension"), path);
    Queues().QueueNow(path);
}

void KessaroController::PrepareManualUpload(const std::u16string& path) {
    const std::lock_guard pointerGuard(dispatcherPointerLock);
    if (dispatcherManager)
        dispatcherManager->PrepareManualUpload(path);
}

void KessaroController::ManualUploadQueued() {
    const std::lock_guard pointerGuard(dispatcherPointerLock);
    if (dispatcherManager)
        dispatcherManager->ManualUploadQueued();
}

void KessaroController::LowerFilePriority(const std::u16string& path) {
    bool cancelled = false;
    {
        const std::lock_guard pointerGuard(dispatcherPointerLock);
        // For a file being uploaded now, cancelling is enough. Otherwise its queue priority is
        // scaled by 0.9, with the pointer lock already released, since the queues' own callbacks
        // take that lock.
        cancelled = dispatcherManager && dispatcherManager->CancelIfCurrent(path);
    }
    if (cancelled)
        return;
    Queues().ScalePriority(path, 0.9);
}

void KessaroController::ReportResults(const std::u16string& path) {
    std::u16string address;
    std::u16string query;
    {
        const std::lock_guard configurationGuard(Configuration::Lock());
        const Configuration& configuration = Configuration::Instance();
        address = u"https://" + configuration.serverPrefix + u"apps." + configuration.baseServerDomain +
                  u"/s/results.php";
        // The password stays out of an address that ends up in a browser's history.
        query = u"u=" + UrlEncode(configuration.UserName) + u"&q=" + UrlEncode(path);
    }
    Ui().LaunchAddress(address, query);
}

namespace {

bool FileSystemWatchEnabled() {
    const std::lock_guard guard(Configuration::Lock());
    return Configuration::Instance().enable2FileSystemWatch;
}

} // namespace

void KessaroController::OnFileChanged(const std::u16string& path, bool flag) {
    if (!FileSystemWatchEnabled())
        return;
    // Called from the watcher's worker thread: an exception that got out of it would end the
    // process, so it is logged here.
    try {
        Model::BackupQueueManager& queues = Queues();
        bool accepted = false;
        // When QueueChangedDirectory does not handle the path, it is added as a single file.
        // accepted is not needed here, unlike in OnFileRenamed.
        if (!queues.QueueChangedDirectory(path, false, flag, accepted))
            queues.AddFile(path, false);
    } catch (const QuillonException& failure) {
        LogException(failure);
    }
}

void KessaroController::OnFileRenamed(void*, const std::u16string& oldPath, const std::u16string& newPath) {
    if (!FileSystemWatchEnabled())
        return;
    try {
        Model::BackupQueueManager& queues = Queues();
        bool accepted = false;
        if (queues.QueueChangedDirectory(newPath, false, true, accepted)) {
            // The old directory is dropped only when the new one was accepted; otherwise its
            // entries stay.
            if (accepted)
                queues.RemovePath(oldPath);
            return;
        }
        // The new path goes in before the old one is forgotten, so a file that is refused under
        // its new name leaves the old entry as it was. An accepted one has its priority scaled by
        // 2.0.
        if (!queues.AddFile(newPath, false))
            return;
        queues.ScalePriority(newPath, 2.0);
        queues.ForgetRenamedPath(oldPath);
    } catch (const QuillonException& failure) {
        LogException(failure);
    }
}

void KessaroController::OnAccountProblem() {
    const DateTime now = CurrentDateTime();
    {
        const std::lock_guard configurationGuard(Configuration::Lock());
        DateTime& last = Configuration::Instance().dateOfLastAccountStatusPrompt;
        // At most one prompt a day: 36 hours since the last give 1.5 and prompt again, 24 hours
        // give 1.0 and do not. Test and update share one lock, so two reports at once prompt only
        // once.
        if (static_cast<double>(now.timeRaw - last.timeRaw) / FileTimeTicksPerDay <= 1.0)
            return;
        last = now;
    }
    Ui().PromptAccountProblem();
}

void KessaroController::OnUIAppearing() {
    ServiceStartTime() = 0;
}

void KessaroController::OnRequestProgramClose() {
    class CloseProgramInvoke : public UI::Invocation {
    public:
        void Invoke() override { KessaroController::Instance().Shutdown(); }
    };
    // The shutdown is handed to the UI manager instead of running inside the caller, because it
    // waits for threads to end and a thread cannot wait for itself.
    Ui().PostInvocation(std::make_unique<CloseProgramInvoke>());
}

void KessaroController::OnCycleComplete() {
    BackupResultsLog& results = ApplicationModel::Instance().GetResultsLog();
    results.EndCurrentCycle(CycleCompleted, CurrentDateTime(), QueueProgress(), Queues().AllFailures());
    results.changed.Fire();
}

void KessaroController::SetRunRequested(bool requested) {
    RunRequested() = requested ? 1 : 0;
}

void KessaroController::SetResultsLogMode(std::int32_t mode) {
    ResultsLogMode() = mode;
}

PipeStatusRecord KessaroController::StatusReport() {
    Model::BackupQueueManager& queues = Queues();
    queues.UpdateTimeToFinish();
    NativeBackupQueueContainerTree& first = queues.FirstQueue().tree;
    NativeBackupQueueContainerTree& second = queues.SecondQueue().tree;
    PipeStatusRecord status;
    status.stampedCount = first.stampedCount() + second.stampedCount();
    // With 10 stamped entries in the first queue, 5 in the second and 40 entries in the first, the
    // stamped count is 15 and this is 55.
    status.stampedPlusFirstQueueEntries = status.stampedCount + static_cast<std::int64_t>(first.EntryCount());
    status.failureCount = static_cast<std::int64_t>(queues.FailureCount());
    const Crawler::CrawlThread* crawl = queues.GetCrawlThread();
    status.crawling = crawl != nullptr && crawl->running;
    for (int group = 0; group < 3; ++group) {
        status.stampedByGroup[group] = first.stampedByGroup(group) + second.stampedByGroup(group);
        status.entriesByGroup[group] = first.entriesByGroup(group) + second.entriesByGroup(group);
    }
    // The first match wins, so a start under way hides a save, and a save hides a completed cycle;
    // with none of them the record's default stays.
    if (BackupStarting())
        status.state = 1;
    else if (queues.queueStateSaving)
        status.state = 2;
    else if (CurrentCycleStatus() == CycleCompleted)
        status.state = 3;
    status.timeToFinishSeconds = queues.timeToFinish;
    status.backupCycleCount = static_cast<std::int32_t>(ApplicationModel::Instance().GetResultsLog().CycleCount());
    return status;
}

// One setting says whether the crawler lives on when the client's window closes:
// then a client's shutdown is only noted and a silent client is no reason to end.
bool KessaroController::ClientShutdownNotificationOnly() {
    return !ClientWatchdogEnabled();
}

bool KessaroController::ClientWatchdogEnabled() {
    const std::lock_guard guard(Configuration::Lock());
    return Configuration::Instance().closeServiceWhenUICloses;
}

void KessaroController::WriteLog(const std::u16string& line) {
    LogLine(line);
}

void KessaroController::RequestMainLoopStop() {
    Ui().Quit();
}

std::optional<PipeFileInfo> KessaroController::FindFileInfo(const std::u16string& path) {
    FileQueueEntry entry;
    if (!Queues().FindQueuedEntry(path, entry))
        return std::nullopt;
    PipeFileInfo info = ToFileInfo(entry);
    if (info.path.empty())
        info.path = path;
    return info;
}

void KessaroController::LowerExtensionPriority(const std::u16string& extension) {
    Queues().LowerExtension(extension);
}

std::optional<std::u16string> KessaroController::BackupCycleXml(std::int32_t index) {
    // Tested before the cast, where -1 would turn into a huge index.
    if (index < 0)
        return std::nullopt;
    const auto cycle = ApplicationModel::Instance().GetResultsLog().GetCycle(static_cast<std::size_t>(index));
    if (!cycle)
        return std::nullopt;
    // The client takes the cycle's element without the archive's closing root tag.
    std::u16string text = BackupCycleText(*cycle);
    // rfind finds the last closing tag: "<a><c></c></a>" is cut to "<a><c></c>".
    const std::size_t closing = text.rfind(u"</");
    if (closing != std::u16string::npos)
        text.resize(closing);
    return text;
}

ControllerFront& ControllerFront::Instance() {
    static ControllerFront* front = new ControllerFront;
    return *front;
}

void ControllerFront::ResetConsoleConfiguration(const std::vector<std::u16string>& folders) {
    // No built-in credential is written: the console starts without an account
    // unless -u and -p give one.
    const std::lock_guard guard(Configuration::Lock());
    Configuration& configuration = Configuration::Instance();
    configuration.UserName.clear();
    configuration.PassWord.clear();
    configuration.FoldersToBackup = folders;
}

void ControllerFront::StartNow() {
    // The first Instance call builds the controller, which loads the configuration and arms the
    // delayed start. The wiring is in place before StartNow, which ends that delay and starts the
    // backup.
    KessaroController& controller = KessaroController::Instance();
    UI::MainLoopWiring wiring;
    wiring.target = &controller;
    wiring.commands = &CommandQueue::Instance();
    wiring.outgoing = &GetOutgoingChannel();
    wiring.status = [] {
        Model::BackupQueueManager& queues = Queues();
        UI::MainLoopStatus status;
        const Crawler::CrawlThread* crawl = queues.GetCrawlThread();
        status.crawling = crawl != nullptr && crawl->running;
        status.toBackup = queues.FirstQueue().tree.EntryCount();
        status.backedUp = queues.SecondQueue().tree.EntryCount();
        status.failures = static_cast<std::int64_t>(queues.FailureCount());
        status.cycleState = CycleStatusText(CurrentCycleStatus());
        return status;
    };
    wiring.out = &std::cout;
    wiring.keys = UI::MakeStandardInputKeys();
    UI::MacUIManager::Instance().Wire(std::move(wiring));
    controller.StartNow();
}

void ControllerFront::RunMainLoop() {
    // A stop signal ends the loop as a close command would; the service front
    // already waits for the signals itself.
    if (RunOptions::Instance().serviceMode) {
        UI::MacUIManager::Instance().Run();
        return;
    }
    platform::ServiceHooks hooks;
    // The service shell runs the loop as its worker; its stop request calls Quit, which ends that
    // loop.
    hooks.worker = [] { UI::MacUIManager::Instance().Run(); };
    hooks.requestStop = [] { UI::MacUIManager::Instance().Quit(); };
    platform::ServiceMain(hooks);
}

void ControllerFront::RequestMainLoopStop() {
    UI::MacUIManager::Instance().Quit();
}

} // namespace tvn::crawler
