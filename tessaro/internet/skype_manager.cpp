/*
 * Runs the life of a portable Skype on a drive, from download through install, launch and calls to
 * removal. The public starters set the job type and call Start; Run then carries out that job on
 * the worker thread, while Uninstall and Shutdown work on the caller's thread. A job raises one
 * notification when it begins and one when it ends, and leaves its outcome in result, which
 * LaunchProcess also writes along the way. The folders derive from SetInstallPath, which therefore
 * comes first and while no job runs, because jobs read them without a lock.
 */
#include "tessaro/internet/skype_manager.h"

#include "platform/files/folder_listing.h"
#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/text/file_names.h"
#include "platform/win32/process_launch.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/internet/ansi_text.h"
#include "tessaro/internet/skype_link.h"
#include "tessaro/toolbox/conversions.h"
#include "tessaro/toolbox/crypto/code_signature.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/toolbox/web/web_download.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int SkypeWaitMilliseconds = 2000;
constexpr char SignatureSuffix[] = ".p7s";

std::mutex& CertificatesLock() {
    static std::mutex lock;
    return lock;
}

fs::path& Certificates() {
    static fs::path certificates;
    return certificates;
}

fs::path OnDisk(const std::u16string& path) {
    return platform::ToLinuxPath(path);
}

// The child's end, for a caller that may stop waiting before it comes: the
// reaper thread owns its share and collects the child whatever happens.
struct ChildEnd {
    std::mutex lock;
    std::condition_variable ended;
    bool done = false;
    int exitCode = -1;
};

// How often a job waiting for its program looks whether it was stopped.
constexpr std::chrono::milliseconds CancelCheckInterval{100};

std::shared_ptr<ChildEnd> Reap(pid_t child) {
    auto end = std::make_shared<ChildEnd>();
    std::thread([end, child] {
        // The wait for the child happens without the lock; holding it here would keep
        // LaunchProcess from timing out or seeing a stop while the child runs.
        const int code = platform::WaitForProcess(child);
        std::lock_guard guard(end->lock);
        end->exitCode = code;
        end->done = true;
        end->ended.notify_all();
    }).detach();
    return end;
}

// EACCES and EPERM give 5; every other launch error, a missing file among them, gives 2. Both lie
// below 33, so they read as not started.
int ShellCode(int error) {
    if (error == EACCES || error == EPERM)
        return ShellAccessDenied;
    return ShellFileNotFound;
}

bool EqualsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char16_t x, char16_t y) {
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
        return lower(x) == lower(y);
    });
}

int ListFiles(std::list<std::u16string>& files, const fs::path& folder, const std::u16string& name,
              int restrictionLevel, int depth) {
    platform::FolderListing listing(folder);
    if (!listing.IsOpen())
        return 1;
    platform::ListedEntry entry;
    while (listing.Next(entry)) {
        const fs::path path = folder / std::string(entry.name);
        if (entry.type == platform::EntryType::Folder) {
            // The start folder has depth 0. With restrictionLevel 2 its direct sub-folders are
            // searched (0 + 1 < 2) but not the ones below them (1 + 1 < 2 fails); 0 and 1 both
            // stay in the start folder. A sub-folder that cannot be listed is passed over, since
            // the return value is not used.
            if (restrictionLevel < 0 || depth + 1 < restrictionLevel)
                ListFiles(files, path, name, restrictionLevel, depth + 1);
            continue;
        }
        if (name != u"*" && !EqualsIgnoringAsciiCase(name, platform::FileNameToUtf16(entry.name)))
            continue;
        files.push_back(platform::ToWindowsPath(path));
        if (name != u"*")
            break;
    }
    return 0;
}

// Whether a writer holds the file: the lock a writer takes is asked for and
// given back at once; the file's bytes are never touched.
bool HeldByWriter(const fs::path& file) {
    // Without O_CREAT or O_TRUNC the open neither makes nor empties a file. One that cannot be
    // opened for writing counts as held.
    const int handle = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (handle < 0)
        return true;
    const bool held = ::flock(handle, LOCK_EX | LOCK_NB) != 0;
    if (!held)
        ::flock(handle, LOCK_UN);
    ::close(handle);
    return held;
}

} // namespace

int GetDirFileList(std::list<std::u16string>& files, const std::u16string& folder,
                   const std::u16string& name, int restrictionLevel) {
    return ListFiles(files, OnDisk(folder), name, restrictionLevel, 0);
}

