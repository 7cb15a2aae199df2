#pragma once

// Per-thread message queues, created on a thread's first use of a message or
// window function. Messages sent from other threads are handled whenever the
// owner thread gets, peeks or waits in SendMessageW, before posted messages;
// posted messages come in the order they were posted; WM_QUIT comes only when
// nothing else is posted, and WM_TIMER when nothing else waits.

#include "platform/ui/core/window_types.h"
#include "platform/win32/handles.h" // WAIT_* answers of MsgWaitForMultipleObjects

#include <functional>
#include <string>

// A null window posts to the calling thread's queue.
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Fails with ERROR_INVALID_THREAD_ID when the thread has no queue.
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);

// A window of the calling thread gets the call directly; one of another thread
// gets it on that thread while the caller waits and keeps handling messages
// sent to itself, so two threads sending to each other do not deadlock.
LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// As SendMessageW, giving up after `timeoutMilliseconds` (ERROR_TIMEOUT).
// SMTO_BLOCK: messages sent to the caller wait until this one is answered.
LRESULT SendMessageTimeoutW(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                            UINT timeoutMilliseconds, DWORD_PTR* result);

// `window` null: every message of the thread; (HWND)-1: only thread messages;
// otherwise the window's messages and its children's. A range of 0, 0 takes
// every number; WM_QUIT passes any filter.
BOOL PeekMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags);
// Blocks until a message comes: > 0 for a message, 0 for WM_QUIT, -1 on a bad argument.
BOOL GetMessageW(LPMSG message, HWND window, UINT filterMin, UINT filterMax);

// Posts WM_CHAR (WM_SYSCHAR) for the characters a WM_KEYDOWN (WM_SYSKEYDOWN)
// typed, as the thread's key character source says; answers as the system does
// for key messages.
BOOL TranslateMessage(const MSG* message);
// Calls the window's procedure; an exception it throws reaches the caller.
// A WM_TIMER carrying a TIMERPROC of a live timer calls that instead.
LRESULT DispatchMessageW(const MSG* message);

// Sets the thread's quit request; WM_QUIT is then delivered once nothing else is posted.
void PostQuitMessage(int exitCode);

// Waits on kernel handles and on the calling thread's input at once:
// WAIT_OBJECT_0 + i for handle i, WAIT_OBJECT_0 + count when input of
// `wakeMask` (QS_*) is waiting in the queue, WAIT_TIMEOUT, or WAIT_FAILED.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask);

namespace platform {

// Set in a posted key message's (WM_KEYDOWN to WM_SYSKEYUP, WM_IME_CHAR) lParam by
// whatever turns the user's keyboard into messages: the key then goes to the focus of
// its thread as of the moment the thread takes it, as the keyboard's input does, not to
// the window it was posted to. A click ahead of it in the queue moves the focus first.
// The bit is one the system's key messages leave unused; it is cleared on taking.
inline constexpr LPARAM KeyFromTheKeyboard = LPARAM{1} << 25;

// The characters a key press typed: only whatever turned the user's key into the
// message (the presenter, from its toolkit's key event) knows them.
using KeyCharacterSource = std::function<std::u16string(const MSG& keyDown)>;
// For the process, as the keyboard is the system's (a key posted to another thread's
// window types there too); answers the source it replaces. Without one a key types nothing.
KeyCharacterSource SetKeyCharacterSource(KeyCharacterSource source);

} // namespace platform
