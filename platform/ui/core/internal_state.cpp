/*
 * Keeps the process-wide table of windows and message queues, and the waiter each thread sleeps
 * on. A thread's queue is made and registered on first use; a thread_local holder retires it when
 * the thread ends, which answers waiting senders and takes the thread's windows out of the table.
 * Functions whose names end in Locked need the caller to hold the state's mutex, which is not
 * recursive, so they must not call the ones that lock for themselves. A waiter's own mutex may be
 * taken inside that lock.
 */
#include "platform/ui/core/internal_state.h"

#include "platform/ui/core/painting.h"
#include "platform/ui/core/window_tree.h"

#include "platform/win32/events.h"
#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"
#include "platform/win32/threads.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>
#include <vector>

namespace platform::messages_internal {

BuiltInWaiter::~BuiltInWaiter() {
    if (event_ != nullptr)
        CloseHandle(event_);
}

void BuiltInWaiter::Wait(DWORD milliseconds) {
    std::unique_lock lock(mutex_);
    // The flag carries the wake, not the notification: a Wake that came before this call ends the
    // wait at once, and a spurious wake-up goes back to sleep.
    const auto pending = [this] { return wakePending_; };
    // INFINITE is 0xFFFFFFFF; taken as a number of milliseconds it would end after about 49.7
    // days.
    if (milliseconds == INFINITE) {
        woken_.wait(lock, pending);
    } else {
        woken_.wait_for(lock, std::chrono::milliseconds(milliseconds), pending);
    }
    // Cleared after a timeout too. Several wakes merge into one return, so the caller has to look
    // at everything that may have arrived.
    wakePending_ = false;
}

void BuiltInWaiter::Wake() {
    HANDLE event = nullptr;
    {
        std::lock_guard lock(mutex_);
        wakePending_ = true;
        // Copied under the lock but signalled after it, so the woken thread does not run straight
        // into a held mutex.
        event = event_;
    }
    woken_.notify_one();
    if (event != nullptr)
        SetEvent(event);
}

HANDLE BuiltInWaiter::WakeEvent() {
    std::lock_guard lock(mutex_);
    // Made unsignalled, so a Wake from before this moment shows only in `wakePending_`: a caller
    // has to look at its queue after getting the handle and before waiting on it.
    if (event_ == nullptr)
        event_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event_;
}

State& GlobalState() {
    static State* state = new State;
    return *state;
}

namespace {

// Answers the senders still waiting on a queue whose thread is ending.
void ReleaseWaitingSendersLocked(ThreadQueue& queue) {
    for (auto& sent : queue.incoming) {
        sent->done = true;
        sent->failed = true;
        sent->result = 0;
        if (sent->sender != nullptr)
            WakeQueueLocked(*sent->sender);
    }
    queue.incoming.clear();
}

// The shown children the thread made in other threads' windows, each with its parent.
std::vector<std::pair<HWND, HWND>> ShownChildrenInOthersWindows(DWORD threadId) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    std::vector<std::pair<HWND, HWND>> children;
    for (const auto& [value, window] : state.windows) {
        const WindowData* parent = FindWindowLocked(state, window->parent);
        if (window->threadId == threadId && (window->style & WS_VISIBLE) != 0 && parent != nullptr &&
            parent->threadId != threadId)
            children.emplace_back(window->handle, parent->handle);
    }
    return children;
}

void RemoveQueueAndItsWindows(const std::shared_ptr<ThreadQueue>& queue) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    // Dead from here on: FindQueueLocked no longer answers this queue, so RemoveWindowLocked below
    // skips the per-queue clean-up.
    queue->alive = false;
    auto found = state.queues.find(queue->threadId);
    // A newer queue registered under the same thread id must stay.
    if (found != state.queues.end() && found->second == queue)
        state.queues.erase(found);
    ReleaseWaitingSendersLocked(*queue);
    queue->posted.clear();
    queue->timers.clear();
    // The thread's windows go with it, without messages: its procedures may
    // rely on thread-local state that is already gone.
    std::vector<HWND> owned;
    // Both lists are filled before anything is removed: RemoveWindowLocked erases from the table
    // being walked and cuts the links between parent and child.
    std::vector<HWND> othersChildren;
    for (const auto& [value, window] : state.windows) {
        if (window->threadId != queue->threadId)
            continue;
        owned.push_back(window->handle);
        for (HWND child : window->children) {
            const WindowData* data = FindWindowLocked(state, child);
            if (data != nullptr && data->threadId != queue->threadId)
                othersChildren.push_back(child);
        }
    }
    for (HWND window : owned)
        RemoveWindowLocked(state, window);
    // A child another thread made in one of them goes with its parent, as DestroyWindow
    // would take it: hidden now, destroyed by its own thread when that thread next
    // takes its messages (its procedure runs there only).
    for (HWND child : othersChildren) {
        WindowData* data = FindWindowLocked(state, child);
        ThreadQueue* owner = data != nullptr ? FindQueueLocked(state, data->threadId) : nullptr;
        if (owner == nullptr)
            continue;
        data->style &= ~WS_VISIBLE;
        auto request = std::make_shared<SentMessage>();
        request->window = child;
        request->destroyRequest = true;
        owner->incoming.push_back(request);
        WakeQueueLocked(*owner);
    }
}

