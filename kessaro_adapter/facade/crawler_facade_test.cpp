#include "kessaro_adapter/facade/crawler_facade.h"

#include "platform/partner/stand_in_control.h"
#include "platform/partner/test_support/fake_partner_service.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

using KessaroAdapted::CrawlerFacade;
using platform::partner::RecordedCall;

// One facade function with fixed arguments. The name serves the failure trace, so that a loop over
// many calls tells which one went wrong.
struct FacadeCall {
    const char* name;
    std::function<void()> call;
};

// The lambdas keep the pointers, not what they point to, so the caller's storage must outlive the
// returned vector. The list needs at least 2 entries and the buffer 260 units, as those numbers
// are passed on below.
std::vector<FacadeCall> EveryExportButTheSwitch(char16_t* buffer, std::int64_t* done,
                                                std::int64_t* remaining, const char16_t** list) {
    // Results are dropped here: the loops over this table ask whether a call raises, and check the
    // caller's buffers afterwards. InitializeKessaro stands first and TearDown right behind it, so
    // the remaining calls come after a teardown.
    return {
        {"InitializeKessaro", [] { CrawlerFacade::InitializeKessaro(true, u"/data"); }},
        {"TearDown", [] { CrawlerFacade::TearDown(); }},
        {"GetBuildNumber", [] { CrawlerFacade::GetBuildNumber(); }},
        {"SetBaseDomainName", [] { CrawlerFacade::SetBaseDomainName(u"example.org"); }},
        {"SetEnableFileSystemWatch", [] { CrawlerFacade::SetEnableFileSystemWatch(false); }},
        {"SubscribeToLogMessages", [] { CrawlerFacade::SubscribeToLogMessages(nullptr); }},
        {"UnSubscribeToLogMessages", [] { CrawlerFacade::UnSubscribeToLogMessages(nullptr); }},
        {"SubscribeToStatusChanges", [] { CrawlerFacade::SubscribeToStatusChanges(nullptr); }},
        {"UnSubscribeToStatusChanges", [] { CrawlerFacade::UnSubscribeToStatusChanges(nullptr); }},
        {"SetUserLanguage", [] { CrawlerFacade::SetUserLanguage(u"en"); }},
        {"SetCredentials", [] { CrawlerFacade::SetCredentials(u"user", u"secret"); }},
        {"SetProfileName", [] { CrawlerFacade::SetProfileName(u"profile"); }},
        {"SetBackupMode", [] { CrawlerFacade::SetBackupMode(KessaroNative::BackupModeCustom); }},
        {"SetBackupFolders", [=] { CrawlerFacade::SetBackupFolders(list, 2); }},
        {"SetBackupFoldersToExclude", [=] { CrawlerFacade::SetBackupFoldersToExclude(list, 2); }},
        {"SetExtensionToBackupFilter", [=] { CrawlerFacade::SetExtensionToBackupFilter(list, 2); }},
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
        {"GetBackupProgressStats", [=] { CrawlerFacade::GetBackupProgressStats(done, remaining); }},
        {"CreateCheckLogin", [] { CrawlerFacade::CreateCheckLogin(); }},
        {"GetSearchPageURL", [=] { CrawlerFacade::GetSearchPageURL(buffer, 260); }},
        {"GetPurchasePageURL", [=] { CrawlerFacade::GetPurchasePageURL(buffer, 260); }},
        {"GetMyAccountPageURL", [=] { CrawlerFacade::GetMyAccountPageURL(buffer, 260); }},
        {"GetBuyMoreSpacePageURL", [=] { CrawlerFacade::GetBuyMoreSpacePageURL(buffer, 260); }},
    };
}

