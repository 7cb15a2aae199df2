/*
 * Runs the password page, its controller, the automatic form and the mail password prompt with
 * windows of their own and a profile folder tree on disk. Most tests go through Try, which fills
 * in the edits and calls CloseOnNext; 0 means the page accepted the entry and anything else that
 * it refused. A message box holds that call up until it is answered, so the answer has to be
 * queued on the driver beforehand. The outcome is then read from the folders under the profiles
 * directory, the current profile and the text of the box. The overrides for free bytes and
 * creation result are static and outlive a page, so they have to be cleared again.
 */
#include "tessaro/ui/setup/password_pages.h"

#include "platform/places/places.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/app_services/localization.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/setup/setup_controller.h"
#include "tessaro/ui/setup/test_support/setup_test_world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using setup_testing::SetUpWorld;

using setup_testing::MessageBoxTemplate;
constexpr int OkButton = 114;
using setup_testing::YesButton;
using setup_testing::NoButton;

// Gives each test a fresh world and a wizard-mode page that is already created as a child of a
// plain host dialog.
class PasswordPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The host has to exist first, since the page is created as its child. A failed ASSERT in
        // SetUp keeps the test body from running.
        ASSERT_TRUE(host_.Create(118));
        page_ = std::make_unique<CCreatePassWord>(CCreatePassWord::WizardMode);
        ASSERT_TRUE(page_->Create(CCreatePassWord::IDD, &host_));
    }
    void TearDown() override {
        // The page goes before its parent, and both while the world behind them is still alive.
        // The free-bytes override is static, so a value left set would reach the next test's page.
        page_->DestroyWindow();
        host_.DestroyWindow();
        CCreatePassWord::SetFreeBytesForTests(std::nullopt);
    }
    // Fills in name (1018), password (1014) and confirmation (1015), then leaves the page as the
    // wizard would. The other edits stay as they are. The result is that of OnNext. Where a box is
    // expected, queue its answer before calling.
    int Try(const std::u16string& name, const std::u16string& password, const std::u16string& confirm) {
        SetDlgItemTextW(page_->m_hWnd, 1018, reinterpret_cast<LPCWSTR>(name.c_str()));
        SetDlgItemTextW(page_->m_hWnd, 1014, reinterpret_cast<LPCWSTR>(password.c_str()));
        SetDlgItemTextW(page_->m_hWnd, 1015, reinterpret_cast<LPCWSTR>(confirm.c_str()));
        return page_->CloseOnNext();
    }
    // The name is taken as UTF-8 bytes. An empty name gives the profiles directory itself, which
    // some tests iterate over.
    fs::path ProfileFolder(const char* name) { return world_.root.path() / "data" / "profiles" / name; }

    // Members are destroyed in reverse order, so the page and host objects go first and the world
    // last; keep it declared ahead of what uses it.
    SetUpWorld world_;
    platform::testing::TestDriver driver_;
    tessaro::testing::PlainDialog host_;
    std::unique_ptr<CCreatePassWord> page_;
};

