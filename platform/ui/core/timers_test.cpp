/*
 * Exercises timers against a hand-driven clock, so no test waits for real time. Each test sets
 * timers, advances the clock and takes what the queue then offers. The cases cover due times,
 * order against other messages, dispatch to procedures, thread timer ids, the minimum interval,
 * ownership by thread and a change of clock.
 */
#include "platform/ui/core/timers.h"

#include "platform/ui/core/clock.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "platform/win32/last_error.h"
#include "platform/win32/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

using platform::testing::CreateRecordingWindow;
using platform::testing::DrainThreadQueue;
using platform::testing::MessageLog;

// Runs each test on a manual clock starting at 1000. The thread's queue is drained before and
// after, so leftovers of one test are not counted in another.
class TimerTest : public ::testing::Test {
protected:
    TimerTest() : clockInUse_(clock_) {}
    void SetUp() override { DrainThreadQueue(); }
    void TearDown() override { DrainThreadQueue(); }

    // What a pump would take right now.
    std::vector<MSG> TakeAll() {
        std::vector<MSG> taken;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            taken.push_back(message);
        return taken;
    }

    // Declared before clockInUse_, so the clock is built before it is put to use and outlives that
    // use.
    platform::ManualClock clock_{1000};
    platform::ScopedClock clockInUse_;
};

TEST_F(TimerTest, AWindowTimerFiresWhenDueAndMissedTicksDoNotPileUp) {
    MessageLog log;
    HWND window = CreateRecordingWindow(log);
    ASSERT_NE(SetTimer(window, 5, 100, nullptr), 0u);

    // Set at 1000 with interval 100, the timer is due at 1100: nothing at 1099, one message at
    // 1100.
    clock_.Advance(99);
    EXPECT_TRUE(TakeAll().empty());
    clock_.Advance(1);
    std::vector<MSG> taken = TakeAll();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].hwnd, window);
    EXPECT_EQ(taken[0].message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(taken[0].wParam, 5u);
    EXPECT_EQ(taken[0].time, 1100u);

    // At 2100 ten intervals have passed, yet one message comes. Taking it sets the next due time
    // to 2200, so 2199 is still empty.
    clock_.Advance(1000);
    EXPECT_EQ(TakeAll().size(), 1u);
    clock_.Advance(99);
    EXPECT_TRUE(TakeAll().empty());
    clock_.Advance(1);
    EXPECT_EQ(TakeAll().size(), 1u);

    EXPECT_TRUE(KillTimer(window, 5));
    EXPECT_FALSE(KillTimer(window, 5));
    clock_.Advance(1000);
    EXPECT_TRUE(TakeAll().empty());
    DestroyWindow(window);
}

TEST_F(TimerTest, TimersComeAfterPostedMessagesAndTheQuitRequest) {
    const UINT_PTR id = SetTimer(nullptr, 0, 10, nullptr);
    // The timer is due before the other two are posted and still comes last.
    clock_.Advance(10);
    PostMessageW(nullptr, WM_USER, 0, 0);
    PostQuitMessage(0);
    std::vector<UINT> order;
    for (const MSG& message : TakeAll())
        order.push_back(message.message);
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_QUIT, WM_TIMER}));
    KillTimer(nullptr, id);
}

// A timer procedure is a plain function without a context argument, so its results go to globals,
// which the test resets first.
std::atomic<int> timerProcedureCalls{0};
std::atomic<UINT_PTR> timerProcedureId{0};

void CountingTimerProcedure(HWND, UINT, UINT_PTR id, DWORD) {
    timerProcedureCalls += 1;
    timerProcedureId = id;
}

TEST_F(TimerTest, AThreadTimerProcedureIsCalledByDispatchWhileTheTimerLives) {
    timerProcedureCalls = 0;
    const UINT_PTR id = SetTimer(nullptr, 0, 50, CountingTimerProcedure);
    ASSERT_NE(id, 0u);
    clock_.Advance(50);
    MSG message;
    ASSERT_GT(GetMessageW(&message, nullptr, 0, 0), 0);
    EXPECT_EQ(message.hwnd, nullptr);
    EXPECT_EQ(message.wParam, id);
    DispatchMessageW(&message);
    EXPECT_EQ(timerProcedureCalls.load(), 1);
    EXPECT_EQ(timerProcedureId.load(), id);

    // A stale or forged WM_TIMER calls nothing.
    ASSERT_TRUE(KillTimer(nullptr, id));
    // The message still carries the id of the timer just killed.
    DispatchMessageW(&message);
    // Id 77 was not set by this test; the procedure's address in lParam alone must not get it
    // called.
    MSG forged{nullptr, WM_TIMER, 77, reinterpret_cast<LPARAM>(&CountingTimerProcedure), 0, {}};
    DispatchMessageW(&forged);
    EXPECT_EQ(timerProcedureCalls.load(), 1);
}

