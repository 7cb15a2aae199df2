/*
 * Tests Observable in two halves. On one thread, a fixture registers three listeners that write
 * name and event into a shared journal, and the expected journal shows who was reached and in what
 * order, also when a listener removes others or announces again from inside Update. Across
 * threads, a worker announces while listeners are removed, with atomics, a condition variable or a
 * window message fixing the order of steps. Those threads are BoundedThread objects in inner
 * blocks, so the closing brace joins them before the results are read.
 */
#include "tessaro/interfaces/observable.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class EventNotification : public INotification {
public:
    explicit EventNotification(int event) : INotification(event) {}
};

// Records "<name>:<event>" into a shared journal and runs an optional action
// inside Update, as a dialog closing on an exit notice would.
class Listener : public Observer {
public:
    Listener(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}
    void Update(Observable*, INotification* notification) override {
        // Written before the action runs, so a nested announcement's entries come after this one.
        journal_.push_back(name_ + ":" + std::to_string(notification->GetEvent()));
        if (onUpdate)
            onUpdate();
    }
    std::function<void()> onUpdate;

private:
    std::string name_;
    std::vector<std::string>& journal_;
};

// Listeners live in one array so that their walk order (by address) is the
// array order.
class ObservableTest : public testing::Test {
public:
    // Also called by hand to refill the set after a test case has emptied it.
    void SetUp() override {
        for (auto* listener : {&listeners[0], &listeners[1], &listeners[2]})
            subject.AddObserver(listener);
    }
    void Announce(int event) {
        EventNotification notification(event);
        subject.SetChanged();
        subject.NotifyObservers(&notification);
    }

    // Declared before the listeners, which keep a reference to it.
    std::vector<std::string> journal;
    Listener listeners[3] = {{"a", journal}, {"b", journal}, {"c", journal}};
    Observable subject;
};

TEST_F(ObservableTest, DeliversOnlyAfterSetChangedAndOnlyOnce) {
    EventNotification notification(1);
    subject.NotifyObservers(&notification);
    EXPECT_TRUE(journal.empty());

    subject.SetChanged();
    subject.NotifyObservers(&notification);
    EXPECT_FALSE(subject.HasChanged());
    subject.NotifyObservers(&notification);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:1", "b:1", "c:1"}));
}

TEST_F(ObservableTest, ClearChangedWithdrawsAPendingAnnouncement) {
    subject.SetChanged();
    subject.ClearChanged();
    EventNotification notification(1);
    subject.NotifyObservers(&notification);
    EXPECT_TRUE(journal.empty());
}

TEST_F(ObservableTest, FlagIsClearedBeforeTheFirstListenerRuns) {
    bool changedSeenInside = true;
    // HasChanged takes the subject's lock, so this would also hang if the walk held that lock
    // during Update.
    listeners[0].onUpdate = [&] { changedSeenInside = subject.HasChanged(); };
    Announce(1);
    EXPECT_FALSE(changedSeenInside);
}

TEST_F(ObservableTest, ListenerSetHoldsEachListenerOnce) {
    subject.AddObserver(&listeners[1]);
    EXPECT_EQ(subject.CountObservers(), 3);
    subject.DeleteObserver(&listeners[1]);
    EXPECT_EQ(subject.CountObservers(), 2);
    subject.DeleteObserver(&listeners[1]);
    EXPECT_EQ(subject.CountObservers(), 2);
    Announce(4);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:4", "c:4"}));
    subject.DeleteObservers();
    EXPECT_EQ(subject.CountObservers(), 0);
}

