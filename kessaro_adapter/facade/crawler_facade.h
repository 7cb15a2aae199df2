#pragma once

// The engine library's one public interface: the static functions of
// KessaroAdapted::CrawlerFacade, linked by the plug-in at build time. The records and
// callback types are shared with the partner's facade library, so a caller talks to
// either provider through the same declarations.

#include "kessaro_adapter/facade/adapter_export.h"

#include <cstdint>

struct OnActiveStatusChangedTag;

namespace Quillon {
template <class Argument1, class Argument2> class SignalEventNotification2;
template <class Tag> class SignalEventNotification1;
} // namespace Quillon

namespace KessaroNative {

struct CrawlerLogMessage;

// Returned by value across the library boundary: its layout binds (104 bytes).
struct BackupProgressState {
    std::int64_t filesUploaded = 0;
    std::int64_t filesToBackUp = 0;
    std::int64_t filesFailed = 0;
    bool backupActive = false;
    std::int64_t reservedA[3] = {};
    std::int64_t reservedB[3] = {};
    std::int32_t phase = 0;
    std::int64_t reservedC = 0;
    std::int32_t reservedD = 0;
};
static_assert(sizeof(BackupProgressState) == 104);

enum BackupMode : int { BackupModeCustom = 3 };

namespace Facade {
class CheckLogin;
} // namespace Facade

} // namespace KessaroNative

namespace KessaroAdapted {

using LogSubscriber = Quillon::SignalEventNotification2<KessaroNative::CrawlerLogMessage*, bool>;
using StatusSubscriber = Quillon::SignalEventNotification1<OnActiveStatusChangedTag>;

// Every function raises std::logic_error while the online engine behind it is not
// built; none reports success it has not had.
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
