#include "platform/ui/core/input_state.h"

#include "platform/ui/core/dialog.h"
#include "platform/ui/core/internal_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/message_queue.h"
#include "platform/win32/last_error.h"
#include "platform/win32/threads.h"

using namespace platform::messages_internal;

namespace {

enum class Slot { focus, active, capture };

HWND& SlotOf(ThreadQueue& queue, Slot slot) {
    switch (slot) {
    case Slot::focus:
        return queue.focus;
    case Slot::active:
        return queue.active;
    case Slot::capture:
        break;
    }
    return queue.capture;
}

HWND Current(Slot slot) {
    auto queue = QueueOfThisThread();
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    return SlotOf(*queue, slot);
}

// Puts `window` (null allowed) in a slot of the calling thread; answers the
// previous one, or false when the window may not take it.
bool Exchange(Slot slot, HWND window, HWND& previous, bool needEnabled) {
    auto queue = QueueOfThisThread();
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    if (window != nullptr) {
        WindowData* data = FindWindowLocked(state, window);
        if (data == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        if (data->threadId != queue->threadId) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return false;
        }
        // Never into a disabled window, nor into one inside a disabled window. A
        // hidden one may take it, as a dialog's control does before the dialog shows.
        if (needEnabled && !IsEnabledWithParentsLocked(state, *data))
            return false;
    }
    previous = SlotOf(*queue, slot);
    SlotOf(*queue, slot) = window;
    return true;
}

HWND TopLevelLocked(State& state, HWND window) {
    WindowData* data = FindWindowLocked(state, window);
    while (data != nullptr && (data->style & WS_CHILD) != 0 && data->parent != nullptr)
        data = FindWindowLocked(state, data->parent);
    return data != nullptr ? data->handle : nullptr;
}

// The system activates a window before the focus goes into it, and the window left
// keeps the control that had the focus then: the focus that leaves a top-level window
// for another is kept by the one it leaves, to be given back, active or not.
void KeepFocusLeaving(HWND previous, HWND next) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    const HWND from = TopLevelLocked(state, previous);
    if (from == nullptr || from == TopLevelLocked(state, next))
        return;
    if (WindowData* data = FindWindowLocked(state, from))
        data->focusToGiveBack = previous;
}

// One of the windows a window keeps in mind (`member`), set and read.
void SetRememberedWindow(HWND window, HWND WindowData::*member, HWND value) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    if (WindowData* data = FindWindowLocked(state, window))
        data->*member = value;
}

// Null when it is gone.
HWND RememberedWindow(HWND window, HWND WindowData::*member) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    const WindowData* data = FindWindowLocked(state, window);
    if (data == nullptr || FindWindowLocked(state, data->*member) == nullptr)
        return nullptr;
    return data->*member;
}

// The dialog that the focus moves into from another top-level window, when it is not
// the active window yet; null otherwise. (A dialog is what keeps and gives back the
// focus on activation; other windows are activated only when asked to be.)
HWND TopLevelToActivate(HWND window) {
    auto queue = QueueOfThisThread();
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowLocked(state, window);
    if (data == nullptr || data->threadId != queue->threadId || !IsEnabledWithParentsLocked(state, *data))
        return nullptr;
    const HWND to = TopLevelLocked(state, window);
    if (queue->focus == nullptr || to == queue->active || TopLevelLocked(state, queue->focus) == to)
        return nullptr;
    const WindowData* top = FindWindowLocked(state, to);
    return top != nullptr && top->windowClass != nullptr && top->windowClass->name == WC_DIALOG ? to : nullptr;
}

} // namespace

