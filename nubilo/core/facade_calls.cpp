/*
 * Hands the plug-in's engine calls to the real facade or to a replacement put in place for a time.
 * Facade() reads one process-wide atomic pointer and, when that is null, returns a RealFacade held
 * in a function-local static. ScopedFacade swaps the pointer in its constructor and writes the
 * earlier value back in its destructor, so nested scopes must end in the reverse order of their
 * creation. RealFacade keeps no state of its own.
 */
#include "nubilo/core/facade_calls.h"

#include "kessaro_adapter/facade/account_creation.h"

#include <atomic>

namespace nubilo {

namespace {

using KessaroAdapted::CrawlerFacade;

// Has no fields and takes no lock: calls from several threads reach the engine library just as
// they were made.
class RealFacade final : public FacadeCalls {
public:
    void SetOnlineProvider(int provider) override { CrawlerFacade::SetOnlineProvider(provider); }
    void InitializeKessaro(bool flag, const char16_t* dataFolder) override {
        CrawlerFacade::InitializeKessaro(flag, dataFolder);
    }
    void TearDown() override { CrawlerFacade::TearDown(); }
    int GetBuildNumber() override { return CrawlerFacade::GetBuildNumber(); }
    void SetBaseDomainName(const char16_t* domain) override { CrawlerFacade::SetBaseDomainName(domain); }
    void SetEnableFileSystemWatch(bool enable) override { CrawlerFacade::SetEnableFileSystemWatch(enable); }
    void SubscribeToLogMessages(KessaroAdapted::LogSubscriber* subscriber) override {
        CrawlerFacade::SubscribeToLogMessages(subscriber);
    }
    void UnSubscribeToLogMessages(KessaroAdapted::LogSubscriber* subscriber) override {
        CrawlerFacade::UnSubscribeToLogMessages(subscriber);
    }
    void SubscribeToStatusChanges(KessaroAdapted::StatusSubscriber* subscriber) override {
        CrawlerFacade::SubscribeToStatusChanges(subscriber);
    }
    void UnSubscribeToStatusChanges(KessaroAdapted::StatusSubscriber* subscriber) override {
        CrawlerFacade::UnSubscribeToStatusChanges(subscriber);
    }
    void SetUserLanguage(const char16_t* language) override { CrawlerFacade::SetUserLanguage(language); }
    void SetCredentials(const char16_t* login, const char16_t* password) override {
        CrawlerFacade::SetCredentials(login, password);
    }
    void SetProfileName(const char16_t* profileName) override { CrawlerFacade::SetProfileName(profileName); }
    void SetBackupMode(KessaroNative::BackupMode mode) override { CrawlerFacade::SetBackupMode(mode); }
    void SetBackupFolders(const char16_t** folders, int count) override {
        CrawlerFacade::SetBackupFolders(folders, count);
    }
    void SetBackupFoldersToExclude(const char16_t** folders, int count) override {
        CrawlerFacade::SetBackupFoldersToExclude(folders, count);
    }
    void SetExtensionToBackupFilter(const char16_t** extensions, int count) override {
        CrawlerFacade::SetExtensionToBackupFilter(extensions, count);
    }
    void ApplyConfiguration(bool flag) override { CrawlerFacade::ApplyConfiguration(flag); }
    bool LaunchKessaro(bool flag1, bool flag2, const char16_t* programName) override {
        return CrawlerFacade::LaunchKessaro(flag1, flag2, programName);
    }
    void StopKessaro() override { CrawlerFacade::StopKessaro(); }
    bool RestartBackup(bool flag) override { return CrawlerFacade::RestartBackup(flag); }
    bool RestartDiskCrawling() override { return CrawlerFacade::RestartDiskCrawling(); }
    bool NotifyServiceToWriteToPipe() override { return CrawlerFacade::NotifyServiceToWriteToPipe(); }
    bool IsBackupRunning() override { return CrawlerFacade::IsBackupRunning(); }
    KessaroNative::BackupProgressState GetProgressInfo() override { return CrawlerFacade::GetProgressInfo(); }
    void GetBackupProgressStats(std::int64_t* done, std::int64_t* remaining) override {
        CrawlerFacade::GetBackupProgressStats(done, remaining);
    }
    // The raw pointer goes to the caller, who must end its use with Release; ScopedCheckLogin does
    // that on scope exit.
    KessaroNative::Facade::CheckLogin* CreateCheckLogin() override { return CrawlerFacade::CreateCheckLogin(); }
    void GetSearchPageURL(char16_t* buffer, int capacity) override {
        CrawlerFacade::GetSearchPageURL(buffer, capacity);
    }
    void GetPurchasePageURL(char16_t* buffer, int capacity) override {
        CrawlerFacade::GetPurchasePageURL(buffer, capacity);
    }
    void GetMyAccountPageURL(char16_t* buffer, int capacity) override {
        CrawlerFacade::GetMyAccountPageURL(buffer, capacity);
    }
    void GetBuyMoreSpacePageURL(char16_t* buffer, int capacity) override {
        CrawlerFacade::GetBuyMoreSpacePageURL(buffer, capacity);
    }
    // Unlike its neighbours, this one goes to a free function and not to a CrawlerFacade member.
    int CreateOnlineAccount(const char16_t* email, const char16_t* password) override {
        return KessaroCreateOnlineAccount(email, password);
    }
};

// A function-local static is built on first use, so the pointer is ready even for a caller that
// runs during another file's static initialisation. It is atomic because the swap and the reads
// may happen on different threads.
std::atomic<FacadeCalls*>& Replacement() {
    static std::atomic<FacadeCalls*> replacement{nullptr};
    return replacement;
}

} // namespace

FacadeCalls& Facade() {
    static RealFacade real;
    // Read once into a local, so the null test and the dereference see the same value even if a
    // scope ends in between.
    FacadeCalls* replacement = Replacement().load();
    return replacement != nullptr ? *replacement : real;
}

// The exchange installs the new pointer and yields the old one in a single step. Just the address
// is kept, so the replacement must outlive this object.
ScopedFacade::ScopedFacade(FacadeCalls& replacement) : previous_(Replacement().exchange(&replacement)) {}

ScopedFacade::~ScopedFacade() {
    // Puts back null for an outermost scope, or the outer double for a nested one.
    Replacement().store(previous_);
}

} // namespace nubilo
