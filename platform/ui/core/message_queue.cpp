#include "platform/ui/core/message_queue.h"

#include "platform/ui/core/clock.h"
#include "platform/ui/core/internal_state.h"
#include "platform/ui/core/message_ids.h"
#include "platform/ui/core/window.h"
#include "platform/win32/events.h"
#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"
#include "platform/win32/threads.h"
#include "platform/win32/time.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace platform::messages_internal;

namespace {

// A presenter's waiter cannot be woken by kernel objects, so handles are polled this often.
constexpr DWORD PresenterPollMilliseconds = 10;

const HWND ThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

struct Filter {
    HWND window = nullptr;
    UINT first = 0;
    UINT last = 0;

    bool MatchesNumber(UINT message) const {
        if (first == 0 && last == 0)
            return true;
        return message >= first && message <= last;
    }
};

bool IsSameOrDescendantLocked(State& state, HWND ancestor, HWND window) {
    while (window != nullptr) {
        if (window == ancestor)
            return true;
        WindowData* data = FindWindowLocked(state, window);
        if (data == nullptr)
            return false;
        window = data->parent;
    }
    return false;
}

bool MatchesWindowLocked(State& state, const Filter& filter, HWND window) {
    if (filter.window == nullptr)
        return true;
    if (filter.window == ThreadMessagesOnly)
        return window == nullptr;
    return IsSameOrDescendantLocked(state, filter.window, window);
}

bool FilterWindowIsValidLocked(State& state, HWND window) {
    if (window == nullptr || window == ThreadMessagesOnly)
        return true;
    return FindWindowLocked(state, window) != nullptr;
}

DWORD MessageTime() {
    return static_cast<DWORD>(platform::CurrentClock().NowMilliseconds());
}

// Called with the lock held: the cursor position is the state's.
MSG MakeMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return MSG{window, message, wParam, lParam, MessageTime(), GlobalState().cursor};
}

// What taking a message tells about the input: the key state and the message position.
void NoteTakenLocked(ThreadQueue& queue, const MSG& taken) {
    queue.lastMessagePoint = taken.pt;
    const bool down = taken.message == WM_KEYDOWN || taken.message == WM_SYSKEYDOWN;
    const bool up = taken.message == WM_KEYUP || taken.message == WM_SYSKEYUP;
    if (down || up)
        queue.keysDown[taken.wParam & 0xFF] = down;
}

bool IsMousePress(UINT message) {
    constexpr UINT MiddleDoubleClick = 0x0209;
    switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case MiddleDoubleClick:
    case WM_NCLBUTTONDOWN:
        return true;
    default:
        return false;
    }
}

// The system routes a press when the thread takes it: one that waited in the queue
// while its window stopped taking input (a modal box opened over it, it was hidden)
// reaches nothing. Delivered, it would start a capture whose release the user gave
// the box, and the box's next click would go to the capture.
bool IsStalePressLocked(State& state, const ThreadQueue& queue, const MSG& message) {
    if (!IsMousePress(message.message) || message.hwnd == nullptr || message.hwnd == queue.capture)
        return false;
    const WindowData* data = FindWindowLocked(state, message.hwnd);
    return data != nullptr && (!IsShownLocked(state, *data) || !IsEnabledWithParentsLocked(state, *data));
}

// A key from the keyboard is addressed once every message ahead of it was taken (a
// filtered look further down the queue leaves it as posted).
void AddressKeyFromTheKeyboardLocked(State& state, ThreadQueue& queue, MSG& message) {
    const bool key =
        (message.message >= WM_KEYDOWN && message.message <= WM_SYSKEYUP) || message.message == WM_IME_CHAR;
    if (!key || (message.lParam & platform::KeyFromTheKeyboard) == 0 || &message != &queue.posted.front())
        return;
    message.lParam &= ~platform::KeyFromTheKeyboard;
    if (queue.focus != nullptr && FindWindowLocked(state, queue.focus) != nullptr)
        message.hwnd = queue.focus;
}

