#pragma once

// The one place through which the windows offer partner software on the
// drive: where it is installed, the Skype service, the install flow with its
// prompt, download, installation and messages, the uninstall, and the
// profile's record of what is installed. UI thread only; the jobs run on the
// service's worker while this thread pumps its window messages.

#include "tessaro/interfaces/notification.h"
#include "tessaro/interfaces/observable.h"

#include <memory>
#include <string>

namespace tvnSync {
class IProfile;
}
class IServiceManager;
class CSkypeManager;

class CServicesNotification : public INotification {
public:
    using INotification::INotification;
};

enum ServicesNotificationCode {
    CodeSkypeNotInstalled = 0,
    CodeOfficeSuiteNotInstalled = 1,
    CodeServiceDownloadFailed = 2,
};

class CServiceController : public Observable {
public:
    static CServiceController* GetInstance();

    void Initialize();
    void SetInstallPath(const std::u16string& path) { installPath = path; }
    const std::u16string& GetInstallPath() const { return installPath; }
    CSkypeManager* GetSkypeService();
    void InstallSkype(bool askFirst);
    int UnInstallSkype();
    void SendNotification(int code);
    // The services options dialog, modal: its end code, or -1 when the
    // program has no dialogs to show it with.
    int DisplayServices();

    // A fresh controller in place of the process's one (tests only).
    static void ResetForTests();

private:
    CServiceController();

    void InstallService(int serviceId);
    int UnInstallService();
    // Runs the current service's job to its end while the windows stay alive.
    void WaitForJob();
    void SetInstalledFlag(int serviceId, bool installed);
    void RefreshCurrentProfile();

    std::u16string installPath;
    bool askFirst = false;
    int serviceId = -1;
    IServiceManager* currentService = nullptr;
    std::unique_ptr<CSkypeManager> skypeService;
    tvnSync::IProfile* currentProfile = nullptr;
};
