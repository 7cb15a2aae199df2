#include "kessaro_crawler/crawler/backup_queue.h"

#include "platform/win32/events.h"
#include "platform/win32/handles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tvn::crawler::Model {
namespace {

// Sets its event when not dismissed within a deadline far beyond any wake-up: a waiter
// that missed its wake-up then leaves with nothing instead of hanging the run.
class Deadline {
public:
    Deadline() : event(CreateEventW(nullptr, TRUE, FALSE, nullptr)), watcher_([this] {
        std::unique_lock hold(mutex_);
        if (!dismissed_.wait_for(hold, std::chrono::seconds(30), [this] { return done_; }))
            SetEvent(event);
    }) {}
    ~Deadline() {
        {
            std::lock_guard hold(mutex_);
            done_ = true;
        }
        dismissed_.notify_all();
        watcher_.join();
        CloseHandle(event);
    }

    const HANDLE event;

private:
    std::mutex mutex_;
    std::condition_variable dismissed_;
    bool done_ = false;
    std::thread watcher_;
};

FileQueueEntry EntryOf(const std::u16string& path) {
    FileQueueEntry entry;
    entry.SetPath(path);
    return entry;
}

// A dispatcher that has just come in, or is about to wait, or waits, is woken by an entry
// arriving at any of those moments; its waits are longer than any run.
TEST(BackupQueue, AnEntryArrivingAsADispatcherComesInOrWaitsWakesIt) {
    BackupQueueSignalled queue;
    queue.waitMs = 3'600'000;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const Deadline deadline;
        bool got = false;
        FileQueueEntry taken;
        std::thread dispatcher([&] { got = queue.GetNext(taken, nullptr, deadline.event); });
        queue.AddAndAnnounce(u"C:\\in\\f.txt", EntryOf(u"C:\\in\\f.txt"));
        dispatcher.join();
        ASSERT_TRUE(got);
        EXPECT_EQ(taken.GetPath(), u"C:\\in\\f.txt");
        queue.Remove(u"C:\\in\\f.txt");
    }
}

// Of two waiting dispatchers one is stopped: the other still wakes for the next arrival,
// and after both left a new dispatcher does too.
TEST(BackupQueue, ADispatcherStoppedBesideAnotherLeavesTheOtherToBeWoken) {
    BackupQueueSignalled queue;
    queue.waitMs = 3'600'000;
    const Deadline deadline;
    const HANDLE ownStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<bool> stopFlag{false};
    bool stoppedGot = true;
    bool otherGot = false;
    FileQueueEntry stoppedEntry;
    FileQueueEntry otherEntry;
    std::thread stopped([&] { stoppedGot = queue.GetNext(stoppedEntry, &stopFlag, ownStop); });
    std::thread other([&] { otherGot = queue.GetNext(otherEntry, nullptr, deadline.event); });
    SetEvent(ownStop);
    stopped.join();
    EXPECT_FALSE(stoppedGot);
    queue.AddAndAnnounce(u"C:\\in\\a.txt", EntryOf(u"C:\\in\\a.txt"));
    other.join();
    EXPECT_TRUE(otherGot);
    EXPECT_EQ(otherEntry.GetPath(), u"C:\\in\\a.txt");
    queue.Remove(u"C:\\in\\a.txt");

    bool laterGot = false;
    FileQueueEntry laterEntry;
    std::thread later([&] { laterGot = queue.GetNext(laterEntry, nullptr, deadline.event); });
    BackupQueue::Add(queue, u"C:\\in\\b.txt", EntryOf(u"C:\\in\\b.txt"));
    later.join();
    EXPECT_TRUE(laterGot);
    EXPECT_EQ(laterEntry.GetPath(), u"C:\\in\\b.txt");
    CloseHandle(ownStop);
}


// Told of a path, takes the file out again and queues another in its place, inside the
// announcement, keeping copies of what it was told.
class TakingListener : public Quillon::SignalEventNotification1<const std::u16string&> {
public:
    explicit TakingListener(BackupQueue& queue) : queue_(queue) {}
    void Notify(const std::u16string& path) override {
        told.push_back(path);
        if (!path.ends_with(u".new") || !queue_.tree.Contains(path))
            return;
        queue_.Remove(path);
        queue_.AddAndAnnounce(path + u".moved", EntryOf(u"C:\\elsewhere.txt"));
    }
    std::vector<std::u16string> told;

private:
    BackupQueue& queue_;
};

// A listener that removes the announced file and queues another inside the announcement
// leaves a queue that holds just the other, each path told as it was stored.
TEST(BackupQueue, AListenerThatRemovesAndRequeuesInsideTheAnnouncementLeavesTheQueueWhole) {
    BackupQueue queue;
    TakingListener listener(queue);
    queue.pathSignal.Subscribe(&listener);
    const std::u16string path = u"C:\\in\\file.new";
    queue.AddAndAnnounce(path, EntryOf(u"C:\\carried\\other.txt"));
    BackupQueue::Add(queue, std::u16string(u"C:\\in\\second.new"), EntryOf(u""));
    EXPECT_EQ(listener.told,
              (std::vector<std::u16string>{path, path, path + u".moved", u"C:\\in\\second.new",
                                           u"C:\\in\\second.new", u"C:\\in\\second.new.moved"}));
    EXPECT_EQ(queue.tree.EntryCount(), 2u);
    EXPECT_FALSE(queue.tree.Contains(path));
    EXPECT_FALSE(queue.tree.Contains(u"C:\\carried\\other.txt"));
    FileQueueEntry found;
    ASSERT_TRUE(queue.Find(path + u".moved", found));
    EXPECT_EQ(found.GetPath(), path + u".moved");
}

} // namespace
} // namespace tvn::crawler::Model