bool TakePostedLocked(State& state, ThreadQueue& queue, const Filter& filter, bool remove,
                      MSG& out) {
    auto found = queue.posted.begin();
    for (;;) {
        found = std::find_if(found, queue.posted.end(), [&](MSG& message) {
            AddressKeyFromTheKeyboardLocked(state, queue, message);
            return filter.MatchesNumber(message.message) && MatchesWindowLocked(state, filter, message.hwnd);
        });
        if (found == queue.posted.end() || !IsStalePressLocked(state, queue, *found))
            break;
        found = queue.posted.erase(found);
    }
    if (found == queue.posted.end())
        return false;
    out = *found;
    if (remove)
        queue.posted.erase(found);
    return true;
}

bool TakeQuitLocked(ThreadQueue& queue, bool remove, MSG& out) {
    if (!queue.quitRequested)
        return false;
    out = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0);
    if (remove)
        queue.quitRequested = false;
    return true;
}

bool TimerMatchesLocked(State& state, const Filter& filter, const Timer& timer) {
    return filter.MatchesNumber(WM_TIMER) && MatchesWindowLocked(state, filter, timer.window);
}

// The earliest timer that matches the filter, due or not.
Timer* NextTimerLocked(State& state, ThreadQueue& queue, const Filter& filter) {
    Timer* next = nullptr;
    for (Timer& timer : queue.timers) {
        if (!TimerMatchesLocked(state, filter, timer))
            continue;
        if (next == nullptr || timer.due < next->due)
            next = &timer;
    }
    return next;
}

bool TakeTimerLocked(State& state, ThreadQueue& queue, const Filter& filter, bool remove,
                     MSG& out) {
    Timer* timer = NextTimerLocked(state, queue, filter);
    const std::uint64_t now = platform::CurrentClock().NowMilliseconds();
    if (timer == nullptr || timer->due > now)
        return false;
    out =
        MakeMessage(timer->window, WM_TIMER, timer->id, reinterpret_cast<LPARAM>(timer->procedure));
    if (remove)
        timer->due = now + timer->interval;
    return true;
}

// A parent that waits to be painted paints before its children: its painting
// may cover theirs.
HWND OutermostWaitingLocked(State& state, const WindowData& data, const Filter& filter) {
    HWND outermost = data.handle;
    for (const WindowData* parent = FindWindowLocked(state, data.parent); parent != nullptr;
         parent = FindWindowLocked(state, parent->parent)) {
        if (parent->needsPaint && MatchesWindowLocked(state, filter, parent->handle))
            outermost = parent->handle;
    }
    return outermost;
}

// WM_PAINT is never queued: it shows while a window has something to paint,
// until the window validates it (BeginPaint, ValidateRect, DefWindowProcW).
// A window that is not shown waits: showing it paints it whole.
bool TakePaintLocked(State& state, ThreadQueue& queue, const Filter& filter, MSG& out) {
    if (!filter.MatchesNumber(WM_PAINT))
        return false;
    for (const auto& [value, data] : state.windows) {
        if (!data->needsPaint || data->threadId != queue.threadId || !IsShownLocked(state, *data))
            continue;
        if (!MatchesWindowLocked(state, filter, data->handle))
            continue;
        out = MakeMessage(OutermostWaitingLocked(state, *data, filter), WM_PAINT, 0, 0);
        return true;
    }
    return false;
}

bool TakeNextLocked(State& state, ThreadQueue& queue, const Filter& filter, bool remove, MSG& out) {
    if (TakePostedLocked(state, queue, filter, remove, out)) {
        if (remove)
            NoteTakenLocked(queue, out);
        return true;
    }
    if (TakeQuitLocked(queue, remove, out))
        return true;
    if (TakePaintLocked(state, queue, filter, out))
        return true;
    return TakeTimerLocked(state, queue, filter, remove, out);
}

DWORD SleepForTimersLocked(State& state, ThreadQueue& queue, const Filter& filter) {
    Timer* timer = NextTimerLocked(state, queue, filter);
    if (timer == nullptr)
        return INFINITE;
    return platform::CurrentClock().MillisecondsToSleepUntil(timer->due);
}