// The order matters: rectangles can be read only while the windows exist, and the areas are
// invalidated once the windows have gone, so that the next painting no longer reckons with them.
void RetireQueue(const std::shared_ptr<ThreadQueue>& queue) {
    // What its children in other threads' windows covered shows their parents and siblings again.
    std::vector<std::pair<HWND, RECT>> uncovered;
    for (const auto& [child, parent] : ShownChildrenInOthersWindows(queue->threadId)) {
        RECT place{};
        if (GetWindowRect(child, &place))
            uncovered.emplace_back(parent, place);
    }
    RemoveQueueAndItsWindows(queue);
    for (const auto& [parent, place] : uncovered)
        InvalidateScreenArea(parent, place, nullptr);
}

// The destructor runs as the thread ends; the member keeps the queue alive until RetireQueue has
// returned.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (queue != nullptr)
            RetireQueue(queue);
    }
};

thread_local QueueHolder thisThreadQueue;

} // namespace

std::shared_ptr<ThreadQueue> QueueOfThisThread() {
    if (thisThreadQueue.queue != nullptr)
        return thisThreadQueue.queue;
    auto queue = std::make_shared<ThreadQueue>();
    queue->threadId = GetCurrentThreadId();
    // The queue is complete before it enters the table: from then on another thread may wake it,
    // and WakeQueueLocked does not test for a missing waiter.
    queue->waiter = std::make_shared<BuiltInWaiter>();
    State& state = GlobalState();
    {
        std::lock_guard lock(state.mutex);
        state.queues[queue->threadId] = queue;
    }
    thisThreadQueue.queue = queue;
    return queue;
}

namespace {
thread_local std::vector<HWND> paintsUnderway;
} // namespace

PaintUnderway::PaintUnderway(HWND window) : window_(window) {
    paintsUnderway.push_back(window);
}

PaintUnderway::~PaintUnderway() {
    // Searched from the back to drop the innermost mark. With [A, B, A] the reverse search stops
    // at the last A; `base()` of the next reverse position points at that same element, and [A, B]
    // remains.
    const auto found = std::find(paintsUnderway.rbegin(), paintsUnderway.rend(), window_);
    if (found != paintsUnderway.rend())
        paintsUnderway.erase(std::next(found).base());
}

bool PaintUnderway::For(HWND window) {
    return std::find(paintsUnderway.begin(), paintsUnderway.end(), window) != paintsUnderway.end();
}

// The pointer is good only while the lock is held. The walks up the parents rely on a null handle
// finding nothing.
WindowData* FindWindowLocked(State& state, HWND window) {
    auto found = state.windows.find(HandleValue(window));
    if (found == state.windows.end())
        return nullptr;
    return found->second.get();
}

WindowData* FindWindowOrFailLocked(State& state, HWND window) {
    WindowData* data = FindWindowLocked(state, window);
    if (data == nullptr)
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return data;
}

bool WindowExists(HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    return FindWindowLocked(state, window) != nullptr;
}

DWORD WindowStyle(HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    const WindowData* data = FindWindowOrFailLocked(state, window);
    return data != nullptr ? data->style : 0;
}

HWND WindowParent(HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    const WindowData* data = FindWindowOrFailLocked(state, window);
    return data != nullptr ? ParentOrOwner(*data) : nullptr;
}

HCURSOR WindowClassCursor(HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    const WindowData* data = FindWindowOrFailLocked(state, window);
    return data != nullptr ? data->windowClass->info.hCursor : nullptr;
}

ThreadQueue* FindQueueLocked(State& state, DWORD threadId) {
    auto found = state.queues.find(threadId);
    if (found == state.queues.end() || !found->second->alive)
        return nullptr;
    return found->second.get();
}

std::vector<HWND> TopLevelWindowsLocked(State& state, DWORD threadId) {
    std::vector<HWND> windows;
    for (auto it = state.windows.rbegin(); it != state.windows.rend(); ++it) {
        const WindowData& data = *it->second;
        // Only `parent` is tested, so owned windows count as top-level, and so does a child
        // orphaned by RemoveWindowLocked.
        if ((threadId == 0 || data.threadId == threadId) && data.parent == nullptr && !data.messageOnly)
            windows.push_back(data.handle);
    }
    return windows;
}

void WakeQueueLocked(ThreadQueue& queue) {
    queue.waiter->Wake();
}

void WakeAllQueues() {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    for (auto& [threadId, queue] : state.queues)
        WakeQueueLocked(*queue);
}

void EndLoopOf(HWND window) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowLocked(state, window);
    ThreadQueue* queue = data != nullptr ? FindQueueLocked(state, data->threadId) : nullptr;
    // A window already out of the table no longer leads to its thread, so the call has to come
    // before RemoveWindowLocked.
    if (queue == nullptr)
        return;
    ++queue->loopsEnded;
    WakeQueueLocked(*queue);
}

