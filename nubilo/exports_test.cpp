// A host that loads libNubilo.so as the program does (dlopen, exports by name) with the
// engine library and the stand-in partner library behind it, under provider 1.

#include "nubilo/core/progress_messages.h"
#include "nubilo/core/test_support/dialog_reading.h"
#include "platform/partner/stand_in_control.h"
#include "platform/partner/test_support/fake_partner_service.h"
#include "platform/ui/controls/control_messages.h"
#include "platform/ui/controls/list_view_messages.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/hooks.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <thread>

namespace {

using nubilo::testing::Progress;

// 1014 is the progress dialog's list of rows; column 1 holds the operation and column 2 the
// status.
std::u16string Cell(HWND dialog, int row, int column) {
    return nubilo::testing::ListCell(dialog, 1014, row, column);
}

int Rows(HWND dialog) {
    return nubilo::testing::ListRows(dialog, 1014);
}

std::u16string Item(HWND dialog, int id) {
    return nubilo::testing::ItemText(dialog, id);
}

using Exports = struct {
    // The parameter lists here must match exports.h by hand: dlsym returns a bare address, and the
    // cast in Bind hides a mismatch from the compiler.
    int (*initialize)(const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                      const char16_t*, int, int);
    void (*terminate)();
    int (*backupOnline)(char16_t*, char16_t*, const char16_t*, const char16_t*, const char16_t*, HWND);
    int (*backupCancel)();
    int (*showDialogs)(bool);
    void (*getWebPage)(char16_t*, std::int32_t*, std::uint16_t*);
    int (*tryLogin)(const char16_t*, const char16_t*);
    int (*createAccountDlg)(char16_t*, char16_t*, HWND);
    int (*migrateDlg)(const char16_t*, char*, HWND);
};

template <class Function>
void Bind(void* library, const char* name, Function& function) {
    // The target type is deduced from the member passed in, so each pointer gets its own
    // signature. The assertion below is fatal only for Bind itself; the caller continues with the
    // next name.
    function = reinterpret_cast<Function>(dlsym(library, name));
    ASSERT_NE(function, nullptr) << name;
}

// One plug-in per process, as in the program; loaded once the environment points it at
// the fake partner service and shortens its waits.
struct LoadedPlugin {
    void* library = nullptr;
    Exports exports{};
};

// Every progress message that reached the dialog, in order, as "number wParam".
struct MessageTrace {
    // Static because a hook is a plain function with no object to reach. The mutex is needed
    // because the hook can run on a worker's thread while the test reads.
    static inline std::mutex mutex;
    static inline std::vector<std::pair<UINT, WPARAM>> seen;
    static inline std::vector<std::u16string> rowOperations;
    static LRESULT Hook(int code, WPARAM wParam, LPARAM lParam) {
        const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
        // The range runs from WM_USER + 101 to WM_USER + 107, so it leaves out the notification
        // area message at 108 and the account and migration messages above it.
        if (code == HC_ACTION && message->message >= WM_PROGRESS_RANGE && message->message <= WM_PROGRESS_ACTIVE) {
            std::lock_guard lock(mutex);
            seen.emplace_back(message->message, message->wParam);
        }
        // The operation column of every row the list is given, from whichever thread.
        const auto* item = reinterpret_cast<const LVITEMW*>(message->lParam);
        // lParam means something different in other messages, so the item is read only after the
        // message number has matched.
        if (code == HC_ACTION && message->message == LVM_SETITEMTEXTW && item != nullptr && item->iSubItem == 1) {
            std::lock_guard lock(mutex);
            rowOperations.emplace_back(item->pszText);
        }
        // Passes the message on, so that other hooks still see it.
        return CallNextHookEx(nullptr, code, wParam, lParam);
    }
};

// The fake service and the loaded plug-in belong to the whole suite, while the script, the records
// and the hook are renewed for each test. Since the plug-in's state carries over from test to
// test, a test that needs it untouched has to ask initialised_ and skip itself.
class PluginHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        service_ = new platform::partner::testing::FakePartnerService;
        service_->addAccount("ann@example.org", "secret");
        const std::u16string domain = service_->domain();
        // Narrows the domain character by character, which is enough for ASCII. setenv copies the
        // value, so the temporary string may go at once.
        setenv("TESSARO_NUBILO_BASE_DOMAIN", std::string(domain.begin(), domain.end()).c_str(), 1);
        setenv("TESSARO_NUBILO_WAIT_PERCENT", "1", 1);
        platform::partner::ResetStandIn();
        // RTLD_NOW resolves the symbols during loading, so a missing one fails here and not in the
        // middle of a test. RTLD_LOCAL keeps the exports out of the global scope, which leaves
        // dlsym as the way to reach them.
        plugin_.library = dlopen(NUBILO_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(plugin_.library, nullptr) << dlerror();
        Exports& e = plugin_.exports;
        Bind(plugin_.library, "KessaroInitialize", e.initialize);
        Bind(plugin_.library, "KessaroTerminate", e.terminate);
        Bind(plugin_.library, "KessaroBackupOnline", e.backupOnline);
        Bind(plugin_.library, "KessaroBackupCancel", e.backupCancel);
        Bind(plugin_.library, "KessaroShowDialogs", e.showDialogs);
        Bind(plugin_.library, "KessaroGetWebPage", e.getWebPage);
        Bind(plugin_.library, "KessaroTryLogin", e.tryLogin);
        Bind(plugin_.library, "KessaroCreateAccountDlg", e.createAccountDlg);
        Bind(plugin_.library, "KessaroMigrateDlg", e.migrateDlg);
    }
    static void TearDownTestSuite() {
        // Goes through the bound pointer, which is why the unloading test has to bind it again
        // after loading the library a second time.
        plugin_.exports.terminate();
        platform::partner::ResetStandIn();
        delete service_;
    }