void Reply(SentMessage& sent, LRESULT result) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    sent.result = result;
    sent.done = true;
    if (sent.sender != nullptr)
        WakeQueueLocked(*sent.sender);
}

// Handles one message sent to this thread by another; false when none waits.
bool DeliverOneSentMessage(ThreadQueue& queue) {
    std::shared_ptr<SentMessage> sent;
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        if (queue.incoming.empty())
            return false;
        sent = queue.incoming.front();
        queue.incoming.pop_front();
        sent->started = true;
    }
    // The sender is answered even when the procedure throws, so it never waits forever.
    struct Answer {
        SentMessage& sent;
        LRESULT result = 0;
        ~Answer() { Reply(sent, result); }
    } answer{*sent};
    if (sent->destroyRequest) {
        // Unless this thread gave the window a parent again meanwhile.
        if (IsWindow(sent->window) && GetParent(sent->window) == nullptr)
            DestroyWindow(sent->window);
        return true;
    }
    answer.result = CallProcedureOf(sent->window, sent->message, sent->wParam, sent->lParam);
    return true;
}

void DeliverSentMessages(ThreadQueue& queue) {
    while (DeliverOneSentMessage(queue)) {
    }
}

// Gives up a message that timed out: taken back if not yet started, else its answer is ignored.
void AbandonLocked(State& state, DWORD ownerThread, const std::shared_ptr<SentMessage>& sent) {
    if (sent->started)
        return;
    if (ThreadQueue* target = FindQueueLocked(state, ownerThread))
        std::erase(target->incoming, sent);
}

bool SendToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                  DWORD timeout, LRESULT& result) {
    State& state = GlobalState();
    DWORD owner = 0;
    {
        std::lock_guard lock(state.mutex);
        WindowData* data = FindWindowLocked(state, window);
        if (data == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        owner = data->threadId;
    }
    if (owner == GetCurrentThreadId()) {
        result = CallProcedureOf(window, message, wParam, lParam);
        return true;
    }

    auto self = QueueOfThisThread();
    auto sent = std::make_shared<SentMessage>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = self;
    {
        std::lock_guard lock(state.mutex);
        ThreadQueue* target = FindQueueLocked(state, owner);
        if (target == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return false;
        }
        target->incoming.push_back(sent);
        WakeQueueLocked(*target);
    }

    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        {
            std::lock_guard lock(state.mutex);
            if (sent->done) {
                result = sent->result;
                if (!sent->failed)
                    return true;
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return false;
            }
        }
        if ((flags & SMTO_BLOCK) == 0 && DeliverOneSentMessage(*self))
            continue;
        const DWORD left = platform::MillisecondsLeft(start, timeout);
        if (left == 0) {
            std::lock_guard lock(state.mutex);
            if (sent->done)
                continue;
            AbandonLocked(state, owner, sent);
            SetLastError(ERROR_TIMEOUT);
            return false;
        }
        self->waiter->Wait(left);
    }
}

void PostToQueueLocked(ThreadQueue& queue, HWND window, UINT message, WPARAM wParam,
                       LPARAM lParam) {
    queue.posted.push_back(MakeMessage(window, message, wParam, lParam));
    WakeQueueLocked(queue);
}

bool HasPostedInRangeLocked(const ThreadQueue& queue, UINT first, UINT last) {
    return std::any_of(queue.posted.begin(), queue.posted.end(), [&](const MSG& message) {
        return message.message >= first && message.message <= last;
    });
}

bool InputWaitingLocked(State& state, ThreadQueue& queue, DWORD wakeMask) {
    if ((wakeMask & QS_SENDMESSAGE) != 0 && !queue.incoming.empty())
        return true;
    if ((wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) != 0 &&
        (!queue.posted.empty() || queue.quitRequested)) {
        return true;
    }
    if ((wakeMask & QS_KEY) != 0 && HasPostedInRangeLocked(queue, WM_KEYFIRST, WM_KEYLAST))
        return true;
    if ((wakeMask & QS_MOUSE) != 0 && HasPostedInRangeLocked(queue, WM_MOUSEFIRST, WM_MOUSELAST))
        return true;
    if ((wakeMask & QS_PAINT) != 0 && WindowNeedingPaintLocked(state, queue) != nullptr)
        return true;
    if ((wakeMask & QS_TIMER) != 0) {
        MSG ignored;
        if (TakeTimerLocked(state, queue, Filter{}, false, ignored))
            return true;
    }
    return false;
}

