/*
 * Checks the recursive, timed lock both from the thread that holds it and from others. The holder
 * is let in again at once, so whether the lock is held shows only from a second thread:
 * FreeForOthers starts one that tries with a zero time-out and releases what it took. Each test
 * makes its own lock and joins its threads before that lock goes out of scope.
 */
#include "tessaro/toolbox/my_critical_section.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Answers whether another thread can take the lock right now.
bool FreeForOthers(MyCriticalSection& lock) {
    bool taken = false;
    std::thread other([&] {
        taken = lock.Lock(0);
        if (taken)
            lock.Unlock();
    });
    other.join();
    return taken;
}

TEST(MyCriticalSectionTest, TheHolderMayTakeItAgainAndItStaysHeldUntilAsManyUnlocks) {
    MyCriticalSection lock;
    ASSERT_TRUE(lock.Lock(INFINITE));
    ASSERT_TRUE(lock.Lock(0));
    ASSERT_TRUE(lock.Lock(INFINITE));
    // The depth goes 3, 2, 1 and the other thread is refused at each; only the third Unlock frees
    // the lock.
    for (int left = 3; left > 0; --left) {
        EXPECT_FALSE(FreeForOthers(lock)) << left;
        lock.Unlock();
    }
    EXPECT_TRUE(FreeForOthers(lock));
}

TEST(MyCriticalSectionTest, ATimedLockOnALockHeldElsewhereFails) {
    MyCriticalSection lock;
    ASSERT_TRUE(lock.Lock(INFINITE));
    for (DWORD timeout : {0u, 20u}) {
        // Starts true, so the check passes only if Lock really returned false.
        bool taken = true;
        std::thread other([&] { taken = lock.Lock(timeout); });
        other.join();
        EXPECT_FALSE(taken) << timeout;
    }
    lock.Unlock();
}

TEST(MyCriticalSectionTest, UnlockByAThreadThatDoesNotHoldItChangesNothing) {
    MyCriticalSection lock;
    ASSERT_TRUE(lock.Lock(INFINITE));
    std::thread other([&] { lock.Unlock(); });
    other.join();
    EXPECT_FALSE(FreeForOthers(lock));
    lock.Unlock();
    lock.Unlock(); // no longer held: nothing happens
    EXPECT_TRUE(FreeForOthers(lock));
}

TEST(MyCriticalSectionTest, AWaitingThreadTakesTheLockOnRelease) {
    MyCriticalSection lock;
    ASSERT_TRUE(lock.Lock(INFINITE));
    std::atomic<bool> taken{false};
    std::thread waiter([&] {
        taken = lock.Lock(INFINITE);
        lock.Unlock();
    });
    // Holds whether or not the waiter has started: this thread still has the lock, so the waiter's
    // Lock cannot have returned.
    EXPECT_FALSE(taken.load());
    lock.Unlock();
    waiter.join();
    EXPECT_TRUE(taken.load());
}

TEST(MyCriticalSectionTest, OnlyOneThreadAtATimeUnderContention) {
    MyCriticalSection lock;
    constexpr int Threads = 4;
    constexpr int Rounds = 5000;
    long counter = 0; // deliberately not atomic: the lock is what protects it
    std::atomic<int> inside{0};
    std::atomic<bool> overlap{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < Rounds; ++round) {
                ASSERT_TRUE(lock.Lock(INFINITE));
                // Counted once per outer Lock, so any value but 1 means two threads are inside
                // together.
                if (++inside != 1)
                    overlap = true;
                ASSERT_TRUE(lock.Lock(INFINITE)); // nested
                ++counter;
                lock.Unlock();
                --inside;
                lock.Unlock();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    // 4 threads of 5000 rounds give 20000; overlapping increments could lose some.
    EXPECT_EQ(counter, static_cast<long>(Threads) * Rounds);
    EXPECT_FALSE(overlap.load());
}

} // namespace