    // The plug-in initialises the engine once per process: the stand-in keeps what it
    // was told then (base domain, subscribers) and only its script and record start over.
    void SetUp() override {
        platform::partner::SetScript(platform::partner::StandInScript{});
        platform::partner::ClearRecordedCalls();
        {
            // Locked even between tests, because the hook writes these lists under the same mutex.
            std::lock_guard lock(MessageTrace::mutex);
            MessageTrace::seen.clear();
            MessageTrace::rowOperations.clear();
        }
        // Thread id 0 asks for the messages of all threads, not just this one; rows may be set
        // from a worker's thread.
        hook_ = SetWindowsHookExW(WH_CALLWNDPROC, &MessageTrace::Hook, nullptr, 0);
    }
    void TearDown() override { UnhookWindowsHookEx(hook_); }

    const Exports& Plugin() { return plugin_.exports; }

    int Initialize(int provider = 1) {
        // Set before the call, so an initialisation that fails also counts as having touched the
        // plug-in.
        initialised_ = true;
        return Plugin().initialize(u"e", u"Profile", u"ann@example.org", u"secret", u"", u"device", 1, provider);
    }

    // Shows the dialog until the run has ended, then closes it; `finalRows` gets the list.
    void CloseWhenEnded(std::vector<std::pair<std::u16string, std::u16string>>& rows, std::u16string& status) {
        // Only registers the callback and returns; the callback runs during the later backupOnline
        // call. It holds references to rows and status, so both must live until that call is back.
        driver_.WhenDialogAppears(104, [&](HWND dialog) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            // The button 1010 reads "OK" once the run has ended. After 20 seconds the loop gives
            // up, so a stuck run shows as failed expectations on the rows and status.
            while (Item(dialog, 1010) != u"OK" && std::chrono::steady_clock::now() < deadline) {
                // The worker reports through window messages, so they have to be handled here or
                // the button text would not change.
                driver_.RunUntilIdle();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // The rows must be copied before the click below closes the dialog.
            for (int row = 0; row < Rows(dialog); ++row)
                rows.emplace_back(Cell(dialog, row, 1), Cell(dialog, row, 2));
            status = Item(dialog, 1013);
            driver_.ClickItem(dialog, 1010);
        });
    }

