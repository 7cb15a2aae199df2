/*
 * Drives focus, activation, capture, mouse tracking and key state through the public calls, then
 * checks both the resulting state and the messages the windows heard. Two windows with a log each
 * stand in for the one that loses something and the one that gains it. Some tests put a handler on
 * a log to note the order across windows, or to change the state again in the middle of a change.
 * Handlers that refer to a test's local variables are cleared before the test ends.
 */
#include "platform/ui/core/input_state.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

using platform::testing::CreateRecordingWindow;
using platform::testing::DrainThreadQueue;
using platform::testing::MessageLog;

class InputStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        first_ = CreateRecordingWindow(firstLog_);
        second_ = CreateRecordingWindow(secondLog_);
    }
    void TearDown() override {
        DestroyWindow(first_);
        DestroyWindow(second_);
        // The queue belongs to the thread, not to the test, so a message left here could be taken
        // by the next test's PeekMessageW.
        DrainThreadQueue();
    }
    MessageLog firstLog_;
    MessageLog secondLog_;
    HWND first_ = nullptr;
    HWND second_ = nullptr;
};

TEST_F(InputStateTest, FocusMovesWithKillFocusBeforeSetFocusAndSkipsDisabledWindows) {
    MessageLog order;
    firstLog_.handler = [&](HWND window, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        order.Add({window, message, 0, 0, 0});
        return std::nullopt;
    };
    // Both windows write to the one log, as separate logs could not show which window heard its
    // message first.
    secondLog_.handler = firstLog_.handler;

    SetFocus(first_);
    // Drops the WM_SETFOCUS that first_ got above, leaving only the messages of the move.
    order.Clear();
    EXPECT_EQ(SetFocus(second_), first_);
    ASSERT_EQ(order.Numbers(), (std::vector<UINT>{WM_KILLFOCUS, WM_SETFOCUS}));
    EXPECT_EQ(order.Messages()[0].window, first_);
    EXPECT_EQ(GetFocus(), second_);

    EnableWindow(first_, FALSE);
    // Null means refused here: the enabled check fails before the slot is changed, so second_
    // keeps the focus.
    EXPECT_EQ(SetFocus(first_), nullptr);
    EXPECT_EQ(GetFocus(), second_);

    DestroyWindow(second_);
    EXPECT_EQ(GetFocus(), nullptr);
    // first_ lives until TearDown, and its handler refers to the local `order`, which is gone by
    // then.
    firstLog_.handler = nullptr;
}

// A window that, losing the focus or the activation, hands it on to a third keeps
// the window first meant from hearing that it has it: one window believes it holds each.
TEST_F(InputStateTest, FocusOrActivationMovedOnByTheWindowLosingItIsNotAnnouncedToTheOneFirstMeant) {
    MessageLog thirdLog;
    HWND third = CreateRecordingWindow(thirdLog);
    ASSERT_NE(third, nullptr);
    // Searches from the newest message back. For WM_SETFOCUS it also stops at WM_KILLFOCUS, so the
    // result tells whether the window still believes it has the focus: after WM_SETFOCUS,
    // WM_KILLFOCUS it answers WM_KILLFOCUS. 0 means neither was heard.
    const auto last = [](const MessageLog& log, UINT message) {
        const std::vector<UINT> numbers = log.Numbers();
        const auto found = std::find_if(numbers.rbegin(), numbers.rend(), [&](UINT number) {
            return number == message || (message == WM_SETFOCUS && number == WM_KILLFOCUS);
        });
        return found == numbers.rend() ? 0u : *found;
    };

    SetFocus(first_);
    firstLog_.handler = [&](HWND, UINT message, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_KILLFOCUS && reinterpret_cast<HWND>(wParam) == second_)
            SetFocus(third);
        return std::nullopt;
    };
    // The slot already holds second_ when first_ hears WM_KILLFOCUS, so the nested SetFocus(third)
    // takes the focus from second_. Back in the outer call, GetFocus() answers third, and second_
    // is sent no WM_SETFOCUS.
    SetFocus(second_);
    EXPECT_EQ(GetFocus(), third);
    EXPECT_EQ(last(thirdLog, WM_SETFOCUS), static_cast<UINT>(WM_SETFOCUS));
    EXPECT_NE(last(secondLog_, WM_SETFOCUS), static_cast<UINT>(WM_SETFOCUS));

    SetActiveWindow(first_);
    firstLog_.handler = [&](HWND, UINT message, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
        if (message == WM_ACTIVATE && LOWORD(wParam) == WA_INACTIVE && reinterpret_cast<HWND>(lParam) == second_)
            SetActiveWindow(third);
        return std::nullopt;
    };
    SetActiveWindow(second_);
    EXPECT_EQ(GetActiveWindow(), third);
    EXPECT_EQ(thirdLog.ParametersOf(WM_ACTIVATE).back(), static_cast<WPARAM>(WA_ACTIVE));
    const std::vector<WPARAM> secondHeard = secondLog_.ParametersOf(WM_ACTIVATE);
    // The nested call finds second_ as the previous active window and may send it WA_INACTIVE,
    // though it never heard WA_ACTIVE. Both an empty list and one ending in WA_INACTIVE are
    // therefore right.
    EXPECT_TRUE(secondHeard.empty() || LOWORD(secondHeard.back()) == WA_INACTIVE);
    firstLog_.handler = nullptr;
    DestroyWindow(third);
}