bool IsCallTargetSound(const std::string& target) {
    // Phone numbers ("+33 1 ..."), Skype names ("live:ann.b_2") and nothing
    // more; a leading "/" or "-" would read as a switch of its own.
    if (target.empty() || target.size() > 256 || target[0] == '/' || target[0] == '-')
        return false;
    // A blank is not in the list: SkypeCall has already taken blanks out, so "+33 1 23" arrives as
    // "+33123". The ranges are spelled out, so the locale has no say in what passes.
    return std::all_of(target.begin(), target.end(), [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '+' || c == '.' || c == ',' || c == '-' || c == '_' || c == ':';
    });
}

fs::path SkypeSigningCertificates() {
    std::lock_guard guard(CertificatesLock());
    return Certificates();
}

void SetSkypeSigningCertificates(const fs::path& pemFile) {
    std::lock_guard guard(CertificatesLock());
    Certificates() = pemFile;
}

// --- IServiceManager -----------------------------------------------------------

void IServiceManager::SendNotification(int event) {
    // The notification lives on SendNotification's stack, so an observer has to copy what it wants
    // to keep before Update returns.
    const auto deliver = [this](INotification& notification) {
        SetChanged();
        NotifyObservers(&notification);
    };
    // The job decides the class, the event only the number: EventInstallFailed (5) raised by a
    // call arrives as a CSkypeCallNotification.
    switch (jobType) {
    case JobDownload: {
        CServiceDownloadNotification notification(event);
        deliver(notification);
        return;
    }
    case JobInstall: {
        if (event >= EventInstallStarted && event <= EventInstallFailed) {
            CSkypeInstallNotification notification(event);
            deliver(notification);
        } else if (event >= 13 && event <= 15) {
            CCorelInstalllNotification notification(event);
            deliver(notification);
        }
        return;
    }
    case JobLaunch: {
        CSkypeLaunchNotification notification(event);
        deliver(notification);
        return;
    }
    case JobCall: {
        CSkypeCallNotification notification(event);
        deliver(notification);
        return;
    }
    }
}

int IServiceManager::Download(const std::u16string& targetFile) {
    return HttpGetFile(downloadUrl, OnDisk(targetFile), result);
}

int IServiceManager::ServiceUnInstall(const std::u16string& folder) {
    std::lock_guard guard(workerLock);
    Stop(0);
    result = DeletePath(folder);
    return result;
}

// --- CSkypeManager ---------------------------------------------------------------

CSkypeManager::CSkypeManager() : controlLink(std::make_unique<CSkypeEventProcessor>()) {}

// Defined here because the header only declares CSkypeEventProcessor, and unique_ptr needs the
// full type to delete it.
CSkypeManager::~CSkypeManager() {
    // The body uses this object's members: it ends before they go.
    Stop(INFINITE);
}

// "E:\Apps" gives the folders "E:\Apps\", "E:\Apps\skype\" and "E:\Apps\skype\Data\"; a path that
// already ends in a backslash gives the same three.
int CSkypeManager::SetInstallPath(const std::u16string& path) {
    installPath = path;
    downloadFolder = AddTrailingSeparator(path, u"\\");
    programFolder = downloadFolder + u"skype" + u"\\";
    dataFolder = programFolder + u"Data" + u"\\";
    return 0;
}

std::u16string CSkypeManager::SetupProgram() const {
    return downloadFolder + u"skypesetup.exe";
}

std::u16string CSkypeManager::SetupSignature() const {
    return SetupProgram() + u".p7s";
}

bool CSkypeManager::SetupIsSigned() const {
    const fs::path certificates = SkypeSigningCertificates();
    return !certificates.empty() &&
           VerifyCodeSignature(OnDisk(SetupProgram()), OnDisk(SetupSignature()), certificates);
}

std::u16string CSkypeManager::InstalledProgram() const {
    return programFolder + u"Skype.exe";
}

bool CSkypeManager::FileExists(const std::u16string& path, bool nonEmpty) {
    if (path.empty())
        return false;
    std::error_code error;
    const fs::path file = OnDisk(path);
    if (!fs::exists(file, error))
        return false;
    return !nonEmpty || (fs::file_size(file, error) & 0xFFFFFFFFu) != 0;
}

bool CSkypeManager::IsExeExtracted(const std::u16string& path) {
    return FileExists(path, false);
}

