#include "platform/win32/threads.h"

#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <system_error>
#include <thread>

namespace {

class Thread : public platform::WaitableObject {
public:
    Thread() : WaitableObject(false, false) {}

    std::atomic<DWORD> exitCode{STILL_ACTIVE};
    std::atomic<DWORD> id{0};
};

void RunThread(std::shared_ptr<Thread> thread, LPTHREAD_START_ROUTINE routine, LPVOID parameter,
               std::promise<DWORD> started) {
    started.set_value(GetCurrentThreadId());
    thread->exitCode = routine(parameter);
}

// The handle is signalled once the thread has ended whole, as on the system:
// the libraries' clean-up of their per-thread state runs after the routine
// has returned, and a waiter that goes on to end the process would otherwise
// leave that state behind.
void JoinThenSignal(std::shared_ptr<Thread> thread, std::future<std::thread> worker) {
    std::thread running = worker.get();
    if (!running.joinable())
        return;
    running.join();
    thread->Signal();
}

} // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE startAddress,
                    LPVOID parameter, DWORD creationFlags, LPDWORD threadId) {
    if (startAddress == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (creationFlags & CREATE_SUSPENDED) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto thread = std::make_shared<Thread>();
    std::promise<DWORD> started;
    std::future<DWORD> startedId = started.get_future();
    std::promise<std::thread> handOver;
    try {
        std::thread(JoinThenSignal, thread, handOver.get_future()).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    try {
        handOver.set_value(
            std::thread(RunThread, thread, startAddress, parameter, std::move(started)));
    } catch (const std::system_error&) {
        handOver.set_value(std::thread());
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The id must be known before the caller sees the handle, as on the system.
    thread->id = startedId.get();
    if (threadId != nullptr)
        *threadId = thread->id;
    return platform::AddKernelObject(std::move(thread));
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    auto thread = platform::FindKernelObjectOf<Thread>(handle);
    if (!thread || exitCode == nullptr) {
        SetLastError(thread ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = thread->exitCode;
    return TRUE;
}

DWORD GetThreadId(HANDLE handle) {
    auto thread = platform::FindKernelObjectOf<Thread>(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return thread->id;
}

DWORD GetCurrentThreadId() {
    thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(::getpid());
}
