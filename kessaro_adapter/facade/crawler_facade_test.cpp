#include "kessaro_adapter/facade/crawler_facade.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>

namespace {

using KessaroAdapted::CrawlerFacade;

struct FacadeCall {
    const char* name;
    std::function<void()> call;
};

// Until the online engine exists, no call may look as if it had worked: each raises,
// naming the function, and writes nothing into the caller's buffers.
TEST(CrawlerFacade, EveryCallRaisesWhileTheOnlineEngineIsMissing) {
    char16_t buffer[260] = u"untouched";
    std::int64_t done = 7;
    std::int64_t remaining = 9;
    const char16_t* list[] = {u"doc", u"xls"};
    const FacadeCall calls[] = {
        {"SetOnlineProvider", [] { CrawlerFacade::SetOnlineProvider(2); }},
        {"InitializeKessaro", [] { CrawlerFacade::InitializeKessaro(true, u"/data"); }},
        {"TearDown", [] { CrawlerFacade::TearDown(); }},
        {"GetBuildNumber", [] { CrawlerFacade::GetBuildNumber(); }},
        {"SetBaseDomainName", [] { CrawlerFacade::SetBaseDomainName(u"example.org"); }},
        {"SetEnableFileSystemWatch", [] { CrawlerFacade::SetEnableFileSystemWatch(false); }},
        {"SubscribeToLogMessages", [] { CrawlerFacade::SubscribeToLogMessages(nullptr); }},
        {"UnSubscribeToLogMessages", [] { CrawlerFacade::UnSubscribeToLogMessages(nullptr); }},
        {"SubscribeToStatusChanges", [] { CrawlerFacade::SubscribeToStatusChanges(nullptr); }},
        {"UnSubscribeToStatusChanges",
         [] { CrawlerFacade::UnSubscribeToStatusChanges(nullptr); }},
        {"SetUserLanguage", [] { CrawlerFacade::SetUserLanguage(u"en"); }},
        {"SetCredentials", [] { CrawlerFacade::SetCredentials(u"user", u"secret"); }},
        {"SetProfileName", [] { CrawlerFacade::SetProfileName(u"profile"); }},
        {"SetBackupMode",
         [] { CrawlerFacade::SetBackupMode(KessaroNative::BackupModeCustom); }},
        {"SetBackupFolders", [&] { CrawlerFacade::SetBackupFolders(list, 2); }},
        {"SetBackupFoldersToExclude", [&] { CrawlerFacade::SetBackupFoldersToExclude(list, 2); }},
        {"SetExtensionToBackupFilter",
         [&] { CrawlerFacade::SetExtensionToBackupFilter(list, 2); }},
        {"SetSizeExcludeFilter", [] { CrawlerFacade::SetSizeExcludeFilter(1024); }},
        {"ApplyConfiguration", [] { CrawlerFacade::ApplyConfiguration(false); }},
        {"LaunchKessaro", [] { CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"); }},
        {"StopKessaro", [] { CrawlerFacade::StopKessaro(); }},
        {"Resume", [] { CrawlerFacade::Resume(); }},
        {"RestartBackup", [] { CrawlerFacade::RestartBackup(false); }},
        {"RestartDiskCrawling", [] { CrawlerFacade::RestartDiskCrawling(); }},
        {"NotifyServiceToWriteToPipe", [] { CrawlerFacade::NotifyServiceToWriteToPipe(); }},
        {"IsBackupRunning", [] { CrawlerFacade::IsBackupRunning(); }},
        {"GetProgressInfo", [] { CrawlerFacade::GetProgressInfo(); }},
        {"GetBackupProgressStats",
         [&] { CrawlerFacade::GetBackupProgressStats(&done, &remaining); }},
        {"CreateCheckLogin", [] { CrawlerFacade::CreateCheckLogin(); }},
        {"GetSearchPageURL", [&] { CrawlerFacade::GetSearchPageURL(buffer, 260); }},
        {"GetPurchasePageURL", [&] { CrawlerFacade::GetPurchasePageURL(buffer, 260); }},
        {"GetMyAccountPageURL", [&] { CrawlerFacade::GetMyAccountPageURL(buffer, 260); }},
        {"GetBuyMoreSpacePageURL", [&] { CrawlerFacade::GetBuyMoreSpacePageURL(buffer, 260); }},
    };
    for (const FacadeCall& facadeCall : calls) {
        SCOPED_TRACE(facadeCall.name);
        try {
            facadeCall.call();
            ADD_FAILURE() << "returned as if it had worked";
        } catch (const std::logic_error& error) {
            EXPECT_NE(std::string(error.what()).find(facadeCall.name), std::string::npos)
                << error.what();
        }
    }
    EXPECT_EQ(std::u16string(buffer), u"untouched");
    EXPECT_EQ(done, 7);
    EXPECT_EQ(remaining, 9);
}

TEST(CrawlerFacade, ProgressStateKeepsItsSharedLayout) {
    EXPECT_EQ(offsetof(KessaroNative::BackupProgressState, backupActive), 24u);
    EXPECT_EQ(offsetof(KessaroNative::BackupProgressState, reservedA), 32u);
    EXPECT_EQ(offsetof(KessaroNative::BackupProgressState, phase), 80u);
    EXPECT_EQ(offsetof(KessaroNative::BackupProgressState, reservedC), 88u);
    EXPECT_EQ(offsetof(KessaroNative::BackupProgressState, reservedD), 96u);
}

} // namespace
