/*
 * Runs workers against a real progress window, with the test's own thread acting as the window's
 * thread. Some tests join the worker before taking any message, which shows what piles up in the
 * queue; the others pump through PumpUntil while the worker runs, because its polls and its Stop
 * need the window's thread to respond. Results come back through atomics or are read after the
 * join.
 */
#include "tessaro/ui/framework/posted_progress.h"

#include "platform/ui/controls/progress_bar.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/window.h"
#include "platform/ui/core/window_tree.h"
#include "platform/ui/mfc/test_support/test_driver.h"
#include "tessaro/toolbox/pump_messages.h"
#include "tessaro/ui/framework/display_message.h"
#include "tessaro/ui/framework/progress_window.h"
#include "tessaro/ui/framework/test_support/english_texts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using platform::testing::TestDriver;
using tessaro::testing::EnglishWindows;

constexpr int Steps = 100'000;

class PostedProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(window_.Create(ProgressTemplate));
        window_.ShowWindow(SW_SHOW);
        // The first phase gets the whole bar, so the position reads as a percentage of the steps:
        // 2 of 4 give 50.
        window_.SetPhaseWeights(100, 0, 0);
        window_.SetPhase(1);
        driver_.RunUntilIdle();
    }

    int BarPosition() {
        return static_cast<int>(SendMessageW(GetDlgItem(window_, ProgressBar), PBM_GETPOS, 0, 0));
    }

    // Lets the window's messages through until `done`, at most a few seconds.
    static bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            PumpMessages();
            // Sleeps until input arrives, but at most 5 ms, because a worker can fulfil the
            // condition through an atomic without sending any message.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        }
        return true;
    }

    EnglishWindows english_;
    TestDriver driver_;
    // Redrawn once a batch, not on every step.
    CProgress window_{1, 0, 0, 1, nullptr};
};

TEST_F(PostedProgressTest, AHundredThousandStepsWhileTheWindowIsBusyCostOneMessage) {
    PostedProgress posted(window_);
    std::thread worker([&] {
        posted.SetTitle(u"Contacts");
        posted.SetMax(LONG{Steps});
        for (int step = 0; step < Steps; ++step)
            posted.IncrementBar();
        posted.SetTitle(u"Calendar");
    });
    // No message is taken before the worker ends, which stands for a busy window. All 100,003
    // calls then share the first one's message and fold into four entries: title, maximum, 100,000
    // steps, title. The titles are not merged, since the steps lie between them.
    worker.join();
    EXPECT_EQ(posted.MessagesPosted(), 1);
    // Nothing may reach the bar before the window's thread takes the message.
    EXPECT_EQ(BarPosition(), 0);
    driver_.RunUntilIdle();
    EXPECT_EQ(BarPosition(), 100);
    EXPECT_EQ(window_.GetDlgItemText(ProgressText),
              u"The current folder being synchronized and encrypted is: Calendar");
}

TEST_F(PostedProgressTest, TheWindowAnswersItsUserWhileAWorkerReportsAHundredThousandSteps) {
    PostedProgress posted(window_);
    std::atomic<int> stepsDone{0};
    std::atomic<bool> stopSeen{false};
    std::thread worker([&] {
        posted.SetMax(LONG{Steps});
        for (int step = 0; step < Steps && posted.ShouldContinue(); ++step) {
            posted.IncrementBar();
            ++stepsDone;
        }
        // The run waits for the user's Stop, polling as the engine does.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (posted.ShouldContinue() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        stopSeen = !posted.ShouldContinue();
    });
    EXPECT_TRUE(PumpUntil([&] { return BarPosition() == 100; }));
    EXPECT_EQ(stepsDone.load(), Steps);
    EXPECT_LT(posted.MessagesPosted(), Steps);

    // The reply is arranged before the click, because the click is what brings up the question.
    driver_.WhenDialogAppears(MessageBoxTemplate, MessageMiddleButton); // Yes
    ASSERT_TRUE(driver_.ClickItem(window_, ProgressStopButton));
    EXPECT_FALSE(window_.ShouldContinue());
    // The window itself knows of the stop already, but the worker reads a copy, which changes only
    // when this thread takes another message.
    EXPECT_TRUE(PumpUntil([&] { return stopSeen.load(); }));
    worker.join();
    EXPECT_TRUE(stopSeen.load());
}

TEST_F(PostedProgressTest, AStopFromTheWorkerIsAskedOnTheWindowsThreadAfterTheQueuedSteps) {
    PostedProgress posted(window_);
    std::atomic<bool> answered{false};
    // A plain bool is enough: the worker writes it before it ends, and it is read only after the
    // join.
    bool stopped = false;
    driver_.WhenDialogAppears(MessageBoxTemplate, [&](HWND box) {
        // The steps queued before the Stop are on the bar already.
        EXPECT_EQ(BarPosition(), 50);
        driver_.ClickItem(box, MessageMiddleButton);
    });
    std::thread worker([&] {
        posted.SetMax(LONG{4});
        posted.IncrementBar();
        posted.IncrementBar();
        stopped = posted.Stop();
        answered = true;
    });
    // Pumping must come before the join. The worker is blocked inside Stop until this thread
    // answers, so joining first would leave both waiting for ever.
    EXPECT_TRUE(PumpUntil([&] { return answered.load(); }));
    worker.join();
    EXPECT_TRUE(stopped);
    EXPECT_FALSE(posted.ShouldContinue());
}

} // namespace

namespace {

TEST_F(PostedProgressTest, CallsArrivingAfterTheWindowIsClosedAreHarmless) {
    PostedProgress posted(window_);
    // Only the progress window goes; the hidden receiver is a window of its own, so the messages
    // still arrive and each call is applied to an object without a window.
    window_.DestroyWindow();
    std::thread worker([&] {
        posted.Reset();
        posted.SetTitle(u"Contacts");
        posted.SetMax(LONG{10});
        for (int step = 0; step < 10; ++step)
            posted.IncrementBar();
        posted.PleaseWait();
        posted.EnableControls(1, 1);
        posted.RefreshDisplay();
        posted.Begin();
        EXPECT_TRUE(posted.ShouldContinue());
    });
    worker.join();
    driver_.RunUntilIdle();
    // Closing the window does not count as a stop: the answer is still to continue after the whole
    // batch has been applied.
    EXPECT_FALSE(posted.IsCancelled());
}

} // namespace