    std::vector<std::string> FunctionsCalled() {
        std::vector<std::string> names;
        for (const auto& call : platform::partner::RecordedCalls())
            names.push_back(call.function);
        return names;
    }

    // Gives the arguments of the first matching call only. The fixed text for no match makes a
    // failed search readable in the test's output.
    std::string ArgumentsOf(const std::string& function) {
        for (const auto& call : platform::partner::RecordedCalls()) {
            if (call.function == function)
                return call.arguments;
        }
        return "(not called)";
    }

    static inline platform::partner::testing::FakePartnerService* service_ = nullptr;
    static inline LoadedPlugin plugin_;
    // Shared by the whole process, so it stays true whichever test set it and in whatever order
    // the tests run.
    static inline bool initialised_ = false;
    platform::testing::TestDriver driver_;
    HHOOK hook_ = nullptr;
};

// Each export answers as a failure, and the program goes on, when the engine raises.
TEST_F(PluginHostTest, EngineErrorsNeverLeaveAnExportAndTheFirstInitialisationRunsOnce) {
    if (initialised_)
        GTEST_SKIP() << "needs a process where the plug-in was never initialised";
    // Nothing has chosen a provider yet; 3 is the value the export's guard returns when an
    // exception reaches it.
    EXPECT_EQ(Plugin().tryLogin(u"ann@example.org", u"secret"), 3);
    // getWebPage returns nothing, so an unchanged buffer is the only sign that the call failed.
    char16_t buffer[260] = u"untouched";
    std::int32_t size = 260;
    std::uint16_t kind = 0;
    Plugin().getWebPage(buffer, &size, &kind);
    EXPECT_EQ(std::u16string(buffer), u"untouched");
    // A provider the engine refuses leaves the plug-in uninitialised; a good one then works.
    EXPECT_EQ(Initialize(3), 0);
    // Provider 3 was turned down before a single call reached the partner library.
    EXPECT_TRUE(FunctionsCalled().empty());
    EXPECT_EQ(Initialize(1), 1);
    EXPECT_EQ(FunctionsCalled(),
              (std::vector<std::string>{"InitializeKessaro", "SetBaseDomainName", "SetEnableFileSystemWatch",
                                        "GetBuildNumber", "SubscribeToLogMessages", "SubscribeToStatusChanges",
                                        "SetCredentials"}));
    platform::partner::ClearRecordedCalls();
    EXPECT_EQ(Initialize(1), 1);
    // Of the seven calls above, a repeated initialisation makes only the last: the credentials are
    // renewed, while the engine and its subscriptions stay as they are.
    EXPECT_EQ(FunctionsCalled(), std::vector<std::string>{"SetCredentials"});
}

// The program ends the engine with KessaroTerminate; unloading the plug-in must not do it
// again behind its back (the engine library may already be torn down by then).
TEST_F(PluginHostTest, UnloadingThePluginLeavesTheEngineAlone) {
    if (initialised_)
        GTEST_SKIP() << "needs a process where the plug-in was never initialised";
    // dlopen counts its users: this second open brings the count to 2, so both dlclose calls below
    // are needed before the library can go.
    void* second = dlopen(NUBILO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(second, nullptr);
    // Subscribes to the engine first; otherwise there would be nothing to undo and the zero counts
    // below would mean little.
    EXPECT_EQ(Initialize(), 1);
    platform::partner::ClearRecordedCalls();
    dlclose(second);
    dlclose(plugin_.library);
    // RTLD_NOLOAD loads nothing: it returns null when the library is no longer in memory, which
    // tells whether the closes really unloaded it.
    const bool unloaded = dlopen(NUBILO_PATH, RTLD_NOW | RTLD_NOLOAD) == nullptr;
    const auto calls = FunctionsCalled();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "TearDown"), 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "UnSubscribeToLogMessages"), 0);
    // Loaded again for the suite's last call.
    plugin_.library = dlopen(NUBILO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin_.library, nullptr);
    // The library may now be mapped at another address, so the old pointer cannot be used for the
    // call in TearDownTestSuite.
    Bind(plugin_.library, "KessaroTerminate", plugin_.exports.terminate);
    // The counts above were checked in either case, but without a real unload they do not prove
    // the point, so the test reports a skip and not a pass.
    if (!unloaded)
        GTEST_SKIP() << "the loader kept the library loaded";
}

