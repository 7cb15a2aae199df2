#pragma once

// A stand-in for the controller behind the command pipe: it records every call as a
// line of text and refuses what the controller refuses (unknown shell verbs, a
// configuration from outside the crawler's own folder, cycles and files it does not
// have), so tests can wait for a call instead of a time.

#include "kessaro_crawler/crawler/pipe_server.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace tvn::crawler {

class RecordingController : public PipeRequestServices, public CrawlerCommandTarget {
public:
    // Configurations are taken only from inside `crawlerFolder` (a Windows-form path).
    explicit RecordingController(std::u16string crawlerFolder = u"C:\\Kessaro\\");

    // What the status, file-info and cycle requests find.
    PipeStatusRecord status;
    std::map<std::u16string, PipeFileInfo> queuedFiles;
    std::vector<std::u16string> cycles;
    bool backupRunning = false;
    bool shutdownNotificationOnly = false;
    bool watchdogEnabled = false;

    // Every call so far, in order ("Suspend", "ManualUpload(C:\a.txt)", ...).
    std::vector<std::string> Calls();
    // Waits until a call equal to `call` has been made; the calls up to and including it.
    std::vector<std::string> WaitForCall(const std::string& call);
    void ClearCalls();

    void SetRunRequested(bool requested) override;
    void OnShellMessage(const std::u16string& verb, const std::u16string& path) override;
    bool IsBackupRunning() override;
    void SetResultsLogMode(std::int32_t mode) override;
    PipeStatusRecord StatusReport() override;
    bool ClientShutdownNotificationOnly() override;
    bool ClientWatchdogEnabled() override;
    void WriteLog(const std::u16string& line) override;
    void RequestMainLoopStop() override;
    std::optional<PipeFileInfo> FindFileInfo(const std::u16string& path) override;
    void LowerFilePriority(const std::u16string& path) override;
    void LowerExtensionPriority(const std::u16string& extension) override;
    std::optional<std::u16string> BackupCycleXml(std::int32_t index) override;
    void ManualUpload(const std::u16string& path) override;

    void RefreshBackup() override;
    void RestartBackup() override;
    void Suspend() override;
    void LoadConfigurationAndRestart(bool fromFiles, bool startNow) override;
    void ApplyConfiguration(bool restart, const std::u16string& configurationPath) override;
    void RestartCrawler() override;
    void Shutdown() override;

private:
    void Record(const std::string& call);

    const std::u16string crawlerFolder_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
};

} // namespace tvn::crawler
