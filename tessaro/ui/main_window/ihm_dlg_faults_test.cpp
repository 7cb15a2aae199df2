#include "tessaro/ui/main_window/ihm_dlg.h"
#include "tessaro/ui/main_window/test_support/main_window_fixture.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/interfaces/test_support/scripted_sync_windows.h"
#include "tessaro/toolbox/pump_messages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace {

using main_window_test::MainWindowTest;

// A branding whose redirect links are files of the test's folder: no page leaves the machine.
class FileRedirectBranding : public TolvaneProBranding {
public:
    explicit FileRedirectBranding(std::filesystem::path folder)
        : TolvaneProBranding(1, false), folder_(std::move(folder)) {}
    std::u16string GetLink(const std::u16string& origin) override {
        return u"file://" + (folder_ / (platform::Utf16ToUtf8(origin) + ".html")).u16string();
    }

private:
    std::filesystem::path folder_;
};

// Counts the program's asks to end.
class CountingApplication : public main_window_test::DriveApplication {
public:
    int RequestExit() override {
        ++exits;
        return DriveApplication::RequestExit();
    }
    int exits = 0;
};

class MainWindowFaultsTest : public MainWindowTest {
protected:
    ~MainWindowFaultsTest() override {
        SetBrandingDealer(nullptr);
        gActionManager = nullptr;
    }

    // Waits, without taking any message, until the window's home-page worker has ended.
    static bool WorkerEnded(CIHMDlg& dialog) {
        for (int i = 0; i < 300 && dialog.HomePageWorkerRunning(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !dialog.HomePageWorkerRunning();
    }
};

TEST_F(MainWindowFaultsTest, TheHomePageIsTheOnlineNoticeOnlyWhenThePageIsThereAndNoAccountIsKnown) {
    std::ofstream(root_.path() / "whatisonline.html") << "<html><title>Online</title><body>Online</body></html>";
    SetBrandingDealer(std::make_unique<FileRedirectBranding>(root_.path()));
    const std::u16string online = GetBrandingDealer()->GetLink(u"whatisonline");
    struct Case {
        const char* name;
        int answer;
        const char16_t* page;
        bool credentials;
        bool expectOnline;
    };
    for (const Case& c : {Case{"service error", 0x10011, u"https://example.org/home", false, false},
                          Case{"no page", 0, u"", false, false},
                          Case{"page, no account", 0, u"https://example.org/home", false, true},
                          Case{"page and an account", 0, u"https://example.org/home", true, false}}) {
        SCOPED_TRACE(c.name);
        ActionManager controller;
        controller.SetOnlineSettingsFolder(profile_->GetOnlineDataPath());
        if (c.credentials) {
            ASSERT_FALSE(controller.WriteOnlineSettings(u"me", u"pw", true, true, 2));
        }
        gActionManager = &controller;
        CIHMDlg::SetHomePageQuery([answer = c.answer, page = std::u16string(c.page)](std::u16string& out) {
            out = page;
            return answer;
        });
        CIHMDlg dialog;
        ASSERT_TRUE(dialog.Create(MainWindowTemplate));
        ASSERT_TRUE(RunUntil([&] { return !dialog.HomePageLink().empty(); }));
        EXPECT_TRUE(dialog.HomePageLink() == (c.expectOnline ? online : CIHMDlg::GetLocalHomePage()));
        ASSERT_TRUE(RunUntil([&] { return dialog.HomePage().DocumentComplete(); }));
        if (c.expectOnline) {
            EXPECT_TRUE(dialog.HomePage().GetLocationName() == u"Online");
        }
        dialog.DestroyWindow();
        driver_.RunUntilIdle();
        gActionManager = nullptr;
    }
}

TEST_F(MainWindowFaultsTest, TheHomePageAnswerCarriesNoAllocationAWindowGoneWithItQueuedWouldLeak) {
    for (const char16_t* page : {u"https://example.org/home", u""}) {
        // The answer comes once the window is up: its start-up reads the store, which pumps the queue.
        auto windowUp = std::make_shared<std::atomic<bool>>(false);
        CIHMDlg::SetHomePageQuery([page, windowUp](std::u16string& out) {
            for (int i = 0; i < 3000 && !windowUp->load(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            out = page;
            return 0;
        });
        std::optional<CIHMDlg> dialog(std::in_place);
        ASSERT_TRUE(dialog->Create(MainWindowTemplate));
        windowUp->store(true);
        const HWND window = dialog->GetSafeHwnd();
        ASSERT_TRUE(WorkerEnded(*dialog));
        MSG queued{};
        ASSERT_TRUE(PeekMessageW(&queued, window, WM_HOMEPAGE_ANSWER, WM_HOMEPAGE_ANSWER, PM_NOREMOVE));
        // Only whether there is a page: the queue may drop it with the window.
        EXPECT_EQ(queued.lParam, *page != u'\0' ? 1 : 0);
        dialog->DestroyWindow();
        dialog.reset();
        driver_.RunUntilIdle();
        EXPECT_FALSE(PeekMessageW(&queued, window, WM_HOMEPAGE_ANSWER, WM_HOMEPAGE_ANSWER, PM_NOREMOVE));
    }
}

TEST_F(MainWindowFaultsTest, AnExitArrivingUnderARunningSynchronisationEndsTheWindowOnlyAfterIt) {
    CountingApplication application;
    application.drive = u"Q:";
    SetApplication(&application);
    struct Case {
        const char* name;
        std::function<void(HWND)> ask;
    };
    for (const Case& c : {Case{"the data drive gone at a power event",
                               [](HWND window) { PostMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0); }},
                          Case{"an exit asked from another thread",
                               [this](HWND) { std::thread([this] { manager_.ExitMainWindow(); }).join(); }}}) {
        SCOPED_TRACE(c.name);
        application.exits = 0;
        ActionManager controller;
        controller.SetCurrentDB(Store());
        gActionManager = &controller;
        ScriptedSyncWindows windows;
        CIHMDlg dialog;
        int pumped = 0;
        windows.onStep = [&](int) {
            if (pumped++ != 0)
                return;
            // The progress window pumps the exit into the main window.
            c.ask(dialog.GetSafeHwnd());
            PumpMessages();
            // Nothing was closed beneath the running command, the program not told to end.
            EXPECT_EQ(application.exits, 0);
            EXPECT_TRUE(IsWindow(dialog.GetSafeHwnd()));
            EXPECT_NE(dialog.Reminder(), nullptr);
        };
        bool syncReturned = false;
        driver_.WhenDialogAppears(MainWindowTemplate, [&](HWND window) {
            dialog.fOnSync(15);
            syncReturned = true;
            EXPECT_TRUE(IsWindow(window));
            EXPECT_NE(dialog.Reminder(), nullptr);
        });
        EXPECT_EQ(dialog.DoModal(), 1);
        EXPECT_EQ(application.exits, 1);
        EXPECT_GT(pumped, 0);
        EXPECT_TRUE(syncReturned);
        EXPECT_FALSE(manager_.cExitPending);
        gActionManager = nullptr;
    }
    SetApplication(&application_);
}

} // namespace
