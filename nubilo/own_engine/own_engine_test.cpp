// End to end: a host loads the real libNubilo.so, which drives the engine library's own
// engine (provider 2) against the fake account and storage services.

#include "kessaro_adapter/online/services/test_support/online_test_services.h"
#include "kessaro_adapter/properties/properties.h"
#include "nubilo/core/test_support/dialog_reading.h"
#include "platform/text/encoding.h"
#include "platform/ui/core/dialog.h"
#include "platform/ui/core/input_state.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "testing/files/temporary_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;
using nubilo::testing::ItemText;

// The progress dialog's button: clicked during a run it cancels, and it reads "OK" once the run
// has ended, which is what Backup waits for.
constexpr int CloseButton = 1010;

// Filled by name through dlsym, so the compiler can't compare these signatures with the library's.
// A change to an export's parameters must be repeated here by hand.
struct Exports {
    int (*initialize)(const char16_t*, const char16_t*, const char16_t*, const char16_t*, const char16_t*,
                      const char16_t*, int, int) = nullptr;
    int (*backupOnline)(char16_t*, char16_t*, const char16_t*, const char16_t*, const char16_t*, HWND) = nullptr;
    int (*createAccountDlg)(char16_t*, char16_t*, HWND) = nullptr;
    void (*terminate)() = nullptr;
    // The engine library's own export, reached through the plug-in's dependencies.
    bool (*isBackupRunning)() = nullptr;
};

// The services' settings, as the engine inside the library reads them from the
// environment when it is loaded (the host's own copy of the engine, which the fake
// services' settings went to, is not the library's; the host does not link the library).
const char16_t* const ServiceVariables[] = {
    u"OMBREL_PARTNER_ID",   u"OMBREL_SERVICE_BASE_URL", u"LUNDER_SERVICE_BASE_URL", u"ONLINE_CA_FILE",
    u"WPK1TestPartner",     u"WPK2TestPartner",         u"WPK3TestPartner",         u"SPK1TestPartner",
    u"SPK2TestPartner",     u"SPK3TestPartner"};

// The services, the library and its exports are static and shared by the whole suite, so uploads
// and accounts from one test are still there in the next. The driver, folder and collected rows
// are new for each test.
class OwnEngineTest : public ::testing::Test {
protected:
    // The order matters: the fake services must exist before their settings can be read, and the
    // settings must be in the environment before dlopen, because the engine reads them while
    // loading.
    static void SetUpTestSuite() {
        services_ = new tvn::ombrel::testing::OnlineTestServices;
        for (const char16_t* name : ServiceVariables) {
            const std::string value = platform::Utf16ToUtf8(tvn::options::getVariable(name));
            // ONLINE_CA_FILE, for example, is passed on as TESSARO_ENGINE_VARIABLE_ONLINE_CA_FILE.
            // The last argument makes setenv replace a value inherited from the shell.
            setenv(("TESSARO_ENGINE_VARIABLE_" + platform::Utf16ToUtf8(name)).c_str(), value.c_str(), 1);
        }
        // A fifth of each wait: the hundred polls before the first statistics still give
        // the engine two seconds to count what it will send.
        setenv("TESSARO_NUBILO_WAIT_PERCENT", "20", 1);
        // No assertion here: a failed suite set-up would only skip the tests, and a skip
        // passes. Each test fails in SetUp instead.
        library_ = dlopen(NUBILO_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            setUpFailure_ = dlerror();
            return;
        }
        exports_.initialize = reinterpret_cast<decltype(exports_.initialize)>(dlsym(library_, "KessaroInitialize"));
        exports_.backupOnline =
            reinterpret_cast<decltype(exports_.backupOnline)>(dlsym(library_, "KessaroBackupOnline"));
        exports_.createAccountDlg =
            reinterpret_cast<decltype(exports_.createAccountDlg)>(dlsym(library_, "KessaroCreateAccountDlg"));
        exports_.terminate = reinterpret_cast<decltype(exports_.terminate)>(dlsym(library_, "KessaroTerminate"));
        // The mangled name of KessaroAdapted::CrawlerFacade::IsBackupRunning(). dlsym on a handle
        // also searches that library's dependencies, so the plug-in need not define it. Renaming
        // the function or giving it parameters changes this string; the return type isn't part of
        // it.
        exports_.isBackupRunning = reinterpret_cast<decltype(exports_.isBackupRunning)>(
            dlsym(library_, "_ZN14KessaroAdapted13CrawlerFacade15IsBackupRunningEv"));
        if (exports_.initialize == nullptr || exports_.isBackupRunning == nullptr)
            setUpFailure_ = "an export is missing";
        else if (exports_.initialize(u"e", u"Tessaro", u"anna", u"se&cr+t", u"", u"device", 1, 2) != 1)
            setUpFailure_ = "KessaroInitialize failed";
    }
    // A fatal failure in SetUp keeps the test body from running, so no test calls through pointers
    // that a failed load left null.
    void SetUp() override { ASSERT_TRUE(setUpFailure_.empty()) << setUpFailure_; }
    static void TearDownTestSuite() {
        // The pointer is null when the library failed to load. The library is shut down before the
        // services it talks to are deleted.
        if (exports_.terminate != nullptr)
            exports_.terminate();
        delete services_;
    }

