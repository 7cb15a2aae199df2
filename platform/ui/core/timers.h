#pragma once

// Window and thread timers over the process-wide clock (platform/ui/core/clock.h).
// A due timer shows as one WM_TIMER when the queue has nothing else; taking
// it schedules the next one an interval later, so missed ticks do not pile up.

#include "platform/ui/core/window_types.h"

// With a window (of the calling thread) the timer is keyed by window and id and
// the answer is non-zero; without one it is a thread timer and the answer is its id,
// a fresh one unless `timerId` names an existing timer of the thread.
UINT_PTR SetTimer(HWND window, UINT_PTR timerId, UINT intervalMilliseconds, TIMERPROC procedure);
BOOL KillTimer(HWND window, UINT_PTR timerId);