TEST_F(PasswordPageTest, LengthsAndNamesAreCheckedBeforeAnythingIsCreated) {
    struct Case {
        const char* what;
        std::u16string name, password, confirm;
        int message; // 0: accepted
    };
    // The cases sit on both sides of each limit: passwords of 3 and 17 characters are refused with
    // different messages, 4 and 16 pass. A name is measured in UTF-8 bytes, not characters: 255
    // times n passes, while 100 Japanese characters of 3 bytes each make 300 and are refused.
    const Case cases[] = {
        {"3 characters", u"Home", u"abc", u"abc", 902},
        {"17 characters", u"Home", u"abcdefghijklmnopq", u"abcdefghijklmnopq", 1799},
        {"mismatch", u"Home", u"abcd", u"abce", 904},
        {"a dot in the name", u"My.Home", u"abcd", u"abcd", 903},
        {"a slash in the name", u"My/Home", u"abcd", u"abcd", 903},
        {"blank name", u"   ", u"abcd", u"abcd", 903},
        // Longer than a folder name can be.
        {"300 characters", std::u16string(300, u'n'), u"abcd", u"abcd", 903},
        {"100 Japanese characters, 300 bytes", std::u16string(100, u'\u65E5'), u"abcd", u"abcd", 903},
        {"4 characters", u"Four", u"abcd", u"abcd", 0},
        {"the longest folder name", std::u16string(255, u'n'), u"abcd", u"abcd", 0},
        {"16 characters and blanks around the name", u"  Sixteen  ", u"abcdefghijklmnop", u"abcdefghijklmnop", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::u16string shown;
        // An answer is queued only where a refusal is due, so a box in an accepted case counts as
        // unexpected and is caught by the check after the loop.
        if (c.message != 0) {
            driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
                // Two texts of the box are joined, so the message is found whichever of them
                // carries it. The lambda runs while Try is still waiting, so shown is filled by
                // the time Try returns.
                shown = CWnd::FromHandle(GetDlgItem(box, 117))->GetWindowText() +
                        CWnd::FromHandle(GetDlgItem(box, 116))->GetWindowText();
                EndDialog(box, IDOK);
            });
        }
        const int result = Try(c.name, c.password, c.confirm);
        if (c.message != 0) {
            EXPECT_NE(result, 0);
            EXPECT_NE(shown.find(CDialogFather::MessageText(c.message).substr(0, 20)), std::u16string::npos)
                << platform::Utf16ToUtf8(shown) << " " << result;
        } else {
            EXPECT_EQ(result, 0);
        }
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
    EXPECT_TRUE(fs::exists(ProfileFolder("Four")));
    // The name was entered with two blanks on either side; the folder has none.
    EXPECT_TRUE(fs::exists(ProfileFolder("Sixteen")));
    EXPECT_TRUE(fs::exists(ProfileFolder(std::string(255, 'n').c_str())));
    EXPECT_FALSE(fs::exists(ProfileFolder("My.Home")));
}

// The creation fails in the same way both times and only the free bytes differ: at 29999 the
// failure is reported as CodeDiskNearlyFull, at 30000 as some other nonzero code.
TEST_F(PasswordPageTest, ACreationFailingOnANearlyFullDriveIsReportedAsSuch) {
    // A file where the profile's folder must go: the creation fails.
    fs::create_directories(ProfileFolder("Blocked").parent_path());
    std::ofstream(ProfileFolder("Blocked")) << "not a folder";
    for (auto [freeBytes, nearlyFull] : {std::pair{std::uint64_t{29999}, true}, std::pair{std::uint64_t{30000}, false}}) {
        CCreatePassWord::SetFreeBytesForTests(freeBytes);
        std::u16string title;
        driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
            title = CWnd::FromHandle(box)->GetWindowText();
            EndDialog(box, IDOK);
        });
        const int result = Try(u"Blocked", u"abcd", u"abcd");
        EXPECT_EQ(result == CCreatePwdController::CodeDiskNearlyFull, nearlyFull) << freeBytes;
        EXPECT_NE(result, 0);
        // The code the user is told is the one answered.
        char code[16];
        // Eight hex digits are padded with zeros, so CodeDiskNearlyFull reads 0x00010081: ten
        // characters and the terminator, which fit the 16 bytes.
        std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(result));
        EXPECT_NE(platform::Utf16ToUtf8(title).find(code), std::string::npos) << platform::Utf16ToUtf8(title);
    }
}

