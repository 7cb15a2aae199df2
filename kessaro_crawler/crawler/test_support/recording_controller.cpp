/*
 * Takes the controller's place in tests: most calls become a line of text, and queries are
 * answered from public fields that the test fills in. Record is where lines are added, under
 * lock_, and it wakes WaitForCall, so a test can follow calls made on another thread. The answer
 * fields are read without that lock, so fill them before another thread starts calling.
 */
#include "kessaro_crawler/crawler/test_support/recording_controller.h"

#include "platform/text/encoding.h"

#include <algorithm>

namespace tvn::crawler {

namespace {

std::string Narrow(const std::u16string& text) {
    return platform::Utf16ToUtf8(text);
}

bool IsShellVerb(const std::u16string& verb) {
    return verb == u"sendFile" || verb == u"sendFileToFriend" || verb == u"fileInfo";
}

} // namespace

RecordingController::RecordingController(std::u16string crawlerFolder)
    : crawlerFolder_(std::move(crawlerFolder)) {}

// Wakes every waiter, since each looks for its own text and only it can tell whether this call is
// the one.
void RecordingController::Record(const std::string& call) {
    std::lock_guard guard(lock_);
    calls_.push_back(call);
    changed_.notify_all();
}

std::vector<std::string> RecordingController::Calls() {
    std::lock_guard guard(lock_);
    return calls_;
}

// Compares the whole line, arguments included, and blocks without a time limit. A call already
// recorded returns at once, so waiting for a second equal call needs ClearCalls in between. With
// "Suspend" and "Shutdown" recorded, waiting for "Suspend" returns just the first.
std::vector<std::string> RecordingController::WaitForCall(const std::string& call) {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [&] { return std::find(calls_.begin(), calls_.end(), call) != calls_.end(); });
    return {calls_.begin(), std::find(calls_.begin(), calls_.end(), call) + 1};
}

void RecordingController::ClearCalls() {
    std::lock_guard guard(lock_);
    calls_.clear();
}

void RecordingController::SetRunRequested(bool requested) {
    // to_string turns a bool into 1 or 0, so expected lines read "SetRunRequested(1)".
    Record("SetRunRequested(" + std::to_string(requested) + ")");
}

void RecordingController::OnShellMessage(const std::u16string& verb, const std::u16string& path) {
    if (!IsShellVerb(verb)) {
        // A refused verb is recorded without its path.
        Record("refused OnShellMessage(" + Narrow(verb) + ")");
        return;
    }
    Record("OnShellMessage(" + Narrow(verb) + "," + Narrow(path) + ")");
}

// Answers without recording, so a caller may ask repeatedly without adding lines to the list.
bool RecordingController::IsBackupRunning() {
    return backupRunning;
}

void RecordingController::SetResultsLogMode(std::int32_t mode) {
    Record("SetResultsLogMode(" + std::to_string(mode) + ")");
}

PipeStatusRecord RecordingController::StatusReport() {
    Record("StatusReport");
    return status;
}

bool RecordingController::ClientShutdownNotificationOnly() {
    return shutdownNotificationOnly;
}

bool RecordingController::ClientWatchdogEnabled() {
    return watchdogEnabled;
}

void RecordingController::WriteLog(const std::u16string& line) {
    Record("Log: " + Narrow(line));
}

void RecordingController::RequestMainLoopStop() {
    Record("RequestMainLoopStop");
}

std::optional<PipeFileInfo> RecordingController::FindFileInfo(const std::u16string& path) {
    // Recorded before the lookup, so a request for an unknown file shows up too.
    Record("FindFileInfo(" + Narrow(path) + ")");
    auto found = queuedFiles.find(path);
    if (found == queuedFiles.end())
        return std::nullopt;
    return found->second;
}

void RecordingController::LowerFilePriority(const std::u16string& path) {
    Record("LowerFilePriority(" + Narrow(path) + ")");
}

void RecordingController::LowerExtensionPriority(const std::u16string& extension) {
    Record("LowerExtensionPriority(" + Narrow(extension) + ")");
}

std::optional<std::u16string> RecordingController::BackupCycleXml(std::int32_t index) {
    Record("BackupCycleXml(" + std::to_string(index) + ")");
    // The sign is tested before the cast, which would turn -1 into a huge index. With two cycles,
    // 0 and 1 are found and 2 is not.
    if (index < 0 || static_cast<std::size_t>(index) >= cycles.size())
        return std::nullopt;
    return cycles[static_cast<std::size_t>(index)];
}

void RecordingController::ManualUpload(const std::u16string& path) {
    Record("ManualUpload(" + Narrow(path) + ")");
}

void RecordingController::RefreshBackup() {
    Record("RefreshBackup");
}

void RecordingController::RestartBackup() {
    Record("RestartBackup");
}

void RecordingController::Suspend() {
    Record("Suspend");
}

void RecordingController::LoadConfigurationAndRestart(bool fromFiles, bool startNow) {
    Record("LoadConfigurationAndRestart(" + std::to_string(fromFiles) + "," + std::to_string(startNow) + ")");
}

void RecordingController::ApplyConfiguration(bool restart, const std::u16string& configurationPath) {
    // The path must be longer than the folder, start with it in the same letter case and contain
    // no ".." anywhere. With the default folder, "C:\Kessaro\x.xml" passes, while the folder
    // itself and "C:\Kessaro\..\x.xml" are recorded as refused.
    const bool inside = configurationPath.size() > crawlerFolder_.size() &&
                        configurationPath.compare(0, crawlerFolder_.size(), crawlerFolder_) == 0 &&
                        configurationPath.find(u"..") == std::u16string::npos;
    Record(std::string(inside ? "" : "refused ") + "ApplyConfiguration(" + std::to_string(restart) + "," +
           Narrow(configurationPath) + ")");
}

void RecordingController::RestartCrawler() {
    Record("RestartCrawler");
}

void RecordingController::Shutdown() {
    Record("Shutdown");
}

} // namespace tvn::crawler
