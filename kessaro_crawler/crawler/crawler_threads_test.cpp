/*
 * Checks how signals, threads and timers behave when real threads use them. The signal tests
 * subscribe small handlers that record or count their calls, fire, and compare the outcome with
 * the expected order or number. The thread and timer tests hand Gate objects to their workers, so
 * that test and worker meet at known points instead of sleeping for a guessed time. What a worker
 * writes to a plain field is read only after a join, a Wait, a Stop or a gate has placed the write
 * before the read. Signals, handlers and gates are locals and must outlive the threads that use
 * them.
 */
#include "kessaro_crawler/crawler/crawler_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tvn::crawler {
namespace {

// A gate a test opens, and a counter others can wait for.
class Gate {
public:
    // The gate never closes again, so a body that is run a second time passes WaitOpen at once.
    void Open() {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    void WaitOpen() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return open_; });
    }
    void Count() {
        std::lock_guard guard(lock_);
        ++count_;
        changed_.notify_all();
    }
    // Waits for at least this count: a fast worker may count further before the waiter wakes, and
    // a test for equality would then miss its moment.
    void WaitForCount(int count) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return count_ >= count; });
    }
    int Counted() {
        std::lock_guard guard(lock_);
        return count_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
    int count_ = 0;
};

class Recorder : public Quillon::SignalEventNotification1<const std::u16string&> {
public:
    Recorder(std::vector<std::string>& calls, std::string name) : calls_(calls), name_(std::move(name)) {}
    void Notify(const std::u16string& text) override {
        // Each UTF-16 unit is cut to one byte, which keeps only ASCII text whole; the tests fire
        // nothing else at it.
        calls_.push_back(name_ + ":" + std::string(text.begin(), text.end()));
    }

private:
    std::vector<std::string>& calls_;
    std::string name_;
};

TEST(SignalEvent, NotifiesInSubscriptionOrder) {
    SignalEvent<const std::u16string&> signal;
    // Fired before anyone has joined: it must neither fail nor be kept for later handlers, so the
    // list below holds x alone.
    signal.Fire(u"nobody listens");
    std::vector<std::string> calls;
    Recorder first(calls, "first");
    Recorder second(calls, "second");
    signal.Subscribe(&first);
    signal.Subscribe(&second);
    signal.Fire(u"x");
    EXPECT_EQ(calls, (std::vector<std::string>{"first:x", "second:x"}));
}

// A signal passing its firings on fires the other signal's handlers first, then its own, and
// fires nothing more once told to stop; the other signal's own firings stay its own.
TEST(SignalEvent, AForwardedFiringReachesTheTargetsHandlersBeforeItsOwn) {
    std::vector<std::string> calls;
    Recorder target(calls, "target");
    Recorder own(calls, "own");
    SignalEvent<const std::u16string&> forwarded;
    SignalEvent<const std::u16string&> quiet;
    SignalEvent<const std::u16string&> source;
    source.ForwardTo(&quiet);
    source.Fire(u"nobody");
    forwarded.Subscribe(&target);
    source.ForwardTo(&forwarded);
    // own has not joined yet, so a reaches target only, while b reaches target and then own. c is
    // fired at forwarded itself and must not travel back to source; d comes after the nullptr and
    // reaches own alone.
    source.Fire(u"a");
    source.Subscribe(&own);
    source.Fire(u"b");
    forwarded.Fire(u"c");
    source.ForwardTo(nullptr);
    source.Fire(u"d");
    EXPECT_EQ(calls, (std::vector<std::string>{"target:a", "target:b", "own:b", "target:c", "own:d"}));
}

// Counts its calls in a plain number: the signal it is subscribed to must call it from one
// thread at a time.
class PlainCount : public Quillon::SignalEventNotification1<const std::u16string&> {
public:
    void Notify(const std::u16string&) override { ++calls; }
    long calls = 0;
};

