#include "kessaro_adapter/profiles/backup_online_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace tvn::app {
namespace {

TEST(BackupOnlineTimerTest, ADelayOfZeroCallsAtOnceAndOnlyOnce) {
    std::atomic<int> calls{0};
    std::promise<void> called;
    {
        BackupOnlineTimer timer(
            [&] {
                if (++calls == 1)
                    called.set_value();
            },
            0);
        timer.start();
        timer.start();
        called.get_future().get();
    }
    EXPECT_EQ(calls, 1);
}

// Ten minutes away: the destructor must interrupt the wait rather than sit it out.
TEST(BackupOnlineTimerTest, DestroyingAnArmedTimerCancelsTheCall) {
    bool called = false;
    {
        BackupOnlineTimer timer([&] { called = true; }, 600000);
        timer.start();
    }
    EXPECT_FALSE(called);
    BackupOnlineTimer neverStarted([&] { called = true; }, 0);
}

// The call may replace the timer that runs it; the destructor then runs on the timer's
// own thread and must not wait for itself.
TEST(BackupOnlineTimerTest, TheCallMayReleaseItsTimer) {
    // Shared, since the released thread may still be leaving set_value when get returns.
    auto released = std::make_shared<std::promise<void>>();
    auto holder = std::make_shared<std::shared_ptr<BackupOnlineTimer>>();
    *holder = std::make_shared<BackupOnlineTimer>(
        [holder, released] {
            holder->reset();
            released->set_value();
        },
        0);
    (*holder)->start();
    released->get_future().get();
    EXPECT_EQ(*holder, nullptr);
}

} // namespace
} // namespace tvn::app
