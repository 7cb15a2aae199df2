#pragma once

// How a thread sleeps while its message queue has nothing for it. A presenter
// that runs another event loop on the thread installs its own waiter: Wait
// runs that loop, Wake makes it return.

#include "platform/win32/types.h"

#include <memory>

namespace platform {

class InputWaiter {
public:
    virtual ~InputWaiter() = default;

    // Sleeps until Wake has been called since the last Wait returned, or until
    // `milliseconds` (INFINITE allowed) have passed. May return early.
    virtual void Wait(DWORD milliseconds) = 0;

    // Called from any thread, with the window layer's lock held: it must not
    // block and must not call any window or message function.
    virtual void Wake() = 0;
};

// Replaces the calling thread's waiter; nullptr restores the built-in one.
void SetInputWaiterForThisThread(std::shared_ptr<InputWaiter> waiter);

} // namespace platform