// Two signals passing on to one target, fired from several threads while handlers subscribe
// to all three and a third source is told to pass on and to stop: the target's handlers are
// called one at a time, each once for every firing that reached the target after it joined.
TEST(SignalEvent, ForwardedFiringsFromManyThreadsReachEachHandlerOnceAndOneAtATime) {
    constexpr int Firers = 4;
    constexpr int Firings = 3000;
    SignalEvent<const std::u16string&> target;
    SignalEvent<const std::u16string&> sources[3];
    PlainCount early;
    PlainCount ownFirst;
    PlainCount ownSecond;
    target.Subscribe(&early);
    sources[0].Subscribe(&ownFirst);
    sources[1].Subscribe(&ownSecond);
    sources[0].ForwardTo(&target);
    sources[1].ForwardTo(&target);
    // Sized once and never grown, because the signals are given the addresses of its elements. Of
    // the 120 handlers, 40 go to the first source (0, 3, 6 and so on), 40 to the second and 40 to
    // the target.
    std::vector<PlainCount> late(3 * 40);
    std::atomic<long> toggledFirings{0};
    std::vector<std::thread> threads;
    for (int firer = 0; firer < Firers; ++firer) {
        // firer is copied because the loop changes it while the thread runs; the rest is shared by
        // reference and lives until after the joins.
        threads.emplace_back([&, firer] {
            const std::u16string path = u"C:\\Data\\file" + std::u16string(1, static_cast<char16_t>(u'a' + firer));
            // The parity alternates, so every thread fires each of the two sources 1,500 times
            // whatever its own number, which makes 6,000 firings a source over the four threads.
            for (int i = 0; i < Firings; ++i)
                sources[(firer + i) % 2].Fire(path);
        });
    }
    threads.emplace_back([&] {
        for (std::size_t i = 0; i < late.size(); ++i) {
            if (i % 3 == 2)
                target.Subscribe(&late[i]);
            else
                sources[i % 3].Subscribe(&late[i]);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; i < Firings; ++i) {
            // One thread both sets this source's target and fires it, so exactly the even steps
            // reach the target: 1,500 of 3,000.
            sources[2].ForwardTo(i % 2 == 0 ? &target : nullptr);
            sources[2].Fire(u"toggled");
            toggledFirings += i % 2 == 0 ? 1 : 0;
        }
    });
    for (std::thread& thread : threads)
        thread.join();
    // 4 * 3,000 = 12,000 firings are passed on by the first two sources, so early must count
    // 12,000 + 1,500 = 13,500 and each source's own handler 6,000. A lost call, or two calls
    // overlapping on a plain counter, could leave a smaller number.
    const long total = static_cast<long>(Firers) * Firings;
    EXPECT_EQ(early.calls, total + toggledFirings.load());
    EXPECT_EQ(ownFirst.calls + ownSecond.calls, total);
    EXPECT_EQ(ownFirst.calls, ownSecond.calls);
    // How many firings a late handler sees depends on when it was subscribed, so only an upper
    // bound can be checked.
    for (const PlainCount& handler : late)
        EXPECT_LE(handler.calls, early.calls);
}

// A target's handler that subscribes to the passing signal during a passed-on firing is called
// in that firing, after the target's handlers, as a handler joining a walk always is.
class JoinsTheSource : public Quillon::SignalEventNotification1<const std::u16string&> {
public:
    JoinsTheSource(SignalEvent<const std::u16string&>& source, Quillon::SignalEventNotification1<const std::u16string&>& joining)
        : source_(source), joining_(joining) {}
    void Notify(const std::u16string&) override {
        // Joins on the first call only, so the subscription made during firing a must by itself
        // serve firing b too.
        if (calls++ == 0)
            source_.Subscribe(&joining_);
    }
    int calls = 0;

private:
    SignalEvent<const std::u16string&>& source_;
    Quillon::SignalEventNotification1<const std::u16string&>& joining_;
};