bool CSkypeManager::IsServiceInstalled() {
    return FileExists(InstalledProgram(), false);
}

// An empty file does not count here, unlike in IsServiceInstalled, because a failed download can
// leave one behind.
bool CSkypeManager::IsServiceDownloaded() {
    return FileExists(SetupProgram(), true);
}

// The branding link is asked for just when no URL is set, so SetDownloadURL wins and a link once
// found is kept for later downloads.
void CSkypeManager::StartDownload() {
    jobType = JobDownload;
    if (downloadUrl.empty())
        if (IBrandingDealer* branding = GetBrandingDealer())
            downloadUrl = internet_detail::ToAnsi(branding->GetLink(u"skypeinstaller"));
    Start();
}

void CSkypeManager::StartInstall() {
    jobType = JobInstall;
    Start();
}

void CSkypeManager::SkypeLaunch() {
    jobType = JobLaunch;
    Start();
}

void CSkypeManager::SkypeCall(const std::u16string& target) {
    jobType = JobCall;
    std::u16string compact = target;
    std::erase(compact, u' ');
    callTarget = internet_detail::ToAnsi(compact);
    Start();
}

int CSkypeManager::Run() {
    result = 0;
    switch (jobType) {
    case JobDownload:
        return result = DownloadJob();
    case JobInstall:
        return result = Install();
    case JobLaunch:
        return result = Launch();
    case JobCall:
        return result = CallTo();
    }
    return result;
}

int CSkypeManager::DownloadJob() {
    {
        // The lock covers the notifications but not the transfer, which can take long. Until the
        // transfer returns, GetResult gives 1.
        std::lock_guard guard(workerLock);
        result = 1;
        SendNotification(EventDownloadStarted);
    }
    result = Download(SetupProgram());
    // The signature comes from beside the program; the install checks it.
    if (result == 0)
        HttpGetFile(downloadUrl + SignatureSuffix, OnDisk(SetupSignature()), result);
    std::lock_guard guard(workerLock);
    SendNotification(EventDownloadEnded);
    return result;
}

int CSkypeManager::Install() {
    result = 1;
    SendNotification(EventInstallStarted);
    // The two checks work as a pair: a setup that fails the signature is deleted here, so the next
    // IsServiceDownloaded is false and result stays 1. An empty setup passes over both branches
    // and is left in place.
    if (IsServiceDownloaded() && !SetupIsSigned()) {
        // Code from the network that did not prove its origin never runs.
        std::error_code ignored;
        fs::remove(OnDisk(SetupProgram()), ignored);
        fs::remove(OnDisk(SetupSignature()), ignored);
    }
    if (IsServiceDownloaded()) {
        // A download arrives without the permission to run; it has earned it now.
        std::error_code ignored;
        fs::permissions(OnDisk(SetupProgram()), fs::perms::owner_exec, fs::perm_options::add,
                        ignored);
        const std::u16string extractFolder = programFolder + u"tmp";
        const std::string extract = "/EXTRACTONLY=" + OnDisk(extractFolder).string();
        // Waits without limit, though a stop ends the wait. The exit code is not asked for;
        // whether Skype.exe was extracted decides what follows.
        result = LaunchProcess(SetupProgram(), {extract}, nullptr, -1);
        const std::u16string extracted =
            extractFolder + u"\\Program Files\\Skype\\Phone\\Skype.exe";
        if (IsExeExtracted(extracted)) {
            std::error_code ignored;
            fs::rename(OnDisk(extracted), OnDisk(InstalledProgram()), ignored);
            std::lock_guard guard(workerLock);
            DeletePath(extractFolder);
            result = IsServiceInstalled() ? 0 : InstallNotMoved;
        }
    }
    // ShellStarted is 42, not 0, so a setup that ran but extracted nothing ends as a failure with
    // 42 in result.
    SendNotification(result != 0 ? EventInstallFailed : EventInstallSucceeded);
    return result;
}

int CSkypeManager::Launch() {
    result = 1;
    SendNotification(EventLaunchStarted);
    std::u16string data = dataFolder;
    CreatePathW(data);
    std::vector<std::string> arguments{"/datapath:" + OnDisk(dataFolder).string(), "/removable"};
    // Asked before the start, as the new Skype could hold the database itself. "/secondary" is
    // left out when a Skype already holds one in this data folder.
    if (!IsSkypeRunning(dataFolder))
        arguments.push_back("/secondary");
    SendNotification(RunSkype(arguments) ? EventSkypeStarted : EventInstallFailed);
    return result;
}