// First in this file: the provider is process-wide and no later test can unset it (ctest
// runs each test in a process of its own).
TEST(CrawlerFacadeBeforeAProvider, EveryExportButTheSwitchRaisesAndDoesNothing) {
    // Clears the record first, so that the check for no recorded calls further down speaks for
    // this test alone.
    platform::partner::ResetStandIn();
    // The buffer, 7 and 9 are marks: a function that wrote its output before raising would change
    // them.
    char16_t buffer[260] = u"untouched";
    std::int64_t done = 7;
    std::int64_t remaining = 9;
    const char16_t* list[] = {u"doc", u"xls"};
    const std::vector<FacadeCall> calls = EveryExportButTheSwitch(buffer, &done, &remaining, list);
    // 32 is the number of functions in the header without SetOnlineProvider. A new function needs
    // a row in the table, a row in the provider 1 test and a new number in both tests.
    ASSERT_EQ(calls.size(), 32u);
    for (const FacadeCall& facadeCall : calls) {
        SCOPED_TRACE(facadeCall.name);
        try {
            // A return falls through to the failure below. The handler takes std::logic_error and
            // compares the text as well, because std::invalid_argument derives from it and would
            // be caught here too.
            facadeCall.call();
            ADD_FAILURE() << "returned without a provider";
        } catch (const std::logic_error& error) {
            EXPECT_STREQ(error.what(), "Call CrawlerFacade::SetOnlineProvider first!");
        }
    }
    EXPECT_EQ(std::u16string(buffer), u"untouched");
    EXPECT_EQ(done, 7);
    EXPECT_EQ(remaining, 9);
    EXPECT_TRUE(platform::partner::RecordedCalls().empty());

    // A bad provider is refused and changes nothing.
    for (const int bad : {0, 3, -1}) {
        // The loop tries the neighbours of the valid range 1 to 2, which are 0 and 3, and a
        // negative number.
        try {
            CrawlerFacade::SetOnlineProvider(bad);
            ADD_FAILURE() << bad << " accepted";
        } catch (const std::invalid_argument& error) {
            EXPECT_STREQ(error.what(), "bad online provider");
        }
    }
    // Still raising after three refusals: a refused number has not been stored as the provider.
    EXPECT_THROW(CrawlerFacade::GetBuildNumber(), std::logic_error);
    // A valid choice after refused ones takes effect at once. The build number -1 is what provider
    // 2 answers, so the call has passed the check for a provider.
    CrawlerFacade::SetOnlineProvider(2);
    EXPECT_EQ(CrawlerFacade::GetBuildNumber(), -1);
}

// Despite its name it keeps nothing. The tests need an object whose address can be compared with
// the recorded argument.
class CollectingSubscriber : public KessaroAdapted::LogSubscriber {
public:
    void notify(KessaroNative::CrawlerLogMessage*, bool) override {}
};

// Overrides the notification with an empty body, as this one too is there for its address.
class StatusSubscriberStub : public KessaroAdapted::StatusSubscriber {
public:
    void notify(int) override {}
};

std::string Address(const void* pointer) {
    std::ostringstream text;
    text << pointer;
    return text.str();
}

class CrawlerFacadeProviderOne : public ::testing::Test {
protected:
    void SetUp() override {
        platform::partner::ResetStandIn();
        CrawlerFacade::SetOnlineProvider(1);
    }
    void TearDown() override { platform::partner::ResetStandIn(); }
};

