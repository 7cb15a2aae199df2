/*
 * Drives a real top-level window and its message map through creation, nested sends, cross-thread
 * posts, timers, reflected notifications, context menus and temporary wrappers. Frame's handlers
 * append text to a log, and the tests compare that log to prove both that a message arrived and in
 * what order. Creating the frame already logs a line, so tests clear the log before they act.
 * Posted messages are handled when the driver runs the loop, and timers when it advances its
 * manual clock.
 */
#include "platform/ui/mfc/cwnd.h"

#include "platform/ui/core/menu.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/sample_resources.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using platform::testing::TestDriver;

// Private messages are numbered from WM_APP up, which keeps them clear of the system's own.
constexpr UINT Ask = WM_APP + 1;
constexpr UINT Answer = WM_APP + 2;
constexpr int ChildButton = 50;
constexpr UINT CopyCommand = 32865;

ATOM RegisterFrameClass() {
    // The static runs the registration once for the process; every fixture makes a frame, and
    // registering the same class name again would fail.
    static const ATOM atom = [] {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = DefWindowProcW;
        description.lpszClassName = u"TestFrame";
        return RegisterClassExW(&description);
    }();
    return atom;
}

// A top-level window that logs what its map sees.
class Frame : public CWnd {
public:
    std::vector<std::string> log;
    bool destroyedAfterNcDestroy = false;

    BOOL Make() {
        RegisterFrameClass();
        return CreateEx(0, u"TestFrame", u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                        RECT{0, 0, 400, 300}, nullptr, 0);
    }

    // Comparing the first letter is enough to show that the creation data came through, and it
    // avoids converting the UTF-16 name to a narrow string.
    int OnCreate(LPCREATESTRUCTW create) {
        log.push_back("create " + std::string(create->lpszName[0] == u'F' ? "Frame" : "?"));
        // The result matters: -1 from a WM_CREATE handler makes the creation fail.
        return CWnd::OnCreate(create);
    }
    // Calls itself through SendMessage until depth 2. Each nested call finishes before the outer
    // one logs its end, so the ends appear in reverse order, and depth 0 answers 0 * 10 = 0.
    LRESULT OnAsk(WPARAM depth, LPARAM) {
        log.push_back("ask " + std::to_string(depth) + " begins");
        if (depth < 2)
            SendMessage(Ask, depth + 1);
        log.push_back("ask " + std::to_string(depth) + " ends");
        return static_cast<LRESULT>(depth) * 10;
    }
    LRESULT OnAnswer(WPARAM value, LPARAM) {
        log.push_back("answer " + std::to_string(value));
        return 0;
    }
    void OnTimer(UINT_PTR id) { log.push_back("timer " + std::to_string(id)); }
    void OnChildClicked() { log.push_back("parent got the click"); }
    void OnCopy() { log.push_back("copy"); }
    void OnContextMenu(CWnd*, POINT point) {
        log.push_back("context menu at " + std::to_string(point.x) + "," + std::to_string(point.y));
        HMENU menu = CreatePopupMenu();
        AppendMenuW(menu, MF_STRING, CopyCommand, u"&Copy");
        // Without TPM_RETURNCMD the choice is not returned here but sent to this window as
        // WM_COMMAND, which the map leads to OnCopy.
        TrackPopupMenu(menu, TPM_RIGHTBUTTON, point.x, point.y, 0, m_hWnd, nullptr);
        DestroyMenu(menu);
    }
    // Records whether the handle was already cleared at this last call, which is the point at
    // which MFC code may delete the object.
    void PostNcDestroy() override { destroyedAfterNcDestroy = m_hWnd == nullptr; }

protected:
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(Frame, CWnd)
ON_WM_CREATE()
ON_MESSAGE(Ask, &Frame::OnAsk)
ON_MESSAGE(Answer, &Frame::OnAnswer)
ON_WM_TIMER()
ON_BN_CLICKED(ChildButton, &Frame::OnChildClicked)
ON_COMMAND(CopyCommand, &Frame::OnCopy)
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

// A button that handles its own clicks when told to.
class SelfHandlingButton : public CWnd {
public:
    // Switches between the two routes a click can take: the button's own reflected entry, or the
    // parent's map.
    bool handleItself = true;
    int clicks = 0;

protected:
    void OnReflectedClick() { ++clicks; }
    // FALSE means the control did not take the notification, so it goes on to the parent.
    // Otherwise the base class looks for a reflected entry in this class's map.
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (!handleItself)
            return FALSE;
        return CWnd::OnChildNotify(message, wParam, lParam, result);
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SelfHandlingButton, CWnd)
ON_CONTROL_REFLECT(BN_CLICKED, &SelfHandlingButton::OnReflectedClick)
END_MESSAGE_MAP()

class CWndTest : public ::testing::Test {
protected:
    // The window is made here and not in a constructor so that ASSERT_TRUE can stop the test if
    // creation fails.
    void SetUp() override { ASSERT_TRUE(frame_.Make()); }
    // A test may have destroyed the window already, so this call has to work on an object whose
    // handle is null.
    void TearDown() override { frame_.DestroyWindow(); }