// The built-in waiter's event, reset so that only input from now on sets it;
// null when a presenter's waiter is installed.
HANDLE ArmWakeEvent(ThreadQueue& queue) {
    auto* builtIn = dynamic_cast<BuiltInWaiter*>(queue.waiter.get());
    if (builtIn == nullptr)
        return nullptr;
    HANDLE event = builtIn->WakeEvent();
    if (event != nullptr)
        ResetEvent(event);
    return event;
}

// Sleeps until input may have come, a handle may be signalled, or `milliseconds` pass.
// Answers the index of a signalled handle when the kernel wait took one, else WAIT_TIMEOUT.
DWORD SleepForInputOrHandles(ThreadQueue& queue, HANDLE wakeEvent, DWORD count,
                             const HANDLE* handles, DWORD milliseconds) {
    if (wakeEvent == nullptr) {
        queue.waiter->Wait(count == 0 ? milliseconds
                                      : std::min(milliseconds, PresenterPollMilliseconds));
        return WAIT_TIMEOUT;
    }
    std::vector<HANDLE> all(handles, handles + count);
    all.push_back(wakeEvent);
    const DWORD result = WaitForMultipleObjects(count + 1, all.data(), FALSE, milliseconds);
    if (result == WAIT_FAILED || result < WAIT_OBJECT_0 + count)
        return result;
    return WAIT_TIMEOUT;
}

DWORD WaitForAnyObjectOrInput(ThreadQueue& queue, DWORD count, const HANDLE* handles,
                              DWORD milliseconds, DWORD wakeMask) {
    State& state = GlobalState();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        HANDLE wakeEvent = ArmWakeEvent(queue);
        if (count > 0) {
            const DWORD signalled = WaitForMultipleObjects(count, handles, FALSE, 0);
            if (signalled != WAIT_TIMEOUT)
                return signalled;
        }
        DWORD timerSleep = INFINITE;
        {
            std::lock_guard lock(state.mutex);
            if (InputWaitingLocked(state, queue, wakeMask))
                return WAIT_OBJECT_0 + count;
            if ((wakeMask & QS_TIMER) != 0)
                timerSleep = SleepForTimersLocked(state, queue, Filter{});
        }
        const DWORD left = platform::MillisecondsLeft(start, milliseconds);
        if (left == 0)
            return WAIT_TIMEOUT;
        const DWORD woken =
            SleepForInputOrHandles(queue, wakeEvent, count, handles, std::min(left, timerSleep));
        if (woken != WAIT_TIMEOUT)
            return woken;
    }
}

