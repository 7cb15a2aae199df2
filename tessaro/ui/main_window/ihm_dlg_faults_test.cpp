#include "tessaro/ui/main_window/ihm_dlg.h"
#include "tessaro/ui/main_window/test_support/main_window_fixture.h"

#include "platform/places/places.h"
#include "platform/text/encoding.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "tessaro/app_services/branding_dealer.h"
#include "tessaro/controller/action_manager.h"
#include "tessaro/datasources/cdb_adaptor.h"
#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/interfaces/test_support/scripted_sync_windows.h"
#include "tessaro/interfaces/windows_manager.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/toolbox/web/web_download.h"
#include "tessaro/update/auto_update.h"
#include "tessaro/update/update_decorators.h"
#include "testing/loopback/http_server.h"
#include "testing/loopback/test_certificates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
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
    // The online pages are offered once the provider's migration is settled: the
    // stand-in plug-in answers it, the update service proposes the stored provider.
    // This one names no page of its own, so an account's home page is the local page.
    application_.SetProgramFolder(platform::ToWindowsPath(std::filesystem::path(FAKE_NUBILO_BARE_FOLDER)));
    SetUpdateOnlineProviderForTests(2);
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
        controller.KessaroMigration();
        ASSERT_FALSE(controller.IsKessaroMigrationPending());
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
    SetUpdateOnlineProviderForTests(std::nullopt);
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
                               [this](HWND) { std::thread([this] { manager_.ExitMainWindow(); }).join(); }},
                          // The window manager's close box posts it to a disabled window too.
                          Case{"the close box", [](HWND window) { PostMessageW(window, WM_CLOSE, 0, 0); }}}) {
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

// The exits a view's change may meet: the data drive gone at a power event, or
// an exit asked from another thread (both arrive as queued messages).
struct QueuedExit {
    const char* name;
    std::function<void(HWND, WindowsManager&)> ask;
};
const QueuedExit queuedExits[] = {
    {"the data drive gone at a power event",
     [](HWND window, WindowsManager&) { PostMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0); }},
    {"an exit asked from another thread",
     [](HWND, WindowsManager& manager) { std::thread([&manager] { manager.ExitMainWindow(); }).join(); }},
};

// Building the mail view's tree lets messages run (the tree's folders load) with the
// flag given back for the tree's own selection: an exit taken then still waits.
TEST_F(MainWindowFaultsTest, AnExitArrivingWhileAViewBuildsItsTreeEndsTheWindowOnlyAfterIt) {
    CountingApplication application;
    application.drive = u"Q:";
    SetApplication(&application);
    for (const QueuedExit& c : queuedExits) {
        SCOPED_TRACE(c.name);
        application.exits = 0;
        CIHMDlg dialog;
        bool viewShown = false;
        driver_.WhenDialogAppears(MainWindowTemplate, [&](HWND window) {
            c.ask(window, manager_);
            dialog.fOnItem(2);
            viewShown = true;
            EXPECT_EQ(application.exits, 0);
            EXPECT_TRUE(IsWindow(window));
            EXPECT_NE(dialog.Reminder(), nullptr);
            EXPECT_EQ(manager_.cBusy, 0);
            EXPECT_EQ(manager_.cBusyLent, 0);
        });
        EXPECT_EQ(dialog.DoModal(), 1);
        EXPECT_TRUE(viewShown);
        EXPECT_EQ(application.exits, 1);
        EXPECT_FALSE(manager_.cExitPending);
    }
    SetApplication(&application_);
}

// A kind button clicked just before the mail view came (its click queued) is taken while
// the view builds its tree with the flag lent for the tree's own selection: a command
// then is dropped as under any running command, not run in the middle of the build.
TEST_F(MainWindowFaultsTest, AKindClickTakenWhileTheMailViewBuildsItsTreeIsDroppedAndTheMailViewStaysWhole) {
    CIHMDlg dialog;
    ASSERT_TRUE(dialog.Create(MainWindowTemplate));
    // The rows of the mail view built with nothing queued: the inbox's mails under their date line.
    dialog.fOnItem(2);
    driver_.RunUntilIdle();
    const int rows = dialog.List().GetItemCount();
    ASSERT_GT(rows, 3);
    for (const int button : {1012, 1003}) {
        SCOPED_TRACE(button);
        PostMessageW(dialog.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(::GetDlgItem(dialog.GetSafeHwnd(), button)));
        dialog.fOnItem(2);
        driver_.RunUntilIdle();
        EXPECT_EQ(dialog.Display(), 2);
        EXPECT_TRUE(IsWindowVisible(dialog.Tree().GetSafeHwnd()));
        EXPECT_TRUE(IsWindowVisible(dialog.List().GetSafeHwnd()));
        EXPECT_FALSE(IsWindowVisible(::GetDlgItem(dialog.GetSafeHwnd(), 1114)));
        EXPECT_EQ(dialog.List().GetItemCount(), rows);
        EXPECT_EQ(manager_.cBusy, 0);
        EXPECT_EQ(manager_.cBusyLent, 0);
    }
    dialog.DestroyWindow();
}