TEST_F(PasswordPageTest, ReplacingAProfileKeepsTheOldOneUntilTheNewOneExists) {
    ASSERT_EQ(tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"old-pw", u"4.0", u"", 0, 1), 0);
    // The marker tells the old folder from a new one of the same name: it survives only if the old
    // folder does. The temporary stream closes at the end of the statement, so the file is
    // complete on disk.
    std::ofstream(ProfileFolder("Home") / "keepsake.txt") << "old data";
    // Home is closed so that the page meets it as a profile on disk and not as the open one.
    tvnSync::CProfileManager::GetInstance()->CloseCurrentProfile();

    // No keeps the page and the profile.
    driver_.WhenDialogAppears(MessageBoxTemplate, NoButton);
    EXPECT_NE(Try(u"Home", u"new-pw", u"new-pw"), 0);
    EXPECT_TRUE(fs::exists(ProfileFolder("Home") / "keepsake.txt"));

    // Yes, but the new profile cannot be made: the old one is back whole.
    CCreatePwdController controller;
    // The forced result is static, so it is cleared straight after the one call; otherwise the
    // replacement further down would fail too. Calling the controller directly with
    // replaceExisting set passes by the page's question.
    CCreatePwdController::SetCreationResultForTests(tvnSync::ProfileStoreNotCreated);
    const int failed = controller.CreateProfile(u"new-pw", u"", u"Home", true);
    CCreatePwdController::SetCreationResultForTests(std::nullopt);
    EXPECT_EQ(failed, tvnSync::ProfileStoreNotCreated);
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(ProfileFolder("Home") / "keepsake.txt"), "old data");

    // Yes with room: the new profile replaces it and nothing of the old one is left.
    driver_.WhenDialogAppears(MessageBoxTemplate, YesButton);
    EXPECT_EQ(Try(u"Home", u"new-pw", u"new-pw"), 0);
    EXPECT_FALSE(fs::exists(ProfileFolder("Home") / "keepsake.txt"));
    // A folder set aside and not removed would show up here as a second entry.
    for (const auto& entry : fs::directory_iterator(ProfileFolder("Home").parent_path()))
        EXPECT_EQ(entry.path().filename(), "Home");
    EXPECT_TRUE(world_.Profile()->GetName() == u"Home");
    EXPECT_TRUE(world_.Profile()->GetDB()->isOpen());
}

TEST_F(PasswordPageTest, AProfileWithTheLongestNameAFolderTakesIsReplacedToo) {
    // 85 Japanese characters: 255 bytes, the most a folder name holds; its folder set
    // aside under a longer name could not be.
    const std::u16string name(85, u'\u6771');
    // The folder bears the name in UTF-8, where each of these characters takes 3 bytes: 85 * 3 =
    // 255. The ASSERT below makes sure the test really sits on the limit.
    const std::string folder = platform::Utf16ToUtf8(name);
    ASSERT_EQ(folder.size(), 255u);
    ASSERT_EQ(tvnSync::CProfileManager::GetInstance()->CreateProfile(name, u"old-pw", u"4.0", u"", 0, 1), 0);
    std::ofstream(ProfileFolder(folder.c_str()) / "keepsake.txt") << "old data";
    tvnSync::CProfileManager::GetInstance()->CloseCurrentProfile();

    driver_.WhenDialogAppears(MessageBoxTemplate, YesButton);
    EXPECT_EQ(Try(name, u"new-pw", u"new-pw"), 0);
    EXPECT_FALSE(fs::exists(ProfileFolder(folder.c_str()) / "keepsake.txt"));
    for (const auto& entry : fs::directory_iterator(ProfileFolder("")))
        EXPECT_EQ(entry.path().filename().string(), folder);
    EXPECT_TRUE(world_.Profile()->GetName() == name);
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

TEST_F(PasswordPageTest, NamesOfBlanksAloneOrTooLongForAFolderLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::u16string name;
        const char* folder; // the folder made, or nullptr when refused
    };
    // Blanks here include the ideographic, no-break and em ones, not just the ASCII space. A name
    // made only of them is refused; around a real name they are dropped, so the third case becomes
    // plain Home.
    const Case cases[] = {
        {"ideographic blanks only", u"\u3000\u3000", nullptr},
        {"no-break and em blanks only", u"\u00a0 \u2003", nullptr},
        {"ideographic and no-break blanks around", u"\u3000Home\u00a0", "Home"},
        {"300 characters", std::u16string(300, u'x'), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counting before and after keeps the check independent of profiles made by earlier cases.
        // The directory has to exist already, since the iterator throws on a missing one.
        const auto before = std::distance(fs::directory_iterator(ProfileFolder("")), fs::directory_iterator());
        int messages = 0;
        if (c.folder == nullptr) {
            driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
                // Counting the boxes shows that a refusal is told once, not merely that it
                // happened.
                ++messages;
                EndDialog(box, IDOK);
            });
        }
        const int result = Try(c.name, u"abcd", u"abcd");
        const auto after = std::distance(fs::directory_iterator(ProfileFolder("")), fs::directory_iterator());
        if (c.folder == nullptr) {
            EXPECT_NE(result, 0);
            EXPECT_EQ(messages, 1);
            EXPECT_EQ(after, before);
        } else {
            EXPECT_EQ(result, 0);
            // The option file shows that a profile was made, not just an empty folder.
            EXPECT_TRUE(fs::exists(ProfileFolder(c.folder) / "Data" / "Sync.4.0.option"));
            EXPECT_TRUE(world_.Profile()->GetName() == platform::Utf8ToUtf16(c.folder));
        }
    }
    EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
}

