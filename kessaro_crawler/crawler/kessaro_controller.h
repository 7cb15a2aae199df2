#pragma once

// The crawler service's central controller: one process-wide object that owns the
// watcher, the results logs, the delayed-start timer and the command pipe, and that
// turns every outside request (pipe commands, console keys, the service worker) into
// a fixed sequence of steps on the configuration, the backup queues and the crawl.
//
// Starts, suspensions, shutdown and applying a configuration arrive on the pipe
// thread, the main loop and timer threads alike; one lock serialises them, so the
// watcher and the dispatchers are never replaced under another caller's feet.

#include "kessaro_crawler/crawler/command_line.h"
#include "kessaro_crawler/crawler/crawler_threads.h"
#include "kessaro_crawler/crawler/pipe_server.h"
#include "kessaro_crawler/upload/result_codes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tvn::crawler {

namespace Model {
class FSWatcherInotify;
}
namespace Utility {
class TextResultsLog;
class PipeResultLog;
}
namespace UI {
class UIManager;
}

// What the controller needs of the upload side's dispatcher manager. Without one
// the crawler crawls and queues but uploads nothing.
class UploadDispatchers {
public:
    virtual ~UploadDispatchers() = default;
    virtual void Start() = 0;
    // Asks every dispatcher to stop and returns at once; Stop then waits.
    virtual void RequestStop() {}
    virtual void Stop() = 0;
    virtual void PrepareManualUpload(const std::u16string& path) = 0;
    // The file announced by PrepareManualUpload now stands first in the queue.
    virtual void ManualUploadQueued() {}
    // True when the file is the one being uploaded (its upload is then cancelled).
    virtual bool CancelIfCurrent(const std::u16string& path) = 0;
    // Bytes per second, for the time-to-finish estimate.
    virtual double UploadSpeed() const { return 0; }
    // Bytes per second written in the current window; -1 until measured.
    virtual double IntraTransferSpeed() const { return -1; }
    // (text, fraction, second text)
    SignalEvent<const std::u16string&, float, const std::u16string&> progress;
};
using UploadDispatchersFactory = std::function<std::unique_ptr<UploadDispatchers>()>;

// The process-wide flags the pipe and the status reply read.
std::atomic<bool>& BackupStarting();
std::atomic<std::int32_t>& RunRequested();

// Uploading, suspended, network down, backup complete.
class BackupStatusTracker {
public:
    BackupStatusTracker();
    std::int32_t Status() const { return status_; }
    SignalEvent<> statusChanged;

private:
    class StatusHandler : public Quillon::SignalEventNotification0 {
    public:
        StatusHandler(BackupStatusTracker& tracker, std::int32_t status) : tracker_(tracker), status_(status) {}
        void Notify() override { tracker_.Set(status_); }

    private:
        BackupStatusTracker& tracker_;
        std::int32_t status_;
    };
    void Set(std::int32_t status);

    std::vector<std::shared_ptr<StatusHandler>> handlers_;
    std::atomic<std::int32_t> status_{0};
};

namespace Utility {
// The user's idle time in seconds, which the upload side reports; measured at
// every tick. While no last input can be read the value stays as it was.
class InactiveTimer : public Quillon::Threading::Timer {
public:
    static InactiveTimer& Instance();
    void Measure();
    std::atomic<std::int64_t> idleSeconds{0};

protected:
    void OnTimer() override { Measure(); }
};
} // namespace Utility