    // Declared before the frame, so the driver exists before any window and outlives the frame
    // object.
    TestDriver driver_;
    Frame frame_;
};

TEST_F(CWndTest, TheObjectIsAttachedBeforeCreationAndLetGoAfterNcDestroy) {
    // The line comes from OnCreate, so the object was already tied to the handle when WM_CREATE
    // arrived.
    EXPECT_EQ(frame_.log, (std::vector<std::string>{"create Frame"}));
    EXPECT_EQ(CWnd::FromHandlePermanent(frame_.m_hWnd), &frame_);
    // Kept because destruction clears the member, and the old handle is needed to show that it no
    // longer maps to anything.
    HWND window = frame_.m_hWnd;
    frame_.DestroyWindow();
    EXPECT_EQ(frame_.m_hWnd, nullptr);
    EXPECT_TRUE(frame_.destroyedAfterNcDestroy);
    EXPECT_EQ(CWnd::FromHandlePermanent(window), nullptr);
    EXPECT_FALSE(IsWindow(window));
}

TEST_F(CWndTest, ASendToItselfFromAHandlerReentersInOrder) {
    frame_.log.clear();
    EXPECT_EQ(frame_.SendMessage(Ask, 0), 0);
    EXPECT_EQ(frame_.log, (std::vector<std::string>{"ask 0 begins", "ask 1 begins", "ask 2 begins",
                                                    "ask 2 ends", "ask 1 ends", "ask 0 ends"}));
}

TEST_F(CWndTest, MessagesPostedFromAnotherThreadArriveInOrder) {
    frame_.log.clear();
    HWND window = frame_.m_hWnd;
    // Joined before the loop runs, so all five messages are queued by then. The handlers run on
    // this thread, and the log is never shared with the other one.
    std::thread([window] {
        for (WPARAM value = 1; value <= 5; ++value)
            PostMessageW(window, Answer, value, 0);
    }).join();
    driver_.RunUntilIdle();
    EXPECT_EQ(frame_.log, (std::vector<std::string>{"answer 1", "answer 2", "answer 3", "answer 4",
                                                    "answer 5"}));
}

TEST_F(CWndTest, ATimerFiresWithItsIdUnderTheManualClockUntilKilled) {
    frame_.log.clear();
    frame_.SetTimer(7, 200);
    // One millisecond short of the 200 interval: nothing may fire. The next step reaches 200
    // exactly, and 200 more gives the second tick at 400.
    driver_.AdvanceClock(199);
    EXPECT_TRUE(frame_.log.empty());
    driver_.AdvanceClock(1);
    EXPECT_EQ(frame_.log, (std::vector<std::string>{"timer 7"}));
    driver_.AdvanceClock(200);
    EXPECT_EQ(frame_.log.size(), 2u);
    frame_.KillTimer(7);
    // Five more intervals pass, and the count stays at 2 because the timer is gone.
    driver_.AdvanceClock(1000);
    EXPECT_EQ(frame_.log.size(), 2u);
}

TEST_F(CWndTest, AChildsNotificationIsReflectedToItFirst) {
    SelfHandlingButton button;
    ASSERT_TRUE(button.Create(u"Button", u"Go", WS_VISIBLE, RECT{10, 10, 60, 30}, &frame_,
                              ChildButton));
    frame_.log.clear();
    EXPECT_TRUE(driver_.Click(button.m_hWnd));
    EXPECT_EQ(button.clicks, 1);
    // The reflected handler used the click up, so the parent's ON_BN_CLICKED entry for the same
    // button was not reached.
    EXPECT_TRUE(frame_.log.empty());

    button.handleItself = false;
    EXPECT_TRUE(driver_.Click(button.m_hWnd));
    EXPECT_EQ(button.clicks, 1);
    EXPECT_EQ(frame_.log, (std::vector<std::string>{"parent got the click"}));

    button.EnableWindow(FALSE);
    // A disabled button takes no click, so neither the button nor the parent counts another.
    EXPECT_FALSE(driver_.Click(button.m_hWnd));
    EXPECT_EQ(frame_.log.size(), 1u);
}

TEST_F(CWndTest, ARightClickOpensTheContextMenuAndTheScriptedChoiceReachesTheMap) {
    frame_.log.clear();
    // Has to be set before the click, since the menu opens and closes inside the handling of that
    // click.
    driver_.WhenPopupMenuAppears(CopyCommand);
    EXPECT_TRUE(driver_.RightClick(frame_.m_hWnd, POINT{30, 40}));
    EXPECT_EQ(frame_.log, (std::vector<std::string>{"context menu at 30,40", "copy"}));

    // Without a script the menu is dismissed.
    frame_.log.clear();
    driver_.RightClick(frame_.m_hWnd, POINT{1, 2});
    EXPECT_EQ(frame_.log, (std::vector<std::string>{"context menu at 1,2"}));
    // Only the second menu counts; the first had its scripted choice.
    EXPECT_EQ(driver_.UnexpectedPopupMenus(), 1);
}

TEST_F(CWndTest, UnattachedWindowsGetTemporaryObjects) {
    // Uses the class that making the fixture's frame has registered, but goes round CWnd, so no
    // permanent object is tied to the handle.
    HWND plain = CreateWindowExW(0, u"TestFrame", u"plain", 0, 0, 0, 10, 10, nullptr, nullptr,
                                 nullptr, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(plain), nullptr);
    CWnd* temporary = CWnd::FromHandle(plain);
    ASSERT_NE(temporary, nullptr);
    EXPECT_EQ(temporary->GetWindowText(), u"plain");
    EXPECT_EQ(CWnd::FromHandle(plain), temporary);
    // Drops the wrapper but not the window. The pointer held above must not be used after this.
    CWnd::DeleteTempMap();
    EXPECT_TRUE(IsWindow(plain));
    DestroyWindow(plain);
}

} // namespace