TEST(SignalEvent, AHandlerJoiningThePassingSignalDuringAPassedOnFiringIsCalledInIt) {
    std::vector<std::string> calls;
    SignalEvent<const std::u16string&> target;
    SignalEvent<const std::u16string&> source;
    Recorder joining(calls, "joined");
    JoinsTheSource joiner(source, joining);
    target.Subscribe(&joiner);
    source.ForwardTo(&target);
    // The target's handlers run before source turns to its own, so joining is already subscribed
    // when source gets there and records a.
    source.Fire(u"a");
    source.Fire(u"b");
    EXPECT_EQ(joiner.calls, 2);
    EXPECT_EQ(calls, (std::vector<std::string>{"joined:a", "joined:b"}));
}

// Subscribes another handler and fires again, from inside its own notification.
class Reentrant : public Quillon::SignalEventNotification0 {
public:
    Reentrant(SignalEvent<>& signal, Quillon::SignalEventNotification0& late) : signal_(signal), late_(late) {}
    void Notify() override {
        // Ends the recursion. The first call subscribes late and fires; the inner walk calls this
        // handler again, which returns here, and then late; the outer walk then goes on to late as
        // well, making two calls for each.
        if (++calls_ > 1)
            return;
        signal_.Subscribe(&late_);
        signal_.Fire();
    }
    int calls_ = 0;

private:
    SignalEvent<>& signal_;
    Quillon::SignalEventNotification0& late_;
};

class Counting : public Quillon::SignalEventNotification0 {
public:
    void Notify() override { ++calls; }
    int calls = 0;
};

TEST(SignalEvent, AHandlerMayFireAndSubscribeOnItsOwnThread) {
    SignalEvent<> signal;
    Counting late;
    Reentrant reentrant(signal, late);
    signal.Subscribe(&reentrant);
    signal.Fire();
    EXPECT_EQ(reentrant.calls_, 2);
    EXPECT_EQ(late.calls, 2) << "notified by the inner walk and by the outer walk it joined";
}

class Throwing : public Quillon::SignalEventNotification2<int, int> {
public:
    void Notify(int, int) override { throw Quillon::IOException(u"handler failed"); }
};

class Adding : public Quillon::SignalEventNotification2<int, int> {
public:
    void Notify(int a, int b) override { sum += a + b; }
    int sum = 0;
};

TEST(SignalEvent, AThrowingHandlerStopsTheWalkAndFreesTheLock) {
    SignalEvent<int, int> signal;
    Throwing throwing;
    Adding adding;
    signal.Subscribe(&throwing);
    signal.Subscribe(&adding);
    EXPECT_THROW(signal.Fire(1, 2), Quillon::IOException);
    EXPECT_EQ(adding.sum, 0);
    // Asked from a second thread, because the firing thread could enter a re-entrant lock again
    // even if the exception had left it held. With the lock still held, this thread would wait and
    // the join would not return.
    std::thread other([&] { EXPECT_EQ(signal.SubscriberCount(), 2u); });
    other.join();
}

class GatedThread : public Quillon::ThreadUtils::ThreadRename {
public:
    GatedThread(Gate& started, Gate& release, bool* destroyed = nullptr)
        : started_(started), release_(release), destroyed_(destroyed) {}
    // The flag is set before the count: a test that waits for the count goes through the gate's
    // mutex and so sees the flag written. The gate must outlive this object.
    ~GatedThread() override {
        if (destroyed_ != nullptr)
            *destroyed_ = true;
        release_.Count();
    }

protected:
    void Execute() override {
        started_.Open();
        release_.WaitOpen();
        ran = true;
    }

public:
    bool ran = false;

private:
    Gate& started_;
    Gate& release_;
    bool* destroyed_;
};

TEST(ThreadRename, RunsItsBodyOnceAndReadsNotRunningAfterwards) {
    Gate started;
    Gate release;
    GatedThread thread(started, release);
    ASSERT_TRUE(thread.Start());
    // Once the body has opened this gate it is held at the other one, so the two checks below meet
    // a run that cannot end yet.
    started.WaitOpen();
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.Start()) << "one run at a time";
    release.Open();
    thread.Wait();
    EXPECT_TRUE(thread.ran);
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.Start()) << "an owner may run it again";
    // The second run has to end before the gates its body refers to go out of scope.
    thread.Wait();
}