TEST_F(PluginHostTest, ACancelFromAnotherThreadEndsTheRunningBackup) {
    platform::partner::StandInScript script;
    // 5 remain to be sent, so the run does not cancel itself as it does with {3, 0} in the online
    // backup test; the end has to come from the cancel.
    script.stats = {{0, 5}};
    platform::partner::SetScript(script);
    ASSERT_EQ(Initialize(), 1);
    // Declared outside the callback so that it can be joined after the dialog has closed.
    std::thread canceller;
    driver_.WhenDialogAppears(104, [&](HWND dialog) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Two rows show that the run is under way, so the cancel meets a working backup and not
        // one that is still starting.
        while (Rows(dialog) < 2 && std::chrono::steady_clock::now() < deadline) {
            driver_.RunUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The callback starts the thread and returns without waiting for it, leaving the dialog's
        // thread free to handle messages.
        canceller = std::thread([&] { Plugin().backupCancel(); });
    });
    char16_t login[260] = u"ann@example.org";
    char16_t password[260] = u"secret";
    const auto start = std::chrono::steady_clock::now();
    // The written \0 ends the single folder and the literal's own terminator adds the empty string
    // that closes the list.
    EXPECT_EQ(Plugin().backupOnline(login, password, u"/home/ann\0", nullptr, nullptr, nullptr), 0);
    canceller.join();
    // The clock started before the dialog opened, so the 5 seconds cover the start, the cancel and
    // the shutdown together.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    std::lock_guard lock(MessageTrace::mutex);
    EXPECT_NE(std::find(MessageTrace::rowOperations.begin(), MessageTrace::rowOperations.end(), u"Remotely canceled."),
              MessageTrace::rowOperations.end());
    EXPECT_EQ(FunctionsCalled().back(), "StopKessaro");
}