    // A real folder, named as the engine names folders (C: is the root).
    std::u16string EngineFolder(const std::filesystem::path& folder) {
        // For example, /tmp/x/docs becomes C:/tmp/x/docs.
        return u"C:" + platform::Utf8ToUtf16(folder.string());
    }

    // A count of 5 gives file0.txt to file4.txt, holding "content 0" to "content 4". Each stream
    // is a temporary that closes at the end of its statement, so the files are complete when this
    // returns.
    void WriteFiles(const std::filesystem::path& folder, int count) {
        std::filesystem::create_directories(folder);
        for (int index = 0; index < count; ++index)
            std::ofstream(folder / ("file" + std::to_string(index) + ".txt")) << "content " << index;
    }

    // One backup through the export; the dialog is closed once the run has ended.
    std::u16string Backup(const std::u16string& folder, const std::function<void(HWND)>& duringRun = {}) {
        std::u16string status;
        // Registered before the export is called, because the handler has to run while that call
        // is still in progress: it fills status and closes the dialog. If the dialog doesn't
        // appear, status stays empty.
        driver_.WhenDialogAppears(104, [&](HWND dialog) {
            if (duringRun)
                duringRun(dialog);
            // Counted from the end of duringRun, so a test's own waiting doesn't shorten it. On a
            // timeout the code below still reads the status and clicks the button, so the caller
            // gets a wrong status to compare.
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (ItemText(dialog, CloseButton) != u"OK" && std::chrono::steady_clock::now() < deadline) {
                driver_.RunUntilIdle();
                std::this_thread::sleep_for(1ms);
            }
            status = ItemText(dialog, 1013);
            // Reads from the last row to the first; an empty list starts at -1 and adds nothing.
            // The rows of several backups in one test pile up in rows_, which serves as failure
            // text.
            for (int row = nubilo::testing::ListRows(dialog, 1014) - 1; row >= 0; --row)
                rows_.push_back(platform::Utf16ToUtf8(nubilo::testing::ListCell(dialog, 1014, row, 1) + u" | " +
                                                      nubilo::testing::ListCell(dialog, 1014, row, 2)));
            driver_.ClickItem(dialog, CloseButton);
        });
        char16_t login[260] = u"anna";
        char16_t password[260] = u"se&cr+t";
        // The added null and the one c_str() supplies end the text with two nulls, which makes it
        // a list holding one folder.
        const std::u16string list = folder + u'\0';
        EXPECT_EQ(exports_.backupOnline(login, password, list.c_str(), nullptr, nullptr, nullptr), 0);
        return status;
    }

    static inline tvn::ombrel::testing::OnlineTestServices* services_ = nullptr;
    static inline void* library_ = nullptr;
    static inline Exports exports_;
    // Empty means the set-up succeeded; SetUp turns anything else into a failure of the test.
    static inline std::string setUpFailure_;
    // Uploads that carried a file's content (the engine first makes each file empty).
    static std::size_t ContentUploads() {
        std::size_t count = 0;
        // A new file appears as two targets, one with filesize=0 and one with its real size, such
        // as 9 for "content 0", and counts once. The closing & makes the match exact, so a size
        // that merely begins with 0 would still count. The total covers the whole suite so far.
        for (const auto& target : services_->storage.uploadTargets())
            count += target.find("&filesize=0&") == std::string::npos ? 1 : 0;
        return count;
    }

