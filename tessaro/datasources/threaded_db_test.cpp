/*
 * Tests the threaded wrapper over in-memory sources that note which calls overlapped and when they
 * were deleted. To test an overlap, one call is held at a gate while a second call, a window
 * message or the destructor meets it. The gate is usually opened by a message that the waiting
 * thread's own wait dispatches, so its opening shows that the wait took place. Where a wait could
 * be missing, a second opening further on lets the test finish, and a flag then shows the overlap.
 */
#include "tessaro/datasources/threaded_db.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/items/mail_item.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tvnDB {
namespace {

// Posted to act in the middle of a call, since its handler runs inside the wrapper's wait. The
// message below marks the moment when a thread is known to be waiting.
constexpr UINT kDuringCall = WM_APP + 1;
constexpr UINT kOpenGate = WM_APP + 2;

bool AlwaysCancel(std::uintptr_t) {
    return true;
}

// A gate one thread waits at until another opens it.
class Gate {
public:
    void Open() {
        std::lock_guard lock(mutex_);
        // The gate is not shut again, so later passes go straight through and a second opening
        // changes nothing.
        open_ = true;
        changed_.notify_all();
    }
    void Pass() {
        std::unique_lock lock(mutex_);
        // Counted and announced before the wait, so that WaitForArrival wakes while this thread is
        // still held. Both kinds of waiter share one condition variable, hence notify_all.
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    // Call it before the gate is opened. At an open gate Pass raises and lowers the count without
    // letting go of the lock, so the arrival would go unseen and this would wait on.
    void WaitForArrival() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return waiting_ > 0; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int waiting_ = 0;
};

// Notes the calls that reached it beside one another: a default-folder
// question or a listing while the other ran, and a short call made on the
// watched thread while a listing ran on the worker.
class OverlapWatch : public MemorySource {
public:
    int GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override {
        // Counted before the base call, which may hold the listing at its gate: a short call made
        // during that time finds listings above 0.
        ++listings;
        if (questions > 0)
            listedDuringQuestion = true;
        const int result = MemorySource::GetItemList(out, parentId, detail, kindMask);
        --listings;
        return result;
    }
    int GetDefaultFolder(std::u16string& id, int code) override {
        if (listings > 0)
            askedDuringListing = true;
        ++questions;
        // Without a gate the question runs straight through. With one it is held here while
        // questions is 1, so a listing that starts beside it sets listedDuringQuestion.
        if (Gate* gate = questionGate.load())
            gate->Pass();
        const int result = MemorySource::GetDefaultFolder(id, code);
        --questions;
        return result;
    }
    void FreeItem(ISynchronizableItem*& item) override {
        NoteShortCall();
        MemorySource::FreeItem(item);
    }
    void FreeList(ItemList& list) override {
        NoteShortCall();
        MemorySource::FreeList(list);
    }
    bool isOpen() override {
        NoteShortCall();
        return MemorySource::isOpen();
    }
    bool isUnicode() override {
        NoteShortCall();
        return MemorySource::isUnicode();
    }
    bool isPasswordValid(std::u16string password) override {
        NoteShortCall();
        return MemorySource::isPasswordValid(password);
    }
    bool doesExist() override {
        NoteShortCall();
        return MemorySource::doesExist();
    }

    std::atomic<int> listings = 0;
    std::atomic<int> questions = 0;
    std::atomic<bool> askedDuringListing = false;
    std::atomic<bool> listedDuringQuestion = false;
    std::atomic<bool> shortCallDuringListing = false;
    std::atomic<Gate*> questionGate = nullptr;
    std::thread::id watchedThread = std::this_thread::get_id();

private:
    void NoteShortCall() {
        // Only the watched thread counts, which is the one that built the source; a call the
        // worker makes within its own listing is no overlap.
        if (listings > 0 && std::this_thread::get_id() == watchedThread)
            shortCallDuringListing = true;
    }
};

// A window of its own thread that opens a gate when its thread dispatches
// kOpenGate, which the source's wait does only while the thread waits for
// another call.
struct OpensGateWhenWaiting {
    // Build it on the thread that is going to wait, because a posted message goes to the queue of
    // the thread that created the window. It lies there until that thread's wait dispatches it.
    explicit OpensGateWhenWaiting(std::function<void()> openGate) {
        log.handler = [openGate](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == kOpenGate)
                openGate();
            return std::nullopt;
        };
        window = platform::testing::CreateRecordingWindow(log);
        PostMessageW(window, kOpenGate, 0, 0);
    }
    ~OpensGateWhenWaiting() {
        // The window goes while log, whose handler it uses, still exists.
        DestroyWindow(window);
        platform::testing::DrainThreadQueue();
    }

