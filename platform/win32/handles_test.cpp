/*
 * Exercises events, waits and threads through the handle functions, mostly with polls of 0 ms so
 * that a state can be read without blocking. Where threads are involved, the tests order them with
 * events and infinite waits rather than by sleeping, so a lost signal shows up as a hang. Data
 * handed to a thread lives on the test's stack, so each such test waits until the thread has
 * finished with it.
 */
#include "platform/win32/events.h"
#include "platform/win32/handles.h"
#include "platform/win32/last_error.h"
#include "platform/win32/processes.h"
#include "platform/win32/threads.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Closes the handle at the end of the test.
struct Handle {
    explicit Handle(HANDLE value) : value(value) {}
    ~Handle() {
        if (value != nullptr)
            CloseHandle(value);
    }
    // A copy would close the same handle a second time in its destructor.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE value;
};

HANDLE NewEvent(bool manualReset, bool signalled) {
    return CreateEventW(nullptr, manualReset ? TRUE : FALSE, signalled ? TRUE : FALSE, nullptr);
}

TEST(Events, AutoResetEventReleasesOneWaitThenResets) {
    Handle event(NewEvent(false, true));
    // This wait takes the initial signal and resets the event, which the second poll then finds
    // unsignalled.
    EXPECT_EQ(WaitForSingleObject(event.value, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.value, 0), WAIT_TIMEOUT);
}

TEST(Events, ManualResetEventStaysSignalledUntilReset) {
    Handle event(NewEvent(true, false));
    // A timeout of 10 goes through the timed sleep, unlike the polls of 0 further down.
    EXPECT_EQ(WaitForSingleObject(event.value, 10), WAIT_TIMEOUT);
    ASSERT_TRUE(SetEvent(event.value));
    EXPECT_EQ(WaitForSingleObject(event.value, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.value, 0), WAIT_OBJECT_0);
    ASSERT_TRUE(ResetEvent(event.value));
    EXPECT_EQ(WaitForSingleObject(event.value, 0), WAIT_TIMEOUT);
}

TEST(Events, SignalFromAnotherThreadWakesABlockedWait) {
    Handle event(NewEvent(false, false));
    Handle worker(CreateThread(
        nullptr, 0,
        [](LPVOID event) -> DWORD { return SetEvent(static_cast<HANDLE>(event)) ? 0 : 1; },
        event.value, 0, nullptr));
    // It does not matter whether the worker signals before or after this wait begins: the event
    // stays signalled until a wait consumes it.
    EXPECT_EQ(WaitForSingleObject(event.value, INFINITE), WAIT_OBJECT_0);
}

TEST(Events, AutoResetEventWithTwoWaitersReleasesThemOneSignalAtATime) {
    struct Shared {
        HANDLE gate;
        HANDLE released;
        std::atomic<int> count{0};
    };
    Handle gate(NewEvent(false, false));
    Handle released(NewEvent(false, false));
    Shared shared{gate.value, released.value};
    auto waiter = [](LPVOID data) -> DWORD {
        auto* shared = static_cast<Shared*>(data);
        const DWORD result = WaitForSingleObject(shared->gate, INFINITE);
        // Counted before released is signalled, so the test thread, woken by that signal, is sure
        // to see the new count.
        ++shared->count;
        SetEvent(shared->released);
        return result;
    };
    Handle first(CreateThread(nullptr, 0, waiter, &shared, 0, nullptr));
    Handle second(CreateThread(nullptr, 0, waiter, &shared, 0, nullptr));

    SetEvent(gate.value);
    ASSERT_EQ(WaitForSingleObject(released.value, INFINITE), WAIT_OBJECT_0);
    // One signal let one waiter through and was consumed by it; the other is still blocked on the
    // gate, whichever of the two came first.
    EXPECT_EQ(shared.count.load(), 1);
    SetEvent(gate.value);
    const HANDLE threads[] = {first.value, second.value};
    // Waiting for both threads proves that the second signal freed the remaining waiter, and keeps
    // shared alive until neither thread can touch it.
    ASSERT_EQ(WaitForMultipleObjects(2, threads, TRUE, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(shared.count.load(), 2);
}

TEST(Events, NamedEventIsSharedWithinTheProcess) {
    Handle first(CreateEventW(nullptr, TRUE, FALSE, u"tessaro-test-named-event"));
    // A successful creation writes ERROR_SUCCESS too, so a caller can tell a new event from an
    // existing one by the last error alone.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    Handle second(CreateEventW(nullptr, TRUE, FALSE, u"tessaro-test-named-event"));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(first.value, second.value);
    SetEvent(first.value);
    // The signal was set through the first handle and is seen through the second, so both lead to
    // one event.
    EXPECT_EQ(WaitForSingleObject(second.value, 0), WAIT_OBJECT_0);
}

TEST(Waits, WaitAnyAnswersTheLowestSignalledIndexAndConsumesOnlyIt) {
    Handle a(NewEvent(false, false)), b(NewEvent(false, true)), c(NewEvent(false, true));
    const HANDLE events[] = {a.value, b.value, c.value};
    // b and c are both signalled and index 1 wins. The next wait still finds c at index 2, which
    // shows that the first one left it alone; the third finds nothing.
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, events, FALSE, 0), WAIT_TIMEOUT);
}

