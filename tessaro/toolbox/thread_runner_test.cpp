/*
 * Checks the start, cancel and stop rules of CThreadRuner with two workers. TestRunner loops until
 * it is released or, if so made, cancelled, and its counters show how many bodies ran and
 * overlapped. StubbornRunner waits at a gate in a shared probe that outlives it, so a test can see
 * in which order body and runner end. Where a test needs the body under way, it waits for a flag
 * the body sets.
 */
#include "tessaro/toolbox/thread_runner.h"

#include "tessaro/toolbox/test_support/trace_capture.h"
#include "tessaro/toolbox/trace_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Polls until the condition holds; the limit only keeps a broken build from hanging.
bool Eventually(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + 60s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A worker whose body runs until the test releases it, or, when it honours
// cancellation, until it is cancelled. It counts its bodies and how many ran at once.
class TestRunner : public CThreadRuner {
public:
    explicit TestRunner(bool honoursCancel) : honoursCancel_(honoursCancel) {}
    // Stops here because the body uses members that are gone once the base destructor runs.
    // Release comes first, or a body that ignores cancellation would keep the unlimited Stop
    // waiting forever.
    ~TestRunner() override {
        Release();
        Stop(INFINITE);
    }

    int Run() override {
        const int running = ++active;
        int seen = maxActive.load();
        // Raises maxActive to this body's count. A failed exchange reloads seen, so the loop ends
        // once the stored value is high enough: with running 2, a stored 1 is replaced and a
        // stored 2 is kept.
        while (running > seen && !maxActive.compare_exchange_weak(seen, running)) {
        }
        ++bodies;
        // Set after the counters, so a test that has seen it finds them up to date.
        started = true;
        for (;;) {
            if (honoursCancel_ && IsCancelled())
                break;
            std::unique_lock lock(mutex_);
            if (released_)
                break;
            // Cancel does not signal wake_, so the wait is kept short and the request is polled
            // again; Release ends it sooner.
            wake_.wait_for(lock, 1ms);
        }
        --active;
        return 3;
    }
    int Reserved1() override { return 0; }

    void Release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        wake_.notify_all();
    }
    // Call between bodies. Without it the next body would find released_ still set and end at
    // once, and started would still be true from the last one.
    void Hold() {
        std::lock_guard lock(mutex_);
        released_ = false;
        started = false;
    }

    std::atomic<int> bodies{0};
    std::atomic<int> active{0};
    std::atomic<int> maxActive{0};
    std::atomic<bool> started{false};

private:
    const bool honoursCancel_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool released_ = false;
};

TEST(ThreadRunnerTest, StartOnARunningRunnerStartsNoSecondBody) {
    TestRunner runner(false);
    EXPECT_FALSE(runner.IsRunning());
    ASSERT_TRUE(runner.Start());
    ASSERT_TRUE(Eventually([&] { return runner.started.load(); }));
    EXPECT_TRUE(runner.IsRunning());
    // Both calls answer true because a body is running, not because they started one; the count
    // below stays 1.
    EXPECT_TRUE(runner.Start());
    EXPECT_TRUE(runner.StartDetached());
    runner.Release();
    ASSERT_TRUE(Eventually([&] { return !runner.IsRunning(); }));
    EXPECT_EQ(runner.bodies.load(), 1);
}

TEST(ThreadRunnerTest, TheCancelRequestOutlivesTheBodyUntilTheNextStart) {
    TestRunner runner(true);
    ASSERT_TRUE(runner.Start());
    EXPECT_FALSE(runner.IsCancelled());
    runner.Cancel();
    ASSERT_TRUE(Eventually([&] { return !runner.IsRunning(); }));
    // The end of the body leaves the request set. Only the next start clears it, or the second
    // body would end at once.
    EXPECT_TRUE(runner.IsCancelled());

    ASSERT_TRUE(runner.Start());
    EXPECT_FALSE(runner.IsCancelled());
    runner.Stop(INFINITE);
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_EQ(runner.bodies.load(), 2);
}

TEST(ThreadRunnerTest, StopWaitsForABodyThatHonoursTheRequest) {
    TestRunner runner(true);
    ASSERT_TRUE(runner.Start());
    // The body may not have reached its first line yet. Start itself marks the runner as running,
    // so Stop waits all the same.
    runner.Stop(INFINITE);
    EXPECT_FALSE(runner.IsRunning());
    EXPECT_TRUE(runner.IsCancelled());
    EXPECT_EQ(runner.active.load(), 0);
}

TEST(ThreadRunnerTest, StopZeroLeavesAStubbornBodyToFinishAndNoSecondBodyStartsMeanwhile) {
    TestRunner runner(false);
    ASSERT_TRUE(runner.Start());
    ASSERT_TRUE(Eventually([&] { return runner.started.load(); }));

    runner.Stop(0); // returns although the body goes on
    EXPECT_TRUE(runner.IsCancelled());
    EXPECT_TRUE(runner.IsRunning());
    // The Stop that timed out marked the body as left to finish, which turns the answer for a
    // running body from true to false.
    EXPECT_FALSE(runner.Start());
    EXPECT_FALSE(runner.StartDetached());
    // The thread was already let go, so this Stop finds nothing to join or detach.
    runner.Stop(0);

    runner.Release();
    ASSERT_TRUE(Eventually([&] { return !runner.IsRunning(); }));
    runner.Hold();
    ASSERT_TRUE(runner.Start());
    ASSERT_TRUE(Eventually([&] { return runner.started.load(); }));
    runner.Release();
    runner.Stop(INFINITE);
    EXPECT_EQ(runner.bodies.load(), 2);
    EXPECT_EQ(runner.maxActive.load(), 1);
}