// Every handle signalled and input waiting. The handles are only taken once
// input is there, so they are not consumed for a wait that then times out.
DWORD WaitForAllObjectsAndInput(ThreadQueue& queue, DWORD count, const HANDLE* handles,
                                DWORD milliseconds, DWORD wakeMask) {
    State& state = GlobalState();
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        HANDLE wakeEvent = ArmWakeEvent(queue);
        bool input = false;
        DWORD timerSleep = INFINITE;
        {
            std::lock_guard lock(state.mutex);
            input = InputWaitingLocked(state, queue, wakeMask);
            if ((wakeMask & QS_TIMER) != 0)
                timerSleep = SleepForTimersLocked(state, queue, Filter{});
        }
        const DWORD left = platform::MillisecondsLeft(start, milliseconds);
        if (input) {
            if (count == 0)
                return WAIT_OBJECT_0;
            return WaitForMultipleObjects(count, handles, TRUE, left);
        }
        if (left == 0)
            return WAIT_TIMEOUT;
        const DWORD woken =
            SleepForInputOrHandles(queue, wakeEvent, 0, nullptr, std::min(left, timerSleep));
        if (woken == WAIT_FAILED)
            return woken;
    }
}

} // namespace

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& state = GlobalState();
    if (window == nullptr) {
        auto self = QueueOfThisThread();
        std::lock_guard lock(state.mutex);
        PostToQueueLocked(*self, nullptr, message, wParam, lParam);
        return TRUE;
    }
    std::lock_guard lock(state.mutex);
    WindowData* data = FindWindowLocked(state, window);
    ThreadQueue* queue = data != nullptr ? FindQueueLocked(state, data->threadId) : nullptr;
    if (queue == nullptr) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    PostToQueueLocked(*queue, window, message, wParam, lParam);
    return TRUE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    ThreadQueue* queue = FindQueueLocked(state, threadId);
    if (queue == nullptr) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    PostToQueueLocked(*queue, nullptr, message, wParam, lParam);
    return TRUE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!SendToWindow(window, message, wParam, lParam, SMTO_NORMAL, INFINITE, result))
        return 0;
    return result;
}

namespace {

// Each window gets its own time-out: one that hangs does not keep the message
// from the others. Succeeds once it was offered to every window.
BOOL BroadcastMessage(UINT message, WPARAM wParam, LPARAM lParam, UINT flags, DWORD timeout,
                      DWORD_PTR* result) {
    std::vector<HWND> windows;
    {
        State& state = GlobalState();
        std::lock_guard lock(state.mutex);
        windows = TopLevelWindowsLocked(state, 0);
    }
    for (HWND window : windows) {
        LRESULT ignored = 0;
        SendToWindow(window, message, wParam, lParam, flags, timeout, ignored);
    }
    if (result != nullptr)
        *result = 0;
    return TRUE;
}

} // namespace

LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                            UINT timeoutMilliseconds, DWORD_PTR* result) {
    LRESULT answer = 0;
    // INFINITE would mean no limit to the helpers below; this call always has one.
    const DWORD timeout = std::min<DWORD>(timeoutMilliseconds, INFINITE - 1);
    if (window == HWND_BROADCAST)
        return BroadcastMessage(message, wParam, lParam, flags, timeout, result);
    const bool sent = SendToWindow(window, message, wParam, lParam, flags, timeout, answer);
    if (result != nullptr)
        *result = sent ? static_cast<DWORD_PTR>(answer) : 0;
    return sent ? TRUE : FALSE;
}

BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto queue = QueueOfThisThread();
    State& state = GlobalState();
    {
        std::lock_guard lock(state.mutex);
        if (!FilterWindowIsValidLocked(state, window)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
    }
    DeliverSentMessages(*queue);
    std::lock_guard lock(state.mutex);
    const bool remove = (removeFlags & PM_REMOVE) != 0;
    return TakeNextLocked(state, *queue, Filter{window, filterMin, filterMax}, remove, *message)
               ? TRUE
               : FALSE;
}

BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax) {
    if (message == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    auto queue = QueueOfThisThread();
    State& state = GlobalState();
    const Filter filter{window, filterMin, filterMax};
    unsigned loopsEnded = 0;
    {
        std::lock_guard lock(state.mutex);
        loopsEnded = queue->loopsEnded;
    }
    for (;;) {
        DeliverSentMessages(*queue);
        DWORD sleep = INFINITE;
        {
            std::lock_guard lock(state.mutex);
            // Checked on every round: the window may be destroyed while the thread waits.
            if (!FilterWindowIsValidLocked(state, window)) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return -1;
            }
            if (TakeNextLocked(state, *queue, filter, true, *message))
                return message->message == WM_QUIT ? 0 : 1;
            if (queue->loopsEnded != loopsEnded && window == nullptr && filterMin == 0 && filterMax == 0) {
                // A dialog ended while this call waited: its loop looks at it now. (A
                // filtered call takes only what it asked for.)
                *message = MakeMessage(nullptr, WM_NULL, 0, 0);
                return 1;
            }
            sleep = SleepForTimersLocked(state, *queue, filter);
        }
        queue->waiter->Wait(sleep);
    }
}