TEST(Waits, WaitAllThatTimesOutConsumesNothing) {
    Handle a(NewEvent(false, true)), b(NewEvent(false, false));
    const HANDLE events[] = {a.value, b.value};
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 10), WAIT_TIMEOUT);
    // Had the failed wait-all reset a on its way, this poll would time out.
    EXPECT_EQ(WaitForSingleObject(a.value, 0), WAIT_OBJECT_0);
}

TEST(Waits, WaitAllConsumesEveryAutoResetObject) {
    // a resets itself and b is manual-reset, so after the same successful wait a is unsignalled
    // and b is still signalled.
    Handle a(NewEvent(false, true)), b(NewEvent(true, true));
    const HANDLE events[] = {a.value, b.value};
    EXPECT_EQ(WaitForMultipleObjects(2, events, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a.value, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(b.value, 0), WAIT_OBJECT_0);
}

TEST(Waits, BadArgumentsFailWithTheirError) {
    Handle event(NewEvent(true, true));
    // A valid handle whose object has no signalled state; the lookup refuses it with the same
    // error as a closed handle.
    Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    HANDLE closed = NewEvent(true, true);
    CloseHandle(closed);
    // 65 copies of a valid handle, one above the limit, so the count is the only thing wrong with
    // the call.
    std::vector<HANDLE> tooMany(MAXIMUM_WAIT_OBJECTS + 1, event.value);
    const HANDLE twice[] = {event.value, event.value};
    struct Case {
        const char* name;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    } cases[] = {
        {"no handles", 0, twice, FALSE, ERROR_INVALID_PARAMETER},
        {"too many handles", static_cast<DWORD>(tooMany.size()), tooMany.data(), FALSE,
         ERROR_INVALID_PARAMETER},
        {"same handle twice in wait-all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
        {"closed handle", 1, &closed, FALSE, ERROR_INVALID_HANDLE},
        {"handle that cannot be waited on", 1, &snapshot.value, FALSE, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        // Reset for each case, so the error of the case before cannot make this one pass.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
}

TEST(Handles, ClosedHandleIsRefusedAndItsValueNeverComesBack) {
    HANDLE first = NewEvent(true, false);
    ASSERT_TRUE(CloseHandle(first));
    EXPECT_FALSE(CloseHandle(first));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(SetEvent(first));
    Handle second(NewEvent(true, false));
    // Holds even though the first handle is already closed: values come from a counter that only
    // grows, so the second is higher.
    EXPECT_NE(second.value, first);
}

struct ThreadControl {
    // The thread stays blocked until this event is set, which gives the test time to look at it
    // while it runs.
    HANDLE proceed;
    DWORD result;
};

// Needs a ThreadControl that lives until the routine returns, since result is read after the wait.
DWORD WaitThenAnswer(LPVOID data) {
    auto* control = static_cast<ThreadControl*>(data);
    WaitForSingleObject(control->proceed, INFINITE);
    return control->result;
}

TEST(Threads, HandleIsSignalledAtExitWithTheRoutinesResult) {
    Handle proceed(NewEvent(true, false));
    ThreadControl control{proceed.value, 7};
    DWORD id = 0;
    Handle thread(CreateThread(nullptr, 0, WaitThenAnswer, &control, 0, &id));
    ASSERT_NE(thread.value, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_EQ(GetThreadId(thread.value), id);

    DWORD exitCode = 0;
    ASSERT_TRUE(GetExitCodeThread(thread.value, &exitCode));
    // The routine is still blocked on proceed here, so the thread cannot have ended and the answer
    // is not a matter of timing.
    EXPECT_EQ(exitCode, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread.value, 0), WAIT_TIMEOUT);

    SetEvent(proceed.value);
    // The thread has ended once this returns, so control may go out of scope and the exit code is
    // final.
    EXPECT_EQ(WaitForSingleObject(thread.value, INFINITE), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeThread(thread.value, &exitCode));
    EXPECT_EQ(exitCode, 7u);
    // A finished thread's handle stays signalled.
    EXPECT_EQ(WaitForSingleObject(thread.value, 0), WAIT_OBJECT_0);
}

// What a library keeps per thread and frees when the thread ends.
std::atomic<bool> threadStateFreed{false};

// Runs as a pthread key destructor, after the thread's routine has returned but before the thread
// is gone.
void FreeThreadState(void*) {
    // Slow, so that a waiter woken as the routine returns would still find it held.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    threadStateFreed = true;
}

// A waiter that goes on to end the process leaves nothing of the thread behind.
TEST(Threads, HandleIsSignalledOnlyOnceTheThreadsStateIsFreed) {
    pthread_key_t key;
    ASSERT_EQ(pthread_key_create(&key, FreeThreadState), 0);
    threadStateFreed = false;
    Handle thread(CreateThread(
        nullptr, 0,
        [](LPVOID key) -> DWORD {
            // The stored value must not be null, or pthreads would skip the destructor. The call
            // answers 0 on success, which becomes the exit code checked below.
            return pthread_setspecific(*static_cast<pthread_key_t*>(key), &threadStateFreed);
        },
        &key, 0, nullptr));
    ASSERT_NE(thread.value, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread.value, INFINITE), WAIT_OBJECT_0);
    // Nothing but the wait lies between the thread's end and this check. If the handle were
    // signalled as the routine returned, the destructor's 50 ms sleep would leave the flag false
    // here.
    EXPECT_TRUE(threadStateFreed);
    // Starts at 1 so that the 0 expected below must come from the thread.
    DWORD exitCode = 1;
    ASSERT_TRUE(GetExitCodeThread(thread.value, &exitCode));
    EXPECT_EQ(exitCode, 0u);
    pthread_key_delete(key);
}

TEST(Threads, ThreadRunsOnAfterItsHandleIsClosed) {
    struct Shared {
        HANDLE proceed;
        HANDLE finished;
    };
    Handle proceed(NewEvent(true, false));
    Handle finished(NewEvent(true, false));
    Shared shared{proceed.value, finished.value};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID data) -> DWORD {
            auto* shared = static_cast<Shared*>(data);
            WaitForSingleObject(shared->proceed, INFINITE);
            // The routine's last use of shared, so the test may end as soon as this event is
            // signalled.
            SetEvent(shared->finished);
            return 0;
        },
        &shared, 0, nullptr);
    // Closed before proceed is set, so the thread cannot have finished yet and must do the rest of
    // its work without a handle.
    ASSERT_TRUE(CloseHandle(thread));
    SetEvent(proceed.value);
    EXPECT_EQ(WaitForSingleObject(finished.value, INFINITE), WAIT_OBJECT_0);
}

TEST(Threads, RefusedCreationsSetTheLastError) {
    DWORD exitCode = 0;
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The refusal must come before a thread starts: WaitThenAnswer would dereference the null
    // argument.
    EXPECT_EQ(CreateThread(nullptr, 0, WaitThenAnswer, nullptr, CREATE_SUSPENDED, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    Handle event(NewEvent(true, false));
    // The handle is open and can be waited on, but its object is an event and not a thread.
    EXPECT_FALSE(GetExitCodeThread(event.value, &exitCode));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

} // namespace
