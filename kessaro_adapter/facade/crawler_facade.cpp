#include "kessaro_adapter/facade/crawler_facade.h"

#include "kessaro_adapter/tools/call_tracer.h"
#include "platform/partner/nubilo_facade.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <string>

namespace KessaroAdapted {

namespace {

using Partner = KessaroNative::CrawlerFacade;

// -1 until SetOnlineProvider; read anew by every call.
std::atomic<int> onlineProvider{-1};

// The provider every export but SetOnlineProvider serves under; raises before a choice.
int chosenProvider() {
    const int provider = onlineProvider.load();
    if (provider == -1)
        throw std::logic_error("Call CrawlerFacade::SetOnlineProvider first!");
    return provider;
}

bool forwardsToPartner() {
    return chosenProvider() == 1;
}

// The page-address getters' copy: at most capacity - 1 characters and a NUL; a capacity
// of 0 or less leaves the buffer untouched.
[[maybe_unused]] void copyPageAddress(const std::u16string& address, char16_t* buffer, int capacity) {
    if (!buffer || capacity <= 0)
        return;
    const std::size_t length = std::min(address.size(), static_cast<std::size_t>(capacity - 1));
    std::copy_n(address.begin(), length, buffer);
    buffer[length] = u'\0';
}

} // namespace

// Provider 2's branches below answer as when no adapter exists, until the engine's
// adapter is wired in.

void CrawlerFacade::SetOnlineProvider(int provider) {
    if (provider != 1 && provider != 2)
        throw std::invalid_argument("bad online provider");
    onlineProvider = provider;
}

void CrawlerFacade::InitializeKessaro(bool flag, const char16_t* dataFolder) {
    if (forwardsToPartner())
        return Partner::InitializeKessaro(flag, dataFolder);
}

void CrawlerFacade::TearDown() {
    if (forwardsToPartner())
        return Partner::TearDown();
}

int CrawlerFacade::GetBuildNumber() {
    if (forwardsToPartner())
        return Partner::GetBuildNumber();
    return -1;
}

void CrawlerFacade::SetBaseDomainName(const char16_t* domain) {
    if (forwardsToPartner())
        return Partner::SetBaseDomainName(domain);
}

void CrawlerFacade::SetEnableFileSystemWatch(bool enable) {
    if (forwardsToPartner())
        return Partner::SetEnableFileSystemWatch(enable);
}

void CrawlerFacade::SubscribeToLogMessages(LogSubscriber* subscriber) {
    if (forwardsToPartner())
        return Partner::SubscribeToLogMessages(subscriber);
}

void CrawlerFacade::UnSubscribeToLogMessages(LogSubscriber* subscriber) {
    if (forwardsToPartner())
        return Partner::UnSubscribeToLogMessages(subscriber);
}

void CrawlerFacade::SubscribeToStatusChanges(StatusSubscriber* subscriber) {
    if (forwardsToPartner())
        return Partner::SubscribeToStatusChanges(subscriber);
}

void CrawlerFacade::UnSubscribeToStatusChanges(StatusSubscriber* subscriber) {
    if (forwardsToPartner())
        return Partner::UnSubscribeToStatusChanges(subscriber);
}

void CrawlerFacade::SetUserLanguage(const char16_t* language) {
    if (forwardsToPartner())
        return Partner::SetUserLanguage(language);
}

void CrawlerFacade::SetCredentials(const char16_t* login, const char16_t* password) {
    if (forwardsToPartner())
        return Partner::SetCredentials(login, password);
}

void CrawlerFacade::SetProfileName(const char16_t* profileName) {
    if (forwardsToPartner())
        return Partner::SetProfileName(profileName);
}

void CrawlerFacade::SetBackupMode(KessaroNative::BackupMode mode) {
    if (forwardsToPartner())
        return Partner::SetBackupMode(mode);
}

void CrawlerFacade::SetBackupFolders(const char16_t** folders, int count) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::SetBackupFolders");
    if (forwardsToPartner())
        return Partner::SetBackupFolders(folders, count);
}

void CrawlerFacade::SetBackupFoldersToExclude(const char16_t** folders, int count) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::SetBackupFoldersToExclude");
    if (forwardsToPartner())
        return Partner::SetBackupFoldersToExclude(folders, count);
}

void CrawlerFacade::SetExtensionToBackupFilter(const char16_t** extensions, int count) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::SetExtensionToBackupFilter");
    if (forwardsToPartner())
        return Partner::SetExtensionToBackupFilter(extensions, count);
}

void CrawlerFacade::SetSizeExcludeFilter(std::int64_t bytes) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::SetSizeExcludeFilter");
    if (forwardsToPartner())
        return Partner::SetSizeExcludeFilter(bytes);
}

void CrawlerFacade::ApplyConfiguration(bool flag) {
    if (forwardsToPartner())
        return Partner::ApplyConfiguration(flag);
}

bool CrawlerFacade::LaunchKessaro(bool flag1, bool flag2, const char16_t* programName) {
    if (forwardsToPartner())
        return Partner::LaunchKessaro(flag1, flag2, programName);
    return false;
}

void CrawlerFacade::StopKessaro() {
    if (forwardsToPartner())
        return Partner::StopKessaro();
}

void CrawlerFacade::Resume() {
    if (forwardsToPartner())
        return Partner::Resume();
}

bool CrawlerFacade::RestartBackup(bool flag) {
    if (forwardsToPartner())
        return Partner::RestartBackup(flag);
    return true;
}

bool CrawlerFacade::RestartDiskCrawling() {
    if (forwardsToPartner())
        return Partner::RestartDiskCrawling();
    return true;
}

bool CrawlerFacade::NotifyServiceToWriteToPipe() {
    if (forwardsToPartner())
        return Partner::NotifyServiceToWriteToPipe();
    return true;
}

bool CrawlerFacade::IsBackupRunning() {
    if (forwardsToPartner())
        return Partner::IsBackupRunning();
    return false;
}

KessaroNative::BackupProgressState CrawlerFacade::GetProgressInfo() {
    if (forwardsToPartner())
        return Partner::GetProgressInfo();
    return {};
}

void CrawlerFacade::GetBackupProgressStats(std::int64_t* done, std::int64_t* remaining) {
    if (forwardsToPartner())
        return Partner::GetBackupProgressStats(done, remaining);
}

KessaroNative::Facade::CheckLogin* CrawlerFacade::CreateCheckLogin() {
    if (forwardsToPartner())
        return Partner::CreateCheckLogin();
    return nullptr;
}

void CrawlerFacade::GetSearchPageURL(char16_t* buffer, int capacity) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::GetSearchPageURL");
    if (forwardsToPartner())
        return Partner::GetSearchPageURL(buffer, capacity);
}

void CrawlerFacade::GetPurchasePageURL(char16_t* buffer, int capacity) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::GetPurchasePageURL");
    if (forwardsToPartner())
        return Partner::GetPurchasePageURL(buffer, capacity);
}

void CrawlerFacade::GetMyAccountPageURL(char16_t* buffer, int capacity) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::GetMyAccountPageURL");
    if (forwardsToPartner())
        return Partner::GetMyAccountPageURL(buffer, capacity);
}

void CrawlerFacade::GetBuyMoreSpacePageURL(char16_t* buffer, int capacity) {
    tvn::dbg::CallTracer tracer("KessaroAdapted::CrawlerFacade::GetBuyMoreSpacePageURL");
    if (forwardsToPartner())
        return Partner::GetBuyMoreSpacePageURL(buffer, capacity);
}

} // namespace KessaroAdapted
