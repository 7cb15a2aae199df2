#include "tessaro/datasources/threaded_db.h"

#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/ui/core/test_support/recording_window.h"
#include "platform/ui/core/window.h"
#include "tessaro/datasources/test_support/memory_source.h"
#include "tessaro/items/mail_item.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tvnDB {
namespace {

constexpr UINT kDuringCall = WM_APP + 1;

bool AlwaysCancel(std::uintptr_t) {
    return true;
}

// Notes whether a default-folder question came in while a listing ran.
class OverlapWatch : public MemorySource {
public:
    int GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override {
        ++listings;
        const int result = MemorySource::GetItemList(out, parentId, detail, kindMask);
        --listings;
        return result;
    }
    int GetDefaultFolder(std::u16string& id, int code) override {
        if (listings > 0)
            askedDuringListing = true;
        return MemorySource::GetDefaultFolder(id, code);
    }

    std::atomic<int> listings = 0;
    std::atomic<bool> askedDuringListing = false;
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

    memory->FailOperation(MemorySource::Operation::Insert, 0x10321);
    tvnItem::CMailItem mail;
    mail.SetcIdParent(folder);
    EXPECT_EQ(wrapper->InsertItem(&mail), 0x10321);

    const std::thread::id caller = std::this_thread::get_id();
    std::thread::id ranOn;
    EXPECT_EQ(wrapper->ExecuteMethod([&] {
        ranOn = std::this_thread::get_id();
        return 7;
    }),
              7);
    EXPECT_NE(ranOn, caller);
}

TEST_F(ThreadedTest, CallerDispatchesItsMessagesDuringALongCall) {
    memory->SetListDelay(std::chrono::seconds(2));
    ASSERT_TRUE(PostMessageW(window, kDuringCall, 1, 0));
    std::thread poster([&] { PostMessageW(window, kDuringCall, 2, 0); });
    ItemList items;
    EXPECT_EQ(wrapper->GetItemList(items, folder, 1, tvnItem::kKindMail), 0);
    poster.join();
    EXPECT_EQ(items.size(), 1u);
    wrapper->FreeList(items);
    // Nothing pumped here: the wait itself dispatched them.
    const auto received = log.ParametersOf(kDuringCall);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.front(), 1u);
}

TEST_F(ThreadedTest, ALongCallFromADispatchedMessageIsRefusedAsBusy) {
    memory->SetListDelay(std::chrono::milliseconds(500));
    int nestedResult = 0;
    log.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == kDuringCall) {
            ItemList nested;
            nestedResult = wrapper->GetItemList(nested, folder, 1, tvnItem::kKindMail);
            wrapper->FreeList(nested);
        }
        return std::nullopt;
    };
    ASSERT_TRUE(PostMessageW(window, kDuringCall, 0, 0));
    ItemList items;
    EXPECT_EQ(wrapper->GetItemList(items, folder, 1, tvnItem::kKindMail), 0);
    wrapper->FreeList(items);
    EXPECT_EQ(nestedResult, kSourceBusy);
    EXPECT_EQ(memory->CallCount(MemorySource::Operation::List), 1);
}

TEST_F(ThreadedTest, AShortCallFromAnotherThreadWaitsForTheLongCall) {
    memory->SetListDelay(std::chrono::milliseconds(500));
    std::thread other;
    log.handler = [&](HWND, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (message == kDuringCall && !other.joinable()) {
            other = std::thread([&] {
                std::u16string id;
                wrapper->GetDefaultFolder(id, kDefaultInbox);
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
    EXPECT_EQ(memory->CallCount(MemorySource::Operation::DefaultFolder), 1);
    EXPECT_FALSE(memory->askedDuringListing);
}

TEST_F(ThreadedTest, CancelReachesTheInnerSource) {
    memory->SetListDelay(std::chrono::seconds(30));
    wrapper->SetCancelStateChecker(&AlwaysCancel, 0);
    EXPECT_TRUE(memory->isInCancelState());
    ItemList items;
    wrapper->GetItemList(items, folder, 1, tvnItem::kKindMail);
    wrapper->FreeList(items);
    EXPECT_TRUE(memory->ListingWasCancelled());

    wrapper->PushCancelStateChecker(nullptr, 0);
    EXPECT_FALSE(memory->isInCancelState());
    wrapper->PopCancelStateChecker();
    EXPECT_TRUE(memory->isInCancelState());
}

TEST_F(ThreadedTest, TypedListAndDefaultFolderByItemAnswerNothing) {
    ItemList items;
    EXPECT_EQ(wrapper->fGetTypedList(items, folder, 1, tvnItem::kKindMail), 0);
    EXPECT_TRUE(items.empty());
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
    std::atomic<bool> destroyerReturnedDuringListing = true;
};

class WatchedSource : public MemorySource {
public:
    explicit WatchedSource(LifetimeFlags& flags) : flags_(flags) {}
    ~WatchedSource() override { flags_.deleted = true; }
    int GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override {
        flags_.listing = true;
        const int result = MemorySource::GetItemList(out, parentId, detail, kindMask);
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
    inner->SetListDelay(std::chrono::milliseconds(500));

    ItemList items;
    std::thread caller([&] { wrapper->GetItemList(items, folder, 1, tvnItem::kKindMail); });
    while (!flags.listing)
        std::this_thread::yield();
    delete wrapper;
    flags.destroyerReturned = true;
    caller.join();
    EXPECT_FALSE(flags.destroyerReturnedDuringListing);
    EXPECT_TRUE(flags.deleted);
    for (ISynchronizableItem* item : items)
        delete item;
}

} // namespace
} // namespace tvnDB
