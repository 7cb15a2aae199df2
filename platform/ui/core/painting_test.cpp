#include "platform/ui/core/painting.h"

#include "platform/ui/core/clock.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/timers.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using platform::testing::CreateRecordingWindow;
using platform::testing::DrainThreadQueue;
using platform::testing::MessageLog;

class PaintingTest : public ::testing::Test {
protected:
    PaintingTest() : clockInUse_(clock_) {}
    void SetUp() override {
        DrainThreadQueue();
        window_ = CreateRecordingWindow(log_);
    }
    void TearDown() override {
        DestroyWindow(window_);
        DrainThreadQueue();
    }
    // Dispatches what a pump would, at most `limit` messages.
    std::vector<UINT> Pump(int limit = 10) {
        std::vector<UINT> numbers;
        MSG message{};
        while (limit-- > 0 && PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            numbers.push_back(message.message);
            DispatchMessageW(&message);
        }
        return numbers;
    }

    platform::ManualClock clock_{0};
    platform::ScopedClock clockInUse_;
    MessageLog log_;
    HWND window_ = nullptr;
};

TEST_F(PaintingTest, PaintComesAfterPostedMessagesBeforeTimersAndOnceValidated) {
    SetTimer(window_, 1, 10, nullptr);
    clock_.Advance(10);
    InvalidateRect(window_, nullptr, TRUE);
    PostMessageW(window_, WM_USER, 0, 0);

    // DefWindowProcW validates, so WM_PAINT does not come back.
    EXPECT_EQ(Pump(), (std::vector<UINT>{WM_USER, WM_PAINT, WM_TIMER}));
    KillTimer(window_, 1);
}

// Found as a window that got WM_PAINT forever once it was made smaller.
TEST_F(PaintingTest, AWindowThatShrankAfterBeingInvalidatedStillValidates) {
    MoveWindow(window_, 0, 0, 200, 100, FALSE);
    InvalidateRect(window_, nullptr, TRUE);
    MoveWindow(window_, 0, 0, 40, 30, FALSE);
    EXPECT_EQ(Pump(), (std::vector<UINT>{WM_PAINT}));
    EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));

    // Validating what is left of the area, as given, is enough too.
    MoveWindow(window_, 0, 0, 200, 100, FALSE);
    InvalidateRect(window_, nullptr, TRUE);
    MoveWindow(window_, 0, 0, 40, 30, FALSE);
    const RECT rest{0, 0, 40, 30};
    ValidateRect(window_, &rest);
    EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
}

TEST_F(PaintingTest, InvalidAreasAddUpWithinTheClientAreaUntilTaken) {
    MoveWindow(window_, 0, 0, 100, 50, FALSE);
    RECT first{10, 10, 20, 20};
    RECT second{50, 5, 200, 15};
    InvalidateRect(window_, &first, FALSE);
    InvalidateRect(window_, &second, TRUE);

    RECT waiting{};
    ASSERT_TRUE(GetUpdateRect(window_, &waiting, FALSE));
    EXPECT_EQ(waiting.left, 10);
    EXPECT_EQ(waiting.top, 5);
    EXPECT_EQ(waiting.right, 100);
    EXPECT_EQ(waiting.bottom, 20);

    RECT part{0, 0, 15, 15};
    ValidateRect(window_, &part);
    EXPECT_TRUE(GetUpdateRect(window_, nullptr, FALSE));

    RECT area{};
    bool erase = false;
    ASSERT_TRUE(platform::TakeUpdateArea(window_, area, erase));
    EXPECT_TRUE(erase);
    EXPECT_EQ(area.right, 100);
    EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
    EXPECT_TRUE(Pump().empty());
}

TEST_F(PaintingTest, UpdateWindowPaintsAtOnceOnlyWhenSomethingWaits) {
    UpdateWindow(window_);
    EXPECT_TRUE(log_.ParametersOf(WM_PAINT).empty());
    InvalidateRect(window_, nullptr, FALSE);
    UpdateWindow(window_);
    EXPECT_EQ(log_.ParametersOf(WM_PAINT).size(), 1u);
    EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
}

TEST_F(PaintingTest, ShowingAWindowMakesItPaint) {
    ShowWindow(window_, SW_SHOW);
    EXPECT_EQ(Pump(), (std::vector<UINT>{WM_PAINT}));
}

TEST_F(PaintingTest, AWindowThatShrinksWhileWaitingToBePaintedCanStillBeValidated) {
    SetWindowPos(window_, nullptr, 0, 0, 100, 80, SWP_NOMOVE | SWP_NOZORDER);
    InvalidateRect(window_, nullptr, TRUE);
    SetWindowPos(window_, nullptr, 0, 0, 30, 20, SWP_NOMOVE | SWP_NOZORDER);
    RECT waiting{};
    ASSERT_TRUE(GetUpdateRect(window_, &waiting, FALSE));
    EXPECT_EQ(waiting.right, 30);
    EXPECT_EQ(waiting.bottom, 20);
    ValidateRect(window_, nullptr);
    EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));

    // A part left wholly outside is dropped at once.
    const RECT corner{50, 50, 100, 80};
    SetWindowPos(window_, nullptr, 0, 0, 100, 80, SWP_NOMOVE | SWP_NOZORDER);
    ValidateRect(window_, nullptr);
    InvalidateRect(window_, &corner, FALSE);
    SetWindowPos(window_, nullptr, 0, 0, 30, 20, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_FALSE(GetUpdateRect(window_, nullptr, FALSE));
}

} // namespace