class KessaroController : public Quillon::SignalEventNotification0,
                          public Quillon::SignalEventNotification2<const std::u16string&, const std::u16string&>,
                          public Quillon::SignalEventNotification2<std::u16string, bool>,
                          public Quillon::SignalEventNotification3<void*, std::u16string, std::u16string>,
                          public Quillon::SignalEventNotification1<Quillon::OnAccountProblemTag>,
                          public Quillon::SignalEventNotification1<Quillon::OnUIAppearingTag>,
                          public Quillon::SignalEventNotification1<Quillon::RequestProgramCloseTag>,
                          public PipeRequestServices,
                          public CrawlerCommandTarget {
public:
    // Made on first call and never freed.
    static KessaroController& Instance();
    // The upload side's dispatchers, made at every backup start; set before Instance.
    static void SetDispatchersFactory(UploadDispatchersFactory factory);

    void LoadConfigurationAndRestart(bool fromFiles, bool startNow) override;
    void ScheduleStart(bool fromFiles, bool startNow);
    void StartBackup(bool loadQueueState);
    void BeginBackup();
    void StartNow();
    void Suspend() override;
    void Shutdown() override;
    void ApplyConfiguration(bool restart, const std::u16string& configurationPath) override;
    void RefreshBackup() override;
    void RestartBackup() override;
    void RestartCrawler() override;
    void ManualUpload(const std::u16string& path) override;
    void PrepareManualUpload(const std::u16string& path);
    void ManualUploadQueued();
    void LowerFilePriority(const std::u16string& path) override;
    void ReportResults(const std::u16string& path);
    void SaveRuntimeConfiguration();
    void OnShellMessage(const std::u16string& verb, const std::u16string& path) override;
    void OnFileChanged(const std::u16string& path, bool flag);
    void OnFileRenamed(void* handle, const std::u16string& oldPath, const std::u16string& newPath);
    void OnAccountProblem();
    void OnUIAppearing();
    void OnRequestProgramClose();
    void OnCycleComplete();

    bool IsBackupRunning() override { return backupRunning; }
    bool IsStarted() const { return started; }
    bool IsShuttingDown() const { return shuttingDown; }
    BackupStatusTracker& Status() { return backupStatus; }
    // The running watcher, none while suspended.
    Model::FSWatcherInotify* Watcher();

    // The pipe requests answered on the pipe thread.
    void SetRunRequested(bool requested) override;
    void SetResultsLogMode(std::int32_t mode) override;
    PipeStatusRecord StatusReport() override;
    bool ClientShutdownNotificationOnly() override;
    bool ClientWatchdogEnabled() override;
    void WriteLog(const std::u16string& line) override;
    void RequestMainLoopStop() override;
    std::optional<PipeFileInfo> FindFileInfo(const std::u16string& path) override;
    void LowerExtensionPriority(const std::u16string& extension) override;
    std::optional<std::u16string> BackupCycleXml(std::int32_t index) override;

    // The watcher's notifications.
    void Notify(std::u16string path, bool flag) override { OnFileChanged(path, flag); }
    void Notify(void* handle, std::u16string oldPath, std::u16string newPath) override {
        OnFileRenamed(handle, oldPath, newPath);
    }

private:
    KessaroController();

    void Notify() override { OnCycleComplete(); }
    void Notify(const std::u16string& verb, const std::u16string& path) override { OnShellMessage(verb, path); }
    void Notify(Quillon::OnAccountProblemTag) override { OnAccountProblem(); }
    void Notify(Quillon::OnUIAppearingTag) override { OnUIAppearing(); }
    void Notify(Quillon::RequestProgramCloseTag) override { OnRequestProgramClose(); }

    class DelayStartTimer;
    class CrawlRequestHandler;
    class QueueTickHandler;

    void CreateResultLogs();
    void RecreateFileSystemWatcher();
    void StopFileSystemWatcher();
    void StopDelayStartTimer();
    void ResetQueues();
    void PostStatusText(std::u16string_view key, bool ellipsis);
    void OnDelayStartTimer();
    // Paths from the client are the user's own files: refused when they cannot be read.
    bool IsReadablePath(const std::u16string& path, std::u16string_view request);
    // The running dispatchers, asked to stop; waited for by the caller, outside
    // the controller's lock where it can (they log and signal while stopping).
    std::unique_ptr<UploadDispatchers> TakeDispatchers();
    void SetDispatchers(std::unique_ptr<UploadDispatchers> dispatchers);

    std::recursive_mutex lock;
    std::unique_ptr<IPCHandler> ipcHandler;
    std::unique_ptr<PipeThread> pipeThread;
    std::unique_ptr<QueueTickHandler> queueTicks;
    std::unique_ptr<UploadDispatchers> dispatcherManager;
    // Guards the pointer alone: the queues' threads and the pipe read it
    // without waiting for a start or a suspension.
    mutable std::mutex dispatcherPointerLock;
    std::unique_ptr<Model::FSWatcherInotify> fileSystemWatcher;
    std::unique_ptr<CrawlRequestHandler> crawlRequests;
    std::unique_ptr<Utility::TextResultsLog> textResultsLog;
    std::unique_ptr<Utility::PipeResultLog> pipeResultLog;
    std::unique_ptr<ResultCodeTexts> resultTexts;
    SignalEvent<const std::u16string&, const std::u16string&> shellMessages;
    std::unique_ptr<DelayStartTimer> delayStartTimer;
    std::atomic<bool> backupRunning{false};
    std::atomic<bool> shuttingDown{false};
    std::atomic<bool> started{false};
    std::atomic<bool> shellMessagesSubscribed{false};
    BackupStatusTracker backupStatus;
};

// The entry's view of the controller: the console defaults before the controller
// exists, then the controller itself and the process's main loop.
class ControllerFront : public CrawlerController {
public:
    static ControllerFront& Instance();
    void ResetConsoleConfiguration(const std::vector<std::u16string>& folders) override;
    void StartNow() override;
    void RunMainLoop() override;
    void RequestMainLoopStop() override;
};

} // namespace tvn::crawler