TEST(ThreadRunnerTest, StopsOnIdleOrFinishedRunnersDoNothingHarmful) {
    TestRunner never(true);
    // Without a running body even an unlimited Stop returns at once, and it leaves the cancel
    // request unset.
    never.Stop(0);
    never.Stop(INFINITE);
    EXPECT_FALSE(never.IsRunning());
    EXPECT_FALSE(never.IsCancelled());

    struct Case {
        const char* name;
        bool detached;
    };
    for (const Case& c : {Case{"attached", false}, Case{"detached", true}}) {
        TestRunner runner(true);
        // Released before the start, so the body ends on its own and the Stops below meet a
        // finished runner.
        runner.Release();
        ASSERT_TRUE(c.detached ? runner.StartDetached() : runner.Start()) << c.name;
        ASSERT_TRUE(Eventually([&] { return !runner.IsRunning(); })) << c.name;
        // Joins the thread of the attached runner. The detached one keeps its finished thread
        // until the next start joins it.
        runner.Stop(100);
        runner.Stop(100);
        EXPECT_FALSE(runner.IsCancelled()) << c.name;
        ASSERT_TRUE(runner.Start()) << c.name; // a finished runner starts again
        ASSERT_TRUE(Eventually([&] { return !runner.IsRunning(); })) << c.name;
        EXPECT_EQ(runner.bodies.load(), 2) << c.name;
    }
}

TEST(ThreadRunnerTest, AThreadLeftToFinishIsReportedInTheTrace) {
    TraceCapture trace(40);
    {
        // The inner scope destroys the runner, whose destructor traces as well, before Text ends
        // the logger.
        TestRunner runner(false);
        ASSERT_TRUE(runner.Start());
        // The body is not released yet, so this Stop must time out, whether or not the body has
        // begun.
        runner.Stop(0);
        runner.Release();
    }
    const std::string text = trace.Text();
    EXPECT_NE(text.find("CThreadRuner::Start IN"), std::string::npos);
    EXPECT_NE(text.find("CThreadRuner::Stop IN"), std::string::npos);
    EXPECT_NE(text.find("did not end within 0 ms"), std::string::npos) << text;
}

// What the test and a runner it lets go of share: the gate that holds the body
// and what the body and the destructor saw.
struct LeftRunnerProbe {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool gateOpen = false;
    bool destroyed = false;
    bool bodyEnded = false;
    bool bodySawItsRunnerDestroyed = false;

    // The condition runs with lock held, so it must not call Set or take the lock itself.
    template <class Condition> void WaitFor(Condition condition) {
        std::unique_lock guard(lock);
        changed.wait(guard, condition);
    }
    // The flag must be a member of this probe, since its lock is what guards the change.
    void Set(bool& flag) {
        std::lock_guard guard(lock);
        flag = true;
        changed.notify_all();
    }
};

// A body that ignores cancellation and uses its runner after its gate opens.
class StubbornRunner : public CThreadRuner {
public:
    explicit StubbornRunner(std::shared_ptr<LeftRunnerProbe> probe) : probe_(std::move(probe)) {}
    // Does not stop the thread: the test's runner is owned by shared pointers, so its thread keeps
    // it alive until the body has returned.
    ~StubbornRunner() override { probe_->Set(probe_->destroyed); }

    int Run() override {
        probe_->Set(probe_->started);
        probe_->WaitFor([this] { return probe_->gateOpen; });
        // This write and the IsCancelled call below touch the runner after the test has dropped
        // its pointer.
        rounds_ += 1;
        {
            std::lock_guard guard(probe_->lock);
            probe_->bodySawItsRunnerDestroyed = probe_->destroyed;
        }
        IsCancelled();
        probe_->Set(probe_->bodyEnded);
        return rounds_;
    }
    int Reserved1() override { return 0; }

private:
    std::shared_ptr<LeftRunnerProbe> probe_;
    int rounds_ = 0;
};

TEST(ThreadRunnerTest, ARunnerLetGoOfAfterAStopThatTimedOutLivesUntilItsBodyEnds) {
    auto probe = std::make_shared<LeftRunnerProbe>();
    auto runner = std::make_shared<StubbornRunner>(probe);
    ASSERT_TRUE(runner->Start());
    probe->WaitFor([&] { return probe->started; });
    runner->Stop(0);
    // Only the pointer held by the worker thread owns the runner now. The gate is still shut, so
    // the rest of the body is sure to run without the test's pointer.
    runner.reset();

    probe->Set(probe->gateOpen);
    // The thread drops its pointer after Run has returned, so bodyEnded must be set by the time
    // destroyed is.
    probe->WaitFor([&] { return probe->destroyed; });
    std::lock_guard guard(probe->lock);
    EXPECT_TRUE(probe->bodyEnded);
    EXPECT_FALSE(probe->bodySawItsRunnerDestroyed);
}

} // namespace