namespace {

// The process's, as the keyboard is the system's: a key posted to a window of any
// thread types what the presenter saw it type.
struct KeyCharacters {
    std::mutex mutex;
    platform::KeyCharacterSource source;
};

KeyCharacters& KeyCharacterSourceOfProcess() {
    static auto* characters = new KeyCharacters;
    return *characters;
}

// The characters are the next messages taken, ahead of whatever was posted
// after the key (the next keys, an input method's characters), so text comes
// in the order it was typed.
void PostTypedCharacters(const MSG& keyDown) {
    platform::KeyCharacterSource source;
    {
        KeyCharacters& characters = KeyCharacterSourceOfProcess();
        std::lock_guard lock(characters.mutex);
        source = characters.source;
    }
    if (!source)
        return;
    const std::u16string typed = source(keyDown);
    if (typed.empty())
        return;
    const UINT character = keyDown.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    auto self = QueueOfThisThread();
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    auto at = self->posted.begin();
    for (char16_t unit : typed)
        at = std::next(self->posted.insert(at, MakeMessage(keyDown.hwnd, character, unit, keyDown.lParam)));
    WakeQueueLocked(*self);
}

} // namespace

namespace platform {

KeyCharacterSource SetKeyCharacterSource(KeyCharacterSource source) {
    KeyCharacters& characters = KeyCharacterSourceOfProcess();
    std::lock_guard lock(characters.mutex);
    return std::exchange(characters.source, std::move(source));
}

} // namespace platform

BOOL TranslateMessage(const MSG* message) {
    if (message == nullptr)
        return FALSE;
    switch (message->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        PostTypedCharacters(*message);
        return TRUE;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return TRUE;
    default:
        return FALSE;
    }
}

LRESULT DispatchMessageW(const MSG* message) {
    if (message == nullptr)
        return 0;
    State& state = GlobalState();
    if (message->message == WM_TIMER && message->lParam != 0) {
        // Only the procedure of a live timer is called: lParam of a posted message is anyone's
        // number.
        const auto procedure = reinterpret_cast<TIMERPROC>(message->lParam);
        auto queue = QueueOfThisThread();
        bool live = false;
        {
            std::lock_guard lock(state.mutex);
            live = std::any_of(queue->timers.begin(), queue->timers.end(), [&](const Timer& timer) {
                return timer.window == message->hwnd && timer.id == message->wParam &&
                       timer.procedure == procedure;
            });
        }
        if (live)
            procedure(message->hwnd, WM_TIMER, message->wParam, MessageTime());
        return 0;
    }
    if (message->hwnd == nullptr)
        return 0;
    WNDPROC procedure = nullptr;
    {
        std::lock_guard lock(state.mutex);
        WindowData* data = FindWindowLocked(state, message->hwnd);
        if (data == nullptr) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        if (data->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_WINDOW_OF_OTHER_THREAD);
            return 0;
        }
        procedure = data->procedure;
    }
    if (procedure == nullptr)
        return 0;
    CallWindowProcedureHooks(message->hwnd, message->message, message->wParam, message->lParam);
    std::optional<PaintUnderway> underway;
    if (message->message == WM_PAINT)
        underway.emplace(message->hwnd);
    return procedure(message->hwnd, message->message, message->wParam, message->lParam);
}

void PostQuitMessage(int exitCode) {
    auto queue = QueueOfThisThread();
    State& state = GlobalState();
    std::lock_guard lock(state.mutex);
    queue->quitRequested = true;
    queue->quitCode = exitCode;
    WakeQueueLocked(*queue);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask) {
    // One slot stays free for the queue's own event.
    if (count >= MAXIMUM_WAIT_OBJECTS || (count > 0 && handles == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    auto queue = QueueOfThisThread();
    if (waitAll)
        return WaitForAllObjectsAndInput(*queue, count, handles, milliseconds, wakeMask);
    return WaitForAnyObjectOrInput(*queue, count, handles, milliseconds, wakeMask);
}
