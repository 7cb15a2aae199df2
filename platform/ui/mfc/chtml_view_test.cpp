/*
 * Hosts a CHtmlView-derived child in a recording parent window and checks its placement,
 * navigation from a second thread, back and forward states, and links the view handles itself.
 * PageView turns the view's events into things a test can read: an atomic flag, a list of
 * commands, and messages to the parent that the parent's log keeps. Page events need the window
 * thread's queue to run, so each test that navigates dispatches messages, through the driver or
 * its own loop, before it checks the outcome.
 */
#include "platform/ui/mfc/chtml_view.h"

#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/html/html_view.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::testing::MessageLog;
using platform::testing::TestDriver;

constexpr UINT NavigationState = WM_USER + 1204;

// A view as a dialog embeds one: it keeps a document flag that another thread
// polls, handles its "app:" links itself and tells its parent of back and
// forward states.
class PageView : public CHtmlView {
public:
    // Atomic because the worker thread clears and polls it while the window's thread sets it.
    std::atomic<bool> documentComplete{false};
    std::vector<std::u16string> commands;

    void OnBeforeNavigate2(LPCWSTR url, DWORD, LPCWSTR, std::vector<BYTE>&, LPCWSTR,
                           BOOL* cancel) override {
        const std::u16string address = url;
        // Only the all-lower and all-upper prefixes match, so "App:" would navigate as usual. For
        // "app:Beep" the view stores "Beep" and cancels; for other addresses it leaves `cancel` as
        // it came.
        if (address.size() < 4 ||
            (address.compare(0, 4, u"app:") != 0 && address.compare(0, 4, u"APP:") != 0))
            return;
        commands.push_back(address.substr(4));
        *cancel = TRUE;
    }
    void OnDocumentComplete(LPCWSTR) override { documentComplete = true; }
    void OnCommandStateChange(long command, BOOL enable) override {
        // SendMessage returns after the parent has handled the message, so the log keeps the
        // states in the order they were raised.
        if (CWnd* parent = GetParent())
            parent->SendMessage(NavigationState, static_cast<WPARAM>(command), enable);
    }
};

class CHtmlViewTest : public ::testing::Test {
protected:
    CHtmlViewTest() {
        // The parent window must exist and be attached before Create, which makes the view its
        // child.
        parentWindow = platform::testing::CreateRecordingWindow(parentLog, nullptr, WS_VISIBLE);
        parent.Attach(parentWindow);
        EXPECT_TRUE(view.Create(nullptr, nullptr, WS_VISIBLE | WS_HSCROLL, RECT{10, 20, 310, 220},
                                &parent, 1358, nullptr));
    }
    ~CHtmlViewTest() override {
        // Undoes the constructor in reverse: the child window, the wrapper's hold on the parent,
        // then the parent window, which the fixture made and must end.
        view.DestroyWindow();
        parent.Detach();
        DestroyWindow(parentWindow);
    }

    // The parent's navigation-state messages as "wParam,lParam".
    std::vector<std::string> NavigationStates() const {
        std::vector<std::string> states;
        for (const auto& message : parentLog.Messages())
            if (message.message == NavigationState)
                states.push_back(std::to_string(message.wParam) + "," +
                                 std::to_string(message.lParam));
        return states;
    }

    // Declared first, so it is built before the log, the wrappers and the view, and outlives them.
    TestDriver driver;
    MessageLog parentLog;
    HWND parentWindow = nullptr;
    CWnd parent;
    PageView view;
};

TEST_F(CHtmlViewTest, TakesThePlaceAndIdItIsGiven) {
    EXPECT_EQ(GetDlgItem(parentWindow, 1358), view.m_hWnd);
    EXPECT_TRUE((view.GetStyle() & WS_CHILD) != 0);
    RECT place{};
    view.GetClientRect(&place);
    // 310 - 10 = 300 and 220 - 20 = 200: the client area is the whole window, so WS_HSCROLL takes
    // no room from it.
    EXPECT_EQ(place.right, 300);
    EXPECT_EQ(place.bottom, 200);
}

// The home page's worker clears the flag, navigates and polls from its own
// thread while the window's thread runs its queue.
TEST_F(CHtmlViewTest, AnotherThreadNavigatesAndSeesTheDocumentComplete) {
    std::atomic<bool> seen{false};
    // The program puts its texts into its pages as they are read.
    platform::SetResourcePageFilter([](std::string markup) {
        // The marker is 8 characters long. The search starts again from the front after each
        // replacement, and ends because "Welcome" does not contain the marker.
        for (std::size_t at = markup.find("{{1619}}"); at != std::string::npos; at = markup.find("{{1619}}"))
            markup.replace(at, 8, "Welcome");
        return markup;
    });
    std::thread worker([&] {
        // Cleared before navigating: clearing it afterwards could wipe out a completion already
        // reported, and both loops would then wait for good.
        view.documentComplete = false;
        view.Navigate2(u"Res://tessaro.exe/655", 0, nullptr, nullptr, nullptr, 0);
        while (!view.documentComplete)
            std::this_thread::yield();
        seen = true;
    });
    // The worker only spins, so the page advances through the messages dispatched here.
    // GetMessageW answers 0 for WM_QUIT and -1 for an error, and either fails the test.
    while (!view.documentComplete) {
        MSG message{};
        ASSERT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
        DispatchMessageW(&message);
    }
    worker.join();
    // The filter is set by a free function and not on the view, so it is taken out before other
    // tests load pages.
    platform::SetResourcePageFilter(nullptr);
    EXPECT_TRUE(seen);
    EXPECT_EQ(view.GetLocationName(), u"Welcome");
    EXPECT_EQ(view.GetLocationURL(), u"Res://tessaro.exe/655");
}

TEST_F(CHtmlViewTest, BackAndForwardStatesReachTheParent) {
    view.Navigate2(u"res://tessaro.exe/655");
    driver.RunUntilIdle();
    view.Navigate2(u"about:blank");
    driver.RunUntilIdle();
    view.GoBack();
    driver.RunUntilIdle();
    view.GoForward();
    driver.RunUntilIdle();
    // Here 1 is forward and 2 is back. The first page changes neither state; the second allows
    // back (2,1); GoBack allows forward and ends back (1,1 then 2,0); GoForward reverses both (1,0
    // then 2,1).
    EXPECT_EQ(NavigationStates(), (std::vector<std::string>{"2,1", "1,1", "2,0", "1,0", "2,1"}));
}

TEST_F(CHtmlViewTest, AppLinksOfThePageRunAsCommandsAndLeaveThePage) {
    view.Navigate2(u"res://tessaro.exe/655");
    driver.RunUntilIdle();
    // Reset after the first page has loaded, so a later true could only come from the link
    // replacing the page.
    view.documentComplete = false;
    EXPECT_FALSE(platform::HtmlActivateLink(view, 0));
    driver.RunUntilIdle();
    EXPECT_EQ(view.commands, (std::vector<std::u16string>{u"Beep"}));
    EXPECT_FALSE(view.documentComplete);
    EXPECT_EQ(view.GetLocationURL(), u"res://tessaro.exe/655");
}

} // namespace