// After each Update the walk goes on from the first address above the listener just called,
// whether or not that one is still in the set. With b removing itself, c follows; with b removing
// c, or everyone, nothing lies above b and the walk ends; a had its call before b could remove it.
TEST_F(ObservableTest, ListenersRemovedDuringTheWalkAreSafe) {
    struct Case {
        const char* what;
        std::function<void(ObservableTest&)> removal;  // run inside b's Update
        std::vector<std::string> delivered;
    };
    const Case cases[] = {
        {"itself", [](ObservableTest& t) { t.subject.DeleteObserver(&t.listeners[1]); }, {"a:1", "b:1", "c:1"}},
        {"the next one", [](ObservableTest& t) { t.subject.DeleteObserver(&t.listeners[2]); }, {"a:1", "b:1"}},
        {"an earlier one", [](ObservableTest& t) { t.subject.DeleteObserver(&t.listeners[0]); }, {"a:1", "b:1", "c:1"}},
        {"everyone", [](ObservableTest& t) { t.subject.DeleteObservers(); }, {"a:1", "b:1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        journal.clear();
        // The previous case may have left listeners out, so the set is emptied and all three are
        // added again.
        subject.DeleteObservers();
        SetUp();
        listeners[1].onUpdate = [&] { c.removal(*this); };
        Announce(1);
        EXPECT_EQ(journal, c.delivered);
    }
}

TEST_F(ObservableTest, ListenerMayAnnounceAgainThroughTheSameSubject) {
    bool nested = false;
    listeners[0].onUpdate = [&] {
        // Without this guard event 2 would make a announce again without end.
        if (nested)
            return;
        nested = true;
        Announce(2);
    };
    Announce(1);
    // The nested walk reaches everyone, then the outer walk goes on.
    EXPECT_EQ(journal, (std::vector<std::string>{"a:1", "a:2", "b:2", "c:2", "b:1", "c:1"}));
    EXPECT_FALSE(subject.HasChanged());
}

TEST_F(ObservableTest, NullListenerIsSkipped) {
    subject.AddObserver(nullptr);
    Announce(3);
    EXPECT_EQ(journal, (std::vector<std::string>{"a:3", "b:3", "c:3"}));
}

// --- Across threads: a service's worker notifies while the UI thread registers ---

// Generous: only a hang should ever reach it.
constexpr auto kHangBound = std::chrono::seconds(30);

// Waits until done() holds; false once the bound has passed.
bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kHangBound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A thread that must end within the bound: one that hangs ends the test program
// rather than the test waiting for ever.
class BoundedThread {
public:
    explicit BoundedThread(std::function<void()> body)
        : thread_([this, body = std::move(body)] {
              body();
              finished_ = true;
          }) {}
    ~BoundedThread() {
        // join has no time limit, so the flag is polled first; a thread that still runs after the
        // bound can be neither joined in time nor destroyed, hence the abort.
        if (!Eventually([this] { return finished_.load(); })) {
            std::fputs("a thread of the test hangs\n", stderr);
            std::abort();
        }
        thread_.join();
    }

private:
    // Must stay declared before thread_: members are initialised in this order, and the new thread
    // may set the flag at once.
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

void AnnounceOn(Observable& subject, int event) {
    EventNotification notification(event);
    subject.SetChanged();
    subject.NotifyObservers(&notification);
}

// Touches its own memory in Update, so that an Update run on a destroyed
// listener shows under the sanitizers.
class CountingListener final : public Observer {
public:
    void Update(Observable*, INotification* notification) override {
        for (int i = 0; i < 64; ++i)
            lastEvents[i % 8] = notification->GetEvent();
        // Counted before the action, so a listener that removes itself or blocks in onUpdate has
        // already been counted.
        updates.fetch_add(1);
        if (onUpdate)
            onUpdate();
    }
    std::atomic<int> updates{0};
    int lastEvents[8] = {};
    std::function<void()> onUpdate;
};

// Each round waits until the worker has called the new listener, then removes and destroys it at
// once while the worker goes on announcing. If DeleteObserver returned with that Update still
// running, the worker would write to freed memory.
TEST(ObservableAcrossThreadsTest, ListenerMayBeDestroyedRightAfterDeleteObserverWhileAWorkerNotifies) {
    Observable subject;
    CountingListener resident;  // keeps the worker walking a set that changes under it
    subject.AddObserver(&resident);
    std::atomic<bool> stop{false};
    {
        BoundedThread worker([&] {
            for (int event = 0; !stop; ++event)
                AnnounceOn(subject, event);
        });
        for (int round = 0; round < 300; ++round) {
            auto passing = std::make_unique<CountingListener>();
            subject.AddObserver(passing.get());
            const bool reached = Eventually([&] { return passing->updates.load() > 0; });
            subject.DeleteObserver(passing.get());
            passing.reset();
            // Noted and left by break, not by ASSERT: a return here would skip setting stop, and
            // the worker's destructor would wait out its bound and abort.
            if (!reached) {
                ADD_FAILURE() << "the worker never reached listener " << round;
                break;
            }
        }
        stop = true;
    }
    EXPECT_EQ(subject.CountObservers(), 1);
    EXPECT_GT(resident.updates.load(), 0);
}

TEST(ObservableAcrossThreadsTest, ListenerRemovesItselfInsideItsUpdateOnTheWorker) {
    Observable subject;
    CountingListener listener;
    // The removal waits for deliveries on other threads only, so this call, made on the thread
    // that runs the Update, returns at once instead of waiting for itself.
    listener.onUpdate = [&] { subject.DeleteObserver(&listener); };
    subject.AddObserver(&listener);
    {
        BoundedThread worker([&] {
            AnnounceOn(subject, 1);
            AnnounceOn(subject, 2);
        });
    }
    // Event 1 was counted before the removal; event 2 found an empty set.
    EXPECT_EQ(listener.updates.load(), 1);
    EXPECT_EQ(subject.CountObservers(), 0);
}

TEST(ObservableAcrossThreadsTest, RemovalReturnsOnlyAfterTheUpdateInProgressHasReturned) {
    struct Case {
        const char* what;
        std::function<void(Observable&, Observer&)> removal;
    };
    const Case cases[] = {
        {"DeleteObserver", [](Observable& s, Observer& o) { s.DeleteObserver(&o); }},
        {"DeleteObservers", [](Observable& s, Observer&) { s.DeleteObservers(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Observable subject;
        CountingListener listener;
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false, released = false;
        std::atomic<bool> updateReturned{false}, updateReturnedBeforeRemoval{false};
        // Holds the worker inside Update until the test sets released; the wait gives up the mutex
        // meanwhile. Setting updateReturned is the last step.
        listener.onUpdate = [&] {
            std::unique_lock guard(lock);
            entered = true;
            changed.notify_all();
            changed.wait(guard, [&] { return released; });
            updateReturned = true;
        };
        subject.AddObserver(&listener);
        {
            BoundedThread worker([&] { AnnounceOn(subject, 1); });
            {
                // This thread locks the same mutex again below, so the guard has to end with this
                // block.
                std::unique_lock guard(lock);
                ASSERT_TRUE(changed.wait_for(guard, kHangBound, [&] { return entered; }));
            }
            // The removal erases the listener and begins its wait under one hold of the subject's
            // lock, so a count of 0 means it is already waiting. What it copies on return tells
            // whether the Update got to its end first.
            BoundedThread remover([&] {
                c.removal(subject, listener);
                updateReturnedBeforeRemoval = updateReturned.load();
            });
            // The listener is out of the set once the removal has begun.
            ASSERT_TRUE(Eventually([&] { return subject.CountObservers() == 0; }));
            // Declared after both threads and so destroyed before them: the mutex is free when
            // their destructors wait, and the listener needs it to wake.
            std::lock_guard guard(lock);
            released = true;
            changed.notify_all();
        }
        EXPECT_TRUE(updateReturnedBeforeRemoval.load());
    }
}

TEST(ObservableAcrossThreadsTest, RemovalAnswersWhatTheUpdateInProgressSendsToItsThread) {
    platform::testing::MessageLog log;
    log.handler = [](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == WM_USER + 7)
            return 42;
        return std::nullopt;
    };
    Observable subject;
    CountingListener listener;
    std::atomic<HWND> window{nullptr};
    std::atomic<bool> entered{false};
    std::atomic<LRESULT> answer{0};
    listener.onUpdate = [&] {
        // Lets the window's thread begin the removal, now that a delivery is certainly in
        // progress.
        entered = true;
        // Waits until the window's thread, busy removing this listener, answers.
        answer = SendMessageW(window, WM_USER + 7, 0, 0);
    };
    subject.AddObserver(&listener);
    {
        // Both on threads of their own: a removal that does not answer hangs them both.
        BoundedThread windowThread([&] {
            // Sent messages are handled on the thread that created the window, so creation,
            // removal and DestroyWindow share this one. It runs no message loop; the answer can
            // come only from the wait inside DeleteObserver.
            window = platform::testing::CreateRecordingWindow(log);
            if (Eventually([&] { return entered.load(); }))
                subject.DeleteObserver(&listener);
            DestroyWindow(window);
        });
        BoundedThread worker([&] {
            if (Eventually([&] { return window.load() != nullptr; }))
                AnnounceOn(subject, 1);
        });
    }
    EXPECT_TRUE(entered.load());
    // The answer starts at 0, so 42 shows that the handler ran.
    EXPECT_EQ(answer.load(), 42);
}

} // namespace