TEST_F(PasswordPageTest, ALinkLeftUnderTheSetAsideNameDoesNotStopAReplacement) {
    ASSERT_EQ(tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"old-pw", u"4.0", u"", 0, 1), 0);
    std::ofstream(ProfileFolder("Home") / "keepsake.txt") << "old data";
    tvnSync::CProfileManager::GetInstance()->CloseCurrentProfile();
    // A dangling link where the old folder would first be set aside.
    fs::create_symlink(world_.root.path() / "gone", ProfileFolder("Home.replaced0"));

    driver_.WhenDialogAppears(MessageBoxTemplate, YesButton);
    EXPECT_EQ(Try(u"Home", u"new-pw", u"new-pw"), 0);
    EXPECT_FALSE(fs::exists(ProfileFolder("Home") / "keepsake.txt"));
    EXPECT_TRUE(world_.Profile()->GetName() == u"Home");
    // The link is nobody's to remove: it is left as it was.
    EXPECT_TRUE(fs::is_symlink(ProfileFolder("Home.replaced0")));
    EXPECT_FALSE(fs::exists(world_.root.path() / "gone"));
}

TEST_F(PasswordPageTest, ReplacingAProfileWhoseFolderIsALinkLeavesWhatTheLinkPointsTo) {
    ASSERT_EQ(tvnSync::CProfileManager::GetInstance()->CreateProfile(u"Home", u"old-pw", u"4.0", u"", 0, 1), 0);
    tvnSync::CProfileManager::GetInstance()->CloseCurrentProfile();
    // The profile's folder now lives elsewhere, reached through a link under the profiles.
    const fs::path elsewhere = world_.root.path() / "elsewhere";
    fs::rename(ProfileFolder("Home"), elsewhere);
    std::ofstream(elsewhere / "keepsake.txt") << "old data";
    fs::create_directory_symlink(elsewhere, ProfileFolder("Home"));

    driver_.WhenDialogAppears(MessageBoxTemplate, YesButton);
    EXPECT_EQ(Try(u"Home", u"new-pw", u"new-pw"), 0);
    // The new profile is a real folder in the link's place. The target keeps both the marker and
    // its Data folder, so only the link was replaced and nothing was deleted or written through
    // it.
    EXPECT_FALSE(fs::is_symlink(ProfileFolder("Home")));
    EXPECT_TRUE(fs::exists(ProfileFolder("Home") / "Data" / "Sync.4.0.option"));
    EXPECT_EQ(tvn::testfiles::ReadWholeFile(elsewhere / "keepsake.txt"), "old data");
    EXPECT_TRUE(fs::exists(elsewhere / "Data"));
}

