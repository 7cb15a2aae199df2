#pragma once

// The progress object the own store hands to its worker threads. It never asks
// a running store operation to stop: store work on a worker thread always runs
// to its end, so the store is never left half-written. Drawing belongs to the
// progress window; here the bar operations do nothing.

#include "tessaro/interfaces/progress.h"

// The bar operations of a progress nobody sees, over any progress interface:
// nothing drawn, never stopped.
template <class Progress>
class SilentProgress : public Progress {
public:
    using Progress::SetMax;
    void Reset() override {}
    void Begin() override {}
    void SetMax(LONGLONG) override {}
    void IncrementBar() override {}
    bool IsCancelled() override { return false; }
    bool ShouldContinue() override { return true; }
    void RefreshDisplay() override {}
    void PleaseWait() override {}
    void SetTitle(std::u16string) override {}
    bool Stop() override { return false; }
};

class ThreadSafeProgress : public SilentProgress<IProgress> {};