    platform::testing::MessageLog log;
    HWND window = nullptr;
};

class ThreadedTest : public ::testing::Test {
protected:
    void SetUp() override {
        memory = new OverlapWatch();
        folder = memory->AddFolder(u"Inbox", u"", tvnItem::kKindMail);
        tvnItem::CMailItem mail;
        mail.SetcId(u"m1");
        mail.SetcIdParent(folder);
        memory->AddItem(mail);
        wrapper = std::make_unique<CThreadedDB>(memory, true);
        ASSERT_EQ(wrapper->Open(FORCE_READ, u""), 0);
        window = platform::testing::CreateRecordingWindow(log);
    }
    void TearDown() override {
        DestroyWindow(window);
        platform::testing::DrainThreadQueue();
    }

    OverlapWatch* memory = nullptr; // owned by the wrapper
    std::unique_ptr<CThreadedDB> wrapper;
    std::u16string folder;
    platform::testing::MessageLog log;
    HWND window = nullptr;
};

TEST_F(ThreadedTest, LongCallsRunOnAnotherThreadAndReturnTheInnerCode) {
    EXPECT_TRUE(wrapper->isOpen());
    ItemList items;
    ASSERT_EQ(wrapper->GetItemList(items, folder, 1, tvnItem::kKindMail), 0);
    EXPECT_EQ(items.size(), 1u);
    wrapper->FreeList(items);

    // The inner source is told to fail with this code, and the wrapper must return it unchanged
    // rather than a code of its own such as kThreadFailed.
    memory->FailOperation(MemorySource::Operation::Insert, 0x10321);
    tvnItem::CMailItem mail;
    mail.SetcIdParent(folder);
    EXPECT_EQ(wrapper->InsertItem(&mail), 0x10321);

    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn;
    // Called directly, without a turn, to look at the threads alone. ranOn needs no lock, because
    // the worker has been joined when ExecuteMethod returns.
    EXPECT_EQ(wrapper->ExecuteMethod([&] {
        ranOn = std::this_thread::get_id();
        return 7;
    }),
              7);
    EXPECT_NE(ranOn, caller);
}

TEST_F(ThreadedTest, CallerDispatchesItsMessagesDuringALongCall) {
    // The listing ends only once both messages came through the wait.
    memory->CloseListingGate();
    int dispatched = 0;
    log.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        // The first message makes the count 1 and leaves the gate shut; the second makes it 2 and
        // opens it. A plain int is enough, as the handler runs on the test thread only.
        if (message == kDuringCall && ++dispatched == 2)
            memory->OpenListingGate();
        return std::nullopt;
    };
    ASSERT_TRUE(PostMessageW(window, kDuringCall, 1, 0));
    // The first message is queued before this thread starts, which fixes the order 1, 2 expected
    // below. Together they cover a message from the waiting thread itself and one from another.
    std::thread poster([&] { PostMessageW(window, kDuringCall, 2, 0); });
    ItemList items;
    EXPECT_EQ(wrapper->GetItemList(items, folder, 1, tvnItem::kKindMail), 0);
    poster.join();
    EXPECT_EQ(items.size(), 1u);
    wrapper->FreeList(items);
    // Nothing pumped here: the wait itself dispatched them.
    EXPECT_EQ(log.ParametersOf(kDuringCall), (std::vector<WPARAM>{1, 2}));
}

TEST_F(ThreadedTest, ALongCallFromADispatchedMessageIsRefusedAsBusy) {
    memory->CloseListingGate();
    int nestedResult = 0;
    log.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == kDuringCall) {
            ItemList nested;
            nestedResult = wrapper->GetItemList(nested, folder, 1, tvnItem::kKindMail);
            // Must come before FreeList, a short call that waits here for the worker: with the
            // gate still shut neither would ever finish.
            memory->OpenListingGate();
            wrapper->FreeList(nested);
        }
        return std::nullopt;
    };
    ASSERT_TRUE(PostMessageW(window, kDuringCall, 0, 0));
    ItemList items;
    EXPECT_EQ(wrapper->GetItemList(items, folder, 1, tvnItem::kKindMail), 0);
    wrapper->FreeList(items);
    EXPECT_EQ(nestedResult, kSourceBusy);
    // One listing and not two, so the refused call did not reach the inner source.
    EXPECT_EQ(memory->CallCount(MemorySource::Operation::List), 1);
}

