/*
 * Keeps timers as entries in the queue of the thread that owns them, guarded by the global state's
 * mutex. SetTimer either re-arms the entry with the same window and id or appends a new one;
 * KillTimer erases it. Here a timer only gets its due time; no message is made.
 */
#include "platform/ui/core/timers.h"

#include "platform/ui/core/clock.h"
#include "platform/ui/core/internal_state.h"
#include "platform/win32/last_error.h"

#include <algorithm>

using namespace platform::messages_internal;

namespace {

// The caller holds the state mutex. The pointer goes into the vector, so it must not be used after
// a timer is added or erased.
Timer* FindTimerLocked(ThreadQueue& queue, HWND window, UINT_PTR timerId) {
    auto found = std::find_if(queue.timers.begin(), queue.timers.end(), [&](const Timer& timer) {
        return timer.window == window && timer.id == timerId;
    });
    return found == queue.timers.end() ? nullptr : &*found;
}

UINT_PTR FreshThreadTimerIdLocked(State& state, ThreadQueue& queue) {
    for (;;) {
        // The counter is shared by all threads. Zero is skipped because it means failure to
        // callers of SetTimer, and an id still in use on this thread is passed over.
        const UINT_PTR id = state.nextThreadTimerId++;
        if (id != 0 && FindTimerLocked(queue, nullptr, id) == nullptr)
            return id;
    }
}

} // namespace

UINT_PTR SetTimer(HWND window, UINT_PTR timerId, UINT intervalMilliseconds, TIMERPROC procedure) {
    const UINT interval = std::clamp(intervalMilliseconds, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    auto queue = QueueOfThisThread();
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    if (window != nullptr) {
        WindowData* data = FindWindowLocked(state, window);
        if (data == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (data->threadId != queue->threadId) {
            SetLastError(ERROR_ACCESS_DENIED);
            return 0;
        }
    }
    const std::uint64_t due = platform::CurrentClock().NowMilliseconds() + interval;
    // A window timer with id 0 is stored under 0, but answered with 1, since 0 would read as
    // failure.
    const UINT_PTR answer = window != nullptr ? (timerId != 0 ? timerId : 1) : timerId;

    // A thread timer with id 0 asks for a new one, so nothing is looked up.
    Timer* existing =
        (window != nullptr || timerId != 0) ? FindTimerLocked(*queue, window, timerId) : nullptr;
    if (existing != nullptr) {
        // Naming the timer again restarts its full interval from now.
        existing->interval = interval;
        existing->due = due;
        existing->procedure = procedure;
        return answer;
    }
    const UINT_PTR id = window != nullptr ? timerId : FreshThreadTimerIdLocked(state, *queue);
    queue->timers.push_back(Timer{window, id, interval, due, procedure});
    return window != nullptr ? answer : id;
}

BOOL KillTimer(HWND window, UINT_PTR timerId) {
    // A thread timer is looked for in the caller's own queue, a window timer in the queue of the
    // window's thread, whichever thread calls.
    std::shared_ptr<ThreadQueue> ownQueue = window == nullptr ? QueueOfThisThread() : nullptr;
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    ThreadQueue* queue = ownQueue.get();
    if (window != nullptr) {
        WindowData* data = FindWindowLocked(state, window);
        if (data == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        queue = FindQueueLocked(state, data->threadId);
    }
    if (queue == nullptr)
        return FALSE;
    const auto removed = std::erase_if(queue->timers, [&](const Timer& timer) {
        return timer.window == window && timer.id == timerId;
    });
    return removed > 0 ? TRUE : FALSE;
}
