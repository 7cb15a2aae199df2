#pragma once

// Our stand-in for the partner backup engine's facade library (libNubiloFacade.so): two
// sets of the same facade.
// - Linked: the static functions of KessaroNative::CrawlerFacade, ordinary C++ symbols,
//   which the engine library's exported facade forwards to under provider 1.
// - Run-time bound: a later version of the interface, found by name with dlsym. Its
//   functions are C symbols of our own, "NubiloFacade_" followed by the plain function
//   name; the engine's binding table maps the partner's decorated names onto them.

#include "platform/partner/partner_records.h"

#include <cstdint>

#define NUBILO_FACADE_API __attribute__((visibility("default")))

namespace KessaroNative {

using LogNotification = Quillon::SignalEventNotification2<CrawlerLogMessage*, bool>;
using StatusNotification = Quillon::SignalEventNotification1<OnActiveStatusChangedTag>;
using BoundStatusNotification = Quillon::SignalEventNotification1<ActiveStatusChangedEvent>;

class NUBILO_FACADE_API CrawlerFacade {
public:
    static void InitializeKessaro(bool flag, const char16_t* dataFolder);
    static void TearDown();
    static int GetBuildNumber();
    static void SetBaseDomainName(const char16_t* domain);
    static void SetEnableFileSystemWatch(bool enable);
    static void SubscribeToLogMessages(LogNotification* subscriber);
    static void UnSubscribeToLogMessages(LogNotification* subscriber);
    static void SubscribeToStatusChanges(StatusNotification* subscriber);
    static void UnSubscribeToStatusChanges(StatusNotification* subscriber);
    static void SetUserLanguage(const char16_t* language);
    static void SetCredentials(const char16_t* login, const char16_t* password);
    static void SetProfileName(const char16_t* profileName);
    static void SetBackupMode(BackupMode mode);
    static void SetBackupFolders(const char16_t** folders, int count);
    static void SetBackupFoldersToExclude(const char16_t** folders, int count);
    static void SetExtensionToBackupFilter(const char16_t** extensions, int count);
    static void SetSizeExcludeFilter(std::int64_t bytes);
    static void ApplyConfiguration(bool flag);
    static bool LaunchKessaro(bool attachToRunningService, bool closeServiceWhenUICloses,
                              const char16_t* programName);
    static void StopKessaro();
    static void Resume();
    static bool RestartBackup(bool flag);
    static bool RestartDiskCrawling();
    static bool NotifyServiceToWriteToPipe();
    static bool IsBackupRunning();
    static BackupProgressState GetProgressInfo();
    static void GetBackupProgressStats(std::int64_t* done, std::int64_t* remaining);
    static Facade::CheckLogin* CreateCheckLogin();
    static void GetSearchPageURL(char16_t* buffer, int capacity);
    static void GetPurchasePageURL(char16_t* buffer, int capacity);
    static void GetMyAccountPageURL(char16_t* buffer, int capacity);
    static void GetBuyMoreSpacePageURL(char16_t* buffer, int capacity);
};

} // namespace KessaroNative

// The run-time set. The library variants built for the loader's tests leave some out.
extern "C" {
NUBILO_FACADE_API int NubiloFacade_GetBuildNumber();
NUBILO_FACADE_API bool NubiloFacade_InitializeKessaro(bool enableLogging, const char16_t* dataFolder,
                                                      const char16_t* third);
NUBILO_FACADE_API void NubiloFacade_StopKessaro(bool flag);
NUBILO_FACADE_API void NubiloFacade_TearDown();
NUBILO_FACADE_API void NubiloFacade_SetBaseDomainName(char16_t* domain);
NUBILO_FACADE_API void NubiloFacade_SetSubdomains(char16_t* first, char16_t* second,
                                                  char16_t* third);
NUBILO_FACADE_API bool NubiloFacade_IsBackupRunning();
NUBILO_FACADE_API void NubiloFacade_SetCredentials(const char16_t* login, const char16_t* password);
NUBILO_FACADE_API void NubiloFacade_SetBackupMode(KessaroNative::BackupMode mode);
NUBILO_FACADE_API bool NubiloFacade_LaunchKessaro(bool attachToRunningService,
                                                  bool closeServiceWhenUICloses,
                                                  char16_t* crawlerPath, bool fourth);
NUBILO_FACADE_API bool NubiloFacade_NotifyServiceToWriteToPipe();
NUBILO_FACADE_API void NubiloFacade_ApplyConfiguration(bool flag);
NUBILO_FACADE_API void NubiloFacade_Resume();
// Only C++ callers bind it; the record's initialisers make it no C type, and its
// fixed, trivially copied layout returns as a C struct would.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
NUBILO_FACADE_API KessaroNative::BoundBackupProgressState
NubiloFacade_GetProgressInfo(std::uint32_t selector, bool* available);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
NUBILO_FACADE_API void NubiloFacade_GetBackupProgressStats(std::int64_t* first, std::int64_t* second);
NUBILO_FACADE_API void NubiloFacade_SetBackupFolders(char16_t** folders, int count);
NUBILO_FACADE_API void NubiloFacade_SetBackupFoldersToExclude(char16_t** folders, int count);
NUBILO_FACADE_API void NubiloFacade_SetExtensionToBackupFilter(char16_t** extensions, int count);
NUBILO_FACADE_API void NubiloFacade_SetProfileName(const char16_t* profileName);
NUBILO_FACADE_API KessaroNative::Facade::CheckLogin* NubiloFacade_CreateCheckLogin();
NUBILO_FACADE_API bool NubiloFacade_FindFile(const char16_t* fileName,
                                             KessaroNative::CrawlerFileInfo* info);
NUBILO_FACADE_API void NubiloFacade_SubscribeToLogMessages(KessaroNative::LogNotification* subscriber);
NUBILO_FACADE_API void
NubiloFacade_UnSubscribeToLogMessages(KessaroNative::LogNotification* subscriber);
NUBILO_FACADE_API void
NubiloFacade_SubscribeToStatusChanges(KessaroNative::BoundStatusNotification* subscriber);
NUBILO_FACADE_API void
NubiloFacade_UnSubscribeToStatusChanges(KessaroNative::BoundStatusNotification* subscriber);
NUBILO_FACADE_API void NubiloFacade_GetPurchasePageURL(char16_t* buffer, int capacity);
NUBILO_FACADE_API void NubiloFacade_SetUserLanguage(const char16_t* language);
NUBILO_FACADE_API bool NubiloFacade_RestartBackup(bool flag);
NUBILO_FACADE_API void NubiloFacade_SetSizeExcludeFilter(std::int64_t bytes);
NUBILO_FACADE_API bool NubiloFacade_RestartDiskCrawling();
NUBILO_FACADE_API bool NubiloFacade_GetSearchPageURL(char16_t* buffer, int capacity);
}
