/*
 * Checks the window tree against live windows: coordinates, parents and owners, z order, hit
 * testing, visibility, minimising, enabled state, properties and enumeration. The fixture makes
 * one visible top-level window for each test, and the tests hang children under it whose messages
 * land in a log. A test then calls the tree functions and compares both their answers and the
 * messages recorded. Expected screen positions all build on the fixture window's place at 100, 50.
 * Several tests walk a table of cases on the same windows, so there each case starts from the
 * state the one before it left.
 */
#include "platform/ui/core/window_tree.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/win32/last_error.h"
#include "platform/win32/threads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

// Stands in the global namespace, where RECT is declared, so that argument-dependent lookup finds
// it from inside EXPECT_EQ's templates. In the unnamed namespace below it would not be found
// there.
static bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

namespace {

using platform::testing::CreateRecordingWindow;
using platform::testing::DrainThreadQueue;
using platform::testing::MessageLog;

// Makes the child first, then gives it its id and place, so the move's own messages are already in
// the log when a test starts; a test that compares the whole log clears it first. Right and bottom
// are exclusive: {10, 20, 60, 40} becomes a 50 by 20 window. `style` replaces the default, so a
// disabled child that is to be seen needs WS_VISIBLE passed as well.
HWND CreateChild(MessageLog& log, HWND parent, int id, RECT rect, DWORD style = WS_VISIBLE) {
    HWND child = CreateRecordingWindow(log, parent, WS_CHILD | style);
    SetWindowLongPtrW(child, GWLP_ID, id);
    MoveWindow(child, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
    return child;
}

class WindowTreeTest : public ::testing::Test {
protected:
    void SetUp() override {
        top_ = CreateRecordingWindow(topLog_, nullptr, WS_VISIBLE);
        // The origin is away from 0, 0 so that mixing up client and screen coordinates shows in
        // the results.
        MoveWindow(top_, 100, 50, 300, 200, FALSE);
    }
    void TearDown() override {
        // Takes the remaining children along while the fixture's logs still exist. A window a test
        // has made outside this tree must be destroyed by that test.
        DestroyWindow(top_);
        // The queue belongs to the thread and outlives the fixture, so messages left in it would
        // reach the next test.
        DrainThreadQueue();
    }

    MessageLog topLog_;
    MessageLog childLog_;
    HWND top_ = nullptr;
};

TEST_F(WindowTreeTest, ChildRectanglesAreInParentCoordinatesAndMapToTheScreen) {
    HWND child = CreateChild(childLog_, top_, 7, RECT{10, 20, 60, 40});
    HWND grandChild = CreateChild(childLog_, child, 8, RECT{5, 5, 15, 10});

    RECT rect{};
    ASSERT_TRUE(GetWindowRect(grandChild, &rect));
    // Origins add up along the parents: 100 + 10 + 5 = 115 and 50 + 20 + 5 = 75; the size stays 10
    // by 5.
    EXPECT_EQ(rect, (RECT{115, 75, 125, 80}));
    ASSERT_TRUE(GetClientRect(child, &rect));
    EXPECT_EQ(rect, (RECT{0, 0, 50, 20}));

    POINT point{1, 2};
    ASSERT_TRUE(ClientToScreen(grandChild, &point));
    EXPECT_EQ(point.x, 116);
    EXPECT_EQ(point.y, 77);
    // The point is now 116, 77 on the screen and the child's origin is 110, 70, which leaves 6, 7.
    ASSERT_TRUE(ScreenToClient(child, &point));
    EXPECT_EQ(point.x, 6);
    EXPECT_EQ(point.y, 7);

    POINT points[2] = {{0, 0}, {3, 3}};
    // The grandchild's origin lies at 15, 25 in the top window, so 3, 3 becomes 18, 28. Checking
    // the second point shows that the count is followed past the first.
    MapWindowPoints(grandChild, top_, points, 2);
    EXPECT_EQ(points[1].x, 18);
    EXPECT_EQ(points[1].y, 28);

    EXPECT_FALSE(GetWindowRect(reinterpret_cast<HWND>(0x4), &rect));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTreeTest, AChildMovedToAnotherParentLeavesTheOldOneAndKeepsItsCoordinates) {
    MessageLog otherLog;
    HWND other = CreateRecordingWindow(otherLog, nullptr, WS_VISIBLE);
    MoveWindow(other, 400, 300, 200, 100, FALSE);
    HWND child = CreateChild(childLog_, top_, 7, RECT{10, 20, 60, 40});
    HWND grandChild = CreateChild(childLog_, child, 8, RECT{5, 5, 15, 10});

    EXPECT_EQ(SetParent(child, other), top_);
    EXPECT_EQ(GetParent(child), other);
    EXPECT_EQ(GetWindow(top_, GW_CHILD), nullptr);
    EXPECT_EQ(GetDlgItem(other, 7), child);
    EXPECT_TRUE(IsChild(other, grandChild));
    RECT rect{};
    GetWindowRect(child, &rect);
    // The child keeps 10, 20, now counted from the new parent's origin at 400, 300.
    EXPECT_EQ(rect, (RECT{410, 320, 460, 340}));

    EXPECT_EQ(SetParent(child, nullptr), other);
    EXPECT_EQ(GetWindow(other, GW_CHILD), nullptr);
    EXPECT_EQ(GetParent(child), nullptr);
    GetWindowRect(child, &rect);
    // Without a parent the same 10, 20 is read as a screen position.
    EXPECT_EQ(rect, (RECT{10, 20, 60, 40}));

    // Refused: into itself, into its own child, a parent that is not a window.
    SetLastError(0);
    // The child has no parent at this point, so null would also be the answer of a call that
    // worked; only the last error, cleared just before, tells a refusal apart.
    EXPECT_EQ(SetParent(child, grandChild), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(SetParent(child, child), nullptr);
    EXPECT_EQ(SetParent(child, reinterpret_cast<HWND>(0x4)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // The refused calls have left the tree as it was.
    EXPECT_EQ(GetParent(grandChild), child);

    // A popup gets an owner instead.
    EXPECT_EQ(SetParent(other, top_), nullptr);
    EXPECT_EQ(GetWindow(other, GW_OWNER), top_);
    // An owned window does not enter its owner's list of children.
    EXPECT_EQ(GetWindow(top_, GW_CHILD), nullptr);
    SetParent(other, nullptr);
    // Neither window hangs under the fixture's window any more, so TearDown would not reach them.
    // `other` also has to go before its log, which is local to this test.
    DestroyWindow(child);
    DestroyWindow(other);
}

TEST_F(WindowTreeTest, TheTopMostPlaceIsTheWindowsTopMostStyle) {
    // Reads the style anew at each call, so every check sees the result of the SetWindowPos before
    // it.
    const auto topMost = [this] { return (GetWindowLongPtrW(top_, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; };
    EXPECT_FALSE(topMost());
    ASSERT_TRUE(SetWindowPos(top_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(topMost());
    // Without a change of z order the band stays as it is.
    ASSERT_TRUE(SetWindowPos(top_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_TRUE(topMost());
    ASSERT_TRUE(SetWindowPos(top_, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_FALSE(topMost());
}

TEST_F(WindowTreeTest, MovingSendsMoveAndSizeOnlyForWhatChanged) {
    HWND child = CreateChild(childLog_, top_, 7, RECT{10, 20, 60, 40});
    struct Case {
        RECT to;
        std::vector<UINT> expected;
    };
    // Each rectangle is compared with the one before it, so the order matters. From {10, 20, 60,
    // 40} to {12, 20, 62, 40} the width stays 50 and only the position changes; {12, 20, 70, 45}
    // keeps the origin and grows to 58 by 25. When both change, WM_MOVE comes before WM_SIZE.
    const Case cases[] = {
        {{10, 20, 60, 40}, {}},
        {{12, 20, 62, 40}, {WM_MOVE}},
        {{12, 20, 70, 45}, {WM_SIZE}},
        {{0, 0, 1, 1}, {WM_MOVE, WM_SIZE}},
    };
    for (const Case& c : cases) {
        childLog_.Clear();
        MoveWindow(child, c.to.left, c.to.top, c.to.right - c.to.left, c.to.bottom - c.to.top,
                   TRUE);
        EXPECT_EQ(childLog_.Numbers(), c.expected);
    }
}

TEST_F(WindowTreeTest, ChildrenAreInZOrderAndThePointFindsTheTopmostVisibleOne) {
    HWND first = CreateChild(childLog_, top_, 1, RECT{0, 0, 100, 100});
    HWND second = CreateChild(childLog_, top_, 2, RECT{50, 50, 150, 150});
    // Covers the whole client area but lacks WS_VISIBLE, so a point search that ignored visibility
    // would find it at 250, 10.
    HWND hidden = CreateChild(childLog_, top_, 3, RECT{0, 0, 300, 200}, 0);

    // A new child goes below its older siblings: the one made first is on top.
    EXPECT_EQ(GetWindow(top_, GW_CHILD), first);
    EXPECT_EQ(GetWindow(first, GW_HWNDNEXT), second);
    EXPECT_EQ(GetWindow(hidden, GW_HWNDPREV), second);
    // 60, 60 lies in both visible children and z order decides; 120, 120 lies only in the second,
    // and 400 is beyond the client width of 300.
    EXPECT_EQ(ChildWindowFromPoint(top_, POINT{60, 60}), first);
    EXPECT_EQ(ChildWindowFromPoint(top_, POINT{120, 120}), second);
    EXPECT_EQ(ChildWindowFromPoint(top_, POINT{250, 10}), top_);
    EXPECT_EQ(ChildWindowFromPoint(top_, POINT{400, 10}), nullptr);

    SetWindowPos(second, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(top_, GW_CHILD), second);
    EXPECT_EQ(ChildWindowFromPoint(top_, POINT{60, 60}), second);
    EXPECT_EQ(WindowFromPoint(POINT{100 + 60, 50 + 60}), second);

    EXPECT_EQ(GetDlgItem(top_, 3), hidden);
    EXPECT_EQ(GetDlgCtrlID(first), 1);
    EXPECT_EQ(GetDlgItem(top_, 99), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CONTROL_ID_NOT_FOUND);
}

// Two wizard pages on one place: the first hidden over the second. Neither the
// hidden page's box nor a disabled control takes the mouse; the window under them does.
TEST_F(WindowTreeTest, TheMouseReachesTheTopmostVisibleEnabledWindowUnderIt) {
    // Made before the shown page, so it is above it in z order and would take the mouse if hiding
    // did not count. Its box has WS_VISIBLE itself and is out of sight only through this parent.
    HWND hiddenPage = CreateChild(childLog_, top_, 1, RECT{0, 0, 300, 200}, 0);
    HWND licence = CreateChild(childLog_, hiddenPage, 10, RECT{10, 10, 290, 150});
    HWND shownPage = CreateChild(childLog_, top_, 2, RECT{0, 0, 300, 200});
    HWND hint = CreateChild(childLog_, shownPage, 20, RECT{10, 10, 200, 30});
    HWND greyed = CreateChild(childLog_, shownPage, 21, RECT{10, 50, 200, 70}, WS_VISIBLE | WS_DISABLED);
    HWND insideGreyed = CreateChild(childLog_, greyed, 22, RECT{0, 0, 50, 20});
    // These two are never an expected answer, so the cases below would pass just as well if they
    // had not been created.
    ASSERT_NE(licence, nullptr);
    ASSERT_NE(insideGreyed, nullptr);

    struct Case {
        POINT client;
        HWND expected;
    };
    // The greyed control spans 10 to 200 by 50 to 70 in the page, and the window inside it 10 to
    // 60 by 50 to 70. So 150, 60 meets the control alone and 20, 60 meets the inner window, which
    // is enabled itself.
    const Case cases[] = {
        {POINT{20, 20}, hint},          // the hidden page's licence box lies under it
        {POINT{100, 100}, shownPage},   // only the hidden page's box is there
        {POINT{150, 60}, shownPage},    // a disabled control passes the mouse to its parent
        {POINT{20, 60}, shownPage},     // and so does a window inside it
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(::testing::Message() << test.client.x << "," << test.client.y);
        EXPECT_EQ(platform::MouseTargetAt(top_, test.client), test.expected);
        EXPECT_EQ(WindowFromPoint(POINT{100 + test.client.x, 50 + test.client.y}), test.expected);
    }
    EXPECT_EQ(platform::MouseTargetAt(top_, POINT{400, 10}), nullptr);
    // The search that names any window there still finds the disabled one.
    EXPECT_EQ(ChildWindowFromPoint(top_, POINT{150, 60}), greyed);
}

TEST_F(WindowTreeTest, AWindowGoingOutOfSightGivesUpTheFocusAndTheCapture) {
    HWND page = CreateChild(childLog_, top_, 1, RECT{0, 0, 300, 200});
    HWND edit = CreateChild(childLog_, page, 10, RECT{10, 10, 200, 30});
    SetFocus(edit);
    SetCapture(edit);
    // Hides the parent, not the focused control: the focus has to leave anything inside the hidden
    // page, and goes to the nearest window still in sight.
    ShowWindow(page, SW_HIDE);
    EXPECT_EQ(GetFocus(), top_);
    EXPECT_EQ(GetCapture(), nullptr);

    // No control of a disabled page takes the focus.
    ShowWindow(page, SW_SHOW);
    EnableWindow(page, FALSE);
    EXPECT_EQ(SetFocus(edit), nullptr);
    EXPECT_EQ(GetFocus(), top_);
    SetFocus(nullptr);
}

TEST_F(WindowTreeTest, VisibilityNeedsEveryParentAndShowingAnswersThePreviousState) {
    HWND child = CreateChild(childLog_, top_, 1, RECT{0, 0, 10, 10});
    EXPECT_TRUE(IsWindowVisible(child));

    EXPECT_TRUE(ShowWindow(top_, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(child));
    EXPECT_FALSE(ShowWindow(top_, SW_HIDE));
    // Read before the window is shown again, which would add an entry. The single FALSE shows that
    // hiding a hidden window sends nothing.
    EXPECT_EQ(topLog_.ParametersOf(WM_SHOWWINDOW), (std::vector<WPARAM>{FALSE}));

    EXPECT_FALSE(ShowWindow(top_, SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(child));
}

TEST_F(WindowTreeTest, ATopLevelWindowMinimisesAndRestoresWithItsSizeMessages) {
    HWND child = CreateChild(childLog_, top_, 7, RECT{10, 20, 60, 40});
    struct Case {
        HWND window;
        int command;
        bool iconic;
        std::vector<WPARAM> sizes; // WM_SIZE kinds sent
    };
    // The rows run in order on the same window. A second minimise or restore sends no WM_SIZE
    // because nothing changes, SW_SHOW leaves a minimised window minimised, and a child ignores
    // SW_MINIMIZE.
    const Case cases[] = {
        {top_, SW_MINIMIZE, true, {SIZE_MINIMIZED}},
        {top_, SW_SHOWMINNOACTIVE, true, {}},
        {top_, SW_SHOW, true, {}},
        {top_, SW_RESTORE, false, {SIZE_RESTORED}},
        {top_, SW_SHOWNORMAL, false, {}},
        {top_, SW_SHOWMINIMIZED, true, {SIZE_MINIMIZED}},
        {top_, SW_SHOWNORMAL, false, {SIZE_RESTORED}},
        {child, SW_MINIMIZE, false, {}},
    };
    for (const Case& c : cases) {
        MessageLog& log = c.window == top_ ? topLog_ : childLog_;
        log.Clear();
        ShowWindow(c.window, c.command);
        EXPECT_EQ(IsIconic(c.window) != FALSE, c.iconic) << c.command;
        EXPECT_EQ(log.ParametersOf(WM_SIZE), c.sizes) << c.command;
        // Holds for the minimised rows too: minimising does not take WS_VISIBLE away.
        EXPECT_TRUE(IsWindowVisible(c.window)) << c.command;
    }
    RECT client;
    GetClientRect(top_, &client);
    // The size from SetUp comes back after two rounds of minimising and restoring.
    EXPECT_EQ(client.right, 300);
    EXPECT_EQ(client.bottom, 200);
}

TEST_F(WindowTreeTest, EnablingSendsEnableOnlyOnAChange) {
    HWND child = CreateChild(childLog_, top_, 1, RECT{0, 0, 10, 10});
    // The answer is whether the window was disabled before, not whether the call worked, so the
    // first call on an enabled window answers FALSE.
    EXPECT_FALSE(EnableWindow(child, FALSE));
    EXPECT_TRUE(EnableWindow(child, FALSE));
    EXPECT_FALSE(IsWindowEnabled(child));
    EXPECT_TRUE(EnableWindow(child, TRUE));
    EXPECT_TRUE(IsWindowEnabled(child));
    EXPECT_EQ(childLog_.ParametersOf(WM_ENABLE), (std::vector<WPARAM>{FALSE, TRUE}));
}

TEST_F(WindowTreeTest, PropertiesAreNamedRegardlessOfCaseAndDieWithTheWindow) {
    HWND child = CreateChild(childLog_, top_, 1, RECT{0, 0, 10, 10});
    int value = 0;
    ASSERT_TRUE(SetPropW(child, u"Tessaro.Skin", &value));
    EXPECT_EQ(GetPropW(child, u"TESSARO.SKIN"), &value);
    EXPECT_EQ(RemovePropW(child, u"tessaro.skin"), &value);
    EXPECT_EQ(GetPropW(child, u"Tessaro.Skin"), nullptr);

    SetPropW(child, u"Other", &value);
    DestroyWindow(child);
    EXPECT_EQ(GetPropW(child, u"Other"), nullptr);
    // A destroyed window's handle takes no new properties either.
    EXPECT_FALSE(SetPropW(child, u"Other", &value));
}

TEST_F(WindowTreeTest, EnumeratingThreadWindowsListsTopLevelWindowsNewestFirst) {
    MessageLog otherLog;
    HWND child = CreateChild(childLog_, top_, 7, RECT{10, 20, 60, 40});
    HWND owned = CreateRecordingWindow(otherLog, top_, 0);
    HWND messageOnly = CreateRecordingWindow(otherLog, HWND_MESSAGE, 0);
    // Reaches the callback through lParam, because only a lambda without captures converts to the
    // plain function pointer WNDENUMPROC.
    struct Seen {
        std::vector<HWND> windows;
        std::size_t stopAfter = 100;
    } seen;
    const auto collect = [](HWND window, LPARAM lParam) -> BOOL {
        auto& into = *reinterpret_cast<Seen*>(lParam);
        into.windows.push_back(window);
        return into.windows.size() < into.stopAfter ? TRUE : FALSE;
    };

    EXPECT_TRUE(EnumThreadWindows(GetCurrentThreadId(), collect, reinterpret_cast<LPARAM>(&seen)));
    // The list must match exactly, so a top-level window left behind on this thread by an earlier
    // test would fail it. An owned window still counts as top-level.
    EXPECT_EQ(seen.windows, (std::vector<HWND>{owned, top_}));
    EXPECT_EQ(std::count(seen.windows.begin(), seen.windows.end(), child), 0);
    EXPECT_EQ(std::count(seen.windows.begin(), seen.windows.end(), messageOnly), 0);

    // With a limit of 1 the first window already makes the callback answer FALSE, so the fixture's
    // window is not reached.
    seen = Seen{{}, 1};
    EnumThreadWindows(GetCurrentThreadId(), collect, reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(seen.windows, (std::vector<HWND>{owned}));

    // Another thread's windows are not this one's.
    seen = Seen{};
    EXPECT_FALSE(EnumThreadWindows(GetCurrentThreadId() + 1000, collect,
                                   reinterpret_cast<LPARAM>(&seen)));
    EXPECT_TRUE(seen.windows.empty());
    // Both windows record into the local log, so they are destroyed before it goes.
    DestroyWindow(owned);
    DestroyWindow(messageOnly);
}

} // namespace
