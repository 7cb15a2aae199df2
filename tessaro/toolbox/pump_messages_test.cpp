/*
 * Checks how PumpMessages treats a thread's message queue: order, exceptions, quit messages,
 * nested pumps and display input. The fixture makes a real window whose procedure records WM_USER
 * and WM_QUIT in the global list `dispatched`, where wParam tells it to return, throw or pump
 * again. The tests post numbered messages, pump, and compare the list with the expected order.
 * Since the list and the thread's queue outlive a test, the fixture empties both.
 */
#include "tessaro/toolbox/pump_messages.h"

#include "platform/ui/core/test_support/counting_input_waiter.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr WPARAM Throws = 99;
constexpr WPARAM PumpsAgain = 98;

std::vector<std::pair<UINT, WPARAM>> dispatched;

LRESULT PumpTestProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER || message == WM_QUIT) {
        // Recorded before the throw or the nested pump, so the list shows the order of entry into
        // the procedure.
        dispatched.emplace_back(message, wParam);
        if (wParam == Throws)
            throw std::runtime_error("window procedure failed");
        if (wParam == PumpsAgain)
            PumpMessages();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class PumpMessagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSEXW description{};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = PumpTestProcedure;
        description.lpszClassName = u"PumpMessagesTestWindow";
        // The class stays registered after the first test, so later calls fail and the window uses
        // the first registration; the check below is on the window alone.
        RegisterClassExW(&description);
        window_ = CreateWindowExW(0, u"PumpMessagesTestWindow", u"", 0, 0, 0, 1, 1, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(window_, nullptr);
        // Drain before clear: PeekMessageW also delivers sent messages to the procedure, which
        // could still add to the list.
        Drain();
        dispatched.clear();
    }
    void TearDown() override {
        DestroyWindow(window_);
        // After the window is gone, this also removes a leftover quit, which would otherwise end a
        // loop in the next test.
        Drain();
    }
    static void Drain() {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void Post(WPARAM value) { ASSERT_TRUE(PostMessageW(window_, WM_USER, value, 0)); }

    HWND window_ = nullptr;
};

using Dispatched = std::vector<std::pair<UINT, WPARAM>>;

TEST_F(PumpMessagesTest, DispatchesEverythingWaitingInOrder) {
    for (WPARAM value : {1, 2, 3})
        Post(value);
    std::thread sender([this] { SendMessageW(window_, WM_USER, 4, 0); });
    // Waits until the other thread's send is pending. Without this the pump could finish first,
    // and join would wait forever for a send only this thread can answer.
    while (MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_SENDMESSAGE) !=
           WAIT_OBJECT_0) {
    }
    EXPECT_TRUE(PumpMessages());
    sender.join();
    // The message sent from the other thread comes first.
    EXPECT_EQ(dispatched, (Dispatched{{WM_USER, 4}, {WM_USER, 1}, {WM_USER, 2}, {WM_USER, 3}}));
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_TRUE(PumpMessages());
}

TEST_F(PumpMessagesTest, AThrowingProcedureEndsThePumpAndTheRestWaitsInOrder) {
    for (WPARAM value : {WPARAM{1}, Throws, WPARAM{3}, WPARAM{4}})
        Post(value);
    // The exception does not leave the pump, and 3 and 4 stay queued for the next call.
    EXPECT_TRUE(PumpMessages());
    EXPECT_EQ(dispatched, (Dispatched{{WM_USER, 1}, {WM_USER, Throws}}));
    EXPECT_TRUE(PumpMessages());
    EXPECT_EQ(dispatched,
              (Dispatched{{WM_USER, 1}, {WM_USER, Throws}, {WM_USER, 3}, {WM_USER, 4}}));
}

TEST_F(PumpMessagesTest, AQuitMessageIsDispatchedLikeAnyOtherAndStillEndsTheLoop) {
    ASSERT_TRUE(PostMessageW(window_, WM_QUIT, 6, 0));
    Post(1);
    EXPECT_TRUE(PumpMessages());
    EXPECT_EQ(dispatched, (Dispatched{{WM_QUIT, 6}, {WM_USER, 1}}));
    MSG message;
    // GetMessageW returns 0 for WM_QUIT alone, so the pump must have left a quit with the same
    // exit code, 6.
    ASSERT_EQ(GetMessageW(&message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.wParam, 6u);
}

TEST_F(PumpMessagesTest, AQuitFoundByANestedPumpIsStillSeenByTheOuterLoop) {
    Post(PumpsAgain);
    PostQuitMessage(5);
    Post(2); // comes before the quit, whoever pumps
    MSG message;
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0)
        DispatchMessageW(&message);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(message.wParam, 5u);
    EXPECT_EQ(dispatched, (Dispatched{{WM_USER, PumpsAgain}, {WM_USER, 2}}));
}

} // namespace

TEST_F(PumpMessagesTest, TheDisplaysInputComesInOnlyWhileALongOperationWantsIt) {
    // The display's input reaches the window.
    auto display = std::make_shared<platform::testing::CountingInputWaiter>();
    display->onTurn = [this] { PostMessageW(window_, WM_USER, 7, 0); };
    platform::SetInputWaiterForThisThread(display);
    PumpMessages();
    EXPECT_EQ(display->turns, 0) << "a plain pump dispatches only what is queued";
    {
        DisplayTurnsWhilePumping live;
        PumpMessages();
        EXPECT_EQ(display->turns, 1);
        // What the display brought in is handled within the same pump.
        ASSERT_FALSE(dispatched.empty());
        EXPECT_EQ(dispatched.back(), (std::pair<UINT, WPARAM>{WM_USER, 7}));
        // Not on every pump: a tight loop of them stays fast.
        PumpMessages();
        EXPECT_EQ(display->turns, 1);
    }
    // The waiter is set for the thread and its callback holds `this`, so it must not outlast the
    // fixture.
    platform::SetInputWaiterForThisThread(nullptr);
}
