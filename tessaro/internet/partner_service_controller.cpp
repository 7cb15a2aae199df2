/*
 * Installs and removes partner programs through one shared controller. InstallSkype and
 * UnInstallSkype first choose the current service, which InstallService, WaitForJob and
 * UnInstallService then use without a null check. An installation asks the user if wanted,
 * downloads, installs, and waits for each job while messages are pumped. Results reach the
 * profile's sync options, and some outcomes are also told to observers or shown to the user. The
 * install path and the current profile are shared state, filled when needed.
 */
#include "tessaro/internet/partner_service_controller.h"

#include "platform/text/encoding.h"
#include "tessaro/app_services/application.h"
#include "tessaro/app_services/command_line.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/interfaces/service_dialogs.h"
#include "tessaro/interfaces/user_warnings.h"
#include "tessaro/internet/skype_manager.h"
#include "tessaro/sync/profile.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/toolbox/file_helpers.h"
#include "tessaro/toolbox/pump_messages.h"

#include <cstdlib>

namespace {

constexpr int ServiceSkype = 1;
// ServiceName and SetInstalledFlag treat every id other than ServiceSkype as this one, so a third
// service would need a branch of its own there.
constexpr int ServiceOfficeSuite = 2;

// Compared with what ShowMessage returns, so these values must match the ones the registered sink
// gives.
constexpr int AnswerInstallNow = 6;
constexpr int AnswerInstallLater = 7;

// Numbers for GetLocalizedString. The service's name is appended directly to the two "no space"
// texts.
constexpr int TextNoConnection = 4624;
constexpr int TextInstallPrompt = 4625;
constexpr int TextInstallError = 4641;
constexpr int TextNoSpaceToInstall = 4649;
constexpr int TextNoSpaceToDownload = 4656;
constexpr int TextUninstallFailed = 4661;

// Holds null until GetInstance fills it. The controller stays owned here, and callers get a plain
// pointer.
std::unique_ptr<CServiceController>& Instance() {
    static std::unique_ptr<CServiceController> instance;
    return instance;
}

std::u16string ServiceName(int serviceId) {
    return serviceId == ServiceSkype ? u"Skype" : u"Corel";
}

void ShowText(const std::u16string& text) {
    if (IUserWarnings* sink = RegisteredUserWarnings())
        sink->ShowMessage(text, u"", 0, 0, 0);
}

// U3 keeps the program's data in a "Data" folder; partner software goes
// beside it, in the folder above.
std::u16string WithoutDataFolder(std::u16string path) {
    // The separator is part of the match, so "E:\App\Data" becomes "E:\App" but "E:\MyData" stays
    // whole. The comparison is case-sensitive.
    for (const std::u16string_view last : {u"\\Data", u"/Data"})
        if (path.size() >= last.size() && path.ends_with(last))
            return path.substr(0, path.size() - last.size());
    return path;
}

} // namespace

CServiceController::CServiceController() {
    RefreshCurrentProfile();
}

CServiceController* CServiceController::GetInstance() {
    if (!Instance())
        Instance().reset(new CServiceController());
    return Instance().get();
}

// Pointers handed out by GetInstance are invalid after this; the next call builds a new
// controller.
void CServiceController::ResetForTests() {
    Instance().reset();
}

void CServiceController::RefreshCurrentProfile() {
    // Cleared first, so that without a profile manager no pointer to an earlier profile is left
    // behind.
    currentProfile = nullptr;
    if (tvnSync::CProfileManager* profiles = tvnSync::CProfileManager::GetInstance())
        profiles->GetCurrentProfile(currentProfile);
}

void CServiceController::Initialize() {
    CommandLine* commandLine = CommandLine::GetInstance();
    if (commandLine != nullptr && commandLine->IsU3()) {
        const char* value = std::getenv("U3_APP_DATA_PATH");
        // getenv gives null for a variable that is not set, and the conversion gets "" instead.
        installPath = WithoutDataFolder(platform::Utf8ToUtf16(value != nullptr ? value : ""));
        return;
    }
    // Without an application the path stays as it was. Callers run Initialize again for as long as
    // it is empty.
    if (IApplication* application = GetApplication())
        installPath = application->GetProgramFolder();
}

CSkypeManager* CServiceController::GetSkypeService() {
    if (installPath.empty())
        Initialize();
    if (!skypeService) {
        // Created on the first call and kept. The path is set before the service is asked whether
        // it is installed.
        skypeService = std::make_unique<CSkypeManager>();
        skypeService->SetInstallPath(installPath);
        if (skypeService->IsServiceInstalled()) {
            // SetInstalledFlag writes to currentProfile, so the profile is fetched just before.
            // The flag is only ever raised here, not cleared.
            RefreshCurrentProfile();
            SetInstalledFlag(ServiceSkype, true);
        }
    }
    // Repeated on each call, because the current profile may have changed since the last one and
    // callers set its flag afterwards.
    RefreshCurrentProfile();
    return skypeService.get();
}

