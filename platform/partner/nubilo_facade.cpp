// The linked set: what the engine library's exported facade forwards to under provider 1.
#include "platform/partner/nubilo_facade.h"

#include "platform/partner/stand_in_engine.h"

namespace KessaroNative {

using namespace platform::partner;

void CrawlerFacade::InitializeKessaro(bool flag, const char16_t* dataFolder) {
    Record("InitializeKessaro", {ArgumentText(flag), ArgumentText(dataFolder)});
}

// Does the work of StopKessaro and UnSubscribeToLogMessages together but leaves a single record,
// since it calls the engine's functions directly.
void CrawlerFacade::TearDown() {
    Record("TearDown");
    Stop();
    Unsubscribe();
}

int CrawlerFacade::GetBuildNumber() {
    Record("GetBuildNumber");
    return CurrentScript().buildNumber;
}

void CrawlerFacade::SetBaseDomainName(const char16_t* domain) {
    Record("SetBaseDomainName", {ArgumentText(domain)});
    // A null domain is stored as empty text. Later login checks and page addresses, from either
    // set of functions, use the domain set here.
    SetBaseDomain(domain ? domain : u"");
}

void CrawlerFacade::SetEnableFileSystemWatch(bool enable) {
    Record("SetEnableFileSystemWatch", {ArgumentText(enable)});
}

void CrawlerFacade::SubscribeToLogMessages(LogNotification* subscriber) {
    Record("SubscribeToLogMessages", {ArgumentText(static_cast<const void*>(subscriber))});
    Subscribe(subscriber);
}

void CrawlerFacade::UnSubscribeToLogMessages(LogNotification* subscriber) {
    Record("UnSubscribeToLogMessages", {ArgumentText(static_cast<const void*>(subscriber))});
    // Unsubscribe takes no argument, so the current subscriber is dropped whichever pointer is
    // passed. No message may arrive once this has returned, which lets the caller destroy the
    // subscriber.
    Unsubscribe();
}

void CrawlerFacade::SubscribeToStatusChanges(StatusNotification* subscriber) {
    // Only the pointer's value is recorded; it is not kept, so no status notification reaches the
    // subscriber from here.
    Record("SubscribeToStatusChanges", {ArgumentText(static_cast<const void*>(subscriber))});
}

void CrawlerFacade::UnSubscribeToStatusChanges(StatusNotification* subscriber) {
    Record("UnSubscribeToStatusChanges", {ArgumentText(static_cast<const void*>(subscriber))});
}

void CrawlerFacade::SetUserLanguage(const char16_t* language) {
    Record("SetUserLanguage", {ArgumentText(language)});
    // The language goes into the query of later page requests, as in language=FR; null becomes
    // empty text.
    SetLanguage(language ? language : u"");
}

void CrawlerFacade::SetCredentials(const char16_t* login, const char16_t* password) {
    Record("SetCredentials", {ArgumentText(login), ArgumentText(password)});
    // Only the login is kept for later use. Page requests carry it percent-encoded: "al ice" is
    // sent as al%20ice.
    SetLogin(login ? login : u"");
}

void CrawlerFacade::SetProfileName(const char16_t* profileName) {
    Record("SetProfileName", {ArgumentText(profileName)});
}

void CrawlerFacade::SetBackupMode(BackupMode mode) {
    Record("SetBackupMode", {ArgumentText(static_cast<std::int64_t>(mode))});
}

void CrawlerFacade::SetBackupFolders(const char16_t** folders, int count) {
    // The list is turned into text during the call, so the caller need not keep the strings
    // afterwards.
    Record("SetBackupFolders", {ArgumentText(folders, count)});
}

void CrawlerFacade::SetBackupFoldersToExclude(const char16_t** folders, int count) {
    Record("SetBackupFoldersToExclude", {ArgumentText(folders, count)});
}

void CrawlerFacade::SetExtensionToBackupFilter(const char16_t** extensions, int count) {
    Record("SetExtensionToBackupFilter", {ArgumentText(extensions, count)});
}

void CrawlerFacade::SetSizeExcludeFilter(std::int64_t bytes) {
    Record("SetSizeExcludeFilter", {ArgumentText(bytes)});
}

void CrawlerFacade::ApplyConfiguration(bool flag) {
    Record("ApplyConfiguration", {ArgumentText(flag)});
}

// The program name is the caller's own; the crawler started is "Strelvin.exe" beside us.
bool CrawlerFacade::LaunchKessaro(bool attachToRunningService, bool closeServiceWhenUICloses,
                                  const char16_t* programName) {
    Record("LaunchKessaro", {ArgumentText(attachToRunningService),
                             ArgumentText(closeServiceWhenUICloses), ArgumentText(programName)});
    // Launch alone decides the result; the two flags have no effect beyond the record.
    return Launch(u"Strelvin.exe");
}

void CrawlerFacade::StopKessaro() {
    Record("StopKessaro");
    // A subscriber may call this from its own notify, so Stop has to cope with running on the
    // thread that sends the messages.
    Stop();
}

void CrawlerFacade::Resume() {
    Record("Resume");
}

bool CrawlerFacade::RestartBackup(bool flag) {
    Record("RestartBackup", {ArgumentText(flag)});
    return CurrentScript().restartBackupResult;
}

bool CrawlerFacade::RestartDiskCrawling() {
    Record("RestartDiskCrawling");
    return CurrentScript().restartDiskCrawlingResult;
}

bool CrawlerFacade::NotifyServiceToWriteToPipe() {
    Record("NotifyServiceToWriteToPipe");
    return CurrentScript().notifyServiceResult;
}

bool CrawlerFacade::IsBackupRunning() {
    Record("IsBackupRunning");
    return IsRunning();
}

BackupProgressState CrawlerFacade::GetProgressInfo() {
    Record("GetProgressInfo");
    // Each call takes the script's next progress step, and the last one repeats. A poll therefore
    // changes what the next caller sees: with two steps, three calls give steps one, two and two.
    return NextProgress();
}

void CrawlerFacade::GetBackupProgressStats(std::int64_t* done, std::int64_t* remaining) {
    Record("GetBackupProgressStats", {ArgumentText(static_cast<const void*>(done)),
                                      ArgumentText(static_cast<const void*>(remaining))});
    // Taken before the null checks, so a call with two null pointers still uses up one scripted
    // pair.
    const auto [first, second] = NextStats();
    if (done)
        *done = first;
    if (remaining)
        *remaining = second;
}

Facade::CheckLogin* CrawlerFacade::CreateCheckLogin() {
    Record("CreateCheckLogin");
    // The caller owns the check and must end it with Release; LiveLoginChecks is back at zero once
    // all are released.
    return NewLoginCheck();
}

void CrawlerFacade::GetSearchPageURL(char16_t* buffer, int capacity) {
    Record("GetSearchPageURL", {ArgumentText(static_cast<std::int64_t>(capacity))});
    // Capacity counts char16_t units including the terminator: 6 keeps "https" of a longer
    // address, and 0 leaves the buffer untouched. When no address can be had, the buffer gets
    // empty text.
    CopyToBuffer(PageAddress("search"), buffer, capacity);
}

void CrawlerFacade::GetPurchasePageURL(char16_t* buffer, int capacity) {
    Record("GetPurchasePageURL", {ArgumentText(static_cast<std::int64_t>(capacity))});
    CopyToBuffer(PageAddress("purchase"), buffer, capacity);
}

void CrawlerFacade::GetMyAccountPageURL(char16_t* buffer, int capacity) {
    Record("GetMyAccountPageURL", {ArgumentText(static_cast<std::int64_t>(capacity))});
    CopyToBuffer(PageAddress("account"), buffer, capacity);
}

void CrawlerFacade::GetBuyMoreSpacePageURL(char16_t* buffer, int capacity) {
    Record("GetBuyMoreSpacePageURL", {ArgumentText(static_cast<std::int64_t>(capacity))});
    CopyToBuffer(PageAddress("space"), buffer, capacity);
}

} // namespace KessaroNative
