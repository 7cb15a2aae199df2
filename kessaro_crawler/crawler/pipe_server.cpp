/*
 * Turns messages on the command pipe into direct calls, replies or queued commands. The pipe
 * thread notes the contact, parses the message and dispatches it: lookups and priority changes run
 * at once through PipeRequestServices, while suspending, restarting and applying a configuration
 * wait in the CommandQueue until ExecuteAll runs them. Replies leave on the separate outgoing
 * channel. The client watchdog uses the same queue to close the program.
 */
#include "kessaro_crawler/crawler/pipe_server.h"

#include "kessaro_crawler/upload/file_time.h"
#include "platform/win32/time.h"

#include <string>

namespace tvn::crawler {

namespace {

constexpr std::int64_t kClientSilenceLimitSeconds = 30;

} // namespace

void RestartBackupCommand::Execute(CrawlerCommandTarget& target) {
    if (refresh_) {
        target.RefreshBackup();
        return;
    }
    target.RestartBackup();
}

void RestartEngineCommand::Execute(CrawlerCommandTarget& target) {
    target.Suspend();
    // Does not load from files, but starts at once.
    target.LoadConfigurationAndRestart(false, true);
}

void SuspendCommand::Execute(CrawlerCommandTarget& target) {
    target.Suspend();
}

void ApplyConfigurationCommand::Execute(CrawlerCommandTarget& target) {
    target.ApplyConfiguration(restart_, path_);
}

void RestartCrawler::Execute(CrawlerCommandTarget& target) {
    target.RestartCrawler();
}

void CloseProgramCommand::Execute(CrawlerCommandTarget& target) {
    target.Shutdown();
}

CommandQueue& CommandQueue::Instance() {
    // Created on first use and never deleted, so a thread that still pushes while the process
    // exits finds a live queue.
    static CommandQueue* queue = new CommandQueue;
    return *queue;
}

void CommandQueue::Push(std::shared_ptr<DispatchCommandBase> command) {
    std::lock_guard guard(lock_);
    commands_.push_back(std::move(command));
}

std::shared_ptr<DispatchCommandBase> CommandQueue::Pop() {
    std::lock_guard guard(lock_);
    if (commands_.empty())
        return nullptr;
    auto command = std::move(commands_.front());
    commands_.pop_front();
    return command;
}

void CommandQueue::ExecuteAll(CrawlerCommandTarget& target) {
    // Pop has released the lock before Execute runs, so a command may push another without
    // deadlock; that one then runs in this same call. The null from an empty queue ends the loop.
    while (auto command = Pop())
        command->Execute(target);
}

std::int64_t FileTimeNow() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // The high half is widened before the shift; a 32-bit value cannot be shifted by 32.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(now.dwHighDateTime) << 32 | now.dwLowDateTime);
}

// Silence is counted from construction until the first message arrives. now_ must stay declared
// before lastContact_, which calls it while being initialized.
IPCHandler::IPCHandler(PipeRequestServices& services, CommandQueue& commands,
                       std::function<std::int64_t()> now)
    : services_(services), commands_(commands), now_(std::move(now)), lastContact_(now_()) {}

void IPCHandler::Touch() {
    lastContact_ = now_();
}

void IPCHandler::Notify() {
    if (!services_.ClientWatchdogEnabled())
        return;
    // Whole seconds only: 30.9 silent seconds count as 30, which is not over the limit, so the
    // close command comes from 31 seconds on.
    const std::int64_t silentSeconds = (now_() - lastContact_) / FileTimeTicksPerSecond;
    if (silentSeconds > kClientSilenceLimitSeconds)
        commands_.Push(std::make_shared<CloseProgramCommand>());
}

PipeThread::PipeThread(IPCHandler& handler, PipeRequestServices& services, CommandQueue& commands,
                       PipeChannel& outgoing, const std::u16string& pipeName)
    : handler_(handler), services_(services), commands_(commands), outgoing_(outgoing),
      serverChannel_(std::make_shared<PipeChannel>(pipeName)) {
    PipeChannel::ActivateAllChannels();
}

PipeThread::~PipeThread() {
    Stop();
}