void CServiceController::SetInstalledFlag(int id, bool installed) {
    // Without a profile or its options the flag is dropped silently.
    if (currentProfile == nullptr || currentProfile->GetSyncOption() == nullptr)
        return;
    if (id == ServiceSkype)
        currentProfile->GetSyncOption()->SetUseSkype(installed);
    else
        currentProfile->GetSyncOption()->SetUseCorel(installed);
}

void CServiceController::SendNotification(int code) {
    // Lives only until this method returns, so observers must not keep the pointer.
    CServicesNotification notification(code);
    SetChanged();
    NotifyObservers(&notification);
}

int CServiceController::DisplayServices() {
    IServiceDialogs* dialogs = RegisteredServiceDialogs();
    if (!dialogs)
        return -1;
    // Asking for the service also creates it on first use and may set the profile's flag, even if
    // the user then changes nothing.
    const bool skypeInstalled = GetSkypeService()->IsServiceInstalled();
    return dialogs->ShowServicesOptions(this, skypeInstalled);
}

void CServiceController::InstallSkype(bool ask) {
    // InstallService reads askFirst and currentService, so both are set before the call.
    askFirst = ask;
    currentService = GetSkypeService();
    serviceId = ServiceSkype;
    InstallService(ServiceSkype);
}

int CServiceController::UnInstallSkype() {
    currentService = GetSkypeService();
    const int result = UnInstallService();
    // The flag is cleared only after a successful removal; a failed one leaves the profile as it
    // was.
    if (result == 0)
        SetInstalledFlag(ServiceSkype, false);
    return result;
}

void CServiceController::WaitForJob() {
    // There is no time limit: the loop ends when the service no longer reports a running job.
    // GetResult is read only after that.
    while (currentService->IsRunning())
        PumpMessages();
}

void CServiceController::InstallService(int id) {
    if (installPath.empty())
        Initialize();
    currentService->SetInstallPath(installPath);
    // A job left from an earlier call is ended before a new one starts, with Stop only if Shutdown
    // left it running.
    currentService->Shutdown();
    if (currentService->IsRunning())
        currentService->Stop(0);
    // Already installed: neither the profile's flag is touched nor a notification sent.
    if (currentService->IsServiceInstalled())
        return;

    int answer = AnswerInstallNow;
    if (askFirst) {
        IUserWarnings* sink = RegisteredUserWarnings();
        // With no sink registered nobody can be asked, and that counts as "later", so nothing is
        // installed unasked.
        answer = sink != nullptr
                     ? sink->ShowMessage(id == ServiceSkype ? GetLocalizedString(TextInstallPrompt)
                                                            : std::u16string(),
                                         u"", 4, 0, 0)
                     : AnswerInstallLater;
    }
    if (answer == AnswerInstallLater) {
        SendNotification(id == ServiceOfficeSuite ? CodeOfficeSuiteNotInstalled
                                                  : CodeSkypeNotInstalled);
        return;
    }
    // An answer that is neither of the two ends the call without a notification.
    if (answer != AnswerInstallNow)
        return;

    // A package that is already there goes straight to the installation.
    if (!currentService->IsServiceDownloaded()) {
        currentService->StartDownload();
        WaitForJob();
        const int downloaded = currentService->GetResult();
        // Two failures have a text of their own. Any other shows none, but observers are notified
        // of all of them.
        if (downloaded != 0) {
            if (downloaded == DownloadTransferFailed)
                ShowText(GetLocalizedString(TextNoConnection));
            else if (downloaded == DownloadWriteFailed)
                ShowText(GetLocalizedString(TextNoSpaceToDownload) + ServiceName(id));
            SendNotification(CodeServiceDownloadFailed);
            return;
        }
    }
    currentService->StartInstall();
    WaitForJob();
    const int installed = currentService->GetResult();
    if (installed == 0) {
        SetInstalledFlag(id, true);
        return;
    }
    // The user is told but observers are not, unlike after a refused access below.
    if (installed == InstallNotMoved) {
        ShowText(GetLocalizedString(TextNoSpaceToInstall) + ServiceName(id));
        return;
    }
    if (installed == ShellAccessDenied) {
        if (IUserWarnings* sink = RegisteredUserWarnings())
            sink->WarnUser(ShellAccessDenied, 0);
        SendNotification(id == ServiceSkype ? CodeSkypeNotInstalled : CodeOfficeSuiteNotInstalled);
        return;
    }
    // The cast turns a negative result into a very large number, so it shows the text too. Results
    // from 1 to 32 not handled above end silently.
    if (static_cast<unsigned>(installed) > 32)
        ShowText(GetLocalizedString(TextInstallError));
}

// Leaves the profile's flag to the caller, which goes by the returned code. That code is the same
// whether or not a sink is there to show it.
int CServiceController::UnInstallService() {
    const int result = currentService->Uninstall();
    if (result == 0)
        return 0;
    if (IUserWarnings* sink = RegisteredUserWarnings()) {
        // This code is passed on as it is for the sink to word; other failures get the general
        // text.
        if (result == CodeFileNotDeleted)
            sink->WarnUser(result, 0);
        else
            sink->ShowMessage(GetLocalizedString(TextUninstallFailed), u"", 0, 0, 0);
    }
    return result;
}
