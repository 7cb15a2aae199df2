#pragma once

// The upload threads. The main dispatcher uploads the top file of the first
// queue; the prefetcher runs ahead through the queue and only asks whether the
// service wants each file, so that the main dispatcher later spends no
// question on it. Each keeps one connection for all its requests. The manager
// owns both, starts and stops them, and carries the controller's requests to
// skip a file or to give way to one.

#include "kessaro_crawler/crawler/backup_queue_manager.h"
#include "kessaro_crawler/crawler/dispatcher_notifier.h"
#include "kessaro_crawler/crawler/kessaro_controller.h"
#include "kessaro_crawler/upload/file_sender.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tvn::crawler::Model {

struct DispatchSettings {
    UploadContext upload;
    SenderServices sender;
    // Whether the service's host answers; by default a GET of its check page
    // with a limit of 10 s.
    std::function<bool()> checkConnectivity;
    // Where the dispatchers log; the crawler's log when empty.
    std::function<void(std::u16string_view)> log;
    // Now as a file time for the rate records; the real clock when empty.
    std::function<int64_t()> clock;
    // Called on a dispatcher's thread before it waits at its gate.
    std::function<void(HANDLE gate)> atGate;
};

// The daemon's dispatchers: the upload side as the configuration holds it at
// each backup start, over the process's queues. connectTo is for tests only
// (a build that sends the service's default-port URLs to loopback servers).
UploadDispatchersFactory MakeDispatchersFactory(std::vector<std::string> connectTo);

// The upload side's settings as the configuration holds them now.
UploadContext UploadContextFromConfiguration();

class FileDispatcherBase : public UploadEvents {
public:
    FileDispatcherBase(BackupQueueManager& queues, const DispatchSettings& settings,
                       UploadCounters& counters, HANDLE stopEvent,
                       DispatcherNotifier::ProgressRelay relay = {});
    ~FileDispatcherBase() override;
    FileDispatcherBase(const FileDispatcherBase&) = delete;
    FileDispatcherBase& operator=(const FileDispatcherBase&) = delete;

    void Start();
    // Returns at once: every wait ends and a file in hand is cancelled.
    void RequestStop();
    // Returns once the thread has left its loop; a file in hand is cancelled
    // and sends no error report.
    void Stop();
    // The file in hand is that path (letter case aside): its upload is cancelled.
    bool SkipIfCurrent(const std::u16string& path);
    // A file in hand that is not this one gives way.
    void PreemptFor(const std::u16string& path);
    std::u16string CurrentPath() const;
    // Manual reset; cleared by the controller while it puts a file first.
    HANDLE Gate() const { return gate_.Get(); }
    DispatcherNotifier& Notifier() { return notifier_; }
    // Bytes per second over settled files (their whole sizes), smoothed.
    double SmoothedRate() const;
    // Bytes per second written in the current window; -1 until measured.
    double IntraTransferRate() const;

    void Progress(const std::u16string& text, float fraction, int64_t bytes, bool isTransfer) override;
    void FileError(const std::u16string& text, ErrorLevel level) override;
    void EnterMaintenance() override;
    void ExitMaintenance() override;
    void FileResult(const std::u16string& path, ResultCode code, ErrorLevel level) override;
    void SegmentProgress(const std::u16string& path, int64_t bytes, int64_t size) override;
    void AccountProblem() override;

protected:
    virtual bool IsPrefetcher() const = 0;
    // The next entry to handle; false leaves the pass.
    virtual bool TakeNext(FileQueueEntry& entry) = 0;
    virtual void BeforeRun() {}
    // True when the stop came first.
    bool WaitForStop(uint32_t ms) const;

    BackupQueueManager& queues_;
    HANDLE stopEvent_;
    std::atomic<bool> stopRequested_{false};

private:
    void Run();
    void Pass();
    void Settled(FileQueueEntry& entry, ResultCode result);
    void Failed(FileQueueEntry& entry, FileSender& sender);
    void HandleFailure(FileQueueEntry& entry, FileSender& sender, ResultCode result);
    bool CheckConnectivity() const;
    void Log(const std::u16string& text) const;
    int64_t RateClock() const;

    const DispatchSettings& settings_;
    UploadCounters& counters_;
    std::shared_ptr<PersistentConnection> connection_ = std::make_shared<PersistentConnection>();
    SenderSlot sender_;
    ResultCodeTexts texts_;
    DispatcherNotifier notifier_;
    // The dispatcher's own record: bytes written go to one window, the sizes of
    // settled files to the other, whose rate is smoothed. Read by the
    // statistics on other threads; reading a window measures it.
    mutable std::mutex rateLock_;
    mutable TransferRate rate_;
    EventHandle gate_;
    std::thread thread_;
    bool ranOnce_ = false;
    bool inMaintenance_ = false;
    // Read by the controller's thread while this one changes them.
    mutable std::mutex currentLock_;
    std::u16string currentPath_;
    int cancelReason_ = 0; // 1 skipped on request, 2 gives way to another file
};

class FileDispatcher : public FileDispatcherBase {
public:
    using FileDispatcherBase::FileDispatcherBase;
    // The thread calls this class's operations: it ends before they go.
    ~FileDispatcher() override { Stop(); }

protected:
    bool IsPrefetcher() const override { return false; }
    bool TakeNext(FileQueueEntry& entry) override;
};

class FileDispatcherPrefetcher : public FileDispatcherBase {
public:
    using FileDispatcherBase::FileDispatcherBase;
    ~FileDispatcherPrefetcher() override { Stop(); }
    // The first files are left to the main dispatcher; the prefetcher starts at once, so
    // that its questions overlap the main dispatcher's transfers from the first file on.
    static constexpr std::size_t FirstPosition = 5;

protected:
    bool IsPrefetcher() const override { return true; }
    bool TakeNext(FileQueueEntry& entry) override;

private:
    // The entry last looked at; none before the first and after a wrap.
    std::optional<FileQueueEntry> last_;
    bool startAtFirstPosition_ = true;
};

class FileDispatcherManager : public UploadDispatchers {
public:
    FileDispatcherManager(BackupQueueManager& queues, DispatchSettings settings);
    ~FileDispatcherManager() override;

    void Start() override;
    void RequestStop() override;
    void Stop() override;
    // Clears the main dispatcher's gate and makes it give way; the gate opens
    // again once the file is queued first.
    void PrepareManualUpload(const std::u16string& path) override;
    void ManualUploadQueued() override;
    // The main dispatcher's smoothed rate, bytes per second.
    double UploadSpeed() const override;
    double IntraTransferSpeed() const override;
    bool CancelIfCurrent(const std::u16string& path) override;

    FileDispatcher& Main() { return *main_; }
    FileDispatcherPrefetcher& Prefetcher() { return *prefetcher_; }
    UploadCounters& Counters() { return counters_; }

private:
    BackupQueueManager& queues_;
    DispatchSettings settings_;
    UploadCounters counters_;
    EventHandle stopEvent_;
    std::atomic<bool> stopRequested_{false};
    std::unique_ptr<FileDispatcher> main_;
    std::unique_ptr<FileDispatcherPrefetcher> prefetcher_;
};

} // namespace tvn::crawler::Model
