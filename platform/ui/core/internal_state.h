#pragma once

// Private to this library: the process-wide state of windows, classes, queues
// and timers, all guarded by one lock. Window procedures, timer procedures and
// waits always run with the lock released.

#include "platform/ui/core/input_waiter.h"
#include "platform/ui/core/text_case.h"
#include "platform/ui/core/window_types.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <limits>
#include <unordered_map>
#include <vector>

namespace platform::messages_internal {

struct WindowClass {
    std::u16string foldedName;
    std::u16string name; // as registered, for GetClassNameW
    ATOM atom = 0;
    WNDCLASSEXW info{}; // lpszClassName and lpszMenuName are not kept
    int windowCount = 0;
};

struct WindowData {
    HWND handle = nullptr;
    std::shared_ptr<WindowClass> windowClass;
    DWORD threadId = 0;
    WNDPROC procedure = nullptr;
    HINSTANCE instance = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    HWND parent = nullptr; // with WS_CHILD
    HWND owner = nullptr;  // without WS_CHILD
    // How many windows this one owns, so that a window owning none is destroyed
    // without a look at every other window.
    int ownedCount = 0;
    std::vector<HWND> children;
    LONG_PTR id = 0;
    LONG_PTR userData = 0;
    std::vector<unsigned char> extraBytes;
    std::u16string text;
    bool messageOnly = false;
    bool destroying = false;
    // Relative to the parent's client area for a child, to the screen otherwise.
    // Headless windows have no frame: the client area is the whole window, less
    // the band of a menu bar along the top of a window that is not a child.
    RECT rect{};
    bool menuBar = false;
    // Where a maximised window goes back to.
    RECT restoredRect{};
    WPARAM font = 0;
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    std::map<std::u16string, HANDLE> properties; // by folded name
    // What waits to be painted, in client coordinates; WM_PAINT comes while it is set.
    bool needsPaint = false;
    bool needsErase = false;
    RECT invalid{};
    // Of a top-level window: the window inside it that had the focus when the focus
    // left it for another top-level window (a dialog opened over it).
    HWND focusToGiveBack = nullptr;
    // The window that was active when this one was activated.
    HWND activatedFrom = nullptr;
};

// The far edge of a window that starts at `start` and spans `extent` (none when
// negative): a start near the end of the coordinates keeps its far edge at that end
// rather than wrapping round to below its start.
inline LONG FarEdge(LONG start, int extent) {
    const long long edge = static_cast<long long>(start) + std::max(extent, 0);
    return static_cast<LONG>(std::min<long long>(edge, std::numeric_limits<LONG>::max()));
}

// The height of the menu bar's band above the client area (0 without one).
LONG MenuBarBandLocked(const WindowData& data);

// The client area in client coordinates: the window less its menu bar's band.
inline RECT ClientAreaLocked(const WindowData& data) {
    const LONG height = std::max<LONG>(0, data.rect.bottom - data.rect.top - MenuBarBandLocked(data));
    return RECT{0, 0, data.rect.right - data.rect.left, height};
}

// What GetParent answers: the parent of a child, the owner of any other window.
inline HWND ParentOrOwner(const WindowData& data) {
    return data.parent != nullptr ? data.parent : data.owner;
}

struct ThreadQueue;

struct SentMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::shared_ptr<ThreadQueue> sender;
    bool started = false;
    bool done = false;
    bool failed = false; // the receiving thread ended before answering
    // Not a message: the receiving thread is to destroy the window, a child whose
    // parent went with another thread.
    bool destroyRequest = false;
    LRESULT result = 0;
};

struct Timer {
    HWND window = nullptr; // null for a thread timer
    UINT_PTR id = 0;
    UINT interval = 0;
    std::uint64_t due = 0;
    TIMERPROC procedure = nullptr;
};

// The waiter a thread has unless a presenter installs its own. Wake also sets
// a kernel event, so MsgWaitForMultipleObjects can wait on handles and input at once.
class BuiltInWaiter final : public InputWaiter {
public:
    BuiltInWaiter() = default;
    ~BuiltInWaiter() override;
    BuiltInWaiter(const BuiltInWaiter&) = delete;
    BuiltInWaiter& operator=(const BuiltInWaiter&) = delete;

    void Wait(DWORD milliseconds) override;
    void Wake() override;
    // A manual-reset event, made on first use; the caller resets it before checking the queue.
    HANDLE WakeEvent();

private:
    std::mutex mutex_;
    std::condition_variable woken_;
    bool wakePending_ = false;
    HANDLE event_ = nullptr;
};