    std::string Rows() const {
        std::string text;
        for (const auto& row : rows_)
            text += row + "\n";
        return text;
    }

    platform::testing::TestDriver driver_;
    tvn::testfiles::TemporaryFolder folder_;
    std::vector<std::string> rows_;
};

// The counts and names here are absolute, not relative to a starting point, so this test needs the
// shared storage to be empty: no other backup may run before it in the same process.
TEST_F(OwnEngineTest, EveryFileIsUploadedOnceAndASecondRunUploadsNothing) {
    WriteFiles(folder_.path() / "docs", 5);
    EXPECT_EQ(Backup(EngineFolder(folder_.path() / "docs")), u"Finished") << Rows();
    EXPECT_EQ(ContentUploads(), 5U) << Rows();
    // A set hides duplicates, so a file sent twice would show up in the upload count above, not
    // here.
    std::set<std::string> names;
    for (const auto& file : services_->storage.files())
        names.insert(file.name);
    EXPECT_EQ(names, (std::set<std::string>{"file0.txt", "file1.txt", "file2.txt", "file3.txt", "file4.txt"}));
    // Takes all targets, including those for empty files, so the second run may not even create a
    // file again.
    const std::size_t requests = services_->storage.uploadTargets().size();
    EXPECT_EQ(Backup(EngineFolder(folder_.path() / "docs")), u"Finished");
    EXPECT_EQ(services_->storage.uploadTargets().size(), requests) << "nothing changed, nothing sent";
}

