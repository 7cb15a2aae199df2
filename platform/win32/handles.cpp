/*
 * Maps handle values to shared kernel objects and lets threads block until waitable objects are
 * signalled. A wait first turns its handles into shared pointers, so closing a handle meanwhile
 * does not destroy an object being waited on. It then tests and consumes the signals under the
 * same lock that Signal and Reset take, sleeping on one condition variable between tests. The
 * table shares that lock, so none of the functions that take it may be called while it is held.
 */
#include "platform/win32/handles.h"

#include "platform/win32/last_error.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace platform {

namespace {

// One lock and one wake-up for every signalled state: wait-all must see all
// its objects at one moment, and the objects are few.
struct KernelState {
    std::mutex lock;
    std::condition_variable changed;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> table;
    // Handle values grow in steps of 4, as the system's do, and are never reused.
    std::uintptr_t nextHandleValue = 0x1000;
};

KernelState& State() {
    // Leaked on purpose: detached threads may still signal after static destruction.
    static KernelState* state = new KernelState;
    return *state;
}

} // namespace

// The wait loop's access to the private signalled flags, as a friend of WaitableObject. Satisfied
// and Consume belong together under one hold of the lock; if it were released between them, two
// waiters could take the same auto-reset signal.
class KernelWaits {
public:
    using Objects = std::vector<std::shared_ptr<WaitableObject>>;

    // Index of the object that satisfies the wait, or -1; call under the lock.
    static int Satisfied(const Objects& objects, bool waitAll) {
        if (!waitAll) {
            for (std::size_t i = 0; i < objects.size(); ++i) {
                if (objects[i]->signalled_)
                    return static_cast<int>(i);
            }
            return -1;
        }
        bool all = std::all_of(objects.begin(), objects.end(),
                               [](const auto& object) { return object->signalled_; });
        return all ? 0 : -1;
    }

    // Takes the index Satisfied returned, which must not be -1. Wait-all ignores it and goes
    // through all the objects; manual-reset objects stay signalled either way.
    static void Consume(const Objects& objects, bool waitAll, int index) {
        if (!waitAll) {
            ConsumeOne(*objects[static_cast<std::size_t>(index)]);
            return;
        }
        for (const auto& object : objects)
            ConsumeOne(*object);
    }

private:
    static void ConsumeOne(WaitableObject& object) {
        if (object.autoReset_)
            object.signalled_ = false;
    }
};

void WaitableObject::Signal() {
    KernelState& state = State();
    {
        std::lock_guard guard(state.lock);
        signalled_ = true;
    }
    // Waiters on different objects share this condition variable, so waking just one might wake a
    // thread that waits for something else and leave the right one asleep.
    state.changed.notify_all();
}

void WaitableObject::Reset() {
    std::lock_guard guard(State().lock);
    signalled_ = false;
}

bool WaitableObject::IsSignalled() const {
    std::lock_guard guard(State().lock);
    return signalled_;
}

HANDLE AddKernelObject(std::shared_ptr<KernelObject> object) {
    KernelState& state = State();
    std::lock_guard guard(state.lock);
    // The first object gets 0x1000, the next 0x1004, and so on; closing a handle does not move the
    // counter back.
    const std::uintptr_t value = state.nextHandleValue;
    state.nextHandleValue += 4;
    state.table.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> FindKernelObject(HANDLE handle) {
    KernelState& state = State();
    std::lock_guard guard(state.lock);
    auto found = state.table.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == state.table.end())
        return nullptr;
    // The caller gets its own reference, so the object outlives a CloseHandle that comes right
    // after the lock is released.
    return found->second;
}

} // namespace platform

namespace {

using platform::KernelWaits;

DWORD FailWait(DWORD error) {
    SetLastError(error);
    return WAIT_FAILED;
}

// Looks every handle up; on failure leaves the error to report.
bool CollectWaitables(DWORD count, const HANDLE* handles, KernelWaits::Objects& objects,
                      DWORD& error) {
    for (DWORD i = 0; i < count; ++i) {
        auto object = platform::FindKernelObjectOf<platform::WaitableObject>(handles[i]);
        if (!object) {
            error = ERROR_INVALID_HANDLE;
            return false;
        }
        objects.push_back(std::move(object));
    }
    return true;
}

// Sorts its own copy, because the caller's order decides the index a wait answers. Objects are
// compared, not handle values, so two handles to one named event count as duplicates.
bool HasDuplicates(KernelWaits::Objects objects) {
    std::sort(objects.begin(), objects.end());
    return std::adjacent_find(objects.begin(), objects.end()) != objects.end();
}

DWORD Wait(const KernelWaits::Objects& objects, bool waitAll, DWORD milliseconds) {
    auto& state = platform::State();
    std::unique_lock guard(state.lock);
    // Fixed once before the loop, so wake-ups meant for other objects do not lengthen the wait.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Tested before any sleep, so a signal given before the wait began is found at once, even
        // with a timeout of 0.
        const int index = KernelWaits::Satisfied(objects, waitAll);
        if (index >= 0) {
            KernelWaits::Consume(objects, waitAll, index);
            return WAIT_OBJECT_0 + static_cast<DWORD>(index);
        }
        if (milliseconds == INFINITE) {
            state.changed.wait(guard);
            continue;
        }
        // A poll: no system call for a deadline that has already passed.
        if (milliseconds == 0)
            return WAIT_TIMEOUT;
        // A signal can arrive just as the time runs out. The state is therefore tested once more,
        // and if it is satisfied the loop goes round again to consume the signal and answer
        // success instead of WAIT_TIMEOUT.
        if (state.changed.wait_until(guard, deadline) == std::cv_status::timeout &&
            KernelWaits::Satisfied(objects, waitAll) < 0) {
            return WAIT_TIMEOUT;
        }
    }
}

} // namespace

BOOL CloseHandle(HANDLE handle) {
    auto& state = platform::State();
    std::shared_ptr<platform::KernelObject> released; // destroyed outside the lock
    // Declared after released, the guard is destroyed first. The object's destructor, if this was
    // the last reference, thus runs without the lock and may use the handle functions itself.
    std::lock_guard guard(state.lock);
    auto found = state.table.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == state.table.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    released = std::move(found->second);
    state.table.erase(found);
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &handle, FALSE, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr)
        return FailWait(ERROR_INVALID_PARAMETER);
    KernelWaits::Objects objects;
    DWORD error = ERROR_SUCCESS;
    if (!CollectWaitables(count, handles, objects, error))
        return FailWait(error);
    // Only wait-all refuses duplicates; a wait-any may name an object twice and answers its lower
    // index.
    if (waitAll && HasDuplicates(objects))
        return FailWait(ERROR_INVALID_PARAMETER);
    return Wait(objects, waitAll != FALSE, milliseconds);
}