TEST_F(ThreadedTest, AShortCallFromAnotherThreadWaitsForTheLongCall) {
    // The listing ends once the other thread waits for its turn, or, when it
    // does not wait, once its question is answered.
    memory->CloseListingGate();
    std::thread other;
    log.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == kDuringCall && !other.joinable()) {
            // Started from the message, when the long call is sure to hold the turn. The joinable
            // test keeps a further message from starting it again.
            other = std::thread([&] {
                OpensGateWhenWaiting waiting([&] { memory->OpenListingGate(); });
                std::u16string id;
                wrapper->GetDefaultFolder(id, kDefaultInbox);
                memory->OpenListingGate();
            });
        }
        return std::nullopt;
    };
    ASSERT_TRUE(PostMessageW(window, kDuringCall, 0, 0));
    ItemList items;
    EXPECT_EQ(wrapper->GetItemList(items, folder, 1, tvnItem::kKindMail), 0);
    wrapper->FreeList(items);
    ASSERT_TRUE(other.joinable());
    other.join();
    // The question was asked once, so the short call waited and was then carried out, not refused.
    EXPECT_EQ(memory->CallCount(MemorySource::Operation::DefaultFolder), 1);
    EXPECT_FALSE(memory->askedDuringListing);
}

TEST_F(ThreadedTest, ALongCallFromAnotherThreadWaitsForARunningShortCall) {
    Gate question;
    memory->questionGate = &question;
    std::thread asker([&] {
        std::u16string id;
        EXPECT_EQ(wrapper->GetDefaultFolder(id, kDefaultInbox), kSearchNotFound);
    });
    // Makes sure that the short call holds the turn and is inside the inner source before the
    // lister tries for it.
    question.WaitForArrival();
    // The question goes on once the lister waits for its turn, or, when it
    // does not wait, once its listing is done.
    std::thread lister([&] {
        OpensGateWhenWaiting waiting([&] { question.Open(); });
        ItemList items;
        EXPECT_EQ(wrapper->GetItemList(items, folder, 1, tvnItem::kKindMail), 0);
        question.Open();
        wrapper->FreeList(items);
    });
    lister.join();
    asker.join();
    EXPECT_FALSE(memory->listedDuringQuestion);
    // The gate is a local of this test while memory lives on until the fixture goes, so the
    // pointer is not left behind.
    memory->questionGate = nullptr;
}

TEST_F(ThreadedTest, AShortCallFromADispatchedMessageWaitsForTheWorkersCall) {
    memory->SetAcceptedPassword(u"secret");
    // The bool cases expect true, because false is also what the wrapper answers once it is
    // deleted; the password is set above for that reason.
    const struct {
        const char* name;
        std::function<void(CThreadedDB&)> call;
    } cases[] = {
        {"FreeItem",
         [](CThreadedDB& source) {
             ISynchronizableItem* item = new tvnItem::CMailItem();
             source.FreeItem(item);
             EXPECT_EQ(item, nullptr);
         }},
        {"FreeList",
         [](CThreadedDB& source) {
             ItemList list{new tvnItem::CMailItem()};
             source.FreeList(list);
             EXPECT_TRUE(list.empty());
         }},
        {"isOpen", [](CThreadedDB& source) { EXPECT_TRUE(source.isOpen()); }},
        {"isUnicode", [](CThreadedDB& source) { EXPECT_TRUE(source.isUnicode()); }},
        {"isPasswordValid",
         [](CThreadedDB& source) { EXPECT_TRUE(source.isPasswordValid(u"secret")); }},
        {"doesExist", [](CThreadedDB& source) { EXPECT_TRUE(source.doesExist()); }},
    };
    for (const auto& shortCall : cases) {
        SCOPED_TRACE(shortCall.name);
        memory->shortCallDuringListing = false;
        memory->CloseListingGate();
        // The listing ends once the short call waits for it, or, when it does
        // not wait, right after the short call.
        log.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == kOpenGate)
                memory->OpenListingGate();
            if (message == kDuringCall) {
                // Posted only now, so that the gate cannot open before the short call begins. The
                // listing's wait dispatches kDuringCall, the short call waits inside that, its
                // wait dispatches kOpenGate, the listing ends, and the short call goes on with
                // listings at 0.
                PostMessageW(window, kOpenGate, 0, 0);
                shortCall.call(*wrapper);
            }
            return std::nullopt;
        };
        ASSERT_TRUE(PostMessageW(window, kDuringCall, 0, 0));
        ItemList items;
        EXPECT_EQ(wrapper->GetItemList(items, folder, 1, tvnItem::kKindMail), 0);
        EXPECT_EQ(items.size(), 1u);
        wrapper->FreeList(items);
        EXPECT_FALSE(memory->shortCallDuringListing);
        // Empties the queue, so that no message of this round reaches the handler of the next.
        platform::testing::DrainThreadQueue();
    }
}