TEST_F(TimerTest, ThreadTimerIdsAreFreshUnlessAnExistingOneIsNamed) {
    const UINT_PTR first = SetTimer(nullptr, 0, 100, nullptr);
    const UINT_PTR second = SetTimer(nullptr, 0, 100, nullptr);
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    // Naming an existing one resets it instead of adding a third.
    clock_.Advance(60);
    // Re-armed at 1060, the first timer is due at 1160. At 1100 only the second, untouched one is
    // due.
    EXPECT_EQ(SetTimer(nullptr, first, 100, nullptr), first);
    clock_.Advance(40);
    std::vector<MSG> taken = TakeAll();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].wParam, second);
    KillTimer(nullptr, first);
    KillTimer(nullptr, second);
}

TEST_F(TimerTest, ShortIntervalsAreRaisedToTheMinimum) {
    const UINT_PTR id = SetTimer(nullptr, 0, 0, nullptr);
    // An interval of 0 behaves as USER_TIMER_MINIMUM: silent one millisecond before it, due
    // exactly at it.
    clock_.Advance(USER_TIMER_MINIMUM - 1);
    EXPECT_TRUE(TakeAll().empty());
    clock_.Advance(1);
    EXPECT_EQ(TakeAll().size(), 1u);
    KillTimer(nullptr, id);
}

TEST_F(TimerTest, AdvancingTheClockWakesAThreadWaitingForItsTimer) {
    std::promise<void> armed;
    std::atomic<UINT> received{0};
    std::thread waiter([&] {
        SetTimer(nullptr, 0, 100, nullptr);
        armed.set_value();
        MSG message;
        if (GetMessageW(&message, nullptr, 0, 0) > 0)
            received = message.message;
    });
    // The clock may advance only once the timer is set. Otherwise its due time would be counted
    // from the advanced clock, and the waiter would never be woken and joined.
    armed.get_future().wait();
    clock_.Advance(100);
    waiter.join();
    EXPECT_EQ(received.load(), static_cast<UINT>(WM_TIMER));
}

TEST_F(TimerTest, WindowTimersBelongToTheOwnerThreadAndDieWithTheWindow) {
    MessageLog log;
    HWND window = CreateRecordingWindow(log);
    // Starts non-zero, so that the 0 checked below must come from the refused call.
    UINT_PTR setElsewhere = 1;
    DWORD error = 0;
    std::thread other([&] {
        setElsewhere = SetTimer(window, 1, 100, nullptr);
        // Read on the same thread, since the last error is kept per thread.
        error = GetLastError();
    });
    other.join();
    EXPECT_EQ(setElsewhere, 0u);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);

    // The owner thread sets the same timer; destroying the window must take it away before it
    // falls due.
    SetTimer(window, 1, 100, nullptr);
    DestroyWindow(window);
    clock_.Advance(100);
    EXPECT_TRUE(TakeAll().empty());
}

TEST_F(TimerTest, ChangingTheClockKeepsTheTimeATimerHasLeft) {
    const UINT_PTR id = SetTimer(nullptr, 0, 100, nullptr);
    clock_.Advance(30);
    // 30 of the 100 milliseconds have passed, so 70 remain. On the new clock the timer must fire
    // at 50070, not at the old due time of 1100, which would already be past.
    platform::ManualClock later(50000);
    platform::SetClock(&later);
    later.Advance(69);
    EXPECT_TRUE(TakeAll().empty());
    later.Advance(1);
    EXPECT_EQ(TakeAll().size(), 1u);
    // Put back before the local clock goes out of scope, as the clock is set by pointer.
    platform::SetClock(&clock_);
    KillTimer(nullptr, id);
}

} // namespace
