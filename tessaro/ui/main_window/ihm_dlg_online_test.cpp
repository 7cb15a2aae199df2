#include "tessaro/ui/main_window/ihm_dlg.h"
#include "tessaro/ui/main_window/test_support/main_window_fixture.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/html/page_fetch.h"
#include "tessaro/adaptors/browsers/browser_launch.h"
#include "tessaro/adaptors/browsers/browser_launch_facade.h"
#include "tessaro/app_services/option_tolvane.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/controller/test_module/fake_nubilo_script.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/trace_log.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/lists/gfx_out_bar_ctrl.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using main_window_test::MainWindowTest;

std::string BytesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> LinesOf(const fs::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}


// The stored online account of a case.
struct StoredAccount {
    std::u16string login;
    std::u16string password;
    bool manualStart = true;
    int provider = 2;
};

class OnlineItemsTest : public MainWindowTest {
protected:
    OnlineItemsTest() {
        application_.SetProgramFolder(platform::ToWindowsPath(fs::path(FAKE_NUBILO_FOLDER)));
        SetUpdateOnlineProviderForTests(2);
        onlineFolder_ = profile_->GetOnlineDataPath();
        // The browser is a script that writes down the address it was given.
        const fs::path browser = root_.path() / "browser.sh";
        std::ofstream(browser) << "#!/bin/sh\necho \"$1\" >> '" << opened_.string() << "'\n";
        fs::permissions(browser, fs::perms::owner_all);
        SetBrowserProgram(u"iexplore.exe", browser);
        WaitForBrowsersForTests(true);
        CDefaultBrowser::GetBrowser(u"", u"");
        // The update service names no home page unless a test says otherwise: the local page.
        CIHMDlg::SetHomePageQuery([queries = homeQueries_](std::u16string&) {
            ++*queries;
            return 1;
        });
        // What the backup saves: one folder of the test's.
        fs::create_directories(root_.path() / "docs");
        fs::create_directories(platform::ToLinuxPath(onlineFolder_));
        COptionTolvane options;
        EXPECT_EQ(options.Open(onlineFolder_ + u"\\onlineoptions.kro"), OPTION_OK);
        options.SetOptionEncrypted(u"OPT0", 1);
        options.SetOptionEncrypted(u"OPT1", platform::ToWindowsPath(root_.path() / "docs"));
        options.SetOption(u"ALL", 1);
        EXPECT_EQ(options.Close(OptionCloseAfterSaving), OPTION_OK);
    }
    ~OnlineItemsTest() override {
        gActionManager = nullptr;
        CDefaultBrowser::ClearBrowsers();
        WaitForBrowsersForTests(false);
        SetBrowserProgram(u"iexplore.exe", {});
        SetUpdateOnlineProviderForTests(std::nullopt);
        platform::SetPageTrustedCertificatesFile({});
    }

    // The controller of the case over the profile's online settings, the account
    // stored (none without a login), the provider's migration settled.
    std::unique_ptr<ActionManager> Controller(const std::optional<StoredAccount>& account) {
        auto controller = std::make_unique<ActionManager>();
        controller->SetOnlineSettingsFolder(onlineFolder_);
        if (account) {
            EXPECT_FALSE(controller->WriteOnlineSettings(account->login, account->password, true,
                                                         account->manualStart, account->provider));
        }
        controller->KessaroMigration();
        EXPECT_FALSE(controller->IsKessaroMigrationPending());
        gActionManager = controller.get();
        return controller;
    }

    StoredAccount Stored() {
        StoredAccount account;
        bool configured = false;
        account.provider = -1;
        EXPECT_FALSE(gActionManager->ReadOnlineSettings(account.login, account.password, configured,
                                                        account.manualStart, account.provider));
        return account;
    }

    fs::path SettingsFile() const { return platform::ToLinuxPath(onlineFolder_ + u"\\settings.kro"); }

    // A click on the bar's item of that value, as the user makes it.
    bool ClickBarItem(CIHMDlg& dialog, DWORD value) {
        CGfxOutBarCtrl& bar = dialog.Bar();
        for (int index = 0; index < bar.ItemCount(); ++index) {
            if (bar.ItemValue(index) != value)
                continue;
            const RECT hit = bar.GetHitRect(index);
            const LPARAM centre = MAKELPARAM((hit.left + hit.right) / 2, (hit.top + hit.bottom) / 2);
            if (!IsWindowVisible(bar.GetSafeHwnd()) || hit.bottom <= hit.top)
                return false;
            // Both at once: the bar follows the press in a loop of its own until the release.
            PostMessageW(bar.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, centre);
            PostMessageW(bar.GetSafeHwnd(), WM_LBUTTONUP, 0, centre);
            driver_.RunUntilIdle();
            return true;
        }
        return false;
    }