// A fatal code of a step asks the windows manager for the exit on the UI thread, under
// the synchronisation command that is still running.
TEST_F(MainWindowFaultsTest, AFatalSynchronisationStepEndsTheWindowOnlyAfterTheSynchronisationReturns) {
    CountingApplication application;
    SetApplication(&application);
    RegisterWindowsManager(&manager_);
    profile_->GetSyncOption()->SetSyncIEBookmark(true);
    ActionManager controller;
    controller.SetCurrentDB(Store());
    gActionManager = &controller;
    tvnDB::MemorySource favourites;
    favourites.AddFolder(u"Links", u"", tvnItem::kKindBookmark);
    favourites.FailOperation(tvnDB::MemorySource::Operation::Open, 21, -1);
    tvnDB::IDB* slot = &favourites;
    controller.SetFavoritesDB(new tvnDB::CDBAdaptor(&slot));
    ScriptedSyncWindows windows;
    CIHMDlg dialog;
    bool syncReturned = false;
    driver_.WhenDialogAppears(MainWindowTemplate, [&](HWND window) {
        dialog.fOnSync(2);
        syncReturned = true;
        EXPECT_EQ(application.exits, 0);
        EXPECT_TRUE(IsWindow(window));
        EXPECT_NE(dialog.Reminder(), nullptr);
    });
    EXPECT_EQ(dialog.DoModal(), 1);
    EXPECT_TRUE(syncReturned);
    EXPECT_TRUE(std::find(windows.calls.begin(), windows.calls.end(), "SetStep 2") != windows.calls.end())
        << ::testing::PrintToString(windows.calls);
    EXPECT_EQ(application.exits, 1);
    EXPECT_FALSE(manager_.cExitPending);
    controller.SetFavoritesDB(nullptr);
    gActionManager = nullptr;
    RegisterWindowsManager(nullptr);
    SetApplication(&application_);
}

// The start's update check holds the checker while its query runs: the window comes up
// without waiting for it, and shows the campaign once the answer is in, once.
TEST_F(MainWindowFaultsTest, AStartWhileTheUpdateCheckRunsDoesNotWaitForItAndShowsItsCampaignOnce) {
    ASSERT_TRUE(profile_->GetSyncOption()->isSourcePC());
    CIHMDlg::SetMarketingQuery(nullptr);
    const std::string host = UpdateHost();
    tvn::loopback::TestCertificates certificates(root_.path() / "certificates");
    std::promise<void> asked;
    std::atomic<bool> firstAsk{true};
    // The offer's page is on a loopback port nothing listens on: the pop-up opens, nothing leaves.
    const std::string body = "<a><campain langCampain=\"EN\"><idCampain>6</idCampain>"
                             "<urlCampain>https://127.0.0.1:1/offer</urlCampain></campain></a>";
    tvn::loopback::HttpServer server(
        [&](const tvn::loopback::Request&) {
            if (firstAsk.exchange(false))
                asked.set_value();
            tvn::loopback::Reply reply;
            reply.WaitForGate("answer").Send(tvn::loopback::ResponseHead("200 OK", {}, body.size()) + body);
            return reply;
        },
        certificates.ServerFile());
    SetTrustedCertificatesFile(certificates.AuthorityFile());
    SetUpdateHost("127.0.0.1:" + std::to_string(server.port()));

    // Should the window wait for the checker, the gate would never open: a guard opens it
    // then, so that the test fails instead of hanging.
    std::mutex guardLock;
    std::condition_variable guardWake;
    bool windowUp = false;
    bool openedByGuard = false;
    std::thread guard([&] {
        std::unique_lock lock(guardLock);
        if (!guardWake.wait_for(lock, std::chrono::seconds(60), [&] { return windowUp; })) {
            openedByGuard = true;
            server.OpenGate("answer");
        }
    });
    std::thread checker([] { CSingletonAutoupdate::GetInstance(); });
    asked.get_future().wait();
    {
        CIHMDlg dialog;
        const bool created = dialog.Create(MainWindowTemplate);
        {
            std::lock_guard lock(guardLock);
            windowUp = true;
        }
        guardWake.notify_all();
        guard.join();
        if (!created) {
            server.OpenGate("answer");
            checker.join();
            FAIL() << "no window";
        }
        EXPECT_FALSE(openedByGuard) << "the window's start waited for the update checker";
        EXPECT_EQ(dialog.MarketingPopup(), nullptr);
        EXPECT_TRUE(dialog.WaitingForUpdateChecker());

        server.OpenGate("answer");
        checker.join();
        ASSERT_TRUE(RunUntil([&] { return dialog.MarketingPopup() != nullptr; }));
        CWnd* shown = dialog.MarketingPopup();
        EXPECT_TRUE(shown->IsWindowVisible());
        // Once: a late notice and another try open no second pop-up.
        dialog.SendMessage(WM_MARKETING_READY, 0, 0);
        dialog.TryToShowMarketingPopup();
        EXPECT_EQ(dialog.MarketingPopup(), shown);
        EXPECT_FALSE(dialog.WaitingForUpdateChecker());
        dialog.DestroyWindow();
        driver_.RunUntilIdle();
    }
    EXPECT_EQ(server.Requests().size(), 1u);
    CSingletonAutoupdate::TerminateInstance();
    SetTrustedCertificatesFile({});
    SetUpdateHost(host);
}

} // namespace
