#pragma once

// A progress whose Stop button is pressed by the clock: from a set moment on
// every stop query answers "stop". Safe to ask from several threads at once,
// as the sending thread and the waiting thread do.

#include "tessaro/interfaces/progress.h"

#include <atomic>
#include <chrono>

namespace tvn::mailtest {

class StopSwitch : public IProgress {
public:
    using Clock = std::chrono::steady_clock;

    // Stop is pressed `after` from now.
    explicit StopSwitch(Clock::duration after) : pressedAt(Clock::now() + after) {}

    using IProgress::SetMax;
    void Reset() override {}
    void Begin() override {}
    void EnableControls(int enableStop, int enableWindow) override {
        if (!enableStop && !enableWindow)
            ++disables;
    }
    void SetMax(LONGLONG) override {}
    void IncrementBar() override {}
    bool IsCancelled() override { return Clock::now() >= pressedAt; }
    bool ShouldContinue() override { return !IsCancelled(); }
    void RefreshDisplay() override { ++refreshes; }
    void PleaseWait() override {}
    void SetTitle(std::u16string) override {}
    bool Stop() override { return true; }

    const Clock::time_point pressedAt;
    std::atomic<int> refreshes{0};
    std::atomic<int> disables{0};
};

} // namespace tvn::mailtest