// Covers both ways a password gets to the creation, the page and the automatic form. Each uses its
// own password, so a failure shows which way leaked.
TEST_F(PasswordPageTest, NoPasswordReachesTheTrace) {
    const fs::path trace = world_.root.path() / "trace.log";
    TraceCreate(platform::ToWindowsPath(trace));
    TraceSetLevel(100);
    EXPECT_EQ(Try(u"Traced", u"pw-Secret1", u"pw-Secret1"), 0);
    // This form has no window and its CloseOnNext merely answers 0, so OnActivate is the call that
    // sets it going.
    AutomaticCreatePassword automatic(u"pw-Secret2", u"HINT", u"Automatic");
    automatic.OnActivate();
    // The trace is ended before the file is read, so that the search covers what was written.
    TraceDestroy();
    const std::string written = tvn::testfiles::ReadWholeFile(trace);
    // Without this, the two searches below would also pass on a trace that recorded nothing.
    EXPECT_FALSE(written.empty());
    EXPECT_EQ(written.find("Secret1"), std::string::npos);
    EXPECT_EQ(written.find("Secret2"), std::string::npos);
}

TEST_F(PasswordPageTest, TheKeypadSitsInItsFrameAndTypesIntoTheFocusedEdit) {
    // IsWindowVisible is true only when the parents are visible too, so the host and the page are
    // both shown before the keypad is checked.
    host_.ShowWindow(SW_SHOW);
    page_->ShowWindow(SW_SHOW);
    const CPinCodeDialog* keypad = page_->Keypad();
    ASSERT_NE(keypad, nullptr);
    const HWND pad = keypad->GetSafeHwnd();
    EXPECT_EQ(GetParent(pad), page_->m_hWnd);
    EXPECT_TRUE(IsWindowVisible(pad));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page_->m_hWnd, 1010)));
    RECT frame{};
    RECT placed{};
    // GetWindowRect answers in screen coordinates, so the two rectangles compare directly although
    // the windows have different parents.
    GetWindowRect(GetDlgItem(page_->m_hWnd, 1400), &frame);
    GetWindowRect(pad, &placed);
    EXPECT_GE(placed.left, frame.left);
    EXPECT_LT(placed.left, frame.right);
    EXPECT_EQ(placed.top, frame.top);
    // Moving the page keeps the keypad in its frame.
    SetWindowPos(page_->m_hWnd, nullptr, 30, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // Lets the messages of the move be handled first. Both rectangles are then read again, since
    // the frame has moved with the page.
    driver_.RunUntilIdle();
    GetWindowRect(GetDlgItem(page_->m_hWnd, 1400), &frame);
    GetWindowRect(pad, &placed);
    EXPECT_GE(placed.left, frame.left);
    EXPECT_EQ(placed.top, frame.top);

    // The expected text is read off the keys themselves, so the test does not depend on which
    // label a key bears.
    auto keyText = [&](int key) { return CWnd::FromHandle(GetDlgItem(pad, key))->GetWindowText(); };
    auto itemText = [&](int id) { return CWnd::FromHandle(GetDlgItem(page_->m_hWnd, id))->GetWindowText(); };
    // Until an edit takes the focus, the keys type the password.
    ASSERT_TRUE(driver_.Click(GetDlgItem(pad, 119)));
    EXPECT_EQ(itemText(1014), keyText(119));
    for (const int edit : {1015, 1016}) {
        SCOPED_TRACE(edit);
        // The page has to learn of the new focus before a key is clicked, hence the run until
        // idle. Two different keys follow, to show that the second adds to the first instead of
        // replacing it.
        SetFocus(GetDlgItem(page_->m_hWnd, edit));
        driver_.RunUntilIdle();
        ASSERT_TRUE(driver_.Click(GetDlgItem(pad, 120)));
        ASSERT_TRUE(driver_.Click(GetDlgItem(pad, 128)));
        EXPECT_EQ(itemText(edit), keyText(120) + keyText(128));
    }
    // The keys typed into the other edits left the password as it was.
    EXPECT_EQ(itemText(1014), keyText(119));
    // Typed on the keypad, the password goes through as typed ones do.
    SetDlgItemTextW(page_->m_hWnd, 1014, u"4821");
    SetDlgItemTextW(page_->m_hWnd, 1015, u"4821");
    EXPECT_EQ(page_->CloseOnNext(), 0);
}