// Each linked call reaches the partner's library once, with its arguments, and its
// result comes back unchanged.
TEST_F(CrawlerFacadeProviderOne, EveryLinkedCallReachesThePartnerWithItsArgumentsAndResult) {
    // Supplies the page addresses that the four URL rows expect. It must live until the rows have
    // run.
    platform::partner::testing::FakePartnerService service;
    service.setPage("search", "https://files.example/?un=");
    service.setPage("purchase", "https://shop.example/buy");
    service.setPage("account", "https://shop.example/me");
    service.setPage("space", "https://shop.example/more");
    platform::partner::StandInScript script;
    // The scripted values are ones a facade could not return by accident. The three false results
    // matter most: provider 2 answers true to the same calls without an adapter, so a call sent to
    // the wrong provider shows up as 1 instead of 0.
    script.buildNumber = 4711;
    script.startCrawler = false;
    script.restartBackupResult = false;
    script.restartDiskCrawlingResult = false;
    script.notifyServiceResult = false;
    // Gives the four fields that the GetProgressInfo row prints as 3/9/3/77. The reserved field is
    // among them to show that the whole record is carried over, not just the counters.
    script.progress.resize(1);
    script.progress[0].filesUploaded = 3;
    script.progress[0].filesToBackUp = 9;
    script.progress[0].phase = 3;
    script.progress[0].reservedC = 77;
    script.stats = {{4, 5}};
    platform::partner::SetScript(script);
    // The page rows depend on this domain. It is set here ahead of the table, and once more by a
    // row of its own that checks the forwarding.
    CrawlerFacade::SetBaseDomainName(service.domain().c_str());
    platform::partner::ClearRecordedCalls();

    CollectingSubscriber logSubscriber;
    StatusSubscriberStub statusSubscriber;
    // The third entry must not turn up in any record: the rows pass a count of 2, or start at the
    // second entry with a count of 1, which gives [D:/b].
    const char16_t* folders[] = {u"C:\\a", u"D:/b", u"unused"};
    char16_t page[260] = {};
    std::int64_t done = 0;
    std::int64_t remaining = 0;
    // Filled by the CreateCheckLogin row and released after the loop.
    KessaroNative::Facade::CheckLogin* check = nullptr;
    const std::string log = Address(&logSubscriber);
    const std::string status = Address(&statusSubscriber);
    const std::u16string domain = service.domain();

    struct Row {
        std::function<std::string()> call; // the result as text, "" for none
        RecordedCall expected;
        std::string result;
    };
    // Reads up to the first terminator, so the rest of a longer address from an earlier row does
    // not count. Each unit is narrowed to one char, which is right for the plain ASCII addresses
    // used here.
    auto page16 = [&] { return std::string(page, page + std::char_traits<char16_t>::length(page)); };
    // The order matters: IsBackupRunning expects 1 because LaunchKessaro ran just before it, and
    // TearDown comes last. Several arguments probe an edge: 5000000000 does not fit in 32 bits, é
    // must become two UTF-8 bytes, a null list goes with a count of 0, and a capacity of 8 leaves
    // 7 characters and the terminator, "https:/".
    const Row rows[] = {
        {[] { CrawlerFacade::InitializeKessaro(true, u"/data/OnlineData"); return std::string(); },
         {"InitializeKessaro", "1, /data/OnlineData"}, ""},
        {[] { return std::to_string(CrawlerFacade::GetBuildNumber()); }, {"GetBuildNumber", ""}, "4711"},
        {[&] { CrawlerFacade::SetBaseDomainName(domain.c_str()); return std::string(); },
         {"SetBaseDomainName", std::string(domain.begin(), domain.end())}, ""},
        {[] { CrawlerFacade::SetEnableFileSystemWatch(false); return std::string(); },
         {"SetEnableFileSystemWatch", "0"}, ""},
        {[&] { CrawlerFacade::SubscribeToLogMessages(&logSubscriber); return std::string(); },
         {"SubscribeToLogMessages", log}, ""},
        {[&] { CrawlerFacade::UnSubscribeToLogMessages(&logSubscriber); return std::string(); },
         {"UnSubscribeToLogMessages", log}, ""},
        {[&] { CrawlerFacade::SubscribeToStatusChanges(&statusSubscriber); return std::string(); },
         {"SubscribeToStatusChanges", status}, ""},
        {[&] { CrawlerFacade::UnSubscribeToStatusChanges(&statusSubscriber); return std::string(); },
         {"UnSubscribeToStatusChanges", status}, ""},
        {[] { CrawlerFacade::SetUserLanguage(u"de-DE"); return std::string(); },
         {"SetUserLanguage", "de-DE"}, ""},
        {[] { CrawlerFacade::SetCredentials(u"alice", u"s3cret"); return std::string(); },
         {"SetCredentials", "alice, s3cret"}, ""},
        {[] { CrawlerFacade::SetProfileName(u"Profil é"); return std::string(); },
         {"SetProfileName", "Profil \xC3\xA9"}, ""},
        {[] { CrawlerFacade::SetBackupMode(KessaroNative::BackupModeCustom); return std::string(); },
         {"SetBackupMode", "3"}, ""},
        {[&] { CrawlerFacade::SetBackupFolders(folders, 2); return std::string(); },
         {"SetBackupFolders", "[C:\\a,D:/b]"}, ""},
        {[&] { CrawlerFacade::SetBackupFoldersToExclude(folders + 1, 1); return std::string(); },
         {"SetBackupFoldersToExclude", "[D:/b]"}, ""},
        {[&] { CrawlerFacade::SetExtensionToBackupFilter(nullptr, 0); return std::string(); },
         {"SetExtensionToBackupFilter", "null/0"}, ""},
        {[] { CrawlerFacade::SetSizeExcludeFilter(5'000'000'000); return std::string(); },
         {"SetSizeExcludeFilter", "5000000000"}, ""},
        {[] { CrawlerFacade::ApplyConfiguration(true); return std::string(); },
         {"ApplyConfiguration", "1"}, ""},
        {[] { return std::to_string(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe")); },
         {"LaunchKessaro", "0, 1, Nubilo.exe"}, "1"},
        {[] { return std::to_string(CrawlerFacade::IsBackupRunning()); }, {"IsBackupRunning", ""}, "1"},
        {[] { CrawlerFacade::StopKessaro(); return std::string(); }, {"StopKessaro", ""}, ""},
        {[] { CrawlerFacade::Resume(); return std::string(); }, {"Resume", ""}, ""},
        {[] { return std::to_string(CrawlerFacade::RestartBackup(true)); }, {"RestartBackup", "1"}, "0"},
        {[] { return std::to_string(CrawlerFacade::RestartDiskCrawling()); },
         {"RestartDiskCrawling", ""}, "0"},
        {[] { return std::to_string(CrawlerFacade::NotifyServiceToWriteToPipe()); },
         {"NotifyServiceToWriteToPipe", ""}, "0"},
        {[] {
             const KessaroNative::BackupProgressState state = CrawlerFacade::GetProgressInfo();
             return std::to_string(state.filesUploaded) + "/" + std::to_string(state.filesToBackUp) +
                    "/" + std::to_string(state.phase) + "/" + std::to_string(state.reservedC);
         },
         {"GetProgressInfo", ""}, "3/9/3/77"},
        {[&] {
             // The record must show the addresses of these very variables, so the facade has to
             // hand the caller's pointers through instead of filling copies. The script's pair
             // arrives as 4 done and 5 remaining.
             CrawlerFacade::GetBackupProgressStats(&done, &remaining);
             return std::to_string(done) + "/" + std::to_string(remaining);
         },
         {"GetBackupProgressStats", Address(&done) + ", " + Address(&remaining)}, "4/5"},
        {[&] {
             // The object's address can't be known beforehand, so the row checks for non-null and
             // leaves the pointer for the release below.
             check = CrawlerFacade::CreateCheckLogin();
             return std::to_string(check != nullptr);
         },
         {"CreateCheckLogin", ""}, "1"},
        {[&] { CrawlerFacade::GetSearchPageURL(page, 260); return page16(); },
         {"GetSearchPageURL", "260"}, "https://files.example/?un="},
        {[&] { CrawlerFacade::GetPurchasePageURL(page, 260); return page16(); },
         {"GetPurchasePageURL", "260"}, "https://shop.example/buy"},
        {[&] { CrawlerFacade::GetMyAccountPageURL(page, 8); return page16(); },
         {"GetMyAccountPageURL", "8"}, "https:/"},
        {[&] { CrawlerFacade::GetBuyMoreSpacePageURL(page, 260); return page16(); },
         {"GetBuyMoreSpacePageURL", "260"}, "https://shop.example/more"},
        {[] { CrawlerFacade::TearDown(); return std::string(); }, {"TearDown", ""}, ""},
    };
    // Has to agree with the size of the table used before a provider is chosen, so neither table
    // can lose a function unnoticed.
    ASSERT_EQ(std::size(rows), 32u);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected.function);
        // Cleared before each row, so that comparing with a list of one record proves a single
        // call: a second call or an extra question to the partner's library would fail the row.
        platform::partner::ClearRecordedCalls();
        EXPECT_EQ(row.call(), row.result);
        EXPECT_EQ(platform::partner::RecordedCalls(), std::vector<RecordedCall>{row.expected});
    }
    // Stops the test before a null pointer is used. The caller owns the object and gives it back
    // with Release, here after the TearDown row, so it has to outlive a teardown.
    ASSERT_NE(check, nullptr);
    check->Release();
}

// The count covers everything since SetUp cleared the records, so choosing the provider must not
// reach the library either. The starting values 1 and 2 differ from the scripted 10 and 20 to show
// that both were written.
TEST_F(CrawlerFacadeProviderOne, ForwardingCreatesNoAdapterAndAskForNothingElse) {
    std::int64_t done = 1;
    std::int64_t remaining = 2;
    platform::partner::StandInScript script;
    script.stats = {{10, 20}};
    platform::partner::SetScript(script);
    CrawlerFacade::GetBackupProgressStats(&done, &remaining);
    EXPECT_EQ(done, 10);
    EXPECT_EQ(remaining, 20);
    EXPECT_EQ(platform::partner::RecordedCalls().size(), 1u);
}

// Chooses the engine's own adapter without calling InitializeKessaro, so the first checks meet a
// facade that has nothing to forward to.
class CrawlerFacadeProviderTwoWithoutAdapter : public ::testing::Test {
protected:
    void SetUp() override {
        platform::partner::ResetStandIn();
        CrawlerFacade::SetOnlineProvider(2);
    }
};

TEST_F(CrawlerFacadeProviderTwoWithoutAdapter, EveryExportAnswersWithoutAnAdapterAndRaisesNothing) {
    char16_t buffer[260] = u"untouched";
    std::int64_t done = 7;
    std::int64_t remaining = 9;
    const char16_t* list[] = {u"doc", u"xls"};
    // These checks come before the loop because its table begins with InitializeKessaro. The yes
    // or no answers differ on purpose: launching and running are false, while the two restarts and
    // the pipe notice are true.
    EXPECT_FALSE(CrawlerFacade::LaunchKessaro(false, true, u"Nubilo.exe"));
    EXPECT_FALSE(CrawlerFacade::IsBackupRunning());
    EXPECT_EQ(CrawlerFacade::CreateCheckLogin(), nullptr);
    EXPECT_EQ(CrawlerFacade::GetBuildNumber(), -1);
    EXPECT_TRUE(CrawlerFacade::RestartBackup(false));
    EXPECT_TRUE(CrawlerFacade::RestartDiskCrawling());
    EXPECT_TRUE(CrawlerFacade::NotifyServiceToWriteToPipe());
    const KessaroNative::BackupProgressState state = CrawlerFacade::GetProgressInfo();
    const KessaroNative::BackupProgressState zero{};
    // Compared byte by byte, so the reserved fields must be zero as well as the counters.
    EXPECT_EQ(std::memcmp(&state, &zero, sizeof state), 0);
    // Without an adapter the two outputs keep the caller's values 7 and 9 instead of being set to
    // zero.
    CrawlerFacade::GetBackupProgressStats(&done, &remaining);
    EXPECT_EQ(done, 7);
    EXPECT_EQ(remaining, 9);
    // Runs the same table that raised before a provider was chosen. The buffer and both numbers
    // must still be unchanged after it, the four URL functions included.
    for (const FacadeCall& facadeCall : EveryExportButTheSwitch(buffer, &done, &remaining, list)) {
        SCOPED_TRACE(facadeCall.name);
        EXPECT_NO_THROW(facadeCall.call());
    }
    EXPECT_EQ(std::u16string(buffer), u"untouched");
    EXPECT_EQ(done, 7);
    EXPECT_EQ(remaining, 9);
    // Nothing reached the partner's library.
    EXPECT_TRUE(platform::partner::RecordedCalls().empty());
}

// The record is shared with the partner's library, so its size is fixed. A field added or widened
// stops the build here, and the comparison then covers all 104 bytes.
TEST(CrawlerFacadeRecords, ADefaultProgressStateIs104BytesOfZero) {
    const KessaroNative::BackupProgressState state{};
    unsigned char zero[104] = {};
    static_assert(sizeof state == 104);
    EXPECT_EQ(std::memcmp(&state, zero, sizeof zero), 0);
}

} // namespace