    std::vector<DWORD> BarValues(CIHMDlg& dialog) {
        std::vector<DWORD> values;
        for (int index = 0; index < dialog.Bar().ItemCount(); ++index)
            values.push_back(dialog.Bar().ItemValue(index));
        return values;
    }

    // Until the stand-in plug-in was asked for a backup, within a bound.
    bool BackupAsked() {
        return RunUntil([&] { return !plugin_.LinesStartingWith("backup ").empty(); });
    }

    FakeNubiloScript plugin_{FAKE_NUBILO_FOLDER};
    std::u16string onlineFolder_;
    fs::path opened_ = root_.path() / "opened.txt";
    std::shared_ptr<std::atomic<int>> homeQueries_ = std::make_shared<std::atomic<int>>(0);
};

// Takes an exit as the program does: from then on it is on its way out.
class ExitingApplication : public main_window_test::DriveApplication {
public:
    int RequestExit() override {
        cState = 1;
        return 0;
    }
};

const std::vector<DWORD> LoggedInBarValues = {1002, 1004, 1003, 1005};

TEST_F(OnlineItemsTest, EachOnlineItemOfTheBarDoesItsOwnWhileTheHomePageShows) {
    struct Case {
        const char* name;
        bool account;
        DWORD clicked;
        DWORD changedTo; // the item's value changed to this before the click (0: kept)
        std::vector<std::string> opened;
        std::vector<int> dialogs;
        bool backup;
        bool passwordKept;
        std::vector<DWORD> itemsAfter;
    };
    const std::string search = "https://127.0.0.1:9/search";
    const std::string account = "https://127.0.0.1:9/account";
    const Case cases[] = {
        {"create account", false, 1001, 0, {}, {}, false, true, {1001}},
        {"change password: the account page, then logged off", true, 1002, 0, {account}, {}, false, false, {1001}},
        {"online settings", true, 1003, 0, {}, {565}, false, true, LoggedInBarValues},
        {"go online: the search page", true, 1004, 0, {search}, {}, false, true, LoggedInBarValues},
        {"backup online", true, 1005, 0, {}, {}, true, true, LoggedInBarValues},
        {"a value of no item of its own: the search page", true, 1004, 1010, {search}, {}, false, true,
         {1002, 1010, 1003, 1005}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plugin_.reset();
        plugin_.setWebPage(0, search.c_str());
        plugin_.setWebPage(1, account.c_str());
        // The plug-in's account dialog is cancelled.
        plugin_.set("account", 2);
        fs::remove(opened_);
        fs::remove(SettingsFile());
        std::optional<StoredAccount> stored;
        if (c.account)
            stored = StoredAccount{u"me@example.org", u"pw-1", true, 2};
        auto controller = Controller(stored);
        {
            CIHMDlg dialog;
            ASSERT_TRUE(dialog.Create(MainWindowTemplate));
            dialog.ShowWindow(SW_SHOW);
            driver_.RunUntilIdle();
            const std::string before = BytesOf(SettingsFile());
            ASSERT_EQ(dialog.Display(), DisplayHomePage);
            EXPECT_EQ(BarValues(dialog), c.account ? LoggedInBarValues : std::vector<DWORD>{1001});
            if (c.changedTo != 0)
                dialog.Bar().ChangeItemValue(1, c.changedTo);
            const int queries = *homeQueries_;
            const std::size_t shown = driver_.DialogsShown().size();
            for (int id : c.dialogs)
                driver_.WhenDialogAppears(id, [](HWND shown) { PostMessageW(shown, WM_COMMAND, IDCANCEL, 0); });
            ASSERT_TRUE(ClickBarItem(dialog, c.changedTo != 0 ? c.changedTo : c.clicked));
            EXPECT_EQ(LinesOf(opened_), c.opened);
            EXPECT_EQ(std::vector<int>(driver_.DialogsShown().begin() + static_cast<long>(shown),
                                       driver_.DialogsShown().end()),
                      c.dialogs);
            EXPECT_EQ(BarValues(dialog), c.itemsAfter);
            if (c.clicked == 1001) {
                EXPECT_EQ(plugin_.LinesStartingWith("create account").size(), 1u);
            }
            if (c.backup) {
                EXPECT_TRUE(BackupAsked());
                EXPECT_EQ(plugin_.LinesStartingWith("backup login=me@example.org").size(), 1u);
            } else {
                EXPECT_EQ(ActionManager::BackupThreadsAlive(), 0);
            }
            if (c.account) {
                const StoredAccount after = Stored();
                EXPECT_TRUE(after.login == u"me@example.org");
                EXPECT_TRUE(after.password == (c.passwordKept ? u"pw-1" : u""));
                EXPECT_TRUE(after.manualStart);
                EXPECT_EQ(after.provider, 2);
            } else {
                EXPECT_EQ(BytesOf(SettingsFile()), before) << "nothing written";
            }
            if (!c.passwordKept) {
                // Logged off: the home page is asked for again.
                EXPECT_TRUE(RunUntil([&] { return *homeQueries_ > queries; }));
                EXPECT_EQ(dialog.MainMenu().GetMenuState(32865, MF_BYCOMMAND) & MF_GRAYED,
                          static_cast<UINT>(MF_GRAYED));
            }
            dialog.DestroyWindow();
        }
        driver_.RunUntilIdle();
        gActionManager = nullptr;
    }
}

TEST_F(OnlineItemsTest, AnAccountCreatedIsStoredThenItsOptionsAskedUnderADisabledWindowAndOkStartsTheBackup) {
    const fs::path trace = root_.path() / "trace";
    fs::create_directories(trace);
    TraceCreate((trace / "tessaro.log").u16string());
    TraceSetLevel(100);
    for (const int answer : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(answer == IDOK ? "options confirmed" : "options cancelled");
        plugin_.reset();
        // The backup, once asked, waits in the plug-in until the controller ends.
        plugin_.set("block", 1);
        fs::remove(SettingsFile());
        // A login stored without password: the account dialog starts with it.
        auto controller = Controller(StoredAccount{u"old@example.org", u"", false, 0});
        {
            CIHMDlg dialog;
            ASSERT_TRUE(dialog.Create(MainWindowTemplate));
            ASSERT_EQ(BarValues(dialog), std::vector<DWORD>{1001});
            bool disabledMeanwhile = false;
            bool loggedInMeanwhile = false;
            driver_.WhenDialogAppears(565, [&](HWND options) {
                disabledMeanwhile = !IsWindowEnabled(dialog.GetSafeHwnd());
                loggedInMeanwhile = BarValues(dialog) == LoggedInBarValues;
                // The account is stored before its options are asked.
                loggedInMeanwhile = loggedInMeanwhile && Stored().password == u"s3cret-pw";
                PostMessageW(options, WM_COMMAND, answer, 0);
            });
            dialog.OnOnlineCreateAccount();
            EXPECT_EQ(plugin_.LinesStartingWith("create account login=old@example.org").size(), 1u);
            EXPECT_TRUE(disabledMeanwhile);
            EXPECT_TRUE(loggedInMeanwhile);
            EXPECT_TRUE(IsWindowEnabled(dialog.GetSafeHwnd()));
            EXPECT_TRUE(driver_.UnexpectedDialogs().empty());
            const StoredAccount stored = Stored();
            EXPECT_TRUE(stored.login == u"newuser");
            EXPECT_TRUE(stored.password == u"s3cret-pw");
            EXPECT_FALSE(stored.manualStart) << "the stored choice is kept";
            EXPECT_EQ(ActionManager::BackupThreadsAlive(), answer == IDOK ? 1 : 0);
            if (answer == IDOK) {
                EXPECT_TRUE(BackupAsked());
            }
            dialog.DestroyWindow();
        }
        driver_.RunUntilIdle();
        gActionManager = nullptr;
        controller.reset();
        EXPECT_EQ(plugin_.LinesStartingWith("backup login=newuser").size(), answer == IDOK ? 1u : 0u);
    }
    TraceDestroy();
    std::string traced;
    for (const auto& entry : fs::directory_iterator(trace))
        traced += BytesOf(entry.path());
    EXPECT_NE(traced.find("OnOnlineCreateAccount"), std::string::npos);
    EXPECT_EQ(traced.find("s3cret-pw"), std::string::npos);
}

TEST_F(OnlineItemsTest, WithoutThePlugInOrItsExportsTheAccountAndPageDoNothing) {
    struct Case {
        const char* name;
        fs::path programFolder;
        int accountAnswer; // the stand-in's answer to its account dialog
        int started;       // the stand-in's answer to its start
        bool message;      // 4457 shown, the online folder emptied
        bool blank = false; // an OK that fills in nothing
    };
    for (const Case& c : {Case{"the dialog cancelled", FAKE_NUBILO_FOLDER, 2, 1, false},
                          Case{"an OK without login or password", FAKE_NUBILO_FOLDER, 1, 1, false, true},
                          Case{"a plug-in without the two exports", FAKE_NUBILO_BARE_FOLDER, 1, 1, false},
                          Case{"a plug-in that fails to start", FAKE_NUBILO_FOLDER, 1, 0, true}}) {
        SCOPED_TRACE(c.name);
        application_.SetProgramFolder(platform::ToWindowsPath(c.programFolder));
        plugin_.reset();
        plugin_.set("account", c.accountAnswer);
        plugin_.set("init", c.started);
        plugin_.set("account_blank", c.blank ? 1 : 0);
        fs::remove(SettingsFile());
        auto controller = Controller(StoredAccount{u"old@example.org", u"", true, 2});
        {
            CIHMDlg dialog;
            ASSERT_TRUE(dialog.Create(MainWindowTemplate));
            const std::string before = BytesOf(SettingsFile());
            ASSERT_EQ(BarValues(dialog), std::vector<DWORD>{1001});
            if (c.message)
                driver_.WhenDialogAppears(MessageBoxTemplate, IDOK);
            const std::size_t shown = driver_.DialogsShown().size();
            dialog.OnOnlineCreateAccount();
            EXPECT_EQ(std::vector<int>(driver_.DialogsShown().begin() + static_cast<long>(shown),
                                       driver_.DialogsShown().end()),
                      c.message ? std::vector<int>{MessageBoxTemplate} : std::vector<int>{});
            EXPECT_EQ(BytesOf(SettingsFile()), before);
            EXPECT_EQ(BarValues(dialog), c.message ? std::vector<DWORD>{} : std::vector<DWORD>{1001});
            if (c.programFolder == FAKE_NUBILO_BARE_FOLDER || c.message) {
                EXPECT_TRUE(dialog.GetKessaroWebPage(0).empty());
            }
            dialog.DestroyWindow();
        }
        driver_.RunUntilIdle();
        gActionManager = nullptr;
    }
    EXPECT_EQ(plugin_.LinesStartingWith("backup").size(), 0u);
}

// A window whose every message lets the stand-in plug-in's held backup go.
void (*gReleaseHeldBackup)() = nullptr;
LRESULT CALLBACK ReleasingWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP + 7 && gReleaseHeldBackup != nullptr)
        gReleaseHeldBackup();
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(OnlineItemsTest, ABarClickTakenWhileTheRunningBackupIsCancelledStartsNoSecondCreation) {
    // No password yet: the bar offers the account creation.
    auto controller = Controller(StoredAccount{u"me@example.org", u"", false, 2});
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    ASSERT_EQ(BarValues(dialog), std::vector<DWORD>{1001});
    // A backup runs meanwhile and holds on through a cancel until let go.
    ASSERT_FALSE(controller->WriteOnlineSettings(u"me@example.org", u"pw-1", true, false, 2));
    plugin_.set("block", 1);
    plugin_.set("ignore_cancel", 1);
    plugin_.set("account", 2);
    controller->StartBackupOnlineThread();
    ASSERT_TRUE(BackupAsked());
    WNDCLASSW kind{};
    kind.lpfnWndProc = ReleasingWindowProc;
    kind.lpszClassName = reinterpret_cast<LPCWSTR>(u"OnlineTestReleaser");
    RegisterClassW(&kind);
    HWND releaser = CreateWindowExW(0, kind.lpszClassName, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(releaser, nullptr);
    gReleaseHeldBackup = plugin_.release;
    // While the creation waits for the cancelled backup, the user clicks the item again, then the backup ends.
    PostMessageW(dialog.GetSafeHwnd(), WM_OUTBAR_NOTIFY, OutbarItemClicked, 0);
    PostMessageW(releaser, WM_APP + 7, 0, 0);
    dialog.OnOnlineCreateAccount();
    EXPECT_EQ(plugin_.LinesStartingWith("create account").size(), 1u);
    driver_.RunUntilIdle();
    EXPECT_EQ(plugin_.LinesStartingWith("create account").size(), 1u);
    // The mark goes with the creation: the next click makes one.
    dialog.OnOnlineCreateAccount();
    EXPECT_EQ(plugin_.LinesStartingWith("create account").size(), 2u);
    gReleaseHeldBackup = nullptr;
    DestroyWindow(releaser);
    dialog.DestroyWindow();
    gActionManager = nullptr;
}

// An exit (another thread's, or the data drive gone) taken by the creation's wait for
// the cancelled backup: the plug-in is neither ended under the creation nor asked for
// an account once the program is on its way out; the window ends after the creation.
TEST_F(OnlineItemsTest, AnExitTakenWhileTheCreationWaitsForTheCancelledBackupEndsTheWindowAfterItAskingNoAccount) {
    ExitingApplication application;
    application.SetProgramFolder(platform::ToWindowsPath(fs::path(FAKE_NUBILO_FOLDER)));
    SetApplication(&application);
    auto controller = Controller(StoredAccount{u"me@example.org", u"", false, 2});
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    ASSERT_EQ(BarValues(dialog), std::vector<DWORD>{1001});
    ASSERT_FALSE(controller->WriteOnlineSettings(u"me@example.org", u"pw-1", true, false, 2));
    plugin_.set("block", 1);
    plugin_.set("ignore_cancel", 1);
    controller->StartBackupOnlineThread();
    ASSERT_TRUE(BackupAsked());
    WNDCLASSW kind{};
    kind.lpfnWndProc = ReleasingWindowProc;
    kind.lpszClassName = reinterpret_cast<LPCWSTR>(u"OnlineTestExitReleaser");
    RegisterClassW(&kind);
    HWND releaser = CreateWindowExW(0, kind.lpszClassName, nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(releaser, nullptr);
    gReleaseHeldBackup = plugin_.release;
    PostMessageW(dialog.GetSafeHwnd(), WM_MAINWINDOW_EXIT, 0, 0);
    PostMessageW(releaser, WM_APP + 7, 0, 0);
    dialog.OnOnlineCreateAccount();
    EXPECT_TRUE(plugin_.LinesStartingWith("create account").empty());
    EXPECT_TRUE(plugin_.LinesStartingWith("terminate").empty()) << "the plug-in ended under the creation";
    EXPECT_EQ(application.GetState(), 0);
    driver_.RunUntilIdle();
    EXPECT_EQ(plugin_.LinesStartingWith("terminate").size(), 1u);
    EXPECT_EQ(application.GetState(), 1);
    EXPECT_TRUE(plugin_.LinesStartingWith("create account").empty());
    EXPECT_FALSE(manager_.cExitPending);
    gReleaseHeldBackup = nullptr;
    DestroyWindow(releaser);
    dialog.DestroyWindow();
    gActionManager = nullptr;
    controller.reset();
    SetApplication(&application_);
}

WindowsManager* gExitingManager = nullptr;
FakeNubiloScript* gDialogScript = nullptr;
bool gEndedUnderDialog = false;

// The plug-in's account and migration dialogs are modal: they run the window's messages,
// an exit among them (another thread's, or the data drive gone). The plug-in is not ended
// under its own dialog, and the program, on its way out, asks it for no account after.
TEST_F(OnlineItemsTest, AnExitTakenByThePlugInsModalDialogEndsThePlugInOnlyAfterTheDialog) {
    struct Case {
        const char* name;
        bool migration; // the home page's migration dialog, else the account dialog
        const char* dialogLine;
    };
    for (const Case& c : {Case{"the account dialog", false, "create account"},
                          Case{"the migration dialog", true, "migrate"}}) {
        SCOPED_TRACE(c.name);
        ExitingApplication application;
        application.SetProgramFolder(platform::ToWindowsPath(fs::path(FAKE_NUBILO_FOLDER)));
        SetApplication(&application);
        plugin_.reset();
        // The exit arrives while the dialog shows.
        gExitingManager = &manager_;
        gDialogScript = &plugin_;
        gEndedUnderDialog = false;
        plugin_.setModalPump([] {
            std::thread([] { gExitingManager->ExitMainWindow(); }).join();
            PumpMessages();
            gEndedUnderDialog = !gDialogScript->LinesStartingWith("terminate").empty();
        });
        // The account of the old provider is to be set up again.
        plugin_.set("migrate", 6);
        fs::remove(SettingsFile());
        ActionManager controller;
        controller.SetOnlineSettingsFolder(onlineFolder_);
        ASSERT_FALSE(controller.WriteOnlineSettings(u"me@example.org", u"", true, false, c.migration ? 1 : 2));
        if (!c.migration)
            controller.KessaroMigration();
        gActionManager = &controller;
        {
            const std::size_t shown = driver_.DialogsShown().size();
            CIHMDlg dialog;
            // The window opens on the home page, which settles the migration first.
            ASSERT_TRUE(dialog.Create(MainWindowTemplate));
            if (!c.migration)
                dialog.OnOnlineCreateAccount();
            EXPECT_EQ(plugin_.LinesStartingWith(c.dialogLine).size(), 1u);
            EXPECT_FALSE(gEndedUnderDialog) << "the plug-in ended under its dialog";
            // No account asked for after the migration, no options asked after the account.
            EXPECT_EQ(plugin_.LinesStartingWith("create account").size(), c.migration ? 0u : 1u);
            EXPECT_EQ(driver_.DialogsShown().size(), shown);
            driver_.RunUntilIdle();
            EXPECT_EQ(plugin_.LinesStartingWith("terminate").size(), 1u);
            EXPECT_EQ(application.GetState(), 1);
            EXPECT_FALSE(manager_.cExitPending);
            dialog.DestroyWindow();
        }
        driver_.RunUntilIdle();
        gExitingManager = nullptr;
        gDialogScript = nullptr;
        gActionManager = nullptr;
        SetApplication(&application_);
    }
}

TEST_F(OnlineItemsTest, TheOnlineSettingsCancelledStartNoBackupAndConfirmedSetTheAutomaticStartMark) {
    struct Case {
        const char* name;
        int answer;
        bool manualStart;
        bool backup;
        UINT mark;
        bool exiting = false; // the program asked to end while the dialog shows
    };
    for (const Case& c : {Case{"cancelled", IDCANCEL, false, false, 0},
                          Case{"confirmed, starting by itself", IDOK, false, true, MF_CHECKED},
                          Case{"confirmed, started on request", IDOK, true, true, 0},
                          Case{"confirmed as the program ends", IDOK, false, false, MF_CHECKED, true}}) {
        SCOPED_TRACE(c.name);
        ExitingApplication application;
        application.SetProgramFolder(platform::ToWindowsPath(fs::path(FAKE_NUBILO_FOLDER)));
        SetApplication(&application);
        plugin_.reset();
        plugin_.set("block", 1);
        fs::remove(SettingsFile());
        auto controller = Controller(StoredAccount{u"me@example.org", u"pw-1", c.manualStart, 2});
        {
            CIHMDlg dialog;
            ASSERT_TRUE(dialog.Create(MainWindowTemplate));
            // The opposite mark first: the confirmed dialog sets it from the settings.
            dialog.MainMenu().CheckMenuItem(32853, MF_BYCOMMAND | (c.mark == 0 ? MF_CHECKED : MF_UNCHECKED));
            bool disabledMeanwhile = false;
            driver_.WhenDialogAppears(565, [&](HWND options) {
                disabledMeanwhile = !IsWindowEnabled(dialog.GetSafeHwnd());
                if (c.exiting)
                    application.RequestExit();
                PostMessageW(options, WM_COMMAND, c.answer, 0);
            });
            dialog.SendMessage(WM_COMMAND, 32865, 0);
            EXPECT_TRUE(disabledMeanwhile);
            EXPECT_TRUE(IsWindowEnabled(dialog.GetSafeHwnd()));
            // A thread started on request ends at once without one; one starting by itself waits in the plug-in.
            if (!c.backup || !c.manualStart) {
                EXPECT_EQ(ActionManager::BackupThreadsAlive(), c.backup ? 1 : 0);
            }
            if (c.answer == IDOK && !c.exiting) {
                EXPECT_EQ(dialog.MainMenu().GetMenuState(32853, MF_BYCOMMAND) & MF_CHECKED, c.mark);
            }
            if (c.backup && !c.manualStart) {
                EXPECT_TRUE(BackupAsked());
            }
            dialog.DestroyWindow();
        }
        driver_.RunUntilIdle();
        gActionManager = nullptr;
        controller.reset();
        EXPECT_EQ(plugin_.LinesStartingWith("backup").size(), c.backup && !c.manualStart ? 1u : 0u);
        SetApplication(&application_);
    }
}

TEST_F(OnlineItemsTest, TheAutomaticStartToggledTwiceLeavesTheSettingsFileAsItWas) {
    for (const bool manualStart : {false, true}) {
        SCOPED_TRACE(manualStart ? "started on request" : "starting by itself");
        fs::remove(SettingsFile());
        auto controller = Controller(StoredAccount{u"me@example.org", u"pw-1", !manualStart, 3});
        // The flag stored as a record of its own in either case.
        ASSERT_FALSE(controller->WriteOnlineSettings(u"me@example.org", u"pw-1", true, manualStart, 3));
        const std::string original = BytesOf(SettingsFile());
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        dialog.SendMessage(WM_COMMAND, 32853, 0);
        StoredAccount once = Stored();
        EXPECT_EQ(once.manualStart, !manualStart);
        EXPECT_TRUE(once.login == u"me@example.org");
        EXPECT_TRUE(once.password == u"pw-1");
        EXPECT_EQ(once.provider, 3);
        EXPECT_EQ(dialog.MainMenu().GetMenuState(32853, MF_BYCOMMAND) & MF_CHECKED,
                  static_cast<UINT>(!manualStart ? 0 : MF_CHECKED));
        const std::string toggled = BytesOf(SettingsFile());
        EXPECT_NE(toggled, original);
        EXPECT_EQ(toggled.size(), original.size()) << "only the flag's value changed";
        dialog.SendMessage(WM_COMMAND, 32853, 0);
        EXPECT_EQ(BytesOf(SettingsFile()), original);
        EXPECT_EQ(dialog.MainMenu().GetMenuState(32853, MF_BYCOMMAND) & MF_CHECKED,
                  static_cast<UINT>(manualStart ? 0 : MF_CHECKED));
        dialog.DestroyWindow();
        gActionManager = nullptr;
    }
    // Without settings the toggle writes nothing.
    fs::remove(SettingsFile());
    auto controller = Controller(std::nullopt);
    onlineFolder_.clear();
    controller->SetOnlineSettingsFolder(u"");
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    const UINT mark = dialog.MainMenu().GetMenuState(32853, MF_BYCOMMAND) & MF_CHECKED;
    dialog.SendMessage(WM_COMMAND, 32853, 0);
    EXPECT_EQ(dialog.MainMenu().GetMenuState(32853, MF_BYCOMMAND) & MF_CHECKED, mark);
    dialog.DestroyWindow();
}

TEST_F(OnlineItemsTest, CredentialsFoundWhenTheHomePageShowsBringTheLoggedInItems) {
    auto controller = Controller(std::nullopt);
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    ASSERT_EQ(BarValues(dialog), std::vector<DWORD>{1001});
    // A backup run elsewhere stored the account meanwhile.
    ASSERT_FALSE(controller->WriteOnlineSettings(u"me@example.org", u"pw-1", true, true, 2));
    dialog.OnMydocuments(1);
    dialog.OnHomePage();
    EXPECT_EQ(BarValues(dialog), LoggedInBarValues);
    EXPECT_EQ(dialog.MainMenu().GetMenuState(32865, MF_BYCOMMAND) & MF_GRAYED, 0u);
    dialog.DestroyWindow();
}

TEST_F(OnlineItemsTest, WithAnAccountTheHomePageIsThePlugInsHttpsPageLoadedOnce) {
    tvn::loopback::TestCertificates certificates(root_.path() / "certificates");
    tvn::loopback::HttpServer server(certificates.ServerFile());
    server.On("/search?token=t0ken", tvn::loopback::Answer("200 OK", "<html><title>Search</title></html>",
                                                           {"Content-Type: text/html"}));
    platform::SetPageTrustedCertificatesFile(certificates.AuthorityFile());
    const std::string address = "https://127.0.0.1:" + std::to_string(server.port()) + "/search?token=t0ken";
    const fs::path trace = root_.path() / "trace";
    fs::create_directories(trace);
    TraceCreate((trace / "tessaro.log").u16string());
    TraceSetLevel(100);
    struct Case {
        const char* name;
        fs::path programFolder;
        std::string page;
        bool account;
        std::u16string link; // empty: the local page
        bool loadedOnce;
    };
    const Case cases[] = {
        {"the plug-in's https page", FAKE_NUBILO_FOLDER, address, true, platform::Utf8ToUtf16(address), true},
        {"a plain http page is not shown", FAKE_NUBILO_FOLDER, "http://127.0.0.1:9/search", true, u"", false},
        {"a plug-in without the export", FAKE_NUBILO_BARE_FOLDER, address, true, u"", false},
        {"no account", FAKE_NUBILO_FOLDER, address, false, u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        application_.SetProgramFolder(platform::ToWindowsPath(c.programFolder));
        plugin_.reset();
        plugin_.setWebPage(0, c.page.c_str());
        fs::remove(SettingsFile());
        auto controller = Controller(c.account ? std::optional<StoredAccount>(StoredAccount{u"me@example.org", u"pw-1", true, 2})
                                               : std::nullopt);
        auto queries = std::make_shared<std::atomic<int>>(0);
        CIHMDlg::SetHomePageQuery([queries](std::u16string& page) {
            ++*queries;
            page = u"https://example.org/home";
            return 0;
        });
        {
            CIHMDlg dialog;
            ASSERT_TRUE(dialog.Create(MainWindowTemplate));
            ASSERT_TRUE(RunUntil([&] { return !dialog.HomePageLink().empty(); }));
            EXPECT_TRUE(dialog.HomePageLink() == (c.link.empty() ? CIHMDlg::GetLocalHomePage() : c.link));
            ASSERT_TRUE(RunUntil([&] { return dialog.HomePage().DocumentComplete(); }));
            if (!c.link.empty()) {
                EXPECT_TRUE(dialog.HomePage().GetLocationName() == u"Search");
            }
            // Another view, then the home page again: the account's page is not asked for again.
            ASSERT_TRUE(RunUntil([&] { return !dialog.HomePageWorkerRunning(); }));
            const int asked = *queries;
            dialog.OnMydocuments(1);
            dialog.OnHomePage();
            EXPECT_EQ(*queries > asked || dialog.HomePageWorkerRunning(), !c.loadedOnce);
            ASSERT_TRUE(RunUntil([&] { return !dialog.HomePageWorkerRunning(); }));
            driver_.RunUntilIdle();
            dialog.DestroyWindow();
        }
        driver_.RunUntilIdle();
        gActionManager = nullptr;
    }
    TraceDestroy();
    std::string traced;
    for (const auto& entry : fs::directory_iterator(trace))
        traced += BytesOf(entry.path());
    EXPECT_NE(traced.find("GetKessaroWebPage"), std::string::npos);
    EXPECT_EQ(traced.find("t0ken"), std::string::npos) << "the page's query stays out of the trace";
    EXPECT_EQ(traced.find("pw-1"), std::string::npos);
}

} // namespace

namespace {

// The account's page comes from the plug-in, which the backup thread may be starting
// (its login holds the plug-in's lock): the window keeps answering meanwhile, and
// shows the account's page once the plug-in gives it.
TEST_F(OnlineItemsTest, TheWindowAnswersWhileThePlugInThatGivesTheAccountsPageIsStillStarting) {
    plugin_.setWebPage(0, "https://account.example.org/home");
    // The backup starts by itself.
    auto controller = Controller(StoredAccount{u"me@example.org", u"pw-1", false, 2});
    CIHMDlg::SetHomePageQuery([](std::u16string& page) {
        page = u"https://example.org/home";
        return 0;
    });
    plugin_.set("block_init", 1);
    controller->StartBackupOnlineThread();
    plugin_.waitForInit();
    // Lets the plug-in go once the window has answered, or at the latest after a long while.
    std::atomic<bool> answered{false};
    std::atomic<bool> releasedLate{false};
    std::thread releaser([&] {
        const auto latest = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!answered && std::chrono::steady_clock::now() < latest)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        releasedLate = !answered;
        plugin_.release();
    });
    {
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        // Whatever the window takes meanwhile (the worker's answer among it), it takes at once.
        RunUntil([&] { return !dialog.HomePageWorkerRunning() || releasedLate; });
        driver_.RunUntilIdle();
        answered = true;
        releaser.join();
        EXPECT_FALSE(releasedLate) << "the window waited for the plug-in";
        ASSERT_TRUE(RunUntil([&] { return dialog.HomePageLink() == u"https://account.example.org/home"; }));
        ASSERT_TRUE(RunUntil([&] { return !dialog.HomePageWorkerRunning(); }));
        driver_.RunUntilIdle();
        dialog.DestroyWindow();
    }
    EXPECT_TRUE(BackupAsked());
    driver_.RunUntilIdle();
    gActionManager = nullptr;
    controller.reset();
}

TEST(OnlinePageAddressTest, TheTraceKeepsNoUserPartQueryOrFragment) {
    struct Case {
        std::u16string page;
        std::u16string traced;
    };
    for (const Case& c : {Case{u"https://files.example.org/search", u"https://files.example.org/search"},
                          Case{u"https://files.example.org/a?login=me&key=k", u"https://files.example.org/a?..."},
                          Case{u"https://me:secret@files.example.org/a#t", u"https://...@files.example.org/a?..."},
                          Case{u"https://me@files.example.org", u"https://...@files.example.org"},
                          Case{u"search/files?un=me", u"search/files?..."},
                          Case{u"", u""}}) {
        EXPECT_TRUE(CIHMDlg::TraceablePageAddress(c.page) == c.traced) << platform::Utf16ToUtf8(c.page);
    }
    for (const auto& [page, secure] : {std::pair<std::u16string, bool>{u"https://files.example.org/", true},
                                       {u"http://files.example.org/", false},
                                       {u"https://", false},
                                       {u"HTTPS://files.example.org/", false},
                                       {u"file:///etc/passwd", false}}) {
        EXPECT_EQ(CIHMDlg::IsSecurePageAddress(page), secure) << platform::Utf16ToUtf8(page);
    }
}

} // namespace

TEST_F(OnlineItemsTest, TheHomePageWaitsForTheProvidersMigrationAndAnAccountToSetUpAgainIsCreated) {
    struct Case {
        const char* name;
        bool plugIn;
        int migrateAnswer; // the stand-in's answer to its migration dialog
        bool homePage;
        bool created;
        std::vector<DWORD> items;
    };
    const Case cases[] = {
        {"no plug-in: never settled", false, 7, false, false, {1001}},
        {"the migration failed", true, 1, false, false, {1001}},
        {"migrated with a new password", true, 7, true, false, LoggedInBarValues},
        {"the account to set up again", true, 6, true, true, LoggedInBarValues},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        plugin_.reset();
        plugin_.set("migrate", c.migrateAnswer);
        plugin_.setText("new-pw");
        application_.SetProgramFolder(platform::ToWindowsPath(c.plugIn ? fs::path(FAKE_NUBILO_FOLDER) : root_.path()));
        // An account of the old provider: the update service proposes provider 2.
        fs::remove(SettingsFile());
        ActionManager controller;
        controller.SetOnlineSettingsFolder(onlineFolder_);
        ASSERT_FALSE(controller.WriteOnlineSettings(u"me@example.org", u"old-pw", true, false, 1));
        gActionManager = &controller;
        {
            CIHMDlg dialog;
            ASSERT_TRUE(dialog.Create(MainWindowTemplate));
            driver_.WhenDialogAppears(565, [](HWND options) { PostMessageW(options, WM_COMMAND, IDCANCEL, 0); });
            dialog.OnMydocuments(1);
            dialog.OnHomePage();
            EXPECT_EQ(dialog.Display() == DisplayHomePage, c.homePage);
            EXPECT_EQ(controller.IsKessaroMigrationPending(), !c.homePage);
            EXPECT_EQ(plugin_.LinesStartingWith("create account").size(), c.created ? 1u : 0u);
            if (c.homePage) {
                EXPECT_EQ(BarValues(dialog), c.items);
            }
            dialog.DestroyWindow();
        }
        driver_.RunUntilIdle();
        gActionManager = nullptr;
    }
}
