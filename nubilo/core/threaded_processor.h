#pragma once

// The base of the plug-in's workers: a thread runner that reports to one window.
// A worker owns copies of everything its thread reads, and its destructor waits for the
// thread: first the usual 1,000 ms, then until the body (whose waits are bounded) has
// returned, so a worker never goes while its thread can still use it.

#include "platform/ui/core/window_types.h"
#include "tessaro/toolbox/thread_runner.h"

#include <atomic>

class CThreadedProcessor : public CThreadRuner {
public:
    int Reserved1() override { return 0; }
    virtual void SetWindow(HWND window) { window_ = window; }
    virtual void RestartRunningBackup(bool) {}
    virtual void SetEndCode(int) {}

    // Stops the thread (1,000 ms, as Stop does) and then waits until its body has
    // returned: after it nothing of the worker runs any more.
    void StopAndJoin();

protected:
    HWND Window() const { return window_; }

private:
    std::atomic<HWND> window_{nullptr};
};