void PipeThread::Start() {
    PipeEndpoint& endpoint = serverChannel_->Endpoint();
    // Set before the thread starts, so the first message already finds its handler.
    endpoint.callback = this;
    thread_ = std::thread([this, &endpoint] { result_ = ServePipe(endpoint); });
}

int PipeThread::Stop() {
    // A second call, such as the destructor's after an explicit stop, finds nothing to join and
    // answers the result kept from the first.
    if (!thread_.joinable())
        return result_;
    RequestStop(serverChannel_->Endpoint());
    thread_.join();
    return result_;
}

void PipeThread::OnError(const std::u16string&, std::int32_t) {}

void PipeThread::OnMessage(const BYTE* message, std::size_t length) {
    // Comes before parsing, so even a refused message counts as contact.
    handler_.Touch();
    const std::optional<PipeRequest> request = ParsePipeRequest(message, length);
    if (!request) {
        services_.WriteLog(u"Refused a pipe message that does not match its length");
        return;
    }
    Dispatch(*request);
}

void PipeThread::Dispatch(const PipeRequest& request) {
    switch (request.type) {
    case kRestartBackupRequest:
        // Set here on the pipe thread, before the command is queued, so the value already holds
        // when the main loop executes the command. The suspend request clears it in the same
        // order.
        services_.SetRunRequested(true);
        commands_.Push(std::make_shared<RestartBackupCommand>(request.flag != 0));
        return;
    case kRestartEngineRequest:
        services_.SetRunRequested(true);
        commands_.Push(std::make_shared<RestartEngineCommand>());
        return;
    case kSuspendRequest:
        services_.SetRunRequested(false);
        commands_.Push(std::make_shared<SuspendCommand>());
        return;
    case kShellMessageRequest:
        services_.OnShellMessage(request.verb, request.text);
        return;
    case kBackupStateRequest:
        outgoing_.Send(services_.IsBackupRunning() ? PipeMessageBackupActivated() : PipeMessageBackupSuspended(),
                       false, false);
        return;
    case kLogModeRequest:
        services_.SetResultsLogMode(request.value);
        PrintToConsole("Setting log mode to: " + std::to_string(request.value) + "\n");
        // Done for every mode, 0 included.
        outgoing_.SetAutoConnect(true);
        return;
    case kApplyConfigurationRequest:
        commands_.Push(std::make_shared<ApplyConfigurationCommand>(request.flag != 0, request.text));
        return;
    case kClientNotificationRequest:
        // 1 asks for the status and 2 says that the client is shutting down; other values are
        // ignored.
        if (request.value == 1)
            outgoing_.Send(PipeStatusReport(services_.StatusReport()), false, false);
        else if (request.value == 2)
            AnswerShutdownRequest();
        return;
    case kFileInfoRequest:
        // An unknown path is answered too, without an entry. The request's tag is returned so that
        // the client can match the answer to its question.
        outgoing_.Send(PipeMessageFileInfoResponse(request.tag, services_.FindFileInfo(request.text)), true, false);
        return;
    case kLowerFilePriorityRequest:
        services_.LowerFilePriority(request.text);
        return;
    case kLowerExtensionPriorityRequest:
        services_.LowerExtensionPriority(request.text);
        return;
    case kBackupCycleRequest:
        outgoing_.Send(PipeMessageBackupCycleResponse(request.tag, services_.BackupCycleXml(request.value)), true,
                       false);
        return;
    case kManualUploadRequest:
        services_.ManualUpload(request.text);
        return;
    case kRestartCrawlerRequest:
        commands_.Push(std::make_shared<RestartCrawler>());
        return;
    default:
        return;
    }
}

void PipeThread::AnswerShutdownRequest() {
    // With the flag set, the notice is only logged and the program keeps running. Otherwise the
    // main loop is asked to stop directly from the pipe thread, with no command queued.
    if (services_.ClientShutdownNotificationOnly()) {
        services_.WriteLog(u"Received notification of client shutting down");
        return;
    }
    services_.WriteLog(u"Received command to shutdown program");
    services_.RequestMainLoopStop();
}

} // namespace tvn::crawler
