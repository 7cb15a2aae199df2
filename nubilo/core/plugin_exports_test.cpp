/*
 * Runs the plug-in's functions against a facade double that records the calls made to it, and
 * compares those records with the expected order and counts. The double can also be told to fail
 * at a named function, to report a running backup or to give a chosen login outcome. Waits are
 * counted through a sleep double. The fixture resets the process-wide state before each test,
 * because that state would otherwise carry over from one test to the next.
 */
#include "nubilo/core/plugin_exports.h"

#include "nubilo/core/plugin_state.h"
#include "nubilo/core/test_support/facade_double.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/localization.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using nubilo::testing::FacadeDouble;
using nubilo::testing::InstantSleep;
using Calls = std::vector<std::string>;

class PluginExportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The reset runs after the fixture's members are built. It does not touch the sleep
        // function, so a replacement installed by then stays in force.
        nubilo::ResetPluginState();
        GetLocalization().SetLanguage(1);
    }
    void TearDown() override { GetLocalization().SetLanguage(1); }

    // The default language is the one SetUp has already chosen, so a plain Initialize() brings no
    // SetUserLanguage call. A test that wants one passes another number, such as 7.
    int Initialize(int language = 1, int provider = 2, const char16_t* login = u"ann@example.org",
                   const char16_t* password = u"secret") {
        return nubilo::Initialize(u"e", u"Profile", login, password, u"/data/OnlineData", u"device", language,
                                  provider);
    }

    FacadeDouble facade_;
    InstantSleep sleep_;
};

TEST_F(PluginExportsTest, TheFirstInitialisationRunsTheWholeSequenceOnce) {
    EXPECT_EQ(Initialize(7), 1);
    // The whole list is compared, so a step that is added, dropped or moved fails here. The
    // language and the credentials come after the seven steps of the first sequence.
    EXPECT_EQ(facade_.Calls(), (Calls{"SetOnlineProvider", "InitializeKessaro", "SetBaseDomainName",
                                      "SetEnableFileSystemWatch", "GetBuildNumber", "SubscribeToLogMessages",
                                      "SubscribeToStatusChanges", "SetUserLanguage", "SetCredentials"}));
    EXPECT_EQ(facade_.TextsPassed("InitializeKessaro"), std::vector<std::u16string>{u"/data/OnlineData"});
    EXPECT_EQ(nubilo::State().buildNumber, 1234);
    EXPECT_EQ(nubilo::State().onlineProvider, 2);
    EXPECT_EQ(nubilo::State().profileName, u"Profile");
    facade_.ClearCalls();
    EXPECT_EQ(Initialize(7), 1);
    // The second call finds the plug-in initialised and language 7 already set, which leaves only
    // the credentials to pass on.
    EXPECT_EQ(facade_.Calls(), Calls{"SetCredentials"});
}

// A text the first sequence needs that is missing: nothing is started and the call fails.
TEST_F(PluginExportsTest, AnInitialisationMissingAnEssentialTextFailsAndStartsNothing) {
    const char16_t* const given = u"x";
    struct Case {
        const char16_t* edition;
        const char16_t* profile;
        const char16_t* folder;
        const char16_t* device;
    };
    // The first row lacks all four texts and each later row lacks one, so every null check is
    // tried alone. The login and password are null in every row, and those are allowed to be.
    const Case cases[] = {{nullptr, nullptr, nullptr, nullptr},
                          {nullptr, given, given, given},
                          {given, nullptr, given, given},
                          {given, given, nullptr, given},
                          {given, given, given, nullptr}};
    for (const Case& test : cases) {
        EXPECT_EQ(nubilo::Initialize(test.edition, test.profile, nullptr, nullptr, test.folder,
                                     test.device, 1, 2),
                  0);
        EXPECT_EQ(facade_.Calls(), Calls{});
        EXPECT_EQ(nubilo::State().initialised, 0);
    }
    // The refused calls must not block a complete one that follows.
    EXPECT_EQ(Initialize(), 1);
}

