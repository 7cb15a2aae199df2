#pragma once

// Threads as kernel objects: the handle is signalled when the thread's routine
// has returned. There is deliberately no TerminateThread: a thread cannot be
// killed safely here, so callers ask their workers to stop and wait for them.
// Closing the handle of a running thread leaves the thread running on its own.

#include "platform/win32/types.h"

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;

// The thread starts at once; CREATE_SUSPENDED is refused (ERROR_NOT_SUPPORTED).
// `threadId` may be null.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD creationFlags,
                    LPDWORD threadId);

// STILL_ACTIVE while the routine runs, then its return value.
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);

DWORD GetThreadId(HANDLE thread);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();