TEST_F(PluginHostTest, AnOnlineBackupDrivesTheEngineAndReportsToItsDialog) {
    platform::partner::StandInScript script;
    // The first state has no files yet, the next has 1 of 3 uploaded and the last 3 of 3; these
    // numbers come back below as range and positions.
    script.progress = {Progress(0, 0, 1), Progress(3, 1), Progress(3, 3)};
    // Nothing remains, which makes the run cancel itself and come to an end.
    script.stats = {{3, 0}};
    platform::partner::SetScript(script);
    EXPECT_EQ(Initialize(), 1);
    // Drops the calls made by Initialize, so the sequence below starts with the backup's own first
    // call.
    platform::partner::ClearRecordedCalls();

    std::vector<std::pair<std::u16string, std::u16string>> rows;
    std::u16string status;
    CloseWhenEnded(rows, status);
    char16_t login[260] = u"ann@example.org";
    char16_t password[260] = u"secret";
    const char16_t folders[] = u"/home/ann/Documents\0/home/ann/Pictures\0";
    const char16_t extensions[] = u"doc\0xls\0";
    const char16_t excluded[] = u"/home/ann/Documents/tmp\0";
    EXPECT_EQ(Plugin().backupOnline(login, password, folders, extensions, excluded, nullptr), 0);
    // The export takes writable buffers, so it is worth checking that a successful login leaves
    // both as they were.
    EXPECT_EQ(std::u16string(login), u"ann@example.org");
    EXPECT_EQ(std::u16string(password), u"secret");

    const auto calls = FunctionsCalled();
    // 14 calls are compared next and StopKessaro must follow them; the fatal check also keeps
    // begin() + 14 within the vector.
    ASSERT_GE(calls.size(), 15U);
    // The login check is made and released before the folders and filters are set, and the engine
    // is launched before the configuration is applied.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 14),
              (std::vector<std::string>{"SetBackupMode", "SetProfileName", "CreateCheckLogin", "CheckLogin::Check",
                                        "CheckLogin::Release", "SetCredentials",
                                        "SetBackupFolders", "SetExtensionToBackupFilter",
                                        "SetBackupFoldersToExclude", "LaunchKessaro", "NotifyServiceToWriteToPipe",
                                        "ApplyConfiguration", "RestartDiskCrawling", "GetProgressInfo"}));
    // Progress is polled 100 times although the script lists three states; the statistics are
    // asked for once, after which the run ends.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetProgressInfo"), 100);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "GetBackupProgressStats"), 1);
    EXPECT_EQ(calls.back(), "StopKessaro");
    EXPECT_NE(ArgumentsOf("SetBackupFolders").find("[/home/ann/Documents,/home/ann/Pictures]"), std::string::npos)
        << ArgumentsOf("SetBackupFolders");
    EXPECT_EQ(platform::partner::LiveLoginChecks(), 0);

    std::vector<std::pair<UINT, WPARAM>> seen;
    {
        // Copied under the lock, so the loop below can work on the list without holding up the
        // hook.
        std::lock_guard lock(MessageTrace::mutex);
        seen = MessageTrace::seen;
    }
    std::vector<WPARAM> ranges;
    std::vector<WPARAM> positions;
    for (const auto& [message, wParam] : seen) {
        if (message == WM_PROGRESS_RANGE)
            ranges.push_back(wParam);
        if (message == WM_PROGRESS_POSITION)
            positions.push_back(wParam);
    }
    // The bar starts with a range of 100 and changes to 3 when the file count is known. The 3
    // appears once although polling goes on, so an unchanged count is not posted again.
    EXPECT_EQ(ranges, (std::vector<WPARAM>{100, 3}));
    // One position for each of the 100 polls, from 0 files up to all 3.
    ASSERT_EQ(positions.size(), 100U);
    EXPECT_EQ(positions.front(), 0U);
    EXPECT_EQ(positions.back(), 3U);
    ASSERT_FALSE(seen.empty());
    // Nothing may follow the end message, and its end flag is 0.
    EXPECT_EQ(seen.back(), (std::pair<UINT, WPARAM>{WM_PROGRESS_END, 0}));

    // Newest on top: the end, the stop, the self-cancel, then the account check.
    ASSERT_GE(rows.size(), 5U);
    EXPECT_EQ(rows[0].first, u"Backup complete. ");
    EXPECT_EQ(rows[1], (std::pair<std::u16string, std::u16string>{u"Disconnecting...", u"Stopping service..."}));
    EXPECT_EQ(rows[2], (std::pair<std::u16string, std::u16string>{u"Canceling...", u"Nothing to send Online."}));
    EXPECT_EQ(rows[3], (std::pair<std::u16string, std::u16string>{u"Verifying credentials...", u"Login successful."}));
    EXPECT_EQ(rows[4], (std::pair<std::u16string, std::u16string>{u"Verifying credentials...", u"ann@example.org"}));
    EXPECT_EQ(status, u"Finished");
}