int CSkypeManager::CallTo() {
    std::string target;
    {
        // The target is copied under the lock, and the copy that was checked is the one handed on.
        // An unsound target leaves result at 1 and Skype unstarted.
        std::lock_guard guard(workerLock);
        SendNotification(EventCallStarted);
        result = 1;
        target = callTarget;
    }
    std::u16string data = dataFolder;
    CreatePathW(data);
    // Nothing unchecked reaches Skype's command line.
    const bool handed = IsCallTargetSound(target) && RunSkype({"/callto:" + target});
    std::lock_guard guard(workerLock);
    SendNotification(handed ? EventCallHanded : EventInstallFailed);
    return result;
}

int CSkypeManager::Shutdown() {
    result = 0;
    RunSkype({"/shutdown"});
    return result;
}

// True means the program file was there and a start was tried; how that went is in result. The
// wait is cut off after two seconds because Skype normally keeps running.
bool CSkypeManager::RunSkype(const std::vector<std::string>& arguments) {
    if (!IsServiceInstalled())
        return false;
    result = LaunchProcess(InstalledProgram(), arguments, nullptr, SkypeWaitMilliseconds);
    return true;
}

int CSkypeManager::LaunchProcess(const std::u16string& file,
                                 const std::vector<std::string>& arguments, int* exitCode,
                                 int waitMilliseconds) {
    std::vector<std::string> words{OnDisk(file).string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    pid_t child = 0;
    if (const int error = platform::LaunchProcess(words, child); error != 0)
        return result = ShellCode(error);
    const std::shared_ptr<ChildEnd> end = Reap(child);
    std::unique_lock guard(end->lock);
    // A negative wait wakes every 100 ms to look for a stop, which is thus noticed within about
    // that time. The reaper goes on holding ChildEnd, so leaving early does not disturb it.
    if (waitMilliseconds < 0) {
        // A program that never ends must not hold the job past a stop: it is
        // left to finish on its own and its result dropped.
        while (!end->ended.wait_for(guard, CancelCheckInterval, [&] { return end->done; })) {
            if (IsCancelled())
                return result = ShellStarted;
        }
        if (exitCode != nullptr)
            *exitCode = end->exitCode;
    } else {
        end->ended.wait_for(guard, std::chrono::milliseconds(waitMilliseconds),
                            [&] { return end->done; });
    }
    return result = ShellStarted;
}

bool CSkypeManager::IsSkypeRunning(const std::u16string& folder) {
    std::list<std::u16string> databases;
    GetDirFileList(databases, folder.empty() ? dataFolder : folder, u"dc.db", 2);
    return std::any_of(databases.begin(), databases.end(),
                       [](const std::u16string& file) { return HeldByWriter(OnDisk(file)); });
}

bool CSkypeManager::InstallPathIsSound() const {
    // relative_path() is empty for the bare root "/", so the root is refused along with empty and
    // relative paths.
    if (installPath.empty() || !OnDisk(installPath).is_absolute() ||
        OnDisk(installPath).relative_path().empty())
        return false;
    // "." and ".." would put the folder the uninstall deletes somewhere else.
    std::size_t start = 0;
    // For "E:\a\..\b" the parts are "E:", "a" and "..", and the third ends the loop with false.
    // Both separators split; a trailing one gives an empty part, which passes.
    while (start <= installPath.size()) {
        std::size_t end = installPath.find_first_of(u"\\/", start);
        if (end == std::u16string::npos)
            end = installPath.size();
        const std::u16string_view part(installPath.data() + start, end - start);
        if (part == u"." || part == u"..")
            return false;
        start = end + 1;
    }
    return true;
}

// The path is checked before anything is touched. The setup files lie beside the program folder
// and go one by one, so the rest of the install folder stays; the data folder lies inside the
// program folder and is deleted with it.
int CSkypeManager::Uninstall() {
    result = 1;
    if (!InstallPathIsSound())
        return result;
    if (IsSkypeRunning(programFolder))
        Shutdown();
    std::error_code ignored;
    fs::remove(OnDisk(SetupProgram()), ignored);
    fs::remove(OnDisk(SetupSignature()), ignored);
    return ServiceUnInstall(programFolder);
}
