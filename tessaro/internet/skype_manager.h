#pragma once

// A portable Skype on the drive: the setup program downloaded beside the
// program, Skype extracted into the "skype" folder with its data kept in
// "skype/Data", started, handed numbers to call, shut down and removed again.
// One job at a time runs on the worker thread and reports its steps to the
// observers as notifications on that thread.
//
// Programs are started with an argument vector, never through a shell: the
// call target travels as one argument and only after it was checked.

#include "tessaro/interfaces/notification.h"
#include "tessaro/interfaces/observable.h"
#include "tessaro/toolbox/thread_runner.h"

#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CSkypeEventProcessor;

// The shell's answers: above 32 the program was started.
inline constexpr int ShellStarted = 42;
inline constexpr int ShellFileNotFound = 2;
inline constexpr int ShellAccessDenied = 5;

// Download results besides the HTTP status (200 becomes 0).
inline constexpr int DownloadWriteFailed = 23;
inline constexpr int DownloadTransferFailed = -3;
inline constexpr int DownloadNoStatus = -2;
// The extracted program did not arrive in the program folder.
inline constexpr int InstallNotMoved = 112;

enum ServiceEvent {
    EventDownloadStarted = 1,
    EventDownloadEnded = 2,
    EventInstallStarted = 3,
    EventInstallSucceeded = 4,
    EventInstallFailed = 5,
    EventLaunchStarted = 6,
    EventSkypeStarted = 7,
    EventCallStarted = 9,
    EventCallHanded = 10,
};

class CServiceDownloadNotification : public INotification {
public:
    using INotification::INotification;
};
class CSkypeInstallNotification : public INotification {
public:
    using INotification::INotification;
};
class CCorelInstalllNotification : public INotification {
public:
    using INotification::INotification;
};
class CSkypeLaunchNotification : public INotification {
public:
    using INotification::INotification;
};
class CSkypeCallNotification : public INotification {
public:
    using INotification::INotification;
};

class IServiceManager : public CThreadRuner, public Observable {
public:
    enum JobType : short { JobDownload = 0, JobInstall = 1, JobLaunch = 2, JobCall = 3 };

    int Reserved1() override { return 0; }

    virtual int SetInstallPath(const std::u16string& path) = 0;
    virtual int GetResult() { return result; }
    virtual bool IsServiceInstalled() = 0;
    virtual bool IsServiceDownloaded() = 0;
    virtual void StartDownload() = 0;
    virtual int Uninstall() = 0;
    virtual void StartInstall() = 0;
    virtual void SkypeLaunch() = 0;
    virtual int Shutdown() = 0;
    virtual bool IsSkypeRunning(const std::u16string& folder) = 0;
    virtual void SendNotification(int event);

    // The URL the setup program comes from, blanks allowed.
    void SetDownloadURL(std::string url) { downloadUrl = std::move(url); }

protected:
    // HTTP GET of the download URL into the file: 0, the HTTP status,
    // DownloadWriteFailed, DownloadTransferFailed or DownloadNoStatus.
    int Download(const std::u16string& targetFile);
    int ServiceUnInstall(const std::u16string& folder);

    JobType jobType = JobDownload;
    int result = 0;
    std::string downloadUrl;
    // Held while a job raises its notifications.
    std::recursive_mutex workerLock;
};

// The publisher's certificates (PEM) that the setup program's detached
// signature ("skypesetup.exe.p7s", fetched beside it) must chain to. Without
// them no downloaded setup runs.
std::filesystem::path SkypeSigningCertificates();
void SetSkypeSigningCertificates(const std::filesystem::path& pemFile);

class CSkypeManager : public IServiceManager {
public:
    CSkypeManager();
    ~CSkypeManager() override;

    int Run() override;

    int SetInstallPath(const std::u16string& path) override;
    bool IsServiceInstalled() override;
    bool IsServiceDownloaded() override;
    void StartDownload() override;
    int Uninstall() override;
    void StartInstall() override;
    void SkypeLaunch() override;
    // Blanks are removed from the target (a phone number in groups).
    void SkypeCall(const std::u16string& target);
    int Shutdown() override;
    // Whether a running Skype holds a "dc.db" below the folder (the data
    // folder when empty): the probe asks for the lock a writer would take.
    bool IsSkypeRunning(const std::u16string& folder) override;

    // Over the control link (never attached by the jobs above): the call
    // target of the last SkypeCall placed through Skype's own interface.
    // 0 when Skype reports the call running, else 1.
    int CallThroughApi();
    // Ends the call (the current one when `callId` is empty): 0 once Skype
    // reports it finished, else 1.
    int SkypeCancelCall(const std::u16string& callId);
    void CheckIsOnline();
    void FocusSkype();
    const std::string& CurrentCallId() const { return currentCallId; }

    const std::u16string& DownloadFolder() const { return downloadFolder; }
    const std::u16string& ProgramFolder() const { return programFolder; }
    const std::u16string& DataFolder() const { return dataFolder; }

    // The file exists and, when `nonEmpty`, holds bytes.
    static bool FileExists(const std::u16string& path, bool nonEmpty);
    static bool IsExeExtracted(const std::u16string& path);
    // Starts the file with its arguments; waits up to `waitMilliseconds` (-1:
    // until it ends, then its exit code goes to `exitCode` when given). The
    // shell's instance code, which also becomes the result.
    int LaunchProcess(const std::u16string& file, const std::vector<std::string>& arguments,
                      int* exitCode, int waitMilliseconds);

private:
    int DownloadJob();
    int Install();
    int Launch();
    int CallTo();
    bool RunSkype(const std::vector<std::string>& arguments);
    std::u16string SetupProgram() const;
    std::u16string SetupSignature() const;
    bool SetupIsSigned() const;
    std::u16string InstalledProgram() const;
    // The install path is one the uninstall may delete below.
    bool InstallPathIsSound() const;
    bool LinkRuns();

    std::u16string installPath;
    std::u16string downloadFolder;
    std::u16string programFolder;
    std::u16string dataFolder;
    std::string callTarget;
    std::string currentCallId;
    std::unique_ptr<CSkypeEventProcessor> controlLink;
};

// The files of that name (ASCII case ignored; "*" for all) in the folder and,
// while their depth stays under `restrictionLevel` (-1: no limit), its
// sub-folders; after a match the rest of that folder is skipped. 1 when the
// folder cannot be listed, else 0.
int GetDirFileList(std::list<std::u16string>& files, const std::u16string& folder,
                   const std::u16string& name, int restrictionLevel);

// A call target Skype takes: a phone number or a Skype name, nothing that
// could read as a switch or leave the argument.
bool IsCallTargetSound(const std::string& target);
