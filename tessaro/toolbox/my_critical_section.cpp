#include "tessaro/toolbox/my_critical_section.h"

#include "platform/win32/events.h"
#include "platform/win32/handles.h"
#include "platform/win32/threads.h"
#include "platform/win32/time.h"

#include <chrono>

MyCriticalSection::MyCriticalSection() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

MyCriticalSection::~MyCriticalSection() {
    if (event_ != nullptr)
        CloseHandle(event_);
}

bool MyCriticalSection::Lock(DWORD milliseconds) {
    const DWORD self = GetCurrentThreadId();
    if (TryClaim(self))
        return true;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Counted before the claim is tried again: a holder that lets go after
        // that try sees the count and wakes this thread.
        waiters_ += 1;
        if (TryClaim(self)) {
            waiters_ -= 1;
            return true;
        }
        const DWORD left = platform::MillisecondsLeft(start, milliseconds);
        // A release between the failed claim and this wait left the event
        // signalled, so the wait returns at once and the claim is tried again.
        const bool woken = left != 0 && WaitForSingleObject(event_, left) == WAIT_OBJECT_0;
        waiters_ -= 1;
        if (!woken)
            return false;
    }
}

bool MyCriticalSection::TryClaim(DWORD self) {
    LONG free = 0;
    if (count_.compare_exchange_strong(free, 1)) {
        owner_ = self;
        return true;
    }
    if (owner_ == self) {
        count_ += 1;
        return true;
    }
    return false;
}

void MyCriticalSection::Unlock() {
    if (owner_ != GetCurrentThreadId())
        return;
    if (count_ == 1) {
        owner_ = 0;
        LONG held = 1;
        count_.compare_exchange_strong(held, 0);
        // Most releases find nobody waiting: the event is set only for a waiter.
        if (waiters_ > 0)
            SetEvent(event_);
        return;
    }
    count_ -= 1;
}
