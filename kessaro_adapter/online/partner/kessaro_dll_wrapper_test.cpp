#include "kessaro_adapter/online/partner/kessaro_dll_wrapper.h"

#include <sstream>

#include "kessaro_adapter/online/partner/test_support/partner_fixture.h"
#include "kessaro_adapter/tools/call_tracer.h"

namespace tvn::kessaro {
namespace {

using platform::partner::RecordedCall;

class KessaroDllWrapperTest : public testing::PartnerFixture {};

TEST_F(KessaroDllWrapperTest, WithoutALibraryBesideTheProgramTheAppDataFolderIsUsed) {
    const KessaroDllWrapper wrapper(u"unused", fastWait());
    EXPECT_EQ(wrapper.getDllFolder(), options::getPathProperty(u"APP_DATA_PATH"));
    // Pointing the property at a folder that does not exist shows that it is read again for each
    // new wrapper, and that the loader's own error reaches the caller unchanged.
    options::setVariable(u"APP_DATA_PATH", appDataPath() + u"/elsewhere");
    try {
        KessaroDllWrapper missing(u"unused", fastWait());
        ADD_FAILURE() << "bound a library that is not there";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "library files doesn't exists");
    }
}

TEST_F(KessaroDllWrapperTest, FolderListsGoOverWithBackslashesAndAnEmptyListAsNull) {
    KessaroDllWrapper wrapper(u"unused", fastWait());
    platform::partner::ClearRecordedCalls();
    wrapper.SetBackupFolders({u"C:/a/b", u"D:\\c"});
    wrapper.SetBackupFoldersToExclude({});
    wrapper.SetExtensionToBackupFilter({u"doc"});
    EXPECT_EQ(platform::partner::RecordedCalls(),
              (std::vector<RecordedCall>{{"NubiloFacade_SetBackupFolders", "[C:\\a\\b,D:\\c]"},
                                         {"NubiloFacade_SetBackupFoldersToExclude", "null/0"},
                                         {"NubiloFacade_SetExtensionToBackupFilter", "[doc]"}}));
}

// The partner's stop is still called once; only the waiting is left out.
TEST_F(KessaroDllWrapperTest, StopReturnsAtOnceWhenNoCrawlerRuns) {
    KessaroDllWrapper wrapper(u"unused", fastWait());
    wrapper.StopKessaro();
    EXPECT_TRUE(recordedSleeps().empty());
    EXPECT_EQ(callsOf("NubiloFacade_StopKessaro"), (std::vector<RecordedCall>{{"NubiloFacade_StopKessaro", "0"}}));
}

// The count stays at 1 for the whole test, so the wait can end only by its own limit.
TEST_F(KessaroDllWrapperTest, StopWaitsABoundedTimeForACrawlerThatNeverEnds) {
    crawlersRunning = 1;
    KessaroDllWrapper wrapper(u"unused", fastWait());
    wrapper.StopKessaro();
    // The limit shows as 89 sleeps of 50 each, 4450 in all; a change to the wait's bounds or step
    // has to be matched here.
    EXPECT_EQ(recordedSleeps(), std::vector<unsigned int>(89, 50));
}

TEST_F(KessaroDllWrapperTest, TheCrawlerStartedByALaunchIsGoneWhenStopReturns) {
    // No fastWait here: a real process is started and has to end, so the wrapper keeps its default
    // waiting.
    KessaroDllWrapper wrapper(u"unused");
    ASSERT_TRUE(wrapper.LaunchKessaro(false, true));
    const std::vector<RecordedCall> launches = callsOf("NubiloFacade_LaunchKessaro");
    ASSERT_EQ(launches.size(), 1u);
    // The two flags go over as 0 and 1, followed by the full path of the crawler, since the file
    // is present in the data folder.
    EXPECT_EQ(launches[0].arguments, "0, 1, " + folder.Narrow("Strelvin.exe") + ", 1");
    const long crawler = platform::partner::CrawlerProcessId();
    ASSERT_GT(crawler, 0);
    wrapper.StopKessaro();
    // Signal 0 sends nothing and only asks whether the process exists. An ended process that
    // nobody has waited for would still answer 0, so -1 also shows that it was reaped.
    EXPECT_EQ(::kill(static_cast<pid_t>(crawler), 0), -1);
}

TEST_F(KessaroDllWrapperTest, WithoutTheCrawlerInTheAppDataFolderItsBareNameIsPassed) {
    std::filesystem::remove(folder.path() / "Strelvin.exe");
    platform::partner::StandInScript script;
    script.startCrawler = false;
    platform::partner::SetScript(script);
    KessaroDllWrapper wrapper(u"unused", fastWait());
    EXPECT_TRUE(wrapper.LaunchKessaro(true, false));
    EXPECT_EQ(callsOf("NubiloFacade_LaunchKessaro"),
              (std::vector<RecordedCall>{{"NubiloFacade_LaunchKessaro", "1, 0, Strelvin.exe, 1"}}));
}

TEST_F(KessaroDllWrapperTest, PageAddressesAreTheTextTheFacadeLeftAndNeverLogged) {
    // The address is over 1200 characters long, more than the 999 that come back, so the cut is
    // exercised along with the plain case of the short search address.
    const std::string address = "https://shop.example/buy?uat=TOKEN123&un=" + std::string(1200, 'x');
    service.setPage("purchase", address);
    service.setPage("search", "https://files.example/?uat=TOKEN123");
    std::ostringstream trace;
    dbg::setTraceStream(&trace);
    KessaroDllWrapper wrapper(u"unused", fastWait());
    wrapper.SetBaseDomainName(service.domain());
    wrapper.SetCredentials(u"alice", u"pw-SECRET");
    const std::u16string purchase = wrapper.GetPurchasePageURL();
    const std::u16string search = wrapper.GetSearchPageURL();
    // The trace stream is a local of this test, so it has to be detached before the test returns.
    dbg::setTraceStream(nullptr);
    EXPECT_EQ(purchase.size(), 999u);
    // The first 999 characters must come back unchanged; the rest is dropped without an error.
    EXPECT_EQ(purchase, std::u16string(address.begin(), address.begin() + 999));
    EXPECT_EQ(search, u"https://files.example/?uat=TOKEN123");
    // Finding the user name proves that tracing was on, without which the two searches for secrets
    // below would pass on an empty trace.
    EXPECT_NE(trace.str().find("SetCredentials username=<alice>"), std::string::npos) << trace.str();
    EXPECT_EQ(trace.str().find("pw-SECRET"), std::string::npos);
    EXPECT_EQ(trace.str().find("TOKEN123"), std::string::npos);
}

TEST_F(KessaroDllWrapperTest, EachMethodForwardsItsArgumentsAndItsResult) {
    platform::partner::StandInScript script;
    // Set to false while the other results are true, so a wrapper returning a constant would be
    // caught.
    script.restartBackupResult = false;
    script.isBackupRunning = true;
    script.fileFound = true;
    script.boundProgress.resize(1);
    script.boundProgress[0].completed = 7;
    script.boundProgress[0].value112 = 9;
    platform::partner::SetScript(script);
    KessaroDllWrapper wrapper(u"unused", fastWait());
    platform::partner::ClearRecordedCalls();
    wrapper.InitializeKessaro(true, u"C:/data/OnlineData");
    wrapper.SetBackupMode(KessaroNative::BackupModeCustom);
    wrapper.SetProfileName(u"Profil");
    wrapper.SetUserLanguage(u"FR");
    // Larger than 4294967295, the largest 32-bit value, so a size narrowed on its way over would
    // show in the recorded text.
    wrapper.SetSizeExcludeFilter(5'000'000'000);
    wrapper.SetSubdomains(u"a", u"ws", u"dav");
    wrapper.ApplyConfiguration(false);
    EXPECT_FALSE(wrapper.RestartBackup(true));
    EXPECT_TRUE(wrapper.RestartDiskCrawling());
    EXPECT_TRUE(wrapper.IsBackupRunning());
    const KessaroNative::BoundBackupProgressState state = wrapper.GetProgressInfo(253, nullptr);
    EXPECT_EQ(state.completed, 7);
    EXPECT_EQ(state.value112, 9);
    KessaroNative::CrawlerFileInfo info;
    EXPECT_TRUE(wrapper.FindFile(u"C:\\a.txt", &info));
    EXPECT_TRUE(info.found);
    // Compares the whole list, so a missing, additional or reordered call fails as well as a wrong
    // argument. Flags are recorded as 0 or 1, and the path given to InitializeKessaro keeps its
    // forward slashes, unlike the folder lists.
    EXPECT_EQ(platform::partner::RecordedCalls(),
              (std::vector<RecordedCall>{{"NubiloFacade_InitializeKessaro", "1, C:/data/OnlineData, null"},
                                         {"NubiloFacade_SetBackupMode", "3"},
                                         {"NubiloFacade_SetProfileName", "Profil"},
                                         {"NubiloFacade_SetUserLanguage", "FR"},
                                         {"NubiloFacade_SetSizeExcludeFilter", "5000000000"},
                                         {"NubiloFacade_SetSubdomains", "a, ws, dav"},
                                         {"NubiloFacade_ApplyConfiguration", "0"},
                                         {"NubiloFacade_RestartBackup", "1"},
                                         {"NubiloFacade_RestartDiskCrawling", ""},
                                         {"NubiloFacade_IsBackupRunning", ""},
                                         {"NubiloFacade_GetProgressInfo", "253, null"},
                                         {"NubiloFacade_FindFile", "C:\\a.txt"}}));
}

TEST_F(KessaroDllWrapperTest, LogLinesAreWrittenOnlyWhileLoggingIsOn) {
    KessaroDllWrapper wrapper(u"unused", fastWait());
    // Called once with no stream set and once with it, so the wrapper is shown to look at the
    // stream at each call and not only when built.
    wrapper.SetBackupMode(KessaroNative::BackupModeCustom);
    std::ostringstream on;
    dbg::setTraceStream(&on);
    wrapper.SetBackupMode(KessaroNative::BackupModeCustom);
    wrapper.ApplyConfiguration(true);
    wrapper.InitializeKessaro(false, u"C:/d");
    dbg::setTraceStream(nullptr);
    wrapper.ApplyConfiguration(false);
    EXPECT_NE(on.str().find("SetBackupMode mode=<3>"), std::string::npos) << on.str();
    EXPECT_NE(on.str().find("ApplyConfiguration <1>"), std::string::npos) << on.str();
    EXPECT_NE(on.str().find("InitializeKessaro : enableLogging=<0> userDataFolder=<C:/d>"), std::string::npos)
        << on.str();
    // The call with false came after the stream was detached, so its line must be absent although
    // the one for true is there.
    EXPECT_EQ(on.str().find("ApplyConfiguration <0>"), std::string::npos) << on.str();
}

} // namespace
} // namespace tvn::kessaro
