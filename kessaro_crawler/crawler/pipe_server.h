#pragma once

// The command pipe's server: the pipe thread that reads the controlling program's
// requests and answers or queues them, the command objects the main loop executes,
// and the handler that watches for a silent client.
//
// What the requests reach is the controller's: it implements PipeRequestServices (called
// on the pipe thread, so it locks what it touches) and CrawlerCommandTarget (called on
// the main loop by the queued commands).

#include "kessaro_crawler/crawler/pipe_channel.h"
#include "kessaro_crawler/crawler/pipe_messages.h"
#include "kessaro_crawler/crawler/pipe_requests.h"
#include "kessaro_crawler/upload/pipe_endpoint.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tvn::crawler {

class PipeRequestServices {
public:
    virtual ~PipeRequestServices() = default;
    // The process-wide value that lets a service upload: set by 103 and 104, cleared by 105.
    virtual void SetRunRequested(bool requested) = 0;
    // Verbs "sendFile", "sendFileToFriend" and "fileInfo".
    virtual void OnShellMessage(const std::u16string& verb, const std::u16string& path) = 0;
    virtual bool IsBackupRunning() = 0;
    virtual void SetResultsLogMode(std::int32_t mode) = 0;
    // The status record, with the time to finish updated just before.
    virtual PipeStatusRecord StatusReport() = 0;
    // The configuration's client-shutdown-notification and client-watchdog flags.
    virtual bool ClientShutdownNotificationOnly() = 0;
    virtual bool ClientWatchdogEnabled() = 0;
    virtual void WriteLog(const std::u16string& line) = 0;
    virtual void RequestMainLoopStop() = 0;
    // The entry of the path in either backup queue.
    virtual std::optional<PipeFileInfo> FindFileInfo(const std::u16string& path) = 0;
    virtual void LowerFilePriority(const std::u16string& path) = 0;
    virtual void LowerExtensionPriority(const std::u16string& extension) = 0;
    // The archive text of the cycle at that index of the results history.
    virtual std::optional<std::u16string> BackupCycleXml(std::int32_t index) = 0;
    virtual void ManualUpload(const std::u16string& path) = 0;
};

class CrawlerCommandTarget {
public:
    virtual ~CrawlerCommandTarget() = default;
    virtual void RefreshBackup() = 0;
    virtual void RestartBackup() = 0;
    virtual void Suspend() = 0;
    virtual void LoadConfigurationAndRestart(bool fromFiles, bool startNow) = 0;
    virtual void ApplyConfiguration(bool restart, const std::u16string& configurationPath) = 0;
    // Sets the crawl thread's forced-restart flag.
    virtual void RestartCrawler() = 0;
    // Saves the configuration and the queue state and asks the main loop to stop.
    virtual void Shutdown() = 0;
};

class DispatchCommandBase {
public:
    virtual ~DispatchCommandBase() = default;
    virtual void Execute(CrawlerCommandTarget& target) = 0;
};

class RestartBackupCommand : public DispatchCommandBase {
public:
    explicit RestartBackupCommand(bool refresh) : refresh_(refresh) {}
    void Execute(CrawlerCommandTarget& target) override;
    bool refresh() const { return refresh_; }

private:
    bool refresh_;
};

class RestartEngineCommand : public DispatchCommandBase {
public:
    void Execute(CrawlerCommandTarget& target) override;
};

class SuspendCommand : public DispatchCommandBase {
public:
    void Execute(CrawlerCommandTarget& target) override;
};

class ApplyConfigurationCommand : public DispatchCommandBase {
public:
    ApplyConfigurationCommand(bool restart, std::u16string path) : restart_(restart), path_(std::move(path)) {}
    void Execute(CrawlerCommandTarget& target) override;

private:
    bool restart_;
    std::u16string path_;
};

class RestartCrawler : public DispatchCommandBase {
public:
    void Execute(CrawlerCommandTarget& target) override;
};

class CloseProgramCommand : public DispatchCommandBase {
public:
    void Execute(CrawlerCommandTarget& target) override;
};

// First in, first out; the lock is held only while pushing or popping.
class CommandQueue {
public:
    static CommandQueue& Instance();

    void Push(std::shared_ptr<DispatchCommandBase> command);
    std::shared_ptr<DispatchCommandBase> Pop();
    // Pops and executes every command queued now, in order (the main loop's step).
    void ExecuteAll(CrawlerCommandTarget& target);

private:
    std::mutex lock_;
    std::deque<std::shared_ptr<DispatchCommandBase>> commands_;
};

// Last contact with the controlling program, and the watchdog over it.
class IPCHandler {
public:
    // `now` answers the system time as a file time (100-ns units).
    IPCHandler(PipeRequestServices& services, CommandQueue& commands, std::function<std::int64_t()> now);

    void Touch();
    std::int64_t LastContact() const { return lastContact_; }
    // On every queue tick: with the watchdog on and the client silent for more than
    // 30 seconds, queues a close command.
    void Notify();

private:
    PipeRequestServices& services_;
    CommandQueue& commands_;
    std::function<std::int64_t()> now_;
    std::atomic<std::int64_t> lastContact_;
};

// The thread that serves the command pipe and handles every request on it.
class PipeThread : public PipeServerCallback {
public:
    // Constructing it activates all pipe channels.
    PipeThread(IPCHandler& handler, PipeRequestServices& services, CommandQueue& commands,
               PipeChannel& outgoing, const std::u16string& pipeName = kCommandPipeName);
    ~PipeThread() override; // stops and joins

    void Start();
    // Asks the server loop to stop and waits for it; its result (0 stopped, 1 no pipe).
    int Stop();

    void OnMessage(const BYTE* message, std::size_t length) override;
    void OnError(const std::u16string& text, std::int32_t code) override;

    PipeChannel& ServerChannel() { return *serverChannel_; }

private:
    void Dispatch(const PipeRequest& request);
    void AnswerShutdownRequest();

    IPCHandler& handler_;
    PipeRequestServices& services_;
    CommandQueue& commands_;
    PipeChannel& outgoing_;
    std::shared_ptr<PipeChannel> serverChannel_;
    std::thread thread_;
    std::atomic<int> result_{0};
};

// The system time as a file time.
std::int64_t FileTimeNow();

} // namespace tvn::crawler
