/*
 * Creates events and finds them again by handle to signal or reset them. Names map to weak
 * references, so the map does not keep an event alive once its handles and waits are gone.
 * CreateNamedEvent holds the names lock while AddKernelObject takes the kernel lock; code that
 * takes both must keep that order or risk a deadlock.
 */
#include "platform/win32/events.h"

#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"

#include <map>
#include <mutex>
#include <string>

namespace {

// Adds nothing but a type of its own, by which EventOf tells events from other waitable objects.
class Event : public platform::WaitableObject {
public:
    using WaitableObject::WaitableObject;
};

struct NamedEvents {
    std::mutex lock;
    std::map<std::u16string, std::weak_ptr<Event>> byName;
};

NamedEvents& Names() {
    static NamedEvents* names = new NamedEvents;
    return *names;
}

HANDLE CreateNamedEvent(bool manualReset, bool initialState, const std::u16string& name) {
    NamedEvents& names = Names();
    std::lock_guard guard(names.lock);
    // A new name, or one whose event is gone, yields an empty reference, and a fresh event then
    // takes the slot.
    std::weak_ptr<Event>& slot = names.byName[name];
    if (auto existing = slot.lock()) {
        // The existing event keeps its mode and state; this call's manualReset and initialState
        // are ignored.
        HANDLE handle = platform::AddKernelObject(existing);
        SetLastError(ERROR_ALREADY_EXISTS);
        return handle;
    }
    // The object is told whether it resets itself, the opposite of the caller's flag.
    auto event = std::make_shared<Event>(!manualReset, initialState);
    slot = event;
    SetLastError(ERROR_SUCCESS);
    return platform::AddKernelObject(std::move(event));
}

std::shared_ptr<Event> EventOf(HANDLE handle) {
    auto event = platform::FindKernelObjectOf<Event>(handle);
    if (!event)
        SetLastError(ERROR_INVALID_HANDLE);
    return event;
}

} // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (name != nullptr && *name != u'\0')
        return CreateNamedEvent(manualReset, initialState, name);
    SetLastError(ERROR_SUCCESS);
    return platform::AddKernelObject(std::make_shared<Event>(!manualReset, initialState != FALSE));
}

BOOL SetEvent(HANDLE handle) {
    auto event = EventOf(handle);
    if (!event)
        return FALSE;
    event->Signal();
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    auto event = EventOf(handle);
    if (!event)
        return FALSE;
    event->Reset();
    return TRUE;
}