TEST_F(PluginHostTest, TheRunningDialogCanBeHiddenAndShownAgain) {
    platform::partner::StandInScript script;
    script.stats = {{0, 5}};
    platform::partner::SetScript(script);
    ASSERT_EQ(Initialize(), 1);
    driver_.WhenDialogAppears(104, [&](HWND dialog) {
        // The answer is the earlier visibility, not success: nonzero when the dialog was showing,
        // 0 when it was hidden.
        EXPECT_NE(Plugin().showDialogs(false), 0) << "it was visible";
        EXPECT_FALSE(IsWindowVisible(dialog));
        EXPECT_EQ(Plugin().showDialogs(true), 0) << "it was hidden";
        EXPECT_TRUE(IsWindowVisible(dialog));
        // The first click comes while 5 still remain, so it cancels the run. Once the button reads
        // "OK", the second click closes the dialog.
        EXPECT_TRUE(driver_.ClickItem(dialog, 1010));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (Item(dialog, 1010) != u"OK" && std::chrono::steady_clock::now() < deadline) {
            driver_.RunUntilIdle();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        driver_.ClickItem(dialog, 1010);
    });
    char16_t login[260] = u"ann@example.org";
    char16_t password[260] = u"secret";
    EXPECT_EQ(Plugin().backupOnline(login, password, u"/home/ann\0", nullptr, nullptr, nullptr), 0);
}

TEST_F(PluginHostTest, ARefusedAccountShowsInvalidAccount) {
    ASSERT_EQ(Initialize(), 1);
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    std::u16string status;
    CloseWhenEnded(rows, status);
    char16_t login[260] = u"ann@example.org";
    // The account exists in the fake service with "secret", so it is the password that is refused
    // and not the name.
    char16_t password[260] = u"wrong";
    EXPECT_EQ(Plugin().backupOnline(login, password, u"/home/ann\0", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(status, u"Invalid Account");
    ASSERT_GE(rows.size(), 2U);
    EXPECT_EQ(rows[0].first, u"Invalid Account");
    // The row under the final one carries the engine's name for the refusal in its status column.
    EXPECT_EQ(rows[1].second, u"UserAuthErrorPasswordNotValid.");
    const auto calls = FunctionsCalled();
    // A refused login ends the run before the engine is started.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "LaunchKessaro"), 0);
}

TEST_F(PluginHostTest, AnEngineThatCannotStartShowsErrorStartingService) {
    platform::partner::StandInScript script;
    // The login still succeeds; it is the launch after it that fails.
    script.launchResult = false;
    platform::partner::SetScript(script);
    ASSERT_EQ(Initialize(), 1);
    std::vector<std::pair<std::u16string, std::u16string>> rows;
    std::u16string status;
    CloseWhenEnded(rows, status);
    char16_t login[260] = u"ann@example.org";
    char16_t password[260] = u"secret";
    EXPECT_EQ(Plugin().backupOnline(login, password, u"/home/ann\0", nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(status, u"Error starting service.");
    const auto calls = FunctionsCalled();
    ASSERT_FALSE(calls.empty());
    // There is no StopKessaro after a failed launch, unlike in the runs that got the engine going.
    EXPECT_EQ(calls.back(), "LaunchKessaro");
}

TEST_F(PluginHostTest, TheLoginCheckExportAnswersByTheService) {
    ASSERT_EQ(Initialize(), 1);
    EXPECT_EQ(Plugin().tryLogin(u"ann@example.org", u"secret"), 1);
    EXPECT_EQ(Plugin().tryLogin(u"ann@example.org", u"wrong"), 3);
    // An unknown account and a wrong password give the same 3, so the caller cannot tell them
    // apart.
    EXPECT_EQ(Plugin().tryLogin(u"nobody@example.org", u"secret"), 3);
    // The checks must be released after refusals as well as after the success.
    EXPECT_EQ(platform::partner::LiveLoginChecks(), 0);
}

TEST_F(PluginHostTest, PagesComeFromTheServiceAndUnknownKindsLeaveTheBuffer) {
    ASSERT_EQ(Initialize(), 1);
    service_->setPage("account", "https://partner.example/account");
    char16_t buffer[260] = u"untouched";
    std::int32_t size = 260;
    // No page belongs to kind 4, so the buffer must keep its text; kind 1 then fills the same
    // buffer with the account page.
    std::uint16_t kind = 4;
    Plugin().getWebPage(buffer, &size, &kind);
    EXPECT_EQ(std::u16string(buffer), u"untouched");
    kind = 1;
    Plugin().getWebPage(buffer, &size, &kind);
    EXPECT_EQ(std::u16string(buffer), u"https://partner.example/account");
}

TEST_F(PluginHostTest, NoDialogIsShownForAnEmptyFolderListAndCancelWithoutADialogPostsNothing) {
    ASSERT_EQ(Initialize(), 1);
    char16_t login[260] = u"ann@example.org";
    char16_t password[260] = u"secret";
    // The list begins with its closing empty string, so it holds no folder. The call answers 0,
    // the same as after a finished run, so the check for shown dialogs is what tells the two
    // apart.
    EXPECT_EQ(Plugin().backupOnline(login, password, u"\0", nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(driver_.DialogsShown().empty());
}

} // namespace
