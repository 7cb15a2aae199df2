#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/partner/partner_records.h"

// The partner engine's facade as the partner path sees it: one method per bound function,
// each tracing and logging its call before it forwards.
namespace tvn::kessaro {

class KessaroDllWrapperLoader;

using BoundLogNotification = Quillon::SignalEventNotification2<KessaroNative::CrawlerLogMessage*, bool>;
using BoundStatusNotification = Quillon::SignalEventNotification1<ActiveStatusChangedEvent>;

// How the partner path waits: StopKessaro for the crawler program to end, the runs and
// logins between their polls; tests put their own in.
struct CrawlerWait {
    std::function<int()> countCrawlers;
    std::function<void(unsigned int milliseconds)> sleep;
    // How long a login check may take before it counts as a network failure.
    std::chrono::milliseconds loginCheckLimit{std::chrono::minutes(2)};
};
// Counts "Strelvin.exe" processes and sleeps for real.
CrawlerWait realCrawlerWait();

class KessaroDllWrapper {
public:
    // Finds the facade library beside the program, else in the "APP_DATA_PATH" folder, and
    // binds it; the loader's failures propagate. The text is not used.
    explicit KessaroDllWrapper(const std::u16string& unused, CrawlerWait wait = realCrawlerWait());

    void InitializeKessaro(bool enableLogging, const std::u16string& userDataFolder);
    void StopKessaro();
    void TearDown();
    void SetBaseDomainName(const std::u16string& domain);
    bool IsBackupRunning();
    void SetCredentials(const std::u16string& login, const std::u16string& password);
    void SetBackupMode(KessaroNative::BackupMode mode);
    bool LaunchKessaro(bool attachToRunningService, bool closeServiceWhenUICloses);
    bool NotifyServiceToWriteToPipe();
    void ApplyConfiguration(bool flag);
    KessaroNative::BoundBackupProgressState GetProgressInfo(std::uint32_t selector, bool* available);
    void GetBackupProgressStats(std::int64_t* first, std::int64_t* second);
    void SetBackupFolders(const std::vector<std::u16string>& folders);
    void SetBackupFoldersToExclude(const std::vector<std::u16string>& folders);
    void SetExtensionToBackupFilter(const std::vector<std::u16string>& extensions);
    void SetProfileName(const std::u16string& profileName);
    // The caller ends its use with the object's Release.
    KessaroNative::Facade::CheckLogin* CreateCheckLogin();
    bool FindFile(const std::u16string& fileName, KessaroNative::CrawlerFileInfo* info);
    void SubscribeToLogMessages(BoundLogNotification* subscriber);
    void UnSubscribeToLogMessages(BoundLogNotification* subscriber);
    void SubscribeToStatusChanges(BoundStatusNotification* subscriber);
    void UnSubscribeToStatusChanges(BoundStatusNotification* subscriber);
    std::u16string GetPurchasePageURL();
    std::u16string GetSearchPageURL();
    void SetUserLanguage(const std::u16string& language);
    bool RestartBackup(bool flag);
    void SetSizeExcludeFilter(std::int64_t size);
    bool RestartDiskCrawling();
    void SetSubdomains(const std::u16string& first, const std::u16string& second,
                       const std::u16string& third);

    // Where the facade library was last looked for.
    const std::u16string& getDllFolder() const { return dllFolder; }

private:
    void SetBackupList(const char* function, const std::vector<std::u16string>& list);
    std::u16string pageAddress(const char* function);

    std::shared_ptr<KessaroDllWrapperLoader> loader;
    std::u16string dllFolder;
    CrawlerWait wait;
};

} // namespace tvn::kessaro