// In ChangeMode the keys go to 1017 until an edit takes the focus, where the wizard's page starts
// on 1014.
TEST_F(PasswordPageTest, ChangingThePasswordTheKeypadStartsOnTheOldOne) {
    CCreatePassWord change(CCreatePassWord::ChangeMode);
    ASSERT_TRUE(change.Create(CCreatePassWord::IDD, &host_));
    host_.ShowWindow(SW_SHOW);
    change.ShowWindow(SW_SHOW);
    ASSERT_NE(change.Keypad(), nullptr);
    const HWND pad = change.Keypad()->GetSafeHwnd();
    ASSERT_TRUE(driver_.Click(GetDlgItem(pad, 125)));
    EXPECT_EQ(CWnd::FromHandle(GetDlgItem(change.m_hWnd, 1017))->GetWindowText(),
              CWnd::FromHandle(GetDlgItem(pad, 125))->GetWindowText());
    EXPECT_EQ(CWnd::FromHandle(GetDlgItem(change.m_hWnd, 1014))->GetWindowText(), u"");
    // The keypad's window must not outlive the page. Its handle was taken earlier, so it can still
    // be asked about once the page is gone.
    change.DestroyWindow();
    EXPECT_FALSE(IsWindow(pad));
}

TEST_F(PasswordPageTest, ThePromptGivesBackWhatWasTyped) {
    driver_.WhenDialogAppears(CEnterPassword::IDD, [](HWND dialog) {
        SetDlgItemTextW(dialog, 1467, reinterpret_cast<LPCWSTR>(u"mail-pw"));
        // OK is sent as a command so that the dialog's own OK handling runs and fetches the typed
        // text; EndDialog alone would close it with the password still empty.
        SendMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    CEnterPassword prompt;
    EXPECT_EQ(prompt.DoModal(), IDOK);
    EXPECT_TRUE(prompt.GetPassword() == u"mail-pw");
    driver_.WhenDialogAppears(CEnterPassword::IDD, IDCANCEL);
    CEnterPassword cancelled;
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
}

} // namespace

namespace {

// Does without the fixture, whose page is created in SetUp: here the language has to be set before
// the page exists, because the default name is filled in as the page is created.
TEST(PasswordPageNameTest, TheDefaultProfileNameIsOneBlankBetweenItsWords) {
    SetUpWorld world;
    platform::testing::TestDriver driver;
    tessaro::testing::PlainDialog host;
    ASSERT_TRUE(host.Create(118));
    struct Case {
        int language;
        const char* what;
    };
    for (const Case& c : {Case{9, "Arabic"}, Case{1, "English"}}) {
        SCOPED_TRACE(c.what);
        GetLocalization().SetLanguage(c.language);
        CCreatePassWord page(CCreatePassWord::WizardMode);
        ASSERT_TRUE(page.Create(CCreatePassWord::IDD, &host));
        const std::u16string name = CWnd::FromHandle(GetDlgItem(page.m_hWnd, 1018))->GetWindowText();
        EXPECT_FALSE(name.empty());
        // Two blanks in a row or one at the end would show that the words were joined with a blank
        // too many.
        EXPECT_EQ(name.find(u"  "), std::u16string::npos) << platform::Utf16ToUtf8(name);
        EXPECT_NE(name.back(), u' ');
        page.DestroyWindow();
    }
    // Sets English whichever case ran last, so that a reordered or longer list does not leave
    // another language behind for later tests.
    GetLocalization().SetLanguage(1);
    host.DestroyWindow();
}

} // namespace
