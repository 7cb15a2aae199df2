#pragma once

// The engine library's one public interface: the static functions of
// KessaroAdapted::CrawlerFacade, linked by the plug-in at build time. The records and
// callback types are shared with the partner's facade library, so a caller talks to
// either provider through the same declarations.

#include "kessaro_adapter/facade/adapter_export.h"

#include "platform/partner/partner_records.h"

#include <cstdint>

namespace KessaroAdapted {

using LogSubscriber = Quillon::SignalEventNotification2<KessaroNative::CrawlerLogMessage*, bool>;
using StatusSubscriber = Quillon::SignalEventNotification1<OnActiveStatusChangedTag>;

// SetOnlineProvider chooses, once per process or again later, who serves every other
// call: 1 forwards it to the partner's facade library, 2 the engine's own adapter. Before
// a choice every other call raises std::logic_error.
class KESSARO_ADAPTER_API CrawlerFacade {
public:
    static void SetOnlineProvider(int provider);
    static void InitializeKessaro(bool flag, const char16_t* dataFolder);
    static void TearDown();
    static int GetBuildNumber();
    static void SetBaseDomainName(const char16_t* domain);
    static void SetEnableFileSystemWatch(bool enable);
    static void SubscribeToLogMessages(LogSubscriber* subscriber);
    static void UnSubscribeToLogMessages(LogSubscriber* subscriber);
    static void SubscribeToStatusChanges(StatusSubscriber* subscriber);
    static void UnSubscribeToStatusChanges(StatusSubscriber* subscriber);
    static void SetUserLanguage(const char16_t* language);
    static void SetCredentials(const char16_t* login, const char16_t* password);
    static void SetProfileName(const char16_t* profileName);
    static void SetBackupMode(KessaroNative::BackupMode mode);
    static void SetBackupFolders(const char16_t** folders, int count);
    static void SetBackupFoldersToExclude(const char16_t** folders, int count);
    static void SetExtensionToBackupFilter(const char16_t** extensions, int count);
    static void SetSizeExcludeFilter(std::int64_t bytes);
    static void ApplyConfiguration(bool flag);
    static bool LaunchKessaro(bool flag1, bool flag2, const char16_t* programName);
    static void StopKessaro();
    static void Resume();
    static bool RestartBackup(bool flag);
    static bool RestartDiskCrawling();
    static bool NotifyServiceToWriteToPipe();
    static bool IsBackupRunning();
    static KessaroNative::BackupProgressState GetProgressInfo();
    static void GetBackupProgressStats(std::int64_t* done, std::int64_t* remaining);
    static KessaroNative::Facade::CheckLogin* CreateCheckLogin();
    static void GetSearchPageURL(char16_t* buffer, int capacity);
    static void GetPurchasePageURL(char16_t* buffer, int capacity);
    static void GetMyAccountPageURL(char16_t* buffer, int capacity);
    static void GetBuyMoreSpacePageURL(char16_t* buffer, int capacity);
};

} // namespace KessaroAdapted