TEST_F(InputStateTest, FocusIsPerThreadAndRefusesOtherThreadsWindows) {
    SetFocus(first_);
    std::thread([&] {
        // A new thread starts with an input state of its own, in which nothing has the focus.
        EXPECT_EQ(GetFocus(), nullptr);
        EXPECT_EQ(SetFocus(first_), nullptr);
    }).join();
    EXPECT_EQ(GetFocus(), first_);
}

TEST_F(InputStateTest, ActivationAndCaptureTellTheWindowThatLosesThem) {
    SetActiveWindow(first_);
    SetActiveWindow(second_);
    EXPECT_EQ(firstLog_.ParametersOf(WM_ACTIVATE), (std::vector<WPARAM>{WA_ACTIVE, WA_INACTIVE}));
    EXPECT_EQ(GetActiveWindow(), second_);

    SetCapture(first_);
    EXPECT_EQ(SetCapture(second_), first_);
    // Taking the capture from nobody sends nothing, so the one message comes from second_ taking
    // it over.
    EXPECT_EQ(firstLog_.ParametersOf(WM_CAPTURECHANGED).size(), 1u);
    ReleaseCapture();
    EXPECT_EQ(secondLog_.ParametersOf(WM_CAPTURECHANGED).size(), 1u);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(InputStateTest, MouseLeaveIsPostedOnceWhenTheMouseMovesElsewhere) {
    TRACKMOUSEEVENT request{sizeof(request), TME_LEAVE, first_, 0};
    ASSERT_TRUE(TrackMouseEvent(&request));
    // Moving over the tracked window itself changes nothing. The move to second_ posts the message
    // and ends the tracking, so the third call finds nothing to end.
    platform::MouseMovedOver(first_);
    platform::MouseMovedOver(second_);
    platform::MouseMovedOver(nullptr);

    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, WM_MOUSELEAVE);
    EXPECT_EQ(message.hwnd, first_);
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));

    request.cbSize = 0;
    EXPECT_FALSE(TrackMouseEvent(&request));
}

TEST_F(InputStateTest, KeyStateAndMessagePositionFollowTheMessagesTaken) {
    // Each message keeps the cursor position of the moment it was posted: 30, 40 for the key press
    // and 50, 60 for the release, although both are taken after the last move.
    SetCursorPos(30, 40);
    PostMessageW(first_, WM_KEYDOWN, VK_UP, 0);
    SetCursorPos(50, 60);
    PostMessageW(first_, WM_KEYUP, VK_UP, 0);

    MSG message{};
    EXPECT_EQ(GetKeyState(VK_UP), 0);
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(GetKeyState(VK_UP), 0); // not taken yet
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    // A key that is down answers 0x8000, which is negative as a SHORT.
    EXPECT_LT(GetKeyState(VK_UP), 0);
    EXPECT_EQ(GetMessagePos(), static_cast<DWORD>(MAKELPARAM(30, 40)));
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(GetKeyState(VK_UP), 0);
    EXPECT_EQ(message.pt.x, 50);
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.y, 60);
    // Key codes above 0xFF answer 0 before the key table is indexed.
    EXPECT_EQ(GetKeyState(0x1234), 0);
}

} // namespace
