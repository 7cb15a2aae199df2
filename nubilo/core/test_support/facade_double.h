#pragma once

// A double of the engine library's facade for the plug-in's tests: it records every call
// by name, answers as scripted, and refuses what the real facade refuses (any call but
// SetOnlineProvider before a provider is chosen, a provider other than 1 or 2, a login
// check used after its release or released twice). Calls may come from any thread.

#include "nubilo/core/facade_calls.h"
#include "platform/win32/types.h"

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace nubilo::testing {

struct LoginOutcome {
    bool serverError = false;
    bool networkError = false;
    bool loggedIn = true;
    KessaroNative::Facade::UserAuthError authError = KessaroNative::Facade::UserAuthErrorNoError;
    // Polls of IsFinished that answer false before the check counts as finished.
    int pollsUntilFinished = 0;
};

class FacadeDouble : public FacadeCalls {
public:
    FacadeDouble();
    ~FacadeDouble() override;

    // --- the script (set before the calls come) ---
    LoginOutcome login;
    // No login check object at all (provider 2 without an adapter).
    bool noCheckLogin = false;
    bool launchSucceeds = true;
    bool pipeSucceeds = true;
    // Handed out one by one by GetProgressInfo; the last one stays.
    std::deque<KessaroNative::BackupProgressState> progress;
    std::int64_t statsDone = 0;
    std::int64_t statsRemaining = 1;
    // Counts down on every GetBackupProgressStats; remaining becomes 0 when it reaches 0.
    int statsCallsUntilNothingRemains = -1;
    std::u16string pageAddress = u"https://service.example/page";
    int accountCreationResult = 0;
    bool backupRunning = false;
    int buildNumber = 1234;
    // Raises std::runtime_error from the named function.
    std::string failingFunction;

    // --- what happened ---
    std::vector<std::string> Calls() const;
    // Calls made since the named one (exclusive), in order.
    std::vector<std::string> CallsNamed(const std::string& name) const;
    std::vector<std::vector<std::u16string>> ListsPassed() const;
    std::vector<std::u16string> TextsPassed(const std::string& function) const;
    int OpenCheckLogins() const;
    int CheckLoginMisuses() const;
    KessaroAdapted::LogSubscriber* LogSubscriber() const;
    void ClearCalls();

    // --- the facade ---
    void SetOnlineProvider(int provider) override;
    void InitializeKessaro(bool flag, const char16_t* dataFolder) override;
    void TearDown() override;
    int GetBuildNumber() override;
    void SetBaseDomainName(const char16_t* domain) override;
    void SetEnableFileSystemWatch(bool enable) override;
    void SubscribeToLogMessages(KessaroAdapted::LogSubscriber* subscriber) override;
    void UnSubscribeToLogMessages(KessaroAdapted::LogSubscriber* subscriber) override;
    void SubscribeToStatusChanges(KessaroAdapted::StatusSubscriber* subscriber) override;
    void UnSubscribeToStatusChanges(KessaroAdapted::StatusSubscriber* subscriber) override;
    void SetUserLanguage(const char16_t* language) override;
    void SetCredentials(const char16_t* login, const char16_t* password) override;
    void SetProfileName(const char16_t* profileName) override;
    void SetBackupMode(KessaroNative::BackupMode mode) override;
    void SetBackupFolders(const char16_t** folders, int count) override;
    void SetBackupFoldersToExclude(const char16_t** folders, int count) override;
    void SetExtensionToBackupFilter(const char16_t** extensions, int count) override;
    void ApplyConfiguration(bool flag) override;
    bool LaunchKessaro(bool flag1, bool flag2, const char16_t* programName) override;
    void StopKessaro() override;
    bool RestartBackup(bool flag) override;
    bool RestartDiskCrawling() override;
    bool NotifyServiceToWriteToPipe() override;
    bool IsBackupRunning() override;
    KessaroNative::BackupProgressState GetProgressInfo() override;
    void GetBackupProgressStats(std::int64_t* done, std::int64_t* remaining) override;
    KessaroNative::Facade::CheckLogin* CreateCheckLogin() override;
    void GetSearchPageURL(char16_t* buffer, int capacity) override;
    void GetPurchasePageURL(char16_t* buffer, int capacity) override;
    void GetMyAccountPageURL(char16_t* buffer, int capacity) override;
    void GetBuyMoreSpacePageURL(char16_t* buffer, int capacity) override;
    int CreateOnlineAccount(const char16_t* email, const char16_t* password) override;

private:
    class CheckLoginDouble;
    // Records the call and refuses it while no provider is chosen.
    void Enter(const std::string& name, std::vector<std::u16string> texts = {});
    void CopyPage(char16_t* buffer, int capacity);
    void List(const std::string& name, const char16_t** list, int count);

    mutable std::mutex mutex_;
    int provider_ = -1;
    std::vector<std::string> calls_;
    std::vector<std::pair<std::string, std::vector<std::u16string>>> texts_;
    std::vector<std::vector<std::u16string>> lists_;
    int openCheckLogins_ = 0;
    int checkLoginMisuses_ = 0;
    KessaroAdapted::LogSubscriber* logSubscriber_ = nullptr;
    ScopedFacade inPlace_;
};

// Makes every wait of the plug-in pass at once and counts the waits of each length.
class InstantSleep {
public:
    InstantSleep();
    ~InstantSleep();
    int Count(DWORD milliseconds) const;
    // Called on each wait (any thread) before it returns.
    std::function<void(DWORD)> onSleep;

private:
    mutable std::mutex mutex_;
    std::vector<DWORD> waits_;
};

} // namespace nubilo::testing