// Two host threads starting the plug-in at once must not both run the first sequence.
TEST_F(PluginExportsTest, TwoInitialisationsAtOnceRunTheFirstSequenceOnce) {
    std::thread second;
    std::atomic<int> secondResult{-1};
    facade_.whileInitializing = [&] {
        // The hook may run again if the second thread also gets into the first sequence. Assigning
        // to a thread that is still joinable would end the process, so it starts just one.
        if (second.joinable())
            return;
        second = std::thread([&] { secondResult = Initialize(); });
        // A real wait, made while the first call holds the lifetime mutex, gives the second thread
        // time to reach that mutex.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    EXPECT_EQ(Initialize(), 1);
    second.join();
    // The second call gets the mutex once the first has finished, finds the count at 1 and returns
    // it without repeating the sequence.
    EXPECT_EQ(secondResult.load(), 1);
    const auto calls = facade_.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "InitializeKessaro"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SubscribeToLogMessages"), 1);
}

TEST_F(PluginExportsTest, AnEmptyLoginOrPasswordIsNotHandedOn) {
    // An empty login and a null password take the same path, because null is turned into an empty
    // text before the test for both.
    Initialize(1, 2, u"", u"secret");
    Initialize(1, 2, u"ann@example.org", nullptr);
    const auto calls = facade_.Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetCredentials"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetUserLanguage"), 0);
}

// A refused first step must not leave the plug-in believing the engine is ready.
TEST_F(PluginExportsTest, ARefusedProviderLeavesThePluginUninitialisedSoTheNextCallTriesAgain) {
    // The double refuses provider 3 in the very first step, so InitializeKessaro is not reached.
    EXPECT_THROW(Initialize(1, 3), std::invalid_argument);
    EXPECT_EQ(nubilo::State().initialised, 0);
    facade_.ClearCalls();
    EXPECT_EQ(Initialize(1, 2), 1);
    // The next attempt has to start from the first step again, not from where the last one
    // stopped.
    EXPECT_EQ(facade_.Calls().front(), "SetOnlineProvider");
    EXPECT_EQ(facade_.Calls().at(1), "InitializeKessaro");
}

TEST_F(PluginExportsTest, AFailureLateInTheFirstSequenceAlsoLeavesItUndone) {
    // This is the last step before the count is set: six steps have already succeeded, and the
    // plug-in must still count as uninitialised.
    facade_.failingFunction = "SubscribeToStatusChanges";
    EXPECT_THROW(Initialize(), std::runtime_error);
    EXPECT_EQ(nubilo::State().initialised, 0);
    facade_.failingFunction.clear();
    EXPECT_EQ(Initialize(), 1);
}

TEST_F(PluginExportsTest, TerminationUndoesInitialisationOnce) {
    // Without an initialisation there is nothing to end, so the facade is not even asked about a
    // backup.
    nubilo::Terminate();
    EXPECT_TRUE(facade_.Calls().empty());
    Initialize();
    facade_.backupRunning = true;
    facade_.ClearCalls();
    nubilo::Terminate();
    // The running backup is stopped before the subscribers are removed, and TearDown comes last.
    EXPECT_EQ(facade_.Calls(), (Calls{"IsBackupRunning", "StopKessaro", "UnSubscribeToLogMessages",
                                      "UnSubscribeToStatusChanges", "TearDown"}));
    EXPECT_EQ(sleep_.Count(500), 1);
    EXPECT_EQ(facade_.LogSubscriber(), nullptr);
    facade_.ClearCalls();
    // The count is back at 0, so a second termination makes no calls.
    nubilo::Terminate();
    EXPECT_TRUE(facade_.Calls().empty());
}

TEST_F(PluginExportsTest, ListsStopAtTheirFirstEmptyString) {
    EXPECT_EQ(nubilo::ParseList(nullptr), std::vector<std::u16string>{});
    // This literal holds two NULs, its own and the implied one; the first already ends the list.
    EXPECT_EQ(nubilo::ParseList(u"\0"), std::vector<std::u16string>{});
    // The second NUL after Pictures is the empty string that ends the list, so the text behind it
    // must not appear in the result.
    const char16_t two[] = u"/home/ann/Documents\0/home/ann/Pictures\0\0/not/this\0";
    EXPECT_EQ(nubilo::ParseList(two), (std::vector<std::u16string>{u"/home/ann/Documents", u"/home/ann/Pictures"}));
}