// With 300 files there is plenty left to send when the click comes, so a run that ignored it would
// be noticed.
TEST_F(OwnEngineTest, CancelMidRunStopsTheEngineWithinASecond) {
    WriteFiles(folder_.path() / "many", 300);
    // Earlier tests may have uploaded to the same storage, so progress is measured from this
    // count.
    const std::size_t before = services_->storage.uploadTargets().size();
    std::chrono::steady_clock::duration stopping{};
    Backup(EngineFolder(folder_.path() / "many"), [&](HWND dialog) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // Waits for three new upload requests so that the cancel hits an engine already sending,
        // not one still preparing.
        while (services_->storage.uploadTargets().size() < before + 3 && std::chrono::steady_clock::now() < deadline) {
            driver_.RunUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
        // The engine is watched from a thread of its own: the click's handler waits.
        const auto clicked = std::chrono::steady_clock::now();
        std::thread watcher([&] {
            // Shares the deadline set before the wait for uploads. If three uploads took 2 s,
            // about 18 s remain, and an engine still running then gives a time far above the one
            // second allowed.
            while (exports_.isBackupRunning() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
            stopping = std::chrono::steady_clock::now() - clicked;
        });
        ASSERT_TRUE(driver_.ClickItem(dialog, CloseButton));
        // The join must come before stopping is read: the watcher writes it, and without the join
        // the two threads would race.
        watcher.join();
    });
    EXPECT_LT(stopping, 1s);
    // A full run would add at least 300 targets, one for each file's content, besides those for
    // the empty files.
    EXPECT_LT(services_->storage.uploadTargets().size(), before + 300);
}

TEST_F(OwnEngineTest, ANewAccountIsCreatedOnTheAccountService) {
    driver_.WhenDialogAppears(111, [&](HWND dialog) {
        SetDlgItemTextW(dialog, 1037, u"neo@example.org");
        SetDlgItemTextW(dialog, 1038, u"pw-of-neo");
        SetDlgItemTextW(dialog, 1039, u"pw-of-neo");
        ASSERT_TRUE(driver_.ClickItem(dialog, 1040));
        ASSERT_TRUE(driver_.ClickItem(dialog, 1044));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The dialog hides once the account has been made; the deadline keeps a stuck request from
        // hanging the test.
        while (IsWindowVisible(dialog) && std::chrono::steady_clock::now() < deadline) {
            driver_.RunUntilIdle();
            std::this_thread::sleep_for(1ms);
        }
    });
    char16_t email[260] = {};
    char16_t password[260] = {};
    EXPECT_EQ(exports_.createAccountDlg(email, password, nullptr), 1);
    EXPECT_EQ(std::u16string(email), u"neo@example.org");
    // Asserted, not merely expected, because the next line dereferences the result.
    ASSERT_TRUE(services_->accounts.account("neo@example.org"));
    EXPECT_EQ(services_->accounts.account("neo@example.org")->password, "pw-of-neo");
}


// Typed as a user would, the terms ticked first; then Enter in the confirmation or a
// click on the button at once, with no pause for the field checks.
void FillNewAccount(platform::testing::TestDriver& driver, HWND dialog, const std::u16string& email) {
    ASSERT_TRUE(driver.ClickItem(dialog, 1040));
    for (const auto& [id, text] : {std::pair<int, std::u16string>{1037, email}, {1038, u"pw-" + email},
                                   {1039, u"pw-" + email}}) {
        SetFocus(GetDlgItem(dialog, id));
        driver.TypeText(text, GetDlgItem(dialog, id));
    }
}

TEST_F(OwnEngineTest, EnterInTheConfirmationAndTheButtonBothMakeTheAccountOnTheService) {
    // Each case has its own address, so the second creates a new account and doesn't meet the
    // first one's.
    const std::pair<std::u16string, bool> cases[] = {{u"enter@example.org", true}, {u"mouse@example.org", false}};
    for (const auto& [email, withEnter] : cases) {
        driver_.WhenDialogAppears(111, [&](HWND dialog) {
            FillNewAccount(driver_, dialog, email);
            if (withEnter)
                driver_.PressKey(VK_RETURN, GetDlgItem(dialog, 1039));
            else
                ASSERT_TRUE(driver_.ClickItem(dialog, 1044));
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            while (IsWindowVisible(dialog) && std::chrono::steady_clock::now() < deadline) {
                driver_.RunUntilIdle();
                std::this_thread::sleep_for(1ms);
            }
            // Still open after the deadline: the dialog is dismissed so that createAccountDlg can
            // return and the checks below fail.
            if (IsWindowVisible(dialog))
                driver_.ClickItem(dialog, 1045);
        });
        char16_t given[260] = {};
        char16_t password[260] = {};
        const std::string login = platform::Utf16ToUtf8(email);
        EXPECT_EQ(exports_.createAccountDlg(given, password, nullptr), 1) << login;
        EXPECT_EQ(std::u16string(given), email) << login;
        ASSERT_TRUE(services_->accounts.account(login)) << login;
        EXPECT_EQ(services_->accounts.account(login)->password, "pw-" + login);
    }
}

TEST_F(OwnEngineTest, AnAccountTheServiceRefusesIsNotHandedBackToBeStored) {
    driver_.WhenDialogAppears(111, [&](HWND dialog) {
        FillNewAccount(driver_, dialog, u"refused@example.org");
        // Set after the fields are filled, so that nothing handled during the typing can use up
        // the failure.
        services_->accounts.failNext("");
        driver_.PressKey(VK_RETURN, GetDlgItem(dialog, 1039));
        // The refusal gives the button back; the dialog stays for a correction.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The messages are handled once before the first check, since the button may still be
        // enabled right after Enter and the loop would end too early. It then waits for the button
        // to be enabled again, for the dialog to hide, or for the deadline.
        do {
            driver_.RunUntilIdle();
            std::this_thread::sleep_for(1ms);
        } while (IsWindowVisible(dialog) && !IsWindowEnabled(GetDlgItem(dialog, 1044)) &&
                 std::chrono::steady_clock::now() < deadline);
        EXPECT_TRUE(IsWindowVisible(dialog));
        // Closes the dialog without an account, which lets the export return something other than
        // 1.
        driver_.PressKey(VK_ESCAPE);
    });
    char16_t email[260] = {};
    char16_t password[260] = {};
    EXPECT_NE(exports_.createAccountDlg(email, password, nullptr), 1);
    // Both buffers started empty and must stay so: the typed address and password may not reach
    // the caller after a refusal.
    EXPECT_EQ(std::u16string(email), u"");
    EXPECT_EQ(std::u16string(password), u"");
}

} // namespace