HWND SetFocus(HWND window) {
    // As the system does, the focus that moves into another top-level window activates
    // it first: the window left hears it while it still has the focus, and keeps it.
    if (HWND top = TopLevelToActivate(window))
        SetActiveWindow(top);
    HWND previous = nullptr;
    if (!Exchange(Slot::focus, window, previous, true))
        return nullptr;
    if (previous == window)
        return previous;
    if (previous != nullptr)
        KeepFocusLeaving(previous, window);
    if (previous != nullptr && WindowExists(previous))
        SendMessageW(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    // The window left may have moved the focus on; the one first meant then never had it.
    if (window != nullptr && GetFocus() == window)
        SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    return previous;
}

HWND GetFocus() {
    return Current(Slot::focus);
}

HWND SetActiveWindow(HWND window) {
    HWND previous = nullptr;
    if (!Exchange(Slot::active, window, previous, false))
        return nullptr;
    if (previous == window)
        return previous;
    if (window != nullptr)
        SetRememberedWindow(window, &WindowData::activatedFrom, previous);
    platform::OweActivation(nullptr);
    if (previous != nullptr && WindowExists(previous))
        SendMessageW(previous, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
    if (window != nullptr && GetActiveWindow() == window)
        SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(previous));
    return previous;
}

HWND GetActiveWindow() {
    return Current(Slot::active);
}

BOOL SetForegroundWindow(HWND window) {
    if (!WindowExists(window))
        return FALSE;
    SetActiveWindow(window);
    return TRUE;
}

HWND GetForegroundWindow() {
    return GetActiveWindow();
}

HWND SetCapture(HWND window) {
    HWND previous = nullptr;
    if (!Exchange(Slot::capture, window, previous, false))
        return nullptr;
    if (previous != nullptr && previous != window && WindowExists(previous))
        SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return previous;
}

BOOL ReleaseCapture() {
    HWND previous = nullptr;
    Exchange(Slot::capture, nullptr, previous, false);
    if (previous != nullptr && WindowExists(previous))
        SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    return Current(Slot::capture);
}

BOOL GetGUIThreadInfo(DWORD threadId, GUITHREADINFO* info) {
    if (info == nullptr || info->cbSize != sizeof(GUITHREADINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (threadId == 0)
        threadId = GetCurrentThreadId();
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    const ThreadQueue* queue = FindQueueLocked(state, threadId);
    if (queue == nullptr) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    info->flags = 0;
    info->hwndActive = queue->active;
    info->hwndFocus = queue->focus;
    info->hwndCapture = queue->capture;
    info->hwndMenuOwner = nullptr;
    info->hwndMoveSize = nullptr;
    info->hwndCaret = nullptr;
    info->rcCaret = RECT{};
    return TRUE;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT request) {
    if (request == nullptr || request->cbSize != sizeof(TRACKMOUSEEVENT)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if ((request->dwFlags & TME_LEAVE) == 0)
        return TRUE;
    auto queue = QueueOfThisThread();
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    if ((request->dwFlags & TME_CANCEL) != 0) {
        if (queue->mouseTracked == request->hwndTrack)
            queue->mouseTracked = nullptr;
        return TRUE;
    }
    if (FindWindowLocked(state, request->hwndTrack) == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    queue->mouseTracked = request->hwndTrack;
    return TRUE;
}

BOOL GetCursorPos(POINT* point) {
    if (point == nullptr)
        return FALSE;
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    *point = state.cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    state.cursor = POINT{x, y};
    return TRUE;
}

DWORD GetMessagePos() {
    auto queue = QueueOfThisThread();
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    return static_cast<DWORD>(MAKELPARAM(static_cast<WORD>(queue->lastMessagePoint.x),
                                         static_cast<WORD>(queue->lastMessagePoint.y)));
}

SHORT GetKeyState(int virtualKey) {
    if (virtualKey < 0 || virtualKey > 0xFF)
        return 0;
    auto queue = QueueOfThisThread();
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    return queue->keysDown[static_cast<std::size_t>(virtualKey)] ? static_cast<SHORT>(0x8000) : 0;
}

SHORT GetAsyncKeyState(int virtualKey) {
    return GetKeyState(virtualKey);
}

namespace platform {

void OweActivation(HWND window) {
    auto queue = QueueOfThisThread();
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    queue->activationOwed = window;
}

void ActivateIfOwed(HWND window) {
    {
        auto queue = QueueOfThisThread();
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        if (window == nullptr || queue->activationOwed != window || queue->active != nullptr)
            return;
        queue->activationOwed = nullptr;
    }
    if (IsWindowVisible(window))
        SetActiveWindow(window);
}

HWND WindowActivatedBefore(HWND window) {
    return RememberedWindow(window, &WindowData::activatedFrom);
}

HWND FocusToGiveBack(HWND top) {
    return RememberedWindow(top, &WindowData::focusToGiveBack);
}

void KeepFocusToGiveBack(HWND top, HWND window) {
    SetRememberedWindow(top, &WindowData::focusToGiveBack, window);
}

void MouseMovedOver(HWND window) {
    HWND left = nullptr;
    {
        auto queue = QueueOfThisThread();
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        if (queue->mouseTracked == nullptr || queue->mouseTracked == window)
            return;
        left = queue->mouseTracked;
        queue->mouseTracked = nullptr;
    }
    PostMessageW(left, WM_MOUSELEAVE, 0, 0);
}

} // namespace platform
