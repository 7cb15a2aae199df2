#pragma once

// A source that runs the long operations of another source on a worker
// thread of their own, while the calling thread keeps its windows alive by
// dispatching its window messages. Short operations run on the caller's
// thread once no other call is running. Every call but GetSupportMask holds
// the source's turn while it uses the inner source; a call made from a
// message dispatched during a long call is refused as busy when it is long
// and waits for the worker's call to end when it is short.

#include "tessaro/datasources/data_source.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tvnDB {

class CThreadedDB : public IDB {
    struct CallState;

public:
    // With ownsInner the destructor deletes the inner source.
    CThreadedDB(IDB* inner, bool ownsInner);
    // Waits until no long call runs before it deletes anything. It may run
    // from a message that a call's wait dispatched: that call then ends
    // without touching the wrapper, and a call still waiting for its turn
    // answers kNotOpen.
    ~CThreadedDB() override;

    void FreeItem(ISynchronizableItem*& item) override;
    void FreeFilter(IDBFilter*& filter) override;
    void FreeList(ItemList& list) override;
    void FreeFilterList(DBFilterList& list) override;
    int FilterList(ItemList& input, ItemList& output) override;
    int SetURL(std::u16string url) override;
    int GetURL(std::u16string& url) override;
    int GetFilePath(std::u16string& path) override;
    // Answered at once, even while a long call runs.
    int GetSupportMask(DWORD& mask) override;
    bool isOpen() override;
    bool isUnicode() override;
    int InsertItem(ISynchronizableItem* item) override;
    int SearchItem(ISynchronizableItem* item, int& state, int detail) override;
    int SearchFolderByName(tvnItem::CFolder* folder, int& state) override;
    int UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD updateWord) override;
    int UpdateItem_ExtraLight(ISynchronizableItem* item, std::u16string storedId) override;
    int Open(DWORD mode, std::u16string path) override;
    int Close() override;
    int GetAllRoot(ItemList& out) override;
    int GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;
    int RemoveItem(ISynchronizableItem* item, DWORD flags) override;
    int RemoveItem(std::u16string id, DWORD kind, DWORD flags) override;
    int RemoveAllItem(DWORD kindMask, std::u16string parentId) override;
    int RemoveAllFolders(DWORD kindMask) override;
    int GetDefaultFolder(std::u16string& id, int code) override;
    int SetDefaultFolder(std::u16string id, int code) override;
    int GetClonedItemsList(ItemList& out, std::int64_t start, std::int64_t stop) override;
    int GetInternetIdList(std::set<std::u16string>& out) override;
    int GetInternetIdCount(std::u16string id, std::uint32_t& count) override;
    bool isPasswordValid(std::u16string password) override;
    int SetPassword(std::u16string password) override;
    bool doesExist() override;
    int MoveTo(ISynchronizableItem* item, std::u16string targetParentId) override;
    int AddFilter(const IDBFilter* filter, DWORD kindMask) override;
    int ResetFilters() override;
    int GetFiltersList(DBFilterList& out) override;
    int ResolvePath(std::u16string path, std::u16string& id) override;
    int Commit() override;
    int EnableFilters() override;
    int DisableFilters() override;
    int GetEstimatedStoreSize(std::uint32_t& size, ItemList& folders, std::uint32_t word) override;
    int SendItems(ItemList& items) override;
    // Kept on the wrapper and passed on to the inner source, so that a
    // cancel reaches the loops that run on the worker thread. Pushing and
    // popping go through it as well.
    void SetCancelStateChecker(CancelStateChecker checker, std::uintptr_t userData) override;
    // Both answer 0 and fill nothing.
    int GetDefaultFolderByItem(ISynchronizableItem* item, int& code, std::u16string& id) override;
    int fGetTypedList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) override;
    int DeleteLastTrashedMessage() override;

    // The inner source's open check.
    virtual int CheckOpened();

    // The right to use the inner source, held until it goes out of scope so
    // that no other thread's call starts meanwhile. The thread that holds it
    // gets a nested turn at once (a call from one of its dispatched messages).
    class Turn {
    public:
        explicit Turn(CThreadedDB& source);
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        bool IsNested() const { return !lock_.owns_lock(); }
        // The wrapper was deleted while this turn waited (from a message its
        // wait dispatched): the call must touch nothing of it.
        bool SourceGone() const;

    private:
        // Declared first, so that the lock goes before the state it lives in.
        std::shared_ptr<CallState> state_;
        std::unique_lock<std::mutex> lock_;
    };

    // Waits, dispatching the caller's messages, until no other thread's call
    // runs, and answers the turn.
    Turn LockUntillFree();
    // Runs one long call on a thread of its own and waits for it while
    // dispatching the caller's messages; kThreadFailed when no thread starts.
    // The long operations call it with the turn held.
    int ExecuteMethod(const std::function<int()>& work);

private:
    struct RunningCall;

    int RunLong(const std::function<int()>& work);
    template <typename Call> auto RunShort(Call&& call);
    static std::unique_lock<std::mutex> WaitForFreeSource(CallState& state);
    // Waits, dispatching the caller's messages, until the worker of the
    // long call this thread waits for has ended its call.
    void WaitForRunningCall();

    IDB* inner_;
    bool ownsInner_;
    // The turn and the running call, shared with the calls in progress: a
    // wrapper deleted from a message that a call's wait dispatched leaves
    // them valid for that call's way out.
    std::shared_ptr<CallState> state_;
};

} // namespace tvnDB
