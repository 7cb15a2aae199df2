#pragma once

// A recursive lock with a time-out, for objects that several threads share.
// The thread that holds it may take it again; it is free after as many
// Unlock calls as Lock calls.

#include "platform/win32/types.h"

#include <atomic>

class MyCriticalSection {
public:
    MyCriticalSection();
    virtual ~MyCriticalSection();
    MyCriticalSection(const MyCriticalSection&) = delete;
    MyCriticalSection& operator=(const MyCriticalSection&) = delete;

    // Takes the lock, waiting at most `milliseconds` (INFINITE, that is -1:
    // without limit); false when that time passed first.
    bool Lock(DWORD milliseconds);
    // Releases one level; a call from a thread that does not hold the lock does nothing.
    void Unlock();

private:
    // Takes a free lock, or the holder's own once more.
    bool TryClaim(DWORD self);

    std::atomic<DWORD> owner_{0}; // thread id of the holder, 0 when free
    std::atomic<LONG> count_{0};  // the holder's depth; 0<->1 only by compare-and-exchange
    std::atomic<LONG> waiters_{0}; // threads between their first failed claim and their return
    HANDLE event_ = nullptr;      // auto-reset; waiting threads sleep on it
};