TEST(ThreadRename, AThreadThatOwnsItselfDeletesItselfWhenItsBodyReturns) {
    Gate started;
    Gate release;
    bool destroyed = false;
    auto* thread = new GatedThread(started, release, &destroyed);
    // Set before Start, because the object may be gone at any moment once its body returns; the
    // test no longer touches the pointer after opening release.
    thread->deleteOnExit = true;
    ASSERT_TRUE(thread->Start());
    started.WaitOpen();
    release.Open();
    release.WaitForCount(1); // counted by the destructor
    EXPECT_TRUE(destroyed);
}

class StoppableThread : public Quillon::ThreadUtils::ThreadRename {
protected:
    void Execute() override {
        std::unique_lock guard(lock);
        woken.wait(guard, [this] { return StopRequested() || stop; });
    }

public:
    void Stop() {
        RequestStop();
        // The flag changes under the mutex that the waiter holds while testing its condition.
        // Otherwise a stop falling between that test and the wait would wake nobody, and Wait
        // would hang.
        std::lock_guard guard(lock);
        stop = true;
        woken.notify_all();
    }
    std::mutex lock;
    std::condition_variable woken;
    bool stop = false;
};

TEST(ThreadRename, IsAskedToStopAndWaitedFor) {
    StoppableThread thread;
    ASSERT_TRUE(thread.Start());
    // Stop may come before the body has reached its wait. The condition is tested before blocking,
    // so the body then returns without sleeping.
    thread.Stop();
    thread.Wait();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(thread.StopRequested());
}

class CountingTimer : public Quillon::Threading::Timer {
public:
    explicit CountingTimer(Gate& ticks) : ticks_(ticks) {}
    // The stop belongs in this destructor: once it has ended, OnTimer no longer resolves to this
    // class, and a tick arriving then would meet a partly destroyed object.
    ~CountingTimer() override { Stop(); }

protected:
    void OnTimer() override { ticks_.Count(); }

private:
    Gate& ticks_;
};

TEST(Timer, TicksUntilStoppedAndNeverAfterwards) {
    Gate ticks;
    CountingTimer timer(ticks);
    EXPECT_EQ(timer.PeriodMs(), 1000u);
    timer.Stop();
    EXPECT_EQ(timer.TimerId(), 0u) << "stopping a timer that does not run changes nothing";
    timer.Start(1);
    EXPECT_NE(timer.TimerId(), 0u);
    // Three ticks show that the timer repeats and does not fire just once.
    ticks.WaitForCount(3);
    timer.Stop();
    // Taken after Stop, so it must be the final number; it is compared again once another timer
    // has ticked three times.
    const int counted = ticks.Counted();
    EXPECT_EQ(timer.TimerId(), 0u);
    // A second timer's ticks pass on the same thread; the first stays silent.
    Gate other;
    CountingTimer second(other);
    second.Start(1);
    other.WaitForCount(3);
    EXPECT_EQ(ticks.Counted(), counted);
}

class SlowTimer : public Quillon::Threading::Timer {
public:
    SlowTimer(Gate& inside, Gate& release) : inside_(inside), release_(release) {}
    ~SlowTimer() override { Stop(); }
    bool finished = false;

protected:
    void OnTimer() override {
        // Only the first tick goes through the gates; later ones return at once.
        if (finished)
            return;
        inside_.Open();
        release_.WaitOpen();
        finished = true;
    }

private:
    Gate& inside_;
    Gate& release_;
};

TEST(Timer, StopWaitsForATickInProgress) {
    Gate inside;
    Gate release;
    SlowTimer timer(inside, release);
    timer.Start(1);
    inside.WaitOpen();
    // Another thread opens the gate because this one is about to block in Stop, which waits for
    // the tick, which in turn waits for the gate.
    std::thread opener([&] { release.Open(); });
    timer.Stop();
    EXPECT_TRUE(timer.finished) << "Stop returned only after the running tick";
    opener.join();
}

} // namespace
} // namespace tvn::crawler