void RebaseTimersLocked(State& state, std::uint64_t oldNow, std::uint64_t newNow) {
    for (auto& [threadId, queue] : state.queues) {
        for (Timer& timer : queue->timers) {
            // With due 1500, old reading 1000 and new reading 20, 500 are left and the timer is
            // due at 520. An overdue one is due at once; the test keeps the unsigned subtraction
            // from wrapping.
            const std::uint64_t left = timer.due > oldNow ? timer.due - oldNow : 0;
            timer.due = newNow + left;
        }
    }
}

// The procedure is read under the lock and called without it, because it may call back into
// functions that take the lock. If a hook changes the procedure, this message still goes to the
// one read before.
LRESULT CallProcedureOf(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC procedure = nullptr;
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        if (WindowData* data = FindWindowLocked(state, window))
            procedure = data->procedure;
    }
    if (procedure == nullptr)
        return 0;
    CallWindowProcedureHooks(window, message, wParam, lParam);
    return procedure(window, message, wParam, lParam);
}

// Starts with the window itself and stops where no parent is found, so one hidden level hides
// everything below it.
bool IsShownLocked(State& state, const WindowData& data) {
    for (const WindowData* level = &data; level != nullptr; level = FindWindowLocked(state, level->parent)) {
        if ((level->style & WS_VISIBLE) == 0)
            return false;
    }
    return true;
}

bool IsEnabledWithParentsLocked(State& state, const WindowData& data) {
    for (const WindowData* level = &data; level != nullptr; level = FindWindowLocked(state, level->parent)) {
        if ((level->style & WS_DISABLED) != 0)
            return false;
    }
    return true;
}

HWND WindowNeedingPaintLocked(State& state, const ThreadQueue& queue) {
    for (const auto& [value, data] : state.windows) {
        if (data->needsPaint && data->threadId == queue.threadId && IsShownLocked(state, *data))
            return data->handle;
    }
    return nullptr;
}

// The counts must match the `owner` fields: RemoveWindowLocked skips its search when the count is
// 0, and windows it missed would go on naming an owner that is gone.
void SetOwnerLocked(State& state, WindowData& data, HWND owner) {
    if (data.owner == owner)
        return;
    if (WindowData* previous = FindWindowLocked(state, data.owner))
        previous->ownedCount -= 1;
    data.owner = owner;
    if (WindowData* next = FindWindowLocked(state, owner))
        next->ownedCount += 1;
}

void RemoveWindowLocked(State& state, HWND window) {
    auto found = state.windows.find(HandleValue(window));
    if (found == state.windows.end())
        return;
    // Keeps the data alive after the table entry is erased; the steps below still read it.
    std::shared_ptr<WindowData> data = found->second;
    state.windows.erase(found);
    data->windowClass->windowCount -= 1;
    if (WindowData* parent = FindWindowLocked(state, data->parent)) {
        // A window is among its parent's children once; a destroyed dialog's go from the front.
        const auto at = std::find(parent->children.begin(), parent->children.end(), window);
        if (at != parent->children.end())
            parent->children.erase(at);
    }
    // Children stay in the table as parentless windows; destroying them is left to the caller.
    for (HWND child : data->children) {
        if (WindowData* orphan = FindWindowLocked(state, child))
            orphan->parent = nullptr;
    }
    if (WindowData* owner = FindWindowLocked(state, data->owner))
        owner->ownedCount -= 1;
    if (data->ownedCount > 0) {
        for (auto& [value, other] : state.windows) {
            if (other->owner == window)
                other->owner = nullptr;
        }
    }
    if (ThreadQueue* queue = FindQueueLocked(state, data->threadId)) {
        for (HWND* input : {&queue->focus, &queue->active, &queue->capture, &queue->mouseTracked}) {
            if (*input == window)
                *input = nullptr;
        }
        // Thread timers have a null window and stay.
        std::erase_if(queue->timers,
                      [window](const Timer& timer) { return timer.window == window; });
        // A sender still waiting on the gone window is answered now: its thread may be
        // waiting for that sender and never look at its messages again.
        std::erase_if(queue->incoming, [window](const std::shared_ptr<SentMessage>& sent) {
            if (sent->window != window)
                return false;
            sent->done = true;
            sent->failed = true;
            sent->result = 0;
            if (sent->sender != nullptr)
                WakeQueueLocked(*sent->sender);
            return true;
        });
    }
}

} // namespace platform::messages_internal

namespace platform {

void SetInputWaiterForThisThread(std::shared_ptr<InputWaiter> waiter) {
    using namespace messages_internal;
    // Fetched before the lock is taken, since QueueOfThisThread may take the same mutex.
    auto queue = QueueOfThisThread();
    if (waiter == nullptr)
        waiter = std::make_shared<BuiltInWaiter>();
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    // The former waiter may be destroyed right here, with the lock held, so its destructor must
    // not call anything that takes that lock.
    queue->waiter = std::move(waiter);
    // Whatever arrived just before the change must not wait for the next post.
    WakeQueueLocked(*queue);
}

} // namespace platform
