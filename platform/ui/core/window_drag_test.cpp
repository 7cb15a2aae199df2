#include "platform/ui/core/window_drag.h"

#include "platform/ui/core/input_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::testing::CreateRecordingWindow;
using platform::testing::MessageLog;

struct Input {
    UINT message;
    WPARAM wParam;
    POINT cursor; // where the cursor is when it is posted
};

// The drag the system starts for WM_SYSCOMMAND SC_MOVE (61458 carries the caption's
// hit-test code in its low bits), fed by input posted before it starts.
TEST(WindowDragTest, TheWindowFollowsTheHeldButtonUntilReleaseOrEscape) {
    struct Case {
        const char* name;
        std::vector<Input> input;
        POINT endsAt;
    };
    const Case cases[] = {
        {"released after two moves",
         {{WM_MOUSEMOVE, MK_LBUTTON, {110, 105}}, {WM_MOUSEMOVE, MK_LBUTTON, {150, 130}}, {WM_LBUTTONUP, 0, {150, 130}}},
         {250, 230}},
        {"a move without the button ends it", {{WM_MOUSEMOVE, MK_LBUTTON, {90, 80}}, {WM_MOUSEMOVE, 0, {300, 300}}},
         {190, 180}},
        {"Escape puts it back", {{WM_MOUSEMOVE, MK_LBUTTON, {160, 160}}, {WM_KEYDOWN, VK_ESCAPE, {160, 160}}},
         {200, 200}},
    };
    for (const Case& c : cases) {
        MessageLog log;
        HWND window = CreateRecordingWindow(log, nullptr, WS_POPUP | WS_VISIBLE);
        MoveWindow(window, 200, 200, 120, 80, TRUE);
        SetCursorPos(100, 100);
        // A timer's tick meanwhile is still handled.
        PostMessageW(window, WM_TIMER, 7, 0);
        for (const Input& input : c.input) {
            SetCursorPos(input.cursor.x, input.cursor.y);
            PostMessageW(window, input.message, input.wParam, 0);
        }
        SetCursorPos(100, 100);
        log.Clear();
        SendMessageW(window, WM_SYSCOMMAND, 61458, 0);
        RECT place{};
        GetWindowRect(window, &place);
        EXPECT_EQ(place.left, c.endsAt.x) << c.name;
        EXPECT_EQ(place.top, c.endsAt.y) << c.name;
        EXPECT_EQ(place.right - place.left, 120) << c.name;
        EXPECT_EQ(GetCapture(), nullptr) << c.name;
        EXPECT_EQ(log.ParametersOf(WM_TIMER), std::vector<WPARAM>{7}) << c.name;
        // The drag keeps the mouse and the keys for itself.
        EXPECT_TRUE(log.ParametersOf(WM_LBUTTONUP).empty()) << c.name;
        EXPECT_TRUE(log.ParametersOf(WM_KEYDOWN).empty()) << c.name;
        DestroyWindow(window);
        platform::testing::DrainThreadQueue();
    }
}

// A window that goes while it is dragged, or a quit request, ends the drag; the quit
// still reaches the loop outside.
TEST(WindowDragTest, TheDragEndsWhenTheWindowGoesOrTheThreadQuits) {
    MessageLog log;
    HWND window = CreateRecordingWindow(log, nullptr, WS_POPUP | WS_VISIBLE);
    log.handler = [](HWND self, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_TIMER) {
            DestroyWindow(self);
            return 0;
        }
        return std::nullopt;
    };
    PostMessageW(window, WM_TIMER, 1, 0);
    SendMessageW(window, WM_SYSCOMMAND, SC_MOVE, 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(GetCapture(), nullptr);

    HWND second = CreateRecordingWindow(log, nullptr, WS_POPUP | WS_VISIBLE);
    log.handler = nullptr;
    PostQuitMessage(3);
    SendMessageW(second, WM_SYSCOMMAND, SC_MOVE, 0);
    EXPECT_EQ(GetCapture(), nullptr);
    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 3u);
    DestroyWindow(second);
    platform::testing::DrainThreadQueue();
}

} // namespace
