/*
 * Installs hooks on the test's thread and checks which messages they see, in what order, and that
 * a creation hook can stop a window. The hook procedures are plain function pointers with no
 * context argument, so they share handles, a log and a switch with the tests through thread-local
 * variables. Each test removes the hooks it installed, since the hook table outlives the test.
 */
#include "platform/ui/core/hooks.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/win32/last_error.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using platform::testing::CreateRecordingWindow;
using platform::testing::DrainThreadQueue;
using platform::testing::MessageLog;

// What the hooks saw, in order: "older:<message>" or "newer:<message>".
thread_local std::vector<std::string> seen;
// Each procedure needs its own handle to find the next older hook, so the test stores what
// SetWindowsHookExW returned here.
thread_local HHOOK olderHook = nullptr;
thread_local HHOOK newerHook = nullptr;
thread_local bool refuseCreation = false;

LRESULT CALLBACK OlderHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* details = reinterpret_cast<const CWPSTRUCT*>(lParam);
    seen.push_back("older:" + std::to_string(details->message));
    return CallNextHookEx(olderHook, code, wParam, lParam);
}

LRESULT CALLBACK NewerHook(int code, WPARAM wParam, LPARAM lParam) {
    const auto* details = reinterpret_cast<const CWPSTRUCT*>(lParam);
    seen.push_back("newer:" + std::to_string(details->message));
    return CallNextHookEx(newerHook, code, wParam, lParam);
}

LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && refuseCreation)
        return 1;
    // A null handle matches no entry in the table, so this answers 0 and the creation goes on.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(HookTest, CallWndProcHooksSeeSentAndDispatchedMessagesNewestFirst) {
    MessageLog log;
    HWND window = CreateRecordingWindow(log);
    olderHook = SetWindowsHookExW(WH_CALLWNDPROC, OlderHook, nullptr, 0);
    newerHook = SetWindowsHookExW(WH_CALLWNDPROC, NewerHook, nullptr, 0);
    seen.clear();

    SendMessageW(window, WM_USER + 1, 0, 0);
    // Posting only queues the message; the hooks see it when DispatchMessageW hands it to the
    // window, so its entries in the log come after those of the sent one.
    PostMessageW(window, WM_USER + 2, 0, 0);
    MSG message{};
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    DispatchMessageW(&message);

    const std::string first = std::to_string(WM_USER + 1);
    const std::string second = std::to_string(WM_USER + 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"newer:" + first, "older:" + first,
                                              "newer:" + second, "older:" + second}));
    // The hooks only watch: the window still receives the message itself.
    EXPECT_EQ(log.Numbers().back(), WM_USER + 2);

    // Another thread's messages do not reach this thread's hooks.
    seen.clear();
    // The chain is looked up by the id of the running thread, and both hooks were installed under
    // the test thread's id.
    std::thread([] {
        MessageLog otherLog;
        HWND other = CreateRecordingWindow(otherLog);
        SendMessageW(other, WM_USER, 0, 0);
        DestroyWindow(other);
    }).join();
    EXPECT_TRUE(seen.empty());

    ASSERT_TRUE(UnhookWindowsHookEx(newerHook));
    // The entry went with the first call, so the same handle is now unknown.
    EXPECT_FALSE(UnhookWindowsHookEx(newerHook));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_HANDLE);
    seen.clear();
    SendMessageW(window, WM_USER, 0, 0);
    // With the newer hook gone, the older one is the start of the chain and needs nobody to call
    // it.
    EXPECT_EQ(seen, (std::vector<std::string>{"older:" + std::to_string(WM_USER)}));
    UnhookWindowsHookEx(olderHook);
    DestroyWindow(window);
    DrainThreadQueue();
}

TEST(HookTest, ACreationHookMayRefuseAWindowBeforeItGetsAnyMessage) {
    HHOOK hook = SetWindowsHookExW(WH_CBT, CreationHook, nullptr, 0);
    refuseCreation = true;
    MessageLog log;
    EXPECT_EQ(CreateRecordingWindow(log), nullptr);
    EXPECT_TRUE(log.Numbers().empty());
    // The hook stays installed, so the second creation shows that its answer decides, not its
    // presence.
    refuseCreation = false;
    HWND window = CreateRecordingWindow(log);
    EXPECT_NE(window, nullptr);
    UnhookWindowsHookEx(hook);
    DestroyWindow(window);
}

TEST(HookTest, UnknownKindsAreRefused) {
    EXPECT_EQ(SetWindowsHookExW(99, OlderHook, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HOOK_FILTER);
    // The kind is valid here, so it is the null procedure that is refused.
    EXPECT_EQ(SetWindowsHookExW(WH_CBT, nullptr, nullptr, 0), nullptr);
}

} // namespace
