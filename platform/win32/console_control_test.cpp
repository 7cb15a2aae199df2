/*
 * Drives the handler list with two handlers that log their calls in consoleCalls, one answering
 * TRUE and one FALSE. The list lasts for the whole process, so the first test removes both
 * handlers again, and the second relies on FirstConsoleHandler not being registered.
 */
#include "platform/win32/console_control.h"

#include "platform/win32/last_error.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<int> consoleCalls;

BOOL FirstConsoleHandler(DWORD type) {
    consoleCalls.push_back(100 + static_cast<int>(type));
    return TRUE;
}

BOOL SecondConsoleHandler(DWORD type) {
    consoleCalls.push_back(200 + static_cast<int>(type));
    return FALSE;
}

TEST(ConsoleControlTest, HandlersAreToldLastRegisteredFirstUntilOneHandlesIt) {
    consoleCalls.clear();
    EXPECT_FALSE(platform::RaiseConsoleControlEvent(CTRL_C_EVENT));
    ASSERT_TRUE(SetConsoleCtrlHandler(FirstConsoleHandler, TRUE));
    ASSERT_TRUE(SetConsoleCtrlHandler(SecondConsoleHandler, TRUE));
    EXPECT_TRUE(platform::RaiseConsoleControlEvent(CTRL_SHUTDOWN_EVENT));
    // The second handler answers FALSE, so the event (6) goes on to the first: 200 + 6, then 100 +
    // 6.
    EXPECT_EQ(consoleCalls, (std::vector<int>{206, 106}));

    ASSERT_TRUE(SetConsoleCtrlHandler(FirstConsoleHandler, FALSE));
    consoleCalls.clear();
    EXPECT_FALSE(platform::RaiseConsoleControlEvent(CTRL_BREAK_EVENT));
    EXPECT_EQ(consoleCalls, (std::vector<int>{201}));
    ASSERT_TRUE(SetConsoleCtrlHandler(SecondConsoleHandler, FALSE));
}

TEST(ConsoleControlTest, RemovingAnUnregisteredHandlerFails) {
    // Cleared so that an error left by an earlier call cannot satisfy the check below.
    SetLastError(0);
    EXPECT_FALSE(SetConsoleCtrlHandler(FirstConsoleHandler, FALSE));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