struct ThreadQueue {
    DWORD threadId = 0;
    bool alive = true;
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> incoming;
    bool quitRequested = false;
    int quitCode = 0;
    std::vector<Timer> timers; // kept in the order they were set
    // Input state of the thread.
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    HWND mouseTracked = nullptr; // TrackMouseEvent(TME_LEAVE)
    // The window to activate once it is enabled again: the active window went while it
    // could not take the activation (a please-wait window had disabled it).
    HWND activationOwed = nullptr;
    // Where the cursor was when the last message taken was posted, and the
    // keys held down as of the key messages taken so far (GetKeyState).
    POINT lastMessagePoint{};
    std::array<bool, 256> keysDown{};
    std::shared_ptr<InputWaiter> waiter;
    // Counts the modal loops of this thread that were ended. A wait begun before an end
    // returns at it, even when a pump inside the wait took the end's posted wake-up.
    unsigned loopsEnded = 0;
};

struct State {
    std::mutex mutex;
    std::map<std::uintptr_t, std::shared_ptr<WindowData>>
        windows; // by handle, so in creation order
    std::map<std::u16string, std::shared_ptr<WindowClass>> classes; // by folded name
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> queues;
    POINT cursor{}; // screen coordinates
    std::uintptr_t nextWindowHandle = 0x10010;
    ATOM nextClassAtom = 0xC000;
    UINT_PTR nextThreadTimerId = 0x7FFF;
};

// Never destroyed: detached threads and static destructors may still post.
State& GlobalState();

// The calling thread's queue, made on first use.
std::shared_ptr<ThreadQueue> QueueOfThisThread();

// Lookups with the lock held; null when there is none.
WindowData* FindWindowLocked(State& state, HWND window);
ThreadQueue* FindQueueLocked(State& state, DWORD threadId);
// The top-level windows (of one thread, or of all for 0), newest first, without message-only ones.
std::vector<HWND> TopLevelWindowsLocked(State& state, DWORD threadId);
// Makes `owner` (null: none) the window's owner, keeping the owners' counts.
void SetOwnerLocked(State& state, WindowData& data, HWND owner);

// As FindWindowLocked, setting ERROR_INVALID_WINDOW_HANDLE when there is none.
WindowData* FindWindowOrFailLocked(State& state, HWND window);

// Lookups that take the lock, for the pieces below the window functions. Each
// answers as IsWindow, GetWindowLongPtrW(GWL_STYLE), GetParent and
// GetClassLongPtrW(GCLP_HCURSOR) do, with the same error for a handle that is gone.
bool WindowExists(HWND window);
DWORD WindowStyle(HWND window);
HWND WindowParent(HWND window);
HCURSOR WindowClassCursor(HWND window);

void WakeQueueLocked(ThreadQueue& queue);
void WakeAllQueues();
// Wakes the thread of `window` (a dialog just ended) out of the wait of its modal loop.
void EndLoopOf(HWND window);

// Moves every timer's due time from one clock's reading to another's.
void RebaseTimersLocked(State& state, std::uint64_t oldNow, std::uint64_t newNow);

using platform::FoldCase;

// A class name argument may be an atom in the low word.
inline bool IsAtomName(LPCWSTR name) {
    return reinterpret_cast<std::uintptr_t>(name) < 0x10000;
}

inline HWND ToHandle(std::uintptr_t value) {
    return reinterpret_cast<HWND>(value);
}
inline std::uintptr_t HandleValue(HWND window) {
    return reinterpret_cast<std::uintptr_t>(window);
}

// True when the window and every parent above it have WS_VISIBLE: only such a
// window paints, is hit by the mouse or takes the focus.
bool IsShownLocked(State& state, const WindowData& data);
// Neither the window nor a parent above it disabled.
bool IsEnabledWithParentsLocked(State& state, const WindowData& data);

// The first shown window of the thread (in creation order) waiting to be painted.
HWND WindowNeedingPaintLocked(State& state, const ThreadQueue& queue);
// After a resize: what waits to be painted is cut to the new client area, or a
// part outside it could never be validated.
void ClipPaintToClientLocked(WindowData& data);

// Runs the thread's WH_CALLWNDPROC hooks for a message about to reach a procedure.
void CallWindowProcedureHooks(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Runs the thread's WH_CBT hooks for a created window, before WM_NCCREATE;
// true when a hook refuses the creation.
bool CreationRefusedByHooks(HWND window, void* creation);

// Marks, while it lives, that this thread is handling `window`'s WM_PAINT.
class PaintUnderway {
public:
    explicit PaintUnderway(HWND window);
    ~PaintUnderway();
    PaintUnderway(const PaintUnderway&) = delete;
    PaintUnderway& operator=(const PaintUnderway&) = delete;

    // Whether this thread is handling `window`'s WM_PAINT now, further out.
    static bool For(HWND window);

private:
    HWND window_;
};

// Calls the window's current procedure; 0 when the window is gone.
LRESULT CallProcedureOf(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Takes a window out of the table: unlinks it from its parent, its children and
// the windows it owns, and kills its timers. Sends nothing.
void RemoveWindowLocked(State& state, HWND window);

} // namespace platform::messages_internal
