/*
 * Sends the queued files to the service on two threads, a main dispatcher and a prefetcher, which
 * share the queues, the counters and one stop event. Each thread repeats Pass: wait out the last
 * delay, install a new sender, wait at the gate, take an entry, send it, and hand the outcome to
 * Settled or Failed. The two differ in TakeNext and in the sender's prefetch mode. The manager
 * owns both threads; other threads act on a running file through the gate, the cancel reason and
 * the sender's Cancel.
 */
#include "kessaro_crawler/crawler/file_dispatcher.h"

#include "kessaro_crawler/crawler/backup_model.h"
#include "kessaro_crawler/crawler/command_line.h"
#include "kessaro_crawler/crawler/crawler_config.h"
#include "kessaro_crawler/crawler/crawler_log.h"
#include "kessaro_crawler/crawler/run_options.h"
#include "kessaro_crawler/shadowcopy/shadow_copy_engine.h"
#include "kessaro_crawler/upload/crawler_file_helpers.h"
#include "kessaro_crawler/upload/retry_rules.h"
#include "kessaro_crawler/upload/status_texts.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/win32/events.h"
#include "platform/win32/handles.h"

#include <pthread.h>
#include <sys/utsname.h>

#include <cstdio>
#include <filesystem>
#include <utility>

namespace tvn::crawler::Model {

namespace {

constexpr uint32_t GateWaitMs = 10000;
constexpr uint32_t PrefetcherIdleMs = 10000;
constexpr int32_t ConnectivityLimitMs = 10000;

HANDLE NewEvent(bool manualReset, bool set) {
    return CreateEventW(nullptr, manualReset ? TRUE : FALSE, set ? TRUE : FALSE, nullptr);
}

// The entry's checksum may be a null pointer, which becomes an empty string here; TakeUploadEntry
// turns an empty string back into null.
UploadEntry ToUploadEntry(const FileQueueEntry& entry) {
    UploadEntry upload;
    upload.path = entry.GetPath();
    upload.checksum = entry.checksum ? *entry.checksum : std::u16string();
    upload.lastWriteTime = static_cast<int64_t>(entry.lastWriteTime);
    upload.size = entry.fileSize;
    upload.flags = entry.flags;
    return upload;
}

// Brings back what the sender may have changed in the entry. The path is left out, since it is
// what identifies the entry.
void TakeUploadEntry(const UploadEntry& upload, FileQueueEntry& entry) {
    entry.checksum =
        upload.checksum.empty() ? nullptr : std::make_unique<std::u16string>(upload.checksum);
    entry.lastWriteTime = static_cast<uint64_t>(upload.lastWriteTime);
    entry.fileSize = upload.size;
    entry.flags = upload.flags;
}

AttemptHistory HistoryOf(const FileQueueEntry& entry) {
    AttemptHistory history;
    history.path = entry.GetPath();
    history.size = entry.fileSize;
    history.lastFailedAttempt = static_cast<int64_t>(entry.lastFailedAttempt);
    history.lastBackup = static_cast<int64_t>(entry.queuedTime);
    history.lastResult = static_cast<ResultCode>(entry.resultCode);
    history.resultRun = entry.resultRepeat;
    history.flags = entry.flags;
    return history;
}

// Only the attempt fields and the flags come back; path, size and queuedTime stay as the entry has
// them.
void TakeHistory(const AttemptHistory& history, FileQueueEntry& entry) {
    entry.lastFailedAttempt = static_cast<uint64_t>(history.lastFailedAttempt);
    entry.resultCode = static_cast<uint8_t>(history.lastResult);
    entry.resultRepeat = history.resultRun;
    entry.flags = history.flags;
}

int64_t Now() {
    return static_cast<int64_t>(CurrentFileTime());
}

// "Windows (major.minor.build)" as the service knows it, with the kernel's
// version numbers.
std::u16string PlatformText() {
    // A release such as "6.8.0-45-generic" gives "Windows (6.8.0)". Parts that sscanf cannot read
    // keep their 0, and so do all three when uname fails.
    utsname name{};
    int major = 0;
    int minor = 0;
    int build = 0;
    if (::uname(&name) == 0)
        std::sscanf(name.release, "%d.%d.%d", &major, &minor, &build);
    return u"Windows (" + IntegerText(major) + u"." + IntegerText(minor) + u"." +
           IntegerText(build) + u")";
}

// Copies out of a shadow copy go to a folder only the crawler's user may enter.
std::string PrivateTemporaryFolder() {
    namespace fs = std::filesystem;
    const fs::path folder = platform::ToLinuxPath(GetDataFolder()) / "upload-tmp";
    std::error_code error;
    fs::create_directories(folder, error);
    // Set on each call and not just on creation, so a folder that already existed with wider
    // permissions is narrowed as well.
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
    return folder.string();
}

} // namespace

UploadContext UploadContextFromConfiguration() {
    UploadContext context;
    const Configuration& configuration = Configuration::Instance();
    const RunOptions& options = RunOptions::Instance();
    // Held while the settings are gathered, so that a change made under the same lock cannot leave
    // the context with half old and half new values.
    std::lock_guard guard(Configuration::Lock());
    context.server = {configuration.serverPrefix, configuration.baseServerDomain};
    context.common.userName = configuration.UserName;
    context.common.password = configuration.PassWord;
    context.common.pc = configuration.PC;
    context.common.platform = PlatformText();
    context.common.idleSeconds = Utility::InactiveTimer::Instance().idleSeconds;
    context.temporaryFolder = PrivateTemporaryFolder();
    context.transport.timeoutMs = configuration.HttpTimeoutMs;
    // A certificate path from the command line wins over the configured one; with neither, the
    // transport gets "default".
    const std::u16string ca =
        options.caCertPath.empty() ? configuration.caCertPath : options.caCertPath;
    context.transport.caFile = ca.empty() ? "default" : platform::Utf16ToUtf8(ca);
    context.dumpRequests = configuration.dumpRequests;
    context.dumpResponses = configuration.dumpResponses;
    context.veryFast = options.veryFast != 0;
    context.throttleLevel = configuration.ThrottleManualNew;
    context.log = [](std::u16string_view text) { Log::Instance().Write(text); };
    return context;
}

// The configuration is read when the factory is called, not when it is made, so each new manager
// starts with the settings of that moment. connectTo is fixed at creation and copied into each
// manager's settings.
UploadDispatchersFactory MakeDispatchersFactory(std::vector<std::string> connectTo) {
    return [connectTo = std::move(connectTo)]() -> std::unique_ptr<UploadDispatchers> {
        DispatchSettings settings;
        settings.upload = UploadContextFromConfiguration();
        settings.upload.transport.connectTo = connectTo;
        settings.sender.shadowCopy = [](const std::u16string& source, const std::u16string& target) {
            return ShadowCopyFile(source, target);
        };
        return std::make_unique<FileDispatcherManager>(BackupQueueManager::Instance(),
                                                       std::move(settings));
    };
}

// RateClock() reads settings_, so settings_ has to be initialised before rate_. The gate is a
// manual-reset event that starts set: it stays open for pass after pass until PrepareManualUpload
// closes it.
FileDispatcherBase::FileDispatcherBase(BackupQueueManager& queues, const DispatchSettings& settings,
                                       UploadCounters& counters, HANDLE stopEvent,
                                       DispatcherNotifier::ProgressRelay relay)
    : queues_(queues), stopEvent_(stopEvent), settings_(settings), counters_(counters),
      texts_(settings.upload.resourceText
                 ? settings.upload.resourceText
                 : ResourceText([](std::u16string_view key) { return GetResourceText(key); })),
      notifier_({std::move(relay), settings.log, settings.clock}), rate_(RateClock()),
      gate_(NewEvent(true, true)) {}

FileDispatcherBase::~FileDispatcherBase() {
    Stop();
}

void FileDispatcherBase::Log(const std::u16string& text) const {
    if (settings_.log)
        settings_.log(text);
    else
        Log::Instance().Write(text);
}

int64_t FileDispatcherBase::RateClock() const {
    return settings_.clock ? settings_.clock() : Now();
}

// rate_ is fed by the dispatcher's thread and read through the manager by others, which is why its
// readers and writers take rateLock_.
double FileDispatcherBase::SmoothedRate() const {
    std::lock_guard guard(rateLock_);
    return rate_.SmoothedRate();
}

double FileDispatcherBase::IntraTransferRate() const {
    std::lock_guard guard(rateLock_);
    return rate_.CurrentRate(true, RateClock());
}

bool FileDispatcherBase::WaitForStop(uint32_t ms) const {
    // The flag is this dispatcher's own, while the event is shared by both, so stopping either one
    // ends the other's wait too. The second look at the flag catches a stop that arrived as the
    // wait timed out.
    return stopRequested_ || WaitForSingleObject(stopEvent_, ms) == WAIT_OBJECT_0 || stopRequested_;
}

void FileDispatcherBase::Start() {
    // Assigning to a std::thread that is still joinable would terminate the process; a second
    // Start is therefore ignored.
    if (!thread_.joinable())
        thread_ = std::thread([this] { Run(); });
}

void FileDispatcherBase::RequestStop() {
    // The flag has to be set before Cancel. If Cancel hits the old sender just before Pass
    // replaces it, Pass finds the flag right after the replacement and cancels the new sender
    // itself.
    stopRequested_ = true;
    SetEvent(stopEvent_);
    // Under the slot's lock: the sender is never cancelled while it is replaced.
    sender_.Cancel();
}

void FileDispatcherBase::Stop() {
    RequestStop();
    if (thread_.joinable())
        thread_.join();
}

// True means that the file was the current one and its sender was told to cancel, not that sending
// has already ended. Reason 1 makes Failed report the file as Skipped and is passed to DecideRetry
// as a skip.
bool FileDispatcherBase::SkipIfCurrent(const std::u16string& path) {
    {
        std::lock_guard guard(currentLock_);
        if (currentPath_.empty() || NormalizePathCase(path) != NormalizePathCase(currentPath_))
            return false;
        cancelReason_ = 1;
    }
    sender_.Cancel();
    return true;
}

// Works the other way round from SkipIfCurrent: a different file is cancelled to make room, while
// the wanted file, if already being sent, carries on. Reason 2 also ends as Skipped, but
// DecideRetry is not told of a skip.
void FileDispatcherBase::PreemptFor(const std::u16string& path) {
    {
        std::lock_guard guard(currentLock_);
        if (currentPath_.empty() || NormalizeForCompare(path) == NormalizeForCompare(currentPath_))
            return;
        cancelReason_ = 2;
    }
    sender_.Cancel();
}

std::u16string FileDispatcherBase::CurrentPath() const {
    std::lock_guard guard(currentLock_);
    return currentPath_;
}

void FileDispatcherBase::Progress(const std::u16string& text, float fraction, int64_t bytes,
                                  bool isTransfer) {
    // Only bytes that really moved count here; Settled adds whole file sizes separately, with the
    // flag false. The notifier keeps a rate of its own, which it feeds from the same call.
    if (isTransfer && bytes > 0) {
        std::lock_guard guard(rateLock_);
        rate_.Add(bytes, true);
    }
    notifier_.OnTransferProgress(text, fraction, bytes, isTransfer);
}

void FileDispatcherBase::FileError(const std::u16string& text, ErrorLevel level) {
    notifier_.OnStatus(text, level);
}

void FileDispatcherBase::EnterMaintenance() {
    inMaintenance_ = true;
}

// Fires once per maintenance spell: a Transferring result for the current file tells the listeners
// that work goes on. Without a preceding EnterMaintenance nothing is sent.
void FileDispatcherBase::ExitMaintenance() {
    if (!inMaintenance_)
        return;
    inMaintenance_ = false;
    BackupSignals::Instance().fileResult.Fire(CurrentPath(), ResultCode::Transferring,
                                              ErrorLevel::None);
}

// Goes straight to the signal. Unlike NotifyResult it neither writes a parked "Transferring" line
// nor relays progress.
void FileDispatcherBase::FileResult(const std::u16string& path, ResultCode code, ErrorLevel level) {
    BackupSignals::Instance().fileResult.Fire(path, code, level);
}

void FileDispatcherBase::SegmentProgress(const std::u16string& path, int64_t bytes, int64_t size) {
    BackupSignals::Instance().fileProgress.Fire(path, bytes, size);
}

void FileDispatcherBase::AccountProblem() {
    ApplicationModel::Instance().accountProblem.Fire(Quillon::OnAccountProblemTag{});
}

void FileDispatcherBase::Run() {
    // Named, so that a profile or a thread list tells the two apart.
    pthread_setname_np(pthread_self(), IsPrefetcher() ? "prefetcher" : "dispatcher");
    BeforeRun();
    // stopDispatch is shared through the queues, stopRequested_ belongs to this dispatcher. A pass
    // gives up by returning, and this loop decides whether another one follows.
    while (!queues_.stopDispatch && !stopRequested_)
        Pass();
}

void FileDispatcherBase::Pass() {
    {
        std::lock_guard guard(currentLock_);
        // Path and reason are cleared together, so a cancel meant for the last file cannot mark
        // the next one as skipped. While the path is empty, SkipIfCurrent and PreemptFor do
        // nothing.
        currentPath_.clear();
        cancelReason_ = 0;
    }
    // The pause the last answer asked for, ended early by a stop.
    if (ranOnce_ && sender_.Current() &&
        WaitForStop(static_cast<uint32_t>(std::max(0, sender_.Current()->GetDelay()))))
        return;
    ranOnce_ = true;
    // Each pass gets a new sender, so result and cancel state do not carry over; only the delay
    // does. It is read from the previous sender before Replace puts the new one in its place.
    auto sender = std::make_unique<FileSender>(settings_.upload, connection_, this, &counters_,
                                               settings_.sender);
    sender->prefetchMode = IsPrefetcher();
    if (const FileSender* previous = sender_.Current())
        sender->StartWithDelay(previous->DelayMs());
    FileSender& current = *sender;
    sender_.Replace(std::move(sender));
    // Covers a stop that cancelled the old sender before the replacement: the flag was set first,
    // so it is seen here.
    if (stopRequested_) {
        current.Cancel();
        return;
    }
    // A gate left closed opens by itself after a while; a stop ends the wait.
    if (settings_.atGate)
        settings_.atGate(gate_.Get());
    const HANDLE gateOrStop[] = {gate_.Get(), stopEvent_};
    const DWORD opened = WaitForMultipleObjects(2, gateOrStop, FALSE, GateWaitMs);
    // Index 1 is the stop event. With both events set the wait reports the lower index, the gate,
    // hence the extra look at the flag.
    if (opened == WAIT_OBJECT_0 + 1 || stopRequested_)
        return;
    // Neither event came within 10 seconds: the gate is set again, so later passes do not wait
    // once more for the same closing.
    if (opened != WAIT_OBJECT_0)
        SetEvent(gate_.Get());
    FileQueueEntry entry;
    if (!TakeNext(entry))
        return;
    if (entry.flags & FileQueueEntrySecondary)
        queues_.RequeueEntry(entry, false);
    ApplicationModel::Instance().GetResultsLog().MarkCurrentCycleRunning(CurrentDateTime());
    {
        std::lock_guard guard(currentLock_);
        // From here on a skip or preemption can match this file. One that arrives before SendFile
        // begins still reaches the sender, which is already in its slot.
        currentPath_ = entry.GetPath();
    }
    // Announce reads this flag to choose between writing the line and parking it, so it has to be
    // set first.
    notifier_.prefetch = IsPrefetcher();
    notifier_.Announce(entry.GetPath(), entry.fileSize);
    UploadEntry upload = ToUploadEntry(entry);
    const bool sent = current.SendFile(upload);
    // Done for success and failure alike, before Settled or Failed puts the entry back into a
    // queue with these values.
    TakeUploadEntry(upload, entry);
    if (sent) {
        Settled(entry, current.result);
        return;
    }
    Failed(entry, current);
}

// A Prefetched result means the file was asked about but not sent: the entry is marked, the parked
// line dropped, and no attempt, statistic or result is recorded. Other results count as a finished
// file and update the history, the listeners, the success count and the rate before the entry is
// requeued.
void FileDispatcherBase::Settled(FileQueueEntry& entry, ResultCode result) {
    if (result == ResultCode::Prefetched) {
        // The main dispatcher may have sent the file while it was asked about.
        queues_.MarkWanted(entry);
        notifier_.DropPending();
        return;
    }
    AttemptHistory history = HistoryOf(entry);
    RecordAttempt(history, result, Now());
    TakeHistory(history, entry);
    notifier_.NotifyResult(ErrorLevel::None, entry.GetPath(), result);
    {
        std::lock_guard guard(Configuration::Lock());
        ++Configuration::Instance().BackupStatistics1.numFilesSuccess;
    }
    // A size of -1 is not a byte count and would distort the rate.
    if (entry.fileSize != -1) {
        // Settled bytes, whether sent or already held, are what drains the
        // queue: the time-to-finish estimate divides by their rate.
        std::lock_guard guard(rateLock_);
        rate_.Add(entry.fileSize, false);
        rate_.Smooth(RateClock());
    }
    queues_.RequeueEntry(entry, true);
}

// Sorts a failure into a skip, a stop, a local file problem, a server or file failure, or a
// network that is down. All but the last go to HandleFailure. When a skip and a stop coincide,
// Skipped wins because it is assigned last. With the network down, no attempt is recorded against
// the file; listeners get a warning and the networkDown signal.
void FileDispatcherBase::Failed(FileQueueEntry& entry, FileSender& sender) {
    int cancelReason = 0;
    {
        std::lock_guard guard(currentLock_);
        cancelReason = cancelReason_;
    }
    ResultCode result = sender.result;
    if (!cancelReason && !stopRequested_) {
        std::lock_guard guard(Configuration::Lock());
        ++Configuration::Instance().BackupStatistics1.numFilesFailed;
    }
    if (stopRequested_)
        result = ResultCode::Suspended;
    if (cancelReason)
        result = ResultCode::Skipped;
    // A stop or a skip says nothing about the network: no check is made.
    if (cancelReason || stopRequested_ || result == ResultCode::FileNotFound ||
        result == ResultCode::UnableToAccessFile || CheckConnectivity()) {
        HandleFailure(entry, sender, result);
        return;
    }
    // A stop that ended the check says nothing about the network either.
    if (stopRequested_) {
        HandleFailure(entry, sender, ResultCode::Suspended);
        return;
    }
    // A proxy that refuses the login also fails the check, but its own code is kept because it
    // tells the user more than NetworkDown.
    notifier_.NotifyResult(
        ErrorLevel::Warning, entry.GetPath(),
        result == ResultCode::ProxyAuthenticationError ? result : ResultCode::NetworkDown);
    BackupSignals::Instance().networkDown.Fire();
}

void FileDispatcherBase::HandleFailure(FileQueueEntry& entry, FileSender& sender,
                                       ResultCode result) {
    Log(entry.GetPath() + u": " + texts_.ResultCodeToText(result, ErrorLevel::None) +
        sender.failureText);
    AttemptHistory history = HistoryOf(entry);
    const int64_t now = Now();
    // The attempt is recorded before DecideRetry looks at the history, so the decision takes this
    // failure into account; both use the same time.
    RecordAttempt(history, result, now);
    int cancelReason = 0;
    {
        std::lock_guard guard(currentLock_);
        cancelReason = cancelReason_;
    }
    const RetryDecision decision =
        DecideRetry(history, queues_.retryThrottle, result, cancelReason == 1, now);
    TakeHistory(history, entry);
    // The entry goes in with its new history first. The removal and the scaling below find it by
    // path, so they have to come after.
    BackupQueue::Add(queues_.FirstQueue(), entry);
    if (!decision.logLine.empty())
        Log(decision.logLine);
    notifier_.NotifyResult(decision.level, entry.GetPath(), result);
    if (decision.removeFromQueues)
        queues_.RemovePath(entry.GetPath());
    else if (decision.priorityFactor != 1.0f)
        queues_.ScalePriority(entry.GetPath(), decision.priorityFactor);
    if (decision.level == ErrorLevel::Permanent)
        queues_.RequeueEntry(entry, false);
    // The answer can be ignored: Run looks at stopRequested_ before it starts another pass.
    if (decision.waitMs > 0)
        WaitForStop(static_cast<uint32_t>(decision.waitMs));
}

bool FileDispatcherBase::CheckConnectivity() const {
    if (settings_.checkConnectivity)
        return settings_.checkConnectivity();
    // Only the success of the download counts; its content is not looked at. Passing
    // stopRequested_ lets a stop cut the check short.
    std::string bytes;
    return DownloadToBuffer(platform::Utf16ToUtf8(GetCheckConnectionUrl(settings_.upload.server)),
                            bytes, ConnectivityLimitMs, settings_.upload.transport, &stopRequested_);
}

bool FileDispatcher::TakeNext(FileQueueEntry& entry) {
    return queues_.NextFileToUpload(entry, stopEvent_);
}

// Walks the queue without removing entries and returns the next one worth asking about. last_
// holds the place in the walk; when it is empty, the walk begins at FirstPosition if
// startAtFirstPosition_ is set, else at 0. A queue too short to reach FirstPosition leads to the
// idle wait, since its entries are left to the main dispatcher.
bool FileDispatcherPrefetcher::TakeNext(FileQueueEntry& entry) {
    NativeBackupQueueContainerTree& queue = queues_.FirstQueue().tree;
    while (!stopRequested_ && !queues_.stopDispatch) {
        // The walk goes on from the entry last looked at: counting positions
        // from the top again for every file made a pass over n files cost n².
        const std::size_t count = queue.EntryCount();
        // Gone from the queue, the entry last asked about was taken by the main dispatcher,
        // which is then ahead: going on after its priority would pass over every entry of
        // the same priority. The walk goes on ahead of the main dispatcher instead.
        if (last_ && !queue.Contains(last_->GetPath())) {
            last_.reset();
            startAtFirstPosition_ = true;
        }
        // The exchange uses up the flag, so if nothing lies at FirstPosition the next start is at
        // 0.
        const bool found = last_ ? queue.GetEntryAfter(*last_, entry)
                                 : queue.GetEntryAt(std::exchange(startAtFirstPosition_, false) ? FirstPosition : 0, entry);
        if (!found) {
            // At the end: once the queue grows, from the top again.
            last_.reset();
            // count was taken before the lookup, so an entry added in between already ends this
            // wait. With 5 entries then and 6 now, the walk restarts at once.
            while (queue.EntryCount() <= count) {
                if (WaitForStop(PrefetcherIdleMs))
                    return false;
            }
            continue;
        }
        // Remembered before the tests below, so that an entry already marked as wanted still moves
        // the walk on.
        last_ = entry;
        if (entry.flags & WantedByServer)
            continue;
        // The main dispatcher takes the first entries before an answer about them could
        // spare it a question, and asking with it would only ask twice: the walk goes on
        // ahead of it, from the position it started at.
        if (queue.IsAmongFirst(entry.GetPath(), FirstPosition)) {
            last_.reset();
            startAtFirstPosition_ = true;
            continue;
        }
        return true;
    }
    return false;
}

// The stop event is manual-reset, so one SetEvent wakes both threads and stays set. Both
// dispatchers report through the same relay, which captures this; the destructor therefore joins
// their threads before the manager goes.
FileDispatcherManager::FileDispatcherManager(BackupQueueManager& queues, DispatchSettings settings)
    : queues_(queues), settings_(std::move(settings)), stopEvent_(NewEvent(true, false)) {
    const DispatcherNotifier::ProgressRelay relay =
        [this](const std::u16string& text, float fraction, const std::u16string& rate) {
            progress.Fire(text, fraction, rate);
        };
    main_ = std::make_unique<FileDispatcher>(queues_, settings_, counters_, stopEvent_.Get(), relay);
    prefetcher_ = std::make_unique<FileDispatcherPrefetcher>(queues_, settings_, counters_,
                                                             stopEvent_.Get(), relay);
}

FileDispatcherManager::~FileDispatcherManager() {
    Stop();
}

void FileDispatcherManager::Start() {
    // Has to be cleared before the threads start, or Run would leave its loop without a pass.
    queues_.stopDispatch = false;
    main_->Start();
    prefetcher_->Start();
}

void FileDispatcherManager::RequestStop() {
    // Only the first request speaks for the shared queues: the wait that follows
    // a suspend, or this manager's end, may come after a newer manager started.
    if (!stopRequested_.exchange(true))
        queues_.stopDispatch = true;
    main_->RequestStop();
    prefetcher_->RequestStop();
}

void FileDispatcherManager::Stop() {
    // Both dispatchers are told to stop before either is joined, so they wind down side by side
    // and not one after the other.
    RequestStop();
    main_->Stop();
    prefetcher_->Stop();
}

// Closing the gate first matters: the pass after the cancelled file then waits there, instead of
// taking some other file before the manual one is queued. ManualUploadQueued opens it again, or
// the wait runs out after 10 seconds. The prefetcher's gate is not touched.
void FileDispatcherManager::PrepareManualUpload(const std::u16string& path) {
    ResetEvent(main_->Gate());
    main_->PreemptFor(path);
}

void FileDispatcherManager::ManualUploadQueued() {
    SetEvent(main_->Gate());
}

double FileDispatcherManager::UploadSpeed() const {
    return main_->SmoothedRate();
}

double FileDispatcherManager::IntraTransferSpeed() const {
    return main_->IntraTransferRate();
}

bool FileDispatcherManager::CancelIfCurrent(const std::u16string& path) {
    return main_->SkipIfCurrent(path);
}

} // namespace tvn::crawler::Model
