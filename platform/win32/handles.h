#pragma once

// One table of kernel objects (events, threads, snapshots, later processes)
// behind opaque handles, with the Windows wait functions over them.
// A handle value is never given out twice in a process, so a stale handle
// fails with ERROR_INVALID_HANDLE instead of reaching another object.

#include "platform/win32/types.h"

#include <memory>

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Removes the handle from the table; the object lives on while anything
// (a waiter, a running thread) still uses it.
BOOL CloseHandle(HANDLE handle);

// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with the last error set.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Wait-any answers WAIT_OBJECT_0 + the lowest signalled index and consumes
// only that object; wait-all succeeds when every object is signalled at the
// same moment and then consumes all of them.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

namespace platform {

// Base of everything a kernel handle can stand for.
class KernelObject {
public:
    virtual ~KernelObject() = default;
    virtual bool IsWaitable() const { return false; }
};

// An object with a signalled state. Auto-reset objects are reset by the wait
// they release, so each signal releases exactly one waiter.
class WaitableObject : public KernelObject {
public:
    WaitableObject(bool autoReset, bool initiallySignalled)
        : autoReset_(autoReset), signalled_(initiallySignalled) {}

    bool IsWaitable() const override { return true; }

    void Signal();
    void Reset();
    bool IsSignalled() const;

private:
    friend class KernelWaits;
    const bool autoReset_;
    bool signalled_; // guarded by the process-wide kernel lock
};

// Enters an object in the table under a fresh handle value.
HANDLE AddKernelObject(std::shared_ptr<KernelObject> object);

// The object behind a handle, or null for a closed or unknown handle.
std::shared_ptr<KernelObject> FindKernelObject(HANDLE handle);

template <class Object> std::shared_ptr<Object> FindKernelObjectOf(HANDLE handle) {
    return std::dynamic_pointer_cast<Object>(FindKernelObject(handle));
}

} // namespace platform
