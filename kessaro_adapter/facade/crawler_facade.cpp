#include "kessaro_adapter/facade/crawler_facade.h"

#include <stdexcept>
#include <string>

namespace KessaroAdapted {

namespace {

// The online engine behind the facade (provider switch, adapter, online actions) is
// not built yet: every call fails the way the facade fails, by raising.
[[noreturn]] void NotAvailable(const char* function) {
    throw std::logic_error(std::string("KessaroAdapted::CrawlerFacade::") + function +
                           ": the online backup engine is not available");
}

} // namespace

void CrawlerFacade::SetOnlineProvider(int) {
    NotAvailable("SetOnlineProvider");
}

void CrawlerFacade::InitializeKessaro(bool, const char16_t*) {
    NotAvailable("InitializeKessaro");
}

void CrawlerFacade::TearDown() {
    NotAvailable("TearDown");
}

int CrawlerFacade::GetBuildNumber() {
    NotAvailable("GetBuildNumber");
}

void CrawlerFacade::SetBaseDomainName(const char16_t*) {
    NotAvailable("SetBaseDomainName");
}

void CrawlerFacade::SetEnableFileSystemWatch(bool) {
    NotAvailable("SetEnableFileSystemWatch");
}

void CrawlerFacade::SubscribeToLogMessages(LogSubscriber*) {
    NotAvailable("SubscribeToLogMessages");
}

void CrawlerFacade::UnSubscribeToLogMessages(LogSubscriber*) {
    NotAvailable("UnSubscribeToLogMessages");
}

void CrawlerFacade::SubscribeToStatusChanges(StatusSubscriber*) {
    NotAvailable("SubscribeToStatusChanges");
}

void CrawlerFacade::UnSubscribeToStatusChanges(StatusSubscriber*) {
    NotAvailable("UnSubscribeToStatusChanges");
}

void CrawlerFacade::SetUserLanguage(const char16_t*) {
    NotAvailable("SetUserLanguage");
}

void CrawlerFacade::SetCredentials(const char16_t*, const char16_t*) {
    NotAvailable("SetCredentials");
}

void CrawlerFacade::SetProfileName(const char16_t*) {
    NotAvailable("SetProfileName");
}

void CrawlerFacade::SetBackupMode(KessaroNative::BackupMode) {
    NotAvailable("SetBackupMode");
}

void CrawlerFacade::SetBackupFolders(const char16_t**, int) {
    NotAvailable("SetBackupFolders");
}

void CrawlerFacade::SetBackupFoldersToExclude(const char16_t**, int) {
    NotAvailable("SetBackupFoldersToExclude");
}

void CrawlerFacade::SetExtensionToBackupFilter(const char16_t**, int) {
    NotAvailable("SetExtensionToBackupFilter");
}

void CrawlerFacade::SetSizeExcludeFilter(std::int64_t) {
    NotAvailable("SetSizeExcludeFilter");
}

void CrawlerFacade::ApplyConfiguration(bool) {
    NotAvailable("ApplyConfiguration");
}

bool CrawlerFacade::LaunchKessaro(bool, bool, const char16_t*) {
    NotAvailable("LaunchKessaro");
}

void CrawlerFacade::StopKessaro() {
    NotAvailable("StopKessaro");
}

void CrawlerFacade::Resume() {
    NotAvailable("Resume");
}

bool CrawlerFacade::RestartBackup(bool) {
    NotAvailable("RestartBackup");
}

bool CrawlerFacade::RestartDiskCrawling() {
    NotAvailable("RestartDiskCrawling");
}

bool CrawlerFacade::NotifyServiceToWriteToPipe() {
    NotAvailable("NotifyServiceToWriteToPipe");
}

bool CrawlerFacade::IsBackupRunning() {
    NotAvailable("IsBackupRunning");
}

KessaroNative::BackupProgressState CrawlerFacade::GetProgressInfo() {
    NotAvailable("GetProgressInfo");
}

void CrawlerFacade::GetBackupProgressStats(std::int64_t*, std::int64_t*) {
    NotAvailable("GetBackupProgressStats");
}

KessaroNative::Facade::CheckLogin* CrawlerFacade::CreateCheckLogin() {
    NotAvailable("CreateCheckLogin");
}

void CrawlerFacade::GetSearchPageURL(char16_t*, int) {
    NotAvailable("GetSearchPageURL");
}

void CrawlerFacade::GetPurchasePageURL(char16_t*, int) {
    NotAvailable("GetPurchasePageURL");
}

void CrawlerFacade::GetMyAccountPageURL(char16_t*, int) {
    NotAvailable("GetMyAccountPageURL");
}

void CrawlerFacade::GetBuyMoreSpacePageURL(char16_t*, int) {
    NotAvailable("GetBuyMoreSpacePageURL");
}

} // namespace KessaroAdapted
