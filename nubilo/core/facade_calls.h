#pragma once

// The plug-in's one door to the engine library: the facade functions it calls, behind an
// interface so that tests put a double in its place. The real door forwards each call
// unchanged to KessaroAdapted::CrawlerFacade; whatever the facade raises passes through.

#include "kessaro_adapter/facade/crawler_facade.h"

#include <cstdint>
#include <memory>

namespace nubilo {

class FacadeCalls {
public:
    virtual ~FacadeCalls() = default;

    virtual void SetOnlineProvider(int provider) = 0;
    virtual void InitializeKessaro(bool flag, const char16_t* dataFolder) = 0;
    virtual void TearDown() = 0;
    virtual int GetBuildNumber() = 0;
    virtual void SetBaseDomainName(const char16_t* domain) = 0;
    virtual void SetEnableFileSystemWatch(bool enable) = 0;
    virtual void SubscribeToLogMessages(KessaroAdapted::LogSubscriber* subscriber) = 0;
    virtual void UnSubscribeToLogMessages(KessaroAdapted::LogSubscriber* subscriber) = 0;
    virtual void SubscribeToStatusChanges(KessaroAdapted::StatusSubscriber* subscriber) = 0;
    virtual void UnSubscribeToStatusChanges(KessaroAdapted::StatusSubscriber* subscriber) = 0;
    virtual void SetUserLanguage(const char16_t* language) = 0;
    virtual void SetCredentials(const char16_t* login, const char16_t* password) = 0;
    virtual void SetProfileName(const char16_t* profileName) = 0;
    virtual void SetBackupMode(KessaroNative::BackupMode mode) = 0;
    virtual void SetBackupFolders(const char16_t** folders, int count) = 0;
    virtual void SetBackupFoldersToExclude(const char16_t** folders, int count) = 0;
    virtual void SetExtensionToBackupFilter(const char16_t** extensions, int count) = 0;
    virtual void ApplyConfiguration(bool flag) = 0;
    virtual bool LaunchKessaro(bool flag1, bool flag2, const char16_t* programName) = 0;
    virtual void StopKessaro() = 0;
    virtual bool RestartBackup(bool flag) = 0;
    virtual bool RestartDiskCrawling() = 0;
    virtual bool NotifyServiceToWriteToPipe() = 0;
    virtual bool IsBackupRunning() = 0;
    virtual KessaroNative::BackupProgressState GetProgressInfo() = 0;
    virtual void GetBackupProgressStats(std::int64_t* done, std::int64_t* remaining) = 0;
    virtual KessaroNative::Facade::CheckLogin* CreateCheckLogin() = 0;
    virtual void GetSearchPageURL(char16_t* buffer, int capacity) = 0;
    virtual void GetPurchasePageURL(char16_t* buffer, int capacity) = 0;
    virtual void GetMyAccountPageURL(char16_t* buffer, int capacity) = 0;
    virtual void GetBuyMoreSpacePageURL(char16_t* buffer, int capacity) = 0;
    // The engine library's account creation: 0 when the account was created.
    virtual int CreateOnlineAccount(const char16_t* email, const char16_t* password) = 0;
};

// The door in use: the real facade unless a test put another in place.
FacadeCalls& Facade();

// A login check of the facade, released however its use ends.
class ScopedCheckLogin {
public:
    explicit ScopedCheckLogin(KessaroNative::Facade::CheckLogin* check) : check_(check) {}
    ~ScopedCheckLogin() {
        if (check_ != nullptr)
            check_->Release();
    }
    ScopedCheckLogin(const ScopedCheckLogin&) = delete;
    ScopedCheckLogin& operator=(const ScopedCheckLogin&) = delete;
    KessaroNative::Facade::CheckLogin* operator->() const { return check_; }
    explicit operator bool() const { return check_ != nullptr; }

private:
    KessaroNative::Facade::CheckLogin* check_;
};

// Puts a double in place for the object's life.
class ScopedFacade {
public:
    explicit ScopedFacade(FacadeCalls& replacement);
    ~ScopedFacade();
    ScopedFacade(const ScopedFacade&) = delete;
    ScopedFacade& operator=(const ScopedFacade&) = delete;

private:
    FacadeCalls* previous_;
};

} // namespace nubilo
