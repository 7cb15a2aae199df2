/*
 * Checks the default handling of WM_SYSCOMMAND: minimise, maximise and restore leave the window
 * alive, while the close command leads through WM_CLOSE to its destruction.
 */
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::testing::CreateRecordingWindow;
using platform::testing::MessageLog;

TEST(SystemCommandTest, OnlyTheCloseCommandClosesByDefault) {
    MessageLog log;
    HWND window = CreateRecordingWindow(log, nullptr, WS_VISIBLE);
    // The low four bits are the system's and do not change the command.
    for (const WPARAM command : {SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE}) {
        SendMessageW(window, WM_SYSCOMMAND, command, 0);
        EXPECT_TRUE(IsWindow(window));
    }
    // Drops the creation messages and the three commands, so index 0 below is the close command.
    log.Clear();
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE | 0x2, 0);
    EXPECT_FALSE(IsWindow(window));
    const auto numbers = log.Numbers();
    // Must stop the test on failure, as the next lines index both elements.
    ASSERT_GE(numbers.size(), 2u);
    EXPECT_EQ(numbers[0], static_cast<UINT>(WM_SYSCOMMAND));
    EXPECT_EQ(numbers[1], static_cast<UINT>(WM_CLOSE));
    platform::testing::DrainThreadQueue();
}

} // namespace
