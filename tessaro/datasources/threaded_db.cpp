/*
 * Passes the calls of one data source on to another, keeping other threads out meanwhile and the
 * waiting thread's windows alive. A call first builds a Turn, which takes the lock in the shared
 * CallState or finds that its own thread already holds it. RunLong then gives the work to
 * ExecuteMethod, which starts a worker and waits in WaitPumping; RunShort does the work on the
 * calling thread. The waits dispatch messages, so other methods and even the destructor can run in
 * the middle of them, and what is needed afterwards comes from CallState.
 */
#include "tessaro/datasources/threaded_db.h"

#include "platform/win32/time.h"
#include "tessaro/toolbox/pump_messages.h"

#include <condition_variable>
#include <system_error>
#include <type_traits>

namespace tvnDB {

namespace {

// A call that ends within this slice wakes the waiter at once, while one that ends in the pause
// below is noticed only after it. Work of 50 ms returns after about 50 ms, work of 150 ms after
// about 200 ms.
constexpr auto kWaitSlice = std::chrono::milliseconds(100);
constexpr DWORD kPumpPauseMilliseconds = 100;

} // namespace

// Shared between the caller and the worker; lives on the caller's stack,
// which stays valid because the caller joins the worker before returning.
struct CThreadedDB::RunningCall {
    explicit RunningCall(const std::function<int()>& callWork) : work(callWork) {}
    const std::function<int()>& work;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    int result = kThreadFailed;

    // Runs on the worker. The work is done without the mutex, so that the waiter can take it
    // meanwhile and look at done; only publishing the result is locked. Work that throws leaves
    // outcome at kThreadFailed, the same answer as a thread that could not start.
    void Run() {
        int outcome = kThreadFailed;
        try {
            outcome = work();
        } catch (...) {
            // An escaping exception would end the process; it counts as a failed call.
        }
        std::lock_guard lock(mutex);
        result = outcome;
        done = true;
        finished.notify_all();
    }