TEST_F(ThreadedTest, CancelReachesTheInnerSource) {
    // The test does not open this gate again, so the listing can come back only through the
    // cancel, set on the wrapper but asked for by the inner source.
    memory->CloseListingGate();
    wrapper->SetCancelStateChecker(&AlwaysCancel, 0);
    EXPECT_TRUE(memory->isInCancelState());
    ItemList items;
    wrapper->GetItemList(items, folder, 1, tvnItem::kKindMail);
    wrapper->FreeList(items);
    EXPECT_TRUE(memory->ListingWasCancelled());

    // The null checker takes the place of AlwaysCancel until it is popped. Both steps are made on
    // the wrapper and looked for in the inner source.
    wrapper->PushCancelStateChecker(nullptr, 0);
    EXPECT_FALSE(memory->isInCancelState());
    wrapper->PopCancelStateChecker();
    EXPECT_TRUE(memory->isInCancelState());
}

TEST_F(ThreadedTest, TypedListAndDefaultFolderByItemAnswerNothing) {
    ItemList items;
    EXPECT_EQ(wrapper->fGetTypedList(items, folder, 1, tvnItem::kKindMail), 0);
    EXPECT_TRUE(items.empty());
    // This value and the text below are there to be found unchanged; the returned 0 alone would
    // not show that nothing was written.
    int code = -1;
    std::u16string id = u"untouched";
    tvnItem::CMailItem mail;
    EXPECT_EQ(wrapper->GetDefaultFolderByItem(&mail, code, id), 0);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(id, u"untouched");
}

// Records, in flags that outlive it, when it is deleted and whether the
// destroying thread had already returned when its listing ended.
struct LifetimeFlags {
    std::atomic<bool> listing = false;
    std::atomic<bool> deleted = false;
    std::atomic<bool> destroyerReturned = false;
    // Starts as true, so that the test passes only when a listing ran to its end and stored false.
    std::atomic<bool> destroyerReturnedDuringListing = true;
    std::atomic<bool> asking = false;
    std::atomic<bool> deletedDuringQuestion = false;
};

class WatchedSource : public MemorySource {
public:
    explicit WatchedSource(LifetimeFlags& flags) : flags_(flags) {}
    ~WatchedSource() override { flags_.deleted = true; }
    int GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override {
        flags_.listing = true;
        const int result = MemorySource::GetItemList(out, parentId, detail, kindMask);
        // Taken as the last step of the listing, while the worker's call still counts as running,
        // so false means that the destructor had not returned by then.
        flags_.destroyerReturnedDuringListing = flags_.destroyerReturned.load();
        return result;
    }

private:
    LifetimeFlags& flags_;
};

TEST(ThreadedLifetime, DestroyingWaitsForTheRunningCallThenDeletesTheInnerSource) {
    LifetimeFlags flags;
    auto* inner = new WatchedSource(flags);
    const std::u16string folder = inner->AddFolder(u"Inbox", u"", tvnItem::kKindMail);
    auto* wrapper = new CThreadedDB(inner, true);
    ASSERT_EQ(wrapper->Open(FORCE_READ, u""), 0);
    inner->CloseListingGate();

    ItemList items;
    std::thread caller([&] { wrapper->GetItemList(items, folder, 1, tvnItem::kKindMail); });
    // Without this the deletion could come before the caller has its turn, and there would be no
    // running call to wait for.
    inner->WaitForListingAtGate();
    {
        // The listing ends once the destroyer waits for it.
        OpensGateWhenWaiting waiting([&] { inner->OpenListingGate(); });
        // The turn belongs to the caller's thread, so the destructor waits for it. That wait
        // dispatches kOpenGate, the listing ends, the caller gives up its turn, and only then is
        // inner deleted.
        delete wrapper;
    }
    flags.destroyerReturned = true;
    caller.join();
    EXPECT_FALSE(flags.destroyerReturnedDuringListing);
    EXPECT_TRUE(flags.deleted);
    // The source that could free the items is gone, so they are deleted directly.
    for (ISynchronizableItem* item : items)
        delete item;
}

