/*
 * Drives ActionManager's secure-browsing switch and its language-pack check against scripted
 * dialogs, a test registry and a scratch profile. The fixture builds the process-wide objects
 * these calls read, the profile manager and the default browser, and its destructor takes them
 * down again together with the fonts, Windows version and language a test has set. A test sets an
 * option or an answer, calls the controller, then looks in three places: the returned code, the
 * browser's state, and the calls and messages that the scripted presenter recorded.
 */
#include "tessaro/controller/secure_browsing.h"

#include "tessaro/controller/action_manager.h"

#include "platform/places/places.h"
#include "platform/registry/test_support/scoped_test_registry.h"
#include "platform/text/encoding.h"
#include "platform/win32/system_info.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/adaptors/browsers/private_browsing.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/interfaces/test_support/scripted_controller_dialogs.h"
#include "tessaro/interfaces/test_support/scripted_presenter.h"
#include "tessaro/sync/profile_manager.h"
#include "tessaro/sync/sync_option.h"
#include "tessaro/sync/test_support/recording_store_rules.h"
#include "tessaro/store/test_support/item_store_fixture.h"
#include "testing/files/scoped_environment.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The keys the browser's secure state switches; without them it cannot be entered.
std::string BrowserRegistry() {
    // The text is a registry export: a header line, then per key a bracketed path, its value and a
    // blank line, with CRLF line ends. The key names are UTF-16 and relative to HKEY_CURRENT_USER,
    // so they are converted and prefixed before they join the narrow text.
    std::string seed = "Windows Registry Editor Version 5.00\r\n\r\n";
    for (const char16_t* key : {kExtensibleCacheKey, kTypedUrlsKey, kUserShellFoldersKey})
        seed += "[HKEY_CURRENT_USER\\" + platform::Utf16ToUtf8(key) + "]\r\n\"Kept\"=\"1\"\r\n\r\n";
    return seed;
}

// Members are built in the order they stand and destroyed in reverse. So registry_ exists before
// controller_ is built, and rules_ (given to the profile manager) and store_ (given to the
// controller) are still alive while the destructor's body runs. Keep that order when adding a
// member.
class SecureBrowsingTest : public ::testing::Test {
protected:
    SecureBrowsingTest() {
        environment_.Set("XDG_CONFIG_HOME", root_.Narrow("config"));
        fs::create_directories(root_.path() / "profiles");
        tvnSync::CProfileManager::CreateInstance(root_.Wide("profiles"), u"", rules_);
        tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"pw", u"4.0.1", u"", 0, 1);
        tvnSync::CProfileManager::GetInstance()->GetCurrentProfile(profile_);
        EXPECT_EQ(store_.Create(), 0);
        controller_.SetCurrentDB(store_.store.get());
        // The cast gives null for any other kind of browser, and the next line would then crash.
        // The folder "before" differs from the profile's temporary folder, so a test can tell
        // which of the two the browser uses.
        browser_ = dynamic_cast<CLocalInternetExplorerBrowser*>(CDefaultBrowser::GetBrowser(u"", u""));
        browser_->SetTempPath(root_.Wide("before"));
    }
    ~SecureBrowsingTest() override {
        // These settings belong to the process and not to the fixture; left in place they would
        // reach the next test that runs in the same process.
        CDefaultBrowser::ClearBrowsers();
        tvnSync::CProfileManager::DeleteInstance();
        SetFontFamiliesForTests(std::nullopt);
        platform::SetWindowsVersionForTests();
        GetLocalization().SetLanguage(1);
    }
    int Count(const std::string& call) {
        // Compares whole entries, so "ShowMessage 4" does not count a "ShowMessage 0".
        return static_cast<int>(std::count(presenter_.calls.begin(), presenter_.calls.end(), call));
    }

    tvn::testfiles::TemporaryFolder root_;
    tvn::testfiles::ScopedEnvironment environment_;
    platform::ScopedTestRegistry registry_{BrowserRegistry()};
    tvnSync::RecordingStoreRules rules_;
    tvnSync::IProfile* profile_ = nullptr;
    store_test::StoreInFolder store_;
    ScriptedPresenter presenter_;
    ScriptedControllerDialogs dialogs_;
    ActionManager controller_;
    CLocalInternetExplorerBrowser* browser_ = nullptr;
};

// The three phases share one presenter, so its counts add up over the test: the single question
// after the refusal also relies on the first phase having recorded nothing.
TEST_F(SecureBrowsingTest, TheProfilesOptionAndTheUsersAnswerDecide) {
    // Off: nothing is asked or changed.
    profile_->GetSyncOption()->SetApplyAutoSecureBrowsing(false);
    controller_.AutoSecureBrowsing(nullptr, true);
    EXPECT_TRUE(presenter_.calls.empty());
    EXPECT_FALSE(CDefaultBrowser::IsSecured());

    // Asked and refused: the browser keeps its temporary folder.
    profile_->GetSyncOption()->SetApplyAutoSecureBrowsing(true);
    // 7 and 6 are the Windows answers No and Yes.
    presenter_.answer = 7;
    const std::u16string before = browser_->SecureRoot();
    controller_.AutoSecureBrowsing(nullptr, true);
    EXPECT_EQ(Count("ShowMessage 4"), 1);
    EXPECT_EQ(browser_->SecureRoot(), before);
    EXPECT_FALSE(CDefaultBrowser::IsSecured());

    // Accepted: the profile's temporary folder, and the favourites handed over.
    presenter_.answer = 6;
    profile_->GetSyncOption()->SetSyncIEBookmark(true);
    controller_.AutoSecureBrowsing(nullptr, true);
    EXPECT_TRUE(CDefaultBrowser::IsSecured());
    // A search that may match only at position 0 is a test for a prefix: the secure root must
    // begin with the profile's temporary path, whatever folder follows it.
    EXPECT_EQ(browser_->SecureRoot().rfind(profile_->GetTempPath(), 0), 0u);
    EXPECT_EQ(Count("ExportFavorites"), 1);

    EXPECT_EQ(controller_.DisableSecureBrowsing(true), 0);
    EXPECT_FALSE(CDefaultBrowser::IsSecured());
}

