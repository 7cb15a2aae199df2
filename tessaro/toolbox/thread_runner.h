#pragma once

// The base of the program's worker objects: one worker thread per object,
// started, cancelled and stopped here; the derived class supplies the body.
//
// A thread cannot be killed safely, so Stop asks the body to end and waits for
// it; a body that does not end in time is left to finish on its own and its
// result is dropped. Until it has returned, no new body starts. A body must
// therefore poll IsCancelled.
//
// The body runs on the runner itself, so the runner must outlive it. A runner
// made with std::make_shared is kept alive by its thread until the body has
// returned: dropping the last pointer after a Stop that timed out is safe, and
// the runner is then destroyed when the body ends. A runner owned otherwise
// waits in its destructor until the body has returned (after the usual
// 1,000 ms Stop), and a derived class whose body uses its own members stops
// the runner in its own destructor, before those members go.

#include "platform/win32/types.h"

#include <memory>
#include <thread>

class CThreadRuner : public std::enable_shared_from_this<CThreadRuner> {
public:
    CThreadRuner();
    CThreadRuner(const CThreadRuner&) = delete;
    CThreadRuner& operator=(const CThreadRuner&) = delete;

    // The thread body; answers the exit code.
    virtual int Run() = 0;
    // No caller; derived classes answer 0.
    virtual int Reserved1() = 0;
    // Stops a running thread, waiting up to 1,000 ms.
    virtual ~CThreadRuner();
    // True when a body runs afterwards: a new one, or the one already running.
    // False when the thread cannot be created, or while a stopped body that did
    // not end in time is still finishing.
    virtual bool Start();
    // As Start, and marks the runner detached: Stop then leaves a finished runner alone.
    virtual bool StartDetached();
    // Sets the cancel request and waits up to `milliseconds` (INFINITE: no limit) for the body to
    // end.
    virtual void Stop(DWORD milliseconds);
    // Only sets the cancel request; the body reads it through IsCancelled.
    virtual void Cancel();

    // True until the body has returned, also after a Stop that did not wait long enough.
    bool IsRunning();
    // Set by Cancel and Stop, cleared by Start.
    bool IsCancelled();

private:
    // What the worker thread touches after its body has returned; kept alive by
    // the thread itself, so a thread left to finish never reaches a destroyed runner.
    struct SharedState;

    // `keeper` is the runner itself when shared pointers own it, else null.
    static void ThreadRoutine(std::shared_ptr<SharedState> state,
                              std::shared_ptr<CThreadRuner> keeper, CThreadRuner* runner);
    bool StartThread();
    // Joins a thread whose body has returned, lets go of one that has not.
    void CloseThread(bool bodyReturned);

    bool closed_ = true;
    bool detached_ = false;
    std::thread thread_;
    std::shared_ptr<SharedState> state_;
};