// Holds a default-folder question at a gate and notes, in flags that outlive
// it, whether it was deleted while the question ran.
class QuestionHeldSource : public MemorySource {
public:
    QuestionHeldSource(LifetimeFlags& flags, Gate& gate) : flags_(flags), gate_(gate) {}
    ~QuestionHeldSource() override {
        // asking is true from just before the gate until the question resumes, so a deletion in
        // between is caught here.
        if (flags_.asking)
            flags_.deletedDuringQuestion = true;
        flags_.deleted = true;
    }
    int GetDefaultFolder(std::u16string& id, int code) override {
        // Taken while the object exists: after Pass it may be gone, and flags_ could no longer be
        // read through it.
        LifetimeFlags& flags = flags_;
        flags.asking = true;
        gate_.Pass();
        // Deleted meanwhile: touch nothing of it.
        if (flags.deleted)
            return kNotOpen;
        flags.asking = false;
        return MemorySource::GetDefaultFolder(id, code);
    }

private:
    LifetimeFlags& flags_;
    Gate& gate_;
};

TEST(ThreadedLifetime, DestroyingWaitsForARunningShortCall) {
    LifetimeFlags flags;
    Gate question;
    auto* wrapper = new CThreadedDB(new QuestionHeldSource(flags, question), true);
    ASSERT_EQ(wrapper->Open(FORCE_READ, u""), 0);
    std::thread asker([&] {
        std::u16string id;
        wrapper->GetDefaultFolder(id, kDefaultInbox);
    });
    // The asker now holds the turn, so the destructor has a call to wait for.
    question.WaitForArrival();
    {
        // The question ends once the destroyer waits for it, or, when it does
        // not wait, right after the deletion.
        OpensGateWhenWaiting waiting([&] { question.Open(); });
        delete wrapper;
    }
    question.Open();
    asker.join();
    EXPECT_FALSE(flags.deletedDuringQuestion);
    EXPECT_TRUE(flags.deleted);
}

// A window closed during a call may delete the source from a message that the
// call's wait dispatches: the call must then touch nothing of the deleted
// wrapper (its turn, its running call). The listing is held at its gate until
// the message comes.
class DeletedFromADispatchedMessage : public ::testing::Test {
protected:
    void SetUp() override {
        folder = inner->AddFolder(u"Inbox", u"", tvnItem::kKindMail);
        ASSERT_EQ(wrapper->Open(FORCE_READ, u""), 0);
        inner->CloseListingGate();
        log.handler = [this](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == kDuringCall) {
                // The gate opens first, because the destructor waits for the listing and would not
                // return with the gate shut. After the deletion inner no longer exists.
                inner->OpenListingGate();
                delete wrapper;
            }
            return std::nullopt;
        };
        window = platform::testing::CreateRecordingWindow(log);
        // Only queued here; it is dispatched once the call under test waits.
        ASSERT_TRUE(PostMessageW(window, kDuringCall, 0, 0));
    }
    void TearDown() override {
        EXPECT_TRUE(flags.deleted);
        DestroyWindow(window);
        platform::testing::DrainThreadQueue();
        for (ISynchronizableItem* item : listed)
            delete item;
    }

    LifetimeFlags flags;
    // Members are initialised in the order of declaration, so flags must stand before this one and
    // wrapper after it.
    WatchedSource* inner = new WatchedSource(flags);  // owned by the wrapper
    CThreadedDB* wrapper = new CThreadedDB(inner, true); // deleted by the message
    std::u16string folder;
    ItemList listed;
    platform::testing::MessageLog log;
    HWND window = nullptr;
};

TEST_F(DeletedFromADispatchedMessage, DuringItsOwnLongCall) {
    // The wrapper is deleted while this call is still on the stack. The destructor gets a nested
    // turn and waits for the worker, so the listing is complete and its own 0 comes back, not
    // kNotOpen.
    EXPECT_EQ(wrapper->GetItemList(listed, folder, 1, tvnItem::kKindMail), 0);
}

// Waiting for its turn behind another thread's call, it answers that the
// source is not open.
TEST_F(DeletedFromADispatchedMessage, WhileWaitingForItsTurn) {
    std::thread other([&] { wrapper->GetItemList(listed, folder, 1, tvnItem::kKindMail); });
    inner->WaitForListingAtGate();
    std::u16string id;
    // The destructor runs inside this wait but is not nested, as the turn belongs to the other
    // thread. It waits for the listing, deletes the source and sets destroyed; this call then
    // gains the turn and finds the source gone.
    EXPECT_EQ(wrapper->GetDefaultFolder(id, kDefaultInbox), kNotOpen);
    other.join();
}

} // namespace
} // namespace tvnDB