TEST_F(PluginExportsTest, ABackupWithoutFoldersOrCredentialsShowsNothingAndGivesTheBuffersBack) {
    platform::testing::TestDriver driver;
    Initialize();
    char16_t login[260] = u"ann@example.org";
    char16_t password[260] = u"";
    // An empty folder list returns before the login is looked at.
    EXPECT_EQ(nubilo::BackupOnline(login, password, u"\0", nullptr, nullptr, nullptr), 0);
    // The implied NUL closes this list of one folder. The call now gets as far as the empty
    // password, shows no dialog and writes the same texts back.
    EXPECT_EQ(nubilo::BackupOnline(login, password, u"/home\0", nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(driver.DialogsShown().empty());
    EXPECT_EQ(std::u16string(login), u"ann@example.org");
    EXPECT_EQ(std::u16string(password), u"");
}

// A post to no window would reach the caller's own queue as a stray cancel.
TEST_F(PluginExportsTest, ACancelWithoutADialogWindowPostsNothing) {
    platform::testing::TestDriver driver;
    EXPECT_EQ(nubilo::BackupCancel(), 0);
    MSG message{};
    // A null window makes this look at every message of the calling thread, so a stray cancel
    // would be found here.
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(nubilo::ShowDialogs(true), 0);
}

TEST_F(PluginExportsTest, CredentialsWrittenBackAreCutTo259Characters) {
    // One place more than the function may use: the NUL belongs at index 259, and the mark at
    // index 260 shows that nothing was written beyond it.
    char16_t buffer[261];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    nubilo::CopyToCredentialBuffer(std::u16string(300, u'a'), buffer);
    EXPECT_EQ(std::u16string(buffer), std::u16string(259, u'a'));
    EXPECT_EQ(buffer[260], u'#');
}

TEST_F(PluginExportsTest, WebPagesByKind) {
    Initialize();
    const std::pair<std::uint16_t, std::string> kinds[] = {
        {0, "GetSearchPageURL"}, {1, "GetMyAccountPageURL"}, {2, "GetPurchasePageURL"}, {3, "GetBuyMoreSpacePageURL"}};
    for (const auto& [kind, function] : kinds) {
        facade_.ClearCalls();
        char16_t buffer[260] = {};
        std::int32_t size = 260;
        // GetWebPage takes a pointer to a kind that is not const, and the table's entry is const,
        // hence the copy.
        std::uint16_t asked = kind;
        nubilo::GetWebPage(buffer, &size, &asked);
        EXPECT_EQ(facade_.Calls(), Calls{function});
        EXPECT_EQ(std::u16string(buffer), u"https://service.example/page");
    }
}

TEST_F(PluginExportsTest, AnUnknownKindANullBufferOrSizeZeroLeaveTheBufferAlone) {
    Initialize();
    facade_.ClearCalls();
    char16_t buffer[260] = u"untouched";
    std::int32_t size = 260;
    std::int32_t none = 0;
    // The kinds run from 0 to 3, so 4 is the first unknown one.
    std::uint16_t unknown = 4;
    std::uint16_t search = 0;
    nubilo::GetWebPage(buffer, &size, &unknown);
    nubilo::GetWebPage(nullptr, &size, &search);
    nubilo::GetWebPage(buffer, &none, &search);
    EXPECT_EQ(std::u16string(buffer), u"untouched");
    EXPECT_TRUE(facade_.Calls().empty());
}

TEST_F(PluginExportsTest, TryLoginAnswersOneOnlyForACleanLogin) {
    Initialize();
    struct Case {
        nubilo::testing::LoginOutcome outcome;
        int expected;
    };
    // Only the first row is free of errors and logged in. The second and third are logged in as
    // well but carry an error, which must win.
    const Case cases[] = {
        {{false, false, true, KessaroNative::Facade::UserAuthErrorNoError, 3}, 1},
        {{true, false, true, KessaroNative::Facade::UserAuthErrorNoError, 0}, 3},
        {{false, true, true, KessaroNative::Facade::UserAuthErrorNoError, 0}, 3},
        {{false, false, false, KessaroNative::Facade::UserAuthErrorPasswordNotValid, 0}, 3},
    };
    for (const auto& testCase : cases) {
        facade_.login = testCase.outcome;
        EXPECT_EQ(nubilo::TryLogin(u"ann@example.org", u"secret"), testCase.expected);
    }
    // The 3 that ends the first row is the number of waits before the check finishes; the other
    // rows have 0, so the total over all four logins is 3.
    EXPECT_EQ(sleep_.Count(100), 3);
    EXPECT_EQ(facade_.OpenCheckLogins(), 0);
    EXPECT_EQ(facade_.CheckLoginMisuses(), 0);
    // With no check to be had from the facade, the answer is a failed login and not an exception.
    facade_.noCheckLogin = true;
    EXPECT_EQ(nubilo::TryLogin(u"ann@example.org", u"secret"), 3);
}

TEST_F(PluginExportsTest, ALoginCheckIsReleasedEvenWhenTheCheckRaises) {
    Initialize();
    // The failure is in the creation itself, so the exception leaves TryLogin before it holds a
    // check, and the count of open ones must stay at 0.
    facade_.failingFunction = "CreateCheckLogin";
    EXPECT_THROW(nubilo::TryLogin(u"a", u"b"), std::runtime_error);
    EXPECT_EQ(facade_.OpenCheckLogins(), 0);
}

} // namespace