TEST_F(SecureBrowsingTest, AStoppedHandOverLeavesTheSecureStateAgain) {
    presenter_.cancelExport = true;
    // The one recorded export shows that the stop came from the hand-over itself and not from an
    // earlier refusal.
    EXPECT_EQ(controller_.EnableSecureBrowsing(true, true), 1);
    EXPECT_FALSE(CDefaultBrowser::IsSecured());
    EXPECT_EQ(Count("ExportFavorites"), 1);
    // The store's transaction was closed: a new one begins and ends.
    EXPECT_EQ(store_.store->beginTransaction(), 0);
    EXPECT_EQ(store_.store->CommitTransaction(), 0);
}

TEST_F(SecureBrowsingTest, FailuresAreToldWhenWantedAndTheAlreadySetStateNever) {
    EXPECT_EQ(controller_.EnableSecureBrowsing(false, true), 0);
    // Already secured: its code, never told.
    EXPECT_EQ(controller_.EnableSecureBrowsing(false, true), CodeBrowserAlreadyInState);
    EXPECT_TRUE(presenter_.messages.empty());
    EXPECT_EQ(controller_.DisableSecureBrowsing(true), 0);
    EXPECT_EQ(controller_.DisableSecureBrowsing(true), CodeBrowserAlreadyInState);
    EXPECT_TRUE(presenter_.messages.empty());

    // Without the browser's keys the state cannot be entered: told only when wanted.
    platform::ScopedTestRegistry empty("Windows Registry Editor Version 5.00\r\n\r\n");
    // The browser was taken out of the secure state above; otherwise this call could answer
    // CodeBrowserAlreadyInState, which is non-zero too and would prove nothing about the missing
    // keys.
    EXPECT_NE(controller_.EnableSecureBrowsing(false, false), 0);
    EXPECT_TRUE(presenter_.messages.empty());
    EXPECT_NE(controller_.EnableSecureBrowsing(false, true), 0);
    EXPECT_EQ(presenter_.messages.size(), 1u);
}

TEST_F(SecureBrowsingTest, TheLanguagePackIsOfferedOnlyWhenTheFontsAreMissing) {
    struct Case {
        const char* name;
        int language;
        std::vector<FontFamily> fonts;
        platform::WindowsVersion windows;
        int answer;
        std::u16string page; // empty: no question
        int result;
        int languageAfter;
    };
    const platform::WindowsVersion xp{5, 1, 2600, VER_PLATFORM_WIN32_NT};
    const platform::WindowsVersion vista{6, 0, 6000, VER_PLATFORM_WIN32_NT};
    // The charset decides and not the mere presence of fonts: a Japanese font does not serve
    // Chinese, nor an Arabic one Hebrew. Rows without a page still carry an answer, so that an
    // unwanted question would show in the result as well: French with answer 7 would return 7, as
    // the Arabic row does.
    const Case cases[] = {
        {"Japanese with Japanese fonts", 6, {{u"IPAGothic", SHIFTJIS_CHARSET}}, xp, 6, u"", 0, 6},
        {"Chinese with Japanese fonts", 5, {{u"IPAGothic", SHIFTJIS_CHARSET}}, xp, 7, u"?os=WindowsXP&files=asian", 7, 5},
        {"Arabic on Vista, kept", 9, {}, vista, 7, u"?os=Windows2000&files=rtl", 7, 9},
        {"Hebrew, English taken", 10, {{u"Noto Sans Arabic", ARABIC_CHARSET}}, vista, 6,
         u"?os=Windows2000&files=rtl", 0, 1},
        {"French needs nothing", 2, {}, vista, 7, u"", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        presenter_.messages.clear();
        presenter_.answer = c.answer;
        profile_->SetLanguage(c.language);
        SetFontFamiliesForTests(c.fonts);
        platform::SetWindowsVersionForTests(c.windows);
        // Set to true for each row, so that the check at the end of the loop sees
        // CheckLanguagePack clear it and not a value left by the row before.
        controller_.SetKessaroInitialisation(true);
        EXPECT_EQ(controller_.CheckLanguagePack(), c.result);
        if (c.page.empty()) {
            EXPECT_TRUE(presenter_.messages.empty());
        } else {
            ASSERT_EQ(presenter_.messages.size(), 1u);
            // The blank after the page pins the end of the address: "files=asian" followed by more
            // parameters would not match.
            EXPECT_NE(presenter_.messages[0].find(u"/client/language/" + c.page + u" "), std::u16string::npos)
                << platform::Utf16ToUtf8(presenter_.messages[0]);
        }
        EXPECT_EQ(GetLocalization().GetLanguage(), c.languageAfter);
        EXPECT_FALSE(controller_.IsKessaroInitialized());
    }
}

} // namespace