    // Dispatches the waiting thread's messages about every 200 ms meanwhile.
    void WaitPumping() {
        std::unique_lock lock(mutex);
        // The predicate is tested before each wait, so a notification sent during the pump or the
        // pause is not lost: the next round finds done set and leaves.
        while (!finished.wait_for(lock, kWaitSlice, [&] { return done; })) {
            // A dispatched message may enter WaitPumping for this same call, through a nested
            // short call or the destructor, and would hang on a mutex its own thread holds. The
            // worker needs the mutex too, to report its result.
            lock.unlock();
            PumpMessages();
            Sleep(kPumpPauseMilliseconds);
            lock.lock();
        }
    }
};

struct CThreadedDB::CallState {
    std::mutex callLock;
    // The thread that holds callLock, or the default id when none does. It is atomic because
    // threads without the turn compare it with their own id.
    std::atomic<std::thread::id> callerThread{};
    // Read and written only by the thread that holds the turn.
    RunningCall* running = nullptr;
    bool destroyed = false;
};

namespace {

// What a call answers when the wrapper was deleted while it waited.
template <typename Result> Result AnswerOfDeletedSource() {
    // The return type picks the answer: kNotOpen for int, false for bool, nothing for void. A
    // plain Result() would give 0 for int, which reads as success.
    if constexpr (std::is_same_v<Result, int>)
        return kNotOpen;
    else
        return Result();
}

} // namespace

CThreadedDB::Turn::Turn(CThreadedDB& source) : state_(source.state_) {
    // Only this thread can have stored its own id, so a match means that an outer call on this
    // stack holds the lock. The check comes first because try_lock on a std::mutex that its thread
    // already owns is undefined. lock_ stays empty, which is how IsNested knows.
    if (state_->callerThread.load() == std::this_thread::get_id())
        return;
    lock_ = WaitForFreeSource(*state_);
    state_->callerThread.store(std::this_thread::get_id());
}

CThreadedDB::Turn::~Turn() {
    // The id is cleared while the lock is still held, since lock_ lets go only after this body.
    // Cleared later, it could wipe out the next holder's id, whose nested calls would then wait
    // for themselves. A nested turn leaves the id to the outer one.
    if (lock_.owns_lock())
        state_->callerThread.store(std::thread::id());
}

bool CThreadedDB::Turn::SourceGone() const {
    return state_->destroyed;
}

CThreadedDB::CThreadedDB(IDB* inner, bool ownsInner)
    : inner_(inner), ownsInner_(ownsInner), state_(std::make_shared<CallState>()) {}

// The turn is held while the inner source goes, so that no call starts
// beside its deletion.
CThreadedDB::~CThreadedDB() {
    const Turn turn = LockUntillFree();
    if (turn.IsNested())
        WaitForRunningCall();
    if (ownsInner_ && inner_ != nullptr)
        delete inner_;
    inner_ = nullptr;
    // Set before the turn ends, so that a thread gaining it next sees the flag and does not go on
    // to inner_.
    state_->destroyed = true;
}

// Taken without blocking so that a caller waiting for another thread's call
// still dispatches its messages.
std::unique_lock<std::mutex> CThreadedDB::WaitForFreeSource(CallState& state) {
    std::unique_lock lock(state.callLock, std::defer_lock);
    // Waiters do not queue: whichever thread tries first after the release gets the turn.
    while (!lock.try_lock()) {
        PumpMessages();
        Sleep(kPumpPauseMilliseconds);
    }
    return lock;
}

CThreadedDB::Turn CThreadedDB::LockUntillFree() {
    return Turn(*this);
}

void CThreadedDB::WaitForRunningCall() {
    // Null when the outer call is a short one, as only ExecuteMethod sets running. Otherwise the
    // RunningCall lies further up this thread's own stack and outlasts the wait.
    if (state_->running != nullptr)
        state_->running->WaitPumping();
}

// After the wait only the shared state is used: a message dispatched meanwhile
// may have deleted the wrapper.
int CThreadedDB::ExecuteMethod(const std::function<int()>& work) {
    RunningCall call(work);
    std::thread worker;
    try {
        worker = std::thread([&call] { call.Run(); });
    } catch (const std::system_error&) {
        return kThreadFailed;
    }
    const std::shared_ptr<CallState> state = state_;
    // Put back after the wait, so that an ExecuteMethod nested in a dispatched message does not
    // lose the outer call's entry. From RunLong it is null, because nested long calls are refused.
    RunningCall* const outer = state->running;
    state->running = &call;
    call.WaitPumping();
    state->running = outer;
    // done is already set, so this waits only for the last steps of Run. It must precede the
    // return, since the worker still uses call until then.
    worker.join();
    return call.result;
}

// A long call from a message dispatched during another would start a second
// worker on the same inner source: it is refused instead.
int CThreadedDB::RunLong(const std::function<int()>& work) {
    const Turn turn = LockUntillFree();
    if (turn.SourceGone())
        return AnswerOfDeletedSource<int>();
    if (turn.IsNested())
        return kSourceBusy;
    return ExecuteMethod(work);
}

// A short call from a message dispatched during a long call waits for the
// worker's call to end rather than use the inner source beside it.
template <typename Call> auto CThreadedDB::RunShort(Call&& call) {
    const Turn turn = LockUntillFree();
    if (turn.IsNested())
        WaitForRunningCall();
    // Comes after both waits, because either may dispatch the message that deletes the wrapper,
    // and call would then read inner_ from a deleted object.
    if (turn.SourceGone())
        return AnswerOfDeletedSource<decltype(call())>();
    return call();
}

void CThreadedDB::FreeItem(ISynchronizableItem*& item) {
    RunShort([&] { inner_->FreeItem(item); });
}

void CThreadedDB::FreeFilter(IDBFilter*& filter) {
    RunShort([&] { inner_->FreeFilter(filter); });
}

void CThreadedDB::FreeList(ItemList& list) {
    RunShort([&] { inner_->FreeList(list); });
}

void CThreadedDB::FreeFilterList(DBFilterList& list) {
    RunShort([&] { inner_->FreeFilterList(list); });
}

bool CThreadedDB::isOpen() {
    return RunShort([&] { return inner_->isOpen(); });
}

bool CThreadedDB::isUnicode() {
    return RunShort([&] { return inner_->isUnicode(); });
}

bool CThreadedDB::isPasswordValid(std::u16string password) {
    return RunShort([&] { return inner_->isPasswordValid(password); });
}

bool CThreadedDB::doesExist() {
    return RunShort([&] { return inner_->doesExist(); });
}

int CThreadedDB::FilterList(ItemList& input, ItemList& output) {
    return RunShort([&] { return inner_->FilterList(input, output); });
}

int CThreadedDB::SetURL(std::u16string url) {
    return RunShort([&] { return inner_->SetURL(url); });
}

int CThreadedDB::GetURL(std::u16string& url) {
    return RunShort([&] { return inner_->GetURL(url); });
}

int CThreadedDB::GetFilePath(std::u16string& path) {
    return RunShort([&] { return inner_->GetFilePath(path); });
}

int CThreadedDB::GetSupportMask(DWORD& mask) {
    return inner_->GetSupportMask(mask);
}

// The lambda runs on the worker but refers to the parameters of this frame, which stay valid
// because RunLong returns only after the join. The same goes for the strings and output arguments
// of the other long calls.
int CThreadedDB::InsertItem(ISynchronizableItem* item) {
    return RunLong([&] { return inner_->InsertItem(item); });
}

int CThreadedDB::SearchItem(ISynchronizableItem* item, int& state, int detail) {
    return RunLong([&] { return inner_->SearchItem(item, state, detail); });
}

int CThreadedDB::SearchFolderByName(tvnItem::CFolder* folder, int& state) {
    return RunLong([&] { return inner_->SearchFolderByName(folder, state); });
}

int CThreadedDB::UpdateItem(ISynchronizableItem* item, std::u16string storedId, DWORD updateWord) {
    return RunLong([&] { return inner_->UpdateItem(item, storedId, updateWord); });
}

int CThreadedDB::UpdateItem_ExtraLight(ISynchronizableItem* item, std::u16string storedId) {
    return RunLong([&] { return inner_->UpdateItem_ExtraLight(item, storedId); });
}

int CThreadedDB::Open(DWORD mode, std::u16string path) {
    return RunLong([&] { return inner_->Open(mode, path); });
}

// Unlike Open it runs on the calling thread, and from a message during a long call it waits for
// the worker instead of answering kSourceBusy.
int CThreadedDB::Close() {
    return RunShort([&] { return inner_->Close(); });
}

int CThreadedDB::GetAllRoot(ItemList& out) {
    return RunLong([&] { return inner_->GetAllRoot(out); });
}

int CThreadedDB::GetItemList(ItemList& out, std::u16string parentId, int detail, DWORD kindMask) {
    return RunLong([&] { return inner_->GetItemList(out, parentId, detail, kindMask); });
}

int CThreadedDB::RemoveItem(ISynchronizableItem* item, DWORD flags) {
    return RunLong([&] { return inner_->RemoveItem(item, flags); });
}

int CThreadedDB::RemoveItem(std::u16string id, DWORD kind, DWORD flags) {
    return RunLong([&] { return inner_->RemoveItem(id, kind, flags); });
}

int CThreadedDB::RemoveAllItem(DWORD kindMask, std::u16string parentId) {
    return RunLong([&] { return inner_->RemoveAllItem(kindMask, parentId); });
}

int CThreadedDB::RemoveAllFolders(DWORD kindMask) {
    return RunLong([&] { return inner_->RemoveAllFolders(kindMask); });
}

int CThreadedDB::GetDefaultFolder(std::u16string& id, int code) {
    return RunShort([&] { return inner_->GetDefaultFolder(id, code); });
}

int CThreadedDB::SetDefaultFolder(std::u16string id, int code) {
    return RunShort([&] { return inner_->SetDefaultFolder(id, code); });
}

int CThreadedDB::GetClonedItemsList(ItemList& out, std::int64_t start, std::int64_t stop) {
    return RunLong([&] { return inner_->GetClonedItemsList(out, start, stop); });
}

int CThreadedDB::GetInternetIdList(std::set<std::u16string>& out) {
    return RunLong([&] { return inner_->GetInternetIdList(out); });
}

int CThreadedDB::GetInternetIdCount(std::u16string id, std::uint32_t& count) {
    return RunLong([&] { return inner_->GetInternetIdCount(id, count); });
}

int CThreadedDB::SetPassword(std::u16string password) {
    return RunShort([&] { return inner_->SetPassword(password); });
}

int CThreadedDB::MoveTo(ISynchronizableItem* item, std::u16string targetParentId) {
    return RunLong([&] { return inner_->MoveTo(item, targetParentId); });
}

int CThreadedDB::AddFilter(const IDBFilter* filter, DWORD kindMask) {
    return RunShort([&] { return inner_->AddFilter(filter, kindMask); });
}

int CThreadedDB::ResetFilters() {
    return RunShort([&] { return inner_->ResetFilters(); });
}

int CThreadedDB::GetFiltersList(DBFilterList& out) {
    return RunShort([&] { return inner_->GetFiltersList(out); });
}

int CThreadedDB::ResolvePath(std::u16string path, std::u16string& id) {
    return RunShort([&] { return inner_->ResolvePath(path, id); });
}

int CThreadedDB::Commit() {
    return RunShort([&] { return inner_->Commit(); });
}

int CThreadedDB::EnableFilters() {
    return RunShort([&] { return inner_->EnableFilters(); });
}

int CThreadedDB::DisableFilters() {
    return RunShort([&] { return inner_->DisableFilters(); });
}

int CThreadedDB::GetEstimatedStoreSize(std::uint32_t& size, ItemList& folders, std::uint32_t word) {
    return RunLong([&] { return inner_->GetEstimatedStoreSize(size, folders, word); });
}

int CThreadedDB::SendItems(ItemList& items) {
    return RunLong([&] { return inner_->SendItems(items); });
}

// Takes no turn, so it does not wait for a long call that is running.
void CThreadedDB::SetCancelStateChecker(CancelStateChecker checker, std::uintptr_t userData) {
    IDB::SetCancelStateChecker(checker, userData);
    // The inner source asks it on the worker thread, inside its long loops.
    if (inner_ != nullptr)
        inner_->SetCancelStateChecker(checker, userData);
}

// Does not ask the inner source, so the 0 does not mean that a folder was found; the output
// arguments keep the caller's values.
int CThreadedDB::GetDefaultFolderByItem(ISynchronizableItem*, int&, std::u16string&) {
    return 0;
}

int CThreadedDB::fGetTypedList(ItemList&, std::u16string, int, DWORD) {
    return 0;
}

int CThreadedDB::DeleteLastTrashedMessage() {
    return 0;
}

int CThreadedDB::CheckOpened() {
    return RunShort([&] { return inner_->CheckOpened(); });
}

} // namespace tvnDB
